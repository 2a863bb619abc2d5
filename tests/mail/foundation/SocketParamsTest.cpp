// The status record of a network operation: which flags count as errors and what a
// new inner operation clears.
#include "foundation/SocketParams.h"

#include <gtest/gtest.h>

#include "foundation/Logger.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/StringBuffer.h"

namespace {

// Time-out, abort and fatal error each count as errors, and the SSH EOF flag alone does not.
// isTimedOutOnly holds only when the time-out is set and closed and aborted are both clear.
TEST(SocketParams, ErrorQueries) {
    struct Case { const char* what; bool timedOut, aborted, fatal, closed, sshEof; bool anyError, timedOutOnly; };
    constexpr Case kCases[] = {
        {"nothing", false, false, false, false, false, false, false},
        {"SSH EOF alone is no error", false, false, false, false, true, false, false},
        {"time-out alone", true, false, false, false, false, true, true},
        {"time-out and closed", true, false, false, true, false, true, false},
        {"time-out and aborted", true, true, false, false, false, true, false},
        {"fatal", false, false, true, false, false, true, false},
    };
    for (const Case& c : kCases) {
        SocketParams params;
        params.timedOut = c.timedOut;
        params.aborted = c.aborted;
        params.fatalError = c.fatal;
        params.connectionClosed = c.closed;
        params.sshChannelEof = c.sshEof;
        EXPECT_EQ(params.hasAnyError(), c.anyError) << c.what;
        EXPECT_EQ(params.isTimedOutOnly(), c.timedOutOnly) << c.what;
    }
}

// initFlags clears the error, SSH and error-kind fields. It keeps the monitor, the TLS session and
// its reuse flag, and the connect options, so one record can carry them from one inner operation
// to the next.
TEST(SocketParams, InitFlagsKeepsTheMonitorSessionAndConnectOptions) {
    ProgressMonitor monitor(nullptr, 100, 0);
    SocketParams params(&monitor);
    auto* session = reinterpret_cast<TlsSessionInfo*>(&monitor);   // any address: the record never reads it
    params.tlsSession = session;
    params.tlsSessionReuse = true;
    params.connectOption1 = true;
    params.connectOptionValue = 7;
    params.timedOut = params.aborted = params.fatalError = params.connectionClosed = true;
    params.sshChannelClosed = params.sshChannelEof = true;
    params.socketErrorKind = SocketParams::kConnReset;
    params.initFlags();
    EXPECT_FALSE(params.hasAnyError());
    EXPECT_FALSE(params.sshChannelClosed || params.sshChannelEof);
    EXPECT_EQ(params.socketErrorKind, SocketParams::kNoError);
    EXPECT_EQ(params.progressMonitor, &monitor);
    EXPECT_EQ(params.tlsSession, session);
    EXPECT_TRUE(params.tlsSessionReuse);
    EXPECT_TRUE(params.connectOption1);
    EXPECT_EQ(params.connectOptionValue, 7u);
    Logger log;
    // With every flag cleared, logSocketResults writes nothing under the tag.
    params.logSocketResults("tag", log);
    StringBuffer text;
    log.getErrorText(text);
    EXPECT_EQ(std::string(text.getString()).find("tag"), std::string::npos) << "nothing logged after initFlags";
}

// Without a monitor the check is always false. With one whose own abort event has been asked to
// abort, the check goes through the monitor and returns true.
TEST(SocketParams, AbortCheckGoesThroughTheMonitor) {
    SocketParams none;
    EXPECT_FALSE(none.spAbortCheck());
    ProgressMonitor monitor(nullptr, 10, 0);
    monitor.abortEvent().requestAbort();
    SocketParams params(&monitor);
    EXPECT_TRUE(params.spAbortCheck());
}

}  // namespace
