#pragma once
// Functions the program adds to every SQLite connection through the driver's
// sqlite3* handle: like() looks past case and accents as searchFoldedText does
// ("jose" LIKE "%JOSÉ%", but "pena" is not "peña"), and the collation named by
// kLocaleCollation sorts by the user's locale ("Álava" < "Ávila" < "Zamora").
// kLikeAny(pattern, escape, value, ...) holds when any of the values is LIKE the pattern.
// The schema never names the collation, so other programs can still read the file.
#include <QLocale>
#include <QSqlDatabase>

inline constexpr const char* kLocaleCollation = "LOCALE";
inline constexpr const char* kLikeAny = "likeany";

struct sqlite3;

// False when the connection is not an open SQLite connection. A double-quoted name is then
// only ever a name: one that names no column fails instead of reading as its own text.
bool installSqliteFunctions(const QSqlDatabase& db);
// The same on a handle opened without the driver (a reader on a thread of its own).
bool installSqliteFunctions(sqlite3* handle);
// The driver's handle of an open SQLite connection; null for any other.
sqlite3* sqliteHandle(const QSqlDatabase& db);

// The locale text is sorted by, in the database and in the grids alike, and the grids'
// dates are written in.
QLocale collationLocale();
