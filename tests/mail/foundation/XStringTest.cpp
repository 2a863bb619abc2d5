/*
 * Tests XString, a text that can hold up to three forms at once: UTF-8, ANSI in the process code
 * page, and a wide form in UTF-16 or UTF-32. The state table sets up a text, applies one
 * operation, then records which forms remain valid and what the UTF-8 result is, showing what each
 * call rebuilds or drops. The other tests cover character counts, appends across forms,
 * comparisons that fold only ASCII letters, and conversion to charsets and little-endian bytes.
 * They also cover secure clearing and agreement with EncodingConvert for short and long texts.
 * Every test runs with code page 1252.
 */
#include "foundation/XString.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "text/Charset.h"
#include "text/EncodingConvert.h"

namespace {

// The forms holding the text: u UTF-8, a ANSI, w16/w32 the wide form.
std::string validForms(const XString& x) {
    // Letters are added in the fixed order u, a, then w16 or w32, so each expected string in
    // kStates is written in that order.
    std::string forms;
    if (x.isUtf8Valid()) forms += "u";
    if (x.isAnsiValid()) forms += "a";
    if (x.isWideValid()) forms += x.isWideUtf16() ? "w16" : "w32";
    return forms;
}

class XStringTest : public testing::Test {
protected:
    // Code page 1252 is set before every test, so the ANSI byte \xE9 reads as é and \x80 as the
    // euro sign.
    void SetUp() override { Psdk::setAnsiCodePage(1252); }
};

using Step = std::function<void(XString&)>;
// setUp builds the starting state and operation is the single call under test; forms are read
// before getUtf8, since getUtf8 can itself make the UTF-8 form valid.
struct StateCase {
    const char* name;
    Step setUp;
    Step operation;
    const char* forms;   // valid forms right after the operation
    const char* utf8;    // the text afterwards
};

// Read the rows as rules. Setting a form leaves only that form valid, and an empty result counts
// as both u and a. Reading another form adds it, except that UTF-32 read as UTF-16 becomes w16
// alone. ASCII onto a wide text or ANSI onto UTF-8 leaves only u, and UTF-32 onto UTF-16 leaves
// w32. An operation that changes nothing keeps every form, and a leading byte-order mark is
// dropped from UTF-8, UTF-16 and taken buffers.
const StateCase kStates[] = {
    {"new", [](XString&) {}, [](XString&) {}, "ua", ""},
    {"utf8 with mark", [](XString&) {}, [](XString& x) { x.setFromUtf8("\xEF\xBB\xBF" "abc"); }, "u", "abc"},
    {"only a mark", [](XString& x) { x.setFromUtf8("old"); }, [](XString& x) { x.setFromUtf8N("\xEF\xBB\xBF", 3); },
     "ua", ""},
    {"ansi", [](XString&) {}, [](XString& x) { x.setFromAnsi("caf\xE9"); }, "a", "caf\xC3\xA9"},
    {"utf16", [](XString&) {}, [](XString& x) { x.setFromUtf16(u"\u00e9"); }, "w16", "\xC3\xA9"},
    {"utf32", [](XString&) {}, [](XString& x) { x.setFromUtf32(U"\U0001F600"); }, "w32", "\xF0\x9F\x98\x80"},
    {"reading utf16 keeps utf8", [](XString& x) { x.setFromUtf8("\xC3\xA9"); }, [](XString& x) { x.getUtf16(); },
     "uw16", "\xC3\xA9"},
    {"utf32 read as utf16", [](XString& x) { x.setFromUtf32(U"a\U0001F600"); }, [](XString& x) { x.getUtf16(); },
     "w16", "a\xF0\x9F\x98\x80"},
    {"reading ansi", [](XString& x) { x.setFromUtf8("caf\xC3\xA9"); }, [](XString& x) { x.getAnsi(); }, "ua",
     "caf\xC3\xA9"},
    {"ascii onto ansi", [](XString& x) { x.setFromAnsi("ab"); }, [](XString& x) { x.appendUsAscii("cd"); }, "a",
     "abcd"},
    {"ascii onto wide", [](XString& x) { x.setFromUtf16(u"ab"); }, [](XString& x) { x.appendUsAscii("cd"); }, "u",
     "abcd"},
    {"ansi onto utf8", [](XString& x) { x.setFromUtf8("ab"); }, [](XString& x) { x.appendAnsi("\xE9"); }, "u",
     "ab\xC3\xA9"},
    {"ansi onto ansi", [](XString& x) { x.setFromAnsi("ab"); }, [](XString& x) { x.appendAnsi("\xE9"); }, "a",
     "ab\xC3\xA9"},
    {"utf16 with mark onto utf8", [](XString& x) { x.setFromUtf8("ab"); },
     [](XString& x) { x.appendUtf16(u"\uFEFFcd"); }, "w16", "abcd"},
    {"utf32 onto utf16", [](XString& x) { x.setFromUtf16(u"ab"); },
     [](XString& x) { x.appendUtf32(U"\U0001F600"); }, "w32", "ab\xF0\x9F\x98\x80"},
    // Only the first unit can be a mark; a later U+FFFE is a character, not an order.
    {"a second mark is text", [](XString&) {}, [](XString& x) { x.setFromUtf16(u"\uFEFF\uFFFEab"); }, "w16",
     "\xEF\xBF\xBE" "ab"},
    {"utf16le bytes", [](XString&) {}, [](XString& x) { x.appendUtf16LeN("a\0b\0", 2); }, "w16", "ab"},
    {"trim ansi", [](XString& x) { x.setFromAnsi(" x \r\n"); }, [](XString& x) { x.trimWhitespace(); }, "a", "x"},
    {"trim utf8", [](XString& x) { x.setFromUtf8(" x "); x.getUtf16(); }, [](XString& x) { x.trimWhitespace(); },
     "u", "x"},
    {"trim nothing", [](XString& x) { x.setFromUtf8("x"); x.getUtf16(); }, [](XString& x) { x.trimWhitespace(); },
     "uw16", "x"},
    {"upper in a western page", [](XString& x) { x.setFromAnsi("\xE9t\xE9"); }, [](XString& x) { x.toUpperCase(); },
     "a", "\xC3\x89T\xC3\x89"},
    {"upper on utf16", [](XString& x) { x.setFromUtf8("\xC3\xA9t\xC3\xA9"); }, [](XString& x) { x.toUpperCase(); },
     "w16", "\xC3\x89T\xC3\x89"},
    {"lower on utf16", [](XString& x) { x.setFromUtf16(u"\u0391B"); }, [](XString& x) { x.toLowerCase(); }, "w16",
     "\xCE\xB1" "b"},
    {"truncate wide", [](XString& x) { x.setFromUtf16(u"a;b"); }, [](XString& x) { x.truncateAtFirstChar(';'); },
     "w16", "a"},
    {"truncate ansi, absent", [](XString& x) { x.setFromAnsi("ab"); x.getUtf8(); },
     [](XString& x) { x.truncateAtFirstChar(';'); }, "ua", "ab"},
    {"remove on wide", [](XString& x) { x.setFromUtf16(u";a;\u00e9;"); },
     [](XString& x) { x.removeCharOccurrences(';'); }, "w16", "a\xC3\xA9"},
    {"replace an ansi letter on wide", [](XString& x) { x.setFromUtf16(u"caf\u00e9"); },
     [](XString& x) { x.replaceChar('\xE9', 'e'); }, "w16", "cafe"},
    {"replace on ansi", [](XString& x) { x.setFromAnsi("a;b"); }, [](XString& x) { x.replaceChar(';', ','); }, "a",
     "a,b"},
    {"zero before odd", [](XString& x) { x.setFromUtf8("abc"); }, [](XString& x) { x.prependZeroIfOdd(); }, "u",
     "0abc"},
    {"no zero before even", [](XString& x) { x.setFromUtf16(u"ab"); }, [](XString& x) { x.prependZeroIfOdd(); },
     "w16", "ab"},
    {"replace first", [](XString& x) { x.setFromAnsi("a-b-c"); }, [](XString& x) { x.replaceFirstUtf8("-", "+"); },
     "u", "a+b-c"},
    {"replace last", [](XString& x) { x.setFromUtf8("a-b-c"); }, [](XString& x) { x.replaceLastUtf8("-", "+"); },
     "u", "a-b+c"},
    {"update in place", [](XString& x) { x.setFromUtf16(u"ab"); },
     [](XString& x) { x.getUtf8SbForUpdate().append("c"); }, "u", "abc"},
    {"prepend", [](XString& x) { x.setFromUtf16(u"b"); }, [](XString& x) { x.prependUtf8("\xEF\xBB\xBF" "a"); }, "u",
     "ab"},
    {"take a buffer with a mark", [](XString&) {},
     [](XString& x) {
         StringBuffer sb("\xEF\xBB\xBF" "abc");
         // Taking the buffer empties sb, and the mark at its start does not become part of the
         // text.
         x.takeSbUtf8(sb);
         EXPECT_EQ(sb.getSize(), 0u);
     },
     "u", "abc"},
    {"clear", [](XString& x) { x.setFromUtf32(U"x"); }, [](XString& x) { x.clear(); }, "ua", ""},
};

}  // namespace

