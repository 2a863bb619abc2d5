#pragma once
// Send or receive rate of one connection, reported through ProgressEvent::sendRate
// (kind 1) or receiveRate (kind 2, and any other kind) at most once per 100 ms and
// only when the byte total or the rate changed since the last report.
#include <cstdint>

class LogBase;
class ProgressEvent;
class ProgressMonitor;

class PerformanceMon {
public:
    static constexpr int kSend = 1;
    static constexpr int kReceive = 2;

    explicit PerformanceMon(int kind);

    void resetPerformanceMon(LogBase& log);
    void updatePerformance32(uint32_t byteCount, ProgressMonitor* monitor, LogBase& log);
    void checkFireEvent(bool force, ProgressEvent* callback, LogBase& log);

private:
    uint64_t m_carriedMs = 0;
    uint64_t m_carriedBytes = 0;
    uint32_t m_startTick;
    uint64_t m_bytes = 0;
    uint32_t m_lastEventTick = 0;
    uint64_t m_lastReportedBytes = 0;
    uint64_t m_lastReportedRate = 0;
    uint32_t m_intervalMs = 100;
    int m_kind;
};
