// The composer with the real engine: what the user does by keyboard and ribbon, judged by
// what Python's html.parser reads in the document the composer hands over.
#include "shell/FileDialogs.h"
#include "app/TypingAfterCommand.h"
#include "RibbonBoxEscape.h"
#include "app/screens/XvfbServer.h"
#include "Outline.h"
#include "shell/MessageDlg.h"
#include "records/PdfOutput.h"
#include "mail/SendEmailSMTP.h"
#include "mail/UnitFormHTMLTable.h"
#include "mail/UnitHTMLMain.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/shell/Ribbon.h"
#include "platform/web/ColorPickerController.h"
#include "platform/web/DocumentCommands.h"
#include "platform/web/DocumentTable.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include "app/QtPrinters.h"

namespace {

// Clicks OK in the dialog that opens next, once it has been changed by `fill`.
void AcceptNextDialog(std::function<void(QDialog&)> fill = {}) {
    // Polls every 10 ms for the active modal widget, because the trigger that opens the dialog
    // blocks inside the dialog's own event loop. The timer therefore has to be armed before that
    // call. A modal widget that is not a QDialog is ignored, just like no widget at all.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, fill] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;   // not open yet
        // The timer is stopped and scheduled for deletion before `fill` runs. A later tick
        // therefore cannot reach this dialog again or a dialog that opens afterwards. deleteLater
        // waits for the event loop, so the lambda that owns the capture can finish.
        poll->deleteLater();
        poll->stop();
        if (fill) fill(*dialog);
        // The OK button is found by its object name `cxButtonAceptar` and clicked with the left
        // mouse button. This closes the dialog as accepted, after any changes `fill` made.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cxButtonAceptar")), Qt::LeftButton);
    });
    poll->start();
}

// Each test gets a new composer and three process-wide hooks. Printing goes to a PDF in `folder`.
// File dialogs return the queued `answers`, and every message box is logged in `messages` and
// answered OK.
class ComposerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ComposerEnvironment environment;
        // No printer dialog is shown. The printer is set to write `impreso.pdf` in the temporary
        // folder, and the print tests read that file back with pdftotext.
        environment.askPrinter = [this](QWidget*, QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(folder.filePath(QStringLiteral("impreso.pdf")));
            return true;
        };
        // The printer lookup answers true for the whole test and is cleared again in TearDown.
        SetPrinterLookup([] { return true; });
        composer = std::make_unique<TFormHTMLMain>(nullptr, environment);
        // Paths in `answers` are handed out first in, first out. Once the queue is empty, every
        // file dialog gets an empty QString.
        SetFileDialogResponder([this](const FileDialogRequest&) { return answers.isEmpty() ? QString() : answers.takeFirst(); });
        // Each message text is recorded in order. `mrOk` is always returned;
        // LeavingAsksBeforeDiscardingATypedMessage replaces this responder to answer Yes or No.
        SetMessageDlgResponder([this](const MessageDlgRequest& r) { messages << r.text; return int(mrOk); });
    }
    // The hooks are reset because the lambdas set in SetUp capture `this`. If they stayed
    // installed, they would point into a destroyed fixture in the next test.
    void TearDown() override {
        SetPrinterLookup({});
        SetFileDialogResponder({});
        SetMessageDlgResponder({});
    }

    // `PendingHtml` is set before `show`, so the given page is the one loaded when the window
    // opens. The test waits until the window is exposed and the engine returns some HTML. A failed
    // ASSERT here ends only this helper, not the calling test.
    void Show(const QString& html = TFormHTMLMain::kNewDocument) {
        composer->PendingHtml = html;
        composer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(composer.get(), kWindowTimeoutMs));
        ASSERT_FALSE(GetBrowserHtml(view()).isEmpty());
    }
    QWebEngineView* view() const { return composer->CppWebBrowser1; }
    // Reads the engine's current HTML and turns it into Outline's lines, such as "text p : x",
    // "attr table width=50%" or "table 3,2,3" (cells per row).
    QStringList Document() const { return Outline(GetBrowserHtml(view())); }
    // Puts the cursor into the text `text` of the document.
    void PutCursorIn(const QString& text) {
        // The script walks the text nodes in document order and collapses the selection at the
        // start of the first node that contains `text`. It returns false if no node matches, which
        // fails the assert. `text` is spliced into a single-quoted script string, so it must not
        // contain quotes or backslashes.
        ASSERT_TRUE(RunDocumentScript(view(), QStringLiteral(
            "(function(){ var w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
            "while (w.nextNode()) if (w.currentNode.data.indexOf('%1') >= 0) {"
            "  var r = document.createRange(); r.setStart(w.currentNode, 0); r.collapse(true);"
            "  var s = window.getSelection(); s.removeAllRanges(); s.addRange(r); return true; }"
            "return false; })()").arg(text)).toBool());
    }
    // Keys go to the view's focusProxy, the widget that actually receives keyboard input for the
    // web view.
    void Type(const QString& text) {
        view()->setFocus();
        // The wait compares against the HTML-escaped text because the serialized document holds
        // "&" as "&amp;". Typing "a & b" is therefore found as "a &amp; b".
        QTest::keyClicks(view()->focusProxy(), text);
        // The engine takes keys asynchronously: wait until the text is in the document.
        ASSERT_TRUE(QTest::qWaitFor([&] { return GetBrowserHtml(view()).contains(text.toHtmlEscaped()); }, 20000))
            << GetBrowserHtml(view()).toStdString();
    }
    // Looks the action up by its object name and triggers it synchronously.
    void Trigger(const char* action) { composer->Action(action)->trigger(); }

    // The temporary folder is removed with the fixture. It holds the printed PDF, the opened and
    // saved files and the contacts database.
    QTemporaryDir folder;
    std::unique_ptr<TFormHTMLMain> composer;
    QStringList answers;
    QStringList messages;
};

