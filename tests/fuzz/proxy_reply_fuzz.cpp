// Hostile proxy replies over a socketpair. The first byte picks the exchange: the
// HTTP reply readers (header, chunked or Content-Length body, the judgement), a
// SOCKS4 reply, or a SOCKS5 handshake without and with a login. Every read must stay
// within its bounds and end when the bytes run out.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "net/proxy/ProxyReply.h"
#include "net/proxy/SocksConnect.h"
#include "net/socket/TarnvikSocket.h"

namespace {

constexpr uint32_t kWaitMs = 1000;

void httpReply(TarnvikSocket& socket, SocketParams& status, LogNull& log) {
    StringBuffer header;
    if (!readProxyResponseHeader(socket, kWaitMs, status, header, log)) return;
    if (isChunked(header)) {
        DataBuffer body;
        readChunkedProxyResponse(socket, kWaitMs, status, log, body);
        if (body.getSize() > kMaxProxyBody) __builtin_trap();
    } else {
        dropContentLengthBody(socket, header, kWaitMs, status, log);
    }
    StringBuffer firstLine;
    proxyFirstLine(header, firstLine);
    firstLineHasCode(firstLine, "200");
    firstLineHasCode(firstLine, "407");
    logProxyRequest("reply", header, log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    const ssize_t written = ::send(fds[1], data + 1, size - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)written;
    ::shutdown(fds[1], SHUT_WR);

    LogNull log;
    TarnvikSocket socket;
    socket.adoptConnected(fds[0], log);
    SocketParams status;
    StringBuffer target("mail.example"), user("user"), password("secret"), none;
    const unsigned char ipv4[4] = {10, 0, 0, 1};
    switch (data[0] % 4) {
    case 0: httpReply(socket, status, log); break;
    case 1: socks4Request(socket, ipv4, 25, user, kWaitMs, status, log); break;
    case 2: socks5Handshake(socket, target, 25, none, none, kWaitMs, status, log); break;
    default: socks5Handshake(socket, target, 25, user, password, kWaitMs, status, log); break;
    }
    socket.closeSocketNow();
    ::close(fds[1]);
    return 0;
}
