#include "records/CustomFieldColumns.h"

#include "maintenance/DatabaseUpgrade.h"
#include "records/CustomFields.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Connection.h"
#include "platform/data/FailureReason.h"
#include "platform/data/TableSchema.h"

#include <QCryptographicHash>
#include <QSet>
#include <QSqlQuery>

namespace {

// How long a server's change of a table waits for the reads that use the table, in seconds.
constexpr int kTableLockWait = 5;

// Where a server names a field being added until its definition is written.
const QString kUnderWay = QStringLiteral("CAMPOS_EN_CURSO");

// A change of a table's columns; on a server it gives up when the table stays in use, so a
// change whose program is gone never happens after the fact. False with the driver's `error`.
bool changeTable(Connection& connection, const QString& statement, QString& error) {
    const bool server = connection.dialect() == SqlDialect::MySql;
    if (server && !connection.execute(QStringLiteral("SET SESSION lock_wait_timeout = %1").arg(kTableLockWait))) {
        error = connection.lastError();
        return false;
    }
    const bool changed = connection.execute(statement);
    error = changed ? QString() : connection.lastError();
    if (server) connection.execute(QStringLiteral("SET SESSION lock_wait_timeout = DEFAULT"));
    return changed;
}

// One field's change on a server, or its mend, at a time: the session holds a lock named
// after the field for as long as it works on it. The server frees the lock when the session
// ends, so a change whose program was killed leaves the field free to be mended. SQLite's
// transactions keep the changes apart on their own.
class FieldLock {
public:
    FieldLock(Connection& connection, const QString& table, const QString& column, int waitSeconds)
        : connection_(connection) {
        if (connection.dialect() != SqlDialect::MySql) return;
        // A server's lock names are short: the field's name is hashed into one.
        name_ = QStringLiteral("plandora.campo.") +
                QString::fromLatin1(QCryptographicHash::hash((table.toUpper() + u'.' + column.toLower()).toUtf8(),
                                                             QCryptographicHash::Md5)
                                        .toHex());
        held_ = connection.scalar(QStringLiteral("SELECT GET_LOCK(?, ?)"), {name_, waitSeconds}).toInt() == 1;
    }
    ~FieldLock() {
        if (held_ && !name_.isEmpty()) connection_.scalar(QStringLiteral("SELECT RELEASE_LOCK(?)"), {name_});
    }
    FieldLock(const FieldLock&) = delete;
    FieldLock& operator=(const FieldLock&) = delete;
    bool held() const { return held_; }

private:
    Connection& connection_;
    QString name_;
    bool held_ = true;
};

// The field named as under way, or no more; a name left by a kill is replaced.
bool nameUnderWay(Connection& connection, const QString& table, const QString& column, QString& error) {
    return connection.transact(
        [&](QString& failure) {
            if (connection.execute(QStringLiteral("DELETE FROM %1 WHERE Tabla = ? AND Campo = ?").arg(kUnderWay), {table, column}) &&
                connection.execute(QStringLiteral("INSERT INTO %1 (Tabla, Campo) VALUES (?, ?)").arg(kUnderWay), {table, column}))
                return true;
            failure = connection.lastError();
            return false;
        },
        error);
}

bool unnameUnderWay(Connection& connection, const QString& table, const QString& column, QString& error) {
    if (connection.execute(QStringLiteral("DELETE FROM %1 WHERE Tabla = ? AND Campo = ?").arg(kUnderWay), {table, column}))
        return true;
    error = connection.lastError();
    return false;
}

// How many definitions of `table` name `column`, in any case.
int definitionsOf(Connection& connection, const QString& table, const QString& column) {
    int count = 0;
    connection.forEachRow(QStringLiteral("SELECT Campo FROM CAMPOS WHERE Tabla = ?"), {table}, [&](const QSqlQuery& row) {
        if (row.value(0).toString().compare(column, Qt::CaseInsensitive) == 0) ++count;
    });
    return count;
}

// The program's columns of each table asked about, read from Version.mdb once.
class ProgramSchema {
public:
    explicit ProgramSchema(const QString& versionFile) : versionFile_(versionFile) {}
    bool has(const QString& table, const QString& column) {
        auto it = columns_.find(table.toUpper());
        if (it == columns_.end()) it = columns_.insert(table.toUpper(), ProgramColumns(versionFile_, table));
        return it->contains(column, Qt::CaseInsensitive);
    }

private:
    QString versionFile_;
    QHash<QString, QStringList> columns_;
};

// The additions a kill cut off, taken back: the column goes (it is none of the program's)
// and so does the name. Those whose definition was written are only unnamed.
bool undoCutOffAdditions(Connection& connection, ProgramSchema& program, QStringList& undone, QString& error) {
    if (!connection.hasTable(kUnderWay)) return true;
    std::vector<std::pair<QString, QString>> named;
    if (!connection.forEachRow(QStringLiteral("SELECT Tabla, Campo FROM %1").arg(kUnderWay), [&](const QSqlQuery& row) {
            named.emplace_back(row.value(0).toString(), row.value(1).toString());
        })) {
        error = connection.lastError();
        return false;
    }
    for (const auto& [table, column] : named) {
        const FieldLock lock(connection, table, column, 0);
        if (!lock.held()) continue;   // a colleague's program is adding it now
        const bool defined = definitionsOf(connection, table, column) > 0;
        if (!defined && !program.has(table, column) && TableHasColumn(connection, table, column) &&
            !changeTable(connection, DropColumnStatement(connection.dialect(), table, column), error))
            return false;
        if (!unnameUnderWay(connection, table, column, error)) return false;
        if (!defined) undone << table + u'.' + column;
    }
    return true;
}

}  // namespace