// Pairs a ribbon action name with one line the outline must contain after that action runs on the
// selected text.
struct CommandCase {
    const char* action;
    const char* expected;   // a line of Python's outline
};
// Every expected line assumes the body is exactly one div holding "hola mundo", with the whole
// text selected.
const CommandCase kCommands[] = {
    {"ActionBold", "text div b : hola mundo"},
    {"ActionItalic", "text div i : hola mundo"},
    {"ActionUnderline", "text div u : hola mundo"},
    {"ActionStrikeThrough", "text div strike : hola mundo"},
    {"ActionInsertUnorderedList", "text ul li : hola mundo"},
    {"ActionInsertOrderedList", "text ol li : hola mundo"},
    {"ActionJustifyCenter", "attr div style=text-align: center;"},
    {"ActionIndent", "text blockquote div : hola mundo"},
};

// Typing first gives the engine keyboard focus. Each round then resets the body, so formats do not
// pile up; without the reset, Italic would run on text already wrapped in `b`.
TEST_F(ComposerTest, RibbonCommandsFormatWhatWasTyped) {
    Show();
    Type(QStringLiteral("hola mundo"));
    for (const auto& c : kCommands) {
        SetBrowserHtml(view(), QStringLiteral("<html><body><div>hola mundo</div></body></html>"));
        PutCursorIn(QStringLiteral("hola"));
        // SelectAll is sent after the cursor is placed in the page. The loop waits until the page
        // reports the full "hola mundo" as selected before the command runs.
        Trigger("ActionSelectAll");
        // The page's own actions reach the engine asynchronously.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return RunDocumentScript(view(), QStringLiteral("window.getSelection().toString()")).toString() == u"hola mundo";
        }, 20000)) << c.action;
        Trigger(c.action);
        EXPECT_TRUE(Document().contains(QString::fromUtf8(c.expected))) << c.action << "\n"
                                                                        << Document().join(u'\n').toStdString();
    }
}

// Bold text turns the Bold action on and keeps the table tab hidden. A cell shows the table tab
// and turns Bold off. Each change is waited for, because the ribbon follows the cursor
// asynchronously.
TEST_F(ComposerTest, TheRibbonFollowsTheCursor) {
    Show(QStringLiteral("<html><body><p><b>negrita</b> normal</p>"
                        "<table><tr><td>celda</td></tr></table></body></html>"));
    RibbonTab* diseno = composer->Tab("dxRibbonTabTabla");
    PutCursorIn(QStringLiteral("negrita"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer->Action("ActionBold")->isChecked(); }, 20000));
    EXPECT_FALSE(composer->dxRibbon1()->IsTabVisible(diseno));
    PutCursorIn(QStringLiteral("celda"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer->dxRibbon1()->IsTabVisible(diseno); }, 20000));
    EXPECT_FALSE(composer->Action("ActionBold")->isChecked());
}

TEST_F(ComposerTest, EditsInTheHtmlTabAreNeverLost) {
    Show(QStringLiteral("<html><body><p>antes</p></body></html>"));
    Ribbon* ribbon = composer->dxRibbon1();
    // Opens the HTML tab and replaces "antes" with "después" in the memo's source. An ASSERT
    // failing in this lambda ends only the lambda.
    const auto editInMemo = [&] {
        ribbon->SetActiveTab(composer->Tab("dxRibbon1TabHTML"));
        ASSERT_TRUE(composer->cxMemoHTML->isVisible());
        QString text = composer->cxMemoHTML->toPlainText();
        ASSERT_TRUE(text.contains(u"antes"));
        composer->cxMemoHTML->setPlainText(text.replace(QStringLiteral("antes"), QStringLiteral("después")));
    };
    // Leaving for a tab other than "Inicio" keeps the edit.
    editInMemo();
    // The table tab is hidden while the cursor is outside a table, so it is shown before it can be
    // made active.
    ribbon->SetTabVisible(composer->Tab("dxRibbonTabTabla"), true);
    ribbon->SetActiveTab(composer->Tab("dxRibbonTabTabla"));
    EXPECT_TRUE(Document().contains(u"text p : después"_qs));
    // "Enviar" straight from the HTML tab sends the edit.
    SetBrowserHtml(view(), QStringLiteral("<html><body><p>antes</p></body></html>"));
    editInMemo();
    // `cxButton1` is the send button. The dialog result and BodyText show what would be sent.
    QTest::mouseClick(composer->cxButton1, Qt::LeftButton);
    EXPECT_EQ(composer->result(), QDialog::Accepted);
    EXPECT_TRUE(Outline(composer->BodyText()).contains(u"text p : después"_qs));
}

