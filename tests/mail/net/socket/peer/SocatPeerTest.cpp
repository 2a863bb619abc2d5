// socat as a bare line peer: it echoes our lines through cat, and cat ends (and socat
// with it) only when our half-close reaches it as end of input.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "mail/net/socket/LoopbackPeer.h"
#include "net/socket/Socket2.h"
#include "peers/PeerProcess.h"

namespace {

TEST(SocatPeer, EchoesLinesAndSeesSendFinOnlyAsEndOfInput) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    // socat reads quotes and escapes in its address itself, so the shell gets a file.
    ScratchFolder folder;
    const std::string script = folder.write("peer.sh", "printf '220 ready\\r\\n'\nexec cat\n");
    const std::string system = "SYSTEM:sh " + script;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string target = "TCP4:127.0.0.1:" + std::to_string(listener.port());
        execlp("socat", "socat", "-t", "30", target.c_str(), system.c_str(), (char*)nullptr);
        _exit(127);
    }
    const int fd = listener.acceptOne(20000);
    ASSERT_GE(fd, 0) << "socat did not connect";
    Socket2 connection;
    Logger log;
    ASSERT_TRUE(connection.adoptConnected(fd, log));
    SocketParams params;
    StringBuffer line;
    ASSERT_TRUE(connection.receiveUntilMatch("\r\n", line, 20000, params, log)) << logText(log);
    EXPECT_STREQ(line.getString(), "220 ready\r\n");
    const std::string command = "NOOP\r\n";
    ASSERT_TRUE(connection.sendBytes2(command.data(), uint32_t(command.size()), 0, 20000, params, log));
    ASSERT_TRUE(connection.receiveUntilMatch("\r\n", line, 20000, params, log)) << logText(log);
    EXPECT_STREQ(line.getString(), "NOOP\r\n");

    ASSERT_TRUE(connection.getUnderlyingSocket().sendFinOnly(log));
    // cat sees end of input and ends; socat then closes its side.
    EXPECT_FALSE(connection.receiveUntilMatch("\r\n", line, 60000, params, log));
    EXPECT_TRUE(params.connectionClosed) << logText(log);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
