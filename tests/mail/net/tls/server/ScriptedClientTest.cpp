// A scripted client (the test's own record writer over a socketpair) against the server:
// ClientHellos of every shape, and key exchanges whose secret the server cannot
// decrypt, which must end exactly like one it can followed by a wrong Finished.
#include <gtest/gtest.h>

#include <poll.h>

#include <functional>

#include "crypto/TarnvikRand.h"
#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaPrimitive.h"
#include "mail/net/tls/server/ServerTestSupport.h"
#include "net/tls/TlsCipherSuites.h"
#include "net/tls/TlsDigest.h"
#include "net/tls/TlsPrf.h"
#include "net/tls/TlsSecurityParams.h"
#include "pki/asn1/KeyDer.h"
#include "pki/x509/TarnvikX509.h"

namespace {

using Bytes = std::string;

// Writes value big-endian in width bytes and drops any higher bits: be(0x0102, 3) gives 00 01 02.
Bytes be(uint32_t value, int width) {
    Bytes out;
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
    return out;
}
// A handshake message: one type byte, then the body's length in three bytes; ClientHello is type
// 1.
Bytes handshake(uint8_t type, const Bytes& body) { return Bytes(1, char(type)) + be(uint32_t(body.size()), 3) + body; }
// A record with the given content type, version 3.minor and a two-byte length; minor defaults to 1
// whatever version the hello inside it carries.
Bytes record(uint8_t type, const Bytes& fragment, uint8_t minor = 1) {
    return Bytes{char(type), 3, char(minor)} + be(uint32_t(fragment.size()), 2) + fragment;
}

// The defaults give a TLS 1.2 hello that offers 0x002F, only the null compression method and no
// extensions.
struct Hello {
    Hello(uint8_t majorVersion = 3, uint8_t minorVersion = 3, std::vector<uint16_t> offered = {0x002F},
          Bytes compressionMethods = Bytes(1, '\0'), Bytes extensionsBlock = {})
        : major(majorVersion), minor(minorVersion), suites(std::move(offered)),
          compression(std::move(compressionMethods)), extensions(std::move(extensionsBlock)) {}
    uint8_t major, minor;
    std::vector<uint16_t> suites;
    Bytes compression;
    Bytes extensions;   // the whole block with its length; empty for none
};
Bytes helloBody(const Hello& h) {
    Bytes suites;
    for (uint16_t s : h.suites) suites += be(s, 2);
    // Layout: version (2), 32 'r' bytes of random, an empty session id (its length byte 0), the
    // two-byte suite list length, the suites, a one-byte compression count and the methods, then
    // the extensions block as given. The default hello comes to 2+32+1+2+2+1+1 = 41 bytes.
    return Bytes{char(h.major), char(h.minor)} + Bytes(32, 'r') + Bytes(1, '\0') + be(uint32_t(suites.size()), 2) +
           suites + Bytes(1, char(h.compression.size())) + h.compression + h.extensions;
}

struct Record {
    uint8_t type;
    uint8_t minor;
    Bytes payload;
};

// The client end of a socketpair whose other end a server thread serves.
struct Script {
    Script(int policy, CertChainHolder* chain) {
        ok = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0;
        // The server thread starts at once on fds[0] with the given policy; a failed socketpair
        // shows only through ok.
        server.start(fds[0], chain, policy);
    }
    ~Script() {
        ::shutdown(fds[1], SHUT_RDWR);
        server.join();
    }
    // The result of write is discarded, and a short write is not retried.
    void send(const Bytes& bytes) { (void)!write(fds[1], bytes.data(), bytes.size()); }
    bool readExact(size_t n, Bytes& out) {
        out.clear();
        while (out.size() < n) {
            pollfd p{fds[1], POLLIN, 0};
            // Gives up after 20000 ms without data, so a server that stays silent fails the test
            // instead of hanging it.
            if (poll(&p, 1, 20000) <= 0) return false;
            char chunk[4096];
            // Reads no more than is still missing, so the bytes of the following record stay in
            // the socket for the next call.
            const ssize_t got = read(fds[1], chunk, std::min(sizeof chunk, n - out.size()));
            // 0 means the connection ended and a negative value an error; either returns false,
            // leaving out partly filled.
            if (got <= 0) return false;
            out.append(chunk, size_t(got));
        }
        return true;
    }
    // The next record, or false at the end of the connection.
    bool next(Record& r) {
        Bytes header;
        // The header holds content type, major, minor, then the fragment length big-endian in
        // bytes 3 and 4; the major is not kept.
        if (!readExact(5, header)) return false;
        r.type = uint8_t(header[0]);
        r.minor = uint8_t(header[2]);
        return readExact((uint8_t(header[3]) << 8) | uint8_t(header[4]), r.payload);
    }
    // Records up to the one that holds ServerHelloDone, or to an alert or the end.
    std::vector<Record> flight() {
        std::vector<Record> records;
        Record r;
        while (next(r)) {
            records.push_back(r);
            // Stops at an alert (type 21) or at a handshake record ending in 0E 00 00 00, an empty
            // ServerHelloDone. A ServerHelloDone that is not the last message of its record does
            // not stop the loop.
            if (r.type == 21 || (r.type == 22 && r.payload.size() >= 4 &&
                                 r.payload.compare(r.payload.size() - 4, 4, Bytes{14, 0, 0, 0}) == 0))
                break;
        }
        return records;
    }
    std::string serverLog() { return serverLogOf(server.log); }
    int fds[2] = {-1, -1};
    bool ok = false;
    ServerThread server;
};

int alertOf(const std::vector<Record>& records) {
    // The description byte of a two-byte alert that ends the list, otherwise -1; for example,
    // payload 02 2F gives 47.
    return !records.empty() && records.back().type == 21 && records.back().payload.size() == 2
               ? uint8_t(records.back().payload[1])
               : -1;
}

struct HelloCase {
    const char* name;
    int policy;
    Hello hello;
    int answerMinor;   // the ServerHello's version, or -1 for an alert
    // The alert description expected, used only when answerMinor is -1.
    int alert;
    // The suite the ServerHello must name when the hello is answered.
    uint16_t suite;
    // Text the server log must contain for a refused hello; nullptr for answered ones.
    const char* logText;
};

// Each case is one connection: the hello goes out alone, and the first record back is either the
// ServerHello or an alert. Extension blocks carry their own two-byte length, so 00 04 00 00 00 09
// claims a 4-byte block whose one extension says 9 bytes follow.
const HelloCase kHellos[] = {
    {"TLS 1.2 client, TLS 1.0 exact", 31, {}, 1, 0, 0x002F, nullptr},
    {"TLS 1.0 client, TLS 1.2 exact", 33, {3, 1}, -1, 40, 0,
     "Server requires higher TLS version than what client can accept."},
    {"3.4 is answered at 3.3", 0, {3, 4}, 3, 0, 0x002F, nullptr},
    {"major version 2", 0, {2, 0}, -1, 40, 0, "Unexpected SSL/TLS major version number."},
    {"server preference", 0, {3, 3, {0x002F, 0x0035}}, 3, 0, 0x0035, nullptr},
    {"SHA-256 first at TLS 1.2", 0, {3, 3, {0x0035, 0x003C}}, 3, 0, 0x003C, nullptr},
    {"forward secrecy first", 0, {3, 3, {0x003D, 0x0035, 0x0033}}, 3, 0, 0x0033, nullptr},
    {"no Diffie-Hellman in SSL 3.0", 0, {3, 0, {0x0039, 0x002F}}, 0, 0, 0x002F, nullptr},
    {"no Diffie-Hellman without a signature the client takes", 0,
     {3, 3, {0x0039, 0x002F}, Bytes(1, '\0'), Bytes{0, 8, 0, 13, 0, 4, 0, 2, 6, 3}}, 3, 0, 0x002F, nullptr},
    {"Diffie-Hellman signed with SHA-1 where the client lists only that", 0,
     {3, 3, {0x0039, 0x002F}, Bytes(1, '\0'), Bytes{0, 8, 0, 13, 0, 4, 0, 2, 2, 1}}, 3, 0, 0x0039, nullptr},
    {"a signature_algorithms list of odd length", 0,
     {3, 3, {0x0039}, Bytes(1, '\0'), Bytes{0, 7, 0, 13, 0, 3, 0, 1, 2}}, -1, 47, 0,
     "Invalid signature_algorithms extension."},
    {"triple DES before RC4", 0, {3, 1, {0x0004, 0x0005, 0x000A}}, 1, 0, 0x000A, nullptr},
    {"no common suite", 0, {3, 3, {0xC013}}, -1, 40, 0, "Unable to select suitable cipher suite."},
    {"SHA-256 suites need TLS 1.2", 0, {3, 1, {0x003C, 0x000A}}, 1, 0, 0x000A, nullptr},
    {"compression 0x01 only", 0, {3, 3, {0x002F}, Bytes(1, '\1')}, -1, 40, 0,
     "Unable to select suitable compression method."},
    {"empty extensions block", 0, {3, 3, {0x002F}, Bytes(1, '\0'), Bytes(2, '\0')}, 3, 0, 0x002F, nullptr},
    {"extensions block of 2", 0, {3, 3, {0x002F}, Bytes(1, '\0'), Bytes{0, 2, 0, 0}}, -1, 47, 0,
     "Invalid ClientHello extensions length."},
    {"extension past its block", 0, {3, 3, {0x002F}, Bytes(1, '\0'), Bytes{0, 4, 0, 0, 0, 9}}, -1, 47, 0,
     "ClientHello extension runs past the extensions block."},
    {"renegotiation_info with earlier data", 0,
     {3, 3, {0x002F}, Bytes(1, '\0'), Bytes{0, 6, char(0xFF), 1, 0, 2, 1, 'x'}}, -1, 40, 0,
     "The client's renegotiation_info is not empty."},
};

TEST(ScriptedClient, HellosAreAnsweredOrRefused) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    for (const HelloCase& c : kHellos) {
        Script script(c.policy, chain.chain);
        ASSERT_TRUE(script.ok);
        // The hello record itself goes at minor 1; the version the server answers with comes from
        // the hello body.
        script.send(record(22, handshake(1, helloBody(c.hello))));
        const std::vector<Record> records = script.flight();
        ASSERT_FALSE(records.empty()) << c.name;
        if (c.answerMinor < 0) {
            EXPECT_EQ(alertOf(records), c.alert) << c.name;
            EXPECT_NE(script.serverLog().find(c.logText), std::string::npos) << c.name << script.serverLog();
            continue;
        }
        // ServerHello offsets: type at 0, length at 1-3, version at 4-5, random at 6-37, session
        // id length at 38, the suite at 39-40 when that id is empty, and compression at 41, so 42
        // bytes is the least an answer can have.
        const Bytes& hello = records[0].payload;
        ASSERT_GE(hello.size(), 42u) << c.name;
        EXPECT_EQ(hello[0], 2) << c.name;
        EXPECT_EQ(hello[5], c.answerMinor) << c.name;
        EXPECT_EQ(records[0].minor, c.answerMinor) << c.name << ": records go at the version chosen";
        EXPECT_EQ(hello[38], 0) << c.name << ": no session id";
        EXPECT_EQ((uint8_t(hello[39]) << 8) | uint8_t(hello[40]), c.suite) << c.name;
    }
}

