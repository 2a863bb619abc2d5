#pragma once
// A database's refusal of a write, read from the driver's text (SQLite and MariaDB word
// them differently), and said in the program's own words naming the field the user
// fills in, or what to check when the database itself cannot take the write (a full
// disk, a file or server that takes no changes), with the driver's text as the message's
// details for whoever looks into it.
#include <QString>
#include <QStringList>

struct SaveRefusal {
    enum class Kind { None, KeyInUse, TooLong, StillReferenced, EmptyValue, DiskFull, ReadOnly };
    // About the database as a whole, not about a field the user typed.
    bool aboutStorage() const { return kind == Kind::DiskFull || kind == Kind::ReadOnly; }
    Kind kind = Kind::None;
    QStringList columns;   // the refused columns, when the driver names them
};

SaveRefusal ClassifyRefusal(const QString& driverText);

// The translated message about `kind` for the field labelled `label` (none for the kinds
// about the storage); `driverText`, when given, goes with it as details.
QString RefusalMessage(SaveRefusal::Kind kind, const QString& label, const QString& driverText = {});

// A failure that names no field (a commit): in the program's words when it is about the
// storage, with the driver's text as details; otherwise the driver's text as it is.
QString StorageRefusalText(const QString& driverText);

// A value longer than its field's `characters` holds, naming the field and its width.
QString TooLongMessage(const QString& label, int characters);
