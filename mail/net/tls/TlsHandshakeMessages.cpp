/*
 * Builds the client's outgoing TLS handshake messages into a DataBuffer and parses the server's
 * incoming ones into new message objects. Each parser wraps the body in a Reader that checks every
 * length against the bytes left and reads fields in wire order. On any mismatch it logs the reason
 * and hands the object to refuse instead of returning it. Builders assemble the body first
 * wherever its length must be known, then put the type byte and 3-byte length in front through
 * appendHandshakeHeader. Verbose TLS logging adds field dumps but changes no result.
 */
#include "net/tls/TlsHandshakeMessages.h"

#include <string.h>

#include <new>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/socket/IpAddressText.h"
#include "net/tls/TlsCipherSuites.h"
#include "net/tls/TlsWire.h"
#include "pki/x509/DistinguishedName.h"
#include "pki/x509/TarnvikX509.h"

// Returns null instead of throwing when allocation fails.
TlsHandshakeMessage* TlsHandshakeMessage::createNew(int type) { return new (std::nothrow) TlsHandshakeMessage(type); }

// The index follows m_certs order. An out-of-range index yields null and an error line, and the
// certificate stays owned by m_certs.
TarnvikX509* TlsCertificates::getCert(int index, LogBase& log) const {
    TarnvikX509* x509 = TarnvikX509Holder::getNthX509(m_certs, index);
    if (x509 == nullptr) log.logError("Certificate not available in TlsCertificates object.");
    return x509;
}

bool TlsCertificates::appendCert(TarnvikX509* x509) { return TarnvikX509Holder::appendNewX509Holder(x509, m_certs); }

namespace {

// The names one certificate is logged under: its context, then the tags of its subject
// CN, serial number and issuer CN.
struct CertLogNames {
    const char* context;
    const char* subjectCn;
    const char* serial;
    const char* issuerCn;
};
// Tags for certificates logged while a Certificate message is parsed; kListedCert serves
// logCertificates, matching the names its declaration promises.
constexpr CertLogNames kReceivedCert = {"Certificate", "certSubjectCN", "certSerial", "certIssuerCN"};
constexpr CertLogNames kListedCert = {"certificate", "CN", "SerialNumber", "IssuerCN"};

// A null certificate logs nothing. Each of the three fields is logged only when its getter
// succeeds, so a missing CN drops just that one line.
void logCertificate(TarnvikX509* cert, const CertLogNames& names, LogBase& log) {
    if (cert == nullptr) return;
    LogContextExitor context(log, names.context);
    XString text;
    if (cert->getSubjectCN(text, log)) log.logDataX(names.subjectCn, text);
    // Cleared between getters so each one starts from empty text.
    text.clear();
    if (cert->getSerialNumber(text, log)) log.logDataX(names.serial, text);
    text.clear();
    if (cert->getIssuerCN(text, log)) log.logDataX(names.issuerCn, text);
}

}  // namespace

void TlsCertificates::logCertificates(LogBase& log) const {
    LogContextExitor context(log, "certificates");
    // Every holder is logged in list order, all under the one "certificates" context.
    for (int i = 0; i < getNumCerts(); ++i) logCertificate(TarnvikX509Holder::getNthX509(m_certs, i), kListedCert, log);
}

// Wipes the server's DH prime, generator and public value before their buffers are released.
TlsServerKeyExchange::~TlsServerKeyExchange() {
    m_dhP.secureClear();
    m_dhG.secureClear();
    m_dhYs.secureClear();
}

// Wipes all 36 bytes, whatever m_verifyDataLen holds.
TlsFinished::~TlsFinished() { explicit_bzero(m_verifyData, sizeof m_verifyData); }

// The master secret buffer is marked secure from the start, so it is handled as secret for its
// whole life.
TlsSessionInfo::TlsSessionInfo() { m_masterSecret.setSecure(true); }
TlsSessionInfo::~TlsSessionInfo() { clear(); }
// Shared by the destructor and by callers that drop a session early: the id is cleared and the
// master secret wiped.
void TlsSessionInfo::clear() {
    m_sessionId.clear();
    m_masterSecret.secureClear();
}

