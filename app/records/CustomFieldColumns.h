#pragma once
// The only changes of the schema the user-field editor makes: a user field's own column,
// added with its definition (a row of CAMPOS) and dropped with it. A column the table had
// already (the program's, or one the database or another program made) is never taken
// for a field, and a definition is never removed by dropping a column it did not add.
//
// Each change is whole across a kill: on SQLite the column and the definition are written
// in one transaction. A server commits each change of a table at once, so there a new
// field is first named in CAMPOS_EN_CURSO, then its column is made, then its definition
// written with the name removed in one transaction; a definition is removed after its
// column. A server's change of a table waits a few seconds at most for a colleague's read
// to end: one whose program was killed meanwhile never takes place later. What a kill
// leaves behind (a named field's column without its definition, a definition without its
// column) is mended at the next open of the database. On a server each change of a field
// holds a lock named after the field, which the server frees with the session, so the
// mend leaves alone a change a colleague's running program has under way.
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

// What the mend did, "TABLA.Campo" of each field.
struct MendedFields {
    QStringList additionsUndone;      // named in CAMPOS_EN_CURSO with no definition: its column, if any, dropped
    QStringList definitionsRemoved;   // described no column of its own: every column stays
};

// On every open of a database: takes back each addition a kill cut off (nobody could type
// into its column before its definition came, and the user never saw it made), then
// removes every definition that describes no column of its own (its column is missing, is
// one of the program's, or an earlier definition names it already), leaving every column
// as it is. A field whose change a colleague has under way is left alone.
bool MendFieldDefinitions(Connection& connection, const QString& versionFile, MendedFields& mended, QString& error);
