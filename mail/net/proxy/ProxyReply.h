#pragma once
// Reading and judging an HTTP proxy's answer to CONNECT. Every read is bounded: the
// header by the socket's 64 KiB block limit, a chunked or Content-Length body by
// kMaxProxyBody in all, beyond which the read fails. Only a first line with the code
// 200 opens the tunnel.
#include <cstdint>

class DataBuffer;
class LogBase;
class SocketParams;
class StringBuffer;
class TarnvikSocket;

constexpr uint32_t kMaxProxyBody = 1024 * 1024;

// The header up to its empty line, as text.
bool readProxyResponseHeader(TarnvikSocket& socket, uint32_t readTimeoutMs, SocketParams& status,
                             StringBuffer& header, LogBase& log);
// A chunked body appended to body; a failure terminates the connection.
bool readChunkedProxyResponse(TarnvikSocket& socket, uint32_t readTimeoutMs, SocketParams& status, LogBase& log,
                              DataBuffer& body);
bool isChunked(const StringBuffer& header);
// The Content-Length body read and dropped, so that the next answer on the same
// connection is read from its start. No Content-Length: nothing to read.
bool dropContentLengthBody(TarnvikSocket& socket, const StringBuffer& header, uint32_t readTimeoutMs,
                           SocketParams& status, LogBase& log);

// The text before the first carriage return.
void proxyFirstLine(const StringBuffer& header, StringBuffer& line);
bool firstLineHasCode(const StringBuffer& firstLine, const char* code);   // " 407 " or ending " 407"

// Logs a request with the value of its Proxy-Authorization line masked unless
// verbose logging is on (the mail manager saves its log to a file after every send).
void logProxyRequest(const char* tag, const StringBuffer& request, LogBase& log);
