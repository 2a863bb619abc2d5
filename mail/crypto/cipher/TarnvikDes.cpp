// DES rounds through combined S-box and P tables: the expansion E is never built, as
// the eight 6-bit groups it feeds the S-boxes are the bits of the right half rotated
// left by 5 (groups 0, 2, 4, 6) and by 9 (groups 1, 3, 5, 7), read a byte apart.
#include "crypto/cipher/CipherFraming.h"
#include "crypto/cipher/TarnvikDes.h"

#include <strings.h>

#include <cstring>
#include <utility>

#include "crypto/cipher/CipherTables.h"
#include "foundation/LogBase.h"

using namespace cipher_tables;

namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Byte 0 becomes the top byte, which permute hands to tables[0].
inline uint64_t load64be(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

inline void store64be(uint8_t* p, uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
}

// Each table maps one input byte to its scattered output bits, so ORing the eight lookups applies
// a whole 64-bit permutation.
inline uint64_t permute(const uint64_t (&tables)[8][256], uint64_t v) {
    uint64_t out = 0;
    for (int i = 0; i < 8; ++i) out |= tables[i][(v >> (56 - 8 * i)) & 255];
    return out;
}

// k holds one round's two subkey words in the rotated half's layout. The low byte and bytes 3, 2
// and 1 of even feed S-boxes 0, 2, 4 and 6, and those of odd feed 1, 3, 5 and 7. The combined
// tables fold in P, so XORing the eight lookups gives the round function.
inline uint32_t feistel(uint32_t r, const uint32_t* k) {
    const uint32_t even = rotl(r, 5) ^ k[0];
    const uint32_t odd = rotl(r, 9) ^ k[1];
    return kDesSp[0][even & 63] ^ kDesSp[2][(even >> 24) & 63] ^ kDesSp[4][(even >> 16) & 63] ^
           kDesSp[6][(even >> 8) & 63] ^ kDesSp[1][odd & 63] ^ kDesSp[3][(odd >> 24) & 63] ^
           kDesSp[5][(odd >> 16) & 63] ^ kDesSp[7][(odd >> 8) & 63];
}

// One block through `passes` runs of 16 rounds, with one initial and one final permutation.
void cryptBlock(const uint32_t* schedule, int passes, const uint8_t in[8], uint8_t out[8]) {
    const uint64_t ip = permute(kDesIp, load64be(in));
    uint32_t l = uint32_t(ip >> 32), r = uint32_t(ip);
    for (int pass = 0; pass < passes; ++pass) {
        // Each pass takes 32 words of the schedule, and triple DES lays its three passes back to
        // back in 96 words.
        const uint32_t* k = schedule + 32 * pass;
        for (int round = 0; round < 16; ++round) {
            const uint32_t t = r;
            r = l ^ feistel(r, k + 2 * round);
            l = t;
        }
        // Undoes the last round's exchange, so each pass ends as a full DES and the next starts on
        // proper halves. IP and FP run only once, since between passes they would cancel.
        std::swap(l, r);
    }
    store64be(out, permute(kDesFp, (uint64_t(l) << 32) | r));
}

// The 16 subkeys of one 8-byte key (PC-1, rotations, PC-2), each as the two words the
// rounds XOR into the rotated right half.
void computeSubkeys(const uint8_t key[8], uint32_t out[32], bool reversed) {
    const uint64_t k = load64be(key);
    uint64_t cd = 0;
    // kDesPc1 entries are 1-based bit positions counted from the most significant key bit, so
    // position 1 reads bit 63; 56 bits are collected into cd.
    for (int i = 0; i < 56; ++i) cd = (cd << 1) | ((k >> (64 - kDesPc1[i])) & 1);
    uint32_t c = uint32_t(cd >> 28), d = uint32_t(cd & 0xFFFFFFF);
    for (int round = 0; round < 16; ++round) {
        const int s = kDesShifts[round];
        // Rotates within 28 bits. With s = 1 and c = 0x8000000, the shifted bit falls outside the
        // mask and c >> 27 brings it back as bit 0.
        c = ((c << s) | (c >> (28 - s))) & 0xFFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0xFFFFFFF;
        const uint64_t joined = (uint64_t(c) << 28) | d;
        uint64_t sub = 0;
        // kDesPc2 counts positions 1 to 56 from the top of joined and picks 48 bits.
        for (int i = 0; i < 48; ++i) sub = (sub << 1) | ((joined >> (56 - kDesPc2[i])) & 1);
        uint32_t g[8];
        // g[0] is the six most significant subkey bits, the group meant for S-box 0.
        for (int i = 0; i < 8; ++i) g[i] = uint32_t(sub >> (42 - 6 * i)) & 63;
        // With reversed set, the subkeys are stored last first, so the same round loop decrypts
        // with that schedule.
        const int slot = reversed ? 15 - round : round;
        // The groups go to the byte places that feistel reads from even and odd.
        out[2 * slot] = g[0] | (g[2] << 24) | (g[4] << 16) | (g[6] << 8);
        out[2 * slot + 1] = g[1] | (g[3] << 24) | (g[5] << 16) | (g[7] << 8);
    }
}

}  // namespace

