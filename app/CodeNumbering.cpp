#include "CodeNumbering.h"

#include <QSqlError>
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
    while (split > 0 && isDigit(code[split - 1]))
        --split;
    digits.prepend(code.mid(split));
    prefix.prepend(code.left(split));
}
