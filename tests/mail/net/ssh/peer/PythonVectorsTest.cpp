// Python's hashlib, hmac and python3-cryptography build the exchange hash, the six
// keys and whole packets from their definitions; ssh-keygen makes the fingerprint.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

#include "crypto/TarnvikRand.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaSsh.h"
#include "foundation/SocketParams.h"
#include "mail/TestHex.h"
#include "mail/net/ssh/peer/SshPeerSupport.h"
#include "net/ssh/SshTransport.h"
#include "pki/asn1/WordBigNum.h"

namespace {

using namespace ssh_alg;

const std::string kScript = PLANDORA_SOURCE_DIR "/tests/mail/net/ssh/peer/ssh_vectors.py";

std::string hexOf(const DataBuffer& b) { return toHex(b.getData(), b.getSize()); }
std::string hexOfText(const char* text) { return toHex(reinterpret_cast<const uint8_t*>(text), strlen(text)); }
// bnToBytes of zero yields no bytes; "00" keeps the script argument non-empty.
std::string hexOfNumber(const WordBigNum* n) {
    DataBuffer bytes;
    bnToBytes(n, bytes);
    return bytes.getSize() ? hexOf(bytes) : "00";
}

// Every requested random byte becomes 0xA5, the same byte passed to the packet script as its
// padding.
bool fixedBytes(void* out, size_t count) {
    memset(out, 0xA5, count);
    return true;
}

// For its lifetime, TarnvikRand draws from fixedBytes; the destructor sets the source back to
// nullptr.
class FixedRandom {
public:
    FixedRandom() { TarnvikRand::setSource(fixedBytes); }
    ~FixedRandom() { TarnvikRand::setSource(nullptr); }
};

// For each case the transport computes the exchange hash and six keys from fixed inputs, the
// script recomputes them from the same inputs, and the seven hex lines must match.
TEST(SshVectors, ExchangeHashAndKeysMatchHashlib) {
    struct Case { uint32_t keyAlg; uint32_t reply; int group; };
    // SHA-1 over a fixed group; SHA-256 with the group-exchange fields. hmac-sha2-512
    // with SHA-1 takes four rounds.
    const Case cases[] = {{1, 31, 1}, {14, 31, 14}, {256, 33, 14}, {160, 33, 1}};
    for (const auto& c : cases) {
        SshTransport t;
        Logger log;
        t.m_keyAlg = c.keyAlg;
        t.clientVersion.setString("SSH-2.0-PlandoraTest_1.0");
        t.serverVersion.setString("SSH-2.0-OpenSSH_9.2p1 Debian-2");
        // Each KEXINIT is 13 bytes: the leading byte plus the 12 characters of text.
        t.clientKexInit.append("\x14" "client lists", 13);
        t.serverKexInit.append("\x14" "server lists", 13);
        // A 4-byte length 7 followed by "ssh-rsa", 11 bytes in all.
        t.hostKeyBlob.append("\0\0\0\7ssh-rsa", 11);
        t.sessionId.append("an earlier exchange hash", 24);
        ASSERT_TRUE(t.dh.useGroup(c.group));
        ASSERT_TRUE(t.dh.generatePublicValue(320, log));
        // f is 100 bytes of 0x05, so the shared secret depends only on x and the group.
        const std::string fBytes(100, '\x05');
        t.dhF = bnFromBytes(fBytes.data(), uint32_t(fBytes.size()));
        ASSERT_TRUE(t.dh.computeSharedSecret(t.dhF, log)) << logText(log);
        // The reply type and 2048 are hashed here and passed to the script as the same values.
        ASSERT_TRUE(t.computeExchangeHash(c.reply, 2048, log));
        // Each direction uses a different cipher and MAC, so every key length differs: IVs 16 and
        // 8, encryption keys 32 and 24, MAC keys 64 and 16, which is the "16,8,32,24,64,16" list,
        // in the same order as the expected lines.
        t.nextOutCipher = kAes256Cbc;
        t.nextInCipher = kTripleDes;
        t.nextOutMac = kHmacSha512;
        t.nextInMac = kHmacMd5;
        t.deriveAllKeys(log);

        const std::string command = "/usr/bin/python3 '" + kScript + "' hash " + std::to_string(c.keyAlg) + " " +
                                    hexOfNumber(t.dh.x()) + " " + hexOfNumber(t.dhF) + " " +
                                    hexOfNumber(t.dh.p()) + " " + hexOfNumber(t.dh.g()) + " 2048 " +
                                    std::to_string(c.reply) + " " + hexOfText(t.clientVersion.getString()) + " " +
                                    hexOfText(t.serverVersion.getString()) + " " + hexOf(t.clientKexInit) + " " +
                                    hexOf(t.serverKexInit) + " " + hexOf(t.hostKeyBlob) + " " + hexOf(t.sessionId) +
                                    " 16,8,32,24,64,16";
        const std::string expected = hexOf(t.exchangeHash) + "\n" + hexOf(t.ivClientToServer) + "\n" +
                                     hexOf(t.ivServerToClient) + "\n" + hexOf(t.encKeyClientToServer) + "\n" +
                                     hexOf(t.encKeyServerToClient) + "\n" + hexOf(t.macKeyClientToServer) + "\n" +
                                     hexOf(t.macKeyServerToClient) + "\n";
        EXPECT_EQ(runPeer(command), expected) << c.keyAlg;
    }
}

// For each cipher and MAC pair, a writer with known keys sends one packet over a socketpair, and
// its raw bytes must equal the packet the script builds.
TEST(SshVectors, OnePacketPerModeMatchesPythonCryptography) {
    struct Case { uint32_t cipher; uint32_t mac; const char* name; const char* macName; };
    const Case cases[] = {
        {kAes128Cbc, kHmacSha1, "aes-cbc", "sha1"},         {kAes256Cbc, kHmacSha256, "aes-cbc", "sha256"},
        {kAes128Ctr, kHmacMd5, "aes-ctr", "md5"},           {kAes256Ctr, kHmacSha512, "aes-ctr", "sha512"},
        {kTripleDes, kHmacSha1, "3des-cbc", "sha1"},         {kBlowfish, kHmacSha256, "blowfish-cbc", "sha256"},
        {kArcfour128, kHmacSha1, "arcfour", "sha1"},        {kArcfour256, kHmacMd5, "arcfour", "md5"},
    };
    // Fixes the random padding, so the encrypted output can be reproduced.
    FixedRandom fixed;
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        Logger log;
        SshTransport writer;
        writer.socket.adoptConnected(fds[0], log);
        // The sequence number enters the MAC; the script is given the same 7.
        writer.outgoingSeqNum = 7;
        writer.nextOutCipher = c.cipher;
        writer.nextOutMac = c.mac;
        // Keys follow simple patterns: encryption bytes 1, 4, 7 and so on, IV bytes counting down
        // from 0xF0, MAC bytes i XOR 0x5C.
        for (uint32_t i = 0; i < cipherKeyBytes(c.cipher); ++i) writer.encKeyClientToServer.appendChar(uint8_t(i * 3 + 1));
        for (uint32_t i = 0; i < cipherIvBytes(c.cipher); ++i) writer.ivClientToServer.appendChar(uint8_t(0xF0 - i));
        for (uint32_t i = 0; i < macLength(c.mac); ++i) writer.macKeyClientToServer.appendChar(uint8_t(i ^ 0x5C));
        writer.activateNewKeys(log);
        DataBuffer payload;
        // 20 bytes: the message byte, a 4-byte channel number 1, a 4-byte length 11, then "hello
        // world" (1+4+4+11).
        payload.append("\x5e\0\0\0\x01\0\0\0\x0bhello world", 20);
        SocketParams params;
        uint32_t size = 0;
        ASSERT_TRUE(writer.sendMessageInOnePacket("CHANNEL_DATA", payload, size, params, log));
        // size covers the encrypted packet; the MAC follows it, and MSG_WAITALL waits for both.
        std::string wire(size + macLength(c.mac), '\0');
        ASSERT_EQ(::recv(fds[1], wire.data(), wire.size(), MSG_WAITALL), ssize_t(wire.size()));
        ::close(fds[1]);

        const std::string command = "/usr/bin/python3 '" + kScript + "' packet " + c.name + " " + c.macName + " " +
                                    hexOf(writer.encKeyClientToServer) + " '" + hexOf(writer.ivClientToServer) +
                                    "' " + hexOf(writer.macKeyClientToServer) + " 7 " + hexOf(payload) + " " +
                                    std::to_string(paddingBlockSize(c.cipher)) + " a5";
        EXPECT_EQ(runPeer(command), toHex(wire) + "\n") << c.name << "/" << c.macName;
    }
}

