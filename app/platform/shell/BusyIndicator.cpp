/*
 * Holds the painted busy animation and the busy state of the main window. BeginCommand sets the
 * hourglass, shows the animation and freezes the MDI area. Idle, connected to the dispatcher's
 * aboutToBlock, brings the cursor and drawing back at once and arms the end of the animation. Tick
 * then hides the animation once WorkUnderWay reports nothing running. `cursorSet_` and `frozen_`
 * let the override cursor be pushed once and popped once, however often these run.
 */
#include "platform/shell/BusyIndicator.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kCells = 10;
constexpr int kFrameMs = 80;

// Turns QTimer timeouts into calls of the onTick handler that BusyState sets.
class QtBusyTimer : public BusyTimer {
public:
    QtBusyTimer() {
        timer_.callOnTimeout([this] {
            if (onTick) onTick();
        });
    }
    void Start(int intervalMs) override { timer_.start(intervalMs); }
    void Stop() override { timer_.stop(); }
    bool Active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

}  // namespace

BusyAnimation::BusyAnimation(QWidget* parent) : QWidget(parent) {
    setFixedSize(100, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    frames_.setInterval(kFrameMs);
    frames_.callOnTimeout([this] {
        // Twenty frames, 0 to 19: ten going out and ten coming back.
        frame_ = (frame_ + 1) % (kCells * 2);
        update();
    });
}

void BusyAnimation::Start() {
    if (!frames_.isActive()) frames_.start();
}

void BusyAnimation::Stop() {
    frames_.stop();
    frame_ = 0;
}

// A light runs along the cells and back; the cells behind it fade out.
void BusyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor light = palette().color(QPalette::Highlight);
    const QColor dim = palette().color(QPalette::Mid);
    // Frames 0 to 9 light cells 0 to 9, and frames 10 to 19 light cells 9 down to 0, so each end
    // cell stays lit for two frames in a row.
    const int lead = frame_ < kCells ? frame_ : kCells * 2 - 1 - frame_;
    const qreal cell = width() / qreal(kCells);
    for (int i = 0; i < kCells; ++i) {
        const int distance = std::abs(i - lead);
        QColor colour = distance == 0 ? light : dim;
        // The two neighbours of the lit cell get the midpoint of both palette colours.
        if (distance == 1) colour = QColor::fromRgbF((light.redF() + dim.redF()) / 2,
                                                     (light.greenF() + dim.greenF()) / 2,
                                                     (light.blueF() + dim.blueF()) / 2);
        QPainterPath path;
        path.addRoundedRect(QRectF(i * cell + 1, 3, cell - 2, height() - 6), 2, 2);
        painter.fillPath(path, colour);
    }
}

BusyState::BusyState(BusyAnimation* animation, QWidget* frozenArea,
                     std::unique_ptr<BusyTimer> timer, bool watchIdle)
    : animation_(animation), frozenArea_(frozenArea), timer_(std::move(timer)) {
    if (!timer_) timer_ = std::make_unique<QtBusyTimer>();
    timer_->onTick = [this] { Tick(); };
    if (animation_) animation_->hide();
    if (watchIdle) {
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &BusyState::Idle);
    }
}

BusyState::~BusyState() {
    // Pops an override cursor still pushed, so QApplication's cursor stack stays balanced.
    if (cursorSet_) QApplication::restoreOverrideCursor();
}

void BusyState::SetBusy(bool on) {
    if (on) {
        // Work that starts again before the end came keeps the animation running.
        endArmed_ = false;
        // A tick already pending would otherwise keep polling for work that has started again.
        timer_->Stop();
        if (!cursorSet_) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            cursorSet_ = true;
        }
        if (animation_) {
            animation_->Start();
            animation_->show();
        }
        return;
    }
    // With no animation, or one already hidden, nothing is armed.
    if (animation_ && !animation_->isHidden()) {
        endArmed_ = true;
        // Each check afterwards comes `kCheckMs` (100 ms) apart. The timer starts only when idle,
        // so repeated calls do not push the next check back.
        if (!workGoesOn()) return Tick();
        if (!timer_->Active()) timer_->Start(kCheckMs);
    }
}

bool BusyState::workGoesOn() const { return WorkUnderWay && WorkUnderWay(); }

void BusyState::BeginCommand() {
    SetBusy(true);
    if (frozenArea_ && !frozen_) {
        frozenArea_->setUpdatesEnabled(false);
        frozen_ = true;
    }
}

void BusyState::Idle() {
    // Runs on every aboutToBlock; the flags make it cheap when nothing is busy.
    SetBusy(false);
    if (cursorSet_) {
        QApplication::restoreOverrideCursor();
        cursorSet_ = false;
    }
    if (frozen_) {
        frozen_ = false;
        if (frozenArea_) frozenArea_->setUpdatesEnabled(true);
    }
}

void BusyState::Tick() {
    // Nothing armed, or work still going on: the timer keeps running and checks again at the next
    // interval.
    if (!endArmed_ || workGoesOn()) return;
    if (animation_) {
        animation_->hide();
        animation_->Stop();
    }
    endArmed_ = false;
    timer_->Stop();
}
