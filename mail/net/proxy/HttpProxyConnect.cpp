/*
 * Opens an HTTP CONNECT tunnel through the configured proxy. It reads the proxy address and
 * credentials from the settings, then either hands off at once to the NTLM exchange or sends a
 * plain or Basic request. A 407 answer leads either to the NTLM exchange or to one re-send with
 * Basic credentials. Each reply header is read, any chunked body is appended to it, and the first
 * line decides the outcome.
 */
#include "net/proxy/HttpProxyConnect.h"

#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "net/proxy/ClsHttpProxyClient.h"
#include "net/proxy/HttpProxyCommon.h"
#include "net/proxy/ProxyReply.h"
#include "net/socket/TarnvikSocket.h"

namespace {

// "Proxy-Authorization: Basic " and Base64 of "user:password" in UTF-8.
void appendBasicCredentials(XString& username, XString& password, StringBuffer& request) {
    // Example: user "u" and password "p" give the pair "u:p" and the header value "dTpw". Both
    // buffers are cleared securely once the line is appended.
    StringBuffer pair;
    pair.append(username.getUtf8());
    pair.appendChar(':');
    pair.append(password.getUtf8());
    StringBuffer encoded;
    ContentCoding::encodeBase64NoCrLf(pair.getString(), pair.getSize(), encoded);
    pair.secureClear();
    request.append("Proxy-Authorization: Basic ");
    request.appendSb(encoded);
    request.append("\r\n");
    encoded.secureClear();
}

}  // namespace

bool httpProxyConnect(bool useTls, TarnvikSocket& socket, const char* targetHost, uint32_t targetPort,
                      bool preferIpv6, const char* bindAddress, uint32_t connectTimeoutMs, uint32_t readTimeoutMs,
                      SocketParams& status, LogBase& log, bool& dnsFailed, int& failReason,
                      ClsHttpProxyClient& settings) {
    LogContextExitor context(log, "httpProxyConnect");
    // The outputs are reset first, so an early return for missing proxy settings reports no DNS
    // failure and reason 0.
    status.initFlags();
    dnsFailed = false;
    failReason = 0;
    StringBuffer proxyHost;
    int32_t proxyPort = 0;
    settings.getProxyHostAndPort(useTls, proxyHost, proxyPort, log);
    XString authMethod, username, password, domain;
    settings.getAuthMethod(authMethod);
    // Trimmed so that a value such as " ntlm " still matches the case-insensitive comparisons
    // below.
    authMethod.trimWhitespace();
    settings.getUsername(username);
    settings.getPassword(password);
    settings.getDomain(domain);
    log.logDataSb("proxyHostname", proxyHost);
    log.logDataLong("proxyPort", proxyPort);
    if (!authMethod.isEmpty()) log.logDataX("proxyAuthMethod", authMethod);
    else log.logInfo("No proxy authentication method specified.");
    if (!username.isEmpty()) log.logDataX("proxyUsername", username);

    // Without a host or a nonzero port the socket is never touched.
    if (proxyPort == 0 || proxyHost.getSize() == 0) {
        log.logError("No HTTP proxy hostname and/or port");
        return false;
    }
    // NTLM with a username skips the plain attempt and runs the two-round exchange directly. NTLM
    // without a username falls through to the plain request.
    if (authMethod.equalsIgnoreCaseUtf8("ntlm") && !username.isEmpty())
        return proxyConnectNtlm(proxyHost.getString(), uint32_t(proxyPort), targetHost, targetPort, preferIpv6,
                                bindAddress, username, password, domain, socket, connectTimeoutMs, readTimeoutMs,
                                dnsFailed, failReason, status, log);

    // There are at most two passes, and the second one only follows a 407 that offered Basic. Each
    // pass opens a fresh proxy connection and closes the previous one, so nothing left over from
    // the 407 answer is read.
    for (int pass = 0; pass < 2; ++pass) {
        if (!connectToHttpProxy(socket, proxyHost.getString(), uint32_t(proxyPort), preferIpv6, bindAddress,
                                connectTimeoutMs, status, dnsFailed, failReason, log))
            return false;
        StringBuffer request;
        beginConnectRequest(targetHost, targetPort, request);
        if (authMethod.equalsIgnoreCaseUtf8("basic") && !username.isEmpty())
            appendBasicCredentials(username, password, request);
        request.append("Host: ");
        request.append(targetHost);
        request.append("\r\n");
        // Logged before the blank line that ends the header is appended.
        logProxyRequest("connectRequest", request, log);
        request.append("\r\n");
        const bool sent = sendConnectRequest(socket, request, readTimeoutMs, status, log);
        // Cleared right after sending because the request may carry the Basic credentials.
        request.secureClear();
        if (!sent) return false;

        StringBuffer header;
        if (!readProxyResponseHeader(socket, readTimeoutMs, status, header, log)) {
            log.logError("Failed to read CONNECT response.");
            return false;
        }
        log.logDataSbTrimmed("connectResponseHeader", header);
        if (isChunked(header)) {
            log.logInfo("Reading chunked HTTP proxy response...");
            DataBuffer body;
            if (!readChunkedProxyResponse(socket, readTimeoutMs, status, log, body)) {
                log.logError("Failed to read chunked response.");
                return false;
            }
            // The body is joined to the header so that the first line and the fields come from one
            // buffer.
            header.appendDb(body);
        }
        StringBuffer firstLine;
        proxyFirstLine(header, firstLine);
        log.logDataSb("firstLine", firstLine);

        if (firstLineHasCode(firstLine, "407")) {
            log.logInfo("Proxy authentication is required.");
            StringBuffer fields(header.getString());
            // Only the header fields are kept. Whitespace is collapsed so the substring tests
            // below match however the proxy spaces its fields.
            fields.truncateAtSubstring("\r\n\r\n", false);
            fields.collapseWhitespace();
            log.logDataSb("header", fields);
            const bool basicOffered = fields.containsSubstringNoCase("Proxy-Authenticate: Basic");
            if (basicOffered) log.logInfo("The server supports the Basic proxy authentication method.");
            if (fields.containsSubstringNoCase("Proxy-Authenticate: NTLM"))
                log.logInfo("The server supports the NTLM proxy authentication method.");
            // NTLM is chosen when it was configured or when Basic is not offered. This happens
            // even with an empty username.
            if (authMethod.equalsIgnoreCaseUtf8("ntlm") || !basicOffered) {
                log.logInfo("Re-trying with NTLM proxy authentication...");
                return proxyConnectNtlm(proxyHost.getString(), uint32_t(proxyPort), targetHost, targetPort,
                                        preferIpv6, bindAddress, username, password, domain, socket,
                                        connectTimeoutMs, readTimeoutMs, dnsFailed, failReason, status, log);
            }
            // Example: no method configured, username "u", Basic offered. Pass 0 sends no
            // credentials and gets a 407; pass 1 then sends the Basic header, and a second 407
            // fails.
            authMethod.setFromUtf8("Basic");
            if (pass == 0) {
                log.logInfo("Re-sending with Basic Authorization header...");
                continue;
            }
            log.logError("The HTTP proxy refused the Basic credentials.");
            return false;
        }
        // Any code other than 200 is a failure, logged together with its first line.
        return judgeConnectResponse(firstLine, log);
    }
    return false;
}