bool AddFieldColumn(Connection& connection, const QString& table, const QString& column, const QString& tipo,
                    const std::function<bool(QString& error)>& storeDefinition, QString& error) {
    const auto notAdded = [&](const QString& driverText) {
        return FailureMessage(translate(QStringLiteral("No se ha podido añadir la columna %1 a la tabla %2.")).arg(column, table),
                              driverText);
    };
    const auto addColumn = [&](QString& failure) {
        QString driverText;
        if (changeTable(connection, AddColumnStatement(connection.dialect(), table, column, tipo), driverText)) return true;
        failure = notAdded(driverText);
        return false;
    };
    if (connection.dialect() == SqlDialect::Sqlite)
        return connection.transact([&](QString& failure) { return addColumn(failure) && storeDefinition(failure); }, error);

    // A server commits a change of a table at once: the field is named first, so that a column
    // a kill leaves without its definition is known for this field's and taken away again.
    const FieldLock lock(connection, table, column, kTableLockWait);
    if (!lock.held()) {
        error = notAdded(QStringLiteral("GET_LOCK: another session is changing %1.%2").arg(table, column));
        return false;
    }
    QString ignored;
    if (!nameUnderWay(connection, table, column, error)) {
        error = notAdded(error);
        return false;
    }
    if (!addColumn(error)) {
        unnameUnderWay(connection, table, column, ignored);
        return false;
    }
    if (connection.transact([&](QString& failure) { return storeDefinition(failure) && unnameUnderWay(connection, table, column, failure); },
                            error))
        return true;
    // Without its definition the column goes again; one that stays is the next open's to take away.
    if (changeTable(connection, DropColumnStatement(connection.dialect(), table, column), ignored))
        unnameUnderWay(connection, table, column, ignored);
    return false;
}

