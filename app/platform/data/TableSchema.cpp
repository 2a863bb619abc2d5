#include "platform/data/TableSchema.h"

#include "platform/data/Connection.h"

#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

// A table the database could not be asked about (a server away) is asked about again next time.
const TableSchemaCache::Table* TableSchemaCache::load(const QString& table) {
    // Lower-cased so that "Orders" and "ORDERS" share one entry, under the same key forget()
    // removes.
    const QString lookup = table.toLower();
    auto it = tables_.find(lookup);
    if (it == tables_.end()) {
        Table t;
        Read read = Read::Failed;
        switch (connection_.dialect()) {
        case SqlDialect::Sqlite: read = readSqlite(table, t); break;
        case SqlDialect::MySql: read = readMySql(table, t); break;
        default: read = readGeneric(table, t); break;
        }
        // Nothing is stored, so the call returns null now and the next call reads again.
        if (read == Read::Failed)
            return nullptr;
        // A reader may have filled part of t before finding nothing, e.g. SQLite sets the name and
        // then gets no columns. Emptying t leaves an entry with an empty name, which marks the
        // table unknown.
        if (read == Read::Unknown)
            t = Table{};
        it = tables_.insert(lookup, t);
    }
    // The pointer points into tables_ and is meant to be used before the cache changes again.
    return it->name.isEmpty() ? nullptr : &*it;
}

const QVector<ColumnSchema>* TableSchemaCache::columns(const QString& table) {
    const Table* t = load(table);
    // Null both when the read failed and when the table is unknown.
    return t ? &t->columns : nullptr;
}

const ColumnSchema* TableSchemaCache::column(const QString& table, const QString& name) {
    const Table* t = load(table);
    if (!t)
        return nullptr;
    // The first column whose name matches ignoring case is returned, e.g. "id" finds a column
    // declared "ID".
    for (const ColumnSchema& c : t->columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

QString TableSchemaCache::tableName(const QString& table) {
    const Table* t = load(table);
    // Falls back to the caller's spelling when the table could not be read or is unknown.
    return t ? t->name : table;
}

TableSchemaCache::Read TableSchemaCache::readSqlite(const QString& table, Table& out) {
    QSqlQuery query;
    QString error;
    // Views match as well as tables, in any case. The name sqlite_master returns is the spelling
    // used from here on.
    if (!connection_.run(query,
                         QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('table', 'view') "
                                        "AND name = ? COLLATE NOCASE"),
                         {table}, error))
        return Read::Failed;
    // No row: no table or view has that name.
    if (!query.next())
        return Read::Unknown;
    out.name = query.value(0).toString();
    // The CREATE text is only a hint; it is narrowed below to a lone INTEGER key column.
    const bool autoIncrementTable = query.value(1).toString().contains(u"AUTOINCREMENT"_qs, Qt::CaseInsensitive);
    // The stored name is quoted into the statement text, and the call passes no parameters.
    if (!connection_.run(query, u"PRAGMA table_info("_qs + quoteIdentifier(SqlDialect::Sqlite, out.name) + u')', {},
                         error))
        return Read::Failed;
    int keyColumns = 0;
    while (query.next()) {
        ColumnSchema c;
        c.name = query.value(1).toString();
        c.declaredType = query.value(2).toString();
        c.notNull = query.value(3).toInt() != 0;
        c.hasDefault = !query.value(4).isNull();
        // table_info's pk value is the column's 1-based place in the primary key, or 0, so any
        // positive value marks a key column.
        c.key = query.value(5).toInt() > 0;
        keyColumns += c.key ? 1 : 0;
        out.columns.append(c);
    }
    // SQLite allows AUTOINCREMENT only on a lone INTEGER PRIMARY KEY.
    if (autoIncrementTable && keyColumns == 1)
        for (ColumnSchema& c : out.columns)
            if (c.key && c.declaredType.compare(u"INTEGER"_qs, Qt::CaseInsensitive) == 0)
                c.autoIncrement = true;
    return out.columns.isEmpty() ? Read::Unknown : Read::Found;
}

TableSchemaCache::Read TableSchemaCache::readMySql(const QString& table, Table& out) {
    QSqlQuery query;
    QString error;
    // DATABASE() limits the search to the session's current schema, and ORDINAL_POSITION keeps the
    // declared column order.
    if (!connection_.run(query,
                         QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, "
                                        "COLUMN_KEY, EXTRA FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                        "DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION"),
                         {table}, error))
        return Read::Failed;
    while (query.next()) {
        // Every row carries the table name, so the name is set again on each row.
        out.name = query.value(0).toString();
        ColumnSchema c;
        c.name = query.value(1).toString();
        c.declaredType = query.value(2).toString();
        // IS_NULLABLE holds "YES" or "NO".
        c.notNull = query.value(3).toString() == u"NO"_qs;
        c.hasDefault = !query.value(4).isNull();
        // Only "PRI" marks a key column; other COLUMN_KEY values leave key false.
        c.key = query.value(5).toString() == u"PRI"_qs;
        c.autoIncrement = query.value(6).toString().contains(u"auto_increment"_qs, Qt::CaseInsensitive);
        out.columns.append(c);
    }
    return out.columns.isEmpty() ? Read::Unknown : Read::Found;
}

// Other drivers are asked through Qt's catalogue calls, on a session the connection has
// made sure of first.
TableSchemaCache::Read TableSchemaCache::readGeneric(const QString& table, Table& out) {
    QStringList tables;
    if (!connection_.tables(tables))
        return Read::Failed;
    QString name;
    // There is no break, so when two listed names differ only in case the last one is taken.
    for (const QString& t : tables)
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            name = t;
    if (name.isEmpty())
        return Read::Unknown;
    const QSqlDatabase db = connection_.database();
    // QSqlField gives no declared type text, so declaredType stays empty for these drivers.
    const QSqlRecord record = db.record(name);
    const QSqlIndex primary = db.primaryIndex(name);
    out.name = name;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        ColumnSchema c;
        c.name = f.name();
        c.notNull = f.requiredStatus() == QSqlField::Required;
        // A default counts only when the driver fills defaultValue with a valid value.
        c.hasDefault = f.defaultValue().isValid();
        c.key = primary.contains(f.name());
        c.autoIncrement = f.isAutoValue();
        out.columns.append(c);
    }
    // Found even when the record has no fields.
    return Read::Found;
}
