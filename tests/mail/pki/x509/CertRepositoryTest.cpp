#include <gtest/gtest.h>

#include <string>

#include "foundation/LogNull.h"
#include "mail/pki/x509/X509TestSupport.h"
#include "pki/x509/CertRepository.h"

namespace {

// Fixtures: chain_root/mid/leaf (serials 01, 02, 03; the leaf's address Ana@Example.org);
// rsa_sha1 and rsa_sha256 share subject, serial and key.
TEST(CertRepository, IndexesByEachKeyAndFindsIssuers) {
    CertRepository repo;
    LogNull log;
    CertRef root("chain_root.der"), mid("chain_mid.der"), leaf("chain_leaf.der");
    ASSERT_TRUE(repo.addCertificate(mid.cert, log));
    ASSERT_TRUE(repo.addCertificate(root.cert, log));
    ASSERT_TRUE(repo.addCertificate(leaf.cert, log));
    EXPECT_EQ(repo.getNumCerts(), 3);
    EXPECT_EQ(repo.findBySubjectDn("NL, Plandora, Mid CA", log), mid.cert);
    EXPECT_EQ(repo.findCert("03", "Mid CA", log), leaf.cert);
    EXPECT_EQ(repo.findCert("01", "Root CA", log), root.cert);   // self-signed: its own CN
    EXPECT_EQ(repo.findCert("0003", "Mid CA", log), leaf.cert);   // a leading 00 is tried without
    EXPECT_EQ(repo.findCert("3", "Mid CA", log), nullptr);
    StringBuffer ski;
    ASSERT_TRUE(mid.cert->getSubjectKeyId(ski, log));
    EXPECT_EQ(repo.crpFindBySubjectKeyId(ski.getString(), log), mid.cert);
    XString address;
    address.setFromUtf8("ANA@example.ORG");   // stored lower-cased, looked up lower-cased
    EXPECT_EQ(repo.crpFindByEmailAddr(address, log), leaf.cert);
    XString empty;
    EXPECT_EQ(repo.crpFindByEmailAddr(empty, log), nullptr);
    EXPECT_EQ(repo.certReposFindIssuer(leaf.cert, log), mid.cert);
    EXPECT_EQ(repo.certReposFindIssuer(mid.cert, log), root.cert);
    EXPECT_EQ(repo.getNthCert(0, log), mid.cert);
    EXPECT_EQ(repo.getNthCert(3, log), nullptr);
}

TEST(CertRepository, AnIssuerOfACertificateNeverAddedIsNotLookedFor) {
    CertRepository repo;
    RecordingLog log;
    log.verboseLogging = true;
    CertRef mid("chain_mid.der"), leaf("chain_leaf.der");
    repo.addCertificate(mid.cert, log);
    EXPECT_EQ(repo.certReposFindIssuer(leaf.cert, log), nullptr);
    EXPECT_TRUE(log.has("error: Not found in the in-memory cert repository."));
}

TEST(CertRepository, ASecondCertificateOfTheSameSubjectGivesOnlyItsKey) {
    CertRepository repo;
    LogNull log;
    CertRef first("rsa_sha1.der"), second("rsa_sha256.der");
    DataBuffer key;
    key.append("\x30\x03\x02\x01\x05", 5);
    second.cert->setPrivateKeyDer(key, log);
    ASSERT_TRUE(repo.addCertificate(first.cert, log));
    ASSERT_TRUE(repo.addCertificate(second.cert, log));
    EXPECT_EQ(repo.getNumCerts(), 1);
    EXPECT_EQ(repo.findBySubjectDn("NL, Plandora Test, Fixture", log), first.cert);
    DataBuffer copied;
    ASSERT_TRUE(first.cert->getCachedPrivateKey(copied, log));
    EXPECT_TRUE(copied.equals(key));
}

// Look-alikes of the leaf, cached before or after it: a self-signed impostor named like
// it, and a forgery that also copies its serial and issuer. Each is kept and found by its
// key identifier and, unless the leaf's certificate took them, by its serial and issuer
// (a signer is named by these); the DN and the address stay with the one cached first.
TEST(CertRepository, EveryCertificateOfASubjectIsKept) {
    struct LookAlike { const char* file; const char* serial; const char* issuerCn; };
    constexpr LookAlike kLookAlikes[] = {{"impostor_leaf.der", "77", "Leaf"}, {"forged_leaf.der", "03", "Mid CA"}};
    CertRef genuine("chain_leaf.der");
    for (const LookAlike& l : kLookAlikes) {
        CertRef other(l.file);
        ASSERT_NE(other.cert, nullptr) << l.file;
        const bool sameSerialAndIssuer = std::string(l.issuerCn) == "Mid CA";
        for (const bool otherFirst : {false, true}) {
            SCOPED_TRACE(std::string(l.file) + (otherFirst ? ", cached first" : ", cached second"));
            CertRepository repo;
            LogNull log;
            Certificate* first = otherFirst ? other.cert : genuine.cert;
            Certificate* second = otherFirst ? genuine.cert : other.cert;
            ASSERT_TRUE(repo.addCertificate(first, log));
            ASSERT_TRUE(repo.addCertificate(second, log));
            ASSERT_TRUE(repo.addCertificate(second, log));   // again: nothing new
            EXPECT_EQ(repo.getNumCerts(), 2);
            EXPECT_EQ(repo.getNthCert(1, log), second);
            EXPECT_EQ(repo.findCert("03", "Mid CA", log), sameSerialAndIssuer ? first : genuine.cert);
            EXPECT_EQ(repo.findCert(l.serial, l.issuerCn, log), sameSerialAndIssuer ? first : other.cert);
            for (Certificate* cert : {genuine.cert, other.cert}) {
                StringBuffer ski;
                ASSERT_TRUE(cert->getSubjectKeyId(ski, log));
                EXPECT_EQ(repo.crpFindBySubjectKeyId(ski.getString(), log), cert);
            }
            EXPECT_EQ(repo.findBySubjectDn("NL, Leaf, Ana@Example.org", log), first);
            XString ana;
            ana.setFromUtf8("ana@example.org");
            EXPECT_EQ(repo.crpFindByEmailAddr(ana, log), first);
            CertRepository merged;
            ASSERT_TRUE(merged.mergeFrom(repo, log));
            ASSERT_TRUE(merged.mergeFrom(repo, log));
            EXPECT_EQ(merged.getNumCerts(), 2);
            EXPECT_EQ(merged.getNthCert(1, log), second);
        }
    }
}

// Two subjects under one serial and issuer CN (a message may plant the second): each
// subject and address leads to its own certificate.
TEST(CertRepository, ASharedSerialAndIssuerNeverLeadsToAnotherSubject) {
    CertRepository repo;
    LogNull log;
    CertRef genuine("chain_leaf.der"), planted("planted_leaf.der");
    ASSERT_NE(planted.cert, nullptr);
    ASSERT_TRUE(repo.addCertificate(genuine.cert, log));
    ASSERT_TRUE(repo.addCertificate(planted.cert, log));
    EXPECT_EQ(repo.findCert("03", "Mid CA", log), genuine.cert);
    EXPECT_EQ(repo.findBySubjectDn("NL, Mallory, mallory@example.org", log), planted.cert);
    EXPECT_EQ(repo.findBySubjectDn("NL, Leaf, Ana@Example.org", log), genuine.cert);
    XString mallory, ana;
    mallory.setFromUtf8("mallory@example.org");
    ana.setFromUtf8("ana@example.org");
    EXPECT_EQ(repo.crpFindByEmailAddr(mallory, log), planted.cert);
    EXPECT_EQ(repo.crpFindByEmailAddr(ana, log), genuine.cert);
}

TEST(CertRepository, MergeTakesEveryCertificateOfTheOther) {
    CertRepository a, b;
    LogNull log;
    CertRef root("chain_root.der"), mid("chain_mid.der"), dsa("dsa_sha1.der");
    a.addCertificate(root.cert, log);
    b.addCertificate(mid.cert, log);
    b.addCertificate(dsa.cert, log);
    b.addCertificate(root.cert, log);
    ASSERT_TRUE(a.mergeFrom(b, log));
    EXPECT_EQ(a.getNumCerts(), 3);
    EXPECT_EQ(a.findCert("4D", "DSA Fixture", log), dsa.cert);
    EXPECT_EQ(a.certReposFindIssuer(mid.cert, log), root.cert);
}

}  // namespace
