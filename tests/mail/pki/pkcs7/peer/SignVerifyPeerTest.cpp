// openssl cms and smime are the judges here: what this code signs they verify, and what
// they sign this code verifies, detached and opaque, for every digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "crypto/hash/HashAlgorithms.h"
#include "mail/pki/pkcs7/Pkcs7TestSupport.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/pkcs7/Pkcs7Sign.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/SigningOptions.h"

using namespace pkcs7_test;

namespace {

// The fixture shares one Log across its sign and verify calls, so log.has sees every call since
// the last clear. pki.sh runs openssl in the PKI folder, where names such as root.pem and
// leaf1.key resolve.
class SignVerify : public IsolatedStores {
protected:
    void SetUp() override {
        IsolatedStores::SetUp();
        // Every test needs the shared PKI, so a PKI that is not ok stops the test here.
        ASSERT_TRUE(pki.ok());
    }

    // Our signature over the content by the named signers.
    std::string sign(const std::string& content, bool detached, int hashId, const std::vector<std::string>& signers,
                     bool includeChain = true, bool includeRoot = false, bool cades = false) {
        ExtPtrArray certs;
        // The array holds the signer holders created below and owns them.
        certs.ownsItems = true;
        for (const std::string& s : signers) certs.appendObject(pki.holder(s));
        SystemCertsHolder sys;
        // The ca and root certificates are offered as system certificates, so includeChain and
        // includeRoot can find the signers' issuers.
        for (const char* issuer : {"ca", "root"}) {
            std::unique_ptr<CertificateHolder> h(pki.holder(issuer));
            sys.getSystemCerts()->addCertificate(h->getCert(), log);
        }
        ClsCades options;
        options.setEnabled(cades);
        MemoryDataSource source;
        source.setSource(content.data(), content.size());
        DataBuffer out;
        // A failed signing only records a failure and still returns the output, possibly empty, so
        // the caller's own checks fail too.
        EXPECT_TRUE(createPkcs7Signature(source, detached, hashId, includeChain, includeRoot, options, certs,
                                         sys.getSystemCerts(), out, log))
            << log.lines;
        return str(out);
    }

    // Loads and verifies with our code; the content an opaque message carries goes to opaque.
    // A message without certificates finds its signer's among the system certificates.
    bool verify(const std::string& der, const std::string* detachedContent, std::string* opaque = nullptr,
                int32_t* signerCerts = nullptr, const char* knownSigner = nullptr) {
        // Each call starts from fresh system certificates. knownSigner adds just that one
        // certificate, for messages made with -nocerts.
        SystemCertsHolder sys;
        if (knownSigner) {
            std::unique_ptr<CertificateHolder> h(pki.holder(knownSigner));
            sys.getSystemCerts()->addCertificate(h->getCert(), log);
        }
        Pkcs7 p7;
        // A load failure is reported as not verified; signerCerts is then left unset.
        if (!loadDer(p7, der, 2, sys.getSystemCerts(), log)) return false;
        bool ok;
        if (detachedContent) {
            MemoryDataSource source;
            source.setSource(detachedContent->data(), detachedContent->size());
            ok = verifyDetachedSignature(p7, source, sys.getSystemCerts(), log);
        } else {
            DataBuffer content;
            // For an opaque message the encapsulated content comes back in content, and is copied
            // out only when the caller asked for it.
            ok = p7.verifyOpaqueSignature(content, sys.getSystemCerts(), log);
            if (opaque) *opaque = str(content);
        }
        // The signer count is read whether or not verification passed.
        if (signerCerts) *signerCerts = p7.numSignerCerts();
        return ok;
    }

    // openssl cms -verify of a message in the PKI folder; "OK" when it verifies.
    std::string opensslVerifies(const std::string& der, const std::string& content, const std::string& anchors = "root.pem") {
        // Both scratch files are overwritten on every call.
        const std::string sig = scratch.write("sig.der", der);
        const std::string data = scratch.write("content.bin", content);
        // An empty content marks an opaque message: no -content is given, and openssl reads the
        // encapsulated data. An empty detached content therefore cannot be checked through this
        // helper.
        const std::string detached = content.empty() ? "" : " -content '" + data + "'";
        // -purpose any lifts openssl's purpose check on the signer. anchors names a file in the
        // PKI folder. The output is "OK\n" only when verify exits with status 0.
        return pki.sh("openssl cms -verify -binary -inform DER -in '" + sig + "'" + detached +
                      " -CAfile " + anchors + " -purpose any -out /dev/null && echo OK");
    }

