// What the engines add around the block ciphers: key lengths, short keys and IVs,
// padding schemes, chaining between calls, refused chunks and inputs left as given.
#include <gtest/gtest.h>

#include <cstring>

#include "CipherHarness.h"
#include "crypto/cipher/BlowFish.h"
#include "crypto/cipher/BlowFish2.h"
#include "crypto/cipher/Rijndael2.h"
#include "crypto/cipher/TarnvikArc4.h"
#include "crypto/cipher/TarnvikDes.h"
#include "crypto/cipher/TarnvikRc2.h"
#include "crypto/cipher/TwoFish.h"
#include "foundation/AllocSeam.h"

using namespace cipher_harness;

namespace {

// A 32-byte key shared by most tests; engines set to a shorter key length use only its leading
// bytes, since longer keys are cut.
const std::string kKey32 = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// A 16-byte IV; DES and RC2 keep only its first 8 bytes, as the IV tests below show.
const std::string kIv16 = fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");

// Gives deterministic bytes in which byte i is the low 8 bits of i*37+11, e.g. 11, 48, 85, 122 for
// i = 0..3. Because 37 is odd, the first 256 bytes are all distinct, so a key that is cut or
// zero-filled differs from the full one.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 37 + 11);
    return s;
}

// ---------------------------------------------------------------- key lengths

TEST(KeyLengths, AreRoundedAsEachEngineDefines) {
    // Each case holds a requested bit length and what each engine's setKeyLength returns. AES and
    // Twofish round up to 128, 192 or 256 (129 gives 192) and clamp at both ends. Blowfish rounds
    // down to a multiple of 8 (100 gives 96) and clamps to 40..448; BlowFish2 does the same but
    // with a floor of 32.
    struct Case { int32_t asked, aes, blowfish, blowfish2, twofish; };
    const Case cases[] = {
        {-5, 128, 40, 32, 128},    {0, 128, 40, 32, 128},     {24, 128, 40, 32, 128},   {30, 128, 40, 32, 128},
        {33, 128, 40, 32, 128},    {100, 128, 96, 96, 128},   {128, 128, 128, 128, 128}, {129, 192, 128, 128, 192},
        {192, 192, 192, 192, 192}, {193, 256, 192, 192, 256}, {500, 256, 448, 448, 256}, {1000, 256, 448, 448, 256},
    };
    // Fresh engines for each case, so a length set by an earlier case cannot carry over.
    for (const auto& c : cases) {
        Rijndael2 aes;
        BlowFish bf;
        BlowFish2 bf2;
        TwoFish tf;
        EXPECT_EQ(aes.setKeyLength(c.asked), c.aes) << c.asked;
        EXPECT_EQ(bf.setKeyLength(c.asked), c.blowfish) << c.asked;
        EXPECT_EQ(bf2.setKeyLength(c.asked), c.blowfish2) << c.asked;
        EXPECT_EQ(tf.setKeyLength(c.asked), c.twofish) << c.asked;
    }
    // DES keeps the largest of 56, 112 and 168 that does not exceed the request, e.g. 160 gives
    // 112 and 100 gives 56.
    struct DesCase { int32_t asked, kept; };
    for (const auto& c : {DesCase{56, 56}, {64, 56}, {100, 56}, {112, 112}, {160, 112}, {168, 168}, {192, 168}}) {
        TarnvikDes des;
        LogNull log;
        // The key is 32 bytes whatever is asked, so only the bit length decides what is kept.
        des.setKey(Bytes(kKey32), c.asked, log);
        EXPECT_EQ(des.keyLength(), c.kept) << c.asked;
    }
    // RC2 clamps the key length in bytes to 1..128. An effective bit count of 0 or 2000 comes back
    // as 1024, while 40 is kept.
    TarnvikRc2 rc2;
    rc2.setKey(Bytes(kKey32), 0, 0);
    EXPECT_EQ(rc2.keyLength(), 1);
    EXPECT_EQ(rc2.effectiveBits(), 1024);
    rc2.setKey(Bytes(kKey32), 200, 2000);
    EXPECT_EQ(rc2.keyLength(), 128);
    EXPECT_EQ(rc2.effectiveBits(), 1024);
    rc2.setKey(Bytes(kKey32), 5, 40);
    EXPECT_EQ(rc2.effectiveBits(), 40);
    // ARC4 clamps its key length in bytes to 1..256.
    TarnvikArc4 arc4;
    arc4.setKey(Bytes(kKey32), 0);
    EXPECT_EQ(arc4.keyLength(), 1);
    arc4.setKey(Bytes(kKey32), 300);
    EXPECT_EQ(arc4.keyLength(), 256);
}

