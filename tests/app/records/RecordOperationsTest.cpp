// Insert, edit, delete, view and copy through the list window's actions, with the record
// form answered by a script, over a real SQLite file read back by a second connection.
#include "app/records/RecordsFixture.h"

#include "platform/shell/ActionList.h"
#include "platform/grid/GridView.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolBar>
#include <QTimer>

#include "app/QtPrinters.h"

namespace {

using RecordOperationsTest = RecordsFixture;

// A list window whose provider handlers stamp the record and watch the apply.
class HookedList : public TBrimDBFormList {
public:
    HookedList() : TBrimDBFormList(QStringLiteral("TestList"), nullptr) {}
    void DataSetProviderBeforeUpdateRecord(Dataset& rows, bool isRecord) override {
        if (isRecord) {
            rows.edit();
            rows.setValue("Alta", stamp);
            rows.post();
        } else {
            for (bool more = rows.first(); more; more = rows.next()) detailLinks << rows.value("ID_CONTACTOS").toLongLong();
        }
    }
    void DataSetProviderAfterApplyUpdates() override { afterApply(); }
    const QDateTime stamp{QDate(2027, 1, 2), QTime(3, 4, 5)};
    QList<qint64> detailLinks;
    std::function<void()> afterApply;
};

}  // namespace

