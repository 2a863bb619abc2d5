#pragma once
// Masks for code that must not branch on secret bytes: all ones for true, zero for
// false, computed without comparisons the compiler could turn into jumps.
#include <cstdint>

inline uint32_t ctIsZero(uint32_t x) { return 0u - ((~x & (x - 1)) >> 31); }
inline uint32_t ctEquals(uint32_t a, uint32_t b) { return ctIsZero(a ^ b); }
inline uint32_t ctLess(uint32_t a, uint32_t b) {   // a < b, both below 2^31
    return 0u - ((a - b) >> 31);
}
inline uint32_t ctSelect(uint32_t mask, uint32_t a, uint32_t b) { return (mask & a) | (~mask & b); }

// All ones when the n bytes agree; every byte is read whatever it holds.
inline uint32_t ctBytesEqual(const uint8_t* a, const uint8_t* b, uint32_t n) {
    uint32_t diff = 0;
    for (uint32_t i = 0; i < n; ++i) diff |= static_cast<uint32_t>(a[i] ^ b[i]);
    return ctIsZero(diff);
}
