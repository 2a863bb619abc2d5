// The mail manager against the scripted fake server: what goes on the wire for a send,
// a reused connection, a refusal that asks for a new connection, distribution lists,
// progress and aborts; and the settings it corrects before connecting.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "email/api/ClsEmail.h"
#include "email/api/ClsMailMan.h"
#include "email/api/TvMail.h"
#include "email/message/Email2.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/SocketParams.h"
#include "mail/email/mime/RecordingLog.h"
#include "mail/email/smtp/SmtpTestSupport.h"
#include "peers/FakeSmtpServer.h"
#include "peers/PeerProcess.h"

namespace {

// In these scripts S lines are the replies the fake server sends and C lines the client commands
// it expects, as the SMTP exchange they spell out shows.
#define GREET "S 220 fake.test ESMTP\nC EHLO client.test\nS 250 fake.test\n"
#define MAIL_OK "C MAIL FROM:<me@example.com>\nS 250 ok\n"
#define DATA_OK "C DATA\nS 354 go\nD\nS 250 queued\n"
// RSET ends one transaction so the next message can go out on the same connection.
#define RSET "C RSET\nS 250 ok\n"
#define QUIT "C QUIT\nS 221 bye\n"

// The expected RCPT command for one address, followed by its accepting reply.
std::string rcpt(const std::string& address) { return "C RCPT TO:<" + address + ">\nS 250 ok\n"; }

std::string entry(int i) { return "user" + std::to_string(i) + "@example.com"; }

// A fresh pair through the public classes, pointed at the fake server.
struct Pair {
    // The EHLO name must match the "C EHLO client.test" line the scripts expect, and the 10-second
    // timeouts bound how long a stalled exchange can hang a test.
    explicit Pair(uint16_t port) {
        ClsMailMan& m = *mailman.implementation();
        m.session().setEhloName("client.test");
        m.idleTimeoutSeconds = 10;
        m.connectTimeoutSeconds = 10;
        mailman.put_SmtpHost(u"127.0.0.1");
        mailman.put_SmtpPort(port);
        email.put_FromAddress(u"me@example.com");
        email.put_Subject(u"Hola");
        email.put_Body(u"Cuerpo");
    }
    ClsMailMan& impl() { return *mailman.implementation(); }
    // The mail manager's last-error text, printed when a send fails and searched for the messages
    // a case must log.
    std::string log() {
        XString text;
        impl().getLastErrorText(text);
        return text.getUtf8();
    }
    // Reads the Message-ID from the model that was sent, so it can be matched against what the
    // server received and the sent log.
    std::string messageId() {
        bool replaced;
        StringBuffer id;
        LogNull quiet;
        email.implementation()->getEmailForSending(replaced)->getHeaderField("Message-ID", id, quiet);
        return id.getString();
    }

