// python3-dateutil is the independent reader of the rules: its rrule expands each
// pattern, and its resolve_imaginary with the default fold turns wall times into
// instants. What it lists is what a calendar that reads our rules shows.
#include "../EventsDatabase.h"
#include "peers/RunProgram.h"
#include "platform/scheduler/RecurrenceExpansion.h"
#include "platform/scheduler/WallTime.h"

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Reads "rule TAB dtstart TAB from TAB to" lines; answers each with the occurrences
// starting in [from, to) as "index@yyyy-mm-ddTHH:MM" joined by blanks.
const char* const kExpand = R"(
import sys
from datetime import datetime
from dateutil.rrule import rrulestr
for line in sys.stdin.read().splitlines():
    rule, start, low, high = line.split('\t')
    fmt = '%Y-%m-%d %H:%M'
    dtstart, low, high = (datetime.strptime(t, fmt) for t in (start, low, high))
    out = []
    for i, t in enumerate(rrulestr(rule, dtstart=dtstart)):
        if t >= high: break
        if t >= low: out.append('%d@%s' % (i, t.strftime('%Y-%m-%dT%H:%M')))
    print(' '.join(out))
)";

// Expands with our code over [from, to) and writes each occurrence as index@yyyy-MM-ddTHH:mm,
// joined by blanks. This is the same shape kExpand prints, so one string comparison checks both
// the starts and their indexes in the series.
QString Ours(const RecurrenceInfo& info, const QDateTime& start, const QDateTime& from, const QDateTime& to) {
    std::vector<OccurrenceTime> times;
    EXPECT_TRUE(ExpandRecurrence(info, start, from, to, times));
    QStringList out;
    for (const auto& t : times) out << QString("%1@%2").arg(t.index).arg(t.start.toString("yyyy-MM-ddTHH:mm"));
    return out.join(u' ');
}

// Appends ':00' seconds to the cases' 'yyyy-mm-dd HH:MM' text before WallTimeFromValue reads it.
QDateTime Wall(const char* text) { return WallTimeFromValue(QString::fromLatin1(text) + ":00"); }

// The times stay as text because the same strings are sent to Python verbatim. The window is the
// half-open [from, to).
struct Case {
    const char* name;
    RecurrenceInfo info;
    const char* start;
    const char* from;
    const char* to;
};

// Count -1 leaves the series without a count. For a yearly kind, every is the month and years is
// the gap in years; for example, (Yearly, 6, Day, 15, ..., 2) means 15 June every 2 years.
RecurrenceInfo Info(int kind, int every, int dayType, int day, int occurDays = 0, int count = -1,
                    QDate finish = {}, int years = 1) {
    RecurrenceInfo info;
    info.Recurrence = kind;
    info.Periodicity = every;
    info.DayType = dayType;
    info.DayNumber = day;
    info.OccurDays = occurDays;
    info.Count = count;
    info.Finish = finish;
    info.YearPeriodicity = years;
    return info;
}

