/*
 * Converts between proleptic Gregorian dates and a signed day count from 1970-01-01. Floor
 * division keeps years before 0 and days before 1970 correct. Leap years, month lengths, weekday
 * and day of year all come from the same rules and table.
 */
#include "foundation/CalendarDate.h"

namespace CalendarDate {

namespace {

// Days before each month in a common year; the last entry is 365, so a month's length is the
// difference of neighbouring entries.
constexpr int kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Division that rounds toward minus infinity: -1 / 4 gives -1 here, where plain C++ division gives
// 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t leapDaysBefore(int64_t year) {
    const int64_t y = year - 1;
    return floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400);
}

int daysInMonth(int64_t year, int month) {
    if (month < 1 || month > 12) return 0;
    if (month == 2 && isLeapYear(year)) return 29;
    return kDaysBeforeMonth[month] - kDaysBeforeMonth[month - 1];
}

int dayOfYear(int64_t year, int month, int day) {
    const int leap = month > 2 && isLeapYear(year) ? 1 : 0;
    // Month must be 1 to 12 because it indexes the table; the leap day is added only from March
    // on.
    return kDaysBeforeMonth[month - 1] + leap + day - 1;
}

int dayOfWeek(int64_t year, int month, int day) {
    const int64_t weekday = (daysFromCivil(year, month, day) + 4) % 7;   // 1970-01-01 was a Thursday
    return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

// Days are counted in 400-year eras that begin on 1 March, so the leap day is the
// last day of its year and every era has the same length.
int64_t daysFromCivil(int64_t year, int month, int day) {
    const int64_t y = month <= 2 ? year - 1 : year;
    const int64_t era = floorDiv(y, 400);
    const int64_t yearOfEra = y - era * 400;
    const int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
    const int64_t dayOfYearFromMarch = (153 * shiftedMonth + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYearFromMarch;
    // 146097 is the number of days in 400 years (400 * 365 + 97). Subtracting 719468 puts
    // 1970-01-01 at 0: that date gives y 1969, era 4, yearOfEra 369, dayOfYearFromMarch 306 and
    // dayOfEra 135080, and 4 * 146097 + 135080 = 719468.
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(int64_t days, int64_t& year, int& month, int& day) {
    const int64_t z = days + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    // Removing the era's leap days before dividing by 365 gives the year within the era; day 0
    // (dayOfEra 135080) gives (135080 - 92 + 3) / 365 = 369.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYearFromMarch = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYearFromMarch + 2) / 153;
    day = static_cast<int>(dayOfYearFromMarch - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February belong to the previous March-based year, hence the +1; day 0 gives
    // month 1 and year 369 + 1600 + 1 = 1970.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace CalendarDate
