/*
 * Matches by splitting the pattern at its stars. The text before the first star must begin the
 * string, each middle segment is found at its earliest place after the previous one, and the last
 * segment is compared against the end of the string. sameBytes makes every byte comparison,
 * folding through asciiToUpper when case is ignored.
 */
#include "foundation/Wildcard.h"

#include <cstring>

#include "foundation/CStrings.h"

namespace {

bool sameBytes(const char* a, const char* b, size_t n, bool caseSensitive) {
    if (caseSensitive) return std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i)
        if (asciiToUpper(a[i]) != asciiToUpper(b[i])) return false;
    return true;
}

// Earliest occurrence of the n-byte segment in s, or null.
const char* findSegment(const char* s, const char* segment, size_t n, bool caseSensitive) {
    size_t remaining = std::strlen(s);
    if (caseSensitive) return static_cast<const char*>(memmem(s, remaining, segment, n));
    for (; remaining >= n; ++s, --remaining)
        if (sameBytes(s, segment, n, caseSensitive)) return s;
    return nullptr;
}

}  // namespace

bool wildcardMatch(const char* s, const char* pattern, bool caseSensitive) {
    if (!s) s = "";
    if (!pattern) return *s == 0;

    // The literal text before the first star must start the string.
    size_t head = std::strcspn(pattern, "*");
    if (pattern[head] == 0)
        return std::strlen(s) == head && sameBytes(s, pattern, head, caseSensitive);
    // s then moves past the head, so a later segment cannot reuse those bytes: "a*a" against "a"
    // fails.
    if (std::strlen(s) < head || !sameBytes(s, pattern, head, caseSensitive)) return false;
    s += head;
    pattern += head;

    for (;;) {
        while (*pattern == '*') ++pattern;
        if (*pattern == 0) return true;
        size_t segment = std::strcspn(pattern, "*");
        // Example: "ab*c*d" on "abxcyd" finds "c" at offset 3, which leaves "yd", and the last
        // segment "d" matches its final byte.
        if (pattern[segment] == 0) {   // the last segment must end the string
            size_t rest = std::strlen(s);
            return rest >= segment && sameBytes(s + rest - segment, pattern, segment, caseSensitive);
        }
        const char* found = findSegment(s, pattern, segment, caseSensitive);
        if (!found) return false;
        s = found + segment;
        pattern += segment;
    }
}

bool matchesWildcard(const char* s, const char* pattern, bool caseSensitive) {
    return s && pattern && wildcardMatch(s, pattern, caseSensitive);
}
