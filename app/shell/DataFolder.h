#pragma once
// One data folder: cfg.ini's [Directory] Path (or the start folder) holds every file of an
// installation, the database included. A SQLite file the connection string names relatively
// ("Data Source=DB.mdb") is the data folder's, whatever folder the program started in; a
// server's database, and a file named with its whole path, stay as they are named.
#include "platform/data/ConnectionString.h"

ConnectionParams DatabaseInDataFolder(ConnectionParams params, const QString& dataFolder);
