#include "platform/shell/DocumentOpener.h"

#include "platform/data/FileReplacing.h"
#include "platform/shell/OutsideProgram.h"
#include "platform/shell/TemporaryDocuments.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/FailureReason.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QUrl>

QString DocumentFileName(const QString& storedName) {
    QString name = storedName;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    return name == QStringLiteral(".") || name == QStringLiteral("..") ? QString() : name;
}

bool DocumentChanged(const QString& path, const QByteArray& writtenOut, QByteArray& now) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    now = file.readAll();
    return now != writtenOut;
}

DocumentOpener::DocumentOpener(QObject* parent) : QObject(parent), watcher_(new QFileSystemWatcher(this)) {
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] { Check(); });
    // A program that saves by renaming a new file over the old one changes the folder.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { Check(); });
}

bool DocumentOpener::Open(const QString& folder, const QString& storedName, const QByteArray& bytes, QString& error) {
    Stop();
    const QString name = DocumentFileName(storedName);
    if (name.isEmpty()) {
        error = QStringLiteral("Nombre de archivo no válido.");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("No se puede escribir el archivo.");
        return false;
    }
    // A short copy would open as the document and could come back into the record.
    const QString path = QDir(folder).filePath(name);
    QString reason;
    if (!WriteFileReplacing(path, bytes, reason)) {
        error = QStringLiteral("No se puede escribir el archivo.");
        return false;
    }
    NoteTemporaryDocument(path, bytes);
    path_ = path;
    written_ = bytes;
    watch();
    // An earlier document's opener that ends now has nothing of this one to compare.
    const int opening = ++openings_;
    OpenWithDesktop(QUrl::fromLocalFile(path), this, [this, opening, path, storedName](const OutsideResult& result) {
        if (opening == openings_) Check();
        if (!result.done)
            ShowMessageDlg(WithDetails(translate(QStringLiteral("No se puede abrir el documento: ningún programa del "
                                                                "escritorio lo ha abierto. El archivo es:")) +
                                           QStringLiteral("\n\n") + QDir::toNativeSeparators(path),
                                       result.words),
                           MsgKind::Error, MsgButtons::Ok);
        emit Ended(storedName, result.done, result.words);
    });
    return true;
}

void DocumentOpener::watch() {
    if (path_.isEmpty()) return;
    if (!watcher_->files().contains(path_) && QFileInfo::exists(path_)) watcher_->addPath(path_);
    const QString folder = QFileInfo(path_).absolutePath();
    if (!watcher_->directories().contains(folder)) watcher_->addPath(folder);
}

void DocumentOpener::Check() {
    if (path_.isEmpty()) return;
    watch();   // a file replaced by a rename is watched anew
    QByteArray now;
    if (!DocumentChanged(path_, written_, now)) return;
    written_ = now;
    NoteTemporaryDocument(path_, now);
    emit Changed(now, QFileInfo(path_).lastModified());
}

void DocumentOpener::Stop() {
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    path_.clear();
    written_.clear();
}
