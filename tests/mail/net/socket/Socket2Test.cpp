// The connection object against a scripted line server on loopback: the bytes the
// server sees and the replies the client hands out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "mail/net/socket/LoopbackPeer.h"
#include "net/socket/Pop3.h"
#include "net/socket/Socket2.h"

namespace {

bool connectTo(Socket2& connection, uint16_t port, Logger& log) {
    SocketParams params;
    bool notResolved = false;
    int reason = -1;
    // The second boolean, false, asks for a plain connection; the TLS tests pass true there. Uses
    // a 20 s limit and default params.
    const bool ok = connection.socket2Connect("127.0.0.1", port, false, false, 0, 20000, params, notResolved, reason,
                                              nullptr, nullptr, log);
    // On success the reason must be 0. On failure the comparison holds for any reason, so only
    // success is checked.
    EXPECT_EQ(reason, ok ? 0 : reason);
    return ok;
}

TEST(Socket2, LineExchangeWithAMatchSplitAcrossReads) {
    LoopbackListener listener;
    std::string serverSaw;
    // The server splits CR from LF across sends with 50 ms pauses, so the "\r\n" match straddles
    // two reads for the first and last lines.
    ScriptedPeer server(listener, [&serverSaw](int fd) {
        sendAll(fd, "220 ready\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sendAll(fd, "\n250-first\r\n250 last\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sendAll(fd, "\n");
        serverSaw = readAll(fd);
    });
    Socket2 connection;
    Logger log;
    ASSERT_TRUE(connectTo(connection, listener.port(), log)) << logText(log);
    SocketParams params;
    StringBuffer reply;
    for (const char* expected : {"220 ready\r\n", "250-first\r\n", "250 last\r\n"}) {
        // Each call returns exactly one line with its terminator. "250-first" and "250 last"
        // arrive in one read, so what follows the first match must be kept for the next call.
        ASSERT_TRUE(connection.receiveUntilMatch("\r\n", reply, 20000, params, log)) << logText(log);
        EXPECT_STREQ(reply.getString(), expected);
    }
    const std::string command = "EHLO client\r\n";
    // Two different send paths; the server must see both, in order.
    EXPECT_TRUE(connection.sendBytes2(command.data(), uint32_t(command.size()), 0, 20000, params, log));
    EXPECT_TRUE(connection.writeBytes("QUIT\r\n", 6, nullptr, log));
    // Closing ends the server's readAll, so join returns and serverSaw is complete.
    connection.sockClose(true, false, 20000, nullptr, log);
    server.join();
    EXPECT_EQ(serverSaw, "EHLO client\r\nQUIT\r\n");
    EXPECT_EQ(connection.kind(), Output::kSocket);
}

TEST(Socket2, ReadSourceChunkHandsOutWhatWasAskedAndKeepsTheRest) {
    LoopbackListener listener;
    std::string block(2048, '\0');
    // Varied bytes, so a lost, repeated or misordered chunk fails the final comparison.
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 7);
    ScriptedPeer server(listener, [&block](int fd) {
        sendAll(fd, block);
        readAll(fd);
    });
    Socket2 connection;
    Logger log;
    ASSERT_TRUE(connectTo(connection, listener.port(), log));
    // Wait until the whole block is there, so one receive takes all of it.
    SocketParams params;
    ASSERT_TRUE(connection.waitForData(20000, params, log));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string got;
    while (got.size() < block.size()) {
        char chunk[100];
        uint32_t n = 0;
        bool end = true;
        // Each call hands out at most the 100 bytes asked for and keeps the remainder for later
        // calls. end stays false because the server keeps the connection open in readAll.
        ASSERT_TRUE(connection.readSourceChunk(chunk, sizeof chunk, n, end, nullptr, log)) << logText(log);
        EXPECT_FALSE(end);
        EXPECT_LE(n, 100u);
        got.append(chunk, n);
    }
    EXPECT_EQ(got, block);
    connection.sockClose(true, false, 20000, nullptr, log);
}

TEST(Socket2, ReadUntilMatchStopsAtItsBound) {
    LoopbackListener listener;
    ScriptedPeer server(listener, [](int fd) {
        // 1100 KiB with no line end, more than receiveUntilMatch will gather while looking for a
        // match.
        sendAll(fd, std::string(1100 * 1024, 'x'));
        readAll(fd);
    });
    Socket2 connection;
    Logger log;
    ASSERT_TRUE(connectTo(connection, listener.port(), log));
    SocketParams params;
    StringBuffer reply;
    EXPECT_FALSE(connection.receiveUntilMatch("\r\n", reply, 20000, params, log));
    EXPECT_TRUE(params.fatalError);
    // Giving up is a fatal error and hands out none of the unmatched bytes.
    EXPECT_EQ(reply.getSize(), 0u);
    connection.sockClose(true, false, 20000, nullptr, log);
}

TEST(Socket2, DestructorDoesNotWaitLongForAPeerThatNeverCloses) {
    LoopbackListener listener;
    std::atomic<bool> sawEnd{false};
    std::atomic<bool> release{false};
    ScriptedPeer server(listener, [&](int fd) {
        char byte;
        // recv returns 0 only when our side has shut down. The server then holds its end open
        // until released, so nothing from the peer can end the destructor's wait.
        sawEnd = ::recv(fd, &byte, 1, 0) == 0;   // our FIN
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const auto start = std::chrono::steady_clock::now();
    {
        Socket2 connection;   // idle time-out 30,000 ms: the wait is capped at 60 ms
        Logger log;
        ASSERT_TRUE(connectTo(connection, listener.port(), log));
    }
    // 15 s is well under the 30 s idle time-out, so passing shows the destructor did not wait that
    // long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    release = true;
    server.join();
    // The destructor still sent end-of-stream before giving up on the peer.
    EXPECT_TRUE(sawEnd);
}

// A server that answers in plain text where TLS was asked for ends the connect; the
// client never goes on in the clear.
TEST(Socket2, TlsWithAPlainPeerFailsWithoutGoingOnInTheClear) {
    LoopbackListener listener;
    ScriptedPeer server(listener, [](int fd) {
        const char* greeting = "220 plain text server ready\r\n";
        (void)!::write(fd, greeting, strlen(greeting));
    });
    Socket2 connection;
    SocketParams params;
    Logger log;
    bool notResolved = false;
    int reason = 0;
    EXPECT_FALSE(connection.socket2Connect("127.0.0.1", listener.port(), false, true, 0, 20000, params, notResolved,
                                           reason, nullptr, nullptr, log));
    EXPECT_NE(logText(log).find("Client handshake failed. (3)"), std::string::npos) << logText(log);
    EXPECT_FALSE(connection.isTls());
    // After the failure the connection is neither TLS nor connected, so nothing continues
    // unencrypted.
    EXPECT_FALSE(connection.isConnected(log));
    server.join();
}

TEST(Pop3, DefaultsAndResetClosesTheConnection) {
    LoopbackListener listener;
    std::atomic<bool> sawEnd{false};
    ScriptedPeer server(listener, [&sawEnd](int fd) { sawEnd = readAll(fd).empty(); });
    Pop3 pop3;
    EXPECT_EQ(pop3.getPort(), 110);
    EXPECT_EQ(pop3.getCloseTimeoutMs(), 30000);
    // Defaults of a new Pop3 object: port 110, and 30,000 ms for both close and read.
    EXPECT_EQ(pop3.getReadTimeoutMs(), 30000);
    Logger log;
    ASSERT_TRUE(connectTo(pop3.connection(), listener.port(), log));
    pop3.messageNumbers().append(1);
    // State is set so that reset has something to clear.
    pop3.setInTransaction(true);
    ProgressMonitor monitor(nullptr, 0, 100);
    // Reset must close the connection, so the server reads end-of-stream and readAll returns
    // empty.
    pop3.reset(&monitor, log);
    server.join();
    EXPECT_TRUE(sawEnd);
    EXPECT_TRUE(pop3.connection().isInvalid());
    EXPECT_EQ(pop3.messageNumbers().getSize(), 0);
    EXPECT_FALSE(pop3.inTransaction());
    // Reset must leave the monitor's counting as it found it.
    EXPECT_FALSE(monitor.countingSuspended()) << "counting is restored";
    pop3.connection().incRefCount();
    // One increment followed by one decrement leaves a count of 1: the Pop3 object's own reference
    // stays, so the embedded connection is not freed.
    EXPECT_EQ(pop3.connection().decRefCount(), 1) << "an outside release never deletes the embedded connection";
}

// A TLS connect whose handshake ran out of time (a plain-text server that greets and
// waits) leaves a connection that the next close ends, rather than one that lingers
// until the object goes.
TEST(Socket2, CloseEndsAFailedTlsConnect) {
    LoopbackListener listener;
    std::atomic<bool> sawEnd{false};
    ScriptedPeer server(listener, [&sawEnd](int fd) {
        const char greeting[] = "220 plain text server ready\r\n";
        (void)!::write(fd, greeting, sizeof greeting - 1);
        timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        }
        sawEnd = n == 0;
    });
    Socket2 connection;
    connection.setIdleTimeoutMs(300);   // the handshake's wait
    SocketParams params;
    Logger log;
    bool notResolved = false;
    int reason = 0;
    EXPECT_FALSE(connection.socket2Connect("127.0.0.1", listener.port(), false, true, 0, 20000, params, notResolved,
                                           reason, nullptr, nullptr, log));
    // The close after the failed connect must reach the server as end-of-stream within its 10 s
    // window.
    connection.sockClose(true, false, 1000, nullptr, log);
    server.join();
    EXPECT_TRUE(sawEnd) << logText(log);
}

}  // namespace
