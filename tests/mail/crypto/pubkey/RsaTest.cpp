/*
 * Tests the RSA code against one fixed 1024-bit key: the raw modular exponentiation and its input
 * checks, blinding and the CRT self-check, SSL-style signatures, v1.5 and OAEP encryption,
 * DigestInfo matching in v1.5 signature checks, and SSH mpint and fingerprint forms. SetUp fills a
 * private key and a public-only copy from the same hex numbers before each test, so what one key
 * makes is checked with the other. signRaw applies the private operation to blocks built by hand,
 * which is how forged or unusual padding reaches the verifiers without an encoder refusing it.
 * RecordingLog is read both for the error a failure names and for what must stay out of the log.
 */
#include <gtest/gtest.h>

#include <vector>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DigestInfo.h"
#include "crypto/pubkey/RsaEncryption.h"
#include "crypto/pubkey/RsaPrimitive.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "crypto/pubkey/RsaSsh.h"
#include "foundation/StringBuffer.h"
#include "mail/crypto/pubkey/PubkeyTestSupport.h"

namespace {

// The first 1024-bit key of the PKCS#1 v2.1 PSS vectors.
const HexKey kKey = {
    "a56e4a0e701017589a5187dc7ea841d156f2ec0e36ad52a44dfeb1e61f7ad991d8c51056ffedb162b4c0f283a12a88a394dff526ab7291cbb3"
    "07ceabfce0b1dfd5cd9508096d5b2b8b6df5d671ef6377c0921cb23c270a70e2598e6ff89d19f105acc2d3f0cb35f29280e1386b6f64c4ef22"
    "e1e1f20d0ce8cffb2249bd9a2137",
    "010001",
    "33a5042a90b27d4f5451ca9bbbd0b44771a101af884340aef9885f2a4bbe92e894a724ac3c568c8f97853ad07c0266c8c6a3ca0929f1e8f112"
    "31884429fc4d9ae55fee896a10ce707c3ed7e734e44727a39574501a532683109c2abacaba283c31b4bd2f53c3ee37e352cee34f9e503bd80c"
    "0622ad79c6dcee883547c6a3b325",
    "e7e8942720a877517273a356053ea2a1bc0c94aa72d55c6e86296b2dfc967948c0a72cbccca7eacb35706e09a1df55a1535bd9b3cc34160b3b"
    "6dcd3eda8e6443",
    "b69dca1cf7d4d7ec81e75b90fcca874abcde123fd2700180aa90479b6e48de8d67ed24f9f19d85ba275874f542cd20dc723e6963364a1f9425"
    "452b269a6799fd",
    "28fa13938655be1f8a159cbaca5a72ea190c30089e19cd274a556f36c4f6e19f554b34c077790427bbdd8dd3ede2448328f385d81b30e8e43b"
    "2fffa027861979",
    "1a8b38f398fa712049898d7fb79ee0a77668791299cdfa09efc0e507acb21ed74301ef5bfd48be455eaeb6e1678255827580a8e4e8e14151d1"
    "510a82a3f2e729",
    "27156aba4126d24a81f3a528cbfb27f56886f840a9f6e86e17a44b94fe9319584b8e22fdde1e5a2e3bd8aa5ba8d8584194eb2190acf832b847"
    "f13a3d24a79f4d"};

class RsaKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both keys come from kKey, so they always share N and e.
        fillKey(kKey, key);
        const HexKey publicOnly = publicHexKey(kKey.n, kKey.e);
        // publicHexKey leaves p empty, so fillKey stops after N and e and never sets keyType;
        // anything that needs the private half must fail on this key.
        fillKey(publicOnly, publicKey);
    }
    // The raw private operation on a block of our own making: a signature over it.
    std::string signRaw(const std::string& block) {
        DataBuffer out;
        LogBase log;
        // Mode 1 is the private operation, as PrimitiveBounds shows by its error for a public-only
        // key. EXPECT is used because gtest's ASSERT cannot appear in a function that returns a
        // value.
        EXPECT_TRUE(rsaExptMod(block.data(), static_cast<uint32_t>(block.size()), 1, key, true, out, log));
        return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
    }
    rsa_key key, publicKey;
};

