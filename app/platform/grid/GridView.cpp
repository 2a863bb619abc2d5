#include "platform/grid/GridView.h"

#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridCellDelegate.h"
#include "platform/grid/GridHeader.h"
#include "platform/grid/OpenCellEditors.h"
#include "platform/data/IniFile.h"
#include "platform/shell/OkCancelDialog.h"

#include <QAbstractItemDelegate>
#include <QDialog>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QListWidget>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>
#include <memory>
#include <utility>

namespace {

// The grid's columns as the user left them, by field name: the header's own state for the
// same columns, and each column's place, width and visibility for others.
struct ShownColumns {
    QStringList names;   // the fields the header shows, in logical order
    QByteArray state;
    struct Column { bool hidden; int size; int visual; };
    std::vector<Column> byLogical;
    QString sortedField;
    Qt::SortOrder order = Qt::AscendingOrder;

    void Save(const QHeaderView& header) {
        state = header.saveState();
        byLogical.clear();
        for (int column = 0; column < header.count(); ++column)
            byLogical.push_back({header.isSectionHidden(column), header.sectionSize(column), header.visualIndex(column)});
        sortedField = names.value(header.sortIndicatorSection());
        order = header.sortIndicatorOrder();
    }

    void Restore(QHeaderView& header, const QStringList& now) const {
        if (state.isEmpty()) return;
        if (now == names) {
            header.restoreState(state);
            return;
        }
        struct Placed { int column; int visual; };
        std::vector<Placed> placed;
        for (int column = 0; column < now.size(); ++column) {
            const qsizetype was = names.indexOf(now[column]);
            if (was < 0) continue;
            const Column& saved = byLogical[size_t(was)];
            header.setSectionHidden(column, saved.hidden);
            header.resizeSection(column, saved.size);
            placed.push_back({column, saved.visual});
        }
        std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.visual < b.visual; });
        for (size_t at = 0; at < placed.size(); ++at)
            header.moveSection(header.visualIndex(placed[at].column), int(at));
        header.setSortIndicator(int(now.indexOf(sortedField)), order);
    }
};

}  // namespace

GridView::GridView(QWidget* parent) : QTableView(parent), model_(new DatasetModel(this)) {
    setHorizontalHeader(new GridHeader(this));
    setModel(model_);
    setItemDelegate(new GridCellDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(true);
    setWordWrap(false);
    setFocusPolicy(Qt::StrongFocus);
    OpenCellEditors::Watch(this);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    horizontalHeader()->setMinimumHeight(20);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);

    // A reload (refresh, sort, filter) keeps the columns as the user left them. A dataset
    // that comes back with other columns (a field the user added meanwhile) finds each column
    // again by its field's name: the new ones join at the end, and no hidden column shows.
    auto columns = std::make_shared<ShownColumns>();
    // A closed dataset has no columns: the state from before it closed waits for it to reopen.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this, columns] {
        if (currentIndex().isValid()) columnBeforeReload_ = currentIndex().column();
        if (model_->columnCount() == 0 || columns->names.size() != model_->columnCount()) return;
        columns->Save(*horizontalHeader());
    });
    // After any reload the user's choice stays chosen, found again by its key and scrolled
    // into view, whatever order the rows come in now; with nobody chosen, the list stands on
    // its first row in the order shown, not on the record a refresh would look for again.
    connect(model_, &QAbstractItemModel::modelReset, this, [this, columns] {
        QStringList names;
        for (int column = 0; column < model_->columnCount(); ++column) names << FieldNameOf(column);
        if (!names.isEmpty()) {
            const QSignalBlocker blocker(horizontalHeader());
            columns->Restore(*horizontalHeader(), names);
            columns->names = names;
        }
        if (Dataset* ds = model_->GetDataset(); ds && choice_ == Choice::None) {
            // A row being added or edited is the user's choice, whether or not he clicked it.
            if (ds->state() == Dataset::State::Edit || ds->state() == Dataset::State::Insert) choice_ = Choice::Record;
            else ds->stopSeeking();
        }
        followCurrentRecord(chosenRow(), true);
    });
    // Rows are all of one height: where the first added row lies follows from the scrolled
    // offset alone, without the header placing its million sections again.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        const QHeaderView& rows = *verticalHeader();
        const bool below = first > 0 && last + 1 == model_->rowCount() &&
                           qint64(first) * rows.defaultSectionSize() >= qint64(rows.offset()) + viewport()->height();
        (below ? addedBelowView_ : otherLayoutOwed_) = true;
    });
    const auto owed = [this] { otherLayoutOwed_ = true; };
    connect(model_, &QAbstractItemModel::modelReset, this, owed);
    connect(model_, &QAbstractItemModel::layoutChanged, this, owed);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, owed);
    connect(model_, &QAbstractItemModel::rowsMoved, this, owed);
    connect(model_, &QAbstractItemModel::columnsInserted, this, owed);
    connect(model_, &QAbstractItemModel::columnsRemoved, this, owed);
    // Rows that come into a grid showing none (a filter's first finds among rows still being
    // read) are its first rows, as after a reload; the last row chosen stays the last.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        const Dataset* ds = model_->GetDataset();
        if ((first == 0 && last + 1 == model_->rowCount()) ||
            ((choice_ == Choice::LastRow || (choice_ == Choice::Record && FocusedRow() < 0)) && ds &&
             ds->state() == Dataset::State::Browse))
            followCurrentRecord(chosenRow(), true);
    });
    // The grid and its dataset share one current row: each follows the other's moves. A
    // record the dataset moves to by itself (an insert, a record found again, a deleted
    // row's neighbour) is the one chosen from then on.
    connect(model_, &DatasetModel::CurrentRecordMoved, this, [this](int row) {
        if (!following_ && row != chosenRow() && (choice_ != Choice::None || row >= 0)) choice_ = Choice::Record;
        followCurrentRecord(awaitingChosenRecord() ? -1 : row, false);
    });
    // Qt has committed and closed the cell editor of the row left by the time this runs.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!following_) choice_ = Choice::Record;
                if (!moveDatasetTo(model_->RecNoOfRow(current.row()))) return;
                emit FocusedRowChanged(FocusedRow());
            });
}

