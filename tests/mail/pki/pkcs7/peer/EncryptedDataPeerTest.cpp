// openssl pkcs12 -export -legacy writes the certificates as a password-encrypted
// encryptedData; loading it with the password gives back the bag that holds them.
#include <gtest/gtest.h>

#include <memory>

#include "mail/pki/pkcs7/Pkcs7TestSupport.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/pkcs7/AsnWalk.h"
#include "pki/pkcs7/Pkcs7.h"

using namespace pkcs7_test;

namespace {

// The encryptedData ContentInfo inside a PFX's authenticated safe.
std::string encryptedDataOf(const std::string& pfx, LogBase& log) {
    // The PFX is decoded first. In it, child 1 is the authSafe ContentInfo, its child 1 is the
    // [0], and that child's child 0 is the OCTET STRING holding the AuthenticatedSafe DER.
    uint32_t consumed = 0;
    std::unique_ptr<Asn1> root(DecodeToAsn(pfx.data(), uint32_t(pfx.size()), consumed, log));
    DataBuffer safe;
    asn_walk::appendLeafContents(asn_walk::child(asn_walk::child(asn_walk::child(root.get(), 1), 1), 0), safe);
    std::unique_ptr<Asn1> contents(DecodeToAsn(safe.getData(), safe.getSize(), consumed, log));
    // The first ContentInfo with the encryptedData OID is re-encoded and returned. If none is
    // found, or decoding failed, the result is an empty string.
    for (int32_t i = 0; contents && i < contents->numChildren(); ++i) {
        if (!asn_walk::oidIs(asn_walk::child(contents->getChild(i), 0), "1.2.840.113549.1.7.6")) continue;
        DataBuffer der;
        asn_walk::derOf(contents->getChild(i), der);
        return str(der);
    }
    return "";
}

TEST(EncryptedData, TheLegacyPkcs12CertificateBagsDecrypt) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    const std::string certDer = pki.sh("openssl x509 -in leaf1.pem -outform DER");
    // Each legacy certificate PBE is tried in turn. The key PBE stays 3DES, so only the
    // certificate bag's cipher changes.
    for (const char* pbe : {"PBE-SHA1-3DES", "PBE-SHA1-RC2-40", "PBE-SHA1-RC4-128", "PBE-SHA1-2DES", "PBE-SHA1-RC2-128"}) {
        Log log;
        const std::string pfx = pki.sh(std::string("openssl pkcs12 -export -legacy -certpbe ") + pbe +
                                       " -keypbe PBE-SHA1-3DES -in leaf1.pem -inkey leaf1.key -passout pass:clave");
        const std::string der = encryptedDataOf(pfx, log);
        ASSERT_FALSE(der.empty()) << pbe;
        Pkcs7 p7;
        DataBuffer in;
        put(in, der);
        bool gost = false;
        // The load uses the password "clave" and default type 6, and the loaded typeId must then
        // be 6.
        ASSERT_TRUE(p7.loadPkcs7Der(in, "clave", 6, gost, nullptr, log)) << pbe << "\n" << log.lines;
        ASSERT_EQ(p7.typeId, 6);
        // The decrypted bag holds the leaf certificate's DER somewhere among its bytes.
        EXPECT_NE(str(p7.encryptedData->content).find(certDer), std::string::npos) << pbe;
        Pkcs7 wrong;
        // With the wrong password, a load may still succeed with bytes that mean nothing. The test
        // asks only that the certificate not appear.
        EXPECT_FALSE(wrong.loadPkcs7Der(in, "otra", 6, gost, nullptr, log) &&
                     str(wrong.encryptedData->content).find(certDer) != std::string::npos)
            << pbe;
        // Whether the wrong-password load fails or not, encryptedData is null exactly when typeId
        // is 0.
        EXPECT_EQ(wrong.encryptedData == nullptr, wrong.typeId == 0) << "a failed load leaves the container empty";
    }
}

}  // namespace
