// Messages built by hand where a real one cannot show the case: odd shapes, a GOST
// digest, BMPString names, content in pieces, refused content types.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "mail/pki/pkcs7/Pkcs7TestSupport.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/asn1/DerToXml.h"
#include "pki/crypt/CryptoSettings2.h"
#include "pki/pkcs7/AsnBuild.h"
#include "pki/pkcs7/CryptoApiMessages.h"
#include "pki/pkcs7/Pkcs7.h"

using namespace asn_build;
using namespace pkcs7_test;

namespace {

Asn1* oid(const char* dotted) { return Asn1::newOid(dotted); }
Asn1* octets(const std::string& s) { return Asn1::newOctetString(s.data(), uint32_t(s.size())); }
// A digest AlgorithmIdentifier whose parameters are an explicit NULL.
Asn1* digestAlg(const char* dotted) { return sequence({oid(dotted), Asn1::newNull()}); }

// A Name holding one RDN with a single commonName attribute whose value is the given node.
Asn1* nameWithCn(Asn1* value) { return sequence({setOf({sequence({oid("2.5.4.3"), value})})}); }

Asn1* bmp(const std::u16string& text) {
    // A universal BMPString (tag 30) through its DER: the builders have no constructor for it.
    std::string be;
    // Each UTF-16 unit becomes two bytes, high byte first. For example, u"Ñandú CA" gives 8 units
    // and 16 bytes.
    for (char16_t c : text) be += {char(c >> 8), char(c & 0xFF)};
    DataBuffer der;
    der.appendChar(0x1E);
    // The length is written in the one-byte short form, so the text must stay under 128 bytes,
    // that is, at most 63 UTF-16 units.
    der.appendChar(uint8_t(be.size()));
    der.append(be.data(), uint32_t(be.size()));
    uint32_t consumed = 0;
    LogBase log;
    // The node decoded back from these bytes is the one returned, and the caller places it in a
    // larger tree.
    return DecodeToAsn(der.getData(), der.getSize(), consumed, log);
}

// version, sid, digest algorithm, [attributes], signature algorithm, signature.
Asn1* signerInfo(Asn1* serial, Asn1* issuerName, bool withAttributes) {
    // The attributes are a [0] holding one messageDigest attribute of 20 bytes. This is the digest
    // size that the loader is expected to report.
    Asn1* attrs = withAttributes
                      ? explicitTag(0, sequence({oid("1.2.840.113549.1.9.4"), setOf({octets(std::string(20, 'd'))})}))
                      : nullptr;
    // A null serial leaves the sid with the issuer alone, and the loader is expected to drop that
    // signer.
    Asn1* info = sequence({Asn1::newInteger(1),
                           serial ? sequence({issuerName, serial}) : sequence({issuerName}),
                           digestAlg("1.3.14.3.2.26")});
    if (attrs) appendAll(info, {attrs});
    appendAll(info, {digestAlg("1.2.840.113549.1.1.1"), octets("signature")});
    return info;
}

// A signedData ContentInfo whose SignedData has a version, the digest algorithms, the inner
// contentInfo and the signers, with no certificates between them.
Asn1* signedData(Asn1* digestAlgs, Asn1* contentInfo, Asn1* signers) {
    return sequence({oid("1.2.840.113549.1.7.2"),
                     explicitTag(0, sequence({Asn1::newInteger(1), digestAlgs, contentInfo, signers}))});
}

// An encryptedData of no content under the PBE with that salt and iteration count.
Asn1* encryptedData(const char* pbe, int32_t iterations) {
    // The content type is data, the algorithm carries the salt text "salt" and the given count,
    // and the [0] content is empty.
    return sequence({oid("1.2.840.113549.1.7.6"),
                     explicitTag(0, sequence({Asn1::newInteger(0),
                                              sequence({oid("1.2.840.113549.1.7.1"),
                                                        sequence({oid(pbe), sequence({octets("salt"),
                                                                                      Asn1::newInteger(iterations)})}),
                                                        Asn1::newContextPrimitive(0, nullptr)})}))});
}

struct Loaded {
    bool ok = false;
    bool useCryptoApi = false;
    // A pkcs7_test::Log, so that each test can search the text the loader wrote.
    Log log;
    Pkcs7 p7;
};

// The tree is encoded to DER and loaded with no password and no system certificates. A failing
// ASSERT here returns only from this helper, so the caller goes on with ok still false.
void load(Asn1* tree, Loaded& out, int32_t defaultType = 2) {
    // Owning the root frees the whole built tree when the load returns.
    std::unique_ptr<Asn1> owned(tree);
    DataBuffer der;
    ASSERT_TRUE(owned && owned->encodeBer(der, out.log));
    out.ok = out.p7.loadPkcs7Der(der, nullptr, defaultType, out.useCryptoApi, nullptr, out.log);
}

TEST(Pkcs7Load, SignedDataShapes) {
    // Three signers: one with a serial and attributes, one with no serial, and one with a
    // BMPString issuer and no attributes. The inner contentInfo has no [0], so the message loads
    // as detached.
    Loaded detached;
    load(signedData(setOf({digestAlg("1.3.14.3.2.26")}), sequence({oid("1.2.840.113549.1.7.1")}),
                    setOf({signerInfo(Asn1::newInteger(0x1234), nameWithCn(Asn1::newUtf8String("CA Uno")), true),
                           signerInfo(nullptr, nameWithCn(Asn1::newUtf8String("CA Dos")), true),
                           signerInfo(Asn1::newInteger(7), nameWithCn(bmp(u"Ñandú CA")), false)})),
         detached);
    ASSERT_TRUE(detached.ok) << detached.log.lines;
    EXPECT_TRUE(detached.log.has("This is a detached signature."));
    EXPECT_EQ(detached.p7.signedData->content.getSize(), 0u);
    ASSERT_EQ(detached.p7.signedData->signerInfos.getSize(), 2) << "the signer without a serial is dropped";
    auto* first = static_cast<SignerInfo*>(detached.p7.signedData->signerInfos.elementAt(0));
    // Index 1 holds the third signer of the DER, because the second was dropped.
    auto* third = static_cast<SignerInfo*>(detached.p7.signedData->signerInfos.elementAt(1));
    // The serial 0x1234 comes back as hex text with no prefix.
    EXPECT_STREQ(first->serialNumber.getUtf8(), "1234");
    EXPECT_STREQ(first->issuerCN.getUtf8(), "CA Uno");
    EXPECT_EQ(first->messageDigest.getSize(), 20u);
    EXPECT_STREQ(third->issuerCN.getUtf8(), "Ñandú CA");
    EXPECT_TRUE(detached.log.has("bmpStr2=Ñandú CA\n"));
    EXPECT_EQ(third->messageDigest.getSize(), 0u);
    // One attributes entry per SignerInfo of the DER, the dropped one included.
    ASSERT_EQ(detached.p7.authAttrDers.getSize(), 3);
    // The stored attributes begin with the SET OF tag 0x31, not the [0] they carried in the
    // message. This is the form that a signature over signed attributes covers.
    EXPECT_EQ(static_cast<DataBuffer*>(detached.p7.authAttrDers.elementAt(0))->firstByte(), 0x31);
    // The signer without attributes gets an empty entry, so the entries keep their positions
    // against the DER's SignerInfos.
    EXPECT_EQ(static_cast<DataBuffer*>(detached.p7.authAttrDers.elementAt(2))->getSize(), 0u);

    Loaded pieces;
    // The contentInfo has a third element after its [0], which the loader refuses instead of
    // ignoring.
    load(signedData(setOf({digestAlg("2.16.840.1.101.3.4.2.1")}),
                    sequence({oid("1.2.840.113549.1.7.1"), explicitTag(0, octets("first,")), octets("ignored")}),
                    setOf({})),
         pieces);
    EXPECT_FALSE(pieces.ok) << "a contentInfo of three elements";
    // The contentInfo itself is shown in the XML form.
    EXPECT_TRUE(pieces.log.has("Unexpected ContentInfo..\nContentInfoXml=<sequence><oid>1.2.840.113549.1.7.1</oid>"
                               "<contextSpecific tag=\"0\" constructed=\"1\"><octets>Zmlyc3Qs"))
        << pieces.log.lines;

    Loaded gost;
    // A GOST digest algorithm makes the load stop and ask for CryptoAPI. The typeId then stays 0,
    // as for any failed load.
    load(signedData(setOf({digestAlg("1.2.643.2.2.9")}), sequence({oid("1.2.840.113549.1.7.1")}), setOf({})), gost);
    EXPECT_FALSE(gost.ok);
    EXPECT_TRUE(gost.useCryptoApi);
    EXPECT_EQ(gost.p7.typeId, 0);
}

TEST(Pkcs7Load, OpaqueContentInPiecesIsJoined) {
    // A BER constructed OCTET STRING inside the [0], as streaming signers write.
    DataBuffer der;
    // One constructed, indefinite-length OCTET STRING made of two primitive pieces. The loader is
    // expected to join them into "abc123".
    der.appendEncoded("2480" "0403616263" "0403313233" "0000", "hex");
    uint32_t consumed = 0;
    LogBase quiet;
    Asn1* pieces = DecodeToAsn(der.getData(), der.getSize(), consumed, quiet);
    Loaded opaque;
    // An empty set of digest algorithms does not stop the load.
    load(signedData(setOf({}), sequence({oid("1.2.840.113549.1.7.1"), explicitTag(0, pieces)}),
                    setOf({signerInfo(Asn1::newInteger(9), nameWithCn(Asn1::newUtf8String("CA")), false)})),
         opaque);
    ASSERT_TRUE(opaque.ok) << opaque.log.lines;
    EXPECT_EQ(str(opaque.p7.signedData->content), "abc123");
}

TEST(Pkcs7Load, RefusedKindsAndShapes) {
    struct Case {
        const char* what;
        Asn1* tree;
        const char* logged;
    };
    // Each tree is loaded with default type 3. Each one must fail, leave typeId at 0, and log the
    // given text.
    const Case cases[] = {
        {"authenticatedData, no PKCS#7 kind",
         sequence({oid("1.2.840.113549.1.9.16.1.2"), explicitTag(0, sequence({Asn1::newInteger(0)}))}),
         "UnexpectedOid"},
        {"a RecipientInfo of three parts",
         sequence({oid("1.2.840.113549.1.7.3"),
                   explicitTag(0, sequence({Asn1::newInteger(0),
                                            setOf({sequence({Asn1::newInteger(0), sequence({}), octets("k")})}),
                                            sequence({oid("1.2.840.113549.1.7.1"), digestAlg("2.16.840.1.101.3.4.1.2"),
                                                      octets("x")})}))}),
         "Expected 4 parts in RecipientInfo"},
        {"an unknown PBE", encryptedData("1.2.840.113549.1.12.1.9", 1), "Cannot password decrypt using this algorithm"},
        {"a PBE iteration count far beyond use", encryptedData("1.2.840.113549.1.12.1.3", 0x7FFFFFFF),
         "PKCS12 iteration count is too large."},
        {"data whose [0] holds no OCTET STRING", sequence({oid("1.2.840.113549.1.7.1"), explicitTag(0, sequence({}))}),
         "PKCS7 Data -- contextSpecific child should be octets"},
    };
    for (const Case& c : cases) {
        Loaded loaded;
        load(c.tree, loaded, 3);
        EXPECT_FALSE(loaded.ok) << c.what;
        EXPECT_EQ(loaded.p7.typeId, 0) << c.what;
        EXPECT_TRUE(loaded.log.has(c.logged)) << c.what << "\n" << loaded.log.lines;
    }
}

// Every CryptoAPI routine returns false here, leaves the output buffer empty and logs that
// CryptoAPI is missing. Filling out with "stale" before a call checks that the routine empties it.
TEST(CryptoApiMessages, EveryRoutineFailsCleanlyHere) {
    CryptoSettings2 settings;
    DataBuffer in, out;
    put(in, "message");
    ExtPtrArray certs;
    certs.ownsItems = true;
    const auto check = [&](const char* routine, bool result, Log& log) {
        EXPECT_FALSE(result) << routine;
        EXPECT_EQ(out.getSize(), 0u) << routine;
        EXPECT_TRUE(log.has("CryptoAPI is not available on this platform.")) << routine;
    };
    // Each routine gets its own log, so a message logged by one call cannot satisfy the check of
    // another.
    Log a, b, c, d, e, f;
    put(out, "stale");
    check("msDecrypt1", msDecrypt1(in, out, &certs, a), a);
    put(out, "stale");
    check("msVerifySignature", msVerifySignature(settings, in, out, certs, b), b);
    put(out, "stale");
    check("msEncrypt", msEncrypt(settings, "x", 1, out, certs, c), c);
    // msVerifyDetachedSignature takes no output buffer, so out is emptied by hand for the check
    // that follows.
    out.clear();
    check("msVerifyDetachedSignature", msVerifyDetachedSignature(settings, in, "x", 1, certs, d), d);
    check("msDecryptInner", msDecryptInner(in, out, nullptr, e), e);
    check("msDecryptInnerAlt", msDecryptInnerAlt(in, out, nullptr, f), f);
}

}  // namespace

