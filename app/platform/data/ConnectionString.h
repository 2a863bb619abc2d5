#pragma once
// Parser of [Server] ConnectionString. Two forms are understood:
//   Provider=Microsoft.Jet.OLEDB.4.0;Data Source=X[;...]  -> the SQLite file X
//   Driver=QSQLITE|QMYSQL|QODBC;Database=..;Host=..;Port=..;User=..;Password=..;Options=..
// Names match without regard to case; values may be quoted with " or '. A relative
// file name stays relative (the current directory resolves it, as Jet did); "\" in
// a file name becomes "/".
#include <QString>

struct ConnectionParams {
    QString driver;     // Qt driver name: "QSQLITE", "QMYSQL" or "QODBC"
    QString database;   // SQLite: the file; others: the database or DSN
    QString host;
    int port = 0;       // 0: the driver's default
    QString user;
    QString password;
    QString options;    // handed to QSqlDatabase::setConnectOptions as they are
};

// False, with the reason in *error, for an empty text, an unknown provider or
// driver, or a form that names no database.
bool parseConnectionString(const QString& text, ConnectionParams& params, QString* error);
