// Known answers of RFC 1319, 1320, 1321, FIPS 180-4 and the RIPEMD authors, each run
// whole, after a reset of a used object, and fed in uneven pieces; the table runs once
// on the portable code and once on the processor's extensions (SHA-1 and SHA-256 on
// the SHA extensions, SHA-384 and SHA-512 with BMI2).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DigestHarness.h"
#include "crypto/CpuFeatures.h"
#include "foundation/AllocSeam.h"
#include "foundation/DataBuffer.h"

namespace {

using digest_harness::checkKnownAnswer;

// message is repeated `repeat` times before hashing.
struct Vector {
    const char* algorithm;
    const char* message;
    size_t repeat;
    const char* digest;
};

const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Repeated 8 times, this gives the 80-digit message.
const char kDigits80[] = "1234567890";
// 56 bytes: the padding byte and the 8-byte length need 56 + 9 = 65 > 64, so the message spills
// into a second 64-byte block.
const char kTwoBlocks[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes: for SHA-384 and SHA-512, with 128-byte blocks, the padding byte and the 16-byte
// length give 112 + 17 = 129, which needs two blocks.
const char kTwoLongBlocks[] =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// The whole table runs on both ShaPath settings, so every algorithm is checked under the portable
// setting and again with extensions allowed.
const Vector kVectors[] = {
    {"md2", "", 1, "8350e5a3e24c153df2275c9f80692773"},
    {"md2", "a", 1, "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
    {"md2", "abc", 1, "da853b0d3f88d99b30283a69e6ded6bb"},
    {"md2", "message digest", 1, "ab4f496bfb2a530b219ff33031fe06b0"},
    {"md2", "abcdefghijklmnopqrstuvwxyz", 1, "4e8ddff3650292ab5a4108c3aa47940b"},
    {"md2", kAlnum, 1, "da33def2a42df13975352846c30338cd"},
    {"md2", kDigits80, 8, "d5976f79d83d3a0dc9806c3c66f3efd8"},
    {"md4", "", 1, "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"md4", "a", 1, "bde52cb31de33e46245e05fbdbd6fb24"},
    {"md4", "abc", 1, "a448017aaf21d8525fc10ae87aa6729d"},
    {"md4", "message digest", 1, "d9130a8164549fe818874806e1c7014b"},
    {"md4", "abcdefghijklmnopqrstuvwxyz", 1, "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"md4", kAlnum, 1, "043f8582f241db351ce627e153e7f0e4"},
    {"md4", kDigits80, 8, "e33b4ddc9c38f2199c3e7b164fcc0536"},
    {"md5", "", 1, "d41d8cd98f00b204e9800998ecf8427e"},
    {"md5", "a", 1, "0cc175b9c0f1b6a831c399e269772661"},
    {"md5", "abc", 1, "900150983cd24fb0d6963f7d28e17f72"},
    {"md5", "message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0"},
    {"md5", "abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b"},
    {"md5", kAlnum, 1, "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"md5", kDigits80, 8, "57edf4a22be3c955ac49da2e2107b67a"},
    {"sha1", "", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"sha1", "abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"sha1", kTwoBlocks, 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"sha1", "a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"sha256", "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"sha256", "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha256", kTwoBlocks, 1, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"sha256", "a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"sha384", "abc", 1,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"sha384", kTwoLongBlocks, 1,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"sha384", "a", 1000000,
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {"sha512", "abc", 1,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {"sha512", kTwoLongBlocks, 1,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
     "c7d329eeb6dd26545e96e55b874be909"},
    {"sha512", "a", 1000000,
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
     "eb009c5c2c49aa2e4eadb217ad8cc09b"},
    {"ripemd128", "", 1, "cdf26213a150dc3ecb610f18f6b38b46"},
    {"ripemd128", "a", 1, "86be7afa339d0fc7cfc785e72f578d33"},
    {"ripemd128", "abc", 1, "c14a12199c66e4ba84636b0f69144c77"},
    {"ripemd128", "message digest", 1, "9e327b3d6e523062afc1132d7df9d1b8"},
    {"ripemd128", "abcdefghijklmnopqrstuvwxyz", 1, "fd2aa607f71dc8f510714922b371834e"},
    {"ripemd128", kTwoBlocks, 1, "a1aa0689d0fafa2ddc22e88b49133a06"},
    {"ripemd128", kAlnum, 1, "d1e959eb179c911faea4624c60c5c702"},
    {"ripemd128", kDigits80, 8, "3f45ef194732c2dbb2c4a2c769795fa3"},
    {"ripemd128", "a", 1000000, "4a7f5723f954eba1216c9d8f6320431f"},
    {"ripemd160", "", 1, "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {"ripemd160", "abc", 1, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {"ripemd160", "a", 1, "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
    {"ripemd160", "message digest", 1, "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    {"ripemd160", "abcdefghijklmnopqrstuvwxyz", 1, "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
    {"ripemd160", kTwoBlocks, 1, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {"ripemd160", kAlnum, 1, "b0e20b6e3116640286ed3a87a5713079b21f5189"},
    {"ripemd160", kDigits80, 8, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    {"ripemd160", "a", 1000000, "52783243c1697bdbe16d37f97f68f08325dc1528"},
    {"ripemd256", "", 1, "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
    {"ripemd256", "a", 1, "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
    {"ripemd256", "abc", 1, "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
    {"ripemd256", "message digest", 1, "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
    {"ripemd256", "abcdefghijklmnopqrstuvwxyz", 1, "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
    {"ripemd256", kTwoBlocks, 1, "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
    {"ripemd256", kAlnum, 1, "5740a408ac16b720b84424ae931cbb1fe363d1d0bf4017f1a89f7ea6de77a0b8"},
    {"ripemd256", kDigits80, 8, "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
    {"ripemd256", "a", 1000000, "ac953744e10e31514c150d4d8d7b677342e33399788296e43ae4850ce4f97978"},
    {"ripemd320", "", 1, "22d65d5661536cdc75c1fdf5c6de7b41b9f27325ebc61e8557177d705a0ec880151c3a32a00899b8"},
    {"ripemd320", "a", 1, "ce78850638f92658a5a585097579926dda667a5716562cfcf6fbe77f63542f99b04705d6970dff5d"},
    {"ripemd320", "abc", 1, "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
    {"ripemd320", "message digest", 1,
     "3a8e28502ed45d422f68844f9dd316e7b98533fa3f2a91d29f84d425c88d6b4eff727df66a7c0197"},
    {"ripemd320", "abcdefghijklmnopqrstuvwxyz", 1,
     "cabdb1810b92470a2093aa6bce05952c28348cf43ff60841975166bb40ed234004b8824463e6b009"},
    {"ripemd320", kTwoBlocks, 1, "d034a7950cf722021ba4b84df769a5de2060e259df4c9bb4a4268c0e935bbc7470a969c9d072a1ac"},
    {"ripemd320", kAlnum, 1, "ed544940c86d67f250d232c30b7b3e5770e0c60c8cb9a4cafe3b11388af9920e1b99230b843c86a4"},
    {"ripemd320", "a", 1000000, "bdee37f4371e20646b8b0d862dda16292ae36f40965e8c8509e63d1dbddecc503e2b63eb9245bb66"},
};

// For the "a" vectors this builds a message of one million bytes in memory before hashing it.
std::string messageOf(const Vector& v) {
    std::string m;
    for (size_t i = 0; i < v.repeat; ++i) m += v.message;
    return m;
}

void checkAllVectors() {
    for (const Vector& v : kVectors) checkKnownAnswer(v.algorithm, messageOf(v), v.digest);
}

// false forces the portable code; true allows the processor extensions.
class ShaPath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // On a processor with neither feature, the extension run is skipped rather than repeating
        // the portable run.
        if (GetParam() && !CpuFeatures::hasShaExtensions() && !CpuFeatures::hasBmi2())
            GTEST_SKIP() << "this processor has neither the SHA extensions nor BMI2";
        CpuFeatures::allowExtensions(GetParam());
    }
    // Restoring the setting to true means later tests run with extensions allowed, whichever
    // parameter this test had.
    void TearDown() override { CpuFeatures::allowExtensions(true); }
};

TEST_P(ShaPath, PublishedVectorsWholeAfterResetAndInPieces) { checkAllVectors(); }

// The lambda turns the parameter into the suffixes Portable and ProcessorExtensions in the test
// names.
INSTANTIATE_TEST_SUITE_P(Digests, ShaPath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ProcessorExtensions" : "Portable"; });

// md5Hex finalises the object it is given, so calling it twice on one object is exactly what
// SecondFinaliseWithoutInitialiseIsNotTheDigest exercises.
std::string md5Hex(Md5& md5) {
    uint8_t out[16];
    md5.finalize(out);
    return toHex(out, 16);
}

// copyFrom takes a snapshot after "abc". Later updates to running do not reach the copy, and both
// digests equal the table's MD5 answers for "abc" and the alphabet.
TEST(Md5, CopyFinalisesThePrefixWhileTheOriginalGoesOn) {
    Md5 running;
    running.update("abc", 3);
    Md5 copy;
    copy.copyFrom(running);
    running.update("defghijklmnopqrstuvwxyz", 23);
    EXPECT_EQ(md5Hex(copy), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5Hex(running), "c3fcd3d76192e4007dfb496cca67e13b");
}

// Md5's finalize does not reinitialise, so a second finalize without initialize() gives a
// different value; reusing the object needs initialize() first.
TEST(Md5, SecondFinaliseWithoutInitialiseIsNotTheDigest) {
    Md5 md5;
    md5.update("abc", 3);
    EXPECT_EQ(md5Hex(md5), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_NE(md5Hex(md5), "900150983cd24fb0d6963f7d28e17f72");
}

// Unlike Md5, Sha2's finalize resets, so a second finalize with no new input gives the table's
// SHA-256 of the empty message. The clone, taken after "ab", carries the running state, so adding
// "c" completes "abc".
TEST(Sha2, FinaliseResetsForTheNextMessageAndCloneCopiesTheRunningState) {
    std::unique_ptr<Sha2> sha(Sha2::createNewSha256());
    ASSERT_NE(sha, nullptr);
    uint8_t out[32];
    sha->update("ab", 2);
    std::unique_ptr<Sha2> copy(sha->clone());
    ASSERT_NE(copy, nullptr);
    sha->update("c", 1);
    sha->finalize(out);
    EXPECT_EQ(toHex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    sha->finalize(out);
    EXPECT_EQ(toHex(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    copy->update("c", 1);
    copy->finalize(out);
    EXPECT_EQ(toHex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The buffer forms append: what the buffer held stays in front of the digest.
TEST(DigestBuffers, OneShotFormsAppendBehindExistingBytes) {
    // One marker byte comes first, and each form appends behind it: 1 + 48 + 20 + 16 = 85 bytes,
    // with the digests at offsets 1, 49 and 69.
    DataBuffer out;
    out.append("<", 1);
    ASSERT_TRUE(Sha2::calcSha384Bytes("abc", 3, out));
    Sha1::digestBytes("abc", 3, out);
    Md2 md2;
    ASSERT_TRUE(md2.digestBytes("abc", 3, out));
    ASSERT_EQ(out.getSize(), 1u + 48 + 20 + 16);
    EXPECT_EQ(out.getData()[0], '<');
    EXPECT_EQ(toHex(out.getData() + 1, 48),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(toHex(out.getData() + 49, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(toHex(out.getData() + 69, 16), "da853b0d3f88d99b30283a69e6ded6bb");
}

// While the scoped failure is alive, clone must answer null rather than return an object.
TEST(Sha2, CreationAnswersNullWhenMemoryRunsOut) {
    std::unique_ptr<Sha2> sha(Sha2::createNewSha512());
    ASSERT_NE(sha, nullptr);
    AllocSeam::ScopedFailure failure(1);
    EXPECT_EQ(std::unique_ptr<Sha2>(sha->clone()), nullptr);
}

// A Sha1 that was never initialised gives no empty-message digest. finalize(nullptr) writes
// nothing and keeps the running state, so the next finalize still yields the digest of "abc".
TEST(Sha1, NullOutputLeavesTheStateAndUninitialisedObjectGivesNoDigest) {
    Sha1 sha;
    uint8_t out[20];
    sha.finalize(out);
    EXPECT_NE(toHex(out, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    sha.initialize();
    sha.update("abc", 3);
    sha.finalize(nullptr);
    sha.finalize(out);
    EXPECT_EQ(toHex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
