// A digestedData from openssl cms -digest_create and a signedAndEnvelopedData that
// openssl asn1parse -genconf writes (no openssl command makes one) are known by their
// type, refused with that reason, and leave the container empty.
#include <gtest/gtest.h>

#include "mail/pki/pkcs7/Pkcs7TestSupport.h"
#include "pki/pkcs7/Pkcs7.h"

using namespace pkcs7_test;

namespace {

// The genconf description builds a ContentInfo of type signedAndEnvelopedData with empty recipient
// and signer sets, one SHA-256 digest algorithm, and an encryptedContentInfo under aes-128-cbc
// with a fixed IV; its encrypted content is plain text.
constexpr const char* kSignedAndEnveloped = R"(asn1=SEQUENCE:contentInfo
[contentInfo]
contentType=OID:pkcs7-signedAndEnvelopedData
content=EXPLICIT:0,SEQUENCE:signedAndEnveloped
[signedAndEnveloped]
version=INTEGER:1
recipientInfos=SET:none
digestAlgorithms=SET:digests
encryptedContentInfo=SEQUENCE:encryptedContentInfo
signerInfos=SET:none
[none]
[digests]
sha256=SEQUENCE:sha256
[sha256]
algorithm=OID:sha256
[encryptedContentInfo]
contentType=OID:pkcs7-data
algorithm=SEQUENCE:aes
encryptedContent=IMPLICIT:0,OCTETSTRING:cifrado
[aes]
algorithm=OID:aes-128-cbc
iv=FORMAT:HEX,OCTETSTRING:000102030405060708090a0b0c0d0e0f
)";

TEST(UnloadedKinds, DigestedAndSignedAndEnvelopedDataAreRefusedByType) {
    ScratchFolder scratch;
    const std::string message = scratch.write("message.txt", "resumen de esto");
    const std::string config = scratch.write("se.cnf", kSignedAndEnveloped);
    // The first case is a full ContentInfo, carrying the digestedData type OID.
    const std::string digested = runPeer("openssl cms -digest_create -md sha256 -binary -outform DER -in '" + message + "'");
    // -strparse 15 cuts out the structure at offset 15, the DigestedData without its ContentInfo
    // wrapper.
    const std::string bareDigested =
        runPeer("openssl cms -digest_create -binary -outform DER -in '" + message +
                "' | openssl asn1parse -inform DER -strparse 15 -noout -out /dev/stdout");
    const std::string signedAndEnveloped = runPeer("openssl asn1parse -genconf '" + config + "' -noout -out /dev/stdout");
    struct Case {
        const char* what;
        // A reference to the strings above, which outlive the loop.
        const std::string& der;
        int32_t defaultType;
        const char* typeId;
    };
    const Case cases[] = {
        {"digestedData", digested, 2, "typeId=5"},
        {"a bare DigestedData (its version is 0) with default type 5", bareDigested, 5, "typeId=5"},
        {"signedAndEnvelopedData", signedAndEnveloped, 2, "typeId=4"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.der.empty()) << c.what;
        Log log;
        Pkcs7 p7;
        // Loading needs no system certificates here, so nullptr is passed.
        EXPECT_FALSE(loadDer(p7, c.der, c.defaultType, nullptr, log)) << c.what;
        // The refusal must log the type id on the line after the reason.
        EXPECT_TRUE(log.has("error: This PKCS7 content type is not supported.\n" + std::string(c.typeId) + "\n"))
            << c.what << "\n" << log.lines;
        // The type must be recognized, not reported as an unexpected OID.
        EXPECT_FALSE(log.has("UnexpectedOid")) << c.what;
        // A refused load leaves typeId at 0 and both of these containers null.
        EXPECT_EQ(p7.typeId, 0) << c.what;
        EXPECT_EQ(p7.digestedData, nullptr) << c.what;
        EXPECT_EQ(p7.seData, nullptr) << c.what;
    }
}

}  // namespace
