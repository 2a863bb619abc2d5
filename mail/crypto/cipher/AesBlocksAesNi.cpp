// AES over the processor's AES instructions. Compiled for them through function
// attributes only, so the rest of the library keeps the baseline instruction set.
// Where blocks are independent (ECB both ways, CBC decryption, counter mode) eight
// run through the rounds side by side, so the instructions' latency is hidden.
#include "crypto/cipher/AesBlocks.h"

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

AESNI_TARGET inline void loadKeys(const AesSchedule& s, RoundKeys& rk) {
    rk.rounds = s.rounds;
    for (int r = 0; r <= s.rounds; ++r) rk.k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(s.keys[r]));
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
    for (auto& x : b) x = _mm_xor_si128(x, rk.k[0]);
    for (int r = 1; r < rk.rounds; ++r)
        for (auto& x : b) x = _mm_aesenc_si128(x, rk.k[r]);
    for (auto& x : b) x = _mm_aesenclast_si128(x, rk.k[rk.rounds]);
}

AESNI_TARGET inline void decryptLanes(const RoundKeys& rk, __m128i (&b)[kLanes]) {
    for (auto& x : b) x = _mm_xor_si128(x, rk.k[rk.rounds]);
    for (int r = rk.rounds - 1; r > 0; --r)
        for (auto& x : b) x = _mm_aesdec_si128(x, rk.k[r]);
    for (auto& x : b) x = _mm_aesdeclast_si128(x, rk.k[0]);
}

}  // namespace

namespace aes_blocks {

AESNI_TARGET void aesniEncryptEcb(const AesSchedule& s, const uint8_t* in, uint8_t* out, size_t blocks) {
    RoundKeys rk;
    loadKeys(s, rk);
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i b[kLanes];
        for (size_t i = 0; i < kLanes; ++i) b[i] = load(in + 16 * i);
        encryptLanes(rk, b);
        for (size_t i = 0; i < kLanes; ++i) store(out + 16 * i, b[i]);
    }
    for (; blocks; --blocks, in += 16, out += 16) store(out, encryptOne(rk, load(in)));
}

AESNI_TARGET void aesniDecryptEcb(const AesSchedule& s, const uint8_t* in, uint8_t* out, size_t blocks) {
    RoundKeys rk;
    loadKeys(s, rk);
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i b[kLanes];
        for (size_t i = 0; i < kLanes; ++i) b[i] = load(in + 16 * i);
        decryptLanes(rk, b);
        for (size_t i = 0; i < kLanes; ++i) store(out + 16 * i, b[i]);
    }
    for (; blocks; --blocks, in += 16, out += 16) store(out, decryptOne(rk, load(in)));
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
        for (size_t i = 0; i < kLanes; ++i) b[i] = c[i] = load(in + 16 * i);
        decryptLanes(rk, b);
        store(out, _mm_xor_si128(b[0], v));
        for (size_t i = 1; i < kLanes; ++i) store(out + 16 * i, _mm_xor_si128(b[i], c[i - 1]));
        v = c[kLanes - 1];
    }
    for (; blocks; --blocks, in += 16, out += 16) {
        const __m128i c = load(in);
        store(out, _mm_xor_si128(decryptOne(rk, c), v));
        v = c;
    }
    store(chain, v);
}

AESNI_TARGET void aesniCtr(const AesSchedule& s, uint8_t counter[16], const uint8_t* in, uint8_t* out,
                           size_t blocks) {
    RoundKeys rk;
    loadKeys(s, rk);
    while (blocks) {
        const size_t n = blocks < kLanes ? blocks : kLanes;
        __m128i b[kLanes];
        for (size_t i = 0; i < kLanes; ++i) {
            b[i] = load(counter);
            if (i < n) incrementCounter(counter);
        }
        encryptLanes(rk, b);
        for (size_t i = 0; i < n; ++i) store(out + 16 * i, _mm_xor_si128(b[i], load(in + 16 * i)));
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
void aesniCtr(const AesSchedule&, uint8_t*, const uint8_t*, uint8_t*, size_t) {}
}  // namespace aes_blocks

#endif
