/*
 * Runs a SOCKS5 connect. Socks5Connect reads host, port, name and password from ClsSocksClient,
 * checks them and the target, connects to the SOCKS server, and passes the socket to
 * socks5Handshake. That drives one Socks5Exchange through its steps in order: the method offer,
 * then the login when the server picks it, then the connect request with its reply and bound
 * address. Each step logs its own error, and a failed handshake terminates the connection.
 */
#include <cstring>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "net/proxy/ClsSocksClient.h"
#include "net/proxy/SocksCommon.h"
#include "net/proxy/SocksConnect.h"
#include "net/socket/IpAddressText.h"
#include "net/socket/TarnvikSocket.h"

namespace {

// Method codes and address types of the SOCKS5 protocol.
constexpr uint8_t kNoAuthentication = 0;
constexpr uint8_t kUsernamePassword = 2;
constexpr uint8_t kAddressIpv4 = 1;
constexpr uint8_t kAddressDomain = 3;
constexpr uint8_t kAddressIpv6 = 4;

// Also true for an empty text; the caller rejects an empty target first.
bool onlyDigitsAndDots(const StringBuffer& text) {
    for (uint32_t i = 0; i < text.getSize(); ++i) {
        const unsigned char c = text.charAt(i);
        if (c != '.' && (c < '0' || c > '9')) return false;
    }
    return true;
}

// One exchange step of the handshake: each failure logs its own error.
class Socks5Exchange {
public:
    // Holds references only, so the socket, status and log must outlive the object.
    Socks5Exchange(TarnvikSocket& socket, uint32_t readTimeoutMs, SocketParams& status, LogBase& log)
        : m_socket(socket), m_timeoutMs(readTimeoutMs), m_status(status), m_log(log) {}

    bool send(const uint8_t* bytes, uint32_t count, const char* error) {
        if (m_socket.sendBytes(bytes, count, 2048, m_timeoutMs, m_status, m_log)) return true;
        m_log.logError(error);
        return false;
    }
    bool receive(uint8_t* bytes, uint32_t count, const char* error) {
        uint32_t received = 0;
        if (m_socket.receiveNBytes(bytes, count, m_timeoutMs, m_status, received, m_log)) return true;
        m_log.logError(error);
        return false;
    }
    bool offerMethods(bool withLogin, uint8_t& chosen);
    bool login(const StringBuffer& username, const StringBuffer& password);
    bool requestConnect(const StringBuffer& target, bool isIpv4, const unsigned char ipv4[4], uint32_t port);

private:
    TarnvikSocket& m_socket;
    uint32_t m_timeoutMs;
    SocketParams& m_status;
    LogBase& m_log;
};

// Both methods are offered only with a name and a password, otherwise only no authentication; the
// server's choice is byte 1 of its two-byte reply.
bool Socks5Exchange::offerMethods(bool withLogin, uint8_t& chosen) {
    const uint8_t both[4] = {5, 2, kNoAuthentication, kUsernamePassword};
    const uint8_t none[3] = {5, 1, kNoAuthentication};
    if (!withLogin) m_log.logInfo("No SOCKS5 username and/or password, requesting No-Authentication...");
    if (!send(withLogin ? both : none, withLogin ? 4 : 3, "Failed to send version identifier to SOCKS5 server."))
        return false;
    uint8_t reply[2];
    if (!receive(reply, 2, "Failed to receive method-select reply from SOCKS5 server.")) return false;
    chosen = reply[1];
    return true;
}

// The login is version 1 followed by name and password, each after a one-byte length; the buffer
// fits two 255-byte fields and three single bytes.
bool Socks5Exchange::login(const StringBuffer& username, const StringBuffer& password) {
    if (username.getSize() == 0) {
        m_log.logError("SOCKS5 username is empty.");
        return false;
    }
    if (password.getSize() == 0) {
        m_log.logError("SOCKS5 password is empty.");
        return false;
    }
    uint8_t request[3 + 2 * kMaxSocksField];
    uint32_t n = 0;
    request[n++] = 1;
    request[n++] = uint8_t(username.getSize());
    std::memcpy(request + n, username.getString(), username.getSize());
    n += username.getSize();
    request[n++] = uint8_t(password.getSize());
    std::memcpy(request + n, password.getString(), password.getSize());
    n += password.getSize();
    const bool sent = send(request, n, "Failed to send username/password to SOCKS5 server.");
    // The buffer holding the password is wiped whether or not the send succeeded.
    explicit_bzero(request, sizeof request);
    if (!sent) return false;
    uint8_t reply[2];
    if (!receive(reply, 2, "Failed to receive username/password reply from SOCKS5 server.")) return false;
    // A nonzero status byte is a rejection.
    if (reply[1] != 0) {
        m_log.logError("SOCKS5 server rejected username/password");
        m_log.logDataSb("username", username);
        return false;
    }
    return true;
}

// Version 5, command 1 (connect), a reserved zero, the address type, the address and the port in
// network order; "smtp.example.org" takes 4 + 1 + 16 + 2 = 23 bytes, and the buffer covers a
// 255-byte name.
bool Socks5Exchange::requestConnect(const StringBuffer& target, bool isIpv4, const unsigned char ipv4[4],
                                    uint32_t port) {
    uint8_t request[7 + kMaxSocksField];
    uint32_t n = 0;
    request[n++] = 5;
    request[n++] = 1;
    request[n++] = 0;
    if (isIpv4) {
        request[n++] = kAddressIpv4;
        std::memcpy(request + n, ipv4, 4);
        n += 4;
    } else {
        request[n++] = kAddressDomain;
        request[n++] = uint8_t(target.getSize());
        std::memcpy(request + n, target.getString(), target.getSize());
        n += target.getSize();
    }
    request[n++] = uint8_t(port >> 8);
    request[n++] = uint8_t(port);
    if (!send(request, n, "Failed to send connection request to SOCKS5 server.")) return false;

    // The reply opens with version, status, a reserved byte and the type of the bound address that
    // follows.
    uint8_t reply[4];
    if (!receive(reply, 4, "Failed to receive response from SOCKS5 server..")) return false;
    if (reply[1] != 0) {
        m_log.logError("SOCKS5 server rejected connection request");
        m_log.logDataLong("status", reply[1]);
        return false;
    }
    // The bound address is read to get past it, and dropped.
    uint8_t bound[kMaxSocksField];
    // The type sets how many bytes follow: a length byte and that many name bytes, 4 for IPv4, 16
    // for IPv6. bound holds the longest, 255. An unknown type fails because the reply's length
    // cannot be known.
    switch (reply[3]) {
    case kAddressDomain: {
        uint8_t length = 0;
        if (!receive(&length, 1, "Failed to receive domain name length from SOCKS5 server.")) return false;
        m_log.logDataLong("domainNameLen", length);
        if (length != 0 && !receive(bound, length, "Failed to receive domain name from SOCKS5 server.")) return false;
        break;
    }
    case kAddressIpv4:
        if (!receive(bound, 4, "Failed to receive IPv4 address from SOCKS5 server.")) return false;
        break;
    case kAddressIpv6:
        if (!receive(bound, 16, "Failed to receive IPv6 address from SOCKS5 server.")) return false;
        break;
    default:
        m_log.logError("Invalid response from SOCKS5 server");
        return false;
    }
    // The two port bytes end the reply; after them the socket carries the target's stream.
    return receive(bound, 2, "Failed to receive port reply from SOCKS5 server.");
}

}  // namespace

