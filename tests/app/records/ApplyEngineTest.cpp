// The apply: key conflicts made by a second, real connection are retried with the next
// key; a failure that persists rolls back, says why and gives the form back with the
// user's data; a process killed inside the transaction leaves the old record intact.
#include "app/records/RecordsFixture.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>

#include "app/QtPrinters.h"

namespace {

using ApplyEngineTest = RecordsFixture;

// A list window whose second user takes the retry's new key first, `steals` times.
class ContestedList : public TBrimDBFormList {
public:
    ContestedList(const QString& path, int steals) : TBrimDBFormList(QStringLiteral("TestList"), nullptr), steals_(steals) {
        EXPECT_TRUE(other_.openSqliteFile(path));
    }
    QVariant DataSetProviderUpdateError(const QVariant& failedKey, const QString& error) override {
        return steal(TBrimDBFormList::DataSetProviderUpdateError(failedKey, error));
    }
    QVariant ClientDataSetMasterReconcileError() override { return steal(TBrimDBFormList::ClientDataSetMasterReconcileError()); }

private:
    QVariant steal(const QVariant& next) {
        if (steals_-- > 0) {
            EXPECT_TRUE(other_.execute("INSERT INTO PAISES VALUES (?, 'otro')", {next}));
        }
        return next;
    }
    Connection other_;
    int steals_;
};

}  // namespace

TEST_F(ApplyEngineTest, AKeyTakenBySecondConnectionIsRetriedWithTheNextOne) {
    struct Case {
        int steals;          // retries whose key the second user takes too
        const char* stored;
    };
    for (const Case& c : {Case{0, "000003"}, Case{2, "000005"}}) {
        SCOPED_TRACE(c.steals);
        ASSERT_TRUE(db.execute("DELETE FROM PAISES"));
        ASSERT_TRUE(db.execute("INSERT INTO PAISES VALUES ('000001', 'España')"));
        OpenList("PAISES", "ID_PAISES", "000001", std::make_unique<ContestedList>(path, c.steals));
        Connection other;
        ASSERT_TRUE(other.openSqliteFile(path));
        script->Then([&, this](TBrimDBForm& form) {
            EXPECT_EQ(Buffer().value("ID_PAISES").toString(), "000002");
            EXPECT_TRUE(other.execute("INSERT INTO PAISES VALUES ('000002', 'otro')"));
            Buffer().setValue("Nombre", "Mío");
            form.accept();
        });
        Run(list->DataSetInsert1);
        EXPECT_EQ(list->RetryCount, c.steals + 1);
        EXPECT_EQ(Peek("SELECT ID_PAISES FROM PAISES WHERE Nombre = 'Mío'").toString(), c.stored);
        EXPECT_EQ(list->QueryMaster->value("ID_PAISES").toString(), c.stored);
        EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), "Mío");
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_EQ(script->Showings(), 1);
    }
}

// The first try and three retries fail, then one reconcile pass; nothing is stored, the
// database's error is shown and the form comes back with what the user typed.
TEST_F(ApplyEngineTest, APersistentFailureRollsBackAndGivesTheFormBack) {
    ASSERT_TRUE(db.execute("INSERT INTO PAISES VALUES ('000001', 'España')"));
    OpenList("PAISES", "ID_PAISES", "000001", std::make_unique<ContestedList>(path, 99));
    Connection other;
    ASSERT_TRUE(other.openSqliteFile(path));
    script->Then([&, this](TBrimDBForm& form) {
        EXPECT_TRUE(other.execute("INSERT INTO PAISES VALUES ('000002', 'otro')"));
        Buffer().setValue("Nombre", "Mío");
        form.accept();
    });
    int attempts = 0;
    Answer(mrOk);      // the error
    Answer(mrNo);      // leaving the typed record unsaved
    script->Then([&, this](TBrimDBForm& form) {
        attempts = list->ClientDataSetMaster->attempts();
        EXPECT_EQ(Buffer().value("Nombre").toString(), "Mío");
        form.reject();
    });
    Run(list->DataSetInsert1);
    EXPECT_EQ(attempts, 5);
    EXPECT_EQ(list->RetryCount, 3);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].startsWith("Ya existe otro registro")) << messages[0].toStdString();
    EXPECT_TRUE(details[0].contains("UNIQUE", Qt::CaseInsensitive)) << details[0].toStdString();
    EXPECT_EQ(messages[1], "¿Desea guardar los cambios?");
    EXPECT_EQ(script->Showings(), 2);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM PAISES WHERE Nombre = 'Mío'").toInt(), 0);
    EXPECT_EQ(list->QueryMaster->recordCount(), 1);
}

