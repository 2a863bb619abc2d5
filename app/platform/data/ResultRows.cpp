#include "platform/data/ResultRows.h"
#include "platform/data/SqlDialect.h"
#include "platform/data/FailureReason.h"

#include "platform/data/Field.h"
#include "platform/data/KeyRanges.h"
#include "platform/data/Placeholders.h"
#include "platform/data/ReadDelay.h"
#include "platform/data/RowBlocks.h"
#include "platform/data/SqliteFunctions.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QThread>

#include <mysql.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// Columns and rows of a running statement, a slice at a time.
struct ResultReader::Source {
    virtual ~Source() = default;
    virtual bool read(int maxRows, const RowSink& sink, QString& error, QDeadlineTimer deadline) = 0;
    std::vector<ResultColumn> columns;
    bool atEnd = false;
};

namespace {

// A handle the Qt driver hands out, when it is of the type named.
template <typename Handle>
Handle* driverHandle(const QVariant& handle, const char* typeName) {
    if (!handle.isValid() || qstrcmp(handle.typeName(), typeName) != 0)
        return nullptr;
    return *static_cast<Handle* const*>(handle.constData());
}

// The rows of a MariaDB statement read straight from the client library's result set, as
// the Qt driver would type them (the types come from its record) but without a QVariant
// and a QString per value. Only a plain statement's result set with types read here
// qualifies; anything else goes through QSqlQuery.
class MariaDbRows {
public:
    static std::unique_ptr<MariaDbRows> of(const QSqlQuery& query, const std::vector<ResultColumn>& columns) {
        MYSQL* connection = driverHandle<MYSQL>(query.driver()->handle(), "st_mysql*");
        MYSQL_RES* result = query.result() ? driverHandle<MYSQL_RES>(query.result()->handle(), "st_mysql_res*") : nullptr;
        return over(connection, result, columns);
    }

    static std::unique_ptr<MariaDbRows> over(MYSQL* connection, MYSQL_RES* result,
                                             const std::vector<ResultColumn>& columns) {
        if (!connection || !result || mysql_num_fields(result) != columns.size())
            return nullptr;
        const MYSQL_FIELD* fields = mysql_fetch_fields(result);
        for (size_t i = 0; i < columns.size(); ++i)
            if (fields[i].type == MYSQL_TYPE_BIT || kindOf(columns[i].metaType) == Kind::Other)
                return nullptr;
        return std::unique_ptr<MariaDbRows>(new MariaDbRows(connection, result, columns));
    }

    // False at the end of the rows (error set when the connection failed).
    bool next(PackedRow::Builder& builder, QString& error) {
        MYSQL_ROW row = mysql_fetch_row(result_);
        if (!row) {
            if (mysql_errno(connection_) != 0)
                error = QString::fromUtf8(mysql_error(connection_));
            return false;
        }
        const unsigned long* lengths = mysql_fetch_lengths(result_);
        builder.start(int(kinds_.size()));
        for (size_t i = 0; i < kinds_.size(); ++i) {
            const char* value = row[i];
            const qsizetype size = qsizetype(lengths[i]);
            if (!value) {
                builder.appendNull();
                continue;
            }
            switch (kinds_[i]) {
            case Kind::Signed: appendNumber<qint64>(builder, value, size); break;
            case Kind::Unsigned: appendNumber<quint64>(builder, value, size); break;
            case Kind::Real: appendNumber<double>(builder, value, size); break;
            case Kind::Text: builder.appendText(value, size); break;
            case Kind::Bytes: builder.appendBytes(value, size); break;
            case Kind::Date: builder.append(QDate::fromString(QLatin1String(value, size), Qt::ISODate)); break;
            case Kind::Time: builder.append(QTime::fromString(QLatin1String(value, size), Qt::ISODate)); break;
            case Kind::DateTime: appendDateTime(builder, QString::fromLatin1(value, size)); break;
            case Kind::Other: builder.appendNull(); break;
            }
        }
        return true;
    }

private:
    enum class Kind { Signed, Unsigned, Real, Text, Bytes, Date, Time, DateTime, Other };

    static Kind kindOf(int metaType) {
        switch (metaType) {
        case QMetaType::Char: case QMetaType::SChar: case QMetaType::Short: case QMetaType::Int:
        case QMetaType::Long: case QMetaType::LongLong:
            return Kind::Signed;
        case QMetaType::UChar: case QMetaType::UShort: case QMetaType::UInt: case QMetaType::ULong:
        case QMetaType::ULongLong:
            return Kind::Unsigned;
        case QMetaType::Double: case QMetaType::Float: return Kind::Real;
        case QMetaType::QString: return Kind::Text;
        case QMetaType::QByteArray: return Kind::Bytes;
        case QMetaType::QDate: return Kind::Date;
        case QMetaType::QTime: return Kind::Time;
        case QMetaType::QDateTime: return Kind::DateTime;
        default: return Kind::Other;
        }
    }

