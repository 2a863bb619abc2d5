// openssl x509 is the reader of record: every field it prints for a fixture is what we
// must read; openssl verify judges each signature link; openssl req writes the DER of a
// name text; PKITS (python3-cryptography-vectors) gives the expected signature and
// validity outcomes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/SystemTimeRec.h"
#include "mail/pki/x509/X509TestSupport.h"
#include "peers/PeerProcess.h"
#include "pki/x509/DistinguishedName.h"

namespace {

// Absolute directory of the PKITS certificates; names appended to it start with '/', so
// fixturePath passes them through unchanged.
const char* const kPkits = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data/certs/";

// The fixtures whose fields openssl x509 can print; the flipped leaf, the e3 pair and dsa_sha256
// appear only in the signature links.
const char* const kFixtures[] = {
    "rsa_md5.der", "rsa_sha1.der", "rsa_sha256.der", "rsa_sha384.der", "rsa_sha512.der", "dsa_sha1.der",
    "serial_top_bit.der", "utc_49_50.der", "generalized_after.der", "string_types.der", "multi_rdn.der",
    "san_rfc822_first.der", "san_rfc822_second.der", "san_rfc822_third.der", "san_after_dirname.der",
    "san_dns_only.der", "chain_root.der", "chain_mid.der", "chain_leaf.der",
};

// Runs openssl x509 on a DER file with the given print options and returns its output; stderr is
// discarded, so a failure shows as missing text.
std::string opensslText(const std::string& path, const std::string& options) {
    return runPeer("openssl x509 -inform DER -in '" + path + "' -noout " + options + " 2>/dev/null");
}

// Returns the text after "key=" up to the end of that line, or empty when the key is absent;
// "serial=1234\n" with key "serial" gives "1234". With no newline after it, end is npos and substr
// takes the rest.
std::string afterEquals(const std::string& text, const std::string& key) {
    const size_t at = text.find(key + "=");
    if (at == std::string::npos) return "";
    const size_t end = text.find('\n', at);
    return text.substr(at + key.size() + 1, end - at - key.size() - 1);
}

// "Jan  1 00:00:00 2020 GMT", as openssl prints dates.
std::string opensslDate(const SystemTimeRec& t) {
    // (m_month + 11) % 12 maps month 1 to index 0 and month 12 to index 11, and %2u pads the day
    // with a space as openssl does, giving "Jan  1".
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof text, "%s %2u %02u:%02u:%02u %u GMT", kMonths[(t.m_month + 11) % 12], t.m_day,
                  t.m_hour, t.m_minute, t.m_second, t.m_year);
    return text;
}

// Keeps only the hex digits, upper-cased, so openssl's colon-separated "ab:cd:ef" becomes
// "ABCDEF", the form toHexString produces.
std::string hexPairs(const std::string& text) {
    std::string hex;
    for (char c : text)
        if (isxdigit(static_cast<unsigned char>(c))) hex += char(toupper(static_cast<unsigned char>(c)));
    return hex;
}

// openssl prints an extension's value on the line below its heading; this returns that line, or
// empty when the heading is absent.
std::string lineAfter(const std::string& text, const std::string& heading) {
    const size_t at = text.find(heading);
    if (at == std::string::npos) return "";
    const size_t start = text.find('\n', at) + 1;
    const size_t end = text.find('\n', start);
    return text.substr(start, end - start);
}

// The openssl short names of the parts a Certificate answers to.
const std::map<std::string, std::string> kPartOfLabel = {
    {"C", "C"}, {"ST", "ST"}, {"L", "L"}, {"O", "O"}, {"OU", "OU"}, {"CN", "CN"}};

