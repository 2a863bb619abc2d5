// Real proxies started by the test: tinyproxy (Basic), squid (its fake NTLM and Basic
// helpers), dante (SOCKS4 and SOCKS5) and microsocks (the RFC 1929 login). What
// counts is what they let through: bytes that reach a loopback echo server, and a TLS
// session with openssl s_server through each road.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <memory>

#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "mail/net/proxy/FakeProxy.h"
#include "mail/net/proxy/peer/ProxyDaemon.h"
#include "mail/net/tls/peer/TlsPeerServer.h"
#include "net/proxy/ClsHttpProxyClient.h"
#include "net/proxy/ClsSocksClient.h"
#include "net/proxy/HttpProxyConnect.h"
#include "net/proxy/SocksConnect.h"
#include "net/socket/Socket2.h"
#include "net/socket/TarnvikSocket.h"
#include "pki/store/StorePlaces.h"

namespace {

// ok is the proxy handshake's result. echoed means bytes also made the round trip through the
// tunnel to the echo server. log is the client's log as text.
struct Outcome {
    bool ok = false;
    bool echoed = false;
    std::string log;
};

Outcome throughHttpProxy(uint16_t proxyPort, uint16_t targetPort, const char* method, const char* user,
                         const char* password) {
    ClsHttpProxyClient settings;
    settings.put_Hostname("127.0.0.1");
    settings.put_Port(proxyPort);
    settings.put_AuthMethod(method);
    settings.put_Username(user);
    settings.put_Password(password);
    settings.put_Domain("WORKGROUP");
    TarnvikSocket socket;
    Logger log;
    SocketParams status;
    bool dnsFailed = false;
    int failReason = 0;
    Outcome out;
    out.ok = httpProxyConnect(false, socket, "127.0.0.1", targetPort, false, nullptr, 20000, 20000, status, log,
                              dnsFailed, failReason, settings);
    // The tunnel is only tried after a successful connect, so a failed handshake leaves echoed
    // false.
    out.echoed = out.ok && tunnelEchoes(socket);
    out.log = logText(log);
    return out;
}

Outcome throughSocks(int version, uint16_t socksPort, const char* target, uint16_t targetPort, const char* user = "",
                     const char* password = "") {
    ClsSocksClient settings;
    settings.put_Hostname("127.0.0.1");
    settings.put_Port(socksPort);
    settings.put_Version(version);
    settings.put_Username(user);
    settings.put_Password(password);
    TarnvikSocket socket;
    Logger log;
    SocketParams status;
    bool dnsFailed = false;
    int failReason = 0;
    Outcome out;
    // Version 4 picks Socks4Connect and anything else picks Socks5Connect. The conditional works
    // because both have the same type.
    out.ok = (version == 4 ? Socks4Connect : Socks5Connect)(socket, target, targetPort, false, nullptr, 20000, 20000,
                                                            status, log, dnsFailed, failReason, settings);
    out.echoed = out.ok && tunnelEchoes(socket);
    out.log = logText(log);
    return out;
}

// Search the client log for a fragment.
bool has(const Outcome& o, const char* text) { return o.log.find(text) != std::string::npos; }

// tinyproxy with its Basic login: user "user", password "secret".
ProxyDaemon::Arguments tinyproxyWithBasicLogin(const ScratchFolder& scratch) {
    // ProxyDaemon calls this once per start attempt with a new port, and each call rewrites
    // tinyproxy.conf. scratch is captured by reference, so it must outlive the daemon's
    // construction.
    return [&scratch](uint16_t port) {
        const std::string config = scratch.write(
            "tinyproxy.conf", "Port " + std::to_string(port) +
                                  "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\nLogLevel Info\n"
                                  "BasicAuth user secret\n");
        return std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", config};
    };
}

// dante for SOCKS4 and SOCKS5 from loopback, without logins.
ProxyDaemon::Arguments danteWithoutLogins(const ScratchFolder& scratch) {
    return [&scratch](uint16_t port) {
        // The listening address and port come from the caller, and logs go into the scratch
        // folder. The pass rules admit only loopback clients but allow any destination.
        const std::string config = scratch.write(
            "danted.conf", "logoutput: " + scratch.path() + "/danted.log\ninternal: 127.0.0.1 port = " +
                               std::to_string(port) +
                               "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                               "user.privileged: root\nuser.unprivileged: nobody\n"
                               "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                               "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n");
        // The pid file also goes into the scratch folder, so nothing is written outside it.
        return std::vector<std::string>{"/usr/sbin/danted", "-f", config, "-p", scratch.path() + "/danted.pid"};
    };
}

// ASSERT_TRUE ends the test as a failure rather than a skip when the program is missing.
#define REQUIRE_PROGRAM(path) \
    ASSERT_TRUE(programInstalled(path)) << path << " is not installed (scripts/setup installs it)"

TEST(TinyproxyPeer, BasicLogin) {
    REQUIRE_PROGRAM("/usr/bin/tinyproxy");
    ScratchFolder scratch;
    ProxyDaemon tinyproxy(scratch, tinyproxyWithBasicLogin(scratch));
    ASSERT_NE(tinyproxy.port(), 0) << "tinyproxy did not start";
    EchoServer echo;

    // No method named: the 407 offers Basic, and the re-send with the credentials passes.
    const Outcome resent = throughHttpProxy(tinyproxy.port(), echo.port(), "", "user", "secret");
    // The 407 is answered by a second request carrying Basic credentials, and only then does the
    // tunnel open.
    EXPECT_TRUE(resent.echoed) << resent.log;
    EXPECT_TRUE(has(resent, "HTTP/1.0 407")) << resent.log;
    EXPECT_TRUE(has(resent, "Re-sending with Basic Authorization header..."));
    EXPECT_TRUE(has(resent, "HTTP/1.0 200 Connection established"));
    // The password must never reach the log.
    EXPECT_FALSE(has(resent, "secret"));

    // With Basic asked for at once, a wrong password ends on a 401 and the connect fails.
    const Outcome wrong = throughHttpProxy(tinyproxy.port(), echo.port(), "Basic", "user", "wrong");
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(has(wrong, "401 Unauthorized")) << wrong.log;
    EXPECT_TRUE(has(wrong, "Non-success CONNECT response."));

    // An empty user name ends with the proxy refusing the credentials.
    const Outcome noName = throughHttpProxy(tinyproxy.port(), echo.port(), "Basic", "", "secret");
    EXPECT_FALSE(noName.ok);
    EXPECT_TRUE(has(noName, "The HTTP proxy refused the Basic credentials.")) << noName.log;
}

// An NTLM helper for squid that checks the password: it sends a well-formed challenge
// and accepts a TYPE3 only when its NT response (plain or NTLM2 session) is the one
// OpenSSL's MD4 and python3-cryptography's DES give for the password.
const char kCheckingNtlmHelper[] = R"(import sys, os, base64, struct, hashlib, subprocess
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
password = sys.argv[1]
md4 = subprocess.run(['openssl', 'dgst', '-md4', '-provider', 'legacy', '-provider', 'default', '-binary'],
                     input=password.encode('utf-16-le'), capture_output=True, check=True).stdout + bytes(5)
def des(k7, data):
    k = int.from_bytes(k7, 'big')
    key = bytes((((k >> (49 - 7 * i)) & 0x7f) << 1) for i in range(8))
    e = Cipher(algorithms.TripleDES(key * 3), modes.ECB()).encryptor()
    return e.update(data) + e.finalize()
def field(m, at):
    length, _, offset = struct.unpack('<HHI', m[at:at + 8])
    return m[offset:offset + length]
challenge = b''
for line in sys.stdin:
    command, _, data = line.strip().partition(' ')
    if command == 'YR':
        challenge = os.urandom(8)
        name = 'WORKGROUP'.encode('utf-16-le')
        type2 = (b'NTLMSSP\0' + struct.pack('<IHHI', 2, len(name), len(name), 48) + struct.pack('<I', 0x00088205) +
                 challenge + bytes(8) + struct.pack('<HHI', 0, 0, 48 + len(name)) + name)
        print('TT ' + base64.b64encode(type2).decode(), flush=True)
    elif command == 'KK':
        m = base64.b64decode(data)
        lm, nt, user = field(m, 12), field(m, 20), field(m, 36).decode('utf-16-le')
        data = hashlib.md5(challenge + lm[:8]).digest()[:8] if lm[8:] == bytes(16) else challenge
        expected = b''.join(des(md4[i:i + 7], data) for i in (0, 7, 14))
        print(('AF ' + user) if nt == expected else 'NA wrong password', flush=True)
    else:
        print('BH unexpected', flush=True)
)";

// Squid with its NTLM helper given by program (its fake one, or one that checks) and
// its fake Basic helper.
uint16_t startSquid(const ScratchFolder& scratch, const std::string& ntlmProgram, std::unique_ptr<ProxyDaemon>& out) {
    ::chmod(scratch.path().c_str(), 0777);   // squid drops to its own user
    // ntlmProgram is captured by copy and scratch by reference. The daemon calls the lambda again
    // with a new port on each attempt. out->port() is 0 when squid never became ready.
    out.reset(new ProxyDaemon(scratch, [&scratch, ntlmProgram](uint16_t port) {
        const std::string& d = scratch.path();
        // proxy_auth REQUIRED together with "deny all" means any CONNECT must log in through one
        // of the two helpers. With caching and the access log off, squid writes only into the
        // scratch folder.
        const std::string config = scratch.write(
            "squid.conf", "http_port 127.0.0.1:" + std::to_string(port) + "\npid_filename " + d +
                              "/squid.pid\ncache_log " + d + "/cache.log\ncoredump_dir " + d +
                              "\naccess_log none\ncache_store_log none\ncache deny all\ncache_mem 4 MB\n"
                              "netdb_filename none\npinger_enable off\nshutdown_lifetime 0 seconds\n"
                              "auth_param ntlm program " + ntlmProgram + "\nauth_param ntlm children 2\n"
                              "auth_param basic program /usr/lib/squid/basic_fake_auth\n"
                              "auth_param basic children 2\nacl authenticated proxy_auth REQUIRED\n"
                              "http_access allow authenticated\nhttp_access deny all\n");
        return std::vector<std::string>{"/usr/sbin/squid", "-N", "-f", config};
    }));
    return out->port();
}

TEST(SquidPeer, NtlmCheckedByAHelperAndBasic) {
    REQUIRE_PROGRAM("/usr/sbin/squid");
    ScratchFolder scratch;
    const std::string helper = scratch.write("ntlm_helper.py", kCheckingNtlmHelper);
    std::unique_ptr<ProxyDaemon> squid;
    // The checking helper is given the correct password "s3cret" as its argument. It answers AF
    // only to an NT response computed from it.
    ASSERT_NE(startSquid(scratch, "/usr/bin/python3 " + helper + " s3cret", squid), 0) << "squid did not start";
    EchoServer echo;

    // Squid's challenge comes with a Content-Length body that must be read past.
    const Outcome ntlm = throughHttpProxy(squid->port(), echo.port(), "NTLM", "user", "s3cret");
    EXPECT_TRUE(ntlm.echoed) << ntlm.log;
    // The helper answers NA, and squid refuses the CONNECT.
    const Outcome wrong = throughHttpProxy(squid->port(), echo.port(), "NTLM", "user", "wrong");
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(has(wrong, "Non-success CONNECT response.")) << wrong.log;

    // With no method named, the 407 lists both methods and the client logs each one.
    const Outcome offered = throughHttpProxy(squid->port(), echo.port(), "", "user", "s3cret");
    EXPECT_TRUE(offered.echoed) << offered.log;
    EXPECT_TRUE(has(offered, "The server supports the NTLM proxy authentication method."));
    EXPECT_TRUE(has(offered, "The server supports the Basic proxy authentication method."));

    // Basic goes through squid's own fake Basic helper.
    const Outcome basic = throughHttpProxy(squid->port(), echo.port(), "Basic", "user", "s3cret");
    EXPECT_TRUE(basic.echoed) << basic.log;
}

// A helper whose challenge names its target at an offset far past its end, as squid's own
// fake helper does with memory it never wrote: the same fault, every time.
const char kOutsideNtlmHelper[] = R"(import sys, os, base64, struct
for line in sys.stdin:
    if line.startswith('YR'):
        type2 = (b'NTLMSSP\0' + struct.pack('<IHHI', 2, 18, 18, 0xaaaaaaae) +
                 struct.pack('<I', 0x00888205) + os.urandom(8) + bytes(8) + struct.pack('<HHI', 0, 0, 48))
        print('TT ' + base64.b64encode(type2).decode(), flush=True)
    else:
        print('BH unexpected', flush=True)
)";

