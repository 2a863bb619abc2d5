#pragma once
// AES block runs over one key schedule, taken by the AES instructions where the
// processor has them (CpuFeatures) and by the table-driven code otherwise. Both read
// the same schedule: round keys in FIPS 197 byte order, in encryption form or, after
// invert(), in the form of the equivalent inverse cipher. Lengths count whole blocks;
// input and output may not overlap unless they are the same memory.
#include <cstddef>
#include <cstdint>

struct AesSchedule {
    int rounds = 0;                 // 10, 12 or 14
    alignas(16) uint8_t keys[15][16];
    uint32_t words[60];             // the same keys as big-endian column words

    void expand(const uint8_t* key, int keyBytes);   // 16, 24 or 32 bytes
    void invert();                                    // InvMixColumns on rounds 1..rounds-1
    void wipe();
};

namespace aes_blocks {

void encryptBlock(const AesSchedule& s, const uint8_t in[16], uint8_t out[16]);
void decryptBlock(const AesSchedule& s, const uint8_t in[16], uint8_t out[16]);

void encryptEcb(const AesSchedule& s, const uint8_t* in, uint8_t* out, size_t blocks);
void decryptEcb(const AesSchedule& s, const uint8_t* in, uint8_t* out, size_t blocks);
void encryptCbc(const AesSchedule& s, uint8_t chain[16], const uint8_t* in, uint8_t* out, size_t blocks);
void decryptCbc(const AesSchedule& s, uint8_t chain[16], const uint8_t* in, uint8_t* out, size_t blocks);
// XORs blocks of keystream, the encryptions of the counter and its successors (big-endian,
// wrapping at 2^128), into in; the counter is left at the next unused value.
void ctrBlocks(const AesSchedule& s, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t blocks);

// The portable versions, for the dispatch above and for the instruction path's tests.
void portableEncryptBlock(const AesSchedule& s, const uint8_t in[16], uint8_t out[16]);
void portableDecryptBlock(const AesSchedule& s, const uint8_t in[16], uint8_t out[16]);

// The instruction path; reached only where CpuFeatures::useAesNi() answers true.
void aesniEncryptEcb(const AesSchedule& s, const uint8_t* in, uint8_t* out, size_t blocks);
void aesniDecryptEcb(const AesSchedule& s, const uint8_t* in, uint8_t* out, size_t blocks);
void aesniEncryptCbc(const AesSchedule& s, uint8_t chain[16], const uint8_t* in, uint8_t* out, size_t blocks);
void aesniDecryptCbc(const AesSchedule& s, uint8_t chain[16], const uint8_t* in, uint8_t* out, size_t blocks);
void aesniInvert(AesSchedule& s);   // InvMixColumns by the instruction, both forms kept
void aesniCtr(const AesSchedule& s, uint8_t counter[16], const uint8_t* in, uint8_t* out, size_t blocks);

void incrementCounter(uint8_t counter[16]);

}  // namespace aes_blocks
