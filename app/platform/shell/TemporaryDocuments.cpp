/*
 * Keeps one watcher object, made on first use and owned by the application, that maps each copy's
 * absolute path to its Copy and each folder to this process's locked note. NoteTemporaryDocument
 * registers a copy, HoldTemporaryDocument and ReleaseTemporaryDocument switch where saved bytes
 * go, and file or folder change signals run Check, which passes new bytes to the holder's callback
 * or writes them into the row. Stored digests are appended to the folder's note, so RemoveAll at
 * the end, or RemoveTemporaryDocumentsOfEndedPrograms at a later start, deletes copies whose bytes
 * still match and keeps the rest.
 */
#include "platform/shell/TemporaryDocuments.h"

#include "platform/data/Connection.h"
#include "shell/MessageDlg.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "records/FileInfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSqlQuery>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A note's name is this prefix plus the process id; the leading dot hides it, and the start-up
// scan finds notes by this prefix with a wildcard.
const QString kNotePrefix = QStringLiteral(".documentos-");

QByteArray Digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool ReadFile(const QString& path, QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    bytes = file.readAll();
    return true;
}

// The last digest noted for each file of a note's lines "digest\tpath".
QMap<QString, QByteArray> NotedFiles(const QByteArray& note) {
    QMap<QString, QByteArray> files;
    for (const QByteArray& line : note.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        // Requiring tab > 0 skips the empty piece that split leaves after the final newline and
        // any line without a digest.
        if (tab > 0) files.insert(QString::fromUtf8(line.mid(tab + 1)), line.left(tab));
    }
    return files;
}

// Removes the files whose bytes are the noted ones; returns those that are not, which stay.
QMap<QString, QByteArray> RemoveUnchanged(const QMap<QString, QByteArray>& files) {
    QMap<QString, QByteArray> kept;
    for (auto file = files.begin(); file != files.end(); ++file) {
        QByteArray bytes;
        if (!ReadFile(file.key(), bytes)) continue;   // gone, or not ours to read
        if (Digest(bytes) == file.value()) QFile::remove(file.key());
        else kept.insert(file.key(), file.value());
    }
    return kept;
}

QByteArray NoteLines(const QMap<QString, QByteArray>& files) {
    QByteArray lines;
    // Same layout that NotedFiles parses: digest, tab, UTF-8 path, newline.
    for (auto file = files.begin(); file != files.end(); ++file) lines += file.value() + '\t' + file.key().toUtf8() + '\n';
    return lines;
}

// A copy written out: the digest of the bytes its record holds, the digest last seen in the
// file (each saved version is handled once), its record, and the window holding the record.
struct Copy {
    QByteArray stored;
    QByteArray seen;
    DocumentRecord record;
    QPointer<QObject> holder;
    TakeDocument take;
};

// This process's note in each folder it wrote copies to, held open and locked.
struct Note {
    QString path;
    int fd = -1;
};

