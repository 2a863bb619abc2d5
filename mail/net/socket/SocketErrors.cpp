/*
 * Turns system socket errors into Windows Sockets codes and logs them, along with connect fail
 * reasons and port checks. An errno goes through the errno table to its code. reportSocketError
 * looks the code up in the text table to log it and to set the caller's socketErrorKind. Codes in
 * neither table pass through unchanged and are logged in hex. None of the functions keeps state,
 * so they can be called in any order.
 */
#include "net/socket/SocketErrors.h"

#include <netdb.h>

#include <cerrno>
#include <cstdio>

#include "foundation/LogBase.h"
#include "foundation/SocketParams.h"

namespace {

// One errno and its Windows Sockets code. Several errnos share a code: EAGAIN and EINPROGRESS both
// give 10035, and EPIPE joins ECONNRESET at 10054.
struct ErrnoRow { int err; int code; };
constexpr ErrnoRow kErrnoRows[] = {
    {EACCES, 10013},          {EPERM, 10013},           {EINVAL, 10022},         {EMFILE, 10024},
    {ENFILE, 10024},          {EAGAIN, 10035},          {EINPROGRESS, 10035},    {EPROTOTYPE, 10041},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EAFNOSUPPORT, 10047},   {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},        {ENETUNREACH, 10051},    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},      {EPIPE, 10054},           {ENOBUFS, 10055},        {ENOMEM, 10055},
    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},
};

// A code, the socketErrorKind it sets (4 leaves the kind at kOtherError), and the text logged for
// it.
struct ErrorRow { int code; uint32_t kind; const char* text; };
constexpr ErrorRow kErrorRows[] = {
    {10013, 4, "WSAEACCES An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10022, 4, "WSAEINVAL An invalid argument was supplied."},
    {10024, 4, "WSAEMFILE No more socket descriptors are available."},
    {10035, 3, "WSAEWOULDBLOCK The socket would block."},
    {10036, 4, "WSAEINPROGRESS A blocking Windows Sockets 1.1 call is in progress, or the service provider is still "
               "processing a callback function."},
    {10041, 4, "WSAEPROTOTYPE The specified protocol is the wrong type for this socket."},
    {10043, 4, "WSAEPROTONOSUPPORT The specified protocol is not supported."},
    {10044, 4, "WSAESOCKTNOSUPPORT The specified socket type is not supported in this address family."},
    {10047, 4, "WSAEAFNOSUPPORT The specified address family is not supported."},
    {10048, 4, "WSAEADDRINUSE Only one usage of each socket address (protocol/network address/port) is normally "
               "permitted."},
    {10049, 4, "WSAEADDRNOTAVAIL Cannot assign requested address."},
    {10050, 4, "WSAENETDOWN The network subsystem or the associated service provider has failed."},
    {10051, 4, "WSAENETUNREACH A socket operation was attempted to an unreachable network."},
    {10053, 2, "WSAECONNABORTED An established connection was aborted by the software in your host machine."},
    {10054, 1, "WSAECONNRESET An existing connection was forcibly closed by the remote host."},
    {10055, 4, "WSAENOBUFS No buffer space is available. The socket cannot be created."},
    {10060, 4, "WSAETIMEDOUT A connection attempt failed because the connected party did not properly respond after "
               "a period of time, or established connection failed because connected host has failed to respond."},
    {10061, 4, "WSAECONNREFUSED No connection could be made because the target machine actively refused it."},
    {10093, 4, "WSANOTINITIALISED A successful WSAStartup must occur before using this function."},
    {10106, 4, "WSAEPROVIDERFAILEDINIT The requested service provider could not be loaded or initialized."},
    {11001, 4, "WSAHOST_NOT_FOUND No such host is known."},
    {11004, 4, "WSANO_DATA The requested name is valid, but no data of the requested type was found."},
};

// Indexed by ConnectFailReason. Slot 0 stays null because logConnectFailReason returns before
// reading it.
const char* const kFailReasonText[] = {
    nullptr, "Empty hostname", "DNS lookup failed", "DNS timeout", "App aborted in event callback",
    "Internal error", "Timeout", "Connection rejected", "SSH host key mismatch",
};
// Indexed by reason minus 100, so the nine entries cover 100 through 108.
const char* const kTlsFailReasonText[] = {
    "Internal SSL/TLS error", "Cannot acquire credentials", "Send to proxy failure", "SSL/TLS handshake error",
    "No server certificate", "Server certificate is expired", "Server certificate validation failed",
    "Server certificate is not trusted", "App-defined server certificate requirements failure",
};

}  // namespace

