#include "RecurrenceExpansion.h"

#include "platform/scheduler/RecurrenceWalk.h"
#include "platform/scheduler/WallTime.h"

#include <libical/ical.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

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

// A series' occurrences in order as local wall times, numbered from 0: the record's own
// kinds walked by RecurrenceWalk, a verbatim rule by libical's iterator, and its extra
// dates among them. Every question about a series' days goes through here, so the
// agenda, its reminders and the exported file never disagree on them.
class SeriesOccurrences {
public:
    SeriesOccurrences(const RecurrenceInfo& info, const QDateTime& patternStart, QString* error)
        : clock_(info), start_(clock_.toSeries(patternStart)), dates_(info.Dates) {
        if (!patternStart.isValid()) {
            if (error) *error = QStringLiteral("the pattern has no start");
            return;
        }
        if (RecurrenceWalk::Walks(info))
            walk_.emplace(info, start_.date());
        else
            startLibical(info.RRule.toLatin1(), error);
    }
    bool valid() const { return walk_ || iterator_; }
    bool zoned() const { return clock_.zoned(); }

    // The next occurrence; invalid after the last.
    QDateTime next() {
        if (dates_.empty()) return clock_.toLocal(nextOfRule());
        if (!pending_.isValid() && !ruleOver_) ruleOver_ = !(pending_ = nextOfRule()).isValid();
        QDateTime at;
        if (nextDate_ < dates_.size() && (!pending_.isValid() || dates_[nextDate_] < pending_)) {
            at = dates_[nextDate_++];
        } else if (pending_.isValid()) {
            at = std::exchange(pending_, QDateTime());
            // A date the rule gives too is one occurrence.
            while (nextDate_ < dates_.size() && dates_[nextDate_] == at) ++nextDate_;
        } else {
            return {};
        }
        ++merged_;
        return clock_.toLocal(at);
    }
    // The index of the occurrence next() gave; -1 once a skip lost count of them.
    int index() const {
        if (!dates_.empty()) return counting_ ? merged_ : -1;
        return walk_ ? walk_->index() : counting_ ? index_ : -1;
    }

    // Lets the occurrences begin at the first one on or after `from` (a local wall time)
    // when that is after the pattern's start; true when they do. With `keepCount`, only
    // while the indexes stay known: libical knows them only by iterating, and cannot skip
    // over a counted rule at all, whose end depends on every occurrence before.
    bool skipTo(const QDateTime& from, bool keepCount) {
        const QDateTime there = clock_.toSeries(from);
        if (!there.isValid() || there <= start_) return false;
        // The extra dates before `there` would have to be counted among the rule's.
        if (!dates_.empty() && keepCount) return false;
        if (walk_) {
            walk_->skipTo(there.date());
        } else if (keepCount || counted_ || !icalrecur_iterator_set_start(iterator_.get(), floatingTime(there))) {
            return false;
        }
        if (!dates_.empty()) {
            counting_ = false;
            pending_ = {};
            nextDate_ = size_t(std::lower_bound(dates_.begin(), dates_.end(), there) - dates_.begin());
        }
        if (!walk_) counting_ = false;
        return true;
    }

private:
    // The rule's next occurrence on the series' clock; invalid after its last.
    QDateTime nextOfRule() {
        if (walk_) {
            const QDate day = walk_->next();
            return day.isValid() ? WallTime(day, start_.time()) : QDateTime();
        }
        const icaltimetype next = icalrecur_iterator_next(iterator_.get());
        if (icaltime_is_null_time(next)) return {};
        ++index_;
        return wallOf(next);
    }

    void startLibical(const QByteArray& rule, QString* error) {
        icalerror_clear_errno();
        const icalrecurrencetype recurrence = icalrecurrencetype_from_string(rule.constData());
        if (recurrence.freq == ICAL_NO_RECURRENCE || icalerrno != ICAL_NO_ERROR) {
            icalerror_clear_errno();
            if (error) *error = QStringLiteral("recurrence rule not understood: ") + QString::fromLatin1(rule);
            return;
        }
        counted_ = recurrence.count > 0;
        iterator_.reset(icalrecur_iterator_new(recurrence, floatingTime(start_)));
        icalerror_clear_errno();
        if (!iterator_ && error) *error = QStringLiteral("recurrence rule cannot be expanded: ") + QString::fromLatin1(rule);
    }

