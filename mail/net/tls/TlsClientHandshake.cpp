// The client handshake: full (RSA or ephemeral Diffie-Hellman), and abbreviated when a
// renegotiation offers the current session, with client certificates on request.
#include <string.h>

#include <new>

#include "crypto/TarnvikRand.h"
#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DigestInfo.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/SocketParams.h"
#include "foundation/Psdk.h"
#include "net/tls/TlsCipherSuites.h"
#include "net/tls/TlsEndpoint.h"
#include "net/tls/TlsProtocol.h"
#include "net/tls/TlsSecurityParams.h"
#include "pki/asn1/KeyDer.h"
#include "pki/x509/Certificate.h"

using namespace hash_id;

namespace {

// Alert description codes passed to sendFatalAlert.
constexpr uint8_t kUnexpectedMessage = 10;
constexpr uint8_t kHandshakeFailure = 40;
constexpr uint8_t kIllegalParameter = 47;
constexpr uint8_t kProtocolVersion = 70;
constexpr uint8_t kInternalError = 80;

// One row per accepted version code. minor is the minor version offered in the ClientHello,
// minMinor is the lowest the server may choose, and exact requires the server to choose minor
// itself. Example: code 332 offers minor 3 and accepts 2 or 3.
struct VersionPolicy {
    int code;
    const char* text;
    int32_t minor;
    int32_t minMinor;
    bool exact;
};

constexpr VersionPolicy kPolicies[] = {
    {30, "SSL 3.0 exact", 0, 0, true},      {31, "TLS 1.0 exact", 1, 1, true},
    {32, "TLS 1.1 exact", 2, 2, true},      {33, "TLS 1.2 exact", 3, 3, true},
    {331, "TLS 1.0 or higher", 3, 1, false}, {332, "TLS 1.1 or higher", 3, 2, false},
    {333, "TLS 1.2 or higher", 3, 3, true},
};
// Used for any code not in the table, 0 included: it offers minor 3 and accepts anything down to
// 0.
constexpr VersionPolicy kDefaultPolicy = {0, "SSL 3.0 or higher", 3, 0, false};

// Whole seconds of the system clock, truncated to 32 bits for the ClientHello random.
uint32_t nowSeconds() { return static_cast<uint32_t>(Psdk::getSystemTimeMs() / 1000); }

}  // namespace

// The major version is always 3; only the minor bounds and the exact flag come from the row.
void TlsProtocol::setVersionPolicy(int code, LogBase& log) {
    const VersionPolicy* policy = &kDefaultPolicy;
    for (const VersionPolicy& row : kPolicies)
        if (row.code == code) policy = &row;
    m_policyMajor = 3;
    m_policyMinor = policy->minor;
    m_policyMinMinor = policy->minMinor;
    m_policyExact = policy->exact;
    if (log.verboseTls) log.logData("tlsProtocol", policy->text);
}

// Each pointer is nulled after delete, so a second call, or getNumServerCerts after a failure,
// finds nothing.
void TlsProtocol::deleteHandshakeMessages() {
    delete m_serverHello;
    m_serverHello = nullptr;
    delete m_serverHelloDone;
    m_serverHelloDone = nullptr;
    delete m_serverCertificates;
    m_serverCertificates = nullptr;
    delete m_certificateRequest;
    m_certificateRequest = nullptr;
    delete m_serverKeyExchange;
    m_serverKeyExchange = nullptr;
    delete m_serverFinished;
    m_serverFinished = nullptr;
    delete m_clientHello;
    m_clientHello = nullptr;
    delete m_clientKeyExchange;
    m_clientKeyExchange = nullptr;
    delete m_clientFinished;
    m_clientFinished = nullptr;
}

// Zero until a ServerHello has been seen; after that, the two suite bytes packed big-endian, so 00
// 2F gives 0x002F.
uint16_t TlsProtocol::chosenSuite() const {
    return m_helloSeen ? static_cast<uint16_t>((m_helloSuite[0] << 8) | m_helloSuite[1]) : 0;
}

// Both accessors take the same engine lock that clientHandshake holds for a whole handshake.
int TlsProtocol::getNumServerCerts() {
    CritSecExitor lock(this);
    return m_serverCertificates != nullptr ? m_serverCertificates->getNumCerts() : 0;
}

