#pragma once
// Gives up one level of a held lock for the life of the object, so the engine never
// waits on the network while holding it.
#include "foundation/TarnvikCritSec.h"

class TlsUnlock {
public:
    explicit TlsUnlock(TarnvikCritSec& lock) : m_lock(lock) { m_lock.leaveCriticalSection(); }
    ~TlsUnlock() { m_lock.enterCriticalSection(); }
    TlsUnlock(const TlsUnlock&) = delete;
    TlsUnlock& operator=(const TlsUnlock&) = delete;

private:
    TarnvikCritSec& m_lock;
};
