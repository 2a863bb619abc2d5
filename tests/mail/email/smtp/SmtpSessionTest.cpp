// The SMTP session against the scripted fake server: every case plays a script and
// checks the client's result, fail reason, bad and good lists, whether the connection
// is still open (then QUIT must come as the session object goes), the exact transcript
// and that no secret reached the transcript or the log's XML.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "email/smtp/SmtpConnImpl.h"
#include "foundation/ClsStringArray.h"
#include "foundation/ContentCoding.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/Logger.h"
#include "foundation/SocketParams.h"
#include "peers/FakeSmtpServer.h"
#include "peers/PeerProcess.h"
#include "mail/email/smtp/SmtpTestSupport.h"
#include "mail/net/proxy/NtlmTestSupport.h"

namespace {

// Script pieces.
#define GREET "S 220 fake.test ESMTP\n"
#define EHLO "C EHLO client.test\n"
// After " => " comes what the client's transcript shows for the command; the server still checks
// the text before it, so the password line appears masked.
#define LOGIN_OK "C AUTH LOGIN\nS 334 VXNlcm5hbWU6\nC YW5u\nS 334 UGFzc3dvcmQ6\nC U2VjcjN0IXB3 => <password>\nS 235 ok\n"
#define MAIL "C MAIL FROM:<me@example.com>\n"
#define RCPT "C RCPT TO:<to@example.com>\n"
#define DATA_OK "C DATA\nS 354 go\nD\nS 250 queued\n"
// One complete successful transaction: MAIL and RCPT each accepted, then the data and its 250.
#define SEND_OK MAIL "S 250 ok\n" RCPT "S 250 ok\n" DATA_OK

// The dot at the start of a body line means that every send also tests dot-stuffing; kStuffed is
// what the server receives and the transcript shows.
const char kMessage[] = "Subject: hello\r\n\r\n.a dot line\r\nbody";
const char kStuffed[] = "Subject: hello\r\n\r\n..a dot line\r\nbody";

// Each case sets only the fields it needs; the defaults describe a connect that succeeds with
// LOGIN as ann and keeps the connection open.
struct SessionCase {
    const char* name;
    const char* script;
    const char* method = "";
    const char* user = "ann";
    const char* password = "Secr3t!pw";
    const char* token = "";
    const char* recipients = nullptr;   // comma-separated; null: connect only
    bool ok = true;
    // Space-separated codes, compared as whole words; a successful send must still report 888.
    const char* reasons = "888";        // the fail reason is one of these
    const char* bad = "";
    const char* good = "";
    bool reconnect = false;
    bool open = true;                   // still connected at the end
    // Empty means the error XML is not searched.
    const char* logHas = "";
    bool exactTranscript = true;        // false where a drop makes the client's last steps vary
    // Rounds of connect and send on the same SmtpConnImpl, so a second round can reuse the
    // connection or replace it.
    int sends = 1;
    // Used only in round 1, so a changed password forces a new login.
    const char* secondPassword = nullptr;
    // The three DSN values are set before every connect; they appear on MAIL and RCPT only when
    // EHLO listed DSN.
    const char* notify = "";
    const char* envid = "";
    const char* ret = "";
    const char* sender = "Me <me@example.com>";
    // Passed as the connect's second timeout; SilentAfterTheData lowers it to 2500 so the silent
    // server fails the send quickly.
    uint32_t idleMs = 20000;
    bool startTls = false;
};

// The cases before MessageToOneRecipient only connect; those from it on also send. SIZE=35 is the
// length of kMessage before stuffing: 14 + 2 + 2 + 11 + 2 + 4. That is why the SIZE 20 server
// answers MAIL with 552, and no RCPT or DATA follows. Cases with open = false end without QUIT,
// and a refused terminator gives QUIT and reports the connection closed.
const SessionCase kCases[] = {
    {.name = "EhloContinuationLinesListTheMechanisms",
     .script = GREET EHLO "S 250-AUTH LOGIN PLAIN\nS 250 SIZE 1000\n" LOGIN_OK},
    {.name = "NoAuthListDefaultsToLogin", .script = GREET EHLO "S 250 fake.test\n" LOGIN_OK},
    {.name = "LoginBeforePlain", .script = GREET EHLO "S 250 AUTH PLAIN LOGIN\n" LOGIN_OK},
    {.name = "ConfiguredPlain",
     .script = GREET EHLO "S 250 AUTH PLAIN LOGIN\nC AUTH PLAIN YW5uAGFubgBTZWNyM3QhcHc= => AUTH PLAIN <password>\n"
                          "S 235 ok\n",
     .method = "plain"},
    {.name = "PlainWithOneCharacterNameAndPassword",
     .script = GREET EHLO "S 250 AUTH PLAIN\nC AUTH PLAIN YQBhAGI= => AUTH PLAIN <password>\nS 235 ok\n",
     .user = "a", .password = "b"},
    {.name = "Xoauth2WithToken",
     .script = GREET EHLO "S 250 AUTH XOAUTH2 LOGIN\nC AUTH XOAUTH2 dXNlcj1hbm4BYXV0aD1CZWFyZXIgdG9rLTEyMwEB => "
                          "<password>\nS 235 ok\n",
     .token = "tok-123"},
    {.name = "Xoauth2WithTokenAndNoPassword",
     .script = GREET EHLO "S 250 AUTH LOGIN XOAUTH2\nC AUTH XOAUTH2 dXNlcj1hbm4BYXV0aD1CZWFyZXIgdG9rLTEyMwEB => "
                          "<password>\nS 235 ok\n",
     .password = "", .token = "tok-123"},
    {.name = "Xoauth2WithoutTokenSendsNoAuth", .script = GREET EHLO "S 250 AUTH XOAUTH2\n",
     .logHas = "NONE or already authenticated"},
    {.name = "MethodNoneSendsNoAuth", .script = GREET EHLO "S 250 AUTH LOGIN PLAIN\n", .method = "NONE"},
    {.name = "DigestMd5OnlyIsRefusedButConnects", .script = GREET EHLO "S 250 AUTH DIGEST-MD5\n",
     .logHas = "DIGEST-MD5 login method not supported"},
    {.name = "DefaultDefaultFallsBackToLoginWithoutAuthNtlm",
     .script = GREET EHLO "S 250 AUTH NTLM LOGIN\nC AUTH LOGIN\nS 334 VXNlcm5hbWU6\nC ZGVmYXVsdA==\n"
                          "S 334 UGFzc3dvcmQ6\nC ZGVmYXVsdA== => <password>\nS 235 ok\n",
     .user = "default", .password = "default"},
    {.name = "CramMd5",
     .script = GREET EHLO "S 250 AUTH CRAM-MD5\nC AUTH CRAM-MD5\nS 334 PDFAZmFrZT4=\n"
                          "C YW5uIGFjOWVjYTRkOGJjZWJkMzFlYzg2ZWM5Njk4YjQwMTgx\nS 235 ok\n"},
    {.name = "RefusedPasswordFailsTheConnect",
     .script = GREET EHLO "S 250 AUTH LOGIN\nC AUTH LOGIN\nS 334 VXNlcm5hbWU6\nC YW5u\nS 334 UGFzc3dvcmQ6\n"
                          "C U2VjcjN0IXB3 => <password>\nS 535 5.7.8 no\n",
     .ok = false},
    {.name = "RefusedPlainStaysMasked",
     .script = GREET EHLO "S 250 AUTH PLAIN\nC AUTH PLAIN YW5uAGFubgBTZWNyM3QhcHc= => AUTH PLAIN <password>\n"
                          "S 535 5.7.8 no\n",
     .ok = false},
    {.name = "RefusedTokenStaysMaskedAndItsErrorChallengeUnanswered",
     .script = GREET EHLO "S 250 AUTH XOAUTH2\nC AUTH XOAUTH2 dXNlcj1hbm4BYXV0aD1CZWFyZXIgdG9rLTEyMwEB => <password>\n"
                          "S 334 eyJzdGF0dXMiOiI0MDEifQ==\n",
     .token = "tok-123", .ok = false},
    {.name = "EhloRefusedThenHelo",
     .script = GREET "C EHLO client.test\nS 500 what\nC HELO client.test\nS 250 hi\n" LOGIN_OK},
    {.name = "HeloRefusedTooThenHeloWithTheServerName",
     .script = GREET "C EHLO client.test\nS 500 what\nC HELO client.test\nS 501 no\nC HELO 127.0.0.1\nS 250 hi\n" LOGIN_OK},
    {.name = "MultiLineEhloRefusalIsReadWhole",
     .script = GREET "C EHLO client.test\nS 502-not\nS 502 here\nC HELO client.test\nS 250 hi\n" LOGIN_OK},
    {.name = "MissingGreetingGetsOneRetry", .script = "X\nA\n" GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK},
    {.name = "BusyGreetingGetsOneRetry", .script = "S 421 busy\nA\n" GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK},
    {.name = "BusyGreetingTwiceFails", .script = "S 421 busy\nA\nS 421 busy\nX\n", .ok = false, .open = false},
    {.name = "ServiceClosingAtEhlo", .script = GREET "C EHLO client.test\nS 421 closing\nX\n", .ok = false,
     .open = false, .exactTranscript = false},
    {.name = "ServiceClosingAtAuth", .script = GREET EHLO "S 250 AUTH LOGIN\nC AUTH LOGIN\nS 421 closing\nX\n",
     .ok = false, .open = false},
    {.name = "StartTlsRefusedFailsAndSendsNothingMore",
     .script = GREET EHLO "S 250 STARTTLS\nC STARTTLS\nS 454 4.7.0 not now\n", .ok = false, .open = false,
     .startTls = true},
    {.name = "StartTlsHandshakeFailingClosesTheConnection",
     .script = GREET EHLO "S 250 STARTTLS\nC STARTTLS\nS 220 go ahead\nX\n", .ok = false, .open = false,
     .logHas = "Failed to establish TLS connection.", .startTls = true},

    {.name = "MessageToOneRecipient", .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK SEND_OK,
     .recipients = "to@example.com", .good = "to@example.com"},
    {.name = "DsnListedAddsEveryParameterSet",
     .script = GREET EHLO "S 250-DSN\nS 250 AUTH LOGIN\n" LOGIN_OK
                          "C MAIL FROM:<me@example.com> RET=HDRS ENVID=env1\nS 250 ok\n"
                          "C RCPT TO:<to@example.com> NOTIFY=SUCCESS,FAILURE\nS 250 ok\n" DATA_OK,
     .recipients = "to@example.com", .good = "to@example.com", .notify = "SUCCESS,FAILURE", .envid = "env1",
     .ret = "HDRS"},
    {.name = "DsnListedLeavesEmptyParametersOut",
     .script = GREET EHLO "S 250-DSN\nS 250 AUTH LOGIN\n" LOGIN_OK
                          "C MAIL FROM:<me@example.com> ENVID=env1\nS 250 ok\n" RCPT "S 250 ok\n" DATA_OK,
     .recipients = "to@example.com", .good = "to@example.com", .envid = "env1"},
    {.name = "DsnNotListedAddsNoParameter", .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK SEND_OK,
     .recipients = "to@example.com", .good = "to@example.com", .notify = "SUCCESS", .envid = "env1", .ret = "FULL"},
    {.name = "SizeListedDeclaresTheMessageSize",
     .script = GREET EHLO "S 250-SIZE 1000\nS 250 AUTH LOGIN\n" LOGIN_OK
                          "C MAIL FROM:<me@example.com> SIZE=35\nS 250 ok\n" RCPT "S 250 ok\n" DATA_OK,
     .recipients = "to@example.com", .good = "to@example.com"},
    {.name = "SizeOverTheLimitIsRefusedBeforeTheData",
     .script = GREET EHLO "S 250-SIZE 20\nS 250 AUTH LOGIN\n" LOGIN_OK
                          "C MAIL FROM:<me@example.com> SIZE=35\nS 552 5.3.4 message too big\n",
     .recipients = "to@example.com", .ok = false, .reasons = "6"},
    {.name = "ServiceClosingAtMail", .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK MAIL "S 421 closing\nX\n",
     .recipients = "to@example.com", .ok = false, .reasons = "6", .open = false},
    {.name = "MaximumAllowedMessagesAtMailAsksForReconnect",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK MAIL "S 421 4.7.0 MAXIMUM Allowed Messages reached\n",
     .recipients = "to@example.com", .ok = false, .reasons = "6", .reconnect = true, .open = false},
    {.name = "ServiceClosingAtRcpt",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK MAIL "S 250 ok\n" RCPT "S 421 closing\nX\n",
     .recipients = "to@example.com", .ok = false, .reasons = "3", .bad = "to@example.com", .open = false},
    {.name = "ServiceClosingAtData",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK MAIL "S 250 ok\n" RCPT "S 250 ok\nC DATA\nS 421 closing\nX\n",
     .recipients = "to@example.com", .ok = false, .reasons = "14", .open = false},
    {.name = "ServiceClosingAtTerminator",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK MAIL "S 250 ok\n" RCPT
                          "S 250 ok\nC DATA\nS 354 go\nD\nS 421 closing\nX\n",
     .recipients = "to@example.com", .ok = false, .reasons = "18", .open = false},
    {.name = "OneOfThreeRecipientsRefused",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK MAIL "S 250 ok\nC RCPT TO:<a@example.com>\nS 250 ok\n"
                          "C RCPT TO:<b@example.com>\nS 550 5.1.1 no such user\nC RCPT TO:<c@example.com>\n"
                          "S 250 ok\n" DATA_OK,
     .recipients = "a@example.com, b@example.com, c@example.com", .bad = "b@example.com",
     .good = "a@example.com,c@example.com"},
    {.name = "EveryRecipientRefusedSendsNoData",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK MAIL "S 250 ok\nC RCPT TO:<a@example.com>\nS 550 no\n"
                          "C RCPT TO:<b@example.com>\nS 550 no\n",
     .recipients = "a@example.com,b@example.com", .ok = false, .reasons = "3",
     .bad = "a@example.com,b@example.com"},
    {.name = "DroppedAfterDataReply",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK MAIL "S 250 ok\n" RCPT "S 250 ok\nC DATA\nS 354 go\nX\n",
     .recipients = "to@example.com", .ok = false, .reasons = "15 16 17", .open = false, .exactTranscript = false},
    {.name = "DroppedAfterTheData",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK MAIL "S 250 ok\n" RCPT "S 250 ok\nC DATA\nS 354 go\nD\nX\n",
     .recipients = "to@example.com", .ok = false, .reasons = "17", .open = false},
    {.name = "SilentAfterTheData",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK MAIL "S 250 ok\n" RCPT "S 250 ok\nC DATA\nS 354 go\nD\nW\n",
     .recipients = "to@example.com", .ok = false, .reasons = "17", .open = false, .idleMs = 2500},
    {.name = "MessageRefusedAtTerminator",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK MAIL "S 250 ok\n" RCPT
                          "S 250 ok\nC DATA\nS 354 go\nD\nS 554 5.7.1 spam\nC QUIT\nS 221 bye\n",
     .recipients = "to@example.com", .ok = false, .reasons = "18", .open = false},
    {.name = "SenderWithLineBreakIsNeverWritten", .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK,
     .recipients = "to@example.com", .ok = false, .reasons = "1", .sender = "me@example.com\r\nRSET"},
    {.name = "RecipientWithLineBreakJoinsTheBadList",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK SEND_OK,
     .recipients = "evil@example.com\r\nRSET,to@example.com", .bad = "evil@example.com\r\nRSET",
     .good = "to@example.com"},
    {.name = "SecondSendReusesTheConnectionAfterRset",
     .script = GREET EHLO "S 250 AUTH LOGIN\n" LOGIN_OK SEND_OK "C RSET\nS 250 ok\n" SEND_OK,
     .recipients = "to@example.com", .good = "to@example.com,to@example.com", .sends = 2},
    {.name = "ChangedPasswordMakesNewConnectionAndDsnStaysKnown",
     .script = GREET EHLO "S 250-DSN\nS 250 AUTH LOGIN\n" LOGIN_OK
                          "C MAIL FROM:<me@example.com> ENVID=env1\nS 250 ok\n" RCPT "S 250 ok\n" DATA_OK
                          "N\n" GREET EHLO "S 250 AUTH LOGIN\nC AUTH LOGIN\nS 334 VXNlcm5hbWU6\nC YW5u\n"
                          "S 334 UGFzc3dvcmQ6\nC bjN3LVBhc3M= => <password>\nS 235 ok\n"
                          "C MAIL FROM:<me@example.com> ENVID=env1\nS 250 ok\n" RCPT "S 250 ok\n" DATA_OK,
     .recipients = "to@example.com", .good = "to@example.com,to@example.com", .sends = 2,
     .secondPassword = "n3w-Pass", .envid = "env1"},
};

// What the client's transcript shows for a script: replies with their CR LF, commands
// with "<CRLF>", the message as sent and its terminator; a new session starts it anew.
std::string expectedTranscript(const std::string& script) {
    // Builds the text expected from the session log, one script line at a time; letters other than
    // S, C, D and N add nothing.
    std::string out;
    std::istringstream steps(script);
    std::string step;
    while (std::getline(steps, step)) {
        if (step.empty()) continue;
        // The first two characters are the letter and its space; a bare letter leaves empty text.
        const std::string text = step.size() > 2 ? step.substr(2) : "";
        const size_t shown = text.find(" => ");
        switch (step[0]) {
            case 'S': out += text + "\r\n"; break;
            // For a masked command, "C x => <password>" contributes "<password><CRLF>"; without "
            // => ", the command text itself is shown.
            case 'C': out += (shown == std::string::npos ? text : text.substr(shown + 4)) + "<CRLF>"; break;
            // The data step shows the stuffed message followed by the terminator <CRLF>.<CRLF>.
            case 'D': out += std::string(kStuffed) + "<CRLF>.<CRLF>"; break;
            // N marks a new connection, and the session log only holds the latest one, so
            // everything before it is dropped.
            case 'N': out.clear(); break;
            default: break;
        }
    }
    return out;
}

// gtest prints a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class SmtpSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SmtpSession, PlaysTheScript) {
    const SessionCase& c = GetParam();
    std::string script = c.script;
    // The QUIT pair is added only to the server's script; c.script, used for the transcript, lacks
    // it because the transcript is read before the session is destroyed.
    if (c.open) script += "C QUIT\nS 221 bye\n";
    FakeSmtpServer server(script);
    // Port 0 means the fake server is not listening, so nothing below could run.
    ASSERT_NE(server.port(), 0);
    ScratchFolder folder;
    const std::string sentLog = folder.path() + "/sent.log";
    std::string transcript, logXml;
    bool ok = false;
    {
        SmtpConnImpl smtp;
        smtp.setEhloName("client.test");
        smtp.setStartTls(c.startTls);
        Logger log;
        ClsStringArray bad, good;
        int accepted = 0, tried = 0;
        bool reconnect = false;
        // Each round gets fresh credentials and DSN values on the same object, so the connect
        // itself decides between reusing the connection and reconnecting.
        for (int round = 0; round < c.sends; ++round) {
            XString user, password, token, domain, method;
            user.setFromUtf8(c.user);
            // In ChangedPasswordMakesNewConnectionAndDsnStaysKnown, round 1 logs in with the new
            // password, and the script expects a new session there.
            password.setFromUtf8(round == 1 && c.secondPassword ? c.secondPassword : c.password);
            token.setFromUtf8(c.token);
            method.setFromUtf8(c.method);
            smtp.setDsnParams(c.notify, c.envid, c.ret);
            SocketParams sp;
            ok = smtp.SmtpConnect("127.0.0.1", server.port(), user, password, token, domain, method, true, 20000,
                                  c.idleMs, nullptr, systemCerts(), SmtpProxies(), sp, log);
            if (ok && c.recipients != nullptr) {
                ExtPtrArray recipients;
                recipients.ownsItems = true;
                std::istringstream list(c.recipients);
                std::string one;
                while (std::getline(list, one, ',')) recipients.appendPtr(StringBuffer::createNewFromStr(one.c_str()));
                StringBuffer sender(c.sender), mime(kMessage);
                ok = smtp.smtpSendMime(sender, recipients, mime, sp, log, sentLog.c_str(), bad, good, accepted, tried,
                                       reconnect);
            }
        }
        EXPECT_EQ(ok, c.ok) << logText(log);
        if (c.recipients != nullptr) {
            const std::string reason = std::to_string(smtp.getFailReason());
            // Padding both sides with spaces matches whole codes only; reason 1 against "15 16 17"
            // looks for " 1 " in " 15 16 17 " and fails.
            EXPECT_NE((std::string(" ") + c.reasons + " ").find(" " + reason + " "), std::string::npos)
                << "fail reason " << reason;
            EXPECT_EQ(joined(bad), c.bad);
            EXPECT_EQ(joined(good), c.good);
            EXPECT_EQ(reconnect, c.reconnect);
        }
        // A server that closed has finished its script; the client must see the close.
        if (!c.open) server.finish();
        // For closed cases, finish() has already run, so the server's close has happened before
        // the connection is queried.
        EXPECT_EQ(smtp.isSmtpConnected(log), c.open);
        // Read inside the scope, before the destructor's QUIT can add to the session log.
        transcript = smtp.getSessionLog().getString();
        StringBuffer xml;
        log.getErrorXml(xml);
        logXml = xml.getString();
        if (c.logHas[0] != '\0') {
            EXPECT_NE(logXml.find(c.logHas), std::string::npos) << logXml;
        }
    }
    // The session is gone now, so an open case has sent its QUIT and the script can end.
    server.finish();
    EXPECT_EQ(server.problems(), "");
    // Drop cases skip this because the client's last writes before noticing the close vary from
    // run to run.
    if (c.exactTranscript) {
        EXPECT_EQ(transcript, expectedTranscript(c.script));
    }