    TvMailManW mailman;
    TvEmailW email;
};

// Counts the lines that start with prefix, such as the MAIL FROM or EHLO commands the server
// received.
int count(const std::vector<std::string>& lines, const std::string& prefix) {
    return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The sleep hook is a plain function, so the recorded delays live in this global rather than in
// the recorder object.
std::vector<uint32_t> g_slept;
void recordSleep(uint32_t ms) { g_slept.push_back(ms); }

struct SleepRecorder {
    // Clears earlier records and installs the hook; the destructor removes it so tests after this
    // one run without the hook.
    SleepRecorder() {
        g_slept.clear();
        Psdk::setSleepHook(recordSleep);
    }
    ~SleepRecorder() { Psdk::setSleepHook(nullptr); }
};

TEST(MailMan, SendsOnceToExactlyTheRecipientsAndReusesTheConnectionAfterRset) {
    // The script allows a single greeting and EHLO, two full transactions separated by RSET, and
    // one QUIT, so a second connection or a repeated recipient would break it.
    FakeSmtpServer server(GREET MAIL_OK + rcpt("to@example.com") + rcpt("cc@example.com") +
                          rcpt("bcc@example.com") + DATA_OK RSET MAIL_OK + rcpt("to@example.com") +
                          rcpt("cc@example.com") + rcpt("bcc@example.com") + DATA_OK QUIT);
    ScratchFolder folder;
    std::vector<std::string> ids;
    {
        Pair p(server.port());
        p.impl().sentMailLogPath.setString((folder.path() + "/sent.log").c_str());
        p.email.AddTo(u"Ana", u"to@example.com");
        // A null display name is accepted for a CC recipient.
        p.email.AddCC(nullptr, u"cc@example.com");
        p.email.AddBcc(u"Oculto", u"bcc@example.com");
        p.mailman.put_RequireSslCertVerify(true);
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(p.mailman.SendEmail(p.email)) << p.log();
            ids.push_back(p.messageId());
        }
        // All three recipients are reported as accepted, in the order they were added.
        EXPECT_EQ(joined(p.impl().goodAddresses()), "to@example.com,cc@example.com,bcc@example.com");
        // The certificate flag set on the mail manager must be found on the connection it used.
        EXPECT_TRUE(p.impl().session().connection().getRequireSslCertVerify());   // handed on for the TLS start
    }
    // The Pair's scope has ended here, so anything the client sends on closing, such as the QUIT
    // the script expects, has already happened before finish().
    server.finish();
    EXPECT_EQ(server.problems(), "");
    const auto messages = server.messages();
    ASSERT_EQ(messages.size(), 2u);
    // Each send must carry its own Message-ID, and each message must show the id that was read
    // back after its send.
    EXPECT_NE(ids[0], ids[1]);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(messages[i].find("Message-ID: " + ids[i]), std::string::npos) << messages[i];
        // The Bcc address must not appear in the sent data, and no TVX- field may leave the
        // client.
        EXPECT_EQ(messages[i].find("bcc@example.com"), std::string::npos);
        EXPECT_EQ(messages[i].find("TVX-"), std::string::npos);
    }
    // The sent log must record both Message-IDs.
    const std::string sent = readFile(folder.path() + "/sent.log");
    EXPECT_NE(sent.find(ids[0]), std::string::npos);
    EXPECT_NE(sent.find(ids[1]), std::string::npos);
}

struct RetryCase {
    const char* name;
    const char* second;   // the second connection's answer to MAIL
    // The value SendEmail must return for the case.
    bool sent;
};
const RetryCase kRetry[] = {
    {"SecondAttemptDelivers", "S 250 ok\nC RCPT TO:<to@example.com>\nS 250 ok\n" DATA_OK QUIT, true},
    {"SecondRefusalEndsTheSend", "S 421 4.7.0 Maximum allowed messages reached\n", false},
};

TEST(MailMan, MaximumMessagesRefusalGetsOneReconnectAfterOneSecond) {
    for (const auto& c : kRetry) {
        SleepRecorder sleeps;
        // The first connection's MAIL is refused with a 421 that names the message limit, and the
        // script then moves to a new connection.
        const std::string refusal = "C MAIL FROM:<me@example.com>\nS 421 4.7.0 maximum allowed messages\nN\n";
        // The second connection is greeted again and receives MAIL again; c.second supplies its
        // reply and the rest of the exchange.
        FakeSmtpServer server(GREET + refusal + GREET "C MAIL FROM:<me@example.com>\n" + c.second);
        std::string log;
        {
            Pair p(server.port());
            p.email.AddTo(nullptr, u"to@example.com");
            EXPECT_EQ(p.mailman.SendEmail(p.email), c.sent) << c.name;
            log = p.log();
        }
        server.finish();
        EXPECT_EQ(server.problems(), "") << c.name;
        // Exactly two MAIL and two EHLO commands, and exactly one recorded 1000 ms sleep, show a
        // single reconnect in both cases, so a second refusal is not retried.
        EXPECT_EQ(count(server.linesReceived(), "MAIL FROM"), 2) << c.name;
        EXPECT_EQ(count(server.linesReceived(), "EHLO"), 2) << c.name;
        EXPECT_EQ(std::count(g_slept.begin(), g_slept.end(), 1000u), 1) << c.name;
        EXPECT_NE(log.find("Reconnecting to the SMTP server and retrying..."), std::string::npos) << c.name;
    }
}

