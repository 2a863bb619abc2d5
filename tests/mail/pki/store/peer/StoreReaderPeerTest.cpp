// openssl makes every certificate here and is the reader of record: the DER a store hands
// out must be the DER openssl wrote, in the order the folder's names and the files give,
// and the system bundle must hold exactly as many certificates as openssl storeutl finds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "mail/pki/asn1/Asn1TestSupport.h"
#include "mail/pki/store/StoreTestSupport.h"
#include "pki/store/StoreReader.h"

namespace {

std::string derOf(const StoreCertificate& cert) {
    return std::string(reinterpret_cast<const char*>(cert.der.getData()), cert.der.getSize());
}

// A self-signed certificate made by openssl: its DER, with PEM and DER files left in
// the scratch folder under <name>.pem and <name>.der.
std::string makeCertificate(const ScratchFolder& scratch, const std::string& name) {
    const std::string base = scratch.path() + "/" + name;
    runPeer("openssl req -x509 -newkey rsa:1024 -nodes -keyout '" + base + ".key' -subj '/CN=" + name +
            "' -days 30 -out '" + base + ".pem' 2>/dev/null && openssl x509 -in '" + base +
            ".pem' -outform DER -out '" + base + ".der' 2>/dev/null");
    return readBytes(base + ".der");
}

void makeFolder(const std::string& path) { runPeer("mkdir -p '" + path + "'"); }

std::string logText(const RecordingLog& log) { return log.lines; }

TEST_F(StoreFolders, PlacesFollowTheLocationAndTheStoreName) {
    auto places = StorePlaces::placesOf(false, "MY");
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].path, home + "/plandora/certs/MY");
    places = StorePlaces::placesOf(true, "CA");
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0].path, dirA + "/plandora/certs/CA");
    EXPECT_EQ(places[1].path, dirB + "/plandora/certs/CA");
    // Only the local machine's ROOT reads the bundle, and reads it first.
    places = StorePlaces::placesOf(true, "ROOT");
    ASSERT_EQ(places.size(), 3u);
    EXPECT_TRUE(places[0].isBundle);
    EXPECT_EQ(places[0].path, scratch.path() + "/bundle.crt");
    EXPECT_EQ(StorePlaces::placesOf(false, "ROOT").size(), 1u);
}

TEST_F(StoreFolders, FilesAreReadInNameOrderAndCertificatesInFileOrder) {
    const std::string one = makeCertificate(scratch, "one");
    const std::string two = makeCertificate(scratch, "two");
    const std::string three = makeCertificate(scratch, "three");
    ASSERT_FALSE(one.empty());
    const std::string folder = home + "/plandora/certs/MY";
    makeFolder(folder);
    const std::string pemOne = readBytes(scratch.path() + "/one.pem");
    const std::string pemTwo = readBytes(scratch.path() + "/two.pem");
    std::ofstream(folder + "/B.pem", std::ios::binary) << "leading text\n" << pemTwo << pemOne;
    std::ofstream(folder + "/a.crt", std::ios::binary) << three;     // DER in a .crt file
    std::ofstream(folder + "/c.cer", std::ios::binary) << one;
    std::ofstream(folder + "/d.der", std::ios::binary) << two;
    std::ofstream(folder + "/d.key", std::ios::binary) << readBytes(scratch.path() + "/two.key");
    std::ofstream(folder + "/e.txt", std::ios::binary) << pemOne;    // not a certificate file
    std::ofstream(folder + "/f.pem", std::ios::binary) << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    std::ofstream(folder + "/g.der", std::ios::binary) << one.substr(0, one.size() / 2);   // truncated

    RecordingLog log;
    StoreCertificates certs;
    ASSERT_TRUE(StoreReader::readStore(false, "MY", certs, log));
    // "B.pem" sorts before "a.crt": byte order, not the locale's.
    const std::string expected[] = {two, one, three, one, two};
    ASSERT_EQ(certs.size(), 5u) << logText(log);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(derOf(*certs[i]), expected[i]) << i;
    EXPECT_EQ(certs[0]->sourceFile, folder + "/B.pem");
    EXPECT_EQ(certs[4]->sourceFile, folder + "/d.der");
    EXPECT_EQ(certs[3]->keyFile, "");
    EXPECT_EQ(certs[4]->keyFile, folder + "/d.key");
    EXPECT_NE(logText(log).find("Skipping a certificate that cannot be parsed."), std::string::npos);
}

