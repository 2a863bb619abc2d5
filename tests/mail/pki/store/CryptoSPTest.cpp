#include <gtest/gtest.h>

#include "mail/pki/asn1/Asn1TestSupport.h"
#include "pki/store/CryptoSP.h"

namespace {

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
    for (const auto& c : cases) EXPECT_EQ(CryptoSP::providerTypeFromName(c.name), c.type) << (c.name ? c.name : "null");
}

TEST(CryptoSP, NoProviderCanBeAcquired) {
    RecordingLog log;
    EXPECT_EQ(CryptoSP::acquireDefaultCSP(false, true, log), nullptr);
    EXPECT_TRUE(log.has("error: Failed to acquire default crypographic context")) << log.lines;
    RecordingLog named;
    EXPECT_EQ(CryptoSP::acquireUserOrMachineCSP(" Microsoft Base DSS Cryptographic Provider ", "", true, named), nullptr);
    EXPECT_TRUE(named.has("providerName=Microsoft Base DSS Cryptographic Provider")) << named.lines;
    EXPECT_TRUE(named.has("machineKeyset=true"));   // the machine key set was tried after the user's
    EXPECT_TRUE(named.has("error: Failed"));
}

}  // namespace
