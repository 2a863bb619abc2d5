#pragma once
// Dates of e-mail: the Date header of a new message, the Date headers of received mail
// (RFC 822 in the forms real mail uses, and ISO 8601), and OLE Automation dates. The
// calendar and OLE arithmetic itself lives in foundation/CalendarDate.h and
// foundation/OleDate.h. Stateless; any thread.
#include <cstdint>

#include "foundation/OleDate.h"
#include "foundation/SystemTimeRec.h"

class LogBase;
class StringBuffer;

class DateParser {
public:
    // The current local date and time, e.g. "Sat, 04 Jan 2020 10:20:30 +0100".
    static void generateCurrentDateForMime(StringBuffer& out);

    // A UTC record of the instant. On failure the reason and "Returning current
    // date/time" go to the log, out holds the current local time, and the answer is
    // false; a text that is blank (or blank after its day name) answers false and
    // leaves out alone. Two-digit years below 50 are 20xx, others 19xx.
    static bool parseRfc822Date(const char* text, SystemTimeRec& out, LogBase& log);
    // yyyy-mm-ddThh:mm:ss with Z or a numeric zone; false when it does not scan.
    static bool parseIso8601(const char* text, SystemTimeRec& out);

    // OLE date of the record's local time (a UTC record is turned local in place).
    static double sysTimeToVariant(SystemTimeRec& rec) { return rec.toOleDate(); }
    static void variantToSysTime(double date, SystemTimeRec& out) { out.fromOleDate(date); }

    // strftime-style into size bytes; a null format means "%c". Answers the length, or 0
    // (no terminator written) when the text does not fit.
    static int formatDate(char* buffer, int size, const char* format, const OleTm& time);
};
