#pragma once
// Test seam for running out of memory. Every library allocation asks
// AllocSeam::allocationFails() first and reports exhaustion when it answers true.
// Inert until a test arms it.
#include <cstdint>

namespace AllocSeam {

void failNthAllocation(uint32_t n);   // the n-th allocation from now fails (1: the next one)
void failAllAllocations();            // every allocation fails until disarmed
void disarm();
bool allocationFails();               // counts one allocation; true when it must fail

// Sees each byte array just before freeByteArray releases it, so a test can check
// that secrets were wiped. Null: none.
using ReleaseObserver = void (*)(const void* array);
void setReleaseObserver(ReleaseObserver observer);
void observeRelease(const void* array);

// Arms on construction, disarms on destruction.
class ScopedFailure {
public:
    explicit ScopedFailure(uint32_t n) { failNthAllocation(n); }
    ~ScopedFailure() { disarm(); }
    ScopedFailure(const ScopedFailure&) = delete;
    ScopedFailure& operator=(const ScopedFailure&) = delete;
};

}  // namespace AllocSeam
