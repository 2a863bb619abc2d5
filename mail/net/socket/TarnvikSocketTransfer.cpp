// Waiting, sending, receiving and closing on a TarnvikSocket. Waits use poll, so any
// descriptor number works, and are cut into heartbeat slices with an abort check
// between them.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/Psdk.h"
#include "foundation/SocketParams.h"
#include "net/socket/SocketErrors.h"
#include "net/socket/TarnvikSocket.h"

namespace {

// One poll for events, retried on EINTR; answers poll's result and the events seen.
int pollOnce(int fd, short events, uint32_t timeoutMs, short& seen) {
    // Waits, sends, receives and closes on a connected TarnvikSocket descriptor. waitWriteable and
    // waitReadable poll in heartbeat-sized slices, calling params.spAbortCheck between slices;
    // sendBytes and sockRecv make non-blocking calls and fall back on those waits only when the
    // socket is not ready, passing bytes through the m_upload and m_download throttles and the
    // progress monitor. The read helpers receiveToDb, receiveNBytes, readN and readMarkedBlock all
    // build on sockRecv. Operations report their outcome through params.aborted, timedOut,
    // fatalError and connectionClosed; hard errors release the descriptor, and a peer close leads
    // to passiveClose.
    pollfd entry{fd, events, 0};
    int rc;
    do {
        // revents is cleared before each retry so events from an interrupted call are not
        // reported.
        entry.revents = 0;
        rc = ::poll(&entry, 1, int(timeoutMs));
    } while (rc < 0 && errno == EINTR);
    seen = entry.revents;
    return rc;
}

uint32_t heartbeatOf(const SocketParams& params) {
    // Zero means no monitor or no heartbeat, in which case waits run as one slice.
    return params.progressMonitor != nullptr ? params.progressMonitor->getHeartbeatMs() : 0;
}

}  // namespace

// Returns true only when POLLOUT is seen; a false return sets timedOut, aborted or fatalError, or
// none of them when an error or hang-up event ended the wait.
bool TarnvikSocket::waitWriteable(uint32_t timeoutMs, bool connectForm, SocketParams& params, LogBase& log) {
    params.initFlags();
    if (timeoutMs == 0) timeoutMs = kSixHoursMs;
    const uint32_t heartbeat = heartbeatOf(params);
    // Without a heartbeat there is no check between slices, so the abort check runs once up front;
    // with one, the first check comes only after the first slice.
    if (heartbeat == 0 && params.spAbortCheck()) {
        log.logError("Wait for writeable socket aborted by app");
        params.aborted = true;
        return false;
    }
    if (m_fd < 0) {
        log.logError("invalid socket, not ready for writing.");
        params.fatalError = true;
        return false;
    }
    // No heartbeat means one poll for the whole time-out; heartbeats below 50 ms are raised to 50.
    // E.g. timeoutMs 1000 with heartbeat 300 polls 300, 300, 300, then 100 ms.
    const uint32_t slice = heartbeat == 0 ? timeoutMs : heartbeat < 50 ? 50 : heartbeat;
    uint32_t waited = 0;
    while (waited < timeoutMs) {
        const uint32_t wait = slice < timeoutMs - waited ? slice : timeoutMs - waited;
        short seen = 0;
        const int rc = pollOnce(m_fd, POLLOUT, wait, seen);
        if (rc < 0) {
            reportLastSocketError(&params, log);
            log.logError("Socket select for writeable returned an error");
            // A poll failure is treated as fatal and the descriptor is released.
            releaseDescriptor();
            params.fatalError = true;
            return false;
        }
        if (rc > 0) {
            // A failed connect shows as an error (and often as writable too).
            if (connectForm && (seen & (POLLERR | POLLHUP)) != 0) return false;
            if ((seen & POLLOUT) != 0) return true;
            // Readiness without POLLOUT or an error bit is only logged; every readiness without
            // POLLOUT returns false with no flag set.
            if ((seen & (POLLERR | POLLHUP)) == 0) log.logInfo("Socket select after connect returned 0.");
            return false;
        }
        waited += wait;
        // Leaving here skips an abort check after the final slice.
        if (waited >= timeoutMs) break;
        if (params.spAbortCheck()) {
            params.aborted = true;
            log.logError("socket write aborted by application..");
            return false;
        }
    }
    log.logError(connectForm ? "timeout waiting for connect to complete;" : "socket is not ready for writing;");
    params.timedOut = true;
    return false;
}