TEST(SquidPeer, AChallengeThatPointsOutsideItselfIsRefused) {
    REQUIRE_PROGRAM("/usr/sbin/squid");
    ScratchFolder scratch;
    const std::string helper = scratch.write("ntlm_helper.py", kOutsideNtlmHelper);
    std::unique_ptr<ProxyDaemon> squid;
    ASSERT_NE(startSquid(scratch, "/usr/bin/python3 " + helper, squid), 0) << "squid did not start";
    EchoServer echo;
    // The helper answers everything except YR with BH, so the client has to stop at the challenge
    // itself, after logging that it received it.
    const Outcome ntlm = throughHttpProxy(squid->port(), echo.port(), "NTLM", "user", "secret");
    EXPECT_FALSE(ntlm.ok);
    EXPECT_TRUE(has(ntlm, "Receiving NTLM TYPE2 message from proxy...")) << ntlm.log;
    EXPECT_TRUE(has(ntlm, "Failed to get target name from TYPE2 message.")) << ntlm.log;
}

TEST(DantePeer, Socks4AndSocks5) {
    REQUIRE_PROGRAM("/usr/sbin/danted");
    ScratchFolder scratch;
    ProxyDaemon dante(scratch, danteWithoutLogins(scratch));
    ASSERT_NE(dante.port(), 0) << "danted did not start";
    EchoServer echo;
    struct Case { int version; const char* target; };
    // Each version is tried with an address and with a name for the same target.
    const Case cases[] = {{4, "127.0.0.1"}, {4, "localhost"}, {5, "127.0.0.1"}, {5, "localhost"}};
    for (const auto& c : cases) {
        const Outcome o = throughSocks(c.version, dante.port(), c.target, echo.port());
        EXPECT_TRUE(o.echoed) << c.version << " " << c.target << o.log;
    }
    // Nothing accepts on this port, so dante's attempt to reach it fails and the SOCKS5 reply
    // carries status 5.
    const RefusingPort closedPort;
    const Outcome refused = throughSocks(5, dante.port(), "127.0.0.1", closedPort.port());
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(has(refused, "SOCKS5 server rejected connection request")) << refused.log;
    EXPECT_TRUE(has(refused, "status: 5")) << refused.log;
}

