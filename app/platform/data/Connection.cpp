#include "platform/data/Connection.h"

#include "platform/data/ConnectionString.h"
#include "platform/data/DataText.h"
#include "platform/data/FailureReason.h"
#include "platform/data/ReadDelay.h"
#include "platform/data/SqliteFunctions.h"
#include "platform/data/TableSchema.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {

QString newConnectionName() {
    static QAtomicInt counter;
    return QStringLiteral("plandora-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

QString errorText(const QSqlError& error) {
    return FailureDetail(DriverText(error));
}

// The client library's codes for a server that cannot be reached or went away mid-session.
bool isLostServer(const QSqlError& error) {
    static const QStringList codes = {u"2002"_qs, u"2003"_qs, u"2006"_qs, u"2013"_qs, u"2055"_qs};
    return codes.contains(error.nativeErrorCode());
}

// A server that answers and turns the user or the password down.
bool isRefusedLogin(const QSqlError& error) {
    static const QStringList codes = {u"1044"_qs, u"1045"_qs, u"1698"_qs};
    return codes.contains(error.nativeErrorCode());
}

// What the user can check, in the user's language, with the driver's own words as details.
QString serverProblem(const QSqlError& error) {
    const QString advice =
        isRefusedLogin(error)
            ? QStringLiteral("El servidor de base de datos no acepta el usuario o la contraseña. Compruebe las "
                             "líneas de la sección [Server] de cfg.ini.")
            : QStringLiteral("No se puede conectar con el servidor de base de datos. Compruebe que el servidor está "
                             "en marcha y se puede llegar a él desde este equipo, y las líneas de la sección [Server] "
                             "de cfg.ini.");
    return WithDetails(DataText(advice), DriverText(error));
}

} // namespace

Connection::Connection() : name_(newConnectionName()) {}

Connection::~Connection() {
    close();
    if (QSqlDatabase::contains(name_))
        QSqlDatabase::removeDatabase(name_);
}

bool Connection::fail(const QString& message) {
    lastError_ = message;
    return false;
}

QSqlDatabase Connection::database() const {
    return QSqlDatabase::database(name_, false);
}

bool Connection::isOpen() const {
    return lost_ || (QSqlDatabase::contains(name_) && database().isOpen());
}

bool Connection::open(const QString& connectionString, SqlDialect configured, Create create) {
    ConnectionParams params;
    QString error;
    if (!parseConnectionString(connectionString, params, &error))
        return fail(error);
    if (!open(params, configured, create))
        return false;
    connectionString_ = connectionString;
    return true;
}

bool Connection::openSqliteFile(const QString& path, Create create) {
    ConnectionParams params;
    params.driver = QStringLiteral("QSQLITE");
    params.database = path;
    if (!open(params, SqlDialect::Sqlite, create))
        return false;
    connectionString_ = QStringLiteral("Driver=QSQLITE;Database=") + path;
    return true;
}

bool Connection::open(const ConnectionParams& params, SqlDialect configured, Create create) {
    close();
    lastError_.clear();
    if (!QSqlDatabase::isDriverAvailable(params.driver))
        return fail(
            DataText(QStringLiteral("El controlador de base de datos %1 no está disponible.")).arg(params.driver));
    const bool sqlite = params.driver == u"QSQLITE"_qs;
    if (sqlite && create == Create::No && !QFileInfo(params.database).isFile())
        return fail(DataText(QStringLiteral("El fichero de base de datos %1 no existe.")).arg(params.database));

    QSqlDatabase db = QSqlDatabase::contains(name_) ? QSqlDatabase::database(name_, false)
                                                     : QSqlDatabase::addDatabase(params.driver, name_);
    if (db.driverName() != params.driver) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        db = QSqlDatabase::addDatabase(params.driver, name_);
    }
    db.setDatabaseName(params.database);
    db.setHostName(params.host);
    db.setPort(params.port > 0 ? params.port : -1);
    db.setUserName(params.user);
    db.setPassword(params.password);
    QStringList options = params.options.split(u';', Qt::SkipEmptyParts);
    const auto addOption = [&options](const QString& name, const QString& setting) {
        if (!options.join(u';').contains(name, Qt::CaseInsensitive)) options << setting;
    };
    if (effectiveDialect(configured, params.driver) == SqlDialect::MySql) {
        // An UPDATE that finds its row but changes nothing must count that row, or a
        // write "where key only" could not tell it from a row another user deleted.
        addOption(u"CLIENT_FOUND_ROWS"_qs, u"CLIENT_FOUND_ROWS"_qs);
        // A server that is away is reported after seconds, not after the system's minutes.
        addOption(u"MYSQL_OPT_CONNECT_TIMEOUT"_qs, u"MYSQL_OPT_CONNECT_TIMEOUT=10"_qs);
    }
    db.setConnectOptions(options.join(u';'));
    params_ = params;
    configured_ = configured;
    if (!db.open())
        return fail(sqlite ? errorText(db.lastError()) : serverProblem(db.lastError()));
    lost_ = false;
    ++sessions_;
    dialect_ = effectiveDialect(configured, params.driver);
    if (sqlite) {
        // SQLite reads the file lazily: ask now, so a Jet file or any other
        // non-database fails here with a clear message instead of at the first query.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"))) {
            const QString reason = errorText(probe.lastError());
            probe = QSqlQuery();
            db.close();
            return fail(FailureMessage(
                DataText(QStringLiteral("No se puede abrir la base de datos %1.")).arg(params.database),
                reason));
        }
        probe = QSqlQuery();
        if (!installSqliteFunctions(db)) {
            db.close();
            return fail(DataText(QStringLiteral("No se han podido instalar las funciones de SQLite.")));
        }
        // A busy file (another program's write) waits a little instead of failing at once.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
    } else if (dialect_ == SqlDialect::MySql) {
        QSqlQuery(db).exec(QStringLiteral("SET NAMES utf8mb4"));
    }
    if (onOpened_ && !runningOnOpened_) {
        runningOnOpened_ = true;
        onOpened_(*this);
        runningOnOpened_ = false;
    }
    return true;
}

