// Start-up in a temporary start folder: settings, first run, data folder, upgrade,
// language, skin, daily copy and dictionaries behind the window shown, background
// picture and the splash window.
#include "app/shell/StartFolder.h"
#include "app/platform/data/FullDisk.h"

#include "shell/Language.h"
#include "shell/StartUp.h"
#include "shell/MessageDlg.h"
#include "records/UnitTBrimDBFormList.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/grid/GridView.h"
#include "platform/grid/DatasetModel.h"
#include "peers/RunProgram.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Connection.h"
#include "platform/shell/Ribbon.h"
#include "platform/data/Dataset.h"
#include "platform/data/IniFile.h"
#include "platform/data/SqliteFunctions.h"
#include "maintenance/MaintenanceSteps.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QSignalSpy>
#include <QHeaderView>
#include <QTest>
#include <QTemporaryDir>
#include "shell/UnitFormSplash.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <initializer_list>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Returns true as soon as one top-level widget is visible. Hidden widgets left over from earlier
// tests do not count, so a failed start passes only if it has shown nothing.
bool anyWindowVisible()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            return true;
    return false;
}

// What the start does behind the shown window (daily copy, dictionaries), run to its end.
void finishStart(TFormMain& main)
{
    // The spy is made before the background work starts, so a StartFinished emitted during
    // FinishStartInBackground itself is still counted. The test then waits, up to 60 seconds, only
    // if nothing has arrived yet, and expects exactly one emission.
    QSignalSpy finished(&main, &TFormMain::StartFinished);
    main.FinishStartInBackground();
    if (finished.isEmpty()) {
        ASSERT_TRUE(finished.wait(60000));
    }
    EXPECT_EQ(finished.size(), 1);
}

// The data module and main window of one construction, destroyed in the program's order.
struct Constructed {
    // The window is given a reference to the data module, so the module must be built first and
    // must outlive it.
    Constructed() : dataModule(std::make_unique<TDataModuleMain>()),
                    mainWindow(std::make_unique<TFormMain>(*dataModule)) {}
    // Same as the default constructor, but the window takes the given environment, for example a
    // start folder other than the current directory.
    explicit Constructed(MainWindowEnvironment environment)
        : dataModule(std::make_unique<TDataModuleMain>()),
          mainWindow(std::make_unique<TFormMain>(*dataModule, std::move(environment))) {}
    // The window goes first because it refers to *dataModule. Dialog texts, the application style
    // sheet and the palette are process-wide, so they are reset here; otherwise the next test
    // would start in this one's language and skin.
    ~Constructed()
    {
        mainWindow.reset();
        dataModule.reset();
        SetCurrentDialogTexts(DialogTexts());
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    }
    std::unique_ptr<TDataModuleMain> dataModule;
    std::unique_ptr<TFormMain> mainWindow;
};

TEST(StartUp, WithoutSettingsShowsTheErrorAndNoWindow)
{
    StartFolder folder;
    StartUp startUp;
    StartUpOptions options;
    // Reporting no debugger makes Run take the path that shows the splash, as a user's start does.
    options.debuggerAttached = [] { return false; };
    EXPECT_FALSE(startUp.Run(options));
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].kind, MsgKind::Error);
    EXPECT_FALSE(folder.messages[0].text.isEmpty());
    EXPECT_FALSE(anyWindowVisible());
    EXPECT_FALSE(QFileInfo::exists(folder.startFile("cfg.ini")));
}

TEST(StartUp, AFailureIsShownWithTheSplashOutOfTheWay)
{
    StartFolder folder;
    // A provider no connection can use, so the start fails after the splash has appeared.
    folder.writeSettings({"[Server]", "ConnectionString=Provider=Nobody"});
    // Starts true, so the test fails if the message is never shown at all.
    bool splashVisibleAtTheMessage = true;
    // The recorder replaces the folder's responder for this test. It notes whether the splash was
    // visible at the moment the message was shown, and the previous responder is put back
    // afterwards.
    const auto recorder = SetMessageDlgResponder([&](const MessageDlgRequest&) {
        splashVisibleAtTheMessage = FormSplash && FormSplash->isVisible();
        return int(mrOk);
    });
    StartUp startUp;
    StartUpOptions options;
    options.debuggerAttached = [] { return false; };
    EXPECT_FALSE(startUp.Run(options));
    SetMessageDlgResponder(recorder);
    EXPECT_TRUE(startUp.SplashWasShown());
    EXPECT_FALSE(splashVisibleAtTheMessage);
    // The splash has been both hidden and destroyed, not merely hidden.
    EXPECT_EQ(FormSplash, nullptr);
}

TEST(StartUp, ConnectionOrUpgradeFailureEndsTheProgram)
{
    struct Case { const char* name; bool removeVersion; const char* connection; };
    const Case cases[] = {
        {"unknown provider", false, "ConnectionString=Provider=Nobody;Data Source=x"},
        {"database missing", false, "ConnectionString=Provider=Microsoft.Jet.OLEDB.4.0;Data Source=nowhere.mdb"},
        {"Version.mdb missing", true, nullptr},
    };
    for (const auto& c : cases) {
        StartFolder folder;
        QStringList settings = folder.defaultSettings();
        // The case's ConnectionString line replaces the fourth default line. The "Version.mdb
        // missing" case keeps the defaults and removes the file instead.
        if (c.connection)
            settings[3] = c.connection;
        folder.writeSettings(settings);
        if (c.removeVersion)
            QFile::remove(folder.startFile("Version.mdb"));
        // Constructing the window runs the start. A failure sets TerminateRequested and leaves the
        // window hidden rather than throwing.
        Constructed made;
        EXPECT_TRUE(made.mainWindow->TerminateRequested()) << c.name;
        ASSERT_EQ(folder.messages.size(), 1u) << c.name;
        EXPECT_EQ(folder.messages[0].kind, MsgKind::Error) << c.name;
        EXPECT_FALSE(made.mainWindow->isVisible()) << c.name;
        // A failed start must not make the daily copy.
        EXPECT_FALSE(QFileInfo::exists(folder.dataFile("last.mdb"))) << c.name;
    }
}

