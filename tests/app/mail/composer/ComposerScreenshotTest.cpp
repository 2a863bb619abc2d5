// What a person sees of the composer, in Spanish and in English: a formatted body, the
// colour gallery open, the table context and the table dialog. The pictures go to
// <build>/screenshots/composer-*.png.
#include "mail/UnitFormHTMLTable.h"
#include "app/screens/Legibility.h"
#include "app/screens/XvfbServer.h"
#include "mail/UnitHTMLMain.h"
#include "platform/shell/CommandIcons.h"
#include "platform/shell/Ribbon.h"
#include "platform/shell/SkinPalette.h"
#include "platform/web/ColorPickerController.h"
#include "platform/web/DocumentCommands.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace {

// The translation source's column of `language` (1 Spanish, 2 English).
std::function<QString(const QString&)> Translator(int column) {
    // The hash is shared into the returned lambda so it outlives this call. Each line is split on
    // tabs: cells[0] is the key and cells[column] the text. For a line "A\tB\tC", column 2 maps A
    // to C, while a line "A\tB" is skipped. If the file won't open, every text comes back
    // unchanged.
    auto table = std::make_shared<QHash<QString, QString>>();
    QFile file(QStringLiteral(PLANDORA_SOURCE_DIR "/app/db/idioma.tsv"));
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QStringList cells = QString::fromUtf8(line).split(u'\t');
            if (cells.size() > column) table->insert(cells[0], cells[column]);
        }
    return [table](const QString& text) { return table->value(text, text); };
}

// The program's form translation, for the texts this window shows.
void TranslateTree(QObject* parent, const std::function<QString(const QString&)>& t) {
    // Walks all descendants recursively. QToolButton is tested before QAbstractButton because a
    // tool button is also an abstract button. A tool button with a default action is left alone,
    // since its text follows the action, which is translated as a child in its own right.
    for (QObject* child : parent->children()) {
        if (auto* action = qobject_cast<QAction*>(child)) action->setText(t(action->text()));
        else if (auto* label = qobject_cast<QLabel*>(child)) label->setText(t(label->text()));
        else if (auto* tool = qobject_cast<QToolButton*>(child)) { if (!tool->defaultAction()) tool->setText(t(tool->text())); }
        else if (auto* button = qobject_cast<QAbstractButton*>(child)) button->setText(t(button->text()));
        else if (auto* group = qobject_cast<QGroupBox*>(child)) group->setTitle(t(group->title()));
        else if (auto* tabs = qobject_cast<QTabBar*>(child))
            for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, t(tabs->tabText(i)));
        TranslateTree(child, t);
    }
}

// Grabs the screen area at the widget's position with its frame size, so the window frame is
// included. The tests move the window to 0,0 before calling this.
void Save(QWidget* widget, const QString& name) {
    QDir().mkpath(QStringLiteral(PLANDORA_BINARY_DIR "/screenshots"));
    const QPixmap shot = widget->screen()->grabWindow(0, widget->x(), widget->y(),
                                                       widget->frameGeometry().width(), widget->frameGeometry().height());
    EXPECT_TRUE(shot.save(QStringLiteral(PLANDORA_BINARY_DIR "/screenshots/composer-%1.png").arg(name)));
}

