#include "foundation/Psdk.h"

#include <time.h>

#include <gtest/gtest.h>

namespace {

uint32_t g_fakeTicks = 0;
uint32_t fakeTicks() { return g_fakeTicks; }
void fakeSleep(uint32_t ms) { g_fakeTicks += ms; }   // a test sleep only moves the clock
int64_t fakeSystemTime() { return 1700000000123; }

// Restores the system's clocks and sleep when a test ends, whatever it installed.
class PsdkSeams : public testing::Test {
protected:
    void TearDown() override {
        Psdk::setTickSource(nullptr);
        Psdk::setSleepHook(nullptr);
        Psdk::setSystemClock(nullptr);
    }
};

}  // namespace

TEST_F(PsdkSeams, SystemClocksByDefault) {
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const uint32_t expected = static_cast<uint32_t>(mono.tv_sec * 1000 + mono.tv_nsec / 1000000);
    const uint32_t start = Psdk::getTickCount();
    EXPECT_LT(start - expected, 1000u);

    Psdk::sleepMs(20);
    const uint32_t elapsed = Psdk::getTickCount() - start;   // unsigned: right across a wrap too
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 5000u);

    EXPECT_LT(std::llabs(Psdk::getSystemTimeMs() - static_cast<int64_t>(time(nullptr)) * 1000), 2000);
}

TEST_F(PsdkSeams, TestsInstallTheirOwnClockAndSleep) {
    g_fakeTicks = 0xFFFFFFF0u;   // just before the 32-bit wrap
    Psdk::setTickSource(fakeTicks);
    Psdk::setSleepHook(fakeSleep);
    Psdk::setSystemClock(fakeSystemTime);
    const uint32_t start = Psdk::getTickCount();
    Psdk::sleepMs(60000);   // returns at once: the hook only advances the fake clock
    EXPECT_EQ(Psdk::getTickCount(), 0x0000EA50u);
    EXPECT_EQ(Psdk::getTickCount() - start, 60000u);
    EXPECT_EQ(Psdk::getSystemTimeMs(), 1700000000123);
}

TEST(PsdkCodePages, AreLibrarySettingsNotTheLocale) {
    setenv("LANG", "ja_JP.SJIS", 1);
    setenv("LC_ALL", "ja_JP.SJIS", 1);
    EXPECT_EQ(Psdk::getAnsiCodePage(), 1252);
    EXPECT_EQ(Psdk::getOemCodePage(), 850);
    Psdk::setAnsiCodePage(932);
    Psdk::setOemCodePage(437);
    EXPECT_EQ(Psdk::getAnsiCodePage(), 932);
    EXPECT_EQ(Psdk::getOemCodePage(), 437);
    Psdk::setAnsiCodePage(1252);
    Psdk::setOemCodePage(850);
}
