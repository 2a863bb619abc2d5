#pragma once
// What a grid's export holds, as each format's reader reads it back (xlrd for .xls, Python's
// html.parser, csv and xml.etree), against what the grid shows: every cell as the text a
// person reads in it, a check box as "1" or "0".
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QTableView>

// The shown columns in their order, headers first.
inline QList<QStringList> ShownCells(const QTableView& grid) {
    const QHeaderView& header = *grid.horizontalHeader();
    std::vector<int> columns;
    for (int visual = 0; visual < header.count(); ++visual)
        if (!grid.isColumnHidden(header.logicalIndex(visual))) columns.push_back(header.logicalIndex(visual));
    QList<QStringList> shown{{}};
    for (int column : columns) shown[0] << grid.model()->headerData(column, Qt::Horizontal).toString();
    for (int row = 0; row < grid.model()->rowCount(); ++row) {
        QStringList cells;
        for (int column : columns) {
            const QModelIndex cell = grid.model()->index(row, column);
            const QVariant check = cell.data(Qt::CheckStateRole);
            cells << (check.isValid() ? QString::number(check.toInt() == Qt::Checked ? 1 : 0) : cell.data().toString());
        }
        shown << cells;
    }
    return shown;
}

// The file `path` of `format` ("xls", "html", "txt" or "xml") as its reader reads it; an .xls
// date as strftime's `dayFormat`, and `timeFormat` after a space unless it is midnight.
inline QList<QStringList> ReadExportBack(const QString& format, const QString& path, const QString& dayFormat,
                                         const QString& timeFormat, QString& error) {
    static const char* const kRead = R"(
import csv, json, sys, xlrd
from html.parser import HTMLParser
import xml.etree.ElementTree as ET
kind, path, day, time = sys.argv[1:5]
rows = []
if kind == 'xls':
    book = xlrd.open_workbook(path)
    def text(cell):
        if cell.ctype == xlrd.XL_CELL_DATE:
            d = xlrd.xldate_as_datetime(cell.value, book.datemode)
            return d.strftime(day) + ('' if (d.hour, d.minute) == (0, 0) else ' ' + d.strftime(time))
        if cell.ctype == xlrd.XL_CELL_BOOLEAN: return '1' if cell.value else '0'
        if cell.ctype == xlrd.XL_CELL_NUMBER: return '%g' % cell.value
        return str(cell.value)
    sheet = book.sheet_by_index(0)
    rows = [[text(c) for c in sheet.row(r)] for r in range(sheet.nrows)]
elif kind == 'html':
    class Cells(HTMLParser):
        def __init__(self):
            super().__init__(); self.cell = None
        def handle_starttag(self, tag, attrs):
            if tag == 'tr': rows.append([])
            if tag in ('td', 'th'): self.cell = ''
            if tag == 'input' and self.cell is not None: self.cell += '1' if 'checked' in dict(attrs) else '0'
        def handle_endtag(self, tag):
            if tag in ('td', 'th'): rows[-1].append(self.cell); self.cell = None
        def handle_data(self, data):
            if self.cell is not None: self.cell += data
    Cells().feed(open(path, encoding='utf-8').read())
elif kind == 'txt':
    rows = list(csv.reader(open(path, encoding='utf-8', newline='')))
else:
    grid = ET.parse(path).getroot()
    rows = [[c.text or '' for c in grid.find('columns')]] + [[c.text or '' for c in r] for r in grid.findall('row')]
print(json.dumps(rows, ensure_ascii=False))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kRead), format, path, dayFormat, timeFormat});
    python.waitForFinished(60000);
    error = QString::fromUtf8(python.readAllStandardError());
    QList<QStringList> read;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
        read << cells;
    }
    return read;
}
