/*
 * Tests ProgressMonitor against a fake clock and a RecordingEvent that records what the monitor
 * reports. SetUp sets g_now to 1000 ms and installs a Psdk tick source that reads g_now and a
 * sleep hook that logs each sleep and advances g_now, so sleeps return at once while elapsed time
 * stays visible to the monitor. TearDown removes both hooks. Each test builds a monitor from the
 * event, a heartbeat and a total, then feeds amounts or moves the clock. It checks the reported
 * percentages, the abort polls and answers, and the rate events that PerformanceMon sends through
 * the same event.
 */
#include "foundation/ProgressMonitor.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/LogNull.h"
#include "foundation/PerformanceMon.h"
#include "foundation/Psdk.h"

namespace {

// Fake tick count in milliseconds, returned by the installed tick source; tests move it directly
// and the sleep hook moves it by each sleep.
uint32_t g_now = 1000;
// Each sleep request in order, so a test can see how one long sleep was split into steps.
std::vector<uint32_t> g_sleeps;

// The application's side, recording what the monitor tells it.
class RecordingEvent : public ProgressEvent {
public:
    // Records the percentage and answers with abortOnPercent, so a true answer makes the monitor's
    // consumeProgress return true.
    void percentDone(int32_t percent, bool& abort) override {
        percents.push_back(percent);
        abort = abortOnPercent;
    }
    // Counts every poll, which lets tests check how often the heartbeat allows the monitor to ask.
    void abortCheck(bool& abort) override {
        ++abortChecks;
        abort = abortOnCheck;
    }
    // One pair per rate event, holding the byte total and the rate reported.
    void sendRate(uint64_t bytes, uint32_t rate) override { rates.push_back({bytes, rate}); }
    std::vector<int32_t> percents;
    int abortChecks = 0;
    bool abortOnPercent = false;
    bool abortOnCheck = false;
    std::vector<std::pair<uint64_t, uint32_t>> rates;
};

class ProgressMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        g_sleeps.clear();
        // The sleep hook adds its milliseconds to g_now, so a monitor polling between sleeps sees
        // time pass without any real waiting.
        Psdk::setTickSource([] { return g_now; });
        Psdk::setSleepHook([](uint32_t ms) {
            g_sleeps.push_back(ms);
            g_now += ms;
        });
    }
    void TearDown() override {
        // nullptr puts Psdk back on the system clock and real sleep, so the hooks do not leak into
        // tests in other files.
        Psdk::setTickSource(nullptr);
        Psdk::setSleepHook(nullptr);
    }
    RecordingEvent event;
    LogNull log;
};