    MariaDbRows(MYSQL* connection, MYSQL_RES* result, const std::vector<ResultColumn>& columns)
        : connection_(connection), result_(result) {
        for (const ResultColumn& column : columns)
            kinds_.push_back(kindOf(column.metaType));
    }

    // Numbers are written by the server in the C locale, whatever the program's locale;
    // one that does not read is NULL, as the Qt driver makes it.
    template <typename Number>
    static void appendNumber(PackedRow::Builder& builder, const char* text, qsizetype size) {
        Number number{};
        const auto [end, failure] = std::from_chars(text, text + size, number);
        if (failure != std::errc() || end != text + size)
            builder.appendNull();
        else if constexpr (std::is_floating_point_v<Number>)
            builder.appendDouble(number);
        else
            builder.appendInt(qint64(number));
    }

    // As the Qt driver reads them: ISO text, or the 14 digits of an old TIMESTAMP. The
    // fields go straight into the row: a QDateTime made of each would ask the time zone,
    // which costs more than the rest of a row.
    static void appendDateTime(PackedRow::Builder& builder, QString text) {
        if (text.size() == 14)
            text.insert(4, u'-').insert(7, u'-').insert(10, u'T').insert(13, u':').insert(16, u':');
        QDate date;
        QTime time;
        if (parseDateTimeText(text, date, time))
            builder.appendDateTime(date, time);
        else
            builder.append(QDateTime::fromString(text, Qt::ISODate));
    }

    MYSQL* connection_;
    MYSQL_RES* result_;
    std::vector<Kind> kinds_;
};

struct QtSource final : ResultReader::Source {
    explicit QtSource(const QSqlDatabase& db) : query(db) { query.setForwardOnly(true); }

    bool start(const QString& sql, const QStringList& names, const ParameterLookup& parameter, QString& error) {
        bool ran;
        if (names.isEmpty()) {
            ran = query.exec(sql);
        } else {
            ran = query.prepare(sql);
            for (const QString& name : names)
                if (ran)
                    query.bindValue(u':' + name, parameter(name));
            ran = ran && query.exec();
        }
        if (!ran) {
            error = DriverText(query.lastError());
            return false;
        }
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i) {
            const QSqlField f = record.field(i);
            columns.push_back(ResultColumn{f.name(), f.tableName(), false, f.metaType().id()});
        }
        if (names.isEmpty())
            mariaDb = MariaDbRows::of(query, columns);
        return true;
    }

    bool read(int maxRows, const RowSink& sink, QString& error, QDeadlineTimer) override {
        WaitAsASlowReadWould();
        const int count = int(columns.size());
        PackedRow::Builder builder;
        if (mariaDb) {
            for (int n = 0; n < maxRows; ++n) {
                // Its own: the caller's error may still hold an earlier try's message.
                QString failure;
                if (!mariaDb->next(builder, failure)) {
                    atEnd = true;
                    mariaDb.reset();
                    query.finish();
                    if (failure.isEmpty())
                        return true;
                    error = failure;
                    return false;
                }
                sink(builder.finish());
            }
            return true;
        }
        for (int n = 0; n < maxRows; ++n) {
            if (!query.next()) {
                atEnd = true;
                const bool failed = query.lastError().isValid();
                if (failed)
                    error = DriverText(query.lastError());
                query.finish();
                return !failed;
            }
            builder.start(count);
            for (int i = 0; i < count; ++i)
                builder.append(query.value(i));
            sink(builder.finish());
        }
        return true;
    }

    QSqlQuery query;
    std::unique_ptr<MariaDbRows> mariaDb;   // the rows read without the driver, when they can be
};

// The kind of value the Qt driver gives for a MariaDB column, so a streamed result is
// described as the driver describes a stored one; 0 for a type it reads otherwise, which
// the stream leaves to the driver.
int metaTypeOfMariaDbField(const MYSQL_FIELD& field) {
    const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
    switch (field.type) {
    case MYSQL_TYPE_TINY: return isUnsigned ? QMetaType::UChar : QMetaType::Char;
    case MYSQL_TYPE_SHORT: return isUnsigned ? QMetaType::UShort : QMetaType::Short;
    case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24: return isUnsigned ? QMetaType::UInt : QMetaType::Int;
    case MYSQL_TYPE_YEAR: return QMetaType::Int;
    case MYSQL_TYPE_LONGLONG: return isUnsigned ? QMetaType::ULongLong : QMetaType::LongLong;
    case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: case MYSQL_TYPE_DECIMAL: case MYSQL_TYPE_NEWDECIMAL:
        return QMetaType::Double;
    case MYSQL_TYPE_DATE: return QMetaType::QDate;
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP: return QMetaType::QDateTime;
    case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_BLOB: case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB:
        return (field.flags & BINARY_FLAG) ? QMetaType::QByteArray : QMetaType::QString;
    default: return 0;
    }
}

// A thread reading rows ahead of the window gives way to it: at an equal share of two cores, the
// window took most of a million rows only once the readers were done, the other core idle.
void giveWayToTheWindow() {
    setpriority(PRIO_PROCESS, id_t(gettid()), 5);
}

