// Every command's picture comes from the program's icon theme, light and dark, through
// the one table; unrelated commands of one ribbon tab or toolbar never share a picture.
#include "app/shell/BuiltInstallation.h"
#include "records/UnitBrimdxfmPreviewWdxBar.h"
#include "shell/UnitFormAcceso.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/shell/CommandIcons.h"
#include "platform/shell/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QToolBar>
#include <gtest/gtest.h>

#include <map>

namespace {

class CommandIcons : public ::testing::Test, protected BuiltInstallation {
protected:
    // The list windows the main window opens so far, and an agenda, open.
    std::vector<QWidget*> OpenListWindows() {
        std::vector<QWidget*> lists;
        for (const char* command : {"ActionListPaises", "ActionListActividades", "ActionListClientesClases",
                                    "ActionListProvincias", "ActionListCalendario"}) {
            main->Action(command)->trigger();
            lists.push_back(main->MdiArea()->activeSubWindow()->widget());
        }
        return lists;
    }
};

// The commands whose action shows no picture of the theme, or not the table's.
QString WithoutThemePicture(const QObject& window) {
    QStringList missing;
    for (const QAction* action : window.findChildren<QAction*>()) {
        // Entries made on the fly (the window list) and Qt's own (a line edit's clear button)
        if (action->objectName().isEmpty() || action->objectName().startsWith(u"_q_")) continue;
        const QString name = CommandIconName(action->objectName());
        const QIcon icon = action->icon();
        // Sharp at a device pixel ratio of 2: drawn at twice the pixels, not scaled up.
        if (name.isEmpty() || icon.isNull() || icon.name() != name ||
            icon.pixmap(QSize(IconSize::Large, IconSize::Large), 2.0).size() != QSize(64, 64))
            missing << action->objectName();
    }
    return missing.join(u' ');
}

TEST_F(CommandIcons, EveryCommandOfEveryWindowHasItsThemePictureInBothThemes) {
    Start("English");
    const std::vector<QWidget*> lists = OpenListWindows();
    QPrinter printer;
    TBrimdxfmPreviewWdxBar preview(printer, {});
    TFormAcceso recordForm(main.get());
    const std::vector<std::pair<const char*, const QObject*>> windows = {
        {"main window", main.get()}, {"countries list", lists[0]}, {"activities list", lists[1]},
        {"agenda", lists[2]}, {"print preview", &preview}, {"record form", &recordForm}};

    for (const QString& theme : {kIconTheme, kDarkIconTheme}) {
        SetIconTheme(theme, folder.data());
        for (const auto& [what, window] : windows)
            EXPECT_EQ(WithoutThemePicture(*window).toStdString(), "") << what << " in " << theme.toStdString();
        const ImageList& glyphs = dataModule->cxImageListcxButtons;
        for (int i = 0; i < glyphs.Count(); ++i) EXPECT_FALSE(glyphs.Icon(i).isNull()) << "glyph " << i;
    }
    // Every row of the table finds a picture, also those of windows not built yet.
    QStringList unknown;
    for (const QString& command : CommandsWithIcons())
        if (CommandIconName(command).isEmpty()) unknown << command;
    EXPECT_EQ(unknown.join(u' ').toStdString(), "");
    SetIconTheme(kIconTheme, folder.data());
}

// The pictures of one ribbon tab, or of one toolbar, are told apart at a glance.
void ExpectDistinctPictures(const std::vector<QAction*>& actions, const std::string& where) {
    QMap<QString, QString> owner;
    for (const QAction* action : actions) {
        const QString picture = action->icon().name();
        EXPECT_FALSE(owner.contains(picture))
            << where << ": " << action->objectName().toStdString() << " and "
            << owner.value(picture).toStdString() << " both show " << picture.toStdString();
        owner.insert(picture, action->objectName());
    }
}

TEST_F(CommandIcons, UnrelatedCommandsOfOneTabOrToolbarShowDifferentPictures) {
    Start(QString::fromUtf8("Español"));
    QPrinter printer;
    TBrimdxfmPreviewWdxBar preview(printer, {});
    for (Ribbon* ribbon : {main->RibbonMain(), preview.dxRibbon1})
        for (RibbonTab* tab : ribbon->Tabs()) {
            std::vector<QAction*> actions;
            for (RibbonGroup* group : tab->Groups())
                for (QAction* action : group->Actions()) actions.push_back(action);
            ExpectDistinctPictures(actions, tab->objectName().toStdString());
        }
    for (QWidget* list : OpenListWindows()) {
        const auto* toolbar = list->findChild<QToolBar*>("dxBarDockControl1");
        ASSERT_NE(toolbar, nullptr);
        std::vector<QAction*> actions;
        // Only what the toolbar shows: the agenda hides the base's record commands.
        for (QAction* action : toolbar->actions())
            if (!action->isSeparator() && action->isVisible()) actions.push_back(action);
        ExpectDistinctPictures(actions, list->objectName().toStdString());
    }
}

// The skin chooses the theme: the dark skin its dark variant, the others the light one;
// and the palette of what its rules do not reach: the one it names, or the system's.
TEST_F(CommandIcons, TheSkinChoosesTheLightOrTheDarkThemeAndItsPalette) {
    for (const char* skin : {"Claro", "Azul", "Oscuro"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(PLANDORA_SOURCE_DIR "/app/skins/") + skin + ".qss",
                                folder.dataFile(QString::fromLatin1(skin) + ".qss")));
    folder.addSkin("Propio", "QWidget { color: black; }");   // names no theme, no palette
    const QString system = QApplication::palette().color(QPalette::Window).name();
    Start(QString::fromUtf8("Español"));
    struct Case { const char* skin; QString theme; QString window, base, text; };
    const Case cases[] = {
        {"Oscuro", kDarkIconTheme, "#2b2b2b", "#1e1e1e", "#e6e6e6"},
        {"Azul", kIconTheme, "#dfe9f5", "#ffffff", "#15283c"},
        {"Oscuro", kDarkIconTheme, "#2b2b2b", "#1e1e1e", "#e6e6e6"},
        {"Claro", kIconTheme, "#f3f3f3", "#ffffff", "#262626"},
        {"Oscuro", kDarkIconTheme, "#2b2b2b", "#1e1e1e", "#e6e6e6"},
        {"Propio", kIconTheme, system, "", ""},
        {"NoExiste", kIconTheme, system, "", ""},   // a skin that cannot be read changes nothing
    };
    std::map<QString, QImage> pictures;   // what the help command shows, by theme
    for (const Case& c : cases) {
        main->ApplySkin(QString::fromLatin1(c.skin));
        EXPECT_EQ(QIcon::themeName(), c.theme) << c.skin;
        const QPalette colours = QApplication::palette();
        EXPECT_EQ(colours.color(QPalette::Window).name(), c.window) << c.skin;
        if (!c.base.isEmpty()) {
            EXPECT_EQ(colours.color(QPalette::Base).name(), c.base) << c.skin;
            EXPECT_EQ(colours.color(QPalette::Text).name(), c.text) << c.skin;
        }
        // The pictures already handed out follow the theme.
        const QImage shown = main->Action("ActionAyuda")->icon().pixmap(32, 32).toImage();
        if (pictures.count(c.theme)) EXPECT_EQ(shown, pictures[c.theme]) << c.skin;
        else pictures[c.theme] = shown;
    }
    EXPECT_NE(pictures[kIconTheme], pictures[kDarkIconTheme]);
    EXPECT_TRUE(QIcon::themeSearchPaths().contains(folder.data()));
}

}  // namespace
