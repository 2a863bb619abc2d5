/*
 * Implements SHA-1 on top of BlockDigest. compress passes whole 64-byte blocks to the
 * SHA-extension path when CpuFeatures allows it, and otherwise to sha1BlocksPortable. That
 * function loads big-endian words, runs 80 unrolled rounds over a 16-word ring and adds the result
 * into the state. The static one-shot forms build a fresh object and must call initialize, because
 * a new Sha1 starts zeroed.
 */
#include "crypto/hash/Sha1.h"

#include <utility>

#include "crypto/CpuFeatures.h"
#include "crypto/hash/DigestBytes.h"
#include "crypto/hash/DigestConstants.h"
#include "crypto/hash/ShaBlocks.h"
#include "foundation/DataBuffer.h"

using digest_bytes::rotl32;

void Sha1::initialize() { start({0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0}); }

void Sha1::finalize(uint8_t digest[20]) {
    if (digest != nullptr) BlockDigest::finalize(digest);
}

bool Sha1::finalizeToBuffer(DataBuffer& out) {
    uint8_t digest[20];
    finalize(digest);
    return out.append(digest, sizeof digest);
}

void Sha1::digestBytes(const void* bytes, uint32_t count, DataBuffer& out) {
    Sha1 sha;
    sha.initialize();
    sha.update(bytes, count);
    sha.finalizeToBuffer(out);
}

void Sha1::digestData(const DataBuffer& in, DataBuffer& out) { digestBytes(in.getData(), in.getSize(), out); }

void Sha1::compress(const uint8_t* blocks, size_t blockCount) {
    // The path is chosen on every compress call; both functions take m_state as the same five
    // words.
    if (CpuFeatures::useShaExtensions()) sha1BlocksShaExt(m_state, blocks, blockCount);
    else sha1BlocksPortable(m_state, blocks, blockCount);
}

namespace {

// One of the 80 rounds over a 16-word circular schedule; the five chaining words
// rotate roles from round to round.
template <unsigned Round>
DIGEST_INLINE void round(uint32_t (&v)[5], uint32_t (&w)[16]) {
    // a runs 0, 4, 3, 2, 1 as Round rises, so the word rewritten as e is the one about to become
    // oldest; Round 1 gives a = 79 % 5 = 4 and e = 3.
    constexpr unsigned a = (80 - Round) % 5, b = (a + 1) % 5, c = (a + 2) % 5, d = (a + 3) % 5, e = (a + 4) % 5;
    uint32_t x;
    if constexpr (Round < 16) {
        x = w[Round];
    } else {
        // This is W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]) with indices mod 16: +13 is
        // t-3, +8 is t-8 and +2 is t-14. Round % 16 holds W[t-16], which the new word overwrites;
        // for round 20 the slots read are 1, 12, 6 and 4.
        x = rotl32(w[(Round + 13) % 16] ^ w[(Round + 8) % 16] ^ w[(Round + 2) % 16] ^ w[Round % 16], 1);
        w[Round % 16] = x;
    }
    uint32_t f;
    // Choose for rounds 0-19, parity for 20-39 and 60-79, majority for 40-59; the constant index
    // Round / 20 follows the same grouping.
    if constexpr (Round < 20) f = v[d] ^ (v[b] & (v[c] ^ v[d]));
    else if constexpr (Round < 40 || Round >= 60) f = v[b] ^ v[c] ^ v[d];
    else f = (v[b] & v[c]) | (v[d] & (v[b] | v[c]));
    v[e] += rotl32(v[a], 5) + f + x + digest_constants::kSha1K[Round / 20];
    // b is rotated in place rather than moved, because the roles rotate instead of the values.
    v[b] = rotl32(v[b], 30);
}

template <unsigned... Rounds>
DIGEST_INLINE void allRounds(uint32_t (&v)[5], uint32_t (&w)[16], std::integer_sequence<unsigned, Rounds...>) {
    (round<Rounds>(v, w), ...);
}

}  // namespace

void sha1BlocksPortable(uint32_t state[5], const uint8_t* blocks, size_t blockCount) {
    uint32_t w[16];
    for (; blockCount > 0; --blockCount, blocks += 64) {
        // SHA-1 reads its words big-endian, unlike MD5.
        for (int i = 0; i < 16; ++i) w[i] = digest_bytes::loadBe32(blocks + 4 * i);
        uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
        allRounds(v, w, std::make_integer_sequence<unsigned, 80>{});
        for (int i = 0; i < 5; ++i) state[i] += v[i];
    }
}
