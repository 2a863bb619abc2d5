#pragma once
// What a grid shows, taken out for export and printing: the shown columns in their
// order with their captions, and the rows in the grid's order (sorted and filtered as
// shown), each cell as the text the grid draws and as the typed value that text shows.
#include "platform/data/Field.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class GridView;
class QTableView;

struct GridTable {
    struct Column {
        QString caption;
        FieldKind kind = FieldKind::Text;
    };
    struct Cell {
        QVariant value;      // typed; invalid for NULL and where the text shows no value of its kind (a look-up's name)
        QString text;        // as the grid draws it
    };
    QString title;
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
};

GridTable TableOfGrid(const GridView& grid, const QString& title);
// The same from any table view: the shown columns in their visual order, each cell as
// its edit role (typed) and its display role (text); the kind follows the first value.
GridTable TableOfView(const QTableView& view, const QString& title);
// Where the view's column `logical` stands among the columns its table holds; 0 when it is hidden.
size_t ShownPosition(const QTableView& view, int logical);
