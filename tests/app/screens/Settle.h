#pragma once
// Runs the event loop for a while: it goes idle, so the window area draws again after
// the command that opened it, and the X server shows what was drawn.
#include <QEventLoop>
#include <QTimer>

inline void Settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