TEST(StartUp, FirstRunCompletesTheSettingsAndStoresLanguageAndLook)
{
    StartFolder folder;
    folder.addSkin("Dark", "QMdiArea { background: #202020; }");
    QStringList settings = folder.defaultSettings();
    settings << "Idiom=English" << "Look=Dark";
    folder.writeSettings(settings);

    {
        Constructed made;
        TFormMain& main = *made.mainWindow;
        // On failure, the text of the first message box is streamed so the cause can be seen.
        ASSERT_FALSE(main.TerminateRequested()) << (folder.messages.empty() ? "" : folder.messages[0].text.toStdString());
        EXPECT_TRUE(main.FirstRun);
        // Without a [Directory] Path, the data folder is the start folder.
        EXPECT_EQ(main.DataPath, folder.start());
        EXPECT_EQ(DatabaseType, "SQLITE");
        EXPECT_EQ(main.LanguageName, "English");
        EXPECT_EQ(main.LanguageCode, "EN");
        EXPECT_EQ(main.SkinName, "Dark");
        EXPECT_TRUE(qApp->styleSheet().contains("#202020"));
        // The dialog buttons follow the chosen language as well as the window does.
        EXPECT_EQ(CurrentDialogTexts().yes, "Yes");
        EXPECT_EQ(main.StatusPanel(3)->text(), "Plandora " + main.ProductVersion);
        // Construction alone leaves the window disabled.
        EXPECT_FALSE(main.isEnabled());   // the start-up sequence enables it
    }
    QFile written(folder.startFile("cfg.ini"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The rewritten file begins with a three-byte prefix, which is skipped before decoding the
    // rest as UTF-8.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    // Every line the test wrote survives the rewrite, and the Path of the data folder is added to
    // it.
    for (const QString& line : settings)
        EXPECT_TRUE(text.contains(line)) << line.toStdString();
    EXPECT_TRUE(text.contains("Path=" + folder.start()));
    EXPECT_EQ(folder.configuration("Idioma").toString(), "English");
    EXPECT_EQ(folder.configuration("Apariencia").toString(), "Dark");
    // The first run stores the language and the look in CONFIGURACION and runs the upgrade scripts
    // up to version 2.
    EXPECT_EQ(folder.configuration("DBVersion").toInt(), 2);

    // A later run reads the stored language; an empty one means Spanish.
    folder.setConfiguration("Idioma", QString());
    // A second construction is no longer a first run, so it takes the language from the database,
    // and the emptied Idioma falls back to Spanish.
    Constructed again;
    EXPECT_FALSE(again.mainWindow->FirstRun);
    EXPECT_EQ(again.mainWindow->LanguageName, "Español");
    EXPECT_EQ(again.mainWindow->LanguageCode, "ES");
}

// A first run on a full disk leaves cfg.ini as it was, server settings and all, and says
// why, as it does for the language the database could not take; the program runs from
// the start folder, and the next start with room writes both.
TEST(StartUp, AFirstRunOnAFullDiskKeepsCfgIniAndSaysWhy)
{
    StartFolder folder;
    folder.writeSettings(folder.defaultSettings() << "Idiom=English");
    // Runs SQL on a connection of its own, so the database can be changed between constructions
    // without the program's help.
    const auto execute = [&](const QString& sql) {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
    };
    // The trigger makes every UPDATE of Idioma fail with the message SQLite gives on a full disk,
    // so storing the language fails the way it would when space runs out.
    execute("CREATE TRIGGER full_disk BEFORE UPDATE OF Idioma ON CONFIGURACION BEGIN "
            "SELECT RAISE(ABORT, 'database or disk is full'); END");
    QFile cfg(folder.startFile("cfg.ini"));
    ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
    // The bytes cfg.ini had before the run, compared byte for byte afterwards.
    const QByteArray before = cfg.readAll();
    cfg.close();
    {
        // The FullDisk object lives only in this block, so the later construction at the end of
        // the test runs without it. disk.calls shows that it was consulted during the start.
        FullDisk disk(0);
        Constructed made;
        EXPECT_FALSE(made.mainWindow->TerminateRequested());
        // The program still runs, with its data in the start folder.
        EXPECT_EQ(made.mainWindow->DataPath, folder.start());
        EXPECT_EQ(made.mainWindow->LanguageName, "English");   // what cfg.ini asked for, kept or not
        EXPECT_GT(disk.calls, 0);
    }
    ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
    EXPECT_EQ(cfg.readAll(), before);
    cfg.close();
    // Two boxes: the database failure first, then the settings file failure. Each box gives the
    // cause in its details.
    ASSERT_EQ(folder.messages.size(), 2u);
    EXPECT_TRUE(folder.messages[0].text.startsWith("No se pudo guardar la configuración.\n\n"));
    EXPECT_TRUE(folder.messages[0].text.contains("El disco está lleno.")) << folder.messages[0].text.toStdString();
    EXPECT_EQ(folder.messages[0].details, "database or disk is full");
    EXPECT_TRUE(folder.messages[1].text.startsWith("No se puede escribir el archivo.\n" + folder.startFile("cfg.ini")))
        << folder.messages[1].text.toStdString();
    EXPECT_EQ(folder.messages[1].details, folder.startFile("cfg.ini") + ": No space left on device");

    // With the trigger gone, the next start stores Idioma and rewrites cfg.ini with the Path and
    // both server settings.
    execute("DROP TRIGGER full_disk");
    Constructed again;
    EXPECT_EQ(folder.configuration("Idioma").toString(), "English");
    IniFile written;
    ASSERT_TRUE(written.loadFromFile(folder.startFile("cfg.ini")));
    EXPECT_EQ(written.readString("Directory", "Path"), folder.start());
    EXPECT_EQ(written.readString("Server", "Type"), "SQLITE");
    EXPECT_FALSE(written.readString("Server", "ConnectionString").isEmpty());
}

// A language named in cfg.ini after the first run changes nothing: the window and its
// messages both speak the database's language, not one each.
TEST(StartUp, ALaterRunSpeaksTheStoredLanguageWhateverCfgIniNames)
{
    StartFolder folder;
    folder.writeSettings(folder.defaultSettings());
    { Constructed first; ASSERT_FALSE(first.mainWindow->TerminateRequested()); }
    QStringList settings = folder.defaultSettings();
    // Names English and an explicit data path after the language has already been stored.
    settings << "Idiom=English" << "[Directory]" << "Path=" + folder.data();
    folder.writeSettings(settings);

    Constructed made;
    TFormMain& main = *made.mainWindow;
    ASSERT_FALSE(main.FirstRun);
    EXPECT_EQ(main.LanguageName, "Español");
    EXPECT_EQ(CurrentDialogTexts().yes, "Sí");
    const auto tabs = main.RibbonMain()->Tabs();
    // The help tab is found by its object name, because its caption is the translated text under
    // test. Its index then fetches that caption.
    const auto help = std::find_if(tabs.begin(), tabs.end(), [](const RibbonTab* tab) {
        return tab->objectName() == QStringLiteral("dxRibbonMainTabAyuda");
    });
    ASSERT_NE(help, tabs.end());
    EXPECT_EQ(main.RibbonMain()->TabCaption(int(help - tabs.begin())), "Ayuda");
}

// A restore killed between its two renames left the database as DB.mdb.anterior, and a
// compaction its temp.mdb: the next start puts the database back, opens it and says so.
TEST(StartUp, AStartAfterARestoreCutBetweenItsRenamesOpensTheDatabase)
{
    StartFolder folder;
    folder.writeSettings(folder.defaultSettings());
    { Constructed first; ASSERT_FALSE(first.mainWindow->TerminateRequested()); }
    // A marker value that shows, after the next start, which database was opened.
    folder.setConfiguration("Apariencia", "Antes del corte");
    // This leaves the state of a restore cut between its renames: no DB.mdb, the database under
    // DB.mdb.anterior, and a leftover temp.mdb beside it.
    ASSERT_TRUE(QFile::rename(folder.dataFile("DB.mdb"), folder.dataFile("DB.mdb.anterior")));
    ASSERT_TRUE(QFile::copy(folder.dataFile("DB.mdb.anterior"), folder.dataFile("temp.mdb")));
    // Messages from the first run are cleared, so only the notice about the interrupted restore is
    // counted.
    folder.messages.clear();

    Constructed made;
    ASSERT_FALSE(made.mainWindow->TerminateRequested());
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_TRUE(folder.messages[0].text.startsWith("La restauración de una copia de seguridad quedó interrumpida al "
                                                    "cerrarse el programa antes de cambiar nada"))
        << folder.messages[0].text.toStdString();
    EXPECT_EQ(made.mainWindow->QueryConfiguracion().value("Apariencia").toString(), "Antes del corte");
    // Both leftovers are gone once the database is back in place.
    EXPECT_FALSE(QFile::exists(folder.dataFile("DB.mdb.anterior")));
    EXPECT_FALSE(QFile::exists(folder.dataFile("temp.mdb")));
}

// A restore in another process of the program's, killed by its process id at each of its
// steps; the next start says what the database now is, and the database is that: the
// backup, named with its date, or the database as it was. Killed before the user said yes,
// or after the user read how it ended, there is nothing to say.
namespace restore_kill {
// The step text at which the child process kills itself. It is set only in the forked child.
const char* killAt = nullptr;

// Installed as the maintenance step hook, so it is called with each step the restore reaches.
// SIGKILL cannot be caught, so no cleanup runs, just as when the program is cut off.
void KillAtStep(const char* step) {
    if (std::strcmp(step, killAt) == 0) ::raise(SIGKILL);
}

// The main window as a restore sees it, on the program's own connection to the folder.
class RestoringHost : public MaintenanceHost {
public:
    RestoringHost(QString database, QString backup, bool upgradeFails)
        : database_(std::move(database)), backup_(std::move(backup)), upgradeFails_(upgradeFails) {
        // The connection is opened at once, so the restore starts with the database in use, as it
        // is while the program runs.
        connection_.openSqliteFile(database_);
    }
    // Reporting no open windows lets the restore go ahead without asking for any to be closed.
    bool AnyWindowOpen() override { return false; }
    void CloseConnection() override { connection_.close(); }
    bool ReopenConnection(QString& error) override {
        if (connection_.openSqliteFile(database_)) return true;
        error = connection_.lastError();
        return false;
    }
    // The error text is always filled in, but only the return value counts: with upgradeFails, the
    // restore is told that the upgrade of the restored copy failed.
    bool UpgradeDatabase(QString& error) override {
        error = "no such table: Version";
        return !upgradeFails_;
    }
    // Reports 2 as the newest script version, the version the first run left in the database.
    bool NewestScriptVersion(int& newest, QString&) override {
        newest = 2;
        return true;
    }
    QString AskSaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    // The open dialog always answers with the backup file.
    QString AskOpenFileName(const QString&) override { return backup_; }
    // Each message text is reported as a step, so a case can kill the child while a given message
    // is on screen. Questions are answered Yes and notices Ok.
    int ShowMessage(const QString& text, const QString&, MessageKind, bool yesNoCancel, const QList<long long>&) override {
        ReachMaintenanceStep(text.toUtf8().constData());   // killed while the user reads it
        return yesNoCancel ? Yes : Ok;
    }

private:
    Connection connection_;
    QString database_, backup_;
    bool upgradeFails_;
};
}  // namespace restore_kill

TEST(StartUp, AfterARestoreKilledAtEachStepSaysWhatTheDatabaseNowIs)
{
    namespace step = maintenance_step;
    StartFolder folder;
    folder.writeSettings(folder.defaultSettings());
    { Constructed first; ASSERT_FALSE(first.mainWindow->TerminateRequested()); }
    const QString database = folder.dataFile("DB.mdb"), backup = folder.startFile("copia del lunes.mdb"),
                  asItWas = folder.startFile("como estaba.mdb");
    {   // rows enough for the copy to be under way for a while
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(database));
        ASSERT_TRUE(db.execute("CREATE TABLE RELLENO AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                               "WHERE i < 2000) SELECT i, randomblob(600) AS b FROM n"));
    }
    // The backup and the saved copy of the database differ only in Apariencia, so the value read
    // after the next start tells which one DB.mdb now is.
    folder.setConfiguration("Apariencia", "La copia");
    ASSERT_TRUE(QFile::copy(database, backup));
    folder.setConfiguration("Apariencia", "Como estaba");
    ASSERT_TRUE(QFile::copy(database, asItWas));
    // A fixed modification time. The program is expected to show it in the message, in the short
    // locale format.
    const QDateTime backupDate(QDate(2026, 12, 14), QTime(10, 30));
    {
        QFile file(backup);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(backupDate, QFileDevice::FileModificationTime));
    }
    enum class Said { Nothing, Restored, AsItWas };
    struct Case { const char* step; bool upgradeFails; Said said; };
    // The first case dies at the confirmation question, before anything has changed. The last case
    // fails the upgrade, so the old database is put back before the final message is shown.
    const Case cases[] = {
        {"¿Está seguro que desea reemplazar la base de datos actual por la copia de seguridad? Base de datos que "
         "se reemplaza:", false, Said::Nothing},
        {step::kCopying, false, Said::AsItWas},
        {step::kCopied, false, Said::AsItWas},
        {step::kRestoreMovedAside, false, Said::Restored},
        {step::kRestoreSwitched, false, Said::Restored},
        {step::kRestoreUpgraded, false, Said::Restored},
        {step::kRestoreDone, false, Said::Restored},
        {"Se ha completado el proceso con éxito.", false, Said::Restored},
        {"Error: No ha sido posible restaurar la copia de seguridad.", true, Said::AsItWas},   // the old one put back
    };
    for (const Case& c : cases) {
        // Each case starts from the same database, copied back from asItWas.
        QFile::remove(database);
        ASSERT_TRUE(QFile::copy(asItWas, database));
        // The restore runs in a forked child, so killing it leaves the files as an abrupt end
        // would, while the parent goes on to check the next start.
        const pid_t child = ::fork();
        if (child == 0) {
            restore_kill::killAt = c.step;
            // The hook is installed only in the child, so the parent's own start does not stop at
            // these steps.
            SetMaintenanceStepHook(restore_kill::KillAtStep);
            restore_kill::RestoringHost host(database, backup, c.upgradeFails);
            DatabaseMaintenance(host, folder.data()).RestoreBackup();
            ::_exit(0);   // the step was never reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.step << ": the step was not reached";

        // Only the messages of the start that follows the kill are compared.
        folder.messages.clear();
        Constructed next;
        ASSERT_FALSE(next.mainWindow->TerminateRequested()) << c.step;
        const QString now = next.mainWindow->QueryConfiguracion().value("Apariencia").toString();
        EXPECT_EQ(now, c.said == Said::Restored ? "La copia" : "Como estaba") << c.step;
        const QString named = QDir::toNativeSeparators(backup);
        // The date is formatted as the program is expected to format it, so the expected text
        // matches exactly.
        const QString date = collationLocale().toString(backupDate, QLocale::ShortFormat);
        QStringList expected;
        if (c.said == Said::Restored)
            expected << next.dataModule->Translate(
                "El programa se cerró durante la restauración de la copia de seguridad %1, del %2, después de poner la "
                "copia en lugar de la base de datos: la base de datos es ahora esa copia de seguridad.").arg(named, date);
        if (c.said == Said::AsItWas)
            expected << next.dataModule->Translate(
                "El programa se cerró durante la restauración de la copia de seguridad %1, del %2, y la restauración no "
                "se ha hecho: la base de datos sigue como estaba. Puede restaurar la copia de nuevo.").arg(named, date);
        QStringList said;
        for (const auto& message : folder.messages) said << message.text;
        EXPECT_EQ(said, expected) << c.step;
        // No DB.mdb.* leftovers and no *.pendiente files remain: the start has settled on a single
        // DB.mdb.
        EXPECT_EQ(QDir(folder.data()).entryList({"DB.mdb*", "*.pendiente"}, QDir::Files), QStringList{"DB.mdb"}) << c.step;
    }
}

TEST(StartUp, TakesEverythingButVersionFromTheDataFolder)
{
    StartFolder folder(/*dataElsewhere=*/true, /*deepPath=*/true);
    // This case runs the start from a path longer than 255 characters.
    ASSERT_GT(folder.start().size(), 255);
    folder.writeSettings(folder.defaultSettings());
    folder.addSkin("Blue", "QStatusBar { background: #3c6eb4; }");
    folder.addDictionary("es_ES");
    folder.addUserDictionary({"Plandora"});

    {
        // The first run fills in the data folder's database.
        Constructed first;
        ASSERT_FALSE(first.mainWindow->TerminateRequested());
    }
    // The skin is chosen through the stored setting, not through cfg.ini.
    folder.setConfiguration("Apariencia", "Blue");
    Constructed made;
    TFormMain& main = *made.mainWindow;
    ASSERT_FALSE(main.TerminateRequested());
    // The daily copy and the dictionaries are prepared only behind the shown window, so the start
    // is finished first.
    finishStart(main);
    EXPECT_FALSE(main.FirstRun);
    EXPECT_EQ(main.DataPath, folder.data());
    EXPECT_EQ(folder.configuration("DBVersion").toInt(), 2);   // the start folder's Version.mdb
    EXPECT_TRUE(QFileInfo::exists(folder.dataFile("last.mdb")));
    // The copy goes to the data folder, never to the start folder.
    EXPECT_FALSE(QFileInfo::exists(folder.startFile("last.mdb")));
    EXPECT_EQ(main.SkinName, "Blue");
    EXPECT_EQ(made.dataModule->Translate("Nombre"), "Nombre");   // the data folder's idioma.mdb

    const auto& dictionaries = made.dataModule->dxSpellChecker1.Dictionaries();
    ASSERT_EQ(dictionaries.size(), 2u);   // the four missing languages are dropped
    // Only the dictionaries whose files exist are kept, in order: the language dictionary, then
    // the user's.
    EXPECT_EQ(dictionaries[0].dictionaryFile, folder.dataFile("es_ES.dic"));
    EXPECT_EQ(dictionaries[1].dictionaryFile, folder.dataFile("User.dic"));
    ASSERT_TRUE(made.dataModule->dxSpellChecker1.WaitUntilLoaded(30000));
    // Only the language dictionary is reported as loaded.
    EXPECT_EQ(made.dataModule->dxSpellChecker1.LoadedDictionaries(), QStringList{folder.dataFile("es_ES.dic")});
    // A nonsense word is rejected, which shows that the loaded dictionary is in use.
    EXPECT_FALSE(made.dataModule->dxSpellChecker1.Check("qwzxv"));
}

// Users must not be locked out of their data: the database opens as it is, and they
// hear once that some of it may not show.
TEST(StartUp, ADatabaseFromANewerVersionOpensWithOneWarningAndStaysAsItIs)
{
    StartFolder folder;
    folder.writeSettings(folder.defaultSettings());
    {
        Constructed first;
        ASSERT_FALSE(first.mainWindow->TerminateRequested());
    }
    // The stored version is set above 2, the newest this program knows.
    folder.setConfiguration("DBVersion", 5);
    // Builds one string from the number of CONFIGURACION columns and the quoted values of every
    // row. Any added column, changed value or extra row gives a different string.
    const auto row = [&] {
        Connection db;
        db.openSqliteFile(folder.dataFile("DB.mdb"));
        return db.scalar("SELECT (SELECT count(*) FROM pragma_table_info('CONFIGURACION')) || "
                         "group_concat(quote(Codigo) || quote(DBVersion) || quote(Idioma) || "
                         "quote(Apariencia) || quote(Clave)) FROM CONFIGURACION").toString();
    };
    const QString before = row();
    folder.messages.clear();

    Constructed made;
    ASSERT_FALSE(made.mainWindow->TerminateRequested());
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].kind, MsgKind::Warning);
    EXPECT_TRUE(folder.messages[0].text.contains(QString::fromUtf8("más reciente de Plandora (5); "
                                                                    "esta versión llega hasta la 2.")))
        << folder.messages[0].text.toStdString();
    // Opening the newer database has changed neither its columns nor its row.
    EXPECT_EQ(row(), before);
    EXPECT_EQ(made.mainWindow->QueryConfiguracion().value("DBVersion").toInt(), 5);
}

