/*
 * Covers the rest of DateParser and the DateScan helper: ISO 8601 parsing to UTC, strftime-like
 * formatting of an OleTm, the current date as a MIME Date string, and conversion between
 * SystemTimeRec records and OLE date values. Tests that need the current time fix it through
 * Psdk::setSystemClock and clear it again before returning.
 */
#include "email/mime/DateParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "email/mime/DateScan.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "mail/foundation/RecordText.h"
#include "mail/foundation/TimeZoneScope.h"

struct IsoCase { const char* text; const char* utc; };
// Offsets are subtracted to reach UTC. For example, 10:00 at +05:30 gives 04:30, and 00:10 on
// 2020-03-01 at +0100 gives 23:10 on February 29. The w field is the weekday, with Monday as 1 and
// Saturday as 6.
constexpr IsoCase kIso[] = {
    {"2020-01-06T23:30:00-01:00", "2020-01-07 00:30:00 w2 UTC"},
    {"2020-01-06T10:00:00Z", "2020-01-06 10:00:00 w1 UTC"},
    {"2020-01-06T10:00:00.250+05:30", "2020-01-06 04:30:00 w1 UTC"},   // fraction ignored
    {"2020-03-01T00:10:00+0100", "2020-02-29 23:10:00 w6 UTC"},         // back across a leap day
    {"2019-12-31T23:00:00-02", "2020-01-01 01:00:00 w3 UTC"},           // hour-only zone
    {"20200106T10:11:12", "2020-01-06 10:11:12 w1 UTC"},   // basic date form, no zone
};

TEST(DateParserIso8601, ZonesMoveTheInstantNotTheMachineZone) {
    TimeZoneScope zone("Asia/Kolkata");   // must play no part
    for (const IsoCase& c : kIso) {
        SystemTimeRec out;
        ASSERT_TRUE(DateParser::parseIso8601(c.text, out)) << c.text;
        EXPECT_EQ(recordText(out), c.utc) << c.text;
    }
    // Rejected inputs: a date with no time, a time without seconds, a date without a day, a bare
    // T, and a zone that is not a number.
    for (const char* bad : {"2020-01-06", "2020-01-06T10:00", "2020-01T10:00:00Z", "T", "2020-01-06T10:00:00+x"}) {
        SystemTimeRec out;
        EXPECT_FALSE(DateParser::parseIso8601(bad, out)) << bad;
    }
}

TEST(DateParserFormat, WritesTheMimeFormAndStopsAtTheEnd) {
    OleTm t{};
    t.year = 2020, t.month = 1, t.day = 4, t.dayOfWeek = 6, t.hour = 10, t.minute = 20, t.second = 3;
    char text[64];
    // formatDate returns the count of characters written. With a null format it writes the fixed
    // 24-character form checked next.
    EXPECT_EQ(DateParser::formatDate(text, sizeof text, "%a, %d %b %Y %H:%M:%S ", t), 26);
    EXPECT_STREQ(text, "Sat, 04 Jan 2020 10:20:03 ");
    EXPECT_EQ(DateParser::formatDate(text, sizeof text, nullptr, t), 24);
    EXPECT_STREQ(text, "Sat Jan  4 10:20:03 2020");
    // An out-of-range weekday or month prints "?", and "%%" writes one percent sign, giving 8
    // characters.
    t.dayOfWeek = 7, t.month = 13;
    EXPECT_EQ(DateParser::formatDate(text, sizeof text, "%a %b 100%%", t), 8);
    EXPECT_STREQ(text, "? ? 100%");

    std::memset(text, 'x', sizeof text);
    // When the result and its terminator do not fit, 0 is returned. Eleven bytes hold the ten
    // characters plus the terminator.
    EXPECT_EQ(DateParser::formatDate(text, 8, "%Y-%m-%d", t), 0) << "ten characters do not fit in eight";
    EXPECT_EQ(text[7], 'x') << "and nothing is written past the buffer";
    EXPECT_EQ(DateParser::formatDate(text, 11, "%Y-%m-%d", t), 10);
}

