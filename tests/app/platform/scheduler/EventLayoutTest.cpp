// Where events sit side by side in a day column: each takes the lowest lane free at its
// start, and every event of a group linked by overlaps knows how many lanes the group uses.
#include "platform/scheduler/EventLayout.h"
#include "platform/scheduler/WallTime.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

struct Span {
    int from, to;   // minutes of the day
};

struct LayoutCase {
    const char* name;
    std::vector<Span> events;   // in start order
    const char* lanes;          // "lane/lanes" of each event
};

const LayoutCase kLayouts[] = {
    {"apart", {{540, 600}, {600, 660}, {700, 720}}, "0/1 0/1 0/1"},
    {"all at once", {{540, 600}, {540, 600}, {550, 570}}, "0/3 1/3 2/3"},
    // The second lane frees first; the fourth event takes it, the fifth the lowest of two free.
    {"lowest free lane", {{540, 720}, {540, 600}, {570, 660}, {600, 660}, {660, 720}}, "0/3 1/3 2/3 1/3 1/3"},
    {"a group ends where the next starts", {{540, 600}, {550, 600}, {600, 630}}, "0/2 1/2 0/1"},
    {"a long event keeps its group open", {{540, 720}, {550, 560}, {600, 610}, {720, 730}}, "0/2 1/2 1/2 0/1"},
    {"no time still takes a sliver", {{540, 540}, {540, 540}, {541, 541}}, "0/2 1/2 0/1"},
};

TEST(EventLayout, EventsTakeTheLowestFreeLaneAndShareTheirGroupsWidth) {
    const QDate day(2024, 3, 6);
    for (const LayoutCase& c : kLayouts) {
        std::vector<EventOccurrence> occurrences;
        std::vector<size_t> ofDay;
        for (const Span& span : c.events) {
            ofDay.push_back(occurrences.size());
            occurrences.push_back({nullptr, EventType::None, -1, WallTime(day).addSecs(span.from * 60),
                                   WallTime(day).addSecs(span.to * 60)});
        }
        QStringList placed;
        for (const EventLane& lane : LayOutDay(occurrences, ofDay))
            placed << QStringLiteral("%1/%2").arg(lane.lane).arg(lane.lanes);
        EXPECT_EQ(placed.join(u' ').toStdString(), c.lanes) << c.name;
    }
}

TEST(EventLayout, OnlyTheDaysOwnEventsArePlaced) {
    const QDate day(2024, 3, 6);
    std::vector<EventOccurrence> occurrences;
    for (int hour : {8, 9, 9, 10})
        occurrences.push_back({nullptr, EventType::None, -1, WallTime(day, QTime(hour, 0)), WallTime(day, QTime(hour, 30))});
    const std::vector<EventLane> placed = LayOutDay(occurrences, {1, 3});
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].occurrence, 1u);
    EXPECT_EQ(placed[1].occurrence, 3u);
    EXPECT_EQ(placed[1].lane, 0);
}

}  // namespace
