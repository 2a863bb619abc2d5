/*
 * Computes the TLS key-derivation functions: pHash expands a secret and a joined label and seed
 * into any number of bytes, prf10 runs it with HMAC-MD5 over one half of the secret and XORs on
 * HMAC-SHA1 over the other, prf12 runs it once with HMAC-SHA256, and ssl3Derive chains SHA-1 into
 * MD5. joinLabelAndSeed must succeed before anything is written, and scratch buffers are zeroed
 * before returning.
 */
#include "net/tls/TlsPrf.h"

#include <string.h>

#include "crypto/hash/Hmac.h"
#include "crypto/hash/Md5.h"
#include "crypto/hash/Sha1.h"

namespace {

using HmacFunction = void (*)(const void* key, uint32_t keyCount, const void* message, uint32_t messageCount,
                              uint8_t* out);

void hmacMd5(const void* k, uint32_t kn, const void* m, uint32_t mn, uint8_t* out) { Hmac::md5Hmac(k, kn, m, mn, out); }
void hmacSha1(const void* k, uint32_t kn, const void* m, uint32_t mn, uint8_t* out) { Hmac::sha1Hmac(k, kn, m, mn, out); }
void hmacSha256(const void* k, uint32_t kn, const void* m, uint32_t mn, uint8_t* out) {
    Hmac::sha256Hmac(k, kn, m, mn, out);
}

// P_hash(secret, labelAndSeed), XORed onto out when mix is set.
void pHash(HmacFunction hmac, uint32_t hashLength, const uint8_t* secret, uint32_t secretLength,
           const uint8_t* labelAndSeed, uint32_t labelAndSeedLength, uint8_t* out, uint32_t outLength, bool mix) {
    // Sized for a 32-byte digest plus the longest joined label and seed (108 bytes in prf10), so
    // A(i) and labelAndSeed feed one HMAC call together.
    uint8_t a[32 + 128];   // A(i) followed by label and seed
    uint8_t block[32];
    // A(1) = HMAC(secret, labelAndSeed); labelAndSeed is copied behind it once, since later steps
    // overwrite only the first hashLength bytes.
    hmac(secret, secretLength, labelAndSeed, labelAndSeedLength, a);
    memcpy(a + hashLength, labelAndSeed, labelAndSeedLength);
    for (uint32_t done = 0; done < outLength;) {
        hmac(secret, secretLength, a, hashLength + labelAndSeedLength, block);
        // The last block is cut short: 48 bytes with SHA-1 take 20, 20, then 8.
        const uint32_t take = outLength - done < hashLength ? outLength - done : hashLength;
        for (uint32_t i = 0; i < take; ++i) out[done + i] = mix ? out[done + i] ^ block[i] : block[i];
        done += take;
        // A(i+1) = HMAC(secret, A(i)), copied back so the label and seed behind it stay in place.
        hmac(secret, secretLength, a, hashLength, block);
        memcpy(a, block, hashLength);
    }
    explicit_bzero(a, sizeof a);
    explicit_bzero(block, sizeof block);
}

bool joinLabelAndSeed(const char* label, const uint8_t* seed, uint32_t seedLength, uint32_t limit, uint8_t* joined,
                      uint32_t& joinedLength) {
    const uint32_t labelLength = label != nullptr ? static_cast<uint32_t>(strlen(label)) : 0;
    // A null label counts as empty; an overlong label and seed copies nothing and returns false.
    if (labelLength + seedLength > limit) return false;
    if (labelLength) memcpy(joined, label, labelLength);
    if (seedLength) memcpy(joined + labelLength, seed, seedLength);
    joinedLength = labelLength + seedLength;
    return true;
}

}  // namespace

namespace TlsPrf {

bool prf10(const uint8_t* secret, uint32_t secretLength, const char* label, const uint8_t* seed,
           uint32_t seedLength, uint8_t* out, uint32_t outLength) {
    uint8_t joined[108];
    uint32_t joinedLength = 0;
    if (!joinLabelAndSeed(label, seed, seedLength, sizeof joined, joined, joinedLength)) return false;
    // A 48-byte secret gives two 24-byte halves, the second starting at 24; a 5-byte secret gives
    // half 3, the second starting at 2.
    const uint32_t half = (secretLength + 1) / 2;   // the halves share the middle byte of an odd secret
    // P_MD5 runs first with mix false so it overwrites out; P_SHA1 then XORs onto it.
    pHash(hmacMd5, 16, secret, half, joined, joinedLength, out, outLength, false);
    pHash(hmacSha1, 20, secret + (secretLength - half), half, joined, joinedLength, out, outLength, true);
    return true;
}

bool prf12(const uint8_t* secret, uint32_t secretLength, const char* label, const uint8_t* seed,
           uint32_t seedLength, uint8_t* out, uint32_t outLength) {
    uint8_t joined[96];
    uint32_t joinedLength = 0;
    if (!joinLabelAndSeed(label, seed, seedLength, sizeof joined, joined, joinedLength)) return false;
    pHash(hmacSha256, 32, secret, secretLength, joined, joinedLength, out, outLength, false);
    return true;
}

void ssl3Derive(const uint8_t* secret, uint32_t secretLength, const uint8_t first[32], const uint8_t second[32],
                uint8_t* out, uint32_t outLength) {
    uint8_t letters[26];
    uint8_t shaDigest[20];
    uint8_t md5Digest[16];
    // Rounds use "A", "BB", "CCC" and so on, 16 bytes each, so at most 416 bytes come out and
    // anything beyond stays as it was.
    for (uint32_t i = 0, done = 0; done < outLength && i < 26; ++i) {
        memset(letters, 'A' + i, i + 1);
        Sha1 sha;
        sha.initialize();
        sha.update(letters, i + 1);
        sha.update(secret, secretLength);
        sha.update(first, 32);
        sha.update(second, 32);
        sha.finalize(shaDigest);
        Md5 md5;
        md5.update(secret, secretLength);
        md5.update(shaDigest, 20);
        md5.finalize(md5Digest);
        const uint32_t take = outLength - done < 16 ? outLength - done : 16;
        memcpy(out + done, md5Digest, take);
        done += take;
    }
    explicit_bzero(shaDigest, sizeof shaDigest);
    explicit_bzero(md5Digest, sizeof md5Digest);
}

}  // namespace TlsPrf
