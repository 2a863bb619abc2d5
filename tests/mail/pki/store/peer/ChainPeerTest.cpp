// Chains are built over store folders filled with openssl-made certificates and with the
// PKITS certificates; openssl verify, given the same anchors and intermediates, is the
// judge wherever only signatures and names decide.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"
#include "mail/pki/asn1/Asn1TestSupport.h"
#include "mail/pki/store/StoreTestSupport.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/Certificate.h"

namespace {

// A store place and a file of the scratch folder: "CU:CA", "LM:ROOT", "BUNDLE".
using Placed = std::pair<const char*, const char*>;

// What one buildCertChain call returned, plus the chain's CNs and the log it wrote, so each table
// row can be checked against a single value.
struct ChainResult {
    bool ok = false;
    bool reachedRoot = false;
    std::string chain;   // the issuers' CNs, upward
    std::string log;
    // The appended newline requires the text to end a log line, so a prefix of a longer line does
    // not count.
    bool logged(const std::string& line) const { return log.find(line + "\n") != std::string::npos; }
};

// Fixture whose build() refills the store folders for every call, so rows of one table never see
// each other's files.
class Chains : public StoreFolders {
protected:
    // Fresh store folders holding the files, then a chain built by a fresh SystemCerts.
    ChainResult build(const std::string& start, const std::vector<Placed>& files, bool includeRoot = true,
                      bool skipVerify = false) {
        // Each call starts from empty folders and no bundle; otherwise the previous case's
        // certificates would still be found.
        runPeer("rm -rf '" + home + "' '" + dirA + "' '" + dirB + "' '" + scratch.path() + "/bundle.crt'");
        for (const auto& [place, file] : files) {
            const std::string where = place;
            // BUNDLE goes to the CA bundle file. Any other place is split at the colon into folder
            // key and store name, e.g. "LM:ROOT" becomes storeFolder("LM", "ROOT") plus "/" plus
            // the file.
            const std::string target = where == "BUNDLE" ? scratch.path() + "/bundle.crt"
                                                         : storeFolder(where.substr(0, where.find(':')),
                                                                       where.substr(where.find(':') + 1)) +
                                                               "/" + file;
            // Appending rather than copying lets several certificates share one bundle file.
            inScratch("cat '" + std::string(file) + "' >> '" + target + "'");
        }
        ChainResult result;
        // If the start file cannot be read as a certificate, the case fails here and a default
        // result is returned: ok false, reachedRoot false, empty chain.
        std::unique_ptr<CertificateHolder> holder = certificateOf(start);
        EXPECT_TRUE(holder) << start;
        if (!holder) return result;
        SystemCertsHolder systemCerts;
        ExtPtrArray chain;
        // The array owns the certificates buildCertChain adds, so they are released with it.
        chain.ownsItems = true;
        RecordingLog log;
        // The holder is local, so each case's SystemCerts is created after that case's files are
        // written.
        result.ok = systemCerts.getSystemCerts()->buildCertChain(holder->getCert(), includeRoot, skipVerify, chain,
                                                                 result.reachedRoot, log);
        result.log = log.lines;
        LogNull quiet;
        // Joins the issuers' CNs from the start's issuer upward, e.g. "Chain CA,Chain Root"; the
        // start certificate itself is not in the array.
        for (int32_t i = 0; i < chain.getSize(); ++i) {
            XString cn;
            CertificateHolder::getNthCert(chain, i)->getSubjectPart("CN", cn, quiet);
            result.chain += (i ? "," : "") + std::string(cn.getUtf8());
        }
        return result;
    }
};

// Makes a root, a CA carrying basicConstraints and key identifiers, a leaf issued by that CA, and
// an unrelated self-signed certificate.
TEST_F(Chains, OpensslMadeChains) {
    inScratch(
        "printf 'basicConstraints=critical,CA:TRUE\\nsubjectKeyIdentifier=hash\\nauthorityKeyIdentifier=keyid\\n'"
        "    > ca.ext"
        " && openssl req -x509 -newkey rsa:1024 -nodes -keyout root.key -subj '/CN=Chain Root' -days 30 -out root.pem"
        " && openssl req -newkey rsa:1024 -nodes -keyout ca.key -subj '/O=Plandora/CN=Chain CA' -out ca.csr"
        " && openssl x509 -req -in ca.csr -CA root.pem -CAkey root.key -set_serial 2 -days 30 -extfile ca.ext"
        "    -out ca.pem"
        " && openssl req -newkey rsa:1024 -nodes -keyout leaf.key -subj '/CN=Chain Leaf' -out leaf.csr"
        " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 3 -days 30 -out leaf.pem"
        " && openssl req -x509 -newkey rsa:1024 -nodes -keyout other.key -subj '/CN=Unrelated' -days 30"
        "    -out other.pem"
        // Two CAs that name each other as issuer, each signed with the other's key.
        " && openssl req -newkey rsa:1024 -nodes -keyout a.key -subj '/CN=Cross A' -out a.csr"
        " && openssl req -newkey rsa:1024 -nodes -keyout b.key -subj '/CN=Cross B' -out b.csr"
        " && openssl req -x509 -key a.key -subj '/CN=Cross A' -days 30 -out a0.pem"
        " && openssl req -x509 -key b.key -subj '/CN=Cross B' -days 30 -out b0.pem"
        " && openssl x509 -req -in a.csr -CA b0.pem -CAkey b.key -set_serial 10 -days 30 -extfile ca.ext -out a.pem"
        " && openssl x509 -req -in b.csr -CA a0.pem -CAkey a.key -set_serial 11 -days 30 -extfile ca.ext"
        "    -out b.pem");
    // A gap keeps ok true but reachedRoot false. Only the issuer loop makes ok false, while still
    // returning the two CAs it walked.
    const struct {
        const char* name;
        const char* start;
        std::vector<Placed> files;
        bool includeRoot;
        bool ok, reachedRoot;
        const char* chain;
        const char* line;   // a line the log must hold
    } cases[] = {
        {"self-signed start", "root.pem", {}, true, true, true, "",
         "info: This is already the root/self-signed certificate."},
        {"complete", "leaf.pem", {{"CU:CA", "ca.pem"}, {"LM:ROOT", "root.pem"}}, true, true, true,
         "Chain CA,Chain Root", "info: Root (self-signed) certificate signature verified."},
        {"root left out", "leaf.pem", {{"CU:CA", "ca.pem"}, {"LM:ROOT", "root.pem"}}, false, true, true, "Chain CA",
         "info: Certificate chain completed to root."},
        {"root from the bundle", "leaf.pem", {{"LM2:CA", "ca.pem"}, {"BUNDLE", "root.pem"}}, true, true, true,
         "Chain CA,Chain Root", "info: Certificate chain completed to root."},
        {"gap above the CA", "leaf.pem", {{"CU:CA", "ca.pem"}}, true, true, false, "Chain CA",
         "info: Unable to build certificate chain to root."},
        {"gap at the start", "leaf.pem", {{"LM:ROOT", "root.pem"}}, true, true, false, "",
         "info: Unable to build certificate chain to root."},
        {"cross-signed loop", "a.pem", {{"CU:CA", "a.pem"}, {"CU:CA", "b.pem"}}, true, false, false,
         "Cross B,Cross A", "error: Detected an infinite certificate issuer loop."},
    };
    for (const auto& c : cases) {
        ChainResult r = build(c.start, c.files, c.includeRoot);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.reachedRoot, c.reachedRoot) << c.name;
        EXPECT_EQ(r.chain, c.chain) << c.name;
        EXPECT_TRUE(r.logged(c.line)) << c.name << "\n" << r.log;
        std::string anchors, others;
        // Files placed in a ROOT store or the bundle become openssl's anchors; all others become
        // untrusted intermediates.
        for (const auto& [place, file] : c.files)
            (std::string(place).find("ROOT") != std::string::npos || std::string(place) == "BUNDLE" ? anchors
                                                                                                   : others) +=
                std::string(file) + " ";
        // With no anchors, the unrelated certificate is the CAfile, which anchors none of these
        // chains. An empty file serves when there are no intermediates.
        inScratch("cat " + (anchors.empty() ? std::string("other.pem") : anchors) + " > anchors.pem && cat " +
                  (others.empty() ? std::string("/dev/null") : others) + " > others.pem");
        // openssl should accept exactly the rows where the builder reached a root. A self-signed
        // start places no files yet still counts, since it is verified against itself.
        const bool trusted = c.ok && c.reachedRoot && (c.files.size() > 0 || std::string(c.start) == "root.pem");
        EXPECT_EQ(opensslVerifies(c.start, std::string(c.start) == "root.pem" ? "root.pem" : "anchors.pem",
                                  others.empty() ? "" : "others.pem"),
                  trusted)
            << c.name;
    }
}

