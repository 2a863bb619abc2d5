// The roads of the connection object: which proxy it takes, the tunnel it leaves,
// and what a TLS start that cannot happen does to each road's connection.
#include <gtest/gtest.h>

#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "mail/net/proxy/FakeProxy.h"
#include "net/proxy/ClsHttpProxyClient.h"
#include "net/proxy/ClsSocksClient.h"
#include "net/socket/Socket2.h"
#include "net/socket/SocketErrors.h"

namespace {

// The 200 reply that opens the tunnel; after it the scripted proxy echoes.
const char kTunnelEstablished[] = "HTTP/1.0 200 Connection established\r\n\r\n";

struct Proxies {
    ClsSocksClient socks;
    ClsHttpProxyClient http;
    // Both proxies point at loopback; SOCKS version 0 leaves the SOCKS road unused, and an HTTP
    // port of 0 leaves the HTTP road unused.
    Proxies(int socksVersion, uint16_t socksPort, uint16_t httpPort) {
        socks.put_Version(socksVersion);
        socks.put_Hostname("127.0.0.1");
        socks.put_Port(socksPort);
        http.put_Hostname("127.0.0.1");
        http.put_Port(httpPort);
    }
};

bool connect(Socket2& connection, uint16_t targetPort, bool tls, Proxies& proxies, Logger& log) {
    SocketParams params;
    bool notResolved = false;
    int reason = 0;
    return connection.socket2Connect("127.0.0.1", targetPort, false, tls, 0, 20000, params, notResolved, reason,
                                     &proxies.socks, &proxies.http, log);
}

// A SOCKS server that grants one request (SOCKS4 or SOCKS5 without login), then
// echoes until the client closes; read gets the version byte of the request.
void grantSocks(int fd, int version, std::string& read) {
    char buffer[64];
    if (version == 5) {
        // SOCKS5: the 3-byte greeting offering one method gets the 2-byte answer choosing no
        // login.
        if (::recv(fd, buffer, 3, MSG_WAITALL) != 3) return;
        sendAll(fd, std::string("\x05\x00", 2));
        // The 10-byte request is the IPv4 form, since the target is 127.0.0.1.
        if (::recv(fd, buffer, 10, MSG_WAITALL) != 10) return;
        // Keeps the version byte as decimal text, "4" or "5", for the test to check.
        read = std::to_string(buffer[0]);
        sendAll(fd, std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x19", 10));
    } else {
        // SOCKS4: 8 bytes of header, port and address plus the terminator of an empty user id.
        if (::recv(fd, buffer, 9, MSG_WAITALL) != 9) return;
        read = std::to_string(buffer[0]);
        sendAll(fd, std::string("\x00\x5a\0\0\0\0\0\0", 8));
    }
    // Echoing lets echoes() and the TLS tests see bytes come back through the tunnel.
    echoUntilClosed(fd);
}

bool echoes(Socket2& connection) {
    Logger log;
    SocketParams params;
    if (!connection.sendBytes2("ping", 4, 2048, 20000, params, log)) return false;
    StringBuffer back;
    // Waits until "ping" has come back through the connection.
    return connection.receiveUntilMatch("ping", back, 20000, params, log);
}

TEST(ProxyRoads, Socks4GoesFirstEvenWithAnHttpProxySet) {
    LoopbackListener socksListener, httpListener;
    std::string read;
    // The SOCKS peer grants the request; the HTTP listener is never served, so any use of it would
    // show as an accepted connection.
    ScriptedPeer socks(socksListener, [&read](int fd) { grantSocks(fd, 4, read); });
    Proxies proxies(4, socksListener.port(), httpListener.port());
    Socket2 connection;
    Logger log;
    ASSERT_TRUE(connect(connection, 25, false, proxies, log)) << logText(log);
    EXPECT_TRUE(echoes(connection));
    connection.sockClose(true, false, 1000, nullptr, log);
    socks.join();
    EXPECT_EQ(read, "4");
    // acceptOne gives a negative result when no one connected within the short wait, so the HTTP
    // proxy was skipped.
    EXPECT_LT(httpListener.acceptOne(200), 0) << "the HTTP proxy was not asked";
}

// Each road is refused before it reaches a proxy, which would otherwise be told the
// port cut to 16 bits.
TEST(ProxyRoads, ATargetPortBeyondSixteenBitsIsRefusedOnEveryRoad) {
    // Version 0 takes the HTTP road, so all three roads are tried.
    for (int socksVersion : {4, 5, 0}) {
        LoopbackListener socksListener, httpListener;
        Proxies proxies(socksVersion, socksListener.port(), httpListener.port());
        Socket2 connection;
        connection.setIdleTimeoutMs(2000);
        Logger log;
        SocketParams params;
        bool notResolved = false;
        int reason = 0;
        // 65536 + 25 is 65561; cut to 16 bits it would be 25, a valid port, so it must be refused
        // before anything is sent.
        EXPECT_FALSE(connection.socket2Connect("127.0.0.1", 65536u + 25, false, false, 0, 20000, params, notResolved,
                                               reason, &proxies.socks, &proxies.http, log))
            << socksVersion;
        EXPECT_NE(logText(log).find("Port number out of range."), std::string::npos) << socksVersion << logText(log);
        // An out-of-range port is reported as an internal error, not a network failure.
        EXPECT_EQ(reason, kConnectInternalError) << socksVersion;
        EXPECT_LT(socksListener.acceptOne(200), 0) << socksVersion;
        EXPECT_LT(httpListener.acceptOne(200), 0) << socksVersion;
    }
}

TEST(ProxyRoads, HttpProxyAndItsPortZero) {
    FakeHttpProxy fake({{true, kTunnelEstablished}});
    // SOCKS is off (version 0, port 0), so the HTTP proxy carries the connection.
    Proxies proxies(0, 0, fake.port());
    {
        Socket2 connection;
        Logger log;
        ASSERT_TRUE(connect(connection, 25, false, proxies, log)) << logText(log);
        EXPECT_TRUE(echoes(connection));
    }
    fake.join();
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].rfind("CONNECT 127.0.0.1:25 HTTP/1.1\r\n", 0), 0u);

