/*
 * Styles each header section: a caption too wide for its section is aligned left, and the sort
 * arrow comes from the model's shown sort rather than from the header's own indicator.
 */
#include "platform/grid/GridHeader.h"

#include "platform/grid/DatasetModel.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionHeader>

GridHeader::GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(true);
}

void GridHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // A caption wider than its column is read from its start, never cut at both ends.
    QFont bold = font();
    bold.setBold(true);
    // Measured in bold, plus the style's header margin on both sides, against the section's
    // current width.
    if (QFontMetrics(bold).horizontalAdvance(option->text) + 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, option, this) >
        sectionSize(logicalIndex))
        option->textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const auto* rows = qobject_cast<const DatasetModel*>(model());
    if (!rows || !isSortIndicatorShown()) return;
    const auto [column, order] = rows->ShownSort();
    // Only the column the rows are sorted by gets an arrow, ascending as SortDown and descending
    // as SortUp; without a DatasetModel or a shown indicator the base class's choice stays.
    option->sortIndicator = logicalIndex != column        ? QStyleOptionHeader::None
                            : order == Qt::AscendingOrder ? QStyleOptionHeader::SortDown
                                                          : QStyleOptionHeader::SortUp;
}
