// The typed item tree: contents converted by type, merged constructed OCTET STRINGs,
// the abort flag, and the nesting bound.
#include <gtest/gtest.h>

#include <string>

#include <algorithm>

#include "foundation/ArrayAlloc.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"
#include "mail/pki/asn1/Asn1TestSupport.h"
#include "pki/asn1/AsnConvert.h"
#include "pki/asn1/AsnItemDecoder.h"

namespace {

// Picture of a typed item: class prefix and tag, then the block by kind.
std::string itemPicture(const AsnItem* item) {
    // A null item pictures as "null", which is how the case table spells a failed decode.
    if (!item) return "null";
    // The picture starts with the class prefix and the decimal tag. Universal items have no prefix
    // ("16" is a SEQUENCE) and context items get "c" ("c48"), as the expected trees show.
    std::string text = classPrefix(item->getClass()) + std::to_string(item->getTag());
    // Constructed items list their sub-items recursively, separated by commas inside braces, so
    // "16{2:05}" is a sequence holding one item of tag 2 with content 05.
    if (item->isConstructed()) {
        text += "{";
        for (int32_t i = 0; i < item->numSubItems(); ++i) text += (i ? "," : "") + itemPicture(item->getSubItem(i));
        return text + "}";
    }
    // Only universal-class tags are converted. A context tag numbered like a universal type keeps
    // its raw octets, which the "context [4]" and "context primitive" cases check.
    const bool universal = item->getClass() == 0;
    if (universal && item->getTag() == 1) return text + "=" + (item->getBoolean() ? "true" : "false");
    if (universal && (item->getTag() == 6 || item->getTag() == 13)) {
        StringBuffer arcs;
        item->getOidString(arcs);
        return text + "=" + arcs.getString();
    }
    // Tag 12 contents are read as 16-bit units, with getLength as the unit count. A character
    // beyond U+FFFF therefore shows as two units, as in the "utf8 beyond U+FFFF" row.
    if (universal && item->getTag() == 12) {
        const uint16_t* units = static_cast<const uint16_t*>(item->getData());
        text += "=";
        for (uint32_t i = 0; i < item->getLength(); ++i) text += (i ? " " : "") + std::to_string(units[i]);
        return text;
    }
    // Tag 3 contents are read as one byte per bit, each 0 or 1, with getLength counting bits. So
    // "030206c0" pictures as "3=11".
    if (universal && item->getTag() == 3) {
        const unsigned char* bits = static_cast<const unsigned char*>(item->getData());
        text += "=";
        for (uint32_t i = 0; i < item->getLength(); ++i) text += char('0' + bits[i]);
        return text;
    }
    // Every other primitive shows its raw contents in hex after a colon.
    return text + ":" + toHex(static_cast<const uint8_t*>(item->getData()), item->getLength());
}

// One row of the decode table: input hex (spaces allowed), the expected picture, the expected
// consumed count, and a log line that must appear, or "" when no line is checked.
struct ItemCase {
    const char* name;
    const char* der;
    const char* tree;
    uint32_t consumed;
    const char* logLine;
};

// Rows whose tree is "null" expect decodeAsn to return nothing. Their consumed value is written as
// 0 but is never compared.
const ItemCase kItems[] = {
    {"sequence of one integer", "3003020105", "16{2:05}", 5, ""},
    {"constructed octet string", "2480040 2abcd0401ef0000", "4:abcdef", 11, ""},
    {"nested constructed octet string", "24802480040 1aa00000401bb0000", "4:aabb", 14, ""},
    {"boolean false", "010101", "1=false", 3, ""},
    {"boolean true", "0101ff", "1=true", 3, ""},
    {"boolean too long", "0102ffff", "null", 0, "error: Invalid ASN.1 - cannot decode boolean."},
    {"empty integer", "0200", "null", 0, "error: Invalid ASN.1 - cannot decode integer."},
    {"bit string without bits", "030100", "null", 0, "error: Invalid ASN.1 - cannot decode bit string."},
    {"two bits", "030206c0", "3=11", 4, ""},
    {"primitive sequence", "100100", "4:00", 3, "info: Found primitive SEQUENCE or SETOF in ASN.1!"},
    {"oid", "06032a8648", "6=1.2.840", 5, ""},
    {"unfinished oid", "06022a86", "6=1.2", 4, ""},
    {"oid over 80", "06028134", "6=2.100", 4, ""},
    {"empty oid", "0600", "null", 0, "error: Invalid ASN.1 - cannot decode OID."},
    {"oid arc of 2^32", "06072a908080808000", "null", 0, "error: Invalid ASN.1 - cannot decode OID."},
    {"relative oid", "0d03018648", "13=1.840", 5, ""},
    {"utf8 two octets", "0c02c3a9", "12=233", 4, ""},
    {"utf8 beyond U+FFFF", "0c04f09f9880", "12=55357 56832", 6, ""},
    {"utf8 bad lead", "0c01ff", "null", 0, "error: invalid count"},
    {"utf8 bad continuation", "0c02c341", "null", 0, "error: invalid input byte value"},
    {"utf8 running out", "0c01c3", "null", 0, "error: invalid count"},
    {"length beyond the input", "30050201", "null", 0,
     "error: ASN data length exceeds remaining number of bytes available."},
    {"primitive beyond the input", "0405ab", "null", 0, "error: Data length exceeds remaining amount of ASN.1 data."},
    {"context tag 48 kept", "bf3003020101", "c48{2:01}", 6, ""},
    {"context [4] is not an octet string", "a403020105", "c4{2:05}", 5, ""},
    {"context primitive keeps octets", "8102abcd", "c1:abcd", 4, ""},
    {"generalized time keeps octets", "18023230", "24:3230", 4, ""},
    {"bad header", "30", "null", 0, "error: Failed to parse ASN.1 header."},
};

TEST(DecodeAsn, ConvertsContentsByType) {
    for (const ItemCase& c : kItems) {
        std::string hex = c.der;
        // Spaces in the table's hex only group octets for the reader. They are removed before
        // fromHex.
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        const std::string der = fromHex(hex);
        RecordingLog log;
        uint32_t consumed = 0;
        AsnItem* item = decodeAsn(der.data(), uint32_t(der.size()), consumed, log);
        EXPECT_EQ(itemPicture(item), c.tree) << c.name << "\n" << log.lines;
        // consumed is compared only when an item came back.
        if (item) {
            EXPECT_EQ(consumed, c.consumed) << c.name;
        }
        // An empty logLine requires no particular line. The log may still hold others.
        if (*c.logLine) {
            EXPECT_TRUE(log.has(c.logLine)) << c.name << "\n" << log.lines;
        }
        delete item;
    }
}

TEST(DecodeAsnItems, StopsAfterTheFirstConstructedItemOnlyWhenAsked) {
    // Three top-level items: an integer, an empty SEQUENCE and another integer. With firstOnly the
    // decode stops right after the first constructed item, giving 2 items and 5 of the 8 octets.
    // Without it, all 3 items and 8 octets are taken.
    const std::string der = fromHex("020101" "3000" "020102");
    for (bool firstOnly : {false, true}) {
        LogBase log;
        bool abort = false;
        uint32_t consumed = 0;
        ExtPtrArray* list = decodeAsnItems(der.data(), uint32_t(der.size()), false, 1, firstOnly, abort, consumed, log);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->getSize(), firstOnly ? 2 : 3);
        EXPECT_EQ(consumed, firstOnly ? 5u : 8u);
        EXPECT_FALSE(abort);
        delete list;
    }
}

