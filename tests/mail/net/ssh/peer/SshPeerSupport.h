#pragma once
// What the SSH peer tests share: a scratch folder with keys made by ssh-keygen, a line
// server on loopback that reads a given number of bytes and sends them back, and a
// pattern of bytes that shows any loss, reorder or corruption.
#include <sys/socket.h>
#include <unistd.h>

#include <string>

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

// Reads exactly `expect` bytes, sends them back, then waits for the other side to end.
class LineServer {
public:
    explicit LineServer(size_t expect)
        : m_peer(m_listener, [expect](int fd) {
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
          }) {}
    uint16_t port() const { return m_listener.port(); }

private:
    LoopbackListener m_listener;
    ScriptedPeer m_peer;
};