// Rows a thread of their own reads into a queue, taken from it a slice at a time: the thread
// hands them on a batch at a time, so that the reader seldom waits on the lock.
class StreamedRows : public ResultReader::Source {
public:
    bool read(int maxRows, const RowSink& sink, QString& error, QDeadlineTimer deadline) override {
        std::deque<PackedRow> taken;
        for (int n = 0; n < maxRows; n += int(taken.size())) {
            {
                std::unique_lock lock(mutex_);
                const auto ready = [this] {
                    return !queued_.empty() || (phase_ != Phase::Streaming && phase_ != Phase::Starting);
                };
                if (deadline.isForever())
                    changed_.wait(lock, ready);
                else if (!changed_.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), ready))
                    return true;
                takeColumns();
                if (queued_.empty()) {
                    atEnd = true;
                    if (phase_ == Phase::Failed) {
                        error = failure_;
                        return false;
                    }
                    return true;
                }
                const size_t count = std::min(queued_.size(), size_t(maxRows - n));
                taken.assign(std::make_move_iterator(queued_.begin()),
                             std::make_move_iterator(queued_.begin() + qsizetype(count)));
                queued_.erase(queued_.begin(), queued_.begin() + qsizetype(count));
            }
            for (PackedRow& row : taken)
                sink(std::move(row));
        }
        return true;
    }

    // Waits until the thread has its statement under way, on the reader's thread: false when
    // the thread could not start it, and the program's own session should read it instead.
    // Threads launched side by side are waited for after all have been launched, so that
    // their starts overlap.
    virtual bool awaitStart() = 0;

protected:
    enum class Phase { Starting, Refused, Streaming, Done, Failed };
    // Under the lock, as rows are taken: the columns as the thread knows them by now.
    virtual void takeColumns() {}
    // Hands a batch read on, and the end with `failure` (empty: none) when there is no more;
    // false once the reader went, when the thread stops reading. Rows read in the reverse of
    // the order asked for are held to their end and handed on turned round.
    bool hand(std::vector<PackedRow>& batch, bool more, const QString& failure) {
        WaitAsASlowReadWould();
        if (reversed_) {
            std::move(batch.begin(), batch.end(), std::back_inserter(held_));
            batch.clear();
            if (more) {
                std::lock_guard lock(mutex_);
                return !cancelled_;
            }
            std::reverse(held_.begin(), held_.end());
            batch.swap(held_);
        }
        {
            std::lock_guard lock(mutex_);
            if (cancelled_)
                return false;
            std::move(batch.begin(), batch.end(), std::back_inserter(queued_));
            if (!more) {
                phase_ = failure.isEmpty() ? Phase::Done : Phase::Failed;
                failure_ = failure;
            }
        }
        batch.clear();
        changed_.notify_all();
        return true;
    }

    std::mutex mutex_;                   // guards what follows, and what the streams add
    std::condition_variable changed_;
    Phase phase_ = Phase::Starting;
    std::deque<PackedRow> queued_;       // read, not yet handed on
    QString failure_;
    bool cancelled_ = false;             // the reader went: the thread stops reading
    bool reversed_ = false;              // set before the thread starts
    std::vector<PackedRow> held_;        // the thread's own: rows read, to be handed turned round
};

// The rows of a plain MariaDB statement streamed by a session and a thread of their own:
// the first rows are there at once instead of after the whole result set has come, the
// program's session stays free for other statements meanwhile, and the server's result is
// drained whatever the list does, so no statement of the program's waits on a half-read one.
class MariaDbStream final : public StreamedRows {
public:
    // Null when the program's own session reads it: inside a transaction, whose own writes
    // only that session sees, for a column the stream does not read, or when the server
    // refuses a session of its own (the program's session then meets the failure and recovers).
    static std::unique_ptr<MariaDbStream> start(const QSqlDatabase& db, const QString& sql, const QStringList& names,
                                                const ParameterLookup& parameter, std::shared_ptr<RowBlocks> blocks) {
        auto stream = launch(db, sql, names, parameter, std::move(blocks));
        return stream && stream->awaitStart() ? std::move(stream) : nullptr;
    }

    // The thread set going, not yet waited for; null inside a transaction.
    static std::unique_ptr<MariaDbStream> launch(const QSqlDatabase& db, const QString& sql, const QStringList& names,
                                                 const ParameterLookup& parameter, std::shared_ptr<RowBlocks> blocks,
                                                 bool reversed = false) {
        MYSQL* main = driverHandle<MYSQL>(db.driver()->handle(), "st_mysql*");
        unsigned int status = 0;
        if (!main || mariadb_get_infov(main, MARIADB_CONNECTION_SERVER_STATUS, &status) != 0 ||
            (status & SERVER_STATUS_IN_TRANS) || !(status & SERVER_STATUS_AUTOCOMMIT))
            return nullptr;
        // The values are taken here and written into the statement on the stream's thread: a
        // search's list of keys runs to megabytes, too long to escape and encode in the window.
        Values values;
        for (const QString& name : names)
            values.emplace(name, parameter(name));
        std::unique_ptr<MariaDbStream> stream(new MariaDbStream);
        stream->blocks_ = std::move(blocks);
        stream->reversed_ = reversed;
        stream->main_ = main;
        stream->sql_ = sql;
        stream->launched_.start();
        stream->thread_ = std::thread(&MariaDbStream::run, stream.get(), db.connectionName(), sql, std::move(values));
        return stream;
    }