// A key shorter than the key length is completed with zero bytes, a longer one cut;
// the same message must encrypt alike under both forms of the key.
TEST(KeyLengths, ShortKeysAreZeroExtendedAndLongOnesCut) {
    // bits sets the key length, given is the length of the key passed, and same is the length of
    // the equivalent key the engine should really use. For example, aes 128 with a 5-byte key must
    // match those 5 bytes followed by 11 zero bytes.
    struct Case { const char* engine; int bits; size_t given, same; };
    const Case cases[] = {{"aes", 128, 5, 16},     {"aes", 256, 40, 32},    {"twofish", 128, 10, 16},
                          {"twofish", 256, 40, 32}, {"blowfish2", 128, 5, 16}, {"blowfish2", 128, 20, 16},
                          {"blowfish", 128, 5, 16}, {"des", 56, 5, 8},        {"des", 168, 8, 24},
                          {"rc2", 64, 5, 8},       {"arc4", 64, 5, 8}};
    const std::string message = pattern(48);
    // Each call builds a fresh engine, so two calls differ only in the key and never in chained
    // state.
    auto encrypt = [&](const Case& c, const std::string& key) {
        LogNull log;
        Bytes in(message);
        const std::string engine = c.engine;
        if (engine == "aes") {
            Rijndael2 e;
            e.setKeyLength(c.bits);
            e.setKey(Bytes(key));
            return take(e.encryptAll(in, log));
        }
        if (engine == "twofish") {
            TwoFish e;
            e.setKeyLength(c.bits);
            e.setKey(Bytes(key));
            return take(e.encryptAll(in, log));
        }
        if (engine == "blowfish2") {
            BlowFish2 e;
            e.setKeyLength(c.bits);
            e.setKey(Bytes(key));
            return take(e.encryptAll(in, log));
        }
        if (engine == "blowfish") {
            BlowFish e;
            e.setKeyLength(c.bits);
            e.setKey(Bytes(key));
            return take(e.encryptAll(in, log));
        }
        if (engine == "des") {
            TarnvikDes e;
            e.setKey(Bytes(key), c.bits, log);
            return take(e.encryptAll(in, log));
        }
        if (engine == "rc2") {
            TarnvikRc2 e;
            // For RC2 and ARC4, bits/8 is the key length in bytes; RC2's effective bits are fixed
            // at 64 so that only the key varies.
            e.setKey(Bytes(key), c.bits / 8, 64);
            return take(e.encryptAll(in, log));
        }
        // Any other name falls through to ARC4, which is a stream and has no whole-buffer padding,
        // so cryptBuffer is used.
        TarnvikArc4 e;
        e.setKey(Bytes(key), c.bits / 8);
        return take(e.cryptBuffer(in));
    };
    for (const auto& c : cases) {
        const std::string given = pattern(c.given);
        // Builds the equivalent key: the first min(given, same) bytes, then zero-filled or cut to
        // same. For des 168 with 8 bytes given, that is the 8 bytes followed by 16 zeros.
        std::string same = given.substr(0, std::min(c.given, c.same));
        same.resize(c.same, '\0');
        EXPECT_EQ(toHex(encrypt(c, given)), toHex(encrypt(c, same))) << c.engine << " " << c.given;
        // Guards against an engine that leaves the data as it was, which would otherwise pass the
        // equality above.
        EXPECT_NE(encrypt(c, given), message) << c.engine;
    }
}

// DES ignores the low bit of each key byte, so flipping that bit in every byte must not change the
// ciphertext. The test also expects a 168-bit key made of one 8-byte key repeated three times to
// encrypt as single DES.
TEST(KeyLengths, DesIgnoresParityBitsAndTripleWithOneKeyIsSingle) {
    LogNull log;
    const std::string k = fromHex("0123456789abcdef");
    std::string flipped = k;
    for (char& b : flipped) b ^= 1;
    TarnvikDes a, b, single, triple;
    a.setKey(Bytes(k), 56, log);
    b.setKey(Bytes(flipped), 56, log);
    single.setKey(Bytes(k), 56, log);
    triple.setKey(Bytes(k + k + k), 168, log);
    Bytes in(pattern(24));
    const std::string expected = take(a.encryptAll(in, log));
    EXPECT_EQ(take(b.encryptAll(in, log)), expected);
    EXPECT_EQ(take(triple.encryptAll(in, log)), take(single.encryptAll(in, log)));
    // Zero-extending a 5-byte key to 8 bytes must happen on an internal copy, not on the caller's
    // buffer.
    Bytes shortKey(fromHex("0102030405"));
    TarnvikDes c;
    c.setKey(shortKey, 56, log);
    EXPECT_EQ(shortKey.getSize(), 5u);   // the caller's key as it was
}

// ---------------------------------------------------------------- IVs

TEST(InitialisationVectors, AreCutZeroFilledOrIgnoredAsEachEngineDefines) {
    // AES cuts a 20-byte IV to 16 bytes and completes a 4-byte IV with 12 zero bytes.
    const std::string iv20 = pattern(20);
    Rijndael2 aes;
    aes.setIV(Bytes(iv20));
    EXPECT_EQ(toHex(aes.iv(), 16), toHex(iv20.substr(0, 16)));
    aes.setIV(Bytes(iv20.substr(0, 4)));
    EXPECT_EQ(toHex(aes.iv(), 16), toHex(iv20.substr(0, 4) + std::string(12, '\0')));

    // Twofish starts with a fixed non-zero IV, and an 8-byte IV is completed with zeros.
    TwoFish tf;
    EXPECT_EQ(toHex(tf.iv(), 16), "5c0e93d27b16f8a4e09c3b71d25f6a8e");
    tf.setIV(Bytes(iv20.substr(0, 8)));
    EXPECT_EQ(toHex(tf.iv(), 16), toHex(iv20.substr(0, 8) + std::string(8, '\0')));

    // DES takes the first 8 bytes of a 12-byte IV. A 4-byte IV is ignored, so the earlier IV
    // stays.
    TarnvikDes des;
    des.setIV(Bytes(iv20.substr(0, 12)));
    EXPECT_EQ(toHex(des.iv(), 8), toHex(iv20.substr(0, 8)));
    des.setIV(Bytes(iv20.substr(10, 4)));
    EXPECT_EQ(toHex(des.iv(), 8), toHex(iv20.substr(0, 8)));

    // RC2 likewise ignores the 7-byte IV and keeps the first 8 bytes of the earlier one.
    TarnvikRc2 rc2;
    rc2.setIV(Bytes(iv20.substr(0, 12)));
    rc2.setIV(Bytes(iv20.substr(12, 7)));
    EXPECT_EQ(toHex(rc2.iv(), 8), toHex(iv20.substr(0, 8)));
}

