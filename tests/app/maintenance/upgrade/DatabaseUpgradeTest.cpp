/*
 * Tests the database upgrade path and the sources and built files it depends on.
 * SplitUpgradeScript turns a script into statements. WriteVersionFile stores numbered scripts in a
 * version file, and UpgradeDatabase runs the scripts above the DBVersion stored in CONFIGURACION,
 * reporting through UpgradeOutcome. The Upgrade fixture builds a new SQLite database from the
 * bootstrap script before each test, so each fixture test starts below every script. The remaining
 * tests check the shipped upgrade scripts, the translation table and the built Version.mdb and
 * DB.mdb.
 */
#include "maintenance/DatabaseUpgrade.h"
#include "platform/data/Connection.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Reads a file relative to the source tree. A failed open is recorded as a non-fatal failure
// naming the path, and the read then gives empty text rather than stopping the test.
QString readSource(const QString& relative) {
    QFile file(QStringLiteral(PLANDORA_SOURCE_DIR "/") + relative);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Holds one splitter case: name labels a failure, script is the input and statements is the exact
// expected list.
struct SplitCase {
    const char* name;
    const char* script;
    QStringList statements;
};

// Together these cases fix the splitting rules. A statement ends only where a line ends with ';',
// and trailing blanks are kept. Lines inside a statement are rejoined with CR LF. A ';' or ':' in
// mid-line is plain text. A last statement without ';' still counts. Blank or comment-only tails
// yield nothing, and empty input gives an empty list.
const SplitCase kSplit[] = {
    {"two statements", "CREATE TABLE A (x INTEGER);\nINSERT INTO A VALUES (1);",
     {"CREATE TABLE A (x INTEGER);", "INSERT INTO A VALUES (1);"}},
    {"a statement over lines is joined with CR LF", "CREATE TABLE A (\n  x INTEGER,\r\n  y TEXT\n);\n",
     {"CREATE TABLE A (\r\n  x INTEGER,\r\n  y TEXT\r\n);"}},
    {"text after the last ';' runs too", "INSERT INTO A VALUES (1);\nINSERT INTO A VALUES (2)",
     {"INSERT INTO A VALUES (1);", "INSERT INTO A VALUES (2)"}},
    {"':' inside a literal is text", "INSERT INTO A VALUES ('10:30 :x');",
     {"INSERT INTO A VALUES ('10:30 :x');"}},
    {"';' within a line does not end it", "INSERT INTO A VALUES ('a;b'), (2);",
     {"INSERT INTO A VALUES ('a;b'), (2);"}},
    {"blanks after ';' still end it", "UPDATE A SET x = 1;  \nUPDATE A SET x = 2;",
     {"UPDATE A SET x = 1;  ", "UPDATE A SET x = 2;"}},
    {"comment-only tails are dropped", "UPDATE A SET x = 1;\n-- done\n\n", {"UPDATE A SET x = 1;"}},
    {"empty", "", {}},
};

class Upgrade : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates DB.mdb in the temporary directory and runs every bootstrap statement, stopping
        // at the first failure with the connection's error.
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("DB.mdb"), Connection::Create::IfMissing));
        for (const QString& s : SplitUpgradeScript(readSource("app/db/bootstrap.sql")))
            ASSERT_TRUE(db.execute(s)) << db.lastError().toStdString();
        // Only the path is set here. A test writes the file through scripts(), and
        // AMissingVersionFileIsAnError never does.
        versionFile = dir.filePath("Version.mdb");
    }
    // Each entry is {number, SQL, dialect}. An empty dialect runs here, while "MYSQL" is passed
    // over.
    void scripts(const QVector<UpgradeScript>& list) {
        QString error;
        ASSERT_TRUE(WriteVersionFile(versionFile, list, &error)) << error.toStdString();
    }
    // A NULL or missing DBVersion reads as 0 through toInt.
    int storedVersion() { return db.scalar("SELECT DBVersion FROM CONFIGURACION").toInt(); }
    QTemporaryDir dir;
    Connection db;
    QString versionFile;
};

} // namespace