TEST(StartUp, MakesTheDailyCopyOncePerDay)
{
    enum class Last { Missing, Yesterday, Today, Unwritable, NoDatabaseHere };
    struct Case { const char* name; Last last; bool copied; bool failureShown; };
    const Case cases[] = {
        {"missing", Last::Missing, true, false},
        {"dated yesterday", Last::Yesterday, true, false},
        {"dated today", Last::Today, false, false},
        {"copy failing", Last::Unwritable, false, true},
        // the database opened is another file, named at the start: it is the one copied
        {"no DB.mdb, the database elsewhere", Last::NoDatabaseHere, true, false},
    };
    for (const auto& c : cases) {
        StartFolder folder;
        QStringList settings = folder.defaultSettings();
        // The database is renamed, and every path in the settings is rewritten to match, so DB.mdb
        // is absent but the connection still opens a database.
        if (c.last == Last::NoDatabaseHere) {
            const QString elsewhere = folder.dataFile("Servidor.db");
            ASSERT_TRUE(QFile::rename(folder.dataFile("DB.mdb"), elsewhere));
            settings.replaceInStrings(folder.dataFile("DB.mdb"), elsewhere);
        }
        folder.writeSettings(settings);
        // One installed dictionary, so a finished start leaves a list of one.
        folder.addDictionary("en_US");
        const QString last = folder.dataFile("last.mdb");
        if (c.last == Last::Yesterday || c.last == Last::Today) {
            QFile old(last);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an old copy");
            old.flush();
            // as the program stamps its copy, so a run just after midnight tells the same
            const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
            const QDateTime when = c.last == Last::Today ? midnight : midnight.addDays(-1);
            ASSERT_TRUE(old.setFileTime(when, QFileDevice::FileModificationTime));
        } else if (c.last == Last::Unwritable) {
            // A folder with content stands where last.mdb should go, so writing the copy fails.
            ASSERT_TRUE(QDir().mkpath(last + "/inside"));   // a folder cannot be replaced by the copy
        }

        Constructed made;
        EXPECT_FALSE(made.mainWindow->TerminateRequested()) << c.name;
        if (c.last == Last::NoDatabaseHere) {
            // Naming another database produces one notice at the start. It is cleared so that the
            // checks below see only later messages.
            ASSERT_EQ(folder.messages.size(), 1u);
            EXPECT_TRUE(folder.messages[0].text.startsWith("Plandora trabaja con la base de datos " +
                                                           folder.dataFile("Servidor.db")))
                << folder.messages[0].text.toStdString();
            folder.messages.clear();
        }
        // The window does not wait for the copy: nothing is copied, shown or loaded yet.
        EXPECT_EQ(QFileInfo::exists(last), c.last != Last::Missing && c.last != Last::NoDatabaseHere) << c.name;
        EXPECT_TRUE(folder.messages.empty()) << c.name;
        // Six dictionaries are listed before the start finishes.
        EXPECT_EQ(made.dataModule->dxSpellChecker1.Dictionaries().size(), 6u) << c.name;
        finishStart(*made.mainWindow);
        // The second call must do nothing. processEvents gives any work it queued the chance to
        // run, where the checks below would see it.
        made.mainWindow->FinishStartInBackground();   // once per window: nothing more happens
        QCoreApplication::processEvents();
        QFile copy(last);
        if (c.copied) {
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << c.name;
            EXPECT_TRUE(copy.read(16).startsWith("SQLite format 3")) << c.name;
            // The new copy is stamped with today's midnight, not the time it was written.
            EXPECT_EQ(QFileInfo(last).lastModified(), QDateTime(QDate::currentDate(), QTime(0, 0))) << c.name;
            Connection db;   // a consistent copy of the open database, upgraded row and all
            ASSERT_TRUE(db.openSqliteFile(last)) << c.name;
            // The copy is a database of the current version 2.
            EXPECT_EQ(db.scalar("SELECT DBVersion FROM CONFIGURACION").toInt(), 2) << c.name;
        } else if (c.last == Last::Today) {
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), "an old copy");
        }
        // no half-written copy is left beside it, whatever its temporary name
        EXPECT_EQ(QFileInfo(last).dir().entryList({"last.mdb.*"}, QDir::AllEntries | QDir::Hidden),
                  QStringList()) << c.name;
        if (c.failureShown) {
            ASSERT_EQ(folder.messages.size(), 1u);
            EXPECT_TRUE(folder.messages[0].text.startsWith("La copia de seguridad automática ha fallado.\n\n"))
                << folder.messages[0].text.toStdString();   // and why, below
            EXPECT_EQ(folder.messages[0].kind, MsgKind::Error);
            // the dictionaries are not prepared for this run
            EXPECT_EQ(made.dataModule->dxSpellChecker1.Dictionaries().size(), 6u);
            EXPECT_FALSE(made.dataModule->dxSpellChecker1.Dictionaries()[1].enabled);
        } else {
            EXPECT_TRUE(folder.messages.empty()) << c.name;
            // On success, only the installed en_US dictionary remains. Its loading is waited for
            // within this case.
            ASSERT_EQ(made.dataModule->dxSpellChecker1.Dictionaries().size(), 1u) << c.name;
            made.dataModule->dxSpellChecker1.WaitUntilLoaded(30000);
        }
    }
}

