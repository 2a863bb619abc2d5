#pragma once
// The main window's MDI area shown as tabs (movable, closable on the active tab) or, once
// the user arranges them, as windows of their own; the lookup of an open child by its
// caption, the window list, and the rule by which a form is shown: MDI children and
// stay-on-top windows without waiting, any other modally.
#include <QString>

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QWidget;

void MakeMdiAreaTabbed(QMdiArea* area);

// Shows `form` in `area` and activates it: as a new tab, or beside the arranged windows.
// A form whose state is maximized opens maximized, and maximizing an arranged window
// puts every window back into tabs; so does the first window of an empty area.
QMdiSubWindow* AddMdiChild(QMdiArea* area, QWidget* form);

// Leaves the tabs and lays the open children out as windows: overlapping, each one step
// lower and to the right of the one before (cascade); at full width one above another
// (horizontal); at full height side by side (vertical). Minimized children keep their
// place along the bottom edge, which the tiles leave free.
enum class MdiArrangement { Cascade, Horizontal, Vertical };
void ArrangeMdiChildren(QMdiArea* area, MdiArrangement arrangement);

// Activates `window`, restoring it first when it is minimized.
void BringMdiChildToFront(QMdiArea* area, QMdiSubWindow* window);

// The open child whose caption is exactly `caption`, searched from the last opened to the
// first, or null.
QMdiSubWindow* FindMdiChildByCaption(const QMdiArea* area, const QString& caption);

// Without waiting when `form` is an MDI child or stays on top; otherwise modal, returning
// once it is closed.
void ShowFormModalOrMdi(QWidget* form);

// Fills `menu` each time it opens with the captions of the open children (the active
// one checked); choosing one brings it to the front.
void BindWindowList(QMenu* menu, QMdiArea* area);