TEST(SplitUpgradeScript, StatementsEndWhereALineEndsWithASemicolon) {
    for (const auto& c : kSplit)
        EXPECT_EQ(SplitUpgradeScript(c.script), c.statements) << c.name;
}

// Starting from 0, scripts 1 and 2 run, so scriptsRun is 2. Script 3 is for another dialect and is
// skipped, yet the stored version still reaches 3. Script 2 also exercises a last statement
// without ';' and a ':' inside a literal.
TEST_F(Upgrade, RunsEveryScriptAboveTheStoredVersionOnce) {
    scripts({{1, "CREATE TABLE A (x INTEGER, t TEXT);\nINSERT INTO A (x) VALUES (1);", {}},
             {2, "INSERT INTO A (x, t) VALUES (2, 'a:b');\nINSERT INTO A (x) VALUES (3)", {}},
             {3, "INSERT INTO A (x) VALUES (99);", "MYSQL"}});       // another dialect: passed over
    UpgradeOutcome outcome;
    ASSERT_TRUE(UpgradeDatabase(db, versionFile, &outcome)) << outcome.error.toStdString();
    EXPECT_EQ(outcome.fromVersion, 0);
    EXPECT_EQ(outcome.toVersion, 3);
    EXPECT_EQ(outcome.scriptsRun, 2);
    EXPECT_EQ(storedVersion(), 3);
    EXPECT_EQ(db.scalar("SELECT Codigo FROM CONFIGURACION").toString(), "1");   // the row was made
    // Row 1 has a NULL t, which coalesce turns into '', giving "1" and then "2a:b" and "3".
    EXPECT_EQ(db.scalar("SELECT group_concat(x || coalesce(t, ''), ',') FROM A").toString(), "1,2a:b,3");

    // The second run finds version 3 stored, so it runs nothing and adds neither rows nor a second
    // CONFIGURACION row.
    ASSERT_TRUE(UpgradeDatabase(db, versionFile, &outcome));
    EXPECT_EQ(outcome.scriptsRun, 0);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM A").toInt(), 3);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM CONFIGURACION").toInt(), 1);
}

// Script 2 fails on its third statement. Its ALTER and INSERT are both undone, the version stays 1
// and script 3 never runs.
TEST_F(Upgrade, AFailingScriptIsRolledBackAndTheVersionStaysAtTheLastGoodOne) {
    scripts({{1, "CREATE TABLE A (x INTEGER);", {}},
             {2, "ALTER TABLE A ADD COLUMN y INTEGER;\nINSERT INTO A (x) VALUES (1);\nINSERT INTO Nowhere VALUES (1);", {}},
             {3, "INSERT INTO A (x) VALUES (3);", {}}});
    // Running twice shows the rollback restored the schema, so the retry fails again on Nowhere
    // instead of on re-adding column y.
    for (int attempt = 0; attempt < 2; ++attempt) {    // the next start meets the same state, not "duplicate column"
        UpgradeOutcome outcome;
        EXPECT_FALSE(UpgradeDatabase(db, versionFile, &outcome));
        EXPECT_EQ(outcome.failedScript, 2);
        EXPECT_EQ(outcome.toVersion, 1);
        EXPECT_TRUE(outcome.error.startsWith("Script 2: ")) << outcome.error.toStdString();
        EXPECT_NE(outcome.error.indexOf("Nowhere"), -1) << outcome.error.toStdString();
        EXPECT_EQ(storedVersion(), 1);
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM A").toInt(), 0);
        EXPECT_FALSE(db.execute("SELECT y FROM A"));   // the column of the failed script is gone
        // No transaction is left open after the failure.
        EXPECT_FALSE(db.inTransaction());
    }
    // With script 2 corrected, the run resumes from version 1. The count of 2 is one row from
    // script 2 and one from script 3.
    scripts({{1, "CREATE TABLE A (x INTEGER);", {}},
             {2, "ALTER TABLE A ADD COLUMN y INTEGER;\nINSERT INTO A (x) VALUES (1);", {}},
             {3, "INSERT INTO A (x) VALUES (3);", {}}});
    UpgradeOutcome outcome;
    ASSERT_TRUE(UpgradeDatabase(db, versionFile, &outcome)) << outcome.error.toStdString();
    EXPECT_EQ(storedVersion(), 3);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM A").toInt(), 2);
}