// The program may end while the copy is still being made: the window waits for it, and
// last.mdb is then a whole database, with no part left beside it. Once the window shows,
// the copy follows through the event loop.
TEST(StartUp, TheDailyCopyFollowsTheShownWindowAndIsWholeWhenTheProgramEnds)
{
    StartFolder folder;
    folder.writeSettings(folder.defaultSettings());
    const QString last = folder.dataFile("last.mdb");
    {
        Constructed made;
        ASSERT_FALSE(made.mainWindow->TerminateRequested());
        // The window is destroyed right after the background work starts, so its destructor has to
        // wait for the copy to finish.
        made.mainWindow->FinishStartInBackground();
    }
    // Neither a temporary file nor a part of the copy is left beside it.
    EXPECT_EQ(QFileInfo(last).dir().entryList({"last.mdb.*"}, QDir::AllEntries | QDir::Hidden), QStringList());
    {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(last));
        EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
        EXPECT_EQ(db.scalar("SELECT DBVersion FROM CONFIGURACION").toInt(), 2);
    }
    // With the copy removed, the second half can show that a start through Run makes a new one.
    ASSERT_TRUE(QFile::remove(last));

    StartUp startUp;
    StartUpOptions options;
    // Reporting a debugger skips the splash.
    options.debuggerAttached = [] { return true; };
    ASSERT_TRUE(startUp.Run(options));
    TFormMain& main = *startUp.MainWindow();
    EXPECT_TRUE(main.isVisible());
    // Run has returned with the window shown. The copy only goes on through the event loop, which
    // wait() runs, so the signal is still expected.
    QSignalSpy finished(&main, &TFormMain::StartFinished);
    if (finished.isEmpty()) {
        ASSERT_TRUE(finished.wait(60000));
    }
    EXPECT_TRUE(QFileInfo(last).isFile());
    EXPECT_EQ(QFileInfo(last).lastModified(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    EXPECT_TRUE(folder.messages.empty());
}

QByteArray jpegBytes()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

TEST(StartUp, ABackgroundPictureThatCannotBeShownCountsAsNone)
{
    struct Case { const char* name; QVariant picture; bool shown; };
    const Case cases[] = {
        {"none", QVariant(), false},
        {"empty", QVariant(QByteArray("")), false},
        {"damaged", QVariant(QByteArray("\xFF\xD8\xFF\xE0not really", 14)), false},
        {"a JPEG", QVariant(jpegBytes()), true},
    };
    for (const auto& c : cases) {
        StartFolder folder;
        folder.writeSettings(folder.defaultSettings());
        {
            Constructed first;   // adds the column
        }
        // The picture is stored in the column the first run added. A null QVariant leaves it
        // empty.
        folder.setConfiguration("ImagenFondo", c.picture);
        folder.messages.clear();
        Constructed made;
        EXPECT_FALSE(made.mainWindow->TerminateRequested()) << c.name;
        // A picture that cannot be shown produces no message box.
        EXPECT_TRUE(folder.messages.empty()) << c.name;
        auto* background = made.mainWindow->findChild<QLabel*>("ImageFondo");
        ASSERT_NE(background, nullptr);
        // The background label holds a pixmap only for the real JPEG.
        EXPECT_EQ(!background->pixmap().isNull(), c.shown) << c.name;
        if (c.shown) {
            EXPECT_EQ(background->pixmap().size(), QSize(40, 30));
        }
    }
}

TEST(StartUp, ShowsTheSplashOnlyWithoutADebugger)
{
    // The same start, run once without a debugger and once with one.
    for (bool debugged : {false, true}) {
        StartFolder folder;
        folder.writeSettings(folder.defaultSettings());
        StartUp startUp;
        StartUpOptions options;
        options.debuggerAttached = [debugged] { return debugged; };
        ASSERT_TRUE(startUp.Run(options)) << debugged;
        EXPECT_EQ(startUp.SplashWasShown(), !debugged);
        EXPECT_EQ(FormSplash, nullptr);                    // gone once the main window shows
        ASSERT_NE(startUp.MainWindow(), nullptr);
        EXPECT_TRUE(startUp.MainWindow()->isVisible());
        EXPECT_TRUE(startUp.MainWindow()->isEnabled());
        EXPECT_EQ(startUp.MainWindow()->windowTitle(), "Plandora");
        // The start was not wrapped in Constructed, so the dialog texts are reset here by hand.
        SetCurrentDialogTexts(DialogTexts());
    }
}

}  // namespace

