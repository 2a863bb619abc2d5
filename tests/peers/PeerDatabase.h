#pragma once
// One real database and the command-line client that looks at it from outside the
// program: SQLite with the sqlite3 tool, or a MariaDB server the test starts.
#include "peers/MariaDbServer.h"

#include <QTemporaryDir>

#include <memory>

class PeerDatabase {
public:
    virtual ~PeerDatabase() = default;
    virtual bool start(QString& error) = 0;
    virtual QString connectionString() const = 0;
    // The client's rows, columns joined by "|", rows by "\n", NULL as "NULL".
    virtual QString view(const QString& sql) const = 0;
    virtual bool run(const QString& sql) const { return view(sql) != QLatin1String("<failed>"); }
    virtual QString autoIncrementKey() const = 0;    // column type of an auto-increment key
    virtual QString longText() const = 0;
    virtual QString blob() const = 0;
    virtual QString doubleText(const QString& column) const = 0;   // an exact text of a DOUBLE

    // Sets the database up as a new DB.mdb is made: the build's `tool` runs the bootstrap and
    // every script of Version.mdb over it; false with the tool's error.
    bool setUpWithTool(const QString& tool, const QString& bootstrap, const QString& versionMdb, QString& error) const;

    static std::unique_ptr<PeerDatabase> make(const QString& kind);   // "sqlite" or "mariadb"

protected:
    // What the tool is given: a server's connection string, or a file's path.
    virtual QString toolTarget() const { return connectionString(); }
};
