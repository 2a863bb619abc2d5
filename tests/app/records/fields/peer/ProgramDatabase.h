#pragma once
// A database of either kind ("sqlite" or "mariadb"), started, with the program's schema made
// as a new DB.mdb is: the bootstrap, then every script of the build's Version.mdb.
#include "peers/PeerDatabase.h"

#include <memory>

// Null, with the reason in `error`, when it cannot be started or set up.
inline std::unique_ptr<PeerDatabase> StartProgramDatabase(const char* kind, QString& error) {
    std::unique_ptr<PeerDatabase> server = PeerDatabase::make(QString::fromLatin1(kind));
    if (!server->start(error) || !server->setUpWithTool(PLANDORA_DBFILES, PLANDORA_SOURCE_DIR "/app/db/bootstrap.sql",
                                                         PLANDORA_DB_DIR "/Version.mdb", error))
        return nullptr;
    return server;
}
