/*
 * Tracks an amount done against a total and fires percentDone only when the whole percentage
 * rises. Between such reports it polls abortCheck once per heartbeat. consumeProgress is the main
 * path: consumeProgressNoAbort wraps it, and setAmountDone and consumeRemaining share
 * reportPercent with it. An abort latched in m_aborted stays until progressReset.
 * ProgressMonitorPtr builds a monitor only for a non-null callback, and sleepPollingAbort relies
 * on abortCheck.
 */
#include "foundation/ProgressMonitor.h"

#include <new>

#include "foundation/LogBase.h"
#include "foundation/Psdk.h"

// A null callback falls back to the monitor's own event, so m_callback is never null and every
// call site can dereference it.
ProgressMonitor::ProgressMonitor(ProgressEvent* callback, uint32_t heartbeatMs, int64_t total)
    : m_callback(callback != nullptr ? callback : &m_ownEvent),
      m_lastHeartbeatTick(Psdk::getTickCount()),
      m_total(total < 0 ? 0 : total),
      m_heartbeatMs(heartbeatMs) {}

int32_t ProgressMonitor::percentOf(int64_t done, int64_t total) {
    if (total <= 0) return 100;
    // Scaling both down keeps 100 * done inside 64 bits.
    while (total > 1000000) {
        total /= 10;
        done /= 10;
    }
    return static_cast<int32_t>(100 * done / total);
}

void ProgressMonitor::progressReset(int64_t total, LogBase& log) {
    if (log.verboseProgress) log.logDataInt64("progressReset", total);
    m_total = total < 0 ? 0 : total;
    m_done = 0;
    m_aborted = false;
    m_lastPercent = 0;
    // The preset is clamped to [0, total]. The abort answer is discarded here, but setAmountDone
    // still latches m_aborted if the callback asks.
    if (m_presetAmount != 0) {
        int64_t preset = m_presetAmount < 0 ? 0 : m_presetAmount;
        if (preset > m_total) preset = m_total;
        bool abort = false;
        setAmountDone(preset, abort, log);
    }
}

bool ProgressMonitor::reportPercent(int32_t percent, const char* verboseTag, LogBase& log) {
    m_lastPercent = percent;
    if (log.verboseProgress) log.logDataLong(verboseTag, percent);
    bool abort = false;
    if (m_callback->isValid()) m_callback->percentDone(percent, abort);
    return abort;
}

bool ProgressMonitor::pollAbortCallback() {
    bool abort = false;
    if (m_callback->isValid()) m_callback->abortCheck(abort);
    return abort;
}

bool ProgressMonitor::consumeProgress(int64_t amount, LogBase& log) {
    if (amount < 0) amount = 0;
    const int32_t before = percentOf(m_done, m_total);
    int32_t after = 0;
    if (!m_countingSuspended) {
        // Comparing against the remaining amount clamps at the total without the overflow that
        // m_done + amount could cause.
        m_done = amount > m_total - m_done ? m_total : m_done + amount;
        after = percentOf(m_done, m_total);
    }
    bool abort = false;
    const uint32_t now = Psdk::getTickCount();
    // A percentage report doubles as a heartbeat: it restarts the heartbeat tick but not the
    // abort-check tick.
    if (!m_countingSuspended && after > before && after > m_lastPercent) {
        m_lastHeartbeatTick = now;
        // With hold-back, 100 is never reported here, so consumeRemaining's report is the only one
        // at 100.
        if (!(m_holdBack100 && after == 100)) abort = reportPercent(after, "percentDoneCB", log);
    } else if (!m_heartbeatSuppressed && m_heartbeatMs != 0 && now - m_lastHeartbeatTick > m_heartbeatMs) {
        m_lastHeartbeatTick = now;
        m_lastAbortCheckTick = now;
        abort = pollAbortCallback();
    }
    if (abort) m_aborted = true;
    return m_aborted;
}

// Turning heartbeat polls off for this one call means only a percentage report reaches the
// callback. An abort from percentDone still latches.
void ProgressMonitor::consumeProgressNoAbort(int64_t amount, LogBase& log) {
    if (m_countingSuspended || amount < 0) return;
    const bool suppressed = m_heartbeatSuppressed;
    m_heartbeatSuppressed = true;
    consumeProgress(amount, log);
    m_heartbeatSuppressed = suppressed;
}

void ProgressMonitor::setAmountDone(int64_t amount, bool& abort, LogBase& log) {
    abort = false;
    if (amount < 0) amount = 0;
    const int32_t before = percentOf(m_done, m_total);
    m_done = amount > m_total ? m_total : amount;
    const int32_t after = percentOf(m_done, m_total);
    if (after > before && after > m_lastPercent && !(m_holdBack100 && after == 100)) {
        abort = reportPercent(after, "setPercentDoneCB", log);
        if (abort) m_aborted = true;
    }
}

// Fills the amount up to the total without heartbeat polling, then, under hold-back, sends the
// single 100 % report.
void ProgressMonitor::consumeRemaining(LogBase& log) {
    if (m_done < m_total) consumeProgressNoAbort(m_total - m_done, log);
    if (m_holdBack100) {
        m_lastHeartbeatTick = Psdk::getTickCount();
        reportPercent(100, "consumeRemainingCB", log);   // too late to abort: the work is done
    }
}

bool ProgressMonitor::abortCheck() {
    if (m_aborted) return true;
    if (m_heartbeatMs == 0) return false;
    const uint32_t now = Psdk::getTickCount();
    // Equal ticks also land here, so a call within the same millisecond answers false without
    // polling.
    if (now <= m_lastAbortCheckTick) {
        m_lastAbortCheckTick = now;   // the tick counter wrapped
        return false;
    }
    if (now - m_lastAbortCheckTick >= m_heartbeatMs) {
        m_lastHeartbeatTick = now;
        m_lastAbortCheckTick = now;
        if (pollAbortCallback()) m_aborted = true;
    }
    return m_aborted;
}

void ProgressMonitor::progressInfo(const char* name, const char* value) {
    if (m_callback->isValid()) m_callback->progressInfo(name, value);
}

ProgressMonitorPtr::ProgressMonitorPtr(ProgressEvent* callback, uint32_t heartbeatMs, int64_t total) {
    if (callback != nullptr) m_monitor = new (std::nothrow) ProgressMonitor(callback, heartbeatMs, total);
}

ProgressMonitorPtr::~ProgressMonitorPtr() { delete m_monitor; }

namespace Psdk {
bool sleepPollingAbort(uint32_t ms, ProgressMonitor* monitor) {
    if (monitor == nullptr) {
        sleepMs(ms);
        return false;
    }
    // For example, 120 ms sleeps 50, 50 and 20 ms, with an abort check after each step.
    constexpr uint32_t kStepMs = 50;
    while (ms > 0) {
        const uint32_t step = ms < kStepMs ? ms : kStepMs;
        sleepMs(step);
        ms -= step;
        if (monitor->abortCheck()) return true;
    }
    return false;
}
}  // namespace Psdk
