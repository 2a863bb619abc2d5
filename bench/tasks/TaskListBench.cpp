// The agenda window in task-list mode over 100,000 events (a third finished), its list
// painted; against a bare QSqlQueryModel fetching all of EVENTOS into a QTableView in
// the same run (goal <= 1.5x). Then, in one open window, a search once its delay has
// passed and a switch of the status buttons, each with the list painted (goal <= 0.3 s).
#include "agenda/UnitBrimScheduler.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Connection.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "../AgendaEvents.h"
#include "../BareQueryModel.h"
#include "../RatioReporter.h"

#include <cstdio>
#include <memory>

namespace {

constexpr int kEvents = 100000;
const QSize kSize(1200, 800);
// Set by main to the prepared connection before any benchmark runs; BM_TaskList_BareModel reads
// it, so it must stay valid for the whole of RunSpecifiedBenchmarks.
Connection* db = nullptr;

void BM_TaskList_Open(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh window each iteration, so the time covers construction, the mode switch, layout
        // and the first paint of the list.
        TFormScheduler window(nullptr);
        window.SetViewMode(1);
        window.resize(kSize);
        window.show();
        // grab() renders the viewport into a pixmap, so the timed span ends with the rows actually
        // painted and not only scheduled; DoNotOptimize keeps the result from being discarded.
        benchmark::DoNotOptimize(window.cxGridTasks->viewport()->grab());
        // A grid with no rows would give a fast, meaningless time, so it is reported as an error
        // instead.
        if (window.cxGridTasks->model()->rowCount() == 0) state.SkipWithError("an empty list");
        // Only close() is kept out of the timing; the window's destruction at the end of the loop
        // body comes after ResumeTiming and is counted.
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
}

void BM_TaskList_BareModel(benchmark::State& state) {
    // The same row count and window size as the task-list window, so main can divide one time by
    // the other.
    MeasureBareQueryModel(state, db->database(), QStringLiteral("SELECT * FROM EVENTOS"), kEvents, kSize);
}

// The window that Search and StatusSwitch keep open over all their iterations, so that only the
// change each iteration makes is timed, not the opening.
std::unique_ptr<TFormScheduler> openTasks() {
    auto window = std::make_unique<TFormScheduler>(nullptr);
    window->SetViewMode(1);
    window->resize(kSize);
    window->show();
    return window;
}

void BM_TaskList_Search(benchmark::State& state) {
    auto window = openTasks();
    const QString searches[] = {QStringLiteral("evento 4242"), QStringLiteral("sala 3")};
    int n = 0;
    for (auto _ : state) {
        // n++ % 2 alternates the two texts, so each iteration changes the filter: n=0 gives
        // "evento 4242", n=1 "sala 3", n=2 "evento 4242" again; over 6 iterations each text is
        // timed three times.
        window->cxBarEditItemBuscar->setText(searches[n++ % 2]);
        window->TimerDelayTimer();   // what the timer runs once the user stops typing
        benchmark::DoNotOptimize(window->cxGridTasks->viewport()->grab());
        if (window->cxGridTasks->model()->rowCount() == 0) state.SkipWithError("nothing found");
    }
}

void BM_TaskList_StatusSwitch(benchmark::State& state) {
    auto window = openTasks();
    for (auto _ : state) {
        // The window stays open between iterations, so the state left by one trigger is the
        // starting state of the next.
        window->ActionVerHistorial->trigger();
        benchmark::DoNotOptimize(window->cxGridTasks->viewport()->grab());
    }
}

// Fixed iteration counts keep the run short, and both sides of the ratio average the same number
// of openings.
BENCHMARK(BM_TaskList_Open)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TaskList_BareModel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TaskList_Search)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_TaskList_StatusSwitch)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
    // Without a platform chosen by the caller, Qt renders offscreen, so the run needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    Connection events;
    const QString file = dir.filePath(QStringLiteral("tasks.mdb"));
    // The shipped database is copied into the temporary folder, so the generated events and the
    // update never touch the build tree; any failing step ends the program before a benchmark
    // runs.
    if (!QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) || !events.openSqliteFile(file) ||
        !Store(events, Generate(kEvents, 10)) ||
        !events.execute(QStringLiteral("UPDATE EVENTOS SET Finalizado = (ID_EVENTOS % 3 = 0)"))) {
        std::fprintf(stderr, "could not prepare the events\n");
        return 1;
    }
    db = &events;
    TDataModuleMain dataModule;
    // The data module works on the same connection, so the window reads the generated events.
    dataModule.AttachConnection(&events);
    // A fixed "now", so every run sees the same events as due or past whatever day it runs.
    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(10, 0)); };

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Times are taken from the reporter by benchmark name: for example, 600 ms for the window
    // against 450 ms for the bare model gives a ratio of 1.33, within the goal.
    const auto ms = [&reporter](const char* name) { return reporter.timeOf(name); };
    std::printf("\n%d events in task-list mode: window %.0f ms, bare QSqlQueryModel %.0f ms, ratio %.2f (goal <= 1.5)\n",
                kEvents, ms("BM_TaskList_Open"), ms("BM_TaskList_BareModel"),
                ms("BM_TaskList_Open") / ms("BM_TaskList_BareModel"));
    std::printf("search after the delay %.0f ms, status switch %.0f ms (goal <= 300 ms each)\n", ms("BM_TaskList_Search"),
                ms("BM_TaskList_StatusSwitch"));
    return 0;
}