// A persistent non-key failure on edit: the same, and the grid keeps the stored values.
TEST_F(ApplyEngineTest, AFailedEditKeepsTheGridAndTheTypedValues) {
    ASSERT_TRUE(db.execute("INSERT INTO PAISES VALUES ('000001', 'España')"));
    OpenList("PAISES", "ID_PAISES");
    Connection other;
    ASSERT_TRUE(other.openSqliteFile(path));
    ASSERT_TRUE(other.execute("CREATE TRIGGER NoChanges BEFORE UPDATE ON PAISES BEGIN SELECT RAISE(ABORT, 'cerrado'); END"));
    script->Then(Fill({{"Nombre", "Spain"}}));
    Answer(mrOk);
    Answer(mrNo);
    script->Then([this](TBrimDBForm& form) {
        EXPECT_EQ(Buffer().value("Nombre").toString(), "Spain");
        form.reject();
    });
    Run(list->DataSetEdit1);
    ASSERT_EQ(messages.size(), 2);
    // What failed, and the database's own words behind the details button.
    EXPECT_TRUE(messages[0].startsWith("No se han podido guardar los cambios.\n\n")) << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains("cerrado")) << messages[0].toStdString();
    EXPECT_EQ(details[0], "cerrado");
    EXPECT_EQ(Peek("SELECT Nombre FROM PAISES").toString(), "España");
    EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), "España");
}

// Only a new record may take another key when its write fails: a stored record whose
// change is refused keeps its key, so that once the user mends the change it is stored
// under the key other rows refer to, not renumbered.
TEST_F(ApplyEngineTest, AStoredRecordKeepsItsKeyWhenItsChangeIsRefused) {
    struct Case {
        const char* name;
        const char* table;
        const char* key;
        const char* seed;
        bool storedByTheForm;   // an insert whose form stored the record before OK
        const char* stored;     // the key the record keeps; empty: the one the form stored
    };
    const Case cases[] = {
        {"integer key", "NUMEROS", "ID", "INSERT INTO NUMEROS VALUES (7, 'a'), (41, 'b')", false, "7"},
        {"text key", "PAISES", "ID_PAISES", "INSERT INTO PAISES VALUES ('000001', 'a'), ('000002', 'b')", false,
         "000001"},
        {"stored by its form", "PAISES", "ID_PAISES", "INSERT INTO PAISES VALUES ('000001', 'a')", true, "000002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db.execute(QStringLiteral("DELETE FROM ") + c.table));
        ASSERT_TRUE(db.execute(c.seed));
        ASSERT_TRUE(db.execute(QStringLiteral("DROP TRIGGER IF EXISTS NoEmptyName")));
        ASSERT_TRUE(db.execute(QStringLiteral("CREATE TRIGGER NoEmptyName BEFORE UPDATE ON %1 WHEN NEW.Nombre = ''"
                                              " BEGIN SELECT RAISE(ABORT, 'Nombre vacío'); END").arg(c.table)));
        const int rows = Peek(QStringLiteral("SELECT COUNT(*) FROM ") + c.table).toInt() + (c.storedByTheForm ? 1 : 0);
        OpenList(c.table, c.key, "000001");
        messages.clear();
        details.clear();
        if (c.storedByTheForm) {
            script->Then([this](TBrimDBForm& form) {
                Buffer().setValue("Nombre", "Nuevo");
                form.PostToOwnerList();
                Buffer().setValue("Nombre", "");
                form.accept();
            });
        } else {
            ASSERT_TRUE(Focus({{c.key, c.stored}}));
            script->Then(Fill({{"Nombre", ""}}));
        }
        script->Then([&, this](TBrimDBForm& form) {
            EXPECT_EQ(Buffer().value(c.key).toString(), c.stored);
            Buffer().edit();   // as the form's editor does once the user types
            EXPECT_TRUE(Buffer().setValue("Nombre", "Bueno"));
            form.accept();
        });
        Run(c.storedByTheForm ? list->DataSetInsert1 : list->DataSetEdit1);
        ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("No se han podido guardar los cambios.\n\n")))
            << messages[0].toStdString();
        EXPECT_EQ(details[0], QStringLiteral("Nombre vacío"));
        EXPECT_EQ(script->Showings(), 2);
        EXPECT_EQ(Peek(QStringLiteral("SELECT %1 FROM %2 WHERE Nombre = 'Bueno'").arg(c.key, c.table)).toString(), c.stored);
        EXPECT_EQ(Peek(QStringLiteral("SELECT COUNT(*) FROM ") + c.table).toInt(), rows);
        EXPECT_EQ(list->QueryMaster->value(c.key).toString(), c.stored);
        EXPECT_EQ(list->QueryMaster->recordCount(), rows);
    }
}

TEST_F(ApplyEngineTest, AProcessKilledInsideTheTransactionLeavesTheOldRecord) {
    ASSERT_TRUE(db.execute("INSERT INTO PAISES VALUES ('000001', 'España')"));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-apply"), path});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray said;
    while (!said.contains("ready") && child.waitForReadyRead(20000)) said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("ready")) << said.toStdString();
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(Peek("PRAGMA integrity_check").toString(), "ok");
    EXPECT_EQ(Peek("SELECT Nombre FROM PAISES WHERE ID_PAISES = '000001'").toString(), "España");
}
