#pragma once
// The HTTP CONNECT tunnel on a plain socket: the plain request, Basic credentials
// with one re-send after a 407, and NTLM in two rounds on one connection. Only an
// answer whose first line has the code 200 opens the tunnel; replies are read with
// bounds (ProxyReply.h). On success the socket carries the byte stream to the target;
// on failure it may still be connected to the proxy, and the caller closes it.
// dnsFailed and failReason come from the connect to the proxy.
#include <cstdint>

class ClsHttpProxyClient;
class LogBase;
class SocketParams;
class TarnvikSocket;
class XString;

bool httpProxyConnect(bool useTls, TarnvikSocket& socket, const char* targetHost, uint32_t targetPort,
                      bool preferIpv6, const char* bindAddress, uint32_t connectTimeoutMs, uint32_t readTimeoutMs,
                      SocketParams& status, LogBase& log, bool& dnsFailed, int& failReason,
                      ClsHttpProxyClient& settings);

bool proxyConnectNtlm(const char* proxyHost, uint32_t proxyPort, const char* targetHost, uint32_t targetPort,
                      bool preferIpv6, const char* bindAddress, XString& username, XString& password,
                      XString& domain, TarnvikSocket& socket, uint32_t connectTimeoutMs, uint32_t readTimeoutMs,
                      bool& dnsFailed, int& failReason, SocketParams& status, LogBase& log);
