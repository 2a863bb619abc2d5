/*
 * Clears, tests and logs the status flags of a SocketParams, and asks its monitor whether to
 * abort.
 */
#include "foundation/SocketParams.h"

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"

SocketParams::~SocketParams() {
    // The monitor pointer is dropped, not deleted, and the flags are cleared.
    progressMonitor = nullptr;
    initFlags();
}

void SocketParams::initFlags() {
    timedOut = false;
    aborted = false;
    fatalError = false;
    connectionClosed = false;
    sshChannelClosed = false;
    sshChannelEof = false;
    socketErrorKind = kNoError;
}

bool SocketParams::hasAnyError() const { return timedOut || aborted || fatalError || connectionClosed; }

bool SocketParams::isTimedOutOnly() const { return timedOut && !aborted && !fatalError && !connectionClosed; }

// Asks the monitor on every call; nothing here records the answer in aborted.
bool SocketParams::spAbortCheck() { return progressMonitor != nullptr && progressMonitor->abortCheck(); }

void SocketParams::logSocketResults(const char* name, LogBase& log) const {
    // Flags are tested one by one, so several set flags give several entries, in this fixed order.
    if (timedOut) log.logData(name, "Socket operation timeout.");
    if (aborted) log.logData(name, "Socket operation aborted by application.");
    if (connectionClosed) log.logData(name, "Socket connection closed.");
    if (fatalError) log.logData(name, "Socket fatal error.");
    if (sshChannelEof) log.logData(name, "SSH channel EOF.");
    if (sshChannelClosed) log.logData(name, "SSH channel closed.");
}
