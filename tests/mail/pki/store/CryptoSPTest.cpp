/*
 * Checks the cryptographic-provider helpers without acquiring any provider. It covers how a
 * provider name maps to a provider type, and that acquiring a default or named provider fails and
 * logs why. It also covers how the content cipher is picked from an algorithm listing. The
 * CryptoAlg objects returned by firstEncryptionAlg are then passed to contentEncryptionOid, which
 * turns an algorithm into its OID.
 */
#include <gtest/gtest.h>

#include "mail/pki/asn1/Asn1TestSupport.h"
#include "foundation/StringBuffer.h"
#include "pki/crypt/CryptoAlg.h"
#include "pki/pkcs7/CryptoApiMessages.h"
#include "pki/store/CryptoSP.h"

#include <memory>

namespace {

// Null and names matching no rule both give 1. The lower-case Exchange row shows that this name is
// matched only in its exact case, while the schannel row shows other known names ignore ASCII
// case.
TEST(CryptoSP, ProviderTypesFollowTheFirstMatchingRule) {
    const struct {
        const char* name;
        uint32_t type;
    } cases[] = {
        {nullptr, 1},
        {"microsoft rsa schannel cryptographic provider", 12},   // known names ignore ASCII case
        {"Microsoft Enhanced RSA and AES Cryptographic Provider", 24},
        {"Crypto-Pro GOST R 34.10-2001 Cryptographic Service Provider", 75},
        {"Crypto-Pro GOST R 34.10-94 Cryptographic Service Provider", 71},
        {"Microsoft Exchange Cryptographic Provider v1.0", 5},
        {"microsoft exchange cryptographic provider v1.0", 1},   // exact-case names
        {"Some FORTEZZA Card", 4},
        {"Vendor SChannel", 12},
        {"Vendor AES provider", 24},
        {"Vendor provider", 1},
    };
    // Each failure prints its name so the row can be found, and a null name prints as "null",
    // since streaming a null char pointer is undefined.
    for (const auto& c : cases) EXPECT_EQ(CryptoSP::providerTypeFromName(c.name), c.type) << (c.name ? c.name : "null");
}

TEST(CryptoSP, NoProviderCanBeAcquired) {
    RecordingLog log;
    // With no provider to acquire, the default context comes back null and the failure is logged.
    EXPECT_EQ(CryptoSP::acquireDefaultCSP(false, true, log), nullptr);
    EXPECT_TRUE(log.has("error: Failed to acquire default crypographic context")) << log.lines;
    RecordingLog named;
    // The name is given with surrounding spaces, and the logged providerName shows it trimmed.
    EXPECT_EQ(CryptoSP::acquireUserOrMachineCSP(" Microsoft Base DSS Cryptographic Provider ", "", true, named), nullptr);
    EXPECT_TRUE(named.has("providerName=Microsoft Base DSS Cryptographic Provider")) << named.lines;
    EXPECT_TRUE(named.has("machineKeyset=true"));   // the machine key set was tried after the user's
    EXPECT_TRUE(named.has("error: Failed"));
}

// The first cipher of a listing is what msEncrypt encrypts with; a listing without one, as
// every listing here (no provider is acquired), ends the encryption.
TEST(CryptoSP, TheFirstCipherListedIsTheContentEncryption) {
    const std::vector<ListedAlgorithm> listing = {
        {0x8004, 160, "SHA-1"}, {0x2400, 1024, "RSA_SIGN"}, {0xA400, 1024, "RSA_KEYX"},
        {0x6602, 128, "RC2"},   {0x6801, 128, "RC4"},
    };
    // The caller owns the returned CryptoAlg, hence unique_ptr. RC2 wins because it is the first
    // cipher entry, after a hash and two RSA key entries.
    const std::unique_ptr<CryptoAlg> first(CryptoSP::firstEncryptionAlg(listing));
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->getName(), "RC2");
    EXPECT_EQ(first->getKeyLength(), 128);
    const std::unique_ptr<CryptoAlg> message(CryptoSP::firstEncryptionAlg({{0x8003, 128, "MD5"}, {0x4C01, 0, "Seal"}}));
    ASSERT_TRUE(message);
    EXPECT_STREQ(message->getName(), "Seal");   // a message cipher counts too
    // A listing with no cipher entry yields null.
    EXPECT_EQ(CryptoSP::firstEncryptionAlg({{0x8004, 160, "SHA-1"}, {0x2400, 1024, "RSA_SIGN"}}), nullptr);

    RecordingLog log;
    StringBuffer oid("stale");
    // A null algorithm fails, logs the error and empties the OID buffer, which held "stale"
    // before.
    EXPECT_FALSE(contentEncryptionOid(nullptr, oid, log));
    EXPECT_TRUE(log.has("error: No encryption algorithms available.")) << log.lines;
    EXPECT_EQ(oid.getSize(), 0u);
    EXPECT_TRUE(contentEncryptionOid(first.get(), oid, log));
    EXPECT_STREQ(oid.getString(), "1.2.840.113549.3.2");
    // An algorithm with no known OID still succeeds: the RC2-CBC OID is written and an
    // unsupported-algorithm message is logged.
    EXPECT_TRUE(contentEncryptionOid(message.get(), oid, log));   // unknown: RC2-CBC's
    EXPECT_STREQ(oid.getString(), "1.2.840.113549.3.2");
    EXPECT_TRUE(log.has("Unsupported encryption algorithm.  Please contact Tarnvik Software for support."));
}

}  // namespace
