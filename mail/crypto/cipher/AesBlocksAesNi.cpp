// AES over the processor's AES instructions. Compiled for them through function
// attributes only, so the rest of the library keeps the baseline instruction set.
// Where blocks are independent (ECB both ways, CBC decryption, counter mode) eight
// run through the rounds side by side, so the instructions' latency is hidden.
#include "crypto/cipher/AesBlocks.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define AESNI_TARGET __attribute__((target("aes,sse2,ssse3")))

namespace {

constexpr size_t kLanes = 8;

struct RoundKeys {
    __m128i k[15];
    int rounds;
};

// The lane and round loops are unrolled by hand (GCC does not at -O2), so the eight
// blocks stay in registers through the rounds.
#define UNROLL _Pragma("GCC unroll 16")

AESNI_TARGET inline void loadKeys(const AesSchedule& s, RoundKeys& rk) {
    rk.rounds = s.rounds;
    UNROLL for (int r = 0; r <= s.rounds; ++r) rk.k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(s.keys[r]));
}

AESNI_TARGET inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
AESNI_TARGET inline void store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

AESNI_TARGET inline __m128i encryptOne(const RoundKeys& rk, __m128i b) {
    b = _mm_xor_si128(b, rk.k[0]);
    for (int r = 1; r < rk.rounds; ++r) b = _mm_aesenc_si128(b, rk.k[r]);
    return _mm_aesenclast_si128(b, rk.k[rk.rounds]);
}

AESNI_TARGET inline __m128i decryptOne(const RoundKeys& rk, __m128i b) {
    b = _mm_xor_si128(b, rk.k[rk.rounds]);
    for (int r = rk.rounds - 1; r > 0; --r) b = _mm_aesdec_si128(b, rk.k[r]);
    return _mm_aesdeclast_si128(b, rk.k[0]);
}

AESNI_TARGET inline void encryptLanes(const RoundKeys& rk, __m128i (&b)[kLanes]) {
    UNROLL for (auto& x : b) x = _mm_xor_si128(x, rk.k[0]);
    for (int r = 1; r < rk.rounds; ++r) {
        const __m128i k = rk.k[r];
        UNROLL for (auto& x : b) x = _mm_aesenc_si128(x, k);
    }
    UNROLL for (auto& x : b) x = _mm_aesenclast_si128(x, rk.k[rk.rounds]);
}

AESNI_TARGET inline void decryptLanes(const RoundKeys& rk, __m128i (&b)[kLanes]) {
    UNROLL for (auto& x : b) x = _mm_xor_si128(x, rk.k[rk.rounds]);
    for (int r = rk.rounds - 1; r > 0; --r) {
        const __m128i k = rk.k[r];
        UNROLL for (auto& x : b) x = _mm_aesdec_si128(x, k);
    }
    UNROLL for (auto& x : b) x = _mm_aesdeclast_si128(x, rk.k[0]);
}

}  // namespace

namespace aes_blocks {

template <bool Encrypt>
AESNI_TARGET inline void ecb(const AesSchedule& s, const uint8_t* in, uint8_t* out, size_t blocks) {
    RoundKeys rk;
    loadKeys(s, rk);
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i b[kLanes];
        UNROLL for (size_t i = 0; i < kLanes; ++i) b[i] = load(in + 16 * i);
        if constexpr (Encrypt) encryptLanes(rk, b);
        else decryptLanes(rk, b);
        UNROLL for (size_t i = 0; i < kLanes; ++i) store(out + 16 * i, b[i]);
    }
    for (; blocks; --blocks, in += 16, out += 16) store(out, Encrypt ? encryptOne(rk, load(in)) : decryptOne(rk, load(in)));
}

AESNI_TARGET void aesniEncryptEcb(const AesSchedule& s, const uint8_t* in, uint8_t* out, size_t blocks) {
    ecb<true>(s, in, out, blocks);
}

AESNI_TARGET void aesniDecryptEcb(const AesSchedule& s, const uint8_t* in, uint8_t* out, size_t blocks) {
    ecb<false>(s, in, out, blocks);
}

AESNI_TARGET void aesniEncryptCbc(const AesSchedule& s, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                                  size_t blocks) {
    RoundKeys rk;
    loadKeys(s, rk);
    __m128i v = load(chain);
    for (; blocks; --blocks, in += 16, out += 16) {
        v = encryptOne(rk, _mm_xor_si128(load(in), v));
        store(out, v);
    }
    store(chain, v);
}