TEST_F(StoreFolders, LocalMachineRootReadsTheBundleThenEachDataFolder) {
    const std::string one = makeCertificate(scratch, "one");
    const std::string two = makeCertificate(scratch, "two");
    const std::string three = makeCertificate(scratch, "three");
    std::ofstream(scratch.path() + "/bundle.crt", std::ios::binary)
        << readBytes(scratch.path() + "/two.pem") << readBytes(scratch.path() + "/one.pem");
    makeFolder(dirB + "/plandora/certs/ROOT");
    std::ofstream(dirB + "/plandora/certs/ROOT/x.der", std::ios::binary) << three;
    // dirA has no ROOT folder at all: an empty store, not an error.
    RecordingLog log;
    StoreCertificates certs;
    ASSERT_TRUE(StoreReader::readStore(true, "ROOT", certs, log));
    ASSERT_EQ(certs.size(), 3u) << logText(log);
    EXPECT_EQ(derOf(*certs[0]), two);
    EXPECT_EQ(derOf(*certs[1]), one);
    EXPECT_EQ(derOf(*certs[2]), three);
}

TEST_F(StoreFolders, MissingFoldersGiveAnEmptyStoreAndEachReadIsCounted) {
    RecordingLog log;
    StoreCertificates certs;
    const uint64_t before = StoreReader::readCount();
    EXPECT_TRUE(StoreReader::readStore(false, "ADDRESSBOOK", certs, log));
    EXPECT_TRUE(StoreReader::readStore(true, "CA", certs, log));
    EXPECT_TRUE(certs.empty());
    EXPECT_EQ(StoreReader::readCount(), before + 2);
}

TEST_F(StoreFolders, AFileAboveSixteenMebibytesIsRefused) {
    const std::string one = makeCertificate(scratch, "one");
    const std::string folder = home + "/plandora/certs/CA";
    makeFolder(folder);
    std::string big = readBytes(scratch.path() + "/one.pem");
    big.resize(kMaxStoreFile + 1, '\n');   // the certificate first, then padding past the limit
    std::ofstream(folder + "/big.pem", std::ios::binary) << big;
    std::ofstream(folder + "/small.der", std::ios::binary) << one;
    RecordingLog log;
    StoreCertificates certs;
    ASSERT_TRUE(StoreReader::readStore(false, "CA", certs, log));
    ASSERT_EQ(certs.size(), 1u);
    EXPECT_EQ(certs[0]->sourceFile, folder + "/small.der");
    EXPECT_NE(logText(log).find("File is too large."), std::string::npos);
}

TEST(SystemBundle, HoldsAsManyCertificatesAsOpensslFinds) {
    const char* bundle = "/etc/ssl/certs/ca-certificates.crt";
    struct stat st {};
    ASSERT_EQ(::stat(bundle, &st), 0) << "ca-certificates is not installed";
    const std::string listing = runPeer(std::string("openssl storeutl -certs '") + bundle + "' 2>/dev/null");
    const size_t total = listing.find("Total found: ");
    ASSERT_NE(total, std::string::npos) << listing;
    const size_t expected = std::stoul(listing.substr(total + 13));
    RecordingLog log;
    StoreCertificates certs;
    ASSERT_TRUE(StoreReader::readFile(bundle, true, certs, log));
    EXPECT_GT(expected, 0u);
    EXPECT_EQ(certs.size(), expected) << logText(log);
}

}  // namespace
