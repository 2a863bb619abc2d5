// The configuration window's e-mail body with the composer embedded: the mode follows the
// stored body, and what the user edits in the composer is what the database keeps.
#include "app/config/ConfigurationCommand.h"
#include "app/screens/XvfbServer.h"
#include "RibbonBoxEscape.h"
#include "mail/ComposerCreator.h"
#include "config/UnitFormEmpresas.h"
#include "mail/UnitHTMLMain.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditors.h"
#include "mail/ComposerEmbedding.h"
#include "platform/web/DocumentCommands.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QScreen>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

class ConfigurationBody : public ::testing::Test, protected BuiltInstallation {
protected:
    ConfigurationBody() { RegisterComposerCreator(std::make_unique<WebComposerCreator>()); }
    ~ConfigurationBody() override { RegisterComposerCreator(nullptr); }

    void Configure(const std::function<void(TFormConfiguracion&)>& steps) { RunConfiguration(*main, steps); }
    QString Stored(const QString& column) { return StoredConfiguration(*this, column); }

    static TFormHTMLMain* Composer(TFormConfiguracion& w) { return w.PanelHTML->findChild<TFormHTMLMain*>(); }

    // Types at the end of the composer's document, as a person would.
    static void TypeInComposer(TFormHTMLMain& composer, const QString& text) {
        RunDocumentScript(composer.CppWebBrowser1,
                          "{ const r = document.createRange(); r.selectNodeContents(document.body); r.collapse(false);"
                          "  const s = getSelection(); s.removeAllRanges(); s.addRange(r); }");
        InsertHtmlAtSelection(composer.CppWebBrowser1, text);
    }
};

TEST_F(ConfigurationBody, AnHtmlBodyIsEditedInTheComposerAndStoredOnLeavingOrOk) {
    folder.setConfiguration("SMTPNativo", 1);
    folder.setConfiguration("EmailCuerpo", "<html><body><p>Estimado <b>cliente</b></p></body></html>");
    Start("Español");
    Configure([&](TFormConfiguracion& w) {
        ASSERT_TRUE(w.cxRadioButtonHTML->isEnabled());
        w.PageControl->setCurrentWidget(w.findChild<QWidget*>("cxTabSheetEmail"));
        ASSERT_TRUE(w.cxRadioButtonHTML->isChecked());
        TFormHTMLMain* composer = Composer(w);
        ASSERT_NE(composer, nullptr);
        EXPECT_TRUE(composer->isVisible());
        EXPECT_FALSE(w.cxDBMemoEstandar->isVisible());
        // Only the body is edited: no message fields, exit or source tab.
        for (const char* part : {"PanelEmail", "BarEmailOpciones", "BarManagerBarQAT"})
            EXPECT_FALSE(composer->findChild<QWidget*>(part)->isVisible()) << part;
        EXPECT_FALSE(composer->Action("dxBarButtonExit")->isVisible());
        EXPECT_TRUE(GetBrowserHtml(composer->CppWebBrowser1).contains("<b>cliente</b>"));
        // Escape there is the configuration window's to take: the editor stays in it.
        QTest::keyClick(composer, Qt::Key_Escape);
        EXPECT_TRUE(composer->isVisible());

        TypeInComposer(*composer, "<p>Saludos</p>");
        w.PageControl->setCurrentIndex(0);
        EXPECT_TRUE(main->QueryConfiguracion().value("EmailCuerpo").toString().contains("Saludos"));

        w.PageControl->setCurrentWidget(w.findChild<QWidget*>("cxTabSheetEmail"));
        TypeInComposer(*composer, "<p>Hasta pronto</p>");
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
    });
    const QString stored = Stored("EmailCuerpo");
    for (const char* part : {"<b>cliente</b>", "Saludos", "Hasta pronto"})
        EXPECT_TRUE(stored.contains(part)) << stored.toStdString();
}