// Waits for the descriptor to become readable in the same slice pattern as waitWriteable, but with
// the abort check only after each slice.
bool TarnvikSocket::waitReadable(uint32_t timeoutMs, SocketParams& params, LogBase& log) {
    params.initFlags();
    if (m_fd < 0) {
        log.logError("Invalid socket.");
        params.fatalError = true;
        return false;
    }
    uint32_t heartbeat = heartbeatOf(params);
    if (heartbeat != 0 && heartbeat < 50) heartbeat = 50;
    if (timeoutMs == 0) timeoutMs = kSixHoursMs;
    uint32_t waited = 0;
    bool first = true;
    while (waited < timeoutMs) {
        const uint32_t remaining = timeoutMs - waited;
        // Each slice is the heartbeat capped by the remaining time, or the whole remaining time
        // without a heartbeat.
        uint32_t wait = heartbeat == 0 || heartbeat > remaining ? remaining : heartbeat;
        // The first slice is halved with a 50 ms floor so the first abort check comes sooner. E.g.
        // timeoutMs 10000 without a heartbeat polls 5000 then 5000 ms; timeoutMs 80 polls 50 then
        // 30.
        if (first) {
            wait /= 2;
            if (wait < 50) wait = 50;
            first = false;
        }
        short seen = 0;
        const int rc = pollOnce(m_fd, POLLIN, wait, seen);
        if (rc < 0) {
            reportLastSocketError(&params, log);
            params.fatalError = true;
            log.logError("Error waiting for socket to become ready for reading.");
            releaseDescriptor();
            return false;
        }
        if (rc > 0) return true;   // data, the peer's close or an error: the read tells which
        waited += wait;
        if (waited >= timeoutMs) break;
        if (params.spAbortCheck()) {
            params.aborted = true;
            log.logError("socket operation aborted by application");
            return false;
        }
    }
    log.logError("Timeout waiting to read socket or accept connection");
    log.logDataUint32("timeoutMs", timeoutMs);
    params.timedOut = true;
    return false;
}

