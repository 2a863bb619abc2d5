// A scripted server on the other end of a socket pair: the exact messages the client
// must send back, and what it makes of what it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mail/net/ssh/SshTestPair.h"
#include "net/ssh/SshChannel.h"
#include "net/ssh/SshMessage.h"
#include "pki/asn1/TarnvikDh.h"

namespace {

struct Script : SshTestPair {
    SshChannel channel;

    Script() {
        channel.clientChannelNum = 100;
        channel.serverChannelNum = 7;
        channel.serverMaxPacketSize = 32768;
        channel.sendWindow = 1 << 20;
        channel.channelType.setString("direct-tcpip");
    }

    void send(std::initializer_list<uint32_t> words, const std::string& text = "", bool withText = false,
              unsigned char type = 0) {
        DataBuffer msg;
        msg.appendChar(type);
        for (uint32_t w : words) SshMessage::packUint32(w, msg);
        if (withText) SshMessage::packString(text.c_str(), msg);
        ASSERT_TRUE(serverSends(msg));
    }
    void data(const std::string& bytes) {
        DataBuffer msg;
        msg.appendChar(94);
        SshMessage::packUint32(channel.clientChannelNum, msg);
        SshMessage::packBytes(bytes.data(), uint32_t(bytes.size()), msg);
        ASSERT_TRUE(serverSends(msg));
    }
    void raw(const DataBuffer& msg) { ASSERT_TRUE(serverSends(msg)); }
    // The server starts a key exchange: group 14 unless named, AES-128-CBC and HMAC-SHA1
    // both ways.
    void kexinit(const char* kex = "diffie-hellman-group14-sha1") {
        DataBuffer msg;
        msg.appendChar(20);
        msg.appendCharN(0, 16);
        const char* lists[10] = {kex, "ssh-rsa", "aes128-cbc", "aes128-cbc", "hmac-sha1",
                                 "hmac-sha1", "none", "none", "", ""};
        for (const char* list : lists) SshMessage::packString(list, msg);
        SshMessage::packBool(false, msg);
        SshMessage::packUint32(0, msg);
        raw(msg);
    }

    // The next message the client sent, as its type and body; 0 when none came.
    uint32_t received(DataBuffer& msg) {
        SocketParams params;
        msg.clear();
        if (!server.readSshPacket(msg, 200, params, log)) return 0;
        return SshMessage::msgType(msg);
    }
    uint32_t uint32At(const DataBuffer& msg, uint32_t index) {
        uint32_t v = 0;
        SshMessage::parseUint32(msg, index, v);
        return v;
    }

    // A read that answers the server's KEXINIT and ends on its overall time-out before the
    // exchange does; the first two messages of the client's exchange are returned. The
    // time-out leaves a loaded machine a second to reach the exchange: one run out before
    // the KEXINIT is read would answer nothing. The server wakes the reader once it is over.
    std::vector<uint32_t> readEndingMidExchange(int condition) {
        constexpr std::chrono::milliseconds overall(1000);
        const auto start = std::chrono::steady_clock::now();
        std::vector<uint32_t> sent;
        std::thread wakeUp([&] {
            Logger serverLog;   // the client writes to the script's log meanwhile
            SocketParams params;
            DataBuffer msg;
            for (int wait = 0; wait < 100 && sent.size() < 2; ++wait)
                if (server.readSshPacket(msg, 200, params, serverLog)) sent.push_back(SshMessage::msgType(msg));
            std::this_thread::sleep_until(start + overall + std::chrono::milliseconds(100));
            DataBuffer ignore;
            ignore.appendChar(2);
            SshMessage::packString("", ignore);
            server.sendMessageInOnePacket("IGNORE", ignore, params, serverLog);
        });
        bool eof, closed, disconnected, satisfied;
        uint32_t type = 0;
        DataBuffer payload;
        SocketParams params;
        EXPECT_FALSE(client.genRead(condition, 30000, uint32_t(overall.count()), &channel, eof, closed, payload, type,
                                    disconnected, params, log, satisfied));
        wakeUp.join();
        EXPECT_TRUE(params.timedOut) << logText(log);
        return sent;
    }

