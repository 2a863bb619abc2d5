// openssl cms -decrypt opens what this code envelopes, for every cipher it offers, and
// this code opens what openssl cms -encrypt makes: the same ciphers, OAEP, recipients
// named by key identifier, ours not the first, and a bare EnvelopedData.
#include <gtest/gtest.h>

#include "foundation/XString.h"

#include <memory>
#include <vector>

#include "mail/pki/pkcs7/Pkcs7TestSupport.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/crypt/ClsCrypt2.h"
#include "pki/crypt/CryptoAlgNames.h"
#include "pki/pkcs7/CryptPkiMode.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/pkcs7/Pkcs7Envelope.h"
#include "pki/store/SystemCerts.h"

using namespace pkcs7_test;

namespace {

// Appended to the openssl commands so that RC2, RC4 and single DES are available next to the
// default ciphers.
constexpr const char* kLegacy = " -provider legacy -provider default";

// A fixture with the stores pointed at an empty folder, so that only the keys a test hands over
// can open a message. SetUp stops the test if the shared PKI was not built.
class Envelope : public IsolatedStores {
protected:
    void SetUp() override {
        IsolatedStores::SetUp();
        ASSERT_TRUE(pki.ok());
    }

    // Envelopes the content for the named certificates, each loaded with its private key, using
    // the given algorithm and key length. If that fails, the expectation records it and an empty
    // string is returned.
    std::string envelope(const std::string& content, int32_t algorithmId, int32_t bits,
                         const std::vector<std::string>& recipients) {
        ExtPtrArray certs;
        certs.ownsItems = true;
        for (const std::string& r : recipients) certs.appendObject(pki.holder(r));
        MemoryDataSource source;
        source.setSource(content.data(), content.size());
        DataBuffer out;
        EXPECT_TRUE(createPkcs7Enveloped(source, false, algorithmId, bits, certs, nullptr, out, log)) << log.lines;
        return str(out);
    }

    // openssl's plaintext for the named recipient; "<failed>" when it cannot open it.
    std::string opensslOpens(const std::string& der, const std::string& recipient) {
        const std::string in = scratch.write("env.der", der);
        const std::string out = scratch.path() + "/plain.bin";
        // "OK" is printed only when openssl exits with success, because of the &&. Its error
        // output is discarded by sh.
        const std::string ok = pki.sh("openssl cms -decrypt -binary -inform DER -in '" + in + "' -recip " + recipient +
                                      ".pem -inkey " + recipient + ".key -out '" + out + "'" + kLegacy + " && echo OK");
        if (ok != "OK\n") return "<failed>";
        return runPeer("cat '" + out + "'");
    }

    // Our plaintext, opened with the keys of the named certificates in a SystemCerts.
    std::string weOpen(const std::string& der, const std::vector<std::string>& keys, int32_t defaultType = 3) {
        SystemCertsHolder sys;
        for (const std::string& k : keys) {
            std::unique_ptr<CertificateHolder> h(pki.holder(k));
            sys.getSystemCerts()->addCertificate(h->getCert(), log);
        }
        Pkcs7 p7;
        if (!loadDer(p7, der, defaultType, sys.getSystemCerts(), log)) return "<not loaded>";
        DataBuffer content, certDer;
        bool notExportable = false, wasSigned = false;
        if (!unEnvelope3(p7, false, sys.getSystemCerts(), content, certDer, notExportable, wasSigned, log))
            return "<failed>";
        return str(content);
    }

