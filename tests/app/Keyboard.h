#pragma once
// A person at the keyboard: each key goes to what holds the keyboard when it is pressed, as
// the window system sends it: an open list or menu first, else the focused widget.
#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace Keyboard {

inline QWidget* Holder() {
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

inline void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* holder = Holder();
    ASSERT_NE(holder, nullptr) << "nothing holds the keyboard";
    QTest::keyClick(holder, key, modifiers);
}

// Letters, digits, spaces and accents, one key at a time.
inline void Type(const QString& text) {
    for (const QChar c : text) {
        QWidget* holder = Holder();
        ASSERT_NE(holder, nullptr) << "nothing holds the keyboard";
        const auto key = Qt::Key(c.toUpper().unicode());   // the key codes of Latin-1 are its capitals
        QTest::sendKeyEvent(QTest::Click, holder, key, QString(c), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

}  // namespace Keyboard
