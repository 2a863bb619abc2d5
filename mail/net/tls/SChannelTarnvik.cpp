/*
 * Wraps one TlsEndpoint byte pipe and one TlsProtocol engine into a TLS channel. There are three
 * ways in: connectImplicitSsl dials and handshakes, convertToTls takes over an open plain socket
 * and may act as server, and startTlsOverSsh runs over an adopted Socket2. Each first releases the
 * previous server certificate, zeroes m_connectFailReason and closes the endpoint, then handshakes
 * and, as client, goes through afterHandshake for the certificate policy. Application bytes then
 * flow through scSendBytes and scReceiveBytes, and shutdownChannel exchanges close-notify.
 * m_connectFailReason is the shared result code: failing steps set it and only the entry points
 * reset it.
 */
#include "net/tls/SChannelTarnvik.h"

#include <string.h>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "foundation/XString.h"
#include "net/socket/Socket2.h"
#include "net/socket/SocketErrors.h"
#include "net/socket/TarnvikSocket.h"
#include "pki/crypt/CertChainHolder.h"
#include "pki/x509/Certificate.h"

namespace {

// Failure codes stored in m_connectFailReason; kConnectAborted and kConnectTimeout come from the
// included socket error header.
constexpr int kHandshakeError = 103;
constexpr int kNoServerCert = 104;
constexpr int kRequirementFailed = 108;

// Reports a handshake stage to the progress monitor under the key SslHandshake; with no monitor it
// does nothing.
void progressInfo(SocketParams& params, const char* value) {
    if (params.progressMonitor != nullptr) params.progressMonitor->progressInfo("SslHandshake", value);
}

// A handshake that ran out of time or was stopped by the application says so; every
// other end of it (an alert either way, a bad message, the peer hanging up) is a
// handshake error.
int handshakeFailReason(const SocketParams& params) {
    // Aborted is tested first, so a call that was both aborted and timed out reports the abort.
    if (params.aborted) return kConnectAborted;
    if (params.timedOut) return kConnectTimeout;
    return kHandshakeError;
}

}  // namespace

SChannelTarnvik::SChannelTarnvik() { checkObjectValidity(); }

// Drops the certificate reference and the chain reference before closing the pipe, and logs the
// close into a LogNull so teardown writes nothing to any caller's log.
SChannelTarnvik::~SChannelTarnvik() {
    checkObjectValidity();
    releaseServerCert();
    setServerCertChain(nullptr);
    LogNull quiet;
    m_endpoint.closeConnection(300, nullptr, quiet);
    checkObjectValidity();
}

// Leaves m_serverCert null in every case, so a second call finds nothing and releases nothing
// twice.
void SChannelTarnvik::releaseServerCert() {
    if (m_serverCert != nullptr) m_serverCert->decRefCount();
    m_serverCert = nullptr;
}

// Only the first certificate the server sent, index 0, is wrapped. With none, m_serverCert stays
// null, which the policy checks later report as kNoServerCert.
void SChannelTarnvik::captureServerCert(LogBase& log) {
    releaseServerCert();
    if (m_engine.getNumServerCerts() < 1) return;
    TarnvikX509* first = m_engine.getServerCert(0, log);
    if (first != nullptr) m_serverCert = Certificate::createFromX509AddRef(first);
}

// Every entry point and a forced shutdown close through here, so each time the pipe is closed the
// engine is reset as well.
void SChannelTarnvik::closeEndpoint(LogBase& log) {
    m_endpoint.closeConnection(300, nullptr, log);
    m_engine.reset(true, true);
}

// The address is stored for later connects, because connectImplicitSsl reapplies it to the socket.
// It is also applied at once when the endpoint already hands out a socket.
void SChannelTarnvik::setBindAddress(const char* address, uint32_t port) {
    m_bindAddress.setString(address);
    m_bindPort = port;
    TarnvikSocket* socket = m_endpoint.getSocketRef();
    if (socket != nullptr) {
        socket->setBindAddress(address, port);
        m_endpoint.releaseSocketRef();
    }
}

