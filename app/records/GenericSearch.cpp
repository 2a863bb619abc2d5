#include "records/GenericSearch.h"

#include "platform/data/Connection.h"
#include "platform/data/KeyRangeScan.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace {

struct SearchTextEntry {
    const char* key;
    const char* text;
};

// The texts the search window reads by key.
const SearchTextEntry kSearchTexts[] = {
    {"IDS_15", "SÍSINO"},
    {"IDS_16", "NO"},
    {"IDS_44", "Ha introducido valores incorrectos.\nPruebe con otros valores."},
    {"IDS_48", ">> Búsqueda avanzada"},
    {"IDS_49", ">> Búsqueda normal"},
};

// The pattern "contains `text`", its wildcards made plain: with the escape character
// '!' where the dialect has ESCAPE, in brackets on Access.
QString containsPattern(SqlDialect dialect, const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (dialect == SqlDialect::MsAccess) {
            if (c == u'[' || c == u'%' || c == u'_') escaped += u'[' + QString(c) + u']';
            else escaped += c;
        } else {
            if (c == u'!' || c == u'%' || c == u'_' || (dialect == SqlDialect::MsSql && c == u'['))
                escaped += u'!';
            escaped += c;
        }
    }
    return u'%' + escaped + u'%';
}

// `text` read with the short date format, or with its year written in four digits.
QDate readDate(const QString& text, const QString& shortDateFormat) {
    QString fourDigits = shortDateFormat;
    if (!fourDigits.contains(QLatin1String("yyyy"))) fourDigits.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    if (const QDate date = QDate::fromString(text, fourDigits); date.isValid()) return date;
    const QDate date = QDate::fromString(text, shortDateFormat);
    // Two-digit years name 1930 to 2029, as the system's short dates do.
    return date.isValid() && date.year() < 1930 ? date.addYears(100) : date;
}

bool isInteger(FieldKind kind) { return kind == FieldKind::Int || kind == FieldKind::LargeInt; }

bool isText(FieldKind kind) { return kind == FieldKind::Text; }

// A column the search looks into as text, by LIKE.
bool searchedAsText(SqlDialect dialect, FieldKind kind) {
    return isText(kind) || (kind == FieldKind::Memo && (dialect == SqlDialect::Sqlite || dialect == SqlDialect::MsAccess));
}

bool isDate(FieldKind kind) { return kind == FieldKind::Date || kind == FieldKind::DateTime; }

}  // namespace

QString GenericSearchText(const char* key) {
    for (const SearchTextEntry& entry : kSearchTexts)
        if (qstrcmp(entry.key, key) == 0) return QString::fromUtf8(entry.text);
    return QString();
}

