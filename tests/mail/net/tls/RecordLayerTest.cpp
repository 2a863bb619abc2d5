// The record layer between two engines over a socketpair, and against records the test
// writes itself: protection round trips for every suite form, the chained CBC state of
// TLS 1.0, padding and MAC faults answered alike, SSL 2.0 hellos, reassembly of split
// handshake messages, alerts, and the refusals that protect the client.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "foundation/SocketParams.h"
#include "mail/net/tls/TlsTestSupport.h"
#include "net/socket/TarnvikSocket.h"
#include "net/tls/TlsCipherSuites.h"
#include "net/tls/TlsEndpoint.h"
#include "net/tls/TlsProtocol.h"
#include "net/tls/TlsSecurityParams.h"

namespace {

// Runs TlsProtocol's record layer against bytes the test controls. ReaderHarness puts one engine
// on a socketpair; the test writes records into the far end and reads the engine's answers from
// it. protection installs fixed keys from keysFor, so a separately built writer and reader agree,
// and header writes the five-byte record header. Round trips add a sending engine on a second
// socketpair and carry its output across by hand, while the fault tests build protected records
// themselves with TlsRecordMac and TlsRecordCipher. Refusals are checked both by log text and by
// the exact alert bytes sent back; kWaitMs, five seconds, is the wait given to each engine read
// and send.
constexpr uint32_t kWaitMs = 5000;

// One engine reading from `peer`, which the test writes raw bytes to and reads from.
struct ReaderHarness {
    TlsEndpoint endpoint;
    TlsProtocol engine;
    // -1 until the constructor stores the far end of the pair here.
    int peer = -1;
    Logger log;
    SocketParams params;

    ReaderHarness() {
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        peer = fds[1];
        // The socket is borrowed with getSocketRef, given the near end, and handed back with
        // releaseSocketRef before the endpoint is used.
        TarnvikSocket* socket = endpoint.getSocketRef();
        socket->adoptConnected(fds[0], log);
        endpoint.releaseSocketRef();
        // The engine stamps version 3.3 on the alerts it sends: the 0303 in every expected reply.
        engine.m_majorVersion = 3;
        engine.m_minorVersion = 3;
    }
    // Only the peer is closed here; the near end was handed to the endpoint's socket.
    ~ReaderHarness() { close(peer); }

