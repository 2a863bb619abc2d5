// openssl makes the certificates and keys; which store answers a lookup is read from the
// file its certificate came from, and the store read counter tells an answer from memory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "mail/pki/asn1/Asn1TestSupport.h"
#include "mail/pki/store/StoreTestSupport.h"
#include "pki/store/MsCertificate.h"
#include "pki/store/StoreReader.h"
#include "pki/store/SystemCerts.h"

namespace {

// Copies a buffer's bytes into a std::string, so it can be compared with readBytes output and
// printed in full when an expectation fails.
std::string text(const DataBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()); }

// Builds a three-level chain in the scratch folder for every test: a self-signed "Orders Root", an
// "Orders CA" with serial 7 signed by it, and the leaf "Ana" with serial 0x12AB signed by the CA.
// Ana's private key is also written as traditional RSA DER, and her certificate as DER. The tests
// copy these files into store folders with place and compare the results against them.
class Lookups : public StoreFolders {
protected:
    // The base fixture runs first because home, dirA, dirB and the scratch folder used below come
    // from it.
    void SetUp() override {
        StoreFolders::SetUp();
        // ca.ext makes the CA a critical CA:TRUE certificate. Both extension files add subject and
        // authority key identifiers, so Ana's authority key identifier matches the CA's subject
        // key identifier. Ana's serial 0x12AB and issuer CN are why the lookups pass "12AB" and
        // "Orders CA".
        inScratch(
            "printf 'basicConstraints=critical,CA:TRUE\\nsubjectKeyIdentifier=hash\\nauthorityKeyIdentifier=keyid\\n'"
            "    > ca.ext && printf 'subjectKeyIdentifier=hash\\nauthorityKeyIdentifier=keyid\\n' > leaf.ext"
            " && openssl req -x509 -newkey rsa:1024 -nodes -keyout root.key -subj '/CN=Orders Root' -days 30"
            "    -out root.pem"
            " && openssl req -newkey rsa:1024 -nodes -keyout ca.key -subj '/O=Plandora/CN=Orders CA' -out ca.csr"
            " && openssl x509 -req -in ca.csr -CA root.pem -CAkey root.key -set_serial 7 -days 30 -extfile ca.ext"
            "    -out ca.pem"
            " && openssl req -newkey rsa:1024 -nodes -keyout ana.key -subj '/CN=Ana/emailAddress=Ana@Example.org'"
            "    -out ana.csr"
            " && openssl x509 -req -in ana.csr -CA ca.pem -CAkey ca.key -set_serial 0x12AB -days 30"
            "    -extfile leaf.ext -out ana.pem"
            " && openssl rsa -in ana.key -traditional -outform DER -out ana.rsa.der"
            " && openssl x509 -in ana.pem -outform DER -out ana.der");
    }
    // Fresh store folders, each file copied into its place ("CU:MY", "LM2:CA", ...).
    void place(const std::vector<std::pair<std::string, std::string>>& files) const {
        // Clearing all three store roots first means a case sees only its own files, never those
        // of the case before.
        runPeer("rm -rf '" + home + "' '" + dirA + "' '" + dirB + "'");
        for (const auto& [where, file] : files) {
            // "LM2:CA" splits at the colon into location "LM2" and store "CA", and storeFolder
            // turns that pair into the folder the file is copied into.
            const size_t colon = where.find(':');
            inScratch("cp " + file + " '" + storeFolder(where.substr(0, colon), where.substr(colon + 1)) + "'/");
        }
    }
    // The store place of the file a found certificate came from; "none" for no certificate.
    std::string placeOf(Certificate* cert) const {
        // A null result maps to "none", the answer the case tables expect when a lookup finds
        // nothing.
        if (!cert) return "none";
        LogNull quiet;
        MsCertificate* context = cert->getMsCertificate(quiet);
        // Kept apart from "none" so that a found certificate without a store context shows as its
        // own failure.
        if (!context || !context->getCertContext()) return "no context";
        // Traced: home + "/plandora/certs/MY/ana.pem" gives the folder ".../plandora/certs/MY",
        // then the store "MY", then the base home, so the result is "CU:MY". A base matching no
        // root gives "?:MY".
        const std::string file = context->getCertContext()->sourceFile;
        const std::string folder = file.substr(0, file.rfind('/'));
        const std::string store = folder.substr(folder.rfind('/') + 1);
        const std::string base = folder.substr(0, folder.find("/plandora/certs/"));
        return (base == home ? "CU:" : base == dirA ? "LM:" : base == dirB ? "LM2:" : "?:") + store;
    }
};

