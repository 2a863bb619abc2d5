// The contacts list's grid on 100,000 rows, offscreen: first rows painted after opening
// in slices as the list window does, the full load (at once, and in slices through the
// event loop), a sort by name, a substring filter over every column and a scroll to
// the end; against a bare QSqlQueryModel that fetches every row into a QTableView in the
// same run. Prints the figures and the load ratio (goals: first rows <= 150 ms, full
// load <= 0.5 s and <= 1.5x the bare model, sort and filter <= 0.3 s). Best fit measures
// every row's text, against Qt's own sizing, which samples about a thousand rows.
// The full load is timed cold (the first open of a fresh process, this program started
// again per repetition) and warm (re-opens within one process), reported apart. The sides
// do not do the same work: the grid keeps texts as UTF-8 and makes a QVariant only of a
// value painted, the bare model keeps a QVariant of every value. Every figure is the median
// of three repetitions.
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"

#include <QApplication>
#include <QProcess>
#include <QCoreApplication>
#include <QFile>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "../BareQueryModel.h"
#include "../EventWait.h"
#include "../MedianOfThree.h"
#include "../RatioReporter.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kContacts = 100000;
constexpr int kFirstRows = 500;        // as the list window opens
constexpr int kSliceRows = 5000;
Connection* database = nullptr;
const QString kSql = QStringLiteral("SELECT * FROM CONTACTOS");

bool addContacts(Connection& db) {
    if (!db.beginTransaction()) return false;
    QSqlQuery insert(db.database());
    insert.prepare("INSERT INTO CONTACTOS (NombreComercial, Nombre, Direccion, CodigoPostal, Ciudad, Provincia,"
                   " Telefono, Email, Pais, Observaciones) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kContacts; ++i) {
        const QString n = QString::number((i * 7919) % kContacts);   // names out of key order
        const QVariantList values{"Comercial " + n, QString::fromUtf8("Nombre Apellido Señor ") + n,
                                  "Calle Mayor " + n, QString::number(10000 + i % 50000), "Ciudad " + QString::number(i % 800),
                                  QString::fromUtf8("Álava"), "+34 91 " + n, "contacto" + n + "@example.com",
                                  QString::fromUtf8("España"), i % 4 ? QVariant() : QVariant("Observación " + n)};
        for (int v = 0; v < values.size(); ++v) insert.bindValue(v, values[v]);
        if (!insert.exec()) return false;
    }
    return db.commit();
}

// A grid as the list window shows it, painted once so its rows are on screen.
struct Grid {
    Grid() : dataset(database) {
        dataset.setSql(kSql);
        view.Model()->SetDataset(&dataset);
        view.resize(1000, 600);
        view.show();
    }
    void paint() { benchmark::DoNotOptimize(view.viewport()->grab()); }   // really painted
    Dataset dataset;
    GridView view;
};

void BM_GridFirstRowsVisible(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<Grid>();
        state.ResumeTiming();
        grid->dataset.openInSlices(kFirstRows, kSliceRows);
        grid->paint();
        state.PauseTiming();   // reading the rest and freeing the rows are not part of the first rows
        if (grid->view.model()->rowCount() == 0) state.SkipWithError("no row");
        grid->dataset.fetchAll();
        if (grid->view.model()->rowCount() != kContacts) state.SkipWithError("not every row");
        grid.reset();
        state.ResumeTiming();
    }
}

void BM_GridFullLoad(benchmark::State& state) {
    Grid grid;
    for (auto _ : state) {
        grid.dataset.open();
        grid.paint();
        benchmark::DoNotOptimize(grid.view.model()->rowCount());
        state.PauseTiming();
        grid.dataset.close();
        state.ResumeTiming();
    }
}

void BM_GridFullLoadInSlices(benchmark::State& state) {
    Grid grid;
    for (auto _ : state) {
        grid.dataset.openInSlices(kFirstRows, kSliceRows);
        grid.paint();
        WaitUntil([&] { return grid.dataset.isFullyLoaded(); }, 600000);
        grid.paint();
        if (grid.view.model()->rowCount() != kContacts) state.SkipWithError("not every row");
        state.PauseTiming();
        grid.dataset.close();
        state.ResumeTiming();
    }
}

void BM_BareQSqlQueryModel(benchmark::State& state) {
    MeasureBareQueryModel(state, database->database(), kSql, kContacts, QSize(1000, 600));
}

// A child's role: a view shown over nothing, then the first full load painted, timed; prints
// the milliseconds and leaves without freeing the rows.
[[noreturn]] void timeFirstFullLoad(bool grid) {
    std::chrono::steady_clock::time_point begin, end;
    bool every = false;
    if (grid) {
        Grid first;
        first.paint();
        begin = std::chrono::steady_clock::now();
        first.dataset.open();
        first.paint();
        end = std::chrono::steady_clock::now();
        every = first.view.model()->rowCount() == kContacts;
    } else {
        QTableView view;
        view.resize(1000, 600);
        view.show();
        benchmark::DoNotOptimize(view.viewport()->grab());
        begin = std::chrono::steady_clock::now();
        auto* model = new QSqlQueryModel(&view);
        model->setQuery(kSql, database->database());
        while (model->canFetchMore()) model->fetchMore();
        view.setModel(model);
        benchmark::DoNotOptimize(view.viewport()->grab());
        end = std::chrono::steady_clock::now();
        every = model->rowCount() == kContacts;
    }
    std::printf("%f\n", std::chrono::duration<double, std::milli>(end - begin).count());
    std::fflush(stdout);
    std::_Exit(every ? 0 : 1);
}

