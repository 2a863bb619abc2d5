#pragma once
// The SOCKS handshakes on a plain socket: SOCKS4 (the target resolved here, IPv4
// only) and SOCKS5 (RFC 1928, with the user name and password login of RFC 1929; a
// target given by name is resolved by the SOCKS server). On success the socket carries
// the byte stream to the target. Names, passwords and domain names longer than 255
// bytes are refused before anything is sent. A SOCKS4 failure after the connect
// leaves the connection open (the connection object closes it); a SOCKS5 failure
// from the method offer on terminates it, waiting at most readTimeoutMs.
// dnsFailed and failReason come from the connect to the SOCKS server.
#include <cstdint>

class ClsSocksClient;
class LogBase;
class StringBuffer;
class SocketParams;
class TarnvikSocket;

bool Socks4Connect(TarnvikSocket& socket, const char* targetHost, uint32_t targetPort, bool preferIpv6,
                   const char* bindAddress, uint32_t connectTimeoutMs, uint32_t readTimeoutMs, SocketParams& status,
                   LogBase& log, bool& dnsFailed, int& failReason, ClsSocksClient& settings);
bool Socks5Connect(TarnvikSocket& socket, const char* targetHost, uint32_t targetPort, bool preferIpv6,
                   const char* bindAddress, uint32_t connectTimeoutMs, uint32_t readTimeoutMs, SocketParams& status,
                   LogBase& log, bool& dnsFailed, int& failReason, ClsSocksClient& settings);

// The exchanges alone, on a socket already connected to the SOCKS server (names in
// the ANSI code page, already checked against the length limit).
bool socks4Request(TarnvikSocket& socket, const unsigned char ipv4[4], uint32_t targetPort, const StringBuffer& username,
                   uint32_t readTimeoutMs, SocketParams& status, LogBase& log);
bool socks5Handshake(TarnvikSocket& socket, const StringBuffer& target, uint32_t targetPort,
                     const StringBuffer& username, const StringBuffer& password, uint32_t readTimeoutMs,
                     SocketParams& status, LogBase& log);
