#pragma once
// Recurrence records for the agenda's tests, their range starting on Monday 4 March 2024.
#include "platform/scheduler/RecurrenceInfo.h"

inline RecurrenceInfo Record(int kind, int periodicity, int dayType = RecurrenceInfo::Day, int dayNumber = 1,
                             int days = 0, int count = -1, QDate finish = {}) {
    RecurrenceInfo info;
    info.Recurrence = kind;
    info.Periodicity = periodicity;
    info.DayType = dayType;
    info.DayNumber = dayNumber;
    info.OccurDays = days;
    info.Count = count;
    info.Finish = finish;
    info.Start = QDate(2024, 3, 4);
    return info;
}
