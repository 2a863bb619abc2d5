/*
 * Translates configuration type names and Qt driver names into a SqlDialect, and builds
 * dialect-specific SQL fragments. These cover identifier quoting, date literals, fetching the last
 * generated key, locale-aware ordering, LIKE across several columns, key lists and row limits.
 * When a driver name maps to a dialect, that dialect takes precedence over the configured one. The
 * functions are stateless. orderByText reads collationLocale each time it is called, and the
 * SQLite fragments name the functions and collation that installSqliteFunctions registers.
 */
#include "platform/data/SqlDialect.h"

#include "platform/data/SqliteFunctions.h"

SqlDialect dialectFromTypeName(const QString& typeName) {
    // Trimmed and uppercased, so " mysql " still maps to MySql.
    const QString name = typeName.trimmed().toUpper();
    if (name == u"MSACCESS"_qs) return SqlDialect::MsAccess;
    if (name == u"MSSQL"_qs) return SqlDialect::MsSql;
    if (name == u"MYSQL"_qs) return SqlDialect::MySql;
    if (name == u"ORACLE"_qs) return SqlDialect::Oracle;
    if (name == u"SQLITE"_qs) return SqlDialect::Sqlite;
    return SqlDialect::Unknown;
}

QString dialectTypeName(SqlDialect dialect) {
    switch (dialect) {
    case SqlDialect::MsAccess: return u"MSACCESS"_qs;
    case SqlDialect::MsSql: return u"MSSQL"_qs;
    case SqlDialect::MySql: return u"MYSQL"_qs;
    case SqlDialect::Oracle: return u"ORACLE"_qs;
    case SqlDialect::Sqlite: return u"SQLITE"_qs;
    case SqlDialect::Unknown: break;
    }
    return {};
}

SqlDialect dialectOfDriver(const QString& driverName) {
    const QString name = driverName.toUpper();
    if (name == u"QSQLITE"_qs) return SqlDialect::Sqlite;
    if (name == u"QMYSQL"_qs || name == u"QMARIADB"_qs) return SqlDialect::MySql;
    if (name == u"QOCI"_qs) return SqlDialect::Oracle;
    return SqlDialect::Unknown;
}

SqlDialect effectiveDialect(SqlDialect configured, const QString& driverName) {
    const SqlDialect driven = dialectOfDriver(driverName);
    // A configured MsAccess with driver "QSQLITE" gives Sqlite. With "QODBC" the driver maps to
    // Unknown, so MsAccess is kept.
    return driven != SqlDialect::Unknown ? driven : configured;
}

QString lengthFunction(SqlDialect dialect) {
    switch (dialect) {
    case SqlDialect::MySql:
    case SqlDialect::Oracle:
    case SqlDialect::Sqlite:
        return u"LENGTH"_qs;
    default:
        // Unknown, MsAccess and MsSql all fall to this branch.
        return u"LEN"_qs;
    }
}

QString quoteIdentifier(SqlDialect dialect, const QString& name) {
    switch (dialect) {
    case SqlDialect::MySql:
        // The closing quote is doubled inside the name, so a`b becomes `a``b`.
        return u'`' + QString(name).replace(u'`', u"``"_qs) + u'`';
    case SqlDialect::MsAccess:
    case SqlDialect::MsSql:
        return u'[' + QString(name).replace(u']', u"]]"_qs) + u']';
    default:
        return u'"' + QString(name).replace(u'"', u"\"\""_qs) + u'"';
    }
}

// A table's name holds no dot; the column's may.
QString quoteOrigin(SqlDialect dialect, const QString& origin) {
    const qsizetype dot = origin.indexOf(u'.');
    if (dot < 0) return quoteIdentifier(dialect, origin);
    // The text is split at the first dot only, so "T.a.b" becomes "T" and "a.b", each quoted
    // separately.
    return quoteIdentifier(dialect, origin.left(dot)) + u'.' + quoteIdentifier(dialect, origin.mid(dot + 1));
}

QString dateTimeLiteral(SqlDialect dialect, const QDateTime& when) {
    // Seconds are the finest unit written; milliseconds are dropped.
    const QString text = when.toString(u"yyyy-MM-dd HH:mm:ss"_qs);
    switch (dialect) {
    case SqlDialect::MsAccess: return u'#' + text + u'#';
    case SqlDialect::Oracle: return u"TO_DATE('"_qs + text + u"', 'YYYY-MM-DD HH24:MI:SS')"_qs;
    default: return u'\'' + text + u'\'';
    }
}

