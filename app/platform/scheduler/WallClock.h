#pragma once
// Real time counted between wall times of one zone (see WallTime.h), for many times at
// once: the zone's clock changes around `near` are read when the clock is made, and two
// times with no change between them are as far apart as their wall times say, with no
// zone look-up. Times farther from `near` ask the zone.
#include <QDateTime>
#include <QTimeZone>

#include <vector>

class WallClock {
public:
    explicit WallClock(const QTimeZone& zone = QTimeZone::systemTimeZone(),
                       const QDateTime& near = QDateTime::currentDateTimeUtc());

    // The wall time `seconds` of real time after `wall` (before it when negative).
    QDateTime addSecs(const QDateTime& wall, qint64 seconds) const;
    // The real seconds from `from` to `to`.
    qint64 secsTo(const QDateTime& from, const QDateTime& to) const;
    // The wall time `days` days after `wall` on the calendar of `calendar` (the same clock
    // time there), or of this clock's zone when `calendar` is invalid.
    QDateTime addDays(const QDateTime& wall, int days, const QTimeZone& calendar = {}) const;

private:
    bool noChangeBetween(qint64 a, qint64 b) const;

    QTimeZone zone_;
    qint64 knownFrom_ = 0, knownTo_ = 0;   // wall seconds (a wall time read as UTC) the changes are known for
    struct Change {
        qint64 first, last;   // the wall times the change skips or repeats, from one side's clock to the other's
    };
    std::vector<Change> changes_;
};
