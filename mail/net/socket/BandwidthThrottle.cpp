/*
 * Measures one direction's average rate since the window began and sleeps just long enough to
 * bring that average back down to the limit.
 */
#include "net/socket/BandwidthThrottle.h"

#include "foundation/ProgressMonitor.h"
#include "foundation/Psdk.h"

BandwidthThrottle::BandwidthThrottle() : m_windowStart(Psdk::getTickCount()) {}

void BandwidthThrottle::resetWindow() {
    m_windowStart = Psdk::getTickCount();
    m_elapsedMs = 0;
    m_bytes = 0;
}

void BandwidthThrottle::addBytes(uint64_t count) {
    if (m_limit == 0) return;
    const uint64_t now = Psdk::getTickCount();
    if (now > m_windowStart) {
        m_elapsedMs = int64_t(now - m_windowStart);
        m_bytes += count;
    } else {
        resetWindow();
    }
}

void BandwidthThrottle::waitIfNeeded(ProgressMonitor* monitor, bool& aborted) {
    aborted = false;
    if (m_limit == 0) return;
    // Counting zero bytes only refreshes m_elapsedMs to the current tick.
    addBytes(0);
    if (m_elapsedMs < 200) return;
    const uint64_t elapsed = uint64_t(m_elapsedMs);
    if (m_bytes * 1000 / elapsed < m_limit) return;
    // Example: with a limit of 1000 B/s, 5000 bytes in 1000 ms is 5000 B/s; target is 5000 ms, so
    // the wait is 4000 ms, which a 500 ms heartbeat splits into 8 slices.
    const uint64_t target = m_bytes * 1000 / m_limit;
    if (elapsed >= target) return;
    uint64_t sleep = target - elapsed;
    if (sleep > 20000) sleep = 20000;
    const uint32_t heartbeat = monitor != nullptr ? monitor->getHeartbeatMs() : 0;
    // With no heartbeat, or a heartbeat longer than the wait, the wait is one uninterrupted sleep.
    if (heartbeat == 0 || heartbeat > sleep) {
        Psdk::sleepMs(uint32_t(sleep));
        return;
    }
    while (sleep > 0) {
        const uint32_t slice = uint32_t(sleep < heartbeat ? sleep : heartbeat);
        Psdk::sleepMs(slice);
        sleep -= slice;
        if (monitor->abortCheck()) {
            aborted = true;
            return;
        }
    }
}
