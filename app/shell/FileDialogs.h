#pragma once
// The program's file dialogs. Titles and filters arrive translated. Tests install a
// responder that answers instead of a person, so no test blocks on a dialog.
#include <QString>

#include <functional>

class QWidget;

struct FileDialogRequest {
    bool save = false;
    QString title;
    QString proposed;   // folder or file name offered
    QString filter;
    QString* chosenFilter = nullptr;   // a save dialog's responder may say which filter was chosen
};
using FileDialogResponder = std::function<QString(const FileDialogRequest&)>;

// Replaces the dialogs by `responder` (empty: the real dialogs again); returns the previous one.
FileDialogResponder SetFileDialogResponder(FileDialogResponder responder);

// The chosen file, or empty when the user cancelled; `chosenFilter` receives the filter
// the user left selected. confirmOverwrite false: the caller asks itself, once it knows
// the whole name.
QString AskSaveFileName(QWidget* parent, const QString& title, const QString& proposed,
                        const QString& filter, QString* chosenFilter = nullptr, bool confirmOverwrite = true);
// `folder`: where the dialog starts (empty: the current folder).
QString AskOpenFileName(QWidget* parent, const QString& title, const QString& filter, const QString& folder = QString());