bool socks5Handshake(TarnvikSocket& socket, const StringBuffer& target, uint32_t targetPort,
                     const StringBuffer& username, const StringBuffer& password, uint32_t readTimeoutMs,
                     SocketParams& status, LogBase& log) {
    // A target that parses as IPv4 is sent as four bytes, any other text as a domain name for the
    // server to resolve.
    unsigned char ipv4[4] = {};
    const bool isIpv4 = parseIpv4Address(target.getString(), ipv4);
    Socks5Exchange exchange(socket, readTimeoutMs, status, log);
    bool ok = false;
    uint8_t method = 0;
    if (exchange.offerMethods(username.getSize() != 0 && password.getSize() != 0, method)) {
        if (method == kNoAuthentication) {
            log.logInfo("SOCKS5 server is allowing no authentication.");
            ok = exchange.requestConnect(target, isIpv4, ipv4, targetPort);
        } else if (method == kUsernamePassword) {
            log.logInfo("SOCKS5 server selected username/password authentication.");
            ok = exchange.login(username, password) && exchange.requestConnect(target, isIpv4, ipv4, targetPort);
        } else {
            log.logError("No acceptable SOCKS5 methods");
            log.logDataLong("method", method);
        }
    }
    return ok;
}

bool Socks5Connect(TarnvikSocket& socket, const char* targetHost, uint32_t targetPort, bool preferIpv6,
                   const char* bindAddress, uint32_t connectTimeoutMs, uint32_t readTimeoutMs, SocketParams& status,
                   LogBase& log, bool& dnsFailed, int& failReason, ClsSocksClient& settings) {
    dnsFailed = false;
    failReason = 0;
    StringBuffer socksHost, username, password;
    settings.getHostname(socksHost);
    settings.getUsername(username);
    settings.getPassword(password);
    const int32_t socksPort = settings.getPort();
    // The guard clears the password copy on every return below.
    struct Wipe {
        StringBuffer& secret;
        ~Wipe() { secret.secureClear(); }
    } wipe{password};
    if (socksPort == 0 || socksHost.getSize() == 0) {
        log.logError("No SOCKS5 hostname and/or port");
        return false;
    }
    reportSocksProgress(status, "Socks5Connect", socksHost, targetPort);
    LogContextExitor context(log, "SOCKS5");
    log.logDataSb("socksHostname", socksHost);
    log.logDataLong("socksPort", socksPort);
    log.logDataSb("socksUsername", username);

    // A null target reads as empty and is rejected.
    StringBuffer target(targetHost != nullptr ? targetHost : "");
    target.trimWhitespace();
    if (target.getSize() == 0) {
        log.logError("No target hostname for SOCKS5 connection.");
        return false;
    }
    unsigned char ipv4[4];
    // Exactly four parts of 0 to 255: "10.0.0.256" must not become 10.0.0.0.
    if (onlyDigitsAndDots(target) && !parseIpv4Address(target.getString(), ipv4)) {
        log.logError("Invalid SOCKS5 destination IP address");
        log.logDataSb("ipAddress3", target);
        return false;
    }
    // All one-byte-length fields are checked before connecting, so nothing is sent for an
    // over-long field.
    if (!socksFieldFits(target, "SOCKS5 destination domain name", log) ||
        !socksFieldFits(username, "SOCKS5 username", log) || !socksFieldFits(password, "SOCKS5 password", log))
        return false;
    // A failed connect returns without terminating; only a failed handshake does that.
    if (!connectToSocksServer(socket, socksHost, uint32_t(socksPort), preferIpv6, bindAddress, connectTimeoutMs,
                              status, dnsFailed, failReason, log)) {
        log.logError("Failed to connect to SOCKS5 server.");
        log.logDataSb("socksHostname", socksHost);
        log.logDataLong("socksPort", socksPort);
        return false;
    }

    const bool ok = socks5Handshake(socket, target, targetPort, username, password, readTimeoutMs, status, log);
    if (!ok) socket.terminateConnection(readTimeoutMs, status.progressMonitor, log);
    return ok;
}
