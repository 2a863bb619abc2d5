// Known answers: the TLS PRFs as `openssl kdf ... TLS1-PRF` computes them (MD5-SHA1 and
// SHA256), and the SSL 3.0 derivations, hashes and MACs as /usr/bin/python3's hashlib
// and hmac compute them from their definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mail/net/tls/TlsTestSupport.h"
#include "net/tls/TlsDigest.h"
#include "net/tls/TlsPrf.h"
#include "net/tls/TlsProtocol.h"

namespace {

// Holds key derivations, handshake hashes and record MACs to fixed expected bytes, with every
// input built from counting runs so that each case is fully set by its row. counting returns the
// bytes from..to-1, so counting(1, 49) is the 48 bytes 0x01..0x30, and u8 lends a string's bytes
// to the uint8_t APIs. The PRF cases decode their expected hex with bytesOf and size the output
// from it; the others compare the hexOf of the result with a hex literal.
std::string counting(int from, int to) {
    std::string bytes;
    for (int i = from; i < to; ++i) bytes += static_cast<char>(i);
    return bytes;
}

// The pointer is valid only while the string lives. A temporary such as std::string("hello")
// passed in a call lasts to the end of that full expression, which is long enough.
const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// tls12 chooses prf12 over prf10. expected is colon-separated hex, and its byte count is also the
// output length requested.
struct PrfCase {
    const char* name;
    bool tls12;
    std::string secret;
    const char* label;
    std::string seed;
    const char* expected;
};

TEST(TlsPrf, EqualsOpensslKdf) {
    // The lengths are 100, 48 and 70. 70 is 32 + 32 + 6, so only six bytes of prf12's third
    // SHA-256 block are used. 100 is a multiple of neither MD5's 16 nor SHA-1's 20, so prf10 cuts
    // both of its streams.
    const PrfCase cases[] = {
        {"TLS 1.0 key block, 100 bytes", false, counting(1, 49), "key expansion", counting(0xa0, 0xe0),
         "DC:36:12:60:57:BB:A2:93:71:57:7D:35:2D:98:82:A4:06:E5:2E:B7:75:EB:FE:D2:B1:F9:82:46:70:1B:E5:98:73:21:07:52:"
         "19:B1:5A:26:A7:F3:18:6E:CA:3D:93:23:FE:E7:0E:B8:55:7F:BF:D7:29:0A:50:0E:9D:8C:80:56:F2:FF:D2:5A:52:C0:5F:85:"
         "47:01:7F:7C:0A:B1:57:A2:3F:11:56:F4:3B:4F:3E:79:5D:3C:84:DC:14:DA:DB:EF:0B:9A:40:04"},
        // An odd secret: both halves are 24 bytes and share the middle one.
        {"TLS 1.0, 47-byte secret", false, counting(1, 48), "master secret", counting(0xa0, 0xa4),
         "05:47:29:2F:44:E2:8E:1F:F4:E0:77:EB:0A:22:50:4F:55:5E:C0:7B:A6:84:A7:CF:67:D9:9D:DA:F3:C5:5F:2E:E5:68:1E:9D:"
         "13:BC:13:82:D1:7A:80:9B:B1:D6:80:1D"},
        // 70 bytes: the last SHA-256 block is cut.
        {"TLS 1.2, 70 bytes", true, counting(1, 49), "master secret", counting(0xa0, 0xe0),
         "F8:3F:AE:D9:51:3A:5E:76:10:FF:3E:D2:C1:3C:E6:6A:EC:68:AA:52:11:51:0C:D8:1B:FF:FB:08:C2:4C:17:87:D2:BF:21:B2:"
         "70:ED:B3:00:63:7F:C7:81:00:EA:6E:E3:3F:A1:B3:FB:54:73:F1:40:FA:D4:69:9D:BA:F1:3E:F4:56:06:C7:83:13:80"},
    };
    for (const PrfCase& c : cases) {
        const std::string expected = bytesOf(c.expected);
        std::string out(expected.size(), '\0');
        uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
        const uint32_t n = uint32_t(out.size());
        const bool ok = c.tls12 ? TlsPrf::prf12(u8(c.secret), uint32_t(c.secret.size()), c.label, u8(c.seed),
                                                uint32_t(c.seed.size()), o, n)
                                : TlsPrf::prf10(u8(c.secret), uint32_t(c.secret.size()), c.label, u8(c.seed),
                                                uint32_t(c.seed.size()), o, n);
        ASSERT_TRUE(ok) << c.name;
        // Comparing hex rather than raw bytes makes a failure print readable values.
        EXPECT_EQ(hexOf(out.data(), out.size()), hexOf(expected.data(), expected.size())) << c.name;
    }
}

TEST(TlsPrf, RefusesLabelAndSeedBeyondItsBound) {
    const std::string secret = counting(1, 49), seed = counting(0, 100);
    uint8_t out[16] = {};
    EXPECT_FALSE(TlsPrf::prf10(u8(secret), 48, "master secret", u8(seed), 96, out, 16));   // 13 + 96 > 108
    EXPECT_FALSE(TlsPrf::prf12(u8(secret), 48, "master secret", u8(seed), 84, out, 16));   // 13 + 84 > 96
    // 13 + 83 = 96 sits exactly on the bound and is accepted, so the limit is inclusive.
    EXPECT_TRUE(TlsPrf::prf12(u8(secret), 48, "master secret", u8(seed), 83, out, 16));
}

TEST(Ssl3, MasterSecretAndKeyBlockEqualPythonHashlib) {
    DataBuffer preMaster;
    // The pre-master secret is 48 bytes and each random is 32: 0xa0..0xbf for the client and
    // 0xc0..0xdf for the server.
    const std::string pre = counting(1, 49), client = counting(0xa0, 0xc0), server = counting(0xc0, 0xe0);
    preMaster.append(pre.data(), 48);
    uint8_t master[48];
    // Minor version 0 is the number SSL 3.0 has in the round-trip cases. The master secret takes
    // the client random before the server random.
    ASSERT_TRUE(TlsProtocol::computeMasterSecretFor(0, preMaster, u8(client), u8(server), master));
    EXPECT_EQ(hexOf(master, 48), "0353265a6d2f905d03c9522ddccb031ffd101302681fc85b84e3e41e89e254f817b93b9c816bc2e4"
                                 "d877f1c612564bf7");
    uint8_t block[40];
    // The key block takes the randoms the other way round, server before client, as SSL 3.0
    // defines it; 40 bytes is just a length to check.
    TlsPrf::ssl3Derive(master, 48, u8(server), u8(client), block, 40);
    EXPECT_EQ(hexOf(block, 40), "a163e88fb652bf4011126227397f72b69de2670b9ed94f9f967e71973b07fd0aedfcbefb04e076a6");

    TlsDigest md5, sha1;
    // 5 and 1 are the hash ids that the MAC cases use for MD5 and SHA-1.
    md5.start(5);
    sha1.start(1);
    const std::string messages = "handshake messages so far";
    md5.update(messages.data(), uint32_t(messages.size()));
    sha1.update(messages.data(), uint32_t(messages.size()));
    // 36 bytes: MD5's 16 followed by SHA-1's 20.
    uint8_t hash[36];
    ssl3HandshakeHash(md5, sha1, reinterpret_cast<const uint8_t*>("CLNT"), master, hash);
    EXPECT_EQ(hexOf(hash, 36), "c1c43f6a88281a8494a27e6251184f109106f76baec8ccf6487e279bf98459d6d57c1d02")
        << "client Finished";
    // The same digests go in again, so this expectation holds only if the first call left their
    // running state unchanged. A null sender gives the form without sender bytes, used for
    // CertificateVerify.
    ssl3HandshakeHash(md5, sha1, nullptr, master, hash);
    EXPECT_EQ(hexOf(hash, 36), "5083097d21a417d13e244e8358ebab8d09dbd68690403926dc9a663b8465fdfd7f5ee027")
        << "CertificateVerify";
}

struct MacCase {
    const char* name;
    int hashId;
    bool ssl3;
    std::string key;
    std::string header;   // sequence number 1, type 23, (version,) length 5
    const char* expected;
};

TEST(TlsRecordMac, EqualsPythonHmacAndHashlib) {
    // Sequence number 1 as eight big-endian bytes, which opens every header below.
    const std::string seq = bytesOf("0000000000000001");
    // The SSL 3.0 headers carry only type and length; the TLS header adds the version between
    // them. Each key is as long as its hash's output: 20, 16 and 32 bytes.
    const MacCase cases[] = {
        {"SSL 3.0 SHA-1", 1, true, std::string(20, '\x11'), seq + bytesOf("17 0005"),
         "8f063ca37dc29aaea5dacdf68ed48fdf8b947b29"},
        {"SSL 3.0 MD5", 5, true, std::string(16, '\x22'), seq + bytesOf("17 0005"), "0c3ca7cefa66aeee281af7d4de171a8c"},
        {"TLS HMAC-SHA256", 7, false, std::string(32, '\x33'), seq + bytesOf("17 0303 0005"),
         "dec693df589e1a66e6e7449da16a6ff45d66a2ff72b4724e2c4c2469217f6068"},
    };
    for (const MacCase& c : cases) {
        TlsRecordMac mac;
        ASSERT_TRUE(mac.setKey(c.hashId, u8(c.key), uint32_t(c.key.size()), c.ssl3)) << c.name;
        // 32 bytes hold the longest MAC, SHA-256's; only mac.length() of them are compared.
        uint8_t out[32];
        mac.compute(u8(c.header), uint32_t(c.header.size()), u8(std::string("hello")), 5, out);
        EXPECT_EQ(hexOf(out, mac.length()), c.expected) << c.name;
    }
}

}  // namespace
