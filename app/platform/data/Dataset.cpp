#include "platform/data/Dataset.h"
#include "platform/data/FailureReason.h"

#include "platform/data/ColumnText.h"
#include "platform/data/DataText.h"
#include "platform/data/SaveRefusal.h"
#include "platform/data/SqliteFunctions.h"

#include "platform/data/Connection.h"
#include "platform/data/PackedRow.h"
#include "platform/data/PacedRelease.h"
#include "platform/data/Placeholders.h"
#include "platform/data/ResultRows.h"
#include "platform/data/RowBlocks.h"
#include "platform/data/StaleWrite.h"
#include "platform/data/TableSchema.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <limits>
#include <optional>

#include <sqlite3.h>

// Rows hold values as the driver delivered them or as a field set them, packed; a
// field converts to its kind when read, so opening a large list costs no conversions.
struct Dataset::Row {
    PackedRow values;
};

struct Dataset::Change {
    enum class Kind { Insert, Modify, Delete };
    Kind kind;
    std::shared_ptr<Row> row;
    PackedRow original;             // values as read (Modify, Delete)
    int position = 0;               // index in rows_ when deleted, to put it back
};

struct Dataset::FilterTerm {
    QString name;
    enum class Op { Equal, NotEqual, Like } op = Op::Equal;
    QVariant literal;               // invalid: NULL; double for a number
    QRegularExpression pattern;     // Like: the literal's wildcards, any letter case
    int group = 0;                  // terms of one group are ANDed; the groups are ORed
};

namespace {

// Values as they are stored: date-times as ISO text, booleans as 0/1.
QVariant storageValue(FieldKind kind, const QVariant& value) {
    QVariant typed;
    if (!convertToKind(kind, value, typed) || !typed.isValid())
        return value.isValid() && !value.isNull() ? value : QVariant();
    switch (kind) {
    case FieldKind::DateTime:
        return typed.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs);
    case FieldKind::Date:
        return typed.toDate().toString(u"yyyy-MM-dd"_qs);
    case FieldKind::Bool:
        return typed.toBool() ? 1 : 0;
    default:
        return typed;
    }
}

bool sameValue(FieldKind kind, const QVariant& a, const QVariant& b) {
    QVariant x, y;
    convertToKind(kind, a, x);
    convertToKind(kind, b, y);
    if (x.isValid() != y.isValid())
        return false;
    return !x.isValid() || x == y;
}

// Every dataset of the window's thread, where a list looks for another that holds its rows.
std::vector<Dataset*>& windowDatasets() {
    static std::vector<Dataset*> datasets;
    return datasets;
}

bool onWindowThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// What has been written to the database: on a file, rows through the program's connection,
// anything through another connection or program, and any column added or dropped; on a
// server, where its log of changes stands, which any change moves. Equal twice, nothing was
// written in between. Empty where it cannot be told.
std::optional<std::array<qint64, 3>> databaseWrites(Connection& connection) {
    if (connection.dialect() == SqlDialect::MySql) {
        const QVariant position = connection.othersChangeMark();
        return position.isValid() ? std::optional(std::array<qint64, 3>{position.toLongLong(), 0, 0}) : std::nullopt;
    }
    sqlite3* handle = sqliteHandle(connection.database());
    if (!handle)
        return std::nullopt;
    const QVariant data = connection.scalar(u"PRAGMA data_version"_qs);
    const QVariant schema = connection.scalar(u"PRAGMA schema_version"_qs);
    if (!data.isValid() || !schema.isValid())
        return std::nullopt;
    return std::array<qint64, 3>{sqlite3_total_changes64(handle), data.toLongLong(), schema.toLongLong()};
}

// Keys, sorted, asked after one by one for a million rows: a bit each over their span when it is
// not much wider than a table's keys, so that each is told in a step; else found by halving.
class SortedKeys {
public:
    explicit SortedKeys(const std::vector<qint64>& keys) : keys_(keys) {
        constexpr quint64 kWidestSpan = quint64(1) << 27;   // 16 MB of bits
        if (keys.empty() || quint64(keys.back()) - quint64(keys.front()) >= kWidestSpan)
            return;
        low_ = keys.front();
        bits_.resize(size_t(offset(keys.back())) + 1);
        for (const qint64 key : keys)
            bits_[size_t(offset(key))] = true;
    }
    bool contains(qint64 key) const {
        if (bits_.empty())
            return std::binary_search(keys_.begin(), keys_.end(), key);
        return key >= low_ && offset(key) < bits_.size() && bits_[size_t(offset(key))];
    }

private:
    quint64 offset(qint64 key) const { return quint64(key) - quint64(low_); }   // from low_, never overflowing

    const std::vector<qint64>& keys_;
    qint64 low_ = 0;
    std::vector<bool> bits_;
};

} // namespace

Dataset::Dataset(Connection* connection, QObject* parent)
    : QObject(parent), connection_(connection), blocks_(std::make_shared<RowBlocks>()), sliceTimer_(new QTimer(this)) {
    sliceTimer_->setSingleShot(true);
    connect(sliceTimer_, &QTimer::timeout, this, [this] { readSlice(sliceRows_, kSliceMs); });
    if ((listed_ = onWindowThread()))
        windowDatasets().push_back(this);
}

Dataset::~Dataset() {
    auto& datasets = windowDatasets();
    if (listed_)
        datasets.erase(std::remove(datasets.begin(), datasets.end(), this), datasets.end());
    releaseRows();
}

// Freeing a million rows takes a tenth of a second: a long list's rows are freed a piece
// at a time between the window's events, so that closing or reading it again leaves the
// window its events and the next list its heap; then their blocks go back to the system,
// unless a row still held elsewhere (by a change not applied) holds them, which frees them
// when it goes. The row being edited is a copy of its own.
void Dataset::releaseRows() {
    static constexpr size_t kFreedAtOnce = 10000;
    // The rows go before their blocks: a row reads its first byte as it is freed.
    struct Released {
        std::shared_ptr<RowBlocks> blocks;
        Rows rows;
    };
    auto released = std::make_shared<Released>(Released{std::move(blocks_), std::move(rows_)});
    rows_.clear();
    blocks_ = std::make_shared<RowBlocks>();
    if (released->rows.size() <= kFreedAtOnce)
        return;
    PacedRelease::Add([released] {
        Rows& rows = released->rows;
        if (!rows.empty()) {
            rows.erase(rows.end() - std::ptrdiff_t(std::min(rows.size(), kFreedAtOnce)), rows.end());
            return false;
        }
        return !released->blocks || released->blocks.use_count() > 1 || released->blocks->releaseSome();
    });
}

namespace {

// A row read and its count lie in the list's blocks with its bytes: made one allocation
// each, a million rows spread over the heap among what the window made meanwhile, which
// kept tens of megabytes of them resident once the list closed. Each row holds the blocks,
// so that one a change still holds outlives the list safely.
template <typename T>
struct InRowBlocks {
    using value_type = T;

    explicit InRowBlocks(std::shared_ptr<RowBlocks> blocks) : blocks(std::move(blocks)) {}
    template <typename U>
    InRowBlocks(const InRowBlocks<U>& other) : blocks(other.blocks) {}

