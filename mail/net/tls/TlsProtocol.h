#pragma once
// The library's TLS engine: SSL 3.0 and TLS 1.0 to 1.2 over a TlsEndpoint,
// with RSA and ephemeral Diffie-Hellman (RSA-signed) key exchange and no elliptic
// curves. It reads and writes records, runs the full and the abbreviated client
// handshake (the latter only when the server asks to renegotiate), checks the server's
// chain against the system stores, and carries application data. Protocol errors are
// answered with one fatal alert, which also closes the pipe.
//
// The lock is held by every public operation and released (one level) around each
// wait, read and send on the pipe, so one thread may send while another waits to
// receive.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/TarnvikCritSec.h"
#include "net/tls/TlsDigest.h"
#include "net/tls/TlsHandshakeMessages.h"

class LogBase;
class SocketParams;
class TarnvikX509;
class TlsEndpoint;
class TlsIssuerSource;
class TlsSecurityParams;
class CertChainHolder;
class TarnvikDh;

// One received record, its protection removed; the payload follows the explicit IV.
struct TlsRawRecord {
    void clear();
    const uint8_t* payload() const;
    uint32_t payloadLength() const;
    uint32_t m_contentType = 0;
    uint32_t m_major = 0;
    int32_t m_minor = 0;
    bool m_decrypted = false;
    uint32_t m_explicitIvLen = 0;
    DataBuffer m_fragment;
    bool m_fromSsl2Hello = false;
};

// What one read loop has seen.
struct TlsIncomingSummary {
    uint32_t total() const { return m_numApp + m_numHandshake + m_numCcs + m_numFatal + m_numWarning; }
    void logCounts(LogBase& log) const;
    uint32_t m_numApp = 0;
    uint32_t m_numHandshake = 0;
    uint32_t m_numCcs = 0;
    uint32_t m_numFatal = 0;
    uint32_t m_numWarning = 0;
    uint32_t m_numCloseNotify = 0;
};

class TlsProtocol : public TarnvikCritSec {
public:
    TlsProtocol();
    ~TlsProtocol() override;
    TlsProtocol(const TlsProtocol&) = delete;
    TlsProtocol& operator=(const TlsProtocol&) = delete;

    void reset(bool recreate, bool resetCaNames);
    void checkParamsValidity() const;

    // Client handshake. hostName (may be null) is the name sent for SNI unless it is a
    // dotted IPv4 address; versionCode selects the versions (setVersionPolicy);
    // clientCerts (CertificateHolder items, may be null) are copied, the first with its
    // private key.
    bool clientHandshake(const char* hostName, int versionCode, TlsEndpoint& endpoint, uint32_t maxWaitMs,
                         SocketParams& params, const ExtPtrArray* clientCerts, LogBase& log);
    void setVersionPolicy(int code, LogBase& log);
    bool wasSessionReused() const { return m_sessionReused; }
    bool handshakeComplete() const { return m_handshakeComplete; }
    // The distinguished names of the CAs the server named in its CertificateRequest.
    const std::vector<std::string>& acceptableCaNames() const { return m_acceptableCaDns; }
    uint16_t chosenSuite() const;   // of the last ServerHello; 0 before one

    // Server certificate policy. Checks the chain the server sent (completed from the
    // source), its signatures, dates, CA flags, a ROOT-store anchor and the host name.
    // failReason: 105 expired, 107 no trusted root, 106 anything else.
    bool validateServerCerts(TlsIssuerSource* source, const char* hostName, int& failReason, LogBase& log);
    int getNumServerCerts();
    TarnvikX509* getServerCert(int index, LogBase& log);   // borrowed

