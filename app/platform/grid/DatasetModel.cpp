#include "platform/grid/DatasetModel.h"

#include "platform/data/Dataset.h"
#include "platform/data/Field.h"
#include "platform/data/PackedRow.h"
#include "platform/grid/CaseFoldedSearch.h"
#include "platform/grid/CollatedTexts.h"
#include "platform/grid/ParallelSlices.h"
#include "platform/grid/RowPace.h"
#include "platform/data/SearchFolding.h"
#include "platform/data/SqliteFunctions.h"
#include "platform/editors/ColumnTextLimit.h"
#include "platform/editors/TypedDate.h"
#include "platform/editors/TypedNumber.h"
#include "shell/StoredColor.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <unordered_map>

// How the filter reads a column's cells without a QString each: a text or a whole number
// as stored where the cell shows just that, a look-up's key among the keys whose names
// hold the filter's text, a date by its stored text once per thread; any other cell (a
// decimal, another field's text) as DisplayText shows it.
struct DatasetModel::FilterColumn {
    enum class Reading { Stored, Number, Key, Date, Shown };
    Reading reading = Reading::Shown;
    int column = 0;
    bool textKind = false;
    std::vector<std::string> matchingKeys;   // Key: sorted, in UTF-8
};

// The short form of the program's language that date cells show, and the language whose
// marks decimal cells show. Working it out asks the
// default locale, which every thread shares: the threads of a filter would queue on it cell
// by cell, so a pass over many cells works it out once.
struct DatasetModel::DateForm {
    QLocale locale = collationLocale();
    QString format = ShownDateFormat(locale);

    QString day(const QDate& date) const { return locale.toString(date, format); }
    bool operator==(const DateForm& other) const { return locale == other.locale && format == other.format; }
    QString dateTime(const QDate& date, const QTime& time) const {
        return time == QTime(0, 0) ? day(date) : day(date) + time.toString(QStringLiteral(" HH:mm"));
    }
};

namespace {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

}  // namespace

// What one thread of a filter keeps between its rows: its own copy of the date form (no
// count shared with the others), the row's folded texts, and by column each stored date's
// folded shown text by its stored bytes, since many rows share a day (a column of days and
// one of moments show the same stored value differently). Folding a day's text costs as
// much as filtering a few rows: the days stay known from one key's pass to the next.
struct DatasetModel::FilterThread {
    static constexpr size_t kKnownDates = 1 << 16;   // per column: every day of 179 years
    using FoldedDates = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
    FilterThread(const DateForm& form, size_t columns) : dates(form), foldedDates(columns) {}
    DateForm dates;
    std::string texts;
    std::vector<FoldedDates> foldedDates;
};

// A column's values to sort by, taken from the rows in the steps of a pass, so that the
// sort itself needs no dataset: the texts of a text column, the values of any other, by
// their rows' places among the rows sorted.
struct DatasetModel::SortValues {
    bool descending = false;
    bool text = false;
    QLocale locale;                  // whose collation orders the texts
    CollatedTexts texts;
    MappedVector<QVariant> values;
};

// The rows a filter looks at: those listed, then the record numbers from `unlisted` on.
struct DatasetModel::Candidates {
    const int* listed = nullptr;
    size_t listedCount = 0;
    int unlisted = 0;
    int at(size_t place) const { return place < listedCount ? listed[place] : unlisted + int(place - listedCount); }
};

// A sort or filter over many rows, under way. The sort runs on a thread of the pool over
// a job that holds its own rows and values; the model drops it when a newer pass starts
// or the model goes, and a dropped job's rows never come back.
struct DatasetModel::Pass {
    struct SortJob {
        std::mutex lock;
        DatasetModel* model = nullptr;   // null once dropped
        RowNumbers rows;
        std::vector<SortValues> columns;   // tie-breaks first, the sorted column last
    };
    int number = 0;
    int loaded = 0;                  // the rows read when it started: later ones come after
    QString filter;
    bool filtering = false;
    RowNumbers candidates;           // the rows the filter looks at, listed
    size_t next = 0;
    // Then the rows of record numbers [unlisted, unlistedEnd), listed only as the steps reach
    // them: a million numbers listed at once would hold the window while their memory is
    // first touched.
    int unlisted = 0;
    int unlistedEnd = 0;
    RowNumbers rows;                 // kept, in order
    std::pair<int, Qt::SortOrder> order;   // the order its rows come in
    std::vector<int> sortColumns;          // none when the candidates come in that order
    std::vector<SortValues> values;
    size_t valuesColumn = 0;         // the column whose values are being taken
    size_t valuesTaken = 0;          // of its rows
    RowPace pace;                    // the rows listed and the values taken go at one pace
    std::shared_ptr<SortJob> job;

    size_t candidatesLeft() const { return candidates.size() - next + size_t(unlistedEnd - unlisted); }
    // The next `count` candidates looked at.
    void lookedAt(size_t count) {
        const size_t listedLeft = candidates.size() - next;
        if (count <= listedLeft) {
            next += count;
            return;
        }
        unlisted += int(count - listedLeft);
        candidates.clear();
        next = 0;
    }
    void listCandidates(size_t count) {
        for (; count > 0 && unlisted < unlistedEnd; --count) candidates.push_back(unlisted++);
    }
    ~Pass() { drop(); }
    void drop() {
        if (!job) return;
        const std::lock_guard<std::mutex> held(job->lock);
        job->model = nullptr;
    }
};

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent), passTimer_(new QTimer(this)) {
    passTimer_->setSingleShot(true);
    connect(passTimer_, &QTimer::timeout, this, &DatasetModel::passStep);
}