QString databaseFile;

void coldFullLoad(benchmark::State& state, const char* role) {
    for (auto _ : state) {
        QProcess child;
        child.start(QFile::symLinkTarget("/proc/self/exe"), {role, databaseFile});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            state.SkipWithError("the child did not load every row");
            break;
        }
        state.SetIterationTime(child.readAllStandardOutput().trimmed().toDouble() / 1000.0);
    }
}

void BM_ColdGridFullLoad(benchmark::State& state) { coldFullLoad(state, "--cold-grid"); }
void BM_ColdBareQSqlQueryModel(benchmark::State& state) { coldFullLoad(state, "--cold-bare"); }

void BM_GridSortByName(benchmark::State& state) {
    Grid grid;
    grid.dataset.open();
    const int name = grid.view.ColumnOfField("Nombre");
    bool ascending = true;
    for (auto _ : state) {
        grid.view.sortByColumn(name, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        grid.paint();
        ascending = !ascending;
    }
}

void BM_GridFilterEveryColumn(benchmark::State& state) {
    Grid grid;
    grid.dataset.open();
    bool on = true;
    for (auto _ : state) {
        grid.view.Model()->SetFilterText(on ? QStringLiteral("señor 4242") : QStringLiteral("ñor 42"));
        grid.paint();
        on = !on;
    }
}

void BM_GridScrollToEnd(benchmark::State& state) {
    Grid grid;
    grid.dataset.open();
    bool end = true;
    for (auto _ : state) {
        if (end) grid.view.scrollToBottom();
        else grid.view.scrollToTop();
        grid.paint();
        end = !end;
    }
}

void BM_GridBestFitEveryRow(benchmark::State& state) {
    Grid grid;
    grid.dataset.open();
    for (auto _ : state) grid.view.BestFit();
}

void BM_QtSampledBestFit(benchmark::State& state) {
    Grid grid;
    grid.dataset.open();
    for (auto _ : state) grid.view.resizeColumnsToContents();
}

// Every statement SQLite prepares on the connection, counted by its trace hook: a list
// session (open, sort, filter, scroll, focus moves) must not query per row.
int statements = 0;
int countStatement(unsigned, void*, void*, void*) {
    ++statements;
    return 0;
}

int statementsOfAListSession() {
    sqlite3* handle = *static_cast<sqlite3* const*>(database->database().driver()->handle().data());
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, countStatement, nullptr);
    statements = 0;
    {
        Grid grid;
        grid.dataset.openInSlices(kFirstRows, kSliceRows);
        grid.paint();
        grid.view.sortByColumn(grid.view.ColumnOfField("Nombre"), Qt::AscendingOrder);
        grid.view.Model()->SetFilterText(QStringLiteral("ñor 42"));
        grid.view.scrollToBottom();
        for (int row = 0; row < 200; ++row) grid.view.FocusRow(row);
        grid.paint();
    }
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    return statements;
}

BENCHMARK(BM_GridFirstRowsVisible)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdGridFullLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ColdBareQSqlQueryModel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GridFullLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GridFullLoadInSlices)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BareQSqlQueryModel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GridSortByName)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GridFilterEveryColumn)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_GridScrollToEnd)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GridBestFitEveryRow)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QtSampledBestFit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && (std::strcmp(argv[1], "--cold-grid") == 0 || std::strcmp(argv[1], "--cold-bare") == 0)) {
        QApplication app(argc, argv);
        Connection db;
        if (!db.openSqliteFile(QString::fromLocal8Bit(argv[2]))) return 1;
        database = &db;
        timeFirstFullLoad(std::strcmp(argv[1], "--cold-grid") == 0);
    }
    UseMedianOfThree(argc, argv);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("DB.mdb");
    Connection db;
    if (!QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) || !db.openSqliteFile(file) || !addContacts(db)) {
        std::fprintf(stderr, "could not prepare %d contacts: %s\n", kContacts, qPrintable(db.lastError()));
        return 1;
    }
    database = &db;
    databaseFile = file;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ms = [&reporter](const char* name) { return reporter.timeOf(name); };
    std::printf("\nstatements run by a list session over %d rows (open, sort, filter, scroll, 200 focus moves): %d\n",
                kContacts, statementsOfAListSession());
    const double bare = ms("BM_BareQSqlQueryModel");
    const double full = ms("BM_GridFullLoad");
    if (bare > 0 && full > 0)
        std::printf("\n%d contacts: first rows %.1f ms, full load %.0f ms (in slices %.0f ms), bare QSqlQueryModel"
                    " %.0f ms, ratio %.2f (in slices %.2f); sort %.0f ms, filter %.0f ms, scroll %.1f ms\n",
                    kContacts, ms("BM_GridFirstRowsVisible"), full, ms("BM_GridFullLoadInSlices"),
                    bare, full / bare, ms("BM_GridFullLoadInSlices") / bare,
                    ms("BM_GridSortByName"), ms("BM_GridFilterEveryColumn"),
                    ms("BM_GridScrollToEnd"));
    const double coldBare = ms("BM_ColdBareQSqlQueryModel");
    if (coldBare > 0)
        std::printf("first full load of a process: grid %.0f ms, bare QSqlQueryModel %.0f ms, ratio %.2f\n",
                    ms("BM_ColdGridFullLoad"), coldBare, ms("BM_ColdGridFullLoad") / coldBare);
    std::printf("best fit over every row %.0f ms (Qt's sampled sizing %.0f ms)\n", ms("BM_GridBestFitEveryRow"),
                ms("BM_QtSampledBestFit"));
    return 0;
}
