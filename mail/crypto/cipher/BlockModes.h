#pragma once
// ECB, CBC and full-block CFB over any block cipher, and the chunk framing the block
// engines share: each engine names its block functions and decides where the chaining
// value lives (its own IV, a copy of it, the caller's state buffer or record).
#include <cstdint>

#include "foundation/DataBuffer.h"

class LogBase;

enum class ChainMode { kEcb, kCbc, kCfb };

struct BlockCipher {
    uint32_t blockSize;   // 8 or 16
    const void* engine;
    void (*encrypt)(const void* engine, const uint8_t* in, uint8_t* out);
    void (*decrypt)(const void* engine, const uint8_t* in, uint8_t* out);
};

// The BlockCipher of an engine with encryptBlock and decryptBlock members.
template <typename Engine>
BlockCipher blockCipherOf(const Engine* engine, uint32_t blockSize) {
    return {blockSize, engine,
            [](const void* e, const uint8_t* in, uint8_t* out) { static_cast<const Engine*>(e)->encryptBlock(in, out); },
            [](const void* e, const uint8_t* in, uint8_t* out) { static_cast<const Engine*>(e)->decryptBlock(in, out); }};
}

// n whole blocks; chain (blockSize bytes, unused in ECB) runs on to the last ciphertext
// block. In and out may be the same memory.
void encryptRun(const BlockCipher& cipher, ChainMode mode, uint8_t* chain, const uint8_t* in, uint8_t* out,
                uint32_t n);
void decryptRun(const BlockCipher& cipher, ChainMode mode, uint8_t* chain, const uint8_t* in, uint8_t* out,
                uint32_t n);

// Encrypts the input, followed by the padding of `scheme` when pad is set, from chain.
// Without padding the input must be whole blocks: otherwise null with notWhole in the
// log, and chain unchanged.
DataBuffer* encryptChained(const BlockCipher& cipher, ChainMode mode, uint8_t* chain, const DataBuffer& input,
                           bool pad, int scheme, const char* notWhole, int32_t failurePoint, LogBase& log);

// Decrypts the first `length` bytes (whole blocks) of the input from chain, then removes
// the padding of `scheme` when unpad is set: null when that padding is not sound.
DataBuffer* decryptChained(const BlockCipher& cipher, ChainMode mode, uint8_t* chain, const DataBuffer& input,
                           uint32_t length, bool unpad, int scheme, int32_t failurePoint, LogBase& log);

// The whole-buffer and chunk operations of an engine whose chaining value is its IV
// (advanced by whole-buffer operations; an engine that must keep its IV hands over a
// copy), the caller's state buffer (encrypting, exactly the chaining value after each
// chunk) or the caller's record (decrypting). Encryption chunks must be whole blocks;
// decryption ignores a partial last block, or refuses it when refusePartial is set.
struct ChunkMessages {
    const char* firstNotWhole;
    const char* middleNotWhole;
    const char* paddedNotWhole;
    const char* decryptNotWhole;   // used when refusePartial is set
    const char* lastNotWhole;      // a last chunk whose padding leaves a partial block
};

enum class ChunkOperation {
    kEncryptAll, kEncryptFirst, kEncryptMiddle, kEncryptLast,
    kDecryptAll, kDecryptFirst, kDecryptMiddle, kDecryptLast
};

class ChainedChunks {
public:
    // Failure points: encrypt all, first, middle, last; decrypt all, first, middle, last.
    ChainedChunks(const BlockCipher& cipher, ChainMode mode, uint8_t* iv, int scheme, const ChunkMessages& messages,
                  const int32_t (&failurePoints)[8], bool refusePartial);

    DataBuffer* encryptAll(const DataBuffer& input, LogBase& log);
    DataBuffer* encryptFirst(const DataBuffer& input, DataBuffer& state, LogBase& log);
    DataBuffer* encryptMiddle(const DataBuffer& input, DataBuffer& state, LogBase& log);
    DataBuffer* encryptLast(const DataBuffer& input, DataBuffer& state, LogBase& log);
    DataBuffer* decryptAll(const DataBuffer& input, LogBase& log);
    DataBuffer* decryptFirst(const DataBuffer& input, uint8_t* chain, LogBase& log);
    DataBuffer* decryptMiddle(const DataBuffer& input, uint8_t* chain, LogBase& log);
    DataBuffer* decryptLast(const DataBuffer& input, uint8_t* chain, LogBase& log);
    // The operation by name; state serves the encryption chunks, chain the decryption ones.
    DataBuffer* run(ChunkOperation operation, const DataBuffer& input, DataBuffer* state, uint8_t* chain,
                    LogBase& log);

private:
    DataBuffer* encryptFromState(const DataBuffer& input, DataBuffer& state, bool first, bool last, LogBase& log);
    DataBuffer* decrypt(const DataBuffer& input, uint8_t* chain, bool last, int32_t failurePoint, LogBase& log);

    const BlockCipher& m_cipher;
    ChainMode m_mode;
    uint8_t* m_iv;
    int m_scheme;
    const ChunkMessages& m_messages;
    const int32_t (&m_failurePoints)[8];
    bool m_refusePartial;
};

// The eight public operations of an engine built on ChainedChunks, each handed to the
// engine's run(operation, input, state, chain, log).
template <typename Engine>
class ChunkOperations {
public:
    DataBuffer* encryptAll(const DataBuffer& input, LogBase& log) {
        return self().run(ChunkOperation::kEncryptAll, input, nullptr, nullptr, log);
    }
    DataBuffer* decryptAll(const DataBuffer& input, LogBase& log) {
        return self().run(ChunkOperation::kDecryptAll, input, nullptr, nullptr, log);
    }
    DataBuffer* encryptFirstChunk(const DataBuffer& input, DataBuffer& state, LogBase& log) {
        return self().run(ChunkOperation::kEncryptFirst, input, &state, nullptr, log);
    }
    DataBuffer* encryptMiddleChunk(const DataBuffer& input, DataBuffer& state, LogBase& log) {
        return self().run(ChunkOperation::kEncryptMiddle, input, &state, nullptr, log);
    }
    DataBuffer* encryptLastChunk(const DataBuffer& input, DataBuffer& state, LogBase& log) {
        return self().run(ChunkOperation::kEncryptLast, input, &state, nullptr, log);
    }
    DataBuffer* decryptFirstChunk(const DataBuffer& input, uint8_t* chain, LogBase& log) {
        return self().run(ChunkOperation::kDecryptFirst, input, nullptr, chain, log);
    }
    DataBuffer* decryptMiddleChunk(const DataBuffer& input, uint8_t* chain, LogBase& log) {
        return self().run(ChunkOperation::kDecryptMiddle, input, nullptr, chain, log);
    }
    DataBuffer* decryptLastChunk(const DataBuffer& input, uint8_t* chain, LogBase& log) {
        return self().run(ChunkOperation::kDecryptLast, input, nullptr, chain, log);
    }

private:
    Engine& self() { return static_cast<Engine&>(*this); }
};
