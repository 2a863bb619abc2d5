/*
 * Writes a RecurrenceInfo as its one-line stored text, reads that text back under strict bounds,
 * and renders the record's kinds as an RRULE value. toText percent-encodes each value with encode
 * and joins key=value pairs with ';'. fromText splits on ';' and decodes each side with decode. It
 * range-checks every known key, keeps other keys in UnknownKeys, and fills a scratch record that
 * is moved into `info` only once every pair and the version check pass. toRRule returns a stored
 * verbatim rule as it is; otherwise it builds one from the kind fields with daysOfKind and
 * dayOfMonth.
 */
#include "RecurrenceInfo.h"

#include "platform/scheduler/WallTime.h"

#include <QStringList>
#include <QStringTokenizer>

namespace {

constexpr int kVersion = 1;
// Room for every extra date a record keeps (16 characters each).
constexpr qsizetype kMaxText = 8192 + 16 * RecurrenceInfo::kMaxDates;
// fromText rejects text with more pairs than this before it decodes any of them.
constexpr int kMaxPairs = 64;
constexpr int kMaxUnknownKeys = 40;   // with the known ones, a record always writes fewer than kMaxPairs
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kExtraDateFormat = QStringLiteral("yyyyMMddTHHmmss");

// '%', ';', '=' and control characters are escaped, so a value never ends a pair or the line.
QString encode(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        // Each escape is '%' and two upper-case hex digits: ';' becomes %3B and '%' becomes %25.
        // Every escaped character is below 0x80, so two digits always hold it, and decode reads
        // exactly two.
        if (c == u'%' || c == u';' || c == u'=' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

// The text of an encoded key or value: most escape nothing and are read where they
// stand; the others are decoded into `store`, which the view then shows.
bool decode(QStringView value, QString& store, QStringView& out) {
    // Unescaped text is not copied: the view points into the caller's text and is valid only while
    // that text is.
    if (!value.contains(u'%')) {
        out = value;
        return true;
    }
    // The view then points into `store`, so it lasts only until the next decode into the same
    // store; fromText copies keys and values out before reading the next pair.
    store.clear();
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'%') {
            store += value[i];
            continue;
        }
        bool ok = false;
        // Fewer than two characters after '%', or non-hex ones, fail the whole key or value; "%3B"
        // yields ';' and the index skips past both digits.
        const uint code = i + 2 < value.size() ? value.mid(i + 1, 2).toUInt(&ok, 16) : 0;
        if (!ok) return false;
        store += QChar(char16_t(code));
        i += 2;
    }
    out = store;
    return true;
}

// "yyyy-MM-dd", read digit by digit: a store reads one per recurring event.
QDate toDate(QStringView text) {
    // Any text that is not exactly ten characters with dashes at 4 and 7 gives an invalid date. A
    // month of 13 or a day 30 in February passes the digit checks, but QDate makes it invalid.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return {};
    int parts[3] = {};
    const int at[3] = {0, 5, 8}, width[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p)
        for (int i = 0; i < width[p]; ++i) {
            const QChar c = text[at[p] + i];
            if (c < u'0' || c > u'9') return {};
            parts[p] = parts[p] * 10 + (c.unicode() - u'0');
        }
    return QDate(parts[0], parts[1], parts[2]);
}

// Text that is not a number, or that lies outside [low, high], returns false and leaves `out` as
// it was.
bool toInt(QStringView text, int low, int high, int& out) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high) return false;
    out = value;
    return true;
}

// An IANA zone id ("America/New_York", "UTC"): the zone is looked up by it as a file
// name under the system's zone folder, so nothing else passes.
bool isZoneId(QStringView text) {
    // Rejects empty ids, ids over 64 characters, a leading '/' and any '..', so the id cannot name
    // a path outside the zone folder; "Etc/GMT+5" passes and "../x" does not.
    if (text.isEmpty() || text.size() > 64 || text.startsWith(u'/') || text.contains(QLatin1String(".."))) return false;
    for (QChar c : text)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'/' && c != u'_' && c != u'-' && c != u'+' && c != u'.')
            return false;
    return true;
}

}  // namespace

// Known keys are written in a fixed order ahead of the unknown ones, and rrule, tz and dates only
// when non-empty. An invalid date writes an empty value, which fromText reads back as an invalid
// date.
QString RecurrenceInfo::toText() const {
    QStringList pairs;
    auto add = [&](const char* key, const QString& value) {
        pairs << QString::fromLatin1(key) + u'=' + encode(value);
    };
    add("v", QString::number(kVersion));
    add("kind", QString::number(Recurrence));
    add("period", QString::number(Periodicity));
    add("years", QString::number(YearPeriodicity));
    add("daytype", QString::number(DayType));
    add("day", QString::number(DayNumber));
    add("days", QString::number(OccurDays));
    add("count", QString::number(Count));
    add("start", Start.toString(kDateFormat));
    add("finish", Finish.toString(kDateFormat));
    add("dismiss", DismissDate.toString(kDateTimeFormat));
    if (!RRule.isEmpty()) add("rrule", RRule);
    if (!TimeZone.isEmpty()) add("tz", TimeZone);
    if (!Dates.empty()) {
        QStringList dates;
        // Each extra date is written as yyyyMMddTHHmmss and joined with ','. encode leaves ',' as
        // it is, and fromText splits the decoded value on it.
        for (const QDateTime& date : Dates) dates << date.toString(kExtraDateFormat);
        add("dates", dates.join(u','));
    }
    // Unknown keys keep their read order. Both sides are encoded because fromText decoded both.
    for (const auto& [key, value] : UnknownKeys) pairs << encode(key) + u'=' + encode(value);
    return pairs.join(u';');
}

