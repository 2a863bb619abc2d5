#pragma once
// How long the event loop was held while a step ran: a timer due every few milliseconds
// notes how late each of its firings comes, and the longest lateness is the longest the
// window could neither repaint nor take a key. Work done outside the event loop (a command
// triggered in code, a wait that processes events only now and then) counts as held.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

class StallProbe : public QObject {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kEveryMs);
        connect(&timer_, &QTimer::timeout, this, [this] { note(); });
    }
    void start() {
        longest_ = 0;
        since_.start();
        timer_.start();
    }
    // The longest stall since start(), in milliseconds.
    double stop() {
        note();
        timer_.stop();
        return longest_;
    }

private:
    static constexpr int kEveryMs = 5;
    void note() {
        longest_ = std::max(longest_, double(since_.nsecsElapsed()) / 1e6 - kEveryMs);
        since_.start();
    }
    QTimer timer_;
    QElapsedTimer since_;
    double longest_ = 0;
};

// Each iteration runs `step` on a fixture made afresh (untimed) as `Fixture`, then `check`s
// it (untimed); the longest the event loop was held by any step becomes the counter
// longest_stall_ms. A step or check that fails ends the run with `what`.
template <typename Fixture, typename Step, typename Check>
void TimeWithLongestStall(benchmark::State& state, Step step, Check check, const char* what) {
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<Fixture> fixture;
        fixture.emplace();
        StallProbe probe;
        probe.start();
        state.ResumeTiming();
        const bool done = step(*fixture);
        state.PauseTiming();
        stall = std::max(stall, probe.stop());
        if (!done || !check(*fixture)) state.SkipWithError(what);
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = stall;
}