using R = RecurrenceInfo;
// The cases cover months of 29, 30 and 31 days, the leap day, nth and last of each kind, a count,
// an end date, and a window years after the start.
const Case kCases[] = {
    {"daily every 3 days", Info(R::Daily, 3, R::Day, 1), "2024-01-30 09:00", "2024-02-20 00:00", "2024-03-20 00:00"},
    {"every weekday", Info(R::Daily, 1, R::WeekDay, 1), "2024-03-01 08:30", "2024-03-01 00:00", "2024-03-20 00:00"},
    {"weekly every 2 weeks on Tue and Thu", Info(R::Weekly, 2, R::Day, 1, (1 << 2) | (1 << 4)),
     "2024-01-02 10:00", "2024-01-01 00:00", "2024-04-01 00:00"},
    {"weekly Mon Wed Fri, 10 times", Info(R::Weekly, 1, R::Day, 1, 0x2a, 10), "2024-03-04 18:00",
     "2024-01-01 00:00", "2025-01-01 00:00"},
    {"monthly on day 31", Info(R::Monthly, 1, R::Day, 31), "2024-01-31 12:00", "2024-01-01 00:00", "2025-01-01 00:00"},
    {"monthly on day 30", Info(R::Monthly, 1, R::Day, 30), "2024-01-30 12:00", "2024-01-01 00:00", "2024-07-01 00:00"},
    {"monthly on day 29 every 2 months", Info(R::Monthly, 2, R::Day, 29), "2023-12-29 12:00", "2023-12-01 00:00",
     "2025-01-01 00:00"},
    {"second Tuesday", Info(R::Monthly, 1, R::Tuesday, 2), "2024-01-09 10:00", "2024-01-01 00:00", "2024-12-31 00:00"},
    {"last Friday", Info(R::Monthly, 1, R::Friday, 5), "2024-01-26 10:00", "2024-01-01 00:00", "2024-12-31 00:00"},
    {"third weekday", Info(R::Monthly, 1, R::WeekDay, 3), "2024-01-03 10:00", "2024-01-01 00:00", "2024-12-31 00:00"},
    {"last weekend day every 3 months", Info(R::Monthly, 3, R::WeekEndDay, 5), "2024-03-31 10:00", "2024-01-01 00:00",
     "2025-12-31 00:00"},
    {"first day, any kind", Info(R::Monthly, 1, R::EveryDay, 1), "2024-01-01 07:00", "2024-01-01 00:00",
     "2024-06-30 00:00"},
    {"yearly 29 February", Info(R::Yearly, 2, R::Day, 29), "2024-02-29 00:00", "2024-01-01 00:00", "2033-01-01 00:00"},
    {"yearly last Sunday of October", Info(R::Yearly, 10, R::Sunday, 5), "2024-10-27 11:00", "2024-01-01 00:00",
     "2030-01-01 00:00"},
    {"every 2 years on 15 June, 4 times", Info(R::Yearly, 6, R::Day, 15, 0, 4, {}, 2), "2024-06-15 09:00",
     "2024-01-01 00:00", "2040-01-01 00:00"},
    {"daily to an end date", Info(R::Daily, 1, R::Day, 1, 0, 0, QDate(2024, 3, 10)), "2024-03-01 22:00",
     "2024-03-01 00:00", "2024-04-01 00:00"},
    {"window late in a long series", Info(R::Daily, 1, R::Day, 1), "2019-06-01 06:00", "2024-03-01 00:00",
     "2024-03-05 00:00"},
};

// All cases go to one Python run, one line each. Output line i answers case i, so the output order
// must follow the input order.
TEST(RecurrencePeer, ExpandsExactlyAsDateutil) {
    QByteArray input;
    for (const Case& c : kCases)
        input += (c.info.toRRule() + '\t' + c.start + '\t' + c.from + '\t' + c.to + '\n').toUtf8();
    const ProgramResult python = runProgram("/usr/bin/python3", {"-c", kExpand}, input);
    ASSERT_EQ(python.exitCode, 0) << python.err.toStdString();
    // split keeps an empty piece after the final newline, so the size check is at least, not
    // equal.
    const QStringList expected = python.out.split(u'\n');
    ASSERT_GE(expected.size(), int(std::size(kCases)));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        // An empty line means no occurrences in the window, and both sides would then agree
        // trivially.
        EXPECT_FALSE(expected[int(i)].isEmpty()) << c.name;
        EXPECT_EQ(Ours(c.info, Wall(c.start), Wall(c.from), Wall(c.to)), expected[int(i)]) << c.name;
    }
}

