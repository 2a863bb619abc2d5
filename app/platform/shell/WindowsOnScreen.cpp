#include "platform/shell/WindowsOnScreen.h"
#include "platform/shell/ApplicationFilter.h"

#include <QApplication>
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

void FitWindowOnScreen(QWidget& window) {
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QRect free = screen->availableGeometry() - FrameOf(window);
    const QSize size = window.size().boundedTo(free.size());
    if (size != window.size()) window.resize(size);
    // A window the window manager places stays where it puts it.
    if (!window.testAttribute(Qt::WA_Moved)) return;
    QRect placed = window.geometry();
    placed.moveLeft(qBound(free.left(), placed.left(), qMax(free.left(), free.right() - placed.width() + 1)));
    placed.moveTop(qBound(free.top(), placed.top(), qMax(free.top(), free.bottom() - placed.height() + 1)));
    // move() places the frame; the geometry is the inside of it.
    if (placed.topLeft() != window.geometry().topLeft())
        window.move(window.pos() + placed.topLeft() - window.geometry().topLeft());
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

