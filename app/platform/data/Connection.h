#pragma once
// A database connection opened from a connection string (the ADO connection's
// place). Each object owns one QSqlDatabase under a connection name of its own and
// removes it when destroyed. SQLite connections get the program's like() and
// locale collation; a missing SQLite file fails to open and is never created,
// unless the caller asks for a new file explicitly.
// Transactions are tracked so callers can ask whether one is open.
//
// A server that went away (restarted, the network cut) is reconnected to on the next
// statement that fails for it, outside a transaction: statements run through the
// connection are run once more on the new session; callers run their own statements
// through runRecovering(), and their writes through transact(), which runs a transaction
// cut off by the server again, whole. What cannot be reached, or refuses the user, is
// reported in the program's words with the driver's text below them.
//
// A SQLite file that another program replaced (its compaction or restore renamed a new file
// over it) is taken the same way: the connection would go on reading the old file and be
// refused every write to it, so the next statement outside a transaction, or a write that
// failed for it, opens the file now in its place; one that cannot be opened is said so.
#include "platform/data/ConnectionString.h"
#include "platform/data/SqlDialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class QSqlError;
class QSqlQuery;
class TableSchemaCache;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    enum class Create { No, IfMissing };

    // Opens the database a connection string names (see ConnectionString.h).
    // configured: the dialect cfg.ini claims; the driver's own dialect wins.
    bool open(const QString& connectionString, SqlDialect configured = SqlDialect::Unknown,
              Create create = Create::No);
    bool open(const ConnectionParams& params, SqlDialect configured = SqlDialect::Unknown,
              Create create = Create::No);
    // Shorthand for a SQLite file.
    bool openSqliteFile(const QString& path, Create create = Create::No);
    void close();                           // rolls back an open transaction first
    // Opened and not closed since. A session the server dropped still counts: the next
    // statement through the connection opens it again, or says why it cannot.
    bool isOpen() const;
    // What every session this connection opens runs before anything else reads through it:
    // the first open and every one after it alike (the file a restore or a compaction made,
    // a file another program put in the place of this one, a server's session opened
    // again), so that the program's mends of a database hold for whatever database it is.
    // Not run again from within itself.
    void setOnOpened(std::function<void(Connection&)> opened) { onOpened_ = std::move(opened); }

    QString connectionString() const { return connectionString_; }
    // What the connection was opened with, for another session on the same database.
    const ConnectionParams& params() const { return params_; }
    SqlDialect dialect() const { return dialect_; }
    QSqlDatabase database() const;          // the handle Dataset and QSqlQuery use
    QString lastError() const { return lastError_; }

    // After a statement of the caller's failed with `error` (the text it would show): true
    // when the server had gone away and the connection is open again, so the statement may
    // be run once more; when it is gone for good, `error` becomes the program's message about
    // it (the driver's text kept below). Inside a transaction nothing is reconnected: the
    // transaction's owner rolls back and asks again.
    bool recoverAfterFailure(QString& error);
    // Runs a statement of the caller's (`run` false with `error` set when it fails) on a
    // session that is there: one the server dropped is opened again first, or after `run`
    // failed for it, and `run` runs once more. A server that stays away leaves the program's
    // message in `error`.
    bool runRecovering(const std::function<bool(QString& error)>& run, QString& error);
    // Runs `write` in a transaction of its own, committed when it succeeds and rolled back
    // when it fails; a transaction cut off by a server that went away is run again, whole,
    // on the new session, so `write` must leave nothing behind when it fails. Inside the
    // caller's transaction `write` just runs: the transaction's owner recovers.
    bool transact(const std::function<bool(QString& error)>& write, QString& error);

    bool beginTransaction();
    bool commit();
    bool rollback();
    bool inTransaction() const { return inTransaction_; }

    // Runs one statement exactly as written: no placeholder parsing, so ":" inside
    // a literal is harmless. Nothing is left running afterwards.
    bool execute(const QString& sql);
    // Runs one statement with positional "?" or named ":name" values bound.
    bool execute(const QString& sql, const QVector<QVariant>& values);
    // Runs a query and hands each of its rows to `row`; false, with lastError(), when it cannot run.
    bool forEachRow(const QString& sql, const std::function<void(const QSqlQuery& row)>& row);
    bool forEachRow(const QString& sql, const QVector<QVariant>& values,
                    const std::function<void(const QSqlQuery& row)>& row);
    // Runs a statement of the caller's with `values` bound, through the recovery, leaving it in
    // `query` (forward only) to be read; false with `error` (the driver's text, or the
    // program's message about a server that stays away) when it cannot run.
    bool run(QSqlQuery& query, const QString& sql, const QVector<QVariant>& values, QString& error);
    // The first column of the first row of a query (invalid when no row or on error).
    QVariant scalar(const QString& sql, const QVector<QVariant>& values = {});
    // The key the last INSERT on this connection generated, 0 when none.
    qint64 lastInsertId();
    // A mark that changes whenever another connection commits a change to the database, so
    // that a reader can tell that what it read still stands (on MariaDB it also changes with
    // other writes to the server, the caller's own included; on SQLite with each session
    // opened, as on a file another program replaced); invalid where the database cannot tell
    // cheaply, and then the reader reads again.
    QVariant othersChangeMark();

    // The user tables, as the database names them, read through the recovery like any
    // statement; false, with lastError(), when the database cannot be reached.
    bool tables(QStringList& names);
    bool hasTable(const QString& table);     // any case; false too when tables() fails

    // A server's columns, read once per table: its catalogue costs a round trip and a slow
    // query on every open otherwise. Forgotten when the connection opens or closes and after
    // any statement execute() runs that is not a query or a change of rows.
    TableSchemaCache& serverSchemas();

private:
    bool fail(const QString& message);
    void forgetSchemasUnlessRowsOnly(const QString& sql);
    bool reconnect();
    bool fileReplaced() const;   // SQLite: the file opened is no longer the one of its name
    bool runOwnRecovering(const std::function<bool()>& run);
    QString name_;
    ConnectionParams params_;
    SqlDialect configured_ = SqlDialect::Unknown;
    bool lost_ = false;           // the server went away (or the file was replaced) and has not been reached since
    qint64 sessions_ = 0;         // sessions opened so far: a new one reads a database anew
    QString connectionString_;
    QString lastError_;
    SqlDialect dialect_ = SqlDialect::Unknown;
    bool inTransaction_ = false;
    std::unique_ptr<TableSchemaCache> schemas_;
    std::function<void(Connection&)> onOpened_;
    bool runningOnOpened_ = false;
};
