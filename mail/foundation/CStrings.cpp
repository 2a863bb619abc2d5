/*
 * Wraps the C string functions so that a null pointer reads as an empty string, or the call
 * answers null or false. Adds ASCII-only case-insensitive comparison and search. Also finds a C
 * string inside a byte range that need not be NUL-terminated.
 */
#include "foundation/CStrings.h"

#include <cstring>

uint32_t strLenSafe(const char* s) { return s ? static_cast<uint32_t>(std::strlen(s)) : 0; }

const char* strChrSafe(const char* s, char ch) { return s ? std::strchr(s, ch) : nullptr; }

const char* strChrEither(const char* s, char ch1, char ch2) {
    const char* first = strChrSafe(s, ch1);
    // A ch1 anywhere in the string wins over an earlier ch2: in "a;b,c" with ch1 ',' and ch2 ';'
    // the result is ",c", although ';' comes first.
    return first ? first : strChrSafe(s, ch2);
}

const char* strStrSafe(const char* haystack, const char* needle) {
    return std::strstr(haystack ? haystack : "", needle ? needle : "");
}

int strCmpSafe(const char* a, const char* b) {
    int order = std::strcmp(a ? a : "", b ? b : "");   // strcmp compares as unsigned char
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

char asciiToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

bool strEqualsNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (asciiToUpper(*a) != asciiToUpper(*b)) return false;
    // After the loop at least one string has ended, and the two are equal only when both end here,
    // so a mere prefix does not match.
    return *a == *b;
}

bool strNEqualsNoCase(const char* a, const char* b, uint32_t n) {
    if (!a || !b) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (asciiToUpper(a[i]) != asciiToUpper(b[i])) return false;
        if (a[i] == 0) return true;   // both ended together
    }
    return true;
}

const char* strStrNoCase(const char* haystack, const char* needle) {
    if (!haystack || !needle || !*needle) return nullptr;
    const uint32_t needleLen = strLenSafe(needle);
    for (const char* p = haystack; *p; ++p)
        if (strNEqualsNoCase(p, needle, needleLen)) return p;
    return nullptr;
}

const char* memFindStr(const void* p, uint32_t len, const char* str) {
    if (!p || !str || len == 0) return nullptr;
    const auto* bytes = static_cast<const char*>(p);
    const uint32_t strLen = strLenSafe(str);
    if (strLen == 0) return bytes;
    if (strLen > len) return nullptr;
    for (uint32_t i = 0; i + strLen <= len; ++i) {
        // The search only looks at start positions 0 to len-strLen. With len 10 and strLen 3, the
        // window at i 0 covers indexes 0 to 7, so memcmp never reads past the buffer.
        const void* hit = std::memchr(bytes + i, str[0], len - strLen + 1 - i);
        if (!hit) return nullptr;
        // Jumps straight to the hit; on a mismatch the loop's ++i resumes one byte after it.
        i = static_cast<uint32_t>(static_cast<const char*>(hit) - bytes);
        if (std::memcmp(bytes + i, str, strLen) == 0) return bytes + i;
    }
    return nullptr;
}
