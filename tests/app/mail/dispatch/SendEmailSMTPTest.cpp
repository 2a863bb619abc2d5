// The SMTP send routine over a recorder of the mail library's public classes: which
// calls reach the library, in which order and with what. The recorder adds a related
// file only when it exists, as the library does.
#include "mail/SendEmailSMTP.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Every recorder constructor, destructor and setter appends one string here. Send clears it first,
// so after each Send it holds that send's calls in the order they reached the library.
std::vector<std::string> calls;
// What RecordingMailMan::SendEmail answers. It is global, so a test that scripts a refusal with
// false must set it back to true before the next send.
bool sendAnswer = true;
// The counter behind the content ids that AddRelatedFile hands out. Send resets it, so the first
// existing picture of each message is part1@plandora, the second part2@plandora, and so on.
int nextContentId = 0;

// Turns a wide argument back into std::string so the recorded calls can be compared with plain
// literals such as "put_Subject(Asunto ñ)".
std::string Text(const char16_t* text) { return mailtext::FromWide(text).toStdString(); }
void Record(const std::string& call) { calls.push_back(call); }

// Stands for the library's string out-parameter: the recorder fills text, and the routine reads it
// back through getString in the library's wide form.
struct RecordingString {
    QString text;
    const char16_t* getString() const { return mailtext::Wide(text); }
};

// Mimics the e-mail object. Each setter records its name and argument, and the Add... methods
// answer true or false, so the tests can follow what the routine does after the library refuses
// something.
struct RecordingEmail {
    RecordingEmail() { Record("new TvEmailW"); }
    ~RecordingEmail() { Record("delete TvEmailW"); }
    void put_Charset(const char16_t* v) { Record("put_Charset(" + Text(v) + ")"); }
    void AddHeaderField(const char16_t* n, const char16_t* v) { Record("AddHeaderField(" + Text(n) + ", " + Text(v) + ")"); }
    void put_FromName(const char16_t* v) { Record("put_FromName(" + Text(v) + ")"); }
    void put_FromAddress(const char16_t* v) { Record("put_FromAddress(" + Text(v) + ")"); }
    void put_ReturnReceipt(bool on) { Record("put_ReturnReceipt(" + std::to_string(on) + ")"); }
    // A file named "falta..." is one the library cannot read.
    bool AddFileAttachment(const char16_t* path, RecordingString& contentType) {
        Record("AddFileAttachment(" + Text(path) + ")");
        // Only the file name is checked, not its folder, so "/tmp/falta.pdf" fails and the content
        // type is left unset.
        if (QFileInfo(mailtext::FromWide(path)).fileName().startsWith(QStringLiteral("falta"))) return false;
        contentType.text = QStringLiteral("application/pdf");
        return true;
    }
    // Recorded with its class name so it can be told apart from the transport's SaveLastError. It
    // shows that the failure was logged by the e-mail object before any SendEmail call.
    bool SaveLastError(const char16_t* path) { Record("TvEmailW::SaveLastError(" + Text(path) + ")"); return true; }
    void put_Subject(const char16_t* v) { Record("put_Subject(" + Text(v) + ")"); }
    void put_Body(const char16_t* v) { Record("put_Body(" + Text(v) + ")"); }
    // The path is recorded even when the file is missing, and then the call fails. Only an
    // existing file takes the next id: with two existing pictures, the second becomes
    // part2@plandora.
    bool AddRelatedFile(const char16_t* path, RecordingString& contentId) {
        Record("AddRelatedFile(" + Text(path) + ")");
        if (!QFile::exists(mailtext::FromWide(path))) return false;
        contentId.text = QStringLiteral("part%1@plandora").arg(++nextContentId);
        return true;
    }
    void SetHtmlBody(const char16_t* v) { Record("SetHtmlBody(" + Text(v) + ")"); }
    // Always accepts, so a plain alternative never turns a message into a failure here.
    bool AddPlainTextAlternativeBody(const char16_t* v) {
        Record("AddPlainTextAlternativeBody(" + Text(v) + ")");
        return true;
    }
    // An address without "@" is one the library cannot parse.
    static bool Parsed(const char16_t* a) { return mailtext::FromWide(a).contains(u'@'); }
    bool AddTo(const char16_t* n, const char16_t* a) { Record("AddTo(" + Text(n) + "|" + Text(a) + ")"); return Parsed(a); }
    bool AddCC(const char16_t* n, const char16_t* a) { Record("AddCC(" + Text(n) + "|" + Text(a) + ")"); return Parsed(a); }
    bool AddBcc(const char16_t* n, const char16_t* a) { Record("AddBcc(" + Text(n) + "|" + Text(a) + ")"); return Parsed(a); }
};