namespace {

// The database files the build ships, those named, in a start folder with a cfg.ini for
// SQLite over its DB.mdb and the settings lines given.
void ShipInto(const QTemporaryDir& start, std::initializer_list<const char*> files, const QByteArray& settings)
{
    // Files are copied from the build's db folder. cfg.ini gets CRLF line ends and points at
    // DB.mdb in the start folder. The extra settings are appended as given, so they must bring
    // their own line ends. Callers wrap this in ASSERT_NO_FATAL_FAILURE, because an ASSERT here
    // only leaves this function.
    const QString built = QString(PLANDORA_BINARY_DIR) + "/db/";
    for (const char* file : files)
        ASSERT_TRUE(QFile::copy(built + file, start.filePath(file))) << file;
    QFile cfg(start.filePath("cfg.ini"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("[Server]\r\nType=SQLITE\r\nConnectionString=Provider=Microsoft.Jet.OLEDB.4.0;Data Source="
              + start.filePath("DB.mdb").toUtf8() + "\r\n" + settings);
}

// The message boxes shown while it lives, each answered OK.
class RecordedMessages {
public:
    // The constructor keeps the responder it replaced, and the destructor puts it back, so nested
    // recorders must end in the reverse order of their making.
    RecordedMessages()
        : previous_(SetMessageDlgResponder([this](const MessageDlgRequest& request) {
              shown.push_back(request);
              return int(mrOk);
          })) {}
    ~RecordedMessages() { SetMessageDlgResponder(previous_); }
    std::vector<MessageDlgRequest> shown;

private:
    MessageDlgResponder previous_;
};

// The database files and skins the build ships, in a start folder of their own.
// The program's part of TheProgramsEndKeepsWhatItSavesAndClosesTheDatabase, in a process of
// its own that ends as the program does: the contacts list opened and sorted by a click on
// "Nombre", the main window closed, then the program's end.
void RunTheProgramToItsEnd(const QString& startFolder)
{
    // The child process is started with the test's own working directory, so the start folder is
    // made current before Run.
    QDir::setCurrent(startFolder);
    RecordedMessages recorded;
    StartUp startUp;
    StartUpOptions options;
    options.debuggerAttached = [] { return true; };
    ASSERT_TRUE(startUp.Run(options));
    TFormMain& main = *startUp.MainWindow();
    // Run returns before the agenda is made, and the list is opened only after it exists.
    ASSERT_TRUE(QTest::qWaitFor([] { return FormScheduler != nullptr; }, 60000)) << "the hidden agenda was never made";
    main.Action("ActionListClientes")->trigger();
    // The contacts list is expected to be the active MDI child right after its action fires.
    auto* list = qobject_cast<TBrimDBFormList*>(main.MdiArea()->activeSubWindow()->widget());
    ASSERT_NE(list, nullptr);
    // The list must be fully loaded before the click, or the sort could apply to rows not yet
    // read.
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->QueryMaster->isFullyLoaded(); }, 60000));
    QHeaderView* header = list->cxGrid1DBTableView1->horizontalHeader();
    const int nombre = list->cxGrid1DBTableView1->ColumnOfField("Nombre");
    // Clicks the middle of the Nombre section of the header, which sorts by that column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(nombre) + header->sectionSize(nombre) / 2, header->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->cxGrid1DBTableView1->Model()->IsArranged(); }, 60000));
    main.close();
    startUp.EndWithTheProcess();
    // Not a single message box may appear in the whole run. The first one's text is printed if one
    // did.
    EXPECT_TRUE(recorded.shown.empty()) << recorded.shown.front().text.toStdString();
}

