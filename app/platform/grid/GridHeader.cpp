#include "platform/grid/GridHeader.h"

#include "platform/grid/DatasetModel.h"

#include <QStyleOptionHeader>

GridHeader::GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(true);
}

void GridHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    const auto* rows = qobject_cast<const DatasetModel*>(model());
    if (!rows || !isSortIndicatorShown()) return;
    const auto [column, order] = rows->ShownSort();
    option->sortIndicator = logicalIndex != column        ? QStyleOptionHeader::None
                            : order == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                          : QStyleOptionHeader::SortUp;
}
