// The byte pipe over an adopted connection object: exact reads served from what the
// connection delivered beyond the last read, and the answers of a pipe with no transport.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "foundation/SocketParams.h"
#include "mail/net/tls/TlsTestSupport.h"
#include "net/socket/Socket2.h"
#include "net/tls/TlsEndpoint.h"
#include "net/tls/TlsHostMatch.h"

namespace {

// Drives TlsEndpoint in two setups: over a Socket2 channel that adopted one end of a UNIX
// socketpair, with the test writing, staying silent or closing at the other end, and bare, with no
// transport given. Every read goes through readN with a fresh SocketParams, and failures are told
// apart by searching the Logger's text through logOf. The host-name table at the end calls
// TlsHostMatch::dnsNameMatches directly and needs no endpoint.
TEST(TlsEndpoint, KeepsWhatTheChannelDeliveredBeyondARead) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Logger log;
    Socket2* channel = Socket2::createNewObject();
    // fds[0] is now read through the channel; fds[1] is the raw peer that the test writes to and
    // later closes.
    ASSERT_TRUE(channel->adoptConnected(fds[0], log));
    TlsEndpoint endpoint;
    endpoint.useChannel(channel);
    // All 4096 bytes go in one write, so the endpoint's first read can take in far more than the
    // five it asks for.
    const std::string sent(4096, 'p');
    ASSERT_EQ(write(fds[1], sent.data(), sent.size()), 4096);

    DataBuffer out;
    SocketParams params;
    uint32_t numRead = 0;
    // numRead is five even though more was already taken from the socket; hasPending shows that
    // the surplus was kept instead of dropped.
    ASSERT_TRUE(endpoint.readN(5, out, 1000, params, log, numRead)) << logOf(log);
    EXPECT_EQ(numRead, 5u);
    EXPECT_TRUE(endpoint.hasPending());
    EXPECT_TRUE(endpoint.waitForData(0, params, log)) << "pending bytes are ready at once";
    close(fds[1]);   // the rest must come from what was kept
    out.clear();
    // 4091 is 4096 minus 5, exactly what was kept. With fds[1] closed, a read that went back to
    // the socket would meet end of stream, and afterwards nothing is pending.
    ASSERT_TRUE(endpoint.readN(4091, out, 1000, params, log, numRead)) << logOf(log);
    EXPECT_EQ(out.getSize(), 4091u);
    EXPECT_FALSE(endpoint.hasPending());
    EXPECT_TRUE(endpoint.sendFin(log)) << "a channel is not half-closed";
}

// A read that fails says whether the connection is gone or the receive failed on a
// live one, and then how.
TEST(TlsEndpoint, AFailedReadSaysWhetherTheConnectionIsGone) {
    // before runs between setup and the read, with the endpoint, the peer descriptor and the log.
    // logged must appear in the log and notLogged must not, so each case also rules out the other
    // kind of failure.
    struct Case {
        const char* what;
        std::function<void(TlsEndpoint&, int peer, Logger&)> before;
        const char* logged;
        const char* notLogged;
    };
    const Case cases[] = {
        {"closed under the read", [](TlsEndpoint& e, int, Logger& log) { e.closeConnection(300, nullptr, log); },
         "No connection anymore.", "Failed status..."},
        {"closed by the peer", [](TlsEndpoint&, int peer, Logger&) { shutdown(peer, SHUT_RDWR); },
         "No connection anymore.", "Failed status..."},
        {"alive but silent", [](TlsEndpoint&, int, Logger&) {}, "TimedOut: 1", "No connection anymore."},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        Logger log;
        Socket2* channel = Socket2::createNewObject();
        ASSERT_TRUE(channel->adoptConnected(fds[0], log));
        channel->setIdleTimeoutMs(200);   // the silent peer is meant to time out
        TlsEndpoint endpoint;
        endpoint.useChannel(channel);
        c.before(endpoint, fds[1], log);
        DataBuffer out;
        SocketParams params;
        uint32_t numRead = 0;
        // The five bytes never arrive in any case, so every read fails within its 200 ms; only the
        // log tells the cases apart.
        EXPECT_FALSE(endpoint.readN(5, out, 200, params, log, numRead)) << c.what;
        const std::string text = logOf(log);
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.find(c.notLogged), std::string::npos) << c.what << "\n" << text;
        // shutdown does not release the descriptor, so fds[1] is closed in every case.
        close(fds[1]);
    }
}

TEST(TlsEndpoint, WithoutTransportAnswersNoAndNothing) {
    TlsEndpoint endpoint;
    Logger log;
    SocketParams params;
    DataBuffer out;
    // numRead starts at 7, so the check below shows that readN sets it to 0 even without a
    // transport.
    uint32_t numRead = 7;
    // Both answers are no: without a transport there is no socket to be invalid and none to be
    // connected.
    EXPECT_FALSE(endpoint.isSocketInvalid());
    EXPECT_FALSE(endpoint.isConnected(log));
    EXPECT_FALSE(endpoint.readN(5, out, 10, params, log, numRead));
    EXPECT_EQ(numRead, 0u);
    EXPECT_EQ(endpoint.getConnectFailReason(), 0);
}

// One row per check: the name pattern, the host asked for, and whether dnsNameMatches must accept
// it.
struct NameCase {
    const char* pattern;
    const char* host;
    bool matches;
};

// Matching ignores case and a trailing dot on the pattern. A wildcard stands for exactly one whole
// left-most label, so it matches neither the bare domain nor two labels, and it may not sit beside
// other characters or repeat. "*.com" is refused, and an empty pattern matches nothing.
TEST(TlsHostMatch, WildcardsCoverOneLeftMostLabel) {
    const NameCase cases[] = {
        {"mail.example.com", "mail.example.com", true},
        {"MAIL.Example.COM", "mail.example.com", true},
        {"*.example.com", "smtp.example.com", true},
        {"*.example.com", "example.com", false},
        {"*.example.com", "a.b.example.com", false},
        {"*.com", "example.com", false},          // not a whole domain under one label
        {"smtp*.example.com", "smtp1.example.com", false},
        {"*.*.example.com", "a.b.example.com", false},
        {"mail.example.com.", "mail.example.com", true},
        {"", "mail.example.com", false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(TlsHostMatch::dnsNameMatches(c.pattern, c.host), c.matches) << c.pattern << " / " << c.host;
}

}  // namespace
