/*
 * Covers the string containers built on StringBuffer: the packed string table, the name-value
 * pair, and ClsStringArray with its duplicate, line-end and trim settings, line splitting, Base64
 * serialisation and file loading. The last three tests use ClsStringArray to check base-class
 * behaviour: the header a public call writes into the last-error text, saving that text to a file,
 * and the verbose-logging flag. Most ClsStringArray checks read elements back through the at
 * helper, which converts through XString to UTF-8.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "TempFolder.h"
#include "foundation/ClsStringArray.h"
#include "foundation/HashMap.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/StringPair.h"
#include "foundation/TvStringTable.h"
#include "foundation/XString.h"

namespace {

// Reads element i of the array as UTF-8.
std::string at(ClsStringArray& array, int32_t i) {
    XString out;
    array.getStringAt(i, out);
    return out.getUtf8();
}

TEST(TvStringTable, PacksNonEmptyStringsAndReadsThemByIndex) {
    // Empty strings are not stored, so three appends give two entries and index 1 is "second".
    _tvStringTable table;
    table.append(StringBuffer("first"));
    table.append(StringBuffer(""));
    table.append(StringBuffer("second"));
    ASSERT_EQ(table.numStrings(), 2);
    StringBuffer out("stale");
    EXPECT_TRUE(table.getString(1, out));
    EXPECT_STREQ(out.getString(), "second");
    EXPECT_FALSE(table.getString(5, out));   // out of range: false, out empty
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(table.getString(-1, out));
}

TEST(StringPair, AbsentStringsReadAsEmpty) {
    // A default pair has no strings, yet both getters return empty text.
    StringPair pair;
    EXPECT_STREQ(pair.getName(), "");
    EXPECT_STREQ(pair.getValue(), "");
    StringPair* made = StringPair::createNewObject("Content-Type", "text/plain");
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getName(), "Content-Type");
    EXPECT_STREQ(made->getValue(), "text/plain");
    delete made;
}

TEST(ClsStringArray, DuplicatesAreCountedOrKeptOut) {
    ClsStringArray counted;
    EXPECT_TRUE(counted.appendUtf8("a"));
    EXPECT_TRUE(counted.appendUtf8("a"));
    EXPECT_EQ(counted.get_Count(), 2);

    ClsStringArray rejecting;
    // With rejectDuplicates set, a repeated "a" is not added, and a null string is refused with
    // false.
    rejecting.rejectDuplicates = true;
    rejecting.appendUtf8("a");
    rejecting.appendUtf8("b");
    rejecting.appendUtf8("a");
    EXPECT_EQ(rejecting.get_Count(), 2);
    EXPECT_FALSE(rejecting.appendUtf8(nullptr));
    rejecting.Clear();
    rejecting.appendUtf8("a");   // a clear forgets what was seen
    EXPECT_EQ(rejecting.get_Count(), 1);
}

TEST(ClsStringArray, NormalisesLineEndsAndTrims) {
    ClsStringArray crlf;
    // By default lone LF line ends become CRLF and existing CRLF ends are left alone.
    crlf.appendUtf8("one\ntwo\r\nthree");
    EXPECT_EQ(at(crlf, 0), "one\r\ntwo\r\nthree");
    ClsStringArray lf;
    // With both settings changed, CRLF becomes LF and whitespace at both ends of the whole string
    // is trimmed, while the inner line end stays.
    lf.crlfLineEnds = false;
    lf.trimStrings = true;
    lf.appendUtf8("  one\r\ntwo \t");
    EXPECT_EQ(at(lf, 0), "one\ntwo");
    XString out;
    // Index 3 is past the single element, so getStringAt returns false.
    EXPECT_FALSE(lf.getStringAt(3, out));
}

TEST(ClsStringArray, AppendsLines) {
    struct Case { const char* text; int32_t count; const char* last; };
    const Case cases[] = {
        {"uno\r\ndos\r\ntres\r\n", 3, "tres"},
        {"uno\r\ndos\r\n\r\n", 3, ""},   // two line ends: an empty last string
        {"sin fin", 1, "sin fin"},
        {"\n", 0, nullptr},             // nothing left once the one line end goes
    };
    for (const Case& c : cases) {
        ClsStringArray array;
        // A trailing line end closes the last line without adding an empty element; each further
        // line end adds one.
        EXPECT_TRUE(array.appendLines(StringBuffer(c.text)));
        ASSERT_EQ(array.get_Count(), c.count) << c.text;
        if (c.last != nullptr) {
            EXPECT_EQ(at(array, c.count - 1), c.last) << c.text;
        }
    }
}

TEST(ClsStringArray, SerialisesAsCommaSeparatedBase64AndBack) {
    ClsStringArray array;
    array.appendUtf8("a");
    array.appendUtf8("");
    array.appendUtf8("b");
    array.appendUtf8(std::string(100, 'x').c_str());   // Base64 longer than one line
    StringBuffer text;
    // Each element is Base64-encoded and elements are joined with commas, an empty string giving
    // an empty field between two commas.
    EXPECT_TRUE(array.Serialize(text));
    EXPECT_EQ(std::string(text.getString()).substr(0, 11), "YQ==,,Yg==,");
    EXPECT_TRUE(text.endsWith("eHh4eA=="));   // the final line break is trimmed, the inner one stays
    ClsStringArray back;
    // AppendSerialized splits on commas and decodes each field, including the one with an inner
    // line break, restoring all four strings.
    EXPECT_TRUE(back.AppendSerialized(text));
    ASSERT_EQ(back.get_Count(), 4);
    EXPECT_EQ(at(back, 0), "a");
    EXPECT_EQ(at(back, 1), "");
    EXPECT_EQ(at(back, 2), "b");
    EXPECT_EQ(at(back, 3), std::string(100, 'x'));
}

TEST(ClsStringArray, LoadsAnAnsiFile) {
    TempFolder folder;
    // The file holds one byte above 0x7F, in the ANSI code page set next, and CRLF line ends.
    const std::string path = folder.write("lista.txt", "Jos\xe9\r\nAna\r\n");
    Psdk::setAnsiCodePage(1252);
    ClsStringArray array;
    LogNull log;
    // The file is read through the ANSI code page and stored as UTF-8, so that byte becomes the
    // two-byte sequence checked below, and the line ends give two strings.
    ASSERT_TRUE(array.LoadFromFile(path.c_str(), log));
    ASSERT_EQ(array.get_Count(), 2);
    EXPECT_EQ(at(array, 0), "Jos\xc3\xa9");
    // A missing file makes LoadFromFile return false.
    EXPECT_FALSE(array.LoadFromFile(folder.file("missing.txt").c_str(), log));
}

// After a public call the last-error text opens with the method's context and the
// environment lines, in this order.
TEST(ClsBase, EntryLinesOfAPublicMethod) {
    ClsStringArray array;
    array.appendUtf8("x");
    XString out;
    EXPECT_TRUE(array.GetString(0, out));
    XString text;
    array.getLastErrorText(text);
    StringBuffer computer, user;
    Psdk::getComputerName(computer);
    Psdk::getUserName(user);
    // The expected user line is the computer name and a colon when a computer name is known, then
    // the user name.
    const std::string who = (computer.getSize() ? std::string(computer.getString()) + ":" : "") + user.getString();
    // The pattern requires the context line, then the environment lines at fixed indents with CRLF
    // ends, then any text. The user string has its regex metacharacters escaped so it matches
    // literally.
    const std::regex golden(
        "TarnvikLog:\r\n"
        "  GetString:\r\n"
        "    DllDate: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] 20[0-9][0-9]\r\n"
        "    TarnvikVersion: [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\r\n"
        "    Username: " + std::regex_replace(who, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\r\n"
        "    Architecture: Little Endian; 64-bit\r\n"
        "    Language: C\\+\\+20 on Linux\r\n"
        "    VerboseLogging: 0\r\n"
        "[^]*");
    EXPECT_TRUE(std::regex_match(std::string(text.getUtf8()), golden)) << text.getUtf8();
}

TEST(ClsBase, SaveLastErrorNeedsAPath) {
    TempFolder folder;
    ClsStringArray array;
    // Puts a known message into the last-error text so the saved file can be searched for it.
    array.logErrorInMethod("AppendSerialized", "Something failed.");
    XString blank;
    blank.setFromUtf8(" \t\r\n ");
    // A path made only of whitespace is refused.
    EXPECT_FALSE(array.saveLastError(blank));
    XString path;
    path.setFromUtf8(("  " + folder.file("last.xml") + "\r\n").c_str());
    // Whitespace around the path is trimmed before saving, so the padded path still writes
    // last.xml.
    EXPECT_TRUE(array.saveLastError(path));
    const std::string saved = TempFolder::read(folder.file("last.xml"));
    EXPECT_NE(saved.find("Something failed."), std::string::npos) << saved;
}

TEST(ClsBase, VerboseLoggingReachesTheLog) {
    ClsStringArray array;
    EXPECT_FALSE(array.getVerboseLogging());
    // The flag shows as "VerboseLogging: 1" in the header of the next public call's last-error
    // text.
    array.setVerboseLogging(true);
    EXPECT_TRUE(array.getVerboseLogging());
    XString out, text;
    array.GetString(0, out);
    array.getLastErrorText(text);
    EXPECT_NE(std::string(text.getUtf8()).find("VerboseLogging: 1"), std::string::npos);
}

}  // namespace