    // Port 0: not configured, so the connect goes straight to the target.
    LoopbackListener target;
    // Every proxy port 0 and SOCKS version 0: no road is configured.
    Proxies portZero(0, 0, 0);
    Socket2 connection;
    Logger log;
    // The target's own listener must then get the connection directly.
    EXPECT_TRUE(connect(connection, target.port(), false, portZero, log)) << logText(log);
    EXPECT_GE(target.acceptOne(), 0);
}

// The far end of each road only echoes, so the TLS handshake cannot complete; afterwards only the
// SOCKS4 connection stays valid.
TEST(ProxyRoads, FailedTlsStartLeavesOnlySocks4Open) {
    struct Case { int road; const char* error; bool leftOpen; };
    const Case cases[] = {
        {4, "Failed to establish SSL/TLS channel after SOCKS4 connection.", true},
        {5, "Failed to establish SSL/TLS channel after SOCKS5 connection.", false},
        {0, "Failed to establish SSL/TLS channel after HTTP proxy connection.", false},
    };
    for (const auto& c : cases) {
        LoopbackListener listener;
        std::string read;
        const int road = c.road;
        ScriptedPeer peer(listener, [&read, road](int fd) {
            // Road 0 plays the HTTP proxy on the same listener: read the CONNECT, open the tunnel,
            // then echo.
            if (road != 0) return grantSocks(fd, road, read);
            readRequest(fd);
            sendAll(fd, kTunnelEstablished);
            echoUntilClosed(fd);
        });
        // One listener serves as both proxy ports; the SOCKS version decides which protocol it
        // will be spoken to in.
        Proxies proxies(c.road, listener.port(), listener.port());
        Socket2 connection;
        Logger log;
        EXPECT_FALSE(connect(connection, 25, true, proxies, log)) << c.road;
        const std::string text = logText(log);
        EXPECT_NE(text.find("Client handshake failed. (1)"), std::string::npos) << c.road << text;
        EXPECT_NE(text.find(c.error), std::string::npos) << c.road << text;
        // Only the SOCKS4 road leaves a valid connection after the failed handshake; it is closed
        // explicitly below either way.
        EXPECT_EQ(!connection.isInvalid(), c.leftOpen) << c.road;
        connection.sockClose(true, false, 1000, nullptr, log);
    }
}

}  // namespace
