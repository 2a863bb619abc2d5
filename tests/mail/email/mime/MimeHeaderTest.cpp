/*
 * Checks MimeHeader loading raw header text, guessing the code page of unencoded bytes, writing
 * fields back, keeping line breaks inside their fields, and setting, merging and removing fields.
 * The helper load runs loadMimeHeaderText with a charset clue and a known code page, then returns
 * the info text the log recorded. The helper fieldsOf flattens the parsed fields into name=value
 * lines, so a whole header compares as one string. Writing goes through getMimeHeader with a name
 * prefix, a charset and a flag.
 */
#include "email/mime/MimeHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RecordingLog.h"
#include "email/mime/MimeField.h"
#include "foundation/LogBase.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "text/Charset.h"

namespace {

// name=value lines of every field, in order.
std::string fieldsOf(const MimeHeader& h) {
    std::string all;
    for (int32_t i = 0; i < h.getNumFields(); ++i)
        all += std::string(h.getFieldAt(i)->getName()) + "=" + h.getFieldAt(i)->valueSb().getString() + "\n";
    return all;
}

// Passes the exact length of the text and the known code page. The fields land in h, and the
// returned info text lets a row look for the message about how the header end was found.
std::string load(MimeHeader& h, const char* text, const char* clue = "", int known = 0) {
    RecordingLog log;
    h.loadMimeHeaderText(text, static_cast<uint32_t>(std::strlen(text)), nullptr, known, StringBuffer(clue), log);
    return log.infos;
}

struct LoadCase {
    const char* text;
    const char* fields;
    const char* info;   // a line the log must hold ("" for none expected)
};
// An end made of LFLF, LFCRLF or CRLFCR is still found, and the kind is logged. A folded line is
// unfolded: the blank between two encoded words is dropped, but the blank before a single encoded
// word is kept. Lines with no colon, such as the leading "From someone", are skipped. A repeated
// Content-Type keeps the first one's place but takes the last one's value, and a field standing
// between the two stays after it.
constexpr LoadCase kLoad[] = {
    {"A: 1\nB: 2\n\nbody", "A=1\nB=2\n", "Found LFLF to terminate MIME header, but not CRLFCRLF."},
    {"A: 1\r\nB: 2\n\r\nbody", "A=1\nB=2\n", "Found LFCRLF to terminate MIME header, but not CRLFCRLF."},
    {"A: 1\r\nB: 2\r\n\rbody", "A=1\nB=2\n", "Found CRLFCR to terminate MIME header, but not CRLFCRLF."},
    {"Subject: a\r\n b\r\n\r\n", "Subject=a b\n", ""},
    {"Subject: =?utf-8?Q?a?=\r\n =?utf-8?Q?b?=\r\n\r\n", "Subject=ab\n", ""},
    {"Subject: hello\r\n =?utf-8?Q?w=C3=B6rld?=\r\n\r\n", "Subject=hello w\xC3\xB6rld\n", ""},
    {"From someone\r\nA: 1\r\nnocolon\r\nB: 2", "A=1\nB=2\n", ""},   // no end: all of it
    {"Content-Type: text/plain\r\nX: 1\r\nContent-Type: text/html\r\n\r\n", "Content-Type=text/html\nX=1\n", ""},
    {"Content-Type: text/plain\r\nContent-Type: text/html\r\nX: 1\r\n\r\n", "Content-Type=text/html\nX=1\n", ""},
};

TEST(MimeHeaderLoad, FindsTheEndUnfoldsAndParses) {
    for (const auto& c : kLoad) {
        MimeHeader h;
        const std::string infos = load(h, c.text);
        EXPECT_EQ(fieldsOf(h), c.fields) << c.text;
        // An empty info string means the row expects no particular log line, so nothing is
        // searched for.
        if (*c.info) {
            EXPECT_NE(infos.find(c.info), std::string::npos) << c.text;
        }
    }
}

// codePage is what getDetectedCodePage must report after loading, and subject is what
// getFieldValue must return for Subject.
struct PageCase {
    const char* text;
    const char* clue;
    int codePage;
    const char* subject;
};
// The rows cover a clue naming the charset, 8-bit text with no clue, text that is already valid
// UTF-8, and a charset taken from the header's own Content-Type parameter even though Subject
// comes before it. They also cover text with escape sequences and an encoded word. An all-ASCII
// header reports 0.
constexpr PageCase kPages[] = {
    {"Subject: \xF0\xD2\xC9\xD7\xC5\xD4\r\n\r\n", "koi8-r", 20866, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    {"Subject: caf\xE9 cr\xE8me br\xFBl\xE9\r\n\r\n", "", 1252, "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"},
    {"Subject: caf\xC3\xA9\r\n\r\n", "", 65001, "caf\xC3\xA9"},
    {"Subject: \xB1\r\nContent-Type: text/plain; charset=iso-8859-2\r\n\r\n", "", 28592, "\xC4\x85"},
    {"Subject: \x1b$B$3$s$K$A$O\x1b(B\r\n\r\n", "", 65001,
     "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"},
    {"Subject: =?iso-8859-1?Q?caf=E9?=\r\n\r\n", "", 28591, "caf\xC3\xA9"},
    {"Subject: plain\r\n\r\n", "", 0, "plain"},
};

TEST(MimeHeaderLoad, GuessesTheCodePageOfRawText) {
    // The row with 8-bit text and no clue expects 1252, the page set here.
    Psdk::setAnsiCodePage(1252);
    for (const auto& c : kPages) {
        MimeHeader h;
        load(h, c.text, c.clue);
        EXPECT_EQ(h.getDetectedCodePage(), c.codePage) << c.text;
        StringBuffer subject;
        // The lowercase name "subject" still finds the Subject field.
        h.getFieldValue("subject", subject);
        EXPECT_STREQ(subject.getString(), c.subject) << c.text;
    }
    MimeHeader marked;   // a UTF-8 mark in a field of a single-byte header says UTF-8
    // Besides overriding the known code page passed in, the mark itself is expected to be dropped
    // from the value.
    load(marked, "Subject: \xEF\xBB\xBF\xC3\xA9\r\n\r\n", "", 28591);
    StringBuffer subject;
    marked.getFieldValue("Subject", subject);
    EXPECT_STREQ(subject.getString(), "\xC3\xA9");
}

// With prefix "Content-" and false, both Content-Type and Content-ID are left out. With no prefix
// and true, only the Content-Type line is expected. No CRLF follows the last field in either case.
TEST(MimeHeaderWrite, LeavesOutByPrefixAndEndsWithoutLineEnd) {
    LogNull log;
    MimeHeader h;
    load(h, "Content-Type: text/plain\r\nSubject: hi\r\nContent-ID: <x>\r\nTo: a@x.com\r\n\r\n");
    _tvCharset utf8;
    utf8.setByName("utf-8");
    StringBuffer out;
    h.getMimeHeader(out, "Content-", utf8, false, log);
    EXPECT_STREQ(out.getString(), "Subject: hi\r\nTo: a@x.com");
    StringBuffer content;
    h.getMimeHeader(content, nullptr, utf8, true, log);
    EXPECT_STREQ(content.getString(), "Content-Type: text/plain");
}

struct BreakCase {
    const char* name;
    const char* value;
    bool utf8;   // else us-ascii, under which a 7-bit value is written unencoded
    const char* written;
};
// A break of any kind (CR, LF or CRLF) in a name or value becomes CRLF plus a blank. A run of
// breaks gives one fold, and a break at the very end of a value is dropped. The utf-8 rows show
// the same folding when the value is not written under us-ascii.
constexpr BreakCase kBreaks[] = {
    {"To", "a@x.com\r\nBcc: spy@x.org", false, "To: a@x.com\r\n Bcc: spy@x.org"},
    {"X-Note", "a\nb", false, "X-Note: a\r\n b"},
    {"X-Note", "a\rb", false, "X-Note: a\r\n b"},
    {"X-Note", "a\r\n\r\nbody", false, "X-Note: a\r\n body"},   // no empty line ends the header
    {"Subject", "x\r\n", false, "Subject: x"},
    {"Content-Transfer-Encoding", "base64\r\nBcc: spy@x.org", true,
     "Content-Transfer-Encoding: base64\r\n Bcc: spy@x.org"},
    {"X-A\r\nBcc", "v", true, "X-A\r\n Bcc: v"},
};

// A line break that would end a field becomes a fold: the text after it stays in its
// field instead of standing as a header line of its own, or ending the header.
TEST(MimeHeaderWrite, LineBreaksInAFieldStayInsideIt) {
    LogNull log;
    for (const auto& c : kBreaks) {
        MimeHeader h;
        // The field is handed to appendField and is not deleted by the test.
        MimeField* field = MimeField::createNewObject();
        field->setNameValue(c.name, c.value, log);
        h.appendField(field);
        // A second field follows, so the expected text shows that the broken value neither spilled
        // into the next line nor ended the header before it.
        h.setField("X-Next", "1", log);
        _tvCharset charset;
        charset.setByName(c.utf8 ? "utf-8" : "us-ascii");
        StringBuffer out;
        h.getMimeHeader(out, nullptr, charset, false, log);
        EXPECT_EQ(std::string(out.getString()), std::string(c.written) + "\r\nX-Next: 1") << c.name << c.value;
    }
}

TEST(MimeHeaderFields, SetMergeAndRemove) {
    LogNull log;
    MimeHeader h;
    load(h, "Received: a\r\nX: 1\r\nReceived: b\r\nReceived: c\r\n\r\n");
    // The lowercase name still matches. The three Received values are joined with commas in the
    // first one's place, ahead of X.
    h.mergeFields("received", log);
    EXPECT_EQ(fieldsOf(h), "Received=a,b,c\nX=1\n");
    h.setField("x", " \r\n", log);   // blank: removed
    EXPECT_FALSE(h.hasField("X"));
    // With an empty value and these flags, setFieldEx keeps the field rather than removing it, and
    // adds it at the end.
    h.setFieldEx("Y", "", false, true, log);
    EXPECT_EQ(fieldsOf(h), "Received=a,b,c\nY=\n");
    // With the other flag pair, the new field Z goes to the front of the header.
    h.setFieldEx("Z", "1", true, false, log);
    h.setField("RECEIVED", "d", log);   // in place, with the name as now given
    EXPECT_EQ(fieldsOf(h), "Z=1\nRECEIVED=d\nY=\n");
}

// Parameter lookup must match whole parameter names. "charset=" inside another parameter's quoted
// value is skipped, and the quotes around the real value are removed.
TEST(MimeHeaderFields, ParamValuesComeFromTheirOwnParameter) {
    LogNull log;
    MimeHeader h;
    load(h, "Content-Type: text/plain; x-note=\"charset=no\"; charset=\"ISO-8859-1\"\r\nX: a; xyz=1\r\n\r\n");
    StringBuffer out;
    EXPECT_TRUE(h.getParamValue("Content-Type", "charset", out, log));
    EXPECT_STREQ(out.getString(), "ISO-8859-1");
    EXPECT_FALSE(h.getParamValue("X", "yz", out, log));   // only inside another's name
    EXPECT_TRUE(h.fieldValueMatches("content-type", "TEXT/*", true, log));
    EXPECT_FALSE(h.fieldValueMatches("content-type", "TEXT/*", false, log));
}

}   // namespace
