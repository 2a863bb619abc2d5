// The openssl command, python3-cryptography and Nettle are the judges here: on random
// keys, IVs and lengths, what they encrypt must be what we encrypt, byte for byte, and
// we must decrypt it back.
#include <gtest/gtest.h>
#include <nettle/cbc.h>
#include <nettle/twofish.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../CipherHarness.h"
#include "crypto/CpuFeatures.h"
#include "crypto/cipher/BlowFish2.h"
#include "crypto/cipher/Rijndael2.h"
#include "crypto/cipher/TarnvikArc4.h"
#include "crypto/cipher/TarnvikDes.h"
#include "crypto/cipher/TarnvikRc2.h"
#include "crypto/cipher/TwoFish.h"
#include "peers/PeerProcess.h"

using namespace cipher_harness;

namespace {

// One generator serves the whole file. It is seeded once, on first use, from std::random_device,
// and the seed is printed so that a failing run's output shows which seed produced its keys and
// messages.
std::mt19937& rng() {
    static std::mt19937 generator([] {
        const unsigned seed = std::random_device{}();
        std::printf("cipher peer seed %u\n", seed);
        return seed;
    }());
    return generator;
}

// Each byte is the low eight bits of one 32-bit draw, so keys, IVs and messages can take any byte
// value, zero included.
std::string randomBytes(size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = char(rng()() & 255);
    return s;
}

// The base length is 1 to 200 bytes. For a multiple m above 1 it is raised past the block that
// holds it: 37 with m = 16 gives (2 + 1) * 16 = 48, and an exact 32 also gives 48. For m = 16 the
// results therefore run from 16 up to 13 * 16 = 208.
size_t randomLength(size_t multipleOf) {
    const size_t n = 1 + rng()() % 200;
    return multipleOf > 1 ? (n / multipleOf + 1) * multipleOf : n;
}

// What one cipher does on our side: encrypt or decrypt a whole message under a key
// and IV with a padding scheme.
using Crypt = std::function<std::string(const std::string& key, const std::string& iv, const std::string& data,
                                        int scheme, bool encrypt)>;

Crypt aes(int mode) {
    return [mode](const std::string& key, const std::string& iv, const std::string& data, int scheme, bool encrypt) {
        LogNull log;
        Rijndael2 e;
        // Our AES takes its key length in bits, so a 24-byte key gives 192.
        e.setKeyLength(int32_t(key.size() * 8));
        e.setKey(Bytes(key));
        // Counter mode bypasses encryptAll. It runs ctrCrypt on a copy of the data, with a copy of
        // the IV as the 16-byte starting counter and a keystream position of 0. The same keystream
        // is XORed in either direction, so the scheme and the encrypt flag are not consulted here.
        if (mode == Rijndael2::kCounter) {
            e.makeEncryptKey(mode, log);
            std::string out = data, counter = iv;
            uint8_t keystream[16];
            int32_t position = 0;
            e.ctrCrypt(reinterpret_cast<uint8_t*>(out.data()), uint32_t(out.size()),
                       reinterpret_cast<uint8_t*>(counter.data()), 16, keystream, position);
            return out;
        }
        // The other modes take the IV, the mode and the padding scheme as settings, and then make
        // one whole-message call.
        e.setIV(Bytes(iv));
        e.mode = mode;
        e.paddingScheme = scheme;
        Bytes in(data);
        return take(encrypt ? e.encryptAll(in, log) : e.decryptAll(in, log));
    };
}

Crypt des(int mode) {
    return [mode](const std::string& key, const std::string& iv, const std::string& data, int scheme, bool encrypt) {
        LogNull log;
        TarnvikDes e;
        // TarnvikDes takes its key length in bits, so the 8-, 16- and 24-byte keys of des-ecb,
        // des-ede and des-ede3 give 64, 128 and 192.
        e.setKey(Bytes(key), int32_t(key.size() * 8), log);
        // The case table pairs 0 with openssl's cbc, 1 with ecb and 2 with cfb.
        e.setCipherMode(mode);
        e.setPaddingScheme(scheme);
        e.setIV(Bytes(iv));
        Bytes in(data);
        return take(encrypt ? e.encryptAll(in, log) : e.decryptAll(in, log));
    };
}

Crypt blowfish(int mode) {
    return [mode](const std::string& key, const std::string& iv, const std::string& data, int scheme, bool encrypt) {
        LogNull log;
        BlowFish2 e;
        e.setKeyLength(int32_t(key.size() * 8));
        e.setKey(Bytes(key));
        e.setPaddingScheme(scheme);
        if (mode == 0) e.setModeCbc();
        else if (mode == 1) e.setModeEcb();
        else e.setModeCfb();
        e.setIV(Bytes(iv));
        Bytes in(data);
        return take(encrypt ? e.encryptAll(in, log) : e.decryptAll(in, log));
    };
}

Crypt rc2(int mode, int effectiveBits) {
    return [mode, effectiveBits](const std::string& key, const std::string& iv, const std::string& data, int scheme,
                                 bool encrypt) {
        LogNull log;
        TarnvikRc2 e;
        // Unlike DES, RC2 gets its key length in bytes, and the effective key bits come
        // separately. rc2-40-cbc pairs a 5-byte key with 40 effective bits, while rc2-cbc pairs a
        // 16-byte key with 128.
        e.setKey(Bytes(key), int32_t(key.size()), effectiveBits);
        e.setCipherMode(mode);
        e.setPaddingScheme(scheme);
        e.setIV(Bytes(iv));
        Bytes in(data);
        return take(encrypt ? e.encryptAll(in, log) : e.decryptAll(in, log));
    };
}

// A plain function with the Crypt signature, so it sits in the case table beside the lambdas. It
// ignores IV, scheme and direction, since one pass of the keystream both encrypts and decrypts.
std::string arc4(const std::string& key, const std::string&, const std::string& data, int, bool) {
    TarnvikArc4 e;
    e.setKey(Bytes(key), int32_t(key.size()));
    return take(e.cryptBuffer(Bytes(data)));
}

// Pairs one openssl enc cipher name with our implementation of it, plus the sizes that a random
// trial needs.
struct OpensslCase {
    const char* name;
    // Adds openssl's legacy provider beside the default one; openssl offers single DES, Blowfish,
    // RC2 and RC4 only from the legacy provider.
    bool legacy;
    // An ivBytes of 0 leaves -iv off the command. The zero and space padding test also reads
    // ivBytes as the cipher's block size.
    size_t keyBytes, ivBytes;
    size_t lengthMultiple;   // 1 for any length; block-aligned for unpadded modes
    bool pads;               // openssl pads (scheme 0) unless -nopad
    Crypt ours;
};

// The data goes through a scratch file. -K with the hex key and -nosalt make openssl use the raw
// key, with no password derivation and no salt header in the output. pad set to false adds -nopad.
// stderr is discarded, so the answer holds only openssl's output bytes.
std::string openssl(const OpensslCase& c, const std::string& key, const std::string& iv, const std::string& data,
                    bool pad, bool decrypt) {
    ScratchFolder dir;
    const std::string file = dir.write("in", data);
    std::string command = "openssl enc -" + std::string(c.name) + (decrypt ? " -d" : "") + " -nosalt -K " + toHex(key) +
                          (c.ivBytes ? " -iv " + toHex(iv) : "") + (pad ? "" : " -nopad") +
                          (c.legacy ? " -provider legacy -provider default" : "") + " -in " + file + " 2>/dev/null";
    return runPeer(command);
}

TEST(OpensslPeer, EveryCipherAgreesOnRandomKeysIvsAndLengths) {
    const std::vector<OpensslCase> cases = {
        {"aes-128-cbc", false, 16, 16, 1, true, aes(Rijndael2::kCbc)},
        {"aes-192-cbc", false, 24, 16, 1, true, aes(Rijndael2::kCbc)},
        {"aes-256-cbc", false, 32, 16, 1, true, aes(Rijndael2::kCbc)},
        {"aes-128-ecb", false, 16, 0, 1, true, aes(Rijndael2::kEcb)},
        {"aes-192-ecb", false, 24, 0, 1, true, aes(Rijndael2::kEcb)},
        {"aes-256-ecb", false, 32, 0, 1, true, aes(Rijndael2::kEcb)},
        {"aes-128-cfb1", false, 16, 16, 16, false, aes(Rijndael2::kCfb1)},
        {"aes-192-cfb1", false, 24, 16, 16, false, aes(Rijndael2::kCfb1)},
        {"aes-256-cfb1", false, 32, 16, 16, false, aes(Rijndael2::kCfb1)},
        {"aes-128-ctr", false, 16, 16, 1, false, aes(Rijndael2::kCounter)},
        {"aes-192-ctr", false, 24, 16, 1, false, aes(Rijndael2::kCounter)},
        {"aes-256-ctr", false, 32, 16, 1, false, aes(Rijndael2::kCounter)},
        {"des-ede-cbc", false, 16, 8, 1, true, des(0)},
        {"des-ede3-cbc", false, 24, 8, 1, true, des(0)},
        {"des-ede3-cfb", false, 24, 8, 8, false, des(2)},
        {"des-ecb", true, 8, 0, 1, true, des(1)},
        {"des-cbc", true, 8, 8, 1, true, des(0)},
        {"des-cfb", true, 8, 8, 8, false, des(2)},
        {"bf-ecb", true, 16, 0, 1, true, blowfish(1)},
        {"bf-cbc", true, 16, 8, 1, true, blowfish(0)},
        {"bf-cfb", true, 16, 8, 8, false, blowfish(2)},
        {"rc2-ecb", true, 16, 0, 1, true, rc2(1, 128)},
        {"rc2-cbc", true, 16, 8, 1, true, rc2(0, 128)},
        {"rc2-40-cbc", true, 5, 8, 1, true, rc2(0, 40)},
        {"rc2-64-cbc", true, 8, 8, 1, true, rc2(0, 64)},
        {"rc4", true, 16, 0, 1, false, arc4},
    };
    // Three rounds per cipher, each with a fresh key, IV and length, all compared in both
    // directions.
    for (const auto& c : cases) {
        for (int round = 0; round < 3; ++round) {
            const std::string key = randomBytes(c.keyBytes), iv = randomBytes(c.ivBytes);
            const std::string plain = randomBytes(randomLength(c.lengthMultiple));
            const std::string label = std::string(c.name) + " length " + std::to_string(plain.size());
            const std::string theirs = openssl(c, key, iv, plain, c.pads, false);
            // An empty answer means openssl failed or lacks the cipher. Every plaintext has at
            // least one byte, so a working peer never answers empty, and ASSERT stops here instead
            // of comparing against nothing.
            ASSERT_FALSE(theirs.empty()) << label;
            // Padded ciphers use scheme 0, as openssl does. Unpadded ones use scheme 3, which has
            // nothing to complete because their lengths are block multiples, and CTR and RC4
            // ignore the scheme anyway.
            const int scheme = c.pads ? 0 : 3;
            EXPECT_EQ(toHex(c.ours(key, iv, plain, scheme, true)), toHex(theirs)) << label;
            // Our decryption of openssl's ciphertext must give back the plaintext, so agreement is
            // checked both ways.
            EXPECT_EQ(toHex(c.ours(key, iv, theirs, scheme, false)), toHex(plain)) << label;
        }
    }
}

// Schemes 3 and 4 complete the last block with zeros or spaces; openssl sees the same
// bytes with -nopad.
TEST(OpensslPeer, ZeroAndSpacePaddingMatchUnpaddedEncryptionOfTheCompletedMessage) {
    // All four are CBC with pads false, so openssl is asked for unpadded encryption of the
    // completed message.
    const OpensslCase cases[] = {{"aes-256-cbc", false, 32, 16, 1, false, aes(Rijndael2::kCbc)},
                                 {"des-ede3-cbc", false, 24, 8, 1, false, des(0)},
                                 {"bf-cbc", true, 16, 8, 1, false, blowfish(0)},
                                 {"rc2-cbc", true, 16, 8, 1, false, rc2(0, 128)}};
    for (const auto& c : cases)
        for (int scheme : {3, 4}) {
            // For these CBC ciphers the IV is one block long: 16 bytes for AES and 8 for the rest.
            const size_t block = c.ivBytes;
            const std::string key = randomBytes(c.keyBytes), iv = randomBytes(c.ivBytes);
            // The length falls strictly inside the fourth block. For block 8 it is 25 to 31 bytes,
            // so padding always has 1 to block - 1 bytes to add.
            std::string plain = randomBytes(block * 3 + 1 + rng()() % (block - 1));
            std::string completed = plain;
            // The length is rounded up to the next block, for example 25 → (25 / 8 + 1) * 8 = 32.
            // The fill is zeros for scheme 3 and spaces for scheme 4, the same bytes our padding
            // should add.
            completed.resize((plain.size() / block + 1) * block, scheme == 3 ? '\0' : ' ');
            EXPECT_EQ(toHex(c.ours(key, iv, plain, scheme, true)), toHex(openssl(c, key, iv, completed, false, false)))
                << c.name << " scheme " << scheme;
        }
}

// python3-cryptography for the Blowfish key lengths openssl's command does not take,
// and triple DES with one, two and three keys.
TEST(PythonCryptographyPeer, BlowfishKeyLengthsAndTripleDesKeyings) {
    struct Case { std::string algorithm; size_t keyBytes; Crypt ours; };
    std::vector<Case> cases;
    // The Blowfish key lengths run from 4 to 56 bytes; 33 is not a multiple of 4 or 8.
    for (size_t n : {4u, 5u, 7u, 8u, 16u, 24u, 33u, 56u}) cases.push_back({"Blowfish", n, blowfish(0)});
    for (size_t n : {8u, 16u, 24u}) cases.push_back({"TripleDES", n, des(0)});
    ScratchFolder dir;
    std::ostringstream list;
    // These vectors run parallel to cases, so index i names one trial everywhere, including the
    // i-th line of the script's output.
    std::vector<std::string> keys, ivs, plains;
    for (const auto& c : cases) {
        keys.push_back(randomBytes(c.keyBytes));
        // Both Blowfish and triple DES have 8-byte blocks, so every IV is 8 bytes.
        ivs.push_back(randomBytes(8));
        // The script runs CBC with no padding, so plaintexts are whole blocks of 8 to 160 bytes,
        // and our scheme 3 then adds nothing.
        plains.push_back(randomBytes(8 * (1 + rng()() % 20)));
        // Each line holds four space-separated fields in hex, which the script's split() unpacks
        // into algorithm, key, IV and plaintext.
        list << c.algorithm << " " << toHex(keys.back()) << " " << toHex(ivs.back()) << " " << toHex(plains.back()) << "\n";
    }
    const std::string file = dir.write("cases", list.str());
    // One python run covers every case and prints one hex ciphertext per input line, in the same
    // order.
    const std::string script =
        "import sys, warnings\n"
        "warnings.simplefilter('ignore')\n"
        "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "for line in open(sys.argv[1]):\n"
        "  a, k, iv, p = line.split()\n"
        "  e = Cipher(getattr(algorithms, a)(bytes.fromhex(k)), modes.CBC(bytes.fromhex(iv))).encryptor()\n"
        "  print((e.update(bytes.fromhex(p)) + e.finalize()).hex())\n";
    // The script sits inside double quotes on the shell line, so it must contain no double quote
    // of its own; the file path sits in single quotes.
    std::istringstream answers(runPeer("/usr/bin/python3 -c \"" + script + "\" '" + file + "'"));
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string theirs;
        // If python, the cryptography package or the script fails, fewer lines come back, and
        // ASSERT stops at the first missing one.
        ASSERT_TRUE(std::getline(answers, theirs)) << cases[i].algorithm;
        // An 8-byte triple DES key is single DES on both sides.
        EXPECT_EQ(toHex(cases[i].ours(keys[i], ivs[i], plains[i], 3, true)), theirs)
            << cases[i].algorithm << " key of " << keys[i].size() << " bytes";
    }
}

