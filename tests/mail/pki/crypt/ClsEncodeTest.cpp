// The encoding object's own rules: decoding trims (and for URL-safe Base64 rewrites)
// the caller's text in place, the append flag, and uuencode's file mode and name.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/XString.h"
#include "pki/crypt/ClsEncode.h"
#include "mail/TestText.h"

namespace {

// Picks the encoding by name through an XString, as programs set it.
void setMode(ClsEncode& e, const char* mode) {
    XString name;
    name.appendUtf8(mode);
    e.put_EncodingMode(name);
}

// decodeBinary trims blanks from both ends of the caller's XString in place. modBase64 also
// rewrites '-' and '_' to '+' and '/'. URL decoding turns '+' into a space and %41 into 'A'.
TEST(ClsEncode, DecodingTrimsTheCallersTextInPlace) {
    struct Case {
        const char* mode;
        const char* text;
        const char* bytes;
        const char* textAfter;
    };
    const Case cases[] = {
        {"base64", " SGVsbG8= ", "Hello", "SGVsbG8="},
        {"hex", "\t48656C6C6F\r\n", "Hello", "48656C6C6F"},
        {"base32", " JBSWY3DP ", "Hello", "JBSWY3DP"},
        {"modBase64", " -_-_ ", "\xfb\xff\xbf", "+/+/"},
        {"url", " a+b%41 ", " a bA ", " a+b%41 "},   // URL text keeps its blanks
    };
    LogNull log;
    for (const auto& c : cases) {
        ClsEncode e;
        setMode(e, c.mode);
        XString text;
        text.appendUtf8(c.text);
        DataBuffer out;
        EXPECT_TRUE(e.decodeBinary(text, out, false, log));
        EXPECT_EQ(bytesOf(out), c.bytes) << c.mode;
        EXPECT_STREQ(text.getUtf8(), c.textAfter) << c.mode;
    }
}

// With the append flag false, encodeBinary replaces the text, so "old:" is gone; with it true,
// output is added after the existing text.
TEST(ClsEncode, AppendFlagAddsAndItsAbsenceReplaces) {
    LogNull log;
    ClsEncode e;
    setMode(e, "hex");
    DataBuffer bytes;
    bytes.appendChar(0xFF);
    bytes.appendChar(0x00);
    XString text;
    text.appendUtf8("old:");
    e.encodeBinary(bytes, text, false, log);
    EXPECT_STREQ(text.getUtf8(), "FF00");
    e.encodeBinary(bytes, text, true, log);
    EXPECT_STREQ(text.getUtf8(), "FF00FF00");
    // For each listed mode, a decode without append must overwrite "stale", and one with append
    // must keep the "kept" prefix and then give the same bytes.
    for (int32_t id : {1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16}) {
        e.setEncodingModeId(id);
        XString encoded;
        e.encodeBinary(bytes, encoded, false, log);
        DataBuffer out;
        out.appendStr("stale");
        e.decodeBinary(encoded, out, false, log);
        EXPECT_NE(bytesOf(out).substr(0, 5), "stale") << id;
        DataBuffer appended;
        appended.appendStr("kept");
        e.decodeBinary(encoded, appended, true, log);
        EXPECT_EQ(bytesOf(appended), "kept" + bytesOf(out)) << id;
    }
}

// Ids 0, 5, 9 and 17 produce nothing in either direction: the text stays empty and the buffer
// holds no bytes.
TEST(ClsEncode, ModesOutsideTheTableDoNothing) {
    LogNull log;
    ClsEncode e;
    DataBuffer bytes;
    bytes.appendStr("abc");
    for (int32_t id : {0, 5, 9, 17}) {
        e.setEncodingModeId(id);
        XString text;
        e.encodeBinary(bytes, text, false, log);
        EXPECT_TRUE(text.isEmpty()) << id;
        XString in;
        in.appendUtf8("YWJj");
        DataBuffer out;
        e.decodeBinary(in, out, false, log);
        EXPECT_EQ(out.getSize(), 0u) << id;
    }
}

// The uu encoding writes a begin line with the set mode and file name, CRLF line ends, a backtick
// line and an end line. Decoding with the name "uuencode" recovers the bytes, the mode and the
// name.
TEST(ClsEncode, UuencodeCarriesFileModeAndName) {
    LogNull log;
    ClsEncode e;
    setMode(e, "uu");
    StringBuffer mode("600");
    XString name;
    name.appendUtf8("notes.txt");
    e.setUuMode(mode);
    e.setUuFilename(name);
    DataBuffer bytes;
    bytes.appendStr("Cat");
    XString text;
    e.encodeBinary(bytes, text, false, log);
    EXPECT_STREQ(text.getUtf8(), "begin 600 notes.txt\r\n#0V%T\r\n`\r\nend\r\n");

    ClsEncode reader;
    setMode(reader, "uuencode");
    DataBuffer out;
    reader.decodeBinary(text, out, false, log);
    EXPECT_EQ(bytesOf(out), "Cat");
    EXPECT_STREQ(reader.uuMode().getString(), "600");
    EXPECT_STREQ(reader.uuFilename().getUtf8(), "notes.txt");

    XString noBegin;
    noBegin.appendUtf8("#0V%T\r\n`\r\nend\r\n");
    // The same reader again, on text without a begin line: it yields no bytes and clears the mode
    // and name kept from the decode before.
    reader.decodeBinary(noBegin, out, false, log);
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_EQ(reader.uuMode().getSize(), 0u);
    EXPECT_TRUE(reader.uuFilename().isEmpty());
}

// The named encoding applies to this one call; the object's own mode stays 3 (hex).
TEST(ClsEncode, DecodeWithEncodingLeavesTheOwnModeAlone) {
    LogNull log;
    ClsEncode e;
    setMode(e, "hex");
    XString text, name;
    text.appendUtf8("SGk=");
    name.appendUtf8("base64");
    DataBuffer out;
    EXPECT_TRUE(e.decodeWithEncoding(text, name, out, false, log));
    EXPECT_EQ(bytesOf(out), "Hi");
    EXPECT_EQ(e.getEncodingModeId(), 3);
}

}  // namespace
