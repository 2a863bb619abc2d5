#pragma once
// A maintenance operation that a kill or a power cut stops half way must leave neither a
// data folder without DB.mdb nor half-written files. Each operation keeps a note in the
// data folder while it runs, naming the files it may leave; its process holds a lock on
// the note, so a note nobody holds belongs to an operation that was cut off.
#include <QString>
#include <QStringList>

// The note of a restore.
inline const QString kRestoreNote = QStringLiteral("restauracion");

class MaintenanceJournal {
public:
    // `operation` names the note ("copia", "restauracion"...); `leftovers` are the files
    // (with their SQLite side files) the operation writes before it is done.
    MaintenanceJournal(const QString& dataPath, const QString& operation, const QStringList& leftovers);
    ~MaintenanceJournal();   // the operation ended, whether well or not: the note goes
    MaintenanceJournal(const MaintenanceJournal&) = delete;
    MaintenanceJournal& operator=(const MaintenanceJournal&) = delete;

private:
    QString path_;
    int fd_ = -1;
};

enum class InterruptedRestore { None, Finished, RolledBack };

// Run at start, before the database is opened: an interrupted restore is finished when
// the backup's copy was whole and rolled back otherwise, so DB.mdb is there with every
// committed row; the files of every interrupted operation are removed. Notes still held
// by a live process, and the user's own files, are left alone. Says what became of a
// restore that a kill or a power cut stopped, for the user to be told.
InterruptedRestore RecoverInterruptedMaintenance(const QString& dataPath);
