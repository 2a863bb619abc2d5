// The contacts list's data path, offscreen, over N contacts of which 10 % are additional
// contacts: the grid query filtered to main contacts, newest first, the class
// shown through the in-memory look-up; the cards; and the side grid that follows the
// focused contact. Against a bare QSqlQueryModel fetching the same rows (main contacts,
// newest first) into a QTableView in the same run; the bare side shows the class as its
// number where ours looks its name up. Run with --contacts=N (default 100000) to see how
// cost grows. Goals: first rows <= 150 ms (<= 10 ms at 1,000,000), full load <= 1.5x the
// bare model (<= 1.5 s at 1,000,000), filter over all columns <= 0.3 s, loaded rows
// <= 250 bytes each, first cards <= 150 ms, last card <= 0.3 s, focus move with the side
// grid <= 10 ms. Every figure is the median of three repetitions.
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/GridView.h"

#include <QApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "../BareQueryModel.h"
#include "../MedianOfThree.h"
#include "../RatioReporter.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

int contacts = 100000;
Connection* database = nullptr;
const QString kSql = QStringLiteral("SELECT * FROM CONTACTOS");
// The rows the list shows, as plain SQL for the bare model.
const QString kMainContactsSql = QStringLiteral("SELECT * FROM CONTACTOS WHERE ParentID IS NULL ORDER BY ID_CONTACTOS DESC");
int mainContacts() { return contacts - contacts / 10; }

bool addContacts(Connection& db) {
    if (!db.beginTransaction()) return false;
    QSqlQuery insert(db.database());
    insert.prepare("INSERT INTO CONTACTOS (ID_CONTACTOS, ParentID, ID_CONTACTOS_TIPOS, Nombre, Direccion, CodigoPostal,"
                   " Ciudad, Provincia, Telefono, Email, Pais) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 1; i <= contacts; ++i) {
        const QString n = QString::number(i);
        // Every tenth row is an additional contact of the row before it.
        const QVariant parent = i % 10 == 0 ? QVariant(i - 1) : QVariant();
        const QVariantList values{i, parent, 1 + i % 5, QString::fromUtf8("Nombre Apellido Señor ") + n,
                                  "Calle Mayor " + n, QString::number(10000 + i % 50000), "Ciudad " + QString::number(i % 800),
                                  QString::fromUtf8("Álava"), "+34 91 " + n, "contacto" + n + "@example.com",
                                  QString::fromUtf8("España")};
        for (int v = 0; v < values.size(); ++v) insert.bindValue(v, values[v]);
        if (!insert.exec()) return false;
    }
    return db.commit();
}

QHash<QString, QString> classNames() {
    QHash<QString, QString> names;
    Dataset classes(database);
    classes.setSql(QStringLiteral("SELECT * FROM CONTACTOS_TIPOS WHERE ID_IDIOMAS = 'ES'"));
    if (classes.open())
        for (bool more = classes.first(); more; more = classes.next())
            names.insert(classes.value("ID_CONTACTOS_TIPOS").toString(), classes.value("Nombre").toString());
    return names;
}

// The list's grid: main contacts only, the class by name, newest first; the side grid
// over the focused contact's additional contacts; the cards over the same model.
struct ContactsGrid {
    ContactsGrid() : rows(database), additional(database), cards(table) {
        rows.setSql(kSql + QStringLiteral(" ORDER BY ID_CONTACTOS DESC"));
        rows.setFilter(QStringLiteral("ParentID = NULL"));
        rows.setFiltered(true);
        table.Model()->SetDataset(&rows);
        table.Model()->SetLookup(QStringLiteral("ID_CONTACTOS_TIPOS"), classNames());
        additional.setSql(QStringLiteral("SELECT * FROM CONTACTOS WHERE ParentID = :ID_CONTACTOS"));
        additional.setMasterSource(&rows);
        side.Model()->SetDataset(&additional);
        table.resize(1000, 600);
        side.resize(250, 600);
        cards.resize(1000, 600);
        table.show();
        side.show();
    }
    void open(bool slices) {
        if (slices) rows.openInSlices(500, 5000);
        else rows.open();
    }
    Dataset rows;
    Dataset additional;
    GridView table;
    GridView side;
    GridCardView cards;
};

void paint(QWidget& widget) { benchmark::DoNotOptimize(widget.grab()); }

