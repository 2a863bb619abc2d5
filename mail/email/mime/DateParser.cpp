/*
 * Formats calendar fields with a small strftime-like set of specifiers into a fixed buffer, builds
 * the current local time as a MIME date with a numeric zone, and parses ISO 8601 date-times into
 * UTC fields. formatDate and generateCurrentDateForMime share BoundedWriter and formatTm.
 * parseIso8601 stands alone and uses CalendarDate day numbers to carry a zone shift across
 * midnight.
 */
#include "email/mime/DateParser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "email/mime/DateScan.h"
#include "foundation/CalendarDate.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/TimeWrappers.h"
#include "foundation/UnixTimeRec.h"

namespace {

const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Appends to the buffer while it has room; the writer stays full once it has run out.
class BoundedWriter {
public:
    BoundedWriter(char* buffer, int size) : buffer_(buffer), size_(size) {}
    void copy(const char* text) {
        for (; *text; ++text) put(*text);
    }
    void number(int value, int width, char pad) {
        char digits[16];
        // The width is a minimum only: a year of 12345 prints all five digits under width 4.
        std::snprintf(digits, sizeof digits, pad == '0' ? "%0*d" : "%*d", width, value);
        copy(digits);
    }
    void put(char c) {
        // One byte is always kept back for the terminator, so a buffer of size 5 holds at most 4
        // characters; the first character that does not fit marks the writer full.
        if (length_ + 1 < size_) buffer_[length_++] = c;
        else full_ = true;
    }
    int finish() {
        // Output that overflowed is reported as 0 and left unterminated, so callers must check the
        // result rather than read the buffer.
        if (full_ || size_ <= 0) return 0;
        buffer_[length_] = '\0';
        return length_;
    }

private:
    char* buffer_;
    int size_;
    int length_ = 0;
    bool full_ = false;
};

void formatTm(BoundedWriter& out, const char* format, const OleTm& t) {
    for (const char* p = format; *p; ++p) {
        // A lone '%' at the end of the format is written literally, not read past.
        if (*p != '%' || p[1] == '\0') {
            out.put(*p);
            continue;
        }
        switch (*++p) {
            case 'a': out.copy(t.dayOfWeek >= 0 && t.dayOfWeek <= 6 ? kDayNames[t.dayOfWeek] : "?"); break;
            case 'b': out.copy(t.month >= 1 && t.month <= 12 ? kMonthNames[t.month - 1] : "?"); break;
            // %c expands through the same writer, so it shares the bound and the full state.
            case 'c': formatTm(out, "%a %b %e %H:%M:%S %Y", t); break;
            case 'd': out.number(t.day, 2, '0'); break;
            case 'e': out.number(t.day, 2, ' '); break;
            case 'H': out.number(t.hour, 2, '0'); break;
            case 'M': out.number(t.minute, 2, '0'); break;
            case 'S': out.number(t.second, 2, '0'); break;
            case 'Y': out.number(t.year, 4, '0'); break;
            case 'j': out.number(t.dayOfYear, 3, '0'); break;
            case 'm': out.number(t.month, 2, '0'); break;
            case '%': out.put('%'); break;
            // An unknown specifier is copied through as written, '%' included.
            default:
                out.put('%');
                out.put(*p);
        }
    }
}

}  // namespace

int DateParser::formatDate(char* buffer, int size, const char* format, const OleTm& time) {
    BoundedWriter out(buffer, size);
    // A null format falls back to %c.
    formatTm(out, format ? format : "%c", time);
    return out.finish();
}

void DateParser::generateCurrentDateForMime(StringBuffer& out) {
    SystemTimeRec now;
    now.setCurrentLocal();
    // The offset is split with the sign kept on the hours and the minutes made positive. For
    // -19800 seconds: -330 minutes, hours -5, minutes 30, giving "-0530".
    const int totalMinutes = now.getUtcOffsetSeconds() / 60;
    const int hours = totalMinutes / 60;
    const int minutes = std::abs(totalMinutes) % 60;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%+.2d%.2d", hours, minutes);

    OleTm t{};
    t.year = now.m_year;
    t.month = now.m_month;
    t.day = now.m_day;
    t.dayOfWeek = now.m_dayOfWeek;
    t.hour = now.m_hour;
    t.minute = now.m_minute;
    t.second = now.m_second;
    char text[200];
    // If the date text does not fit, it is emptied and the result holds only the zone.
    if (formatDate(text, sizeof text, "%a, %d %b %Y %H:%M:%S ", t) == 0) text[0] = '\0';
    out.clear();
    out.append2(text, zone);
}