// Records what a caller's progress object sees; optionally aborts at the first percentage.
struct ProgressRecorder : TvMailManProgressW {
    // Setting the out flag at the first percentage asks the mail manager to stop the send.
    void PercentDone(int percent, bool* abort) override {
        percents.push_back(percent);
        if (abortAtFirst) *abort = true;
    }
    // The UTF-16 name and value are stored as "name=value" text, which saw() matches by prefix.
    void ProgressInfo(const char16_t* name, const char16_t* value) override {
        XString n, v;
        n.setFromWideStr(name);
        v.setFromWideStr(value);
        events.push_back(std::string(n.getUtf8()) + "=" + v.getUtf8());
    }
    // True when any recorded event has the given name, whatever its value.
    bool saw(const std::string& name) const {
        return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    }
    bool abortAtFirst = false;
    std::vector<int> percents;
    std::vector<std::string> events;
};

// Writes entries user0 to user(entries-1), one per line, and returns the path of the file.
std::string writeList(ScratchFolder& folder, int entries) {
    std::string text;
    for (int i = 0; i < entries; ++i) text += entry(i) + "\n";
    return folder.write("list.txt", text);
}

struct ListCase {
    const char* name;
    bool individual;
    bool progress;
};
const ListCase kLists[] = {
    {"Individual", true, false},
    {"IndividualWithProgress", true, true},
    {"BccBatches", false, false},
    {"BccBatchesWithProgress", false, true},   // the measuring entry must not stay a To recipient
};

TEST(MailMan, DistributionListOf250GoesOutOneByOneOrInBatchesOf100) {
    for (const auto& c : kLists) {
        std::string script = GREET;
        if (c.individual) {
            // Individual mode is one transaction per entry with RSET between them: 250 messages on
            // a single connection.
            for (int i = 0; i < 250; ++i) script += std::string(i ? RSET : "") + MAIL_OK + rcpt(entry(i)) + DATA_OK;
        } else {
            // Batch mode splits the 250 entries into 100, 100 and 50; the upper bound
            // std::min(250, batch*100+100) gives 200 to 249 for the third batch.
            for (int batch = 0; batch < 3; ++batch) {
                script += std::string(batch ? RSET : "") + MAIL_OK;
                for (int i = batch * 100; i < std::min(250, batch * 100 + 100); ++i) script += rcpt(entry(i));
                script += DATA_OK;
            }
        }
        FakeSmtpServer server(script + QUIT);
        ScratchFolder folder;
        const std::string list = writeList(folder, 250);
        ProgressRecorder progress;
        std::string field;
        {
            Pair p(server.port());
            p.impl().sendIndividual = c.individual;
            if (c.progress) p.mailman.setProgress(&progress, false);
            XString path;
            path.setFromUtf8(list.c_str());
            // The list file is named through the TVX-FileDistList header rather than through
            // recipient calls.
            p.email.AddHeaderField(u"TVX-FileDistList", path.getWideStr());
            EXPECT_TRUE(p.mailman.SendEmail(p.email)) << c.name << p.log();
            StringBuffer value;
            LogNull quiet;
            // After the send the header is read back and must still name the same file.
            p.email.implementation()->getHeaderField("TVX-FileDistList", value, quiet);
            field = value.getString();
        }
        server.finish();
        EXPECT_EQ(server.problems(), "") << c.name;
        const auto messages = server.messages();
        ASSERT_EQ(messages.size(), c.individual ? 250u : 3u) << c.name;
        if (c.individual) {
            // In individual mode the eighth message must be addressed to user7 in its own To
            // field.
            EXPECT_NE(messages[7].find("To: " + entry(7)), std::string::npos) << c.name;
        } else {
            // In batch mode the entries go only as RCPT recipients, so no message may carry a To
            // field.
            for (const auto& m : messages) EXPECT_EQ(m.find("To:"), std::string::npos) << c.name << m;
        }
        EXPECT_EQ(field, list) << c.name;
        if (c.progress) {
            ASSERT_FALSE(progress.percents.empty()) << c.name;
            EXPECT_EQ(progress.percents.back(), 100) << c.name;
        }
    }
}

