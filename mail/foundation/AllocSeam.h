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

// Arms on construction, disarms on destruction.
class ScopedFailure {
public:
    explicit ScopedFailure(uint32_t n) { failNthAllocation(n); }
    ~ScopedFailure() { disarm(); }
    ScopedFailure(const ScopedFailure&) = delete;
    ScopedFailure& operator=(const ScopedFailure&) = delete;
};

}  // namespace AllocSeam
