#include "platform/data/Connection.h"

#include "platform/data/ConnectionString.h"
#include "platform/data/DataText.h"
#include "platform/data/SqliteFunctions.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString newConnectionName() {
    static QAtomicInt counter;
    return QStringLiteral("plandora-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

QString errorText(const QSqlError& error) {
    QString text = error.text().trimmed();
    return text.isEmpty() ? DataText(QStringLiteral("Error desconocido de la base de datos.")) : text;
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
    return QSqlDatabase::contains(name_) && database().isOpen();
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
    QString options = params.options;
    // An UPDATE that finds its row but changes nothing must count that row, or a
    // write "where key only" could not tell it from a row another user deleted.
    if (effectiveDialect(configured, params.driver) == SqlDialect::MySql &&
        !options.contains(u"CLIENT_FOUND_ROWS"_qs, Qt::CaseInsensitive))
        options = options.isEmpty() ? u"CLIENT_FOUND_ROWS"_qs : options + u";CLIENT_FOUND_ROWS"_qs;
    db.setConnectOptions(options);
    if (!db.open())
        return fail(errorText(db.lastError()));
    dialect_ = effectiveDialect(configured, params.driver);
    if (sqlite) {
        // SQLite reads the file lazily: ask now, so a Jet file or any other
        // non-database fails here with a clear message instead of at the first query.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"))) {
            const QString reason = errorText(probe.lastError());
            probe = QSqlQuery();
            db.close();
            return fail(DataText(QStringLiteral("%1 no es una base de datos que este programa pueda abrir: %2"))
                            .arg(params.database, reason));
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
    return true;
}

void Connection::close() {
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

bool Connection::beginTransaction() {
    if (inTransaction_)
        return fail(DataText(QStringLiteral("Ya hay una transacción abierta.")));
    QSqlDatabase db = database();
    if (!db.transaction())
        return fail(errorText(db.lastError()));
    inTransaction_ = true;
    return true;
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

bool Connection::execute(const QString& sql) {
    QSqlQuery query(database());
    if (!query.exec(sql))
        return fail(errorText(query.lastError()));
    return true;
}

bool Connection::execute(const QString& sql, const QVector<QVariant>& values) {
    QSqlQuery query(database());
    if (!query.prepare(sql))
        return fail(errorText(query.lastError()));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec())
        return fail(errorText(query.lastError()));
    return true;
}

QVariant Connection::scalar(const QString& sql, const QVector<QVariant>& values) {
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        fail(errorText(query.lastError()));
        return {};
    }
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec()) {
        fail(errorText(query.lastError()));
        return {};
    }
    QVariant value;
    if (query.next())
        value = query.value(0);
    if (value.isNull())
        value = QVariant();
    return value;
}

qint64 Connection::lastInsertId() {
    return scalar(identitySelect(dialect_)).toLongLong();
}

QStringList Connection::tables() const {
    return database().tables(QSql::Tables);
}

bool Connection::hasTable(const QString& table) const {
    return tables().contains(table, Qt::CaseInsensitive);
}
