#include "platform/data/TableSchema.h"

#include "platform/data/Connection.h"

#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

const TableSchemaCache::Table* TableSchemaCache::load(const QString& table) {
    const QString lookup = table.toLower();
    auto it = tables_.find(lookup);
    if (it == tables_.end()) {
        Table t;
        bool found = false;
        switch (connection_.dialect()) {
        case SqlDialect::Sqlite: found = readSqlite(table, t); break;
        case SqlDialect::MySql: found = readMySql(table, t); break;
        default: found = readGeneric(table, t); break;
        }
        if (!found)
            t = Table{};
        it = tables_.insert(lookup, t);
    }
    return it->name.isEmpty() ? nullptr : &*it;
}

const QVector<ColumnSchema>* TableSchemaCache::columns(const QString& table) {
    const Table* t = load(table);
    return t ? &t->columns : nullptr;
}

const ColumnSchema* TableSchemaCache::column(const QString& table, const QString& name) {
    const Table* t = load(table);
    if (!t)
        return nullptr;
    for (const ColumnSchema& c : t->columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QString TableSchemaCache::tableName(const QString& table) {
    const Table* t = load(table);
    return t ? t->name : table;
}

bool TableSchemaCache::readSqlite(const QString& table, Table& out) {
    QSqlQuery query(connection_.database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('table', 'view') "
                                 "AND name = ? COLLATE NOCASE"));
    query.addBindValue(table);
    if (!query.exec() || !query.next())
        return false;
    out.name = query.value(0).toString();
    const bool autoIncrementTable = query.value(1).toString().contains(u"AUTOINCREMENT"_qs, Qt::CaseInsensitive);
    query.finish();
    if (!query.exec(u"PRAGMA table_info("_qs + quoteIdentifier(SqlDialect::Sqlite, out.name) + u')'))
        return false;
    int keyColumns = 0;
    while (query.next()) {
        ColumnSchema c;
        c.name = query.value(1).toString();
        c.declaredType = query.value(2).toString();
        c.notNull = query.value(3).toInt() != 0;
        c.hasDefault = !query.value(4).isNull();
        c.key = query.value(5).toInt() > 0;
        keyColumns += c.key ? 1 : 0;
        out.columns.append(c);
    }
    // SQLite allows AUTOINCREMENT only on a lone INTEGER PRIMARY KEY.
    if (autoIncrementTable && keyColumns == 1)
        for (ColumnSchema& c : out.columns)
            if (c.key && c.declaredType.compare(u"INTEGER"_qs, Qt::CaseInsensitive) == 0)
                c.autoIncrement = true;
    return !out.columns.isEmpty();
}

bool TableSchemaCache::readMySql(const QString& table, Table& out) {
    QSqlQuery query(connection_.database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, COLUMN_KEY, EXTRA "
        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? "
        "ORDER BY ORDINAL_POSITION"));
    query.addBindValue(table);
    if (!query.exec())
        return false;
    while (query.next()) {
        out.name = query.value(0).toString();
        ColumnSchema c;
        c.name = query.value(1).toString();
        c.declaredType = query.value(2).toString();
        c.notNull = query.value(3).toString() == u"NO"_qs;
        c.hasDefault = !query.value(4).isNull();
        c.key = query.value(5).toString() == u"PRI"_qs;
        c.autoIncrement = query.value(6).toString().contains(u"auto_increment"_qs, Qt::CaseInsensitive);
        out.columns.append(c);
    }
    return !out.columns.isEmpty();
}

bool TableSchemaCache::readGeneric(const QString& table, Table& out) {
    const QSqlDatabase db = connection_.database();
    QString name;
    for (const QString& t : db.tables())
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            name = t;
    if (name.isEmpty())
        return false;
    const QSqlRecord record = db.record(name);
    const QSqlIndex primary = db.primaryIndex(name);
    out.name = name;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        ColumnSchema c;
        c.name = f.name();
        c.notNull = f.requiredStatus() == QSqlField::Required;
        c.hasDefault = f.defaultValue().isValid();
        c.key = primary.contains(f.name());
        c.autoIncrement = f.isAutoValue();
        out.columns.append(c);
    }
    return true;
}
