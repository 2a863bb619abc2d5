#include "platform/shell/ApplicationEvents.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace {

const char* const kKeepsEnter = "keepsEnter";

// Classes that keep Enter for themselves wherever they sit among the focused control's
// ancestors (an editor inside a grid belongs to the grid). Named, not linked: the browser
// and the keypad live in units this one does not depend on. The standard dialogs answer
// Enter themselves, as the system's own dialogs always did.
const char* const kEnterKeepers[] = {
    "QAbstractItemView", "QWebEngineView", "TFormBrimIEMain", "CalculatorKeypad", "SchedulerView",
    "QFileDialog", "QColorDialog", "QFontDialog", "QInputDialog", "QMessageBox",
    "QPrintDialog", "QPageSetupDialog",
};

// The widget a key acts on is the one it was delivered to, in whichever window, active
// or not. A key its receiver lets pass climbs to the ancestors; they act for the focused
// control they hold, so the decision taken for it stands. The window handle that hands
// the key to its widget is no widget: the key is seen again when it reaches the widget.
QWidget* KeyTarget(QObject* watched) {
    QWidget* receiver = qobject_cast<QWidget*>(watched);
    if (!receiver) return nullptr;
    QWidget* focused = receiver->window()->focusWidget();
    return focused && receiver->isAncestorOf(focused) ? focused : receiver;
}

// The wheel turns into a key for the focused control of the window under the pointer.
QWidget* WheelTarget(QObject* watched) {
    QWidget* receiver = qobject_cast<QWidget*>(watched);
    if (!receiver) return nullptr;
    QWidget* focused = receiver->window()->focusWidget();
    return focused ? focused : receiver;
}

// The grid whose cells take typing that `receiver` lies in (its cells, its scroll bars, an
// open cell editor): the wheel scrolls it. As a key the wheel would move to another record
// and store the one being typed.
QAbstractItemView* EditingGridOf(QObject* receiver) {
    for (QObject* o = receiver; o; o = o->parent()) {
        auto* grid = qobject_cast<QAbstractItemView*>(o);
        if (!grid) continue;
        const QAbstractItemModel* model = grid->model();
        if (grid->editTriggers() == QAbstractItemView::NoEditTriggers || !model || model->rowCount() == 0) return nullptr;
        const int row = std::max(0, grid->currentIndex().row());
        for (int column = 0; column < model->columnCount(); ++column)
            if (model->flags(model->index(row, column)) & Qt::ItemIsEditable) return grid;
        return nullptr;
    }
    return nullptr;
}

// The button Enter presses in `focused`: the window's default button, when no field the
// user types in comes after `focused` in the window's Tab order (only buttons are left),
// so Enter in a dialog's last field confirms it instead of only reaching its Aceptar.
QPushButton* ConfirmingButton(QWidget* focused) {
    QWidget* window = focused->window();
    for (QWidget* next = focused->nextInFocusChain(); next && next != window && next != focused;
         next = next->nextInFocusChain()) {
        const bool tabStop = (next->focusPolicy() & Qt::TabFocus) && !next->focusProxy() && next->isVisible() &&
                             next->isEnabled() && !focused->isAncestorOf(next);
        if (tabStop && !qobject_cast<QPushButton*>(next) && !qobject_cast<QToolButton*>(next)) return nullptr;
    }
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isDefault() && button->isVisible() && button->isEnabled()) return button;
    return nullptr;
}

}  // namespace

ApplicationEvents::ApplicationEvents(std::function<void()> help, QObject* parent)
    : QObject(parent), help_(std::move(help)) {}

bool ApplicationEvents::EnterMovesOn(const QWidget* focused) {
    if (!focused) return false;
    if (qobject_cast<const QPushButton*>(focused) || qobject_cast<const QToolButton*>(focused) ||
        qobject_cast<const QPlainTextEdit*>(focused) || qobject_cast<const QTextEdit*>(focused))
        return false;
    for (const QObject* o = focused; o; o = o->parent()) {
        if (o->property(kKeepsEnter).toBool()) return false;
        for (const char* keeper : kEnterKeepers)
            if (o->inherits(keeper)) return false;
    }
    return true;
}

void ApplicationEvents::KeepEnter(QWidget* widget) { widget->setProperty(kKeepsEnter, true); }

bool ApplicationEvents::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* under = qobject_cast<QWidget*>(watched);
        QWidget* target = WheelTarget(watched);
        QAbstractItemView* grid = under ? EditingGridOf(under) : nullptr;
        if (!grid && target) grid = EditingGridOf(target);
        if (grid) {
            // Its cells and scroll bars scroll it themselves; over its open editor, or anywhere
            // while it has the keyboard, it is scrolled, the record and the editor's value staying.
            // A wheel the grid lets pass at the end of its rows climbs back here: once is enough.
            static bool forwarding = false;
            if (forwarding || under == grid->viewport() || (grid->isAncestorOf(under) && !grid->viewport()->isAncestorOf(under)))
                return false;
            forwarding = true;
            QCoreApplication::sendEvent(grid->viewport(), event);
            forwarding = false;
            return true;
        }
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta == 0 || !target) return false;   // sideways scrolling and scroll phases pass
        const int key = delta > 0 ? Qt::Key_Up : Qt::Key_Down;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // A window's shortcuts answer keys typed in the active window. A key that reaches
        // another window (one activated late on a busy machine) is its control's alone: the
        // active window's commands (a list's Enter opening its record) must not run on it.
        QWidget* receiver = qobject_cast<QWidget*>(watched);
        QWidget* active = QApplication::activeWindow();
        if (!receiver || !active || receiver->window() == active || QApplication::activePopupWidget()) return false;
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_F1) {
        if (help_) help_();
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
        QWidget* target = KeyTarget(watched);
        if (!EnterMovesOn(target)) return false;
        if (QPushButton* confirm = ConfirmingButton(target)) {
            confirm->click();
            return true;
        }
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &tab);
        return true;
    }
    return false;
}
