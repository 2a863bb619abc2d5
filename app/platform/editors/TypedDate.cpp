/*
 * Reads typed dates and times and gives the display formats the editors use. ParseTypedDate trims
 * the text, checks its shape and splits it into digit groups. It then assigns the groups to day,
 * month and year in the locale's short-date order, cuts a lone run of digits into fields, and
 * reads a four-digit first group as ISO. fullYear windows two-digit years. ParseTypedTime strips
 * an am or pm mark, splits or cuts the digits, and converts 12-hour times. ShownDateFormat widens
 * the locale's fields and caches its last answer for each thread.
 */
#include "platform/editors/TypedDate.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>

namespace {

// The order of day ('d'), month ('M') and year ('y') in the locale's short date form.
std::array<QChar, 3> fieldOrder(const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    std::array<std::pair<qsizetype, QChar>, 3> found{
        {{format.indexOf(u'd'), u'd'}, {format.indexOf(u'M'), u'M'}, {format.indexOf(u'y'), u'y'}}};
    // The fields are sorted by where they first appear, so "dd/MM/yyyy" gives d, M, y and "M/d/yy"
    // gives M, d, y.
    std::sort(found.begin(), found.end());
    return {found[0].second, found[1].second, found[2].second};
}

// A two-digit year lies within eighty years before today and nineteen after it.
int fullYear(const QString& digits, int thisYear) {
    const int year = digits.toInt();
    if (digits.size() > 2) return year;
    // With this year 2024, "80" gives 2080, which is after 2043 and so becomes 1980. "43" stays
    // 2043, and "44" becomes 1944. A year of more than two digits is returned as typed.
    int full = thisYear - thisYear % 100 + year;
    if (full > thisYear + 19) full -= 100;
    else if (full <= thisYear - 81) full += 100;
    return full;
}

}  // namespace

