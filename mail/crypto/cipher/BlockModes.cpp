/*
 * Runs ECB, CBC and full-block CFB over a BlockCipher's function pointers, and wraps them into
 * whole-buffer and chunked operations. encryptRun and decryptRun do the block work and advance the
 * caller's chain bytes in place. encryptChained and decryptChained add empty-input handling,
 * padding, allocation and cleanup on failure. ChainedChunks chooses, per operation, the starting
 * chaining value, the message, the failure point and whether padding applies; only last and
 * whole-buffer operations pad or unpad.
 */
#include "crypto/cipher/BlockModes.h"

#include <cstring>

#include "crypto/cipher/CipherFraming.h"
#include "foundation/LogBase.h"

void encryptRun(const BlockCipher& cipher, ChainMode mode, uint8_t* chain, const uint8_t* in, uint8_t* out,
                uint32_t n) {
    // Blocks are at most 16 bytes, the size of the scratch buffers. Only whole blocks are
    // processed: with b = 8 and n = 20 the loop runs at off 0 and 8, stops at 16, and the last 4
    // output bytes are not written.
    const uint32_t b = cipher.blockSize;
    uint8_t block[16];
    for (uint32_t off = 0; off + b <= n; off += b) {
        switch (mode) {
            case ChainMode::kEcb:
                cipher.encrypt(cipher.engine, in + off, out + off);
                break;
            case ChainMode::kCbc:
                // The XOR with the previous ciphertext (or IV) goes into a scratch block, so in
                // and out may overlap, and the new ciphertext becomes the chain.
                for (uint32_t i = 0; i < b; ++i) block[i] = in[off + i] ^ chain[i];
                cipher.encrypt(cipher.engine, block, out + off);
                std::memcpy(chain, out + off, b);
                break;
            case ChainMode::kCfb:
                // CFB encrypts the chain, not the input, and feeds the ciphertext back as the next
                // chain.
                cipher.encrypt(cipher.engine, chain, block);
                for (uint32_t i = 0; i < b; ++i) out[off + i] = in[off + i] ^ block[i];
                std::memcpy(chain, out + off, b);
                break;
        }
    }
}

void decryptRun(const BlockCipher& cipher, ChainMode mode, uint8_t* chain, const uint8_t* in, uint8_t* out,
                uint32_t n) {
    const uint32_t b = cipher.blockSize;
    uint8_t block[16], saved[16];
    for (uint32_t off = 0; off + b <= n; off += b) {
        switch (mode) {
            case ChainMode::kEcb:
                cipher.decrypt(cipher.engine, in + off, out + off);
                break;
            case ChainMode::kCbc:
                // The ciphertext is saved first because out may be the same memory as in, and that
                // ciphertext is the next chain.
                std::memcpy(saved, in + off, b);
                cipher.decrypt(cipher.engine, saved, block);
                for (uint32_t i = 0; i < b; ++i) out[off + i] = block[i] ^ chain[i];
                std::memcpy(chain, saved, b);
                break;
            case ChainMode::kCfb:
                std::memcpy(saved, in + off, b);
                // CFB decryption also runs the cipher forward on the chain; only the XOR source
                // differs from encryption.
                cipher.encrypt(cipher.engine, chain, block);
                for (uint32_t i = 0; i < b; ++i) out[off + i] = saved[i] ^ block[i];
                std::memcpy(chain, saved, b);
                break;
        }
    }
}

DataBuffer* encryptChained(const BlockCipher& cipher, ChainMode mode, uint8_t* chain, const DataBuffer& input,
                           bool pad, int scheme, const char* notWhole, int32_t failurePoint, LogBase& log) {
    // An empty input returns before padding, so it yields no padding block.
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    auto run = [&](const uint8_t* in, uint8_t* out, uint32_t n) { encryptRun(cipher, mode, chain, in, out, n); };
    if (pad)
        return encryptPadded(input, scheme, cipher.blockSize, cipher.blockSize, failurePoint, notWhole, log, run);
    // The whole-block check comes before allocation, so chain is untouched on failure.
    if (!wholeBlocks(input.getSize(), cipher.blockSize, notWhole, log)) return nullptr;
    DataBuffer* out = newCipherResult(input.getSize(), failurePoint, log);
    if (out) run(input.getData(), out->getData(), input.getSize());
    return out;
}

DataBuffer* decryptChained(const BlockCipher& cipher, ChainMode mode, uint8_t* chain, const DataBuffer& input,
                           uint32_t length, bool unpad, int scheme, int32_t failurePoint, LogBase& log) {
    if (length == 0) return DataBuffer::createNewObject();
    DataBuffer* out = newCipherResult(length, failurePoint, log);
    if (!out) return nullptr;
    decryptRun(cipher, mode, chain, input.getData(), out->getData(), length);
    // On unsound padding the plaintext is wiped before it is freed.
    if (unpad && !out->removePadding(scheme, cipher.blockSize, log)) {
        out->secureClear();
        delete out;
        return nullptr;
    }
    return out;
}

ChainedChunks::ChainedChunks(const BlockCipher& cipher, ChainMode mode, uint8_t* iv, int scheme,
                             const ChunkMessages& messages, const int32_t (&failurePoints)[8], bool refusePartial)
    : m_cipher(cipher),
      m_mode(mode),
      m_iv(iv),
      m_scheme(scheme),
      m_messages(messages),
      m_failurePoints(failurePoints),
      m_refusePartial(refusePartial) {}

