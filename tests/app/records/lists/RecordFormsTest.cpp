// Every record form the ribbon's lists open, in every operation, finished every way a
// person finishes it: the visible Aceptar and Cancelar clicked, Enter and Escape pressed.
// The database and the list must then agree with what the user asked for.
#include "app/shell/BuiltInstallation.h"
#include "records/UnitFormGenericQuery.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/data/Connection.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DbLookupComboBox.h"
#include "platform/grid/GridView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

struct FormCase {
    const char* command;      // the ribbon's command that opens the list
    const char* table;
    const char* seed;         // the row "Semilla" the operations other than insert act on
    const char* codeEditor;   // a text key the user types for a new row; null when numbered
    const char* notOffered;   // the operation the list offers no command for
};
// In each seed the key differs from the keys the operations give new rows. For PAISES, for
// example, the seed is Q0, an insert types Q1 and a copy types Q2, so all three rows can coexist.
const FormCase kForms[] = {
    {"ActionListClientes", "CONTACTOS", "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (500, 'Semilla')", nullptr,
     "DataSetCopy"},   // contacts are not copied
    {"ActionListClientesClases", "CONTACTOS_TIPOS",
     "INSERT INTO CONTACTOS_TIPOS (ID_IDIOMAS, ID_CONTACTOS_TIPOS, Nombre) VALUES ('ES', 90, 'Semilla')", nullptr,
     "DataSetVisualizar"},
    {"ActionListPaises", "PAISES", "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'Q0', 'Semilla')",
     "cxDBTextEditCodigo", "DataSetVisualizar"},
    {"ActionListProvincias", "PROVINCIAS",
     "INSERT INTO PROVINCIAS (ID_IDIOMAS, ID_PAISES, ID_PROVINCIAS, Nombre) VALUES ('ES', 'ES', 'Q0', 'Semilla')",
     "cxDBTextEditCodigo", "DataSetVisualizar"},
    {"ActionListActividades", "ACTIVIDADES",
     "INSERT INTO ACTIVIDADES (ID_ACTIVIDADES, ID_IDIOMAS, Nombre, Color) VALUES (90, 'ES', 'Semilla', 255)", nullptr,
     "DataSetVisualizar"},
};

enum class Mode { Insert, Edit, View, Delete, Copy };
struct ModeCase {
    Mode mode;
    const char* action;   // the list's command, reached by its toolbar button
    int key;              // its key on the grid; 0 for none
    const char* typed;    // the name the user types; null where the form is read-only
};
// Run picks entries by position: kModes[0] is insert, [1] edit, [3] delete and [4] copy.
// Reordering this table changes what Run does. A key of 0 makes Operate use the toolbar button
// even when byKey is set.
const ModeCase kModes[] = {
    {Mode::Insert, "DataSetInsert1", Qt::Key_Insert, "Nuevo"},
    {Mode::Edit, "DataSetEdit1", Qt::Key_Return, "Cambiado"},
    {Mode::View, "DataSetVisualizar", 0, nullptr},
    {Mode::Delete, "DataSetDelete1", Qt::Key_Delete, nullptr},
    {Mode::Copy, "DataSetCopy", 0, "Copia"},
};

enum class Finish { ClickOk, ClickCancel, Enter, Escape };
const Finish kFinishes[] = {Finish::ClickOk, Finish::ClickCancel, Finish::Enter, Finish::Escape};
// Indexed by int(finish), so this must stay in the same order as Finish.
const char* const kFinishNames[] = {"click Aceptar", "click Cancelar", "Enter", "Escape"};

