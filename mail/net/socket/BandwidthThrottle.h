#pragma once
// Limits the average rate of one direction of a socket. The rate is measured over the
// whole time since the window started (the owner's construction or resetWindow), the
// first 200 ms of a window are never throttled, and one wait sleeps at most 20 s, in
// heartbeat slices with an abort check after each when a monitor has a heartbeat. A
// limit of 0 (the default) throttles nothing. Times come from the Psdk tick and sleep
// seams.
#include <cstdint>

class ProgressMonitor;

class BandwidthThrottle {
public:
    BandwidthThrottle();
    virtual ~BandwidthThrottle() = default;

    void setLimit(uint64_t bytesPerSecond) { m_limit = bytesPerSecond; }
    uint64_t getLimit() const { return m_limit; }
    void resetWindow();
    // Counts bytes; in the window's first millisecond (or after the tick count
    // wrapped) the window restarts instead and the bytes are not counted.
    void addBytes(uint64_t count);
    void waitIfNeeded(ProgressMonitor* monitor, bool& aborted);

private:
    uint64_t m_windowStart;
    int64_t m_elapsedMs = 0;
    uint64_t m_bytes = 0;
    uint64_t m_limit = 0;
};
