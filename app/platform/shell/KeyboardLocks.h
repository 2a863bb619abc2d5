#pragma once
// The status bar's CAPS, NUM and SCRL indicators: each shows its text while its lock is on,
// as the X server's keyboard extension (XKB) reports the keyboard's indicators. Where the
// session is not X11 (Wayland, the offscreen platform) the state cannot be read and they
// stay blank. They are read again when a lock key goes down or up in the window, and when
// the window becomes active (a lock may have changed in another program).
#include <QWidget>

class QLabel;

struct KeyboardLocks {
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

// The indicators of the X session's core keyboard; all off where there is none.
KeyboardLocks ReadKeyboardLocks();

class KeyboardLocksPanel : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardLocksPanel(QWidget* window);
    ~KeyboardLocksPanel() override;
    void Refresh();
    QString Text() const;   // the texts shown, separated by spaces

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* caps_;
    QLabel* num_;
    QLabel* scroll_;
};