QString identitySelect(SqlDialect dialect) {
    switch (dialect) {
    case SqlDialect::Sqlite: return u"SELECT last_insert_rowid()"_qs;
    case SqlDialect::MySql: return u"SELECT LAST_INSERT_ID()"_qs;
    default: return u"SELECT @@IDENTITY"_qs;
    }
}

QString orderByText(SqlDialect dialect, const QString& column) {
    if (dialect == SqlDialect::Sqlite)
        return column + u" COLLATE "_qs + QString::fromLatin1(kLocaleCollation);
    if (dialect == SqlDialect::MySql) {
        // The server's rules nearest the language's; the column is read as utf8mb4 so the
        // collation applies whatever character set the table was made with.
        const QLocale::Language language = collationLocale().language();
        // Catalan shares the Spanish rules, German uses german2, and every other language uses the
        // general Unicode collation.
        const QString collation = language == QLocale::Spanish || language == QLocale::Catalan ? u"utf8mb4_spanish_ci"_qs
                                  : language == QLocale::German ? u"utf8mb4_german2_ci"_qs
                                                                : u"utf8mb4_unicode_ci"_qs;
        return u"CONVERT("_qs + column + u" USING utf8mb4) COLLATE "_qs + collation;
    }
    return column;
}

QString searchedText(SqlDialect dialect, const QString& column) {
    // The Spanish collation is used regardless of locale, so that ñ compares as its own letter, as
    // it does in SQLite's like().
    if (dialect == SqlDialect::MySql) return u"CONVERT("_qs + column + u" USING utf8mb4) COLLATE utf8mb4_spanish_ci"_qs;
    return column;
}

QString anyLike(SqlDialect dialect, const QStringList& columns, const QString& parameter) {
    if (columns.isEmpty()) return QString();
    if (dialect == SqlDialect::MySql) {
        // A line break between the values: text typed in one line never matches across two.
        return searchedText(dialect, u"CONCAT_WS(CHAR(10 USING utf8mb4), "_qs + columns.join(u", "_qs) + u')') +
               u" LIKE "_qs + parameter + u" ESCAPE '!'"_qs;
    }
    // Other dialects get an empty string, and the caller must treat that as having no combined
    // condition.
    if (dialect != SqlDialect::Sqlite) return QString();
    // SQLite takes at most 127 arguments to a call (SQLITE_MAX_FUNCTION_ARG).
    constexpr qsizetype kColumnsACall = 100;
    QStringList calls;
    // Each call takes the pattern, the escape and up to 100 columns, so 102 arguments at most. For
    // example, 250 columns give three calls of 100, 100 and 50 columns, joined by OR.
    for (qsizetype from = 0; from < columns.size(); from += kColumnsACall)
        calls << QString::fromLatin1(kLikeAny) + u'(' + parameter + u", '!', "_qs + columns.mid(from, kColumnsACall).join(u", "_qs) + u')';
    return calls.join(u" OR "_qs);
}

QString keyAmong(SqlDialect dialect, const QString& column, const QString& parameter) {
    switch (dialect) {
    // json_each turns the bound array into rows whose value column holds each key.
    case SqlDialect::Sqlite: return column + u" IN (SELECT value FROM json_each("_qs + parameter + u"))"_qs;
    case SqlDialect::MySql:
        return column + u" IN (SELECT k FROM JSON_TABLE("_qs + parameter + u", '$[*]' COLUMNS (k BIGINT PATH '$')) AS claves)"_qs;
    default: return QString();
    }
}

QString firstRowsOf(SqlDialect dialect, const QString& select, int rows) {
    const QString count = QString::number(rows);
    switch (dialect) {
    case SqlDialect::Sqlite:
    case SqlDialect::MySql: return select + u" LIMIT "_qs + count;
    case SqlDialect::Oracle: return select + u" FETCH FIRST "_qs + count + u" ROWS ONLY"_qs;
    default: {
        // Trimming first makes sure offset 6 falls right after a leading "SELECT". For example,
        // "SELECT a FROM t" with 5 rows becomes "SELECT TOP 5 a FROM t".
        QString top = select.trimmed();
        return top.insert(6, u" TOP "_qs + count);   // after "SELECT"
    }
    }
}