// The end leaves the agenda's and the data module's memory to the system, not what the program
// saves as it ends: the layout of the list it closed, the sort clicked in it, is in layout.ini,
// and the database is closed whole, another program writing to it at once.
TEST(StartUp, TheProgramsEndKeepsWhatItSavesAndClosesTheDatabase)
{
    // Run with PLANDORA_END_IN set, this test is the child process and plays the program's part in
    // that folder.
    if (const QString folder = qEnvironmentVariable("PLANDORA_END_IN"); !folder.isEmpty())
        return RunTheProgramToItsEnd(folder);
    QTemporaryDir start;
    ASSERT_NO_FATAL_FAILURE(ShipInto(start, {"Version.mdb", "DB.mdb", "idioma.mdb"}, "Idiom=Español\r\n"));
    {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(start.filePath("DB.mdb")));
        // VerTodos is set to 1 before the run.
        ASSERT_TRUE(db.execute("UPDATE CONFIGURACION SET VerTodos = 1"));
        // Two contacts in non-alphabetical order, so the grid has rows to sort.
        ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Zoe'), ('Ana')"));
    }
    // Starts this same test binary, filtered to this one test, with the folder in the environment
    // and an offscreen platform, with a 120-second limit.
    const ProgramResult program = runProgram(QCoreApplication::applicationFilePath(),
                                             {"--gtest_filter=StartUp.TheProgramsEndKeepsWhatItSavesAndClosesTheDatabase"},
                                             {}, 120000, {"PLANDORA_END_IN=" + start.path(), "QT_QPA_PLATFORM=offscreen"});
    ASSERT_EQ(program.exitCode, 0) << program.out.toStdString() << program.err.toStdString();
    // The child's gtest output must report the test passed, so an exit code of 0 alone is not
    // enough.
    ASSERT_TRUE(program.out.contains("[  PASSED  ] 1 test")) << program.out.toStdString();
    IniFile layout;
    ASSERT_TRUE(layout.loadFromFile(start.filePath("layout.ini")));
    // The sort clicked in the child is saved in layout.ini under the list's grid section.
    EXPECT_FALSE(layout.readString("BrimDBFormListClientes.cxGrid1DBTableView1", "Nombre.Sort").isEmpty())
        << layout.toBytes().toStdString();
    // No journal or WAL file left beside the database means it was closed completely.
    EXPECT_FALSE(QFileInfo::exists(start.filePath("DB.mdb-journal")));
    EXPECT_FALSE(QFileInfo::exists(start.filePath("DB.mdb-wal")));
    Connection other;
    ASSERT_TRUE(other.openSqliteFile(start.filePath("DB.mdb")));
    EXPECT_EQ(other.scalar("PRAGMA integrity_check").toString(), "ok");
    // A second connection can check the database and write to it at once.
    EXPECT_TRUE(other.execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Ana')")) << other.lastError().toStdString();
}

