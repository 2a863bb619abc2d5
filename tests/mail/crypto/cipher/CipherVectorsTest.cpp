// The standards' vectors and the files of python3-cryptography-vectors, each run whole,
// after a fresh set-up of the same engine, and in first, middle and last chunks.
#include <gtest/gtest.h>

#include <cstring>

#include "CipherHarness.h"
#include "crypto/CpuFeatures.h"
#include "crypto/cipher/BlowFish.h"
#include "crypto/cipher/BlowFish2.h"
#include "crypto/cipher/Rijndael2.h"
#include "crypto/cipher/TarnvikArc4.h"
#include "crypto/cipher/TarnvikDes.h"
#include "crypto/cipher/TarnvikRc2.h"
#include "crypto/cipher/TwoFish.h"

using namespace cipher_harness;

namespace {

// ---------------------------------------------------------------- AES

Ops aesOps(std::shared_ptr<Rijndael2> e, const std::string& key, const std::string& iv, int mode) {
    // Each configure call rebuilds key, IV and mode from the captured copies, so the harness's
    // second round and its chunk runs start from the same state as the first. Padding scheme 3 is
    // the one the harness relies on to add nothing to whole blocks.
    Ops ops = opsOf<Rijndael2>(e, [key, iv, mode](Rijndael2& a) {
        a.setKeyLength(int32_t(key.size() * 8));
        a.setKey(Bytes(key));
        a.setIV(Bytes(iv));
        a.mode = mode;
        a.paddingScheme = 3;
    });
    // Encrypting, the caller carries the last ciphertext block from chunk to chunk.
    ops.encryptChunks = [e](const std::vector<std::string>& chunks) {
        LogNull log;
        DataBuffer state;
        std::string out;
        for (size_t i = 0; i < chunks.size(); ++i) {
            Bytes in(chunks[i]);
            // The first chunk gets no state buffer; middle and last chunks get the 16 bytes that
            // the loop copied from the end of the output so far.
            std::string piece = i == 0 ? take(e->encryptFirstChunk(in, log))
                                : i + 1 < chunks.size() ? take(e->encryptMiddleChunk(in, state, log))
                                                        : take(e->encryptLastChunk(in, state, log));
            out += piece;
            // splitAtBlocks makes the first chunk a whole 16-byte block, so the state holds a
            // block after it. An empty middle chunk adds nothing and leaves the same block. For 48
            // bytes the chunks are 16, 16 and 16 bytes, and the last chunk gets output bytes 16 to
            // 31.
            if (out.size() >= 16) {
                state.clear();
                state.append(out.data() + out.size() - 16, 16);
            }
        }
        return out;
    };
    return ops;
}

class AesPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Skipping inside SetUp stops the test before any vector runs on a machine without the
        // instructions.
        if (GetParam() && !CpuFeatures::hasAesNi()) GTEST_SKIP() << "no AES instructions here";
        // With false the portable code path is forced; with true the engine may take its hardware
        // path.
        CpuFeatures::allowExtensions(GetParam());
    }
    // Extensions are allowed again, so a Portable run does not force every later test onto the
    // portable path.
    void TearDown() override { CpuFeatures::allowExtensions(true); }
};

// The names give the test instances readable AesNi and Portable suffixes instead of parameter
// indexes.
INSTANTIATE_TEST_SUITE_P(Paths, AesPaths, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AesNi" : "Portable"; });

struct Fips197Case { const char* key; const char* plain; const char* cipher; };
constexpr Fips197Case kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
};

// The three cases use 128-, 192- and 256-bit keys in ECB with no IV. The key's hex text labels any
// failure.
TEST_P(AesPaths, Fips197AppendixC) {
    for (const auto& c : kFips197) {
        Ops ops = aesOps(std::make_shared<Rijndael2>(), fromHex(c.key), "", Rijndael2::kEcb);
        checkVector(ops, fromHex(c.plain), fromHex(c.cipher), 16, c.key);
    }
}

