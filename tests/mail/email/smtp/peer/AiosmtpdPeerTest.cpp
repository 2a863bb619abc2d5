// Debian's aiosmtpd is the server here: it checks every login itself, refuses one
// recipient, and hands each message to Python's email parser, whose reading is what a
// mail client shows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "email/smtp/SmtpConnImpl.h"
#include "foundation/ClsStringArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "peers/PeerProcess.h"
#include "peers/PythonServer.h"
#include "mail/email/smtp/SmtpTestSupport.h"

namespace {

// tests/mail/email/smtp/peer/smtp_peer.py, with a certificate and key for STARTTLS when given.
class Aiosmtpd : public PythonServer {
public:
    explicit Aiosmtpd(const std::string& folder, const std::string& cert = "", const std::string& key = "")
        : PythonServer(PLANDORA_SOURCE_DIR "/tests/mail/email/smtp/peer/smtp_peer.py", folder,
                       cert.empty() ? std::vector<std::string>{folder} : std::vector<std::string>{folder, cert, key}) {}
};

const char kMime[] =
    "From: me@example.com\r\nTo: a@example.com\r\nSubject: =?utf-8?Q?Gr=C3=BC=C3=9Fe_aus_Plandora?=\r\n"
    "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    ".leading dot\r\n..two dots\r\nlast line";

struct PeerCase {
    const char* name;
    const char* method;
    const char* password;
    const char* token;
    bool loggedIn;
};
const PeerCase kPeerCases[] = {
    {"LoginChosenFirst", "", "Secr3t!pw", "", true},
    {"Plain", "PLAIN", "Secr3t!pw", "", true},
    {"CramMd5", "CRAM-MD5", "Secr3t!pw", "", true},
    {"Xoauth2", "XOAUTH2", "Secr3t!pw", "tok-123", true},
    {"WrongPasswordIsRefused", "", "wrong", "", false},
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class AiosmtpdPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(AiosmtpdPeer, LogsInAndDeliversToTheRecipientsItTakes) {
    const PeerCase& c = GetParam();
    ScratchFolder folder;
    Aiosmtpd server(folder.path());
    ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
    {
        SmtpConnImpl smtp;
        Logger log;
        XString user, password, token, domain, method;
        user.setFromUtf8("ann");
        password.setFromUtf8(c.password);
        token.setFromUtf8(c.token);
        method.setFromUtf8(c.method);
        SocketParams sp;
        ASSERT_EQ(smtp.SmtpConnect("127.0.0.1", server.port(), user, password, token, domain, method, true, 20000,
                                   20000, SmtpProxies(), sp, log),
                  c.loggedIn)
            << logText(log);
        if (!c.loggedIn) return;
        ExtPtrArray recipients;
        recipients.ownsItems = true;
        for (const char* to : {"a@example.com", "refused@example.com", "c@example.com"})
            recipients.appendPtr(StringBuffer::createNewFromStr(to));
        StringBuffer sender("Me <me@example.com>"), mime(kMime);
        ClsStringArray bad, good;
        int accepted, tried;
        bool reconnect;
        ASSERT_TRUE(smtp.smtpSendMime(sender, recipients, mime, sp, log, "", bad, good, accepted, tried, reconnect))
            << logText(log);
        EXPECT_EQ(joined(bad), "refused@example.com");
        EXPECT_EQ(joined(good), "a@example.com,c@example.com");
        EXPECT_EQ(accepted, 2);
        EXPECT_EQ(tried, 3);
    }
    EXPECT_EQ(readFile(folder.path() + "/message-1.txt"),
              "login: ann\nfrom: me@example.com\nto: a@example.com,c@example.com\n"
              "subject: Grüße aus Plandora\nbody: '.leading dot\\r\\n..two dots\\r\\nlast line\\r\\n'\n");
}

INSTANTIATE_TEST_SUITE_P(Logins, AiosmtpdPeer, ::testing::ValuesIn(kPeerCases),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

// aiosmtpd offers STARTTLS and answers 220; without a TLS client the session must stop
// there, closed, and never go on in the clear.
TEST(AiosmtpdStartTls, StopsAfterTheServerAgreesWhenThereIsNoTlsClient) {
    ScratchFolder folder;
    runPeer("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout '" + folder.path() +
            "/key.pem' -out '" + folder.path() + "/cert.pem' 2>/dev/null");
    Aiosmtpd server(folder.path(), folder.path() + "/cert.pem", folder.path() + "/key.pem");
    ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
    SmtpConnImpl smtp;
    smtp.setStartTls(true);
    Logger log;
    XString user, password, token, domain, method;
    user.setFromUtf8("ann");
    password.setFromUtf8("Secr3t!pw");
    SocketParams sp;
    EXPECT_FALSE(smtp.SmtpConnect("127.0.0.1", server.port(), user, password, token, domain, method, true, 20000,
                                  20000, SmtpProxies(), sp, log));
    const std::string text = logText(log);
    EXPECT_NE(text.find("220 "), std::string::npos) << text;
    EXPECT_NE(text.find("Failed to establish TLS connection."), std::string::npos) << text;
    EXPECT_FALSE(smtp.isSmtpConnected(log));
    const std::string transcript = smtp.getSessionLog().getString();
    const size_t startTls = transcript.find("STARTTLS<CRLF>");
    ASSERT_NE(startTls, std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("<CRLF>", startTls + 14), std::string::npos) << transcript;   // nothing after it
}

}  // namespace