// Each row places its files, builds a holder, runs one kind of search, and checks which store
// place answered. When the same certificate sits in two places, the answer shows which store each
// search walks first.
TEST_F(Lookups, EachSearchWalksTheStoresInItsOwnOrder) {
    std::unique_ptr<CertificateHolder> ana = certificateOf("ana.pem");
    ASSERT_TRUE(ana);
    LogNull quiet;
    XString values, names;
    StringBuffer keyId;
    ana->getCert()->getSubjectDnValues(values, quiet);
    ana->getCert()->getSubjectDN(names, quiet);
    ana->getCert()->getSubjectKeyId(keyId, quiet);
    // Each row holds the search kind, the files to place as location-and-store pairs, and the
    // place expected to answer.
    const struct {
        const char* search;
        std::vector<std::pair<std::string, std::string>> files;
        const char* answered;
    } cases[] = {
        {"serial", {{"LM:MY", "ana.pem"}, {"CU:ADDRESSBOOK", "ana.pem"}}, "LM:MY"},   // pairs before places
        {"serial", {{"LM2:MY", "ana.pem"}, {"LM:MY", "ana.pem"}}, "LM:MY"},           // data folders in turn
        {"serial", {{"CU:ROOT", "ana.pem"}, {"LM:CA", "ana.pem"}}, "LM:CA"},
        {"keyid", {{"LM:ADDRESSBOOK", "ana.pem"}, {"CU:CA", "ana.pem"}}, "LM:ADDRESSBOOK"},
        {"email", {{"LM:ADDRESSBOOK", "ana.pem"}, {"CU:ADDRESSBOOK", "ana.pem"}}, "CU:ADDRESSBOOK"},
        {"email", {{"CU:CA", "ana.pem"}}, "none"},                                  // only MY and ADDRESSBOOK
        {"subject", {{"CU:ADDRESSBOOK", "ana.pem"}, {"LM:ROOT", "ana.pem"}}, "LM:ROOT"},   // no ADDRESSBOOK
        {"subject CA", {{"CU:MY", "ca.pem"}, {"LM:CA", "ca.pem"}}, "CU:MY"},
        {"issuer", {{"CU:MY", "ca.pem"}, {"LM:CA", "ca.pem"}}, "LM:CA"},   // issuers: CA and ROOT first
    };
    // Each row gets its own holder after its own place call, so each answer comes from that row's
    // files.
    for (const auto& c : cases) {
        place(c.files);
        SystemCertsHolder holder;
        SystemCerts& certs = *holder.getSystemCerts();
        const std::string search = c.search;
        Certificate* found = nullptr;
        // A serial lookup takes the serial as hex text and the issuer's CN.
        if (search == "serial") found = certs.findCertificate("12AB", "Orders CA", quiet);
        if (search == "keyid") found = certs.findBySubjectKeyId(keyId.getString(), quiet);
        if (search == "email") found = certs.findByEmailAddr("ana@example.org", true, quiet);
        // The subject lookup takes the values-only form and the attribute-named form of Ana's DN,
        // both as her certificate produced them.
        if (search == "subject") found = certs.findBySubjectDN(values.getUtf8(), names.getUtf8(), true, quiet);
        // Written by hand to match the CA's subject, since no CA certificate is loaded in this
        // test to read it from.
        if (search == "subject CA")
            found = certs.findBySubjectDN("Plandora, Orders CA", "O=Plandora, CN=Orders CA", true, quiet);
        if (search == "issuer") found = certs.findIssuer(ana->getCert(), true, quiet);
        // The search kind and the first file's place identify which row failed.
        EXPECT_EQ(placeOf(found), c.answered) << c.search << " " << c.files[0].first;
    }
}

