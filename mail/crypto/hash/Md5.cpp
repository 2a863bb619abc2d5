/*
 * Implements the MD5 compression and its one-shot entry points. BlockDigest does the buffering and
 * padding and hands compress whole 64-byte blocks only. compress loads each block as sixteen
 * little-endian words and runs the 64 steps, unrolled at compile time, over a copy of the chaining
 * words. It then adds that copy back into m_state.
 */
#include "crypto/hash/Md5.h"

#include <utility>

#include "crypto/hash/DigestBytes.h"
#include "crypto/hash/DigestConstants.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

using digest_bytes::loadLe32;
using digest_bytes::rotl32;

namespace {

// Rotation amounts by round (Step / 16) and by position within a group of four (Step % 4); step
// 21, for example, uses kShift[1][1] = 9.
constexpr unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The message word each step reads: in order in round 0, then (1 + 5i), (5 + 3i) and 7i mod 16;
// step 17 reads (1 + 85) % 16 = 6.
constexpr unsigned wordOf(unsigned step) {
    switch (step / 16) {
        case 0: return step;
        case 1: return (1 + 5 * step) % 16;
        case 2: return (5 + 3 * step) % 16;
        default: return (7 * step) % 16;
    }
}

// One of the 64 steps; the four chaining words rotate roles from step to step.
template <unsigned Step>
DIGEST_INLINE void step(uint32_t (&v)[4], const uint32_t (&x)[16]) {
    // a runs 0, 3, 2, 1 as Step rises, so each step overwrites the oldest word; Step 1 gives a =
    // 63 % 4 = 3 and b = 0.
    constexpr unsigned a = (64 - Step) % 4, b = (a + 1) % 4, c = (a + 2) % 4, d = (a + 3) % 4;
    // The newest word, b, comes last in each sum, so the rest is ready before it is.
    const uint32_t start = v[a] + x[wordOf(Step)] + digest_constants::kMd5Sine[Step];
    uint32_t sum;
    if constexpr (Step < 16) sum = start + (v[d] ^ (v[b] & (v[c] ^ v[d])));
    else if constexpr (Step < 32) sum = start + (~v[d] & v[c]) + (v[d] & v[b]);   // disjoint terms
    else if constexpr (Step < 48) sum = start + (v[b] ^ (v[c] ^ v[d]));
    else sum = start + (v[c] ^ (v[b] | ~v[d]));
    v[a] = v[b] + rotl32(sum, kShift[Step / 16][Step % 4]);
}

// The fold expression expands to the 64 steps in order, so there is no loop and every index is a
// constant.
template <unsigned... Steps>
DIGEST_INLINE void allSteps(uint32_t (&v)[4], const uint32_t (&x)[16], std::integer_sequence<unsigned, Steps...>) {
    (step<Steps>(v, x), ...);
}

}  // namespace

void Md5::initialize() { start({0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}); }

void Md5::digestString(const StringBuffer& text, uint8_t digest[16]) {
    digestBytes(text.getString(), text.getSize(), digest);
}

void Md5::digestData(const DataBuffer& data, uint8_t digest[16]) { digestBytes(data.getData(), data.getSize(), digest); }

void Md5::compress(const uint8_t* blocks, size_t blockCount) {
    uint32_t x[16];
    for (; blockCount > 0; --blockCount, blocks += 64) {
        for (int i = 0; i < 16; ++i) x[i] = loadLe32(blocks + 4 * i);
        // A working copy, so that the feed-forward addition below can combine the block's result
        // with the state from before it.
        uint32_t v[4] = {m_state[0], m_state[1], m_state[2], m_state[3]};
        allSteps(v, x, std::make_integer_sequence<unsigned, 64>{});
        for (int i = 0; i < 4; ++i) m_state[i] += v[i];
    }
}
