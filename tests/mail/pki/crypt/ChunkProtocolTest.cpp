// The chunk protocol TLS and SSH drive record by record: held-back bytes, where the
// padding goes, the caller's input left alone, counter mode across calls, and the
// refusals that must be failures rather than empty successes.
#include <gtest/gtest.h>

#include "CryptTestSupport.h"
#include "foundation/MemoryDataSource.h"
#include "foundation/OutputDataBuffer.h"

using namespace crypt_test;

namespace {

// Each is 16 bytes: one AES block, and with setUp's default a 128-bit key.
const std::string kKey16 = "0123456789ABCDEF";
const std::string kIv16 = "fedcba9876543210";

// Deterministic, non-repeating plaintext of any length: byte i is i*37+11 cut to a char, so byte 0
// is 11 and byte 1 is 48.
std::string message(size_t n) {
    std::string m(n, '\0');
    for (size_t i = 0; i < n; ++i) m[i] = char(i * 37 + 11);
    return m;
}

// The reference result: the whole message in one call with both first and last chunk set, which
// every piecewise run must reproduce byte for byte.
std::string oneShot(const char* algorithm, int32_t mode, int32_t padding, const std::string& key,
                    const std::string& iv, const std::string& m, bool encrypt = true) {
    ClsCrypt2 c;
    TextLog log;
    setUp(c, algorithm, mode, padding, key, iv);
    return chunk(c, encrypt, true, true, m, log);
}

// 72 bytes in CBC as 40, 24 and 8. The first call emits 32 and holds back 8, because 40 is not a
// multiple of 16. The middle call has 8+24=32 and emits all 32. The last call has 8 and pads them
// to 16. That makes 80 bytes, the same as one call on all 72.
TEST(ChunkProtocol, AesCbcFortyTwentyFourEight) {
    ClsCrypt2 c;
    TextLog log;
    setUp(c, "aes", 0, 0, kKey16, kIv16);
    const std::string m = message(72);
    const std::string a = chunk(c, true, true, false, m.substr(0, 40), log);
    const std::string b = chunk(c, true, false, false, m.substr(40, 24), log);
    const std::string z = chunk(c, true, false, true, m.substr(64, 8), log);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(b.size(), 32u);
    EXPECT_EQ(z.size(), 16u);
    EXPECT_EQ(toHex(a + b + z), toHex(oneShot("aes", 0, 0, kKey16, kIv16, m)));
    EXPECT_TRUE(log.has("Encrypting 1st chunk...") && log.has("Encrypting middle chunk...") &&
                log.has("Encrypting last chunk..."));
}

// One engine set-up; mode numbers are those setCipherModeId takes (0 cbc, 1 ecb, 2 cfb, 3 ctr).
struct PieceCase {
    const char* algorithm;
    int32_t mode;
    std::string key, iv;
};

// Uneven pieces (a partial block first, a piece inside one block, large ones) must give
// what one call gives, and decrypt back in other pieces.
TEST(ChunkProtocol, UnevenPiecesEqualOneShotForEveryEngine) {
    // Key length comes from key size: the 24-byte AES key gives 192 bits, and rc2's five-byte key
    // gives 40. An empty IV leaves the object's IV unset.
    const PieceCase cases[] = {
        {"aes", 0, kKey16, kIv16},          {"aes", 1, kKey16 + "01234567", ""},
        {"blowfish2", 0, kKey16, "iv8bytes"}, {"blowfish2", 2, kKey16, "iv8bytes"},
        {"3des", 0, kKey16 + "76543210", "iv8bytes"}, {"des", 2, "8bytekey", "iv8bytes"},
        {"rc2", 0, kKey16, "iv8bytes"},     {"rc2", 1, "fivek", ""},
        {"twofish", 0, kKey16, kIv16},      {"blowfish", 1, kKey16, ""},
        {"arc4", 0, kKey16, ""},            {"none", 0, "", ""},
    };
    // 203 is a multiple of neither 8 nor 16, so the last piece always carries a partial block.
    const std::string m = message(203);
    for (const auto& c : cases) {
        for (int32_t padding : {0, 3}) {
            // CFB, arc4 and none are run only with padding 3; padding 0 is skipped for them.
            const bool stream = c.mode == 2 || std::string(c.algorithm) == "arc4" || std::string(c.algorithm) == "none";
            if (stream && padding == 0) continue;
            // CFB with padding 3 cuts the plaintext to 200 bytes, a multiple of the 8-byte block
            // that both CFB cases here (blowfish2, des) use.
            const std::string plain = padding == 3 && c.mode == 2 ? m.substr(0, 200) : m;
            const std::string label = std::string(c.algorithm) + " mode " + std::to_string(c.mode) + " padding " +
                                      std::to_string(padding);
            const std::string whole = oneShot(c.algorithm, c.mode, padding, c.key, c.iv, plain);
            ClsCrypt2 crypt;
            TextLog log;
            setUp(crypt, c.algorithm, c.mode, padding, c.key, c.iv);
            // Cuts are offsets into the message, so the pieces are 5, 4, 31, 1, 109 and 53 bytes;
            // one is a single byte and several end inside a block.
            EXPECT_EQ(toHex(inPieces(crypt, true, plain, {5, 9, 40, 41, 150}, log)), toHex(whole)) << label;
            // The same object again: setting first chunk must restart from the key and IV, or this
            // second run would differ from the first.
            EXPECT_EQ(toHex(inPieces(crypt, true, plain, {3}, log)), toHex(whole)) << label << " again";
            // Decryption in pieces of 7, 1, 92 and the rest, none on a block boundary, must still
            // recover the plaintext.
            std::string back = inPieces(crypt, false, whole, {7, 8, 100}, log);
            // Only the plaintext's length is compared, so pad bytes the decryption may keep under
            // padding 3 do not count.
            if (padding == 3) back.resize(plain.size());
            EXPECT_EQ(toHex(back), toHex(plain)) << label << "\n" << log.text;
        }
    }
}

// With last chunk never set, records that are block multiples (48, 64, 80) come out at their own
// length, with no padding block. A second object with the same settings then decrypts them record
// by record.
TEST(ChunkProtocol, LastChunkOffKeepsBlockMultiplesAtTheirLength) {
    for (const char* algorithm : {"aes", "3des", "blowfish2", "twofish", "rc4"}) {
        ClsCrypt2 c;
        TextLog log;
        // A 192-bit key length; the line below drops it to 128 for the engines other than aes and
        // twofish. The decrypting object copies c's final length.
        setUp(c, algorithm, 0, 3, kKey16 + "01234567", kIv16, 192);
        if (std::string(algorithm) != "aes" && std::string(algorithm) != "twofish") c.put_KeyLength(128);
        std::string sent;
        for (int record = 0; record < 3; ++record) {
            const std::string r = message(48 + 16 * record);
            const std::string out = chunk(c, true, record == 0, false, r, log);
            EXPECT_EQ(out.size(), r.size()) << algorithm << " record " << record;
            sent += out;
        }
        ClsCrypt2 d;
        setUp(d, algorithm, 0, 3, kKey16 + "01234567", kIv16, c.get_KeyLength());
        std::string got;
        // Records sit at 0 (48 bytes), 48 (64 bytes) and 112 (80 bytes), 192 bytes in all,
        // matching the three encrypted above.
        for (size_t at = 0, record = 0; at < sent.size(); at += 48 + 16 * record, ++record)
            got += chunk(d, false, record == 0, false, sent.substr(at, 48 + 16 * record), log);
        EXPECT_EQ(toHex(got), toHex(message(48) + message(64) + message(80))) << algorithm;
    }
}

TEST(ChunkProtocol, EdgesOfHeldBackBytes) {
    TextLog log;
    {   // an empty last chunk adds no padding block
        ClsCrypt2 c;
        setUp(c, "aes", 0, 0, kKey16, kIv16);
        // 32 bytes are two whole blocks, so nothing is held back and all 32 go out.
        EXPECT_EQ(chunk(c, true, true, false, message(32), log).size(), 32u);
        EXPECT_EQ(chunk(c, true, false, true, "", log), "");
    }
    {   // a first chunk below one block leaves the engine unstarted; a middle call starts it
        ClsCrypt2 c;
        setUp(c, "aes", 0, 0, kKey16, kIv16);
        const std::string m = message(40);
        // 10 bytes are under one block: all are held back and the output is empty.
        std::string out = chunk(c, true, true, false, m.substr(0, 10), log);
        EXPECT_EQ(out, "");
        // 10 held plus 22 new is 32, two blocks; this is the call that first starts the engine,
        // and it logs the "(A)" variant of the middle-chunk message.
        out += chunk(c, true, false, false, m.substr(10, 22), log);
        EXPECT_TRUE(log.has("Encrypting middle chunk (A)..."));
        out += chunk(c, true, false, true, m.substr(32), log);
        EXPECT_EQ(toHex(out), toHex(oneShot("aes", 0, 0, kKey16, kIv16, m)));
    }
    {   // a last call with nothing started encrypts held-back bytes and input as one message
        ClsCrypt2 c;
        setUp(c, "aes", 0, 0, kKey16, kIv16);
        // 10 bytes held back, then 15 arrive with last set: together they are encrypted as one
        // 25-byte message, 32 bytes with padding.
        const std::string m = message(25);
        EXPECT_EQ(chunk(c, true, true, false, m.substr(0, 10), log), "");
        EXPECT_EQ(toHex(chunk(c, true, false, true, m.substr(10), log)), toHex(oneShot("aes", 0, 0, kKey16, kIv16, m)));
        // What was held back went out with that message; it is not sent again.
        EXPECT_EQ(toHex(chunk(c, true, false, true, m.substr(10), log)),
                  toHex(oneShot("aes", 0, 0, kKey16, kIv16, m.substr(10))));
    }
}

// CTR keeps its place in the key stream across calls, so 10 then 22 bytes give what 32 at once
// give. Output length equals input, 32, even with padding 0. A later call with first chunk set
// restarts from the IV, which is why decryption on the same object works.
TEST(CounterMode, TenThenTwentyTwoEqualsThirtyTwoAndDecryptsTheSameWay) {
    TextLog log;
    const std::string m = message(32);
    const std::string whole = oneShot("aes", 3, 0, kKey16, kIv16, m);
    ClsCrypt2 c;
    setUp(c, "aes", 3, 0, kKey16, kIv16);
    std::string pieces = chunk(c, true, true, false, m.substr(0, 10), log);
    pieces += chunk(c, true, false, false, m.substr(10), log);
    EXPECT_EQ(toHex(pieces), toHex(whole));
    EXPECT_EQ(toHex(chunk(c, false, true, true, whole, log)), toHex(m));
    EXPECT_EQ(whole.size(), 32u);
    // One buffer as both input and output, as a caller may pass it.
    Bytes same(m);
    // Restarting at the IV makes the in-place result comparable to whole; last chunk is still set
    // from the decrypting call above.
    c.put_FirstChunk(true);
    ASSERT_TRUE(c.encryptBytes(same, same, nullptr, log));
    EXPECT_EQ(toHex(bytesOf(same)), toHex(whole));
}

// Of the engines tried here, only AES runs CTR: twofish fails with a logged reason, while "none"
// returns the data unchanged.
TEST(CounterMode, OnlyAesRunsIt) {
    TextLog log;
    ClsCrypt2 c;
    setUp(c, "twofish", 3, 0, kKey16, kIv16);
    EXPECT_EQ(chunk(c, true, true, true, "data", log), "<null>");
    EXPECT_TRUE(log.has("Invalid algorithm for CTR mode."));
    ClsCrypt2 none;
    setUp(none, "none", 3, 0, "", "");
    EXPECT_EQ(chunk(none, true, true, true, "data", log), "data");
    ClsCrypt2 unkeyed;   // a continuation without a first call has no keyed engine
    setUp(unkeyed, "aes", 3, 0, kKey16, kIv16);
    // A continuation call (first chunk false) on a fresh object has no keyed engine and fails.
    EXPECT_EQ(chunk(unkeyed, true, false, false, "data", log), "<null>");
}

// Each case must return failure rather than empty output, and must log its own message.
TEST(ChunkProtocol, RefusalsAreFailures) {
    struct Case {
        const char* algorithm;
        int32_t mode;
        bool encrypt, first, last;
        const char* message;
    };
    const Case cases[] = {
        {"aes", 2, true, true, false, "Failed to encrypt data"},   // CFB-1 runs only whole
        {"aes", 2, false, true, false, "Failed to decrypt data"},
        {"pbes1", 0, true, true, false, "PBES1 not supported with chunks."},
        {"pbes2", 0, false, true, false, "PBES2 not supported with chunks."},
        {"pki", 0, true, true, false, "Cannot do public-key encryption in chunks."},
        {"pki", 0, false, true, false, "Algorithm ID is unrecognized"},
        {"pki", 0, true, true, true, "No encryption certificates were specified."},
    };
    for (const auto& c : cases) {
        ClsCrypt2 crypt;
        TextLog log;
        setUp(crypt, c.algorithm, c.mode, 3, kKey16, kIv16);
        if (std::string(c.algorithm).rfind("pbes", 0) == 0 || std::string(c.algorithm) == "pki")
            crypt.put_KeyLength(128);
        EXPECT_EQ(chunk(crypt, c.encrypt, c.first, c.last, message(64), log), "<null>") << c.message;
        EXPECT_TRUE(log.has(c.message)) << c.message << "\n" << log.text;
    }
    ClsCrypt2 unknown;
    TextLog log;
    setUp(unknown, "aes", 0, 0, kKey16, kIv16);
    // Id 42 is outside the algorithm table, so no engine handles it.
    unknown.setAlgorithmId(42);
    EXPECT_EQ(chunk(unknown, true, true, true, "x", log), "<null>");
    EXPECT_TRUE(log.has("Unrecognized encryption method"));
}

// With only an IV set, encryption is refused for lack of a key.
TEST(WholeBuffers, EncryptionNeedsAKeyAndDecryptionDoesNotCheck) {
    ClsCrypt2 c;
    TextLog log;
    c.setIvBytes(kIv16.data(), 16);
    EXPECT_EQ(chunk(c, true, true, true, "data", log), "<null>");
    EXPECT_TRUE(log.has("No secret key has been set.  Need a secret key for symmetric encryption algorithms"));
    c.put_PaddingScheme(3);   // no pad to check: what is left to refuse is the missing key
    // Decryption of 16 bytes with no key is not refused.
    EXPECT_NE(chunk(c, false, true, true, message(16), log), "<null>");
}

// A source that says it has ended only when a read comes back empty, as files and
// sockets do: the last piece still gets the padding.
struct LateEndSource : MemoryDataSource {
    // Reports the end only after a read has come back empty.
    bool endOfStream() override { return m_sawEmptyRead; }
    bool readSourceChunk(void* buffer, uint32_t maximum, uint32_t& bytesRead, bool& end, ProgressMonitor* monitor,
                         LogBase& log) override {
        // The base class reads the bytes; its end flag is then replaced, so the read that returns
        // the final bytes says "not ended". The encryptor must make one more, empty, read and
        // still pad what came before.
        const bool ok = MemoryDataSource::readSourceChunk(buffer, maximum, bytesRead, end, monitor, log);
        m_sawEmptyRead = bytesRead == 0;
        end = m_sawEmptyRead;
        return ok;
    }
    // Starts false; every read sets it again.
    bool m_sawEmptyRead = false;
};

TEST(EncryptSourceToOutput, LongSourcesEqualOneShot) {
    // Each size is read both from a plain memory source and from one that reports its end late,
    // and must match the one-shot ciphertext.
    for (size_t n : {size_t(1000), size_t(64000), size_t(64001), size_t(200000)})
        for (bool lateEnd : {false, true}) {
            const std::string m = message(n);
            ClsCrypt2 c;
            TextLog log;
            setUp(c, "aes", 0, 0, kKey16, kIv16);
            LateEndSource late;
            MemoryDataSource plain;
            // Both are MemoryDataSource, so one reference serves for either and setSource applies
            // to the chosen one.
            MemoryDataSource& source = lateEnd ? late : plain;
            source.setSource(m.data(), m.size());
            DataBuffer written;
            OutputDataBuffer out(&written);
            ASSERT_TRUE(c.encryptSourceToOutput(source, out, nullptr, log)) << log.text;
            EXPECT_EQ(toHex(bytesOf(written)), toHex(oneShot("aes", 0, 0, kKey16, kIv16, m)))
                << n << (lateEnd ? " late end" : "");
        }
}

}  // namespace