// The read counter must rise on the first lookup and then stay still. Later lookups by a different
// serial spelling and by e-mail address return the same pointer without touching the stores again.
TEST_F(Lookups, ARepeatedLookupIsAnsweredFromMemory) {
    place({{"CU:MY", "ana.pem"}, {"LM:CA", "ca.pem"}});
    SystemCertsHolder holder;
    SystemCerts& certs = *holder.getSystemCerts();
    LogNull quiet;
    const uint64_t before = StoreReader::readCount();
    // Lower-case "12ab" here and upper-case "12AB" below find the same certificate.
    Certificate* first = certs.findCertificate("12ab", "Orders CA", quiet);   // stores and repository alike
    ASSERT_NE(first, nullptr);
    EXPECT_GT(StoreReader::readCount(), before);
    const uint64_t afterFirst = StoreReader::readCount();
    EXPECT_EQ(certs.findCertificate("12AB", "Orders CA", quiet), first);
    EXPECT_EQ(certs.findByEmailAddr("ANA@example.ORG", true, quiet), first);   // ASCII case ignored
    // An empty address finds nothing, and the check below shows it reads no store either.
    EXPECT_EQ(certs.findByEmailAddr("", true, quiet), nullptr);
    EXPECT_EQ(StoreReader::readCount(), afterFirst);
}

// The certificate comes from a file, so the repository has no record of it: its issuer is
// still found, and answered from memory the second time.
TEST_F(Lookups, TheIssuerOfACertificateLoadedFromAFileIsFound) {
    // Only the CA is placed, in the second data folder. Ana is loaded from a file, so her issuer
    // can come only from the stores.
    place({{"LM2:CA", "ca.pem"}});
    std::unique_ptr<CertificateHolder> ana = certificateOf("ana.pem");
    SystemCertsHolder holder;
    LogNull quiet;
    Certificate* issuer = holder.getSystemCerts()->findIssuer(ana->getCert(), true, quiet);
    ASSERT_NE(issuer, nullptr);
    XString cn;
    issuer->getSubjectPart("CN", cn, quiet);
    EXPECT_STREQ(cn.getUtf8(), "Orders CA");
    // The second issuer lookup returns the same pointer with no further store reads.
    const uint64_t reads = StoreReader::readCount();
    EXPECT_EQ(holder.getSystemCerts()->findIssuer(ana->getCert(), true, quiet), issuer);
    EXPECT_EQ(StoreReader::readCount(), reads);
}