    bool read(DataBuffer& data, DataBuffer& extended, bool& eof, bool& closed) {
        SocketParams params;
        bool disconnected = false;
        return client.readChannelData(channel, 1000, true, false, false, 1000, data, extended, eof, closed, params,
                                      log, disconnected, false);
    }
};

TEST(SshChannelOpen, AConfirmationCutShortFailsTheOpen) {
    struct Case { uint32_t fields; const char* error; };
    const Case cases[] = {{1, "Error parsing channel open response (3)"},
                          {3, "Error parsing channel open response (5)"},
                          {4, nullptr}};
    for (const auto& c : cases) {
        Script s;
        SshChannel fresh;
        fresh.clientChannelNum = 100;
        fresh.channelType.setString("direct-tcpip");
        fresh.directTcpHost.setString("mail.example");
        fresh.directTcpPort = 25;
        DataBuffer confirmation;
        confirmation.appendChar(91);
        const uint32_t fields[] = {100, 9, 65536, 16384};
        for (uint32_t i = 0; i < c.fields; ++i) SshMessage::packUint32(fields[i], confirmation);
        s.raw(confirmation);
        uint32_t reply = 0, reason = 0;
        StringBuffer description;
        bool disconnected = false;
        SocketParams params;
        const bool opened = s.client.openChannel(fresh, reply, reason, description, params, s.log, disconnected);
        EXPECT_EQ(opened, c.error == nullptr) << c.fields;
        if (c.error) EXPECT_NE(logText(s.log).find(c.error), std::string::npos) << c.fields;
        else EXPECT_EQ(fresh.serverChannelNum, 9u);

        // What the client asked for: direct-tcpip to mail.example:25 from its own address.
        DataBuffer open;
        ASSERT_EQ(s.received(open), 90u);
        uint32_t index = 1;
        StringBuffer type, host;
        uint32_t number = 0, window = 0, packet = 0, port = 0;
        SshMessage::parseString(open, index, type);
        SshMessage::parseUint32(open, index, number);
        SshMessage::parseUint32(open, index, window);
        SshMessage::parseUint32(open, index, packet);
        SshMessage::parseString(open, index, host);
        SshMessage::parseUint32(open, index, port);
        EXPECT_STREQ(type.getString(), "direct-tcpip");
        EXPECT_EQ(window, 0x50000u);
        EXPECT_EQ(packet, 0x8000u);
        EXPECT_STREQ(host.getString(), "mail.example");
        EXPECT_EQ(port, 25u);
    }
}

TEST(SshChannelSend, ChunksFollowThePacketSizeAndWaitForWindow) {
    Script s;
    s.channel.sendWindow = 0;
    s.send({100, 2000}, "", false, 93);   // the window arrives only after the client asks
    const std::string bytes(2000, 'm');
    SocketParams params;
    ASSERT_TRUE(s.client.sendChannelData(s.channel, bytes.data(), 2000, 1024, params, s.log)) << logText(s.log);
    std::vector<uint32_t> sizes;
    DataBuffer msg;
    while (s.received(msg) == 94) sizes.push_back(uint32_t(msg.getSize() - 9));
    EXPECT_EQ(sizes, (std::vector<uint32_t>{960, 960, 80}));
    EXPECT_EQ(s.channel.sendWindow, 0u);
}

TEST(SshChannelReceive, TheWindowIsToppedUpOncePerPacketSize) {
    Script s;
    s.channel.receiveWindow = 0x50000;
    // 294,912 bytes bring the window from 327,680 to exactly 32,768.
    std::thread writer([&s] {
        const std::string chunk(32768 - 64, 'r');
        for (uint32_t sent = 0; sent < 294912;) {
            const uint32_t n = std::min<uint32_t>(uint32_t(chunk.size()), 294912 - sent);
            s.data(chunk.substr(0, n));
            sent += n;
        }
    });
    DataBuffer data;
    bool eof = false, closed = false;
    while (data.getSize() < 294912 && s.read(data, data, eof, closed)) {
    }
    writer.join();
    ASSERT_EQ(data.getSize(), 294912u) << logText(s.log);
    DataBuffer msg;
    ASSERT_EQ(s.received(msg), 93u);
    EXPECT_EQ(s.uint32At(msg, 1), 7u);
    EXPECT_EQ(s.uint32At(msg, 5), 294912u);
    EXPECT_EQ(s.received(msg), 0u);   // exactly one
    EXPECT_EQ(s.channel.receiveWindow, 0x50000u);
}

TEST(SshChannelReceive, DataAndExtendedDataInOneBufferCountOnce) {
    Script s;
    s.channel.receiveWindow = 40000;
    s.data("abc");
    DataBuffer extended;
    extended.appendChar(95);
    SshMessage::packUint32(100, extended);
    SshMessage::packUint32(1, extended);
    SshMessage::packString("err", extended);
    s.raw(extended);
    DataBuffer both;
    bool eof = false, closed = false;
    ASSERT_TRUE(s.read(both, both, eof, closed));
    ASSERT_TRUE(s.read(both, both, eof, closed));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(both.getData()), both.getSize()), "abcerr");
    EXPECT_EQ(s.channel.receiveWindow, 40000u - 6);
}

