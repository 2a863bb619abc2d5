// openssl makes the store's certificates (names, serials, key identifiers, validity), so
// each search is checked against what openssl put in the files, not what our reader says.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/XString.h"
#include "mail/pki/store/StoreTestSupport.h"
#include "pki/store/CertificateStore.h"
#include "pki/x509/Certificate.h"

namespace {

class SearchedStore : public StoreFolders {
protected:
    void SetUp() override {
        StoreFolders::SetUp();
        const std::string my = userStore("MY");
        inScratch(
            "printf 'subjectKeyIdentifier=hash\\nauthorityKeyIdentifier=keyid\\n' > ext"
            " && openssl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -subj '/CN=Root CA' -days 30 -out ca.pem"
            " && openssl req -x509 -newkey rsa:1024 -nodes -keyout ca2.key -subj '/CN=Root CA' -days 30 -out ca2.pem"
            " && openssl req -newkey rsa:1024 -nodes -keyout l.key -subj '/CN=Doe, Jane/emailAddress=Ana@Example.org'"
            "    -out l.csr"
            " && openssl x509 -req -in l.csr -CA ca2.pem -CAkey ca2.key -set_serial 0x0ABCDEF1 -days 30 -extfile ext"
            "    -out leaf.pem"
            " && openssl req -newkey rsa:1024 -nodes -keyout b.key -subj '/CN=Bare' -out b.csr"
            " && openssl x509 -req -in b.csr -signkey b.key -days 30 -out bare.pem"
            " && openssl req -x509 -newkey rsa:1024 -nodes -keyout t1.key -subj '/CN=Twin' -days 1 -out twin1.pem"
            " && openssl req -x509 -newkey rsa:1024 -nodes -keyout t2.key -subj '/CN=Twin' -days 3650 -out twin2.pem"
            " && openssl req -x509 -newkey rsa:1024 -nodes -keyout s.key -subj '/CN=Mailer' -days 30"
            "    -addext 'subjectAltName=DNS:mail.example,email:Bob@Example.org' -out san.pem"
            // The files of the current user's MY store, in enumeration order.
            " && for f in " + std::string("1-ca.pem 2-ca2.pem 3-leaf.pem 4-bare.pem 5-twin1.pem 6-twin2.pem 7-san.pem") +
            "; do cp ${f#*-} '" + my + "'/$f; done");
        store.reset(CertificateStore::openCurrentUserMy(true, log));
        ASSERT_TRUE(store);
        ASSERT_EQ(store->numCertificates(), 7u);
    }
    void TearDown() override {
        Psdk::setSystemClock(nullptr);
        StoreFolders::TearDown();
    }
    // Which of kStoreFiles a search answered, or "none".
    static std::string fileOf(const StoreCertificate* cert) {
        if (!cert) return "none";
        return cert->sourceFile.substr(cert->sourceFile.rfind('/') + 1);
    }
    // openssl's subject key identifier of a file, as Base64.
    std::string keyIdBase64(const std::string& file) const {
        std::string text = inScratch("openssl x509 -in " + file +
                                     " -noout -ext subjectKeyIdentifier | tail -1 | tr -d ' :\\n'"
                                     " | /usr/bin/python3 -c 'import sys,base64;"
                                     "print(base64.b64encode(bytes.fromhex(sys.stdin.read())).decode(),end=\"\")'");
        return text;
    }