void GridView::doItemsLayout() {
    const bool onlyAddedBelow = addedBelowView_ && !otherLayoutOwed_;
    addedBelowView_ = otherLayoutOwed_ = false;
    if (!onlyAddedBelow) return QTableView::doItemsLayout();
    updateGeometries();
}

// The dataset to `recNo`, the row being edited finished first; false, with the highlight
// back on the edited row, when that row stays in edit.
bool GridView::moveDatasetTo(int recNo) {
    Dataset* ds = model_->GetDataset();
    if (!ds || recNo < 0 || ds->recNo() == recNo) return true;
    const auto editing = [ds] { return ds->state() == Dataset::State::Edit || ds->state() == Dataset::State::Insert; };
    if (editing()) {
        const int edited = ds->recNo();
        const int count = ds->loadedRecordCount();
        if (finisher_) finisher_();
        else ds->post();
        if (editing()) {
            followCurrentRecord(model_->RowOfRecNo(ds->recNo()), false);
            return false;
        }
        // A new row given up takes its place with it.
        if (ds->loadedRecordCount() < count && recNo > edited) --recNo;
    }
    if (ds->recNo() != recNo && !ds->moveTo(recNo)) return false;
    // Finishing the row may have rebuilt the rows and put the highlight back on it.
    followCurrentRecord(model_->RowOfRecNo(ds->recNo()), false);
    return true;
}

bool GridView::SettleOnHighlightedRow() {
    if (!CommitEditing()) return false;
    const int row = FocusedRow();
    if (row < 0 || !moveDatasetTo(model_->RecNoOfRow(row))) return false;
    const Dataset* ds = model_->GetDataset();
    return ds && ds->recNo() == model_->RecNoOfRow(FocusedRow());
}

QString GridView::FieldNameOf(int column) const {
    const Dataset* ds = model_->GetDataset();
    return ds && column >= 0 && column < ds->fieldCount() ? ds->field(column)->name() : QString();
}

int GridView::ColumnOfField(const QString& fieldName) const {
    const Dataset* ds = model_->GetDataset();
    const Field* field = ds ? ds->findField(fieldName) : nullptr;
    return field && field->index() < model_->columnCount() ? field->index() : -1;
}

// Keys are "<field>.<setting>", so each column is found again by its field's name.
void GridView::StoreLayout(IniFile& ini, const QString& section) const {
    ini.eraseSection(section);
    const QHeaderView* header = horizontalHeader();
    for (int column = 0; column < model_->columnCount(); ++column) {
        const QString name = FieldNameOf(column);
        ini.writeBool(section, name + QStringLiteral(".Visible"), !header->isSectionHidden(column));
        ini.writeInteger(section, name + QStringLiteral(".Width"), header->sectionSize(column));
        ini.writeInteger(section, name + QStringLiteral(".Index"), header->visualIndex(column));
        const bool sorted = header->sortIndicatorSection() == column;
        ini.writeString(section, name + QStringLiteral(".Sort"),
                        !sorted ? QString()
                        : header->sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral("Asc")
                                                                             : QStringLiteral("Desc"));
    }
    ini.writeString(section, QStringLiteral("Filter"), model_->FilterText());
}