    bool awaitStart() override {
        const auto started = [this] { return phase_ != Phase::Starting; };
        std::unique_lock lock(mutex_);
        const auto waited = std::chrono::milliseconds(launched_.elapsed());
        if (!changed_.wait_for(lock, std::max(std::chrono::milliseconds(0), std::chrono::milliseconds(10) - waited), started)) {
            // A server describes a result it sorts only with its first rows: the window
            // takes the columns of the statement prepared on its own session meanwhile,
            // its values left as markers, which change no column.
            lock.unlock();
            std::vector<ResultColumn> prepared =
                preparedColumns(main_, replacePlaceholders(sql_, [](const QString&) { return u"?"_qs; }).toUtf8());
            lock.lock();
            if (phase_ == Phase::Starting && !prepared.empty()) {
                columns = std::move(prepared);
                announced_ = true;
            }
            changed_.wait(lock, [&] { return started() || announced_; });
        }
        return phase_ != Phase::Refused;
    }

    ~MariaDbStream() override {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        thread_.join();
    }

private:
    // Bound values by their names, whatever their letter case, as placeholderNames gives them.
    struct Caseless {
        bool operator()(const QString& a, const QString& b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
    };
    using Values = std::map<QString, QVariant, Caseless>;

    MariaDbStream() = default;

    // A bound value as the statement's text says it, stored as SQLite stores it too: date-times
    // as their text, booleans as 0/1; texts escaped by the client library for the session's
    // character set and quoting rules.
    static QString literal(MYSQL* connection, const QVariant& value) {
        if (!value.isValid() || value.isNull())
            return QStringLiteral("NULL");
        switch (value.metaType().id()) {
        case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
        case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
            return value.toString();
        case QMetaType::Double: case QMetaType::Float: return QString::number(value.toDouble(), 'g', 17);
        case QMetaType::QByteArray: return u"X'"_qs + QString::fromLatin1(value.toByteArray().toHex()) + u'\'';
        case QMetaType::QDate: return quoted(connection, value.toDate().toString(u"yyyy-MM-dd"_qs));
        case QMetaType::QDateTime: return quoted(connection, value.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs));
        default: return quoted(connection, value.toString());
        }
    }

    static QString quoted(MYSQL* connection, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        QByteArray escaped(utf8.size() * 2 + 1, Qt::Uninitialized);
        const unsigned long size = mysql_real_escape_string(connection, escaped.data(), utf8.constData(),
                                                            (unsigned long)utf8.size());
        return u'\'' + QString::fromUtf8(escaped.constData(), qsizetype(size)) + u'\'';
    }

