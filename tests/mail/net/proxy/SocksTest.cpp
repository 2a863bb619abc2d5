// The SOCKS handshakes against a scripted server: the exact bytes it reads, and the
// replies real servers do not give on demand (bound address types 3 and 4, short
// replies).
#include <gtest/gtest.h>

#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "mail/TestHex.h"
#include "mail/net/proxy/FakeProxy.h"
#include "net/proxy/ClsSocksClient.h"
#include "net/proxy/SocksConnect.h"
#include "net/socket/TarnvikSocket.h"

namespace {

// Reads one byte per recv so it never takes bytes meant for a later step. It stops at n bytes or
// when recv returns 0 or fails, so a client that closes early leaves a shorter string.
std::string readExactly(int fd, size_t n) {
    std::string bytes;
    char byte;
    while (bytes.size() < n && ::recv(fd, &byte, 1, 0) == 1) bytes += byte;
    return bytes;
}

// A SOCKS server that reads the sizes given and answers the replies, in turn, and
// records what it read as hex; then it closes the connection.
struct SocksScript {
    // Each pair is the number of bytes to read, then the reply to send. The reply goes out even
    // when the read came up short.
    std::vector<std::pair<size_t, std::string>> steps;
};

class FakeSocks {
public:
    explicit FakeSocks(SocksScript script)
        : m_peer(m_listener, [this, script](int fd) {
              for (const auto& step : script.steps) {
                  m_read += toHex(readExactly(fd, step.first)) + " ";
                  // A failed send ends the script early, for example once the client has already
                  // gone.
                  if (!sendAll(fd, step.second)) return;
              }
          }) {}
    uint16_t port() const { return m_listener.port(); }
    // Joins the peer first, so m_read is complete and no longer written by the peer's thread.
    std::string read() {
        m_peer.join();
        return m_read;
    }

private:
    LoopbackListener m_listener;
    std::string m_read;
    ScriptedPeer m_peer;
};

struct Result {
    bool ok;
    std::string log;
};

Result socks(int version, uint16_t port, const char* target, const char* user, const char* password,
             TarnvikSocket& socket) {
    ClsSocksClient settings;
    settings.put_Hostname("127.0.0.1");
    settings.put_Port(port);
    settings.put_Version(version);
    settings.put_Username(user);
    settings.put_Password(password);
    Logger log;
    SocketParams status;
    bool dnsFailed = false;
    int failReason = 0;
    // Version 4 selects Socks4Connect and any other version selects Socks5Connect. Both are asked
    // for target port 587.
    const bool ok = version == 4 ? Socks4Connect(socket, target, 587, false, nullptr, 20000, 20000, status, log,
                                                 dnsFailed, failReason, settings)
                                 : Socks5Connect(socket, target, 587, false, nullptr, 20000, 20000, status, log,
                                                 dnsFailed, failReason, settings);
    // The log text is returned so each case can look for the message its failure path writes.
    return {ok, logText(log)};
}

struct Socks5Case {
    const char* what;
    const char* target;
    const char* user;
    const char* password;
    SocksScript script;
    bool ok;
    const char* read;     // what the server read, as hex groups
    const char* logged;
};

TEST(Socks5, HandshakesAndReplies) {
    // The granted replies are 10, 11 and 4 + 16 + 2 = 22 bytes long.
    const std::string granted4 = std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x12\x34", 10);
    const std::string granted3 = std::string("\x05\x00\x00\x03\x04host\x12\x34", 11);
    const std::string granted6 = std::string("\x05\x00\x00\x04", 4) + std::string(16, '\x01') + "\x12\x34";
    // Each read size follows the request the client must send. The greeting is 3 bytes with one
    // method offered and 4 with two. An IPv4 request is 4 + 4 + 2 = 10 bytes, and a name request
    // is 4 + 1 + length + 2: 19 for "mail.example", 8 for "t", and 16 for "1.2.3.4.x", which is
    // sent as a name. The login message is 1 + 1 + 2 + 1 + 2 = 7 for "ab" and "pw". Each recorded
    // group is twice its byte count in hex, followed by a space.
    const Socks5Case cases[] = {
        {"IPv4 target, no login", "10.1.2.3", "", "", {{{3, std::string("\x05\x00", 2)}, {10, granted4}}}, true,
         "050100 050100010a010203024b ", "requesting No-Authentication"},
        {"name target, bound domain name", "mail.example", "", "",
         {{{3, std::string("\x05\x00", 2)}, {19, granted3}}}, true, "050100 050100030c6d61696c2e6578616d706c65024b ",
         "domainNameLen"},
        {"bound IPv6 address", "10.1.2.3", "", "", {{{3, std::string("\x05\x00", 2)}, {10, granted6}}}, true,
         "050100 050100010a010203024b ", "SOCKS5 server is allowing no authentication."},
        {"login accepted", "1.2.3.4.x", "ab", "pw",
         {{{4, std::string("\x05\x02", 2)}, {7, std::string("\x01\x00", 2)}, {16, granted4}}}, true,
         "05020002 01026162027077 050100030931", "selected username/password"},
        {"login refused", "t", "ab", "pw", {{{4, std::string("\x05\x02", 2)}, {7, std::string("\x01\x01", 2)}}},
         false, "05020002 01026162027077 ", "SOCKS5 server rejected username/password"},
        {"user without password asked to log in", "t", "ab", "", {{{3, std::string("\x05\x02", 2)}}}, false,
         "050100 ", "SOCKS5 password is empty."},
        {"no acceptable method", "t", "", "", {{{3, std::string("\x05\xff", 2)}}}, false, "050100 ",
         "No acceptable SOCKS5 methods"},
        {"target refused", "t", "", "",
         {{{3, std::string("\x05\x00", 2)}, {8, std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10)}}}, false,
         "050100 050100030174024b ", "SOCKS5 server rejected connection request"},
        {"unknown bound address type", "t", "", "",
         {{{3, std::string("\x05\x00", 2)}, {8, std::string("\x05\x00\x00\x09", 4)}}}, false,
         "050100 050100030174024b ", "Invalid response from SOCKS5 server"},
        {"reply cut short", "t", "", "", {{{3, std::string("\x05\x00", 2)}, {8, std::string("\x05\x00", 2)}}}, false,
         "050100 050100030174024b ", "Failed to receive response from SOCKS5 server.."},
        {"bound IPv6 address cut short", "t", "", "",
         {{{3, std::string("\x05\x00", 2)}, {8, std::string("\x05\x00\x00\x04", 4) + std::string(9, '\1')}}}, false,
         "050100 050100030174024b ", "Failed to receive IPv6 address from SOCKS5 server."},
    };
    // A new scripted server for each case, so one case's leftover bytes cannot reach the next.
    for (const auto& c : cases) {
        FakeSocks fake(c.script);
        Result r;
        {
            TarnvikSocket socket;
            r = socks(5, fake.port(), c.target, c.user, c.password, socket);
        }
        EXPECT_EQ(r.ok, c.ok) << c.what << r.log;
        EXPECT_NE(r.log.find(c.logged), std::string::npos) << c.what << r.log;
        std::string expected = c.read;
        // Only the prefix is compared, so an expected read may stop partway through a group, as in
        // the "login accepted" case.
        EXPECT_EQ(fake.read().substr(0, expected.size()), expected) << c.what;
    }
}

