/*
 * Finds the next free code for text key columns: NextCodeNumber asks the database for the greatest
 * of the longest keys, and NextCodeAfter counts that key's digits up by one through IncrementCode,
 * keeping non-digit characters in place. SplitCode separates a prefix from trailing digits for
 * callers that build codes.
 */
#include "records/CodeNumbering.h"
#include "platform/data/SqlDialect.h"
#include "platform/data/FailureReason.h"

#include "shell/DebuggerCheck.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Connection.h"

#include <QSqlQuery>
#include <limits>

namespace {
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The digits of `code` in order.
QString digitsOf(const QString& code)
{
    QString digits;
    for (QChar c : code)
        if (isDigit(c))
            digits += c;
    return digits;
}
}  // namespace

QString IncrementCode(const QString& digits, int width)
{
    if (digits.isEmpty())
        return {};
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    // The maximum is refused so value + 1 cannot overflow; zeros pad up to width, but a carry may
    // exceed it, as "999" with width 3 gives "1000".
    if (!ok || value == std::numeric_limits<qint64>::max())
        return {};
    QString next = QString::number(value + 1);
    if (width > next.size())
        next.prepend(QString(width - next.size(), u'0'));
    return next;
}

QString NextCodeAfter(const QString& code)
{
    if (code.isEmpty())
        return {};
    const QString digits = digitsOf(code);
    if (digits.isEmpty())
        return {};
    // "0099" keeps width 4 and gives "0100"; "99" has no leading zero, so width 0 lets it grow to
    // "100".
    if (digits.size() == code.size())   // all digits: keep the width, leading zeros included
        return IncrementCode(code, code.startsWith(u'0') ? code.size() : 0);

    const QString next = IncrementCode(digits, digits.size());
    if (next.isEmpty())
        return {};
    // Write the new digits back into the digit positions; a carry that widens the
    // number goes in after the last of them.
    QString result;
    qsizetype taken = 0;
    qsizetype seen = 0;
    for (QChar c : code) {
        if (!isDigit(c)) {
            result += c;
            continue;
        }
        ++seen;
        // Traced: "A-99" has digits "99" and next "100"; the first 9 becomes "1" and the last
        // digit position takes the rest, "00", giving "A-100".
        if (seen < digits.size()) {
            result += next[taken++];
        } else {
            result += next.mid(taken);
            taken = next.size();
        }
    }
    return result;
}

void SplitCode(const QString& code, QString& prefix, QString& digits)
{
    qsizetype split = code.size();
    // Scans back over trailing digits only, so "12B3" splits into "12B" and "3"; a code with no
    // trailing digits appends nothing to digits.
    while (split > 0 && isDigit(code[split - 1]))
        --split;
    digits.prepend(code.mid(split));
    prefix.prepend(code.left(split));
}

namespace {
// " AND key LIKE ? AND column = ? ..." with the values to bind, in order.
QString restriction(SqlDialect dialect, const QString& key, const QString& pattern, const CodeConditions& conditions,
                    QVector<QVariant>& values)
{
    QString clause;
    if (!pattern.isEmpty()) {
        clause += QStringLiteral(" AND %1 LIKE ?").arg(key);
        values << pattern;
    }
    // Values are appended in clause order so bound parameters line up with placeholders; column
    // names are quoted here, the key already by the caller.
    for (const auto& [column, value] : conditions) {
        clause += QStringLiteral(" AND %1 = ?").arg(quoteIdentifier(dialect, column));
        values << value;
    }
    return clause;
}

bool run(Connection& connection, QSqlQuery& query, const QString& sql, const QVector<QVariant>& values,
         QString* error)
{
    QString failure;
    if (connection.run(query, sql, values, failure))
        return true;
    if (error)
        *error = failure;
    return false;
}
}  // namespace

bool NextCodeNumber(const QString& table, const QString& key, const QString& pattern,
                    Connection& connection, const CodeConditions& conditions,
                    QString& next, QString* error)
{
    // Cleared first so every early return leaves no code.
    next.clear();
    const SqlDialect dialect = connection.dialect();
    const QString length = lengthFunction(dialect);
    const QString keyColumn = quoteIdentifier(dialect, key), tableName = quoteIdentifier(dialect, table);
    QVector<QVariant> values;
    const QString where = restriction(dialect, keyColumn, pattern, conditions, values);

    QSqlQuery query;
    const QString longest = QStringLiteral("SELECT MAX(%1(%2)) AS L FROM %3 WHERE 1=1%4")
                                .arg(length, keyColumn, tableName, where);
    if (!run(connection, query, longest, values, error))
        return false;
    const QVariant width = query.next() ? query.value(0) : QVariant();
    query.finish();
    // When no row matches, MAX over nothing gives a null width: success with no next code.
    if (width.isNull() || width.toString().isEmpty())
        return true;

    // Among keys of the longest width, text order is numeric order.
    const QString greatest = QStringLiteral("SELECT MAX(%1) AS Numero FROM %2 WHERE %3(%1) = ?%4")
                                 .arg(keyColumn, tableName, length, where);
    DebugDump(greatest, FormMain ? FormMain->DataPath : QString());
    // The width is bound first because the length test's placeholder comes before those of the
    // restriction.
    QVector<QVariant> greatestValues{width};
    greatestValues += values;
    if (!run(connection, query, greatest, greatestValues, error))
        return false;
    if (query.next())
        next = NextCodeAfter(query.value(0).toString());
    return true;
}
