/*
 * Tests ParseEngine's cursor-based scanning and ParamString's replacement of quoted parts. Each
 * scanning case runs one step on a fresh engine and checks three results: the value returned, the
 * text appended to the output buffer, and the text left from the cursor to the end. Further checks
 * cover reading past the end, appending and removing characters, null text, and an engine built
 * from bytes that end in zeros. The ParamString cases show each quoted part replaced by a numbered
 * placeholder and retrievable by its index.
 */
#include "foundation/ParseEngine.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/ParamString.h"

namespace {

// One scanning step on a fresh engine: what it captured, where the cursor stopped
// (the rest of the text) and its answer.
struct ScanCase {
    const char* name;
    const char* text;
    // Captureless lambdas convert to this function pointer; steps that capture nothing ignore the
    // buffer.
    uint32_t (*step)(ParseEngine&, StringBuffer&);
    const char* captured;
    // The expected text from the cursor to the end, showing where the step left the cursor.
    const char* rest;
    uint32_t result;
};

TEST(ParseEngine, ScanningSteps) {
    // seekCharUnless returns 1 on reaching the target or the end and 0 when the stop character
    // comes first. The captureUntil steps return the number of characters captured: 4 for "name",
    // and 4 for "a\,b" because the escaped comma is kept. captureBalanced starts at depth 1, so in
    // "a(b)c)d" the "(" raises it to 2 and the second ")" brings it to 0, ending the capture after
    // that ")".
    const ScanCase cases[] = {
        {"skipChars", "  \t x", [](ParseEngine& p, StringBuffer&) { p.skipChars(" \t"); return 0u; }, "", "x", 0},
        {"skipChars4", "ab\r\nc", [](ParseEngine& p, StringBuffer&) { p.skipChars4('a', 'b', '\r', '\n'); return 0u; }, "", "c", 0},
        {"skipChars4 ignores the terminator", "aa", [](ParseEngine& p, StringBuffer&) { p.skipChars4('a', 0, 0, 0); return 0u; }, "", "", 0},
        {"seekCharUnless stop first", "ab<c>", [](ParseEngine& p, StringBuffer&) { return uint32_t(p.seekCharUnless('>', '<')); }, "", "<c>", 0},
        {"seekCharUnless target", "ab>c<", [](ParseEngine& p, StringBuffer&) { return uint32_t(p.seekCharUnless('>', '<')); }, "", ">c<", 1},
        {"seekCharUnless end", "abc", [](ParseEngine& p, StringBuffer&) { return uint32_t(p.seekCharUnless('>', '<')); }, "", "", 1},
        {"captureToChar", "key: value", [](ParseEngine& p, StringBuffer& o) { p.captureToChar(':', o); return 0u; }, "key", ": value", 0},
        {"captureToChar absent", "key", [](ParseEngine& p, StringBuffer& o) { p.captureToChar(':', o); return 0u; }, "key", "", 0},
        {"outside quotes", "x=\"a;b\";y", [](ParseEngine& p, StringBuffer& o) { p.captureToCharOutsideQuotes(';', o); return 0u; }, "x=\"a;b\"", ";y", 0},
        {"outside apostrophes", "x='a;b';y", [](ParseEngine& p, StringBuffer& o) { p.captureToCharOutsideQuotes(';', o); return 0u; }, "x='a;b'", ";y", 0},
        {"unclosed quote falls back", "x=\"a;b;y", [](ParseEngine& p, StringBuffer& o) { p.captureToCharOutsideQuotes(';', o); return 0u; }, "x=\"a", ";b;y", 0},
        {"captureUntilAnyOf", "name=v;x", [](ParseEngine& p, StringBuffer& o) { return p.captureUntilAnyOf("=;", o); }, "name", "=v;x", 4},
        {"captureUntilAnyOf empty set", "abc", [](ParseEngine& p, StringBuffer& o) { return p.captureUntilAnyOf("", o); }, "", "abc", 0},
        {"unescaped", "a\\,b,c", [](ParseEngine& p, StringBuffer& o) { return p.captureUntilAnyOfUnescaped(",", o); }, "a\\,b", ",c", 4},
        {"captureUntilAny2", "ab\tc d", [](ParseEngine& p, StringBuffer& o) { return p.captureUntilAny2(" \t", o); }, "ab", "\tc d", 2},
        {"captureUntilAny7", "abc)", [](ParseEngine& p, StringBuffer& o) { return p.captureUntilAny7("()<>@,;", o); }, "abc", ")", 3},
        {"captureBalanced", "a(b)c)d", [](ParseEngine& p, StringBuffer& o) { return uint32_t(p.captureBalanced('(', ')', 1, o)); }, "a(b)c)", "d", 1},
        {"captureBalanced unbalanced", "a(b", [](ParseEngine& p, StringBuffer& o) { return uint32_t(p.captureBalanced('(', ')', 1, o)); }, "a(b", "", 0},
        {"captureThroughString", "abc-->def", [](ParseEngine& p, StringBuffer& o) { return uint32_t(p.captureThroughString("-->", o)); }, "abc-->", "def", 1},
        {"captureThroughString no case", "a</BODY>b", [](ParseEngine& p, StringBuffer& o) { return uint32_t(p.captureThroughString("</body>", o)); }, "a</BODY>", "b", 1},
        {"captureThroughString absent", "abc", [](ParseEngine& p, StringBuffer& o) { return uint32_t(p.captureThroughString("x", o)); }, "", "abc", 0},
        {"seekStringNoCase", "x Boundary=y", [](ParseEngine& p, StringBuffer&) { return uint32_t(p.seekStringNoCase("boundary")); }, "", "Boundary=y", 1},
        {"seekStringNoCase absent", "xyz", [](ParseEngine& p, StringBuffer&) { return uint32_t(p.seekStringNoCase("q")); }, "", "xyz", 0},
        {"skipPastString", "a\r\n\r\nbody", [](ParseEngine& p, StringBuffer&) { return uint32_t(p.skipPastString("\r\n\r\n")); }, "", "body", 1},
        {"skipPastString case-sensitive", "aBc", [](ParseEngine& p, StringBuffer&) { return uint32_t(p.skipPastString("b")); }, "", "aBc", 0},
    };
    // Each case prints its name on failure, so one failing case does not hide which one broke.
    for (const ScanCase& c : cases) {
        ParseEngine engine;
        // A new engine per case, so no case starts from another's cursor.
        engine.setString(c.text);
        StringBuffer out;
        EXPECT_EQ(c.step(engine, out), c.result) << c.name;
        EXPECT_STREQ(out.getString(), c.captured) << c.name;
        // Pointer arithmetic on the text gives the remaining text directly.
        EXPECT_STREQ(engine.getString() + engine.getCursor(), c.rest) << c.name;
    }
}

TEST(ParseEngine, CursorAndText) {
    ParseEngine engine;
    engine.setString("ab");
    EXPECT_EQ(engine.nextChar(), 'a');
    EXPECT_EQ(engine.nextChar(), 'b');
    EXPECT_TRUE(engine.atEnd());
    // Past the end, nextChar keeps returning 0.
    EXPECT_EQ(engine.nextChar(), 0);
    EXPECT_EQ(engine.nextChar(), 0);
    engine.appendString("c-d-e");
    EXPECT_FALSE(engine.atEnd());
    // Removes the dashes from the cursor onward, giving abcde; the cursor stays before c.
    engine.removeCharFromCursor('-');
    EXPECT_STREQ(engine.getString(), "abcde");
    EXPECT_EQ(engine.nextChar(), 'c');
    engine.setString(nullptr);
    EXPECT_TRUE(engine.atEnd());
    // Null text acts as empty text, with the cursor at 0.
    EXPECT_EQ(engine.getCursor(), 0u);

    DataBuffer db;
    // Twelve bytes, the last two zero; the engine's text ends at the first zero.
    db.append("from bytes\0\0", 12);
    ParseEngine fromBytes(&db);
    EXPECT_STREQ(fromBytes.getString(), "from bytes");
    StringBuffer out;
    fromBytes.captureToChar('\0', out);
    // Capturing up to a zero character runs to the end of the text, which holds no zeros.
    EXPECT_TRUE(fromBytes.atEnd());   // trailing zeros are not text
}

TEST(ParamString, QuotedPartsBecomePlaceholders) {
    struct Case { const char* in; bool escapes; const char* text; std::vector<std::string> parts; };
    // With escapes on, \" becomes a quote inside a part while \n stays as written; with escapes
    // off, a backslash is plain text, so the part ends at the next quote. A newline ends an open
    // quote and is dropped, an unclosed quote takes the rest of the text, and a trailing backslash
    // with escapes on is dropped.
    const Case cases[] = {
        {"a=\"x y\" b=\"z\"", false, "a=<[[0]]> b=<[[1]]>", {"x y", "z"}},
        {"\"a\\\"b\"", true, "<[[0]]>", {"a\"b"}},
        {"\"a\\nb\"", true, "<[[0]]>", {"a\\nb"}},
        {"\"a\\\"b\"c", false, "<[[0]]>b<[[1]]>", {"a\\", "c"}},
        {"a=\"x\ny", false, "a=<[[0]]>y", {"x"}},
        {"a=\"open", false, "a=<[[0]]>", {"open"}},
        {"a=\"x\\", true, "a=<[[0]]>", {"x"}},
        {"plain", false, "plain", {}},
        {"", false, "", {}},
    };
    for (const Case& c : cases) {
        ParamString ps;
        // Set first with a quoted part, so each case also proves setString drops earlier text and
        // parts.
        ps.setString("stale \"part\"", false);
        ps.setString(c.in, c.escapes);
        EXPECT_STREQ(ps.getString(), c.text) << c.in;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            ASSERT_NE(ps.getParam(int32_t(i)), nullptr) << c.in;
            EXPECT_EQ(ps.getParam(int32_t(i)), c.parts[i]) << c.in;
        }
        // Both the index one past the last part and a negative index return null.
        EXPECT_EQ(ps.getParam(int32_t(c.parts.size())), nullptr) << c.in;
        EXPECT_EQ(ps.getParam(-1), nullptr) << c.in;
    }
    ParamString ps;
    // Null input gives empty text.
    ps.setString(nullptr, false);
    EXPECT_STREQ(ps.getString(), "");
}

}  // namespace
