/*
 * Exercises TarnvikCritSec through its scoped holder CritSecExitor. The tests cover re-entry by
 * the owning thread, exclusion among eight contending threads, and deletion while another thread
 * holds the lock. They also cover creation when an allocation fails, and a holder built on a null
 * lock.
 */
#include "foundation/TarnvikCritSec.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/AllocSeam.h"

TEST(TarnvikCritSec, IsReentrantForItsOwnThread) {
    TarnvikCritSec lock;
    {
        // The holder is built from a reference here and from a pointer on the next line, so both
        // constructors are covered.
        CritSecExitor outer(lock);
        CritSecExitor inner(&lock);   // would deadlock if the lock were not re-entrant
        lock.enterCriticalSection();
        lock.leaveCriticalSection();
    }
    // Fully released: another thread gets it.
    std::thread other([&lock] { CritSecExitor hold(lock); });
    // The join returns only if all three entries made by the main thread were released, because
    // the other thread must acquire the lock first.
    other.join();
}

TEST(TarnvikCritSec, IsExclusiveAcrossEightThreads) {
    TarnvikCritSec lock;
    long counter = 0;   // deliberately plain: only the lock keeps the increments whole
    constexpr int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CritSecExitor hold(lock);
                // The nested holder makes every increment also a re-entry, so re-entrance is
                // checked under contention as well.
                CritSecExitor nested(lock);
                long seen = counter;
                if (i % 64 == 0) std::this_thread::yield();   // widen the window a race would need
                counter = seen + 1;
            }
        });
    for (auto& thread : threads) thread.join();
    // Any lost update leaves the count below 8 × 20000 = 160000.
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

TEST(TarnvikCritSec, DestructionWaitsForAThreadStillInside) {
    auto* lock = new TarnvikCritSec;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        CritSecExitor hold(lock);
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    });
    while (!inside) std::this_thread::yield();
    // The worker is already inside and sleeps 50 ms; the check below requires the delete to block
    // until it leaves, so finished is true by then.
    delete lock;
    EXPECT_TRUE(finished);
    worker.join();
}

TEST(TarnvikCritSec, CreateNewObjectIsNullWhenMemoryRunsOut) {
    std::unique_ptr<TarnvikCritSec> made(TarnvikCritSec::createNewObject());
    EXPECT_NE(made, nullptr);
    // With the allocation seam failing, createNewObject must return null rather than a half-built
    // object.
    AllocSeam::ScopedFailure failNext(1);
    EXPECT_EQ(TarnvikCritSec::createNewObject(), nullptr);
}

TEST(CritSecExitor, NullLockHoldsNothing) {
    CritSecExitor nothing(nullptr);
}
