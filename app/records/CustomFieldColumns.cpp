#include "records/CustomFieldColumns.h"

#include "maintenance/DatabaseUpgrade.h"
#include "records/CustomFields.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Connection.h"
#include "platform/data/FailureReason.h"
#include "platform/data/TableSchema.h"

#include <QSet>
#include <QSqlQuery>

namespace {

// How long a server's change of a table waits for the reads that use the table, in seconds.
constexpr int kTableLockWait = 5;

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

// Written whole: one transaction where the database keeps changes of a table in one, and
// in the given order where it commits each at once.
bool inOrder(Connection& connection, const std::function<bool(QString&)>& first,
             const std::function<bool(QString&)>& second, QString& error) {
    if (connection.dialect() == SqlDialect::Sqlite)
        return connection.transact([&](QString& failure) { return first(failure) && second(failure); }, error);
    return first(error) && second(error);
}

// How many definitions of `table` name `column`, in any case.
int definitionsOf(Connection& connection, const QString& table, const QString& column) {
    int count = 0;
    connection.forEachRow(QStringLiteral("SELECT Campo FROM CAMPOS WHERE Tabla = ?"), {table}, [&](const QSqlQuery& row) {
        if (row.value(0).toString().compare(column, Qt::CaseInsensitive) == 0) ++count;
    });
    return count;
}

}  // namespace

bool AddFieldColumn(Connection& connection, const QString& table, const QString& column, const QString& tipo,
                    const std::function<bool(QString& error)>& storeDefinition, QString& error) {
    const auto addColumn = [&](QString& failure) {
        QString driverText;
        if (changeTable(connection, AddColumnStatement(connection.dialect(), table, column, tipo), driverText)) return true;
        failure = FailureMessage(translate(QStringLiteral("No se ha podido añadir la columna %1 a la tabla %2.")).arg(column, table),
                                 driverText);
        return false;
    };
    if (inOrder(connection, addColumn, storeDefinition, error)) return true;
    // On a server the column may have come: without its definition it goes again.
    QString ignored;
    if (connection.dialect() != SqlDialect::Sqlite && TableHasColumn(connection, table, column))
        changeTable(connection, DropColumnStatement(connection.dialect(), table, column), ignored);
    return false;
}

bool DropFieldColumn(Connection& connection, const QString& versionFile, const QString& table, const QString& column,
                     const std::function<bool(QString& error)>& removeDefinition, QString& error) {
    // Without the program's schema at hand no column is taken for the definition's own.
    const QStringList programColumns = ProgramColumns(versionFile, table);
    const bool ownColumn = !programColumns.isEmpty() && !programColumns.contains(column, Qt::CaseInsensitive) &&
                           TableHasColumn(connection, table, column) && definitionsOf(connection, table, column) == 1;
    if (!ownColumn) return removeDefinition(error);
    const auto dropColumn = [&](QString& failure) {
        QString driverText;
        if (changeTable(connection, DropColumnStatement(connection.dialect(), table, column), driverText)) return true;
        failure = FailureMessage(translate(QStringLiteral("No se ha podido quitar la columna %1 de la tabla %2.")).arg(column, table),
                                 driverText);
        return false;
    };
    return inOrder(connection, dropColumn, removeDefinition, error);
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

bool MendFieldDefinitions(Connection& connection, const QString& versionFile, QStringList& mended, QString& error) {
    mended.clear();
    if (!connection.hasTable(QStringLiteral("CAMPOS"))) return true;
    struct Definition { QVariant id; QString table; QString column; };
    std::vector<Definition> definitions;
    if (!connection.forEachRow(QStringLiteral("SELECT ID_CAMPOS, Tabla, Campo FROM CAMPOS ORDER BY ID_CAMPOS"),
                               [&](const QSqlQuery& row) {
                                   definitions.push_back({row.value(0), row.value(1).toString(), row.value(2).toString()});
                               })) {
        error = connection.lastError();
        return false;
    }
    if (definitions.empty()) return true;
    TableSchemaCache schemas(connection);
    QHash<QString, QStringList> programColumns;
    QSet<QString> named;
    QVector<QVariant> removed;
    for (const Definition& d : definitions) {
        const QString key = d.table.toUpper() + u'.' + d.column.toLower();
        if (!programColumns.contains(d.table.toUpper()))
            programColumns.insert(d.table.toUpper(), ProgramColumns(versionFile, d.table));
        const bool own = schemas.column(d.table, d.column) &&
                         !programColumns.value(d.table.toUpper()).contains(d.column, Qt::CaseInsensitive) && !named.contains(key);
        named.insert(key);
        if (own) continue;
        removed << d.id;
        mended << d.table + u'.' + d.column;
    }
    if (removed.isEmpty()) return true;
    return connection.transact(
        [&](QString& failure) {
            for (const QVariant& id : removed)
                if (!connection.execute(QStringLiteral("DELETE FROM CAMPOS WHERE ID_CAMPOS = ?"), {id})) {
                    failure = connection.lastError();
                    return false;
                }
            return true;
        },
        error);
}
