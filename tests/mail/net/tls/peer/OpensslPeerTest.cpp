// openssl s_server is the judge: what it echoes back (reversed, with -rev) is what it
// decrypted from us, and what it sends is what we must decrypt.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "mail/net/tls/TlsTestSupport.h"
#include "mail/net/tls/peer/TlsPeerServer.h"
#include "net/socket/Socket2.h"
#include "net/tls/SChannelTarnvik.h"
#include "pki/x509/Certificate.h"
#include "mail/TestText.h"

namespace {

// Connects to s_server on loopback with TLS from the first byte, and not as an upgrade of a plain
// connection; a versionCode of 0 is what most cases pass.
bool connectTls(Socket2& socket, int port, int versionCode, Logger& log) {
    return connectLoopback(socket, port, true, versionCode, log);
}

// Sends one line and reads until the first newline, waiting up to 20000 ms for each step. A
// failure returns a text that no expected echo equals, so the failed EXPECT_EQ shows which step
// broke.
std::string exchangeLine(Socket2& socket, const std::string& line, Logger& log) {
    SocketParams params;
    if (!socket.sendBytes2(line.data(), uint32_t(line.size()), 0, 20000, params, log)) return "send failed";
    StringBuffer reply;
    if (!socket.receiveUntilMatch("\n", reply, 20000, params, log)) return "receive failed";
    return reply.getString();
}

// serverArgs pin s_server's version and cipher list. versionCode goes to the client's connect.
// minor and suite are what the engine must report after the handshake.
struct SuiteCase {
    const char* name;
    std::vector<std::string> serverArgs;
    int versionCode;
    uint32_t minor;
    uint16_t suite;
};

// With -rev, s_server sends back each line reversed with the newline kept last, so "hello world\n"
// returns as "dlrow olleh\n". The echo passes only if both directions were decrypted correctly.
TEST(OpensslPeer, EchoesThroughEverySuiteAndVersion) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    // The expected minor follows the server's flag: -tls1 gives 1, -tls1_1 gives 2 and -tls1_2
    // gives 3. The cases pinned below TLS 1.2 add ":@SECLEVEL=0" so that OpenSSL will still
    // negotiate those versions. Only the last two cases pass a nonzero versionCode to the client.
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
    // Each case starts its own server, because sServer passes -naccept 1 and s_server then serves
    // a single connection.
    for (const SuiteCase& c : cases) {
        PeerServer server;
        // The case's arguments are copied so that -rev can be appended without touching the const
        // table.
        std::vector<std::string> extra = c.serverArgs;
        extra.push_back("-rev");
        ASSERT_TRUE(server.start(sServer(extra))) << c.name << server.output();
        Socket2 socket;
        Logger log;
        log.verboseTls = true;   // the detail lines run too
        ASSERT_TRUE(connectTls(socket, server.port(), c.versionCode, log)) << c.name << "\n" << logOf(log);
        // Finding this log line shows that the client's side of the handshake reached its Finished
        // message.
        EXPECT_NE(logOf(log).find("Sent FINISHED message.."), std::string::npos) << c.name;
        TlsProtocol& engine = socket.getTlsChannel()->engine();
        // The engine's m_minorVersion and chosenSuite are read straight from the channel, so the
        // check does not rely on the connect's return value alone.
        EXPECT_EQ(engine.m_minorVersion, c.minor) << c.name;
        EXPECT_EQ(engine.chosenSuite(), c.suite) << c.name;
        EXPECT_EQ(exchangeLine(socket, "hello world\n", log), "dlrow olleh\n") << c.name << "\n" << logOf(log);
        socket.sockClose(false, true, 2000, nullptr, log);
    }
}

// serverSays is text that must appear in s_server's output: the chosen suite's name when the
// handshake passes, or the server's reason when it is refused.
struct ChoiceCase {
    const char* name;
    std::vector<std::string> serverArgs;
    uint16_t suite;          // 0: the handshake must fail
    const char* serverSays;
};