// Far into a series, counted or not, the walk moves to the shown period instead of going
// through every day from the pattern's start: a long window and weeks at many offsets must
// show the same.
TEST(RecurrencePeer, SkippingAheadFindsTheSameOccurrences) {
    // For each case there is one 120-day window 400 days in, plus 73 seven-day windows starting at
    // days 1, 12, ... 793 after the start.
    struct Window { const Case* c; QDateTime from, to; };
    std::vector<Window> windows;
    for (const Case& c : kCases) {
        const QDateTime far = Wall(c.start).addDays(400);
        windows.push_back({&c, far, far.addDays(120)});
        for (int offset = 1; offset < 800; offset += 11) windows.push_back({&c, Wall(c.start).addDays(offset),
                                                                             Wall(c.start).addDays(offset + 7)});
    }
    QByteArray input;
    for (const Window& w : windows)
        input += (w.c->info.toRRule() + '\t' + w.c->start + '\t' + w.from.toString("yyyy-MM-dd HH:mm") + '\t' +
                  w.to.toString("yyyy-MM-dd HH:mm") + '\n').toUtf8();
    const ProgramResult python = runProgram("/usr/bin/python3", {"-c", kExpand}, input);
    ASSERT_EQ(python.exitCode, 0) << python.err.toStdString();
    const QStringList expected = python.out.split(u'\n');
    ASSERT_GE(expected.size(), qsizetype(windows.size()));
    int withOccurrences = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        const Window& w = windows[i];
        std::vector<OccurrenceTime> times;
        // With NotNeeded, no indexes are asked for, so only the starts are compared. section(u'@',
        // 1) drops the index that Python prints.
        ASSERT_TRUE(ExpandRecurrence(w.c->info, Wall(w.c->start), w.from, w.to, times, nullptr,
                                     OccurrenceIndexes::NotNeeded));
        QStringList ours, theirs;
        for (const auto& t : times) ours << t.start.toString("yyyy-MM-ddTHH:mm");
        for (const QString& item : expected[int(i)].split(u' ', Qt::SkipEmptyParts)) theirs << item.section(u'@', 1);
        EXPECT_EQ(ours, theirs) << w.c->name << " from " << w.from.toString().toStdString();
        withOccurrences += !theirs.isEmpty();
    }
    // A counted series such as the ten-time weekly one ends within a month, so many windows are
    // empty by design; at least a quarter must hold something.
    EXPECT_GT(withOccurrences, int(windows.size()) / 4) << "the windows must hold occurrences to show anything";
}

// Reads "rule TAB dtstart TAB from TAB to TAB n" lines; answers each with the occurrences
// in [from, to) as kExpand does, a bar, and the n-th occurrence ("-" when there is none).
const char* const kExpandAndNth = R"(
import sys
from datetime import datetime
from itertools import islice
from dateutil.rrule import rrulestr
fmt = '%Y-%m-%d %H:%M'
for line in sys.stdin.read().splitlines():
    rule, start, low, high, n = line.split('\t')
    dtstart, low, high = (datetime.strptime(t, fmt) for t in (start, low, high))
    r = rrulestr(rule, dtstart=dtstart)
    out = []
    for i, t in enumerate(r):
        if t >= high: break
        if t >= low: out.append('%d@%s' % (i, t.strftime('%Y-%m-%dT%H:%M')))
    nth = next(islice(iter(r), int(n), None), None)
    print(' '.join(out) + '|' + (nth.strftime('%Y-%m-%dT%H:%M') if nth else '-'))
)";

