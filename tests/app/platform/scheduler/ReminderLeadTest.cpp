// When a reminder rings, around Madrid's clock changes of 31 March and 27 October 2024:
// hours are real hours, days are calendar days (of another zone, for a series of its own),
// and a clock made far from the times asks the zone and answers the same.
#include "platform/scheduler/ReminderLead.h"
#include "platform/scheduler/WallClock.h"
#include "platform/scheduler/WallTime.h"

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

const QTimeZone kMadridZone("Europe/Madrid");

QDateTime Wall(int m, int d, int h, int min = 0) { return WallTime(QDate(2024, m, d), QTime(h, min)); }

struct LeadCase {
    const char* name;
    QDateTime start;
    int minutes;
    QDateTime due;
    const char* calendar = nullptr;   // whose days count; the clock's own when null
};
const LeadCase kLeads[] = {
    {"a quarter of an hour", Wall(3, 5, 10), 15, Wall(3, 5, 9, 45)},
    {"twelve hours over the spring change", Wall(3, 31, 9), 720, Wall(3, 30, 20)},
    {"twelve hours over the autumn change", Wall(10, 27, 9), 720, Wall(10, 26, 22)},
    {"a day over the spring change", Wall(3, 31, 9), 1440, Wall(3, 30, 9)},
    {"a week over the autumn change", Wall(10, 30, 9), 7 * 1440, Wall(10, 23, 9)},
    {"a day and half an hour", Wall(3, 31, 9), 1470, Wall(3, 30, 8, 30)},
    {"into the hour the spring change skips", Wall(3, 31, 3, 10), 15, Wall(3, 31, 1, 55)},
    {"a day before a time that day does not have", Wall(4, 1, 2, 30), 1440, Wall(3, 31, 3, 30)},
    // 09:00 in New York on the Sunday its clocks went forward; a day before is 09:00 there
    // on Saturday, still an hour from Madrid's clock.
    {"a day on new york's calendar", Wall(3, 10, 14), 1440, Wall(3, 9, 15), "America/New_York"},
};

TEST(ReminderLead, HoursAreRealAndDaysAreCalendarDays) {
    const WallClock nearby(kMadridZone, QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC));
    const WallClock farAway(kMadridZone, QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC));
    for (const LeadCase& c : kLeads)
        for (const WallClock* clock : {&nearby, &farAway})
            EXPECT_EQ(ReminderDue(c.start, c.minutes, *clock, c.calendar ? QTimeZone(c.calendar) : QTimeZone()), c.due)
                << c.name << (clock == &farAway ? " (clock made far away)" : "");
}

// The lead found for an alarm's instant rings at that instant, however many days it spans.
TEST(ReminderLead, TheLeadToAnInstantRingsAtIt) {
    const WallClock clock(kMadridZone, QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC));
    for (const LeadCase& c : kLeads) {
        if (QString(c.name).contains("does not have") || c.calendar) continue;   // a moved due time; days of another calendar
        const int lead = ReminderLeadTo(c.start, c.due, clock);
        EXPECT_EQ(ReminderDue(c.start, lead, clock), c.due) << c.name << ": " << lead;
    }
    EXPECT_EQ(ReminderLeadTo(Wall(3, 31, 9), Wall(3, 29, 9), clock), 2 * 1440) << "two calendar days";
    EXPECT_EQ(ReminderLeadTo(Wall(3, 31, 9), Wall(3, 31, 9, 1), clock), -1) << "after the start";
}

}  // namespace
