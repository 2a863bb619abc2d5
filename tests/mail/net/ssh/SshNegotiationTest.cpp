/*
 * Tests how SshTransport builds and answers KEXINIT messages. Server payloads are built from ten
 * name-lists and fed to parseKexInit under various client settings, and each test checks the
 * chosen algorithm ids and a log line. Other tests read back the transport's own buildKexInit
 * lists, including the short list given to a named compatibility server. The rest check transcript
 * folding, the group-exchange bit sizes chosen by calcGexBits, and the key lengths deriveAllKeys
 * produces for each cipher and MAC.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ExtPtrArray.h"
#include "mail/net/ssh/SshTestPair.h"
#include "net/ssh/SshMessage.h"

namespace {

using namespace ssh_alg;

// The ten lists of a KEXINIT, in payload order.
using Lists = std::vector<std::string>;

// The server side used by most cases: group14 key exchange, ctr ciphers listed before cbc, and the
// two language lists empty.
const Lists kOpenSsh = {"diffie-hellman-group14-sha1", "ssh-rsa,ssh-dss",
                        "aes128-ctr,aes256-ctr,aes128-cbc,3des-cbc", "aes128-ctr,aes256-ctr,aes128-cbc,3des-cbc",
                        "hmac-sha2-256,hmac-sha1", "hmac-sha2-256,hmac-sha1",
                        "none,zlib@openssh.com", "none,zlib@openssh.com", "", ""};

// Lays out a KEXINIT: type 20, a 16-byte cookie, the first count lists, then the
// first_kex_packet_follows boolean and the reserved uint32. The thread_local buffer is overwritten
// on each call, so a caller that edits or keeps the bytes must copy them first.
const DataBuffer& kexInit(const Lists& lists, size_t count = 10, bool withBoolean = true) {
    static thread_local DataBuffer payload;
    payload.clear();
    payload.appendChar(20);
    payload.appendCharN(0x42, 16);
    for (size_t i = 0; i < count; ++i) SshMessage::packString(lists[i].c_str(), payload);
    if (withBoolean) {
        SshMessage::packBool(false, payload);
        SshMessage::packUint32(0, payload);
    }
    return payload;
}

// Takes lists by value, so kOpenSsh is never changed; nesting two calls replaces two lists.
Lists with(Lists lists, size_t index, const char* value) {
    lists[index] = value;
    return lists;
}

// The expected outcome of one negotiation. keyAlg pairs 14 with group14-sha1 and 160 with
// group-exchange-sha1. hostKey is 1 for ssh-rsa, 2 for ssh-dss and 0 when none is agreed. A cipher
// or MAC left as 0 is one the case expects to stay unchosen.
struct NegotiationCase {
    const char* name;
    Lists server;
    bool ctr, compression, preferRsa;
    const char* forceCipher;
    bool agreed;
    uint32_t inCipher, outCipher, inMac, outMac, inCompression, outCompression, keyAlg, hostKey;
    const char* logged;   // a line the log must hold
};

// With ctr disabled, the first row shows the client's order winning: the server lists aes128-ctr
// first, yet aes128-cbc is chosen. The group-exchange row picks gex-sha1 (160) because the client
// ranks it above the group1 entry the server lists first.
const NegotiationCase kNegotiation[] = {
    {"cbc before anything the server lists later", kOpenSsh, false, false, true, "", true, kAes128Cbc, kAes128Cbc,
     kHmacSha256, kHmacSha256, 0, 0, 14, 1, "Encryption: 128-bit AES CBC"},
    {"ctr first when enabled", kOpenSsh, true, false, true, "", true, kAes256Ctr, kAes256Ctr, kHmacSha256,
     kHmacSha256, 0, 0, 14, 1, "Encryption: 256-bit AES CTR"},
    {"forced cipher, in capitals", kOpenSsh, false, false, true, "3DES-CBC", true, kTripleDes, kTripleDes,
     kHmacSha256, kHmacSha256, 0, 0, 14, 1, "ForceCipher: 3des-cbc"},
    {"forced cipher missing one way", with(kOpenSsh, 3, "aes128-cbc"), false, false, true, "3des-cbc", false, 0,
     kTripleDes, kHmacSha256, kHmacSha256, 0, 0, 14, 1, "ServerDoesNotSupport: 3des-cbc"},
    {"no shared MAC", with(with(kOpenSsh, 4, "umac-64@openssh.com"), 5, "umac-64@openssh.com"), false, false, true,
     "", false, kAes128Cbc, kAes128Cbc, 0, 0, 0, 0, 14, 1, "Unable to agree upon client-to-server MAC algorithm."},
    {"zlib only, compression off", with(with(kOpenSsh, 6, "zlib"), 7, "zlib"), false, false, true, "", false,
     kAes128Cbc, kAes128Cbc, kHmacSha256, kHmacSha256, 0, 0, 14, 1,
     "Unable to agree upon server-to-client compression algorithm."},
    {"delayed zlib when on", kOpenSsh, false, true, true, "", true, kAes128Cbc, kAes128Cbc, kHmacSha256, kHmacSha256,
     kDelayedZlib, kDelayedZlib, 14, 1, "Compression: zlib@openssh.com"},
    {"dss preferred", kOpenSsh, false, false, false, "", true, kAes128Cbc, kAes128Cbc, kHmacSha256, kHmacSha256, 0, 0,
     14, 2, "Host Key Algorithm: DSS"},
    {"group exchange first", with(kOpenSsh, 0, "diffie-hellman-group1-sha1,diffie-hellman-group-exchange-sha1"), false,
     false, true, "", true, kAes128Cbc, kAes128Cbc, kHmacSha256, kHmacSha256, 0, 0, 160, 1,
     "Key Exchange: DH Group Exchange SHA1"},
    {"no host key", with(kOpenSsh, 1, "ssh-ed25519"), false, false, true, "", false, kAes128Cbc, kAes128Cbc,
     kHmacSha256, kHmacSha256, 0, 0, 14, 0, "Unable to agree upon host key algorithm."},
};

TEST(SshNegotiation, ChoosesByTheClientsOrder) {
    for (const auto& c : kNegotiation) {
        // A fresh transport per case, so no choice from an earlier case can leak into the next.
        SshTransport t;
        Logger log;
        t.enableCtrCiphers = c.ctr;
        t.enableCompression = c.compression;
        t.preferRsaHostKey = c.preferRsa;
        // Set even when empty; one case gives it in capitals, and it must still match and be
        // logged lower-cased.
        t.ForceCipher.setFromUtf8(c.forceCipher);
        // The server-to-client cipher is the "in" cipher, from list 3. So "forced cipher missing
        // one way" leaves inCipher 0 while outCipher, from list 2, is still 3des.
        EXPECT_EQ(t.parseKexInit(kexInit(c.server), log), c.agreed) << c.name;
        EXPECT_EQ(t.nextInCipher, c.inCipher) << c.name;
        EXPECT_EQ(t.nextOutCipher, c.outCipher) << c.name;
        EXPECT_EQ(t.nextInMac, c.inMac) << c.name;
        EXPECT_EQ(t.nextOutMac, c.outMac) << c.name;
        EXPECT_EQ(t.nextInCompression, c.inCompression) << c.name;
        EXPECT_EQ(t.nextOutCompression, c.outCompression) << c.name;
        EXPECT_EQ(t.m_keyAlg, c.keyAlg) << c.name;
        EXPECT_EQ(t.hostKeyAlg, c.hostKey) << c.name;
        EXPECT_NE(logText(log).find(c.logged), std::string::npos) << c.name << logText(log);
    }
}

// Three broken payloads: cut after eight lists, cut before the boolean, and a whole message whose
// type byte is not KEXINIT.
TEST(SshNegotiation, RefusesABrokenKexInit) {
    struct Case { size_t lists; bool withBoolean; bool wrongType; const char* error; };
    const Case cases[] = {
        {8, false, false, "Error in KEXINIT message from server"},    // cut after the eighth list
        {10, false, false, "Error in KEXINIT message from server"},   // the boolean missing
        {10, true, true, "Unexpected message received.  Expected KEXINIT."},
    };
    for (const auto& c : cases) {
        DataBuffer payload;
        // Copied out of the shared thread_local buffer so the type byte can be changed without
        // touching it.
        payload.appendBuffer(kexInit(kOpenSsh, c.lists, c.withBoolean));
        if (c.wrongType) payload.getData()[0] = 21;
        SshTransport t;
        Logger log;
        EXPECT_FALSE(t.parseKexInit(payload, log)) << c.error;
        EXPECT_NE(logText(log).find(c.error), std::string::npos) << c.error;
    }
}

// Reads back the transport's own KEXINIT. It starts at 17, one type byte plus the 16-byte cookie,
// and keeps each list's raw text. It also requires the guess boolean to be false and the reserved
// word to end exactly at the payload's end.
Lists offered(SshTransport& t) {
    DataBuffer payload;
    EXPECT_TRUE(t.buildKexInit(payload));
    Lists lists;
    uint32_t index = 17;
    for (int i = 0; i < 10; ++i) {
        ExtPtrArray names;
        StringBuffer raw;
        EXPECT_TRUE(SshMessage::parseNameList(payload, index, names, raw));
        names.removeAllSbs();
        lists.push_back(raw.getString());
    }
    bool guess = true;
    uint32_t reserved = 1;
    EXPECT_TRUE(SshMessage::parseBool(payload, index, guess) && SshMessage::parseUint32(payload, index, reserved));
    EXPECT_FALSE(guess);
    EXPECT_EQ(index, payload.getSize());
    return lists;
}

TEST(SshNegotiation, KexInitOffersTheListsAsGiven) {
    SshTransport t;
    Lists lists = offered(t);
    // The defaults: no ctr ciphers, RSA host keys first and no compression, so list 6 offers only
    // "none".
    EXPECT_EQ(lists[0],
              "diffie-hellman-group-exchange-sha256,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1,"
              "diffie-hellman-group14-sha1");
    EXPECT_EQ(lists[1], "ssh-rsa,ssh-dss");
    EXPECT_EQ(lists[2], "aes256-cbc,aes128-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256");
    EXPECT_EQ(lists[3], lists[2]);
    EXPECT_EQ(lists[4], "hmac-sha2-256,hmac-sha1,hmac-sha2-512,hmac-md5,hmac-ripemd160,none");
    EXPECT_EQ(lists[6], "none");
    EXPECT_EQ(lists[8], "");

    t.enableCtrCiphers = true;
    t.enableCompression = true;
    t.preferRsaHostKey = false;
    lists = offered(t);
    EXPECT_EQ(lists[1], "ssh-dss,ssh-rsa");
    // Enabling ctr puts both ctr ciphers ahead of the full cbc list, and disabling
    // preferRsaHostKey swaps the host key order.
    EXPECT_EQ(lists[2].rfind("aes256-ctr,aes128-ctr,aes256-cbc,", 0), 0u);
    EXPECT_EQ(lists[7], "zlib,zlib@openssh.com,none");

    // A forced cipher is offered alone, lower-cased once a negotiation has seen it.
    t.ForceCipher.setFromUtf8("AES128-CBC");
    // Before any negotiation the forced cipher is offered verbatim, in its capitals.
    EXPECT_EQ(offered(t)[2], "AES128-CBC");
    Logger log;
    t.parseKexInit(kexInit(kOpenSsh), log);
    // parseKexInit lower-cases ForceCipher in place, so the next offer carries "aes128-cbc".
    EXPECT_EQ(offered(t)[3], "aes128-cbc");
}

TEST(SshNegotiation, TheCompatibilityServerGetsTheShortList) {
    // The compatibility id is static and shared by every transport, so it must be reset (see
    // below) or it would shorten the lists of later tests.
    SshTransport::setCompatibilityServerIdForTesting("OldServer_1.0");
    SshTransport t;
    t.serverVersion.setString("SSH-2.0-OldServer_1.0");
    t.enableCtrCiphers = true;
    // The short list drops aes256-cbc, twofish256-cbc and every ctr cipher, even with ctr enabled.
    EXPECT_EQ(offered(t)[2], "aes128-cbc,twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256");
    Logger log;
    EXPECT_TRUE(t.parseKexInit(kexInit(with(with(kOpenSsh, 2, "aes256-ctr,aes256-cbc,twofish256-cbc,twofish128-cbc"), 3,
                                            "aes256-ctr,aes256-cbc,twofish256-cbc,twofish128-cbc")),
                               log));
    // The server lists aes256-ctr, aes256-cbc, twofish256-cbc and twofish128-cbc. Of these, only
    // twofish128-cbc is on the short list, so it is chosen.
    EXPECT_EQ(t.nextOutCipher, kTwofish128);
    SshTransport::setCompatibilityServerIdForTesting(nullptr);
    // Without a named product the rule never applies.
    SshTransport plain;
    plain.serverVersion.setString("SSH-2.0-OldServer_1.0");
    EXPECT_EQ(offered(plain)[2].rfind("aes256-cbc", 0), 0u);
}

// Consecutive identical entries fold into one line ending in "...". A different entry ends the
// run, and each line keeps its own prefix and terminator.
TEST(SshTranscript, ARunOfChannelDataIsOneLine) {
    SshTransport t;
    t.keepTranscript = true;
    t.logTranscript("TRAN> ", "KEXINIT", "\r\n");
    for (int i = 0; i < 3; ++i) t.logTranscript("TRAN< ", "CHANNEL_DATA", "\r\n");
    t.logTranscriptInt("TRAN* NumBytes: ", 42, "\r\n");
    EXPECT_STREQ(t.transcript.getString(), "TRAN> KEXINIT\r\nTRAN< CHANNEL_DATA...\r\nTRAN* NumBytes: 42\r\n");
    EXPECT_EQ(SshTransport::msgTypeName(94), "CHANNEL_DATA");
    EXPECT_EQ(SshTransport::msgTypeName(77), "Unknown(77)");
}

// Rows trace the mapping from cipher and keyAlg to bit sizes. For example, aes256-ctr with keyAlg
// 160 gives 160 bits, while 3des with 256 gives 192. pbits then follows numBits: 128 bits give
// 1024, 160 and 192 give 2048, and 256 gives 4096.
TEST(SshKeyExchange, GroupBitsFollowTheCipherAndTheHash) {
    struct Case { uint32_t cipher; uint32_t keyAlg; uint32_t numBits; uint32_t pbits; };
    const Case cases[] = {{kAes256Ctr, 160, 160, 2048}, {kTripleDes, 256, 192, 2048}, {kAes128Cbc, 1, 128, 1024},
                          {kAes256Cbc, 256, 256, 4096}, {kArcfour256, 14, 160, 2048}, {kBlowfish, 256, 128, 1024}};
    for (const auto& c : cases) {
        SshTransport t;
        t.nextOutCipher = c.cipher;
        t.m_keyAlg = c.keyAlg;
        uint32_t numBits = 0, pbits = 0;
        t.calcGexBits(numBits, pbits);
        EXPECT_EQ(numBits, c.numBits) << c.cipher << "/" << c.keyAlg;
        EXPECT_EQ(pbits, c.pbits) << c.cipher << "/" << c.keyAlg;
    }
}

TEST(SshKeyExchange, KeySizesFollowTheCipherAndMac) {
    struct Case { uint32_t cipher; uint32_t iv; uint32_t key; };
    const Case ciphers[] = {{kAes256Cbc, 16, 32}, {kAes256Ctr, 16, 32}, {kTwofish256, 16, 32}, {kAes128Cbc, 16, 16},
                            {kAes128Ctr, 16, 16}, {kTwofish128, 16, 16}, {kBlowfish, 8, 16},   {kTripleDes, 8, 24},
                            {kArcfour128, 0, 16}, {kArcfour256, 0, 32},  {kCipherNone, 16, 16}};
    // The expected MAC key length for each MAC id from 0 to 5; id 0 gets no key.
    const uint32_t macSizes[] = {0, 20, 16, 32, 64, 20};
    for (const auto& c : ciphers) {
        SshTransport t;
        Logger log;
        // deriveAllKeys needs a shared secret, an exchange hash and a session id. Group 1 with the
        // transport's own public value supplies a secret, and one-byte hash and id are enough to
        // test sizes.
        t.dh.useGroup(1);
        t.dh.generatePublicValue(256, log);
        t.dh.computeSharedSecret(t.dh.e(), log);
        t.exchangeHash.append("H", 1);
        t.sessionId.append("S", 1);
        t.nextOutCipher = t.nextInCipher = c.cipher;
        for (uint32_t mac = 0; mac < 6; ++mac) {
            t.nextOutMac = t.nextInMac = mac;
            // Re-derived for each MAC with the same cipher; one direction of each key kind is
            // sampled.
            t.deriveAllKeys(log);
            EXPECT_EQ(t.ivClientToServer.getSize(), c.iv);
            EXPECT_EQ(t.encKeyServerToClient.getSize(), c.key);
            EXPECT_EQ(t.macKeyClientToServer.getSize(), macSizes[mac]);
        }
    }
}

}  // namespace