void BM_FirstRowsPainted(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<ContactsGrid>();
        state.ResumeTiming();
        grid->open(true);
        paint(*grid->table.viewport());
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
}

void BM_FullLoadFilteredWithClasses(benchmark::State& state) {
    ContactsGrid grid;
    for (auto _ : state) {
        grid.open(false);
        paint(*grid.table.viewport());
        if (grid.table.model()->rowCount() != mainContacts()) state.SkipWithError("main contacts only");
        state.PauseTiming();
        grid.rows.close();
        state.ResumeTiming();
    }
}

void BM_BareQSqlQueryModel(benchmark::State& state) {
    MeasureBareQueryModel(state, database->database(), kMainContactsSql, mainContacts(), QSize(1000, 600));
}

void BM_FilterBar(benchmark::State& state) {
    ContactsGrid grid;
    grid.open(false);
    bool on = true;
    for (auto _ : state) {
        grid.table.Model()->SetFilterText(on ? QStringLiteral("proveedor") : QString());
        paint(*grid.table.viewport());
        on = !on;
    }
}

void BM_FirstCardsPainted(benchmark::State& state) {
    ContactsGrid grid;
    grid.open(false);
    for (auto _ : state) {
        grid.cards.show();
        paint(*grid.cards.viewport());
        state.PauseTiming();
        grid.cards.hide();
        state.ResumeTiming();
    }
}

void BM_LastCardReached(benchmark::State& state) {
    ContactsGrid grid;
    grid.open(false);
    grid.cards.show();
    bool end = true;
    for (auto _ : state) {
        if (end) grid.cards.scrollToBottom();
        else grid.cards.scrollToTop();
        paint(*grid.cards.viewport());
        end = !end;
    }
}

void BM_FocusMoveWithSideGrid(benchmark::State& state) {
    ContactsGrid grid;
    grid.open(false);
    int row = 0;
    for (auto _ : state) {
        grid.table.FocusRow(row++ % 1000);
        paint(*grid.side.viewport());
    }
}

// "VmRSS:" (resident now) or "VmHWM:" (the peak) of this process, in kB.
long statusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return 0;
}

BENCHMARK(BM_FirstRowsPainted)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FullLoadFilteredWithClasses)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareQSqlQueryModel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FilterBar)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_FirstCardsPainted)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LastCardReached)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FocusMoveWithSideGrid)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
    UseMedianOfThree(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--contacts=", 11) == 0) contacts = std::atoi(argv[i] + 11);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("DB.mdb");
    Connection db;
    if (!QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) || !db.openSqliteFile(file) || !addContacts(db)) {
        std::fprintf(stderr, "could not prepare %d contacts: %s\n", contacts, qPrintable(db.lastError()));
        return 1;
    }
    database = &db;
    double bytesPerRow = 0;
    {   // memory per loaded row: one full load of the grid, every row read (the filter hides some)
        const long before = statusKb("VmRSS:");
        ContactsGrid grid;
        grid.open(false);
        bytesPerRow = double(statusKb("VmRSS:") - before) * 1024.0 / contacts;
    }
    const double ourPeakMb = double(statusKb("VmHWM:")) / 1024.0;   // before the bare model runs
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ms = [&reporter](const char* name) { return reporter.timeOf(name); };
    const double bare = ms("BM_BareQSqlQueryModel");
    const double full = ms("BM_FullLoadFilteredWithClasses");
    std::printf("\n%d contacts (%d main contacts listed): first rows %.1f ms; full load %.0f ms, bare QSqlQueryModel"
                " %.0f ms, ratio %.2f; filter %.0f ms; first cards %.1f ms, last card %.1f ms; focus move with side"
                " grid %.2f ms; loaded rows %.0f bytes a row read; peak memory of the process %.0f MB after the grid's load, %.0f MB"
                " over the whole run (the bare model's rows included)\n",
                contacts, mainContacts(), ms("BM_FirstRowsPainted"), full, bare, bare > 0 ? full / bare : 0.0,
                ms("BM_FilterBar"), ms("BM_FirstCardsPainted"), ms("BM_LastCardReached"),
                ms("BM_FocusMoveWithSideGrid"), bytesPerRow, ourPeakMb, double(statusKb("VmHWM:")) / 1024.0);
    return 0;
}