// A fresh installation has no template: choosing HTML gives an editor to type into, and
// what is typed, or an empty document, is a template "Aceptar" keeps.
TEST_F(ConfigurationBody, HtmlChosenOverAnEmptyOrPlainTemplateIsTypedIntoAndKept) {
    struct Case { const char* stored; const char* typed; std::vector<const char*> kept; };
    const Case cases[] = {
        {"", "Estimado cliente", {"<html", "Estimado cliente"}},
        {"", "", {"<html", "<body"}},   // left empty: still a template
        {"Hola:\n\nUn <saludo>", "Adios", {"<div>Hola:</div><div><br></div>", "Un &lt;saludo&gt;", "Adios"}},   // the text becomes its paragraphs
    };
    for (const Case& c : cases) {
        BuiltInstallation installation;
        installation.folder.setConfiguration("SMTPNativo", 1);
        installation.folder.setConfiguration("EmailCuerpo", c.stored);
        installation.Start("Español");
        RunConfiguration(*installation.main, [&](TFormConfiguracion& w) {
            w.PageControl->setCurrentWidget(w.findChild<QWidget*>("cxTabSheetEmail"));
            ASSERT_TRUE(w.cxRadioButtonText->isChecked());
            const QPoint placed = w.windowHandle()->position();
            QTest::mouseClick(w.cxRadioButtonHTML, Qt::LeftButton, {}, QPoint(5, w.cxRadioButtonHTML->height() / 2));
            EXPECT_EQ(w.windowHandle()->position(), placed) << "the window stays where it was";
            TFormHTMLMain* composer = Composer(w);
            ASSERT_NE(composer, nullptr);
            QWebEngineView* view = composer->CppWebBrowser1;
            ASSERT_TRUE(view->isVisible());
            ASSERT_FALSE(GetBrowserHtml(view).isEmpty()) << "the editor holds a document";
            const QString typed = QString::fromUtf8(c.typed);
            if (!typed.isEmpty()) {
                RunDocumentScript(view, "{ const r = document.createRange(); r.selectNodeContents(document.body);"
                                        "  r.collapse(false); const s = getSelection(); s.removeAllRanges(); s.addRange(r); }");
                // The display has no window manager: the window is made active as a click would.
                w.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&w, kWindowTimeoutMs));
                view->setFocus();
                QTest::keyClicks(view->focusProxy(), typed);
                // The engine takes keys asynchronously: wait until the text is in the document.
                EXPECT_TRUE(QTest::qWaitFor([&] { return GetBrowserHtml(view).contains(typed.toHtmlEscaped()); }, 20000))
                    << GetBrowserHtml(view).toStdString();
            }
            QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
            EXPECT_FALSE(w.isVisible()) << "Aceptar took the template";
        });
        const QString stored = StoredConfiguration(installation, "EmailCuerpo");
        for (const char* part : c.kept) EXPECT_TRUE(stored.contains(QString::fromUtf8(part))) << stored.toStdString();
    }
}

// The template's editor inside the configuration window: Esc on a ribbon box's open list
// gives the keys back to the template, and the configuration window stays open.
TEST_F(ConfigurationBody, EscOnTheListOfARibbonBoxHandsTheKeyboardBackToTheTemplate) {
    folder.setConfiguration("SMTPNativo", 1);
    folder.setConfiguration("EmailCuerpo", "<html><body><div>Hallo</div></body></html>");
    Start("Español");
    Configure([&](TFormConfiguracion& w) {
        // A window manager gives the keyboard to the configuration window as it shows; the
        // offscreen platform leaves that to whoever shows it, and keys typed meanwhile wait
        // for it.
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        w.PageControl->setCurrentWidget(w.findChild<QWidget*>("cxTabSheetEmail"));
        TFormHTMLMain* composer = Composer(w);
        ASSERT_NE(composer, nullptr);
        EscapeEveryRibbonBoxThenType(*composer);
        EXPECT_TRUE(w.isVisible());
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
    });
    EXPECT_TRUE(Stored("EmailCuerpo").contains(kTypedSentence));
}