// Nettle's Twofish, ECB and CBC, on random keys of the three lengths.
TEST(NettlePeer, TwofishEcbAndCbc) {
    // Twofish with 128-, 192- and 256-bit keys.
    for (size_t keyBytes : {16u, 24u, 32u})
        for (int round = 0; round < 3; ++round) {
            // Plaintexts are 16 to 192 bytes in whole 16-byte blocks, since Nettle's block calls
            // take whole blocks only.
            const std::string key = randomBytes(keyBytes), iv = randomBytes(16), plain = randomBytes(16 * (1 + rng()() % 12));
            twofish_ctx ctx;
            twofish_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
            std::string ecb(plain.size(), '\0'), cbc(plain.size(), '\0');
            // Encrypting the whole buffer block by block with no chaining gives the ECB answer.
            twofish_encrypt(&ctx, plain.size(), reinterpret_cast<uint8_t*>(ecb.data()),
                            reinterpret_cast<const uint8_t*>(plain.data()));
            // Nettle's cbc_encrypt overwrites the IV buffer with the last ciphertext block, so it
            // works on a copy and leaves iv intact for our side.
            std::string chain = iv;
            // The cast is needed because twofish_encrypt takes a typed twofish_ctx, while
            // cbc_encrypt expects Nettle's generic cipher function type.
            cbc_encrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_encrypt), 16,
                        reinterpret_cast<uint8_t*>(chain.data()), plain.size(), reinterpret_cast<uint8_t*>(cbc.data()),
                        reinterpret_cast<const uint8_t*>(plain.data()));
            for (bool useCbc : {false, true}) {
                LogNull log;
                TwoFish ours;
                ours.setKeyLength(int32_t(keyBytes * 8));
                ours.setKey(Bytes(key));
                // Scheme 3 adds nothing to block-aligned data, so our output length matches
                // Nettle's.
                ours.setPaddingScheme(3);
                // Thanks to the comma, both setCbcMode and setIV run only in the CBC branch.
                if (useCbc) ours.setCbcMode(), ours.setIV(Bytes(iv));
                else ours.setEcbMode();
                const std::string& theirs = useCbc ? cbc : ecb;
                EXPECT_EQ(toHex(take(ours.encryptAll(Bytes(plain), log))), toHex(theirs)) << keyBytes << " " << useCbc;
                EXPECT_EQ(toHex(take(ours.decryptAll(Bytes(theirs), log))), toHex(plain));
            }
        }
}

// The committed tables must equal the generator's output byte for byte. The file is read in binary
// so that line endings are compared as stored.
TEST(CipherTablesPeer, GeneratorReproducesTheCommittedTables) {
    const std::string root = PLANDORA_SOURCE_DIR;
    std::ifstream committed(root + "/mail/crypto/cipher/CipherTables.cpp", std::ios::binary);
    std::stringstream text;
    text << committed.rdbuf();
    const std::string generated = runPeer("/usr/bin/python3 " + root + "/tools/gen_cipher_constants.py");
    // An empty answer means the generator did not run, which would otherwise be reported as a
    // mismatch.
    ASSERT_FALSE(generated.empty());
    EXPECT_TRUE(generated == text.str()) << "run tools/gen_cipher_constants.py again";
}

}  // namespace
