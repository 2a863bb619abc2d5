// A MariaDB server set up by scripts/server-database, then the program started on it from a
// data folder that holds no DB.mdb. The mariadb client tells what the server holds.
#include "app/shell/StartFolder.h"
#include "shell/StartUp.h"
#include "shell/UnitFormMain.h"
#include "shell/UnitDataModuleMain.h"
#include "peers/MariaDbServer.h"
#include "platform/data/Connection.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

const QString kPassword = QStringLiteral("se;cr\"et");   // a separator and a quote to carry

// scripts/server-database against `server`, with the build's upgrader and Version.mdb (or
// another program in the upgrader's place).
ProgramResult SetUpServer(const MariaDbServer& server, const QString& upgrader = PLANDORA_DBFILES,
                          const QString& admin = "root", const QString& adminPassword = {}) {
    return runProgram("bash",
                      {PLANDORA_SOURCE_DIR "/scripts/server-database", "--host", "127.0.0.1", "--port",
                       QString::number(server.port()), "--admin", admin, "--database", "plandora", "--user",
                       "plandora_app"},
                      {}, 120000,
                      {"PLANDORA_USER_PASSWORD=" + kPassword, "PLANDORA_ADMIN_PASSWORD=" + adminPassword,
                       "PLANDORA_DBFILES=" + upgrader, "PLANDORA_DB_DIR=" PLANDORA_DB_DIR});
}

// What an administrator would compare: tables, the settings row, the program's user and its rights.
QString ServerState(const MariaDbServer& server) {
    const auto view = [&](const QString& sql) { return server.client({}, sql).out; };
    return view("SELECT TABLE_NAME, TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'plandora' "
                "ORDER BY 1") +
           view("SELECT DBVersion, Idioma FROM plandora.CONFIGURACION") +
           view("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'plandora'") +
           view("SELECT User, Host, authentication_string FROM mysql.user WHERE User = 'plandora_app'") +
           view("SHOW GRANTS FOR 'plandora_app'@'%'");
}

TEST(ServerInstallation, TheScriptSetsUpTheServerAndTheProgramStartsOnItWithoutDbMdb) {
    MariaDbServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const ProgramResult made = SetUpServer(server);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QString connection = QStringLiteral("Driver=QMYSQL;Database=plandora;Host=127.0.0.1;Port=%1;"
                                              "User=plandora_app;Password='%2'").arg(server.port()).arg(kPassword);
    EXPECT_EQ(made.out, "Type=MYSQL\nConnectionString=" + connection + "\n");
    // The schema the build gives DB.mdb: the same version and the same countries.
    Connection shipped;
    ASSERT_TRUE(shipped.openSqliteFile(PLANDORA_DB_DIR "/DB.mdb"));
    for (const char* sql : {"SELECT DBVersion FROM CONFIGURACION", "SELECT COUNT(*) FROM PAISES"})
        EXPECT_EQ(server.client("plandora", sql).out.trimmed(), shipped.scalar(sql).toString()) << sql;
    // The program's user has rights on its database and on nothing else.
    const QString grants = server.client({}, "SHOW GRANTS FOR 'plandora_app'@'%'").out;
    EXPECT_TRUE(grants.contains("GRANT ALL PRIVILEGES ON `plandora`.* TO `plandora_app`@`%`")) << grants.toStdString();
    EXPECT_FALSE(grants.contains("ON *.*") && grants.contains("ALL PRIVILEGES ON *.*")) << grants.toStdString();
    EXPECT_FALSE(made.err.contains(kPassword)) << "the password is printed in the cfg.ini lines only";

    // A second run changes nothing and prints the same lines.
    const QString before = ServerState(server);
    const ProgramResult again = SetUpServer(server);
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, made.out);
    EXPECT_EQ(ServerState(server), before);

    // The first start of the program, with the printed lines in cfg.ini and no DB.mdb.
    StartFolder folder;
    for (const char* file : {"Version.mdb", "idioma.mdb"}) {
        QFile::remove(folder.dataFile(file));
        ASSERT_TRUE(QFile::copy(QStringLiteral(PLANDORA_DB_DIR "/") + file, folder.dataFile(file))) << file;
    }
    ASSERT_TRUE(QFile::remove(folder.dataFile("DB.mdb")));
    folder.writeSettings(QStringList{"[Server]"} + made.out.trimmed().split('\n') + QStringList{"Idiom=English"});
    folder.addDictionary("es_ES");
    {
        StartUp startUp;
        StartUpOptions options;
        options.debuggerAttached = [] { return true; };
        options.mainWindow.startFolder = folder.start();
        ASSERT_TRUE(startUp.Run(options));
        TFormMain& main = *startUp.MainWindow();
        EXPECT_TRUE(main.Connected());
        EXPECT_TRUE(main.isVisible());
        EXPECT_EQ(main.LanguageName, "English");
        // The dictionaries follow the shown window through the event loop.
        QSignalSpy finished(&main, &TFormMain::StartFinished);
        ASSERT_TRUE(finished.wait(60000));
        SpellChecker& spelling = DataModuleMain->dxSpellChecker1;
        ASSERT_TRUE(spelling.WaitUntilLoaded(30000));
        EXPECT_EQ(spelling.LoadedDictionaries(), QStringList{folder.dataFile("es_ES.dic")});
    }
    QStringList shown;
    for (const auto& message : folder.messages) shown << message.text;
    EXPECT_EQ(shown, QStringList());
    EXPECT_FALSE(QFile::exists(folder.dataFile("last.mdb")));
    EXPECT_EQ(server.client("plandora", "SELECT Idioma FROM CONFIGURACION").out.trimmed(), "English");
}

