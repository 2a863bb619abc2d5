// The editable tree's BER decoder: the forms it accepts, the errors it names, and the
// nesting bound that keeps hostile input off the stack.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ExtPtrArray.h"
#include "pki/asn1/Asn1Decoder.h"
#include "mail/pki/asn1/Asn1TestSupport.h"

namespace {

struct DecodeCase {
    const char* name;
    const char* der;
    // The consumed count in each case is checked only when an item comes back.
    const char* tree;       // picture of the first item, "null" when refused
    uint32_t consumed;
    const char* logLine;    // a line the log must hold, or ""
};

// 1f 81 80 80 01 reads the base-128 groups 1, 0, 0, 1, which gives 2^21+1 = 2097153. For "nested
// indefinite" the 14 consumed octets include both 00 00 end markers. A few inputs appear twice so
// that two different log lines can each be checked. When a child fails inside "error inside a
// child keeps the parent", the parent still comes back, with no children and all six octets
// counted as consumed.
const DecodeCase kDecode[] = {
    {"empty sequence", "3000", "16{}", 2, ""},
    {"null", "0500", "5:", 2, ""},
    {"small integer", "020105", "2:05", 3, ""},
    {"long integer", "0205010203040506", "2:0102030405", 7, ""},
    {"indefinite sequence", "3080020101" "0000", "16{2:01}", 7, ""},
    {"nested indefinite", "30803080020101000002010200" "00", "16{16{2:01},2:02}", 14, ""},
    {"long tag number", "1f8180800100", "2097153:", 6, ""},
    {"tag of five octets", "1f8180808001" "00", "null", 0, "error: cannot parse BER tag > 4 octets"},
    {"five length octets", "30850000000001", "null", 0,
     "error: ASN.1 length cannot be more than 4 bytes in definite long-form."},
    {"not ASN.1 explained", "30850000000001", "null", 0, "error: as ASN.1, and this error occurs..."},
    {"truncated content", "04050102", "null", 0, "error: premature end of BER encoding (F2)"},
    {"truncated content numbers", "04050102", "null", 0, "numBytesLeft=2"},
    {"error inside a child keeps the parent", "300402050102", "16{}", 6,
     "error: premature end of BER encoding (F2)"},
    {"zero tag with a length", "0001", "null", 0, "error: error in BER encoding: tag is zero but length is not."},
    {"length octets missing", "3082", "null", 0, "error: premature end of BER encoding (D)"},
    {"content missing", "0401", "null", 0, "error: premature end of BER encoding (E)"},
    {"one octet", "30", "null", 0, "error: invalid length passed to BER decoder"},
    {"context constructed", "a0030201" "01", "c0{2:01}", 5, ""},
    {"only the first item", "020101020102", "2:01", 3, ""},
};

TEST(DecodeToAsn, ReadsTheFormsAndNamesTheErrors) {
    for (const DecodeCase& c : kDecode) {
        RecordingLog log;
        const std::string der = fromHex(c.der);
        // Starting at 99 makes sure a decoder that never writes the count cannot pass by accident.
        uint32_t consumed = 99;
        Asn1* item = DecodeToAsn(der.data(), uint32_t(der.size()), consumed, log);
        EXPECT_EQ(picture(item), c.tree) << c.name;
        if (item) {
            EXPECT_EQ(consumed, c.consumed) << c.name;
        }
        if (*c.logLine) {
            EXPECT_TRUE(log.has(c.logLine)) << c.name << "\n" << log.lines;
        }
        delete item;
    }
}

TEST(DecodeToAsn, EncodesDecodedDerBackAndIndefiniteAsDefinite) {
    // Each input must re-encode to exactly the octets consumed, so trailing octets such as the 83
    // 00 after 04 00 are not part of the comparison. The SET is also re-encoded in its original
    // order.
    const char* der[] = {"3000", "300a06035504030c0378797a0500", "a0030201ff", "1f818080010105",
                         "040083" "00", "31060201020201" "01"};
    for (const char* hex : der) {
        const std::string bytes = fromHex(hex);
        LogBase log;
        uint32_t consumed = 0;
        Asn1* item = DecodeToAsn(bytes.data(), uint32_t(bytes.size()), consumed, log);
        ASSERT_NE(item, nullptr) << hex;
        EXPECT_EQ(encoded(item), toHex(bytes.substr(0, consumed))) << hex;
        delete item;
    }
    const std::string indefinite = fromHex("308002010100" "00");
    LogBase log;
    uint32_t consumed = 0;
    Asn1* item = DecodeToAsn(indefinite.data(), uint32_t(indefinite.size()), consumed, log);
    // The decoded tree keeps no record of indefinite form, so encoding writes the definite length
    // 03.
    EXPECT_EQ(encoded(item), "3003020101");
    delete item;
}

TEST(DecodeToAsnShallow, KeepsConstructedContentUntilExpanded) {
    const std::string der = fromHex("30083006020101020102");
    LogBase log;
    Asn1* item = decodeToAsnShallow(der.data(), uint32_t(der.size()), log);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->hasRawContent());
    EXPECT_EQ(item->numChildren(), 0);
    EXPECT_EQ(encoded(item), toHex(der));
    // With false the expansion goes one level down, leaving the inner SEQUENCE raw; with true the
    // expansion is recursive.
    ASSERT_TRUE(item->expandRawContent(false, log));
    EXPECT_FALSE(item->hasRawContent());
    ASSERT_EQ(item->numChildren(), 1);
    EXPECT_TRUE(item->getChild(0)->hasRawContent());
    ASSERT_TRUE(item->getChild(0)->expandRawContent(true, log));
    EXPECT_EQ(picture(item), "16{16{2:01,2:02}}");
    EXPECT_EQ(encoded(item), toHex(der));
    EXPECT_TRUE(item->expandRawContent(true, log));   // nothing left to expand
    delete item;
}