    SeriesClock clock_;
    QDateTime start_;   // on the series' clock
    std::optional<RecurrenceWalk> walk_;
    Iterator iterator_;
    bool counted_ = false;   // the rule ends by a count
    bool counting_ = true;   // index_ (merged_ with extra dates) counts from the start
    int index_ = -1;
    const std::vector<QDateTime>& dates_;   // on the series' clock, in order
    size_t nextDate_ = 0;
    QDateTime pending_;      // the rule's next occurrence, not given yet
    bool ruleOver_ = false;
    int merged_ = -1;
};

}  // namespace

bool ExpandRecurrence(const RecurrenceInfo& info, const QDateTime& patternStart, const QDateTime& from,
                      const QDateTime& to, std::vector<OccurrenceTime>& out, QString* error,
                      OccurrenceIndexes indexes) {
    SeriesOccurrences series(info, patternStart, error);
    if (!series.valid()) return false;
    series.skipTo(from, indexes == OccurrenceIndexes::Counted);
    for (int i = 0; i < kMaxIterations; ++i) {
        const QDateTime start = series.next();
        if (!start.isValid() || start >= to) break;
        if (start >= from) out.push_back({series.index(), start});
    }
    return true;
}

QDateTime OccurrenceStart(const RecurrenceInfo& info, const QDateTime& patternStart, int index) {
    if (index < 0 || index >= kMaxIterations) return {};
    SeriesOccurrences series(info, patternStart, nullptr);
    if (!series.valid()) return {};
    for (;;) {
        const QDateTime start = series.next();
        if (!start.isValid() || series.index() == index) return start;
    }
}

int OccurrenceIndex(const RecurrenceInfo& info, const QDateTime& patternStart, const QDateTime& start) {
    SeriesOccurrences series(info, patternStart, nullptr);
    if (!series.valid()) return -1;
    series.skipTo(start, true);
    for (int i = 0; i < kMaxIterations; ++i) {
        const QDateTime at = series.next();
        if (!at.isValid() || at > start) return -1;
        if (at == start) return series.index();
    }
    return -1;
}
namespace {

QDate noOccurrenceAfterTheRule(const RecurrenceInfo& info, QDate patternStart);

QDate noOccurrenceAfterOnItsClock(const RecurrenceInfo& info, QDate patternStart) {
    const QDate bound = noOccurrenceAfterTheRule(info, patternStart);
    return bound.isValid() && !info.Dates.empty() ? std::max(bound, info.Dates.back().date().addDays(1)) : bound;
}

QDate noOccurrenceAfterTheRule(const RecurrenceInfo& info, QDate patternStart) {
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
    if (!info.RRule.isEmpty() || !info.Dates.empty()) return 0;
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
    SeriesOccurrences series(info, patternStart, nullptr);
    if (!series.valid()) return latest;
    QDateTime from = after.isValid() ? after : patternStart.addSecs(-1);
    // A series of another zone is a few hours nearer or farther on the local clock: a day
    // more to look back, a day less known to separate two occurrences.
    const int margin = series.zoned() ? 1 : 0;
    // A series that has ended holds its last occurrence anywhere before: it is walked.
    const QDate over = NoOccurrenceAfter(info, patternStart.date());
    if (const int span = daysHoldingAnOccurrence(info); span > 0 && !(over.isValid() && over <= by.date()))
        from = std::max(from, by.addDays(-span - margin));
    const bool counted = bool(skip);
    series.skipTo(from, counted);
    const qint64 apart = 86400LL * std::max(0, daysBetweenOccurrencesAtLeast(info) - margin);
    bool chosen = false;   // latest is the answer: only the one after it is still looked for
    for (int i = 0; i < kMaxIterations; ++i) {
        const QDateTime start = series.next();
        if (!start.isValid()) break;
        if ((after.isValid() && start <= after) || (counted && skip(series.index()))) continue;
        const OccurrenceTime time{series.index(), start};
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
