/*
 * Keeps in rows_ the source rows that pass the filter items, ascending, and serves them as a flat
 * proxy. Filtering runs in timed slices: refilter starts again inside a reset, filterSome moves
 * looked_ on until its budget is spent, and a zero-interval single-shot timer calls filterMore,
 * which appends what it found as inserted rows. Filter changes and source removals or layout
 * changes go through changed, which waits for EndUpdate while updating_ is above zero and
 * otherwise remakes the rows as one reset. Rows the source appends at its end are instead filtered
 * as they come.
 */
#include "platform/grid/GridFilter.h"

#include "platform/data/LikePattern.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

const char* operatorText(GridFilterItem::Operator op) {
    switch (op) {
    case GridFilterItem::Operator::Equal: return "=";
    case GridFilterItem::Operator::NotEqual: return "<>";
    case GridFilterItem::Operator::Less: return "<";
    case GridFilterItem::Operator::LessOrEqual: return "<=";
    case GridFilterItem::Operator::Greater: return ">";
    case GridFilterItem::Operator::GreaterOrEqual: return ">=";
    case GridFilterItem::Operator::Like: return "LIKE";
    }
    return "";
}

// -1, 0, 1; 2 when the two cannot be ordered.
int compareValues(const QVariant& cell, const QVariant& value) {
    // QVariant::compare orders values it can compare; an unordered result (different or null
    // types) becomes 2 and falls through to the conversions below.
    const int ordering = [&] {
        const QPartialOrdering order = QVariant::compare(cell, value);
        if (order == QPartialOrdering::Less) return -1;
        if (order == QPartialOrdering::Greater) return 1;
        if (order == QPartialOrdering::Equivalent) return 0;
        return 2;
    }();
    if (ordering != 2) return ordering;
    // A key read as text against a number, a boolean column against 1 or 0, a
    // date-time against a date.
    bool cellNumber = false, valueNumber = false;
    // Each flag reports whether its side converts to a number, so text "12" against 5 gives 1 when
    // compare leaves them unordered; booleans are kept out so a flag is never ordered as a number.
    const double a = cell.toDouble(&cellNumber), b = value.toDouble(&valueNumber);
    if (cellNumber && valueNumber && cell.typeId() != QMetaType::Bool && value.typeId() != QMetaType::Bool)
        return a < b ? -1 : a > b ? 1 : 0;
    // With a boolean on either side only equality is decided: equal truth values give 0, anything
    // else 2, so Less and Greater never match a flag.
    if (cell.typeId() == QMetaType::Bool || value.typeId() == QMetaType::Bool)
        return cell.toBool() == value.toBool() ? 0 : 2;
    if (cell.typeId() == QMetaType::QDateTime && value.typeId() == QMetaType::QDate) {
        // The date is taken as midnight in the cell's time spec, so 10:30 on a day against that
        // day's date gives 1.
        const QDateTime day(value.toDate(), QTime(0, 0), cell.toDateTime().timeSpec());
        return cell.toDateTime() < day ? -1 : cell.toDateTime() > day ? 1 : 0;
    }
    return 2;
}

}  // namespace

GridFilterModel::GridFilterModel(QObject* parent) : QAbstractProxyModel(parent) {
    // Each timeout runs one slice and filterMore restarts the timer while rows remain, so the
    // event loop runs between slices.
    nextSlice_ = new QTimer(this);
    nextSlice_->setSingleShot(true);
    nextSlice_->setInterval(0);
    connect(nextSlice_, &QTimer::timeout, this, [this] { filterMore(SliceMs); });
}

void GridFilterModel::setSourceModel(QAbstractItemModel* source) {
    // Switching sources is one reset; the old source's connections to this model are dropped first
    // so its signals stop reaching the lambdas.
    beginResetModel();
    if (sourceModel()) disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(source, &QAbstractItemModel::modelReset, this, [this] {
            // Inside an update the new rows wait for the filter the update makes.
            if (updating_ > 0) {
                rows_.clear();
                // Setting looked_ to the row count marks every row as seen, so no slice runs until
                // EndUpdate's remake starts over.
                looked_ = sourceModel()->rowCount();
                nextSlice_->stop();
                dirty_ = true;
            } else {
                refilter();
            }
            endResetModel();
        });
        connect(source, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { sourceRowsInserted(first, last); });
        // Rows that go or move in other ways than a reset: the rows anew.
        connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { changed(); });
        connect(source, &QAbstractItemModel::layoutChanged, this, [this] { changed(); });
        // A cell change keeps the shown rows as they are, without testing them again; since the
        // changed source rows are not mapped, the whole column range over every shown row is
        // reported.
        connect(source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
            if (!rows_.empty())
                emit dataChanged(index(0, from.column()), index(int(rows_.size()) - 1, to.column()));
        });
        connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    }
    refilter();
    endResetModel();
}

