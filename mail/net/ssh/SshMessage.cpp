/*
 * Reads and writes the SSH wire types over DataBuffer payloads and raw blob cursors. locateString
 * is the shared check for length-prefixed strings: it validates the four-byte length against both
 * a limit and the data that remains. Only on success does it move the index past the length, and
 * the caller then advances past the body. The pack functions build on packUint32 and packBytes.
 * parseBignum and the cursor readers turn bytes into WordBigNum through bnFromBytes.
 */
#include "net/ssh/SshMessage.h"

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/asn1/WordBigNum.h"

namespace SshMessage {
namespace {

uint32_t readBe32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Where a length-prefixed string of at most `limit` bytes starts; 0 when refused
// (error code 1..4 as the binary reader logs them).
int locateString(const DataBuffer& msg, uint32_t& index, uint32_t limit, uint32_t& length) {
    // Return codes: 1 means the index is at or past the end. 2 means fewer than four bytes remain
    // for the length. 3 means the length exceeds the limit. 4 means the length exceeds the bytes
    // left, and length is then set to it for logging. The index is untouched on every failure.
    const uint32_t size = msg.getSize();
    length = 0;
    if (index >= size) return 1;
    if (size - index < 4) return 2;
    const uint32_t n = readBe32(msg.getData() + index);
    if (n > limit) return 3;
    // The remaining-size comparison is written as subtraction so that a large n cannot overflow an
    // addition.
    if (size - index - 4 < n) {
        length = n;
        return 4;
    }
    index += 4;
    length = n;
    return 0;
}

}  // namespace

bool packBool(bool flag, DataBuffer& out) { return out.appendChar(flag ? 1 : 0); }

bool packUint32(uint32_t value, DataBuffer& out) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                    static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return out.append(bytes, 4);
}

bool packBytes(const void* bytes, uint32_t count, DataBuffer& out) {
    if (!packUint32(count, out)) return false;
    // A count of zero writes only the four-byte length, so a null pointer is allowed then.
    return count == 0 || out.append(bytes, count);
}

bool packBignum(const WordBigNum* n, DataBuffer& out) {
    DataBuffer magnitude;
    // A null number leaves magnitude empty, which writes the zero-length mpint that stands for
    // zero.
    if (n != nullptr && !bnToSignedBytes(n, magnitude)) return false;
    return packBytes(magnitude.getData(), magnitude.getSize(), out);
}

bool packString(const char* text, DataBuffer& out) {
    uint32_t length = 0;
    if (text != nullptr)
        while (text[length] != '\0') ++length;
    return packBytes(text, length, out);
}

bool packStringSb(const StringBuffer& text, DataBuffer& out) { return packBytes(text.getString(), text.getSize(), out); }

bool packBinaryString(const DataBuffer& bytes, DataBuffer& out) {
    return packBytes(bytes.getData(), bytes.getSize(), out);
}

bool parseByte(const DataBuffer& msg, uint32_t& index, unsigned char& out) {
    out = 0;
    if (index >= msg.getSize()) return false;
    out = msg.getData()[index++];
    return true;
}

bool parseBool(const DataBuffer& msg, uint32_t& index, bool& out) {
    unsigned char b = 0;
    const bool ok = parseByte(msg, index, b);
    out = b != 0;
    return ok;
}

bool parseUint32(const DataBuffer& msg, uint32_t& index, uint32_t& out) {
    out = 0;
    if (index >= msg.getSize() || msg.getSize() - index < 4) return false;
    out = readBe32(msg.getData() + index);
    index += 4;
    return true;
}

bool parseBytes(const DataBuffer& msg, uint32_t& index, uint32_t count, DataBuffer& out) {
    out.clear();
    // An index equal to the size is allowed, so zero bytes can be read at the very end.
    if (index > msg.getSize() || msg.getSize() - index < count) return false;
    if (count && !out.append(msg.getData() + index, count)) return false;
    index += count;
    return true;
}

bool parseString(const DataBuffer& msg, uint32_t& index, StringBuffer& out) {
    out.clear();
    uint32_t length = 0;
    if (locateString(msg, index, kMaxTextString, length) != 0) return false;
    if (length == 0) return true;
    if (!out.appendN(reinterpret_cast<const char*>(msg.getData() + index), length)) return false;
    index += length;
    return true;
}