// The fixture for the record-form tests. BuiltInstallation supplies main and the data folder.
// Every test opens lists through main's ribbon actions and checks the database through fresh
// connections to DB.mdb.
class RecordForms : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        Start("Español");
        // A form given up after a change is not saved.
        previous = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            // Every question the application asks is kept, so a run can count them; each run
            // clears the list at its start.
            questions << request.text;
            // A dialog that offers only Ok gets mrOk. Any other question, such as whether to save,
            // is answered mrNo, so a form given up keeps nothing.
            return request.buttons == MsgButtons::Ok ? int(mrOk) : int(mrNo);
        });
    }
    // The earlier responder is put back so later tests see the application's normal dialogs.
    void TearDown() override { SetMessageDlgResponder(previous); }

    // EXPECT_TRUE rather than ASSERT_TRUE, because a gtest ASSERT cannot be used in a function
    // that returns a value. Each call opens its own connection, so it reads what the list has
    // already written.
    int Count(const QString& sql) {
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        return db.scalar(sql).toInt();
    }
    // ASSERT_TRUE here returns only from Execute. The failure is still recorded, but the caller
    // goes on running.
    void Execute(const QString& sql) {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
    }
    int Named(const FormCase& form, const char* name) {
        return Count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Nombre = '%2'").arg(form.table, name));
    }
    // Reads names in the grid model's row order, with the Nombre column found by field name. The
    // result therefore follows any filter, sort or search the grid shows.
    static QStringList Names(const TBrimDBFormList& list) {
        GridView* grid = list.cxGrid1DBTableView1;
        QStringList names;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            names << grid->model()->index(row, grid->ColumnOfField("Nombre")).data().toString();
        return names;
    }
    // Finds the action by object name, then the widget the dock control made for it. The result is
    // null when the list has no such action or that widget is not a button.
    static QAbstractButton* ToolButton(TBrimDBFormList& list, const char* action) {
        QAction* command = list.findChild<QAction*>(action);
        return command ? qobject_cast<QAbstractButton*>(list.dxBarDockControl1->widgetForAction(command)) : nullptr;
    }
    // The closing button of the form with this caption, as the user reads it.
    static QPushButton* Button(QWidget& form, const QString& caption) {
        // Only visible buttons count, and '&' mnemonic markers are removed before the caption is
        // compared.
        for (QPushButton* button : form.findChildren<QPushButton*>())
            if (button->isVisible() && button->text().remove(u'&') == caption) return button;
        return nullptr;
    }

    // Runs one operation on the list and finishes its form, which must then have closed.
    void Operate(TBrimDBFormList& list, const FormCase& form, const ModeCase& mode, Finish finish, bool byKey) {
        // showings counts how often the form was shown during this one operation. closed records
        // whether the form was hidden after the first finish.
        int showings = 0;
        bool closed = false;
        TBrimDBForm* record = list.ChildForm;
        // A form shown again (the database refused the record) is given up.
        const auto watch = QObject::connect(record, &TBrimDBForm::Shown, record, [&] {
            // Deferred through the event loop so the form is fully shown before keys or clicks
            // reach it. Only the first showing is finished as asked. Any later showing is rejected
            // and counted, so the test fails instead of waiting on an open form.
            QTimer::singleShot(0, record, [&] {
                if (++showings == 1) FinishForm(*record, form, mode, finish);
                closed = !record->isVisible();
                if (!closed) record->reject();
            });
        });
        // Refreshes the enabled state of the list's commands for the focused row before the button
        // check below.
        list.ActionList1->UpdateActions();
        // Only modes with a key on the grid can go by key; view and copy always go through the
        // toolbar.
        if (byKey && mode.key) {
            // The main window must be active for the key press on the grid to be delivered as a
            // user's would be.
            QApplication::setActiveWindow(main.get());
            list.cxGrid1DBTableView1->setFocus();
            QTest::keyClick(list.cxGrid1DBTableView1, Qt::Key(mode.key));
        } else {
            QAbstractButton* button = ToolButton(list, mode.action);
            EXPECT_TRUE(button && button->isVisible() && button->isEnabled()) << mode.action;
            if (button) QTest::mouseClick(button, Qt::LeftButton);
        }
        QObject::disconnect(watch);
        // More than one showing means the form came back after finishing. The collected questions
        // are printed to explain why.
        EXPECT_EQ(showings, 1) << questions.join(" / ").toStdString();
        EXPECT_TRUE(closed) << "the form stayed open";
    }
    // Fills the form's fields only in modes where the user types. It then ends the form through
    // the chosen finish, acting on the widget that has focus.
    void FinishForm(TBrimDBForm& record, const FormCase& form, const ModeCase& mode, Finish finish) {
        QApplication::setActiveWindow(&record);
        if (mode.typed) {
            // Only tables keyed by a typed code need one. Insert types Q1 and copy types Q2, so
            // neither clashes with the seed's Q0 or with the other.
            if (form.codeEditor && (mode.mode == Mode::Insert || mode.mode == Mode::Copy)) {
                QLineEdit* code = record.findChild<DbTextEdit*>(form.codeEditor)->Line();
                code->setFocus();
                code->selectAll();
                QTest::keyClicks(code, mode.mode == Mode::Insert ? "Q1" : "Q2");
            }
            // A copied activity starts without colour: no two activities share one.
            if ((mode.mode == Mode::Insert || mode.mode == Mode::Copy) && QString(form.table) == "ACTIVIDADES")
                record.findChild<DbColorBox*>("cxDBColorComboBoxColor")
                    ->SetEditValue(mode.mode == Mode::Insert ? 65280 : 16711680);
            // Only an insert needs a country; a copy or edit keeps the seed's.
            if (mode.mode == Mode::Insert && QString(form.table) == "PROVINCIAS") {
                QComboBox* country = record.findChild<DbLookupComboBox*>("ComboBoxPais")->ComboBox();
                country->setFocus();
                QTest::keyClick(country, Qt::Key_Down);   // the first country
            }
            // Select all, then type, so the name replaces the field's text instead of adding to
            // it.
            QLineEdit* name = record.findChild<DbTextEdit*>("cxDBTextEditNombre")->Line();
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, mode.typed);
        }
        QWidget* focused = QApplication::focusWidget();
        // Enter and Escape go to the focused field inside the form, or to the form itself when
        // nothing inside it has focus.
        QWidget* target = focused && record.isAncestorOf(focused) ? focused : &record;
        switch (finish) {
        case Finish::ClickOk:
        case Finish::ClickCancel: {
            QPushButton* button = Button(record, finish == Finish::ClickOk ? "Aceptar" : "Cancelar");
            // A failing ASSERT returns only from FinishForm, and Operate then reports that the
            // form stayed open.
            ASSERT_TRUE(button);
            EXPECT_TRUE(button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
        case Finish::Enter: {
            // Enter in a field moves on to the next one and keeps what was typed; in the
            // form's last field, and on the default button, it confirms the form.
            if (target != &record && !qobject_cast<QPushButton*>(target)) {
                QTest::keyClick(target, Qt::Key_Return);
                // If Enter in that field already confirmed the form, nothing more is pressed.
                if (!record.isVisible()) break;
                EXPECT_NE(QApplication::focusWidget(), target) << "Enter moves on";
            }
            // Otherwise Enter is pressed on Aceptar, after the field has taken it.
            QPushButton* ok = Button(record, "Aceptar");
            ASSERT_TRUE(ok);
            ok->setFocus();
            QTest::keyClick(ok, Qt::Key_Return);
            break;
        }
        case Finish::Escape: QTest::keyClick(target, Qt::Key_Escape); break;
        }
    }

    QStringList questions;
    MessageDlgResponder previous;
};

