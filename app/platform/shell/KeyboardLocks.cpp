/*
 * Reads the lock indicators' state from the X server through its keyboard extension and shows them
 * in three labels of a status panel. ReadKeyboardLocks gives all-off unless Qt runs on the xcb
 * platform with a connection. ReadFromX sends all the requests of a step before waiting for any
 * reply, so each step costs one round trip. The panel installs an application-wide event filter
 * when it is built and removes it in its destructor. It refreshes when its own window is activated
 * and on lock-key events in that window.
 */
#include "platform/shell/KeyboardLocks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>

#include <xcb/xcb.h>
// The header names a member "explicit".
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <cstring>

namespace {

// Index order 0, 1, 2 matches the fields caps, num and scroll of KeyboardLocks, as built at the
// end of ReadFromX.
constexpr const char* kIndicators[] = {"Caps Lock", "Num Lock", "Scroll Lock"};

// The core keyboard's named indicators, the requests of each step sent together.
KeyboardLocks ReadFromX(xcb_connection_t* x) {
    // Other XKB requests are answered only after UseExtension, so its reply is awaited before any
    // indicator is asked for.
    const xcb_xkb_use_extension_cookie_t useCookie = xcb_xkb_use_extension(x, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION);
    xcb_intern_atom_cookie_t atomCookies[3];
    for (int i = 0; i < 3; ++i)
        atomCookies[i] = xcb_intern_atom(x, 1, uint16_t(std::strlen(kIndicators[i])), kIndicators[i]);
    xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(x, useCookie, nullptr);
    const bool supported = use && use->supported;
    // xcb allocates each reply with malloc, so it is freed with free; a null reply, as on an
    // error, counts as unsupported.
    std::free(use);
    xcb_atom_t atoms[3];
    for (int i = 0; i < 3; ++i) {
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(x, atomCookies[i], nullptr);
        atoms[i] = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
    }
    bool on[3] = {false, false, false};
    if (supported) {
        xcb_xkb_get_named_indicator_cookie_t cookies[3];
        for (int i = 0; i < 3; ++i)
            if (atoms[i] != XCB_ATOM_NONE)
                cookies[i] = xcb_xkb_get_named_indicator(x, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                                         XCB_XKB_ID_DFLT_XI_ID, atoms[i]);
        for (int i = 0; i < 3; ++i) {
            if (atoms[i] == XCB_ATOM_NONE) continue;   // a name the server never heard of lights nothing
            xcb_xkb_get_named_indicator_reply_t* reply = xcb_xkb_get_named_indicator_reply(x, cookies[i], nullptr);
            // `found` is false when the keyboard has no indicator by that name, and that lock then
            // reads as off.
            on[i] = reply && reply->found && reply->on;
            std::free(reply);
        }
    }
    return KeyboardLocks{on[0], on[1], on[2]};
}

}  // namespace

KeyboardLocks ReadKeyboardLocks() {
    // Wayland and offscreen sessions get the default all-false state.
    if (QGuiApplication::platformName() != u"xcb") return {};
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return {};
    return ReadFromX(x11->connection());
}

KeyboardLocksPanel::KeyboardLocksPanel(QWidget* window)
    : QWidget(window), caps_(new QLabel(this)), num_(new QLabel(this)), scroll_(new QLabel(this)) {
    setObjectName(QStringLiteral("KeyboardLocks"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Each keeps the width of its text, so the others do not move when one lights.
    const struct { QLabel* label; const char* text; } labels[] = {{caps_, "CAPS"}, {num_, "NUM"}, {scroll_, "SCRL"}};
    for (const auto& [label, text] : labels) {
        // Four pixels wider than the text, so a blank label still holds its place.
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QString::fromLatin1(text)) + 4);
        layout->addWidget(label);
    }
    qApp->installEventFilter(this);   // key events go to the focused control, not to the window
    Refresh();
}

void KeyboardLocksPanel::Refresh() {
    const KeyboardLocks locks = ReadKeyboardLocks();
    caps_->setText(locks.caps ? QStringLiteral("CAPS") : QString());
    num_->setText(locks.num ? QStringLiteral("NUM") : QString());
    scroll_->setText(locks.scroll ? QStringLiteral("SCRL") : QString());
}

// Only lit labels count: with Caps and Scroll Lock on, this gives "CAPS SCRL".
QString KeyboardLocksPanel::Text() const {
    QStringList shown;
    for (const QLabel* label : {caps_, num_, scroll_})
        if (!label->text().isEmpty()) shown << label->text();
    return shown.join(u' ');
}

// The application outlives the panel, so the filter must go before the panel does.
KeyboardLocksPanel::~KeyboardLocksPanel() { qApp->removeEventFilter(this); }

bool KeyboardLocksPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowActivate) {
        if (watched == window()) Refresh();
    } else if (type == QEvent::KeyRelease || type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* widget = qobject_cast<QWidget*>(watched);
        // Watched objects that are not widgets are skipped, as are key events in other top-level
        // windows.
        if ((key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_ScrollLock) && widget &&
            widget->window() == window())
            Refresh();
    }
    // The base class's answer is returned, so events continue to their targets.
    return QWidget::eventFilter(watched, event);
}