TEST(X509Peer, FieldsAgreeWithOpensslX509) {
    for (const char* name : kFixtures) {
        const std::string path = fixturePath(name);
        CertRef ref(name);
        ASSERT_NE(ref.cert, nullptr) << name;
        TarnvikX509* x = ref.x509();
        const std::string printed = opensslText(path, "-serial -startdate -enddate");
        XString serial;
        x->getSerialNumber(serial, ref.log);
        std::string ours = utf8(serial);
        // Our serial keeps a leading 00 sign octet (as in serial_top_bit) that openssl leaves out,
        // so it is stripped, but only when more digits follow.
        if (ours.size() > 2 && ours.rfind("00", 0) == 0) ours = ours.substr(2);   // openssl drops the sign octet
        EXPECT_EQ(ours, afterEquals(printed, "serial")) << name;
        SystemTimeRec from, to;
        ASSERT_TRUE(x->getValidFrom(from, ref.log));
        ASSERT_TRUE(x->getValidTo(to, ref.log));
        EXPECT_EQ(opensslDate(from), afterEquals(printed, "notBefore")) << name;
        EXPECT_EQ(opensslDate(to), afterEquals(printed, "notAfter")) << name;

        // Names attribute by attribute; a multi-valued RDN's first value is what we show.
        for (bool subject : {true, false}) {
            // With sep_multiline each attribute is on its own line, indented four spaces, as
            // label=value; lines without that indent are headings and are skipped.
            std::istringstream lines(opensslText(path, std::string("-nameopt sep_multiline,utf8 ") +
                                                           (subject ? "-subject" : "-issuer")));
            std::map<std::string, bool> seen;
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind("    ", 0) != 0) continue;
                // openssl joins the values of a multi-valued RDN with " + "; only the first is
                // kept, matching what getSubjectPart returns.
                if (line.find(" + ") != std::string::npos) line = line.substr(0, line.find(" + "));
                const size_t eq = line.find('=');
                const std::string label = line.substr(4, eq - 4), value = line.substr(eq + 1);
                const auto part = kPartOfLabel.find(label);
                // Only labels in kPartOfLabel are compared, and only the first occurrence of each,
                // so with two OU attributes the first must match.
                if (part == kPartOfLabel.end() || seen[label]) continue;
                seen[label] = true;
                XString ourValue;
                if (subject) ref.cert->getSubjectPart(part->second.c_str(), ourValue, ref.log);
                else ref.cert->getIssuerPart(part->second.c_str(), ourValue, ref.log);
                EXPECT_EQ(utf8(ourValue), value) << name << " " << label;
            }
        }

        const std::string extensions = opensslText(path, "-ext subjectKeyIdentifier,authorityKeyIdentifier,subjectAltName");
        StringBuffer ski;
        DataBuffer skiBytes, aki;
        // The subject key identifier comes back as base64; decoding it and printing hex gives the
        // digits openssl shows. Without the extension, both sides are empty.
        if (x->getSubjectKeyIdentifier(ski, ref.log)) skiBytes.appendEncoded(ski.getString(), "base64");
        StringBuffer skiHex, akiHex;
        skiBytes.toHexString(skiHex);
        EXPECT_EQ(skiHex.getString(), hexPairs(lineAfter(extensions, "Subject Key Identifier"))) << name;
        // A null text pointer asks for the bytes only; without the extension aki stays empty,
        // which matches the empty line found for openssl.
        ref.cert->getAuthorityKeyId(aki, nullptr, ref.log);
        aki.toHexString(akiHex);
        EXPECT_EQ(akiHex.getString(), hexPairs(lineAfter(extensions, "Authority Key Identifier"))) << name;

        // The address the subjectAltName gives: an email entry first or second, else the DNS names.
        std::vector<std::string> entries;
        // openssl prints the subjectAltName entries comma-separated on one line; the leading
        // spaces are stripped from each entry.
        std::istringstream san(lineAfter(extensions, "Subject Alternative Name"));
        for (std::string entry; std::getline(san, entry, ',');) {
            while (!entry.empty() && entry[0] == ' ') entry.erase(0, 1);
            entries.push_back(entry);
        }
        std::string expected;
        // An email entry counts only in the first two positions; otherwise every DNS name is
        // expected, joined by commas, as getRfc822Name returns them.
        for (size_t i = 0; i < entries.size() && i < 2 && expected.empty(); ++i)
            if (entries[i].rfind("email:", 0) == 0) expected = entries[i].substr(6);
        if (expected.empty())
            for (const auto& entry : entries)
                if (entry.rfind("DNS:", 0) == 0) expected += (expected.empty() ? "" : ",") + entry.substr(4);
        XString address;
        x->getRfc822Name(address, ref.log);
        EXPECT_EQ(utf8(address), expected) << name;
    }
}