    // Application data and closure.
    bool receiveApplicationData(TlsEndpoint& endpoint, DataBuffer& out, uint32_t maxWaitMs, SocketParams& params,
                                LogBase& log);
    bool sendApplicationDataLocked(const uint8_t* data, uint32_t length, TlsEndpoint& endpoint, uint32_t maxWaitMs,
                                   SocketParams& params, LogBase& log);
    bool sendCloseNotify(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    bool readCloseNotify(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    bool sendFatalAlert(uint8_t description, TlsEndpoint& endpoint, LogBase& log);
    bool hasBufferedAppData() const { return m_appData.getSize() > m_appDataOffset; }

    bool m_closeNotifyReceived = false;
    uint32_t m_lastAlertLevel = 0;
    uint32_t m_lastAlertDescrip = 0;
    uint32_t m_majorVersion = 0;
    uint32_t m_minorVersion = 0;

    // Record layer and the pieces of the handshake, reachable for tests.
    bool readTlsRecord(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log,
                       TlsRawRecord& record);
    bool sendRecord(const uint8_t* data, uint32_t length, uint8_t contentType, uint32_t major, uint32_t minor,
                    TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    // Appends the protected fragment of the plaintext (type and version given) to out.
    bool encryptFragment(uint8_t contentType, uint32_t major, uint32_t minor, const uint8_t* plaintext,
                         uint32_t length, DataBuffer& out, LogBase& log);
    void installReadParams(TlsSecurityParams* params);
    void installWriteParams(TlsSecurityParams* params);
    const DataBuffer& handshakeData() const { return m_handshakeData; }
    uint32_t queuedHandshakeCount() const { return static_cast<uint32_t>(m_handshakeQueue.getSize()); }
    int peekHandshakeType() const;
    bool processTlsRecord(TlsEndpoint& endpoint, SocketParams& params, TlsRawRecord& record,
                          TlsIncomingSummary& summary, LogBase& log);

    // The master secret for that minor version: the SSL 3.0 derivation at 0, else the PRF.
    static bool computeMasterSecretFor(uint32_t minor, const DataBuffer& preMaster, const uint8_t clientRandom[32],
                                       const uint8_t serverRandom[32], uint8_t master[48]);

    // Server handshake on an accepted connection: the chain's certificates are sent and
    // its first certificate's private key takes the RSA key exchange. A client
    // certificate is asked for when acceptable CA names are set (they survive a reset
    // that keeps CA names), never required, and its chain is not validated; one that is
    // sent must be proved by a CertificateVerify.
    bool serverHandshake(int versionCode, TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                         CertChainHolder& chain, LogBase& log);
    void setAcceptableCaDns(const std::vector<std::string>& names);
    int getNumClientCerts();
    TarnvikX509* getClientCert(int index, LogBase& log);   // borrowed
    // Test seam: the server chooses only among these suites, in its own order (empty,
    // the default: all of them).
    void limitServerSuites(const std::vector<uint16_t>& suites) { m_serverSuiteLimit = suites; }

private:
    // Record layer helpers.
    bool readSsl2ClientHello(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log,
                             const uint8_t header[5], TlsRawRecord& record);
    bool unprotectRecord(TlsEndpoint& endpoint, TlsRawRecord& record, LogBase& log);
    void macHeader(bool writeSide, uint8_t contentType, uint32_t major, uint32_t minor, uint32_t length,
                   uint8_t* header, uint32_t& headerLength) const;
    bool sendHandshakeMessages(const DataBuffer& bytes, uint32_t major, uint32_t minor, TlsEndpoint& endpoint,
                               uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    bool hashAndSend(const DataBuffer& message, TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                     LogBase& log);
    bool sendChangeCipherSpec(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    bool flushCorkedRecords(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    bool sendAlert(uint8_t level, uint8_t description, TlsEndpoint& endpoint, uint32_t maxWaitMs,
                   SocketParams& params, LogBase& log);

    // Incoming processing.
    bool processAlert(TlsEndpoint& endpoint, TlsRawRecord& record, TlsIncomingSummary& summary, LogBase& log);
    bool processChangeCipherSpec(TlsEndpoint& endpoint, TlsRawRecord& record, LogBase& log);
    bool processApplicationData(TlsEndpoint& endpoint, TlsRawRecord& record, LogBase& log);
    bool processHandshakeRecord(TlsEndpoint& endpoint, SocketParams& params, TlsRawRecord& record,
                                TlsIncomingSummary& summary, LogBase& log);
    bool processHandshakeMessage(TlsEndpoint& endpoint, uint8_t type, const uint8_t* body, uint32_t length,
                                 LogBase& log);
    bool readIncomingMessages(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params,
                              TlsIncomingSummary& summary, LogBase& log);
    bool readHandshakeMessages(TlsIncomingSummary& summary, bool ccsAcceptable, TlsEndpoint& endpoint,
                               SocketParams& params, uint32_t maxWaitMs, LogBase& log);
    TlsHandshakeMessage* dequeue(int type, LogBase& log);
    bool queue(TlsHandshakeMessage* message, LogBase& log);
    void clearQueue();

    // Client handshake.
    bool clientHandshake2(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    bool runClientHandshake(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    bool buildClientHello(SocketParams& params, LogBase& log);
    bool checkServerHello(TlsEndpoint& endpoint, LogBase& log);
    bool checkRenegotiationInfo(TlsEndpoint& endpoint, LogBase& log);
    bool finishClientHandshakeForReuse(TlsIncomingSummary& summary, TlsEndpoint& endpoint, uint32_t maxWaitMs,
                                       SocketParams& params, bool& notReused, LogBase& log);
    bool sendClientCertificates(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    bool sendCertificateVerify(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    bool sendClientFinishedFlight(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log,
                                  bool deriveKeys);
    bool readServerFinished(TlsIncomingSummary& summary, TlsEndpoint& endpoint, uint32_t maxWaitMs,
                            SocketParams& params, LogBase& log);
    void rememberVerifyData();
    void deleteHandshakeMessages();

    // Key exchange and derivation.
    bool buildClientKeyExchange(TlsEndpoint& endpoint, LogBase& log);
    bool buildClientKeyExchangeRsa(LogBase& log);
    bool buildClientKeyExchangeDh(TlsEndpoint& endpoint, LogBase& log);
    bool verifyServerKeyExchange(LogBase& log);
    bool getServerCertPublicKey(DataBuffer& out, LogBase& log);
    bool computeMasterSecret(LogBase& log);
    bool deriveKeys(TlsEndpoint& endpoint, bool isClient, LogBase& log);
    bool computeFinishedVerifyData(TlsEndpoint& endpoint, bool isClient, LogBase& log, uint8_t* out,
                                   uint32_t& outLength);
    void updateHandshakeHashes(const uint8_t* bytes, uint32_t length);
    void flushHandshakeData();
    const uint8_t* clientRandom() const;
    const uint8_t* serverRandom(LogBase& log) const;

    // Server handshake.
    bool serverHandshake2(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, CertChainHolder& chain,
                          LogBase& log);
    bool svrReadClientHello(TlsIncomingSummary& summary, TlsEndpoint& endpoint, uint32_t maxWaitMs,
                            SocketParams& params, LogBase& log);
    bool svrChooseProtocolVersion(TlsEndpoint& endpoint, LogBase& log);
    bool buildServerHello(TlsEndpoint& endpoint, LogBase& log);
    bool pickCipherSuite(uint8_t first, uint8_t second, LogBase& log);
    bool sendServerFlight(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, CertChainHolder& chain,
                          LogBase& log);
    bool svrProcessCertificate(TlsEndpoint& endpoint, LogBase& log);
    bool svrProcessCertificateUrl(TlsEndpoint& endpoint, LogBase& log);
    bool svrProcessClientKeyExchange(TlsEndpoint& endpoint, CertChainHolder& chain, LogBase& log);
    bool svrRsaPreMaster(TlsEndpoint& endpoint, CertChainHolder& chain, LogBase& log);
    // Ephemeral Diffie-Hellman, server side: whether the client accepts a signature the
    // server can make (none in SSL 3.0), the signed ServerKeyExchange, and the secret
    // from the client's value.
    bool canSignDhParams() const;
    bool appendServerKeyExchange(CertChainHolder& chain, DataBuffer& flight, LogBase& log);
    bool svrDhPreMaster(TlsEndpoint& endpoint, LogBase& log);
    bool svrProcessCertificateVerify(TlsEndpoint& endpoint, LogBase& log);
    bool checkClientFinished(TlsEndpoint& endpoint, LogBase& log);
    bool sendServerFinishedFlight(TlsEndpoint& endpoint, uint32_t maxWaitMs, SocketParams& params, LogBase& log);
    bool processClientMessage(TlsEndpoint& endpoint, uint8_t type, const uint8_t* body, uint32_t length,
                              LogBase& log);
    void deleteServerState();

    // Version policy.
    uint32_t m_policyMajor = 3;
    int32_t m_policyMinor = 3;
    bool m_policyExact = false;
    int32_t m_policyMinMinor = 0;
    StringBuffer m_sniHostname;
    bool m_isServer = false;

    // Handshake state.
    DataBuffer m_handshakeData;
    uint32_t m_certVerifyOffset = 0;   // server: where the client's CertificateVerify began
    TlsSecurityParams* m_pendingReadParams = nullptr;
    TlsSecurityParams* m_pendingWriteParams = nullptr;
    bool m_sessionReused = false;
    ExtPtrArray m_clientCertChain;   // CertificateHolder items
    DataBuffer m_preMasterSecret;
    bool m_rsaPreMaster = true;
    DataBuffer m_masterSecret;
    TlsDigest m_handshakeSha1;
    TlsDigest m_handshakeMd5;
    TlsDigest m_handshakeSha256;
    std::vector<std::string> m_acceptableCaDns;
    TlsServerHello* m_serverHello = nullptr;
    TlsHandshakeMessage* m_serverHelloDone = nullptr;
    TlsCertificates* m_serverCertificates = nullptr;
    TlsCertificateRequest* m_certificateRequest = nullptr;
    TlsServerKeyExchange* m_serverKeyExchange = nullptr;
    TlsFinished* m_serverFinished = nullptr;
    TlsClientHello* m_clientHello = nullptr;
    TlsClientKeyExchange* m_clientKeyExchange = nullptr;
    TlsFinished* m_clientFinished = nullptr;
    bool m_handshakeComplete = false;
    bool m_readProtected = false;   // a handshake has installed read protection
    // Secure renegotiation: the verify data of the last completed handshake.
    DataBuffer m_lastClientVerifyData;
    DataBuffer m_lastServerVerifyData;
    bool m_secureRenegotiation = false;

    // Record state.
    TlsSecurityParams* m_readParams = nullptr;
    TlsSecurityParams* m_writeParams = nullptr;
    DataBuffer m_partialHandshake;
    uint64_t m_writeSeq = 0;
    uint64_t m_readSeq = 0;
    ExtPtrArray m_handshakeQueue;
    uint32_t m_appDataOffset = 0;
    DataBuffer m_appData;
    DataBuffer* m_appDataTarget = nullptr;
    bool m_ccsReceived = false;
    uint8_t m_ccsValue = 0;
    DataBuffer m_sendScratch;
    // While a handshake flight is being written, records gather here and leave in one
    // send before the engine waits for the peer, so no record waits on a delayed ACK.
    bool m_corked = false;
    DataBuffer m_corkedRecords;
    // The ServerHello as it arrived, for parsing the messages queued behind it.
    bool m_helloSeen = false;
    uint32_t m_helloMinor = 0;
    uint8_t m_helloSuite[2] = {};

    // Server side.
    TlsCertificates* m_clientCertificates = nullptr;
    TarnvikDh* m_serverDh = nullptr;   // the exchange of the handshake under way
    // Until the client's Finished is read, a record that does not unprotect ends like a
    // Finished that does not verify: a wrong pre-master secret shows nothing else.
    bool m_awaitingClientFinished = false;
    std::vector<uint16_t> m_serverSuiteLimit;
};
