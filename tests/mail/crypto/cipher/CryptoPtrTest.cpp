// The holder keeps one engine per stream: a second request of the same kind continues
// its state, a request of another kind starts over on a fresh engine.
#include <gtest/gtest.h>

#include "CipherHarness.h"
#include "crypto/cipher/BlowFish.h"
#include "crypto/cipher/BlowFish2.h"
#include "crypto/cipher/CryptoPtr.h"
#include "crypto/cipher/Rijndael2.h"
#include "crypto/cipher/TarnvikArc4.h"
#include "crypto/cipher/TarnvikDes.h"
#include "crypto/cipher/TarnvikRc2.h"
#include "crypto/cipher/TwoFish.h"
#include "foundation/AllocSeam.h"

using namespace cipher_harness;

namespace {

TEST(CryptoPtr, AlgorithmIdsCreateTheirEngine) {
    struct Case { int id, held; };
    const Case cases[] = {{2, 2}, {3, 3}, {4, 4}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {1, 0}, {5, 0}, {10, 0}, {11, 0}};
    for (const auto& c : cases) {
        CryptoPtr holder(c.id);
        EXPECT_EQ(holder.algorithmHeld(), c.held) << c.id;
    }
    CryptoPtr empty(5);
    EXPECT_NE(empty.getRc2(), nullptr);
    EXPECT_EQ(empty.algorithmHeld(), 8);
}

TEST(CryptoPtr, AnotherKindDiscardsTheHeldEngineAndItsState) {
    CryptoPtr holder;
    holder.clear();   // on an empty holder: nothing happens
    Rijndael2* aes = holder.getRijndael();
    ASSERT_NE(aes, nullptr);
    aes->setKeyLength(128);
    aes->setIV(Bytes(std::string(16, '\x5a')));
    EXPECT_EQ(holder.getRijndael(), aes);

    TarnvikArc4* arc4 = holder.getArc4();
    ASSERT_NE(arc4, nullptr);
    arc4->setKey(Bytes("key"), 3);
    LogNull log;
    const std::string first = take(arc4->cryptBuffer(Bytes("0123456789")));
    const std::string next = take(holder.getArc4()->cryptBuffer(Bytes("0123456789")));
    EXPECT_NE(first, next);   // the stream ran on in the held engine

    Rijndael2* fresh = holder.getRijndael();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(holder.algorithmHeld(), 2);
    EXPECT_EQ(fresh->keyLength(), 256);
    EXPECT_EQ(toHex(fresh->iv(), 16), std::string(32, '0'));
}

TEST(CryptoPtr, ANewEngineThatCannotBeAllocatedIsNull) {
    CryptoPtr holder(8);
    TarnvikRc2* rc2 = holder.getRc2();
    ASSERT_NE(rc2, nullptr);
    rc2->setIV(Bytes("12345678"));
    {
        AllocSeam::ScopedFailure fail(1);
        EXPECT_EQ(holder.getDes(), nullptr);
    }
    // The RC2 engine went with the request for DES: a new one has the default IV.
    ASSERT_NE(holder.getRc2(), nullptr);
    EXPECT_EQ(toHex(holder.getRc2()->iv(), 8), std::string(16, '0'));
}

}  // namespace