TEST(SshReader, AnswersKeepAlivesAndRequestsAndReadsOn) {
    Script s;
    DataBuffer keepAlive;
    keepAlive.appendChar(98);
    SshMessage::packUint32(100, keepAlive);
    SshMessage::packString("keepalive@openssh.com", keepAlive);
    SshMessage::packBool(true, keepAlive);
    s.raw(keepAlive);
    DataBuffer global;
    global.appendChar(80);
    SshMessage::packString("hostkeys-00@openssh.com", global);
    SshMessage::packBool(false, global);
    s.raw(global);
    global.getData()[global.getSize() - 1] = 1;   // the same with want-reply
    s.raw(global);
    s.data("after");
    DataBuffer data;
    bool eof = false, closed = false;
    ASSERT_TRUE(s.read(data, data, eof, closed)) << logText(s.log);
    EXPECT_TRUE(data.equalsBytes("after", 5));
    // IGNORE, then CHANNEL_FAILURE to the server's channel, then one REQUEST_FAILURE.
    DataBuffer msg;
    EXPECT_EQ(s.received(msg), 2u);
    EXPECT_EQ(s.received(msg), 100u);
    EXPECT_EQ(s.uint32At(msg, 1), 7u);
    EXPECT_EQ(s.received(msg), 82u);
    EXPECT_EQ(s.received(msg), 0u);
}

TEST(SshReader, QueuesWhatBelongsToAnotherWait) {
    Script s;
    DataBuffer success;
    success.appendChar(52);
    s.raw(success);
    s.send({555, 4096}, "", false, 93);   // a window for another channel
    bool eof, closed, disconnected, satisfied;
    uint32_t type = 0;
    DataBuffer payload;
    SocketParams params;
    EXPECT_TRUE(s.client.genRead(SshTransport::kWindowAdjust, 1000, 0, &s.channel, eof, closed, payload, type,
                                 disconnected, params, s.log, satisfied));
    EXPECT_TRUE(satisfied);
    ASSERT_EQ(s.client.msgQueue.getSize(), 2);
    EXPECT_EQ(SshMessage::msgType(*static_cast<DataBuffer*>(s.client.msgQueue.elementAt(0))), 52u);
    EXPECT_EQ(SshMessage::msgType(*static_cast<DataBuffer*>(s.client.msgQueue.elementAt(1))), 93u);
}

TEST(SshChannelClose, ACloseIsAnsweredAndAStreamEndEndsTheWait) {
    Script s;
    s.channel.sendWindow = 0;
    s.send({100}, "", false, 97);
    s.server.socket.sendFinOnly(s.log);
    SocketParams params;
    EXPECT_FALSE(s.client.sendChannelData(s.channel, "x", 1, 1024, params, s.log));
    EXPECT_TRUE(s.channel.closeReceived);
    EXPECT_TRUE(s.channel.closeSent);
    EXPECT_NE(logText(s.log).find("Failed to read WINDOW_ADJUST.."), std::string::npos);
    DataBuffer msg;
    EXPECT_EQ(s.received(msg), 97u);
}

TEST(SshChannelClose, ClosingTwiceSaysSoAndSendsItAgain) {
    Script s;
    SocketParams params;
    EXPECT_TRUE(s.client.sendChannelClose(s.channel, params, s.log));
    EXPECT_TRUE(s.client.sendChannelClose(s.channel, params, s.log));
    EXPECT_NE(logText(s.log).find("Sending CHANNEL_CLOSE again?"), std::string::npos);
    DataBuffer msg;
    EXPECT_EQ(s.received(msg), 97u);
    EXPECT_EQ(s.received(msg), 97u);
}

TEST(SshChannelNumbers, TheCounterRunsOnByOne) {
    const uint32_t first = SshChannel::nextClientChannelNum();
    EXPECT_GE(first, 100u);
    EXPECT_EQ(SshChannel::nextClientChannelNum(), first + 1);
}

}  // namespace