// Each form runs four of the five modes, skipping the one it does not offer, with four finishes
// each. That makes 16 runs per form and 80 in all. Each run starts from only the seed row and
// checks both the table and the grid.
TEST_F(RecordForms, EveryFormAndOperationEndsAsTheUserAsked) {
    // Removes every name the runs create, so each run starts with just the seed.
    const QString cleanUp = "DELETE FROM %1 WHERE Nombre IN ('Semilla', 'Nuevo', 'Cambiado', 'Copia')";
    for (const FormCase& form : kForms) {
        main->Action(form.command)->trigger();
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        auto* list = active ? qobject_cast<TBrimDBFormList*>(active->widget()) : nullptr;
        ASSERT_TRUE(list) << form.command;
        // Skipped modes do not advance run, and each mode takes four runs. So in every mode,
        // ClickCancel and Escape take the by-key path and ClickOk and Enter take the toolbar path.
        int run = 0;
        for (const ModeCase& mode : kModes) {
            // A list must not show a button for the operation it does not offer; no run is made
            // for it.
            if (QString(mode.action) == form.notOffered) {
                QAbstractButton* button = ToolButton(*list, mode.action);
                EXPECT_FALSE(button && button->isVisible()) << form.table << " offers " << mode.action;
                continue;
            }
            for (Finish finish : kFinishes) {
                const bool byKey = run++ % 2 == 1;
                SCOPED_TRACE(QStringLiteral("%1, %2, %3%4")
                                 .arg(form.table, mode.action, kFinishNames[int(finish)], byKey && mode.key ? " (by key)" : "")
                                 .toStdString());
                Execute(cleanUp.arg(form.table));
                Execute(form.seed);
                // The list is reloaded and waited on, so the seed row is in the grid before it is
                // found and focused.
                list->ActionRefrescar->trigger();
                list->FinishLoading();
                const QStringList before = Names(*list);
                ASSERT_TRUE(before.contains("Semilla"));
                // Edit, view, delete and copy act on the focused row, so the seed is focused
                // first.
                list->cxGrid1DBTableView1->FocusRow(int(before.indexOf("Semilla")));
                questions.clear();

                Operate(*list, form, mode, finish, byKey);

                // Only Aceptar or Enter keeps a change, and viewing changes nothing. For example,
                // edit finished by Enter expects Semilla 0 and Cambiado 1. Delete finished by
                // Escape expects Semilla 1 and nothing else.
                const bool accepted = finish == Finish::ClickOk || finish == Finish::Enter;
                const bool changes = accepted && mode.mode != Mode::View;
                int semilla = 1, nuevo = 0, cambiado = 0, copia = 0;
                if (changes && mode.mode == Mode::Insert) nuevo = 1;
                if (changes && mode.mode == Mode::Edit) semilla = 0, cambiado = 1;
                if (changes && mode.mode == Mode::Delete) semilla = 0;
                if (changes && mode.mode == Mode::Copy) copia = 1;
                EXPECT_EQ(Named(form, "Semilla"), semilla);
                EXPECT_EQ(Named(form, "Nuevo"), nuevo);
                EXPECT_EQ(Named(form, "Cambiado"), cambiado);
                EXPECT_EQ(Named(form, "Copia"), copia);
                // The grid must show the same counts as the table, with no stale or missing row.
                const QStringList shown = Names(*list);
                EXPECT_EQ(shown.count("Semilla"), semilla);
                EXPECT_EQ(shown.count("Nuevo"), nuevo);
                EXPECT_EQ(shown.count("Cambiado"), cambiado);
                EXPECT_EQ(shown.count("Copia"), copia);
                // Only a form given up after typing asks about saving.
                const bool typedAndGaveUp = !accepted && mode.typed;
                EXPECT_EQ(questions.size(), typedAndGaveUp ? 1 : 0) << questions.join(" / ").toStdString();
            }
        }
        // Closing every window and processing events lets the next list open as the active
        // subwindow.
        Execute(cleanUp.arg(form.table));
        main->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
}

// Five rows each list shows in a known order; the names are the ones the commands are
// checked by.
struct FiveRows {
    const char* command;
    const char* row;   // %1 the row's number, %2 its name
};
// %1 runs from 1 to 5 and %2 takes the matching name. Text keys become P1 to P5, none of which the
// seed codes Q0, Q1 or Q2 use.
const FiveRows kFiveRows[] = {
    {"ActionListClientes", "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (%1, '%2')"},
    {"ActionListClientesClases", "INSERT INTO CONTACTOS_TIPOS (ID_IDIOMAS, ID_CONTACTOS_TIPOS, Nombre) VALUES ('ES', %1, '%2')"},
    {"ActionListPaises", "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'P%1', '%2')"},
    {"ActionListProvincias",
     "INSERT INTO PROVINCIAS (ID_IDIOMAS, ID_PAISES, ID_PROVINCIAS, Nombre) VALUES ('ES', 'ES', 'P%1', '%2')"},
    {"ActionListActividades", "INSERT INTO ACTIVIDADES (ID_ACTIVIDADES, ID_IDIOMAS, Nombre, Color) VALUES (%1, 'ES', '%2', 255)"},
};
// The names are in alphabetical order, so an ascending list shows them in this order. Every name
// contains an a. Only Berta contains ert. Berta, Carla and Dora contain an r.
const char* const kFiveNames[] = {"Ana", "Berta", "Carla", "Dora", "Eva"};

// What the user does to the rows after clicking one of them: each rebuilds the grid's rows.
enum class Rebuild { Delete, Insert, Edit, Copy, Refresh, Filter, Sort, Search };
// clickedRow indexes the five rows in shown order. filter is the text typed for a filter or a
// search.
struct RowOperation {
    const char* name;
    int clickedRow;
    Rebuild rebuild;
    const char* filter = nullptr;
};
// Row 3 is Dora. The filter a keeps all five names, so Dora stays in view. The filter ert leaves
// only Berta, so the clicked row is gone.
const RowOperation kRowOperations[] = {
    {"delete the first row", 0, Rebuild::Delete},
    {"delete a middle row", 2, Rebuild::Delete},
    {"delete the last row", 4, Rebuild::Delete},
    {"insert", 3, Rebuild::Insert},
    {"edit", 1, Rebuild::Edit},
    {"copy", 3, Rebuild::Copy},
    {"refresh", 3, Rebuild::Refresh},
    {"a filter that keeps the row", 3, Rebuild::Filter, "a"},
    {"a filter that hides the row", 3, Rebuild::Filter, "ert"},
    {"a sort by the name", 3, Rebuild::Sort},
    {"a search", 3, Rebuild::Search, "r"},
};

class CurrentRecord : public RecordForms {
protected:
    static GridView& Grid(TBrimDBFormList& list) { return *list.cxGrid1DBTableView1; }
    static QString NameAt(TBrimDBFormList& list, int row) {
        return Grid(list).model()->index(row, Grid(list).ColumnOfField("Nombre")).data().toString();
    }
    // Scrolls the cell into view and clicks its centre, choosing the row as a user does rather
    // than through FocusRow.
    void Click(TBrimDBFormList& list, int row) {
        GridView& grid = Grid(list);
        const QModelIndex cell = grid.model()->index(row, grid.ColumnOfField("Nombre"));
        grid.scrollTo(cell);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
    }
    // Commands are refreshed first so the button's enabled state matches the current row. A
    // failing ASSERT returns only from ClickButton.
    void ClickButton(TBrimDBFormList& list, const char* action) {
        list.ActionList1->UpdateActions();
        QAbstractButton* button = ToolButton(list, action);
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << action;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void Run(const RowOperation& operation, TBrimDBFormList& list, const FormCase& form) {
        switch (operation.rebuild) {
        // Each operation is finished with a click on Aceptar through the toolbar, using kModes by
        // position.
        case Rebuild::Delete: Operate(list, form, kModes[3], Finish::ClickOk, false); break;
        case Rebuild::Insert: Operate(list, form, kModes[0], Finish::ClickOk, false); break;
        case Rebuild::Edit: Operate(list, form, kModes[1], Finish::ClickOk, false); break;
        case Rebuild::Copy:
            // The contacts list offers no copy, so for it this operation leaves the clicked row as
            // it was.
            if (QString(form.notOffered) != "DataSetCopy") Operate(list, form, kModes[4], Finish::ClickOk, false);
            break;
        case Rebuild::Refresh:
            ClickButton(list, "ActionRefrescar");
            // The record comes back with its row, which a sorted read brings a moment later.
            ASSERT_TRUE(QTest::qWaitFor([&] { return list.QueryMaster->isFullyLoaded() && Grid(list).Model()->IsArranged(); }));
            break;
        // Typed keys, so the filter box filters as it would for a user.
        case Rebuild::Filter: QTest::keyClicks(list.cxGrid1FilterBox, operation.filter); break;
        case Rebuild::Search: {
            // searched makes sure the window is filled only once, even though the timer keeps
            // firing.
            bool searched = false;
            QTimer poll;
            poll.setInterval(10);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                // The search window is modal, so ClickButton below returns only after it closes.
                // The timer is what reaches the window while it is open.
                auto* window = qobject_cast<TFormGenericQuery*>(QApplication::activeModalWidget());
                if (!window || searched) return;
                searched = true;
                QTest::keyClicks(window->EditFields, operation.filter);
                QTest::mouseClick(window->ButtonBuscar, Qt::LeftButton);
            });
            poll.start();
            ClickButton(list, "ActionBuscar");
            EXPECT_TRUE(searched);
            list.FinishLoading();
            // Searching for r should leave only the three names that contain it.
            EXPECT_EQ(Names(list), QStringList({"Berta", "Carla", "Dora"})) << "the rows found";
            break;
        }
        case Rebuild::Sort: {
            // Clicks the middle of the Nombre column's header section, as a user sorts.
            QHeaderView* header = Grid(list).horizontalHeader();
            const int column = Grid(list).ColumnOfField("Nombre");
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                     header->height() / 2));
            break;
        }
        }
    }
    // The name the record form shows when `action` opens it; the form is then cancelled.
    QString NameOpenedBy(TBrimDBFormList& list, const char* action) {
        // Stays "<no form>" when the command shows no form.
        QString shown = "<no form>";
        TBrimDBForm* record = list.ChildForm;
        const auto watch = QObject::connect(record, &TBrimDBForm::Shown, record, [&] {
            QTimer::singleShot(0, record, [&] {
                shown = record->findChild<DbTextEdit*>("cxDBTextEditNombre")->Line()->text();
                record->reject();
            });
        });
        ClickButton(list, action);
        QObject::disconnect(watch);
        return shown;
    }
};