namespace {

// A cursor over one message body that never reads past it.
class Reader {
public:
    // Does not copy: bytes must outlive the Reader, and length bounds every read through it.
    Reader(const uint8_t* bytes, uint32_t length) : m_bytes(bytes), m_left(length) {}
    uint32_t left() const { return m_left; }
    const uint8_t* here() const { return m_bytes; }
    // Reads width bytes big-endian; e.g. width 3 over 01 02 03 gives 0x010203 = 66051. With too
    // few bytes left it returns false, consumes nothing and leaves value untouched.
    bool number(uint32_t width, uint32_t& value) {
        if (m_left < width) return false;
        value = 0;
        for (uint32_t i = 0; i < width; ++i) value = (value << 8) | m_bytes[i];
        skip(width);
        return true;
    }
    // Replaces out with the next count bytes; count 0 leaves out empty and succeeds. Fails without
    // consuming when fewer than count remain or the append fails.
    bool bytes(uint32_t count, DataBuffer& out) {
        if (m_left < count) return false;
        out.clear();
        if (count != 0 && !out.append(m_bytes, count)) return false;
        skip(count);
        return true;
    }
    // Unchecked: callers must already know that count <= left().
    void skip(uint32_t count) {
        m_bytes += count;
        m_left -= count;
    }

private:
    const uint8_t* m_bytes;
    uint32_t m_left;
};

using tlswire::appendNumber;
using tlswire::refuse;

// Used for logging only; an unlisted type gets null and is then logged by number.
const char* extensionName(uint32_t type) {
    switch (type) {
    case 0: return "server_name";
    case 5: return "status_request";
    case 10: return "elliptic_curves";
    case 11: return "ec_point_formats";
    case 13: return "signature_algorithms";
    case 35: return "SessionTicket";
    case 13172: return "next_protocol_negotiation";
    case 65281: return "renegotiation_info";
    default: return nullptr;
    }
}

void logHelloExtension(uint32_t type, uint32_t length, LogBase& log) {
    const char* name = extensionName(type);
    if (name != nullptr) log.logData("HelloExtension", name);
    else log.logDataUint32("HelloExtension", type);
    log.logDataUint32("HelloExtensionLen", length);
}

// Types 1 to 4 index kNames at type - 1; any other value, 0 included, is logged by number.
void logCertificateType(uint8_t type, LogBase& log) {
    static const char* const kNames[] = {"Certificate Type: RSA Sign", "Certificate Type: DSS Sign",
                                         "Certificate Type: RSA Fixed DH", "Certificate Type: DSS Fixed DH"};
    if (type >= 1 && type <= 4) log.logInfo(kNames[type - 1]);
    else log.logDataUint32("OtherCertificateType", type);
}

}  // namespace