DatasetModel::~DatasetModel() = default;

int& DatasetModel::RowsAtOnce() {
    static int rows = 50000;
    return rows;
}

void DatasetModel::SetDataset(Dataset* dataset) {
    if (dataset_) disconnect(dataset_, nullptr, this, nullptr);
    dataset_ = dataset;
    if (dataset) {
        connect(dataset, &Dataset::rowsChanged, this, &DatasetModel::reload);
        connect(dataset, &Dataset::afterClose, this, &DatasetModel::reload);
        connect(dataset, &Dataset::rowsAppended, this, &DatasetModel::append);
        // A sort waiting for the last rows starts when it is read, though it brought none.
        connect(dataset, &Dataset::readingEnded, this, [this] {
            if (!arrangeOnceLoaded_ || pass_) return;
            rearrange();
        });
        connect(dataset, &Dataset::beforeDelete, this, &DatasetModel::noteNeighbourOfDeleted);
        connect(dataset, &Dataset::afterScroll, this, [this] { emit CurrentRecordMoved(RowOfRecNo(dataset_->recNo())); });
        connect(dataset, &Dataset::fieldChanged, this, [this](int fieldIndex) {
            const int row = RowOfRecNo(dataset_->recNo());
            if (row >= 0 && fieldIndex < columns_) emit dataChanged(index(row, fieldIndex), index(row, fieldIndex));
        });
    }
    reload();
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int DatasetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QString DatasetModel::DisplayText(int recNo, int column) const { return shownText(recNo, column, nullptr); }

// `dates`: the date form of a pass over many cells; without one a date cell works it out.
QString DatasetModel::shownText(int recNo, int column, const DateForm* dates) const {
    if (!dataset_) return {};
    if (size_t(column) < columnTexts_.size() && columnTexts_[size_t(column)] >= 0)
        return dataset_->valueAt(recNo, columnTexts_[size_t(column)]).toString();
    const bool lookedUp = size_t(column) < columnLookups_.size() && columnLookups_[size_t(column)];
    const FieldKind kind = dataset_->field(column)->kind();
    // Dates read as the editors take them, in the short form of the program's language.
    std::optional<DateForm> ownDates;
    const auto form = [&]() -> const DateForm& { return dates ? *dates : ownDates ? *ownDates : ownDates.emplace(); };
    // A cell is shown from its own fields, stored as text or as a date-time: a local
    // QDateTime made of each asks the time zone, which the threads of a filter over many
    // rows would wait on one by one.
    if (kind == FieldKind::DateTime && !lookedUp) {
        const PackedRow& row = dataset_->packedRowAt(recNo);
        std::string_view stored;
        QDate date;
        QTime time;
        if (row.dateTimeAt(column, date, time) ||
            (row.textAt(column, stored) &&
             parseDateTimeText(QString::fromUtf8(stored.data(), qsizetype(stored.size())), date, time)))
            return form().dateTime(date, time);
    }
    const QVariant value = dataset_->valueAt(recNo, column);
    if (!value.isValid()) return {};
    if (lookedUp) {
        const QString key = value.toString();
        return columnLookups_[size_t(column)]->value(key, key);
    }
    switch (kind) {
    case FieldKind::Date: return form().day(value.toDate());
    case FieldKind::DateTime: {
        const QDateTime at = value.toDateTime();
        return form().dateTime(at.date(), at.time());
    }
    case FieldKind::Float: return ShownNumber(value.toDouble(), form().locale);   // as the number editors show it
    case FieldKind::Bool: return {};
    case FieldKind::Blob: return {};
    default: return value.toString();
    }
}

bool DatasetModel::ShowsText(int column) const {
    if (column < 0) return false;
    return (size_t(column) < columnLookups_.size() && columnLookups_[size_t(column)]) ||
           (size_t(column) < columnTexts_.size() && columnTexts_[size_t(column)] >= 0);
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !dataset_ || index.row() >= int(rows_.size())) return {};
    const int recNo = rows_[size_t(index.row())];
    const FieldKind kind = dataset_->field(index.column())->kind();
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == colorColumn_ ? QString() : DisplayText(recNo, index.column());
    case Qt::DecorationRole: {
        if (index.column() != colorColumn_) return {};
        const QVariant stored = dataset_->valueAt(recNo, index.column());
        return stored.isValid() ? QVariant(ColorFromStored(stored.toLongLong())) : QVariant();
    }
    case Qt::EditRole: return dataset_->valueAt(recNo, index.column());
    case Qt::CheckStateRole:
        if (kind != FieldKind::Bool) return {};
        return dataset_->valueAt(recNo, index.column()).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
        if (size_t(index.column()) < columnLookups_.size() && columnLookups_[size_t(index.column())]) return {};
        if (kind == FieldKind::Int || kind == FieldKind::LargeInt || kind == FieldKind::Float ||
            kind == FieldKind::AutoInc)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case ColumnTextLimit::WidthRole: return kind == FieldKind::Text ? dataset_->field(index.column())->size() : 0;
    default: return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !dataset_ || section >= columns_) return {};
    return dataset_->field(section)->label();
}

