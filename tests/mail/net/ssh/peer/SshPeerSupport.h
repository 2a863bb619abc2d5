#pragma once
// What the SSH peer tests share: a scratch folder with keys made by ssh-keygen, a line
// server on loopback that reads a given number of bytes and sends them back, and a
// pattern of bytes that shows any loss, reorder or corruption.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"
#include "mail/net/proxy/peer/ProxyDaemon.h"
#include "mail/net/socket/LoopbackPeer.h"
#include "peers/PeerProcess.h"

inline bool makeKey(const ScratchFolder& scratch, const std::string& name, const std::string& type,
                    const std::string& extra = "") {
    const std::string path = scratch.path() + "/" + name;
    runPeer("ssh-keygen -q -N '' -t " + type + " " + extra + " -f '" + path + "' </dev/null >/dev/null 2>&1");
    return ::access(path.c_str(), R_OK) == 0;
}

inline std::string patternBytes(size_t count, unsigned seed) {
    std::string bytes(count, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 16);
    }
    return bytes;
}

inline int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Reads exactly `expect` bytes on a connection, sends them back, then waits for the
// other side to end. Every connection is served so, each on a thread of its own, until
// the server goes. Anything else on the machine may connect to a port the kernel handed
// out, and a knock that took a single accept would leave sshd's connection in the
// backlog, with the tunnel getting nothing back but keep-alives.
class LineServer {
public:
    explicit LineServer(size_t expect) : m_expect(expect), m_acceptor([this] { acceptEach(); }) {}
    ~LineServer() {
        m_stopping = true;
        m_acceptor.join();
        // A knock that never speaks nor leaves holds its thread in recv.
        for (int fd : m_connections) ::shutdown(fd, SHUT_RDWR);
        for (std::thread& served : m_served) served.join();
        for (int fd : m_connections) ::close(fd);
    }
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;
    uint16_t port() const { return m_listener.port(); }

private:
    void acceptEach() {
        while (!m_stopping) {
            const int fd = m_listener.acceptOne(100);
            if (fd < 0) continue;
            m_connections.push_back(fd);
            m_served.emplace_back([fd, expect = m_expect] { echoOnce(fd, expect); });
        }
    }
    static void echoOnce(int fd, size_t expect) {
        std::string got;
        char chunk[16384];
        while (got.size() < expect) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            got.append(chunk, size_t(n));
        }
        sendAll(fd, got);
        ::shutdown(fd, SHUT_WR);
        while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
        }
    }

    LoopbackListener m_listener;
    const size_t m_expect;
    std::atomic<bool> m_stopping{false};
    std::vector<int> m_connections;   // touched by the acceptor alone until it has ended
    std::vector<std::thread> m_served;
    std::thread m_acceptor;
};
