// HMAC against RFC 2202 (MD5, SHA-1) and RFC 4231 (SHA-2), and the key rules.
#include <gtest/gtest.h>

#include <string>

#include "mail/TestHex.h"
#include "crypto/hash/Hmac.h"
#include "foundation/DataBuffer.h"

namespace {

// Builds the 25-byte key whose bytes run 0x01, 0x02, … 0x19, one of the published test keys.
std::string keyOf25() {
    std::string k;
    for (int i = 1; i <= 25; ++i) k += static_cast<char>(i);
    return k;
}

// One published vector: the hash id, the raw key and message bytes, and the expected MAC as
// lowercase hex. A std::string holds keys such as 80 bytes of 0xaa, whose lengths are set
// explicitly rather than read up to a terminator.
struct HmacCase {
    int id;
    std::string key;
    std::string message;
    const char* mac;
};

// Messages shared by the long-key cases. The 80-byte keys pass the 64-byte block of MD5 and SHA-1,
// and the 131-byte keys pass the 128-byte block of SHA-384 and SHA-512.
const std::string kHashFirst = "Test Using Larger Than Block-Size Key - Hash Key First";
const std::string kLargerData = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";
const std::string kRfc4231Data =
    "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
    "hashed before being used by the HMAC algorithm.";

// Ids as dispatched by hashBytes: 5 MD5, 1 SHA-1, 7 SHA-256, 2 SHA-384, 3 SHA-512. The same key
// and message pairs recur per id, so a failure is reported with the id and key length.
const HmacCase kCases[] = {
    {5, std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
    {5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
    {5, std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
    {5, keyOf25(), std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
    {5, std::string(80, '\xaa'), kHashFirst, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {5, std::string(80, '\xaa'), kLargerData, "6f630fad67cda0ee1fb1f562db3aa53e"},
    {1, std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
    {1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {1, std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
    {1, keyOf25(), std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
    {1, std::string(80, '\xaa'), kHashFirst, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    {1, std::string(80, '\xaa'), kLargerData, "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    {7, std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {7, "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {7, std::string(20, '\xaa'), std::string(50, '\xdd'),
     "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
    {7, keyOf25(), std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
    {7, std::string(131, '\xaa'), kHashFirst, "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {7, std::string(131, '\xaa'), kRfc4231Data, "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    {2, std::string(20, '\x0b'), "Hi There",
     "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
    {2, "Jefe", "what do ya want for nothing?",
     "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
    {3, std::string(20, '\x0b'), "Hi There",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4"
     "be9d914eeb61f1702e696c203a126854"},
    {3, "Jefe", "what do ya want for nothing?",
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
     "caeab1a34d4a6b4b636e070a38bce737"},
    {2, std::string(20, '\xaa'), std::string(50, '\xdd'),
     "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27"},
    {3, std::string(20, '\xaa'), std::string(50, '\xdd'),
     "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807"
     "b946a337bee8942674278859e13292fb"},
    {2, keyOf25(), std::string(50, '\xcd'),
     "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb"},
    {3, keyOf25(), std::string(50, '\xcd'),
     "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063"
     "a5f19741120c4f2de2adebeb10a298dd"},
    {2, std::string(131, '\xaa'), kHashFirst,
     "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
    {3, std::string(131, '\xaa'), kHashFirst,
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
     "95e64f73f63f0aec8b915a985d786598"},
    {2, std::string(131, '\xaa'), kRfc4231Data,
     "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e"},
    {3, std::string(131, '\xaa'), kRfc4231Data,
     "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15"
     "134676fb6de0446065c97440fa8c6a58"},
};

// Note the argument order: message first, then key, then id. The returned count, not the id's
// nominal length, decides how many bytes reach the hex, so a short or long write shows up as a
// mismatch.
std::string hmacHex(int id, const std::string& key, const std::string& message) {
    uint8_t out[kMaxDigestLength];
    const uint32_t n = Hmac::computeHmac(message.data(), static_cast<uint32_t>(message.size()), key.data(),
                                         static_cast<int32_t>(key.size()), id, out);
    return toHex(out, n);
}

TEST(Hmac, PublishedVectors) {
    // Several cases share a message, so the id and key size identify which row failed.
    for (const auto& c : kCases) EXPECT_EQ(hmacHex(c.id, c.key, c.message), c.mac) << "id " << c.id << " key of " << c.key.size();
}

TEST(Hmac, BufferFormReplacesWhatTheBufferHeld) {
    DataBuffer out;
    // The buffer starts with five stale bytes. The expected result is the bare MAC, so doHmac must
    // replace the buffer's contents instead of appending.
    out.append("stale", 5);
    Hmac::doHmac("what do ya want for nothing?", 28, "Jefe", 4, 5, out);
    EXPECT_EQ(toHex(out.getData(), out.getSize()), "750c783e6ab0b503eaa86e310a5db738");
}

TEST(Hmac, FixedFormsWriteTheirWholeLengthAndNothingForANullOutput) {
    uint8_t md5[16], sha1[20], sha256[32];
    // The fixed-hash forms take the key before the message, the reverse of computeHmac. Each
    // writes its digest's full length into the caller's array.
    Hmac::md5Hmac("Jefe", 4, "what do ya want for nothing?", 28, md5);
    Hmac::sha1Hmac("Jefe", 4, "what do ya want for nothing?", 28, sha1);
    Hmac::sha256Hmac("Jefe", 4, "what do ya want for nothing?", 28, sha256);
    EXPECT_EQ(toHex(md5, 16), "750c783e6ab0b503eaa86e310a5db738");
    EXPECT_EQ(toHex(sha1, 20), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(toHex(sha256, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // Only the absence of a crash is checked here; with a null output nothing is compared.
    Hmac::md5Hmac("Jefe", 4, "x", 1, nullptr);   // must not crash or write anywhere
}

// A key of exactly the block size is used as it is; one byte more and it is replaced by
// its digest, so the 65-byte key equals its own digest used as the key.
TEST(Hmac, KeysLongerThanTheBlockAreHashedFirst) {
    // Block sizes per id: 64 bytes for MD5, SHA-1 and SHA-256, and 128 for SHA-384 and SHA-512.
    struct BlockCase { int id; size_t block; };
    for (const auto& c : {BlockCase{5, 64}, BlockCase{1, 64}, BlockCase{7, 64}, BlockCase{2, 128}, BlockCase{3, 128}}) {
        // Tries the key at exactly the block size and one byte over. For id 7 that is 64 and 65
        // bytes.
        for (size_t length : {c.block, c.block + 1}) {
            const std::string key(length, 'k');
            uint8_t digest[kMaxDigestLength];
            // Digests the key with the same id the HMAC will use, giving the key that HMAC should
            // substitute when it is too long.
            const uint32_t n = hashBytes(key.data(), static_cast<uint32_t>(key.size()), c.id, digest);
            const std::string hashedKey(reinterpret_cast<char*>(digest), n);
            // The two MACs match only when HMAC itself replaced the long key with its digest. With
            // a block-sized key the raw key and its digest give different MACs.
            const bool hashed = hmacHex(c.id, key, "m") == hmacHex(c.id, hashedKey, "m");
            EXPECT_EQ(hashed, length > c.block) << "id " << c.id << ", key of " << length;
        }
    }
}

// Id 13 names a digest the library does not compute: SHA-1 with a 64-byte block, and a
// long key shrinks to the first 16 bytes of its SHA-1 digest.
TEST(Hmac, NameOnlyIdUsesSha1WithASixteenByteHashedKey) {
    // 65 bytes is one over the 64-byte block this id is tested with, so the key must be shortened.
    const std::string longKey(65, 'k');
    uint8_t digest[kMaxDigestLength];
    hashBytes(longKey.data(), 65, 1, digest);
    // Id 13 must equal SHA-1 HMAC keyed with only the first 16 of the 20 digest bytes.
    EXPECT_EQ(hmacHex(13, longKey, "m"), hmacHex(1, std::string(reinterpret_cast<char*>(digest), 16), "m"));
    // With an empty key nothing is hashed, so id 13 reduces to plain SHA-1 HMAC.
    EXPECT_EQ(hmacHex(13, "", ""), hmacHex(1, "", ""));
}

}  // namespace