bool DatasetModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || !dataset_ ||
        section < 0 || section >= columns_)
        return false;
    dataset_->field(section)->setLabel(value.toString());
    emit headerDataChanged(Qt::Horizontal, section, section);
    return true;
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!editable_ || !index.isValid() || !dataset_ || index.column() >= columns_ ||
        readOnlyFields_.contains(dataset_->field(index.column())->name(), Qt::CaseInsensitive))
        return flags;
    return flags | (dataset_->field(index.column())->kind() == FieldKind::Bool ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
    if (role != Qt::EditRole && role != Qt::CheckStateRole) return false;
    const int recNo = RecNoOfRow(index.row());
    Dataset& dataset = *dataset_;
    const QVariant typed = role == Qt::CheckStateRole ? QVariant(value.toInt() == Qt::Checked) : value;
    // An editor closed on the value it was given changes nothing: the row stays as stored.
    const QVariant stored = dataset.valueAt(recNo, index.column());
    if (dataset.state() == Dataset::State::Browse &&
        (typed == stored || (!stored.isValid() && typed.typeId() == QMetaType::QString && typed.toString().isEmpty())))
        return true;
    // Only the row being changed takes values; another row waits for its post or cancel.
    if (dataset.state() == Dataset::State::Browse && (!dataset.moveTo(recNo) || !dataset.edit())) return false;
    if (dataset.recNo() != recNo) return false;
    return dataset.field(index.column())->setValue(typed);
}

void DatasetModel::SetColumnReadOnly(const QString& fieldName, bool readOnly) {
    readOnlyFields_.removeAll(fieldName);
    if (readOnly) readOnlyFields_ << fieldName;
}

void DatasetModel::SetFilterText(const QString& text) {
    if (text == filter_) return;
    filter_ = text;
    rearrange();
}

void DatasetModel::sort(int column, Qt::SortOrder order) {
    sortColumn_ = column;
    sortOrder_ = order;
    // The rows still to come, and those of every later read, come with the first of this
    // order first: the list shows them sorted from its first rows.
    if (dataset_ && dataset_->isOpen()) dataset_->setLeadingOrder(leadingTerms());
    rearrange();
}

// The sort as the dataset's leading order: the sorted column, then the tie-breaks.
QStringList DatasetModel::leadingTerms() const {
    QStringList terms;
    if (!dataset_ || !dataset_->isOpen() || sortColumn_ < 0 || sortColumn_ >= columns_) return terms;
    terms << dataset_->field(sortColumn_)->name() + (sortOrder_ == Qt::DescendingOrder ? QStringLiteral(" DESC") : QString());
    for (const int tieBreak : tieBreaks_)
        if (tieBreak != sortColumn_ && tieBreak >= 0 && tieBreak < columns_) terms << dataset_->field(tieBreak)->name();
    return terms;
}

// The records of the rows read that lead in the order asked for, while the rest is read: the
// first of that order, shown sorted before every row is in; 0 when the rows came otherwise.
int DatasetModel::leadingRecords() const {
    if (!dataset_ || !dataset_->isOpen() || dataset_->isFullyLoaded() || sortColumn_ < 0) return 0;
    const QStringList terms = leadingTerms();
    return !terms.isEmpty() && dataset_->leadingOrderRead() == terms ? dataset_->leadingRecordCount() : 0;
}

// The rows in the filter and order asked for: at once over a few, else in a pass.
void DatasetModel::rearrange() {
    arrangeOnceLoaded_ = false;
    if (!arrangedAtOnce()) return startPass();
    pass_.reset();
    beginResetModel();
    rebuild();
    endResetModel();
    emit Reloaded();
}

bool DatasetModel::arrangedAtOnce() const {
    return !dataset_ || !dataset_->isOpen() ||
           (dataset_->isFullyLoaded() && dataset_->loadedRecordCount() <= RowsAtOnce());
}
// A window sets its lookups each time it shows, also when the windows over it close; the
// same names again change no cell, and a rebuild would filter and sort every row again.
void DatasetModel::SetLookup(const QString& fieldName, QHash<QString, QString> names) {
    if (const auto found = lookups_.find(fieldName); found != lookups_.end() && found->second == names) return;
    lookups_[fieldName] = std::move(names);
    reload();
}

void DatasetModel::SetShownText(const QString& fieldName, const QString& textFieldName) {
    if (const auto found = shownTexts_.find(fieldName); found != shownTexts_.end() && found->second == textFieldName)
        return;
    shownTexts_[fieldName] = textFieldName;
    reload();
}

QHash<QString, QString> DatasetModel::Lookup(const QString& fieldName) const {
    const auto found = lookups_.find(fieldName);
    return found == lookups_.end() ? QHash<QString, QString>() : found->second;
}

int DatasetModel::RecNoOfRow(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)] : -1;
}

// The grid asks at every move of the dataset's cursor, so this must not scan the rows.
int DatasetModel::RowOfRecNo(int recNo) const {
    return recNo >= 0 && recNo < int(rowOfRecNo_.size()) ? rowOfRecNo_[size_t(recNo)] : -1;
}

void DatasetModel::indexRows() {
    rowOfRecNo_.assign(dataset_ && dataset_->isOpen() ? size_t(dataset_->loadedRecordCount()) : 0, -1);
    for (size_t row = 0; row < rows_.size(); ++row) rowOfRecNo_[size_t(rows_[row])] = int(row);
}