    // Pki::get returns one shared PKI, held by reference.
    Pki& pki = Pki::get();
    ScratchFolder scratch;
    Log log;
};

struct HashCase {
    int hashId;
    const char* name;
};
// Each digest id is paired with the name used in failure messages.
constexpr HashCase kHashes[] = {{hash_id::kMd5, "md5"},       {hash_id::kSha1, "sha1"},     {hash_id::kSha256, "sha256"},
                                {hash_id::kSha384, "sha384"}, {hash_id::kSha512, "sha512"}};

TEST_F(SignVerify, OpensslVerifiesWhatWeSignForEveryDigest) {
    // The content mixes CRLF with bytes 0x01 and 0xFF, which any text conversion would change.
    const std::string content = "Plandora signs this.\r\nSecond line\x01\xff";
    for (const HashCase& h : kHashes) {
        for (bool detached : {true, false}) {
            const std::string der = sign(content, detached, h.hashId, {"leaf1"});
            // An opaque message is checked with empty content, so openssl uses what it
            // encapsulates.
            EXPECT_EQ(opensslVerifies(der, detached ? content : ""), "OK\n") << h.name << " detached=" << detached;
        }
    }
}

TEST_F(SignVerify, OpensslVerifiesSignerSetsChainsAndCades) {
    // 70000 bytes is more than 65535, so the encapsulated content needs a three-byte DER length.
    const std::string content(70000, 'x');
    struct Case {
        const char* what;
        std::vector<std::string> signers;
        bool includeChain, includeRoot, cades;
        const char* anchors;   // what openssl trusts
    };
    const Case cases[] = {
        {"two signers", {"leaf1", "leaf2"}, true, false, false, "root.pem"},
        {"chain with root", {"leaf1"}, true, true, false, "root.pem"},
        {"no chain: the intermediate comes from outside", {"leaf1"}, false, false, false, "chain.pem"},
        {"CAdES signing certificate", {"leaf2"}, true, false, true, "root.pem"},
        {"a signer given twice", {"leaf1", "leaf1"}, true, false, false, "root.pem"},
    };
    for (const Case& c : cases) {
        // Every case here is opaque and uses SHA-256.
        const std::string der = sign(content, false, hash_id::kSha256, c.signers, c.includeChain, c.includeRoot, c.cades);
        EXPECT_EQ(opensslVerifies(der, "", c.anchors), "OK\n") << c.what;
        int32_t recorded = 0;
        EXPECT_TRUE(verify(der, nullptr, nullptr, &recorded)) << c.what << log.lines;
        // The recorded signer count equals the number of signers given, duplicates included: a
        // signer given twice records two.
        EXPECT_EQ(recorded, int32_t(c.signers.size())) << c.what;
    }
    // The certificates field holds each certificate once: intermediate, leaf (and root).
    const std::string twice = scratch.write("twice.der", sign(content, true, hash_id::kSha1, {"leaf1", "leaf2"}, true, true));
    EXPECT_EQ(pki.sh("openssl pkcs7 -inform DER -in '" + twice + "' -print_certs | grep -c '^subject'"), "4\n");
}

TEST_F(SignVerify, SmimeVerifiesCrlfText) {
    // The text already has CRLF line ends, so openssl smime, which verifies without -binary, reads
    // content whose bytes match what was signed.
    const std::string text = "Content-Type: text/plain\r\n\r\nHola, esto va firmado.\r\n";
    const std::string der = sign(text, true, hash_id::kSha256, {"leaf1"});
    const std::string sig = scratch.write("smime.der", der);
    const std::string data = scratch.write("smime.txt", text);
    EXPECT_EQ(pki.sh("openssl smime -verify -inform DER -in '" + sig + "' -content '" + data +
                     "' -CAfile root.pem -purpose any -out /dev/null && echo OK"),
              "OK\n");
}

TEST_F(SignVerify, WeVerifyWhatOpensslSignsAndCatchTampering) {
    const std::string content = "Mensaje de OpenSSL\n" + std::string(5000, 'z');
    const std::string data = scratch.write("in.txt", content);
    struct Case {
        const char* what;
        const char* options;
        bool detached;
    };
    const Case cases[] = {
        {"detached sha256", "-md sha256 -signer leaf1.pem -inkey leaf1.key", true},
        {"opaque sha1", "-nodetach -md sha1 -signer leaf1.pem -inkey leaf1.key", false},
        {"streamed opaque", "-nodetach -stream -md sha512 -signer leaf2.pem -inkey leaf2.key", false},
        {"two signers md5", "-md md5 -signer leaf1.pem -inkey leaf1.key -signer leaf2.pem -inkey leaf2.key", true},
        {"no attributes sha384", "-noattr -nodetach -md sha384 -signer leaf1.pem -inkey leaf1.key", false},
        {"no attributes detached", "-noattr -md sha256 -signer leaf2.pem -inkey leaf2.key", true},
        {"DSA with SHA-1", "-nodetach -md sha1 -signer dsa.pem -inkey dsa.key", false},
        {"DSA with SHA-256", "-md sha256 -signer dsa.pem -inkey dsa.key", true},
        {"DSA without attributes", "-noattr -nodetach -md sha256 -signer dsa.pem -inkey dsa.key", false},
    };
    // Verbose logging puts the computed content digests into the log, for the check below.
    log.verboseLogging = true;   // the content digests are shown
    for (const Case& c : cases) {
        const std::string der = pki.sh(std::string("openssl cms -sign -binary -outform DER -in '") + data + "' " +
                                       c.options);
        ASSERT_FALSE(der.empty()) << c.what;
        std::string opaque;
        EXPECT_TRUE(verify(der, c.detached ? &content : nullptr, &opaque)) << c.what << "\n" << log.lines;
        const std::string options = c.options;
        // This picks the -md argument out of the options: in "-md sha256 -signer ..." mdAt lands
        // on the 's', and the substring runs to the next space, giving "sha256". Every case has
        // -md.
        const size_t mdAt = options.find("-md ") + 4;
        const std::string md = options.substr(mdAt, options.find(' ', mdAt) - mdAt);
        // dgst -r prints the hex digest, a space, then the file name; the hex part is kept and
        // upper-cased to match the log.
        std::string digest = pki.sh("openssl dgst -" + md + " -r '" + data + "'");
        digest = digest.substr(0, digest.find(' '));
        for (char& ch : digest) ch = char(toupper(static_cast<unsigned char>(ch)));
        std::string shown = log.lines;
        // Whitespace is stripped from the log so the match does not depend on how lines are broken
        // or indented.
        shown.erase(std::remove_if(shown.begin(), shown.end(),
                                   [](char ch) { return isspace(static_cast<unsigned char>(ch)) != 0; }),
                    shown.end());
        // The expected text looks like "sha256_hash=" followed by the upper-case hex digest, here
        // with all spaces gone.
        EXPECT_NE(shown.find(md + "_hash=" + digest), std::string::npos) << c.what << "\n" << log.lines;
        EXPECT_NE(shown.find("ExtractCertsTimeMs="), std::string::npos) << c.what;
        if (!c.detached) {
            EXPECT_EQ(opaque, content) << c.what;
        }
        std::string changed = content;
        // Index 3 of "Mensaje" is 's' (0x73); flipping bit 0 makes it 'r' (0x72).
        changed[3] ^= 1;
        if (c.detached) {
            EXPECT_FALSE(verify(der, &changed)) << c.what;
        } else {
            std::string tampered = der;
            // An opaque message carries the text itself, so "Mensaje" in the DER is the
            // encapsulated content. Flipping it changes the content while leaving the signature as
            // it was.
            const size_t at = tampered.find("Mensaje");
            ASSERT_NE(at, std::string::npos) << c.what;
            tampered[at] ^= 1;
            EXPECT_FALSE(verify(tampered, nullptr)) << c.what;
        }
        // Clearing the log per case keeps the digest search on this case's output only.
        log.lines.clear();
    }
}

TEST_F(SignVerify, AChangedSignedAttributeFails) {
    const std::string data = scratch.write("in.txt", "attribute test");
    const std::string der =
        pki.sh("openssl cms -sign -binary -outform DER -md sha256 -signer leaf1.pem -inkey leaf1.key -in '" + data + "'");
    const std::string content = "attribute test";
    // The unchanged message must verify first, so the failure below comes from the single flipped
    // byte.
    ASSERT_TRUE(verify(der, &content)) << log.lines;
    // The signingTime's UTCTime holds digits; flip one.
    std::string tampered = der;
    const std::string utcOid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x05", 11);
    const size_t at = tampered.find(utcOid);
    ASSERT_NE(at, std::string::npos);
    // The offset skips the 11-byte OID pattern, then the four SET and UTCTime tag and length
    // bytes, and lands on the fourth digit.
    tampered[at + 11 + 4 + 3] ^= 1;
    EXPECT_FALSE(verify(tampered, &content));
    EXPECT_TRUE(log.has("Authenticated attributes DER digest does not match")) << log.lines;
}

// Each signer is checked against its own signed attributes, also when a SignerInfo before
// it could not be read (which alone fails the message: a signer that cannot be read is
// not one that verified). Two copies of one signer: the first made unreadable, the second
// then given the digest of other content. Checking the second against the first one's
// attributes would pass the other content off as signed.
TEST_F(SignVerify, EachSignerIsCheckedAgainstItsOwnAttributes) {
    const std::string content = "signed by one signer twice";
    const std::string data = scratch.write("in.txt", content);
    // -nocerts leaves out the certificate, so each verify below passes "leaf1" as a known signer.
    // leaf1 is given twice, so there are two SignerInfos.
    const std::string der = pki.sh("openssl cms -sign -binary -nocerts -outform DER -md sha256 -signer leaf1.pem"
                                   " -inkey leaf1.key -signer leaf1.pem -inkey leaf1.key -in '" + data + "'");
    const std::string serial("\x02\x03\x00\x80\xa1", 5);   // INTEGER 0x80A1, leaf1's serial
    const size_t first = der.find(serial);
    ASSERT_NE(first, std::string::npos);
    // A second copy of the serial shows the second SignerInfo.
    ASSERT_NE(der.find(serial, first + 1), std::string::npos);
    const std::string digestAttr("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x04\x31\x22\x04\x20", 15);
    // The search starts past the first match, so digest points at the second SignerInfo's
    // messageDigest attribute; the 32 digest bytes follow the pattern.
    const size_t digest = der.find(digestAttr, der.find(digestAttr) + 1);
    ASSERT_NE(digest, std::string::npos);

    std::string oneUnreadable = der;
    // Changing this tag byte spoils only the first SignerInfo; the second stays whole.
    oneUnreadable[first] = 0x04;   // the first SignerInfo's serial is no INTEGER: it is dropped
    // The message fails even though the readable second signer matches its attributes, as the log
    // shows.
    EXPECT_FALSE(verify(oneUnreadable, &content, nullptr, nullptr, "leaf1")) << log.lines;
    EXPECT_TRUE(log.has("Digest of authenticated attributes DER matches.")) << "the readable one is whole";

    const std::string other = "content nobody signed";
    DataBuffer otherDigest;
    // This is a 32-byte SHA-256 digest, the same size as the value it overwrites in the second
    // SignerInfo.
    hashBytes(other.data(), uint32_t(other.size()), hash_id::kSha256, otherDigest);
    std::string forged = oneUnreadable;
    forged.replace(digest + digestAttr.size(), 32, str(otherDigest));
    log.lines.clear();
    // The second signer's attributes now differ from what its signature covers, so this must fail
    // with a mismatch. Using the first signer's untouched attributes would wrongly pass it.
    EXPECT_FALSE(verify(forged, &other, nullptr, nullptr, "leaf1")) << log.lines;
    EXPECT_TRUE(log.has("Authenticated attributes DER digest does not match the decrypted digest.")) << log.lines;
}

// One signer that verifies does not vouch for another whose signature fails: like
// openssl, the message is refused; the good signer is still recorded.
TEST_F(SignVerify, OneGoodSignerDoesNotCoverABrokenOne) {
    const std::string content = "two signers, the second one broken";
    std::string der = sign(content, true, hash_id::kSha256, {"leaf1", "leaf2"});
    SystemCertsHolder sys;
    Pkcs7 p7;
    ASSERT_TRUE(loadDer(p7, der, 2, sys.getSystemCerts(), log));
    // Element 1 is the second signer, leaf2; its signature bytes are located in the DER by value.
    const auto* second = static_cast<const SignerInfo*>(p7.signedData->signerInfos.elementAt(1));
    const size_t at = der.find(str(second->encryptedDigest));
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(opensslVerifies(der, content), "OK\n");
    // Flipping a byte 10 bytes into the second signature breaks it; openssl must now refuse the
    // message.
    der[at + 10] ^= 1;
    EXPECT_NE(opensslVerifies(der, content), "OK\n");

    SystemCertsHolder brokenSys;
    Pkcs7 broken;
    ASSERT_TRUE(loadDer(broken, der, 2, brokenSys.getSystemCerts(), log));
    MemoryDataSource source;
    source.setSource(content.data(), content.size());
    EXPECT_FALSE(verifyDetachedSignature(broken, source, brokenSys.getSystemCerts(), log)) << log.lines;
    EXPECT_TRUE(log.has("Failed to verify signature.")) << log.lines;
    // Trust is not checked once a signature fails.
    EXPECT_EQ(broken.signedData->certCheckDone, 0) << "a broken message is not judged for trust";
}

// A signer whose signed attributes lack the messageDigest signed no content: the message
// must not verify, whatever content comes with it. openssl judges the same message.
TEST_F(SignVerify, SignedAttributesWithoutAMessageDigestVerifyNothing) {
    const std::string content = "the text that was signed";
    const std::string data = scratch.write("in.txt", content);
    const std::string der =
        pki.sh("openssl cms -sign -binary -outform DER -md sha256 -signer leaf1.pem -inkey leaf1.key -in '" + data + "'");
    ASSERT_TRUE(verify(der, &content)) << log.lines;
    ASSERT_EQ(opensslVerifies(der, content, "chain.pem"), "OK\n");
    // Rename the messageDigest attribute (…9.4 becomes …9.7), then sign the changed
    // attributes again with the signer's key, as a signer that left the digest out would.
    std::string changed = der;
    // This is the messageDigest OID pattern; byte 10 is its last byte, the arc that becomes 7.
    const std::string digestOid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x04", 11);
    const size_t at = changed.find(digestOid);
    ASSERT_NE(at, std::string::npos);
    changed[at + 10] = 0x07;
    SystemCertsHolder sys;
    Pkcs7 p7;
    // Loading the changed message gives the attributes DER, with the SET tag, that the new
    // signature must cover.
    ASSERT_TRUE(loadDer(p7, changed, 2, sys.getSystemCerts(), log));
    const std::string attrs = scratch.write("attrs.der", str(*static_cast<const DataBuffer*>(p7.authAttrDers.elementAt(0))));
    // openssl dgst -sign hashes the attributes with SHA-256 and signs them with leaf1's key. The
    // size check below lets the new signature replace the old one byte for byte.
    const std::string signature = pki.sh("openssl dgst -sha256 -binary -sign leaf1.key '" + attrs + "'");
    const auto* signer = static_cast<const SignerInfo*>(p7.signedData->signerInfos.elementAt(0));
    ASSERT_EQ(signature.size(), signer->encryptedDigest.getSize());
    const size_t old = changed.find(str(signer->encryptedDigest));
    ASSERT_NE(old, std::string::npos);
    changed.replace(old, signature.size(), signature);

    log.lines.clear();
    // Both the true content and unrelated text must be refused, with the same log reason and by
    // openssl too.
    for (const std::string& offered : {content, std::string("any other text")}) {
        EXPECT_FALSE(verify(changed, &offered)) << offered << "\n" << log.lines;
        EXPECT_TRUE(log.has("The signed attributes hold no message digest.")) << log.lines;
        EXPECT_NE(opensslVerifies(changed, offered, "chain.pem"), "OK\n") << offered;
    }
}

}  // namespace

