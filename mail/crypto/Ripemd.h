#pragma once
// RIPEMD-128, RIPEMD-160, RIPEMD-256 and RIPEMD-320, one engine for the four widths
// (Words chaining words: 4, 5, 8, 10). initialize starts a message; finalize writes
// the digest (Words * 4 bytes) and leaves the padded state.
#include <cstdint>

#include "crypto/BlockStream.h"

template <int Words>
class Ripemd {
public:
    static constexpr uint32_t kDigestLength = Words * 4;

    void initialize();
    void update(const void* bytes, uint32_t count);   // null or 0 bytes: no change
    void finalize(uint8_t* digest);

    void digestBytes(const void* bytes, uint32_t count, uint8_t* digest);

private:
    void compress(const uint8_t* blocks, size_t blockCount);

    uint32_t m_state[Words] = {};
    BlockStream<64> m_stream;
};

using Ripemd128 = Ripemd<4>;
using Ripemd160 = Ripemd<5>;
using Ripemd256 = Ripemd<8>;
using Ripemd320 = Ripemd<10>;

extern template class Ripemd<4>;
extern template class Ripemd<5>;
extern template class Ripemd<8>;
extern template class Ripemd<10>;
