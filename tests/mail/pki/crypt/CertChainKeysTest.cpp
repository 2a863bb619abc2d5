// The private key behind a TLS certificate chain: found by index, handed over only when
// the certificate has one, and nothing from a holder without a chain.
#include <gtest/gtest.h>

#include "CryptTestSupport.h"
#include "mail/pki/x509/X509TestSupport.h"
#include "pki/crypt/CertChainHolder.h"

using namespace crypt_test;

namespace {

// The first certificate gets a private key and the second does not, so index 0 must yield the key,
// index 1 must fail, and index 2, one past the two-certificate chain, must fail as well.
TEST(CertChainHolder, PrivateKeysByIndex) {
    CertRef withKey("rsa_sha256.der"), withoutKey("rsa_sha1.der");
    ASSERT_TRUE(withKey.cert && withoutKey.cert);
    TextLog log;
    Bytes der("a private key's DER");
    ASSERT_TRUE(withKey.cert->setPrivateKeyDer(der, log));
    auto* chain = new ClsCertChain;
    ASSERT_TRUE(chain->appendCert(withKey.cert, log));
    ASSERT_TRUE(chain->appendCert(withoutKey.cert, log));
    CertChainHolder holder(chain);
    EXPECT_EQ(holder.getNumCerts(), 2);

    DataBuffer key;
    EXPECT_TRUE(holder.getChainPrivateKeyDer(0, key, log));
    EXPECT_EQ(bytesOf(key), "a private key's DER");
    // The key bytes must come back in a buffer flagged as secure, not in an ordinary one.
    EXPECT_TRUE(key.isSecure());
    EXPECT_FALSE(holder.getChainPrivateKeyDer(1, key, log));
    // The failed lookup for index 1 empties the buffer, even though the call before it had filled
    // it with the key.
    EXPECT_EQ(key.getSize(), 0u);
    EXPECT_FALSE(holder.getChainPrivateKeyDer(2, key, log));

    Certificate* cert = nullptr;
    // notExportable starts true, so the later check that it is false proves the call writes it.
    bool notExportable = true;
    EXPECT_TRUE(holder.getChainPrivateKey(0, key, &cert, notExportable, log));
    EXPECT_FALSE(notExportable);
    EXPECT_EQ(cert, withKey.cert);
    // The handed-out certificate carries a reference the caller must release; the guard keeps a
    // failed call, which leaves the pointer null, from being dereferenced.
    if (cert) cert->decRefCount();

    DataBuffer certDer;
    EXPECT_TRUE(holder.getCertDer(1, certDer, log));
    EXPECT_EQ(bytesOf(certDer), fixtureBytes("rsa_sha1.der"));
}

TEST(CertChainHolder, WithoutAChainThereIsNothing) {
    // A holder built on a null chain reports zero certificates, and every accessor returns false.
    CertChainHolder holder(nullptr);
    TextLog log;
    DataBuffer key, der;
    bool notExportable = false;
    EXPECT_EQ(holder.getNumCerts(), 0);
    EXPECT_FALSE(holder.getChainPrivateKeyDer(0, key, log));
    EXPECT_FALSE(holder.getChainPrivateKey(0, key, nullptr, notExportable, log));
    EXPECT_FALSE(holder.getCertDer(0, der, log));
}

}  // namespace
