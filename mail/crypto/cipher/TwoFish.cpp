/*
 * Implements Twofish. setKey keeps the raw key in m_key, and scheduleKey turns it, at m_keyBits,
 * into 40 subkeys and four key-dependent S-box tables that g reads with one lookup per byte.
 * encryptBlock and decryptBlock use only that schedule, and run drives them through ChainedChunks
 * in ECB or CBC from a copy of m_iv. run rebuilds the schedule only at whole-buffer and
 * first-chunk operations, so middle and last chunks keep the schedule built at the first chunk
 * even if the key changed since.
 */
#include "crypto/cipher/TwoFish.h"

#include <strings.h>

#include <cstring>

#include "crypto/cipher/CipherFraming.h"
#include "crypto/cipher/CipherTables.h"
#include "foundation/LogBase.h"

using cipher_tables::kTwofishMds;
using cipher_tables::kTwofishQ;

namespace {

constexpr uint8_t kDefaultIv[16] = {0x5c, 0x0e, 0x93, 0xd2, 0x7b, 0x16, 0xf8, 0xa4,
                                    0xe0, 0x9c, 0x3b, 0x71, 0xd2, 0x5f, 0x6a, 0x8e};

// The Reed-Solomon code that turns 8 key bytes into one S-box key word.
constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint8_t byteOf(uint32_t w, int i) { return uint8_t(w >> (8 * i)); }

inline uint32_t load32le(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void store32le(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// Multiplies in GF(2^8) by shift and add. When a's top bit shifts out, XOR with 0x4D reduces it,
// so gfMul(0x80, 2) gives 0x4D.
uint8_t gfMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x4D : 0));   // x^8 + x^6 + x^3 + x^2 + 1
    }
    return r;
}

// The byte of position i (0..3) through the q stages of h for a key of k words, all
// but the last q, which kTwofishMds holds.
uint8_t hByte(int i, uint8_t b, const uint32_t* l, int k) {
    static constexpr int kStages[4][4] = {{1, 1, 0, 0}, {0, 1, 1, 0}, {0, 0, 0, 1}, {1, 0, 1, 1}};
    // kStages[i] = the q of the 4th-key stage, the 3rd-key stage, the innermost and the middle.
    if (k == 4) b = kTwofishQ[kStages[i][0]][b] ^ byteOf(l[3], i);
    // For k = 2 only the last two stages run. k = 3 adds the stage keyed by l[2], and k = 4 first
    // adds the stage keyed by l[3].
    if (k >= 3) b = kTwofishQ[kStages[i][1]][b] ^ byteOf(l[2], i);
    b = kTwofishQ[kStages[i][2]][b] ^ byteOf(l[1], i);
    return kTwofishQ[kStages[i][3]][b] ^ byteOf(l[0], i);
}

uint32_t h(uint32_t x, const uint32_t* l, int k) {
    uint32_t out = 0;
    // Each h byte indexes a precomputed column for its position, so XORing the four lookups yields
    // the matrix product as one word.
    for (int i = 0; i < 4; ++i) out ^= kTwofishMds[i][hByte(i, byteOf(x, i), l, k)];
    return out;
}

const ChunkMessages kMessages = {"Twofish first chunk should be a multiple of 16 bytes.",
                                 "Twofish middle chunk should be a multiple of 16 bytes.",
                                 "Twofish padding must be a multiple of 16.", "",
                                 "Twofish padding must be a multiple of 16."};
constexpr int32_t kFailurePoints[8] = {1057, 1051, 1052, 1053, 1058, 1054, 1055, 1056};

}  // namespace

TwoFish::TwoFish() {
    std::memset(m_subkeys, 0, sizeof m_subkeys);
    std::memset(m_sbox, 0, sizeof m_sbox);
    std::memcpy(m_iv, kDefaultIv, sizeof m_iv);
    m_key.setSecure(true);
}

TwoFish::~TwoFish() {
    explicit_bzero(m_subkeys, sizeof m_subkeys);
    explicit_bzero(m_sbox, sizeof m_sbox);
    m_key.secureClear();
}

int32_t TwoFish::setKeyLength(int32_t bits) {
    // For example, 160 bits gives 192 and 100 gives 128.
    m_keyBits = bits > 192 ? 256 : bits > 128 ? 192 : 128;
    return m_keyBits;
}

bool TwoFish::setKey(const DataBuffer& key) {
    return replaceKey(m_key, key);
}

void TwoFish::setIV(const DataBuffer& iv) {
    std::memset(m_iv, 0, sizeof m_iv);
    copyPrefix(m_iv, iv, 16);
}