    // A record in the sent-mail log exactly when the server took the message.
    std::ifstream record(sentLog, std::ios::binary);
    // The file exists only when the final result is a successful send; connect-only cases never
    // create one.
    EXPECT_EQ(record.good(), ok && c.recipients != nullptr);
    if (c.recipients != nullptr && ok) {
        // Every message the server received, one per send, must be the stuffed form.
        for (const std::string& m : server.messages()) EXPECT_EQ(m, kStuffed);
    }

    // No secret in the transcript or the log, whether the login was taken or refused.
    if (std::string(c.password) != "default" && std::string(c.password).size() > 1) {
        const std::string user = c.user, password = c.password, token = c.token;
        for (const std::string& secret :
             {password, base64(password), base64(user + '\0' + user + '\0' + password)}) {
            EXPECT_EQ(transcript.find(secret), std::string::npos) << secret;
            EXPECT_EQ(logXml.find(secret), std::string::npos) << secret;
        }
        if (!token.empty()) {
            // The XOAUTH2 payload in the form this test builds it, with \001 separators, so its
            // base64 can be searched for.
            const std::string xoauth = "user=" + user + "\001auth=Bearer " + token + "\001\001";
            for (const std::string& secret : {token, base64(xoauth)}) {
                EXPECT_EQ(transcript.find(secret), std::string::npos) << secret;
                EXPECT_EQ(logXml.find(secret), std::string::npos) << secret;
            }
        }
    }
}

// The last argument names each instance after its case, so a failure shows for example
// Scripts/SmtpSession.PlaysTheScript/CramMd5.
INSTANTIATE_TEST_SUITE_P(Scripts, SmtpSession, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SessionCase>& info) { return info.param.name; });

}  // namespace
