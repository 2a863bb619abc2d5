#pragma once
// An installation made of the database files the build makes: Version.mdb in a start
// folder, DB.mdb and idioma.mdb in a data folder of their own. Start() builds the main
// window in a language as the start-up does; message boxes and file dialogs are answered.
#include "app/shell/StartFolder.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"

#include <memory>

class BuiltInstallation {
public:
    BuiltInstallation();
    ~BuiltInstallation();

    void Start(const QString& language);
    QStringList Messages() const;   // the texts shown so far
    // Clicks the main ribbon's button of `action`, on its tab, as a user does.
    void ClickCommand(const QString& action);

    StartFolder folder{/*dataElsewhere=*/true};
    MainWindowEnvironment environment;   // what Start() hands the main window
    std::unique_ptr<TDataModuleMain> dataModule;
    std::unique_ptr<TFormMain> main;
};