class Watch : public QObject {
public:
    Watch() : QObject(QCoreApplication::instance()), watcher_(new QFileSystemWatcher(this)) {
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) { Check(path); });
        // A program that saves by renaming a new file over the old one changes the folder.
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString& folder) {
            for (const QString& path : copies_.keys())
                if (QFileInfo(path).absolutePath() == folder) Check(path);
        });
    }

    void Noted(const QString& path, const QByteArray& bytes, const DocumentRecord& record) {
        Copy& copy = copies_[path];
        // Both digests start as the written bytes, so the first Check of an untouched file returns
        // at the seen comparison; noting a path again replaces the whole Copy, dropping any
        // holder.
        copy = Copy{Digest(bytes), Digest(bytes), record, nullptr, {}};
        NoteStored(path, copy.stored);
        WatchFile(path);
    }

    void Held(const QString& path, QObject* holder, TakeDocument take) {
        // A path never noted is ignored; a later holder replaces an earlier one, and once the
        // holder object is destroyed the QPointer goes null and Check falls back to the record.
        if (!copies_.contains(path)) return;
        copies_[path].holder = holder;
        copies_[path].take = std::move(take);
    }

    void Released(const QString& path, const QObject* holder, const QVariant& key) {
        // Only the current holder may release; when another window took the copy meanwhile,
        // nothing changes.
        if (!copies_.contains(path) || copies_[path].holder != holder) return;
        Copy& copy = copies_[path];
        copy.holder = nullptr;
        copy.take = {};
        copy.record.key = key;
        QByteArray held;
        // The row is read by its new key so later saves are measured against what the window saved
        // there; when it cannot be read (no connection, invalid key, no row), the old stored
        // digest stays.
        if (ReadRecord(copy.record, held)) {
            copy.stored = Digest(held);
            NoteStored(path, copy.stored);
        }
    }

    void Check(const QString& path) {
        if (!copies_.contains(path)) return;
        WatchFile(path);   // a file replaced by a rename is watched anew
        QByteArray bytes;
        if (!ReadFile(path, bytes)) return;
        Copy& copy = copies_[path];
        const QByteArray digest = Digest(bytes);
        // seen is updated before storing, so each distinct save is tried once. Example: written
        // with bytes A (stored = seen = H(A)); the program saves B, seen becomes H(B) and B is
        // stored; saving A again differs from both and is stored too. If storing B fails, a repeat
        // signal with B returns here, and B stays a change not stored, kept at the end.
        if (digest == copy.seen) return;
        copy.seen = digest;
        if (digest == copy.stored) return;
        const QDateTime modified = QFileInfo(path).lastModified();
        if (copy.holder && copy.take) {
            const TakeDocument take = copy.take;   // the window may open another copy meanwhile
            return take(bytes, modified);
        }
        if (StoreInRecord(copy, bytes, modified)) {
            copy.stored = digest;
            NoteStored(path, digest);
        }
    }

    void CheckAll() {
        for (const QString& path : copies_.keys()) Check(path);
    }

    // False when the file cannot be read or equals `bytes`; a path never noted counts as changed,
    // otherwise the file is compared with its record's digest.
    bool Changed(const QString& path, const QByteArray& bytes) {
        QByteArray now;
        if (!ReadFile(path, now) || now == bytes) return false;
        return !copies_.contains(path) || Digest(now) != copies_[path].stored;
    }

    QStringList RemoveAll() {
        CheckAll();   // a change saved just before the end reaches its record
        QStringList kept;
        QHash<QString, QMap<QString, QByteArray>> byFolder;
        for (auto copy = copies_.begin(); copy != copies_.end(); ++copy)
            byFolder[QFileInfo(copy.key()).absolutePath()].insert(copy.key(), copy->stored);
        for (auto folder = byFolder.begin(); folder != byFolder.end(); ++folder) {
            // Copies are handled per folder because each folder has its own note; the note is
            // rewritten from offset 0 with only the kept copies, or removed when none is kept or
            // the write falls short, and closing it drops the lock.
            const QMap<QString, QByteArray> changed = RemoveUnchanged(folder.value());
            kept << changed.keys();
            const Note note = notes_.value(folder.key());
            if (note.fd < 0) continue;
            // What is kept stays noted for the next start, which names it again.
            if (changed.isEmpty()) QFile::remove(note.path);
            else {
                const QByteArray lines = NoteLines(changed);
                if (::ftruncate(note.fd, 0) != 0 || ::pwrite(note.fd, lines.constData(), size_t(lines.size()), 0) != lines.size())
                    QFile::remove(note.path);
            }
            ::close(note.fd);
        }
        copies_.clear();
        notes_.clear();
        watcher_->removePaths(watcher_->files() + watcher_->directories());
        return kept;
    }

