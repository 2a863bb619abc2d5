#pragma once
// The grid's printed report: the shown columns and every row, on A4 landscape pages with
// 12.7 mm margins, a header (title, print date and time) and a footer (page number and
// page count), each 6.35 mm from the paper's edge. Columns are as wide as their contents
// (up to half a page); those that do not fit beside each other go on further pages, each
// led by the key column again, and the columns of a page share its width in proportion.
// A cell longer than half a page is cut with an ellipsis; a flag prints as a check box.
// Paper colours whatever the skin: black on white, the captions' row (repeated on every
// page) shaded grey.
#include "platform/grid/GridTable.h"

#include <QDateTime>

class QPrinter;

// A4 landscape with the report's margins.
void SetUpGridReportPrinter(QPrinter& printer);
// Draws every page on `printer` (already set up); the header shows `printedAt`.
// `keyColumn`, the column that says whose each row is, leads every page after the first band.
void PaintGridReport(const GridTable& table, QPrinter& printer, const QDateTime& printedAt, size_t keyColumn = 0);