// The body stops at each place a field must begin.
TEST(ScriptedClient, TruncatedHellosGetIllegalParameter) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    // The default body is 41 bytes. Each cut stops it where a field would begin: 1 falls inside
    // the version, 34 ends at the random, 35 ends after the session id length, 38 falls inside the
    // one suite, and 39 ends before the compression count.
    const Bytes whole = helloBody(Hello{});
    struct Cut {
        size_t length;
        const char* text;
    };
    const Cut cuts[] = {{1, "ClientHello too short (1)."},
                        {34, "ClientHello too short (2)."},
                        {35, "ClientHello too short (4)."},
                        {38, "ClientHello too short (5)."},
                        {39, "ClientHello too short (6)."}};
    for (const Cut& cut : cuts) {
        Script script(0, chain.chain);
        script.send(record(22, handshake(1, whole.substr(0, cut.length))));
        EXPECT_EQ(alertOf(script.flight()), 47) << cut.text;
        EXPECT_NE(script.serverLog().find(cut.text), std::string::npos) << script.serverLog();
    }
    Script longSessionId(0, chain.chain);
    Bytes body = whole;
    // A session id length of 40 needs 35 + 40 = 75 bytes, more than the 60 sent, which gives
    // message (3).
    body[34] = 40;
    longSessionId.send(record(22, handshake(1, body.substr(0, 60))));
    EXPECT_EQ(alertOf(longSessionId.flight()), 47);
    EXPECT_NE(longSessionId.serverLog().find("ClientHello too short (3)."), std::string::npos);
}

