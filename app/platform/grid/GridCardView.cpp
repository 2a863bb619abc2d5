#include "platform/grid/GridCardView.h"

#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "platform/data/IniFile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

constexpr int kCardWidth = 280;
constexpr int kCaptionWidth = 100;

int lineHeight(const QFontMetrics& metrics) { return metrics.height() + 2; }

// Draws one record as a card: a framed box with a line per card row, the caption at the
// left and the value beside it; the focused card is framed in the highlight colour.
class CardDelegate : public QStyledItemDelegate {
public:
    explicit CardDelegate(GridCardView& view) : QStyledItemDelegate(&view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const int lines = std::max<int>(1, int(view_.ShownColumns().size()));
        return {kCardWidth, lines * lineHeight(option.fontMetrics) + 2 * GridCardView::kIndent};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        const QRect card = option.rect.adjusted(0, 0, -1, -1);
        const bool focused = option.state & QStyle::State_Selected;
        painter->fillRect(card, option.palette.color(QPalette::Base));
        painter->setPen(option.palette.color(focused ? QPalette::Highlight : QPalette::Mid));
        painter->drawRect(card);
        const QAbstractItemModel* model = index.model();
        const int height = lineHeight(option.fontMetrics);
        int top = card.top() + GridCardView::kIndent;
        const int left = card.left() + GridCardView::kIndent;
        const int valueLeft = left + kCaptionWidth;
        for (int column : view_.ShownColumns()) {
            const QModelIndex cell = model->index(index.row(), column);
            const QString caption = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            painter->setPen(option.palette.color(QPalette::PlaceholderText));
            painter->drawText(QRect(left, top, kCaptionWidth - 4, height), Qt::AlignLeft | Qt::AlignVCenter,
                              option.fontMetrics.elidedText(caption + u':', Qt::ElideRight, kCaptionWidth - 4));
            const QRect valueRect(valueLeft, top, card.right() - GridCardView::kIndent - valueLeft, height);
            const QVariant colour = cell.data(Qt::DecorationRole);
            if (colour.canConvert<QColor>() && colour.value<QColor>().isValid()) {
                painter->fillRect(valueRect.adjusted(0, 2, 0, -2), colour.value<QColor>());
            } else {
                painter->setPen(option.palette.color(QPalette::Text));
                painter->drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter,
                                  option.fontMetrics.elidedText(cell.data(Qt::DisplayRole).toString(),
                                                                Qt::ElideRight, valueRect.width()));
            }
            top += height;
        }
        painter->restore();
    }

private:
    GridCardView& view_;
};

}  // namespace

GridCardView::GridCardView(GridView& table, QWidget* parent) : QListView(parent), table_(table) {
    setModel(table.Model());
    setItemDelegate(new CardDelegate(*this));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);   // one size for every card: tens of thousands lay out at once
    setSpacing(kIndent);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The table's focused record is the cards' too.
    connect(table.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && currentIndex().row() != current.row())
                    setCurrentIndex(model()->index(current.row(), 0));
            });
    connect(table.Model(), &QAbstractItemModel::modelReset, this, [this] {
        if (table_.FocusedRow() >= 0) setCurrentIndex(model()->index(table_.FocusedRow(), 0));
    });
}

void GridCardView::SetRows(const std::vector<QString>& fields) {
    rows_.clear();
    for (const QString& field : fields) rows_.push_back({field, true});
    relayout();
}

void GridCardView::AddRow(const QString& field) {
    for (const Row& row : rows_)
        if (row.field.compare(field, Qt::CaseInsensitive) == 0) return;
    rows_.push_back({field, true});
    relayout();
}

void GridCardView::SetRowVisible(const QString& field, bool visible) {
    for (Row& row : rows_)
        if (row.field.compare(field, Qt::CaseInsensitive) == 0) row.visible = visible;
    relayout();
}

std::vector<int> GridCardView::ShownColumns() const {
    std::vector<int> columns;
    for (const Row& row : rows_)
        if (const int column = table_.ColumnOfField(row.field); row.visible && column >= 0) columns.push_back(column);
    return columns;
}

QString GridCardView::FieldAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return {};
    const int line = (point.y() - visualRect(index).top() - kIndent) / lineHeight(fontMetrics());
    const std::vector<int> columns = ShownColumns();
    if (line < 0 || line >= int(columns.size())) return {};
    return table_.FieldNameOf(columns[size_t(line)]);
}

void GridCardView::StoreLayout(IniFile& ini, const QString& section) const {
    ini.eraseSection(section);
    for (size_t i = 0; i < rows_.size(); ++i) {
        ini.writeBool(section, rows_[i].field + QStringLiteral(".Visible"), rows_[i].visible);
        ini.writeInteger(section, rows_[i].field + QStringLiteral(".Index"), int(i));
    }
}

// Stored rows take their stored places and visibility; rows added since keep theirs after them.
void GridCardView::RestoreLayout(const IniFile& ini, const QString& section) {
    if (!ini.sectionExists(section)) return;
    std::vector<std::pair<int, Row>> stored, added;
    for (Row row : rows_) {
        if (!ini.valueExists(section, row.field + QStringLiteral(".Index"))) {
            added.push_back({0, row});
            continue;
        }
        row.visible = ini.readBool(section, row.field + QStringLiteral(".Visible"), true);
        stored.push_back({ini.readInteger(section, row.field + QStringLiteral(".Index")), row});
    }
    std::stable_sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    rows_.clear();
    for (const auto& [index, row] : stored) rows_.push_back(row);
    for (const auto& [index, row] : added) rows_.push_back(row);
    relayout();
}

void GridCardView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    if (current.isValid() && table_.FocusedRow() != current.row()) table_.FocusRow(current.row());
}

void GridCardView::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    if (indexAt(event->position().toPoint()).isValid()) emit CellDoubleClicked(FieldAt(event->position().toPoint()));
}

// A card's height follows the number of rows it shows.
void GridCardView::relayout() {
    scheduleDelayedItemsLayout();
    viewport()->update();
}
