#pragma once
// Compact and repair, create backup and restore backup of DB.mdb in the data folder.
// Every file operation goes through a SQLite connection of its own to the file, so a
// copy is a consistent snapshot even while the main connection stays open, and no
// operation ever creates a database where none existed. The main window supplies the
// dialogs, the messages and its connection through MaintenanceHost, which tests script.
#include <QDate>
#include <QList>
#include <QStringList>
#include <QString>

class MaintenanceJournal;

// What the commands need of the main window.
class MaintenanceHost {
public:
    enum MessageKind { Error = 1, Information = 2, Confirmation = 3 };
    enum Answer { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

    virtual ~MaintenanceHost() = default;
    virtual bool AnyWindowOpen() = 0;
    // Closes every open window (each may ask first); false when one stays open.
    virtual bool CloseAllWindows() { return !AnyWindowOpen(); }
    virtual void CloseConnection() = 0;
    virtual bool ReopenConnection(QString& error) = 0;   // main connection and settings row
    // Upgrades DB.mdb of the data folder through a connection of its own, with the
    // Version.mdb of the start folder, while the main connection is closed.
    virtual bool UpgradeDatabase(QString& error) = 0;
    // The highest script number of that Version.mdb; false when it cannot be read.
    virtual bool NewestScriptVersion(int& newest, QString& error) = 0;
    // Dialogs take Spanish titles and translate them; an empty result means cancelled.
    virtual QString AskSaveFileName(const QString& title, const QString& folder,
                                    const QString& proposedName) = 0;
    virtual QString AskOpenFileName(const QString& title) = 0;
    // Translates the Spanish text, puts `numbers` in its "%d" places, shows it, returns
    // the answer. `detail` (may be empty) is shown below the translated text as it is.
    virtual int ShowMessage(const QString& spanishText, const QString& detail, MessageKind kind,
                            bool yesNoCancel = false, const QList<long long>& numbers = {}) = 0;
};

// Files ---------------------------------------------------------------------------------

// True when both names reach the same file (hard or symbolic links, "./", relative names).
bool SameFile(const QString& a, const QString& b);

// The SQLite side files (journal, log, shared memory) of a database at `path`.
QStringList SideFiles(const QString& path);
void RemoveWithSideFiles(const QString& path);
// Renames a database and then each of its side files, each synced to disk first.
bool MoveWithSideFiles(const QString& from, const QString& to, QString& error);

// The names a restore moves DB.mdb through: the backup is read into the private `copy`
// first, comes in as `incoming`, the old database waits as `kept` until the new one is in
// use, and a restored database that fails is moved to `discarded` before the old one comes
// back. All lie in the data folder, where the next start finds what a kill left.
struct RestoreFiles {
    explicit RestoreFiles(const QString& dataPath);
    QString database, copy, incoming, kept, discarded;
};

// The backup file a chosen name stands for: ".mdb" is appended when the file name itself
// (not the folders above it) has no dot.
QString BackupFileName(const QString& chosen);

// A consistent copy of the SQLite database `source` at `target`, replacing `target` only
// once the copy is complete. `source` is opened read-only and never created.
bool CopyDatabaseFile(const QString& source, const QString& target, QString& error);

// VACUUM INTO `temp`, PRAGMA integrity_check of the result, then `temp` replaces `database`.
// Nothing is replaced unless the check says "ok"; `error` then holds the check's report.
// Nothing is replaced while another program has `database` open either (it would go on
// with the old file): `heldBy` then names those programs, before the copy and at the switch.
bool CompactDatabaseFile(const QString& database, const QString& temp, QString& error, QStringList& heldBy);

// The daily copy of `database` to last.mdb of the data folder, dated `today` at 00:00 once
// it is whole.
bool MakeDailyCopy(const QString& database, const QString& dataPath, const QDate& today, QString& error);

enum class BackupCheck { Database, NotADatabase, JetDatabase, NoSettingsTable };
// Whether `path` is a SQLite database holding CONFIGURACION, without changing it.
BackupCheck CheckBackupFile(const QString& path, QString& error);

// CONFIGURACION.DBVersion of the database at `path` (0 without the column or the row).
int BackupVersion(const QString& path);

// A private copy of `backup` at `copy`, with the journal or log beside it, and any
// transaction the backup's writer left unfinished rolled back in the copy: the user's
// files are only read. False when `backup` cannot be read, the copy cannot be written (a
// full disk) or the transaction cannot be rolled back, as `failure` says.
enum class BackupCopyFailure { Unreadable, NotWritten, Unfinished };
bool PrepareBackupCopy(const QString& backup, const QString& copy, BackupCopyFailure& failure, QString& error);

// The commands ------------------------------------------------------------------------

class DatabaseMaintenance {
public:
    DatabaseMaintenance(MaintenanceHost& host, const QString& dataPath);

    void CompactAndRepair();   // ActionOptimizarBDExecute
    void CreateBackup();       // ActionCrearCopiaExecute
    void RestoreBackup();      // ActionRestaurarCopiaExecute

    QString DatabasePath() const;   // DataPath/DB.mdb

private:
    bool ReplaceDatabase(const QString& backup, MaintenanceJournal& journal, QString& error, QStringList& heldBy);
    bool OpenAndUpgrade(QString& error);
    // False, said to the user with the programs named, while another program has DB.mdb open.
    bool DatabaseFree();
    void SayHeldElsewhere(const QStringList& heldBy);

    MaintenanceHost& host_;
    QString dataPath_;
};
