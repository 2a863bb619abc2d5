#pragma once
// The library's random numbers, served by the kernel's cryptographic source
// (getrandom). Nothing is derived from earlier output, so hello randoms, boundaries
// and Message-IDs reveal nothing about keys drawn later. Any thread.
// The C library's rand(), which only fills block-cipher padding, is seeded once from
// the kernel at first use.
#include <cstddef>
#include <cstdint>

class DataBuffer;

class TarnvikRand {
public:
    static void initialize();   // seeds rand(); later calls do nothing

    static uint32_t randomUint32();                            // 0 when the source fails
    static uint32_t randomInt(uint32_t low, uint32_t high);    // in [low, high]; low when the source fails
    static bool randomBytes(int32_t count, uint8_t* out);      // false when the source fails
    // Appends exactly count bytes; false, and nothing appended, when the source fails
    // or out cannot grow. A count of 0 (or less) appends nothing and succeeds.
    static bool randomBytes(int32_t count, DataBuffer& out);
    // Appends count bytes none of which is zero; nothing for a count of 0 or less or
    // when the source fails.
    static void randomNonZeroBytes(int32_t count, DataBuffer& out);

    // Kept for their callers; the kernel source needs no reseeding.
    static void reseed(uint32_t seed);
    static void reseedFromTickCount();

    // Test seam: a function that fills count bytes and answers whether it could.
    // Null restores the kernel source.
    using Source = bool (*)(void* out, size_t count);
    static void setSource(Source source);
};

// count bytes from the kernel's source; false for a negative count, a null pointer or
// a failing source.
bool systemRandomBytes(int32_t count, void* out);
