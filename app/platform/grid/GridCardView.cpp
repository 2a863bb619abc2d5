#include "platform/grid/GridCardView.h"

#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "platform/grid/OpenCellEditors.h"
#include "platform/data/IniFile.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <utility>

namespace {

constexpr int kCardWidth = 280;
constexpr int kCaptionWidth = 100;

int lineHeight(const QFontMetrics& metrics) { return metrics.height() + 2; }

// The rectangle of the value of card row `line` on `card`.
QRect valueRect(const QRect& card, int line, int height) {
    const int left = card.left() + GridCardView::kIndent + kCaptionWidth;
    return {left, card.top() + GridCardView::kIndent + line * height, card.right() - GridCardView::kIndent - left, height};
}

// Draws one record as a card: a framed box with a line per card row, the caption at the
// left and the value beside it; the focused card is framed in the highlight colour, and
// on it the row that typing edits is tinted. A card row edits with the table's editor for its cell.
class CardDelegate : public QStyledItemDelegate {
public:
    CardDelegate(GridCardView& view, GridView& table) : QStyledItemDelegate(&view), view_(view), table_(table) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return tableDelegate(index)->createEditor(parent, option, index);
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        tableDelegate(index)->setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        tableDelegate(index)->setModelData(editor, model, index);
    }
    // The editor covers the row's value, as tall as it needs to be.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        QRect rect = option.rect.adjusted(-2, 0, 0, 0);
        const int height = std::max(rect.height(), editor->sizeHint().height());
        rect.setTop(rect.top() - (height - rect.height()) / 2);
        rect.setHeight(height);
        editor->setGeometry(rect);
    }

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
        const QString current = view_.CurrentField();
        const bool typing = focused && view_.hasFocus() && view_.TakesTyping() && !current.isEmpty() &&
                            (index.model()->flags(index.model()->index(index.row(), table_.ColumnOfField(current))) &
                             Qt::ItemIsEditable);
        const QAbstractItemModel* model = index.model();
        const int height = lineHeight(option.fontMetrics);
        const int left = card.left() + GridCardView::kIndent;
        int line = 0;
        for (int column : view_.ShownColumns()) {
            const QModelIndex cell = model->index(index.row(), column);
            const QString caption = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            const QRect value = valueRect(card, line++, height);
            painter->setPen(option.palette.color(QPalette::PlaceholderText));
            painter->drawText(QRect(left, value.top(), kCaptionWidth - 4, height), Qt::AlignLeft | Qt::AlignVCenter,
                              option.fontMetrics.elidedText(caption + u':', Qt::ElideRight, kCaptionWidth - 4));
            // Tinted, not framed: a frame would pass for an editor still open.
            if (typing && column == table_.ColumnOfField(current)) {
                QColor tint = option.palette.color(QPalette::Highlight);
                tint.setAlpha(48);
                painter->fillRect(value.adjusted(-2, 0, 0, -1), tint);
            }
            const QVariant colour = cell.data(Qt::DecorationRole);
            if (colour.canConvert<QColor>() && colour.value<QColor>().isValid()) {
                painter->fillRect(value.adjusted(0, 2, 0, -2), colour.value<QColor>());
            } else {
                painter->setPen(option.palette.color(QPalette::Text));
                painter->drawText(value, Qt::AlignLeft | Qt::AlignVCenter,
                                  option.fontMetrics.elidedText(cell.data(Qt::DisplayRole).toString(),
                                                                Qt::ElideRight, value.width()));
            }
        }
        painter->restore();
    }

private:
    QAbstractItemDelegate* tableDelegate(const QModelIndex& index) const { return table_.itemDelegateForIndex(index); }
    GridCardView& view_;
    GridView& table_;
};

}  // namespace

