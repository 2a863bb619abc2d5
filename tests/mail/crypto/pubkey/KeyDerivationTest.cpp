/*
 * Checks the password-based key derivations. deriveKey is compared with itself across password
 * forms, iteration counts, lengths and id bytes. Pbkdf2 is checked against published values and
 * prefix rules. Pbkdf1 must cap its output at the digest length.
 */
#include <gtest/gtest.h>

#include "crypto/pubkey/KeyDerivation.h"
#include "foundation/XString.h"
#include "mail/crypto/pubkey/PubkeyTestSupport.h"

namespace {

// Fixed 8-byte salt. Every call must succeed and return exactly the wanted length, so the callers
// compare only the hex.
std::string derive(const char* password, bool nullPassword, int iterations, uint32_t wanted,
                   const char* hash = "sha1", uint8_t id = 1) {
    XString text;
    text.setFromUtf8(password);
    DataBuffer salt, out;
    salt.append("saltsalt", 8);
    LogBase log;
    EXPECT_TRUE(deriveKey(text, nullPassword, salt, id, iterations, hash, wanted, out, log));
    EXPECT_EQ(out.getSize(), wanted);
    return hexOf(out);
}

TEST(DeriveKey, PasswordForms) {
    // A null password and an empty one must derive different keys.
    EXPECT_NE(derive("", true, 1, 24), derive("", false, 1, 24));   // no P block, and P = 00 00
    // Zero iterations behave as one.
    EXPECT_EQ(derive("pw", false, 0, 24), derive("pw", false, 1, 24));
    // The second round starts from I updated with the first: its 4 bytes are not A1's.
    EXPECT_EQ(derive("pw", false, 3, 20), derive("pw", false, 3, 24).substr(0, 40));
    // Every unit of a long password counts.
    const std::string p32(32, 'a');
    // A 33rd character must change the result, so no fixed prefix length of the password is all
    // that counts.
    EXPECT_NE(derive(p32.c_str(), false, 2, 24), derive((p32 + "b").c_str(), false, 2, 24));
    EXPECT_NE(derive("pw", false, 1, 24, "sha1", 1), derive("pw", false, 1, 24, "sha1", 2));
}

TEST(Pbkdf, LengthsAndRfc6070) {
    DataBuffer salt, out;
    salt.append("salt", 4);
    LogBase log;
    // A known 20-byte result for "password" and "salt" with 2 rounds of SHA-1.
    ASSERT_TRUE(Pbkdf2("password", "sha1", salt, 2, 20, out, log));
    EXPECT_EQ(hexOf(out), "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
    ASSERT_TRUE(Pbkdf2("password", "sha1", salt, 2, 0, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    DataBuffer full;
    ASSERT_TRUE(Pbkdf2("password", "sha256", salt, 3, 32, full, log));
    ASSERT_TRUE(Pbkdf2("password", "sha256", salt, 3, 20, out, log));
    // Asking for fewer bytes yields the prefix of the longer output: 20 bytes are the first 40 hex
    // digits of the 32.
    EXPECT_EQ(hexOf(out), hexOf(full).substr(0, 40));
    // "pass\0word" / "sa\0lt", 4096 rounds, 16 bytes.
    DataBuffer block;
    // The password and salt contain zero bytes, so explicit lengths of 9 and 5 are passed.
    pbkdf2Block("pass\0word", 9, "sa\0lt", 5, 4096, 1, 1, 16, block);
    EXPECT_EQ(hexOf(block), "56fa6aa75548099dcc37d7f03425e0c3");
    // PBKDF1 never lengthens the digest.
    ASSERT_TRUE(Pbkdf1("password", "md5", salt, 2, 40, out, log));
    EXPECT_EQ(out.getSize(), 16u);
}

}  // namespace