// The transport: host, credentials, port and security flags are recorded, SendEmail answers
// sendAnswer, and its SaveLastError is recorded without a class prefix.
struct RecordingMailMan {
    RecordingMailMan() { Record("new TvMailManW"); }
    ~RecordingMailMan() { Record("delete TvMailManW"); }
    void put_SmtpHost(const char16_t* v) { Record("put_SmtpHost(" + Text(v) + ")"); }
    void put_SmtpUsername(const char16_t* v) { Record("put_SmtpUsername(" + Text(v) + ")"); }
    void put_SmtpPassword(const char16_t* v) { Record("put_SmtpPassword(" + Text(v) + ")"); }
    void put_SmtpPort(int port) { Record("put_SmtpPort(" + std::to_string(port) + ")"); }
    void put_SmtpSsl(bool on) { Record("put_SmtpSsl(" + std::to_string(on) + ")"); }
    void put_StartTLS(bool on) { Record("put_StartTLS(" + std::to_string(on) + ")"); }
    void put_RequireSslCertVerify(bool on) { Record("put_RequireSslCertVerify(" + std::to_string(on) + ")"); }
    bool SendEmail(RecordingEmail&) { Record("SendEmail"); return sendAnswer; }
    bool SaveLastError(const char16_t* path) { Record("SaveLastError(" + Text(path) + ")"); return true; }
};

// One message as the dispatcher hands it over.
struct Message {
    // The defaults make a message the recorder accepts, so each case changes only the field it is
    // about.
    QString to = "ana@x.es", cc, bcc, subject = "Asunto ñ", body = "Hola", attachments;
    QString senderAddress = "yo@x.es", senderName = "Yo", server = "smtp.x.es", user = "yo", password = "secreto";
    QString tls;
    int port = 25, priority = 0, receipt = 0;
};

// The record and the id counter are reset on every call, so one case's calls never leak into the
// next. The result is the routine's own answer.
bool Send(const Message& m) {
    calls.clear();
    nextContentId = 0;
    return SendEmailSMTP<RecordingMailMan, RecordingEmail, RecordingString>(
        m.to, m.cc, m.bcc, m.subject, m.body, m.attachments, m.senderAddress, m.senderName, m.server, m.user,
        m.password, m.tls, m.port, m.priority, m.receipt);
}

// The recorded calls that begin with one of `prefixes`.
std::vector<std::string> CallsOf(std::initializer_list<std::string> prefixes) {
    // Keeps the calls in their recorded order. rfind(prefix, 0) == 0 tests for a prefix, and the
    // break keeps a call only once even if several prefixes match it.
    std::vector<std::string> kept;
    for (const std::string& call : calls)
        for (const std::string& prefix : prefixes)
            if (call.rfind(prefix, 0) == 0) {
                kept.push_back(call);
                break;
            }
    return kept;
}