// A fresh database sends through the system mail client, so the configuration window
// saves before any mail set-up; a database whose own route names a server keeps it.
TEST_F(Upgrade, TheSystemMailClientIsTakenWhereNoServerWasEverSetUp) {
    // Script 0010 should set SMTPNativo to 1 when it is NULL, or when it is 0 with a NULL or blank
    // server. It should keep 0 when a server is named, and leave 1 unchanged.
    const QString script = readSource("app/db/upgrade/0010-correo-del-sistema.sql");
    struct Case { const char* name; QVariant native; QVariant server; int expected; };
    const Case cases[] = {
        {"fresh: own route, no server", 0, QVariant(), 1},
        {"own route with a blank server", 0, "  ", 1},
        {"never set", QVariant(), QVariant(), 1},
        {"own route set up", 0, "smtp.example.com", 0},
        {"system client already", 1, "smtp.example.com", 1},
    };
    // Script 1 is a no-op so that version 1 exists. Each case stores DBVersion 1, so only script
    // 0010 runs.
    scripts({{1, "UPDATE CONFIGURACION SET SMTPNativo = SMTPNativo;", {}}, {2, script, {}}});
    for (const Case& c : cases) {
        // The row is rebuilt for each case, which also resets DBVersion to 1 so the script runs
        // again.
        ASSERT_TRUE(db.execute("DELETE FROM CONFIGURACION"));
        ASSERT_TRUE(db.execute("INSERT INTO CONFIGURACION (Codigo, DBVersion, SMTPNativo, SMTPServidor) VALUES ('1', 1, ?, ?)",
                               {c.native, c.server}));
        UpgradeOutcome outcome;
        ASSERT_TRUE(UpgradeDatabase(db, versionFile, &outcome)) << outcome.error.toStdString();
        EXPECT_EQ(db.scalar("SELECT SMTPNativo FROM CONFIGURACION").toInt(), c.expected) << c.name;
    }
}

TEST_F(Upgrade, AMissingVersionFileIsAnError) {
    UpgradeOutcome outcome;
    // The path's directory does not exist. The upgrade must fail with a message and must not
    // create the file.
    EXPECT_FALSE(UpgradeDatabase(db, dir.filePath("nowhere/Version.mdb"), &outcome));
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("nowhere/Version.mdb")));
}

