#pragma once
// The SQL dialect of a database: chosen by [Server] Type of cfg.ini, corrected by the
// driver actually opened when the two disagree (a cfg.ini saying MSACCESS over a
// SQLite file speaks SQLite). Code that writes SQL by dialect asks here.
#include <QDateTime>
#include <QString>
#include <QStringList>

enum class SqlDialect { Unknown, MsAccess, MsSql, MySql, Oracle, Sqlite };

// "MSACCESS", "MSSQL", "MYSQL", "ORACLE", "SQLITE" in any case; anything else Unknown.
SqlDialect dialectFromTypeName(const QString& typeName);
QString dialectTypeName(SqlDialect dialect);            // "SQLITE", ...; empty for Unknown
// The dialect a Qt driver speaks: QSQLITE, QMYSQL/QMARIADB; QODBC gives Unknown.
SqlDialect dialectOfDriver(const QString& driverName);
// The driver's dialect when it has one, else the configured one.
SqlDialect effectiveDialect(SqlDialect configured, const QString& driverName);

QString lengthFunction(SqlDialect dialect);             // "LEN" (Access, SQL Server, unknown) or "LENGTH"
// A table's or a column's name as a statement names it: "x", `x` or [x], so that a name the
// database reserves (a user's field named select, key or order) is read as a name. Every
// statement built from names names them through here.
QString quoteIdentifier(SqlDialect dialect, const QString& name);
// A field's origin "TABLE.COLUMN" (or a bare column name) with each part quoted.
QString quoteOrigin(SqlDialect dialect, const QString& origin);
QString dateTimeLiteral(SqlDialect dialect, const QDateTime& when); // a literal the dialect compares with stored date-times
QString identitySelect(SqlDialect dialect);             // SELECT of the key the connection's last INSERT generated
// An ORDER BY term for a text column sorted the way the user reads it; on SQLite it
// names the connection's locale collation.
QString orderByText(SqlDialect dialect, const QString& column);
// A text column as a LIKE search compares it: past case and accents, with ñ a letter of
// its own, as SQLite's like() folds; on MariaDB through the collation that compares so.
QString searchedText(SqlDialect dialect, const QString& column);
// The condition that any of the text `columns` is LIKE the pattern bound to `parameter`
// (escaped by '!', holding no line break and matching no empty text), as searchedText
// compares each, in one comparison a row rather than one a column: a scan of a million rows
// spends a third less. Empty where the dialect has none (SQLite and MariaDB have it).
QString anyLike(SqlDialect dialect, const QStringList& columns, const QString& parameter);
// The condition that the integer key `column` is one of the keys bound to `parameter` as a
// JSON array ("[3,17]"), read by the server as a table it joins on the key; empty where the
// dialect reads no such list.
QString keyAmong(SqlDialect dialect, const QString& column, const QString& parameter);
// A SELECT cut to its first `rows` rows: LIMIT, TOP or FETCH FIRST as the dialect says it.
QString firstRowsOf(SqlDialect dialect, const QString& select, int rows);
