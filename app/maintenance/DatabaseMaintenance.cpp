#include "maintenance/DatabaseMaintenance.h"

#include "maintenance/InterruptedMaintenance.h"
#include "maintenance/MaintenanceSteps.h"
#include "platform/data/FailureReason.h"
#include "platform/data/FileHolders.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const char* const kSuccess = "Se ha completado el proceso con éxito.";
const char* const kSourceAsTarget = "Error: No se puede usar el archivo origen como destino.";
const char* const kNotABackup = "Error: El archivo no es una copia de seguridad válida.";
const char* const kRestoreFailed = "Error: No ha sido posible restaurar la copia de seguridad.";

// The files SQLite keeps beside a database while it is in use.
const char* const kSideFiles[] = {"-journal", "-wal", "-shm"};

// One connection to an existing database file; closed when it goes out of scope.
class SqliteFile {
public:
    ~SqliteFile() { sqlite3_close_v2(db_); }

    bool Open(const QString& path, bool readOnly, QString& error) {
        const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr) != SQLITE_OK) {
            error = Message();
            return false;
        }
        sqlite3_busy_timeout(db_, 5000);
        return true;
    }

    // The statements that follow tell the step hook once that a copy is being written.
    void ReportCopying() {
        sqlite3_progress_handler(db_, 1000, [](void* reported) {
            if (!*static_cast<bool*>(reported)) {
                *static_cast<bool*>(reported) = true;
                ReachMaintenanceStep(maintenance_step::kCopying);
            }
            return 0;
        }, &copyingReported_);
    }

    // Runs one statement with an optional text parameter; collects the first column of
    // every row into `rows` when given.
    bool Run(const char* sql, QString& error, const QString* parameter = nullptr,
             QStringList* rows = nullptr) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
            error = Message();
            return false;
        }
        const QByteArray bound = parameter ? parameter->toUtf8() : QByteArray();
        if (parameter)
            sqlite3_bind_text(statement, 1, bound.constData(), int(bound.size()), SQLITE_STATIC);
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            if (rows)
                rows->append(QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE) {
            error = Message();
            return false;
        }
        return true;
    }

private:
    QString Message() const {
        return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
    }
    sqlite3* db_ = nullptr;
    bool copyingReported_ = false;
};

// A copy of the user's data the program reads from while an operation runs: removed when
// the operation ends, and, named in its note, at the next start after a kill.
class PrivateCopy {
public:
    PrivateCopy(const QString& dataPath, const QString& path)
        : journal_(dataPath, QStringLiteral("restauracion-copia"), {path}), path_(path) {}
    ~PrivateCopy() { RemoveWithSideFiles(path_); }
    PrivateCopy(const PrivateCopy&) = delete;
    PrivateCopy& operator=(const PrivateCopy&) = delete;

private:
    const MaintenanceJournal journal_;
    QString path_;
};

// Copies the bytes of `from` to a new file `to`; on a failure `error` holds the file and the
// system's own words, untranslated, and `failure` whether reading or writing failed.
bool CopyFileBytes(const QString& from, const QString& to, BackupCopyFailure& failure, QString& error) {
    const auto fail = [&](BackupCopyFailure which, const QString& path, int fd1, int fd2) {
        const int cause = errno;
        failure = which;
        error = QStringLiteral("%1: %2").arg(path, QString::fromLatin1(strerrordesc_np(cause)));
        if (fd1 >= 0) ::close(fd1);
        if (fd2 >= 0) ::close(fd2);
        return false;
    };
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(BackupCopyFailure::Unreadable, from, -1, -1);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return fail(BackupCopyFailure::NotWritten, to, in, -1);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(BackupCopyFailure::Unreadable, from, in, out);
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return fail(BackupCopyFailure::NotWritten, to, in, out);
            done += put;
        }
    }
    ::close(in);
    if (::close(out) != 0) return fail(BackupCopyFailure::NotWritten, to, -1, -1);
    return true;
}

