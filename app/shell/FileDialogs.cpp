#include "shell/FileDialogs.h"

#include <QFileDialog>

namespace {
FileDialogResponder& Responder() {
    static FileDialogResponder responder;
    return responder;
}
}  // namespace

FileDialogResponder SetFileDialogResponder(FileDialogResponder responder) {
    FileDialogResponder previous = std::move(Responder());
    Responder() = std::move(responder);
    return previous;
}

QString AskSaveFileName(QWidget* parent, const QString& title, const QString& proposed,
                        const QString& filter, QString* chosenFilter, bool confirmOverwrite) {
    if (Responder()) return Responder()({true, title, proposed, filter, chosenFilter});
    return QFileDialog::getSaveFileName(parent, title, proposed, filter, chosenFilter,
                                        confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
}

QString AskOpenFileName(QWidget* parent, const QString& title, const QString& filter, const QString& folder) {
    if (Responder()) return Responder()({false, title, folder, filter});
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}
