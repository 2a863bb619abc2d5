// Waits, sends, receives and closes between a TarnvikSocket and a loopback peer of the
// test's own (a socketpair end or an accepted connection).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "mail/net/socket/LoopbackPeer.h"
#include "net/socket/TarnvikSocket.h"

namespace {

// A connected pair: ours adopted by a TarnvikSocket, the other end for the test.
struct Pair {
    Pair() {
        int fds[2];
        // If socketpair fails, the socket is never adopted and peer stays -1, so the test's own
        // checks fail and the destructor closes nothing.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        Logger log;
        // The TarnvikSocket takes over fds[0]; Pair's destructor closes only the peer end.
        socket.adoptConnected(fds[0], log);
        peer = fds[1];
    }
    ~Pair() {
        if (peer >= 0) ::close(peer);
    }
    void closePeer() {
        ::close(peer);
        // Setting -1 keeps the destructor from closing a descriptor number that may since have
        // been reused.
        peer = -1;
    }
    TarnvikSocket socket;
    int peer = -1;
};

// Copies by size, so embedded NUL bytes are kept.
std::string text(const DataBuffer& db) { return std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()); }

// Stops waiting seconds well past any heartbeat: a wait that ignores the abort fails
// the test instead of hanging it.
constexpr uint32_t kLongWaitMs = 120000;

TEST(SocketWaits, AbortLandsWithinAHeartbeatOfAReadWait) {
    Pair pair;
    ProgressMonitor monitor(nullptr, 100, 0);
    std::thread requester([&monitor] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // The abort comes from another thread 150 ms into a wait meant to last 120 s.
        monitor.abortEvent().requestAbort();
    });
    SocketParams params(&monitor);
    Logger log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pair.socket.waitReadable(kLongWaitMs, params, log));
    requester.join();
    EXPECT_TRUE(params.aborted);
    EXPECT_FALSE(params.timedOut);
    // Must end as an abort well under 60 s, not at the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_FALSE(pair.socket.isInvalid()) << "an abort leaves the socket open";
}

TEST(SocketWaits, AbortLandsWithinAHeartbeatOfAConnectWait) {
    FullListener full;
    // Needs a listener whose backlog leaves connects pending; if the kernel completed them all,
    // nothing would be left to wait on.
    if (full.port() == 0) GTEST_SKIP() << "the kernel completed every connect to the full listener";
    ProgressMonitor monitor(nullptr, 100, 0);
    // Requested before connecting, so the pending connect wait must end as an abort; connectSocket
    // must then report fail reason 4.
    monitor.abortEvent().requestAbort();
    SocketParams params(&monitor);
    TarnvikSocket socket;
    Logger log;
    bool notResolved = false;
    EXPECT_FALSE(socket.connectSocket("127.0.0.1", full.port(), false, 0, params, notResolved, log));
    EXPECT_EQ(socket.getConnectFailReason(), 4);
    EXPECT_TRUE(params.aborted);
}

// Waits use poll: a descriptor number past the old 1,024 limit of select works.
TEST(SocketWaits, DescriptorsAbove1023Work) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    constexpr int kHigh = 1500;
    // Descriptor 1500 needs a soft limit of at least 1501. The test raises the soft limit when the
    // hard limit allows it and skips otherwise.
    if (limit.rlim_cur <= kHigh) {
        if (limit.rlim_max <= kHigh) GTEST_SKIP() << "the process may not open descriptor " << kHigh;
        limit.rlim_cur = kHigh + 1;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Moves the socket to descriptor 1500 and closes the low number, so only the high descriptor
    // refers to it.
    ASSERT_EQ(::dup2(fds[0], kHigh), kHigh);
    ::close(fds[0]);
    TarnvikSocket socket;
    Logger log;
    ASSERT_TRUE(socket.adoptConnected(kHigh, log));
    SocketParams params;
    DataBuffer got;
    EXPECT_FALSE(socket.receiveToDb(got, 100, 100, params, log));
    // With nothing sent, the 100 ms wait must end as a time-out only; the data sent next must then
    // arrive through the same high descriptor.
    EXPECT_TRUE(params.isTimedOutOnly());
    sendAll(fds[1], "high");
    EXPECT_TRUE(socket.receiveToDb(got, 100, 20000, params, log)) << logText(log);
    EXPECT_EQ(text(got), "high");
    ::close(fds[1]);
}