// Each row places Ana's certificate, optionally adds a key file named ana.key with the given mode,
// and checks whether findPrivateKey succeeds and which error it logs. The ca.key row is a key that
// does not belong to Ana.
TEST_F(Lookups, PrivateKeysComeFromTheKeyFileBesideTheCertificate) {
    const std::string expectedKey = readBytes(scratch.path() + "/ana.rsa.der");
    const std::string expectedCert = readBytes(scratch.path() + "/ana.der");
    ASSERT_FALSE(expectedKey.empty());
    const struct {
        const char* where;
        const char* keyFile;
        const char* mode;
        bool found;
        const char* line;
    } cases[] = {
        {"CU:MY", "ana.key", "600", true, ""},
        {"LM:MY", "ana.key", "600", true, ""},
        {"CU:MY", "ana.key", "644", false, "error: Key file is readable by others than its owner."},
        {"CU:MY", "ca.key", "600", false, "error: The key file does not hold the private key of this certificate."},
        {"CU:ADDRESSBOOK", "", "", false, "error: No key provider info is available."},   // no key file
    };
    for (const auto& c : cases) {
        place({{c.where, "ana.pem"}});
        // An empty mode means no key file is placed, as in the ADDRESSBOOK row.
        if (*c.mode) {
            // The key always goes to the MY folder of the current user or the local machine,
            // chosen from the first two letters of the location.
            const std::string folder = storeFolder(std::string(c.where).substr(0, 2) == "CU" ? "CU" : "LM", "MY");
            inScratch("cp " + std::string(c.keyFile) + " '" + folder + "/ana.key' && chmod " + c.mode + " '" + folder +
                      "/ana.key'");
        }
        SystemCertsHolder holder;
        RecordingLog log;
        DataBuffer key, cert;
        // Starting at true lets the check below show that every call, found or not, sets it to
        // false.
        bool notExportable = true;
        EXPECT_EQ(holder.getSystemCerts()->findPrivateKey("12AB", "Orders CA", key, &cert, notExportable, log), c.found)
            << c.where << " " << c.mode << "\n" << log.lines;
        EXPECT_FALSE(notExportable);
        if (c.found) {
            EXPECT_EQ(text(key), expectedKey) << c.where;
            EXPECT_EQ(text(cert), expectedCert) << c.where;
            Certificate* found = holder.getSystemCerts()->findCertificate("12AB", "Orders CA", log);
            // machineKeyset is true only when the certificate was read from the local machine's MY
            // store.
            EXPECT_EQ(found->keyInfo().machineKeyset, std::string(c.where) == "LM:MY");
            DataBuffer again;
            // The lambda returns the subject key identifier as a temporary string. Its c_str stays
            // valid until the end of the full call expression.
            EXPECT_TRUE(holder.getSystemCerts()->findPrivateKeyBySubjectKeyId(
                [&] { StringBuffer id; LogNull q; found->getSubjectKeyId(id, q); return std::string(id.getString()); }()
                    .c_str(),
                again, nullptr, notExportable, log));
            EXPECT_EQ(text(again), expectedKey);
        } else {
            // A failure logs the general "No private key available." line along with the row's own
            // reason.
            EXPECT_TRUE(log.has("info: No private key available.")) << log.lines;
            EXPECT_TRUE(log.has(c.line)) << c.where << "\n" << log.lines;
            EXPECT_EQ(key.getSize(), 0u);
        }
    }
}

// A certificate made from DER gets its context from the stores when they hold it, else
// one of its own; a key location linked in memory is where its key is read from.
TEST_F(Lookups, ContextsOfCertificatesMadeFromDer) {
    // Ana is placed in the current user's ADDRESSBOOK, and the CA is placed in no store, so the
    // two certificates take the two paths.
    place({{"CU:ADDRESSBOOK", "ana.pem"}});
    std::unique_ptr<CertificateHolder> inStore = certificateOf("ana.pem");
    std::unique_ptr<CertificateHolder> alone = certificateOf("ca.pem");
    LogNull quiet;
    EXPECT_EQ(placeOf(inStore->getCert()), "CU:ADDRESSBOOK");
    MsCertificate* own = alone->getCert()->getMsCertificate(quiet);
    ASSERT_NE(own, nullptr);
    // A context made for a certificate absent from the stores has no source file.
    EXPECT_EQ(own->getCertContext()->sourceFile, "");
    DataBuffer der;
    EXPECT_TRUE(own->getDer(der, &quiet));
    // der now holds two copies back to back. Equal halves show that the context's DER and the
    // certificate's DER match, and that getDer appends.
    EXPECT_TRUE(alone->getCert()->getDer(der));   // appended after the context's copy
    EXPECT_EQ(text(der).substr(0, der.getSize() / 2), text(der).substr(der.getSize() / 2));

    // Mode 600 is needed because a key file readable by others is refused, as the 644 row above
    // shows.
    inScratch("chmod 600 ca.key");
    MsPrivateKeyInfo info;
    info.containerName.setFromUtf8((scratch.path() + "/ca.key").c_str());
    info.providerType = 24;
    info.keyExchange = false;
    RecordingLog log;
    ASSERT_TRUE(own->linkPrivateKey(info, log));
    // linkPrivateKey stores provider type 1 whatever value the info carried in.
    EXPECT_EQ(own->getKeyInfo().providerType, 1u);
    DataBuffer key;
    bool notExportable = false;
    EXPECT_FALSE(own->msCertGetPrivateKey(true, key, notExportable, log));   // skip-interactive reads nothing
    EXPECT_TRUE(log.has("info: Skipping private key access to avoid chance of interactive security dialog from "
                        "appearing..."));
    EXPECT_EQ(key.getSize(), 0u);
    // With the key linked in memory, hasPrivateKey(true) reports a key before any key has been
    // read.
    EXPECT_TRUE(alone->getCert()->hasPrivateKey(true, log));
    ASSERT_TRUE(inStore->getCert()->getMsCertificate(quiet)->linkPrivateKey(info, log));
    // Linking the CA's key to Ana's context does not make her have a key, because it is not her
    // certificate's key.
    EXPECT_FALSE(inStore->getCert()->hasPrivateKey(true, log));   // another certificate's key
    // The key is read from the linked file and must equal openssl's traditional DER of the same
    // key.
    ASSERT_TRUE(certGetPrivateKeyAsDER(*alone->getCert(), key, notExportable, log)) << log.lines;
    EXPECT_EQ(text(key), inScratch("openssl rsa -in ca.key -traditional -outform DER"));
    EXPECT_TRUE(alone->getCert()->hasPrivateKey(false, quiet));   // now cached
}

