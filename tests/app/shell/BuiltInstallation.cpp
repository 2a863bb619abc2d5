/*
 * Builds a throwaway installation by copying the build's database files into the test folders,
 * then creates the data module and main window in a chosen language. Teardown destroys the window
 * before the data module it is built over. It also resets the dialog texts, style sheet, palette
 * and file-dialog responder, so one test's skin and answers don't reach the next.
 */
#include "app/shell/BuiltInstallation.h"

#include "shell/FileDialogs.h"
#include "shell/Language.h"
#include "platform/shell/Ribbon.h"

#include <QApplication>
#include <QFile>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

BuiltInstallation::BuiltInstallation() {
    folder.writeSettings(folder.defaultSettings());
    const QString built = QStringLiteral(PLANDORA_BINARY_DIR "/db/");
    for (const auto& [name, target] : {std::pair{"Version.mdb", folder.startFile("Version.mdb")},
                                       std::pair{"DB.mdb", folder.dataFile("DB.mdb")},
                                       std::pair{"idioma.mdb", folder.dataFile("idioma.mdb")}}) {
        // QFile::copy fails onto an existing file, so any earlier copy is removed first. Owner
        // read and write are then set so that the database can be written.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(built + name, target)) << name;
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
}

BuiltInstallation::~BuiltInstallation() {
    main.reset();
    dataModule.reset();
    SetCurrentDialogTexts(DialogTexts());
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QPalette());   // the system's colours again, whatever skin was on
    SetFileDialogResponder({});
}

void BuiltInstallation::Start(const QString& language) {
    // The old window goes before its data module. The language is written to the configuration
    // before either is built again.
    main.reset();
    dataModule.reset();
    folder.setConfiguration("Idioma", language);
    dataModule = std::make_unique<TDataModuleMain>();
    main = std::make_unique<TFormMain>(*dataModule, environment);
    ASSERT_FALSE(main->TerminateRequested());
    main->TranslateForm(main.get());   // as the start-up does once the language is set
    main->setEnabled(true);
    main->show();
}

QStringList BuiltInstallation::Messages() const {
    QStringList texts;
    for (const auto& m : folder.messages) texts << m.text;
    return texts;
}

void BuiltInstallation::ClickCommand(const QString& action) {
    Ribbon* ribbon = main->RibbonMain();
    auto* button = ribbon->findChild<QToolButton*>(action + QStringLiteral("Button"));
    ASSERT_NE(button, nullptr) << qPrintable(action);
    auto* tabs = ribbon->findChild<QTabBar*>(QStringLiteral("dxRibbonTabBar"));
    const std::vector<RibbonTab*> pages = ribbon->Tabs();
    // Clicks the tab whose page holds the button, because a button on a tab that isn't shown is
    // not visible and the assertion below would fail.
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i]->isAncestorOf(button)) QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(int(i)).center());
    ASSERT_TRUE(button->isVisible()) << qPrintable(action);
    QTest::mouseClick(button, Qt::LeftButton);
}
