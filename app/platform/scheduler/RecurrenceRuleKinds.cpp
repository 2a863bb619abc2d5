/*
 * Parses an iCalendar RRULE with libical and maps it onto RecurrenceInfo's kind fields.
 * KindsOfRule reads the rule with ReadRule, picks the kind from its frequency and seeds the day
 * from the series' start. Each kind then checks which BY parts it can express, and the monthly and
 * yearly day goes through DayOfMonth. The fields are filled whether or not the mapping is exact;
 * the result only reports exactness. AgendaHoldsRule shares ReadRule and accepts any readable rule
 * from daily to yearly.
 */
#include "RecurrenceRuleKinds.h"

#include <libical/ical.h>

namespace {

// libical ends each BY list with ICAL_RECURRENCE_ARRAY_MAX; CountOf counts entries up to it or to
// the array's size.
bool Listed(short value) { return value != ICAL_RECURRENCE_ARRAY_MAX; }

template <size_t N>
int CountOf(const short (&values)[N]) {
    int n = 0;
    while (size_t(n) < N && Listed(values[n])) ++n;
    return n;
}

// libical counts weekdays from Sunday = 1, the record from Sunday = 0.
int WeekdayOf(short day) { return int(icalrecurrencetype_day_day_of_week(day)) - 1; }

bool ReadRule(const QString& text, icalrecurrencetype& rule) {
    // libical reports parse errors in the global icalerrno. It is cleared before the parse so an
    // older error is not taken for this one, and after so later calls do not see this one.
    icalerror_clear_errno();
    rule = icalrecurrencetype_from_string(text.toUtf8().constData());
    const bool read = rule.freq != ICAL_NO_RECURRENCE && icalerrno == ICAL_NO_ERROR;
    icalerror_clear_errno();
    return read;
}

// The day of a month a rule falls on, in the record's terms: the n-th (1-4) or last (5)
// of a kind of day, from BYDAY with a position or BYDAY with BYSETPOS. False when the
// rule's days are not such a day; a rule naming no day leaves `info` as it is.
bool DayOfMonth(const icalrecurrencetype& rule, RecurrenceInfo& info) {
    const int days = CountOf(rule.by_day);
    const int positions = CountOf(rule.by_set_pos);
    const int monthDays = CountOf(rule.by_month_day);
    if (days == 0) {
        // Without BYDAY, only a single positive BYMONTHDAY, or none at all, fits a Day pattern.
        if (positions > 0 || monthDays > 1) return false;
        if (monthDays == 1 && rule.by_month_day[0] <= 0) return false;
        // With no BYMONTHDAY, the start's day that KindsOfRule set stays.
        if (monthDays == 1) info.DayNumber = rule.by_month_day[0];
        return true;
    }
    if (monthDays > 0 || positions > 1) return false;
    // Maps 1-4 to themselves and -1 to 5 (last); anything else, such as -2, gives 0, which callers
    // treat as inexpressible.
    const auto ordinal = [](int position) { return position == -1 ? 5 : position >= 1 && position <= 4 ? position : 0; };
    if (days == 1 && positions == 0) {
        // BYDAY=2TU gives position 2 and weekday 2, so DayType is Sunday + 2 = Tuesday and
        // DayNumber is 2.
        const int number = ordinal(icalrecurrencetype_day_position(rule.by_day[0]));
        if (number == 0) return false;
        info.DayType = RecurrenceInfo::Sunday + WeekdayOf(rule.by_day[0]);
        info.DayNumber = number;
        return true;
    }
    // Several days need exactly one valid BYSETPOS and plain days without positions. Their
    // Sunday-based bit mask must then equal one of the record's day sets.
    if (positions != 1 || ordinal(rule.by_set_pos[0]) == 0) return false;
    int mask = 0;
    for (int i = 0; i < days; ++i) {
        if (icalrecurrencetype_day_position(rule.by_day[i]) != 0) return false;
        mask |= 1 << WeekdayOf(rule.by_day[i]);
    }
    constexpr int kWeekend = 1 << 0 | 1 << 6;
    constexpr int kAll = 0x7F;
    // BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1 gives mask 0x3E, so WeekDay with DayNumber 5. MO,WE with
    // BYSETPOS=1 fits no kind and fails, leaving the start's day.
    if (days == 1) info.DayType = RecurrenceInfo::Sunday + WeekdayOf(rule.by_day[0]);
    else if (mask == kAll) info.DayType = RecurrenceInfo::EveryDay;
    else if (mask == (kAll & ~kWeekend)) info.DayType = RecurrenceInfo::WeekDay;
    else if (mask == kWeekend) info.DayType = RecurrenceInfo::WeekEndDay;
    else return false;
    info.DayNumber = ordinal(rule.by_set_pos[0]);
    return true;
}

}  // namespace

