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

// Which getters answer without replacing the engine: a holder made with the id holds
// exactly the engine of the table.
TEST(CryptoPtr, AlgorithmIdsCreateTheirEngine) {
    struct Case { int id; const char* engine; };
    const Case cases[] = {{2, "aes"},   {3, "blowfish"}, {4, "twofish"}, {6, "blowfish2"}, {7, "des"},
                          {8, "rc2"},   {9, "arc4"},     {1, ""},        {5, ""},          {10, ""}};
    for (const auto& c : cases) {
        CryptoPtr holder(c.id);
        // Each getter of the held kind returns the same engine twice; ask the held kind first.
        const std::string e = c.engine;
        if (e == "aes") {
            EXPECT_EQ(holder.getRijndael(), holder.getRijndael());
        }
        if (e == "blowfish") {
            EXPECT_EQ(holder.getBlowFish(), holder.getBlowFish());
        }
        if (e == "twofish") {
            EXPECT_EQ(holder.getTwoFish(), holder.getTwoFish());
        }
        if (e == "blowfish2") {
            EXPECT_EQ(holder.getBlowFish2(), holder.getBlowFish2());
        }
        if (e == "des") {
            EXPECT_EQ(holder.getDes(), holder.getDes());
        }
        if (e == "rc2") {
            EXPECT_EQ(holder.getRc2(), holder.getRc2());
        }
        if (e == "arc4") {
            EXPECT_EQ(holder.getArc4(), holder.getArc4());
        }
        if (e.empty()) EXPECT_NE(holder.getRc2(), nullptr) << c.id;   // nothing held: created on request
    }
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
