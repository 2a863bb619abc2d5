#pragma once
// Windows as a person meets them on the test program's X server with a window manager
// (openbox), which stacks, focuses and blocks windows as a desktop does: clicks and
// keys go through the X server (xdotool) to the place on the screen where the user sees
// the widget, so a window stacked over it, or a blocked window, takes nothing.
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

// openbox on the program's X server while the object lives.
class Openbox {
public:
    Openbox();
    ~Openbox();
    // Waits until this window manager has taken the screen: the one an earlier test ran
    // leaves its marks on the screen, and one still starting would take the keyboard from
    // the window the test has opened meanwhile.
    bool Running() const;

private:
    QProcess process_;
    bool started_ = false;
};

bool Above(const QWidget& upper, const QWidget& lower);   // in the window manager's stacking
// Listed by the window manager among the windows the user switches to (its window menu and
// Alt+Tab): mapped, neither hidden nor skipped.
bool InWindowList(const QWidget& window);
// At its middle, once its window is where the program put it: the window manager moves a
// window some time after the program asks, and a click goes where the window is.
void ClickOnScreen(const QWidget& widget);
void ClickOnScreen(const QWidget& widget, const QPoint& at);   // at a point of the widget (a tab of a tab bar)
void TypeOnScreen(const QString& text);                    // into the window with the focus

// Answers every message box as it comes up with a click on its OK on the screen, and again
// if it is still up a second later: on a loaded machine a click can come before the window
// manager lets the box take it, and the box, left up, would hold the test in its own event
// loop for good. `said` holds the text of each box answered, in order.
class MessagesAnsweredOnScreen {
public:
    MessagesAnsweredOnScreen();
    QStringList said;
    bool up() const { return seen_ && seen_->isVisible(); }

private:
    QTimer answering_;
    QPointer<QMessageBox> seen_;
    QElapsedTimer sinceClick_;
};

// `fallDue` lets a reminder fall due while `modal` is up; the reminder window must then show
// over it, and its "Descartar", clicked on the screen, dismiss the selected reminder at once
// (`remindersOn` counts the stored reminders that are on), leaving `modal` open.
void DismissDueReminderOver(QWidget& modal, const std::function<void()>& fallDue, const std::function<int()>& remindersOn);
