// A paramiko server is the peer for what OpenSSH does not offer: group exchange with
// the old request (message 30), a DSS host key with it, re-keys the server starts in
// the middle of a transfer, a refused open and a DISCONNECT.
#include <gtest/gtest.h>

#include <cstdio>

#include "foundation/SocketParams.h"
#include "mail/net/ssh/peer/SshPeerSupport.h"
#include "net/socket/Socket2.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshTransport.h"
#include "peers/SshEstablish.h"

namespace {

// Builds a DSA host key and an RSA user key with ssh-keygen, starts the paramiko script through
// popen, and takes the first line it prints as the port; any early failure leaves m_port at 0,
// which each test asserts against.
class ParamikoServer {
public:
    ParamikoServer(const ScratchFolder& scratch, const std::string& mode, const std::string& kex, size_t bytes = 0) {
        // Both keys are written in PEM form; if either is missing no process is started.
        if (!makeKey(scratch, "host_dsa", "dsa", "-m PEM") || !makeKey(scratch, "user", "rsa", "-b 2048 -m PEM"))
            return;
        m_keyFile = scratch.path() + "/user";
        // stderr goes to paramiko.log in the scratch folder, so stdout carries only the port line
        // read below.
        const std::string command = "exec /usr/bin/python3 '" PLANDORA_SOURCE_DIR
                                    "/tests/mail/net/ssh/peer/paramiko_server.py' " +
                                    mode + " '" + scratch.path() + "/host_dsa' " + kex + " " + std::to_string(bytes) +
                                    " 2>'" + scratch.path() + "/paramiko.log'";
        m_pipe = popen(command.c_str(), "r");
        char line[32] = {};
        // With no line, or a line that is not a number, atoi gives 0 and the test stops at its
        // port check.
        if (m_pipe && fgets(line, sizeof line, m_pipe)) m_port = unsigned(atoi(line));
    }
    ~ParamikoServer() {
        // pclose waits for the script to exit, so destruction lasts as long as the server process
        // does.
        if (m_pipe) pclose(m_pipe);
    }
    // The client logs in as "mail" with the user key made in the constructor.
    SshLogin login() const {
        SshLogin l;
        l.port = m_port;
        l.user = "mail";
        l.keyFile = m_keyFile;
        return l;
    }
    unsigned port() const { return m_port; }

private:
    FILE* m_pipe = nullptr;
    unsigned m_port = 0;
    std::string m_keyFile;
};

// A direct-tcpip open to mail.example:25 and what the server answered.
struct OpenAttempt {
    // Each attempt takes a fresh client channel number and asks for a direct-tcpip channel; the
    // tests then read the reply, the reason, the disconnect flag and the socket params that
    // openChannel filled in.
    OpenAttempt(SshTransport& transport, Logger& log) {
        channel.clientChannelNum = SshChannel::nextClientChannelNum();
        channel.channelType.setString("direct-tcpip");
        channel.directTcpHost.setString("mail.example");
        channel.directTcpPort = 25;
        opened = transport.openChannel(channel, replyType, reasonCode, description, params, log, disconnected);
    }
    SshChannel channel;
    uint32_t replyType = 0, reasonCode = 0;
    StringBuffer description;
    bool disconnected = false;
    bool opened = false;
    SocketParams params;
};

// Runs once per group-exchange hash, each case with its own scratch folder and server.
TEST(ParamikoTunnel, GroupExchangeWithADssKeyCarriesDataAcrossServerRekeys) {
    struct Case { const char* kex; uint32_t keyAlg; };
    const Case cases[] = {{"diffie-hellman-group-exchange-sha1", 160}, {"diffie-hellman-group-exchange-sha256", 256}};
    for (const auto& c : cases) {
        ScratchFolder scratch;
        const size_t kBytes = 200000;
        ParamikoServer server(scratch, "echo", c.kex, kBytes);
        ASSERT_NE(server.port(), 0u);
        Logger log;
        auto* transport = new SshTransport;
        // The transcript is kept so the key exchanges can be counted after the transfer.
        transport->keepTranscript = true;
        ASSERT_TRUE(establishSsh(*transport, server.login(), log)) << c.kex << logText(log);
        EXPECT_EQ(transport->m_keyAlg, c.keyAlg);
        EXPECT_EQ(transport->hostKeyAlg, 2u);

        Socket2 socket;
        socket.takeSshTunnel(transport, nullptr);
        SocketParams params;
        bool nameNotResolved = false;
        int failReason = 0;
        ASSERT_TRUE(socket.socket2Connect("127.0.0.1", 25, false, false, 0, 10000, params, nameNotResolved,
                                          failReason, nullptr, nullptr, log))
            << logText(log);
        // 200000 patterned bytes with seed 11 give the server time to start its re-keys in the
        // middle of the transfer.
        const std::string sent = patternBytes(kBytes, 11);
        ASSERT_TRUE(socket.sendBytes2(sent.data(), uint32_t(kBytes), 32768, 10000, params, log)) << logText(log);
        DataBuffer received;
        // receiveBytes may return only part of the data, so the loop reads up to 32768 bytes at a
        // time, with a 10 s limit, until every byte is back.
        while (received.getSize() < kBytes) {
            SocketParams readParams;
            ASSERT_TRUE(socket.receiveBytes(received, 32768, 10000, readParams, log)) << c.kex << logText(log);
        }
        EXPECT_TRUE(received.equalsBytes(sent.data(), uint32_t(kBytes))) << c.kex;
        // The first exchange and the two the server started.
        EXPECT_EQ(countOf(transport->transcript.getString(), "SSH Key Exchange Success."), 3) << c.kex;
        // The log line shows the client sent the group-exchange request.
        EXPECT_NE(logText(log).find("Sending KEX_DH_GEX_REQUEST.."), std::string::npos);
        socket.sockClose(false, false, 1000, nullptr, log);
    }
}

// In refuse mode the server rejects the channel open but keeps the connection.
TEST(ParamikoTunnel, ARefusedOpenGivesTheServersReason) {
    ScratchFolder scratch;
    ParamikoServer server(scratch, "refuse", "diffie-hellman-group14-sha1");
    ASSERT_NE(server.port(), 0u);
    Logger log;
    SshTransport transport;
    ASSERT_TRUE(establishSsh(transport, server.login(), log)) << logText(log);
    OpenAttempt attempt(transport, log);
    EXPECT_FALSE(attempt.opened);
    EXPECT_EQ(attempt.replyType, 92u);
    EXPECT_EQ(attempt.reasonCode, 1u);
    // A refusal stays at the channel level and does not tear down the transport.
    EXPECT_FALSE(attempt.disconnected);
}

TEST(ParamikoTunnel, ADisconnectIsStoredAndClosesTheSocket) {
    ScratchFolder scratch;
    ParamikoServer server(scratch, "disconnect", "diffie-hellman-group1-sha1");
    ASSERT_NE(server.port(), 0u);
    Logger log;
    // The transport is on the heap so its stored disconnect can still be checked after the failed
    // open, and it is deleted at the end.
    auto* transport = new SshTransport;
    ASSERT_TRUE(establishSsh(*transport, server.login(), log)) << logText(log);
    EXPECT_EQ(transport->m_keyAlg, 1u);
    OpenAttempt attempt(*transport, log);
    EXPECT_FALSE(attempt.opened);
    EXPECT_TRUE(attempt.disconnected);
    EXPECT_EQ(transport->disconnectReasonCode, 11u);
    EXPECT_STREQ(transport->disconnectReason.getString(), "bye now");
    // After a DISCONNECT the transport reports itself invalid and the socket params show the
    // connection closed.
    EXPECT_TRUE(transport->isInvalid());
    EXPECT_TRUE(attempt.params.connectionClosed);
    delete transport;
}

}  // namespace
