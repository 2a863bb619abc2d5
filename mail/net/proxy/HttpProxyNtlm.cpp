/*
 * Runs the NTLM handshake for an HTTP CONNECT on one proxy connection. A Type1 token is sent, and
 * the proxy's Type2 challenge is taken from its Proxy-Authenticate header. A Type3 token built
 * from that challenge then goes out on the same connection. The ClsNtlm object carries the user,
 * password, domain and workstation between the two token steps. Bodies of intermediate replies are
 * drained so each reply header is read from its start.
 */
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/Psdk.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/proxy/ClsNtlm.h"
#include "net/proxy/HttpProxyCommon.h"
#include "net/proxy/HttpProxyConnect.h"
#include "net/proxy/ProxyReply.h"
#include "net/socket/TarnvikSocket.h"

namespace {

void ntlmRequest(const char* targetHost, uint32_t targetPort, XString& token, StringBuffer& request) {
    // Rebuilds the whole request, because beginConnectRequest replaces the buffer. The caller
    // appends the final blank line.
    beginConnectRequest(targetHost, targetPort, request);
    request.append("Host: ");
    request.append(targetHost);
    request.append("\r\nProxy-Authorization: NTLM ");
    request.append(token.getUtf8());
    request.append("\r\n");
}

// The body after a header, dropped, so the next answer on this connection is read
// from its start: chunked, or as long as its Content-Length says.
bool dropBody(TarnvikSocket& socket, const StringBuffer& header, uint32_t readTimeoutMs, SocketParams& status,
              LogBase& log) {
    if (isChunked(header)) {
        log.logInfo("Reading chunked HTTP proxy response...");
        DataBuffer body;
        return readChunkedProxyResponse(socket, readTimeoutMs, status, log, body);
    }
    return dropContentLengthBody(socket, header, readTimeoutMs, status, log);
}

// The challenge after "Proxy-Authenticate: NTLM " up to the end of its line.
bool findChallenge(const StringBuffer& header, XString& challenge) {
    // strstr is case-sensitive, so the field must appear exactly in this form. The searched text
    // is 25 characters long, so the copy starts at the token.
    const char* start = std::strstr(header.getString(), "Proxy-Authenticate: NTLM ");
    if (start == nullptr) return false;
    StringBuffer text(start + 25);
    // Cutting at CR and then at LF handles either line ending.
    text.truncateAtFirstChar('\r');
    text.truncateAtFirstChar('\n');
    text.trimWhitespace();
    challenge.setFromSbUtf8(text);
    return true;
}

}  // namespace

bool proxyConnectNtlm(const char* proxyHost, uint32_t proxyPort, const char* targetHost, uint32_t targetPort,
                      bool preferIpv6, const char* bindAddress, XString& username, XString& password,
                      XString& domain, TarnvikSocket& socket, uint32_t connectTimeoutMs, uint32_t readTimeoutMs,
                      bool& dnsFailed, int& failReason, SocketParams& status, LogBase& log) {
    LogContextExitor context(log, "proxyConnectNtlm");
    ClsNtlm ntlm;
    ntlm.put_UserName(username);
    XString secret;
    secret.copyFromX(password);
    ntlm.put_Password(secret);
    ntlm.put_Domain(domain);
    StringBuffer computer;
    Psdk::getComputerName(computer);
    // The workstation is set only when the computer name is known.
    if (computer.getSize() != 0) {
        XString workstation;
        workstation.setFromSbUtf8(computer);
        ntlm.put_Workstation(workstation);
    }
    status.initFlags();

    // Both rounds use this one connection, with no reconnect between Type1 and Type3.
    if (!connectToHttpProxy(socket, proxyHost, proxyPort, preferIpv6, bindAddress, connectTimeoutMs, status,
                            dnsFailed, failReason, log))
        return false;
    XString type1;
    ntlm.genType1(type1, log);
    StringBuffer request;
    ntlmRequest(targetHost, targetPort, type1, request);
    logProxyRequest("ConnectRequest", request, log);
    request.append("\r\n");
    log.logInfo("Sending CONNECT with NTLM Type1 message to proxy...");
    if (!sendConnectRequest(socket, request, readTimeoutMs, status, log)) return false;

    log.logInfo("Receiving NTLM TYPE2 message from proxy...");
    StringBuffer header;
    if (!readProxyResponseHeader(socket, readTimeoutMs, status, header, log)) {
        log.logError("Failed to read CONNECT NTLM TYPE1 response.");
        // Whatever bytes arrived before the failure are logged.
        log.logDataUint32("numBytesReceived", header.getSize());
        log.logDataSb("responseData", header);
        return false;
    }
    if (!dropBody(socket, header, readTimeoutMs, status, log)) return false;
    XString challenge;
    // A reply without an NTLM challenge field, such as an immediate 200 or a 403, ends the attempt
    // as a failure.
    if (!findChallenge(header, challenge)) {
        log.logError("Error response from CONNECT request. (2)");
        log.logDataSb("ConnectResponse", header);
        return false;
    }
    log.logDataX("NtlmChallenge", challenge);

    XString type3;
    if (!ntlm.genType3(challenge, type3, log)) {
        log.logError("Failed to generate NTLM Type 3 message.");
        return false;
    }
    // The same request buffer is reused; ntlmRequest resets it before writing the Type3 token.
    ntlmRequest(targetHost, targetPort, type3, request);
    request.append("\r\n");
    log.logInfo("Sending CONNECT with NTLM Type3 message to proxy...");
    if (!sendConnectRequest(socket, request, readTimeoutMs, status, log)) return false;

    if (!readProxyResponseHeader(socket, readTimeoutMs, status, header, log)) {
        log.logError("Failed to read CONNECT response.");
        return false;
    }
    log.logDataSb("Type3Response", header);
    // A chunked body is read and discarded so that the tunnel's stream starts after it.
    if (isChunked(header)) {
        DataBuffer body;
        if (!readChunkedProxyResponse(socket, readTimeoutMs, status, log, body)) return false;
    }
    StringBuffer firstLine;
    proxyFirstLine(header, firstLine);
    // Success needs a 200 first line on the reply to Type3.
    return judgeConnectResponse(firstLine, log);
}