// Visual mode is switched off before Show. Then the editor tab is hidden, tab 1 is captioned
// "Inicio", printing is disabled and the memo uses Consolas.
TEST_F(ComposerTest, SourceModeSendsTheTextAsTyped) {
    composer->SetVisualMode(false);
    Show();
    EXPECT_FALSE(composer->dxRibbon1()->IsTabVisible(composer->Tab("dxRibbonEditor")));
    EXPECT_EQ(composer->dxRibbon1()->TabCaption(1), "Inicio");
    EXPECT_FALSE(composer->Action("dxBarButtonImprimir")->isEnabled());
    EXPECT_EQ(composer->cxMemoHTML->font().family(), "Consolas");
    composer->cxMemoHTML->setFocus();
    QTest::keyClicks(composer->cxMemoHTML, QStringLiteral("Hola <b>no es html</b> &"));
    composer->cxMemoHTML->insertPlainText(QStringLiteral(" ñandú 😀"));   // QtTest types ASCII only
    const QString typed = QStringLiteral("Hola <b>no es html</b> & ñandú 😀");
    QTest::mouseClick(composer->cxButton1, Qt::LeftButton);
    EXPECT_EQ(composer->result(), QDialog::Accepted);
    // The body is compared byte for byte with what was typed: `<b>` and `&` stay raw and are not
    // escaped or parsed.
    EXPECT_EQ(composer->BodyText(), typed);
}

// The middle row has one cell and the others have three, so the outline starts as "table 3,1,3".
// The steps run in order, and each expectation depends on the table the previous step left.
TEST_F(ComposerTest, TableCommandsKeepShortRowsWhole) {
    Show(QStringLiteral("<html><body><table border=1>"
                        "<tr><td>a1</td><td>a2</td><td>a3</td></tr>"
                        "<tr><td>b1</td></tr>"
                        "<tr><td>c1</td><td>c2</td><td>c3</td></tr></table></body></html>"));
    struct Step { TableCommand command; const char* cursor; const char* cells; };
    // Example trace: inserting right of a2 gives 4,2,4. Deleting the column of c3 removes the
    // fourth cell of rows one and three, while row two has only two cells and is left alone,
    // giving 3,2,3.
    const Step steps[] = {
        {TableCommand::InsertColumnRight, "a2", "table 4,2,4"},   // the short row gets the cell at its end
        {TableCommand::DeleteColumn, "c3", "table 3,2,3"},        // and loses none it lacks
        {TableCommand::InsertRowBelow, "b1", "table 3,2,3,3"},    // as many cells as the first row
        {TableCommand::InsertRowAbove, "a1", "table 3,3,2,3,3"},
        {TableCommand::InsertColumnLeft, "a1", "table 4,4,3,4,4"},
        {TableCommand::DeleteRow, "b1", "table 4,4,4,4"},
    };
    for (const Step& s : steps) {
        PutCursorIn(QString::fromLatin1(s.cursor));
        EXPECT_TRUE(RunTableCommand(view(), s.command)) << s.cells;
        EXPECT_TRUE(Document().contains(QString::fromLatin1(s.cells))) << s.cells << "\n"
                                                                      << Document().join(u'\n').toStdString();
    }
    // With the cursor in a cell, `dxBarLargeButton9` removes the whole table. After that,
    // RunTableCommand has no table to act on and returns false.
    PutCursorIn(QStringLiteral("a1"));
    composer->Action("dxBarLargeButton9")->trigger();
    EXPECT_FALSE(Document().join(u'\n').contains(u"table"));
    EXPECT_FALSE(RunTableCommand(view(), TableCommand::DeleteRow));   // no table: nothing
}