TEST_F(ConfigurationBody, APlainBodyStaysText) {
    folder.setConfiguration("SMTPNativo", 1);
    folder.setConfiguration("EmailCuerpo", "Estimado cliente:");
    Start("Español");
    Configure([&](TFormConfiguracion& w) {
        w.PageControl->setCurrentWidget(w.findChild<QWidget*>("cxTabSheetEmail"));
        EXPECT_TRUE(w.cxRadioButtonText->isChecked());
        EXPECT_TRUE(w.cxDBMemoEstandar->isVisible());
        EXPECT_EQ(Composer(w), nullptr);
    });
}

// What is typed in the memo is in the row at once, so entering the tab again chooses the
// mode from the text just typed.
TEST_F(ConfigurationBody, HtmlTypedInTheMemoOpensInTheComposerOnReturningToTheTab) {
    folder.setConfiguration("SMTPNativo", 1);
    folder.setConfiguration("EmailCuerpo", "Estimado cliente:");
    Start("Español");
    Configure([&](TFormConfiguracion& w) {
        QWidget* email = w.findChild<QWidget*>("cxTabSheetEmail");
        w.PageControl->setCurrentWidget(email);
        ASSERT_TRUE(w.cxRadioButtonText->isChecked());
        w.cxDBMemoEstandar->Memo()->selectAll();
        QTest::keyClicks(w.cxDBMemoEstandar->Memo(), "<html><body><p>Hola</p></body></html>");
        w.PageControl->setCurrentIndex(0);
        w.PageControl->setCurrentWidget(email);
        EXPECT_TRUE(w.cxRadioButtonHTML->isChecked());
        TFormHTMLMain* composer = Composer(w);
        ASSERT_NE(composer, nullptr);
        EXPECT_TRUE(GetBrowserHtml(composer->CppWebBrowser1).contains("<p>Hola</p>"));
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
    });
    EXPECT_TRUE(Stored("EmailCuerpo").contains("<p>Hola</p>"));
}

// What a person sees of the HTML body, in Spanish and in English, as the program registers
// the composer (translated with the main window). Pictures: <build>/screenshots/configuration-html-*.png.
TEST(ConfigurationBodyScreenshot, SpanishAndEnglish) {
    const QString folder = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    ComposerEnvironment environment;
    environment.translate = [](const QString& text) { return DataModuleMain ? DataModuleMain->Translate(text) : text; };
    environment.translateForm = [](QWidget* form) { if (FormMain) FormMain->TranslateForm(form); };
    RegisterComposerCreator(std::make_unique<WebComposerCreator>(environment));
    for (const auto& [language, suffix] : {std::pair{"Español", "es"}, std::pair{"English", "en"}}) {
        BuiltInstallation installation;
        installation.folder.setConfiguration("EmailCuerpo",
                                             "<html><body><p>Estimado <b>cliente</b>:</p><p>Le enviamos la oferta de "
                                             "<span style=\"color:#c00000\">enero</span>.</p><p>Un saludo</p></body></html>");
        installation.Start(QString::fromUtf8(language));
        RunConfiguration(*installation.main, [&](TFormConfiguracion& w) {
            w.resize(900, 620);
            w.PageControl->setCurrentWidget(w.findChild<QWidget*>("cxTabSheetEmail"));
            ASSERT_TRUE(w.cxRadioButtonHTML->isChecked());
            w.move(0, 0);
            QTest::qWait(400);
            const QRect area = w.frameGeometry().intersected(w.screen()->geometry());
            const QImage shot = w.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
            const QString file = folder + QStringLiteral("/configuration-html-") + QString::fromLatin1(suffix) + ".png";
            ASSERT_TRUE(shot.save(file));
            std::printf("screenshot: %s\n", qPrintable(file));
        });
    }
    RegisterComposerCreator(nullptr);
}

}  // namespace
