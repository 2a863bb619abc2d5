// The stored tables, their decoder and the process-wide slots.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AllocSeam.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "text/CodePageTableTexts.h"
#include "text/CodePageTables.h"
#include "text/EncodingConvert.h"

namespace {

// Counts the units that a table text maps to one byte and to two bytes.
struct RecordCounts {
    int singles = 0;
    int doubles = 0;
};

RecordCounts countRecords(const char* text) {
    LogNull log;
    HashConvert table;
    table.setBucketCount(7669);
    loadTableText(text, table, true, log);
    RecordCounts counts;
    for (uint32_t unit = 0; unit < 0x10000; ++unit) {
        uint8_t value[256];
        uint32_t length = 0;
        table.lookup2(uint8_t(unit), uint8_t(unit >> 8), value, length);
        if (length == 1) ++counts.singles;
        if (length == 2) ++counts.doubles;
    }
    return counts;
}

struct TextCase {
    int codePage;
    size_t length;
    int singles;
    int doubles;
};

TEST(CodePageTableTexts, HaveTheirKnownLengthsAndRecordCounts) {
    const TextCase cases[] = {
        {932, 22157, 70, 9206},   {936, 33529, 3, 23940},   {949, 29289, 3, 17236},
        {950, 33213, 3, 19710},   {1361, 17481, 16, 17252}, {51949, 19069, 3, 8414},
        {51936, 33529, 3, 23940}, {52936, 33529, 3, 23940},
        {51932, 21661, 7, 9269},   // not the published figure; see the generator
    };
    for (const TextCase& c : cases) {
        const char* text = codePageTableText(c.codePage);
        ASSERT_NE(text, nullptr) << c.codePage;
        EXPECT_EQ(text[0], 'c') << c.codePage;
        EXPECT_EQ(std::strlen(text), c.length) << c.codePage;
        const RecordCounts counts = countRecords(text);
        EXPECT_EQ(counts.singles, c.singles) << c.codePage;
        EXPECT_EQ(counts.doubles, c.doubles) << c.codePage;
    }
    EXPECT_STREQ(codePageTableText(20127), "xYXUgoAAAAAA=");
    EXPECT_EQ(std::strlen(macJapanesePatchText()), 509u);
    EXPECT_EQ(std::strlen(codePageTableText(870)), 481u);   // the longest single-byte text
    EXPECT_EQ(codePageTableText(12345), nullptr);
}

std::string units(const DataBuffer& utf16) {
    std::string hex;
    char item[8];
    for (uint32_t i = 0; i + 1 < utf16.getSize(); i += 2) {
        std::snprintf(item, sizeof item, "%04X ", utf16.getData()[i] | utf16.getData()[i + 1] << 8);
        hex += item;
    }
    return hex;
}

std::string decode(int codePage, const std::string& bytes, bool* ok = nullptr) {
    LogNull log;
    DataBuffer out;
    const bool result = EncodingConvert().EncConvert(codePage, 1200, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                     uint32_t(bytes.size()), out, log);
    if (ok) *ok = result;
    return units(out);
}

std::string encode(int codePage, const std::u16string& text, bool* ok = nullptr) {
    LogNull log;
    DataBuffer out;
    const bool result = EncodingConvert().EncConvert(1200, codePage, reinterpret_cast<const uint8_t*>(text.data()),
                                                     uint32_t(text.size() * 2), out, log);
    if (ok) *ok = result;
    return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

TEST(CodePageTables, KeepTheirDeviationsFromThePublishedPages) {
    bool ok = false;
    // 28591 is read and written as windows-1252.
    EXPECT_EQ(decode(28591, "\x80"), "20AC ");
    EXPECT_EQ(encode(28591, u"\u20AC"), "\x80");
    EXPECT_EQ(decode(28591, "\x81", &ok), "");
    EXPECT_FALSE(ok);
    // 20127 writes U+00A0 as a space and reads nothing from 0x80 on.
    EXPECT_EQ(encode(20127, u"a\u00A0b"), "a b");
    EXPECT_EQ(decode(20127, " "), "0020 ");
    for (int b = 0x80; b <= 0xFF; ++b) EXPECT_EQ(decode(20127, std::string(1, char(b))), "") << b;
    // 20269 shares the table of 20261.
    for (int b = 1; b <= 0xFF; ++b)
        EXPECT_EQ(decode(20269, std::string(1, char(b))), decode(20261, std::string(1, char(b)))) << b;
    // 932: the extra single bytes, U+00A5 written as 0x5C, and the NEC-selected IBM codes
    // that are only ever written as their IBM form.
    EXPECT_EQ(decode(932, "\x80\xA0\xFD\xFE\xFF"), "0080 F8F0 F8F1 F8F2 F8F3 ");
    EXPECT_EQ(encode(932, u"\u00A5\u00A0"), "\x5C ");
    EXPECT_EQ(decode(932, "\xED\x40", &ok), "0040 ");   // the lead byte is dropped
    EXPECT_FALSE(ok);
    EXPECT_EQ(decode(932, "\xFA\x5C"), "7E8A ");
    EXPECT_EQ(encode(932, u"\u7E8A"), "\xFA\x5C");
}

// No published source gives these pages exactly; the tables keep what the generator chose
// (see tools/codepages/generate_tables.py). A unit of 0 means the byte has no mapping.
TEST(CodePageTables, PagesWithoutAnExactSourceKeepTheChosenMappings) {
    const struct { int codePage; uint8_t byte; uint16_t unit; } cases[] = {
        // 10005, Mac Hebrew: the package's table with its private-use cells; 0xCB unmapped.
        {10005, 0x41, 0x0041}, {10005, 0x80, 0x00C4}, {10005, 0xA0, 0xF7FC}, {10005, 0xA6, 0x20AA},
        {10005, 0xC5, 0x05BD}, {10005, 0xCA, 0x00A0}, {10005, 0xCB, 0}, {10005, 0xE0, 0x05D0},
        {10005, 0xFF, 0xF826},
        // 10021, Mac Thai: listed byte by byte, the ASCII controls 0x01 and 0x7F added.
        {10021, 0x01, 0x0001}, {10021, 0x41, 0x0041}, {10021, 0x7F, 0x007F}, {10021, 0x80, 0x00AB},
        {10021, 0x83, 0}, {10021, 0xA1, 0x0E01}, {10021, 0xDB, 0xFEFF}, {10021, 0xDC, 0x200B},
        {10021, 0xEE, 0x2122}, {10021, 0xFC, 0},
        // 20924, EBCDIC Latin-9: SOH at 0x01 and U+0178 at 0xB9, both missing from the package.
        {20924, 0x01, 0x0001}, {20924, 0x9F, 0x20AC}, {20924, 0xB9, 0x0178}, {20924, 0xC1, 0x0041},
        {20924, 0xFF, 0x009F}, {20924, 0x4A, 0x00DD},
    };
    for (const auto& c : cases) {
        bool ok = false;
        char expected[8] = "";
        if (c.unit) std::snprintf(expected, sizeof expected, "%04X ", c.unit);
        EXPECT_EQ(decode(c.codePage, std::string(1, char(c.byte)), &ok), expected) << c.codePage << " " << int(c.byte);
        EXPECT_EQ(ok, c.unit != 0) << c.codePage << " " << int(c.byte);
        // After a letter, so that U+FEFF is not read as a byte-order mark.
        if (c.unit) {
            EXPECT_EQ(encode(c.codePage, u"A" + std::u16string(1, char16_t(c.unit))),
                      encode(c.codePage, u"A") + char(c.byte)) << c.codePage << " " << int(c.byte);
        }
    }
}

TEST(CodePageTables, MacJapaneseIsTheShiftJisTablePatched) {
    LogNull log;
    loadToUnicodeTable(10001, log);
    EXPECT_NE(fromUnicodeTable(10001), nullptr);   // built on the way
    EXPECT_EQ(decode(10001, "\xFD" "A\xA0"), "00A9 0041 00A0 ");
    EXPECT_EQ(encode(10001, u"\u2122"), "\xFE");
    bool ok = true;
    EXPECT_EQ(encode(10001, u"\u00A5", &ok), "");
    EXPECT_FALSE(ok);
    // One of the two-byte mappings the patch adds: circled digits live in row 0x85.
    EXPECT_EQ(decode(10001, "\x85\x40"), "2460 ");
    EXPECT_EQ(encode(10001, u"\u2460"), "\x85\x40");
    EXPECT_EQ(encode(932, u"\u2460"), "\x87\x40");
}

TEST(CodePageTables, EucJpAnswersATwiceListedSequenceWithItsFirstUnit) {
    EXPECT_EQ(decode(51932, "\xF5\xA1"), "E000 ");
    EXPECT_EQ(encode(51932, u"\uE000\uE3AC"), "\xF5\xA1\xF5\xA1");
    EXPECT_EQ(decode(51932, "\x8E\xB1\xB0\xA1"), "FF71 4E9C ");
}

TEST(CodePageTables, GbkPagesShareOnePairOfSlots) {
    LogNull log;
    loadFromUnicodeTable(52936, log);
    loadToUnicodeTable(936, log);
    EXPECT_NE(fromUnicodeTable(936), nullptr);
    EXPECT_EQ(fromUnicodeTable(936), fromUnicodeTable(52936));
    EXPECT_EQ(toUnicodeHash(936), toUnicodeHash(52936));
    EXPECT_EQ(toUnicodeHash(51936), nullptr);   // 51936 keeps slots of its own
    EXPECT_EQ(decode(52936, "~{\xB0\xA1"), decode(936, "~{\xB0\xA1"));
}

TEST(TableText, StoredTextMapsOneByteAndSetsTheAsciiFlag) {
    LogNull log;
    HashConvert table;
    table.setBucketCount(269);
    loadTableText("xYXUgoAAAAAA=", table, true, log);
    EXPECT_TRUE(table.getAsciiFlag());
    uint8_t value[4];
    uint32_t length = 0;
    table.lookup2(0xA0, 0x00, value, length);
    ASSERT_EQ(length, 1u);
    EXPECT_EQ(value[0], 0x20);
    for (uint32_t unit = 0; unit < 0x10000; ++unit) {
        if (unit == 0xA0) continue;
        table.lookup2(uint8_t(unit), uint8_t(unit >> 8), value, length);
        ASSERT_EQ(length, 0u) << unit;
    }
}

TEST(TableText, BrokenOrMisplacedTextsLeaveTheTableAsItWas) {
    LogNull log;
    std::string badMagic = codePageTableText(932);
    badMagic.replace(1, 4, "AAAA");   // the first three payload bytes of the magic become 0
    HashConvert table;
    table.setBucketCount(4919);
    loadTableText(badMagic.c_str(), table, false, log);
    loadTableText("x", table, false, log);          // no payload
    loadTableText("c!!!!", table, false, log);      // no Base64
    uint8_t value[4];
    uint32_t length = 0;
    table.lookup2(0x88, 0x9F, value, length);
    EXPECT_EQ(length, 0u);
    EXPECT_FALSE(table.getAsciiFlag());
    // A patch list read in the to-Unicode orientation only sets the ASCII flag.
    loadTableText(macJapanesePatchText(), table, false, log);
    EXPECT_TRUE(table.getAsciiFlag());
    for (int b = 0x80; b <= 0xFF; ++b) {
        const uint8_t key = uint8_t(b);
        table.lookup(&key, 1, value, length);
        EXPECT_EQ(length, 0u);
    }
}

TEST(TableText, CutOffBodiesDecodeAsFarAsTheyGo) {
    HashConvert table;
    table.setBucketCount(17);
    // One single-byte record (0x80 <-> U+20AC), then a double-byte record cut in half.
    const uint8_t body[] = {0x80, 0xAC, 0x20, 0x00, 0x41, 0x88};
    decodeDeltaList(body, sizeof body, table, false);
    uint8_t value[4];
    uint32_t length = 0;
    const uint8_t key = 0x80;
    table.lookup(&key, 1, value, length);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(value[0] | value[1] << 8, 0x20AC);
    applyPatchList(body, 3, table);   // a removal list without its terminator
}

TEST(UnicodeLookup, AsciiFlagWinsOverListedLowBytes) {
    HashConvert table;
    table.setBucketCount(283);
    table.setAsciiFlag(true);
    const uint8_t byte = 0x41, unit[] = {0x91, 0x03};
    table.insert(&byte, 1, unit, 2);
    const uint8_t high = 0xC1;
    table.insert(&high, 1, unit, 2);
    UnicodeLookup lookup;
    fillUnicodeLookup(table, lookup);
    for (int b = 1; b < 0x80; ++b) EXPECT_EQ(lookup.units[b], b);
    EXPECT_EQ(lookup.units[0], 0);
    EXPECT_EQ(lookup.units[0xC1], 0x0391);
    EXPECT_EQ(lookup.units[0xC2], 0);
}

// Eight threads convert through pages that no one has loaded yet; whichever thread wins
// the race, every thread ends up with the one published table and the same result.
// (No other test of this program converts through 1257 or 950.)
TEST(CodePageTables, ConcurrentFirstUsePublishesOneTablePerSlot) {
    for (int codePage : {1257, 950}) {
        ASSERT_EQ(fromUnicodeTable(codePage), nullptr) << codePage;
        ASSERT_EQ(toUnicodeLookup(codePage), nullptr) << codePage;
        ASSERT_EQ(toUnicodeHash(codePage), nullptr) << codePage;
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        std::vector<const void*> seenFrom(8), seenTo(8);
        std::vector<std::string> results(8);
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                ++ready;
                while (ready < 8) std::this_thread::yield();
                results[t] = decode(codePage, "\xA4\x40\xE0") + encode(codePage, u"\u4E00\u0105");
                seenFrom[t] = fromUnicodeTable(codePage);
                seenTo[t] = codePage == 1257 ? static_cast<const void*>(toUnicodeLookup(codePage))
                                             : static_cast<const void*>(toUnicodeHash(codePage));
            });
        }
        for (auto& thread : threads) thread.join();
        ASSERT_NE(seenFrom[0], nullptr);
        ASSERT_NE(seenTo[0], nullptr);
        EXPECT_EQ(results[0], codePage == 1257 ? "00A4 0040 0105 \xE0" : "4E00 \xA4\x40") << codePage;
        for (int t = 1; t < 8; ++t) {
            EXPECT_EQ(seenFrom[t], seenFrom[0]) << codePage;
            EXPECT_EQ(seenTo[t], seenTo[0]) << codePage;
            EXPECT_EQ(results[t], results[0]) << codePage;
        }
    }
}

}  // namespace

namespace {

TEST(CodePageTables, ALoaderThatRunsOutOfMemoryPublishesNothingAndTriesAgainLater) {
    LogNull log;
    {
        AllocSeam::ScopedFailure failing(1);   // the table object itself
        loadFromUnicodeTable(1250, log);
        loadToUnicodeTable(1250, log);
    }
    EXPECT_EQ(fromUnicodeTable(1250), nullptr);
    {
        AllocSeam::ScopedFailure failing(2);   // the bucket array
        loadFromUnicodeTable(1250, log);
    }
    EXPECT_EQ(fromUnicodeTable(1250), nullptr);
    loadFromUnicodeTable(1250, log);
    EXPECT_NE(fromUnicodeTable(1250), nullptr);

    // Running out in the middle of a conversion fails it without a crash.
    AllocSeam::failAllAllocations();
    bool ok = true;
    const std::string out = decode(1251, "\xC0\xC1", &ok);
    AllocSeam::disarm();
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "");
}

}  // namespace
