// The table-driven AES of FIPS 197: each round is four column words built from four
// table lookups each; decryption runs the equivalent inverse cipher, so its round
// keys carry InvMixColumns and the rounds look like encryption's.
#include "crypto/cipher/AesBlocks.h"

#include <strings.h>

#include <cstring>

#include "crypto/CpuFeatures.h"
#include "crypto/cipher/CipherTables.h"

using namespace cipher_tables;

namespace {

// The first byte becomes the high byte, as in FIPS 197's column words.
inline uint32_t load32be(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void store32be(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t subWord(uint32_t w) {
    return (uint32_t(kAesSbox[w >> 24]) << 24) | (uint32_t(kAesSbox[(w >> 16) & 255]) << 16) |
           (uint32_t(kAesSbox[(w >> 8) & 255]) << 8) | kAesSbox[w & 255];
}

// InvMixColumns of a column: the inverse round table undoes the S-box it starts with.
inline uint32_t invMixColumn(uint32_t w) {
    return kAesTd[0][kAesSbox[w >> 24]] ^ kAesTd[1][kAesSbox[(w >> 16) & 255]] ^
           kAesTd[2][kAesSbox[(w >> 8) & 255]] ^ kAesTd[3][kAesSbox[w & 255]];
}

inline void xorBlock(uint8_t* out, const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 16; ++i) out[i] = a[i] ^ b[i];
}

}  // namespace

// Key lengths of 16, 24 and 32 bytes give nk 4, 6 and 8, rounds 10, 12 and 14, and 44, 52 and 60
// words, the last filling words exactly. The first nk words are the key; each later word is the
// word nk back XORed with a transform of the previous word.
void AesSchedule::expand(const uint8_t* key, int keyBytes) {
    const int nk = keyBytes / 4;
    rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    for (int i = 0; i < nk; ++i) words[i] = load32be(key + 4 * i);
    // column counts i % nk without dividing, which would cost more than the rest
    for (int i = nk, column = 0, round = 0; i < total; ++i) {
        uint32_t t = words[i - 1];
        // At each stride start the previous word is rotated one byte left, substituted and XORed
        // with the next round constant in its top byte; a 16-byte key does this at words 4, 8,
        // ..., 40, using ten constants. Only 32-byte keys also substitute at column 4.
        if (column == 0) t = subWord((t << 8) | (t >> 24)) ^ (uint32_t(kAesRcon[round++]) << 24);
        else if (nk > 6 && column == 4) t = subWord(t);
        words[i] = words[i - nk] ^ t;
        if (++column == nk) column = 0;
    }
    // Mirrors every word into keys, so keys[r] is round r's key as 16 bytes.
    for (int i = 0; i < total; ++i) store32be(&keys[i / 4][4 * (i % 4)], words[i]);
}

void AesSchedule::invert() {
    if (CpuFeatures::useAesNi()) return aes_blocks::aesniInvert(*this);
    // Only round keys 1 to rounds-1 change, words 4 to 4*rounds-1: the equivalent inverse cipher
    // adds the first and last without InvMixColumns. Both views are rewritten together. Call it
    // once on an expanded schedule, since a second call would transform the middle keys again.
    for (int i = 4; i < 4 * rounds; ++i) {
        words[i] = invMixColumn(words[i]);
        store32be(&keys[i / 4][4 * (i % 4)], words[i]);
    }
}

void AesSchedule::wipe() {
    // explicit_bzero, because stores to memory that is not read again could otherwise be removed
    // by the compiler.
    explicit_bzero(keys, sizeof keys);
    explicit_bzero(words, sizeof words);
    rounds = 0;
}

namespace aes_blocks {

void portableEncryptBlock(const AesSchedule& s, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = s.words;
    uint32_t s0 = load32be(in) ^ rk[0], s1 = load32be(in + 4) ^ rk[1];
    uint32_t s2 = load32be(in + 8) ^ rk[2], s3 = load32be(in + 12) ^ rk[3];
    // Each output column takes row 0 from its own column, row 1 from the next and so on, which is
    // ShiftRows; each Te table folds SubBytes and MixColumns into one lookup per byte. With 10
    // rounds this loop runs nine times.
    for (int r = 1; r < s.rounds; ++r) {
        rk += 4;
        const uint32_t t0 = kAesTe[0][s0 >> 24] ^ kAesTe[1][(s1 >> 16) & 255] ^ kAesTe[2][(s2 >> 8) & 255] ^
                            kAesTe[3][s3 & 255] ^ rk[0];
        const uint32_t t1 = kAesTe[0][s1 >> 24] ^ kAesTe[1][(s2 >> 16) & 255] ^ kAesTe[2][(s3 >> 8) & 255] ^
                            kAesTe[3][s0 & 255] ^ rk[1];
        const uint32_t t2 = kAesTe[0][s2 >> 24] ^ kAesTe[1][(s3 >> 16) & 255] ^ kAesTe[2][(s0 >> 8) & 255] ^
                            kAesTe[3][s1 & 255] ^ rk[2];
        const uint32_t t3 = kAesTe[0][s3 >> 24] ^ kAesTe[1][(s0 >> 16) & 255] ^ kAesTe[2][(s1 >> 8) & 255] ^
                            kAesTe[3][s2 & 255] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns, so the bare S-box is used with the same byte selection.
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(kAesSbox[a >> 24]) << 24) | (uint32_t(kAesSbox[(b >> 16) & 255]) << 16) |
                (uint32_t(kAesSbox[(c >> 8) & 255]) << 8) | kAesSbox[d & 255]) ^ k;
    };
    store32be(out, last(s0, s1, s2, s3, rk[0]));
    store32be(out + 4, last(s1, s2, s3, s0, rk[1]));
    store32be(out + 8, last(s2, s3, s0, s1, rk[2]));
    store32be(out + 12, last(s3, s0, s1, s2, rk[3]));
}