    // A short write fails the test instead of leaving a record half sent.
    void write(const std::string& bytes) { ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Nothing more will come: the engine's close after an alert then finds the end at once.
    void writeLast(const std::string& bytes) {
        write(bytes);
        shutdown(peer, SHUT_WR);
    }
    // What the engine sent back, waiting briefly for it.
    std::string reply() {
        std::string bytes;
        pollfd p{peer, POLLIN, 0};
        // Each round waits up to 500 ms. The loop ends after a quiet 500 ms, or when the engine's
        // end is closed and read returns 0.
        while (poll(&p, 1, 500) > 0) {
            char chunk[512];
            const ssize_t n = ::read(peer, chunk, sizeof chunk);
            if (n <= 0) break;
            bytes.append(chunk, size_t(n));
        }
        // Hex, so replies compare directly with the expected alert strings.
        return hexOf(bytes.data(), bytes.size());
    }
    bool readRecord(TlsRawRecord& record) { return engine.readTlsRecord(endpoint, kWaitMs, params, log, record); }
    // last makes process half-close the pipe after writing, for cases where the engine closes
    // after an alert.
    bool process(const std::string& recordBytes, TlsIncomingSummary& summary, bool last = false) {
        if (last) writeLast(recordBytes);
        else write(recordBytes);
        TlsRawRecord record;
        // processTlsRecord runs only on a record that was read. summary is not reset, so its
        // counts add up across calls.
        return readRecord(record) && engine.processTlsRecord(endpoint, params, record, summary, log);
    }
};

// Key material for one suite: the same bytes on both sides of a direction.
struct Keys {
    std::string mac, key, iv;
};

// Each key is a run of one byte at the lengths paramsOf gives: 0x41 for the MAC, 0x42 for the
// cipher and 0x43 for the IV. The suite must be one that paramsOf knows in the 0x00 range.
Keys keysFor(uint8_t suite) {
    const TlsSuiteParams* p = TlsCipherSuites::paramsOf(0x00, suite);
    return {std::string(p->macKeyLength, '\x41'), std::string(p->keyLength, '\x42'), std::string(p->ivLength, '\x43')};
}

// Writer and reader get identical material. encrypting picks the direction, and minor goes to
// install along with the suite's hash, cipher and block flag.
TlsSecurityParams* protection(uint8_t suite, uint32_t minor, bool encrypting) {
    const TlsSuiteParams* p = TlsCipherSuites::paramsOf(0x00, suite);
    const Keys k = keysFor(suite);
    TlsSecurityParams* params = TlsSecurityParams::createNew();
    params->install(p->macHashId, reinterpret_cast<const uint8_t*>(k.mac.data()), p->macKeyLength, p->cipher,
                    encrypting, reinterpret_cast<const uint8_t*>(k.key.data()), p->keyLength,
                    reinterpret_cast<const uint8_t*>(k.iv.data()), p->ivLength, p->blockCipher, minor);
    return params;
}

// header(23, 3, 5) gives 17 03 03 00 05: type, major 3, the minor, then the length with its high
// byte first. Lengths above 0xFFFF would lose their top bits.
std::string header(uint8_t type, uint32_t minor, size_t length) {
    std::string h;
    h += char(type);
    h += char(3);
    h += char(minor);
    h += char(length >> 8);
    h += char(length & 0xFF);
    return h;
}

TEST(RecordLayer, FiveBytesUnderTls12AesSha1Become48) {
    TlsProtocol writer;
    writer.installWriteParams(protection(0x2F, 3, true));
    DataBuffer out;
    Logger log;
    // Type and version are given directly, so no connection is needed; only the installed write
    // parameters matter.
    ASSERT_TRUE(writer.encryptFragment(23, 3, 3, reinterpret_cast<const uint8_t*>("hello"), 5, out, log));
    // 16 explicit IV + 5 data + 20 MAC = 41, padded with seven bytes of 6 to 48.
    EXPECT_EQ(out.getSize(), 48u);
}

struct RoundTripCase {
    const char* name;
    uint8_t suite;
    uint32_t minor;
};

TEST(RecordLayer, RecordsRoundTripInEverySuiteAndVersion) {
    // The pairs cover block and stream ciphers, MD5, SHA-1 and SHA-256 MACs, and every version
    // from SSL 3.0 to TLS 1.2.
    const RoundTripCase cases[] = {
        {"TLS 1.0 AES-128 chained over records", 0x2F, 1}, {"TLS 1.2 AES-128", 0x2F, 3},
        {"TLS 1.2 AES-256 SHA-256", 0x3D, 3},               {"TLS 1.1 triple DES", 0x0A, 2},
        {"TLS 1.0 RC4 MD5", 0x04, 1},                       {"SSL 3.0 RC4 SHA", 0x05, 0},
        {"SSL 3.0 AES-256", 0x35, 0},
    };
    for (const RoundTripCase& c : cases) {
        // The writer gets its own socketpair; its output is read raw from fds[1] and written into
        // the reader's peer.
        ReaderHarness reader;
        TlsEndpoint writerEnd;
        TlsProtocol writer;
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        writerEnd.getSocketRef()->adoptConnected(fds[0], reader.log);
        writerEnd.releaseSocketRef();
        writer.installWriteParams(protection(c.suite, c.minor, true));
        reader.engine.installReadParams(protection(c.suite, c.minor, false));
        // Two records, the second of 3000 bytes, so any state that the cipher carries from one
        // record to the next is exercised; for TLS 1.0 that is the chained CBC state.
        const std::string first = "first record", second(3000, 'x');
        SocketParams params;
        ASSERT_TRUE(writer.sendRecord(reinterpret_cast<const uint8_t*>(first.data()), uint32_t(first.size()), 23, 3,
                                      c.minor, writerEnd, kWaitMs, params, reader.log));
        ASSERT_TRUE(writer.sendRecord(reinterpret_cast<const uint8_t*>(second.data()), uint32_t(second.size()), 23, 3,
                                      c.minor, writerEnd, kWaitMs, params, reader.log));
        // 8192 bytes hold both records: 12 and 3000 bytes of data plus their protection.
        char buffer[8192];
        const ssize_t n = read(fds[1], buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        reader.write(std::string(buffer, size_t(n)));
        // Records must come out in the order sent, each payload exactly its plaintext.
        for (const std::string* expected : {&first, &second}) {
            TlsRawRecord record;
            ASSERT_TRUE(reader.readRecord(record)) << c.name << "\n" << logOf(reader.log);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.payload()), record.payloadLength()), *expected)
                << c.name;
        }
        close(fds[1]);
    }
}

// The test writes the protected record itself, so it can break padding or MAC at will.
enum class Fault { kNone, kPadByte, kPadLength, kMacByte, kNotWholeBlocks };