TEST_F(RsaKeyTest, PrimitiveBounds) {
    const std::string n = fromHex(kKey.n);
    DataBuffer out;
    RecordingLog log;
    // Mode 0 on an input equal to N succeeds, so the range check lets N itself through and rejects
    // only larger values, as the N+1 case below shows.
    ASSERT_TRUE(rsaExptMod(n.data(), 128, 0, publicKey, false, out, log));
    EXPECT_EQ(out.getSize(), 0u);   // N^e mod N is 0: no bytes at all
    std::string above = n;
    // Adding one to the last byte gives N+1 with no carry because kKey's modulus ends in 0x37.
    above.back() = static_cast<char>(above.back() + 1);
    EXPECT_FALSE(rsaExptMod(above.data(), 128, 0, publicKey, false, out, log));
    EXPECT_TRUE(log.has("error: Invalid RSA input value"));
    // A public-only key cannot give the private operation that mode 1 asks for.
    EXPECT_FALSE(rsaExptMod("x", 1, 1, publicKey, false, out, log));
    EXPECT_TRUE(log.has("error: Private key required, but not provided"));
    // Mode 2 is neither choice, and it is refused even though this key has both halves.
    EXPECT_FALSE(rsaExptMod("x", 1, 2, key, false, out, log));
    EXPECT_TRUE(log.has("error: Invalid public/private key choice"));
}

TEST_F(RsaKeyTest, BlindedPrivateOperationGivesTheUnblindedResult) {
    // Many calls walk the blinding pair through its renewals; each must agree with the
    // plain Chinese-remainder result.
    for (int i = 0; i < 20; ++i) {
        // An appended counter byte makes each of the 20 nine-byte inputs different, and all of
        // them stay far below N.
        std::string input = fromHex("0123456789abcdef") + std::string(1, static_cast<char>(i));
        MpInt x, plain;
        ASSERT_TRUE(mpFromUnsignedBytes(x.value(), input.data(), static_cast<uint32_t>(input.size())));
        LogBase log;
        // rsaCrtExptMod gives the reference value to compare rsaExptMod's output against.
        ASSERT_TRUE(rsaCrtExptMod(x.value(), key, plain.value(), log));
        DataBuffer blinded;
        ASSERT_TRUE(rsaExptMod(input.data(), static_cast<uint32_t>(input.size()), 1, key, false, blinded, log));
        // hexOfNumber writes the number's minimal bytes, which matches rsaExptMod's unpadded
        // output (see the empty result for 0 in PrimitiveBounds).
        EXPECT_EQ(hexOf(blinded), hexOfNumber(plain.value()));
    }
}

// A damaged CRT exponent makes the private result wrong modulo p alone, and such a
// signature gives away q as gcd(s^e - m, N): the result is checked and withheld.
TEST_F(RsaKeyTest, ADamagedKeyGivesNoSignature) {
    HexKey damaged = kKey;
    // Swapping the last hex digit between 9 and 8 changes dp whatever the digit was, while the
    // other seven numbers stay correct.
    damaged.dp.back() = damaged.dp.back() == '9' ? '8' : '9';
    rsa_key broken;
    fillKey(damaged, broken);
    DataBuffer signature;
    RecordingLog log;
    EXPECT_FALSE(signSslSig(std::string(36, '\x42').data(), 36, broken, signature, log));
    EXPECT_EQ(signature.getSize(), 0u);
    // The log lines are printed on failure so the error that was actually logged can be seen.
    EXPECT_TRUE(log.has("error: RSA private operation failed its check")) << log.lines;
}

TEST_F(RsaKeyTest, SslSignatureRoundTrip) {
    const std::string data(36, '\x42');
    DataBuffer signature, recovered;
    RecordingLog log;
    ASSERT_TRUE(signSslSig(data.data(), 36, key, signature, log));
    // The signature fills the full modulus length, 128 bytes for this key.
    EXPECT_EQ(signature.getSize(), 128u);
    // unsignSslSig hands back the bytes inside the block, which must be the 36 signed bytes.
    ASSERT_TRUE(unsignSslSig(signature.getData(), 128, publicKey, recovered, log));
    EXPECT_EQ(hexOf(recovered), toHex(data));
    bool valid = false;
    ASSERT_TRUE(verifySslSig(signature.getData(), 128, data.data(), 36, valid, publicKey, log));
    EXPECT_TRUE(valid);
    std::string other = data;
    other[0] = 'x';
    // A mismatch still returns true; only valid carries the verdict.
    ASSERT_TRUE(verifySslSig(signature.getData(), 128, other.data(), 36, valid, publicKey, log));
    EXPECT_FALSE(valid);
}

