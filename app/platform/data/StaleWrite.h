#pragma once
// The check a write of changed columns makes against the row as it is now, inside the
// write's transaction, for every table alike: a column that holds neither what the writer
// read nor what it is about to write was changed by another user meanwhile, and the write
// is refused with one message naming those columns and what they hold now. A column that
// already holds the written value (two users dismissing the same reminder) is no conflict.
// A row that is gone was deleted by another user, and the message says so. A column that
// is gone (a user field a colleague deleted) leaves the write without it, and the user is
// told what was typed there.
#include "platform/data/SqlDialect.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

// `same` tells whether two values are stored alike in the column.
bool ChangedByAnotherUser(const QVariant& asRead, const QVariant& now, const QVariant& written,
                          const std::function<bool(const QVariant&, const QVariant&)>& same);

// A column another user changed: its name as the user knows it, and its value now.
struct OtherUsersValue {
    QString label;
    QVariant now;
};
// The refusal, in the user's language: what the columns hold now, one a line, and that
// saving again replaces them with what the user typed.
QString ChangedByAnotherUserText(const std::vector<OtherUsersValue>& changed);
QString DeletedByAnotherUserText();
// A value as that message shows it: a date and time in the short form, rich text as its
// plain text, any text cut to one line of a reasonable length, "(vacío)" for nothing.
QString OtherUsersValueText(const QVariant& value);

// Which of `columns` `table` has no more, read from the database now, after a write of
// them failed: every writer then writes again without them. Empty when all are there or
// the table cannot be read, and the failure stands. A server's columns the connection keeps
// are read again afterwards.
class Connection;
QStringList ColumnsDroppedMeanwhile(Connection& connection, const QString& table, const QStringList& columns);
// A line of the message below: the field as the user knows it and the value not stored.
QString DroppedValueLine(const QString& label, const QVariant& value);
// Said after a write that left such columns out and stored the rest, one line each.
QString DroppedValuesText(const QStringList& lines);

// What ends the read of a row about to be written, so that no one changes it before the
// write: a lock on a server, nothing on a file SQLite's transaction already guards.
QString LockedForWrite(SqlDialect dialect);
