// What the user reads when a full disk, a damaged or read-only database or a key already
// used stops a command: the main window over the database files the build makes, in Spanish
// and in English, the engine's or the system's own words behind the box's details only. The
// data folder lies on a small file system of its own that a filler file makes full.
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "notes/RichTextCommands.h"
#include "notes/UnitBrimNotesMain.h"
#include "shell/FileDialogs.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/FailureReason.h"
#include "records/UnitTBrimDBFormList.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QSqlQuery>
#include <QTabBar>
#include <QTest>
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

enum class Fault { FullDisk, Damaged, ReadOnly, KeyInUse };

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

// The last message with the details it carried, as the box had them.
QString LastMessage(const Installation& installation) {
    if (installation.folder.messages.empty()) return {};
    const MessageDlgRequest& last = installation.folder.messages.back();
    return WithDetails(last.text, last.details);
}

// The countries' table with one change made while the database still takes it.
QString SaveCountry(Installation& installation, const std::function<void()>& fault, bool insertSpain = false) {
    Dataset countries(&installation.main->Connection());
    countries.setSql("SELECT * FROM PAISES");
    countries.setUpdateTable("PAISES");
    EXPECT_TRUE(countries.open());
    fault();
    if (insertSpain) {
        countries.append();
        countries.setValue("ID_IDIOMAS", "ES");
        countries.setValue("ID_PAISES", "ES");
        countries.setValue("Nombre", "Otra España");
    } else {
        countries.edit();
        countries.setValue("Nombre", "Otro nombre");
    }
    EXPECT_FALSE(countries.applyUpdates());
    return countries.lastError();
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
    {"save", Fault::FullDisk, [](Installation& installation, const auto& fault) { return SaveCountry(installation, fault); },
     "No se han podido guardar los cambios.", "The changes could not be saved."},
    {"save", Fault::ReadOnly, [](Installation& installation, const auto& fault) { return SaveCountry(installation, fault); },
     "No se han podido guardar los cambios.", "The changes could not be saved."},
    {"new country", Fault::KeyInUse,
     [](Installation& installation, const auto& fault) { return SaveCountry(installation, fault, true); },
     "Ya existe otro registro con el mismo valor en", "Another record already has the same value in"},
    {"import", Fault::FullDisk,
     [](Installation& installation, const std::function<void()>& fault) {
         const QString file = installation.folder.startFile("agenda.ics");
         QFile ics(file);
         EXPECT_TRUE(ics.open(QIODevice::WriteOnly));
         ics.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//prueba//ES\r\nBEGIN:VEVENT\r\nUID:uno@prueba\r\n"
                   "DTSTART:20261201T100000\r\nDTEND:20261201T110000\r\nSUMMARY:Visita\r\nEND:VEVENT\r\n"
                   "END:VCALENDAR\r\n");
         ics.close();
         TFormScheduler agenda(nullptr, TFormScheduler::Role::Main);
         FormScheduler = &agenda;
         const QString said = ByCommand(installation, fault, "ActionImportarICal", file);
         FormScheduler = nullptr;
         return said;
     },
     "No se pudo importar el archivo iCalendar.", "The iCalendar file could not be imported."},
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
    const char* readOnly;
};
const Language kLanguages[] = {
    {"Español", "El disco está lleno.", "La base de datos está dañada.", "El archivo anterior sigue como estaba.",
     "La base de datos no admite cambios."},
    {"English", "The disk is full.", "The database is damaged.", "The previous file is unchanged.",
     "The database does not accept changes."},
};

// What the engine or the system says, in its own language, of the faults above.
const char* const kEngineWords[] = {"database or disk is full", "No space left on device", "malformed",
                                    "readonly database", "constraint failed", "Unable to", "No es posible obtener"};

TEST(FailureMessages, SayWhatFailedWhyAndWhatToDoInTheUsersLanguage) {
    for (const Language& language : kLanguages)
        for (const FailureCase& c : kFailures) {
            const char* faultName[] = {"full disk at ", "damaged ", "read-only ", "key in use at "};
            const std::string label = std::string(language.name) + ", " + faultName[int(c.fault)] + c.name;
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
                switch (c.fault) {
                case Fault::FullDisk: disk->Fill(); break;
                case Fault::Damaged: DamagePage(db, "PAISES"); break;
                // The engine's own switch: it refuses every write as a file it may not write.
                case Fault::ReadOnly: QSqlQuery(installation.main->Connection().database()).exec("PRAGMA query_only = 1"); break;
                case Fault::KeyInUse: break;
                }
            };
            const QString carried = c.run(installation, fault);
            const QString said = MessageText(carried);
            const QString details = MessageDetails(carried);
            const bool spanish = language.name == QString("Español");
            const QString what = QString::fromUtf8(spanish ? c.spanish : c.english);
            const char* why[] = {language.diskFull, language.damaged, language.readOnly, ""};
            EXPECT_TRUE(said.startsWith(what)) << label << ": " << said.toStdString();
            EXPECT_TRUE(said.contains(QString::fromUtf8(why[int(c.fault)]))) << label << ": " << said.toStdString();
            if (c.fault == Fault::Damaged) {
                EXPECT_TRUE(said.contains("last.mdb")) << label;
            }
            EXPECT_EQ(said.contains(QString::fromUtf8(language.previousKept)), c.previousFileKept) << label;
            // The engine's or the system's own words are the details, never the text; Qt's
            // note of the step is in neither.
            for (const char* words : kEngineWords)
                EXPECT_FALSE(said.contains(words)) << label << ": " << said.toStdString();
            const char* engine[] = {"full", "malformed", "readonly database", "UNIQUE constraint failed: PAISES"};
            EXPECT_TRUE(details.contains(engine[int(c.fault)]) ||
                        (c.fault == Fault::FullDisk && details.contains("No space left on device")))
                << label << ": " << details.toStdString();
            EXPECT_FALSE(details.contains("Unable to") || details.contains("No es posible obtener")) << label;
            installation.main.reset();
            installation.dataModule.reset();
            SetMessageDlgResponder({});
            SetFileDialogResponder({});
        }
}