bool SyncToDisk(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// SQLite writes a VACUUM INTO file without syncing it: the file goes to disk before it takes
// another's name, and the new name after, or a power cut could leave an empty database.
bool RenameOver(const QString& from, const QString& to, QString& error) {
    const QByteArray source = QFile::encodeName(from);
    if (SyncToDisk(from) && std::rename(source.constData(), QFile::encodeName(to).constData()) == 0) {
        SyncToDisk(QFileInfo(to).absolutePath());
        return true;
    }
    error = QStringLiteral("%1 → %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

QString CleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

QStringList SideFiles(const QString& path) {
    QStringList files;
    for (const char* side : kSideFiles) files << path + QLatin1String(side);
    return files;
}

void RemoveWithSideFiles(const QString& path) {
    QFile::remove(path);
    for (const QString& side : SideFiles(path)) QFile::remove(side);
}

bool MoveWithSideFiles(const QString& from, const QString& to, QString& error) {
    if (!RenameOver(from, to, error)) return false;
    for (const char* side : kSideFiles) {
        if (QFile::exists(from + side) && !RenameOver(from + side, to + side, error)) return false;
    }
    return true;
}

RestoreFiles::RestoreFiles(const QString& dataPath)
    : database(dataPath + QStringLiteral("/DB.mdb")),
      copy(database + QStringLiteral(".copia")),
      incoming(database + QStringLiteral(".nuevo")),
      kept(database + QStringLiteral(".anterior")),
      discarded(database + QStringLiteral(".descartada")) {}

bool SameFile(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return CleanAbsolute(a) == CleanAbsolute(b);
}

QString BackupFileName(const QString& chosen) {
    return QFileInfo(chosen).fileName().contains(QLatin1Char('.')) ? chosen
                                                                    : chosen + QStringLiteral(".mdb");
}

bool CopyDatabaseFile(const QString& source, const QString& target, QString& error) {
    // VACUUM INTO refuses an existing target, and a half-written copy must never replace
    // a good file: write beside the target, then rename over it.
    const QString part = target + QStringLiteral(".parcial");
    RemoveWithSideFiles(part);
    {
        SqliteFile db;
        if (!db.Open(source, true, error)) return false;
        db.ReportCopying();
        if (!db.Run("VACUUM INTO ?1", error, &part)) {
            RemoveWithSideFiles(part);
            return false;
        }
    }
    ReachMaintenanceStep(maintenance_step::kCopied);
    if (!RenameOver(part, target, error)) {
        RemoveWithSideFiles(part);
        return false;
    }
    return true;
}

bool CompactDatabaseFile(const QString& database, const QString& temp, QString& error, QStringList& heldBy) {
    RemoveWithSideFiles(temp);
    heldBy = OtherProgramsHolding(database);
    if (!heldBy.isEmpty()) return false;
    {
        SqliteFile db;   // read-write, so that a hot journal is rolled back first
        if (!db.Open(database, false, error)) return false;
        db.ReportCopying();
        if (!db.Run("VACUUM INTO ?1", error, &temp)) {
            RemoveWithSideFiles(temp);
            return false;
        }
    }
    // Closing the last connection removes the write-ahead log; one still there belongs
    // to another program, and replacing the file under it would corrupt the database.
    if (QFile::exists(database + QStringLiteral("-wal"))) {
        error = QStringLiteral("%1 está en uso por otro programa.").arg(database);
        RemoveWithSideFiles(temp);
        return false;
    }
    QStringList report;
    {
        SqliteFile check;
        if (!check.Open(temp, true, error) ||
            !check.Run("PRAGMA integrity_check", error, nullptr, &report)) {
            RemoveWithSideFiles(temp);
            return false;
        }
    }
    if (report != QStringList{QStringLiteral("ok")}) {
        error = report.join(QLatin1Char('\n'));
        RemoveWithSideFiles(temp);
        return false;
    }
    ReachMaintenanceStep(maintenance_step::kCompactChecked);
    heldBy = OtherProgramsHolding(database);   // one that opened it while the copy was made
    if (!heldBy.isEmpty()) {
        RemoveWithSideFiles(temp);
        return false;
    }
    if (!RenameOver(temp, database, error)) return false;
    ReachMaintenanceStep(maintenance_step::kCompactReplaced);
    QFile::remove(database + QStringLiteral("-journal"));
    QFile::remove(database + QStringLiteral("-shm"));
    return true;
}

bool MakeDailyCopy(const QString& database, const QString& dataPath, const QDate& today, QString& error) {
    const QString last = dataPath + QStringLiteral("/last.mdb");
    const MaintenanceJournal journal(dataPath, QStringLiteral("copia-diaria"), {last + QStringLiteral(".parcial")});
    if (!CopyDatabaseFile(database, last, error)) return false;
    QFile copy(last);
    if (copy.open(QIODevice::ReadOnly) &&
        copy.setFileTime(QDateTime(today, QTime(0, 0)), QFileDevice::FileModificationTime))
        return true;
    error = copy.errorString();
    return false;
}

namespace {
QByteArray FileHead(const QString& path, QString* error = nullptr) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return {};
    }
    return file.read(32);
}

bool IsSqliteFile(const QString& path) {
    return FileHead(path).startsWith(QByteArray("SQLite format 3\0", 16));
}
}  // namespace

BackupCheck CheckBackupFile(const QString& path, QString& error) {
    const QByteArray head = FileHead(path, &error);
    if (head.isEmpty()) return BackupCheck::NotADatabase;
    // Jet and ACE files carry their engine's name at offset 4.
    const QByteArray engine = head.mid(4, 15);
    if (engine == "Standard Jet DB" || engine == "Standard ACE DB") return BackupCheck::JetDatabase;
    if (!IsSqliteFile(path)) return BackupCheck::NotADatabase;

    SqliteFile db;
    QStringList tables;
    if (!db.Open(path, true, error) ||
        !db.Run("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'CONFIGURACION' "
                "COLLATE NOCASE",
                error, nullptr, &tables))
        return BackupCheck::NotADatabase;
    return tables.isEmpty() ? BackupCheck::NoSettingsTable : BackupCheck::Database;
}

int BackupVersion(const QString& path) {
    SqliteFile db;
    QString error;
    QStringList version;
    if (!db.Open(path, true, error) ||
        !db.Run("SELECT DBVersion FROM CONFIGURACION", error, nullptr, &version) || version.isEmpty())
        return 0;
    return version.front().toInt();
}

bool PrepareBackupCopy(const QString& backup, const QString& copy, BackupCopyFailure& failure, QString& error) {
    failure = BackupCopyFailure::Unreadable;
    RemoveWithSideFiles(copy);
    if (!CopyFileBytes(backup, copy, failure, error)) return false;
    bool leftovers = false;
    for (const char* side : kSideFiles) {
        if (!QFile::exists(backup + side)) continue;
        leftovers = true;
        if (!CopyFileBytes(backup + side, copy + side, failure, error)) return false;
    }
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    if (!leftovers || !IsSqliteFile(copy)) return true;
    // A reading connection that may write rolls a hot journal back (or takes a log in);
    // the check then says whether what is left is a whole database.
    failure = BackupCopyFailure::Unfinished;
    QStringList report;
    {
        SqliteFile db;
        if (!db.Open(copy, false, error) || !db.Run("PRAGMA integrity_check", error, nullptr, &report))
            return false;
    }
    if (report != QStringList{QStringLiteral("ok")}) {
        error = report.join(QLatin1Char('\n'));
        return false;
    }
    return true;
}

DatabaseMaintenance::DatabaseMaintenance(MaintenanceHost& host, const QString& dataPath)
    : host_(host), dataPath_(dataPath) {}

QString DatabaseMaintenance::DatabasePath() const {
    return dataPath_ + QStringLiteral("/DB.mdb");
}

bool DatabaseMaintenance::DatabaseFree() {
    const QStringList heldBy = OtherProgramsHolding(DatabasePath());
    if (heldBy.isEmpty()) return true;
    SayHeldElsewhere(heldBy);
    return false;
}

// Replacing the file under another program would leave that program on the old one.
void DatabaseMaintenance::SayHeldElsewhere(const QStringList& heldBy) {
    host_.ShowMessage(QStringLiteral("La base de datos está abierta en otro programa, y no se puede compactar ni "
                                     "restaurar mientras lo esté. Cierre ese programa (si es Plandora, en su otra "
                                     "ventana) y vuelva a intentarlo."),
                      QDir::toNativeSeparators(DatabasePath()) + QLatin1Char('\n') + heldBy.join(QLatin1Char('\n')),
                      MaintenanceHost::Error);
}

void DatabaseMaintenance::CompactAndRepair() {
    if (host_.AnyWindowOpen()) {
        host_.ShowMessage(QStringLiteral("Debe cerrar todas las ventanas antes de proceder."), {},
                          MaintenanceHost::Error);
        return;
    }
    if (!DatabaseFree()) return;
    host_.CloseConnection();
    QString error;
    QStringList heldBy;
    const QString temp = dataPath_ + QStringLiteral("/temp.mdb");
    bool compacted;
    {
        const MaintenanceJournal journal(dataPath_, QStringLiteral("compactacion"), {temp});
        compacted = CompactDatabaseFile(DatabasePath(), temp, error, heldBy);
    }
    if (compacted)
        host_.ShowMessage(QString::fromUtf8(kSuccess), {}, MaintenanceHost::Information);
    else if (!heldBy.isEmpty())
        SayHeldElsewhere(heldBy);
    else
        host_.ShowMessage(QStringLiteral("Se ha producido un error al compactar la base de datos."),
                          FailureDetail(error), MaintenanceHost::Error);
    // Whatever happened above, the program goes on with its connection open.
    QString reopenError;
    if (!host_.ReopenConnection(reopenError))
        host_.ShowMessage(QStringLiteral("Error al abrir la base de datos."), FailureDetail(reopenError),
                          MaintenanceHost::Error);
}

void DatabaseMaintenance::CreateBackup() {
    const QString proposed = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")) +
                             QStringLiteral(".mdb");
    const QString chosen = host_.AskSaveFileName(
        QStringLiteral("Crear copia de seguridad"),
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), proposed);
    if (chosen.isEmpty()) return;
    const QString target = BackupFileName(chosen);
    if (SameFile(target, DatabasePath())) {
        host_.ShowMessage(QString::fromUtf8(kSourceAsTarget), {}, MaintenanceHost::Error);
        return;
    }
    QString error;
    bool copied;
    {
        const MaintenanceJournal journal(dataPath_, kBackupNote, {target + QStringLiteral(".parcial")});
        copied = CopyDatabaseFile(DatabasePath(), target, error);
    }
    if (copied)
        host_.ShowMessage(QString::fromUtf8(kSuccess), {}, MaintenanceHost::Information);
    else
        host_.ShowMessage(QStringLiteral("Error: No ha sido posible crear la copia de seguridad."),
                          FailureDetail(error), MaintenanceHost::Error);
}