TEST(DecodeAsnItems, KeepsOrDiscardsWhatCameBeforeABadHeader) {
    // The second header's length octet announces a long-form length wider than 4 octets, which the
    // decoder refuses with the error checked below.
    const std::string der = fromHex("020101" "0285");
    for (bool discard : {false, true}) {
        RecordingLog log;
        bool abort = false;
        uint32_t consumed = 0;
        ExtPtrArray* list = decodeAsnItems(der.data(), uint32_t(der.size()), discard, 1, false, abort, consumed, log);
        // With discard set, the bad header throws away the integer already decoded and null comes
        // back. Without it, the list keeps that one item.
        EXPECT_EQ(list == nullptr, discard);
        if (list) {
            EXPECT_EQ(list->getSize(), 1);
        }
        EXPECT_TRUE(log.has("error: ASN.1 length should not be more than 4 bytes in definite long-form."));
        delete list;
    }
}

TEST(DecodeAsnItems, AbortsEveryLevelWhenALengthRunsPastTheInput) {
    // The inner sequence's integer claims more octets than remain. That failure sets abort, and
    // each enclosing level stops too. The outer sequence keeps its first integer and an empty
    // inner sequence, and the trailing integer is never read.
    const std::string der = fromHex("3009" "020101" "3004" "0205aa" "020102");
    RecordingLog log;
    bool abort = false;
    uint32_t consumed = 0;
    ExtPtrArray* list = decodeAsnItems(der.data(), uint32_t(der.size()), false, 1, false, abort, consumed, log);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(abort);
    ASSERT_EQ(list->getSize(), 1);
    EXPECT_EQ(itemPicture(static_cast<AsnItem*>(list->elementAt(0))), "16{2:01,16{}}");
    EXPECT_TRUE(log.has("info: Abort ASN.1 processing..."));
    delete list;
}

