// (a) 20,000 events, a third of them recurring: the store loads them from EVENTOS,
//     expands March 2024 and lays out its busiest week; against libical parsing the same
//     events as an .ics text and expanding the same month, in the same run (goal <= 1.5x).
// (c) The reminder service's scan at start over the 20,000 events, every one with its
//     reminder on; against libical finding the next occurrence of the same rules.
// (b) The agenda window opened offscreen over 100,000 events with its week view painted;
//     against a bare QSqlQueryModel fetching all of EVENTOS into a QTableView (goals
//     <= 1.5x and <= 0.5 s).
#include "agenda/UnitBrimScheduler.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/scheduler/EventLayout.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/scheduler/WallTime.h"

#include <QApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include "../AgendaEvents.h"
#include "../BareQueryModel.h"
#include "../RatioReporter.h"

#include <cstdio>
#include <map>

namespace {

constexpr int kSmall = 20000;
constexpr int kLarge = 100000;
// The window is half-open, from 1 March 2024 up to but not including 1 April; LibicalMonth counts
// an occurrence when it starts before kMonthEnd and ends after kMonthStart, so an event from 29
// February 23:00 to 1 March 01:00 counts.
const QDateTime kMonthStart = WallTime(QDate(2024, 3, 1));
const QDateTime kMonthEnd = WallTime(QDate(2024, 4, 1));

// One VEVENT per event with CRLF line ends, numbered n in input order. DTSTART and DTEND carry no
// zone, and DTEND is the start plus minutes*60 seconds. For example, a 45-minute event at
// 2024-03-05 09:30 gives DTSTART:20240305T093000 and DTEND:20240305T101500. Only events marked
// recurring get an RRULE line.
QByteArray Ics(const std::vector<Generated>& events) {
    QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//agenda//ES\r\n";
    int n = 0;
    for (const Generated& e : events) {
        ics += "BEGIN:VEVENT\r\nUID:" + QByteArray::number(n) + "@bench\r\nSUMMARY:Evento " + QByteArray::number(n) +
               "\r\nLOCATION:Sala " + QByteArray::number(n % 7) + "\r\nDESCRIPTION:Notas\r\nDTSTART:" +
               e.start.toString("yyyyMMddTHHmmss").toLatin1() + "\r\nDTEND:" +
               e.start.addSecs(e.minutes * 60).toString("yyyyMMddTHHmmss").toLatin1() + "\r\n";
        if (e.recurring) ics += "RRULE:" + e.recurrence.toRRule().toLatin1() + "\r\n";
        ics += "END:VEVENT\r\n";
        ++n;
    }
    return ics + "END:VCALENDAR\r\n";
}

// Set by main before any benchmark runs. An expectedInMonth of 0 turns off the month check in
// BM_MonthOf20000_Store.
Connection* smallDb = nullptr;
Connection* largeDb = nullptr;
QByteArray smallIcs;
size_t expectedInMonth = 0;

// Each iteration makes a fresh Dataset and refreshes its store, so loading from the database is
// timed along with the expansion and the layout.
void BM_MonthOf20000_Store(benchmark::State& state) {
    for (auto _ : state) {
        Dataset query(smallDb);
        query.setSql(QStringLiteral("SELECT * FROM EVENTOS"));
        EventStorage& storage = EventStorage::Of(query);
        if (!storage.Refresh()) state.SkipWithError("load failed");
        const auto month = storage.Occurrences(kMonthStart, kMonthEnd);
        // The busiest week: the Monday-to-Sunday week with most occurrences.
        std::map<QDate, std::vector<size_t>> byDay;
        // Occurrences are filed under the date they start on, as indices into month.
        for (size_t i = 0; i < month.size(); ++i) byDay[month[i].start.date()].push_back(i);
        std::map<QDate, size_t> weeks;
        // Qt numbers Monday 1 to Sunday 7, so subtracting dayOfWeek()-1 days gives the week's
        // Monday. Wednesday 6 March 2024 (day 3) maps to Monday 4 March, and Friday 1 March maps
        // to Monday 26 February.
        for (const auto& [day, list] : byDay) weeks[day.addDays(1 - day.dayOfWeek())] += list.size();
        QDate busiest;
        size_t most = 0;
        // Strict > keeps the earliest Monday on ties, because the map iterates in date order.
        for (const auto& [monday, n] : weeks) if (n > most) { most = n; busiest = monday; }
        size_t placed = 0;
        // operator[] adds an empty list for days of the busiest week with nothing on them, such as
        // 26–29 February. The sum of placed items goes through DoNotOptimize so the layout work is
        // kept.
        for (int d = 0; d < 7; ++d) placed += LayOutDay(month, byDay[busiest.addDays(d)]).size();
        benchmark::DoNotOptimize(placed);
        // The store's count of March occurrences must match libical's count of the same events.
        if (expectedInMonth && month.size() != expectedInMonth) state.SkipWithError("a different month than libical's");
    }
}

// Parses the whole text on every call, so the libical side is timed for parsing as well as
// expansion. Each recurring occurrence lasts as long as its event's DTSTART-to-DTEND span,
// computed once per event in seconds.
size_t LibicalMonth(const QByteArray& ics) {
    icalcomponent* calendar = icalparser_parse_string(ics.constData());
    size_t count = 0;
    const icaltimetype from = icaltime_from_string("20240301T000000");
    const icaltimetype to = icaltime_from_string("20240401T000000");
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        const icaltimetype start = icalcomponent_get_dtstart(event);
        const icaltimetype end = icalcomponent_get_dtend(event);
        const int seconds = icaldurationtype_as_int(icaltime_subtract(end, start));
        icalproperty* rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
        if (!rule) {
            count += icaltime_compare(start, to) < 0 && icaltime_compare(end, from) > 0;
            continue;
        }
        // The iterator walks from DTSTART, so every occurrence before March is produced and
        // compared. The walk stops at the first occurrence at or after 1 April, or at the null
        // time once the rule runs out.
        icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(rule), start);
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it)) {
            if (icaltime_compare(t, to) >= 0) break;
            icaltimetype finish = t;
            // Adds the event's duration in seconds to get this occurrence's end.
            icaltime_adjust(&finish, 0, 0, 0, seconds);
            count += icaltime_compare(finish, from) > 0;
        }
        icalrecur_iterator_free(it);
    }
    icalcomponent_free(calendar);
    return count;
}

