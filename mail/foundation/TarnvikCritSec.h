#pragma once
// The library's lock: a recursive mutex, re-entrant for the thread that holds it.
// Every public operation of a shared object starts with a CritSecExitor on the
// object's own TarnvikCritSec, so the lock is held for the whole operation and
// released on every return path.
#include <cstdint>
#include <mutex>

struct MarkerTestAccess;

class TarnvikCritSec {
public:
    TarnvikCritSec();
    TarnvikCritSec(const TarnvikCritSec&) = delete;
    TarnvikCritSec& operator=(const TarnvikCritSec&) = delete;
    virtual ~TarnvikCritSec();   // waits for a thread still inside

    static TarnvikCritSec* createNewObject();   // null when memory runs out

    void enterCriticalSection();
    void leaveCriticalSection();

private:
    friend struct MarkerTestAccess;
    static constexpr uint32_t kMarker = 0xCBCB2903;

    uint32_t m_marker;
    std::recursive_mutex m_mutex;
};

// Holds a TarnvikCritSec from construction to destruction; a null lock holds nothing.
class CritSecExitor {
public:
    explicit CritSecExitor(TarnvikCritSec* lock);
    explicit CritSecExitor(TarnvikCritSec& lock) : CritSecExitor(&lock) {}
    CritSecExitor(const CritSecExitor&) = delete;
    CritSecExitor& operator=(const CritSecExitor&) = delete;
    virtual ~CritSecExitor();

private:
    friend struct MarkerTestAccess;
    static constexpr uint32_t kMarker = 0x7521A004;

    uint32_t m_marker;
    TarnvikCritSec* m_lock;
};