// After every operation that rebuilds a list's rows, the highlighted row is the list's
// current record, the one Modificar and Visualizar open and the one Eliminar deletes.
TEST_F(CurrentRecord, EveryCommandActsOnTheHighlightedRow) {
    for (const FormCase& form : kForms) {
        // Each command in kForms needs an entry in kFiveRows, because the result is dereferenced
        // without a check.
        const FiveRows& rows = *std::find_if(std::begin(kFiveRows), std::end(kFiveRows),
                                             [&](const FiveRows& r) { return QString(r.command) == form.command; });
        main->Action(form.command)->trigger();
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        auto* list = active ? qobject_cast<TBrimDBFormList*>(active->widget()) : nullptr;
        ASSERT_TRUE(list) << form.command;
        // The table's own rows come back afterwards: the provinces' form offers the countries.
        Execute(QStringLiteral("CREATE TABLE KEPT AS SELECT * FROM %1").arg(form.table));
        for (const RowOperation& operation : kRowOperations) {
            SCOPED_TRACE(QStringLiteral("%1: %2").arg(form.table, operation.name).toStdString());
            // Every operation starts from the same five rows, ordered by name.
            Execute(QStringLiteral("DELETE FROM %1").arg(form.table));
            for (int i = 0; i < 5; ++i) Execute(QString(rows.row).arg(i + 1).arg(kFiveNames[i]));
            // The box is cleared so an earlier filter does not hide rows from the refresh.
            list->cxGrid1FilterBox->clear();
            ClickButton(*list, "ActionRefrescar");
            list->FinishLoading();
            ASSERT_EQ(Names(*list).size(), 5);
            Click(*list, operation.clickedRow);
            // Confirms the click focused the intended row before anything rebuilds it.
            ASSERT_EQ(Grid(*list).FocusedRow(), operation.clickedRow);

            Run(operation, *list, form);

            GridView& grid = Grid(*list);
            // Whatever rebuilt the rows, some row must be focused and selected, and the data set's
            // current record must carry the same name.
            const int row = grid.FocusedRow();
            ASSERT_GE(row, 0) << "a row is highlighted";
            EXPECT_TRUE(grid.selectionModel()->isRowSelected(row, {}));
            const QString highlighted = NameAt(*list, row);
            EXPECT_EQ(list->QueryMaster->value("Nombre").toString(), highlighted);
            EXPECT_EQ(NameOpenedBy(*list, "DataSetEdit1"), highlighted);
            if (QString(form.notOffered) != "DataSetVisualizar") {
                EXPECT_EQ(NameOpenedBy(*list, "DataSetVisualizar"), highlighted);
            }
            // Deleting the highlighted row must remove exactly one row. After deleting Ana, for
            // example, four rows become three.
            const int stored = Count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(form.table));
            Operate(*list, form, kModes[3], Finish::ClickOk, false);
            EXPECT_EQ(Named(form, highlighted.toUtf8().constData()), 0) << "the highlighted record is deleted";
            EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(form.table)), stored - 1) << "and no other";
        }
        // Puts the table's original rows back from KEPT and drops the copy.
        Execute(QStringLiteral("DELETE FROM %1").arg(form.table));
        Execute(QStringLiteral("INSERT INTO %1 SELECT * FROM KEPT").arg(form.table));
        Execute("DROP TABLE KEPT");
        main->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
}

