/*
 * Checks how MimeField parses one unfolded header line into a name and value, how its no-fold flag
 * is set, and how mfGetEncoded2 writes a field back under a chosen charset. The parse cases feed
 * raw text through mfSetContents and read getName and valueSb. The encoding cases build a field
 * with setNameValue and encode it through the helper encoded. One encoding test sets the ANSI code
 * page to 1252 before its table runs.
 */
#include "email/mime/MimeField.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "text/Charset.h"

namespace {

// One parse case: the raw line given to mfSetContents and the name and value it must produce.
struct ContentsCase {
    const char* raw;
    const char* name;
    const char* value;
};
// A space or angle bracket in a name becomes a dash, so "My Field<1>" gives "My-Field-1-". Leading
// and trailing blanks are trimmed under X-Test. "; " becomes ", " under Cc but not under X-List. A
// tab and a double blank in Received each collapse to one space. Encoded words are decoded, and a
// decoded display name holding a comma is put in quotes. Two adjacent words join with no blank
// between them, so the second word's underscore gives the only space.
constexpr ContentsCase kContents[] = {
    {"Subject:  Hi  ", "Subject", " Hi  "},   // one blank skipped, the rest kept
    {"X-Test:  Hi  ", "X-Test", "Hi"},
    {"My Field<1>: x", "My-Field-1-", "x"},
    {"Cc: x; y", "Cc", "x, y"},
    {"X-List: x; y", "X-List", "x; y"},
    {"Received: from a\tby  b", "Received", "from a by b"},
    {"To: =?utf-8?Q?Doe=2C_John?= <j@x.com>", "To", "\"Doe, John\" <j@x.com>"},
    {"To: =?utf-8?Q?Jos=C3=A9?= <j@x.com>", "To", "Jos\xC3\xA9 <j@x.com>"},   // the blank stays
    {"From: =?utf-8?Q?A=2C_B?= <a@x.com>, =?utf-8?Q?C?= <c@x.com>", "From", "\"A, B\" <a@x.com>,C <c@x.com>"},
    {"Subject: =?iso-8859-1?Q?caf=E9?= =?iso-8859-1?Q?_noir?=", "Subject", "caf\xC3\xA9 noir"},
};

TEST(MimeFieldContents, ParsesOneUnfoldedLine) {
    LogNull log;
    for (const auto& c : kContents) {
        MimeField f;
        ASSERT_TRUE(f.mfSetContents(StringBuffer(c.raw), log)) << c.raw;
        EXPECT_STREQ(f.getName(), c.name) << c.raw;
        EXPECT_STREQ(f.valueSb().getString(), c.value) << c.raw;
    }
    MimeField f;
    // A line with no colon has no name to split off and is expected to be rejected.
    EXPECT_FALSE(f.mfSetContents(StringBuffer("NoColonHere"), log));
}

// The name accept-charset gets the no-fold flag only through setNameValue, not through
// mfSetContents. User-Agent gets it from parsing too. clone is expected not to carry the flag
// over.
TEST(MimeFieldContents, NoFoldComesFromTheNameAndIsNotCloned) {
    LogNull log;
    MimeField parsed, given;
    parsed.mfSetContents(StringBuffer("accept-charset: x"), log);
    given.setNameValue("accept-charset", "x", log);
    EXPECT_FALSE(parsed.noFold());
    EXPECT_TRUE(given.noFold());
    MimeField agent;
    agent.mfSetContents(StringBuffer("User-Agent: x"), log);
    ASSERT_TRUE(agent.noFold());
    // clone returns a heap object that the test deletes itself.
    MimeField* copy = MimeField::clone(agent);
    EXPECT_FALSE(copy->noFold());
    delete copy;
    // setNameValue also decodes encoded words that span a folded line break, joining a Q word and
    // a B word into one value with no blank.
    given.setNameValue("X", "=?utf-8?Q?a?=\r\n =?utf-8?B?Yg==?=", log);
    EXPECT_STREQ(given.valueSb().getString(), "ab");
}

// Builds a field with setNameValue and returns the text mfGetEncoded2 writes for the named
// charset. The four extra buffers are passed because the call takes them, and they are not read
// afterwards.
std::string encoded(const char* name, const char* value, const char* charset) {
    LogNull log;
    MimeField f;
    f.setNameValue(name, value, log);
    _tvCharset cs;
    cs.setByName(charset);
    StringBuffer out, a, b, c, d;
    f.mfGetEncoded2(out, cs, log, a, b, c, d);
    return out.getString();
}

struct EncodeCase {
    const char* name;
    const char* value;
    const char* charset;
    const char* text;
};
// With iso-8859-1 the 8-bit subject goes out as a Q word, and with utf-8 as a B word. A
// Content-Type parameter value holding a blank gets quotes. In an address list, each further
// address starts on a continuation line led by CRLF and a tab. An already quoted display name
// holding a comma is written unchanged. An already quoted boundary is not quoted again.
constexpr EncodeCase kEncode[] = {
    {"Subject", "Hello there", "iso-8859-1", "Subject: Hello there"},
    {"Subject", "caf\xC3\xA9", "iso-8859-1", "Subject: =?iso-8859-1?Q?caf=E9?="},
    {"Subject", "caf\xC3\xA9", "utf-8", "Subject: =?utf-8?B?Y2Fmw6k=?="},
    {"Subject", "\xC4\x85", "windows-1252", "Subject: =?iso-8859-2?Q?=B1?="},   // not in 1252: Latin-2
    {"Subject", "\xCE\xB1", "windows-1252", "Subject: =?utf-8?Q?=CE=B1?="},     // nor in Latin-2: UTF-8
    {"Subject", "plain", "iso-2022-jp", "Subject: plain"},
    {"Content-Type", "text/plain; charset=utf-8; name=a b.txt", "utf-8",
     "Content-Type: text/plain; charset=utf-8; name=\"a b.txt\""},
    {"Content-Disposition", "x; filename=a.txt", "utf-8", "Content-Disposition: ; filename=\"a.txt\""},   // 1-byte main value left out
    {"Cc", "b\xC3\xA9@x.com", "utf-8", "Cc: b\xC3\xA9@x.com"},   // a bare address stays plain
    {"Cc", "a@x.com, b\xC3\xA9@x.com", "utf-8", "Cc: a@x.com, \r\n\tb\xC3\xA9@x.com"},
    {"To", "Jos\xC3\xA9 <j@x.es>, Zo\xC3\xAB <z@x.nl>", "utf-8",
     "To: =?utf-8?B?Sm9zw6k=?= <j@x.es>, \r\n\t=?utf-8?B?Wm/Dqw==?= <z@x.nl>"},
    {"To", "\"Doe, John\" <j@x.com>", "utf-8", "To: \"Doe, John\" <j@x.com>"},
    {"Content-Type", "multipart/mixed; boundary=\"b1\"", "us-ascii", "Content-Type: multipart/mixed; boundary=\"b1\""},
};

TEST(MimeFieldEncoding, ChoosesWordsByCharsetAndKeepsAddressesPlain) {
    // Sets the ANSI code page to 1252 before the table, so rows that depend on it see the same
    // page on every machine.
    Psdk::setAnsiCodePage(1252);
    for (const auto& c : kEncode) EXPECT_EQ(encoded(c.name, c.value, c.charset), c.text) << c.value;
}

// When the value is too long for one line, the break comes after the main value's semicolon, and
// the next parameter goes on after CRLF, a tab and a blank. The file name gets quotes, but
// x-mac-type=PDF does not.
TEST(MimeFieldEncoding, LongParametersContinueOnTabbedLines) {
    const std::string text =
        encoded("Content-Type", "application/octet-stream; name=quarterly-report-2024.pdf; x-mac-type=PDF", "utf-8");
    EXPECT_EQ(text, "Content-Type: application/octet-stream;\r\n\t name=\"quarterly-report-2024.pdf\"; x-mac-type=PDF");
}

TEST(MimeFieldEncoding, FoldsAtBlanksButNeverNoFoldFields) {
    std::string words;
    // Forty copies of "word " plus "end" give 203 characters, far past one line.
    for (int i = 0; i < 40; ++i) words += "word ";
    words += "end";
    const std::string received = encoded("Received", words.c_str(), "us-ascii");
    // At least one fold is expected, written as CRLF followed by a blank.
    EXPECT_NE(received.find("\r\n "), std::string::npos);
    // Walks the output one line at a time, stepping two past each CRLF, and checks that no line is
    // longer than 66 characters. The last line runs to the end of the string.
    for (size_t start = 0, eol; start < received.size(); start = eol + 2) {
        eol = received.find("\r\n", start);
        if (eol == std::string::npos) eol = received.size();
        EXPECT_LE(eol - start, 66u) << received;
    }
    // User-Agent is a no-fold field, so the same 203-character value must come out with no CRLF at
    // all.
    const std::string agent = encoded("User-Agent", words.c_str(), "us-ascii");
    EXPECT_EQ(agent.find("\r\n"), std::string::npos);
}

}   // namespace
