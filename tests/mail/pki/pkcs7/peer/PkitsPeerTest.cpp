// The PKITS S/MIME messages of the signature-verification section, taken apart with
// Python's email package. openssl smime -verify -noverify judges the signatures, and
// with the Trust Anchor as the only root, openssl smime -verify -CAfile judges the
// certificate check.
#include <gtest/gtest.h>

#include "mail/pki/pkcs7/Pkcs7TestSupport.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/store/SystemCerts.h"

using namespace pkcs7_test;

namespace {

// The PKITS vector folder; SetUp stops every test in this fixture when its smime subfolder is
// missing.
const std::string kPkits = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data";

const char* const kMessages[] = {
    "SignedValidSignaturesTest1",    "SignedInvalidCASignatureTest2",           "SignedInvalidEESignatureTest3",
    "SignedValidDSASignaturesTest4", "SignedValidDSAParameterInheritanceTest5", "SignedInvalidDSASignatureTest6",
};

class Pkits : public IsolatedStores {
protected:
    void SetUp() override {
        IsolatedStores::SetUp();
        // runPeer returns the shell's stdout, so the check compares against "yes\n", newline
        // included.
        ASSERT_EQ(runPeer("test -d '" + kPkits + "/smime' && echo yes"), "yes\n")
            << "no PKITS vectors (scripts/setup installs python3-cryptography-vectors)";
        // split.py takes the message path, then the content and signature output paths. It expects
        // exactly two top-level parts. It writes the first part re-serialized with the SMTP policy
        // (CRLF line ends), and the second part's decoded payload, which is the DER signature.
        scratch.write("split.py",
                      "import email, email.policy, sys\n"
                      "msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
                      "content, signature = msg.get_payload()\n"
                      "open(sys.argv[2], 'wb').write(content.as_bytes(policy=email.policy.SMTP))\n"
                      "open(sys.argv[3], 'wb').write(signature.get_payload(decode=True))\n");
        // The anchor goes into the isolated user ROOT store, so openssl's -CAfile and the store
        // hold the same single root; the second test deletes this file to take it out again.
        anchor = userStore("ROOT") + "/anchor.pem";
        // The PKITS certificates are DER, so the anchor is converted to PEM for -CAfile.
        sh("openssl x509 -inform DER -in '" + kPkits + "/certs/TrustAnchorRootCertificate.crt' -out '" + anchor + "'");
    }
    std::string sh(const std::string& script) const {
        // Each script runs in the scratch folder, so relative names such as sig.der and
        // content.bin resolve there; stderr is dropped, leaving only stdout to compare.
        return runPeer("cd '" + scratch.path() + "' && { " + script + " ; } 2>/dev/null");
    }

    // Loads the message's signature part and verifies its content part, with the check asked.
    bool verifyWithCheck(Pkcs7& p7, SystemCerts& sys, LogBase& log) {
        // Both files are read back through the peer shell; a message that cannot be loaded counts
        // as not verified.
        if (!loadDer(p7, sh("cat sig.der"), 2, &sys, log)) return false;
        const std::string content = sh("cat content.bin");
        MemoryDataSource source;
        source.setSource(content.data(), content.size());
        // Asking for the certificate check before verifying makes certCheckDone and
        // certCheckPassed report its result afterwards.
        p7.signedData->certCheckWanted = 1;
        return verifyDetachedSignature(p7, source, &sys, log);
    }

    ScratchFolder scratch;
    std::string anchor;
};

TEST_F(Pkits, SignaturesAndTheCertificateCheckFollowOpenssl) {
    for (const char* name : kMessages) {
        // Every pass overwrites content.bin and sig.der, so both openssl calls and ours judge the
        // same message.
        sh("/usr/bin/python3 split.py '" + kPkits + "/smime/" + name + ".eml' content.bin sig.der");
        // -noverify skips the certificate check, so this result reflects the signatures alone.
        const bool opensslSignature =
            sh("openssl smime -verify -noverify -binary -inform DER -in sig.der -content content.bin -out /dev/null"
               " && echo OK") == "OK\n";
        // With only the anchor as CA file, this result reflects the chain check as well.
        const bool opensslChain = sh("openssl smime -verify -binary -inform DER -in sig.der -content content.bin"
                                     " -CAfile '" + anchor + "' -out /dev/null && echo OK") == "OK\n";
        // Each message gets its own stores, log and container.
        SystemCertsHolder sys;
        Log log;
        Pkcs7 p7;
        const bool ours = verifyWithCheck(p7, *sys.getSystemCerts(), log);
        EXPECT_EQ(ours, opensslSignature) << name << "\n" << log.lines;
        // Trust is only compared when our signature check passed: the check must then have run,
        // and its verdict must match openssl's.
        if (ours) {
            EXPECT_EQ(p7.signedData->certCheckDone, 1) << name;
            EXPECT_EQ(p7.signedData->certCheckPassed == 1, opensslChain) << name << "\n" << log.lines;
        }
    }
}

TEST_F(Pkits, ASelfSignedRootOutsideTheRootStoreIsNotTrusted) {
    // Removing anchor.pem empties the ROOT store before this message is split.
    sh("rm -f '" + anchor + "' && /usr/bin/python3 split.py '" + kPkits +
       "/smime/SignedValidSignaturesTest1.eml' content.bin sig.der");
    SystemCertsHolder sys;
    Log log;
    // The anchor is known, but only as a certificate a message could have carried.
    DataBuffer der;
    put(der, sh("cat '" + kPkits + "/certs/TrustAnchorRootCertificate.crt'"));
    // Added to the system certificates, the anchor is only a known certificate, not a root.
    sys.getSystemCerts()->addCertDer(der, log);
    Pkcs7 p7;
    // The signature itself still verifies; only the trust verdict must fail, and the log must say
    // so.
    EXPECT_TRUE(verifyWithCheck(p7, *sys.getSystemCerts(), log)) << log.lines;
    EXPECT_EQ(p7.signedData->certCheckPassed, 0);
    EXPECT_TRUE(log.has("Signature verified, but signing certificate(s) not verified.")) << log.lines;
}

}  // namespace
