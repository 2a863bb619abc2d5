// The ports test fixtures hand to servers that bind them later: the kernel must never give
// them to another test's listener on port 0 or to a connection, and a fixture must tell its
// own server from another that drew the same port.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "mail/net/socket/LoopbackPeer.h"
#include "peers/ServerPort.h"

namespace {

bool inEphemeralRange(int port) {
    const serverport::PortRange range = serverport::ephemeralRange();
    return port >= range.first && port <= range.last;
}

// Listens on the port in a child process until the object goes; the child ends at once
// when the port is taken.
class ChildListener {
public:
    explicit ChildListener(uint16_t port) : m_pid(::fork()) {
        if (m_pid != 0) return;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ~ChildListener() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }
    bool ended() {
        int status = 0;
        return m_ended || (m_ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid);
    }

private:
    pid_t m_pid;
    bool m_ended = false;
};

// Waits for the child to listen or to end; generous, a loaded machine is slow to start one.
bool listensBeforeItEnds(ChildListener& child, uint16_t port) {
    for (int i = 0; i < 6000; ++i) {
        if (listensIn(child.pid(), port)) return true;
        if (child.ended()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ReservedServerPort, IsFreeAndNeverGivenToAListenerOnPortZeroNorToAConnection) {
    std::vector<uint16_t> drawn;
    for (int i = 0; i < 20; ++i) {
        const uint16_t port = reservedServerPort();
        ASSERT_NE(port, 0);
        EXPECT_FALSE(inEphemeralRange(port)) << port;
        EXPECT_TRUE(serverport::bindable(port)) << port;
        drawn.push_back(port);
    }
    // What other tests do meanwhile: listeners on port 0, and connections to them.
    std::vector<std::unique_ptr<LoopbackListener>> listeners;
    for (int i = 0; i < 200; ++i) {
        listeners.push_back(std::make_unique<LoopbackListener>());
        ASSERT_TRUE(listeners.back()->ok());
        EXPECT_TRUE(inEphemeralRange(listeners.back()->port())) << listeners.back()->port();
        for (uint16_t port : drawn) EXPECT_NE(listeners.back()->port(), port);
    }
    for (int i = 0; i < 50; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(listeners[size_t(i)]->port());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        const uint16_t local = ntohs(address.sin_port);
        for (uint16_t port : drawn) EXPECT_NE(local, port);
        ::close(fd);
    }
}

TEST(ListensIn, TellsTheFixturesOwnServerFromAnotherOnTheSamePort) {
    const uint16_t port = reservedServerPort();
    ASSERT_NE(port, 0);
    {
        ChildListener own(port);
        EXPECT_TRUE(listensBeforeItEnds(own, port));
        EXPECT_TRUE(listensIn(::getpid(), port)) << "the child is the test's own";
        // A second fixture drew the same port: its server cannot bind it, and what answers
        // on the port is not its server.
        ChildListener second(port);
        EXPECT_FALSE(listensBeforeItEnds(second, port));
        EXPECT_TRUE(second.ended());
    }
    // Nobody listens once the server has gone.
    EXPECT_FALSE(listensIn(::getpid(), port));
}

// A fixture's child holds every socket of the test until it runs its server's program:
// another server on that port, held by the test itself, is not the child's.
TEST(ListensIn, ASocketTheChildOnlyInheritedIsNotItsServer) {
    const uint16_t port = reservedServerPort();
    ASSERT_NE(port, 0);
    const int other = listeningOn(port);
    ASSERT_GE(other, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_FALSE(listensIn(child, port));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(other);
}

TEST(RefusingPort, RefusesConnectionsAndCannotBeTakenWhileHeld) {
    const RefusingPort closed;
    ASSERT_NE(closed.port(), 0);
    EXPECT_FALSE(serverport::bindable(closed.port()));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(closed.port());
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
    ::close(fd);
}

}  // namespace
