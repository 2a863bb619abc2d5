#pragma once
// An open cell editor is part of its record. Before anything else happens in a window that
// holds an editing grid (a click on a button, a tab, another cell or the window's frame, a
// shortcut, the window's OK, Cancel, Escape or close) the open editor is settled: its text
// goes into its row and the editor closes, or, when the cell refuses the text (a date that
// names no day, a name the column does not take), the refusal is said and the editor stays
// open with the keyboard, and what the user did is not done. A click inside the editor, or
// in a list or calendar it opened, is part of the typing and settles nothing.
//
// Grids take part by calling Watch() once; a delegate that refuses a text calls MarkRefused()
// on the editor while it hands the value over.
class QAbstractItemView;
class QWidget;

namespace OpenCellEditors {

void Watch(QAbstractItemView* grid);
// Settles every open cell editor of the grids in `window`; false when one refused its text.
bool Settle(QWidget* window);
// The same for one grid.
bool SettleGrid(QAbstractItemView* grid);
void MarkRefused(QWidget* editor);
// Whether a grid keeps `editor` open, with the keyboard, instead of closing it: its text was
// refused as Tab, Enter or a focus change handed it over. A reverted editor (Escape) closes.
bool KeepsRefused(QWidget* editor, bool reverting);

}  // namespace OpenCellEditors