// A CertificateVerify whose signature length does not account for its body, or a Finished
// whose verify data is not the version's length, is refused as it arrives, with the alert
// for a bad parameter.
TEST(ScriptedClient, MalformedCertificateVerifyOrFinishedIsRefused) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    const char* zeroLength = "Zero-length CertificateVerify message";
    const char* wrongLength = "Invalid signature length -- does not match message length + 2.";
    const char* finishedLength = "Invalid Finished message length.";
    struct Case {
        const char* name;
        uint8_t minor;
        uint8_t type;
        Bytes body;
        const char* text;
    };
    // Before TLS 1.2 a CertificateVerify body is a two-byte signature length and the signature;
    // TLS 1.2 puts two algorithm bytes first, so 04 01 00 02 'abc' announces 2 bytes where 3
    // follow. Finished verify data must be 12 bytes at TLS; 36 is SSL 3.0's length.
    const Case cases[] = {
        {"empty, TLS 1.2", 3, 15, Bytes(), zeroLength},
        {"empty, TLS 1.0", 1, 15, Bytes(), zeroLength},
        {"one byte, TLS 1.0", 1, 15, Bytes(1, '\0'), wrongLength},
        {"one byte, TLS 1.2", 3, 15, Bytes(1, '\4'), wrongLength},
        {"length one short, TLS 1.0", 1, 15, Bytes{0, 4} + "abc", wrongLength},
        {"length one over, TLS 1.2", 3, 15, Bytes{4, 1, 0, 2} + "abc", wrongLength},
        {"empty Finished, TLS 1.2", 3, 20, Bytes(), finishedLength},
        {"empty Finished, TLS 1.0", 1, 20, Bytes(), finishedLength},
        {"Finished one byte short, TLS 1.2", 3, 20, Bytes(11, 'f'), finishedLength},
        {"Finished one byte over, TLS 1.1", 2, 20, Bytes(13, 'f'), finishedLength},
        {"Finished of SSL 3.0's length, TLS 1.0", 1, 20, Bytes(36, 'f'), finishedLength},
    };
    // Each case first gets the server's flight at c.minor, then sends one CertificateVerify (type
    // 15) or Finished (type 20) at that record version.
    for (const Case& c : cases) {
        Script script(0, chain.chain);
        ASSERT_TRUE(script.ok);
        Hello hello;
        hello.minor = c.minor;
        script.send(record(22, handshake(1, helloBody(hello))));
        ASSERT_FALSE(script.flight().empty()) << c.name;
        // The message follows the server's flight directly, and the expected log texts are those
        // of the length checks.
        script.send(record(22, handshake(c.type, c.body), c.minor));
        EXPECT_EQ(alertOf(script.flight()), 47) << c.name;
        EXPECT_NE(script.serverLog().find(c.text), std::string::npos) << c.name << script.serverLog();
    }
}

