/*
 * Implements SHA-256, SHA-384 and SHA-512 behind one object whose m_bitSize selects the state and
 * buffer in use. Size 256 works on m_state32 with 64-byte blocks through m_stream64; sizes 384 and
 * 512 work on m_state64 with 128-byte blocks through m_stream128. update gives bytes to the
 * selected BlockStream, which calls back with whole blocks into sha256Blocks or sha512Blocks.
 * finalize has the stream pad, writes the state big-endian and resets. Any other bit size is
 * stored, but then reset, update and finalize do nothing.
 */
#include "crypto/hash/Sha2.h"

#include <utility>

#include "crypto/CpuFeatures.h"
#include "crypto/hash/DigestBytes.h"
#include "crypto/hash/DigestConstants.h"
#include "crypto/hash/ShaBlocks.h"
#include "foundation/ArrayAlloc.h"
#include "foundation/DataBuffer.h"

using digest_bytes::rotr32;
using namespace digest_constants;

namespace {

// SHA-256 round R over a 16-word circular schedule; the eight working variables
// rotate roles from round to round.
template <unsigned R>
DIGEST_INLINE void round256(uint32_t (&v)[8], uint32_t (&w)[16]) {
    // a runs 0, 7, 6, ... as R rises; R = 1 gives a = 63 % 8 = 7, d = 2 and h = 6.
    constexpr unsigned a = (64 - R) % 8, b = (a + 1) % 8, c = (a + 2) % 8, d = (a + 3) % 8;
    constexpr unsigned e = (a + 4) % 8, f = (a + 5) % 8, g = (a + 6) % 8, h = (a + 7) % 8;
    if constexpr (R >= 16) {
        // w15 is W[t-15] at (R + 1) % 16 and w2 is W[t-2] at (R + 14) % 16. Adding s0, W[t-7] (at
        // R + 9) and s1 to slot R % 16, which holds W[t-16], leaves W[t] in that slot.
        const uint32_t w15 = w[(R + 1) % 16], w2 = w[(R + 14) % 16];
        const uint32_t s0 = rotr32(w15, 7) ^ rotr32(w15, 18) ^ (w15 >> 3);
        const uint32_t s1 = rotr32(w2, 17) ^ rotr32(w2, 19) ^ (w2 >> 10);
        w[R % 16] += s0 + w[(R + 9) % 16] + s1;
    }
    // Choose is written as g ^ (e & (f ^ g)) and majority as (a & b) | (c & (a | b)), each equal
    // to the textbook form.
    const uint32_t t1 = v[h] + (rotr32(v[e], 6) ^ rotr32(v[e], 11) ^ rotr32(v[e], 25)) +
                        (v[g] ^ (v[e] & (v[f] ^ v[g]))) + kSha256K[R] + w[R % 16];
    const uint32_t t2 = (rotr32(v[a], 2) ^ rotr32(v[a], 13) ^ rotr32(v[a], 22)) +
                        ((v[a] & v[b]) | (v[c] & (v[a] | v[b])));
    // Only d and h change, because d becomes the next round's e and h becomes the next round's a.
    v[d] += t1;
    v[h] = t1 + t2;
}

template <unsigned... R>
DIGEST_INLINE void rounds256(uint32_t (&v)[8], uint32_t (&w)[16], std::integer_sequence<unsigned, R...>) {
    (round256<R>(v, w), ...);
}

// This is tested on each call; both paths accept the same eight-word state.
void sha256Blocks(uint32_t state[8], const uint8_t* blocks, size_t blockCount) {
    if (CpuFeatures::useShaExtensions()) sha256BlocksShaExt(state, blocks, blockCount);
    else sha256BlocksPortable(state, blocks, blockCount);
}

}  // namespace

void sha256BlocksPortable(uint32_t state[8], const uint8_t* blocks, size_t blockCount) {
    uint32_t w[16];
    for (; blockCount > 0; --blockCount, blocks += 64) {
        for (int i = 0; i < 16; ++i) w[i] = digest_bytes::loadBe32(blocks + 4 * i);
        uint32_t v[8];
        for (int i = 0; i < 8; ++i) v[i] = state[i];
        rounds256(v, w, std::make_integer_sequence<unsigned, 64>{});
        for (int i = 0; i < 8; ++i) state[i] += v[i];
    }
}