TEST(SocketWaits, IdleTimeOutLeavesTheSocketOpen) {
    Pair pair;
    SocketParams params;
    Logger log;
    DataBuffer got;
    EXPECT_FALSE(pair.socket.receiveToDb(got, 100, 100, params, log));
    EXPECT_TRUE(params.timedOut);
    // An idle time-out on receive is not an error: only the time-out flag is set and the socket
    // stays valid.
    EXPECT_TRUE(params.isTimedOutOnly());
    EXPECT_FALSE(pair.socket.isInvalid());
    // A peer that never reads: the send stops at the idle time-out, socket still open.
    const std::vector<char> big(8 * 1024 * 1024, 'x');
    EXPECT_FALSE(pair.socket.sendBytes(big.data(), uint32_t(big.size()), 0, 200, params, log));
    EXPECT_TRUE(params.timedOut);
    EXPECT_FALSE(pair.socket.isInvalid());
    EXPECT_NE(logText(log).find("Socket send idle timeout"), std::string::npos);
}

// Records the percentages a send reports: with a total of 100,000 bytes a jump of more
// than one point means a single send of more than 1,000 bytes.
class PercentRecorder : public ProgressEvent {
public:
    void percentDone(int32_t percent, bool&) override {
        // Largest single step between reports; the abort flag is never set.
        largestJump = std::max(largestJump, percent - last);
        last = percent;
    }
    int32_t last = 0;
    int32_t largestJump = 0;
};