void Connection::close() {
    schemas_.reset();
    lost_ = false;
    if (!QSqlDatabase::contains(name_))
        return;
    QSqlDatabase db = database();
    if (db.isOpen()) {
        if (inTransaction_)
            db.rollback();
        db.close();
    }
    inTransaction_ = false;
}

// The session the server dropped, or the file another program replaced, is opened again
// with what opened it.
bool Connection::reconnect() {
    const ConnectionParams params = params_;   // open() takes its own copy anew
    lost_ = !open(params, configured_, Create::No);
    if (lost_ && params.driver == u"QSQLITE"_qs)
        lastError_ = WithDetails(
            DataText(QStringLiteral("Otro programa ha sustituido o quitado el archivo de la base de datos %1, y el "
                                    "archivo que ocupa su lugar no se puede abrir. Compruebe que el archivo está en su "
                                    "carpeta y vuelva a intentarlo; si no está, cierre Plandora y restaure la copia "
                                    "diaria o una copia de seguridad."))
                .arg(params.database),
            lastError_);
    return !lost_;
}

bool Connection::fileReplaced() const {
    if (params_.driver != u"QSQLITE"_qs) return false;
    sqlite3* handle = sqliteHandle(database());
    int moved = 0;
    return handle && sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved;
}

bool Connection::recoverAfterFailure(QString& error) {
    if (inTransaction_ || params_.driver.isEmpty())
        return false;
    if (params_.driver == u"QSQLITE"_qs) {
        if (!lost_ && !fileReplaced()) return false;
        if (reconnect()) return true;
        error = lastError_;
        return false;
    }
    if (!lost_) {
        // A statement of the server's own that fails as well tells a dropped session from a
        // bad statement.
        if (!database().isOpen())
            return false;
        QSqlQuery probe(database());
        if (probe.exec(QStringLiteral("SELECT 1")) || !isLostServer(probe.lastError()))
            return false;
    }
    if (reconnect())
        return true;
    error = lastError_;
    return false;
}

bool Connection::runRecovering(const std::function<bool(QString& error)>& run, QString& error) {
    if ((lost_ || fileReplaced()) && !inTransaction_ && !reconnect()) {
        error = lastError_;
        return false;
    }
    if (run(error) || (recoverAfterFailure(error) && run(error)))
        return true;
    error = FailureDetail(error);
    return false;
}

// The connection's own statements report through lastError_.
bool Connection::runOwnRecovering(const std::function<bool()>& run) {
    QString error;
    if (runRecovering([&](QString& failure) { return run() || (failure = lastError_, false); }, error))
        return true;
    return fail(error);
}

bool Connection::transact(const std::function<bool(QString& error)>& write, QString& error) {
    if (inTransaction_)
        return write(error);
    for (bool firstTry = true;; firstTry = false) {
        if (!beginTransaction()) {   // already tried again after a lost session
            error = lastError_;
            return false;
        }
        if (write(error)) {
            if (commit())
                return true;
            error = lastError_;
        }
        rollback();
        if (!firstTry || !recoverAfterFailure(error))
            return false;
    }
}

bool Connection::beginTransaction() {
    if (inTransaction_)
        return fail(DataText(QStringLiteral("Ya hay una transacción abierta.")));
    const bool begun = runOwnRecovering([this] {
        QSqlDatabase db = database();
        return db.transaction() || fail(errorText(db.lastError()));
    });
    inTransaction_ = begun;
    return begun;
}

bool Connection::commit() {
    QSqlDatabase db = database();
    if (!inTransaction_)
        return fail(DataText(QStringLiteral("No hay ninguna transacción abierta.")));
    if (!db.commit())
        return fail(errorText(db.lastError()));
    inTransaction_ = false;
    return true;
}

bool Connection::rollback() {
    QSqlDatabase db = database();
    if (!inTransaction_)
        return fail(DataText(QStringLiteral("No hay ninguna transacción abierta.")));
    inTransaction_ = false;
    if (!db.rollback())
        return fail(errorText(db.lastError()));
    return true;
}

