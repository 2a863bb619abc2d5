#pragma once
// The Blowfish key schedule and block function (64-bit block, 16 rounds), shared by
// both Blowfish engines. The schedule starts from the digits of pi and takes the first
// keyBits/8 bytes of the key, zero-extended.
#include <cstdint>

class DataBuffer;

struct BlowfishSchedule {
    // Key bits as the engines keep them: at most 448, a multiple of 8 (rounded toward
    // zero), and `smallest` for anything below it.
    static int32_t roundKeyBits(int32_t bits, int32_t smallest);

    uint32_t p[18];
    uint32_t s[4][256];

    void build(const DataBuffer& key, int32_t keyBits);
    void encrypt(uint32_t& left, uint32_t& right) const;
    void decrypt(uint32_t& left, uint32_t& right) const;
    void wipe();
};