// Sends all count bytes or fails; chunkSize bounds each send call, not the total.
bool TarnvikSocket::sendBytes(const void* bytes, uint32_t count, uint32_t chunkSize, uint32_t idleTimeoutMs,
                              SocketParams& params, LogBase& log) {
    params.initFlags();
    if (m_fd < 0) {
        log.logError("No socket exists for sending.");
        return false;
    }
    if (idleTimeoutMs == 0) idleTimeoutMs = kSixHoursMs;
    // A chunk size of 0 means 32767, and any value is clamped to 1000..2000000, so 500 becomes
    // 1000.
    if (chunkSize == 0) chunkSize = 32767;
    if (chunkSize < 1000) chunkSize = 1000;
    if (chunkSize > 2000000) chunkSize = 2000000;
    ProgressMonitor* monitor = params.progressMonitor;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // The per-chunk abort check runs only when there is a monitor.
        if (monitor != nullptr && params.spAbortCheck()) {
            params.aborted = true;
            log.logError("Socket SendBytes2 aborted by application. (1a)");
            return false;
        }
        bool throttleAborted = false;
        // The upload throttle may block here before each chunk, and it can also report an abort.
        m_upload.waitIfNeeded(monitor, throttleAborted);
        if (throttleAborted) {
            params.aborted = true;
            log.logError("Aborted by application while upload throttling (1b)");
            return false;
        }
        const uint32_t attempt = count < chunkSize ? count : chunkSize;
        // Each send is non-blocking by its flag, so the socket's own mode never changes.
        const ssize_t sent = ::send(m_fd, p, attempt, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            const int err = errno;
            // EINTR retries the same chunk; EAGAIN or EWOULDBLOCK means the send buffer is full,
            // so the loop waits for writability and retries.
            if (err == EINTR) continue;
            if (err != EAGAIN && err != EWOULDBLOCK) {
                log.logError("Error sending on socket (1)");
                reportSocketError(socketErrorFromErrno(err), &params, log);
                log.logDataUint32("send_size", attempt);
                releaseDescriptor();
                return false;
            }
            // idleTimeoutMs bounds each wait for buffer space, not the whole send.
            if (!waitWriteable(idleTimeoutMs, false, params, log)) {
                if (params.aborted) {
                    log.logError("Socket send aborted by application");
                } else if (params.timedOut) {
                    log.logDataUint32("idleTimeoutMs", idleTimeoutMs);
                    log.logError("Socket send idle timeout");
                } else {
                    log.logError("Socket send failed.");
                }
                return false;
            }
            continue;
        }
        // A zero-byte send is retried after a 1 ms sleep.
        if (sent == 0) {
            Psdk::sleepMs(1);
            continue;
        }
        // Only bytes actually sent count for throttling and progress; consumeProgress returning
        // true is taken as an abort request.
        m_upload.addBytes(uint64_t(sent));
        if (monitor != nullptr && monitor->consumeProgress(sent, log)) {
            params.aborted = true;
            log.logError("Socket send aborted by application");
            return false;
        }
        p += sent;
        count -= uint32_t(sent);
    }
    return true;
}

bool TarnvikSocket::sendDb(const DataBuffer& data, uint32_t chunkSize, uint32_t idleTimeoutMs, SocketParams& params,
                           LogBase& log) {
    // An empty buffer returns false without touching the socket, whereas sendSb passes empty text
    // to sendBytes, which succeeds at once when a socket exists.
    if (data.getSize() == 0) return false;
    return sendBytes(data.getData(), data.getSize(), chunkSize, idleTimeoutMs, params, log);
}

bool TarnvikSocket::sendSb(const StringBuffer& text, uint32_t chunkSize, uint32_t idleTimeoutMs,
                           SocketParams& params, LogBase& log) {
    return sendBytes(text.getString(), text.getSize(), chunkSize, idleTimeoutMs, params, log);
}

// Receives at most count bytes in one call; on return count holds the bytes read, 0 on any
// failure.
bool TarnvikSocket::sockRecv(void* buffer, uint32_t& count, uint32_t timeoutMs, SocketParams& params, LogBase& log) {
    params.initFlags();
    const uint32_t requested = count;
    count = 0;
    if (m_fd < 0) {
        log.logError("This socket is not connected");
        params.fatalError = true;
        m_connected = false;
        return false;
    }
    bool throttleAborted = false;
    m_download.waitIfNeeded(params.progressMonitor, throttleAborted);
    if (throttleAborted) {
        params.aborted = true;
        log.logError("Aborted by application while download throttling (2)");
        return false;
    }
    // Bytes already waiting are taken at once; only an empty socket is waited on.
    ssize_t n;
    // recv is retried on EINTR; on EAGAIN or EWOULDBLOCK it waits up to timeoutMs for readability
    // and tries again, and any other result leaves the loop.
    for (;;) {
        n = ::recv(m_fd, buffer, requested, MSG_DONTWAIT);
        if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
        if (errno != EINTR && !waitReadable(timeoutMs, params, log)) return false;
    }
    if (n > 0) {
        count = uint32_t(n);
        m_download.addBytes(count);
        // The monitor sees the received bytes, but its result is not checked, so it cannot stop a
        // receive here.
        if (params.progressMonitor != nullptr) params.progressMonitor->consumeProgressNoAbort(count, log);
        return true;
    }
    // Zero bytes means the peer closed: the socket is closed passively and connectionClosed is
    // set, and the call still returns false.
    if (n == 0) {
        if (log.verboseLogging) {
            log.logDataUint32("numBytesRequested", requested);
            log.logInfo("Connection closed by peer.");
        }
        passiveClose(log);
        params.connectionClosed = true;
        return false;
    }
    // Any other recv error is fatal and releases the descriptor.
    reportLastSocketError(&params, log);
    log.logDataUint32("numBytesRequested", requested);
    log.logError("Failed to receive data on the TCP socket");
    params.fatalError = true;
    releaseDescriptor();
    return false;
}

