// The CONNECT exchange against a scripted proxy: the exact requests the proxy reads,
// the judgement of its answers, and the bounds on what is read.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "foundation/StringBuffer.h"
#include "mail/net/proxy/FakeProxy.h"
#include "mail/net/proxy/NtlmTestSupport.h"
#include "net/proxy/ClsHttpProxyClient.h"
#include "net/proxy/HttpProxyConnect.h"
#include "net/proxy/SystemProxy.h"
#include "net/socket/TarnvikSocket.h"

namespace {

// The exact bytes the proxy must read for a CONNECT to mail.example:587 without credentials;
// authenticated requests add their header just before Host.
const char kPlainRequest[] =
    "CONNECT mail.example:587 HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n"
    "Host: mail.example\r\n\r\n";
const char kEstablished[] = "HTTP/1.0 200 Connection established\r\n\r\n";
const char k407Basic[] = "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n\r\n";

// Aims the settings at the loopback proxy and asks for a tunnel to mail.example:587 with 20-second
// timeouts. failReason starts at -1 and must be 0 after every call, refused tunnels included.
bool connectThrough(uint16_t proxyPort, ClsHttpProxyClient& settings, TarnvikSocket& socket, Logger& log) {
    settings.put_Hostname("127.0.0.1");
    settings.put_Port(proxyPort);
    SocketParams status;
    bool dnsFailed = false;
    int failReason = -1;
    const bool ok = httpProxyConnect(false, socket, "mail.example", 587, false, nullptr, 20000, 20000, status, log,
                                     dnsFailed, failReason, settings);
    EXPECT_EQ(failReason, 0);
    return ok;
}

bool logged(Logger& log, const char* text) { return logText(log).find(text) != std::string::npos; }

TEST(HttpProxy, PlainConnectOpensTheTunnel) {
    // One step: accept a connection, read the CONNECT and answer 200. After that the fake echoes,
    // which tunnelEchoes uses to show the socket now reaches the far end.
    FakeHttpProxy fake({{true, kEstablished}});
    ClsHttpProxyClient settings;
    TarnvikSocket socket;
    Logger log;
    ASSERT_TRUE(connectThrough(fake.port(), settings, socket, log)) << logText(log);
    EXPECT_TRUE(tunnelEchoes(socket));
    // Closing the client ends the fake's echo loop so join returns; requests() is read only after
    // join because the fake's thread fills it.
    socket.closeSocketNow();
    fake.join();
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0], kPlainRequest);
    EXPECT_TRUE(logged(log, "No proxy authentication method specified."));
}

TEST(HttpProxy, BasicAfter407ResendsOnANewConnectionWithMaskedLog) {
    // Runs once quiet and once verbose, because only verbose logging may show the credentials.
    for (bool verbose : {false, true}) {
        // After the 407 the client must come back on a new connection, which the second step
        // accepts.
        FakeHttpProxy fake({{true, k407Basic}, {true, kEstablished}});
        ClsHttpProxyClient settings;
        // Spaces around the method name and lower case still select Basic.
        settings.put_AuthMethod(" basic ");
        settings.put_Username("usér");
        // The é is sent as UTF-8 bytes c3 a9 and the colon inside the password is kept, since
        // Basic joins user:password before encoding.
        settings.put_Password("pa:ss");
        TarnvikSocket socket;
        Logger log;
        log.verboseLogging = verbose;
        ASSERT_TRUE(connectThrough(fake.port(), settings, socket, log)) << logText(log);
        socket.closeSocketNow();
        fake.join();
        // The 407 and the 200 each came on their own connection.
        EXPECT_EQ(fake.connections(), 2);
        // The first request already carries the credentials, as the method was named.
        const std::string credentials = base64("us\xC3\xA9r:pa:ss");
        const std::string withAuth = std::string(kPlainRequest).insert(
            std::string(kPlainRequest).find("Host:"), "Proxy-Authorization: Basic " + credentials + "\r\n");
        ASSERT_EQ(fake.requests().size(), 2u);
        EXPECT_EQ(fake.requests()[0], withAuth);
        EXPECT_EQ(fake.requests()[1], withAuth);
        // Verbose logs show the Base64 credentials; quiet logs show them masked with asterisks.
        EXPECT_EQ(logged(log, credentials.c_str()), verbose);
        EXPECT_EQ(logged(log, "Proxy-Authorization: Basic ****"), !verbose);
    }
}

// requests is how many CONNECT requests the fake should have read before the client gave up.
struct RefusalCase {
    const char* what;
    const char* authMethod;
    const char* username;
    std::vector<ProxyStep> steps;
    const char* error;
    // Compared against fake.requests().size() after join.
    size_t requests;
};

