/*
 * Each reported percentage is stored, and both abort questions are answered from the shared atomic
 * flag, so another thread's requestAbort takes effect at the next report or check.
 */
#include "foundation/AsyncProgressEvent.h"

void AsyncProgressEvent::percentDone(int32_t percent, bool& abort) {
    m_lastPercent.store(percent, std::memory_order_relaxed);
    abort = abortRequested();
}

void AsyncProgressEvent::abortCheck(bool& abort) { abort = abortRequested(); }