// Secure renegotiation is announced by an empty renegotiation_info or the suite 0x00FF;
// only then does the ServerHello carry the (empty) extension.
TEST(ScriptedClient, RenegotiationInfoIsEchoedOnlyWhenOffered) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    // The block length 00 05, extension type FF 01, extension length 00 01, then a
    // renegotiated_connection of length zero.
    const Bytes emptyInfo = Bytes{0, 5, char(0xFF), 1, 0, 1, 0};
    struct Case {
        Hello hello;
        bool echoed;
    };
    // A plain hello, one with 0x00FF among its suites, and a TLS 1.0 hello carrying the empty
    // extension.
    const Case cases[] = {{{3, 3, {0x002F}}, false},
                          {{3, 3, {0x002F, 0x00FF}}, true},
                          {{3, 1, {0x002F}, Bytes(1, '\0'), emptyInfo}, true}};
    for (const Case& c : cases) {
        Script script(0, chain.chain);
        script.send(record(22, handshake(1, helloBody(c.hello))));
        const std::vector<Record> records = script.flight();
        ASSERT_FALSE(records.empty());
        const Bytes& payload = records[0].payload;
        // The ServerHello body is 38 bytes without extensions (2+32+1+2+1) and 45 with the 7-byte
        // block, which starts at 4 + 38 = 42 and must equal emptyInfo byte for byte.
        const uint32_t length = (uint8_t(payload[2]) << 8) | uint8_t(payload[3]);
        EXPECT_EQ(length, c.echoed ? 45u : 38u);
        if (c.echoed) {
            EXPECT_EQ(payload.substr(42, 7), emptyInfo);
        }
    }
}

