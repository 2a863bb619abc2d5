// What the user composes is what the send routine receives: text, formatting, a table and a
// picture whose name needs escaping, judged by Python's html.parser on both sides.
#include "shell/FileDialogs.h"
#include "app/screens/XvfbServer.h"
#include "Outline.h"
#include "mail/SendEmailSMTP.h"
#include "mail/UnitHTMLMain.h"
#include "platform/web/DocumentCommands.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// Only what the body becomes matters here.
struct Sent {
    // Filled by the BodyRecorder callbacks during SendEmailSMTP and cleared by Send before each
    // call. Being static, they keep the last send's values for the test to read after the routine
    // returns.
    static inline QString htmlBody, textBody, plainAlternative;
    static inline QStringList relatedFiles;
};
// The string type SendEmailSMTP is instantiated with; AddRelatedFile writes the content id into
// text, and getString hands it back as a wide pointer.
struct NoString {
    QString text;
    const char16_t* getString() const { return mailtext::Wide(text); }
};
// Stands in for the message object. Only the two body setters, the plain alternative and
// AddRelatedFile record anything; the other members drop their arguments, and the adders report
// success.
struct BodyRecorder {
    void put_Charset(const char16_t*) {}
    void AddHeaderField(const char16_t*, const char16_t*) {}
    void put_FromName(const char16_t*) {}
    void put_FromAddress(const char16_t*) {}
    void put_ReturnReceipt(bool) {}
    bool AddFileAttachment(const char16_t*, NoString&) { return true; }
    bool SaveLastError(const char16_t*) { return true; }
    void put_Subject(const char16_t*) {}
    void put_Body(const char16_t* v) { Sent::textBody = mailtext::FromWide(v); }
    void SetHtmlBody(const char16_t* v) { Sent::htmlBody = mailtext::FromWide(v); }
    bool AddPlainTextAlternativeBody(const char16_t* v) {
        Sent::plainAlternative = mailtext::FromWide(v);
        return true;
    }
    // Records the path and sets the content id that the img cid:foto@plandora check expects. It
    // returns whether the file exists, so a mangled path makes the routine see a failure.
    bool AddRelatedFile(const char16_t* path, NoString& id) {
        Sent::relatedFiles << mailtext::FromWide(path);
        id.text = QStringLiteral("foto@plandora");
        return QFile::exists(mailtext::FromWide(path));
    }
    bool AddTo(const char16_t*, const char16_t*) { return true; }
    bool AddCC(const char16_t*, const char16_t*) { return true; }
    bool AddBcc(const char16_t*, const char16_t*) { return true; }
};
struct QuietMailMan {
    void put_SmtpHost(const char16_t*) {}
    void put_SmtpUsername(const char16_t*) {}
    void put_SmtpPassword(const char16_t*) {}
    void put_SmtpPort(int) {}
    void put_SmtpSsl(bool) {}
    void put_StartTLS(bool) {}
    void put_RequireSslCertVerify(bool) {}
    bool SendEmail(BodyRecorder&) { return true; }
    bool SaveLastError(const char16_t*) { return true; }
};

// Clearing first keeps a previous send's body or related files from passing for this one's.
void Send(const QString& body) {
    Sent::htmlBody.clear();
    Sent::textBody.clear();
    Sent::plainAlternative.clear();
    Sent::relatedFiles.clear();
    SendEmailSMTP<QuietMailMan, BodyRecorder, NoString>(
        QStringLiteral("ana@x.es"), {}, {}, QStringLiteral("Asunto"), body, {}, QStringLiteral("yo@x.es"),
        QStringLiteral("Yo"), QStringLiteral("127.0.0.1"), {}, {}, {}, 25, 0, 0);
}

TEST(ComposerRoundTrip, WhatIsComposedIsWhatIsSent) {
    QTemporaryDir folder;
    // The space, the ñ and the & in the name are what the composer and the send routine must
    // escape and unescape correctly.
    const QString picture = folder.filePath(QStringLiteral("a ñ&b.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    QDir::setCurrent(folder.path());   // the send routine leaves error.txt here

    TFormHTMLMain composer;
    composer.PendingHtml = QStringLiteral(
        "<html><body><p>ñandú 😀 <b>negrita</b></p>"
        "<table border=1><tr><td>uno</td><td>dos</td></tr></table><p id=foto>foto: </p></body></html>");
    composer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer, kWindowTimeoutMs));
    // Collapses the selection to the end of the paragraph with id foto, so the inserted picture
    // lands after "foto: ".
    ASSERT_TRUE(RunDocumentScript(composer.CppWebBrowser1, QStringLiteral(
        "(function(){ var p = document.getElementById('foto'); var r = document.createRange();"
        "r.selectNodeContents(p); r.collapse(false); var s = window.getSelection();"
        "s.removeAllRanges(); s.addRange(r); return true; })()")).toBool());
    // Answers the insert-image command's file dialog with the picture; the responder is reset
    // right after so no later dialog is answered by it.
    SetFileDialogResponder([&](const FileDialogRequest&) { return picture; });
    composer.findChild<QAction*>(QStringLiteral("dxBarButtonInsertImage"))->trigger();
    SetFileDialogResponder({});
    QTest::mouseClick(composer.cxButton1, Qt::LeftButton);
    ASSERT_EQ(composer.result(), QDialog::Accepted);

    const QString composed = composer.BodyText();
    Send(composed);
    EXPECT_EQ(Sent::relatedFiles, QStringList{picture});
    const QStringList sent = Outline(Sent::htmlBody);
    EXPECT_TRUE(sent.contains(u"img cid:foto@plandora"_qs)) << sent.join(u'\n').toStdString();
    // Only text and table lines are compared, because the image differs by design: a file path
    // when composed and a cid reference when sent.
    QStringList composedText = Outline(composed).filter(QRegularExpression(QStringLiteral("^(text|table)")));
    QStringList sentText = sent.filter(QRegularExpression(QStringLiteral("^(text|table)")));
    EXPECT_EQ(sentText, composedText);
    EXPECT_TRUE(sentText.contains(u"text p : ñandú 😀"_qs)) << sentText.join(u'\n').toStdString();
    EXPECT_TRUE(sentText.contains(u"text p b : negrita"_qs));
    EXPECT_TRUE(sentText.contains(u"table 2"_qs));
    // The plain alternative is the document's text; the picture leaves nothing.
    EXPECT_EQ(Sent::plainAlternative, u"ñandú 😀 negrita\r\nuno\tdos\r\nfoto:\r\n"_qs);
}

TEST(ComposerRoundTrip, SourceModeTextReachesTheBodyUnchanged) {
    TFormHTMLMain composer;
    // Source mode: the text typed into cxMemoHTML must arrive as the plain body, unchanged, with
    // no HTML body at all.
    composer.SetVisualMode(false);
    composer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer, kWindowTimeoutMs));
    const QString typed = QStringLiteral("Hola ñandú 😀\n<b>sin formato</b> & más");
    composer.cxMemoHTML->setPlainText(typed);
    QTest::mouseClick(composer.cxButton1, Qt::LeftButton);
    Send(composer.BodyText());
    EXPECT_EQ(Sent::textBody, typed);
    EXPECT_TRUE(Sent::htmlBody.isEmpty());
}

}  // namespace
