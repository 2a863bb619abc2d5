/*
 * Computes HMAC over any hash id by building the inner and outer padded keys and running two
 * DigestById passes. computeHmac is the core: doHmac copies its result into a DataBuffer. The md5,
 * sha1 and sha256 forms convert their unsigned key count and copy the result into the caller's
 * array. Each stack buffer that held key material or a MAC is wiped with explicit_bzero before
 * returning.
 */
#include "crypto/hash/Hmac.h"

#include <algorithm>
#include <cstring>

#include "foundation/DataBuffer.h"

namespace {

void fixedHmac(int hashId, const void* key, uint32_t keyCount, const void* message, uint32_t messageCount,
               uint8_t* out) {
    if (out == nullptr) return;
    uint8_t mac[kMaxDigestLength];
    // computeHmac takes a signed count and treats a negative one as empty, so larger counts are
    // clamped rather than cast. 0x80000000 would otherwise turn negative and drop the key.
    const int32_t count = static_cast<int32_t>(std::min<uint32_t>(keyCount, INT32_MAX));
    const uint32_t length = Hmac::computeHmac(message, messageCount, key, count, hashId, mac);
    // length is the digest length of the id (16, 20 or 32 here), matching each wrapper's array.
    std::memcpy(out, mac, length);
    explicit_bzero(mac, sizeof mac);
}

}  // namespace

uint32_t Hmac::computeHmac(const void* message, uint32_t messageCount, const void* key, int32_t keyCount,
                           int hashId, uint8_t out[kMaxDigestLength]) {
    const uint32_t blockSize = hashBlockSizeFromId(hashId);
    uint8_t hashedKey[kMaxDigestLength];
    uint32_t keyLength = (key == nullptr || keyCount < 0) ? 0 : static_cast<uint32_t>(keyCount);
    // Only a key longer than the block is hashed; one of exactly blockSize bytes is used as is.
    // Example: a 100-byte key with SHA-256 becomes its 32-byte digest, and 32 zero bytes then pad
    // it to 64.
    if (keyLength > blockSize) {
        hashBytes(key, keyLength, hashId, hashedKey);
        key = hashedKey;
        keyLength = hashLengthFromId(hashId);
    }
    // 128 bytes fit either block size, and the zero fill is the key padding. Only the first
    // blockSize bytes are XORed and hashed.
    uint8_t innerPad[128] = {};
    uint8_t outerPad[128] = {};
    // A null key or a negative count leaves keyLength at 0, so the pads are pure 0x36 and 0x5c
    // bytes.
    if (keyLength > 0) {
        std::memcpy(innerPad, key, keyLength);
        std::memcpy(outerPad, key, keyLength);
    }
    for (uint32_t i = 0; i < blockSize; ++i) {
        innerPad[i] ^= 0x36;
        outerPad[i] ^= 0x5c;
    }
    uint8_t inner[kMaxDigestLength];
    DigestById innerDigest(hashId);
    // The inner pass digests the padded key XOR 0x36, followed by the message.
    innerDigest.update(innerPad, blockSize);
    innerDigest.update(message, messageCount);
    const uint32_t innerLength = innerDigest.finish(inner);

    DigestById outerDigest(hashId);
    outerDigest.update(outerPad, blockSize);
    // The outer pass digests the padded key XOR 0x5c, followed by the inner digest. That digest's
    // length, innerLength, is the id's digest length.
    outerDigest.update(inner, innerLength);
    const uint32_t length = outerDigest.finish(out);

    explicit_bzero(hashedKey, sizeof hashedKey);
    explicit_bzero(innerPad, sizeof innerPad);
    explicit_bzero(outerPad, sizeof outerPad);
    explicit_bzero(inner, sizeof inner);
    return length;
}

void Hmac::doHmac(const void* message, uint32_t messageCount, const void* key, int32_t keyCount, int hashId,
                  DataBuffer& out) {
    out.clear();
    uint8_t mac[kMaxDigestLength];
    const uint32_t length = computeHmac(message, messageCount, key, keyCount, hashId, mac);
    out.append(mac, length);
    explicit_bzero(mac, sizeof mac);
}

void Hmac::md5Hmac(const void* key, uint32_t keyCount, const void* message, uint32_t messageCount,
                   uint8_t out[16]) {
    fixedHmac(hash_id::kMd5, key, keyCount, message, messageCount, out);
}

void Hmac::sha1Hmac(const void* key, uint32_t keyCount, const void* message, uint32_t messageCount,
                    uint8_t out[20]) {
    fixedHmac(hash_id::kSha1, key, keyCount, message, messageCount, out);
}

void Hmac::sha256Hmac(const void* key, uint32_t keyCount, const void* message, uint32_t messageCount,
                      uint8_t out[32]) {
    fixedHmac(hash_id::kSha256, key, keyCount, message, messageCount, out);
}
