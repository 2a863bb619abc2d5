// Hostile SMTP replies: the bytes are what a server sends, read as the greeting, the
// EHLO reply with its capability parse, a command reply and a HELO reply in turn, over
// a socketpair whose server side has finished sending. Nothing may read outside a
// buffer, and every reader must stop at the end of what came.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "email/smtp/SmtpConnImpl.h"
#include "foundation/LogNull.h"
#include "foundation/SocketParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    int bufferSize = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(fds[1], SHUT_WR);
    {
        SmtpConnImpl smtp;
        LogNull log;
        smtp.connection().adoptConnected(fds[0], log);
        SocketParams sp;
        StringBuffer reply, line;
        XString method;
        bool refused = false;
        int lines = 0, code = 0;
        smtp.readFullReply(220, reply, sp, log);
        reply.clear();
        smtp.readEhloReply(reply, refused, method, sp, log);
        smtp.smtpGetResponse(250, sp, log, lines, code, line);
        smtp.readReplyNotingDsn(250, line, sp, log);
    }
    close(fds[1]);
    return 0;
}
