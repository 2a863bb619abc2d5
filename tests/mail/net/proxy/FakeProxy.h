#pragma once
// Scripted proxies on loopback for replies real proxies do not give on demand. An
// HTTP fake answers each CONNECT request with the next scripted reply, on a new
// connection when the step asks for one, and records every request it read; after
// the script it echoes what the tunnel carries until the client closes.
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "mail/net/socket/LoopbackPeer.h"
#include "net/socket/TarnvikSocket.h"

struct ProxyStep {
    bool newConnection;
    std::string reply;
};

// Reads up to and including the blank line ending a request; "" when the peer went.
inline std::string readRequest(int fd) {
    std::string request;
    char byte;
    while (request.size() < 65536 && request.find("\r\n\r\n") == std::string::npos) {
        if (::recv(fd, &byte, 1, 0) != 1) return "";
        request += byte;
    }
    return request;
}

inline void echoUntilClosed(int fd) {
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) sendAll(fd, std::string(chunk, size_t(n)));
}

// Bytes sent into a tunnel come back from an echoing far end.
inline bool tunnelEchoes(TarnvikSocket& socket) {
    Logger log;
    SocketParams status;
    if (!socket.sendBytes("ping", 4, 2048, 20000, status, log)) return false;
    char back[5] = {};
    uint32_t received = 0;
    return socket.receiveNBytes(back, 4, 20000, status, received, log) && std::string(back) == "ping";
}

class FakeHttpProxy {
public:
    explicit FakeHttpProxy(std::vector<ProxyStep> steps)
        : m_steps(std::move(steps)), m_thread([this] { run(); }) {}
    ~FakeHttpProxy() { join(); }
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }
    uint16_t port() const { return m_listener.port(); }
    // Every request read, in order (join first).
    const std::vector<std::string>& requests() const { return m_requests; }
    int connections() const { return m_connections; }

private:
    void run() {
        int fd = -1;
        for (const ProxyStep& step : m_steps) {
            if (step.newConnection || fd < 0) {
                if (fd >= 0) ::close(fd);
                fd = m_listener.acceptOne();
                if (fd < 0) return;
                ++m_connections;
            }
            const std::string request = readRequest(fd);
            if (request.empty()) break;
            m_requests.push_back(request);
            if (!sendAll(fd, step.reply)) break;
        }
        if (fd >= 0) {
            echoUntilClosed(fd);
            ::close(fd);
        }
    }

    LoopbackListener m_listener;
    std::vector<ProxyStep> m_steps;
    std::vector<std::string> m_requests;
    int m_connections = 0;
    std::thread m_thread;
};
