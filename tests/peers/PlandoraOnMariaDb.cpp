/*
 * Makes the database on a server that is already running, opens the program's own Connection to
 * it, and has CreateDatabase run the source tree's bootstrap.sql and then Version.mdb. It stops at
 * the first failure and leaves that step's message in error.
 */
#include "peers/PlandoraOnMariaDb.h"

#include "maintenance/DatabaseUpgrade.h"
#include "platform/data/Connection.h"

#include <QFile>

bool CreatePlandoraDatabase(MariaDbServer& server, const QString& database, QString& error) {
    if (!server.createDatabase(database)) {
        error = server.error();
        return false;
    }
    Connection connection;
    if (!connection.open(server.connectionString(database))) {
        error = connection.lastError();
        return false;
    }
    QFile bootstrap(PLANDORA_SOURCE_DIR "/app/db/bootstrap.sql");
    if (!bootstrap.open(QIODevice::ReadOnly)) {
        error = bootstrap.fileName() + ": " + bootstrap.errorString();
        return false;
    }
    UpgradeOutcome outcome;
    // The whole bootstrap file is read as UTF-8 text. outcome.error is read only when
    // CreateDatabase answers false.
    if (!CreateDatabase(connection, QString::fromUtf8(bootstrap.readAll()), PLANDORA_DB_DIR "/Version.mdb", &outcome)) {
        error = outcome.error;
        return false;
    }
    return true;
}
