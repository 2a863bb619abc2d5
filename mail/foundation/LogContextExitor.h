#pragma once
// Opens a named context of a log for the lifetime of a local object, so contexts
// nest properly on every return path. A null log, or a false flag, opens nothing.
#include <cstdint>

class LogBase;
struct MarkerTestAccess;

class LogContextExitor {
public:
    LogContextExitor(LogBase* log, const char* tag);
    LogContextExitor(LogBase& log, const char* tag) : LogContextExitor(&log, tag) {}
    // Opens the context only when flag is set (callers pass one of the log's options).
    LogContextExitor(LogBase* log, const char* tag, bool flag);
    LogContextExitor(LogBase& log, const char* tag, bool flag) : LogContextExitor(&log, tag, flag) {}
    LogContextExitor(const LogContextExitor&) = delete;
    LogContextExitor& operator=(const LogContextExitor&) = delete;
    virtual ~LogContextExitor();   // a wrong marker ends the process

private:
    friend struct MarkerTestAccess;
    static constexpr uint32_t kMarker = 0xCC38A8B8;

    LogBase* m_log;
    uint32_t m_marker;
};
