/*
 * Checks that distinguished-name text turns into the DER openssl req writes, compared as hex. It
 * also checks that unrecognized attribute names are logged and left out, and that DER turns back
 * into text in stored order with quoting kept. The first test is table-driven, and the last one
 * also covers an empty name.
 */
#include <gtest/gtest.h>

#include "foundation/XString.h"
#include "mail/pki/asn1/Asn1TestSupport.h"
#include "pki/x509/DistinguishedName.h"

namespace {

// One conversion case: the DN text and the expected DER as lower-case hex.
struct DnCase {
    const char* text;
    const char* der;   // hex
};

// "cn=alpha, X=1" gives the same DER as the empty string, so both of its attributes are dropped.
constexpr DnCase kDnText[] = {
    {"CN=alpha, O=beta, C=NL",
     "302c310e300c06035504030c05616c706861310d300b060355040a0c0462657461310b3009060355040613024e4c"},
    {"", "3000"},
    {"cn=alpha, X=1", "3000"},                                 // names are case-sensitive
    {"S=x", "300c310a300806035504080c0178"},                   // S and ST are one attribute
    {"ST=x", "300c310a300806035504080c0178"},
    {"CN=a@b", "300e310c300a06035504031603614062"},            // an at sign makes an IA5String
    {"DC=example", "301931173015060a0992268993f22c64011916076578616d706c65"},
    {"C=\xC3\x91", "300d310b300906035504060c02c391"},           // a high byte: UTF8String even for C
    {"O=\"a, b\"", "300f310d300b060355040a0c04612c2062"},       // quotes keep the comma
    {"O=a\\, b", "3010310e300c060355040a0c05615c2c2062"},      // the backslash stays
};

// Every row must convert successfully, and the row's text is printed with any mismatch.
TEST(DistinguishedName, TextToDerAsOpensslReqWrites) {
    for (const auto& c : kDnText) {
        RecordingLog log;
        DataBuffer der;
        ASSERT_TRUE(DistinguishedName_StringToDER(c.text, der, log)) << c.text;
        EXPECT_EQ(toHex(der.getData(), der.getSize()), std::string(c.der)) << c.text;
    }
}

// The conversion still succeeds, and the log carries the unknown attribute's name and value.
TEST(DistinguishedName, UnknownAttributesAreLoggedAndSkipped) {
    RecordingLog log;
    DataBuffer der;
    EXPECT_TRUE(DistinguishedName_StringToDER("cn=alpha", der, log));
    EXPECT_TRUE(log.has("error: Unrecognized distinguished name attribute."));
    EXPECT_TRUE(log.has("dnAttr=cn"));
    EXPECT_TRUE(log.has("dnValue=alpha"));
}

// Quoting, the DC attribute and the E attribute survive a round trip unchanged. An empty DN
// sequence gives empty text and logs an error.
TEST(DistinguishedName, DerBackToTextInStoredOrder) {
    RecordingLog log;
    DataBuffer der;
    ASSERT_TRUE(DistinguishedName_StringToDER("CN=alpha, O=\"beta, gamma\", DC=example, E=a@b.c", der, log));
    DistinguishedName dn;
    ASSERT_TRUE(dn.loadDer(der, log));
    XString text;
    dn.dn_toString(text, log);
    EXPECT_STREQ(text.getUtf8(), "CN=alpha, O=\"beta, gamma\", DC=example, E=a@b.c");
    DistinguishedName empty;
    der.clear();
    der.append("\x30\x00", 2);
    empty.loadDer(der, log);
    XString none;
    empty.dn_toString(none, log);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(log.has("error: Nothing in DistinguishedName"));
}

}  // namespace