TarnvikX509* TlsProtocol::getServerCert(int index, LogBase& log) {
    CritSecExitor lock(this);
    return m_serverCertificates != nullptr ? m_serverCertificates->getCert(index, log) : nullptr;
}

// Sets the per-call inputs under the engine lock: the SNI name, a copy of the client certificates,
// the version policy and cleared alert state. On failure every parsed message is deleted, so no
// server certificate survives a failed attempt.
bool TlsProtocol::clientHandshake(const char* hostName, int versionCode, TlsEndpoint& endpoint, uint32_t maxWaitMs,
                                  SocketParams& params, const ExtPtrArray* clientCerts, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor context(log, "clientHandshake");
    TlsMessages::sniHostnameFor(hostName, m_sniHostname);
    m_clientCertChain.removeAllObjects();
    if (clientCerts != nullptr) CertificateHolder::copyCertHolders(*clientCerts, m_clientCertChain);
    setVersionPolicy(versionCode, log);
    m_isServer = false;
    m_lastAlertLevel = 0;
    m_lastAlertDescrip = 0;
    const bool ok = clientHandshake2(endpoint, maxWaitMs, params, log);
    if (!ok) deleteHandshakeMessages();
    return ok;
}

// Outgoing records are corked for the whole handshake and flushed at the end. The flush is
// evaluated before the &&, so it runs even when the handshake failed and sends whatever was
// queued; the result is false if either part failed.
bool TlsProtocol::clientHandshake2(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log) {
    m_corked = true;
    m_corkedRecords.clear();
    bool ok = runClientHandshake(endpoint, maxWaitMs, params, log);
    m_corked = false;
    ok = flushCorkedRecords(endpoint, maxWaitMs, params, log) && ok;
    return ok;
}

// The random is 4 big-endian bytes of the current time plus 28 random bytes, 32 in all. A session
// id is copied only when reuse is asked for and a session is supplied. The only compression method
// is 0, and the suite offer follows the offered minor, so minor 3 gives 11 ids.
bool TlsProtocol::buildClientHello(SocketParams& params, LogBase& log) {
    LogContextExitor context(log, "buildClientHello", log.verboseTls);
    delete m_clientHello;
    m_clientHello = new (std::nothrow) TlsClientHello;
    if (m_clientHello == nullptr) return false;
    m_clientHello->m_majorVersion = m_policyMajor;
    m_clientHello->m_minorVersion = static_cast<uint32_t>(m_policyMinor);
    const uint32_t now = nowSeconds();
    const uint8_t time[4] = {uint8_t(now >> 24), uint8_t(now >> 16), uint8_t(now >> 8), uint8_t(now)};
    m_clientHello->m_random.append(time, 4);
    if (!TarnvikRand::randomBytes(28, m_clientHello->m_random)) {
        log.logError("Failed to generate random bytes.");
        return false;
    }
    if (params.tlsSessionReuse && params.tlsSession != nullptr) {
        log.logInfo("Attempting to re-use SSL/TLS session.");
        m_clientHello->m_sessionId.appendBuffer(params.tlsSession->m_sessionId);
    }
    m_clientHello->m_compressionMethods.appendChar(0);
    return TlsCipherSuites::appendOffer(m_clientHello->m_minorVersion, m_clientHello->m_cipherSuites);
}

// Hashes before sending so the transcript holds outgoing messages in wire order; the records carry
// the negotiated version.
bool TlsProtocol::hashAndSend(const DataBuffer& message, TlsEndpoint& endpoint, uint32_t maxWaitMs,
                              SocketParams& params, LogBase& log) {
    updateHandshakeHashes(message.getData(), message.getSize());
    return sendHandshakeMessages(message, m_majorVersion, m_minorVersion, endpoint, maxWaitMs, params, log);
}

// Folds the bytes collected in m_handshakeData into the running hashes and empties the buffer.
// Callers run it before the client hashes its next own message, which keeps the transcript in the
// order the Finished checks depend on.
void TlsProtocol::flushHandshakeData() {
    updateHandshakeHashes(m_handshakeData.getData(), m_handshakeData.getSize());
    m_handshakeData.clear();
}

