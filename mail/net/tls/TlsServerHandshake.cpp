// The server handshake: a full handshake with ephemeral Diffie-Hellman or RSA key
// exchange (no session cache, never a resumption), an optional request for a client
// certificate and the check of its CertificateVerify. A renegotiating ClientHello is
// refused by the application-data receive like any other handshake message.
#include <string.h>

#include <algorithm>
#include <new>

#include "crypto/TarnvikRand.h"
#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/ConstantTime.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaPrimitive.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/Psdk.h"
#include "foundation/SocketParams.h"
#include "net/tls/TlsCipherSuites.h"
#include "net/tls/TlsEndpoint.h"
#include "net/tls/TlsProtocol.h"
#include "net/tls/TlsSecurityParams.h"
#include "net/tls/TlsServerMessages.h"
#include "pki/asn1/KeyDer.h"
#include "pki/asn1/TarnvikDh.h"
#include "pki/crypt/CertChainHolder.h"
#include "pki/x509/TarnvikX509.h"

using namespace hash_id;

namespace {

constexpr uint8_t kUnexpectedMessage = 10;
constexpr uint8_t kHandshakeFailure = 40;
constexpr uint8_t kBadCertificate = 42;
constexpr uint8_t kCertificateUnknown = 46;
constexpr uint8_t kIllegalParameter = 47;
constexpr uint8_t kInternalError = 80;

// The server's own order of strength, not the client's: the first of these the client
// offers wins. Forward-secret exchanges first, SHA-256 MACs (TLS 1.2 only) before
// SHA-1, AES before triple DES, RC4 last.
constexpr uint16_t kSuitePreference[] = {0x006B, 0x0067, 0x0039, 0x0033, 0x003D, 0x003C,
                                         0x0035, 0x002F, 0x000A, 0x0005, 0x0004};

// These are the four SHA-256 suites of kSuitePreference, which buildServerHello passes over below
// TLS 1.2.
bool isSha256Suite(uint16_t suite) {
    return suite == 0x003C || suite == 0x003D || suite == 0x0067 || suite == 0x006B;
}

}  // namespace

// A non-empty list makes sendServerFlight send a CertificateRequest naming these CAs. reset clears
// it only when asked.
void TlsProtocol::setAcceptableCaDns(const std::vector<std::string>& names) {
    CritSecExitor lock(this);
    m_acceptableCaDns = names;
}

int TlsProtocol::getNumClientCerts() {
    CritSecExitor lock(this);
    // Gives 0 when no Certificate message was received.
    return m_clientCertificates != nullptr ? m_clientCertificates->getNumCerts() : 0;
}

TarnvikX509* TlsProtocol::getClientCert(int index, LogBase& log) {
    CritSecExitor lock(this);
    return m_clientCertificates != nullptr ? m_clientCertificates->getCert(index, log) : nullptr;
}

// Frees the per-handshake server state. It runs at the start of each server handshake and from
// reset.
void TlsProtocol::deleteServerState() {
    delete m_clientCertificates;
    m_clientCertificates = nullptr;
    delete m_serverDh;
    m_serverDh = nullptr;
    m_awaitingClientFinished = false;
}

// Records stay corked through the whole handshake so each flight leaves in one write. Corking ends
// before the flush, which is attempted even after a failure, and the result is false if either
// part failed.
bool TlsProtocol::serverHandshake(int versionCode, TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                                  CertChainHolder& chain, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor context(log, "serverHandshake");
    setVersionPolicy(versionCode, log);
    m_isServer = true;
    SuspendedCounting suspended(params.progressMonitor);
    m_corked = true;
    m_corkedRecords.clear();
    bool ok = serverHandshake2(endpoint, maxWaitMs, params, chain, log);
    m_corked = false;
    ok = flushCorkedRecords(endpoint, maxWaitMs, params, log) && ok;
    m_awaitingClientFinished = false;
    if (!ok) deleteHandshakeMessages();
    return ok;
}

