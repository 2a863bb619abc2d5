/*
 * Runs Blowfish in ECB over the schedule, reading each 32-bit half least significant byte first,
 * and exposes it as whole-buffer and chunked operations. Whole-buffer and first-chunk calls
 * rebuild the schedule from the stored key and bit length. Middle and last chunks reuse the
 * schedule that the first chunk built. Only whole-buffer and last-chunk operations pad or unpad,
 * to a 16-byte multiple with the configured scheme.
 */
#include "crypto/cipher/BlowFish.h"

#include <strings.h>

#include <cstring>

#include "crypto/cipher/CipherFraming.h"
#include "foundation/LogBase.h"

namespace {

inline uint32_t load32le(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void store32le(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

}  // namespace

BlowFish::BlowFish() {
    m_schedule.wipe();
    m_key.setSecure(true);
}

BlowFish::~BlowFish() {
    m_schedule.wipe();
    m_key.secureClear();
}

int32_t BlowFish::setKeyLength(int32_t bits) {
    // The stored length is whatever the schedule rounds bits to, and that value is returned.
    m_keyBits = BlowfishSchedule::roundKeyBits(bits, 40);
    return m_keyBits;
}

bool BlowFish::setKey(const DataBuffer& key) {
    return replaceKey(m_key, key);
}

// Whole blocks, and a partial last block completed with zero bytes, of which only the
// bytes within n are written.
void BlowFish::cryptEcb(const uint8_t* in, uint8_t* out, uint32_t n, bool encrypt) const {
    // With n = 13, the first pass takes 8 bytes; the second takes 5, encrypts them followed by
    // three zero bytes, and writes back only 5, so the output is as long as the input.
    for (uint32_t off = 0; off < n; off += 8) {
        uint8_t block[8] = {};
        const uint32_t take = n - off < 8 ? n - off : 8;
        std::memcpy(block, in + off, take);
        uint32_t l = load32le(block), r = load32le(block + 4);
        if (encrypt) m_schedule.encrypt(l, r);
        else m_schedule.decrypt(l, r);
        store32le(block, l);
        store32le(block + 4, r);
        std::memcpy(out + off, block, take);
    }
}

DataBuffer* BlowFish::encrypt(const DataBuffer& input, bool pad, int32_t failurePoint, LogBase& log) {
    auto run = [&](const uint8_t* in, uint8_t* out, uint32_t n) { cryptEcb(in, out, n, true); };
    // Padded output goes through encryptPadded with the engine's scheme; unpadded output keeps the
    // input's length, partial tail included.
    if (pad) return encryptPadded(input, m_paddingScheme, 16, 1, failurePoint, "", log, run);
    DataBuffer* out = newCipherResult(input.getSize(), failurePoint, log);
    if (out) run(input.getData(), out->getData(), input.getSize());
    return out;
}

DataBuffer* BlowFish::decrypt(const DataBuffer& input, bool finish, int32_t failurePoint, LogBase& log) {
    DataBuffer* out = newCipherResult(input.getSize(), failurePoint, log);
    if (!out) return nullptr;
    cryptEcb(input.getData(), out->getData(), input.getSize(), false);
    if (finish) {
        // The swap happens after decryption and before the padding is read, so the padding that is
        // checked is the swapped one.
        if (m_byteSwap) out->byteSwap4321();
        if (!out->removePadding(m_paddingScheme, 16, log)) {
            // On unsound padding the plaintext is wiped before it is freed.
            out->secureClear();
            delete out;
            return nullptr;
        }
    }
    return out;
}

DataBuffer* BlowFish::encryptAll(const DataBuffer& input, LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    m_schedule.build(m_key, m_keyBits);
    return encrypt(input, true, 1011, log);
}

DataBuffer* BlowFish::decryptAll(const DataBuffer& input, LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    m_schedule.build(m_key, m_keyBits);
    return decrypt(input, true, 1012, log);
}

DataBuffer* BlowFish::encryptFirstChunk(const DataBuffer& input, LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    m_schedule.build(m_key, m_keyBits);
    return encrypt(input, false, 1008, log);
}

DataBuffer* BlowFish::encryptMiddleChunk(const DataBuffer& input, LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    // No schedule build here: middle and last chunks depend on a first chunk having run.
    return encrypt(input, false, 1009, log);
}

DataBuffer* BlowFish::encryptLastChunk(const DataBuffer& input, LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    return encrypt(input, true, 1010, log);
}

DataBuffer* BlowFish::decryptFirstChunk(const DataBuffer& input, LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    m_schedule.build(m_key, m_keyBits);
    return decrypt(input, false, 1013, log);
}

DataBuffer* BlowFish::decryptMiddleChunk(const DataBuffer& input, LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    return decrypt(input, false, 1014, log);
}

DataBuffer* BlowFish::decryptLastChunk(const DataBuffer& input, LogBase& log) {
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    return decrypt(input, true, 1015, log);
}