// 1500000000 times 100 overflows 32 bits and INT64_MAX times 100 overflows 64, yet both must give
// whole percentages. 999/1000 truncates to 99 and 1/3 to 33, and a total of zero or less counts as
// 100.
TEST(ProgressPercent, WholePercentagesWithoutOverflow) {
    struct Case { int64_t done; int64_t total; int32_t percent; };
    const Case cases[] = {
        {1500000000, 3000000000, 50}, {0, 0, 100},     {5, -3, 100},          {999, 1000, 99},
        {1, 3, 33},                   {1000, 1000, 100}, {INT64_MAX, INT64_MAX, 100},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressMonitor::percentOf(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

// With a heartbeat of 0 and a total of 3e9, 1.5e9 reports 50 and adding 1 keeps it at 50. Adding
// 4e9 clamps the amount done at 3e9 and reports 100 once. The later calls and consumeRemaining add
// nothing, so the list ends at 100.
TEST_F(ProgressMonitorTest, ReportsOnlyRisingPercentages) {
    ProgressMonitor monitor(&event, 0, 3000000000LL);
    EXPECT_FALSE(monitor.consumeProgress(1500000000LL, log));
    EXPECT_FALSE(monitor.consumeProgress(1, log));   // still 50: nothing new
    EXPECT_FALSE(monitor.consumeProgress(4000000000LL, log));
    EXPECT_FALSE(monitor.consumeProgress(10, log));   // clamped at the total: 100 only once
    monitor.consumeRemaining(log);
    EXPECT_EQ(event.percents, (std::vector<int32_t>{50, 100}));
    EXPECT_EQ(monitor.getAmountDone(), 3000000000LL);
}

// percentOf would give 100 for a total of zero, but the monitor sends no percentage at all for
// such a total.
TEST_F(ProgressMonitorTest, ATotalOfZeroReportsNothing) {
    ProgressMonitor monitor(&event, 0, 0);
    monitor.consumeProgress(100, log);
    EXPECT_TRUE(event.percents.empty());
}

// Reaching the total through consumeProgress or setAmountDone does not send 100 while it is held
// back; only consumeRemaining sends it.
TEST_F(ProgressMonitorTest, HoldingBack100LeavesItToConsumeRemaining) {
    ProgressMonitor monitor(&event, 0, 10);
    monitor.setHoldBack100(true);
    monitor.consumeProgress(5, log);
    monitor.consumeProgress(5, log);
    bool abort = false;
    monitor.setAmountDone(10, abort, log);
    EXPECT_EQ(event.percents, (std::vector<int32_t>{50}));
    monitor.consumeRemaining(log);
    EXPECT_EQ(event.percents, (std::vector<int32_t>{50, 100}));
}

// While counting is suspended, amounts are dropped, not saved: after resuming, the second 5 counts
// from zero and gives 50, not 100.
TEST_F(ProgressMonitorTest, SuspendedCountingReportsNothing) {
    ProgressMonitor monitor(&event, 0, 10);
    monitor.setCountingSuspended(true);
    monitor.consumeProgress(5, log);
    EXPECT_TRUE(monitor.countingSuspended());
    EXPECT_EQ(monitor.getAmountDone(), 0);
    monitor.setCountingSuspended(false);
    monitor.consumeProgress(5, log);
    EXPECT_EQ(event.percents, (std::vector<int32_t>{50}));
}

// Each reset adds the preset amount against the new total: 30 of 100 gives 30, and 30 of 20 is
// clamped to 20, giving 100.
TEST_F(ProgressMonitorTest, PresetAmountAppliesAtEveryReset) {
    ProgressMonitor monitor(&event, 0, 0);
    monitor.setPresetAmount(30);
    monitor.progressReset(100, log);
    monitor.progressReset(20, log);   // clamped to the new total
    EXPECT_EQ(event.percents, (std::vector<int32_t>{30, 100}));
}

// The monitor is built at tick 1000 with a heartbeat of 100. At 1050 no poll is due; at 1110 one
// poll happens. The next abort answer at 1210 is kept, so consumeProgress returns true even after
// the event stops asking to abort, until progressReset clears it.
TEST_F(ProgressMonitorTest, AbortIsPolledOncePerHeartbeatAndRemembered) {
    ProgressMonitor monitor(&event, 100, 1000000);
    g_now += 50;
    EXPECT_FALSE(monitor.consumeProgress(0, log));
    EXPECT_EQ(event.abortChecks, 0);
    g_now += 60;   // 110 ms since construction
    EXPECT_FALSE(monitor.consumeProgress(0, log));
    EXPECT_EQ(event.abortChecks, 1);
    EXPECT_FALSE(monitor.abortCheck());   // polled just now: not again within the heartbeat
    EXPECT_EQ(event.abortChecks, 1);
    event.abortOnCheck = true;
    g_now += 100;
    EXPECT_TRUE(monitor.abortCheck());
    event.abortOnCheck = false;
    EXPECT_TRUE(monitor.consumeProgress(1, log));   // remembered until the next reset
    EXPECT_TRUE(monitor.wasAborted());
    monitor.progressReset(10, log);
    EXPECT_FALSE(monitor.wasAborted());
}

// A heartbeat of 0 turns polling off, even with 10 s between calls.
TEST_F(ProgressMonitorTest, AHeartbeatOfZeroNeverPolls) {
    ProgressMonitor monitor(&event, 0, 10);
    for (int i = 0; i < 5; ++i) {
        g_now += 10000;
        monitor.consumeProgress(0, log);
        monitor.abortCheck();
    }
    EXPECT_EQ(event.abortChecks, 0);
}

// 3 of 10 sends 30, the event answers abort, and consumeProgress returns true with no heartbeat
// poll at all.
TEST_F(ProgressMonitorTest, AnAbortAnswerToAPercentageAborts) {
    event.abortOnPercent = true;
    ProgressMonitor monitor(&event, 0, 10);
    EXPECT_TRUE(monitor.consumeProgress(3, log));
}

// The monitor's own event: another thread stops the operation through its flag.
TEST_F(ProgressMonitorTest, AnotherThreadCanAbortThroughTheOwnEvent) {
    // A null event makes the monitor use its own abort event, which keeps the last percentage (40
    // of 100) and holds a flag that any thread can set. After 20 ms, past the heartbeat of 10,
    // abortCheck polls and finds the flag.
    ProgressMonitor monitor(nullptr, 10, 100);
    EXPECT_EQ(monitor.getProgressEvent(), &monitor.abortEvent());
    monitor.consumeProgress(40, log);
    EXPECT_EQ(monitor.abortEvent().lastPercent(), 40);
    std::thread([&] { monitor.abortEvent().requestAbort(); }).join();
    g_now += 20;
    EXPECT_TRUE(monitor.abortCheck());
}

// Without a callback no monitor is made; with one, a negative total is stored as 0.
TEST_F(ProgressMonitorTest, MonitorPtrMakesAMonitorOnlyForACallback) {
    EXPECT_EQ(ProgressMonitorPtr(nullptr, 100, 10).getMonitor(), nullptr);
    ProgressMonitorPtr owned(&event, 100, -5);
    ASSERT_NE(owned.getMonitor(), nullptr);
    EXPECT_EQ(owned.getMonitor()->getTotal(), 0);
}

// Without a monitor the 120 ms is one sleep. With a heartbeat of 50 it becomes steps of at most
// 50, with polls between them. With abort answered, the first poll after 50 ms ends the whole 500
// ms sleep.
TEST_F(ProgressMonitorTest, SleepPollingAbortSleepsInStepsOf50) {
    Psdk::sleepPollingAbort(120, nullptr);
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{120}));
    g_sleeps.clear();
    ProgressMonitor monitor(&event, 50, 10);
    EXPECT_FALSE(Psdk::sleepPollingAbort(120, &monitor));
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{50, 50, 20}));
    EXPECT_EQ(event.abortChecks, 2);   // the last 20 ms are within the heartbeat

    g_sleeps.clear();
    event.abortOnCheck = true;
    EXPECT_TRUE(Psdk::sleepPollingAbort(500, &monitor));
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{50}));
}

