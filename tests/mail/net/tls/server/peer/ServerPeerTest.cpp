// Today's standard clients with their default settings against the project's server on
// a loopback port the test accepts on: openssl s_client (no -legacy_server_connect, so
// it insists on renegotiation_info), gnutls-cli for the RC4 and 3DES suites, and
// Python's ssl module checking the chain and the name. What the client prints is what
// it received.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include "mail/net/tls/server/ServerTestSupport.h"

namespace {

// A client program: what it prints is what it received.
using PeerClient = PeerProgram;

class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_fd, 1) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    std::string port() const { return std::to_string(m_port); }
    int accept() {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The server answers one line and closes with close-notify, which ends the client.
void echoAndClose(ServerThread& server) {
    ServerThread::echoLine(server);
    server.socket.sockClose(true, true, 2000, nullptr, server.log);
}

struct Session {
    Listener listener;
    PeerClient client;
    ServerThread server;
    Logger chainLog;
    ChainRef chain{localhostChain(chainLog)};

    // Starts the client, accepts it and runs the server; true when the echo came back.
    bool run(std::vector<std::string> argv, const std::vector<std::string>& caNames = {}) {
        if (chain.chain == nullptr || !client.launch(argv)) return false;
        const int fd = listener.accept();
        if (fd < 0) return false;
        server.start(fd, chain.chain, 0, caNames, echoAndClose);
        client.send("hello\n");
        const bool echoed = client.waitFor("echo: hello");
        server.join();
        return echoed && server.handshakeOk;
    }
    std::string why() { return client.output() + "\n" + serverLogOf(server.log); }
    uint16_t suite() const { return server.suite; }
    uint32_t minor() const { return server.minor; }
};

std::vector<std::string> sClient(const Session& s, std::vector<std::string> extra) {
    std::vector<std::string> argv = {"openssl", "s_client", "-connect", "127.0.0.1:" + s.listener.port(),
                                     "-servername", "localhost"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

struct OpensslCase {
    const char* flag;     // version option, or "" for the default
    const char* cipher;   // -cipher list, or "" for the default
    uint16_t suite;       // the server's choice; 0 with -ciphersuites only
    uint32_t minor;
    const char* sigalgs = nullptr;   // what the client lists in signature_algorithms, when not its default
};
constexpr OpensslCase kOpenssl[] = {
    {"", "AES128-SHA", 0x002F, 3},
    {"", "AES256-SHA", 0x0035, 3},
    {"", "AES128-SHA256", 0x003C, 3},
    {"", "AES256-SHA256", 0x003D, 3},
    {"", "", 0x006B, 3},   // the whole default list: the server's first preference, forward-secret
    // Debian's default security level refuses TLS 1.0 and 1.1 without an explicit list.
    {"-tls1", "AES128-SHA:@SECLEVEL=0", 0x002F, 1},
    {"-tls1_1", "AES256-SHA:@SECLEVEL=0", 0x0035, 2},
    {"", "DHE-RSA-AES128-SHA256", 0x0067, 3},
    {"", "DHE-RSA-AES256-SHA256:@SECLEVEL=0", 0x006B, 3, "RSA+SHA1"},   // the key exchange signed with SHA-1
    {"-tls1", "DHE-RSA-AES128-SHA:@SECLEVEL=0", 0x0033, 1},
    {"-tls1_1", "AES128-SHA:DHE-RSA-AES256-SHA:@SECLEVEL=0", 0x0039, 2},   // the server's order, not the client's
};

TEST(ServerPeer, OpensslClientAtEachVersionAndSuite) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    for (const OpensslCase& c : kOpenssl) {
        Session s;
        std::vector<std::string> extra;
        if (*c.flag) extra.push_back(c.flag);
        if (*c.cipher) extra.insert(extra.end(), {"-cipher", c.cipher});
        if (c.sigalgs != nullptr) extra.insert(extra.end(), {"-sigalgs", c.sigalgs});
        ASSERT_TRUE(s.run(sClient(s, extra))) << c.flag << " " << c.cipher << "\n" << s.why();
        EXPECT_EQ(s.suite(), c.suite) << c.cipher;
        EXPECT_EQ(s.minor(), c.minor) << c.flag;
        EXPECT_NE(s.client.output().find("Secure Renegotiation IS supported"), std::string::npos) << s.why();
    }
}

TEST(ServerPeer, OpensslClientCertificateIsAcceptedAndTheCaNamesListed) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    const TlsTestPki& pki = TlsTestPki::get();
    // What openssl says of the client certificate is what the server's TLS detail shows.
    std::string serial = runPeer("openssl x509 -noout -serial -in '" + pki.file("client.pem") + "'");
    serial = serial.substr(serial.find('=') + 1);
    serial.erase(serial.find_last_not_of('\n') + 1);
    // The certificate keeps a serial whose top bit is set behind a sign octet, which the
    // detail shows and openssl drops; the test's certificates take a random serial.
    if (!serial.empty() && std::string("89ABCDEF").find(serial.front()) != std::string::npos) serial = "00" + serial;
    const std::vector<std::string> shown = {"Logging received client certificates....", "certificates:",
                                            "certificate:", "CN: Plandora Client", "SerialNumber: " + serial,
                                            "IssuerCN: Plandora Test Root"};
    for (const char* version : {"-tls1", "-tls1_2"}) {
        Session s;
        s.server.log.verboseTls = true;
        std::vector<std::string> extra = {version, "-cert", pki.file("client.pem"), "-key", pki.file("client.key")};
        if (std::string(version) == "-tls1") extra.insert(extra.end(), {"-cipher", "AES128-SHA:@SECLEVEL=0"});
        ASSERT_TRUE(s.run(sClient(s, extra), {"CN=Plandora Test Root, O=Plandora"})) << version << "\n" << s.why();
        EXPECT_EQ(s.server.clientCerts, 1) << version;
        EXPECT_NE(s.client.output().find("Acceptable client certificate CA names"), std::string::npos) << s.why();
        EXPECT_NE(s.client.output().find("CN = Plandora Test Root"), std::string::npos) << s.why();
        const std::string log = serverLogOf(s.server.log);
        const std::string::size_type context = log.find("svrProcessCertificate:");
        std::string::size_type at = context;
        for (const std::string& line : shown) {   // in this order, inside the certificate step
            at = log.find(line, at);
            EXPECT_TRUE(at != std::string::npos && at < log.find("--svrProcessCertificate", context))
                << version << ": " << line << "\n" << log;
        }
    }
}

// A renegotiating ClientHello ("R" asks s_client for one) ends the connection with
// an alert instead of a second handshake.
TEST(ServerPeer, RenegotiationIsRefused) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Session s;
    ASSERT_TRUE(s.client.launch(sClient(s, {"-tls1_2"})));
    const int fd = s.listener.accept();
    ASSERT_GE(fd, 0);
    bool received = true;
    s.server.start(fd, s.chain.chain, 0, {}, [&received](ServerThread& server) {
        DataBuffer data;
        received = server.socket.receiveBytes(data, 4096, 20000, server.params, server.log);
    });
    ASSERT_TRUE(s.client.waitFor("Verify return code")) << s.why();
    s.client.send("R\n");
    s.server.join();
    EXPECT_TRUE(s.server.handshakeOk) << s.why();
    EXPECT_FALSE(received);
    EXPECT_NE(serverLogOf(s.server.log).find("Received unexpected handshake message when expecting application data"),
              std::string::npos)
        << s.why();
}