    void run(const QString& mainName, const QString& sql, const Values& values) {
        giveWayToTheWindow();
        static std::atomic<int> streams{0};
        const QString name = mainName + QStringLiteral("/rows") + QString::number(++streams);
        {
            QSqlDatabase session = QSqlDatabase::cloneDatabase(mainName, name);
            stream(session, sql, values);
            session.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    void stream(QSqlDatabase& session, const QString& sql, const Values& values) {
        MYSQL* handle = nullptr;
        MYSQL_RES* result = nullptr;
        std::unique_ptr<MariaDbRows> rows;
        if (session.open()) {
            QSqlQuery(session).exec(QStringLiteral("SET NAMES utf8mb4"));
            handle = driverHandle<MYSQL>(session.driver()->handle(), "st_mysql*");
        }
        const QByteArray statement = !handle || values.empty() ? sql.toUtf8() : replacePlaceholders(sql, [&](const QString& name) {
            const auto value = values.find(name);
            return literal(handle, value == values.end() ? QVariant() : value->second);
        }).toUtf8();
        if (handle && mysql_real_query(handle, statement.constData(), (unsigned long)statement.size()) == 0)
            result = mysql_use_result(handle);
        std::vector<ResultColumn> described;
        if (result && !(described = columnsOf(result)).empty())
            rows = MariaDbRows::over(handle, result, described);
        {
            std::lock_guard lock(mutex_);
            if (!announced_) {
                phase_ = rows ? Phase::Streaming : Phase::Refused;
                if (rows)
                    columns = std::move(described);
            } else if (rows) {
                phase_ = Phase::Streaming;
            } else {
                // Too late to leave it to the program's session: the reader fails with the reason.
                phase_ = Phase::Failed;
                failure_ = handle ? QString::fromUtf8(mysql_error(handle)) : DriverText(session.lastError());
            }
        }
        changed_.notify_all();
        if (rows)
            drain(*rows);
        if (result) {
            // What is left unread is dropped with the session, not read to the end.
            if (phase_ != Phase::Done)
                mariadb_cancel(handle);
            mysql_free_result(result);
        }
    }

    // Empty when a column is of a type the stream leaves to the driver.
    static std::vector<ResultColumn> columnsOf(MYSQL_RES* result) {
        const unsigned int count = mysql_num_fields(result);
        const MYSQL_FIELD* fields = mysql_fetch_fields(result);
        std::vector<ResultColumn> described;
        for (unsigned int i = 0; i < count; ++i) {
            const int metaType = metaTypeOfMariaDbField(fields[i]);
            if (metaType == 0)
                return {};
            described.push_back(ResultColumn{QString::fromUtf8(fields[i].name), QString::fromUtf8(fields[i].table),
                                             false, metaType});
        }
        return described;
    }

    // The columns the server gives when it prepares sql, which it does without running it.
    static std::vector<ResultColumn> preparedColumns(MYSQL* connection, const QByteArray& sql) {
        MYSQL_STMT* statement = mysql_stmt_init(connection);
        if (!statement)
            return {};
        std::vector<ResultColumn> described;
        if (mysql_stmt_prepare(statement, sql.constData(), (unsigned long)sql.size()) == 0)
            if (MYSQL_RES* result = mysql_stmt_result_metadata(statement)) {
                described = columnsOf(result);
                mysql_free_result(result);
            }
        mysql_stmt_close(statement);
        return described;
    }

    // Reads every row into the queue, a batch at a time so the reader seldom waits on the lock.
    void drain(MariaDbRows& rows) {
        constexpr int batchRows = 256;
        PackedRow::Builder builder;
        std::vector<PackedRow> batch;
        for (;;) {
            QString error;
            bool more = true;
            while (more && int(batch.size()) < batchRows) {
                more = rows.next(builder, error);
                if (more)
                    batch.push_back(builder.finish(blocks_.get()));
            }
            if (!hand(batch, more, error) || !more)
                return;
        }
    }

    std::shared_ptr<RowBlocks> blocks_;  // where the rows' bytes go, if anywhere; after the rows
    bool announced_ = false;             // the columns were taken from the prepared statement (under the lock)
    MYSQL* main_ = nullptr;              // the program's session, which describes a statement still sorting
    QString sql_;
    QElapsedTimer launched_;
    std::thread thread_;
};

// Values bound as SQLite stores them: date-times as ISO text, booleans as 0/1.
int bindSqlite(sqlite3_stmt* statement, int index, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (value.metaType().id()) {
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double: case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    case QMetaType::QDate:
        return bindSqlite(statement, index, value.toDate().toString(u"yyyy-MM-dd"_qs));
    case QMetaType::QDateTime:
        return bindSqlite(statement, index, value.toDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_qs));
    default: {
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, index, text.constData(), sqlite3_uint64(text.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
}

int metaTypeOfStorage(int storage) {
    switch (storage) {
    case SQLITE_INTEGER: return QMetaType::LongLong;
    case SQLITE_FLOAT: return QMetaType::Double;
    case SQLITE_BLOB: return QMetaType::QByteArray;
    default: return QMetaType::QString;
    }
}

// The statement's columns as it stands now: a statement prepared on a schema another
// connection has since changed is prepared again by its first step, with the columns that
// connection added or dropped.
std::vector<ResultColumn> describeSqlite(sqlite3_stmt* statement) {
    std::vector<ResultColumn> columns;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        const char* table = sqlite3_column_table_name(statement, i);
        columns.push_back(ResultColumn{QString::fromUtf8(sqlite3_column_name(statement, i)),
                                       table ? QString::fromUtf8(table) : QString(), true, 0});
    }
    return columns;
}

// Prepares sql on a SQLite connection with the named parameters bound and describes its
// columns; false with SQLite's message. A statement of only a comment leaves `statement` null.
bool prepareSqlite(sqlite3* handle, const QString& sql, const QStringList& names, const ParameterLookup& parameter,
                   sqlite3_stmt*& statement, std::vector<ResultColumn>& columns, QString& error) {
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(handle));
        return false;
    }
    if (!statement)
        return true;
    for (const QString& name : names) {
        const int index = sqlite3_bind_parameter_index(statement, (u':' + name).toUtf8().constData());
        if (index > 0 && bindSqlite(statement, index, parameter(name)) != SQLITE_OK) {
            error = QString::fromUtf8(sqlite3_errmsg(handle));
            return false;
        }
    }
    columns = describeSqlite(statement);
    return true;
}

// The row the statement stands on, packed; an expression column takes the kind of its first value.
void packSqliteRow(sqlite3_stmt* statement, std::vector<ResultColumn>& columns, PackedRow::Builder& builder) {
    const int count = int(columns.size());
    builder.start(count);
    for (int i = 0; i < count; ++i) {
        // One look-up of the column's value, read through it: each sqlite3_column_*
        // call would look it up again. Safe here, as the statement is read on one thread.
        sqlite3_value* value = sqlite3_column_value(statement, i);
        const int storage = sqlite3_value_type(value);
        if (columns[size_t(i)].metaType == 0 && storage != SQLITE_NULL)
            columns[size_t(i)].metaType = metaTypeOfStorage(storage);
        switch (storage) {
        case SQLITE_NULL: builder.appendNull(); break;
        case SQLITE_INTEGER: builder.appendInt(sqlite3_value_int64(value)); break;
        case SQLITE_FLOAT: builder.appendDouble(sqlite3_value_double(value)); break;
        case SQLITE_BLOB: {
            const char* data = static_cast<const char*>(sqlite3_value_blob(value));
            builder.appendBytes(data, sqlite3_value_bytes(value));
            break;
        }
        default: {
            const char* utf8 = reinterpret_cast<const char*>(sqlite3_value_text(value));
            builder.appendText(utf8, sqlite3_value_bytes(value));
            break;
        }
        }
    }
}

struct SqliteSource final : ResultReader::Source {
    explicit SqliteSource(sqlite3* handle) : handle(handle) {}
    ~SqliteSource() override { sqlite3_finalize(statement); }

