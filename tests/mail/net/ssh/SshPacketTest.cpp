/*
 * Tests the SSH packet writer and reader across an SshTestPair, whose server end writes with the
 * keys the client reads with. Tests cover padding sizes, round trips for every cipher, MAC and
 * zlib setting, and the reader closing the connection on malformed, tampered or oversized packets.
 * They also cover an empty payload under compression and the 16-byte HMAC keys used for a server
 * flagged with the HMAC bug. Keys are put in force by keyServerToClient or activateNewKeys before
 * any packet is sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "crypto/TarnvikRand.h"
#include "mail/net/ssh/SshTestPair.h"
#include "net/ssh/SshMessage.h"

namespace {

using namespace ssh_alg;

// packetSize counts the 4-byte length, the padding-length byte, the payload and the padding. In
// the last row, 4+1+100 = 105, which rounds up to 112 with a block of 16, so 7 bytes of padding.
struct PaddingCase { uint32_t payload; uint32_t cipher; uint32_t packetSize; };
constexpr PaddingCase kPadding[] = {
    {0, kCipherNone, 16},   // p 3 is below 4: 11, and the packet reaches 16
    {11, kAes128Cbc, 32},   // L 16: a whole block of padding
    {1, kTripleDes, 16},    // p 2 + 8, and L + p = 16
    {100, kAes256Ctr, 112},
};

TEST(SshPacketPadding, FillsToTheBlockWithAtLeastFourBytes) {
    for (const auto& c : kPadding) {
        SshTestPair pair;
        pair.server.nextOutCipher = c.cipher;
        // activateNewKeys makes nextOutCipher current; no MAC is set, so the reported size is the
        // packet alone.
        pair.server.activateNewKeys(pair.log);
        DataBuffer payload;
        payload.appendCharN('p', c.payload);
        uint32_t size = 0;
        SocketParams params;
        ASSERT_TRUE(pair.server.sendMessageInOnePacket("TEST", payload, size, params, pair.log));
        EXPECT_EQ(size, c.packetSize) << c.payload;
    }
}

// Every cipher with every MAC, plain and compressed: what the writer sends the reader
// gives back, message by message, sizes from empty-ish to a full channel packet.
TEST(SshPacketRoundTrip, EveryCipherWithEveryMacAndZlib) {
    // One pair per cipher. The keys are reset for every MAC and compression setting on the same
    // sockets, so the reader follows each switch.
    const uint32_t ciphers[] = {kCipherNone, kAes256Cbc, kAes128Cbc, kTwofish256, kTwofish128, kBlowfish,
                                kTripleDes,  kArcfour128, kArcfour256, kAes256Ctr, kAes128Ctr};
    const uint32_t macs[] = {kMacNone, kHmacSha1, kHmacMd5, kHmacSha256, kHmacSha512, kHmacRipemd160};
    // 15, 16 and 17 straddle a block boundary, and 32768 is a full channel packet.
    const uint32_t sizes[] = {1, 15, 16, 17, 1000, 32768};
    for (uint32_t cipher : ciphers) {
        SshTestPair pair;
        for (uint32_t mac : macs)
            for (uint32_t compression : {uint32_t(kCompressNone), uint32_t(kZlib)}) {
                // The seed mixes cipher and MAC, so each setting gets its own key bytes.
                pair.keyServerToClient(cipher, mac, compression, "k" + std::to_string(cipher * 10 + mac));
                for (uint32_t size : sizes) {
                    DataBuffer sent;
                    sent.appendChar(94);
                    // Type 94 followed by a pattern that depends on size, so consecutive messages
                    // never repeat.
                    for (uint32_t i = 1; i < size; ++i) sent.appendChar(static_cast<unsigned char>(i * 31 + size));
                    ASSERT_TRUE(pair.serverSends(sent));
                    DataBuffer got;
                    SocketParams params;
                    ASSERT_TRUE(pair.client.readSshPacket(got, 0, params, pair.log))
                        << cipher << "/" << mac << "/" << compression << "/" << size << logText(pair.log);
                    EXPECT_TRUE(got.equals(sent)) << cipher << "/" << mac << "/" << compression << "/" << size;
                }
            }
    }
}

// Hostile or broken packets end the connection, each with its own reason.
TEST(SshPacketReader, EndsTheConnectionOnABadPacket) {
    // No keys are in force here, so wire is a plaintext packet written straight to the socket,
    // bypassing the writer's checks.
    struct Case {
        const char* name;
        std::string wire;   // what the server's socket end writes, raw
        const char* error;
    };
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const Case cases[] = {
        {"too long", be32(262145) + std::string(4, '\0'), "SSH packet length exceeds the maximum."},
        {"padding 3", be32(12) + std::string(1, '\3') + std::string(11, 'x'), "padding is shorter than 4 bytes"},
        {"not a whole block", be32(13) + std::string(1, '\4') + std::string(12, 'x'), "not a multiple"},
        {"promises more than comes", be32(28) + std::string(1, '\4') + std::string(7, 'x'),
         "Failed to read more data on SSH connection."},
    };
    for (const auto& c : cases) {
        SshTestPair pair;
        pair.client.idleTimeoutMs = 200;   // the rest of a packet is still waited for 5 s
        SocketParams params;
        ASSERT_TRUE(pair.server.socket.sendBytes(c.wire.data(), uint32_t(c.wire.size()), 0, 1000, params, pair.log));
        // The FIN lets the reader see the end of the stream instead of waiting for the 20 bytes
        // that never come.
        if (std::string(c.name) == "promises more than comes") pair.server.socket.sendFinOnly(pair.log);
        DataBuffer got;
        SocketParams readParams;
        EXPECT_FALSE(pair.client.readSshPacket(got, 0, readParams, pair.log)) << c.name;
        // Every refusal here must mark the connection closed, not merely fail the read.
        EXPECT_TRUE(readParams.connectionClosed) << c.name;
        EXPECT_NE(logText(pair.log).find(c.error), std::string::npos) << c.name << logText(pair.log);
    }
}

TEST(SshPacketReader, AFlippedMacByteEndsTheConnection) {
    SshTestPair pair;
    pair.keyServerToClient(kAes128Ctr, kHmacSha256, kCompressNone, "flip");
    // The server's socket is taken over so one byte of its packet can be changed.
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    SshTransport writer;
    writer.socket.adoptConnected(fds[0], pair.log);
    writer.nextOutCipher = kAes128Ctr;
    writer.nextOutMac = kHmacSha256;
    // The server end sends with its ClientToServer buffers (see keyServerToClient), so copying
    // them makes the writer encrypt exactly as the server would.
    writer.encKeyClientToServer.appendBuffer(pair.server.encKeyClientToServer);
    writer.ivClientToServer.appendBuffer(pair.server.ivClientToServer);
    writer.macKeyClientToServer.appendBuffer(pair.server.macKeyClientToServer);
    writer.activateNewKeys(pair.log);
    DataBuffer payload;
    payload.append("\x5e" "data", 5);
    SocketParams params;
    ASSERT_TRUE(writer.sendMessageInOnePacket("TEST", payload, params, pair.log));
    char wire[256];
    const ssize_t n = ::recv(fds[1], wire, sizeof wire, 0);
    // More than 32 bytes ensures the read includes the 32-byte HMAC-SHA256 at the end.
    ASSERT_GT(n, 32);
    // Flips one bit of the last byte, which lies inside the trailing MAC.
    wire[n - 1] ^= 1;
    ASSERT_TRUE(pair.server.socket.sendBytes(wire, uint32_t(n), 0, 1000, params, pair.log));
    ::close(fds[1]);

    DataBuffer got;
    SocketParams readParams;
    EXPECT_FALSE(pair.client.readSshPacket(got, 0, readParams, pair.log));
    EXPECT_TRUE(readParams.connectionClosed);
    EXPECT_NE(logText(pair.log).find("MAC verification failed"), std::string::npos);
    // Nothing of the tampered packet may be handed out.
    EXPECT_EQ(got.getSize(), 0u);
}

TEST(SshPacketReader, ACompressedEmptyPayloadIsEmptyAndTheReaderRefusesIt) {
    SshTestPair pair;
    pair.keyServerToClient(kAes128Cbc, kHmacSha1, kZlib, "empty");
    // An empty payload needs a hand-made packet: the writer would compress it to bytes.
    pair.server.outCompression = kCompressNone;
    DataBuffer empty;
    ASSERT_TRUE(pair.serverSends(empty));
    DataBuffer got;
    SocketParams params;
    // readSshPacket itself accepts the empty payload and returns no bytes.
    ASSERT_TRUE(pair.client.readSshPacket(got, 0, params, pair.log)) << logText(pair.log);
    EXPECT_EQ(got.getSize(), 0u);

    ASSERT_TRUE(pair.serverSends(empty));
    bool eof, closed, disconnected, satisfied;
    uint32_t type = 0;
    DataBuffer payload;
    // genRead is the layer that refuses the empty payload and logs it.
    EXPECT_FALSE(pair.client.genRead(SshTransport::kRaw, 0, 0, nullptr, eof, closed, payload, type, disconnected,
                                     params, pair.log, satisfied));
    EXPECT_NE(logText(pair.log).find("Payload is empty!"), std::string::npos);
}

TEST(SshPacketReader, AnInflatedPayloadAboveTheLimitEndsTheConnection) {
    SshTestPair pair;
    pair.keyServerToClient(kAes256Ctr, kHmacSha1, kZlib, "bomb");
    DataBuffer big;
    big.appendChar(94);
    // 300001 bytes of zeros compress to a small packet but inflate past kMaxInflatedPayload.
    big.appendCharN(0, 300000);   // compresses to well under a packet
    ASSERT_TRUE(pair.serverSends(big));
    DataBuffer got;
    SocketParams params;
    EXPECT_FALSE(pair.client.readSshPacket(got, 0, params, pair.log));
    EXPECT_TRUE(params.connectionClosed);
    // The reader stops at the limit and closes, so at most kMaxInflatedPayload bytes are ever
    // produced.
    EXPECT_LE(got.getSize(), SshTransport::kMaxInflatedPayload);
}

TEST(SshPacketKeys, BuggyServerHmacKeysAreSixteenBytes) {
    SshTestPair pair;
    // Set on both ends so each derives the shorter HMAC key; the log must show 16 bytes, and a
    // packet must still round-trip.
    pair.client.hmacBugServer = pair.server.hmacBugServer = true;
    pair.keyServerToClient(kAes128Cbc, kHmacSha1, kCompressNone, "bug");
    EXPECT_NE(logText(pair.log).find("HMAC_keylen: 16"), std::string::npos) << logText(pair.log);
    DataBuffer sent;
    sent.append("\x02hello", 6);
    ASSERT_TRUE(pair.serverSends(sent));
    DataBuffer got;
    SocketParams params;
    ASSERT_TRUE(pair.client.readSshPacket(got, 0, params, pair.log));
    EXPECT_TRUE(got.equals(sent));
}

}  // namespace
