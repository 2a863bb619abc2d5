#pragma once
// The handshake messages the TLS client keeps, and their byte forms: the ClientHello,
// Certificate, ClientKeyExchange, CertificateVerify and Finished it builds, and the
// ServerHello, Certificate, ServerKeyExchange, CertificateRequest and CertificateStatus
// it parses. Parsers take a message body (without its 4-byte header), never read past
// it, log why they refuse it and answer a new object the caller owns, or null.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/TarnvikObject.h"

class LogBase;
class StringBuffer;
class TarnvikX509;

enum TlsHandshakeType : int {
    kHelloRequest = 0, kClientHello = 1, kServerHello = 2, kNewSessionTicket = 4, kCertificate = 11,
    kServerKeyExchange = 12, kCertificateRequest = 13, kServerHelloDone = 14, kCertificateVerify = 15,
    kClientKeyExchange = 16, kFinished = 20, kCertificateUrl = 21, kCertificateStatus = 22
};

class TlsHandshakeMessage : public TarnvikObject {
public:
    explicit TlsHandshakeMessage(int type = 0) : m_msgType(type) {}
    ~TlsHandshakeMessage() override = default;
    static TlsHandshakeMessage* createNew(int type);
    int m_msgType;
};

class TlsClientHello : public TlsHandshakeMessage {
public:
    TlsClientHello() : TlsHandshakeMessage(kClientHello) {}
    uint32_t m_majorVersion = 3;
    uint32_t m_minorVersion = 3;
    DataBuffer m_random;
    DataBuffer m_sessionId;
    DataBuffer m_cipherSuites;
    DataBuffer m_compressionMethods;
};

class TlsServerHello : public TlsHandshakeMessage {
public:
    TlsServerHello() : TlsHandshakeMessage(kServerHello) {}
    bool isCipherSuite(uint8_t first, uint8_t second) const {
        return m_cipherSuite[0] == first && m_cipherSuite[1] == second;
    }
    uint32_t m_majorVersion = 0;
    uint32_t m_minorVersion = 0;
    DataBuffer m_random;
    DataBuffer m_sessionId;
    uint8_t m_cipherSuite[2] = {};
    uint8_t m_compressionMethod = 0;
    bool m_hasRenegotiationInfo = false;
    DataBuffer m_renegotiationInfo;   // the renegotiated_connection bytes
};

class TlsCertificates : public TlsHandshakeMessage {
public:
    TlsCertificates() : TlsHandshakeMessage(kCertificate) { m_certs.ownsItems = true; }
    int getNumCerts() const { return m_certs.getSize(); }
    TarnvikX509* getCert(int index, LogBase& log) const;   // borrowed
    bool appendCert(TarnvikX509* x509);
    // Under the context "certificates", one context "certificate" per certificate with
    // its subject's "CN", its "SerialNumber" and its "IssuerCN".
    void logCertificates(LogBase& log) const;
    ExtPtrArray m_certs;   // TarnvikX509Holder, server certificate first
};

class TlsServerKeyExchange : public TlsHandshakeMessage {
public:
    TlsServerKeyExchange() : TlsHandshakeMessage(kServerKeyExchange) {}
    ~TlsServerKeyExchange() override;
    uint32_t m_hashAlg = 0;
    uint32_t m_signAlg = 0;
    DataBuffer m_signedParams;
    DataBuffer m_dhP;
    DataBuffer m_dhG;
    DataBuffer m_dhYs;
    DataBuffer m_signature;
};

class TlsCertificateRequest : public TlsHandshakeMessage {
public:
    TlsCertificateRequest() : TlsHandshakeMessage(kCertificateRequest) {}
    int32_t m_numCertTypes = 0;
    int32_t m_certTypes[4] = {};
    DataBuffer m_signatureAlgorithms;   // TLS 1.2: (hash, signature) pairs
    std::vector<std::string> m_caNames;
};

class TlsClientKeyExchange : public TlsHandshakeMessage {
public:
    TlsClientKeyExchange() : TlsHandshakeMessage(kClientKeyExchange) {}
    DataBuffer m_exchangeKeys;
};

class TlsFinished : public TlsHandshakeMessage {
public:
    TlsFinished() : TlsHandshakeMessage(kFinished) {}
    ~TlsFinished() override;
    uint8_t m_verifyData[36] = {};
    uint32_t m_verifyDataLen = 0;
};

// A session the client may offer again: its id and master secret, wiped when dropped.
class TlsSessionInfo : public TarnvikObject {
public:
    TlsSessionInfo();
    ~TlsSessionInfo() override;
    void clear();
    DataBuffer m_sessionId;
    DataBuffer m_masterSecret;
};

namespace TlsMessages {
constexpr uint32_t kMaxMessageLength = 256 * 1024;   // longer announced messages are refused

// The server name a ClientHello carries for the host: trimmed, none for a null host or
// a dotted IPv4 address.
void sniHostnameFor(const char* host, StringBuffer& out);

// The whole ClientHello (header included). renegotiationInfo is the previous client
// verify data (empty on a first handshake).
bool buildClientHello(const TlsClientHello& hello, const char* sniHostname, const DataBuffer& renegotiationInfo,
                      DataBuffer& out, LogBase& log);
TlsServerHello* parseServerHello(const uint8_t* body, uint32_t length, LogBase& log);
TlsCertificates* parseCertificates(const uint8_t* body, uint32_t length, LogBase& log);
// minor: the version in use (3 adds the hash and signature algorithm bytes).
TlsServerKeyExchange* parseServerKeyExchange(const uint8_t* body, uint32_t length, uint32_t minor,
                                             LogBase& log);
TlsCertificateRequest* parseCertificateRequest(const uint8_t* body, uint32_t length, uint32_t minor,
                                               LogBase& log);
bool checkCertificateStatus(const uint8_t* body, uint32_t length, LogBase& log);
// minor: the version in use, whose verify data is 36 bytes (SSL 3.0) or 12; a Finished of
// any other length is refused before anything is copied.
TlsFinished* parseFinished(const uint8_t* body, uint32_t length, uint32_t minor, LogBase& log);

// A Certificate message of the DER certificates given (none: an empty list).
bool buildCertificates(const std::vector<const DataBuffer*>& ders, DataBuffer& out, LogBase& log);
bool buildClientKeyExchange(const DataBuffer& exchangeKeys, uint32_t minor, DataBuffer& out);
// hashAndSign: 0 for no algorithm field, else the two bytes (TLS 1.2: 0x0401).
bool buildCertificateVerify(const DataBuffer& signature, uint32_t hashAndSign, DataBuffer& out);
bool buildFinished(const TlsFinished& finished, DataBuffer& out);
void appendHandshakeHeader(uint8_t type, uint32_t length, DataBuffer& out);
}  // namespace TlsMessages
