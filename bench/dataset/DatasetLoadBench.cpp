// Opening the contacts list: 100,000 CONTACTOS rows read into a Dataset, against a
// bare forward-only QSqlQuery that reads every value of the same rows and keeps
// nothing. Prints both times and their ratio (goal: at most 1.5, and 0.5 s), for a cold
// open (the first of a fresh process, the file already in the page cache: this program
// started again per repetition, as a user opens the list once after start) and for warm
// re-opens within one process. The sides do not do the same work: the Dataset keeps texts
// as UTF-8 and makes a QVariant only of a value read, the bare loop makes a QVariant of
// every value and keeps none. Every figure is the median of three repetitions.
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "../MedianOfThree.h"
#include "../RatioReporter.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <malloc.h>

namespace {

constexpr int kRows = 100000;
Connection* database = nullptr;

// The sqlite3 tool writes the rows, so the program's own heap starts clean, as it
// does when a user opens the contacts list.
bool fillContacts(const QString& file) {
    const QString sql = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1) "
        "INSERT INTO CONTACTOS (ParentID, ID_CONTACTOS_TIPOS, NombreComercial, Nombre, Contacto, Direccion,"
        " CodigoPostal, Ciudad, Provincia, NIF, Telefono, Movil, Email, Web, Pais, Nacimiento, Cargo, Libre1,"
        " LastModificationTime, Observaciones) "
        "SELECT CASE WHEN i % 10 = 0 THEN i / 10 + 1 END, i % 5 + 1, 'Comercial ' || i,"
        " 'Nombre Apellido Señor ' || i, 'Persona ' || i, 'Calle Mayor ' || i || ', 3º B',"
        " printf('%05d', i % 52000 + 1000), 'Ciudad ' || (i % 800), 'Álava', printf('%08dX', i),"
        " '+34 91 ' || i, '+34 600 ' || i, 'contacto' || i || '@example.com', 'https://example.com/' || i,"
        " 'España', CASE WHEN i % 3 <> 0 THEN printf('19%02d-0%d-1%d 00:00:00', 50 + i % 50, 1 + i % 9, i % 10) END,"
        " 'Gerente', 'libre ' || i, '2026-12-12 10:00:00',"
        " CASE WHEN i % 4 = 0 THEN 'Observación larga del contacto número ' || i END FROM n;").arg(kRows);
    QProcess sqlite3;
    sqlite3.start("sqlite3", {file, sql});
    return sqlite3.waitForFinished(120000) && sqlite3.exitStatus() == QProcess::NormalExit &&
           sqlite3.exitCode() == 0;
}

bool readForwardOnly() {
    QSqlQuery query(database->database());
    query.setForwardOnly(true);
    query.exec("SELECT * FROM CONTACTOS");
    const int columns = query.record().count();
    int rows = 0;
    while (query.next()) {
        for (int i = 0; i < columns; ++i)
            benchmark::DoNotOptimize(query.value(i));
        ++rows;
    }
    return rows == kRows;
}

void BM_QSqlQueryForwardOnly(benchmark::State& state) {
    for (auto _ : state)
        if (!readForwardOnly())
            state.SkipWithError("the query did not return every row");
}

// Freeing the rows of the previous open is left out: the figure is the loading.
void BM_DatasetOpen(benchmark::State& state) {
    Dataset ds(database);
    ds.setSql("SELECT * FROM CONTACTOS");
    for (auto _ : state) {
        if (!ds.open() || ds.recordCount() != kRows)
            state.SkipWithError("the dataset did not read every row");
        benchmark::DoNotOptimize(ds.recordCount());
        state.PauseTiming();
        ds.close();
        state.ResumeTiming();
    }
}

// A child's role: open the file, time the first read of the rows, print the milliseconds.
int timeFirstOpen(const QString& file, bool dataset) {
    Connection db;
    if (!db.openSqliteFile(file))
        return 1;
    database = &db;
    const auto begin = std::chrono::steady_clock::now();
    bool read = false;
    if (dataset) {
        Dataset ds(database);
        ds.setSql("SELECT * FROM CONTACTOS");
        read = ds.open() && ds.recordCount() == kRows;
        const auto end = std::chrono::steady_clock::now();
        std::printf("%f\n", std::chrono::duration<double, std::milli>(end - begin).count());
        std::fflush(stdout);
        std::_Exit(read ? 0 : 1);   // freeing the rows is not part of opening them
    }
    read = readForwardOnly();
    const auto end = std::chrono::steady_clock::now();
    std::printf("%f\n", std::chrono::duration<double, std::milli>(end - begin).count());
    return read ? 0 : 1;
}

QString databaseFile;

void coldOpen(benchmark::State& state, const char* role) {
    for (auto _ : state) {
        QProcess child;
        child.start(QFile::symLinkTarget("/proc/self/exe"), {role, databaseFile});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            state.SkipWithError("the child did not read every row");
            break;
        }
        state.SetIterationTime(child.readAllStandardOutput().trimmed().toDouble() / 1000.0);
    }
}

void BM_ColdQSqlQueryForwardOnly(benchmark::State& state) { coldOpen(state, "--cold-bare"); }
void BM_ColdDatasetOpen(benchmark::State& state) { coldOpen(state, "--cold-dataset"); }

BENCHMARK(BM_ColdQSqlQueryForwardOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ColdDatasetOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QSqlQueryForwardOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DatasetOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], "--cold-dataset") == 0 || std::strcmp(argv[1], "--cold-bare") == 0)) {
        QCoreApplication app(argc, argv);
        return timeFirstOpen(QString::fromLocal8Bit(argv[2]), std::strcmp(argv[1], "--cold-dataset") == 0);
    }
    UseMedianOfThree(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("DB.mdb");
    Connection db;
    if (!QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) || !fillContacts(file) || !db.openSqliteFile(file)) {
        std::fprintf(stderr, "could not prepare %d contacts: %s\n", kRows, qPrintable(db.lastError()));
        return 1;
    }
    database = &db;
    databaseFile = file;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* open : {"Cold", ""}) {
        const double bare = reporter.timeOf(std::string("BM_") + open + "QSqlQueryForwardOnly") / 1000.0;   // ms -> s
        const double dataset = reporter.timeOf(std::string("BM_") + open + "DatasetOpen") / 1000.0;
        if (bare > 0 && dataset > 0)
            std::printf("\n%d CONTACTOS rows, %s: Dataset %.3f s, bare QSqlQuery %.3f s, ratio %.2f (goal <= 1.5 and"
                        " <= 0.5 s)\n", kRows, *open ? "first open of a process" : "warm re-open", dataset, bare,
                        dataset / bare);
    }
    std::printf("(the Dataset keeps texts as UTF-8, the bare loop makes a QVariant of every value and keeps none)\n");
    // The rows live in fresh memory the kernel must map page by page; where page
    // faults are dear (a loaded virtual machine) that, not the reading, sets the time.
    const size_t before = mallinfo2().uordblks;
    Dataset held(database);
    held.setSql("SELECT * FROM CONTACTOS");
    held.open();
    std::printf("memory held by the rows: %.0f MB\n", double(mallinfo2().uordblks - before) / 1e6);
    return 0;
}
