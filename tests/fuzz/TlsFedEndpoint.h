#pragma once
// The fuzzer's bytes as what a peer sent before closing its side: a TLS endpoint reads
// them through the real socket code, as it would read a hostile server or client.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "foundation/LogBase.h"
#include "net/socket/TarnvikSocket.h"
#include "net/tls/TlsEndpoint.h"

// Calls run(endpoint) with an endpoint whose socket holds the bytes and then end of file.
template <typename Run>
void withFedEndpoint(const uint8_t* bytes, size_t size, LogBase& log, Run run) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    int bufferSize = 1 << 20;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    const ssize_t written = ::send(fds[1], bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)written;
    ::shutdown(fds[1], SHUT_WR);
    {
        TlsEndpoint endpoint;
        TarnvikSocket* socket = endpoint.getSocketRef();
        if (socket != nullptr) {
            socket->adoptConnected(fds[0], log);
            endpoint.releaseSocketRef();
            run(endpoint);
        } else {
            ::close(fds[0]);
        }
    }
    ::close(fds[1]);
}