namespace {

// Bleichenbacher's forgery for e = 3: a cube whose top bytes are the padding and the
// start of a DigestInfo, whose bottom bytes are the digest, and whose middle is junk
// that the DigestInfo's parameters swallow. Python does the arithmetic.
constexpr const char* kForge = R"(
import sys
digest = bytes.fromhex(sys.argv[1])
prefix = bytes.fromhex('0001' + 'ff' * 8 + '00' + '308200f1' + '308200cb' + '0609608648016503040201' + '048200bc')
suffix = bytes.fromhex('0420') + digest
a, bits = int.from_bytes(suffix, 'big'), len(suffix) * 8
low = 1
for i in range(1, bits):
    if (low ** 3 - a) % (1 << (i + 1)):
        low += 1 << i
target = int.from_bytes(prefix + b'\x80' + bytes(256 - len(prefix) - 1), 'big')
lo, hi = 0, 1 << 700
while lo < hi:
    mid = (lo + hi) // 2
    if mid ** 3 < target: lo = mid + 1
    else: hi = mid
s = (lo >> bits << bits) + low
block = (s ** 3).to_bytes(256, 'big')
assert block.startswith(prefix) and block.endswith(suffix)
print(s.to_bytes(256, 'big').hex())
)";

}  // namespace

TEST_F(SignVerify, AForgedSmallExponentSignatureFails) {
    // Each attempt changes the content, and with it the messageDigest attribute and the digest of
    // the attributes. An attempt whose digest ends in an even byte is skipped, so all 16 fail only
    // if every digest ends even.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string content = "pay 100 EUR, attempt " + std::to_string(attempt);
        const std::string data = scratch.write("in.txt", content);
        const std::string der = pki.sh("openssl cms -sign -binary -nodetach -outform DER -md sha256 -signer e3.pem"
                                       " -inkey e3.key -in '" + data + "'");
        // The honest e3 signature must verify before the forged one replaces it.
        ASSERT_TRUE(verify(der, nullptr)) << "the honest e = 3 signature verifies\n" << log.lines;
        // The signature covers the attributes' digest; the cube root needs it odd.
        SystemCertsHolder sys;
        Pkcs7 p7;
        ASSERT_TRUE(loadDer(p7, der, 2, sys.getSystemCerts(), log));
        const auto* attrs = static_cast<const DataBuffer*>(p7.authAttrDers.elementAt(0));
        DataBuffer digest;
        // This digest covers the authenticated attributes DER, which is what the RSA signature
        // signs.
        hashBytes(attrs->getData(), attrs->getSize(), hash_id::kSha256, digest);
        // The script builds the forged value's low bits one at a time, and this only works when
        // the suffix, which ends with the digest, is odd.
        if ((digest.lastByte() & 1) == 0) continue;
        StringBuffer hex;
        digest.toHexString(hex);
        const std::string script = scratch.write("forge.py", kForge);
        // The script prints 256 bytes as 512 hex characters plus a newline, hence 513.
        const std::string forged = runPeer("/usr/bin/python3 '" + script + "' " + hex.getString());
        ASSERT_EQ(forged.size(), 513u) << forged;
        DataBuffer forgedBytes;
        // The trailing newline is dropped before decoding.
        forgedBytes.appendEncoded(forged.substr(0, 512).c_str(), "hex");
        const auto* signer = static_cast<const SignerInfo*>(p7.signedData->signerInfos.elementAt(0));
        std::string tampered = der;
        const size_t at = tampered.find(str(signer->encryptedDigest));
        ASSERT_NE(at, std::string::npos);
        // The forged 256 bytes overwrite the SignerInfo's signature in place, keeping every DER
        // length the same.
        tampered.replace(at, 256, str(forgedBytes));
        log.lines.clear();
        // The forged value's cube starts with valid padding and ends with the right digest, so
        // only a strict check of the whole DigestInfo refuses it.
        EXPECT_FALSE(verify(tampered, nullptr)) << log.lines;
        // One forged check is enough; the test returns here.
        return;
    }
    FAIL() << "no attempt gave an odd digest";
}

