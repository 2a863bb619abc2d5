/*
 * Manages the TCP socket's descriptor and options: adopting a connected descriptor, moving one
 * between objects, creating and binding a new one, and reading the local address. Send and receive
 * buffer sizes are stored even without a descriptor. applyBufferSizes pushes them to the
 * descriptor whenever one is created, adopted or moved in. A bind address or port, once set, makes
 * createSocket bind before returning, and if the bind fails the new descriptor is released.
 */
#include "net/socket/TarnvikSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "net/socket/IpAddressText.h"
#include "net/socket/HostnameText.h"
#include "net/socket/SocketErrors.h"

namespace {

// In range (4,096 .. 1,048,576): rounded down to a multiple of 4,096; else 0.
uint32_t usableBufferSize(uint32_t size) {
    // 10,000 becomes 8,192 and 4,096 stays 4,096. Both 4,095 and 1,048,577 give 0, which callers
    // treat as "don't set".
    if (size < 4096 || size > 1048576) return 0;
    return size - size % 4096;
}

}  // namespace

TarnvikSocket::TarnvikSocket() : m_family(AF_INET) {}

TarnvikSocket::~TarnvikSocket() {
    // Nothing to close without a descriptor. With one, a 10 ms drain runs with a discarding log,
    // because a destructor has no caller's log.
    if (m_fd < 0) return;
    LogNull quiet;
    terminateConnection(10, nullptr, quiet);
}

void TarnvikSocket::releaseDescriptor() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    // Clearing m_connected here keeps the flag from claiming a connection after the descriptor is
    // gone.
    m_connected = false;
}

void TarnvikSocket::closeSocketNow() { releaseDescriptor(); }

bool TarnvikSocket::adoptConnected(int fd, LogBase& log) {
    if (fd < 0) {
        log.logError("No descriptor to adopt.");
        return false;
    }
    if (m_fd >= 0) {
        LogNull quiet;
        // Any connection held before is terminated quietly, so adopting never leaks the old
        // descriptor.
        terminateConnection(10, nullptr, quiet);
    }
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // If getsockname fails, the descriptor is treated as a local (AF_UNIX) socket, for example a
    // socketpair end.
    m_family = getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 ? local.ss_family : AF_UNIX;
    m_fd = fd;
    m_connected = true;
    // The adopted descriptor has no known peer, so the peer address and the previous fail reason
    // are cleared.
    m_connectFailReason = 0;
    m_peerAddress.clear();
    applyBufferSizes(log);
    return true;
}

bool TarnvikSocket::takeSocketFrom(TarnvikSocket& other) {
    // Moving a socket into itself would terminate the very connection being moved, so it returns
    // at once.
    if (&other == this) return true;
    if (m_fd >= 0) {
        LogNull quiet;
        terminateConnection(10, nullptr, quiet);
    }
    m_bindAddress.setSb(other.m_bindAddress);
    m_bindPort = other.m_bindPort;
    m_family = other.m_family;
    m_fd = other.m_fd;
    m_connected = other.m_connected;
    m_peerAddress.setSb(other.m_peerAddress);
    m_connectFailReason = other.m_connectFailReason;
    m_acceptedConnection = other.m_acceptedConnection;
    m_sendBufferSize = other.m_sendBufferSize;
    m_receiveBufferSize = other.m_receiveBufferSize;
    // The other object loses its descriptor, so its destructor won't close the connection now
    // owned here. The bandwidth throttles aren't copied; each object keeps its own.
    other.m_fd = -1;
    other.m_connected = false;
    LogNull quiet;
    applyBufferSizes(quiet);
    return true;
}

void TarnvikSocket::setBindAddress(const char* address, uint32_t port) {
    m_bindAddress.setString(address);
    cleanBindAddress(m_bindAddress);
    m_bindPort = port;
}

void TarnvikSocket::setSocketBuffer(bool send, uint32_t size, LogBase& log) {
    uint32_t& stored = send ? m_sendBufferSize : m_receiveBufferSize;
    // Repeating the stored size does nothing. An out-of-range size leaves the earlier value in
    // place.
    if (size == stored) return;
    const uint32_t usable = usableBufferSize(size);
    if (usable == 0) return;
    stored = usable;
    // Without a descriptor the size is only remembered. createSocket or adoption applies it later.
    if (m_fd < 0) return;
    if (send) {
        if (log.verboseLogging) {
            log.logInfo("Setting SO_SNDBUF size");
            log.logDataUint32("sendBufSize", usable);
        }
    } else {
        log.logInfo("Setting SO_RCVBUF size");
        log.logDataUint32("recvBufSize", usable);
    }
    const int value = int(usable);
    setsockopt(m_fd, SOL_SOCKET, send ? SO_SNDBUF : SO_RCVBUF, &value, sizeof value);
}

void TarnvikSocket::setSoSndBuf(uint32_t size, LogBase& log) { setSocketBuffer(true, size, log); }
void TarnvikSocket::setSoRcvBuf(uint32_t size, LogBase& log) { setSocketBuffer(false, size, log); }