// Series of every kind the editor makes, drawn at random (from a fixed seed, so a failure
// repeats): any days of the week every few weeks, Sundays among them, where the rule's
// Monday week start decides; the n-th or last day of each kind; starts that are not one of
// the pattern's days; counts, end days and none. The occurrences of a period far into the
// series, the n-th occurrence and its index back are what dateutil finds.
TEST(RecurrencePeer, SeriesOfEveryKindAtRandomRepeatAsDateutilRepeatsThem) {
    // nth is a 0-based position in the series, below 30. It is asked of OccurrenceStart and
    // checked back through OccurrenceIndex.
    struct Drawn { RecurrenceInfo info; QDateTime start, from, to; int nth; };
    // A fixed seed makes all 400 draws the same on every run.
    std::mt19937 random(20261214);
    const auto below = [&](int n) { return int(random() % unsigned(n)); };
    std::vector<Drawn> drawn;
    for (int i = 0; i < 400; ++i) {
        RecurrenceInfo info;
        // i % 4 cycles the four kinds, 100 series each.
        info.Recurrence = i % 4;
        info.Periodicity = 1 + below(3);
        if (info.Recurrence == R::Daily && below(3) == 0) info.DayType = R::WeekDay;
        // 1 + below(127) gives 1..127, every non-empty set of the seven day bits.
        if (info.Recurrence == R::Weekly) info.OccurDays = 1 + below(127);
        if (info.Recurrence >= R::Monthly) {
            info.DayType = below(2) ? R::Day : R::EveryDay + below(R::Saturday);
            // This is a day of the month from 1 to 31, or an ordinal from 1 to 5, where 5 means
            // the last.
            info.DayNumber = info.DayType == R::Day ? 1 + below(31) : 1 + below(5);
        }
        if (info.Recurrence == R::Yearly) {
            // For yearly series, Periodicity is the month (1 to 12) and YearPeriodicity is a gap
            // of one or two years.
            info.Periodicity = 1 + below(12);
            info.YearPeriodicity = 1 + below(2);
        }
        // Starts fall anywhere in about 2500 days from 2020, on a quarter hour. They are therefore
        // often not one of the pattern's days, and Python gets the same wall time as its dtstart.
        const QDateTime start = WallTime(QDate(2020, 1, 1).addDays(below(2500)), QTime(below(24), below(4) * 15));
        // About a third of the series get a count of 1 to 40, a third get an end day up to 899
        // days after the start (with Count 0), and a third get no end.
        switch (below(3)) {
        case 0: info.Count = 1 + below(40); break;
        case 1: info.Count = 0; info.Finish = start.date().addDays(below(900)); break;
        default: break;
        }
        // The period begins between 30 days before the start and 1169 days after it, and lasts 20
        // to 119 days.
        const QDateTime from = start.addDays(below(1200) - 30);
        drawn.push_back({info, start, from, from.addDays(20 + below(100)), below(30)});
    }
    QByteArray input;
    const auto text = [](const QDateTime& t) { return t.toString("yyyy-MM-dd HH:mm"); };
    for (const Drawn& d : drawn)
        input += (d.info.toRRule() + '\t' + text(d.start) + '\t' + text(d.from) + '\t' + text(d.to) + '\t' +
                  QString::number(d.nth) + '\n').toUtf8();
    const ProgramResult python = runProgram("/usr/bin/python3", {"-c", kExpandAndNth}, input);
    ASSERT_EQ(python.exitCode, 0) << python.err.toStdString();
    const QStringList expected = python.out.split(u'\n');
    ASSERT_GE(expected.size(), qsizetype(drawn.size()));
    int withOccurrences = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        const Drawn& d = drawn[i];
        const std::string rule = d.info.toRRule().toStdString() + " from " + text(d.start).toStdString();
        // Python prints the listing, a '|', and then the n-th start; section splits the line at
        // the bar.
        const QString listed = expected[int(i)].section(u'|', 0, 0), nth = expected[int(i)].section(u'|', 1);
        EXPECT_EQ(Ours(d.info, d.start, d.from, d.to), listed) << rule << " over " << text(d.from).toStdString();
        std::vector<OccurrenceTime> uncounted;
        // The same period without indexes must list the same starts.
        ASSERT_TRUE(ExpandRecurrence(d.info, d.start, d.from, d.to, uncounted, nullptr, OccurrenceIndexes::NotNeeded));
        QStringList starts;
        for (const auto& t : uncounted) starts << t.start.toString("yyyy-MM-ddTHH:mm");
        QStringList theirs;
        for (const QString& item : listed.split(u' ', Qt::SkipEmptyParts)) theirs << item.section(u'@', 1);
        EXPECT_EQ(starts, theirs) << rule << ", no index needed";
        // An invalid time must match Python's '-' for a series that ends before position nth.
        const QDateTime ours = OccurrenceStart(d.info, d.start, d.nth);
        EXPECT_EQ(ours.isValid() ? ours.toString("yyyy-MM-ddTHH:mm") : QString("-"), nth) << rule << " #" << d.nth;
        if (ours.isValid()) {
            // Only a found start can be mapped back, and its index must be nth again.
            EXPECT_EQ(OccurrenceIndex(d.info, d.start, ours), d.nth) << rule;
        }
        withOccurrences += !theirs.isEmpty();
    }
    // More than a third of the draws must list occurrences, or random ends and periods could leave
    // the comparisons empty.
    EXPECT_GT(withOccurrences, int(drawn.size()) / 3) << "the periods must hold occurrences to show anything";
}

