#include "RecurrenceExpansion.h"

#include "platform/scheduler/WallTime.h"

#include <libical/ical.h>

#include <memory>

namespace {

// A rule that keeps producing nothing in range gives up after this many occurrences.
constexpr int kMaxIterations = 500000;

icaltimetype floatingTime(const QDateTime& wall) {
    icaltimetype t = icaltime_null_time();
    t.year = wall.date().year();
    t.month = wall.date().month();
    t.day = wall.date().day();
    t.hour = wall.time().hour();
    t.minute = wall.time().minute();
    t.second = wall.time().second();
    t.is_date = 0;
    t.zone = nullptr;
    return t;
}

QDateTime wallOf(const icaltimetype& t) {
    return WallTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

struct IteratorFree {
    void operator()(icalrecur_iterator* it) const { icalrecur_iterator_free(it); }
};
using Iterator = std::unique_ptr<icalrecur_iterator, IteratorFree>;

// The clock a series counts its occurrences on. A series of its own zone is iterated in
// that zone's wall times and each occurrence becomes the local wall time of its instant;
// a local series (or one whose zone is unknown here, or is the local one) is iterated
// in local wall times as they are.
class SeriesClock {
public:
    explicit SeriesClock(const RecurrenceInfo& info) {
        if (info.TimeZone.isEmpty()) return;
        const QTimeZone zone(info.TimeZone.toUtf8());
        const QTimeZone local = QTimeZone::systemTimeZone();
        if (!zone.isValid() || zone == local || zone.id() == local.id()) return;
        zone_ = zone;
        local_ = local;
    }
    bool zoned() const { return zone_.isValid(); }
    QDateTime toSeries(const QDateTime& localWall) const { return zoned() ? convert(localWall, local_, zone_) : localWall; }
    QDateTime toLocal(const QDateTime& seriesWall) const { return zoned() ? convert(seriesWall, zone_, local_) : seriesWall; }

private:
    static QDateTime convert(const QDateTime& wall, const QTimeZone& from, const QTimeZone& to) {
        if (!wall.isValid()) return wall;
        const QDateTime there = WallTimeToInstant(wall, from).toTimeZone(to);
        return WallTime(there.date(), there.time());
    }

    QTimeZone zone_, local_;
};

// Local wall times of the occurrences an iterator gives.
QDateTime nextStart(icalrecur_iterator* it, const SeriesClock& clock) {
    const icaltimetype next = icalrecur_iterator_next(it);
    return icaltime_is_null_time(next) ? QDateTime() : clock.toLocal(wallOf(next));
}

Iterator startIterator(const RecurrenceInfo& info, const SeriesClock& clock, const QDateTime& patternStart,
                       QString* error) {
    if (!patternStart.isValid()) {
        if (error) *error = QStringLiteral("the pattern has no start");
        return nullptr;
    }
    const QByteArray rule = info.toRRule().toLatin1();
    icalerror_clear_errno();
    const icalrecurrencetype recurrence = icalrecurrencetype_from_string(rule.constData());
    if (recurrence.freq == ICAL_NO_RECURRENCE || icalerrno != ICAL_NO_ERROR) {
        icalerror_clear_errno();
        if (error) *error = QStringLiteral("recurrence rule not understood: ") + QString::fromLatin1(rule);
        return nullptr;
    }
    Iterator it(icalrecur_iterator_new(recurrence, floatingTime(clock.toSeries(patternStart))));
    icalerror_clear_errno();
    if (!it && error) *error = QStringLiteral("recurrence rule cannot be expanded: ") + QString::fromLatin1(rule);
    return it;
}

// Lets the iteration begin at the first occurrence on or after `from` (a local wall time).
bool skipTo(icalrecur_iterator* it, const SeriesClock& clock, const QDateTime& from) {
    return icalrecur_iterator_set_start(it, floatingTime(clock.toSeries(from)));
}

// The day of month `first` a monthly or yearly pattern falls on.
QDate dayInMonth(const RecurrenceInfo& info, QDate first) {
    const int days = first.daysInMonth();
    if (info.DayType == RecurrenceInfo::Day) return first.addDays(std::clamp(info.DayNumber, 1, days) - 1);
    auto fits = [&](QDate d) {
        const int weekDay = d.dayOfWeek() % 7;   // Sunday 0
        switch (info.DayType) {
        case RecurrenceInfo::EveryDay: return true;
        case RecurrenceInfo::WeekDay: return weekDay >= 1 && weekDay <= 5;
        case RecurrenceInfo::WeekEndDay: return weekDay == 0 || weekDay == 6;
        default: return weekDay == info.DayType - RecurrenceInfo::Sunday;
        }
    };
    const bool last = info.DayNumber <= 0 || info.DayNumber >= 5;
    int seen = 0;
    for (int i = 0; i < days; ++i) {
        const QDate d = last ? first.addDays(days - 1 - i) : first.addDays(i);
        if (fits(d) && (last || ++seen == info.DayNumber)) return d;
    }
    return {};
}

// False only when a monthly or yearly pattern surely starts no occurrence on the days
// from..to: the day it falls on in each month they touch lies outside them. Lets a shown
// week pass over the many patterns that have nothing in it without starting libical.
bool mayOccurIn(const RecurrenceInfo& info, QDate patternStart, QDate from, QDate to) {
    if (!info.RRule.isEmpty() || info.Recurrence == RecurrenceInfo::Daily || info.Recurrence == RecurrenceInfo::Weekly)
        return true;
    const int startMonth = patternStart.year() * 12 + patternStart.month() - 1;
    const int firstMonth = from.year() * 12 + from.month() - 1, lastMonth = to.year() * 12 + to.month() - 1;
    if (lastMonth - firstMonth > 14) return true;
    for (int month = firstMonth; month <= lastMonth; ++month) {
        const QDate first(month / 12, month % 12 + 1, 1);
        if (info.Recurrence == RecurrenceInfo::Monthly) {
            if ((month - startMonth) % std::max(1, info.Periodicity) != 0) continue;
        } else if (first.month() != info.Periodicity ||
                   (first.year() - patternStart.year()) % std::max(1, info.YearPeriodicity) != 0) {
            continue;
        }
        const QDate day = dayInMonth(info, first);
        if (day.isValid() && day >= from && day <= to) return true;
    }
    return false;
}

}  // namespace

bool ExpandRecurrence(const RecurrenceInfo& info, const QDateTime& patternStart, const QDateTime& from,
                      const QDateTime& to, std::vector<OccurrenceTime>& out, QString* error,
                      OccurrenceIndexes indexes) {
    const SeriesClock clock(info);
    // A series of another zone may fall on the day before or after on the local clock.
    const int margin = clock.zoned() ? 1 : 0;
    if (indexes == OccurrenceIndexes::NotNeeded &&
        !mayOccurIn(info, patternStart.date(), from.date().addDays(-margin), to.date().addDays(margin)))
        return true;
    Iterator it = startIterator(info, clock, patternStart, error);
    if (!it) return false;
    // Skipping ahead saves iterating a long series from its start; libical cannot skip
    // over a counted rule, whose end depends on every occurrence before.
    const bool skip = indexes == OccurrenceIndexes::NotNeeded && from > patternStart &&
                      !info.toRRule().contains(QLatin1String("COUNT=")) &&
                      skipTo(it.get(), clock, from);
    for (int index = 0; index < kMaxIterations; ++index) {
        const QDateTime start = nextStart(it.get(), clock);
        if (!start.isValid() || start >= to) break;
        if (start >= from) out.push_back({skip ? -1 : index, start});
    }
    return true;
}

QDateTime OccurrenceStart(const RecurrenceInfo& info, const QDateTime& patternStart, int index) {
    if (index < 0 || index >= kMaxIterations) return {};
    const SeriesClock clock(info);
    Iterator it = startIterator(info, clock, patternStart, nullptr);
    if (!it) return {};
    for (int i = 0;; ++i) {
        const icaltimetype next = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(next)) return {};
        if (i == index) return clock.toLocal(wallOf(next));
    }
}