// Each kind of key gets its next value; the null clause that opens the empty buffer
// matches no row, not even one whose text key is "NULL".
TEST_F(RecordOperationsTest, InsertGivesEachKindOfKeyItsNextValue) {
    struct Case {
        const char* table;
        const char* key;
        const char* firstKeyValue;
        const char* seed;
        const char* expected;
    };
    const Case cases[] = {
        {"NUMEROS", "ID", "1", nullptr, "1"},
        {"NUMEROS", "ID", "1", "INSERT INTO NUMEROS VALUES (41, 'a'), (7, 'b')", "42"},
        {"PAISES", "ID_PAISES", "000001", "INSERT INTO PAISES VALUES ('000001', 'a'), ('NULL', 'n')", "000002"},
        {"PAISES", "ID_PAISES", "000001", nullptr, "000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " -> " + c.expected);
        ASSERT_TRUE(db.execute(QStringLiteral("DELETE FROM ") + c.table));
        if (c.seed) {
            ASSERT_TRUE(db.execute(c.seed));
        }
        OpenList(c.table, c.key, c.firstKeyValue);
        script->Then([this](TBrimDBForm& form) {
            EXPECT_EQ(Buffer().recordCount(), 1);   // only the new record
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Crear : "));
            Buffer().setValue(QStringLiteral("Nombre"), QStringLiteral("Nuevo"));
            form.accept();
        });
        Run(list->DataSetInsert1);
        EXPECT_EQ(Peek(QStringLiteral("SELECT %1 FROM %2 WHERE Nombre = 'Nuevo'").arg(c.key, c.table)).toString(), c.expected);
        EXPECT_EQ(list->QueryMaster->value(c.key).toString(), c.expected);
        EXPECT_EQ(list->QueryMaster->changeCount(), 0);
        EXPECT_EQ(list->EditMode, 0);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    }
}

// The identity reaches the grid with the buffer's typed values; "Guardar" sends nothing.
TEST_F(RecordOperationsTest, AutoIncrementKeyAndTypedValuesReachTheGrid) {
    ASSERT_TRUE(db.execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (7, 'Ana')"));
    OpenList("CONTACTOS", "ID_CONTACTOS");
    const QDateTime alta(QDate(2026, 3, 4), QTime(5, 6, 7));
    int reads = 0;
    QObject::connect(list->QueryMaster, &Dataset::afterOpen, [&] { ++reads; });
    script->Then(Fill({{"Nombre", "Luis"}, {"Alta", alta}, {"Saldo", 1234.5}}));
    Run(list->DataSetInsert1);
    EXPECT_EQ(reads, 0);   // the grid's row comes from the buffer, not from a new query
    const qint64 stored = Peek("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = 'Luis'").toLongLong();
    EXPECT_EQ(stored, 8);
    const Dataset& grid = *list->QueryMaster;
    EXPECT_EQ(grid.value("ID_CONTACTOS").toLongLong(), stored);
    EXPECT_EQ(grid.value("Alta").toDateTime(), alta);
    EXPECT_EQ(grid.value("Saldo").toDouble(), 1234.5);
    EXPECT_EQ(grid.recordCount(), 2);

    list->DataSetCommitExecute();
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS").toInt(), 2);
}

TEST_F(RecordOperationsTest, DetailsOfANewRecordGetItsKeyAndACopyTakesThemAlong) {
    OpenList("CONTACTOS", "ID_CONTACTOS");
    Dataset* notes = list->ClientDataSetMaster->addDetail("SELECT * FROM CONTACTOS_NOTAS", "ID_CONTACTOS");
    script->Then([&](TBrimDBForm& form) {
        Buffer().setValue("Nombre", "Eva");
        for (const char* text : {"primera", "segunda"}) {
            notes->append();
            notes->setValue("TXT", text);
            notes->post();
        }
        form.accept();
    });
    Run(list->DataSetInsert1);
    const qint64 eva = Peek("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = 'Eva'").toLongLong();
    ASSERT_GT(eva, 0);
    EXPECT_EQ(Peek(QStringLiteral("SELECT COUNT(*) FROM CONTACTOS_NOTAS WHERE ID_CONTACTOS = %1").arg(eva)).toInt(), 2);

    script->Then([this](TBrimDBForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Crear : "));
        Buffer().setValue("Nombre", "Eva bis");
        form.accept();
    });
    Run(list->DataSetCopy);
    const qint64 copy = Peek("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = 'Eva bis'").toLongLong();
    EXPECT_GT(copy, eva);
    EXPECT_EQ(Peek(QStringLiteral("SELECT COUNT(*) FROM CONTACTOS_NOTAS WHERE ID_CONTACTOS = %1").arg(copy)).toInt(), 2);
    EXPECT_EQ(Peek(QStringLiteral("SELECT COUNT(*) FROM CONTACTOS_NOTAS WHERE ID_CONTACTOS = %1").arg(eva)).toInt(), 2);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS").toInt(), 2);
    EXPECT_EQ(list->QueryMaster->value("ID_CONTACTOS").toLongLong(), copy);
    EXPECT_EQ(list->QueryMaster->recordCount(), 2);
}

// The record's hook stamps a value that is stored and reaches the grid; the details' hook
// runs after the record's INSERT, so they already point at its identity; the after-apply
// hook sees the record committed.
TEST_F(RecordOperationsTest, ProviderHooksStampTheRecordAndSeeItCommitted) {
    auto window = std::make_unique<HookedList>();
    HookedList* hooked = window.get();
    OpenList("CONTACTOS", "ID_CONTACTOS", QString(), std::move(window));
    Dataset* notes = list->ClientDataSetMaster->addDetail("SELECT * FROM CONTACTOS_NOTAS", "ID_CONTACTOS");
    int committedNotes = -1;
    hooked->afterApply = [&, this] {
        committedNotes = Peek("SELECT COUNT(*) FROM CONTACTOS_NOTAS n JOIN CONTACTOS c USING (ID_CONTACTOS)"
                              " WHERE c.Nombre = 'Sol'").toInt();
    };
    script->Then([&](TBrimDBForm& form) {
        Buffer().setValue("Nombre", "Sol");
        notes->append();
        notes->setValue("TXT", "nota");
        notes->post();
        form.accept();
    });
    Run(list->DataSetInsert1);
    const qint64 sol = Peek("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = 'Sol'").toLongLong();
    ASSERT_GT(sol, 0);
    EXPECT_EQ(hooked->detailLinks, QList<qint64>{sol});
    EXPECT_EQ(committedNotes, 1);
    EXPECT_EQ(Peek("SELECT Alta FROM CONTACTOS WHERE Nombre = 'Sol'").toString(), "2027-01-02 03:04:05");
    EXPECT_EQ(list->QueryMaster->value("Alta").toDateTime(), hooked->stamp);
}

// Both key fields find the row: the other language's row of the same activity stays.
TEST_F(RecordOperationsTest, CompositeKeyEditsAndDeletesTheRightRow) {
    OpenList("ACTIVIDADES", "ID_ACTIVIDADES");
    ASSERT_TRUE(Focus({{"ID_ACTIVIDADES", 1}, {"ID_IDIOMAS", "EN"}}));
    script->Then(Fill({{"Nombre", "Phone call"}}));
    Run(list->DataSetEdit1);
    EXPECT_EQ(Peek("SELECT Nombre FROM ACTIVIDADES WHERE ID_ACTIVIDADES = 1 AND ID_IDIOMAS = 'EN'").toString(), "Phone call");
    EXPECT_EQ(Peek("SELECT Nombre FROM ACTIVIDADES WHERE ID_ACTIVIDADES = 1 AND ID_IDIOMAS = 'ES'").toString(), "Llamada");
    EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), "Phone call");

    ASSERT_TRUE(Focus({{"ID_ACTIVIDADES", 2}, {"ID_IDIOMAS", "ES"}}));
    script->Then([](TBrimDBForm& form) { form.accept(); });
    Run(list->DataSetDelete1);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM ACTIVIDADES").toInt(), 3);
    EXPECT_EQ(Peek("SELECT Nombre FROM ACTIVIDADES WHERE ID_ACTIVIDADES = 2").toString(), "Meeting");
    EXPECT_EQ(list->QueryMaster->recordCount(), 3);
}

