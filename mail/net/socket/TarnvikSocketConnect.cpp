// Connecting a TarnvikSocket: by name or address, dual-stack or IPv4 only, with a
// time-out the monitor can cut short.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "net/socket/AddressInfo.h"
#include "net/socket/HostnameResolve.h"
#include "net/socket/HostnameText.h"
#include "net/socket/IpAddressText.h"
#include "net/socket/SocketErrors.h"
#include "net/socket/TarnvikSocket.h"

namespace {

// Connects a TarnvikSocket to a host given by name or numeric address. connectSocket checks the
// port, reports progress, and picks connectIpv6OrIpv4 when addressInfoAvailable() is true, else
// connectIpv4. Both normalize the name, resolve it (a lookup bounded by connectTimeoutMs and the
// monitor, skipped for numeric input), put the chosen address text into m_peerAddress, create the
// descriptor and hand off to connectAddress. connectAddress starts a non-blocking connect, waits
// for writability, checks SO_ERROR and restores blocking mode. Every failure path sets
// m_connectFailReason, and lookups copy their abort and time-out flags into params so callers can
// tell why a connect ended.
int lookupFailReason(bool aborted, bool timedOut) {
    // An abort outranks a time-out: with both flags set the reason is kConnectAborted, and with
    // neither the lookup simply failed.
    return aborted ? kConnectAborted : timedOut ? kConnectDnsTimeout : kConnectDnsFailed;
}

void reportProgress(ProgressMonitor* monitor, const char* event, const char* host, uint32_t port) {
    if (monitor == nullptr) return;
    StringBuffer value(host);
    value.appendChar(':');
    value.appendUint32(port);
    monitor->progressInfo(event, value.getString());
}

// The first usable entry of the family, or null.
const AddressEntry* firstOfFamily(const AddressInfoList& list, int family) {
    for (uint32_t i = 0; i < list.count; ++i) {
        const AddressEntry& entry = list.entries[i];
        // Usable means socktype is unspecified (0) or SOCK_STREAM, so other socket types for the
        // same address are skipped and list order decides which stream entry wins.
        if (entry.family == family && (entry.socktype == 0 || entry.socktype == SOCK_STREAM)) return &entry;
    }
    return nullptr;
}

}  // namespace

// Returns true once connected. nameNotResolved can become true only on the IPv4-only path; the
// dual-stack path reports lookup trouble through m_connectFailReason and params instead.
bool TarnvikSocket::connectSocket(const char* host, uint32_t port, bool preferIpv6, uint32_t connectTimeoutMs,
                                  SocketParams& params, bool& nameNotResolved, LogBase& log) {
    LogContextExitor context(log, "connectSocket");
    // A null host is treated as an empty string so the logging and name handling below always get
    // a valid pointer.
    if (host == nullptr) host = "";
    if (log.verboseLogging) {
        log.logData("domainOrIpAddress", host);
        log.logDataUint32("port", port);
        log.logDataUint32("connectTimeoutMs", connectTimeoutMs);
    }
    // Reset before any check so a reason left by an earlier attempt never describes this one.
    m_connectFailReason = kConnectOk;
    nameNotResolved = false;
    // A rejected port counts as an internal error, and no progress event is sent for it.
    if (!checkPortNumber(port, log)) {
        m_connectFailReason = kConnectInternalError;
        return false;
    }
    reportProgress(params.progressMonitor, "SocketConnect", host, port);
    bool ok;
    // With address-info lookups available both families can be tried; otherwise only IPv4 is
    // possible and a preference for IPv6 is just logged.
    if (addressInfoAvailable()) {
        ok = connectIpv6OrIpv4(host, port, preferIpv6, connectTimeoutMs, params, log);
    } else {
        if (preferIpv6) log.logInfo("ipv6 functionality is not available for this particular runtime environment.");
        ok = connectIpv4(host, port, connectTimeoutMs, params, nameNotResolved, log);
    }
    // SocketConnected is reported only on success, so on failure the monitor sees SocketConnect
    // with no matching SocketConnected.
    if (ok) reportProgress(params.progressMonitor, "SocketConnected", host, port);
    return ok;
}

