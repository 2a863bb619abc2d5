#pragma once
// How a recurring event repeats: the record the recurrence editor fills and the
// agenda's descriptions read, stored in EVENTOS.RecurrenciaInfo as one line of text.
//
// The stored text is versioned ("v=1") key=value pairs joined by ';', values
// percent-encoded; keys it does not know are kept and written back, so a newer
// program's data survives an older one. `RRule` holds a rule the kinds below cannot
// express (an imported one): when set it is the rule, and the kind fields only
// describe the pattern.
//
// A series made elsewhere may repeat in a zone of its own (`TimeZone`, an IANA id or
// "UTC"): its occurrences are counted on that zone's clock, so they keep their instants
// when the user's zone changes its clock on other days. Empty: on the local clock.
//
// Count: -1 repeats without end, 0 ends on `Finish` (inclusive), n > 0 ends after n
// occurrences. A day number past the end of a month falls on that month's last day.
//
// `Dates` are occurrences the series carries besides those of its rule (an imported
// series' extra dates), each at a time of its own, counted with the rule's in the order
// of their starts; a count or a finish ends only the rule's.
#include <QDate>
#include <QDateTime>
#include <QString>

#include <utility>
#include <vector>

struct RecurrenceInfo {
    enum Kind { Daily = 0, Weekly = 1, Monthly = 2, Yearly = 3 };
    // The most a record keeps, as its text reads back and the recurrence editor offers it.
    static constexpr int kMaxPeriodicity = 9999;
    static constexpr int kMaxCount = 999999;
    static constexpr int kMaxDates = 2000;
    // The day a monthly or yearly pattern falls on: a day number (Day), or the
    // DayNumber-th (1-4, 5 = last) of these kinds of day.
    enum DayKind {
        Day = 0, EveryDay = 1, WeekDay = 2, WeekEndDay = 3,
        Sunday = 4, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday = 10
    };

    int Recurrence = Daily;
    int Periodicity = 1;       // every n days, weeks or months; for Yearly the month 1-12
    int YearPeriodicity = 1;   // Yearly: every n years
    int DayType = Day;
    int DayNumber = 1;         // Day: 1-31; otherwise 1-5
    int OccurDays = 0;         // Weekly: bit 0 Sunday ... bit 6 Saturday
    int Count = -1;
    QDate Start;               // first day of the range
    QDate Finish;              // last day of the range when Count is 0
    QDateTime DismissDate;     // reminders of occurrences before it count as dismissed
    QString RRule;             // a verbatim rule (no DTSTART), empty when the kinds say it all
    QString TimeZone;          // the zone the series repeats in; empty: local wall time
    std::vector<QDateTime> Dates;   // extra occurrences, wall times on the series' clock, in order
    std::vector<std::pair<QString, QString>> UnknownKeys;

    QString toText() const;
    // False, leaving `info` untouched, when the text is not a recurrence record; the
    // reason goes to `error`.
    static bool fromText(const QString& text, RecurrenceInfo& info, QString* error = nullptr);

    // The rule as iCalendar writes it (RFC 5545 RRULE value, weeks starting on Monday).
    QString toRRule() const;

    bool operator==(const RecurrenceInfo&) const = default;
};
