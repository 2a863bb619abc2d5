// OpenSSH's sshd is the server here: what it forwards to a loopback line server, and
// what comes back through it, is what a mail server behind a tunnel would see. The
// server re-keys every 16 KiB and sends keep-alives every second, so every transfer
// runs through dozens of key exchanges the client did not start.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "foundation/SocketParams.h"
#include "mail/net/ssh/peer/SshPeerSupport.h"
#include "mail/net/tls/peer/TlsPeerServer.h"
#include "net/socket/Socket2.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshTransport.h"
#include "peers/SshEstablish.h"

namespace {

struct SshdChoice {
    const char* name;
    const char* hostKeyAlgorithm;   // ssh-rsa or ssh-dss
    const char* kex;
    const char* cipher;
    const char* mac;
    bool compression;
};

void PrintTo(const SshdChoice& choice, std::ostream* os) { *os << choice.name; }

class Sshd {
public:
    Sshd(const ScratchFolder& scratch, const SshdChoice& choice) {
        ::mkdir("/run/sshd", 0755);
        const std::string dir = scratch.path();
        if (!makeKey(scratch, "host_rsa", "rsa", "-b 2048") || !makeKey(scratch, "host_dsa", "dsa") ||
            !makeKey(scratch, "user", "rsa", "-b 2048 -m PEM"))
            return;
        // The login runs as nobody, who must be able to read the authorized keys.
        runPeer("cp '" + dir + "/user.pub' '" + dir + "/authorized_keys' && chmod 755 '" + dir + "' && chmod 644 '" +
                dir + "/authorized_keys'");
        m_keyFile = dir + "/user";
        m_daemon = std::make_unique<ProxyDaemon>(scratch, [&](uint16_t port) {
            std::ofstream(dir + "/sshd_config")
                << "ListenAddress 127.0.0.1:" << port << "\n"
                << "HostKey " << dir << "/host_rsa\nHostKey " << dir << "/host_dsa\n"
                << "PidFile none\nUsePAM no\nStrictModes no\nPermitRootLogin no\n"
                << "AuthorizedKeysFile " << dir << "/authorized_keys\n"
                << "HostKeyAlgorithms " << choice.hostKeyAlgorithm << "\n"
                << "PubkeyAcceptedAlgorithms +ssh-rsa\n"
                << "KexAlgorithms " << choice.kex << "\n"
                << "Ciphers " << choice.cipher << "\nMACs " << choice.mac << "\n"
                << "Compression " << (choice.compression ? "yes" : "no") << "\n"
                << "RekeyLimit 16K\nClientAliveInterval 1\nAllowTcpForwarding yes\n";
            return std::vector<std::string>{"/usr/sbin/sshd", "-f", dir + "/sshd_config", "-D", "-e"};
        });
    }
    uint16_t port() const { return m_daemon ? m_daemon->port() : 0; }
    SshLogin login() const {
        SshLogin l;
        l.port = port();
        l.user = "nobody";
        l.keyFile = m_keyFile;
        return l;
    }

private:
    std::string m_keyFile;
    std::unique_ptr<ProxyDaemon> m_daemon;
};

constexpr SshdChoice kChoices[] = {
    {"RsaGroup14Aes256CtrSha256Zlib", "ssh-rsa", "diffie-hellman-group14-sha1", "aes256-ctr", "hmac-sha2-256", true},
    {"DssGroup1Aes128CbcSha1", "ssh-dss", "diffie-hellman-group1-sha1", "aes128-cbc", "hmac-sha1", false},
    {"RsaGroup1Aes256CbcSha512", "ssh-rsa", "diffie-hellman-group1-sha1", "aes256-cbc", "hmac-sha2-512", false},
    {"DssGroup14TripleDesMd5", "ssh-dss", "diffie-hellman-group14-sha1", "3des-cbc", "hmac-md5", false},
    {"RsaGroup14Aes128CtrSha1Zlib", "ssh-rsa", "diffie-hellman-group14-sha1", "aes128-ctr", "hmac-sha1", true},
    {"RsaGexSha256Aes128CtrSha256", "ssh-rsa", "diffie-hellman-group-exchange-sha256", "aes128-ctr", "hmac-sha2-256",
     false},
};

class OpenSshTunnel : public ::testing::TestWithParam<SshdChoice> {};

TEST_P(OpenSshTunnel, CarriesAMegabyteEachWayByteExactAcrossServerRekeys) {
    const SshdChoice& choice = GetParam();
    ScratchFolder scratch;
    Sshd sshd(scratch, choice);
    ASSERT_NE(sshd.port(), 0) << runPeer("cat '" + scratch.path() + "/daemon.log'");
    const size_t kBytes = 1 << 20;
    LineServer line(kBytes);

    Logger log;
    auto* transport = new SshTransport;
    transport->enableCtrCiphers = true;
    transport->keepTranscript = true;
    ASSERT_TRUE(establishSsh(*transport, sshd.login(), log)) << logText(log) << runPeer("cat '" + scratch.path() + "/daemon.log'");
    EXPECT_EQ(transport->hostKeyAlg, std::string(choice.hostKeyAlgorithm) == "ssh-rsa" ? 1u : 2u);
    // zlib@openssh.com starts only after the login, with the server's next re-key.
    transport->enableCompression = choice.compression;

    Socket2 socket;
    socket.takeSshTunnel(transport, nullptr);
    SocketParams params;
    bool nameNotResolved = false;
    int failReason = 0;
    ASSERT_TRUE(socket.socket2Connect("127.0.0.1", line.port(), false, false, 0, 10000, params, nameNotResolved,
                                      failReason, nullptr, nullptr, log))
        << logText(log);
    const std::string sent = patternBytes(kBytes, 7);
    ASSERT_TRUE(socket.sendBytes2(sent.data(), uint32_t(sent.size()), 32768, 10000, params, log)) << logText(log);

    DataBuffer received;
    while (received.getSize() < kBytes) {
        SocketParams readParams;
        ASSERT_TRUE(socket.receiveBytes(received, 32768, 10000, readParams, log)) << logText(log);
    }
    ASSERT_EQ(received.getSize(), kBytes);
    EXPECT_TRUE(received.equalsBytes(sent.data(), uint32_t(sent.size())));

    // The line server has stopped sending: its EOF comes through the channel.
    SocketParams endParams;
    DataBuffer rest;
    EXPECT_TRUE(socket.receiveBytes(rest, 32768, 10000, endParams, log)) << logText(log);
    EXPECT_TRUE(endParams.sshChannelEof);
    EXPECT_EQ(rest.getSize(), 0u);

    const std::string transcript = transport->transcript.getString();
    EXPECT_GE(countOf(transcript, "SSH Key Exchange Success."), 20);
    EXPECT_GE(countOf(transcript, "TRAN> WINDOW_ADJUST"), 3);
    if (choice.compression) {
        EXPECT_NE(transport->inCompression, 0u);
        EXPECT_NE(transport->outCompression, 0u);
    }
    // Closing ends the channel only: EOF and CLOSE out, the server's CLOSE back.
    socket.sockClose(false, false, 1000, nullptr, log);
    EXPECT_EQ(socket.sshChannel(), nullptr);
    EXPECT_NE(std::string(transport->transcript.getString()).find("TRAN< CHANNEL_CLOSE"), std::string::npos);
    EXPECT_TRUE(transport->isConnected(log));
}

INSTANTIATE_TEST_SUITE_P(EachAlgorithm, OpenSshTunnel, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

// A mail server's TLS behind the tunnel: the handshake and the records run inside the
// channel, and closing ends the channel, not the tunnel.
TEST(OpenSshTunnelSession, CarriesTlsToAServerBehindIt) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    ScratchFolder scratch;
    Sshd sshd(scratch, kChoices[0]);
    ASSERT_NE(sshd.port(), 0);
    PeerServer server;
    ASSERT_TRUE(server.start(sServer({"-rev"}))) << server.output();
    Logger log;
    auto* transport = new SshTransport;
    transport->enableCtrCiphers = true;
    ASSERT_TRUE(establishSsh(*transport, sshd.login(), log)) << logText(log);

    Socket2 socket;
    socket.takeSshTunnel(transport, nullptr);
    ASSERT_TRUE(connectLoopback(socket, server.port(), true, 0, log)) << logText(log) << server.output();
    ASSERT_TRUE(socket.isTls());
    for (const char* step : {"Setting up SSL/TLS to run through an SSH tunnel...", "Secure Channel through SSH Established."})
        EXPECT_NE(logText(log).find(step), std::string::npos) << step;
    Logger typeLog;
    socket.logConnectionType(typeLog);
    EXPECT_NE(logText(typeLog).find("SSL/TLS"), std::string::npos) << "the tunnel belongs to the inner connection";
    const std::string line = "por el tunel\n";
    SocketParams params;
    ASSERT_TRUE(socket.sendBytes2(line.data(), uint32_t(line.size()), 4096, 10000, params, log)) << logText(log);
    StringBuffer reply;
    ASSERT_TRUE(socket.receiveUntilMatch("\n", reply, 20000, params, log)) << logText(log);
    EXPECT_STREQ(reply.getString(), "lenut le rop\n");

    socket.sockClose(false, true, 1000, nullptr, log);
    EXPECT_FALSE(socket.isTls());
    EXPECT_TRUE(transport->isConnected(log)) << "the tunnel stays for the next connect";
}

// An sshd of the first choice and a transport established to it, for a Socket2 to take.
struct EstablishedTunnel {
    ScratchFolder scratch;
    Sshd sshd{scratch, kChoices[0]};
    Logger log;
    SshTransport* transport = nullptr;
    bool establish() {
        if (sshd.port() == 0) return false;
        transport = new SshTransport;
        transport->enableCtrCiphers = true;
        return establishSsh(*transport, sshd.login(), log);
    }
};

// A connection through the tunnel to the line server, which echoes "ping".
void PingTheLineServer(EstablishedTunnel& tunnel, const LineServer& line, Socket2& socket) {
    Logger& log = tunnel.log;
    socket.takeSshTunnel(tunnel.transport, nullptr);
    ASSERT_TRUE(connectLoopback(socket, line.port(), false, 0, log)) << logText(log);
    SocketParams params;
    ASSERT_TRUE(socket.sendBytes2("ping\n", 5, 4096, 10000, params, log)) << logText(log);
    StringBuffer reply;
    ASSERT_TRUE(socket.receiveUntilMatch("\n", reply, 10000, params, log)) << logText(log);
    EXPECT_STREQ(reply.getString(), "ping\n");
}

// The line server answers once and shuts its side: the server's EOF ends the
// connection as a FIN would, so a read ends as closed and a reuse check sees it.
TEST(OpenSshTunnelSession, TheServersEndOfTheChannelEndsTheConnection) {
    EstablishedTunnel tunnel;
    Logger& log = tunnel.log;
    ASSERT_TRUE(tunnel.establish()) << logText(log);
    LineServer line(5);
    Socket2 socket;
    ASSERT_NO_FATAL_FAILURE(PingTheLineServer(tunnel, line, socket));

    SocketParams after;
    StringBuffer reply;
    EXPECT_FALSE(socket.receiveUntilMatch("\n", reply, 5000, after, log));
    EXPECT_TRUE(after.connectionClosed) << logText(log);
    EXPECT_FALSE(after.timedOut);
    EXPECT_FALSE(socket.isConnected(log));
    EXPECT_TRUE(tunnel.transport->isConnected(log)) << "the tunnel itself stays";
    socket.sockClose(false, false, 1000, nullptr, log);
    EXPECT_FALSE(socket.isConnected(log)) << "no channel, no connection";
}

// A connection that comes and says nothing, as a stray client would while it waits
// for a greeting from a server it expected on that port.
struct SilentKnock {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    explicit SilentKnock(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SilentKnock() { ::close(fd); }
    bool connected = false;
};

// The knock reaches the line server before sshd does: sshd's connection is served all
// the same, so what the tunnel carries comes back.
TEST(OpenSshTunnelSession, AKnockOnTheLineServerBeforeSshdLeavesTheTunnelAnswered) {
    EstablishedTunnel tunnel;
    Logger& log = tunnel.log;
    ASSERT_TRUE(tunnel.establish()) << logText(log);
    LineServer line(5);
    SilentKnock knock(line.port());
    ASSERT_TRUE(knock.connected);
    Socket2 socket;
    ASSERT_NO_FATAL_FAILURE(PingTheLineServer(tunnel, line, socket));
    socket.sockClose(false, false, 1000, nullptr, log);
}

TEST(OpenSshTunnelSession, StaysUpThroughKeepAlivesAndReportsAClosedPort) {
    ScratchFolder scratch;
    Sshd sshd(scratch, kChoices[0]);
    ASSERT_NE(sshd.port(), 0);
    Logger log;
    auto* transport = new SshTransport;
    transport->enableCtrCiphers = true;
    ASSERT_TRUE(establishSsh(*transport, sshd.login(), log)) << logText(log);

    const RefusingPort closedPort;
    SshChannel refused;
    refused.clientChannelNum = SshChannel::nextClientChannelNum();
    refused.channelType.setString("direct-tcpip");
    refused.directTcpHost.setString("127.0.0.1");
    refused.directTcpPort = closedPort.port();
    uint32_t replyType = 0, reasonCode = 0;
    StringBuffer description;
    bool disconnected = false;
    SocketParams params;
    EXPECT_FALSE(transport->openChannel(refused, replyType, reasonCode, description, params, log, disconnected));
    EXPECT_EQ(replyType, 92u);
    EXPECT_EQ(reasonCode, 2u);
    EXPECT_FALSE(disconnected);

    const size_t kBytes = 1000;
    LineServer line(kBytes);
    Socket2 socket;
    socket.takeSshTunnel(transport, nullptr);
    bool nameNotResolved = false;
    int failReason = 0;
    ASSERT_TRUE(socket.socket2Connect("127.0.0.1", line.port(), false, false, 0, 10000, params, nameNotResolved,
                                      failReason, nullptr, nullptr, log))
        << logText(log);

    // Three seconds without data: the server's keep-alives are answered and the wait
    // ends by its own time-out, with the connection still up.
    DataBuffer idle;
    SocketParams idleParams;
    EXPECT_FALSE(socket.receiveBytes(idle, 32768, 3000, idleParams, log));
    EXPECT_TRUE(idleParams.timedOut);
    EXPECT_FALSE(idleParams.connectionClosed);
    EXPECT_NE(logText(log).find("keepalive@openssh.com"), std::string::npos);

    const std::string sent = patternBytes(kBytes, 3);
    ASSERT_TRUE(socket.sendBytes2(sent.data(), uint32_t(kBytes), 32768, 10000, params, log)) << logText(log);
    DataBuffer received;
    while (received.getSize() < kBytes) {
        SocketParams readParams;
        ASSERT_TRUE(socket.receiveBytes(received, 32768, 10000, readParams, log)) << logText(log);
    }
    EXPECT_TRUE(received.equalsBytes(sent.data(), uint32_t(kBytes)));

    // A second connect through the same tunnel closes the first channel and takes the
    // next channel number.
    const uint32_t firstChannel = socket.sshChannel()->clientChannelNum;
    LineServer second(kBytes);
    ASSERT_TRUE(socket.socket2Connect("127.0.0.1", second.port(), false, false, 0, 10000, params, nameNotResolved,
                                      failReason, nullptr, nullptr, log))
        << logText(log);
    EXPECT_EQ(socket.sshChannel()->clientChannelNum, firstChannel + 1);
    socket.logConnectionType(log);
    EXPECT_NE(logText(log).find("ConnectionType: SSH Tunnel"), std::string::npos);
    ASSERT_TRUE(socket.sendBytes2(sent.data(), uint32_t(kBytes), 32768, 10000, params, log));
    DataBuffer again;
    while (again.getSize() < kBytes) {
        SocketParams readParams;
        ASSERT_TRUE(socket.receiveBytes(again, 32768, 10000, readParams, log)) << logText(log);
    }
    EXPECT_TRUE(again.equalsBytes(sent.data(), uint32_t(kBytes)));
    socket.sockClose(false, false, 1000, nullptr, log);
}

}  // namespace

namespace {

// The fingerprint as ssh-keygen prints it for a public key file ("2048 SHA256:... (RSA)").
std::string keygenFingerprint(const std::string& publicKeyFile) {
    const std::string line = runPeer("ssh-keygen -l -E sha256 -f '" + publicKeyFile + "'");
    const size_t start = line.find("SHA256:");
    return start == std::string::npos ? std::string() : line.substr(start, line.find(' ', start) - start);
}

// sshd writes its log in its own time: the file is read again until the text is there.
bool waitForFileText(const std::string& path, const std::string& text) {
    for (int i = 0; i < 400; ++i) {
        if (runPeer("cat '" + path + "'").find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// How the caller names the key it expects: its fingerprint, or a known_hosts file that
// lists the key for this server (in plain text, or hashed by ssh-keygen -H) or only
// for another host.
enum class Expectation { Fingerprint, KnownHosts, HashedKnownHosts, KnownHostsForAnotherHost };

struct ExpectedKeyCase {
    const char* name;
    Expectation how;
    const char* publicKey;   // the key the caller expects
    bool established;
};

// A known_hosts file with one line for the key, under the name OpenSSH gives the host.
std::string writeKnownHosts(const std::string& folder, const std::string& publicKeyFile, const std::string& host,
                            uint16_t port, bool hashed) {
    const std::string path = folder + "/known_hosts";
    std::ofstream(path) << "[" << host << "]:" << port << " " << runPeer("cat '" + publicKeyFile + "'");
    if (hashed) runPeer("ssh-keygen -H -f '" + path + "' >/dev/null 2>&1");
    return path;
}

// ssh-keygen is the judge of the fingerprint and of the known_hosts form. The right key
// lets the connection be made; any other ends it with a DISCONNECT the server logs, and
// a tunnel made from it opens no channel.
TEST(OpenSshTunnelSession, TheExpectedHostKeyDecidesWhetherTheConnectionStands) {
    const ExpectedKeyCase cases[] = {
        {"the server's own fingerprint", Expectation::Fingerprint, "host_rsa.pub", true},
        {"another fingerprint", Expectation::Fingerprint, "user.pub", false},
        {"known_hosts with the server's key", Expectation::KnownHosts, "host_rsa.pub", true},
        {"hashed known_hosts with the server's key", Expectation::HashedKnownHosts, "host_rsa.pub", true},
        {"hashed known_hosts with another key", Expectation::HashedKnownHosts, "user.pub", false},
        {"known_hosts for another host only", Expectation::KnownHostsForAnotherHost, "host_rsa.pub", false},
    };
    for (const ExpectedKeyCase& c : cases) {
        EstablishedTunnel tunnel;
        ASSERT_NE(tunnel.sshd.port(), 0) << c.name;
        const std::string folder = tunnel.scratch.path();
        const std::string serverKey = keygenFingerprint(folder + "/host_rsa.pub");
        const std::string expected = keygenFingerprint(folder + "/" + c.publicKey);
        ASSERT_FALSE(expected.empty()) << c.name;
        Logger& log = tunnel.log;
        tunnel.transport = new SshTransport;
        tunnel.transport->enableCtrCiphers = true;
        if (c.how == Expectation::Fingerprint) {
            tunnel.transport->expectedHostKeyFingerprint.setString(expected.c_str());
        } else {
            const std::string host = c.how == Expectation::KnownHostsForAnotherHost ? "127.0.0.2" : "127.0.0.1";
            const std::string file = writeKnownHosts(folder, folder + "/" + c.publicKey, host, tunnel.sshd.port(),
                                                     c.how == Expectation::HashedKnownHosts);
            ASSERT_TRUE(tunnel.transport->expectHostKeysFromKnownHosts(file.c_str(), "127.0.0.1", tunnel.sshd.port(),
                                                                       log))
                << c.name << logText(log);
        }
        Socket2 socket;
        socket.takeSshTunnel(tunnel.transport, nullptr);
        EXPECT_EQ(establishSsh(*tunnel.transport, tunnel.sshd.login(), log), c.established) << c.name << logText(log);
        EXPECT_STREQ(tunnel.transport->hostKeySha256Fingerprint.getString(), serverKey.c_str()) << c.name;
        EXPECT_EQ(tunnel.transport->hostKeyMismatch, !c.established) << c.name;
        if (c.established) continue;
        const std::string refusal = "The server's host key is not the one expected.";
        const std::string listed = c.how == Expectation::KnownHostsForAnotherHost ? refusal : expected;
        for (const std::string& text : {refusal, listed, serverKey})
            EXPECT_NE(logText(log).find(text), std::string::npos) << c.name << " " << text << logText(log);
        EXPECT_FALSE(tunnel.transport->isConnected(log)) << c.name;
        const std::string daemonLog = folder + "/daemon.log";
        EXPECT_TRUE(waitForFileText(daemonLog, "host key does not match")) << runPeer("cat '" + daemonLog + "'");
        SocketParams params;
        bool nameNotResolved = false;
        int failReason = 0;
        const RefusingPort closedPort;
        EXPECT_FALSE(socket.socket2Connect("127.0.0.1", closedPort.port(), false, false, 0, 10000, params,
                                           nameNotResolved, failReason, nullptr, nullptr, log));
        EXPECT_EQ(failReason, 8) << c.name;
        EXPECT_EQ(socket.sshChannel(), nullptr) << c.name;
    }
}

}  // namespace
