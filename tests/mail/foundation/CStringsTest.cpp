#include "foundation/CStrings.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace {

// Offset of a found position in its string, -1 for null, so cases read as numbers.
long offsetIn(const char* base, const char* found) { return found ? found - base : -1; }

}  // namespace

TEST(CStrings, NullStringsReadAsEmptyOrAbsent) {
    EXPECT_EQ(strLenSafe(nullptr), 0u);
    EXPECT_EQ(strLenSafe("abc"), 3u);
    EXPECT_EQ(strChrSafe(nullptr, 'a'), nullptr);
    EXPECT_EQ(strChrEither(nullptr, 'a', 'b'), nullptr);
    EXPECT_EQ(strStrNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(strStrNoCase("a", nullptr), nullptr);
    const char* hay = "abc";
    EXPECT_EQ(strStrSafe(hay, nullptr), hay);   // null needle reads as empty
    EXPECT_EQ(strStrSafe(nullptr, "a"), nullptr);
    EXPECT_NE(strStrSafe(nullptr, nullptr), nullptr);
}

struct SearchCase {
    const char* name;
    const char* hay;
    char ch1, ch2;
    long either;    // strChrEither
};
constexpr SearchCase kEither[] = {
    {"first of ch1 wins over an earlier ch2", "xbya", 'a', 'b', 3},
    {"ch2 when ch1 is absent", "xxb", 'a', 'b', 2},
    {"neither", "xyz", 'a', 'b', -1},
};

TEST(CStrings, ChrEitherPrefersTheFirstByte) {
    for (const auto& c : kEither)
        EXPECT_EQ(offsetIn(c.hay, strChrEither(c.hay, c.ch1, c.ch2)), c.either) << c.name;
    const char* s = "hello";
    EXPECT_EQ(offsetIn(s, strChrSafe(s, 'l')), 2);
}

struct CompareCase {
    const char* a;
    const char* b;
    int order;
};
const CompareCase kCompare[] = {
    {"abc", "abc", 0}, {"abc", "abd", -1}, {"b", "abc", 1}, {"ab", "abc", -1},
    {"\x80", "\x7F", 1},   // bytes compare as unsigned
    {nullptr, "", 0}, {nullptr, "a", -1}, {"a", nullptr, 1}, {nullptr, nullptr, 0},
};

TEST(CStrings, CompareIsBytewiseUnsignedWithNullAsEmpty) {
    for (const auto& c : kCompare)
        EXPECT_EQ(strCmpSafe(c.a, c.b), c.order) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
}

struct NoCaseCase {
    const char* a;
    const char* b;
    uint32_t n;
    bool equals;    // strEqualsNoCase
    bool nEquals;   // strNEqualsNoCase with n
};
const NoCaseCase kNoCase[] = {
    {"ABC", "abc", 3, true, true},
    {"\xC9", "\xE9", 1, false, false},          // only ASCII letters fold
    {"[", "{", 1, false, false},                // 0x5B and 0x7B differ by 0x20 but are not letters
    {"abc", "ABD", 2, false, true},
    {"ab", "abc", 3, false, false},             // only one ends before n
    {"ab", "AB", 5, true, true},                // both end together before n
    {"abc", "xyz", 0, false, true},             // nothing to compare
    {nullptr, "abc", 3, false, false},
    {"abc", nullptr, 3, false, false},
    {nullptr, nullptr, 0, false, false},
};

TEST(CStrings, NoCaseComparisonsFoldOnlyAsciiLetters) {
    for (const auto& c : kNoCase) {
        const char* label = c.a ? c.a : "(null)";
        EXPECT_EQ(strEqualsNoCase(c.a, c.b), c.equals) << label;
        EXPECT_EQ(strNEqualsNoCase(c.a, c.b, c.n), c.nEquals) << label << " n=" << c.n;
    }
}

struct FindCase {
    const char* hay;
    const char* needle;
    long noCase;   // strStrNoCase
};
const FindCase kFindNoCase[] = {
    {"Content-Type: text", "content-type", 0}, {"xxHELLO", "hello", 2},
    {"abc", "", -1},   // an empty needle is not found
    {"abc", "abcd", -1}, {"a\xC9z", "\xE9", -1},
};

TEST(CStrings, FindsWithoutCase) {
    for (const auto& c : kFindNoCase)
        EXPECT_EQ(offsetIn(c.hay, strStrNoCase(c.hay, c.needle)), c.noCase) << c.hay << " / " << c.needle;
}

struct MemFindCase {
    const char* bytes;
    uint32_t len;
    const char* str;
    long found;
};
const MemFindCase kMemFind[] = {
    {"ab\0cd\0ef", 8, "cd", 3},   // zero bytes inside the range are just bytes
    {"ab\0cd\0ef", 8, "ef", 6},
    {"abcdef", 4, "de", -1},      // would need a byte past len
    {"abcdef", 6, "", 0},
    {"abcdef", 0, "a", -1},
    {"aab", 3, "ab", 1},
};

TEST(CStrings, MemFindStrStaysWithinItsRange) {
    for (const auto& c : kMemFind)
        EXPECT_EQ(offsetIn(c.bytes, memFindStr(c.bytes, c.len, c.str)), c.found) << c.str << " in " << c.len;
    EXPECT_EQ(memFindStr(nullptr, 3, "a"), nullptr);
    EXPECT_EQ(memFindStr("abc", 3, nullptr), nullptr);

    // A range without any zero byte, ending at the end of its own allocation: AddressSanitizer
    // reports any read past it.
    const uint32_t len = 64;
    std::unique_ptr<char[]> exact(new char[len]);
    std::memset(exact.get(), 'x', len);
    exact[len - 1] = 'y';
    EXPECT_EQ(memFindStr(exact.get(), len, "xy"), exact.get() + len - 2);
    EXPECT_EQ(memFindStr(exact.get(), len, "yz"), nullptr);
    EXPECT_EQ(memFindStr(exact.get(), len, "xyz"), nullptr);
}