// In ECB the IV takes no part, so two Twofish engines with different IVs give equal output.
TEST(InitialisationVectors, EcbIgnoresThemAndWholeBuffersOfAesAndTwofishKeepThem) {
    LogNull log;
    Bytes in(pattern(40));
    TwoFish a, b;
    for (TwoFish* t : {&a, &b}) {
        t->setKey(Bytes(kKey32));
        t->setEcbMode();
    }
    b.setIV(Bytes(kIv16));
    EXPECT_EQ(take(a.encryptAll(in, log)), take(b.encryptAll(in, log)));

    // AES whole-buffer calls restart from the set IV each time, so encrypting twice gives the same
    // ciphertext.
    Rijndael2 aes;
    aes.setKey(Bytes(kKey32));
    aes.setIV(Bytes(kIv16));
    EXPECT_EQ(take(aes.encryptAll(in, log)), take(aes.encryptAll(in, log)));
}

// DES and RC2 whole buffers chain on from their last ciphertext block.
TEST(InitialisationVectors, DesAndRc2AdvanceTheirIv) {
    // With mode 0 and scheme 3, 16 bytes encrypt to 16. Afterwards the IV equals the last
    // ciphertext block, bytes 8..15.
    LogNull log;
    Bytes in(pattern(16));
    TarnvikDes des, freshDes;
    des.setKey(Bytes(kKey32), 168, log);
    des.setCipherMode(0);
    des.setPaddingScheme(3);
    des.setIV(Bytes(kIv16));
    const std::string first = take(des.encryptAll(in, log));
    EXPECT_EQ(toHex(des.iv(), 8), toHex(first.substr(8)));
    // The second call chains from that advanced IV, and a fresh engine given that block as its IV
    // reproduces it exactly.
    const std::string second = take(des.encryptAll(in, log));
    EXPECT_NE(first, second);
    freshDes.setKey(Bytes(kKey32), 168, log);
    freshDes.setCipherMode(0);
    freshDes.setPaddingScheme(3);
    freshDes.setIV(Bytes(first.substr(8)));
    EXPECT_EQ(take(freshDes.encryptAll(in, log)), second);

    TarnvikRc2 rc2, freshRc2;
    for (TarnvikRc2* r : {&rc2, &freshRc2}) {
        r->setKey(Bytes(kKey32), 16, 128);
        r->setIV(Bytes(kIv16));
    }
    // RC2 with default padding adds a whole block to 16 bytes of input, giving 24. Its first call
    // matches a fresh engine, but a second call on the same engine differs because the IV has
    // advanced.
    const std::string one = take(rc2.encryptAll(in, log));
    EXPECT_EQ(one.size(), 24u);
    EXPECT_EQ(take(freshRc2.encryptAll(in, log)), one);
    EXPECT_NE(take(rc2.encryptAll(in, log)), one);
}

// ---------------------------------------------------------------- padding

struct PaddingCase { const char* engine; int scheme; size_t plain, cipher; };
// Each row gives engine, scheme, plaintext length and expected ciphertext length. Scheme 0 always
// adds padding, so whole blocks grow by one block (16 to 32, or 8 to 16). Schemes 3 and 4 only
// complete a partial block (17 to 32, 5 to 16). Empty input stays empty even under scheme 0.
constexpr PaddingCase kPadding[] = {
    {"aes", 0, 16, 32},       {"aes", 3, 16, 16},      {"aes", 4, 5, 16},      {"aes", 0, 0, 0},
    {"blowfish", 0, 16, 32},  {"blowfish", 3, 16, 16}, {"blowfish2", 0, 16, 24}, {"blowfish2", 4, 8, 8},
    {"des", 0, 8, 16},        {"des", 3, 8, 8},        {"rc2", 0, 8, 16},      {"rc2", 4, 3, 8},
    {"twofish", 0, 16, 32},   {"twofish", 3, 17, 32},  {"twofish", 2, 17, 32}, {"twofish", 4, 16, 16},
};

// Gives a uniform encrypt/decrypt pair over different engine types. Both closures capture the same
// shared engine, so state set by one call is seen by the next.
struct AnyEngine {
    std::function<DataBuffer*(const DataBuffer&, LogBase&)> encrypt, decrypt;
    std::shared_ptr<void> keep;
};

