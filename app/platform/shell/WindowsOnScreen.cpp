#include "platform/shell/WindowsOnScreen.h"
#include "platform/shell/ApplicationFilter.h"
#include "platform/shell/Ribbon.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QWidget>

namespace {

// The window frame's share of the screen: the frame the window has once a window manager
// drew it, or until then the frame its owner has.
QMargins FrameOf(const QWidget& window) {
    const QWidget* framed = &window;
    if (window.frameGeometry() == window.geometry() && window.parentWidget()) framed = window.parentWidget()->window();
    const QRect outer = framed->frameGeometry(), inner = framed->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// The width `window` needs for its ribbon to show every group whole (its own width when
// it has no ribbon): a ribbon narrower than its groups would scroll them.
int WidthForRibbon(const QWidget& window) {
    int width = window.width();
    for (const Ribbon* ribbon : window.findChildren<Ribbon*>())
        if (ribbon->window() == &window && ribbon->isVisibleTo(&window))
            width = qMax(width, window.width() - ribbon->width() + ribbon->sizeHint().width());
    return width;
}

void FitWindowOnScreen(QWidget& window) {
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QRect free = screen->availableGeometry() - FrameOf(window);
    const QSize size = QSize(WidthForRibbon(window), window.height()).boundedTo(free.size());
    if (size != window.size()) window.resize(size);
    // A dialog that nobody placed is centred over its owner, frame and all, at every opening,
    // here rather than by Qt: Qt guesses the frame it will get from its owner's, and a
    // maximised owner without side borders makes it guess 40 pixels too high, but only until
    // the dialog has a frame of its own, so the second opening stood lower than the first.
    // Once placed here it counts as placed, which keeps Qt from placing it again.
    static const char* const kCentredHere = "centredOverItsOwner";
    const bool centred = qobject_cast<const QDialog*>(&window) && window.parentWidget() &&
                         (!window.testAttribute(Qt::WA_Moved) || window.property(kCentredHere).toBool());
    // A window the window manager places stays where it puts it.
    if (!centred && !window.testAttribute(Qt::WA_Moved)) return;
    QRect placed = window.geometry();
    if (centred) {
        const QMargins frame = FrameOf(window);
        placed.moveCenter(window.parentWidget()->window()->frameGeometry().center() +
                          QPoint((frame.left() - frame.right()) / 2, (frame.top() - frame.bottom()) / 2));
    }
    placed.moveLeft(qBound(free.left(), placed.left(), qMax(free.left(), free.right() - placed.width() + 1)));
    placed.moveTop(qBound(free.top(), placed.top(), qMax(free.top(), free.bottom() - placed.height() + 1)));
    // move() places the frame; the geometry is the inside of it.
    if (placed.topLeft() != window.geometry().topLeft())
        window.move(window.pos() + placed.topLeft() - window.geometry().topLeft());
    if (centred) {
        window.setAttribute(Qt::WA_Moved);
        window.setProperty(kCentredHere, true);
    }
}

class WindowsOnScreen : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            const Qt::WindowType type = window->windowType();
            if (window->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool))
                FitWindowOnScreen(*window);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void KeepWindowsOnScreen(QApplication& application) { InstallApplicationFilterOnce<WindowsOnScreen>(application); }

