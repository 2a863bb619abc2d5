#pragma once
// What the two SOCKS handshakes share: the length rule of the one-byte fields, the
// progress line and the connect to the SOCKS server.
#include <cstdint>

class LogBase;
class SocketParams;
class StringBuffer;
class TarnvikSocket;

constexpr uint32_t kMaxSocksField = 255;

// False, with the error logged, for a text longer than a one-byte length can say.
bool socksFieldFits(const StringBuffer& text, const char* what, LogBase& log);
void reportSocksProgress(SocketParams& status, const char* event, const StringBuffer& socksHost,
                         uint32_t targetPort);
// Connects to the SOCKS server from bindAddress; failReason from the socket.
bool connectToSocksServer(TarnvikSocket& socket, const StringBuffer& host, uint32_t port, bool preferIpv6,
                          const char* bindAddress, uint32_t connectTimeoutMs, SocketParams& status, bool& dnsFailed,
                          int& failReason, LogBase& log);