QString SearchCondition(SqlDialect dialect, const SearchColumn& column, const QString& text,
                        const QString& shortDateFormat, const QString& parameter, QVariant& value) {
    value = QVariant();
    const QString& e = column.expression;
    const QString p = u':' + parameter;
    const bool escapes = dialect != SqlDialect::MsAccess;
    const QString like = QStringLiteral(" LIKE ") + p + (escapes ? QStringLiteral(" ESCAPE '!' ") : QStringLiteral(" "));
    const auto contains = [&](const QString& condition) {
        value = containsPattern(dialect, text);
        return condition;
    };

    if (searchedAsText(dialect, column.kind)) {
        if (dialect == SqlDialect::Unknown || dialect == SqlDialect::Oracle) return QString();
        return contains(u' ' + searchedText(dialect, e) + like);
    }
    if (isDate(column.kind)) {
        const QDate date = readDate(text, shortDateFormat);
        if (!date.isValid()) return QString();
        switch (dialect) {
        case SqlDialect::Sqlite:   // stored as text, "yyyy-MM-dd HH:mm:ss"
            value = u'%' + date.toString(QStringLiteral("yyyy-MM-dd")) + u'%';
            return u' ' + e + QStringLiteral(" LIKE ") + p + u' ';
        case SqlDialect::MsAccess:
            value = u'%' + date.toString(QStringLiteral("dd/MM/yyyy")) + u'%';
            return QStringLiteral(" Format(") + e + QStringLiteral(", 'DD/MM/YYYY') like ") + p + u' ';
        case SqlDialect::MsSql:
            value = u'%' + date.toString(QStringLiteral("yyyyMMdd")) + u'%';
            return QStringLiteral(" convert(varchar, ") + e + QStringLiteral(", 112) like ") + p + u' ';
        case SqlDialect::MySql:
            value = u'%' + date.toString(QStringLiteral("yyyy-MM-dd")) + u'%';
            return QStringLiteral(" cast(") + e + QStringLiteral(" as char) like ") + p + u' ';
        default:
            return QString();
        }
    }
    const QString digitsOf = dialect == SqlDialect::Sqlite     ? QStringLiteral(" CAST(%1 AS TEXT)")
                             : dialect == SqlDialect::MsAccess ? QStringLiteral(" STR(%1)")
                             : dialect == SqlDialect::MsSql || dialect == SqlDialect::MySql ? QStringLiteral(" CAST(%1 AS char)")
                                                                                         : QString();
    if (digitsOf.isEmpty()) return QString();
    if (isInteger(column.kind)) {
        // An empty text is no answer: its digits branch matches every number, as '%%' does.
        const QString upper = text.toUpper();
        if (!upper.isEmpty() && GenericSearchText("IDS_15").contains(upper))
            return e + QStringLiteral(" = ") + (upper.contains(GenericSearchText("IDS_16")) ? u'0' : u'1') + u' ';
        return contains(digitsOf.arg(e) + like);
    }
    if (column.kind == FieldKind::Float && (dialect == SqlDialect::Sqlite || dialect == SqlDialect::MsAccess))
        return contains(digitsOf.arg(e) + like);
    return QString();
}

SearchStatement BuildSearchStatement(SqlDialect dialect, const QString& baseSql, const std::vector<SearchColumn>& columns,
                                     const QString& text, const QString& shortDateFormat, const QString& extraClause,
                                     const QString& within) {
    SearchStatement statement;
    QString sql = baseSql;
    if (const int orderBy = sql.indexOf(QLatin1String("ORDER BY ")); orderBy >= 0) sql.truncate(orderBy);
    sql.replace(QLatin1String(" LIMIT 0 "), QLatin1String(" "));
    const bool narrowing = sql.contains(QLatin1String(" WHERE "));
    sql += narrowing ? QStringLiteral(" AND ( ") : QStringLiteral(" WHERE ");
    if (!within.isEmpty()) sql += within + QStringLiteral(" AND ( ");
    // The text columns are looked into together where the dialect can: one condition, at
    // the place of the first of them. An empty text finds every text that is not NULL, each
    // column on its own.
    QStringList texts;
    for (const SearchColumn& column : columns)
        if (searchedAsText(dialect, column.kind)) texts << column.expression;
    const bool textsTogether = !text.isEmpty() && !anyLike(dialect, texts, QString()).isEmpty();
    bool textsJoined = false;
    for (const SearchColumn& column : columns) {
        const QString parameter = QStringLiteral("BUSCAR") + QString::number(statement.values.size() + 1);
        QVariant value;
        QString condition;
        if (textsTogether && searchedAsText(dialect, column.kind)) {
            if (textsJoined) continue;
            textsJoined = true;
            condition = u' ' + anyLike(dialect, texts, u':' + parameter) + u' ';
            value = containsPattern(dialect, text);
        } else {
            condition = SearchCondition(dialect, column, text, shortDateFormat, parameter, value);
        }
        if (condition.isEmpty() || condition == QLatin1String(" ")) continue;
        sql += statement.conditions++ == 0 ? condition : QStringLiteral(" OR ") + condition;
        if (value.isValid()) statement.values.emplace_back(parameter, value);
    }
    if (!within.isEmpty()) sql += QStringLiteral(" ) ");
    if (narrowing) sql += QStringLiteral(" ) ");
    if (statement.conditions == 0) return statement;
    if (!extraClause.isEmpty()) {
        QString extra = extraClause;
        sql += extra.replace(QLatin1String("szText"), QLatin1String(":szText"));
        statement.values.emplace_back(QStringLiteral("szText"), text);
    }
    statement.sql = sql;
    return statement;
}