TEST_P(AesPaths, NistEcbAndCbcFiles) {
    // Each mode, kind and key size names one file, for example AES/CBC/CBCMMT192.rsp, 30 files in
    // all.
    const char* files[] = {"GFSbox", "KeySbox", "MMT", "VarKey", "VarTxt"};
    int checked = 0;
    for (const char* mode : {"ECB", "CBC"})
        for (const char* kind : files)
            for (const char* bits : {"128", "192", "256"}) {
                const std::string name = std::string("AES/") + mode + "/" + mode + kind + bits + ".rsp";
                for (const Record& r : readVectors(name)) {
                    Ops ops = aesOps(std::make_shared<Rijndael2>(), r.hex("KEY"), r.hex("IV"),
                                     mode[1] == 'C' ? Rijndael2::kEcb : Rijndael2::kCbc);
                    checkVector(ops, r.hex("PLAINTEXT"), r.hex("CIPHERTEXT"), 16,
                                name + " " + r.fields.at("COUNT"), r.section == "ENCRYPT", r.section == "DECRYPT");
                    ++checked;
                }
            }
    // readVectors yields nothing for a missing file, so without this count a missing vector
    // directory would pass silently.
    EXPECT_GT(checked, 1000);
}

// CFB-1 is a stream: the vectors' bits, padded with zero bits to a block, give the
// vectors' bits first in either direction.
std::string packBits(const std::string& bits) {
    // The output is always one 16-byte block, so bit strings longer than 128 characters would not
    // fit. Bits go in most significant first: "101" becomes byte 0xA0.
    std::string bytes(16, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') bytes[i / 8] = char(bytes[i / 8] | (0x80 >> (i % 8)));
    return bytes;
}

std::string firstBits(const std::string& bytes, size_t n) {
    std::string bits;
    // Reads bits back most significant first, the inverse of packBits; n must not exceed 8 times
    // the byte count.
    for (size_t i = 0; i < n; ++i) bits += ((uint8_t(bytes[i / 8]) >> (7 - i % 8)) & 1) ? '1' : '0';
    return bits;
}

TEST_P(AesPaths, NistCfb1Files) {
    int checked = 0;
    for (const char* kind : {"GFSbox", "KeySbox", "MMT", "VarKey", "VarTxt"})
        for (const char* bits : {"128", "192", "256"}) {
            const std::string name = std::string("AES/CFB/CFB1") + kind + bits + ".rsp";
            for (const Record& r : readVectors(name)) {
                Rijndael2 a;
                LogNull log;
                a.setKeyLength(int32_t(r.hex("KEY").size() * 8));
                a.setKey(Bytes(r.hex("KEY")));
                a.setIV(Bytes(r.hex("IV")));
                a.mode = Rijndael2::kCfb1;
                a.paddingScheme = 3;
                // The CFB-1 fields are strings of '0' and '1' characters, not hex, so they are
                // read raw with at() rather than through hex().
                const std::string& from = r.fields.at(r.section == "ENCRYPT" ? "PLAINTEXT" : "CIPHERTEXT");
                const std::string& to = r.fields.at(r.section == "ENCRYPT" ? "CIPHERTEXT" : "PLAINTEXT");
                Bytes in(packBits(from));
                const std::string out = take(r.section == "ENCRYPT" ? a.encryptAll(in, log) : a.decryptAll(in, log));
                EXPECT_EQ(firstBits(out, from.size()), to) << name << " " << r.fields.at("COUNT");
                ++checked;
            }
        }
    // The count guard catches missing files, as for the ECB and CBC files.
    EXPECT_GT(checked, 500);
}

TEST_P(AesPaths, CounterModeFilesWholeAndInPieces) {
    for (const char* bits : {"128", "192", "256"}) {
        const std::string name = std::string("AES/CTR/aes-") + bits + "-ctr.txt";
        for (const Record& r : readVectors(name)) {
            const std::string plain = r.hex("PLAINTEXT");
            // A cut at the full size puts everything in the first call and nothing in the second;
            // cuts of 5 and 17 split inside the first and second blocks.
            for (size_t cut : {plain.size(), size_t(5), size_t(17)}) {
                Rijndael2 a;
                LogNull log;
                a.setKeyLength(int32_t(r.hex("KEY").size() * 8));
                a.setKey(Bytes(r.hex("KEY")));
                // The key schedule for counter mode is built before ctrCrypt is called; a failure
                // here ends the test.
                ASSERT_TRUE(a.makeEncryptKey(Rijndael2::kCounter, log));
                std::string data = plain, counter = r.hex("IV");
                uint8_t keystream[16] = {};
                int32_t position = 0;
                auto* p = reinterpret_cast<uint8_t*>(data.data());
                auto* ctr = reinterpret_cast<uint8_t*>(counter.data());
                // min keeps the cut within a plaintext shorter than 17 bytes, so the second call
                // gets a length of zero instead of a negative one.
                const size_t first = std::min(cut, data.size());
                a.ctrCrypt(p, uint32_t(first), ctr, 16, keystream, position);
                // The same counter, keystream and position go to both calls, so the second
                // continues the keystream exactly where the first stopped.
                a.ctrCrypt(p + first, uint32_t(data.size() - first), ctr, 16, keystream, position);
                EXPECT_EQ(toHex(data), toHex(r.hex("CIPHERTEXT"))) << name << " cut " << cut;
            }
        }
    }
}

// ---------------------------------------------------------------- triple DES

Ops desOps(std::shared_ptr<TarnvikDes> e, const std::string& key, const std::string& iv, int mode) {
    // The key length in bits is the key's byte count times 8, for example 192 for a 24-byte
    // three-key value.
    return opsOf<TarnvikDes>(e, [key, iv, mode](TarnvikDes& d) {
        LogNull log;
        d.setKey(Bytes(key), int32_t(key.size() * 8), log);
        d.setPaddingScheme(3);
        d.setCipherMode(mode);
        // ECB records have no IV field, and hex() gives an empty string for a missing field, so
        // the IV is cleared instead.
        if (iv.empty()) d.clearIV();
        else d.setIV(Bytes(iv));
    });
}

TEST(TripleDesVectors, NistEcbCbcAndCfb64Files) {
    struct Set { const char* folder; const char* prefix; int mode; };
    // The mode numbers go with the folders: 1 with ECB, 0 with CBC and 2 with CFB.
    const Set sets[] = {{"ECB", "TECB", 1}, {"CBC", "TCBC", 0}, {"CFB", "TCFB64", 2}};
    int checked = 0;
    for (const auto& set : sets)
        for (const char* kind : {"MMT1", "MMT2", "MMT3", "invperm", "permop", "subtab", "varkey", "vartext"}) {
            const std::string name = std::string("3DES/") + set.folder + "/" + set.prefix + kind + ".rsp";
            for (const Record& r : readVectors(name)) {
                // Files with one KEYs field repeat it three times; the others join KEY1, KEY2 and
                // KEY3. Either way the key is 24 bytes.
                const std::string key =
                    r.has("KEYs") ? r.hex("KEYs") + r.hex("KEYs") + r.hex("KEYs") : r.hex("KEY1") + r.hex("KEY2") + r.hex("KEY3");
                Ops ops = desOps(std::make_shared<TarnvikDes>(), key, r.hex("IV"), set.mode);
                checkVector(ops, r.hex("PLAINTEXT"), r.hex("CIPHERTEXT"), 8, name + " " + r.fields.at("COUNT"),
                            r.section == "ENCRYPT", r.section == "DECRYPT");
                ++checked;
            }
        }
    // The count guard makes a missing 3DES folder fail instead of passing with nothing checked.
    EXPECT_GT(checked, 1000);
}

// FIPS 46-3's single DES through a key length of 56, and two-key triple DES equals
// three keys with K3 = K1.
TEST(DesVectors, SingleDesAndKeyings) {
    auto d = std::make_shared<TarnvikDes>();
    Ops ops = opsOf<TarnvikDes>(d, [](TarnvikDes& x) {
        LogNull log;
        x.setKey(Bytes(fromHex("133457799bbcdff1")), 56, log);
        x.setPaddingScheme(3);
        x.setCipherMode(1);
    });
    checkVector(ops, fromHex("0123456789abcdef"), fromHex("85e813540f0ab405"), 8, "FIPS 46 worked example");
    // An 8-byte key set with 56 bits reports 56 as its key length.
    EXPECT_EQ(d->keyLength(), 56);

    const std::string k1 = fromHex("0123456789abcdef"), k2 = fromHex("23456789abcdef01");
    LogNull log;
    TarnvikDes two, three;
    two.setKey(Bytes(k1 + k2), 112, log);
    three.setKey(Bytes(k1 + k2 + k1), 168, log);
    two.setPaddingScheme(3);
    three.setPaddingScheme(3);
    Bytes in(fromHex("4e6f772069732074"));
    // The same input through a 112-bit two-key setup and a 168-bit setup with K3 equal to K1 must
    // give the same bytes.
    EXPECT_EQ(take(two.encryptAll(in, log)), take(three.encryptAll(in, log)));
}

// ---------------------------------------------------------------- Blowfish

Ops blowfish2Ops(std::shared_ptr<BlowFish2> e, const std::string& key, const std::string& iv, int mode) {
    return opsOf<BlowFish2>(e, [key, iv, mode](BlowFish2& b) {
        b.setKeyLength(int32_t(key.size() * 8));
        b.setKey(Bytes(key));
        b.setPaddingScheme(3);
        // Mode 0 selects CBC and 1 selects ECB; any other value selects CFB.
        if (mode == 0) b.setModeCbc();
        else if (mode == 1) b.setModeEcb();
        else b.setModeCfb();
        b.setIV(Bytes(iv));
    });
}

std::string reverseHalves(std::string s) {
    // Reverses the bytes of each 4-byte group: 01020304 becomes 04030201. Trailing bytes that do
    // not fill a group stay as they are.
    for (size_t i = 0; i + 4 <= s.size(); i += 4) std::swap(s[i], s[i + 3]), std::swap(s[i + 1], s[i + 2]);
    return s;
}

TEST(BlowfishVectors, EcbFileThroughBothEngines) {
    for (const Record& r : readVectors("Blowfish/bf-ecb.txt")) {
        const std::string key = r.hex("KEY"), plain = r.hex("PLAINTEXT"), cipher = r.hex("CIPHERTEXT");
        Ops ops = blowfish2Ops(std::make_shared<BlowFish2>(), key, "", 1);
        checkVector(ops, plain, cipher, 8, "bf-ecb " + r.fields.at("COUNT"));

        // The older engine reads each 4-byte half least significant byte first; its
        // shortest key is 40 bits.
        if (key.size() < 5) continue;
        auto old = std::make_shared<BlowFish>();
        LogNull log;
        old->setKeyLength(int32_t(key.size() * 8));
        old->setKey(Bytes(key));
        old->setPaddingScheme(3);
        // The plaintext block is doubled to 16 bytes so that the older engine's 16-byte padding
        // adds nothing.
        Bytes pin(reverseHalves(plain) + reverseHalves(plain));
        EXPECT_EQ(toHex(take(old->encryptAll(pin, log))), toHex(reverseHalves(cipher) + reverseHalves(cipher)))
            << "old engine " << r.fields.at("COUNT");
        // Its padding fills 16-byte blocks, so a last chunk of 16 bytes gains nothing.
        Bytes first(reverseHalves(plain)), last(reverseHalves(plain) + reverseHalves(plain));
        // An 8-byte first chunk and a 16-byte last chunk must give three copies of the ECB block,
        // 24 bytes with no padding.
        EXPECT_EQ(toHex(take(old->encryptFirstChunk(first, log)) + take(old->encryptLastChunk(last, log))),
                  toHex(reverseHalves(cipher) + reverseHalves(cipher) + reverseHalves(cipher)));
    }
}

TEST(BlowfishVectors, CbcAndCfbFiles) {
    for (const auto& [file, mode] : {std::pair{"Blowfish/bf-cbc.txt", 0}, std::pair{"Blowfish/bf-cfb.txt", 2}}) {
        for (const Record& r : readVectors(file)) {
            // The files' last block is partial: zero padding completes it (CBC) or the
            // stream simply stops (CFB), so the vector is the first bytes of our output.
            std::string plain = r.hex("PLAINTEXT"), cipher = r.hex("CIPHERTEXT");
            Ops ops = blowfish2Ops(std::make_shared<BlowFish2>(), r.hex("KEY"), r.hex("IV"), mode);
            ops.configure();
            EXPECT_EQ(toHex(ops.encryptAll(plain).substr(0, cipher.size())), toHex(cipher)) << file;
            // Zero bytes bring the ciphertext to a multiple of 8: 29 bytes get 3 more, and 32
            // bytes get none.
            const std::string padded = cipher + std::string((8 - cipher.size() % 8) % 8, '\0');
            ops.configure();
            EXPECT_EQ(toHex(ops.decryptAll(padded).substr(0, plain.size())), toHex(plain)) << file;
            // The harness's full check runs only when the plaintext is whole blocks, since it
            // compares the full output.
            if (plain.size() % 8 == 0) checkVector(ops, plain, cipher, 8, file);
        }
    }
}

// ---------------------------------------------------------------- ARC4

TEST(Arc4Vectors, Rfc6229KeystreamsAndTheDrop) {
    int checked = 0;
    for (const char* bits : {"40", "56", "64", "80", "128", "192", "256"}) {
        const std::string name = std::string("ARC4/rfc-6229-") + bits + ".txt";
        for (const Record& r : readVectors(name)) {
            const std::string key = r.hex("KEY");
            // OFFSET is how far into the keystream the record's bytes start, so offset plus the
            // plaintext size zero bytes are encrypted.
            const size_t offset = std::stoul(r.fields.at("OFFSET"));
            const std::string plain = r.hex("PLAINTEXT"), expected = r.hex("CIPHERTEXT");
            // Whole: the stream from the start, cut at the offset; in pieces of 10 and the rest.
            for (size_t piece : {offset + plain.size(), size_t(10)}) {
                TarnvikArc4 a;
                // ARC4's key length is passed in bytes here, unlike the bit lengths the other
                // engines take.
                a.setKey(Bytes(key), int32_t(key.size()));
                std::string stream;
                const std::string zeros(offset + plain.size(), '\0');
                stream += take(a.cryptBuffer(Bytes(zeros.substr(0, piece))));
                // The second call continues the stream; with a piece of the full length it
                // receives no bytes.
                stream += take(a.cryptBuffer(Bytes(zeros.substr(piece))));
                std::string out = stream.substr(offset);
                // Encrypting zeros gives the raw keystream, so XOR with the plaintext gives the
                // record's ciphertext.
                for (size_t i = 0; i < out.size(); ++i) out[i] ^= plain[i];
                EXPECT_EQ(toHex(out), toHex(expected)) << name << " offset " << offset;
            }
            if (offset >= 1536) {
                TarnvikArc4 dropped;
                dropped.setKey(Bytes(key), int32_t(key.size()));
                ASSERT_TRUE(dropped.discardInitialKeystream());
                // The test relies on the drop removing the first 1536 bytes: the window at offset
                // minus 1536 then matches offset in the full stream. At offset 1536 that is just
                // 16 bytes from the start.
                const std::string stream = take(dropped.cryptBuffer(Bytes(std::string(offset - 1536 + 16, '\0'))));
                std::string out = stream.substr(offset - 1536);
                for (size_t i = 0; i < out.size(); ++i) out[i] ^= plain[i];
                EXPECT_EQ(toHex(out), toHex(expected)) << name << " after the drop, offset " << offset;
            }
            ++checked;
        }
    }
    // The count guard catches missing ARC4 files.
    EXPECT_GT(checked, 100);
}

// ---------------------------------------------------------------- RC2

struct Rc2Case { const char* key; int effectiveBits; const char* plain; const char* cipher; };
constexpr Rc2Case kRfc2268[] = {
    {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
    {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
    {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
    {"88", 64, "0000000000000000", "61a8a244adacccf0"},
    {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
    {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
    {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
    {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
     "5b78d3a43dfff1f1"},
};

TEST(Rc2Vectors, Rfc2268Section5) {
    for (const auto& c : kRfc2268) {
        const std::string key = fromHex(c.key);
        Ops ops = opsOf<TarnvikRc2>(std::make_shared<TarnvikRc2>(), [key, bits = c.effectiveBits](TarnvikRc2& r) {
            // RC2 takes the key length in bytes and, separately, the effective key bits of the RFC
            // case.
            r.setKey(Bytes(key), int32_t(key.size()), bits);
            r.setCipherMode(1);
            r.setPaddingScheme(3);
        });
        const std::string plain = fromHex(c.plain), cipher = fromHex(c.cipher);
        // The block is tripled so splitAtBlocks makes three non-empty chunks. Equal blocks must
        // give equal output, which holds only if mode 1 encrypts each block alone.
        checkVector(ops, plain + plain + plain, cipher + cipher + cipher, 8, c.key);
    }
}

// ---------------------------------------------------------------- Twofish

Ops twofishOps(std::shared_ptr<TwoFish> e, const std::string& key, int bits) {
    return opsOf<TwoFish>(e, [key, bits](TwoFish& t) {
        t.setKeyLength(bits);
        t.setKey(Bytes(key));
        t.setEcbMode();
        t.setPaddingScheme(3);
    });
}

TEST(TwofishVectors, PublishedValues) {
    struct Case { const char* key; int bits; const char* cipher; };
    const Case cases[] = {
        {"", 128, "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {"0123456789abcdeffedcba98765432100011223344556677", 192, "cfd1d2e5a9be9cdf501f13b892bd2248"},
        {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", 256, "37527be0052334b89f0cfccae87cfa20"},
    };
    for (const auto& c : cases) {
        Ops ops = twofishOps(std::make_shared<TwoFish>(), fromHex(c.key), c.bits);
        const std::string zero(16, '\0'), cipher = fromHex(c.cipher);
        // Three zero blocks give the chunk check a non-empty first, middle and last piece, each
        // expected to encrypt to the published block.
        checkVector(ops, zero + zero + zero, cipher + cipher + cipher, 16, c.key);
    }
}

// The published chain: each round's key is the previous round's plaintext and its
// plaintext the previous ciphertext; 49 rounds from all zeros.
TEST(TwofishVectors, FortyNineChainedRounds) {
    std::string key(16, '\0'), plain(16, '\0');
    LogNull log;
    // Each round builds a fresh engine, since the key changes every round.
    for (int i = 0; i < 49; ++i) {
        TwoFish t;
        t.setKeyLength(128);
        t.setKey(Bytes(key));
        t.setEcbMode();
        t.setPaddingScheme(3);
        Bytes in(plain);
        const std::string cipher = take(t.encryptAll(in, log));
        // The key takes the old plaintext before the plaintext is overwritten by the ciphertext;
        // swapping these two lines would break the chain.
        key = plain;
        plain = cipher;
    }
    // After 49 rounds the last ciphertext is held in plain, and that is what is compared.
    EXPECT_EQ(toHex(plain), "5d9d4eeffa9151575524f115815a12e0");
}

}  // namespace
