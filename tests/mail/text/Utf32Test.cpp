/*
 * Tests the UTF-8 validity check and the conversions between UTF-8 and UTF-32 held in DataBuffers,
 * with bytes written as hex through TextTestSupport.
 */
#include <gtest/gtest.h>

#include "foundation/DataBuffer.h"
#include "text/Utf32.h"
#include "TextTestSupport.h"

namespace {

TEST(IsLegalUtf8, FollowsRfc3629ButAcceptsEncodedSurrogates) {
    // Overlong forms (C0 80, E0 80 80, F0 8F BF BF), values past U+10FFFF (F4 90 80 80, F5 ...), a
    // lone continuation byte and a broken sequence are refused; ED A0 80, a surrogate half, is
    // accepted.
    const struct { const char* bytes; bool legal; } cases[] = {
        {"41", true},         {"C0 80", false},      {"E0 80 80", false},    {"F4 90 80 80", false},
        {"F5 80 80 80", false}, {"ED A0 80", true}, {"F0 9F 98 80", true},   {"F4 8F BF BF", true},
        {"C2 A9", true},      {"80", false},         {"E2 82 41", false},    {"F0 8F BF BF", false},
    };
    for (const auto& c : cases) {
        const std::string bytes = fromHex(c.bytes);
        EXPECT_EQ(isLegalUtf8(bytesOf(bytes), int(bytes.size())), c.legal) << c.bytes;
    }
    EXPECT_FALSE(isLegalUtf8(bytesOf("AAAAA"), 5));
}

TEST(Utf8ToUtf32, WritesEachCharacterInTheAskedOrderAndStopsAtTheFirstBadOne) {
    // The first argument picks the byte order of each 4-byte unit: the euro sign is AC 20 00 00
    // little-endian and 00 00 20 AC big-endian. On a cut-off or overlong sequence the call returns
    // false and keeps only the characters before it, so "41 E2 82" leaves just 41 00 00 00.
    const struct { bool bigEndian; const char* in; const char* out; bool ok; } cases[] = {
        {false, "41 E2 82 AC", "41 00 00 00 AC 20 00 00", true},
        {true, "41 E2 82 AC", "00 00 00 41 00 00 20 AC", true},
        {false, "41 E2 82", "41 00 00 00", false},
        {false, "41 C0 80 42", "41 00 00 00", false},
        {false, "F0 9F 98 80", "00 F6 01 00", true},
        {false, "", "", true},
    };
    for (const auto& c : cases) {
        DataBuffer in, out;
        const std::string bytes = fromHex(c.in);
        in.append(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(utf8ToUtf32(c.bigEndian, in, out), c.ok) << c.in;
        EXPECT_EQ(toHex(out), c.out) << c.in;
    }
}

TEST(Utf32ToUtf8, EncodesEveryValueRange) {
    // Input is read as little-endian 4-byte units. 0x110000 still gets four bytes and 0xD800
    // three; only values from 0x200000 up become U+FFFD. With fewer than four bytes the call fails
    // and writes nothing.
    const struct { const char* in; const char* out; bool ok; } cases[] = {
        {"41 00 00 00 00 00 20 00", "41 EF BF BD", true},   // 0x200000 and above: U+FFFD
        {"FF FF 10 00", "F4 8F BF BF", true},
        {"00 00 11 00", "F4 90 80 80", true},
        {"00 D8 00 00", "ED A0 80", true},
        {"E9 00 00 00 AA", "C3 A9", true},                  // a remainder is ignored
        {"41 00 00", "", false},
    };
    for (const auto& c : cases) {
        DataBuffer in, out;
        const std::string bytes = fromHex(c.in);
        in.append(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(utf32ToUtf8(in, out), c.ok) << c.in;
        EXPECT_EQ(toHex(out), c.out) << c.in;
    }
}

}  // namespace
