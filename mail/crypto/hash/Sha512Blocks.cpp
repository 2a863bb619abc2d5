// The SHA-512 compression. On x86-64 the message schedule is computed two words at
// a time in vector registers, sixteen rounds ahead of its use and interleaved with
// the rounds, so the vector units extend the schedule while the integer units run the
// rounds. The same code is built twice, for the baseline processor and with BMI2
// (three-operand rotations), chosen once at run time. Elsewhere a plain loop runs.
#include <utility>

#include "crypto/CpuFeatures.h"
#include "crypto/hash/DigestBytes.h"
#include "crypto/hash/DigestConstants.h"
#include "crypto/hash/ShaBlocks.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

using digest_bytes::rotr64;
using digest_constants::kSha512K;

namespace {

DIGEST_INLINE uint64_t bigSigma0(uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
DIGEST_INLINE uint64_t bigSigma1(uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }

// Round R with the scheduled word plus constant; the eight working variables rotate
// roles from round to round. bc carries b XOR c: this round's a XOR b is the next
// round's b XOR c, which saves an operation of the majority function.
template <unsigned R>
DIGEST_INLINE void round512(uint64_t (&v)[8], uint64_t& bc, uint64_t wk) {
    constexpr unsigned a = (80 - R) % 8, b = (a + 1) % 8, d = (a + 3) % 8;
    constexpr unsigned e = (a + 4) % 8, f = (a + 5) % 8, g = (a + 6) % 8, h = (a + 7) % 8;
    const uint64_t t1 = v[h] + wk + ((v[e] & v[f]) ^ (~v[e] & v[g])) + bigSigma1(v[e]);
    const uint64_t ab = v[a] ^ v[b];
    const uint64_t t2 = bigSigma0(v[a]) + (v[b] ^ (ab & bc));
    bc = ab;
    v[d] += t1;
    v[h] = t1 + t2;
}

#if defined(__x86_64__)

DIGEST_INLINE __m128i rotr(__m128i x, int n) { return _mm_or_si128(_mm_srli_epi64(x, n), _mm_slli_epi64(x, 64 - n)); }
DIGEST_INLINE __m128i smallSigma0(__m128i x) {
    return _mm_xor_si128(_mm_xor_si128(rotr(x, 1), rotr(x, 8)), _mm_srli_epi64(x, 7));
}
DIGEST_INLINE __m128i smallSigma1(__m128i x) {
    return _mm_xor_si128(_mm_xor_si128(rotr(x, 19), rotr(x, 61)), _mm_srli_epi64(x, 6));
}
DIGEST_INLINE __m128i highLow(__m128i lowPair, __m128i highPair) {   // (lowPair[1], highPair[0])
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(lowPair), _mm_castsi128_pd(highPair), 1));
}

// Words 2J and 2J+1 of the schedule; x is a ring of the last eight pairs.
template <unsigned J>
DIGEST_INLINE void schedulePair(__m128i (&x)[8], uint64_t* wk) {
    const __m128i w16 = x[J % 8];
    const __m128i w15 = highLow(x[J % 8], x[(J + 1) % 8]);
    const __m128i w7 = highLow(x[(J + 4) % 8], x[(J + 5) % 8]);
    const __m128i w2 = x[(J + 7) % 8];
    const __m128i next = _mm_add_epi64(_mm_add_epi64(w16, smallSigma0(w15)), _mm_add_epi64(w7, smallSigma1(w2)));
    x[J % 8] = next;
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * J),
                    _mm_add_epi64(next, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha512K + 2 * J))));
}

// Round R, then (after odd rounds up to 63) the schedule pair eight pairs ahead.
template <unsigned R>
DIGEST_INLINE void roundAndSchedule(uint64_t (&v)[8], uint64_t& bc, __m128i (&x)[8], uint64_t* wk) {
    round512<R>(v, bc, wk[R]);
    if constexpr (R % 2 == 1 && R <= 63) schedulePair<(R - 1) / 2 + 8>(x, wk);
}

template <unsigned... R>
DIGEST_INLINE void allRounds(uint64_t (&v)[8], __m128i (&x)[8], uint64_t* wk, std::integer_sequence<unsigned, R...>) {
    uint64_t bc = v[1] ^ v[2];
    (roundAndSchedule<R>(v, bc, x, wk), ...);
}

DIGEST_INLINE void blocks512(uint64_t state[8], const uint8_t* blocks, size_t blockCount) {
    alignas(16) uint64_t wk[80];
    __m128i x[8];
    for (; blockCount > 0; --blockCount, blocks += 128) {
        for (int j = 0; j < 8; ++j) {
            x[j] = _mm_set_epi64x(static_cast<long long>(digest_bytes::loadBe64(blocks + 16 * j + 8)),
                                  static_cast<long long>(digest_bytes::loadBe64(blocks + 16 * j)));
            _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * j),
                            _mm_add_epi64(x[j], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha512K + 2 * j))));
        }
        uint64_t v[8];
        for (int i = 0; i < 8; ++i) v[i] = state[i];
        allRounds(v, x, wk, std::make_integer_sequence<unsigned, 80>{});
        for (int i = 0; i < 8; ++i) state[i] += v[i];
    }
}

void blocksBaseline(uint64_t state[8], const uint8_t* blocks, size_t blockCount) {
    blocks512(state, blocks, blockCount);
}

__attribute__((target("bmi,bmi2"))) void blocksBmi2(uint64_t state[8], const uint8_t* blocks, size_t blockCount) {
    blocks512(state, blocks, blockCount);
}

#else

uint64_t smallSigma0(uint64_t x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
uint64_t smallSigma1(uint64_t x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }

template <unsigned... R>
void allRounds(uint64_t (&v)[8], const uint64_t (&wk)[80], std::integer_sequence<unsigned, R...>) {
    uint64_t bc = v[1] ^ v[2];
    (round512<R>(v, bc, wk[R]), ...);
}

void blocksBaseline(uint64_t state[8], const uint8_t* blocks, size_t blockCount) {
    uint64_t w[80], wk[80];
    for (; blockCount > 0; --blockCount, blocks += 128) {
        for (int i = 0; i < 16; ++i) w[i] = digest_bytes::loadBe64(blocks + 8 * i);
        for (int i = 16; i < 80; ++i) w[i] = smallSigma1(w[i - 2]) + w[i - 7] + smallSigma0(w[i - 15]) + w[i - 16];
        for (int i = 0; i < 80; ++i) wk[i] = w[i] + kSha512K[i];
        uint64_t v[8];
        for (int i = 0; i < 8; ++i) v[i] = state[i];
        allRounds(v, wk, std::make_integer_sequence<unsigned, 80>{});
        for (int i = 0; i < 8; ++i) state[i] += v[i];
    }
}

#endif

}  // namespace

void sha512Blocks(uint64_t state[8], const uint8_t* blocks, size_t blockCount) {
#if defined(__x86_64__)
    if (CpuFeatures::useBmi2()) return blocksBmi2(state, blocks, blockCount);
#endif
    blocksBaseline(state, blocks, blockCount);
}
