#pragma once
// The main window's MDI area shown as tabs (movable, closable on the active tab), the
// lookup of an open child by its caption, the window list, and the rule by which a form
// is shown: MDI children and stay-on-top windows without waiting, any other modally.
#include <QString>

class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QWidget;

void MakeMdiAreaTabbed(QMdiArea* area);

// Shows `form` as a new tab of `area` and activates it.
QMdiSubWindow* AddMdiChild(QMdiArea* area, QWidget* form);

// The open child whose caption is exactly `caption`, searched from the last opened to the
// first, or null.
QMdiSubWindow* FindMdiChildByCaption(const QMdiArea* area, const QString& caption);

// Without waiting when `form` is an MDI child or stays on top; otherwise modal, returning
// once it is closed.
void ShowFormModalOrMdi(QWidget* form);

// Fills `menu` each time it opens with the captions of the open children (the active
// one checked); choosing one brings it to the front.
void BindWindowList(QMenu* menu, QMdiArea* area);
