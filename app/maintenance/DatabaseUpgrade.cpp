/*
 * Brings a database up to the newest numbered script. UpgradeDatabase reads DBVersion from
 * CONFIGURACION, then reads the version file's scripts above it in ascending order. It hands each
 * script to runScript, which splits it with SplitUpgradeScript and writes the script's number in
 * the same transaction. CreateDatabase runs a bootstrap when CONFIGURACION is missing and then
 * upgrades, and WriteVersionFile builds a file that readScripts can read back.
 */
#include "maintenance/DatabaseUpgrade.h"

#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/TableSchema.h"

#include <QFile>

#include <QRegularExpression>

namespace {

// Only whitespace and "--" comments: nothing for the database to run.
bool isBlankStatement(const QString& statement) {
    // Comments are removed up to their line break before trimming, so "-- note\r\n" counts as
    // blank and "-- note\r\nSELECT 1" does not.
    static const QRegularExpression lineComment(u"--[^\\r\\n]*"_qs);
    return QString(statement).remove(lineComment).trimmed().isEmpty();
}

bool endsStatement(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return end > 0 && text[end - 1] == u';';
}

// Returns -1 with the dataset's error when CONFIGURACION cannot be read, and 0 when it has no
// DBVersion column or no row, so that every script runs.
int storedVersion(Connection& database, QString& error) {
    Dataset configuration(&database);
    configuration.setSql(u"SELECT * FROM CONFIGURACION"_qs);
    if (!configuration.open()) {
        error = configuration.lastError();
        return -1;
    }
    const Field* version = configuration.findField(u"DBVersion"_qs);
    return version && !configuration.isEmpty() ? version->asInteger() : 0;
}

bool readScripts(const QString& versionFile, int above, std::vector<UpgradeScript>& scripts,
                 int& newest, QString& error) {
    Connection versions;
    if (!versions.openSqliteFile(versionFile)) {
        error = versions.lastError();
        return false;
    }
    // MAX over an empty Version table gives NULL, which toInt turns into 0; newest is set even if
    // the reads below fail.
    newest = versions.scalar(u"SELECT MAX(ID_VERSION) FROM Version"_qs).toInt();
    Dataset table(&versions);
    table.setSql(u"SELECT * FROM Version WHERE ID_VERSION > :V ORDER BY ID_VERSION"_qs);
    table.setParameter(u"V"_qs, above);
    if (!table.open()) {
        error = table.lastError();
        return false;
    }
    const Field* id = table.findField(u"ID_VERSION"_qs);
    const Field* sql = table.findField(u"SQL"_qs);
    const Field* dialect = table.findField(u"Dialect"_qs);
    // Dialect may be missing, which leaves every script for every dialect; ID_VERSION and SQL may
    // not be missing.
    if (!id || !sql) {
        error = QStringLiteral("%1 has no ID_VERSION and SQL columns").arg(versionFile);
        return false;
    }
    for (table.first(); !table.eof(); table.next())
        scripts.push_back(UpgradeScript{id->asInteger(), sql->asString(),
                                        dialect ? dialect->asString().trimmed() : QString()});
    return true;
}

// Inside the script's transaction; the first write of a new database inserts the
// row, with the code the configuration window gives it.
bool writeVersion(Connection& database, int version) {
    if (!database.execute(u"UPDATE CONFIGURACION SET DBVersion = ?"_qs, {version}))
        return false;
    if (database.scalar(u"SELECT COUNT(*) FROM CONFIGURACION"_qs).toInt() > 0)
        return true;
    if (TableSchemaCache(database).column(u"CONFIGURACION"_qs, u"Codigo"_qs))
        return database.execute(u"INSERT INTO CONFIGURACION (Codigo, DBVersion) VALUES ('1', ?)"_qs, {version});
    return database.execute(u"INSERT INTO CONFIGURACION (DBVersion) VALUES (?)"_qs, {version});
}

bool runScript(Connection& database, const UpgradeScript& script) {
    // A script for another dialect still gets its transaction and its version write, so DBVersion
    // moves past it without running its statements.
    const bool applies = script.dialect.isEmpty() ||
                         dialectFromTypeName(script.dialect) == database.dialect();
    if (!database.beginTransaction())
        return false;
    if (applies)
        for (const QString& statement : SplitUpgradeScript(script.sql))
            if (!database.execute(statement)) {
                database.rollback();           // keeps the statement's error as lastError()
                return false;
            }
    // A failed version write or commit rolls back too, leaving the number that the previous script
    // wrote.
    if (!writeVersion(database, script.version) || !database.commit()) {
        database.rollback();
        return false;
    }
    return true;
}

} // namespace

