#include "foundation/Wildcard.h"

#include <gtest/gtest.h>

struct WildcardCase {
    const char* s;
    const char* pattern;
    bool caseSensitive;
    bool matches;
};
const WildcardCase kWildcard[] = {
    {"abc", "a*b*c", true, true},
    {"abc", "*c", true, true},
    {"abc", "a*d", true, false},
    {"", "**", true, true},
    {"", "", true, true},
    {"", "a*", true, false},
    {"abc", "", true, false},
    {"abc", "ABC*", false, true},
    {"abc", "ABC*", true, false},
    {"abc", "abc", true, true},
    {"abc", "ab", true, false},             // no star: the whole string
    {"aXbXc", "a*X*c", true, true},         // the first X is taken
    {"abc", "ab*bc", true, false},          // the last segment cannot reuse matched bytes
    {"abcbc", "*bc", true, true},           // the last segment ends the string
    {"abcbcx", "*bc", true, false},
    {"a?c", "a?c", true, true},             // "?" is an ordinary byte
    {"abc", "a?c", true, false},
    {"report.TXT", "*.txt", false, true},
    {"\xC9T\xC9", "\xE9*", false, false},   // only ASCII letters fold
    {"abc", "***", true, true},
    {"abc", "a***c", true, true},
    {"xyz", "*y*", true, true},
};

TEST(Wildcard, MatchesTheTableOfCases) {
    for (const auto& c : kWildcard) {
        EXPECT_EQ(wildcardMatch(c.s, c.pattern, c.caseSensitive), c.matches)
            << '"' << c.s << "\" ~ \"" << c.pattern << "\" case-sensitive " << c.caseSensitive;
        EXPECT_EQ(matchesWildcard(c.s, c.pattern, c.caseSensitive), c.matches) << c.s << " ~ " << c.pattern;
    }
}

TEST(Wildcard, NullArguments) {
    EXPECT_TRUE(wildcardMatch(nullptr, nullptr, true));   // an empty string matches a null pattern
    EXPECT_TRUE(wildcardMatch(nullptr, "*", true));
    EXPECT_TRUE(wildcardMatch("", nullptr, true));
    EXPECT_FALSE(wildcardMatch("a", nullptr, true));
    EXPECT_FALSE(wildcardMatch(nullptr, "a", true));
    EXPECT_FALSE(matchesWildcard(nullptr, "*", true));
    EXPECT_FALSE(matchesWildcard("", nullptr, true));
}