void TwoFish::scheduleKey() {
    uint8_t key[32] = {};
    copyPrefix(key, m_key, m_keyBits / 8);
    // k counts 64-bit key words: 2, 3 or 4 for 128, 192 or 256 bits.
    const int k = m_keyBits / 64;
    uint32_t even[4], odd[4], sboxKey[4];
    for (int i = 0; i < k; ++i) {
        even[i] = load32le(key + 8 * i);
        odd[i] = load32le(key + 8 * i + 4);
        uint32_t s = 0;
        for (int row = 0; row < 4; ++row) {
            uint8_t v = 0;
            // Multiplies the kRs rows by the eight bytes of key word i over GF(2^8), each row
            // giving one byte of the S-box key word.
            for (int c = 0; c < 8; ++c) v ^= gfMul(kRs[row][c], key[8 * i + c]);
            s |= uint32_t(v) << (8 * row);
        }
        // The S-box key words are stored in the reverse order of the key words they come from.
        sboxKey[k - 1 - i] = s;
    }
    // rho repeats a byte in all four positions. For i = 3, 2 * i * rho = 0x06060606 and (2 * i +
    // 1) * rho = 0x07070707.
    constexpr uint32_t rho = 0x01010101;
    for (int i = 0; i < 20; ++i) {
        const uint32_t a = h(2 * i * rho, even, k);
        const uint32_t b = rotl(h((2 * i + 1) * rho, odd, k), 8);
        // Subkeys 0 to 3 whiten the input, 4 to 7 whiten the output, and 8 to 39 feed the 16
        // rounds in pairs.
        m_subkeys[2 * i] = a + b;
        m_subkeys[2 * i + 1] = rotl(a + 2 * b, 9);
    }
    for (int i = 0; i < 4; ++i)
        for (int x = 0; x < 256; ++x) m_sbox[i][x] = kTwofishMds[i][hByte(i, uint8_t(x), sboxKey, k)];
    explicit_bzero(key, sizeof key);
    explicit_bzero(even, sizeof even);
    explicit_bzero(odd, sizeof odd);
    explicit_bzero(sboxKey, sizeof sboxKey);
}

uint32_t TwoFish::g(uint32_t x) const {
    return m_sbox[0][byteOf(x, 0)] ^ m_sbox[1][byteOf(x, 1)] ^ m_sbox[2][byteOf(x, 2)] ^ m_sbox[3][byteOf(x, 3)];
}

void TwoFish::encryptBlock(const uint8_t in[16], uint8_t out[16]) const {
    const uint32_t* k = m_subkeys;
    uint32_t x0 = load32le(in) ^ k[0], x1 = load32le(in + 4) ^ k[1];
    uint32_t x2 = load32le(in + 8) ^ k[2], x3 = load32le(in + 12) ^ k[3];
    // Each pass runs two rounds, so eight passes make 16. Updating x2 and x3, then x0 and x1,
    // takes the place of swapping halves between rounds.
    for (int r = 0; r < 8; ++r) {
        uint32_t t0 = g(x0), t1 = g(rotl(x1, 8));
        x2 = rotr(x2 ^ (t0 + t1 + k[8 + 4 * r]), 1);
        x3 = rotl(x3, 1) ^ (t0 + 2 * t1 + k[9 + 4 * r]);
        t0 = g(x2), t1 = g(rotl(x3, 8));
        x0 = rotr(x0 ^ (t0 + t1 + k[10 + 4 * r]), 1);
        x1 = rotl(x1, 1) ^ (t0 + 2 * t1 + k[11 + 4 * r]);
    }
    // Writing x2, x3, x0, x1 in that order undoes the swap after the last round.
    store32le(out, x2 ^ k[4]);
    store32le(out + 4, x3 ^ k[5]);
    store32le(out + 8, x0 ^ k[6]);
    store32le(out + 12, x1 ^ k[7]);
}

void TwoFish::decryptBlock(const uint8_t in[16], uint8_t out[16]) const {
    const uint32_t* k = m_subkeys;
    uint32_t x2 = load32le(in) ^ k[4], x3 = load32le(in + 4) ^ k[5];
    uint32_t x0 = load32le(in + 8) ^ k[6], x1 = load32le(in + 12) ^ k[7];
    // Runs the passes backwards, undoing each pass's second round before its first, with the
    // rotations mirrored.
    for (int r = 7; r >= 0; --r) {
        uint32_t t0 = g(x2), t1 = g(rotl(x3, 8));
        x0 = rotl(x0, 1) ^ (t0 + t1 + k[10 + 4 * r]);
        x1 = rotr(x1 ^ (t0 + 2 * t1 + k[11 + 4 * r]), 1);
        t0 = g(x0), t1 = g(rotl(x1, 8));
        x2 = rotl(x2, 1) ^ (t0 + t1 + k[8 + 4 * r]);
        x3 = rotr(x3 ^ (t0 + 2 * t1 + k[9 + 4 * r]), 1);
    }
    store32le(out, x0 ^ k[0]);
    store32le(out + 4, x1 ^ k[1]);
    store32le(out + 8, x2 ^ k[2]);
    store32le(out + 12, x3 ^ k[3]);
}

// Operations chain from a copy of the IV, so the engine's IV never moves.
DataBuffer* TwoFish::run(ChunkOperation operation, const DataBuffer& input, DataBuffer* state, uint8_t* chain,
                         LogBase& log) {
    // Returns before scheduleKey, so an empty input leaves the schedule as it was.
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    // Any operation whose value is at or above kDecryptAll counts as decrypting.
    const bool decrypting = operation >= ChunkOperation::kDecryptAll;
    if (operation == ChunkOperation::kEncryptAll || operation == ChunkOperation::kEncryptFirst ||
        operation == ChunkOperation::kDecryptAll || operation == ChunkOperation::kDecryptFirst)
        scheduleKey();
    uint8_t iv[16];
    // Chaining advances this copy, so m_iv stays as set.
    std::memcpy(iv, m_iv, sizeof iv);
    const BlockCipher c = blockCipherOf(this, 16);
    ChainedChunks chunks(c, m_mode == 1 ? ChainMode::kEcb : ChainMode::kCbc, iv, m_paddingScheme, kMessages,
                         kFailurePoints, false);
    DataBuffer* out = chunks.run(operation, input, state, chain, log);
    // Only a non-null decrypted result is swapped, after ChainedChunks has produced it.
    if (out && decrypting && m_swapDecrypted) out->byteSwap4321();
    return out;
}
