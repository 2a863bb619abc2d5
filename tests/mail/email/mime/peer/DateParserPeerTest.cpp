// Python's email.utils.parsedate_to_datetime is the reference for Date headers of real
// mail with four-digit years and named or numeric zones: both must name one instant.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "email/mime/DateParser.h"
#include "foundation/LogNull.h"

namespace {

// The headers cover numeric zones from -1200 to +1400 and the named US zones, GMT and UT. They
// also include a missing seconds field, irregular spaces and tabs, no day name or a long one, a
// trailing zone comment, mixed case, and instants before the epoch and beyond the range of signed
// 32-bit seconds.
const char* const kHeaders[] = {
    "Mon, 6 Jan 2020 10:20:30 +0100",
    "Sat, 04 Jan 2020 10:20:30 -0530",
    "Tue, 1 Jul 2003 10:52:37 +0200",
    "Fri, 21 Nov 1997 09:55:06 -0600",
    "Thu, 13 Feb 1969 23:32:54 -0330",
    "21 Nov 1997 09:55:06 GMT",
    "Wed, 31 Dec 2036 23:59:59 UT",
    "Sun, 15 Aug 2055 12:00:00 +1400",
    "Mon, 29 Feb 2044 00:00:00 -1200",
    "Mon, 6 Jan 2020 10:20 EST",               // no seconds
    "Mon, 6 Jan 2020 10:20:30 EDT",
    "Mon, 6 Jan 2020 10:20:30 CST",
    "Mon, 6 Jan 2020 10:20:30 CDT",
    "Mon, 6 Jan 2020 10:20:30 MST",
    "Mon, 6 Jan 2020 10:20:30 MDT",
    "Mon, 6 Jan 2020 10:20:30 PST",
    "Mon, 6 Jan 2020 10:20:30 PDT",
    "Mon,  6  Jan  2020  10:20:30  +0100",     // odd spacing
    "Mon,\t6 Jan 2020\t10:20:30 +0100",
    "6 Jan 2020 10:20:30 +0100",               // no day name
    "Monday, 6 Jan 2020 10:20:30 +0100",
    "Mon, 6 Jan 2020 10:20:30 +0100 (CET)",    // comment after the zone
    "Mon, 6 Jan 2020 10:20:30 -0800 (PST)",
    "mon, 6 jan 2020 10:20:30 +0100",
    "MON, 06 JAN 2020 10:20:30 +0100",
};

// One line per header: the POSIX seconds of Python's reading.
std::vector<std::string> pythonSeconds() {
    // mkstemp creates the file and fills in the X's. Its descriptor is closed at once because the
    // headers are written through an ofstream on the same path. On failure the empty result is
    // caught by the size assertion in the test.
    char path[] = "/tmp/plandora-dates-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    {
        std::ofstream file(path);
        for (const char* header : kHeaders) file << header << "\n";
    }
    // The script strips each line's newline, then prints the whole seconds of the aware datetime
    // that parsedate_to_datetime returns. The temporary path reaches the script as sys.argv[1].
    const std::string command =
        std::string("/usr/bin/python3 -c 'import sys, email.utils as u\n"
                    "for line in open(sys.argv[1]):\n"
                    "    print(int(u.parsedate_to_datetime(line.rstrip(\"\\n\")).timestamp()))' ") + path;
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    char line[64];
    while (pipe && std::fgets(line, sizeof line, pipe)) lines.emplace_back(line, std::strcspn(line, "\n"));
    if (pipe) {
        // A nonzero exit status, for example Python failing on one header, fails the test here as
        // well as through the shorter output.
        EXPECT_EQ(pclose(pipe), 0);
    }
    std::remove(path);
    return lines;
}

}  // namespace

// Every header must parse and must be marked as not local, since each one carries a zone. It must
// also give the same POSIX seconds as Python, compared as decimal text so negative values compare
// too.
TEST(DateParserPeer, RealWorldHeadersNameTheSameInstantAsPython) {
    const std::vector<std::string> expected = pythonSeconds();
    ASSERT_EQ(expected.size(), std::size(kHeaders));
    for (size_t i = 0; i < std::size(kHeaders); ++i) {
        LogNull log;
        SystemTimeRec out;
        ASSERT_TRUE(DateParser::parseRfc822Date(kHeaders[i], out, log)) << kHeaders[i];
        EXPECT_FALSE(out.m_isLocal);
        EXPECT_EQ(std::to_string(out.toUnixTime64()), expected[i]) << kHeaders[i];
    }
}
