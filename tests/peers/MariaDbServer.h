#pragma once
// A MariaDB server of Debian's mariadb-server for one test: a temporary data
// directory, 127.0.0.1 on a port chosen at run time, stopped (by its process id)
// when the object goes, and killed with the test process should that end first.
// Table names are case-insensitive, as the program's SQL expects
// ("select * from campos"), and text is utf8mb4.
//
// Initialising a data directory takes seconds, so it is done once per build into a
// template folder of the build tree (under a file lock, as tests run side by side)
// and every server starts from a copy of it.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

#include "peers/RunProgram.h"

class MariaDbServer {
public:
    MariaDbServer() = default;
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // Before start(): false starts the server as Linux's default one is, with
    // lower_case_table_names=0.
    bool caseInsensitiveTableNames = true;
    // Before start(): true makes the data directory with mariadb-install-db as an
    // administrator does by hand, its test database and anonymous accounts included,
    // instead of copying the template (seconds longer).
    bool asInstalledByHand = false;
    // Before start(): made by hand as above, with the root account as mariadb-install-db makes
    // it by default: it logs in over the server's socket only, as the system's root. The
    // test's own client() then uses that socket.
    bool rootBySocketOnly = false;
    // Before start(): the memory the server keeps table pages in. Tests' tables are
    // small; a benchmark's million rows need room, as a server holding them would have.
    QString bufferPoolSize = QStringLiteral("32M");
    // Before start(): the processors the server runs on, as an office's server runs on a
    // machine of its own; empty, those of the caller.
    std::vector<int> cores;
    bool start();                         // false with error() when the server does not answer
    QString error() const { return error_; }
    int port() const { return port_; }
    // The server stops, as for a restart, and starts again on the same port with the same
    // data: clients' sessions are gone, their next statement finds a new server.
    void halt() { stop(); }
    bool resume();
    // Creates an empty database; the connection string the program would use for it.
    bool createDatabase(const QString& name);
    QString connectionString(const QString& database) const;
    // The mariadb client's view: tab-separated rows, NULL as "NULL".
    ProgramResult client(const QString& database, const QString& sql) const;

private:
    bool copyTemplate(const QString& data);
    bool installByHand(const QString& data, const QString& tmp);
    bool startServer(const QString& data, const QString& tmp, int port);
    void stop();
    QTemporaryDir dir_;
    QProcess server_;
    int port_ = 0;
    QString error_;
};