TEST_F(ComposerTest, InsertTableAndPropertiesWriteOnlyWhatTheUserSet) {
    Show(QStringLiteral("<html><body><p>x</p></body></html>"));
    PutCursorIn(QStringLiteral("x"));
    // Armed before the trigger, because the insert dialog opens modally inside it. Accepting the
    // defaults yields five rows of two cells, "table 2,2,2,2,2".
    AcceptNextDialog();
    composer->Action("dxBarLargeButtonInsertTable")->trigger();
    QStringList document = Document();
    EXPECT_TRUE(document.contains(u"table 2,2,2,2,2"_qs)) << document.join(u'\n').toStdString();
    // What is typed next goes into the new table's first cell, over its blank.
    Type(QStringLiteral("primera"));
    EXPECT_EQ(RunDocumentScript(view(), QStringLiteral("document.querySelector('td').textContent")).toString(),
              u"primera"_qs);
    // These checks use the outline taken before typing, so they show the attributes the dialog
    // wrote into the new table.
    EXPECT_TRUE(document.contains(u"attr table bgcolor=#FFFFFF"_qs));
    EXPECT_TRUE(document.contains(u"attr table bordercolor=#808080"_qs));

    // A table without colours, or with a colour the dialog cannot show, keeps them so.
    SetBrowserHtml(view(), QStringLiteral("<html><body><table width=\"50%\" bgcolor=\"red\">"
                                          "<tr><td>celda</td></tr></table></body></html>"));
    PutCursorIn(QStringLiteral("celda"));
    // For an existing table the rows spin box is disabled and the width is read back as "50%". The
    // new width contains a quote to test attribute escaping: the outline decodes it as 90"%.
    AcceptNextDialog([](QDialog& dialog) {
        EXPECT_FALSE(dialog.findChild<QSpinBox*>(QStringLiteral("cxSpinEditRows"))->isEnabled());
        auto* width = dialog.findChild<QLineEdit*>(QStringLiteral("cxEditWidth"));
        EXPECT_EQ(width->text(), "50%");
        width->setText(QStringLiteral("90\"%"));
    });
    // The table's unchanged `bgcolor=red` survives, and no `bordercolor` is added where none was
    // set.
    composer->Action("dxBarLargeButton8")->trigger();
    document = Document();
    EXPECT_TRUE(document.contains(u"attr table width=90\"%"_qs)) << document.join(u'\n').toStdString();
    EXPECT_TRUE(document.contains(u"attr table bgcolor=red"_qs));
    EXPECT_FALSE(document.join(u'\n').contains(u"bordercolor"));
}

// The translator passed in returns captions unchanged. Setting the same colour twice calls back
// once. The gallery's last label stays hidden until a custom colour exists.
TEST(ColorPicker, CallsBackOnlyForANewColour) {
    QToolButton colourButton, schemeButton;
    TColorPickerController colours(&colourButton, &schemeButton, [](const QString& t) { return t; });
    int calls = 0;
    colours.ColorChanged = [&](TColorPickerController&) { ++calls; };
    colours.SetColor(QColor(1, 2, 3));
    colours.SetColor(QColor(1, 2, 3));
    EXPECT_EQ(calls, 1);
    colours.SetColorDialog([](const QColor&) { return QColor(0x12, 0x34, 0x56); });
    auto* header = colours.Gallery()->findChildren<QLabel*>().last();
    EXPECT_TRUE(header->isHidden());
    // The `dxBarButtonMasColores` action asks the stub dialog for a colour. The answer becomes the
    // current colour and is added as the one custom colour.
    colours.Gallery()->findChild<QAction*>(QStringLiteral("dxBarButtonMasColores"))->trigger();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(colours.Color(), QColor(0x12, 0x34, 0x56));
    EXPECT_FALSE(header->isHidden());
    EXPECT_EQ(colours.CustomColorCount(), 1);
    // A dialog that returns no colour leaves the custom colours and the callback count as they
    // were.
    colours.SetColorDialog([](const QColor&) { return std::nullopt; });   // cancelled: nothing
    colours.Gallery()->findChild<QAction*>(QStringLiteral("dxBarButtonMasColores"))->trigger();
    EXPECT_EQ(colours.CustomColorCount(), 1);
}

