#pragma once
// What a person does in a window where text is typed: a click on a command of its ribbon or
// toolbar, then a sentence on the keyboard, whose keys go to whatever holds the focus.
#include "platform/shell/CommandBarFocus.h"
#include "platform/shell/Ribbon.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// Spaces, umlauts and letters that are commands elsewhere (S, N, G, F...).
inline const QString kTypedSentence = QStringLiteral("Urlaubsplanung für Januar abstimmen, Angebote bis Freitag prüfen");

// The button of `action` in `bar` as it is on screen, its tab chosen first and its group
// dropped down when the group is collapsed, clicked with the mouse.
inline void ClickBarCommand(QWidget& bar, const QString& action) {
    QToolButton* button = nullptr;
    for (QToolButton* b : bar.findChildren<QToolButton*>())
        if (b->defaultAction() && b->defaultAction()->objectName() == action) button = b;
    ASSERT_NE(button, nullptr) << qPrintable(action);
    const auto holds = [](const QObject* group, const QObject* item) {   // across the drop-down's own window
        for (const QObject* o = item; o; o = o->parent())
            if (o == group) return true;
        return false;
    };
    for (Ribbon* ribbon : bar.findChildren<Ribbon*>()) {
        const std::vector<RibbonTab*> pages = ribbon->Tabs();
        auto* tabs = ribbon->findChild<QTabBar*>(QStringLiteral("dxRibbonTabBar"));
        for (size_t i = 0; i < pages.size(); ++i)
            if (holds(pages[i], button) && ribbon->ActiveTab() != pages[i])
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(int(i)).center());
    }
    if (!button->isVisible())
        for (QToolButton* collapsed : bar.findChildren<QToolButton*>())
            if (collapsed->objectName().endsWith(QLatin1String("Collapsed")) && collapsed->isVisible() &&
                holds(collapsed->parent(), button))
                QTest::mouseClick(collapsed, Qt::LeftButton);
    ASSERT_TRUE(button->isVisible()) << qPrintable(action);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Each key to the widget that has the keyboard when it is pressed, as the window system sends them.
inline void TypeOnKeyboard(const QString& text) {
    for (const QChar c : text) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "no widget holds the keyboard";
        const auto key = Qt::Key(c.toUpper().unicode());   // the key codes of Latin-1 are its capitals
        QTest::sendKeyEvent(QTest::Click, focused, key, QString(c), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

inline QList<QWidget*> ShownWindows() {
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) shown << w;
    return shown;
}

// The boxes of the window's command bars (a font, a size, a category) that show.
inline QList<QComboBox*> BarBoxes(const QWidget& window) {
    QList<QComboBox*> boxes;
    for (QComboBox* box : window.findChildren<QComboBox*>()) {
        if (!box->isEnabled() || !box->isVisible()) continue;
        for (const QObject* p = box->parent(); p; p = p->parent())
            if (p->findChild<CommandBarFocus*>(QString(), Qt::FindDirectChildrenOnly)) {
                boxes << box;
                break;
            }
    }
    return boxes;
}

// A click on the box's arrow opens its list; Esc, on what has the keyboard then, closes it.
inline void OpenListThenEscape(QComboBox& box) {
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    const QRect arrow = box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, &box);
    QTest::mouseClick(&box, Qt::LeftButton, {}, arrow.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.view()->isVisible(); })) << qPrintable(box.objectName());
    // An open list has the keyboard, as the window system gives it.
    QWidget* list = QApplication::activePopupWidget();
    ASSERT_NE(list, nullptr) << qPrintable(box.objectName());
    QTest::keyClick(list->focusWidget() ? list->focusWidget() : list, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box.view()->isVisible(); })) << qPrintable(box.objectName());
    QApplication::processEvents();   // the next key comes through the event loop, after what Esc posted
    // The window system never took the window's activation for the list; the offscreen one does.
    QApplication::setActiveWindow(box.window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(box.window()));
}