// Checks in order: major is 3, minor is no higher than offered, equal when exact, not below the
// minimum, then the suite was offered, then renegotiation info. Under code 332, minor 4 gets
// kProtocolVersion, minor 1 gets kHandshakeFailure, and minor 2 or 3 passes.
bool TlsProtocol::checkServerHello(TlsEndpoint& endpoint, LogBase& log) {
    const uint32_t major = m_serverHello->m_majorVersion;
    const int32_t minor = static_cast<int32_t>(m_serverHello->m_minorVersion);
    if (major != 3) {
        log.logError("Unexpected major version number received from server.");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    // From here on records, a refusal included, carry the version the server speaks.
    m_majorVersion = major;
    m_minorVersion = static_cast<uint32_t>(minor);
    // A server may never choose more than the client offered.
    if (minor > m_policyMinor) {
        log.logError("Server chose a higher version of SSL/TLS than offered.");
        log.logDataLong("serverMinorVersion", minor);
        sendFatalAlert(kProtocolVersion, endpoint, log);
        return false;
    }
    if (m_policyExact && minor != m_policyMinor) {
        log.logError("Server did not choose the exact version of SSL/TLS that is required.");
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    if (minor < m_policyMinMinor) {
        log.logError("Server did not choose a high enough version of SSL/TLS.");
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    const DataBuffer& offered = m_clientHello->m_cipherSuites;
    bool wasOffered = false;
    // Walks the offered ids two bytes at a time; the test i + 1 < size leaves an odd trailing byte
    // unread.
    for (uint32_t i = 0; i + 1 < offered.getSize(); i += 2)
        wasOffered |= m_serverHello->isCipherSuite(offered.byteAt(i), offered.byteAt(i + 1));
    if (!wasOffered) {
        log.logError("Server chose a cipher suite that was not offered.");
        sendFatalAlert(kIllegalParameter, endpoint, log);
        return false;
    }
    return checkRenegotiationInfo(endpoint, log);
}

// The server must echo what this connection has agreed so far: nothing on the first
// handshake, both verify data of the last one when renegotiating. A server that never
// showed it knows the rule gets no renegotiation.
bool TlsProtocol::checkRenegotiationInfo(TlsEndpoint& endpoint, LogBase& log) {
    // On a first handshake expected is empty, so the server must send an empty renegotiation_info.
    // When renegotiating it must equal the last client verify data followed by the server's.
    // Success sets m_secureRenegotiation, which a later renegotiation requires.
    const bool renegotiating = m_lastClientVerifyData.getSize() != 0;
    if (!m_serverHello->m_hasRenegotiationInfo) {
        if (!renegotiating) return true;
        log.logError("Server does not support secure renegotiation.");
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    DataBuffer expected;
    expected.appendBuffer(m_lastClientVerifyData);
    expected.appendBuffer(m_lastServerVerifyData);
    if (!m_serverHello->m_renegotiationInfo.equals(expected) || (renegotiating && !m_secureRenegotiation)) {
        log.logError("The server's renegotiation_info does not match.");
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    m_secureRenegotiation = true;
    return true;
}

// Keeps both Finished verify data for the next renegotiation check and wipes the previous pair
// first; a missing Finished leaves its side empty.
void TlsProtocol::rememberVerifyData() {
    m_lastClientVerifyData.secureClear();
    m_lastServerVerifyData.secureClear();
    if (m_clientFinished != nullptr)
        m_lastClientVerifyData.append(m_clientFinished->m_verifyData, m_clientFinished->m_verifyDataLen);
    if (m_serverFinished != nullptr)
        m_lastServerVerifyData.append(m_serverFinished->m_verifyData, m_serverFinished->m_verifyDataLen);
}

// Resets per-handshake state and restarts the MD5, SHA-1 and SHA-256 transcript hashes. Which of
// them is used later depends on the negotiated minor, as sendCertificateVerify shows.
bool TlsProtocol::runClientHandshake(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                                     LogBase& log) {
    LogContextExitor context(log, "clientHandshake2");
    m_isServer = false;
    m_handshakeComplete = false;
    deleteHandshakeMessages();
    m_handshakeData.clear();
    m_closeNotifyReceived = false;
    m_ccsReceived = false;
    m_helloSeen = false;
    m_sessionReused = false;
    m_handshakeMd5.start(kMd5);
    m_handshakeSha1.start(kSha1);
    m_handshakeSha256.start(kSha256);

    if (!buildClientHello(params, log)) {
        log.logError("Failed to build ClientHello");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    DataBuffer hello;
    if (!TlsMessages::buildClientHello(*m_clientHello, m_sniHostname.getString(), m_lastClientVerifyData, hello,
                                       log)) {
        log.logError("No client hello to send!");
        return false;
    }
    // The ClientHello is hashed before it is sent so the transcript starts with it.
    updateHandshakeHashes(hello.getData(), hello.getSize());
    // Before the server has chosen, records go out at the version in use, or the
    // highest one offered on a first connection.
    const uint32_t recordMajor = m_majorVersion ? m_majorVersion : m_policyMajor;
    const uint32_t recordMinor = m_majorVersion ? m_minorVersion : static_cast<uint32_t>(m_policyMinor);
    if (!sendHandshakeMessages(hello, recordMajor, recordMinor, endpoint, maxWaitMs, params, log)) {
        log.logError("Failed to send ClientHello");
        return false;
    }

    // summary counts handshake messages read but not yet taken. Each dequeue below decrements it,
    // and it should reach zero at ServerHelloDone.
    TlsIncomingSummary summary;
    if (!readHandshakeMessages(summary, false, endpoint, params, maxWaitMs, log)) return false;
    m_serverHello = static_cast<TlsServerHello*>(dequeue(kServerHello, log));
    if (m_serverHello == nullptr) {
        log.logError("Expected ServerHello but did not receive it.");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    --summary.m_numHandshake;
    if (!checkServerHello(endpoint, log)) return false;

    // Resumption is tried only when the server echoes the same non-empty session id. If no
    // ChangeCipherSpec follows, notReused is set and the full handshake continues, provided the
    // next message is Certificate.
    if (params.tlsSessionReuse && params.tlsSession != nullptr) {
        if (m_serverHello->m_sessionId.getSize() != 0 &&
            m_serverHello->m_sessionId.equals(params.tlsSession->m_sessionId)) {
            m_sessionReused = true;
            flushHandshakeData();
            log.logInfo("Server will allow for re-using the session.");
            bool notReused = false;
            if (!finishClientHandshakeForReuse(summary, endpoint, maxWaitMs, params, notReused, log)) return false;
            if (!notReused) return true;
            if (peekHandshakeType() != kCertificate) {
                sendFatalAlert(kUnexpectedMessage, endpoint, log);
                return false;
            }
            log.logInfo("Server sent certificates.  Apparently it is not going to re-use the session.");
            m_sessionReused = false;
        } else if (log.verboseTls) {
            log.logInfo("Server will NOT allow for re-using the session.");
        }
    }

    // Certificate, CertificateStatus, ServerKeyExchange and CertificateRequest are each optional
    // but must come in this order. After each one is taken the queue is refilled and the next type
    // peeked; anything else before ServerHelloDone is an unexpected message.
    if (!readHandshakeMessages(summary, false, endpoint, params, maxWaitMs, log)) return false;
    int next = peekHandshakeType();
    if (next == kCertificate) {
        LogContextExitor inner(log, "handleServerCert");
        m_serverCertificates = static_cast<TlsCertificates*>(dequeue(kCertificate, log));
        --summary.m_numHandshake;
        if (!readHandshakeMessages(summary, false, endpoint, params, maxWaitMs, log)) return false;
        next = peekHandshakeType();
    }
    if (next == kCertificateStatus) {
        LogContextExitor inner(log, "handleCertificateStatus");
        // The status message is parsed and dropped; nothing here examines it.
        delete dequeue(kCertificateStatus, log);
        log.logInfo("Received certificate status.");
        --summary.m_numHandshake;
        if (!readHandshakeMessages(summary, false, endpoint, params, maxWaitMs, log)) return false;
        next = peekHandshakeType();
    }
    if (next == kServerKeyExchange) {
        LogContextExitor inner(log, "handleServerKeyExchange");
        m_serverKeyExchange = static_cast<TlsServerKeyExchange*>(dequeue(kServerKeyExchange, log));
        --summary.m_numHandshake;
        if (!readHandshakeMessages(summary, false, endpoint, params, maxWaitMs, log)) return false;
        next = peekHandshakeType();
    }
    if (next == kCertificateRequest) {
        LogContextExitor inner(log, "handleCertificateRequest");
        m_certificateRequest = static_cast<TlsCertificateRequest*>(dequeue(kCertificateRequest, log));
        --summary.m_numHandshake;
        if (!readHandshakeMessages(summary, false, endpoint, params, maxWaitMs, log)) return false;
        next = peekHandshakeType();
    }
    if (next != kServerHelloDone) {
        log.logError("Expected ServerHelloDone, but did not receive it.");
        log.logDataLong("nextHandshakeMessageType", next);
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    m_serverHelloDone = dequeue(kServerHelloDone, log);
    --summary.m_numHandshake;
    // A count other than zero is only logged; it does not fail the handshake.
    if (summary.m_numHandshake != 0) {
        log.logError("Assertion failed: number of handshake messages remaining should be zero.");
        summary.logCounts(log);
    }
    flushHandshakeData();

    // A request is always answered with a Certificate message, which is empty when no client chain
    // was given; CertificateVerify follows only for a non-empty chain.
    if (m_certificateRequest != nullptr) {
        if (m_clientCertChain.getSize() > 0) log.logInfo("Sending client-side certificate(s)...");
        else log.logInfo("Sending 0-length certificate (this is normal).");
        if (!sendClientCertificates(endpoint, maxWaitMs, params, log)) {
            log.logError("Failed to send client certificate.");
            return false;
        }
    } else if (log.verboseTls) {
        log.logInfo("No client certificate required by the server.");
    }

    if (!buildClientKeyExchange(endpoint, log)) {
        log.logError("Failed to build ClientKeyExchange");
        if (endpoint.isConnected(log)) sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    DataBuffer keyExchange;
    TlsMessages::buildClientKeyExchange(m_clientKeyExchange->m_exchangeKeys, m_minorVersion, keyExchange);
    if (!hashAndSend(keyExchange, endpoint, maxWaitMs, params, log)) {
        log.logError("Failed to send ClientKeyExchange");
        return false;
    }
    // The master secret must exist before CertificateVerify, because at minor 0 that message's
    // hash is computed with it.
    if (!computeMasterSecret(log)) {
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    if (m_certificateRequest != nullptr && m_clientCertChain.getSize() > 0 &&
        !sendCertificateVerify(endpoint, maxWaitMs, params, log))
        return false;
    // derive is true here, so the flight derives keys from the new master secret before switching
    // write protection.
    if (!sendClientFinishedFlight(endpoint, maxWaitMs, params, log, true)) return false;
    // In a full handshake the server's ChangeCipherSpec may only come after the client's Finished.
    if (m_ccsReceived) {
        log.logError("Should not have received the ChangeCipherSpec yet...");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    if (!readServerFinished(summary, endpoint, maxWaitMs, params, log)) return false;
    log.logInfo("Handshake completed successfully.");
    m_handshakeComplete = true;
    rememberVerifyData();
    return true;
}

// Reads the server's ChangeCipherSpec, switches the read side and checks its Finished.
bool TlsProtocol::readServerFinished(TlsIncomingSummary& summary, TlsEndpoint& endpoint, uint32_t maxWaitMs,
                                     SocketParams& params, LogBase& log) {
    if (!m_ccsReceived) {
        if (!readHandshakeMessages(summary, true, endpoint, params, maxWaitMs, log)) return false;
        if (!m_ccsReceived) {
            log.logError("Did not receive the expected ChangeCipherSpec (3)");
            sendFatalAlert(kUnexpectedMessage, endpoint, log);
            return false;
        }
    }
    // Read protection switches only after the ChangeCipherSpec, and the pending slot gets fresh
    // params for the next handshake.
    installReadParams(m_pendingReadParams);
    m_pendingReadParams = TlsSecurityParams::createNew();
    m_readProtected = true;
    if (!readHandshakeMessages(summary, false, endpoint, params, maxWaitMs, log)) return false;
    if (peekHandshakeType() != kFinished) {
        log.logError("Expected FINISHED message from server, but received something else.");
        log.logDataLong("handshakeMessageType", peekHandshakeType());
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    m_serverFinished = static_cast<TlsFinished*>(dequeue(kFinished, log));
    --summary.m_numHandshake;
    // Sized for the largest verify data this engine computes; both the length and the bytes must
    // match.
    uint8_t expected[36];
    uint32_t expectedLength = 0;
    if (!computeFinishedVerifyData(endpoint, false, log, expected, expectedLength)) {
        log.logError("Failed to calculate expected FINISHED verify data.");
        return false;
    }
    if (m_serverFinished->m_verifyDataLen != expectedLength ||
        memcmp(m_serverFinished->m_verifyData, expected, expectedLength) != 0) {
        log.logError("Verify data in Server FINISHED message is invalid.");
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    return true;
}

// Sends ChangeCipherSpec, switches to the new write protection, then sends a Finished computed
// over the transcript so far. derive is false on resumption because finishClientHandshakeForReuse
// has already derived the keys from the saved master secret.
bool TlsProtocol::sendClientFinishedFlight(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                                           LogBase& log, bool derive) {
    if (!sendChangeCipherSpec(endpoint, maxWaitMs, params, log)) {
        log.logError("Failed to send ChangeCipherSpec");
        return false;
    }
    if (derive && !deriveKeys(endpoint, true, log)) {
        log.logError("Failed to derive keys.");
        return false;
    }
    installWriteParams(m_pendingWriteParams);
    m_pendingWriteParams = TlsSecurityParams::createNew();
    delete m_clientFinished;
    // A failed nothrow allocation ends the flight with false, the same as a failed verify-data
    // computation.
    m_clientFinished = new (std::nothrow) TlsFinished;
    if (m_clientFinished == nullptr ||
        !computeFinishedVerifyData(endpoint, true, log, m_clientFinished->m_verifyData,
                                   m_clientFinished->m_verifyDataLen)) {
        log.logError("Failed to build client Finished message");
        return false;
    }
    DataBuffer finished;
    TlsMessages::buildFinished(*m_clientFinished, finished);
    if (!hashAndSend(finished, endpoint, maxWaitMs, params, log)) {
        log.logError("Failed to send client Finished message.");
        return false;
    }
    return true;
}

// In an abbreviated handshake the server sends ChangeCipherSpec and Finished first. If no
// ChangeCipherSpec follows the ServerHello, notReused is set and true is returned so the caller
// continues with a full handshake. Otherwise the saved master secret is restored, keys are derived
// and the server Finished is checked, and only then is the client's flight sent.
bool TlsProtocol::finishClientHandshakeForReuse(TlsIncomingSummary& summary, TlsEndpoint& endpoint,
                                                uint32_t maxWaitMs, SocketParams& params, bool& notReused,
                                                LogBase& log) {
    LogContextExitor context(log, "finishClientHandshakeForReuse");
    notReused = false;
    if (params.tlsSession == nullptr) {
        log.logError("No session info.");
        return false;
    }
    if (!m_ccsReceived) {
        if (!readHandshakeMessages(summary, true, endpoint, params, maxWaitMs, log)) return false;
        if (!m_ccsReceived) {
            notReused = true;
            return true;
        }
    }
    m_masterSecret.secureClear();
    m_masterSecret.appendBuffer(params.tlsSession->m_masterSecret);
    if (!deriveKeys(endpoint, true, log)) {
        log.logError("Failed to derive keys.");
        return false;
    }
    if (!readServerFinished(summary, endpoint, maxWaitMs, params, log)) return false;
    log.logInfo("Server's FINISHED verify data is OK.");
    // The server Finished enters the transcript before the client computes its own Finished over
    // it.
    flushHandshakeData();
    if (!sendClientFinishedFlight(endpoint, maxWaitMs, params, log, false)) return false;
    log.logInfo("Handshake completed successfully.");
    m_handshakeComplete = true;
    rememberVerifyData();
    return true;
}

// The DER buffers are owned here and freed once the message is built. A certificate that yields no
// DER is left out rather than failing the call, and an empty chain goes out as the 0-length
// certificate the caller logs.
bool TlsProtocol::sendClientCertificates(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                                         LogBase& log) {
    LogContextExitor context(log, "sendClientCertificates");
    std::vector<DataBuffer*> owned;
    std::vector<const DataBuffer*> ders;
    for (int32_t i = 0; i < m_clientCertChain.getSize(); ++i) {
        Certificate* cert = CertificateHolder::getNthCert(m_clientCertChain, i);
        DataBuffer* der = new (std::nothrow) DataBuffer;
        if (der == nullptr) continue;
        owned.push_back(der);
        if (cert != nullptr && cert->getDer(*der)) ders.push_back(der);
    }
    DataBuffer message;
    bool ok = TlsMessages::buildCertificates(ders, message, log);
    for (DataBuffer* der : owned) delete der;
    return ok && hashAndSend(message, endpoint, maxWaitMs, params, log);
}

// At TLS 1.2 the signature covers the DigestInfo of the handshake hash the server's
// list allows (SHA-256 first, else SHA-1); before it, MD5 and SHA-1 side by side.
bool TlsProtocol::sendCertificateVerify(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                                        LogBase& log) {
    LogContextExitor context(log, "sendCertificateVerify");
    log.logInfo("Sending CertificateVerify...");
    // The first certificate of the chain signs. Its private key must come out as DER; otherwise a
    // kInternalError alert ends the handshake.
    Certificate* cert = CertificateHolder::getNthCert(m_clientCertChain, 0);
    DataBuffer keyDer;
    bool notExportable = false;
    if (cert == nullptr || !certGetPrivateKeyAsDER(*cert, keyDer, notExportable, log)) {
        log.logError(notExportable ? "Failed to RSA sign via MS Crypto API."
                                   : "Failed to get certificate's private key for sending the CertificateVerify");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    DataBuffer toSign;
    toSign.setSecure(true);
    uint32_t hashAndSign = 0;
    if (m_minorVersion >= 3) {
        const DataBuffer& offered = m_certificateRequest->m_signatureAlgorithms;
        // An empty list from the server counts as allowing SHA-256. Otherwise SHA-256 is chosen
        // only if the list holds the same two bytes as the 0x0401 code sent with it.
        const bool sha256 = offered.getSize() == 0 || offered.findBytes("\x04\x01", 2) != nullptr;
        const int hashId = sha256 ? kSha256 : kSha1;
        // The running hash is copied and the copy is finished, so the original keeps accumulating
        // for the Finished messages.
        TlsDigest digest = sha256 ? m_handshakeSha256 : m_handshakeSha1;
        uint8_t hash[32];
        digest.finish(hash);
        appendDigestInfo(hashId, true, hash, digest.length(), toSign);
        hashAndSign = sha256 ? 0x0401 : 0x0201;
    } else {
        // 36 bytes: MD5 (16) followed by SHA-1 (20); hashAndSign stays 0 below TLS 1.2.
        uint8_t hash[36];
        TlsDigest md5 = m_handshakeMd5, sha1 = m_handshakeSha1;
        if (m_minorVersion == 0) {
            ssl3HandshakeHash(md5, sha1, nullptr, m_masterSecret.getData(), hash);
        } else {
            md5.finish(hash);
            sha1.finish(hash + 16);
        }
        toSign.append(hash, 36);
    }
    // The key object must be ready before the DER is parsed into it.
    rsa_key key;
    if (!key.ready() || !RsaDerToKey(keyDer, key, log)) {
        log.logError("Invalid RSA DER private key.");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    DataBuffer signature;
    // The signature covers toSign as built above: a DigestInfo at TLS 1.2, the raw 36 hash bytes
    // below it.
    if (!signSslSig(toSign.getData(), toSign.getSize(), key, signature, log)) {
        log.logError("Failed to RSA sign.");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    DataBuffer message;
    TlsMessages::buildCertificateVerify(signature, hashAndSign, message);
    if (!hashAndSend(message, endpoint, maxWaitMs, params, log)) {
        log.logError("Failed to send client certificate verify message.");
        return false;
    }
    return true;
}