std::optional<QDate> ParseTypedDate(const QString& text, const QLocale& locale, const QDate& today) {
    const QString typed = text.trimmed();
    // Digit groups joined by runs of anything but letters and digits, with trailing separators
    // allowed. "15.03.80." passes; "15 mar 80" fails on its letters.
    static const QRegularExpression allowed(QStringLiteral("^[0-9]+([^0-9A-Za-z]+[0-9]+)*[^0-9A-Za-z]*$"));
    if (!allowed.match(typed).hasMatch()) return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[^0-9]+"));
    QStringList groups = typed.split(separators, Qt::SkipEmptyParts);
    std::array<QChar, 3> order = fieldOrder(locale);
    if (groups.size() == 1) {   // digits alone: two for the day and the month, two or four for the year
        const QString digits = groups[0];
        // 8 digits carry a four-digit year, 6 digits a two-digit year, and 4 digits no year. A
        // zero width adds no group, so "1503" ends as two groups.
        const int yearWidth = digits.size() == 8 ? 4 : digits.size() == 6 ? 2 : digits.size() == 4 ? 0 : -1;
        if (yearWidth < 0) return std::nullopt;
        groups.clear();
        qsizetype at = 0;
        for (QChar field : order) {
            const int width = field == u'y' ? yearWidth : 2;
            if (width) groups << digits.mid(at, width);
            at += width;
        }
    }
    // Three groups led by four digits are read as year, month, day in every locale.
    if (groups.size() == 3 && groups[0].size() == 4) order = {u'y', u'M', u'd'};   // ISO in every language
    // The year defaults to today's, which is the year used when only day and month are typed.
    QString day, month, year = QString::number(today.year());
    if (groups.size() == 2) {   // day and month of this year
        std::array<QChar, 3> dayMonth{};
        // The two non-year fields keep the locale's order: with M, d, y, "3/15" means month 3, day
        // 15.
        int n = 0;
        for (QChar field : order)
            if (field != u'y') dayMonth[size_t(n++)] = field;
        (dayMonth[0] == u'd' ? day : month) = groups[0];
        (dayMonth[1] == u'd' ? day : month) = groups[1];
    } else if (groups.size() == 3) {
        for (int i = 0; i < 3; ++i) (order[size_t(i)] == u'd' ? day : order[size_t(i)] == u'M' ? month : year) = groups[i];
    } else {
        return std::nullopt;
    }
    // Day and month take at most two digits, and the year two or four. One or more than four
    // digits fails here, though a single digit passes and is windowed as a two-digit year.
    if (day.size() > 2 || month.size() > 2 || year.size() == 3 || year.size() > 4) return std::nullopt;
    const QDate date(fullYear(year, today.year()), month.toInt(), day.toInt());
    // A date that does not exist, such as 31/02, gives nothing.
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

std::optional<QTime> ParseTypedTime(const QString& text, const QLocale& locale) {
    QString typed = text.trimmed().toLower();
    int shift = -1;   // -1: a 24-hour time; 0: before noon; 12: after noon
    // The pm marks are tried before the am marks, and the locale's own mark first. Once shift is
    // set, no later mark is stripped, so only one mark is taken from the start or end.
    for (const auto& [marks, hours] : {std::pair{QStringList{locale.pmText().toLower(), QStringLiteral("pm"),
                                                             QStringLiteral("p.m."), QStringLiteral("p")}, 12},
                                       std::pair{QStringList{locale.amText().toLower(), QStringLiteral("am"),
                                                             QStringLiteral("a.m."), QStringLiteral("a")}, 0}}) {
        for (const QString& mark : marks)
            if (shift < 0 && !mark.isEmpty() && (typed.endsWith(mark) || typed.startsWith(mark))) {
                typed = typed.endsWith(mark) ? typed.chopped(mark.size()) : typed.mid(mark.size());
                shift = hours;
            }
    }
    typed = typed.trimmed();
    // Up to three groups, joined by ':', '.', 'h' or a space.
    static const QRegularExpression allowed(QStringLiteral("^[0-9]+([:.h ][0-9]+){0,2}$"));
    if (!allowed.match(typed).hasMatch()) return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[^0-9]+"));
    QStringList groups = typed.split(separators, Qt::SkipEmptyParts);
    if (groups.size() == 1 && groups[0].size() > 2) {   // "930", "0930", "093015"
        const QString digits = groups[0];
        if (digits.size() > 6) return std::nullopt;
        // An odd count gives a one-digit hour: "930" becomes 9 and 30, and "093015" becomes 09, 30
        // and 15.
        const qsizetype hourWidth = digits.size() % 2 ? 1 : 2;
        groups = {digits.left(hourWidth)};
        for (qsizetype at = hourWidth; at < digits.size(); at += 2) groups << digits.mid(at, 2);
    }
    for (const QString& group : groups)
        if (group.size() > 2) return std::nullopt;
    int hour = groups.value(0).toInt();
    if (shift >= 0) {
        if (hour < 1 || hour > 12) return std::nullopt;
        // With a mark, the hour must be from 1 to 12: 12 am gives 0, 12 pm gives 12, and 9 pm
        // gives 21.
        hour = hour % 12 + shift;
    }
    // Missing minutes and seconds count as 0. QTime refuses hour 24 or minute 60.
    const QTime time(hour, groups.value(1, QStringLiteral("0")).toInt(), groups.value(2, QStringLiteral("0")).toInt());
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// A list asks once for each of its date cells, an export for every row: the last answer
// is kept, since rewriting the locale's form costs more than the cell.
QString ShownDateFormat(const QLocale& locale) {
    thread_local std::optional<std::pair<QLocale, QString>> last;
    // A hit needs a locale equal to the last one asked for. Otherwise the format is rebuilt and
    // replaces the cached one.
    if (last && last->first == locale) return last->second;
    QString format = locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression year(QStringLiteral("y+")), day(QStringLiteral("(?<!d)d(?!d)")),
        month(QStringLiteral("(?<!M)M(?!M)"));
    // Any run of y becomes yyyy, and a lone d or M is doubled, so "d/M/yy" becomes "dd/MM/yyyy".
    // Runs such as "MMM" are left as they are.
    format.replace(year, QStringLiteral("yyyy")).replace(day, QStringLiteral("dd")).replace(month, QStringLiteral("MM"));
    last.emplace(locale, format);
    return format;
}

QString ShownTimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    // Seconds are removed together with the ':' or '.' before them, so "HH:mm:ss" becomes "HH:mm".
    return format.remove(seconds);
}
