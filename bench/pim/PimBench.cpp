// 20,000 events, a third recurring, exported from the store to iCalendar text and that
// text read back into events; against libical serialising the same components (the
// tree parsed from our text) and parsing the same text, each side in turn (goal <= 1.5x).
// Storing the imported events in EVENTOS is measured apart, libical having no part in it: in
// one go and as the window does it, each with the longest the event loop was held.
#include "platform/data/Dataset.h"
#include "platform/pim/ICalendarImport.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/shell/ProgramHeap.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include "../AgendaEvents.h"
#include "../MedianOfThree.h"
#include "../RatioReporter.h"
#include "../SideBySide.h"
#include "../StallProbe.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>

namespace {

constexpr int kEvents = 20000;
const QTimeZone kZone("Europe/Madrid");
const QDateTime kStamp(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC);

EventStorage* source = nullptr;
Connection* target = nullptr;
QByteArray exported;

void BM_Export(benchmark::State& state) {
    icalcomponent* calendar = icalparser_parse_string(exported.constData());
    runSideBySide(
        state, 1, [] { benchmark::DoNotOptimize(WriteICalendar(*source, kZone, kStamp)); },
        [calendar] {
            char* text = icalcomponent_as_ical_string_r(calendar);
            benchmark::DoNotOptimize(text);
            icalmemory_free_buffer(text);
        });
    icalcomponent_free(calendar);
}

void BM_Import(benchmark::State& state) {
    runSideBySide(
        state, 1,
        [&state] {
            ICalendarContent content;
            QString error;
            if (!ReadICalendar(exported, *source, kZone, content, error)) state.SkipWithError("import failed");
            benchmark::DoNotOptimize(content.events.data());
        },
        [] {
            icalcomponent* calendar = icalparser_parse_string(exported.constData());
            benchmark::DoNotOptimize(calendar);
            icalcomponent_free(calendar);
        });
}

// Each run stores into an empty EVENTOS, through the store a window would hold.
struct EmptyAgenda {
    EmptyAgenda() : query(target) {
        target->execute(QStringLiteral("DELETE FROM EVENTOS"));
        query.setSql(QStringLiteral("SELECT * FROM EVENTOS"));
    }
    Dataset query;
    EventStorage& storage = EventStorage::Of(query);
    EventStorageView view{storage};
};

// Each run of `import` into an empty agenda, with the longest the event loop was held meanwhile.
void ImportIntoEmptyAgenda(benchmark::State& state, const std::function<bool(EmptyAgenda&)>& import) {
    TimeWithLongestStall<EmptyAgenda>(state, import, [](EmptyAgenda&) { return true; }, "import failed");
}

// Read and stored in one go, as a single call: the longest the event loop is held is the
// whole of it.
void BM_ImportAndStore(benchmark::State& state) {
    ImportIntoEmptyAgenda(state, [](EmptyAgenda& agenda) {
        ICalendarContent content;
        QString error;
        return ReadICalendar(exported, agenda.storage, kZone, content, error) &&
               StoreICalendarEvents(agenda.view, content.events, error);
    });
}

// The import the window runs: read on a thread, stored a slice at a time, the event loop
// turning meanwhile.
void BM_ImportWhileAnswering(benchmark::State& state) {
    ImportIntoEmptyAgenda(state, [](EmptyAgenda& agenda) {
        ICalendarContent content;
        ICalendarStored stored;
        QString error;
        return ImportICalendar(agenda.view, exported, kZone, {}, content, stored, error) ==
                   ICalendarImportEnd::Imported &&
               stored.added == kEvents;
    });
}

// One event with a line of ten million characters, of a property the agenda reads and cuts
// (DESCRIPTION, SUMMARY), one it does not read (an X- property) and an inline attachment:
// each read in time proportional to its length, well under a second.
constexpr int kLongLine = 10'000'000;
const char* const kLongLineNames[] = {"DESCRIPTION", "SUMMARY", "X-NOTA", "ATTACH;ENCODING=BASE64;VALUE=BINARY"};

void BM_ImportLongLine(benchmark::State& state) {
    const char* name = kLongLineNames[state.range(0)];
    const QByteArray text = QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:larga\r\n"
                                       "DTSTART:20240307T160000\r\nDTEND:20240307T170000\r\n") +
                            name + ':' + QByteArray(kLongLine, 'd') + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    for (auto _ : state) {
        ICalendarContent content;
        QString error;
        if (!ReadICalendar(text, *source, kZone, content, error) || content.events.size() != 1)
            state.SkipWithError("the event was not read");
    }
}

BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportLongLine)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportAndStore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImportWhileAnswering)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

bool Open(QTemporaryDir& dir, const char* name, Connection& db) {
    const QString file = dir.filePath(QString::fromLatin1(name));
    return QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) && db.openSqliteFile(file);
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides get the program's heap, and the same one all along: without fixed
    // thresholds, glibc's adaptive mmap and trim make a run's time depend on what ran before it.
    UseProgramHeap();
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    QCoreApplication app(argc, argv);
    UseMedianOfThree(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    Connection from, to;
    if (!Open(dir, "from.mdb", from) || !Store(from, Generate(kEvents, 3)) || !Open(dir, "to.mdb", to)) {
        std::fprintf(stderr, "could not prepare the events\n");
        return 1;
    }
    Dataset query(&from);
    query.setSql(QStringLiteral("SELECT * FROM EVENTOS"));
    EventStorage& storage = EventStorage::Of(query);
    if (!storage.Refresh()) return 1;
    source = &storage;
    target = &to;
    exported = WriteICalendar(storage, kZone, kStamp);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ms = [&reporter](const char* name) { return reporter.timeOf(name); };
    const auto side = [&reporter](const char* name, const char* counter) {
        const auto it = reporter.counters.find(name);
        return it != reporter.counters.end() && it->second.count(counter) ? double(it->second.at(counter)) : 0.0;
    };
    std::printf("\n%d events, a third recurring, %lld bytes of iCalendar, each side in turn:\n", kEvents,
                qlonglong(exported.size()));
    std::printf("  export: ours %.1f ms, libical serialising %.1f ms, ratio %.2f (goal <= 1.5)\n",
                side("BM_Export/iterations:5", "ours_ns") / 1e6, side("BM_Export/iterations:5", "peer_ns") / 1e6,
                side("BM_Export/iterations:5", "ratio"));
    std::printf("  import: ours %.1f ms, libical parsing %.1f ms, ratio %.2f (goal <= 1.5)\n",
                side("BM_Import/iterations:5", "ours_ns") / 1e6, side("BM_Import/iterations:5", "peer_ns") / 1e6,
                side("BM_Import/iterations:5", "ratio"));
    std::printf("\nRead and stored in EVENTOS (goal: no stall over 100 ms):\n");
    std::printf("  in one go: %.1f ms, longest stall %.1f ms\n", ms("BM_ImportAndStore"),
                side("BM_ImportAndStore/iterations:3/real_time", "longest_stall_ms"));
    std::printf("  while the window answers: %.1f ms, longest stall %.1f ms\n", ms("BM_ImportWhileAnswering"),
                side("BM_ImportWhileAnswering/iterations:3/real_time", "longest_stall_ms"));
    std::printf("\nOne line of %d characters read (goal: well under 1000 ms):\n", kLongLine);
    for (int i = 0; i < int(std::size(kLongLineNames)); ++i)
        std::printf("  %s: %.1f ms\n", kLongLineNames[i],
                    ms(("BM_ImportLongLine/" + std::to_string(i) + "/iterations:3").c_str()));
    return 0;
}