void GridFilterModel::refilter() {
    // Must run inside a reset, because rows_ is emptied without telling views; the first slice
    // fills rows_ before endResetModel and later slices arrive as inserts.
    rows_.clear();
    looked_ = 0;
    filterSome(rows_, SliceMs);
    if (looking()) nextSlice_->start();
    else nextSlice_->stop();
}

// The source rows from looked_ on, until the budget is spent; the clock is read every
// thousand rows, so a small list is filtered whole at once.
void GridFilterModel::filterSome(std::vector<int>& rows, qint64 budgetMs) {
    const int count = sourceModel() ? sourceModel()->rowCount() : 0;
    QElapsedTimer spent;
    spent.start();
    // first keeps the clock from being read on the first row of a call; with looked_ at 1000 the
    // first check falls at 1024. On return looked_ is the row not yet tested, and a negative
    // budget never stops early.
    for (const int first = looked_; looked_ < count; ++looked_) {
        if (looked_ != first && looked_ % 1024 == 0 && budgetMs >= 0 && spent.elapsed() >= budgetMs) return;
        if (accepts(looked_)) rows.push_back(looked_);
    }
}

void GridFilterModel::filterMore(qint64 budgetMs) {
    if (!looking()) return;
    std::vector<int> more;
    filterSome(more, budgetMs);
    if (!more.empty()) {
        // The new rows are source rows beyond every one in rows_, so appending keeps it ascending;
        // 10 shown plus 3 found inserts proxy rows 10 to 12.
        beginInsertRows({}, int(rows_.size()), int(rows_.size() + more.size()) - 1);
        rows_.insert(rows_.end(), more.begin(), more.end());
        endInsertRows();
    }
    // A negative budget has tested every row left, so the timer is restarted only for timed
    // slices.
    if (looking() && budgetMs >= 0) nextSlice_->start();
}

// Rows appended by the source join in order, after those still to be looked at; others
// make the rows anew.
void GridFilterModel::sourceRowsInserted(int first, int last) {
    // Only an append at the source's end, at or past the rows already seen, is taken row by row;
    // any other insert, or one during an update, goes through changed. A scheduled slice will
    // reach the new rows on its own.
    if (updating_ > 0 || first < looked_ || last != sourceModel()->rowCount() - 1) return changed();
    if (!nextSlice_->isActive()) filterMore(SliceMs);
}

bool GridFilterModel::looking() const { return sourceModel() && looked_ < sourceModel()->rowCount(); }

bool GridFilterModel::Filtering() const {
    // Still filtering while a slicing source lists, since its later rows have not reached this
    // model yet.
    const auto* sliced = dynamic_cast<const ListsInSlices*>(sourceModel());
    return looking() || (sliced && sliced->Listing());
}

void GridFilterModel::FilterAll() {
    // The source lists its remaining rows first; filterMore with a negative budget then tests
    // every row still unseen in one go.
    if (auto* sliced = dynamic_cast<ListsInSlices*>(sourceModel())) sliced->ListAll();
    nextSlice_->stop();
    filterMore(-1);
}

QModelIndex GridFilterModel::mapToSource(const QModelIndex& proxyIndex) const {
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.row() >= int(rows_.size())) return {};
    return sourceModel()->index(rows_[size_t(proxyIndex.row())], proxyIndex.column());
}

QModelIndex GridFilterModel::mapFromSource(const QModelIndex& sourceIndex) const {
    if (!sourceIndex.isValid()) return {};
    // rows_ is ascending, so a binary search finds the proxy row; a source row the filter dropped
    // maps to an invalid index.
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), sourceIndex.row());
    if (it == rows_.end() || *it != sourceIndex.row()) return {};
    return index(int(it - rows_.begin()), sourceIndex.column());
}

QModelIndex GridFilterModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return {};
    return createIndex(row, column);
}