private:
    void WatchFile(const QString& path) {
        // A file replaced by a rename may be missing for a moment, so it is added only when it
        // exists; its folder is watched so the rename itself raises a signal.
        if (!watcher_->files().contains(path) && QFileInfo::exists(path)) watcher_->addPath(path);
        const QString folder = QFileInfo(path).absolutePath();
        if (!watcher_->directories().contains(folder)) watcher_->addPath(folder);
    }

    void NoteStored(const QString& path, const QByteArray& digest) {
        const QString folder = QFileInfo(path).absolutePath();
        Note& note = notes_[folder];
        // A note is opened once per folder: an empty path means no attempt yet, while a path with
        // fd -1 records a failed open or lock, which is not retried.
        if (note.fd < 0 && note.path.isEmpty()) {
            note.path = folder + QLatin1Char('/') + kNotePrefix + QString::number(::getpid());
            note.fd = ::open(QFile::encodeName(note.path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // The lock is held as long as the descriptor is open, which is how a later start tells
            // a live process's note from a dead one's.
            if (note.fd >= 0 && ::flock(note.fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(note.fd);
                note.fd = -1;
            }
        }
        if (note.fd < 0) return;   // removed at the end all the same; only a kill leaves it
        const QByteArray line = digest + '\t' + path.toUtf8() + '\n';
        // Synced only after a whole line is written, so a line that reached the file is on disk
        // even if the process is killed.
        if (::write(note.fd, line.constData(), size_t(line.size())) == line.size()) ::fdatasync(note.fd);
    }

    // Null when there is no main form or it is not connected, which makes reading and storing
    // fail.
    static Connection* Database() { return FormMain && FormMain->Connected() ? &FormMain->Connection() : nullptr; }

    static bool ReadRecord(const DocumentRecord& record, QByteArray& bytes) {
        Connection* db = Database();
        // A null or invalid key names a row not stored yet, so there is nothing to read; when
        // several rows match, the last one's bytes win.
        if (!db || record.table.isEmpty() || !record.key.isValid() || record.key.isNull()) return false;
        bool found = false;
        db->forEachRow(QStringLiteral("SELECT Archivo FROM %1 WHERE %2 = ?").arg(record.table, record.keyColumn), {record.key},
                       [&](const QSqlQuery& row) {
                           found = true;
                           bytes = row.value(0).toByteArray();
                       });
        return found;
    }

    // Into the row, which must still hold what the copy was made from: a row another user
    // changed, or deleted, is not written over, and the copy stays a change not stored.
    static bool StoreInRecord(const Copy& copy, const QByteArray& bytes, const QDateTime& modified) {
        Connection* db = Database();
        if (!db || copy.record.table.isEmpty() || !copy.record.key.isValid() || copy.record.key.isNull()) return false;
        QString error;
        return db->transact(
            [&](QString&) {
                QByteArray held;
                // The row is read again and compared with the stored digest before the UPDATE; a
                // missing or changed row returns false without writing.
                if (!ReadRecord(copy.record, held) || Digest(held) != copy.stored) return false;
                return db->execute(QStringLiteral("UPDATE %1 SET Archivo = ?, Tamano = ?, Fecha = ? WHERE %2 = ?")
                                       .arg(copy.record.table, copy.record.keyColumn),
                                   {bytes, SizeInKB(bytes.size()), modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                    copy.record.key});
            },
            error);
    }

    QFileSystemWatcher* watcher_;
    QHash<QString, Copy> copies_;   // by absolute path
    QHash<QString, Note> notes_;    // by folder
};

Watch& TheWatch() {
    static QPointer<Watch> watch;
    // The QPointer goes null if the application destroys the watcher, so a later call makes a new
    // one.
    if (!watch) watch = new Watch;
    return *watch;
}

QString Absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

}  // namespace

void NoteTemporaryDocument(const QString& path, const QByteArray& bytes, const DocumentRecord& record) {
    TheWatch().Noted(Absolute(path), bytes, record);
}

void HoldTemporaryDocument(const QString& path, QObject* holder, TakeDocument take) {
    TheWatch().Held(Absolute(path), holder, std::move(take));
}

void ReleaseTemporaryDocument(const QString& path, const QObject* holder, const QVariant& key) {
    TheWatch().Released(Absolute(path), holder, key);
}

void CheckTemporaryDocument(const QString& path) { TheWatch().Check(Absolute(path)); }

void CheckTemporaryDocuments() { TheWatch().CheckAll(); }

bool TemporaryDocumentChanged(const QString& path, const QByteArray& bytes) {
    return TheWatch().Changed(Absolute(path), bytes);
}

QStringList RemoveTemporaryDocuments() { return TheWatch().RemoveAll(); }

QStringList RemoveTemporaryDocumentsOfEndedPrograms(const QString& folder) {
    QStringList kept;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({kNotePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // flock locks belong to the open file description, so this fresh descriptor cannot lock a
        // note this process holds, and only notes whose owner has ended are taken.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {   // its program is gone (this one's own is held)
            QFile note;
            // QFile opened on a descriptor does not close it by default, hence the ::close below.
            if (note.open(fd, QIODevice::ReadOnly)) kept << RemoveUnchanged(NotedFiles(note.readAll())).keys();
            // The note goes even when changed copies are kept; their paths are returned here
            // instead.
            QFile::remove(path);
        }
        ::close(fd);
    }
    return kept;
}

void SayChangedDocumentsKept(const QStringList& paths) {
    // Nothing is shown for an empty list.
    if (paths.isEmpty()) return;
    QStringList shown;
    for (const QString& path : paths) shown << QDir::toNativeSeparators(path);
    ShowMessageDlg(translate(QStringLiteral("Estos documentos abiertos se cambiaron y sus cambios no están guardados en "
                                            "la base de datos; se conservan en la carpeta temporal:")) +
                       QStringLiteral("\n\n") + shown.join(u'\n'),
                   MsgKind::Warning, MsgButtons::Ok);
}