// One key signs every link, so only the names tie the chain together.
TEST_F(Chains, ThirtyTwoIssuersCompleteAndAThirtyThirdAborts) {
    // Link 0 is self-signed; Links 1 to 33 are each issued by the one before. links.pem gathers
    // Links 1 to 32 as openssl's intermediates.
    inScratch(
        "printf 'basicConstraints=critical,CA:TRUE\\nsubjectKeyIdentifier=hash\\nauthorityKeyIdentifier=keyid\\n'"
        "    > ca.ext"
        " && openssl req -x509 -newkey rsa:1024 -nodes -keyout k -subj '/CN=Link 0' -days 30 -out c0.pem"
        " && for i in $(seq 1 33); do"
        "    openssl req -new -key k -subj \"/CN=Link $i\" -out r.csr"
        "    && openssl x509 -req -in r.csr -CA c$((i-1)).pem -CAkey k -set_serial $i -days 30 -extfile ca.ext"
        "       -out c$i.pem || exit 1; done"
        " && mkdir -p '" + storeFolder("CU", "CA") + "' && for i in $(seq 1 32); do cp c$i.pem '" +
        storeFolder("CU", "CA") + "'/; done && cat $(seq -f c%g.pem 1 32) > links.pem");
    std::vector<Placed> files{{"CU:ROOT", "c0.pem"}};
    // The pairs keep raw c_str() pointers into names, so names is filled completely before any
    // pointer is taken and outlives files.
    static std::vector<std::string> names;
    names.clear();
    for (int i = 1; i <= 32; ++i) names.push_back("c" + std::to_string(i) + ".pem");
    for (const std::string& name : names) files.push_back({"CU:CA", name.c_str()});

    ChainResult complete = build("c32.pem", files);
    EXPECT_TRUE(complete.ok);
    EXPECT_TRUE(complete.reachedRoot);
    // Starting at Link 32, the issuers run from Link 31 down to Link 0: 32 CNs joined by 31
    // commas, ending at the root.
    EXPECT_EQ(std::count(complete.chain.begin(), complete.chain.end(), ','), 31);
    EXPECT_EQ(complete.chain.substr(complete.chain.rfind(',') + 1), "Link 0");
    EXPECT_TRUE(opensslVerifies("c32.pem", "c0.pem", "links.pem"));

    // From Link 33, 33 issuers would be needed, one more than the builder accepts, so it aborts
    // with ok false.
    ChainResult tooLong = build("c33.pem", files);
    EXPECT_FALSE(tooLong.ok);
    EXPECT_FALSE(tooLong.reachedRoot);
    EXPECT_TRUE(tooLong.logged("error: Aborting because cert chain is too long.")) << tooLong.log;
}