TEST(MicrosocksPeer, UsernamePasswordLogin) {
    REQUIRE_PROGRAM("/usr/bin/microsocks");
    ScratchFolder scratch;
    // The -u and -P options make microsocks require the RFC 1929 login.
    ProxyDaemon microsocks(scratch, [](uint16_t port) {
        return std::vector<std::string>{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port),
                                        "-u", "user", "-P", "secret"};
    });
    ASSERT_NE(microsocks.port(), 0) << "microsocks did not start";
    EchoServer echo;

    const Outcome right = throughSocks(5, microsocks.port(), "127.0.0.1", echo.port(), "user", "secret");
    EXPECT_TRUE(right.echoed) << right.log;
    const Outcome wrong = throughSocks(5, microsocks.port(), "127.0.0.1", echo.port(), "user", "wrong");
    EXPECT_FALSE(wrong.ok);
    EXPECT_TRUE(has(wrong, "SOCKS5 server rejected username/password")) << wrong.log;
    // With no user, the client offers only the no-login method, and microsocks answers with method
    // 255.
    const Outcome none = throughSocks(5, microsocks.port(), "127.0.0.1", echo.port());
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(has(none, "No acceptable SOCKS5 methods")) << none.log;
    EXPECT_TRUE(has(none, "method: 255")) << none.log;
}

