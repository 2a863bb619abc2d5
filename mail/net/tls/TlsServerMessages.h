#pragma once
// The handshake messages only a TLS server meets: the ClientHello it parses, the
// CertificateVerify it checks, and the ServerHello and CertificateRequest it builds.
// Parsers take a message body (without its 4-byte header), never read past it, log why
// they refuse it and answer a new object the caller owns, or null.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "net/tls/TlsHandshakeMessages.h"

class LogBase;

// A ClientHello as the server keeps it.
class TlsReceivedClientHello : public TlsClientHello {
public:
    // The client showed it knows secure renegotiation (an empty renegotiation_info or
    // the suite 0x00FF).
    bool m_offersSecureRenegotiation = false;
    DataBuffer m_renegotiationInfo;   // what its renegotiation_info carried
    // TLS 1.2: the (hash, signature) pairs it accepts; without the extension, SHA-1 with RSA.
    bool m_listsSignatureAlgorithms = false;
    DataBuffer m_signatureAlgorithms;
};

class TlsCertificateVerify : public TlsHandshakeMessage {
public:
    TlsCertificateVerify() : TlsHandshakeMessage(kCertificateVerify) {}
    uint32_t m_hashAndSign = 0;   // TLS 1.2: the two algorithm bytes; before it 0
    DataBuffer m_signature;
};

namespace TlsServerMessages {

TlsReceivedClientHello* parseClientHello(const uint8_t* body, uint32_t length, LogBase& log);
// minor: the version in use (3 reads the SignatureAndHashAlgorithm first).
TlsCertificateVerify* parseCertificateVerify(const uint8_t* body, uint32_t length, uint32_t minor, LogBase& log);

// The whole ServerHello: no session id, an empty renegotiation_info when asked for.
bool buildServerHello(const TlsServerHello& hello, bool renegotiationInfo, DataBuffer& out);
// The whole CertificateRequest for RSA and DSA certificates issued under the names
// given (distinguished names as text); at TLS 1.2 it lists SHA-256 and SHA-1 with RSA.
bool buildCertificateRequest(const std::vector<std::string>& caNames, uint32_t minor, DataBuffer& out,
                             LogBase& log);
// The signature algorithms the request lists at TLS 1.2 (hash, signature pairs).
bool isRequestedSignatureAlgorithm(uint32_t hashAndSign);
// The whole ServerKeyExchange of an RSA-signed Diffie-Hellman exchange: the encoded
// parameters, at TLS 1.2 the (hash, signature) pair (hashAndSign 0 before it), and the
// signature.
bool buildServerKeyExchange(const DataBuffer& dhParams, uint32_t hashAndSign, const DataBuffer& signature,
                            DataBuffer& out);

}  // namespace TlsServerMessages