TEST(MailMan, EmptyListFileSucceedsWithoutAConnection) {
    ScratchFolder folder;
    const std::string list = folder.write("empty.txt", "");
    // Port 1 and an invalid host make any connection attempt fail, so success here shows that none
    // was attempted.
    Pair p(1);
    p.mailman.put_SmtpHost(u"no-such-host.invalid");
    XString path;
    path.setFromUtf8(list.c_str());
    p.email.AddHeaderField(u"TVX-FileDistList", path.getWideStr());
    EXPECT_TRUE(p.mailman.SendEmail(p.email));
    EXPECT_NE(p.log().find("The distribution list is empty"), std::string::npos);
    // The log must not mention smtpConnect at all.
    EXPECT_EQ(p.log().find("smtpConnect"), std::string::npos);
}

TEST(MailMan, ProgressEndsAt100AndShowsTheExchange) {
    FakeSmtpServer server(GREET MAIL_OK + rcpt("to@example.com") + DATA_OK QUIT);
    ProgressRecorder progress;
    {
        Pair p(server.port());
        p.mailman.setProgress(&progress, false);
        p.email.AddTo(nullptr, u"to@example.com");
        EXPECT_TRUE(p.mailman.SendEmail(p.email)) << p.log();
    }
    server.finish();
    EXPECT_EQ(server.problems(), "");
    ASSERT_FALSE(progress.percents.empty());
    EXPECT_EQ(progress.percents.back(), 100);
    // Percentages may repeat but never go down, and the last one must be 100.
    EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
    EXPECT_TRUE(progress.saw("SmtpCmdSent"));
    EXPECT_TRUE(progress.saw("SmtpCmdResp"));
    EXPECT_TRUE(progress.saw("SmtpDataSent"));
}

TEST(MailMan, AbortAfterTheMailReplySendsNoData) {
    FakeSmtpServer server(GREET MAIL_OK QUIT);
    auto* progress = new ProgressRecorder;
    progress->abortAtFirst = true;
    std::string log;
    {
        Pair p(server.port());
        // The recorder aborts at the first percentage it sees; the script allows only the
        // greeting, MAIL and QUIT.
        p.mailman.setProgress(progress, true);
        p.email.AddTo(nullptr, u"to@example.com");
        EXPECT_FALSE(p.mailman.SendEmail(p.email));
        log = p.log();
    }
    server.finish();
    EXPECT_EQ(server.problems(), "");
    EXPECT_NE(log.find("Aborted by application callback after receiving MAIL FROM response."), std::string::npos);
    // Neither RCPT nor DATA may reach the server once the abort takes effect after the MAIL reply.
    EXPECT_EQ(count(server.linesReceived(), "DATA"), 0);
    EXPECT_EQ(count(server.linesReceived(), "RCPT"), 0);
}