// PKITS: the Trust Anchor in the user's ROOT folder, the CAs the tests need in the CA folder.
TEST_F(Chains, PkitsSignaturesAndNameChaining) {
    // The PKITS certificates are DER files installed with the Python cryptography test vectors.
    // They are placed as .crt files and converted to PEM below for openssl.
    const std::string pkits = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";
    std::vector<Placed> files{{"CU:ROOT", "TrustAnchorRootCertificate.crt"}};
    for (const char* ca : {"GoodCACert.crt", "BadSignedCACert.crt", "DSACACert.crt", "DSAParametersInheritedCACert.crt",
                           "NameOrderingCACert.crt"})
        files.push_back({"CU:CA", ca});
    const struct {
        const char* test;
        bool ok, reachedRoot;
        const char* chain;
        const char* line;
    } cases[] = {
        {"ValidCertificatePathTest1EE", true, true, "Good CA,Trust Anchor", "info: Certificate chain completed to root."},
        {"InvalidCASignatureTest2EE", false, false, "Bad Signed CA", "error: Certificate signature verification failed."},
        {"InvalidEESignatureTest3EE", false, false, "", "error: Certificate signature verification failed."},
        {"ValidDSASignaturesTest4EE", true, true, "DSA CA,Trust Anchor", "info: Certificate chain completed to root."},
        // The CA's DSA key leaves its parameters to its issuer's key; neither we nor openssl
        // take them from there, so the path PKITS calls valid is refused by both.
        {"ValidDSAParameterInheritanceTest5EE", false, false, "", "error: Certificate signature verification failed."},
        {"InvalidDSASignatureTest6EE", false, false, "", "error: Certificate signature verification failed."},
        // The EE names "Good CA Root", which no store holds.
        {"InvalidNameChainingTest1EE", true, false, "", "info: Unable to build certificate chain to root."},
        // The EE names its CA with the RDNs in another order: not the CA's name.
        {"InvalidNameChainingOrderTest2EE", true, false, "", "info: Unable to build certificate chain to root."},
    };
    // Collects each needed name without its extension: the anchor, every CA, and every end-entity
    // certificate of the table.
    std::string needed = "TrustAnchorRootCertificate";
    for (const auto& [place, file] : files) needed += " " + std::string(file).substr(0, std::string(file).find('.'));
    for (const auto& c : cases) needed += " " + std::string(c.test);
    // Each file is copied in and converted from DER to PEM. The CAs are concatenated into cas.pem,
    // which openssl uses as intermediates.
    inScratch("for f in " + needed + "; do cp " + pkits + "$f.crt . && openssl x509 -inform DER -in $f.crt -out $f.pem;"
              " done && cat GoodCACert.pem BadSignedCACert.pem DSACACert.pem DSAParametersInheritedCACert.pem"
              "    NameOrderingCACert.pem > cas.pem");
    for (const auto& c : cases) {
        ChainResult r = build(std::string(c.test) + ".pem", files);
        EXPECT_EQ(r.ok, c.ok) << c.test;
        EXPECT_EQ(r.reachedRoot, c.reachedRoot) << c.test;
        EXPECT_EQ(r.chain, c.chain) << c.test;
        EXPECT_TRUE(r.logged(c.line)) << c.test << "\n" << r.log;
        // openssl must trust exactly the rows where the builder both succeeded and reached the
        // anchor.
        EXPECT_EQ(opensslVerifies(std::string(c.test) + ".pem", "TrustAnchorRootCertificate.pem", "cas.pem"),
                  c.ok && c.reachedRoot)
            << c.test;
    }
    // Without checks the chain follows the names alone, so a bad signature goes unnoticed.
    ChainResult unchecked = build("InvalidEESignatureTest3EE.pem", files, true, true);
    EXPECT_TRUE(unchecked.ok);
    EXPECT_TRUE(unchecked.reachedRoot);
    // No log line contains "verif", so neither success nor failure of a signature check is
    // reported when checks are skipped.
    EXPECT_EQ(unchecked.log.find("verif"), std::string::npos) << unchecked.log;
}

}  // namespace
