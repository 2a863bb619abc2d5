// Two users on one MariaDB server, each with the activities list on a connection of its
// own, whose record forms are open at the same time: both are offered the same new key,
// or work on the same record. The mariadb client judges what the server holds.
#include "app/records/RecordsFixture.h"
#include "TwoUsersClient.h"

#include "masterdata/UnitBrimDBFormListActividades.h"
#include "peers/PlandoraOnMariaDb.h"
#include "platform/data/TDataSource.h"
#include "platform/shell/ActionList.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

constexpr int kInsertsEach = 200;

// No two activities share a colour: each record named "A-007" gets one of its own.
qint64 ColourOf(const QString& record) { return (qint64(record.at(0).unicode()) << 12) + record.section(u'-', 1).toInt(); }

// One person: a connection, the activities list on it and its record form.
struct User {
    User(const QString& connectionString, const char* name) : name(QString::fromLatin1(name)) {
        EXPECT_TRUE(connection.open(connectionString)) << connection.lastError().toStdString();
        list.QueryMaster->setConnection(&connection);
        list.QMaster->setConnection(&connection);
        EXPECT_TRUE(list.QueryMaster->open()) << list.QueryMaster->lastError().toStdString();
        list.ChildForm = new TBrimDBForm(QStringLiteral("BrimDBFormActividades"), &list);
        new TDataSource(QStringLiteral("DataSourceMaster"), list.ChildForm.data());
        script = std::make_unique<FormScript>(list.ChildForm.data());
    }
    void Run(QAction* action) {
        list.ActionList1->UpdateActions();
        ASSERT_TRUE(action->isEnabled()) << name.toStdString() << ": " << action->objectName().toStdString();
        action->trigger();
    }
    Dataset& Buffer() { return *list.ClientDataSetMaster->master(); }
    bool Focus(const QVariant& key) {
        for (bool more = list.QueryMaster->first(); more; more = list.QueryMaster->next())
            if (list.QueryMaster->value("ID_ACTIVIDADES").toLongLong() == key.toLongLong()) return true;
        return false;
    }
    // The names the grid shows that this user gave.
    QStringList NamesInGrid() {
        QStringList names;
        for (bool more = list.QueryMaster->first(); more; more = list.QueryMaster->next())
            if (list.QueryMaster->value("Nombre").toString().startsWith(name + u'-')) names << list.QueryMaster->value("Nombre").toString();
        names.sort();
        return names;
    }

    QString name;
    Connection connection;
    TBrimDBFormListActividades list{nullptr};
    std::unique_ptr<FormScript> script;
    QStringList saved;   // the names this user's saves reported stored
};

class TwoUsers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        QString error;
        ASSERT_TRUE(CreatePlandoraDatabase(server, "plandora", error)) << error.toStdString();
        previous = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            messages << request.text;
            return int(mrOk);
        });
        a = std::make_unique<User>(server.connectionString("plandora"), "A");
        b = std::make_unique<User>(server.connectionString("plandora"), "B");
    }
    void TearDown() override {
        a.reset();
        b.reset();
        SetMessageDlgResponder(previous);
    }
    // The mariadb client's rows.
    QString Client(const QString& sql) { return server.client("plandora", sql).out.trimmed(); }

    // `outer` opens a new record; while its form is open `inner` opens one too (both are
    // offered the same key) and saves first; then `outer` saves.
    void InsertTogether(User& outer, User& inner, int round) {
        const QString outerName = outer.name + QStringLiteral("-%1").arg(round, 3, 10, QChar(u'0'));
        const QString innerName = inner.name + QStringLiteral("-%1").arg(round, 3, 10, QChar(u'0'));
        inner.script->Then([&, innerName](TBrimDBForm& form) {
            inner.Buffer().setValue("ID_IDIOMAS", "ES");
            inner.Buffer().setValue("Nombre", innerName);
            inner.Buffer().setValue("Color", ColourOf(innerName));
            form.accept();
        });
        outer.script->Then([&, outerName](TBrimDBForm& form) {
            const QVariant offered = outer.Buffer().value("ID_ACTIVIDADES");
            inner.Run(inner.list.DataSetInsert1);
            EXPECT_EQ(inner.list.QueryMaster->value("ID_ACTIVIDADES"), offered) << "both were offered one key";
            outer.Buffer().setValue("ID_IDIOMAS", "ES");
            outer.Buffer().setValue("Nombre", outerName);
            outer.Buffer().setValue("Color", ColourOf(outerName));
            form.accept();
        });
        outer.Run(outer.list.DataSetInsert1);
        // A save that does not store shows the database's error and gives the form back,
        // which the script then cancels: neither record would count as saved.
        EXPECT_TRUE(messages.isEmpty()) << round << ": " << messages.join('|').toStdString();
        EXPECT_EQ(outer.list.RetryCount, 1) << round << ": the key was taken, and the next one was tried";
        if (messages.isEmpty()) {
            outer.saved << outerName;
            inner.saved << innerName;
        }
        messages.clear();
    }

    MariaDbServer server;
    std::unique_ptr<User> a, b;
    QStringList messages;
    MessageDlgResponder previous;
};

