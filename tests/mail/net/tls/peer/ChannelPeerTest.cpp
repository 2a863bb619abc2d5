// The TLS roads of the connection object against Python's ssl module: STARTTLS on a
// line server, close-notify in both directions, a peer that just hangs up, and TLS
// running inside another connection object; and hostile servers, each failure with
// the reason it leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "mail/net/tls/TlsTestSupport.h"
#include "mail/net/tls/peer/TlsPeerServer.h"
#include "net/socket/Socket2.h"
#include "net/tls/SChannelTarnvik.h"

namespace {

// argv[1] cert chain, argv[2] key, argv[3] "unwrap" (answer close-notify) or "hangup".
const char* kLineServer = R"(import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print("ACCEPT 127.0.0.1:%d" % listener.getsockname()[1], flush=True)
plain, _ = listener.accept()
plain.sendall(b"220 ready\r\n")
reader = plain.makefile("rb")
if reader.readline() != b"STARTTLS\r\n":
    sys.exit(1)
plain.sendall(b"220 go ahead\r\n")
secure = context.wrap_socket(plain, server_side=True)
line = b""
while not line.endswith(b"\n"):
    line += secure.recv(1)
secure.sendall(b"250 " + line)
print("got " + line.decode().strip(), flush=True)
if sys.argv[3] == "unwrap":
    secure.unwrap()
    print("close-notify exchanged", flush=True)
else:
    secure.recv(1)
    secure.close()
    plain.close()
    print("hung up", flush=True)
)";

struct StartTls {
    ScratchFolder folder;
    PeerServer server;
    Socket2 socket;
    Logger log;
    SocketParams params;

    bool begin(const char* ending) {
        const TlsTestPki& pki = TlsTestPki::get();
        const std::string script = folder.write("line_server.py", kLineServer);
        if (!server.start({"/usr/bin/python3", script, pki.file("chain.pem"), pki.file("leaf.key"), ending}))
            return false;
        StringBuffer line;
        return connectLoopback(socket, server.port(), false, 0, log) &&
               socket.receiveUntilMatch("\r\n", line, 20000, params, log) &&
               socket.sendBytes2("STARTTLS\r\n", 10, 0, 20000, params, log) &&
               socket.receiveUntilMatch("\r\n", line, 20000, params, log) &&
               socket.convertToTls("localhost", 0, 20000, params, log);
    }
};

TEST(ChannelPeer, StartTlsCarriesLinesAndEndsWithCloseNotifyBothWays) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    StartTls session;
    ASSERT_TRUE(session.begin("unwrap")) << logOf(session.log) << session.server.output();
    EXPECT_TRUE(session.socket.isTls());
    ASSERT_TRUE(session.socket.sendBytes2("EHLO secure\r\n", 13, 0, 20000, session.params, session.log));
    StringBuffer reply;
    ASSERT_TRUE(session.socket.receiveUntilMatch("\r\n", reply, 20000, session.params, session.log));
    EXPECT_STREQ(reply.getString(), "250 EHLO secure\r\n");
    SChannelTarnvik* channel = session.socket.getTlsChannel();
    EXPECT_TRUE(channel->shutdownChannel(false, true, 20000, session.log, nullptr)) << logOf(session.log);
    EXPECT_TRUE(session.server.waitFor("close-notify exchanged", 20000)) << session.server.output();
}

TEST(ChannelPeer, APeerThatHangsUpWithoutCloseNotifyEndsTheSessionAsAFailure) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    StartTls session;
    ASSERT_TRUE(session.begin("hangup")) << logOf(session.log) << session.server.output();
    ASSERT_TRUE(session.socket.sendBytes2("QUIT\r\n", 6, 0, 20000, session.params, session.log));
    StringBuffer reply;
    ASSERT_TRUE(session.socket.receiveUntilMatch("\r\n", reply, 20000, session.params, session.log));
    ASSERT_TRUE(session.socket.sendBytes2("x", 1, 0, 20000, session.params, session.log));
    ASSERT_TRUE(session.server.waitFor("hung up", 20000));
    SChannelTarnvik* channel = session.socket.getTlsChannel();
    EXPECT_FALSE(channel->shutdownChannel(true, true, 20000, session.log, nullptr));
    EXPECT_TRUE(channel->isSocketInvalid()) << "the socket is closed";
}

// Takes the ClientHello, answers as argv[1] says, then reports what the client sent
// back before it hung up.
const char* kHostileServer = R"(import socket, sys
answers = {"alert": b"\x15\x03\x03\x00\x02\x02\x28", "garbage": b"HTTP/1.0 400 Bad Request\r\n\r\n",
           "oversized": b"\x16\x03\x03\xff\xff" + b"\x02" * 64, "closed": b"", "stall": b""}
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print("ACCEPT 127.0.0.1:%d" % listener.getsockname()[1], flush=True)
conn, _ = listener.accept()
conn.recv(4096)
conn.sendall(answers[sys.argv[1]])
if sys.argv[1] == "closed":
    conn.close()
    sys.exit(0)
reply = b""
while True:
    chunk = conn.recv(64)
    if not chunk:
        break
    reply += chunk
print("client sent [%s]" % reply.hex(), flush=True)
)";

struct HostileCase {
    const char* answer;
    uint32_t handshakeTimeoutMs;
    int failReason;
    const char* logged;
    const char* clientSent;   // the client's last words, or nullptr when it may send none
};

