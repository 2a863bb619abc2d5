#pragma once
// HMAC (RFC 2104) over the digest of any hash id. The key is padded to the id's block
// size (128 bytes for SHA-384 and SHA-512, else 64); a longer key is first replaced by
// its digest, cut to hashLengthFromId bytes. No state; any thread.
#include <cstdint>

#include "crypto/hash/HashAlgorithms.h"

class DataBuffer;

class Hmac {
public:
    // Note the order: message first, then key. A negative key count counts as 0.
    // Replaces out's contents with the HMAC.
    static void doHmac(const void* message, uint32_t messageCount, const void* key, int32_t keyCount, int hashId,
                       DataBuffer& out);
    // The same written to out; answers its length.
    static uint32_t computeHmac(const void* message, uint32_t messageCount, const void* key, int32_t keyCount,
                                int hashId, uint8_t out[kMaxDigestLength]);

    // Key first, then message; 16, 20 or 32 bytes written, nothing for a null output.
    static void md5Hmac(const void* key, uint32_t keyCount, const void* message, uint32_t messageCount,
                        uint8_t out[16]);
    static void sha1Hmac(const void* key, uint32_t keyCount, const void* message, uint32_t messageCount,
                         uint8_t out[20]);
    static void sha256Hmac(const void* key, uint32_t keyCount, const void* message, uint32_t messageCount,
                           uint8_t out[32]);
};