// Every engine is keyed with kKey32; which setters each one gets, and in what order, is decided
// per type below.
AnyEngine engineFor(const std::string& name, int scheme) {
    LogNull log;
    if (name == "aes") {
        auto e = std::make_shared<Rijndael2>();
        e->setKey(Bytes(kKey32));
        e->setIV(Bytes(kIv16));
        e->paddingScheme = scheme;
        return {[e](const DataBuffer& i, LogBase& l) { return e->encryptAll(i, l); },
                [e](const DataBuffer& i, LogBase& l) { return e->decryptAll(i, l); }, e};
    }
    if (name == "blowfish") {
        auto e = std::make_shared<BlowFish>();
        e->setKey(Bytes(kKey32));
        e->setPaddingScheme(scheme);
        return {[e](const DataBuffer& i, LogBase& l) { return e->encryptAll(i, l); },
                [e](const DataBuffer& i, LogBase& l) { return e->decryptAll(i, l); }, e};
    }
    if (name == "blowfish2") {
        auto e = std::make_shared<BlowFish2>();
        e->setKey(Bytes(kKey32));
        e->setModeCbc();
        e->setIV(Bytes(kIv16));
        e->setPaddingScheme(scheme);
        return {[e](const DataBuffer& i, LogBase& l) { return e->encryptAll(i, l); },
                [e](const DataBuffer& i, LogBase& l) { return e->decryptAll(i, l); }, e};
    }
    // Each DES call first clears the IV, because whole-buffer DES calls advance it. Without this,
    // decryption would start from the last ciphertext block left by encryption and the round trip
    // would fail.
    if (name == "des") {
        auto e = std::make_shared<TarnvikDes>();
        e->setKey(Bytes(kKey32), 168, log);
        e->setCipherMode(0);
        e->setPaddingScheme(scheme);
        return {[e](const DataBuffer& i, LogBase& l) { e->clearIV(); return e->encryptAll(i, l); },
                [e](const DataBuffer& i, LogBase& l) { e->clearIV(); return e->decryptAll(i, l); }, e};
    }
    if (name == "rc2") {
        auto e = std::make_shared<TarnvikRc2>();
        e->setKey(Bytes(kKey32), 16, 128);
        e->setPaddingScheme(scheme);
        e->setCipherMode(1);
        return {[e](const DataBuffer& i, LogBase& l) { return e->encryptAll(i, l); },
                [e](const DataBuffer& i, LogBase& l) { return e->decryptAll(i, l); }, e};
    }
    // Twofish is the default branch and keeps its own built-in IV.
    auto e = std::make_shared<TwoFish>();
    e->setKey(Bytes(kKey32));
    e->setPaddingScheme(scheme);
    return {[e](const DataBuffer& i, LogBase& l) { return e->encryptAll(i, l); },
            [e](const DataBuffer& i, LogBase& l) { return e->decryptAll(i, l); }, e};
}

// The caller's input keeps its length and bytes whatever the scheme (Twofish used to
// keep the padding of the schemes it cannot remove).
TEST(Padding, SizesRoundTripsAndInputsLeftAsGiven) {
    // For each row the test checks the ciphertext size, checks that the caller's input keeps its
    // bytes and length, and checks that decryption round-trips.
    for (const auto& c : kPadding) {
        AnyEngine e = engineFor(c.engine, c.scheme);
        LogNull log;
        const std::string plain = pattern(c.plain);
        Bytes in(plain);
        const std::string cipher = take(e.encrypt(in, log));
        EXPECT_EQ(cipher.size(), c.cipher) << c.engine << " scheme " << c.scheme << " of " << c.plain;
        EXPECT_EQ(toHex(reinterpret_cast<const uint8_t*>(in.getData()), in.getSize()), toHex(plain)) << c.engine;
        Bytes back(cipher);
        std::string expected = plain;
        // Schemes 3 and 4 are not stripped on decryption, so the expected output gains zeros or
        // spaces up to the ciphertext size. For example, aes scheme 4 with 5 bytes comes back as
        // those 5 bytes plus 11 spaces.
        if (c.scheme == 3) expected.resize(c.cipher, '\0');   // zeros stay
        if (c.scheme == 4) expected.resize(c.cipher, ' ');
        if (c.scheme == 2) {   // random bytes stay; only the message itself is compared
            EXPECT_EQ(toHex(take(e.decrypt(back, log)).substr(0, plain.size())), toHex(plain)) << c.engine;
            continue;
        }
        EXPECT_EQ(toHex(take(e.decrypt(back, log))), toHex(expected)) << c.engine << " scheme " << c.scheme;
    }
}

// The plaintext is 13 bytes plus a hand-written pad of three 0x03 bytes, 16 in all. Scheme 3 adds
// nothing to whole blocks, so the encryption holds exactly these bytes with each 4-byte group
// reversed.
TEST(Padding, OldBlowfishSwapsGroupsBeforeReadingThePadCount) {
    BlowFish e;
    LogNull log;
    e.setKey(Bytes(kKey32));
    e.setPaddingScheme(3);
    // Encrypted with the groups reversed, so that the swap on decryption restores them.
    std::string plain = pattern(13) + "\x03\x03\x03";
    std::string swapped = plain;
    for (size_t i = 0; i + 4 <= swapped.size(); i += 4) std::reverse(swapped.begin() + i, swapped.begin() + i + 4);
    Bytes in(swapped);
    Bytes cipher(take(e.encryptAll(in, log)));
    // On decryption, scheme 0 reads the pad count and byteSwap restores the groups. The last
    // swapped group is 03 03 03 p12, so reading the count before swapping would take p12 instead
    // of 3.
    e.setPaddingScheme(0);
    e.setByteSwap(true);
    EXPECT_EQ(toHex(take(e.decryptAll(cipher, log))), toHex(plain.substr(0, 13)));
}

