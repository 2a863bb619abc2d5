/*
 * Tests dsaVerifyHash against a toy group whose signature can be checked by hand. The return value
 * says whether the signature was examined at all, and a separate flag reports validity. Failures
 * are detected through the error text in a RecordingLog. Malformed DER, out-of-range r or s, and a
 * null hash must all be refused before any arithmetic.
 */
#include <gtest/gtest.h>

#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/DsaVerify.h"
#include "mail/crypto/pubkey/PubkeyTestSupport.h"

namespace {

// A toy group small enough to sign by hand: p = 23, q = 11, g = 4, x = 3, y = 18. With
// k = 7 the hash 0x50 (whose leftmost four bits, q's size, are 5) signs as r = 8, s = 1.
struct DsaCase {
    const char* name;
    // Both of these are hex strings decoded with fromHex before the call.
    const char* signature;   // DER, hex
    const char* hash;        // hex
    // The expected return value; valid is the expected out flag, and error is the expected log
    // text, or empty when none is checked.
    bool examined;
    bool valid;
    const char* error;
};

// "3006020108020101" is a DER SEQUENCE of two one-byte INTEGERs, r = 8 and s = 1. Hash 0x5f has
// the same leftmost four bits (5) as 0x50, so it also verifies. Trailing bytes after the SEQUENCE
// are accepted. r or s must lie in 1 through q-1, so 0 and 0x0b (q = 11) are refused.
const DsaCase kCases[] = {
    {"hand-made signature", "3006020108020101", "50", true, true, ""},
    {"only q's leftmost bits count", "3006020108020101", "5f", true, true, ""},
    {"another hash", "3006020108020101", "60", true, false, ""},
    {"bytes after the SEQUENCE", "3006020108020101ffff", "50", true, true, ""},
    {"r = 0", "3006020100020101", "50", false, false, "Invalid r/s in DSA signature validation"},
    {"s = 0", "3006020108020100", "50", false, false, "Invalid r/s in DSA signature validation"},
    {"r = q", "300602010b020101", "50", false, false, "Invalid r/s in DSA signature validation"},
    {"s = q", "300602010802010b", "50", false, false, "Invalid r/s in DSA signature validation"},
    {"first not an INTEGER", "3006040108020101", "50", false, false, "ASN.1 structure is invalid (2)"},
    {"second missing", "3003020108", "50", false, false, "ASN.1 structure is invalid (3)"},
    {"second an OCTET STRING", "3006020108040101", "50", false, false, "ASN.1 structure is invalid (4)"},
    {"not DER", "ff", "50", false, false, "Failed to ASN.1 decode DSA signature"},
};

TEST(DsaVerifyHash, Cases) {
    dsa_key key;
    // Only the public values are set: p = 0x17 (23), q = 0x0b (11), g = 4, y = 0x12 (18).
    // Verification never needs x.
    setFromHex(key.p, "17");
    setFromHex(key.q, "0b");
    setFromHex(key.g, "04");
    setFromHex(key.y, "12");
    for (const auto& c : kCases) {
        const std::string signature = fromHex(c.signature), hash = fromHex(c.hash);
        // The flag starts as the opposite of the expected result, which proves the call writes it.
        bool valid = !c.valid;
        RecordingLog log;
        EXPECT_EQ(dsaVerifyHash(signature.data(), static_cast<uint32_t>(signature.size()), hash.data(),
                                static_cast<uint32_t>(hash.size()), key, valid, log),
                  c.examined)
            << c.name << "\n" << log.lines;
        EXPECT_EQ(valid, c.valid) << c.name;
        if (*c.error) {
            EXPECT_TRUE(log.has(std::string("error: ") + c.error)) << c.name << "\n" << log.lines;
        }
    }
    bool valid = true;
    RecordingLog log;
    // A null hash with zero length must be refused and logged even when the signature bytes are
    // well formed.
    EXPECT_FALSE(dsaVerifyHash("\x30\x00", 2, nullptr, 0, key, valid, log));
    EXPECT_TRUE(log.has("error: null input to DSA verify"));
}

}  // namespace