bool KindsOfRule(const QString& text, QDate start, RecurrenceInfo& info) {
    icalrecurrencetype rule;
    if (!ReadRule(text, rule)) return false;
    // Frequencies with no kind, including the sub-daily ones, fall back to Daily; the range check
    // below then clears `whole`.
    info.Recurrence = rule.freq == ICAL_WEEKLY_RECURRENCE    ? RecurrenceInfo::Weekly
                      : rule.freq == ICAL_MONTHLY_RECURRENCE ? RecurrenceInfo::Monthly
                      : rule.freq == ICAL_YEARLY_RECURRENCE  ? RecurrenceInfo::Yearly
                                                             : RecurrenceInfo::Daily;
    // An interval below 1 counts as 1.
    const int interval = std::max<int>(1, rule.interval);
    // The range check relies on libical's frequency order, in which daily through yearly are
    // contiguous. Time-of-day, year-day and week-number parts never fit a kind.
    bool whole = rule.freq >= ICAL_DAILY_RECURRENCE && rule.freq <= ICAL_YEARLY_RECURRENCE &&
                 CountOf(rule.by_second) == 0 && CountOf(rule.by_minute) == 0 && CountOf(rule.by_hour) == 0 &&
                 CountOf(rule.by_year_day) == 0 && CountOf(rule.by_week_no) == 0;
    info.DayType = RecurrenceInfo::Day;
    // The day-of-month kinds default to the start's day, the day a rule with no BY parts repeats
    // on.
    info.DayNumber = start.day();
    switch (info.Recurrence) {
    case RecurrenceInfo::Daily:
        info.Periodicity = interval;
        whole = whole && CountOf(rule.by_day) == 0 && CountOf(rule.by_month_day) == 0 && CountOf(rule.by_month) == 0 &&
                CountOf(rule.by_set_pos) == 0;
        break;
    case RecurrenceInfo::Weekly:
        info.Periodicity = interval;
        info.OccurDays = 0;
        for (int i = 0; i < CountOf(rule.by_day); ++i) {
            // A positioned day such as 1MO is still recorded by its weekday, but it makes the
            // mapping inexact.
            if (icalrecurrencetype_day_position(rule.by_day[i]) != 0) whole = false;
            if (const int d = WeekdayOf(rule.by_day[i]); d >= 0 && d < 7) info.OccurDays |= 1 << d;
        }
        // Qt numbers Monday 1 to Sunday 7, so % 7 puts Sunday on bit 0, as OccurDays has it.
        if (info.OccurDays == 0) info.OccurDays = 1 << (start.dayOfWeek() % 7);
        whole = whole && CountOf(rule.by_month_day) == 0 && CountOf(rule.by_month) == 0 && CountOf(rule.by_set_pos) == 0;
        break;
    case RecurrenceInfo::Monthly:
        info.Periodicity = interval;
        // DayOfMonth runs first so its fields are filled even when `whole` is already false.
        whole = DayOfMonth(rule, info) && whole && CountOf(rule.by_month) == 0;
        break;
    default:
        info.YearPeriodicity = interval;
        // The month comes from the first BYMONTH, otherwise from the start; more than one month is
        // not exact.
        info.Periodicity = CountOf(rule.by_month) > 0 ? icalrecurrencetype_month_month(rule.by_month[0]) : start.month();
        whole = DayOfMonth(rule, info) && whole && CountOf(rule.by_month) <= 1;
        break;
    }
    return whole;
}

bool AgendaHoldsRule(const QString& text) {
    icalrecurrencetype rule;
    return ReadRule(text, rule) && rule.freq >= ICAL_DAILY_RECURRENCE && rule.freq <= ICAL_YEARLY_RECURRENCE;
}