QModelIndex GridFilterModel::parent(const QModelIndex&) const { return {}; }

int GridFilterModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int GridFilterModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

void GridFilterModel::BeginUpdate() { ++updating_; }

void GridFilterModel::EndUpdate() {
    // Updates nest: only the outermost EndUpdate remakes, and only if something changed meanwhile;
    // an EndUpdate at zero does nothing.
    if (updating_ > 0 && --updating_ == 0 && dirty_) {
        dirty_ = false;
        remake();
    }
}

void GridFilterModel::changed() {
    if (updating_ > 0) {
        dirty_ = true;
        return;
    }
    remake();
}

void GridFilterModel::remake() {
    beginResetModel();
    refilter();
    endResetModel();
    emit FilterChanged();
}

void GridFilterModel::Clear() {
    items_.clear();
    or_ = false;
    active_ = false;
    changed();
}

void GridFilterModel::SetOr(bool joinedByOr) {
    or_ = joinedByOr;
    changed();
}

void GridFilterModel::Add(int column, GridFilterItem::Operator op, const QVariant& value, const QString& displayText,
                          std::function<bool(int sourceRow)> test) {
    // A LIKE pattern is split once here instead of for every row; other operators keep an empty
    // list.
    items_.push_back({column, op, value, displayText,
                      op == GridFilterItem::Operator::Like ? LikePieces(value.toString()) : QStringList(), std::move(test)});
    changed();
}

void GridFilterModel::SetActive(bool active) {
    active_ = active;
    changed();
}

void GridFilterModel::TranslateDisplayTexts(const std::function<QString(const GridFilterItem&)>& translate) {
    // Only the shown texts change, so nothing is filtered again; FilterChanged still fires because
    // FilterText reads them.
    for (GridFilterItem& item : items_) item.displayText = translate(item);
    emit FilterChanged();
}

QString GridFilterModel::FilterText() const {
    if (!active_ || items_.empty() || !sourceModel()) return {};
    QStringList parts;
    for (const GridFilterItem& item : items_)
        parts << sourceModel()->headerData(item.column, Qt::Horizontal, Qt::DisplayRole).toString() + u' ' +
                     QLatin1String(operatorText(item.op)) + u' ' + item.displayText;
    // Two items joined by AND read "Name LIKE %a% Y Age > 3", the joining word passed through
    // Translate.
    return parts.join(u' ' + Translate(or_ ? QStringLiteral("O") : QStringLiteral("Y")) + u' ');
}

bool GridFilterModel::matches(const GridFilterItem& item, int sourceRow) const {
    // A test, when given, decides alone; column, operator and value are not consulted.
    if (item.test) return item.test(sourceRow);
    const QModelIndex cell = sourceModel()->index(sourceRow, item.column);
    if (item.op == GridFilterItem::Operator::Like)
        return LikeMatches(cell.data(Qt::DisplayRole).toString(), item.likePieces);
    const QVariant value = cell.data(Qt::EditRole);
    // Only NotEqual accepts an absent or null cell; every other operator rejects it before
    // compareValues is reached.
    if (!value.isValid() || value.isNull()) return item.op == GridFilterItem::Operator::NotEqual;
    const int order = compareValues(value, item.value);
    switch (item.op) {
    case GridFilterItem::Operator::Equal: return order == 0;
    case GridFilterItem::Operator::NotEqual: return order != 0;
    // An unordered result (2) fails every operator here except NotEqual, which accepts it.
    case GridFilterItem::Operator::Less: return order == -1;
    case GridFilterItem::Operator::LessOrEqual: return order == -1 || order == 0;
    case GridFilterItem::Operator::Greater: return order == 1;
    case GridFilterItem::Operator::GreaterOrEqual: return order == 1 || order == 0;
    case GridFilterItem::Operator::Like: break;
    }
    return false;
}

bool GridFilterModel::accepts(int sourceRow) const {
    // An inactive or empty filter passes every row.
    if (!active_ || items_.empty()) return true;
    for (const GridFilterItem& item : items_) {
        const bool match = matches(item, sourceRow);
        // Under OR the first match accepts and under AND the first miss rejects; reaching the end
        // means AND matched every item and OR matched none.
        if (or_ && match) return true;
        if (!or_ && !match) return false;
    }
    return !or_;
}