// The garbage a wrong key gives does not end in a sound pad, so it is no result.
TEST(Padding, AWrongKeyIsRefusedByThePad) {
    // With the default padding scheme, decrypting under a different key must give null and log the
    // rejected pad rather than return garbage.
    TextLog log;
    Rijndael2 a, wrong;
    a.setKey(Bytes(kKey32));
    wrong.setKey(Bytes(pattern(32)));
    Bytes in(pattern(100));
    Bytes cipher(take(a.encryptAll(in, log)));
    EXPECT_EQ(wrong.decryptAll(cipher, log), nullptr);
    EXPECT_TRUE(log.has("Invalid padding")) << log.text;
}

// ---------------------------------------------------------------- chunks

// Chunked encryption equals the whole buffer; a chunk that is not whole blocks is
// refused with a reason and leaves the caller's state as it was.
TEST(Chunks, ConcatenateToTheWholeAndRefusePartialBlocks) {
    // 29 bytes are split 16, 8 and 5. The first and middle chunks are whole RC2 blocks, and the
    // last is padded like the whole buffer.
    LogNull quiet;
    const std::string m = pattern(29);
    {
        TarnvikRc2 whole, chunked;
        for (TarnvikRc2* r : {&whole, &chunked}) {
            r->setKey(Bytes(kKey32), 16, 128);
            r->setIV(Bytes(kIv16));
        }
        DataBuffer state;
        Bytes a(m.substr(0, 16)), b(m.substr(16, 8)), c(m.substr(24));
        std::string out = take(chunked.encryptFirstChunk(a, state, quiet));
        out += take(chunked.encryptMiddleChunk(b, state, quiet));
        out += take(chunked.encryptLastChunk(c, state, quiet));
        EXPECT_EQ(toHex(out), toHex(take(whole.encryptAll(Bytes(m), quiet))));
        TextLog log;
        DataBuffer fresh;
        // A 12-byte first chunk is refused, and the fresh state buffer stays empty.
        EXPECT_EQ(chunked.encryptFirstChunk(Bytes(m.substr(0, 12)), fresh, log), nullptr);
        EXPECT_TRUE(log.has("RC2 first chunk should be a multiple of 8 bytes.")) << log.text;
        EXPECT_EQ(fresh.getSize(), 0u);
        chunked.setPaddingScheme(9);   // adds nothing: a last chunk of 5 bytes stays short of a block
        EXPECT_EQ(chunked.encryptLastChunk(Bytes(m.substr(0, 5)), state, log), nullptr);
        EXPECT_TRUE(log.has("RC2 last chunk should be a multiple of 8 bytes.")) << log.text;
        uint8_t chain[8] = {};
        // Decryption does not refuse a partial block: 12 bytes give one 8-byte block, and the
        // trailing 4 bytes are dropped.
        EXPECT_EQ(take(chunked.decryptFirstChunk(Bytes(m.substr(0, 12)), chain, quiet)).size(), 8u);
    }
    {
        // BlowFish2 in CBC carries its chain in state, which holds exactly one 8-byte block after
        // each chunk.
        BlowFish2 whole, chunked;
        for (BlowFish2* b : {&whole, &chunked}) {
            b->setKey(Bytes(kKey32));
            b->setModeCbc();
            b->setIV(Bytes(kIv16));
        }
        DataBuffer state;
        std::string out = take(chunked.encryptFirstChunk(Bytes(m.substr(0, 8)), state, quiet));
        EXPECT_EQ(state.getSize(), 8u);
        out += take(chunked.encryptMiddleChunk(Bytes(m.substr(8, 8)), state, quiet));
        EXPECT_EQ(state.getSize(), 8u);
        out += take(chunked.encryptLastChunk(Bytes(m.substr(16)), state, quiet));
        EXPECT_EQ(toHex(out), toHex(take(whole.encryptAll(Bytes(m), quiet))));
        TextLog log;
        EXPECT_EQ(chunked.encryptMiddleChunk(Bytes(m.substr(0, 5)), state, log), nullptr);
        EXPECT_TRUE(log.has("Blowfish2 middle chunk should be a multiple of 8 bytes.")) << log.text;
        // A 12-byte whole buffer is refused on decryption, and the log records the size it saw.
        EXPECT_EQ(whole.decryptAll(Bytes(m.substr(0, 12)), log), nullptr);
        EXPECT_TRUE(log.has("Blowfish2 input size not a multiple of 8 (the blowfish block size)"));
        EXPECT_TRUE(log.has("inputSizeInBytes=12"));
    }
    {
        // DES refuses a 5-byte first chunk on encryption. On decryption it returns an empty result
        // and leaves the chain as it was.
        TarnvikDes des;
        des.setKey(Bytes(kKey32), 168, quiet);
        des.setCipherMode(0);
        TextLog log;
        DataBuffer state;
        EXPECT_EQ(des.encryptFirstChunk(Bytes(m.substr(0, 5)), state, log), nullptr);
        EXPECT_TRUE(log.has("DES first chunk should be a multiple of 8 bytes."));
        uint8_t chain[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(take(des.decryptFirstChunk(Bytes(m.substr(0, 5)), chain, quiet)), "");
        EXPECT_EQ(chain[0], 9);   // untouched
    }
    {
        // Twofish refuses a 29-byte first chunk even with scheme 3, which could otherwise complete
        // the block. decryptAll of 29 bytes keeps whole blocks only, i.e. 16 bytes.
        TwoFish tf;
        tf.setKey(Bytes(kKey32));
        tf.setPaddingScheme(3);
        TextLog log;
        DataBuffer state;
        EXPECT_EQ(tf.encryptFirstChunk(Bytes(m), state, log), nullptr);
        EXPECT_TRUE(log.has("Twofish first chunk should be a multiple of 16 bytes."));
        EXPECT_EQ(take(tf.decryptAll(Bytes(m), quiet)).size() % 16, 0u);   // the partial block is dropped
    }
}

// Three chunks of 32 bytes, the last padded with scheme 0: AES with the caller carrying
// the last ciphertext block, Twofish with its state buffer.
TEST(Chunks, AesAndTwofishCbcChunksEqualTheWholeWithSchemeZero) {
    // Each chunk is 32 bytes, two AES blocks. encryptFirstChunk takes no state, so the caller
    // passes the last ciphertext block of the previous output as the chain.
    LogNull log;
    const std::string m = pattern(96);
    Rijndael2 whole, chunked;
    for (Rijndael2* a : {&whole, &chunked}) {
        a->setKey(Bytes(kKey32));
        a->setIV(Bytes(kIv16));
    }
    std::string out = take(chunked.encryptFirstChunk(Bytes(m.substr(0, 32)), log));
    // Bytes 16..31 of the first 32-byte output are its second block, which the middle chunk chains
    // from.
    Bytes state(out.substr(16));
    out += take(chunked.encryptMiddleChunk(Bytes(m.substr(32, 32)), state, log));
    // The last chain is the final 16 bytes of all output so far.
    Bytes last(out.substr(out.size() - 16));
    out += take(chunked.encryptLastChunk(Bytes(m.substr(64)), last, log));
    EXPECT_EQ(toHex(out), toHex(take(whole.encryptAll(Bytes(m), log))));

    // The Twofish chunks chain through tfState. Scheme 0 adds a whole block to the final 32 bytes,
    // so the total is 32+32+48 = 112.
    TwoFish tfWhole, tfChunked;
    for (TwoFish* t : {&tfWhole, &tfChunked}) t->setKey(Bytes(kKey32));
    DataBuffer tfState;
    std::string tf = take(tfChunked.encryptFirstChunk(Bytes(m.substr(0, 32)), tfState, log));
    tf += take(tfChunked.encryptMiddleChunk(Bytes(m.substr(32, 32)), tfState, log));
    tf += take(tfChunked.encryptLastChunk(Bytes(m.substr(64)), tfState, log));
    EXPECT_EQ(toHex(tf), toHex(take(tfWhole.encryptAll(Bytes(m), log))));
    EXPECT_EQ(tf.size(), 112u);
}

// NTLM's use: a fresh engine (zero IV) in CBC with scheme 3 on 8 bytes is one DES block.
TEST(Chunks, DesAsNtlmUsesItIsOneBlockEncryption) {
    // With a zero IV, CBC on a single block XORs with zeros and so equals plain block encryption.
    // Scheme 3 adds nothing to 8 bytes, so exactly one DES block comes out.
    LogNull log;
    TarnvikDes ntlm;
    ntlm.setCipherMode(0);
    ntlm.setPaddingScheme(3);
    ntlm.setKey(Bytes(fromHex("133457799bbcdff1")), 56, log);
    EXPECT_EQ(toHex(take(ntlm.encryptAll(Bytes(fromHex("0123456789abcdef")), log))), "85e813540f0ab405");
}

// setKey restarts the keystream. Empty input yields nothing and does not advance the stream, so
// the next call repeats the first output.
TEST(Chunks, Arc4RestartsWithTheKeyAndIgnoresEmptyInput) {
    TarnvikArc4 a;
    a.setKey(Bytes("Key"), 3);
    const std::string first = take(a.cryptBuffer(Bytes("Plaintext")));
    EXPECT_EQ(toHex(first), "bbf316e8d940af0ad3");   // the well-known RC4 example
    a.setKey(Bytes("Key"), 3);
    EXPECT_EQ(take(a.cryptBuffer(DataBuffer())), "");
    EXPECT_EQ(take(a.cryptBuffer(Bytes("Plaintext"))), first);
}

// In mode 2 a 13-byte buffer is completed with zeros to 16 before decryption. In mode 0 the
// partial block is dropped, giving 8. Either way the caller's 13 bytes stay as they were.
TEST(Chunks, DesCfbCompletesAPartialWholeBufferWithZeros) {
    LogNull log;
    TarnvikDes des;
    des.setKey(Bytes(kKey32), 168, log);
    des.setCipherMode(2);
    des.setPaddingScheme(3);
    Bytes in(pattern(13));
    EXPECT_EQ(take(des.decryptAll(in, log)).size(), 16u);
    EXPECT_EQ(in.getSize(), 13u);
    des.setCipherMode(0);
    EXPECT_EQ(take(des.decryptAll(in, log)).size(), 8u);
}

// An empty IV gives a zero IV. The throwaway first chunk only builds the key schedule, and a null
// chain for the middle chunk then behaves like a zero chain, matching decryptAll from a zero IV.
TEST(Chunks, TwofishMiddleChunkWithoutARecordChainsFromZero) {
    LogNull log;
    TwoFish tf;
    tf.setKey(Bytes(kKey32));
    tf.setIV(DataBuffer());   // a zero IV
    tf.setPaddingScheme(3);
    Bytes in(pattern(32));
    const std::string expected = take(tf.decryptAll(in, log));
    uint8_t chain[16] = {};
    take(tf.decryptFirstChunk(Bytes(pattern(16)), chain, log));   // builds the schedule
    EXPECT_EQ(toHex(take(tf.decryptMiddleChunk(in, nullptr, log))), toHex(expected));
}

// ---------------------------------------------------------------- AES specifics

TEST(AesEngine, DecryptionChunksKeepTheChainAndRefuseAnEncryptionSetUp) {
    // 48 plaintext bytes under scheme 3 give 48 ciphertext bytes. Decrypting the first 40 yields
    // two whole blocks, and the chain becomes ciphertext bytes 16..31, not the trailing partial
    // bytes.
    LogNull quiet;
    Rijndael2 a;
    a.setKey(Bytes(kKey32));
    a.setIV(Bytes(kIv16));
    a.paddingScheme = 3;
    const std::string cipher = take(a.encryptAll(Bytes(pattern(48)), quiet));
    uint8_t chain[16] = {};
    Bytes forty(cipher.substr(0, 40));
    EXPECT_EQ(take(a.decryptFirstChunk(forty, chain, quiet)).size(), 32u);
    EXPECT_EQ(toHex(chain, 16), toHex(cipher.substr(16, 16)));

    // makeEncryptKey leaves the key schedule in encryption form, so a decryption chunk is refused
    // instead of producing wrong plaintext.
    Rijndael2 b;
    b.setKey(Bytes(kKey32));
    TextLog log;
    ASSERT_TRUE(b.makeEncryptKey(Rijndael2::kCbc, log));
    EXPECT_EQ(b.decryptMiddleChunk(forty, chain, log), nullptr);
    EXPECT_TRUE(log.has("encryption form")) << log.text;
}

// Refusals at the block level used to give an empty result and success.
TEST(AesEngine, RefusedEncryptionsGiveNullAndAReason) {
    // CFB1 and counter set-ups are refused by the middle-chunk encryption. A CBC key left in
    // decryption form by decryptFirstChunk is refused too.
    struct Case { int mode; bool decryptSetUp; const char* reason; };
    const Case cases[] = {{Rijndael2::kCfb1, false, "not available"},
                          {Rijndael2::kCounter, false, "not available"},
                          {Rijndael2::kCbc, true, "decryption form"}};
    for (const auto& c : cases) {
        Rijndael2 a;
        a.setKey(Bytes(kKey32));
        TextLog log;
        a.mode = c.mode;
        if (c.decryptSetUp) take(a.decryptFirstChunk(Bytes(pattern(16)), nullptr, log));
        else take(a.encryptFirstChunk(Bytes(pattern(16)), log));
        DataBuffer state;
        EXPECT_EQ(a.encryptMiddleChunk(Bytes(pattern(16)), state, log), nullptr) << c.mode;
        EXPECT_TRUE(log.has(c.reason)) << log.text;
    }
    // In counter mode, whole-buffer encryption of data gives null, while empty input still returns
    // an empty result and logs its zero size.
    Rijndael2 counter;
    counter.setKey(Bytes(kKey32));
    counter.mode = Rijndael2::kCounter;
    TextLog log;
    EXPECT_EQ(counter.encryptAll(Bytes(pattern(16)), log), nullptr);
    EXPECT_EQ(take(counter.encryptAll(DataBuffer(), log)), "");   // empty stays empty
    EXPECT_EQ(take(counter.decryptAll(DataBuffer(), log)), "");
    EXPECT_TRUE(log.has("Input data size is 0."));
}

// ctrCrypt carries the keystream block and the position within it between calls, so pieces of 5,
// 20 and 7 bytes match one call of 32.
TEST(AesEngine, CounterModeRunsAcrossCallsAndWraps) {
    LogNull log;
    Rijndael2 a;
    a.setKey(Bytes(kKey32));
    ASSERT_TRUE(a.makeEncryptKey(Rijndael2::kCounter, log));
    const std::string plain = pattern(32);
    auto run = [&](std::initializer_list<size_t> pieces) {
        // The counter starts as all 0xff bytes. Two blocks increment it twice: the first wraps to
        // all zeros, the second gives 00..01.
        std::string data = plain, counter(16, '\xff');
        uint8_t keystream[16];
        int32_t position = 0;
        size_t at = 0;
        for (size_t n : pieces) {
            a.ctrCrypt(reinterpret_cast<uint8_t*>(&data[at]), uint32_t(n), reinterpret_cast<uint8_t*>(counter.data()), 16,
                       keystream, position);
            at += n;
        }
        return std::pair{data, counter};
    };
    const auto whole = run({32});
    EXPECT_EQ(run({5, 20, 7}).first, whole.first);
    EXPECT_EQ(toHex(whole.second), "00000000000000000000000000000001");   // wrapped, then one more
    std::string untouched = plain;
    uint8_t keystream[16];
    int32_t position = 0;
    // With a null counter the data is left unchanged.
    a.ctrCrypt(reinterpret_cast<uint8_t*>(untouched.data()), 32, nullptr, 16, keystream, position);
    EXPECT_EQ(untouched, plain);
}

// The one-bit CFB mode with scheme 3 on 48 bytes must round-trip exactly.
TEST(AesEngine, CfbOneBitRoundTripAndByteSwap) {
    LogNull log;
    Rijndael2 a;
    a.setKey(Bytes(kKey32));
    a.setIV(Bytes(kIv16));
    a.mode = Rijndael2::kCfb1;
    a.paddingScheme = 3;
    const std::string plain = pattern(48);
    Bytes cipher(take(a.encryptAll(Bytes(plain), log)));
    EXPECT_EQ(take(a.decryptAll(cipher, log)), plain);

    // In ECB with byteSwap set on both calls, the round trip returns each 4-byte group reversed,
    // e.g. 11, 48, 85, 122 come back as 122, 85, 48, 11.
    a.mode = Rijndael2::kEcb;
    a.byteSwap = true;
    Bytes ecb(take(a.encryptAll(Bytes(plain), log)));
    std::string swapped = plain;
    // The loop steps by 4 and relies on 48 being a multiple of 4.
    for (size_t i = 0; i < swapped.size(); i += 4) std::reverse(swapped.begin() + i, swapped.begin() + i + 4);
    EXPECT_EQ(take(a.decryptAll(ecb, log)), swapped);
}

// These buffer routines give one block more than a single whole-block pad would: 1 or 15 bytes
// give 32, and 16 give 48. Decryption removes all of it.
TEST(AesEngine, SecretBufferRoutinesPadTwice) {
    LogNull log;
    Bytes key(kKey32);
    for (const auto& [length, expected] : {std::pair{1u, 32u}, {15u, 32u}, {16u, 48u}}) {
        const std::string plain = pattern(length);
        DataBuffer cipher, back;
        ASSERT_TRUE(aesEncryptBuffer(256, nullptr, &key, reinterpret_cast<const uint8_t*>(plain.data()), length, cipher, log));
        EXPECT_EQ(cipher.getSize(), expected);
        ASSERT_TRUE(aesDecryptBuffer(256, nullptr, &key, cipher.getData(), cipher.getSize(), back, log));
        EXPECT_EQ(toHex(back.getData(), back.getSize()), toHex(plain));
    }
    // A zero-length request succeeds and empties the output, dropping the "old" bytes. A null
    // pointer with length 4 fails instead.
    DataBuffer out;
    out.appendStr("old");
    EXPECT_TRUE(aesEncryptBuffer(256, "phrase", nullptr, nullptr, 0, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(aesEncryptBuffer(256, "phrase", nullptr, nullptr, 4, out, log));

    // A pass phrase yields a 32-byte key. For "abc" only the first 16 bytes are checked.
    DataBuffer phraseKey;
    keyFromPassPhrase("", phraseKey);
    EXPECT_EQ(toHex(phraseKey.getData(), phraseKey.getSize()),
              "d41d8cd98f00b204e9800998ecf8427ed41d8cd98f00b204e9800998ecf8427e");
    keyFromPassPhrase("abc", phraseKey);   // MD5("abc") then MD5("YWJj")
    EXPECT_EQ(toHex(phraseKey.getData(), 16), "900150983cd24fb0d6963f7d28e17f72");
}

// ---------------------------------------------------------------- memory

// Whichever allocation fails, the answer is null or the right ciphertext, never a
// partial one; failing the result's room names the failure point.
TEST(Memory, EveryEngineAnswersNullOrTheRightResultWhenMemoryRunsOut) {
    // Each engine uses scheme 3 on 40 bytes, and the expected result is computed with no failures.
    // Then, for each n from 1 to 6, an allocation is made to fail inside the scope, and the result
    // must be null or exactly the expected ciphertext.
    for (const char* name : {"aes", "blowfish", "blowfish2", "des", "rc2", "twofish"}) {
        AnyEngine e = engineFor(name, 3);
        Bytes in(pattern(40));
        LogNull quiet;
        const std::string expected = take(e.encrypt(in, quiet));
        bool failurePointSeen = false;
        for (uint32_t n = 1; n <= 6; ++n) {
            TextLog log;
            DataBuffer* out;
            {
                // The failure is scoped to the encrypt call only, so that take and the comparisons
                // allocate normally.
                AllocSeam::ScopedFailure fail(n);
                out = e.encrypt(in, log);
            }
            if (out) {
                EXPECT_EQ(take(out), expected) << name << " failing allocation " << n;
            }
            // At least one n must hit the result's own room, whose failure is logged with its
            // failure point.
            failurePointSeen = failurePointSeen || (log.has("Memory allocation failed.") && log.has("failurePoint="));
        }
        EXPECT_TRUE(failurePointSeen) << name;
    }
}

}  // namespace