// SQLite builds an index of a whole list before the first row of the statement that reads
// it: the keys go in lists of a few thousand, joined by OR, each read once the rows of the
// lists before it are, so that the first rows come at once however many were found.
QString KeysAmong(SqlDialect dialect, const QString& column, std::vector<qint64> keys,
                  std::vector<std::pair<QString, QVariant>>& values) {
    constexpr size_t kKeysAList = 5000, kMostLists = 200;   // SQLite nests each OR a level deeper
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const size_t perList = dialect == SqlDialect::Sqlite ? std::max(kKeysAList, (keys.size() + kMostLists - 1) / kMostLists)
                                                         : std::max<size_t>(keys.size(), 1);
    const size_t lists = keys.empty() ? 1 : (keys.size() + perList - 1) / perList;
    QStringList conditions;
    for (size_t n = 0; n < lists; ++n) {
        const QString name = QStringLiteral("BUSCARCLAVES") + QString::number(n + 1);
        const QString condition = keyAmong(dialect, column, u':' + name);
        if (condition.isEmpty()) return QString();
        const size_t from = n * perList, to = std::min(from + perList, keys.size());
        QString list;
        list.reserve(qsizetype((to - from) * 8 + 2));
        list += u'[';
        for (size_t at = from; at < to; ++at) {
            if (at > from) list += u',';
            list += QString::number(keys[at]);
        }
        list += u']';
        values.emplace_back(name, list);
        conditions << condition;
    }
    return conditions.size() == 1 ? conditions.front() : u'(' + conditions.join(QStringLiteral(" OR ")) + u')';
}

void ScanForKeys(KeyRangeScan& scan, const std::function<SearchStatement(const QString& range)>& statement,
                 const QString& key, const QString& keyName, const QString& rows,
                 std::function<void(bool found, std::vector<qint64> keys)> done) {
    const auto part = [statement, keyName](Connection* session, const QString& range) -> std::any {
        if (!session) return {};
        const SearchStatement scanned = statement(range);
        QSqlQuery query(session->database());
        query.setForwardOnly(true);
        // Only the keys leave the database: a sixth of a million rows found came whole, each
        // value of each made ready to read, to be read again by their keys.
        if (!query.prepare(QStringLiteral("SELECT ") + keyName + QStringLiteral(" FROM (") + scanned.sql +
                           QStringLiteral(") AS found")))
            return {};
        for (const auto& [name, value] : scanned.values) query.bindValue(u':' + name, value);
        if (!query.exec()) return {};
        std::vector<qint64> keys;
        while (query.next()) keys.push_back(query.value(0).toLongLong());
        if (query.lastError().type() != QSqlError::NoError) return {};
        // Put in order here, away from the window: a search by an index of its own finds
        // them in that index's order.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    };
    scan.Run(key, keyName, rows, part, [done = std::move(done)](const std::vector<std::any>& parts) {
        std::vector<qint64> keys;
        for (const std::any& found : parts) {
            if (!found.has_value()) return done(false, {});
            const auto& part = std::any_cast<const std::vector<qint64>&>(found);
            keys.insert(keys.end(), part.begin(), part.end());
        }
        done(true, std::move(keys));
    });
}

QString DescribeStatement(const SearchStatement& statement) {
    QString text = statement.sql;
    for (const auto& [name, value] : statement.values)
        text += QStringLiteral("\n:") + name + QStringLiteral(" = '") + value.toString() + u'\'';
    return text;
}
