#pragma once
// An in-process SMTP sink on the loopback interface for the send benchmarks: one
// connection per listener, every command answered (verbs in any case, as smtplib sends
// them in lower case), message data swallowed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

inline bool sendAll(int fd, const char* p, size_t n) {
    while (n != 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        p += sent;
        n -= size_t(sent);
    }
    return true;
}

// The sink: answers every command line and swallows message data up to its
// terminator. The client sends nothing after the terminator until the 250 comes, so
// the terminator is always the last five bytes received.
inline void serveOne(int listener) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    sendAll(fd, "220 sink\r\n", 10);
    std::string line;
    bool inData = false;
    std::string last(5, '\0');
    static thread_local char chunk[1 << 20];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        if (inData) {
            const size_t take = n > 5 ? 5 : size_t(n);
            last.append(chunk + n - take, take);
            last.erase(0, last.size() - 5);
            if (last == "\r\n.\r\n") {
                inData = false;
                sendAll(fd, "250 queued\r\n", 12);
            }
            continue;
        }
        for (ssize_t i = 0; i < n; ++i) {
            line += chunk[i];
            if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) continue;
            if (strncasecmp(line.c_str(), "DATA", 4) == 0) {
                inData = true;
                last = std::string("\0\0\0\r\n", 5);
                sendAll(fd, "354 go\r\n", 8);
            } else if (strncasecmp(line.c_str(), "QUIT", 4) == 0) {
                sendAll(fd, "221 bye\r\n", 9);
            } else {
                sendAll(fd, "250 ok\r\n", 8);
            }
            line.clear();
        }
    }
    ::close(fd);
}

inline int listenLoopback(uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 1) != 0) return -1;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}
