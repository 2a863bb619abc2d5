#pragma once
// The operation's side of progress reporting. Turns byte counts into whole
// percentages of a total, calls the percentage callback only when the percentage
// rises, polls the abort callback once per heartbeat, and remembers an abort until the
// next progressReset. Without a callback object of the application's it uses its own
// AsyncProgressEvent, so another thread can stop the operation through abortEvent().
// Every function that takes a monitor pointer accepts null: nothing is reported then
// and nothing aborts.
#include <cstdint>
#include "foundation/AsyncProgressEvent.h"

class LogBase;

class ProgressMonitor {
public:
    ProgressMonitor(ProgressEvent* callback, uint32_t heartbeatMs, int64_t total);
    ProgressMonitor(const ProgressMonitor&) = delete;
    ProgressMonitor& operator=(const ProgressMonitor&) = delete;

    // Whole percentage of done out of total; 100 for a total of 0 or below.
    static int32_t percentOf(int64_t done, int64_t total);

    void progressReset(int64_t total, LogBase& log);
    bool consumeProgress(int64_t amount, LogBase& log);   // answers aborted
    void consumeProgressNoAbort(int64_t amount, LogBase& log);
    void setAmountDone(int64_t amount, bool& abort, LogBase& log);
    void consumeRemaining(LogBase& log);
    bool abortCheck();   // answers aborted
    bool wasAborted() const { return m_aborted; }
    void progressInfo(const char* name, const char* value);

    ProgressEvent* getProgressEvent() const { return m_callback; }
    AsyncProgressEvent& abortEvent() { return m_ownEvent; }
    uint32_t getHeartbeatMs() const { return m_heartbeatMs; }
    int64_t getTotal() const { return m_total; }
    int64_t getAmountDone() const { return m_done; }

    // Options of the monitor's owner. While counting is suspended (the TLS server
    // handshake sets and restores it) amounts are not counted and no percentage is
    // reported. Holding back 100 leaves the 100 % callback to consumeRemaining.
    void setCountingSuspended(bool on) { m_countingSuspended = on; }
    bool countingSuspended() const { return m_countingSuspended; }
    void setHoldBack100(bool on) { m_holdBack100 = on; }
    void setPresetAmount(int64_t amount) { m_presetAmount = amount; }   // applied at every progressReset

private:
    bool reportPercent(int32_t percent, const char* verboseTag, LogBase& log);
    bool pollAbortCallback();

    AsyncProgressEvent m_ownEvent;
    int32_t m_lastPercent = 0;
    ProgressEvent* m_callback;
    bool m_aborted = false;
    uint32_t m_lastHeartbeatTick;
    int64_t m_total;
    int64_t m_done = 0;
    int64_t m_presetAmount = 0;
    uint32_t m_heartbeatMs;
    uint32_t m_lastAbortCheckTick = 0;
    bool m_countingSuspended = false;
    bool m_heartbeatSuppressed = false;
    bool m_holdBack100 = false;
};

// Owns a monitor for the length of one operation; none when there is no callback object.
class ProgressMonitorPtr {
public:
    ProgressMonitorPtr(ProgressEvent* callback, uint32_t heartbeatMs, int64_t total);
    ~ProgressMonitorPtr();
    ProgressMonitorPtr(const ProgressMonitorPtr&) = delete;
    ProgressMonitorPtr& operator=(const ProgressMonitorPtr&) = delete;
    ProgressMonitor* getMonitor() const { return m_monitor; }

private:
    ProgressMonitor* m_monitor = nullptr;
};

// Keeps counting suspended on a monitor (null: none) for its own lifetime, while a
// command and its reply, or a whole connect, are not the operation's progress.
class SuspendedCounting {
public:
    explicit SuspendedCounting(ProgressMonitor* monitor) : m_monitor(monitor) {
        if (m_monitor == nullptr) return;
        m_previous = m_monitor->countingSuspended();
        m_monitor->setCountingSuspended(true);
    }
    ~SuspendedCounting() {
        if (m_monitor != nullptr) m_monitor->setCountingSuspended(m_previous);
    }
    SuspendedCounting(const SuspendedCounting&) = delete;
    SuspendedCounting& operator=(const SuspendedCounting&) = delete;

private:
    ProgressMonitor* m_monitor;
    bool m_previous = false;
};

namespace Psdk {
// Without a monitor one sleep of the whole time; with one, steps of at most 50 ms with
// an abort check after each, stopping early on an abort. Answers whether it aborted.
bool sleepPollingAbort(uint32_t ms, ProgressMonitor* monitor);
}  // namespace Psdk
