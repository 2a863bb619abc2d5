// The HTML template a new user sets up in the configuration window is the message a server
// receives: typed with its formatting into the embedded editor, filled in by the composer
// "Enviar un e-mail" opens, sent through the program's own SMTP route to Debian's aiosmtpd.
// Python's email parser reads what arrived, as a mail client would.
#include "app/config/ConfigurationCommand.h"
#include "app/mail/composer/OpenedComposer.h"
#include "app/screens/XvfbServer.h"
#include "email/api/TvMail.h"
#include "mail/ComposerCreator.h"
#include "mail/ComposerEmbedding.h"
#include "mail/SendEmailSMTP.h"
#include "mail/SmtpSendRoutine.h"
#include "mail/UnitHTMLMain.h"
#include "mail/email/api/peer/MessageReport.h"
#include "peers/PythonServer.h"
#include "platform/web/DocumentCommands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

std::string Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Puts the caret at the end of the document, as a click below its text does, and the keys
// of the window's engine in the hand of the caller.
QWidget* ClickBelowTheText(QWidget& window, QWebEngineView* view) {
    RunDocumentScript(view, "{ const r = document.createRange(); r.selectNodeContents(document.body); r.collapse(false);"
                            "  const s = getSelection(); s.removeAllRanges(); s.addRange(r); }");
    // The display has no window manager: the window is made active as a click would.
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window, kWindowTimeoutMs));
    view->setFocus();
    return view->focusProxy();
}

// The engine takes keys and commands asynchronously: waits until the document shows `part`.
void ExpectShown(QWebEngineView* view, const QString& part) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return GetBrowserHtml(view).contains(part); }, 20000))
        << GetBrowserHtml(view).toStdString();
}

class TemplateSent : public ::testing::Test, protected BuiltInstallation {
protected:
    TemplateSent() {
        RegisterComposerCreator(std::make_unique<WebComposerCreator>());
        RegisterSmtpSendRoutine(&SendEmailSMTP<TvMailManW, TvEmailW, TvString, TvMailManProgressW>);
    }
    ~TemplateSent() override {
        RegisterSmtpSendRoutine(nullptr);
        RegisterComposerCreator(nullptr);
    }
    QTemporaryDir server;   // the peer's reports
};

TEST_F(TemplateSent, ATemplateTypedInTheConfigurationReachesTheServerWithItsTextAsThePlainPart) {
    PythonServer peer(PLANDORA_SOURCE_DIR "/tests/mail/email/api/peer/mail_peer.py", server.path().toStdString(),
                      {server.path().toStdString()});
    ASSERT_NE(peer.port(), 0) << Contents(QString::fromStdString(peer.errorsPath()));
    ASSERT_TRUE(QFile::copy(BRIMUTIL_PATH, folder.dataFile("libBrimUtil.so")));
    const std::pair<const char*, QVariant> settings[] = {
        {"SMTPNativo", 0}, {"SMTPServidor", "127.0.0.1"}, {"SMTPPuerto", peer.port()}, {"SMTPUsuario", "ann"},
        {"SMTPPassword", "Secr3t!pw"}, {"SMTPTLS", ""}, {"SMTPEmail", "ventas@example.com"},
        {"SMTPNombre", QStringLiteral("Ventas Núñez")}, {"EmailAsunto", "Oferta de enero"}, {"EmailCuerpo", ""},
        {"SMTPEmailCC", ""}, {"SMTPEmailBCC", ""}, {"SMTPPrioridadAlta", 0}, {"SMTPConfirmacion", 0}};
    for (const auto& [column, value] : settings) folder.setConfiguration(column, value);
    Start("Español");

    // Configuración, "Comercio electrónico": HTML over the empty template, a greeting with a
    // word in bold, a second paragraph, Aceptar.
    RunConfiguration(*main, [&](TFormConfiguracion& w) {
        w.PageControl->setCurrentWidget(w.findChild<QWidget*>("cxTabSheetEmail"));
        QTest::mouseClick(w.cxRadioButtonHTML, Qt::LeftButton, {}, QPoint(5, w.cxRadioButtonHTML->height() / 2));
        auto* composer = w.PanelHTML->findChild<TFormHTMLMain*>();
        ASSERT_NE(composer, nullptr);
        QWebEngineView* view = composer->CppWebBrowser1;
        QWidget* keys = ClickBelowTheText(w, view);
        QTest::keyClicks(keys, "Estimado ");
        ExpectShown(view, "Estimado");
        composer->Action("ActionBold")->trigger();
        QTest::keyClicks(keys, "cliente");
        ExpectShown(view, "cliente</b>");
        composer->Action("ActionBold")->trigger();
        QTest::keyClick(keys, Qt::Key_Return);
        QTest::keyClicks(keys, "Le enviamos la oferta.");
        ExpectShown(view, "oferta.");
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
        EXPECT_FALSE(w.isVisible()) << "Aceptar took the template";
    });

    // "Enviar un e-mail": the composer opens on the template; the user addresses it, adds a
    // line and sends.
    // A composer left open was not sent: the report below says why.
    const bool opened = InOpenedComposer([&] { main->Action("ActionEmail")->trigger(); }, [](TFormHTMLMain& composer) {
        QWebEngineView* view = composer.CppWebBrowser1;
        EXPECT_FALSE(composer.SourceMode());
        EXPECT_TRUE(QTest::qWaitFor([&] { return GetBrowserHtml(view).contains("<b>cliente</b>"); }, 20000));
        EXPECT_EQ(composer.EditAsunto->text(), "Oferta de enero");
        QTest::keyClicks(composer.EditPara->lineEdit(), "cliente@example.com");
        QWidget* keys = ClickBelowTheText(composer, view);
        QTest::keyClick(keys, Qt::Key_Return);
        QTest::keyClicks(keys, "Un saludo");
        ExpectShown(view, "Un saludo");
        QTest::mouseClick(composer.cxButton1, Qt::LeftButton);
    });
    ASSERT_TRUE(opened);

    const std::string report = Contents(server.filePath("message-1.txt"));
    ASSERT_FALSE(report.empty()) << Contents(QDir::current().filePath("error.txt"));   // the send routine's log
    EXPECT_EQ(seen(report, "envelope"), "ventas@example.com -> cliente@example.com");
    EXPECT_EQ(seen(report, "subject"), "Oferta de enero");
    EXPECT_EQ(seen(report, "from name"), "Ventas Núñez");
    EXPECT_EQ(seen(report, "parts"), "multipart/alternative,text/plain,text/html") << report;
    EXPECT_NE(seen(report, "body").find("Estimado <b>cliente</b>"), std::string::npos) << report;
    EXPECT_EQ(seen(report, "plain"), "Estimado cliente\\nLe enviamos la oferta.\\nUn saludo\\n") << report;
    EXPECT_EQ(seen(report, "defects"), "");
}

}  // namespace