TEST(StartUp, RunsOnTheShippedDatabaseFilesAndSkins)
{
    QTemporaryDir start;
    // The language is named in Japanese and the look as a shipped skin. The skin files are copied
    // from the source tree into the start folder.
    ASSERT_NO_FATAL_FAILURE(ShipInto(start, {"Version.mdb", "DB.mdb", "idioma.mdb"}, "Idiom=日本語\r\nLook=Oscuro\r\n"));
    for (const char* skin : {"Claro", "Azul", "Oscuro"})
        ASSERT_TRUE(QFile::copy(QString(PLANDORA_SOURCE_DIR) + "/app/skins/" + skin + ".qss",
                                start.filePath(QString(skin) + ".qss"))) << skin;

    RecordedMessages recorded;
    const std::vector<MessageDlgRequest>& messages = recorded.shown;
    {
        MainWindowEnvironment environment;
        environment.startFolder = start.path();
        // The environment points the window at the temporary folder, without changing the current
        // directory.
        Constructed made(environment);
        TFormMain& main = *made.mainWindow;
        EXPECT_FALSE(main.TerminateRequested());
        EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0].text.toStdString());
        EXPECT_EQ(main.LanguageName, "Japanese");
        EXPECT_EQ(main.LanguageCode, "JP");
        EXPECT_EQ(CurrentDialogTexts().yes, "はい");
        EXPECT_EQ(main.SkinName, "Oscuro");
        // The shipped dark skin's style sheet is the one applied.
        EXPECT_TRUE(qApp->styleSheet().contains("#2b2b2b"));
        finishStart(main);
        // The daily copy is made in the start folder, since no other data folder is named.
        EXPECT_TRUE(QFileInfo::exists(start.filePath("last.mdb")));
    }
}

