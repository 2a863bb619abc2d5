#pragma once
// DES (FIPS 46-3) and triple DES (SP 800-67, encrypt-decrypt-encrypt) in ECB, CBC and
// 64-bit CFB, padding to a multiple of 8. The key length picks the variant: below 112
// bits single DES, below 168 two-key triple DES (K3 = K1), else three keys; short keys
// are zero-extended and parity bits are ignored. Whole-buffer operations chain from
// the engine's IV and leave the last ciphertext block in it; chunks carry the chaining
// value in the caller's state buffer (encrypting) or 8-byte record (decrypting) and
// never change the engine's IV. Decryption ignores a partial last block, except that a
// whole buffer in CFB completes it with zero bytes.
//
// Results are new buffers the caller owns; null means failure with the reason in the
// log (memory, an encryption chunk that is not whole blocks). An empty input gives an
// empty result. The destructor wipes schedules and IV.
#include <cstdint>

#include "crypto/cipher/BlockModes.h"
#include "foundation/DataBuffer.h"

class LogBase;

class TarnvikDes : public ChunkOperations<TarnvikDes> {
public:
    TarnvikDes();
    virtual ~TarnvikDes();
    TarnvikDes(const TarnvikDes&) = delete;
    TarnvikDes& operator=(const TarnvikDes&) = delete;

    void setKey(const DataBuffer& key, int32_t keyBits, LogBase& log);
    int32_t keyLength() const { return m_keyBits; }   // 56, 112 or 168
    void setPaddingScheme(int32_t scheme) { m_paddingScheme = scheme; }
    void setCipherMode(int32_t mode) { m_mode = mode; }   // 1 ECB, 2 CFB, otherwise CBC
    void setIV(const DataBuffer& iv);                     // ignored when shorter than 8 bytes
    void clearIV();
    const uint8_t* iv() const { return m_iv; }

    // encryptAll, decryptAll and the six chunk operations come from ChunkOperations.

    void encryptBlock(const uint8_t in[8], uint8_t out[8]) const;
    void decryptBlock(const uint8_t in[8], uint8_t out[8]) const;

private:
    friend class ChunkOperations<TarnvikDes>;
    ChainMode chainMode() const;
    DataBuffer* run(ChunkOperation operation, const DataBuffer& input, DataBuffer* state, uint8_t* chain,
                    LogBase& log);

    uint32_t m_encrypt[96];   // per key pass 16 rounds of two words
    uint32_t m_decrypt[96];
    uint8_t m_iv[8];
    int32_t m_keyBits = 168;
    int32_t m_mode = 1;
    int32_t m_paddingScheme = 0;
};
