/*
 * Implements MD2 over 16-byte blocks. update gathers input in m_block and, for each full block,
 * runs processBlock on the 48-byte state and then updateChecksum. finalize pads and processes the
 * last block, then processes the running checksum as one more block, and reads the digest from the
 * first 16 state bytes. The object holds no state until initialize, so each digest must start
 * there; the one-shot forms do this themselves.
 */
#include "crypto/hash/Md2.h"

#include <cstring>

#include "crypto/hash/DigestConstants.h"
#include "foundation/DataBuffer.h"

using digest_constants::kMd2Pi;

void Md2::initialize() {
    std::memset(m_checksum, 0, sizeof m_checksum);
    std::memset(m_state, 0, sizeof m_state);
    std::memset(m_block, 0, sizeof m_block);
    m_blockCount = 0;
}

void Md2::update(const void* bytes, uint32_t count) {
    if (bytes == nullptr) return;
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // take is the room left in m_block, capped by the bytes remaining, so a partial block
        // survives across calls.
        uint32_t take = 16 - m_blockCount;
        if (take > count) take = count;
        std::memcpy(m_block + m_blockCount, in, take);
        m_blockCount += take;
        in += take;
        count -= take;
        if (m_blockCount == 16) {
            processBlock();
            // updateChecksum reads m_block, so it must run before m_blockCount resets.
            // processBlock leaves m_block unchanged, which makes that order valid.
            updateChecksum();
            m_blockCount = 0;
        }
    }
}

void Md2::finalize(uint8_t digest[16]) {
    // m_blockCount is 0 to 15 here, so the pad is 1 to 16 bytes, each holding the pad count. With
    // 13 bytes buffered, three bytes of value 3 fill the block; an empty block gets sixteen 16s.
    const uint8_t padValue = static_cast<uint8_t>(16 - m_blockCount);
    std::memset(m_block + m_blockCount, padValue, padValue);
    processBlock();
    updateChecksum();
    // The checksum already includes the padded block from the update just above, and is then
    // digested as the final block.
    std::memcpy(m_block, m_checksum, 16);
    processBlock();
    std::memcpy(digest, m_state, 16);
}

void Md2::digestBytes(const void* bytes, uint32_t count, uint8_t digest[16]) {
    initialize();
    update(bytes, count);
    finalize(digest);
}

bool Md2::finalize(DataBuffer& out) {
    uint8_t digest[16];
    finalize(digest);
    return out.append(digest, sizeof digest);
}

bool Md2::digestBytes(const void* bytes, uint32_t count, DataBuffer& out) {
    initialize();
    update(bytes, count);
    return finalize(out);
}

bool Md2::digestData(const DataBuffer& in, DataBuffer& out) { return digestBytes(in.getData(), in.getSize(), out); }

void Md2::processBlock() {
    for (int i = 0; i < 16; ++i) {
        m_state[16 + i] = m_block[i];
        m_state[32 + i] = static_cast<uint8_t>(m_block[i] ^ m_state[i]);
    }
    uint8_t t = 0;
    for (int pass = 0; pass < 18; ++pass) {
        // t chains through all 48 state bytes. Adding the pass number between passes (mod 256
        // through the cast) makes each of the 18 passes differ.
        for (int k = 0; k < 48; ++k) t = m_state[k] ^= kMd2Pi[t];
        t = static_cast<uint8_t>(t + pass);
    }
}

void Md2::updateChecksum() {
    uint8_t last = m_checksum[15];
    // last starts from the checksum's final byte, which carries the chain over from the previous
    // block.
    for (int i = 0; i < 16; ++i) last = m_checksum[i] ^= kMd2Pi[m_block[i] ^ last];
}