TEST(SendEmailSMTP, PlainTextInTheLibrarysCallingOrder) {
    // Every option is turned on at once, so one expected list fixes the order of all the calls,
    // from the transport settings through the recipients to both destructors.
    Message m;
    m.to = "ana@x.es; luis@y.es";
    m.cc = "jefe@x.es";
    m.bcc = "copia@x.es";
    m.attachments = "/tmp/a.pdf;/tmp/b c.pdf";
    m.tls = "TLS";
    m.port = 587;
    m.priority = 1;
    m.receipt = 1;
    // A refused send still yields SaveLastError(error.txt) before the objects are deleted, as the
    // expected list shows.
    sendAnswer = false;
    EXPECT_FALSE(Send(m));   // the library's answer, after error.txt is written all the same
    sendAnswer = true;
    const std::vector<std::string> expected = {
        "new TvMailManW", "new TvEmailW",
        "put_SmtpHost(smtp.x.es)", "put_SmtpUsername(yo)", "put_SmtpPassword(secreto)", "put_SmtpPort(587)",
        "put_StartTLS(1)", "put_RequireSslCertVerify(1)",
        "put_Charset(utf-8)", "AddHeaderField(X-Priority, 1)", "put_FromName(Yo)", "put_FromAddress(yo@x.es)",
        "put_ReturnReceipt(1)", "put_Subject(Asunto ñ)", "put_Body(Hola)",
        // The files go in after the body, beside it.
        "AddFileAttachment(/tmp/a.pdf)", "AddFileAttachment(/tmp/b c.pdf)",
        "AddTo(ana@x.es|ana@x.es)", "AddTo( luis@y.es| luis@y.es)", "AddCC(jefe@x.es|jefe@x.es)",
        "AddBcc(copia@x.es|copia@x.es)",
        "SendEmail", "SaveLastError(error.txt)", "delete TvEmailW", "delete TvMailManW"};
    EXPECT_EQ(calls, expected);
}

// A file the library cannot attach, or a recipient it cannot parse, keeps the message from
// going out without it: nothing is sent, and error.txt holds the e-mail's own account.
TEST(SendEmailSMTP, ARefusedAttachmentOrRecipientKeepsTheMessageUnsent) {
    struct Case {
        const char* name;
        QString attachments, cc;
        std::vector<std::string> expected;
    };
    // In the first case b.pdf is never attached and no recipient is added. In the second the BCC
    // is never reached after " luis" fails. Neither case reaches SendEmail, and both objects are
    // still deleted.
    const Case cases[] = {
        {"a file that cannot be read", "/tmp/a.pdf;/tmp/falta.pdf;/tmp/b.pdf", "",
         {"AddFileAttachment(/tmp/a.pdf)", "AddFileAttachment(/tmp/falta.pdf)", "TvEmailW::SaveLastError(error.txt)",
          "delete TvEmailW", "delete TvMailManW"}},
        {"an address that cannot be parsed", "/tmp/a.pdf", "jefe@x.es; luis",
         {"AddFileAttachment(/tmp/a.pdf)", "AddTo(ana@x.es|ana@x.es)", "AddCC(jefe@x.es|jefe@x.es)",
          "AddCC( luis| luis)", "TvEmailW::SaveLastError(error.txt)", "delete TvEmailW", "delete TvMailManW"}},
    };
    for (const Case& c : cases) {
        Message m;
        m.attachments = c.attachments;
        m.cc = c.cc;
        m.bcc = "copia@x.es";
        EXPECT_FALSE(Send(m)) << c.name;
        // "TvEmailW" picks up the e-mail object's SaveLastError, and "delete" confirms that the
        // failure path still destroys both objects.
        EXPECT_EQ(CallsOf({"AddFileAttachment", "AddTo", "AddCC", "AddBcc", "SendEmail", "SaveLastError", "TvEmailW",
                           "delete"}),
                  c.expected)
            << c.name;
    }
}

// change edits a default Message, watched holds the prefixes kept by CallsOf, and expected lists
// what remains of them in order.
struct SettingsCase {
    const char* name;
    std::function<void(Message&)> change;
    std::initializer_list<std::string> watched;
    std::vector<std::string> expected;
};

