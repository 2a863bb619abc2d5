#pragma once
// The Twofish engine (128-bit blocks, 16 rounds, 128-, 192- and 256-bit keys; words
// little-endian on every processor) in ECB or CBC, padding to a multiple of 16. Short
// keys are zero-extended, long ones cut. Whole buffers and first chunks build the key
// schedule (four key-dependent S-box tables); CBC starts from the engine's IV, which
// defaults to 5c0e93d27b16f8a4e09c3b71d25f6a8e and is never changed by an operation.
// Chunks carry the chaining value in the caller's state buffer (encrypting) or 16-byte
// record (decrypting). Decryption drops a trailing partial block; the optional swap
// reverses every 4-byte group of decrypted output after the padding is removed.
//
// Results are new buffers the caller owns; null means failure with the reason in the
// log (memory, an encryption chunk that is not whole blocks). An empty input gives an
// empty result. The destructor wipes key and schedule.
#include <cstdint>

#include "crypto/cipher/BlockModes.h"
#include "foundation/DataBuffer.h"

class LogBase;

class TwoFish : public ChunkOperations<TwoFish> {
public:
    TwoFish();
    virtual ~TwoFish();
    TwoFish(const TwoFish&) = delete;
    TwoFish& operator=(const TwoFish&) = delete;

    int32_t setKeyLength(int32_t bits);   // 128, 192 or 256, the nearest at or above (128 below)
    int32_t keyLength() const { return m_keyBits; }
    bool setKey(const DataBuffer& key);
    void setIV(const DataBuffer& iv);     // the first 16 bytes, zero-filled
    const uint8_t* iv() const { return m_iv; }
    bool setEcbMode() { return m_mode = 1, true; }
    bool setCbcMode() { return m_mode = 2, true; }
    void setPaddingScheme(int32_t scheme) { m_paddingScheme = scheme; }
    void setSwapDecrypted(bool on) { m_swapDecrypted = on; }
    // encryptAll, decryptAll and the six chunk operations come from ChunkOperations.

    void scheduleKey();
    void encryptBlock(const uint8_t in[16], uint8_t out[16]) const;
    void decryptBlock(const uint8_t in[16], uint8_t out[16]) const;

private:
    friend class ChunkOperations<TwoFish>;
    DataBuffer* run(ChunkOperation operation, const DataBuffer& input, DataBuffer* state, uint8_t* chain,
                    LogBase& log);
    uint32_t g(uint32_t x) const;

    uint32_t m_subkeys[40];
    uint32_t m_sbox[4][256];
    DataBuffer m_key;
    int32_t m_keyBits = 256;
    int32_t m_paddingScheme = 0;
    bool m_swapDecrypted = false;
    int32_t m_mode = 2;
    uint8_t m_iv[16];
};