// Left to its defaults, s_server takes what the client lists first; the DSS suites are
// not offered, so a server that has nothing else refuses with an alert the client names.
TEST(OpensslPeer, ChoosesAForwardSecretSuiteAndIsNeverLeftWithADssOne) {
    const TlsTestPki& pki = TlsTestPki::get();
    ASSERT_TRUE(pki.ok);
    const std::vector<std::string> dsa = {"-cert", pki.file("dsa.pem"), "-key", pki.file("dsa.key")};
    // Builds the arguments for a server that serves only the DSA certificate, is pinned to TLS 1.2
    // and allows one DSS suite at security level 0.
    auto dssOnly = [&](const char* suite) {
        std::vector<std::string> args = dsa;
        args.insert(args.end(), {"-tls1_2", "-cipher", std::string(suite) + ":@SECLEVEL=0"});
        return args;
    };
    const ChoiceCase cases[] = {
        {"s_server defaults", {}, 0x006B, "DHE-RSA-AES256-SHA256"},
        {"DHE-DSS-AES128-SHA256 only", dssOnly("DHE-DSS-AES128-SHA256"), 0, "no shared cipher"},
        {"DHE-DSS-AES256-SHA256 only", dssOnly("DHE-DSS-AES256-SHA256"), 0, "no shared cipher"},
    };
    for (const ChoiceCase& c : cases) {
        PeerServer server;
        // The bare command has no certificate of its own. The passing case replaces it with
        // sServer's leaf and chain, while the DSS cases keep it so that the DSA certificate from
        // serverArgs is the only one served.
        std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1"};
        if (c.suite != 0) argv = sServer({});
        argv.insert(argv.end(), c.serverArgs.begin(), c.serverArgs.end());
        ASSERT_TRUE(server.start(argv)) << c.name << server.output();
        Socket2 socket;
        Logger log;
        int failReason = 0;
        // versionCode 0 leaves the client's suite list at its default. failReason is captured so
        // that a refusal can be checked by its code.
        const bool ok = connectLoopback(socket, server.port(), true, 0, log, &failReason);
        // The connection must succeed exactly for the cases with a nonzero suite.
        EXPECT_EQ(ok, c.suite != 0) << c.name << "\n" << logOf(log);
        if (ok) {
            EXPECT_EQ(socket.getTlsChannel()->engine().chosenSuite(), c.suite) << c.name;
            SocketParams params;
            // This server has no -rev, so no reply is read. The check that counts is the text in
            // s_server's output below.
            ASSERT_TRUE(socket.sendBytes2("x\n", 2, 0, 20000, params, log));
        } else {
            // A refused handshake must show up both as reason 103 and as the alert's name in the
            // client's log.
            EXPECT_EQ(failReason, 103) << c.name;
            EXPECT_NE(logOf(log).find("handshake failure"), std::string::npos) << c.name << "\n" << logOf(log);
        }
        // The wait runs on both paths, so the server's own account of its choice, or of its
        // refusal, is checked too.
        EXPECT_TRUE(server.waitFor(c.serverSays, 20000)) << c.name << "\n" << server.output();
    }
}

}  // namespace

