/*
 * Tests block padding and UTF-16 unit helpers on DataBuffer. appendPadding is driven by a table of
 * scheme, block size and input size, and the test checks the length added and the value of each
 * added byte. removePadding is fed both sound and corrupt pads: ErrorLines records every error
 * line, so the test can require one fixed message on each failure and silence on each success. The
 * UTF-16 test chains replace, case-change, remove and terminate calls on one buffer that ends in
 * an odd trailing byte.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace {

// Collects each logError text followed by a newline, so the exact number of error lines shows in
// the string.
struct ErrorLines : LogBase {
    std::string errors;
    bool logError(const char* text) override {
        errors.append(text).append("\n");
        return true;
    }
};

// Returns a heap buffer the caller must own. The test wraps it in a unique_ptr at once.
DataBuffer* filled(uint32_t n, unsigned char value = 'x') {
    auto* db = new DataBuffer;
    db->appendCharN(value, n);
    return db;
}

}  // namespace

TEST(DataBufferPadding, SchemesAndBlockSizes) {
    // value is the byte every added byte must equal. -1 means the bytes are random and only their
    // count is checked.
    struct Case { int scheme; uint32_t blockSize; uint32_t size; uint32_t added; int value; };   // value -1: random
    // Scheme 0 adds N bytes of value N and a whole block when the input is already aligned, so 16
    // bytes on a 16-byte block gain 16. A block size of 7 acts as 16: 13 bytes gain 3. Schemes 2
    // and 3 add nothing to an aligned input. Scheme 4 pads with spaces, so 1 byte gains 15.
    // Unknown scheme 9 adds nothing and still succeeds.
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
        if (c.scheme == 1) {
            EXPECT_EQ(db->lastByte(), c.added) << "the last byte counts the padding";
        }
        // The c.value >= 0 condition skips the byte check entirely for the random-fill rows.
        for (uint32_t i = c.size; i < db->getSize() && c.value >= 0; ++i) EXPECT_EQ(db->byteAt(i), c.value);
    }
}

// A pad is taken off only when it is one a padder could have written; any other leaves
// the buffer as it was, under one reason whatever was wrong.
TEST(DataBufferPadding, RemovalTakesOnlySoundPads) {
    // left is the size the buffer must have afterwards: the size without the pad when sound, the
    // full size when rejected.
    struct Case { const char* name; int scheme; uint32_t blockSize; std::string bytes; bool sound; uint32_t left; };
    const std::string sixteen(16, '\x10');
    // Scheme 0 checks that every counted byte equals the count. Scheme 1 reads only the last byte
    // as a length, so 0x99 and 0x42 are accepted. A count of zero, one above the block size, or
    // one above the buffer length is rejected. Scheme 3 is reported sound but removes nothing.
    const Case cases[] = {
        {"three of 3", 0, 16, "abcdefghijklm\x03\x03\x03", true, 13},
        {"a whole block of 16", 0, 16, sixteen, true, 0},
        {"a whole block of 8", 0, 8, std::string(8, '\x08'), true, 0},
        {"one of 1", 0, 8, "abcdefg\x01", true, 7},
        {"scheme 1 reads only the count", 1, 16, "abcdefghijklm\x99\x42\x03", true, 13},
        {"a pad byte differs", 0, 16, "abcdefghijklm\x03\x02\x03", false, 16},
        {"the first counted byte differs", 0, 8, "abcd\x05\x04\x04\x04", false, 8},
        {"zero", 0, 16, std::string("abcdefghijklmno") + '\0', false, 16},
        {"zero, scheme 1", 1, 16, std::string("abcdefghijklmno") + '\0', false, 16},
        {"more than the block", 0, 8, "abcdefghijklmno\x09", false, 16},
        {"more than the block, scheme 1", 1, 16, std::string(31, 'a') + "\x11", false, 32},
        {"more than the buffer", 0, 16, "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20", false, 10},
        {"other schemes keep the content", 3, 16, "abcdefghijklm\x03\x03\x03", true, 16},
        {"nothing to remove from nothing", 0, 16, "", true, 0},
    };
    for (const Case& c : cases) {
        DataBuffer db;
        db.append(c.bytes.data(), uint32_t(c.bytes.size()));
        ErrorLines log;
        // The single "Invalid padding" line is expected whatever the fault was, so the log does
        // not reveal which check failed.
        EXPECT_EQ(db.removePadding(c.scheme, c.blockSize, log), c.sound) << c.name;
        EXPECT_EQ(db.getSize(), c.left) << c.name;
        EXPECT_EQ(log.errors, c.sound ? "" : "Invalid padding\n") << c.name;
    }
}

// Ten bytes hold the five units a ; b ; é, copied without the terminator.
TEST(DataBufferUtf16, UnitHelpers) {
    const char16_t text[] = u"a;b;\u00e9";
    DataBuffer db;
    db.append(text, 10);
    db.appendChar(0x41);   // an odd last byte is no unit
    db.replaceAllUint16(u';', u',');
    db.utf16ToUpper();
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(db.getData()), 5), u"A,B,\u00c9");
    db.utf16ToLower();
    // Removing the two commas leaves three units. The expected size is 6, not 7, so the odd
    // trailing byte is gone after this call.
    db.removeUint16Occurrences(u',');
    EXPECT_EQ(db.getSize(), 6u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(db.getData()), 3), u"ab\u00e9");

    DataBuffer semicolon;
    semicolon.append(u"a;b", 6);
    // The first ';' unit becomes a zero unit and the size shrinks to end just after it: two units,
    // 4 bytes.
    EXPECT_TRUE(semicolon.terminateAtUint16(0x003B));
    EXPECT_EQ(semicolon.getSize(), 4u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(semicolon.getData()), 2), std::u16string(u"a\0", 2));

    DataBuffer odd;
    odd.append("abcde", 5);
    EXPECT_FALSE(odd.terminateAtUint16(u'z'));
    // Even when the unit is not found, an odd final byte is cut off.
    EXPECT_EQ(odd.getSize(), 4u) << "not found: whole units are kept";
    // Asking to terminate at the zero unit itself is rejected.
    EXPECT_FALSE(odd.terminateAtUint16(0));
}
