/*
 * Checks StringBuffer's number and byte formatting: decimal conversion in both directions, the hex
 * forms for writing and decoding bytes, and the probes that count high bytes and test for 7-bit
 * text. Each test builds its buffers on the stack and compares the resulting text or counts
 * directly.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

TEST(StringBufferNumbers, DecimalOutAndIn) {
    struct Case { int32_t value; const char* text; };
    const Case cases[] = {{0, "0"}, {-1, "-1"}, {INT32_MIN, "-2147483648"}, {INT32_MAX, "2147483647"}, {100, "100"}};
    for (const Case& c : cases) {
        char chars[24];
        // intToString writes the digits and a terminator into the caller's array and returns the
        // digit count. INT32_MIN is therefore 11 characters needing 12 bytes.
        EXPECT_EQ(StringBuffer::intToString(c.value, chars), std::strlen(c.text));
        EXPECT_STREQ(chars, c.text);
        StringBuffer sb("n");
        EXPECT_TRUE(sb.appendInt(c.value));
        EXPECT_EQ(std::string(sb.getString()), std::string("n") + c.text);
    }
    char chars[24];
    EXPECT_EQ(StringBuffer::uintToString(UINT32_MAX, chars), 10u);
    EXPECT_STREQ(chars, "4294967295");
    // A null output array gives a length of 0 instead of a write.
    EXPECT_EQ(StringBuffer::intToString(5, nullptr), 0u);
    StringBuffer::int64ToString(INT64_MIN, chars);
    EXPECT_STREQ(chars, "-9223372036854775808");
    StringBuffer sb;
    sb.appendUint32(7);
    // 1 shifted left by 40 is 1099511627776, so its negative form follows the 7 directly, with no
    // separator.
    sb.appendInt64(-(int64_t(1) << 40));
    EXPECT_STREQ(sb.getString(), "7-1099511627776");

    struct Parse { const char* text; int32_t value; };
    const Parse parses[] = {{"-0042x", -42}, {"+7", 7}, {"abc", 0}, {"", 0}, {"-", 0},
                            {"4294967297", 1}};   // accumulated in 32 bits, wrapping
    // intValue takes one sign and leading zeros and stops at the first non-digit. Text with no
    // digits, including a bare sign, reads as 0.
    for (const Parse& p : parses) EXPECT_EQ(StringBuffer(p.text).intValue(), p.value) << p.text;
}

TEST(StringBufferNumbers, HexForms) {
    unsigned char bytes[18];
    for (int i = 0; i < 18; ++i) bytes[i] = static_cast<unsigned char>(i);
    StringBuffer lines;
    EXPECT_TRUE(lines.appendHexLines(bytes, 18));
    // Bytes are written in pairs of two as four hex digits with a space after each pair. After 16
    // bytes that space becomes a newline, and the 17th and 18th bytes start a second line.
    EXPECT_STREQ(lines.getString(), "0001 0203 0405 0607 0809 0A0B 0C0D 0E0F\n1011 ");
    StringBuffer three;
    three.appendHexLines(bytes, 3);
    EXPECT_STREQ(three.getString(), "0001 02") << "an unfinished pair gets no space";

    const unsigned char some[] = {0xAB, 0x01, 0xFF};
    StringBuffer hex, dump;
    EXPECT_TRUE(hex.appendHex(some, 3));
    // A null source adds nothing but still reports success.
    EXPECT_TRUE(hex.appendHex(nullptr, 5));
    EXPECT_STREQ(hex.getString(), "AB01FF");
    // appendHexDump uses lowercase digits and a space after every byte, unlike appendHex, which is
    // uppercase and unspaced.
    dump.appendHexDump(some, 3);
    EXPECT_STREQ(dump.getString(), "ab 01 ff ");

    struct Decode { const char* digits; std::string bytes; };
    // An odd digit count decodes as if a leading 0 were present, so three digits give two bytes.
    const Decode decodes[] = {{"ABC", std::string("\x0A\xBC", 2)}, {"ab01ff", "\xAB\x01\xFF"}, {"", ""}};
    for (const Decode& d : decodes) {
        DataBuffer db;
        EXPECT_TRUE(StringBuffer(d.digits).hexDecodeToDb(db));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()), d.bytes) << d.digits;
    }
}

TEST(StringBufferNumbers, CharsetTests) {
    StringBuffer sb;
    sb.appendN("ab\x80\x81\xE9", 5);
    uint32_t high = 0, marked = 0;
    // Of the three bytes at or above 0x80, all are counted in high but only one in marked.
    sb.countHighBytes(high, marked);
    EXPECT_EQ(high, 3u);
    EXPECT_EQ(marked, 1u);
    // is7bit(n) looks at the first n bytes only: the first 2 are ASCII and the third is 0x80.
    EXPECT_TRUE(sb.is7bit(2));
    EXPECT_FALSE(sb.is7bit(3));
    EXPECT_FALSE(sb.is7bit(0)) << "0 means the whole text";
    EXPECT_FALSE(sb.is7bit(99));
}
