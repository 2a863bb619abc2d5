#pragma once
// Many rows cut by their whole-number key into a few ranges, each read at once on a session
// and a thread of its own, so that a million rows take a fraction of one read.
#include "platform/data/SqlDialect.h"

#include <QString>
#include <QStringList>

#include <cstddef>

// How many ranges a scan on `dialect` is cut into, which carries back little of each row: 1
// where it is not worth it.
size_t KeyRangeParts(SqlDialect dialect);

// The conditions cutting the keys from `low` to `high` into `parts` ranges, in the key's
// order; the first and the last are open, so that a row written since the bounds were read
// is still in one of them. One empty condition, every row, when there is nothing to cut.
QStringList KeyRanges(const QString& key, qint64 low, qint64 high, size_t parts);
