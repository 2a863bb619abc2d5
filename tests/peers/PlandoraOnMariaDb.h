#pragma once
// Plandora's database on a MariaDB server the caller started, made as
// scripts/server-database makes it: the bootstrap, then the build's Version.mdb.
#include "peers/MariaDbServer.h"

// Creates `database` and its schema; false with the reason in `error`.
bool CreatePlandoraDatabase(MariaDbServer& server, const QString& database, QString& error);
