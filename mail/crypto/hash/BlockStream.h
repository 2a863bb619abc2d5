#pragma once
// The message buffering shared by the Merkle-Damgard digests: bytes are gathered
// into blocks of BlockSize, whole blocks of the caller's input go to the compression
// straight from the input, and the final padding is one 0x80 byte, zeros, and the
// message length in bits (8 bytes for 64-byte blocks, 16 for 128-byte blocks) in
// the digest's byte order. The length wraps silently beyond 2^64 bits.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/hash/DigestBytes.h"

template <size_t BlockSize>
class BlockStream {
public:
    static constexpr size_t kLengthBytes = BlockSize / 8;

    void reset() { m_byteCount = 0; }

    // compress(const uint8_t* blocks, size_t blockCount) runs the compression.
    template <typename Compress>
    void absorb(const void* bytes, size_t count, Compress&& compress) {
        if (bytes == nullptr || count == 0) return;
        const uint8_t* in = static_cast<const uint8_t*>(bytes);
        size_t used = bufferedCount();
        m_byteCount += count;
        if (used != 0) {
            size_t take = BlockSize - used;
            if (count < take) {
                std::memcpy(m_block + used, in, count);
                return;
            }
            std::memcpy(m_block + used, in, take);
            compress(m_block, 1);
            in += take;
            count -= take;
        }
        if (count >= BlockSize) {
            compress(in, count / BlockSize);
            in += count - count % BlockSize;
            count %= BlockSize;
        }
        std::memcpy(m_block, in, count);
    }

    template <typename Compress>
    void pad(bool bigEndianLength, Compress&& compress) {
        size_t used = bufferedCount();
        uint64_t bitsLow = m_byteCount << 3;
        uint64_t bitsHigh = m_byteCount >> 61;
        m_block[used++] = 0x80;
        if (used > BlockSize - kLengthBytes) {
            std::memset(m_block + used, 0, BlockSize - used);
            compress(m_block, 1);
            used = 0;
        }
        std::memset(m_block + used, 0, BlockSize - used);
        uint8_t* length = m_block + BlockSize - kLengthBytes;
        if (bigEndianLength) {
            if constexpr (kLengthBytes == 16) digest_bytes::storeBe64(bitsHigh, length), length += 8;
            digest_bytes::storeBe64(bitsLow, length);
        } else {
            digest_bytes::storeLe64(bitsLow, length);
            if constexpr (kLengthBytes == 16) digest_bytes::storeLe64(bitsHigh, length + 8);
        }
        compress(m_block, 1);
    }

    size_t bufferedCount() const { return static_cast<size_t>(m_byteCount % BlockSize); }

private:
    uint64_t m_byteCount = 0;
    uint8_t m_block[BlockSize] = {};
};
