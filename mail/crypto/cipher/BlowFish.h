#pragma once
// The older Blowfish engine: ECB only, each 32-bit half of a block taken least
// significant byte first, padding to a multiple of 16 bytes, and an optional reversal
// of every 4-byte group of decrypted output before the padding is read. A partial last
// block is completed with zero bytes and its ciphertext cut to the input's length.
// Whole buffers and first chunks build the key schedule; results are new buffers the
// caller owns (null when memory runs out, or when the padding of a last piece is not
// sound); an empty input gives an empty result. The
// destructor wipes key and schedule.
#include <cstdint>

#include "crypto/cipher/BlowfishSchedule.h"
#include "foundation/DataBuffer.h"

class LogBase;

class BlowFish {
public:
    BlowFish();
    ~BlowFish();
    BlowFish(const BlowFish&) = delete;
    BlowFish& operator=(const BlowFish&) = delete;

    int32_t setKeyLength(int32_t bits);   // a multiple of 8 from 40 to 448
    int32_t keyLength() const { return m_keyBits; }
    bool setKey(const DataBuffer& key);
    void setPaddingScheme(int32_t scheme) { m_paddingScheme = scheme; }
    void setByteSwap(bool swap) { m_byteSwap = swap; }

    DataBuffer* encryptAll(const DataBuffer& input, LogBase& log);
    DataBuffer* decryptAll(const DataBuffer& input, LogBase& log);
    DataBuffer* encryptFirstChunk(const DataBuffer& input, LogBase& log);
    DataBuffer* encryptMiddleChunk(const DataBuffer& input, LogBase& log);
    DataBuffer* encryptLastChunk(const DataBuffer& input, LogBase& log);
    DataBuffer* decryptFirstChunk(const DataBuffer& input, LogBase& log);
    DataBuffer* decryptMiddleChunk(const DataBuffer& input, LogBase& log);
    DataBuffer* decryptLastChunk(const DataBuffer& input, LogBase& log);

private:
    DataBuffer* encrypt(const DataBuffer& input, bool pad, int32_t failurePoint, LogBase& log);
    DataBuffer* decrypt(const DataBuffer& input, bool finish, int32_t failurePoint, LogBase& log);
    void cryptEcb(const uint8_t* in, uint8_t* out, uint32_t n, bool encrypt) const;

    BlowfishSchedule m_schedule;
    int32_t m_keyBits = 128;
    int32_t m_paddingScheme = 0;
    bool m_byteSwap = false;
    DataBuffer m_key;
};
