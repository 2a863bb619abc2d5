// Keys and IVs from encoded text, the secret staying out of an ordinary log, and
// decryption of encoded text to a string.
#include <gtest/gtest.h>

#include "CryptTestSupport.h"
#include "foundation/Psdk.h"

using namespace crypt_test;

namespace {

// An XString filled from UTF-8, empty by default.
struct Text : XString {
    explicit Text(const char* utf8 = "") { appendUtf8(utf8); }
};

// The object's last-error text, which holds the log of its most recent call.
std::string lastError(ClsCrypt2& c) {
    XString out;
    c.getLastErrorText(out);
    return out.getUtf8();
}

// 64 hex digits decode to 32 bytes, giving a 256-bit key length. Text that decodes to nothing
// ("***" as base64) returns false and keeps the previous key and length.
TEST(SetEncodedKey, SetsKeyAndLengthAndKeepsThemOnEmptyDecoding) {
    ClsCrypt2 c;
    Text key("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"), hex("hex");
    EXPECT_TRUE(c.SetEncodedKey(key, hex));
    EXPECT_EQ(c.get_KeyLength(), 256);
    EXPECT_EQ(c.getSecretKeySize(), 32u);
    const std::string log = lastError(c);
    EXPECT_NE(log.find("keyLengthInBits"), std::string::npos);
    // The key is a secret: neither its text nor its bytes reach an ordinary log.
    EXPECT_EQ(log.find("keyStr"), std::string::npos);
    EXPECT_EQ(log.find("keyData"), std::string::npos);
    EXPECT_EQ(log.find("0A0B0C"), std::string::npos);
    EXPECT_EQ(log.find("0A 0B"), std::string::npos);

    Text nothing("***"), base64("base64");
    EXPECT_FALSE(c.SetEncodedKey(nothing, base64));
    EXPECT_EQ(c.get_KeyLength(), 256);
    EXPECT_EQ(c.getSecretKeySize(), 32u);
    EXPECT_NE(lastError(c).find("Key not set, no data provided."), std::string::npos);

    // Only with verbose logging set do the key's text and bytes appear in the log.
    c.setVerboseLogging(true);
    EXPECT_TRUE(c.SetEncodedKey(key, hex));
    EXPECT_NE(lastError(c).find("keyStr"), std::string::npos);
    EXPECT_NE(lastError(c).find("keyData"), std::string::npos);
}

// The base64 text decodes to 8 bytes, 01 to 08, which are padded with zeros to 16; the log still
// reports the 8 bytes given. Empty text returns false and leaves that IV in place.
TEST(SetEncodedIV, PadsToSixteenAndKeepsTheOldIvOnEmptyText) {
    ClsCrypt2 c;
    Text iv("AQIDBAUGBwg="), base64("base64");
    EXPECT_TRUE(c.SetEncodedIV(iv, base64));
    DataBuffer out;
    c.getIV(out);
    EXPECT_EQ(toHex(bytesOf(out)), "01020304050607080000000000000000");
    EXPECT_NE(lastError(c).find("ivSizeInBytes: 8"), std::string::npos) << lastError(c);
    XString empty;
    EXPECT_FALSE(c.SetEncodedIV(empty, base64));
    c.getIV(out);
    EXPECT_EQ(toHex(bytesOf(out)), "01020304050607080000000000000000");
    EXPECT_NE(lastError(c).find("IV not set, no data provided."), std::string::npos);
}

// "!!!" does not fit base64, the default encoding: it yields an empty buffer, which decrypts to an
// empty string. The call succeeds, clears "stale" and logs the reason and the input.
TEST(DecryptStringENC, TextOutsideTheEncodingStillDecryptsAnEmptyBuffer) {
    ClsCrypt2 c;
    setUp(c, "aes", 0, 0, "0123456789ABCDEF", "fedcba9876543210");
    Text in("!!!"), out("stale");
    EXPECT_TRUE(c.DecryptStringENC(in, out));
    EXPECT_TRUE(out.isEmpty());
    const std::string log = lastError(c);
    EXPECT_NE(log.find("Input string does not conform to EncodingMode"), std::string::npos);
    EXPECT_NE(log.find("InStr"), std::string::npos);
}

// The charset is utf-8. Plaintext that is valid UTF-8 comes back unchanged, while the bytes e9 e8,
// which are not valid UTF-8, are read in the ANSI code page set here (1252) and return as é and è.
TEST(DecryptStringENC, PlaintextInTheCharsetAndPlaintextThatIsNot) {
    Psdk::setAnsiCodePage(1252);
    ClsCrypt2 c;
    TextLog log;
    setUp(c, "aes", 0, 0, "0123456789ABCDEF", "fedcba9876543210");
    ASSERT_TRUE(c.setCharsetName("utf-8"));
    XString encoded;
    Bytes plain("Se\xc3\xb1or");   // "Señor" in UTF-8
    DataBuffer cipher;
    ASSERT_TRUE(c.encryptBytes(plain, cipher, nullptr, log));
    c.encodeBinary(cipher, encoded, false, log);
    XString out;
    EXPECT_TRUE(c.DecryptStringENC(encoded, out));
    EXPECT_STREQ(out.getUtf8(), "Se\xc3\xb1or");

    // Bytes of which nothing is UTF-8 come back read in the ANSI code page.
    Bytes latin("\xe9\xe8");
    ASSERT_TRUE(c.encryptBytes(latin, cipher, nullptr, log));
    c.encodeBinary(cipher, encoded, false, log);
    EXPECT_TRUE(c.DecryptStringENC(encoded, out));
    EXPECT_STREQ(out.getUtf8(), "\xc3\xa9\xc3\xa8");
}

// With algorithm id 42 there is nothing to decrypt with, so the call fails and reports it.
TEST(DecryptStringENC, FailedDecryptionIsReported) {
    ClsCrypt2 c;
    c.setAlgorithmId(42);
    Text in("AAAA"), out;
    EXPECT_FALSE(c.DecryptStringENC(in, out));
    EXPECT_NE(lastError(c).find("Failed to decrypt data."), std::string::npos);
}

// Verbose encryption logs each setting, and inDataNumBytes=5 is the length of "hello".
TEST(LogEncryptionParams, VerboseEncryptionLogsTheSettings) {
    ClsCrypt2 c;
    TextLog log;
    log.verboseLogging = true;
    setUp(c, "aes", 0, 0, "0123456789ABCDEF", "fedcba9876543210");
    chunk(c, true, true, true, "hello", log);
    for (const char* tag : {"algorithm=aes", "keyLength=128", "paddingScheme=0", "cipherMode=cbc", "encodingMode=base64",
                            "secretKeyLen=16", "inDataNumBytes=5", "encryptedData="})
        EXPECT_TRUE(log.has(tag)) << tag << "\n" << log.text;
}

}  // namespace
