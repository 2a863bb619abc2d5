/*
 * Tests the time conversions: UTC fields to POSIX seconds, FILETIME to and from UnixTimeRec,
 * SystemTimeRec in UTC and local form under a fixed TZ, and OLE dates. It also covers 64-bit
 * integer splitting and text, and random UUIDs drawn through a replaceable byte source. The
 * helpers utcFields and record build the inputs, and recordText renders a record as date, time,
 * weekday digit and UTC or local for comparison. The tests that replace the clock, the zone or the
 * random source put them back before finishing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <regex>
#include <string>

#include "crypto/TarnvikRand.h"
#include "foundation/Int64Text.h"
#include "foundation/OleDate.h"
#include "foundation/Psdk.h"
#include "foundation/RandomUuid.h"
#include "foundation/StringBuffer.h"
#include "foundation/SystemTimeRec.h"
#include "foundation/TimeWrappers.h"
#include "foundation/UnixTimeRec.h"
#include "mail/foundation/RecordText.h"
#include "mail/foundation/TimeZoneScope.h"

namespace {

// The round trip through timegm and gmtime_r fills tm_wday and tm_yday exactly as gmtime would, as
// a caller's own fields would be.
struct tm utcFields(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    const time_t seconds = timegm(&t);   // fills tm_yday as well
    gmtime_r(&seconds, &t);
    return t;
}

SystemTimeRec record(int year, int month, int day, int hour, int minute, int second, bool local) {
    SystemTimeRec rec;
    rec.fromSystemTime(SystemTime{uint16_t(year), uint16_t(month), 0, uint16_t(day), uint16_t(hour),
                                  uint16_t(minute), uint16_t(second), 0},
                       local);
    return rec;
}

}  // namespace

// glibc's timegm is the reference for POSIX seconds of broken-down UTC fields.
TEST(TmToUnixTime64, AgreesWithTimegmOverFourCenturies) {
    EXPECT_EQ(tmToUnixTime64(utcFields(2000, 1, 1, 0, 0, 0)), 946684800);
    EXPECT_EQ(tmToUnixTime64(utcFields(1970, 1, 1, 0, 0, 0)), 0);
    EXPECT_EQ(tmToUnixTime64(utcFields(1969, 12, 31, 23, 59, 59)), -1) << "years before 1970 are refused";
    std::mt19937_64 random(20261212);
    for (int i = 0; i < 20000; ++i) {
        // The bound 430 × 365 × 86400 = 13,560,480,000 seconds is about 429.7 years with leap
        // days, so every drawn date falls between 1970 and 2400.
        const time_t seconds = time_t(random() % (int64_t(430) * 365 * 86400));   // 1970 .. 2400
        struct tm t {};
        gmtime_r(&seconds, &t);
        ASSERT_EQ(tmToUnixTime64(t), int64_t(seconds)) << t.tm_year + 1900 << " day " << t.tm_yday;
    }
}

TEST(UnixTimeRec, FileTimesAndCalendarFields) {
    UnixTimeRec epoch;
    FileTime ft{};
    epoch.toFileTime(ft);
    // A default UnixTimeRec holds second 0, so its FILETIME must equal the constant for the Unix
    // epoch.
    EXPECT_EQ(int64FromParts(ft.low, ft.high), kFileTimeOfUnixEpoch);
    EXPECT_EQ(epoch.toFileTimeLow(), ft.low);
    EXPECT_EQ(epoch.toFileTimeHigh(), ft.high);

    struct Case { int64_t fileTime; int64_t seconds; const char* utc; };
    // FILETIME counts 100 ns ticks, 10,000,000 per second, so 9,999,999 ticks before the epoch
    // still give second 0, while 10,000,000 ticks give -1.
    const Case cases[] = {
        {kFileTimeOfUnixEpoch, 0, "1970-01-01 00:00:00 w4 UTC"},
        {kFileTimeOfUnixEpoch - 9999999, 0, "1970-01-01 00:00:00 w4 UTC"},   // truncates toward zero
        {kFileTimeOfUnixEpoch - 10000000, -1, "1969-12-31 23:59:59 w3 UTC"},
        {kFileTimeOfUnixEpoch + 9516672000000000, 951667200, "2000-02-27 16:00:00 w0 UTC"},
        {kFileTimeOfUnixEpoch + 22089888000000000, 2208988800, "2040-01-01 00:00:00 w0 UTC"},
        {0, -11644473600, "1601-01-01 00:00:00 w1 UTC"},
    };
    for (const Case& c : cases) {
        UnixTimeRec u;
        u.fromFileTime(FileTime{uint32_t(c.fileTime), uint32_t(uint64_t(c.fileTime) >> 32)});
        EXPECT_EQ(u.m_seconds, c.seconds) << c.fileTime;
        SystemTimeRec rec;
        u.toSystemTimeRec(rec);
        EXPECT_EQ(recordText(rec), c.utc);
        EXPECT_EQ(rec.toUnixTime64(), c.seconds) << "and back from the UTC fields";
    }
    UnixTimeRec earlier, later;
    earlier.m_seconds = -5;
    later.m_seconds = 4000000000;
    // compareTo answers -1, 0 or 1 as a signed comparison: -5 sorts before 4000000000, a value
    // above 2^31 that getLow32 still returns whole.
    EXPECT_EQ(earlier.compareTo(later), -1);
    EXPECT_EQ(later.compareTo(earlier), 1);
    EXPECT_EQ(later.compareTo(later), 0);
    EXPECT_EQ(later.getLow32(), 4000000000u);
}

TEST(SystemTimeRec, UtcMillisecondsTruncateWithTheFileTime) {
    SystemTimeRec rec = record(2020, 1, 6, 9, 20, 30, false);
    rec.m_milliseconds = 999;
    // 1578302430 is 2020-01-06 09:20:30 UTC: the 999 ms are dropped, not rounded up to the next
    // second.
    EXPECT_EQ(rec.toUnixTime64(), 1578302430);
    EXPECT_EQ(rec.toUnixTime32(), 1578302430u);
}

// Local dates after 2037 follow the zone's rules like any other date.
TEST(SystemTimeRec, LocalDatesAfter2037KeepTheirZone) {
    // TZ is set for this test only and restored when zone goes out of scope.
    TimeZoneScope zone("Europe/Madrid");
    SystemTimeRec winter = record(2040, 3, 1, 12, 0, 0, true);
    EXPECT_EQ(winter.toUnixTime64(), 2214212400) << "11:00 UTC, one hour west of Madrid's noon";
    EXPECT_EQ(winter.getUtcOffsetSeconds(), 3600);
    SystemTimeRec summer = record(2040, 7, 1, 12, 0, 0, true);
    EXPECT_EQ(summer.getUtcOffsetSeconds(), 7200);

    SystemTimeRec utc = record(2040, 7, 1, 10, 0, 0, false);
    // July 10:00 UTC becomes 12:00 local because Madrid is two hours ahead in summer; calling
    // toLocalTime a second time must not shift it again.
    utc.toLocalTime();
    EXPECT_EQ(recordText(utc), "2040-07-01 12:00:00 w0 local");
    utc.toLocalTime();
    EXPECT_EQ(recordText(utc), "2040-07-01 12:00:00 w0 local") << "a local record stays as it is";
    struct tm broken = utcFields(2040, 3, 1, 12, 0, 0);
    broken.tm_isdst = -1;
    // With tm_isdst set to -1, mktime64Safe lets the zone rules choose daylight saving and reaches
    // the same second as the local record.
    EXPECT_EQ(mktime64Safe(&broken), 2214212400);
}

TEST(SystemTimeRec, AddDaysWalksTheLocalCalendar) {
    TimeZoneScope zone("UTC");
    struct Case { SystemTimeRec start; int32_t days; const char* expected; };
    // The digit after w is the weekday with Sunday as 0: 2020-02-29 was a Saturday, w6, and
    // 2021-01-05 a Tuesday, w2.
    const Case cases[] = {
        {record(2020, 2, 28, 10, 20, 30, true), 1, "2020-02-29 10:20:30 w6 local"},
        {record(2020, 2, 28, 10, 20, 30, true), 2, "2020-03-01 10:20:30 w0 local"},
        {record(2000, 1, 1, 0, 0, 0, true), -1, "1999-12-31 00:00:00 w5 local"},
        {record(2020, 1, 6, 9, 20, 30, false), 365, "2021-01-05 09:20:30 w2 local"},   // UTC first made local
    };
    for (const Case& c : cases) {
        // Each case starts from a copy set to 500 ms with m_option1 false. The checks show that
        // addDays zeroes the milliseconds, keeps the option and resets m_cached to -1.
        SystemTimeRec rec = c.start;
        rec.m_milliseconds = 500;
        rec.m_option1 = false;
        rec.addDays(c.days);
        EXPECT_EQ(recordText(rec), c.expected);
        EXPECT_EQ(rec.m_milliseconds, 0);
        EXPECT_FALSE(rec.m_option1) << "options travel unchanged";
        EXPECT_EQ(rec.m_cached, -1);
    }
}

TEST(SystemTimeRec, AddDaysOutOfRangeGivesTheCurrentUtcTime) {
    // The fixed clock returns 1700000000123 ms: second 1700000000 is 2023-11-14 22:13:20 UTC, and
    // the remaining 123 becomes the milliseconds.
    Psdk::setSystemClock([]() -> int64_t { return 1700000000123; });
    SystemTimeRec rec = record(2020, 1, 1, 0, 0, 0, true);
    // 30,000,000 days is about 82,000 years, beyond the calendar, so the record falls back to the
    // clock's UTC time.
    rec.addDays(30000000);
    // The real clock is restored right after use so that no later test sees the fixed value.
    Psdk::setSystemClock(nullptr);
    EXPECT_EQ(recordText(rec), "2023-11-14 22:13:20 w2 UTC");
    EXPECT_EQ(rec.m_milliseconds, 123);
}

struct OleCase { int year, month, day, hour, minute, second; double ole; };
// OLE dates count days from 1899-12-30 with the time of day as a fraction, so 36585.5 is noon on
// 2000-02-29 and 61.0 is 1900-03-01.
constexpr OleCase kOleDates[] = {
    {1899, 12, 30, 0, 0, 0, 0.0},
    {1899, 12, 29, 6, 0, 0, -1.25},   // before the epoch the fraction counts away from zero
    {1899, 12, 31, 18, 0, 0, 1.75},
    {1900, 3, 1, 0, 0, 0, 61.0},
    {2000, 2, 29, 12, 0, 0, 36585.5},
    {2020, 1, 6, 10, 20, 30, 43836.430902777778},
    {9999, 12, 31, 0, 0, 0, 2958465.0},
    {100, 1, 1, 0, 0, 0, -657434.0},
    {1600, 2, 29, 0, 0, 0, -109512.0},
};

TEST(OleDate, KnownDatesBothWays) {
    for (const OleCase& c : kOleDates) {
        double ole = -1;
        EXPECT_TRUE(encodeOleDate(c.year, c.month, c.day, c.hour, c.minute, c.second, ole)) << c.year;
        // A tolerance of 1e-9 day is under a tenth of a millisecond, far below the one-second
        // resolution of the fields.
        EXPECT_NEAR(ole, c.ole, 1e-9) << c.year << "-" << c.month << "-" << c.day;
        OleTm t{};
        ASSERT_TRUE(oleDateToTm(c.ole, t)) << c.ole;
        EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second}),
                  (std::vector<int>{c.year, c.month, c.day, c.hour, c.minute, c.second}))
            << c.ole;
    }
    OleTm t{};
    ASSERT_TRUE(oleDateToTm(43836.430902777778, t));
    EXPECT_EQ(t.dayOfWeek, 1) << "6 January 2020 was a Monday";
    EXPECT_EQ(t.dayOfYear, 6);
}

TEST(OleDate, RefusesWhatIsNoDate) {
    double ole = 0;
    EXPECT_FALSE(encodeOleDate(2020, 2, 30, 0, 0, 0, ole));
    // A refused date still leaves a value in ole, so a caller must go by the returned flag and not
    // by the output.
    EXPECT_EQ(ole, 2.0);
    EXPECT_FALSE(encodeOleDate(2019, 2, 29, 0, 0, 0, ole));
    EXPECT_FALSE(encodeOleDate(2020, 13, 1, 0, 0, 0, ole));
    EXPECT_FALSE(encodeOleDate(10000, 1, 1, 0, 0, 0, ole));
    // Hour 24, minute 60 and second 60 are each out of range and count as 0, which leaves
    // midnight: 43831 is 2020-01-01.
    EXPECT_TRUE(encodeOleDate(2020, 1, 1, 24, 60, 60, ole)) << "out-of-range times count as 0";
    EXPECT_EQ(ole, 43831.0);
    OleTm t{};
    // The accepted range runs from -657434 (year 100) to 2958465 (9999-12-31); a ten-thousandth of
    // a day past either end is refused, and so is NaN.
    EXPECT_FALSE(oleDateToTm(2958465.0001, t));
    EXPECT_FALSE(oleDateToTm(-657434.0001, t));
    EXPECT_FALSE(oleDateToTm(std::nan(""), t));
}

TEST(Int64Text, SplitsClampsAndWrites) {
    uint32_t low = 0, high = 0;
    // -2 in two's complement is 0xFFFFFFFE in the low word and 0xFFFFFFFF in the high word, and
    // the two parts join back to -2.
    int64ToParts(-2, low, high);
    EXPECT_EQ(low, 0xFFFFFFFEu);
    EXPECT_EQ(high, 0xFFFFFFFFu);
    EXPECT_EQ(int64FromParts(low, high), -2);
    EXPECT_TRUE(int64IsAbove32Bits(low, high)) << "negative values count as above 32 bits";
    // Any nonzero high word clamps the result to 0xFFFFFFFF; a zero high word passes the low word
    // through.
    EXPECT_EQ(int64ClampTo32(5, 1), 0xFFFFFFFFu);
    EXPECT_EQ(int64ClampTo32(5, 0), 5u);

    struct Case { int64_t value; int base; const char* text; };
    // Digits above 9 are written in lower case, negative values get a minus sign only in base 10,
    // and base 37 yields an empty string.
    const Case cases[] = {
        {-255, 10, "-255"}, {int64_t(1) << 32, 10, "4294967296"}, {0, 10, "0"},
        {INT64_MIN, 10, "-9223372036854775808"}, {INT64_MAX, 10, "9223372036854775807"},
        {255, 16, "ff"}, {-1, 16, "ffffffffffffffff"}, {35, 36, "z"}, {5, 2, "101"}, {5, 37, ""},
    };
    for (const Case& c : cases) {
        // 66 characters hold 64 binary digits, a sign and the terminator.
        char text[66];
        int64ToString(c.value, text, c.base);
        EXPECT_STREQ(text, c.text) << c.value << " base " << c.base;
    }
    StringBuffer sb("n=");
    EXPECT_TRUE(int64AppendDecimal(-255, sb));
    EXPECT_STREQ(sb.getString(), "n=-255");
}

namespace {
uint32_t g_draws = 0;
bool zeroOnFirstDraws(void* out, size_t count) {
    // g_draws counts calls to the source, not bytes; calls 1 to 8 yield zeros and every later call
    // yields 0xA5 bytes.
    std::memset(out, ++g_draws <= 8 ? 0 : 0xA5, count);   // two full draws of zero words
    return true;
}
bool countingBytes(void* out, size_t count) {
    auto* bytes = static_cast<uint8_t*>(out);
    // Numbers the bytes 1, 2, 3 and so on across calls, so the UUID text shows the order in which
    // the drawn bytes were laid out.
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(++g_draws);
    return true;
}
}  // namespace

TEST(RandomUuid, PatternBytesAndFailure) {
    const std::regex pattern("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    StringBuffer first, second;
    ASSERT_TRUE(generateRandomUuid(first));
    ASSERT_TRUE(generateRandomUuid(second));
    EXPECT_TRUE(std::regex_match(first.getString(), pattern)) << first.getString();
    EXPECT_FALSE(first.equalsSb(second));

    g_draws = 0;
    TarnvikRand::setSource(countingBytes);
    StringBuffer counted;
    EXPECT_TRUE(generateRandomUuid(counted));
    EXPECT_STREQ(counted.getString(), "01020304-0506-0708-090a-0b0c0d0e0f10") << "each word little-endian";

    g_draws = 0;
    TarnvikRand::setSource(zeroOnFirstDraws);
    StringBuffer retried;
    EXPECT_TRUE(generateRandomUuid(retried)) << "the third draw is good";
    EXPECT_STREQ(retried.getString(), "a5a5a5a5-a5a5-a5a5-a5a5-a5a5a5a5a5a5");

    // A source that only ever yields zeros makes generation fail, and the buffer keeps its "x".
    TarnvikRand::setSource([](void* out, size_t count) { std::memset(out, 0, count); return true; });
    StringBuffer failed("x");
    EXPECT_FALSE(generateRandomUuid(failed));
    EXPECT_STREQ(failed.getString(), "x");
    // Clears the replaced source so that later tests draw real random bytes.
    TarnvikRand::setSource(nullptr);
}
