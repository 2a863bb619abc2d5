#include "app/shell/BuiltInstallation.h"

#include "shell/FileDialogs.h"
#include "shell/Language.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

BuiltInstallation::BuiltInstallation() {
    folder.writeSettings(folder.defaultSettings());
    const QString built = QStringLiteral(PLANDORA_BINARY_DIR "/db/");
    for (const auto& [name, target] : {std::pair{"Version.mdb", folder.startFile("Version.mdb")},
                                       std::pair{"DB.mdb", folder.dataFile("DB.mdb")},
                                       std::pair{"idioma.mdb", folder.dataFile("idioma.mdb")}}) {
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