namespace TlsMessages {

// out is cleared first, so a null host or a dotted IPv4 address leaves it empty and no server name
// is produced.
void sniHostnameFor(const char* host, StringBuffer& out) {
    out.clear();
    if (host == nullptr || isDottedIpv4(host)) return;
    out.setString(host);
    out.trimWhitespace();
}

void appendHandshakeHeader(uint8_t type, uint32_t length, DataBuffer& out) {
    out.appendChar(type);
    appendNumber(length, 3, out);
}

bool buildClientHello(const TlsClientHello& hello, const char* sniHostname, const DataBuffer& renegotiationInfo,
                      DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "TlsClientHello_buildMessage", log.verboseTls);
    DataBuffer extensions;
    const uint32_t nameLength = sniHostname != nullptr ? static_cast<uint32_t>(strlen(sniHostname)) : 0;
    // The server_name block is the name plus 9 framing bytes: extension length nameLength + 5,
    // list length nameLength + 3, name type 0, then the name's own 2-byte length. A 16-byte name
    // gives 21 and 19. The 0xFF00 cap keeps nameLength + 5 within two bytes, and an empty name
    // sends no extension.
    if (nameLength > 0 && nameLength < 0xFF00) {
        appendNumber(0x0000, 2, extensions);
        appendNumber(nameLength + 5, 2, extensions);
        appendNumber(nameLength + 3, 2, extensions);
        extensions.appendChar(0);
        appendNumber(nameLength, 2, extensions);
        extensions.append(sniHostname, nameLength);
    }
    // Appended unchanged in every hello, ahead of renegotiation_info.
    static const uint8_t kStatusRequest[] = {0x00, 0x05, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00};
    extensions.append(kStatusRequest, sizeof kStatusRequest);
    // renegotiation_info holds a 1-byte length, then the previous verify data. On a first
    // handshake the data is empty, giving extension length 1 and a single 0 byte. The verify data
    // must fit in one length byte for the cast below.
    const uint32_t verifyLength = renegotiationInfo.getSize();
    appendNumber(0xFF01, 2, extensions);
    appendNumber(verifyLength + 1, 2, extensions);
    extensions.appendChar(static_cast<uint8_t>(verifyLength));
    extensions.appendBuffer(renegotiationInfo);
    // RSA with SHA-256, then SHA-1: the only signatures the key exchange can check. MD5
    // has no place here; below TLS 1.2 the MD5 and SHA-1 pair is fixed by the protocol.
    if (hello.m_majorVersion == 3 && hello.m_minorVersion == 3) {
        static const uint8_t kSignatureAlgorithms[] = {0x00, 0x0D, 0x00, 0x06, 0x00, 0x04,
                                                       0x04, 0x01, 0x02, 0x01};
        extensions.append(kSignatureAlgorithms, sizeof kSignatureAlgorithms);
    }
    // Body fields in wire order: version, random, session id with a 1-byte length, cipher suites
    // with a 2-byte length, compression methods with a 1-byte length, then the extension block
    // with a 2-byte length.
    DataBuffer body;
    body.appendChar(static_cast<uint8_t>(hello.m_majorVersion));
    body.appendChar(static_cast<uint8_t>(hello.m_minorVersion));
    body.appendBuffer(hello.m_random);
    body.appendChar(static_cast<uint8_t>(hello.m_sessionId.getSize()));
    body.appendBuffer(hello.m_sessionId);
    appendNumber(hello.m_cipherSuites.getSize(), 2, body);
    body.appendBuffer(hello.m_cipherSuites);
    body.appendChar(static_cast<uint8_t>(hello.m_compressionMethods.getSize()));
    body.appendBuffer(hello.m_compressionMethods);
    appendNumber(extensions.getSize(), 2, body);
    if (!body.appendBuffer(extensions)) return false;
    if (log.verboseTls) {
        log.logDataUint32("majorVersion", hello.m_majorVersion);
        log.logDataUint32("minorVersion", hello.m_minorVersion);
        log.logDataUint32("numRandomBytes", hello.m_random.getSize());
        log.logDataUint32("sessionIdSize", hello.m_sessionId.getSize());
        // Each cipher suite is two bytes, hence the halving.
        log.logDataUint32("numCipherSuites", hello.m_cipherSuites.getSize() / 2);
        log.logDataUint32("numCompressionMethods", hello.m_compressionMethods.getSize());
        if (nameLength) log.logData("SNI_hostname", sniHostname);
    }
    // The body was built apart so its final size is known for the 3-byte header length.
    appendHandshakeHeader(kClientHello, body.getSize(), out);
    return out.appendBuffer(body);
}

