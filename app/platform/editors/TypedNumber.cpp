#include "platform/editors/TypedNumber.h"

#include "platform/editors/RepositoryText.h"

#include <QStringList>

#include <cmath>

namespace {

// A decimal number as 0.digits x 10^exponent: no leading or trailing zero among the digits,
// none at all for zero. Two numbers are the same exactly when these are.
struct Decimal {
    bool negative = false;
    QString digits;
    long long exponent = 0;
    bool operator==(const Decimal&) const = default;
};

Decimal decimalOf(bool negative, const QString& whole, const QString& fraction, long long exponent) {
    QString digits = whole + fraction;
    long long point = whole.size() + exponent;
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == u'0') ++lead;
    digits.remove(0, lead);
    point -= lead;
    while (digits.endsWith(u'0')) digits.chop(1);
    if (digits.isEmpty()) return {};
    return {negative, digits, point};
}

// What the double holds, in the fewest digits that read back as the same double.
Decimal decimalOf(double value) {
    const QString text = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype e = text.indexOf(u'e');
    QString mantissa = text.left(e);
    const bool negative = mantissa.startsWith(u'-');
    if (negative) mantissa.remove(0, 1);
    const qsizetype point = mantissa.indexOf(u'.');
    return decimalOf(negative, point < 0 ? mantissa : mantissa.left(point), point < 0 ? QString() : mantissa.mid(point + 1),
                     text.mid(e + 1).toLongLong());
}

bool allDigits(const QString& text) {
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// "1.234.567" with `separator` '.': a first group of one to three digits that is no lone
// leading zero, then groups of exactly three.
bool groupsThousands(const QString& text, QChar separator) {
    const QStringList groups = text.split(separator);
    if (groups.size() < 2 || groups[0].isEmpty() || groups[0].size() > 3 || !allDigits(groups[0]) ||
        (groups[0].startsWith(u'0')))
        return false;
    for (qsizetype i = 1; i < groups.size(); ++i)
        if (groups[i].size() != 3 || !allDigits(groups[i])) return false;
    return true;
}

// The whole and fractional digits of `mantissa` (digits and marks only), read as the
// language writes them; false when it names no number or could name two.
bool splitMantissa(const QString& mantissa, const QLocale& locale, QString& whole, QString& fraction) {
    const QString point = locale.decimalPoint();
    const QChar decimal = point.size() == 1 ? point[0] : QChar(u'.');
    const QChar other = decimal == u',' ? u'.' : u',';
    const QString group = locale.groupSeparator();
    const bool otherGroups = group.size() == 1 && group[0] == other;   // the other mark separates thousands here
    const qsizetype decimals = mantissa.count(decimal);
    if (decimals > 1) return false;
    if (decimals == 1) {
        const qsizetype at = mantissa.indexOf(decimal);
        whole = mantissa.left(at);
        fraction = mantissa.mid(at + 1);
        if (!allDigits(fraction)) return false;
        if (whole.contains(other)) {
            if (!otherGroups || !groupsThousands(whole, other)) return false;
            whole.remove(other);
        }
        return allDigits(whole) && !(whole + fraction).isEmpty();
    }
    const qsizetype others = mantissa.count(other);
    if (others == 0) {
        whole = mantissa;
    } else if (otherGroups && groupsThousands(mantissa, other)) {
        whole = QString(mantissa).remove(other);
    } else if (others == 1) {   // it cannot separate thousands: it is the decimal mark
        const qsizetype at = mantissa.indexOf(other);
        whole = mantissa.left(at);
        fraction = mantissa.mid(at + 1);
    } else {
        return false;
    }
    return allDigits(whole) && allDigits(fraction) && !(whole + fraction).isEmpty();
}

// Past these the exponent alone says the number is beyond a double's range or below its
// smallest step.
constexpr long long kLargestExponent = 309;
constexpr long long kSmallestExponent = -330;

}  // namespace

