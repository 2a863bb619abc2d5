/*
 * Generates the days of a RecurrenceInfo pattern as Julian day numbers, one per call to next,
 * without building the whole series. The constructor picks one of four step modes and turns the
 * record's fields into cursor state. nextDay advances the cursor and sets index_, and next applies
 * the finish day and the count. skipTo moves the cursor forward by arithmetic and raises passed_
 * in the day-based modes, so later indexes equal those of a full walk. dayOfPeriod resolves a
 * month period to its day, and weeklyBefore counts weekly days for skipping.
 */
#include "RecurrenceWalk.h"

#include <algorithm>

namespace {

// Julian day 0 is a Monday: a day's weekday counts from Monday = 0.
int weekDayOf(qint64 day) { return int(day % 7); }

// Every walk ends with the year 9999: a long period would otherwise leave the calendar.
const qint64 kLastDay = QDate(9999, 12, 31).toJulianDay();

// Counts the periods 0, every, 2*every and so on that start before `span`: span 10 with every 3
// counts 0, 3, 6 and 9, giving 4. The same number is the first period on or after span.
qint64 periodsBefore(qint64 span, qint64 every) { return span <= 0 ? 0 : (span + every - 1) / every; }

// Mondays to Fridays before `day`.
qint64 weekDaysBefore(qint64 day) { return day / 7 * 5 + std::min<qint64>(day % 7, 5); }

// Months counted from year 0, so a month difference is a plain subtraction.
qint64 monthOf(QDate day) { return qint64(day.year()) * 12 + day.month() - 1; }

int daysIn(int bits) { return __builtin_popcount(unsigned(bits)); }

}  // namespace

// The finish day bounds the walk only when Count is 0, matching toRRule's UNTIL.
RecurrenceWalk::RecurrenceWalk(const RecurrenceInfo& info, QDate first)
    : dayType_(info.DayType), dayNumber_(info.DayNumber), count_(info.Count),
      every_(std::max(1, info.Periodicity)), first_(first.toJulianDay()),
      last_(info.Count == 0 && info.Finish.isValid() ? std::min(info.Finish.toJulianDay(), kLastDay) : kLastDay) {
    switch (info.Recurrence) {
    case RecurrenceInfo::Daily:
        step_ = info.DayType == RecurrenceInfo::WeekDay ? Step::WeekDays : Step::Days;
        // Days keeps a step number from 0 and multiplies it by every_. WeekDays ignores
        // Periodicity and walks day by day from the first day.
        cursor_ = step_ == Step::Days ? 0 : first_;
        break;
    case RecurrenceInfo::Weekly: {
        step_ = Step::Weeks;
        // The record counts its days from Sunday, the walk from Monday; no day: the first one's.
        const int days = info.OccurDays & 0x7f;
        // Moves Sunday from bit 0 to bit 6: Sunday and Monday, 0b11, become 0b1000001.
        weekDays_ = days ? (days >> 1) | (days & 1) << 6 : 1 << weekDayOf(first_);
        cursor_ = first_;
        break;
    }
    default:
        step_ = Step::Months;
        if (info.Recurrence == RecurrenceInfo::Monthly) {
            firstMonth_ = monthOf(first);
        } else {
            every_ = std::max(1, info.YearPeriodicity) * 12;
            // Yearly runs as Months with periods of twelve times the year interval, starting at
            // the pattern's month in the first day's year.
            firstMonth_ = qint64(first.year()) * 12 + std::clamp(info.Periodicity, 1, 12) - 1;
        }
        cursor_ = 0;
        // When period 0's day falls before the first day, that period is skipped and indexes count
        // from period 1.
        skipsFirstPeriod_ = dayOfPeriod(0) < first_;
        break;
    }
}

QDate RecurrenceWalk::next() {
    const qint64 day = nextDay();
    // index_ counts from 0, so with Count 3 only indexes 0-2 are returned.
    if (day > last_ || (count_ > 0 && index_ >= count_)) return {};
    return QDate::fromJulianDay(day);
}