// Every swatch is captioned by the colour's HTML name, by the desktop colour it stands for, or
// by "$" and its stored value (blue first); the gallery draws pictures only, and a click on a
// swatch picks its colour.
TEST(ColorPicker, SwatchesAreCaptionedByHtmlNameOrStoredValue) {
    // A custom colour is added first, so its swatch exists. The map is keyed by caption, so each
    // expected caption must be unique.
    QToolButton colourButton, schemeButton;
    TColorPickerController colours(&colourButton, &schemeButton, [](const QString& t) { return t; });
    colours.SetColorDialog([](const QColor&) { return QColor(0x12, 0x34, 0x56); });
    colours.Gallery()->findChild<QAction*>(QStringLiteral("dxBarButtonMasColores"))->trigger();
    QMap<QString, QToolButton*> swatches;
    for (QToolButton* swatch : colours.Gallery()->findChildren<QToolButton*>()) {
        EXPECT_EQ(swatch->toolButtonStyle(), Qt::ToolButtonIconOnly) << swatch->text().toStdString();
        swatches.insert(swatch->text(), swatch);
    }
    // Reading a stored value blue first: "$0000C0" is blue 00, green 00, red C0, i.e. RGB
    // 0xC00000. "$FFFFFE" is RGB 0xFEFFFF.
    const struct { const char* caption; QRgb colour; } kSwatches[] = {
        {"darkred", 0x8B0000}, {"blue", 0x0000FF}, {"aqua", 0x00FFFF},   // scheme colours with a name
        {"$FFFFFE", 0xFEFFFF}, {"$D2B48C", 0x8CB4D2},                       // and without one
        {"windowtext", colourButton.palette().color(QPalette::Text).rgb()},
        {"red", 0xFF0000}, {"yellow", 0xFFFF00}, {"$0000C0", 0xC00000},    // standard colours
        {"$563412", 0x123456},                                               // a custom colour
    };
    for (const auto& c : kSwatches) {
        QToolButton* swatch = swatches.value(QString::fromLatin1(c.caption));
        ASSERT_NE(swatch, nullptr) << c.caption;
        // Alpha is masked off on both sides, so only the RGB parts are compared.
        EXPECT_EQ(swatch->property("colour").value<QColor>().rgb() & 0xFFFFFF, c.colour & 0xFFFFFF) << c.caption;
    }
    // Clicking the swatch captioned "$0000C0" must make the picker's colour red C0 with green and
    // blue zero.
    QTest::mouseClick(swatches.value("$0000C0"), Qt::LeftButton);
    EXPECT_EQ(colours.Color(), QColor(0xC0, 0, 0));
}

// The scheme menu names its schemes in the program's language.
TEST(ColorPicker, SchemesAreNamedInTheProgramsLanguage) {
    // The translator maps three Spanish names to English and passes any other text through
    // unchanged. The menu must hold six entries, of which the first, second and sixth are checked.
    QToolButton colourButton, schemeButton;
    const QMap<QString, QString> english{{"Predeterminado", "Default"}, {"Tema 1", "Theme 1"}, {"Tema 5", "Theme 5"}};
    TColorPickerController colours(&colourButton, &schemeButton,
                                   [&](const QString& t) { return english.value(t, t); });
    QStringList names;
    for (QAction* action : schemeButton.menu()->actions()) names << action->text();
    EXPECT_EQ(names.size(), 6);
    EXPECT_EQ(names.value(0), "Default");
    EXPECT_EQ(names.value(1), "Theme 1");
    EXPECT_EQ(names.value(5), "Theme 5");
}

// The file is written as Latin-1 bytes with a matching meta charset, so "ñandú" survives opening
// only if the declared charset is honoured.
TEST_F(ComposerTest, FilesKeepTheirTextAndPrintsReachTheReader) {
    const QString latin1 = folder.filePath(QStringLiteral("latin1.html"));
    QFile file(latin1);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                              "charset=iso-8859-1\"></head><body><p>ñandú</p></body></html>").toLatin1());
    file.close();
    Show();
    // One answer is queued per dialog: the open dialog takes the Latin-1 path, and the save dialog
    // later takes a name without an extension.
    answers << latin1;
    Trigger("dxBarButtonAbrir");
    EXPECT_TRUE(Document().contains(u"text p : ñandú"_qs));
    // A name typed without an extension is saved as the web page it is.
    const QString saved = folder.filePath(QStringLiteral("guardado.html"));
    answers << folder.filePath(QStringLiteral("guardado"));
    Trigger("dxBarButtonGuardar");
    QFile back(saved);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // The saved bytes are decoded as UTF-8, so they must encode "ñandú" that way.
    EXPECT_TRUE(QString::fromUtf8(back.readAll()).contains(u"ñandú"));

    Trigger("dxBarButtonImprimir");
    QProcess pdftotext;
    // The "-" argument makes pdftotext write the text to standard output. Its errors and the PDF's
    // size are added to the failure message.
    pdftotext.start(QStringLiteral("pdftotext"), {folder.filePath(QStringLiteral("impreso.pdf")), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(20000));
    const QString printed = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(u"ñandú")) << printed.toStdString() << pdftotext.readAllStandardError().toStdString() << QFileInfo(folder.filePath(QStringLiteral("impreso.pdf"))).size();
}