TEST(HttpProxy, AnswersThatDoNotOpenTheTunnel) {
    // A 407 with a chunked body of 5 and 3 bytes and a closing 0 chunk, sent twice; the client
    // must read each body whole before it can judge the next reply.
    std::string chunked407 = std::string("HTTP/1.1 407 Auth\r\nTransfer-Encoding: chunked\r\n") +
                             "Proxy-Authenticate: Basic realm=\"x\"\r\n\r\n5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n";
    // The 401 is not a 407, so no retry follows; status 2000 has four digits and is not a success;
    // 70000 header bytes with no blank line must end the read; the chunk sizes 7FFFFFFF alone, and
    // 80000 plus 80001 (0x100001 in total), must be refused before their bytes arrive.
    const RefusalCase cases[] = {
        {"Basic with an empty user name meets two 407s", "Basic", "", {{true, k407Basic}, {true, k407Basic}},
         "The HTTP proxy refused the Basic credentials.", 2},
        {"a wrong password", "Basic", "u", {{true, "HTTP/1.0 401 Unauthorized\r\n\r\n"}},
         "Non-success CONNECT response.", 1},
        {"status 2000", "", "", {{true, "HTTP/1.1 2000 OK\r\n\r\n"}}, "Non-success CONNECT response.", 1},
        {"chunked 407s read whole, twice", "", "", {{true, chunked407}, {true, chunked407}},
         "The HTTP proxy refused the Basic credentials.", 2},
        {"a header that never ends", "", "", {{true, "HTTP/1.1 200 OK\r\n" + std::string(70000, 'x')}},
         "Failed to read CONNECT response.", 1},
        {"a chunk beyond the body bound", "", "",
         {{true, "HTTP/1.1 407 A\r\nTransfer-Encoding: chunked\r\n\r\n7FFFFFFF\r\n" + std::string(100, 'x')}},
         "Chunked HTTP proxy response is too large.", 1},
        {"chunks that add up past the bound", "", "",
         {{true, "HTTP/1.1 407 A\r\nTransfer-Encoding: chunked\r\n\r\n80000\r\n" + std::string(0x80000, 'x') +
                     "\r\n80001\r\n" + std::string(100, 'x')}},
         "Chunked HTTP proxy response is too large.", 1},
    };
    for (const auto& c : cases) {
        FakeHttpProxy fake(c.steps);
        ClsHttpProxyClient settings;
        settings.put_AuthMethod(c.authMethod);
        settings.put_Username(c.username);
        Logger log;
        {
            // The socket is destroyed at the end of this block, which closes the connection, ends
            // the fake's echo loop and lets join return.
            TarnvikSocket socket;
            EXPECT_FALSE(connectThrough(fake.port(), settings, socket, log)) << c.what;
        }
        fake.join();
        EXPECT_TRUE(logged(log, c.error)) << c.what << logText(log);
        EXPECT_EQ(fake.requests().size(), c.requests) << c.what;
    }
}

TEST(HttpProxy, NoProxyHostOrPort) {
    ClsHttpProxyClient settings;
    // Port 0 counts as no proxy even though a host name is set, so hasHttpProxy is false and the
    // connect is refused.
    settings.put_Port(0);
    settings.put_Hostname("proxy.example");
    TarnvikSocket socket;
    Logger log;
    SocketParams status;
    bool dnsFailed = false;
    int failReason = 0;
    EXPECT_FALSE(settings.hasHttpProxy());
    EXPECT_FALSE(httpProxyConnect(false, socket, "t", 25, false, nullptr, 1000, 1000, status, log, dnsFailed,
                                  failReason, settings));
    EXPECT_TRUE(logged(log, "No HTTP proxy hostname and/or port"));
}

// A 407 carrying a Base64 TYPE2 challenge, then the given body header and body; the client must
// read the body off before it sends TYPE3 on the same connection.
std::string ntlmChallengeReply(const std::string& bodyHeader, const std::string& body) {
    return "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM " +
           base64(type2Message(0x88205, "\x01\x23\x45\x67\x89\xab\xcd\xef")) + "\r\n" + bodyHeader + "\r\n" + body;
}

// connections is how many TCP connections the fake should have accepted.
struct NtlmCase {
    const char* what;
    const char* authMethod;
    std::vector<ProxyStep> steps;
    bool ok;
    int connections;
};