bool RecurrenceInfo::fromText(const QString& text, RecurrenceInfo& info, QString* error) {
    auto fail = [&](const QString& reason) {
        if (error) *error = reason;
        return false;
    };
    if (text.size() > kMaxText) return fail(QStringLiteral("recurrence text too long"));
    // A store reads one record per recurring event: keys and values are read in place.
    int pairs = 0;
    // A first pass counts the pairs, so an oversized record fails before anything is decoded or
    // stored. Empty pieces between ';' are skipped in both passes.
    for ([[maybe_unused]] QStringView pair : QStringTokenizer{text, u';', Qt::SkipEmptyParts}) ++pairs;
    if (pairs == 0 || pairs > kMaxPairs) return fail(QStringLiteral("recurrence text has no or too many pairs"));
    // Every field starts at its default, so a key absent from the text keeps it: no count pair
    // means Count -1.
    RecurrenceInfo read;
    bool versioned = false;
    QString keyStore, valueStore;
    for (QStringView pair : QStringTokenizer{text, u';', Qt::SkipEmptyParts}) {
        const qsizetype equals = pair.indexOf(u'=');
        QStringView key, value;
        // equals <= 0 rejects a pair with no '=' (-1) and one with an empty key (0).
        if (equals <= 0 || !decode(pair.left(equals), keyStore, key) || !decode(pair.mid(equals + 1), valueStore, value))
            return fail(QStringLiteral("malformed pair: ") + pair.left(40).toString());
        bool ok = true;
        if (key == u"v") {
            int version = 0;
            // Only versions 1 to kVersion pass. A repeated key is read again, so the last
            // occurrence of a known key wins.
            ok = toInt(value, 1, kVersion, version);
            versioned = ok;
        } else if (key == u"kind") {
            ok = toInt(value, Daily, Yearly, read.Recurrence);
        } else if (key == u"period") {
            ok = toInt(value, 1, RecurrenceInfo::kMaxPeriodicity, read.Periodicity);
        } else if (key == u"years") {
            ok = toInt(value, 1, RecurrenceInfo::kMaxPeriodicity, read.YearPeriodicity);
        } else if (key == u"daytype") {
            ok = toInt(value, Day, Saturday, read.DayType);
        } else if (key == u"day") {
            ok = toInt(value, 0, 31, read.DayNumber);
        } else if (key == u"days") {
            // Seven bits, Sunday to Saturday.
            ok = toInt(value, 0, 0x7f, read.OccurDays);
        } else if (key == u"count") {
            // -1 (no end) through kMaxCount; 0 means the series ends on Finish.
            ok = toInt(value, -1, RecurrenceInfo::kMaxCount, read.Count);
        } else if (key == u"start") {
            read.Start = toDate(value);
            // An empty value stands for no date; any other text must parse.
            ok = value.isEmpty() || read.Start.isValid();
        } else if (key == u"finish") {
            read.Finish = toDate(value);
            ok = value.isEmpty() || read.Finish.isValid();
        } else if (key == u"dismiss") {
            const QDate date = toDate(value.left(10));
            const QTime time = QTime::fromString(value.mid(11).toString(), QStringLiteral("HH:mm:ss"));
            read.DismissDate = QDateTime(date, time);
            // Needs exactly nineteen characters with a space at index 10, in the form yyyy-MM-dd
            // HH:mm:ss. An empty value leaves an invalid QDateTime.
            ok = value.isEmpty() || (value.size() == 19 && value[10] == u' ' && read.DismissDate.isValid());
        } else if (key == u"rrule") {
            read.RRule = value.toString();
            // The rule is kept verbatim; only a CR or LF in it, after decoding, fails the read.
            ok = !value.contains(u'\n') && !value.contains(u'\r');
        } else if (key == u"dates") {
            // Each extra date must be valid after WallTime, come strictly after the one before it,
            // and fit under kMaxDates. Once one date fails, `ok` stays false and no further date
            // is added.
            for (QStringView date : QStringTokenizer{value, u','}) {
                const QDateTime parsed = QDateTime::fromString(date.toString(), kExtraDateFormat);
                const QDateTime at = WallTime(parsed.date(), parsed.time());
                ok = ok && at.isValid() && (read.Dates.empty() || read.Dates.back() < at) &&
                     int(read.Dates.size()) < RecurrenceInfo::kMaxDates;
                if (ok) read.Dates.push_back(at);
            }
        } else if (key == u"tz") {
            read.TimeZone = value.toString();
            ok = isZoneId(value);
        } else {
            read.UnknownKeys.emplace_back(key.toString(), value.toString());
            // Unknown pairs are counted as they are added, so the 41st one fails the read.
            ok = int(read.UnknownKeys.size()) <= kMaxUnknownKeys;
        }
        if (!ok) return fail(QStringLiteral("bad value for ") + key.left(20).toString());
    }
    // Text with no valid v pair is refused, whatever else it holds.
    if (!versioned) return fail(QStringLiteral("recurrence text without version"));
    // For Yearly, Periodicity is the month, so the 1-9999 range read above narrows to 1-12. The
    // check runs here because the kind is known only after every pair is read, in any key order.
    if (read.Recurrence == Yearly && read.Periodicity > 12)
        return fail(QStringLiteral("yearly recurrence month out of range"));
    info = std::move(read);
    return true;
}

