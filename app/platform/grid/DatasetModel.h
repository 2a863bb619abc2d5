#pragma once
// A table model over the rows of a Dataset, for grids. Sorting and filtering are done
// here, over the rows already in memory: the dataset's order and its cursor are not
// changed by them, and no query runs. Sorting compares typed values, text by the
// user's locale; the filter keeps the rows where any shown column contains the text
// the cell shows, without regard to case. Each model row maps to the dataset's record number. Rows of a
// dataset opened in slices show as they are read; a sort or filter reads the rest first. A
// sort is the dataset's leading order too: while the rest is read, the first rows of that
// order, which the dataset reads first, show alone and in it.
// An editable model writes a cell into the dataset's row, putting the dataset into edit
// (the dataset's own post or cancel ends the change); the edit role gives typed values, and
// ColumnTextLimit::WidthRole the characters a text column holds.
// When the dataset deletes its current row, it goes on to the row shown after it (before
// it, for the last row shown): the neighbour the user sees, whatever the sort.
#include "platform/data/Dataset.h"   // GetDataset() converts the QPointer, which needs the whole type
#include "platform/data/MappedArray.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CaseFoldedSearch;
class PackedRow;
class QTimer;

class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(QObject* parent = nullptr);
    ~DatasetModel() override;

    void SetDataset(Dataset* dataset);
    Dataset* GetDataset() const { return dataset_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // A column's caption is its field's label: the window translation sets it.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

    void SetEditable(bool editable) { editable_ = editable; }
    bool Editable() const { return editable_; }
    void SetColumnReadOnly(const QString& fieldName, bool readOnly);

    int SortColumn() const { return sortColumn_; }
    // Columns that order, ascending and in turn, the rows the sorted column finds equal.
    void SetSortTieBreaks(const std::vector<int>& columns) { tieBreaks_ = columns; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }
    void SetFilterText(const QString& text);
    QString FilterText() const { return filter_; }
    // Columns the filter looks in; empty: all.
    void SetFilterColumns(const std::vector<int>& columns) { filterColumns_ = columns; }

    // A column of stored colours (0x00BBGGRR) drawn as a colour box without text.
    void SetColorColumn(int column) { colorColumn_ = column; }

    // Whether the rows shown are those of the filter and sort last asked for.
    bool IsArranged() const { return !pass_ && !arrangeOnceLoaded_; }
    // The order the rows shown are in: by this column, or by none (-1) while they show as
    // read, and still the earlier one while a sort asked for since goes on.
    std::pair<int, Qt::SortOrder> ShownSort() const { return shownSort_; }
    // The rows up to which a sort or filter is done at once.
    static int& RowsAtOnce();

    // A look-up column: the field holds a key and shows the name `names` gives it (a key
    // without a name shows itself, so what is stored is never hidden), in the table, the
    // cards, the filter and the exports.
    void SetLookup(const QString& fieldName, QHash<QString, QString> names);
    QHash<QString, QString> Lookup(const QString& fieldName) const;
    // A column whose cells show another field's text: a rich-text column shows its plain
    // text in the filter, the exports and the report (a delegate draws it as rich text).
    void SetShownText(const QString& fieldName, const QString& textFieldName);
    // True for a look-up column and for one that shows another field's text: what such a
    // column shows is text, whatever the kind of the value it holds.
    bool ShowsText(int column) const;

    int RecNoOfRow(int row) const;       // -1 outside
    int RowOfRecNo(int recNo) const;     // -1 when filtered out
    QString DisplayText(int recNo, int column) const;
    // The first of `count` rows from fromRow on, and then from the top, whose cell in the
    // column shows a text that begins with `beginning`, without regard to case or accents;
    // -1 for none.
    int FindRow(int column, const QString& beginning, int fromRow, int count) const;
    // The same over every row at once where the rows shown are sorted ascending by that text
    // column: those that begin with a text lie together, and the first of them from fromRow
    // on, or else from the top, is found by halving. Nothing where the order cannot tell (rows
    // in another order, a look-up, no row found that begins with it): FindRow looks at them.
    std::optional<int> FindRowInOrder(int column, const QString& beginning, int fromRow) const;

signals:
    void Reloaded();                     // rows changed as a whole (open, sort, filter)
    // The dataset's cursor moved: to this row, or to -1 for none or a record not shown.
    void CurrentRecordMoved(int row);

private:
    // Record numbers of rows, as many as the list has: mapped, given back when freed.
    using RowNumbers = MappedVector<int>;
    struct SortValues;
    struct Pass;
    struct FilterThread;
    void reload();
    void append(int firstRecNo);
    void rearrange();
    bool arrangedAtOnce() const;
    void rebuild();
    void placeRows();
    void indexRows();
    void startPass();
    void passStep();
    void sortOnThread();
    void applyPass(RowNumbers rows);
    std::vector<int> sortColumns() const;
    QStringList leadingTerms() const;
    int leadingRecords() const;
    std::vector<SortValues> sortValuesOf(const std::vector<int>& columns) const;
    static void sortRows(RowNumbers& rows, const std::vector<SortValues>& columns);
    static void sortBy(RowNumbers& order, const SortValues& values);
    void takeSortValues(int column, const RowNumbers& rows, size_t begin, size_t end, SortValues& values) const;
    struct Candidates;
    size_t filterRows(const Candidates& candidates, size_t count, RowNumbers& kept, qint64 budgetMs = -1);
    struct DateForm;
    QString shownText(int recNo, int column, const DateForm* dates) const;
    struct FilterColumn;
    std::vector<FilterColumn> filterColumnsFor(const std::vector<int>& columns, const CaseFoldedSearch& search) const;
    bool rowShowsFilter(int recNo, const std::vector<FilterColumn>& columns, const CaseFoldedSearch& search,
                        FilterThread& thread) const;
    static std::optional<bool> keyMatches(const PackedRow& row, const FilterColumn& filterColumn);
    void appendFoldedCell(const PackedRow& row, int recNo, const FilterColumn& filterColumn, FilterThread& thread,
                          std::string& texts) const;
    QPointer<Dataset> dataset_;
    RowNumbers rows_;                    // model row -> record number
    RowNumbers rowOfRecNo_;        // record number -> model row, -1 when filtered out
    int columns_ = 0;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QString filter_;
    std::vector<int> filterColumns_;
    std::vector<int> tieBreaks_;
    int colorColumn_ = -1;
    std::map<QString, QHash<QString, QString>> lookups_;        // by field name
    std::vector<const QHash<QString, QString>*> columnLookups_; // by column, made at each reload
    std::map<QString, QString> shownTexts_;                     // field name -> text field name
    std::vector<int> columnTexts_;                              // by column: the text's column or -1
    void noteNeighbourOfDeleted();
    int deletedRecNo_ = -1;              // from a deletion until the rows are placed again
    int neighbourRecNo_ = -1;
    bool editable_ = false;
    std::unique_ptr<Pass> pass_;
    // What the filter's threads keep from pass to pass (the dates they have folded), until
    // the rows are read anew.
    std::vector<FilterThread> filterThreads_;
    QTimer* passTimer_ = nullptr;
    int passes_ = 0;                 // each pass's number, so that a dropped one's sort is ignored
    bool arrangeOnceLoaded_ = false; // a sort waits for the last rows
    QString shownFilter_;            // the filter of the rows shown
    std::pair<int, Qt::SortOrder> shownSort_{-1, Qt::AscendingOrder};   // the order of the rows shown
    int shownLoaded_ = 0;            // the rows read that the rows shown were chosen from
    QStringList readOnlyFields_;
};
