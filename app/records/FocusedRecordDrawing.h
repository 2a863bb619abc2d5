#pragma once
// How every grid of the program draws its focused record, so that the user sees which
// cell the copy command takes. While the grid (or its cell editor) has the input focus the
// focused cell is light blue and the record's other cells are in the highlight colour with
// white text; without the focus the whole record is in the button face with black text,
// or, where a skin's button face hardly differs from the cells, in a tone of the highlight
// that does: the record is always seen. The focused cell is framed in light blue either
// way; other records are drawn as usual.
class QTableView;

void DrawFocusedRecord(QTableView* grid);   // a second call on the same grid changes nothing

// A table that lists things rather than records (the reminders due): it is chosen a row at a
// time and drawn as the style draws it, whatever DrawFocusedRecord is later asked.
void KeepPlainRows(QTableView* list);
