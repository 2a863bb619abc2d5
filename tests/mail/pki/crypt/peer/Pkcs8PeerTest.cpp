// openssl pkcs8 is the judge of the password-based schemes: we decrypt the private keys
// it protects with PKCS#12 triple DES, PBES1 MD5-DES and PBES2 AES-256 with
// HMAC-SHA-256, and it decrypts what our two PKCS#5 encryptors write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../CryptTestSupport.h"
#include "peers/PeerProcess.h"
#include "pki/crypt/PasswordEncryption.h"

using namespace crypt_test;

namespace {

// Checks password-based encryption of private keys against openssl pkcs8 in both directions. Key
// generates a P-256 EC key per test and keeps its unencrypted PKCS#8 DER as the reference. protect
// has openssl encrypt that key under a scheme, and primitives pulls the salt, iteration count, IV
// and ciphertext out of the result in document order. Those values then go to decryptPkcs12 or to
// a crypt object set up by passwordCrypt. The reverse test encrypts the reference with our PBES1
// and PBES2 encryptors, wraps the ciphertext in DER built with tlv, seq and integer, and lets
// openssl open it. The passwords are the short and long ones below, a set of wrong ones, and one
// non-ASCII password in two charsets.
const std::string kShort = "abc";
const std::string kLong = "Tres tristes tigres comen trigo, 2026!";   // 38 characters, more than PKCS#12's 31
// sizeof counts the terminating zero, so 39 fixes the literal at 38 characters. The text is
// repeated because kLong is a std::string and cannot be measured at compile time.
static_assert(sizeof("Tres tristes tigres comen trigo, 2026!") == 39);

// Starts with a space so it can be appended straight after other options. Naming the default
// provider next to legacy keeps the standard algorithms available too.
constexpr const char* kLegacy = " -provider legacy -provider default";

// The values of every INTEGER and OCTET STRING of a DER encoding, in order.
void primitives(const std::string& der, size_t at, size_t end, std::vector<std::string>& integers,
                std::vector<std::string>& octets) {
    // An element needs at least two bytes: a tag and a first length byte. When the top bit of that
    // length byte is set, its low 7 bits count the big-endian length bytes that follow, so 82 01
    // 2C gives 300. Only one-byte tags are read.
    while (at + 2 <= end) {
        const uint8_t tag = uint8_t(der[at++]);
        size_t length = uint8_t(der[at++]);
        if (length & 0x80) {
            const size_t bytes = length & 0x7f;
            length = 0;
            for (size_t i = 0; i < bytes; ++i) length = length << 8 | uint8_t(der[at++]);
        }
        // A constructed tag (bit 0x20, as in SEQUENCE) is walked into, so nested INTEGERs and
        // OCTET STRINGs come out flattened in the order they appear. Every other primitive, such
        // as an OID or NULL, is skipped by its length.
        if (tag & 0x20) primitives(der, at, at + length, integers, octets);
        else if (tag == 0x02) integers.push_back(der.substr(at, length));
        else if (tag == 0x04) octets.push_back(der.substr(at, length));
        at += length;
    }
}

// Lengths under 128 take one byte, 128 to 255 take 0x81 and one byte, and larger ones take 0x82
// and two bytes, so 300 becomes 82 01 2C.
std::string tlv(uint8_t tag, const std::string& value) {
    std::string out(1, char(tag));
    const size_t n = value.size();
    if (n < 128) out += char(n);
    else if (n < 256) out += "\x81" + std::string(1, char(n));
    else out += "\x82" + std::string(1, char(n >> 8)) + std::string(1, char(n & 255));
    return out + value;
}

std::string seq(const std::string& body) { return tlv(0x30, body); }
// Writes the value big-endian with no leading zero bytes, then adds one zero when the top bit is
// set or the value is 0, so DER reads it as non-negative. For example, 2048 gives 02 02 08 00, 200
// gives 02 02 00 C8 and 0 gives 02 01 00.
std::string integer(uint32_t v) {
    std::string b;
    for (; v; v >>= 8) b.insert(b.begin(), char(v & 255));
    if (b.empty() || (uint8_t(b[0]) & 0x80)) b.insert(b.begin(), '\0');
    return tlv(0x02, b);
}
// Reads the content bytes big-endian; a leading zero sign byte adds nothing, so 00 C8 gives 200.
int32_t toInt(const std::string& bytes) {
    int32_t v = 0;
    for (char c : bytes) v = v << 8 | uint8_t(c);
    return v;
}

// Each Key makes its own scratch folder, EC key and reference DER. Every test stops at once if
// plainDer is empty, because then openssl produced no key.
struct Key {
    ScratchFolder dir;
    std::string pem, plainDer;
    Key() {
        pem = dir.path() + "/key.pem";
        runPeer("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + pem + " 2>/dev/null");
        plainDer = runPeer("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + pem + " 2>/dev/null");
    }
    // The password reaches openssl through a file with a trailing newline, which openssl reads as
    // one line and does not count as part of the password. scheme is inserted as given, including
    // any legacy providers.
    std::string protect(const std::string& password, const std::string& scheme) const {
        const std::string pass = dir.write("pass", password + "\n");
        return runPeer("openssl pkcs8 -topk8 -outform DER -in " + pem + " -passout file:" + pass + " " + scheme +
                       " 2>/dev/null");
    }
    // Decrypts der with the password and turns the result back into unencrypted PKCS#8 DER. Only
    // the second command's output is returned, so a failure shows up as a result that differs from
    // plainDer.
    std::string open(const std::string& der, const std::string& password, bool legacy) const {
        const std::string pass = dir.write("pass", password + "\n"), file = dir.write("enc.der", der);
        // pkcs8 answers the key in its traditional form; -topk8 makes it PKCS#8 again.
        return runPeer("openssl pkcs8 -inform DER -in " + file + " -passin file:" + pass + (legacy ? kLegacy : "") +
                       " 2>/dev/null | openssl pkcs8 -topk8 -nocrypt -outform DER 2>/dev/null");
    }
};

// openssl derives its keys from the password's bytes as they stand in the file, UTF-8
// here; the crypt object converts its password to its charset first, so it is told
// UTF-8 too, or a non-ASCII password would be two different passwords.
ClsCrypt2* passwordCrypt(const char* scheme, const std::string& password, const char* cipher, const char* hash,
                         int32_t keyBits, const std::string& salt, int32_t iterations, const std::string& iv,
                         const char* charset = "utf-8") {
    // The caller owns the returned object; each test holds it in a unique_ptr.
    ClsCrypt2* c = ClsCrypt2::createNew();
    c->setCharsetName(charset);
    c->setCryptAlgorithm(scheme);
    XString p;
    p.appendUtf8(password.c_str());
    c->setPbePassword(p);
    c->setPbeCipher(cipher);
    c->setHashAlgorithm(hash);
    // The key length is in bits: 64 for the DES scheme and 256 for AES-256, as the callers pass
    // them.
    c->put_KeyLength(keyBits);
    c->setSalt(Bytes(salt));
    c->setIterationCount(iterations);
    // PBES1 callers pass no IV, because that scheme derives the IV along with the key from the
    // password. PBES2 takes the IV stored in openssl's parameters.
    if (!iv.empty()) c->setIvBytes(iv.data(), uint32_t(iv.size()));
    return c;
}

TEST(OpensslPkcs8, WeDecryptItsThreeSchemes) {
    Key key;
    ASSERT_FALSE(key.plainDer.empty());
    for (const std::string& password : {kShort, kLong}) {
        std::vector<std::string> integers, octets;
        TextLog log;

        // This DER holds the salt and the ciphertext as its two OCTET STRINGs and the iteration
        // count as its first INTEGER; the assertion on two octets guards that reading.
        const std::string pkcs12 = key.protect(password, "-v1 PBE-SHA1-3DES");
        primitives(pkcs12, 0, pkcs12.size(), integers, octets);
        ASSERT_EQ(octets.size(), 2u);
        DataBuffer out;
        // This PKCS#12 scheme runs SHA-1 and triple DES with 192 key bits.
        EXPECT_TRUE(decryptPkcs12(password.c_str(), "sha1", "3des", 192, Bytes(octets[0]), toInt(integers[0]),
                                  Bytes(octets[1]), out, log))
            << log.text;
        EXPECT_EQ(toHex(bytesOf(out)), toHex(key.plainDer)) << "PKCS#12 3DES, password " << password;

        integers.clear(), octets.clear();
        // MD5-DES needs openssl's legacy provider.
        const std::string pbes1 = key.protect(password, std::string("-v1 PBE-MD5-DES") + kLegacy);
        primitives(pbes1, 0, pbes1.size(), integers, octets);
        ASSERT_EQ(octets.size(), 2u);
        // 64 key bits for DES, with octets[0] as the salt and octets[1] as the ciphertext.
        std::unique_ptr<ClsCrypt2> c1(
            passwordCrypt("pbes1", password, "des", "md5", 64, octets[0], toInt(integers[0]), ""));
        EXPECT_EQ(toHex(chunk(*c1, false, true, true, octets[1], log)), toHex(key.plainDer))
            << "PBES1 MD5-DES, password " << password;

        integers.clear(), octets.clear();
        // PBES2 adds the IV as an OCTET STRING between the salt and the ciphertext, hence three
        // octets.
        const std::string pbes2 = key.protect(password, "-v2 aes-256-cbc -v2prf hmacWithSHA256");
        primitives(pbes2, 0, pbes2.size(), integers, octets);
        ASSERT_EQ(octets.size(), 3u);
        std::unique_ptr<ClsCrypt2> c2(
            passwordCrypt("pbes2", password, "aes", "sha256", 256, octets[0], toInt(integers[0]), octets[1]));
        EXPECT_EQ(toHex(chunk(*c2, false, true, true, octets[2], log)), toHex(key.plainDer))
            << "PBES2 AES-256, password " << password;

    }
}

// Under a wrong password the three schemes fail where openssl says "bad decrypt". Both
// sides derive the same wrong key from the same bytes, so a block whose garbage happens
// to end in a sound pad passes the cipher in both; openssl then fails on the DER, which
// is the caller's to read.
TEST(OpensslPkcs8, WrongPasswordsFailLikeOpenssl) {
    Key key;
    ASSERT_FALSE(key.plainDer.empty());
    struct Scheme { const char* name; const char* options; bool legacy; };
    const Scheme schemes[] = {{"PKCS#12 3DES", "-v1 PBE-SHA1-3DES", false},
                              {"PBES1 MD5-DES", "-v1 PBE-MD5-DES", true},
                              {"PBES2 AES-256", "-v2 aes-256-cbc -v2prf hmacWithSHA256", false}};
    for (const Scheme& scheme : schemes) {
        for (const char* wrongPassword : {"wrong", "Contrase\xc3\xb1" "a equivocada", "x"}) {
            // For each wrong password, a fresh copy of the key is protected under the right one,
            // kShort, so salt and ciphertext differ from round to round.
            const std::string der = key.protect(kShort, std::string(scheme.options) + (scheme.legacy ? kLegacy : ""));
            const std::string pass = key.dir.write("wrong", std::string(wrongPassword) + "\n"),
                              file = key.dir.write("enc.der", der);
            // "2>&1 >/dev/null" sends openssl's error text into the captured output and throws its
            // key output away, so said holds only what openssl complained about.
            const std::string said = runPeer("openssl pkcs8 -inform DER -in " + file + " -passin file:" + pass +
                                             (scheme.legacy ? kLegacy : "") + " 2>&1 >/dev/null");
            const bool badDecrypt = said.find("bad decrypt") != std::string::npos;
            // Any error text at all means openssl refused the password, whether at the padding or
            // later at the DER.
            EXPECT_NE(said, "") << scheme.name << ": openssl took a wrong password";

            std::vector<std::string> integers, octets;
            primitives(der, 0, der.size(), integers, octets);
            TextLog log;
            bool ours = false;
            // PKCS#12 is picked by name. In the other branch, the number of OCTET STRINGs decides:
            // three means PBES2 with its IV, otherwise PBES1.
            if (octets.size() == 2 && std::string(scheme.name).rfind("PKCS#12", 0) == 0) {
                DataBuffer out;
                ours = decryptPkcs12(wrongPassword, "sha1", "3des", 192, Bytes(octets[0]), toInt(integers[0]),
                                     Bytes(octets[1]), out, log);
            } else {
                const bool pbes2 = octets.size() == 3;
                std::unique_ptr<ClsCrypt2> c(passwordCrypt(pbes2 ? "pbes2" : "pbes1", wrongPassword, pbes2 ? "aes" : "des",
                                                           pbes2 ? "sha256" : "md5", pbes2 ? 256 : 64, octets[0],
                                                           toInt(integers[0]), pbes2 ? octets[1] : ""));
                // octets.back() is the ciphertext in both layouts.
                ours = chunk(*c, false, true, true, octets.back(), log) != "<null>";
            }
            // Ours must fail exactly when openssl says "bad decrypt". When openssl fails for
            // another reason, the cipher has passed, so ours must succeed too.
            EXPECT_EQ(ours, !badDecrypt) << scheme.name << " under " << wrongPassword << "\n" << said << log.text;
        }
    }
}

// A caller that keeps the default ANSI charset (1252) means the password's 1252 bytes,
// and a UTF-8 caller its UTF-8 bytes: each opens what openssl protected with those bytes.
TEST(OpensslPkcs8, ANonAsciiPasswordMeansItsBytesInTheCallersCharset) {
    Key key;
    ASSERT_FALSE(key.plainDer.empty());
    // The same password written as UTF-8 bytes and as 1252 bytes; openssl protects the key with
    // each in turn.
    const std::string utf8 = "Contrase\xc3\xb1" "a \xe2\x82\xac", ansi = "Contrase\xf1" "a \x80";
    struct Caller { const char* charset; const std::string& bytes; };
    for (const Caller& caller : {Caller{"ansi", ansi}, Caller{"utf-8", utf8}}) {
        TextLog log;
        std::vector<std::string> integers, octets;
        const std::string pbes2 = key.protect(caller.bytes, "-v2 aes-256-cbc -v2prf hmacWithSHA256");
        primitives(pbes2, 0, pbes2.size(), integers, octets);
        ASSERT_EQ(octets.size(), 3u);
        // The crypt object is always handed the UTF-8 text and only its charset differs. Under
        // ansi it must therefore derive its key from the 1252 bytes to open the key protected with
        // them.
        std::unique_ptr<ClsCrypt2> c(passwordCrypt("pbes2", utf8, "aes", "sha256", 256, octets[0], toInt(integers[0]),
                                                   octets[1], caller.charset));
        EXPECT_EQ(toHex(chunk(*c, false, true, true, octets[2], log)), toHex(key.plainDer)) << caller.charset;
    }
}

TEST(OpensslPkcs8, ItDecryptsWhatOurEncryptorsWrite) {
    Key key;
    ASSERT_FALSE(key.plainDer.empty());
    // A fixed 8-byte salt for PBES1, and a 16-byte salt with a 16-byte IV for PBES2.
    const std::string salt8 = "\x11\x22\x33\x44\x55\x66\x77\x88", salt16 = "0123456789abcdef", iv = "fedcba9876543210";
    const std::string oidPbes1 = tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x03");   // pbeWithMD5AndDES-CBC
    const std::string oidPbes2 = tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0d");
    const std::string oidPbkdf2 = tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0c");
    const std::string oidHmacSha256 = tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x02\x09");
    const std::string oidAes256Cbc = tlv(0x06, "\x60\x86\x48\x01\x65\x03\x04\x01\x2a");
    for (const std::string& password : {kShort, kLong}) {
        TextLog log;
        std::unique_ptr<ClsCrypt2> c1(passwordCrypt("pbes1", password, "des", "md5", 64, salt8, 2048, ""));
        const std::string ct1 = chunk(*c1, true, true, true, key.plainDer, log);
        // Builds the EncryptedPrivateKeyInfo by hand. It holds an algorithm SEQUENCE of the PBES1
        // OID with its parameters (salt and 2048 iterations), then the ciphertext as an OCTET
        // STRING.
        const std::string der1 = seq(seq(oidPbes1 + seq(tlv(0x04, salt8) + integer(2048))) + tlv(0x04, ct1));
        // PBES1 with MD5-DES needs the legacy provider on openssl's side as well.
        EXPECT_EQ(toHex(key.open(der1, password, true)), toHex(key.plainDer)) << "PBES1, password " << password;

        std::unique_ptr<ClsCrypt2> c2(passwordCrypt("pbes2", password, "aes", "sha256", 256, salt16, 1500, iv));
        const std::string ct2 = chunk(*c2, true, true, true, key.plainDer, log);
        // The PBKDF2 parameters are the salt, 1500 iterations and the PRF as an OID with a NULL
        // parameter.
        const std::string kdf = seq(oidPbkdf2 + seq(tlv(0x04, salt16) + integer(1500) + seq(oidHmacSha256 + tlv(0x05, ""))));
        // The PBES2 parameters pair that KDF with the cipher OID and the same IV our encryptor
        // used.
        const std::string der2 = seq(seq(oidPbes2 + seq(kdf + seq(oidAes256Cbc + tlv(0x04, iv)))) + tlv(0x04, ct2));
        EXPECT_EQ(toHex(key.open(der2, password, false)), toHex(key.plainDer)) << "PBES2, password " << password;
    }
}

TEST(PasswordSchemes, PbesOneRunsRc2ForOtherCiphers) {
    TextLog log;
    DataBuffer viaAes, viaRc2, back;
    const Bytes salt("saltsalt"), plain("a message of some length");
    // Asking PBES1 for AES still succeeds, and the log must show that RC2 runs instead.
    EXPECT_TRUE(encryptPbes1("pw", "sha1", "aes", salt, 10, plain, viaAes, log));
    EXPECT_TRUE(log.has("Using RC2.  Underlying encryption algorithm for PBES1 must be either DES or RC2."));
    EXPECT_TRUE(encryptPbes1("pw", "sha1", "rc2", salt, 10, plain, viaRc2, log));
    // Both runs used the same password, salt and count, so equal bytes show that the aes request
    // ran as rc2.
    EXPECT_TRUE(viaAes.equals(viaRc2));
    // Decrypting with aes at 128 bits falls back to RC2 as well and returns the original message.
    EXPECT_TRUE(decryptPbes1("pw", "sha1", "aes", 128, salt, 10, viaAes, back, log));
    EXPECT_TRUE(log.has("Using RC2.  Underlying decryption algorithm for PBES1 must be either DES or RC2."));
    EXPECT_EQ(bytesOf(back), "a message of some length");
}

}  // namespace