// The engine writes the composer's PDF itself: its text layer names what was typed in every
// script, the characters that share a glyph with a radical and those beyond U+FFFF too.
TEST_F(ComposerTest, APrintedPdfReadsBackAsTypedInEveryScript) {
    const QStringList typed = {u"西 长 见 马 民 黄 飞 车 风 页 贝 鱼 鸟 龙 齐 麦"_qs, u"山田太郎 大阪 月日 お知らせ"_qs,
                               u"한국어 안녕하세요 서울"_qs, u"Cita 😀 ☀ 𠀋 fin"_qs};
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>");
    for (const QString& line : typed) html += QStringLiteral("<p>%1</p>").arg(line);
    Show(html + QStringLiteral("</body></html>"));
    Trigger("dxBarButtonImprimir");
    QProcess pdftotext;
    // `-raw` keeps the text in content-stream order, and `simplified` folds line breaks and runs
    // of spaces. Each typed line can then be found as one string.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), folder.filePath(QStringLiteral("impreso.pdf")),
                                                  QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(20000));
    const QString read = QString::fromUtf8(pdftotext.readAllStandardOutput()).simplified();
    for (const QString& line : typed) EXPECT_TRUE(read.contains(line)) << line.toStdString() << " not in\n" << read.toStdString();
}

// Each Attach trigger takes one queued path, and the paths are joined with ';'. Low and High
// importance exclude each other, and triggering a checked one again unchecks it.
TEST_F(ComposerTest, AttachmentsAndImportance) {
    Show();
    answers << QStringLiteral("/tmp/a") << QStringLiteral("/tmp/b");
    Trigger("dxBarButtonAdjuntar");
    Trigger("dxBarButtonAdjuntar");
    EXPECT_EQ(composer->EditAdjunto->text(), "/tmp/a;/tmp/b");
    composer->dxBarButtonImportanciaBaja->trigger();
    composer->dxBarButtonImportanciaAlta->trigger();
    EXPECT_FALSE(composer->dxBarButtonImportanciaBaja->isChecked());
    composer->dxBarButtonImportanciaAlta->trigger();
    EXPECT_FALSE(composer->dxBarButtonImportanciaAlta->isChecked());   // both may be up
}

TEST_F(ComposerTest, ALargeDocumentComesBackWhole) {
    QString body = QStringLiteral("<html><body>");
    const QString paragraph = QStringLiteral("<p>línea %1 ñandú</p>");
    // Paragraphs are appended until the QString holds at least 3 Mi UTF-16 units, so the HTML
    // passed between the engine and the composer is large.
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i) body += paragraph.arg(i);
    body += QStringLiteral("<p>fin</p></body></html>");
    Show(body);
    const QStringList document = Document();
    EXPECT_TRUE(document.contains(u"text p : línea 0 ñandú"_qs));
    EXPECT_TRUE(document.contains(u"text p : fin"_qs));
    // Each paragraph must give exactly one outline line, so nothing is lost or added when the
    // document is read back.
    EXPECT_EQ(document.size(), body.count(u"<p>"));
}

}  // namespace

