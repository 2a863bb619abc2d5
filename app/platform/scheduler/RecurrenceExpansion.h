#pragma once
// The occurrences of a recurrence pattern from its start, as local wall times (WallTime.h):
// the kinds the agenda's editor makes are walked by RecurrenceWalk, a verbatim rule
// (RecurrenceInfo::RRule) is expanded by libical's iterator. Every function here goes the
// same way for a pattern, so each one names the same days. A series of a zone of its own
// (RecurrenceInfo::TimeZone) is iterated on that zone's clock and each occurrence is the
// local wall time of its instant. An occurrence's index is its position in that
// iteration, counting from 0: exceptions refer to it.
//
// A caller that needs no index (a pattern without exceptions) may let a verbatim rule's
// iteration start at the window instead of the pattern's start; its occurrences then carry
// index -1 and OccurrenceIndex finds an index when one is needed. A walked pattern reaches
// the window at once, with its indexes, either way.
#include "platform/scheduler/RecurrenceInfo.h"

#include <functional>
#include <vector>

struct OccurrenceTime {
    int index = 0;     // -1 when not counted
    QDateTime start;   // wall time (see WallTime.h)
};

// Occurrences starting in [from, to), appended to `out`. False, with the reason in
// `error`, when the rule is not understood.
enum class OccurrenceIndexes { Counted, NotNeeded };
bool ExpandRecurrence(const RecurrenceInfo& info, const QDateTime& patternStart, const QDateTime& from,
                      const QDateTime& to, std::vector<OccurrenceTime>& out, QString* error = nullptr,
                      OccurrenceIndexes indexes = OccurrenceIndexes::Counted);

// The start of the occurrence with this index; invalid when the rule has none.
QDateTime OccurrenceStart(const RecurrenceInfo& info, const QDateTime& patternStart, int index);
// A day on or after which the pattern has no occurrence left; invalid while it repeats
// without end (or its rule is a verbatim one). Counted rules get a bound from the count,
// so a finished series is passed over without iterating it.
QDate NoOccurrenceAfter(const RecurrenceInfo& info, QDate patternStart);
// The index of the occurrence that starts at `start`; -1 when the rule has none there.
int OccurrenceIndex(const RecurrenceInfo& info, const QDateTime& patternStart, const QDateTime& start);

// The latest occurrence starting in (after, by], or, when none does, the first one
// starting after `by`; a null start when there is neither. `after` may be invalid (from
// the pattern's start). With `skip`, occurrences are counted from the start and those whose
// index it names are passed over; without it the search may begin near `by`, so a long
// series is not walked from its start. With `following`, the same walk also gives the first
// occurrence after the one returned that `skip` does not pass over (a null start when none).
OccurrenceTime LatestOccurrenceBy(const RecurrenceInfo& info, const QDateTime& patternStart, const QDateTime& after,
                                  const QDateTime& by, const std::function<bool(int index)>& skip = {},
                                  OccurrenceTime* following = nullptr);