void DatabaseMaintenance::RestoreBackup() {
    if (!DatabaseFree()) return;
    const QString chosen = host_.AskOpenFileName(QStringLiteral("Restaurar copia de seguridad"));
    if (chosen.isEmpty()) return;
    if (SameFile(chosen, DatabasePath())) {
        host_.ShowMessage(QString::fromUtf8(kSourceAsTarget), {}, MaintenanceHost::Error);
        return;
    }
    // The backup is judged and restored from a private copy, so that an unfinished
    // transaction in it can be rolled back without writing to the user's files.
    const QString copy = RestoreFiles(dataPath_).copy;
    std::optional<PrivateCopy> held;
    held.emplace(dataPath_, copy);
    QString error;
    BackupCopyFailure failure;
    if (!PrepareBackupCopy(chosen, copy, failure, error)) {
        const char* said = failure == BackupCopyFailure::Unfinished
            ? "Error: La copia de seguridad tiene una transacción sin terminar que no se ha podido deshacer."
            : failure == BackupCopyFailure::NotWritten ? kRestoreFailed : kNotABackup;
        host_.ShowMessage(QString::fromUtf8(said), FailureDetail(error), MaintenanceHost::Error);
        return;
    }
    switch (CheckBackupFile(copy, error)) {
    case BackupCheck::Database:
        break;
    case BackupCheck::JetDatabase:
        host_.ShowMessage(QStringLiteral("Error: El archivo es una base de datos de Microsoft Access, "
                                         "que esta versión no puede abrir."),
                          chosen, MaintenanceHost::Error);
        return;
    case BackupCheck::NotADatabase:
        host_.ShowMessage(QString::fromUtf8(kNotABackup),
                          FailureDetail(error), MaintenanceHost::Error);
        return;
    case BackupCheck::NoSettingsTable:
        host_.ShowMessage(QString::fromUtf8(kNotABackup),
                          QStringLiteral("CONFIGURACION"), MaintenanceHost::Error);
        return;
    }
    // A schema this program does not know would be used as if it did.
    int newest = 0;
    if (!host_.NewestScriptVersion(newest, error)) {
        host_.ShowMessage(QString::fromUtf8(kRestoreFailed),
                          FailureDetail(error), MaintenanceHost::Error);
        return;
    }
    const int version = BackupVersion(copy);
    if (version > newest) {
        host_.ShowMessage(QString::fromUtf8("La copia de seguridad procede de una versión más reciente de "
                                            "Plandora (%d); esta versión llega hasta la %d."),
                          {}, MaintenanceHost::Error, false, {version, newest});
        return;
    }
    // Named, so the user sees which database the copy takes the place of.
    if (host_.ShowMessage(QString::fromUtf8("¿Está seguro que desea reemplazar la base de datos actual por la copia "
                                            "de seguridad? Base de datos que se reemplaza:"),
                          QDir::toNativeSeparators(DatabasePath()), MaintenanceHost::Confirmation, true) !=
        MaintenanceHost::Yes)
        return;
    // Open windows would go on showing rows the restored database does not have.
    if (!host_.CloseAllWindows()) {
        host_.ShowMessage(QStringLiteral("Debe cerrar todas las ventanas antes de proceder."), {},
                          MaintenanceHost::Error);
        return;
    }

    host_.CloseConnection();
    // The note lasts until the user has read how the restore ended: a kill before that is
    // told at the next start, with the database it left.
    const RestoreFiles files(dataPath_);
    MaintenanceJournal journal(dataPath_, kRestoreNote, {files.incoming + QStringLiteral(".parcial"), files.discarded});
    journal.Mark(kRestoredBackupMark, QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath()));
    journal.Mark(kBackupDateMark, QFileInfo(chosen).lastModified().toString(Qt::ISODate));
    QStringList heldBy;
    const bool replaced = ReplaceDatabase(copy, journal, error, heldBy);
    held.reset();   // not left to the user's reading of the message
    if (replaced)
        host_.ShowMessage(QString::fromUtf8(kSuccess), {}, MaintenanceHost::Information);
    else if (!heldBy.isEmpty())
        SayHeldElsewhere(heldBy);
    else
        host_.ShowMessage(QString::fromUtf8(kRestoreFailed),
                          FailureDetail(error), MaintenanceHost::Error);
}

