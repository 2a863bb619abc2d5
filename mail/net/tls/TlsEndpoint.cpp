/*
 * Routes each transport operation to whichever transport is present, preferring the own socket
 * over an adopted channel. Most operations bracket the call with beginUse and endUse, so the use
 * count is raised while the chosen pointer is used outside the lock, and releaseConnection deletes
 * nothing until that count is zero. readFromChannel turns the channel's chunked receives into
 * exact-length reads and parks any excess in m_pending. Later reads, waitForData and
 * closeConnection consult or clear that buffer.
 */
#include "net/tls/TlsEndpoint.h"

#include <unistd.h>

#include <new>

#include "foundation/LogBase.h"
#include "foundation/SocketParams.h"
#include "net/socket/Socket2.h"
#include "net/socket/TarnvikSocket.h"

namespace {

void logParamFlags(const SocketParams& params, LogBase& log) {
    log.logDataLong("TimedOut", params.timedOut ? 1 : 0);
    log.logDataLong("AbortedByApp", params.aborted ? 1 : 0);
    log.logDataLong("FatalError", params.fatalError ? 1 : 0);
    log.logDataLong("ConnectionClosed", params.connectionClosed ? 1 : 0);
}

}  // namespace

TlsEndpoint::~TlsEndpoint() { releaseConnection(); }

void TlsEndpoint::releaseConnection() {
    // The loop exits still holding the lock once the count is zero, so no new use can start before
    // the deletes. Otherwise it drops the lock and retries every 20 ms.
    for (;;) {
        enterCriticalSection();
        if (m_useCount == 0) break;
        leaveCriticalSection();
        usleep(20000);
    }
    // Clearing the pending bytes keeps data from the old transport out of reads on the next one.
    m_pending.clear();
    delete m_socket;
    m_socket = nullptr;
    delete m_channel;
    m_channel = nullptr;
    leaveCriticalSection();
}

void TlsEndpoint::useChannel(Socket2* channel) {
    // The previous transport is freed first, after any use of it has ended, and only then is the
    // new channel adopted.
    releaseConnection();
    CritSecExitor lock(this);
    m_channel = channel;
}

bool TlsEndpoint::beginUse(TarnvikSocket*& socket, Socket2*& channel) {
    CritSecExitor lock(this);
    socket = m_socket;
    // A channel is answered only when no own socket exists, so at most one of the two pointers is
    // non-null.
    channel = m_socket != nullptr ? nullptr : m_channel;
    if (socket == nullptr && channel == nullptr) return false;
    ++m_useCount;
    return true;
}

void TlsEndpoint::endUse() {
    CritSecExitor lock(this);
    // The guard keeps an unmatched endUse from driving the count negative, which would keep
    // releaseConnection waiting forever.
    if (m_useCount > 0) --m_useCount;
}

bool TlsEndpoint::isConnected(LogBase& log) {
    TarnvikSocket* socket;
    Socket2* channel;
    if (!beginUse(socket, channel)) return false;
    const bool connected = socket != nullptr ? socket->isConnected(log) : channel->isConnected(log);
    endUse();
    return connected;
}

void TlsEndpoint::closeConnection(uint32_t maxWaitMs, ProgressMonitor* monitor, LogBase& log) {
    TarnvikSocket* socket;
    Socket2* channel;
    if (!beginUse(socket, channel)) return;
    if (socket != nullptr) socket->terminateConnection(maxWaitMs, monitor, log);
    else channel->sockClose(true, true, maxWaitMs, monitor, log);
    endUse();
    // The transport objects stay allocated. Only the buffered channel bytes are dropped, and only
    // after the use has ended.
    CritSecExitor lock(this);
    m_pending.clear();
}

TarnvikSocket* TlsEndpoint::getSocketRef() {
    CritSecExitor lock(this);
    TarnvikSocket* socket = getSocket();
    // A null answer counts no use, so releaseSocketRef must not be called for it.
    if (socket != nullptr) ++m_useCount;
    return socket;
}

void TlsEndpoint::releaseSocketRef() { endUse(); }

TarnvikSocket* TlsEndpoint::getSocket() {
    if (m_socket != nullptr) return m_socket;
    // With a channel, its underlying socket is returned but not stored, so m_socket stays null and
    // beginUse keeps choosing the channel.
    if (m_channel != nullptr) return &m_channel->getUnderlyingSocket();
    // A TarnvikSocket is made only when neither transport exists. If the allocation fails, null is
    // returned.
    m_socket = new (std::nothrow) TarnvikSocket;
    return m_socket;
}

bool TlsEndpoint::readN(uint32_t n, DataBuffer& out, uint32_t timeoutMs, SocketParams& params, LogBase& log,
                        uint32_t& numRead) {
    numRead = 0;
    TarnvikSocket* socket;
    Socket2* channel;
    if (!beginUse(socket, channel)) return false;
    bool ok;
    if (socket != nullptr) {
        ok = socket->readN(n, out, timeoutMs, params, numRead, log);
    } else {
        const uint32_t before = out.getSize();
        ok = readFromChannel(channel, n, out, params, log);
        // The channel path measures how far out grew, because readFromChannel returns no byte
        // count.
        numRead = out.getSize() - before;
    }
    endUse();
    // A short read counts as failure even when the transport reported success.
    return ok && numRead == n;
}