void BM_MonthOf20000_Libical(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LibicalMonth(smallIcs));
}

// Main attached the large database to the data module and fixed the scheduler's clock, so each
// iteration opens the same data. The grab of the view area makes the week actually paint inside
// the timed region.
void BM_WeekOf100000_Window(benchmark::State& state) {
    for (auto _ : state) {
        TFormScheduler window(nullptr);
        window.resize(1200, 800);
        window.show();
        window.miDayClick(2);
        benchmark::DoNotOptimize(window.Scheduler->ViewArea()->grab());
        if (window.Scheduler->ShownOccurrences().empty()) state.SkipWithError("an empty week");
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
}

// The part of opening the window that reads the events.
void BM_Load100000_Store(benchmark::State& state) {
    // Only the load: a fresh Dataset per iteration, with no expansion or painting.
    for (auto _ : state) {
        Dataset query(largeDb);
        query.setSql(QStringLiteral("SELECT * FROM EVENTOS"));
        if (!EventStorage::Of(query).Refresh()) state.SkipWithError("load failed");
    }
}

// Same query, same 1200×800 size and kLarge expected rows as the window, as its baseline.
void BM_WeekOf100000_BareModel(benchmark::State& state) {
    MeasureBareQueryModel(state, largeDb->database(), QStringLiteral("SELECT * FROM EVENTOS"), kLarge, QSize(1200, 800));
}

// A copy of the 20,000 small events, on which main turns every event's reminder on.
Connection* remindersDb = nullptr;
std::vector<Generated> reminderEvents;
const QDateTime kScanAt(QDate(2024, 6, 15), QTime(10, 0));

// The service's clock is pinned to kScanAt. Its timer callback ignores what it is given.
void BM_RemindersOf20000_Service(benchmark::State& state) {
    for (auto _ : state) {
        // Only the scan is timed: loading the store before and freeing it after are not.
        state.PauseTiming();
        auto query = std::make_unique<Dataset>(remindersDb);
        query->setSql(QStringLiteral("SELECT * FROM EVENTOS"));
        auto view = std::make_unique<EventStorageView>(EventStorage::Of(*query));
        if (!view->Storage().Refresh()) state.SkipWithError("load failed");
        auto reminders = std::make_unique<SchedulerReminders>(*view, [] { return kScanAt; });
        reminders->SetTimer([](qint64) {});
        state.ResumeTiming();
        reminders->Check();
        benchmark::DoNotOptimize(reminders->Due().size());
        state.PauseTiming();
        // A scan over events that all have reminders is expected to yield a next due moment.
        if (!reminders->NextDue().isValid()) state.SkipWithError("nothing to remind of");
        // Freed in reverse order of making: the reminders were made over the view, and the view
        // over the query's storage.
        reminders.reset();
        view.reset();
        query.reset();
        state.ResumeTiming();
    }
}

// The next occurrence after the scan's moment of every recurring event's rule.
void BM_RemindersOf20000_Libical(benchmark::State& state) {
    // 15 minutes after kScanAt, the same 15 minutes main writes into every event's AvisoMinutos.
    const icaltimetype now = icaltime_from_string("20240615T101500");
    for (auto _ : state) {
        size_t found = 0;
        for (const Generated& e : reminderEvents) {
            // Only recurring events take part, about a third of reminderEvents.
            if (!e.recurring) continue;
            // The rule and the start are parsed again on every iteration, so parsing is timed on
            // this side too.
            const QByteArray text = e.recurrence.toRRule().toLatin1();
            const icalrecurrencetype rule = icalrecurrencetype_from_string(text.constData());
            const icaltimetype start = icaltime_from_string(e.start.toString("yyyyMMddTHHmmss").toLatin1().constData());
            icalrecur_iterator* it = icalrecur_iterator_new(rule, start);
            // Moves the iterator to now instead of walking from DTSTART. The loop then counts the
            // first occurrence strictly after now.
            icalrecur_iterator_set_start(it, now);
            for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t); t = icalrecur_iterator_next(it))
                if (icaltime_compare(t, now) > 0) {
                    ++found;
                    break;
                }
            icalrecur_iterator_free(it);
        }
        benchmark::DoNotOptimize(found);
    }
}