TEST_F(SignVerify, AuthAttrDersAreTheSignedAttributesRetagged) {
    // With two signers there are two SignerInfos, so two signed-attribute sets to compare.
    const std::string der = sign("offsets", true, hash_id::kSha256, {"leaf1", "leaf2"});
    const std::string file = scratch.write("two.der", der);
    // asn1parse lists each SignerInfo's "cont [ 0 ]" at depth 5: offset, header and content length.
    const std::string listing =
        pki.sh("openssl asn1parse -inform DER -in '" + file +
               "' | sed -n 's/^ *\\([0-9]*\\):d=5 *hl=\\([0-9]*\\) *l= *\\([0-9]*\\) cons: cont \\[ 0 \\].*/\\1 \\2 \\3/p'");
    std::istringstream lines(listing);
    SystemCertsHolder sys;
    Pkcs7 p7;
    ASSERT_TRUE(loadDer(p7, der, 2, sys.getSystemCerts(), log));
    ASSERT_EQ(p7.authAttrDers.getSize(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        size_t offset = 0, header = 0, length = 0;
        ASSERT_TRUE(lines >> offset >> header >> length) << listing;
        // The whole element, header included, is cut out of the DER at the listed offset.
        std::string expected = der.substr(offset, header + length);
        ASSERT_EQ(uint8_t(expected[0]), 0xA0);
        // Changing the [0] tag 0xA0 to the SET tag 0x31 gives the bytes that authAttrDers is
        // expected to hold, in signer order.
        expected[0] = char(0x31);
        EXPECT_EQ(str(*static_cast<const DataBuffer*>(p7.authAttrDers.elementAt(i))), expected) << i;
    }
}

namespace {

TEST_F(SignVerify, SigningRefusesWhatCannotVerify) {
    ClsCades options;
    MemoryDataSource source;
    source.setSource("x", 1);
    DataBuffer out;
    // "stale" fills out first, so the size checks show that a failed signing empties it.
    put(out, "stale");
    // A certificate without its key: no SignerInfo, no output.
    ExtPtrArray keyless;
    keyless.ownsItems = true;
    std::unique_ptr<CertificateHolder> withKey(pki.holder("leaf1"));
    LogBase quiet;
    DataBuffer der;
    withKey->getCert()->getDer(der);
    // The certificate is rebuilt from its DER alone, with no key, so signing with it must fail.
    keyless.appendObject(CertificateHolder::createFromDer(der.getData(), der.getSize(), nullptr, quiet));
    EXPECT_FALSE(createPkcs7Signature(source, true, hash_id::kSha256, false, false, options, keyless, nullptr, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(log.has("Certificate does not have the associated private key.")) << log.lines;
    // MD4 and RIPEMD have no OID here: refused before anything is read or written.
    ExtPtrArray signer;
    signer.ownsItems = true;
    signer.appendObject(pki.holder("leaf1"));
    // GOST is refused along with MD4 and RIPEMD-160. The source is reset before each call, since
    // an earlier call may have read it.
    for (int hashId : {hash_id::kMd4, hash_id::kRipemd160, hash_id::kGost}) {
        source.setSource("x", 1);
        EXPECT_FALSE(createPkcs7Signature(source, true, hashId, false, false, options, signer, nullptr, out, log))
            << hashId;
        EXPECT_EQ(out.getSize(), 0u);
    }
    // No signer at all: an empty signerInfos SET and no certificates field.
    ExtPtrArray none;
    source.setSource("x", 1);
    // An empty signer list still succeeds and writes a message, even with includeChain set.
    ASSERT_TRUE(createPkcs7Signature(source, true, hash_id::kSha1, true, false, options, none, nullptr, out, log));
    const std::string file = scratch.write("empty.der", str(out));
    // The last asn1parse line is a SET, which is the empty signerInfos.
    EXPECT_EQ(pki.sh("openssl asn1parse -inform DER -in '" + file + "' | tail -1 | grep -c 'SET'"), "1\n");
    // A single "cont [ 0 ]" means no certificates field was written.
    EXPECT_EQ(pki.sh("openssl asn1parse -inform DER -in '" + file + "' | grep -c 'cont \\[ 0 \\]'"), "1\n")
        << "only the ContentInfo's [0]";
}

}  // namespace
