/*
 * Wraps localtime_r and mktime so that tzset runs once per process before their first use.
 * refreshTimeZone rereads the zone settings whenever it is called.
 */
#include "foundation/TimeWrappers.h"

#include <mutex>

namespace {

void initialiseTimeZoneOnce() {
    static std::once_flag once;
    // call_once keeps the first tzset from running twice when several threads arrive at once.
    std::call_once(once, [] { tzset(); });
}

}  // namespace

void refreshTimeZone() {
    initialiseTimeZoneOnce();
    tzset();
}

bool localtimeSafe(int64_t seconds, struct tm* out) {
    initialiseTimeZoneOnce();
    const time_t t = static_cast<time_t>(seconds);
    struct tm broken {};
    // localtime_r writes to the caller's struct, unlike localtime's shared one, and out is filled
    // only on success.
    if (!localtime_r(&t, &broken)) return false;
    if (out) *out = broken;
    return true;
}

int64_t mktimeSafe(struct tm* local) {
    initialiseTimeZoneOnce();
    return static_cast<int64_t>(mktime(local));
}

int64_t mktime64Safe(struct tm* local) { return mktimeSafe(local); }

// Adds leap days for the years before y: (y-69)/4 counts every fourth year from 1972, minus
// century years, plus multiples of 400. For tm_year 101 (2001) that is 8 - 1 + 1 = 8, covering
// 1972 through 2000 with 2000 kept.
int64_t tmToUnixTime64(const struct tm& utc) {
    if (utc.tm_year < 70) return -1;
    const int64_t y = utc.tm_year;
    return utc.tm_sec + utc.tm_min * int64_t(60) + utc.tm_hour * int64_t(3600) + utc.tm_yday * int64_t(86400) +
           (y - 70) * int64_t(31536000) + ((y - 69) / 4) * 86400 - ((y - 1) / 100) * 86400 +
           ((y + 299) / 400) * 86400;
}
