// The sqlite3 command-line tool reads the files the maintenance commands leave: what it
// sees (integrity, rows) is what any later connection sees.
#include "maintenance/DatabaseMaintenance.h"
#include "maintenance/InterruptedMaintenance.h"
#include "maintenance/MaintenanceSteps.h"
#include "platform/data/FileHolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "peers/RunProgram.h"
#include <sqlite3.h>

#include <csignal>
#include <cstring>
#include <deque>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include "app/QtPrinters.h"

// gtest shows QString values as text.
namespace {

// What the sqlite3 tool prints (errors included) for one statement on a file.
QString Sqlite(const QString& file, const QString& sql) {
    const ProgramResult result = runProgram("/usr/bin/sqlite3", {file, sql});
    return (result.out + result.err).trimmed();
}

// A main window as the commands see it: scripted dialogs and answers, a record of what
// was shown, and a "main connection" that really holds the database open.
class ScriptedHost : public MaintenanceHost {
public:
    explicit ScriptedHost(QString database) : database_(std::move(database)) { Open(); }
    ~ScriptedHost() override { sqlite3_close_v2(connection); }

    bool windowsOpen = false;
    QString fileName;                          // what the file dialogs answer
    int confirmation = Yes;                    // answer to the yes/no/cancel question
    std::function<bool(QString&)> upgrade = [](QString&) { return true; };
    QStringList shown;                         // the Spanish texts shown, in order
    int upgrades = 0;
    sqlite3* connection = nullptr;

    bool AnyWindowOpen() override { return windowsOpen; }
    void CloseConnection() override {
        sqlite3_close_v2(connection);
        connection = nullptr;
    }
    bool ReopenConnection(QString& error) override {
        CloseConnection();
        if (Open()) return true;
        error = "cannot open";
        return false;
    }
    bool UpgradeDatabase(QString& error) override {
        ++upgrades;
        return upgrade(error);
    }
    int newestScript = 7;
    bool NewestScriptVersion(int& newest, QString&) override {
        newest = newestScript;
        return true;
    }
    QString AskSaveFileName(const QString&, const QString&, const QString& proposed) override {
        proposedName = proposed;
        return fileName;
    }
    QString AskOpenFileName(const QString&) override { return fileName; }
    int ShowMessage(const QString& text, const QString&, MessageKind kind, bool yesNoCancel,
                    const QList<long long>& numbers) override {
        ReachMaintenanceStep(text.toUtf8().constData());   // a test may stop the process while it is shown
        shown << text;
        if (yesNoCancel) questionKinds << kind;
        shownNumbers << numbers;
        return yesNoCancel ? confirmation : Ok;
    }
    QList<long long> shownNumbers;
    QList<MessageKind> questionKinds;   // the icon of each question asked
    QString proposedName;

private:
    bool Open() {
        return sqlite3_open_v2(QFile::encodeName(database_).constData(), &connection,
                               SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    }
    QString database_;
};

const QString kSuccess = QString::fromUtf8("Se ha completado el proceso con éxito.");
const QString kSourceAsTarget = "Error: No se puede usar el archivo origen como destino.";
const QString kNotABackup = QString::fromUtf8("Error: El archivo no es una copia de seguridad válida.");

class Maintenance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        data = root.path() + "/datos";
        ASSERT_TRUE(QDir().mkpath(data));
        db = data + "/DB.mdb";
        MakeDatabase(db, "Ana");
        host = std::make_unique<ScriptedHost>(db);
    }

