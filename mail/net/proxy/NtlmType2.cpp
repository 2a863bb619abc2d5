/*
 * Parses a Base64 NTLM Type 2 message into an NtlmType2. It checks the signature and the type,
 * then reads the target name, flags and server challenge at fixed offsets. It then walks the
 * target-info pairs for the NetBIOS and DNS names. Offsets and lengths taken from the message are
 * checked against its size before use.
 */
#include "net/proxy/NtlmType2.h"

#include <cstring>

#include "foundation/ByteOrder.h"
#include "foundation/ContentCoding.h"
#include "foundation/LogBase.h"

namespace {

constexpr uint32_t kTrailingZeros = 48;

uint32_t le32(const uint8_t* p) { return readUint32(true, p); }
uint16_t le16(const uint8_t* p) { return readUint16(true, p); }

// The bytes a security buffer names, when they lie within the message (and the zeros
// that stand behind it).
bool securityBuffer(const DataBuffer& message, uint32_t at, const uint8_t*& bytes, uint32_t& length) {
    const uint8_t* m = message.getData();
    length = le16(m + at);
    const uint32_t offset = le32(m + at + 4);
    // Widened to 64 bits so a large offset cannot wrap. Offset 0xFFFFFFF0 plus length 0x20 would
    // give 0x10 in 32 bits and pass.
    if (uint64_t(offset) + length > message.getSize()) return false;
    bytes = m + offset;
    return true;
}

void readTargetInfo(const DataBuffer& info, NtlmType2& out) {
    const uint8_t* p = info.getData();
    uint32_t left = info.getSize();
    while (left >= 4) {
        const uint16_t id = le16(p);
        const uint16_t length = le16(p + 2);
        // Id 0 ends the list. A length beyond the remaining bytes stops the walk instead of
        // reading past the data.
        if (id == 0 || length > left - 4) break;
        XString* name = id == 1 ? &out.nbComputer : id == 2 ? &out.nbDomain : id == 3 ? &out.dnsComputer
                      : id == 4 ? &out.dnsDomain : nullptr;
        if (name != nullptr) {
            DataBuffer aligned;   // the value may start at an odd offset
            aligned.append(p + 4, length);
            name->clear();
            // The length is in bytes, so it holds length / 2 UTF-16 units, and an odd last byte is
            // dropped. Example: length 6 gives three units, and the pair consumes 10 bytes with
            // its header.
            name->appendUtf16LeN(aligned.getData(), length / 2);
        }
        p += 4 + length;
        left -= 4 + length;
    }
}

}  // namespace

bool decodeNtlmType2(const char* base64, NtlmType2& out, LogBase& log) {
    DataBuffer message;
    const char* text = base64 != nullptr ? base64 : "";
    // 48 zero bytes are appended. The fixed-offset reads end at byte 48, with the target-info
    // buffer at 40, so they stay inside the buffer even for a short or empty message.
    if (!ContentCoding::decodeBase64(text, uint32_t(std::strlen(text)), message) ||
        !message.appendCharN('\0', kTrailingZeros)) {
        log.logError("Out of memory decoding TYPE2 message.");
        return false;
    }
    const uint8_t* m = message.getData();
    if (std::memcmp(m, "NTLMSSP", 7) != 0) {
        log.logError("Expected TYPE2 message to begin with NTLMSSP.");
        return false;
    }
    if (le32(m + 8) != 2) {
        log.logError("TYPE2 message type not equal to 2");
        return false;
    }
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!securityBuffer(message, 12, bytes, length)) {
        log.logError("Failed to get target name from TYPE2 message.");
        return false;
    }
    out.targetName.clear();
    out.targetName.appendAnsiN(reinterpret_cast<const char*>(bytes), length);
    out.flags = le32(m + 20);
    std::memcpy(out.serverChallenge, m + 24, 8);
    if (!securityBuffer(message, 40, bytes, length)) {
        log.logError("Failed to get target info data from TYPE2 message.");
        return false;
    }
    out.targetInfo.clear();
    out.targetInfo.append(bytes, length);
    // Fewer than four bytes cannot hold even one pair header.
    if (length > 3) readTargetInfo(out.targetInfo, out);
    return true;
}
