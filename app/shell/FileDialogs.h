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
// A save dialog for one kind of file: a typed file name without an extension gets
// `extension` (without the dot), so the file opens with its program; when that completed
// name exists already, it is replaced only when the user says so.
QString AskSaveFileNameOfKind(QWidget* parent, const QString& title, const QString& proposed,
                              const QString& filter, const QString& extension);
// Asks whether the existing `fileName` may be replaced; true for Yes.
bool ConfirmReplace(const QString& fileName);

// The program's message for `path`, which could not be written: why and what to do, that
// the old file is as it was when there was one, and the system's reason (`error` of
// WriteFileReplacing) as the message's details.
void ShowFileNotWritten(const QString& path, const QString& error);
// The same for a file the program writes unasked (the windows' layouts as they close):
// said once for each cause, until NoteFileWritten says a write of it went through again,
// so a full disk is not said anew at every window closed.
void ShowFileNotWrittenOnce(const QString& path, const QString& error);
void NoteFileWritten(const QString& path);

// `folder`: where the dialog starts (empty: the current folder).
QString AskOpenFileName(QWidget* parent, const QString& title, const QString& filter, const QString& folder = QString());
