#pragma once
// The status of one network operation: why a read or write stopped. The socket
// classes set the flags; readers such as receiveUntilMatch clear them first.
class LogBase;

class SocketParams {
public:
    void initFlags();
    // Timed out, aborted, fatal error or connection closed (the SSH flags do not count).
    bool hasAnyError() const;
    // One tag/value entry under name for each flag that is set.
    void logSocketResults(const char* name, LogBase& log) const;

    bool timedOut = false;
    bool aborted = false;
    bool fatalError = false;
    bool connectionClosed = false;
    bool sshChannelClosed = false;
    bool sshChannelEof = false;
};
