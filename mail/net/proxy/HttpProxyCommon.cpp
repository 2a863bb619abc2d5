/*
 * Shared steps of the CONNECT exchange. A caller opens the proxy connection, builds the request
 * line with beginConnectRequest, adds its own header lines and the closing blank line, sends the
 * request, reads the reply and judges its first line.
 */
#include "net/proxy/HttpProxyCommon.h"

#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/proxy/ProxyReply.h"
#include "net/socket/TarnvikSocket.h"

bool connectToHttpProxy(TarnvikSocket& socket, const char* proxyHost, uint32_t proxyPort, bool preferIpv6,
                        const char* bindAddress, uint32_t connectTimeoutMs, SocketParams& status, bool& dnsFailed,
                        int& failReason, LogBase& log) {
    socket.closeSocketNow();
    socket.setBindAddress(bindAddress != nullptr ? bindAddress : "", 0);
    const bool ok = socket.connectSocket(proxyHost, proxyPort, preferIpv6, connectTimeoutMs, status, dnsFailed, log);
    // failReason is copied whether or not the connect succeeded, so it always reflects this
    // attempt.
    failReason = socket.getConnectFailReason();
    if (!ok) log.logError("Failed to connect to HTTP proxy server.");
    return ok;
}

void beginConnectRequest(const char* targetHost, uint32_t targetPort, StringBuffer& request) {
    // setString replaces any earlier content, so a reused buffer starts over. The blank line that
    // ends the header is left to the caller. Example: "mx" and 993 give "CONNECT mx:993 HTTP/1.1".
    request.setString("CONNECT ");
    request.append(targetHost);
    request.appendChar(':');
    request.appendUint32(targetPort);
    request.append(" HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n");
}

bool sendConnectRequest(TarnvikSocket& socket, const StringBuffer& request, uint32_t readTimeoutMs,
                        SocketParams& status, LogBase& log) {
    if (socket.sendSb(request, 2048, readTimeoutMs, status, log)) return true;
    log.logError("Failed to send CONNECT request.");
    return false;
}

bool judgeConnectResponse(const StringBuffer& firstLine, LogBase& log) {
    if (firstLineHasCode(firstLine, "200")) return true;
    log.logError("Non-success CONNECT response.");
    log.logDataSb("firstResponseLine", firstLine);
    return false;
}
