// The accent-blind LIKE the program gives its SQLite connections, over a million contacts,
// against SQLite's own LIKE (which folds only ASCII letters) running the same statements on
// the same file: the contact box's lookup of a rare name ("Villarejo", three contacts, so
// every row is read) and "Buscar..." over the list's text columns. Prints the medians of
// three and the ratio to SQLite's own.
#include "contacts/ContactLookup.h"
#include "platform/data/Connection.h"
#include "platform/data/SqlDialect.h"
#include "platform/data/SqliteFunctions.h"
#include "../MedianOfThree.h"
#include "../RatioReporter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int kRows = 1000000;
constexpr int kVillarejos = 3;
Connection* program = nullptr;
sqlite3* bare = nullptr;

// Names as the windows' benchmark writes them, most with an accent; the sqlite3 tool writes
// them so that neither side's cache starts warm.
bool fillContacts(const QString& file) {
    const QString sql = QString(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + QString::number(kRows) + " - 1) "
        "INSERT INTO CONTACTOS (ParentID, NombreComercial, Nombre, Contacto, Direccion, CodigoPostal, Ciudad,"
        " Provincia, NIF, Telefono, Movil, Email, Web, Pais, Cargo) "
        "SELECT CASE WHEN i % 10 = 0 THEN i / 10 + 1 END,"
        " json_extract('[\"Talleres\",\"Construcciones\",\"Asesoría\",\"Distribuciones\",\"Transportes\"]',"
        "  '$[' || (i % 5) || ']') || ' ' || (i % 977),"
        " json_extract('[\"Ana\",\"Luis\",\"Marta\",\"Jorge\",\"Lucía\",\"Pablo\",\"Elena\",\"Sergio\",\"Nuria\",\"Iñigo\"]',"
        "  '$[' || (i % 10) || ']') || ' ' ||"
        " json_extract('[\"García\",\"López\",\"Martín\",\"Sánchez\",\"Pérez\",\"Gómez\",\"Ruiz\",\"Díaz\",\"Moreno\","
        "  \"Álvarez\",\"Muñoz\"]', '$[' || (i / 10 % 11) || ']') || ' ' ||"
        " CASE WHEN i % 333334 = 142857 THEN 'Villarejo' ELSE json_extract('[\"García\",\"López\",\"Martín\",\"Sánchez\","
        "  \"Pérez\",\"Gómez\",\"Ruiz\",\"Díaz\",\"Moreno\",\"Álvarez\",\"Muñoz\"]', '$[' || (i / 7 % 11) || ']') END,"
        " 'Persona ' || i, 'Calle Mayor ' || (i % 500) || ', 3º B', printf('%05d', i % 52000 + 1000),"
        " json_extract('[\"Zaragoza\",\"Álava\",\"Huesca\",\"Teruel\",\"Logroño\",\"Soria\",\"Lleida\",\"Pamplona\"]',"
        "  '$[' || (i % 8) || ']'), 'Aragón', printf('%08dX', i), '976' || printf('%06d', i), '+34 600 ' || i,"
        " 'c' || i || '@example.com', 'https://example.com/' || i, 'España', 'Gerente' FROM n;");
    QProcess sqlite3;
    sqlite3.start("sqlite3", {file, sql});
    return sqlite3.waitForFinished(600000) && sqlite3.exitStatus() == QProcess::NormalExit && sqlite3.exitCode() == 0;
}

// The statements the program runs: the contact box's (main contacts only, at most the 200
// it lists; the program's side asks the box's own lookup) and the search's, each column
// compared as the search compares it.
QString contactBoxSql() {
    return firstRowsOf(SqlDialect::Sqlite,
                       "SELECT ID_CONTACTOS, Nombre, Email FROM CONTACTOS WHERE " +
                           searchedText(SqlDialect::Sqlite, "Nombre") + " LIKE ? AND +ParentID IS NULL",
                       200);
}

QString searchSql() {
    const QStringList columns = {"NombreComercial", "Nombre", "Contacto", "Direccion", "CodigoPostal", "Ciudad", "Provincia",
                                 "NIF", "Telefono", "Movil", "Email", "Web", "Pais", "Cargo"};
    QStringList conditions;
    for (const QString& column : columns) conditions << searchedText(SqlDialect::Sqlite, column) + " LIKE ? ESCAPE '!'";
    return "SELECT ID_CONTACTOS FROM CONTACTOS WHERE " + conditions.join(" OR ");
}

int countProgram(const QString& sql, const QString& pattern) {
    QSqlQuery query(program->database());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (int i = 0; i < sql.count(u'?'); ++i) query.addBindValue(pattern);
    int rows = 0;
    if (query.exec())
        while (query.next()) ++rows;
    return rows;
}

int countBare(const QString& sql, const QString& pattern) {
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8(), value = pattern.toUtf8();
    if (sqlite3_prepare_v2(bare, text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK) return -1;
    for (int i = 1; i <= sqlite3_bind_parameter_count(statement); ++i)
        sqlite3_bind_text(statement, i, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) ++rows;
    sqlite3_finalize(statement);
    return rows;
}

void measure(benchmark::State& state, int (*count)(const QString&, const QString&), const QString& sql) {
    for (auto _ : state)
        if (count(sql, "%Villarejo%") != kVillarejos) state.SkipWithError("not the three Villarejo contacts");
}

// From the text asked (pasted whole: nothing typed before narrows it) to the contacts
// found, on the lookup's own session as the box has them.
void BM_ContactBox_Program(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ContactLookup lookup(program, ContactLookup::Among::MainContacts, ContactLookup::Matching::Name);
        QEventLoop loop;
        size_t found = 0;
        QObject::connect(&lookup, &ContactLookup::Found, [&](const QString&, const std::vector<FoundContact>& contacts) {
            found = contacts.size();
            loop.quit();
        });
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        lookup.LookUp("Villarejo");
        loop.exec();
        if (found != kVillarejos) state.SkipWithError("not the three Villarejo contacts");
    }
}

void BM_ContactBox_SqliteLike(benchmark::State& state) { measure(state, countBare, contactBoxSql()); }
void BM_Search_Program(benchmark::State& state) { measure(state, countProgram, searchSql()); }
void BM_Search_SqliteLike(benchmark::State& state) { measure(state, countBare, searchSql()); }

BENCHMARK(BM_ContactBox_Program)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ContactBox_SqliteLike)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Search_Program)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Search_SqliteLike)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    UseMedianOfThree(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("DB.mdb");
    Connection db;
    if (!QFile::copy(PLANDORA_DB_DIR "/DB.mdb", file) || !fillContacts(file) || !db.openSqliteFile(file) ||
        sqlite3_open_v2(QFile::encodeName(file).constData(), &bare, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "could not prepare %d contacts: %s\n", kRows, qPrintable(db.lastError()));
        return 1;
    }
    program = &db;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printPairRatios("The program's accent-blind LIKE against SQLite's own, over a million contacts", "Program",
                             "SqliteLike");
    sqlite3_close(bare);
    return 0;
}