    // A database as the program keeps it: the settings row and a table with rows.
    void MakeDatabase(const QString& file, const QString& name) {
        const QString out = Sqlite(file,
            "CREATE TABLE CONFIGURACION (Codigo TEXT, DBVersion INTEGER);"
            "INSERT INTO CONFIGURACION VALUES ('1', 7);"
            "CREATE TABLE CONTACTOS (ID_CONTACTOS INTEGER PRIMARY KEY, Nombre TEXT, Notas BLOB);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "INSERT INTO CONTACTOS SELECT i, '" + name + " ' || i, randomblob(600) FROM n;");
        ASSERT_TRUE(out.isEmpty()) << out.toStdString();
    }
    QString Rows(const QString& file) {
        return Sqlite(file, "SELECT count(*), group_concat(ID_CONTACTOS || Nombre || "
                            "hex(substr(Notas, 1, 12)) || length(Notas)) FROM CONTACTOS");
    }

    QTemporaryDir root;
    QString data, db;
    std::unique_ptr<ScriptedHost> host;
};

TEST_F(Maintenance, CompactionIsRefusedWhileAWindowIsOpen) {
    const QByteArray before = [&] { QFile f(db); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    host->windowsOpen = true;
    DatabaseMaintenance(*host, data).CompactAndRepair();
    EXPECT_EQ(host->shown, QStringList{"Debe cerrar todas las ventanas antes de proceder."});
    EXPECT_NE(host->connection, nullptr);
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(Maintenance, CompactionShrinksTheFileAndKeepsEveryRow) {
    Sqlite(db, "DELETE FROM CONTACTOS WHERE ID_CONTACTOS % 3 <> 0");
    const QString rows = Rows(db);
    const qint64 before = QFileInfo(db).size();

    DatabaseMaintenance(*host, data).CompactAndRepair();

    EXPECT_EQ(host->shown, QStringList{kSuccess});
    EXPECT_LT(QFileInfo(db).size(), before * 2 / 3);
    EXPECT_EQ(Sqlite(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Rows(db), rows);
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM CONTACTOS"), "666");
    EXPECT_NE(host->connection, nullptr) << "the main connection is open again";
    EXPECT_FALSE(QFile::exists(data + "/temp.mdb"));
}

TEST_F(Maintenance, ACompactionThatCannotStartStillReopensTheConnection) {
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray(4096, 'x'));   // not a database any more
    f.close();
    DatabaseMaintenance(*host, data).CompactAndRepair();
    ASSERT_FALSE(host->shown.isEmpty());
    EXPECT_EQ(host->shown.front(), "Se ha producido un error al compactar la base de datos.");
    EXPECT_EQ(QFileInfo(db).size(), 4096) << "nothing replaced";
    EXPECT_NE(host->connection, nullptr);
}

TEST_F(Maintenance, BackupRefusesEverySpellingOfTheDatabaseItself) {
    ASSERT_TRUE(QFile::link(db, root.path() + "/enlace.mdb"));
    const QString rows = Rows(db);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(data));
    for (const QString& name : {QString("DB"), QString("DB.mdb"), QString("./DB.mdb"),
                                QString("./DB"), data + "/../datos/DB", root.path() + "/enlace.mdb"}) {
        host->shown.clear();
        host->fileName = name;
        DatabaseMaintenance(*host, data).CreateBackup();
        EXPECT_EQ(host->shown, QStringList{kSourceAsTarget}) << name.toStdString();
    }
    QDir::setCurrent(before);
    EXPECT_EQ(Sqlite(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Rows(db), rows);
}

// The main connection keeps writing into its log while the copy is made; a plain file
// copy would miss those rows.
TEST_F(Maintenance, BackupIsConsistentWhileTheMainConnectionWrites) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(host->connection,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "INSERT INTO CONTACTOS (Nombre) VALUES ('Nuevo');",
                           nullptr, nullptr, &err), SQLITE_OK) << err;
    ASSERT_TRUE(QFile::exists(db + "-wal"));
    ASSERT_TRUE(QDir().mkpath(root.path() + "/.copias"));
    host->fileName = root.path() + "/.copias/lunes";
    DatabaseMaintenance(*host, data).CreateBackup();

    EXPECT_EQ(host->shown, QStringList{kSuccess});
    EXPECT_TRUE(host->proposedName.endsWith(".mdb"));
    const QString copy = root.path() + "/.copias/lunes.mdb";
    EXPECT_EQ(Sqlite(copy, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Sqlite(copy, "SELECT count(*) FROM CONTACTOS WHERE Nombre = 'Nuevo'"), "1");
    EXPECT_EQ(Rows(copy), Rows(db));

    // A second backup over the same name replaces it.
    Sqlite(db, "DELETE FROM CONTACTOS WHERE ID_CONTACTOS > 10");
    host->shown.clear();
    DatabaseMaintenance(*host, data).CreateBackup();
    EXPECT_EQ(host->shown, QStringList{kSuccess});
    EXPECT_EQ(Sqlite(copy, "SELECT count(*) FROM CONTACTOS"), "10");
}

TEST_F(Maintenance, RestoreRefusesWhatIsNotABackupOfThisProgram) {
    const QString text = root.path() + "/nota.mdb";
    const QString jet = root.path() + "/antigua.mdb";
    const QString other = root.path() + "/otra.mdb";
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Esto no es una base de datos.\n");
        QFile j(jet);
        ASSERT_TRUE(j.open(QIODevice::WriteOnly));
        j.write(QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(2028, '\0'));
    }
    Sqlite(other, "CREATE TABLE CONTACTOS (ID INTEGER)");
    const QString rows = Rows(db);

    struct Refusal { QString file; QString message; };
    const Refusal refusals[] = {
        {text, kNotABackup},
        {jet, QString::fromUtf8("Error: El archivo es una base de datos de Microsoft Access, "
                                "que esta versión no puede abrir.")},
        {other, kNotABackup},
        {db, kSourceAsTarget},
        {root.path() + "/no-existe.mdb", kNotABackup},
    };
    for (const auto& r : refusals) {
        host->shown.clear();
        host->fileName = r.file;
        DatabaseMaintenance(*host, data).RestoreBackup();
        EXPECT_EQ(host->shown, QStringList{r.message}) << r.file.toStdString();
    }
    EXPECT_EQ(host->upgrades, 0);
    EXPECT_EQ(Rows(db), rows);
    EXPECT_NE(host->connection, nullptr);
}

QByteArray Sha256(const QString& file) {
    QFile f(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f)) return {};
    return hash.result().toHex();
}