    LogNull log;
    std::unique_ptr<CertificateStore> store;
};

TEST_F(SearchedStore, SerialAndIssuerCn) {
    const struct {
        const char* serial;
        const char* issuerCn;
        const char* found;
    } cases[] = {
        {"0ABCDEF1", "Root CA", "3-leaf.pem"},   // upper-case wanted text, lower-case store text
        {"0abcdef1", "Root CA", "3-leaf.pem"},
        {"0abcdef1", "Root", "none"},             // a prefix of the issuer CN is not the issuer
        {"0abcdef2", "Root CA", "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileOf(store->findCertBySerialAndIssuerCN(c.serial, c.issuerCn, log, false)), c.found)
            << c.serial << " " << c.issuerCn;
}

TEST_F(SearchedStore, SubjectParts) {
    const struct {
        const char* part;
        const char* value;
        const char* found;
    } cases[] = {
        {nullptr, "Doe, Jane", "3-leaf.pem"},   // a CN holding a comma
        {"CN", "Root CA", "1-ca.pem"},          // two match: the first in the store
        {"CN", "Root", "none"},
        {"E", "ana@example.org", "3-leaf.pem"},   // addresses ignore ASCII case
        {"E", "ana@example", "none"},
        {"DN", "CN=Root CA", "1-ca.pem"},
        {"DN", "CN=Root", "none"},   // the beginning of a name is not the name
        {"DN", "CN=Mailer", "7-san.pem"},
    };
    for (const auto& c : cases) {
        XString value;
        value.appendUtf8(c.value);
        EXPECT_EQ(fileOf(store->findBySubjectPart(c.part, value, false, log, false)), c.found) << c.value;
    }
}

TEST_F(SearchedStore, EmailFindsTheSubjectAddressThenTheAltName) {
    const struct {
        const char* address;
        const char* found;
    } cases[] = {
        {"ana@example.org", "3-leaf.pem"},   // E attribute "Ana@Example.org"
        {"BOB@example.org", "7-san.pem"},    // rfc822Name after a dNSName
        {"mail.example", "none"},
    };
    for (const auto& c : cases) {
        XString address;
        address.appendUtf8(c.address);
        EXPECT_EQ(fileOf(store->findByEmail(address, log)), c.found) << c.address;
    }
}

int64_t gNowMs = 0;
int64_t fixedClock() { return gNowMs; }

TEST_F(SearchedStore, PreferValidAnswersAnExpiredCertificateOnlyWhenNoValidOneMatches) {
    XString twin;
    twin.appendUtf8("Twin");
    EXPECT_EQ(fileOf(store->findBySubjectPartPreferValid("CN", twin, log, false)), "5-twin1.pem");
    gNowMs = (int64_t(std::time(nullptr)) + 3 * 86400) * 1000;   // the one-day twin has expired
    Psdk::setSystemClock(fixedClock);
    EXPECT_EQ(fileOf(store->findBySubjectPartPreferValid("CN", twin, log, false)), "6-twin2.pem");
    EXPECT_EQ(fileOf(store->findBySubjectPart("CN", twin, true, log, false)), "5-twin1.pem");
    gNowMs = (int64_t(std::time(nullptr)) + 60 * 86400) * 1000;
    XString bare;
    bare.appendUtf8("Bare");   // expired, and nothing valid matches
    EXPECT_EQ(fileOf(store->findBySubjectPart("CN", bare, false, log, false)), "none");
    EXPECT_EQ(fileOf(store->findBySubjectPartPreferValid("CN", bare, log, false)), "4-bare.pem");
}

TEST_F(SearchedStore, KeyIdentifiers) {
    const std::string ca2 = keyIdBase64("ca2.pem");
    ASSERT_FALSE(ca2.empty());
    EXPECT_EQ(fileOf(store->findCertBySubjectKeyId(ca2.c_str(), log)), "2-ca2.pem");
    // Nothing decoded: the first certificate without a subject key identifier.
    EXPECT_EQ(fileOf(store->findCertBySubjectKeyId("", log)), "4-bare.pem");

    DataBuffer ca2Bytes, none;
    ca2Bytes.appendEncoded(ca2.c_str(), "base64");
    const struct {
        const char* cn;
        const DataBuffer* keyId;
        bool allowSelfIssued;
        const char* found;
    } cases[] = {
        {"Root CA", &ca2Bytes, true, "2-ca2.pem"},
        {"Root CA", &ca2Bytes, false, "none"},   // self-issued
        {"Root CA", &none, true, "none"},        // no key id matches only certificates without one
        {"Bare", &none, true, "4-bare.pem"},
    };
    for (const auto& c : cases) {
        XString cn;
        cn.appendUtf8(c.cn);
        EXPECT_EQ(fileOf(store->findCertByCnAndKeyId(cn, *c.keyId, c.allowSelfIssued, log, false)), c.found)
            << c.cn << " " << c.allowSelfIssued;
    }
}

TEST_F(SearchedStore, IssuerIsTheNameMatchWhoseKeyIdentifierIsTheAuthorityKey) {
    const std::string der = inScratch("openssl x509 -in leaf.pem -outform DER");
    Certificate* leaf = certCreateFromDer(reinterpret_cast<const unsigned char*>(der.data()), uint32_t(der.size()),
                                          nullptr, log);
    ASSERT_NE(leaf, nullptr);
    leaf->incRefCount();
    // "1-ca.pem" has the same name but another key.
    EXPECT_EQ(fileOf(store->msFindIssuer(*leaf, log)), "2-ca2.pem");
    leaf->decRefCount();
}

}  // namespace
