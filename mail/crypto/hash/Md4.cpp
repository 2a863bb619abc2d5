/*
 * Runs the MD4 compression on whole 64-byte blocks. Each block is read as sixteen little-endian
 * words and pushed through 48 steps expanded at compile time, then the working words are added
 * into m_state. The step templates pick the round function, message word and shift from the step
 * number alone. initialize hands the four starting words to start.
 */
#include "crypto/hash/Md4.h"

#include <utility>

#include "crypto/hash/DigestBytes.h"
#include "crypto/hash/DigestConstants.h"

using digest_bytes::loadLe32;
using digest_bytes::rotl32;

namespace {

constexpr unsigned kShift[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
constexpr unsigned kRound3Word[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

constexpr unsigned wordOf(unsigned step) {
    switch (step / 16) {
        case 0: return step;
        // Round two walks the words by column: steps 16, 17, 18, 19 and 20 read words 0, 4, 8, 12
        // and 1.
        case 1: return (step % 4) * 4 + (step % 16) / 4;
        default: return kRound3Word[step % 16];
    }
}

template <unsigned Step>
DIGEST_INLINE void step(uint32_t (&v)[4], const uint32_t (&x)[16]) {
    // The roles of the four working words rotate instead of the words moving. Step 0 updates v[0]
    // with b, c, d = 1, 2, 3; step 1 updates v[3] with 0, 1, 2; step 2 updates v[2].
    constexpr unsigned a = (64 - Step) % 4, b = (a + 1) % 4, c = (a + 2) % 4, d = (a + 3) % 4;
    uint32_t f;
    // Round one selects bits of c or d by the bits of b. Round two takes the bitwise majority and
    // round three the XOR, and those two add a round constant from kSha1K.
    if constexpr (Step < 16) f = v[d] ^ (v[b] & (v[c] ^ v[d]));
    else if constexpr (Step < 32) f = ((v[b] & v[c]) | (v[b] & v[d]) | (v[c] & v[d])) + digest_constants::kSha1K[0];
    else f = (v[b] ^ v[c] ^ v[d]) + digest_constants::kSha1K[1];
    // The shift comes from the round's row and the step's place in its group of four; step 17, for
    // example, uses kShift[1][1], which is 5.
    v[a] = rotl32(v[a] + f + x[wordOf(Step)], kShift[Step / 16][Step % 4]);
}

template <unsigned... Steps>
DIGEST_INLINE void allSteps(uint32_t (&v)[4], const uint32_t (&x)[16], std::integer_sequence<unsigned, Steps...>) {
    (step<Steps>(v, x), ...);
}

}  // namespace

void Md4::initialize() { start({0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}); }

void Md4::compress(const uint8_t* blocks, size_t blockCount) {
    uint32_t x[16];
    for (; blockCount > 0; --blockCount, blocks += 64) {
        for (int i = 0; i < 16; ++i) x[i] = loadLe32(blocks + 4 * i);
        uint32_t v[4] = {m_state[0], m_state[1], m_state[2], m_state[3]};
        allSteps(v, x, std::make_integer_sequence<unsigned, 48>{});
        for (int i = 0; i < 4; ++i) m_state[i] += v[i];
    }
}
