/*
 * Parses the ClientHello and CertificateVerify handshake bodies a server receives into heap
 * objects, and builds the ServerHello, CertificateRequest and ServerKeyExchange messages by
 * appending to an output buffer. Each parser walks the body with a running offset and checks every
 * length field against the bytes still left before copying anything. On any failure the partly
 * filled object is handed to refuse and its result is returned; on success the caller receives the
 * object. The same two-entry table of hash and signature pairs is offered in CertificateRequest
 * and used to check the pair a client names.
 */
#include "net/tls/TlsServerMessages.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "net/tls/TlsWire.h"
#include "pki/x509/DistinguishedName.h"

namespace {

constexpr uint32_t kRenegotiationInfo = 0xFF01;
constexpr uint32_t kSignatureAlgorithmsExtension = 13;
constexpr uint32_t kSignatureAlgorithms[] = {0x0401, 0x0201};   // SHA-256 and SHA-1 with RSA

// Reads width bytes, most significant first: bytes 0x01 0x02 with width 2 give 258. No bounds are
// checked, so the caller must already know width bytes are there.
uint32_t readNumber(const uint8_t* bytes, uint32_t width) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value;
}

using tlswire::appendNumber;
using tlswire::refuse;

// Extensions are only looked at for renegotiation_info and signature_algorithms; a
// block that does not add up refuses the whole hello.
bool readExtensions(const uint8_t* at, uint32_t left, TlsReceivedClientHello& hello, LogBase& log) {
    // Two bytes or fewer means no extensions are read; even exactly two, a bare length field, is
    // skipped without being looked at.
    if (left <= 2) return true;
    const uint32_t blockLength = readNumber(at, 2);
    if (log.verboseTls) log.logDataUint32("clientHelloExtensionsLen", blockLength);
    at += 2;
    left -= 2;
    if (blockLength == 0) return true;
    // A non-empty block must hold at least one four-byte header. Bytes after the block are
    // ignored, because left is cut down to blockLength next.
    if (blockLength > left || blockLength < 4) {
        log.logError("Invalid ClientHello extensions length.");
        return false;
    }
    left = blockLength;
    while (left >= 4) {
        const uint32_t type = readNumber(at, 2);
        const uint32_t length = readNumber(at + 2, 2);
        at += 4;
        left -= 4;
        if (log.verboseTls) {
            log.logDataUint32("HelloExtension", type);
            log.logDataUint32("HelloExtensionLen", length);
        }
        if (length > left) {
            log.logError("ClientHello extension runs past the extensions block.");
            return false;
        }
        if (type == kRenegotiationInfo) {
            // The body is a one-byte length followed by that many bytes, so its first byte must
            // equal length - 1; length 1 with a zero byte is the empty form.
            if (length == 0 || at[0] != length - 1) {
                log.logError("Invalid renegotiation_info extension.");
                return false;
            }
            hello.m_offersSecureRenegotiation = true;
            hello.m_renegotiationInfo.append(at + 1, length - 1);
        }
        if (type == kSignatureAlgorithmsExtension) {
            // The body is a two-byte list length followed by two-byte pairs: length 6 with a list
            // length of 4 carries two pairs. A repeated extension appends to the list already
            // kept.
            if (length < 2 || readNumber(at, 2) != length - 2 || length % 2 != 0) {
                log.logError("Invalid signature_algorithms extension.");
                return false;
            }
            hello.m_listsSignatureAlgorithms = true;
            hello.m_signatureAlgorithms.append(at + 2, length - 2);
        }
        at += length;
        left -= length;
    }
    // The loop stops with 1 to 3 bytes left when the last header is cut short.
    if (left != 0) {
        log.logError("ClientHello extensions block ends inside an extension header.");
        return false;
    }
    return true;
}

}  // namespace

