#include "platform/shell/TypeAhead.h"

#include "platform/shell/KeysOnX11.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <deque>
#include <memory>
#include <vector>

namespace {

// A window the window system gives the keyboard to as it shows.
bool TakesKeyboard(const QWidget* w) {
    if (!w->isWindow() || w->testAttribute(Qt::WA_ShowWithoutActivating) ||
        (w->windowFlags() & (Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint)))
        return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
}

class TypeAhead : public QObject {
public:
    explicit TypeAhead(QObject* parent) : QObject(parent) {
        giveUp_.setSingleShot(true);
        giveUp_.setInterval(kLongestKeyboardHandOverMs);
        connect(&giveUp_, &QTimer::timeout, this, [this] { stopWaiting(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Keys sent again from here are not spontaneous; nor are the ones the program
            // makes of others (Enter as Tab), which belong where they are sent.
            if (!event->spontaneous()) {
                sendingOverride_ = false;   // the key's shortcut, if any, has been looked for
                return false;
            }
            if (!waits(watched) && held_.empty()) return false;
            hold(*static_cast<QKeyEvent*>(event));
            return true;
        case QEvent::ShortcutOverride:
            // The shortcut of a key held acts once the key is sent again, in the window it
            // reaches then; the override a key sent from here raises climbs to its window.
            if (sendingOverride_ || (!waits(watched) && held_.empty())) return false;
            event->accept();
            return true;
        case QEvent::Shortcut:
            sendingOverride_ = false;
            if (auto* button = qobject_cast<QAbstractButton*>(watched)) watchPress(button);
            return false;
        case QEvent::Show:
            // A modal window takes the keyboard from every other: a key typed elsewhere is its.
            if (auto* w = qobject_cast<QWidget*>(watched);
                w && TakesKeyboard(w) && w->isModal() && w != QApplication::activeWindow() && !event->spontaneous())
                coming_ = w;
            deliverLater();
            return false;
        case QEvent::Hide:
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) {
                if (w == QApplication::activeWindow() && TakesKeyboard(w)) going_ = w;
                deliverLater();
            }
            return false;
        case QEvent::WindowActivate:
        case QEvent::FocusIn:
            deliverLater();
            return false;
        default:
            return false;
        }
    }

public:
    bool waiting() const { return !held_.empty(); }

private:
    // Whether the keyboard is still on its way to the next window: the state is brought up
    // to date first.
    bool changingHands() {
        QWidget* active = QApplication::activeWindow();
        if (coming_ && (!coming_->isVisible() || active == coming_)) coming_ = nullptr;
        if (going_ && (going_->isVisible() || (active && active != going_.data() && active->isVisible())))
            going_ = nullptr;
        if (pressed_ && !pressed_->isDown() && !clickUnderWay_) pressed_ = nullptr;
        return coming_ || going_ || clickPending();
    }

    // A click that asks something in a window of its own waits for the answer there.
    bool clickPending() const {
        return pressed_ && (pressed_->isDown() || QApplication::activeModalWidget() == pressed_->window());
    }

    // Whether a key that reached `receiver` waits. The keys the window system gives a window
    // still coming are its own already; a window that goes hands on none.
    bool waits(QObject* receiver) {
        if (!changingHands()) return false;
        if (going_ || clickPending()) return true;
        auto* widget = qobject_cast<QWidget*>(receiver);
        return receiver != static_cast<QObject*>(coming_->windowHandle()) && !(widget && widget->window() == coming_);
    }

    // A button a shortcut presses clicks a moment later: what is typed until its click has
    // been handled follows the click. A shortcut some filter took first leaves it up.
    void watchPress(QAbstractButton* button) {
        pressed_ = button;
        connect(button, &QAbstractButton::released, this, &TypeAhead::clickStarts, Qt::UniqueConnection);
        // After the button's own handlers, connected when it was made.
        connect(button, &QAbstractButton::clicked, this, &TypeAhead::clickHandled, Qt::UniqueConnection);
    }
    void clickStarts() { clickUnderWay_ = sender() == pressed_; }
    void clickHandled() {
        if (sender() != pressed_) return;
        clickUnderWay_ = false;
        pressed_ = nullptr;
        deliverLater();
    }

    void hold(const QKeyEvent& key) {
        held_.push_back(std::make_unique<QKeyEvent>(key.type(), key.key(), key.modifiers(), key.nativeScanCode(),
                                                    key.nativeVirtualKey(), key.nativeModifiers(), key.text(),
                                                    key.isAutoRepeat(), key.count()));
        if (!giveUp_.isActive()) giveUp_.start();
        deliverLater();
    }

    // After what the last key or change posted: a command it started may open its window first.
    void deliverLater() {
        if (held_.empty() || deliveryPosted_) return;
        deliveryPosted_ = true;
        QTimer::singleShot(0, this, [this] {
            deliveryPosted_ = false;
            deliverNext();
        });
    }

    // One key, to what has the keyboard now. The next follows once this one is handled, or
    // from the loop of a modal window it opened: a loop that only lets the window paint while
    // the key's command works takes none.
    void deliverNext() {
        if (held_.empty() || changingHands()) return;
        if (!handling_.empty() && handling_.back() == QApplication::activeModalWidget()) return;
        giveUp_.stop();
        const std::unique_ptr<QKeyEvent> key = std::move(held_.front());
        held_.pop_front();
        QWidget* target = KeyboardHolder();
        if (target) {
            handling_.push_back(QApplication::activeModalWidget());
            deliverLater();
            sendingOverride_ = key->type() == QEvent::KeyPress;
            QCoreApplication::sendEvent(target, key.get());
            sendingOverride_ = false;
            handling_.pop_back();
        }
        if (!held_.empty() && !giveUp_.isActive()) giveUp_.start();
        deliverLater();
    }

    // A window that has not taken the keyboard by now will not: the keys go where it is. A
    // modal window is the only one keys may go to, so it is waited for.
    void stopWaiting() {
        if (coming_ && coming_ == QApplication::activeModalWidget()) {
            giveUp_.start();
            return;
        }
        coming_ = nullptr;
        going_ = nullptr;
        pressed_ = nullptr;
        clickUnderWay_ = false;
        deliverLater();
    }

    static QWidget* KeyboardHolder() {
        if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
        if (QWidget* focused = QApplication::focusWidget()) return focused;
        return QApplication::activeWindow();
    }

    std::deque<std::unique_ptr<QKeyEvent>> held_;
    QPointer<QWidget> coming_;          // a modal window shown, and not yet given the keyboard
    QPointer<QWidget> going_;           // had the keyboard and hid; none other has it yet
    QPointer<QAbstractButton> pressed_; // pressed by its shortcut, its click to come or under way
    bool clickUnderWay_ = false;
    std::vector<QPointer<QWidget>> handling_;   // keys sent and not yet handled: the modal window of each
    QTimer giveUp_;
    bool deliveryPosted_ = false;
    bool sendingOverride_ = false;      // a key sent from here, its shortcut still sought
};

}  // namespace

namespace {
TypeAhead* keeper = nullptr;
}

void KeepKeysTypedAhead(QApplication& application) {
    if (!keeper) keeper = new TypeAhead(&application);
    application.installEventFilter(keeper);   // again: in front of the filters installed since
    KeepKeysOnX11(application);
}

bool KeysTypedAheadWaiting() { return keeper && keeper->waiting(); }
