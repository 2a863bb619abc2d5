// The names programs hand to the crypt object: algorithms, hashes, cipher modes and
// encodings, each falling to a default rather than failing; and the provider records.
#include <gtest/gtest.h>

#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/crypt/ClsCrypt2.h"
#include "pki/crypt/ClsEncode.h"
#include "pki/crypt/CryptoAlg.h"
#include "pki/crypt/CryptoAlgNames.h"
#include "pki/crypt/CryptoSettings2.h"

namespace {

// One name with the id it must map to.
struct NameCase {
    const char* name;
    int32_t id;
};

// Names are matched ignoring case and surrounding blanks, and variants such as AES-256 or
// ARCFOUR128 map to their base algorithm. Unknown and empty names fall to 2 (aes).
constexpr NameCase kAlgorithms[] = {
    {"aes", 2}, {"AES-256", 2}, {"  Rijndael  ", 2}, {"rjindael", 2}, {"Rijndael256", 2},
    {"blowfishOld", 2},   // a log value, not a name
    {"des-ede3", 2},      // no such name: the default
    {"", 2}, {"blowfish", 3}, {"Blowfish2", 6}, {"twofish", 4}, {"none", 5}, {"pki", 1},
    {"des", 7}, {"3des", 7}, {"Triple-DES", 7}, {"tdes", 7}, {"rc2", 8},
    {"rc4", 9}, {"ARCFOUR128", 9}, {"ArcFour256", 9}, {"pbes1", 10}, {"PBES2", 11},
};

TEST(SymmetricAlgNameToId, FollowsTheNameRules) {
    for (const auto& c : kAlgorithms) EXPECT_EQ(symmetricAlgNameToId(c.name), c.id) << "'" << c.name << "'";
    // A null name also gives the default 2.
    EXPECT_EQ(symmetricAlgNameToId(nullptr), 2);
}

// Unknown hash names such as whirlpool, and the empty name, fall to 1 (sha1).
constexpr NameCase kHashes[] = {
    {"sha1", 1}, {"SHA-256", 7}, {"sha384", 2}, {"SHA512", 3}, {"md2", 4}, {"md4", 8}, {"MD5", 5},
    {"ripemd128", 9}, {"RIPEMD-160", 10}, {"ripemd256", 11}, {"ripemd320", 12}, {"haval", 6},
    {"GOST R 34.11-94", 13}, {"whirlpool", 1}, {"", 1},
};

TEST(HashAlgNames, NameToIdAndBack) {
    for (const auto& c : kHashes) EXPECT_EQ(hashAlgNameToId(c.name), c.id) << c.name;
    const std::pair<int32_t, const char*> names[] = {{1, "sha1"},   {2, "sha384"},    {3, "sha512"},    {4, "md2"},
                                                     {5, "md5"},    {6, "haval"},     {7, "sha256"},    {8, "md4"},
                                                     {9, "ripemd128"}, {10, "ripemd160"}, {11, "ripemd256"},
                                                     {12, "ripemd320"}, {13, "GOST R 34.11-94"}};
    for (const auto& [id, name] : names) {
        StringBuffer out;
        EXPECT_TRUE(hashAlgIdToName(id, out));
        EXPECT_STREQ(out.getString(), name);
    }
    // Id 14 is unknown: the call returns false but still appends "sha1" to the existing text.
    StringBuffer unknown("x:");
    EXPECT_FALSE(hashAlgIdToName(14, unknown));
    EXPECT_STREQ(unknown.getString(), "x:sha1");   // appended, not replaced
}

// getOid returns true and writes the OID for known ids. For the unknown 0x6666 and 0x8099 it
// writes a fallback OID yet returns false, and for 0xA400 it writes nothing. The name plays no
// part: 0x800E with the name "x" still gets its OID.
TEST(CryptoAlg, ClassesAndObjectIdentifiers) {
    struct Case {
        uint32_t algId;
        int32_t bits;
        const char* name;
        const char* oid;
        bool known;
    };
    const Case cases[] = {
        {0x6801, 128, "RC4", "1.2.840.113549.3.4", true},
        {0x6610, 192, "AES 192", "2.16.840.1.101.3.4.1.22", true},
        {0x660E, 128, "aes", "2.16.840.1.101.3.4.1.2", true},
        {0x6611, 256, "AES", "2.16.840.1.101.3.4.1.42", true},
        {0x6601, 56, "DES", "1.3.14.3.2.7", true},
        {0x6603, 168, "3DES", "1.2.840.113549.3.7", true},
        {0x6609, 112, "3DES TWO KEY", "1.2.840.113549.3.7", true},
        {0x6602, 128, "RC2", "1.2.840.113549.3.2", true},
        {0x661E, 256, "GOST 28147-89", "1.2.643.2.2.21", true},
        {0x6666, 128, "Serpent", "1.2.840.113549.3.2", false},
        {0x8004, 160, "SHA-1", "1.3.14.3.2.26", true},
        {0x8003, 128, "MD5", "1.2.840.113549.2.5", true},
        {0x800C, 256, "SHA-256 by number", "2.16.840.1.101.3.4.2.1", true},
        {0x800E, 512, "x", "2.16.840.1.101.3.4.2.3", true},
        {0x8099, 0, "unknown hash", "1.3.14.3.2.26", false},
        {0xA400, 1024, "RSA_KEYX", "", false},
    };
    for (const auto& c : cases) {
        CryptoAlg alg(c.algId, c.bits, c.name);
        StringBuffer oid;
        EXPECT_EQ(alg.getOid(oid), c.known) << c.name;
        EXPECT_STREQ(oid.getString(), c.oid) << c.name;
    }
    // The class predicates follow the id alone: a message-encryption id counts as encryption but
    // not data encryption, a key-exchange id is not encryption, and a signature id is not a hash.
    CryptoAlg message(0x4C03, 0, "m"), keyExchange(0xA400, 0, "k"), signature(0x2400, 0, "s");
    EXPECT_TRUE(message.isMessageEncryption() && message.isEncryption() && !message.isDataEncryption());
    EXPECT_TRUE(keyExchange.isKeyExchange() && !keyExchange.isEncryption());
    EXPECT_TRUE(signature.isSignature() && !signature.isHash());
}

// copyFrom copies every member set here. isGostProvider matches only a provider name that begins
// with the expected prefix in exact case: a leading word or lower case makes it false.
TEST(CryptoSettings2, CopiesEveryMemberAndKnowsGostOnlyAtTheStart) {
    CryptoSettings2 a, b;
    a.providerName.append("Crypto-Pro GOST R 34.10-2001");
    a.keyContainerName.append("box");
    a.flag = true;
    a.numbers[2] = 7;
    a.moreText.append("t");
    b.copyFrom(a);
    EXPECT_STREQ(b.keyContainerName.getString(), "box");
    EXPECT_TRUE(b.flag);
    EXPECT_EQ(b.numbers[2], 7);
    EXPECT_STREQ(b.moreText.getString(), "t");
    EXPECT_TRUE(b.isGostProvider());
    b.providerName.setString("My Crypto-Pro GOST");
    EXPECT_FALSE(b.isGostProvider());
    b.providerName.setString("crypto-pro gost");
    EXPECT_FALSE(b.isGostProvider());
}

// "CBC", "cbc mode" and "CB" all give 0, while "cfb8", "ecb" and the empty name give 1. Reading
// back, the unknown id 9 is named "ecb".
TEST(CipherModeNames, ChooseTheModeNumber) {
    const NameCase cases[] = {{"CBC", 0}, {"cbc mode", 0}, {"CB", 0}, {"CFB", 2}, {"CTR", 3},
                              {"OFB", 1}, {"cfb8", 1},     {"", 1},   {"ecb", 1}};
    ClsCrypt2 crypt;
    for (const auto& c : cases) {
        XString name;
        name.appendUtf8(c.name);
        crypt.put_CipherMode(name);
        EXPECT_EQ(crypt.getCipherModeId(), c.id) << c.name;
    }
    const std::pair<int32_t, const char*> names[] = {{0, "cbc"}, {1, "ecb"}, {2, "cfb"}, {3, "ctr"}, {9, "ecb"}};
    for (const auto& [id, name] : names) {
        XString out;
        crypt.setCipherModeId(id);
        crypt.get_CipherMode(out);
        EXPECT_STREQ(out.getUtf8(), name);
    }
}

// Single letters have their own ids ("b" is 16; "q" and "Q" are 15), while "qp" is 2 and "b64" is
// 1. Unknown names such as "utf-8", and the empty name, fall to 1 (base64).
TEST(EncodingModeNames, FollowTheNineRulesInOrder) {
    const NameCase cases[] = {
        {"Base64", 1},    {"BASE-32", 7},     {"quoted-printable", 2}, {"HEX", 3},       {"url_oauth", 14},
        {"US-ASCII", 6},  {"ascii", 6},       {"modBase64", 10},       {"uuencode", 8},  {"b", 16},
        {"b64", 1},       {"q", 15},          {"Q", 15},               {"qp", 2},        {"", 1},
        {"url", 4},       {"URL_RFC1738", 11}, {"url_rfc2396", 12},    {"url_rfc3986", 13}, {"ansi", 6},
        {"base32hex", 7}, {"x-uue", 8},       {"utf-8", 1},
    };
    for (const auto& c : cases) {
        XString name;
        name.appendUtf8(c.name);
        EXPECT_EQ(ClsEncode::encodingModeFromName(name), c.id) << c.name;
    }
    ClsEncode encode;
    XString out;
    // Id 5 does nothing when encoding, yet reads back as "base64".
    encode.setEncodingModeId(5);
    encode.get_EncodingMode(out);
    EXPECT_STREQ(out.getUtf8(), "base64");
    encode.setEncodingModeId(10);
    encode.get_EncodingMode(out);
    EXPECT_STREQ(out.getUtf8(), "modBase64");
}

// A new object uses AES with a 128-bit key, CBC, padding 0 and SHA-1, with both chunk flags set,
// no secret key and no IV.
TEST(ClsCrypt2Settings, NewObjectDefaults) {
    ClsCrypt2 crypt;
    XString text;
    EXPECT_STREQ(crypt.getAlgorithmName(), "aes");
    EXPECT_EQ(crypt.getAlgorithmId(), 2);
    EXPECT_EQ(crypt.get_KeyLength(), 128);
    EXPECT_EQ(crypt.getRc2EffectiveKeyLength(), 128);
    crypt.get_CipherMode(text);
    EXPECT_STREQ(text.getUtf8(), "cbc");
    EXPECT_EQ(crypt.get_PaddingScheme(), 0);
    crypt.getHashAlgorithmName(text);
    EXPECT_STREQ(text.getUtf8(), "sha1");
    EXPECT_TRUE(crypt.get_FirstChunk());
    EXPECT_TRUE(crypt.get_LastChunk());
    EXPECT_EQ(crypt.getSecretKeySize(), 0u);
    EXPECT_EQ(crypt.getPkcs7ContentAlgorithm(), 8);
    DataBuffer iv;
    iv.appendStr("stale");
    // With no IV set, getIV still succeeds and leaves the buffer empty, replacing "stale".
    EXPECT_TRUE(crypt.getIV(iv));
    EXPECT_EQ(iv.getSize(), 0u);
    crypt.get_EncodingMode(text);
    EXPECT_STREQ(text.getUtf8(), "base64");
}

// Programs hold the object through any of its bases; deleting through one ends it whole
// (the sanitizers see a mismatch or a leak otherwise).
TEST(ClsCrypt2Settings, DeletingThroughAnyBaseDestroysTheWholeObject) {
    ClsCrypt2* a = ClsCrypt2::createNew();
    ClsCrypt2* b = ClsCrypt2::createNew();
    ClsCrypt2* c = ClsCrypt2::createNew();
    ASSERT_TRUE(a && b && c);
    // a holds a secret key, so its deletion through ClsEncode has key storage to release as well.
    a->setSecretKeyBytes("0123456789abcdef", 16);
    delete static_cast<ClsEncode*>(a);
    delete static_cast<ClsBase*>(b);
    delete static_cast<TarnvikCritSec*>(c);
}

// The name is stored lower-cased with blanks and the hyphen removed: "  Triple-DES " becomes
// "tripledes".
TEST(ClsCrypt2Settings, AlgorithmNameIsNormalisedAndIdsGiveBlockSizes) {
    ClsCrypt2 crypt;
    crypt.setCryptAlgorithm("  Triple-DES ");
    EXPECT_STREQ(crypt.getAlgorithmName(), "tripledes");
    EXPECT_EQ(crypt.getAlgorithmId(), 7);
    // Block sizes by id: 16 for 2 and 4; 8 for 3, 6, 7 and 8; 1 for 9 (rc4); 0 for the others and
    // for unknown 42. isBlockCipher needs at least 8, so rc4's 1 does not count.
    const std::pair<int32_t, int32_t> sizes[] = {{2, 16}, {4, 16}, {3, 8}, {6, 8}, {7, 8}, {8, 8},
                                                 {9, 1},  {5, 0},  {1, 0}, {10, 0}, {11, 0}, {42, 0}};
    for (const auto& [id, size] : sizes) {
        crypt.setAlgorithmId(id);
        EXPECT_EQ(crypt.getBlockSize(), size) << id;
        EXPECT_EQ(crypt.isBlockCipher(), size >= 8) << id;
    }
    EXPECT_STREQ(crypt.getAlgorithmName(), "tripledes");   // ids leave the name alone
}

// An 8-byte IV is padded with eight zero bytes to 16, and a 20-byte one is cut to its first 16.
TEST(ClsCrypt2Settings, IvIsAlwaysSixteenBytes) {
    ClsCrypt2 crypt;
    const std::string twenty = "0123456789abcdefghij";
    DataBuffer iv, out;
    iv.append(twenty.data(), 8);
    crypt.setIV(iv);
    crypt.getIV(out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()),
              std::string("01234567") + std::string(8, '\0'));
    crypt.setIvBytes(twenty.data(), 20);
    crypt.getIV(out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), twenty.substr(0, 16));
}

// SHA-512 selects id 3; the unknown whirlpool falls to sha1.
TEST(ClsCrypt2Settings, HashNamesFallToShaOne) {
    ClsCrypt2 crypt;
    XString text;
    crypt.setHashAlgorithm("SHA-512");
    EXPECT_EQ(crypt.getHashAlgorithmId(), 3);
    crypt.setHashAlgorithm("whirlpool");
    crypt.getHashAlgorithmName(text);
    EXPECT_STREQ(text.getUtf8(), "sha1");
}

}  // namespace
