#include "EventLayout.h"

#include <algorithm>

std::vector<EventLane> LayOutDay(const std::vector<EventOccurrence>& occurrences, const std::vector<size_t>& ofDay) {
    std::vector<EventLane> placed;
    placed.reserve(ofDay.size());
    std::vector<QDateTime> laneEnds;   // when each lane of the current group is free again
    size_t groupStart = 0;
    QDateTime groupEnd;
    auto closeGroup = [&] {
        for (size_t i = groupStart; i < placed.size(); ++i) placed[i].lanes = int(laneEnds.size());
        laneEnds.clear();
        groupStart = placed.size();
    };
    for (size_t index : ofDay) {
        const EventOccurrence& o = occurrences[index];
        // A zero-length event still takes a sliver of time, so it never hides under another.
        const QDateTime finish = std::max(o.finish, o.start.addSecs(60));
        if (!laneEnds.empty() && o.start >= groupEnd) closeGroup();
        int lane = 0;
        while (lane < int(laneEnds.size()) && laneEnds[size_t(lane)] > o.start) ++lane;
        if (lane == int(laneEnds.size())) laneEnds.push_back(finish);
        else laneEnds[size_t(lane)] = finish;
        groupEnd = laneEnds.size() == 1 && placed.size() == groupStart ? finish : std::max(groupEnd, finish);
        placed.push_back({index, lane, 1});
    }
    closeGroup();
    return placed;
}
