#pragma once
// The SHA-512 rounds and, on x86-64, the message schedule computed two words at a time
// in vector registers, sixteen rounds ahead of its use and interleaved with the rounds,
// so the vector units extend the schedule while the integer units run the rounds.
// Shared by the builds of the compression for different processors: Sigmas gives the
// schedule's two small sigma functions over a pair of words. Everything here has
// internal linkage, so each build keeps its own code, compiled for its own processor.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "crypto/hash/DigestBytes.h"
#include "crypto/hash/DigestConstants.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {
namespace sha512_rounds {

using digest_bytes::rotr64;
using digest_constants::kSha512K;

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

template <unsigned... R>
DIGEST_INLINE void allRounds(uint64_t (&v)[8], const uint64_t (&wk)[80], std::integer_sequence<unsigned, R...>) {
    uint64_t bc = v[1] ^ v[2];
    (round512<R>(v, bc, wk[R]), ...);
}

#if defined(__x86_64__)

DIGEST_INLINE __m128i highLow(__m128i lowPair, __m128i highPair) {   // (lowPair[1], highPair[0])
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(lowPair), _mm_castsi128_pd(highPair), 1));
}

// Words 2J and 2J+1 of the schedule; x is a ring of the last eight pairs.
template <typename Sigmas, unsigned J>
DIGEST_INLINE void schedulePair(__m128i (&x)[8], uint64_t* wk) {
    const __m128i w16 = x[J % 8];
    const __m128i w15 = highLow(x[J % 8], x[(J + 1) % 8]);
    const __m128i w7 = highLow(x[(J + 4) % 8], x[(J + 5) % 8]);
    const __m128i w2 = x[(J + 7) % 8];
    const __m128i next =
        _mm_add_epi64(_mm_add_epi64(w16, Sigmas::small0(w15)), _mm_add_epi64(w7, Sigmas::small1(w2)));
    x[J % 8] = next;
    _mm_store_si128(reinterpret_cast<__m128i*>(wk + 2 * J),
                    _mm_add_epi64(next, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha512K + 2 * J))));
}

// Round R, then (after odd rounds up to 63) the schedule pair eight pairs ahead.
template <typename Sigmas, unsigned R>
DIGEST_INLINE void roundAndSchedule(uint64_t (&v)[8], uint64_t& bc, __m128i (&x)[8], uint64_t* wk) {
    round512<R>(v, bc, wk[R]);
    if constexpr (R % 2 == 1 && R <= 63) schedulePair<Sigmas, (R - 1) / 2 + 8>(x, wk);
}

template <typename Sigmas, unsigned... R>
DIGEST_INLINE void allRounds(uint64_t (&v)[8], __m128i (&x)[8], uint64_t* wk, std::integer_sequence<unsigned, R...>) {
    uint64_t bc = v[1] ^ v[2];
    (roundAndSchedule<Sigmas, R>(v, bc, x, wk), ...);
}

template <typename Sigmas>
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
        allRounds<Sigmas>(v, x, wk, std::make_integer_sequence<unsigned, 80>{});
        for (int i = 0; i < 8; ++i) state[i] += v[i];
    }
}

#endif

}  // namespace sha512_rounds
}  // namespace
