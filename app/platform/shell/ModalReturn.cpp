/*
 * Installs, once per application, a filter that sees every Hide event. When a modal top-level
 * window that has a parent hides, it queues a check that activates the opener's window if no
 * window is active by the time the check runs.
 */
#include "platform/shell/ModalReturn.h"
#include "platform/shell/ApplicationFilter.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class ModalReturn : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = event->type() == QEvent::Hide ? qobject_cast<QWidget*>(watched) : nullptr;
        if (window && window->isWindow() && window->isModal() && window->parentWidget()) {
            // Once the hiding is over; a window manager may have handed the keyboard on by then.
            const QPointer<QWidget> opener = window->parentWidget()->window();
            // The QPointer turns the queued call into nothing when the opener has been destroyed
            // before it runs.
            QTimer::singleShot(0, this, [opener] {
                if (opener && opener->isVisible() && !QApplication::activeWindow()) opener->activateWindow();
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void ReturnKeyboardAfterModalWindows(QApplication& application) { InstallApplicationFilterOnce<ModalReturn>(application); }
