#include "foundation/Utf16Case.h"

#include <algorithm>
#include <cstdint>

#include "foundation/Utf16CaseTables.h"

namespace {

// A sorted table with, for each 256-unit page, where its pairs begin: most pages
// hold no letters and answer at once, the others search only their own pairs.
class CaseTable {
public:
    CaseTable(const Utf16CasePair* pairs, unsigned count) : m_pairs(pairs) {
        unsigned i = 0;
        for (unsigned page = 0; page <= 256; ++page) {
            while (i < count && (page == 256 || (m_pairs[i].code >> 8) < page)) ++i;
            m_pageStart[page] = static_cast<uint16_t>(i);
        }
    }

    char16_t map(char16_t u) const {
        const Utf16CasePair* begin = m_pairs + m_pageStart[u >> 8];
        const Utf16CasePair* end = m_pairs + m_pageStart[(u >> 8) + 1];
        const Utf16CasePair* hit =
            std::lower_bound(begin, end, u, [](const Utf16CasePair& p, char16_t code) { return p.code < code; });
        return (hit != end && hit->code == u) ? hit->mapped : u;
    }

private:
    const Utf16CasePair* m_pairs;
    uint16_t m_pageStart[257];
};

char16_t lookUpLower(char16_t u) {
    static const CaseTable table(kUtf16LowerPairs, kUtf16LowerPairsCount);
    return table.map(u);
}

char16_t lookUpUpper(char16_t u) {
    static const CaseTable table(kUtf16UpperPairs, kUtf16UpperPairsCount);
    return table.map(u);
}

}  // namespace

char16_t utf16CharToLower(char16_t u) {
    if (u < 0x80) return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + 0x20) : u;
    // U+00C0-U+00DE map by offset; U+00D7 (multiplication sign) and U+00DF (sharp s,
    // already lower case) stay themselves.
    if (u >= 0xC0 && u <= 0xDF) return (u == 0xD7 || u == 0xDF) ? u : static_cast<char16_t>(u + 0x20);
    return lookUpLower(u);
}

char16_t utf16CharToUpper(char16_t u) {
    if (u < 0x80) return (u >= u'a' && u <= u'z') ? static_cast<char16_t>(u - 0x20) : u;
    // U+00E0-U+00FE map by offset; U+00F7 (division sign) stays; U+00FF (y with
    // diaeresis) upper-cases outside Latin-1, to U+0178, through the table.
    if (u >= 0xE0 && u <= 0xFE) return u == 0xF7 ? u : static_cast<char16_t>(u - 0x20);
    return lookUpUpper(u);
}
