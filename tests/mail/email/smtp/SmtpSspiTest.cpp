// The SSPI logins (NTLM with the logged-on user, MSN) with a scripted provider: the
// package is looked up before its AUTH command, and the tokens travel through the
// session, each line checked by the fake server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "email/smtp/SmtpConnImpl.h"
#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "foundation/XString.h"
#include "mail/email/smtp/SmtpTestSupport.h"
#include "mail/net/proxy/ScriptedSspiProvider.h"
#include "peers/FakeSmtpServer.h"

namespace {

struct SspiCase {
    const char* name;
    const char* script;   // after the greeting and EHLO
    const char* user = "default";
    const char* password = "default";
    const char* package = "NTLM";   // the provider's second package
    // One status per provider step, used in order.
    std::vector<int32_t> statuses = {};
    bool ok = true;
    // Empty when no step was ever given a server token; the string records what the provider got,
    // as ScriptedSspiProvider stores it.
    const char* serverTokens = "";   // what the provider's steps were given
    const char* logHas = "";
};

using namespace SspiStatus;

// The session owns the provider and lets it go after one login; what it saw stays here.
struct ProviderNotes {
    // Copied out of the provider when it is destroyed, because the session deletes the provider.
    std::string credentials, serverTokens;
    bool released = false;
};
class NotingProvider : public ScriptedSspiProvider {
public:
    NotingProvider(std::vector<int32_t> statuses, const char* package, ProviderNotes& notes)
        : ScriptedSspiProvider(std::move(statuses), package), m_notes(notes) {}
    // Runs when the session releases the provider, and records that the release happened.
    ~NotingProvider() override { m_notes = {credentials, serverTokens, true}; }

private:
    // The notes must outlive the provider, which is why they are declared before the session's
    // scope.
    ProviderNotes& m_notes;
};

// The two fallback cases give the provider a package other than the one the server lists, so the
// client falls back to AUTH LOGIN without calling the provider.
const SspiCase kSspiCases[] = {
    {.name = "NtlmTwoRoundsThenTheFinalToken",
     .script = "S 250 AUTH NTLM LOGIN\nC AUTH NTLM\nS 334 \nC dDA=\nS 334 czE=\nC dDE=\nS 334 czI=\nC dDI=\n"
               "S 235 ok\n",
     .statuses = {kContinueNeeded, kContinueNeeded, kOk}, .serverTokens = ";s1;s2;"},
    {.name = "NtlmFinalTokenRefused",
     .script = "S 250 AUTH NTLM\nC AUTH NTLM\nS 334 \nC dDA=\nS 334 czE=\nC dDE=\nS 535 5.7.8 no\n",
     .statuses = {kContinueNeeded, kOk}, .ok = false, .serverTokens = ";s1;",
     .logHas = "NTLM authentication failed"},
    {.name = "NtlmProviderStepFails",
     .script = "S 250 AUTH NTLM\nC AUTH NTLM\nS 334 \nC dDA=\nS 334 czE=\n",
     .statuses = {kContinueNeeded, kInvalidToken}, .ok = false, .serverTokens = ";s1;",
     .logHas = "NTLM authentication failed"},
    {.name = "AuthNtlmRefusedSendsNoToken", .script = "S 250 AUTH NTLM\nC AUTH NTLM\nS 504 5.5.4 no\n",
     .ok = false, .logHas = "Failed to send AUTH NTLM"},
    {.name = "MsnRounds",
     .script = "S 250 AUTH MSN\nC AUTH MSN\nS 334 \nC dDA=\nS 334 czE=\nC dDE=\nS 235 ok\n", .user = "ann",
     .password = "Secr3t!pw", .package = "MSN", .statuses = {kContinueNeeded, kOk}, .serverTokens = ";s1;"},
    {.name = "MsnPackageMissingFallsBackToLogin",
     .script = "S 250 AUTH MSN\nC AUTH LOGIN\nS 334 VXNlcm5hbWU6\nC YW5u\nS 334 UGFzc3dvcmQ6\n"
               "C U2VjcjN0IXB3 => <password>\nS 235 ok\n",
     .user = "ann", .password = "Secr3t!pw", .logHas = "auth_login_3"},
    {.name = "NtlmPackageMissingFallsBackToLogin",
     .script = "S 250 AUTH NTLM LOGIN\nC AUTH LOGIN\nS 334 VXNlcm5hbWU6\nC ZGVmYXVsdA==\nS 334 UGFzc3dvcmQ6\n"
               "C ZGVmYXVsdA== => <password>\nS 235 ok\n",
     .package = "MSN", .logHas = "alt_login_method"},
};

TEST(SspiLogin, TokenRoundsRunOverTheSession) {
    for (const auto& c : kSspiCases) {
        SCOPED_TRACE(c.name);
        // The greeting and EHLO are shared by every case; the QUIT pair is expected only after a
        // successful login.
        FakeSmtpServer server(std::string("S 220 fake\nC EHLO client.test\n") + c.script +
                              (c.ok ? "C QUIT\nS 221 bye\n" : ""));
        ProviderNotes notes;
        Logger log;
        {
            SmtpConnImpl smtp;
            smtp.setEhloName("client.test");
            // The session takes the provider over; from here on, the test reaches it only through
            // notes.
            smtp.setSspiProvider(new NotingProvider(c.statuses, c.package, notes));
            XString user, password, token, domain, method;
            user.setFromUtf8(c.user);
            password.setFromUtf8(c.password);
            SocketParams sp;
            EXPECT_EQ(smtp.SmtpConnect("127.0.0.1", server.port(), user, password, token, domain, method, false,
                                       20000, 20000, nullptr, systemCerts(), SmtpProxies(), sp, log),
                      c.ok)
                << logText(log);
            // A failed login is closed by hand, so no QUIT goes out that the script has no line
            // for.
            if (!c.ok) smtp.closeSmtpConnection();
            // Checked inside the scope, so the provider must be released right after the login,
            // not when the session is destroyed.
            EXPECT_TRUE(notes.released);
            EXPECT_EQ(notes.serverTokens, c.serverTokens);
            if (*c.serverTokens != '\0') {
                // The provider's credentials must name the configured user whenever token rounds
                // actually ran.
                EXPECT_EQ(notes.credentials, c.user);
            }
        }
        server.finish();
        EXPECT_EQ(server.problems(), "");
        // An empty logHas always passes, because find("") returns 0.
        EXPECT_NE(logText(log).find(c.logHas), std::string::npos) << logText(log);
        // The password must never reach the log, even when the client falls back to LOGIN.
        EXPECT_EQ(logText(log).find("Secr3t!pw"), std::string::npos);
    }
}

}  // namespace