TEST_F(XStringTest, StateTable) {
    for (const StateCase& c : kStates) {
        XString x;
        c.setUp(x);
        c.operation(x);
        // The forms are checked before getUtf8 on the next line, so a UTF-8 form rebuilt there
        // cannot hide one missing after the operation.
        EXPECT_EQ(validForms(x), c.forms) << c.name;
        EXPECT_STREQ(x.getUtf8(), c.utf8) << c.name;
    }
}

TEST_F(XStringTest, CountsAndEmptyForms) {
    XString x;
    EXPECT_TRUE(x.isEmpty());
    EXPECT_EQ(x.getNumChars(), 0u);
    // Even an empty text yields a wide form holding a single zero unit.
    EXPECT_EQ(x.getUtf16()[0], u'\0');
    EXPECT_EQ(x.getUtf16Db().getSize(), 2u) << "the terminator counts in the wide form";
    x.setFromUtf8("\xC3\xA9");
    EXPECT_EQ(x.getNumChars(), 1u);
    EXPECT_EQ(x.getUtf16()[0], u'\u00e9');
    EXPECT_EQ(x.getSizeUtf8(), 2u);
    // é is two UTF-8 bytes but a single byte in code page 1252.
    EXPECT_EQ(x.getSizeAnsi(), 1u);
    // The count follows whichever wide form is held, so the emoji counts 1 as UTF-32 and 2 once
    // getUtf16 has rebuilt it as a surrogate pair, with the text itself unchanged.
    x.setFromUtf32(U"\U0001F600");
    EXPECT_EQ(x.getNumChars(), 1u) << "one UTF-32 unit";
    x.getUtf16();
    EXPECT_EQ(x.getNumChars(), 2u) << "two UTF-16 units";
    EXPECT_FALSE(x.canConvertToAnsi()) << "no 1252 character for it";
}