TEST(DecodeAsn, RefusesTheSixtyFifthLevel) {
    // Each level is an indefinite-length SEQUENCE closed by two zero octets, with the integer one
    // level deeper. So 63 levels decode, while 64 put the integer at level 65 and are refused.
    // 100000 levels check that input far past the bound is refused the same way.
    for (int levels : {63, 64, 100000}) {
        std::string der;
        for (int i = 0; i < levels; ++i) der += "\x30\x80";
        der += std::string("\x02\x01\x07", 3);
        for (int i = 0; i < levels; ++i) der += std::string(2, '\0');
        RecordingLog log;
        bool abort = false;
        uint32_t consumed = 0;
        ExtPtrArray* list = decodeAsnItems(der.data(), uint32_t(der.size()), false, 1, true, abort, consumed, log);
        ASSERT_NE(list, nullptr);
        // abort and the nesting error both appear exactly when levels exceeds 63.
        EXPECT_EQ(abort, levels > 63) << levels;
        EXPECT_EQ(log.has("error: ASN.1 is nested too deeply."), levels > 63) << levels;
        delete list;
    }
}

TEST(DecodeAsn, TracesItemsWhenAsked) {
    // A SEQUENCE of an OID and a NULL. With verboseAsn1 set, the decoder logs each item and names
    // the OID.
    const std::string der = fromHex("300d06092a864886f70d0107020500");
    RecordingLog log;
    log.verboseAsn1 = true;
    uint32_t consumed = 0;
    delete decodeAsn(der.data(), uint32_t(der.size()), consumed, log);
    EXPECT_TRUE(log.has("<decodeAsn"));
    EXPECT_TRUE(log.has("info: SEQUENCE"));
    EXPECT_TRUE(log.has("Oid=1.2.840.113549.1.7.2 (PKCS7 SignedData)")) << log.lines;
    EXPECT_TRUE(log.has("info: Null"));
    EXPECT_TRUE(log.verboseAsn1);
    // A fresh log with verboseAsn1 unset must get no lines at all from the same decode.
    RecordingLog quiet;
    delete decodeAsn(der.data(), uint32_t(der.size()), consumed, quiet);
    EXPECT_EQ(quiet.lines, "");
}

TEST(AsnItem, ReadsIntegersAndOidStrings) {
    // getSubItem returns null for an index past the end and on a primitive item. getOidString on a
    // SEQUENCE writes "NOT AN OID".
    const std::string der = fromHex("3008" "0203010001" "0201" "00");
    LogBase log;
    uint32_t consumed = 0;
    AsnItem* item = decodeAsn(der.data(), uint32_t(der.size()), consumed, log);
    ASSERT_NE(item, nullptr);
    mp_int n;
    ASSERT_EQ(mp_init(&n), MP_OKAY);
    // getMpInt reads the first integer's content octets into n, checked here as 65537.
    EXPECT_TRUE(item->getSubItem(0)->getMpInt(n, log));
    EXPECT_EQ(mp_get_u32(&n), 65537u);
    EXPECT_EQ(item->getSubItem(2), nullptr);
    EXPECT_EQ(item->getSubItem(0)->getSubItem(0), nullptr);
    StringBuffer text;
    item->getOidString(text);
    EXPECT_STREQ(text.getString(), "NOT AN OID");
    mp_clear(&n);
    delete item;
}

TEST(AsnConvert, PacksBitsBackAndNamesPkcsOids) {
    // The first octet counts unused bits in the last octet: 2 octets of bits minus 3 unused gives
    // 13 bits. packBits turns those back into the same two octets.
    const unsigned char content[] = {0x03, 0xA5, 0xE8};
    uint32_t count = 0;
    unsigned char* bits = unpackBitString(content, 3, count);
    ASSERT_EQ(count, 13u);
    DataBuffer packed;
    EXPECT_TRUE(packBits(bits, count, packed));
    EXPECT_EQ(hexOf(packed), "a5e8");
    freeByteArray(bits);
    const std::pair<const char*, const char*> names[] = {
        {"1.2.840.113549.1.7.6", "PKCS7 EncryptedData"},
        {"1.2.840.113549.1.9.16.2.47", "PKCS9 Signature Attribute"},
        {"1.2.840.113549.1.12.1.3", "PKCS12 CertBag"},
        {"2.5.4.3", ""},
    };
    for (const auto& [oid, name] : names) {
        StringBuffer out;
        oidDisplayName(oid, out);
        EXPECT_STREQ(out.getString(), name) << oid;
    }
}

}  // namespace
