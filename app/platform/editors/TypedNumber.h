#pragma once
// Numbers as a user types them in a language: the language's decimal mark, its thousands
// separator between groups of exactly three digits, a sign, an exponent ("1e3"), and the
// currency and percent signs the editors show. The other mark ("12.5" in Spanish, "12,5"
// in English) is the decimal mark too where it cannot separate thousands; text that could
// only be read as another number, or as none, names no number. A number the column cannot
// hold as typed (more digits than it keeps, beyond its range, decimals in a column of
// whole numbers) is told apart, so that it is refused rather than stored as another one.
#include <QLocale>
#include <QString>

enum class NumberColumn { Real, Whole };

struct TypedNumber {
    enum class Reading { Empty, Number, NoNumber, NotExact, TooLarge, NotWhole };
    Reading reading = Reading::Empty;
    double value = 0;
};

TypedNumber ReadTypedNumber(const QString& text, const QLocale& locale, NumberColumn column = NumberColumn::Real);

// Why `typed` is refused, in the program's language, naming the field it was typed into.
QString TypedNumberRefusal(const TypedNumber& number, const QString& typed, const QString& field);

// A number as the language writes it, with the decimals it has and no more.
QString ShownNumber(double value, const QLocale& locale);
// The same without thousands separators, as an editor shows it while the user types.
QString EditedNumber(double value, const QLocale& locale);