TEST_F(XStringTest, AppendAndCopyAcrossForms) {
    XString wide, ab;
    wide.setFromUtf16(u"\u00e9\u00e8");
    ab.setFromUtf8("ab");
    // "ab" plus "éè" gives 4 characters and 2 + 2 × 2 = 6 UTF-8 bytes.
    EXPECT_TRUE(ab.appendX(wide));
    EXPECT_EQ(ab.getNumChars(), 4u);
    EXPECT_EQ(ab.getSizeUtf8(), 6u);
    XString ansiOnly;
    ansiOnly.setFromAnsi("\xE9");
    // An ANSI-only text is read through code page 1252 when appended, so its \xE9 arrives as UTF-8
    // é.
    ab.appendX(ansiOnly);
    EXPECT_STREQ(ab.getUtf8(), "ab\xC3\xA9\xC3\xA8\xC3\xA9");
    // Appending a text to itself must double it, 5 characters to 10, without reading its own
    // growing end.
    ab.appendX(ab);
    EXPECT_EQ(ab.getNumChars(), 10u);

    XString wide32, copy;
    wide32.setFromUtf32(U"x\U0001F600");
    copy.copyFromX(wide32);
    EXPECT_STREQ(copy.getUtf8(), "x\xF0\x9F\x98\x80");
    // equalsX compares the text itself, so a UTF-8 copy equals its UTF-32 source.
    EXPECT_TRUE(copy.equalsX(wide32));
}

TEST_F(XStringTest, ComparisonsFoldOnlyAsciiLetters) {
    XString x;
    x.setFromUtf8("ABC");
    EXPECT_TRUE(x.equalsIgnoreCaseUtf8("abc"));
    x.setFromUtf8("\xC3\xA9");
    EXPECT_TRUE(x.equalsIgnoreCaseUtf8("\xC3\xA9")) << "an accented letter equals itself";
    EXPECT_FALSE(x.equalsIgnoreCaseUtf8("\xC3\x89")) << "but is not folded";
    EXPECT_TRUE(x.equalsIgnoreCaseAnsi("\xE9"));
    // A leading mark in the argument is ignored by equalsUtf8.
    EXPECT_TRUE(x.equalsUtf8("\xEF\xBB\xBF\xC3\xA9"));

    x.setFromUtf16(u"abc\u00e9");
    // indexOfUtf8 answers in characters, not bytes: é is at 3 although it is two bytes in UTF-8,
    // and an absent or null needle gives -1.
    EXPECT_EQ(x.indexOfUtf8("b"), 1);
    EXPECT_EQ(x.indexOfUtf8("\xC3\xA9"), 3);
    EXPECT_EQ(x.indexOfUtf8("z"), -1);
    EXPECT_EQ(x.indexOfUtf8(nullptr), -1);
    // With true, beginsWithUtf8 matches "AB" against "ab" regardless of case; with false the case
    // must agree.
    EXPECT_TRUE(x.beginsWithUtf8("AB", true));
    EXPECT_FALSE(x.beginsWithUtf8("AB", false));
    EXPECT_TRUE(x.containsSubstringUtf8("c\xC3\xA9"));
    EXPECT_TRUE(x.containsSubstringNoCaseUtf8("BC\xC3\xA9"));
    EXPECT_FALSE(x.containsSubstringNoCaseAnsi("x"));

    XString empty;
    EXPECT_TRUE(empty.equalsUtf8(""));
    // A null argument equals an empty text.
    EXPECT_TRUE(empty.equalsUtf8(nullptr));
    XString a, b;
    a.setFromUtf16(u"same");
    b.setFromAnsi("same");
    // Equality holds both ways between a UTF-16 text and an ANSI text.
    EXPECT_TRUE(a.equalsX(b));
    EXPECT_TRUE(b.equalsX(a));
}