// Another fixture drew the same port, and its server holds it: the daemon cannot bind it,
// and the fixture must start it on another port, neither taking that server for its own nor
// taking its connection.
TEST(MicrosocksPeer, StartsOnAnotherPortWhenAnotherServerHoldsTheOneDrawn) {
    REQUIRE_PROGRAM("/usr/bin/microsocks");
    ScratchFolder scratch;
    int other = -1;
    std::vector<uint16_t> drawn;
    // On the first call the lambda opens a listener of its own on the drawn port, so microsocks
    // cannot bind there. ProxyDaemon then has to stop it and draw again.
    ProxyDaemon microsocks(scratch, [&](uint16_t port) {
        if (other < 0) {
            other = listeningOn(port);
            EXPECT_GE(other, 0);
        }
        drawn.push_back(port);
        return std::vector<std::string>{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
    });
    // At least two ports drawn shows the first attempt was given up.
    ASSERT_GE(drawn.size(), 2u);
    // On failure the daemon's log is printed to show why it never listened.
    EXPECT_NE(microsocks.port(), 0) << runPeer("cat '" + scratch.path() + "/daemon.log'");
    EXPECT_NE(microsocks.port(), drawn[0]);
    // A zero timeout: 0 means no connection is waiting on the other listener, so the readiness
    // check never connected to it.
    pollfd knocked{other, POLLIN, 0};
    EXPECT_EQ(::poll(&knocked, 1, 0), 0) << "the other server's port was knocked on";
    ::close(other);
    EchoServer echo;
    // The daemon started on the second port carries traffic.
    EXPECT_TRUE(throughSocks(5, microsocks.port(), "127.0.0.1", echo.port()).echoed);
}

// TLS after each road: dante for SOCKS4 and SOCKS5, tinyproxy with its Basic login for
// CONNECT, and behind them openssl s_server (-rev answers each line reversed). The
// server certificate is checked against the test's own ROOT store folder, so the
// handshake runs end to end with the target's name, not the proxy's.
TEST(ProxyTlsPeer, TlsToOpensslThroughEachRoad) {
    REQUIRE_PROGRAM("/usr/sbin/danted");
    REQUIRE_PROGRAM("/usr/bin/tinyproxy");
    ScratchFolder scratch;
    runPeer("mkdir -p '" + scratch.path() + "/data/plandora/certs/ROOT' && cd '" + scratch.path() +
            "' && openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=target.test -addext "
            "subjectAltName=IP:127.0.0.1 -days 2 -keyout key.pem -out cert.pem 2>/dev/null && "
            "cp cert.pem data/plandora/certs/ROOT/");
    ProxyDaemon dante(scratch, danteWithoutLogins(scratch));
    ASSERT_NE(dante.port(), 0) << "danted did not start";
    ProxyDaemon tinyproxy(scratch, tinyproxyWithBasicLogin(scratch));
    ASSERT_NE(tinyproxy.port(), 0) << "tinyproxy did not start";
    // The data home points at the scratch folder, and the data dirs and CA bundle point at paths
    // that do not exist. That leaves the scratch ROOT folder as the only place trust can come
    // from.
    StorePlaces::setDataHome(scratch.path() + "/data");
    StorePlaces::setDataDirs(scratch.path() + "/none");
    StorePlaces::setCaBundle(scratch.path() + "/none.crt");

    struct Case { const char* road; int socksVersion; bool http; };
    const Case cases[] = {{"SOCKS4", 4, false}, {"SOCKS5", 5, false}, {"HTTP CONNECT", 0, true}};
    for (const auto& c : cases) {
        // -naccept 1 serves one connection, so each road gets its own s_server. Port 0 lets the
        // system choose.
        PeerServer server;
        ASSERT_TRUE(server.start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-naccept", "1", "-rev", "-cert",
                                  scratch.path() + "/cert.pem", "-key", scratch.path() + "/key.pem"}));
        // The SOCKS settings name dante in every case, with version 0 in the HTTP case. The HTTP
        // settings are filled in only for that case.
        ClsSocksClient socks;
        socks.put_Version(c.socksVersion);
        socks.put_Hostname("127.0.0.1");
        socks.put_Port(dante.port());
        ClsHttpProxyClient http;
        if (c.http) {
            http.put_Hostname("127.0.0.1");
            http.put_Port(tinyproxy.port());
            http.put_AuthMethod("Basic");
            http.put_Username("user");
            http.put_Password("secret");
        }
        Socket2 connection;
        // With verification required, a certificate the store does not trust makes the connect
        // fail, and success must log the verification line.
        connection.setRequireSslCertVerify(true);
        Logger log;
        SocketParams params;
        bool notResolved = false;
        int reason = 0;
        ASSERT_TRUE(connection.socket2Connect("127.0.0.1", uint32_t(server.port()), false, true, 0, 20000, params,
                                              notResolved, reason, &socks, &http, log))
            << c.road << "\n" << logText(log);
        EXPECT_TRUE(connection.isTls()) << c.road;
        // "through the proxy\n" is 17 characters plus the newline, which gives 18 bytes.
        ASSERT_TRUE(connection.sendBytes2("through the proxy\n", 18, 0, 20000, params, log)) << c.road;
        StringBuffer reply;
        ASSERT_TRUE(connection.receiveUntilMatch("\n", reply, 20000, params, log)) << c.road << logText(log);
        // s_server reverses the line's text but keeps the newline at the end.
        EXPECT_STREQ(reply.getString(), "yxorp eht hguorht\n") << c.road;
        EXPECT_NE(logText(log).find("Server certificate is verified."), std::string::npos) << c.road;
    }
    // The empty values undo the store paths set above.
    StorePlaces::setDataHome("");
    StorePlaces::setDataDirs("");
    StorePlaces::setCaBundle("");
}

}  // namespace
