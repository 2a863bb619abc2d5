#pragma once
// The list windows' grid: a table view over a DatasetModel, sorted by a click on a
// header (whose arrow shows the order the rows are in, as GridHeader says), with a column chooser, best fit, and a layout stored in an INI file section
// per view: each column by its field name (visible, width, position, sort) and the
// view's filter, so columns added or dropped later never disturb the columns that
// remain. It is read-only until editing is allowed; then cells edit in place through
// the delegates of their columns (dates and look-ups as GridCellDelegate edits them).
// The highlighted row is always the dataset's current record: a click moves the dataset,
// a move of the dataset moves the highlight, and after a reload of the rows (a sort, a
// refresh, a filter) the record chosen stays highlighted and in view, found again by its
// key; a reload that hides it, or one while nobody has chosen a record yet, makes the top
// row in the order shown the current one of both. What the user chose last (a record,
// or with Ctrl+Home, Ctrl+End or FocusEdgeRow the first or the last row) stays chosen and
// in view while rows still come and when an order waiting for them applies; a record chosen
// whose row has not come yet (a refresh finding it again, ChooseRecord) has no row
// highlighted until it comes, so that no command acts on another.
// A row being edited is finished before another becomes current: its open cell editor
// hands its value over, then the row is posted (or what the owner sets with SetRowFinisher
// runs); a row that stays in edit keeps the highlight. A click on another row's cell makes
// that cell current once the row left is finished.
#include "platform/grid/RowKeySearch.h"

#include <QTableView>

#include <functional>

class DatasetModel;
class IniFile;

class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent = nullptr);

    DatasetModel* Model() const { return model_; }
    QString FieldNameOf(int column) const;
    int ColumnOfField(const QString& fieldName) const;   // -1 when missing

    void StoreLayout(IniFile& ini, const QString& section) const;
    void RestoreLayout(const IniFile& ini, const QString& section);   // nothing when the section is missing

    // Keeps the rows where a shown column contains `text`, without regard to case.
    void SetFilterText(const QString& text);

    // Every shown column to its widest text over all the rows, or its caption's.
    void BestFit();
    // The column chooser: hidden columns come back and shown ones go; tests replace it.
    using ColumnChooser = std::function<void(GridView&)>;
    void SetColumnChooser(ColumnChooser chooser) { chooser_ = std::move(chooser); }
    void ShowColumnChooser();
    void SetColumnVisible(const QString& fieldName, bool visible);

    // In-place editing: the editor opens on the current cell; Tab moves to the next cell.
    void SetEditing(bool allowed);
    bool Editing() const;
    bool EditorOpen() const { return state() == QAbstractItemView::EditingState; }
    void SetColumnDelegate(const QString& fieldName, QAbstractItemDelegate* delegate);
    // Hands the value of an open cell editor to the dataset and closes the editor; false,
    // with the editor kept open, when the cell refused it (and said why).
    bool CommitEditing();
    // How a row being edited is finished when the user moves off it: stored, or dropped
    // when there is nothing to keep. The dataset's post when none is set.
    using RowFinisher = std::function<void()>;
    void SetRowFinisher(RowFinisher finisher) { finisher_ = std::move(finisher); }
    // Before a command on "the highlighted record": the open editor is committed and the
    // dataset stands on the highlighted row (a row left in edit elsewhere is finished
    // first). False when no row is highlighted or the dataset cannot stand on it.
    bool SettleOnHighlightedRow();

    // Keys typed into the grid (no editor opening on them) go to the next row that begins
    // with them in the current column, as RowKeySearch finds it.
    void keyboardSearch(const QString& search) override;
    bool KeySearching() const { return keySearch_.Searching(); }

    using QTableView::edit;   // the current cell's editor, opened in code

    // Focus moves (the grid's first/prior/next/last commands).
    void FocusRow(int row);
    // The first or the last row, kept as rows still come and once they are sorted.
    void FocusEdgeRow(bool last);
    // The record whose field holds `value`, chosen as a click on its row chooses it: at once
    // when its row is read, else as it comes, unless the user moves first. A picker opens on
    // the record its caller holds this way, without waiting for every row.
    void ChooseRecord(const QString& fieldName, const QVariant& value);
    int FocusedRow() const;

    // Rows added below those in view (a long list read in slices) change only the scroll
    // bar's length: their layout leaves the cells as painted. Repainted at each slice, a
    // million rows read drew every cell in view a hundred times over.
    void doItemsLayout() override;

signals:
    void FocusedRowChanged(int row);

protected:
    // Enter in a cell's editor moves on to the next cell, as Tab does; past the row's last
    // cell to the next row's first, and past the last row's to the window's next control.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Home and End, with Ctrl or without, in a grid that edits no cell go to the first and the
    // last row in the column the user is in: with whole rows selected there is no cell to go
    // to, and the view stays on the columns the user looks at.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    // An editor opens where the user sees it: its cell is scrolled into view. Typing after a
    // click on the grid's empty area (no cell) opens none; a click on the current cell opens
    // its editor without waiting for a double click.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // What the user chose last: none yet (the list stands on its top row, whatever order and
    // rows come), the record the dataset stands on, or the first or last row whatever records
    // they hold.
    enum class Choice { None, Record, FirstRow, LastRow };
    void followCurrentRecord(int row, bool reloaded);
    // The row the user's choice is on now, -1 for none.
    int chosenRow() const;
    bool awaitingChosenRecord() const;
    void chooseEdge(Choice edge);
    void chooseEdgeRow(Choice edge);
    bool moveDatasetTo(int recNo);
    int shownColumn() const;
    DatasetModel* model_;
    RowKeySearch keySearch_;
    ColumnChooser chooser_;
    RowFinisher finisher_;
    Choice choice_ = Choice::None;
    Choice edgeKey_ = Choice::None;   // Ctrl+Home or Ctrl+End, while its key is handled
    bool following_ = false;          // the highlight follows the dataset, not the user
    bool noCellClicked_ = false;   // the last click fell on no cell and no cell was chosen since
    int columnBeforeReload_ = -1;  // the current cell's column when the rows were last reloaded
    // Since the last layout: rows were added below the view, and nothing else asked for one.
    bool addedBelowView_ = false;
    bool otherLayoutOwed_ = false;
};

// The column chooser window: a check list of every column by its caption.
void ShowColumnChooserWindow(GridView& grid, const QString& title = QStringLiteral("Personalizar columnas"));