std::string aesRecord(Fault fault) {
    const Keys k = keysFor(0x2F);
    const std::string data = "a record of application data";
    // The MAC covers sequence number 0, since this is the first record the reader sees, then type
    // 23, version 3.3 and the plaintext length: 13 bytes of header.
    std::string macHeader = std::string(8, '\0') + header(23, 3, data.size());
    TlsRecordMac mac;
    // Hash id 1 with suite 0x2F's 20-byte MAC key, in TLS form.
    mac.setKey(1, reinterpret_cast<const uint8_t*>(k.mac.data()), 20, false);
    uint8_t digest[32];
    mac.compute(reinterpret_cast<const uint8_t*>(macHeader.data()), 13,
                reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()), digest);
    // Sixteen bytes of 0x77 open the body as the explicit IV sent with each record, followed by
    // the data and the 20-byte MAC.
    std::string body = std::string(16, '\x77') + data + std::string(reinterpret_cast<char*>(digest), 20);
    // pad makes body + pad + 1 a multiple of 16, and each of those pad + 1 bytes, the length byte
    // included, holds the value pad.
    const size_t pad = 15 - (body.size() % 16);
    body += std::string(pad + 1, char(pad));
    if (fault == Fault::kPadByte) body[body.size() - 2] ^= 1;
    // A pad length of 200 claims more padding than the record holds.
    if (fault == Fault::kPadLength) body.back() = char(200);
    // 16 + data.size() is the first byte of the MAC.
    if (fault == Fault::kMacByte) body[16 + data.size()] ^= 1;
    TlsRecordCipher cipher;
    // The whole padded body, the explicit IV block included, is encrypted in one pass.
    cipher.setup("aes", true, reinterpret_cast<const uint8_t*>(k.key.data()), 16, nullptr);
    cipher.encrypt(reinterpret_cast<uint8_t*>(body.data()), uint32_t(body.size()));
    // Cut after encryption, so the ciphertext is one byte short of whole blocks.
    if (fault == Fault::kNotWholeBlocks) body.pop_back();
    return header(23, 3, body.size()) + body;
}

TEST(RecordLayer, BadPaddingAndBadMacAreAnsweredAlike) {
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {
        {"pad byte", Fault::kPadByte},
        {"pad length beyond the record", Fault::kPadLength},
        {"MAC byte", Fault::kMacByte},
        {"not whole blocks", Fault::kNotWholeBlocks},
    };
    {
        // A record without a fault must decrypt, so the failures below come from the faults alone.
        ReaderHarness reader;
        reader.engine.installReadParams(protection(0x2F, 3, false));
        reader.write(aesRecord(Fault::kNone));
        TlsRawRecord record;
        ASSERT_TRUE(reader.readRecord(record)) << logOf(reader.log);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.payload()), record.payloadLength()),
                  "a record of application data");
    }
    for (const auto& c : cases) {
        ReaderHarness reader;
        reader.engine.installReadParams(protection(0x2F, 3, false));
        reader.writeLast(aesRecord(c.fault));
        TlsRawRecord record;
        EXPECT_FALSE(reader.readRecord(record)) << c.name;
        // All four faults give the same log text and the same bad_record_mac alert, so padding and
        // MAC faults cannot be told apart from outside.
        EXPECT_NE(logOf(reader.log).find("Invalid MAC"), std::string::npos) << c.name << "\n" << logOf(reader.log);
        EXPECT_EQ(reader.reply(), "15030300020214") << c.name << ": fatal bad_record_mac";
    }
}

struct Ssl2Case {
    const char* name;
    const char* bytes;
    const char* error;
};

