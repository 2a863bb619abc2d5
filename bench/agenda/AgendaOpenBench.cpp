// The agenda ("Calendario") and the task list ("Eventos y tareas") opened over N events, a
// third of them recurring, with the program's hidden agenda started on them as at start-up:
// from making the window to its view painted (goal: within 300 ms at 30,000). Then the
// switches of an open agenda between the day, week and month views, each painted (goal:
// within 150 ms at 30,000). The same over an empty database, and a bare QSqlQueryModel
// fetching the same rows into a QTableView, in the same run; each prints its growth per
// tenfold data (goal: at most tenfold).
#include "agenda/UnitBrimScheduler.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Connection.h"
#include "platform/scheduler/SchedulerControl.h"

#include <QApplication>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "../AgendaEvents.h"
#include "../BareQueryModel.h"
#include "../MedianOfThree.h"
#include "../RatioReporter.h"

#include <cstdio>
#include <map>
#include <memory>

namespace {

const QSize kSize(1200, 800);
QTemporaryDir* folder = nullptr;
TDataModuleMain* dataModule = nullptr;
std::map<int, std::unique_ptr<Connection>> databases;

// The database of `events` events, attached to the data module, with the hidden agenda
// made on it as the program makes it at start.
struct Running {
    Connection* db = nullptr;
    std::unique_ptr<TFormScheduler> hidden;
};
std::map<int, Running> running;

Running* Start(int events) {
    if (running.count(events) == 0) {
        running.clear();   // one hidden agenda at a time, as in the program
        auto& db = databases[events];
        if (!db) {
            db = std::make_unique<Connection>();
            const QString file = folder->filePath(QStringLiteral("agenda-%1.mdb").arg(events));
            if (!QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) || !db->openSqliteFile(file) ||
                !Store(*db, Generate(events, 3)))
                return nullptr;
        }
        dataModule->AttachConnection(db.get());
        Running& started = running[events];
        started.db = db.get();
        started.hidden = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
    }
    return &running[events];
}

// `mode` 1 is the task list ("Eventos y tareas"), 0 the agenda.
void MeasureOpening(benchmark::State& state, int mode) {
    if (!Start(int(state.range(0)))) return state.SkipWithError("no database");
    for (auto _ : state) {
        TFormScheduler window(nullptr);
        window.SetViewMode(mode);
        window.resize(kSize);
        window.show();
        benchmark::DoNotOptimize(window.grab());
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
}

void BM_Agenda_Open(benchmark::State& state) { MeasureOpening(state, 0); }
void BM_TaskList_Open(benchmark::State& state) { MeasureOpening(state, 1); }

// One switch of the day, week and month views in turn, painted; the time is per switch.
void BM_Agenda_SwitchView(benchmark::State& state) {
    if (!Start(int(state.range(0)))) return state.SkipWithError("no database");
    TFormScheduler window(nullptr);
    window.resize(kSize);
    window.show();
    QAction* views[] = {window.ActionVistaDia, window.ActionVistaSemana, window.ActionVistaMes};
    int next = 0;
    for (auto _ : state) {
        views[next++ % 3]->trigger();
        benchmark::DoNotOptimize(window.grab());
    }
}

void BM_Agenda_BareModel(benchmark::State& state) {
    Running* started = Start(int(state.range(0)));
    if (!started) return state.SkipWithError("no database");
    MeasureBareQueryModel(state, started->db->database(), QStringLiteral("SELECT * FROM EVENTOS"), int(state.range(0)),
                          kSize);
}

}  // namespace

BENCHMARK(BM_Agenda_Open)->Arg(0)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TaskList_Open)->Arg(0)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Agenda_SwitchView)->Arg(0)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_Agenda_BareModel)->Arg(0)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UseMedianOfThree(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    folder = &dir;
    TDataModuleMain module;
    dataModule = &module;
    TFormScheduler::Clock() = [] { return QDateTime(QDate(2024, 3, 6), QTime(10, 0)); };
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    running.clear();
    databases.clear();
    std::printf("\nMedians (goals at 30,000: open within 300 ms, a switch within 150 ms):\n");
    for (const char* function : {"BM_Agenda_Open", "BM_TaskList_Open", "BM_Agenda_SwitchView", "BM_Agenda_BareModel"})
        reporter.printGrowth(function + 3, function, {0, 30000, 300000});
    return 0;
}