qint64 RecurrenceWalk::nextDay() {
    switch (step_) {
    case Step::Days:
        // The step number is the index, clamped so a far skip cannot overflow an int.
        index_ = int(std::min<qint64>(cursor_, INT_MAX));
        return first_ + cursor_++ * every_;
    case Step::WeekDays:
        while (weekDayOf(cursor_) >= 5) ++cursor_;
        index_ = int(passed_++);
        return cursor_++;
    case Step::Weeks: {
        const qint64 monday = first_ - weekDayOf(first_);
        for (;;) {
            const qint64 week = (cursor_ - monday) / 7;
            // A week off the interval jumps to the Monday of the next active week: with every 2,
            // week 1 lands on week 2.
            if (week % every_ != 0)
                cursor_ = monday + (week / every_ + 1) * every_ * 7;
            else if (weekDays_ & 1 << weekDayOf(cursor_))
                break;
            else
                ++cursor_;
        }
        index_ = int(passed_++);
        return cursor_++;
    }
    case Step::Months:
        if (cursor_ == 0 && skipsFirstPeriod_) cursor_ = 1;
        index_ = int(cursor_ - (skipsFirstPeriod_ ? 1 : 0));
        return dayOfPeriod(cursor_++);
    }
    // Past kLastDay, so next reports the end.
    return kLastDay + 1;
}

void RecurrenceWalk::skipTo(QDate date) {
    const qint64 day = date.toJulianDay();
    switch (step_) {
    case Step::Days:
        // max never moves the cursor back when `date` is already behind it.
        cursor_ = std::max(cursor_, periodsBefore(day - first_, every_));
        break;
    case Step::WeekDays:
        if (day <= cursor_) break;
        // passed_ gains the weekdays skipped over, so the next index is the same as if each had
        // been walked.
        passed_ += weekDaysBefore(day) - weekDaysBefore(cursor_);
        cursor_ = day;
        break;
    case Step::Weeks:
        if (day <= cursor_) break;
        passed_ += weeklyBefore(day) - weeklyBefore(cursor_);
        cursor_ = day;
        break;
    case Step::Months: {
        // The first period of the day's month or later; in the day's own month the pattern
        // may fall before it.
        qint64 period = periodsBefore(monthOf(date) - firstMonth_, every_);
        // Monthly on the 5th, skipping to the 10th: the period of the day's month falls on the
        // 5th, before the 10th, so the next period is taken.
        if (dayOfPeriod(period) < day) ++period;
        cursor_ = std::max(cursor_, period);
        break;
    }
    }
}

qint64 RecurrenceWalk::weeklyBefore(qint64 day) const {
    const qint64 monday = first_ - weekDayOf(first_);
    const qint64 weeks = (day - monday) / 7, rest = (day - monday) % 7;
    qint64 days = periodsBefore(weeks, every_) * daysIn(weekDays_);
    // The week in progress counts only if it is active, and then only its days before `rest`. With
    // every 2 and Monday plus Wednesday, day 16 from the first Monday gives 2 days from week 0
    // plus week 2's Monday, 3 in all.
    if (weeks % every_ == 0) days += daysIn(weekDays_ & ((1 << rest) - 1));
    return days;
}

qint64 RecurrenceWalk::dayOfPeriod(qint64 period) const {
    const qint64 month = firstMonth_ + period * every_;
    // Past year 9999 the period has no day, and the sentinel ends the walk.
    if (month / 12 > 9999) return kLastDay + 1;
    const QDate start(int(month / 12), int(month % 12) + 1, 1);
    const qint64 firstDay = start.toJulianDay();
    const int days = start.daysInMonth();
    // A day number past the month's end falls on its last day: 31 in April gives the 30th.
    if (dayType_ == RecurrenceInfo::Day) return firstDay + std::clamp(dayNumber_, 1, days) - 1;
    const auto fits = [&](qint64 day) {
        const int weekDay = weekDayOf(day);
        switch (dayType_) {
        case RecurrenceInfo::EveryDay: return true;
        case RecurrenceInfo::WeekDay: return weekDay < 5;
        case RecurrenceInfo::WeekEndDay: return weekDay >= 5;
        // Turns Sunday..Saturday (4-10) into the Monday-based weekday, so Sunday gives 6 and
        // Monday 0.
        default: return weekDay == (dayType_ - RecurrenceInfo::Sunday + 6) % 7;
        }
    };
    // The n-th such day of the month, or with 5 (or 0) its last.
    const bool fromEnd = dayNumber_ <= 0 || dayNumber_ >= 5;
    int seen = 0;
    for (int i = 0; i < days; ++i) {
        const qint64 day = fromEnd ? firstDay + days - 1 - i : firstDay + i;
        // Scanning from the end, the first fitting day is the last one; scanning from the start,
        // it is the dayNumber_-th fitting one.
        if (fits(day) && (fromEnd || ++seen == dayNumber_)) return day;
    }
    return kLastDay + 1;
}