// Runs one full handshake in a fixed order. First come the ClientHello, the version and suite
// choice and the server flight. Then come an optional Certificate or CertificateUrl, the
// ClientKeyExchange, a CertificateVerify when certificates came, and the ChangeCipherSpec. The
// client's Finished is read under the new read keys, and the server's ChangeCipherSpec and
// Finished close the handshake. A message out of this order ends it with an alert.
bool TlsProtocol::serverHandshake2(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                                   CertChainHolder& chain, LogBase& log) {
    LogContextExitor context(log, "serverHandshake2");
    m_isServer = true;
    m_handshakeComplete = false;
    m_closeNotifyReceived = false;
    m_ccsReceived = false;
    m_lastAlertLevel = 0;
    m_lastAlertDescrip = 0;
    m_majorVersion = 0;
    m_minorVersion = 0;
    deleteHandshakeMessages();
    deleteServerState();
    clearQueue();
    m_handshakeData.clear();
    m_certVerifyOffset = 0;
    // The transcript restarts here, and everything from the ClientHello on feeds all three hashes.
    m_handshakeMd5.start(kMd5);
    m_handshakeSha1.start(kSha1);
    m_handshakeSha256.start(kSha256);

    TlsIncomingSummary summary;
    if (!svrReadClientHello(summary, endpoint, maxWaitMs, params, log)) {
        log.logError("Failed to receive ClientHello.");
        return false;
    }
    if (!svrChooseProtocolVersion(endpoint, log)) {
        log.logError("Unable to agree on a TLS protocol version.");
        return false;
    }
    if (!buildServerHello(endpoint, log)) return false;
    if (!sendServerFlight(endpoint, maxWaitMs, params, chain, log)) return false;

    if (!readHandshakeMessages(summary, false, endpoint, params, maxWaitMs, log)) return false;
    int next = peekHandshakeType();
    if (next == kCertificate || next == kCertificateUrl) {
        LogContextExitor inner(log, next == kCertificate ? "handleClientCert" : "handleClientCertUrl");
        if (!(next == kCertificate ? svrProcessCertificate(endpoint, log) : svrProcessCertificateUrl(endpoint, log)))
            return false;
        // summary.m_numHandshake drops by one for each message taken off the queue.
        --summary.m_numHandshake;
        if (!readHandshakeMessages(summary, false, endpoint, params, maxWaitMs, log)) return false;
        next = peekHandshakeType();
    }
    if (next != kClientKeyExchange) {
        log.logError("Expected to receive the ClientKeyExchange message.");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    if (!svrProcessClientKeyExchange(endpoint, chain, log)) return false;
    --summary.m_numHandshake;
    if (!readHandshakeMessages(summary, true, endpoint, params, maxWaitMs, log)) return false;
    // A certificate counts only with the proof that the client holds its key.
    const bool certificateToProve = getNumClientCerts() > 0;
    // After a non-empty certificate list a CertificateVerify is required, and it is also the only
    // message accepted if anything is queued. A client that sent an empty list or a CertificateUrl
    // may go straight to ChangeCipherSpec.
    if (m_handshakeQueue.getSize() != 0 || certificateToProve) {
        if (peekHandshakeType() != kCertificateVerify) {
            log.logError(certificateToProve ? "Expected CertificateVerify for the client certificate."
                                            : "Unexpected handshake message after the ClientKeyExchange.");
            sendFatalAlert(kUnexpectedMessage, endpoint, log);
            return false;
        }
        if (!svrProcessCertificateVerify(endpoint, log)) return false;
        --summary.m_numHandshake;
        if (!readHandshakeMessages(summary, true, endpoint, params, maxWaitMs, log)) return false;
    }
    flushHandshakeData();
    // The ChangeCipherSpec must have arrived with no handshake message queued ahead of it.
    if (!m_ccsReceived || m_handshakeQueue.getSize() != 0) {
        log.logError("Did not receive the expected ChangeCipherSpec");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    if (log.verboseTls) log.logInfo("ChangeCipherSpec has been received.");
    if (!deriveKeys(endpoint, false, log)) {
        log.logError("Failed to derive keys.");
        return false;
    }
    // The pending read params become current with the sequence back at 0. A fresh pending object
    // is made because installReadParams took ownership of the old one.
    installReadParams(m_pendingReadParams);
    m_pendingReadParams = TlsSecurityParams::createNew();
    m_readProtected = true;
    if (log.verboseTls) log.logInfo("Installed new incoming security params.");
    // Set only while reading the Finished, the first record under the new keys.
    m_awaitingClientFinished = true;
    if (!readHandshakeMessages(summary, false, endpoint, params, maxWaitMs, log)) {
        log.logError("Failed to read the HANDSHAKE_FINISHED message.");
        return false;
    }
    m_awaitingClientFinished = false;
    if (!checkClientFinished(endpoint, log)) return false;
    // The client's Finished enters the transcript here, before the server's Finished is computed
    // from it.
    flushHandshakeData();
    return sendServerFinishedFlight(endpoint, maxWaitMs, params, log);
}

bool TlsProtocol::svrReadClientHello(TlsIncomingSummary& summary, TlsEndpoint& endpoint, uint32_t maxWaitMs,
                                     SocketParams& params, LogBase& log) {
    LogContextExitor context(log, "svrReadClientHello");
    if (!readHandshakeMessages(summary, false, endpoint, params, maxWaitMs, log)) return false;
    // A ChangeCipherSpec before any ClientHello is refused.
    if (m_ccsReceived) {
        log.logError("Received ChangeCipherSpec while trying to read ClientHello.");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    TlsHandshakeMessage* hello = dequeue(kClientHello, log);
    if (hello == nullptr) {
        log.logError("Expected ClientHello but did not receive it.");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    --summary.m_numHandshake;
    m_clientHello = static_cast<TlsReceivedClientHello*>(hello);
    if (log.verboseTls) log.logInfo("Received ClientHello!");
    flushHandshakeData();
    return true;
}

// A non-exact policy caps the client's minor at 3, then at m_policyMinor, and refuses anything
// below m_policyMinMinor. With a minimum of 1 and a policy minor of 3, a client at minor 2 gets
// TLS 1.1, a client at 4 gets 3, and a client at SSL 3.0 is refused. An exact policy gets
// m_policyMinor or nothing, so a policy minor of 2 with a client at 3 gives 2.
bool TlsProtocol::svrChooseProtocolVersion(TlsEndpoint& endpoint, LogBase& log) {
    LogContextExitor context(log, "svrChooseProtocolVersion");
    if (m_clientHello->m_majorVersion != 3) {
        log.logError("Unexpected SSL/TLS major version number.");
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    const int32_t clientMinor = static_cast<int32_t>(m_clientHello->m_minorVersion);
    const int32_t lowest = m_policyExact ? m_policyMinor : m_policyMinMinor;
    if (clientMinor < lowest) {
        log.logError("Server requires higher TLS version than what client can accept.");
        log.logDataLong(m_policyExact ? "reqMinorVersion" : "minMinorVersion", lowest);
        log.logDataLong("clientMaxMinorVersion", clientMinor);
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    m_majorVersion = 3;
    m_minorVersion = static_cast<uint32_t>(m_policyExact ? m_policyMinor : (clientMinor < 3 ? clientMinor : 3));
    if (!m_policyExact && m_minorVersion > static_cast<uint32_t>(m_policyMinor))
        m_minorVersion = static_cast<uint32_t>(m_policyMinor);
    return true;
}

// The client made the mistake when nothing matches, so the answer is a handshake failure.
bool TlsProtocol::buildServerHello(TlsEndpoint& endpoint, LogBase& log) {
    LogContextExitor context(log, "buildServerHello");
    // An earlier ServerHello is replaced.
    delete m_serverHello;
    m_serverHello = new (std::nothrow) TlsServerHello;
    if (m_serverHello == nullptr) return false;
    m_serverHello->m_majorVersion = m_majorVersion;
    m_serverHello->m_minorVersion = m_minorVersion;
    if (log.verboseTls) {
        static const char* const kChoosing[] = {"Choosing SSL 3.0", "Choosing TLS 1.0", "Choosing TLS 1.1",
                                                "Choosing TLS 1.2"};
        log.logInfo(kChoosing[m_minorVersion]);
    }
    // The random is four big-endian bytes of seconds since the system clock's epoch, then 28
    // random bytes.
    const uint32_t now = static_cast<uint32_t>(Psdk::getSystemTimeMs() / 1000);
    const uint8_t time[4] = {uint8_t(now >> 24), uint8_t(now >> 16), uint8_t(now >> 8), uint8_t(now)};
    m_serverHello->m_random.append(time, 4);
    if (!TarnvikRand::randomBytes(28, m_serverHello->m_random)) {
        log.logError("Failed to generate random bytes.");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    bool picked = false;
    // The walk follows the server's order. The first suite allowed by m_serverSuiteLimit (empty
    // means no limit), usable at this version and offered by the client is chosen, and none after
    // it is tried.
    for (uint16_t suite : kSuitePreference) {
        const bool allowed = m_serverSuiteLimit.empty() ||
                             std::find(m_serverSuiteLimit.begin(), m_serverSuiteLimit.end(), suite) !=
                                 m_serverSuiteLimit.end();
        // The SHA-256 suites exist only from TLS 1.2 on; a Diffie-Hellman exchange needs
        // a signature the client accepts.
        const uint8_t first = static_cast<uint8_t>(suite >> 8), second = static_cast<uint8_t>(suite);
        const bool usable = (m_minorVersion >= 3 || !isSha256Suite(suite)) &&
                            (!TlsCipherSuites::isDheRsa(first, second) || canSignDhParams());
        if (!picked && allowed && usable) picked = pickCipherSuite(first, second, log);
    }
    if (!picked) {
        log.logError("Unable to select suitable cipher suite.");
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    m_serverHello->m_compressionMethod = 0;
    // Only null compression, method 0, is spoken, and a client list without it is refused.
    if (m_clientHello->m_compressionMethods.findBytes("\0", 1) == nullptr) {
        log.logError("Unable to select suitable compression method.");
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    return true;
}

// Scans the client's list two bytes at a time for exactly this suite. A hit is recorded in the
// ServerHello and in the m_hello fields, and an odd trailing byte is never read.
bool TlsProtocol::pickCipherSuite(uint8_t first, uint8_t second, LogBase& log) {
    const DataBuffer& offered = m_clientHello->m_cipherSuites;
    for (uint32_t i = 0; i + 1 < offered.getSize(); i += 2) {
        if (offered.byteAt(i) != first || offered.byteAt(i + 1) != second) continue;
        m_serverHello->m_cipherSuite[0] = first;
        m_serverHello->m_cipherSuite[1] = second;
        m_helloSeen = true;
        m_helloMinor = m_minorVersion;
        m_helloSuite[0] = first;
        m_helloSuite[1] = second;
        log.logDataHex("chosenCipherSuite", (uint32_t(first) << 8) | second);
        return true;
    }
    return false;
}

// ServerHello, Certificate, an optional CertificateRequest and ServerHelloDone leave
// as one flight.
bool TlsProtocol::sendServerFlight(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                                   CertChainHolder& chain, LogBase& log) {
    DataBuffer flight;
    const TlsReceivedClientHello& hello = *static_cast<TlsReceivedClientHello*>(m_clientHello);
    // On a first handshake the client has no earlier verify data to send.
    if (hello.m_renegotiationInfo.getSize() != 0) {
        log.logError("The client's renegotiation_info is not empty.");
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    // renegotiation_info is answered only when the client signalled secure renegotiation.
    const bool renegotiationInfo = hello.m_offersSecureRenegotiation;
    if (!TlsServerMessages::buildServerHello(*m_serverHello, renegotiationInfo, flight)) return false;
    // Each chain certificate is fetched as DER. One that cannot be read is left out silently, and
    // only an empty result is an error.
    std::vector<DataBuffer> ders(static_cast<size_t>(chain.getNumCerts() > 0 ? chain.getNumCerts() : 0));
    std::vector<const DataBuffer*> certs;
    for (size_t i = 0; i < ders.size(); ++i)
        if (chain.getCertDer(static_cast<int32_t>(i), ders[i], log)) certs.push_back(&ders[i]);
    if (certs.empty()) {
        log.logError("No server certificate to send.");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    if (!TlsMessages::buildCertificates(certs, flight, log)) return false;
    // A ServerKeyExchange goes out only for Diffie-Hellman suites.
    if (TlsCipherSuites::isDheRsa(m_serverHello->m_cipherSuite[0], m_serverHello->m_cipherSuite[1]) &&
        !appendServerKeyExchange(chain, flight, log)) {
        log.logError("Failed to build the ServerKeyExchange.");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    if (m_acceptableCaDns.empty()) {
        if (log.verboseTls) log.logInfo("Not sending a CertificateRequest.");
    } else {
        log.logInfo("Sending a CertificateRequest.");
        log.logDataUint32("numAcceptableCAs", static_cast<uint32_t>(m_acceptableCaDns.size()));
        if (!TlsServerMessages::buildCertificateRequest(m_acceptableCaDns, m_minorVersion, flight, log)) return false;
    }
    // ServerHelloDone has an empty body.
    TlsMessages::appendHandshakeHeader(kServerHelloDone, 0, flight);
    // The flight enters the transcript in message order before it is sent.
    updateHandshakeHashes(flight.getData(), flight.getSize());
    if (!sendHandshakeMessages(flight, m_majorVersion, m_minorVersion, endpoint, maxWaitMs, params, log))
        return false;
    if (log.verboseTls) log.logInfo("Sent handshake messages up to and including ServerHelloDone.");
    return true;
}

bool TlsProtocol::svrProcessCertificate(TlsEndpoint& endpoint, LogBase& log) {
    LogContextExitor context(log, "svrProcessCertificate");
    // A second Certificate message replaces the first.
    delete m_clientCertificates;
    m_clientCertificates = static_cast<TlsCertificates*>(dequeue(kCertificate, log));
    if (m_clientCertificates == nullptr) {
        log.logError("Expected Certificates, but did not receive it..");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    log.logDataLong("numClientCerts", m_clientCertificates->getNumCerts());
    if (log.verboseTls) {
        log.logInfo("Logging received client certificates....");
        m_clientCertificates->logCertificates(log);
    }
    return true;
}

bool TlsProtocol::svrProcessCertificateUrl(TlsEndpoint& endpoint, LogBase& log) {
    LogContextExitor context(log, "svrProcessCertificateUrl");
    TlsHandshakeMessage* url = dequeue(kCertificateUrl, log);
    if (url == nullptr) {
        log.logError("Expected CertificateUrl, but did not receive it..");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    // The URL message is discarded and no certificate is kept, so no CertificateVerify is demanded
    // after it.
    delete url;
    if (log.verboseTls) log.logInfo("Logging received client certificate URL....");
    return true;
}

bool TlsProtocol::svrProcessClientKeyExchange(TlsEndpoint& endpoint, CertChainHolder& chain, LogBase& log) {
    LogContextExitor context(log, "svrProcessClientKeyExchange");
    delete m_clientKeyExchange;
    m_clientKeyExchange = static_cast<TlsClientKeyExchange*>(dequeue(kClientKeyExchange, log));
    if (m_clientKeyExchange == nullptr) {
        log.logError("Expected ClientKeyExchange, but did not receive it..");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    const bool dhe = TlsCipherSuites::isDheRsa(m_serverHello->m_cipherSuite[0], m_serverHello->m_cipherSuite[1]);
    if (!(dhe ? svrDhPreMaster(endpoint, log) : svrRsaPreMaster(endpoint, chain, log))) return false;

    // A CertificateVerify that came in the same record stays out of the hash it signs.
    if (m_certVerifyOffset != 0 && m_certVerifyOffset <= m_handshakeData.getSize()) {
        updateHandshakeHashes(m_handshakeData.getData(), m_certVerifyOffset);
        m_handshakeData.removeHead(m_certVerifyOffset);
    } else {
        flushHandshakeData();
    }
    m_certVerifyOffset = 0;
    // The master secret exists from here, before any CertificateVerify, which needs it under SSL
    // 3.0.
    if (!computeMasterSecret(log)) {
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    return true;
}

// The 46 random bytes are drawn before decrypting, every time, and the secret actually
// used is picked from them and the decrypted block without a branch: bad padding, a
// wrong length or wrong version bytes all lead on, silently, to a Finished that does
// not verify, as any unknown secret would.
bool TlsProtocol::svrRsaPreMaster(TlsEndpoint& endpoint, CertChainHolder& chain, LogBase& log) {
    const DataBuffer& encrypted = m_clientKeyExchange->m_exchangeKeys;
    if (log.verboseTls) log.logDataUint32("EncryptedPreMasterSecretLen", encrypted.getSize());
    DataBuffer keyDer;
    keyDer.setSecure(true);
    if (!chain.getChainPrivateKeyDer(0, keyDer, log)) {
        log.logError("Server certificate does not have a private key.");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    rsa_key key;
    if (!key.ready() || !RsaDerToKey(keyDer, key, log)) {
        log.logError("Failed to parse RSA DER key.");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    uint8_t fallback[48];
    // The fallback carries the version the client offered, not the negotiated one, as the real
    // premaster must.
    fallback[0] = static_cast<uint8_t>(m_clientHello->m_majorVersion);
    fallback[1] = static_cast<uint8_t>(m_clientHello->m_minorVersion);
    if (!TarnvikRand::randomBytes(46, fallback + 2)) {
        log.logError("Failed to generate random bytes.");
        sendFatalAlert(kInternalError, endpoint, log);
        return false;
    }
    // k is the modulus size in bytes, so 2048 bits gives 256. 59 is the least k that holds 00 02,
    // eight nonzero padding bytes, a zero byte and the 48-byte secret.
    const uint32_t k = static_cast<uint32_t>((key.getModulusBits() + 7) / 8);
    DataBuffer block;
    block.setSecure(true);
    LogNull quiet;
    // The length is the client's own choice, so branching on it tells the client nothing.
    const bool exponentiated = k >= 59 && encrypted.getSize() == k &&
                               rsaExptMod(encrypted.getData(), k, 1, key, true, block, quiet) &&
                               block.getSize() == k;
    uint8_t preMaster[48];
    // A ciphertext of the wrong length, or a failed exponentiation, yields the random fallback.
    if (!exponentiated) {
        memcpy(preMaster, fallback, 48);
    } else {
        const uint8_t* em = block.getData();
        // The layout is PKCS#1 v1.5 type 2: em[0] is 0, em[1] is 2, em[2] to em[k-50] are nonzero,
        // em[k-49] is 0, and the secret fills the last 48 bytes. With k = 256, the padding covers
        // bytes 2 to 206, the zero sits at 207 and the secret at 208 to 255.
        uint32_t good = ctIsZero(em[0]) & ctEquals(em[1], 2);
        for (uint32_t i = 2; i < k - 49; ++i) good &= ~ctIsZero(em[i]);
        good &= ctIsZero(em[k - 49]);
        good &= ctEquals(em[k - 48], fallback[0]) & ctEquals(em[k - 47], fallback[1]);
        // Each byte is chosen by mask from the decrypted block or the fallback.
        for (uint32_t i = 0; i < 48; ++i)
            preMaster[i] = static_cast<uint8_t>(ctSelect(good, em[k - 48 + i], fallback[i]));
    }
    m_preMasterSecret.secureClear();
    m_preMasterSecret.append(preMaster, 48);
    m_rsaPreMaster = true;
    // The stack copies of both secrets are wiped before returning.
    explicit_bzero(preMaster, sizeof preMaster);
    explicit_bzero(fallback, sizeof fallback);
    block.secureClear();
    return true;
}

// At TLS 1.2 the client names the hash it signed, which must be one the request
// listed; before it the signature covers MD5 and SHA-1 side by side.
bool TlsProtocol::svrProcessCertificateVerify(TlsEndpoint& endpoint, LogBase& log) {
    LogContextExitor context(log, "svrProcessCertificateVerify");
    TlsCertificateVerify* verify = static_cast<TlsCertificateVerify*>(dequeue(kCertificateVerify, log));
    if (verify == nullptr) {
        log.logError("Expected CertifificateVerify, but did not receive it..");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    // Owner frees the dequeued message on every return below.
    struct Owner {
        ~Owner() { delete message; }
        TlsCertificateVerify* message;
    } owner{verify};
    // 36 bytes holds MD5 (16) followed by SHA-1 (20), the largest hash used here.
    uint8_t hash[36];
    uint32_t hashLength = 36;
    int hashId = 0;
    if (m_minorVersion >= 3) {
        if (!TlsServerMessages::isRequestedSignatureAlgorithm(verify->m_hashAndSign)) {
            log.logError("CertificateVerify uses a signature algorithm that was not requested.");
            log.logDataHex("signatureAlgorithm", verify->m_hashAndSign);
            sendFatalAlert(kIllegalParameter, endpoint, log);
            return false;
        }
        // The high byte of the TLS 1.2 pair is the hash: 4 is SHA-256, and anything else the
        // request check accepted is taken as SHA-1.
        const bool sha256 = (verify->m_hashAndSign >> 8) == 4;
        hashId = sha256 ? kSha256 : kSha1;
        // A copy is finished so the running hash continues on to the Finished messages.
        TlsDigest digest = sha256 ? m_handshakeSha256 : m_handshakeSha1;
        digest.finish(hash);
        hashLength = digest.length();
    } else if (m_minorVersion == 0) {
        // The SSL 3.0 form mixes in the master secret, which is why the ClientKeyExchange must be
        // processed first.
        ssl3HandshakeHash(m_handshakeMd5, m_handshakeSha1, nullptr, m_masterSecret.getData(), hash);
    } else {
        TlsDigest md5 = m_handshakeMd5, sha1 = m_handshakeSha1;
        md5.finish(hash);
        sha1.finish(hash + 16);
    }
    // The CertificateVerify bytes enter the transcript only after the hash it signs was taken.
    flushHandshakeData();
    if (m_clientCertificates == nullptr) {
        log.logError("Unable to check CertificateVerify message: did not receive client certificate.");
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    // Certificate 0 is the client's own, and its key must parse as RSA.
    TarnvikX509* cert = m_clientCertificates->getCert(0, log);
    if (cert == nullptr) {
        log.logError("Unable to check CertificateVerify message: no client certificate.");
        sendFatalAlert(kCertificateUnknown, endpoint, log);
        return false;
    }
    DataBuffer publicKey;
    if (!cert->x509_getPublicKey(publicKey, log)) {
        log.logError("Failed to get public key from client certificate.");
        sendFatalAlert(kCertificateUnknown, endpoint, log);
        return false;
    }
    rsa_key key;
    bool notPkcs1 = false;
    if (!key.ready() || !RsaPubKeyDerToKey(publicKey, key, notPkcs1, log)) {
        if (notPkcs1) log.logError("This was a DSA key.");
        log.logError("Failed to parse client certificate's public key.");
        sendFatalAlert(kCertificateUnknown, endpoint, log);
        return false;
    }
    if (log.verboseTls) log.logDataUint32("sigLen", verify->m_signature.getSize());
    const DataBuffer& signature = verify->m_signature;
    bool valid = false;
    // TLS 1.2 checks a PKCS#1 v1.5 signature naming the hash, while earlier versions check the
    // bare 36-byte MD5 and SHA-1 pair.
    const bool decoded =
        m_minorVersion >= 3
            ? verifyHash(signature.getData(), signature.getSize(), hash, hashLength, kRsaPaddingPkcs1v15, hashId,
                         valid, key, 0, log)
            : verifySslSig(signature.getData(), signature.getSize(), hash, hashLength, valid, key, log);
    // A signature made with another key does not even decode: it is as invalid as one
    // that decodes to the wrong hash.
    if (!decoded || !valid) {
        log.logError("CertificateVerify signature is invalid.");
        sendFatalAlert(kBadCertificate, endpoint, log);
        return false;
    }
    log.logInfo("CertificateVerify signature is valid.");
    return true;
}

// The client's Finished must come next. Its verify data is compared by length, then by masked byte
// comparison, against the client-side value from computeFinishedVerifyData.
bool TlsProtocol::checkClientFinished(TlsEndpoint& endpoint, LogBase& log) {
    if (peekHandshakeType() != kFinished) {
        log.logError("Expected FINISHED message from client, but received something else.");
        log.logDataLong("handshakeMessageType", peekHandshakeType());
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    m_clientFinished = static_cast<TlsFinished*>(dequeue(kFinished, log));
    uint8_t expected[36];
    uint32_t expectedLength = 0;
    if (!computeFinishedVerifyData(endpoint, true, log, expected, expectedLength)) {
        log.logError("Failed to calculate expected FINISHED verify data.");
        return false;
    }
    if (m_clientFinished->m_verifyDataLen != expectedLength ||
        ctBytesEqual(m_clientFinished->m_verifyData, expected, expectedLength) == 0) {
        log.logError("Verify data in client FINISHED message is invalid.");
        sendFatalAlert(kHandshakeFailure, endpoint, log);
        return false;
    }
    return true;
}

bool TlsProtocol::sendServerFinishedFlight(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                                           LogBase& log) {
    // The ChangeCipherSpec goes out under the old write params. Only then are the pending ones
    // installed with the sequence at 0, so the Finished is the first record under the new keys.
    if (!sendChangeCipherSpec(endpoint, maxWaitMs, params, log)) {
        log.logError("Failed to send ChangeCipherSpec");
        return false;
    }
    installWriteParams(m_pendingWriteParams);
    m_pendingWriteParams = TlsSecurityParams::createNew();
    delete m_serverFinished;
    m_serverFinished = new (std::nothrow) TlsFinished;
    if (m_serverFinished == nullptr ||
        !computeFinishedVerifyData(endpoint, false, log, m_serverFinished->m_verifyData,
                                   m_serverFinished->m_verifyDataLen)) {
        log.logError("Failed to build server Finished message");
        return false;
    }
    DataBuffer finished;
    TlsMessages::buildFinished(*m_serverFinished, finished);
    if (!hashAndSend(finished, endpoint, maxWaitMs, params, log)) {
        log.logError("Failed to send server Finished message.");
        return false;
    }
    log.logInfo("Handshake completed successfully.");
    // Set once the Finished is handed to hashAndSend. Under corking it actually leaves at
    // serverHandshake's flush.
    m_handshakeComplete = true;
    return true;
}

// Messages a client sends; anything else is refused here.
bool TlsProtocol::processClientMessage(TlsEndpoint& endpoint, uint8_t type, const uint8_t* body, uint32_t length,
                                       LogBase& log) {
    TlsHandshakeMessage* message = nullptr;
    switch (type) {
    case kClientHello:
        message = TlsServerMessages::parseClientHello(body, length, log);
        break;
    case kCertificate:
        message = TlsMessages::parseCertificates(body, length, log);
        break;
    case kCertificateUrl:
        message = TlsHandshakeMessage::createNew(type);
        break;
    case kClientKeyExchange: {
        // A body under 2 bytes leaves message null, which ends in an illegal_parameter alert.
        if (length < 2) {
            log.logError("Zero-length ClientKeyExchange message");
            break;
        }
        // A Diffie-Hellman value must fill the message its length announces.
        const bool dhe = m_serverHello != nullptr &&
                         TlsCipherSuites::isDheRsa(m_serverHello->m_cipherSuite[0], m_serverHello->m_cipherSuite[1]);
        // For example, a 130-byte body must start with 00 80.
        if (dhe && ((uint32_t(body[0]) << 8) | body[1]) != length - 2) {
            log.logError("Invalid ClientKeyExchange length.");
            break;
        }
        TlsClientKeyExchange* exchange = new (std::nothrow) TlsClientKeyExchange;
        // TLS puts the length of the encrypted secret first; SSL 3.0 sends it bare.
        const uint32_t skip = m_minorVersion == 0 ? 0 : 2;
        if (exchange != nullptr) exchange->m_exchangeKeys.append(body + skip, length - skip);
        message = exchange;
        break;
    }
    case kCertificateVerify:
        message = TlsServerMessages::parseCertificateVerify(body, length, m_minorVersion, log);
        break;
    case kFinished:
        message = TlsMessages::parseFinished(body, length, m_minorVersion, log);
        break;
    default:
        log.logError("Unexpected handshake message for a server.");
        log.logDataLong("handshakeMessageType", type);
        sendFatalAlert(kUnexpectedMessage, endpoint, log);
        return false;
    }
    if (message == nullptr) {
        // An unparsable Certificate gets bad_certificate, and any other null message gets
        // illegal_parameter.
        sendFatalAlert(type == kCertificate ? kBadCertificate : kIllegalParameter, endpoint, log);
        return false;
    }
    return queue(message, log);
}
