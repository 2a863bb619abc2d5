// Debian's aiosmtpd receives what the public classes send in the application's calling
// order, and Python's email parser reads it: what it finds is what a mail client shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "email/api/ClsEmail.h"
#include "email/api/ClsMailMan.h"
#include "email/api/TvMail.h"
#include "email/message/Email2.h"
#include "foundation/LogNull.h"
#include "foundation/Psdk.h"
#include "foundation/XString.h"
#include "pki/store/StorePlaces.h"
#include "mail/email/smtp/SmtpTestSupport.h"
#include "mail/email/api/peer/MessageReport.h"
#include "peers/PeerProcess.h"
#include "peers/PythonServer.h"

namespace {

// Turns UTF-8, such as the paths ScratchFolder returns, including non-ASCII file names, into the
// UTF-16 the wide API takes.
std::u16string wide(const std::string& utf8) {
    XString x;
    x.setFromUtf8(utf8.c_str());
    return x.getWideStr();
}

// Reads the Message-ID the sending model holds after a send, to match it against the one the
// server received.
std::string messageIdOf(TvEmailW& email) {
    bool replaced;
    StringBuffer id;
    LogNull quiet;
    email.implementation()->getEmailForSending(replaced)->getHeaderField("Message-ID", id, quiet);
    return id.getString();
}

// The peer's server with the login it takes.
void pointAt(TvMailManW& mailman, int port) {
    mailman.put_SmtpHost(u"127.0.0.1");
    mailman.put_SmtpUsername(u"ann");
    mailman.put_SmtpPassword(u"Secr3t!pw");
    mailman.put_SmtpPort(port);
}

// One composed email is sent twice through the same mailman. Both deliveries must reach To, CC and
// BCC, no Bcc header may appear, and the two sends must carry different Message-IDs.
TEST(SendRoute, DeliversTheComposedMessageOnceToExactlyItsRecipients) {
    ScratchFolder folder;
    PythonServer server(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(), {folder.path()});
    ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
    const std::string sheet = folder.write("cuentas.csv", "a;b\n1;2\n");
    const std::string picture = folder.write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const std::string errorFile = folder.path() + "/error.txt";
    std::string ids[2];
    {
        TvMailManW mailman;
        TvEmailW email;
        pointAt(mailman, server.port());
        email.put_Charset(u"utf-8");
        email.AddHeaderField(u"X-Priority", u"1");
        email.put_FromName(u"Núñez 😀");
        email.put_FromAddress(u"ana@example.com");
        email.put_ReturnReceipt(true);
        TvString type, id;
        ASSERT_TRUE(email.AddFileAttachment(wide(sheet).c_str(), type));
        email.put_Subject(u"Año nuevo ñ 😀");
        ASSERT_TRUE(email.AddRelatedFile(wide(picture).c_str(), id));
        // The HTML refers to the picture by the returned content id, which is why the report
        // expects the related part as "referenced".
        const std::u16string html = u"<html><body><p>Hola</p><img src=\"cid:" + std::u16string(id.getString()) +
                                    u"\"></body></html>";
        email.SetHtmlBody(html.c_str());
        email.AddTo(u"Pedro", u"to@example.com");
        email.AddCC(u"cc@example.com", u"cc@example.com");
        email.AddBcc(u"Oculta", u"bcc@example.com");
        // Each id is read right after its send, so the comparison below shows that the second send
        // gave the same email a new Message-ID.
        for (std::string& sentId : ids) {
            ASSERT_TRUE(mailman.SendEmail(email)) << readFile(server.errorsPath());
            sentId = messageIdOf(email);
        }
        // Saved after two successful sends while the mailman still exists. The file must name
        // SendEmail yet must not contain the SMTP password set by pointAt.
        EXPECT_TRUE(mailman.SaveLastError(wide(errorFile).c_str()));
    }
    EXPECT_NE(ids[0], ids[1]);
    for (int n = 1; n <= 2; ++n) {
        // The peer writes one numbered report per delivered message, starting at 1.
        const std::string report = readFile(folder.path() + "/message-" + std::to_string(n) + ".txt");
        ASSERT_FALSE(report.empty()) << n;
        EXPECT_EQ(seen(report, "login"), "ann");
        // The envelope carries all three recipients, although only To and CC appear as headers.
        EXPECT_EQ(seen(report, "envelope"), "ana@example.com -> to@example.com,cc@example.com,bcc@example.com");
        EXPECT_EQ(seen(report, "subject"), "Año nuevo ñ 😀");
        EXPECT_EQ(seen(report, "from name"), "Núñez 😀");
        EXPECT_EQ(seen(report, "from address"), "ana@example.com");
        EXPECT_EQ(seen(report, "to"), "to@example.com");
        EXPECT_EQ(seen(report, "cc"), "cc@example.com");
        EXPECT_EQ(seen(report, "bcc field"), "False");
        EXPECT_EQ(seen(report, "x-priority"), "1");
        // ReturnReceipt makes the message ask for a read receipt sent to the From address.
        EXPECT_EQ(seen(report, "disposition-notification-to"), "<ana@example.com>");
        EXPECT_EQ(seen(report, "pseudo fields"), "");
        EXPECT_EQ(seen(report, "attachments"), "cuentas.csv text/csv");
        EXPECT_EQ(seen(report, "related"), "image/png referenced");
        EXPECT_EQ(seen(report, "message-id"), ids[n - 1]);
        EXPECT_EQ(seen(report, "defects"), "") << report;
    }
    const std::string saved = readFile(errorFile);
    EXPECT_NE(saved.find("SendEmail"), std::string::npos);
    EXPECT_EQ(saved.find("Secr3t!pw"), std::string::npos);
}

// An English page with pictures needs no charset, so its text goes out as it is; a
// paragraph longer than a line SMTP carries must still arrive whole.
TEST(SendRoute, AnAsciiPageWithALongParagraphAndPicturesArrivesWhole) {
    ScratchFolder folder;
    PythonServer server(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(), {folder.path()});
    ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
    const std::string picture = folder.write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    std::string paragraph;
    // Ten six-character, ninety seven-character and two hundred eight-character words make 60 +
    // 630 + 1600 = 2290 characters without a line break, more than twice the 1000-character line
    // SMTP allows.
    for (int i = 0; i < 300; ++i) paragraph += "word" + std::to_string(i) + " ";
    TvMailManW mailman;
    TvEmailW email;
    pointAt(mailman, server.port());
    email.put_Charset(u"utf-8");
    email.put_FromAddress(u"ana@example.com");
    email.put_Subject(u"Offer");
    TvString id;
    ASSERT_TRUE(email.AddRelatedFile(wide(picture).c_str(), id));
    XString cid;
    cid.setFromWideStr(id.getString());
    const std::string html =
        "<html><body>\n<p>" + paragraph + "</p>\n<img src=\"cid:" + cid.getUtf8() + "\">\n</body></html>";
    email.SetHtmlBody(wide(html).c_str());
    email.AddTo(nullptr, u"to@example.com");
    XString log;
    const bool sent = mailman.SendEmail(email);
    mailman.implementation()->getLastErrorText(log);
    ASSERT_TRUE(sent) << log.getUtf8();
    const std::string report = readFile(folder.path() + "/message-1.txt");
    // The body the reader decoded must hold the paragraph between its tags, unbroken.
    EXPECT_NE(seen(report, "body").find("<p>" + paragraph + "</p>"), std::string::npos) << report;
    EXPECT_EQ(seen(report, "related"), "image/png referenced");
    EXPECT_EQ(seen(report, "defects"), "") << report;
}

// One message from ana@example.com to to@example.com, sent to the peer server; sent()
// gives what the server's reader saw of it.
class ToPeerServer : public ::testing::Test {
protected:
    // Runs after the members are built, so the server's port is known. Port 0 means the server did
    // not start, and its error file tells why.
    void SetUp() override {
        ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
        pointAt(mailman, server.port());
        email.put_FromAddress(u"ana@example.com");
        email.AddTo(nullptr, u"to@example.com");
    }
    // Each test sends once, so the report to read is message-1.txt.
    std::string sent() {
        EXPECT_TRUE(mailman.SendEmail(email)) << readFile(server.errorsPath());
        return readFile(folder.path() + "/message-1.txt");
    }

