/*
 * Converts a record of calendar fields to and from Unix seconds, OLE dates and the current clock.
 * A local record goes to seconds through mktime on its fields; a UTC record goes through a civil
 * day count and a file time. Each method that rewrites the fields resets m_cached to -1.
 * toLocalTime turns a UTC record local in place, and toOleDate and addDays call it on the record
 * itself, while getUtcOffsetSeconds calls it on a copy. fromOleDate clears the record, so addDays
 * saves and restores the three option flags around it.
 */
#include "foundation/SystemTimeRec.h"

#include <ctime>

#include "foundation/CalendarDate.h"
#include "foundation/OleDate.h"
#include "foundation/Psdk.h"
#include "foundation/TimeWrappers.h"
#include "foundation/UnixTimeRec.h"

namespace {

// tm counts years from 1900 and months from 0, so March 2024 arrives as tm_year 124 and tm_mon 2.
// The record becomes local and its option flags are left as they were.
void setFromTm(SystemTimeRec& rec, const struct tm& broken, uint16_t milliseconds) {
    rec.m_year = static_cast<uint16_t>(broken.tm_year + 1900);
    rec.m_month = static_cast<uint16_t>(broken.tm_mon + 1);
    rec.m_dayOfWeek = static_cast<uint16_t>(broken.tm_wday);
    rec.m_day = static_cast<uint16_t>(broken.tm_mday);
    rec.m_hour = static_cast<uint16_t>(broken.tm_hour);
    rec.m_minute = static_cast<uint16_t>(broken.tm_min);
    rec.m_second = static_cast<uint16_t>(broken.tm_sec);
    rec.m_milliseconds = milliseconds;
    rec.m_isLocal = true;
    rec.m_cached = -1;
}

// tm_isdst of -1 lets mktime decide whether daylight saving applies at that date. mktime ignores
// tm_wday and tm_yday on input, so the guard on the month only keeps dayOfYear away from months
// outside 1..12.
int64_t secondsOfFieldsAsLocal(const SystemTimeRec& rec) {
    struct tm broken {};
    broken.tm_year = rec.m_year - 1900;
    broken.tm_mon = rec.m_month - 1;
    broken.tm_mday = rec.m_day;
    broken.tm_yday = rec.m_month >= 1 && rec.m_month <= 12 ? CalendarDate::dayOfYear(rec.m_year, rec.m_month, rec.m_day)
                                                           : 0;
    broken.tm_wday = rec.m_dayOfWeek;
    broken.tm_hour = rec.m_hour;
    broken.tm_min = rec.m_minute;
    broken.tm_sec = rec.m_second;
    broken.tm_isdst = -1;
    return mktime64Safe(&broken);
}

// Through the file time, as the record's milliseconds truncate toward zero with it.
int64_t secondsOfFieldsAsUtc(const SystemTimeRec& rec) {
    // The day count and time of day give whole seconds, and 11644473600 moves them from the 1970
    // epoch to the 1601 epoch of a file time. Multiplying by 10,000,000 gives 100-nanosecond
    // ticks, and each millisecond adds 10,000 ticks.
    const int64_t days = CalendarDate::daysFromCivil(rec.m_year, rec.m_month, rec.m_day);
    const int64_t seconds = days * 86400 + rec.m_hour * 3600 + rec.m_minute * 60 + rec.m_second;
    UnixTimeRec unix;
    // Wrapping arithmetic: a year far out of range gives a wrong date, never undefined behaviour.
    const uint64_t fileTime = (uint64_t(seconds) + 11644473600u) * 10000000u + uint64_t(int64_t(rec.m_milliseconds) * 10000);
    unix.fromFileTime64(static_cast<int64_t>(fileTime));
    return unix.m_seconds;
}

}  // namespace

void SystemTimeRec::clear() {
    *this = SystemTimeRec{};   // the member defaults are the cleared state
}

// The day of week is copied as given and is not checked against the date.
void SystemTimeRec::fromSystemTime(const SystemTime& fields, bool isLocal) {
    m_year = fields.year;
    m_month = fields.month;
    m_dayOfWeek = fields.dayOfWeek;
    m_day = fields.day;
    m_hour = fields.hour;
    m_minute = fields.minute;
    m_second = fields.second;
    m_milliseconds = fields.milliseconds;
    m_isLocal = isLocal;
    m_cached = -1;
}