// A signature that does not check out leaves in the log what it decoded to and what it
// was compared with; all of it is public.
TEST_F(RsaKeyTest, SslSignatureFailuresShowWhatWasCompared) {
    const std::string data(36, '\x42');
    DataBuffer signature;
    RecordingLog signing;
    ASSERT_TRUE(signSslSig(data.data(), 36, key, signature, signing));
    // examined is the expected return value: true when the lengths agree and the bytes get
    // compared, false when the length check stops the call first.
    struct Case {
        const char* name;
        std::string expected;
        bool examined;
        const char* error;
        // The log fields that must appear as "\nname=" lines.
        std::vector<const char*> dumps;
    };
    const Case cases[] = {
        {"other bytes", "x" + data.substr(1), true, "Decoded result does not match!", {"originalData", "decoded"}},
        {"shorter", data.substr(1), false, "Decoded length is incorrect.", {"decodedData", "origData"}},
    };
    for (const auto& c : cases) {
        RecordingLog log;
        // valid starts true, so the test sees it cleared on both the compared and the refused
        // path.
        bool valid = true;
        EXPECT_EQ(verifySslSig(signature.getData(), 128, c.expected.data(), static_cast<uint32_t>(c.expected.size()),
                               valid, publicKey, log),
                  c.examined)
            << c.name;
        EXPECT_FALSE(valid);
        EXPECT_TRUE(log.has(std::string("error: ") + c.error)) << c.name << log.lines;
        for (const char* dump : c.dumps)
            EXPECT_NE(log.lines.find(std::string("\n") + dump + "="), std::string::npos) << c.name << " " << dump;
    }
    // A block that is no type-1 block at all.
    const std::string notType1 = signRaw(std::string("\x00\x01", 2) + std::string(126, '\x55'));
    DataBuffer recovered;
    RecordingLog log;
    EXPECT_FALSE(unsignSslSig(notType1.data(), 128, publicKey, recovered, log));
    EXPECT_TRUE(log.has("error: Failed to PKCS 1.5 decode."));
    // Even on refusal, the raw exponentiation output is logged under exptmod_out.
    EXPECT_NE(log.lines.find("\nexptmod_out="), std::string::npos) << log.lines;
}

TEST_F(RsaKeyTest, DecryptAcceptsInputsUpToTwoBytesShort) {
    // Leading zeros of the ciphertext may have been dropped; three may not.
    const std::string message = "pre-master";
    DataBuffer cipher;
    RecordingLog log;
    // Padding 1 is v1.5, and padding 2, used below, is OAEP. Mode 0 encrypts with the public key
    // and mode 1 decrypts with the private one.
    ASSERT_TRUE(rsaEncrypt(message.data(), 10, nullptr, 0, 1, 1, publicKey, 0, cipher, log));
    ASSERT_EQ(cipher.getSize(), 128u);
    DataBuffer plain;
    ASSERT_TRUE(rsaDecrypt(cipher.getData(), 128, nullptr, 0, 1, 1, key, 1, plain, log));
    EXPECT_EQ(hexOf(plain), toHex(message));
    // 127 and 126 bytes pass the length check and fail later. Only at 125, three bytes short, must
    // the length error appear.
    for (uint32_t length : {127u, 126u, 125u}) {
        RecordingLog shortLog;
        DataBuffer out;
        std::string input(length, '\x01');
        EXPECT_FALSE(rsaDecrypt(input.data(), length, nullptr, 0, 1, 1, key, 1, out, shortLog));
        EXPECT_EQ(shortLog.has("error: Input length not equal to modulus length"), length == 125u) << length;
    }
    DataBuffer oaep;
    // OAEP with SHA-256 and the one-byte label "l". Decryption is given the same label and hash.
    ASSERT_TRUE(rsaEncrypt(message.data(), 10, "l", 1, hash_id::kSha256, 2, publicKey, 0, oaep, log));
    plain.clear();
    ASSERT_TRUE(rsaDecrypt(oaep.getData(), 128, "l", 1, hash_id::kSha256, 2, key, 1, plain, log));
    EXPECT_EQ(hexOf(plain), toHex(message));
}

