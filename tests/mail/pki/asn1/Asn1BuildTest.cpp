// The editable tree's constructors, readers and DER encoder.
#include <gtest/gtest.h>

#include <string>

#include "foundation/StringBuffer.h"
#include "mail/pki/asn1/Asn1TestSupport.h"
#include "pki/asn1/Asn1Decoder.h"

namespace {

// Each case owns the item its constructor returned until the loop below deletes it; a constructor
// that returns null makes encoded() give "fails", so the case fails its check instead of crashing.
struct BuildCase {
    const char* name;
    Asn1* item;
    const char* der;
};

TEST(Asn1Constructors, EncodeToDer) {
    // Both arrays have their top bit set in the first octet, so the unsigned constructor must put
    // a 00 octet in front, giving three content octets for two input bytes.
    const unsigned char big[] = {0x80, 0x01};
    const unsigned char some[] = {0xAB, 0xCD, 0xEF, 0x01, 0x23};
    // Integers take the shortest two's-complement form: 128 needs 00 80 because 80 alone reads as
    // -128, and -129 needs ff 7f. Bit strings begin with an unused-bits octet of 00. An OID's
    // first two arcs become one subidentifier, 40*first+second: "2.5" gives 85 (0x55), and "2.100"
    // gives 180, written in base 128 as 81 34. The arc 4294967295 fills 32 bits and so takes five
    // base-128 octets. Tag 40 is above 30, so it takes the long form bf 28.
    const BuildCase cases[] = {
        {"integer 0", Asn1::newInteger(0), "020100"},
        {"integer 127", Asn1::newInteger(127), "02017f"},
        {"integer 128", Asn1::newInteger(128), "02020080"},
        {"integer 256", Asn1::newInteger(256), "02020100"},
        {"integer -1", Asn1::newInteger(-1), "0201ff"},
        {"integer -128", Asn1::newInteger(-128), "020180"},
        {"integer -129", Asn1::newInteger(-129), "0202ff7f"},
        {"integer -256", Asn1::newInteger(-256), "0202ff00"},
        {"integer min", Asn1::newInteger(INT32_MIN), "020480000000"},
        {"unsigned with top bit", Asn1::newUnsignedInteger(big, 2), "0203008001"},
        {"bit string", Asn1::newBitString(some, 2), "030300abcd"},
        {"empty bit string", Asn1::newBitString(nullptr, 0), "0300"},
        {"octet string", Asn1::newOctetString(some, 5), "0405abcdef0123"},
        {"boolean", Asn1::newBoolean(true), "0101ff"},
        {"null", Asn1::newNull(), "0500"},
        {"rsa oid", Asn1::newOid("1.2.840.113549.1.1.1"), "06092a864886f70d010101"},
        {"oid over 80", Asn1::newOid("2.100.3"), "0603813403"},
        {"oid trimmed with a final dot", Asn1::newOid(" 2.5.4.3.\r\n"), "0603550403"},
        {"oid of two arcs", Asn1::newOid("2.5"), "060155"},
        {"largest arc", Asn1::newOid("1.2.4294967295"), "06062a8fffffff7f"},
        {"utf8", Asn1::newUtf8String("x"), "0c0178"},
        {"printable", Asn1::newPrintableString("AB"), "13024142"},
        {"t61", Asn1::newT61String(nullptr), "1400"},
        {"ia5", Asn1::newIa5String("a@b"), "1603614062"},
        {"utc time", Asn1::newUtcTime("260101000000Z"), "170d3236303130313030303030305a"},
        {"context primitive", Asn1::newContextPrimitive(0, nullptr), "8000"},
        {"context constructed", Asn1::newContextConstructed(40), "bf2800"},
    };
    for (const BuildCase& c : cases) {
        EXPECT_EQ(encoded(c.item), c.der) << c.name;
        delete c.item;
    }
}

TEST(Asn1Constructors, RefuseWhatTheyCannotRepresent) {
    // The refusals cover a single arc, an empty arc, non-digits, a first arc above 2, a second arc
    // of 40 under first arc 1, an arc past 32 bits, a sign, empty text and null. Yet "
    // 2.5.4.3.\r\n" above is accepted, so the trimming tolerates surrounding space and one final
    // dot but never an arc that is missing.
    const char* badOids[] = {"1", "1.", "x.2", "1..2", "1.2.x", "3.1", "1.40", "1.2.4294967296", "1.2.-3", "", nullptr};
    for (const char* text : badOids) EXPECT_EQ(Asn1::newOid(text), nullptr) << (text ? text : "null");
    std::string longOid = "1.2";
    // Every arc here is valid on its own, so the refusal shows that the constructor also limits
    // the total content length.
    for (int i = 0; i < 110; ++i) longOid += ".4294967295";   // 550 octets of content
    EXPECT_EQ(Asn1::newOid(longOid.c_str()), nullptr);
    // Null data with a nonzero length gives null rather than a read through the null pointer.
    EXPECT_EQ(Asn1::newUnsignedInteger(nullptr, 3), nullptr);
}

TEST(Asn1Constructors, NowIsAUtcTimeOfThirteenCharacters) {
    // Whether the input is the clock or a four-character text, the content comes out as thirteen
    // characters ending in Z.
    for (Asn1* item : {Asn1::newUtcTimeNow(), Asn1::newUtcTime("9901")}) {
        DataBuffer text;
        item->getContentBytes(text);
        ASSERT_EQ(text.getSize(), 13u);
        EXPECT_EQ(text.lastByte(), 'Z');
        delete item;
    }
}

TEST(Asn1Tree, KeepsChildrenInTheOrderAppended) {
    Asn1* set = Asn1::newSet();
    EXPECT_TRUE(set->appendChild(Asn1::newInteger(2)));
    EXPECT_TRUE(set->appendChild(Asn1::newInteger(1)));
    // A refused child stays with the caller, which is why orphan is deleted separately after the
    // leaf refuses it.
    EXPECT_FALSE(set->appendChild(nullptr));
    Asn1* leaf = Asn1::newNull();
    Asn1* orphan = Asn1::newNull();
    EXPECT_FALSE(leaf->appendChild(orphan));
    delete orphan;
    // The SET keeps the order of appending (2, then 1) and is not sorted into DER set order.
    EXPECT_EQ(encoded(set), "3106020102020101");
    EXPECT_EQ(set->getChild(2), nullptr);
    EXPECT_EQ(set->getChild(-1), nullptr);
    delete set;
    delete leaf;
}

TEST(EncodeBerLength, UsesTheShortestForm) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "00"}, {127, "7f"}, {128, "8180"}, {300, "82012c"}, {0x10000, "83010000"}, {0xFFFFFFFF, "84ffffffff"}};
    // Below 128 the length is one octet. Otherwise the first octet is 0x80 plus the number of
    // big-endian octets that follow: 300 is 0x012c, so it encodes as 82 01 2c.
    for (const auto& [length, hex] : cases) {
        DataBuffer out;
        encodeBerLength(length, out);
        EXPECT_EQ(hexOf(out), hex) << length;
    }
    const std::string content(300, 'x');
    Asn1* item = Asn1::newOctetString(content.data(), 300);
    // The item's encoder uses the same length form: tag 04, then 82 01 2c before its 300 content
    // octets.
    EXPECT_EQ(encoded(item).substr(0, 8), "0482012c");
    delete item;
}