struct GnutlsCase {
    const char* priority;
    uint16_t suite;
    uint32_t minor;
};
constexpr GnutlsCase kGnutls[] = {
    {"NONE:+VERS-TLS1.0:+ARCFOUR-128:+RSA:+MD5:+COMP-NULL:+SIGN-ALL", 0x0004, 1},
    {"NONE:+VERS-TLS1.0:+ARCFOUR-128:+RSA:+SHA1:+COMP-NULL:+SIGN-ALL", 0x0005, 1},
    {"NONE:+VERS-TLS1.0:+3DES-CBC:+RSA:+SHA1:+COMP-NULL:+SIGN-ALL", 0x000A, 1},
    {"NORMAL", 0x0039, 3},   // a client that offers forward secrecy gets it
};

TEST(ServerPeer, GnutlsClientWithRc4TripleDesAndItsDefaults) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    for (const GnutlsCase& c : kGnutls) {
        Session s;
        ASSERT_TRUE(s.run({"gnutls-cli", "--insecure", "--priority", c.priority, "-p", s.listener.port(),
                           "127.0.0.1"}))
            << c.priority << "\n" << s.why();
        EXPECT_EQ(s.suite(), c.suite) << c.priority;
        EXPECT_EQ(s.minor(), c.minor) << c.priority;
    }
}

// Python checks the chain against the test root and the name "localhost"; from its
// default list the server takes its own first choice.
TEST(ServerPeer, PythonClientVerifiesTheChain) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    const char* script = R"(import socket, ssl, sys
context = ssl.create_default_context(cafile=sys.argv[2])
with socket.create_connection(("127.0.0.1", int(sys.argv[1]))) as plain:
    with context.wrap_socket(plain, server_hostname="localhost") as secure:
        secure.sendall(sys.stdin.readline().encode())
        answer = b""
        while not answer.endswith(b"\n"):
            answer += secure.recv(100)
        print(answer.decode().strip(), secure.version(), secure.cipher()[0], flush=True)
)";
    ScratchFolder folder;
    const std::string path = folder.write("client.py", script);
    Session s;
    ASSERT_TRUE(s.run({"/usr/bin/python3", path, s.listener.port(), TlsTestPki::get().file("root.pem")}))
        << s.why();
    EXPECT_TRUE(s.client.waitFor("TLSv1.2 DHE-RSA-AES256-SHA256\n")) << s.why();
}

}  // namespace
