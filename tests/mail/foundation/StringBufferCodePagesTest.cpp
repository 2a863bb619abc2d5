/*
 * Tests StringBuffer's conversions between code pages and its loading of files. Whole-text
 * conversion takes the source and target page, and the ANSI helpers follow Psdk's ANSI code page,
 * which the fixture sets before each test. replaceCharUtf8 matches single ANSI bytes against UTF-8
 * characters. loadFromFile appends a file to the existing text and decides its encoding from a
 * byte-order mark found in the file's own bytes. It refuses odd-length UTF-16, files too big for a
 * 32-bit size and missing files, leaving the text untouched in each case.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "foundation/Logger.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "mail/foundation/TempFolder.h"
#include "mail/TestText.h"

namespace {

class StringBufferCodePages : public testing::Test {
protected:
    // The ANSI page is a library-wide setting, so it is fixed here to keep the ANSI helpers
    // independent of what other tests set.
    void SetUp() override { Psdk::setAnsiCodePage(1252); }
};

}  // namespace

TEST_F(StringBufferCodePages, WholeTextConversions) {
    struct Case { const char* text; int from, to; std::string converted; };
    const Case cases[] = {
        {"caf\xE9 \x80", 1252, 65001, "caf\xC3\xA9 \xE2\x82\xAC"},
        {"caf\xC3\xA9", 65001, 28591, "caf\xE9"},
        {"\x82\x81", 437, 65001, "\xC3\xA9\xC3\xBC"},
        {"plain", 437, 65001, "plain"},      // 7-bit: left as it is
        {"abc", 0, 65001, "abc"},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.text);
        // Each conversion reports success, including text that is already 7-bit and a source page
        // of 0, both of which come back unchanged.
        EXPECT_TRUE(sb.convertEncoding(c.from, c.to));
        EXPECT_EQ(textOf(sb), c.converted) << c.text << " " << c.from << "->" << c.to;
    }
    // The round trip checks that ansiToUtf8/utf8ToAnsi and convertFromAnsi/convertToAnsi each
    // restore the original byte.
    StringBuffer sb("\xE9");
    sb.ansiToUtf8();
    EXPECT_EQ(textOf(sb), "\xC3\xA9");
    sb.utf8ToAnsi();
    EXPECT_EQ(textOf(sb), "\xE9");
    sb.convertFromAnsi(850);
    EXPECT_EQ(textOf(sb), "\x82");
    sb.convertToAnsi(850);
    EXPECT_EQ(textOf(sb), "\xE9");
}

TEST_F(StringBufferCodePages, ReplaceCharUtf8WorksOnCharacters) {
    struct Case { const char* text; char from, to; const char* result; };
    const Case cases[] = {
        {"caf\xC3\xA9", '\xE9', 'e', "cafe"},               // an ANSI é finds the UTF-8 é
        {"a.b", '.', '\xE9', "a\xC3\xA9" "b"},              // and is written as UTF-8
        {"x.\xC3\xA9.", '.', '-', "x-\xC3\xA9-"},
        {"abc", '\xE9', 'e', "abc"},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.text);
        // True is expected even when nothing matches, as in the last case.
        EXPECT_TRUE(sb.replaceCharUtf8(c.from, c.to));
        EXPECT_EQ(textOf(sb), c.result) << c.text;
    }
}

// UTF-16 files in either byte order become UTF-8 and a UTF-8 mark is dropped. A file holding only
// the mark is kept as bytes, and an empty file leaves the text as it was.
TEST_F(StringBufferCodePages, LoadFromFileLooksForTheMarkInTheFile) {
    TempFolder folder;
    struct Case { const char* before; std::string file; std::string result; };
    const Case cases[] = {
        {"", std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {"", std::string("\xFE\xFF\0h\0\xE9", 6), "h\xC3\xA9"},
        {"", "\xEF\xBB\xBF" "abc", "abc"},
        {"", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},                            // a mark alone stays
        {"x", "\xEF\xBB\xBF" "abc", "xabc"},                             // after earlier text too
        {"\xFF\xFE", "plain", "\xFF\xFE" "plain"},                       // the earlier text's bytes are no mark
        {"head:", std::string("\xFF\xFE\xE9\0", 4), "head:\xC3\xA9"},
        {"keep", "", "keep"},
    };
    // A counter gives each case its own file name so no case reads an earlier case's file.
    int n = 0;
    for (const Case& c : cases) {
        XString path;
        path.setFromUtf8(folder.write("f" + std::to_string(n++), c.file).c_str());
        Logger log;
        StringBuffer sb(c.before);
        EXPECT_TRUE(sb.loadFromFile(path, log)) << c.before;
        EXPECT_EQ(textOf(sb), c.result) << "after " << c.before;
    }
    XString missing;
    missing.setFromUtf8(folder.file("missing").c_str());
    Logger log;
    StringBuffer sb("kept");
    // A missing file fails and leaves the existing text in place.
    EXPECT_FALSE(sb.loadFromFile(missing, log));
    EXPECT_EQ(textOf(sb), "kept");
}

// An odd byte count cannot be UTF-16 throughout: rather than lose its last character
// unseen, the load fails and the text stays as it was.
TEST_F(StringBufferCodePages, LoadFromFileRefusesUtf16ItCannotConvertWhole) {
    TempFolder folder;
    // Each file is a mark plus three bytes, one short of a whole second UTF-16 unit.
    const std::string files[] = {std::string("\xFF\xFEh\0i", 5), std::string("\xFE\xFF\0h\0", 5)};
    int n = 0;
    for (const std::string& file : files) {
        XString path;
        path.setFromUtf8(folder.write("odd" + std::to_string(n++), file).c_str());
        Logger log;
        StringBuffer sb("kept");
        EXPECT_FALSE(sb.loadFromFile(path, log));
        EXPECT_EQ(textOf(sb), "kept");
        StringBuffer errors;
        log.getErrorText(errors);
        EXPECT_NE(std::string(errors.getString()).find("Failed to convert UTF-16 file data to utf-8"), std::string::npos)
            << errors.getString();
    }
}

// Sparse files cost no disk space: one just below 4 GiB, whose spare bytes would wrap the
// request into a tiny one, and one of 4 GiB and more, which the 32-bit size cannot describe.
TEST_F(StringBufferCodePages, LoadFromFileRefusesWhatCannotFit) {
    TempFolder folder;
    struct Case { int64_t size; const char* error; };
    const Case cases[] = {
        {int64_t(0xFFFFFFFE), "Out of memory reading file into string m_buffer"},
        {(int64_t(1) << 32) + 10, "Failed to get file size when loading string from file"},
    };
    for (const Case& c : cases) {
        const std::string name = folder.file("big" + std::to_string(c.size));
        // truncate extends the empty file to the wanted size without writing data.
        ASSERT_EQ(truncate(folder.write("big" + std::to_string(c.size), "").c_str(), c.size), 0);
        XString path;
        path.setFromUtf8(name.c_str());
        Logger log;
        StringBuffer sb("kept");
        EXPECT_FALSE(sb.loadFromFile(path, log)) << c.size;
        EXPECT_EQ(textOf(sb), "kept");
        StringBuffer errors;
        log.getErrorText(errors);
        EXPECT_NE(std::string(errors.getString()).find(c.error), std::string::npos) << errors.getString();
    }
}
