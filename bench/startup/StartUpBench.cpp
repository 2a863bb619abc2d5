// Time from process start to the main window shown, on a database of 100,000
// contacts, against a bare Qt program that opens the same SQLite file and shows an
// empty window. Both are this program started again with a role argument, on the
// offscreen platform; each prints "shown" once its window is exposed, and the
// parent's clock stops when it reads that line. Run: build/default/bench/startup/bench_startup
#include "shell/StartUp.h"
#include "platform/data/Connection.h"
#include "../MedianOfThree.h"
#include "../RatioReporter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Role of a child: report the window shown, then leave at once (the spelling
// dictionaries may still be loading; their thread is not waited for).
[[noreturn]] void reportShownAndExit()
{
    QApplication::processEvents();
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    std::_Exit(0);
}

int runPlandora(int argc, char** argv)
{
    QApplication application(argc, argv);
    StartUp startUp;
    StartUpOptions options;
    options.debuggerAttached = [] { return true; };   // no splash: the window is what counts
    if (!startUp.Run(options))
        return 1;
    reportShownAndExit();
}

int runBareQt(int argc, char** argv, const QString& database)
{
    QApplication application(argc, argv);
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE");
    db.setDatabaseName(database);
    if (!db.open())
        return 1;
    QSqlQuery query(db);
    query.exec("SELECT 1");
    QMainWindow window;
    window.resize(1024, 700);
    window.show();
    reportShownAndExit();
}

struct Installation {
    QTemporaryDir folder;
    QString path() const { return folder.path(); }
};

// A start folder with the shipped files, 100,000 contacts, today's copy already made
// (as on every start after the first of the day) and the five dictionaries.
Installation& installation()
{
    static Installation made = [] {
        Installation install;
        const QString built = QString(PLANDORA_BINARY_DIR) + "/db/";
        for (const char* file : {"Version.mdb", "DB.mdb", "idioma.mdb"})
            QFile::copy(built + file, install.folder.filePath(file));
        QFile::copy(QString(PLANDORA_SOURCE_DIR) + "/app/skins/Azul.qss", install.folder.filePath("Azul.qss"));
        for (const char* language : {"es_ES", "en_US", "ca_ES", "de_DE", "fr_FR"})
            for (const char* extension : {".dic", ".aff"})
                QFile::copy(QString("/usr/share/hunspell/") + language + extension,
                            install.folder.filePath(QString(language) + extension));
        {
            Connection db;
            db.openSqliteFile(install.folder.filePath("DB.mdb"));
            db.beginTransaction();
            for (int i = 1; i <= 100000; ++i)
                db.execute("INSERT INTO CONTACTOS (Nombre, NombreComercial, Ciudad, Email, Telefono) "
                           "VALUES (?, ?, ?, ?, ?)",
                           {QString("Contacto %1").arg(i), QString("Empresa %1").arg(i % 977),
                            "Zaragoza", QString("c%1@example.com").arg(i), "976000000"});
            db.commit();
        }
        QFile cfg(install.folder.filePath("cfg.ini"));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("[Server]\r\nType=SQLITE\r\nConnectionString=Provider=Microsoft.Jet.OLEDB.4.0;"
                  "Data Source=DB.mdb\r\nIdiom=Español\r\nLook=Azul\r\n[Directory]\r\nPath="
                  + install.folder.path().toUtf8() + "\r\n");
        cfg.close();
        QFile::copy(install.folder.filePath("DB.mdb"), install.folder.filePath("last.mdb"));
        return install;
    }();
    return made;
}

void timeChild(benchmark::State& state, const QStringList& arguments, bool firstStartOfTheDay = false)
{
    const QString self = QFile::symLinkTarget("/proc/self/exe");
    for (auto _ : state) {
        if (firstStartOfTheDay)
            QFile::remove(installation().folder.filePath("last.mdb"));
        QProcess child;
        child.setWorkingDirectory(installation().path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(environment);
        const auto begin = std::chrono::steady_clock::now();
        child.start(self, arguments);
        bool shown = false;
        while (!shown && child.waitForReadyRead(30000))
            shown = child.readAllStandardOutput().contains("shown");
        const auto end = std::chrono::steady_clock::now();
        child.waitForFinished(30000);
        if (!shown) {
            state.SkipWithError("the child did not show its window");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
}

void BM_BareQtWindowOnTheSameDatabase(benchmark::State& state)
{
    timeChild(state, {"--bare-qt", installation().folder.filePath("DB.mdb")});
}
BENCHMARK(BM_BareQtWindowOnTheSameDatabase)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PlandoraMainWindowShown(benchmark::State& state)
{
    timeChild(state, {"--plandora"});
}
BENCHMARK(BM_PlandoraMainWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The first start of a day also makes the daily copy of DB.mdb (behind the window shown).
void BM_PlandoraFirstStartOfTheDay(benchmark::State& state)
{
    timeChild(state, {"--plandora"}, true);
}
BENCHMARK(BM_PlandoraFirstStartOfTheDay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--plandora")
        return runPlandora(argc, argv);
    if (argc >= 3 && QByteArray(argv[1]) == "--bare-qt")
        return runBareQt(argc, argv, QString::fromLocal8Bit(argv[2]));

    UseMedianOfThree(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.timeOf("BM_BareQtWindowOnTheSameDatabase");
    for (const char* name : {"BM_PlandoraMainWindowShown", "BM_PlandoraFirstStartOfTheDay"}) {
        const double plandora = reporter.timeOf(name);
        if (bare > 0 && plandora > 0)
            std::printf("%s: %.0f ms, bare Qt program %.0f ms, %.0f ms more (ratio %.2f; goal: within 150 ms)\n",
                        name, plandora, bare, plandora - bare, plandora / bare);
    }
    benchmark::Shutdown();
    return 0;
}