TEST(ComposerScreenshots, SpanishAndEnglish) {
    SetIconTheme(kIconTheme);
    // Column 1 of the translation source is Spanish and column 2 English; the language tag only
    // names the saved files.
    for (const auto& [column, language] : {std::pair{1, "es"}, std::pair{2, "en"}}) {
        const auto translate = Translator(column);
        ComposerEnvironment environment;
        environment.translate = translate;
        // Only top-level windows get their title translated; every widget gets its tree
        // translated.
        environment.translateForm = [translate](QWidget* w) {
            if (w->isWindow()) w->setWindowTitle(translate(w->windowTitle()));
            TranslateTree(w, translate);
        };
        TFormHTMLMain composer(nullptr, environment);
        composer.EditPara->setEditText(QStringLiteral("ana@ejemplo.es (Ana Pérez)"));
        composer.EditAsunto->setText(QStringLiteral("Presupuesto de marzo"));
        composer.PendingHtml = QStringLiteral(
            "<html><body style='font-family: sans-serif'><p>Hola <b>Ana</b>,</p>"
            "<p><span style='color:#C00000'>ñandú</span> <i>cursiva</i> <u>subrayado</u></p>"
            "<ul><li>uno</li><li>dos</li></ul>"
            "<table border=1 width='60%' bgColor='#FFFFFF' borderColor='#808080'><tr><td>Concepto</td><td>Importe</td></tr>"
            "<tr><td>Horas</td><td>120</td></tr></table></body></html>");
        composer.move(0, 0);
        composer.resize(1100, 720);
        composer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer, kWindowTimeoutMs));
        QTest::qWait(300);
        Save(&composer, QStringLiteral("body-%1").arg(QLatin1String(language)));

        // Opens the colour gallery 24 pixels below the font colour button, as a click would. It is
        // grabbed on its own because it is a popup, then closed so it does not cover the next
        // shot.
        composer.FontColors()->Gallery()->popup(composer.findChild<QToolButton*>(QStringLiteral("rgiFontColor"))
                                                    ->mapToGlobal(QPoint(0, 24)));
        QTest::qWait(200);
        QWidget* gallery = composer.FontColors()->Gallery();
        QDir().mkpath(QStringLiteral(PLANDORA_BINARY_DIR "/screenshots"));
        gallery->grab().save(QStringLiteral(PLANDORA_BINARY_DIR "/screenshots/composer-gallery-%1.png").arg(QLatin1String(language)));
        composer.FontColors()->Gallery()->close();

        // Places the caret inside the first table cell, at offset 2. The table tab is then awaited
        // for up to 20 seconds before it is made active and captured.
        RunDocumentScript(composer.CppWebBrowser1, QStringLiteral(
            "(function(){ var td = document.querySelector('td'); var r = document.createRange();"
            "r.setStart(td.firstChild, 2); r.collapse(true); var s = window.getSelection();"
            "s.removeAllRanges(); s.addRange(r); })()"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return composer.dxRibbon1()->IsTabVisible(composer.Tab("dxRibbonTabTabla")); }, 20000));
        composer.dxRibbon1()->SetActiveTab(composer.Tab("dxRibbonTabTabla"));
        QTest::qWait(300);
        Save(&composer, QStringLiteral("table-%1").arg(QLatin1String(language)));

        TFormHTMLTable dialog(&composer);
        // The dialog is built outside the composer's own translation, so it is passed through the
        // same translateForm before it is shown.
        environment.translateForm(&dialog);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kWindowTimeoutMs));
        QTest::qWait(100);
        dialog.grab().save(QStringLiteral(PLANDORA_BINARY_DIR "/screenshots/composer-dialog-%1.png").arg(QLatin1String(language)));
    }
}

// The composer in every shipped skin, as the main window applies one: the sheet over the
// palette it names, with its icon theme. Saved as skin-composer-<skin>.png.
TEST(ComposerScreenshots, LegibleInEveryShippedSkin) {
    // Every skin is checked with the Spanish texts.
    const auto translate = Translator(1);
    ComposerEnvironment environment;
    environment.translate = translate;
    environment.translateForm = [translate](QWidget* w) { TranslateTree(w, translate); };
    for (const char* skin : {"Claro", "Azul", "Oscuro"}) {
        QFile file(QStringLiteral(PLANDORA_SOURCE_DIR "/app/skins/%1.qss").arg(QLatin1String(skin)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << skin;
        const QString sheet = QString::fromUtf8(file.readAll());
        // The palette named by the sheet is set first, then the sheet, then its icon theme, the
        // same order in which the main window applies a skin.
        QApplication::setPalette(PaletteOfSkin(sheet));
        qApp->setStyleSheet(sheet);
        SetIconTheme(IconThemeOfSkin(sheet));
        TFormHTMLMain composer(nullptr, environment);
        composer.EditPara->setEditText(QStringLiteral("ana@ejemplo.es (Ana Pérez)"));
        composer.EditAsunto->setText(QStringLiteral("Presupuesto de marzo"));
        composer.move(0, 0);
        composer.resize(1100, 720);
        composer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&composer, kWindowTimeoutMs));
        QTest::qWait(300);
        const Drawn drawn(composer, QStringLiteral("composer-") + QLatin1String(skin));
        drawn.Save(QStringLiteral("skin-composer-%1.png").arg(QLatin1String(skin)));
        drawn.ExpectTextsLegible();
    }
    // Restores the default sheet, palette and icon theme so later tests in the same process are
    // not drawn with the last skin.
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());
    SetIconTheme(kIconTheme);
}

}  // namespace