TEST(SocketSend, ChunkSizesWithPartialSendsToASlowReader) {
    struct Case { uint32_t chunk; int minJump; int maxJump; };
    constexpr Case kCases[] = {{10, 1, 1}, {0, 2, 33}};   // 10 -> 1,000 bytes; 0 -> 32,767
    std::string payload(100000, '\0');
    // Letters cycling a–z, so the reassembled payload shows any lost or reordered piece.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = char('a' + i % 26);
    for (const Case& c : kCases) {
        Pair pair;
        const int small = 4096;
        ::setsockopt(pair.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::string received;
        std::thread reader([&] {
            char chunk[1500];
            ssize_t n;
            while ((n = ::recv(pair.peer, chunk, sizeof chunk, 0)) > 0) {
                received.append(chunk, size_t(n));
                // Stops at the full size because the sender never closes. The 200 µs pauses keep
                // the reader slow.
                if (received.size() == payload.size()) break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        PercentRecorder recorder;
        // The total is the payload size, so 1,000 bytes is one percentage point.
        ProgressMonitor monitor(&recorder, 0, int64_t(payload.size()));
        SocketParams params(&monitor);
        Logger log;
        EXPECT_TRUE(pair.socket.sendBytes(payload.data(), uint32_t(payload.size()), c.chunk, 20000, params, log))
            << logText(log);
        reader.join();
        EXPECT_EQ(received, payload) << c.chunk;
        EXPECT_EQ(recorder.last, 100);
        EXPECT_GE(recorder.largestJump, c.minJump) << c.chunk;
        // A chunk of 10 gives steps of exactly 1. Chunk 0 sends up to 32,767 bytes at a time,
        // about 32.8 points, so the largest step lies between 2 and 33.
        EXPECT_LE(recorder.largestJump, c.maxJump) << c.chunk;
    }
}

TEST(SocketReceive, PeerCloseSetsConnectionClosed) {
    Pair pair;
    std::thread closer([&pair] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pair.closePeer();
    });
    SocketParams params;
    Logger log;
    DataBuffer got;
    // The peer closes 50 ms into a 120 s wait; the receive must end then, not at the time-out.
    EXPECT_FALSE(pair.socket.receiveToDb(got, 100, kLongWaitMs, params, log));
    closer.join();
    EXPECT_TRUE(params.connectionClosed);
    // A peer's orderly close is reported as closed, not as a fatal error.
    EXPECT_FALSE(params.fatalError);
    EXPECT_TRUE(pair.socket.isInvalid()) << "the socket is released";
}

TEST(SocketReceive, ReadNCounts) {
    struct Case { const char* what; uint32_t count; std::string sent; bool ok; std::string read; };
    const Case cases[] = {
        {"nothing", 0, "", true, ""},
        {"exact", 5, "hello", true, "hello"},
        {"more than the local block", 300, std::string(300, 'z'), true, std::string(300, 'z')},
        {"short then closed", 10, "abc", false, "abc"},
        {"200,000,000 refused before reading", 200000000, "abc", false, ""},
        {"bit 28 alone refused", 268435456, "abc", false, ""},
        {"just under the limit is no longer refused up front", 0x7FFFFFF, "", false, ""},
    };
    for (const Case& c : cases) {
        Pair pair;
        sendAll(pair.peer, c.sent);
        // For these counts the peer is closed, so the short read ends at end-of-stream instead of
        // waiting the 5 s.
        if (c.count == 10 || c.count == 0x7FFFFFF) pair.closePeer();
        SocketParams params;
        Logger log;
        DataBuffer out;
        // Prefilled with 99, so the check shows received is written on every path, including
        // refusal.
        uint32_t received = 99;
        EXPECT_EQ(pair.socket.readN(c.count, out, 5000, params, received, log), c.ok) << c.what;
        EXPECT_EQ(text(out), c.read) << c.what;
        EXPECT_EQ(received, c.read.size()) << c.what;
        // Counts from 0x8000000 (134,217,728) up are refused before reading, so 200,000,000 and
        // 268,435,456 are refused. 0x7FFFFFF (134,217,727) passes the check, then fails on the
        // closed peer with nothing read.
        const bool refused = c.count >= 0x8000000;
        EXPECT_EQ(logText(log).find("Too many bytes for ReadN") != std::string::npos, refused) << c.what;
        if (refused) {   // nothing was taken from the socket
            DataBuffer left;
            // After a refusal the three bytes are still waiting in the socket.
            EXPECT_TRUE(pair.socket.receiveToDb(left, 100, 5000, params, log));
            EXPECT_EQ(text(left), c.sent) << c.what;
        }
    }
}

TEST(SocketReceive, HeaderBlockAndLineReads) {
    struct Case { const char* what; std::string sent; bool blankLine; bool ok; std::string read; };
    // The block read stops right after "\r\n\r\n" and leaves "body" unread.
    const std::string status = "HTTP/1.1 200 OK\r\n\r\nbody";
    // 70,000 bytes with no line end: both reads stop at 65,536 bytes and fail.
    const std::string endless(70000, 'a');
    const Case cases[] = {
        {"header block", status, true, true, "HTTP/1.1 200 OK\r\n\r\n"},
        {"first line", status, false, true, "HTTP/1.1 200 OK\r\n"},
        {"bare line feeds", "a\nb\n\nc", true, true, "a\nb\n\n"},
        {"bare line feeds, line read", "a\nb\n\nc", false, true, "a\nb\n\n"},
        {"no end within the bound (block)", endless, true, false, endless.substr(0, 65536)},
        {"no end within the bound (line)", endless, false, false, endless.substr(0, 65536)},
    };
    for (const Case& c : cases) {
        Pair pair;
        // Written from a thread so the peer is not blocked when 70,000 bytes exceed what the
        // socketpair buffers.
        std::thread writer([&] { sendAll(pair.peer, c.sent); });
        SocketParams params;
        Logger log;
        DataBuffer out;
        const bool ok = c.blankLine ? pair.socket.readUntilBlankLine(out, 5000, params, log)
                                    : pair.socket.readLineCrlf(out, 5000, params, log);
        writer.join();
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(text(out), c.read) << c.what;
        // fatalError is set exactly when the read fails.
        EXPECT_EQ(params.fatalError, !c.ok) << c.what;
    }
}

TEST(SocketState, IsConnectedLeavesWaitingDataUnread) {
    Pair pair;
    sendAll(pair.peer, "hello");
    Logger log;
    EXPECT_TRUE(pair.socket.isConnected(log));
    // Checking twice shows the first check took nothing: the five bytes are still received
    // afterwards.
    EXPECT_TRUE(pair.socket.isConnected(log));
    SocketParams params;
    DataBuffer got;
    EXPECT_TRUE(pair.socket.receiveToDb(got, 100, 5000, params, log));
    EXPECT_EQ(text(got), "hello");
    pair.closePeer();
    EXPECT_FALSE(pair.socket.isConnected(log));
    // Seeing the peer's close releases the socket.
    EXPECT_TRUE(pair.socket.isInvalid());
}

TEST(SocketClose, TerminateConnectionSeesThePeersClose) {
    {
        Pair pair;
        std::thread peer([&pair] {
            // The peer's readAll ends at our end-of-stream, and the peer then closes, which
            // terminateConnection waits for and reports as true.
            readAll(pair.peer);   // ends at our FIN
            pair.closePeer();
        });
        Logger log;
        EXPECT_TRUE(pair.socket.terminateConnection(kLongWaitMs, nullptr, log)) << logText(log);
        peer.join();
        EXPECT_TRUE(pair.socket.isInvalid());
    }
    {
        Pair pair;   // a peer that never closes: the drain wait ends it
        Logger log;
        // The 200 ms drain wait ends without the peer closing, so the call returns false, yet the
        // socket is released all the same.
        EXPECT_FALSE(pair.socket.terminateConnection(200, nullptr, log));
        EXPECT_TRUE(pair.socket.isInvalid());
    }
}

TEST(SocketClose, WritingToAClosedPeerFailsWithoutASignal) {
    Pair pair;
    // The peer is closed before the first write.
    pair.closePeer();
    SocketParams params;
    Logger log;
    const std::vector<char> data(100000, 'x');
    bool ok = true;
    // Up to five 100,000-byte sends, stopping at the first failure. Reaching the checks shows that
    // writing to a closed peer did not end the process by a signal.
    for (int i = 0; i < 5 && ok; ++i) ok = pair.socket.sendBytes(data.data(), uint32_t(data.size()), 0, 5000, params, log);
    EXPECT_FALSE(ok);
    // The failed send also releases the socket.
    EXPECT_TRUE(pair.socket.isInvalid());
}

}  // namespace