// Rates are bytes times 1000 over elapsed ms since the reset. 1000 in 200 gives 5000. The call at
// 250 ms is within 100 ms of that event and sends nothing. 2000 in 300 gives 6666, truncated. 2000
// in 1300 gives 1538.
TEST_F(ProgressMonitorTest, RateEventsOnlyOnChangeAndAtMost10PerSecond) {
    PerformanceMon perf(PerformanceMon::kSend);
    ProgressMonitor monitor(&event, 0, 0);
    perf.resetPerformanceMon(log);
    g_now += 200;
    perf.updatePerformance32(1000, &monitor, log);   // 1000 bytes in 200 ms
    g_now += 50;
    perf.updatePerformance32(1000, &monitor, log);   // within 100 ms of the last event
    g_now += 50;
    perf.checkFireEvent(false, &event, log);          // 2000 bytes in 300 ms
    g_now += 1000;
    perf.checkFireEvent(true, &event, log);
    EXPECT_EQ(event.rates, (std::vector<std::pair<uint64_t, uint32_t>>{{1000, 5000}, {2000, 6666}, {2000, 1538}}));
    // At the same tick with the same byte count the rate equals the last one, so no fourth event
    // is sent.
    perf.checkFireEvent(true, &event, log);   // neither total nor rate changed
    EXPECT_EQ(event.rates.size(), 3u);
}

}  // namespace
