// Two programs on one data folder, each in a process of its own: the program itself started
// a second time (a double click too many) and a window of this process, or the sqlite3 tool
// and mv doing to DB.mdb what another computer's compaction or restore does. The sqlite3
// tool reads what the window stored.
#include "app/contacts/ContactsAtWork.h"
#include "app/shell/BuiltInstallation.h"
#include "peers/RunProgram.h"
#include "platform/data/FileHolders.h"
#include "shell/FileDialogs.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString Sqlite(const QString& file, const QString& sql) {
    const ProgramResult result = runProgram("/usr/bin/sqlite3", {file, sql});
    return (result.out + result.err).trimmed();
}

QByteArray Sha256(const QString& file) {
    QFile f(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f)) return {};
    return hash.result().toHex();
}

// The program started as a user starts it, in the installation's start folder, until it has
// the database open; it ends when the object goes.
class RunningProgram {
public:
    explicit RunningProgram(const BuiltInstallation& installation) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(installation.folder.start());
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(PLANDORA_PROGRAM, {});
        const QString database = installation.folder.dataFile("DB.mdb");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !OtherProgramsHolding(database).isEmpty(); }, 60000))
            << "the program opened the database";
    }
    ~RunningProgram() { End(); }
    void End() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();   // by its process id
        if (!process_.waitForFinished(20000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // As the program names it in a language's words ("%1 (proceso %2)").
    QString Named(const char* words) const {
        return QString::fromUtf8(words).arg("plandora").arg(process_.processId());
    }

private:
    QProcess process_;
};

struct Language {
    const char* name;
    const char* question;    // the start's first words
    const char* heldElsewhere;
    const char* program;
};
const Language kLanguages[] = {
    {"Español", "La base de datos %1 ya está abierta en otro programa: %2.",
     "La base de datos está abierta en otro programa, y no se puede compactar ni restaurar mientras lo esté.",
     "%1 (proceso %2)"},
    {"Japanese", "データベース %1 は既に別のプログラムで開かれています: %2。",
     "データベースが別のプログラムで開かれているため、その間は最適化も復元もできません。", "%1（プロセス %2）"},
};

// A second start asks before it opens the database; in either program, compaction and restore
// are refused while the other has it open, naming it, and work once it has ended.
TEST(TwoPrograms, ASecondStartAsksAndNeitherCompactsNorRestoresUnderTheOther) {
    for (const Language& language : kLanguages) {
        BuiltInstallation installation;
        installation.folder.setConfiguration("Idioma", QString::fromUtf8(language.name));
        const QString database = installation.folder.dataFile("DB.mdb");
        const QString backup = installation.folder.startFile("copia.mdb");
        ASSERT_EQ(Sqlite(database, "VACUUM INTO '" + backup + "'"), "");
        RunningProgram first(installation);
        const QByteArray before = Sha256(database);

        // "No": the program ends, nothing touched.
        int answer = mrNo;
        SetMessageDlgResponder([&](const MessageDlgRequest& request) {
            installation.folder.messages.push_back(request);
            return request.buttons == MsgButtons::Ok ? int(mrOk) : answer;
        });
        installation.dataModule = std::make_unique<TDataModuleMain>();
        installation.main = std::make_unique<TFormMain>(*installation.dataModule, installation.environment);
        EXPECT_TRUE(installation.main->TerminateRequested()) << language.name;
        ASSERT_EQ(installation.folder.messages.size(), 1u) << language.name;
        const MessageDlgRequest asked = installation.folder.messages.front();
        EXPECT_EQ(asked.kind, MsgKind::Confirmation);
        EXPECT_EQ(asked.buttons, MsgButtons::YesNo);
        EXPECT_TRUE(asked.text.startsWith(QString::fromUtf8(language.question)
                                              .arg(QDir::toNativeSeparators(database), first.Named(language.program))))
            << asked.text.toStdString();
        EXPECT_EQ(Sha256(database), before);

        // "Yes": it opens; its compaction and restore name the first program and change nothing.
        answer = mrYes;
        installation.folder.messages.clear();
        installation.Start(QString::fromUtf8(language.name));
        ASSERT_TRUE(installation.main->Connected());
        SetFileDialogResponder([&](const FileDialogRequest&) { return backup; });
        for (const char* command : {"ActionOptimizarBD", "ActionRestaurarCopia"}) {
            installation.folder.messages.clear();
            installation.ClickCommand(command);
            ASSERT_EQ(installation.folder.messages.size(), 1u) << command;
            const QString said = installation.folder.messages.front().text;
            EXPECT_TRUE(said.startsWith(QString::fromUtf8(language.heldElsewhere))) << said.toStdString();
            EXPECT_TRUE(said.endsWith(QDir::toNativeSeparators(database) + "\n" + first.Named(language.program))) << said.toStdString();
            EXPECT_EQ(Sha256(database), before) << command;
        }
        first.End();
        installation.folder.messages.clear();
        installation.ClickCommand("ActionOptimizarBD");
        EXPECT_EQ(installation.Messages(),
                  QStringList{installation.dataModule->Translate(QString::fromUtf8("Se ha completado el proceso con éxito."))})
            << "compacted once the other program had ended";
    }
}

// Another computer's compaction or restore put a new file in DB.mdb's place while this window
// had it open: its list shows the new file's rows once refreshed, and a save goes into the new
// file. A file that is gone is said so, never as a matter of permissions, and the save works
// once the file is back.
TEST(TwoPrograms, AWindowWhoseDatabaseWasReplacedWorksOnTheNewOne) {
    BuiltInstallation installation;
    const QString database = installation.folder.dataFile("DB.mdb");
    ASSERT_EQ(Sqlite(database, QString::fromUtf8("INSERT INTO CONTACTOS (Nombre) VALUES ('Talleres Ruiz')")), "");
    installation.Start(QString::fromUtf8("Español"));
    ContactsAtWork desk(*installation.main);
    ASSERT_EQ(desk.Shown(QString::fromUtf8("Talleres Ruiz"), "Nombre"), QString::fromUtf8("Talleres Ruiz"));

    // The new file: compacted, with a contact the old one does not have and without one it has.
    const QString incoming = installation.folder.startFile("nueva.mdb");
    ASSERT_EQ(Sqlite(database, "VACUUM INTO '" + incoming + "'"), "");
    ASSERT_EQ(Sqlite(incoming, QString::fromUtf8("UPDATE CONTACTOS SET Nombre = 'Lucía Gómez'")), "");
    ASSERT_EQ(runProgram("/bin/mv", {incoming, database}).exitCode, 0);

    desk.Refresh();
    EXPECT_EQ(desk.Shown(QString::fromUtf8("Lucía Gómez"), "Nombre"), QString::fromUtf8("Lucía Gómez"));
    EXPECT_TRUE(desk.Shown(QString::fromUtf8("Talleres Ruiz"), "Nombre").startsWith("<no row"));
    EXPECT_TRUE(desk.Edit(QString::fromUtf8("Lucía Gómez"), {[](TBrimDBFormClientes& form) {
                              ContactsAtWork::Type(&form, "cxDBTextEditTelefono", "911 222 333");
                          }}));
    EXPECT_EQ(installation.Messages(), QStringList());
    EXPECT_EQ(Sqlite(database, "SELECT Nombre || '|' || Telefono FROM CONTACTOS"), QString::fromUtf8("Lucía Gómez|911 222 333"));

    // Gone while the form is open (between another program's two renames, or moved away by
    // hand), then back.
    const QString aside = installation.folder.startFile("apartada.mdb");
    EXPECT_TRUE(desk.Edit(QString::fromUtf8("Lucía Gómez"),
                          {[&](TBrimDBFormClientes& form) {
                               ContactsAtWork::Type(&form, "cxDBTextEditTelefono", "600 1");
                               ASSERT_EQ(runProgram("/bin/mv", {database, aside}).exitCode, 0);
                           },
                           [&](TBrimDBFormClientes&) { ASSERT_EQ(runProgram("/bin/mv", {aside, database}).exitCode, 0); }}));
    const QStringList said = installation.Messages();
    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_TRUE(said[0].contains(QString::fromUtf8("Otro programa ha sustituido o quitado el archivo de la base de datos")))
        << said[0].toStdString();
    EXPECT_FALSE(said[0].contains("Compruebe que puede escribir")) << said[0].toStdString();
    EXPECT_EQ(Sqlite(database, "SELECT Telefono FROM CONTACTOS"), "600 1");
}

}  // namespace