// Appends the bytes of one receive, at most maximum (clamped to 1..1000000), to out.
bool TarnvikSocket::receiveToDb(DataBuffer& out, uint32_t maximum, uint32_t timeoutMs, SocketParams& params,
                                LogBase& log) {
    params.initFlags();
    if (maximum == 0) maximum = 1;
    if (maximum > 1000000) maximum = 1000000;
    // Reading straight into the buffer's spare room saves a copy per receive.
    if (!out.ensureBuffer(out.getSize() + maximum)) {
        log.logError("Packet memory allocation failed");
        params.fatalError = true;
        return false;
    }
    const uint32_t before = out.getSize();
    uint32_t count = maximum;
    const bool ok = sockRecv(out.getData() + before, count, timeoutMs == 0 ? kSixHoursMs : timeoutMs, params, log);
    // The size is set even on failure, when count is 0, so out grows only by the bytes actually
    // received.
    out.setSize(before + count);
    return count > 0 ? true : ok;
}

// Calls sockRecv until exactly count bytes arrive; received reports the bytes delivered even when
// it fails part way.
bool TarnvikSocket::receiveNBytes(void* buffer, uint32_t count, uint32_t timeoutMs, SocketParams& params,
                                  uint32_t& received, LogBase& log) {
    params.initFlags();
    received = 0;
    unsigned char* p = static_cast<unsigned char*>(buffer);
    while (received < count) {
        if (params.spAbortCheck()) {
            params.aborted = true;
            return false;
        }
        uint32_t n = count - received;
        // Once some bytes have arrived, a time-out under one second is raised to 1000 ms per
        // receive. E.g. timeoutMs 200: the first receive waits 200 ms, later ones 1000 ms.
        const uint32_t wait = received > 0 && timeoutMs < 1000 ? 1000 : timeoutMs;
        if (!sockRecv(p + received, n, wait, params, log)) return false;
        received += n;
    }
    return true;
}

// Reads exactly count bytes into out through a block buffer; returns true only if all arrived,
// though whatever was read is appended either way.
bool TarnvikSocket::readN(uint32_t count, DataBuffer& out, uint32_t timeoutMs, SocketParams& params,
                          uint32_t& received, LogBase& log) {
    params.initFlags();
    received = 0;
    if (count == 0) return true;
    // kMaxReadN caps a single request.
    if (count >= kMaxReadN) {
        log.logError("Too many bytes for ReadN...");
        log.logDataHex("nbytes", count);
        return false;
    }
    // Up to 256 bytes use the stack block; larger reads allocate min(count, 1000000) and halve
    // while above 64000 on allocation failure, e.g. 1000000, 500000, 250000, 125000, 62500.
    unsigned char local[256];
    unsigned char* block = local;
    uint32_t blockSize = sizeof local;
    if (count > sizeof local) {
        blockSize = count < 1000000 ? count : 1000000;
        block = new (std::nothrow) unsigned char[blockSize];
        while (block == nullptr && blockSize > 64000) {
            blockSize /= 2;
            block = new (std::nothrow) unsigned char[blockSize];
        }
        if (block == nullptr) {
            log.logError("Out of memory for socket reading");
            return false;
        }
    }
    bool firstPass = true;
    while (received < count) {
        if (params.spAbortCheck()) {
            params.aborted = true;
            break;
        }
        const uint32_t want = count - received < blockSize ? count - received : blockSize;
        uint32_t got = 0;
        const uint32_t wait = received > 0 && timeoutMs < 1000 ? 1000 : timeoutMs;
        const bool ok = receiveNBytes(block, want, wait, params, got, log);
        received += got;
        out.append(block, got);
        if (!ok) {
            // A short first wait that did bring bytes gets the longer wait for the rest.
            const bool keepGoing = firstPass && params.isTimedOutOnly() && got > 0 && timeoutMs < 1000;
            if (!keepGoing) break;
        }
        firstPass = false;
    }
    // Only a heap block is freed; the stack block is never deleted.
    if (block != local) delete[] block;
    return received == count;
}