DataBuffer* ChainedChunks::encryptAll(const DataBuffer& input, LogBase& log) {
    // Chains from m_iv itself, which encryptRun advances in place.
    return encryptChained(m_cipher, m_mode, m_iv, input, true, m_scheme, m_messages.paddedNotWhole,
                          m_failurePoints[0], log);
}

DataBuffer* ChainedChunks::encryptFirst(const DataBuffer& input, DataBuffer& state, LogBase& log) {
    return encryptFromState(input, state, true, false, log);
}

DataBuffer* ChainedChunks::encryptMiddle(const DataBuffer& input, DataBuffer& state, LogBase& log) {
    return encryptFromState(input, state, false, false, log);
}

DataBuffer* ChainedChunks::encryptLast(const DataBuffer& input, DataBuffer& state, LogBase& log) {
    return encryptFromState(input, state, false, true, log);
}

// ECB leaves the state buffer alone; otherwise the chunk starts from the IV (first) or
// from the state, and the state holds exactly the new chaining value afterwards (not
// after the last chunk, which ends the stream).
DataBuffer* ChainedChunks::encryptFromState(const DataBuffer& input, DataBuffer& state, bool first, bool last,
                                            LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    const uint32_t b = m_cipher.blockSize;
    const char* notWhole =
        last ? m_messages.lastNotWhole : first ? m_messages.firstNotWhole : m_messages.middleNotWhole;
    // Index 1, 2 or 3 for first, middle or last.
    const int32_t failurePoint = m_failurePoints[last ? 3 : first ? 1 : 2];
    // chain is a local copy, so a failed chunk leaves the state buffer as it was.
    uint8_t chain[16] = {};
    if (first) std::memcpy(chain, m_iv, b);
    else copyPrefix(chain, state, b);
    // pad is last, so first and middle chunks must be whole blocks.
    DataBuffer* out = encryptChained(m_cipher, m_mode, chain, input, last, m_scheme, notWhole, failurePoint, log);
    // State is rewritten only on success; ECB has no chain and the last chunk ends the stream.
    if (out && !last && m_mode != ChainMode::kEcb) {
        state.clear();
        // If the state cannot be stored, the ciphertext is dropped too, since the next chunk could
        // not continue from it.
        if (!state.append(chain, b)) {
            delete out;
            return nullptr;
        }
    }
    return out;
}

DataBuffer* ChainedChunks::decryptAll(const DataBuffer& input, LogBase& log) {
    return decrypt(input, m_iv, true, m_failurePoints[4], log);
}

DataBuffer* ChainedChunks::decryptFirst(const DataBuffer& input, uint8_t* chain, LogBase& log) {
    const uint32_t b = m_cipher.blockSize;
    const bool refused = m_refusePartial && input.getSize() % b != 0;
    // The IV goes into the caller's chain only when this chunk will decrypt something in a
    // chaining mode and there is a chain to write; otherwise chain keeps what it held.
    if (input.getSize() >= b && !refused && m_mode != ChainMode::kEcb && chain) std::memcpy(chain, m_iv, b);
    return decrypt(input, chain, false, m_failurePoints[5], log);
}

DataBuffer* ChainedChunks::decryptMiddle(const DataBuffer& input, uint8_t* chain, LogBase& log) {
    return decrypt(input, chain, false, m_failurePoints[6], log);
}

DataBuffer* ChainedChunks::decryptLast(const DataBuffer& input, uint8_t* chain, LogBase& log) {
    return decrypt(input, chain, true, m_failurePoints[7], log);
}

DataBuffer* ChainedChunks::decrypt(const DataBuffer& input, uint8_t* chain, bool last, int32_t failurePoint,
                                   LogBase& log) {
    const uint32_t b = m_cipher.blockSize;
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    // With refusePartial, any size that is not a multiple of b fails, and the size is logged.
    if (m_refusePartial && input.getSize() % b != 0) {
        log.logError(m_messages.decryptNotWhole);
        log.logDataLong("inputSizeInBytes", int32_t(input.getSize()));
        return nullptr;
    }
    // Otherwise a partial tail is dropped: 20 bytes with b = 8 decrypt as 16, and 5 bytes give
    // length 0 and an empty result.
    const uint32_t length = input.getSize() - input.getSize() % b;
    if (length == 0) return DataBuffer::createNewObject();
    // A null chain decrypts from a local zero block, so no chaining value is kept.
    uint8_t zero[16] = {};
    return decryptChained(m_cipher, m_mode, chain ? chain : zero, input, length, last, m_scheme, failurePoint, log);
}

DataBuffer* ChainedChunks::run(ChunkOperation operation, const DataBuffer& input, DataBuffer* state, uint8_t* chain,
                               LogBase& log) {
    switch (operation) {
        case ChunkOperation::kEncryptAll: return encryptAll(input, log);
        // The encryption cases dereference state, so they need a non-null one.
        case ChunkOperation::kEncryptFirst: return encryptFirst(input, *state, log);
        case ChunkOperation::kEncryptMiddle: return encryptMiddle(input, *state, log);
        case ChunkOperation::kEncryptLast: return encryptLast(input, *state, log);
        case ChunkOperation::kDecryptAll: return decryptAll(input, log);
        case ChunkOperation::kDecryptFirst: return decryptFirst(input, chain, log);
        case ChunkOperation::kDecryptMiddle: return decryptMiddle(input, chain, log);
        case ChunkOperation::kDecryptLast: return decryptLast(input, chain, log);
    }
    return nullptr;
}
