#pragma once
// What the Basic and NTLM roads of the CONNECT exchange share.
#include <cstdint>

class LogBase;
class SocketParams;
class StringBuffer;
class TarnvikSocket;

// The fresh connection to the proxy (any earlier one is closed at once).
bool connectToHttpProxy(TarnvikSocket& socket, const char* proxyHost, uint32_t proxyPort, bool preferIpv6,
                        const char* bindAddress, uint32_t connectTimeoutMs, SocketParams& status, bool& dnsFailed,
                        int& failReason, LogBase& log);
// "CONNECT host:port HTTP/1.1" and the Keep-Alive lines.
void beginConnectRequest(const char* targetHost, uint32_t targetPort, StringBuffer& request);
bool sendConnectRequest(TarnvikSocket& socket, const StringBuffer& request, uint32_t readTimeoutMs,
                        SocketParams& status, LogBase& log);
// Success for a first line with the code 200, else "Non-success CONNECT response.".
bool judgeConnectResponse(const StringBuffer& firstLine, LogBase& log);