void TarnvikSocket::applyBufferSizes(LogBase& log) {
    if (m_fd < 0) return;
    // Stored sizes of 0 (never set) are skipped, leaving the system default.
    if (const uint32_t send = usableBufferSize(m_sendBufferSize)) {
        if (log.verboseLogging) log.logDataUint32("sendBufSize", send);
        const int value = int(send);
        setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &value, sizeof value);
    }
    if (const uint32_t receive = usableBufferSize(m_receiveBufferSize)) {
        if (log.verboseLogging) log.logDataUint32("recvBufSize", receive);
        const int value = int(receive);
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &value, sizeof value);
    }
}

void TarnvikSocket::setTcpNoDelay(bool on, LogBase& log) {
    // Without a descriptor this has no effect, and the setting isn't remembered for a later
    // socket.
    if (m_fd < 0) return;
    if (log.verboseLogging) log.logInfo(on ? "Turning on TCP_NODELAY." : "Turning off TCP_NODELAY.");
    const int value = on ? 1 : 0;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

bool TarnvikSocket::setKeepAlive(bool on, LogBase&) {
    if (m_fd < 0) return false;
    const int value = on ? 1 : 0;
    // The setsockopt result is ignored. Any open descriptor reports true.
    setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value);
    return true;
}

void TarnvikSocket::logSocketOptions(LogBase& log) {
    if (m_fd < 0) return;
    LogContextExitor context(log, "socketOptions");
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &value, &length) == 0) log.logDataLong("SO_SNDBUF", value);
    // getsockopt overwrites the length, so it is reset before each query.
    length = sizeof value;
    if (getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &value, &length) == 0) log.logDataLong("SO_RCVBUF", value);
    length = sizeof value;
    if (getsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0) log.logDataLong("TCP_NODELAY", value);
}

bool TarnvikSocket::getSockName(StringBuffer& address, uint32_t& port, LogBase& log) {
    // The outputs are cleared first, so every failure leaves an empty address and port 0.
    address.clear();
    port = 0;
    const bool v6 = m_family == AF_INET6;
    LogContextExitor context(log, v6 ? "tv_getsockname_ipv6" : "tv_getsockname_ipv4");
    if (m_fd < 0) {
        log.logError("Cannot get socket name: INVALID_SOCKET.");
        return false;
    }
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        log.logError(v6 ? "Failed to getsockname ipv6" : "Failed to getsockname");
        reportLastSocketError(nullptr, log);
        return false;
    }
    if (local.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(local);
        port = ntohs(in6.sin6_port);
        return formatIpv6Address(in6.sin6_addr.s6_addr, address);
    }
    // A local address that is neither IPv4 nor IPv6 gives false without logging anything.
    if (local.ss_family != AF_INET) return false;
    const auto& in4 = reinterpret_cast<const sockaddr_in&>(local);
    port = ntohs(in4.sin_port);
    return formatIpv4Address(reinterpret_cast<const unsigned char*>(&in4.sin_addr), address);
}

void TarnvikSocket::setNonBlocking(bool on) {
    if (m_fd < 0) return;
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = fcntl(m_fd, F_GETFL, 0);
    if (flags < 0) return;
    fcntl(m_fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

bool TarnvikSocket::createSocket(int family, int socktype, int protocol, LogBase& log) {
    LogContextExitor context(log, "createSocket", log.verboseLogging);
    // An earlier descriptor is closed first, so each call owns exactly one new descriptor.
    releaseDescriptor();
    // SOCK_CLOEXEC keeps the descriptor from passing into programs this process executes.
    m_fd = ::socket(family, socktype | SOCK_CLOEXEC, protocol);
    if (m_fd < 0) {
        log.logDataLong("ai_family", family);
        log.logDataLong("ai_socktype", socktype);
        log.logDataLong("ai_protocol", protocol);
        reportLastSocketError(nullptr, log);
        return false;
    }
    m_family = family;
    // Buffer sizes are applied before binding and connecting.
    applyBufferSizes(log);
    // Without a bind address or port, the system picks the local end when the socket connects.
    if (m_bindAddress.getSize() == 0 && m_bindPort == 0) return true;
    log.logDataSb("bindIpAddr", m_bindAddress);
    if (m_bindPort != 0) log.logDataUint32("bindPort", m_bindPort);
    if (bindLocal(log)) return true;
    log.logError("Failed to bind to local IP address");
    releaseDescriptor();
    return false;
}

bool TarnvikSocket::bindLocal(LogBase& log) {
    sockaddr_storage local{};
    socklen_t length = 0;
    if (m_family == AF_INET6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(local);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(uint16_t(m_bindPort));
        // An empty IPv6 bind address leaves the zeroed structure, which is the any-address.
        if (m_bindAddress.getSize() != 0 && !parseIpv6Address(m_bindAddress.getString(), in6.sin6_addr.s6_addr)) {
            log.logError("Invalid IPv6 address");
            log.logDataSb("ipv6Addr", m_bindAddress);
            return false;
        }
        length = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(local);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(uint16_t(m_bindPort));
        in4.sin_addr.s_addr = m_bindAddress.getSize() != 0 ? inet_addr(m_bindAddress.getString()) : INADDR_ANY;
        length = sizeof in4;
    }
    // The same length goes to the log and to bind, so the logged bytes are exactly what bind
    // receives.
    log.logDataQpBytes("bindSockAddr", &local, length);
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), length) == 0) {
        log.logInfo("Socket bind successful.");
        return true;
    }
    reportLastSocketError(nullptr, log);
    log.logError("Socket bind failed.");
    return false;
}
