/*
 * Counts the bytes of one transfer direction and reports a bytes-per-second rate to a
 * ProgressEvent. updatePerformance32 adds to the count and, when the monitor has a callback, asks
 * checkFireEvent whether a report is due. resetPerformanceMon restarts the measurement from the
 * current tick. The carried time and bytes are added into every rate, and reset zeroes them.
 */
#include "foundation/PerformanceMon.h"

#include "foundation/LogBase.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/Psdk.h"

PerformanceMon::PerformanceMon(int kind) : m_startTick(Psdk::getTickCount()), m_kind(kind) {}

void PerformanceMon::resetPerformanceMon(LogBase& log) {
    if (log.verboseProgress) {
        log.logInfo(m_kind == kSend      ? "resetSendPerfMon"
                    : m_kind == kReceive ? "resetReceivePerfMon"
                                         : "resetPerformanceMon");
    }
    m_lastEventTick = 0;
    m_bytes = 0;
    m_startTick = Psdk::getTickCount();
    m_carriedMs = 0;
    m_carriedBytes = 0;
    m_lastReportedBytes = 0;
    m_lastReportedRate = 0;
}

void PerformanceMon::updatePerformance32(uint32_t byteCount, ProgressMonitor* monitor, LogBase& log) {
    if (byteCount == 0) return;
    if (log.verboseProgress) {
        log.logDataUint32(m_kind == kSend      ? "updateSendPerf"
                          : m_kind == kReceive ? "updateReceivePerf"
                                               : "updatePerformance32",
                          byteCount);
    }
    m_bytes += byteCount;
    if (monitor != nullptr && monitor->getProgressEvent() != nullptr)
        checkFireEvent(false, monitor->getProgressEvent(), log);
}

void PerformanceMon::checkFireEvent(bool force, ProgressEvent* callback, LogBase& log) {
    if (callback == nullptr) return;
    const uint32_t now = Psdk::getTickCount();
    // A tick earlier than the start or the last event means the 32-bit counter wrapped, so the
    // measurement restarts instead of yielding a huge unsigned elapsed time.
    if (!force && (now < m_startTick || now < m_lastEventTick)) {
        resetPerformanceMon(log);   // the tick counter wrapped
        return;
    }
    if (log.verboseProgress) log.logInfo("checkFireEvent...");
    // Unforced calls report at most once per m_intervalMs (100 ms) after the previous event.
    if (!force && now - m_lastEventTick < m_intervalMs) return;
    // Once the count reaches 2^32 bytes, nothing more is reported until a reset.
    if (m_bytes >= (uint64_t(1) << 32)) return;
    m_lastEventTick = now;
    const uint32_t elapsed = now - m_startTick;
    if (elapsed == 0 && !force) return;
    uint64_t ms = elapsed + m_carriedMs;
    // For example, 50000 bytes over 250 ms give 1000 * 50000 / 250 = 200000 bytes per second. The
    // floor of 1 ms keeps a forced call at zero elapsed time from dividing by zero.
    if (ms == 0) ms = 1;
    const uint64_t total = m_bytes + m_carriedBytes;
    const uint64_t rate = 1000 * total / ms;
    // The rate is handed to the callback as 32 bits, so a larger value is not reported.
    if (rate >= (uint64_t(1) << 32)) return;
    if (log.verboseProgress) log.logDataInt64("bytesPerSec", static_cast<int64_t>(rate));
    if (total != m_lastReportedBytes || rate != m_lastReportedRate) {
        if (callback->isValid()) {
            if (m_kind == kSend) {
                if (log.verboseProgress) log.logInfo("firing peSendRate");
                callback->sendRate(total, static_cast<uint32_t>(rate));
            } else {
                if (log.verboseProgress) log.logInfo("firing peReceiveRate");
                callback->receiveRate(total, static_cast<uint32_t>(rate));
            }
        }
    }
    // This is recorded even when the callback was invalid, so an unchanged total and rate will not
    // fire later either.
    m_lastReportedBytes = total;
    m_lastReportedRate = rate;
}