// Reads version, random, session id, suite and compression method, then the optional extensions.
// Of the extensions only renegotiation_info is kept; the rest are logged and skipped.
TlsServerHello* parseServerHello(const uint8_t* body, uint32_t length, LogBase& log) {
    LogContextExitor context(log, "processServerHello");
    TlsServerHello* hello = new (std::nothrow) TlsServerHello;
    if (hello == nullptr) return nullptr;
    if (length == 0) return refuse(hello, "Zero-length ServerHello", log);
    Reader in(body, length);
    // 34 = 2 version bytes + 32 random bytes, so the three reads below cannot fail and are not
    // checked.
    if (length < 34) return refuse(hello, "ServerHello too short (1).", log);
    in.number(1, hello->m_majorVersion);
    in.number(1, hello->m_minorVersion);
    if (log.verboseTls) {
        log.logDataUint32("MajorVersion", hello->m_majorVersion);
        log.logDataUint32("MinorVersion", hello->m_minorVersion);
    }
    in.bytes(32, hello->m_random);
    uint32_t sessionIdLength = 0;
    if (!in.number(1, sessionIdLength)) return refuse(hello, "ServerHello too short (2).", log);
    if (log.verboseTls) log.logDataUint32("SessionIdLen", sessionIdLength);
    // A session id over 32 bytes is refused even when all its bytes are present.
    if (sessionIdLength > 32 || !in.bytes(sessionIdLength, hello->m_sessionId))
        return refuse(hello, "ServerHello too short (3).", log);
    // Once 3 bytes are known to remain, the suite (2 bytes) and compression method (1) are read
    // straight from the cursor.
    if (in.left() < 3) return refuse(hello, "ServerHello too short (4).", log);
    hello->m_cipherSuite[0] = in.here()[0];
    hello->m_cipherSuite[1] = in.here()[1];
    hello->m_compressionMethod = in.here()[2];
    in.skip(3);
    if (log.verboseTls) {
        StringBuffer name;
        TlsCipherSuites::logCipherSuiteName(hello->m_cipherSuite[0], hello->m_cipherSuite[1], name);
        name.trimWhitespace();
        log.logDataSb("CipherSuite", name);
        log.logDataUint32("CompressionMethod", hello->m_compressionMethod);
    }
    // One or two trailing bytes cannot hold an extension length, so they bypass this block and are
    // refused by the final check.
    if (in.left() > 2) {
        uint32_t extensionsLength = 0;
        in.number(2, extensionsLength);
        if (log.verboseTls) log.logDataUint32("serverHelloExtensionsLen", extensionsLength);
        if (extensionsLength > in.left()) return refuse(hello, "ServerHello extensions length too long.", log);
        // One extension header alone takes 4 bytes, so a shorter block, an announced length of 0
        // included, is refused.
        if (extensionsLength < 4) return refuse(hello, "ServerHello extensions length too short.", log);
        // block is a sub-reader bounded to the extension block. in moves past that block at once,
        // so the two end checks stay separate.
        Reader block(in.here(), extensionsLength);
        in.skip(extensionsLength);
        while (block.left() >= 4) {
            uint32_t type = 0, extensionLength = 0;
            block.number(2, type);
            block.number(2, extensionLength);
            if (log.verboseTls) logHelloExtension(type, extensionLength, log);
            // Checked against block, not in, so one extension cannot reach past the block's end.
            if (extensionLength > block.left())
                return refuse(hello, "Specific ServerHello extension length too long.", log);
            if (type == 0xFF01) {
                // renegotiated_connection: one length byte, then exactly that many bytes.
                if (extensionLength == 0 || block.here()[0] != extensionLength - 1)
                    return refuse(hello, "Invalid renegotiation_info extension.", log);
                // Example: extension length 13 needs a first byte of 12, and the 12 bytes after it
                // are kept. A repeated extension replaces the earlier copy.
                hello->m_hasRenegotiationInfo = true;
                hello->m_renegotiationInfo.clear();
                hello->m_renegotiationInfo.append(block.here() + 1, extensionLength - 1);
            }
            block.skip(extensionLength);
        }
        // One to three leftover bytes are too few for a header and are refused.
        if (block.left() != 0) return refuse(hello, "ServerHello too long.", log);
    }
    // Any byte after the extension block is refused.
    if (in.left() != 0) return refuse(hello, "ServerHello too long.", log);
    if (log.verboseTls) log.logInfo("ServerHello is OK.");
    return hello;
}

// Reads a 3-byte list length that must equal the remainder exactly, then 3-byte-length DER
// certificates until the list is used up. An empty list is accepted with a warning.
TlsCertificates* parseCertificates(const uint8_t* body, uint32_t length, LogBase& log) {
    LogContextExitor context(log, "processIncomingCertificates");
    TlsCertificates* certs = new (std::nothrow) TlsCertificates;
    if (certs == nullptr) return nullptr;
    Reader in(body, length);
    uint32_t listLength = 0;
    // A body under 3 bytes fails here, zero length included.
    if (!in.number(3, listLength)) return refuse(certs, "Zero-length Certificate message", log);
    if (listLength != in.left()) return refuse(certs, "Total certificate message length is incorrect.", log);
    while (in.left() > 0) {
        uint32_t certLength = 0;
        if (!in.number(3, certLength)) return refuse(certs, "Certificate message too short (1)", log);
        if (certLength > in.left()) return refuse(certs, "Certificate message too short (2)", log);
        // The DER is decoded in place from the body before the cursor moves past it.
        TarnvikX509Holder* holder = TarnvikX509Holder::createFromDer(in.here(), certLength, log);
        if (holder == nullptr) return refuse(certs, "Failed to load certificate DER.", log);
        // Once appended, m_certs owns the holder; until then this function must delete it itself.
        if (!certs->m_certs.appendObject(holder)) {
            delete holder;
            return refuse(certs, "Out of memory.", log);
        }
        if (log.verboseTls) logCertificate(holder->getX509(), kReceivedCert, log);
        in.skip(certLength);
    }
    if (log.verboseTls) log.logDataLong("NumCertificates", certs->getNumCerts());
    // Logged but not refused: the caller receives an object with zero certificates.
    if (certs->getNumCerts() == 0) log.logInfo("Warning, no certificates were received!");
    return certs;
}

