#pragma once
// The check a write of changed columns makes against the row as it is now, inside the
// write's transaction, for every table alike: a column that holds neither what the writer
// read nor what it is about to write was changed by another user meanwhile, and the write
// is refused with one message. A column that already holds the written value (two users
// dismissing the same reminder) is no conflict.
#include "platform/data/SqlDialect.h"

#include <QString>
#include <QVariant>

#include <functional>

// `same` tells whether two values are stored alike in the column.
bool ChangedByAnotherUser(const QVariant& asRead, const QVariant& now, const QVariant& written,
                          const std::function<bool(const QVariant&, const QVariant&)>& same);
// The refusal, in the user's language.
QString ChangedByAnotherUserText();
// What ends the read of a row about to be written, so that no one changes it before the
// write: a lock on a server, nothing on a file SQLite's transaction already guards.
QString LockedForWrite(SqlDialect dialect);