// Each plaintext needs the ciphertext before it: the eight ciphertexts are loaded before
// any output is stored, so decrypting in place works too.
AESNI_TARGET void aesniDecryptCbc(const AesSchedule& s, uint8_t chain[16], const uint8_t* in, uint8_t* out,
                                  size_t blocks) {
    RoundKeys rk;
    loadKeys(s, rk);
    __m128i v = load(chain);
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i c[kLanes], b[kLanes];
        UNROLL for (size_t i = 0; i < kLanes; ++i) b[i] = c[i] = load(in + 16 * i);
        decryptLanes(rk, b);
        store(out, _mm_xor_si128(b[0], v));
        UNROLL for (size_t i = 1; i < kLanes; ++i) store(out + 16 * i, _mm_xor_si128(b[i], c[i - 1]));
        v = c[kLanes - 1];
    }
    for (; blocks; --blocks, in += 16, out += 16) {
        const __m128i c = load(in);
        store(out, _mm_xor_si128(decryptOne(rk, c), v));
        v = c;
    }
    store(chain, v);
}

AESNI_TARGET void aesniInvert(AesSchedule& s) {
    for (int r = 1; r < s.rounds; ++r) {
        auto* key = reinterpret_cast<__m128i*>(s.keys[r]);
        _mm_store_si128(key, _mm_aesimc_si128(_mm_load_si128(key)));
        for (int c = 0; c < 4; ++c) {
            const uint8_t* p = s.keys[r] + 4 * c;
            s.words[4 * r + c] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        }
    }
}

// The counter is a 128-bit big-endian number. While its low 64 bits do not carry, the
// next counters are made in registers (byte-reversed, added to, reversed back); a
// carry is left to the byte-wise increment.
AESNI_TARGET void aesniCtr(const AesSchedule& s, uint8_t counter[16], const uint8_t* in, uint8_t* out,
                           size_t blocks) {
    RoundKeys rk;
    loadKeys(s, rk);
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    while (blocks) {
        const size_t n = blocks < kLanes ? blocks : kLanes;
        uint64_t low = 0;
        for (int i = 8; i < 16; ++i) low = (low << 8) | counter[i];
        __m128i b[kLanes];
        if (low <= UINT64_MAX - kLanes) {
            const __m128i base = _mm_shuffle_epi8(load(counter), reverse);
            UNROLL for (size_t i = 0; i < kLanes; ++i)
                b[i] = _mm_shuffle_epi8(_mm_add_epi64(base, _mm_set_epi64x(0, int64_t(i))), reverse);
            store(counter, _mm_shuffle_epi8(_mm_add_epi64(base, _mm_set_epi64x(0, int64_t(n))), reverse));
        } else {
            for (size_t i = 0; i < kLanes; ++i) {
                b[i] = load(counter);
                if (i < n) incrementCounter(counter);
            }
        }
        encryptLanes(rk, b);
        if (n == kLanes) {
            UNROLL for (size_t i = 0; i < kLanes; ++i) store(out + 16 * i, _mm_xor_si128(b[i], load(in + 16 * i)));
        } else {
            for (size_t i = 0; i < n; ++i) store(out + 16 * i, _mm_xor_si128(b[i], load(in + 16 * i)));
        }
        blocks -= n, in += 16 * n, out += 16 * n;
    }
}

}  // namespace aes_blocks

#else

// Without the instructions CpuFeatures never answers true, so these are never reached.
namespace aes_blocks {
void aesniEncryptEcb(const AesSchedule&, const uint8_t*, uint8_t*, size_t) {}
void aesniDecryptEcb(const AesSchedule&, const uint8_t*, uint8_t*, size_t) {}
void aesniEncryptCbc(const AesSchedule&, uint8_t*, const uint8_t*, uint8_t*, size_t) {}
void aesniDecryptCbc(const AesSchedule&, uint8_t*, const uint8_t*, uint8_t*, size_t) {}
void aesniInvert(AesSchedule&) {}
void aesniCtr(const AesSchedule&, uint8_t*, const uint8_t*, uint8_t*, size_t) {}
}  // namespace aes_blocks

#endif