TEST(RecordLayer, ConvertsAnSsl2ClientHelloAndRefusesBrokenOnes) {
    const std::string challenge = "000102030405060708090a0b0c0d0e0f";
    // In the last failing case the declared lengths 3 + 0 + 32 = 35 exceed the 9 bytes left after
    // the fixed fields of an 18-byte message.
    const Ssl2Case cases[] = {
        // 46 bytes: type, version 3.1, lengths 6/15/16, two specs (only 00 00 2F is known),
        // a 15-byte session id and a 16-byte challenge.
        {"a good hello", "802e010301 0006 000f 0010 010080 00002f 111111111111111111111111111111", nullptr},
        {"cipher list of 195", "8012010301 00c3 0000 0010", "Invalid cipher list length"},
        {"challenge of 7", "8012010301 0003 0000 0007", "Invalid challenge length"},
        {"lengths past the message", "8012010301 0003 0000 0020 00002f", "overrun the message"},
    };
    for (const Ssl2Case& c : cases) {
        ReaderHarness reader;
        std::string bytes = bytesOf(c.bytes);
        // A failing hello is cut or zero-filled to the length its two-byte header announces: 0x12
        // = 18 bytes after the header, 20 in all. The good hello gets its 16-byte challenge,
        // making 2 + 46.
        if (c.error == nullptr) bytes += bytesOf(challenge);
        else bytes.resize(2 + size_t(uint8_t(bytes[1])), '\0');
        reader.writeLast(bytes);
        TlsRawRecord record;
        const bool ok = reader.readRecord(record);
        EXPECT_EQ(ok, c.error == nullptr) << c.name << "\n" << logOf(reader.log);
        if (c.error != nullptr) {
            EXPECT_NE(logOf(reader.log).find(c.error), std::string::npos) << c.name << "\n" << logOf(reader.log);
            // Every broken hello gets the same alert back.
            EXPECT_EQ(reader.reply(), "1503030002020a") << c.name;
            continue;
        }
        EXPECT_TRUE(record.m_fromSsl2Hello);
        EXPECT_EQ(record.m_contentType, 22u);
        const std::string hello = hexOf(record.m_fragment);
        EXPECT_EQ(hello.substr(0, 2), "01");
        // The converted hello carries version 3.1 and a 32-byte random of 16 zero bytes followed
        // by the challenge. Then come the 15-byte session id, only the known suite 00,2F, and
        // compression 0.
        EXPECT_NE(hello.find("0301" + std::string(32, '0') + challenge + "0f" + std::string(30, '1') + "0002002f0100"),
                  std::string::npos)
            << hello;
        // 46 is the message after its two-byte header, not the converted hello.
        EXPECT_EQ(reader.engine.handshakeData().getSize(), 46u) << "the hashes cover the message as sent";
    }
}

struct LengthCase {
    const char* name;
    size_t length;
    bool protectedRead;
    bool accepted;
};

// A length the protocol cannot carry is refused from the header alone with
// record_overflow: the pipe stays open, so waiting for the body would run into the
// time-out instead.
TEST(RecordLayer, RefusesARecordLongerThanTheProtocolAllowsAtOnce) {
    // 2^14 is 0x4000, the largest accepted plain length. Protection may add 2048, so 0x4800 is the
    // protected bound and 0x4801 is one past it.
    const LengthCase cases[] = {
        {"all sixteen bits set", 0xFFFF, false, false},
        {"the high bit with a small rest", 0x8005, false, false},
        {"one past 2^14 in the clear", 0x4001, false, false},
        {"one past 2^14 + 2048 protected", 0x4801, true, false},
        {"exactly 2^14 in the clear", 0x4000, false, true},
    };
    for (const LengthCase& c : cases) {
        ReaderHarness reader;
        if (c.protectedRead) reader.engine.installReadParams(protection(0x2F, 3, false));
        // Refused cases send the header alone on an open pipe; only the accepted case gets its
        // 16384 body bytes.
        reader.write(header(22, 3, c.length) + (c.accepted ? std::string(c.length, '\x01') : std::string()));
        TlsRawRecord record;
        EXPECT_EQ(reader.readRecord(record), c.accepted) << c.name << "\n" << logOf(reader.log);
        // No time-out proves that the refusal came from the header.
        EXPECT_FALSE(reader.params.timedOut) << c.name;
        if (c.accepted) {
            EXPECT_EQ(record.m_fragment.getSize(), c.length) << c.name;
            continue;
        }
        EXPECT_NE(logOf(reader.log).find("record overflow"), std::string::npos) << c.name << "\n" << logOf(reader.log);
        EXPECT_EQ(reader.reply(), "15030300020216") << c.name << ": fatal record_overflow";
    }
}

// A server that greets in plain text and then waits is refused at once, not after the
// time-out a "length" of 0x3220 would have waited for.
TEST(RecordLayer, RefusesAPlainTextGreetingWithoutWaitingForItsLength) {
    ReaderHarness reader;
    reader.write("220 mail.example.com ESMTP\r\n");
    TlsRawRecord record;
    EXPECT_FALSE(reader.readRecord(record));
    StringBuffer text;
    // The refusal is looked up in the error text, not in the whole log.
    reader.log.getErrorText(text);
    EXPECT_TRUE(text.containsSubstring("Not an SSL/TLS record.")) << text.getString();
}

