#include "shell/FileDialogs.h"

#include "shell/MessageDlg.h"
#include "platform/data/FailureReason.h"
#include "platform/editors/RepositoryText.h"

#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QTreeView>

namespace {
FileDialogResponder& Responder() {
    static FileDialogResponder responder;
    return responder;
}

// Wide and tall enough for the places, the name, size, type and date columns side by side
// and a dozen files, and never more than the screen holds (1366x768 included).
constexpr QSize kFileDialogSize(960, 560);
constexpr int kPlacesWidth = 150;

// Qt's own dialog (not a desktop's) opens its columns and places narrower than their texts:
// size, type and date take what their texts need in the user's language, the name the rest.
void WidenColumns(QFileDialog& dialog) {
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter")))
        splitter->setSizes({kPlacesWidth, dialog.width() - kPlacesWidth});
    auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!files) return;
    QHeaderView* header = files->header();
    header->setStretchLastSection(false);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

QString RunFileDialog(QFileDialog& dialog) {
    dialog.setViewMode(QFileDialog::Detail);
    const QScreen* screen = dialog.parentWidget() ? dialog.parentWidget()->screen() : QGuiApplication::primaryScreen();
    QSize size = kFileDialogSize;
    if (screen) size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
    WidenColumns(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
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
    QFileDialog dialog(parent, title, proposed, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (chosenFilter && !chosenFilter->isEmpty()) dialog.selectNameFilter(*chosenFilter);
    const QString name = RunFileDialog(dialog);
    if (chosenFilter && !name.isEmpty()) *chosenFilter = dialog.selectedNameFilter();
    return name;
}

QString AskOpenFileName(QWidget* parent, const QString& title, const QString& filter, const QString& folder) {
    if (Responder()) return Responder()({false, title, folder, filter});
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return RunFileDialog(dialog);
}

QString AskSaveFileNameOfKind(QWidget* parent, const QString& title, const QString& proposed,
                              const QString& filter, const QString& extension) {
    const QString chosen = AskSaveFileName(parent, title, proposed, filter);
    if (chosen.isEmpty() || QFileInfo(chosen).fileName().contains(u'.')) return chosen;
    const QString completed = chosen + u'.' + extension;
    // The dialog asked about the name as typed, not about the one written.
    if (QFileInfo::exists(completed) && !ConfirmReplace(completed)) return QString();
    return completed;
}

bool ConfirmReplace(const QString& fileName) {
    return ShowMessageDlg(RepositoryText(QString::fromUtf8("El archivo %s ya existe. ¿Desea reemplazarlo?"))
                              .replace(QStringLiteral("%s"), QDir::toNativeSeparators(fileName)),
                          MsgKind::Confirmation, MsgButtons::YesNoCancel) == mrYes;
}

void ShowFileNotWritten(const QString& path, const QString& error) {
    QString advice = FailureAdvice(error);
    if (advice.isEmpty())
        advice = RepositoryText(
            QStringLiteral("Compruebe que queda espacio libre en el disco y que puede escribir en la carpeta."));
    // A failed write leaves the old file, so one there now was there before.
    if (QFileInfo::exists(path)) advice += u' ' + RepositoryText(QStringLiteral("El archivo anterior sigue como estaba."));
    ShowMessageDlg(WithDetails(RepositoryText(QStringLiteral("No se puede escribir el archivo.")) + u'\n' +
                                   QDir::toNativeSeparators(path) + u'\n' + advice,
                               error),
                   MsgKind::Error, MsgButtons::Ok);
}

namespace {
// Each file written unasked that failed, with the cause it failed for.
QSet<QString>& unwrittenFiles() {
    static QSet<QString> said;
    return said;
}
}  // namespace

void ShowFileNotWrittenOnce(const QString& path, const QString& error) {
    const QString condition = path + u'\n' + QString::number(int(CauseOfFailure(error)));
    if (unwrittenFiles().contains(condition)) return;
    unwrittenFiles().insert(condition);
    ShowFileNotWritten(path, error);
}

void NoteFileWritten(const QString& path) {
    const QString prefix = path + u'\n';
    unwrittenFiles().removeIf([&](const QString& condition) { return condition.startsWith(prefix); });
}
