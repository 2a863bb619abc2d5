// What the user reads when a full disk or a damaged database stops a command: the main
// window over the database files the build makes, in Spanish and in English. The data
// folder lies on a small file system of its own that a filler file makes full.
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "shell/FileDialogs.h"
#include "platform/data/Dataset.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "peers/RunProgram.h"

#include <sys/mount.h>

#include <functional>

// Named, so that its helpers stand apart from the other window tests built with it.
namespace failure_messages {
namespace {

QString Sqlite(const QString& file, const QString& sql) {
    const ProgramResult result = runProgram("/usr/bin/sqlite3", {file, sql});
    return (result.out + result.err).trimmed();
}

// `folder` moved onto a tmpfs of its own, which Fill() makes full.
class FullFileSystem {
public:
    explicit FullFileSystem(const QString& folder) : folder_(folder) {
        QTemporaryDir aside;
        const QStringList files = QDir(folder).entryList(QDir::Files);
        for (const QString& name : files) QFile::copy(folder + '/' + name, aside.filePath(name));
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=16m") == 0;
        for (const QString& name : files) {
            QFile::remove(folder + '/' + name);   // no-op once mounted
            QFile::copy(aside.filePath(name), folder + '/' + name);
            QFile::setPermissions(folder + '/' + name, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    ~FullFileSystem() {
        if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

    void Fill() const {
        QFile filler(folder_ + "/relleno");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {}
    }

private:
    QString folder_;
    bool mounted_ = false;
};

// Makes a database page unreadable, as a bad sector or a torn write does: the page of
// `table`'s rows, or the first page's schema when `table` is empty.
void DamagePage(const QString& db, const QString& table) {
    const int pageSize = Sqlite(db, "PRAGMA page_size").toInt();
    const int page = table.isEmpty() ? 1 : Sqlite(db, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'").toInt();
    ASSERT_GT(page, 0);
    QFile file(db);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 from = qint64(page - 1) * pageSize + (page == 1 ? 100 : 0);
    file.seek(from);
    file.write(QByteArray(int(pageSize - (from % pageSize)), '\xA5'));
}

enum class Fault { FullDisk, Damaged };

struct Installation : BuiltInstallation {
    void Answer() {
        SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            folder.messages.push_back(request);
            return request.buttons == MsgButtons::YesNoCancel ? int(mrYes) : int(mrOk);
        });
    }
    void Run(const char* action) { main->Action(action)->trigger(); }
};

struct FailureCase {
    const char* name;
    Fault fault;
    // Prepares what the command needs while the disk has room, then runs it once the
    // fault is there (`fault` brings it); returns what the user was told.
    std::function<QString(Installation&, const std::function<void()>& fault)> run;
    const char* spanish;   // what failed
    const char* english;
    bool previousFileKept = false;
};

QString LastMessage(const Installation& installation) {
    return installation.Messages().isEmpty() ? QString() : installation.Messages().last();
}

QString ByCommand(Installation& installation, const std::function<void()>& fault, const char* action,
                  const QString& chosen = {}) {
    SetFileDialogResponder([chosen](const FileDialogRequest&) { return chosen; });
    fault();
    installation.Run(action);
    return LastMessage(installation);
}

// The export writes the agenda the main agenda window holds.
QString ByExport(Installation& installation, const std::function<void()>& fault, const QString& file) {
    TFormScheduler agenda(nullptr, TFormScheduler::Role::Main);
    FormScheduler = &agenda;
    const QString said = ByCommand(installation, fault, "ActionExportarICal", file);
    FormScheduler = nullptr;
    return said;
}

const FailureCase kFailures[] = {
    {"save", Fault::FullDisk,
     [](Installation& installation, const std::function<void()>& fault) {
         Dataset countries(&installation.main->Connection());
         countries.setSql("SELECT * FROM PAISES");
         countries.setUpdateTable("PAISES");
         EXPECT_TRUE(countries.open());
         fault();
         countries.edit();
         countries.setValue("Nombre", "Otro nombre");
         EXPECT_FALSE(countries.applyUpdates());
         return countries.lastError();
     },
     "No se han podido guardar los cambios.", "The changes could not be saved."},
    {"backup", Fault::FullDisk,
     [](Installation& installation, const std::function<void()>& fault) {
         return ByCommand(installation, fault, "ActionCrearCopia", installation.folder.dataFile("copia.mdb"));
     },
     "Error: No ha sido posible crear la copia de seguridad.", "Error: The backup could not be created."},
    {"restore", Fault::FullDisk,
     [](Installation& installation, const std::function<void()>& fault) {
         const QString backup = installation.folder.startFile("copia.mdb");
         EXPECT_EQ(Sqlite(installation.folder.dataFile("DB.mdb"), "VACUUM INTO '" + backup + "'"), "");
         return ByCommand(installation, fault, "ActionRestaurarCopia", backup);
     },
     "Error: No ha sido posible restaurar la copia de seguridad.", "Error: The backup could not be restored."},
    {"compaction", Fault::FullDisk,
     [](Installation& installation, const std::function<void()>& fault) {
         return ByCommand(installation, fault, "ActionOptimizarBD");
     },
     "Se ha producido un error al compactar la base de datos.", "An error occurred while compacting the database."},
    {"daily copy", Fault::FullDisk,
     [](Installation& installation, const std::function<void()>& fault) {
         QFile::remove(installation.folder.dataFile("last.mdb"));
         fault();
         QSignalSpy finished(installation.main.get(), &TFormMain::StartFinished);
         installation.main->FinishStartInBackground();
         EXPECT_TRUE(finished.wait(20000));
         return LastMessage(installation);
     },
     "La copia de seguridad automática ha fallado.", "The automatic backup has failed."},
    {"export to a new file", Fault::FullDisk,
     [](Installation& installation, const std::function<void()>& fault) {
         return ByExport(installation, fault, installation.folder.dataFile("nuevo.ics"));
     },
     "No se puede escribir el archivo.", "The file cannot be written."},
    {"export over a file", Fault::FullDisk,
     [](Installation& installation, const std::function<void()>& fault) {
         const QString file = installation.folder.dataFile("anterior.ics");
         QFile old(file);
         EXPECT_TRUE(old.open(QIODevice::WriteOnly));
         old.close();
         return ByExport(installation, fault, file);
     },
     "No se puede escribir el archivo.", "The file cannot be written.", true},
    {"start", Fault::Damaged,
     [](Installation& installation, const std::function<void()>&) { return LastMessage(installation); },
     "No se puede abrir la base de datos", "The database cannot be opened"},
    {"compaction", Fault::Damaged,
     [](Installation& installation, const std::function<void()>& fault) {
         return ByCommand(installation, fault, "ActionOptimizarBD");
     },
     "Se ha producido un error al compactar la base de datos.", "An error occurred while compacting the database."},
};

struct Language {
    const char* name;
    const char* diskFull;
    const char* damaged;
    const char* previousKept;
};
const Language kLanguages[] = {
    {"Español", "El disco está lleno.", "La base de datos está dañada.", "El archivo anterior sigue como estaba."},
    {"English", "The disk is full.", "The database is damaged.", "The previous file is unchanged."},
};

TEST(FailureMessages, SayWhatFailedWhyAndWhatToDoInTheUsersLanguage) {
    for (const Language& language : kLanguages)
        for (const FailureCase& c : kFailures) {
            const std::string label = std::string(language.name) + ", " + (c.fault == Fault::Damaged ? "damaged " : "full disk at ") + c.name;
            Installation installation;
            std::unique_ptr<FullFileSystem> disk;
            if (c.fault == Fault::FullDisk) {
                disk = std::make_unique<FullFileSystem>(installation.folder.data());
                if (!disk->mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
            }
            const QString db = installation.folder.dataFile("DB.mdb");
            const bool damagedAtStart = c.fault == Fault::Damaged && QString(c.name) == "start";
            if (damagedAtStart) {
                // Until the database opens, the language is the one cfg.ini names.
                QStringList settings = installation.folder.defaultSettings();
                settings.insert(settings.indexOf("[Server]") + 1, QString("Idiom=") + language.name);
                installation.folder.writeSettings(settings);
                DamagePage(db, {});
                installation.Answer();
                installation.dataModule = std::make_unique<TDataModuleMain>();
                installation.main = std::make_unique<TFormMain>(*installation.dataModule, installation.environment);
                EXPECT_TRUE(installation.main->TerminateRequested()) << label;
            } else {
                installation.Start(language.name);
                installation.Answer();
            }
            const std::function<void()> fault = [&] {
                if (disk) disk->Fill();
                else DamagePage(db, "PAISES");
            };
            const QString said = c.run(installation, fault);
            const QString what = QString::fromUtf8(language.name == QString("Español") ? c.spanish : c.english);
            const QString why = QString::fromUtf8(c.fault == Fault::FullDisk ? language.diskFull : language.damaged);
            EXPECT_TRUE(said.startsWith(what)) << label << ": " << said.toStdString();
            EXPECT_TRUE(said.contains(why)) << label << ": " << said.toStdString();
            if (c.fault == Fault::Damaged) {
                EXPECT_TRUE(said.contains("last.mdb")) << label;
            }
            EXPECT_EQ(said.contains(QString::fromUtf8(language.previousKept)), c.previousFileKept) << label;
            // The driver's own words come last, as detail; Qt's note of the step is not among them.
            EXPECT_TRUE(said.endsWith(c.fault == Fault::FullDisk ? "database or disk is full" : "malformed") ||
                        said.contains(c.fault == Fault::FullDisk ? "No space left on device" : "malformed"))
                << label << ": " << said.toStdString();
            EXPECT_FALSE(said.contains("Unable to") || said.contains("No es posible obtener")) << label;
            installation.main.reset();
            installation.dataModule.reset();
            SetMessageDlgResponder({});
            SetFileDialogResponder({});
        }
}

// The box that says a database does not open comes before the language is loaded from
// it, yet its button is named as every other box's, in the language cfg.ini names.
TEST(FailureMessages, TheBoxOfADatabaseThatDoesNotOpenHasTheProgramsButton) {
    Installation installation;
    QStringList settings = installation.folder.defaultSettings();
    settings.insert(settings.indexOf("[Server]") + 1, QString::fromUtf8("Idiom=Català"));
    installation.folder.writeSettings(settings);
    DamagePage(installation.folder.dataFile("DB.mdb"), {});
    const MessageDlgResponder recording = SetMessageDlgResponder({});   // the real box
    QStringList buttons;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        for (QAbstractButton* button : box->buttons()) buttons << button->text();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(20);
    installation.dataModule = std::make_unique<TDataModuleMain>();
    installation.main = std::make_unique<TFormMain>(*installation.dataModule, installation.environment);
    EXPECT_TRUE(installation.main->TerminateRequested());
    EXPECT_EQ(buttons, QStringList{"D'acord"});
    SetMessageDlgResponder(recording);
}

}  // namespace
}  // namespace failure_messages
