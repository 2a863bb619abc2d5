/*
 * Drives the X server's own tools as separate processes: xprop and xwininfo read what the window
 * manager and the server report about windows, and xdotool moves the pointer, clicks and types.
 * Each helper goes through runX, which waits at most kWindowTimeoutMs for the tool and then parses
 * what it printed. A click first waits until the server has the widget's window where Qt placed
 * it, scaled to device pixels, so the pointer lands on what the user sees.
 * MessagesAnsweredOnScreen and DismissDueReminderOver build on these to answer boxes and dismiss a
 * due reminder as a person would.
 */
#include "app/screens/ModalStacking.h"

#include "app/screens/XvfbServer.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Runs an X tool and returns what it printed on standard output; a tool still running after
// kWindowTimeoutMs is read only as far as it got.
QString runX(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kWindowTimeoutMs);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The windows the window manager stacks, from the bottom up.
QList<WId> stacking() {
    // Every hex window id in xprop's output, in the order xprop prints them; an empty list when
    // the property is missing or xprop printed nothing.
    QList<WId> windows;
    const QString list = runX(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    static const QRegularExpression id(QStringLiteral("0x[0-9a-f]+"));
    for (auto match = id.globalMatch(list); match.hasNext();) windows << match.next().captured().toULongLong(nullptr, 16);
    return windows;
}

// The top-left corner of a window's inside, as the X server has it.
QPoint placeOnScreen(WId window) {
    const QString info = runX(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    static const QRegularExpression corner(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)\\s+Absolute upper-left Y:\\s+(-?\\d+)"));
    // With no match, as when the window is gone, the result is (-1, -1), so a caller waiting for a
    // position keeps polling.
    const QRegularExpressionMatch match = corner.match(info);
    return match.hasMatch() ? QPoint(match.captured(1).toInt(), match.captured(2).toInt()) : QPoint(-1, -1);
}

}  // namespace

Openbox::Openbox() {
    // --sm-disable keeps openbox from connecting to a session manager; started_ records only that
    // the process began, not that it owns the screen.
    process_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    started_ = process_.waitForStarted(kWindowTimeoutMs);
}

Openbox::~Openbox() {
    process_.terminate();
    process_.waitForFinished(kWindowTimeoutMs);
}

bool Openbox::Running() const {
    const QString pid = QString::number(process_.processId());
    // Polls the root window's _OPENBOX_PID property until it shows this process's id, so a window
    // manager left over from an earlier test does not count.
    return started_ && QTest::qWaitFor([&] {
               return runX(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_OPENBOX_PID")})
                   .contains(QLatin1String(" = ") + pid);
           }, kWindowTimeoutMs);
}

bool Above(const QWidget& upper, const QWidget& lower) {
    const QList<WId> order = stacking();
    const qsizetype up = order.indexOf(upper.winId()), low = order.indexOf(lower.winId());
    // A window missing from the stacking list is above nothing, since its index of -1 fails the
    // check. With order [main, editor, reminder], Above(reminder, editor) compares 2 > 1 and is
    // true.
    return up >= 0 && low >= 0 && up > low;
}

bool InWindowList(const QWidget& window) {
    const QString id = QString::number(window.winId());
    const QString listed = runX(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    const QString state = runX(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE")});
    const QString map = runX(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    // The root's client list prints ids in hex, so the id is matched as 0x plus lowercase hex
    // digits; xwininfo must also report the window as viewable.
    return listed.contains(QStringLiteral("0x") + QString::number(window.winId(), 16)) && map.contains(QStringLiteral("IsViewable")) &&
           !state.contains(QStringLiteral("_NET_WM_STATE_HIDDEN")) && !state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"));
}

void ClickOnScreen(const QWidget& widget) { ClickOnScreen(widget, widget.rect().center()); }

MessagesAnsweredOnScreen::MessagesAnsweredOnScreen() {
    // Every 50 ms the top-level widgets are scanned for a visible message box.
    QObject::connect(&answering_, &QTimer::timeout, [this] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                // A box clicked less than a second ago gets time to close before it is clicked
                // again.
                if (box == seen_ && sinceClick_.elapsed() < 1000) continue;
                // The text is recorded once, the first time a box is seen, however many clicks it
                // takes.
                if (box != seen_) said << box->text();
                seen_ = box;
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                ClickOnScreen(ok ? *ok : *box->findChild<QAbstractButton*>());   // OK, or its one button
                sinceClick_.start();
            }
    });
    answering_.start(50);
}

void ClickOnScreen(const QWidget& widget, const QPoint& point) {
    const QWidget& window = *widget.window();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // The X server reports device pixels and Qt logical ones: at a ratio of 2, a window Qt
        // places at (40, 40) must show at (80, 80). EXPECT lets the step go on after a timeout, so
        // the click still happens.
        return placeOnScreen(window.winId()) == window.mapToGlobal(QPoint(0, 0)) * window.devicePixelRatioF();
    }, kWindowTimeoutMs)) << "the window is where the program put it";
    const QPoint at = widget.mapToGlobal(point) * widget.devicePixelRatioF();
    // --sync waits until the pointer has arrived before button 1 is clicked.
    runX(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                     QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void TypeOnScreen(const QString& text) {
    // Keys are sent 20 ms apart.
    runX(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

void DismissDueReminderOver(QWidget& modal, const std::function<void()>& fallDue, const std::function<int()>& remindersOn) {
    // Counted before the reminder falls due, so the check after the click expects exactly one
    // fewer.
    const int before = remindersOn();
    fallDue();
    TBrimcxSchedulerReminderForm* window = TBrimcxSchedulerReminderForm::Current();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kWindowTimeoutMs));
    // Over the middle of the modal window, so that whichever is on top takes the click.
    window->move(modal.geometry().center() - QPoint(window->width() / 2, window->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Above(*window, modal); }, kWindowTimeoutMs)) << "stacked over the modal window";
    auto* dismiss = window->findChild<QPushButton*>("btnDismiss");
    ASSERT_NE(dismiss, nullptr);
    // The two frames must overlap, so the click on Descartar lands where the modal window also
    // lies and only the window on top can take it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return modal.frameGeometry().intersects(window->frameGeometry()); }, kWindowTimeoutMs));
    ClickOnScreen(*dismiss);
    EXPECT_TRUE(QTest::qWaitFor([&] { return remindersOn() == before - 1; }, kWindowTimeoutMs)) << "Descartar worked at once";
    // Dismissing the reminder must not close the modal window under it.
    EXPECT_TRUE(modal.isVisible());
}
