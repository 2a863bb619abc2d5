/*
 * Converts between calendar fields and OLE serial dates. It counts proleptic Gregorian days from
 * year zero and shifts them by the serial day of the OLE epoch. Decoding rounds to the second and
 * splits the day count back into era, century, four-year and single-year blocks.
 */
#include "foundation/OleDate.h"

#include <cmath>
#include <cstdint>

#include "foundation/CalendarDate.h"

namespace {

// Days before each month in a common year; the entry 365 at index 12 ends the month search.
constexpr int kDaysThroughMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int64_t kDaysFromYearZeroToOleEpoch = 693959;   // serial day of 1899-12-30

}  // namespace

bool encodeOleDate(int year, int month, int day, int hour, int minute, int second, double& out) {
    out = 2.0;
    if (year > 9999 || month < 1 || month > 12) return false;
    if (second > 59) second = 0;
    if (minute > 59) minute = 0;
    if (hour > 23) hour = 0;
    if (day < 1 || day > CalendarDate::daysInMonth(year, month)) return false;

    const bool leap = CalendarDate::isLeapYear(year);
    // Example: 1899-12-30 gives 693135+474-18+4+334+30 = 693959, which is 0 after the epoch shift.
    int64_t days = int64_t(year) * 365 + year / 4 - year / 100 + year / 400 + kDaysThroughMonth[month - 1] + day;
    // The year/4 terms already count this year's 29 February, which has not happened yet in
    // January or February.
    if (leap && month <= 2) days -= 1;
    days -= kDaysFromYearZeroToOleEpoch;

    const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the fraction moves away from zero: day -1 at 06:00 gives -1.25.
    out = days < 0 ? double(days) - fraction : double(days) + fraction;
    return true;
}

// Splits the serial day into 400-, 100-, 4- and 1-year blocks; the first 100-year block
// of an era and the first 4-year block of a century are one day longer.
bool oleDateToTm(double date, OleTm& out) {
    if (!(date <= kOleDateMax && date >= kOleDateMin)) return false;
    const double halfSecond = 0.5 / 86400.0;
    // A half-second bias in the direction of the sign makes the truncations round to the nearest
    // second.
    date += date > 0 ? halfSecond : -halfSecond;

    const double wholeDays = std::trunc(date);
    int64_t a = int64_t(wholeDays) + kDaysFromYearZeroToOleEpoch;
    const double magnitude = std::fabs(date);
    const int64_t secondsOfDay = int64_t((magnitude - std::trunc(magnitude)) * 86400.0);
    // Serial 0 gives (693959-1) % 7 = 6, a Saturday.
    out.dayOfWeek = int((a - 1) % 7);

    // Example for serial 0: a is 693959, which gives 4 eras, c 2, y4 24, y1 3 and d 363, so year
    // 1899, day 364, 30 December.
    const int64_t y400 = a / 146097;
    a %= 146097;
    const int64_t c = (a - 1) / 36524;
    bool leap4 = true;
    int64_t y4, d;
    if (c != 0) {
        a = (a - 1) % 36524;
        y4 = (a + 1) / 1461;
        if (y4 != 0) {
            d = (a + 1) % 1461;
        } else {
            leap4 = false;
            d = a;
        }
    } else {
        y4 = a / 1461;
        d = a % 1461;
    }
    int64_t y1;
    if (leap4) {
        y1 = (d - 1) / 365;
        if (y1 != 0) d = (d - 1) % 365;
    } else {
        y1 = d / 365;
        d %= 365;
    }
    out.dayOfYear = int(d + 1);
    out.year = int(y400 * 400 + c * 100 + y4 * 4 + y1);

    bool leapDay = false;
    // In a leap year, d 59 is 29 February; later days shift back one so the common-year table
    // fits.
    if (y1 == 0 && leap4) {
        if (d == 59) leapDay = true;
        else if (d >= 60) --d;
    }
    if (leapDay) {
        out.month = 2;
        out.day = 29;
    } else {
        ++d;
        // d/32+1 never overshoots the month, so the loop only moves forward.
        int month = int(d / 32 + 1);
        while (d > kDaysThroughMonth[month]) ++month;
        out.month = month;
        out.day = int(d - kDaysThroughMonth[month - 1]);
    }

    out.second = int(secondsOfDay % 60);
    out.minute = int((secondsOfDay / 60) % 60);
    out.hour = int(secondsOfDay / 3600);
    return true;
}