TEST(SendEmailSMTP, TransportPriorityReceiptAndRecipients) {
    // Only "SSL" in capitals turns on SSL from the first byte, and certificate checking is set in
    // every case. Priority 0 and -1 add no X-Priority header, and an empty user name is still
    // passed to the library.
    const SettingsCase cases[] = {
        {"SSL: TLS from the first byte", [](Message& m) { m.tls = "SSL"; },
         {"put_SmtpSsl", "put_StartTLS", "put_RequireSslCertVerify"},
         {"put_SmtpSsl(1)", "put_RequireSslCertVerify(1)"}},
        {"ssl in lower case selects neither", [](Message& m) { m.tls = "ssl"; },
         {"put_SmtpSsl", "put_StartTLS", "put_RequireSslCertVerify"}, {"put_RequireSslCertVerify(1)"}},
        {"no security selects neither", [](Message& m) { m.tls = ""; },
         {"put_SmtpSsl", "put_StartTLS", "put_RequireSslCertVerify"}, {"put_RequireSslCertVerify(1)"}},
        {"priority 1 marks the message", [](Message& m) { m.priority = 1; }, {"AddHeaderField"},
         {"AddHeaderField(X-Priority, 1)"}},
        {"priority 0 leaves the library's default", [](Message& m) { m.priority = 0; }, {"AddHeaderField"}, {}},
        {"priority -1 leaves the library's default", [](Message& m) { m.priority = -1; }, {"AddHeaderField"}, {}},
        {"no receipt asked", [](Message& m) { m.receipt = 0; }, {"put_ReturnReceipt"}, {}},
        {"an empty user still goes to the library", [](Message& m) { m.user = m.password = ""; },
         {"put_SmtpUsername", "put_SmtpPassword"}, {"put_SmtpUsername()", "put_SmtpPassword()"}},
        {"a blank after \";\" stays, an empty piece is dropped",
         [](Message& m) {
             m.to = "a@x.es; b@x.es;";
             // The leading ";" leaves an empty first piece, which is dropped. There is no CC, so
             // no AddCC call is expected.
             m.bcc = ";c@x.es";
         },
         {"AddTo", "AddCC", "AddBcc"}, {"AddTo(a@x.es|a@x.es)", "AddTo( b@x.es| b@x.es)", "AddBcc(c@x.es|c@x.es)"}},
        {"a blank piece is no recipient", [](Message& m) { m.to = "a@x.es; ; b@x.es; "; },
         {"AddTo"}, {"AddTo(a@x.es|a@x.es)", "AddTo( b@x.es| b@x.es)"}},
    };
    // Each case starts again from the default message and must be accepted, so only the watched
    // calls tell the cases apart.
    for (const SettingsCase& c : cases) {
        Message m;
        c.change(m);
        EXPECT_TRUE(Send(m)) << c.name;
        EXPECT_EQ(CallsOf(c.watched), c.expected) << c.name;
    }
}