    bool start(const QString& sql, const QStringList& names, const ParameterLookup& parameter, QString& error) {
        if (!prepareSqlite(handle, sql, names, parameter, statement, columns, error))
            return false;
        atEnd = !statement;                           // only a comment: no rows
        return true;
    }

    bool read(int maxRows, const RowSink& sink, QString& error, QDeadlineTimer) override {
        if (atEnd)
            return true;
        WaitAsASlowReadWould();
        PackedRow::Builder builder;
        for (int n = 0; n < maxRows; ++n) {
            const int step = sqlite3_step(statement);
            if (!stepped) {
                // Described again after the first step, which may have prepared it anew.
                stepped = true;
                columns = describeSqlite(statement);
            }
            if (step != SQLITE_ROW) {
                atEnd = true;
                // Finished at once, so no statement stays running after the last row.
                sqlite3_finalize(statement);
                statement = nullptr;
                if (step != SQLITE_DONE) {
                    error = QString::fromUtf8(sqlite3_errmsg(handle));
                    return false;
                }
                return true;
            }
            packSqliteRow(statement, columns, builder);
            sink(builder.finish());
        }
        return true;
    }

    sqlite3* handle;
    sqlite3_stmt* statement = nullptr;
    bool stepped = false;
};

// The rows of a SQLite statement read on a connection and a thread of their own, as a server's
// are streamed: a statement that sorts every row before its first (a list's first rows in the
// user's order) sorts away from the window. Only a file's statement outside a transaction
// qualifies, whose rows any connection reads alike.
class SqliteStream final : public StreamedRows {
public:
    // Null when the program's own connection reads it: a database in memory, a transaction
    // under way, or a statement the stream's connection cannot prepare (the program's then
    // meets the same failure and says it).
    static std::unique_ptr<SqliteStream> start(sqlite3* main, const QString& sql, const QStringList& names,
                                               const ParameterLookup& parameter, std::shared_ptr<RowBlocks> blocks) {
        auto stream = launch(main, sql, names, parameter, std::move(blocks));
        return stream && stream->awaitStart() ? std::move(stream) : nullptr;
    }

    // The thread set going, not yet waited for; null where only the program's connection can read it.
    static std::unique_ptr<SqliteStream> launch(sqlite3* main, const QString& sql, const QStringList& names,
                                                const ParameterLookup& parameter, std::shared_ptr<RowBlocks> blocks,
                                                bool reversed = false) {
        const char* file = sqlite3_db_filename(main, "main");
        if (!sqlite3_get_autocommit(main) || !file || !*file)
            return nullptr;
        // The values are taken here, where the caller's look-up may run.
        std::map<QString, QVariant> values;
        for (const QString& name : names)
            values.emplace(name, parameter(name));
        std::unique_ptr<SqliteStream> stream(new SqliteStream);
        stream->blocks_ = std::move(blocks);
        stream->reversed_ = reversed;
        stream->thread_ = std::thread(&SqliteStream::run, stream.get(), QString::fromUtf8(file), sql, names, std::move(values));
        return stream;
    }

    bool awaitStart() override {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return phase_ != Phase::Starting; });
        columns = described_;
        return phase_ != Phase::Refused;
    }

    ~SqliteStream() override {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
            // A sort under way stops at once instead of holding the window until it ends.
            if (handle_)
                sqlite3_interrupt(handle_);
        }
        thread_.join();
    }

