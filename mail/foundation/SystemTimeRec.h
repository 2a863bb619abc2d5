#pragma once
// A calendar date and time in local time or UTC, in the fields of a Windows SYSTEMTIME,
// and the instant it names. The three option flags travel unchanged through every
// conversion. Local dates convert through the system's zone rules for every year.
#include <cstdint>

class UnixTimeRec;

struct SystemTime {
    uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};

class SystemTimeRec {
public:
    SystemTimeRec() = default;
    void clear();                      // all 0, UTC, options true, true, false
    void copyFrom(const SystemTimeRec& other) { *this = other; }

    void fromSystemTime(const SystemTime& fields, bool isLocal);
    void toSystemTime(SystemTime& out) const;
    void setCurrentUtc();
    void setCurrentLocal();

    void toUnixTimeRec(UnixTimeRec& out) const;
    int64_t toUnixTime64() const;
    uint32_t toUnixTime32() const { return static_cast<uint32_t>(toUnixTime64()); }

    void toLocalTime();                // UTC to local in place; a local record is unchanged
    int32_t getUtcOffsetSeconds() const;   // at this date; positive east of Greenwich
    void addDays(int32_t days);        // through the OLE date of its local time; ms become 0

    // OLE Automation date of the local time; a UTC record is first turned local in place.
    // An invalid date gives 2.0.
    double toOleDate();
    // A local record of the OLE date, milliseconds 0; outside the range, the current UTC time.
    void fromOleDate(double date);

    uint16_t m_year = 0, m_month = 0, m_dayOfWeek = 0, m_day = 0;
    uint16_t m_hour = 0, m_minute = 0, m_second = 0, m_milliseconds = 0;
    bool m_isLocal = false;
    bool m_option1 = true, m_option2 = true, m_option3 = false;
    int32_t m_cached = -1;             // set to -1 whenever the fields change
};
