#include "platform/shell/TemporaryDocuments.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kNotePrefix = QStringLiteral(".documentos-");

QByteArray Digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The last digest noted for each file of a note's lines "digest\tpath".
QMap<QString, QByteArray> NotedFiles(const QByteArray& note) {
    QMap<QString, QByteArray> files;
    for (const QByteArray& line : note.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0) files.insert(QString::fromUtf8(line.mid(tab + 1)), line.left(tab));
    }
    return files;
}

void RemoveUnchanged(const QMap<QString, QByteArray>& files) {
    for (auto file = files.begin(); file != files.end(); ++file) {
        QFile written(file.key());
        if (written.open(QIODevice::ReadOnly) && Digest(written.readAll()) == file.value()) {
            written.close();
            written.remove();
        }
    }
}

// This process's note in each folder it wrote documents to, held open and locked.
struct Note {
    QString path;
    int fd = -1;
    QMap<QString, QByteArray> files;
};
QHash<QString, Note>& Notes() {
    static QHash<QString, Note> notes;
    return notes;
}

}  // namespace

void NoteTemporaryDocument(const QString& path, const QByteArray& bytes) {
    const QString folder = QFileInfo(path).absolutePath();
    Note& note = Notes()[folder];
    if (note.fd < 0) {
        note.path = folder + QLatin1Char('/') + kNotePrefix + QString::number(::getpid());
        note.fd = ::open(QFile::encodeName(note.path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (note.fd >= 0 && ::flock(note.fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(note.fd);
            note.fd = -1;
        }
    }
    const QByteArray digest = Digest(bytes);
    note.files.insert(QFileInfo(path).absoluteFilePath(), digest);
    if (note.fd < 0) return;   // removed at the end all the same; only a kill leaves it
    const QByteArray line = digest + '\t' + QFileInfo(path).absoluteFilePath().toUtf8() + '\n';
    if (::write(note.fd, line.constData(), size_t(line.size())) == line.size()) ::fdatasync(note.fd);
}

void RemoveTemporaryDocuments() {
    for (const Note& note : Notes()) {
        RemoveUnchanged(note.files);
        if (note.fd < 0) continue;
        QFile::remove(note.path);
        ::close(note.fd);
    }
    Notes().clear();
}

void RemoveTemporaryDocumentsOfEndedPrograms(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({kNotePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {   // its program is gone (this one's own is held)
            QFile note;
            if (note.open(fd, QIODevice::ReadOnly)) RemoveUnchanged(NotedFiles(note.readAll()));
            QFile::remove(path);
        }
        ::close(fd);
    }
}