void GridView::RestoreLayout(const IniFile& ini, const QString& section) {
    if (!ini.sectionExists(section)) return;
    QHeaderView* header = horizontalHeader();
    struct Placed { int column; int index; };
    std::vector<Placed> placed;
    int sortColumn = -1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    for (int column = 0; column < model_->columnCount(); ++column) {
        const QString name = FieldNameOf(column);
        if (!ini.valueExists(section, name + QStringLiteral(".Index"))) continue;   // a column added since
        header->setSectionHidden(column, !ini.readBool(section, name + QStringLiteral(".Visible"), true));
        if (const int width = ini.readInteger(section, name + QStringLiteral(".Width")); width > 0)
            header->resizeSection(column, width);
        placed.push_back({column, ini.readInteger(section, name + QStringLiteral(".Index"))});
        const QString sort = ini.readString(section, name + QStringLiteral(".Sort"));
        if (!sort.isEmpty()) {
            sortColumn = column;
            sortOrder = sort.compare(QStringLiteral("Desc"), Qt::CaseInsensitive) == 0 ? Qt::DescendingOrder
                                                                                        : Qt::AscendingOrder;
        }
    }
    // Stored columns take the first places in their stored order; new ones follow.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.index < b.index; });
    for (size_t i = 0; i < placed.size(); ++i)
        header->moveSection(header->visualIndex(placed[i].column), int(i));
    SetFilterText(ini.readString(section, QStringLiteral("Filter")));
    if (sortColumn >= 0) sortByColumn(sortColumn, sortOrder);
}

void GridView::SetFilterText(const QString& text) {
    std::vector<int> shown;
    for (int column = 0; column < model_->columnCount(); ++column)
        if (!isColumnHidden(column)) shown.push_back(column);
    model_->SetFilterColumns(shown);
    model_->SetFilterText(text);
}

void GridView::keyboardSearch(const QString& search) {
    if (model_->columnCount() == 0 || (noCellClicked_ && Editing())) return;
    const QModelIndex current = currentIndex();
    int column = current.isValid() ? current.column() : 0;
    while (column < model_->columnCount() - 1 && isColumnHidden(column)) ++column;
    const int startedOn = current.isValid() ? current.row() : -1;
    // A row found after the user went elsewhere meanwhile is not gone to.
    keySearch_.Typed(*model_, search, startedOn, column, [this, startedOn, column](int row) {
        if (FocusedRow() == startedOn) setCurrentIndex(model_->index(row, column));
    });
}

// Qt's own sizing looks at about a thousand rows near the view; a long value further
// down would stay cut. Every row's text is measured here as the sum of its characters'
// widths, each character measured once, which kerning only narrows; the widest text is
// also measured whole, and the delegate gives the margins, colour box or check around it.
void GridView::BestFit() {
    const QFontMetrics metrics(font());
    std::vector<int> charWidths(0x10000, -1);
    const auto estimate = [&](const QString& text) {
        int width = 0;
        for (const QChar c : text) {
            int& known = charWidths[c.unicode()];
            if (known < 0) known = metrics.horizontalAdvance(c);
            width += known;
        }
        return width;
    };
    const int rows = model_->rowCount();
    for (int column = 0; column < model_->columnCount(); ++column) {
        if (isColumnHidden(column)) continue;
        int widest = -1, widestRow = 0;
        for (int row = 0; row < rows; ++row) {
            const int width = estimate(model_->data(model_->index(row, column), Qt::DisplayRole).toString());
            if (width > widest) {
                widest = width;
                widestRow = row;
            }
        }
        int content = 0;
        if (rows > 0) {
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            const QModelIndex cell = model_->index(widestRow, column);
            const int whole = metrics.horizontalAdvance(cell.data(Qt::DisplayRole).toString());
            content = itemDelegateForIndex(cell)->sizeHint(option, cell).width() + std::max(0, widest - whole) +
                      (showGrid() ? 1 : 0);
        }
        horizontalHeader()->resizeSection(column, std::max(content, horizontalHeader()->sectionSizeHint(column)));
    }
}

void GridView::ShowColumnChooser() {
    if (chooser_)
        chooser_(*this);
    else
        ShowColumnChooserWindow(*this);
}

void GridView::SetColumnVisible(const QString& fieldName, bool visible) {
    if (const int column = ColumnOfField(fieldName); column >= 0) setColumnHidden(column, !visible);
}