// IPv4-only connect: a dotted numeric host is used as is, anything else goes through
// domainLookup_ipv4, then the descriptor is created and connectAddress finishes the job.
bool TarnvikSocket::connectIpv4(const char* host, uint32_t port, uint32_t connectTimeoutMs, SocketParams& params,
                                bool& nameNotResolved, LogBase& log) {
    LogContextExitor context(log, "connect_ipv4");
    params.initFlags();
    m_connectFailReason = kConnectOk;
    nameNotResolved = false;
    m_peerAddress.clear();
    StringBuffer name(host);
    if (!normalizeConnectHostname(name)) {
        m_connectFailReason = kConnectEmptyHostname;
        log.logError("Cannot connect, hostname is zero length");
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    // inet_addr yields INADDR_NONE when the text is not a dotted IPv4 address, which sends the
    // name to the resolver below; sin_port and s_addr both hold network byte order.
    address.sin_addr.s_addr = inet_addr(name.getString());
    if (address.sin_addr.s_addr != INADDR_NONE) {
        // For a numeric host the peer address text is the normalized name itself.
        m_peerAddress.setSb(name);
    } else {
        uint32_t resolved = 0;
        bool aborted = false, timedOut = false;
        // The lookup writes the address text into m_peerAddress and the binary address into
        // resolved, bounded by connectTimeoutMs and cancellable through the monitor.
        const bool found = domainLookup_ipv4(name.getString(), connectTimeoutMs, params.progressMonitor,
                                             m_peerAddress, resolved, aborted, timedOut, log);
        params.aborted = aborted;
        params.timedOut = timedOut;
        // An empty m_peerAddress counts as unresolved even when the lookup reports success.
        if (!found || m_peerAddress.getSize() == 0) {
            nameNotResolved = true;
            log.logError("Cannot get host by name..");
            log.logDataSbTrimmed("hostname", name);
            m_connectFailReason = lookupFailReason(aborted, timedOut);
            return false;
        }
        if (log.verboseLogging) log.logDataSb("connectToIpAddress", m_peerAddress);
        // A zero binary address is refused as a DNS failure, but nameNotResolved stays false here
        // because the name did resolve to text.
        if (resolved == 0) {
            m_connectFailReason = kConnectDnsFailed;
            return false;
        }
        address.sin_addr.s_addr = resolved;
    }
    // The m_fd check also covers createSocket reporting success while leaving no descriptor.
    if (!createSocket(AF_INET, SOCK_STREAM, 0, log) || m_fd < 0) {
        m_connectFailReason = kConnectInternalError;
        log.logError("Cannot connect, invalid socket");
        return false;
    }
    return connectAddress(reinterpret_cast<const sockaddr*>(&address), sizeof address, connectTimeoutMs, params, log);
}

// Dual-stack connect: builds hints, resolves the name (or just parses a numeric one), picks one
// entry by family preference and connects to it.
bool TarnvikSocket::connectIpv6OrIpv4(const char* host, uint32_t port, bool preferIpv6, uint32_t connectTimeoutMs,
                                      SocketParams& params, LogBase& log) {
    LogContextExitor context(log, "connect_ipv6_or_ipv4");
    m_connectFailReason = kConnectOk;
    params.initFlags();
    m_peerAddress.clear();
    StringBuffer name(host);
    if (!normalizeConnectHostname(name)) {
        m_connectFailReason = kConnectEmptyHostname;
        log.logError("Cannot connect, hostname is zero length");
        log.logError("Failed to normalize hostname.");
        return false;
    }
    AddressHints hints;
    // AI_NUMERICSERV because the port is passed as a number; only stream sockets are asked for.
    hints.flags = AI_NUMERICSERV;
    hints.socktype = SOCK_STREAM;
    // The parsed bytes serve only to classify the text; sixteen bytes fit either family.
    unsigned char numeric[16];
    const bool isIpv4 = parseIpv4Address(name.getString(), numeric);
    // IPv6 parsing runs only when IPv4 parsing failed, so at most one of the two flags is true.
    const bool isIpv6 = !isIpv4 && parseIpv6Address(name.getString(), numeric);
    if (isIpv4 || isIpv6) {
        if (log.verboseLogging)
            log.logInfo(isIpv4 ? "This is an IPV4 numeric address." : "This is an IPV6 numeric address.");
        hints.family = isIpv4 ? AF_INET : AF_INET6;
        // A numeric host pins the family, and AI_NUMERICHOST keeps getAddressInfo from doing any
        // name lookup.
        hints.flags |= AI_NUMERICHOST;
    }
    AddressInfoList list;
    if (!isIpv4 && !isIpv6) {
        if (log.verboseLogging) log.logInfo("Multi-threaded domain to IP address resolution");
        bool aborted = false, timedOut = false;
        // Names go through resolveHostname6, which honours the time-out and monitor; numeric hosts
        // use the direct getAddressInfo call below, which takes neither.
        if (!resolveHostname6(name.getString(), port, connectTimeoutMs, params.progressMonitor, hints, list, aborted,
                              timedOut, log)) {
            // The caller learns an abort or a time-out from the flags, as on the IPv4 road.
            params.aborted = aborted;
            params.timedOut = timedOut;
            m_connectFailReason = lookupFailReason(aborted, timedOut);
            log.logError("Domain to IP address resolution failed.");
            return false;
        }
    } else {
        if (log.verboseLogging) log.logInfo("Domain to IP address resolution not needed.");
        if (!getAddressInfo(name.getString(), port, hints, list, log)) {
            log.logError("getAddressInfo failed.");
            m_connectFailReason = kConnectDnsFailed;
            return false;
        }
    }
    // A successful lookup with an empty list is still a DNS failure.
    if (list.count == 0) {
        log.logError("No address info result list.");
        m_connectFailReason = kConnectDnsFailed;
        return false;
    }
    const AddressEntry* entry = nullptr;
    // With preferIpv6 the first IPv6 stream entry wins, then the first IPv4; without it IPv4 comes
    // first, then IPv6. E.g. a list [IPv4 A, IPv6 B] gives B when IPv6 is preferred and A
    // otherwise.
    if (preferIpv6) {
        if (log.verboseLogging) log.logInfo("The application prefers IPv6 over IPv4. Looking for IPv6 addresses first...");
        entry = firstOfFamily(list, AF_INET6);
    }
    if (entry == nullptr) entry = firstOfFamily(list, AF_INET);
    if (entry == nullptr && !preferIpv6) {
        if (log.verboseLogging) log.logInfo("No IPv4 address found, checking for IPv6...");
        entry = firstOfFamily(list, AF_INET6);
    }
    if (entry == nullptr) {
        log.logError("No IPv4 or IPv6 addresses found.");
        m_connectFailReason = kConnectDnsFailed;
        return false;
    }
    const bool v6 = entry->family == AF_INET6;
    if (log.verboseLogging) log.logInfo(v6 ? "connecting to IPV6 address..." : "connecting to IPV4 address...");
    if (v6) {
        // The entry's address storage is read per family to format its bytes, so m_peerAddress
        // holds the text of the address actually dialed.
        formatIpv6Address(reinterpret_cast<const sockaddr_in6&>(entry->address).sin6_addr.s6_addr, m_peerAddress);
    } else {
        formatIpv4Address(reinterpret_cast<const unsigned char*>(
                              &reinterpret_cast<const sockaddr_in&>(entry->address).sin_addr),
                          m_peerAddress);
    }
    if (log.verboseLogging) log.logDataSb("ipAddress", m_peerAddress);
    // The socket takes the entry's own family and protocol so it matches the sockaddr passed to
    // connect.
    if (!createSocket(entry->family, SOCK_STREAM, entry->protocol, log) || m_fd < 0) {
        m_connectFailReason = kConnectInternalError;
        log.logError("Failed to create socket for connecting.");
        return false;
    }
    return connectAddress(reinterpret_cast<const sockaddr*>(&entry->address), entry->length, connectTimeoutMs,
                          params, log);
}

// Completes a connect on m_fd; every false return after the descriptor check releases the
// descriptor, so a failed connect leaves no open socket.
bool TarnvikSocket::connectAddress(const sockaddr* address, uint32_t length, uint32_t connectTimeoutMs,
                                   SocketParams& params, LogBase& log) {
    LogContextExitor context(log, "connect", log.verboseLogging);
    if (m_fd < 0) {
        m_connectFailReason = kConnectInternalError;
        log.logError("Cannot connect, invalid socket");
        return false;
    }
    // Non-blocking mode makes connect return at once so the wait below can honour the time-out and
    // aborts.
    setNonBlocking(true);
    int rc = ::connect(m_fd, address, socklen_t(length));
    // errno is captured immediately, before logging or other calls can change it.
    const int err = rc == 0 ? 0 : errno;
    // EINPROGRESS, EINTR and EAGAIN mean the connect may still be under way; any other error is an
    // immediate refusal.
    if (rc != 0 && err != EINPROGRESS && err != EINTR && err != EAGAIN) {
        m_connectFailReason = kConnectRejected;
        reportSocketError(socketErrorFromErrno(err), &params, log);
        releaseDescriptor();
        return false;
    }
    if (rc != 0) {
        if (log.verboseLogging) log.logInfo("Waiting for the connect to complete...");
        // A zero time-out waits kSixHoursMs rather than forever; connectForm true makes POLLERR or
        // POLLHUP count as failure.
        if (!waitWriteable(connectTimeoutMs == 0 ? kSixHoursMs : connectTimeoutMs, true, params, log)) {
            // Abort outranks time-out; a wait that ended for neither reason, such as an error
            // event, is treated as a refusal.
            m_connectFailReason =
                params.aborted ? kConnectAborted : params.timedOut ? kConnectTimeout : kConnectRejected;
            params.logSocketResults("failedWaitToConnect", log);
            releaseDescriptor();
            return false;
        }
        int soError = 0;
        socklen_t soLength = sizeof soError;
        // Writability alone does not prove success; SO_ERROR holds the outcome of the non-blocking
        // connect. If it cannot be read, the connect is taken as successful.
        if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) != 0) {
            log.logError("Failed to get SO_ERROR on socket.");
        } else if (soError != 0) {
            log.logError("getsockopt indicates an error.");
            reportSocketError(socketErrorFromErrno(soError), nullptr, log);
            m_connectFailReason = kConnectRejected;
            releaseDescriptor();
            return false;
        }
    }
    // Blocking mode is restored once the connect has completed.
    setNonBlocking(false);
    m_connected = true;
    if (log.verboseLogging) {
        StringBuffer myIp;
        uint32_t myPort = 0;
        if (getSockName(myIp, myPort, log)) {
            log.logDataSb("myIP", myIp);
            log.logDataUint32("myPort", myPort);
        }
        log.logInfo("socket connect successful.");
    }
    return true;
}
