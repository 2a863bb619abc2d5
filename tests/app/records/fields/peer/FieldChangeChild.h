#pragma once
// The program side of a kill test: adds ("add") or deletes ("drop") the field `campo` of
// `table` with the field editor on its own connection, as one installation does, and is
// killed by the test while a statement of that change waits. The messages it meets go to
// stderr; 0 when the change ended, which the test did not want.
#include <QString>

int FieldChangeChild(const QString& connectionString, const QString& change, const QString& table, const QString& campo,
                     const QString& dataPath);
