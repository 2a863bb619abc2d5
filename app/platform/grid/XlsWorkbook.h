#pragma once
// An Excel 97 workbook (BIFF8 records in a compound document) of one sheet holding a
// grid: a header row of captions, then one row per grid row. Numbers are NUMBER cells,
// dates and date-times NUMBER cells with a date format, booleans BOOLERR cells, text
// goes through the shared string table (split over CONTINUE records as needed, up to
// 32767 characters a cell), NULL stays empty.
#include "platform/grid/GridTable.h"

#include <QByteArray>
#include <QString>

// False, with the reason (a Spanish text the caller translates), when the grid has more
// rows or columns than a sheet holds.
bool GridToXls(const GridTable& table, QByteArray& out, QString& error);