// Rows read after the dataset opened come in at the end: a filter looks at them as they
// come, a sort places them once the last is in.
void DatasetModel::append(int firstRecNo) {
    if (pass_) return;   // the pass takes them when it is done
    int last = dataset_->loadedRecordCount() - 1;
    if (sortColumn_ >= 0 && sortColumn_ < columns_) {
        arrangeOnceLoaded_ = !dataset_->isFullyLoaded();
        // The last rows in: a few are placed at once, so that what reads the rows next has them all.
        if (!arrangeOnceLoaded_) return rearrange();
        // Until then the leading rows show, sorted; rows read otherwise show as they come,
        // after the others.
        if (const int leading = leadingRecords(); leading > 0) {
            if (firstRecNo >= leading) return;
            last = leading - 1;
            // The first leading rows after none say their order: the header's arrow shows it.
            if (const std::pair sorted{sortColumn_, sortOrder_}; shownSort_ != sorted) {
                shownSort_ = sorted;
                emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
            }
        }
    }
    if (filter_.isEmpty() && firstRecNo != int(rows_.size())) {
        reload();
        return;
    }
    RowNumbers added(size_t(last + 1 - firstRecNo));
    std::iota(added.begin(), added.end(), firstRecNo);
    if (!filter_.isEmpty()) {
        RowNumbers kept;
        filterRows({added.data(), added.size()}, added.size(), kept);
        added = std::move(kept);
    }
    rowOfRecNo_.resize(size_t(last + 1), -1);
    shownLoaded_ = last + 1;
    if (added.empty()) return;
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + added.size()) - 1);
    for (int recNo : added) {
        rowOfRecNo_[size_t(recNo)] = int(rows_.size());
        rows_.push_back(recNo);
    }
    endInsertRows();
}
void DatasetModel::reload() {
    pass_.reset();
    filterThreads_.clear();
    arrangeOnceLoaded_ = false;
    beginResetModel();
    columns_ = dataset_ && dataset_->isOpen() ? dataset_->fieldCount() : 0;
    columnLookups_.assign(size_t(columns_), nullptr);
    for (const auto& [field, names] : lookups_)
        if (const Field* found = dataset_ && dataset_->isOpen() ? dataset_->findField(field) : nullptr)
            for (int column = 0; column < columns_; ++column)
                if (dataset_->field(column) == found) columnLookups_[size_t(column)] = &names;
    columnTexts_.assign(size_t(columns_), -1);
    const auto columnOf = [this](const QString& name) {
        const Field* found = dataset_->findField(name);
        for (int column = 0; found && column < columns_; ++column)
            if (dataset_->field(column) == found) return column;
        return -1;
    };
    for (const auto& [field, text] : shownTexts_)
        if (const int column = columns_ > 0 ? columnOf(field) : -1; column >= 0) columnTexts_[size_t(column)] = columnOf(text);
    // A closed dataset (a refresh between its close and open) keeps the sort for its rows.
    if (columns_ > 0 && sortColumn_ >= columns_) sortColumn_ = -1;
    const bool arranged = filter_.isEmpty() && sortColumn_ < 0;
    if (arranged || arrangedAtOnce()) {
        rebuild();
    } else {
        // Until the pass has them the rows read show as they are, or only those leading in
        // the order asked for, unless a filter hides them.
        const int leading = filter_.isEmpty() ? leadingRecords() : 0;
        shownLoaded_ = filter_.isEmpty() && dataset_ && dataset_->isOpen() ? dataset_->loadedRecordCount() : 0;
        rows_.resize(size_t(leading > 0 ? leading : shownLoaded_));
        std::iota(rows_.begin(), rows_.end(), 0);
        shownFilter_.clear();
        shownSort_ = leading > 0 ? std::pair(sortColumn_, sortOrder_) : std::pair(-1, Qt::AscendingOrder);
        indexRows();
    }
    endResetModel();
    // The deleted row's neighbour as shown becomes the current record; the record numbers
    // after the deleted one have moved up by one.
    if (deletedRecNo_ >= 0) {
        const int neighbour = neighbourRecNo_ > deletedRecNo_ ? neighbourRecNo_ - 1 : neighbourRecNo_;
        deletedRecNo_ = neighbourRecNo_ = -1;
        if (neighbour >= 0 && dataset_ && dataset_->recNo() != neighbour) dataset_->moveTo(neighbour);
    }
    emit Reloaded();
    if (!arranged && !arrangedAtOnce()) startPass();
}

void DatasetModel::noteNeighbourOfDeleted() {
    const int row = RowOfRecNo(dataset_->recNo());
    deletedRecNo_ = row >= 0 ? dataset_->recNo() : -1;
    neighbourRecNo_ = row < 0 ? -1 : RecNoOfRow(row + 1 < rowCount() ? row + 1 : row - 1);
}

void DatasetModel::rebuild() {
    placeRows();
    indexRows();
}

// The rows that pass the filter, in the sort order: all in memory, no query.
void DatasetModel::placeRows() {
    rows_.clear();
    shownFilter_ = filter_;
    shownSort_ = {sortColumn_, sortOrder_};
    shownLoaded_ = dataset_ && dataset_->isOpen() ? dataset_->loadedRecordCount() : 0;
    if (!dataset_ || !dataset_->isOpen()) return;
    RowNumbers all(static_cast<size_t>(shownLoaded_));
    std::iota(all.begin(), all.end(), 0);
    if (filter_.isEmpty())
        rows_ = std::move(all);
    else
        filterRows({all.data(), all.size()}, all.size(), rows_);
    const std::vector<int> columns = sortColumns();
    std::vector<SortValues> values = sortValuesOf(columns);
    for (size_t at = 0; at < columns.size(); ++at) takeSortValues(columns[at], rows_, 0, rows_.size(), values[at]);
    sortRows(rows_, values);
}

