// The TLS roads of the connection object against Python's ssl module: STARTTLS on a
// line server, close-notify in both directions, a peer that just hangs up, and TLS
// running inside another connection object.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "mail/net/tls/peer/TlsPeerServer.h"
#include "net/socket/Socket2.h"
#include "net/tls/SChannelTarnvik.h"

namespace {

std::string logOf(Logger& log) {
    StringBuffer text;
    log.getErrorText(text);
    return text.getString();
}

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
        bool nameNotResolved = false;
        int failReason = 0;
        StringBuffer line;
        return socket.socket2Connect("127.0.0.1", uint32_t(server.port()), false, false, 0, 20000, params,
                                     nameNotResolved, failReason, nullptr, nullptr, log) &&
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

// TLS inside another connection object: the inner one carries the outer one's records.
TEST(ChannelPeer, RunsTlsThroughAnInnerConnection) {
    const TlsTestPki& pki = TlsTestPki::get();
    ASSERT_TRUE(pki.ok);
    PeerServer server;
    ASSERT_TRUE(server.start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-rev", "-cert",
                              pki.file("leaf.pem"), "-key", pki.file("leaf.key"), "-cert_chain",
                              pki.file("inter.pem")}));
    Logger log;
    SocketParams params;
    Socket2* inner = Socket2::createNewObject();
    bool nameNotResolved = false;
    int failReason = 0;
    ASSERT_TRUE(inner->socket2Connect("127.0.0.1", uint32_t(server.port()), false, false, 0, 20000, params,
                                      nameNotResolved, failReason, nullptr, nullptr, log));
    Socket2 outer;
    ASSERT_TRUE(outer.startTlsOverChannel(inner, "localhost", 0, 20000, params, log)) << logOf(log);
    ASSERT_TRUE(outer.sendBytes2("tunnel\n", 7, 0, 20000, params, log));
    StringBuffer reply;
    ASSERT_TRUE(outer.receiveUntilMatch("\n", reply, 20000, params, log)) << logOf(log);
    EXPECT_STREQ(reply.getString(), "lennut\n");
}

}  // namespace