TEST(ChannelPeer, EveryFailedHandshakeSaysWhy) {
    const HostileCase cases[] = {
        {"alert", 20000, 103, "handshake failure", "[]"},
        {"garbage", 20000, 103, "Not an SSL/TLS record.", nullptr},
        {"closed", 20000, 103, "Failed to read beginning of SSL/TLS record.", nullptr},
        // Refused from the header alone: a wait for 65535 bytes would end as a time-out.
        {"oversized", 20000, 103, "record overflow", "[15030300020216]"},
        {"stall", 1000, 6, "Socket operation timeout.", nullptr},
    };
    for (const HostileCase& c : cases) {
        ScratchFolder folder;
        PeerServer server;
        ASSERT_TRUE(server.start({"/usr/bin/python3", folder.write("hostile.py", kHostileServer), c.answer}));
        Socket2 socket;
        socket.setIdleTimeoutMs(c.handshakeTimeoutMs);
        Logger log;
        int failReason = 0;
        EXPECT_FALSE(connectLoopback(socket, server.port(), true, 0, log, &failReason)) << c.answer;
        EXPECT_EQ(failReason, c.failReason) << c.answer << "\n" << logOf(log);
        EXPECT_NE(logOf(log).find(c.logged), std::string::npos) << c.answer << "\n" << logOf(log);
        EXPECT_NE(logOf(log).find("ConnectFailReason"), std::string::npos) << c.answer;
        socket.sockClose(true, false, 2000, nullptr, log);
        if (c.clientSent != nullptr) {
            EXPECT_TRUE(server.waitFor(c.clientSent, 20000)) << c.answer << server.output();
        }
    }
}

// TLS inside another connection object: the inner one carries the outer one's records.
TEST(ChannelPeer, RunsTlsThroughAnInnerConnection) {
    const TlsTestPki& pki = TlsTestPki::get();
    ASSERT_TRUE(pki.ok);
    PeerServer server;
    ASSERT_TRUE(server.start(sServer({"-rev"})));
    Logger log;
    SocketParams params;
    Socket2* inner = Socket2::createNewObject();
    ASSERT_TRUE(connectLoopback(*inner, server.port(), false, 0, log));
    Socket2 outer;
    ASSERT_TRUE(outer.startTlsOverChannel(inner, "localhost", 0, 20000, params, log)) << logOf(log);
    ASSERT_TRUE(outer.sendBytes2("tunnel\n", 7, 0, 20000, params, log));
    StringBuffer reply;
    ASSERT_TRUE(outer.receiveUntilMatch("\n", reply, 20000, params, log)) << logOf(log);
    EXPECT_STREQ(reply.getString(), "lennut\n");
}

// The connection object's socket options reach the socket under TLS: a receive buffer
// asked for before an implicit TLS connect, and a send buffer asked for afterwards.
TEST(ChannelPeer, SocketOptionsReachTheTlsSocket) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    PeerServer server;
    ASSERT_TRUE(server.start(sServer({"-rev"})));
    Socket2 socket;
    Logger log;
    SocketParams params;
    socket.setSoRcvBuf(96 * 1024, log);
    ASSERT_TRUE(connectLoopback(socket, server.port(), true, 0, log)) << logOf(log);
    socket.setSoSndBuf(80 * 1024, log);
    Logger options;
    socket.logSocketOptions(options);
    const std::string text = logOf(options);
    const auto valueOf = [&text](const std::string& name) {
        const size_t at = text.find(name);
        if (at == std::string::npos) return 0L;
        return std::strtol(text.c_str() + text.find_first_of("0123456789", at + name.size()), nullptr, 10);
    };
    // Linux keeps twice the size asked for (both sizes are below its smallest limit).
    EXPECT_EQ(valueOf("SO_RCVBUF"), 2L * 96 * 1024) << text;
    EXPECT_EQ(valueOf("SO_SNDBUF"), 2L * 80 * 1024) << text;
    ASSERT_TRUE(socket.sendBytes2("options\n", 8, 0, 20000, params, log));
    StringBuffer reply;
    ASSERT_TRUE(socket.receiveUntilMatch("\n", reply, 20000, params, log)) << logOf(log);
    EXPECT_STREQ(reply.getString(), "snoitpo\n");
}

// The engine gives up its lock while a receive waits, so another thread can send the
// very line whose echo the receive is waiting for.
TEST(ChannelPeer, SendsWhileAnotherThreadWaitsToReceive) {
    const TlsTestPki& pki = TlsTestPki::get();
    ASSERT_TRUE(pki.ok);
    PeerServer server;
    ASSERT_TRUE(server.start(sServer({"-rev"})));
    Socket2 socket;
    Logger log;
    SocketParams params;
    ASSERT_TRUE(connectLoopback(socket, server.port(), true, 0, log));
    SChannelTarnvik* channel = socket.getTlsChannel();
    DataBuffer received;
    bool ok = false;
    std::thread reader([&] {
        Logger readerLog;
        SocketParams readerParams;
        bool endOfSession = false;
        while (received.getSize() < 7 &&
               (ok = channel->scReceiveBytes(received, 20000, readerParams, readerLog, endOfSession))) {
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the reader is waiting by now, or soon
    EXPECT_TRUE(channel->scSendBytes("waiting\n", 8, 20000, log, params));
    reader.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(received.getData()), received.getSize()), "gnitiaw\n");
}

}  // namespace