void GridView::SetEditing(bool allowed) {
    if (!allowed) CommitEditing();
    model_->SetEditable(allowed);
    // A row that becomes current opens no editor by itself: after a store or a reload the
    // cell shows its value, and only the user's typing, double click or F2 edits it.
    setEditTriggers(allowed ? QAbstractItemView::EditTriggers(QAbstractItemView::AllEditTriggers) &
                                  ~QAbstractItemView::EditTriggers(QAbstractItemView::CurrentChanged)
                            : QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));
    setSelectionBehavior(allowed ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
}

bool GridView::Editing() const { return model_->Editable(); }

void GridView::SetColumnDelegate(const QString& fieldName, QAbstractItemDelegate* delegate) {
    if (const int column = ColumnOfField(fieldName); column >= 0) setItemDelegateForColumn(column, delegate);
}

bool GridView::CommitEditing() { return OpenCellEditors::SettleGrid(this); }

// Only the current cell's own editor moves on: one closed because the user went to
// another row stays closed. An editor that stayed on the row's last cell would take the next
// key as a new value for it.
void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (OpenCellEditors::KeepsRefused(editor, hint == QAbstractItemDelegate::RevertModelCache)) return;
    const QModelIndex current = currentIndex();
    if (hint == QAbstractItemDelegate::SubmitModelCache && indexWidget(current) == editor)
        hint = QAbstractItemDelegate::EditNextItem;
    if (hint != QAbstractItemDelegate::EditNextItem || indexWidget(current) != editor || !current.isValid()) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    const QHeaderView* header = horizontalHeader();
    const auto shownColumnFrom = [this, header](int visual) {
        for (; visual < header->count(); ++visual)
            if (!isColumnHidden(header->logicalIndex(visual))) return header->logicalIndex(visual);
        return -1;
    };
    if (shownColumnFrom(header->visualIndex(current.column()) + 1) >= 0) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (current.row() + 1 < model_->rowCount()) {
        const QModelIndex next = model_->index(current.row() + 1, shownColumnFrom(0));
        setCurrentIndex(next);
        if (currentIndex() == next) edit(next);
        return;
    }
    QWidget::focusNextPrevChild(true);
}

bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (noCellClicked_ && trigger == AnyKeyPressed && Editing()) return false;
    // A click on the current cell opens its editor at once: waiting for a second click, the
    // grid would take the keys typed meanwhile as a search for another row.
    if (trigger == SelectedClicked && Editing()) trigger = EditKeyPressed;
    if (!QTableView::edit(index, trigger, event)) return false;
    if (state() == EditingState) scrollTo(index);
    return true;
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    noCellClicked_ = false;
    QTableView::currentChanged(current, previous);
}

// The row clicked becomes the current one with the clicked cell, once the row left is
// finished: what is typed next goes into that cell. Finishing may rebuild the rows; the
// click then lands on the record it was meant for.
void GridView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex clicked = indexAt(event->position().toPoint());
    // Below the rows or past the columns: the grid takes the keyboard, and no cell the typing.
    noCellClicked_ = !clicked.isValid() && Editing();
    if (noCellClicked_) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    const Dataset* ds = model_->GetDataset();
    if (!clicked.isValid() || clicked.row() == FocusedRow() || !ds ||
        (ds->state() != Dataset::State::Edit && ds->state() != Dataset::State::Insert)) {
        QTableView::mousePressEvent(event);
        return;
    }
    if (!CommitEditing()) return;
    const int row = clicked.row();
    const int recNo = model_->RecNoOfRow(row);
    if (!moveDatasetTo(recNo)) return;   // the row left stays in edit, and highlighted
    const QModelIndex cell = model_->index(model_->RowOfRecNo(ds->recNo()), clicked.column());
    if (indexAt(event->position().toPoint()) == cell) QTableView::mousePressEvent(event);
    else setCurrentIndex(cell);
}

void GridView::FocusRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    // The row changes, the column the user is in stays.
    const int column = shownColumn();
    setCurrentIndex(model_->index(row, column));
    scrollTo(model_->index(row, column));
}

void GridView::FocusEdgeRow(bool last) {
    FocusRow(last ? model_->rowCount() - 1 : 0);
    chooseEdgeRow(last ? Choice::LastRow : Choice::FirstRow);
}

// The user's own choice: also before any row has come, when no row can be moved to yet, and
// then no record the dataset seeks as the rows come takes its place.
void GridView::chooseEdgeRow(Choice edge) {
    if (Dataset* ds = model_->GetDataset()) ds->stopSeeking();
    chooseEdge(edge);
}

