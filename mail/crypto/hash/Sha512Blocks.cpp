// The SHA-512 compression. On x86-64 the rounds and vector schedule of
// Sha512Rounds.h are built twice here, for the baseline processor and with BMI2
// (three-operand rotations), and once more for AVX-512VL in a file of its own; the
// fastest the processor has is chosen at run time. Elsewhere a plain loop runs.
#include <utility>

#include "crypto/CpuFeatures.h"
#include "crypto/hash/ShaBlocks.h"

#if defined(__x86_64__)
#include "crypto/hash/Sha512Rounds.h"

namespace {

DIGEST_INLINE __m128i rotr(__m128i x, int n) { return _mm_or_si128(_mm_srli_epi64(x, n), _mm_slli_epi64(x, 64 - n)); }

struct ShiftSigmas {
    static DIGEST_INLINE __m128i small0(__m128i x) {
        return _mm_xor_si128(_mm_xor_si128(rotr(x, 1), rotr(x, 8)), _mm_srli_epi64(x, 7));
    }
    static DIGEST_INLINE __m128i small1(__m128i x) {
        return _mm_xor_si128(_mm_xor_si128(rotr(x, 19), rotr(x, 61)), _mm_srli_epi64(x, 6));
    }
};

void blocksBaseline(uint64_t state[8], const uint8_t* blocks, size_t blockCount) {
    sha512_rounds::blocks512<ShiftSigmas>(state, blocks, blockCount);
}

__attribute__((target("bmi,bmi2"))) void blocksBmi2(uint64_t state[8], const uint8_t* blocks, size_t blockCount) {
    sha512_rounds::blocks512<ShiftSigmas>(state, blocks, blockCount);
}

}  // namespace

#else
#include "crypto/hash/Sha512Rounds.h"

namespace {

using digest_bytes::rotr64;

uint64_t smallSigma0(uint64_t x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
uint64_t smallSigma1(uint64_t x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }

void blocksBaseline(uint64_t state[8], const uint8_t* blocks, size_t blockCount) {
    uint64_t w[80], wk[80];
    for (; blockCount > 0; --blockCount, blocks += 128) {
        for (int i = 0; i < 16; ++i) w[i] = digest_bytes::loadBe64(blocks + 8 * i);
        for (int i = 16; i < 80; ++i) w[i] = smallSigma1(w[i - 2]) + w[i - 7] + smallSigma0(w[i - 15]) + w[i - 16];
        for (int i = 0; i < 80; ++i) wk[i] = w[i] + digest_constants::kSha512K[i];
        uint64_t v[8];
        for (int i = 0; i < 8; ++i) v[i] = state[i];
        sha512_rounds::allRounds(v, wk, std::make_integer_sequence<unsigned, 80>{});
        for (int i = 0; i < 8; ++i) state[i] += v[i];
    }
}

}  // namespace

#endif

void sha512Blocks(uint64_t state[8], const uint8_t* blocks, size_t blockCount) {
#if defined(__x86_64__)
    if (CpuFeatures::useAvx512Vl()) return sha512BlocksAvx512(state, blocks, blockCount);
    if (CpuFeatures::useBmi2()) return blocksBmi2(state, blocks, blockCount);
#endif
    blocksBaseline(state, blocks, blockCount);
}
