#pragma once
// A reminder's lead before its event's start, in minutes as EVENTOS keeps it (AvisoMinutos).
// Its whole days are calendar days, the rest real minutes: a reminder a day before rings at
// the same clock time the day before, one twelve hours before rings twelve hours before,
// whatever clock change lies between. A series repeating in a zone of its own counts the
// days on that zone's calendar.
#include <QDateTime>
#include <QTimeZone>

class WallClock;

// When a reminder `minutes` before `start` rings (wall times of the clock's zone); its days
// are days of `calendar` when that is valid.
QDateTime ReminderDue(const QDateTime& start, int minutes, const WallClock& clock, const QTimeZone& calendar = {});
// The latest start whose reminder `minutes` before it is due by `now`.
QDateTime LatestStartDueBy(const QDateTime& now, int minutes, const WallClock& clock, const QTimeZone& calendar = {});
// The lead that rings at `rings` before `start`: negative when `rings` comes after `start`.
int ReminderLeadTo(const QDateTime& start, const QDateTime& rings, const WallClock& clock);