TEST(MailMan, RefusedLoginIsExplainedWithoutThePassword) {
    FakeSmtpServer server(
        "S 220 fake.test ESMTP\nC EHLO client.test\nS 250-fake.test\nS 250 AUTH LOGIN\n"
        "C AUTH LOGIN\nS 334 VXNlcm5hbWU6\nC YW5u\nS 334 UGFzc3dvcmQ6\nC *\nS 535 5.7.8 Authentication failed\n" QUIT);
    ScratchFolder folder;
    const std::string errorFile = folder.path() + "/error.txt";
    {
        Pair p(server.port());
        p.mailman.put_SmtpUsername(u"ann");
        p.mailman.put_SmtpPassword(u"Secr3t!pw");
        p.email.AddTo(nullptr, u"to@example.com");
        EXPECT_FALSE(p.mailman.SendEmail(p.email));
        XString path;
        path.setFromUtf8(errorFile.c_str());
        // SaveLastError writes the last-error text to a file, which must explain the 535 refusal
        // yet contain neither the password nor the other string checked below.
        EXPECT_TRUE(p.mailman.SaveLastError(path.getWideStr()));
    }
    server.finish();
    const std::string saved = readFile(errorFile);
    EXPECT_NE(saved.find("535 5.7.8 Authentication failed"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Secr3t!pw"), std::string::npos);
    EXPECT_EQ(saved.find("U2VjcjN0IXB3"), std::string::npos);
}

struct AutoFixCase {
    const char* name;
    // port, host, ssl and startTls are the settings before AutoFix; portAfter, sslAfter and
    // startTlsAfter are the ones it must leave.
    int port;
    const char* host;
    bool ssl, startTls;
    int portAfter;
    bool sslAfter, startTlsAfter;
    const char* info;   // the correction logged, or "" for none
};
const AutoFixCase kAutoFix[] = {
    {"Pop3PortBecomes25", 110, "mail.example.com", false, false, 25, false, false, "Port 110 is for POP3"},
    {"ImapPortBecomes25ThenLosesImplicitTls", 143, "mail.example.com", true, false, 25, false, false,
     "Port 143 is for IMAP"},
    {"Port25DropsImplicitTls", 25, "mail.example.com", true, true, 25, false, true, "port 25 is typically"},
    {"Port25PlainUntouched", 25, "mail.example.com", false, false, 25, false, false, ""},
    {"Port465TakesImplicitTls", 465, "mail.example.com", false, true, 465, true, false, "port 465 is typically"},
    {"Port465AlreadyRight", 465, "mail.example.com", true, false, 465, true, false, ""},
    {"Port587ProviderTakesStartTls", 587, "smtp.GMAIL.com", true, false, 587, false, true,
     "port 587 requires explicit"},
    {"Port587ProviderAlreadyRight", 587, "smtp.outlook.com", false, true, 587, false, true, ""},
    {"Port587OtherHostUntouched", 587, "mail.example.com", true, false, 587, true, false, ""},
    {"OtherPortUntouched", 2525, "smtp.gmail.com", true, true, 2525, true, true, ""},
};

TEST(MailMan, AutoFixCorrectsPortAndTransportSecurity) {
    for (const auto& c : kAutoFix) {
        std::unique_ptr<ClsMailMan> m(ClsMailMan::createNewObject());
        XString host;
        host.setFromUtf8(c.host);
        m->put_SmtpHost(host);
        m->put_SmtpPort(c.port);
        m->put_SmtpSsl(c.ssl);
        m->put_StartTLS(c.startTls);
        RecordingLog log;
        // AutoFix is called directly with a recording log, so its notices can be checked without
        // any connection.
        m->AutoFix(log);
        EXPECT_EQ(m->get_SmtpPort(), c.portAfter) << c.name;
        EXPECT_EQ(m->get_SmtpSsl(), c.sslAfter) << c.name;
        EXPECT_EQ(m->get_StartTLS(), c.startTlsAfter) << c.name;
        if (*c.info) {
            // Every correction must log its reason together with the notice on how to turn
            // auto-fix off.
            EXPECT_NE(log.infos.find(c.info), std::string::npos) << c.name << log.infos;
            EXPECT_NE(log.infos.find("To prevent auto-fix, set the AutoFix property = False/0"), std::string::npos);
        } else {
            // When nothing is corrected, no info text may be logged at all.
            EXPECT_EQ(log.infos, "") << c.name;
        }
    }
}

TEST(MailMan, BothTlsSwitchesLeaveOneByPort) {
    for (const int port : {465, 2525}) {
        std::unique_ptr<ClsMailMan> m(ClsMailMan::createNewObject());
        XString host;
        host.setFromUtf8("no-such-host.invalid");
        m->put_SmtpHost(host);
        m->put_SmtpPort(port);
        m->put_SmtpSsl(true);
        m->put_StartTLS(true);
        // The 2-second connect timeout bounds the attempt, which cannot succeed against the
        // invalid host.
        m->connectTimeoutSeconds = 2;
        ExtPtrArray recipients;
        SocketParams sp;
        LogNull quiet;
        EXPECT_FALSE(m->sendMimeWithRetry(StringBuffer("me@example.com"), recipients, StringBuffer("x"), true, sp, quiet));
        // Even though the send fails, with both switches on port 465 must keep only SSL and any
        // other port only StartTLS, so the correction is made before connecting.
        EXPECT_EQ(m->get_SmtpSsl(), port == 465) << port;
        EXPECT_EQ(m->get_StartTLS(), port != 465) << port;
    }
}

struct HostCase {
    const char* given;
    const char* stored;
};
// A scheme and trailing slashes are removed and ASCII letters are lower-cased, while the bytes of
// non-ASCII letters are kept as they are.
const HostCase kHosts[] = {
    {"HTTPS://SMTP.Example.COM/", "smtp.example.com"},
    {"http://Mail.Example.com", "mail.example.com"},
    {"smtp.example.com//", "smtp.example.com"},
    {"Correo.ÑANDÚ.es", "correo.ÑandÚ.es"},   // bytes of non-ASCII letters are left whole
};

TEST(MailMan, HostIsStoredNormalised) {
    for (const auto& c : kHosts) {
        std::unique_ptr<ClsMailMan> m(ClsMailMan::createNewObject());
        XString host;
        host.setFromUtf8(c.given);
        m->put_SmtpHost(host);
        StringBuffer stored;
        m->get_SmtpHost(stored);
        EXPECT_STREQ(stored.getString(), c.stored) << c.given;
    }
}

TEST(MailMan, ReturnReceiptBecomesDispositionNotificationToTheFromAddress) {
    std::unique_ptr<ClsMailMan> m(ClsMailMan::createNewObject());
    std::unique_ptr<ClsEmail> e(ClsEmail::createNew());
    XString from;
    from.setFromUtf8("ana@example.com");
    e->setFromAddress(from);
    e->setReturnReceipt(true);
    LogNull quiet;
    StringBuffer mime;
    // The return-receipt flag must render as Disposition-Notification-To naming the From address,
    // with no TVX- field left in the MIME text.
    ASSERT_TRUE(m->renderToMime(*e, mime, quiet));
    EXPECT_NE(std::string(mime.getString()).find("Disposition-Notification-To: <ana@example.com>"), std::string::npos);
    EXPECT_EQ(std::string(mime.getString()).find("TVX-"), std::string::npos);

    XString name, value;
    name.setFromUtf8("Disposition-Notification-To");
    value.setFromUtf8("<receipts@example.com>");
    e->AddHeaderField(name, value);
    // A Disposition-Notification-To field added explicitly takes the place of the From address in
    // the rendered output.
    ASSERT_TRUE(m->renderToMime(*e, mime, quiet));
    EXPECT_NE(std::string(mime.getString()).find("Disposition-Notification-To: <receipts@example.com>"),
              std::string::npos);
}

// A lone CR or LF anywhere in what is sent, even one the caller put into a text, is a
// line end SMTP forbids (RFC 5321 2.3.8) and a reader may take as the end of a field.
bool hasBareLineBreak(const std::string& text) {
    // Flags an LF not preceded by CR and a CR not followed by LF; for example "a\r\nb" passes,
    // while "a\nb" fails at index 1.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return true;
    }
    return false;
}

TEST(MailMan, TheRenderedMessageEndsEveryLineInCrLf) {
    ScratchFolder folder;
    // The file's bytes hold both a CRLF and a lone LF, which must not show up raw in the rendered
    // text.
    const std::string picture = folder.write("logo.png", "\x89PNG\r\n\x1a\n");
    XString path;
    path.setFromUtf8(picture.c_str());
    TvEmailW email;
    email.put_Charset(u"utf-8");
    email.put_FromAddress(u"me@example.com");
    email.put_Subject(u"Hola");
    TvString id;
    ASSERT_TRUE(email.AddRelatedFile(path.getWideStr(), id));
    // The LF line ends in the HTML body must come out as CRLF in the rendered text.
    email.SetHtmlBody(u"<p>Hello</p>\n<p><img src=\"cid:x\"></p>\n");
    // The address holds an LF followed by "Bcc:", which must not start a header line of its own in
    // the output.
    email.AddTo(u"Ana", u"ana@example.com\nBcc: spy@evil.example");
    email.AddTo(u"Luis", u"luis@example.com");
    std::unique_ptr<ClsMailMan> m(ClsMailMan::createNewObject());
    LogNull quiet;
    StringBuffer mime;
    ASSERT_TRUE(m->renderToMime(*email.implementation(), mime, quiet));
    const std::string text(mime.getString(), mime.getSize());
    EXPECT_FALSE(hasBareLineBreak(text)) << text;
    // No line of the output may begin with "Bcc:", so the LF inside the address did not become a
    // new line.
    EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos) << text;
    EXPECT_NE(text.find("<p>Hello</p>\r\n<p>"), std::string::npos) << text;
}

}  // namespace
