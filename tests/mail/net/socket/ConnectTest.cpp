// Connects to loopback listeners of the test's own, by literal, by "localhost" and by
// names the resolver seam answers, on both roads (dual-stack and IPv4 only).
#include <gtest/gtest.h>


#include "foundation/Logger.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "mail/net/socket/LoopbackPeer.h"
#include "net/socket/SocketErrors.h"
#include "net/socket/TarnvikSocket.h"

namespace {

// addressInfo goes to setAddressInfoAvailable. SeamResolverScope's destructor sets it back to
// true, so a test that ends on the IPv4-only road does not leave it off.
struct Road { bool addressInfo; const char* name; };
constexpr Road kRoads[] = {{true, "dual-stack"}, {false, "IPv4 only"}};

TEST(ConnectSocket, ByLiteralAndLocalhostOnBothRoads) {
    SeamResolverScope seam;
    LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    for (const Road& road : kRoads) {
        setAddressInfoAvailable(road.addressInfo);
        // A dotted literal, a mixed-case name, and a padded URL form. The names must be trimmed,
        // stripped of scheme and slash, and matched without regard to case, all ending at
        // 127.0.0.1.
        for (const char* host : {"127.0.0.1", "LocalHost", " http://localhost/ "}) {
            TarnvikSocket socket;
            SocketParams params;
            Logger log;
            // A caller that starts the socket layer before connecting goes on to connect.
            ASSERT_TRUE(TarnvikSocket::checkStartupWSA() && TarnvikSocket::startupWSA(log));
            // Starts true, so the check that follows shows connectSocket clears it on success.
            bool notResolved = true;
            ASSERT_TRUE(socket.connectSocket(host, listener.port(), false, 20000, params, notResolved, log))
                << road.name << " " << host << "\n" << logText(log);
            EXPECT_FALSE(notResolved);
            EXPECT_STREQ(socket.getPeerAddress().getString(), "127.0.0.1") << host;
            std::string peer;
            // Accepting proves the connection reached this listener and not just some port; the
            // peer text is the client's own loopback address.
            const int fd = listener.acceptOne(20000, &peer);
            EXPECT_GE(fd, 0);
            EXPECT_EQ(peer, "127.0.0.1");
            ::close(fd);
        }
    }
}

TEST(ConnectSocket, ByIpv6Loopback) {
    LoopbackListener listener(AF_INET6);
    // Some hosts have IPv6 off or no ::1; the test skips there instead of failing.
    if (!listener.ok()) GTEST_SKIP() << "this machine has no IPv6 loopback";
    TarnvikSocket socket;
    SocketParams params;
    Logger log;
    bool notResolved = false;
    ASSERT_TRUE(socket.connectSocket("::1", listener.port(), false, 20000, params, notResolved, log)) << logText(log);
    EXPECT_STREQ(socket.getPeerAddress().getString(), "::1");
    std::string peer;
    const int fd = listener.acceptOne(20000, &peer);
    EXPECT_EQ(peer, "::1");
    ::close(fd);
}

// The listener that accepts tells which family the connect chose.
TEST(ConnectSocket, FamilyChoiceOfResolvedNames) {
    LoopbackListener v4;
    LoopbackListener v6(AF_INET6);
    if (!v6.ok()) GTEST_SKIP() << "this machine has no IPv6 loopback";
    ASSERT_TRUE(v4.ok());
    SeamResolverScope seam;
    // connectSocket gets port 0 below. The listeners are reached only through the ports the seam
    // writes into its answers, which also tells the two families apart.
    SeamNames::get().v4Port = v4.port();
    SeamNames::get().v6Port = v6.port();
    struct Case { const char* host; bool preferIpv6; const char* expected; };
    // dual.test answers IPv4 first. The preference flag picks ::1 only when an IPv6 answer exists.
    // A single-family name is used whatever the preference.
    const Case cases[] = {
        {"dual.test", false, "127.0.0.1"},
        {"dual.test", true, "::1"},
        {"v6.test", false, "::1"},   // IPv6 only: used even when not preferred
        {"v6.test", true, "::1"},
        {"v4.test", true, "127.0.0.1"},
    };
    for (const Case& c : cases) {
        TarnvikSocket socket;
        SocketParams params;
        Logger log;
        bool notResolved = false;
        ASSERT_TRUE(socket.connectSocket(c.host, 0, c.preferIpv6, 20000, params, notResolved, log))
            << c.host << "\n" << logText(log);
        EXPECT_STREQ(socket.getPeerAddress().getString(), c.expected) << c.host << " " << c.preferIpv6;
        // The connect completes through the listen queue, so the connection is taken from
        // whichever listener the expected family points to.
        LoopbackListener& accepting = std::string(c.expected) == "::1" ? v6 : v4;
        const int fd = accepting.acceptOne(20000);
        EXPECT_GE(fd, 0) << c.host;
        ::close(fd);
    }
}

// The kernel picks a free port, and the listener closes it on return, so a later connect to that
// port is expected to be refused.
uint16_t closedPort() {
    LoopbackListener gone;
    return gone.port();   // closed when gone goes
}

TEST(ConnectSocket, FailReasonsAreLogged) {
    SeamResolverScope seam;
    FullListener full;
    const uint16_t closed = closedPort();
    LoopbackListener live;   // cut to 16 bits, 65536 + its port would reach it
    for (const Road& road : kRoads) {
        setAddressInfoAvailable(road.addressInfo);
        struct Case {
            const char* what;
            const char* host;
            uint32_t port;
            uint32_t timeoutMs;
            bool abort;
            int reason;
            const char* text;
        };
        // "  " is empty once trimmed. slow.test blocks in the seam until the gate opens, so the
        // 300 ms limit gives a DNS timeout. With an abort requested before the call, the same
        // lookup reports the abort instead, even with a zero timeout. The stuck lookup threads are
        // waited out by the scope's destructor.
        const Case cases[] = {
            {"empty name", "  ", 25, 1000, false, kConnectEmptyHostname, "Empty hostname"},
            {"unknown name", "nowhere.test", 25, 20000, false, kConnectDnsFailed, "DNS lookup failed"},
            {"slow name server", "slow.test", 25, 300, false, kConnectDnsTimeout, "DNS timeout"},
            {"abort during lookup", "slow.test", 25, 0, true, kConnectAborted, "App aborted in event callback"},
            {"full backlog", "127.0.0.1", full.port(), 500, false, kConnectTimeout, "Timeout"},
            {"closed port", "127.0.0.1", closed, 20000, false, kConnectRejected, "Connection rejected"},
            {"port beyond 16 bits", "127.0.0.1", 65536u + live.port(), 20000, false, kConnectInternalError,
             "Internal error"},
        };
        for (const Case& c : cases) {
            // FullListener answers 0 when it never saw a connect stay pending, so there is no
            // backlog to time out against.
            if (c.port == 0) {
                std::printf("[ SKIPPED  ] %s: the kernel completed every connect to the full listener\n", c.what);
                continue;
            }
            // No event and a 50 ms heartbeat; the abort is requested before connecting, so the
            // first check sees it.
            ProgressMonitor monitor(nullptr, 50, 0);
            if (c.abort) monitor.abortEvent().requestAbort();
            SocketParams params(&monitor);
            TarnvikSocket socket;
            Logger log;
            bool notResolved = false;
            EXPECT_FALSE(socket.connectSocket(c.host, c.port, false, c.timeoutMs, params, notResolved, log))
                << road.name << ": " << c.what;
            EXPECT_EQ(socket.getConnectFailReason(), c.reason) << road.name << ": " << c.what << "\n" << logText(log);
            // Writes "ConnectFailReason: " and the reason's text into the log, which the next
            // check searches.
            logConnectFailReason(socket.getConnectFailReason(), log);
            EXPECT_NE(logText(log).find(std::string("ConnectFailReason: ") + c.text), std::string::npos)
                << road.name << ": " << c.what << "\n" << logText(log);
            EXPECT_EQ(params.aborted, c.abort) << road.name << ": " << c.what;
            // timedOut is set for the DNS timeout and the connect timeout alone, never for
            // rejection or abort.
            EXPECT_EQ(params.timedOut, c.reason == kConnectDnsTimeout || c.reason == kConnectTimeout) << c.what;
            // After every failure the socket is left invalid, not half open.
            EXPECT_TRUE(socket.isInvalid()) << c.what;
        }
    }
    EXPECT_LT(live.acceptOne(200), 0);
}

TEST(ConnectSocket, BindsTheLocalAddressThePeerSees) {
    LoopbackListener listener;
    TarnvikSocket socket;
    socket.setBindAddress(" http://127.0.0.5/ ", 0);
    SocketParams params;
    Logger log;
    bool notResolved = false;
    ASSERT_TRUE(socket.connectSocket("127.0.0.1", listener.port(), false, 20000, params, notResolved, log))
        << logText(log);
    std::string peer;
    const int fd = listener.acceptOne(20000, &peer);
    EXPECT_EQ(peer, "127.0.0.5");
    StringBuffer local;
    uint32_t localPort = 0;
    EXPECT_TRUE(socket.getSockName(local, localPort, log));
    EXPECT_STREQ(local.getString(), "127.0.0.5");
    // The bind asked for port 0, so the kernel chose a nonzero local port.
    EXPECT_NE(localPort, 0u);
    ::close(fd);
}

TEST(TarnvikSocketOptions, BufferSizesAreRoundedOrIgnored) {
    struct Case { uint32_t size; uint32_t stored; };
    // Sizes below 4096 or above 1,048,576 are ignored and leave 0 stored. Sizes in between are
    // rounded down to a multiple of 4096: 70000 holds 17 whole 4096s and becomes 69632.
    constexpr Case kCases[] = {
        {4095, 0}, {4096, 4096}, {70000, 69632}, {1048576, 1048576}, {1048577, 0}, {2000000, 0},
    };
    for (const Case& c : kCases) {
        TarnvikSocket socket;
        Logger log;
        socket.setSoSndBuf(c.size, log);
        socket.setSoRcvBuf(c.size, log);
        EXPECT_EQ(socket.getSoSndBuf(), c.stored) << c.size;
        EXPECT_EQ(socket.getSoRcvBuf(), c.stored) << c.size;
    }
}

}  // namespace