TEST_F(RecordOperationsTest, TextKeyHoldingAQuoteSavesEditsAndDeletes) {
    OpenList("PAISES", "ID_PAISES", "000001");
    script->Then(Fill({{"ID_PAISES", "O'1"}, {"Nombre", "Irlanda"}}));
    Run(list->DataSetInsert1);
    EXPECT_EQ(Peek("SELECT Nombre FROM PAISES WHERE ID_PAISES = 'O''1'").toString(), "Irlanda");

    script->Then(Fill({{"Nombre", "Eire"}}));
    Run(list->DataSetEdit1);
    EXPECT_EQ(Peek("SELECT Nombre FROM PAISES WHERE ID_PAISES = 'O''1'").toString(), "Eire");

    script->Then([](TBrimDBForm& form) { form.accept(); });
    Run(list->DataSetDelete1);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM PAISES").toInt(), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// Viewing never writes; cancelling a delete keeps the record; the delete form is read-only.
TEST_F(RecordOperationsTest, ViewAndCancelledDeleteChangeNothing) {
    ASSERT_TRUE(db.execute("INSERT INTO PAISES VALUES ('000001', 'España')"));
    OpenList("PAISES", "ID_PAISES");
    list->DataSetVisualizar->setVisible(true);
    script->Then([this](TBrimDBForm& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Visualizar : "));
        Buffer().edit();
        Buffer().setValue("Nombre", "Cambiado");
        form.accept();
    });
    Run(list->DataSetVisualizar);
    script->Then([](TBrimDBForm& form) { form.reject(); });
    Run(list->DataSetDelete1);
    EXPECT_EQ(Peek("SELECT Nombre FROM PAISES").toString(), "España");
    EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), "España");
    EXPECT_EQ(script->Showings(), 2);
}

TEST_F(RecordOperationsTest, ARecordDeletedByAnotherUserOpensNoForm) {
    ASSERT_TRUE(db.execute("INSERT INTO PAISES VALUES ('000001', 'España')"));
    OpenList("PAISES", "ID_PAISES");
    Connection other;
    ASSERT_TRUE(other.openSqliteFile(path));
    ASSERT_TRUE(other.execute("DELETE FROM PAISES"));
    for (QAction* action : {list->DataSetEdit1, list->DataSetDelete1, list->DataSetCopy}) {
        messages.clear();
        Run(action);
        EXPECT_EQ(messages, QStringList{"El registro ha sido eliminado."}) << action->objectName().toStdString();
        EXPECT_EQ(list->EditMode, 0);
    }
    EXPECT_EQ(script->Showings(), 0);
}

// Closing the changed form with its close box asks; Yes saves, No discards, Cancel stays.
TEST_F(RecordOperationsTest, SaveQuestionWhenTheChangedFormIsClosed) {
    struct Case {
        const char* name;
        std::vector<int> answers;
        const char* stored;
    };
    const Case cases[] = {
        {"yes", {mrYes}, "Cambiado"},
        {"no", {mrNo}, "España"},
        {"cancel, then no", {mrCancel, mrNo}, "España"},
    };
    ASSERT_TRUE(db.execute("INSERT INTO PAISES VALUES ('000001', 'España')"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db.execute("UPDATE PAISES SET Nombre = 'España'"));
        OpenList("PAISES", "ID_PAISES");
        messages.clear();
        for (int answer : c.answers) Answer(answer);
        bool stayedOpen = false;
        script->Then([&, this](TBrimDBForm& form) {
            Buffer().setValue("Nombre", "Cambiado");
            form.close();
            if (form.isVisible()) {
                stayedOpen = true;
                form.close();
            }
        });
        Run(list->DataSetEdit1);
        EXPECT_EQ(Peek("SELECT Nombre FROM PAISES").toString(), c.stored);
        EXPECT_EQ(messages.size(), qsizetype(c.answers.size()));
        EXPECT_EQ(stayedOpen, c.answers.front() == mrCancel);
        EXPECT_EQ(script->Showings(), 1);
    }
    // Without a change the form closes without a question.
    OpenList("PAISES", "ID_PAISES");
    messages.clear();
    script->Then([](TBrimDBForm& form) { form.close(); });
    Run(list->DataSetEdit1);
    EXPECT_TRUE(messages.isEmpty());
}