// The backup is copied in first; the old database (with its side files) is kept until the
// new one has opened and upgraded, and put back when that fails. A kill at any point is
// mended at the next start (RecoverInterruptedMaintenance).
bool DatabaseMaintenance::ReplaceDatabase(const QString& backup, MaintenanceJournal& journal, QString& error,
                                          QStringList& heldBy) {
    const RestoreFiles files(dataPath_);
    QString ignored;
    if (!CopyDatabaseFile(backup, files.incoming, error)) {
        host_.ReopenConnection(ignored);   // the old database is untouched
        return false;
    }
    heldBy = OtherProgramsHolding(files.database);   // one that opened it while the copy was made
    if (!heldBy.isEmpty()) {
        RemoveWithSideFiles(files.incoming);
        host_.ReopenConnection(ignored);
        return false;
    }
    RemoveWithSideFiles(files.kept);
    if (!MoveWithSideFiles(files.database, files.kept, error)) {
        RemoveWithSideFiles(files.incoming);
        if (!QFile::exists(files.database)) MoveWithSideFiles(files.kept, files.database, ignored);
        host_.ReopenConnection(ignored);
        return false;
    }
    ReachMaintenanceStep(maintenance_step::kRestoreMovedAside);
    if (!RenameOver(files.incoming, files.database, error)) {
        RemoveWithSideFiles(files.incoming);
        MoveWithSideFiles(files.kept, files.database, ignored);
        host_.ReopenConnection(ignored);
        return false;
    }
    journal.Mark(kSwitchedMark);
    ReachMaintenanceStep(maintenance_step::kRestoreSwitched);
    if (OpenAndUpgrade(error)) {
        ReachMaintenanceStep(maintenance_step::kRestoreUpgraded);
        RemoveWithSideFiles(files.kept);
        ReachMaintenanceStep(maintenance_step::kRestoreDone);
        return true;
    }
    host_.CloseConnection();
    journal.Mark(kPuttingBackMark);
    // Moved aside rather than deleted: with DB.mdb gone, only the old database may take its name.
    QString putBackError;
    if (!MoveWithSideFiles(files.database, files.discarded, putBackError) ||
        !MoveWithSideFiles(files.kept, files.database, putBackError))
        error += QLatin1Char('\n') + putBackError;
    RemoveWithSideFiles(files.discarded);
    if (!host_.ReopenConnection(putBackError)) error += QLatin1Char('\n') + putBackError;
    return false;
}

bool DatabaseMaintenance::OpenAndUpgrade(QString& error) {
    return host_.UpgradeDatabase(error) && host_.ReopenConnection(error);
}
