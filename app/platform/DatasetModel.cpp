/*
 * Presents a Dataset as a Qt table model whose view rows are a list of record numbers, rows_,
 * pointing into the dataset's loaded records. SetDataset wires the dataset's signals: a change or
 * a close rebuilds the whole list through reload, and rows read later go through append. Filtering
 * and sorting work on that list alone, in memory. Because they must see every record, they first
 * have the dataset read the rest, with fetching_ set so that an append arriving meanwhile is
 * ignored. Reloaded follows each full rebuild, and RecNoOfRow and RowOfRecNo translate between
 * view rows and records.
 */
#include "platform/DatasetModel.h"

#include "platform/Dataset.h"
#include "platform/SqliteFunctions.h"
#include "StoredColor.h"

#include <QCollator>
#include <QScopedValueRollback>

#include <algorithm>
#include <numeric>
#include <optional>

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

void DatasetModel::SetDataset(Dataset* dataset) {
    // Only this model's own connections to the previous dataset are dropped; its other listeners
    // keep theirs.
    if (dataset_) disconnect(dataset_, nullptr, this, nullptr);
    dataset_ = dataset;
    if (dataset) {
        connect(dataset, &Dataset::rowsChanged, this, &DatasetModel::reload);
        connect(dataset, &Dataset::afterClose, this, &DatasetModel::reload);
        connect(dataset, &Dataset::rowsAppended, this, &DatasetModel::append);
    }
    reload();
}

int DatasetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int DatasetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