TypedNumber ReadTypedNumber(const QString& text, const QLocale& locale, NumberColumn column) {
    QString bare;
    for (const QChar c : text)
        if (!c.isSpace() && c != u'€' && c != u'%') bare += c;
    if (bare.isEmpty()) return {};
    const TypedNumber none{TypedNumber::Reading::NoNumber, 0};
    bool negative = false;
    if (bare.startsWith(u'-') || bare.startsWith(u'+') || bare.startsWith(u'\u2212')) {
        negative = bare[0] != u'+';
        bare.remove(0, 1);
    }
    long long exponent = 0;
    if (const qsizetype e = bare.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive); e >= 0) {
        QString power = bare.mid(e + 1);
        bare.truncate(e);
        const bool below = power.startsWith(u'-');
        if (below || power.startsWith(u'+')) power.remove(0, 1);
        if (power.isEmpty() || !allDigits(power)) return none;
        while (power.size() > 1 && power.startsWith(u'0')) power.remove(0, 1);
        // Any exponent wider than six digits lies far past either end of the range.
        exponent = power.size() > 6 ? 10'000'000 : power.toLongLong();
        if (below) exponent = -exponent;
    }
    QString whole, fraction;
    if (!splitMantissa(bare, locale, whole, fraction)) return none;
    const Decimal typed = decimalOf(negative, whole, fraction, exponent);
    if (typed.digits.isEmpty()) return {TypedNumber::Reading::Number, 0};
    if (typed.exponent > kLargestExponent) return {TypedNumber::Reading::TooLarge, 0};
    if (typed.exponent < kSmallestExponent) return {TypedNumber::Reading::NotExact, 0};
    bool ok = false;
    double value = QLocale::c().toDouble(QStringLiteral("0.") + typed.digits + u'e' + QString::number(typed.exponent), &ok);
    if (!std::isfinite(value)) return {TypedNumber::Reading::TooLarge, 0};
    if (negative) value = -value;
    if (!ok || decimalOf(value) != typed) return {TypedNumber::Reading::NotExact, 0};
    if (column == NumberColumn::Whole) {
        if (std::trunc(value) != value) return {TypedNumber::Reading::NotWhole, 0};
        if (std::fabs(value) >= 9.2e18) return {TypedNumber::Reading::TooLarge, 0};
    }
    return {TypedNumber::Reading::Number, value};
}

QString TypedNumberRefusal(const TypedNumber& number, const QString& typed, const QString& field) {
    switch (number.reading) {
    case TypedNumber::Reading::NotExact:
        return RepositoryText(QStringLiteral("El campo '%1' no puede guardar exactamente el número %2: guarda hasta "
                                             "15 cifras significativas."))
            .arg(field, typed);
    case TypedNumber::Reading::TooLarge:
        return RepositoryText(QStringLiteral("El número %2 es demasiado grande para el campo '%1'.")).arg(field, typed);
    case TypedNumber::Reading::NotWhole:
        return RepositoryText(QStringLiteral("El campo '%1' solo guarda números enteros: %2")).arg(field, typed);
    default: {
        const QLocale locale;
        return RepositoryText(QStringLiteral("El número introducido no es válido.")) + u' ' + typed + u' ' +
               RepositoryText(QStringLiteral("Los decimales se escriben tras «%1», como en %2."))
                   .arg(locale.decimalPoint(), ShownNumber(1234.5, locale));
    }
    }
}

// Every thousand separated, as the money format does, even where the language leaves
// four digits ungrouped: the text is read back as it shows.
QString ShownNumber(double value, const QLocale& locale) {
    QString number = EditedNumber(value, locale);
    const QString group = locale.groupSeparator();
    qsizetype point = number.indexOf(locale.decimalPoint());
    if (point < 0) point = number.size();
    const qsizetype first = number.startsWith(locale.negativeSign()) ? locale.negativeSign().size() : 0;
    for (qsizetype at = point - 3; at > first; at -= 3) number.insert(at, group);
    return number;
}

QString EditedNumber(double value, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(value, 'f', QLocale::FloatingPointShortest);
}