// Reads one byte at a time so out never holds bytes past the terminator; sinceLineFeed counts
// non-CR bytes since the last LF, and an LF with the count at zero ends the read.
bool TarnvikSocket::readMarkedBlock(DataBuffer& out, bool crResets, uint32_t timeoutMs, SocketParams& params,
                                    LogBase& log) {
    params.initFlags();
    uint32_t sinceLineFeed = 0;
    uint32_t total = 0;
    for (;;) {
        if (params.spAbortCheck()) {
            params.aborted = true;
            return false;
        }
        unsigned char byte = 0;
        uint32_t n = 1;
        if (!sockRecv(&byte, n, timeoutMs, params, log)) return false;
        out.appendChar(byte);
        // With crResets false, "A\r\n\r\n" ends on its second LF because CR never counts, giving a
        // blank-line terminator; with crResets true a CR resets the count, so "A\r\n" already
        // ends. A leading LF ends either form at once.
        if (byte == '\n') {
            if (sinceLineFeed == 0) return true;
            sinceLineFeed = 0;
        } else if (byte == '\r') {
            if (crResets) sinceLineFeed = 0;
        } else {
            ++sinceLineFeed;
        }
        if (++total >= kMaxHeaderBlock) {
            // A peer that never ends its line or header block must not exhaust memory.
            log.logError("No end of line within the maximum number of bytes.");
            log.logDataUint32("maxBytes", kMaxHeaderBlock);
            params.fatalError = true;
            return false;
        }
    }
}

bool TarnvikSocket::readUntilBlankLine(DataBuffer& out, uint32_t timeoutMs, SocketParams& params, LogBase& log) {
    return readMarkedBlock(out, false, timeoutMs, params, log);
}

bool TarnvikSocket::readLineCrlf(DataBuffer& out, uint32_t timeoutMs, SocketParams& params, LogBase& log) {
    return readMarkedBlock(out, true, timeoutMs, params, log);
}

// Checks liveness without consuming data: no pending input counts as connected, pending input is
// peeked, and only a zero-byte peek or a reset or aborted connection answers false. A poll error
// is logged but still answers true.
bool TarnvikSocket::isConnected(LogBase& log) {
    if (m_fd < 0) m_connected = false;
    if (!m_connected) return false;
    short seen = 0;
    const int rc = pollOnce(m_fd, POLLIN, 0, seen);
    if (rc < 0) {
        reportLastSocketError(nullptr, log);
        return true;
    }
    if (rc == 0) return true;
    char byte;
    ssize_t n;
    do {
        n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0) {
        passiveClose(log);
        return false;
    }
    if (n < 0) {
        const int code = socketErrorFromErrno(errno);
        if (code == SocketError::kWouldBlock) return true;
        reportSocketError(code, nullptr, log);
        if (code == SocketError::kConnReset || code == SocketError::kConnAborted) return false;
    }
    return true;
}

