/*
 * Joins and splits 64-bit values as 32-bit halves, and writes them as text in any base from 2 to
 * 36. int64AppendDecimal hands int64ToString a 66-byte buffer and appends the result to a
 * StringBuffer.
 */
#include "foundation/Int64Text.h"

#include "foundation/StringBuffer.h"

int64_t int64FromParts(uint32_t low, uint32_t high) {
    // The high half fills the top 32 bits and the cast reinterprets the bit pattern, so high
    // 0xFFFFFFFF with low 0xFFFFFFFF gives -1.
    return static_cast<int64_t>((uint64_t(high) << 32) | low);
}

void int64ToParts(int64_t value, uint32_t& low, uint32_t& high) {
    low = static_cast<uint32_t>(uint64_t(value));
    high = static_cast<uint32_t>(uint64_t(value) >> 32);
}

bool int64IsAbove32Bits(uint32_t /*low*/, uint32_t high) { return high != 0; }

uint32_t int64ClampTo32(uint32_t low, uint32_t high) { return high != 0 ? 0xFFFFFFFFu : low; }

uint32_t int64ToString(int64_t value, char* out, int base) {
    out[0] = '\0';
    if (base < 2 || base > 36) return 0;
    // Only base 10 gets a sign: in any other base a negative value is written as its unsigned
    // pattern, so -1 in base 16 becomes sixteen 'f's.
    const bool negative = base == 10 && value < 0;
    // The magnitude of INT64_MIN does not fit in int64_t; in unsigned arithmetic it does.
    uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
    char reversed[65];
    uint32_t n = 0;
    // Digits come out least significant first, which is why they are reversed afterwards; the
    // do-while makes 0 print as "0".
    do {
        const unsigned digit = unsigned(magnitude % unsigned(base));
        reversed[n++] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        magnitude /= unsigned(base);
    } while (magnitude != 0);
    uint32_t length = 0;
    if (negative) out[length++] = '-';
    while (n > 0) out[length++] = reversed[--n];
    out[length] = '\0';
    return length;
}

bool int64AppendDecimal(int64_t value, StringBuffer& out) {
    char digits[66];
    int64ToString(value, digits, 10);
    return out.append(digits);
}
