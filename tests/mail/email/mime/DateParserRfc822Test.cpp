/*
 * Pins how DateParser::parseRfc822Date reads mail Date text into a SystemTimeRec. One table holds
 * accepted texts with the UTC instant each must give, and another holds rejected texts with the
 * log message each must leave. Further tests cover null, blank and verbose-log cases. Each case
 * gets a fresh Logger so a failing expectation prints only that case's log, and TimeZoneScope sets
 * the machine zone for each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "email/mime/DateParser.h"
#include "foundation/Logger.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "mail/foundation/RecordText.h"
#include "mail/foundation/TimeZoneScope.h"
#include "mail/TestText.h"

// Cases Python's email.utils reads differently or not at all, pinned as this parser reads them.
struct ParseCase { const char* text; const char* utc; };
// Worked example: "06-Jan-1999 10:20:30 pm -0800" is 22:20:30 eight hours behind UTC, so it
// becomes 06:20:30 the next day. Going by the results, the full Pacific names give -0800 and
// -0700, and the letters A, M, N and Y give -0100, -1200, +0100 and +1200.
constexpr ParseCase kOwnReadings[] = {
    {"6 Jan 20 10:20 EST", "2020-01-06 15:20:00 UTC"},
    {"Mon, 6 Jan 49 10:20:30 +0000", "2049-01-06 10:20:30 UTC"},   // below 50: 20xx
    {"Mon, 6 Jan 50 10:20:30 +0000", "1950-01-06 10:20:30 UTC"},   // Python reads 2050
    {"06-Jan-1999 10:20:30 pm -0800", "1999-01-07 06:20:30 UTC"},
    {"6 Jan 2020 10:20:30 Pacific Standard Time", "2020-01-06 18:20:30 UTC"},
    {"6 Jan 2020 10:20:30 PACIFIC DAYLIGHT TIME", "2020-01-06 17:20:30 UTC"},
    {"6 Jan 2020 10:20:30 Pacific Standard Time (PST)", "2020-01-06 10:20:30 UTC"},   // not the full name: +0000
    {"6 Jan 2020 10:20:30 CEST", "2020-01-06 10:20:30 UTC"},                            // unknown word: +0000
    {"6 Jan 2020 10:20:30", "2020-01-06 10:20:30 UTC"},                                 // no zone: GMT
    {"6 Jan 2020 10:20:30 A", "2020-01-06 11:20:30 UTC"},                               // military zones
    {"6 Jan 2020 10:20:30 M", "2020-01-06 22:20:30 UTC"},
    {"6 Jan 2020 10:20:30 N", "2020-01-06 09:20:30 UTC"},
    {"6 Jan 2020 10:20:30 Y", "2020-01-05 22:20:30 UTC"},
    {"6 Jan 2020 10:20:30 Z", "2020-01-06 10:20:30 UTC"},
    {"6 janu 2020 10:20:30 +0100", "2020-01-06 09:20:30 UTC"},
    {"6 Dez 2020 10:20:30 +0100", "2020-12-06 09:20:30 UTC"},
    {"6 Fev 2020 10:20:30 -03:00", "2020-02-06 13:20:30 UTC"},
    {"\"Mon, 6 Jan 2020 10:20:30 +0100\"", "2020-01-06 09:20:30 UTC"},
    {"\"2020-01-06T23:30:00-01:00\"", "2020-01-07 00:30:00 UTC"},
    {"2020-01-06T10:00:00Z", "2020-01-06 10:00:00 UTC"},
};

// Under Asia/Kolkata any leak of the machine offset would shift results by five and a half hours.
// recordText with false writes the form without a weekday, as the expected strings show.
TEST(DateParserRfc822, OwnReadingsOfOddDates) {
    TimeZoneScope zone("Asia/Kolkata");   // must play no part
    for (const ParseCase& c : kOwnReadings) {
        Logger log;
        SystemTimeRec out;
        EXPECT_TRUE(DateParser::parseRfc822Date(c.text, out, log)) << c.text << "\n" << logText(log);
        EXPECT_EQ(recordText(out, false), c.utc) << c.text;
    }
}

struct FailCase { const char* text; const char* message; };
// Each message is matched as a substring anywhere in the log, so other log lines do not break a
// case.
constexpr FailCase kFailures[] = {
    {"0 Jan 2020 10:20:30 +0000", "parseRfc822Date: day out of range (1-31)"},
    {"32 Jan 2020 10:20:30 +0000", "parseRfc822Date: day out of range (1-31)"},
    {"Mon, 1234 Jan 2020 10:20", "parseRfc822Date: day part contains non-numeric chars"},
    {"6 Januar 2020 10:20:30", "parseRfc822Date: month string is too long"},
    {"6 Jbn 2020 10:20:30", "parseRfc822Date: invalid month abbreviation"},
    {"6 Jan 2020123 10:20:30", "parseRfc822Date: year string is too long"},
    {"6 Jan 2020 1020", "parseRfc822Date: HH:MM:SS not found"},
    {"6 Jan 2020 10:20 -x", "parseRfc822Date: invalid timezone"},
    {"2020-01-06t10:00:00Z", "parseRfc822Date: day part contains non-numeric chars"},   // lower-case t is no ISO date
};

// Madrid is one hour ahead of UTC in January, so on failure the record must hold the fixed clock's
// instant as local 10:20:30.
TEST(DateParserRfc822, FailuresLogTheirReasonAndGiveTheCurrentLocalTime) {
    TimeZoneScope zone("Europe/Madrid");
    Psdk::setSystemClock([]() -> int64_t { return 1578129630000; });   // 2020-01-04 09:20:30 UTC
    for (const FailCase& c : kFailures) {
        Logger log;
        SystemTimeRec out;
        EXPECT_FALSE(DateParser::parseRfc822Date(c.text, out, log)) << c.text;
        const std::string text = logText(log);
        EXPECT_NE(text.find(c.message), std::string::npos) << c.text << "\n" << text;
        EXPECT_NE(text.find("Returning current date/time"), std::string::npos) << c.text;
        EXPECT_EQ(recordText(out, false), "2020-01-04 10:20:30 local") << c.text;
    }
    Logger log;
    SystemTimeRec out;
    // A null text is reported as an empty string.
    EXPECT_FALSE(DateParser::parseRfc822Date(nullptr, out, log));
    EXPECT_NE(logText(log).find("parseRfc822Date: empty string"), std::string::npos);
    Logger monthLog;
    // The rejected month appears lower-cased in the log.
    DateParser::parseRfc822Date("6 Jbn 2020 10:20:30", out, monthLog);
    EXPECT_NE(logText(monthLog).find("monthAbbrev: jbn"), std::string::npos) << logText(monthLog);
    // Clearing the hook lets later tests read the real clock.
    Psdk::setSystemClock(nullptr);
}

// Whitespace or a lone weekday fails quietly. Unlike the failures above, the record keeps its 1999
// value and no "Returning" line is written.
TEST(DateParserRfc822, BlankTextsLeaveTheRecordAlone) {
    for (const char* text : {"", " \t ", "Mon, ", "tue \t"}) {
        Logger log;
        SystemTimeRec out;
        out.fromSystemTime(SystemTime{1999, 9, 0, 9, 9, 9, 9, 0}, false);
        EXPECT_FALSE(DateParser::parseRfc822Date(text, out, log)) << text;
        EXPECT_EQ(recordText(out, false), "1999-09-09 09:09:09 UTC") << text;
        EXPECT_EQ(logText(log).find("Returning"), std::string::npos) << "nothing is logged";
    }
}

// With verboseMime set, the input text and the zone are logged, and the zone appears without its
// sign.
TEST(DateParserRfc822, DetailLogShowsTheTextAndZone) {
    Logger log;
    log.verboseMime = true;
    SystemTimeRec out;
    EXPECT_TRUE(DateParser::parseRfc822Date("Mon, 6 Jan 2020 10:20:30 +0100", out, log));
    const std::string text = logText(log);
    EXPECT_NE(text.find("parseRfc822Date: Mon, 6 Jan 2020 10:20:30 +0100"), std::string::npos) << text;
    EXPECT_NE(text.find("zoneStr: 0100"), std::string::npos) << text;
}
