#pragma once
// A date record as one line, so a table of cases can name the expected fields at once:
// "2020-01-06 09:20:30 w1 UTC" (the weekday left out on request).
#include <cstdio>
#include <string>

#include "foundation/SystemTimeRec.h"

inline std::string recordText(const SystemTimeRec& r, bool withWeekday = true) {
    char text[64];
    if (withWeekday) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d w%d %s", r.m_year, r.m_month, r.m_day, r.m_hour,
                      r.m_minute, r.m_second, r.m_dayOfWeek, r.m_isLocal ? "local" : "UTC");
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %s", r.m_year, r.m_month, r.m_day, r.m_hour,
                      r.m_minute, r.m_second, r.m_isLocal ? "local" : "UTC");
    }
    return text;
}