bool DateParser::parseIso8601(const char* text, SystemTimeRec& out) {
    out.m_dayOfWeek = 0;
    out.m_milliseconds = 0;
    // The 'T' is required, and it splits the text into a date half and a time half.
    const char* t = std::strchr(text, 'T');
    if (!t) return false;

    // Date: year, month and day separated by '-', or run together as yyyymmdd.
    char datePart[64];
    DateScan::copyBounded(datePart, sizeof datePart, text, size_t(t - text));
    for (char* p = datePart; *p; ++p) {
        if (*p == '-') *p = ' ';
    }
    int ymd[3] = {0, 0, 0};
    int n = DateScan::scan(datePart, "%d%d%d", ymd);
    // A single number means the digits were run together, so they are scanned again with fixed
    // widths of 4, 2 and 2.
    if (n == 1) n = DateScan::scan(datePart, "%04d%02d%02d", ymd);
    if (n != 3) return false;
    int64_t year = ymd[0];
    int month = ymd[1], day = ymd[2];
    out.m_year = static_cast<uint16_t>(year);
    out.m_month = static_cast<uint16_t>(month);
    out.m_day = static_cast<uint16_t>(day);
    out.m_dayOfWeek = static_cast<uint16_t>(CalendarDate::dayOfWeek(year, month, day));

    // Time: cut before any zone, drop a final Z, fraction of a second ignored.
    char timePart[64];
    DateScan::copyBounded(timePart, sizeof timePart, t + 1, std::strlen(t + 1));
    // The time is cut at the first '+' or '-', so a zone never reaches the hour, minute and second
    // scan.
    timePart[std::strcspn(timePart, "-+")] = '\0';
    const size_t timeLength = std::strlen(timePart);
    if (timeLength && timePart[timeLength - 1] == 'Z') timePart[timeLength - 1] = '\0';
    for (char* p = timePart; *p; ++p) {
        if (*p == ':') *p = ' ';
    }
    int hms[3] = {0, 0, 0};
    if (DateScan::scan(timePart, "%d%d%d", hms) != 3) return false;

    int zoneMinutes = 0;
    bool west = false;
    // The search starts at the 'T', so the date's own dashes are never taken as a zone.
    const char* zone = std::strchr(t, '+');
    if (!zone) zone = std::strchr(t, '-');
    if (zone) {
        char zoneText[32];
        uint32_t n2 = 0;
        for (const char* p = zone; *p && n2 + 1 < sizeof zoneText; ++p) {
            // Colons and '+' are dropped and a leading '-' is kept to mark west, so "+05:30" scans
            // as 5 and 30; an hour-only "05" falls back to the plain %d scan below.
            if (*p != ':' && *p != '+') zoneText[n2++] = *p;
        }
        zoneText[n2] = '\0';
        const char* digits = zoneText;
        if (*digits == '-') {
            west = true;
            ++digits;
        }
        int hm[2] = {0, 0};
        if (DateScan::scan(digits, "%02d%02d", hm) != 2 && DateScan::scan(digits, "%d", hm) != 1) return false;
        zoneMinutes = hm[0] * 60 + hm[1];
    }

    // Converting to UTC adds a west offset and subtracts an east one: 10:30 at -05:00 gives minute
    // 930, so 15:30.
    int64_t minuteOfDay = int64_t(hms[0]) * 60 + hms[1] + (west ? zoneMinutes : -zoneMinutes);
    int64_t days = CalendarDate::daysFromCivil(year, month, day);   // the zone may move the date
    // At most one day is carried. For example, 01:00 at +02:00 gives minute -60, which becomes
    // minute 1380 (23:00) of the previous day.
    if (minuteOfDay < 0) {
        --days;
        minuteOfDay += 1440;
    } else if (minuteOfDay > 1439) {
        ++days;
        minuteOfDay -= 1440;
    }
    CalendarDate::civilFromDays(days, year, month, day);

    out.m_year = static_cast<uint16_t>(year);
    out.m_month = static_cast<uint16_t>(month);
    out.m_day = static_cast<uint16_t>(day);
    // The day of week is worked out again because the zone may have moved the date; on an early
    // false return, out is left partly filled.
    out.m_dayOfWeek = static_cast<uint16_t>(CalendarDate::dayOfWeek(year, month, day));
    out.m_hour = static_cast<uint16_t>(minuteOfDay / 60);
    out.m_minute = static_cast<uint16_t>(minuteOfDay % 60);
    out.m_second = static_cast<uint16_t>(hms[2]);
    out.m_isLocal = false;
    out.m_cached = -1;
    return true;
}