namespace TlsServerMessages {

TlsReceivedClientHello* parseClientHello(const uint8_t* body, uint32_t length, LogBase& log) {
    LogContextExitor context(log, "processClientHello");
    TlsReceivedClientHello* hello = new (std::nothrow) TlsReceivedClientHello;
    if (hello == nullptr) return nullptr;
    if (length == 0) return refuse(hello, "Zero-length ClientHello", log);
    // 34 covers the two version bytes and the 32-byte random.
    if (length < 34) return refuse(hello, "ClientHello too short (1).", log);
    hello->m_majorVersion = body[0];
    hello->m_minorVersion = body[1];
    if (log.verboseTls) {
        log.logDataUint32("MajorVersion", body[0]);
        log.logDataUint32("MinorVersion", body[1]);
    }
    hello->m_random.append(body + 2, 32);
    uint32_t at = 34;
    if (at >= length) return refuse(hello, "ClientHello too short (2).", log);
    const uint32_t sessionIdLength = body[at++];
    if (log.verboseTls) log.logDataUint32("SessionIdLen", sessionIdLength);
    // The session id is copied from the bytes that follow its one-byte length, so the length
    // cannot reach past the body.
    if (sessionIdLength > length - at) return refuse(hello, "ClientHello too short (3).", log);
    hello->m_sessionId.append(body + at, sessionIdLength);
    at += sessionIdLength;
    if (length - at < 2) return refuse(hello, "ClientHello too short (4).", log);
    const uint32_t suitesLength = readNumber(body + at, 2);
    at += 2;
    if (suitesLength > length - at) return refuse(hello, "ClientHello too short (5).", log);
    hello->m_cipherSuites.append(body + at, suitesLength);
    // The suite 0x00 0xFF marks secure renegotiation just as the extension does. With an odd
    // suites length the last byte is not scanned.
    for (uint32_t i = 0; i + 1 < suitesLength; i += 2)
        if (body[at + i] == 0x00 && body[at + i + 1] == 0xFF) hello->m_offersSecureRenegotiation = true;
    at += suitesLength;
    // The compression count byte must exist, and the count must fit in what follows it.
    if (at >= length || body[at] > length - at - 1) return refuse(hello, "ClientHello too short (6).", log);
    const uint32_t compressionCount = body[at++];
    if (log.verboseTls) log.logDataUint32("numCompressionMethods", compressionCount);
    hello->m_compressionMethods.append(body + at, compressionCount);
    at += compressionCount;
    // Whatever follows the compression methods is treated as extensions; when nothing is left, the
    // hello passes.
    if (!readExtensions(body + at, length - at, *hello, log)) return refuse(hello, "Invalid ClientHello.", log);
    if (log.verboseTls) log.logInfo("ClientHello is OK.");
    return hello;
}

TlsCertificateVerify* parseCertificateVerify(const uint8_t* body, uint32_t length, uint32_t minor, LogBase& log) {
    LogContextExitor context(log, "processCertificateVerify");
    TlsCertificateVerify* verify = new (std::nothrow) TlsCertificateVerify;
    if (verify == nullptr) return nullptr;
    static const char kWrongLength[] = "Invalid signature length -- does not match message length + 2.";
    if (length == 0) return refuse(verify, "Zero-length CertificateVerify message", log);
    log.logDataUint32("CertificateVerifyMsgLen", length);
    uint32_t at = 0;
    // From minor version 3 on, the body starts with a two-byte hash and signature pair.
    if (minor >= 3) {
        if (length < 2) return refuse(verify, kWrongLength, log);
        verify->m_hashAndSign = readNumber(body, 2);
        at = 2;
    }
    if (length - at < 2) return refuse(verify, kWrongLength, log);
    const uint32_t signatureLength = readNumber(body + at, 2);
    at += 2;
    // The signature has to fill the rest of the body exactly.
    if (signatureLength != length - at) return refuse(verify, kWrongLength, log);
    verify->m_signature.append(body + at, signatureLength);
    return verify;
}

bool buildServerHello(const TlsServerHello& hello, bool renegotiationInfo, DataBuffer& out) {
    static const uint8_t kEmptyRenegotiationInfo[] = {0x00, 0x05, 0xFF, 0x01, 0x00, 0x01, 0x00};
    const uint32_t extensionsLength = renegotiationInfo ? sizeof kEmptyRenegotiationInfo : 0;
    // 38 = 2 version bytes + 32 random bytes + 1 session id length + 2 suite bytes + 1 compression
    // byte, so m_random must hold exactly 32 bytes for the header to match.
    TlsMessages::appendHandshakeHeader(kServerHello, 38 + extensionsLength, out);
    out.appendChar(static_cast<uint8_t>(hello.m_majorVersion));
    out.appendChar(static_cast<uint8_t>(hello.m_minorVersion));
    out.appendBuffer(hello.m_random);
    // The session id length is zero, so no session id is sent.
    out.appendChar(0);
    out.append(hello.m_cipherSuite, 2);
    out.appendChar(hello.m_compressionMethod);
    return !renegotiationInfo || out.append(kEmptyRenegotiationInfo, sizeof kEmptyRenegotiationInfo);
}

bool buildCertificateRequest(const std::vector<std::string>& caNames, uint32_t minor, DataBuffer& out,
                             LogBase& log) {
    DataBuffer body;
    // The leading byte is the count of the type codes that follow it.
    static const uint8_t kCertTypes[] = {2, 1, 2};   // rsa_sign, dss_sign
    body.append(kCertTypes, sizeof kCertTypes);
    if (minor >= 3) {
        // This is the list length in bytes: 2 entries of 2 bytes each gives 4.
        appendNumber(2 * (sizeof kSignatureAlgorithms / sizeof kSignatureAlgorithms[0]), 2, body);
        for (uint32_t algorithm : kSignatureAlgorithms) appendNumber(algorithm, 2, body);
    }
    DataBuffer names;
    for (const std::string& name : caNames) {
        DataBuffer der;
        // A name that cannot be encoded still takes its place, empty.
        if (!DistinguishedName_StringToDER(name.c_str(), der, log)) der.clear();
        // Once the next name would push the list past the 16-bit limit, it and all names after it
        // are left out.
        if (names.getSize() + 2 + der.getSize() > 0xFFFF) break;
        log.logData("AcceptableCA", name.c_str());
        appendNumber(der.getSize(), 2, names);
        names.appendBuffer(der);
    }
    appendNumber(names.getSize(), 2, body);
    body.appendBuffer(names);
    log.logDataUint32("CertificateRequestSize", body.getSize());
    TlsMessages::appendHandshakeHeader(kCertificateRequest, body.getSize(), out);
    return out.appendBuffer(body);
}

bool isRequestedSignatureAlgorithm(uint32_t hashAndSign) {
    for (uint32_t algorithm : kSignatureAlgorithms)
        if (algorithm == hashAndSign) return true;
    return false;
}

bool buildServerKeyExchange(const DataBuffer& dhParams, uint32_t hashAndSign, const DataBuffer& signature,
                            DataBuffer& out) {
    // The length covers the parameters, the two-byte pair (sent only when hashAndSign is nonzero),
    // the two-byte signature length and the signature: 520 + 2 + 2 + 256 = 780.
    const uint32_t length = dhParams.getSize() + (hashAndSign != 0 ? 2 : 0) + 2 + signature.getSize();
    // The type byte and the three-byte length are written here directly, in place of
    // appendHandshakeHeader.
    out.appendChar(kServerKeyExchange);
    appendNumber(length, 3, out);
    out.appendBuffer(dhParams);
    if (hashAndSign != 0) appendNumber(hashAndSign, 2, out);
    appendNumber(signature.getSize(), 2, out);
    return out.appendBuffer(signature);
}

}  // namespace TlsServerMessages
