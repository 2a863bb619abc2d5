#pragma once
// The user's own proxy setting. On Linux it lives in the environment: "https_proxy"
// when TLS is wanted, else "http_proxy", the lower-case name first, then the
// upper-case one. A leading "http://" and a trailing "/" are removed; an unset or
// empty variable means no proxy.
#include <cstdint>

class LogBase;
class StringBuffer;

// proxyOut gets "host:port" (or "host"); enabledOut whether it is set. True: the
// environment can always be read.
bool getIeProxySetting(const char* scheme, StringBuffer& proxyOut, bool& enabledOut, LogBase& log);

// "host:port": the text before the first colon and the decimal number after it (80
// when it does not parse); without a colon the whole text and 80.
void splitProxyHostPort(const StringBuffer& proxy, StringBuffer& host, int32_t& port);