// Linear search, first match wins. An unlisted errno comes back as itself, so the result can be
// either a Windows Sockets code or a raw errno.
int socketErrorFromErrno(int err) {
    for (const ErrnoRow& row : kErrnoRows)
        if (row.err == err) return row.code;
    return err;
}

// Any getaddrinfo failure other than EAI_NODATA and EAI_SYSTEM counts as host not found. For
// EAI_SYSTEM the real cause is in errno, so errno must not change between the lookup and this
// call.
int socketErrorFromAddrInfo(int gaiError) {
    switch (gaiError) {
    case 0: return 0;
    case EAI_NONAME: return SocketError::kHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: return SocketError::kNoData;
#endif
    // For example, ECONNREFUSED in errno gives 10061.
    case EAI_SYSTEM: return socketErrorFromErrno(errno);
    default: return SocketError::kHostNotFound;
    }
}

void reportSocketError(int code, SocketParams* params, LogBase& log) {
    // The kind is reset first, so an unknown code, code 0, or a row of kind 4 all leave
    // kOtherError behind.
    if (params != nullptr) params->socketErrorKind = SocketParams::kOtherError;
    if (code == 0) {
        if (log.verboseLogging) log.logInfo("No socket error. (errno=0)");
        return;
    }
    for (const ErrorRow& row : kErrorRows) {
        if (row.code != code) continue;
        log.logData("SocketError", row.text);
        // Only rows 10035 (kind 3), 10053 (kind 2) and 10054 (kind 1) change the kind away from
        // kOtherError.
        if (params != nullptr && row.kind != 4) params->socketErrorKind = row.kind;
        if (code == SocketError::kWouldBlock)
            log.logInfo("The operation could not complete at once on a non-blocking socket.");
        if (code == SocketError::kConnAborted)
            log.logInfo("This host ended the connection, usually after a time-out or a protocol error.");
        if (code == SocketError::kConnReset)
            log.logInfo("The peer reset the connection: it closed abruptly or refused what was sent.");
        if (code == SocketError::kNoData)
            log.logInfo("WSANO_DATA typically indicates a problem with DNS -- possibly a missing CNAME record for the host.");
        return;
    }
    // Codes outside the text table land here. For example, 200 is logged as "Error 0xc8".
    // Thirty-two bytes hold "Error 0x" plus the eight hex digits of any 32-bit value.
    char text[32];
    std::snprintf(text, sizeof text, "Error 0x%x", unsigned(code));
    log.logData("SocketError", text);
    log.logError("Check to make sure the connection is not blocked by a firewall or anti-virus port filtering.");
}

void reportLastSocketError(SocketParams* params, LogBase& log) {
    // errno is read before anything else runs, because logging could overwrite it.
    reportSocketError(socketErrorFromErrno(errno), params, log);
}

void logConnectFailReason(int reason, LogBase& log) {
    if (reason == kConnectOk) return;
    // Reasons 1 to 8 get their text. 100 to 108 get TLS texts. Anything else, including negatives
    // and 9 to 99, is logged as a number.
    if (reason > 0 && reason <= kConnectSshHostKeyMismatch) {
        log.logData("ConnectFailReason", kFailReasonText[reason]);
    } else if (reason >= 100 && reason <= 108) {
        log.logData("ConnectFailReason", kTlsFailReasonText[reason - 100]);
    } else {
        log.logDataLong("ConnectFailReason", reason);
    }
}

bool checkPortNumber(uint32_t port, LogBase& log) {
    // 65535 passes. 65536 fails and logs both the error and the port.
    if (port <= 0xFFFF) return true;
    log.logError("Port number out of range.");
    log.logDataUint32("port", port);
    return false;
}
