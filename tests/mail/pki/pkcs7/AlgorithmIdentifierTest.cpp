/*
 * Checks how AlgorithmIdentifier reads and writes the parameters of each cipher kind, and how
 * chooseContentEncryptionAlg turns an algorithm id and a requested key length into an OID, a
 * recorded key length and an IV. Each table row is decoded from hex with the local decode helper
 * and loaded, or the identifier is filled in by hand and written back out through toAsn. The
 * expected written forms are compared as text produced by picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "mail/pki/asn1/Asn1TestSupport.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/crypt/CryptoAlgNames.h"
#include "pki/pkcs7/AlgorithmIdentifier.h"
#include "pki/pkcs7/CryptPkiMode.h"

namespace {

// Turns hex text into DER and decodes it into a tree that the caller owns. The consumed count and
// the log are thrown away, so a decode failure shows up only as a null or partial result.
std::unique_ptr<Asn1> decode(const std::string& hex) {
    DataBuffer der;
    der.appendEncoded(hex.c_str(), "hex");
    uint32_t consumed = 0;
    LogBase log;
    return std::unique_ptr<Asn1>(DecodeToAsn(der.getData(), der.getSize(), consumed, log));
}

// A row gives the DER of one identifier, whether loadAsn should accept it, and, when it does, the
// key bits, IV hex and PBE iteration count it should leave behind.
struct LoadCase {
    const char* what;
    const char* der;   // hex
    bool loads;
    int32_t keyBits;
    const char* iv;
    int32_t iterations;
};
constexpr LoadCase kLoads[] = {
    {"RC2 version 58", "301906082a864886f70d030230 0d02013a04080102030405060708", true, 128, "0102030405060708", 0},
    {"RC2 version 160", "301a06082a864886f70d030230 0e020200a004080102030405060708", true, 40, "0102030405060708", 0},
    {"RC2 version 100", "301906082a864886f70d030230 0d02016404080102030405060708", false, 0, "", 0},
    {"RC2 with the IV alone", "301606082a864886f70d0302040a01020304050607080910", false, 0, "", 0},
    {"AES-256", "301d060960864801650304012a04100102030405060708090a0b0c0d0e0f10", true, 0,
     "0102030405060708090a0b0c0d0e0f10", 0},
    {"PBE 3DES salt and iterations", "301c060a2a864886f70d010c0103300e0408aabbccddeeff001102020800", true, 0, "",
     2048},
    {"an unknown OID", "300b06092a864886f70d010101", true, 0, "", 0},
    {"not a sequence", "0500", false, 0, "", 0},
};

TEST(AlgorithmIdentifierLoad, ReadsTheParametersOfEachKind) {
    for (const LoadCase& c : kLoads) {
        std::string hex = c.der;
        // The table splits its hex with a space for reading, and the hex decoder must not see that
        // space.
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        std::unique_ptr<Asn1> item = decode(hex);
        AlgorithmIdentifier alg;
        LogBase log;
        EXPECT_EQ(alg.loadAsn(item.get(), log), c.loads) << c.what;
        // A refused identifier's fields are not checked, so rows that are expected to fail carry
        // zeros and empty strings.
        if (!c.loads) continue;
        EXPECT_EQ(alg.keyLengthInBits, c.keyBits) << c.what;
        EXPECT_EQ(hexOf(alg.iv), c.iv) << c.what;
        EXPECT_EQ(alg.numIterations, c.iterations) << c.what;
    }
}

TEST(AlgorithmIdentifierToAsn, WritesTheParametersReadersExpect) {
    LogBase log;
    AlgorithmIdentifier rc2;
    rc2.oid.setString("1.2.840.113549.3.2");
    rc2.iv.appendEncoded("00112233445566778899AABBCCDDEEFF", "hex");
    rc2.keyLengthInBits = 100;
    std::unique_ptr<Asn1> asn(rc2.toAsn(log));
    // The key length of 100 is not one RC2 can name, so the test expects version 58, the one that
    // the 128-bit row reads back.
    EXPECT_EQ(picture(asn->getChild(1)->getChild(0)), "2:3a");   // any other length writes version 58
    EXPECT_EQ(rc2.iv.getSize(), 8u) << "a 16-byte IV is replaced by 8 random bytes";
    rc2.keyLengthInBits = 300;
    asn.reset(rc2.toAsn(log));
    // At 300 bits the expected version is the bit count itself: 0x012c is 300.
    EXPECT_EQ(picture(asn->getChild(1)->getChild(0)), "2:012c");

    AlgorithmIdentifier aes;
    aes.oid.setString("2.16.840.1.101.3.4.1.2");
    asn.reset(aes.toAsn(log));
    // With no IV set, the parameters are still written, as an OCTET STRING with no bytes.
    EXPECT_EQ(picture(asn.get()), "16{6:608648016503040102,4:}");

    AlgorithmIdentifier rc4;
    rc4.oid.setString("1.2.840.113549.3.4");
    asn.reset(rc4.toAsn(log));
    EXPECT_EQ(picture(asn.get()), "16{6:2a864886f70d0304,4:}") << "an empty IV, which openssl reads; NULL it refuses";

    AlgorithmIdentifier digest;
    asn.reset(digest.toDigestAsn());
    // A default-constructed identifier goes through the digest form, which carries a NULL as its
    // parameters.
    EXPECT_EQ(picture(asn.get()), "16{6:2b0e03021a,5:}");

    AlgorithmIdentifier unknown;
    unknown.oid.setString("1.2.3.4");
    // An OID the writer does not know gives no tree at all, not one with empty parameters.
    EXPECT_EQ(unknown.toAsn(log), nullptr);
}

struct ChoiceCase {
    int32_t algorithmId;
    int32_t bits;
    const char* oid;   // null: refused
    int32_t recordedBits;
    uint32_t ivBytes;
};
// The AES key lengths round up to the next size. For example, 100 gives 128, 129 gives 192, and
// 193 gives 256, each with a 16-byte IV. RC4 gets no IV, and Twofish has no OID here, so it is
// refused.
constexpr ChoiceCase kChoices[] = {
    {crypt_alg::kAes, 100, "2.16.840.1.101.3.4.1.2", 128, 16},  {crypt_alg::kAes, 128, "2.16.840.1.101.3.4.1.2", 128, 16},
    {crypt_alg::kAes, 129, "2.16.840.1.101.3.4.1.22", 192, 16}, {crypt_alg::kAes, 192, "2.16.840.1.101.3.4.1.22", 192, 16},
    {crypt_alg::kAes, 193, "2.16.840.1.101.3.4.1.42", 256, 16}, {crypt_alg::kAes, 256, "2.16.840.1.101.3.4.1.42", 256, 16},
    // Single DES records the 8-byte key it really uses; anything above 40 bits is 3DES.
    {crypt_alg::kDes, 40, "1.3.14.3.2.7", 64, 8},               {crypt_alg::kDes, 56, "1.2.840.113549.3.7", 192, 8},
    {crypt_alg::kRc2, 40, "1.2.840.113549.3.2", 40, 8},         {crypt_alg::kArc4, 128, "1.2.840.113549.3.4", 128, 0},
    {crypt_alg::kTwofish, 128, nullptr, 0, 0},
};

TEST(ChooseContentEncryptionAlg, FollowsTheAlgorithmAndKeyLength) {
    for (const ChoiceCase& c : kChoices) {
        AlgorithmIdentifier alg;
        LogBase log;
        const bool ok = chooseContentEncryptionAlg(c.algorithmId, c.bits, alg, log);
        EXPECT_EQ(ok, c.oid != nullptr) << c.algorithmId << "/" << c.bits;
        if (!c.oid) continue;
        // This is compared only when the choice succeeded, because a refused row has a null OID.
        EXPECT_STREQ(alg.oid.getString(), c.oid) << c.bits;
        EXPECT_EQ(alg.keyLengthInBits, c.recordedBits) << c.oid;
        EXPECT_EQ(alg.iv.getSize(), c.ivBytes) << c.oid;
    }
}

}  // namespace
