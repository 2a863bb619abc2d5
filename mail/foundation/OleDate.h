#pragma once
// OLE Automation dates: days since 1899-12-30 as the whole part, the time of day as the
// fraction. Before 1899-12-30 the fraction counts away from zero, so -1.25 is
// 1899-12-29 06:00. The range is -657,434 (100-01-01) to 2,958,465 (9999-12-31).

struct OleTm {
    int second, minute, hour;
    int day;        // 1-31
    int month;      // 1-12
    int year;       // full year
    int dayOfWeek;  // 0 Sunday .. 6
    int dayOfYear;  // 1-based
};

constexpr double kOleDateMin = -657434.0;
constexpr double kOleDateMax = 2958465.0;

// Seconds and minutes above 59 and hours above 23 count as 0. A year above 9999, a
// month outside 1-12 or a day outside the month gives 2.0 and false.
bool encodeOleDate(int year, int month, int day, int hour, int minute, int second, double& out);

// False outside the range. Rounds to the nearest second.
bool oleDateToTm(double date, OleTm& out);