bool DropFieldColumn(Connection& connection, const QString& versionFile, const QString& table, const QString& column,
                     const std::function<bool(QString& error)>& removeDefinition, QString& error) {
    const auto notRemoved = [&](const QString& driverText) {
        return FailureMessage(translate(QStringLiteral("No se ha podido quitar la columna %1 de la tabla %2.")).arg(column, table),
                              driverText);
    };
    const FieldLock lock(connection, table, column, kTableLockWait);
    if (!lock.held()) {
        error = notRemoved(QStringLiteral("GET_LOCK: another session is changing %1.%2").arg(table, column));
        return false;
    }
    // Without the program's schema at hand no column is taken for the definition's own.
    const QStringList programColumns = ProgramColumns(versionFile, table);
    const bool ownColumn = !programColumns.isEmpty() && !programColumns.contains(column, Qt::CaseInsensitive) &&
                           TableHasColumn(connection, table, column) && definitionsOf(connection, table, column) == 1;
    if (!ownColumn) return removeDefinition(error);
    const auto dropColumn = [&](QString& failure) {
        QString driverText;
        if (changeTable(connection, DropColumnStatement(connection.dialect(), table, column), driverText)) return true;
        failure = notRemoved(driverText);
        return false;
    };
    if (connection.dialect() == SqlDialect::Sqlite)
        return connection.transact([&](QString& failure) { return dropColumn(failure) && removeDefinition(failure); }, error);
    // The column first: a kill before the definition goes leaves a definition without its
    // column, which the next open removes.
    return dropColumn(error) && removeDefinition(error);
}

QStringList ProgramColumns(const QString& versionFile, const QString& table) {
    Connection versions;
    Connection schema;
    if (!versions.openSqliteFile(versionFile) ||
        !schema.openSqliteFile(QStringLiteral(":memory:"), Connection::Create::IfMissing))
        return {};
    // Only the statements that make tables and columns: the program's schema, without its data.
    const auto makesColumns = [](const QString& statement) {
        QString start;
        for (const QString& line : statement.split(QStringLiteral("\r\n")))
            if (!line.trimmed().startsWith(QStringLiteral("--"))) start += line.trimmed().toUpper() + u' ';
        return start.startsWith(QStringLiteral("CREATE TABLE")) || start.startsWith(QStringLiteral("ALTER TABLE"));
    };
    versions.forEachRow(QStringLiteral("SELECT SQL, Dialect FROM Version ORDER BY ID_VERSION"), [&](const QSqlQuery& row) {
        const QString dialect = row.value(1).toString();
        if (!dialect.isEmpty() && dialectFromTypeName(dialect) != SqlDialect::Sqlite) return;
        for (const QString& statement : SplitUpgradeScript(row.value(0).toString()))
            if (makesColumns(statement)) schema.execute(statement);
    });
    QStringList columns;
    TableSchemaCache schemas(schema);
    if (const QVector<ColumnSchema>* made = schemas.columns(table))
        for (const ColumnSchema& c : *made) columns << c.name;
    return columns;
}

bool MendFieldDefinitions(Connection& connection, const QString& versionFile, MendedFields& mended, QString& error) {
    mended = {};
    if (!connection.hasTable(QStringLiteral("CAMPOS"))) return true;
    ProgramSchema program(versionFile);
    if (!undoCutOffAdditions(connection, program, mended.additionsUndone, error)) return false;
    struct Definition { QVariant id; QString table; QString column; };
    std::vector<Definition> definitions;
    if (!connection.forEachRow(QStringLiteral("SELECT ID_CAMPOS, Tabla, Campo FROM CAMPOS ORDER BY ID_CAMPOS"),
                               [&](const QSqlQuery& row) {
                                   definitions.push_back({row.value(0), row.value(1).toString(), row.value(2).toString()});
                               })) {
        error = connection.lastError();
        return false;
    }
    TableSchemaCache schemas(connection);
    QSet<QString> named;
    for (const Definition& d : definitions) {
        const QString key = d.table.toUpper() + u'.' + d.column.toLower();
        const bool own = schemas.column(d.table, d.column) && !program.has(d.table, d.column) && !named.contains(key);
        named.insert(key);
        if (own) continue;
        const FieldLock lock(connection, d.table, d.column, 0);
        if (!lock.held()) continue;   // a colleague's program is deleting it now
        if (!connection.execute(QStringLiteral("DELETE FROM CAMPOS WHERE ID_CAMPOS = ?"), {d.id})) {
            error = connection.lastError();
            return false;
        }
        mended.definitionsRemoved << d.table + u'.' + d.column;
    }
    return true;
}
