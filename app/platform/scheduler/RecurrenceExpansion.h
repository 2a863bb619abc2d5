#pragma once
// The occurrences of a recurrence pattern, expanded by libical's iterator over the
// pattern's rule from its start, as floating (wall) times. An occurrence's index is
// its position in that iteration, counting from 0: exceptions refer to it.
#include "platform/scheduler/RecurrenceInfo.h"

#include <vector>

struct OccurrenceTime {
    int index = 0;
    QDateTime start;   // wall time (see WallTime.h)
};

// Occurrences starting in [from, to), appended to `out`. False, with the reason in
// `error`, when the rule is not understood.
bool ExpandRecurrence(const RecurrenceInfo& info, const QDateTime& patternStart, const QDateTime& from,
                      const QDateTime& to, std::vector<OccurrenceTime>& out, QString* error = nullptr);

// The start of the occurrence with this index; invalid when the rule has none.
QDateTime OccurrenceStart(const RecurrenceInfo& info, const QDateTime& patternStart, int index);