// The same operations driven by QtTest's input where the list is a tab of the MDI area
// (its keys: Insert, Enter, Delete) and where it picks a record (its toolbar buttons;
// there Enter chooses the row).
TEST_F(RecordOperationsTest, OperationsRunInTheMdiListAndInThePicker) {
    for (const bool picker : {false, true}) {
        SCOPED_TRACE(picker ? "picker" : "mdi");
        ASSERT_TRUE(db.execute("DELETE FROM PAISES"));
        OpenList("PAISES", "ID_PAISES", "000001");
        QMdiArea area;
        if (!picker) {
            area.addSubWindow(list.get());
            area.show();
            list->show();
        }
        // A key on the grid in the MDI tab, a click on the action's toolbar button otherwise.
        const auto press = [&, this](QAction* action, Qt::Key key) {
            list->ActionList1->UpdateActions();
            if (!picker && key != Qt::Key_unknown) {
                // The offscreen platform gives the activation back to no window after a modal one.
                QApplication::setActiveWindow(&area);
                list->cxGrid1DBTableView1->setFocus();
                QTest::keyClick(list->cxGrid1DBTableView1, key);
                return;
            }
            QWidget* button = list->dxBarDockControl1->widgetForAction(action);
            ASSERT_NE(button, nullptr) << action->objectName().toStdString();
            QTest::mouseClick(button, Qt::LeftButton);
        };
        const auto operations = [&, this] {
            script->Then(Fill({{"Nombre", "Francia"}}));
            press(list->DataSetInsert1, Qt::Key_Insert);
            script->Then(Fill({{"Nombre", "Alemania"}}));
            press(list->DataSetCopy, Qt::Key_unknown);
            script->Then(Fill({{"Nombre", "Deutschland"}}));
            press(list->DataSetEdit1, Qt::Key_Return);
            ASSERT_TRUE(Focus({{"ID_PAISES", "000001"}}));
            script->Then([](TBrimDBForm& form) { form.accept(); });
            press(list->DataSetDelete1, Qt::Key_Delete);
            EXPECT_EQ(script->Showings(), 4);
        };
        if (picker) {
            // Late enough that the window's own showing (which processes events) is over.
            QTimer::singleShot(200, list.get(), [&] {
                operations();
                QApplication::setActiveWindow(list.get());
                list->cxGrid1DBTableView1->setFocus();
                QTest::keyClick(list->cxGrid1DBTableView1, Qt::Key_Return);
                if (list->isVisible()) list->reject();   // Enter chose nothing: fail, not hang
            });
            EXPECT_EQ(list->exec(), QDialog::Accepted);
        } else {
            operations();
        }
        EXPECT_EQ(Peek("SELECT COUNT(*) FROM PAISES").toInt(), 1);
        EXPECT_EQ(Peek("SELECT Nombre FROM PAISES WHERE ID_PAISES = '000002'").toString(), "Deutschland");
        EXPECT_EQ(list->QueryMaster->recordCount(), 1);
        EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), "Deutschland");
        if (!picker) list.release();   // the area's tab owns the window now
    }
}

// A record form that stores the new record while it stays open (to add details to it)
// turns the insert into an edit of that record: one row stored, one grid row.
TEST_F(RecordOperationsTest, ARecordStoredByItsOpenFormIsChangedNotStoredTwice) {
    OpenList("CONTACTOS", "ID_CONTACTOS");
    qint64 stored = 0;
    script->Then([&, this](TBrimDBForm& form) {
        Buffer().setValue("Nombre", "Primero");
        form.PostToOwnerList();
        stored = Peek("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = 'Primero'").toLongLong();
        EXPECT_EQ(form.EditMode, 2);
        EXPECT_EQ(Buffer().value("ID_CONTACTOS").toLongLong(), stored);
        Buffer().setValue("Nombre", "Segundo");
        form.accept();
    });
    Run(list->DataSetInsert1);
    EXPECT_GT(stored, 0);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS").toInt(), 1);
    EXPECT_EQ(Peek(QStringLiteral("SELECT Nombre FROM CONTACTOS WHERE ID_CONTACTOS = %1").arg(stored)).toString(), "Segundo");
    EXPECT_EQ(list->QueryMaster->recordCount(), 1);
    EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), "Segundo");
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}
