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
#include "pki/store/StorePlaces.h"
#include "peers/PeerProcess.h"
#include "peers/PythonServer.h"
#include "mail/email/smtp/SmtpTestSupport.h"

namespace {

// tests/mail/email/smtp/peer/smtp_peer.py; with a certificate and key it speaks TLS, from
// the first byte in mode "implicit", else after STARTTLS.
class Aiosmtpd : public PythonServer {
public:
    // An empty certificate hands the script the folder alone. Any other value passes folder,
    // certificate, key and mode, with key and mode sent as given even when empty.
    explicit Aiosmtpd(const std::string& folder, const std::string& cert = "", const std::string& key = "",
                      const std::string& mode = "")
        : PythonServer(PLANDORA_SOURCE_DIR "/tests/mail/email/smtp/peer/smtp_peer.py", folder,
                       cert.empty() ? std::vector<std::string>{folder}
                                    : std::vector<std::string>{folder, cert, key, mode}) {}
};

// The body's lines start with one and with two dots, which SMTP's data phase must dot-stuff and
// the server must undo. The expected file shows them unchanged, so a stuff that is missed or
// doubled shows up there. The text ends without CRLF, yet the expected body ends in \r\n.
const char kMime[] =
    "From: me@example.com\r\nTo: a@example.com\r\nSubject: =?utf-8?Q?Gr=C3=BC=C3=9Fe_aus_Plandora?=\r\n"
    "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    ".leading dot\r\n..two dots\r\nlast line";

// One login road. An empty method leaves the choice of mechanism to the client. loggedIn is what
// SmtpConnect must return for the case.
struct PeerCase {
    const char* name;
    const char* method;
    const char* password;
    const char* token;
    bool loggedIn;
};
// Every case logs in as ann. Only XOAUTH2 gets a token. Only the wrong password expects
// SmtpConnect to fail, and that case ends before anything is sent.
const PeerCase kPeerCases[] = {
    {"LoginChosenFirst", "", "Secr3t!pw", "", true},
    {"Plain", "PLAIN", "Secr3t!pw", "", true},
    {"CramMd5", "CRAM-MD5", "Secr3t!pw", "", true},
    {"Xoauth2", "XOAUTH2", "Secr3t!pw", "tok-123", true},
    {"WrongPasswordIsRefused", "", "wrong", "", false},
};

// gtest prints parameters through this in failure messages, so they show the case name instead of
// the struct's raw bytes.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class AiosmtpdPeer : public ::testing::TestWithParam<PeerCase> {};

TEST_P(AiosmtpdPeer, LogsInAndDeliversToTheRecipientsItTakes) {
    const PeerCase& c = GetParam();
    ScratchFolder folder;
    Aiosmtpd server(folder.path());
    // A zero port means the server never came up. The test then stops, with the server's error
    // file as the message.
    ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
    {
        // The block destroys the session and its log before the delivered file is read at the end.
        SmtpConnImpl smtp;
        Logger log;
        // domain stays empty in every case.
        XString user, password, token, domain, method;
        user.setFromUtf8("ann");
        password.setFromUtf8(c.password);
        token.setFromUtf8(c.token);
        method.setFromUtf8(c.method);
        SocketParams sp;
        // The connect result must equal loggedIn. On a mismatch, the client's log is printed.
        ASSERT_EQ(smtp.SmtpConnect("127.0.0.1", server.port(), user, password, token, domain, method, true, 20000,
                                   20000, nullptr, systemCerts(), SmtpProxies(), sp, log),
                  c.loggedIn)
            << logText(log);
        // A refused login ends the case here, so no send is tried and no message file is checked.
        if (!c.loggedIn) return;
        ExtPtrArray recipients;
        recipients.ownsItems = true;
        for (const char* to : {"a@example.com", "refused@example.com", "c@example.com"})
            recipients.appendPtr(StringBuffer::createNewFromStr(to));
        StringBuffer sender("Me <me@example.com>"), mime(kMime);
        ClsStringArray bad, good;
        int accepted, tried;
        bool reconnect;
        // bad and good collect the refused and the taken addresses. accepted and tried count them.
        ASSERT_TRUE(smtp.smtpSendMime(sender, recipients, mime, sp, log, "", bad, good, accepted, tried, reconnect))
            << logText(log);
        // With three tried and two accepted, good keeps the taken addresses in the order they were
        // given.
        EXPECT_EQ(joined(bad), "refused@example.com");
        EXPECT_EQ(joined(good), "a@example.com,c@example.com");
        EXPECT_EQ(accepted, 2);
        EXPECT_EQ(tried, 3);
    }
    // The peer script writes message-1.txt. Its to line holds only the two accepted recipients.
    // The body shows the leading dots exactly as kMime had them, and it ends in a \r\n that kMime
    // lacks.
    EXPECT_EQ(readFile(folder.path() + "/message-1.txt"),
              "login: ann\nfrom: me@example.com\nto: a@example.com,c@example.com\n"
              "subject: Grüße aus Plandora\nbody: '.leading dot\\r\\n..two dots\\r\\nlast line\\r\\n'\n");
}

// The name generator puts each case name into the test name, e.g.
// Logins/AiosmtpdPeer.LogsInAndDeliversToTheRecipientsItTakes/Plain.
INSTANTIATE_TEST_SUITE_P(Logins, AiosmtpdPeer, ::testing::ValuesIn(kPeerCases),
                         [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

// The TLS roads against aiosmtpd: over STARTTLS it refuses every command but EHLO until
// TLS is on, so a delivery shows that the login and the mail went encrypted. With the
// check on and the certificate's root in no store, the session ends at the handshake:
// the server sees no login, and after STARTTLS the client sent nothing more.
struct TlsCase {
    const char* name;
    // true makes TLS start with the first byte, false makes the client upgrade with STARTTLS.
    bool implicit;
    bool verify;
    // true copies the test's own certificate into the data home's ROOT folder, where the client
    // looks for roots.
    bool rootPlaced;
    bool delivered;
};
// With the check off, an unknown root still delivers. Only the check plus an absent root fails. No
// case has the check off with a placed root.
const TlsCase kTlsCases[] = {
    {"StartTlsDelivers", false, false, false, true},
    {"ImplicitTlsDelivers", true, false, false, true},
    {"StartTlsTrustedRootDelivers", false, true, true, true},
    {"StartTlsUnknownRootStopsAtTheHandshake", false, true, false, false},
    {"ImplicitTlsUnknownRootStopsBeforeAnyCommand", true, true, false, false},
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class AiosmtpdTls : public ::testing::TestWithParam<TlsCase> {};

TEST_P(AiosmtpdTls, SendsNothingInTheClearAndTrustsOnlyAsAsked) {
    const TlsCase& c = GetParam();
    ScratchFolder folder;
    const std::string cert = folder.path() + "/cert.pem", key = folder.path() + "/key.pem";
    runPeer("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 "
            "-days 2 -keyout '" + key + "' -out '" + cert + "' 2>/dev/null");
    if (c.rootPlaced)
        runPeer("mkdir -p '" + folder.path() + "/data/plandora/certs/ROOT' && cp '" + cert + "' '" + folder.path() +
                "/data/plandora/certs/ROOT/'");
    // The data home, data dirs and CA bundle all point into the scratch folder. The "none" paths
    // are never created, so the test's root is found only when it was placed.
    StorePlaces::setDataHome(folder.path() + "/data");
    StorePlaces::setDataDirs(folder.path() + "/none");
    StorePlaces::setCaBundle(folder.path() + "/none.crt");
    // The mode is "implicit" or "starttls", chosen from the case.
    Aiosmtpd server(folder.path(), cert, key, c.implicit ? "implicit" : "starttls");
    ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
    std::string transcript, text;
    bool sent = false;
    {
        SmtpConnImpl smtp;
        // A fixed EHLO name lets the transcript search below find the EHLO sent after STARTTLS
        // exactly.
        smtp.setEhloName("client.test");
        smtp.setImplicitTls(c.implicit);
        // Exactly one of implicit TLS and STARTTLS is on in every case.
        smtp.setStartTls(!c.implicit);
        smtp.setRequireSslCertVerify(c.verify);
        Logger log;
        XString user, password, token, domain, method;
        user.setFromUtf8("ann");
        password.setFromUtf8("Secr3t!pw");
        SocketParams sp;
        // A failed connect must leave the session disconnected. A successful one sends one message
        // to one recipient.
        if (smtp.SmtpConnect("127.0.0.1", server.port(), user, password, token, domain, method, true, 20000, 20000,
                             nullptr, systemCerts(), SmtpProxies(), sp, log)) {
            ExtPtrArray recipients;
            recipients.ownsItems = true;
            recipients.appendPtr(StringBuffer::createNewFromStr("a@example.com"));
            StringBuffer sender("me@example.com"), mime(kMime);
            ClsStringArray bad, good;
            int accepted, tried;
            bool reconnect;
            sent = smtp.smtpSendMime(sender, recipients, mime, sp, log, "", bad, good, accepted, tried, reconnect);
        } else {
            EXPECT_FALSE(smtp.isSmtpConnected(log));
        }
        // The transcript and log text are copied out before the session and its log are destroyed
        // at the end of the block.
        transcript = smtp.getSessionLog().getString();
        text = logText(log);
    }
    // The store paths are reset before the assertions below, any of which can return early.
    StorePlaces::setDataHome("");
    StorePlaces::setDataDirs("");
    StorePlaces::setCaBundle("");
    ASSERT_EQ(sent, c.delivered) << text;
    if (c.delivered) {
        EXPECT_EQ(readFile(folder.path() + "/message-1.txt"),
                  "login: ann\nfrom: me@example.com\nto: a@example.com\nsubject: Grüße aus Plandora\n"
                  "body: '.leading dot\\r\\n..two dots\\r\\nlast line\\r\\n'\n");
        EXPECT_NE(text.find("SSL/TLS"), std::string::npos) << text;   // the connection type
    } else {
        EXPECT_FALSE(std::ifstream(folder.path() + "/message-1.txt").good());
        // No message file and no AUTH LOGIN in the client transcript show that the login never
        // started.
        EXPECT_EQ(transcript.find("AUTH LOGIN"), std::string::npos) << transcript;
        // Implicit TLS fails inside the connect, while STARTTLS fails at the upgrade. Each failure
        // has its own log message.
        EXPECT_NE(text.find(c.implicit ? "Failed to connect to SMTP server. (5)"
                                       : "Failed to establish TLS connection."),
                  std::string::npos)
            << text;
    }
    if (!c.implicit) {
        // The STARTTLS roads must always send STARTTLS, delivered or not.
        const size_t startTls = transcript.find("STARTTLS<CRLF>");
        ASSERT_NE(startTls, std::string::npos) << transcript;
        // An EHLO after STARTTLS means the handshake finished and the session went on. It must
        // appear exactly when delivery does.
        const size_t again = transcript.find("EHLO client.test<CRLF>", startTls);
        EXPECT_EQ(again != std::string::npos, c.delivered) << transcript;
    } else {
        // Over implicit TLS, any EHLO at all means a command was sent after the handshake. It must
        // appear exactly when delivery does.
        EXPECT_EQ(transcript.find("EHLO") != std::string::npos, c.delivered) << transcript;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, AiosmtpdTls, ::testing::ValuesIn(kTlsCases),
                         [](const ::testing::TestParamInfo<TlsCase>& info) { return info.param.name; });

}  // namespace
