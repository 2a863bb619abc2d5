/*
 * Parses a Date header text into a UTC SystemTimeRec. The text is copied into a bounded work
 * buffer, with any double quotes removed. Text in the ISO 8601 shape goes to parseIso8601. Other
 * text is lower-cased and walked left to right: an optional day name, the day, the month word, the
 * year, the time, an optional am/pm and the zone. The zone is reduced to a signed hhmm text
 * through the word tables, and its offset is applied to the instant through UnixTimeRec before the
 * result is written back. Each malformed part goes through fail, which logs and fills out with the
 * current local time.
 */
#include <cstring>
#include <initializer_list>

#include "email/mime/DateParser.h"
#include "email/mime/DateScan.h"
#include "foundation/LogBase.h"
#include "foundation/UnixTimeRec.h"

namespace {

// Only the first three letters of a word are compared against these tables, so "thursday" and
// "sept" match too.
const char* const kDayWords[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char* const kMonthWords[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
// Portuguese, Romanian and German spellings seen in real Date headers.
const char* const kOtherMonthWords[12] = {"ian", "fev", "mar", "apr", "mai", "jun",
                                          "jul", "aug", "set", "okt", "nov", "dez"};

// Zone words (compared whole, after lower-casing) and the numeric offset each stands for; a zone
// word not listed is read as "0000".
struct ZoneWord { const char* word; const char* numeric; };
constexpr ZoneWord kZoneWords[] = {
    {"ut", "0000"},   {"gmt", "0000"},  {"est", "-0500"}, {"edt", "-0400"}, {"cst", "-0600"},
    {"cdt", "-0500"}, {"mst", "-0700"}, {"mdt", "-0600"}, {"pst", "-0800"}, {"pdt", "-0700"},
    {"a", "-0100"},   {"z", "0000"},    {"m", "-1200"},   {"n", "0100"},    {"y", "1200"},
};
// A spelled-out zone name maps to its word only when it is the whole rest of the text, e.g.
// "eastern standard time" gives "est".
struct ZoneName { const char* name; const char* word; };
constexpr ZoneName kZoneNames[] = {
    {"eastern standard time", "est"},  {"central standard time", "cst"},  {"mountain standard time", "mst"},
    {"pacific standard time", "pst"},  {"eastern daylight time", "edt"},  {"central daylight time", "cdt"},
    {"mountain daylight time", "mdt"}, {"pacific daylight time", "pdt"},
};

constexpr size_t kWorkSize = 200;   // the text is looked at up to its first 199 bytes

bool isBlank(char c) { return c == ' ' || c == '\t'; }
const char* skipBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return p;
}
const char* skipBlanksAndDashes(const char* p) {
    while (isBlank(*p) || *p == '-') ++p;
    return p;
}

// Gives the index 0 to 11 of the month whose first three letters begin word, trying the English
// table before the other one. Answers -1 when neither matches, which includes words shorter than
// three letters.
int monthIndex(const char* word) {
    for (const char* const* table : {kMonthWords, kOtherMonthWords}) {
        for (int i = 0; i < 12; ++i) {
            if (std::strncmp(word, table[i], 3) == 0) return i;
        }
    }
    return -1;
}

// The next word (up to a blank or the end), copied into out.
const char* readWord(const char* p, char* out, size_t size) {
    // Copies at most size - 1 bytes but still moves past the whole word, so an over-long word is
    // cut short in out and not left for the next read; size must be at least 1.
    size_t n = 0;
    while (*p && !isBlank(*p)) {
        if (n + 1 < size) out[n++] = *p;
        ++p;
    }
    out[n] = '\0';
    return p;
}

// Past the current word, blanks and one optional '+', the zone word; "gmt" when none.
const char* readZoneWord(const char* p, char* zone, size_t size) {
    while (*p && !isBlank(*p)) ++p;
    p = skipBlanks(p);
    if (*p == '+') ++p;
    // The returned pointer is the start of the zone word, not its end, so a second call skips this
    // word and reads the following one (used after am/pm).
    const char* start = p;
    readWord(p, zone, size);
    if (!zone[0]) std::strcpy(zone, "gmt");
    return start;
}

// Every malformed-part return goes through here, so out holds a usable time (the current local
// one) even when the answer is false.
bool fail(const char* reason, SystemTimeRec& out, LogBase& log) {
    log.logError(reason);
    log.logError("Returning current date/time");
    out.setCurrentLocal();
    return false;
}

}  // namespace

bool DateParser::parseRfc822Date(const char* text, SystemTimeRec& out, LogBase& log) {
    if (!text) return fail("parseRfc822Date: empty string", out, log);
    if (log.verboseMime) log.logData("parseRfc822Date", text);

    char work[kWorkSize];
    // A quoted text has every double quote dropped, not only the outer pair, and is cut at 199
    // bytes like the unquoted copy.
    if (text[0] == '"') {
        size_t n = 0;
        for (const char* p = text; *p && n + 1 < kWorkSize; ++p) {
            if (*p != '"') work[n++] = *p;
        }
        work[n] = '\0';
    } else {
        DateScan::copyBounded(work, kWorkSize, text, std::strlen(text));
    }
    // The ISO shape is recognised by position: "2020-01-04T10:20:30Z" has '-' at 4 and 7 and 'T'
    // at 10. The unquoted case passes the original text, so the 199-byte cut does not apply to it.
    if (std::strlen(work) > 10 && work[10] == 'T' && work[4] == '-' && work[7] == '-') {
        return parseIso8601(text[0] == '"' ? work : text, out);
    }
    // Only ASCII capitals are lowered, which lets the all-lower-case tables below match any
    // capitalisation.
    for (char* p = work; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = char(*p + 32);
    }

    const char* p = skipBlanks(work);
    if (!*p) return false;
    int dayOfWeek = 0;
    // A leading day name is optional; when one matches, the rest of that word, blanks and one
    // comma are skipped. A first word that is no day name is left for the day parser, where a
    // non-digit gives day 0 and the range failure.
    for (int i = 0; i < 7; ++i) {
        if (std::strncmp(p, kDayWords[i], 3) == 0) {
            dayOfWeek = i;
            while (*p && !isBlank(*p) && *p != ',') ++p;
            p = skipBlanks(p);
            if (*p == ',') ++p;
            p = skipBlanks(p);
            if (!*p) return false;
            break;
        }
    }

    int day = 0, digits = 0;
    // Up to three digits are accepted before the range test, so "004" is day 4; a fourth digit
    // fails with the non-numeric message.
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 3) return fail("parseRfc822Date: day part contains non-numeric chars", out, log);
        day = day * 10 + (*p - '0');
    }
    if (day < 1 || day > 31) return fail("parseRfc822Date: day out of range (1-31)", out, log);

    // Dashes are skipped as well as blanks so that "04-Jan-2020" splits like "04 Jan 2020".
    p = skipBlanksAndDashes(p);
    char month[6];
    size_t monthLength = 0;
    // The month word may be at most five bytes (month holds five plus the terminator); only its
    // first three letters decide the month.
    for (; *p && *p != '\t' && *p != '\n' && *p != ' ' && *p != '-'; ++p) {
        if (monthLength == 5) return fail("parseRfc822Date: month string is too long", out, log);
        month[monthLength++] = *p;
    }
    month[monthLength] = '\0';

    p = skipBlanksAndDashes(p);
    int year = 0;
    digits = 0;
    // Up to six year digits; no digits at all give year 0, which the century rule below turns into
    // 2000.
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 6) return fail("parseRfc822Date: year string is too long", out, log);
        year = year * 10 + (*p - '0');
    }
    p = skipBlanks(p);

    const int monthNumber = monthIndex(month);
    if (monthNumber < 0) {
        log.logData("monthAbbrev", month);
        return fail("parseRfc822Date: invalid month abbreviation", out, log);
    }
    // Years below 1900 are short forms: 20 becomes 2020 and 99 becomes 1999.
    if (year < 1900) year += year < 50 ? 2000 : 1900;

    int hms[3] = {0, 0, 0};   // a partial first scan leaves the seconds at 0
    // The scanner skips blanks before the hour. "10:20" passes the second pattern and keeps 0
    // seconds. The values are not range-checked here.
    if (DateScan::scan(p, "%d:%d:%d", hms) != 3 && DateScan::scan(p, "%d:%d", hms) != 2) {
        return fail("parseRfc822Date: HH:MM:SS not found", out, log);
    }

    char zone[kWorkSize];
    // With no word after the time the zone is "gmt", that is offset 0; p is left at the start of
    // the zone word.
    p = readZoneWord(p, zone, sizeof zone);
    if (log.verboseMime) log.logData("zoneStr", zone);
    // An am/pm word after the time adjusts the hour, and the zone is then read from the word after
    // it. "1:05 pm" gives hour 13, while an hour of 12 or more is left as it is.
    if (std::strcmp(zone, "pm") == 0 || std::strcmp(zone, "am") == 0) {
        if (zone[0] == 'p' && hms[0] < 12) hms[0] += 12;
        p = readZoneWord(p, zone, sizeof zone);
    }
    // For the first word of a spelled-out name p points at the whole name, so it matches only when
    // the name ends the text; otherwise zone stays e.g. "eastern" and later becomes "0000".
    if (!std::strcmp(zone, "eastern") || !std::strcmp(zone, "central") || !std::strcmp(zone, "pacific") ||
        !std::strcmp(zone, "mountain")) {
        for (const ZoneName& name : kZoneNames) {
            if (std::strcmp(p, name.name) == 0) std::strcpy(zone, name.word);
        }
    }
    // A zone that starts with '-' or a digit is already numeric, since a '+' was skipped when
    // reading it. Any other word is looked up: "pdt" gives "-0700", and an unknown one gives
    // "0000".
    if (zone[0] != '-' && !(zone[0] >= '0' && zone[0] <= '9')) {
        const char* numeric = "0000";
        for (const ZoneWord& w : kZoneWords) {
            if (std::strcmp(zone, w.word) == 0) numeric = w.numeric;
        }
        std::strcpy(zone, numeric);
    }

    const bool negative = zone[0] == '-';
    const char* zoneDigits = negative ? zone + 1 : zone;
    int hm[2] = {0, 0};
    // The zone digits are read as hhmm, then as hh:mm, then as plain hours. "0530" and "05:30"
    // both give 5 and 30, and "5" gives 5 hours and 0 minutes. "-0500" is read from "0500", with
    // the sign kept apart.
    if (DateScan::scan(zoneDigits, "%02d%02d", hm) != 2 && DateScan::scan(zoneDigits, "%02d:%02d", hm) != 2) {
        hm[1] = 0;
        if (DateScan::scan(zoneDigits, "%d", hm) != 1) return fail("parseRfc822Date: invalid timezone", out, log);
    }

    // The fields hold the parsed wall time marked as UTC (m_isLocal false) before the zone offset
    // is applied; m_cached is reset to -1.
    out.m_year = static_cast<uint16_t>(year);
    out.m_month = static_cast<uint16_t>(monthNumber + 1);
    out.m_dayOfWeek = static_cast<uint16_t>(dayOfWeek);
    out.m_day = static_cast<uint16_t>(day);
    out.m_hour = static_cast<uint16_t>(hms[0]);
    out.m_minute = static_cast<uint16_t>(hms[1]);
    out.m_second = static_cast<uint16_t>(hms[2]);
    out.m_milliseconds = 0;
    out.m_isLocal = false;
    out.m_cached = -1;
    UnixTimeRec instant;
    out.toUnixTimeRec(instant);
    // Moves the instant to UTC: "+0100" gives 3600 seconds, which are subtracted, so 10:20:30
    // becomes 09:20:30; "-0500" adds 18000. A negative product, from digits that carry their own
    // sign, counts as no offset.
    int64_t offset = (int64_t(hm[0]) * 60 + hm[1]) * 60;
    if (offset < 0) offset = 0;
    instant.m_seconds += negative ? offset : -offset;
    instant.toSystemTimeRec(out);
    return true;
}
