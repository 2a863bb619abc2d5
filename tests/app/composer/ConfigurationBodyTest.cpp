// The configuration window's e-mail body with the composer embedded: the mode follows the
// stored body, and what the user edits in the composer is what the database keeps.
#include "../config/ConfigurationCommand.h"
#include "ComposerCreator.h"
#include "UnitFormEmpresas.h"
#include "UnitHTMLMain.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditors.h"
#include "platform/web/ComposerEmbedding.h"
#include "platform/web/DocumentCommands.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The constructor registers the web composer creator so the configuration window can embed a
// composer; the destructor clears it with nullptr so that later tests get none.
class ConfigurationBody : public ::testing::Test, protected BuiltInstallation {
protected:
    ConfigurationBody() { RegisterComposerCreator(std::make_unique<WebComposerCreator>()); }
    ~ConfigurationBody() override { RegisterComposerCreator(nullptr); }

    void Configure(const std::function<void(TFormConfiguracion&)>& steps) { RunConfiguration(*main, steps); }
    QString Stored(const QString& column) { return StoredConfiguration(*this, column); }

    // Null when the window embeds no composer, as with a plain-text body.
    static TFormHTMLMain* Composer(TFormConfiguracion& w) { return w.PanelHTML->findChild<TFormHTMLMain*>(); }

    // Types at the end of the composer's document, as a person would.
    static void TypeInComposer(TFormHTMLMain& composer, const QString& text) {
        // Selects the whole body and collapses the range to its end, so the text inserted next
        // follows everything already there.
        RunDocumentScript(composer.CppWebBrowser1,
                          "{ const r = document.createRange(); r.selectNodeContents(document.body); r.collapse(false);"
                          "  const s = getSelection(); s.removeAllRanges(); s.addRange(r); }");
        InsertHtmlAtSelection(composer.CppWebBrowser1, text);
    }
};

TEST_F(ConfigurationBody, AnHtmlBodyIsEditedInTheComposerAndStoredOnLeavingOrOk) {
    // SMTPNativo 1 keeps the mail check from holding back OK.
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
        EXPECT_FALSE(composer->findChild<QWidget*>("PanelEmail")->isVisible());
        EXPECT_FALSE(composer->Action("dxBarButtonExit")->isVisible());
        EXPECT_TRUE(GetBrowserHtml(composer->CppWebBrowser1).contains("<b>cliente</b>"));

        TypeInComposer(*composer, "<p>Saludos</p>");
        // Leaving the e-mail tab must already store the composer's HTML in the window's row,
        // before any OK.
        w.PageControl->setCurrentIndex(0);
        EXPECT_TRUE(main->QueryConfiguracion().value("EmailCuerpo").toString().contains("Saludos"));

        w.PageControl->setCurrentWidget(w.findChild<QWidget*>("cxTabSheetEmail"));
        TypeInComposer(*composer, "<p>Hasta pronto</p>");
        // OK stores the second addition and closes the window, so RunConfiguration has no window
        // left to cancel.
        QTest::mouseClick(w.ButtonAceptar, Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
    });
    // Read from the database file after the window closed: the original bold text and both
    // additions must all survive.
    const QString stored = Stored("EmailCuerpo");
    for (const char* part : {"<b>cliente</b>", "Saludos", "Hasta pronto"})
        EXPECT_TRUE(stored.contains(part)) << stored.toStdString();
}

// A body without HTML keeps the text mode: the memo is shown and no composer is created.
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

}  // namespace