namespace {

// The client certificate with its key, as the connection object takes it.
void loadClientChain(ExtPtrArray& chain, Logger& log) {
    const TlsTestPki& pki = TlsTestPki::get();
    // client.cer and client.der are the DER certificate and the traditional DER private key that
    // TlsTestPki's script writes.
    const std::string der = fileBytes(pki.file("client.cer"));
    Certificate* cert = certCreateFromDer(reinterpret_cast<const unsigned char*>(der.data()), uint32_t(der.size()),
                                          nullptr, log);
    ASSERT_NE(cert, nullptr);
    const std::string key = fileBytes(pki.file("client.der"));
    DataBuffer keyDer;
    keyDer.append(key.data(), uint32_t(key.size()));
    // The key is attached to the certificate before the holder goes into the chain, so the chain
    // carries the key the client must sign with.
    ASSERT_TRUE(cert->setPrivateKeyDer(keyDer, log));
    ASSERT_TRUE(CertificateHolder::appendNewCertHolder(cert, chain, log));
}

// A plain connection upgraded with convertToTls, the way STARTTLS does it.
bool upgradeTo(Socket2& socket, int port, const char* serverName, int versionCode, Logger& log) {
    SocketParams params;
    // The && skips convertToTls when the plain connect fails. serverName is the name the client
    // presents during the upgrade.
    return connectLoopback(socket, port, false, 0, log) && socket.convertToTls(serverName, versionCode, 20000, params, log);
}

TEST(OpensslPeer, SendsTheServerNameAndGetsTheCertificateForIt) {
    const TlsTestPki& pki = TlsTestPki::get();
    ASSERT_TRUE(pki.ok);
    PeerServer server;
    // With -servername, -cert2 and -key2, s_server presents other.pem only to a client that names
    // other.test. Getting that certificate's CN back therefore proves the name was sent.
    ASSERT_TRUE(server.start(sServer({"-rev", "-servername", "other.test", "-cert2", pki.file("other.pem"), "-key2",
                                      pki.file("other.key")})));
    Socket2 socket;
    Logger log;
    ASSERT_TRUE(upgradeTo(socket, server.port(), "other.test", 0, log)) << logOf(log);
    XString cn;
    ASSERT_NE(socket.getTlsChannel()->serverCert(), nullptr);
    ASSERT_TRUE(socket.getTlsChannel()->serverCert()->getSubjectPart("CN", cn, log));
    EXPECT_STREQ(cn.getUtf8(), "other.test");
    EXPECT_EQ(exchangeLine(socket, "sni\n", log), "ins\n");
}

struct ClientAuthCase {
    const char* name;
    const char* versionFlag;
    bool withCertificate;
    const char* serverSays;
};

// With -verify 1, s_server asks for a client certificate but still accepts a client that sends
// none, so every case must connect. The chain is checked against root.pem.
TEST(OpensslPeer, AnswersACertificateRequestWithOrWithoutACertificate) {
    const TlsTestPki& pki = TlsTestPki::get();
    ASSERT_TRUE(pki.ok);
    const ClientAuthCase cases[] = {
        {"tls1.2 with certificate", "-tls1_2", true, "subject=CN = Plandora Client"},
        {"tls1.0 with certificate", "-tls1", true, "subject=CN = Plandora Client"},
        {"tls1.2 without", "-tls1_2", false, "Shared ciphers"},
        {"tls1.0 without", "-tls1", false, "Shared ciphers"},
    };
    for (const ClientAuthCase& c : cases) {
        PeerServer server;
        ASSERT_TRUE(server.start(sServer({c.versionFlag, "-cipher", "AES128-SHA:@SECLEVEL=0", "-verify", "1",
                                          "-CAfile", pki.file("root.pem")})));
        Logger log;
        ExtPtrArray chain;
        // With ownsItems set, the array owns the certificate holders that loadClientChain appends.
        // It is declared before the socket, so it outlives the socket that points to it.
        chain.ownsItems = true;
        if (c.withCertificate) loadClientChain(chain, log);
        Socket2 socket;
        socket.setClientCertChain(&chain);
        ASSERT_TRUE(connectTls(socket, server.port(), 0, log)) << c.name << "\n" << logOf(log) << server.output();
        SocketParams params;
        // The server has no -rev and only prints "ping". Waiting for that text makes sure the
        // handshake report is already in its output before the searches below.
        ASSERT_TRUE(socket.sendBytes2("ping\n", 5, 0, 20000, params, log));
        EXPECT_TRUE(server.waitFor("ping", 20000)) << c.name << server.output();
        EXPECT_NE(server.output().find(c.serverSays), std::string::npos) << c.name << server.output();
        if (c.withCertificate) {
            // "verify return:1" is s_server's report that the client certificate verified against
            // the -CAfile root.
            EXPECT_NE(server.output().find("verify return:1"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(server.output().find("Client certificate"), std::string::npos) << c.name;
        }
    }
}

TEST(OpensslPeer, TakesACertificateStatusAndGoesOn) {
    const TlsTestPki& pki = TlsTestPki::get();
    ASSERT_TRUE(pki.ok);
    PeerServer server;
    // -status_file makes s_server staple a fixed OCSP response from a file. The client must log
    // that it received the status and then carry data as usual.
    ASSERT_TRUE(server.start(sServer({"-rev", "-status_file", pki.file("ocsp.der")})));
    Socket2 socket;
    Logger log;
    ASSERT_TRUE(connectTls(socket, server.port(), 0, log)) << logOf(log);
    EXPECT_NE(logOf(log).find("Received certificate status."), std::string::npos) << logOf(log);
    EXPECT_EQ(exchangeLine(socket, "ocsp\n", log), "psco\n");
}

// "r" on s_server's input makes it ask for a new handshake in the middle of our
// receive; the client offers its session, and whatever s_server chose, data flows on.
TEST(OpensslPeer, RenegotiatesWhenTheServerAsksDuringAReceive) {
    const TlsTestPki& pki = TlsTestPki::get();
    ASSERT_TRUE(pki.ok);
    PeerServer server;
    // Pinned to TLS 1.2, because the renegotiation that "r" triggers exists only up to that
    // version.
    ASSERT_TRUE(server.start(sServer({"-tls1_2", "-cipher", "AES128-SHA256"})));
    Socket2 socket;
    Logger log;
    ASSERT_TRUE(connectTls(socket, server.port(), 0, log)) << logOf(log);
    SocketParams params;
    // A first line that the server has received proves the handshake is complete and s_server is
    // reading before it gets any command.
    ASSERT_TRUE(socket.sendBytes2("before\n", 7, 0, 20000, params, log));
    ASSERT_TRUE(server.waitFor("before", 20000)) << server.output();
    // The receive must be running when s_server asks, and s_server takes one command
    // per read, so the text follows only once the new handshake is through.
    StringBuffer line;
    bool received = false;
    std::thread reader([&] { received = socket.receiveUntilMatch("\n", line, 20000, params, log); });
    // Anything printed so far is skipped, so the wait for the handshake result can only match
    // output from the renegotiation.
    server.markSeen();
    server.send("r\n");
    // The result is stored instead of asserted, because a failed ASSERT before join would destroy
    // a joinable std::thread and end the process.
    const bool renegotiated = server.waitFor("SSL_do_handshake -> 1", 20000);
    server.send("after renegotiation\n");
    reader.join();
    ASSERT_TRUE(renegotiated) << server.output();
    ASSERT_TRUE(received) << logOf(log) << server.output();
    EXPECT_STREQ(line.getString(), "after renegotiation\n");
    EXPECT_NE(logOf(log).find("Trying to re-use the session for the re-negotiation..."), std::string::npos);
    // The message attached to this check records why a resumed session is expected here.
    EXPECT_TRUE(socket.getTlsChannel()->engine().wasSessionReused()) << "s_server keeps sessions and resumes them";
    // One more line, sent after the renegotiation, checks that the keys from the new handshake
    // also work for sending.
    ASSERT_TRUE(socket.sendBytes2("still here\n", 11, 0, 20000, params, log));
    EXPECT_TRUE(server.waitFor("still here", 20000)) << server.output();
}

struct PinnedCase {
    const char* name;
    const char* serverVersion;
    int versionCode;
    const char* logged;
};

// Each client version code asks for more than the server's pinned version allows. -msg makes
// s_server print each protocol message, so the client's alert shows up as "fatal
// handshake_failure".
TEST(OpensslPeer, RefusesAVersionOutsideItsPolicy) {
    const PinnedCase cases[] = {
        {"TLS 1.2 exact against a TLS 1.1 server", "-tls1_1", 33,
         "Server did not choose the exact version of SSL/TLS that is required."},
        {"TLS 1.1 or higher against a TLS 1.0 server", "-tls1", 332,
         "Server did not choose a high enough version of SSL/TLS."},
    };
    for (const PinnedCase& c : cases) {
        PeerServer server;
        ASSERT_TRUE(server.start(sServer({c.serverVersion, "-cipher", "AES128-SHA:@SECLEVEL=0", "-msg"})));
        Socket2 socket;
        Logger log;
        // Besides refusing, the client must log the reason that matches its version code.
        EXPECT_FALSE(connectTls(socket, server.port(), c.versionCode, log)) << c.name;
        EXPECT_NE(logOf(log).find(c.logged), std::string::npos) << c.name << "\n" << logOf(log);
        EXPECT_TRUE(server.waitFor("fatal handshake_failure", 20000)) << c.name << server.output();
    }
}

}  // namespace