// What the values of each column are to be sorted as: a text column by the collation of
// the program's language.
std::vector<DatasetModel::SortValues> DatasetModel::sortValuesOf(const std::vector<int>& columns) const {
    std::vector<SortValues> values(columns.size());
    for (size_t at = 0; at < columns.size(); ++at) {
        const FieldKind kind = dataset_->field(columns[at])->kind();
        values[at].descending = columns[at] == sortColumn_ && sortOrder_ == Qt::DescendingOrder;
        values[at].text = kind == FieldKind::Text || kind == FieldKind::Memo;
        if (values[at].text) values[at].locale = collationLocale();
    }
    return values;
}

// The columns to sort by, in turn: the tie-breaks, then the sorted column. The sort is
// stable, so rows equal in the sorted column keep the tie-breaks' order.
std::vector<int> DatasetModel::sortColumns() const {
    std::vector<int> columns;
    if (sortColumn_ < 0 || sortColumn_ >= columns_) return columns;
    for (auto tieBreak = tieBreaks_.rbegin(); tieBreak != tieBreaks_.rend(); ++tieBreak)
        if (*tieBreak != sortColumn_ && *tieBreak >= 0 && *tieBreak < columns_) columns.push_back(*tieBreak);
    columns.push_back(sortColumn_);
    return columns;
}

// Appends to `kept` those of the first `count` candidates whose cells show the filter, in
// order, and returns how many were looked at: all of them, or with a budget those looked at
// until it is spent (at least a slice). The rows are filtered a slice at a time on several
// threads, each taking the next slice, so that tens of thousands still answer at once and a
// step of a pass keeps every core on the filter for its whole budget.
size_t DatasetModel::filterRows(const Candidates& candidates, size_t count, RowNumbers& kept, qint64 budgetMs) {
    using namespace ParallelSlices;
    std::vector<int> columns;
    for (int column : filterColumns_)
        if (column < columns_) columns.push_back(column);
    if (columns.empty()) {
        columns.resize(size_t(columns_));
        std::iota(columns.begin(), columns.end(), 0);
    }
    // The filter matches what the cells show: a colour box shows no text.
    std::erase(columns, colorColumn_);
    // Slices small enough that a step ends soon after its budget.
    constexpr size_t kRowsPerSlice = 1024;
    const size_t sliceCount = (count + kRowsPerSlice - 1) / kRowsPerSlice;
    const int threads = threadsFor(int(count), 2 * int(kRowsPerSlice));
    std::vector<std::vector<int>> slices(sliceCount);
    const CaseFoldedSearch search(filter_);
    const DateForm dates;
    // Days folded in another language show other texts.
    if (!filterThreads_.empty() && !(filterThreads_.front().dates == dates)) filterThreads_.clear();
    while (filterThreads_.size() < size_t(threads)) filterThreads_.emplace_back(dates, size_t(columns_));
    std::vector<FilterColumn> filterColumns;
    QString needle;
    if (search.usable()) filterColumns = filterColumnsFor(columns, search);
    else needle = searchFoldedText(filter_);
    const auto shows = [&](int recNo, FilterThread& own) {
        if (search.usable()) return rowShowsFilter(recNo, filterColumns, search, own);
        for (int column : columns)
            if (searchFoldedText(shownText(recNo, column, &own.dates)).contains(needle)) return true;
        return false;
    };
    QElapsedTimer spent;
    spent.start();
    std::atomic<size_t> taken = 0;
    const size_t looked = forFirstTasks(
        sliceCount, threads, [&] { return budgetMs < 0 || spent.elapsed() < budgetMs; },
        [&] {
            return [&, own = &filterThreads_[taken++]](size_t slice) {
                const size_t end = std::min(count, (slice + 1) * kRowsPerSlice);
                for (size_t place = slice * kRowsPerSlice; place < end; ++place)
                    if (const int recNo = candidates.at(place); shows(recNo, *own)) slices[slice].push_back(recNo);
            };
        });
    for (size_t slice = 0; slice < looked; ++slice) kept.insert(kept.end(), slices[slice].begin(), slices[slice].end());
    return std::min(count, looked * kRowsPerSlice);
}

// Rows[begin, end)'s values in the column, on several threads, by their places among the
// rows: a text column's texts as stored, another's values.
void DatasetModel::takeSortValues(int column, const RowNumbers& rows, size_t begin, size_t end,
                                  SortValues& values) const {
    using namespace ParallelSlices;
    const Dataset* dataset = dataset_.data();
    if (values.text) {
        values.texts.reserve(rows.size());
        values.texts.take(begin, end, [dataset, &rows, column](size_t at, TextBlocks::Text& utf8) {
            const PackedRow& row = dataset->packedRowAt(rows[at]);
            std::string_view stored;
            if (row.isNull(column)) return false;
            if (row.textAt(column, stored))
                utf8.append(stored);
            else
                utf8.append(row.at(column).toString().toStdString());
            return true;
        });
        return;
    }
    // Grown piece by piece within room made once: a million values' memory is touched
    // as they are taken, not in one step.
    values.values.reserve(rows.size());
    if (values.values.size() < end) values.values.resize(end);
    const int threads = threadsFor(int(end - begin));
    forEachSlice(sliceBounds(int(end - begin), threads), threads, [&] {
        return [&](size_t, int from, int to) {
            for (int at = from; at < to; ++at)
                values.values[begin + size_t(at)] = dataset->valueAt(rows[begin + size_t(at)], column);
        };
    });
}