private:
    SqliteStream() = default;

    void takeColumns() override { columns = described_; }

    void run(const QString& file, const QString& sql, const QStringList& names, const std::map<QString, QVariant>& values) {
        giveWayToTheWindow();
        sqlite3* handle = nullptr;
        sqlite3_stmt* statement = nullptr;
        std::vector<ResultColumn> described;
        QString error;
        const auto parameter = [&values](const QString& name) {
            const auto value = values.find(name);
            return value == values.end() ? QVariant() : value->second;
        };
        // The file's pages are read where the system keeps them, not copied in a page at a time:
        // a million rows' pages copied cost their ranges a tenth of their time. The statement's
        // shared lock keeps any other connection from shrinking the file under the mapping.
        const bool prepared = sqlite3_open_v2(file.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK &&
                              installSqliteFunctions(handle) && sqlite3_busy_timeout(handle, 5000) == SQLITE_OK &&
                              sqlite3_exec(handle, "PRAGMA mmap_size = 4294967296", nullptr, nullptr, nullptr) == SQLITE_OK &&
                              prepareSqlite(handle, sql, names, parameter, statement, described, error) && statement;
        {
            std::lock_guard lock(mutex_);
            phase_ = prepared ? Phase::Streaming : Phase::Refused;
            described_ = std::move(described);
            handle_ = prepared ? handle : nullptr;
        }
        changed_.notify_all();
        if (prepared)
            drain(handle, statement);
        sqlite3_finalize(statement);
        {
            std::lock_guard lock(mutex_);
            handle_ = nullptr;
        }
        sqlite3_close_v2(handle);
    }

    // Steps through every row into the queue, a batch at a time so the reader seldom waits on
    // the lock; the statement is finished before the last batch is handed on, so that no read
    // of the file is under way once the reader has every row.
    void drain(sqlite3* handle, sqlite3_stmt*& statement) {
        constexpr int batchRows = 256;
        PackedRow::Builder builder;
        std::vector<PackedRow> batch;
        std::vector<ResultColumn> columns = described_;
        for (;;) {
            int step = SQLITE_ROW;
            while (int(batch.size()) < batchRows && (step = sqlite3_step(statement)) == SQLITE_ROW) {
                packSqliteRow(statement, columns, builder);
                batch.push_back(builder.finish(blocks_.get()));
            }
            const bool more = step == SQLITE_ROW;
            const QString failure = more || step == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(handle));
            if (!more) {
                sqlite3_finalize(statement);
                statement = nullptr;
            }
            {
                std::lock_guard lock(mutex_);
                described_ = columns;
            }
            if (!hand(batch, more, failure) || !more)
                return;
        }
    }

    // Under the lock: the columns, with the kinds of expression columns found so far, and the
    // stream's connection while a statement runs on it.
    std::vector<ResultColumn> described_;
    sqlite3* handle_ = nullptr;
    std::shared_ptr<RowBlocks> blocks_;  // where the rows' bytes go, if anywhere; after the rows
    std::thread thread_;
};

// The rows of a statement cut into ranges of its whole-number key, each streamed at once on a
// session and a thread of its own, and handed on a range after the other, in the key's order.
// A row written while they start is in one range or in none, never in two, as the ranges do
// not meet.
class RangedStreams final : public ResultReader::Source {
public:
    // A part whose rows come `reversed` hands them on turned round.
    using LaunchPart = std::function<std::unique_ptr<StreamedRows>(const QString& sql, bool reversed)>;

    // Null when the rows cannot be cut, or a range cannot be streamed: the caller reads them
    // as one statement, which meets the same failure and says it.
    static std::unique_ptr<RangedStreams> start(const QSqlDatabase& db, const KeyRangedRows& ranged,
                                                const LaunchPart& launchPart) {
        // Each range's rows are packed on the thread that reads them, from a file or a server
        // alike: as many ranges as the program's cores, a few at most. Four on two cores kept
        // the window from its events for up to 120 ms at a million rows, and read them no sooner.
        const SqlDialect dialect = dialectOfDriver(db.driverName());
        if (dialect != SqlDialect::Sqlite && dialect != SqlDialect::MySql)
            return nullptr;
        const size_t parts = size_t(std::clamp(QThread::idealThreadCount(), 1, 3));
        if (parts < 2)
            return nullptr;
        // The first and the last range are open: bounds of the table hold every row's key.
        const QString key = quoteIdentifier(dialect, ranged.key), table = quoteIdentifier(dialect, ranged.table);
        const QVariant low = scalar(db, u"SELECT min("_qs + key + u") FROM "_qs + table);
        const QVariant high = scalar(db, u"SELECT max("_qs + key + u") FROM "_qs + table);
        // A few thousand rows are read on the program's own session in a few milliseconds,
        // sooner than sessions of their own open.
        constexpr qint64 kLeastKeys = 10000;
        if (low.isNull() || high.isNull() || high.toLongLong() - low.toLongLong() < kLeastKeys)
            return nullptr;
        QStringList ranges = KeyRanges(key, low.toLongLong(), high.toLongLong(), parts);
        if (ranges.size() < 2)
            return nullptr;
        if (ranged.descending)
            std::reverse(ranges.begin(), ranges.end());
        // A whole table's rows are read straight from it: a server sends the columns of a
        // table read as a statement's result a tenth slower.
        static const QRegularExpression wholeTable(u"^SELECT\\s+\\*\\s+FROM\\s+[A-Za-z_][A-Za-z0-9_]*$"_qs,
                                                   QRegularExpression::CaseInsensitiveOption);
        const QString rows = ranged.rows.trimmed();
        const QString inRange = wholeTable.match(rows).hasMatch() ? rows + u" WHERE "_qs
                                                                    : u"SELECT * FROM ("_qs + rows + u") AS ranged WHERE "_qs;
        // A server reads its key downwards a tenth slower than upwards: but for the first,
        // whose rows are shown as they come, its ranges are read upwards and turned round.
        const bool upwardsOnly = ranged.descending && dialect == SqlDialect::MySql;
        std::unique_ptr<RangedStreams> streams(new RangedStreams);
        for (const QString& range : ranges) {
            const bool reversed = upwardsOnly && !streams->parts_.empty();
            const bool descending = ranged.descending && !reversed;
            auto part = launchPart(inRange + range + u" ORDER BY "_qs + key + (descending ? u" DESC"_qs : QString()),
                                   reversed);
            if (!part)
                return nullptr;
            streams->parts_.push_back(std::move(part));
        }
        for (const auto& part : streams->parts_)
            if (!part->awaitStart())
                return nullptr;
        streams->columns = streams->parts_.front()->columns;
        return streams;
    }

