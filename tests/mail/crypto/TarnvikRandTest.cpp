// The generator draws from the kernel; the seam replaces the source to show the
// failure values and the mapping of raw output into ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "crypto/TarnvikRand.h"
#include "foundation/DataBuffer.h"

namespace {

// The byte that constantSource writes into every position it is asked for; each test sets it
// before drawing.
uint8_t g_fill = 0;
bool constantSource(void* out, size_t count) {
    std::memset(out, g_fill, count);
    return true;
}
bool failingSource(void*, size_t) { return false; }
// Zero bytes for the first draws, then 0x5A: the non-zero form must draw again.
int g_zeroDraws = 0;
// Each call lowers the counter, so setting g_zeroDraws to 3 gives three all-zero draws and then
// 0x5A from the fourth call on.
bool zerosFirstSource(void* out, size_t count) {
    std::memset(out, g_zeroDraws > 0 ? 0 : 0x5A, count);
    --g_zeroDraws;
    return true;
}

class SeamedRand : public ::testing::Test {
protected:
    // Clears the replaced source after each seamed test, so a stub never reaches later tests.
    void TearDown() override { TarnvikRand::setSource(nullptr); }
};

TEST(TarnvikRand, TwoDrawsNeverRepeatAndCountsAreExact) {
    uint8_t a[32], b[32];
    ASSERT_TRUE(TarnvikRand::randomBytes(32, a));
    ASSERT_TRUE(TarnvikRand::randomBytes(32, b));
    // Two 32-byte kernel draws matching would mean the bytes are not fresh, so the test expects
    // them to differ.
    EXPECT_NE(std::memcmp(a, b, 32), 0);

    uint8_t guard[8];
    std::memset(guard, 0xEE, sizeof guard);
    EXPECT_TRUE(TarnvikRand::randomBytes(5, guard));
    // Bytes 5 to 7 keep their 0xEE fill, showing that a count of 5 writes exactly 5 bytes.
    for (int i = 5; i < 8; ++i) EXPECT_EQ(guard[i], 0xEE) << "byte " << i << " lies past the count";
    EXPECT_TRUE(TarnvikRand::randomBytes(0, nullptr));
    // A negative count or a null output is refused rather than written.
    EXPECT_FALSE(systemRandomBytes(-1, a));
    EXPECT_FALSE(systemRandomBytes(4, nullptr));
}

TEST(TarnvikRand, BufferFormsAppendExactlyTheCount) {
    DataBuffer out;
    out.append("ab", 2);
    EXPECT_TRUE(TarnvikRand::randomBytes(0, out));
    EXPECT_EQ(out.getSize(), 2u);
    EXPECT_TRUE(TarnvikRand::randomBytes(5, out));
    EXPECT_EQ(out.getSize(), 7u);
    EXPECT_EQ(std::memcmp(out.getData(), "ab", 2), 0);

    DataBuffer nonZero;
    TarnvikRand::randomNonZeroBytes(46, nonZero);
    ASSERT_EQ(nonZero.getSize(), 46u);
    for (uint32_t i = 0; i < 46; ++i) EXPECT_NE(nonZero.getData()[i], 0) << "byte " << i;
    TarnvikRand::randomNonZeroBytes(-1, nonZero);
    // A negative count appends nothing, so the earlier 46 bytes stay as they were.
    EXPECT_EQ(nonZero.getSize(), 46u);
}

TEST(TarnvikRand, RangesHoldTheirBounds) {
    EXPECT_EQ(TarnvikRand::randomInt(7, 7), 7u);
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t v = TarnvikRand::randomInt(0, 9);
        ASSERT_LE(v, 9u);
        seen.insert(v);
    }
    // With 2000 draws over ten values, a value that never turns up points to a mapping that cannot
    // reach it.
    EXPECT_EQ(seen.size(), 10u) << "every value of a small range turns up";
    // With 9 as the low bound and 0 as the high bound, the result is 0, the second argument.
    EXPECT_EQ(TarnvikRand::randomInt(9, 0), 0u) << "a reversed range yields its high end";
}

TEST_F(SeamedRand, OnlyTheLowTwentyFourBitsPlaceAValueInItsRange) {
    TarnvikRand::setSource(constantSource);
    g_fill = 0xFF;   // low 24 bits all ones: the top of the range
    EXPECT_EQ(TarnvikRand::randomInt(10, 19), 19u);
    EXPECT_EQ(TarnvikRand::randomUint32(), 0xFFFFFFFFu);
    g_fill = 0x00;
    EXPECT_EQ(TarnvikRand::randomInt(10, 19), 10u);
    // 0x808080 is 8421504 of 16777216, about 0.502 of the way up, and scaling that over the 100
    // values 0 to 99 lands on 50.
    g_fill = 0x80;   // 0x808080: just above half the span
    EXPECT_EQ(TarnvikRand::randomInt(0, 99), 50u);
}

TEST_F(SeamedRand, ZerosAreDrawnAgain) {
    TarnvikRand::setSource(zerosFirstSource);
    g_zeroDraws = 3;
    DataBuffer out;
    TarnvikRand::randomNonZeroBytes(8, out);
    ASSERT_EQ(out.getSize(), 8u);
    // Three zero draws come first, so each of the 8 bytes could only end as 0x5A if zero bytes are
    // drawn again.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(out.getData()[i], 0x5A);
}

TEST_F(SeamedRand, AFailingSourceGivesTheFailureValues) {
    TarnvikRand::setSource(failingSource);
    DataBuffer buffer;
    buffer.append("x", 1);
    EXPECT_FALSE(TarnvikRand::randomBytes(16, buffer));
    TarnvikRand::randomNonZeroBytes(16, buffer);
    // randomNonZeroBytes returns nothing, so the unchanged size of 1 is the only sign that it
    // failed.
    EXPECT_EQ(buffer.getSize(), 1u) << "nothing appended";
    uint8_t out[4];
    EXPECT_FALSE(TarnvikRand::randomBytes(4, out));
    EXPECT_EQ(TarnvikRand::randomUint32(), 0u);
    // On failure randomInt gives its low bound, 3 here, and randomUint32 gives 0.
    EXPECT_EQ(TarnvikRand::randomInt(3, 8), 3u);
}

}  // namespace