// A pass over many rows: the filter's candidates are the rows the shorter filter kept when
// the text only grew (their order stands when the sort did not change), else every row read.
void DatasetModel::startPass() {
    const bool keptStands = !arrangeOnceLoaded_ && !shownFilter_.isEmpty() && dataset_ && dataset_->isOpen() &&
                            shownLoaded_ == dataset_->loadedRecordCount() &&
                            searchFoldedText(filter_).contains(searchFoldedText(shownFilter_));
    const std::pair<int, Qt::SortOrder> order{sortColumn_, sortOrder_};
    // A pass under way for a shorter text, to the same order, goes on with the longer one:
    // what it kept and what it has still to look at, sorted after as it would have been:
    // keys typed fast narrow one pass instead of each beginning another.
    const bool underWayStands = pass_ && pass_->filtering && !pass_->filter.isEmpty() && pass_->order == order &&
                                searchFoldedText(filter_).contains(searchFoldedText(pass_->filter));
    auto pass = std::make_unique<Pass>();
    pass->number = ++passes_;
    pass->loaded = dataset_ && dataset_->isOpen() ? dataset_->loadedRecordCount() : 0;
    pass->filtering = !filter_.isEmpty();
    pass->filter = filter_;
    pass->order = order;
    if (underWayStands) {
        pass->loaded = pass_->loaded;
        pass->candidates = std::move(pass_->rows);
        pass->candidates.insert(pass->candidates.end(), pass_->candidates.begin() + qsizetype(pass_->next),
                                pass_->candidates.end());
        pass->unlisted = pass_->unlisted;
        pass->unlistedEnd = pass_->unlistedEnd;
        pass->sortColumns = pass_->sortColumns;
    } else if (keptStands) {
        pass->candidates = rows_;
        if (shownSort_ != order) pass->sortColumns = sortColumns();
    } else {
        pass->candidates.reserve(size_t(pass->loaded));
        pass->unlistedEnd = pass->loaded;
        pass->sortColumns = sortColumns();
    }
    // Room for every row kept, touched only as rows are kept.
    if (pass->filtering) pass->rows.reserve(pass->candidatesLeft());
    pass->values = sortValuesOf(pass->sortColumns);
    // Rows still to come are sorted once the last is in; a filter looks at them as they come.
    if (!pass->sortColumns.empty() && dataset_ && !dataset_->isFullyLoaded()) {
        pass_.reset();
        arrangeOnceLoaded_ = true;
        return;
    }
    pass_ = std::move(pass);
    passTimer_->start(0);
}

// One step of the pass, within the pace's budget, then the window's events.
void DatasetModel::passStep() {
    if (!pass_) return;
    Pass& pass = *pass_;
    RowPace& pace = pass.pace;
    pace.startStep();
    for (;;) {
        if (pass.filtering && pass.candidatesLeft() > 0) {
            // The filter comes first in a pass, and takes the step's whole budget.
            const Candidates candidates{pass.candidates.data() + pass.next, pass.candidates.size() - pass.next,
                                        pass.unlisted};
            pass.lookedAt(filterRows(candidates, pass.candidatesLeft(), pass.rows, RowPace::StepMs()));
            if (pass.candidatesLeft() > 0) break;
            continue;
        }
        if (!pass.filtering && pass.unlisted < pass.unlistedEnd) {
            const size_t piece = pace.nextPiece(size_t(pass.unlistedEnd - pass.unlisted));
            if (piece == 0) break;
            pass.listCandidates(piece);
            pace.pieceDone(piece);
            continue;
        }
        if (pass.filtering || !pass.candidates.empty()) {
            if (!pass.filtering) pass.rows = std::move(pass.candidates);
            pass.filtering = false;
            pass.candidates = {};
            pace.newRows();
        }
        if (pass.valuesColumn < pass.sortColumns.size() && !pass.rows.empty()) {
            const size_t piece = pace.nextPiece(pass.rows.size() - pass.valuesTaken);
            if (piece == 0) break;
            SortValues& taking = pass.values[pass.valuesColumn];
            takeSortValues(pass.sortColumns[pass.valuesColumn], pass.rows, pass.valuesTaken, pass.valuesTaken + piece, taking);
            pace.pieceDone(piece);
            pass.valuesTaken += piece;
            if (pass.valuesTaken == pass.rows.size()) {
                ++pass.valuesColumn;
                pass.valuesTaken = 0;
                pace.newRows();
            }
            continue;
        }
        if (pass.sortColumns.empty() || pass.rows.empty()) return applyPass(std::move(pass.rows));
        return sortOnThread();
    }
    passTimer_->start(0);
}

void DatasetModel::sortOnThread() {
    auto job = std::make_shared<Pass::SortJob>();
    job->model = this;
    job->rows = std::move(pass_->rows);
    job->columns = std::move(pass_->values);
    pass_->job = job;
    const int number = pass_->number;
    QThreadPool::globalInstance()->start([job, number] {
        sortRows(job->rows, job->columns);
        {
            const std::lock_guard<std::mutex> held(job->lock);
            if (job->model)
                QMetaObject::invokeMethod(job->model, [model = job->model, job, number] {
                    if (model->pass_ && model->pass_->number == number) model->applyPass(std::move(job->rows));
                }, Qt::QueuedConnection);
        }
        // A million texts are freed here, not in the window's thread, once the rows are on their way.
        job->columns.clear();
    });
}

void DatasetModel::applyPass(RowNumbers rows) {
    const int covered = pass_->loaded;
    pass_.reset();
    beginResetModel();
    rows_ = std::move(rows);
    shownFilter_ = filter_;
    shownSort_ = {sortColumn_, sortOrder_};
    shownLoaded_ = covered;
    indexRows();
    endResetModel();
    emit Reloaded();
    if (dataset_ && dataset_->isOpen() && dataset_->loadedRecordCount() > covered) append(covered);
}