// Another program with the database open, as a second Plandora keeps it while it sits idle:
// the sqlite3 tool waiting for its next statement. It ends when the object goes.
class OtherProgram {
public:
    explicit OtherProgram(const QString& database) {
        int input[2];
        if (::pipe(input) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], 0);
            ::close(input[1]);
            ::execl("/usr/bin/sqlite3", "sqlite3", QFile::encodeName(database).constData(), nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        input_ = input[1];
        for (int i = 0; i < 1000 && OtherProgramsHolding(database).isEmpty(); ++i) ::usleep(10000);
    }
    ~OtherProgram() {
        ::close(input_);   // end of its input: the tool ends
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    QString Named() const { return QString("sqlite3 (proceso %1)").arg(pid_); }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

const QString kHeldElsewhere = QString::fromUtf8(
    "La base de datos está abierta en otro programa, y no se puede compactar ni restaurar mientras lo esté. Cierre "
    "ese programa (si es Plandora, en su otra ventana) y vuelva a intentarlo.");

std::unique_ptr<OtherProgram> startedAtStep;
const char* startAtStep = nullptr;
QString startFor;

// Compaction and restore replace DB.mdb by a new file: a program that has it open would go on
// with the old one. Open before the command, or opened while it copies, it is named and nothing
// is replaced; once it is closed, the command works.
TEST_F(Maintenance, CompactionAndRestoreRefuseWhileAnotherProgramHasTheDatabaseOpen) {
    const QString backup = root.path() + "/copia.mdb";
    MakeDatabase(backup, "Berta");
    host->fileName = backup;
    struct Case { const char* name; bool compaction; const char* openedAt; };
    const Case cases[] = {
        {"compaction, program open before", true, nullptr},
        {"compaction, program opened during the copy", true, maintenance_step::kCompactChecked},
        {"restore, program open before", false, nullptr},
        {"restore, program opened during the copy", false, maintenance_step::kCopied},
    };
    const QByteArray before = Sha256(db);
    for (const Case& c : cases) {
        host->shown.clear();
        std::unique_ptr<OtherProgram> other;
        if (c.openedAt) {
            startAtStep = c.openedAt;
            startFor = db;
            SetMaintenanceStepHook([](const char* step) {
                if (std::strcmp(step, startAtStep) == 0 && !startedAtStep) startedAtStep = std::make_unique<OtherProgram>(startFor);
            });
        } else {
            other = std::make_unique<OtherProgram>(db);
        }
        if (c.compaction) DatabaseMaintenance(*host, data).CompactAndRepair();
        else DatabaseMaintenance(*host, data).RestoreBackup();
        SetMaintenanceStepHook(nullptr);
        const QString named = other ? other->Named() : startedAtStep ? startedAtStep->Named() : QString("nobody");
        ASSERT_FALSE(host->shown.isEmpty()) << c.name;
        EXPECT_EQ(host->shown.last(), kHeldElsewhere) << c.name;
        EXPECT_EQ(Sha256(db), before) << c.name;
        EXPECT_NE(host->connection, nullptr) << c.name;
        EXPECT_EQ(QDir(data).entryList(QDir::Files), QStringList{"DB.mdb"}) << c.name;
        other.reset();
        startedAtStep.reset();
    }
    // The detail names the database and the program.
    {
        OtherProgram other(db);
        struct Detailed : ScriptedHost {
            using ScriptedHost::ScriptedHost;
            QString detail;
            int ShowMessage(const QString& text, const QString& d, MessageKind kind, bool yesNoCancel,
                            const QList<long long>& numbers) override {
                detail = d;
                return ScriptedHost::ShowMessage(text, d, kind, yesNoCancel, numbers);
            }
        } detailed(db);
        DatabaseMaintenance(detailed, data).CompactAndRepair();
        EXPECT_EQ(detailed.detail, db + "\n" + other.Named());
    }
    host->shown.clear();
    DatabaseMaintenance(*host, data).CompactAndRepair();
    EXPECT_EQ(host->shown, QStringList{kSuccess}) << "nobody else has it open";
}

// A backup as a crash leaves it: the writer had changed rows and the schema, spilled
// some of it into the file and died before committing. The files are copied while the
// transaction is open, so the copy holds a hot journal.
void LeaveHotJournal(const QString& database, const QString& backup) {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(database).constData(), &writer), SQLITE_OK);
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA cache_size = 2; BEGIN; CREATE TABLE PENDIENTE (x);"
                           "UPDATE CONTACTOS SET Nombre = 'sin terminar', Notas = randomblob(700);"
                           "UPDATE CONFIGURACION SET DBVersion = 99;",
                           nullptr, nullptr, &err), SQLITE_OK) << err;
    ASSERT_TRUE(QFile::exists(database + "-journal"));
    ASSERT_TRUE(QFile::copy(database, backup));
    ASSERT_TRUE(QFile::copy(database + "-journal", backup + "-journal"));
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