namespace {

// A SQLite file named DB.mdb holds three contacts, and the composer is never shown. Loading is
// done once `EditCC` lists all three.
TEST(ComposerAddresses, TypingFiltersByAddressOrName) {
    QTemporaryDir folder;
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(folder.filePath(QStringLiteral("DB.mdb")), Connection::Create::IfMissing));
    ASSERT_TRUE(db.execute(
        QStringLiteral("CREATE TABLE CONTACTOS (ID_CONTACTOS INTEGER PRIMARY KEY, ParentID INTEGER, Nombre TEXT, Email TEXT, "
                       "NombreComercial TEXT, Ciudad TEXT, Telefono TEXT)")));
    ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO CONTACTOS (Nombre, Email) VALUES ('Seán O''Brien', 'sean@x.ie'), "
                                          "('Ana Pérez', 'ana@x.es'), ('Luis', 'obra@x.es')")));
    TFormHTMLMain composer;
    composer.SetAddressQuery(&db);
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer.EditCC->count() == 3; }, 20000)) << composer.EditCC->count();
    composer.EditPara->setFocus();
    // "o'b" checks that the apostrophe in the filter works. It matches only "Seán O'Brien", listed
    // as "address (name)".
    QTest::keyClicks(composer.EditPara, QStringLiteral("o'b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return composer.EditPara->count() == 1; }, 20000)) << composer.EditPara->count();
    EXPECT_EQ(composer.EditPara->itemText(0), u"sean@x.ie (Seán O'Brien)"_qs);
    EXPECT_EQ(composer.EditPara->currentText(), "o'b");   // the typed text stays
    for (int i = 0; i < 3; ++i) QTest::keyClick(composer.EditPara, Qt::Key_Backspace);
    // The short wait gives any asynchronous refill a chance to change the list before its count is
    // checked.
    QTest::qWait(20);
    EXPECT_EQ(composer.EditPara->count(), 1);   // the emptied field keeps the list it had
    QTest::keyClicks(composer.EditPara, QStringLiteral("O"));
    // any case, in the name or the address
    EXPECT_TRUE(QTest::qWaitFor([&] { return composer.EditPara->count() == 2; }, 20000)) << composer.EditPara->count();
}

// A name typed in "Para" in place of an address goes to the one contact of that name; a name
// several contacts hold, or none, keeps the message until the user chooses, saying why.
TEST_F(ComposerTest, ANameOfSeveralContactsIsNotSentUntilTheUserChooses) {
    // Three contacts share the name "Ana Garcia", and "Luis Gil" is unique.
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(folder.filePath(QStringLiteral("DB.mdb")), Connection::Create::IfMissing));
    ASSERT_TRUE(db.execute(
        QStringLiteral("CREATE TABLE CONTACTOS (ID_CONTACTOS INTEGER PRIMARY KEY, ParentID INTEGER, Nombre TEXT, Email TEXT, "
                       "NombreComercial TEXT, Ciudad TEXT, Telefono TEXT)")));
    ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO CONTACTOS (Nombre, Email, Ciudad) VALUES "
                                          "('Ana Garcia', 'ana@sevilla.es', 'Sevilla'), ('Ana Garcia', 'ana@madrid.es', 'Madrid'), "
                                          "('Ana Garcia', 'ana@lugo.es', 'Lugo'), ('Luis Gil', 'luis@gil.es', '')")));
    composer->SetAddressQuery(&db);
    Show();
    // QtTest types ASCII only.
    struct Case { const char* typed; const char* said; };
    // In the first case Luis Gil alone could be resolved, but the ambiguous name stops the whole
    // send. Only Ana Garcia is named in the message.
    const Case refused[] = {
        {"Luis Gil; Ana Garcia", "Hay varios contactos con ese nombre; elija uno de la lista: Ana Garcia"},
        {"Nadie", "No existe ningún contacto con ese nombre: Nadie"},
    };
    for (const Case& c : refused) {
        messages.clear();
        composer->EditPara->lineEdit()->clear();
        // The click gives the combo's line edit focus before the keys are sent.
        QTest::mouseClick(composer->EditPara->lineEdit(), Qt::LeftButton);
        QTest::keyClicks(composer->EditPara->lineEdit(), QString::fromLatin1(c.typed));
        QTest::mouseClick(composer->cxButton1, Qt::LeftButton);
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.said)});
        EXPECT_TRUE(composer->isVisible()) << c.typed;
        EXPECT_EQ(composer->result(), QDialog::Rejected) << c.typed;
    }
    composer->EditPara->lineEdit()->clear();
    QTest::keyClicks(composer->EditPara->lineEdit(), QStringLiteral("Luis Gil; ana@x.es"));
    messages.clear();
    QTest::mouseClick(composer->cxButton1, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList());
    EXPECT_EQ(composer->result(), QDialog::Accepted);
    // The unique name is replaced by "address (name)", and a typed address is kept as it is.
    EXPECT_EQ(composer->EditPara->currentText(), "luis@gil.es (Luis Gil); ana@x.es");
}

// A composer of its own wider than the screen fills the screen instead, under the program's
// rule that cuts every window down to the screen (main() keeps it in force, as the program does).
TEST_F(ComposerTest, AWindowWiderThanTheScreenIsMaximised) {
    // The available geometry excludes the taskbar and docks. The window is made 300 px wider than
    // that before Show.
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    composer->resize(free.width() + 300, 600);
    Show();
    EXPECT_TRUE(composer->isMaximized());
    // Waits for the geometry because the window manager applies maximising asynchronously.
    EXPECT_TRUE(QTest::qWaitFor([&] { return composer->geometry() == free; }, kWindowTimeoutMs))
        << composer->geometry().width() << "x" << composer->geometry().height();
}

}  // namespace

namespace {

// Neither "Salir", the window's close button nor Escape throws a typed message away unasked;
// an untouched one just closes.
struct LeaveCase {
    const char* how;
    // Each way of leaving takes the composer by reference, so it can be applied both to the
    // fixture's composer and to a local, untouched one.
    std::function<void(TFormHTMLMain&)> leave;
};
const LeaveCase kLeave[] = {
    {"Salir", [](TFormHTMLMain& w) { w.Action("dxBarButtonExit")->trigger(); }},
    {"close button", [](TFormHTMLMain& w) { w.close(); }},
    {"Escape", [](TFormHTMLMain& w) { QTest::keyClick(w.EditAsunto, Qt::Key_Escape); }},
};

TEST_F(ComposerTest, LeavingAsksBeforeDiscardingATypedMessage) {
    int answer = mrNo;
    // This replaces the fixture's responder with one that returns `answer`, so one test can answer
    // No and then Yes.
    SetMessageDlgResponder([&](const MessageDlgRequest& r) { messages << r.text; return answer; });
    for (const LeaveCase& c : kLeave) {
        // Each case gets a fresh, default-constructed composer and destroys the previous one.
        composer = std::make_unique<TFormHTMLMain>();
        messages.clear();
        answer = mrNo;
        Show();
        Type(QStringLiteral("Hola Ana"));
        // With the answer No, the composer must ask exactly once and stay open with the typed text
        // still there.
        c.leave(*composer);
        ASSERT_EQ(messages, QStringList{"El mensaje no se ha enviado. ¿Desea salir y descartarlo?"}) << c.how;
        EXPECT_TRUE(composer->isVisible()) << c.how << ": No keeps the message";
        EXPECT_TRUE(GetBrowserHtml(view()).contains("Hola Ana")) << c.how;
        // With the answer Yes, the same way of leaving closes the composer with the Rejected
        // result.
        answer = mrYes;
        c.leave(*composer);
        EXPECT_FALSE(composer->isVisible()) << c.how;
        EXPECT_EQ(composer->result(), QDialog::Rejected) << c.how;

        // A message that was never typed in must close without any question.
        TFormHTMLMain untouched;
        untouched.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&untouched, kWindowTimeoutMs));
        messages.clear();
        c.leave(untouched);
        EXPECT_TRUE(messages.isEmpty()) << c.how;
        EXPECT_FALSE(untouched.isVisible()) << c.how;
    }
}

}  // namespace

