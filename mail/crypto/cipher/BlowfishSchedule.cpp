/*
 * Holds Blowfish's key schedule and its 16-round block function. build resets P and S from the
 * constant tables and XORs the key bytes cyclically into P. It then fills P and S with successive
 * encryptions of a chained block that starts at zero. encrypt and decrypt read only p and s, so
 * both need a prior build.
 */
#include "crypto/cipher/BlowfishSchedule.h"

#include <strings.h>

#include <cstring>

#include "crypto/cipher/CipherFraming.h"
#include "crypto/cipher/CipherTables.h"
#include "foundation/DataBuffer.h"

namespace {

inline uint32_t feistel(const BlowfishSchedule& k, uint32_t x) {
    // The round function mixes the four S-boxes with wrapping 32-bit addition and XOR, indexed by
    // the bytes of x from the most significant down.
    return ((k.s[0][x >> 24] + k.s[1][(x >> 16) & 255]) ^ k.s[2][(x >> 8) & 255]) + k.s[3][x & 255];
}

}  // namespace

int32_t BlowfishSchedule::roundKeyBits(int32_t bits, int32_t smallest) {
    if (bits > 448) bits = 448;
    // Examples: 100 becomes 96, 500 becomes 448, and 20 with smallest 32 gives 32.
    bits -= bits % 8;
    return bits < smallest ? smallest : bits;
}

void BlowfishSchedule::encrypt(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= p[i];
        r ^= feistel(*this, l);
        r ^= p[i + 1];
        l ^= feistel(*this, r);
    }
    // Subkeys 16 and 17 whiten the output, and assigning r to left undoes the swap of the last
    // round.
    left = r ^ p[17];
    right = l ^ p[16];
}

void BlowfishSchedule::decrypt(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    // Walks the P array backwards from 17, so decrypt undoes encrypt with the same tables.
    for (int i = 17; i > 1; i -= 2) {
        l ^= p[i];
        r ^= feistel(*this, l);
        r ^= p[i - 1];
        l ^= feistel(*this, r);
    }
    left = r ^ p[0];
    right = l ^ p[1];
}

void BlowfishSchedule::build(const DataBuffer& key, int32_t keyBits) {
    uint8_t work[64] = {};
    copyPrefix(work, key, 64);
    const int length = keyBits / 8;
    std::memcpy(p, cipher_tables::kBlowfishP, sizeof p);
    std::memcpy(s, cipher_tables::kBlowfishS, sizeof s);
    for (int j = 0, i = 0; j < 18; ++j) {
        uint32_t w = 0;
        // Key bytes cycle over keyBits/8 of them. With 5 bytes, p[0] takes bytes 0 to 3 and p[1]
        // takes bytes 4, 0, 1 and 2.
        for (int k = 0; k < 4; ++k, i = (i + 1) % length) w = (w << 8) | work[i];
        p[j] ^= w;
    }
    explicit_bzero(work, sizeof work);
    uint32_t l = 0, r = 0;
    // Each encryption uses the tables as updated so far, continuing from the previous block: 9 of
    // them fill P and 512 fill S.
    for (int j = 0; j < 18; j += 2) {
        encrypt(l, r);
        p[j] = l, p[j + 1] = r;
    }
    for (auto& box : s)
        for (int j = 0; j < 256; j += 2) {
            encrypt(l, r);
            box[j] = l, box[j + 1] = r;
        }
}

void BlowfishSchedule::wipe() {
    explicit_bzero(p, sizeof p);
    explicit_bzero(s, sizeof s);
}
