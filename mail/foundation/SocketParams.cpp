#include "foundation/SocketParams.h"

#include "foundation/LogBase.h"

void SocketParams::initFlags() { *this = SocketParams(); }

bool SocketParams::hasAnyError() const { return timedOut || aborted || fatalError || connectionClosed; }

void SocketParams::logSocketResults(const char* name, LogBase& log) const {
    if (timedOut) log.logData(name, "Socket operation timeout.");
    if (aborted) log.logData(name, "Socket operation aborted by application.");
    if (connectionClosed) log.logData(name, "Socket connection closed.");
    if (fatalError) log.logData(name, "Socket fatal error.");
    if (sshChannelEof) log.logData(name, "SSH channel EOF.");
    if (sshChannelClosed) log.logData(name, "SSH channel closed.");
}