TEST_F(Maintenance, RestoreRefusesABackupFromANewerVersion) {
    const QString backup = root.path() + "/nueva.mdb";
    MakeDatabase(backup, "Berta");
    Sqlite(backup, "UPDATE CONFIGURACION SET DBVersion = 9");
    const QByteArray before = Sha256(db);
    host->fileName = backup;
    DatabaseMaintenance(*host, data).RestoreBackup();
    EXPECT_EQ(host->shown, QStringList{QString::fromUtf8(
        "La copia de seguridad procede de una versión más reciente de Plandora (%d); "
        "esta versión llega hasta la %d.")}) << "refused before the question";
    EXPECT_EQ(host->shownNumbers, (QList<long long>{9, 7}));
    EXPECT_EQ(host->upgrades, 0);
    EXPECT_EQ(Sha256(db), before);
}

TEST_F(Maintenance, RestoreRollsBackWhatTheBackupLeftUnfinished) {
    const QString source = root.path() + "/origen.mdb";
    const QString backup = root.path() + "/caida.mdb";
    MakeDatabase(source, "Berta");
    const QString committed = Rows(source);
    LeaveHotJournal(source, backup);
    const QByteArray backupBefore = Sha256(backup), journalBefore = Sha256(backup + "-journal");
    ASSERT_NE(Sha256(backup), Sha256(source)) << "the crash left changed pages in the file";

    host->fileName = backup;
    DatabaseMaintenance(*host, data).RestoreBackup();
    EXPECT_EQ(host->shown.last(), kSuccess) << host->shown.join(" | ").toStdString();
    EXPECT_EQ(Rows(db), committed);
    EXPECT_EQ(Sqlite(db, "SELECT DBVersion FROM CONFIGURACION"), "7");
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM sqlite_master WHERE name = 'PENDIENTE'"), "0");
    EXPECT_EQ(Sqlite(db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Sha256(backup), backupBefore) << "the user's files are only read";
    EXPECT_EQ(Sha256(backup + "-journal"), journalBefore);
}

// The journal's copy of the first page lost the file's signature: rolling back would
// leave no database, so nothing is restored.
TEST_F(Maintenance, RestoreRefusesAnUnfinishedTransactionThatCannotBeRolledBack) {
    const QString source = root.path() + "/origen.mdb";
    const QString backup = root.path() + "/caida.mdb";
    MakeDatabase(source, "Berta");
    LeaveHotJournal(source, backup);
    QFile journal(backup + "-journal");
    ASSERT_TRUE(journal.open(QIODevice::ReadWrite));
    QByteArray bytes = journal.readAll();
    // A page record is its number, the page and a checksum that samples every 200th byte
    // from the end, never the first: the signature can change without the checksum noticing.
    const qsizetype page1 = bytes.indexOf(QByteArray("\0\0\0\x01SQLite format 3\0", 20));
    ASSERT_GT(page1, 0);
    bytes.replace(page1 + 4, 16, QByteArray(16, 'x'));
    ASSERT_TRUE(journal.seek(0));
    ASSERT_EQ(journal.write(bytes), bytes.size());
    journal.close();
    const QByteArray before = Sha256(db), backupBefore = Sha256(backup), journalBefore = Sha256(backup + "-journal");

    host->fileName = backup;
    DatabaseMaintenance(*host, data).RestoreBackup();
    EXPECT_EQ(host->shown, QStringList{QString::fromUtf8(
        "Error: La copia de seguridad tiene una transacción sin terminar que no se ha podido deshacer.")});
    EXPECT_EQ(host->upgrades, 0);
    EXPECT_EQ(Sha256(db), before);
    EXPECT_EQ(Sha256(backup), backupBefore);
    EXPECT_EQ(Sha256(backup + "-journal"), journalBefore);
}

TEST_F(Maintenance, RestoreReplacesTheDatabaseAndUpgradesIt) {
    const QString backup = root.path() + "/copia.mdb";
    MakeDatabase(backup, "Berta");
    host->fileName = backup;

    host->confirmation = MaintenanceHost::No;
    DatabaseMaintenance(*host, data).RestoreBackup();
    EXPECT_EQ(Sqlite(db, "SELECT Nombre FROM CONTACTOS WHERE ID_CONTACTOS = 1"), "Ana 1");
    EXPECT_EQ(host->questionKinds, QList<MaintenanceHost::MessageKind>{MaintenanceHost::Confirmation})
        << "a question, under the question's icon";

    host->confirmation = MaintenanceHost::Yes;
    host->shown.clear();
    DatabaseMaintenance(*host, data).RestoreBackup();
    EXPECT_EQ(host->shown.last(), kSuccess);
    EXPECT_EQ(host->upgrades, 1);
    EXPECT_EQ(Rows(db), Rows(backup));
    EXPECT_EQ(Sqlite(db, "PRAGMA integrity_check"), "ok");
    EXPECT_NE(host->connection, nullptr);
    EXPECT_EQ(QDir(data).entryList(QDir::Files), QStringList{"DB.mdb"}) << "nothing left behind";
}

// A write-ahead log the old database left behind must not be replayed into the restored one.
TEST_F(Maintenance, RestoreIgnoresTheOldDatabasesLeftoverLog) {
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(host->connection,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "UPDATE CONTACTOS SET Nombre = 'viejo';",
                           nullptr, nullptr, &err), SQLITE_OK) << err;
    ASSERT_TRUE(QFile::copy(db + "-wal", root.path() + "/wal"));
    const QString backup = root.path() + "/copia.mdb";
    MakeDatabase(backup, "Berta");
    host->fileName = backup;
    // The log reappears as soon as the commands close the connection, as after a crash.
    struct LeftoverLog : ScriptedHost {
        using ScriptedHost::ScriptedHost;
        QString wal, saved;
        void CloseConnection() override {
            ScriptedHost::CloseConnection();
            if (!wal.isEmpty() && !QFile::exists(wal)) QFile::copy(saved, wal);
            wal.clear();   // once: the program's own later closes leave no log
        }
    } leftover(db);
    leftover.wal = db + "-wal";
    leftover.saved = root.path() + "/wal";
    leftover.fileName = backup;
    host.reset();
    DatabaseMaintenance(leftover, data).RestoreBackup();
    leftover.CloseConnection();
    EXPECT_EQ(leftover.shown.last(), kSuccess);
    EXPECT_EQ(Rows(db), Rows(backup));
}