std::vector<DatasetModel::FilterColumn> DatasetModel::filterColumnsFor(const std::vector<int>& columns,
                                                                       const CaseFoldedSearch& search) const {
    std::vector<FilterColumn> filterColumns;
    std::string folded;
    for (int column : columns) {
        FilterColumn filterColumn;
        filterColumn.column = column;
        const FieldKind kind = dataset_->field(column)->kind();
        filterColumn.textKind = kind == FieldKind::Text || kind == FieldKind::Memo;
        const bool number = kind == FieldKind::Int || kind == FieldKind::LargeInt || kind == FieldKind::AutoInc;
        const auto* names = size_t(column) < columnLookups_.size() ? columnLookups_[size_t(column)] : nullptr;
        if (size_t(column) < columnTexts_.size() && columnTexts_[size_t(column)] >= 0) {
            filterColumn.reading = FilterColumn::Reading::Shown;
        } else if (names) {
            if (filterColumn.textKind || number) {
                filterColumn.reading = FilterColumn::Reading::Key;
                for (auto name = names->begin(); name != names->end(); ++name) {
                    folded.clear();
                    CaseFoldedSearch::appendText(folded, name.value());
                    if (search.foundIn(folded)) filterColumn.matchingKeys.push_back(name.key().toStdString());
                }
                std::sort(filterColumn.matchingKeys.begin(), filterColumn.matchingKeys.end());
            }
        } else if (kind == FieldKind::Bool || kind == FieldKind::Blob) {
            continue;   // such a cell shows no text
        } else if (filterColumn.textKind) {
            filterColumn.reading = FilterColumn::Reading::Stored;
        } else if (number) {
            filterColumn.reading = FilterColumn::Reading::Number;
        } else if (kind == FieldKind::Date || kind == FieldKind::DateTime) {
            filterColumn.reading = FilterColumn::Reading::Date;
        }
        filterColumns.push_back(std::move(filterColumn));
    }
    return filterColumns;
}

// Folds the row's shown texts into `texts` and searches them once; a look-up's key among
// the matching ones answers at once.
bool DatasetModel::rowShowsFilter(int recNo, const std::vector<FilterColumn>& columns, const CaseFoldedSearch& search,
                                  FilterThread& thread) const {
    const PackedRow& row = dataset_->packedRowAt(recNo);
    std::string& texts = thread.texts;
    texts.clear();
    for (const FilterColumn& filterColumn : columns) {
        if (filterColumn.reading == FilterColumn::Reading::Key) {
            if (const std::optional<bool> matching = keyMatches(row, filterColumn)) {
                if (*matching) return true;
                continue;
            }
        }
        appendFoldedCell(row, recNo, filterColumn, thread, texts);
    }
    return search.foundIn(texts);
}

