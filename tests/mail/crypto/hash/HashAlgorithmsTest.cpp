// Hash ids: names, lengths and the digest computed for each id.
#include <gtest/gtest.h>

#include <string>

#include "mail/TestHex.h"
#include "crypto/hash/HashAlgorithms.h"
#include "foundation/DataBuffer.h"
#include "foundation/StringBuffer.h"

namespace {

struct NameCase {
    const char* name;
    int id;
};
constexpr NameCase kNames[] = {
    {"SHA-256", 7}, {"sha 256", 7}, {"SHA256Digest", 7}, {"sha256WithRSAEncryption", 7},
    {"HMAC-SHA512", 3}, {"sha384", 2}, {"  MD5\t\r\n", 5}, {"md2", 4}, {"SHA1", 1},
    {"sha1 sha256", 1},          // the first of the list found wins
    {"GOST R 34.11-94", 13},
    {"shdigesta1", 1},           // "digest" goes before the search: this is sha1
    {"md5digest", 5},
    {"", 1}, {nullptr, 1},
    {"RIPEMD160", 1}, {"MD4", 1},   // no name leads to these ids
};

TEST(HashIdFromName, FindsTheAlgorithmInsideTheName) {
    for (const auto& c : kNames) EXPECT_EQ(hashIdFromName(c.name), c.id) << (c.name ? c.name : "(null)");
}

struct IdCase {
    int id;
    uint32_t length;
    const char* digestOfAbc;
};
// Every id with a digest computes that digest at its real length; the rest fall back
// to SHA-1 (20 bytes written) while their length stays 16.
constexpr IdCase kIds[] = {
    {1, 20, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {2, 48, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {3, 64, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
            "454d4423643ce80e2a9ac94fa54ca49f"},
    {4, 16, "da853b0d3f88d99b30283a69e6ded6bb"},
    {5, 16, "900150983cd24fb0d6963f7d28e17f72"},
    {7, 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {8, 16, "a448017aaf21d8525fc10ae87aa6729d"},
    {9, 16, "c14a12199c66e4ba84636b0f69144c77"},
    {10, 20, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {11, 32, "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {12, 40, "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
    {13, 16, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {6, 16, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {-1, 16, "a9993e364706816aba3e25717850c26c9cd0d89d"},
};

TEST(HashBytes, ComputesTheDigestOfEachId) {
    for (const auto& c : kIds) {
        uint8_t out[kMaxDigestLength];
        const uint32_t written = hashBytes("abc", 3, c.id, out);
        EXPECT_EQ(toHex(out, written), c.digestOfAbc) << "id " << c.id;
        EXPECT_EQ(hashLengthFromId(c.id), c.length) << "id " << c.id;
    }
}

TEST(HashBytes, BufferFormReplacesWhatTheBufferHeld) {
    DataBuffer out;
    hashBytes("first", 5, 7, out);
    hashBytes("abc", 3, 12, out);
    EXPECT_EQ(toHex(out.getData(), out.getSize()), kIds[10].digestOfAbc);
}

TEST(HashNames, NamesAndObjectIdentifiers) {
    struct Named { int id; const char* name; const char* oid; };
    constexpr Named kNamed[] = {
        {1, "SHA-1", "1.3.14.3.2.26"},         {2, "SHA-384", "2.16.840.1.101.3.4.2.2"},
        {3, "SHA-512", "2.16.840.1.101.3.4.2.3"}, {4, "MD2", "1.2.840.113549.2.2"},
        {5, "MD5", "1.2.840.113549.2.5"},      {7, "SHA-256", "2.16.840.1.101.3.4.2.1"},
    };
    StringBuffer text("old text");
    for (const auto& n : kNamed) {
        ASSERT_TRUE(hashNameFromId(n.id, text));
        EXPECT_STREQ(text.getString(), n.name);
        EXPECT_EQ(hashIdFromOid(StringBuffer(n.oid)), n.id) << n.oid;
    }
    for (int id : {8, 10, 13, 6}) {
        hashNameFromId(id, text);
        EXPECT_STREQ(text.getString(), "Unknown") << "id " << id;
    }
    // The signature algorithm's identifier is not the digest's: the fallback answers.
    EXPECT_EQ(hashIdFromOid(StringBuffer("1.2.840.113549.1.1.11")), 1);
    EXPECT_EQ(hashIdFromOid(StringBuffer("2.16.840.1.101.3.4.2.1 ")), 1);
}

}  // namespace