// The pictures of an HTML body: local files become related parts referred to by "cid:".
TEST(SendEmailSMTP, LocalPicturesTravelAsRelatedParts) {
    // The pictures have to exist on disk, because the recorder's AddRelatedFile fails for a path
    // that is missing.
    const QTemporaryDir dir;
    for (const char* name : {"logo.png", "a b.png"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
    }
    const QString d = dir.path();
    const std::string D = d.toStdString();
    struct PictureCase {
        const char* name;
        QString body;
        std::vector<std::string> expected;
    };
    // Ids follow the order in which the related files are added, so a picture used twice becomes
    // two parts: part1 and part2.
    const PictureCase cases[] = {
        {"upper-case HTML with a local, a file: and a web picture",
         "<HTML><body><img src=\"" + d + "/logo.png\"><IMG alt=x SRC=\"file://" + d +
             "/a%20b.png\"><img src=\"https://x.es/w.png\"></body></HTML>",
         {"AddRelatedFile(" + D + "/logo.png)", "AddRelatedFile(" + D + "/a b.png)",
          "SetHtmlBody(<HTML><body><img src=\"cid:part1@plandora\"><IMG alt=x SRC=\"cid:part2@plandora\">"
          "<img src=\"https://x.es/w.png\"></body></HTML>)"}},
        {"lower-case html with attributes is HTML, and a picture used twice is two parts",
         "<html lang=\"es\"><img src=\"" + d + "/logo.png\"><p>y</p><img src=\"" + d + "/logo.png\"></html>",
         {"AddRelatedFile(" + D + "/logo.png)", "AddRelatedFile(" + D + "/logo.png)",
          "SetHtmlBody(<html lang=\"es\"><img src=\"cid:part1@plandora\"><p>y</p><img src=\"cid:part2@plandora\"></html>)"}},
        {"a missing picture and a Windows path leave \"cid:\" alone",
         "<html><img src=\"" + d + "/missing.png\"><table background=\"C:\\fondo.jpg\"></html>",
         {"AddRelatedFile(" + D + "/missing.png)",
          "SetHtmlBody(<html><img src=\"cid:\"><table background=\"cid:\"></html>)"}},
        {"a relative and a network path stay", "<html><img src=\"img/x.png\"><img src=\"//srv/x.png\"></html>",
         {"SetHtmlBody(<html><img src=\"img/x.png\"><img src=\"//srv/x.png\"></html>)"}},
        {"without \"<html\" the body is plain text even with pictures", "Mira <img src=\"" + d + "/logo.png\">",
         {"put_Body(Mira <img src=\"" + D + "/logo.png\">)"}},
    };
    // The send's answer is not checked here, only the body calls: the related files and
    // SetHtmlBody for HTML, put_Body for plain text.
    for (const PictureCase& c : cases) {
        Message m;
        m.body = c.body;
        Send(m);
        EXPECT_EQ(CallsOf({"AddRelatedFile", "SetHtmlBody", "put_Body"}), c.expected) << c.name;
    }
}

struct RefsCase {
    const char* name;
    const char* html;
    std::vector<const char*> refs;
};
// The extractor's rules: only double-quoted values inside a tag are found, only the first src of a
// tag counts, duplicates are kept, and values keep their case and escapes. Table backgrounds come
// after all the pictures, whatever their place in the document.
const RefsCase kRefs[] = {
    {"pictures in document order, then table backgrounds",
     "<table background=\"t.jpg\"><tr><td><IMG SRC=\"a.png\"></td></tr></table><img width=2 src=\"b.gif\">",
     {"a.png", "b.gif", "t.jpg"}},
    {"only the first source of a tag", "<img src=\"a.png\" src=\"b.png\">", {"a.png"}},
    {"duplicates stay", "<img src=\"a.png\"><img src=\"a.png\">", {"a.png", "a.png"}},
    {"single quotes and bare values are not found", "<img src='a.png'><img src=b.png><table background=c>", {}},
    {"a tag without attributes, and a source outside a tag", "<img>src=\"x\"", {}},
    {"a source that spans lines is not found", "<img src=\"a\nb\">", {}},
    {"values keep their case and escapes", "<img src=\"file:///C:/Mis%20Fotos/A.PNG\">", {"file:///C:/Mis%20Fotos/A.PNG"}},
};

TEST(ExtractHtmlImageRefs, FindsPicturesThenTableBackgrounds) {
    // Each case starts from a list that already holds "before", to show that the extractor appends
    // after what is there and never clears it.
    for (const RefsCase& c : kRefs) {
        QStringList refs = {"before"};   // appends to what the list holds
        ExtractHtmlImageRefs(QString::fromUtf8(c.html), refs);
        QStringList expected = {"before"};
        for (const char* ref : c.refs) expected << QString::fromUtf8(ref);
        EXPECT_EQ(refs, expected) << c.name;
    }
}

}  // namespace
