#pragma once
// The composer's table commands on the table around the cursor. Without a table (or without
// the cell or row a command needs) nothing changes and the answer is false.
#include "platform/web/HtmlTableMarkup.h"

#include <optional>

class QWebEngineView;

enum class TableCommand {
    InsertRowAbove, InsertRowBelow, InsertColumnLeft, InsertColumnRight,
    DeleteRow, DeleteColumn, DeleteTable,
};

bool HasSelectedTable(QWebEngineView* view);

// Selects what a cell holds, so typing replaces it, as a word processor moves through a
// table: the next cell (after the last one a new row is added), the previous one (the first
// stays), or the table's first. False outside a table.
enum class CellStep { Next, Previous, First };
bool MoveToCell(QWebEngineView* view, CellStep step);
bool RunTableCommand(QWebEngineView* view, TableCommand command);

std::optional<TableProperties> ReadTableProperties(QWebEngineView* view);
// Writes the attributes; an empty size or number is removed from the table, an empty
// colour leaves the table's colour as it is.
bool WriteTableProperties(QWebEngineView* view, const TableProperties& properties);