struct Link {
    const char* subject;
    const char* issuer;
};

// Self-links for the self-signed fixtures, plus wrong pairs (leaf by root, mid by leaf, dsa_sha256
// by the dsa_sha1 key), whose expected result comes from openssl.
constexpr Link kLinks[] = {
    {"chain_root.der", "chain_root.der"}, {"chain_mid.der", "chain_root.der"},
    {"chain_leaf.der", "chain_mid.der"},  {"chain_leaf_flipped.der", "chain_mid.der"},
    {"chain_leaf.der", "chain_root.der"}, {"chain_mid.der", "chain_leaf.der"},
    {"e3_good.der", "e3_good.der"},       {"e3_forged.der", "e3_forged.der"},
    {"dsa_sha1.der", "dsa_sha1.der"},     {"dsa_sha256.der", "dsa_sha256.der"},
    {"dsa_sha256.der", "dsa_sha1.der"},
};

TEST(X509Peer, SignatureChecksAgreeWithOpensslVerify) {
    ScratchFolder folder;
    for (const auto& link : kLinks) {
        const std::string subjectPem = folder.path() + "/subject.pem", issuerPem = folder.path() + "/issuer.pem";
        runPeer("openssl x509 -inform DER -in '" + fixturePath(link.subject) + "' -out '" + subjectPem + "'");
        runPeer("openssl x509 -inform DER -in '" + fixturePath(link.issuer) + "' -out '" + issuerPem + "'");
        // -no_check_time ignores validity; -partial_chain accepts the issuer file as an anchor
        // even when it is not self-signed; -check_ss_sig also checks a self-signed anchor's own
        // signature; -auth_level 0 lifts the security-level limits on keys and digests.
        const std::string verdict = runPeer("openssl verify -no_check_time -partial_chain -check_ss_sig -auth_level 0 "
                                            "-CAfile '" + issuerPem + "' '" + subjectPem + "' 2>&1");
        // On success openssl verify prints the file name followed by ": OK"; any other output
        // counts as a refusal.
        const bool opensslSays = verdict.find(": OK") != std::string::npos;
        CertRef subject(link.subject), issuer(link.issuer);
        EXPECT_EQ(subject.x509()->verifyCertSignature(issuer.x509(), subject.log), opensslSays)
            << link.subject << " by " << link.issuer << "\n" << verdict << subject.log.lines;
    }
}

// A PKITS certificate that fails to load counts as not verified; the subject's log is handed back
// for the failure message.
bool pkitsVerifies(const std::string& subject, const std::string& issuer, std::string& log) {
    CertRef s(kPkits + subject);
    CertRef i(kPkits + issuer);
    if (!s.cert || !i.cert) return false;
    const bool ok = s.x509()->verifyCertSignature(i.x509(), s.log);
    log = s.log.lines;
    return ok;
}

TEST(X509Peer, PkitsSignatureVerification) {
    const struct {
        const char* subject;
        const char* issuer;
        bool verifies;
    } cases[] = {
        {"GoodCACert.crt", "TrustAnchorRootCertificate.crt", true},              // 4.1.1
        {"ValidCertificatePathTest1EE.crt", "GoodCACert.crt", true},
        {"BadSignedCACert.crt", "TrustAnchorRootCertificate.crt", false},        // 4.1.2
        {"InvalidEESignatureTest3EE.crt", "GoodCACert.crt", false},              // 4.1.3
        {"DSACACert.crt", "TrustAnchorRootCertificate.crt", true},               // 4.1.4
        {"ValidDSASignaturesTest4EE.crt", "DSACACert.crt", true},
        {"DSAParametersInheritedCACert.crt", "DSACACert.crt", true},             // 4.1.5
        // The CA's key inherits its DSA parameters from its issuer, which is not supported.
        {"ValidDSAParameterInheritanceTest5EE.crt", "DSAParametersInheritedCACert.crt", false},
        {"InvalidDSASignatureTest6EE.crt", "DSACACert.crt", false},              // 4.1.6
    };
    for (const auto& c : cases) {
        std::string log;
        EXPECT_EQ(pkitsVerifies(c.subject, c.issuer, log), c.verifies) << c.subject << "\n" << log;
    }
}