    Pki& pki = Pki::get();
    ScratchFolder scratch;
    Log log;
};

struct CipherCase {
    const char* what;
    int32_t algorithmId;
    int32_t bits;
    const char* opensslName;   // the same cipher for openssl cms -encrypt
    const char* logged;        // the verbose line that names it when the content is opened
};
// The logged entry is what the verbose log names for each cipher. For RC2 and RC4 the key length
// line comes right after it.
constexpr CipherCase kCiphers[] = {
    {"AES-128", crypt_alg::kAes, 128, "-aes128", "AES128_CBC"},
    {"AES-192", crypt_alg::kAes, 192, "-aes192", "AES192_CBC"},
    {"AES-256", crypt_alg::kAes, 256, "-aes256", "AES256_CBC"},
    {"3DES", crypt_alg::kDes, 168, "-des3", "DES3_CBC"},
    {"DES", crypt_alg::kDes, 40, "-des", "DES"},
    {"RC2-40", crypt_alg::kRc2, 40, "-rc2-40", "RC2_CBC\nkeyLength=40"},
    {"RC2-64", crypt_alg::kRc2, 64, "-rc2-64", "RC2_CBC\nkeyLength=64"},
    {"RC2-128", crypt_alg::kRc2, 128, "-rc2-128", "RC2_CBC\nkeyLength=128"},
    {"RC4", crypt_alg::kArc4, 128, "-rc4", "ARC4\nkeyLength=128"},
};

TEST_F(Envelope, OpensslOpensWhatWeEnvelope) {
    // The 0x07 bytes check that binary content comes back unchanged.
    const std::string content = "Confidencial: " + std::string(100, '\x07') + "fin";
    for (const CipherCase& c : kCiphers) {
        EXPECT_EQ(opensslOpens(envelope(content, c.algorithmId, c.bits, {"leaf1"}), "leaf1"), content) << c.what;
        // The same envelope is made for three recipients, and each of them must be able to open it
        // alone.
        const std::string three = envelope(content, c.algorithmId, c.bits, {"leaf1", "leaf2", "self"});
        for (const char* r : {"leaf1", "leaf2", "self"}) EXPECT_EQ(opensslOpens(three, r), content) << c.what << " " << r;
    }
}

TEST_F(Envelope, TheDesKeyLengthIsTheOneRecorded) {
    // 56 bits asked: the message says DES-EDE3-CBC, so all of its 24-byte key must be used.
    const std::string content = "llave de 56 bits";
    // This asks for 56 bits. The choice records 3DES with a 192-bit key, as the 56-bit DES row of
    // kChoices expects, and both sides must open the result with that key.
    const std::string der = envelope(content, crypt_alg::kDes, 56, {"leaf2"});
    EXPECT_EQ(opensslOpens(der, "leaf2"), content);
    EXPECT_EQ(weOpen(der, {"leaf2"}), content) << log.lines;
}

TEST_F(Envelope, WeOpenWhatOpensslEnvelopes) {
    // The CRLF survives because every openssl call here uses -binary.
    const std::string content = std::string(3000, 'q') + "\r\nend";
    const std::string data = scratch.write("plain.txt", content);
    log.verboseLogging = true;
    for (const CipherCase& c : kCiphers) {
        const std::string der = pki.sh(std::string("openssl cms -encrypt -binary -outform DER") + kLegacy +
                                       " -in '" + data + "' " + c.opensslName + " leaf2.pem");
        ASSERT_FALSE(der.empty()) << c.what;
        EXPECT_EQ(weOpen(der, {"leaf2"}), content) << c.what << "\n" << log.lines;
        // The text is wrapped in newlines, so the whole line, or both lines for RC2 and RC4, must
        // match. For example, "RC2_CBC" alone would not pass.
        EXPECT_TRUE(log.has(std::string("\n") + c.logged + "\n")) << c.what << "\n" << log.lines;
        // The recipient's issuer, field by field, and the time each step of the load took.
        for (const char* line : {"issuerCommonName=Test CA\nissuerCountry=\nissuerState=\nissuerLocality=\n"
                                 "issuerOrganization=Plandora\n",
                                 "\nDerParseTimeMs=", "\nPkcs7XmlLoadTimeMs="})
            EXPECT_TRUE(log.has(line)) << c.what << "\n" << log.lines;
        // Cleared so that the next cipher's checks see only that cipher's lines.
        log.lines.clear();
    }
    log.verboseLogging = false;
    struct Case {
        const char* what;
        const char* options;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {"OAEP", "-aes256 -recip leaf1.pem -keyopt rsa_padding_mode:oaep", {"leaf1"}},
        {"recipient named by key identifier", "-aes128 -keyid -recip leaf2.pem", {"leaf2"}},
        {"ours is the third of three", "-aes192 self.pem leaf2.pem leaf1.pem", {"leaf1"}},
        {"the 00 before a high serial byte", "-aes128 leaf1.pem", {"leaf1"}},
    };
    for (const Case& c : cases) {
        const std::string der = pki.sh(std::string("openssl cms -encrypt -binary -outform DER -in '") + data + "' " +
                                       c.options);
        ASSERT_FALSE(der.empty()) << c.what;
        EXPECT_EQ(weOpen(der, c.keys), content) << c.what << "\n" << log.lines;
        log.lines.clear();
    }
}

TEST_F(Envelope, ABareEnvelopedDataLoadsWithDefaultTypeThree) {
    const std::string content = "sin ContentInfo";
    const std::string data = scratch.write("bare.txt", content);
    const std::string der =
        pki.sh("openssl cms -encrypt -binary -outform DER -aes128 -in '" + data + "' leaf1.pem");
    // The EnvelopedData alone: what the ContentInfo's [0] holds.
    uint32_t consumed = 0;
    std::unique_ptr<Asn1> full(DecodeToAsn(der.data(), uint32_t(der.size()), consumed, log));
    ASSERT_TRUE(full);
    DataBuffer bareDer;
    // Child 1 of the ContentInfo is the [0], and its child 0 is the EnvelopedData. That is
    // re-encoded alone.
    ASSERT_TRUE(full->getChild(1)->getChild(0)->encodeBer(bareDer, log));
    const std::string bare = str(bareDer);
    EXPECT_EQ(weOpen(bare, {"leaf1"}, 3), content) << log.lines;
    // Any default type outside 2..6 wraps it as data, which then refuses it.
    EXPECT_EQ(weOpen(bare, {"leaf1"}, 7), "<not loaded>");
    EXPECT_TRUE(log.has("PKCS7 Data -- contextSpecific child should be octets")) << log.lines;
}

TEST_F(Envelope, WithoutAMatchingKeyNothingOpens) {
    const std::string der = envelope("para otro", crypt_alg::kAes, 128, {"leaf2"});
    // The envelope was made for leaf2 only, so leaf1's key finds no recipient.
    EXPECT_EQ(weOpen(der, {"leaf1"}), "<failed>");
    EXPECT_TRUE(log.has("No certificate with private key found.")) << log.lines;
}

TEST_F(Envelope, TheCryptObjectsPkiModeRoundTripsAndOpensslOpensIt) {
    XString pkiName;
    pkiName.setFromUtf8("pki");
    ClsCrypt2 crypt;
    // The crypt object is put in "pki" mode, so that encryptBytes envelopes for the added
    // certificate with AES and the 256-bit key length set below.
    crypt.put_CryptAlgorithm(pkiName);
    std::unique_ptr<CertificateHolder> recipient(pki.holder("leaf2"));
    crypt.addEncryptCert(recipient->getCert(), log);
    crypt.setPkcs7ContentAlgorithm(crypt_alg::kAes);
    crypt.put_KeyLength(256);
    DataBuffer input, der;
    put(input, "modo pki del objeto de cifrado");
    ASSERT_TRUE(crypt.encryptBytes(input, der, nullptr, log)) << log.lines;
    EXPECT_STREQ(crypt.lastEngineName(), "pki");
    EXPECT_EQ(opensslOpens(str(der), "leaf2"), str(input));

    ClsCrypt2 opener;
    opener.put_CryptAlgorithm(pkiName);
    // A specific decrypt certificate is set, so opening uses that certificate's key and reports it
    // as the last decrypt certificate.
    opener.setDecryptCert(recipient->getCert(), nullptr, log);
    DataBuffer plain;
    ASSERT_TRUE(opener.decryptBytes(der, plain, log)) << log.lines;
    EXPECT_EQ(str(plain), str(input));
    EXPECT_EQ(opener.getLastDecryptCert(), recipient->getCert());
    XString issuerCN;
    // The expected issuer line is read from the certificate itself, not written out in the test.
    recipient->getCert()->getIssuerPart("CN", issuerCN, log);
    EXPECT_TRUE(log.has("Using specific decrypt certificate.\n")) << log.lines;
    EXPECT_TRUE(log.has(std::string("certIssuerCN=") + issuerCN.getUtf8() + "\n")) << log.lines;
    EXPECT_TRUE(log.has("Getting pre-installed private key.\n")) << log.lines;

    // Without a chosen certificate the crypt object looks through its stores for a key.
    ClsCrypt2 searcher;
    searcher.put_CryptAlgorithm(pkiName);
    log.lines.clear();
    // The stores are isolated and no certificate is set, so the search finds no key and decryption
    // fails.
    EXPECT_FALSE(searcher.decryptBytes(der, plain, log));
    EXPECT_TRUE(log.has("Will search for matching PFX and pre-installed certificates for PKCS7 unenvelope.\n"))
        << log.lines;
}

}  // namespace
