/*
 * Tests TarnvikDh, a Diffie-Hellman party, using LibTomMath's mp_exptmod as an outside reference
 * for the expected values. A group comes either from useGroup or from setPgFromBytes.
 * generatePublicValue then draws a private exponent x between 1 and q and computes e = g^x mod p,
 * and computeSharedSecret raises a checked peer value to x to give K. The tests cover the built-in
 * primes, agreement between two parties, refused bit counts and peer values, small groups where
 * drawing must stop, and checkGroup's rules on size, parity and generator.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "BigNumHex.h"
#include "Asn1TestSupport.h"
#include "crypto/TarnvikRand.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "pki/asn1/BigNumBridge.h"
#include "pki/asn1/TarnvikDh.h"

namespace {

// The primes as RFC 2409 section 6.2 and RFC 3526 section 3 print them.
std::string rfcHex(const char* text) {
    // Drops spaces and line feeds and lower-cases the rest, so the printed primes compare directly
    // with hexOf output.
    std::string hex;
    for (const char* c = text; *c; ++c) {
        if (*c != ' ' && *c != '\n') hex += char(std::tolower(*c));
    }
    return hex;
}
const std::string kOakleyGroup2 = rfcHex(
    "FFFFFFFF FFFFFFFF C90FDAA2 2168C234 C4C6628B 80DC1CD1\n"
    "29024E08 8A67CC74 020BBEA6 3B139B22 514A0879 8E3404DD\n"
    "EF9519B3 CD3A431B 302B0A6D F25F1437 4FE1356D 6D51C245\n"
    "E485B576 625E7EC6 F44C42E9 A637ED6B 0BFF5CB6 F406B7ED\n"
    "EE386BFB 5A899FA5 AE9F2411 7C4B1FE6 49286651 ECE65381\n"
    "FFFFFFFF FFFFFFFF");
const std::string kModpGroup14 = rfcHex(
    "FFFFFFFF FFFFFFFF C90FDAA2 2168C234 C4C6628B 80DC1CD1\n"
    "29024E08 8A67CC74 020BBEA6 3B139B22 514A0879 8E3404DD\n"
    "EF9519B3 CD3A431B 302B0A6D F25F1437 4FE1356D 6D51C245\n"
    "E485B576 625E7EC6 F44C42E9 A637ED6B 0BFF5CB6 F406B7ED\n"
    "EE386BFB 5A899FA5 AE9F2411 7C4B1FE6 49286651 ECE45B3D\n"
    "C2007CB8 A163BF05 98DA4836 1C55D39A 69163FA8 FD24CF5F\n"
    "83655D23 DCA3AD96 1C62F356 208552BB 9ED52907 7096966D\n"
    "670C354E 4ABC9804 F1746C08 CA18217C 32905E46 2E36CE3B\n"
    "E39E772C 180E8603 9B2783A2 EC07A28F B5C55DF0 6F4C52C9\n"
    "DE2BCBF6 95581718 3995497C EA956AE5 15D22618 98FA0510\n"
    "15728E5A 8AACAA68 FFFFFFFF FFFFFFFF");

// base^exponent mod modulus by LibTomMath directly, as the expected value.
std::string expModHex(const WordBigNum* base, const WordBigNum* exponent, const WordBigNum* modulus) {
    // The expected value is computed outside TarnvikDh on mp_int copies. The result is turned back
    // into a WordBigNum so that both sides go through the same hexOf.
    MpInt b, x, m, r;
    EXPECT_TRUE(bnToMpInt(base, b.value()) && bnToMpInt(exponent, x.value()) && bnToMpInt(modulus, m.value()));
    EXPECT_EQ(mp_exptmod(&b.value(), &x.value(), &m.value(), &r.value()), MP_OKAY);
    return hexOf(BigNum(bnFromMpInt(r.value())).get());
}

void setGroup(TarnvikDh& dh, const std::string& pHex, const std::string& gHex) {
    const std::string p = fromHex(pHex), g = fromHex(gHex);
    DataBuffer pBytes, gBytes;
    pBytes.append(p.data(), uint32_t(p.size()));
    gBytes.append(g.data(), uint32_t(g.size()));
    LogNull log;
    // Because this is an ASSERT inside a void helper, a failure ends only the helper. The calling
    // test goes on.
    ASSERT_TRUE(dh.setPgFromBytes(pBytes, gBytes, log));
}

// p - delta, for delta below 256, in hex.
std::string minus(const std::string& pHex, int delta) {
    // Subtracts delta from the lowest octet and carries the borrow upward. For example, "17" minus
    // 1 gives "16", and the octets 01 00 minus 1 give 00 ff.
    std::string bytes = fromHex(pHex);
    int borrow = delta;
    for (size_t i = bytes.size(); i-- > 0 && borrow;) {
        const int v = uint8_t(bytes[i]) - borrow;
        bytes[i] = char(v & 0xFF);
        // Since delta is below 256, v never drops below -255, so the borrow after the first octet
        // is 1 or 0.
        borrow = v < 0 ? (v < -255 ? 2 : 1) : 0;
    }
    return toHex(bytes);
}

// A random source that fills every requested byte with 0xFF, so every draw is the same.
bool fixedFf(void* out, size_t count) {
    std::memset(out, 0xFF, count);
    return true;
}

}  // namespace

TEST(TarnvikDh, BuiltInGroupsAreTheRfcPrimes) {
    TarnvikDh dh;
    LogNull log;
    EXPECT_EQ(hexOf(dh.p()), kOakleyGroup2);
    EXPECT_EQ(hexOf(dh.g()), "02");
    // q is p shifted right one bit, which is (p-1)/2 for odd p. The mask has 1023 one-bits, one
    // bit fewer than p.
    EXPECT_EQ(hexOf(dh.q()), hexOf(BigNum(bnShiftRight(dh.p(), 1)).get()));
    EXPECT_EQ(hexOf(dh.mask()), "7f" + std::string(254, 'f'));   // 2^1023 - 1
    EXPECT_TRUE(dh.checkGroup(log));

    // Selector 14 gives the 2048-bit prime, while 1, 2, 5 and 16 all give the 1024-bit one.
    struct { int selector; const std::string& prime; } groups[] = {
        {14, kModpGroup14}, {1, kOakleyGroup2}, {2, kOakleyGroup2}, {5, kOakleyGroup2}, {16, kOakleyGroup2}};
    for (const auto& c : groups) {
        ASSERT_TRUE(dh.useGroup(c.selector));
        EXPECT_EQ(hexOf(dh.p()), c.prime) << c.selector;
        EXPECT_EQ(hexOf(dh.g()), "02") << c.selector;
        EXPECT_EQ(bnBitLength(dh.mask()), bnBitLength(dh.p()) - 1) << c.selector;
        EXPECT_TRUE(dh.checkGroup(log)) << c.selector;
    }
}

TEST(TarnvikDh, TwoPartiesAgreeOnEachBuiltInGroup) {
    for (int selector : {2, 14}) {
        TarnvikDh alice, bob;
        RecordingLog log;
        ASSERT_TRUE(alice.useGroup(selector) && bob.useGroup(selector));
        // Twice the prime's octet count: 256 bits for the 1024-bit group and 512 for the 2048-bit
        // one.
        const uint32_t bits = 2 * (bnBitLength(alice.p()) / 8);   // what the TLS engine asks for
        ASSERT_TRUE(alice.generatePublicValue(bits, log)) << log.lines;
        ASSERT_TRUE(bob.generatePublicValue(bits, log)) << log.lines;
        // x comes out one bit longer than the requested count, as the 256-bit test below also
        // checks.
        EXPECT_EQ(bnBitLength(alice.x()), bits + 1);
        EXPECT_EQ(hexOf(alice.e()), expModHex(alice.g(), alice.x(), alice.p()));
        ASSERT_TRUE(alice.computeSharedSecret(bob.e(), log)) << log.lines;
        ASSERT_TRUE(bob.computeSharedSecret(alice.e(), log)) << log.lines;
        EXPECT_EQ(hexOf(alice.K()), hexOf(bob.K())) << selector;
        EXPECT_GT(bnBitLength(alice.K()), 900u);
    }
}

TEST(TarnvikDh, PrivateExponentOf256BitsHas257) {
    TarnvikDh dh;
    LogNull log;
    ASSERT_TRUE(dh.generatePublicValue(256, log));
    EXPECT_EQ(bnBitLength(dh.x()), 257u);
    EXPECT_EQ(hexOf(dh.e()), expModHex(dh.g(), dh.x(), dh.p()));
}

TEST(TarnvikDh, BadBitCountsChangeNothing) {
    TarnvikDh dh;
    RecordingLog log;
    // A good draw comes first, so the test can show that the refused counts 0 and 10001 leave x
    // and e as they were.
    ASSERT_TRUE(dh.generatePublicValue(160, log));
    const std::string x = hexOf(dh.x()), e = hexOf(dh.e());
    for (uint32_t bits : {0u, 10001u}) {
        EXPECT_FALSE(dh.generatePublicValue(bits, log)) << bits;
        EXPECT_EQ(hexOf(dh.x()), x);
        EXPECT_EQ(hexOf(dh.e()), e);
    }
    EXPECT_NE(log.lines.find("Invalid number of bits"), std::string::npos);
}

// p = 23, g = 5: q = 11 and a 4-bit mask. Counts at or above q's 4 bits take x from the
// masked octets; a count of exactly 4 used to loop for ever on x = 16..31.
TEST(TarnvikDh, SmallGroupDrawsBelowQ) {
    TarnvikDh dh;
    // With p = 23 and g = 5, each of the counts 3, 4 and 8 must draw x in 2..10 on all 50 tries,
    // and e is checked against the reference every time.
    setGroup(dh, "17", "05");
    EXPECT_EQ(hexOf(dh.q()), "0b");
    EXPECT_EQ(hexOf(dh.mask()), "0f");
    LogNull log;
    // checkGroup refuses this toy group for its size, but generatePublicValue still works in it.
    EXPECT_FALSE(dh.checkGroup(log));   // far too small to compute in
    for (uint32_t bits : {3u, 4u, 8u}) {
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(dh.generatePublicValue(bits, log)) << bits;
            const uint32_t x = bnWord(dh.x(), 0);
            EXPECT_TRUE(x > 1 && x < 11) << bits << ": " << x;
            EXPECT_EQ(hexOf(dh.e()), expModHex(dh.g(), dh.x(), dh.p()));
        }
    }
}

TEST(TarnvikDh, DrawingEndsWhenNoExponentFits) {
    TarnvikDh dh;
    RecordingLog log;
    // With q = 2 no x satisfies 1 < x < q. The draw fails at once, x stays null, and the reason is
    // logged.
    setGroup(dh, "05", "02");   // q = 2: nothing lies between 1 and q
    EXPECT_FALSE(dh.generatePublicValue(2, log));
    EXPECT_EQ(dh.x(), nullptr);
    EXPECT_NE(log.lines.find("No Diffie-Hellman private exponent between 1 and q"), std::string::npos);

    // With every byte 0xFF the masked value is 15, above q = 11. The draw must give up and return
    // false instead of repeating. The default source is restored before the check, so later code
    // does not use the stub.
    setGroup(dh, "17", "05");   // a random source stuck at FF gives x = 15 > q every time
    TarnvikRand::setSource(fixedFf);
    const bool drawn = dh.generatePublicValue(8, log);
    TarnvikRand::setSource(nullptr);
    EXPECT_FALSE(drawn);
}

TEST(TarnvikDh, PeerValuesAnyoneKnowsAreRefused) {
    TarnvikDh dh;
    RecordingLog log;
    BigNum two = bigNumFromHex("02");
    // Without an x there is nothing to raise the peer value to, so the call fails.
    EXPECT_FALSE(dh.computeSharedSecret(two.get(), log));   // no x yet
    ASSERT_TRUE(dh.generatePublicValue(256, log));
    ASSERT_TRUE(dh.computeSharedSecret(two.get(), log)) << log.lines;
    // Refused peer values: 0 (empty hex), 1, p-1, p and a value above p. Each refusal also leaves
    // K null and logs "out of range".
    for (const std::string& f : {std::string(""), std::string("01"), minus(kOakleyGroup2, 1), kOakleyGroup2,
                                 std::string("01") + kOakleyGroup2}) {
        BigNum peer = bigNumFromHex(f);
        log.lines.clear();
        EXPECT_FALSE(dh.computeSharedSecret(peer.get(), log)) << f;
        EXPECT_EQ(dh.K(), nullptr) << f;
        EXPECT_NE(log.lines.find("out of range"), std::string::npos) << f;
    }
    EXPECT_FALSE(dh.computeSharedSecret(nullptr, log));
    // p-2 is the highest peer value accepted, and its K must match the reference.
    BigNum highest = bigNumFromHex(minus(kOakleyGroup2, 2));
    EXPECT_TRUE(dh.computeSharedSecret(highest.get(), log));
    EXPECT_EQ(hexOf(dh.K()), expModHex(highest.get(), dh.x(), dh.p()));
}

struct GroupCheckCase { std::string p; std::string g; bool accepted; const char* why; };
TEST(TarnvikDh, GroupCheckWantsAnOddPrimeSizeAndAGeneratorInside) {
    const std::string p1024 = kOakleyGroup2;
    // "c", then 2046 zeros, then "1": 2048 hex digits make 8192 bits with a leading 1, and the
    // last digit makes the number odd.
    const std::string p8192 = "c" + std::string(2046, '0') + "1";   // odd, 8192 bits
    // The accepted rows show a generator from 2 to p-2 and an odd p of 1024 to 8192 bits. Each
    // refusal logs a line containing its why word.
    const GroupCheckCase cases[] = {
        {p1024, "02", true, ""},
        {p1024, minus(p1024, 2), true, ""},
        {p8192, "05", true, ""},
        {p1024, "01", false, "generator"},
        {p1024, "", false, "generator"},
        {p1024, minus(p1024, 1), false, "generator"},
        {p1024, p1024, false, "generator"},
        {minus(p1024, 1), "02", false, "even"},
        {"7" + p1024.substr(1), "02", false, "size"},   // 1023 bits
        {"01" + p8192, "02", false, "size"},            // 8193 bits
    };
    for (const auto& c : cases) {
        TarnvikDh dh;
        setGroup(dh, c.p, c.g);
        RecordingLog log;
        EXPECT_EQ(dh.checkGroup(log), c.accepted) << c.p.size() << " " << c.g;
        EXPECT_NE(log.lines.find(c.why), std::string::npos) << log.lines;
    }
}