// An SSL 2.0 ClientHello of 46 bytes, version 3.1, with seven cipher specs and a
// 16-byte challenge.
TEST(ScriptedClient, Ssl2HelloIsAnsweredAtItsVersion) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    Script script(0, chain.chain);
    // Seven three-byte specs; the five that begin with 00 carry the TLS suites 0x002F, 0x0035,
    // 0x000A, 0x0005 and 0x0004.
    const Bytes specs = Bytes{1, 0, char(0x80), 7, 0, char(0xC0), 0, 0, 0x2F, 0, 0, 0x35, 0, 0, 0x0A, 0, 0, 5, 0, 0, 4};
    // Message type 1, version 3.1, spec length 21 (7 * 3), an empty session id and challenge
    // length 16; 9 + 21 + 16 = 46 bytes.
    const Bytes message = Bytes{1, 3, 1, 0, 21, 0, 0, 0, 16} + specs + Bytes(16, 'c');
    ASSERT_EQ(message.size(), 46u);
    // The two-byte SSL 2.0 header: the high bit set on the first byte and the length, 46, in the
    // second.
    script.send(Bytes{char(0x80), char(message.size())} + message);
    const std::vector<Record> records = script.flight();
    ASSERT_FALSE(records.empty()) << script.serverLog();
    const Bytes& hello = records[0].payload;
    ASSERT_GE(hello.size(), 42u) << script.serverLog();
    EXPECT_EQ(hello[0], 2);
    EXPECT_EQ(hello[5], 1);
    // Answered at minor 1 with 0x0035, the server's pick among the TLS suites offered.
    EXPECT_EQ((uint8_t(hello[39]) << 8) | uint8_t(hello[40]), 0x0035);
}

// The group p from the ServerKeyExchange of a flight, or empty.
Bytes dhPrimeOf(const std::vector<Record>& records) {
    // Handshake messages can share a record, so the payloads are joined before the walk.
    Bytes messages;
    for (const Record& r : records)
        if (r.type == 22) messages += r.payload;
    // Each message is a type byte and a three-byte length, stepped over 4 + length at a time. Type
    // 12 is ServerKeyExchange, whose parameters begin with p's two-byte length; the walk returns
    // empty if no such message is found.
    for (size_t at = 0; at + 6 <= messages.size();) {
        const size_t length =
            (uint8_t(messages[at + 1]) << 16) | (uint8_t(messages[at + 2]) << 8) | uint8_t(messages[at + 3]);
        if (messages[at] == 12) {
            const size_t pLength = (uint8_t(messages[at + 4]) << 8) | uint8_t(messages[at + 5]);
            return messages.substr(at + 6, pLength);
        }
        at += 4 + length;
    }
    return Bytes();
}