namespace {

// Sunday first, matching OccurDays' bit order and DayKind's Sunday..Saturday once Sunday is
// subtracted.
const char* const kWeekDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// The BYDAY list of a kind of day.
QString daysOfKind(int dayType) {
    switch (dayType) {
    case RecurrenceInfo::EveryDay: return QStringLiteral("SU,MO,TU,WE,TH,FR,SA");
    case RecurrenceInfo::WeekDay: return QStringLiteral("MO,TU,WE,TH,FR");
    case RecurrenceInfo::WeekEndDay: return QStringLiteral("SU,SA");
    // Only Sunday through Saturday reach this line, because dayOfMonth handles Day first and
    // fromText caps DayType at Saturday; 4-10 map to indexes 0-6.
    default: return QString::fromLatin1(kWeekDays[dayType - RecurrenceInfo::Sunday]);
    }
}

// The day part of a monthly or yearly rule.
QString dayOfMonth(int dayType, int dayNumber) {
    if (dayType == RecurrenceInfo::Day) {
        // Every month has days up to 28, so one BYMONTHDAY is enough; 0 or below becomes 1.
        if (dayNumber <= 28) return QStringLiteral("BYMONTHDAY=%1").arg(std::max(dayNumber, 1));
        // Months too short for the day take their last one.
        QStringList days;
        // Day 30 gives BYMONTHDAY=28,29,30;BYSETPOS=-1, the last of those days a month has: 28 in
        // a common February, 30 in April and in March.
        for (int d = 28; d <= dayNumber; ++d) days << QString::number(d);
        return QStringLiteral("BYMONTHDAY=") + days.join(u',') + QStringLiteral(";BYSETPOS=-1");
    }
    // Positions 1-4 pass through, and 5 or anything out of range becomes -1, the last such day.
    // WeekDay with DayNumber 5 gives BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1.
    const int position = dayNumber >= 5 || dayNumber <= 0 ? -1 : dayNumber;
    return QStringLiteral("BYDAY=") + daysOfKind(dayType) + QStringLiteral(";BYSETPOS=%1").arg(position);
}

}  // namespace

QString RecurrenceInfo::toRRule() const {
    // A stored verbatim rule takes precedence over the kind fields.
    if (!RRule.isEmpty()) return RRule;
    QString rule;
    switch (Recurrence) {
    case Daily:
        // The weekday form drops Periodicity and repeats every Monday to Friday.
        rule = DayType == WeekDay ? QStringLiteral("FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR")
                                  : QStringLiteral("FREQ=DAILY;INTERVAL=%1").arg(Periodicity);
        break;
    case Weekly: {
        QStringList days;
        for (int d = 0; d < 7; ++d)
            if (OccurDays & (1 << d)) days << QString::fromLatin1(kWeekDays[d]);
        // WKST=MO starts weeks on Monday, as RecurrenceWalk counts them. With no day bit set,
        // BYDAY is left out.
        rule = QStringLiteral("FREQ=WEEKLY;INTERVAL=%1;WKST=MO").arg(Periodicity);
        if (!days.isEmpty()) rule += QStringLiteral(";BYDAY=") + days.join(u',');
        break;
    }
    case Monthly:
        rule = QStringLiteral("FREQ=MONTHLY;INTERVAL=%1;").arg(Periodicity) + dayOfMonth(DayType, DayNumber);
        break;
    default:
        // INTERVAL is YearPeriodicity, and BYMONTH is the month kept in Periodicity.
        rule = QStringLiteral("FREQ=YEARLY;INTERVAL=%1;BYMONTH=%2;").arg(YearPeriodicity).arg(Periodicity) +
               dayOfMonth(DayType, DayNumber);
        break;
    }
    // Count -1 adds no end. Count 0 with a Finish ends at T235959 of that day as a floating time,
    // so the whole last day is included.
    if (Count > 0)
        rule += QStringLiteral(";COUNT=%1").arg(Count);
    else if (Count == 0 && Finish.isValid())
        rule += QStringLiteral(";UNTIL=") + Finish.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("T235959");
    return rule;
}