    T* allocate(size_t count) { return reinterpret_cast<T*>(blocks->allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T*, size_t) noexcept {}   // given back with the blocks
    template <typename U>
    bool operator==(const InRowBlocks<U>& other) const {
        return blocks == other.blocks;
    }

    std::shared_ptr<RowBlocks> blocks;
};

}  // namespace

void Dataset::keepRow(Rows& rows, const std::shared_ptr<RowBlocks>& blocks, PackedRow&& row) {
    row.keepIn(*blocks);
    rows.push_back(std::allocate_shared<Row>(InRowBlocks<Row>(blocks), Row{std::move(row)}));
}

void Dataset::setParameter(const QString& name, const QVariant& value) {
    for (int i = 0; i < parameterNames_.size(); ++i)
        if (parameterNames_[i].compare(name, Qt::CaseInsensitive) == 0) {
            parameterValues_[i] = value;
            return;
        }
    parameterNames_.append(name);
    parameterValues_.append(value);
}

QVariant Dataset::parameter(const QString& name) const {
    for (int i = 0; i < parameterNames_.size(); ++i)
        if (parameterNames_[i].compare(name, Qt::CaseInsensitive) == 0)
            return parameterValues_[i];
    return {};
}

void Dataset::clearParameters() {
    parameterNames_.clear();
    parameterValues_.clear();
}

QString Dataset::updateTable() const {
    if (!updateTable_.isEmpty())
        return updateTable_;
    static const QRegularExpression from(u"\\bFROM\\s+([A-Za-z_][A-Za-z0-9_]*)"_qs,
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = from.match(sql_);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool Dataset::open() {
    return openReading(std::numeric_limits<int>::max(), false);
}

bool Dataset::openInSlices(int firstRows, int sliceRows) {
    sliceRows_ = std::max(1, sliceRows);
    firstRows_ = std::max(1, firstRows);
    return openReading(firstRows_, false);
}

bool Dataset::refreshInSlices(int firstRows, int sliceRows) {
    sliceRows_ = std::max(1, sliceRows);
    firstRows_ = std::max(1, firstRows);
    return openReading(firstRows_, true);
}

void Dataset::setLeadingOrder(const QStringList& terms) {
    if (terms == leadingOrder_)
        return;
    leadingOrder_ = terms;
    // The rows read so far are not the first of the new order: the read starts again, and
    // the cursor is where the first rows put it, not on the record it was on, unless a
    // record is still sought.
    const bool seeking = !sought_.fields.isEmpty();
    if (reader_ && state_ == State::Browse && openReading(firstRows_, true) && !seeking)
        sought_ = {};
}

int Dataset::leadingRecordCount() const {
    return int(std::lower_bound(visible_.begin(), visible_.end(), int(leadingRows_)) - visible_.begin());
}

// The query's first `rows` rows in the leading order, with the key's columns of its rows;
// empty when the query or the database cannot give them.
QString Dataset::leadingStatement(int rows, std::vector<int>& keyColumns) const {
    keyColumns.clear();
    if (leadingOrder_.isEmpty() || !connection_ || fields_.empty() ||
        (connection_->dialect() != SqlDialect::Sqlite && connection_->dialect() != SqlDialect::MySql))
        return {};
    static const QRegularExpression unorderable(u"\\b(LIMIT|UNION|GROUP\\s+BY)\\b"_qs, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression orderBy(u"\\s+ORDER\\s+BY\\s+[^()']*$"_qs, QRegularExpression::CaseInsensitiveOption);
    if (sql_.contains(unorderable))
        return {};
    for (const auto& field : fields_)
        if (field->isKey())
            keyColumns.push_back(field->index());
    if (keyColumns.empty())
        return {};
    QStringList terms;
    for (const QString& term : leadingOrder_) {
        const bool descending = term.endsWith(u" DESC"_qs, Qt::CaseInsensitive);
        const Field* field = findField(descending ? term.chopped(5) : term);
        if (!field)
            return {};
        const bool text = field->kind() == FieldKind::Text || field->kind() == FieldKind::Memo;
        const QString column = quoteIdentifier(connection_->dialect(), field->name());
        terms << (text ? orderByText(connection_->dialect(), column) : column) +
                     (descending ? u" DESC"_qs : QString());
    }
    QString sql = sql_.trimmed();
    sql.remove(orderBy);
    return sql + u" ORDER BY "_qs + terms.join(u", "_qs) + u" LIMIT "_qs + QString::number(rows);
}

// The query as ranges of its whole-number key, read at once when a list reads it in slices:
// only a plain read of one table's rows, in no order or in its key's, whose key is one column
// of whole numbers. False when it cannot be cut so.
bool Dataset::rangedRows(KeyRangedRows& ranged) const {
    if (!connection_ || (connection_->dialect() != SqlDialect::Sqlite && connection_->dialect() != SqlDialect::MySql))
        return false;
    static const QRegularExpression unplain(u"\\b(LIMIT|UNION|GROUP\\s+BY|DISTINCT|JOIN)\\b"_qs,
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression ordered(u"\\s+ORDER\\s+BY\\s+(.*)$"_qs, QRegularExpression::CaseInsensitiveOption |
                                                                                   QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression keyOrder(u"^([A-Za-z_][A-Za-z0-9_]*)(\\s+(ASC|DESC))?\\s*$"_qs,
                                             QRegularExpression::CaseInsensitiveOption);
    const QString sql = sql_.trimmed();
    if (sql.contains(unplain) || sql.count(u"SELECT"_qs, Qt::CaseInsensitive) != 1)
        return false;
    // The key as the rows read so far name it, or, before the first read, as the table declares
    // it; empty for a key that is not a whole number.
    QStringList keys;
    for (const auto& field : fields_)
        if (field->isKey())
            keys << (isWholeNumber(field->kind()) ? field->name() : QString());
    if (fields_.empty()) {
        std::optional<TableSchemaCache> ownSchemas;
        TableSchemaCache& schemas = connection_->dialect() == SqlDialect::MySql ? connection_->serverSchemas()
                                                                                 : ownSchemas.emplace(*connection_);
        if (const QVector<ColumnSchema>* columns = schemas.columns(updateTable()))
            for (const ColumnSchema& column : *columns)
                if (column.key)
                    keys << (column.autoIncrement || isWholeNumber(fieldKindOfDeclaredType(column.declaredType))
                                 ? column.name : QString());
    }
    if (keys.size() != 1 || keys.front().isEmpty() || updateTable().isEmpty())
        return false;
    ranged = KeyRangedRows{sql, keys.front(), updateTable(), false};
    if (const auto order = ordered.match(sql); order.hasMatch()) {
        const auto term = keyOrder.match(order.captured(1));
        if (!term.hasMatch() || term.captured(1).compare(ranged.key, Qt::CaseInsensitive) != 0)
            return false;
        ranged.rows = sql.left(order.capturedStart());
        ranged.descending = term.captured(3).compare(u"DESC"_qs, Qt::CaseInsensitive) == 0;
    }
    return true;
}

// The key's values as stored, each after its length: equal for one record however it was read.
std::string Dataset::keyOf(const PackedRow& row) const {
    std::string key;
    for (const int column : keyColumns_) {
        std::string_view stored;
        if (!row.storedAt(column, stored))
            stored = {};
        key += std::to_string(stored.size());
        key += ':';
        key += stored;
    }
    return key;
}

void Dataset::takeRow(Rows& rows, const std::shared_ptr<RowBlocks>& blocks, PackedRow&& row, bool leading) {
    if (leading) {
        leadingKeys_.insert(keyOf(row));
        ++leadingRows_;
    } else if (!leadingKeys_.empty() && leadingKeys_.count(keyOf(row)) > 0) {
        return;
    }
    keepRow(rows, blocks, std::move(row));
}

bool Dataset::openReading(int firstRows, bool keepOnFailure) {
    // A record still sought when the rows are read again is sought again: the cursor stands
    // on the first row only for want of it.
    SoughtRecord sought = !keepOnFailure ? SoughtRecord() : sought_.fields.isEmpty() ? currentKey() : sought_;
    reader_.reset();
    rest_.reset();
    sliceTimer_->stop();
    // Only a read that shows its first rows before the rest needs them in the leading order.
    std::vector<int> keyColumns;
    const QString leading = firstRows == std::numeric_limits<int>::max() ? QString() : leadingStatement(firstRows, keyColumns);
    if (isOpen() && !keepOnFailure)
        close();
    lastError_ = DataText(QStringLiteral("No hay conexión abierta con la base de datos."));
    if (!connection_)
        return false;
    lastError_.clear();
    if (master_ && master_->isOpen())
        for (const QString& name : placeholderNames(sql_))
            if (Field* f = master_->findField(name))
                setParameter(name, f->value());
    // A list opened beside another that holds its rows (a picker over an open list) shows
    // those, at once and without a second copy of a million rows.
    if (!isOpen() && firstRows != std::numeric_limits<int>::max())
        if (Dataset* source = listOfTheSameRows()) {
            shareRowsOf(*source, std::move(sought));
            return true;
        }
    // Only a list read in slices is long enough to be worth sharing.
    const auto stamp = firstRows != std::numeric_limits<int>::max() ? databaseWrites(*connection_) : std::nullopt;
    std::unique_ptr<ResultReader> reader;
    std::unique_ptr<ResultReader> rest;
    auto blocks = std::make_shared<RowBlocks>();   // goes after the rows kept in it
    Rows rows;
    // A server still sorting a list sends its first rows to later slices, as a file does
    // its leading rows; a file's rows as the query gives them are there at once.
    const bool firstRowsAtOnce = firstRows == std::numeric_limits<int>::max() ||
                                 (leading.isEmpty() && connection_->dialect() == SqlDialect::Sqlite);
    const QDeadlineTimer firstRowsDeadline = firstRowsAtOnce ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                             : QDeadlineTimer(kFirstRowsMs);
    const auto pace = firstRows == std::numeric_limits<int>::max() ? ResultReader::Pace::Whole : ResultReader::Pace::Slices;
    // The whole list, as against its leading rows, is read in ranges of its key where it can be.
    KeyRangedRows ranged;
    const bool inRanges = pace == ResultReader::Pace::Slices && rangedRows(ranged);
    const auto start = [&](std::unique_ptr<ResultReader>& started, const QString& sql, ResultReader::Pace pace) {
        auto streamBlocks = std::make_shared<RowBlocks>();
        blocks->keep(streamBlocks);
        started = std::make_unique<ResultReader>(pace, std::move(streamBlocks));
        return started->start(connection_->database(), sql, placeholderNames(sql),
                              [this](const QString& name) { return parameter(name); }, lastError_,
                              inRanges && sql == sql_ ? &ranged : nullptr);
    };
    const auto read = [&] {
        rows.clear();
        rest.reset();
        leadingKeys_.clear();
        leadingRows_ = 0;
        keyColumns_ = keyColumns;
        blocks = std::make_shared<RowBlocks>();
        lastError_.clear();
        // The rest, to follow the leading rows, is read meanwhile where a server streams it.
        const auto take = [&](bool leadingRow) {
            return [&, leadingRow](PackedRow&& row) { takeRow(rows, blocks, std::move(row), leadingRow); };
        };
        // A result smaller than its first rows is read whole: the rest only repeats the leading rows.
        return (leading.isEmpty() ? start(reader, sql_, pace) : start(reader, leading, ResultReader::Pace::SortedSlices)) &&
               (leading.isEmpty() || start(rest, sql_, pace)) &&
               reader->read(firstRows, take(!leading.isEmpty()), lastError_, firstRowsDeadline) &&
               (!rest || !reader->atEnd() || rest->read(firstRows, take(false), lastError_, firstRowsDeadline));
    };
    // A read changes nothing: after the server went away it is simply read again.
    QString error;
    if (!connection_->runRecovering([&](QString& failure) { return read() || (failure = lastError_, false); }, error)) {
        lastError_ = error;
        leadingKeys_.clear();
        leadingRows_ = 0;
        return false;
    }
    const size_t leadingRows = leadingRows_;
    std::unordered_set<std::string> leadingKeys = std::move(leadingKeys_);
    if (isOpen())
        close();
    sought_ = std::move(sought);
    leadingRead_ = leading.isEmpty() ? QStringList() : leadingOrder_;
    leadingRows_ = leadingRows;
    leadingKeys_ = std::move(leadingKeys);
    keyColumns_ = std::move(keyColumns);
    describeFields(reader->columns());
    rows_ = std::move(rows);
    blocks_ = std::move(blocks);
    rowsShared_ = false;
    readStamp_ = stamp;
    if (!reader->atEnd())
        reader_ = std::move(reader);
    else if (rest && !rest->atEnd())
        reader_ = std::move(rest);
    rest_ = reader_ && rest && !rest->atEnd() ? std::move(rest) : nullptr;
    if (!reader_)
        leadingKeys_.clear();
    showRowsRead();
    if (reader_)
        sliceTimer_->start(0);
    return true;
}

// Every row of its statement read and none changed: as the database held them when the read
// began, while nothing was written since (its stamp).
bool Dataset::holdsRowsAsRead() const {
    return state_ == State::Browse && !reader_ && changes_.empty() && !master_ && readStamp_;
}

Dataset* Dataset::listOfTheSameRows() const {
    // A few thousand rows are read sooner than anything is looked up here.
    constexpr size_t kFewestShared = 10000;
    if (master_)
        return nullptr;
    std::optional<std::array<qint64, 3>> now;
    for (Dataset* other : windowDatasets()) {
        if (other == this || other->connection_ != connection_ || !other->holdsRowsAsRead() ||
            other->rows_.size() < kFewestShared || other->sql_ != sql_ || other->parameterNames_ != parameterNames_ || other->parameterValues_ != parameterValues_)
            continue;
        if (!now && !(now = databaseWrites(*connection_)))
            return nullptr;
        if (*other->readStamp_ == *now)
            return other;
    }
    return nullptr;
}

// As a read that brought every row at once: the same rows, in the same order, each kept once
// for both lists; the fields described as the other's were, and under the same filter, the
// rows it shows, unchanged as its rows are.
void Dataset::shareRowsOf(Dataset& source, SoughtRecord sought) {
    describeFields(source.columns_);
    rows_ = source.rows_;
    rowsShared_ = true;
    source.rowsShared_ = true;
    readStamp_ = source.readStamp_;
    leadingRead_ = source.leadingRead_;
    leadingRows_ = source.leadingRows_;
    sought_ = std::move(sought);
    const bool sameFilter = source.filtered_ == filtered_ && (!filtered_ || source.filter_ == filter_);
    showRowsRead(sameFilter ? &source.visible_ : nullptr);
}

// A search's rows are among those its list read whole: kept from them, a sixth of a million
// contacts found show at once, in the list's order, without a second read of each. They keep
// the blocks of the whole read until the list reads again or closes.
bool Dataset::openOnRowsHeld(const QString& sql, const std::vector<std::pair<QString, QVariant>>& parameters,
                             const std::vector<qint64>& keys) {
    if (!connection_ || !holdsRowsAsRead())
        return false;
    int keyColumn = -1;
    for (const auto& field : fields_)
        if (field->isKey()) {
            if (keyColumn >= 0 || !isWholeNumber(field->kind()))
                return false;
            keyColumn = field->index();
        }
    const auto now = keyColumn >= 0 ? databaseWrites(*connection_) : std::nullopt;
    if (!now || *now != *readStamp_)
        return false;
    const SortedKeys among(keys);
    Rows found;
    for (const std::shared_ptr<Row>& row : rows_)
        if (qint64 key; row->values.integerAt(keyColumn, key) && among.contains(key))
            found.push_back(row);
    const std::shared_ptr<RowBlocks> blocks = blocks_;   // the rows not found go as the list closes
    const std::vector<ResultColumn> columns = columns_;
    const auto stamp = readStamp_;
    const bool shared = rowsShared_;
    close();
    sql_ = sql;
    clearParameters();
    for (const auto& [name, value] : parameters)
        setParameter(name, value);
    describeFields(columns);
    rows_ = std::move(found);
    blocks_ = blocks;
    rowsShared_ = shared;
    readStamp_ = stamp;
    showRowsRead();
    return true;
}

// Open on the record sought if it is among the rows read, else on the first row; `shown`, when
// given, the rows the filter lets through.
void Dataset::showRowsRead(const MappedVector<int>* shown) {
    state_ = State::Browse;
    const int found = rowOfSought(0);
    if (found >= 0)
        sought_ = {};
    if (shown) {
        visible_ = *shown;
        showVisible(found);
    } else {
        rebuildVisible(found);
    }
    emit afterOpen();
}

// The rows of the list sharing them stay as that list read them, whatever this one changes.
void Dataset::ownRow(size_t row) {
    std::shared_ptr<Row>& held = rows_[row];
    if (!rowsShared_ || held.use_count() == 1 ||
        std::any_of(changes_.begin(), changes_.end(), [&](const Change& change) { return change.row == held; }))
        return;
    held = std::make_shared<Row>(*held);
}

// Appends up to maxRows rows of the statement still open, those the filter lets through
// becoming visible; the cursor comes to the first row if there was none.
void Dataset::readSlice(int maxRows, int maxMs) {
    if (!reader_)
        return;
    const size_t firstNew = rows_.size();
    const int firstRecNo = int(visible_.size());
    // Rows come a few hundred at a time until the slice is read or its time is up.
    constexpr int kRowsAtATime = 500;
    // Rows a server has not sent yet are waited for no longer than the slice's time either.
    const QDeadlineTimer deadline = maxMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(maxMs);
    bool read = true;
    for (int left = maxRows; read && left > 0 && !deadline.hasExpired();) {
        // The leading rows read, the rest follows.
        if (reader_->atEnd() && rest_)
            reader_ = std::move(rest_);
        if (reader_->atEnd())
            break;
        const int rows = std::min(left, maxMs < 0 ? left : kRowsAtATime);
        const size_t before = rows_.size();
        const bool leading = bool(rest_);
        read = reader_->read(
            rows, [&](PackedRow&& row) { takeRow(rows_, blocks_, std::move(row), leading); }, lastError_,
            deadline);
        left -= int(rows_.size() - before);
        // Rows left out as leading ones already read count too, or a slice of them would never end.
        if (!leading && rows_.size() == before && !reader_->atEnd())
            left -= rows;
    }
    if (reader_->atEnd() && !rest_) {
        reader_.reset();
        leadingKeys_.clear();
        sliceTimer_->stop();
    } else {
        sliceTimer_->start(0);
    }
    if (!read) {
        // A server that went away while the rows came is said in the program's words, as
        // for any other statement; the session is opened again if it is back.
        QString error = lastError_;
            if (connection_)
            connection_->recoverAfterFailure(error);
        close();
        lastError_ = error;
        emit loadFailed();
        return;
    }
    const bool filtering = filtered_ && !filterTerms_.empty();
    const std::vector<int> termFields = filterTermFields();
    for (size_t r = firstNew; r < rows_.size(); ++r)
        if (!filtering || rowPassesFilter(*rows_[r], termFields))
            visible_.push_back(int(r));
    const bool ended = !reader_;
    if (int(visible_.size()) != firstRecNo) {
        // On the first row before the first rows are shown: a view that takes them as the
        // first it shows puts the user on the dataset's record, which moved there by the
        // user would end the search for the record sought.
        if (cursor_ < 0 && state_ == State::Browse) {
            bof_ = true;
            eof_ = false;
            setCursor(0);
        }
        emit rowsAppended(firstRecNo);
        if (const int found = rowOfSought(firstNew); found >= 0 && state_ == State::Browse) {
            const auto at = std::lower_bound(visible_.begin() + firstRecNo, visible_.end(), found);
            if (at != visible_.end() && *at == found) {
                sought_ = {};
                bof_ = eof_ = false;
                setCursor(int(at - visible_.begin()));
            }
        }
    }
    // Unless a handler of the rows has since closed or opened the dataset again.
    if (ended && !reader_ && isOpen())
        emit readingEnded();
}

void Dataset::fetchAll() {
    readSlice(std::numeric_limits<int>::max());
}

int Dataset::recordCount() const {
    const_cast<Dataset*>(this)->fetchAll();
    return int(visible_.size());
}

bool Dataset::isEmpty() const {
    if (visible_.empty())
        const_cast<Dataset*>(this)->fetchAll();
    return visible_.empty();
}

void Dataset::describeFields(const std::vector<ResultColumn>& columns) {
    columns_ = columns;
    std::vector<std::unique_ptr<Field>> previous = std::move(fields_);
    fields_.clear();
    // A file's columns are read in place at each open; a server's are kept by the connection.
    std::optional<TableSchemaCache> ownSchemas;
    TableSchemaCache& schemas = connection_->dialect() == SqlDialect::MySql ? connection_->serverSchemas()
                                                                             : ownSchemas.emplace(*connection_);
    const QString defaultTable = updateTable();
    QStringList readAgain;
    droppedColumnValues_.clear();
    for (int i = 0; i < int(columns.size()); ++i) {
        const ResultColumn& column = columns[size_t(i)];
        const QString& name = column.name;
        QString table = column.table;
        const ColumnSchema* schema = nullptr;
        if (!table.isEmpty())
            schema = schemas.column(table, name);
        // A column another installation added since the server's columns were read.
        if (!schema && !table.isEmpty() && schemas.columns(table) && !readAgain.contains(table.toLower())) {
            readAgain << table.toLower();
            schemas.forget(table);
            schema = schemas.column(table, name);
        }
        // A reader that cannot tell where a column comes from: the table the SQL names.
        if (!schema && !column.tableKnown && !defaultTable.isEmpty() &&
            (schema = schemas.column(defaultTable, name)))
            table = defaultTable;

        FieldKind kind = FieldKind::Text;
        if (schema && schema->autoIncrement)
            kind = FieldKind::AutoInc;
        else if (schema && !schema->declaredType.isEmpty())
            kind = fieldKindOfDeclaredType(schema->declaredType);
        else
            kind = fieldKindOfMetaType(column.metaType);

        std::unique_ptr<Field> field;
        for (auto& old : previous)
            if (old && old->name_.compare(name, Qt::CaseInsensitive) == 0) {
                field = std::move(old);
                break;
            }
        const bool kept = bool(field);
        if (!kept)
            field.reset(new Field(this, i, name, kind));
        field->index_ = i;
        field->name_ = name;
        field->kind_ = kind;
        field->size_ = schema ? declaredTextSize(schema->declaredType) : 0;
        field->origin_ = schema ? schemas.tableName(table) + u'.' + schema->name : QString();
        if (!kept) {
            field->key_ = schema && schema->key;
            field->required_ = schema && schema->notNull && !schema->hasDefault && !schema->autoIncrement;
        }
        fields_.push_back(std::move(field));
    }
}

void Dataset::close() {
    reader_.reset();
    rest_.reset();
    leadingKeys_.clear();
    leadingRows_ = 0;
    leadingRead_.clear();
    sought_ = {};
    sliceTimer_->stop();
    if (state_ == State::Inactive)
        return;
    releaseRows();
    rowsShared_ = false;
    readStamp_.reset();
    visible_.clear();
    changes_.clear();
    unwritten_.clear();
    editing_.reset();
    editingRow_ = -1;
    modified_ = false;
    state_ = State::Inactive;
    cursor_ = -1;
    bof_ = eof_ = true;
    emit afterClose();
}

Field* Dataset::findField(const QString& name) const {
    for (const auto& f : fields_)
        if (f->name_.compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

QStringList Dataset::fieldNames() const {
    QStringList names;
    for (const auto& f : fields_)
        names.append(f->name_);
    return names;
}

QVariant Dataset::value(const QString& fieldName) const {
    const Field* f = findField(fieldName);
    return f ? f->value() : QVariant();
}

bool Dataset::setValue(const QString& fieldName, const QVariant& value) {
    Field* f = findField(fieldName);
    if (!f) {
        lastError_ = DataText(QStringLiteral("No existe el campo '%1'.")).arg(fieldName);
        return false;
    }
    return f->setValue(value);
}

QVariant Dataset::valueAt(int recNo, int fieldIndex) const {
    if (recNo < 0 || recNo >= loadedRecordCount() || fieldIndex < 0 || fieldIndex >= fieldCount())
        return {};
    QVariant typed;
    const QVariant raw = rows_[size_t(visible_[size_t(recNo)])]->values.at(fieldIndex);
    if (!convertToKind(fields_[size_t(fieldIndex)]->kind_, raw, typed))
        return raw;
    return typed;
}

const PackedRow& Dataset::storedRow(int row) const {
    return rows_[size_t(row)]->values;
}

QVariant Dataset::currentValue(int fieldIndex) const {
    return valueAt(cursor_, fieldIndex);
}

bool Dataset::setCurrentValue(int fieldIndex, const QVariant& value) {
    if (state_ != State::Edit && state_ != State::Insert) {
        lastError_ = DataText(QStringLiteral("Los datos no se están editando."));
        return false;
    }
    const Field& field = *fields_[size_t(fieldIndex)];
    QVariant typed;
    if (!convertToKind(field.kind_, value, typed)) {
        lastError_ = QStringLiteral("'%1' is not a valid value for field '%2'").arg(value.toString(), field.name_);
        return false;
    }
    rows_[size_t(visible_[size_t(cursor_)])]->values.set(fieldIndex, typed);
    modified_ = true;
    emit fieldChanged(fieldIndex);
    return true;
}

void Dataset::setCursor(int recNo) {
    cursor_ = recNo;
    emit afterScroll();
}

Dataset::SoughtRecord Dataset::currentKey() const {
    SoughtRecord key;
    if (state_ != State::Browse || cursor_ < 0 || cursor_ >= loadedRecordCount())
        return key;
    for (const auto& f : fields_)
        if (f->isKey()) {
            key.fields << f->name_;
            key.values << valueAt(cursor_, f->index_);
        }
    if (key.fields.isEmpty())
        key.values.clear();
    return key;
}

// A refresh's rows from `from` on, looked through for its record while it is sought.
int Dataset::rowOfSought(size_t from) const {
    if (sought_.fields.isEmpty())
        return -1;
    std::vector<const Field*> keyFields;
    for (const QString& name : sought_.fields) {
        const Field* f = findField(name);
        if (!f)
            return -1;
        keyFields.push_back(f);
    }
    for (size_t r = from; r < rows_.size(); ++r) {
        bool same = true;
        for (size_t k = 0; same && k < keyFields.size(); ++k)
            same = sameValue(keyFields[k]->kind_, storedRow(int(r)).at(keyFields[k]->index_), sought_.values[qsizetype(k)]);
        if (same)
            return int(r);
    }
    return -1;
}

bool Dataset::first() {
    sought_ = {};
    if (state_ != State::Browse)
        return false;
    bof_ = true;
    eof_ = isEmpty();
    setCursor(isEmpty() ? -1 : 0);
    return !isEmpty();
}

bool Dataset::last() {
    sought_ = {};
    if (state_ != State::Browse)
        return false;
    fetchAll();
    bof_ = isEmpty();
    eof_ = true;
    setCursor(recordCount() - 1);
    return !isEmpty();
}

bool Dataset::next() {
    sought_ = {};
    if (state_ != State::Browse)
        return false;
    if (cursor_ + 1 >= loadedRecordCount())
        fetchAll();
    if (cursor_ + 1 >= loadedRecordCount()) {
        eof_ = true;
        return false;
    }
    bof_ = false;
    setCursor(cursor_ + 1);
    return true;
}

bool Dataset::prior() {
    sought_ = {};
    if (state_ != State::Browse)
        return false;
    if (cursor_ <= 0) {
        bof_ = true;
        return false;
    }
    eof_ = false;
    setCursor(cursor_ - 1);
    return true;
}

bool Dataset::moveTo(int recNo) {
    sought_ = {};
    if (recNo >= loadedRecordCount())
        fetchAll();
    if (state_ != State::Browse || recNo < 0 || recNo >= loadedRecordCount())
        return false;
    bof_ = eof_ = false;
    setCursor(recNo);
    return true;
}

bool Dataset::seek(const QString& fieldName, const QVariant& value) {
    if (!findField(fieldName) || state_ != State::Browse)
        return false;
    sought_ = {{fieldName}, {value}};
    const int found = rowOfSought(0);
    if (found < 0)
        return reader_ != nullptr;
    const auto at = std::lower_bound(visible_.begin(), visible_.end(), found);
    sought_ = {};
    if (at == visible_.end() || *at != found)
        return false;
    bof_ = eof_ = false;
    setCursor(int(at - visible_.begin()));
    return true;
}

bool Dataset::locate(const QString& fieldName, const QVariant& value) {
    const Field* f = findField(fieldName);
    if (!f || state_ != State::Browse)
        return false;
    for (int r = 0; r < recordCount(); ++r)
        if (sameValue(f->kind_, valueAt(r, f->index_), value))
            return moveTo(r);
    return false;
}

bool Dataset::beginInsert(int atVisible) {
    sought_ = {};
    if (state_ == State::Inactive) {
        lastError_ = DataText(QStringLiteral("Los datos no están abiertos."));
        return false;
    }
    if ((state_ == State::Edit || state_ == State::Insert) && !post())
        return false;
    fetchAll();
    auto row = std::make_shared<Row>(Row{PackedRow(fieldCount())});
    const size_t at = atVisible < recordCount() ? size_t(visible_[size_t(atVisible)]) : rows_.size();
    rows_.insert(rows_.begin() + qsizetype(at), row);
    for (int& v : visible_)
        if (size_t(v) >= at)
            ++v;
    visible_.insert(visible_.begin() + atVisible, int(at));
    editing_.reset();
    editingRow_ = int(at);
    state_ = State::Insert;
    modified_ = false;
    bof_ = eof_ = false;
    setCursor(atVisible);
    emit rowsChanged();
    emit newRecord();
    return true;
}

bool Dataset::insert() {
    return beginInsert(cursor_ < 0 ? 0 : cursor_);
}

bool Dataset::append() {
    return beginInsert(recordCount());
}

bool Dataset::edit() {
    if (state_ == State::Edit || state_ == State::Insert)
        return true;
    if (state_ == State::Inactive) {
        lastError_ = DataText(QStringLiteral("Los datos no están abiertos."));
        return false;
    }
    if (isEmpty())
        return insert();
    fetchAll();
    editingRow_ = visible_[size_t(cursor_)];
    ownRow(size_t(editingRow_));
    editing_ = std::make_shared<Row>(*rows_[size_t(editingRow_)]);
    state_ = State::Edit;
    modified_ = false;
    return true;
}

bool Dataset::post() {
    if (state_ != State::Edit && state_ != State::Insert)
        return state_ == State::Browse;
    postAborted_ = false;
    missingValue_ = false;
    refusedField_.clear();
    emit beforePost();
    if (postAborted_) {
        postAborted_ = false;
        if (lastError_.isEmpty())
            lastError_ = DataText(QStringLiteral("Se ha cancelado la grabación."));
        return false;
    }
    const std::shared_ptr<Row>& row = rows_[size_t(editingRow_)];
    for (const auto& f : fields_)
        if (f->required_ && f->kind_ != FieldKind::AutoInc && row->values.isNull(f->index_)) {
            lastError_ = RefusalMessage(SaveRefusal::Kind::EmptyValue, f->label());
            missingValue_ = true;
            refusedField_ = f->name_;
            return false;
        }
    // SQLite keeps any length; a declared width is the same limit on every database.
    for (const auto& f : fields_)
        if (f->size_ > 0 && (f->kind_ == FieldKind::Text) &&
            CharacterCount(row->values.at(f->index_).toString()) > f->size_ &&
            (state_ == State::Insert || !sameValue(f->kind_, row->values.at(f->index_), editing_->values.at(f->index_)))) {
            lastError_ = TooLongMessage(f->label(), f->size_);
            refusedField_ = f->name_;
            return false;
        }
    if (state_ == State::Insert) {
        changes_.push_back(Change{Change::Kind::Insert, row, {}, 0});
    } else {
        bool differs = false;
        for (const auto& f : fields_)
            if (!sameValue(f->kind_, row->values.at(f->index_), editing_->values.at(f->index_)))
                differs = true;
        bool pending = false;
        for (const Change& c : changes_)
            if (c.row == row)
                pending = true;
        if (differs && !pending)
            changes_.push_back(Change{Change::Kind::Modify, row, editing_->values, 0});
    }
    const int posted = editingRow_;
    editing_.reset();
    editingRow_ = -1;
    state_ = State::Browse;
    modified_ = false;
    rebuildVisible(posted);
    emit afterPost();
    return true;
}

void Dataset::cancel() {
    if (state_ == State::Insert) {
        const int at = editingRow_;
        rows_.erase(rows_.begin() + at);
        editingRow_ = -1;
        state_ = State::Browse;
        rebuildVisible(at < int(rows_.size()) ? at : at - 1);
    } else if (state_ == State::Edit) {
        *rows_[size_t(editingRow_)] = *editing_;
        editing_.reset();
        editingRow_ = -1;
        state_ = State::Browse;
        emit rowsChanged();
    } else {
        return;
    }
    modified_ = false;
    emit afterCancel();
}

bool Dataset::remove() {
    if (state_ == State::Insert) {
        cancel();
        return true;
    }
    if (state_ == State::Edit)
        cancel();
    fetchAll();
    if (state_ != State::Browse || isEmpty()) {
        lastError_ = DataText(QStringLiteral("No hay ningún registro."));
        return false;
    }
    emit beforeDelete();
    const int at = visible_[size_t(cursor_)];
    ownRow(size_t(at));
    std::shared_ptr<Row> row = rows_[size_t(at)];
    auto pending = std::find_if(changes_.begin(), changes_.end(), [&](const Change& c) { return c.row == row; });
    if (pending != changes_.end() && pending->kind == Change::Kind::Insert) {
        changes_.erase(pending);
    } else if (pending != changes_.end()) {
        pending->kind = Change::Kind::Delete;
        pending->position = at;
    } else {
        changes_.push_back(Change{Change::Kind::Delete, row, row->values, at});
    }
    rows_.erase(rows_.begin() + at);
    rebuildVisible(at < int(rows_.size()) ? at : at - 1);
    emit afterDelete();
    return true;
}

int Dataset::changeCount() const {
    return int(changes_.size());
}

bool Dataset::hasPendingInsert() const {
    return std::any_of(changes_.begin(), changes_.end(),
                       [](const Change& c) { return c.kind == Change::Kind::Insert; });
}

std::function<QDateTime()>& Dataset::StampClock() {
    static std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    return clock;
}

bool Dataset::runStatement(QSqlQuery& query, const QString& sql, const QVector<QVariant>& values) {
    bool ran = query.prepare(sql);
    for (int i = 0; ran && i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (ran && query.exec())
        return true;
    statementFailed_ = true;
    refuse(DriverText(query.lastError()));
    return false;
}

// The changed columns as the row holds them now, read under the write's lock. A column
// another user changed since this row was read refuses the write; the values the user is
// told of become the ones read, so that saving again writes over them knowingly.
bool Dataset::noOtherUserChanged(Change& change, const std::vector<const Field*>& changed, const QString& where,
                                 const QVector<QVariant>& keyValues) {
    const SqlDialect dialect = connection_->dialect();
    QStringList columns;
    for (const Field* f : changed)
        columns.append(quoteIdentifier(dialect, f->name_));
    QSqlQuery query(connection_->database());
    query.setForwardOnly(true);
    if (!runStatement(query, u"SELECT "_qs + columns.join(u", "_qs) + u" FROM "_qs + quoteIdentifier(dialect, updateTable()) +
                                 u" WHERE "_qs + where + LockedForWrite(dialect),
                      keyValues))
        return false;
    if (!query.next()) {
        lastError_ = DeletedByAnotherUserText();
        rowGone_ = true;
        return false;
    }
    std::vector<OtherUsersValue> others;
    for (size_t i = 0; i < changed.size(); ++i) {
        const Field& f = *changed[i];
        const QVariant now = query.value(int(i));
        const auto sameStored = [&f](const QVariant& a, const QVariant& b) {
            return sameValue(f.kind_, storageValue(f.kind_, a), storageValue(f.kind_, b));
        };
        if (ChangedByAnotherUser(change.original.at(f.index_), now, change.row->values.at(f.index_), sameStored)) {
            change.original.set(f.index_, now);
            QVariant shown;
            others.push_back({f.label(), convertToKind(f.kind_, now, shown) ? shown : now});
        }
    }
    if (!others.empty())
        lastError_ = ChangedByAnotherUserText(others);
    return others.empty();
}

bool Dataset::writeChange(Change& change) {
    rowGone_ = false;
    statementFailed_ = false;
    const SqlDialect dialect = connection_->dialect();
    const QString table = updateTable();
    QStringList sets;
    QVector<QVariant> values;
    QStringList where;
    QVector<QVariant> keyValues;
    auto keyClause = [&](const PackedRow& original) {
        for (const auto& f : fields_) {
            if (!f->key_)
                continue;
            const QVariant v = storageValue(f->kind_, original.at(f->index_));
            if (!v.isValid()) {
                where.append(quoteIdentifier(dialect, f->name_) + u" IS NULL"_qs);
            } else {
                where.append(quoteIdentifier(dialect, f->name_) + u" = ?"_qs);
                keyValues.append(v);
            }
        }
    };
    auto belongs = [&](const Field& f) {
        return f.origin_.startsWith(table + u'.', Qt::CaseInsensitive);
    };
    // A write carries the time it is written, however long ago the user saved and however
    // many tries it took: a stamp from the first try would hide a change from whoever compares it.
    const auto isStamp = [&](const Field& f) { return stampColumns_.contains(f.name_, Qt::CaseInsensitive); };
    const bool writesValues =
        change.kind == Change::Kind::Insert ||
        (change.kind == Change::Kind::Modify &&
         std::any_of(fields_.begin(), fields_.end(), [&](const auto& f) {
             return belongs(*f) && !isStamp(*f) && f->kind_ != FieldKind::AutoInc &&
                    !sameValue(f->kind_, change.row->values.at(f->index_), change.original.at(f->index_));
         }));
    if (writesValues)
        for (const auto& f : fields_)
            if (belongs(*f) && isStamp(*f))
                if (QVariant stamp; convertToKind(f->kind_, StampClock()(), stamp))
                    change.row->values.set(f->index_, stamp);

    QString sql;
    if (change.kind == Change::Kind::Insert) {
        QStringList columns, marks;
        for (const auto& f : fields_) {
            const QVariant v = storageValue(f->kind_, change.row->values.at(f->index_));
            // A missing or placeholder (0, -1, ...) auto-increment key is the database's to give.
            if (!belongs(*f) || !v.isValid() || (f->kind_ == FieldKind::AutoInc && v.toLongLong() <= 0))
                continue;
            columns.append(quoteIdentifier(dialect, f->name_));
            marks.append(u"?"_qs);
            values.append(v);
        }
        if (columns.isEmpty() && dialect != SqlDialect::MySql)
            sql = u"INSERT INTO "_qs + quoteIdentifier(dialect, table) + u" DEFAULT VALUES"_qs;
        else
            sql = u"INSERT INTO "_qs + quoteIdentifier(dialect, table) + u" ("_qs + columns.join(u", "_qs) +
                  u") VALUES ("_qs + marks.join(u", "_qs) + u')';
    } else {
        if (std::none_of(fields_.begin(), fields_.end(), [](const auto& f) { return f->key_; })) {
            lastError_ = DataText(QStringLiteral("La tabla %1 no tiene clave para encontrar el registro.")).arg(table);
            return false;
        }
        if (change.kind == Change::Kind::Modify) {
            std::vector<const Field*> changed;
            for (const auto& f : fields_) {
                if (!belongs(*f) || f->kind_ == FieldKind::AutoInc ||
                    sameValue(f->kind_, change.row->values.at(f->index_), change.original.at(f->index_)))
                    continue;
                if (!isStamp(*f))
                    changed.push_back(f.get());
                sets.append(quoteIdentifier(dialect, f->name_) + u" = ?"_qs);
                values.append(storageValue(f->kind_, change.row->values.at(f->index_)));
            }
            if (sets.isEmpty())
                return true;
            keyClause(change.original);
            if (!changed.empty() && !noOtherUserChanged(change, changed, where.join(u" AND "_qs), keyValues))
                return false;
            sql = u"UPDATE "_qs + quoteIdentifier(dialect, table) + u" SET "_qs + sets.join(u", "_qs);
        } else {
            sql = u"DELETE FROM "_qs + quoteIdentifier(dialect, table);
            keyClause(change.original);
        }
        sql += u" WHERE "_qs + where.join(u" AND "_qs);
        values += keyValues;
    }

    QSqlQuery query(connection_->database());
    if (!runStatement(query, sql, values))
        return false;
    if (change.kind != Change::Kind::Insert && query.numRowsAffected() == 0) {
        lastError_ = DeletedByAnotherUserText();
        rowGone_ = true;
        return false;
    }
    if (change.kind == Change::Kind::Insert)
        for (const auto& f : fields_)
            if (f->kind_ == FieldKind::AutoInc && belongs(*f) &&
                storageValue(f->kind_, change.row->values.at(f->index_)).toLongLong() <= 0) {
                const QVariant id = query.lastInsertId();
                change.row->values.set(f->index_, id.isValid() ? QVariant(id.toLongLong())
                                                               : QVariant(connection_->lastInsertId()));
            }
    return true;
}

// A refusal the database words in its driver's terms is said in the program's, about the
// field it names: in a key of several columns the one the user types, else the last.
void Dataset::refuse(const QString& driverText) {
    refusedField_.clear();
    const SaveRefusal refusal = ClassifyRefusal(driverText);
    if (refusal.kind == SaveRefusal::Kind::None) {
        lastError_ = FailureMessage(DataText(QStringLiteral("No se han podido guardar los cambios.")), driverText);
        return;
    }
    if (refusal.aboutStorage()) {   // no field of the user's is at fault
        lastError_ = RefusalMessage(refusal.kind, {}, driverText);
        return;
    }
    const Field* typedKey = typedKeyField_.isEmpty() ? nullptr : findField(typedKeyField_);
    const Field* refused = nullptr;
    for (const QString& column : refusal.columns)
        if (const Field* f = findField(column)) refused = f;
    if (typedKey && (refusal.columns.isEmpty() || refusal.columns.contains(typedKey->name_, Qt::CaseInsensitive)))
        refused = typedKey;
    if (!refused)   // MariaDB names the index, not its columns
        for (const auto& f : fields_)
            if (f->key_) refused = f.get();
    if (refused) refusedField_ = refused->name_;
    lastError_ = RefusalMessage(refusal.kind, refused ? refused->label() : updateTable(), driverText);
}

bool Dataset::applyUpdates() {
    if (state_ == State::Edit || state_ == State::Insert)
        if (!post())
            return false;
    fetchAll();
    if (changes_.empty())
        return true;
    if (connection_->inTransaction()) {
        if (!writeUpdates())
            return false;
        acceptUpdates();
        return true;
    }
    // Its own transaction is written whole or not at all, so one cut by a server that went
    // away is written again once the connection is back.
    if (!writeInOwnTransaction() &&
        !(connection_->recoverAfterFailure(lastError_) && writeInOwnTransaction()))
        return false;
    acceptUpdates();
    return true;
}

bool Dataset::writeInOwnTransaction() {
    if (!connection_->beginTransaction()) {
        lastError_ = connection_->lastError();
        return false;
    }
    if (!writeUpdates()) {
        connection_->rollback();
        return false;
    }
    if (!connection_->commit()) {
        lastError_ = StorageRefusalText(connection_->lastError());   // a disk that fills up at the commit
        connection_->rollback();
        restoreUnapplied();
        return false;
    }
    return true;
}

bool Dataset::writeUpdates() {
    if (state_ == State::Edit || state_ == State::Insert)
        if (!post())
            return false;
    if (changes_.empty())
        return true;
    if (updateTable().isEmpty()) {
        lastError_ = DataText(QStringLiteral("Los datos no indican en qué tabla grabar."));
        return false;
    }
    // Generated keys are written into the rows; keep them to undo on failure.
    unwritten_.clear();
    for (const Change& c : changes_)
        unwritten_.push_back(c.row->values);
    for (Change& c : changes_)
        if (!writeChange(c) && !(statementFailed_ && leaveOutDroppedColumns(c) && writeChange(c))) {
            restoreUnapplied();
            return false;
        }
    return true;
}

// A statement of a write that failed may name a column another user dropped since the row was read: such
// columns no longer belong to the table's writes, the rest of the change is written again,
// and what the user had in them is kept to be told. False when every column is still there.
bool Dataset::leaveOutDroppedColumns(const Change& change) {
    const QString table = updateTable();
    QStringList written;
    for (const auto& f : fields_)
        if (f->origin_.startsWith(table + u'.', Qt::CaseInsensitive)) written << f->name_;
    const QStringList gone = ColumnsDroppedMeanwhile(*connection_, table, written);
    for (const auto& f : fields_) {
        if (!f->origin_.startsWith(table + u'.', Qt::CaseInsensitive) || !gone.contains(f->name_))
            continue;
        f->origin_.clear();
        const QVariant value = change.row->values.at(f->index_);
        if (change.kind != Change::Kind::Delete && storageValue(f->kind_, value).isValid() &&
            (change.kind == Change::Kind::Insert || !sameValue(f->kind_, value, change.original.at(f->index_)))) {
            QVariant shown;
            droppedColumnValues_ << DroppedValueLine(f->label(), convertToKind(f->kind_, value, shown) ? shown : value);
        }
    }
    return !gone.isEmpty();
}

QStringList Dataset::takeValuesOfDroppedColumns() {
    return std::exchange(droppedColumnValues_, {});
}

void Dataset::restoreUnapplied() {
    if (unwritten_.size() == changes_.size())
        for (size_t i = 0; i < changes_.size(); ++i)
            changes_[i].row->values = unwritten_[i];
    unwritten_.clear();
}

void Dataset::acceptUpdates() {
    changes_.clear();
    unwritten_.clear();
    emit rowsChanged();
}

void Dataset::cancelUpdates() {
    fetchAll();
    if (state_ == State::Edit || state_ == State::Insert)
        cancel();
    for (auto c = changes_.rbegin(); c != changes_.rend(); ++c) {
        switch (c->kind) {
        case Change::Kind::Insert:
            rows_.erase(std::remove(rows_.begin(), rows_.end(), c->row), rows_.end());
            break;
        case Change::Kind::Modify:
            c->row->values = c->original;
            break;
        case Change::Kind::Delete:
            c->row->values = c->original;
            rows_.insert(rows_.begin() + std::min<qsizetype>(c->position, qsizetype(rows_.size())), c->row);
            break;
        }
    }
    changes_.clear();
    unwritten_.clear();
    if (isOpen())
        rebuildVisible(-1);
}

void Dataset::mergeChanges() {
    fetchAll();
    if (state_ == State::Edit || state_ == State::Insert)
        post();
    changes_.clear();
    unwritten_.clear();
}

bool Dataset::setFilter(const QString& expression) {
    static const QRegularExpression term(
        u"^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*(=|<>|(?<=\\s)LIKE(?=\\s))\\s*(NULL|'((?:[^']|'')*)'|-?\\d+(?:\\.\\d+)?)\\s*$"_qs,
        QRegularExpression::CaseInsensitiveOption);
    // AND and OR outside quoted literals; AND binds first.
    static const QRegularExpression andWord(u"\\s+AND\\s+(?=(?:[^']*'[^']*')*[^']*$)"_qs,
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression orWord(u"\\s+OR\\s+(?=(?:[^']*'[^']*')*[^']*$)"_qs,
                                           QRegularExpression::CaseInsensitiveOption);
    if (expression.size() > 4096) {                 // the lists' filters are a few terms long
        lastError_ = DataText(QStringLiteral("El filtro es demasiado largo."));
        return false;
    }
    std::vector<FilterTerm> terms;
    if (!expression.trimmed().isEmpty()) {
        const QStringList groups = expression.split(orWord);
        for (qsizetype group = 0; group < groups.size(); ++group)
            for (const QString& part : groups[group].split(andWord)) {
                const auto m = term.match(part);
                const bool like = m.hasMatch() && m.captured(2).compare(u"LIKE"_qs, Qt::CaseInsensitive) == 0;
                if (!m.hasMatch() || (like && !m.captured(3).startsWith(u'\''))) {
                    lastError_ = DataText(QStringLiteral("No se entiende el filtro: %1")).arg(part.trimmed());
                    return false;
                }
                FilterTerm t;
                t.name = m.captured(1);
                t.group = int(group);
                t.op = like ? FilterTerm::Op::Like : m.captured(2) == u"<>"_qs ? FilterTerm::Op::NotEqual : FilterTerm::Op::Equal;
                const QString literal = m.captured(3);
                if (literal.startsWith(u'\''))
                    t.literal = m.captured(4).replace(u"''"_qs, u"'"_qs);
                else if (literal.compare(u"NULL"_qs, Qt::CaseInsensitive) != 0)
                    t.literal = literal.toDouble();
                if (like) {
                    // "%" any run of characters, "_" one character, the rest as written.
                    QString pattern;
                    for (const QChar c : t.literal.toString())
                        pattern += c == u'%' ? u".*"_qs : c == u'_' ? u"."_qs : QRegularExpression::escape(QString(c));
                    t.pattern = QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                                   QRegularExpression::CaseInsensitiveOption |
                                                       QRegularExpression::DotMatchesEverythingOption);
                }
                terms.push_back(std::move(t));
            }
    }
    fetchAll();
    filter_ = expression;
    filterTerms_ = std::move(terms);
    if (isOpen() && filtered_)
        rebuildVisible(-1);
    return true;
}

void Dataset::setFiltered(bool on) {
    if (filtered_ == on)
        return;
    fetchAll();
    filtered_ = on;
    if (isOpen())
        rebuildVisible(-1);
}

std::vector<int> Dataset::filterTermFields() const {
    std::vector<int> fields;
    for (const FilterTerm& t : filterTerms_) {
        const Field* f = findField(t.name);
        fields.push_back(f ? f->index_ : -1);
    }
    return fields;
}

bool Dataset::rowPassesFilter(const Row& row, const std::vector<int>& termFields) const {
    bool groupPasses = true;
    for (size_t i = 0; i < filterTerms_.size(); ++i) {
        const FilterTerm& t = filterTerms_[i];
        if (i > 0 && t.group != filterTerms_[i - 1].group) {
            if (groupPasses)
                return true;
            groupPasses = true;
        }
        if (!groupPasses)
            continue;
        const int f = termFields[i];
        bool equal;
        if (f < 0) {
            equal = false;       // an unknown field matches nothing
        } else if (!t.literal.isValid() && row.values.isNull(f)) {
            equal = true;        // NULL as NULL, with no value to read
        } else {
            QVariant v;
            convertToKind(fields_[size_t(f)]->kind_, row.values.at(f), v);
            if (!t.literal.isValid())
                equal = !v.isValid();
            else if (!v.isValid())
                equal = false;
            else if (t.op == FilterTerm::Op::Like)
                equal = t.pattern.match(v.toString()).hasMatch();
            else if (t.literal.metaType().id() == QMetaType::Double)
                equal = v.toDouble() == t.literal.toDouble();
            else if (v.metaType().id() == QMetaType::Bool)
                equal = (v.toBool() ? u"1"_qs : u"0"_qs) == t.literal.toString();
            else
                equal = v.toString() == t.literal.toString();
        }
        groupPasses = equal != (t.op == FilterTerm::Op::NotEqual);
    }
    return groupPasses;
}

void Dataset::rebuildVisible(int keepRow) {
    visible_.clear();
    const bool filtering = filtered_ && !filterTerms_.empty();
    const std::vector<int> termFields = filterTermFields();
    for (size_t r = 0; r < rows_.size(); ++r)
        if (!filtering || rowPassesFilter(*rows_[r], termFields))
            visible_.push_back(int(r));
    showVisible(keepRow);
}

// On the last row shown at or before keepRow of rows_, else on the first.
void Dataset::showVisible(int keepRow) {
    const int keep = int(std::upper_bound(visible_.begin(), visible_.end(), keepRow) - visible_.begin()) - 1;
    // The cursor stands on its row before anyone hears of the new rows: a view that
    // rebuilds itself then shows the record the dataset is on, not one it moved from.
    // Rows a server has not sent yet are not waited for here: the slice that brings the
    // first of them puts the cursor on it.
    if (state_ == State::Browse) {
        const bool none = visible_.empty();
        cursor_ = none ? -1 : keepRow < 0 || keep < 0 ? 0 : keep;
        bof_ = none || keepRow < 0;
        eof_ = none;
    }
    emit rowsChanged();
    if (state_ == State::Browse)
        emit afterScroll();
}

void Dataset::setMasterSource(Dataset* master) {
    if (master_)
        disconnect(master_, nullptr, this, nullptr);
    master_ = master;
    if (!master_)
        return;
    connect(master_, &Dataset::afterScroll, this, &Dataset::masterMoved);
    connect(master_, &Dataset::afterClose, this, &Dataset::close);
}

void Dataset::masterMoved() {
    if (!master_ || master_->state() != State::Browse)
        return;
    if (isOpen() && (state_ == State::Edit || state_ == State::Insert))
        cancel();
    open();
}