// The series is a last-Friday one that runs eight times. The test deletes its third occurrence and
// moves its sixth. What the view then lists must be dateutil's list with those two removed and the
// moved one appended under its index.
TEST(RecurrencePeer, DeletedAndChangedOccurrencesLeaveTheRestAsDateutilListsThem) {
    EventsDatabase db;
    EventStorageView view(db.storage());
    SchedulerEvent pattern = view.CreateEvent();
    pattern.SetCaption("Último viernes");
    pattern.SetType(EventType::Pattern);
    pattern.SetTimes(Wall("2024-01-26 10:00"), Wall("2024-01-26 11:00"));
    // Every month on the fifth, meaning last, Friday, eight times: the last Fridays from January
    // to August 2024.
    const RecurrenceInfo info = Info(R::Monthly, 1, R::Friday, 5, 0, 8);
    pattern.SetRecurrence(info);
    ASSERT_TRUE(view.Post(pattern));
    const QDateTime from = Wall("2024-01-01 00:00"), to = Wall("2025-01-01 00:00");
    auto shown = view.Occurrences(from, to);
    ASSERT_EQ(shown.size(), 8u);
    ASSERT_TRUE(view.DeleteOccurrence(shown[2]));
    shown = view.Occurrences(from, to);   // a write invalidates what was shown before
    // With index 2 deleted, position 4 holds index 5; indexes keep counting the deleted
    // occurrence.
    ASSERT_EQ(shown[4].index, 5);
    SchedulerEvent changed = *shown[4].event;
    changed.SetTimes(Wall("2024-12-24 10:00"), Wall("2024-12-24 11:00"));
    ASSERT_TRUE(view.PostOccurrence(shown[4], changed));
    ASSERT_TRUE(db.storage().Refresh());

    const ProgramResult python = runProgram(
        "/usr/bin/python3", {"-c", kExpand},
        (info.toRRule() + "\t2024-01-26 10:00\t2024-01-01 00:00\t2025-01-01 00:00\n").toUtf8());
    ASSERT_EQ(python.exitCode, 0) << python.err.toStdString();
    QStringList expected = python.out.trimmed().split(u' ');
    ASSERT_EQ(expected.size(), 8);
    // Index 5 is removed before index 2, so the first removal does not shift the position of the
    // second.
    expected.removeAt(5);
    expected.removeAt(2);
    // The moved occurrence keeps index 5 and comes last, because 24 December is after August's
    // last Friday.
    expected << "5@2024-12-24T10:00";
    QStringList ours;
    for (const auto& o : view.Occurrences(from, to))
        ours << QString("%1@%2").arg(o.index).arg(o.start.toString("yyyy-MM-ddTHH:mm"));
    EXPECT_EQ(ours, expected);
}

// Wall times to UTC under Europe/Madrid, across the changes of 31 March and 27 October 2024.
const char* const kInstants = R"(
import sys
from datetime import datetime
from dateutil import tz
from dateutil.rrule import rrule, DAILY
madrid, utc = tz.gettz('Europe/Madrid'), tz.UTC
for start in sys.argv[1:]:
    dtstart = datetime.strptime(start, '%Y-%m-%d %H:%M')
    for t in rrule(DAILY, count=4, dtstart=dtstart):
        local = tz.resolve_imaginary(t.replace(tzinfo=madrid))
        print(local.astimezone(utc).strftime('%Y-%m-%d %H:%M'))
)";

// Four daily 02:30 wall times from 29 March and from 25 October must map to the UTC instants that
// dateutil gives. The third day of each run falls in the skipped hour or the repeated hour.
TEST(RecurrencePeer, DaylightSavingChangesGiveDateutilsInstants) {
    const char* starts[] = {"2024-03-29 02:30", "2024-10-25 02:30"};
    // The script takes its starts as arguments, so it gets no input; TZ is set for the child
    // process.
    const ProgramResult python =
        runProgram("/usr/bin/python3", {"-c", kInstants, starts[0], starts[1]}, {}, 60000, {"TZ=Europe/Madrid"});
    ASSERT_EQ(python.exitCode, 0) << python.err.toStdString();
    const QTimeZone madrid("Europe/Madrid");
    ASSERT_TRUE(madrid.isValid());
    RecurrenceInfo daily;
    QStringList ours;
    for (const char* start : starts) {
        std::vector<OccurrenceTime> times;
        // A default RecurrenceInfo repeats daily, and the four-day window must yield the four days
        // that Python lists.
        ASSERT_TRUE(ExpandRecurrence(daily, Wall(start), Wall(start), Wall(start).addDays(4), times));
        // Each wall time becomes a Madrid instant and must print as the UTC time that Python
        // prints.
        for (const auto& t : times) ours << WallTimeToInstant(t.start, madrid).toString("yyyy-MM-dd HH:mm");
    }
    EXPECT_EQ(ours.join(u'\n'), python.out.trimmed());
    // The gap's 02:30 is 03:30 summer time; the repeated 02:30 the first, summer one.
    EXPECT_TRUE(ours.contains("2024-03-31 01:30"));
    // Madrid summer time is UTC+2: the gap's 03:30 is 01:30 UTC, and the repeated 02:30 in summer
    // time is 00:30 UTC.
    EXPECT_TRUE(ours.contains("2024-10-27 00:30"));
}

}  // namespace

