/*
 * Drives BusyState through a fixture that gives it a timer the test advances by hand, keeping a
 * raw pointer to that timer, so each test steps time in milliseconds instead of waiting.
 * BeginCommand is checked to set the wait cursor, stop updates on the area and start the
 * animation. Idle is checked to give back the cursor and updates. The animation is checked to end
 * at an Idle or a timer tick that finds WorkUnderWay false. SetBusy is exercised between ticks to
 * show that work which starts again does not end the animation early.
 */
#include "platform/shell/BusyIndicator.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

// A timer the test advances by hand, so no test waits on it.
class ManualTimer : public BusyTimer {
public:
    // Each start clears elapsed, so a restart waits a full interval again; interval is kept so a
    // test can compare it with BusyState::kCheckMs.
    void Start(int ms) override { interval = ms; elapsed = 0; active = true; ++starts; }
    void Stop() override { active = false; }
    bool Active() const override { return active; }
    void Advance(int ms) {
        // Steps one millisecond at a time and stops once the timer is inactive, so a tick that
        // stops the timer ends the loop; with interval 300, Advance(1000) ticks at 300, 600 and
        // 900 and leaves elapsed at 100.
        for (; ms > 0 && active; --ms)
            if (++elapsed >= interval) { elapsed = 0; onTick(); }
    }
    int interval = 0, elapsed = 0, starts = 0;
    bool active = false;
};

struct Busy : ::testing::Test {
    Busy() {
        auto owned = std::make_unique<ManualTimer>();
        timer = owned.get();
        // The timer is moved into BusyState, and the raw pointer stays usable only while state
        // lives.
        state = std::make_unique<BusyState>(&animation, &area, std::move(owned), false);
    }
    // Destroys BusyState while area and animation still exist.
    ~Busy() override { state.reset(); }
    // Visible alone is not enough: the animation must also be running.
    bool Showing() const { return !animation.isHidden() && animation.Running(); }

    QWidget area;
    BusyAnimation animation;
    ManualTimer* timer;
    std::unique_ptr<BusyState> state;
};

TEST_F(Busy, ACommandShowsTheHourglassAndFreezesTheWindowArea) {
    state->WorkUnderWay = [] { return true; };
    EXPECT_FALSE(Showing());
    state->BeginCommand();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(area.updatesEnabled());
    EXPECT_TRUE(Showing());
    EXPECT_EQ(animation.size(), QSize(100, 16));

    state->Idle();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(area.updatesEnabled());
    EXPECT_TRUE(Showing()) << "the animation lasts while the command's work goes on";
}

TEST_F(Busy, TheAnimationEndsWhenTheWorkEnds) {
    bool working = true;   // a list still reading its rows between the window's events
    state->WorkUnderWay = [&working] { return working; };
    state->BeginCommand();
    state->Idle();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor comes back with the first idle";
    // Thirty rounds of 100 ms are three seconds of ongoing work.
    for (int i = 0; i < 30; ++i) {   // the work goes on for seconds: the animation with it
        timer->Advance(100);
        state->Idle();
    }
    EXPECT_TRUE(Showing());
    EXPECT_EQ(timer->interval, BusyState::kCheckMs);
    working = false;
    // One full check period after the work ends is enough to stop it.
    timer->Advance(BusyState::kCheckMs);
    EXPECT_FALSE(Showing()) << "the animation ends at the first check after the work";
    EXPECT_FALSE(timer->Active());
    // An Idle after the animation has ended must not start the timer again.
    state->Idle();
    EXPECT_FALSE(timer->Active()) << "nothing to end once the animation is gone";
}

TEST_F(Busy, ACommandWithNoWorkLeftEndsItsAnimationAtTheFirstIdle) {
    state->WorkUnderWay = [] { return false; };
    state->BeginCommand();
    EXPECT_TRUE(Showing());
    state->Idle();
    EXPECT_FALSE(Showing());
    EXPECT_FALSE(timer->Active());
}

TEST_F(Busy, WorkThatStartsAgainKeepsTheAnimation) {
    bool working = true;
    state->WorkUnderWay = [&working] { return working; };
    state->BeginCommand();
    state->Idle();
    timer->Advance(1000);
    state->SetBusy(true);   // a window's own database work
    timer->Advance(5000);
    EXPECT_TRUE(Showing());
    state->SetBusy(false);
    timer->Advance(1000);
    // Still showing after SetBusy(false) because WorkUnderWay keeps returning true.
    EXPECT_TRUE(Showing());
    working = false;
    timer->Advance(BusyState::kCheckMs);
    EXPECT_FALSE(Showing());
    state->Idle();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