// Every shipped script splits into statements that each end with ";" and hold SQL,
// so nothing in a script is silently dropped or run as a fragment.
TEST(ShippedScripts, EveryStatementEndsWithASemicolon) {
    const QDir upgrades(QStringLiteral(PLANDORA_SOURCE_DIR "/app/db/upgrade"));
    const QStringList files = upgrades.entryList({"*.sql"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(files.isEmpty());
    // A valid name is four digits, a lowercase hyphenated slug, an optional .sqlite or .mysql, and
    // then .sql, as in "0010-correo-del-sistema.sql".
    static const QRegularExpression name("^\\d{4}-[a-z0-9-]+(\\.(sqlite|mysql))?\\.sql$");
    for (const QString& file : files) {
        EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
        // Each script must yield at least one statement. A failure shows the file name and the
        // last 60 characters of the statement.
        const QStringList statements = SplitUpgradeScript(readSource("app/db/upgrade/" + file));
        EXPECT_FALSE(statements.isEmpty()) << file.toStdString();
        for (const QString& s : statements)
            EXPECT_TRUE(s.trimmed().endsWith(';')) << file.toStdString() << ": " << s.right(60).toStdString();
    }
}

TEST(ShippedTranslations, EveryCellIsFilled) {
    // SkipEmptyParts drops blank lines, so the line numbers reported below count only non-blank
    // lines.
    const QStringList lines = readSource("app/db/idioma.tsv").split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    // The header fixes eight columns, and every later line must fill each of them.
    const QStringList header = lines.first().trimmed().split('\t');
    EXPECT_EQ(header, QStringList({"Native", QString::fromUtf8("Español"), "English", QString::fromUtf8("Català"),
                                   "Deutsch", QString::fromUtf8("Français"), "Chinese", "Japanese"}));
    QStringList missing, natives;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].trimmed().split('\t');
        for (int c = 0; c < header.size(); ++c)
            if (c >= cells.size() || cells[c].trimmed().isEmpty())
                missing.append(QString("line %1 (%2): %3").arg(i + 1).arg(cells.value(0), header[c]));
        // Each first-column text may appear only once.
        if (natives.contains(cells.value(0)))
            missing.append(QString("line %1: \"%2\" is there twice").arg(i + 1).arg(cells.value(0)));
        natives.append(cells.value(0));
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
}

TEST(ShippedDatabase, TheBuiltFilesHoldEveryScriptAndAFreshDatabase) {
    Connection version, fresh;
    ASSERT_TRUE(version.openSqliteFile(PLANDORA_DB_DIR "/Version.mdb")) << version.lastError().toStdString();
    // The built Version table must hold one row per .sql file in the upgrade folder.
    const int scripts = QDir(QStringLiteral(PLANDORA_SOURCE_DIR "/app/db/upgrade")).entryList({"*.sql"}).size();
    EXPECT_EQ(version.scalar("SELECT COUNT(*) FROM Version").toInt(), scripts);
    const int last = version.scalar("SELECT MAX(ID_VERSION) FROM Version").toInt();
    ASSERT_TRUE(fresh.openSqliteFile(PLANDORA_DB_DIR "/DB.mdb"));
    // The fresh database must already stand at the highest script number in the version file.
    EXPECT_EQ(fresh.scalar("SELECT DBVersion FROM CONFIGURACION").toInt(), last);
    EXPECT_EQ(fresh.scalar("SELECT COUNT(*) FROM CONFIGURACION").toInt(), 1);
    EXPECT_EQ(fresh.scalar("SELECT VerTodos FROM CONFIGURACION WHERE Codigo = '1'").toInt(), 1);
    EXPECT_EQ(fresh.scalar("SELECT SMTPNativo FROM CONFIGURACION").toInt(), 1);
    EXPECT_EQ(fresh.scalar("SELECT COUNT(DISTINCT ID_IDIOMAS) FROM ACTIVIDADES").toInt(), 7);
    EXPECT_EQ(fresh.scalar("SELECT COUNT(*) FROM ACTIVIDADES").toInt(), 35);
    EXPECT_EQ(fresh.scalar("SELECT COUNT(DISTINCT ID_IDIOMAS) FROM CONTACTOS_TIPOS").toInt(), 7);
    // The row count must be seven times the number of distinct themes, matching the seven
    // languages checked above.
    EXPECT_EQ(fresh.scalar("SELECT COUNT(*) FROM TEMAS").toInt(),
              7 * fresh.scalar("SELECT COUNT(DISTINCT ID_TEMAS) FROM TEMAS").toInt());
    EXPECT_GE(fresh.scalar("SELECT COUNT(*) FROM PAISES WHERE ID_IDIOMAS = 'ES'").toInt(), 240);
    EXPECT_EQ(fresh.scalar("SELECT COUNT(*) FROM PROVINCIAS WHERE ID_PAISES = 'ES'").toInt(), 52);
    // The configured Apariencia must name a theme that has a Spanish row.
    EXPECT_EQ(fresh.scalar("SELECT Apariencia FROM CONFIGURACION").toString(),
              fresh.scalar("SELECT ID_TEMAS FROM TEMAS WHERE ID_TEMAS = (SELECT Apariencia FROM CONFIGURACION) "
                           "AND ID_IDIOMAS = 'ES'").toString());
}
