/*
 * Table-driven tests of StringBuffer's in-place edits and parsers: trimming, removing, replacing,
 * case mapping, line ends, XML and numeric entities, splitting, and name/value and parameter
 * extraction. runEdits builds each buffer with appendN, applies an edit lambda, and checks the
 * returned count or flag, the resulting bytes and the trailing zero. Split results go into an
 * ExtPtrArray, and piecesOf copies them out and frees them so the array can be reused. AllocSeam
 * makes a chosen allocation fail to show what a split keeps after a failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/AllocSeam.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "mail/TestText.h"

namespace {

// One in-place edit: the text before, the operation, the text after and its result.
struct EditCase {
    const char* name;
    std::string before;
    // Lambdas for methods that return nothing return 0, and those returning a flag cast it, so
    // every edit fits one signature.
    uint32_t (*edit)(StringBuffer&);
    std::string after;
    uint32_t result;
};

void runEdits(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        StringBuffer sb;
        // appendN keeps inner zero bytes that a C-string constructor would stop at.
        ASSERT_TRUE(sb.appendN(c.before.data(), uint32_t(c.before.size())));
        EXPECT_EQ(c.edit(sb), c.result) << c.name;
        EXPECT_EQ(textOf(sb), c.after) << c.name;
        // The byte after the content must be zero after every edit, shrinking ones included.
        EXPECT_EQ(sb.getString()[sb.getSize()], '\0') << c.name;
    }
}

// trimWhitespace returns the bytes removed: 9 become "a b", so 6. collapseWhitespace turns 7 bytes
// into 3 and returns 4. removeCharFromIndex only removes at or after index 2. An oversized shorten
// empties the buffer, while an oversized removeChunk changes nothing.
TEST(StringBufferEditing, TrimmingRemovingAndTruncating) {
    runEdits({
        {"trimWhitespace", " \t a b \r\n", [](StringBuffer& s) { return s.trimWhitespace(); }, "a b", 6},
        {"trimWhitespace all", "   ", [](StringBuffer& s) { return s.trimWhitespace(); }, "", 3},
        {"trimSpacesAndTabs keeps CRLF", " a\r\n\t", [](StringBuffer& s) { return s.trimSpacesAndTabs(); }, "a\r\n", 2},
        {"collapseWhitespace", "a \t\r\n b", [](StringBuffer& s) { return s.collapseWhitespace(); }, "a b", 4},
        {"removeCharOccurrences", "a-b-c-", [](StringBuffer& s) { return s.removeCharOccurrences('-'); }, "abc", 3},
        {"removeCharFromIndex", "a-b-c", [](StringBuffer& s) { s.removeCharFromIndex('-', 2); return 0u; }, "a-bc", 0},
        {"truncateAtFirstChar", "k=v=w", [](StringBuffer& s) { return uint32_t(s.truncateAtFirstChar('=')); }, "k", 1},
        {"truncateAtFirstChar absent", "kv", [](StringBuffer& s) { return uint32_t(s.truncateAtFirstChar('=')); }, "kv", 0},
        {"truncateAfterLastChar", "a/b/c", [](StringBuffer& s) { s.truncateAfterLastChar('/', false); return 0u; }, "a/b/", 0},
        {"truncateAfterLastChar drop", "a/b/c", [](StringBuffer& s) { s.truncateAfterLastChar('/', true); return 0u; }, "a/b", 0},
        {"removeBeforeFirstChar", "a<b>", [](StringBuffer& s) { s.removeBeforeFirstChar('<', false); return 0u; }, "<b>", 0},
        {"removeBeforeFirstChar drop", "a<b>", [](StringBuffer& s) { s.removeBeforeFirstChar('<', true); return 0u; }, "b>", 0},
        {"truncateAtSubstring", "a--b--c", [](StringBuffer& s) { return uint32_t(s.truncateAtSubstring("--", false)); }, "a", 1},
        {"truncateAtSubstring keep", "a--b--c", [](StringBuffer& s) { return uint32_t(s.truncateAtSubstring("--", true)); }, "a--", 1},
        {"truncateAtSubstring empty", "abc", [](StringBuffer& s) { return uint32_t(s.truncateAtSubstring("", true)); }, "abc", 0},
        {"shorten", "abcdef", [](StringBuffer& s) { s.shorten(2); return 0u; }, "abcd", 0},
        {"shorten all", "abc", [](StringBuffer& s) { s.shorten(9); return 0u; }, "", 0},
        {"removeChunk", "abcdef", [](StringBuffer& s) { s.removeChunk(1, 3); return 0u; }, "aef", 0},
        {"removeChunk too long", "abcdef", [](StringBuffer& s) { s.removeChunk(4, 3); return 0u; }, "abcdef", 0},
    });
}

// replaceAll scans left to right without overlap, so "aaa" with "aa" gives "ba". replaceChunk
// clamps a length that runs past the end, fails for an offset past the end, and removes the chunk
// when given null.
TEST(StringBufferEditing, Replacing) {
    runEdits({
        {"replaceChar", "a.b.c", [](StringBuffer& s) { return s.replaceChar('.', '/'); }, "a/b/c", 2},
        {"replaceAnyOf5", "a;b,c d", [](StringBuffer& s) { return s.replaceAnyOf5(";, \t\n", '_'); }, "a_b_c_d", 7},
        {"replaceSubstringWithChar", "a\r\nb\r\n", [](StringBuffer& s) { return s.replaceSubstringWithChar("\r\n", '\n'); }, "a\nb\n", 2},
        {"replaceAll no overlap", "aaa", [](StringBuffer& s) { return s.replaceAll("aa", "b"); }, "ba", 1},
        {"replaceAll grows", "a,b,c", [](StringBuffer& s) { return s.replaceAll(",", ", "); }, "a, b, c", 2},
        {"replaceAll keeps inner zeros", std::string("x\0y", 3), [](StringBuffer& s) { return s.replaceAll("y", "z"); }, std::string("x\0z", 3), 1},
        {"replaceAll absent", "abc", [](StringBuffer& s) { return s.replaceAll("x", "y"); }, "abc", 0},
        {"replaceAll null", "abc", [](StringBuffer& s) { return s.replaceAll(nullptr, "y"); }, "abc", 0},
        {"replaceFirst", "ab-ab", [](StringBuffer& s) { return uint32_t(s.replaceFirst("ab", "XYZ")); }, "XYZ-ab", 1},
        {"replaceFirst null with", "ab", [](StringBuffer& s) { return uint32_t(s.replaceFirst("ab", nullptr)); }, "ab", 1},
        {"replaceLast", "abcab", [](StringBuffer& s) { return uint32_t(s.replaceLast("ab", "X")); }, "abcX", 1},
        {"replaceLast non-overlapping", "aaa", [](StringBuffer& s) { return uint32_t(s.replaceLast("aa", "X")); }, "Xa", 1},
        {"replaceChunk longer", "head\r\nbody", [](StringBuffer& s) { return uint32_t(s.replaceChunk(0, 4, "HEADER", 6)); }, "HEADER\r\nbody", 1},
        {"replaceChunk shorter", "head\r\nbody", [](StringBuffer& s) { return uint32_t(s.replaceChunk(0, 4, "H", 1)); }, "H\r\nbody", 1},
        {"replaceChunk past the end clamps", "abcdef", [](StringBuffer& s) { return uint32_t(s.replaceChunk(4, 9, "XY", 2)); }, "abcdXY", 1},
        {"replaceChunk offset past the end", "abc", [](StringBuffer& s) { return uint32_t(s.replaceChunk(4, 1, "X", 1)); }, "abc", 0},
        {"replaceChunk null removes", "abcdef", [](StringBuffer& s) { return uint32_t(s.replaceChunk(1, 2, nullptr, 5)); }, "adef", 1},
        {"replaceCharUtf8 7-bit", "a.b", [](StringBuffer& s) { return uint32_t(s.replaceCharUtf8('.', '_')); }, "a_b", 1},
        {"replaceCharUtf8 absent", "a\xC3\xA9", [](StringBuffer& s) { return uint32_t(s.replaceCharUtf8('.', '_')); }, "a\xC3\xA9", 1},
        {"replaceCharUtf8 non-ASCII text", "a.\xC3\xA9", [](StringBuffer& s) { return uint32_t(s.replaceCharUtf8('.', '_')); }, "a_\xC3\xA9", 1},
    });
    std::string longText(200, 'q');
    StringBuffer sb(longText.c_str());
    // The replacement is the last 50 bytes of the buffer itself, so they must be read before the
    // buffer grows: 50 q's replace the first q, leaving 50+199.
    EXPECT_TRUE(sb.replaceFirst("q", sb.getString() + 150));   // with its own text, while growing
    EXPECT_EQ(textOf(sb), std::string(50, 'q') + std::string(199, 'q'));
    StringBuffer own(longText.c_str());
    // The same holds for replaceChunk: 100 of its own bytes replace the first 10, giving
    // 100+190=290.
    EXPECT_TRUE(own.replaceChunk(0, 10, own.getString() + 100, 100));   // with its own text, while growing
    EXPECT_EQ(textOf(own), std::string(290, 'q'));
}

// toUpperCase stops at the first zero byte, and toXmlTagName drops the space and '?' while keeping
// the other punctuation and the UTF-8 bytes.
TEST(StringBufferEditing, CaseAndFilters) {
    runEdits({
        {"toLowerCase", "AbC\xC9\xDE", [](StringBuffer& s) { s.toLowerCase(); return 0u; }, "abc\xE9\xFE", 0},
        {"toLowerCase keeps signs and sharp s", "\xD7\xDF", [](StringBuffer& s) { s.toLowerCase(); return 0u; }, "\xD7\xDF", 0},
        {"toUpperCase", "aBc\xE9\xFE", [](StringBuffer& s) { s.toUpperCase(); return 0u; }, "ABC\xC9\xDE", 0},
        {"toUpperCase keeps signs and y diaeresis", "\xF7\xFF", [](StringBuffer& s) { s.toUpperCase(); return 0u; }, "\xF7\xFF", 0},
        {"toUpperCase stops at zero", std::string("a\0b", 3), [](StringBuffer& s) { s.toUpperCase(); return 0u; }, std::string("A\0b", 3), 0},
        {"toAlphanumeric", "aZ9\xC1\xE1\xB5-\x80", [](StringBuffer& s) { s.toAlphanumeric(); return 0u; }, "aZ9Aa500", 0},
        {"toXmlTagName", "a b:c_d.e-f!g?\xC3\xA9", [](StringBuffer& s) { s.toXmlTagName(); return 0u; }, "ab:c_d.e-f!g\xC3\xA9", 0},
    });
}

// toCrlf drops the lone trailing CR, while toLf keeps it and counts only the two CRLFs.
// decodeXmlEntities makes a single pass from the given offset and leaves unknown entities as they
// are.
TEST(StringBufferEditing, LineEndsAndXmlEntities) {
    runEdits({
        {"toCrlf", "a\nb\r\nc\r", [](StringBuffer& s) { return s.toCrlf(); }, "a\r\nb\r\nc", 4},
        {"toLf", "a\r\nb\r\n\r", [](StringBuffer& s) { return s.toLf(); }, "a\nb\n\r", 2},
        {"encodeXmlEntities", "a<b & \"c\" 'd'", [](StringBuffer& s) { return s.encodeXmlEntities(); }, "a&lt;b &amp; &quot;c&quot; 'd'", 2},
        {"decodeXmlEntities one pass", "&amp;lt;", [](StringBuffer& s) { return s.decodeXmlEntities(0); }, "&lt;", 1},
        {"decodeXmlEntities all", "&lt;&gt;&quot;&apos;&x;", [](StringBuffer& s) { return s.decodeXmlEntities(0); }, "<>\"'&x;", 4},
        {"decodeXmlEntities from offset", "&lt;&lt;", [](StringBuffer& s) { return s.decodeXmlEntities(4); }, "&lt;<", 1},
    });
}

TEST(StringBufferEditing, NumericEntities) {
    using Decoder = uint32_t (*)(const char*, uint32_t, StringBuffer&);
    struct Case { const char* name; Decoder decode; std::string in; std::string out; uint32_t count; };
    // The digits run until a non-digit or the end of input, and a semicolon is optional. Zero, or
    // a value whose digits run past 255, stays as text, as in "&#x41B". The Utf8 variants write
    // the decoded character as UTF-8.
    const Case cases[] = {
        {"hex", StringBuffer::decodeHexEntities, "&#x41;B", "AB", 1},
        {"hex above 255", StringBuffer::decodeHexEntities, "&#x141;", "&#x141;", 0},
        {"hex digits running past 255", StringBuffer::decodeHexEntities, "&#x41B", "&#x41B", 0},
        {"hex at the end without semicolon", StringBuffer::decodeHexEntities, "x&#x41", "xA", 1},
        {"hex followed by a space", StringBuffer::decodeHexEntities, "&#x41 b", "A b", 1},
        {"hex leading zeros", StringBuffer::decodeHexEntities, "&#x041;", "A", 1},
        {"hex zero", StringBuffer::decodeHexEntities, "&#x0;", "&#x0;", 0},
        {"hex high byte", StringBuffer::decodeHexEntities, "&#xE9;", "\xE9", 1},
        {"decimal", StringBuffer::decodeDecimalEntities, "a&#65;&#66;c", "aABc", 2},
        {"decimal 255 is out of range", StringBuffer::decodeDecimalEntities, "&#255;", "&#255;", 0},
        {"decimal without semicolon", StringBuffer::decodeDecimalEntities, "&#65x", "Ax", 1},
        {"plain ampersands", StringBuffer::decodeDecimalEntities, "a & b &# &#;", "a & b &# &#;", 0},
        {"hex to UTF-8", StringBuffer::decodeHexEntitiesUtf8, "&#xE9;&#x80;&#x41;", "\xC3\xA9\xE2\x82\xAC" "A", 3},
        {"decimal to UTF-8, undefined byte", StringBuffer::decodeDecimalEntitiesUtf8, "&#129;&#150;", "\xC2\x81\xE2\x80\x93", 2},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        EXPECT_EQ(c.decode(c.in.data(), uint32_t(c.in.size()), out), c.count) << c.name;
        EXPECT_EQ(textOf(out), c.out) << c.name;
    }
    StringBuffer out;
    // Six bytes cover only the first entity.
    EXPECT_EQ(StringBuffer::decodeHexEntities("&#x41;&#x42;", 6, out), 1u);   // only n bytes are read
    EXPECT_EQ(textOf(out), "A");
}

// Clears the array after copying, so one array can take several splits in a row.
std::vector<std::string> piecesOf(ExtPtrArray& array) {
    std::vector<std::string> pieces;
    for (int32_t i = 0; i < array.getSize(); ++i) pieces.push_back(textOf(*array.sbAt(i)));
    array.removeAllSbs();
    return pieces;
}

// With quotes on, a delimiter inside quotes stays in its piece. With escapes on, a backslash keeps
// the next delimiter as text. Empty pieces between or after delimiters are kept, and empty text
// gives none.
TEST(StringBufferEditing, Splitting) {
    using Pieces = std::vector<std::string>;
    struct Case { const char* text; char delim; bool quotes; bool escapes; Pieces pieces; };
    const Case cases[] = {
        {"x=\"a,b\",c", ',', true, false, {"x=\"a,b\"", "c"}},
        {"x=\"a,b\",c", ',', false, false, {"x=\"a", "b\"", "c"}},
        {"a\\,b", ',', false, true, {"a\\,b"}},
        {"a\\,b", ',', false, false, {"a\\", "b"}},
        {"\"a\\\",b\",c", ',', true, true, {"\"a\\\",b\"", "c"}},   // an escaped quote does not close
        {"a,,b", ',', false, false, {"a", "", "b"}},
        {"a,", ',', false, false, {"a", ""}},
        {"", ',', false, false, {}},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.text);
        ExtPtrArray array;
        ASSERT_TRUE(sb.split(array, c.delim, c.quotes, c.escapes)) << c.text;
        EXPECT_EQ(piecesOf(array), c.pieces) << c.text;
    }
    ExtPtrArray array;
    ASSERT_TRUE(StringBuffer("a b;c").splitByChars(array, " ;", false, false));
    EXPECT_EQ(piecesOf(array), (Pieces{"a", "b", "c"}));
    // CRLF, a lone CR and a lone LF each end a line, and a final LF leaves an empty last line.
    ASSERT_TRUE(StringBuffer::splitIntoLines(StringBuffer("a\r\nb\rc\n"), array));
    EXPECT_EQ(piecesOf(array), (Pieces{"a", "b", "c", ""}));

    StringBuffer sb("p,q,r");
    ASSERT_TRUE(array.initialize());
    // Allocation 2 fails: split returns false but keeps the piece it already made.
    AllocSeam::ScopedFailure failure(2);   // the second piece cannot be made
    EXPECT_FALSE(sb.split(array, ',', false, false));
    EXPECT_EQ(piecesOf(array), (Pieces{"p"}));
}

// The name and value are trimmed, split at the first '=', and have optional quotes stripped. With
// no '=' the value is empty, and both outputs lose their old text.
TEST(StringBufferEditing, NamesValuesAndParameters) {
    struct Case { const char* text; bool stripQuotes; const char* name; const char* value; };
    const Case cases[] = {
        {"  Name = \"v 1\" ", true, "Name", "v 1"},
        {"  Name = \"v 1\" ", false, "Name", "\"v 1\""},
        {"flag", true, "flag", ""},
        {" \r\n ", true, "", ""},
        {"a=b=c", false, "a", "b=c"},
    };
    for (const Case& c : cases) {
        StringBuffer name("old"), value("old");
        StringBuffer(c.text).splitNameValue(name, value, c.stripQuotes);
        EXPECT_EQ(textOf(name), c.name) << c.text;
        EXPECT_EQ(textOf(value), c.value) << c.text;
    }

    StringBuffer header("text/plain; charset=utf-8; x=1");
    StringBuffer out("old");
    // The asked-for name is trimmed before matching; a missing parameter returns false and empties
    // the output.
    EXPECT_TRUE(header.getParamValue(" charset ", out));
    EXPECT_EQ(textOf(out), "utf-8");
    EXPECT_TRUE(header.getParamValue("x", out));
    EXPECT_EQ(textOf(out), "1");
    EXPECT_FALSE(header.getParamValue("name", out));
    EXPECT_EQ(textOf(out), "");

    uint32_t distance = 99;
    StringBuffer headerLine("Subject: hi\r\nTo: x");
    StringBuffer before;
    // "Subject: " is 9 bytes, so the copy starts at "hi" and stops before the CRLF 2 bytes on.
    // Offset 18 is the text's length, so nothing is found there.
    EXPECT_TRUE(headerLine.copyUpToSubstring("\r\n", 9, distance, before));
    EXPECT_EQ(textOf(before), "hi");
    EXPECT_EQ(distance, 2u);
    EXPECT_FALSE(headerLine.copyUpToSubstring("\r\n", 18, distance, before));
    EXPECT_FALSE(headerLine.copyUpToSubstring(nullptr, 0, distance, before));
}

}  // namespace