// A document the notepad reads only in part says why in the user's language: a file cut
// short, groups nested too deep, one it cannot read at all.
TEST(FailureMessages, TheNotepadSaysWhatItCouldNotReadInTheUsersLanguage) {
    struct Document { const char* name; QByteArray bytes; const char* spanish; const char* english; };
    const Document documents[] = {
        {"cut", "{\\rtf1 Primera parte {\\b y neg", "está cortado", "cut short"},
        {"deep", "{\\rtf1 a" + QByteArray(300, '{') + "b" + QByteArray(300, '}') + "}", "sin anidar", "without nesting"},
        {"missing", {}, "se ha movido o borrado", "moved or deleted"},
    };
    for (const char* language : {"Español", "English"}) {
        Installation installation;
        installation.Start(language);
        installation.Answer();
        TFormBrimNotesMain notepad(nullptr, true);
        notepad.show();
        for (const Document& d : documents) {
            const QString path = installation.folder.dataFile(QString::fromLatin1(d.name) + ".rtf");
            if (!d.bytes.isEmpty()) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(d.bytes);
            }
            installation.folder.messages.clear();
            notepad.Commands().OpenDocument(path);
            ASSERT_EQ(installation.Messages().size(), 1) << language << " " << d.name;
            const QString said = installation.Messages()[0];
            const bool spanish = language == std::string("Español");
            EXPECT_TRUE(said.contains(QString::fromUtf8(spanish ? d.spanish : d.english)))
                << language << " " << d.name << ": " << said.toStdString();
            for (const char* words : {"rich text", "read flat", "No such file"})
                EXPECT_FALSE(said.contains(words)) << language << " " << d.name << ": " << said.toStdString();
        }
    }
    SetMessageDlgResponder({});
}

// The windows' layouts are written as each window closes, unasked: a full disk is said at
// the first window closed, not again at each one after it, and again once a write went
// through and the disk filled up anew. The system's words are the details.
TEST(FailureMessages, AFullDiskIsSaidOnceAsTheWindowsCloseUntilALayoutIsWrittenAgain) {
    Installation installation;
    FullFileSystem disk(installation.folder.data());
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
    installation.Start("English");
    installation.Answer();
    const auto closeWindows = [&](const QStringList& commands) {
        for (const QString& command : commands) installation.ClickCommand(command);
        // Each window closed by its tab's close button, as a user does.
        auto* tabs = installation.main->MdiArea()->findChild<QTabBar*>();
        while (tabs && tabs->count() > 0) {
            QWidget* closeButton = tabs->tabButton(0, QTabBar::RightSide);
            if (!closeButton) closeButton = tabs->tabButton(0, QTabBar::LeftSide);
            if (!closeButton) break;
            const int before = tabs->count();
            QTest::mouseClick(closeButton, Qt::LeftButton);
            QCoreApplication::processEvents();
            if (tabs->count() == before) break;
        }
        EXPECT_TRUE(installation.main->MdiArea()->subWindowList().isEmpty());
        return installation.Messages();
    };
    const QString layouts = installation.folder.dataFile("layout.ini");
    disk.Fill();
    const QStringList first = closeWindows({"ActionListPaises", "ActionListProvincias", "ActionListActividades"});
    ASSERT_EQ(first.size(), 1) << first.join("\n---\n").toStdString();
    EXPECT_TRUE(first[0].startsWith("The file cannot be written.\n" + QDir::toNativeSeparators(layouts)))
        << first[0].toStdString();
    EXPECT_TRUE(first[0].contains("The disk is full.")) << first[0].toStdString();
    EXPECT_FALSE(first[0].contains("No space left on device")) << first[0].toStdString();
    EXPECT_TRUE(installation.folder.messages.back().details.contains("No space left on device"));

    QFile::remove(installation.folder.dataFile("relleno"));
    EXPECT_EQ(closeWindows({"ActionListPaises"}).size(), 1) << "written again: nothing said";
    EXPECT_TRUE(QFileInfo::exists(layouts));
    disk.Fill();
    EXPECT_EQ(closeWindows({"ActionListPaises", "ActionListProvincias"}).size(), 2) << "full again: said again, once";
    SetMessageDlgResponder({});
}

// The box that says a database does not open comes before the language is loaded from
// it, yet its buttons are named as every other box's, in the language cfg.ini names.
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
    // The details button too: the engine's words are behind it.
    EXPECT_EQ(buttons, QStringList({"D'acord", "Mostra els detalls..."}));
    SetMessageDlgResponder(recording);
}

}  // namespace
}  // namespace failure_messages