// The same clock seam as in the unit tests; this file's anonymous namespace keeps its own copies.
int64_t gNowMs = 0;
int64_t fixedClock() { return gNowMs; }

// Section 4.2: openssl reads each window; the clock set a second outside either end makes the
// certificate expired, and at either end not.
TEST(X509Peer, PkitsValidityPeriods) {
    const char* const certs[] = {
        "BadnotBeforeDateCACert.crt", "InvalidEEnotBeforeDateTest2EE.crt", "Validpre2000UTCnotBeforeDateTest3EE.crt",
        "ValidGeneralizedTimenotBeforeDateTest4EE.crt", "BadnotAfterDateCACert.crt", "InvalidEEnotAfterDateTest6EE.crt",
        "Invalidpre2000UTCEEnotAfterDateTest7EE.crt", "ValidGeneralizedTimenotAfterDateTest8EE.crt",
    };
    Psdk::setSystemClock(fixedClock);
    for (const char* name : certs) {
        const std::string path = std::string(kPkits) + name;
        // date -u -d turns the date openssl prints into Unix seconds, giving both ends of the
        // window as numbers.
        const std::string from = runPeer("date -u -d \"$(openssl x509 -inform DER -in '" + path +
                                         "' -noout -startdate | cut -d= -f2)\" +%s");
        const std::string to = runPeer("date -u -d \"$(openssl x509 -inform DER -in '" + path +
                                       "' -noout -enddate | cut -d= -f2)\" +%s");
        const int64_t start = std::stoll(from), end = std::stoll(to);
        CertRef ref(path);
        ASSERT_NE(ref.cert, nullptr) << name;
        const struct {
            int64_t at;
            bool expired;
        } moments[] = {{start - 1, true}, {start, false}, {end, false}, {end + 1, true}};
        // Each end is inclusive: one second outside it is expired, and the end itself is not.
        for (const auto& m : moments) {
            gNowMs = m.at * 1000;
            EXPECT_EQ(ref.x509()->isExpired(ref.log), m.expired) << name << " at " << m.at;
        }
    }
    Psdk::setSystemClock(nullptr);
}

// openssl req writes the subject; python3-cryptography hands back its DER.
TEST(X509Peer, NameTextToDerAsOpensslReq) {
    const struct {
        const char* ours;
        const char* subj;
    } cases[] = {
        {"CN=alpha, O=beta, C=NL", "/CN=alpha/O=beta/C=NL"},
        {"C=ES, ST=Madrid, L=Alcal\xC3\xA1, O=Plandora S.L., OU=Ventas, CN=Ana P\xC3\xA9rez",
         "/C=ES/ST=Madrid/L=Alcal\xC3\xA1/O=Plandora S.L./OU=Ventas/CN=Ana P\xC3\xA9rez"},
        {"OU=x, OU=y, CN=z", "/OU=x/OU=y/CN=z"},
    };
    // One P-256 key signs every request; only the subject bytes are compared, so the key's value
    // does not matter.
    ScratchFolder folder;
    const std::string key = folder.path() + "/key.pem";
    runPeer("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" + key + "' 2>/dev/null");
    for (const auto& c : cases) {
        const std::string csr = folder.path() + "/req.der";
        // -utf8 makes openssl read the accented names as UTF-8, so both sides encode the same
        // characters.
        runPeer("openssl req -new -utf8 -key '" + key + "' -subj '" + c.subj + "' -outform DER -out '" + csr + "'");
        const std::string peerHex = runPeer(
            "/usr/bin/python3 -c \"import sys; from cryptography import x509; "
            "print(x509.load_der_x509_csr(open(sys.argv[1],'rb').read()).subject.public_bytes().hex())\" '" + csr + "'");
        RecordingLog log;
        DataBuffer der;
        ASSERT_TRUE(DistinguishedName_StringToDER(c.ours, der, log));
        // Python's print ends the hex with a newline, so one is appended to ours before the two
        // are compared.
        EXPECT_EQ(toHex(der.getData(), der.getSize()) + "\n", peerHex) << c.ours;
    }
}

}  // namespace