namespace {

TEST(Pkcs7LoadXml, TheXmlFormWithExternalBlocksLoadsAsTheDerDoes) {
    // The content is large enough to be expected to go to an external block rather than stay
    // inline in the XML.
    const std::string content(5000, 'c');
    std::unique_ptr<Asn1> tree(signedData(
        setOf({digestAlg("1.3.14.3.2.26")}), sequence({oid("1.2.840.113549.1.7.1"), explicitTag(0, octets(content))}),
        setOf({signerInfo(Asn1::newInteger(0x42), nameWithCn(Asn1::newUtf8String("CA Xml")), true)})));
    Log log;
    DataBuffer der;
    ASSERT_TRUE(tree->encodeBer(der, log));
    ExtPtrArray external;
    external.ownsItems = true;
    StringBuffer xml;
    ASSERT_TRUE(der_to_xml(der, true, true, xml, &external, log));
    ASSERT_GT(external.getSize(), 0) << "the content went to a block";
    Pkcs7 fromXml;
    bool gost = false;
    // Loading from XML consumes the text, and afterwards its content must match what went in.
    ASSERT_TRUE(fromXml.loadPkcs7Xml(xml, &external, true, nullptr, gost, log)) << log.lines;
    EXPECT_EQ(xml.getSize(), 0u) << "the text is released once parsed";
    EXPECT_EQ(str(fromXml.signedData->content), content);
    Pkcs7 fromDer;
    ASSERT_TRUE(fromDer.loadPkcs7Der(der, nullptr, 2, gost, nullptr, log));
    // Both load paths must keep the same signed-attribute DER.
    ASSERT_EQ(fromXml.authAttrDers.getSize(), 1);
    EXPECT_TRUE(static_cast<DataBuffer*>(fromXml.authAttrDers.elementAt(0))
                    ->equals(*static_cast<DataBuffer*>(fromDer.authAttrDers.elementAt(0))));

    // The octets point at an external block that the array cannot supply, so the load must fail
    // with "Missing external block."
    StringBuffer missing("<sequence><oid>1.2.840.113549.1.7.1</oid><contextSpecific tag=\"0\" constructed=\"1\">"
                         "<octets src=\"ext\">7</octets></contextSpecific></sequence>");
    EXPECT_FALSE(fromXml.loadPkcs7Xml(missing, &external, false, nullptr, gost, log));
    EXPECT_TRUE(log.has("Missing external block."));
}

}  // namespace