int OccurrenceIndex(const RecurrenceInfo& info, const QDateTime& patternStart, const QDateTime& start) {
    const SeriesClock clock(info);
    Iterator it = startIterator(info, clock, patternStart, nullptr);
    if (!it) return -1;
    for (int index = 0; index < kMaxIterations; ++index) {
        const QDateTime at = nextStart(it.get(), clock);
        if (!at.isValid()) return -1;
        if (at == start) return index;
        if (at > start) return -1;
    }
    return -1;
}

namespace {

QDate noOccurrenceAfterOnItsClock(const RecurrenceInfo& info, QDate patternStart) {
    if (!info.RRule.isEmpty() || info.Count < 0 || !patternStart.isValid()) return {};
    if (info.Count == 0) return info.Finish.isValid() ? info.Finish.addDays(1) : QDate();
    const qint64 count = info.Count;
    const qint64 every = std::max(1, info.Periodicity);
    switch (info.Recurrence) {
    case RecurrenceInfo::Daily:
        // Weekdays: every full week holds five.
        return info.DayType == RecurrenceInfo::WeekDay ? patternStart.addDays((count / 5 + 1) * 7 + 1)
                                                       : patternStart.addDays(count * every + 1);
    case RecurrenceInfo::Weekly: {
        const qint64 perWeek = std::max(1, __builtin_popcount(unsigned(info.OccurDays)));
        return patternStart.addDays(((count + perWeek - 1) / perWeek + 1) * every * 7 + 1);
    }
    case RecurrenceInfo::Monthly:
        return patternStart.addMonths(int(std::min<qint64>((count + 1) * every, 120000)));
    default:
        return patternStart.addYears(int(std::min<qint64>((count + 1) * std::max(1, info.YearPeriodicity), 9000)));
    }
}

}  // namespace

