/*
 * Detects an X server that has no EWMH window manager and, for windows that were passed to
 * FillScreenWhenMaximized, stretches a maximised window over its screen's available geometry.
 * WindowManagerRunning asks the platform first: any platform other than xcb counts as managed, and
 * on xcb the check-window handshake on the root window decides. A FillScreen filter, owned by the
 * window, reacts to Show and WindowStateChange events. While it sets the geometry and reapplies
 * the state, it flags itself so that the state change it causes does not bring it back in.
 */
#include "platform/shell/MaximizedWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Reads one window-typed value of `property` from `window`. A failed request, a missing property,
// a wrong type or a value shorter than one window id all yield XCB_WINDOW_NONE. The reply is freed
// either way, since free accepts null.
xcb_window_t WindowProperty(xcb_connection_t* x, xcb_window_t window, xcb_atom_t property) {
    const xcb_get_property_cookie_t cookie = xcb_get_property(x, 0, window, property, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(x, cookie, nullptr);
    xcb_window_t value = XCB_WINDOW_NONE;
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= int(sizeof value))
        value = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

// An EWMH window manager names its check window on the root window, and the check
// window names itself; a stale name left by a window manager that ended does not.
bool X11WindowManagerRunning(xcb_connection_t* x) {
    const xcb_setup_t* setup = xcb_get_setup(x);
    // Only the first screen's root window is consulted.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) return false;
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 1, sizeof name - 1, name), nullptr);
    const xcb_atom_t check = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    if (check == XCB_ATOM_NONE) return false;
    const xcb_window_t child = WindowProperty(x, screen->root, check);
    return child != XCB_WINDOW_NONE && WindowProperty(x, child, check) == child;
}

class FillScreen : public QObject {
public:
    explicit FillScreen(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if ((event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange) && !adjusting_ &&
            (window_->windowState() & Qt::WindowMaximized) && !WindowManagerRunning())
            fill();
        // The event is never consumed; the window still handles it itself.
        return false;
    }

private:
    void fill() {
        QScreen* screen = window_->screen();
        if (!screen || window_->geometry() == screen->availableGeometry()) return;
        // Raised around the two calls below so that the WindowStateChange they send back through
        // eventFilter does not call fill again.
        adjusting_ = true;
        const Qt::WindowStates state = window_->windowState();
        window_->setGeometry(screen->availableGeometry());
        window_->setWindowState(state);   // a new geometry counts as leaving the maximised state
        adjusting_ = false;
    }

    QWidget* window_;
    bool adjusting_ = false;
};

}  // namespace

bool WindowManagerRunning() {
    if (QGuiApplication::platformName() != u"xcb") return true;   // the platform maximises by itself
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // With no native X11 interface or no connection, the display counts as managed, so FillScreen
    // leaves windows alone.
    return !x11 || !x11->connection() || X11WindowManagerRunning(x11->connection());
}

// The filter is parented to the window, so it is destroyed together with it.
void FillScreenWhenMaximized(QWidget* window) { window->installEventFilter(new FillScreen(window)); }
