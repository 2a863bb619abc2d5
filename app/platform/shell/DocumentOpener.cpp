/*
 * Writes a stored document's bytes to a file in the given folder, named after the last part of its
 * stored name, registers that copy with the temporary-document watch and hands it to the desktop's
 * opener. `held_` keeps one entry per path this object holds, with the row's key as opened and a
 * callback that gives the key later. Check compares the held copies again. Release asks each
 * callback for the current key, hands every copy to its record and empties the list. The
 * destructor releases whatever is still held, using the key as opened.
 */
#include "platform/shell/DocumentOpener.h"

#include "platform/data/FileReplacing.h"
#include "platform/shell/OutsideProgram.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/FailureReason.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

// Backslashes become slashes first, so a name stored with either separator keeps only its last
// part: "docs\\a\\b.pdf" gives "b.pdf", and "docs/" gives an empty name.
QString DocumentFileName(const QString& storedName) {
    QString name = storedName;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    // "." or ".." would name the folder or its parent rather than a file.
    return name == QStringLiteral(".") || name == QStringLiteral("..") ? QString() : name;
}

DocumentOpener::DocumentOpener(QObject* parent) : QObject(parent) {}

// The window that made this object is gone by now: its keys cannot be asked any more.
DocumentOpener::~DocumentOpener() {
    for (const Held& copy : held_) ReleaseTemporaryDocument(copy.path, this, copy.key);
}

bool DocumentOpener::Open(const QString& folder, const QString& storedName, const QByteArray& bytes,
                          const DocumentRecord& record, KeyNow keyNow, TakeDocument take, QString& error) {
    error.clear();
    const QString name = DocumentFileName(storedName);
    if (name.isEmpty()) {
        error = QStringLiteral("Nombre de archivo no válido.");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("No se puede escribir el archivo.");
        return false;
    }
    // Made absolute so the same file always gives the same string, because held_ and the registry
    // match copies by path.
    const QString path = QFileInfo(QDir(folder).filePath(name)).absoluteFilePath();
    // A change saved to a copy just now reaches its record before the copy is looked at.
    CheckTemporaryDocuments();
    // Only an answer of Yes goes on; No or Cancel leave the file as it is and return false with
    // `error` still empty.
    if (TemporaryDocumentChanged(path, bytes) &&
        ShowMessageDlg(translate(QStringLiteral("El archivo %s de la carpeta temporal tiene cambios que no están guardados "
                                                "en la base de datos. ¿Desea reemplazarlo por el documento guardado?"))
                           .replace(QStringLiteral("%s"), QDir::toNativeSeparators(path)),
                       MsgKind::Confirmation, MsgButtons::YesNoCancel) != mrYes)
        return false;
    // A short copy would open as the document and could come back into the record.
    QString reason;
    if (!WriteFileReplacing(path, bytes, reason)) {
        error = QStringLiteral("No se puede escribir el archivo.");
        return false;
    }
    NoteTemporaryDocument(path, bytes, record);
    HoldTemporaryDocument(path, this, std::move(take));
    // A second opening of the same path replaces its entry, so each path is held once, with the
    // newer row's key.
    std::erase_if(held_, [&](const Held& copy) { return copy.path == path; });
    held_.push_back({path, record.key, std::move(keyNow)});
    // The callback runs after Open has returned, so it captures the path and name by value; it
    // compares the copy once more before reporting.
    OpenWithDesktop(QUrl::fromLocalFile(path), this, [this, path, storedName](const OutsideResult& result) {
        CheckTemporaryDocument(path);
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

void DocumentOpener::Check() {
    for (const Held& copy : held_) CheckTemporaryDocument(copy.path);
}

void DocumentOpener::Release() {
    Check();
    // The current key is asked for while the window still exists; without a callback, the key as
    // opened is used.
    for (Held& copy : held_) ReleaseTemporaryDocument(copy.path, this, copy.keyNow ? copy.keyNow() : copy.key);
    // Emptied so the destructor releases none of these copies a second time.
    held_.clear();
}
