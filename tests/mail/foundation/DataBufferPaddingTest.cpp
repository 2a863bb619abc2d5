#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"

namespace {

std::vector<unsigned char> bytesOf(const DataBuffer& db) { return {db.getData(), db.getData() + db.getSize()}; }

DataBuffer* filled(uint32_t n, unsigned char value = 'x') {
    auto* db = new DataBuffer;
    db->appendCharN(value, n);
    return db;
}

}  // namespace

TEST(DataBufferPadding, SchemesAndBlockSizes) {
    struct Case { int scheme; uint32_t blockSize; uint32_t size; uint32_t added; int value; };   // value -1: random
    const Case cases[] = {
        {0, 16, 16, 16, 16}, {0, 16, 13, 3, 3}, {0, 8, 13, 3, 3}, {0, 7, 13, 3, 3},   // 7 means 16
        {0, 8, 8, 8, 8},     {1, 16, 13, 3, -1}, {1, 8, 16, 8, -1}, {2, 16, 13, 3, -1},
        {2, 16, 32, 0, 0},   {3, 8, 16, 0, 0},  {3, 8, 13, 3, 0},   {4, 16, 1, 15, ' '},
        {9, 16, 13, 0, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DataBuffer> db(filled(c.size));
        EXPECT_TRUE(db->appendPadding(c.scheme, c.blockSize));
        ASSERT_EQ(db->getSize(), c.size + c.added) << "scheme " << c.scheme << " on " << c.size;
        if (c.scheme == 1) EXPECT_EQ(db->lastByte(), c.added) << "the last byte counts the padding";
        for (uint32_t i = c.size; i < db->getSize() && c.value >= 0; ++i) EXPECT_EQ(db->byteAt(i), c.value);
    }
}

TEST(DataBufferPadding, RemovalTrustsTheLastByteWithinTheBuffer) {
    struct Case { int scheme; uint32_t size; unsigned char last; uint32_t left; };
    const Case cases[] = {{0, 16, 3, 13}, {1, 16, 16, 0}, {0, 10, 0x20, 0}, {3, 16, 3, 16}, {0, 16, 0, 16}};
    LogNull log;
    for (const Case& c : cases) {
        std::unique_ptr<DataBuffer> db(filled(c.size - 1));
        db->appendChar(c.last);
        EXPECT_TRUE(db->removePadding(c.scheme, 16, log));
        EXPECT_EQ(db->getSize(), c.left) << "scheme " << c.scheme << " last " << int(c.last);
    }
}

TEST(DataBufferUtf16, UnitHelpers) {
    const char16_t text[] = u"a;b;\u00e9";
    DataBuffer db;
    db.append(text, 10);
    db.appendChar(0x41);   // an odd last byte is no unit
    db.replaceAllUint16(u';', u',');
    db.utf16ToUpper();
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(db.getData()), 5), u"A,B,\u00c9");
    db.utf16ToLower();
    db.removeUint16Occurrences(u',');
    EXPECT_EQ(db.getSize(), 6u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(db.getData()), 3), u"ab\u00e9");

    DataBuffer semicolon;
    semicolon.append(u"a;b", 6);
    EXPECT_TRUE(semicolon.terminateAtUint16(0x003B));
    EXPECT_EQ(semicolon.getSize(), 4u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(semicolon.getData()), 2), std::u16string(u"a\0", 2));

    DataBuffer odd;
    odd.append("abcde", 5);
    EXPECT_FALSE(odd.terminateAtUint16(u'z'));
    EXPECT_EQ(odd.getSize(), 4u) << "not found: whole units are kept";
    EXPECT_FALSE(odd.terminateAtUint16(0));
}
