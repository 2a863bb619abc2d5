// The throttle's arithmetic through the tick and sleep seams: the clock moves only
// when the throttle sleeps or the test says so.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/ProgressEvent.h"
#include "foundation/ProgressMonitor.h"
#include "foundation/Psdk.h"
#include "net/socket/BandwidthThrottle.h"

namespace {

// Fake tick count handed to the tick seam; it moves only when the sleep hook runs or a test adds
// to it.
uint32_t g_now = 0;
// Each sleep the throttle asked for, in order, so tests can check both the total and the slice
// sizes.
std::vector<uint32_t> g_sleeps;

// Each instance restarts the clock at 100000 with no recorded sleeps, so cases in a loop do not
// see each other's time; the destructor passes nullptr back to both setters.
struct FakeClock {
    FakeClock() {
        g_now = 100000;
        g_sleeps.clear();
        Psdk::setTickSource([] { return g_now; });
        // The hook advances g_now by the requested time, so a throttle that reads the clock again
        // after sleeping sees that time go by.
        Psdk::setSleepHook([](uint32_t ms) {
            g_sleeps.push_back(ms);
            g_now += ms;
        });
    }
    ~FakeClock() {
        Psdk::setTickSource(nullptr);
        Psdk::setSleepHook(nullptr);
    }
};

uint32_t totalSlept() {
    uint32_t total = 0;
    for (uint32_t ms : g_sleeps) total += ms;
    return total;
}

// limit is bytes per second and 0 means unlimited. afterMs is the time from setLimit to the wait.
// In the first case, 30,000 bytes at 10,000/s should take 3,000 ms; 1,000 ms have gone by, so
// 2,000 ms are left. In the second case, 1,000,000 bytes at 1/s is cut to 20,000 ms. In the
// fourth, the bytes need only 300 ms, which is less than the 1,000 ms already gone.
TEST(BandwidthThrottle, WaitsTheTimeTheBytesShouldHaveTaken) {
    struct Case { const char* what; uint64_t limit; uint64_t bytes; uint32_t afterMs; uint32_t sleptMs; };
    constexpr Case kCases[] = {
        {"30,000 bytes in 1 s at 10,000/s", 10000, 30000, 1000, 2000},
        {"a long wait is capped at 20 s", 1, 1000000, 1000, 20000},
        {"the first 200 ms are never throttled", 1, 1000000, 150, 0},
        {"below the limit", 100000, 30000, 1000, 0},
        {"unlimited", 0, 1000000, 1000, 0},
    };
    for (const Case& c : kCases) {
        FakeClock clock;
        BandwidthThrottle throttle;
        throttle.setLimit(c.limit);
        g_now += 1;
        throttle.addBytes(c.bytes);
        g_now += c.afterMs - 1;
        // The flag starts true, so the check below fails unless waitIfNeeded writes false into it.
        bool aborted = true;
        throttle.waitIfNeeded(nullptr, aborted);
        EXPECT_FALSE(aborted) << c.what;
        EXPECT_EQ(totalSlept(), c.sleptMs) << c.what;
    }
}

// Without the restart, 1,000,000 bytes at 1,000/s would give a capped 20,000 ms wait.
TEST(BandwidthThrottle, CountingInTheWindowsFirstMillisecondRestartsIt) {
    FakeClock clock;
    BandwidthThrottle throttle;
    throttle.setLimit(1000);
    throttle.addBytes(1000000);   // same tick as the window start: dropped
    g_now += 1000;
    bool aborted = false;
    throttle.waitIfNeeded(nullptr, aborted);
    EXPECT_EQ(totalSlept(), 0u);
}

class AbortAfter : public ProgressEvent {
public:
    explicit AbortAfter(int checks) : m_left(checks) {}
    // With checks = 3, the first two calls leave abort false and the third sets it.
    void abortCheck(bool& abort) override {
        ++checks;
        abort = --m_left <= 0;
    }
    int checks = 0;

private:
    int m_left;
};

// 30,000 bytes counted in the first second at 10,000 per second: a 2,000 ms wait,
// with a 250 ms heartbeat. Answers whether the wait was aborted.
bool waitTwoSeconds(ProgressEvent& event) {
    ProgressMonitor monitor(&event, 250, 0);
    BandwidthThrottle throttle;
    throttle.setLimit(10000);
    g_now += 1;
    throttle.addBytes(30000);
    g_now += 999;
    bool aborted = false;
    throttle.waitIfNeeded(&monitor, aborted);
    return aborted;
}

// 2,000 ms in 250 ms slices makes 8 sleeps and one abort check after each. With AbortAfter(3), the
// third check aborts, so only 750 ms are slept.
TEST(BandwidthThrottle, SleepsInHeartbeatSlicesAndStopsOnAbort) {
    FakeClock clock;
    AbortAfter never(1000);
    EXPECT_FALSE(waitTwoSeconds(never));
    EXPECT_EQ(g_sleeps, std::vector<uint32_t>(8, 250));
    EXPECT_EQ(never.checks, 8);
    g_sleeps.clear();
    AbortAfter third(3);
    EXPECT_TRUE(waitTwoSeconds(third));
    EXPECT_EQ(g_sleeps.size(), 3u) << "stops within one slice of the request";
}

}  // namespace
