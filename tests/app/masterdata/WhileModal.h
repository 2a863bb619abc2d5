#pragma once
// A modal window driven by a test step instead of a person.
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

// Acts on the modal window of type W once it shows, while `start` runs the command that
// opens it; `act` returns with the window closed or left open (which is then cancelled).
template <typename W>
void WhileModal(const std::function<void()>& start, const std::function<void(W&)>& act) {
    bool acted = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* window = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!window || acted || !window->isVisible()) return;
        acted = true;
        act(*window);
        if (window->isVisible()) window->reject();
    });
    timer.start();
    start();
    EXPECT_TRUE(acted) << "the window never showed";
}
