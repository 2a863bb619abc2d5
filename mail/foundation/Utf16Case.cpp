#include "foundation/Utf16Case.h"

#include <algorithm>

#include "foundation/Utf16CaseTables.h"

namespace {

char16_t lookUp(const Utf16CasePair* pairs, unsigned count, char16_t u) {
    const Utf16CasePair* end = pairs + count;
    const Utf16CasePair* hit =
        std::lower_bound(pairs, end, u, [](const Utf16CasePair& p, char16_t code) { return p.code < code; });
    return (hit != end && hit->code == u) ? hit->mapped : u;
}

}  // namespace

char16_t utf16CharToLower(char16_t u) {
    if (u < 0x80) return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + 0x20) : u;
    // U+00C0-U+00DE map by offset; U+00D7 (multiplication sign) and U+00DF (sharp s,
    // already lower case) stay themselves.
    if (u >= 0xC0 && u <= 0xDF) return (u == 0xD7 || u == 0xDF) ? u : static_cast<char16_t>(u + 0x20);
    return lookUp(kUtf16LowerPairs, kUtf16LowerPairsCount, u);
}

char16_t utf16CharToUpper(char16_t u) {
    if (u < 0x80) return (u >= u'a' && u <= u'z') ? static_cast<char16_t>(u - 0x20) : u;
    // U+00E0-U+00FE map by offset; U+00F7 (division sign) stays; U+00FF (y with
    // diaeresis) upper-cases outside Latin-1, to U+0178, through the table.
    if (u >= 0xE0 && u <= 0xFE) return u == 0xF7 ? u : static_cast<char16_t>(u - 0x20);
    return lookUp(kUtf16UpperPairs, kUtf16UpperPairsCount, u);
}
