// openssl is the other end: keys it makes, ciphertexts and signatures it writes must
// open and verify here, and ours must open and verify there. ssh-keygen judges the
// fingerprint, and openssl kdf and Python's hashlib the derived keys.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/DsaVerify.h"
#include "crypto/pubkey/KeyDerivation.h"
#include "crypto/pubkey/RsaEncryption.h"
#include "crypto/pubkey/RsaPrimitive.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "crypto/pubkey/RsaSsh.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "mail/crypto/pubkey/PubkeyTestSupport.h"
#include "peers/PeerProcess.h"
#include "pki/asn1/KeyDer.h"

namespace {

// Reads the file as binary. A missing file gives an empty string, not an error, so a failed
// openssl step shows up later as a parse failure or a mismatch.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns a new heap buffer that the caller owns; each caller here wraps it in a unique_ptr.
DataBuffer* bufferOf(const std::string& bytes) {
    auto* db = new DataBuffer;
    db->append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return db;
}

// "AB:CD:..." as openssl kdf prints it, in lower-case hex without colons.
std::string kdfHex(const std::string& output) {
    std::string hex;
    for (char c : output)
        if (isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(tolower(c));
    return hex;
}

// One openssl-made key of one size: its scratch folder holding key.pem, private.der and
// public.der, both parsed keys, and the size in bits that output lengths are checked against.
struct RsaFixture {
    ScratchFolder folder;
    std::string dir;
    rsa_key key, publicKey;
    int bits = 0;
};

class RsaPeer : public ::testing::TestWithParam<int> {
protected:
    // A function-local static, built on first use and kept until the program exits, so every
    // parameter instance and test shares it.
    static std::map<int, std::unique_ptr<RsaFixture>>& fixtures() {
        static std::map<int, std::unique_ptr<RsaFixture>> all;
        return all;
    }
    // One key of each size for the whole program: 4096-bit keys take a while to make.
    RsaFixture& fixture() {
        // operator[] makes an empty slot for a new size, and the block below fills it exactly
        // once.
        auto& slot = fixtures()[GetParam()];
        if (!slot) {
            slot = std::make_unique<RsaFixture>();
            slot->bits = GetParam();
            slot->dir = slot->folder.path();
            // key.pem stays for openssl and ssh-keygen. private.der is the traditional form that
            // RsaDerToKey reads, and public.der the -pubout form that RsaPubKeyDerToKey reads.
            // chmod 600 is needed because ssh-keygen refuses private keys that others can read.
            runPeer("cd '" + slot->dir + "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" +
                    std::to_string(GetParam()) + " -out key.pem 2>/dev/null && chmod 600 key.pem && " +
                    "openssl rsa -in key.pem -traditional -outform DER -out private.der 2>/dev/null && " +
                    "openssl rsa -in key.pem -pubout -outform DER -out public.der 2>/dev/null");
            std::unique_ptr<DataBuffer> priv(bufferOf(readFile(slot->dir + "/private.der")));
            std::unique_ptr<DataBuffer> pub(bufferOf(readFile(slot->dir + "/public.der")));
            LogBase log;
            bool notPkcs1 = false;
            // EXPECT, not ASSERT, because fixture() returns a reference. A parse failure leaves
            // the keys unset, and the test then fails where it uses them.
            EXPECT_TRUE(RsaDerToKey(*priv, slot->key, log));
            EXPECT_TRUE(RsaPubKeyDerToKey(*pub, slot->publicKey, notPkcs1, log));
        }
        return *slot;
    }
    // Runs openssl in the key's folder, so file names in args are relative to it, and returns what
    // openssl writes to standard output.
    std::string openssl(const std::string& args) { return runPeer("cd '" + fixture().dir + "' && openssl " + args); }
};

struct PaddingCase {
    const char* name;
    // Selects for openssl the same scheme and hash that padding and hashId select for rsaEncrypt
    // and rsaDecrypt.
    const char* options;   // pkeyutl options
    int padding;
    int hashId;
};
const PaddingCase kPaddings[] = {
    {"PKCS#1 v1.5", "", 1, hash_id::kSha1},
    {"OAEP SHA-1", "-pkeyopt rsa_padding_mode:oaep", 2, hash_id::kSha1},
    {"OAEP SHA-256", "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256", 2, hash_id::kSha256},
};

TEST_P(RsaPeer, EncryptionBothWays) {
    RsaFixture& f = fixture();
    const std::string message = "forty-eight bytes of pre-master secret material.";
    f.folder.write("message", message);
    for (const auto& p : kPaddings) {
        // Theirs to ours.
        openssl(std::string("pkeyutl -encrypt -pubin -inkey public.der -keyform DER ") + p.options +
                " -in message -out theirs 2>/dev/null");
        const std::string theirs = readFile(f.dir + "/theirs");
        // openssl's ciphertext is the full modulus length, so its bits must equal the key size.
        ASSERT_EQ(theirs.size() * 8, static_cast<size_t>(f.bits)) << p.name;
        DataBuffer plain;
        RecordingLog log;
        // Mode 1 decrypts with the private key. The log is printed if decryption fails.
        ASSERT_TRUE(rsaDecrypt(theirs.data(), static_cast<uint32_t>(theirs.size()), nullptr, 0, p.hashId, p.padding,
                               f.key, 1, plain, log))
            << p.name << log.lines;
        EXPECT_EQ(hexOf(plain), toHex(message)) << p.name;
        // Ours to theirs.
        DataBuffer ours;
        ASSERT_TRUE(rsaEncrypt(message.data(), static_cast<uint32_t>(message.size()), nullptr, 0, p.hashId, p.padding,
                               f.publicKey, 0, ours, log));
        f.folder.write("ours", std::string(reinterpret_cast<const char*>(ours.getData()), ours.getSize()));
        // openssl decrypts ours with the same options and writes the plaintext to standard output,
        // which must be the message exactly.
        EXPECT_EQ(openssl(std::string("pkeyutl -decrypt -inkey key.pem ") + p.options + " -in ours 2>/dev/null"),
                  message)
            << p.name;
    }
}

TEST_P(RsaPeer, SslSignatureEqualsPkeyutlSign) {
    RsaFixture& f = fixture();
    const std::string data(36, '\x5a');
    f.folder.write("data36", data);
    // pkeyutl -sign without a digest option pads the 36 bytes as given with type-1 padding. That
    // padding is deterministic, so signSslSig must produce the very same bytes.
    const std::string theirs = openssl("pkeyutl -sign -inkey key.pem -in data36 2>/dev/null");
    DataBuffer ours;
    RecordingLog log;
    ASSERT_TRUE(signSslSig(data.data(), 36, f.key, ours, log));
    EXPECT_EQ(hexOf(ours), toHex(theirs));
    bool valid = false;
    // openssl's signature must also pass verifySslSig with the public key.
    ASSERT_TRUE(verifySslSig(theirs.data(), static_cast<uint32_t>(theirs.size()), data.data(), 36, valid, f.publicKey, log));
    EXPECT_TRUE(valid);
}

TEST_P(RsaPeer, DgstSignaturesVerify) {
    RsaFixture& f = fixture();
    const std::string message = "The quarterly figures are attached.";
    f.folder.write("message", message);
    struct Case {
        const char* digest;
        int hashId;
        const char* options;
        int padding;
    };
    // Padding 3 is PSS. Salt lengths 0, 20, 32 and max differ from case to case while verifyHash
    // is given no salt length, so it must read the salt length from the block itself.
    const Case cases[] = {
        {"sha1", hash_id::kSha1, "", 1},
        {"sha256", hash_id::kSha256, "", 1},
        {"sha512", hash_id::kSha512, "", 1},
        {"sha256", hash_id::kSha256, "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:0", 3},
        {"sha256", hash_id::kSha256, "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20", 3},
        {"sha256", hash_id::kSha256, "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32", 3},
        {"sha1", hash_id::kSha1, "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:max", 3},
        {"sha512", hash_id::kSha512, "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:max", 3},
    };
    uint8_t hash[kMaxDigestLength], other[kMaxDigestLength];
    for (const auto& c : cases) {
        const std::string signature =
            openssl(std::string("dgst -") + c.digest + " -sign key.pem " + c.options + " message 2>/dev/null");
        // hashBytes returns the digest length, which is passed on as the hash size.
        const uint32_t n = hashBytes(message.data(), static_cast<uint32_t>(message.size()), c.hashId, hash);
        bool valid = false;
        RecordingLog log;
        ASSERT_TRUE(verifyHash(signature.data(), static_cast<uint32_t>(signature.size()), hash, n, c.padding, c.hashId,
                               valid, f.publicKey, 0, log))
            << c.digest << " " << c.options << log.lines;
        EXPECT_TRUE(valid) << c.digest << " " << c.options;
        memcpy(other, hash, n);
        // Flipping one bit of the digest must turn the verdict false while the call itself still
        // succeeds.
        other[0] ^= 1;
        ASSERT_TRUE(verifyHash(signature.data(), static_cast<uint32_t>(signature.size()), other, n, c.padding,
                               c.hashId, valid, f.publicKey, 0, log));
        EXPECT_FALSE(valid) << c.digest << " " << c.options;
    }
}

TEST_P(RsaPeer, SshFingerprintMatchesSshKeygen) {
    RsaFixture& f = fixture();
    // "2048 MD5:aa:bb:... comment (RSA)"
    const std::string theirs = runPeer("cd '" + f.dir + "' && ssh-keygen -y -f key.pem > key.pub && ssh-keygen -l -E md5 -f key.pub");
    StringBuffer ours;
    ASSERT_TRUE(rsaSshFingerprint(f.publicKey, ours));
    // The 47 characters after "MD5:" are the colon-joined digest, without the size, comment or key
    // type.
    const std::string md5 = theirs.substr(theirs.find("MD5:") + 4, 47);
    EXPECT_EQ(ours.getString(), "ssh-rsa " + std::to_string(f.bits) + " " + md5) << theirs;
}

// Every RsaPeer test runs at 1024, 2048 and 4096 bits, and fixture() makes each size's key once.
INSTANTIATE_TEST_SUITE_P(Sizes, RsaPeer, ::testing::Values(1024, 2048, 4096));

// Forged v1.5 blocks: openssl pkeyutl -verify refuses them, and so must we.
TEST(RsaForgeries, RefusedLikePkeyutl) {
    ScratchFolder folder;
    const std::string dir = folder.path();
    runPeer("cd '" + dir + "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out key.pem 2>/dev/null"
            " && openssl rsa -in key.pem -traditional -outform DER -out private.der 2>/dev/null");
    rsa_key key;
    std::unique_ptr<DataBuffer> der(bufferOf(readFile(dir + "/private.der")));
    LogBase quiet;
    ASSERT_TRUE(RsaDerToKey(*der, key, quiet));
    uint8_t hash[kMaxDigestLength];
    hashBytes("message", 7, hash_id::kSha256, hash);
    const std::string h(reinterpret_cast<char*>(hash), 32);
    const std::string info = fromHex("3031300d060960864801650304020105000420");
    // The same 128-byte type-1 layout as in RsaTest: 74 ff bytes before a 51-byte SHA-256
    // DigestInfo.
    auto block = [](const std::string& body) { return std::string("\x00\x01", 2) + std::string(125 - body.size(), '\xff') + '\0' + body; };
    struct Forgery {
        const char* name;
        std::string block;
        bool genuine;
        std::string before = {};   // bytes put in front of the signature
    };
    // The second case keeps a genuine block but sends 129 bytes, one leading zero more. The number
    // is unchanged, yet openssl refuses it, so verifyHash must too.
    const Forgery cases[] = {
        {"genuine", block(info + h), true},
        {"a genuine signature one zero byte longer than the modulus", block(info + h), false, std::string(1, '\0')},
        {"garbage after the DigestInfo", block(info + h + "garbage"), false},
        {"long parameters field", block(fromHex("304330210609608648016503040201041400000000000000000000000000000000000000000420") + h), false},
        {"short padding string", std::string("\x00\x01", 2) + std::string(7, '\xff') + '\0' + info + h + std::string(67, 'z'), false},
        {"wrong hash id", block(fromHex("3031300d060960864801650304020305000420") + h), false},
    };
    folder.write("hash", h);
    for (const auto& c : cases) {
        ASSERT_EQ(c.block.size(), 128u) << c.name;
        DataBuffer signature;
        // Mode 1, the private operation on the raw block, signs whatever the case built.
        ASSERT_TRUE(rsaExptMod(c.block.data(), 128, 1, key, true, signature, quiet));
        const std::string sent = c.before + std::string(reinterpret_cast<const char*>(signature.getData()), signature.getSize());
        folder.write("sig", sent);
        // openssl checks the signature against the SHA-256 digest written to the file "hash".
        const std::string verdict = runPeer("cd '" + dir + "' && openssl pkeyutl -verify -inkey key.pem -pkeyopt digest:sha256"
                                            " -in hash -sigfile sig 2>/dev/null");
        EXPECT_EQ(verdict.find("Signature Verified Successfully") != std::string::npos, c.genuine) << c.name;
        // valid starts as the opposite of the expected verdict, so a value left untouched fails
        // the test.
        bool valid = !c.genuine;
        RecordingLog log;
        verifyHash(sent.data(), uint32_t(sent.size()), hash, 32, 1, hash_id::kSha256, valid, key, 0, log);
        EXPECT_EQ(valid, c.genuine) << c.name;
        DataBuffer carried;   // the PKCS#7 signer check reads the DigestInfo this way
        // unsignSslSig is asked only about the genuine block and the lengthened signature, where
        // its result must match openssl's verdict.
        if (c.genuine || !c.before.empty()) {
            EXPECT_EQ(unsignSslSig(sent.data(), uint32_t(sent.size()), key, carried, log), c.genuine) << c.name;
        }
    }
}

TEST(DsaPeer, DgstSignaturesVerify) {
    struct Group {
        int bits, qBits;
    };
    for (const Group g : {Group{1024, 160}, Group{2048, 224}, Group{2048, 256}}) {
        ScratchFolder folder;
        const std::string dir = folder.path();
        runPeer("cd '" + dir + "' && openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:" +
                std::to_string(g.bits) + " -pkeyopt dsa_paramgen_q_bits:" + std::to_string(g.qBits) +
                " -out group.pem 2>/dev/null && openssl genpkey -paramfile group.pem -out key.pem 2>/dev/null"
                " && openssl dsa -in key.pem -pubout -outform DER -out public.der 2>/dev/null");
        dsa_key key;
        std::unique_ptr<DataBuffer> der(bufferOf(readFile(dir + "/public.der")));
        LogBase log;
        ASSERT_TRUE(DsaPubDerToKey(*der, key, log));
        // openssl must have made q of the requested size, because the truncation check below
        // depends on it.
        ASSERT_EQ(mp_count_bits(&key.q), g.qBits);
        folder.write("message", "Minutes of the meeting");
        for (int hashId : {hash_id::kSha1, hash_id::kSha256}) {
            const std::string signature = runPeer("cd '" + dir + "' && openssl dgst -" +
                                                  (hashId == hash_id::kSha1 ? "sha1" : "sha256") +
                                                  " -sign key.pem message 2>/dev/null");
            uint8_t hash[kMaxDigestLength];
            // 22 is the length of the message written to the file above.
            const uint32_t n = hashBytes("Minutes of the meeting", 22, hashId, hash);
            bool valid = false;
            RecordingLog verdict;
            ASSERT_TRUE(dsaVerifyHash(signature.data(), static_cast<uint32_t>(signature.size()), hash, n, key, valid,
                                      verdict))
                << verdict.lines;
            EXPECT_TRUE(valid) << g.bits << "/" << g.qBits << " hash " << hashId;
            // Flips a bit in the digest's last byte.
            hash[n - 1] ^= 1;
            ASSERT_TRUE(dsaVerifyHash(signature.data(), static_cast<uint32_t>(signature.size()), hash, n, key, valid,
                                      verdict));
            // Only the leftmost bits of q's size count: a change in a cut-off byte is unseen.
            if (n * 8 <= static_cast<uint32_t>(g.qBits)) {
                // Reached for SHA-1 with every q and for SHA-256 with a 256-bit q. SHA-256 with a
                // 224-bit q skips it, since 256 > 224 cuts off the flipped byte.
                EXPECT_FALSE(valid) << g.bits << "/" << g.qBits;
            }
        }
    }
}

TEST(KdfPeer, Pbkdf2AgainstOpensslAndHashlib) {
    DataBuffer salt;
    salt.append("NaCl-salt", 9);
    for (const char* digest : {"SHA1", "SHA256", "SHA512"}) {
        DataBuffer ours;
        LogBase log;
        // A 70-byte key is not a multiple of 20, 32 or 64, so the last hash block is cut short for
        // every digest.
        ASSERT_TRUE(Pbkdf2("correct horse", digest, salt, 1000, 70, ours, log));
        const std::string theirs = runPeer(std::string("openssl kdf -keylen 70 -kdfopt digest:") + digest +
                                           " -kdfopt pass:'correct horse' -kdfopt salt:NaCl-salt -kdfopt iter:1000 PBKDF2");
        EXPECT_EQ(hexOf(ours), kdfHex(theirs)) << digest;
        const std::string python = runPeer(
            std::string("/usr/bin/python3 -c \"import hashlib;print(hashlib.pbkdf2_hmac('") + digest +
            "', b'correct horse', b'NaCl-salt', 1000, 70).hex())\"");
        // Python prints the hex with a trailing newline, which runPeer returns as is.
        EXPECT_EQ(hexOf(ours) + "\n", python) << digest;
    }
}

TEST(KdfPeer, Pbkdf1AgainstOpenssl) {
    DataBuffer salt;
    salt.append("saltsalt", 8);
    for (const char* digest : {"MD5", "SHA1"}) {
        DataBuffer ours;
        LogBase log;
        ASSERT_TRUE(Pbkdf1("password", digest, salt, 1000, 16, ours, log));
        // PBKDF1 needs openssl's legacy provider, and the default provider is loaded alongside it.
        const std::string theirs = runPeer(std::string("openssl kdf -provider legacy -provider default -keylen 16 -kdfopt digest:") +
                                           digest + " -kdfopt pass:password -kdfopt salt:saltsalt -kdfopt iter:1000 PBKDF1");
        EXPECT_EQ(hexOf(ours), kdfHex(theirs)) << digest;
    }
}

TEST(KdfPeer, Pkcs12KeysAgainstOpenssl) {
    DataBuffer salt;
    salt.append("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // The UTF-16 password plus its two-byte terminator is 2, 64, 66, 68 and 82 bytes long, so 31
    // characters fill a 64-byte hash block exactly and the others fall below or across it.
    for (size_t length : {size_t(0), size_t(31), size_t(32), size_t(33), size_t(40)}) {
        std::string password;
        for (size_t i = 0; i < length; ++i) password += static_cast<char>('a' + i % 26);
        std::string utf16be;
        // openssl's hexpass takes the password already in UTF-16BE with a zero pair at the end,
        // the form PKCS#12 derivation hashes. deriveKey gets the UTF-8 text and must reach the
        // same bytes.
        for (char c : password) utf16be += std::string(1, '\0') + c;
        utf16be += std::string(2, '\0');
        for (const char* digest : {"SHA1", "SHA256", "SHA512"}) {
            // In PKCS#12 key derivation, id 1 makes key material and id 2 an IV.
            for (int id : {1, 2}) {
                XString text;
                text.setFromUtf8(password.c_str());
                DataBuffer ours;
                LogBase log;
                ASSERT_TRUE(deriveKey(text, false, salt, static_cast<uint8_t>(id), 2048, digest, 40, ours, log));
                const std::string theirs = runPeer(
                    std::string("openssl kdf -keylen 40 -kdfopt digest:") + digest + " -kdfopt hexpass:" +
                    toHex(utf16be) + " -kdfopt hexsalt:0102030405060708 -kdfopt iter:2048 -kdfopt id:" +
                    std::to_string(id) + " PKCS12KDF");
                // The length, digest and id are printed on failure so a mismatch can be traced to
                // its case.
                EXPECT_EQ(hexOf(ours), kdfHex(theirs)) << length << " " << digest << " id " << id;
            }
        }
    }
}

}  // namespace