// Each record form opens where the user goes on: typing at once after Crear, Modificar
// or Copiar lands in the field a user fills first (the contact's name, not its rating);
// a record shown read-only waits on Aceptar.
TEST_F(RecordForms, EachFormOpensOnItsFirstField) {
    struct FirstField { const char* command; const char* editor; };
    // Contacts and activities open on their name; the other lists open on their code.
    const FirstField firstFields[] = {
        {"ActionListClientes", "cxDBTextEditNombre"}, {"ActionListClientesClases", "cxDBTextEditCodigo"},
        {"ActionListPaises", "cxDBTextEditCodigo"},       {"ActionListProvincias", "cxDBTextEditCodigo"},
        {"ActionListActividades", "cxDBTextEditNombre"},
    };
    for (const FormCase& form : kForms) {
        const FirstField& first = *std::find_if(std::begin(firstFields), std::end(firstFields),
                                                [&](const FirstField& f) { return QString(f.command) == form.command; });
        main->Action(form.command)->trigger();
        auto* list = qobject_cast<TBrimDBFormList*>(main->MdiArea()->activeSubWindow()->widget());
        ASSERT_TRUE(list) << form.command;
        Execute(form.seed);
        list->ActionRefrescar->trigger();
        list->FinishLoading();
        // Edit, view and copy act on the focused row, so the seed is focused.
        list->cxGrid1DBTableView1->FocusRow(int(Names(*list).indexOf("Semilla")));
        for (const ModeCase& mode : kModes) {
            if (QString(mode.action) == form.notOffered) continue;
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(form.table, mode.action).toStdString());
            TBrimDBForm* record = list->ChildForm;
            QString focused, typed;
            const auto watch = QObject::connect(record, &TBrimDBForm::Shown, record, [&] {
                QTimer::singleShot(0, record, [&] {
                    // Walks up from the focused widget to the first button or data editor around
                    // it. That widget is named by its caption without '&' or by its object name.
                    QWidget* at = record->focusWidget();
                    for (QWidget* w = at; w && w != record; w = w->parentWidget())
                        if (auto* button = qobject_cast<QPushButton*>(w)) {
                            focused = button->text().remove(u'&');
                            break;
                        } else if (qobject_cast<DataEditor*>(w)) {
                            focused = w->objectName();
                            break;
                        }
                    // Keys as the window receives them, not sent to a chosen control.
                    QTest::keyClick(record->windowHandle(), 'Q');
                    QTest::keyClick(record->windowHandle(), 'Q');
                    // Reads what the two Q presses left in the focused field. In edit or copy the
                    // field may keep earlier text, hence endsWith.
                    if (auto* line = qobject_cast<QLineEdit*>(record->focusWidget())) typed = line->text();
                    // The close handler is swapped for one that does nothing, so closing after
                    // typing asks no question. It is cleared again once the form is gone.
                    record->setResult(QDialog::Rejected);
                    record->OnCloseQuery = [](bool&) {};
                    record->reject();
                });
            });
            QTest::mouseClick(ToolButton(*list, mode.action), Qt::LeftButton);
            QObject::disconnect(watch);
            record->OnCloseQuery = nullptr;
            // Insert, edit and copy expect the form's first field; view and delete expect Aceptar.
            if (mode.typed) {
                EXPECT_EQ(focused, first.editor);
                EXPECT_TRUE(typed.endsWith("QQ")) << typed.toStdString();
            } else {
                EXPECT_EQ(focused, "Aceptar");
            }
        }
        // Removes the seed this test added to the table.
        Execute(QStringLiteral("DELETE FROM %1 WHERE Nombre = 'Semilla'").arg(form.table));
        main->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
}

}  // namespace