TEST(Incoming, ReassemblesAHandshakeMessageSplitOverThreeRecords) {
    ReaderHarness reader;
    // A Finished before any hello: SSL 3.0's 36 bytes of verify data, 40 with its header.
    const std::string message = bytesOf("14000024") + std::string(36, '\x5A');
    TlsIncomingSummary summary;
    // The pieces are 7, 7 and 26 bytes, 40 in all. After the first two only a partial message
    // exists, so nothing is counted or queued.
    ASSERT_TRUE(reader.process(header(22, 3, 7) + message.substr(0, 7), summary));
    ASSERT_TRUE(reader.process(header(22, 3, 7) + message.substr(7, 7), summary));
    EXPECT_EQ(summary.m_numHandshake, 0u);
    EXPECT_EQ(reader.engine.queuedHandshakeCount(), 0u);
    ASSERT_TRUE(reader.process(header(22, 3, 26) + message.substr(14), summary));
    EXPECT_EQ(summary.m_numHandshake, 1u);
    EXPECT_EQ(reader.engine.peekHandshakeType(), 20);
    // All 40 bytes, header included, are hashed once the message is whole.
    EXPECT_EQ(reader.engine.handshakeData().getSize(), 40u);

    const std::string two = bytesOf("0e000000 00000000");   // ServerHelloDone and HelloRequest
    ASSERT_TRUE(reader.process(header(22, 3, two.size()) + two, summary));
    // Three is 1 + 2: the summary keeps counting from the earlier records.
    EXPECT_EQ(summary.m_numHandshake, 3u);
    // 44 is 40 plus the 4 bytes of ServerHelloDone; the HelloRequest's 4 bytes are left out.
    EXPECT_EQ(reader.engine.handshakeData().getSize(), 44u) << "a HelloRequest is never hashed";
}

struct RefusalCase {
    const char* name;
    std::string record;
    const char* alert;
};

TEST(Incoming, RefusesOversizedMessagesAndUnprotectedApplicationData) {
    // 0b 040001 announces a type-11 message of 0x040001 = 262145 bytes, which is refused from its
    // header. Type 24 is a record type the engine refuses.
    const RefusalCase cases[] = {
        {"a message announced at 256 KiB and one byte", header(22, 3, 4) + bytesOf("0b040001"), "1503030002022f"},
        {"application data before any handshake", header(23, 3, 4) + "data", "1503030002020a"},
        {"an unknown record type", header(24, 3, 1) + "x", "1503030002020a"},
    };
    for (const RefusalCase& c : cases) {
        ReaderHarness reader;
        TlsIncomingSummary summary;
        // last half-closes the pipe, so the engine's close after its alert finds the end at once.
        EXPECT_FALSE(reader.process(c.record, summary, true)) << c.name;
        EXPECT_EQ(reader.reply(), c.alert) << c.name << "\n" << logOf(reader.log);
    }
}

TEST(Incoming, ProcessesAlerts) {
    {
        ReaderHarness reader;
        TlsIncomingSummary summary;
        // Alert level 1 with description 0 is counted both as a warning and as close_notify.
        ASSERT_TRUE(reader.process(header(21, 3, 2) + bytesOf("0100"), summary));
        EXPECT_TRUE(reader.engine.m_closeNotifyReceived);
        EXPECT_EQ(summary.m_numCloseNotify, 1u);
        EXPECT_EQ(summary.m_numWarning, 1u);
        EXPECT_TRUE(reader.endpoint.isConnected(reader.log)) << "a warning keeps the connection";
    }
    {
        ReaderHarness reader;
        reader.engine.installReadParams(TlsSecurityParams::createNew());
        TlsIncomingSummary summary;
        // Level 2 with description 0x28 = 40, which is kept in m_lastAlertDescrip.
        ASSERT_TRUE(reader.process(header(21, 3, 2) + bytesOf("0228"), summary, true));
        EXPECT_EQ(summary.m_numFatal, 1u);
        EXPECT_EQ(reader.engine.m_lastAlertDescrip, 40u);
        EXPECT_TRUE(reader.endpoint.isSocketInvalid()) << "a fatal alert closes the pipe";
    }
    {
        ReaderHarness reader;
        TlsIncomingSummary summary;
        // An alert body of three bytes instead of two is refused without any alert in reply.
        EXPECT_FALSE(reader.process(header(21, 3, 3) + bytesOf("010000"), summary, true));
        EXPECT_NE(logOf(reader.log).find("Unexpected messages size when processing Alert."), std::string::npos);
        EXPECT_EQ(reader.reply(), "") << "nothing is sent back";
    }
}

}  // namespace
