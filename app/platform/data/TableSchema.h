#pragma once
// What the database says of a table's columns: declared type, NOT NULL, default,
// primary key and auto-increment. Read once per table and kept for the life of the
// cache (one dataset open), so a column added meanwhile is seen by the next open.
#include <QHash>
#include <QString>
#include <QVector>

class Connection;

struct ColumnSchema {
    QString name;               // as the table declares it
    QString declaredType;       // "VARCHAR(50)", "DATETIME", "int(11)", ...; empty when unknown
    bool notNull = false;
    bool hasDefault = false;
    bool key = false;           // part of the primary key
    bool autoIncrement = false;
};

class TableSchemaCache {
public:
    explicit TableSchemaCache(Connection& connection) : connection_(connection) {}
    // The column of a table, any case; null when the table or the column is unknown.
    const ColumnSchema* column(const QString& table, const QString& name);
    // The table's name as the database writes it (the given name when unknown).
    QString tableName(const QString& table);
    const QVector<ColumnSchema>* columns(const QString& table);
    // The table is read again when next asked about.
    void forget(const QString& table) { tables_.remove(table.toLower()); }

private:
    struct Table {
        QString name;
        QVector<ColumnSchema> columns;
    };
    enum class Read { Found, Unknown, Failed };
    const Table* load(const QString& table);
    Read readSqlite(const QString& table, Table& out);
    Read readMySql(const QString& table, Table& out);
    Read readGeneric(const QString& table, Table& out);
    Connection& connection_;
    QHash<QString, Table> tables_;      // by lower-case name; empty name: unknown table
};