TEST_F(RsaKeyTest, FailedDecryptionLogsNoBlock) {
    // A ciphertext whose block is not type 2: the log names the failure and sizes only.
    const std::string garbage(128, '\x07');
    DataBuffer out;
    RecordingLog log;
    // Verbose logging is on, so the checks below cover the most detailed log there is.
    log.verboseLogging = true;
    EXPECT_FALSE(rsaDecrypt(garbage.data(), 128, nullptr, 0, 1, 1, key, 1, out, log));
    EXPECT_TRUE(log.has("error: Invalid PKCS v1.5 PS length"));
    EXPECT_EQ(log.lines.find("Packet"), std::string::npos);
    EXPECT_EQ(log.lines.find("exptmod_decoded="), std::string::npos);
    // Recomputes the private result the decryption saw, so that a piece of it can be searched for
    // in the log.
    MpInt x, y;
    ASSERT_TRUE(mpFromUnsignedBytes(x.value(), garbage.data(), 128));
    ASSERT_TRUE(rsaCrtExptMod(x.value(), key, y.value(), log));
    DataBuffer raw;
    ASSERT_TRUE(mpToUnsignedBytes(y.value(), raw));
    StringBuffer hex;
    // Eight bytes from offset 10 of the decrypted block, as hex, must appear nowhere in the log.
    DataBuffer::bytesToHex(raw.getData() + 10, 8, hex);
    EXPECT_EQ(log.lines.find(hex.getString()), std::string::npos);
}

std::string sha256Of(const std::string& text) {
    // The buffer is sized for the largest digest, and only the 32 bytes of SHA-256 are kept.
    uint8_t digest[kMaxDigestLength];
    hashBytes(text.data(), static_cast<uint32_t>(text.size()), hash_id::kSha256, digest);
    return std::string(reinterpret_cast<char*>(digest), 32);
}

// The 19 DER bytes that precede a SHA-256 digest in its DigestInfo, so a full DigestInfo is 51
// bytes.
const std::string kSha256Info = fromHex("3031300d060960864801650304020105000420");

TEST_F(RsaKeyTest, PkcsV15SignaturesAreComparedWhole) {
    const std::string hash = sha256Of("message");
    // A 128-byte type-1 block: 00 01, then ff bytes up to 125 minus the body, a zero byte and the
    // body. For a 51-byte DigestInfo that is 74 ff bytes.
    auto block = [&](const std::string& body) { return std::string("\x00\x01", 2) + std::string(125 - body.size(), '\xff') + '\0' + body; };
    const std::string good = signRaw(block(kSha256Info + hash));
    bool valid = false;
    RecordingLog log;
    // Padding 1 with SHA-256. The return says the check ran and valid says whether it passed.
    ASSERT_TRUE(verifyHash(good.data(), 128, hash.data(), 32, 1, hash_id::kSha256, valid, publicKey, 0, log));
    EXPECT_TRUE(valid);
    // Without the NULL parameters, as some signers write it.
    const std::string noNull = signRaw(block(fromHex("302f300b0609608648016503040201") + "\x04\x20" + hash));
    ASSERT_TRUE(verifyHash(noNull.data(), 128, hash.data(), 32, 1, hash_id::kSha256, valid, publicKey, 0, log));
    EXPECT_TRUE(valid);
    const std::string wrong = sha256Of("other");
    ASSERT_TRUE(verifyHash(good.data(), 128, wrong.data(), 32, 1, hash_id::kSha256, valid, publicKey, 0, log));
    EXPECT_FALSE(valid);

    struct Forgery {
        const char* name;
        std::string block;
    };
    // "short padding string" has 2+7+1+51+67 = 128 bytes. "digest in the padding" sets the
    // octet-string length to 0x21, so its encoding still parses while the hash sits one byte off.
    // "long parameters field" hides 20 bytes in the algorithm parameters.
    const Forgery forgeries[] = {
        {"garbage after the DigestInfo", block(kSha256Info + hash + std::string(20, 'g'))},
        {"long parameters field", block(fromHex("3045302106096086480165030402010414") + std::string(20, 'p') +
                                        "\x04\x20" + hash)},
        {"short padding string", std::string("\x00\x01", 2) + std::string(7, '\xff') + '\0' + kSha256Info + hash +
                                     std::string(125 - 7 - 51, 'z')},
        {"wrong hash id", block(fromHex("3031300d060960864801650304020305000420") + hash)},
        {"type 2 block", std::string("\x00\x02", 2) + std::string(74, '\x55') + '\0' + kSha256Info + hash},
        {"digest in the padding", block(kSha256Info.substr(0, 18) + "\x21" + hash + "!")},
    };
    for (const auto& f : forgeries) {
        // A block of any other length would be a different number under the private operation, so
        // each must be exactly the modulus length.
        ASSERT_EQ(f.block.size(), 128u) << f.name;
        const std::string signature = signRaw(f.block);
        RecordingLog forged;
        bool accepted = true;
        // accepted starts true, so each verifier must clear it on refusal. The return value is not
        // checked, because a refusal may come as an error as well as a false verdict.
        verifyHash(signature.data(), 128, hash.data(), 32, 1, hash_id::kSha256, accepted, publicKey, 0, forged);
        EXPECT_FALSE(accepted) << f.name;
        bool sshAccepted = true;
        RSA_verify_SSH(signature.data(), 128, hash.data(), 32, sshAccepted, publicKey, forged);
        EXPECT_FALSE(sshAccepted) << f.name;
    }
}

