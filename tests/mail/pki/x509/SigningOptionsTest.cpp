/*
 * Checks the default state of the signing option types. ClsCades starts disabled with all three
 * policy strings empty. Enabling it with an OID and hash still leaves EPES off until a policy URI
 * is also set. An empty CertChainBase and ClsLastSignerCerts report no certificates.
 */
#include <gtest/gtest.h>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "pki/x509/SigningOptions.h"

namespace {

TEST(ClsCades, OffAndEmptyUntilSetAndEpesNeedsUriAndOid) {
    ClsCades cades;
    XString text;
    EXPECT_FALSE(cades.isEnabled());
    EXPECT_FALSE(cades.isEpesEnabled());
    for (auto get : {&ClsCades::getPolicyOid, &ClsCades::getPolicyUri, &ClsCades::getPolicyHash}) {
        // Filling the string first shows that each getter overwrites its output instead of leaving
        // the old text there.
        text.setFromUtf8("left over");
        (cades.*get)(text);
        EXPECT_TRUE(text.isEmpty());
    }
    cades.setEnabled(true);
    cades.setPolicyOid("1.2.3.4");
    cades.setPolicyHash("AAAA");
    EXPECT_TRUE(cades.isEnabled());
    EXPECT_FALSE(cades.isEpesEnabled());   // no URI
    cades.setPolicyUri("https://example.org/policy");
    EXPECT_TRUE(cades.isEpesEnabled());
    cades.getPolicyUri(text);
    EXPECT_STREQ(text.getUtf8(), "https://example.org/policy");
}

TEST(CertChainBase, PresentsNoCertificates) {
    CertChainBase chain;
    DataBuffer der;
    der.append("x", 1);
    LogNull log;
    EXPECT_EQ(chain.getNumCerts(), 0);
    EXPECT_FALSE(chain.getCertDer(0, der, log));
    EXPECT_EQ(der.getSize(), 0u);
    ClsLastSignerCerts signers;
    EXPECT_EQ(signers.numSignerCerts(), 0);
}

}  // namespace
