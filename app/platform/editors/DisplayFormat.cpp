/*
 * Formats numbers for the edit repository's items in the default QLocale and builds the mail link
 * a brimMail item opens. Money and the calculator format place their own group separators through
 * grouped and add any minus sign themselves, so a value that rounds to zero never shows as
 * negative. The percent and calculator formats drop trailing decimal zeros through
 * withoutTrailingZeros, and plain numbers go through ShownNumber.
 */
#include "platform/editors/DisplayFormat.h"

#include "platform/editors/TypedNumber.h"

#include <QLocale>

#include <cmath>

namespace {

// Every thousand separated, even where the locale would not group four-digit numbers.
QString grouped(double magnitude, int decimals) {
    // The magnitude must not be negative: for "-123" the loop would insert a separator after the
    // sign, so callers pass std::fabs of the value.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString number = locale.toString(magnitude, 'f', decimals);
    const QString group = locale.groupSeparator();
    qsizetype point = number.indexOf(locale.decimalPoint());
    if (point < 0) point = number.size();
    // Separators go in from the decimal point leftward, so the positions still to visit do not
    // move: "1234567.50" has its point at 7, takes a separator at 4 and then at 1, giving
    // "1,234,567.50" where the separator is ','.
    for (qsizetype at = point - 3; at > 0; at -= 3) number.insert(at, group);
    return number;
}

// "#": optional decimals, so trailing zeros and a bare separator go.
QString withoutTrailingZeros(QString number) {
    const QString point = QLocale().decimalPoint();
    // A number without a decimal point keeps its zeros, because they are whole digits, as in
    // "100".
    if (!number.contains(point)) return number;
    while (number.endsWith(u'0')) number.chop(1);
    if (number.endsWith(point)) number.chop(point.size());
    return number;
}

}  // namespace

QString FormatMoney(double value) {
    const QString amount = grouped(std::fabs(value), 2) + QStringLiteral(" €");
    // The minus sign is added only when the rounded amount is not zero, so -0.001 shows as "0.00
    // €" and not as "-0.00 €".
    return value < 0 && amount != grouped(0, 2) + QStringLiteral(" €") ? QStringLiteral("-") + amount : amount;
}

QString FormatPercent(double value) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return withoutTrailingZeros(locale.toString(value, 'f', 2)) + QStringLiteral(" %");
}

QString FormatCalc(double value) {
    const QString number = withoutTrailingZeros(grouped(std::fabs(value), 4));
    // As with money, a value that rounds to zero at four decimals, such as -0.00001, shows as "0"
    // with no sign.
    return value < 0 && number != QStringLiteral("0") ? QStringLiteral("-") + number : number;
}

QString FormatFixed(double value, int decimals) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

QString FormatPlain(double value) { return ShownNumber(value, QLocale()); }

QString MailLink(const QString& address) { return QStringLiteral("mailto:") + address; }
