// Opening lists over MariaDB on loopback, offscreen: the countries list and a table of
// 100,000 contacts, each as the list window opens it (first rows painted, the rest read in
// slices) and read whole, against a bare QSqlQueryModel in a QTableView on the same server
// in the same run. Prints the ratios (goal: at most 1.5 for first rows and for the full load).
// Both sides of a full load make every value of every row: the bare model's driver would
// otherwise decode only the rows it paints. Every figure is the median of three repetitions.
// Run: build/default/bench/server/bench_server_lists
#include "peers/PlandoraOnMariaDb.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"

#include <QApplication>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include "../MedianOfThree.h"
#include "../RatioReporter.h"

#include <malloc.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kContacts = 100000;
constexpr int kFirstRows = 500;   // as the list window opens
constexpr int kSliceRows = 5000;
Connection* database = nullptr;

struct Table { const char* sql; int rows; };
Table countries{"SELECT * FROM PAISES", 0};
const Table contacts{"SELECT * FROM CONTACTOS", kContacts};

void paint(QAbstractItemView& view) { benchmark::DoNotOptimize(view.viewport()->grab()); }

// The list window's grid: the first rows painted, then (full) every row read and painted.
void Plandora(benchmark::State& state, const Table& table, bool full) {
    for (auto _ : state) {
        state.PauseTiming();
        auto dataset = std::make_unique<Dataset>(database);
        dataset->setSql(QString::fromLatin1(table.sql));
        auto view = std::make_unique<GridView>();
        view->Model()->SetDataset(dataset.get());
        view->resize(1000, 600);
        view->show();
        state.ResumeTiming();
        dataset->openInSlices(kFirstRows, kSliceRows);
        paint(*view);
        if (full) {
            dataset->fetchAll();
            paint(*view);
        }
        state.PauseTiming();
        if (full && view->model()->rowCount() != table.rows) state.SkipWithError("not every row");
        view.reset();
        dataset.reset();
        state.ResumeTiming();
    }
}

// QSqlQueryModel as Qt's documentation shows it: its first fetch painted, then (full)
// every row fetched, its values read, and painted.
void Bare(benchmark::State& state, const Table& table, bool full) {
    QTableView view;
    view.resize(1000, 600);
    view.show();
    for (auto _ : state) {
        QSqlQueryModel model;
        model.setQuery(QString::fromLatin1(table.sql), database->database());
        view.setModel(&model);
        paint(view);
        if (full) {
            while (model.canFetchMore()) model.fetchMore();
            QSqlQuery rows = model.query();   // the model's own result, every value of it read
            for (bool more = rows.first(); more; more = rows.next())
                for (int column = 0; column < model.columnCount(); ++column) benchmark::DoNotOptimize(rows.value(column));
            paint(view);
        }
        state.PauseTiming();
        if (full && model.rowCount() != table.rows) state.SkipWithError("not every row");
        view.setModel(nullptr);
        state.ResumeTiming();
    }
}

void BM_CountriesFirstRows_Plandora(benchmark::State& s) { Plandora(s, countries, false); }
void BM_CountriesFirstRows_QSqlQueryModel(benchmark::State& s) { Bare(s, countries, false); }
void BM_CountriesFullLoad_Plandora(benchmark::State& s) { Plandora(s, countries, true); }
void BM_CountriesFullLoad_QSqlQueryModel(benchmark::State& s) { Bare(s, countries, true); }
void BM_ContactsFirstRows_Plandora(benchmark::State& s) { Plandora(s, contacts, false); }
void BM_ContactsFirstRows_QSqlQueryModel(benchmark::State& s) { Bare(s, contacts, false); }
void BM_ContactsFullLoad_Plandora(benchmark::State& s) { Plandora(s, contacts, true); }
void BM_ContactsFullLoad_QSqlQueryModel(benchmark::State& s) { Bare(s, contacts, true); }

BENCHMARK(BM_CountriesFirstRows_Plandora)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CountriesFirstRows_QSqlQueryModel)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CountriesFullLoad_Plandora)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CountriesFullLoad_QSqlQueryModel)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ContactsFirstRows_Plandora)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ContactsFirstRows_QSqlQueryModel)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ContactsFullLoad_Plandora)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ContactsFullLoad_QSqlQueryModel)->Unit(benchmark::kMillisecond)->Iterations(5);

// 100,000 contacts, in statements of 1,000 rows.
bool addContacts(Connection& db) {
    for (int first = 0; first < kContacts; first += 1000) {
        QStringList rows;
        for (int i = first; i < first + 1000; ++i) {
            const QString n = QString::number((i * 7919) % kContacts);
            rows << QStringLiteral("('Comercial %1', 'Nombre Apellido Señor %1', 'Calle Mayor %1', '%2', 'Ciudad %3', "
                                   "'Álava', '+34 91 %1', 'contacto%1@example.com', 'España', %4)")
                        .arg(n).arg(10000 + i % 50000).arg(i % 800)
                        .arg(i % 4 ? QStringLiteral("NULL") : QStringLiteral("'Observación %1'").arg(n));
        }
        if (!db.execute("INSERT INTO CONTACTOS (NombreComercial, Nombre, Direccion, CodigoPostal, Ciudad, Provincia,"
                        " Telefono, Email, Pais, Observaciones) VALUES " + rows.join(", "))) {
            std::fprintf(stderr, "contacts: %s\n", qPrintable(db.lastError()));
            return false;
        }
    }
    countries.rows = db.scalar("SELECT COUNT(*) FROM PAISES").toInt();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides get the same heap: without this, glibc's adaptive mmap and trim thresholds,
    // raised when a result set of the bare side is freed, make the next open's result set
    // fault in its pages afresh, so a figure depends on which benchmark ran before it.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    UseMedianOfThree(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MariaDbServer server;
    QString error;
    if (!server.start() || !CreatePlandoraDatabase(server, "plandora", error)) {
        std::fprintf(stderr, "MariaDB: %s %s\n", qPrintable(server.error()), qPrintable(error));
        return 1;
    }
    Connection db;
    if (!db.open(server.connectionString("plandora")) || !addContacts(db)) {
        std::fprintf(stderr, "could not prepare the server: %s\n", qPrintable(db.lastError()));
        return 1;
    }
    database = &db;
    {   // Both sides once before timing: the first grid of a process pays for fonts and styles.
        Dataset warm(database);
        warm.setSql(QString::fromLatin1(countries.sql));
        GridView view;
        view.Model()->SetDataset(&warm);
        warm.open();
        paint(view);
        QSqlQueryModel model;
        model.setQuery(QString::fromLatin1(countries.sql), database->database());
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%d countries, %d contacts over MariaDB on loopback (goal: ratio <= 1.5)", countries.rows, kContacts);
    reporter.printPairRatios("Plandora's list against a bare QSqlQueryModel", "Plandora", "QSqlQueryModel");
    benchmark::Shutdown();
    return 0;
}
