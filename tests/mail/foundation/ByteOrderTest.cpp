/*
 * Checks the byte-order helpers against the processor's own order and against a table of known
 * layouts in both orders. Each write goes into a guarded buffer, so a write outside the value's
 * width shows. Reads use the table's bytes directly, so reading and writing are tested apart. Null
 * pointers must be ignored on write and read as zero.
 */
#include "foundation/ByteOrder.h"

#include <bit>
#include <cstring>

#include <gtest/gtest.h>

TEST(ByteOrder, MatchesTheProcessor) {
    EXPECT_EQ(isLittleEndian(), std::endian::native == std::endian::little);
    EXPECT_NE(isLittleEndian(), isBigEndian());
}

struct ByteOrderCase {
    const char* name;
    bool littleEndian;
    int width;           // 2 or 4 bytes
    uint32_t value;
    unsigned char bytes[4];
};
// The high-bit rows put 0x80 and 0xFF at both ends, so a read that sign-extended a byte would give
// a different value.
constexpr ByteOrderCase kByteOrder[] = {
    {"32 little", true, 4, 0x01020304, {0x04, 0x03, 0x02, 0x01}},
    {"32 big", false, 4, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
    {"32 high bit little", true, 4, 0xFF000080, {0x80, 0x00, 0x00, 0xFF}},
    {"32 high bit big", false, 4, 0xFF000080, {0xFF, 0x00, 0x00, 0x80}},
    {"16 little", true, 2, 0xA1B2, {0xB2, 0xA1}},
    {"16 big", false, 2, 0xA1B2, {0xA1, 0xB2}},
};

TEST(ByteOrder, WritesAndReadsInTheChosenOrder) {
    for (const auto& c : kByteOrder) {
        // 0xEE guard bytes surround the value. Writing at out + 1 leaves one guard before it and
        // at least one after it, even at width 4.
        unsigned char out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        if (c.width == 4) {
            writeUint32(c.littleEndian, c.value, out + 1);
            EXPECT_EQ(readUint32(c.littleEndian, c.bytes), c.value) << c.name;
        } else {
            writeUint16(c.littleEndian, static_cast<uint16_t>(c.value), out + 1);
            EXPECT_EQ(readUint16(c.littleEndian, c.bytes), c.value) << c.name;
        }
        EXPECT_EQ(std::memcmp(out + 1, c.bytes, c.width), 0) << c.name;
        EXPECT_EQ(out[0], 0xEE) << c.name << ": wrote before its place";
        EXPECT_EQ(out[1 + c.width], 0xEE) << c.name << ": wrote past its width";
    }
}

TEST(ByteOrder, NullPointersWriteNothingAndReadZero) {
    writeUint32(true, 1, nullptr);
    writeUint16(false, 1, nullptr);
    EXPECT_EQ(readUint32(true, nullptr), 0u);
    EXPECT_EQ(readUint16(false, nullptr), 0u);
}
