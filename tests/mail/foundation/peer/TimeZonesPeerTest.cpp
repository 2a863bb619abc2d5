// Python's zoneinfo, reading the same tz database, is the reference for local time:
// the instant of a local date, the zone's offset at it, and the local fields of an
// instant, in three zones and on both sides of 2038.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/SystemTimeRec.h"
#include "mail/foundation/TimeZoneScope.h"

namespace {

struct Fields { int year, month, day, hour, minute, second; };
constexpr Fields kDates[] = {
    {1975, 6, 15, 8, 30, 0},  {2000, 1, 1, 0, 0, 0},     {2021, 3, 28, 1, 59, 59}, {2021, 10, 31, 12, 0, 0},
    {2038, 1, 19, 3, 14, 8},  {2039, 8, 1, 12, 0, 0},    {2040, 3, 1, 12, 0, 0},   {2099, 12, 31, 23, 59, 59},
};

// For each date: the instant of it as local time, the offset there, and the local
// fields of the instant that has the same fields in UTC.
std::vector<std::string> pythonAnswers(const char* zone) {
    std::string script =
        "import sys, datetime as d, zoneinfo\n"
        "z = zoneinfo.ZoneInfo(sys.argv[1])\n"
        "for a in sys.argv[2:]:\n"
        "    f = [int(x) for x in a.split(',')]\n"
        "    local = d.datetime(*f, tzinfo=z)\n"
        "    t = d.datetime(*f, tzinfo=d.timezone.utc).astimezone(z)\n"
        "    print(int(local.timestamp()), int(local.utcoffset().total_seconds()),\n"
        "          '%04d-%02d-%02d %02d:%02d:%02d w%d' % (t.year, t.month, t.day, t.hour, t.minute, t.second,\n"
        "          t.isoweekday() % 7))\n";
    std::string command = "/usr/bin/python3 -c \"" + script + "\" " + zone;
    for (const Fields& f : kDates) {
        char arg[64];
        std::snprintf(arg, sizeof arg, " %d,%d,%d,%d,%d,%d", f.year, f.month, f.day, f.hour, f.minute, f.second);
        command += arg;
    }
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    char line[256];
    while (std::fgets(line, sizeof line, pipe)) lines.emplace_back(line, std::strcspn(line, "\n"));
    EXPECT_EQ(pclose(pipe), 0);
    return lines;
}

SystemTimeRec record(const Fields& f, bool local) {
    SystemTimeRec rec;
    rec.fromSystemTime(SystemTime{uint16_t(f.year), uint16_t(f.month), 0, uint16_t(f.day), uint16_t(f.hour),
                                  uint16_t(f.minute), uint16_t(f.second), 0},
                       local);
    return rec;
}

}  // namespace

TEST(TimeZonesPeer, LocalTimesAgreeWithZoneinfo) {
    for (const char* zone : {"UTC", "Europe/Madrid", "Asia/Kolkata"}) {
        const std::vector<std::string> expected = pythonAnswers(zone);
        ASSERT_EQ(expected.size(), std::size(kDates)) << zone;
        TimeZoneScope scope(zone);
        for (size_t i = 0; i < std::size(kDates); ++i) {
            const SystemTimeRec local = record(kDates[i], true);
            SystemTimeRec fromUtc = record(kDates[i], false);
            fromUtc.toLocalTime();
            char ours[128];
            std::snprintf(ours, sizeof ours, "%lld %d %04d-%02d-%02d %02d:%02d:%02d w%d",
                          static_cast<long long>(local.toUnixTime64()), local.getUtcOffsetSeconds(), fromUtc.m_year,
                          fromUtc.m_month, fromUtc.m_day, fromUtc.m_hour, fromUtc.m_minute, fromUtc.m_second,
                          fromUtc.m_dayOfWeek);
            EXPECT_EQ(ours, expected[i]) << zone << " #" << i;
        }
    }
}
