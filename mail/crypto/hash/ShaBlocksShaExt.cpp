// SHA-1 and SHA-256 over the x86 SHA extensions. Compiled for those instructions
// through function attributes only, so the rest of the library keeps the baseline
// instruction set; callers reach these functions only after CpuFeatures found them.
#include "crypto/hash/ShaBlocks.h"

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "crypto/hash/DigestConstants.h"

#define SHA_EXT_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

// SHA-1: quad Q runs rounds 4Q to 4Q+3. The message words of quads 4 to 19 are
// computed four at a time in msg[Q % 4]: msg1 of W[j-4] with W[j-3], the XOR with
// W[j-2] and msg2 with W[j-1], spread over the three quads before j.
template <int Q>
SHA_EXT_TARGET inline void sha1Quad(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i (&msg)[4]) {
    __m128i& eNow = (Q % 2 == 0) ? e0 : e1;
    __m128i& eNext = (Q % 2 == 0) ? e1 : e0;
    if constexpr (Q == 0) eNow = _mm_add_epi32(eNow, msg[0]);
    else eNow = _mm_sha1nexte_epu32(eNow, msg[Q % 4]);
    eNext = abcd;
    if constexpr (Q >= 3 && Q <= 18) msg[(Q + 1) % 4] = _mm_sha1msg2_epu32(msg[(Q + 1) % 4], msg[Q % 4]);
    abcd = _mm_sha1rnds4_epu32(abcd, eNow, Q / 5);
    if constexpr (Q >= 1 && Q <= 16) msg[(Q + 3) % 4] = _mm_sha1msg1_epu32(msg[(Q + 3) % 4], msg[Q % 4]);
    if constexpr (Q >= 2 && Q <= 17) msg[(Q + 2) % 4] = _mm_xor_si128(msg[(Q + 2) % 4], msg[Q % 4]);
}

template <int... Q>
SHA_EXT_TARGET inline void sha1Quads(__m128i& abcd, __m128i& e0, __m128i& e1, __m128i (&msg)[4],
                                     std::integer_sequence<int, Q...>) {
    (sha1Quad<Q>(abcd, e0, e1, msg), ...);
}

// SHA-256: quad Q runs rounds 4Q to 4Q+3 as two double rounds; msg1 and msg2 extend
// the schedule four words at a time.
template <int Q>
SHA_EXT_TARGET inline void sha256Quad(__m128i& state0, __m128i& state1, __m128i (&msg)[4]) {
    using digest_constants::kSha256K;
    const __m128i k = _mm_set_epi32(static_cast<int>(kSha256K[4 * Q + 3]), static_cast<int>(kSha256K[4 * Q + 2]),
                                    static_cast<int>(kSha256K[4 * Q + 1]), static_cast<int>(kSha256K[4 * Q]));
    __m128i wk = _mm_add_epi32(msg[Q % 4], k);
    state1 = _mm_sha256rnds2_epu32(state1, state0, wk);
    if constexpr (Q >= 3 && Q <= 14) {
        __m128i t = _mm_alignr_epi8(msg[Q % 4], msg[(Q + 3) % 4], 4);
        msg[(Q + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(msg[(Q + 1) % 4], t), msg[Q % 4]);
    }
    wk = _mm_shuffle_epi32(wk, 0x0E);
    state0 = _mm_sha256rnds2_epu32(state0, state1, wk);
    if constexpr (Q >= 1 && Q <= 12) msg[(Q + 3) % 4] = _mm_sha256msg1_epu32(msg[(Q + 3) % 4], msg[Q % 4]);
}

template <int... Q>
SHA_EXT_TARGET inline void sha256Quads(__m128i& state0, __m128i& state1, __m128i (&msg)[4],
                                       std::integer_sequence<int, Q...>) {
    (sha256Quad<Q>(state0, state1, msg), ...);
}

}  // namespace

SHA_EXT_TARGET void sha1BlocksShaExt(uint32_t state[5], const uint8_t* blocks, size_t blockCount) {
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blockCount > 0; --blockCount, blocks += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i)
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteSwap);
        __m128i e1;
        sha1Quads(abcd, e0, e1, msg, std::make_integer_sequence<int, 20>{});
        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

SHA_EXT_TARGET void sha256BlocksShaExt(uint32_t state[8], const uint8_t* blocks, size_t blockCount) {
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i cdab = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i state0 = _mm_alignr_epi8(cdab, efgh, 8);   // ABEF, high lane first
    __m128i state1 = _mm_blend_epi16(efgh, cdab, 0xF0);   // CDGH
    for (; blockCount > 0; --blockCount, blocks += 64) {
        const __m128i saved0 = state0;
        const __m128i saved1 = state1;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i)
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), byteSwap);
        sha256Quads(state0, state1, msg, std::make_integer_sequence<int, 16>{});
        state0 = _mm_add_epi32(state0, saved0);
        state1 = _mm_add_epi32(state1, saved1);
    }
    __m128i feba = _mm_shuffle_epi32(state0, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(state1, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#else

// No such extensions off x86: the dispatch never gets here.
void sha1BlocksShaExt(uint32_t state[5], const uint8_t* blocks, size_t blockCount) {
    sha1BlocksPortable(state, blocks, blockCount);
}
void sha256BlocksShaExt(uint32_t state[8], const uint8_t* blocks, size_t blockCount) {
    sha256BlocksPortable(state, blocks, blockCount);
}

#endif
