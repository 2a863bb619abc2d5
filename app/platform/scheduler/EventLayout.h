#pragma once
// Where events sit side by side in a day column: events whose times overlap share the
// column's width in lanes; a group of events linked by overlaps uses as many lanes as
// it needs at its busiest moment.
#include "platform/scheduler/SchedulerEvent.h"

#include <vector>

struct EventLane {
    size_t occurrence = 0;   // index into the list laid out
    int lane = 0;
    int lanes = 1;           // lanes of its overlap group
};

// `occurrences` in start order (as the store lists them); all-day events excluded by the caller.
std::vector<EventLane> LayOutDay(const std::vector<EventOccurrence>& occurrences, const std::vector<size_t>& ofDay);