// Whether a look-up cell's key is among the matching ones; nothing for a key that a QString
// reads otherwise than its bytes, whose name is then looked at.
std::optional<bool> DatasetModel::keyMatches(const PackedRow& row, const FilterColumn& filterColumn) {
    const int column = filterColumn.column;
    if (row.isNull(column)) return false;
    char digits[24];
    std::string_view key;
    qint64 number = 0;
    if (row.integerAt(column, number))
        key = std::string_view(digits, size_t(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
    else if (!filterColumn.textKind || !row.textAt(column, key) ||
             std::any_of(key.begin(), key.end(), [](char c) { return c & 0x80; }))
        return std::nullopt;
    return std::binary_search(filterColumn.matchingKeys.begin(), filterColumn.matchingKeys.end(), key);
}

// Appends what the cell shows, folded and closed, to `texts`; nothing for a NULL cell.
void DatasetModel::appendFoldedCell(const PackedRow& row, int recNo, const FilterColumn& filterColumn,
                                    FilterThread& thread, std::string& texts) const {
    const int column = filterColumn.column;
    if (filterColumn.reading != FilterColumn::Reading::Shown && row.isNull(column)) return;
    std::string_view text;
    qint64 number = 0;
    switch (filterColumn.reading) {
    case FilterColumn::Reading::Stored:
        if (row.textAt(column, text)) return CaseFoldedSearch::appendUtf8(texts, text);
        [[fallthrough]];
    case FilterColumn::Reading::Number:
        if (row.integerAt(column, number)) return CaseFoldedSearch::appendInteger(texts, number);
        break;
    case FilterColumn::Reading::Date: {
        // What a date cell shows follows from its stored value alone, a text or a date-time.
        if (!row.storedAt(column, text)) break;
        FilterThread::FoldedDates& foldedDates = thread.foldedDates[size_t(column)];
        auto known = foldedDates.find(text);
        if (known == foldedDates.end()) {
            std::string folded;
            CaseFoldedSearch::appendText(folded, shownText(recNo, column, &thread.dates));
            if (foldedDates.size() >= FilterThread::kKnownDates) {
                texts += folded;
                return;
            }
            known = foldedDates.emplace(std::string(text), std::move(folded)).first;
        }
        texts += known->second;
        return;
    }
    case FilterColumn::Reading::Key:
    case FilterColumn::Reading::Shown: break;
    }
    CaseFoldedSearch::appendText(texts, shownText(recNo, column, &thread.dates));
}

int DatasetModel::FindRow(int column, const QString& beginning, int fromRow, int rowsLooked) const {
    const int count = int(rows_.size());
    if (!dataset_ || !dataset_->isOpen() || column < 0 || column >= columns_ || count == 0) return -1;
    rowsLooked = std::min(rowsLooked, count);
    const CaseFoldedSearch search(beginning);
    if (column == colorColumn_ || !search.usable()) return -1;
    std::vector<FilterColumn> filterColumns = filterColumnsFor({column}, search);
    if (filterColumns.empty()) return -1;   // a column that shows no text
    FilterColumn& filterColumn = filterColumns.front();
    if (filterColumn.reading == FilterColumn::Reading::Key) filterColumn.reading = FilterColumn::Reading::Shown;
    fromRow = std::clamp(fromRow, 0, count - 1);
    const DateForm dates;
    // The rows from fromRow on, then those before it, a stretch at a time: each stretch is
    // cut into slices that the threads look at side by side, and the first slice that holds
    // a row beginning with the text holds the row found.
    constexpr int kRowsPerSlice = 4096;
    constexpr int kSlicesPerStretch = 64;
    std::vector<FilterThread> threads;
    for (int looked = 0; looked < rowsLooked;) {
        const int stretch = std::min(rowsLooked - looked, kRowsPerSlice * kSlicesPerStretch);
        const int threadCount = ParallelSlices::threadsFor(stretch);
        while (threads.size() < size_t(threadCount)) threads.emplace_back(dates, size_t(columns_));
        const std::vector<int> bounds =
            ParallelSlices::sliceBounds(stretch, threadCount == 1 ? 1 : std::max(1, stretch / kRowsPerSlice));
        std::vector<int> firstOfSlice(bounds.size() - 1, -1);
        std::atomic<size_t> taken = 0;
        std::atomic<size_t> foundIn = firstOfSlice.size();   // the first slice known to hold a row found
        ParallelSlices::forEachSlice(bounds, threadCount, [&] {
            return [&, own = &threads[taken++]](size_t slice, int from, int to) {
                if (slice > foundIn) return;
                for (int at = from; at < to; ++at) {
                    const int row = (fromRow + looked + at) % count;
                    const int recNo = rows_[size_t(row)];
                    own->texts.clear();
                    appendFoldedCell(dataset_->packedRowAt(recNo), recNo, filterColumn, *own, own->texts);
                    if (search.begins(own->texts)) {
                        firstOfSlice[slice] = row;
                        for (size_t known = foundIn; slice < known && !foundIn.compare_exchange_weak(known, slice);) {}
                        return;
                    }
                }
            };
        });
        for (const int row : firstOfSlice)
            if (row >= 0) return row;
        looked += stretch;
    }
    return -1;
}

std::optional<int> DatasetModel::FindRowInOrder(int column, const QString& beginning, int fromRow) const {
    const int count = int(rows_.size());
    if (!dataset_ || !dataset_->isOpen() || count == 0 || shownSort_ != std::pair(column, Qt::AscendingOrder) ||
        ShowsText(column) || column == colorColumn_)
        return std::nullopt;
    const FieldKind kind = dataset_->field(column)->kind();
    const CaseFoldedSearch search(beginning);
    if ((kind != FieldKind::Text && kind != FieldKind::Memo) || !search.usable()) return std::nullopt;
    const CollatedBeginning collated(collationLocale(), beginning);
    const auto sortsBefore = [&](int recNo) {
        const PackedRow& row = dataset_->packedRowAt(recNo);
        std::string_view text;
        return row.isNull(column) || !row.textAt(column, text) || collated.SortsBefore(text);
    };
    std::string folded;
    const auto begins = [&](int row) {
        const int recNo = rows_[size_t(row)];
        folded.clear();
        const PackedRow& packed = dataset_->packedRowAt(recNo);
        std::string_view text;
        if (packed.isNull(column) || !packed.textAt(column, text)) return false;
        CaseFoldedSearch::appendUtf8(folded, text);
        return search.begins(folded);
    };
    fromRow = std::clamp(fromRow, 0, count - 1);
    for (const auto& [first, last] : {std::pair(fromRow, count), std::pair(0, fromRow)}) {
        const auto at = std::partition_point(rows_.begin() + first, rows_.begin() + last, sortsBefore);
        if (const int row = int(at - rows_.begin()); row < last && begins(row)) return row;
    }
    return std::nullopt;
}

// Orders rows by the values taken of them, column after column, each sort stable.
void DatasetModel::sortRows(RowNumbers& rows, const std::vector<SortValues>& columns) {
    if (columns.empty()) return;
    RowNumbers order(rows.size());   // places among the rows as they were
    std::iota(order.begin(), order.end(), 0);
    for (const SortValues& column : columns) sortBy(order, column);
    RowNumbers sorted(rows.size());
    for (size_t at = 0; at < order.size(); ++at) sorted[at] = rows[size_t(order[at])];
    rows = std::move(sorted);
}

// Stable, by values taken before: nulls first.
void DatasetModel::sortBy(RowNumbers& order, const SortValues& values) {
    if (values.text) return values.texts.sort(order, values.locale, values.descending);
    const auto& stored = values.values;
    ParallelSlices::sortInSlices(order, [&stored, descending = values.descending](int a, int b) {
        if (descending) std::swap(a, b);
        const QVariant& va = stored[size_t(a)];
        const QVariant& vb = stored[size_t(b)];
        if (!va.isValid() || !vb.isValid()) return !va.isValid() && vb.isValid();
        return QVariant::compare(va, vb) == QPartialOrdering::Less;
    });
}
