#pragma once
// The busy state of the main window: the hourglass, a small looping animation in the
// status bar and frozen drawing of the MDI area while a command runs. When the program
// goes idle the cursor and the drawing come back at once, and the animation ends with the
// work: at once when none is under way, else at the first tick of a short timer that
// finds it done (a list still reading or arranging its rows between the window's events).
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// A 100 × 16 animation painted by the program itself: a light travelling along a row of cells.
class BusyAnimation : public QWidget {
    Q_OBJECT
public:
    explicit BusyAnimation(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {100, 16}; }
    void Start();
    void Stop();
    bool Running() const { return frames_.isActive(); }
    int Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer frames_;
    int frame_ = 0;
};

// The timer that ends the busy state; tests replace it with one they advance by hand.
class BusyTimer {
public:
    virtual ~BusyTimer() = default;
    virtual void Start(int intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
    std::function<void()> onTick;
};

class BusyState : public QObject {
    Q_OBJECT
public:
    static constexpr int kCheckMs = 100;

    // `timer` null: a Qt timer. Idle is watched on this thread's event dispatcher unless
    // `watchIdle` is false (tests call Idle() themselves).
    BusyState(BusyAnimation* animation, QWidget* frozenArea,
              std::unique_ptr<BusyTimer> timer = nullptr, bool watchIdle = true);
    ~BusyState() override;

    // Whether work the command started goes on between the window's events; none: no such work.
    std::function<bool()> WorkUnderWay;

    void SetBusy(bool on);   // on: hourglass and animation; off: the animation ends with the work
    void BeginCommand();     // before a command: busy, and the MDI area stops drawing
    void Idle();             // the program waits for input: cursor and drawing come back
    void Tick();             // TimerProgressBarTimer

    bool EndArmed() const { return endArmed_; }

private:
    bool workGoesOn() const;
    QPointer<BusyAnimation> animation_;
    QPointer<QWidget> frozenArea_;
    std::unique_ptr<BusyTimer> timer_;
    bool endArmed_ = false;      // the timer's Tag
    bool cursorSet_ = false;
    bool frozen_ = false;
};