GridCardView::GridCardView(GridView& table, QWidget* parent) : QListView(parent), table_(table) {
    setModel(table.Model());
    setItemDelegate(new CardDelegate(*this, table));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);   // one size for every card: tens of thousands lay out at once
    setSpacing(kIndent);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Only where the model lets a cell be edited.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    OpenCellEditors::Watch(this);
    // The table's focused record is the cards' too, and in view.
    const auto follow = [this](int row) {
        if (row < 0 || currentIndex().row() == row) return;
        setCurrentIndex(model()->index(row, 0));
        // The table may take a row as it comes before the cards have laid it out, even before
        // they know of it: they scroll to it once they have it. Hidden cards scroll to it as
        // they show: laying every card out now would hold the window for a long list.
        scrollPending_ = isVisible();
        if (!scrollPending_) return;
        scrollTo(currentIndex());
        scrollPending_ = !visualRect(currentIndex()).isValid();
    };
    connect(table.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [follow](const QModelIndex& current) { follow(current.row()); });
    connect(table.Model(), &QAbstractItemModel::modelReset, this, [this, follow] { follow(table_.FocusedRow()); });
    connect(table.Model(), &QAbstractItemModel::rowsInserted, this, [this] {
        if (!std::exchange(scrollPending_, false) || !isVisible() || !currentIndex().isValid()) return;
        executeDelayedItemsLayout();
        scrollTo(currentIndex());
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

int GridCardView::lineAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return -1;
    const int offset = point.y() - visualRect(index).top() - kIndent;
    const int line = offset < 0 ? -1 : offset / lineHeight(fontMetrics());
    return line < int(ShownColumns().size()) ? line : -1;
}

QString GridCardView::FieldAt(const QPoint& point) const {
    const int line = lineAt(point);
    return line < 0 ? QString() : table_.FieldNameOf(ShownColumns()[size_t(line)]);
}

QString GridCardView::CurrentField() const {
    const std::vector<int> columns = ShownColumns();
    if (columns.empty()) return {};
    return table_.FieldNameOf(columns[size_t(std::clamp(currentLine_, 0, int(columns.size()) - 1))]);
}

QModelIndex GridCardView::fieldIndex(int row) const {
    const QString field = CurrentField();
    return field.isEmpty() ? QModelIndex() : model()->index(row, table_.ColumnOfField(field));
}

QRect GridCardView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.column() == modelColumn()) return QListView::visualRect(index);
    const std::vector<int> columns = ShownColumns();
    const auto line = std::find(columns.begin(), columns.end(), index.column());
    if (line == columns.end()) return {};
    const QRect card = QListView::visualRect(model()->index(index.row(), modelColumn()));
    return card.isValid() ? valueRect(card.adjusted(0, 0, -1, -1), int(line - columns.begin()), lineHeight(fontMetrics())) : QRect();
}

void GridCardView::EditField(int row, const QString& field) {
    const std::vector<int> columns = ShownColumns();
    const auto line = std::find(columns.begin(), columns.end(), table_.ColumnOfField(field));
    if (line == columns.end() || row < 0 || row >= model()->rowCount()) return;
    currentLine_ = int(line - columns.begin());
    setFocus();
    setCurrentIndex(model()->index(row, modelColumn()));
    scrollTo(currentIndex());
    edit(fieldIndex(row), AllEditTriggers, nullptr);
}

bool GridCardView::CommitEditing() { return OpenCellEditors::SettleGrid(this); }

bool GridCardView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (noCardClicked_ && trigger == AnyKeyPressed) return false;
    const QModelIndex field = index.isValid() && index.column() == modelColumn() ? fieldIndex(index.row()) : index;
    if (!field.isValid()) return false;
    showLine(field);
    return QListView::edit(field, trigger, event);
}

// A card taller than the view scrolls to bring the row into sight.
void GridCardView::showLine(const QModelIndex& field) {
    const QRect line = visualRect(field);
    if (!line.isValid()) return;
    QScrollBar* bar = verticalScrollBar();
    if (line.bottom() + kIndent > viewport()->height())
        bar->setValue(bar->value() + line.bottom() + kIndent - viewport()->height());
    else if (line.top() < kIndent)
        bar->setValue(bar->value() + line.top() - kIndent);
}

// Tab and Enter go on to the card's next row that takes typing, Shift+Tab back; past the
// card's last row the editing ends.
void GridCardView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (OpenCellEditors::KeepsRefused(editor, hint == QAbstractItemDelegate::RevertModelCache)) return;
    const int step = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::SubmitModelCache ? 1
                     : hint == QAbstractItemDelegate::EditPreviousItem                                              ? -1
                                                                                                                     : 0;
    QListView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    const int row = currentIndex().row();
    if (step && row >= 0 && !editLineFrom(row, currentLine_ + step, step) && step > 0) {
        // An editor left on the card's last row would take the next key as a new value for it.
        if (row + 1 < model()->rowCount()) {
            setCurrentIndex(model()->index(row + 1, modelColumn()));
            if (currentIndex().row() == row + 1) editLineFrom(row + 1, 0, 1);
        } else {
            QWidget::focusNextPrevChild(true);
        }
    }
    viewport()->update();
}

// The first row from `line` on, going by `step`, of the card of `row` that opens an editor.
bool GridCardView::editLineFrom(int row, int line, int step) {
    for (const int lines = int(ShownColumns().size()); line >= 0 && line < lines; line += step) {
        const int before = currentLine_;
        currentLine_ = line;
        if (edit(fieldIndex(row), AllEditTriggers, nullptr)) return true;
        currentLine_ = before;
    }
    return false;
}

