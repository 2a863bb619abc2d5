#include "platform/shell/KeysOnX11.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <vector>

// The window system addresses a key to the window that has the keyboard as it is typed,
// which is not always the window that has it once the program reads the key. Qt drops a key
// addressed to a window it has let go of meanwhile (a form that closed as its record was
// stored), and one it reads while the window it last gave the keyboard to is blocked by a
// modal window that has not taken the keyboard yet (the list whose command opened the next
// form). The first goes to the window that form was opened from, which takes the keyboard
// next; the second waits until a window that may take keys has the keyboard, with every key
// typed after it, and the window system gives them again, in order.
namespace {

class KeysForWindowsGone : public QObject, public QAbstractNativeEventFilter {
public:
    explicit KeysForWindowsGone(QObject* parent) : QObject(parent) {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { giveBack(); });
        giveUp_.setSingleShot(true);
        giveUp_.setInterval(kLongestKeyboardHandOverMs);
        connect(&giveUp_, &QTimer::timeout, this, [this] { giveBack(true); });
    }

    // A window that had the keyboard and hid hands it at once to the window it was opened
    // from, ahead of the window manager: a key typed in between would reach no window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = event->type() == QEvent::Hide ? qobject_cast<QWidget*>(watched) : nullptr;
        if (!widget || !widget->isWindow() || !widget->windowHandle()) return false;
        const QWindow* focused = QGuiApplication::focusWindow();
        if (focused && focused != widget->windowHandle()) return false;
        QWindow* opener = widget->windowHandle()->transientParent();
        while (opener && !shown(opener)) opener = opener->transientParent();
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!opener || !x11 || !x11->connection()) return false;
        xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(opener->winId()), XCB_CURRENT_TIME);
        xcb_flush(x11->connection());
        return false;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const int kind = event->response_type & ~0x80;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        // A key given again passes; the keys read before it came back follow it.
        if ((event->response_type & 0x80) && inFlight_ > 0) {
            if (--inFlight_ == 0) QTimer::singleShot(0, this, [this] { giveBack(); });
            return false;
        }
        QWindow* target = shownWindow(key->event);
        if (target) {
            if (addressedTo_.size() > 32) addressedTo_.removeIf([](const auto& entry) { return !entry.value(); });
            addressedTo_[key->event] = target;
        } else {
            target = addressedTo_.value(key->event);
            while (target && !shown(target)) target = target->transientParent();
            if (!target) return false;
            key->event = xcb_window_t(target->winId());
            key->child = XCB_WINDOW_NONE;
        }
        if (!waiting_.empty() || inFlight_ > 0 || keyboardBlocked()) {
            waiting_.push_back(*key);
            if (!giveUp_.isActive()) giveUp_.start();
            return true;
        }
        return false;
    }

private:
    static bool shown(const QWindow* window) { return window->handle() && window->isVisible(); }

    static QWindow* shownWindow(xcb_window_t id) {
        for (QWindow* window : QGuiApplication::allWindows())
            if (shown(window) && window->winId() == id) return window;
        return nullptr;
    }

    // The window Qt gives keys to is blocked by a modal window: lists and menus open over the
    // modal window are not, nor what it opened.
    static bool keyboardBlocked() {
        const QWindow* focused = QGuiApplication::focusWindow();
        const QWindow* modal = QGuiApplication::modalWindow();
        if (!focused || !modal || !shown(modal) || focused->type() == Qt::Popup) return false;
        for (const QWindow* w = focused; w; w = w->transientParent())
            if (w == modal) return false;
        return true;
    }

    void giveBack(bool anyway = false) {
        if (waiting_.empty() || ((keyboardBlocked() || inFlight_ > 0) && !anyway)) return;
        giveUp_.stop();
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        inFlight_ = 0;
        for (xcb_key_press_event_t& key : waiting_)
            if (connection) {
                xcb_send_event(connection, false, key.event, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&key));
                ++inFlight_;
            }
        waiting_.clear();
        if (connection) xcb_flush(connection);
    }

    QHash<xcb_window_t, QPointer<QWindow>> addressedTo_;   // the windows keys reached, by their native window
    std::vector<xcb_key_press_event_t> waiting_;
    size_t inFlight_ = 0;   // keys given again, not yet back
    QTimer giveUp_;
};

}  // namespace

void KeepKeysOnX11(QApplication& application) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    static KeysForWindowsGone* const keeper = [&application] {
        auto* made = new KeysForWindowsGone(&application);
        application.installNativeEventFilter(made);
        application.installEventFilter(made);
        return made;
    }();
    (void)keeper;
}