// A client value of 1, p - 1 or p would give a secret anybody knows; a value that does
// not fill its announced length is no value at all.
TEST(ScriptedClient, DiffieHellmanValuesThatGiveTheSecretAwayAreRefused) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    const char* weak = "The client's Diffie-Hellman value is not acceptable.";
    struct Case {
        const char* name;
        std::function<Bytes(const Bytes& p)> body;
        const char* text;
    };
    // Each body is a ClientKeyExchange holding a two-byte length and the value. p is odd, so its
    // last byte is not 0 and lowering it gives p - 1 with no borrow. The last case announces 5
    // bytes and carries 1.
    const Case cases[] = {
        {"one", [](const Bytes&) { return be(1, 2) + Bytes(1, '\1'); }, weak},
        {"p - 1", [](Bytes p) { p.back() = char(p.back() - 1); return be(uint32_t(p.size()), 2) + p; }, weak},
        {"p", [](const Bytes& p) { return be(uint32_t(p.size()), 2) + p; }, weak},
        {"empty", [](const Bytes&) { return be(0, 2); }, weak},
        {"a length past the value", [](const Bytes&) { return be(5, 2) + Bytes(1, '\2'); },
         "Invalid ClientKeyExchange length."},
    };
    for (const Case& c : cases) {
        Script script(0, chain.chain);
        ASSERT_TRUE(script.ok);
        Hello hello;
        // With 0x0067 the flight carries a ServerKeyExchange holding the group.
        hello.suites = {0x0067};
        script.send(record(22, handshake(1, helloBody(hello))));
        const Bytes p = dhPrimeOf(script.flight());
        // A 256-byte p, that is, a 2048-bit group.
        ASSERT_EQ(p.size(), 256u) << c.name << script.serverLog();
        // Type 16 is ClientKeyExchange, sent at record version 3.3 because the default hello asks
        // for TLS 1.2.
        script.send(record(22, handshake(16, c.body(p)), 3));
        EXPECT_EQ(alertOf(script.flight()), 47) << c.name;
        EXPECT_NE(script.serverLog().find(c.text), std::string::npos) << c.name << script.serverLog();
    }
}

// The rest of a TLS 1.2 handshake with AES128-SHA, done by hand so the client can send
// key exchanges no real client would.
struct KeyExchangeScript : Script {
    using Script::Script;
    // SHA-256 over every handshake message sent or received, in order, for the client's Finished.
    TlsDigest transcript;
    // Matches the 32 'r' bytes helloBody always writes.
    Bytes clientRandom = Bytes(32, 'r');
    Bytes serverRandom;
    rsa_key serverKey;
    // Length of the server's RSA modulus in bytes, set by hello().
    uint32_t k = 0;

    bool hello() {
        // Has to run before keyExchangeAndFinished: it sends the default hello and reads the
        // server's flight into the transcript, serverRandom and serverKey.
        transcript.start(hash_id::kSha256);
        const Bytes message = handshake(1, helloBody(Hello{}));
        transcript.update(message.data(), uint32_t(message.size()));
        send(record(22, message));
        Bytes messages;
        // Any alert in the flight makes hello() fail.
        for (const Record& r : flight()) {
            if (r.type != 22) return false;
            messages += r.payload;
        }
        transcript.update(messages.data(), uint32_t(messages.size()));
        if (messages.size() < 60) return false;
        // ServerHello's random follows its 4-byte header and 2-byte version.
        serverRandom = messages.substr(6, 32);
        // Certificate: 4-byte header, 3-byte list length, 3-byte length of the first.
        const size_t certAt = 4 + ((uint8_t(messages[2]) << 8) | uint8_t(messages[3]));
        // certAt steps over the ServerHello's header and body, reading only the low two bytes of
        // its three-byte length.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(messages.data());
        const uint32_t certLength = (bytes[certAt + 7] << 16) | (bytes[certAt + 8] << 8) | bytes[certAt + 9];
        Logger log;
        TarnvikX509Holder* cert = TarnvikX509Holder::createFromDer(bytes + certAt + 10, certLength, log);
        if (cert == nullptr) return false;
        DataBuffer publicKey;
        bool notPkcs1 = false;
        const bool keyOk = cert->getX509()->x509_getPublicKey(publicKey, log) &&
                           RsaPubKeyDerToKey(publicKey, serverKey, notPkcs1, log);
        // cert is deleted whether or not the key was read from it.
        delete cert;
        // Rounded up to whole bytes: a 2048-bit modulus gives (2048 + 7) / 8 = 256.
        k = uint32_t((serverKey.getModulusBits() + 7) / 8);
        return keyOk;
    }

