#pragma once
// The schema upgrade (TFormMain::UpgradeDatabase): the numbered scripts of table
// Version in Version.mdb (ID_VERSION, SQL, Dialect) above CONFIGURACION.DBVersion
// are applied in ascending order.
//
// Each script runs in a transaction of its own, and DBVersion is written inside it
// (the CONFIGURACION row is inserted when there is none), so a database is always
// at the number of its last complete script. A failing statement rolls its script
// back, leaves DBVersion at the last good script and stops with the database's
// error. Scripts whose Dialect names another dialect are passed over (the version
// still moves past them). MariaDB commits each DDL statement at once, so scripts
// meant for it hold one DDL statement each or can be run again.
//
// The caller reopens its datasets on CONFIGURACION afterwards to see DBVersion.
#include <QString>
#include <QStringList>
#include <QVector>

class Connection;

struct UpgradeOutcome {
    int fromVersion = 0;      // DBVersion before
    int toVersion = 0;        // DBVersion after
    int scriptsRun = 0;       // scripts applied (passed-over ones not counted)
    int failedScript = 0;     // ID_VERSION of the script that failed, 0 when none
    int newestScript = 0;     // the highest ID_VERSION of Version.mdb
    QString error;            // the database's message, with the script's number
};

// One numbered script of Version.mdb.
struct UpgradeScript {
    int version = 0;
    QString sql;
    QString dialect;          // "SQLITE", "MYSQL", ...; empty: every dialect
};

// versionFile: the path of Version.mdb (the start folder's, whatever the current
// directory is). False when Version.mdb cannot be opened or a script fails.
bool UpgradeDatabase(Connection& database, const QString& versionFile,
                     UpgradeOutcome* outcome = nullptr);

// A database above the newest script was written by a newer program: it is opened as it
// is, no script runs and DBVersion is never lowered.
inline bool WrittenByNewerVersion(const UpgradeOutcome& outcome) {
    return outcome.fromVersion > outcome.newestScript;
}

// The highest ID_VERSION of the Version.mdb at versionFile; false when it cannot be read.
bool NewestScriptVersion(const QString& versionFile, int& newest, QString& error);

// Sets up a new database: runs the bootstrap (the CONFIGURACION table) when the
// database has no CONFIGURACION yet, then upgrades it. New and old databases thus
// take the same road.
bool CreateDatabase(Connection& database, const QString& bootstrapSql, const QString& versionFile,
                    UpgradeOutcome* outcome = nullptr);

// Writes a new Version.mdb (replacing the file) holding the given scripts.
bool WriteVersionFile(const QString& path, const QVector<UpgradeScript>& scripts, QString* error);

// A script's statements: lines are gathered until the gathered text ends with ";"
// (kept); lines are joined with "\r\n"; text after the last ";" is a statement too.
// Blank statements are dropped.
QStringList SplitUpgradeScript(const QString& script);
