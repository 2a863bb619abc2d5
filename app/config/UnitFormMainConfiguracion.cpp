// The main window's configuration command: the settings row is edited in the
// configuration window, which stores it when the user accepts it.
#include "agenda/UnitBrimScheduler.h"
#include "shell/UnitDataModuleMain.h"
#include "config/UnitFormEmpresas.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Dataset.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>

#include <limits>

void TFormMain::ActionEmpresasExecute() {
    Dataset& row = *queryConfiguracion_;
    // The row as it is now, not as the program read it at its start: on a server another
    // installation may have changed it since, and a choice is stored when it differs from
    // what the database holds. A failed read leaves the row as it was.
    row.refreshInSlices(std::numeric_limits<int>::max(), 1);
    auto window = std::make_unique<TFormConfiguracion>(this);
    row.edit();   // an empty table: the row is inserted
    QApplication::processEvents();
    // The window stores the row as it closes with OK; it stays open while the store is refused.
    if (window->exec() == QDialog::Accepted) {
        imageFondo_->clear();
        TranslateForm(this);   // the background picture again
        MdiArea()->viewport()->update();
        const QString language = row.value(QStringLiteral("Idioma")).toString();
        SetLanguage(language.isEmpty() ? QStringLiteral("Español") : language);
    } else {
        // Boxes that post at once have already left the edit; their changes go too.
        row.cancel();
        row.cancelUpdates();
    }
    if (FormScheduler) FormScheduler->AddCustomStorageFields();
    ApplySkin(QString());
}