QStringList SplitUpgradeScript(const QString& script) {
    static const QRegularExpression lineBreak(u"\\r\\n|\\n|\\r"_qs);
    QStringList statements;
    QString statement;
    // Each line is added to the gathered text. When that text ends with ";" it is a statement;
    // otherwise "\r\n" joins it to the next line, so "A;\nB\nC;" gives "A;" and "B\r\nC;".
    for (const QString& line : script.split(lineBreak)) {
        statement += line;
        if (endsStatement(statement)) {
            if (!isBlankStatement(statement))
                statements.append(statement);
            statement.clear();
        } else {
            statement += u"\r\n"_qs;
        }
    }
    // The text after the last ";" ends with the "\r\n" joined after its last line, and chopped(2)
    // removes it, so "A;\nB" gives "A;" and "B".
    if (!isBlankStatement(statement))
        statements.append(statement.chopped(2));
    return statements;
}

bool UpgradeDatabase(Connection& database, const QString& versionFile, UpgradeOutcome* outcome) {
    UpgradeOutcome local;
    // Results go to a local outcome when the caller gives none. Either one is reset, so nothing
    // from an earlier run stays.
    UpgradeOutcome& result = outcome ? *outcome : local;
    result = UpgradeOutcome{};

    const int from = storedVersion(database, result.error);
    if (from < 0)
        return false;
    // toVersion stays at the stored number when no script is above it; after a failure it holds
    // the last script that committed.
    result.fromVersion = result.toVersion = from;

    std::vector<UpgradeScript> scripts;
    if (!readScripts(versionFile, from, scripts, result.newestScript, result.error))
        return false;
    for (const UpgradeScript& script : scripts) {
        if (!runScript(database, script)) {
            result.failedScript = script.version;
            result.error = QStringLiteral("Script %1: %2").arg(script.version).arg(database.lastError());
            return false;
        }
        result.toVersion = script.version;
        // Passed-over scripts move toVersion but are not counted in scriptsRun.
        if (script.dialect.isEmpty() || dialectFromTypeName(script.dialect) == database.dialect())
            ++result.scriptsRun;
    }
    return true;
}

bool NewestScriptVersion(const QString& versionFile, int& newest, QString& error) {
    Connection versions;
    if (!versions.openSqliteFile(versionFile)) {
        error = versions.lastError();
        return false;
    }
    bool ok = false;
    // ok is false both when the query fails and when Version is empty, and the database's error
    // tells which.
    newest = versions.scalar(u"SELECT MAX(ID_VERSION) FROM Version"_qs).toInt(&ok);
    if (!ok)
        error = versions.lastError().isEmpty() ? QStringLiteral("%1 has no scripts").arg(versionFile)
                                               : versions.lastError();
    return ok;
}

bool CreateDatabase(Connection& database, const QString& bootstrapSql, const QString& versionFile,
                    UpgradeOutcome* outcome) {
    // The bootstrap runs statement by statement outside any transaction. If one fails, only
    // outcome's error is set and no upgrade is tried.
    if (!database.hasTable(u"CONFIGURACION"_qs)) {
        for (const QString& statement : SplitUpgradeScript(bootstrapSql))
            if (!database.execute(statement)) {
                if (outcome)
                    outcome->error = QStringLiteral("Bootstrap: %1").arg(database.lastError());
                return false;
            }
    }
    return UpgradeDatabase(database, versionFile, outcome);
}

bool WriteVersionFile(const QString& path, const QVector<UpgradeScript>& scripts, QString* error) {
    // Removing the old file first makes the new file hold only these scripts.
    QFile::remove(path);
    Connection file;
    // Each step runs only while every earlier one succeeded, so error gets the first failure's
    // message; the inserts share one transaction.
    bool ok = file.openSqliteFile(path, Connection::Create::IfMissing) &&
              file.execute(u"CREATE TABLE Version (ID_VERSION INTEGER PRIMARY KEY, SQL TEXT, Dialect VARCHAR(10))"_qs) &&
              file.beginTransaction();
    for (const UpgradeScript& s : scripts)
        ok = ok && file.execute(u"INSERT INTO Version (ID_VERSION, SQL, Dialect) VALUES (?, ?, ?)"_qs,
                                {s.version, s.sql, s.dialect.isEmpty() ? QVariant() : QVariant(s.dialect)});
    ok = ok && file.commit();
    if (!ok && error)
        *error = file.lastError();
    return ok;
}
