/*
 * Checks how SshTransport reads server host keys and signatures, how SshKnownHosts picks the lines
 * of a known_hosts text that name a host, and how a key exchange treats a group it must not use.
 * Key blobs, signatures and server messages are built by hand with SshMessage's packers, so each
 * case sets every length field and leading byte itself. Each outcome is checked through text in a
 * Logger, so a changed log message breaks these tests. The last test drives the scripted socket
 * pair: a KEXINIT offering only group exchange, then a group the client must refuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/RsaKey.h"
#include "foundation/ContentCoding.h"
#include "mail/net/ssh/SshTestPair.h"
#include "net/ssh/SshKnownHosts.h"
#include "net/ssh/SshMessage.h"

namespace {

// An ssh-rsa blob with e = 65537 and a modulus of `bytes` octets (top bit set).
void rsaBlob(DataBuffer& blob, uint32_t bytes, bool leadingZero) {
    // Cleared first so one buffer can be rebuilt for each case.
    blob.clear();
    SshMessage::packString("ssh-rsa", blob);
    SshMessage::packBytes("\x01\x00\x01", 3, blob);
    // The length counts the sign byte when present: 256 octets with a leading zero give a field of
    // 257.
    SshMessage::packUint32(bytes + (leadingZero ? 1 : 0), blob);
    if (leadingZero) blob.appendChar(0);
    // The modulus is 1 + (bytes - 2) + 1 octets, so 256 octets make 2048 bits; its top bit is set,
    // so only the leading zero keeps it positive.
    blob.appendChar(0xC5);
    blob.appendCharN(0x3B, bytes - 2);
    blob.appendChar(0x01);
}

TEST(SshHostKey, RsaKeySizeCountsTheModulusWithoutItsSignByte) {
    struct Case { uint32_t bytes; bool leadingZero; bool parsed; int32_t bits; };
    // 2049 octets are 16,392 bits, just over the 16,384 limit.
    const Case cases[] = {{256, true, true, 2048}, {512, true, true, 4096}, {2048, true, true, 16384},
                          {2049, true, false, 0}};   // above 16,384 bits: refused unread
    for (const auto& c : cases) {
        SshTransport t;
        Logger log;
        DataBuffer blob;
        rsaBlob(blob, c.bytes, c.leadingZero);
        rsa_key key;
        EXPECT_EQ(t.parseRsaHostKey(blob, key, log), c.parsed) << c.bytes;
        if (c.parsed) {
            EXPECT_EQ(key.getModulusBits(), c.bits);
        }
    }
    // A negative modulus is no key.
    SshTransport t;
    Logger log;
    DataBuffer blob;
    // Without the zero octet, the 0xC5 octet comes first and the number reads as negative.
    rsaBlob(blob, 256, false);
    rsa_key key;
    EXPECT_FALSE(t.parseRsaHostKey(blob, key, log));
}

TEST(SshHostKey, RsaSignatureFailuresHaveTheirCodes) {
    SshTransport t;
    Logger keyLog;
    DataBuffer blob;
    // Parsed once and shared by every case; each case logs to its own Logger, so a code it finds
    // comes from that case alone.
    rsaBlob(blob, 512, true);   // 4096 bits
    rsa_key key;
    ASSERT_TRUE(t.parseRsaHostKey(blob, key, keyLog));
    struct Case { const char* name; uint32_t signatureBytes; const char* code; };
    const Case cases[] = {
        {"", 0, "HostKeyFailCode: 10"},               // no name at all
        {"ssh-ds", 512, "HostKeyFailCode: 11"},
        {"ssh-dss", 512, "HostKeyFailCode: 12"},
        {"ssh-rsa", 511, "HostKeyFailCode: 2"},       // shorter than the key
        {"ssh-rsa", 512, "HostKeyFailCode: 3"},       // no valid block inside
    };
    DataBuffer hash;
    hash.appendCharN(0x11, 20);
    for (const auto& c : cases) {
        DataBuffer signature;
        // With no name, the signature stays empty: no name, no length, no bytes.
        if (c.name[0] != '\0') {
            SshMessage::packString(c.name, signature);
            // The length field always matches the bytes that follow; 511 is one octet short of the
            // 512-octet modulus.
            SshMessage::packUint32(c.signatureBytes, signature);
            signature.appendCharN(0x22, c.signatureBytes);
        }
        Logger log;
        EXPECT_FALSE(t.verifyRsaHostKeySig(key, signature, hash, log)) << c.code;
        EXPECT_NE(logText(log).find(c.code), std::string::npos) << c.code << logText(log);
    }
}

TEST(SshHostKey, DssSignaturesComeNamedOrAsFortyBytes) {
    DataBuffer blob;
    SshMessage::packString("ssh-dss", blob);
    // Each of p, q, g and y is 20 octets, and each first octet is below 0x80, so none reads as
    // negative.
    for (const uint8_t first : {0x7F, 0x05, 0x02, 0x03}) {   // p, q, g, y
        SshMessage::packUint32(20, blob);
        blob.appendChar(first);
        blob.appendCharN(0x31, 19);
    }
    SshTransport t;
    Logger log;
    dsa_key key;
    ASSERT_TRUE(t.parseDssHostKey(blob, key, log));
    DataBuffer hash;
    hash.appendCharN(0x44, 20);
    struct Case { bool named; const char* name; uint32_t bytes; const char* logged; };
    // Unnamed, the 40 bytes are read as r and s of 20 octets each.
    const Case cases[] = {{false, "", 40, "dsaSigValid: 0"},   // r and s alone reach the check
                          {true, "ssh-dss", 40, "dsaSigValid: 0"},
                          {true, "ssh-rsa", 40, "Expected ssh-dss"},
                          {true, "ssh-dss", 30, "Failed to get s"}};
    for (const auto& c : cases) {
        DataBuffer signature;
        if (c.named) {
            SshMessage::packString(c.name, signature);
            SshMessage::packUint32(c.bytes, signature);
        }
        // Filler bytes are added in every case; the named cases put a name and a length before
        // them.
        signature.appendCharN(0x01, c.bytes);
        Logger one;
        EXPECT_FALSE(t.verifyDssHostKeySig(key, signature, hash, one));
        EXPECT_NE(logText(one).find(c.logged), std::string::npos) << c.name << c.bytes << logText(one);
    }
    // This reuses the log of the earlier successful parse, so the search only shows that the
    // message appears somewhere in it.
    DataBuffer empty;
    EXPECT_FALSE(t.parseDssHostKey(empty, key, log));
    EXPECT_NE(logText(log).find("DSS key is 0-length"), std::string::npos);
}

// A server that offers only group exchange and then sends a group nobody should
// compute in: the exchange ends before any arithmetic is done.
struct KnownHostsCase {
    // The host field of a known_hosts line, put in front of the shared key text.
    const char* line;
    const char* host;
    uint32_t port;
    // The number of fingerprints that line should yield for the host and port asked.
    size_t keys;
};

// Which lines of a known_hosts text name a host. The hashed line is ssh-keygen -H's
// form of "mail.example" under the salt "saltsaltsaltsaltsalt" (the HMAC-SHA1 computed
// with Python's hmac module).
TEST(SshKnownHosts, ALineCountsOnlyForTheHostItNames) {
    // This starts with a space, so appending it to a host field makes a full line.
    const std::string key = " ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAAAAQE=";
    const std::string hashed = "|1|c2FsdHNhbHRzYWx0c2FsdHNhbHQ=|razPTnfnmPSr/8WxBjmHhvbGA0o=";
    const KnownHostsCase cases[] = {
        {"mail.example", "mail.example", 22, 1},
        {"MAIL.example,other", "mail.example", 22, 1},   // names compare without case
        {"mail.example", "mail.example", 2222, 0},       // another port is another name
        {"[mail.example]:2222", "mail.example", 2222, 1},
        {"other.example", "mail.example", 22, 0},
        {"*.example", "mail.example", 22, 0},            // wildcards are not taken
        {"!mail.example", "mail.example", 22, 0},
        {"mail.example,!mail.example", "mail.example", 22, 0},   // a negated name takes the line away
        {"!other.example,mail.example", "mail.example", 22, 1},
        {"@revoked mail.example", "mail.example", 22, 0},
        {"#mail.example", "mail.example", 22, 0},
    };
    for (const KnownHostsCase& c : cases) {
        std::vector<std::string> found;
        SshKnownHosts::fingerprintsIn(std::string(c.line) + key + " comment\n", c.host, c.port, found);
        EXPECT_EQ(found.size(), c.keys) << c.line;
    }
    std::vector<std::string> found;
    // Three hashed lines: only the first has Base64 that decodes to an ssh-rsa key of its own
    // type.
    SshKnownHosts::fingerprintsIn(hashed + key + "\n" + hashed + " ssh-rsa not-base64!\n" + hashed +
                                      " ssh-dss AAAAB3NzaC1yc2EAAAADAQABAAAAAQE=\n",
                                  "mail.example", 22, found);
    ASSERT_EQ(found.size(), 1u) << "the hashed line names the host; a key that is not Base64 of its type is left out";
    DataBuffer blob;
    // Skips the 9 characters of " ssh-rsa " to decode just the Base64, and builds the SHA-256
    // fingerprint the match must equal.
    ContentCoding::decodeBase64(key.data() + 9, uint32_t(key.size() - 9), blob);
    StringBuffer fingerprint;
    SshTransport::sha256Fingerprint(blob, fingerprint);
    EXPECT_EQ(found[0], fingerprint.getString());
    found.clear();
    // The same hashed line gives nothing for another host.
    SshKnownHosts::fingerprintsIn(hashed + key + "\n", "other.example", 22, found);
    EXPECT_TRUE(found.empty());
}

TEST(SshKeyExchange, AHostileGroupIsRefused) {
    struct Case { const char* name; std::string p; std::string g; };
    // 1 + 126 + 1 = 128 octets, a 1024-bit number with its top bit set.
    const std::string prime1024 = std::string(1, '\xC9') + std::string(126, '\x0F') + "\x8B";
    const Case cases[] = {
        {"a one-bit prime", std::string(1, '\x01'), std::string(1, '\x02')},
        {"a prime of 512 bits", std::string(1, '\xC9') + std::string(62, '\x0F') + "\x8B", std::string(1, '\x02')},
        {"a million bits", std::string(125001, '\x7F'), std::string(1, '\x02')},
        {"a generator of 1", prime1024, std::string(1, '\x01')},
    };
    for (const auto& c : cases) {
        SshTestPair pair;
        DataBuffer kexinit;
        kexinit.appendChar(20);
        kexinit.appendCharN(0, 16);
        const char* lists[10] = {"diffie-hellman-group-exchange-sha1", "ssh-rsa", "aes128-cbc", "aes128-cbc",
                                 "hmac-sha1", "hmac-sha1", "none", "none", "", ""};
        for (const char* list : lists) SshMessage::packString(list, kexinit);
        SshMessage::packBool(false, kexinit);
        SshMessage::packUint32(0, kexinit);
        ASSERT_TRUE(pair.serverSends(kexinit));
        DataBuffer group;
        group.appendChar(31);
        SshMessage::packBytes(c.p.data(), uint32_t(c.p.size()), group);
        SshMessage::packBytes(c.g.data(), uint32_t(c.g.size()), group);
        // The group is sent from a thread, so a send that outgrows the socket buffer can wait for
        // the client's read.
        std::thread writer([&] { pair.serverSends(group); });
        bool eof, closed, disconnected, satisfied;
        uint32_t type = 0;
        DataBuffer payload;
        SocketParams params;
        // kRaw with no channel; the read must fail once the group is refused.
        EXPECT_FALSE(pair.client.genRead(SshTransport::kRaw, 2000, 0, nullptr, eof, closed, payload, type,
                                         disconnected, params, pair.log, satisfied))
            << c.name;
        writer.join();
        EXPECT_NE(logText(pair.log).find("Failed to parse KEX_DH_GEX_GROUP."), std::string::npos) << c.name;
        // The client asked with a range: message 34 with the least, preferred and most bits.
        DataBuffer request;
        SocketParams serverParams;
        // The first packet from the client is its answer to the KEXINIT; the second is its group
        // request.
        ASSERT_TRUE(pair.server.readSshPacket(request, 500, serverParams, pair.log));   // its KEXINIT
        ASSERT_TRUE(pair.server.readSshPacket(request, 500, serverParams, pair.log));
        EXPECT_EQ(SshMessage::msgType(request), 34u);
        // 13 = 1 type byte + three uint32 sizes.
        EXPECT_EQ(request.getSize(), 13u);
    }
}

}  // namespace