TEST_F(Maintenance, AFailedUpgradePutsTheOldDatabaseBack) {
    const QString backup = root.path() + "/copia.mdb";
    MakeDatabase(backup, "Berta");
    const QString rows = Rows(db);
    host->fileName = backup;
    host->upgrade = [](QString& error) {
        error = "no such table: Version";
        return false;
    };
    DatabaseMaintenance(*host, data).RestoreBackup();
    EXPECT_EQ(host->shown.last(), "Error: No ha sido posible restaurar la copia de seguridad.");
    EXPECT_EQ(Rows(db), rows);
    EXPECT_EQ(Sqlite(db, "PRAGMA integrity_check"), "ok");
    EXPECT_NE(host->connection, nullptr);
    EXPECT_EQ(QDir(data).entryList(QDir::Files), QStringList{"DB.mdb"});
}

// Operations cut off by SIGKILL ------------------------------------------------------
// Each case runs one operation in a child process that kills itself at a named step; the
// start-up recovery then has to leave DB.mdb with every committed row and no partial file.

enum class Operation { Compaction, Backup, DailyCopy, Restore };
const char* killAtStep = nullptr;
int stoppedSignal = -1;   // a pipe: written when the child stops at its step instead of dying

void StopAtStep(const char* step) {
    if (std::strcmp(step, killAtStep) != 0) return;
    if (stoppedSignal < 0) ::raise(SIGKILL);
    (void)::write(stoppedSignal, "x", 1);
    for (;;) ::pause();
}

