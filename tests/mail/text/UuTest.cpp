/*
 * Tests uuencoding. Encode writes a begin line with mode and name, data lines, a closing grave
 * accent and "end". The decoders read one block, read text with or without a begin line, or scan a
 * whole body for every encoded file. The helpers wrap encoding into a std::string and split off
 * the data lines so line lengths can be checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "text/Uu.h"
#include "mail/TestText.h"

namespace {

// With null mode and name the encoder writes "644" and "file.dat", as the first expectation below
// shows. An empty input gives no text at all.
std::string encoded(const std::string& bytes, const char* mode = nullptr, const char* name = nullptr) {
    DataBuffer in;
    in.append(bytes.data(), uint32_t(bytes.size()));
    StringBuffer out;
    EXPECT_TRUE(Uu().encode(in, mode, name, out));
    return std::string(out.getString(), out.getSize());
}

// The data lines of an encoding (between the begin line and the closing grave accent).
std::vector<std::string> dataLines(const std::string& text) {
    std::vector<std::string> lines;
    // The first CR LF ends the begin line. Data lines follow up to a line that holds only the
    // grave accent.
    size_t start = text.find("\r\n") + 2;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        if (line == "`") break;
        lines.push_back(line);
    }
    return lines;
}

TEST(UuEncode, WritesTheBeginLineDataAndClosing) {
    // Three bytes give one line: the length character '#' (32 + 3) and one group of four
    // characters.
    EXPECT_EQ(encoded("Cat"), "begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n");
    // Blanks around mode and name are trimmed, including the CR LF at the end of the name, but the
    // space inside "a b.txt" stays; the first 19 characters are exactly the begin line and its CR
    // LF.
    EXPECT_EQ(encoded("Cat", " 600\t", "  a b.txt \r\n").substr(0, 19), "begin 600 a b.txt\r\n");
    EXPECT_EQ(encoded(""), "");

    // 45 bytes fill one line: 'M' (32 + 45) and 15 groups of four, 61 characters. A 46th byte
    // starts a second line of '!' (32 + 1) and one group, 5 characters.
    const auto full = dataLines(encoded(std::string(45, 'x')));
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0][0], 'M');
    EXPECT_EQ(full[0].size(), 61u);
    const auto longer = dataLines(encoded(std::string(46, 'x')));
    ASSERT_EQ(longer.size(), 2u);
    EXPECT_EQ(longer[1].substr(0, 1), "!");
    EXPECT_EQ(longer[1].size(), 5u);
    // A zero value is a space in the first position of a group and a grave accent elsewhere.
    EXPECT_EQ(dataLines(encoded(std::string(3, '\0'))), std::vector<std::string>{"# ```"});
}

TEST(UuDecode, ReadsWhatItWrites) {
    // Byte i is i * 37 + 11, wrapped into a char, so the lengths around the 45-byte line size
    // carry many different byte values. Each round trip also checks that the name of the begin
    // line, spaces included, is kept in fileName.
    for (size_t length : {1, 2, 3, 44, 45, 46, 90, 91, 300}) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i) bytes += char(i * 37 + 11);
        DataBuffer out;
        Uu uu;
        ASSERT_TRUE(uu.decodeText(encoded(bytes, "600", "x y.bin").c_str(), true, out)) << length;
        EXPECT_EQ(bytesOf(out), bytes) << length;
        EXPECT_STREQ(uu.fileName().getString(), "x y.bin");
    }
}

TEST(UuDecode, BeginLineFields) {
    struct Case {
        const char* text;
        bool found;
        const char* mode;
        const char* name;
    };
    // decodeOne reports whether a begin line with an octal mode and a name was found; "0644" comes
    // back as "644". When it fails, mode, name and output all stay empty. A begin line may follow
    // other text.
    const Case cases[] = {
        {"begin 0644 x.bin\n#0V%T\n`\nend\n", true, "644", "x.bin"},
        {"begin 644\n#0V%T\n", false, "", ""},            // no name
        {"BEGIN 644 x\n#0V%T\n", false, "", ""},          // the line is found, but "begin %o" does not match
        {"begin again\n#0V%T\n", false, "", ""},
        {"prose\r\nbegin 755 a b\r\n#0V%T\r\n`\r\nend\r\n", true, "755", "a b"},
        {"no begin line at all", false, "", ""},
    };
    for (const Case& c : cases) {
        DataBuffer out;
        StringBuffer mode, name;
        EXPECT_EQ(Uu().decodeOne(c.text, out, mode, name), c.found) << c.text;
        EXPECT_STREQ(mode.getString(), c.mode) << c.text;
        EXPECT_STREQ(name.getString(), c.name) << c.text;
        EXPECT_EQ(bytesOf(out), c.found ? "Cat" : "") << c.text;
    }

    Uu uu;
    DataBuffer out;
    // A tab between mode and name works as well as a space.
    ASSERT_TRUE(uu.decodeText("begin 644\tx.bin\n#0V%T\n", true, out));
    EXPECT_STREQ(uu.fileName().getString(), "x.bin");
    EXPECT_FALSE(uu.decodeText("BEGIN 644 x\n#0V%T\n", true, out));
    // Without the flag the data starts at once; a name of the last decode is forgotten.
    ASSERT_TRUE(uu.decodeText("#0V%T\n", false, out));
    // "CatCat" shows decodeText appends to out: the earlier "Cat" is still there.
    EXPECT_EQ(bytesOf(out), "CatCat");
    EXPECT_STREQ(uu.fileName().getString(), "");
}

TEST(UuDecode, DataLinesEndWhereTheTextSays) {
    struct Case {
        const char* data;
        const char* bytes;
    };
    const Case cases[] = {
        {"#0V%T\r\n`\r\nend\r\n", "Cat"},
        {"#0V%T\r\nend\r\n", "Cat"},                // "end" without the zero-length line
        {"#0V%T", "Cat"},                           // no line break after the last line
        {"#0V%T\n#0V%T\n \n#0V%T\n", "CatCat"},      // a space is a zero-length line too
        {"!,", "0"},                                // characters past the end count as 0
    };
    for (const Case& c : cases) {
        DataBuffer out;
        ASSERT_TRUE(Uu().decodeText(c.data, false, out)) << c.data;
        EXPECT_EQ(bytesOf(out), c.bytes) << c.data;
    }
}

TEST(UuDecodeAll, FindsEveryFileInABody) {
    // The body holds a begin line inside prose, the words "begin again" that form no file, and an
    // encoded block. decodeAll returns the count and adds one DataBuffer and one name per file, in
    // the order found. The arrays own their items, so they free them.
    const std::string body = "Hello,\r\nsee begin 644 a.txt\r\n#0V%T\r\n`\r\nend\r\n"
                             "and begin again here.\r\n" +
                             encoded("Dog!", "600", "b.bin") + "bye\r\n";
    ExtPtrArray files, names;
    files.ownsItems = names.ownsItems = true;
    ASSERT_EQ(Uu().decodeAll(body.c_str(), files, names), 2);
    EXPECT_EQ(bytesOf(*static_cast<DataBuffer*>(files.elementAt(0))), "Cat");
    EXPECT_EQ(bytesOf(*static_cast<DataBuffer*>(files.elementAt(1))), "Dog!");
    EXPECT_STREQ(names.sbAt(0)->getString(), "a.txt");
    EXPECT_STREQ(names.sbAt(1)->getString(), "b.bin");

    DataBuffer buffer;
    buffer.append(body.data(), uint32_t(body.size()));
    ExtPtrArray moreFiles, moreNames;
    moreFiles.ownsItems = moreNames.ownsItems = true;
    EXPECT_EQ(Uu().decodeAllFromBuffer(buffer, moreFiles, moreNames), 2);
    // decodeAllFromBuffer finds the same two files and leaves the buffer as it was.
    EXPECT_EQ(bytesOf(buffer), body);
}

TEST(UuDecodeAll, ProseAndRepeatedBeginWordsAreNoFiles) {
    ExtPtrArray files, names;
    files.ownsItems = names.ownsItems = true;
    EXPECT_EQ(Uu().decodeAll("We begin at nine and begin again at ten.\r\n", files, names), 0);

    std::string hostile;
    // 100000 "begin" words that never form a begin line give no file.
    for (int i = 0; i < 100000; ++i) hostile += "begin now ";
    EXPECT_EQ(Uu().decodeAll(hostile.c_str(), files, names), 0);

    // One begin line holding many begin words is one file, decoded once.
    std::string repeated;
    // The 50000 words sit on one line, so they are one begin line and give one file.
    for (int i = 0; i < 50000; ++i) repeated += "begin 644 ";
    repeated += "x\n#0V%T\n`\nend\n";
    EXPECT_EQ(Uu().decodeAll(repeated.c_str(), files, names), 1);
    ASSERT_EQ(files.getSize(), 1);
    EXPECT_EQ(bytesOf(*static_cast<DataBuffer*>(files.elementAt(0))), "Cat");
}

}  // namespace