TEST_F(TwoUsers, SimultaneousInsertsLandOnceEachUnderDistinctKeys) {
    const int before = Client("SELECT COUNT(*) FROM ACTIVIDADES").toInt();
    for (int round = 0; round < kInsertsEach; ++round) {
        if (round % 2 == 0) InsertTogether(*a, *b, round);
        else InsertTogether(*b, *a, round);
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_EQ(a->saved.size(), kInsertsEach);
    EXPECT_EQ(b->saved.size(), kInsertsEach);
    // Every save that said so is stored once, under a key of its own, and nothing else is.
    EXPECT_EQ(Client("SELECT COUNT(*) FROM ACTIVIDADES").toInt(), before + 2 * kInsertsEach);
    EXPECT_EQ(Client("SELECT COUNT(*) - COUNT(DISTINCT ID_ACTIVIDADES, ID_IDIOMAS) FROM ACTIVIDADES"), "0");
    for (User* user : {a.get(), b.get()}) {
        QStringList stored = Client("SELECT Nombre FROM ACTIVIDADES WHERE Nombre LIKE '" + user->name +
                                    "-%' ORDER BY Nombre").split('\n');
        user->saved.sort();
        EXPECT_EQ(stored, user->saved) << user->name.toStdString();
        // Each grid shows what its own user saved, with the keys the server gave them.
        EXPECT_EQ(user->NamesInGrid(), user->saved) << user->name.toStdString();
    }
    EXPECT_EQ(Client("SELECT COUNT(*) FROM ACTIVIDADES a JOIN ACTIVIDADES b ON a.ID_ACTIVIDADES = b.ID_ACTIVIDADES "
                     "AND a.ID_IDIOMAS = b.ID_IDIOMAS AND a.Nombre <> b.Nombre"), "0");
}

// A edits a record while B changes it, or deletes it, and saves first.
TEST_F(TwoUsers, TheSecondSaveLandsOnTheLatestRowOrShowsTheErrorKeepingTheTyping) {
    ASSERT_EQ(server.client("plandora", "INSERT INTO ACTIVIDADES (ID_ACTIVIDADES, ID_IDIOMAS, Nombre, Color) "
                                        "VALUES (900, 'ES', 'Visita', 255)").exitCode, 0);
    for (User* user : {a.get(), b.get()}) {
        user->list.QueryMaster->close();
        ASSERT_TRUE(user->list.QueryMaster->open());
        ASSERT_TRUE(user->Focus(900));
    }
    // B renames it while A's form is open; A changes its colour: both changes stand.
    b->script->Then(Fill({{"Nombre", "Visita comercial"}}));
    a->script->Then([&](TBrimDBForm& form) {
        b->Run(b->list.DataSetEdit1);
        a->Buffer().setValue("Color", 65280);
        form.accept();
    });
    a->Run(a->list.DataSetEdit1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(Client("SELECT Nombre, Color FROM ACTIVIDADES WHERE ID_ACTIVIDADES = 900"), "Visita comercial\t65280");

    // B deletes it while A's form is open: A's save offers to keep it as a new record; A
    // declines, and the form gives A's typing back.
    ASSERT_TRUE(b->Focus(900));
    ASSERT_TRUE(a->Focus(900));
    QVariant typedWhenShownAgain;
    b->script->Then([](TBrimDBForm& form) { form.accept(); });
    a->script->Then([&](TBrimDBForm& form) {
        b->Run(b->list.DataSetDelete1);
        a->Buffer().setValue("Nombre", "Visita de A");
        form.accept();
    });
    a->script->Then([&](TBrimDBForm& form) {
        typedWhenShownAgain = a->Buffer().value("Nombre");
        form.reject();
    });
    a->Run(a->list.DataSetEdit1);
    // The offer, then the save question as A cancels the form it got back.
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages[0], QString::fromUtf8("Otro usuario ha eliminado este registro mientras usted lo editaba. "
                                             "¿Desea guardar lo que ha escrito como un registro nuevo?"));
    EXPECT_EQ(messages[1], QString::fromUtf8("¿Desea guardar los cambios?"));
    EXPECT_EQ(typedWhenShownAgain.toString(), "Visita de A");
    EXPECT_EQ(Client("SELECT COUNT(*) FROM ACTIVIDADES WHERE ID_ACTIVIDADES = 900 OR Nombre = 'Visita de A'"), "0");
}

}  // namespace