void MadeAnHourAgo(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
}

class InterruptedMaintenance : public Maintenance {
protected:
    void SetUp() override {
        Maintenance::SetUp();
        copies = root.path() + "/copias";
        ASSERT_TRUE(QDir().mkpath(copies));
        keep = copies + "/keep.mdb";
        MakeDatabase(keep, "Berta");   // the user's own earlier backup, also the one restored
        ASSERT_TRUE(QFile::copy(db, data + "/last.mdb"));
        host.reset();   // the child holds the database open, not this process
    }

    // The child's exit: killed at the step, or stopped there with `stopped` written.
    pid_t RunUntil(Operation operation, const char* step, int stopped = -1) {
        const pid_t child = ::fork();
        if (child != 0) return child;
        killAtStep = step;
        stoppedSignal = stopped;
        SetMaintenanceStepHook(StopAtStep);
        ScriptedHost childHost(db);
        childHost.fileName = keep;
        QString error;
        switch (operation) {
        case Operation::Compaction: DatabaseMaintenance(childHost, data).CompactAndRepair(); break;
        case Operation::Backup: DatabaseMaintenance(childHost, data).CreateBackup(); break;
        case Operation::DailyCopy: MakeDailyCopy(db, data, QDate(2026, 12, 14), error); break;
        case Operation::Restore: DatabaseMaintenance(childHost, data).RestoreBackup(); break;
        }
        ::_exit(0);   // the step was never reached
    }