// Without a transport there is nothing to ask, so that counts as invalid; shutdownChannel relies
// on this to return early.
bool SChannelTarnvik::isSocketInvalid() {
    if (!m_endpoint.hasTransport()) return true;
    return m_endpoint.isSocketInvalid();
}

// Data the engine has already decrypted and buffered counts as readable; waiting on the socket
// instead could block on bytes that have already arrived.
bool SChannelTarnvik::waitForReadable(uint32_t timeoutMs, SocketParams& params, LogBase& log) {
    if (m_engine.hasBufferedAppData()) return true;
    return m_endpoint.waitForData(timeoutMs, params, log);
}

// Runs operation on the endpoint's socket between getSocketRef and releaseSocketRef. When no
// socket is handed out it only logs an error, and the void setters below give their callers no
// sign of it.
template <typename Operation>
void SChannelTarnvik::withOwnSocket(LogBase& log, Operation operation) {
    TarnvikSocket* socket = m_endpoint.getSocketRef();
    if (socket == nullptr) {
        log.logError("No socket connection.");
        return;
    }
    operation(*socket);
    m_endpoint.releaseSocketRef();
}

void SChannelTarnvik::setTcpNoDelay(bool on, LogBase& log) {
    withOwnSocket(log, [&](TarnvikSocket& socket) { socket.setTcpNoDelay(on, log); });
}

void SChannelTarnvik::setSendBufSize(uint32_t size, LogBase& log) {
    withOwnSocket(log, [&](TarnvikSocket& socket) { socket.setSoSndBuf(size, log); });
}

void SChannelTarnvik::setRecvBufSize(uint32_t size, LogBase& log) {
    withOwnSocket(log, [&](TarnvikSocket& socket) { socket.setSoRcvBuf(size, log); });
}

void SChannelTarnvik::logSocketOptions(LogBase& log) {
    withOwnSocket(log, [&](TarnvikSocket& socket) { socket.logSocketOptions(log); });
}

// Connects within connectTimeoutMs, then handshakes within handshakeTimeoutMs. dnsFailed is
// cleared first so it only reports this call's lookup.
bool SChannelTarnvik::connectImplicitSsl(const char* host, uint32_t port, bool preferIpv6, int sslProtocol,
                                         uint32_t connectTimeoutMs, uint32_t handshakeTimeoutMs,
                                         SocketParams& params, LogBase& log, bool& dnsFailed,
                                         const ExtPtrArray* clientCertChain) {
    LogContextExitor context(log, "connectImplicitSsl");
    releaseServerCert();
    m_connectFailReason = 0;
    dnsFailed = false;
    closeEndpoint(log);
    m_hostName.setString(host);
    m_hostName.trimWhitespace();
    TarnvikSocket* socket = m_endpoint.getSocketRef();
    if (socket == nullptr) {
        log.logError("No socket connection.");
        return false;
    }
    socket->setBindAddress(m_bindAddress.getString(), m_bindPort);
    // The connect step gets its own SocketParams that shares only the progress monitor, so its
    // flags stay out of params, which handshakeFailReason reads later. A failed connect takes its
    // reason from the endpoint instead.
    SocketParams connectParams(params.progressMonitor);
    const bool connected = socket->connectSocket(m_hostName.getString(), port, preferIpv6, connectTimeoutMs,
                                                 connectParams, dnsFailed, log);
    m_endpoint.releaseSocketRef();
    if (!connected) {
        m_connectFailReason = m_endpoint.getConnectFailReason();
        if (log.verboseLogging) log.logError("pmConnect failed.");
        return false;
    }
    progressInfo(params, "Starting");
    // checkReuse is false on this path, so afterHandshake always captures and checks the server
    // certificate here.
    if (!m_engine.clientHandshake(m_hostName.getString(), sslProtocol, m_endpoint, handshakeTimeoutMs, params,
                                  clientCertChain, log)) {
        log.logError("Client handshake failed. (3)");
        m_connectFailReason = handshakeFailReason(params);
        return false;
    }
    progressInfo(params, "Finished");
    return afterHandshake("(3)", false, log);
}