bool GridCardView::ShowCards(bool shown) {
    QAbstractItemView& replaced = shown ? static_cast<QAbstractItemView&>(table_) : *this;
    QAbstractItemView& replacing = shown ? static_cast<QAbstractItemView&>(*this) : table_;
    if (replaced.isHidden() && !replacing.isHidden()) return true;
    const QWidget* focus = QApplication::focusWidget();
    const bool typing = focus && (focus == &replaced || replaced.isAncestorOf(focus));
    if (!OpenCellEditors::SettleGrid(&replaced)) return false;
    const QModelIndex cell = shown ? table_.currentIndex() : fieldIndex(currentIndex().row());
    // Hidden first, so that the layout gives the view shown its whole place before it scrolls.
    replaced.hide();
    replacing.show();
    if (typing) replacing.setFocus(Qt::OtherFocusReason);
    if (!cell.isValid()) return true;
    if (shown)
        takeCell(cell);
    else
        handCellToTable(cell);
    return true;
}

// The card of `cell`'s record, its row of `cell`'s field the one typing edits, when the cards
// show that field.
void GridCardView::takeCell(const QModelIndex& cell) {
    const std::vector<int> columns = ShownColumns();
    if (const auto line = std::find(columns.begin(), columns.end(), cell.column()); line != columns.end())
        currentLine_ = int(line - columns.begin());
    noCardClicked_ = false;
    setCurrentIndex(model()->index(cell.row(), modelColumn()));
    scrollTo(currentIndex());
    showLine(fieldIndex(cell.row()));
    viewport()->update();
}

// A field the table hides leaves the table on its own column of the same record.
void GridCardView::handCellToTable(const QModelIndex& cell) {
    if (!table_.isColumnHidden(cell.column())) table_.setCurrentIndex(cell);
    if (table_.currentIndex().isValid()) table_.scrollTo(table_.currentIndex());
}

void GridCardView::keyboardSearch(const QString& search) {
    const QString field = CurrentField();
    if (field.isEmpty() || noCardClicked_) return;
    const int startedOn = currentIndex().isValid() ? currentIndex().row() : -1;
    keySearch_.Typed(*table_.Model(), search, startedOn, table_.ColumnOfField(field), [this, startedOn](int row) {
        if ((currentIndex().isValid() ? currentIndex().row() : -1) == startedOn) setCurrentIndex(model()->index(row, modelColumn()));
    });
}

// Up and Down go from row to row of a card that takes typing, and from card to card otherwise.
// Home and End, with Ctrl or without, choose the table's first or last row, which stays
// chosen while rows still come and once they are sorted.
void GridCardView::keyPressEvent(QKeyEvent* event) {
    const int lines = int(ShownColumns().size());
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    if (state() != EditingState && (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) &&
        !(event->modifiers() & (Qt::AltModifier | Qt::ShiftModifier))) {
        table_.FocusEdgeRow(event->key() == Qt::Key_End);
        return;
    }
    const bool typing = currentIndex().isValid() && (model()->flags(fieldIndex(currentIndex().row())) & Qt::ItemIsEditable);
    if (state() != EditingState && typing && plain &&
        ((event->key() == Qt::Key_Up && currentLine_ > 0) || (event->key() == Qt::Key_Down && currentLine_ + 1 < lines))) {
        currentLine_ += event->key() == Qt::Key_Up ? -1 : 1;
        noCardClicked_ = false;
        showLine(fieldIndex(currentIndex().row()));
        viewport()->update();
        return;
    }
    QListView::keyPressEvent(event);
}

void GridCardView::mousePressEvent(QMouseEvent* event) {
    // Between or past the cards: the view takes the keyboard, and no card row the typing.
    noCardClicked_ = !indexAt(event->position().toPoint()).isValid();
    if (noCardClicked_) {
        setFocus(Qt::MouseFocusReason);
        viewport()->update();
        return;
    }
    if (const int line = lineAt(event->position().toPoint()); line >= 0) currentLine_ = line;
    QListView::mousePressEvent(event);
    viewport()->update();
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
    noCardClicked_ = false;
    QListView::currentChanged(current, previous);
    if (current.isValid() && table_.FocusedRow() != current.row()) table_.FocusRow(current.row());
}

void GridCardView::mouseDoubleClickEvent(QMouseEvent* event) {
    QListView::mouseDoubleClickEvent(event);
    if (state() != EditingState && indexAt(event->position().toPoint()).isValid())
        emit CellDoubleClicked(FieldAt(event->position().toPoint()));
}

// A card's height follows the number of rows it shows.
void GridCardView::relayout() {
    scheduleDelayedItemsLayout();
    viewport()->update();
}
