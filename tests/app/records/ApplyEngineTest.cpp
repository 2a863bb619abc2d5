// The apply: key conflicts made by a second, real connection are retried with the next
// key; a failure that persists rolls back, says why and gives the form back with the
// user's data; a process killed inside the transaction leaves the old record intact.
#include "RecordsFixture.h"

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
        if (steals_-- > 0) EXPECT_TRUE(other_.execute("INSERT INTO PAISES VALUES (?, 'otro')", {next}));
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
    EXPECT_TRUE(messages[0].contains("UNIQUE", Qt::CaseInsensitive)) << messages[0].toStdString();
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
    EXPECT_TRUE(messages[0].startsWith("cerrado")) << messages[0].toStdString();
    EXPECT_EQ(Peek("SELECT Nombre FROM PAISES").toString(), "España");
    EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), "España");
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
