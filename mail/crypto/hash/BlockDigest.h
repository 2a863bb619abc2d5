#pragma once
// What the digests over 64-byte blocks with 32-bit chaining words (MD4, MD5, SHA-1,
// RIPEMD) share: the chaining words, the buffered message, absorbing, and the digest
// written word by word after the padding, in the digest's byte order. Derived
// supplies initialize() (through start) and compress(blocks, count).
#include <cstdint>

#include "crypto/hash/BlockStream.h"
#include "crypto/hash/DigestBytes.h"

template <typename Derived, int Words, bool BigEndian>
class BlockDigest {
public:
    static constexpr uint32_t kDigestLength = Words * 4;

    void update(const void* bytes, uint32_t count) {   // null or 0 bytes: no change
        m_stream.absorb(bytes, count, [this](const uint8_t* b, size_t n) { self().compress(b, n); });
    }

    // Pads and writes the digest; the object keeps the padded state.
    void finalize(uint8_t* digest) {
        m_stream.pad(BigEndian, [this](const uint8_t* b, size_t n) { self().compress(b, n); });
        for (int i = 0; i < Words; ++i) {
            if constexpr (BigEndian) digest_bytes::storeBe32(m_state[i], digest + 4 * i);
            else digest_bytes::storeLe32(m_state[i], digest + 4 * i);
        }
    }

    void digestBytes(const void* bytes, uint32_t count, uint8_t* digest) {
        self().initialize();
        update(bytes, count);
        self().finalize(digest);
    }

protected:
    void start(const uint32_t (&initial)[Words]) {
        for (int i = 0; i < Words; ++i) m_state[i] = initial[i];
        m_stream.reset();
    }

    uint32_t m_state[Words] = {};
    BlockStream<64> m_stream;

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};