TEST(HttpProxy, NtlmInTwoRoundsOnOneConnection) {
    // The body length matches the Content-Length: 3045 header given with it.
    const std::string body(3045, 'b');
    const std::string sized = ntlmChallengeReply("Content-Length: 3045\r\n", body);
    const std::string chunked = ntlmChallengeReply("Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n0\r\n\r\n");
    // A 407 naming NTLM with no challenge: the client must switch to NTLM even though Basic was
    // set.
    const std::string only407 = "HTTP/1.1 407 A\r\nProxy-Authenticate: NTLM\r\n\r\n";
    // A step with newConnection false keeps the connection, so TYPE3 has to go where TYPE2 came
    // from; in the Basic case the plain request, then TYPE1 on a second connection, makes 2
    // connections.
    const NtlmCase cases[] = {
        {"challenge with a Content-Length body", "NTLM", {{true, sized}, {false, kEstablished}}, true, 1},
        {"challenge with a chunked body", "ntlm", {{true, chunked}, {false, kEstablished}}, true, 1},
        {"HTTP/1.0 407 after TYPE3 is a refusal", "NTLM", {{true, sized}, {false, "HTTP/1.0 407 No\r\n\r\n"}}, false,
         1},
        {"a 407 offering only NTLM switches from Basic", "Basic",
         {{true, only407}, {true, sized}, {false, kEstablished}}, true, 2},
    };
    for (const auto& c : cases) {
        FakeHttpProxy fake(c.steps);
        ClsHttpProxyClient settings;
        settings.put_AuthMethod(c.authMethod);
        settings.put_Username("User");
        settings.put_Password("Password");
        settings.put_Domain("Domain");
        Logger log;
        {
            TarnvikSocket socket;
            EXPECT_EQ(connectThrough(fake.port(), settings, socket, log), c.ok) << c.what << logText(log);
            if (c.ok) {
                EXPECT_TRUE(tunnelEchoes(socket)) << c.what;
            }
        }
        fake.join();
        EXPECT_EQ(fake.connections(), c.connections) << c.what;
        const auto& requests = fake.requests();
        ASSERT_GE(requests.size(), 2u) << c.what;
        // The last two requests are TYPE1 and TYPE3; in the switch case a plain request comes
        // before them.
        const std::string type1 = requests[requests.size() - 2], type3 = requests.back();
        EXPECT_NE(type1.find("Host: mail.example\r\nProxy-Authorization: NTLM TlRMTVNTUAAB"), std::string::npos);
        // 26 is the length of "Proxy-Authorization: NTLM ", so at is where the Base64 TYPE3
        // begins.
        const size_t at = type3.find("Proxy-Authorization: NTLM ") + 26;
        const std::string message = unbase64(type3.substr(at, type3.find("\r\n", at) - at));
        // The user name must arrive in UTF-16LE.
        EXPECT_EQ(type3Field(message, 36), std::string("U\0s\0e\0r\0", 8)) << c.what;
        // Without verbose logging the NTLM messages are masked in the log.
        EXPECT_EQ(logged(log, "NTLM TlRMTVNTUAAB"), false) << "masked unless verbose";
        if (!c.ok) {
            EXPECT_TRUE(logged(log, "Non-success CONNECT response.")) << c.what;
        }
    }
}

struct EnvironmentCase {
    const char* lowerName;
    const char* upperName;
    const char* value;
    bool tls;
    const char* host;
    int32_t port;
};

// Each case sets one variable, in lower or upper case, and checks the host and port read back; a
// missing or non-numeric port falls back to 80, and an empty value gives no proxy.
TEST(SystemProxy, TheEnvironmentNamesTheProxy) {
    const EnvironmentCase cases[] = {
        {"http_proxy", nullptr, "http://proxy.example:3128/", false, "proxy.example", 3128},
        {nullptr, "HTTP_PROXY", "proxy.example", false, "proxy.example", 80},
        {"https_proxy", nullptr, "secure.example:8443", true, "secure.example", 8443},
        {"http_proxy", nullptr, "proxy.example:x", false, "proxy.example", 80},
        {"https_proxy", nullptr, "secure.example:8443", false, "", 80},   // the plain road reads http_proxy
        {"http_proxy", nullptr, "", false, "", 80},
    };
    for (const auto& c : cases) {
        // Clears all four names before each case, so neither an earlier case nor the runner's
        // environment leaks in.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) unsetenv(name);
        if (c.lowerName) setenv(c.lowerName, c.value, 1);
        if (c.upperName) setenv(c.upperName, c.value, 1);
        ClsHttpProxyClient settings;
        // With UseIeProxy on, the proxy comes from the environment variables set above.
        settings.put_UseIeProxy(true);
        StringBuffer host;
        int32_t port = 0;
        Logger log;
        settings.getProxyHostAndPort(c.tls, host, port, log);
        EXPECT_STREQ(host.getString(), c.host) << c.value;
        EXPECT_EQ(port, c.port) << c.value;
        // hasHttpProxy is true exactly when a host was found.
        EXPECT_EQ(settings.hasHttpProxy(), *c.host != '\0') << c.value;
    }
    // Leaves the environment as clear as each case found it.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) unsetenv(name);
}

}  // namespace
