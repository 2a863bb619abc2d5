/*
 * Runs a SOCKS4 connect. The target is resolved locally to an IPv4 address, the SOCKS server is
 * reached through connectToSocksServer, and socks4Request sends the header with the user ID and
 * reads the eight-byte reply. Settings come from ClsSocksClient, and the checks on host, port,
 * name length and address all run before any connection is made.
 */
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "net/proxy/ClsSocksClient.h"
#include "net/proxy/SocksCommon.h"
#include "net/proxy/SocksConnect.h"
#include "net/socket/HostnameResolve.h"
#include "net/socket/IpAddressText.h"
#include "net/socket/TarnvikSocket.h"

namespace {
// The SOCKS4 reply code for a granted request.
constexpr uint8_t kRequestGranted = 90;
}

bool socks4Request(TarnvikSocket& socket, const unsigned char ipv4[4], uint32_t targetPort, const StringBuffer& username,
                   uint32_t readTimeoutMs, SocketParams& status, LogBase& log) {
    // Eight header bytes, up to kMaxSocksField name bytes and the NUL; this holds only because
    // callers check the name with socksFieldFits first.
    uint8_t request[8 + kMaxSocksField + 1];
    // Version 4 and command 1 (connect), then the port in network order: 587 becomes 0x02, 0x4B.
    request[0] = 4;
    request[1] = 1;
    request[2] = uint8_t(targetPort >> 8);
    request[3] = uint8_t(targetPort);
    std::memcpy(request + 4, ipv4, 4);
    std::memcpy(request + 8, username.getString(), username.getSize());
    request[8 + username.getSize()] = 0;
    // Nine bytes plus the name: the eight-byte header, the name and its terminating NUL.
    if (!socket.sendBytes(request, 9 + username.getSize(), 2048, readTimeoutMs, status, log)) {
        log.logError("Failed to send connect request to SOCKS4 server.");
        return false;
    }
    uint8_t reply[8];
    uint32_t received = 0;
    if (!socket.receiveNBytes(reply, 8, readTimeoutMs, status, received, log)) {
        log.logError("Failed to receive reply to SOCKS4 connect request.");
        return false;
    }
    // Only byte 1 of the reply decides; the other seven are read to consume the reply.
    if (reply[1] != kRequestGranted) {
        log.logError("SOCKS4 connect request denied.");
        log.logDataLong("resultCode", reply[1]);
        return false;
    }
    return true;
}

bool Socks4Connect(TarnvikSocket& socket, const char* targetHost, uint32_t targetPort, bool preferIpv6,
                   const char* bindAddress, uint32_t connectTimeoutMs, uint32_t readTimeoutMs, SocketParams& status,
                   LogBase& log, bool& dnsFailed, int& failReason, ClsSocksClient& settings) {
    LogContextExitor context(log, "SOCKS4");
    // Reset so that a failure before the server connect reports neither; a failed lookup of the
    // target leaves dnsFailed false.
    dnsFailed = false;
    failReason = 0;
    StringBuffer socksHost, username;
    settings.getHostname(socksHost);
    settings.getUsername(username);
    const int32_t socksPort = settings.getPort();
    log.logDataSb("socksHostname", socksHost);
    log.logDataLong("socksPort", socksPort);
    log.logDataSb("socksUsername", username);
    reportSocksProgress(status, "Socks4Connect", socksHost, targetPort);
    // Missing settings fail before anything is resolved or connected.
    if (socksPort == 0 || socksHost.getSize() == 0) {
        log.logError("No SOCKS4 hostname and/or port");
        return false;
    }
    if (!socksFieldFits(username, "SOCKS4 username", log)) return false;

    StringBuffer address;
    if (!dnsLookupOrIpAddress(targetHost, connectTimeoutMs, status, address, log)) {
        log.logError("DNS lookup of target hostname failed. (for SOCKS4)");
        log.logData("hostname", targetHost);
        return false;
    }
    unsigned char ipv4[4];
    // A target that resolves to an IPv6 address fails here, since the request carries only four
    // address bytes.
    if (!parseIpv4Address(address.getString(), ipv4)) {
        log.logError("Invalid SOCKS4 destination IP address");
        log.logDataSb("ipAddr", address);
        return false;
    }
    // The SOCKS server is connected only after the target address is known, so a bad target costs
    // no connection.
    if (!connectToSocksServer(socket, socksHost, uint32_t(socksPort), preferIpv6, bindAddress, connectTimeoutMs,
                              status, dnsFailed, failReason, log)) {
        log.logError("Failed to connect to SOCKS4 server.");
        log.logDataSb("socksHostname", socksHost);
        log.logDataLong("socksPort", socksPort);
        return false;
    }

    return socks4Request(socket, ipv4, targetPort, username, readTimeoutMs, status, log);
}