void portableDecryptBlock(const AesSchedule& s, const uint8_t in[16], uint8_t out[16]) {
    // Walks the round keys from the last back to words[0]; the middle rounds are right only if the
    // schedule has been through invert().
    const uint32_t* rk = s.words + 4 * s.rounds;
    uint32_t s0 = load32be(in) ^ rk[0], s1 = load32be(in + 4) ^ rk[1];
    uint32_t s2 = load32be(in + 8) ^ rk[2], s3 = load32be(in + 12) ^ rk[3];
    for (int r = 1; r < s.rounds; ++r) {
        rk -= 4;
        // Inverse ShiftRows takes row 1 from the previous column, s3 for t0, instead of the next.
        const uint32_t t0 = kAesTd[0][s0 >> 24] ^ kAesTd[1][(s3 >> 16) & 255] ^ kAesTd[2][(s2 >> 8) & 255] ^
                            kAesTd[3][s1 & 255] ^ rk[0];
        const uint32_t t1 = kAesTd[0][s1 >> 24] ^ kAesTd[1][(s0 >> 16) & 255] ^ kAesTd[2][(s3 >> 8) & 255] ^
                            kAesTd[3][s2 & 255] ^ rk[1];
        const uint32_t t2 = kAesTd[0][s2 >> 24] ^ kAesTd[1][(s1 >> 16) & 255] ^ kAesTd[2][(s0 >> 8) & 255] ^
                            kAesTd[3][s3 & 255] ^ rk[2];
        const uint32_t t3 = kAesTd[0][s3 >> 24] ^ kAesTd[1][(s2 >> 16) & 255] ^ kAesTd[2][(s1 >> 8) & 255] ^
                            kAesTd[3][s0 & 255] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk -= 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(kAesInvSbox[a >> 24]) << 24) | (uint32_t(kAesInvSbox[(b >> 16) & 255]) << 16) |
                (uint32_t(kAesInvSbox[(c >> 8) & 255]) << 8) | kAesInvSbox[d & 255]) ^ k;
    };
    store32be(out, last(s0, s3, s2, s1, rk[0]));
    store32be(out + 4, last(s1, s0, s3, s2, rk[1]));
    store32be(out + 8, last(s2, s1, s0, s3, rk[2]));
    store32be(out + 12, last(s3, s2, s1, s0, rk[3]));
}

void incrementCounter(uint8_t counter[16]) {
    // The carry runs from the last byte and stops at the first byte that does not wrap: ...00 FF
    // becomes ...01 00, and all FF becomes all zero.
    for (int i = 15; i >= 0; --i)
        if (++counter[i] != 0) break;
}

void encryptBlock(const AesSchedule& s, const uint8_t in[16], uint8_t out[16]) {
    if (CpuFeatures::useAesNi()) aesniEncryptEcb(s, in, out, 1);
    else portableEncryptBlock(s, in, out);
}

void decryptBlock(const AesSchedule& s, const uint8_t in[16], uint8_t out[16]) {
    if (CpuFeatures::useAesNi()) aesniDecryptEcb(s, in, out, 1);
    else portableDecryptBlock(s, in, out);
}

void encryptEcb(const AesSchedule& s, const uint8_t* in, uint8_t* out, size_t blocks) {
    if (CpuFeatures::useAesNi()) return aesniEncryptEcb(s, in, out, blocks);
    for (size_t b = 0; b < blocks; ++b) portableEncryptBlock(s, in + 16 * b, out + 16 * b);
}

void decryptEcb(const AesSchedule& s, const uint8_t* in, uint8_t* out, size_t blocks) {
    if (CpuFeatures::useAesNi()) return aesniDecryptEcb(s, in, out, blocks);
    for (size_t b = 0; b < blocks; ++b) portableDecryptBlock(s, in + 16 * b, out + 16 * b);
}

void encryptCbc(const AesSchedule& s, uint8_t chain[16], const uint8_t* in, uint8_t* out, size_t blocks) {
    if (CpuFeatures::useAesNi()) return aesniEncryptCbc(s, chain, in, out, blocks);
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t x[16];
        // XORing into a separate block lets out be the same memory as in.
        xorBlock(x, in + 16 * b, chain);
        portableEncryptBlock(s, x, out + 16 * b);
        // chain ends as the last ciphertext block, so a later call continues the same chain.
        std::memcpy(chain, out + 16 * b, 16);
    }
}

void decryptCbc(const AesSchedule& s, uint8_t chain[16], const uint8_t* in, uint8_t* out, size_t blocks) {
    if (CpuFeatures::useAesNi()) return aesniDecryptCbc(s, chain, in, out, blocks);
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t cipher[16], plain[16];
        // The ciphertext is saved before out is written, because out may be in and that block
        // becomes the next chain value.
        std::memcpy(cipher, in + 16 * b, 16);
        portableDecryptBlock(s, cipher, plain);
        xorBlock(out + 16 * b, plain, chain);
        std::memcpy(chain, cipher, 16);
    }
}

void ctrBlocks(const AesSchedule& s, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t blocks) {
    if (CpuFeatures::useAesNi()) return aesniCtr(s, counter, in, out, blocks);
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t keystream[16];
        // Only the counter is ever encrypted, so the same call serves for encryption and
        // decryption.
        portableEncryptBlock(s, counter, keystream);
        incrementCounter(counter);
        xorBlock(out + 16 * b, in + 16 * b, keystream);
    }
}

}  // namespace aes_blocks
