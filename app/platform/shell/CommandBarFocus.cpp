#include "platform/shell/CommandBarFocus.h"

#include "platform/editors/ListBoxKeys.h"
#include "platform/shell/ApplicationEvents.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>

namespace {

const char* const kAdopted = "commandBarAdopted";

// A part of a box the user types or chooses in (its line, its list), which keeps its own focus.
bool InsideBox(const QWidget* w, const QWidget* bar) {
    for (const QObject* p = w->parent(); p && p != bar; p = p->parent())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) return true;
    return false;
}

// A key without Ctrl, Alt or Meta that types a character: it belongs to the text.
bool TypesText(const QKeySequence& keys) {
    if (keys.isEmpty()) return false;
    const QKeyCombination first = keys[0];
    if (first.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const int key = first.key();
    return (key >= Qt::Key_Space && key <= Qt::Key_ydiaeresis) || key == Qt::Key_Return || key == Qt::Key_Enter ||
           key == Qt::Key_Tab || key == Qt::Key_Backspace;
}

void DropTypingShortcuts(QAction* action) {
    if (!action) return;
    QList<QKeySequence> kept;
    for (const QKeySequence& keys : action->shortcuts())
        if (!TypesText(keys)) kept << keys;
    if (kept.size() != action->shortcuts().size()) action->setShortcuts(kept);
}

CommandBarFocus* KeeperOf(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (auto* keeper = w->findChild<CommandBarFocus*>(QString(), Qt::FindDirectChildrenOnly)) return keeper;
    return nullptr;
}

}  // namespace

void CommandBarFocus::Install(QWidget* bar) {
    if (!bar || bar->findChild<CommandBarFocus*>(QString(), Qt::FindDirectChildrenOnly)) return;
    auto* keeper = new CommandBarFocus(bar);
    keeper->adopt(bar);
}

void CommandBarFocus::Adopt(QWidget* widget) {
    if (CommandBarFocus* keeper = KeeperOf(widget)) keeper->adopt(widget);
}

CommandBarFocus::CommandBarFocus(QWidget* bar) : QObject(bar), bar_(bar) {
    ApplicationEvents::KeepEnter(bar);   // Enter in a box confirms it and goes back, never on to the next box
    bar->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
        if (to && from && bar_->isAncestorOf(to) && !bar_->isAncestorOf(from) && from->window() == bar_->window())
            typingField_ = from;
    });
}

void CommandBarFocus::adopt(QWidget* widget) {
    QList<QWidget*> widgets = widget->findChildren<QWidget*>();
    widgets.prepend(widget);
    for (QWidget* w : widgets) {
        for (QAction* action : w->actions()) DropTypingShortcuts(action);
        if (w->property(kAdopted).toBool() || InsideBox(w, bar_)) continue;
        w->setProperty(kAdopted, true);
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QTabBar*>(w) || qobject_cast<QToolBar*>(w) ||
            qobject_cast<QAbstractScrollArea*>(w)) {
            w->setFocusPolicy(Qt::NoFocus);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            connect(combo, &QComboBox::activated, this, [this, combo] {
                // A value typed goes on being typed, or Tab moves on; Enter ends it.
                if (ChoiceTyped(*combo)) return;
                // After the list has closed and given the box its focus back.
                QTimer::singleShot(0, this, &CommandBarFocus::returnFocus);
            });
            combo->installEventFilter(this);
            // Esc on its open list ends the box's use as a choice does; the list still closes itself.
            combo->view()->installEventFilter(this);
        } else if (qobject_cast<QAbstractSpinBox*>(w)) {
            w->installEventFilter(this);
        }
    }
}

// Enter and Escape that a box of the bar let pass (a typed size already applied) end its
// use there: they reach neither the window's default button nor its close.
bool CommandBarFocus::eventFilter(QObject* watched, QEvent* event) {
    // A window shown or brought to the front with no field of its own focused gives the
    // first widget in its order the focus, which may be a box of its bar: the keys belong
    // to the window's fields, so the first of them takes it. A box the user clicked or
    // tabbed to keeps it.
    if (watched != bar_) {
        // The list may close on the key's shortcut check, before the key itself arrives.
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && qobject_cast<QAbstractItemView*>(watched)) {
            // The box has the keyboard again once its window is back in front, which may be
            // after the list has gone.
            escapedBox_ = qobject_cast<QComboBox*>(static_cast<QWidget*>(watched)->window()->parentWidget());
            QTimer::singleShot(0, this, &CommandBarFocus::returnFocus);
            return false;
        }
        if (event->type() == QEvent::FocusIn && watched == escapedBox_) {
            escapedBox_ = nullptr;
            QTimer::singleShot(0, this, &CommandBarFocus::returnFocus);
            return false;
        }
        if (event->type() == QEvent::FocusIn && !typingField_ &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason)
            QTimer::singleShot(0, this, &CommandBarFocus::leaveBar);
        return false;
    }
    if (event->type() == QEvent::Show) adopt(bar_);
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
    QWidget* focused = QApplication::focusWidget();
    // A button a window made its confirming one (a deletion's "Eliminar") keeps its Enter.
    if (!focused || !bar_->isAncestorOf(focused) || qobject_cast<QAbstractButton*>(focused)) return false;
    returnFocus();
    return true;
}

void CommandBarFocus::returnFocus() {
    QWidget* focused = QApplication::focusWidget();
    if (focused && !bar_->isAncestorOf(focused)) return;   // the user has moved on already
    if (typingField_ && typingField_->isVisible() && typingField_->isEnabled()) typingField_->setFocus(Qt::OtherFocusReason);
    else leaveBar();
}

// The focus to the first field after the bar, in the window's order.
void CommandBarFocus::leaveBar() {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !bar_->isAncestorOf(focused)) return;
    QWidget* window = focused->window();
    for (QWidget* w = focused->nextInFocusChain(); w && w != focused; w = w->nextInFocusChain()) {
        if (w->window() != window || bar_->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() ||
            !w->isVisibleTo(window))
            continue;
        w->setFocus(Qt::TabFocusReason);
        return;
    }
}
