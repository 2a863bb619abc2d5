#pragma once
// The C library's time functions, with the zone settings read once per process before
// the first use. time_t is 64-bit on Linux, so every instant converts, also after 2038.
#include <cstdint>
#include <ctime>

// Local broken-down time of the seconds; copies it out when out is given. False when
// the C library cannot break the instant down.
bool localtimeSafe(int64_t seconds, struct tm* out);

// Broken-down local time to seconds (the C library's mktime; daylight saving as given).
int64_t mktimeSafe(struct tm* local);
// The same for every year: local time is local time also after 2037.
int64_t mktime64Safe(struct tm* local);

// POSIX seconds since the Epoch of broken-down UTC fields, using tm_year and tm_yday
// (not the month and day); -1 for years before 1970.
int64_t tmToUnixTime64(const struct tm& utc);

// Rereads the zone settings (TZ); for callers that change them while running.
void refreshTimeZone();