// A database file that is not there is told of in the language cfg.ini names, read from
// the shipped translation table, as the database that holds the chosen one cannot open.
TEST(StartUp, AMissingDatabaseIsToldOfInTheLanguageOfTheSettings)
{
    struct Case { const char* idiom; const char* message; };
    const Case cases[] = {
        {"English", "The database file %1 does not exist."},
        {"Español", "El fichero de base de datos %1 no existe."},
        {nullptr, "El fichero de base de datos %1 no existe."},
        {"Deutsch", "Die Datenbankdatei %1 existiert nicht."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idiom ? c.idiom : "no language");
        QTemporaryDir start;
        // DB.mdb is left out, so the connection named in cfg.ini has no file to open.
        ASSERT_NO_FATAL_FAILURE(ShipInto(start, {"Version.mdb", "idioma.mdb"},
                                         c.idiom ? "Idiom=" + QByteArray(c.idiom) + "\r\n" : QByteArray()));

        std::vector<MessageDlgRequest> messages;
        {
            RecordedMessages recorded;
            MainWindowEnvironment environment;
            environment.startFolder = start.path();
            Constructed made(environment);
            EXPECT_TRUE(made.mainWindow->TerminateRequested());
            // The boxes are copied before the block ends, so only those shown during construction
            // are counted.
            messages = recorded.shown;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, MsgKind::Error);
        EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message).arg(start.filePath("DB.mdb")));
        // The failed start does not create the missing database.
        EXPECT_FALSE(QFileInfo::exists(start.filePath("DB.mdb")));
    }
}

}  // namespace