// Moves the open plain socket into the own endpoint. An accepted socket goes to serverHandshake,
// which skips afterHandshake and the certificate policy; any other socket handshakes as client.
bool SChannelTarnvik::convertToTls(const char* serverName, int sslProtocol, TarnvikSocket& plainSocket,
                                   uint32_t timeoutMs, SocketParams& params, LogBase& log,
                                   const ExtPtrArray* clientCertChain) {
    LogContextExitor context(log, "convertToTls", log.verboseLogging);
    params.initFlags();
    releaseServerCert();
    m_connectFailReason = 0;
    closeEndpoint(log);
    m_hostName.setString(serverName);
    m_hostName.trimWhitespace();
    TarnvikSocket* socket = m_endpoint.getSocketRef();
    if (socket == nullptr) {
        log.logError("No socket connection.");
        return false;
    }
    socket->takeSocketFrom(plainSocket);
    // The accepted flag is read while the socket reference is still held.
    const bool accepted = socket->isAcceptedConnection();
    m_endpoint.releaseSocketRef();
    if (accepted) return serverHandshake(sslProtocol, timeoutMs, params, log);
    progressInfo(params, "Starting");
    if (!m_engine.clientHandshake(m_hostName.getString(), sslProtocol, m_endpoint, timeoutMs, params,
                                  clientCertChain, log)) {
        log.logError("Client handshake failed. (1)");
        log.logDataLong("connectionClosed", params.connectionClosed ? 1 : 0);
        m_connectFailReason = handshakeFailReason(params);
        return false;
    }
    progressInfo(params, "Finished");
    // Only this path passes checkReuse true, so a resumed session skips capturing and checking the
    // certificate.
    return afterHandshake("(1)", true, log);
}

// The tunnel becomes the endpoint's transport, so no socket reference is taken here. The (2)
// suffix makes afterHandshake log the SSH form of the success message.
bool SChannelTarnvik::startTlsOverSsh(const char* serverName, int sslProtocol, Socket2* tunnel, uint32_t timeoutMs,
                                      SocketParams& params, LogBase& log, const ExtPtrArray* clientCertChain) {
    params.initFlags();
    releaseServerCert();
    m_connectFailReason = 0;
    closeEndpoint(log);
    m_endpoint.useChannel(tunnel);
    m_hostName.setString(serverName);
    m_hostName.trimWhitespace();
    progressInfo(params, "Starting");
    if (!m_engine.clientHandshake(m_hostName.getString(), sslProtocol, m_endpoint, timeoutMs, params,
                                  clientCertChain, log)) {
        log.logError("Client handshake failed. (2)");
        m_connectFailReason = handshakeFailReason(params);
        return false;
    }
    progressInfo(params, "Finished");
    return afterHandshake("(2)", false, log);
}

// Shared client tail. When checkReuse is set and the engine resumed a session, both checks are
// skipped and the call succeeds. Otherwise the chain check runs before the requirement check, and
// the first failure ends the call. The suffix in its log line tells the three entry points apart.
bool SChannelTarnvik::afterHandshake(const char* suffix, bool checkReuse, LogBase& log) {
    if (checkReuse && m_engine.wasSessionReused()) {
        if (log.verboseTls) log.logInfo("No server certificate to check because this session was re-used.");
    } else {
        captureServerCert(log);
        StringBuffer text;
        if (!checkServerCert(log)) {
            text.append3("Server certificate verification failed. ", suffix, "");
            log.logError(text.getString());
            return false;
        }
        if (!checkServerCertRequirement(log)) {
            text.append3("Server certificate did not have the user-specified requirement. ", suffix, "");
            log.logError(text.getString());
            return false;
        }
    }
    log.logInfo(strcmp(suffix, "(2)") == 0 ? "Secure Channel through SSH Established." : "Secure Channel Established.");
    return true;
}

