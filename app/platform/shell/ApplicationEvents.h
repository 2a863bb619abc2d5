#pragma once
// Rules applied to every input event of the program before any window sees it:
// the mouse wheel becomes the Up or Down key for the focused control (over a grid whose
// cells take typing, or while one has the keyboard, it scrolls that grid), F1 runs the help
// command, and Enter moves to the next control except where Enter has a meaning of its
// own (buttons, memos, rich text, grids and their editors, the web browser, the
// calculator keypad); in a window's last field, Enter presses its default button. A key acts on the widget that received it, in whichever window:
// never through the active window's focus or shortcuts.
#include <QObject>

#include <functional>

class QWidget;

class ApplicationEvents : public QObject {
    Q_OBJECT
public:
    explicit ApplicationEvents(std::function<void()> help, QObject* parent = nullptr);

    // Whether Enter in `focused` moves on to the next control.
    static bool EnterMovesOn(const QWidget* focused);
    // Enter in `widget`, or in anything inside it, keeps its own meaning (a search field
    // searches, a command bar's box is confirmed) instead of moving on.
    static void KeepEnter(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> help_;
};