    QString copies, keep;
};

TEST_F(InterruptedMaintenance, StartUpLeavesEveryCommittedRowAndNoPartialFile) {
    namespace step = maintenance_step;
    // `said`: what the start-up tells the user of the restore; `backupNotMade`: it says the
    // backup the user asked for is not there.
    struct Case { Operation operation; const char* step; bool restored; InterruptedRestore said;
                  bool backupNotMade = false; };
    constexpr InterruptedRestore kNone = InterruptedRestore::None, kFinished = InterruptedRestore::Finished,
                                 kRolledBack = InterruptedRestore::RolledBack;
    const Case cases[] = {
        {Operation::Compaction, step::kCopying, false, kNone},
        {Operation::Compaction, step::kCompactChecked, false, kNone},
        {Operation::Compaction, step::kCompactReplaced, false, kNone},
        {Operation::Backup, step::kCopying, false, kNone, true},
        {Operation::Backup, step::kCopied, false, kNone, true},
        {Operation::DailyCopy, step::kCopying, false, kNone},
        {Operation::DailyCopy, step::kCopied, false, kNone},
        {Operation::Restore, step::kCopying, false, kRolledBack},   // the copy coming in was not whole
        {Operation::Restore, step::kCopied, false, kRolledBack},
        {Operation::Restore, step::kRestoreMovedAside, true, kFinished},   // between the two renames
        {Operation::Restore, step::kRestoreSwitched, true, kFinished},
        {Operation::Restore, step::kRestoreUpgraded, true, kFinished},
        {Operation::Restore, step::kRestoreDone, true, kFinished},   // the old database gone, success not yet said
    };
    const QString oldRows = Rows(db), backupRows = Rows(keep);
    const QByteArray keepBefore = Sha256(keep), lastBefore = Sha256(data + "/last.mdb");
    MadeAnHourAgo(keep);   // the backup's file as the user made it earlier, not by this operation
    for (const Case& c : cases) {
        const std::string label = std::to_string(int(c.operation)) + " killed at " + c.step;
        const pid_t child = RunUntil(c.operation, c.step);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << label << ": the step was not reached";

        const InterruptedWork said = RecoverInterruptedMaintenance(data);
        EXPECT_EQ(said.restore, c.said) << label;
        EXPECT_EQ(said.backupsNotMade, c.backupNotMade ? QStringList{keep} : QStringList()) << label;
        if (c.said != kNone) {   // the backup is named with its date
            EXPECT_EQ(said.restoredBackup, keep) << label;
            EXPECT_EQ(said.backupDate, QFileInfo(keep).lastModified().addMSecs(-QFileInfo(keep).lastModified().time().msec()))
                << label;
        }

        EXPECT_EQ(Sqlite(db, "PRAGMA integrity_check"), "ok") << label;
        EXPECT_EQ(Rows(db), c.restored ? backupRows : oldRows) << label;
        EXPECT_EQ(QDir(data).entryList(QDir::Files), (QStringList{"DB.mdb", "last.mdb"})) << label;
        EXPECT_EQ(QDir(copies).entryList(QDir::Files), QStringList{"keep.mdb"}) << label;
        EXPECT_EQ(Sha256(keep), keepBefore) << label << ": the user's backup is untouched";
        EXPECT_EQ(Sha256(data + "/last.mdb"), lastBefore) << label;
        if (c.restored) {   // the next case starts from the database it expects
            QFile::remove(db);
            ASSERT_TRUE(QFile::copy(data + "/last.mdb", db));
        }
    }
}