void GridView::ChooseRecord(const QString& fieldName, const QVariant& value) {
    Dataset* ds = model_->GetDataset();
    if (!ds || !ds->seek(fieldName, value)) return;
    choice_ = Choice::Record;
    followCurrentRecord(chosenRow(), false);
}

// Once every row is read and in its order, the first or last row is a record like any; while
// the grid shows none (a filter lets none through), it is the edge of the rows still to show.
void GridView::chooseEdge(Choice edge) {
    const Dataset* ds = model_->GetDataset();
    const bool complete = model_->rowCount() > 0 && (!ds || (ds->isFullyLoaded() && model_->IsArranged()));
    choice_ = (edge == Choice::FirstRow || edge == Choice::LastRow) && complete ? Choice::Record : edge;
}

int GridView::FocusedRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

// Ctrl+Home and Ctrl+End choose the first and the last row, not the record they hold now.
QModelIndex GridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const bool edge = action == MoveHome || action == MoveEnd;
    if (edge && (modifiers & Qt::ControlModifier || !Editing()))
        edgeKey_ = action == MoveHome ? Choice::FirstRow : Choice::LastRow;
    // Whole rows selected: the view stays on the columns the user looks at.
    if (edge && !Editing()) return model_->index(action == MoveHome ? 0 : model_->rowCount() - 1, shownColumn());
    return QTableView::moveCursor(action, modifiers);
}

// The column the current cell is in, or was in before the rows were reloaded (a sort, a
// refresh), so that keys typed next look where the user was; else the first one shown.
int GridView::shownColumn() const {
    const QModelIndex current = currentIndex();
    if (current.isValid() && !isColumnHidden(current.column())) return current.column();
    if (columnBeforeReload_ >= 0 && columnBeforeReload_ < model_->columnCount() && !isColumnHidden(columnBeforeReload_))
        return columnBeforeReload_;
    return std::max(0, horizontalHeader()->logicalIndexAt(0));
}

void GridView::keyPressEvent(QKeyEvent* event) {
    edgeKey_ = Choice::None;
    QTableView::keyPressEvent(event);
    const Dataset* ds = model_->GetDataset();
    if (edgeKey_ != Choice::None && (FocusedRow() >= 0 || (ds && !ds->isFullyLoaded())))
        chooseEdgeRow(std::exchange(edgeKey_, Choice::None));
}

int GridView::chosenRow() const {
    const int rows = model_->rowCount();
    const Dataset* ds = model_->GetDataset();
    switch (choice_) {
    case Choice::None:
    case Choice::FirstRow: return rows > 0 ? 0 : -1;
    case Choice::LastRow: return rows - 1;
    case Choice::Record: break;
    }
    return ds && !awaitingChosenRecord() ? model_->RowOfRecNo(ds->recNo()) : -1;
}

// The record chosen, which the dataset looks for again as its rows are read again, is still
// to come with the rows: no row stands for it meanwhile, or the commands would act on another.
bool GridView::awaitingChosenRecord() const {
    const Dataset* ds = model_->GetDataset();
    return choice_ == Choice::Record && ds && ds->seeking();
}

// After a reload whose rows no longer show the dataset's record, the top row becomes the
// current one of both; a move to a record the grid hides leaves no row highlighted.
void GridView::followCurrentRecord(int row, bool reloaded) {
    if (row < 0 && reloaded && !awaitingChosenRecord()) row = model_->rowCount() > 0 ? 0 : -1;
    if (reloaded) chooseEdge(choice_);
    if (row == FocusedRow()) return;
    const QScopedValueRollback following(following_, true);
    if (row >= 0) {
        FocusRow(row);
        return;
    }
    selectionModel()->clear();
}

void ShowColumnChooserWindow(GridView& grid, const QString& title) {
    QDialog dialog(grid.window());
    dialog.setObjectName(QStringLiteral("ColumnChooser"));
    dialog.setWindowTitle(title);
    auto* list = new QListWidget(&dialog);
    for (int column = 0; column < grid.Model()->columnCount(); ++column) {
        auto* entry = new QListWidgetItem(grid.Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), list);
        entry->setData(Qt::UserRole, grid.FieldNameOf(column));
        entry->setCheckState(grid.isColumnHidden(column) ? Qt::Unchecked : Qt::Checked);
    }
    if (!ExecOkCancel(dialog, list)) return;
    for (int i = 0; i < list->count(); ++i)
        grid.SetColumnVisible(list->item(i)->data(Qt::UserRole).toString(), list->item(i)->checkState() == Qt::Checked);
}
