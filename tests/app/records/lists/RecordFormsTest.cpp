// Every record form the ribbon's lists open, in every operation, finished every way a
// person finishes it: the visible Aceptar and Cancelar clicked, Enter and Escape pressed.
// The database and the list must then agree with what the user asked for.
#include "app/shell/BuiltInstallation.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/data/Connection.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DbLookupComboBox.h"
#include "platform/grid/GridView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <functional>

namespace {

struct FormCase {
    const char* command;      // the ribbon's command that opens the list
    const char* table;
    const char* seed;         // the row "Semilla" the operations other than insert act on
    const char* codeEditor;   // a text key the user types for a new row; null when numbered
    const char* notOffered;   // the operation the list offers no command for
};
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
const ModeCase kModes[] = {
    {Mode::Insert, "DataSetInsert1", Qt::Key_Insert, "Nuevo"},
    {Mode::Edit, "DataSetEdit1", Qt::Key_Return, "Cambiado"},
    {Mode::View, "DataSetVisualizar", 0, nullptr},
    {Mode::Delete, "DataSetDelete1", Qt::Key_Delete, nullptr},
    {Mode::Copy, "DataSetCopy", 0, "Copia"},
};

enum class Finish { ClickOk, ClickCancel, Enter, Escape };
const Finish kFinishes[] = {Finish::ClickOk, Finish::ClickCancel, Finish::Enter, Finish::Escape};
const char* const kFinishNames[] = {"click Aceptar", "click Cancelar", "Enter", "Escape"};

class RecordForms : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        Start("Español");
        // A form given up after a change is not saved.
        previous = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            questions << request.text;
            return request.buttons == MsgButtons::Ok ? int(mrOk) : int(mrNo);
        });
    }
    void TearDown() override { SetMessageDlgResponder(previous); }

    int Count(const QString& sql) {
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        return db.scalar(sql).toInt();
    }
    void Execute(const QString& sql) {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
    }
    int Named(const FormCase& form, const char* name) {
        return Count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Nombre = '%2'").arg(form.table, name));
    }
    static QStringList Names(const TBrimDBFormList& list) {
        GridView* grid = list.cxGrid1DBTableView1;
        QStringList names;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            names << grid->model()->index(row, grid->ColumnOfField("Nombre")).data().toString();
        return names;
    }
    static QAbstractButton* ToolButton(TBrimDBFormList& list, const char* action) {
        QAction* command = list.findChild<QAction*>(action);
        return command ? qobject_cast<QAbstractButton*>(list.dxBarDockControl1->widgetForAction(command)) : nullptr;
    }
    // The closing button of the form with this caption, as the user reads it.
    static QPushButton* Button(QWidget& form, const QString& caption) {
        for (QPushButton* button : form.findChildren<QPushButton*>())
            if (button->isVisible() && button->text().remove(u'&') == caption) return button;
        return nullptr;
    }

    // Runs one operation on the list and finishes its form, which must then have closed.
    void Operate(TBrimDBFormList& list, const FormCase& form, const ModeCase& mode, Finish finish, bool byKey) {
        int showings = 0;
        bool closed = false;
        TBrimDBForm* record = list.ChildForm;
        // A form shown again (the database refused the record) is given up.
        const auto watch = QObject::connect(record, &TBrimDBForm::Shown, record, [&] {
            QTimer::singleShot(0, record, [&] {
                if (++showings == 1) FinishForm(*record, form, mode, finish);
                closed = !record->isVisible();
                if (!closed) record->reject();
            });
        });
        list.ActionList1->UpdateActions();
        if (byKey && mode.key) {
            QApplication::setActiveWindow(main.get());
            list.cxGrid1DBTableView1->setFocus();
            QTest::keyClick(list.cxGrid1DBTableView1, Qt::Key(mode.key));
        } else {
            QAbstractButton* button = ToolButton(list, mode.action);
            EXPECT_TRUE(button && button->isVisible() && button->isEnabled()) << mode.action;
            if (button) QTest::mouseClick(button, Qt::LeftButton);
        }
        QObject::disconnect(watch);
        EXPECT_EQ(showings, 1) << questions.join(" / ").toStdString();
        EXPECT_TRUE(closed) << "the form stayed open";
    }
    void FinishForm(TBrimDBForm& record, const FormCase& form, const ModeCase& mode, Finish finish) {
        QApplication::setActiveWindow(&record);
        if (mode.typed) {
            if (form.codeEditor && (mode.mode == Mode::Insert || mode.mode == Mode::Copy)) {
                QLineEdit* code = record.findChild<DbTextEdit*>(form.codeEditor)->Line();
                code->setFocus();
                code->selectAll();
                QTest::keyClicks(code, mode.mode == Mode::Insert ? "Q1" : "Q2");
            }
            if (mode.mode == Mode::Insert && QString(form.table) == "ACTIVIDADES")
                record.findChild<DbColorBox*>("cxDBColorComboBoxColor")->SetEditValue(65280);
            if (mode.mode == Mode::Insert && QString(form.table) == "PROVINCIAS") {
                QComboBox* country = record.findChild<DbLookupComboBox*>("ComboBoxPais")->ComboBox();
                country->setFocus();
                QTest::keyClick(country, Qt::Key_Down);   // the first country
            }
            QLineEdit* name = record.findChild<DbTextEdit*>("cxDBTextEditNombre")->Line();
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, mode.typed);
        }
        QWidget* focused = QApplication::focusWidget();
        QWidget* target = focused && record.isAncestorOf(focused) ? focused : &record;
        switch (finish) {
        case Finish::ClickOk:
        case Finish::ClickCancel: {
            QPushButton* button = Button(record, finish == Finish::ClickOk ? "Aceptar" : "Cancelar");
            ASSERT_TRUE(button);
            EXPECT_TRUE(button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
            break;
        }
        case Finish::Enter: {
            // Enter in a field moves on to the next one and keeps what was typed; on the
            // default button it presses it.
            if (target != &record && !qobject_cast<QPushButton*>(target)) {
                QTest::keyClick(target, Qt::Key_Return);
                EXPECT_TRUE(record.isVisible());
                EXPECT_NE(QApplication::focusWidget(), target) << "Enter moves on";
            }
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

TEST_F(RecordForms, EveryFormAndOperationEndsAsTheUserAsked) {
    const QString cleanUp = "DELETE FROM %1 WHERE Nombre IN ('Semilla', 'Nuevo', 'Cambiado', 'Copia')";
    for (const FormCase& form : kForms) {
        main->Action(form.command)->trigger();
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        auto* list = active ? qobject_cast<TBrimDBFormList*>(active->widget()) : nullptr;
        ASSERT_TRUE(list) << form.command;
        int run = 0;
        for (const ModeCase& mode : kModes) {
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
                list->ActionRefrescar->trigger();
                list->FinishLoading();
                const QStringList before = Names(*list);
                ASSERT_TRUE(before.contains("Semilla"));
                list->cxGrid1DBTableView1->FocusRow(int(before.indexOf("Semilla")));
                questions.clear();

                Operate(*list, form, mode, finish, byKey);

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
        Execute(cleanUp.arg(form.table));
        main->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
}

}  // namespace
