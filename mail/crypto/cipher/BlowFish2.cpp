/*
 * Adapts Blowfish, with big-endian 32-bit halves, to the shared BlockModes framing in CBC, ECB or
 * CFB. cipher() hands ChainedChunks the schedule and the two block adaptors below. run() rebuilds
 * the schedule for whole-buffer and first-chunk operations and leaves the chaining and padding to
 * ChainedChunks.
 */
#include "crypto/cipher/BlowFish2.h"

#include <strings.h>

#include <cstring>

#include "crypto/cipher/CipherFraming.h"
#include "foundation/LogBase.h"

namespace {

inline uint32_t load32be(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void store32be(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

void encryptBlock(const void* engine, const uint8_t* in, uint8_t* out) {
    uint32_t l = load32be(in), r = load32be(in + 4);
    static_cast<const BlowfishSchedule*>(engine)->encrypt(l, r);
    store32be(out, l);
    store32be(out + 4, r);
}

void decryptBlock(const void* engine, const uint8_t* in, uint8_t* out) {
    uint32_t l = load32be(in), r = load32be(in + 4);
    static_cast<const BlowfishSchedule*>(engine)->decrypt(l, r);
    store32be(out, l);
    store32be(out + 4, r);
}

const char kNotWhole[] = "Blowfish2 input size not a multiple of 8 (the blowfish block size)";

}  // namespace

BlowFish2::BlowFish2() {
    m_schedule.wipe();
    m_key.setSecure(true);
}

BlowFish2::~BlowFish2() {
    m_schedule.wipe();
    m_key.secureClear();
    // The IV is wiped along with the key and the schedule.
    explicit_bzero(m_iv, sizeof m_iv);
}

int32_t BlowFish2::setKeyLength(int32_t bits) {
    m_keyBits = BlowfishSchedule::roundKeyBits(bits, 32);
    return m_keyBits;
}

bool BlowFish2::setKey(const DataBuffer& key) {
    return replaceKey(m_key, key);
}

void BlowFish2::setIV(const DataBuffer& iv) {
    // Cleared first, so any of the 8 bytes that copyPrefix does not write are zero rather than
    // left over from an earlier IV.
    std::memset(m_iv, 0, sizeof m_iv);
    copyPrefix(m_iv, iv, 8);
}

ChainMode BlowFish2::chainMode() const {
    // Mode 0 is CBC, 1 is ECB, and any other value is CFB.
    return m_mode == 0 ? ChainMode::kCbc : m_mode == 1 ? ChainMode::kEcb : ChainMode::kCfb;
}

BlockCipher BlowFish2::cipher() const { return {8, &m_schedule, encryptBlock, decryptBlock}; }

namespace {

const ChunkMessages kMessages = {"Blowfish2 first chunk should be a multiple of 8 bytes.",
                                 "Blowfish2 middle chunk should be a multiple of 8 bytes.",
                                 "Blowfish2 padding must be a multiple of 8.", kNotWhole,
                                 "Blowfish2 padding must be a multiple of 8."};
// In the constructor's order: encrypt all, first, middle, last, then decrypt all, first, middle,
// last.
constexpr int32_t kFailurePoints[8] = {1019, 1016, 1017, 1018, 1020, 1021, 1022, 1023};

}  // namespace

// The chunks chain from a copy of the IV, so the engine's own IV never moves.
DataBuffer* BlowFish2::run(ChunkOperation operation, const DataBuffer& input, DataBuffer* state, uint8_t* chain,
                           LogBase& log) {
    // An empty input returns before the schedule is built.
    if (input.getSize() == 0) return DataBuffer::createNewObject();
    if (operation == ChunkOperation::kEncryptAll || operation == ChunkOperation::kEncryptFirst ||
        operation == ChunkOperation::kDecryptAll || operation == ChunkOperation::kDecryptFirst)
        m_schedule.build(m_key, m_keyBits);
    uint8_t iv[8];
    std::memcpy(iv, m_iv, 8);
    const BlockCipher c = cipher();
    // refusePartial is true, so decryption input that is not a multiple of 8 fails with kNotWhole
    // instead of having its tail dropped.
    ChainedChunks chunks(c, chainMode(), iv, m_paddingScheme, kMessages, kFailurePoints, true);
    return chunks.run(operation, input, state, chain, log);
}