bool parseStringX(const DataBuffer& msg, uint32_t& index, XString& out) {
    out.clear();
    StringBuffer text;
    if (!parseString(msg, index, text)) return false;
    return text.getSize() == 0 || out.setFromUtf8N(text.getString(), text.getSize());
}

bool parseBinaryString(const DataBuffer& msg, uint32_t& index, DataBuffer& out, LogBase& log) {
    uint32_t length = 0;
    switch (locateString(msg, index, kMaxBinaryString, length)) {
        case 0: break;
        case 1: log.logError("Error 1 parsing binary string"); return false;
        case 2:
            log.logError("Error 2 parsing binary string");
            log.logDataUint32("sz", msg.getSize());
            return false;
        case 3: log.logError("Error 3 parsing binary string"); return false;
        default:
            log.logError("Error 4 parsing binary string");
            log.logDataUint32("sz", msg.getSize());
            log.logDataUint32("sLen", length);
            // Reported as index + 4 because locateString leaves the index before the length on
            // failure.
            log.logDataUint32("idx", index + 4);
            return false;
    }
    if (length == 0) return true;
    if (!out.append(msg.getData() + index, length)) return false;
    index += length;
    return true;
}

bool parseBignum(const DataBuffer& msg, uint32_t& index, WordBigNum*& out, LogBase& log) {
    out = nullptr;
    DataBuffer bytes;
    if (!parseBinaryString(msg, index, bytes, log)) return false;
    // An empty string is passed as a non-null pointer with size 0, so bnFromBytes builds zero
    // rather than receiving null.
    out = bnFromBytes(bytes.getData() ? bytes.getData() : reinterpret_cast<const unsigned char*>(""), bytes.getSize());
    return out != nullptr;
}

bool parseNameList(const DataBuffer& msg, uint32_t& index, ExtPtrArray& names, StringBuffer& raw) {
    names.removeAllSbs();
    if (!parseString(msg, index, raw)) return false;
    return raw.getSize() == 0 || raw.split(names, ',', true, true);
}

uint32_t msgType(const DataBuffer& msg) { return msg.getSize() ? msg.getData()[0] : kNoMessage; }

int64_t recipientChannel(const DataBuffer& msg) {
    const uint32_t type = msgType(msg);
    // Only channel messages 91 to 100 are examined, and the recipient channel is the uint32 right
    // after the type byte.
    if (type < 91 || type > 100) return -1;
    uint32_t index = 1, channel = 0;
    return parseUint32(msg, index, channel) ? int64_t(channel) : -1;
}

const unsigned char* parseStringAt(const unsigned char*& cursor, uint32_t& remaining, uint32_t& length) {
    length = 0;
    if (cursor == nullptr || remaining < 4) return nullptr;
    const uint32_t n = readBe32(cursor);
    // remaining is at least 4 here, so the subtraction cannot wrap, and a length longer than the
    // blob is refused.
    if (n > remaining - 4) return nullptr;
    const unsigned char* start = cursor + 4;
    cursor += 4 + n;
    remaining -= 4 + n;
    length = n;
    return start;
}

WordBigNum* parseBignumAt(const unsigned char*& cursor, uint32_t& remaining) {
    uint32_t length = 0;
    const unsigned char* bytes = parseStringAt(cursor, remaining, length);
    return bytes ? bnFromBytes(bytes, length) : nullptr;
}

WordBigNum* parsePositiveBignumAt(const unsigned char*& cursor, uint32_t& remaining) {
    uint32_t length = 0;
    const unsigned char* bytes = parseStringAt(cursor, remaining, length);
    // A set top bit in the first byte marks a negative mpint, which is refused. A zero-length
    // value is accepted as zero.
    if (bytes == nullptr || (length && (bytes[0] & 0x80))) return nullptr;
    return bnFromBytes(bytes, length);
}

// Reads count bytes with no length prefix, for fields whose size is fixed.
WordBigNum* parseRawBignumAt(const unsigned char*& cursor, uint32_t& remaining, uint32_t count) {
    if (cursor == nullptr || remaining < count) return nullptr;
    WordBigNum* n = bnFromBytes(cursor, count);
    cursor += count;
    remaining -= count;
    return n;
}

}  // namespace SshMessage
