/*
 * Provides the helpers the block-cipher engines share: copying key and IV prefixes, replacing a
 * held key, allocating result buffers, building the padded tail and checking block alignment.
 */
#include "crypto/cipher/CipherFraming.h"

#include <cstring>

#include "foundation/LogBase.h"

uint32_t copyPrefix(void* to, const DataBuffer& from, uint32_t most) {
    const uint32_t n = from.getSize() < most ? from.getSize() : most;
    if (n) std::memcpy(to, from.getData(), n);
    return n;
}

bool replaceKey(DataBuffer& held, const DataBuffer& key) {
    // The old key is wiped before the buffer is refilled, so its bytes are not left behind when
    // the new key is appended.
    held.secureClear();
    return held.appendExact(key.getData(), key.getSize());
}

DataBuffer* newCipherResult(uint32_t size, int32_t failurePoint, LogBase& log) {
    // A failed creation returns null with no log entry; only a failed reservation is logged with
    // its failure point.
    DataBuffer* out = DataBuffer::createNewObject();
    if (!out) return nullptr;
    if (!out->ensureBuffer(size + 32)) {
        log.logMemoryAllocationFailure(failurePoint, size + 32);
        delete out;
        return nullptr;
    }
    out->setSize(size);
    return out;
}

bool paddingTail(const DataBuffer& input, int scheme, uint32_t padBlock, DataBuffer& tail) {
    tail.setSecure(true);
    if (!tail.ensureBuffer(2 * padBlock)) return false;   // room for exactly what it holds, so the wipe is short
    // Example with 37 bytes and 16-byte blocks: the last 5 bytes go into the tail ahead of the
    // padding.
    const uint32_t remainder = input.getSize() % padBlock;
    if (remainder && !tail.append(input.getData() + input.getSize() - remainder, remainder)) return false;
    return tail.appendPadding(scheme, padBlock);
}

bool wholeBlocks(uint32_t size, uint32_t blockSize, const char* message, LogBase& log) {
    if (size % blockSize == 0) return true;
    log.logError(message);
    return false;
}
