// The XML form: what der_to_xml writes, that ClsXml reads it, and what fromXml makes of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "mail/pki/asn1/Asn1TestSupport.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/asn1/DerToXml.h"
#include "text/xml/ClsXml.h"

namespace {

// Decodes the hex as DER and returns what der_to_xml writes, or "fails" when it returns false.
// When external is given, it receives large OCTET STRING contents.
std::string xmlOf(const std::string& hex, ExtPtrArray* external = nullptr, bool firstOnly = false) {
    DataBuffer der;
    const std::string bytes = fromHex(hex);
    der.append(bytes.data(), uint32_t(bytes.size()));
    StringBuffer out;
    LogBase log;
    if (!der_to_xml(der, false, firstOnly, out, external, log)) return "fails";
    return out.getString();
}

struct XmlCase {
    const char* der;
    const char* xml;
};

// OCTET STRINGs and untyped primitives render as base64 plus CRLF, and strings as escaped text.
// Several top-level items are wrapped in one sequence. An empty OCTET STRING keeps both tags,
// while empty bit strings and empty untyped primitives self-close. T61 octets come out as UTF-8.
const XmlCase kXml[] = {
    {"020105", "<int>05</int>"},
    {"3006020101020102", "<sequence><int>01</int><int>02</int></sequence>"},
    {"030206c0", "<bits n=\"2\">C0</bits>"},
    {"0500", "<null />"},
    {"0101ff", "<bool>1</bool>"},
    {"a003020101", "<contextSpecific tag=\"0\" constructed=\"1\"><int>01</int></contextSpecific>"},
    {"8002abcd", "<contextSpecific tag=\"0\" constructed=\"0\">q80=\r\n</contextSpecific>"},
    {"180f32303236303130313030303030305a",
     "<universal tag=\"24\" constructed=\"0\">MjAyNjAxMDEwMDAwMDBa\r\n</universal>"},
    {"020101020102", "<sequence><int>01</int><int>02</int></sequence>"},
    {"0403010203", "<octets>AQID\r\n</octets>"},
    {"0400", "<octets></octets>"},
    {"06032a8648", "<oid>1.2.840</oid>"},
    {"0d03018648", "<relativeOid>1.840</relativeOid>"},
    {"0c04f09f9880", "<utf8>\xF0\x9F\x98\x80</utf8>"},
    {"0c07415426543c623e", "<utf8>AT&amp;T&lt;b&gt;</utf8>"},
    {"1605613c6f3e26", "<ia5>a&lt;o&gt;&amp;</ia5>"},
    {"130141", "<printable>A</printable>"},
    {"1401e9", "<t61>\xC3\xA9</t61>"},
    {"17025a5a", "<utctime>ZZ</utctime>"},
    {"3100", "<set></set>"},
    {"a000", "<contextSpecific tag=\"0\" constructed=\"1\"></contextSpecific>"},
    {"8000", "<contextSpecific tag=\"0\" constructed=\"0\" />"},
    {"210301 01ff", "<bool>0</bool>"},     // a constructed BOOLEAN has no value octet of its own
    {"2203020101", "<int>00</int>"},
    {"2300", "<bits n=\"0\" />"},
    {"6003020101", "<application tag=\"0\" constructed=\"1\"><int>01</int></application>"},
    {"df2001aa", "<private tag=\"32\" constructed=\"0\">qg==\r\n</private>"},
    {"020101 30050201", "<int>01</int>"},   // the decode stopped; what it had is rendered
};

TEST(DerToXml, WritesTheForm) {
    for (const XmlCase& c : kXml) {
        std::string hex = c.der;
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        EXPECT_EQ(xmlOf(hex), c.xml) << c.der;
    }
}

// Empty input and input whose only item fails to decode each give their own error line. Both
// failures also clear the "old" text already in out.
TEST(DerToXml, RefusesEmptyAndUndecodableInput) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "error: Failed to decode DER -- number of bytes in DER is zero."},
        {"0102ffff", "error: DER contains no ASN.1 nodes."},
    };
    for (const auto& [hex, line] : cases) {
        DataBuffer der;
        const std::string bytes = fromHex(hex);
        der.append(bytes.data(), uint32_t(bytes.size()));
        StringBuffer out;
        out.append("old");
        RecordingLog log;
        EXPECT_FALSE(der_to_xml(der, false, false, out, nullptr, log)) << hex;
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_TRUE(log.has(line)) << log.lines;
    }
}

// Contents over 256 octets go into external, and the element text is the index of the new buffer:
// 2, after the two entries already there. 256 octets stay inline, and without an external list
// even 257 are inlined.
TEST(DerToXml, KeepsLargeOctetStringsOutOfTheText) {
    ExtPtrArray external;
    external.ownsItems = true;
    external.appendPtr(DataBuffer::createNewObject());
    external.appendPtr(DataBuffer::createNewObject());
    // A header with a two-octet long-form length of 257, followed by 257 octets of 0xaa.
    const std::string large = "04820101" + std::string(257 * 2, 'a');
    EXPECT_EQ(xmlOf(large, &external), "<octets src=\"ext\">2</octets>");
    ASSERT_EQ(external.getSize(), 3);
    EXPECT_EQ(static_cast<DataBuffer*>(external.elementAt(2))->getSize(), 257u);
    const std::string limit = "04820100" + std::string(256 * 2, 'a');
    const std::string inline256 = xmlOf(limit, &external);
    EXPECT_EQ(inline256.substr(0, 8), "<octets>");
    // Octets of 0xaa base64 to runs of "qqqq". A CRLF between two runs shows that the inline text
    // is wrapped into lines.
    EXPECT_NE(inline256.find("qqqq\r\nqqqq"), std::string::npos);   // 80 columns
    EXPECT_EQ(external.getSize(), 3);
    EXPECT_EQ(xmlOf(large).substr(0, 8), "<octets>");
}