// Display and filtering share this text, so a filter matches what the user sees: Bool and Blob
// give empty text and never match, and a DateTime at exactly 00:00 shows only dd/MM/yyyy.
QString DatasetModel::DisplayText(int recNo, int column) const {
    if (!dataset_) return {};
    const QVariant value = dataset_->valueAt(recNo, column);
    if (!value.isValid()) return {};
    switch (dataset_->field(column)->kind()) {
    case FieldKind::Date: return value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    case FieldKind::DateTime: {
        const QDateTime at = value.toDateTime();
        return at.time() == QTime(0, 0) ? at.date().toString(QStringLiteral("dd/MM/yyyy"))
                                        : at.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    }
    case FieldKind::Bool: return {};
    case FieldKind::Blob: return {};
    default: return value.toString();
    }
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !dataset_ || index.row() >= int(rows_.size())) return {};
    const int recNo = rows_[size_t(index.row())];
    const FieldKind kind = dataset_->field(index.column())->kind();
    switch (role) {
    case Qt::DisplayRole:
        // The colour column shows no text; instead, its stored number becomes a colour under the
        // decoration role.
        return index.column() == colorColumn_ ? QString() : DisplayText(recNo, index.column());
    case Qt::DecorationRole: {
        if (index.column() != colorColumn_) return {};
        const QVariant stored = dataset_->valueAt(recNo, index.column());
        return stored.isValid() ? QVariant(ColorFromStored(stored.toLongLong())) : QVariant();
    }
    case Qt::CheckStateRole:
        if (kind != FieldKind::Bool) return {};
        return dataset_->valueAt(recNo, index.column()).toBool() ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole:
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

void DatasetModel::SetFilterText(const QString& text) {
    if (text == filter_) return;
    // A non-empty filter needs every record, while clearing the filter reads nothing more.
    if (!text.isEmpty()) fetchAll();
    filter_ = text;
    beginResetModel();
    rebuild();
    endResetModel();
    emit Reloaded();
}

void DatasetModel::sort(int column, Qt::SortOrder order) {
    // Column -1 means no sort and reads nothing more.
    if (column >= 0) fetchAll();
    sortColumn_ = column;
    sortOrder_ = order;
    beginResetModel();
    rebuild();
    endResetModel();
    emit Reloaded();
}

int DatasetModel::RecNoOfRow(int row) const {
    return row >= 0 && row < int(rows_.size()) ? rows_[size_t(row)] : -1;
}

// This is a linear search, and it gives -1 for a record that is filtered out or not loaded.
int DatasetModel::RowOfRecNo(int recNo) const {
    const auto it = std::find(rows_.begin(), rows_.end(), recNo);
    return it == rows_.end() ? -1 : int(it - rows_.begin());
}

// Rows read after the dataset opened come in at the end; with a sort or a filter they
// are placed among the others by a whole rebuild.
void DatasetModel::append(int firstRecNo) {
    if (fetching_) return;   // the rebuild that asked for the rows places them
    // Rows go on the end only when the list is unsorted, unfiltered and holds exactly the records
    // before firstRecNo. For example, with 50 rows, firstRecNo 50 and loadedRecordCount 80, view
    // rows 50 to 79 are inserted; firstRecNo 60 with 50 rows falls back to reload.
    if (sortColumn_ >= 0 || !filter_.isEmpty() || firstRecNo != int(rows_.size())) {
        reload();
        return;
    }
    const int last = dataset_->loadedRecordCount() - 1;
    beginInsertRows({}, firstRecNo, last);
    for (int recNo = firstRecNo; recNo <= last; ++recNo) rows_.push_back(recNo);
    endInsertRows();
}

void DatasetModel::reload() {
    if (sortColumn_ >= 0 || !filter_.isEmpty()) fetchAll();
    beginResetModel();
    columns_ = dataset_ && dataset_->isOpen() ? dataset_->fieldCount() : 0;
    // If the newly opened dataset lacks the sort column, the model falls back to no sort instead
    // of sorting on a missing field.
    if (sortColumn_ >= columns_) sortColumn_ = -1;
    rebuild();
    endResetModel();
    emit Reloaded();
}

// Sorting and filtering are over every row, so they wait for the rest to be read.
void DatasetModel::fetchAll() {
    if (!dataset_ || !dataset_->isOpen() || dataset_->isFullyLoaded()) return;
    // fetching_ is restored on leaving, so appends are ignored only while this read runs.
    const QScopedValueRollback<bool> fetching(fetching_, true);
    dataset_->fetchAll();
}

// The rows that pass the filter, in the sort order: all in memory, no query.
void DatasetModel::rebuild() {
    rows_.clear();
    if (!dataset_ || !dataset_->isOpen()) return;
    const int count = dataset_->loadedRecordCount();
    if (filter_.isEmpty()) {
        rows_.resize(size_t(count));
        std::iota(rows_.begin(), rows_.end(), 0);
    } else {
        // An empty filterColumns_ means every column is searched, and listed columns at or past
        // columns_ are skipped.
        std::vector<int> columns = filterColumns_;
        if (columns.empty()) {
            columns.resize(size_t(columns_));
            std::iota(columns.begin(), columns.end(), 0);
        }
        rows_.reserve(size_t(count));
        // Each record is kept on its first matching column, compared case-insensitively.
        for (int recNo = 0; recNo < count; ++recNo)
            for (int column : columns)
                if (column < columns_ && DisplayText(recNo, column).contains(filter_, Qt::CaseInsensitive)) {
                    rows_.push_back(recNo);
                    break;
                }
    }
    if (sortColumn_ < 0 || sortColumn_ >= columns_) return;

    // Each row's sort value is taken once; nulls sort first.
    const FieldKind kind = dataset_->field(sortColumn_)->kind();
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    const auto ordered = [descending](auto&& less) {
        return [descending, less](int a, int b) { return descending ? less(b, a) : less(a, b); };
    };
    if (kind == FieldKind::Text || kind == FieldKind::Memo) {
        QCollator collator(collationLocale());
        // Keys are indexed by record number and sized to every loaded record, so a record that was
        // filtered out just leaves an empty slot.
        std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(count));
        for (int recNo : rows_) {
            const QVariant v = dataset_->valueAt(recNo, sortColumn_);
            if (v.isValid()) keys[size_t(recNo)] = collator.sortKey(v.toString());
        }
        std::stable_sort(rows_.begin(), rows_.end(), ordered([&keys](int a, int b) {
                             const auto& ka = keys[size_t(a)];
                             const auto& kb = keys[size_t(b)];
                             // A null is less than any value and equal to another null. Nulls
                             // therefore come first ascending and, through ordered's swap, last
                             // descending, and stable_sort keeps equal rows in record order.
                             if (!ka || !kb) return !ka && kb;
                             return ka->compare(*kb) < 0;
                         }));
        return;
    }
    std::vector<QVariant> values(static_cast<size_t>(count));
    for (int recNo : rows_) values[size_t(recNo)] = dataset_->valueAt(recNo, sortColumn_);
    std::stable_sort(rows_.begin(), rows_.end(), ordered([&values](int a, int b) {
                         const QVariant& va = values[size_t(a)];
                         const QVariant& vb = values[size_t(b)];
                         if (!va.isValid() || !vb.isValid()) return !va.isValid() && vb.isValid();
                         return QVariant::compare(va, vb) == QPartialOrdering::Less;
                     }));
}
