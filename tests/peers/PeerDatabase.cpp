/*
 * Two kinds of PeerDatabase live here: SqliteCli, a file in its own temporary folder read through
 * sqlite3, and MariaDbClient, a MariaDbServer of its own with a database named plandora read
 * through the mariadb client. make() chooses between them by kind. setUpWithTool() hands the tool
 * toolTarget(), which is the file's path for SQLite and the connection string for MariaDB. start()
 * has to succeed before the other calls mean anything.
 */
#include "peers/PeerDatabase.h"

namespace {

class SqliteCli : public PeerDatabase {
public:
    bool start(QString& error) override {
        path_ = dir_.filePath("DB.mdb");
        // Running a statement on a path that does not exist yet leaves an empty database file
        // there. A start failure or a nonzero exit fails start().
        if (runProgram("sqlite3", {path_, "VACUUM"}).exitCode != 0) {
            error = "sqlite3 could not make " + path_;
            return false;
        }
        return true;
    }
    QString connectionString() const override {
        return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path_;
    }
    QString view(const QString& sql) const override {
        const ProgramResult r = runProgram("sqlite3", {"-batch", "-noheader", "-separator", "|",
                                                       "-nullvalue", "NULL", path_, sql});
        // Anything on standard error also counts as a failure, even with exit code 0, so view()
        // answers "<failed>" and run() answers false.
        return r.exitCode == 0 && r.err.isEmpty() ? r.out.trimmed() : QStringLiteral("<failed>");
    }
    QString autoIncrementKey() const override { return "INTEGER PRIMARY KEY AUTOINCREMENT"; }
    QString toolTarget() const override { return path_; }
    QString longText() const override { return "TEXT"; }
    QString blob() const override { return "BLOB"; }
    QString doubleText(const QString& column) const override {
        // Seventeen significant digits tell any two doubles apart; 0.1, for example, shows as
        // 0.10000000000000001. The CASE keeps NULL as NULL, so view() shows "NULL".
        return "CASE WHEN " + column + " IS NULL THEN NULL ELSE printf('%.17g', " + column + ") END";
    }

private:
    QTemporaryDir dir_;
    QString path_;
};

class MariaDbClient : public PeerDatabase {
public:
    bool start(QString& error) override {
        if (!server_.start() || !server_.createDatabase("plandora")) {
            error = server_.error();
            return false;
        }
        return true;
    }
    QString connectionString() const override { return server_.connectionString("plandora"); }
    QString view(const QString& sql) const override {
        const ProgramResult r = server_.client("plandora", sql);
        // The client's batch mode separates columns with tabs. They become "|" to match the SQLite
        // form, so "1\tx" turns into "1|x".
        return r.exitCode == 0 ? r.out.trimmed().replace('\t', '|') : QStringLiteral("<failed>");
    }
    QString autoIncrementKey() const override { return "INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY"; }
    QString longText() const override { return "LONGTEXT"; }
    QString blob() const override { return "LONGBLOB"; }
    QString doubleText(const QString& column) const override { return column; }   // shortest exact form

private:
    MariaDbServer server_;
};

} // namespace

bool PeerDatabase::setUpWithTool(const QString& tool, const QString& bootstrap, const QString& versionMdb,
                                 QString& error) const {
    const ProgramResult made = runProgram(tool, {"database", toolTarget(), bootstrap, versionMdb});
    error = made.err;
    return made.exitCode == 0;
}

std::unique_ptr<PeerDatabase> PeerDatabase::make(const QString& kind) {
    if (kind == "mariadb")
        return std::make_unique<MariaDbClient>();
    // Any kind other than "mariadb", an empty or misspelt one included, gives SQLite.
    return std::make_unique<SqliteCli>();
}