QDate NoOccurrenceAfter(const RecurrenceInfo& info, QDate patternStart) {
    const QDate bound = noOccurrenceAfterOnItsClock(info, patternStart);
    // The last occurrence of a series of another zone may fall on the next local day.
    return bound.isValid() && !info.TimeZone.isEmpty() ? bound.addDays(1) : bound;
}

namespace {

// A span of days that holds at least one occurrence of a running pattern: the search for
// the last one before a moment can begin this far back. 0 when none is known.
int daysHoldingAnOccurrence(const RecurrenceInfo& info) {
    if (!info.RRule.isEmpty()) return 0;
    const int every = std::max(1, info.Periodicity);
    switch (info.Recurrence) {
    case RecurrenceInfo::Daily: return info.DayType == RecurrenceInfo::WeekDay ? 3 : every;
    case RecurrenceInfo::Weekly: return every * 7;
    // The k-th weekday of a month moves by up to six days from one month to the next.
    case RecurrenceInfo::Monthly: return every * 31 + 7;
    default: return std::max(1, info.YearPeriodicity) * 366 + 7;
    }
}

// Fewer days than this never separate two occurrences: once one is found that close to a
// moment, no later one starts by then. 0 when occurrences may fall on consecutive days.
int daysBetweenOccurrencesAtLeast(const RecurrenceInfo& info) {
    if (!info.RRule.isEmpty()) return 0;
    const int every = std::max(1, info.Periodicity);
    switch (info.Recurrence) {
    case RecurrenceInfo::Daily: return info.DayType == RecurrenceInfo::WeekDay ? 0 : every;
    case RecurrenceInfo::Weekly: return __builtin_popcount(unsigned(info.OccurDays & 0x7f)) == 1 ? every * 7 : 0;
    case RecurrenceInfo::Monthly: return every * 27;
    default: return std::max(1, info.YearPeriodicity) * 364;
    }
}

}  // namespace

OccurrenceTime LatestOccurrenceBy(const RecurrenceInfo& info, const QDateTime& patternStart, const QDateTime& after,
                                  const QDateTime& by, const std::function<bool(int index)>& skip,
                                  OccurrenceTime* following) {
    OccurrenceTime latest{-1, {}};
    if (following) *following = {-1, {}};
    const SeriesClock clock(info);
    Iterator it = startIterator(info, clock, patternStart, nullptr);
    if (!it) return latest;
    QDateTime from = after.isValid() ? after : patternStart.addSecs(-1);
    // A series of another zone is a few hours nearer or farther on the local clock: a day
    // more to look back, a day less known to separate two occurrences.
    const int margin = clock.zoned() ? 1 : 0;
    // A series that has ended holds its last occurrence anywhere before: it is walked.
    const QDate over = NoOccurrenceAfter(info, patternStart.date());
    if (const int span = daysHoldingAnOccurrence(info); span > 0 && !(over.isValid() && over <= by.date()))
        from = std::max(from, by.addDays(-span - margin));
    const bool counted = bool(skip);
    const bool endsByCount = info.RRule.isEmpty() ? info.Count > 0 : info.RRule.contains(QLatin1String("COUNT="));
    const bool skipped = !counted && from > patternStart && !endsByCount && skipTo(it.get(), clock, from);
    const qint64 apart = 86400LL * std::max(0, daysBetweenOccurrencesAtLeast(info) - margin);
    bool chosen = false;   // latest is the answer: only the one after it is still looked for
    for (int index = 0; index < kMaxIterations; ++index) {
        const QDateTime start = nextStart(it.get(), clock);
        if (!start.isValid()) break;
        if ((after.isValid() && start <= after) || (counted && skip(index))) continue;
        const OccurrenceTime time{skipped ? -1 : index, start};
        if (chosen || start > by) {
            if (latest.start.isValid()) {
                if (following) *following = time;
                return latest;
            }
            latest = time;   // none by then: the first after
            if (!following) return latest;
            chosen = true;
            continue;
        }
        latest = time;
        if (!following && start.secsTo(by) < apart) break;
    }
    return latest;
}
