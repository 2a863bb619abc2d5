#include "EventLayout.h"

#include <algorithm>
#include <functional>
#include <queue>

// A busy day holds thousands of events: the lane freed first and the lowest free lane
// come from two heaps, so that placing an event never walks every lane of its group.
std::vector<EventLane> LayOutDay(const std::vector<EventOccurrence>& occurrences, const std::vector<size_t>& ofDay) {
    using LaneEnd = std::pair<qint64, int>;   // when a lane is free again, and the lane
    std::vector<EventLane> placed;
    placed.reserve(ofDay.size());
    std::priority_queue<LaneEnd, std::vector<LaneEnd>, std::greater<>> busy;
    std::priority_queue<int, std::vector<int>, std::greater<>> free;
    int lanes = 0;   // of the current group
    size_t groupStart = 0;
    qint64 groupEnd = 0;
    auto closeGroup = [&] {
        for (size_t i = groupStart; i < placed.size(); ++i) placed[i].lanes = lanes;
        busy = {};
        free = {};
        lanes = 0;
        groupStart = placed.size();
    };
    for (size_t index : ofDay) {
        const EventOccurrence& o = occurrences[index];
        const qint64 start = o.start.toMSecsSinceEpoch();
        // A zero-length event still takes a sliver of time, so it never hides under another.
        const qint64 finish = std::max(o.finish.toMSecsSinceEpoch(), start + 60 * 1000);
        if (lanes > 0 && start >= groupEnd) closeGroup();
        // In start order a lane free at this start stays free for every later one.
        for (; !busy.empty() && busy.top().first <= start; busy.pop()) free.push(busy.top().second);
        int lane = lanes;
        if (free.empty()) ++lanes;
        else {
            lane = free.top();
            free.pop();
        }
        busy.push({finish, lane});
        groupEnd = placed.size() == groupStart ? finish : std::max(groupEnd, finish);
        placed.push_back({index, lane, 1});
    }
    closeGroup();
    return placed;
}
