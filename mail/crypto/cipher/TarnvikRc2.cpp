/*
 * Implements RC2 block encryption. setKey expands the key into 64 sixteen-bit words in m_k, which
 * encryptBlock and decryptBlock only read. run wraps those block functions in ChainedChunks with
 * ECB or CBC chaining from m_iv under the chosen padding scheme.
 */
#include "crypto/cipher/TarnvikRc2.h"

#include <strings.h>

#include <cstring>

#include "crypto/cipher/CipherFraming.h"
#include "crypto/cipher/CipherTables.h"
#include "foundation/LogBase.h"

namespace {

constexpr int kShifts[4] = {1, 2, 3, 5};

inline uint16_t rol16(uint16_t x, int n) { return uint16_t((x << n) | (x >> (16 - n))); }
inline uint16_t ror16(uint16_t x, int n) { return uint16_t((x >> n) | (x << (16 - n))); }

const ChunkMessages kMessages = {"RC2 first chunk should be a multiple of 8 bytes.",
                                 "RC2 middle chunk should be a multiple of 8 bytes.",
                                 "RC2 padding must be a multiple of 8.", "",
                                 "RC2 last chunk should be a multiple of 8 bytes."};
constexpr int32_t kFailurePoints[8] = {1033, 1034, 1035, 1036, 1040, 1041, 1042, 1043};

}  // namespace

TarnvikRc2::TarnvikRc2() {
    std::memset(m_k, 0, sizeof m_k);
    std::memset(m_iv, 0, sizeof m_iv);
}

TarnvikRc2::~TarnvikRc2() {
    explicit_bzero(m_k, sizeof m_k);
    explicit_bzero(m_iv, sizeof m_iv);
}

// RFC 2268 section 2.
void TarnvikRc2::setKey(const DataBuffer& key, int32_t keyLength, int32_t effectiveBits) {
    m_keyLength = keyLength < 1 ? 1 : keyLength > 128 ? 128 : keyLength;
    m_effectiveBits = effectiveBits <= 0 || effectiveBits > 1024 ? 1024 : effectiveBits;
    uint8_t l[128] = {};
    const uint32_t t = uint32_t(m_keyLength);
    copyPrefix(l, key, t);
    const uint8_t* pi = cipher_tables::kRc2PiTable;
    // Extends the key to 128 bytes: each new byte is the pi table entry at the sum of the byte
    // before it and the byte t places back.
    for (uint32_t i = t; i < 128; ++i) l[i] = pi[uint8_t(l[i - 1] + l[i - t])];
    // t8 bytes hold the effective bits and tm masks the excess top bits. For example, 63 bits
    // gives t8 = 8 and tm = 127, and 40 bits gives t8 = 5 and tm = 255.
    const int t8 = (m_effectiveBits + 7) / 8;
    const uint8_t tm = uint8_t(255 >> (8 * t8 - m_effectiveBits));
    l[128 - t8] = pi[l[128 - t8] & tm];
    // Walks down from the masked byte, so every byte below 128 - t8 depends only on the top t8
    // bytes, with the lowest of them masked.
    for (int i = 127 - t8; i >= 0; --i) l[i] = pi[l[i + 1] ^ l[i + t8]];
    // Bytes pair little-endian: l[0] = 0x34 and l[1] = 0x12 give m_k[0] = 0x1234.
    for (int i = 0; i < 64; ++i) m_k[i] = uint16_t(l[2 * i] | (l[2 * i + 1] << 8));
    explicit_bzero(l, sizeof l);
}

void TarnvikRc2::setIV(const DataBuffer& iv) {
    if (iv.getSize() >= 8) std::memcpy(m_iv, iv.getData(), 8);
}

// Sections 3 and 4: five mixing rounds, a mash, six mixing rounds, a mash, five mixing rounds.
void TarnvikRc2::encryptBlock(const uint8_t in[8], uint8_t out[8]) const {
    uint16_t r[4];
    for (int i = 0; i < 4; ++i) r[i] = uint16_t(in[2 * i] | (in[2 * i + 1] << 8));
    int j = 0;
    for (int round = 0; round < 16; ++round) {
        for (int i = 0; i < 4; ++i) {
            // (i + 3) & 3, (i + 2) & 3 and (i + 1) & 3 are the words one, two and three places
            // before i, wrapping round the four.
            r[i] = uint16_t(r[i] + m_k[j++] + (r[(i + 3) & 3] & r[(i + 2) & 3]) + (~r[(i + 3) & 3] & r[(i + 1) & 3]));
            r[i] = rol16(r[i], kShifts[i]);
        }
        // Mashing after rounds 4 and 10 gives the five, six, five split. Each word adds the subkey
        // chosen by the low six bits of the word before it.
        if (round == 4 || round == 10)
            for (int i = 0; i < 4; ++i) r[i] = uint16_t(r[i] + m_k[r[(i + 3) & 3] & 63]);
    }
    for (int i = 0; i < 4; ++i) out[2 * i] = uint8_t(r[i]), out[2 * i + 1] = uint8_t(r[i] >> 8);
}

void TarnvikRc2::decryptBlock(const uint8_t in[8], uint8_t out[8]) const {
    uint16_t r[4];
    for (int i = 0; i < 4; ++i) r[i] = uint16_t(in[2 * i] | (in[2 * i + 1] << 8));
    int j = 63;
    // Undoes rounds from the last, words 3 down to 0, because each encryption step read the word
    // before it already updated. The reverse mash follows rounds 11 and 5, just before rounds 10
    // and 4 are undone.
    for (int round = 15; round >= 0; --round) {
        for (int i = 3; i >= 0; --i) {
            r[i] = ror16(r[i], kShifts[i]);
            r[i] = uint16_t(r[i] - m_k[j--] - (r[(i + 3) & 3] & r[(i + 2) & 3]) - (~r[(i + 3) & 3] & r[(i + 1) & 3]));
        }
        if (round == 11 || round == 5)
            for (int i = 3; i >= 0; --i) r[i] = uint16_t(r[i] - m_k[r[(i + 3) & 3] & 63]);
    }
    for (int i = 0; i < 4; ++i) out[2 * i] = uint8_t(r[i]), out[2 * i + 1] = uint8_t(r[i] >> 8);
}

DataBuffer* TarnvikRc2::run(ChunkOperation operation, const DataBuffer& input, DataBuffer* state, uint8_t* chain,
                            LogBase& log) {
    const BlockCipher c = blockCipherOf(this, 8);
    ChainedChunks chunks(c, m_mode == 1 ? ChainMode::kEcb : ChainMode::kCbc, m_iv, m_paddingScheme, kMessages,
                         kFailurePoints, false);
    return chunks.run(operation, input, state, chain, log);
}
