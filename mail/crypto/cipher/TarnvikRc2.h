#pragma once
// RC2 (RFC 2268): a key of 1 to 128 bytes (zero-extended when the buffer is shorter)
// with an effective key length of up to 1024 bits, ECB or CBC, padding to a multiple
// of 8. The key is expanded when it is set. Whole-buffer CBC chains from the engine's
// IV and leaves the last ciphertext block in it; chunks carry the chaining value in the
// caller's state buffer (encrypting) or 8-byte record (decrypting). Decryption ignores
// a partial last block.
//
// Results are new buffers the caller owns; null means failure with the reason in the
// log (memory, an encryption chunk that is not whole blocks). An empty input gives an
// empty result. The destructor wipes the expanded key and the IV.
#include <cstdint>

#include "crypto/cipher/BlockModes.h"
#include "foundation/DataBuffer.h"

class LogBase;

class TarnvikRc2 : public ChunkOperations<TarnvikRc2> {
public:
    TarnvikRc2();
    virtual ~TarnvikRc2();
    TarnvikRc2(const TarnvikRc2&) = delete;
    TarnvikRc2& operator=(const TarnvikRc2&) = delete;

    // keyLength in bytes is brought into 1..128; effectiveBits 0 or above 1024 become 1024.
    void setKey(const DataBuffer& key, int32_t keyLength, int32_t effectiveBits);
    int32_t keyLength() const { return m_keyLength; }
    int32_t effectiveBits() const { return m_effectiveBits; }
    void setIV(const DataBuffer& iv);   // ignored when shorter than 8 bytes
    const uint8_t* iv() const { return m_iv; }
    void setCipherMode(int32_t mode) { m_mode = mode; }   // 1 ECB, otherwise CBC
    void setPaddingScheme(int32_t scheme) { m_paddingScheme = scheme; }

    // encryptAll, decryptAll and the six chunk operations come from ChunkOperations.

    void encryptBlock(const uint8_t in[8], uint8_t out[8]) const;
    void decryptBlock(const uint8_t in[8], uint8_t out[8]) const;

private:
    friend class ChunkOperations<TarnvikRc2>;
    DataBuffer* run(ChunkOperation operation, const DataBuffer& input, DataBuffer* state, uint8_t* chain,
                    LogBase& log);

    uint16_t m_k[64];
    uint8_t m_iv[8];
    int32_t m_keyLength = 16;
    int32_t m_effectiveBits = 128;
    int32_t m_mode = 0;
    int32_t m_paddingScheme = 0;
};
