// (a) "Descartar todo" clicked in the reminder window over N due reminders (a third of them
//     of recurring events), until the window has refreshed and gone; against the bare
//     writes the database needs for it, one UPDATE per event in one transaction, in the
//     same run (goal: under a second at 3,000). (b) The check the service runs every
//     minute over N events with reminders, a third recurring, once the first check has
//     worked them out, against the same check over an empty database (goal: under 20 ms at
//     12,000). Each prints its growth per tenfold data (goal: at most tenfold).
#include "agenda/SchedulerTextsES.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerReminders.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTableView>

#include <benchmark/benchmark.h>

#include "../AgendaEvents.h"
#include "../EventWait.h"
#include "../MedianOfThree.h"
#include "../RatioReporter.h"

#include <cstdio>
#include <map>
#include <memory>

namespace {

// Every generated event lies in 2023-2024: at this moment each one's reminder is due.
const QDateTime kAfterAll(QDate(2025, 1, 7), QTime(10, 0));
// The databases of the run, removed when it ends.
QTemporaryDir& Folder() {
    static QTemporaryDir folder;
    return folder;
}
std::map<int, QString> pristine;   // by event count: a database with every reminder on and none dismissed

QString Pristine(int events) {
    if (auto it = pristine.find(events); it != pristine.end()) return it->second;
    const QString file = Folder().filePath(QStringLiteral("reminders-%1.mdb").arg(events));
    Connection db;
    if (!QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) || !db.openSqliteFile(file) || !Store(db, Generate(events, 3)) ||
        !db.execute("UPDATE EVENTOS SET Opciones = 6, AvisoMinutos = 15, AvisoFecha = Comienzo"))
        return {};
    return pristine[events] = file;
}

// A working copy of the pristine database, its store read and its reminders checked.
struct Agenda {
    explicit Agenda(int events, const QDateTime& now) : clockNow(now) {
        const QString file = Folder().filePath(QStringLiteral("work.mdb"));
        QFile::remove(file);
        opened = !Pristine(events).isEmpty() && QFile::copy(Pristine(events), file) && db.openSqliteFile(file);
        query.setSql(QStringLiteral("SELECT * FROM EVENTOS"));
        opened = opened && EventStorage::Of(query).Refresh();
        reminders.SetTimer([](qint64) {});
        reminders.Check();
    }
    Connection db;
    Dataset query{&db};
    EventStorageView view{EventStorage::Of(query)};
    QDateTime clockNow;
    SchedulerReminders reminders{view, [this] { return clockNow; }};
    bool opened = false;
};

void BM_DismissAll_Window(benchmark::State& state) {
    const int events = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto agenda = std::make_unique<Agenda>(events, kAfterAll);
        auto window = std::make_unique<TBrimcxSchedulerReminderForm>(nullptr, agenda->reminders);
        window->show();
        if (!agenda->opened || window->lvItems->model()->rowCount() != events) state.SkipWithError("not every reminder due");
        auto* button = window->findChild<QPushButton*>(QStringLiteral("btnDismissAll"));
        state.ResumeTiming();
        button->click();
        // The check after the writes goes on in slices between the event loop's other work.
        WaitUntil([&] { return !agenda->reminders.Checking(); }, 600000);
        state.PauseTiming();
        if (!agenda->reminders.Due().empty() || window->isVisible()) state.SkipWithError("reminders left");
        window.reset();
        agenda.reset();
        state.ResumeTiming();
    }
}

// What the database needs for the same: the reminder of every event switched off.
void BM_DismissAll_BareUpdates(benchmark::State& state) {
    const int events = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto agenda = std::make_unique<Agenda>(events, kAfterAll);
        std::vector<qint64> ids;
        for (const SchedulerEvent& event : agenda->view.Storage().Events()) ids.push_back(event.ID);
        state.ResumeTiming();
        {
            QSqlDatabase database = agenda->db.database();
            database.transaction();
            QSqlQuery update(database);
            update.prepare(QStringLiteral("UPDATE EVENTOS SET Opciones = 2 WHERE ID_EVENTOS = ?"));
            for (qint64 id : ids) {
                update.addBindValue(id);
                if (!update.exec()) state.SkipWithError("update refused");
            }
            database.commit();
        }
        state.PauseTiming();
        agenda.reset();
        state.ResumeTiming();
    }
}

// The minute's check: the first one, at start, has worked every reminder out.
void BM_MinuteCheck_Service(benchmark::State& state) {
    const int events = int(state.range(0));
    QDateTime now(QDate(2024, 6, 15), QTime(10, 0));
    Agenda agenda(events, now);
    if (!agenda.opened || (events > 0 && !agenda.reminders.NextDue().isValid())) state.SkipWithError("nothing to remind of");
    for (auto _ : state) {
        agenda.clockNow = agenda.clockNow.addSecs(60);
        agenda.reminders.Check();
        benchmark::DoNotOptimize(agenda.reminders.Due().size());
    }
}

}  // namespace

BENCHMARK(BM_DismissAll_Window)->Arg(300)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DismissAll_BareUpdates)->Arg(300)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MinuteCheck_Service)->Arg(0)->Arg(1200)->Arg(12000)->Arg(120000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UseMedianOfThree(argc, argv);
    benchmark::Initialize(&argc, argv);
    InstallSchedulerTexts(QStringLiteral("ES"), {});
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printPairRatios("Descartar todo in the window against the bare updates", "Window", "BareUpdates");
    std::printf("\n(a) \"Descartar todo\" over 3,000 due reminders: %.0f ms (goal < 1000 ms)\n",
                reporter.timeOf("BM_DismissAll_Window/3000"));
    std::printf("    medians and growth per tenfold data (goal <= 10x):\n");
    reporter.printGrowth("in the window", "BM_DismissAll_Window", {300, 3000, 30000});
    reporter.printGrowth("bare updates", "BM_DismissAll_BareUpdates", {300, 3000, 30000});
    std::printf("(b) the minute's check over 12,000 events with reminders: %.2f ms, over an empty database %.2f ms"
                " (goal < 20 ms)\n", reporter.timeOf("BM_MinuteCheck_Service/12000"),
                reporter.timeOf("BM_MinuteCheck_Service/0"));
    reporter.printGrowth("the minute's check", "BM_MinuteCheck_Service", {0, 1200, 12000, 120000});
    return 0;
}