// The consumed count and the log are dropped here, and null comes back when decoding fails.
Asn1* decode(const std::string& hex) {
    const std::string der = fromHex(hex);
    LogBase log;
    uint32_t consumed = 0;
    return DecodeToAsn(der.data(), uint32_t(der.size()), consumed, log);
}

TEST(Asn1Readers, ReadIntegersBitStringsAndOids) {
    struct IntegerCase {
        const char* der;
        const char* bytes;
        const char* decimal;   // getMpInt, or "" when it fails
    };
    // Each expected value shows the read replacing the "junk" already in the buffer. getMpInt
    // reads the octets as an unsigned magnitude, so ff00 gives 65280, and an INTEGER with no
    // content octets fails.
    const IntegerCase integers[] = {
        {"020105", "05", "5"},
        {"020300ff80", "ff80", "65408"},    // the 00 before FF 8x is dropped
        {"020300ff7f", "00ff7f", "65407"},
        {"0202ff00", "ff00", "65280"},      // negative numbers read as their octets
        {"0200", "", ""},
    };
    for (const IntegerCase& c : integers) {
        Asn1* item = decode(c.der);
        ASSERT_NE(item, nullptr) << c.der;
        DataBuffer bytes;
        bytes.appendStr("junk");
        item->getIntegerBytes(bytes);
        EXPECT_EQ(hexOf(bytes), c.bytes) << c.der;
        mp_int n;
        ASSERT_EQ(mp_init(&n), MP_OKAY);
        if (*c.decimal) {
            ASSERT_TRUE(item->getMpInt(n)) << c.der;
            char text[64];
            ASSERT_EQ(mp_to_radix(&n, text, sizeof text, nullptr, 10), MP_OKAY);
            EXPECT_STREQ(text, c.decimal);
        } else {
            EXPECT_FALSE(item->getMpInt(n)) << c.der;
        }
        mp_clear(&n);
        delete item;
    }

    struct BitCase {
        const char* der;
        bool integer;
        const char* logLine;
    };
    // The first case's bit string holds 00 (no unused bits) followed by a whole INTEGER, 02 01 07,
    // which is read as 7. The last case's inner INTEGER claims five octets where only one is left,
    // and the third case is an OCTET STRING, not a bit string.
    const BitCase bits[] = {
        {"0304000201" "07", true, ""},
        {"0301" "00", false, "error: ASN.1 is empty."},
        {"0403020107", false, "error: Failed to get bit string from ASN.1"},
        {"030400020507", false, "error: premature end of BER encoding (F2)"},
    };
    for (const BitCase& c : bits) {
        Asn1* item = decode(c.der);
        ASSERT_NE(item, nullptr) << c.der;
        mp_int n;
        ASSERT_EQ(mp_init(&n), MP_OKAY);
        RecordingLog log;
        EXPECT_EQ(item->getBitStringInteger(n, log), c.integer) << c.der;
        if (c.integer) {
            EXPECT_EQ(mp_get_u32(&n), 7u);
        }
        if (*c.logLine) {
            EXPECT_TRUE(log.has(c.logLine)) << c.der << "\n" << log.lines;
        }
        mp_clear(&n);
        delete item;
    }

    // In 0603552a86 the final 86 has its continuation bit set and nothing after it, so only 2.5.42
    // is produced.
    const std::pair<const char*, const char*> oids[] = {
        {"0603550403", "2.5.4.3"},
        {"0603813403", "2.100.3"},
        {"06092a864886f70d010101", "1.2.840.113549.1.1.1"},
        {"0603552a86", "2.5.42"},            // the unfinished last subidentifier is left out
        {"06062a8fffffff7f", "1.2.4294967295"},
        {"06072a908080808000", ""},          // an arc of 2^32
        {"0600", ""},
        {"020105", ""},
    };
    for (const auto& [der, text] : oids) {
        Asn1* item = decode(der);
        ASSERT_NE(item, nullptr) << der;
        StringBuffer out;
        out.append("junk");
        // The result is true exactly when text is produced; on failure the buffer ends up empty
        // rather than keeping "junk".
        EXPECT_EQ(item->getOidText(out), *text != '\0') << der;
        EXPECT_STREQ(out.getString(), text) << der;
        delete item;
    }
}

TEST(Asn1Encoder, WritesRawContentAsItStands) {
    // A shallow item: its undecoded content goes out again byte for byte.
    const std::string der = fromHex("3009300302010104020304");
    LogBase log;
    // A shallow decode keeps the outer SEQUENCE's content undecoded, which the encoder must write
    // back unchanged.
    Asn1* item = decodeToAsnShallow(der.data(), uint32_t(der.size()), log);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(encoded(item), toHex(der));
    delete item;
}

}  // namespace