// Loads the XML text into a ClsXml document and hands it to Asn1::fromXml. It returns null if the
// load or the conversion fails.
Asn1* fromXmlText(const char* xml, LogBase& log) {
    ClsXml doc;
    StringBuffer text(xml);
    if (!doc.loadXml(text, true, log)) return nullptr;
    return Asn1::fromXml(doc, log);
}

TEST(Asn1FromXml, BuildsTheTree) {
    // Here each row's first field holds the XML and the second the expected DER hex of the rebuilt
    // tree. An int gains a leading zero octet when its top bit is set, and a universal tag 30
    // element comes back as a UTF8String.
    const XmlCase cases[] = {
        {"<sequence><oid>2.5.4.3</oid><utf8>x</utf8></sequence>", "300806035504030c0178"},
        {"<bits n=\"0\">C0</bits>", "030200c0"},
        {"<universal tag=\"30\">AEE=</universal>", "0c0141"},
        {"<int>FF</int>", "020200ff"},
        {"<bool>1</bool>", "0101ff"},
        {"<set><null /><octets>AQID</octets></set>", "310705000403010203"},
        {"<contextSpecific tag=\"3\" constructed=\"1\"><ia5>a</ia5></contextSpecific>", "a303160161"},
        {"<contextSpecific tag=\"1\" constructed=\"0\">q80=</contextSpecific>", "8102abcd"},
        {"<sequence><application tag=\"1\" constructed=\"0\" /><printable>P</printable></sequence>", "3003130150"},
    };
    for (const XmlCase& c : cases) {
        LogBase log;
        Asn1* item = fromXmlText(c.der, log);
        EXPECT_EQ(encoded(item), c.xml) << c.der;
        delete item;
    }
    // XML that fromXml turns into no tree at all: a lone application element, relativeOid,
    // universal tag 24, and an int with no text.
    for (const char* nothing : {"<application tag=\"1\" constructed=\"0\" />", "<relativeOid>1.2</relativeOid>",
                                "<universal tag=\"24\" constructed=\"0\">AA==</universal>", "<int></int>"}) {
        LogBase log;
        EXPECT_EQ(fromXmlText(nothing, log), nullptr) << nothing;
    }
    RecordingLog log;
    // A bits element without its n attribute is refused, and the specific reason is logged.
    EXPECT_EQ(fromXmlText("<bits>C0</bits>", log), nullptr);
    EXPECT_TRUE(log.has("error: XML is missing the 'n' attribute that specifies the number of bits in an ASN.1 "
                        "bitstring."));
}

// A name such as "AT&T <sales>" must come back as it went in, and must not become elements
// that the certificate paths would then read.
TEST(Asn1FromXml, StringsComeBackUnchanged) {
    // Each text must survive DER to XML to ClsXml and back to DER byte for byte. The loaded
    // document must also have no child elements, which shows the markup characters were escaped
    // rather than parsed.
    const char* texts[] = {"AT&T", "a<oid>2.5.4.3</oid>b", "x > y & z < w", "&amp;"};
    for (const char* text : texts) {
        for (Asn1* (*make)(const char*) : {Asn1::newUtf8String, Asn1::newIa5String, Asn1::newPrintableString}) {
            Asn1* original = make(text);
            DataBuffer der;
            LogBase log;
            ASSERT_TRUE(original->encodeBer(der, log));
            StringBuffer xml;
            ASSERT_TRUE(der_to_xml(der, false, false, xml, nullptr, log));
            ClsXml doc;
            ASSERT_TRUE(doc.loadXml(xml, true, log)) << xml.getString();
            EXPECT_EQ(doc.numChildren(), 0) << xml.getString();
            Asn1* back = Asn1::fromXml(doc, log);
            EXPECT_EQ(encoded(back), encoded(original)) << text;
            delete back;
            delete original;
        }
    }
}

TEST(Asn1FromXml, RefusesNestingTheDecoderWouldRefuse) {
    std::string xml;
    // 70 nested sequences, past the decoder's bound. fromXml still returns a tree, but it logs the
    // same nesting error the decoder gives.
    for (int i = 0; i < 70; ++i) xml += "<sequence>";
    for (int i = 0; i < 70; ++i) xml += "</sequence>";
    RecordingLog log;
    Asn1* item = fromXmlText(xml.c_str(), log);
    ASSERT_NE(item, nullptr);   // the levels beyond the bound are left out
    EXPECT_TRUE(log.has("error: ASN.1 is nested too deeply."));
    delete item;
}

}  // namespace