TableSchemaCache& Connection::serverSchemas() {
    if (!schemas_)
        schemas_ = std::make_unique<TableSchemaCache>(*this);
    return *schemas_;
}

void Connection::forgetSchemasUnlessRowsOnly(const QString& sql) {
    static const QRegularExpression rowsOnly(QStringLiteral("^\\s*(SELECT|INSERT|UPDATE|DELETE)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (schemas_ && !rowsOnly.match(sql).hasMatch())
        schemas_.reset();
}

bool Connection::execute(const QString& sql) {
    forgetSchemasUnlessRowsOnly(sql);
    return runOwnRecovering([&] {
        QSqlQuery query(database());
        return query.exec(sql) || fail(errorText(query.lastError()));
    });
}

bool Connection::execute(const QString& sql, const QVector<QVariant>& values) {
    forgetSchemasUnlessRowsOnly(sql);
    return runOwnRecovering([&] {
        QSqlQuery query(database());
        if (!query.prepare(sql))
            return fail(errorText(query.lastError()));
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        return query.exec() || fail(errorText(query.lastError()));
    });
}

bool Connection::forEachRow(const QString& sql, const std::function<void(const QSqlQuery& row)>& row) {
    QSqlQuery query(database());
    const bool ran = runOwnRecovering([&] {
        query = QSqlQuery(database());
        query.setForwardOnly(true);
        return query.exec(sql) || fail(errorText(query.lastError()));
    });
    if (ran)
        WaitAsASlowReadWould();
    while (ran && query.next())
        row(query);
    return ran;
}

bool Connection::forEachRow(const QString& sql, const QVector<QVariant>& values,
                            const std::function<void(const QSqlQuery& row)>& row) {
    QSqlQuery query(database());
    QString error;
    if (!run(query, sql, values, error))
        return fail(error);
    while (query.next())
        row(query);
    return true;
}

// Each try gets a query of its own: one prepared on a session the server dropped stays with it.
bool Connection::run(QSqlQuery& query, const QString& sql, const QVector<QVariant>& values, QString& error) {
    return runRecovering(
        [&](QString& failure) {
            query = QSqlQuery(database());
            query.setForwardOnly(true);
            bool ran = query.prepare(sql);
            for (int i = 0; ran && i < values.size(); ++i)
                query.bindValue(i, values[i]);
            ran = ran && query.exec();
            if (!ran)
                failure = errorText(query.lastError());
            else if (query.isSelect())
                WaitAsASlowReadWould();
            return ran;
        },
        error);
}

// SQLite counts the commits of other connections to the file. A MariaDB server's redo log
// position moves with every change written to it, by any session and to any database, and
// never goes back, not even over a restart: it tells of more changes than the caller's, but
// misses none. A server that does not report it (MySQL) gives no mark.
QVariant Connection::othersChangeMark() {
    if (!isOpen()) return {};
    switch (dialect_) {
    case SqlDialect::Sqlite: {
        // A new session counts its own changes from scratch.
        const QVariant version = scalar(QStringLiteral("PRAGMA data_version"));
        return version.isValid() ? QVariant(QStringLiteral("%1:%2").arg(sessions_).arg(version.toLongLong()))
                                 : QVariant();
    }
    case SqlDialect::MySql: {
        QVariant position;
        forEachRow(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Innodb_lsn_current'"),
                   [&](const QSqlQuery& row) { position = row.value(1); });
        return position;
    }
    default:
        return {};
    }
}

QVariant Connection::scalar(const QString& sql, const QVector<QVariant>& values) {
    QVariant value;
    runOwnRecovering([&] {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            return fail(errorText(query.lastError()));
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        if (!query.exec())
            return fail(errorText(query.lastError()));
        WaitAsASlowReadWould();
        if (query.next())
            value = query.value(0);
        return true;
    });
    if (value.isNull())
        value = QVariant();
    return value;
}

qint64 Connection::lastInsertId() {
    return scalar(identitySelect(dialect_)).toLongLong();
}

// Read with statements of the program's own on the two databases it knows: the drivers' own
// catalogue calls take the session as it is, and one the server dropped brings them down.
bool Connection::tables(QStringList& names) {
    names.clear();
    const auto collect = [&names](const QSqlQuery& row) { names << row.value(0).toString(); };
    switch (dialect_) {
    case SqlDialect::Sqlite:
        return forEachRow(
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_'"),
            collect);
    case SqlDialect::MySql:
        return forEachRow(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = "
                                         "DATABASE() AND TABLE_TYPE = 'BASE TABLE'"),
                          collect);
    default:
        return runOwnRecovering([&] {
            QSqlDatabase db = database();
            if (!db.isOpen())
                return fail(errorText(db.lastError()));
            names = db.tables(QSql::Tables);
            return true;
        });
    }
}

bool Connection::hasTable(const QString& table) {
    QStringList names;
    return tables(names) && names.contains(table, Qt::CaseInsensitive);
}