// Each of the three DH values carries a 2-byte length. For minor >= 3 a hash byte and a signature
// byte follow. Last comes a 2-byte signature length that must match the remainder exactly.
TlsServerKeyExchange* parseServerKeyExchange(const uint8_t* body, uint32_t length, uint32_t minor, LogBase& log) {
    LogContextExitor context(log, "processServerKeyExchange");
    TlsServerKeyExchange* exchange = new (std::nothrow) TlsServerKeyExchange;
    if (exchange == nullptr) return nullptr;
    if (length <= 2) return refuse(exchange, "Invalid ServerKeyExchange message", log);
    Reader in(body, length);
    // Order fixed by the wire: p, then g, then Ys.
    DataBuffer* values[3] = {&exchange->m_dhP, &exchange->m_dhG, &exchange->m_dhYs};
    for (DataBuffer* value : values) {
        uint32_t valueLength = 0;
        if (!in.number(2, valueLength) || !in.bytes(valueLength, *value))
            return refuse(exchange, "ServerKeyExchange message too short", log);
    }
    // length - in.left() is the count consumed so far, prefixes included. With a 128-byte p, a
    // 1-byte g and a 128-byte Ys that is 130 + 3 + 130 = 263 bytes from the start of body, the
    // span the signature covers.
    exchange->m_signedParams.append(body, length - in.left());
    if (log.verboseTls) {
        log.logDataUint32("dh_p_len", exchange->m_dhP.getSize());
        log.logDataUint32("dh_g_len", exchange->m_dhG.getSize());
        log.logDataUint32("dh_Ys_len", exchange->m_dhYs.getSize());
    }
    // Below version 3 there are no algorithm bytes, and m_hashAlg and m_signAlg stay 0.
    if (minor >= 3) {
        if (!in.number(1, exchange->m_hashAlg) || !in.number(1, exchange->m_signAlg))
            return refuse(exchange, "ServerKeyExchange message too short", log);
        if (log.verboseTls) {
            log.logDataUint32("selectHashAlg", exchange->m_hashAlg);
            log.logDataUint32("selectSignAlg", exchange->m_signAlg);
        }
    }
    uint32_t signatureLength = 0;
    if (!in.number(2, signatureLength)) return refuse(exchange, "ServerKeyExchange message too short", log);
    if (log.verboseTls) log.logDataUint32("signatureLen", signatureLength);
    // Exactly the signature must remain; both extra and missing bytes are refused.
    if (in.left() != signatureLength) {
        log.logDataUint32("msgLen", in.left());
        return refuse(exchange, "Invalid signature length.", log);
    }
    // Cannot fail: the remainder was just shown to equal signatureLength.
    in.bytes(signatureLength, exchange->m_signature);
    return exchange;
}

// Layout: a 1-byte count of certificate types and the types, then for minor >= 3 a 2-byte-length
// list of algorithm pairs, then a 2-byte-length list of CA names, each name with its own 2-byte
// length.
TlsCertificateRequest* parseCertificateRequest(const uint8_t* body, uint32_t length, uint32_t minor, LogBase& log) {
    LogContextExitor context(log, "processCertificateRequest");
    TlsCertificateRequest* request = new (std::nothrow) TlsCertificateRequest;
    if (request == nullptr) return nullptr;
    if (length <= 2) return refuse(request, "Invalid CertificateRequest message", log);
    Reader in(body, length);
    uint32_t typeCount = 0;
    // Cannot fail, since length > 2.
    in.number(1, typeCount);
    if (log.verboseTls) log.logDataUint32("NumCertificateTypes", typeCount);
    // The types must leave at least one byte after them. Anything else that is missing is caught
    // by the checked reads below.
    if (typeCount >= in.left()) return refuse(request, "CertificateRequest message too short", log);
    for (uint32_t i = 0; i < typeCount; ++i) {
        if (log.verboseTls) logCertificateType(in.here()[i], log);
        // Only the first 4 types are kept, the size of m_certTypes; the rest are still logged and
        // skipped.
        if (i < 4) request->m_certTypes[request->m_numCertTypes++] = in.here()[i];
    }
    in.skip(typeCount);
    if (minor >= 3) {
        uint32_t algorithmsLength = 0;
        // Pairs are two bytes each, so an odd length is refused.
        if (!in.number(2, algorithmsLength) || algorithmsLength % 2 != 0 ||
            !in.bytes(algorithmsLength, request->m_signatureAlgorithms))
            return refuse(request, "CertificateRequest message too short", log);
    }
    uint32_t namesLength = 0;
    // The CA name list must fill the rest of the body exactly; an empty list is accepted.
    if (!in.number(2, namesLength) || namesLength != in.left())
        return refuse(request, "CertificateRequest message too short", log);
    if (log.verboseTls) log.logDataUint32("totalLen", namesLength);
    while (in.left() > 0) {
        uint32_t nameLength = 0;
        DataBuffer der;
        if (!in.number(2, nameLength) || !in.bytes(nameLength, der))
            return refuse(request, "CertificateRequest message too short", log);
        DistinguishedName name;
        // Each name must decode as a DistinguishedName, and its text form is what m_caNames keeps.
        if (!name.loadDer(der, log)) return refuse(request, "Invalid DistinguishedName DER", log);
        XString text;
        name.dn_toString(text, log);
        if (log.verboseTls) log.logDataX("DistinguishedName", text);
        request->m_caNames.emplace_back(text.getUtf8());
    }
    if (log.verboseTls) log.logDataUint32("NumDistinguishedNames", static_cast<uint32_t>(request->m_caNames.size()));
    log.logInfo("CertificateRequest message is OK.");
    return request;
}

