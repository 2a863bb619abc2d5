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
        if (connection.execute(AddColumnStatement(connection.dialect(), table, column, tipo))) return true;
        failure = FailureMessage(translate(QStringLiteral("No se ha podido añadir la columna %1 a la tabla %2.")).arg(column, table),
                                 connection.lastError());
        return false;
    };
    if (inOrder(connection, addColumn, storeDefinition, error)) return true;
    // On a server the column may have come: without its definition it goes again.
    if (connection.dialect() != SqlDialect::Sqlite && TableHasColumn(connection, table, column))
        connection.execute(DropColumnStatement(connection.dialect(), table, column));
    return false;
}

bool DropFieldColumn(Connection& connection, const QString& table, const QString& column,
                     const std::function<bool(QString& error)>& removeDefinition, QString& error) {
    const bool ownColumn = TableHasColumn(connection, table, column) && definitionsOf(connection, table, column) == 1;
    if (!ownColumn) return removeDefinition(error);
    const auto dropColumn = [&](QString& failure) {
        if (connection.execute(DropColumnStatement(connection.dialect(), table, column))) return true;
        failure = connection.lastError();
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
