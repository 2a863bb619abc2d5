#pragma once
// A maintenance operation that a kill or a power cut stops half way must leave neither a
// data folder without DB.mdb nor half-written files. Each operation keeps a note in the
// data folder while it runs, naming the files it may leave; its process holds a lock on
// the note, so a note nobody holds belongs to an operation that was cut off.
#include <QDateTime>
#include <QString>
#include <QStringList>

// The notes of a restore and of a backup the user asked for.
inline const QString kRestoreNote = QStringLiteral("restauracion");
inline const QString kBackupNote = QStringLiteral("copia");

// What a restore's note says of it, line by line as it goes: the backup restored and its
// date, then each step past which a kill leaves another database than the one it found.
inline const QString kRestoredBackupMark = QStringLiteral("copia");
inline const QString kBackupDateMark = QStringLiteral("fecha");
inline const QString kSwitchedMark = QStringLiteral("cambiada");      // DB.mdb is the backup's
inline const QString kPuttingBackMark = QStringLiteral("devolviendo");   // the old database is coming back

class MaintenanceJournal {
public:
    // `operation` names the note ("copia", "restauracion"...); `leftovers` are the files
    // (with their SQLite side files) the operation writes before it is done.
    MaintenanceJournal(const QString& dataPath, const QString& operation, const QStringList& leftovers);
    ~MaintenanceJournal();   // the operation ended, whether well or not: the note goes
    MaintenanceJournal(const MaintenanceJournal&) = delete;
    MaintenanceJournal& operator=(const MaintenanceJournal&) = delete;

    // Adds `mark` (with `value`, when given) to the note, on disk before it returns.
    void Mark(const QString& mark, const QString& value = {});

private:
    QString path_;
    int fd_ = -1;
};

enum class InterruptedRestore { None, Finished, RolledBack };

// What a kill or a power cut stopped, for the user to be told at the start.
struct InterruptedWork {
    // Finished: DB.mdb is the backup's, whether the kill came before the restore ended or
    // after it, before its success was said; RolledBack: DB.mdb is the database as it was.
    InterruptedRestore restore = InterruptedRestore::None;
    QString restoredBackup;   // the backup the restore took, when its note names it
    QDateTime backupDate;     // that backup's date
    QStringList backupsNotMade;   // the files the user chose for backups that never came to be
};

// Run at start, before the database is opened: an interrupted restore is finished when
// the backup's copy was whole and rolled back otherwise, so DB.mdb is there with every
// committed row; the files of every interrupted operation are removed. Notes still held
// by a live process, and the user's own files, are left alone.
InterruptedWork RecoverInterruptedMaintenance(const QString& dataPath);