TEST(ServerInstallation, AServerThatTellsTableNamesByCaseIsRefused) {
    MariaDbServer server;
    server.caseInsensitiveTableNames = false;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const ProgramResult refused = SetUpServer(server);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains("lower_case_table_names=0")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("lower_case_table_names=1 in the [mysqld] section")) << refused.err.toStdString();
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(server.client({}, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'plandora'")
                  .out.trimmed(), "0");
    EXPECT_EQ(server.client({}, "SELECT COUNT(*) FROM mysql.user WHERE User = 'plandora_app'").out.trimmed(), "0");
}

// A server just made by mariadb-install-db has anonymous accounts, which the server would
// take a client on its own machine for. A run that fails on the way takes away what it made;
// a whole run leaves a user the program logs in as, there too.
TEST(ServerInstallation, OnAServerMadeByHandAFailedRunLeavesNothingAndAWholeOneWorks) {
    MariaDbServer server;
    server.asInstalledByHand = true;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_NE(server.client({}, "SELECT COUNT(*) FROM mysql.user WHERE User = ''").out.trimmed(), "0");
    const auto leftOver = [&] {
        return server.client({}, "SELECT CONCAT_WS(',', (SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE "
                                 "SCHEMA_NAME = 'plandora'), (SELECT COUNT(*) FROM mysql.user WHERE User = "
                                 "'plandora_app'))").out.trimmed();
    };

    const ProgramResult failed = SetUpServer(server, "/bin/false");
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_TRUE(failed.err.contains("the schema could not be made. What this run had made was removed again"))
        << failed.err.toStdString();
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(leftOver(), "0,0");

    const ProgramResult made = SetUpServer(server);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_TRUE(made.err.contains("anonymous accounts")) << made.err.toStdString();
    const QString connectionString = made.out.section('\n', 1, 1).section('=', 1);
    Connection program;
    ASSERT_TRUE(program.open(connectionString)) << program.lastError().toStdString();
    EXPECT_EQ(program.scalar("SELECT CURRENT_USER()").toString().section('@', 0, 0), "plandora_app");
    EXPECT_EQ(program.scalar("SELECT COUNT(*) FROM CONFIGURACION").toInt(), 1);
}

// A freshly made server's root logs in over the server's socket only: the server answers and
// refuses the login, which is said with how to log in; done as it says, the run works. A
// server that does not answer is out of reach.
TEST(ServerInstallation, ARefusedLoginIsToldApartFromAServerOutOfReach) {
    MariaDbServer server;
    server.rootBySocketOnly = true;
    ASSERT_TRUE(server.start()) << server.error().toStdString();

    const ProgramResult refused = SetUpServer(server);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains("refused the login of root")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("logs in over the server's socket only")) << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains("cannot reach")) << refused.err.toStdString();
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(server.client({}, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'plandora'")
                  .out.trimmed(), "0");

    // The advice, followed on the server as the system's root.
    ASSERT_EQ(server.client({}, "CREATE USER 'admin'@'localhost' IDENTIFIED BY 'adm1n'; GRANT ALL PRIVILEGES ON *.* "
                                "TO 'admin'@'localhost' WITH GRANT OPTION;").exitCode, 0);
    const ProgramResult made = SetUpServer(server, PLANDORA_DBFILES, "admin", "adm1n");
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.startsWith("Type=MYSQL\nConnectionString=")) << made.out.toStdString();

    server.halt();
    const ProgramResult unreachable = SetUpServer(server, PLANDORA_DBFILES, "admin", "adm1n");
    EXPECT_NE(unreachable.exitCode, 0);
    EXPECT_TRUE(unreachable.err.contains(QStringLiteral("cannot reach 127.0.0.1:%1 as admin").arg(server.port())))
        << unreachable.err.toStdString();
}

// A database of another program is left alone, whatever its name.
TEST(ServerInstallation, ADatabaseOfAnotherProgramIsNeverTouched) {
    MariaDbServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.createDatabase("plandora"));
    ASSERT_EQ(server.client("plandora", "CREATE TABLE CONTACTOS (Id INT); INSERT INTO CONTACTOS VALUES (7)").exitCode, 0);
    const ProgramResult refused = SetUpServer(server);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains("another program")) << refused.err.toStdString();
    EXPECT_EQ(server.client("plandora", "SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.TABLES "
                                        "WHERE TABLE_SCHEMA = 'plandora'").out.trimmed(), "contactos");
    EXPECT_EQ(server.client("plandora", "SELECT Id FROM CONTACTOS").out.trimmed(), "7");
}

}  // namespace
