// The openssl command is the judge of every cipher the crypt object runs: on random
// keys, IVs and lengths, what `openssl enc` writes is what we write, whole, in uneven
// pieces and from a long source, and we decrypt what it writes. Its -base64 text opens
// through the encoded-key and encoded-text methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../CryptTestSupport.h"
#include "foundation/MemoryDataSource.h"
#include "foundation/OutputDataBuffer.h"
#include "peers/PeerProcess.h"

using namespace crypt_test;

namespace {

// Checks a crypt object against the openssl command line. Each row of kRows pairs an `openssl enc`
// cipher name with the settings the object gets: algorithm name, mode number, key and IV sizes,
// block size and RC2 effective bits. For every row the tests draw a random key, IV and message and
// hand the message to openssl through a file in a scratch folder. They compare openssl's output
// with what the object gives from the whole message, from the same message cut at random points
// and, for padded rows and rc4, from a memory source longer than two 64,000-byte reads. Decryption
// is judged the same way: both sides must accept or refuse the same ciphertext under the right
// key, a wrong key or a damaged last byte. A last test opens openssl's -base64 output after
// setting the key as hex and the IV as base64.
struct EncRow {
    const char* openssl;     // the cipher's name for `openssl enc`
    bool legacy;             // needs OpenSSL's legacy provider
    const char* algorithm;   // the crypt object's name for it
    int32_t mode;
    size_t keyBytes, ivBytes, block;
    int32_t rc2EffectiveBits;
    bool padded;   // a block mode: padding 0 against openssl's padding, 3 against -nopad
    bool whole;    // runs only whole (CFB-1), on whole blocks
};

// Rows with an IV size of zero (the ECB rows and rc4) get no -iv option. rc4's block of 1 keeps it
// out of the whole-block rounding in the first test.
constexpr EncRow kRows[] = {
    {"aes-128-cbc", false, "aes", 0, 16, 16, 16, 0, true, false},
    {"aes-192-cbc", false, "aes", 0, 24, 16, 16, 0, true, false},
    {"aes-256-cbc", false, "aes", 0, 32, 16, 16, 0, true, false},
    {"aes-128-ecb", false, "aes", 1, 16, 0, 16, 0, true, false},
    {"aes-192-ecb", false, "aes", 1, 24, 0, 16, 0, true, false},
    {"aes-256-ecb", false, "aes", 1, 32, 0, 16, 0, true, false},
    {"aes-128-cfb1", false, "aes", 2, 16, 16, 16, 0, false, true},
    {"aes-192-cfb1", false, "aes", 2, 24, 16, 16, 0, false, true},
    {"aes-256-cfb1", false, "aes", 2, 32, 16, 16, 0, false, true},
    {"aes-128-ctr", false, "aes", 3, 16, 16, 16, 0, false, false},
    {"aes-192-ctr", false, "aes", 3, 24, 16, 16, 0, false, false},
    {"aes-256-ctr", false, "aes", 3, 32, 16, 16, 0, false, false},
    {"des-ede3-cbc", false, "3des", 0, 24, 8, 8, 0, true, false},
    {"des-ede-cbc", false, "3des", 0, 16, 8, 8, 0, true, false},
    {"des-cbc", true, "des", 0, 8, 8, 8, 0, true, false},
    {"des-cfb", true, "des", 2, 8, 8, 8, 0, false, false},
    {"bf-cbc", true, "blowfish2", 0, 16, 8, 8, 0, true, false},
    {"bf-ecb", true, "blowfish2", 1, 16, 0, 8, 0, true, false},
    {"bf-cfb", true, "blowfish2", 2, 16, 8, 8, 0, false, false},
    {"rc2-40-cbc", true, "rc2", 0, 5, 8, 8, 40, true, false},
    {"rc2-64-cbc", true, "rc2", 0, 8, 8, 8, 64, true, false},
    {"rc2-cbc", true, "rc2", 0, 16, 8, 8, 128, true, false},
    {"rc4", true, "rc4", 0, 16, 0, 1, 0, false, false},
};

// Builds one `openssl enc` command. -nosalt with -K takes the key raw as hex rather than deriving
// it from a password, -iv is added only for rows with an IV, and extra is appended as given, for
// example " -base64". Standard error is thrown away, so callers see a failure only through what
// openssl wrote to standard output, such as an empty answer.
std::string openssl(const EncRow& r, const std::string& key, const std::string& iv, const std::string& data,
                    bool nopad, bool decrypt, const char* extra = "") {
    ScratchFolder dir;
    const std::string file = dir.write("in", data);
    return runPeer("openssl enc -" + std::string(r.openssl) + (decrypt ? " -d" : "") + " -nosalt -K " + toHex(key) +
                   (r.ivBytes ? " -iv " + toHex(iv) : "") + (nopad ? " -nopad" : "") +
                   (r.legacy ? " -provider legacy -provider default" : "") + extra + " -in " + file + " 2>/dev/null");
}

// Returns a new object that the caller owns; each caller wraps it in a unique_ptr. The RC2
// effective key length is set only for rows with nonzero bits, so rc2-40-cbc runs a 5-byte key at
// 40 effective bits.
ClsCrypt2* crypt(const EncRow& r, int32_t padding, const std::string& key, const std::string& iv) {
    ClsCrypt2* c = ClsCrypt2::createNew();
    setUp(*c, r.algorithm, r.mode, padding, key, iv);
    if (r.rc2EffectiveBits) c->setRc2EffectiveKeyLength(r.rc2EffectiveBits);
    return c;
}

// Cut points for first, middle and last pieces of uneven sizes.
std::vector<size_t> unevenCuts(size_t n) {
    // The first cut falls at 1 to 13 and each next one 1 to 61 bytes further, all below n. If the
    // draws give 7 and then 40, the cuts are 7 and 47 for any n above 47. For n of 1 no cut is
    // made and the message goes as one piece.
    std::vector<size_t> cuts;
    for (size_t at = 1 + rng()() % 13; at < n; at += 1 + rng()() % 61) cuts.push_back(at);
    return cuts;
}

// Encrypts m, read through a MemoryDataSource, into a DataBuffer. A failed run gives the marker
// "<null>" instead, so a failure shows up as a mismatch against openssl's hex.
std::string fromSource(ClsCrypt2& c, const std::string& m, LogBase& log) {
    MemoryDataSource source;
    source.setSource(m.data(), m.size());
    DataBuffer written;
    OutputDataBuffer out(&written);
    return c.encryptSourceToOutput(source, out, nullptr, log) ? bytesOf(written) : "<null>";
}

TEST(OpensslEnc, EveryAlgorithmAndModeBothWaysWholeAndInPieces) {
    for (const auto& r : kRows) {
        for (int32_t padding : {0, 3}) {
            // Unpadded rows (CFB, CTR, rc4) run only with padding 3; padded rows run with both
            // values.
            if (padding == 0 && !r.padded) continue;   // stream modes: openssl adds nothing either
            size_t n = 1 + rng()() % 300;
            // Every unpadded row with a block above 1, CTR as well as CFB, has its length rounded
            // up to the next whole block. This goes past n even when n is already whole: with
            // block 16, 32 becomes 48 and 20 becomes 32. rc4's block of 1 leaves n as drawn.
            if (!r.padded && r.block > 1) n = (n / r.block + 1) * r.block;   // the CFB engines take whole blocks
            const std::string key = randomBytes(r.keyBytes), iv = randomBytes(r.ivBytes), plain = randomBytes(n);
            std::string completed = plain;   // what -nopad sees: the message with its zero bytes
            // With padding 3 the message is zero-filled to a whole block, and openssl runs with
            // -nopad on that filled text. For example, n of 20 and block 16 gives (20 + 15) / 16 *
            // 16 = 32, which adds twelve zero bytes; n of 32 stays 32. With padding 0, completed
            // stays the plain message and openssl pads it itself.
            if (r.padded && padding == 3) completed.resize((n + r.block - 1) / r.block * r.block, '\0');
            const std::string label = std::string(r.openssl) + " padding " + std::to_string(padding) + " length " +
                                      std::to_string(n);
            const std::string theirs = openssl(r, key, iv, completed, padding == 3 && r.padded, false);
            // An empty answer means openssl produced nothing for this row, and every comparison
            // below would then be meaningless.
            ASSERT_FALSE(theirs.empty()) << label;

            TextLog log;
            std::unique_ptr<ClsCrypt2> c(crypt(r, padding, key, iv));
            // The object encrypts the whole message in one call and must match openssl byte for
            // byte; the log is printed on mismatch.
            EXPECT_EQ(toHex(chunk(*c, true, true, true, plain, log)), toHex(theirs)) << label << "\n" << log.text;
            // Decrypting openssl's ciphertext must give back completed, so with padding 3 the zero
            // fill stays on the result.
            EXPECT_EQ(toHex(chunk(*c, false, true, true, theirs, log)), toHex(completed)) << label;
            // openssl must also open its own output with the same options, which checks the
            // command that the comparisons rely on.
            EXPECT_EQ(toHex(openssl(r, key, iv, theirs, padding == 3 && r.padded, true)), toHex(completed)) << label;
            // Rows marked whole (CFB-1) stop here and are never fed in pieces.
            if (r.whole) continue;
            // The same object that just ran whole is reused, so these expectations hold only if
            // each run starts again from the key and IV set in crypt.
            EXPECT_EQ(toHex(inPieces(*c, true, plain, unevenCuts(plain.size()), log)), toHex(theirs)) << label << " pieces";
            EXPECT_EQ(toHex(inPieces(*c, false, theirs, unevenCuts(theirs.size()), log)), toHex(completed))
                << label << " decrypted in pieces";
        }
    }
}

// More than one 64,000-byte read: first, middle and padded last pieces from a source.
TEST(OpensslEnc, LongSourcesEncryptLikeOpenssl) {
    for (const auto& r : kRows) {
        // Only padded rows and rc4 are kept; the CFB and CTR rows are skipped.
        if (!r.padded && std::string(r.openssl) != "rc4") continue;   // counter mode has no source driver
        const std::string key = randomBytes(r.keyBytes), iv = randomBytes(r.ivBytes);
        // The length runs from 128,001 to 148,000 bytes: at least two full 64,000-byte reads and a
        // shorter last one.
        const std::string plain = randomBytes(64000 * 2 + 1 + rng()() % 20000);
        TextLog log;
        // Padding 0 matches openssl run without -nopad; for rc4 neither side adds anything.
        std::unique_ptr<ClsCrypt2> c(crypt(r, 0, key, iv));
        EXPECT_EQ(toHex(fromSource(*c, plain, log)), toHex(openssl(r, key, iv, plain, false, false))) << r.openssl;
    }
}

// The decryption's verdict is openssl's: "bad decrypt" here is a failure here, for the
// right key, a wrong one and a flipped last ciphertext byte, whole and in pieces. When
// both accept, both give the same bytes.
TEST(OpensslEnc, DecryptionVerdictsAreOpensslsUnderWrongKeysAndDamage) {
    enum Variant { kRightKey, kWrongKey, kFlippedLastByte };
    // refused counts the cases openssl rejected and cases counts all of them, for the ratio check
    // at the end.
    int refused = 0, cases = 0;
    for (const auto& r : kRows) {
        // Only padded rows can be refused for a bad pad, so the stream rows are left out.
        if (!r.padded) continue;
        for (int trial = 0; trial < 2; ++trial) {
            for (Variant v : {kRightKey, kWrongKey, kFlippedLastByte}) {
                // Key, IV and message are drawn fresh for each variant, so the three variants
                // never share a ciphertext.
                const std::string key = randomBytes(r.keyBytes), iv = randomBytes(r.ivBytes);
                const std::string plain = randomBytes(1 + rng()() % 100);
                std::string cipher = openssl(r, key, iv, plain, false, false);
                ASSERT_FALSE(cipher.empty()) << r.openssl;
                std::string used = key;
                if (v == kWrongKey) used = randomBytes(r.keyBytes);
                // Flipping the low bit of the last byte damages the final block, where the padding
                // is checked.
                if (v == kFlippedLastByte) cipher.back() = char(cipher.back() ^ 0x01);
                const std::string label = std::string(r.openssl) + (v == kRightKey ? " right key" : v == kWrongKey ? " wrong key" : " flipped last byte");

                ScratchFolder dir;
                const std::string in = dir.write("in", cipher), out = dir.path() + "/out";
                // The command writes openssl's plaintext to a file and then echoes its exit
                // status, so one run gives both the verdict and the bytes; "0\n" means acceptance.
                const std::string status = runPeer("openssl enc -" + std::string(r.openssl) + " -d -nosalt -K " + toHex(used) +
                                                   (r.ivBytes ? " -iv " + toHex(iv) : "") +
                                                   (r.legacy ? " -provider legacy -provider default" : "") + " -in " + in +
                                                   " -out " + out + " 2>/dev/null; echo $?");
                const bool theyAccept = status == "0\n";
                // The output file is read even after a refusal, but its bytes are compared only
                // when both sides accept.
                const std::string theirs = runPeer("cat " + out);

                TextLog log;
                // Padding 0, like openssl's own padding, so a bad pad is a refusal on both sides.
                std::unique_ptr<ClsCrypt2> c(crypt(r, 0, used, iv));
                const std::string whole = chunk(*c, false, true, true, cipher, log);
                // Our whole-message decryption must fail exactly when openssl refuses.
                EXPECT_EQ(whole != "<null>", theyAccept) << label << "\n" << log.text;
                if (theyAccept && whole != "<null>") {
                    EXPECT_EQ(toHex(whole), toHex(theirs)) << label;
                }
                const std::string pieces = inPieces(*c, false, cipher, unevenCuts(cipher.size()), log);
                // A "<null>" anywhere in the joined pieces counts as our refusal, and again it
                // must agree with openssl.
                EXPECT_EQ(pieces.find("<null>") == std::string::npos, theyAccept) << label << " in pieces";
                if (v == kRightKey) {
                    EXPECT_TRUE(theyAccept) << label;
                }
                refused += !theyAccept;
                ++cases;
            }
        }
    }
    // With 14 padded rows, 2 trials and 3 variants there are 84 cases, so more than 42 must be
    // refused. The 28 right-key cases are expected to be accepted, so more than 42 of the 56
    // wrong-key and damaged cases must be refused.
    EXPECT_GT(refused, cases / 2) << "wrong keys and damage are mostly refused";
}

TEST(OpensslEnc, EncodedKeyIvAndTextOpenWhatOpensslWrites) {
    // kRows[2] is aes-256-cbc, the row openssl runs with -base64 below.
    const EncRow aes = kRows[2];
    const std::string key = randomBytes(32), iv = randomBytes(16);
    const std::string plain = "Se\xc3\xb1or Garc\xc3\xad" "a, la reuni\xc3\xb3n es a las 10:00 \xe2\x82\xac";
    const std::string base64 = openssl(aes, key, iv, plain, false, false, " -base64");
    ASSERT_FALSE(base64.empty());
    // Only the charset, key and IV are set here; everything else keeps the object's defaults. The
    // test therefore holds only while those defaults decrypt aes-256-cbc with openssl's padding
    // from base64 text.
    ClsCrypt2 c;
    ASSERT_TRUE(c.setCharsetName("utf-8"));
    XString keyText, ivText, hex, b64, encoded, out;
    keyText.appendUtf8(toHex(key).c_str());
    hex.appendUtf8("hex");
    b64.appendUtf8("base64");
    DataBuffer ivBytes;
    ivBytes.append(iv.data(), 16);
    StringBuffer ivBase64;
    // The IV goes in as base64 and the key as hex, so the two encoded setters are run with
    // different encodings.
    ivBytes.encodeDb("base64", ivBase64);
    ivText.appendSbUtf8(ivBase64);
    ASSERT_TRUE(c.SetEncodedKey(keyText, hex));
    ASSERT_TRUE(c.SetEncodedIV(ivText, b64));
    // 32 key bytes read from 64 hex digits make 256 bits.
    EXPECT_EQ(c.get_KeyLength(), 256);
    encoded.appendUtf8(base64.c_str());
    ASSERT_TRUE(c.DecryptStringENC(encoded, out));
    // With the charset set to UTF-8, the decrypted text converts back to exactly the UTF-8 bytes
    // openssl encrypted.
    EXPECT_EQ(std::string(out.getUtf8()), plain);
}

}  // namespace
