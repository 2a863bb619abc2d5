#include "platform/grid/DatasetModel.h"

#include "platform/data/Dataset.h"
#include "platform/data/Field.h"
#include "platform/data/PackedRow.h"
#include "platform/grid/CaseFoldedSearch.h"
#include "platform/data/SearchFolding.h"
#include "platform/data/SqliteFunctions.h"
#include "platform/editors/TypedDate.h"
#include "shell/StoredColor.h"

#include <QCollator>
#include <QScopedValueRollback>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <numeric>
#include <optional>
#include <thread>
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

// The short form of the program's language that date cells show. Working it out asks the
// default locale, which every thread shares: the threads of a filter would queue on it cell
// by cell, so a pass over many cells works it out once.
struct DatasetModel::DateForm {
    QLocale locale = collationLocale();
    QString format = ShownDateFormat(locale);

    QString day(const QDate& date) const { return locale.toString(date, format); }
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
// count shared with the others), the row's folded texts, and by filtered column each
// stored date's folded shown text, since many rows share a day (a column of days and one
// of moments show the same stored text differently).
struct DatasetModel::FilterThread {
    static constexpr size_t kKnownDates = 1 << 16;   // per column: every day of 179 years
    using FoldedDates = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
    FilterThread(const DateForm& form, size_t columns) : dates(form), foldedDates(columns) {}
    DateForm dates;
    std::string texts;
    std::vector<FoldedDates> foldedDates;
};

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

void DatasetModel::SetDataset(Dataset* dataset) {
    if (dataset_) disconnect(dataset_, nullptr, this, nullptr);
    dataset_ = dataset;
    if (dataset) {
        connect(dataset, &Dataset::rowsChanged, this, &DatasetModel::reload);
        connect(dataset, &Dataset::afterClose, this, &DatasetModel::reload);
        connect(dataset, &Dataset::rowsAppended, this, &DatasetModel::append);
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
    if (lookedUp) return columnLookups_[size_t(column)]->value(value.toString());
    switch (kind) {
    case FieldKind::Date: return form().day(value.toDate());
    case FieldKind::DateTime: {
        const QDateTime at = value.toDateTime();
        return form().dateTime(at.date(), at.time());
    }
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
    if (!text.isEmpty()) fetchAll();
    filter_ = text;
    beginResetModel();
    rebuild();
    endResetModel();
    emit Reloaded();
}

void DatasetModel::sort(int column, Qt::SortOrder order) {
    if (column >= 0) fetchAll();
    sortColumn_ = column;
    sortOrder_ = order;
    beginResetModel();
    rebuild();
    endResetModel();
    emit Reloaded();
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

// Rows read after the dataset opened come in at the end; with a sort or a filter they
// are placed among the others by a whole rebuild.
void DatasetModel::append(int firstRecNo) {
    if (fetching_) return;   // the rebuild that asked for the rows places them
    if (sortColumn_ >= 0 || !filter_.isEmpty() || firstRecNo != int(rows_.size())) {
        reload();
        return;
    }
    const int last = dataset_->loadedRecordCount() - 1;
    beginInsertRows({}, firstRecNo, last);
    rowOfRecNo_.resize(size_t(last + 1), -1);
    for (int recNo = firstRecNo; recNo <= last; ++recNo) {
        rowOfRecNo_[size_t(recNo)] = int(rows_.size());
        rows_.push_back(recNo);
    }
    endInsertRows();
}

void DatasetModel::reload() {
    if (sortColumn_ >= 0 || !filter_.isEmpty()) fetchAll();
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
    rebuild();
    endResetModel();
    // The deleted row's neighbour as shown becomes the current record; the record numbers
    // after the deleted one have moved up by one.
    if (deletedRecNo_ >= 0) {
        const int neighbour = neighbourRecNo_ > deletedRecNo_ ? neighbourRecNo_ - 1 : neighbourRecNo_;
        deletedRecNo_ = neighbourRecNo_ = -1;
        if (neighbour >= 0 && dataset_ && dataset_->recNo() != neighbour) dataset_->moveTo(neighbour);
    }
    emit Reloaded();
}

void DatasetModel::noteNeighbourOfDeleted() {
    const int row = RowOfRecNo(dataset_->recNo());
    deletedRecNo_ = row >= 0 ? dataset_->recNo() : -1;
    neighbourRecNo_ = row < 0 ? -1 : RecNoOfRow(row + 1 < rowCount() ? row + 1 : row - 1);
}

// Sorting and filtering are over every row, so they wait for the rest to be read.
void DatasetModel::fetchAll() {
    if (!dataset_ || !dataset_->isOpen() || dataset_->isFullyLoaded()) return;
    const QScopedValueRollback<bool> fetching(fetching_, true);
    dataset_->fetchAll();
}

namespace {

// Threads for a pass over `count` rows: one per 10,000 rows, as many as there are cores.
int threadsFor(int count) {
    constexpr int kRowsPerThread = 10000;
    return std::clamp(std::min(QThread::idealThreadCount(), count / kRowsPerThread), 1, 8);
}

// Bounds of `slices` slices of [0, count), as equal as they come.
std::vector<int> sliceBounds(int count, int slices) {
    std::vector<int> bounds;
    for (int i = 0; i <= slices; ++i) bounds.push_back(int(qint64(count) * i / slices));
    return bounds;
}

// work(slice, begin, end) for every slice, on `threads` threads, this one among them, each
// taking the next slice no other has taken: a thread slowed by other programs on its core
// leaves its share to the others instead of keeping the rest waiting. makeWork() gives
// each thread its own work; returns when every slice is done. The rows are only read
// meanwhile: the dataset does not change while the model rebuilds.
template <typename MakeWork>
void forEachSlice(const std::vector<int>& bounds, int threads, MakeWork&& makeWork) {
    std::atomic<size_t> next = 0;
    const auto run = [&] {
        auto work = makeWork();
        for (size_t slice = next++; slice + 1 < bounds.size(); slice = next++)
            work(slice, bounds[slice], bounds[slice + 1]);
    };
    std::vector<std::thread> helpers;
    for (int helper = 1; helper < threads; ++helper) helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers) helper.join();
}

// Sorts each slice of `rows` on its own thread, then merges the sorted slices; stable
// like one std::stable_sort, since the slices keep their order and merges prefer the left.
template <typename Less>
void sortInSlices(std::vector<int>& rows, const Less& less, const std::function<void(int, int)>& prepare) {
    const int threads = threadsFor(int(rows.size()));
    const std::vector<int> bounds = sliceBounds(int(rows.size()), threads);
    forEachSlice(bounds, threads, [&] {
        return [&](size_t, int begin, int end) {
            prepare(begin, end);
            std::stable_sort(rows.begin() + begin, rows.begin() + end, less);
        };
    });
    for (size_t width = 1; width + 1 < bounds.size(); width *= 2)
        for (size_t left = 0; left + width + 1 < bounds.size(); left += 2 * width) {
            const size_t right = std::min(left + 2 * width, bounds.size() - 1);
            std::inplace_merge(rows.begin() + bounds[left], rows.begin() + bounds[left + width],
                               rows.begin() + bounds[right], less);
        }
}

}  // namespace

void DatasetModel::rebuild() {
    placeRows();
    indexRows();
}

// The rows that pass the filter, in the sort order: all in memory, no query. Both run
// over slices of the rows on several threads, so that tens of thousands of rows still
// answer at once.
void DatasetModel::placeRows() {
    rows_.clear();
    if (!dataset_ || !dataset_->isOpen()) return;
    const Dataset* dataset = dataset_.data();
    const int count = dataset->loadedRecordCount();
    if (filter_.isEmpty()) {
        rows_.resize(size_t(count));
        std::iota(rows_.begin(), rows_.end(), 0);
    } else {
        std::vector<int> columns;
        for (int column : filterColumns_)
            if (column < columns_) columns.push_back(column);
        if (columns.empty()) {
            columns.resize(size_t(columns_));
            std::iota(columns.begin(), columns.end(), 0);
        }
        // The filter matches what the cells show: a colour box shows no text.
        std::erase(columns, colorColumn_);
        // Many more slices than threads, so that the threads end together.
        constexpr int kRowsPerSlice = 4096;
        const int threads = threadsFor(count);
        const std::vector<int> bounds = sliceBounds(count, threads == 1 ? 1 : std::max(threads, count / kRowsPerSlice));
        std::vector<std::vector<int>> kept(bounds.size() - 1);
        const CaseFoldedSearch search(filter_);
        const DateForm dates;
        if (search.usable()) {
            const std::vector<FilterColumn> filterColumns = filterColumnsFor(columns, search);
            forEachSlice(bounds, threads, [&] {
                return [&, own = FilterThread(dates, filterColumns.size())](size_t slice, int begin, int end) mutable {
                    for (int recNo = begin; recNo < end; ++recNo)
                        if (rowShowsFilter(recNo, filterColumns, search, own)) kept[slice].push_back(recNo);
                };
            });
        } else {
            const QString needle = searchFoldedText(filter_);
            forEachSlice(bounds, threads, [&] {
                return [&, ownDates = dates](size_t slice, int begin, int end) {
                    for (int recNo = begin; recNo < end; ++recNo)
                        for (int column : columns)
                            if (searchFoldedText(shownText(recNo, column, &ownDates)).contains(needle)) {
                                kept[slice].push_back(recNo);
                                break;
                            }
                };
            });
        }
        for (const std::vector<int>& slice : kept) rows_.insert(rows_.end(), slice.begin(), slice.end());
    }
    if (sortColumn_ < 0 || sortColumn_ >= columns_) return;
    // The sort is stable: rows equal in the sorted column keep the tie-breaks' order.
    for (auto tieBreak = tieBreaks_.rbegin(); tieBreak != tieBreaks_.rend(); ++tieBreak)
        if (*tieBreak != sortColumn_ && *tieBreak >= 0 && *tieBreak < columns_) sortRows(*tieBreak, false);
    sortRows(sortColumn_, sortOrder_ == Qt::DescendingOrder);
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
    for (size_t at = 0; at < columns.size(); ++at) {
        const FilterColumn& filterColumn = columns[at];
        const int column = filterColumn.column;
        if (filterColumn.reading != FilterColumn::Reading::Shown && row.isNull(column)) continue;
        std::string_view text;
        qint64 number = 0;
        switch (filterColumn.reading) {
        case FilterColumn::Reading::Stored:
            if (row.textAt(column, text)) {
                CaseFoldedSearch::appendUtf8(texts, text);
                continue;
            }
            [[fallthrough]];
        case FilterColumn::Reading::Number:
            if (row.integerAt(column, number)) {
                CaseFoldedSearch::appendInteger(texts, number);
                continue;
            }
            break;
        case FilterColumn::Reading::Key: {
            char digits[24];
            std::string_view key;
            if (row.integerAt(column, number))
                key = std::string_view(digits, size_t(std::to_chars(digits, digits + sizeof digits, number).ptr - digits));
            else if (!filterColumn.textKind || !row.textAt(column, key) ||
                     std::any_of(key.begin(), key.end(), [](char c) { return c & 0x80; }))
                break;   // a key that a QString reads otherwise than its bytes
            if (std::binary_search(filterColumn.matchingKeys.begin(), filterColumn.matchingKeys.end(), key))
                return true;
            continue;
        }
        case FilterColumn::Reading::Date: {
            // What a date cell shows follows from its stored text alone.
            if (!row.textAt(column, text)) break;
            FilterThread::FoldedDates& foldedDates = thread.foldedDates[at];
            auto known = foldedDates.find(text);
            if (known == foldedDates.end()) {
                std::string folded;
                CaseFoldedSearch::appendText(folded, shownText(recNo, column, &thread.dates));
                if (foldedDates.size() >= FilterThread::kKnownDates) {
                    texts += folded;
                    continue;
                }
                known = foldedDates.emplace(std::string(text), std::move(folded)).first;
            }
            texts += known->second;
            continue;
        }
        case FilterColumn::Reading::Shown: break;
        }
        CaseFoldedSearch::appendText(texts, shownText(recNo, column, &thread.dates));
    }
    return search.foundIn(texts);
}

// Each row's sort value is taken once; nulls sort first.
void DatasetModel::sortRows(int column, bool descending) {
    const Dataset* dataset = dataset_.data();
    const int count = dataset->loadedRecordCount();
    const FieldKind kind = dataset->field(column)->kind();
    const auto ordered = [descending](auto&& less) {
        return [descending, less](int a, int b) { return descending ? less(b, a) : less(a, b); };
    };
    if (kind == FieldKind::Text || kind == FieldKind::Memo) {
        std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(count));
        const QLocale locale = collationLocale();
        sortInSlices(rows_, ordered([&keys](int a, int b) {
                         const auto& ka = keys[size_t(a)];
                         const auto& kb = keys[size_t(b)];
                         if (!ka || !kb) return !ka && kb;
                         return ka->compare(*kb) < 0;
                     }),
                     [&](int begin, int end) {
                         QCollator collator(locale);   // one per thread
                         for (int i = begin; i < end; ++i) {
                             const int recNo = rows_[size_t(i)];
                             const QVariant v = dataset->valueAt(recNo, column);
                             if (v.isValid()) keys[size_t(recNo)] = collator.sortKey(v.toString());
                         }
                     });
        return;
    }
    std::vector<QVariant> values(static_cast<size_t>(count));
    sortInSlices(rows_, ordered([&values](int a, int b) {
                     const QVariant& va = values[size_t(a)];
                     const QVariant& vb = values[size_t(b)];
                     if (!va.isValid() || !vb.isValid()) return !va.isValid() && vb.isValid();
                     return QVariant::compare(va, vb) == QPartialOrdering::Less;
                 }),
                 [&](int begin, int end) {
                     for (int i = begin; i < end; ++i) {
                         const int recNo = rows_[size_t(i)];
                         values[size_t(recNo)] = dataset->valueAt(recNo, column);
                     }
                 });
}
