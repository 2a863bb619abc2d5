#pragma once
// The statement of the generic search: the list's design SQL narrowed to the rows in
// which any chosen column contains the text typed, in the SQL of the connection's
// dialect. The text never becomes SQL: each condition binds its own LIKE pattern (its
// wildcards escaped, so "50%" finds only "50%") or compares an integer with 0 or 1.
//
// Per column kind: text (and memo on SQLite and Access) by LIKE, on SQLite every text
// column in one call a row (anyLike); a date or date-time by
// its formatted date when the text reads as a date in the short date format; an integer
// with a yes/no answer ("sí", "s", "no") by = 1 or = 0, otherwise by its digits; a
// decimal by its digits on SQLite and Access. Anything else, and every column of an
// unknown dialect, adds no condition.
#include "platform/data/Field.h"
#include "platform/data/SqlDialect.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

// The search window's own texts, read by key ("IDS_15", "IDS_16", "IDS_44", "IDS_48",
// "IDS_49"), in Spanish; empty for an unknown key.
QString GenericSearchText(const char* key);

struct SearchColumn {
    QString expression;      // the column as the statement names it: its origin, quoted (quoteOrigin)
    FieldKind kind;
};

class KeyRangeScan;

struct SearchStatement {
    QString sql;
    std::vector<std::pair<QString, QVariant>> values;   // parameter name (without ":") and value
    int conditions = 0;                                  // 0: nothing to search for
};

// `shortDateFormat` is the system's short date format ("d/M/yy"); four-digit years are
// read too. A non-empty `extraClause` follows the conditions, its "szText" bound to the text.
// A non-empty `within` is a condition every row found meets as well as one of the others.
SearchStatement BuildSearchStatement(SqlDialect dialect, const QString& baseSql, const std::vector<SearchColumn>& columns,
                                     const QString& text, const QString& shortDateFormat,
                                     const QString& extraClause = QString(), const QString& within = QString());

// The condition that the integer key `column` is one of `keys` (in any order, repeats
// allowed), for BuildSearchStatement's `within`, its lists of keys appended to `values`
// as JSON arrays named "BUSCARCLAVES" and a number. The rows come in the order of their keys.
// Empty where the dialect reads no such list.
QString KeysAmong(SqlDialect dialect, const QString& column, std::vector<qint64> keys,
                  std::vector<std::pair<QString, QVariant>>& values);

// The condition of one column (with a leading blank as the statement joins them), its
// pattern or value bound as `parameter`; empty when the column adds none.
QString SearchCondition(SqlDialect dialect, const SearchColumn& column, const QString& text,
                        const QString& shortDateFormat, const QString& parameter, QVariant& value);

// The keys of the rows a search finds, scanned away from the window by `scan` in ranges of
// the key (see KeyRangeScan): `statement(range)` is the search narrowed to a range, `key` the
// key column as its conditions name it, `keyName` as its rows and those of `rows` name it (both
// quoted, quoteOrigin and quoteIdentifier); only the keys are read. `done` hears the keys in
// order, each once, or false when the scan could not run.
void ScanForKeys(KeyRangeScan& scan, const std::function<SearchStatement(const QString& range)>& statement,
                 const QString& key, const QString& keyName, const QString& rows,
                 std::function<void(bool found, std::vector<qint64> keys)> done);

// The SQL and its bound values in one text, for the diagnostic dump.
QString DescribeStatement(const SearchStatement& statement);
