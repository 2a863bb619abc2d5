#pragma once
// The status of one network operation: why a connect, wait, read or write stopped,
// and the progress monitor through which the application can stop it. The caller
// makes one on its stack and passes it down through every layer; each inner
// operation clears the status flags on entry (initFlags) and raises them on failure.
// The monitor, the TLS session fields and the connect options survive initFlags.
#include <cstdint>

class LogBase;
class ProgressMonitor;
class TlsSessionInfo;

class SocketParams {
public:
    // Kinds of the last socket error reported while this record was attached.
    enum ErrorKind : uint32_t { kNoError = 0, kConnReset = 1, kConnAborted = 2, kWouldBlock = 3, kOtherError = 4 };

    explicit SocketParams(ProgressMonitor* monitor = nullptr) : progressMonitor(monitor) {}
    virtual ~SocketParams();

    void initFlags();
    // Timed out, aborted, fatal error or connection closed (the SSH flags do not count).
    bool hasAnyError() const;
    // Timed out and none of aborted, fatal error, connection closed.
    bool isTimedOutOnly() const;
    // False without a monitor; otherwise whether the application has asked to abort.
    bool spAbortCheck();
    // One tag/value entry under name for each flag that is set.
    void logSocketResults(const char* name, LogBase& log) const;

    ProgressMonitor* progressMonitor = nullptr;
    bool timedOut = false;
    bool aborted = false;
    bool fatalError = false;
    bool connectionClosed = false;
    bool sshChannelClosed = false;
    bool sshChannelEof = false;
    // Read and written only by the TLS engine: offer tlsSession for resumption.
    bool tlsSessionReuse = false;
    TlsSessionInfo* tlsSession = nullptr;   // not owned
    uint32_t socketErrorKind = kNoError;
    // Set by the SMTP client before it connects; nothing in the socket layer reads them.
    bool connectOption1 = false;
    bool connectOption2 = false;
    uint32_t connectOptionValue = 0;
};