    // How the client's Finished is sent: correct, with one bit of the verify data flipped, or with
    // one bit of the protected record flipped.
    enum Finished { kRight, kWrongVerifyData, kWrongMac };
    // block: the whole PKCS#1 block the client encrypts (k bytes).
    void keyExchangeAndFinished(const Bytes& block, const Bytes& secret, Finished how) {
        DataBuffer encrypted;
        Logger log;
        // Raw RSA with the server's public key on a block the caller has already padded, which
        // lets a wrongly padded block be sent.
        rsaExptMod(block.data(), k, 0, serverKey, true, encrypted, log);
        // The TLS 1.2 ClientKeyExchange for RSA: the ciphertext's two-byte length (k), then the
        // ciphertext.
        const Bytes exchange =
            handshake(16, be(k, 2) + Bytes(reinterpret_cast<const char*>(encrypted.getData()), encrypted.getSize()));
        transcript.update(exchange.data(), uint32_t(exchange.size()));
        uint8_t master[48];
        DataBuffer preMaster;
        preMaster.append(secret.data(), uint32_t(secret.size()));
        // The master secret comes from secret, what the client believes it sent, not from what the
        // block holds; for a bad block the two differ.
        TlsProtocol::computeMasterSecretFor(3, preMaster, reinterpret_cast<const uint8_t*>(clientRandom.data()),
                                            reinterpret_cast<const uint8_t*>(serverRandom.data()), master);
        uint8_t seed[64], keys[104], hash[32], verify[12];
        memcpy(seed, serverRandom.data(), 32);
        memcpy(seed + 32, clientRandom.data(), 32);
        // The key block for AES128-SHA is 104 = 2*20 MAC + 2*16 key + 2*16 IV bytes, laid out as
        // client MAC at 0, server MAC at 20, client key at 40, server key at 56, client IV at 72
        // and server IV at 88. The seed is the server random followed by the client random.
        TlsPrf::prf12(master, 48, "key expansion", seed, 64, keys, sizeof keys);
        // The hash is taken from a copy, so the running transcript is not finished; it covers
        // ClientHello, the server's flight and ClientKeyExchange.
        TlsDigest copy = transcript;
        copy.finish(hash);
        TlsPrf::prf12(master, 48, "client finished", hash, 32, verify, 12);
        // Flipping a bit of the verify data leaves the record itself well formed.
        if (how == kWrongVerifyData) verify[0] ^= 1;
        const TlsSuiteParams* suite = TlsCipherSuites::paramsOf(0x00, 0x2F);
        TlsSecurityParams* protection = TlsSecurityParams::createNew();
        // Only the client's write side is set up: MAC key at 0, cipher key at 40, IV at 72.
        protection->install(suite->macHashId, keys, 20, suite->cipher, true, keys + 40, 16, keys + 72, 16, true, 3);
        TlsProtocol writer;
        writer.installWriteParams(protection);
        const Bytes finished = handshake(20, Bytes(reinterpret_cast<const char*>(verify), 12));
        DataBuffer fragment;
        writer.encryptFragment(22, 3, 3, reinterpret_cast<const uint8_t*>(finished.data()), uint32_t(finished.size()),
                               fragment, log);
        // Flips a bit 20 bytes from the end of the encrypted fragment, so the server receives a
        // record other than the one protected.
        if (how == kWrongMac) fragment.getData()[fragment.getSize() - 20] ^= 1;
        // ClientKeyExchange, ChangeCipherSpec (type 20, the single byte 01) and the encrypted
        // Finished go out in one write.
        send(record(22, exchange, 3) + record(20, Bytes(1, '\1'), 3) +
             record(22, Bytes(reinterpret_cast<const char*>(fragment.getData()), fragment.getSize()), 3));
    }
};