// With m_requireSslCertVerify false it passes without looking at the certificate. When it is on, a
// missing certificate gives 104 and closes the pipe, while a failed validation takes its code from
// the engine through failReason and leaves the pipe open.
bool SChannelTarnvik::checkServerCert(LogBase& log) {
    LogContextExitor context(log, "checkServerCert");
    if (!m_requireSslCertVerify) {
        log.logInfo("Not verifying server certificate...");
        log.logInfo("Set the RequireSslCertVerify property to enable verification.");
        return true;
    }
    if (m_serverCert == nullptr) {
        log.logError("No server certificate is available.");
        m_connectFailReason = kNoServerCert;
        m_endpoint.closeConnection(300, nullptr, log);
        return false;
    }
    log.logInfo("Verifying server certificate...");
    int failReason = 0;
    if (!m_engine.validateServerCerts(m_issuerSource, m_hostName.getString(), failReason, log)) {
        m_connectFailReason = failReason;
        log.logError("SSL server certificate verification failed.");
        return false;
    }
    log.logInfo("Server certificate is verified.");
    return true;
}

// Runs even when verification is off, so a handshake that captured no certificate still fails here
// with 104. An empty name or an empty value means there is no requirement.
bool SChannelTarnvik::checkServerCertRequirement(LogBase& log) {
    LogContextExitor context(log, "checkServerCertRequirement");
    if (m_serverCert == nullptr) {
        m_connectFailReason = kNoServerCert;
        log.logError("No server cert.");
        return false;
    }
    if (m_reqName.getSize() == 0 || m_reqValue.getSize() == 0) return true;
    log.logDataSb("reqName", m_reqName);
    log.logDataSb("reqValue", m_reqValue);
    struct Rule {
        const char* name;
        const char* fetchError;
        const char* tag;
    };
    // Row order must match the i == 0..3 branches below: rule i is fetched by the i-th branch.
    static const Rule kRules[] = {
        {"SubjectDN", "Failed to get subject DN", "subjectDN"},
        {"IssuerDN", "Failed to get issuer DN", "issuerDN"},
        {"SubjectCN", "Failed to get subject CN", "subjectCN"},
        {"IssuerCN", "Failed to get issuer CN", "issuerCN"},
    };
    // Names compare without case. A name outside the four rows matches nothing, so the loop ends
    // and the check passes.
    for (int i = 0; i < 4; ++i) {
        if (!m_reqName.equalsIgnoreCase(kRules[i].name)) continue;
        XString value;
        const bool fetched = i == 0   ? m_serverCert->getSubjectDN(value, log)
                             : i == 1 ? m_serverCert->getIssuerDN(value, log)
                             : i == 2 ? m_serverCert->getSubjectPart("CN", value, log)
                                      : m_serverCert->getIssuerPart("CN", value, log);
        if (!fetched) {
            m_connectFailReason = kRequirementFailed;
            log.logError(kRules[i].fetchError);
            return false;
        }
        const char* wanted = m_reqValue.getString();
        // Three leading bytes equal to that prefix are dropped from the wanted value before the
        // comparison.
        if (strncmp(wanted, "\xEF\xBB\xBF", 3) == 0) wanted += 3;
        // Exact, case-sensitive comparison of UTF-8 text; for example, a wanted CN of Abc against
        // a certificate CN of abc fails with 108.
        if (strcmp(value.getUtf8(), wanted) != 0) {
            m_connectFailReason = kRequirementFailed;
            log.logError("SSL server requirement does not match.");
            log.logDataX(kRules[i].tag, value);
            return false;
        }
        break;
    }
    log.logInfo("SSL server cert matches the requirement.");
    return true;
}

// A null or empty buffer counts as sent without touching the engine.
bool SChannelTarnvik::scSendBytes(const void* data, uint32_t length, uint32_t timeoutMs, LogBase& log,
                                  SocketParams& params) {
    if (data == nullptr || length == 0) return true;
    return m_engine.sendApplicationDataLocked(static_cast<const uint8_t*>(data), length, m_endpoint, timeoutMs,
                                              params, log);
}