TEST(Socks5, TargetsRefusedBeforeAnythingIsSent) {
    struct Case { const char* target; const char* user; const char* error; };
    // 256 bytes, one more than fits in the single length byte.
    const std::string longName(256, 'n');
    const Case cases[] = {
        {"10.0.0.256", "", "Invalid SOCKS5 destination IP address"},
        {"1.2.3.4.5", "", "Invalid SOCKS5 destination IP address"},
        {"1.2.3", "", "Invalid SOCKS5 destination IP address"},
        {"  ", "", "No target hostname for SOCKS5 connection."},
        {longName.c_str(), "", "SOCKS5 destination domain name is longer than 255 bytes."},
        {"t", longName.c_str(), "SOCKS5 username is longer than 255 bytes."},
    };
    // The listener is never accepted from during the loop, so any client that had connected would
    // still be waiting in its backlog.
    LoopbackListener listener;
    for (const auto& c : cases) {
        TarnvikSocket socket;
        const Result r = socks(5, listener.port(), c.target, c.user, "pw", socket);
        EXPECT_FALSE(r.ok) << c.target;
        EXPECT_NE(r.log.find(c.error), std::string::npos) << c.target << r.log;
    }
    // Nothing arrives within 200 ms, which means no case got as far as connecting.
    EXPECT_LT(listener.acceptOne(200), 0) << "nothing connected";
}

TEST(Socks4, RequestBytesAndReplies) {
    struct Case { const char* user; std::string reply; bool ok; const char* read; const char* logged; };
    const Case cases[] = {
        {"", std::string("\x00\x5a\0\0\0\0\0\0", 8), true, "0401024b0a01020300 ", "socksUsername"},
        {"bob", std::string("\x00\x5a\0\0\0\0\0\0", 8), true, "0401024b0a010203626f6200 ", "socksUsername"},
        {"", std::string("\x00\x5b\0\0\0\0\0\0", 8), false, "0401024b0a01020300 ", "SOCKS4 connect request denied."},
        {"", std::string("\x00\x5a", 2), false, "0401024b0a01020300 ",
         "Failed to receive reply to SOCKS4 connect request."},
    };
    for (const auto& c : cases) {
        // A single step reads 9 + the length of the user bytes, which is 9 for "" and 12 for
        // "bob", and then answers the reply.
        FakeSocks fake({{{9 + std::strlen(c.user), c.reply}}});
        Result r;
        {
            TarnvikSocket socket;
            r = socks(4, fake.port(), "10.1.2.3", c.user, "", socket);
        }
        // Unlike the SOCKS5 test, the whole record must match here, so a request longer than
        // expected also fails.
        EXPECT_EQ(r.ok, c.ok) << c.read << r.log;
        EXPECT_NE(r.log.find(c.logged), std::string::npos) << r.log;
        EXPECT_EQ(fake.read(), c.read);
    }
}

}  // namespace
