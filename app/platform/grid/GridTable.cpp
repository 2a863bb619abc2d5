#include "platform/grid/GridTable.h"

#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"

#include <QHeaderView>

GridTable TableOfGrid(const GridView& grid, const QString& title) {
    GridTable table;
    table.title = title;
    const DatasetModel* model = grid.Model();
    const Dataset* dataset = model->GetDataset();
    if (!dataset || !dataset->isOpen()) return table;
    std::vector<int> shown;
    const QHeaderView* header = grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (grid.isColumnHidden(column) || column >= dataset->fieldCount()) continue;
        shown.push_back(column);
        table.columns.push_back({model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                                 dataset->field(column)->kind()});
    }
    table.rows.reserve(size_t(model->rowCount()));
    for (int row = 0; row < model->rowCount(); ++row) {
        const int recNo = model->RecNoOfRow(row);
        std::vector<GridTable::Cell> cells;
        cells.reserve(shown.size());
        for (const int column : shown) {
            QVariant typed;
            const QVariant stored = dataset->valueAt(recNo, column);
            if (stored.isValid()) convertToKind(dataset->field(column)->kind(), stored, typed);
            QString text = model->DisplayText(recNo, column);
            if (dataset->field(column)->kind() == FieldKind::Bool && typed.isValid())
                text = typed.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            cells.push_back({typed, text});
        }
        table.rows.push_back(std::move(cells));
    }
    return table;
}
