#pragma once
// Tests for the fast paths over 7-bit text: eight bytes (or four UTF-16LE units) at once.
#include <cstdint>
#include <cstring>

// True when none of the eight bytes at p has its top bit set.
inline bool eightAsciiBytes(const uint8_t* p) {
    uint64_t eight;
    std::memcpy(&eight, p, 8);
    return (eight & 0x8080808080808080ULL) == 0;
}

// True when none of the eight bytes at p is 0 (the classic has-zero-byte test, negated).
inline bool eightNonZeroBytes(const uint8_t* p) {
    uint64_t eight;
    std::memcpy(&eight, p, 8);
    return ((eight - 0x0101010101010101ULL) & ~eight & 0x8080808080808080ULL) == 0;
}

// True when each of the four little-endian UTF-16 units at p is below 0x80.
inline bool fourAsciiUnits(const uint8_t* p) {
    uint64_t four;
    std::memcpy(&four, p, 8);
    return (four & 0xFF80FF80FF80FF80ULL) == 0;
}
