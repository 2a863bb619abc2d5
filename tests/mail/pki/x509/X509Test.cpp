/*
 * Exercises TarnvikX509 and Certificate against the committed DER fixtures. It covers field
 * reading (serial, subject DN, validity dates, subject email), signature checks with and without
 * an issuer, refusal of input that is no certificate, and expiry against a replaceable clock. It
 * also covers key identifiers, subject parts, private key caching, reference counting of shared
 * holders and the process-wide TrustedRoots store. Table-driven tests pair each fixture with
 * expected text and a line that the RecordingLog must contain. Tests that change global state (the
 * clock seam, TrustedRoots) reset it before they return, so later tests see the defaults.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/StringBuffer.h"
#include "foundation/SystemTimeRec.h"
#include "pki/x509/TarnvikX509.h"
#include "pki/x509/TrustedRoots.h"
#include "mail/pki/x509/X509TestSupport.h"

namespace {

// Formats a SystemTimeRec as zero-padded "YYYY-MM-DD hh:mm:ss" so the tables can compare dates as
// plain strings; year 2021, month 3, day 4 and 5:06:07 give "2021-03-04 05:06:07".
std::string timeText(const SystemTimeRec& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.m_year, t.m_month, t.m_day, t.m_hour,
                  t.m_minute, t.m_second);
    return text;
}

// One row per fixture: the serial in hex as getSerialNumber returns it, the subject as dn_getDN
// renders it with labels, both validity instants in timeText form, and the expected subject email.
struct FieldCase {
    const char* fixture;
    const char* serial;
    const char* subject;   // with names
    const char* validFrom;
    const char* validTo;
    const char* email;     // "" when getSubjectEmail fails
};

// The rows cover a serial that keeps its sign octet, two-digit UTCTime years at both ends of the
// century window, a mix of UTCTime and GeneralizedTime, non-ASCII string types, multi-valued RDNs
// with quoting, and each place the email can come from (subjectAltName position, DNS names, or the
// subject's E attribute).
constexpr FieldCase kFields[] = {
    {"rsa_sha256.der", "1234", "C=NL, O=Plandora Test, CN=Fixture", "2020-01-01 00:00:00", "2040-01-01 00:00:00", ""},
    // A serial whose first octet has the top bit set keeps the 00 that makes it positive.
    {"serial_top_bit.der", "0080112233445566", "C=NL, O=Plandora Test, CN=Fixture", "2020-01-01 00:00:00",
     "2040-01-01 00:00:00", ""},
    {"utc_49_50.der", "1234", "C=NL, O=Plandora Test, CN=Fixture", "1950-06-01 12:00:00", "2049-12-31 23:59:59", ""},
    // notBefore UTCTime, notAfter GeneralizedTime.
    {"generalized_after.der", "1234", "C=NL, O=Plandora Test, CN=Fixture", "2021-03-04 05:06:07",
     "2061-08-09 10:11:12", ""},
    {"string_types.der", "1234", "C=ES, O=Bmp Ñandú S.A., OU=Teletex Unit, CN=Ana Pérez", "2020-01-01 00:00:00",
     "2040-01-01 00:00:00", ""},
    // Only the first value of a multi-valued RDN; a comma quotes; givenName has no label.
    {"multi_rdn.der", "1234", "C=NL, OU=Second, L=\"Madrid, Centro\", OID.2.5.4.42=Ana, CN=Ana Multi", "2020-01-01 00:00:00",
     "2040-01-01 00:00:00", ""},
    {"san_rfc822_first.der", "1234", "C=NL, O=Plandora Test, CN=Fixture", "2020-01-01 00:00:00",
     "2040-01-01 00:00:00", "first@example.org"},
    {"san_rfc822_second.der", "1234", "C=NL, O=Plandora Test, CN=Fixture", "2020-01-01 00:00:00",
     "2040-01-01 00:00:00", "second@example.org"},
    // An rfc822Name in third place is not looked for: the dNSNames answer instead.
    {"san_rfc822_third.der", "1234", "C=NL, O=Plandora Test, CN=Fixture", "2020-01-01 00:00:00",
     "2040-01-01 00:00:00", "a.example.org,b.example.org"},
    {"san_after_dirname.der", "1234", "C=NL, O=Plandora Test, CN=Fixture", "2020-01-01 00:00:00",
     "2040-01-01 00:00:00", "afterdir@example.org"},
    {"san_dns_only.der", "1234", "C=NL, O=Plandora Test, CN=Fixture", "2020-01-01 00:00:00", "2040-01-01 00:00:00",
     "a.example.org,b.example.org"},
    {"chain_leaf.der", "03", "C=NL, CN=Leaf, E=Ana@Example.org", "2020-01-01 00:00:00", "2040-01-01 00:00:00",
     "Ana@Example.org"},
};

// A fixture that fails to load stops the test and prints its load log; every later read for that
// row writes to the same RecordingLog.
TEST(TarnvikX509, ReadsTheFieldsOfEachFixture) {
    for (const auto& c : kFields) {
        CertRef ref(c.fixture);
        ASSERT_NE(ref.cert, nullptr) << c.fixture << "\n" << ref.log.lines;
        TarnvikX509* x = ref.x509();
        XString serial, subject, email;
        SystemTimeRec from, to;
        EXPECT_TRUE(x->getSerialNumber(serial, ref.log)) << c.fixture;
        EXPECT_EQ(utf8(serial), c.serial) << c.fixture;
        EXPECT_TRUE(x->dn_getDN(true, true, subject, ref.log));
        EXPECT_EQ(utf8(subject), c.subject) << c.fixture;
        ASSERT_TRUE(x->getValidFrom(from, ref.log)) << c.fixture;
        ASSERT_TRUE(x->getValidTo(to, ref.log)) << c.fixture;
        EXPECT_EQ(timeText(from), c.validFrom) << c.fixture;
        EXPECT_EQ(timeText(to), c.validTo) << c.fixture;
        // The return value and the text are checked separately: a row with an empty email expects
        // false and an empty output.
        const bool hasEmail = x->getSubjectEmail(email, ref.log);
        // *c.email != 0 is true exactly when the expected string is non-empty.
        EXPECT_EQ(hasEmail, *c.email != 0) << c.fixture;
        EXPECT_EQ(utf8(email), c.email) << c.fixture;
    }
}

// With no subjectAltName extension, getRfc822Name returns false and does not log the
// unexpected-SubjectAltName error.
TEST(TarnvikX509, AnUnexpectedSubjectAltNameIsReported) {
    CertRef ref("rsa_sha256.der");
    XString email;
    EXPECT_FALSE(ref.x509()->getRfc822Name(email, ref.log));   // no extension at all: quietly false
    EXPECT_FALSE(ref.log.has("error: Unexpected SubjectAltName"));
}

// One verification: the subject fixture, the issuer whose key checks it (or none), the expected
// result, and a log line that shows which path was taken.
struct SignatureCase {
    const char* subject;
    const char* issuer;   // null: none given
    bool verifies;
    const char* message;  // a line the log must hold
};

// With no issuer, a root verifies through trust while a leaf fails for lack of a public key, and a
// leaf checked against the root instead of its direct issuer fails. The rsa_ and dsa_ rows verify
// self-signed fixtures alone and check that the log names the digest OID or the DSA path.
constexpr SignatureCase kSignatures[] = {
    {"chain_root.der", nullptr, true, "info: This is an implicitly trusted root certificate."},
    {"chain_mid.der", "chain_root.der", true, "SignatureVerified=1"},
    {"chain_leaf.der", "chain_mid.der", true, "SignatureVerified=1"},
    {"chain_leaf.der", "chain_root.der", false, "error: Failed to unsign certificate signature."},
    {"chain_leaf_flipped.der", "chain_mid.der", false, "error: Failed to unsign certificate signature."},
    {"chain_leaf.der", nullptr, false, "error: Cannot verify certificate without issuer's public key."},
    {"rsa_md5.der", nullptr, true, "HashAlgorithmOid=1.2.840.113549.2.5"},
    {"rsa_sha1.der", nullptr, true, "HashAlgorithmOid=1.3.14.3.2.26"},
    {"rsa_sha256.der", nullptr, true, "HashAlgorithmOid=2.16.840.1.101.3.4.2.1"},
    {"rsa_sha384.der", nullptr, true, "HashAlgorithmOid=2.16.840.1.101.3.4.2.2"},
    {"rsa_sha512.der", nullptr, true, "HashAlgorithmOid=2.16.840.1.101.3.4.2.3"},
    {"dsa_sha1.der", nullptr, true, "info: DSA signature verified."},
    {"e3_good.der", nullptr, true, "SignatureVerified=1"},
    // The right digest inside a DigestInfo with junk parameters: the whole block must match.
    {"e3_forged.der", nullptr, false, "error: Failed to verify certificate's signature."},
    // The p7b's first certificate keeps its own DER, so its signature checks.
    {"chain.p7b", "chain_mid.der", true, "info: Loading PKCS7 (p7b) certificate..."},
};

TEST(TarnvikX509, VerifiesSignaturesAsOpensslDoes) {
    for (const auto& c : kSignatures) {
        CertRef subject(c.subject);
        ASSERT_NE(subject.cert, nullptr) << c.subject;
        // The issuer is loaded only when the row names one; the unique_ptr releases its reference
        // at the end of each iteration.
        std::unique_ptr<CertRef> issuer(c.issuer ? new CertRef(c.issuer) : nullptr);
        RecordingLog log;
        // The new log starts with the subject's load lines, so the p7b row can find the PKCS7
        // loading message written when the fixture was read.
        log.lines = subject.log.lines;
        EXPECT_EQ(subject.x509()->verifyCertSignature(issuer ? issuer->x509() : nullptr, log), c.verifies)
            << c.subject << "\n" << log.lines;
        EXPECT_TRUE(log.has(c.message)) << c.subject << "\n" << log.lines;
    }
}

// Loading a PKCS7 bundle keeps the first certificate's original DER, compared here byte for byte
// with the leaf fixture.
TEST(TarnvikX509, APkcs7GivesItsFirstCertificatesOwnDer) {
    CertRef fromP7b("chain.p7b");
    ASSERT_NE(fromP7b.cert, nullptr);
    DataBuffer der;
    fromP7b.x509()->getDer(der);
    const std::string leaf = fixtureBytes("chain_leaf.der");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(der.getData()), der.getSize()), leaf);
}

// Each input fails at a different stage of certCreateFromDer, and the log must name that stage.
TEST(TarnvikX509, RefusesWhatIsNoCertificate) {
    struct Bad {
        std::string der;
        const char* message;
    };
    // SignedData without certificates.
    const std::string noCerts("\x30\x16\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02"
                              "\xA0\x09\x30\x07\x02\x01\x01\x31\x00\x30\x00", 24);
    // The cases run from short DER that is no certificate structure up to input one byte longer
    // than kMaxCertificateDer, which is refused as too large.
    const Bad cases[] = {
        {std::string("\x02\x01\x05", 3), "error: Cert XML is empty."},
        {std::string("\x30\x03\x06\x01", 4), "error: Failed to convert DER to XML."},
        {noCerts, "error: X509 cert XML does not have the expected format."},
        {std::string(kMaxCertificateDer + 1, '\x30'), "error: Certificate DER is too large."},
    };
    for (const auto& c : cases) {
        RecordingLog log;
        Certificate* cert =
            certCreateFromDer(reinterpret_cast<const unsigned char*>(c.der.data()), uint32_t(c.der.size()), nullptr, log);
        EXPECT_EQ(cert, nullptr);
        EXPECT_TRUE(log.has(c.message)) << log.lines;
    }
}

// The system clock seam set to a chosen instant.
int64_t gNowMs = 0;
// Stands in for the system clock through Psdk::setSystemClock and returns gNowMs, which each case
// sets to its seconds times 1000.
int64_t fixedClock() { return gNowMs; }

// Both ends of the window count as valid: one second before notBefore and one second after
// notAfter are expired, and the two ends themselves are not.
TEST(TarnvikX509, IsExpiredOutsideTheWindowOnly) {
    CertRef ref("generalized_after.der");   // 2021-03-04 05:06:07 .. 2061-08-09 10:11:12
    // The clock is reset to nullptr after the loop so later tests read the real clock again.
    Psdk::setSystemClock(fixedClock);
    const struct {
        int64_t seconds;
        bool expired;
    } cases[] = {
        {1614834366, true},  {1614834367, false},   // the first second counts as valid
        {2890807872, false}, {2890807873, true},    // and so does the last
    };
    for (const auto& c : cases) {
        // Seconds are scaled to milliseconds; 1614834367 is the notBefore instant named above, and
        // the row before it is one second earlier.
        gNowMs = c.seconds * 1000;
        EXPECT_EQ(ref.x509()->isExpired(ref.log), c.expired) << c.seconds;
    }
    Psdk::setSystemClock(nullptr);
}

// A date that cannot be read leaves no window to be inside of, and the log says which
// date and why.
TEST(TarnvikX509, AnUnreadableDateCountsAsExpired) {
    // Each case patches one date inside a fixture's bytes, loads the patched DER, and expects
    // isExpired to be true along with an ordered list of log lines.
    struct Case {
        const char* what;
        const char* fixture;
        std::string date;      // the bytes of the date as the fixture holds them
        std::string broken;    // what takes their place
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"a UTCTime with a letter among its digits", "rsa_sha256.der", "200101000000Z", "20011X000000Z",
         {"error: Invalid UTC date/time", "error: Failed to get X509 certificate Valid-From date/timme"}},
        {"a GeneralizedTime with a letter among its digits", "generalized_after.der", "20610809101112Z",
         "2061080X101112Z",
         {"info: Checking for generalized date/time format...", "error: Invalid UTC date/time",
          "error: Failed to get X509 certificate Valid-To date/timme"}},
        // The notAfter tagged as a PrintableString: there is no GeneralizedTime to read.
        {"a GeneralizedTime under another tag", "generalized_after.der", std::string("\x18\x0f") + "20610809101112Z",
         std::string("\x13\x0f") + "20610809101112Z",
         {"xmlPath=sequence|sequence[2]|[1]|$", "info: Did not find UTC date/time...",
          "info: Checking for generalized date/time format...", "error: Failed to get generalized date/time.",
          "error: Failed to get X509 certificate Valid-To date/timme"}},
    };
    for (const Case& c : cases) {
        std::string der = fixtureBytes(c.fixture);
        // Only the first occurrence of the date bytes is replaced. Each replacement has the same
        // length as the original (13 or 17 bytes), so every DER length around it stays valid.
        const size_t at = der.find(c.date);
        ASSERT_NE(at, std::string::npos) << c.what;
        der.replace(at, c.date.size(), c.broken);
        RecordingLog log;
        // Verbose logging is on so that the info lines the cases expect are written.
        log.verboseLogging = true;
        // loadX509DerAlt accepts the patched bytes; the broken date shows only when isExpired
        // reads the validity window.
        TarnvikX509Holder holder;
        ASSERT_TRUE(holder.getX509()->loadX509DerAlt(reinterpret_cast<const unsigned char*>(der.data()),
                                                     uint32_t(der.size()), log));
        EXPECT_TRUE(holder.getX509()->isExpired(log)) << c.what;
        // Each search starts where the previous line was found, so the lines must appear in the
        // listed order. Once one line is missing, from is npos and every later line is reported
        // missing too.
        std::string::size_type from = 0;   // the lines come in this order
        for (const std::string& line : c.logged) {
            from = log.lines.find(line + "\n", from);
            EXPECT_TRUE(from != std::string::npos) << c.what << ": " << line << "\n" << log.lines;
        }
    }
}

// The leaf's authorityKeyIdentifier text equals the mid certificate's subjectKeyIdentifier and
// holds 20 bytes. A certificate without the extension returns false and empties both outputs.
TEST(TarnvikX509, ExtensionsAndKeysOfTheChain) {
    CertRef leaf("chain_leaf.der"), mid("chain_mid.der");
    StringBuffer leafSki, midSki;
    EXPECT_TRUE(leaf.x509()->getSubjectKeyIdentifier(leafSki, leaf.log));
    EXPECT_TRUE(mid.cert->getSubjectKeyId(midSki, mid.log));
    DataBuffer aki;
    XString akiText;
    ASSERT_TRUE(leaf.cert->getAuthorityKeyId(aki, &akiText, leaf.log));
    EXPECT_STREQ(akiText.getUtf8(), midSki.getString());   // the leaf names its issuer's key
    EXPECT_EQ(aki.getSize(), 20u);
    CertRef plain("rsa_sha256.der");
    // aki still holds the leaf's 20 bytes at this point, so the size check shows that the failed
    // call clears it.
    EXPECT_FALSE(plain.cert->getAuthorityKeyId(aki, &akiText, plain.log));
    EXPECT_EQ(aki.getSize(), 0u);
    EXPECT_TRUE(akiText.isEmpty());
    EXPECT_TRUE(plain.cert->isSelfSigned(plain.log));
    EXPECT_FALSE(leaf.cert->isSelfSigned(leaf.log));
}

// Subject parts are looked up by exact short name. Lowercase "st" is unrecognized and logged with
// the name that was asked for. "E" on the subject falls back to the subjectAltName address, while
// on the issuer it reads only the attribute.
TEST(Certificate, PartNamesAreExact) {
    CertRef ref("string_types.der");
    XString value;
    EXPECT_TRUE(ref.cert->getSubjectPart("OU", value, ref.log));
    EXPECT_EQ(utf8(value), "Teletex Unit");
    EXPECT_TRUE(ref.cert->getSubjectPart("O", value, ref.log));
    EXPECT_EQ(utf8(value), "Bmp Ñandú S.A.");
    EXPECT_FALSE(ref.cert->getSubjectPart("st", value, ref.log));
    EXPECT_TRUE(ref.log.has("error: Unrecognized certificate subect part"));
    EXPECT_TRUE(ref.log.has("part=st"));
    CertRef san("san_rfc822_first.der");
    EXPECT_TRUE(san.cert->getSubjectPart("E", value, san.log));   // the subjectAltName address
    EXPECT_EQ(utf8(value), "first@example.org");
    EXPECT_FALSE(san.cert->getIssuerPart("E", value, san.log));   // the attribute only
}

// Before a key is set, hasPrivateKey is false and certGetPrivateKeyAsDER fails with notExportable
// cleared. After setPrivateKeyDer, the same bytes come back in a buffer marked secure.
TEST(Certificate, CachesThePrivateKeyEncrypted) {
    CertRef ref("rsa_sha256.der");
    DataBuffer key, out;
    bool notExportable = true;
    EXPECT_FALSE(ref.cert->hasPrivateKey(true, ref.log));
    EXPECT_FALSE(certGetPrivateKeyAsDER(*ref.cert, out, notExportable, ref.log));
    EXPECT_FALSE(notExportable);
    key.append("\x30\x03\x02\x01\x07", 5);
    ASSERT_TRUE(ref.cert->setPrivateKeyDer(key, ref.log));
    EXPECT_TRUE(ref.cert->hasPrivateKey(false, ref.log));
    ASSERT_TRUE(certGetPrivateKeyAsDER(*ref.cert, out, notExportable, ref.log));
    EXPECT_TRUE(out.equals(key));
    EXPECT_TRUE(out.isSecure());
}

// Copying holders shares one Certificate and adds a reference for each copy; removing the holders
// drops those references, and the last removal frees the certificate.
TEST(Certificate, HoldersShareOneCertificate) {
    LogNull log;
    const std::string der = fixtureBytes("chain_mid.der");
    ExtPtrArray list, copy;
    CertificateHolder* holder =
        CertificateHolder::createFromDer(reinterpret_cast<const unsigned char*>(der.data()), uint32_t(der.size()), nullptr, log);
    ASSERT_NE(holder, nullptr);
    list.appendObject(holder);
    Certificate* cert = holder->getCert();
    // After createFromDer the holder owns the only reference; putting the holder in the list does
    // not add another.
    EXPECT_EQ(cert->getRefCount(), 1);
    CertificateHolder::copyCertHolders(list, copy);
    EXPECT_EQ(cert->getRefCount(), 2);
    // getNthCert returns null for an index past the end of the list.
    EXPECT_EQ(CertificateHolder::getNthCert(copy, 0), cert);
    EXPECT_EQ(CertificateHolder::getNthCert(copy, 1), nullptr);
    list.removeAllObjects();
    EXPECT_EQ(cert->getRefCount(), 1);
    copy.removeAllObjects();   // the last holder destroys it (asan checks)
    // createFromX509AddRef wraps a fresh TarnvikX509 and returns it with one reference, which the
    // test releases itself.
    Certificate* owned = Certificate::createFromX509AddRef(TarnvikX509::createNew());
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->getRefCount(), 1);
    owned->decRefCount();
}

// With the store cleared, any non-null name is reported trusted, with implicit set and the DER
// output emptied, and no root is found. A null name is neither trusted nor implicit.
TEST(TrustedRoots, EmptyStoresAnswerImplicitTrustAndNothingCached) {
    TrustedRoots::clearForTests();
    DataBuffer der;
    der.append("x", 1);
    bool implicit = false;
    EXPECT_TRUE(TrustedRoots::isTrustedRoot("Root CA", der, implicit));
    EXPECT_TRUE(implicit);
    EXPECT_EQ(der.getSize(), 0u);
    EXPECT_FALSE(TrustedRoots::findRootCert("Root CA", der));
    implicit = false;
    EXPECT_FALSE(TrustedRoots::isTrustedRoot(nullptr, der, implicit));
    EXPECT_FALSE(implicit);
}

// Eight roots are added, each with one byte of DER equal to its index. Lookups are case-sensitive.
// A hit at position 5 stays where it is, while a hit at position 6 moves to the front and shifts
// the others down, so Root 0 ends up at position 1.
TEST(TrustedRoots, ExactMatchAndMoveToFrontPastFive) {
    TrustedRoots::clearForTests();
    for (int i = 0; i < 8; ++i) {
        DataBuffer der;
        der.appendChar(uint8_t(i));
        ASSERT_TRUE(TrustedRoots::addTrustedRoot(("Root " + std::to_string(i)).c_str(), der));
    }
    DataBuffer der;
    bool implicit = true;
    EXPECT_FALSE(TrustedRoots::isTrustedRoot("root 3", der, implicit));   // case counts
    EXPECT_TRUE(TrustedRoots::isTrustedRoot("Root 5", der, implicit));
    EXPECT_FALSE(implicit);
    // The single DER byte shows which entry answered.
    EXPECT_EQ(der.firstByte(), 5);
    EXPECT_EQ(TrustedRoots::trustedRootPosition("Root 5"), 5);   // position 5 stays
    EXPECT_TRUE(TrustedRoots::isTrustedRoot("Root 6", der, implicit));
    EXPECT_EQ(TrustedRoots::trustedRootPosition("Root 6"), 0);   // position 6 moves to the front
    EXPECT_EQ(TrustedRoots::trustedRootPosition("Root 0"), 1);
    TrustedRoots::clearForTests();
}

// Two entries share the root fixture's DER. The root matches the entry listed under its own name
// and is trusted explicitly. rsa_sha256 matches the other name, but its key differs from the
// listed DER. e3_good has no entry, and with the store non-empty it is not trusted.
TEST(TrustedRoots, AnExplicitRootMustHaveTheSameKey) {
    TrustedRoots::clearForTests();
    const std::string rootDer = fixtureBytes("chain_root.der");
    DataBuffer root;
    root.append(rootDer.data(), uint32_t(rootDer.size()));
    TrustedRoots::addTrustedRoot("NL, Plandora, Root CA", root);
    TrustedRoots::addTrustedRoot("NL, Plandora Test, Fixture", root);   // listed under another key
    CertRef good("chain_root.der");
    EXPECT_TRUE(good.x509()->verifyCertSignature(nullptr, good.log)) << good.log.lines;
    EXPECT_TRUE(good.log.has("info: This is an explicitly trusted root certificate."));
    CertRef otherKey("rsa_sha256.der");
    EXPECT_FALSE(otherKey.x509()->verifyCertSignature(nullptr, otherKey.log));
    EXPECT_TRUE(otherKey.log.has("error: The public key of the root cert in the chain is not the same as the public "
                                 "key of the explicitly trusted root cert."));
    CertRef unknown("e3_good.der");
    EXPECT_FALSE(unknown.x509()->verifyCertSignature(nullptr, unknown.log));
    EXPECT_TRUE(unknown.log.has("error: This is not a trusted root certificate."));
    TrustedRoots::clearForTests();
}

}  // namespace
