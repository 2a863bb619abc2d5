// A hostile SSH server's bytes over a socketpair, read by an established transport.
// The first byte picks what reads them: the message reader over plain packets, over
// zlib-compressed packets or behind a MAC, a channel read with its window, or the
// message parsers alone (KEXINIT, host-key blobs, signatures, the small replies).
// Every read must stay within its bounds and end when the bytes run out.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/RsaKey.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/SocketParams.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshTransport.h"

namespace {

void readMessages(SshTransport& t, SshChannel* channel, int condition) {
    LogNull log;
    for (int i = 0; i < 64; ++i) {
        DataBuffer payload;
        uint32_t type = 0;
        bool eof = false, closed = false, disconnected = false, satisfied = false;
        SocketParams params;
        if (!t.genRead(condition, 200, 0, channel, eof, closed, payload, type, disconnected, params, log, satisfied))
            return;
        if (payload.getSize() > SshTransport::kMaxInflatedPayload + 16) __builtin_trap();
    }
}

void parseAlone(SshTransport& t, const uint8_t* data, size_t size) {
    LogNull log;
    DataBuffer bytes;
    bytes.append(data, uint32_t(size));
    t.parseKexInit(bytes, log);
    rsa_key rsa;
    if (t.parseRsaHostKey(bytes, rsa, log)) t.verifyRsaHostKeySig(rsa, bytes, bytes, log);
    dsa_key dsa;
    if (t.parseDssHostKey(bytes, dsa, log)) t.verifyDssHostKeySig(dsa, bytes, bytes, log);
    uint32_t code = 0, recipient = 0, status = 0;
    bool wantReply = false;
    StringBuffer text, type;
    XString banner;
    t.parseDisconnect(bytes, code, text, log);
    t.parseBanner(bytes, banner, text, log);
    t.parseGlobalRequest(bytes, text, wantReply, log);
    t.parseChannelRequest(bytes, recipient, type, wantReply);
    t.parseExitStatus(bytes, recipient, type, status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 200000) return 0;
    LogNull log;
    SshTransport t;
    t.idleTimeoutMs = 200;
    const int mode = data[0] % 5;
    if (mode == 4) {
        parseAlone(t, data + 1, size - 1);
        return 0;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    // Nobody reads what the client answers: a large send buffer, and sends that find
    // it full end by the 200 ms idle time-out.
    t.socket.adoptConnected(fds[0], log);
    t.socket.setSoSndBuf(1 << 20, log);
    const ssize_t written = ::send(fds[1], data + 1, size - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)written;
    ::shutdown(fds[1], SHUT_WR);

    SshChannel channel;
    channel.clientChannelNum = 100;
    channel.serverChannelNum = 3;
    channel.serverMaxPacketSize = 32768;
    if (mode == 1 || mode == 2) {
        t.nextInCompression = mode == 1 ? 1 : 0;
        t.nextInMac = mode == 2 ? 1 : 0;
        t.macKeyServerToClient.appendCharN(0x0B, 20);
        t.serverStartedRekey = true;
        t.activateNewKeys(log);
    }
    if (mode == 3) {
        DataBuffer received;
        bool eof = false, closed = false, disconnected = false;
        for (int i = 0; i < 32; ++i) {
            SocketParams params;
            if (!t.readChannelData(channel, 0, true, false, false, 200, received, received, eof, closed, params, log,
                                   disconnected, false))
                break;
        }
    } else {
        readMessages(t, &channel, mode == 0 ? SshTransport::kRaw : SshTransport::kChannelData);
    }
    t.socket.closeSocketNow();
    ::close(fds[1]);
    return 0;
}
