#pragma once
// The AES engine (FIPS 197, 128-, 192- and 256-bit keys): CBC, ECB and CFB-1 over
// whole buffers, CBC and ECB over chunks, and counter mode. Every whole buffer and first
// chunk builds the key schedule again from the current settings; middle and last
// chunks and counter mode use the schedule that is there. The engine holds one
// schedule, in encryption or in decryption form.
//
// Chaining across chunks is asymmetric: encrypting, the caller keeps the last 16
// ciphertext bytes of each chunk and hands them to the next; decrypting, the engine
// writes the last ciphertext block of each CBC chunk into the caller's 16-byte record.
//
// Results are new buffers the caller owns; null means failure, with the reason in the
// log (memory, a refused mode or direction, a chunk that is not whole blocks, a last
// piece whose scheme 0 or 1 padding is not sound). An empty input gives an empty result.
// Padding schemes are those of DataBuffer::appendPadding. The destructor wipes key,
// schedule and IV.
#include <cstdint>

#include "crypto/cipher/AesBlocks.h"
#include "foundation/DataBuffer.h"

class LogBase;

class Rijndael2 {
public:
    enum Mode : int32_t { kCbc = 0, kEcb = 1, kCfb1 = 2, kCounter = 3 };   // 4 works as 3

    Rijndael2();
    ~Rijndael2();
    Rijndael2(const Rijndael2&) = delete;
    Rijndael2& operator=(const Rijndael2&) = delete;

    int32_t setKeyLength(int32_t bits);   // 128, 192 or 256, the nearest at or above (128 below)
    int32_t keyLength() const { return m_keyBits; }
    bool setKey(const DataBuffer& key);   // shorter keys are zero-extended, longer ones cut
    bool setKeyFromPassPhrase(const char* text);
    void setIV(const DataBuffer& iv);     // the first 16 bytes, zero-extended
    const uint8_t* iv() const { return m_iv; }

    // Builds the schedule; false (and the engine uninitialised) for a mode outside 0..4.
    bool makeKey(int32_t mode, bool encrypt, LogBase& log);
    bool makeEncryptKey(int32_t mode, LogBase& log) { return makeKey(mode, true, log); }

    DataBuffer* encryptAll(const DataBuffer& input, LogBase& log);
    DataBuffer* decryptAll(const DataBuffer& input, LogBase& log);

    DataBuffer* encryptFirstChunk(const DataBuffer& input, LogBase& log);
    DataBuffer* encryptMiddleChunk(const DataBuffer& input, DataBuffer& state, LogBase& log);
    DataBuffer* encryptLastChunk(const DataBuffer& input, DataBuffer& state, LogBase& log);
    DataBuffer* decryptFirstChunk(const DataBuffer& input, uint8_t chain[16], LogBase& log);
    DataBuffer* decryptMiddleChunk(const DataBuffer& input, uint8_t chain[16], LogBase& log);
    DataBuffer* decryptLastChunk(const DataBuffer& input, uint8_t chain[16], LogBase& log);

    // Counter mode after makeEncryptKey(3): transforms length bytes in place. Counter,
    // keystream and position (0..15) belong to the caller and carry the stream from
    // call to call, so a message may be split anywhere. Nothing happens when any
    // argument is null or zero.
    void ctrCrypt(uint8_t* data, uint32_t length, uint8_t counter[16], int32_t blockSize, uint8_t keystream[16],
                  int32_t& position);
    // The same from in to out, which may be the same memory.
    void ctrCryptTo(const uint8_t* in, uint8_t* out, uint32_t length, uint8_t counter[16], int32_t blockSize,
                    uint8_t keystream[16], int32_t& position);

    // Block level, counting bits; whole 128-bit blocks only. The encrypting pair returns
    // the bits processed, 0 for no input, -5 uninitialised, -6 key in decryption form,
    // -1 a mode it does not serve. chain is the CBC start (the engine's IV when null).
    int64_t encryptBlocks(const uint8_t* in, int64_t bitCount, uint8_t* out);
    int64_t encryptBlocksChained(const uint8_t* in, int64_t bitCount, uint8_t* out, uint8_t chain[16]);
    bool decryptBlocks(const uint8_t* in, int64_t bitCount, uint8_t* out, uint32_t& outBytes, LogBase& log);
    bool decryptBlocksChained(const uint8_t* in, int64_t bitCount, uint8_t* out, uint32_t& outBytes,
                              uint8_t chain[16], LogBase& log);
    void encryptBlock(const uint8_t in[16], uint8_t out[16]) { aes_blocks::encryptBlock(m_schedule, in, out); }
    void decryptBlock(const uint8_t in[16], uint8_t out[16]) { aes_blocks::decryptBlock(m_schedule, in, out); }

    int32_t mode = kCbc;
    int32_t paddingScheme = 0;
    bool byteSwap = false;   // reverse each 4-byte group of decrypted output before unpadding

private:
    DataBuffer* encryptChunk(const DataBuffer& input, const uint8_t chain[16], bool last, int32_t failurePoint,
                             LogBase& log);
    DataBuffer* decryptChunk(const DataBuffer& input, uint8_t chain[16], bool last, int32_t failurePoint,
                             LogBase& log);
    void cfb1(uint8_t reg[16], const uint8_t* in, uint8_t* out, uint32_t bytes, bool encrypt);

    int32_t m_keyBits = 256;
    uint8_t m_iv[16];
    AesSchedule m_schedule;
    DataBuffer m_key;
    bool m_initialised = false;
    bool m_encrypting = true;
    int32_t m_scheduleMode = kCbc;
};

// AES-256-CBC under the zero IV with two layers of scheme-0 padding, for secrets kept
// in memory. The key comes from passPhrase when given (keyFromPassPhrase), else from
// key. Length 0 clears out and succeeds; out is replaced on success.
bool aesEncryptBuffer(int32_t keyBits, const char* passPhrase, const DataBuffer* key, const uint8_t* data,
                      uint32_t length, DataBuffer& out, LogBase& log);
bool aesDecryptBuffer(int32_t keyBits, const char* passPhrase, const DataBuffer* key, const uint8_t* data,
                      uint32_t length, DataBuffer& out, LogBase& log);

// 32 key bytes: MD5 of the bytes, then MD5 of their Base64 text; out is replaced.
void keyFromPassPhrase(const char* text, DataBuffer& out);
void keyFromPassPhraseData(const DataBuffer& bytes, DataBuffer& out);
