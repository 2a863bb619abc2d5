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

Iterator startIterator(const RecurrenceInfo& info, const QDateTime& patternStart, QString* error) {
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
    Iterator it(icalrecur_iterator_new(recurrence, floatingTime(patternStart)));
    icalerror_clear_errno();
    if (!it && error) *error = QStringLiteral("recurrence rule cannot be expanded: ") + QString::fromLatin1(rule);
    return it;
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
    if (indexes == OccurrenceIndexes::NotNeeded && !mayOccurIn(info, patternStart.date(), from.date(), to.date()))
        return true;
    Iterator it = startIterator(info, patternStart, error);
    if (!it) return false;
    // Skipping ahead saves iterating a long series from its start; libical cannot skip
    // over a counted rule, whose end depends on every occurrence before.
    const bool skip = indexes == OccurrenceIndexes::NotNeeded && from > patternStart &&
                      !info.toRRule().contains(QLatin1String("COUNT=")) &&
                      icalrecur_iterator_set_start(it.get(), floatingTime(from));
    for (int index = 0; index < kMaxIterations; ++index) {
        const icaltimetype next = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(next)) break;
        const QDateTime start = wallOf(next);
        if (start >= to) break;
        if (start >= from) out.push_back({skip ? -1 : index, start});
    }
    return true;
}

QDateTime OccurrenceStart(const RecurrenceInfo& info, const QDateTime& patternStart, int index) {
    if (index < 0 || index >= kMaxIterations) return {};
    Iterator it = startIterator(info, patternStart, nullptr);
    if (!it) return {};
    for (int i = 0;; ++i) {
        const icaltimetype next = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(next)) return {};
        if (i == index) return wallOf(next);
    }
}

int OccurrenceIndex(const RecurrenceInfo& info, const QDateTime& patternStart, const QDateTime& start) {
    Iterator it = startIterator(info, patternStart, nullptr);
    if (!it) return -1;
    for (int index = 0; index < kMaxIterations; ++index) {
        const icaltimetype next = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(next)) return -1;
        const QDateTime at = wallOf(next);
        if (at == start) return index;
        if (at > start) return -1;
    }
    return -1;
}

QDate NoOccurrenceAfter(const RecurrenceInfo& info, QDate patternStart) {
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
                                  const QDateTime& by, const std::function<bool(int index)>& skip) {
    OccurrenceTime latest{-1, {}};
    Iterator it = startIterator(info, patternStart, nullptr);
    if (!it) return latest;
    QDateTime from = after.isValid() ? after : patternStart.addSecs(-1);
    // A series that has ended holds its last occurrence anywhere before: it is walked.
    const QDate over = NoOccurrenceAfter(info, patternStart.date());
    if (const int span = daysHoldingAnOccurrence(info); span > 0 && !(over.isValid() && over <= by.date()))
        from = std::max(from, by.addDays(-span));
    const bool counted = bool(skip);
    const bool endsByCount = info.RRule.isEmpty() ? info.Count > 0 : info.RRule.contains(QLatin1String("COUNT="));
    const bool skipped = !counted && from > patternStart && !endsByCount &&
                         icalrecur_iterator_set_start(it.get(), floatingTime(from));
    const qint64 apart = 86400LL * daysBetweenOccurrencesAtLeast(info);
    for (int index = 0; index < kMaxIterations; ++index) {
        const icaltimetype next = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(next)) break;
        const QDateTime start = wallOf(next);
        if ((after.isValid() && start <= after) || (counted && skip(index))) continue;
        const OccurrenceTime time{skipped ? -1 : index, start};
        if (start > by) return latest.start.isValid() ? latest : time;
        latest = time;
        if (start.secsTo(by) < apart) break;
    }
    return latest;
}
