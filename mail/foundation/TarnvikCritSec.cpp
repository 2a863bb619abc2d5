/*
 * Wraps a recursive mutex and checks a validity marker on every use. CritSecExitor enters the lock
 * when it is constructed and leaves it when it is destroyed, doing neither for a null lock. Both
 * destructors clear their markers, so the markers no longer match after destruction.
 */
#include "foundation/TarnvikCritSec.h"

#include "foundation/ArrayAlloc.h"
#include "foundation/ValidityMarker.h"

TarnvikCritSec::TarnvikCritSec() : m_marker(kMarker) {}

TarnvikCritSec::~TarnvikCritSec() {
    checkMarker(m_marker, kMarker);
    // Entering once lets a thread still inside finish before the mutex goes away.
    m_mutex.lock();
    m_mutex.unlock();
    clearMarker(m_marker);
}

TarnvikCritSec* TarnvikCritSec::createNewObject() { return newObject<TarnvikCritSec>(); }

void TarnvikCritSec::enterCriticalSection() {
    checkMarker(m_marker, kMarker);
    m_mutex.lock();
}

void TarnvikCritSec::leaveCriticalSection() {
    checkMarker(m_marker, kMarker);
    m_mutex.unlock();
}

// The lock is taken inside the constructor, so the holder owns it from the first statement after
// the exitor's declaration.
CritSecExitor::CritSecExitor(TarnvikCritSec* lock) : m_marker(kMarker), m_lock(lock) {
    if (m_lock) m_lock->enterCriticalSection();
}

CritSecExitor::~CritSecExitor() {
    checkMarker(m_marker, kMarker);
    if (m_lock) m_lock->leaveCriticalSection();
    m_lock = nullptr;
    clearMarker(m_marker);
}
