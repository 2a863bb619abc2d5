// The published vectors of python3-cryptography-vectors judge the paddings, the RSA
// operations, DSA and PBKDF2 in both directions; the encoders meet the vectors' seeds
// through the random source seam.
#include <gtest/gtest.h>

#include <sstream>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DigestInfo.h"
#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/DsaVerify.h"
#include "crypto/pubkey/KeyDerivation.h"
#include "crypto/pubkey/RsaEncryption.h"
#include "crypto/pubkey/RsaPrimitive.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "mail/crypto/pubkey/PubkeyTestSupport.h"

namespace {

// Root folder of the RSA vectors; every RSA file path below is built by appending to it, just as
// the DSA and KDF paths append to kVectors.
const std::string kRsa = kVectors + "/asymmetric/RSA/";

// Hashes into a stack buffer sized for the largest digest and returns only the n bytes hashBytes
// reports, so a SHA-1 hash comes back as a 20-byte string with no trailing slack.
std::string digestOf(const std::string& message, int hashId) {
    uint8_t digest[kMaxDigestLength];
    const uint32_t n = hashBytes(message.data(), static_cast<uint32_t>(message.size()), hashId, digest);
    return std::string(reinterpret_cast<char*>(digest), n);
}

// Encryption vectors: the seed is what the encoder draws; the ciphertext must come out
// the same, and decrypt back to the message.
void runEncryptionVectors(const std::string& file, int padding, int hashId, int expectedCount) {
    VectorKeys keys;
    std::string message, seed;
    int count = 0;
    // Fields arrive in file order: key fields are taken by VectorKeys, while message and seed are
    // kept until an "Encryption" field closes the vector and triggers the checks.
    ASSERT_TRUE(readHashFields(file, [&](const std::string& name, const std::string& bytes) {
        if (keys.take(name, bytes)) return;
        if (name == "Message" || name == "Message to be encrypted") message = bytes;
        if (name == "Seed") seed = bytes;
        if (name != "Encryption") return;
        // The key is whatever the key fields read so far have built, so each vector is checked
        // against the key that precedes it in the file.
        rsa_key& key = *keys.key();
        DataBuffer cipher, plain;
        RecordingLog log;
        // Decryption runs first in both branches, so every published ciphertext must yield its
        // message whether or not the file gives a seed.
        ASSERT_TRUE(rsaDecrypt(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, 0, hashId, padding, key, 1,
                               plain, log))
            << file << " " << count << log.lines;
        EXPECT_EQ(hexOf(plain), toHex(message)) << file << " " << count;
        if (seed.empty()) {   // a decryption-only file: our own ciphertext must come back
            ASSERT_TRUE(rsaEncrypt(message.data(), static_cast<uint32_t>(message.size()), nullptr, 0, hashId, padding,
                                   key, 0, cipher, log));
            // The buffer is emptied before the second decryption so the comparison below sees only
            // the round trip's output, not the first decryption's bytes.
            plain.clear();
            ASSERT_TRUE(rsaDecrypt(cipher.getData(), cipher.getSize(), nullptr, 0, hashId, padding, key, 1, plain, log));
            EXPECT_EQ(hexOf(plain), toHex(message)) << file << " " << count;
        } else {
            // With the vector's seed as the random source the encoder's draws are fixed, which is
            // what lets the ciphertext be compared byte for byte with the published one.
            SeededRandom random(seed);
            ASSERT_TRUE(rsaEncrypt(message.data(), static_cast<uint32_t>(message.size()), nullptr, 0, hashId, padding,
                                   key, 0, cipher, log))
                << file << " " << count << log.lines;
            EXPECT_EQ(hexOf(cipher), toHex(bytes)) << file << " " << count;
        }
        // Clearing the seed keeps one vector's seed from carrying into the next; a vector without
        // its own seed then takes the round-trip branch.
        seed.clear();
        ++count;
    }));
    // The count guards against a parse that quietly matches fewer vectors than the file holds,
    // which would otherwise pass with fewer checks.
    EXPECT_EQ(count, expectedCount) << file;
}

TEST(RsaVectors, Pkcs1v15Encryption) { runEncryptionVectors(kRsa + "pkcs1v15crypt-vectors.txt", 1, 1, 300); }

TEST(RsaVectors, OaepEncryption) {
    // Each OAEP file is run with the hash id its name gives, and each is expected to hold 60
    // vectors.
    runEncryptionVectors(kRsa + "pkcs-1v2-1d2-vec/oaep-vect.txt", 2, hash_id::kSha1, 60);
    runEncryptionVectors(kRsa + "oaep-custom/oaep-sha256-sha256.txt", 2, hash_id::kSha256, 60);
    runEncryptionVectors(kRsa + "oaep-custom/oaep-sha384-sha384.txt", 2, hash_id::kSha384, 60);
    runEncryptionVectors(kRsa + "oaep-custom/oaep-sha512-sha512.txt", 2, hash_id::kSha512, 60);
}

TEST(RsaVectors, Pkcs1v15SignaturesOverSha1) {
    VectorKeys keys;
    std::string message;
    int count = 0;
    ASSERT_TRUE(readHashFields(kRsa + "pkcs1v15sign-vectors.txt", [&](const std::string& name, const std::string& bytes) {
        if (keys.take(name, bytes)) return;
        if (name == "Message to be signed") message = bytes;
        if (name != "Signature") return;
        rsa_key& key = *keys.key();
        // The signature is built over a DigestInfo wrapping the SHA-1 digest and must equal the
        // published one exactly, then the published signature must pass two separate verify paths.
        const std::string hash = digestOf(message, hash_id::kSha1);
        DataBuffer info, signature;
        // 20 is the SHA-1 digest length, the size of the hash digestOf returned.
        ASSERT_TRUE(appendDigestInfo(hash_id::kSha1, true, hash.data(), 20, info));
        RecordingLog log;
        ASSERT_TRUE(signSslSig(info.getData(), info.getSize(), key, signature, log));
        EXPECT_EQ(hexOf(signature), toHex(bytes)) << count;
        bool valid = false;
        ASSERT_TRUE(verifyHash(bytes.data(), static_cast<uint32_t>(bytes.size()), hash.data(), 20, 1, hash_id::kSha1,
                               valid, key, 0, log));
        EXPECT_TRUE(valid) << count;
        ASSERT_TRUE(RSA_verify_SSH(bytes.data(), static_cast<uint32_t>(bytes.size()), hash.data(), 20, valid, key, log));
        EXPECT_TRUE(valid) << count;
        ++count;
    }));
    EXPECT_EQ(count, 300);
}

TEST(RsaVectors, PssSignatures) {
    VectorKeys keys;
    std::string message;
    int count = 0;
    ASSERT_TRUE(readHashFields(kRsa + "pkcs-1v2-1d2-vec/pss-vect.txt", [&](const std::string& name, const std::string& bytes) {
        if (keys.take(name, bytes)) return;
        if (name == "Message to be signed") message = bytes;
        if (name != "Signature") return;
        // Only verification is checked for these vectors; the published signature is verified
        // against the SHA-1 digest of the message.
        const std::string hash = digestOf(message, hash_id::kSha1);
        bool valid = false;
        RecordingLog log;
        ASSERT_TRUE(verifyHash(bytes.data(), static_cast<uint32_t>(bytes.size()), hash.data(), 20, 3, hash_id::kSha1,
                               valid, *keys.key(), 0, log))
            << count << log.lines;
        EXPECT_TRUE(valid) << count;
        // The verifier must log the salt length it recovered from the signature, 20 for these
        // vectors.
        EXPECT_TRUE(log.has("autoRecoveredSaltLen=20"));
        ++count;
    }));
    EXPECT_EQ(count, 60);
}

// "name = value" records of the NIST response files; "[...]" lines open a group.
void readRsp(const std::string& path, const std::function<void(const std::map<std::string, std::string>&)>& record,
             const std::function<void(const std::string&)>& group = nullptr) {
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string line;
    std::map<std::string, std::string> fields;
    while (std::getline(in, line)) {
        // Dropping a trailing CR lets files with CRLF line ends parse the same as LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A bracket line is handed to the group callback before the field parsing below, so the
        // group state is set before any record of that group is delivered.
        if (line.rfind("[", 0) == 0 && group) group(line);
        const size_t eq = line.find(" = ");
        // Blank lines, comments and lines without " = " are skipped; only "name = value" lines
        // build a record.
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        fields[line.substr(0, eq)] = line.substr(eq + 3);
        // A Result line closes a record: the fields gathered so far go to the callback, then the
        // per-record keys are erased while any others, such as n, e, SHAAlg, P, Q and G, carry
        // over to the next record.
        if (line.rfind("Result", 0) == 0) {
            record(fields);
            for (const char* per : {"Msg", "S", "R", "Result", "SaltVal", "X", "Y"}) fields.erase(per);
        }
    }
}

int hashIdOf(const std::string& name) {
    // 0 is the skip marker both callers test for; a name such as "SHA224" returns 0 before
    // hashIdFromName is consulted.
    if (name.find("224") != std::string::npos) return 0;   // not a digest of the library
    return hashIdFromName(name.c_str());
}

void runFipsRsa(const std::string& file, int padding) {
    int checked = 0, passes = 0;
    readRsp(kRsa + "FIPS_186-2/" + file, [&](const std::map<std::string, std::string>& f) {
        // Records whose hash maps to 0 are skipped and do not count toward checked.
        const int hashId = hashIdOf(f.at("SHAAlg"));
        if (hashId == 0) return;
        rsa_key key;
        fillKey(publicHexKey(f.at("n"), f.at("e")), key);
        const std::string hash = digestOf(fromHex(f.at("Msg")), hashId);
        const std::string signature = fromHex(f.at("S"));
        bool valid = false;
        LogBase log;
        // The return value is not asserted; for failing vectors only the valid flag is compared
        // with the file's verdict.
        verifyHash(signature.data(), static_cast<uint32_t>(signature.size()), hash.data(),
                   static_cast<uint32_t>(hash.size()), padding, hashId, valid, key, 0, log);
        // A Result starting with 'P' is a pass; any other first letter counts as a failure the
        // verifier must reject.
        const bool expected = f.at("Result")[0] == 'P';
        EXPECT_EQ(valid, expected) << file << " " << f.at("SHAAlg") << " " << f.at("Result") << " " << f.at("Msg").substr(0, 16);
        ++checked;
        passes += expected;
    });
    // These bounds show the file was read and held both passing and failing cases, so a verifier
    // that always says yes or always says no cannot pass.
    EXPECT_GT(checked, 100) << file;
    EXPECT_GT(passes, 10) << file;
    EXPECT_LT(passes, checked) << file;
}

TEST(RsaVectors, FipsSignatureVerdicts) {
    runFipsRsa("SigVer15_186-3.rsp", 1);
    runFipsRsa("SigVerPSS_186-3.rsp", 3);
}

TEST(DsaVectors, FipsSignatureVerdicts) {
    std::map<std::string, std::string> domain;
    int hashId = 0, checked = 0;
    readRsp(
        kVectors + "/asymmetric/DSA/FIPS_186-3/SigVer.rsp",
        [&](const std::map<std::string, std::string>& f) {
            // Records before the first group line, or in a group whose hash maps to 0, are
            // skipped.
            if (hashId == 0) return;
            dsa_key key;
            setFromHex(key.p, f.at("P"));
            setFromHex(key.q, f.at("Q"));
            setFromHex(key.g, f.at("G"));
            setFromHex(key.y, f.at("Y"));
            MpInt r, s;
            setFromHex(r.value(), f.at("R"));
            setFromHex(s.value(), f.at("S"));
            // The digest uses the hash of the current group, set by the group callback before this
            // record was delivered.
            const std::string hash = digestOf(fromHex(f.at("Msg")), hashId);
            bool valid = false;
            LogBase log;
            dsaVerifyHashRaw(r.value(), s.value(), hash.data(), static_cast<uint32_t>(hash.size()), key, valid, log);
            EXPECT_EQ(valid, f.at("Result")[0] == 'P') << f.at("Result") << " " << f.at("Msg").substr(0, 16);
            ++checked;
        },
        [&](const std::string& group) { hashId = hashIdOf(group.substr(group.find("SHA"))); });
    // At least 200 verdicts must be checked, so a file read that mostly skips its groups fails.
    EXPECT_GT(checked, 200);
}

TEST(KdfVectors, Rfc6070Pbkdf2Sha1) {
    std::map<std::string, std::string> fields;
    std::ifstream in(kVectors + "/KDF/rfc-6070-PBKDF2-SHA1.txt");
    ASSERT_TRUE(in);
    std::string line;
    int checked = 0;
    // Fields accumulate across lines, and a DERIVED_KEY line closes a case with all the values
    // gathered so far.
    while (std::getline(in, line)) {
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        fields[line.substr(0, eq)] = line.substr(eq + 3);
        if (line.rfind("DERIVED_KEY", 0) != 0) continue;
        const int iterations = std::stoi(fields["ITERATIONS"]);
        // The 16,777,216-round case costs a minute; "pass\0word" is written escaped (the
        // unit tests take it as bytes).
        if (iterations > 100000 || fields["PASSWORD"].find('\\') != std::string::npos) continue;
        DataBuffer salt, out;
        // The salt is the raw text of the field, appended as bytes.
        salt.append(fields["SALT"].data(), static_cast<uint32_t>(fields["SALT"].size()));
        LogBase log;
        ASSERT_TRUE(Pbkdf2(fields["PASSWORD"].c_str(), "sha1", salt, iterations, std::stoul(fields["LENGTH"]), out, log));
        // The derived bytes are compared as hex text with the file's DERIVED_KEY value, and COUNT
        // names the failing case.
        EXPECT_EQ(hexOf(out), fields["DERIVED_KEY"]) << fields["COUNT"];
        ++checked;
    }
    // At least 4 cases must remain after the slow and escaped ones are skipped.
    EXPECT_GE(checked, 4);
}

}  // namespace
