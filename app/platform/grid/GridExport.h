#pragma once
// The grid's exports: an Excel 97 workbook (.xls, BIFF8 in a compound document) with
// numbers, dates and booleans typed; an HTML table, yes/no columns as check boxes; a text
// file of comma-separated lines, one per row; and an XML document of rows and cells.
// Every row is written, headers first. False and the reason when the file cannot be
// written or the grid does not fit the format (65536 rows, 256 columns for .xls).
#include "platform/grid/GridTable.h"
#include "platform/grid/XlsWorkbook.h"

#include <QByteArray>
#include <QString>

enum class GridExportFormat { Xls = 1, Html = 2, Text = 3, Xml = 4 };

// The save dialog's filter, in the order of the formats ("caption|pattern|..."), and the
// same as the file dialog takes it ("caption (pattern);;...").
QString GridExportFilter();
QString FileDialogFilterOf(const QString& captionsAndPatterns);
// The extension of a format's files.
QString GridExportExtension(GridExportFormat format);

QByteArray GridToHtml(const GridTable& table);
QByteArray GridToText(const GridTable& table);
QByteArray GridToXml(const GridTable& table);

// The file's bytes in `format`; false, with a reason in Spanish, when the table does not fit it.
bool GridExportBytes(const GridTable& table, GridExportFormat format, QByteArray& bytes, QString& error);
