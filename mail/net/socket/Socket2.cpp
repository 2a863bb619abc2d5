#include "net/socket/Socket2.h"

#include <cstring>
#include <new>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "net/socket/HostnameText.h"
#include "net/socket/SocketErrors.h"

Socket2::Socket2() : Output(Output::kSocket) {}

Socket2::~Socket2() {
    LogNull quiet;
    sockClose(true, false, m_idleTimeoutMs < 60 ? m_idleTimeoutMs : 60, nullptr, quiet);
}

Socket2* Socket2::createNewObject() { return new (std::nothrow) Socket2; }

bool Socket2::socket2Connect(const char* host, uint32_t port, bool preferIpv6, bool tlsWanted, int /*tlsProtocol*/,
                             uint32_t connectTimeoutMs, SocketParams& params, bool& nameNotResolved,
                             int& failReason, const ConnectProxies& proxies, LogBase& log) {
    LogContextExitor context(log, "socket2Connect");
    m_matchBuffer.clear();
    nameNotResolved = false;
    failReason = kConnectOk;
    if (proxies.socksVersion == 4 || proxies.socksVersion == 5) {
        log.logError(proxies.socksVersion == 4 ? "SOCKS4 proxy connections are not available."
                                               : "SOCKS5 proxy connections are not available.");
        failReason = kConnectInternalError;
        return false;
    }
    if (proxies.httpProxyConfigured) {
        log.logError("HTTP proxy connections are not available.");
        failReason = kConnectInternalError;
        return false;
    }
    return connect2(host, port, preferIpv6, tlsWanted, connectTimeoutMs, params, nameNotResolved, failReason, log);
}

bool Socket2::connect2(const char* host, uint32_t port, bool preferIpv6, bool tlsWanted, uint32_t connectTimeoutMs,
                       SocketParams& params, bool& nameNotResolved, int& failReason, LogBase& log) {
    LogContextExitor context(log, "connect2");
    params.initFlags();
    m_host.setString(host);
    m_host.trimWhitespace();
    if (log.verboseLogging) {
        log.logDataSb("hostname", m_host);
        log.logDataUint32("port", port);
        log.logDataLong("ssl", tlsWanted ? 1 : 0);
    }
    m_socket.setBindAddress(m_bindAddress.getString(), m_bindPort);
    failReason = kConnectOk;
    if (tlsWanted) {
        // Never a plain connection in place of the secure one that was asked for.
        log.logError("SSL/TLS connections are not available.");
        failReason = 100;
        logConnectFailReason(failReason, log);
        return false;
    }
    const bool ok = m_socket.connectSocket(m_host.getString(), port, preferIpv6, connectTimeoutMs, params,
                                           nameNotResolved, log);
    if (ok && m_tcpNoDelay) m_socket.setTcpNoDelay(true, log);
    failReason = m_socket.getConnectFailReason();
    if (!ok) logConnectFailReason(failReason, log);
    return ok;
}

bool Socket2::adoptConnected(int fd, LogBase& log) {
    m_matchBuffer.clear();
    m_sourceBuffer.clear();
    return m_socket.adoptConnected(fd, log);
}

void Socket2::sockClose(bool /*forceClose*/, bool /*sendCloseNotify*/, uint32_t maxWaitMs, ProgressMonitor* monitor,
                        LogBase& log) {
    m_socket.terminateConnection(maxWaitMs, monitor, log);
}

void Socket2::sockCloseBrief(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, ProgressMonitor* monitor) {
    LogNull quiet;
    sockClose(forceClose, sendCloseNotify, maxWaitMs < 100 ? maxWaitMs : 100, monitor, quiet);
}

bool Socket2::sendBytes2(const void* bytes, uint32_t count, uint32_t chunkSize, uint32_t idleTimeoutMs,
                         SocketParams& params, LogBase& log) {
    bool ok = m_socket.sendBytes(bytes, count, chunkSize, idleTimeoutMs, params, log);
    if (ok && params.progressMonitor != nullptr && params.progressMonitor->abortCheck()) {
        log.logError("Socket SendBytes2 aborted by application.");
        ok = false;
    }
    return ok;
}

