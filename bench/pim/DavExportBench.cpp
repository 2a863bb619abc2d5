// Exporting new events, a tenth recurring, into an empty calendar of a Radicale server on
// loopback (started by the program, as the tests start theirs): the whole run, the longest
// the event loop was held meanwhile, and the server's own share: the same items put one
// after another by a bare client (Python's http.client) into another empty calendar. What
// the run takes beyond that is ours. Each repetition writes into calendars of its own.
// Sizes: --benchmark_filter=BM_ExportNewEvents/300 checks the harness in a few minutes.
#include "platform/data/Dataset.h"
#include "platform/pim/DavStore.h"
#include "platform/pim/EventSync.h"
#include "platform/pim/ICalendar.h"
#include "platform/scheduler/EventStorage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "../AgendaEvents.h"
#include "../MedianOfThree.h"
#include "../StallProbe.h"
#include "app/platform/pim/peer/RadicaleServer.h"
#include "peers/RunProgram.h"

#include <cstdio>

namespace {

RadicaleServer* server = nullptr;
QTemporaryDir* folder = nullptr;
int calendars = 0;   // made so far: each run gets new ones

// Puts every file of a folder at its name in the calendar, one at a time, each on a
// connection of its own as the server wants; prints the seconds it took.
const char* const kBarePuts = R"(
import os, sys, time, http.client
host, port, path, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
names = sorted(os.listdir(folder))
started = time.monotonic()
for name in names:
    with open(os.path.join(folder, name), 'rb') as f:
        body = f.read()
    c = http.client.HTTPConnection(host, port)
    c.request('PUT', path + name, body, {'If-None-Match': '*', 'Content-Type': 'text/calendar; charset=utf-8'})
    answer = c.getresponse()
    answer.read()
    c.close()
    if answer.status != 201:
        sys.exit('%s: %d' % (name, answer.status))
print(time.monotonic() - started)
)";

// The seconds the server alone takes to store what the run stored: each event's item, put
// by the bare client; negative when it failed.
double ServerAlone(const EventStorage& storage) {
    const QString path = QStringLiteral("/user/bare%1/").arg(calendars);
    QTemporaryDir items;
    if (!server->makeCollection(path, true)) return -1;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int n = 0;
    for (const SchedulerEvent& event : storage.Events()) {
        if (event.Type() == EventType::Exception) continue;
        QFile file(items.filePath(QStringLiteral("e%1.ics").arg(++n, 6, 10, QChar(u'0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(WriteICalendar(storage, {&event}, QTimeZone::systemTimeZone(), now)) < 0)
            return -1;
    }
    const QUrl url = server->url(path);
    const ProgramResult run = runProgram(QStringLiteral("/usr/bin/python3"),
                                         {QStringLiteral("-c"), QString::fromLatin1(kBarePuts), url.host(),
                                          QString::number(url.port()), path, items.path()},
                                         {}, 3600 * 1000);
    bool ok = false;
    const double seconds = run.out.trimmed().toDouble(&ok);
    if (run.exitCode != 0 || !ok) std::fprintf(stderr, "bare client: %s\n", qPrintable(run.err));
    return run.exitCode == 0 && ok ? seconds : -1;
}

void BM_ExportNewEvents(benchmark::State& state) {
    const int count = int(state.range(0));
    double stall = 0;
    double serverAlone = 0;
    double ours = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QStringLiteral("/user/cal%1/").arg(++calendars);
        const QString file = folder->filePath(QStringLiteral("db%1.mdb").arg(calendars));
        Connection db;
        if (!server->makeCollection(path, true) || !QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) ||
            !db.openSqliteFile(file) || !Store(db, Generate(count, 10))) {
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
        QElapsedTimer run;
        probe.start();
        run.start();
        state.ResumeTiming();
        const bool exported = ExportEvents(view, store, {}, outcome, error);
        state.PauseTiming();
        const double seconds = double(run.nsecsElapsed()) / 1e9;
        stall = std::max(stall, probe.stop());
        if (!exported || outcome.created != count) {
            state.SkipWithError(qPrintable(QStringLiteral("export failed: %1 made, %2").arg(outcome.created).arg(error)));
            return;
        }
        const double alone = ServerAlone(storage);
        if (alone < 0) {
            state.SkipWithError("the bare client could not store the items");
            return;
        }
        serverAlone = alone;
        ours = seconds - alone;
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = stall;
    state.counters["server_alone_s"] = serverAlone;
    state.counters["ours_beyond_server_s"] = ours;
}

BENCHMARK(BM_ExportNewEvents)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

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
