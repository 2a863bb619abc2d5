#pragma once
// What the record's kinds can say of an iCalendar rule (an RRULE value): the daily,
// weekly, monthly and yearly patterns the recurrence editor offers, with the n-th or
// last day, weekday, weekend day or given weekday of a month (BYDAY with a position, or
// with BYSETPOS). The description and the editor show these kinds; the occurrences of an
// imported series follow its rule itself.
#include "platform/scheduler/RecurrenceInfo.h"

// Fills the kinds of `info` (Recurrence, Periodicity, YearPeriodicity, DayType, DayNumber,
// OccurDays) as near as they come to `rule`, for a series starting on `start`. True when
// they say the rule whole; false when the rule is not one of the agenda's patterns, and
// the kinds only approach it.
bool KindsOfRule(const QString& rule, QDate start, RecurrenceInfo& info);

// False for a rule the agenda cannot repeat at all: not a rule, or one repeating more
// often than daily (by the second, minute or hour).
bool AgendaHoldsRule(const QString& rule);