// Closes after the peer has closed: shutdown of both directions, where ENOTCONN is tolerated, then
// close; the descriptor is dropped even when close fails.
bool TarnvikSocket::passiveClose(LogBase& log) {
    if (m_fd < 0) return true;
    LogContextExitor context(log, "passiveClose");
    Psdk::sleepMs(1);
    if (::shutdown(m_fd, SHUT_RDWR) != 0 && errno != ENOTCONN) {
        log.logError("error on socket shutdown.");
        reportLastSocketError(nullptr, log);
        releaseDescriptor();
        return false;
    }
    const bool closed = ::close(m_fd) == 0;
    if (!closed) {
        log.logError("error on closesocket.");
        reportLastSocketError(nullptr, log);
    }
    m_fd = -1;
    m_connected = false;
    if (log.verboseLogging) log.logInfo(closed ? "Passive socket closing complete." : "Passive socket closing finished.");
    return closed;
}

// Half-closes by shutting down only the write side, so the descriptor stays open for reading; no
// socket counts as success.
bool TarnvikSocket::sendFinOnly(LogBase& log) {
    LogContextExitor context(log, "sendFinOnly");
    if (m_fd < 0) return true;
    Psdk::sleepMs(1);
    if (::shutdown(m_fd, SHUT_WR) != 0) {
        log.logError("error on socket shutdown(SD_SEND).");
        reportLastSocketError(nullptr, log);
        releaseDescriptor();
        return false;
    }
    return true;
}

// Graceful close: sends FIN, reads and discards until the peer closes or the drain wait runs out,
// then closes. Returns true only when the peer was seen closing and close succeeded.
bool TarnvikSocket::terminateConnection(uint32_t drainWaitMs, ProgressMonitor* monitor, LogBase& log) {
    LogContextExitor context(log, "terminateConnection");
    if (m_fd < 0) return true;
    Psdk::sleepMs(1);
    if (::shutdown(m_fd, SHUT_WR) != 0 && errno != ENOTCONN) {
        log.logError("error on socket shutdown.");
        reportLastSocketError(nullptr, log);
        releaseDescriptor();
        return false;
    }
    const bool peerClosed = drainUntilPeerClose(drainWaitMs, monitor, log);
    bool closed = true;
    // drainUntilPeerClose may already have released the descriptor through waitReadable, hence the
    // re-check.
    if (m_fd >= 0 && ::close(m_fd) != 0) {
        closed = false;
        log.logError("error on closesocket.");
        reportLastSocketError(nullptr, log);
    }
    m_fd = -1;
    m_connected = false;
    if (log.verboseLogging) log.logInfo(peerClosed ? "Cleanly terminated TCP connection." : "Terminated TCP connection.");
    return peerClosed && closed;
}

bool TarnvikSocket::drainUntilPeerClose(uint32_t drainWaitMs, ProgressMonitor* monitor, LogBase& log) {
    // A zero drain wait means 30000 ms, and values above 600000 are capped.
    uint32_t budget = drainWaitMs == 0 ? 30000 : drainWaitMs > 600000 ? 600000 : drainWaitMs;
    // A local SocketParams carrying the caller's monitor lets aborts and heartbeats apply while
    // its flags stay inside this method.
    SocketParams params(monitor);
    while (budget > 0) {
        const uint32_t start = Psdk::getTickCount();
        if (!waitReadable(budget, params, log)) return false;
        char discard[32];
        ssize_t n;
        do {
            n = ::recv(m_fd, discard, sizeof discard, 0);
        } while (n < 0 && errno == EINTR);
        if (n == 0) {
            if (log.verboseLogging) log.logInfo("TCP connection cleanly closed by peer.");
            return true;
        }
        if (n < 0) return false;
        const uint32_t now = Psdk::getTickCount();
        // Elapsed ticks come off the budget, and a tick count not greater than start leaves it
        // unchanged. E.g. budget 30000 with 1200 ms spent gives 28800.
        if (now > start) budget = now - start >= budget ? 0 : budget - (now - start);
    }
    return false;
}
