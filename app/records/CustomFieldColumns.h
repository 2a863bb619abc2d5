#pragma once
// The only changes of the schema the user-field editor makes: a user field's own column,
// added with its definition (a row of CAMPOS) and dropped with it. A column the table had
// already (the program's, or one the database or another program made) is never taken
// for a field, and a definition is never removed by dropping a column it did not add.
//
// Each change is whole across a kill: on SQLite the column and the definition are written
// in one transaction; a server commits each change of a table at once, so there the column
// comes first and the definition after it, and a definition is removed after its column.
// A server's change of a table waits a few seconds at most for a colleague's read to end:
// one whose program was killed meanwhile never takes place later. What a kill leaves
// behind, a definition without a column, is mended at the next start.
#include <QString>
#include <QStringList>

#include <functional>

class Connection;

// The column, then the definition `storeDefinition` writes; false with `error` (the
// program's words, the driver's behind them) when either fails, nothing left behind.
bool AddFieldColumn(Connection& connection, const QString& table, const QString& column, const QString& tipo,
                    const std::function<bool(QString& error)>& storeDefinition, QString& error);

// The definition `removeDefinition` removes, with its column when the column is the
// definition's own: it exists, is none of the program's (those Version.mdb at `versionFile`
// makes; none is the definition's own when that file cannot be read) and no other
// definition of the table names it. A definition whose column is gone is simply removed.
// False with `error` when nothing changed.
bool DropFieldColumn(Connection& connection, const QString& versionFile, const QString& table, const QString& column,
                     const std::function<bool(QString& error)>& removeDefinition, QString& error);

// The columns the program's own schema gives `table`: those the scripts of Version.mdb
// create. Empty when the file cannot be read.
QStringList ProgramColumns(const QString& versionFile, const QString& table);

// At the start: removes every definition that describes no column of its own (its column
// is missing, is one of the program's, or an earlier definition names it already), leaving
// every column as it is. `mended` receives "TABLA.Campo" of each definition removed.
bool MendFieldDefinitions(Connection& connection, const QString& versionFile, QStringList& mended, QString& error);
