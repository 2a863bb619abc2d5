#pragma once
// Dates and times as a user types them, in the short form of a locale: the fields in the
// locale's order, with any separators or none ("15/03/1980", "15-3-80", "150380",
// "15031980"), ISO "1980-03-15" in every locale, two-digit years within eighty years
// back and twenty ahead of today, and times as "9:30", "0930" or "9:30 pm". Empty
// means no value to the caller; text that names no real date or time gives nothing.
#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

#include <optional>

std::optional<QDate> ParseTypedDate(const QString& text, const QLocale& locale,
                                    const QDate& today = QDate::currentDate());
std::optional<QTime> ParseTypedTime(const QString& text, const QLocale& locale);

// The locale's short forms as the editors show them: the year with four digits, the day
// and the month with two.
QString ShownDateFormat(const QLocale& locale);
QString ShownTimeFormat(const QLocale& locale);