TEST_F(RsaKeyTest, ReversedSignaturesVerifyAfterTheRetry) {
    const std::string hash = sha256Of("reversed");
    std::string body = kSha256Info + hash;
    std::string signature = signRaw(std::string("\x00\x01", 2) + std::string(125 - body.size(), '\xff') + '\0' + body);
    // The whole signature is byte-reversed, and verifyHash must still accept it.
    std::string reversed(signature.rbegin(), signature.rend());
    bool valid = false;
    RecordingLog log;
    ASSERT_TRUE(verifyHash(reversed.data(), 128, hash.data(), 32, 1, hash_id::kSha256, valid, publicKey, 0, log));
    EXPECT_TRUE(valid);
}

TEST(SshMpInt, Forms) {
    struct Case {
        const char* number;
        const char* mpint;
    };
    // An mpint is a four-byte big-endian length followed by the magnitude. A zero byte goes in
    // front when the first byte's top bit is set, so 0x80 takes two bytes and 0xff01 takes three.
    // Zero comes out as a single zero byte of length 1.
    const Case cases[] = {
        {"", "0000000100"},          // zero
        {"7f", "000000017f"},
        {"80", "000000020080"},      // top bit on a byte boundary: a sign byte
        {"010001", "00000003010001"},
        {"ff01", "0000000300ff01"},
    };
    for (const auto& c : cases) {
        MpInt n;
        setFromHex(n.value(), c.number);
        DataBuffer out;
        ASSERT_TRUE(appendSshMpInt(n.value(), out));
        EXPECT_EQ(hexOf(out), c.mpint) << c.number;
    }
}

TEST_F(RsaKeyTest, FingerprintAndModulusOverride) {
    StringBuffer text;
    ASSERT_TRUE(rsaSshFingerprint(publicKey, text));
    const std::string fingerprint = text.getString();
    EXPECT_EQ(fingerprint.rfind("ssh-rsa 1024 ", 0), 0u);
    // The 47 characters are 16 hex byte pairs joined by 15 colons.
    EXPECT_EQ(fingerprint.size(), std::string("ssh-rsa 1024 ").size() + 47);
    // The printed size follows this override rather than the modulus' actual 1024 bits.
    publicKey.setModulusBits(1032);
    EXPECT_EQ(publicKey.getModulusBits(), 1032);
    ASSERT_TRUE(rsaSshFingerprint(publicKey, text));
    EXPECT_EQ(std::string(text.getString()).rfind("ssh-rsa 1032 ", 0), 0u);
}

}  // namespace
