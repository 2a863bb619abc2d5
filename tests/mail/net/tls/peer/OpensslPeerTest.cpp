// openssl s_server is the judge: what it echoes back (reversed, with -rev) is what it
// decrypted from us, and what it sends is what we must decrypt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

std::vector<std::string> sServer(const std::vector<std::string>& extra) {
    const TlsTestPki& pki = TlsTestPki::get();
    std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1",
                                     "-cert", pki.file("leaf.pem"), "-key", pki.file("leaf.key"),
                                     "-cert_chain", pki.file("inter.pem")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

bool connectTls(Socket2& socket, int port, int versionCode, Logger& log) {
    SocketParams params;
    bool nameNotResolved = false;
    int failReason = 0;
    return socket.socket2Connect("127.0.0.1", uint32_t(port), false, true, versionCode, 20000, params,
                                 nameNotResolved, failReason, nullptr, nullptr, log);
}

std::string exchangeLine(Socket2& socket, const std::string& line, Logger& log) {
    SocketParams params;
    if (!socket.sendBytes2(line.data(), uint32_t(line.size()), 0, 20000, params, log)) return "send failed";
    StringBuffer reply;
    if (!socket.receiveUntilMatch("\n", reply, 20000, params, log)) return "receive failed";
    return reply.getString();
}

struct SuiteCase {
    const char* name;
    std::vector<std::string> serverArgs;
    int versionCode;
    uint32_t minor;
    uint16_t suite;
};

TEST(OpensslPeer, EchoesThroughEverySuiteAndVersion) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    const SuiteCase cases[] = {
        {"AES128-SHA tls1.2", {"-tls1_2", "-cipher", "AES128-SHA"}, 0, 3, 0x002F},
        {"AES256-SHA tls1.2", {"-tls1_2", "-cipher", "AES256-SHA"}, 0, 3, 0x0035},
        {"AES128-SHA256", {"-tls1_2", "-cipher", "AES128-SHA256"}, 0, 3, 0x003C},
        {"AES256-SHA256", {"-tls1_2", "-cipher", "AES256-SHA256"}, 0, 3, 0x003D},
        {"DHE-RSA-AES128-SHA", {"-tls1_2", "-cipher", "DHE-RSA-AES128-SHA"}, 0, 3, 0x0033},
        {"DHE-RSA-AES256-SHA", {"-tls1_2", "-cipher", "DHE-RSA-AES256-SHA"}, 0, 3, 0x0039},
        {"DHE-RSA-AES128-SHA256", {"-tls1_2", "-cipher", "DHE-RSA-AES128-SHA256"}, 0, 3, 0x0067},
        {"DHE-RSA-AES256-SHA256", {"-tls1_2", "-cipher", "DHE-RSA-AES256-SHA256"}, 0, 3, 0x006B},
        {"tls1.0 AES128-SHA", {"-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0"}, 0, 1, 0x002F},
        {"tls1.1 DHE-RSA-AES256-SHA", {"-tls1_1", "-cipher", "DHE-RSA-AES256-SHA:@SECLEVEL=0"}, 0, 2, 0x0039},
        {"tls1.0 exact", {"-tls1", "-cipher", "AES256-SHA:@SECLEVEL=0"}, 31, 1, 0x0035},
        {"tls1.1 or higher", {"-tls1_1", "-cipher", "AES128-SHA:@SECLEVEL=0"}, 332, 2, 0x002F},
    };
    for (const SuiteCase& c : cases) {
        PeerServer server;
        std::vector<std::string> extra = c.serverArgs;
        extra.push_back("-rev");
        ASSERT_TRUE(server.start(sServer(extra))) << c.name << server.output();
        Socket2 socket;
        Logger log;
        ASSERT_TRUE(connectTls(socket, server.port(), c.versionCode, log)) << c.name << "\n" << logOf(log);
        TlsProtocol& engine = socket.getTlsChannel()->engine();
        EXPECT_EQ(engine.m_minorVersion, c.minor) << c.name;
        EXPECT_EQ(engine.chosenSuite(), c.suite) << c.name;
        EXPECT_EQ(exchangeLine(socket, "hello world\n", log), "dlrow olleh\n") << c.name << "\n" << logOf(log);
        socket.sockClose(false, true, 2000, nullptr, log);
    }
}

}  // namespace
