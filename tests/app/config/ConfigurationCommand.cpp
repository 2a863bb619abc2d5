/*
 * Runs the configuration command the way a person would, and reads one configuration column back
 * through the sqlite3 tool. The command opens a modal window whose event loop blocks the caller,
 * so a short repeating timer waits for that window, runs the steps inside it and cancels whatever
 * they leave open. StoredConfiguration reads the database file itself, not the program's open
 * dataset.
 */
#include "app/config/ConfigurationCommand.h"

#include "peers/RunProgram.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

void RunConfiguration(TFormMain& main, const std::function<void(TFormConfiguracion&)>& steps) {
    bool ran = false;
    QTimer person;   // acts once the window is up
    // Opening the window blocks inside the trigger below, so the steps can only run from this
    // timer firing within the window's own event loop; `ran` keeps later ticks from repeating
    // them.
    person.callOnTimeout([&] {
        auto* window = qobject_cast<TFormConfiguracion*>(QApplication::activeModalWidget());
        if (!window || ran) return;
        ran = true;
        steps(*window);
        // Cancelling a window the steps left open ends the modal loop, so the trigger returns.
        if (window->isVisible()) window->ButtonCancelar->click();
    });
    person.start(5);
    main.Action("ActionEmpresas")->trigger();
    EXPECT_TRUE(ran);
}

QString StoredConfiguration(const BuiltInstallation& installation, const QString& column) {
    // The column text is put into the SQL as given, so callers can pass expressions such as
    // "length(ImagenCabecera)" or "Provincia IS NULL", with output like "1".
    const ProgramResult r = runProgram("sqlite3", {"-batch", installation.folder.dataFile("DB.mdb"),
                                                   "SELECT " + column + " FROM CONFIGURACION"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out.trimmed();
}
