// gnutls-serv is the second judge, for the suites OpenSSL 3 no longer serves (RC4 and
// triple DES) and for the choice its NORMAL priority makes: it echoes what it decrypted
// from us.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "mail/net/tls/TlsTestSupport.h"
#include "mail/net/tls/peer/TlsPeerServer.h"
#include "net/socket/Socket2.h"
#include "net/tls/SChannelTarnvik.h"

namespace {

// Each case pairs a gnutls-serv priority string with what the client must end up with: minor is
// the negotiated TLS minor version (1 for TLS 1.0, 3 for TLS 1.2) and suite is the cipher suite
// code read back from the engine.
struct GnutlsCase {
    const char* name;
    const char* priority;
    int versionCode;
    uint32_t minor;
    uint16_t suite;
};

TEST(GnutlsPeer, EchoesThroughRc4TripleDesAndItsDefaultChoice) {
    const TlsTestPki& pki = TlsTestPki::get();
    ASSERT_TRUE(pki.ok);
    const GnutlsCase cases[] = {
        {"RC4-MD5 tls1.0", "NONE:+VERS-TLS1.0:+ARCFOUR-128:+RSA:+MD5:+COMP-NULL:+SIGN-ALL", 0, 1, 0x0004},
        {"RC4-SHA tls1.0", "NONE:+VERS-TLS1.0:+ARCFOUR-128:+RSA:+SHA1:+COMP-NULL:+SIGN-ALL", 0, 1, 0x0005},
        {"3DES tls1.1", "NONE:+VERS-TLS1.1:+3DES-CBC:+RSA:+SHA1:+COMP-NULL:+SIGN-ALL", 0, 2, 0x000A},
        {"3DES tls1.2", "NONE:+VERS-TLS1.2:+3DES-CBC:+RSA:+SHA1:+COMP-NULL:+SIGN-ALL", 0, 3, 0x000A},
        {"NORMAL takes a forward-secret suite", "NORMAL", 0, 3, 0x0039},
    };
    // Each case gets its own gnutls-serv, because the priority string is fixed when the server
    // starts.
    for (const GnutlsCase& c : cases) {
        PeerServer server;
        // The command line is built from the port handed to the lambda, which then appears in
        // gnutls-serv's -p argument.
        ASSERT_TRUE(server.startOnPort([&](int port) {
            return std::vector<std::string>{"gnutls-serv", "--echo", "-a", "-p", std::to_string(port), "--x509certfile",
                                            pki.file("chain.pem"), "--x509keyfile", pki.file("leaf.key"), "--priority",
                                            c.priority};
        })) << c.name << server.output();
        const int port = server.port();
        Socket2 socket;
        Logger log;
        SocketParams params;
        // Passing true makes the connect run the TLS handshake at once, so the engine already
        // holds the negotiated version and suite.
        ASSERT_TRUE(connectLoopback(socket, port, true, c.versionCode, log))
            << c.name << "\n" << server.output() << logOf(log);
        TlsProtocol& engine = socket.getTlsChannel()->engine();
        EXPECT_EQ(engine.m_minorVersion, c.minor) << c.name;
        EXPECT_EQ(engine.chosenSuite(), c.suite) << c.name;
        // The reply matches only if both directions encrypt and decrypt under the chosen suite,
        // since --echo returns what the server decrypted.
        const std::string line = "triple and stream\n";
        ASSERT_TRUE(socket.sendBytes2(line.data(), uint32_t(line.size()), 0, 20000, params, log));
        StringBuffer reply;
        ASSERT_TRUE(socket.receiveUntilMatch("\n", reply, 20000, params, log)) << c.name;
        EXPECT_STREQ(reply.getString(), line.c_str()) << c.name;
    }
}

}  // namespace
