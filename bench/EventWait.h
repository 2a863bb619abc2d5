#pragma once
// Events handled until a condition holds, the thread asleep between them as the program's own
// event loop is: a wait that polled without pause would take a core from the threads whose
// work it waits for, and on two cores half the machine.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// False when `done` still does not hold after atMostMs.
template <typename Done>
bool WaitUntil(Done done, qint64 atMostMs) {
    QElapsedTimer waited;
    waited.start();
    // Wakes the wait each millisecond, for conditions that other threads make true.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!done()) {
        if (waited.elapsed() > atMostMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The events of `ms` milliseconds handled, as while a user pauses.
inline void Settle(int ms) {
    QElapsedTimer waited;
    waited.start();
    WaitUntil([&] { return waited.elapsed() >= ms; }, ms + 1000);
}
