/*
 * Reads the proxy setting from the environment and splits its "host:port" text.
 */
#include "net/proxy/SystemProxy.h"

#include <cstdlib>
#include <cstring>

#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"

bool getIeProxySetting(const char* scheme, StringBuffer& proxyOut, bool& enabledOut, LogBase&) {
    proxyOut.clear();
    enabledOut = false;
    // Only the exact lower-case "https" picks the TLS variables; null or any other scheme uses
    // http_proxy.
    const bool secure = scheme != nullptr && std::strcmp(scheme, "https") == 0;
    const char* names[2] = {secure ? "https_proxy" : "http_proxy", secure ? "HTTPS_PROXY" : "HTTP_PROXY"};
    for (const char* name : names) {
        // The first variable that reads as non-empty wins.
        if (Psdk::getEnvironmentVariable(name, proxyOut) && proxyOut.getSize() != 0) break;
    }
    proxyOut.trimWhitespace();
    if (proxyOut.beginsWithNoCase("http://")) proxyOut.removeChunk(0, 7);
    while (proxyOut.lastChar() == '/') proxyOut.shorten(1);
    enabledOut = proxyOut.getSize() != 0;
    return true;
}

void splitProxyHostPort(const StringBuffer& proxy, StringBuffer& host, int32_t& port) {
    host.setSb(proxy);
    port = 80;
    const char* colon = std::strchr(proxy.getString(), ':');
    if (colon == nullptr) return;
    host.truncateAtFirstChar(':');
    char* end = nullptr;
    const long value = std::strtol(colon + 1, &end, 10);
    // "proxy:3128" gives 3128; for "proxy:" or "proxy:x" strtol reads nothing and 80 stays, and a
    // negative number is refused.
    if (end != colon + 1 && value >= 0 && value <= 0x7FFFFFFF) port = int32_t(value);
}
