/*
 * Converts m_seconds to and from the 64-bit file-time count, and splits it into or joins it from
 * the 32-bit halves of FileTime. It also breaks m_seconds into UTC calendar fields for
 * SystemTimeRec. A file time is m_seconds shifted by kFileTimeOfUnixEpoch's worth of seconds and
 * scaled by 10,000,000.
 */
#include "foundation/UnixTimeRec.h"

#include "foundation/CalendarDate.h"
#include "foundation/SystemTimeRec.h"

void UnixTimeRec::toFileTime(FileTime& out) const {
    const uint64_t fileTime = static_cast<uint64_t>(toFileTime64());
    out.low = static_cast<uint32_t>(fileTime);
    out.high = static_cast<uint32_t>(fileTime >> 32);
}

uint32_t UnixTimeRec::toFileTimeLow() const { return static_cast<uint32_t>(toFileTime64()); }
uint32_t UnixTimeRec::toFileTimeHigh() const { return static_cast<uint32_t>(uint64_t(toFileTime64()) >> 32); }

void UnixTimeRec::fromFileTime(const FileTime& fileTime) {
    fromFileTime64(static_cast<int64_t>((uint64_t(fileTime.high) << 32) | fileTime.low));
}

// Example: kFileTimeOfUnixEpoch + 15,000,000 gives 1, and kFileTimeOfUnixEpoch - 15,000,000 gives
// -1, because the division truncates toward zero.
void UnixTimeRec::fromFileTime64(int64_t fileTime) {
    // Wrapping subtraction: a file time near the type's limit must not overflow.
    m_seconds = static_cast<int64_t>(uint64_t(fileTime) - uint64_t(kFileTimeOfUnixEpoch)) / 10000000;
}

void UnixTimeRec::toSystemTimeRec(SystemTimeRec& out) const {
    // Floor division: for m_seconds = -1 the quotient is 0 and the remainder -1, so days = -1 and
    // secondsOfDay = 86399, which is 23:59:59 on the day before the epoch.
    const int64_t days = m_seconds / 86400 - (m_seconds % 86400 < 0 ? 1 : 0);
    const int64_t secondsOfDay = m_seconds - days * 86400;
    int64_t year;
    int month, day;
    CalendarDate::civilFromDays(days, year, month, day);
    SystemTime fields{};
    fields.year = static_cast<uint16_t>(year);
    fields.month = static_cast<uint16_t>(month);
    fields.dayOfWeek = static_cast<uint16_t>(CalendarDate::dayOfWeek(year, month, day));
    fields.day = static_cast<uint16_t>(day);
    fields.hour = static_cast<uint16_t>(secondsOfDay / 3600);
    fields.minute = static_cast<uint16_t>(secondsOfDay / 60 % 60);
    fields.second = static_cast<uint16_t>(secondsOfDay % 60);
    out.fromSystemTime(fields, false);
    out.m_option1 = m_option1;
    out.m_option2 = m_option2;
    out.m_option3 = m_option3;
}

int UnixTimeRec::compareTo(const UnixTimeRec& other) const {
    const int64_t a = toFileTime64(), b = other.toFileTime64();
    return a < b ? -1 : (a > b ? 1 : 0);
}