// A second instance starting on the same folder must not take a running backup's file
// for a leftover.
TEST_F(InterruptedMaintenance, ARunningOperationsFilesAreLeftToIt) {
    int stopped[2];
    ASSERT_EQ(::pipe(stopped), 0);
    const pid_t child = RunUntil(Operation::Backup, maintenance_step::kCopied, stopped[1]);
    ::close(stopped[1]);   // only the child writes: a child gone without stopping ends the read
    char signal = 0;
    ASSERT_EQ(::read(stopped[0], &signal, 1), 1);
    ::close(stopped[0]);

    RecoverInterruptedMaintenance(data);
    EXPECT_TRUE(QFile::exists(keep + ".parcial")) << "the running backup keeps its partial copy";

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    RecoverInterruptedMaintenance(data);
    EXPECT_EQ(QDir(copies).entryList(QDir::Files), QStringList{"keep.mdb"});
    EXPECT_EQ(QDir(data).entryList(QDir::Files), (QStringList{"DB.mdb", "last.mdb"}));
}

// A restore reads the user's backup into a private copy of the whole database. Killed by its
// process id at any moment, from the copy to its success message, it leaves that copy in the
// data folder, never in the system's temporary folder, and the next start removes it.
TEST_F(InterruptedMaintenance, ARestoreKilledAnywhereLeavesNoCopyOutsideTheDataFolder) {
    QTemporaryDir systemTemporary;
    ASSERT_TRUE(systemTemporary.isValid());
    const QByteArray previousTmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(systemTemporary.path()));
    namespace step = maintenance_step;
    // `said`: what the next start tells of the restore. Killed while its success is shown,
    // the user never read it: the start says the backup is in place.
    struct Case { const char* moment; bool copyLeft; bool restored; InterruptedRestore said; };
    const Case cases[] = {
        {"¿Está seguro que desea reemplazar la base de datos actual por la copia de seguridad? Base de datos que "
         "se reemplaza:", true, false, InterruptedRestore::None},
        {step::kCopying, true, false, InterruptedRestore::RolledBack},
        {step::kRestoreSwitched, true, true, InterruptedRestore::Finished},
        {"Se ha completado el proceso con éxito.", false, true, InterruptedRestore::Finished},   // the copy went before the message
    };
    const QString oldRows = Rows(db), backupRows = Rows(keep);
    for (const Case& c : cases) {
        int stopped[2];
        ASSERT_EQ(::pipe(stopped), 0);
        const pid_t child = RunUntil(Operation::Restore, c.moment, stopped[1]);
        ::close(stopped[1]);   // only the child writes: a child gone without stopping ends the read
        char signal = 0;
        ASSERT_EQ(::read(stopped[0], &signal, 1), 1) << c.moment;
        ::close(stopped[0]);
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);

        EXPECT_EQ(QDir(systemTemporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
            << c.moment;
        EXPECT_EQ(QFile::exists(data + "/DB.mdb.copia"), c.copyLeft) << c.moment;
        EXPECT_EQ(RecoverInterruptedMaintenance(data).restore, c.said) << c.moment;
        EXPECT_EQ(QDir(data).entryList(QDir::Files), (QStringList{"DB.mdb", "last.mdb"})) << c.moment;
        EXPECT_EQ(Sqlite(db, "PRAGMA integrity_check"), "ok") << c.moment;
        EXPECT_EQ(Rows(db), c.restored ? backupRows : oldRows) << c.moment;
        if (c.restored) {
            QFile::remove(db);
            ASSERT_TRUE(QFile::copy(data + "/last.mdb", db));
        }
    }
    qputenv("TMPDIR", previousTmpdir);
}

}  // namespace
