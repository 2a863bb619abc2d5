// Opening the contacts list: 100,000 CONTACTOS rows read into a Dataset, against a
// bare forward-only QSqlQuery that reads every value of the same rows and keeps
// nothing. Prints both times and their ratio (goal: at most 1.5, and 0.5 s).
#include "platform/Connection.h"
#include "platform/Dataset.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

constexpr int kRows = 100000;
Connection* database = nullptr;

bool fillContacts(Connection& db) {
    if (!db.beginTransaction())
        return false;
    QSqlQuery insert(db.database());
    insert.prepare("INSERT INTO CONTACTOS (ParentID, ID_CONTACTOS_TIPOS, NombreComercial, Nombre, Contacto,"
                   " Direccion, CodigoPostal, Ciudad, Provincia, NIF, Telefono, Movil, Email, Web, Pais,"
                   " Nacimiento, Cargo, Libre1, LastModificationTime, Observaciones)"
                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
        const QString n = QString::number(i);
        const QVariantList values{
            i % 10 == 0 ? QVariant(i / 10 + 1) : QVariant(), i % 5 + 1, "Comercial " + n,
            QString::fromUtf8("Nombre Apellido Señor ") + n, "Persona " + n, "Calle Mayor " + n + ", 3º B",
            QString("%1").arg(i % 52000 + 1000, 5, 10, QChar('0')), "Ciudad " + QString::number(i % 800),
            QString::fromUtf8("Álava"), QString("%1X").arg(i, 8, 10, QChar('0')), "+34 91 " + n, "+34 600 " + n,
            "contacto" + n + "@example.com", "https://example.com/" + n, QString::fromUtf8("España"),
            i % 3 == 0 ? QVariant() : QVariant(QString("19%1-0%2-1%3 00:00:00").arg(50 + i % 50).arg(1 + i % 9).arg(i % 10)),
            "Gerente", "libre " + n, "2026-12-12 10:00:00",
            i % 4 == 0 ? QVariant(QString::fromUtf8("Observación larga del contacto número ") + n) : QVariant()};
        for (int v = 0; v < values.size(); ++v)
            insert.bindValue(v, values[v]);
        if (!insert.exec())
            return false;
    }
    return db.commit();
}

void BM_QSqlQueryForwardOnly(benchmark::State& state) {
    for (auto _ : state) {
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
        if (rows != kRows)
            state.SkipWithError("the query did not return every row");
    }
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

BENCHMARK(BM_QSqlQueryForwardOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DatasetOpen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1000.0;   // ms -> s
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("DB.mdb");
    Connection db;
    if (!QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) || !db.openSqliteFile(file) || !fillContacts(db)) {
        std::fprintf(stderr, "could not prepare %d contacts: %s\n", kRows, qPrintable(db.lastError()));
        return 1;
    }
    database = &db;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.seconds["BM_QSqlQueryForwardOnly"];
    const double dataset = reporter.seconds["BM_DatasetOpen"];
    if (bare > 0 && dataset > 0)
        std::printf("\n%d CONTACTOS rows: Dataset %.3f s, bare QSqlQuery %.3f s, ratio %.2f (goal <= 1.5 and <= 0.5 s)\n",
                    kRows, dataset, bare, dataset / bare);
    return 0;
}
