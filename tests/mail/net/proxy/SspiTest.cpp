// SSPI logins: the system has no packages, so the caller falls back; a scripted
// provider drives the token rounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "foundation/XString.h"
#include "mail/net/proxy/ScriptedSspiProvider.h"
#include "mail/net/socket/LoopbackPeer.h"
#include "net/proxy/PackageExchange3.h"
#include "net/proxy/SspiProvider.h"
#include "net/proxy/TarnvikSSPI.h"

namespace {

// The server: answers "s<n>" to each token and accepts or refuses the final one.
class ScriptedServer : public PackageExchange3 {
public:
    explicit ScriptedServer(bool acceptFinal) : m_acceptFinal(acceptFinal) {}
    // Logs each token followed by ">" and answers "s1", "s2" and so on. It always reports success,
    // so only the provider or the final token can end a login early.
    bool exchangePackage(DataBuffer& reply, const DataBuffer& token, SocketParams&, LogBase&) override {
        transcript += bufferText(token) + ">";
        const std::string answer = "s" + std::to_string(++m_rounds);
        reply.append(answer.data(), uint32_t(answer.size()));
        return true;
    }
    // The final token is logged after "final" with no separator, and the answer is whatever the
    // case chose.
    bool sendFinal(const DataBuffer& token, SocketParams&, LogBase&) override {
        transcript += "final " + bufferText(token);
        return m_acceptFinal;
    }
    std::string transcript;

private:
    bool m_acceptFinal;
    int m_rounds = 0;
};

// The domain stays empty. A null server is passed straight to setPackageExchange, which the second
// half of TheSystemHasNoPackages relies on.
bool login(TarnvikSSPI& sspi, PackageExchange3* server, int32_t index, const char* user, const char* password,
           Logger& log) {
    XString domain, username, secret;
    username.setFromUtf8(user);
    secret.setFromUtf8(password);
    sspi.setPackageExchange(server);
    SocketParams status;
    return sspi.authenticate(index, domain, username, secret, status, log);
}

TEST(Sspi, TheSystemHasNoPackages) {
    // Built without a provider, this finds no package at all, so -1 is the index a caller would
    // pass.
    TarnvikSSPI sspi;
    EXPECT_EQ(sspi.findPackage("NTLM"), -1);
    ScriptedServer server(true);
    Logger log;
    EXPECT_FALSE(login(sspi, &server, -1, "u", "p", log));
    const std::string t = logText(log);
    EXPECT_NE(t.find("Failed to acquire alternate credentials: package index out of range"), std::string::npos);
    EXPECT_NE(t.find("TarnvikSSPI.authenticate: cannot acquire alternate credentials"), std::string::npos);
    // Credentials fail before any token is produced, so the server never sees a round.
    EXPECT_EQ(server.transcript, "");

    Logger noExchange;
    EXPECT_FALSE(login(sspi, nullptr, 0, "u", "p", noExchange));
    EXPECT_NE(logText(noExchange).find("no package exchange object"), std::string::npos);
}

struct RoundCase {
    const char* what;
    std::vector<int32_t> statuses;
    bool acceptFinal;
    bool ok;
    const char* transcript;
    const char* logged;
};

// The statuses are read step by step. With continue, continue, ok, t0 and t1 go through
// exchangePackage and t2 goes out as the final token. An empty list keeps continuing, and 16
// tokens, t0 to t15, are exchanged before the round limit ends the login.
TEST(Sspi, ScriptedProviderDrivesTheRounds) {
    using namespace SspiStatus;
    const RoundCase cases[] = {
        {"two rounds", {kContinueNeeded, kContinueNeeded, kOk}, true, true, "t0>t1>final t2", "SSPI finished"},
        {"first step already done still travels", {kOk, kOk}, true, true, "t0>final t1", "SSPI finished"},
        {"server refuses the final token", {kContinueNeeded, kOk}, false, false, "t0>final t1", "SSPI finished"},
        {"a failing step", {kContinueNeeded, kInvalidToken}, true, false, "t0>", "MS SSPI authentication failed."},
        {"the round bound", {}, true, false, "t0>t1>t2>t3>t4>t5>t6>t7>t8>t9>t10>t11>t12>t13>t14>t15>",
         "too many rounds"},
    };
    for (const auto& c : cases) {
        // The provider is read after login while sspi is still in scope.
        auto* provider = new ScriptedSspiProvider(c.statuses);
        TarnvikSSPI sspi(provider);
        // "ntlm" finds the provider's "NTLM" at index 1, so the lookup ignores case.
        const int32_t index = sspi.findPackage("ntlm");
        ASSERT_EQ(index, 1);
        ScriptedServer server(c.acceptFinal);
        Logger log;
        EXPECT_EQ(login(sspi, &server, index, "User", "Password", log), c.ok) << c.what;
        EXPECT_EQ(server.transcript, c.transcript) << c.what;
        EXPECT_NE(logText(log).find(c.logged), std::string::npos) << c.what << logText(log);
        // The first step is given an empty token and the second is given the server's "s1", hence
        // ";s1;".
        EXPECT_EQ(provider->serverTokens.substr(0, 4), ";s1;") << c.what;   // none first, then the server's
        EXPECT_EQ(provider->credentials, "User");
        // The password is "Password", so any logging of it would show up in this search.
        EXPECT_EQ(logText(log).find("Password"), std::string::npos) << "never the password";
    }
}

TEST(Sspi, DefaultCredentials) {
    struct Case { const char* user; const char* password; const char* used; };
    // An empty user falls back to the default credentials. "Default" with a capital letter is used
    // as a plain name, which shows the check is case-sensitive.
    const Case cases[] = {{"", "x", "default"}, {"default", "default", "default"}, {"Default", "default", "Default"}};
    for (const auto& c : cases) {
        auto* provider = new ScriptedSspiProvider({SspiStatus::kOk, SspiStatus::kOk});
        TarnvikSSPI sspi(provider);
        ScriptedServer server(true);
        Logger log;
        login(sspi, &server, sspi.findPackage("NTLM"), c.user, c.password, log);
        EXPECT_EQ(provider->credentials, c.used) << c.user;
    }
}

}  // namespace