Sha2* Sha2::createNew(int bitSize) {
    return newObject<Sha2>(bitSize);
}

// The implicit copy takes every member, the two BlockStreams included, so the clone can finalise
// independently of this object.
Sha2* Sha2::clone() const {
    return newObject<Sha2>(*this);
}

// The size must be stored first, because reset chooses its initial words from m_bitSize.
void Sha2::initialize(int bitSize) {
    m_bitSize = bitSize;
    reset();
}

void Sha2::reset() {
    switch (m_bitSize) {
        case 256:
            // Only the stream that matches m_bitSize is reset; update and finalize never touch the
            // other one.
            for (int i = 0; i < 8; ++i) m_state32[i] = kSha256Init[i];
            m_stream64.reset();
            break;
        case 384:
        case 512:
            // 384 and 512 share the compression and differ only in their initial words and in how
            // many words finalize writes.
            for (int i = 0; i < 8; ++i) m_state64[i] = m_bitSize == 384 ? kSha384Init[i] : kSha512Init[i];
            m_stream128.reset();
            break;
        default:
            break;
    }
}

void Sha2::update(const void* bytes, uint32_t count) {
    if (m_bitSize == 256)
        m_stream64.absorb(bytes, count, [this](const uint8_t* b, size_t n) { sha256Blocks(m_state32, b, n); });
    else if (m_bitSize == 384 || m_bitSize == 512)
        m_stream128.absorb(bytes, count, [this](const uint8_t* b, size_t n) { sha512Blocks(m_state64, b, n); });
}

void Sha2::finalize(uint8_t* digest) {
    if (m_bitSize == 256) {
        m_stream64.pad(true, [this](const uint8_t* b, size_t n) { sha256Blocks(m_state32, b, n); });
        for (int i = 0; i < 8; ++i) digest_bytes::storeBe32(m_state32[i], digest + 4 * i);
    } else if (m_bitSize == 384 || m_bitSize == 512) {
        m_stream128.pad(true, [this](const uint8_t* b, size_t n) { sha512Blocks(m_state64, b, n); });
        // 384 writes six words (48 bytes) and 512 writes eight (64 bytes).
        for (int i = 0; i < m_bitSize / 64; ++i) digest_bytes::storeBe64(m_state64[i], digest + 8 * i);
    }
    // After this reset, a second finalize with no update in between yields the empty-message
    // digest, not a repeat of the last one.
    reset();
}

void Sha2::digestBytes(int bitSize, const void* bytes, uint32_t count, uint8_t* out) {
    // The constructor already initialises, so unlike Sha1 no separate initialize call is needed.
    Sha2 sha(bitSize);
    sha.update(bytes, count);
    sha.finalize(out);
}

namespace {

bool appendDigest(int bitSize, const void* bytes, uint32_t count, DataBuffer& out) {
    // Sized for the largest digest; only bitSize / 8 bytes of it are appended.
    uint8_t digest[64];
    Sha2::digestBytes(bitSize, bytes, count, digest);
    return out.append(digest, static_cast<uint32_t>(bitSize / 8));
}

}  // namespace

bool Sha2::calcSha256Bytes(const void* bytes, uint32_t count, DataBuffer& out) {
    return appendDigest(256, bytes, count, out);
}
bool Sha2::calcSha384Bytes(const void* bytes, uint32_t count, DataBuffer& out) {
    return appendDigest(384, bytes, count, out);
}
bool Sha2::calcSha512Bytes(const void* bytes, uint32_t count, DataBuffer& out) {
    return appendDigest(512, bytes, count, out);
}
// The DataBuffer forms hash the buffer's current bytes exactly as the byte forms do.
bool Sha2::calcSha256(const DataBuffer& in, DataBuffer& out) { return appendDigest(256, in.getData(), in.getSize(), out); }
bool Sha2::calcSha384(const DataBuffer& in, DataBuffer& out) { return appendDigest(384, in.getData(), in.getSize(), out); }
bool Sha2::calcSha512(const DataBuffer& in, DataBuffer& out) { return appendDigest(512, in.getData(), in.getSize(), out); }
