// The SHA-512 compression for processors with AVX-512VL: one-instruction rotations
// and three-way XORs in the message schedule, and three-operand rotations (BMI2) in
// the rounds. This file alone is compiled for those extensions, and runs only where
// CpuFeatures::useAvx512Vl() answers true.
#include "crypto/hash/ShaBlocks.h"

#if defined(__x86_64__) && defined(__AVX512VL__) && defined(__BMI2__)
#include <immintrin.h>

#include "crypto/hash/Sha512Rounds.h"

namespace {

struct TernarySigmas {
    static DIGEST_INLINE __m128i small0(__m128i x) {
        return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 1), _mm_ror_epi64(x, 8), _mm_srli_epi64(x, 7), 0x96);
    }
    static DIGEST_INLINE __m128i small1(__m128i x) {
        return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 19), _mm_ror_epi64(x, 61), _mm_srli_epi64(x, 6), 0x96);
    }
};

}  // namespace

void sha512BlocksAvx512(uint64_t state[8], const uint8_t* blocks, size_t blockCount) {
    sha512_rounds::blocks512<TernarySigmas>(state, blocks, blockCount);
}

#endif