namespace {

// In a table Tab moves to the next cell and Shift+Tab back, selecting what the cell holds;
// after the last cell Tab adds a row.
TEST_F(ComposerTest, TabMovesBetweenTableCells) {
    // Trace: Tab from "uno" selects "dos", so typing DOS replaces it. Two Tabs reach "cuatro", and
    // Shift+Tab goes back to "tres". Two more Tabs pass CUATRO and leave the last cell, adding a
    // row whose first cell gets "cinco". Its second cell holds only a non-breaking space.
    Show(QStringLiteral("<html><body><table border=1><tr><td>uno</td><td>dos</td></tr>"
                        "<tr><td>tres</td><td>cuatro</td></tr></table></body></html>"));
    PutCursorIn(QStringLiteral("uno"));
    view()->setFocus();
    QTest::keyClick(view()->focusProxy(), Qt::Key_Tab);
    Type(QStringLiteral("DOS"));
    QTest::keyClick(view()->focusProxy(), Qt::Key_Tab);
    QTest::keyClick(view()->focusProxy(), Qt::Key_Tab);
    Type(QStringLiteral("CUATRO"));
    QTest::keyClick(view()->focusProxy(), Qt::Key_Backtab, Qt::ShiftModifier);
    Type(QStringLiteral("TRES"));
    // Tab in the last cell adds a row.
    QTest::keyClick(view()->focusProxy(), Qt::Key_Tab);
    QTest::keyClick(view()->focusProxy(), Qt::Key_Tab);
    Type(QStringLiteral("cinco"));
    EXPECT_EQ(RunDocumentScript(view(), QStringLiteral(
                  "Array.from(document.querySelectorAll('td')).map(c => c.textContent).join('|')")).toString(),
              u"uno|DOS|TRES|CUATRO|cinco|\u00a0"_qs);
}

}  // namespace

namespace {

// After a click on a command of the ribbon, the sentence the user goes on typing lands in
// the message, and none of its keys runs a command or opens a window.
TEST_F(ComposerTest, TypingAfterARibbonCommandGoesIntoTheMessage) {
    Show();
    Type(QStringLiteral("Hallo"));
    // Each command is clicked through the ribbon itself. The shown windows and logged messages are
    // recorded before the sentence is typed and must be the same afterwards.
    for (const char* command : {"ActionBold", "ActionInsertUnorderedList", "ActionJustifyCenter", "dxBarButtonAdjuntar"}) {
        // Each round starts with the composer as the active window, so the click and the keys go
        // to it.
        composer->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(composer.get()));
        ClickBarCommand(*composer, QString::fromLatin1(command));
        const QList<QWidget*> windows = ShownWindows();
        const QStringList before = messages;
        // The leading space keeps the sentence apart from "Hallo".
        TypeOnKeyboard(QLatin1Char(' ') + kTypedSentence);
        const auto typed = [&] {
            return RunDocumentScript(view(), QStringLiteral("document.body.innerText")).toString().contains(kTypedSentence);
        };
        ASSERT_TRUE(QTest::qWaitFor(typed, 20000)) << command;
        EXPECT_EQ(ShownWindows(), windows) << command;
        EXPECT_EQ(messages, before) << command;
        // The page is reset and the cursor put back in "Hallo", so every command starts from the
        // same state.
        SetBrowserHtml(view(), QStringLiteral("<html><body><div>Hallo</div></body></html>"));
        PutCursorIn(QStringLiteral("Hallo"));
    }
}

// Esc on the open list of a ribbon box hands the keyboard back to the message, as a choice does.
TEST_F(ComposerTest, EscOnTheListOfARibbonBoxHandsTheKeyboardBack) {
    Show();
    // Activation is awaited before the helper runs, as in the previous test, so the keys reach
    // this window.
    composer->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(composer.get()));
    EscapeEveryRibbonBoxThenType(*composer);
}

}  // namespace
