#pragma once
// Acts as the person at the composer a command opens: `open` runs the command, and once a
// composer shows and waits for input `steps` run in it; a composer still open afterwards
// is closed unsent. False when the command opened none.
#include "mail/UnitHTMLMain.h"

#include <QApplication>
#include <QTimer>

#include <functional>

inline bool InOpenedComposer(const std::function<void()>& open, const std::function<void(TFormHTMLMain&)>& steps) {
    bool opened = false;
    QTimer person;
    person.callOnTimeout([&] {
        TFormHTMLMain* composer = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && qobject_cast<TFormHTMLMain*>(window)) composer = static_cast<TFormHTMLMain*>(window);
        if (!composer) return;
        person.stop();
        opened = true;
        steps(*composer);
        if (composer->isVisible()) composer->done(QDialog::Rejected);
    });
    person.start(10);
    open();
    return opened;
}
