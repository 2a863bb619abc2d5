/*
 * Splits a lead in minutes into whole days, moved on the calendar with addDays, and a rest moved
 * in seconds with addSecs; LatestStartDueBy applies both steps the other way round.
 */
#include "ReminderLead.h"

#include "platform/scheduler/WallClock.h"

#include <algorithm>
#include <climits>

namespace {
constexpr int kMinutesADay = 24 * 60;
}

QDateTime ReminderDue(const QDateTime& start, int minutes, const WallClock& clock, const QTimeZone& calendar) {
    return clock.addSecs(clock.addDays(start, -(minutes / kMinutesADay), calendar), -60LL * (minutes % kMinutesADay));
}

QDateTime LatestStartDueBy(const QDateTime& now, int minutes, const WallClock& clock, const QTimeZone& calendar) {
    return clock.addDays(clock.addSecs(now, 60LL * (minutes % kMinutesADay)), minutes / kMinutesADay, calendar);
}

int ReminderLeadTo(const QDateTime& start, const QDateTime& rings, const WallClock& clock) {
    const qint64 seconds = clock.secsTo(rings, start);
    if (seconds < 0) return -1;
    qint64 minutes = seconds / 60;
    // A lead of days counts them on the calendar: a clock change among them is taken back.
    if (minutes >= kMinutesADay && minutes <= INT_MAX)
        minutes += clock.secsTo(rings, ReminderDue(start, int(minutes), clock)) / 60;
    return int(std::clamp<qint64>(minutes, 0, INT_MAX));
}
