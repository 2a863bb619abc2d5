#pragma once
// Socket errors in the codes the rest of the library reasons about. An errno becomes
// the Windows Sockets code of the same meaning (ECONNRESET 10054, ECONNABORTED 10053,
// EAGAIN and EINPROGRESS 10035, ...); an errno without one stays its own value and is
// reported as "Error 0x%x". Connect fail reasons are the codes a failed connect leaves
// behind (1 empty host name ... 7 rejected, 8 SSH host key mismatch, 100 and up from TLS).
#include <cstdint>

class LogBase;
class SocketParams;

namespace SocketError {
constexpr int kWouldBlock = 10035;
constexpr int kConnAborted = 10053;
constexpr int kConnReset = 10054;
constexpr int kHostNotFound = 11001;
constexpr int kNoData = 11004;
}  // namespace SocketError

enum ConnectFailReason : int {
    kConnectOk = 0,
    kConnectEmptyHostname = 1,
    kConnectDnsFailed = 2,
    kConnectDnsTimeout = 3,
    kConnectAborted = 4,
    kConnectInternalError = 5,
    kConnectTimeout = 6,
    kConnectRejected = 7,
    kConnectSshHostKeyMismatch = 8,   // the tunnel's server holds another host key than the one expected
};

int socketErrorFromErrno(int err);
int socketErrorFromAddrInfo(int gaiError);   // a getaddrinfo answer

// One "SocketError" entry; with params, also its socketErrorKind.
void reportSocketError(int code, SocketParams* params, LogBase& log);
void reportLastSocketError(SocketParams* params, LogBase& log);   // errno of the calling thread
// "ConnectFailReason" with the reason's text; nothing for 0.
void logConnectFailReason(int reason, LogBase& log);
// False, with the error logged, for a port a TCP connection cannot have (above 65535):
// cut to 16 bits it would quietly name another port.
bool checkPortNumber(uint32_t port, LogBase& log);
