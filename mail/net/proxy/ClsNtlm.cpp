/*
 * Builds NTLM TYPE1 and TYPE3 messages as byte buffers: a fixed header of signature, message type,
 * flags and zeroed 8-byte security buffers, then the payloads, each appended at the end and
 * recorded in its buffer's length and offset. genType1 stores in m_negotiateFlags whether a domain
 * and workstation are named; genType3 intersects those flags with the server's, picks UTF-16LE or
 * the OEM code page for names, and adds version 1 LM and NT responses computed from the decrypted
 * password.
 */
#include "net/proxy/ClsNtlm.h"

#include <cstring>

#include "crypto/TarnvikRand.h"
#include "foundation/ByteOrder.h"
#include "foundation/ContentCoding.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "net/proxy/NtlmResponse.h"
#include "net/proxy/NtlmType2.h"
#include "text/Charset.h"

namespace {

const uint8_t kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

// A security buffer is 8 bytes: length, the same length again as maximum length, then the
// payload's offset from the message start; lengths are cut to 16 bits. The slot at the given
// position must already exist in message.
void putSecurityBuffer(DataBuffer& message, uint32_t at, uint32_t length, uint32_t offset) {
    uint8_t* p = message.getData() + at;
    writeUint16(true, uint16_t(length), p);
    writeUint16(true, uint16_t(length), p + 2);
    writeUint32(true, offset, p + 4);
}

void appendUint32(DataBuffer& message, uint32_t value) {
    uint8_t bytes[4];
    writeUint32(true, value, bytes);
    message.append(bytes, 4);
}

// Appends bytes and points the security buffer at them.
void appendPayload(DataBuffer& message, uint32_t bufferAt, const void* bytes, uint32_t length) {
    // Taken before the append, the offset points at the first payload byte.
    const uint32_t offset = message.getSize();
    message.append(bytes, length);
    putSecurityBuffer(message, bufferAt, length, offset);
}

void encode(const DataBuffer& message, XString& out) {
    StringBuffer text;
    ContentCoding::encodeBase64NoCrLf(message.getData(), message.getSize(), text);
    out.setFromSbUtf8(text);
}

}  // namespace

ClsNtlm::ClsNtlm() : m_oemCodePage(Psdk::getOemCodePage()) {}

ClsNtlm::~ClsNtlm() {
    CritSecExitor lock(*this);
    m_password.secureClear();
}

void ClsNtlm::clear() { CritSecExitor lock(*this); }

void ClsNtlm::put_Password(XString& text) {
    text.setSecure(true);
    LogNull quiet;
    m_password.setSecString(m_passwordKey, text.getUtf8(), quiet);
}

bool ClsNtlm::genType1(XString& out, LogBase& log) {
    if (m_domain.isEmpty()) m_negotiateFlags &= ~kDomainSupplied;
    else m_negotiateFlags |= kDomainSupplied;
    if (m_workstation.isEmpty()) m_negotiateFlags &= ~kWorkstationSupplied;
    else m_negotiateFlags |= kWorkstationSupplied;
    log.logDataHex("t1_flags", m_negotiateFlags);

    DataBuffer message;
    // Signature (8), type (4) and flags (4) end at 16; the 16 zero bytes hold the domain buffer at
    // 16 and the workstation buffer at 24, so payload starts at 32. For domain "CORP" the domain
    // buffer reads length 4, offset 32, and a workstation follows at 36.
    message.append(kSignature, 8);
    appendUint32(message, 1);
    appendUint32(message, m_negotiateFlags);
    message.appendCharN(0, 16);
    // TYPE1 sends names in their process ANSI form.
    if (!m_domain.isEmpty()) appendPayload(message, 16, m_domain.getAnsi(), m_domain.getSizeAnsi());
    if (!m_workstation.isEmpty())
        appendPayload(message, 24, m_workstation.getAnsi(), m_workstation.getSizeAnsi());
    encode(message, out);
    return true;
}

void ClsNtlm::appendText(XString& text, bool unicode, DataBuffer& message, uint32_t bufferAt, LogBase&) {
    DataBuffer bytes;
    if (unicode) {
        text.getUtf16LeBytes(false, bytes);
    } else {
        _tvCharset oem;
        // Without Unicode, names are converted to the OEM code page read once at construction.
        oem.setByCodePage(m_oemCodePage);
        text.getConverted(oem, bytes);
    }
    appendPayload(message, bufferAt, bytes.getData(), bytes.getSize());
}

bool ClsNtlm::genType3(const XString& type2Text, XString& out, LogBase& log) {
    LogContextExitor context(log, "genType3");
    // Emptied first, so every early return leaves out empty.
    out.clear();
    XString password;
    password.setSecure(true);
    m_password.getSecString(m_passwordKey, password, log);

    XString type2Copy;
    // The copy exists because getUtf8 is not const while type2Text is.
    type2Copy.copyFromX(type2Text);
    NtlmType2 type2;
    if (!decodeNtlmType2(type2Copy.getUtf8(), type2, log)) {
        log.logError("Failed to decode TYPE2 input message.");
        return false;
    }
    log.logDataX("TargetName", type2.targetName);
    log.logDataX("nbComputer", type2.nbComputer);
    log.logDataX("nbDomain", type2.nbDomain);
    log.logDataX("dnsComputer", type2.dnsComputer);
    log.logDataX("dnsDomain", type2.dnsDomain);
    log.logDataHex("t2_flags", type2.flags);
    // Only flags both sides offered are kept; the Unicode bit among them chooses how names are
    // encoded.
    const uint32_t flags = m_negotiateFlags & type2.flags;
    log.logDataHex("t3_flags", flags);

    DataBuffer message;
    message.append(kSignature, 8);
    appendUint32(message, 3);
    // Slots: LM at 12, NT at 20, domain 28, user 36, workstation 44, session key 52; flags follow
    // at 60 and payloads start at 64, names first and responses last, each slot carrying its own
    // offset.
    message.appendCharN(0, 48);   // six security buffers, the session key's stays zero
    appendUint32(message, flags);
    const bool unicode = (flags & kNegotiateUnicode) != 0;
    appendText(m_domain, unicode, message, 28, log);
    appendText(m_userName, unicode, message, 36, log);
    appendText(m_workstation, unicode, message, 44, log);
    log.logDataX("ntlmDomain", m_domain);
    log.logDataX("ntlmUsername", m_userName);
    log.logDataX("workstation", m_workstation);

    log.logInfo("Generating random client challenge.");
    uint8_t clientChallenge[8] = {};
    TarnvikRand::randomBytes(8, clientChallenge);
    log.logDataHexDump("ClientChallenge", clientChallenge, 8);
    log.logDataLong("NtlmVersion", m_ntlmVersion);
    LogContextExitor version(log, "ntlmVersion1");
    DataBuffer nt, lm;
    // The responses are computed from the server's own flags, not the intersected ones.
    computeNtlmV1Response(type2.flags, password, m_oemCodePage, type2.serverChallenge, clientChallenge, nt, lm, log);
    if (log.verboseLogging) {   // the responses can be attacked offline: never in a saved log by default
        log.logDataHexDump("LmResponse", lm.getData(), lm.getSize());
        log.logDataHexDump("NtResponse", nt.getData(), nt.getSize());
    }
    appendPayload(message, 12, lm.getData(), lm.getSize());
    appendPayload(message, 20, nt.getData(), nt.getSize());
    encode(message, out);
    return true;
}
