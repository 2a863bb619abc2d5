#pragma once
// Reading a query's result into packed rows, for Dataset. Two readers share the
// contract: the generic one through QSqlQuery, and on SQLite one through SQLite's
// own interface on the connection's handle, where texts go from the file to the
// row as UTF-8 without the round trip through UTF-16 that Qt's driver makes.
#include "platform/PackedRow.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct ResultColumn {
    QString name;             // as the query names it
    QString table;            // the table it comes from; empty: an expression (when known)
    bool tableKnown = false;  // false: the reader could not tell
    int metaType = 0;         // QMetaType id of its values, for expressions
};

using ParameterLookup = std::function<QVariant(const QString& name)>;   // ":name" without ":"
using RowSink = std::function<void(PackedRow&& row)>;

// Runs sql with the named parameters bound, describes the columns, hands every row
// to sink and finishes the statement. False, with the database's message, on error.
bool readResultRows(const QSqlDatabase& db, const QString& sql, const QStringList& parameterNames,
                    const ParameterLookup& parameter, std::vector<ResultColumn>& columns,
                    const RowSink& sink, QString& error);