    // folder is declared before server because members are built in declaration order and the
    // server's constructor reads folder.path().
    ScratchFolder folder;
    PythonServer server{PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(), {folder.path()}};
    TvMailManW mailman;
    TvEmailW email;
};

// A file name beyond ASCII goes out in RFC 2231 form, whose values are never quoted: a
// quoted one is a defect to Python and a wrong name to stricter readers.
TEST_F(ToPeerServer, AFileNameBeyondAsciiBesideAPictureArrivesAsWritten) {
    const std::string invoice = folder.write("Factura_a\xC3\xB1o_\xE2\x82\xAC.pdf", "%PDF-1.4\n");
    const std::string picture = folder.write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    email.put_Charset(u"utf-8");
    email.put_Subject(u"Factura");
    TvString type, id;
    ASSERT_TRUE(email.AddFileAttachment(wide(invoice).c_str(), type));
    ASSERT_TRUE(email.AddRelatedFile(wide(picture).c_str(), id));
    email.SetHtmlBody((u"<html><body><img src=\"cid:" + std::u16string(id.getString()) + u"\"></body></html>").c_str());
    const std::string report = sent();
    // The expected name is the same UTF-8 bytes as the file name, so the encoded parameter must
    // decode back to them exactly.
    EXPECT_EQ(seen(report, "attachments"), "Factura_a\xC3\xB1o_\xE2\x82\xAC.pdf application/pdf");
    EXPECT_EQ(seen(report, "related"), "image/png referenced");
    EXPECT_EQ(seen(report, "defects"), "") << report;
}

// A text file beyond ASCII names its charset, or a reader shows its bytes garbled: UTF-8
// when they are UTF-8, else the ANSI code page (1252 here, where 0x80 is the euro sign).
TEST_F(ToPeerServer, TextAttachmentsBeyondAsciiReadAsTheirText) {
    Psdk::setAnsiCodePage(1252);
    email.put_Subject(u"Precios");
    email.put_Body(u"Adjunto los precios.");
    TvString type;
    // The three files share one out-parameter for their types. The expected report has ansi.txt
    // decoded to the same UTF-8 bytes as utf8.txt, and ascii.txt unchanged.
    for (const auto& [name, bytes] : {std::pair<const char*, const char*>{"utf8.txt", "Total: 5 \xE2\x82\xAC"},
                                      {"ansi.txt", "Total: 5 \x80"},
                                      {"ascii.txt", "Total: 5 EUR"}})
        ASSERT_TRUE(email.AddFileAttachment(wide(folder.write(name, bytes)).c_str(), type)) << name;
    const std::string report = sent();
    EXPECT_EQ(seen(report, "attachment texts"),
              "utf8.txt=Total: 5 \xE2\x82\xAC;ansi.txt=Total: 5 \xE2\x82\xAC;ascii.txt=Total: 5 EUR");
    EXPECT_EQ(seen(report, "defects"), "") << report;
}

// An OAuth 2 account has a token and no password: the login is XOAUTH2, and the message
// declares its size, which the server checks before taking the data.
TEST(SendRoute, AnAccessTokenAloneLogsInWithXoauth2) {
    ScratchFolder folder;
    PythonServer server(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(), {folder.path()});
    ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
    TvMailManW mailman;
    TvEmailW email;
    mailman.put_SmtpHost(u"127.0.0.1");
    mailman.put_SmtpPort(server.port());
    mailman.put_SmtpUsername(u"ann");
    // No SMTP password is set, only the access token, and the login must then use XOAUTH2.
    mailman.put_SmtpAccessToken(u"ya29.tok-en");
    email.put_FromAddress(u"ana@example.com");
    email.put_Subject(u"Token");
    email.put_Body(u"Hola");
    email.AddTo(nullptr, u"to@example.com");
    const bool sent = mailman.SendEmail(email);
    XString log;
    mailman.implementation()->getLastErrorText(log);
    ASSERT_TRUE(sent) << log.getUtf8() << readFile(server.errorsPath());
    // The server records each command it handled: exactly one XOAUTH2 login and one MAIL, with no
    // other login attempt first.
    EXPECT_EQ(readFile(folder.path() + "/commands.txt"), "AUTH XOAUTH2\nMAIL\n");
    EXPECT_EQ(seen(readFile(folder.path() + "/message-1.txt"), "login"), "ann");
    EXPECT_EQ(std::string(log.getUtf8()).find("ya29.tok-en"), std::string::npos) << "the token is never logged";
    const std::string options = readFile(folder.path() + "/mail-options.txt");
    // The MAIL options must begin with the SIZE parameter, and even this short message with its
    // headers comes to more than 100 bytes.
    ASSERT_EQ(options.rfind("SIZE=", 0), 0u) << options;
    EXPECT_GT(std::stoi(options.substr(5)), 100);
}

// The transport security and certificate checks, each on a fresh pair and server. The
// certificate is made at test start; "other host" names a host that is not 127.0.0.1.
struct TlsCase {
    const char* name;
    bool implicit;    // implicit TLS, else STARTTLS
    bool verify;      // RequireSslCertVerify
    bool rootPlaced;  // the certificate lies in the user's ROOT store folder
    // Serves the certificate made for other.example, whose name cannot match 127.0.0.1.
    bool otherHost;
    // What SendEmail is expected to return.
    bool sent;
};
// Without verification any served certificate is accepted, even the one for the other host. With
// verification, the send needs both a certificate placed as a root and a name matching 127.0.0.1.
// Each case is run over STARTTLS and over implicit TLS.
const TlsCase kTls[] = {
    {"StartTlsUnchecked", false, false, false, false, true},
    {"ImplicitUnchecked", true, false, false, true, true},
    {"StartTlsTrustedRoot", false, true, true, false, true},
    {"ImplicitTrustedRoot", true, true, true, false, true},
    {"StartTlsUnknownRoot", false, true, false, false, false},
    {"ImplicitUnknownRoot", true, true, false, false, false},
    {"StartTlsOtherHost", false, true, true, true, false},
    {"ImplicitOtherHost", true, true, true, true, false},
};

// One key, certified once for 127.0.0.1 and once for another host.
const ScratchFolder& certificates() {
    // Function-local statics make the key and both certificates once per test process, on first
    // call, and keep the folder for every case.
    static const ScratchFolder folder;
    static const bool made = [] {
        const std::string key = folder.path() + "/key.pem";
        runPeer("openssl genrsa -out '" + key + "' 2048 2>/dev/null");
        for (const char* which : {"local:IP:127.0.0.1", "other:DNS:other.example"}) {
            const std::string name(which, std::strchr(which, ':'));
            // -x509 makes each certificate self-signed, so copying it into ROOT makes it its own
            // trusted root.
            runPeer("openssl req -x509 -new -key '" + key + "' -days 2 -subj /CN=mail.test -addext subjectAltName=" +
                    std::string(std::strchr(which, ':') + 1) + " -out '" + folder.path() + "/" + name + ".pem'");
        }
        return true;
    }();
    (void)made;
    return folder;
}

TEST(SendRoute, TlsSendsTrustTheServerOnlyAsAsked) {
    for (const auto& c : kTls) {
        ScratchFolder folder;
        const std::string cert = certificates().path() + (c.otherHost ? "/other.pem" : "/local.pem");
        const std::string key = certificates().path() + "/key.pem";
        if (c.rootPlaced) {
            runPeer("mkdir -p '" + folder.path() + "/data/plandora/certs/ROOT' && cp '" + cert + "' '" +
                    folder.path() + "/data/plandora/certs/ROOT/server.pem'");
        }
        // The store lookups point at this case's folder and at paths that do not exist, so only a
        // certificate placed under ROOT can make the server trusted.
        StorePlaces::setDataHome(folder.path() + "/data");
        StorePlaces::setDataDirs(folder.path() + "/none");
        StorePlaces::setCaBundle(folder.path() + "/none.crt");
        PythonServer server(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", folder.path(),
                            {folder.path(), cert, key, c.implicit ? "implicit" : "starttls"});
        ASSERT_NE(server.port(), 0) << readFile(server.errorsPath());
        bool sent;
        std::string log;
        {
            TvMailManW mailman;
            TvEmailW email;
            pointAt(mailman, server.port());
            if (c.implicit) mailman.put_SmtpSsl(true);
            else mailman.put_StartTLS(true);
            mailman.put_RequireSslCertVerify(c.verify);
            email.put_FromAddress(u"ana@example.com");
            email.put_Subject(u"Año");
            email.put_Body(u"Hola");
            email.AddTo(nullptr, u"to@example.com");
            sent = mailman.SendEmail(email);
            XString text;
            mailman.implementation()->getLastErrorText(text);
            log = text.getUtf8();
        }
        // Reset after each case so the next case and later tests start from the default places.
        StorePlaces::setDataHome("");
        StorePlaces::setDataDirs("");
        StorePlaces::setCaBundle("");
        EXPECT_EQ(sent, c.sent) << c.name << "\n" << log;
        const std::string commands = readFile(folder.path() + "/commands.txt");
        // A refused certificate must end the session before login, so the server records no
        // commands at all. An accepted one records AUTH LOGIN and then MAIL.
        EXPECT_EQ(commands, c.sent ? "AUTH LOGIN\nMAIL\n" : "") << c.name;
        if (c.sent) {
            EXPECT_EQ(seen(readFile(folder.path() + "/message-1.txt"), "subject"), "Año") << c.name;
        }
    }
}

}  // namespace