// Reads "rule TAB dtstart TAB after TAB by" lines (after "-" for none); answers each with the
// latest occurrence in (after, by], or when there is none the first after by, or "-", and
// the occurrence after that one (or "-").
const char* const kLatestBy = R"(
import sys
from datetime import datetime
from dateutil.rrule import rrulestr
fmt = '%Y-%m-%d %H:%M'
for line in sys.stdin.read().splitlines():
    rule, start, after, by = line.split('\t')
    r = rrulestr(rule, dtstart=datetime.strptime(start, fmt))
    by = datetime.strptime(by, fmt)
    after = None if after == '-' else datetime.strptime(after, fmt)
    latest = r.before(by, inc=True)
    if latest is None or (after is not None and latest <= after):
        latest = r.after(by)
    following = r.after(latest) if latest else None
    print(' '.join(t.strftime('%Y-%m-%dT%H:%M') if t else '-' for t in (latest, following)))
)";

// What a reminder looks for: the occurrence due by a moment after the last dismissed one,
// found from near the moment without walking the series, at many moments; and, in the same
// walk, the one after it, which the reminder moves to next.
TEST(RecurrencePeer, TheLatestOccurrenceByAMomentIsDateutils) {
    // An invalid after means there is none, and it is sent to Python as '-'.
    struct Ask { const Case* c; QDateTime after, by; };
    std::vector<Ask> asks;
    for (const Case& c : kCases)
        for (int offset = -3; offset < 700; offset += 13) {
            // Moments run from 3 days before the start to 699 days after it. The time of day is
            // shifted by offset*337 seconds, which is -1011 s at offset -3, so the moments are not
            // all on the start's clock time.
            const QDateTime by = Wall(c.start).addDays(offset).addSecs(offset * 337 % 86400);
            asks.push_back({&c, QDateTime(), by});
            // The second ask of each pair sets after to -(offset % 40) - 1 days from by: 1 to 40
            // days before it for offsets of 0 or more, and 2 days after it at offset -3, where -3
            // % 40 is -3.
            asks.push_back({&c, by.addDays(-(offset % 40) - 1), by});
        }
    QByteArray input;
    for (const Ask& a : asks)
        input += (a.c->info.toRRule() + '\t' + a.c->start + '\t' +
                  (a.after.isValid() ? a.after.toString("yyyy-MM-dd HH:mm") : QString("-")) + '\t' +
                  a.by.toString("yyyy-MM-dd HH:mm") + '\n').toUtf8();
    const ProgramResult python = runProgram("/usr/bin/python3", {"-c", kLatestBy}, input);
    ASSERT_EQ(python.exitCode, 0) << python.err.toStdString();
    const QStringList expected = python.out.split(u'\n');
    ASSERT_GE(expected.size(), qsizetype(asks.size()));
    for (size_t i = 0; i < asks.size(); ++i) {
        const Ask& a = asks[i];
        const auto text = [](const OccurrenceTime& t) {
            return t.start.isValid() ? t.start.toString("yyyy-MM-ddTHH:mm") : QString("-");
        };
        // following is filled only by the second call.
        OccurrenceTime following;
        const OccurrenceTime found = LatestOccurrenceBy(a.c->info, Wall(a.c->start), a.after, a.by);
        // Asking for the following occurrence must not change which latest occurrence is found.
        const OccurrenceTime again = LatestOccurrenceBy(a.c->info, Wall(a.c->start), a.after, a.by, {}, &following);
        EXPECT_EQ(text(found), expected[int(i)].section(u' ', 0, 0))
            << a.c->name << " by " << a.by.toString().toStdString() << " after " << a.after.toString().toStdString();
        // Python's whole line, 'latest following' with '-' for none, must match.
        EXPECT_EQ(text(again) + u' ' + text(following), expected[int(i)])
            << a.c->name << " by " << a.by.toString().toStdString() << " after " << a.after.toString().toStdString();
    }
}
