/*
 * A process-wide atomic countdown decides whether an allocation fails. Arming stores n, and each
 * allocationFails call lowers a positive count by one. The call that takes it from 1 to 0 fails,
 * leaving the seam inert afterwards. kAlways is never lowered. The release observer is held in an
 * atomic pointer and invoked, when set, for each released array.
 */
#include "foundation/AllocSeam.h"

#include <atomic>

namespace {

// 0: inert. n > 0: the n-th allocation from arming fails. kAlways: all fail.
constexpr int64_t kAlways = -1;
std::atomic<int64_t> g_countdown{0};
std::atomic<AllocSeam::ReleaseObserver> g_releaseObserver{nullptr};

}  // namespace

namespace AllocSeam {

// n is at most 2^32-1, so it can never equal kAlways, and n = 0 disarms.
void failNthAllocation(uint32_t n) { g_countdown.store(n, std::memory_order_relaxed); }
void failAllAllocations() { g_countdown.store(kAlways, std::memory_order_relaxed); }
void disarm() { g_countdown.store(0, std::memory_order_relaxed); }

// For example, armed with 2: the first call moves 2 to 1 and answers false, the second moves 1 to
// 0 and answers true, and a third sees 0 and answers false. A failed compare_exchange_weak reloads
// current and retries, so concurrent callers each consume exactly one step.
bool allocationFails() {
    int64_t current = g_countdown.load(std::memory_order_relaxed);
    while (current > 0) {
        if (g_countdown.compare_exchange_weak(current, current - 1, std::memory_order_relaxed))
            return current == 1;
    }
    return current == kAlways;
}

void setReleaseObserver(ReleaseObserver observer) { g_releaseObserver.store(observer); }

void observeRelease(const void* array) {
    if (ReleaseObserver observer = g_releaseObserver.load()) observer(array);
}

}  // namespace AllocSeam