int TwoUsersClient(const QString& connectionString, const QString& name, int count) {
    const MessageDlgResponder previous = SetMessageDlgResponder([](const MessageDlgRequest&) { return int(mrOk); });
    User user(connectionString, name.toLatin1().constData());
    if (!user.list.QueryMaster->isOpen()) return 2;
    for (int i = 0; i < count; ++i) {
        const QString record = name + QStringLiteral("-%1").arg(i, 3, 10, QChar(u'0'));
        user.script = std::make_unique<FormScript>(user.list.ChildForm.data());
        user.script->Then([&](TBrimDBForm& form) {
            user.Buffer().setValue("ID_IDIOMAS", "ES");
            user.Buffer().setValue("Nombre", record);
            user.Buffer().setValue("Color", ColourOf(record));
            form.accept();
        });
        // A refused save gives the form back with the record typed: OK once more, as a
        // person would (a form shown again beyond these is cancelled).
        for (int again = 0; again < 5; ++again) user.script->Then([](TBrimDBForm& form) { form.accept(); });
        user.list.ActionList1->UpdateActions();
        if (!user.list.DataSetInsert1->isEnabled()) return 3;
        user.list.DataSetInsert1->trigger();
        if (user.NamesInGrid().contains(record)) std::printf("saved %s\n", qPrintable(record));
    }
    std::fflush(stdout);
    SetMessageDlgResponder(previous);
    return 0;
}

namespace {

// Two copies of this program, each a person with the activities list, insert at the same time.
TEST_F(TwoUsers, TwoProgramsInsertingAtTheSameTimeSaveEveryRecordOnce) {
    const int before = Client("SELECT COUNT(*) FROM ACTIVIDADES").toInt();
    QProcess programs[2];
    const char* names[2] = {"P", "Q"};
    for (int i = 0; i < 2; ++i)
        programs[i].start(QCoreApplication::applicationFilePath(),
                          {"--two-users-client", server.connectionString("plandora"), names[i],
                           QString::number(kInsertsEach)});
    QStringList saved[2];
    for (int i = 0; i < 2; ++i) {
        // Each save reads a few times: from a slow server, hundreds of saves take minutes.
        ASSERT_TRUE(programs[i].waitForFinished(600000)) << names[i];
        EXPECT_EQ(programs[i].exitCode(), 0) << names[i] << ": " << programs[i].readAllStandardError().toStdString();
        for (const QByteArray& line : programs[i].readAllStandardOutput().split('\n'))
            if (line.startsWith("saved ")) saved[i] << QString::fromUtf8(line.mid(6));
        EXPECT_EQ(saved[i].size(), kInsertsEach) << names[i];
        saved[i].sort();
        // What each program showed as saved is on the server, once, and nothing else of it.
        EXPECT_EQ(Client(QStringLiteral("SELECT Nombre FROM ACTIVIDADES WHERE Nombre LIKE '%1-%' ORDER BY Nombre")
                             .arg(names[i])).split('\n'),
                  saved[i]) << names[i];
    }
    EXPECT_EQ(Client("SELECT COUNT(*) FROM ACTIVIDADES").toInt(), before + saved[0].size() + saved[1].size());
    EXPECT_EQ(Client("SELECT COUNT(*) - COUNT(DISTINCT ID_ACTIVIDADES, ID_IDIOMAS) FROM ACTIVIDADES"), "0");
}

}  // namespace