// Every benchmark runs exactly 5 timed iterations and reports in milliseconds.
BENCHMARK(BM_MonthOf20000_Store)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MonthOf20000_Libical)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WeekOf100000_Window)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Load100000_Store)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WeekOf100000_BareModel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RemindersOf20000_Service)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RemindersOf20000_Libical)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each database begins as its own copy of the template file, so changes to one leave the others
// untouched. The && chain stops at the first step that fails.
bool Prepare(QTemporaryDir& dir, const char* name, Connection& db, const std::vector<Generated>& events) {
    const QString file = dir.filePath(QString::fromLatin1(name));
    return QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) && db.openSqliteFile(file) && Store(db, events);
}

}  // namespace

int main(int argc, char** argv) {
    // Runs without a display unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    Connection small, large, withReminders;
    // The same generated events feed the small database, the reminders database and the .ics text,
    // so every comparison covers identical data.
    const auto smallEvents = Generate(kSmall, 3);
    if (!Prepare(dir, "small.mdb", small, smallEvents) || !Prepare(dir, "large.mdb", large, Generate(kLarge, 10)) ||
        !Prepare(dir, "reminders.mdb", withReminders, smallEvents) ||
        !withReminders.execute("UPDATE EVENTOS SET Opciones = 6, AvisoMinutos = 15")) {
        std::fprintf(stderr, "could not prepare the events\n");
        return 1;
    }
    smallDb = &small;
    largeDb = &large;
    remindersDb = &withReminders;
    reminderEvents = smallEvents;
    smallIcs = Ics(smallEvents);
    // Counted once before the runs so BM_MonthOf20000_Store can check each of its iterations
    // against it.
    expectedInMonth = LibicalMonth(smallIcs);
    TDataModuleMain dataModule;
    dataModule.AttachConnection(&large);
    // Pins the scheduler's clock to 6 March 2024, a date inside the month measured in (a).
    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(10, 0)); };

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each ratio divides our time by the baseline's, so values above 1 mean slower. For example,
    // store 30 ms over libical 25 ms prints 1.20, which is within the 1.5 goal.
    const auto ms = [&reporter](const char* name) { return reporter.timeOf(name); };
    std::printf("\n(a) %d events, a third recurring, %zu occurrences in March 2024: store %.1f ms, libical %.1f ms,"
                " ratio %.2f (goal <= 1.5)\n", kSmall, expectedInMonth, ms("BM_MonthOf20000_Store"),
                ms("BM_MonthOf20000_Libical"), ms("BM_MonthOf20000_Store") / ms("BM_MonthOf20000_Libical"));
    std::printf("(b) %d events: agenda window with its week painted %.0f ms, bare QSqlQueryModel %.0f ms,"
                " ratio %.2f (goals <= 1.5 and <= 500 ms)\n", kLarge, ms("BM_WeekOf100000_Window"),
                ms("BM_WeekOf100000_BareModel"), ms("BM_WeekOf100000_Window") / ms("BM_WeekOf100000_BareModel"));
    std::printf("    of which reading the events %.0f ms\n", ms("BM_Load100000_Store"));
    std::printf("(c) %d events, a third recurring, reminders on: the reminder service's scan %.1f ms, libical's next"
                " occurrence of the same rules %.1f ms, ratio %.2f (goal <= 1.5)\n", kSmall,
                ms("BM_RemindersOf20000_Service"), ms("BM_RemindersOf20000_Libical"),
                ms("BM_RemindersOf20000_Service") / ms("BM_RemindersOf20000_Libical"));
    return 0;
}
