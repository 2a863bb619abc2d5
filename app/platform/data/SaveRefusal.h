#pragma once
// A database's refusal of a write, read from the driver's text (SQLite and MariaDB word
// them differently), and said in the program's own words naming the field the user
// fills in, with the driver's text below for whoever looks into it.
#include <QString>
#include <QStringList>

struct SaveRefusal {
    enum class Kind { None, KeyInUse, TooLong, StillReferenced, EmptyValue };
    Kind kind = Kind::None;
    QStringList columns;   // the refused columns, when the driver names them
};

SaveRefusal ClassifyRefusal(const QString& driverText);

// The translated message about `kind` for the field labelled `label`; `driverText`, when
// given, follows below.
QString RefusalMessage(SaveRefusal::Kind kind, const QString& label, const QString& driverText = {});
// A value longer than its field's `characters` holds, naming the field and its width.
QString TooLongMessage(const QString& label, int characters);