// 00 02, nonzero padding, 00, then the secret: a block as a client makes it.
Bytes pkcs1Block(uint32_t k, const Bytes& secret) {
    // k - 3 - secret.size() padding bytes make the block exactly k long: for k = 256 and a 48-byte
    // secret, 2 + 205 + 1 + 48 = 256.
    Bytes block = Bytes{0, 2} + Bytes(k - 3 - secret.size(), char(0x5A)) + Bytes(1, '\0') + secret;
    return block;
}

TEST(ScriptedClient, UndecryptableSecretsEndLikeAWrongFinished) {
    ASSERT_TRUE(TlsTestPki::get().ok);
    Logger chainLog;
    ChainRef chain(localhostChain(chainLog));
    // 48 bytes beginning with 3,3, the version the default hello offers.
    const Bytes secret = Bytes{3, 3} + Bytes(46, 's');

    // The client knows the secret: a right Finished completes, a wrong one is refused,
    // whether its verify data or its protection is wrong.
    std::string wrongMacLog;
    for (auto how : {KeyExchangeScript::kRight, KeyExchangeScript::kWrongVerifyData, KeyExchangeScript::kWrongMac}) {
        KeyExchangeScript script(0, chain.chain);
        ASSERT_TRUE(script.hello()) << script.serverLog();
        script.keyExchangeAndFinished(pkcs1Block(script.k, secret), secret, how);
        Record r;
        ASSERT_TRUE(script.next(r)) << script.serverLog();
        const bool right = how == KeyExchangeScript::kRight;
        // After a right Finished the server's next record is its ChangeCipherSpec (type 20); after
        // a wrong one it is an alert (21) with description 40.
        EXPECT_EQ(r.type, right ? 20 : 21) << "the first thing the server sends after its flight";
        if (!right) {
            EXPECT_EQ(uint8_t(r.payload[1]), 40) << how;
        }
        script.server.join();
        // Kept as the reference log: a known secret whose Finished arrived damaged.
        if (how == KeyExchangeScript::kWrongMac) wrongMacLog = script.serverLog();
    }

    struct Bad {
        const char* name;
        Bytes secret;     // what the client believes it sent
        bool badPadding;
    };
    // Each block gives the server nothing it can take as the premaster secret: block type 01
    // instead of 02, a 47-byte secret, or version bytes 3,1 where the hello offered 3,3. The
    // client still builds its Finished from the secret it believes it sent.
    const Bad bad[] = {
        {"bad padding", secret, true},
        {"secret of 47 bytes", Bytes{3, 3} + Bytes(45, 's'), false},
        {"wrong version bytes", Bytes{3, 1} + Bytes(46, 's'), false},
    };
    std::vector<std::string> logs;
    for (const Bad& b : bad) {
        KeyExchangeScript script(0, chain.chain);
        ASSERT_TRUE(script.hello()) << script.serverLog();
        Bytes block = pkcs1Block(script.k, b.secret);
        if (b.badPadding) block[1] = 1;
        script.keyExchangeAndFinished(block, b.secret, KeyExchangeScript::kRight);
        Record r;
        ASSERT_TRUE(script.next(r)) << b.name;
        EXPECT_EQ(r.type, 21) << b.name << ": nothing but the alert";
        EXPECT_EQ(uint8_t(r.payload[1]), 40) << b.name;
        // After the alert the server closes, so no further record arrives.
        EXPECT_FALSE(script.next(r)) << b.name << ": and the connection ends";
        script.server.join();
        logs.push_back(script.serverLog());
        EXPECT_NE(logs.back().find("Verify data in client FINISHED message is invalid."), std::string::npos);
    }
    // The log says no more than for a known secret whose Finished arrived damaged.
    for (const std::string& log : logs) EXPECT_EQ(log, wrongMacLog);
}

}  // namespace
