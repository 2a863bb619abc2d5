#pragma once
// The days a recurrence record's own kinds repeat on, walked in order from the pattern's
// first day as a reader of the record's rule (RecurrenceInfo::toRRule) lists them: weeks
// begin on Monday, as the rule's WKST says; the first day counts only when the pattern
// falls on it; a count or a finish day ends the walk. Each day is numbered from 0 as it
// comes, and moving ahead keeps the numbers, so a far period, or a counted series, is
// reached without stepping through the days before it.
//
// A record holding a verbatim rule (RRule) is not walked here: its rule may say anything.
#include "platform/scheduler/RecurrenceInfo.h"

class RecurrenceWalk {
public:
    static bool Walks(const RecurrenceInfo& info) { return info.RRule.isEmpty(); }

    RecurrenceWalk(const RecurrenceInfo& info, QDate first);
    QDate next();                         // invalid once the pattern has no day left
    int index() const { return index_; }  // of the day next() gave last
    void skipTo(QDate day);               // next() then gives the first day on or after `day`

private:
    enum class Step { Days, WeekDays, Weeks, Months };
    qint64 nextDay();   // the pattern's next day, numbered in index_; the end not judged
    qint64 weeklyBefore(qint64 day) const;     // the weekly pattern's days from its first Monday to `day`
    qint64 dayOfPeriod(qint64 period) const;   // Months: the pattern's day in that period

    Step step_;
    int dayType_, dayNumber_, count_;
    int every_;                // Months: months from one period to the next
    qint64 first_;             // Julian days
    qint64 last_;              // the last day the pattern may fall on
    qint64 cursor_;            // Days: the step's number; Months: the period's; otherwise a day
    qint64 passed_ = 0;        // WeekDays and Weeks: the pattern's days before the cursor
    int index_ = -1;
    int weekDays_ = 0;         // Weeks: bit 0 Monday ... bit 6 Sunday
    qint64 firstMonth_ = 0;    // Months: year * 12 + month - 1 of period 0
    bool skipsFirstPeriod_ = false;   // Months: period 0's day lies before the first day
};
