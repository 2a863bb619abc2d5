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

// A note: the files it names (none when it was cut off before it was whole), then the
// marks the operation added as it went.
struct NoteContent {
    QStringList leftovers;
    QStringList marks;   // "mark" or "mark\tvalue"
    bool Has(const QString& mark) const { return marks.contains(mark); }
    QString Value(const QString& mark) const {
        for (const QString& line : marks)
            if (line.startsWith(mark + QLatin1Char('\t'))) return line.mid(mark.size() + 1);
        return {};
    }
};

NoteContent ReadNote(const QByteArray& note) {
    const QString end = QString::fromUtf8(kNoteEnd).trimmed();
    const QStringList lines = QString::fromUtf8(note).split(QLatin1Char('\n'));
    const qsizetype whole = lines.indexOf(end);
    if (whole < 0) return {};
    return {lines.mid(0, whole), lines.mid(whole + 1)};
}

// A restore whose note says the old database was coming back is put back whole. Otherwise
// DB.mdb gone means the restore was cut off between its renames: the backup's copy goes in
// when it is whole and the old database left no side files under DB.mdb's name (they would
// be taken for the copy's own); otherwise the old database comes back. A kept old database
// beside DB.mdb means the backup's copy had taken its place; with none, the note says whether
// the switch was made (its old database since removed) or never came.
InterruptedRestore FinishOrRollBackRestore(const RestoreFiles& files, const NoteContent* note) {
    QString ignored;
    if (note && note->Has(kPuttingBackMark)) {
        if (QFile::exists(files.kept)) {
            if (QFile::exists(files.database)) MoveWithSideFiles(files.database, files.discarded, ignored);
            MoveWithSideFiles(files.kept, files.database, ignored);
        }
        return InterruptedRestore::RolledBack;
    }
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
    if (outcome == InterruptedRestore::None && note)
        outcome = note->Has(kSwitchedMark) ? InterruptedRestore::Finished : InterruptedRestore::RolledBack;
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

void MaintenanceJournal::Mark(const QString& mark, const QString& value) {
    if (fd_ < 0) return;
    const QByteArray line = (value.isEmpty() ? mark : mark + QLatin1Char('\t') + value).toUtf8() + '\n';
    if (::write(fd_, line.constData(), size_t(line.size())) == line.size()) ::fsync(fd_);
}

MaintenanceJournal::~MaintenanceJournal() {
    if (fd_ < 0) return;
    QFile::remove(path_);
    ::close(fd_);
}

InterruptedWork RecoverInterruptedMaintenance(const QString& dataPath) {
    // Another instance in the middle of an operation on this folder: its files are its own.
    struct Note {
        QString path;
        int fd;
        QString operation() const { return QFileInfo(path).fileName().chopped(kNoteSuffix.size()); }
    };
    QList<Note> notes;
    bool operationRunning = false;
    for (const QString& name : QDir(dataPath).entryList({QLatin1Char('*') + kNoteSuffix}, QDir::Files)) {
        const QString path = dataPath + QLatin1Char('/') + name;
        const int fd = OpenLocked(path, O_RDONLY);
        if (fd < 0) operationRunning = true;
        else notes.append({path, fd});
    }
    InterruptedWork work;
    if (!operationRunning) {
        const RestoreFiles files(dataPath);
        QList<NoteContent> contents;
        qsizetype restoreAt = -1;
        for (const Note& note : notes) {
            if (note.operation() == kRestoreNote) restoreAt = contents.size();
            contents.append(ReadNote(ReadAll(note.fd)));
        }
        const NoteContent* restoreNote = restoreAt < 0 ? nullptr : &contents[restoreAt];
        work.restore = FinishOrRollBackRestore(files, restoreNote);
        if (restoreNote) {
            work.restoredBackup = restoreNote->Value(kRestoredBackupMark);
            work.backupDate = QDateTime::fromString(restoreNote->Value(kBackupDateMark), Qt::ISODate);
        }
        for (qsizetype i = 0; i < notes.size(); ++i) {
            if (notes[i].operation() == kBackupNote)
                work.backupsNotMade += BackupsNotMade(contents[i].leftovers, notes[i].path);
            for (const QString& leftover : contents[i].leftovers) RemoveWithSideFiles(leftover);
            QFile::remove(notes[i].path);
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