bool Socket2::sendBytes(const DataBuffer& data, uint32_t chunkSize, uint32_t idleTimeoutMs, SocketParams& params,
                        LogBase& log) {
    bool ok = m_socket.sendDb(data, chunkSize, idleTimeoutMs, params, log);
    if (ok && params.progressMonitor != nullptr && params.progressMonitor->abortCheck()) {
        log.logError("Socket SendBytes aborted by application.");
        ok = false;
    }
    return ok;
}

bool Socket2::writeRaw(const void* bytes, uint32_t count, ProgressMonitor* monitor, LogBase& log) {
    SocketParams params(monitor);
    return sendBytes2(bytes, count, 4096, m_idleTimeoutMs, params, log);
}

bool Socket2::receiveBytes(DataBuffer& out, uint32_t maximum, uint32_t timeoutMs, SocketParams& params,
                           LogBase& log) {
    params.initFlags();
    bool ok = m_socket.receiveToDb(out, maximum, timeoutMs, params, log);
    if (ok && params.progressMonitor != nullptr && params.progressMonitor->abortCheck()) {
        log.logError("Socket ReceiveBytes aborted by application.");
        ok = false;
    }
    return ok;
}

bool Socket2::receiveMore(DataBuffer& into, uint32_t, uint32_t idleTimeoutMs, SocketParams& params, LogBase& log) {
    return receiveBytes(into, kSourceChunk, idleTimeoutMs, params, log);
}

bool Socket2::receiveUntilMatch(const char* match, StringBuffer& out, uint32_t idleTimeoutMs, SocketParams& params,
                                LogBase& log) {
    StringBuffer matchText(match);
    return receiveUntilMatchSb(matchText, out, idleTimeoutMs, idleTimeoutMs, params, log);
}

bool Socket2::readSourceChunk(void* buffer, uint32_t maximum, uint32_t& bytesRead, bool& endOfStream,
                              ProgressMonitor* monitor, LogBase& log) {
    bytesRead = 0;
    endOfStream = false;
    if (buffer == nullptr || maximum == 0) return false;
    SocketParams params(monitor);
    if (m_sourceBuffer.getSize() != 0 || receiveBytes(m_sourceBuffer, kSourceChunk, kSourceIdleTimeoutMs, params, log)) {
        const uint32_t n = m_sourceBuffer.getSize() < maximum ? m_sourceBuffer.getSize() : maximum;
        std::memcpy(buffer, m_sourceBuffer.getData(), n);
        m_sourceBuffer.removeHead(n);
        bytesRead = n;
        endOfStream = params.hasAnyError();
        return true;
    }
    params.logSocketResults("receiveBytesFailure", log);
    log.logDataUint32("numBytesInBufferAfterFail", m_sourceBuffer.getSize());
    endOfStream = true;
    return false;
}

bool Socket2::endOfStream() {
    LogNull quiet;
    return !isConnected(quiet);
}

bool Socket2::isConnected(LogBase& log) { return m_socket.isConnected(log); }

bool Socket2::waitForData(uint32_t timeoutMs, SocketParams& params, LogBase& log) {
    return m_socket.waitReadable(timeoutMs, params, log);
}

void Socket2::setTcpNoDelay(bool on, LogBase& log) {
    m_tcpNoDelay = on;
    m_socket.setTcpNoDelay(on, log);
}

bool Socket2::setKeepAlive(bool on, LogBase& log) { return m_socket.setKeepAlive(on, log); }

void Socket2::setBindAddress(const char* address, uint32_t port) {
    m_bindAddress.setString(address);
    cleanBindAddress(m_bindAddress);
    m_bindPort = port;
    m_socket.setBindAddress(m_bindAddress.getString(), port);
}

void Socket2::logConnectionType(LogBase& log) { log.logData("ConnectionType", "Unencrypted TCP/IP"); }