TEST(SshVectors, FingerprintEqualsSshKeygen) {
    ScratchFolder scratch;
    ASSERT_TRUE(makeKey(scratch, "host", "rsa", "-b 2048"));
    // The second field of the .pub line is the base64 key blob.
    const std::string pub = runPeer("cut -d' ' -f2 '" + scratch.path() + "/host.pub'");
    DataBuffer blob;
    ASSERT_TRUE(blob.appendEncoded(pub.c_str(), "base64"));
    SshTransport t;
    Logger log;
    rsa_key key;
    ASSERT_TRUE(t.parseRsaHostKey(blob, key, log));
    EXPECT_EQ(key.getModulusBits(), 2048);
    StringBuffer fingerprint;
    ASSERT_TRUE(rsaSshFingerprint(key, fingerprint));
    // "2048 MD5:aa:bb:... comment (RSA)"
    const std::string keygen = runPeer("ssh-keygen -l -E md5 -f '" + scratch.path() + "/host.pub'");
    // 16 MD5 bytes as hex pairs with 15 colons between them make 47 characters.
    const std::string hex = keygen.substr(keygen.find("MD5:") + 4, 47);
    EXPECT_EQ(std::string(fingerprint.getString()), "ssh-rsa 2048 " + hex);
}

}  // namespace