void SystemTimeRec::toSystemTime(SystemTime& out) const {
    out = SystemTime{m_year, m_month, m_dayOfWeek, m_day, m_hour, m_minute, m_second, m_milliseconds};
}

// UnixTimeRec only receives whole seconds, so the milliseconds are written afterwards. For
// example, nowMs 1700000000123 gives 1700000000 seconds and 123 ms.
void SystemTimeRec::setCurrentUtc() {
    const int64_t nowMs = Psdk::getSystemTimeMs();
    UnixTimeRec now;
    now.m_seconds = nowMs / 1000;
    now.toSystemTimeRec(*this);
    m_milliseconds = static_cast<uint16_t>(nowMs % 1000);
    m_option1 = true;
    m_option2 = true;
    m_option3 = false;
}

// When the C library cannot break the instant down as local time, the record falls back to the
// current UTC time.
void SystemTimeRec::setCurrentLocal() {
    const int64_t nowMs = Psdk::getSystemTimeMs();
    struct tm broken {};
    if (!localtimeSafe(nowMs / 1000, &broken)) {
        setCurrentUtc();
        return;
    }
    setFromTm(*this, broken, static_cast<uint16_t>(nowMs % 1000));
    m_option1 = true;
    m_option2 = true;
    m_option3 = false;
}

void SystemTimeRec::toUnixTimeRec(UnixTimeRec& out) const {
    // m_isLocal alone chooses the conversion, and the option flags are copied across unchanged.
    out.m_seconds = m_isLocal ? secondsOfFieldsAsLocal(*this) : secondsOfFieldsAsUtc(*this);
    out.m_option1 = m_option1;
    out.m_option2 = m_option2;
    out.m_option3 = m_option3;
}

int64_t SystemTimeRec::toUnixTime64() const {
    UnixTimeRec out;
    toUnixTimeRec(out);
    return out.m_seconds;
}

// A record that is already local, or one whose instant localtime cannot break down, keeps its
// fields. On success setFromTm sets the milliseconds to 0.
void SystemTimeRec::toLocalTime() {
    if (m_isLocal) return;
    struct tm broken {};
    if (!localtimeSafe(toUnixTime64(), &broken)) return;
    setFromTm(*this, broken, 0);
}

// The local fields are read once as UTC and once as local time, and the offset is the difference.
// For example, 12:00 local at UTC+2 reads as 12:00Z and as 10:00Z, giving +7200. The milliseconds
// are zeroed so that both readings truncate alike.
int32_t SystemTimeRec::getUtcOffsetSeconds() const {
    SystemTimeRec local = *this;
    local.toLocalTime();
    local.m_milliseconds = 0;
    return static_cast<int32_t>(secondsOfFieldsAsUtc(local) - secondsOfFieldsAsLocal(local));
}

// This changes the record itself when it was UTC. date starts at 2.0 so that a failed encode
// returns that value.
double SystemTimeRec::toOleDate() {
    toLocalTime();
    double date = 2.0;
    encodeOleDate(m_year, m_month, m_day, m_hour, m_minute, m_second, date);
    return date;
}

// clear runs before the fields are set, so the milliseconds become 0 and the options become true,
// true, false. An unconvertible date takes the current UTC time instead.
void SystemTimeRec::fromOleDate(double date) {
    OleTm broken{};
    if (!oleDateToTm(date, broken)) {
        setCurrentUtc();
        return;
    }
    clear();
    m_year = static_cast<uint16_t>(broken.year);
    m_month = static_cast<uint16_t>(broken.month);
    m_dayOfWeek = static_cast<uint16_t>(broken.dayOfWeek);
    m_day = static_cast<uint16_t>(broken.day);
    m_hour = static_cast<uint16_t>(broken.hour);
    m_minute = static_cast<uint16_t>(broken.minute);
    m_second = static_cast<uint16_t>(broken.second);
    m_isLocal = true;
}

// A UTC record comes back local, because the step goes through toOleDate. The option flags are
// saved because the clear inside fromOleDate resets them.
void SystemTimeRec::addDays(int32_t days) {
    const bool option1 = m_option1, option2 = m_option2, option3 = m_option3;
    fromOleDate(toOleDate() + days);
    m_option1 = option1;
    m_option2 = option2;
    m_option3 = option3;
    m_cached = -1;
}