// Checks only a minimum length of 3 and a status type byte of 1; nothing after that byte is parsed
// or kept.
bool checkCertificateStatus(const uint8_t* body, uint32_t length, LogBase& log) {
    LogContextExitor context(log, "processCertificateStatus");
    if (length < 3) {
        log.logError("Invalid CertificateStatus message");
        return false;
    }
    if (body[0] != 1) {
        log.logError("Unrecognized CerticateStatusType");
        log.logDataUint32("statusType", body[0]);
        return false;
    }
    return true;
}

// Refuses by length before allocating: 36 bytes when minor is 0, else 12, both within
// m_verifyData.
TlsFinished* parseFinished(const uint8_t* body, uint32_t length, uint32_t minor, LogBase& log) {
    if (length != (minor == 0 ? 36u : 12u)) {
        log.logError("Invalid Finished message length.");
        log.logDataUint32("length", length);
        return nullptr;
    }
    TlsFinished* finished = new (std::nothrow) TlsFinished;
    if (finished == nullptr) return nullptr;
    memcpy(finished->m_verifyData, body, length);
    finished->m_verifyDataLen = length;
    return finished;
}

// Each certificate adds its 3-byte length and its DER to listLength. For example, DERs of 1000 and
// 800 bytes give 1806, and the header announces 1809 to count the list's own 3-byte length. With
// no DERs the list length is 0 and the header announces 3.
bool buildCertificates(const std::vector<const DataBuffer*>& ders, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "buildCertificatesMessage");
    uint32_t listLength = 0;
    for (const DataBuffer* der : ders) listLength += 3 + der->getSize();
    log.logDataUint32("numCerts", static_cast<uint32_t>(ders.size()));
    log.logDataUint32("CertificateSize", listLength);
    appendHandshakeHeader(kCertificate, listLength + 3, out);
    appendNumber(listLength, 3, out);
    for (const DataBuffer* der : ders) {
        appendNumber(der->getSize(), 3, out);
        if (!out.appendBuffer(*der)) return false;
    }
    return true;
}

// For minor 0 the keys follow the header bare; later versions add a 2-byte length, so 256 bytes of
// keys make a body of 256 or 258.
bool buildClientKeyExchange(const DataBuffer& exchangeKeys, uint32_t minor, DataBuffer& out) {
    const uint32_t n = exchangeKeys.getSize();
    if (minor == 0) {
        appendHandshakeHeader(kClientKeyExchange, n, out);
    } else {
        appendHandshakeHeader(kClientKeyExchange, n + 2, out);
        appendNumber(n, 2, out);
    }
    return out.appendBuffer(exchangeKeys);
}

// The body is an optional 2-byte algorithm field, a 2-byte signature length, then the signature. A
// 256-byte signature announces 260 with 0x0401 and 258 with 0.
bool buildCertificateVerify(const DataBuffer& signature, uint32_t hashAndSign, DataBuffer& out) {
    const uint32_t s = signature.getSize();
    appendHandshakeHeader(kCertificateVerify, s + 2 + (hashAndSign ? 2 : 0), out);
    if (hashAndSign) appendNumber(hashAndSign, 2, out);
    appendNumber(s, 2, out);
    return out.appendBuffer(signature);
}

// Sends m_verifyDataLen bytes of m_verifyData, so the caller must have set that length.
bool buildFinished(const TlsFinished& finished, DataBuffer& out) {
    appendHandshakeHeader(kFinished, finished.m_verifyDataLen, out);
    return out.append(finished.m_verifyData, finished.m_verifyDataLen);
}

}  // namespace TlsMessages
