#pragma once
// A grid to a file the user names, or to the print preview: the one way every window
// exports and prints what a grid shows.
#include "platform/grid/GridTable.h"

#include <QDateTime>

#include <functional>

class QWidget;

// Asks for the file and its format, then writes the table `tableOfGrid` gives (taken only
// once a name is chosen, so the caller can finish loading first). Errors are shown.
void ExportGridAsked(QWidget* parent, const std::function<GridTable()>& tableOfGrid);
// The grid's report in the print preview, dated `printedAt`, its column `keyColumn` on
// every page; the page set-up the user chooses there is kept for printouts of `kind`.
void PrintGridPreview(const QString& kind, const GridTable& table, size_t keyColumn = 0,
                      const QDateTime& printedAt = QDateTime::currentDateTime());
