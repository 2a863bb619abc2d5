/*
 * Does arithmetic on wall times of one zone. The constructor turns the zone's changes within ten
 * years of `near` into ranges of wall seconds, kept in the order the zone gives them.
 * `noChangeBetween` binary-searches those ranges. `addSecs` and `secsTo` use plain wall arithmetic
 * when no range lies between the two ends, and otherwise go through real instants.
 */
#include "WallClock.h"

#include "platform/scheduler/WallTime.h"

#include <algorithm>

namespace {
// Ten years either way: a few dozen changes, read once.
constexpr qint64 kKnownSpan = 3653LL * 86400;
}

WallClock::WallClock(const QTimeZone& zone, const QDateTime& near) : zone_(zone) {
    const qint64 centre = near.toSecsSinceEpoch();
    knownFrom_ = centre - kKnownSpan;
    knownTo_ = centre + kKnownSpan;
    // The offsets stay within a day of UTC: the instants below cover every wall time known.
    const QDateTime from = QDateTime::fromSecsSinceEpoch(knownFrom_ - 86400, Qt::UTC);
    const QDateTime to = QDateTime::fromSecsSinceEpoch(knownTo_ + 86400, Qt::UTC);
    int before = zone_.offsetFromUtc(from);
    for (const QTimeZone::OffsetData& change : zone_.transitions(from, to)) {
        const qint64 at = change.atUtc.toSecsSinceEpoch();
        // `a` is the change's wall second on the old clock and `b` on the new; going from +3600 to
        // +7200 at UTC second t gives the range [t+3600, t+7200], the skipped hour.
        const qint64 a = at + before, b = at + change.offsetFromUtc;
        changes_.push_back({std::min(a, b), std::max(a, b)});
        before = change.offsetFromUtc;
    }
}

bool WallClock::noChangeBetween(qint64 a, qint64 b) const {
    if (a > b) std::swap(a, b);
    // Outside the known span there is no change list, so false sends the caller to the zone.
    if (a < knownFrom_ || b > knownTo_) return false;
    // The first change not wholly before `a`: it must begin after `b`.
    const auto next = std::lower_bound(changes_.begin(), changes_.end(), a,
                                       [](const Change& change, qint64 t) { return change.last < t; });
    return next == changes_.end() || next->first > b;
}

QDateTime WallClock::addSecs(const QDateTime& wall, qint64 seconds) const {
    if (!wall.isValid()) return {};
    const QDateTime plain = wall.addSecs(seconds);
    if (noChangeBetween(wall.toSecsSinceEpoch(), plain.toSecsSinceEpoch())) return plain;
    // Real instant, then add, then back to wall time, so a skipped or repeated hour counts once.
    const QDateTime local = WallTimeToInstant(wall, zone_).addSecs(seconds).toTimeZone(zone_);
    return WallTime(local.date(), local.time());
}

qint64 WallClock::secsTo(const QDateTime& from, const QDateTime& to) const {
    if (noChangeBetween(from.toSecsSinceEpoch(), to.toSecsSinceEpoch())) return from.secsTo(to);
    return WallTimeToInstant(from, zone_).secsTo(WallTimeToInstant(to, zone_));
}

QDateTime WallClock::addDays(const QDateTime& wall, int days, const QTimeZone& calendar) const {
    if (days == 0) return wall;
    // In the clock's own zone, wall days are calendar days.
    if (!calendar.isValid() || calendar == zone_) return wall.addDays(days);
    const QDateTime here = WallTimeToInstant(wall, zone_).toTimeZone(calendar).addDays(days).toTimeZone(zone_);
    return WallTime(here.date(), here.time());
}
