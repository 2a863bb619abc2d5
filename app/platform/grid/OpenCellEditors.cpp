/*
 * Commits a grid's open cell editor before a click or shortcut reaches the rest of its window.
 * Watch records grids in one shared list and installs one application-wide event filter. On a
 * mouse press or double-click outside any open editor, or a shortcut while the keyboard is in one,
 * the filter settles every watched grid of that window through its delegate's commitData. A
 * delegate refuses by setting a dynamic property on the editor, which is read back right after the
 * emit; the editor then keeps focus, and the filter eats the event.
 */
#include "platform/grid/OpenCellEditors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

// Dynamic property a refusing delegate sets on the editor; it is cleared before each commit, so
// only a refusal during that commit counts.
constexpr char kRefused[] = "plandoraCellRefused";

// QPointer entries become null once their grid is deleted; every reader skips those.
std::vector<QPointer<QAbstractItemView>>& watchedGrids() {
    static std::vector<QPointer<QAbstractItemView>> grids;
    return grids;
}

// Qt's cell editors are the only widgets a grid's viewport holds; the one with the keyboard first.
QWidget* openEditorOf(QAbstractItemView* grid) {
    // Climbs from the focused widget to its ancestor that is a direct child of the viewport, so
    // focus deep inside an editor still finds it; failing that, the first visible direct child.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (w->parentWidget() == grid->viewport()) return w;
    for (QWidget* child : grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) return child;
    return nullptr;
}

// The open editor `widget` belongs to, if any.
QWidget* editorHolding(const QWidget* widget) {
    for (const QPointer<QAbstractItemView>& grid : watchedGrids()) {
        if (!grid) continue;
        QWidget* editor = openEditorOf(grid);
        // A widget inside the editor counts as the editor, so clicks there settle nothing.
        if (editor && (editor == widget || editor->isAncestorOf(widget))) return editor;
    }
    return nullptr;
}

bool holdsOpenEditor(const QWidget* window) {
    return std::any_of(watchedGrids().begin(), watchedGrids().end(), [window](const QPointer<QAbstractItemView>& grid) {
        return grid && grid->window() == window && openEditorOf(grid);
    });
}

// Settles before the window acts on a click or a shortcut; eats it when a cell refuses.
class SettleFirst : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        // Settling emits commitData and moves focus, which can send events through this same
        // filter; the flag lets those pass instead of settling again.
        if (settling_) return false;
        QWidget* window = nullptr;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (auto* widget = qobject_cast<QWidget*>(target); widget && !editorHolding(widget)) window = widget->window();
            break;
        case QEvent::Shortcut:
            // A shortcut typed while the keyboard is in a cell editor acts on what was typed.
            if (QWidget* focus = QApplication::focusWidget(); focus && editorHolding(focus)) window = focus->window();
            break;
        default:
            break;
        }
        // Returning false lets the event go on untouched.
        if (!window || !holdsOpenEditor(window)) return false;
        settling_ = true;
        const bool settled = OpenCellEditors::Settle(window);
        settling_ = false;
        // The event is eaten only when a cell refused, so the click or shortcut is not carried
        // out.
        return !settled;
    }

private:
    bool settling_ = false;
};

}  // namespace

namespace OpenCellEditors {

bool SettleGrid(QAbstractItemView* grid) {
    QWidget* editor = openEditorOf(grid);
    if (!editor) return true;
    // The delegate that made the editor speaks for it, as after Tab or Enter.
    QAbstractItemDelegate* delegate = grid->itemDelegateForIndex(grid->indexAt(editor->geometry().center()));
    if (!delegate) delegate = grid->itemDelegate();
    editor->setProperty(kRefused, false);
    emit delegate->commitData(editor);
    if (editor->property(kRefused).toBool()) {
        editor->setProperty(kRefused, false);
        // The refused editor keeps the keyboard, and the mark is cleared so the next commit starts
        // fresh.
        editor->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // NoHint closes the editor without moving to another cell.
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

void Watch(QAbstractItemView* grid) {
    // Created and installed only on the first Watch, parented to qApp so it lives as long as the
    // application.
    static SettleFirst* filter = [] {
        auto* made = new SettleFirst(qApp);
        qApp->installEventFilter(made);
        return made;
    }();
    Q_UNUSED(filter);
    auto& grids = watchedGrids();
    grids.erase(std::remove_if(grids.begin(), grids.end(), [](const QPointer<QAbstractItemView>& gone) { return gone.isNull(); }),
                grids.end());
    grids.emplace_back(grid);
}

bool Settle(QWidget* window) {
    // Iterates over a copy, so a Watch called while an editor commits cannot disturb the loop.
    const std::vector<QPointer<QAbstractItemView>> grids = watchedGrids();
    for (const QPointer<QAbstractItemView>& grid : grids)
        if (grid && grid->window() == window && !SettleGrid(grid)) return false;
    return true;
}

void MarkRefused(QWidget* editor) {
    if (editor) editor->setProperty(kRefused, true);
}

bool KeepsRefused(QWidget* editor, bool reverting) {
    // Consumes the mark; an editor being reverted closes even when refused.
    if (!editor || !editor->property(kRefused).toBool()) return false;
    editor->setProperty(kRefused, false);
    if (reverting) return false;
    editor->setFocus(Qt::OtherFocusReason);
    return true;
}

}  // namespace OpenCellEditors
