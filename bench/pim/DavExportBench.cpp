// Exporting 3,000 new events, a tenth recurring, into an empty calendar of a Radicale server
// on loopback (started by the program, as the tests start theirs): the whole run, and the
// longest the event loop was held meanwhile. Each repetition writes into a calendar of its own.
#include "platform/data/Dataset.h"
#include "platform/pim/DavStore.h"
#include "platform/pim/EventSync.h"
#include "platform/scheduler/EventStorage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "../AgendaEvents.h"
#include "../MedianOfThree.h"
#include "../StallProbe.h"
#include "app/platform/pim/peer/RadicaleServer.h"

#include <cstdio>

namespace {

constexpr int kEvents = 3000;

RadicaleServer* server = nullptr;
QTemporaryDir* folder = nullptr;
int calendars = 0;   // made so far: each run gets a new one

void BM_ExportNewEvents(benchmark::State& state) {
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QStringLiteral("/user/cal%1/").arg(++calendars);
        const QString file = folder->filePath(QStringLiteral("db%1.mdb").arg(calendars));
        Connection db;
        if (!server->makeCollection(path, true) || !QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) ||
            !db.openSqliteFile(file) || !Store(db, Generate(kEvents, 10))) {
            state.SkipWithError("could not prepare the events");
            return;
        }
        Dataset query(&db);
        query.setSql(QStringLiteral("SELECT * FROM EVENTOS"));
        EventStorage& storage = EventStorage::Of(query);
        for (const char* field : {"SyncID", "LastModificationTime", "ICalendarUID", "SyncedModificationTime"})
            storage.AddCustomField(QString::fromLatin1(field));
        if (!storage.Refresh()) {
            state.SkipWithError("could not read the events");
            return;
        }
        EventStorageView view(storage);
        DavStore store(DavStore::Kind::Calendar, server->url(path), {}, {}, 30);
        EventSyncOutcome outcome;
        QString error;
        StallProbe probe;
        probe.start();
        state.ResumeTiming();
        const bool exported = ExportEvents(view, store, {}, outcome, error);
        state.PauseTiming();
        stall = std::max(stall, probe.stop());
        if (!exported || outcome.created != kEvents) {
            state.SkipWithError(qPrintable(QStringLiteral("export failed: %1 made, %2").arg(outcome.created).arg(error)));
            return;
        }
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = stall;
}

BENCHMARK(BM_ExportNewEvents)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    UseMedianOfThree(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    RadicaleServer radicale;
    if (!radicale.start()) {
        std::fprintf(stderr, "radicale did not start\n");
        return 1;
    }
    server = &radicale;
    folder = &dir;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