namespace {

// Data that arrives while the server's key exchange runs is held, never run together:
// the first message becomes the result, the next waits in the queue.
TEST(SshReader, HoldsDataWhileTheServersKeyExchangeRuns) {
    Script s;
    s.kexinit();
    s.data("first");
    s.data("second");
    DataBuffer brokenReply;
    brokenReply.appendChar(31);
    s.raw(brokenReply);
    bool eof, closed, disconnected, satisfied;
    uint32_t type = 0;
    DataBuffer payload;
    SocketParams params;
    EXPECT_FALSE(s.client.genRead(SshTransport::kChannelData, 1000, 0, &s.channel, eof, closed, payload, type,
                                  disconnected, params, s.log, satisfied));
    EXPECT_NE(logText(s.log).find("Received SSH2_MSG_CHANNEL_DATA, but waiting for rekey to complete."),
              std::string::npos);
    EXPECT_NE(logText(s.log).find("Failed to parse server host key."), std::string::npos);
    EXPECT_EQ(payload.getSize(), 14u);   // the first message alone
    ASSERT_EQ(s.client.msgQueue.getSize(), 1);
    EXPECT_EQ(static_cast<DataBuffer*>(s.client.msgQueue.elementAt(0))->getSize(), 15u);
}

}  // namespace

namespace {

// A read may end on its time-out while the server's key exchange runs, the client's
// KEXINIT and KEXDH_INIT sent. A window top-up that falls due then, for data that came
// before the exchange, waits for the new keys: on the wire nothing of the client's comes
// between its KEXDH_INIT and the server's NEWKEYS, then the WINDOW_ADJUST, under the new
// keys. The scripted server skips the signed reply: its NEWKEYS alone ends the exchange.
TEST(SshReader, AWindowTopUpDueDuringTheServersKeyExchangeWaitsForTheNewKeys) {
    Script s;
    s.client.keepTranscript = true;
    s.channel.receiveWindow = 40000;
    s.data(std::string(8000, 'w'));   // leaves 32,000, less than a packet: a top-up is due once read
    s.kexinit();
    std::vector<uint32_t> beforeNewKeys = s.readEndingMidExchange(SshTransport::kWindowAdjust);

    bool eof = false, closed = false;
    DataBuffer data;
    ASSERT_TRUE(s.read(data, data, eof, closed)) << logText(s.log);
    EXPECT_EQ(data.getSize(), 8000u);
    DataBuffer msg;
    while (uint32_t sent = s.received(msg)) beforeNewKeys.push_back(sent);
    EXPECT_EQ(beforeNewKeys, (std::vector<uint32_t>{20, 30}));

    DataBuffer newKeys;
    newKeys.appendChar(21);
    s.raw(newKeys);
    s.agreeOnNextKeys("rekey");
    EXPECT_FALSE(s.read(data, data, eof, closed));   // nothing more comes: the read ends on its time-out
    ASSERT_EQ(s.received(msg), 93u) << logText(s.log);
    EXPECT_EQ(s.uint32At(msg, 1), 7u);
    EXPECT_EQ(s.uint32At(msg, 5), 0x50000u - 32000);
    EXPECT_EQ(s.received(msg), 0u);
    const std::string transcript = s.client.transcript.getString();
    const size_t held = transcript.find("TRAN* Held until the new keys: WINDOW_ADJUST");
    const size_t success = transcript.find("TRAN* SSH Key Exchange Success.");
    const size_t adjust = transcript.find("TRAN> WINDOW_ADJUST");
    EXPECT_LT(held, success) << transcript;
    EXPECT_LT(success, adjust) << transcript;
    EXPECT_NE(adjust, std::string::npos) << transcript;
}

// The exchange outlives the read that answered the KEXINIT: a group that comes to the
// next read is taken with the sizes the request asked for, and e goes out.
TEST(SshReader, AGroupExchangeGoesOnInTheNextRead) {
    Script s;
    s.kexinit("diffie-hellman-group-exchange-sha256");
    EXPECT_EQ(s.readEndingMidExchange(SshTransport::kChannelData), (std::vector<uint32_t>{20, 34}));
    TarnvikDh group14;
    ASSERT_TRUE(group14.useGroup(14));
    DataBuffer group;
    group.appendChar(31);
    SshMessage::packBignum(group14.p(), group);
    SshMessage::packBignum(group14.g(), group);
    s.raw(group);
    DataBuffer data;
    bool eof = false, closed = false;
    EXPECT_FALSE(s.read(data, data, eof, closed));   // the reply never comes: the read ends on its time-out
    DataBuffer init;
    ASSERT_EQ(s.received(init), 32u) << logText(s.log);
    EXPECT_GE(init.getSize(), 1u + 4 + 256) << "e in the 2048-bit group";
    EXPECT_EQ(logText(s.log).find("Invalid number of bits for e."), std::string::npos);
}

}  // namespace