// With every store folder empty, a certificate added as DER and merged into another holder must
// still be found, with no store read. The bytes that are not a certificate are added first and
// must not stop the valid one that follows.
TEST_F(Lookups, MergedAndAddedCertificatesNeedNoStore) {
    place({});
    SystemCertsHolder from, into;
    LogNull quiet;
    DataBuffer caDer, garbage;
    const std::string der = inScratch("openssl x509 -in ca.pem -outform DER");
    caDer.append(der.data(), uint32_t(der.size()));
    garbage.append("not a certificate", 17);
    from.getSystemCerts()->addCertDer(garbage, quiet);
    from.getSystemCerts()->addCertDer(caDer, quiet);
    EXPECT_TRUE(into.mergeFromHolder(&from, quiet));
    // Merging a holder into itself also returns true.
    EXPECT_TRUE(into.mergeFromHolder(&into, quiet));
    const uint64_t reads = StoreReader::readCount();
    EXPECT_NE(into.getSystemCerts()->findBySubjectDN("Plandora, Orders CA", "O=Plandora, CN=Orders CA", true, quiet),
              nullptr);
    EXPECT_EQ(StoreReader::readCount(), reads);
}

// Debian's bundle as the local machine's ROOT store: every certificate is found by its
// own names; a subject that appears twice finds its first certificate.
TEST(SystemBundleLookups, EveryCertificateIsFoundBySubjectDn) {
    // Data home and data folders point at scratch paths holding nothing, so the system bundle is
    // the only source for the local machine's ROOT.
    const std::string bundle = "/etc/ssl/certs/ca-certificates.crt";
    ScratchFolder scratch;
    StorePlaces::setDataHome(scratch.path() + "/home");
    StorePlaces::setDataDirs(scratch.path() + "/dirs");
    StorePlaces::setCaBundle(bundle);
    LogNull quiet;
    StoreCertificates certs;
    ASSERT_TRUE(StoreReader::readFile(bundle, true, certs, quiet));
    ASSERT_GT(certs.size(), 50u);
    SystemCertsHolder holder;
    for (const auto& cert : certs) {
        std::unique_ptr<CertificateHolder> own(
            CertificateHolder::createFromDer(cert->der.getData(), cert->der.getSize(), nullptr, quiet));
        ASSERT_TRUE(own);
        XString values, names;
        own->getCert()->getSubjectDnValues(values, quiet);
        own->getCert()->getSubjectDN(names, quiet);
        // The expected answer is the first certificate in bundle order with the same subject text,
        // which is the certificate itself when its subject is unique.
        const StoreCertificate* first = nullptr;
        for (const auto& other : certs)
            if (!first && other->subjectText == cert->subjectText) first = other.get();
        Certificate* found = holder.getSystemCerts()->findBySubjectDN(values.getUtf8(), names.getUtf8(), true, quiet);
        ASSERT_NE(found, nullptr) << names.getUtf8();
        DataBuffer der;
        found->getDer(der);
        EXPECT_TRUE(der.equals(first->der)) << names.getUtf8();
    }
    // Resets the store places to empty strings so later tests do not inherit this bundle.
    StorePlaces::setDataHome("");
    StorePlaces::setDataDirs("");
    StorePlaces::setCaBundle("");
}

}  // namespace