// endOfSession mirrors whether the peer's close-notify has arrived, whatever ok says. The count
// logged is the growth of out: 100 bytes before and 1500 after logs nReceived = 1400.
bool SChannelTarnvik::scReceiveBytes(DataBuffer& out, uint32_t timeoutMs, SocketParams& params, LogBase& log,
                                     bool& endOfSession) {
    LogContextExitor context(log, "scReceiveBytes", log.verboseTls);
    const uint32_t before = out.getSize();
    const bool ok = m_engine.receiveApplicationData(m_endpoint, out, timeoutMs, params, log);
    endOfSession = m_engine.m_closeNotifyReceived;
    if (log.verboseTls) {
        StringBuffer line("rcvAppData: ");
        line.append(ok ? "success" : "failed");
        if (params.connectionClosed) line.append(", connection closed");
        if (endOfSession) line.append(", end of session");
        line.append(", nReceived = ");
        line.appendInt(static_cast<int32_t>(out.getSize() - before));
        log.logInfo(line.getString());
    }
    return ok;
}

// Returns true at once when there is no usable socket. With sendCloseNotify it sends its own
// close-notify, half-closes with a FIN when forceClose is set, then waits for the peer's. The
// result comes only from that read, so a failed send still returns true if the reply arrives.
// Without sendCloseNotify the result is true.
bool SChannelTarnvik::shutdownChannel(bool forceClose, bool sendCloseNotify, uint32_t timeoutMs, LogBase& log,
                                      ProgressMonitor* monitor) {
    LogContextExitor context(log, "shutdownChannel");
    if (isSocketInvalid()) return true;
    SocketParams params(monitor);
    bool result = true;
    if (sendCloseNotify) {
        if (log.verboseLogging) log.logInfo("sending close notify...");
        if (!m_engine.sendCloseNotify(m_endpoint, timeoutMs, params, log))
            log.logError("Failed to send SSL/TLS close notify.");
        if (forceClose) m_endpoint.sendFin(log);
        if (log.verboseLogging) log.logInfo("reading SSL/TLS close notify...");
        LogNull quiet;
        // The read is logged only under verboseTls; otherwise its messages go into a LogNull.
        result = m_engine.readCloseNotify(m_endpoint, timeoutMs, params, log.verboseTls ? log : quiet);
        if (!result && log.verboseLogging)
            log.logError("Did not receive SSL/TLS close notify (this is common and not an error).");
    }
    if (forceClose) {
        if (log.verboseLogging) log.logInfo("(bForceClose) socket shutdown..");
        closeEndpoint(log);
    }
    return result;
}

// The new chain gains its reference before the old one loses it, so passing the chain already held
// never drops its count to zero in between.
void SChannelTarnvik::setServerCertChain(CertChainHolder* chain) {
    if (chain != nullptr) chain->incRefCount();
    if (m_serverChain != nullptr) m_serverChain->decRefCount();
    m_serverChain = chain;
}

// Needs a chain from setServerCertChain. The acceptable CA names are handed to the engine before
// each handshake, and no certificate policy runs on this side.
bool SChannelTarnvik::serverHandshake(int sslProtocol, uint32_t timeoutMs, SocketParams& params, LogBase& log) {
    if (m_serverChain == nullptr) {
        log.logError("No server certificate chain is set for the accepted connection.");
        return false;
    }
    m_engine.setAcceptableCaDns(m_acceptableClientCaDns);
    progressInfo(params, "Starting");
    if (!m_engine.serverHandshake(sslProtocol, m_endpoint, timeoutMs, params, *m_serverChain, log)) {
        log.logError("Server handshake failed.");
        m_connectFailReason = handshakeFailReason(params);
        return false;
    }
    progressInfo(params, "Finished");
    log.logInfo("Secure Channel Established.");
    return true;
}
