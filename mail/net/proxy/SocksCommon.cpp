/*
 * Helpers both SOCKS handshakes share: the one-byte field limit, a progress event and the connect
 * to the SOCKS server.
 */
#include "net/proxy/SocksCommon.h"

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "net/socket/TarnvikSocket.h"

bool socksFieldFits(const StringBuffer& text, const char* what, LogBase& log) {
    // Exactly 255 bytes still fits; 256 is refused with the count logged.
    if (text.getSize() <= kMaxSocksField) return true;
    StringBuffer message(what);
    message.append(" is longer than 255 bytes.");
    log.logError(message.getString());
    log.logDataUint32("numBytes", text.getSize());
    return false;
}

// Nothing is reported without a monitor; the text pairs the SOCKS host with the target port, as in
// "proxy.local:25".
void reportSocksProgress(SocketParams& status, const char* event, const StringBuffer& socksHost, uint32_t targetPort) {
    if (status.progressMonitor == nullptr) return;
    StringBuffer value;
    value.appendSb(socksHost);
    value.appendChar(':');
    value.appendUint32(targetPort);
    status.progressMonitor->progressInfo(event, value.getString());
}

bool connectToSocksServer(TarnvikSocket& socket, const StringBuffer& host, uint32_t port, bool preferIpv6,
                          const char* bindAddress, uint32_t connectTimeoutMs, SocketParams& status, bool& dnsFailed,
                          int& failReason, LogBase& log) {
    // A null bind address becomes an empty one, with port 0.
    socket.setBindAddress(bindAddress != nullptr ? bindAddress : "", 0);
    const bool ok = socket.connectSocket(host.getString(), port, preferIpv6, connectTimeoutMs, status, dnsFailed, log);
    // failReason is copied from the socket whether or not the connect succeeded.
    failReason = socket.getConnectFailReason();
    return ok;
}