bool TlsEndpoint::readFromChannel(Socket2* channel, uint32_t n, DataBuffer& out, SocketParams& params,
                                  LogBase& log) {
    // Room for the request plus 1024 bytes is reserved before anything is appended.
    if (!out.ensureBuffer(out.getSize() + n + 1024)) {
        log.logError("Out of memory for receive buffer..");
        log.logDataUint32("numBytesRequested", n);
        return false;
    }
    const uint32_t pending = m_pending.getSize();
    // Pending bytes alone satisfy the read. With 10 bytes pending and n = 4, four bytes are
    // appended and six stay queued.
    if (pending > n) {
        out.append(m_pending.getData(), n);
        m_pending.removeHead(n);
        return true;
    }
    if (pending != 0) {
        out.append(m_pending.getData(), pending);
        m_pending.clear();
        n -= pending;
        // When pending held exactly n bytes, the read ends without touching the channel.
        if (n == 0) return true;
    }
    while (n > 0) {
        const uint32_t before = out.getSize();
        if (!channel->receiveBytes(out, 4096, channel->getIdleTimeoutMs(), params, log)) {
            // A connection closed under the read (closeConnection keeps the objects) is
            // told apart from a receive that failed on a live one.
            if (!channel->isConnected(log)) {
                log.logError("No connection anymore.");
                return false;
            }
            log.logError("Failed status...");
            logParamFlags(params, log);
            return false;
        }
        const uint32_t got = out.getSize() - before;
        // A successful receive of zero bytes ends the read, so the loop cannot spin without making
        // progress.
        if (got == 0) {
            log.logError("NumRead = 0");
            logParamFlags(params, log);
            return false;
        }
        // Any excess beyond the request is moved to m_pending and cut from out. With n = 100 and
        // 4096 bytes received, 3996 bytes wait for the next read.
        if (got > n) {
            m_pending.append(out.getData() + before + n, got - n);
            out.shorten(got - n);
            return true;
        }
        n -= got;
    }
    return true;
}

bool TlsEndpoint::isSocketInvalid() {
    TarnvikSocket* socket;
    Socket2* channel;
    if (!beginUse(socket, channel)) return false;
    const bool invalid = socket != nullptr ? socket->isInvalid() : channel->isInvalid();
    endUse();
    return invalid;
}

int TlsEndpoint::getConnectFailReason() {
    TarnvikSocket* socket;
    Socket2* channel;
    if (!beginUse(socket, channel)) return 0;
    const int reason = socket != nullptr ? socket->getConnectFailReason()
                                         : channel->getUnderlyingSocket().getConnectFailReason();
    endUse();
    return reason;
}

bool TlsEndpoint::setKeepAlive(bool on, LogBase& log) {
    TarnvikSocket* socket;
    Socket2* channel;
    if (!beginUse(socket, channel)) return false;
    const bool ok = socket != nullptr ? socket->setKeepAlive(on, log) : channel->setKeepAlive(on, log);
    endUse();
    return ok;
}

bool TlsEndpoint::sendFin(LogBase& log) {
    // Only an own socket gets a half-close. On a channel this does nothing, and the answer is
    // always true.
    if (m_socket != nullptr) m_socket->sendFinOnly(log);
    return true;
}

bool TlsEndpoint::sendBytes(const DataBuffer& data, uint32_t chunkSize, uint32_t timeoutMs, LogBase& log,
                            SocketParams& params) {
    TarnvikSocket* socket;
    Socket2* channel;
    if (!beginUse(socket, channel)) return false;
    const bool ok = socket != nullptr ? socket->sendDb(data, chunkSize, timeoutMs, params, log)
                                      : channel->sendBytes(data, chunkSize, timeoutMs, params, log);
    endUse();
    return ok;
}

void TlsEndpoint::setTcpNoDelay(bool on, LogBase& log) {
    TarnvikSocket* socket;
    Socket2* channel;
    if (!beginUse(socket, channel)) return;
    if (socket != nullptr) socket->setTcpNoDelay(on, log);
    else channel->setTcpNoDelay(on, log);
    endUse();
}

bool TlsEndpoint::waitForData(uint32_t timeoutMs, SocketParams& params, LogBase& log) {
    // Buffered bytes count as readable without consulting the transport or counting a use of it.
    if (m_pending.getSize() != 0) return true;
    TarnvikSocket* socket;
    Socket2* channel;
    if (!beginUse(socket, channel)) return false;
    const bool ok = socket != nullptr ? socket->waitReadable(timeoutMs, params, log)
                                      : channel->waitForData(timeoutMs, params, log);
    endUse();
    return ok;
}
