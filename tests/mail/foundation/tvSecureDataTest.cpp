// Secrets stored encrypted under the owner's key: what goes in comes back with that key,
// nothing with another, nothing when no key can be made, and every plain buffer is
// wiped before it is released.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/TarnvikRand.h"
#include "foundation/AllocSeam.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "foundation/tvSecureData.h"

namespace {

std::string read(tvSecureData& d, DataBuffer& key, bool* ok = nullptr) {
    LogNull log;
    DataBuffer out;
    const bool result = d.getSecData(key, out, log);
    if (ok) *ok = result;
    EXPECT_TRUE(out.isSecure());
    return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

TEST(SecureData, StoresAndReadsBackUnderTheOwnersKey) {
    struct Case { size_t length; uint32_t stored; };
    for (const auto& c : {Case{15, 32}, {16, 48}, {1, 32}, {100, 128}}) {
        DataBuffer key;
        tvSecureData d;
        LogNull log;
        const std::string secret(c.length, 's');
        ASSERT_TRUE(d.setSecDataBytes(key, secret.data(), uint32_t(secret.size()), log));
        EXPECT_EQ(key.getSize(), 32u);
        EXPECT_TRUE(key.isSecure());
        EXPECT_EQ(d.storedSize(), c.stored) << c.length;
        EXPECT_EQ(read(d, key), secret);
    }
}

TEST(SecureData, TwoStoresShareTheKeyAndAnotherKeyReadsGarbage) {
    DataBuffer key, other;
    LogNull log;
    tvSecureData a, b;
    ASSERT_TRUE(a.setSecDataBytes(key, "first secret", 12, log));
    DataBuffer firstKey;
    firstKey.appendBuffer(key);
    ASSERT_TRUE(b.setSecDataBytes(key, "second", 6, log));
    EXPECT_TRUE(key.equals(firstKey));
    EXPECT_EQ(read(a, key), "first secret");
    EXPECT_EQ(read(b, key), "second");
    other.appendCharN('k', 32);
    EXPECT_NE(read(a, other), "first secret");
}

TEST(SecureData, EmptyStoresClearsAndMissingKeys) {
    DataBuffer key;
    LogNull log;
    tvSecureData d;
    bool ok = false;
    EXPECT_FALSE(d.getSecData(key, key, log));   // no key yet
    ASSERT_TRUE(d.setSecDataBytes(key, nullptr, 0, log));
    EXPECT_TRUE(d.isEmpty());
    EXPECT_EQ(read(d, key, &ok), "");
    EXPECT_TRUE(ok);
    ASSERT_TRUE(d.setSecDataBytes(key, "x", 1, log));
    d.secureClear();
    EXPECT_TRUE(d.isEmpty());
    EXPECT_EQ(read(d, key), "");
}

TEST(SecureData, AFailingRandomSourceStoresNothing) {
    DataBuffer key;
    LogNull log;
    tvSecureData d;
    TarnvikRand::setSource([](void*, size_t) { return false; });
    EXPECT_FALSE(d.setSecDataBytes(key, "secret", 6, log));
    TarnvikRand::setSource(nullptr);
    EXPECT_TRUE(d.isEmpty());
    EXPECT_EQ(key.getSize(), 0u);
}

TEST(SecureString, TextRoundTripsThroughTheUtf8Form) {
    DataBuffer key;
    LogNull log;
    tvSecureString s;
    ASSERT_TRUE(s.setSecString(key, "contraseña", log));
    XString out;
    out.appendUtf8("left over");
    ASSERT_TRUE(s.getSecString(key, out, log));
    EXPECT_STREQ(out.getUtf8(), "contraseña");
    ASSERT_TRUE(s.setSecString(key, "", log));
    EXPECT_TRUE(s.isEmpty());
    ASSERT_TRUE(s.getSecString(key, out, log));
    EXPECT_STREQ(out.getUtf8(), "");
}

// Every block released while a secret is stored and read must hold no plaintext byte
// run: the observer looks for the secret in each block just before it is freed.
const char kSecret[] = "the-plain-secret-0123456789";
std::vector<std::string>* g_leaks = nullptr;

void lookForSecret(const void* block) {
    // malloc'd blocks are at least as large as the request; the secret is searched in
    // the bytes the allocator reports usable.
    const size_t n = malloc_usable_size(const_cast<void*>(block));
    const auto* p = static_cast<const char*>(block);
    if (g_leaks && memmem(p, n, kSecret, sizeof kSecret - 1)) g_leaks->push_back(std::string(p, 16));
}

TEST(SecureData, EveryPlainBufferIsWipedBeforeRelease) {
    std::vector<std::string> leaks;
    g_leaks = &leaks;
    AllocSeam::setReleaseObserver(lookForSecret);
    {
        DataBuffer control;   // not secure: the observer must catch it
        control.append(kSecret, sizeof kSecret);
    }
    ASSERT_EQ(leaks.size(), 1u);
    leaks.clear();
    {
        DataBuffer key;
        LogNull log;
        tvSecureData d;
        ASSERT_TRUE(d.setSecDataBytes(key, kSecret, sizeof kSecret - 1, log));
        DataBuffer out;
        ASSERT_TRUE(d.getSecData(key, out, log));
        tvSecureString s;
        ASSERT_TRUE(s.setSecString(key, kSecret, log));
        XString text;
        ASSERT_TRUE(s.getSecString(key, text, log));
    }
    AllocSeam::setReleaseObserver(nullptr);
    g_leaks = nullptr;
    EXPECT_TRUE(leaks.empty()) << leaks.size() << " blocks released with the secret in them";
}

}  // namespace
