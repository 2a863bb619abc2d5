#include "maintenance/InterruptedMaintenance.h"

#include "maintenance/DatabaseMaintenance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kNoteSuffix = QStringLiteral(".pendiente");
const QString kPartialSuffix = QStringLiteral(".parcial");
// The last line of a whole note: a note cut off while it was written names nothing yet.
const QByteArray kNoteEnd = QByteArrayLiteral("fin\n");

int OpenLocked(const QString& path, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray ReadAll(int fd) {
    QByteArray content;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) content.append(chunk, n);
    return content;
}

// The files a note names, or none when the note is not whole.
QStringList Leftovers(const QByteArray& note) {
    if (!note.endsWith(kNoteEnd)) return {};
    QStringList lines = QString::fromUtf8(note).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeLast();
    return lines;
}

// DB.mdb gone means the restore was cut off between its renames, or while it put the old
// database back. The backup's copy goes in when it is whole and the old database left no
// side files under DB.mdb's name (they would be taken for the copy's own); otherwise the
// old database comes back.
// A kept old database beside DB.mdb means the backup's copy had taken its place.
InterruptedRestore FinishOrRollBackRestore(const RestoreFiles& files) {
    QString ignored;
    InterruptedRestore outcome = QFile::exists(files.kept) ? InterruptedRestore::Finished : InterruptedRestore::None;
    if (!QFile::exists(files.database)) {
        bool oldSideFiles = false;
        for (const QString& side : SideFiles(files.database)) oldSideFiles |= QFile::exists(side);
        if (QFile::exists(files.incoming) && !oldSideFiles) {
            MoveWithSideFiles(files.incoming, files.database, ignored);
            outcome = InterruptedRestore::Finished;
        } else if (QFile::exists(files.kept)) {
            MoveWithSideFiles(files.kept, files.database, ignored);
            outcome = InterruptedRestore::RolledBack;
        }
    }
    if (QFile::exists(files.database)) RemoveWithSideFiles(files.kept);
    return outcome;
}

// A backup writes its partial file beside the chosen one and renames it over that file when
// whole: a chosen file written since the note was made is the backup, done before the kill.
QStringList BackupsNotMade(const QStringList& leftovers, const QString& notePath) {
    const QDateTime started = QFileInfo(notePath).lastModified();
    QStringList notMade;
    for (const QString& partial : leftovers) {
        if (!partial.endsWith(kPartialSuffix)) continue;
        const QFileInfo chosen(partial.chopped(kPartialSuffix.size()));
        if (!chosen.exists() || chosen.lastModified() < started) notMade << chosen.filePath();
    }
    return notMade;
}

}  // namespace

MaintenanceJournal::MaintenanceJournal(const QString& dataPath, const QString& operation,
                                       const QStringList& leftovers)
    : path_(dataPath + QLatin1Char('/') + operation + kNoteSuffix) {
    // Without a note the operation still runs; only its cleanup after a kill is lost.
    fd_ = OpenLocked(path_, O_RDWR | O_CREAT);
    if (fd_ < 0) return;
    QByteArray note;
    for (const QString& file : leftovers) note += QFileInfo(file).absoluteFilePath().toUtf8() + '\n';
    note += kNoteEnd;
    if (::ftruncate(fd_, 0) != 0 || ::write(fd_, note.constData(), size_t(note.size())) != note.size())
        return;
    ::fsync(fd_);
}

MaintenanceJournal::~MaintenanceJournal() {
    if (fd_ < 0) return;
    QFile::remove(path_);
    ::close(fd_);
}

InterruptedWork RecoverInterruptedMaintenance(const QString& dataPath) {
    // Another instance in the middle of an operation on this folder: its files are its own.
    struct Note { QString path; int fd; };
    QList<Note> notes;
    bool operationRunning = false;
    for (const QString& name : QDir(dataPath).entryList({QLatin1Char('*') + kNoteSuffix}, QDir::Files)) {
        const QString path = dataPath + QLatin1Char('/') + name;
        const int fd = OpenLocked(path, O_RDONLY);
        if (fd < 0) operationRunning = true;
        else notes.append({path, fd});
    }
    InterruptedWork work;
    InterruptedRestore& restore = work.restore;
    if (!operationRunning) {
        const RestoreFiles files(dataPath);
        restore = FinishOrRollBackRestore(files);
        for (const Note& note : notes) {
            const QString operation = QFileInfo(note.path).fileName().chopped(kNoteSuffix.size());
            // A restore cut off before it moved anything leaves the database as it was.
            if (restore == InterruptedRestore::None && operation == kRestoreNote)
                restore = InterruptedRestore::RolledBack;
            const QStringList leftovers = Leftovers(ReadAll(note.fd));
            if (operation == kBackupNote) work.backupsNotMade += BackupsNotMade(leftovers, note.path);
            for (const QString& leftover : leftovers) RemoveWithSideFiles(leftover);
            QFile::remove(note.path);
        }
        // Files of this folder that operations of earlier versions left without a note.
        for (const QString& leftover : {files.incoming + QStringLiteral(".parcial"), files.incoming, files.discarded,
                                        files.copy,
                                        dataPath + QStringLiteral("/temp.mdb"),
                                        dataPath + QStringLiteral("/last.mdb.parcial")})
            RemoveWithSideFiles(leftover);
    }
    for (const Note& note : notes) ::close(note.fd);
    return work;
}
