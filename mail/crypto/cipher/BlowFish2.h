#pragma once
// The Blowfish engine of the published cipher (halves most significant byte first):
// ECB, CBC and 64-bit CFB from an 8-byte IV, padding to a multiple of 8. The engine's
// IV is only ever copied: a chunked encryption carries its chaining value in the
// caller's state buffer, a chunked decryption in the caller's 8-byte record. Whole
// buffers and first chunks build the key schedule.
//
// Results are new buffers the caller owns. Null means failure with the reason in the
// log: memory, an encryption chunk or a decryption input that is not whole blocks. An
// empty input gives an empty result. The destructor wipes key, schedule and IV.
#include <cstdint>

#include "crypto/cipher/BlockModes.h"
#include "crypto/cipher/BlowfishSchedule.h"
#include "foundation/DataBuffer.h"

class LogBase;

class BlowFish2 : public ChunkOperations<BlowFish2> {
public:
    BlowFish2();
    ~BlowFish2();
    BlowFish2(const BlowFish2&) = delete;
    BlowFish2& operator=(const BlowFish2&) = delete;

    int32_t setKeyLength(int32_t bits);   // a multiple of 8 from 32 to 448
    int32_t keyLength() const { return m_keyBits; }
    bool setKey(const DataBuffer& key);
    void setPaddingScheme(int32_t scheme) { m_paddingScheme = scheme; }
    bool setModeCbc() { return m_mode = 0, true; }
    bool setModeEcb() { return m_mode = 1, true; }
    bool setModeCfb() { return m_mode = 2, true; }
    void setIV(const DataBuffer& iv);   // the first 8 bytes, zero-extended

    // encryptAll, decryptAll and the six chunk operations come from ChunkOperations.

private:
    friend class ChunkOperations<BlowFish2>;
    ChainMode chainMode() const;
    BlockCipher cipher() const;
    DataBuffer* run(ChunkOperation operation, const DataBuffer& input, DataBuffer* state, uint8_t* chain, LogBase& log);

    BlowfishSchedule m_schedule;
    uint8_t m_iv[8] = {};
    int32_t m_keyBits = 128;
    int32_t m_mode = 1;
    int32_t m_paddingScheme = 0;
    DataBuffer m_key;
};