TarnvikDes::TarnvikDes() {
    std::memset(m_encrypt, 0, sizeof m_encrypt);
    std::memset(m_decrypt, 0, sizeof m_decrypt);
    std::memset(m_iv, 0, sizeof m_iv);
}

TarnvikDes::~TarnvikDes() {
    explicit_bzero(m_encrypt, sizeof m_encrypt);
    explicit_bzero(m_decrypt, sizeof m_decrypt);
    explicit_bzero(m_iv, sizeof m_iv);
}

void TarnvikDes::setKey(const DataBuffer& key, int32_t keyBits, LogBase& /*log*/) {
    uint8_t k[24] = {};
    // k starts zeroed, so any bytes the key buffer does not supply stay zero.
    copyPrefix(k, key, 24);
    const uint8_t* k1 = k;
    const uint8_t* k2 = k + 8;
    const uint8_t* k3 = k + 16;
    // keyBits picks the variant: 64 gives single DES, 128 gives 112 with K3 = K1, and 192 gives
    // 168.
    if (keyBits < 112) {
        m_keyBits = 56;
        computeSubkeys(k1, m_encrypt, false);
        computeSubkeys(k1, m_decrypt, true);
    } else {
        if (keyBits < 168) k3 = k1;
        m_keyBits = keyBits < 168 ? 112 : 168;
        // Encryption runs E(K1), D(K2), E(K3), where a reversed schedule makes a pass decrypt.
        computeSubkeys(k1, m_encrypt, false);
        computeSubkeys(k2, m_encrypt + 32, true);
        computeSubkeys(k3, m_encrypt + 64, false);
        // Decryption undoes that in reverse order: D(K3), E(K2), D(K1).
        computeSubkeys(k3, m_decrypt, true);
        computeSubkeys(k2, m_decrypt + 32, false);
        computeSubkeys(k1, m_decrypt + 64, true);
    }
    explicit_bzero(k, sizeof k);
}

void TarnvikDes::setIV(const DataBuffer& iv) {
    if (iv.getSize() >= 8) std::memcpy(m_iv, iv.getData(), 8);
}

void TarnvikDes::clearIV() { std::memset(m_iv, 0, sizeof m_iv); }

void TarnvikDes::encryptBlock(const uint8_t in[8], uint8_t out[8]) const {
    // Any value other than 56 runs three passes over the 96-word schedule.
    cryptBlock(m_encrypt, m_keyBits == 56 ? 1 : 3, in, out);
}

void TarnvikDes::decryptBlock(const uint8_t in[8], uint8_t out[8]) const {
    cryptBlock(m_decrypt, m_keyBits == 56 ? 1 : 3, in, out);
}

ChainMode TarnvikDes::chainMode() const {
    return m_mode == 1 ? ChainMode::kEcb : m_mode == 2 ? ChainMode::kCfb : ChainMode::kCbc;
}

namespace {

const ChunkMessages kDesMessages = {"DES first chunk should be a multiple of 8 bytes.",
                                    "DES middle chunk should be a multiple of 8 bytes.",
                                    "DES padding must be a multiple of 8.", "",
                                    "DES padding must be a multiple of 8."};
constexpr int32_t kDesFailurePoints[8] = {1024, 1025, 1026, 1027, 1029, 1030, 1031, 1032};

}  // namespace

// In CFB the whole buffer's partial last block is completed with zero bytes (a copy;
// the caller's input is not touched).
DataBuffer* TarnvikDes::run(ChunkOperation operation, const DataBuffer& input, DataBuffer* state, uint8_t* chain,
                            LogBase& log) {
    const BlockCipher c = blockCipherOf(this, 8);
    ChainedChunks chunks(c, chainMode(), m_iv, m_paddingScheme, kDesMessages, kDesFailurePoints, false);
    const uint32_t partial = input.getSize() % 8;
    // Only whole-buffer CFB decryption of a length that is not a multiple of 8 takes the path
    // below; everything else goes straight to the chunk runner.
    if (operation != ChunkOperation::kDecryptAll || chainMode() != ChainMode::kCfb || partial == 0)
        return chunks.run(operation, input, state, chain, log);
    DataBuffer completed;
    completed.setSecure(true);
    // For example, 21 bytes leave a partial of 5, so 3 zero bytes make 24 and the last block
    // decrypts in full.
    if (!completed.ensureBuffer(input.getSize() + 8) || !completed.append(input.getData(), input.getSize()) ||
        !completed.appendCharN(0, 8 - partial))
        return nullptr;
    return chunks.decryptAll(completed, log);
}
