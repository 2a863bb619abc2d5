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
// connection are run once more on the new session; callers that run their own statements
// ask recoverAfterFailure(). What cannot be reached, or refuses the user, is reported in
// the program's words with the driver's text below them.
#include "platform/data/ConnectionString.h"
#include "platform/data/SqlDialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

class QSqlError;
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
    bool isOpen() const;

    QString connectionString() const { return connectionString_; }
    SqlDialect dialect() const { return dialect_; }
    QSqlDatabase database() const;          // the handle Dataset and QSqlQuery use
    QString lastError() const { return lastError_; }

    // After a statement of the caller's failed with `error` (the text it would show): true
    // when the server had gone away and the connection is open again, so the statement may
    // be run once more; when it is gone for good, `error` becomes the program's message about
    // it (the driver's text kept below). Inside a transaction nothing is reconnected: the
    // transaction's owner rolls back and asks again.
    bool recoverAfterFailure(QString& error);

    bool beginTransaction();
    bool commit();
    bool rollback();
    bool inTransaction() const { return inTransaction_; }

    // Runs one statement exactly as written: no placeholder parsing, so ":" inside
    // a literal is harmless. Nothing is left running afterwards.
    bool execute(const QString& sql);
    // Runs one statement with positional "?" or named ":name" values bound.
    bool execute(const QString& sql, const QVector<QVariant>& values);
    // The first column of the first row of a query (invalid when no row or on error).
    QVariant scalar(const QString& sql, const QVector<QVariant>& values = {});
    // The key the last INSERT on this connection generated, 0 when none.
    qint64 lastInsertId();
    // A mark that changes whenever another connection commits a change to the database, so
    // that a reader can tell that what it read still stands; invalid where the database
    // cannot tell cheaply (a server), and then the reader reads again.
    QVariant othersChangeMark();

    QStringList tables() const;             // user tables, as the database names them
    bool hasTable(const QString& table) const;     // any case

    // A server's columns, read once per table: its catalogue costs a round trip and a slow
    // query on every open otherwise. Forgotten when the connection opens or closes and after
    // any statement execute() runs that is not a query or a change of rows.
    TableSchemaCache& serverSchemas();

private:
    bool fail(const QString& message);
    void forgetSchemasUnlessRowsOnly(const QString& sql);
    bool reconnect();
    template <typename Run> bool runRecovering(Run run);
    QString name_;
    ConnectionParams params_;
    SqlDialect configured_ = SqlDialect::Unknown;
    bool lost_ = false;           // the server went away and has not been reached since
    QString connectionString_;
    QString lastError_;
    SqlDialect dialect_ = SqlDialect::Unknown;
    bool inTransaction_ = false;
    std::unique_ptr<TableSchemaCache> schemas_;
};