TEST_F(XStringTest, ConvertedAndLittleEndianBytes) {
    XString x;
    x.setFromUtf8("a\xC3\xA9");
    DataBuffer db;
    // With true the bytes end in a two-byte zero terminator, giving a, é and the terminator: 6
    // bytes.
    EXPECT_TRUE(x.getUtf16LeBytes(true, db));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()),
              std::string("a\0\xE9\0\0\0", 6));
    _tvCharset latin1;
    // With the charset set by code page 28591, é converts to the single byte \xE9.
    latin1.setByCodePage(28591);
    EXPECT_TRUE(x.getConverted(latin1, db));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()), "a\xE9");
    _tvCharset ascii;
    ascii.setByCodePage(20127);
    x.setFromUtf16(u"\u20ac");
    EXPECT_FALSE(x.getConverted(ascii, db)) << "the euro sign has no ASCII form";

    // The conversion uses the 1252 page set in SetUp, where byte 0x80 becomes the three UTF-8
    // bytes of the euro sign.
    EXPECT_TRUE(XString::ansiStrToUtf8Db("\x80", db));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()), "\xE2\x82\xAC");
}

TEST_F(XStringTest, SecureTextsClearEveryForm) {
    XString secret;
    // The text is marked secure before any form exists; getUtf16 and getAnsi then add two more
    // forms, and secureClear must empty all of them.
    secret.setSecure(true);
    secret.setFromUtf8("password");
    secret.getUtf16();
    secret.getAnsi();
    secret.secureClear();
    EXPECT_TRUE(secret.isEmpty());
    // After clearing, the wide form still holds its 2-byte terminator, as a new text does.
    EXPECT_EQ(secret.getUtf16Db().getSize(), 2u);
}

// A short text converts inside the object and a long one through the engine: both must
// give the engine's own result, at the edges of the short form too.
TEST_F(XStringTest, ShortAndLongTextsConvertAsTheEngineDoes) {
    const std::string utf8Samples[] = {
        "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",   // two, three and four bytes
        "a\xFF" "b\xC3" "c\xE0\x80\x80" "d",                       // invalid and overlong bytes are dropped
        "\xED\xA0\x80" "x",                                          // an encoded surrogate gives its unit
    };
    const std::u16string utf16Samples[] = {
        u"caf\u00e9 \u65e5\U0001F600",
        std::u16string(u"a\xD83D") + u"b",                  // a lone high surrogate
        std::u16string(u"\xD83D") + char16_t(0) + u"\xDE00",   // a pair split by U+0000 is joined
        std::u16string(u"\xDE00\xD83D"),                    // the wrong order stays two units
    };
    LogNull log;
    EncodingConvert engine;
    // Each padding puts the same sample at a different length, so it is converted both inside the
    // object and through the engine.
    for (const size_t padding : {size_t(0), size_t(60), size_t(71), size_t(200)}) {
        for (const std::string& sample : utf8Samples) {
            const std::string text = std::string(padding, 'p') + sample;
            DataBuffer expected;
            engine.convertToUnicode(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), expected,
                                    log);
            XString x;
            x.setFromUtf8N(text.data(), uint32_t(text.size()));
            x.getUtf16();
            const DataBuffer& wide = x.getUtf16Db();
            // Subtracting 2 drops the wide form's terminator, which the engine's output does not
            // include.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(wide.getData()), wide.getSize() - 2),
                      std::string(reinterpret_cast<const char*>(expected.getData()), expected.getSize()))
                << padding << " + " << sample;
        }
        for (const std::u16string& sample : utf16Samples) {
            const std::u16string text = std::u16string(padding, u'p') + sample;
            DataBuffer expected;
            // The engine takes the UTF-16 length in bytes, two per unit.
            engine.convertFromUnicode(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size() * 2),
                                      expected, log);
            XString x;
            x.setFromUtf16N(text.data(), uint32_t(text.size()));
            EXPECT_EQ(std::string(x.getUtf8()),
                      std::string(reinterpret_cast<const char*>(expected.getData()), expected.getSize()))
                << padding << " units before sample " << (&sample - utf16Samples);
        }
    }
}
