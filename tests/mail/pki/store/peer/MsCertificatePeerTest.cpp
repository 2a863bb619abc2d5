// openssl writes the extensions; what the context reads of them is compared with the values
// given to openssl.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "mail/pki/store/StoreTestSupport.h"
#include "pki/store/MsCertificate.h"
#include "pki/store/StoreReader.h"

namespace {

// Lower-case hex, two digits per byte, e.g. bytes 0A 0B 0C give "0a0b0c", the form the table's key
// ids use. An empty buffer gives "".
std::string hex(const DataBuffer& bytes) {
    std::string out;
    char digits[3];
    for (uint32_t i = 0; i < bytes.getSize(); ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes.getData()[i]);
        out += digits;
    }
    return out;
}

// One leaf: the extension lines handed to openssl and what the reader must return for them.
struct ExtensionCase {
    const char* name;
    const char* extensions;   // the leaf's openssl extension lines ("" for none)
    // The first email entry of subjectAltName, or "" when there is none.
    const char* rfc822Name;
    const char* subjectKeyId;
    const char* authorityKeyId;
    bool hasUsage;
    bool secureEmail;
};

// The "all" row expects authority key id c0ffee because authorityKeyIdentifier=keyid copies the
// CA's subject key identifier. The "none" row gives the leaf no extension file content at all.
constexpr ExtensionCase kCases[] = {
    {"all", "subjectAltName=DNS:mail.example.org,email:ana@example.org,email:b@example.org\\n"
            "subjectKeyIdentifier=0A0B0C\\nauthorityKeyIdentifier=keyid\\n"
            "extendedKeyUsage=clientAuth,emailProtection\\n",
     "ana@example.org", "0a0b0c", "c0ffee", true, true},
    {"dns only", "subjectAltName=DNS:mail.example.org\\nextendedKeyUsage=serverAuth\\n"
                 "subjectKeyIdentifier=none\\nauthorityKeyIdentifier=none\\n",
     "", "", "", true, false},
    // The address after three host names is still the first rfc822Name; an authority named
    // by its issuer and serial only has no key id.
    {"address late, authority by name", "subjectAltName=DNS:a.example.org,DNS:b.example.org,DNS:c.example.org,"
                                        "email:eva@example.org\\nauthorityKeyIdentifier=issuer:always\\n"
                                        "subjectKeyIdentifier=none\\nextendedKeyUsage=emailProtection\\n",
     "eva@example.org", "", "", true, true},
    {"none", "", "", "", "", false, false},
};

class ContextExtensions : public StoreFolders {};

TEST_F(ContextExtensions, AreReadFromTheCertificateAndEmptyWhenAbsent) {
    // The CA, with a fixed subject key identifier, and the leaf's request are made once. Each row
    // signs that same request with its own extension file.
    inScratch("openssl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -subj '/CN=Mail CA' -days 30"
              "    -addext subjectKeyIdentifier=C0FFEE -out ca.pem"
              " && openssl req -newkey rsa:1024 -nodes -keyout leaf.key -subj '/CN=Ana' -out leaf.csr");
    for (const ExtensionCase& c : kCases) {
        // printf turns the table's backslash-n into real newlines in leaf.ext, and the signed leaf
        // comes back as DER on standard output.
        const std::string der =
            inScratch(std::string("printf '") + c.extensions + "' > leaf.ext" +
                      " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 5 -days 30"
                      "    -extfile leaf.ext -outform DER");
        ASSERT_FALSE(der.empty()) << c.name;
        LogNull quiet;
        const CertContext context = StoreReader::certificateFromDer(
            reinterpret_cast<const unsigned char*>(der.data()), uint32_t(der.size()), quiet);
        ASSERT_TRUE(context) << c.name;

        XString rfc822;
        MsCertificate::getRfc822Name(context, rfc822);
        EXPECT_STREQ(rfc822.getUtf8(), c.rfc822Name) << c.name;
        DataBuffer subjectKeyId, authorityKeyId;
        MsCertificate::getKeyIds(context, subjectKeyId, authorityKeyId);
        EXPECT_EQ(hex(subjectKeyId), c.subjectKeyId) << c.name;
        EXPECT_EQ(hex(authorityKeyId), c.authorityKeyId) << c.name;
        // The outputs start as the opposite of the expected values, so a getter that leaves them
        // untouched fails.
        bool hasUsage = !c.hasUsage, secureEmail = !c.secureEmail;
        MsCertificate::getSecureEmailUsage(context, hasUsage, secureEmail);
        EXPECT_EQ(hasUsage, c.hasUsage) << c.name;
        EXPECT_EQ(secureEmail, c.secureEmail) << c.name;
    }
    // No context: nothing, and the outs are cleared.
    XString rfc822;
    rfc822.appendUtf8("stale");
    MsCertificate::getRfc822Name(nullptr, rfc822);
    EXPECT_TRUE(rfc822.isEmpty());
    DataBuffer subjectKeyId, authorityKeyId;
    subjectKeyId.append("x", 1);
    authorityKeyId.append("x", 1);
    MsCertificate::getKeyIds(nullptr, subjectKeyId, authorityKeyId);
    EXPECT_EQ(subjectKeyId.getSize() + authorityKeyId.getSize(), 0u);
    bool hasUsage = true, secureEmail = true;
    // Both flags start true, so the check passes only if the call writes false to each.
    MsCertificate::getSecureEmailUsage(nullptr, hasUsage, secureEmail);
    EXPECT_FALSE(hasUsage || secureEmail);
}

}  // namespace
