#pragma once
// How long the event loop was held while a step ran: a timer due every few milliseconds
// notes how late each of its firings comes, and the longest lateness is the longest the
// window could neither repaint nor take a key. Work done outside the event loop (a command
// triggered in code, a wait that processes events only now and then) counts as held.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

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