TEST(DateParserCurrentDate, LocalTimeWithItsZone) {
    Psdk::setSystemClock([]() -> int64_t { return 1578129630000; });   // 2020-01-04 09:20:30 UTC
    struct Case { const char* zone; const char* expected; };
    const Case cases[] = {
        {"Europe/Madrid", "Sat, 04 Jan 2020 10:20:30 +0100"},
        {"Asia/Kolkata", "Sat, 04 Jan 2020 14:50:30 +0530"},
        {"America/St_Johns", "Sat, 04 Jan 2020 05:50:30 -0330"},
        {"UTC", "Sat, 04 Jan 2020 09:20:30 +0000"},
    };
    for (const Case& c : cases) {
        TimeZoneScope zone(c.zone);
        // The buffer starts non-empty to show that the call replaces its content. Worked example:
        // St John's is 3:30 behind UTC, so 09:20:30 becomes 05:50:30 with -0330.
        StringBuffer out("old");
        DateParser::generateCurrentDateForMime(out);
        EXPECT_STREQ(out.getString(), c.expected) << c.zone;
    }
    Psdk::setSystemClock(nullptr);
}

TEST(DateParserOle, RecordsConvertThroughTheirLocalTime) {
    TimeZoneScope zone("Europe/Madrid");
    SystemTimeRec utc;
    utc.fromSystemTime(SystemTime{2020, 1, 1, 6, 9, 20, 30, 0}, false);
    // The OLE value counts days from 1899-12-30 in local time. Day 43836 is 2020-01-06, and
    // Madrid's 10:20:30 is 37230 of 86400 seconds, about 0.4309.
    EXPECT_NEAR(DateParser::sysTimeToVariant(utc), 43836.430902777778, 1e-9);
    EXPECT_TRUE(utc.m_isLocal) << "the caller's UTC record is made local";
    EXPECT_EQ(utc.m_hour, 10);

    SystemTimeRec invalid;
    invalid.fromSystemTime(SystemTime{2020, 2, 0, 30, 0, 0, 0, 0}, true);
    EXPECT_EQ(DateParser::sysTimeToVariant(invalid), 2.0);

    SystemTimeRec out;
    // For a negative value the whole part counts back while the fraction still counts forward, so
    // -1.25 gives 1899-12-29 plus six hours.
    DateParser::variantToSysTime(-1.25, out);
    EXPECT_EQ(recordText(out), "1899-12-29 06:00:00 w5 local");
    Psdk::setSystemClock([]() -> int64_t { return 1578129630000; });
    DateParser::variantToSysTime(2958465.5, out);
    Psdk::setSystemClock(nullptr);
    EXPECT_EQ(recordText(out), "2020-01-04 09:20:30 w6 UTC") << "past 9999-12-31: the current UTC time";
}

TEST(DateScan, BehavesLikeSscanfOnDatePatterns) {
    struct Case { const char* text; const char* pattern; int count; int a, b, c; };
    // A field width limits the digits read, so "0530" with %02d%02d gives 5 and 30, while "5"
    // fills one field. The returned count is the number of fields filled and the rest stay zero.
    // Twenty nines read as 999999999.
    const Case cases[] = {
        {"10:20:30 +0100", "%d:%d:%d", 3, 10, 20, 30}, {"10:20 est", "%d:%d:%d", 2, 10, 20, 0},
        {"0530", "%02d%02d", 2, 5, 30, 0},             {"5", "%02d%02d", 1, 5, 0, 0},
        {"01:00", "%02d:%02d", 2, 1, 0, 0},            {"2020 1 6", "%d%d%d", 3, 2020, 1, 6},
        {"20200106", "%04d%02d%02d", 3, 2020, 1, 6},   {"-5x", "%d", 1, -5, 0, 0},
        {"99999999999999999999", "%d", 1, 999999999, 0, 0}, {"x", "%d", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        int v[3] = {0, 0, 0};
        EXPECT_EQ(DateScan::scan(c.text, c.pattern, v), c.count) << c.text;
        EXPECT_EQ((std::vector<int>{v[0], v[1], v[2]}), (std::vector<int>{c.a, c.b, c.c})) << c.text;
    }
}
