#include "foundation/Utf16Case.h"

#include <gtest/gtest.h>

#include "foundation/Utf16CaseTables.h"

namespace {

char16_t tableLookUp(const Utf16CasePair* pairs, unsigned count, char16_t u) {
    for (unsigned i = 0; i < count; ++i)
        if (pairs[i].code == u) return pairs[i].mapped;
    return u;
}

}  // namespace

struct CaseMappingCase {
    char16_t in;
    char16_t lower;
    char16_t upper;
};
constexpr CaseMappingCase kCaseMapping[] = {
    {0x0000, 0x0000, 0x0000},
    {0x0041, 0x0061, 0x0041}, {0x007A, 0x007A, 0x005A}, {0x0040, 0x0040, 0x0040},
    {0x00C9, 0x00E9, 0x00C9}, {0x00E9, 0x00E9, 0x00C9},
    {0x00A1, 0x00A1, 0x00A1},
    {0x00D7, 0x00D7, 0x00D7}, {0x00F7, 0x00F7, 0x00F7},   // the multiplication and division signs
    {0x00DF, 0x00DF, 0x00DF},   // sharp s is lower case and has no single-unit upper case
    {0x00FF, 0x00FF, 0x0178},   // y with diaeresis upper-cases outside Latin-1
    {0x0178, 0x00FF, 0x0178},
    {0x00B5, 0x00B5, 0x039C},   // the micro sign upper-cases to Greek capital mu
    {0x0101, 0x0101, 0x0100}, {0x0100, 0x0101, 0x0100},
    {0x0410, 0x0430, 0x0410}, {0x0430, 0x0430, 0x0410},   // Cyrillic A
    {0x0130, 0x0069, 0x0130},   // capital I with dot: simple lower case is plain i
    {0x01C5, 0x01C5, 0x01C5},   // title case letters have no entries
    {0x2160, 0x2160, 0x2160},   // Roman numerals neither
    {0x24B6, 0x24B6, 0x24B6},   // circled letters neither
    {0x2C00, 0x2C30, 0x2C00},   // Glagolitic, Unicode 4.1
    {0x2C70, 0x2C70, 0x2C70},   // Latin capital turned alpha, Unicode 5.1: too new
    {0xA640, 0xA640, 0xA640},   // Cyrillic extended-B, Unicode 5.1: too new
    {0xFF21, 0xFF41, 0xFF21},   // fullwidth A
    {0xD800, 0xD800, 0xD800}, {0xFFFF, 0xFFFF, 0xFFFF},
};

TEST(Utf16Case, MapsTheTableOfCases) {
    for (const auto& c : kCaseMapping) {
        EXPECT_EQ(utf16CharToLower(c.in), c.lower) << std::hex << "lower of U+" << static_cast<int>(c.in);
        EXPECT_EQ(utf16CharToUpper(c.in), c.upper) << std::hex << "upper of U+" << static_cast<int>(c.in);
    }
}

TEST(Utf16Case, TablesHoldTheUnicode50LetterPairsInOrder) {
    EXPECT_EQ(kUtf16LowerPairsCount, 809u);
    EXPECT_EQ(kUtf16UpperPairsCount, 844u);
    for (unsigned i = 1; i < kUtf16LowerPairsCount; ++i)
        ASSERT_LT(kUtf16LowerPairs[i - 1].code, kUtf16LowerPairs[i].code) << i;
    for (unsigned i = 1; i < kUtf16UpperPairsCount; ++i)
        ASSERT_LT(kUtf16UpperPairs[i - 1].code, kUtf16UpperPairs[i].code) << i;
}

// The ranges taken for ASCII and Latin-1 give what the tables hold, so the two ways
// of mapping never disagree, on any unit of the plane.
TEST(Utf16Case, EveryUnitMapsAsItsTableSays) {
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const auto unit = static_cast<char16_t>(u);
        ASSERT_EQ(utf16CharToLower(unit), tableLookUp(kUtf16LowerPairs, kUtf16LowerPairsCount, unit)) << std::hex << u;
        ASSERT_EQ(utf16CharToUpper(unit), tableLookUp(kUtf16UpperPairs, kUtf16UpperPairsCount, unit)) << std::hex << u;
    }
}
