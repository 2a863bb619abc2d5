// A scripted server signs its Diffie-Hellman parameters properly with the test
// server's key, but offers a group or a value that would give the secret away, or signs
// with a hash the client never offered: the client answers illegal_parameter instead of
// computing with them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DigestInfo.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "mail/net/tls/ScriptedTlsServer.h"
#include "mail/net/tls/peer/TlsPeerServer.h"
#include "pki/asn1/KeyDer.h"
#include "mail/TestText.h"

namespace {

std::string withLength(const std::string& value) {
    return std::string(1, char(value.size() >> 8)) + char(value.size() & 0xFF) + value;
}

// The 2048-bit MODP group of RFC 3526 (group 14).
const char* kGroup14 =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
    "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
    "15728E5A8AACAA68FFFFFFFFFFFFFFFF";

// ServerHello (DHE-RSA-AES128-SHA256), the test server's certificate, the parameters
// signed with the hash given (SHA-256 or MD5) and ServerHelloDone, for the client random
// of the hello the client sent.
std::string dheFlight(const std::string& clientHelloRecord, const std::string& p, const std::string& ys,
                      bool md5) {
    const TlsTestPki& pki = TlsTestPki::get();
    const std::string cert = fileBytes(pki.file("leaf.cer"));
    const std::string certificates = handshake(11, [&] {
        const std::string entry = std::string(1, '\0') + withLength(cert);
        return std::string(1, '\0') + withLength(entry);
    }());
    const std::string params = withLength(p) + withLength(std::string(1, '\x02')) + withLength(ys);
    const std::string signedBytes = clientHelloRecord.substr(11, 32) + std::string(32, '\x01') + params;
    uint8_t hash[kMaxDigestLength];
    const int hashId = md5 ? hash_id::kMd5 : hash_id::kSha256;
    hashBytes(signedBytes.data(), uint32_t(signedBytes.size()), hashId, hash);
    Logger log;
    DataBuffer keyDer, digestInfo, signature;
    const std::string key = fileBytes(pki.file("leaf.der"));
    keyDer.append(key.data(), uint32_t(key.size()));
    rsa_key rsa;
    if (!RsaDerToKey(keyDer, rsa, log) || !appendDigestInfo(hashId, true, hash, md5 ? 16 : 32, digestInfo) ||
        !signSslSig(digestInfo.getData(), digestInfo.getSize(), rsa, signature, log))
        return "";
    const std::string sig(reinterpret_cast<const char*>(signature.getData()), signature.getSize());
    const std::string keyExchange = handshake(12, params + bytesOf(md5 ? "0101" : "0401") + withLength(sig));
    return record(22, serverHello("0303", "", "0067") + certificates + keyExchange + handshake(14, ""));
}

struct DhCase {
    const char* name;
    std::string p;
    std::string ys;
    const char* logged;   // null: accepted, the client goes on with its key exchange
    bool md5 = false;
};

TEST(DhGroupScript, RefusesGroupsAndValuesThatGiveTheSecretAway) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    const std::string group14 = bytesOf(kGroup14);
    std::string pMinusOne = group14;
    pMinusOne.back() = char(pMinusOne.back() - 1);
    const DhCase cases[] = {
        {"a good group and value", group14, std::string(1, '\x05'), nullptr},
        {"a 512-bit group", std::string(64, '\xFF'), std::string(1, '\x05'), "Diffie-Hellman group is not acceptable"},
        {"an even modulus", group14.substr(0, 255) + '\xFE', std::string(1, '\x05'),
         "Diffie-Hellman group is not acceptable"},
        {"Ys = 1", group14, std::string(1, '\x01'), "Diffie-Hellman value is not acceptable"},
        {"Ys = p - 1", group14, pMinusOne, "Diffie-Hellman value is not acceptable"},
        // signature_algorithms lists no MD5 pair, so a signature made with it is refused.
        {"signed with MD5", group14, std::string(1, '\x05'), "algorithm that was not offered", true},
    };
    for (const DhCase& c : cases) {
        ScriptedServer server;
        bool ok = true;
        const std::string answer =
            server.run(0, [&](const std::string& hello) { return dheFlight(hello, c.p, c.ys, c.md5); }, ok);
        EXPECT_FALSE(ok) << c.name << ": the script ends before any Finished";
        if (c.logged == nullptr) {
            EXPECT_EQ(answer.substr(0, 6), "160303") << c.name << ": a ClientKeyExchange follows\n" << logOf(server.log);
        } else {
            EXPECT_NE(logOf(server.log).find(c.logged), std::string::npos) << c.name << "\n" << logOf(server.log);
            EXPECT_EQ(answer.substr(answer.size() >= 14 ? answer.size() - 14 : 0), "1503030002022f") << c.name;
        }
    }
}

}  // namespace
