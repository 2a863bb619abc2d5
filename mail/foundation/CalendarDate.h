#pragma once
// Proleptic Gregorian calendar arithmetic on whole days, valid far beyond the years
// any date text or file time can hold.
#include <cstdint>

namespace CalendarDate {

bool isLeapYear(int64_t year);             // divisible by 4, and not by 100 unless by 400
int64_t leapDaysBefore(int64_t year);      // leap days in the years 1 .. year-1
int daysInMonth(int64_t year, int month);  // month 1-12; 0 outside
int dayOfWeek(int64_t year, int month, int day);   // 0 Sunday .. 6 Saturday
int dayOfYear(int64_t year, int month, int day);   // 0 for January 1st

int64_t daysFromCivil(int64_t year, int month, int day);   // days since 1970-01-01
void civilFromDays(int64_t days, int64_t& year, int& month, int& day);

}  // namespace CalendarDate