    bool read(int maxRows, const RowSink& sink, QString& error, QDeadlineTimer deadline) override {
        int taken = 0;
        const RowSink counted = [&](PackedRow&& row) {
            ++taken;
            sink(std::move(row));
        };
        while (current_ < parts_.size() && taken < maxRows) {
            StreamedRows& part = *parts_[current_];
            const bool read = part.read(maxRows - taken, counted, error, deadline);
            takeKindsOf(part);
            if (!read) {
                atEnd = true;
                parts_.clear();
                return false;
            }
            if (!part.atEnd)
                return true;   // out of time, or the rows asked for are taken
            // Its thread has ended with its last row: it goes with it.
            parts_[current_++].reset();
        }
        atEnd = current_ >= parts_.size();
        return true;
    }

private:
    RangedStreams() = default;

    static QVariant scalar(const QSqlDatabase& db, const QString& sql) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }

    // The kinds of expression columns, found by whichever range first had a value.
    void takeKindsOf(const Source& part) {
        for (size_t i = 0; i < columns.size() && i < part.columns.size(); ++i)
            if (columns[i].metaType == 0)
                columns[i].metaType = part.columns[i].metaType;
    }

    std::vector<std::unique_ptr<StreamedRows>> parts_;   // in the order they are handed on
    size_t current_ = 0;
};

} // namespace

ResultReader::ResultReader(Pace pace, std::shared_ptr<RowBlocks> streamBlocks)
    : pace_(pace), streamBlocks_(std::move(streamBlocks)) {}

ResultReader::~ResultReader() = default;

bool ResultReader::start(const QSqlDatabase& db, const QString& sql, const QStringList& parameterNames,
                         const ParameterLookup& parameter, QString& error, const KeyRangedRows* ranged) {
    source_.reset();
    columns_.clear();
    bool started;
    sqlite3* handle = sqliteHandle(db);
    // Each range's rows go to blocks of their own, as only one thread may allocate from them.
    const auto partBlocks = [this] {
        auto blocks = std::make_shared<RowBlocks>();
        if (streamBlocks_)
            streamBlocks_->keep(blocks);
        return streamBlocks_ ? blocks : nullptr;
    };
    const auto launchPart = [&](const QString& part, bool reversed) -> std::unique_ptr<StreamedRows> {
        if (handle)
            return SqliteStream::launch(handle, part, parameterNames, parameter, partBlocks(), reversed);
        return MariaDbStream::launch(db, part, parameterNames, parameter, partBlocks(), reversed);
    };
    if (auto streams = ranged && pace_ == Pace::Slices ? RangedStreams::start(db, *ranged, launchPart) : nullptr) {
        started = true;
        source_ = std::move(streams);
    } else if (auto stream = handle && pace_ == Pace::SortedSlices
                          ? SqliteStream::start(handle, sql, parameterNames, parameter, streamBlocks_)
                          : nullptr) {
        started = true;
        source_ = std::move(stream);
    } else if (handle) {
        auto source = std::make_unique<SqliteSource>(handle);
        started = source->start(sql, parameterNames, parameter, error);
        source_ = std::move(source);
    } else if (auto stream = pace_ != Pace::Whole ? MariaDbStream::start(db, sql, parameterNames, parameter, streamBlocks_)
                                                   : nullptr) {
        started = true;
        source_ = std::move(stream);
    } else {
        auto source = std::make_unique<QtSource>(db);
        started = source->start(sql, parameterNames, parameter, error);
        source_ = std::move(source);
    }
    columns_ = source_->columns;
    if (!started)
        source_.reset();
    return started;
}

bool ResultReader::read(int maxRows, const RowSink& sink, QString& error, QDeadlineTimer deadline) {
    if (!source_)
        return true;
    const bool read = source_->read(maxRows, sink, error, deadline);
    columns_ = source_->columns;
    if (source_->atEnd)
        source_.reset();
    return read;
}

bool ResultReader::atEnd() const {
    return !source_;
}