// "Buscar..." on the contacts list, typed with the keys: Return in its field searches as the
// button does, and a search started while another is still under way leaves only its own
// rows in the list.
TEST_F(CurrentRecord, ASearchByReturnOrButtonShowsTheRowsOfTheLatestSearch) {
    // The rows are written before the list opens, so its first load shows the five names.
    Execute("DELETE FROM CONTACTOS");
    for (int i = 0; i < 5; ++i)
        Execute(QStringLiteral("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (%1, '%2')").arg(i + 1).arg(kFiveNames[i]));
    main->Action("ActionListClientes")->trigger();
    auto* list = qobject_cast<TBrimDBFormList*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_TRUE(list);
    list->FinishLoading();
    struct Typed { const char* text; bool byReturn; };
    // searches are typed one after another into the same window; found is what the list must show
    // afterwards.
    struct Case { const char* name; std::vector<Typed> searches; QStringList found; };
    const Case cases[] = {
        {"Return", {{"ert", true}}, {"Berta"}},
        {"Buscar", {{"rl", false}}, {"Carla"}},
        {"a second search while the first runs", {{"a", true}, {"DOR", false}}, {"Dora"}},
        {"a second search by Return", {{"e", false}, {"an", true}}, {"Ana"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        QTimer poll;
        poll.setInterval(10);
        // The timer acts once: it stops as soon as the visible search window appears.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* window = qobject_cast<TFormGenericQuery*>(QApplication::activeModalWidget());
            if (!window || !window->isVisible() || !poll.isActive()) return;
            poll.stop();
            // Typed with no pause: the first search is still under way when the next is asked for.
            for (const Typed& typed : c.searches) {
                // Ctrl+A selects the field's text, so each search replaces the one before.
                QTest::keyClick(window->EditFields, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(window->EditFields, typed.text);
                if (typed.byReturn) QTest::keyClick(window->EditFields, Qt::Key_Return);
                else QTest::mouseClick(window->ButtonBuscar, Qt::LeftButton);
            }
            // Waits up to 20 seconds for the window to close. If it does not, the window is
            // rejected so ClickButton can return.
            closed = QTest::qWaitFor([&] { return !window->isVisible(); }, 20000);
            if (!closed) window->reject();
        });
        poll.start();
        ClickButton(*list, "ActionBuscar");
        EXPECT_TRUE(closed) << "rows were found: the window closes";
        list->FinishLoading();
        // Only the last search's rows may remain. For example, a followed by DOR leaves just Dora.
        EXPECT_EQ(Names(*list), c.found);
    }
}