TEST(DecodeBerItems, ReadsEveryItemUpToTheLimitAndStopsAtEndOfContents) {
    const std::string der = fromHex("020101020102050000000201" "03");
    ExtPtrArray list;
    list.ownsItems = true;
    LogBase log;
    uint32_t consumed = 0;
    // A limit of 0 reads 020101, 020102 and 0500, then stops at the 00 00 pair, which leaves the
    // trailing 0201 03 unread.
    EXPECT_TRUE(decodeBerItems(der.data(), uint32_t(der.size()), list, 0, true, consumed, log));
    EXPECT_EQ(list.getSize(), 3);
    EXPECT_EQ(consumed, 10u);   // through the end-of-contents pair
    list.removeAllObjects();
    EXPECT_TRUE(decodeBerItems(der.data(), uint32_t(der.size()), list, 2, true, consumed, log));
    EXPECT_EQ(list.getSize(), 2);
    EXPECT_EQ(consumed, 6u);
    RecordingLog nullLog;
    EXPECT_FALSE(decodeBerItems(nullptr, 4, list, 0, true, consumed, nullLog));
    EXPECT_TRUE(nullLog.has("error: null reference passed to BER decoder"));
}

// The indefinite form opens each level with 30 80 and closes it with 00 00. The definite form
// works from the inside out, wrapping the bytes built so far and switching to the two-octet 82
// length once they reach 128.
std::string nested(int levels, bool indefinite) {
    std::string der;
    if (indefinite) {
        for (int i = 0; i < levels; ++i) der += "\x30\x80";
        der += std::string("\x02\x01\x07", 3);
        for (int i = 0; i < levels; ++i) der += std::string(2, '\0');
        return der;
    }
    der = std::string("\x02\x01\x07", 3);
    for (int i = 0; i < levels; ++i) {
        std::string outer = "\x30";
        if (der.size() < 128) {
            outer += char(der.size());
        } else {
            outer += "\x82";
            outer += char(der.size() >> 8);
            outer += char(der.size() & 0xFF);
        }
        der = outer + der;
    }
    return der;
}

// Real certificates and messages nest a dozen levels; a peer's "30 80 30 80 ..." must not
// reach the end of the stack, and no level may decode the rest again one level up.
TEST(DecodeToAsn, RefusesNestingBeyondSixtyFourLevels) {
    for (bool indefinite : {false, true}) {
        {
            const std::string ok = nested(63, indefinite);   // 63 SEQUENCEs and the INTEGER: 64 levels
            LogBase log;
            uint32_t consumed = 0;
            Asn1* item = DecodeToAsn(ok.data(), uint32_t(ok.size()), consumed, log);
            EXPECT_NE(item, nullptr) << indefinite;
            EXPECT_EQ(consumed, ok.size());
            delete item;
        }
        // One more SEQUENCE than above, for 65 levels, which goes one past the bound.
        const std::string deep = nested(64, indefinite);
        RecordingLog log;
        uint32_t consumed = 0;
        EXPECT_EQ(DecodeToAsn(deep.data(), uint32_t(deep.size()), consumed, log), nullptr) << indefinite;
        EXPECT_TRUE(log.has("error: ASN.1 is nested too deeply.")) << log.lines;
    }
}

TEST(DecodeToAsn, RefusesAHundredThousandNestedSequences) {
    std::string der;
    // None of these sequences is ever closed, so the decoder can only stop by refusing at the
    // depth bound.
    for (int i = 0; i < 100000; ++i) der += "\x30\x80";
    RecordingLog log;
    uint32_t consumed = 0;
    EXPECT_EQ(DecodeToAsn(der.data(), uint32_t(der.size()), consumed, log), nullptr);
    EXPECT_TRUE(log.has("error: ASN.1 is nested too deeply."));
    EXPECT_LT(log.lines.size(), 2000u);   // one refusal, not one per level
}

}  // namespace
