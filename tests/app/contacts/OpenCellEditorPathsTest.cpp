// Every grid that edits in its cells, with a cell open and typed into, then each way a
// person goes on from there: the typing ends up stored in the cell it was typed in, or,
// after Escape, nowhere; nothing else changes. Clicks go to the visible widgets and each key
// to whatever has the keyboard at that moment, as the window system sends them.
#include "app/config/ConfigurationCommand.h"
#include "app/shell/BuiltInstallation.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "records/UnitFrameCampos.h"
#include "shell/MessageDlg.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditors.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/GridView.h"
#include "platform/shell/ActionList.h"

#include <QAction>
#include <QLineEdit>
#include <QApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// Each way to go on after typing in an open cell. The same list is run against the additional
// contacts and the configuration's user fields.
enum class Path { Add, OtherCell, TabOk, WindowOk, WindowCancel, EscapeOnce, EscapeTwice, TabSwitch, ViewSwitch, WindowClosed };

struct PathCase {
    Path path;
    const char* name;
    // False only for the two Escape paths.
    bool kept;   // what was typed is stored
};

// The two path tests loop over this table; the user fields skip ViewSwitch because they have no
// cards.
const PathCase kPaths[] = {
    {Path::Add, "another Agregar", true},          {Path::OtherCell, "a click on another row's cell", true},
    {Path::TabOk, "the tab's Aceptar", true},      {Path::WindowOk, "the window's Aceptar", true},
    {Path::WindowCancel, "Cancelar, saving", true}, {Path::EscapeOnce, "Escape once", false},
    {Path::EscapeTwice, "Escape twice", false},     {Path::TabSwitch, "another tab", true},
    {Path::ViewSwitch, "table and cards switched", true}, {Path::WindowClosed, "the window closed, saving", true},
};

// One key click per character, each sent to whatever widget has focus at that moment. A widget
// that takes focus mid-word gets the rest of the word.
void TypeKeys(const QString& text) {
    for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
}
void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

// Clicks a command the way a user would: on its button in a visible toolbar that carries the
// action. An action found only in menus or hidden toolbars fails the assertion.
void ClickCommand(QWidget* window, const char* name) {
    auto* command = window->findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_TRUE(command) << name;
    QWidget* button = nullptr;
    for (QObject* holder : command->associatedObjects())
        if (auto* bar = qobject_cast<QToolBar*>(holder); bar && bar->isVisible()) button = bar->widgetForAction(command);
    ASSERT_TRUE(button && button->isVisible()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Clicks the centre of the tab's header rect, so the tab widget switches as it would on a real
// click.
void ClickTab(QWidget* window, const char* tabsName, const char* pageName) {
    auto* tabs = window->findChild<QTabWidget*>(QString::fromLatin1(tabsName));
    const int tab = tabs->indexOf(window->findChild<QWidget*>(QString::fromLatin1(pageName)));
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab).center());
}

// Answers the save question as `saving` says and notes every message.
class Answers {
public:
    // The responder is installed for the object's whole lifetime and the previous one is restored
    // by the destructor, so an Answers must outlive every dialog it answers.
    Answers() : previous_(SetMessageDlgResponder([this](const MessageDlgRequest& request) {
          said << request.text;
          // Plain Ok messages are acknowledged. Any other dialog, the save question included, is
          // answered Yes or No according to `saving`.
          if (request.buttons == MsgButtons::Ok) return int(mrOk);
          return saving ? int(mrYes) : int(mrNo);
      })) {}
    ~Answers() { SetMessageDlgResponder(previous_); }
    // Defaults to Yes. WhenInFront sets it to false before cancelling a window the steps left
    // open.
    bool saving = true;
    // The text of every dialog, in order.
    QStringList said;

private:
    MessageDlgResponder previous_;
};

// Opens a fresh connection per call on the installation's data file, so it reads only what was
// stored, not the form's pending edits.
QVariant Peek(const BuiltInstallation& desk, const QString& sql) {
    Connection db;
    EXPECT_TRUE(db.openSqliteFile(desk.folder.dataFile("DB.mdb")));
    return db.scalar(sql);
}

// Stops at the first failing statement and reports its error text.
void Execute(const BuiltInstallation& desk, const QStringList& statements) {
    Connection db;
    ASSERT_TRUE(db.openSqliteFile(desk.folder.dataFile("DB.mdb")));
    for (const QString& sql : statements) ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
}

// Runs `steps` in the modal window `window` once it is the one in front; a window the steps
// leave open is cancelled without saving.
void WhenInFront(QWidget* window, Answers& answers, const std::function<void()>& steps, const std::function<void()>& open) {
    bool ran = false;
    // A timer stands in for the person. `open` blocks inside the modal window's event loop, and
    // the timer's ticks are delivered from inside that loop.
    QTimer person;
    person.callOnTimeout([&] {
        // Acts only once this very window is the active modal one, so other modal dialogs such as
        // messages do not start the steps. `ran` keeps it to one run.
        if (ran || QApplication::activeModalWidget() != window) return;
        ran = true;
        // Makes the window active, so focus-based key sending reaches it.
        QApplication::setActiveWindow(window);
        steps();
        // Nothing more to do if the steps closed the window.
        if (!window->isVisible()) return;
        // Cancel without saving: the save question, if asked, gets No.
        answers.saving = false;
        // The configuration window's cancel button has a different object name from the contact
        // form's.
        QTest::mouseClick(window->findChild<QPushButton*>(window->objectName() == "FormConfiguracion" ? "ButtonCancelar"
                                                                                                   : "cxButtonCancelar"),
                          Qt::LeftButton);
    });
    // Ticks every 5 ms. It is started before open(), which does not return until the modal window
    // closes.
    person.start(5);
    open();
    // Fails if the window never became the active modal one.
    EXPECT_TRUE(ran);
}

// --- the contact form's "Contactos adicionales" -------------------------------------

const char* const kAdditional =
    "SELECT GROUP_CONCAT(row, ';') FROM (SELECT Nombre || '|' || IFNULL(Contacto, '') || '|' || IFNULL(Ciudad, '') || '|' || "
    "IFNULL(ID_CONTACTOS_TIPOS, '') AS row FROM CONTACTOS WHERE ParentID = 7 ORDER BY Nombre)";

struct ContactStart {
    const char* name;
    // True: a new additional contact added with the insert command, with a name typed. False: the
    // Contacto field of the stored contact "Ana Uno".
    bool newRow;   // "Agregar contacto", then a name; or a stored contact's Contacto
};

// Reaches the additional contacts of an open form. Rows and columns are always looked up through
// the table; the index built from the table's model is then used on either view.
class AdditionalContactsAt {
public:
    AdditionalContactsAt(TBrimDBFormClientes& form, bool cards) : form_(form), cards_(cards) {}
    GridView& Table() const { return *form_.cxGridDBTableViewContactos; }
    GridCardView& Cards() const { return *form_.cxGridDBCardViewContactos; }
    // Searches the Nombre column row by row; returns -1 when the name is absent.
    int RowOf(const QString& name) const {
        for (int row = 0; row < Table().model()->rowCount(); ++row)
            if (Table().model()->index(row, Table().ColumnOfField("Nombre")).data().toString() == name) return row;
        return -1;
    }
    // A click on the cell of `field` of the contact named `name`, in the view shown.
    void ClickCell(const QString& name, const char* field) const {
        const int row = RowOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        const QModelIndex cell = Table().model()->index(row, Table().ColumnOfField(field));
        // The card view is clicked when cards_ is set, using the same table index.
        QAbstractItemView& view = cards_ ? static_cast<QAbstractItemView&>(Cards()) : Table();
        ASSERT_TRUE(view.isVisible());
        // Scrolled first, so the cell's visualRect lies inside the viewport and the click lands on
        // it.
        view.scrollTo(cell);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(cell).center());
    }

    // Whether a cell editor of either view still takes the keys.
    bool EditorOpen() const {
        // Only widgets inside a viewport count as editors; focus on the view itself does not.
        const QWidget* focus = QApplication::focusWidget();
        return focus && (Table().viewport()->isAncestorOf(focus) || Cards().viewport()->isAncestorOf(focus));
    }

private:
    TBrimDBFormClientes& form_;
    bool cards_;
};

// The form at a laptop's size on its additional contacts, as a table or as cards, as the
// user gets there: the tab clicked, then the view's command if it shows the other view.
AdditionalContactsAt ShowAdditionalContacts(TBrimDBFormClientes& form, bool cards) {
    // A fixed 1440×900 size, so which columns are in sight does not depend on the default window
    // size.
    form.resize(1440, 900);
    ClickTab(&form, "cxPageControl1", "cxTabSheetContactos");
    // The Vista action is checked when cards are shown. It is clicked only when the current view
    // differs from the one wanted.
    if (form.findChild<QAction*>("dxBarButtonVista")->isChecked() != cards) ClickCommand(&form, "dxBarButtonVista");
    return AdditionalContactsAt(form, cards);
}

// Each pass builds its own installation in `desk` and resets it at the end, so the next pass
// starts from a new database.
class OpenCellEditorPaths : public ::testing::Test {
protected:
    std::unique_ptr<BuiltInstallation> desk;

    // Seeds firm 7 with two additional contacts (keys 8 and 9, ParentID 7), opens the contact list
    // and focuses the firm. Returns null when no contact list became the active subwindow.
    TBrimDBFormListClientes* OpenContacts(const char* language = "Español") {
        desk = std::make_unique<BuiltInstallation>();
        desk->Start(QString::fromUtf8(language));
        Execute(*desk, {"INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (7, 'Empresa Uno')",
                        "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ParentID) VALUES (8, 'Ana Uno', 7)",
                        "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ParentID) VALUES (9, 'Ana Dos', 7)"});
        desk->main->Action("ActionListClientes")->trigger();
        QMdiSubWindow* active = desk->main->MdiArea()->activeSubWindow();
        auto* list = active ? qobject_cast<TBrimDBFormListClientes*>(active->widget()) : nullptr;
        if (!list) return nullptr;
        list->ActionRefrescar->trigger();
        const GridView& grid = *list->cxGrid1DBTableView1;
        // The firm's row is found by name rather than by position.
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            if (grid.model()->index(row, grid.ColumnOfField("Nombre")).data().toString() == "Empresa Uno")
                list->cxGrid1DBTableView1->FocusRow(row);
        // Updates the actions so the edit action is enabled for the focused row.
        list->ActionList1->UpdateActions();
        return list;
    }

    // The form of "Empresa Uno" as the list's Modificar opens it; `steps` run once it is in
    // front, and a form they leave open is cancelled.
    void EditFirm(Answers& answers, const std::function<void(TBrimDBFormClientes&)>& steps) {
        TBrimDBFormListClientes* list = OpenContacts();
        ASSERT_TRUE(list);
        // The list's ChildForm is the contact form the edit action shows.
        TBrimDBFormClientes& form = *static_cast<TBrimDBFormClientes*>(list->ChildForm.data());
        WhenInFront(&form, answers, [&] { steps(form); }, [&] { list->DataSetEdit1->trigger(); });
    }
};

// Crosses both views, both ways of starting to type, and every path: 2 × 2 × 10 = 40 passes, each
// on a new installation.
TEST_F(OpenCellEditorPaths, TheAdditionalContactsKeepWhatWasTypedWhereItWasTyped) {
    const ContactStart starts[] = {{"a new contact", true}, {"a stored contact's field", false}};
    for (const bool cards : {false, true})
        for (const ContactStart& start : starts)
            for (const PathCase& path : kPaths) {
                SCOPED_TRACE(std::string(cards ? "cards, " : "table, ") + start.name + ", " + path.name);
                TBrimDBFormListClientes* list = OpenContacts();
                ASSERT_TRUE(list);
                // Snapshot of the firm's additional contacts, each as
                // Nombre|Contacto|Ciudad|class, in name order.
                const QString before = Peek(*desk, kAdditional).toString();
                // A total count of contacts, to catch rows added anywhere.
                const int contactsBefore = Peek(*desk, "SELECT COUNT(*) FROM CONTACTOS").toInt();
                Answers answers;
                bool questionAsked = false;
                bool openAfterEscape = false;
                TBrimDBFormClientes& form = *static_cast<TBrimDBFormClientes*>(list->ChildForm.data());
                WhenInFront(&form, answers, [&] {
                    AdditionalContactsAt grid = ShowAdditionalContacts(form, cards);
                    if (start.newRow) {
                        // Adds a new row in the shown view; the keys typed next go to the focused
                        // widget, and the expected rows below show them landing as its name.
                        ClickCommand(&form, "dxBarDBNavInsert3");
                        TypeKeys("Ana Tres");
                    } else {
                        grid.ClickCell("Ana Uno", "Contacto");
                        TypeKeys("Contacto A");
                    }
                    // The count of questions so far, so only questions raised by this path count.
                    const int asked = int(answers.said.count("¿Desea guardar los cambios?"));
                    switch (path.path) {
                    case Path::Add: ClickCommand(&form, "dxBarDBNavInsert3"); break;
                    case Path::OtherCell:
                        // A cell of another row, typed into and committed with Return. The first
                        // row's typing must still be kept, and Sevilla stored on Ana Dos.
                        grid.ClickCell("Ana Dos", "Ciudad");
                        TypeKeys("Sevilla");
                        Key(Qt::Key_Return);
                        break;
                    case Path::TabOk: ClickCommand(&form, "dxBarDBNavPost3"); break;
                    // Nothing here: the Aceptar click below ends this path.
                    case Path::WindowOk: break;
                    case Path::WindowCancel:
                        // Cancel with `saving` still true, so the save question is answered Yes.
                        QTest::mouseClick(form.findChild<QPushButton*>("cxButtonCancelar"), Qt::LeftButton);
                        break;
                    case Path::EscapeOnce:
                        Key(Qt::Key_Escape);
                        // After one Escape the form must still be up with no editor focused.
                        openAfterEscape = form.isVisible() && !grid.EditorOpen();
                        break;
                    case Path::EscapeTwice:
                        Key(Qt::Key_Escape);
                        openAfterEscape = form.isVisible() && !grid.EditorOpen();
                        // The second Escape reaches the form itself; the checks below expect no
                        // save question on this path.
                        Key(Qt::Key_Escape);
                        break;
                    case Path::TabSwitch:
                        // Away to Notas and back to Contactos.
                        ClickTab(&form, "cxPageControl1", "cxTabSheetNotas");
                        ClickTab(&form, "cxPageControl1", "cxTabSheetContactos");
                        break;
                    case Path::ViewSwitch: ClickCommand(&form, "dxBarButtonVista"); break;
                    case Path::WindowClosed: form.close(); break;
                    }
                    questionAsked = answers.said.count("¿Desea guardar los cambios?") > asked;
                    // Any path that leaves the form open ends with Aceptar.
                    if (form.isVisible()) QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
                }, [&] { list->DataSetEdit1->trigger(); });

                QString expected = before;
                // The firm's rows in name order, with Ana Tres between Ana Dos and Ana Uno.
                if (path.kept && start.newRow) expected = "Ana Dos|||;Ana Tres|||;Ana Uno|||";
                if (path.kept && !start.newRow) expected = "Ana Dos|||;Ana Uno|Contacto A||";
                // Applied on top of either start, since the Sevilla edit is made in both.
                if (path.path == Path::OtherCell) expected.replace("Ana Dos|||", "Ana Dos||Sevilla|");
                EXPECT_EQ(Peek(*desk, kAdditional).toString(), expected);
                // Only a kept new row adds a contact.
                EXPECT_EQ(Peek(*desk, "SELECT COUNT(*) FROM CONTACTOS").toInt(),
                          contactsBefore + (path.kept && start.newRow ? 1 : 0));
                // Every path ends with the form closed.
                EXPECT_FALSE(form.isVisible());
                if (path.path == Path::EscapeOnce || path.path == Path::EscapeTwice) {
                    EXPECT_TRUE(openAfterEscape) << "the first Escape closes the cell alone, and all of it";
                }
                if (path.path == Path::WindowCancel || path.path == Path::WindowClosed) {
                    EXPECT_TRUE(questionAsked) << "what was typed is a change";
                }
                if (path.path == Path::EscapeTwice) {
                    EXPECT_FALSE(questionAsked) << "nothing is left changed";
                }
                // The required-fields message would mean a row with empty required fields reached
                // the save.
                EXPECT_FALSE(answers.said.contains("Todos los campos son obligatorios.")) << answers.said.join('/').toStdString();
                // Ends the installation so the next pass starts afresh.
                desk.reset();
            }
}

// A new contact not stored yet, its first additional contact typed, then "Add contact"
// again: the contact is stored first, then the additional one under it.
TEST_F(OpenCellEditorPaths, AnotherAddOnANewContactStoresTheContactAndWhatWasTyped) {
    // Starts in English with no rows seeded. The form is opened by the list's insert action for a
    // new contact.
    desk = std::make_unique<BuiltInstallation>();
    desk->Start("English");
    desk->main->Action("ActionListClientes")->trigger();
    QMdiSubWindow* active = desk->main->MdiArea()->activeSubWindow();
    auto* list = active ? qobject_cast<TBrimDBFormListClientes*>(active->widget()) : nullptr;
    ASSERT_TRUE(list);
    Answers answers;
    TBrimDBFormClientes& form = *static_cast<TBrimDBFormClientes*>(list->ChildForm.data());
    WhenInFront(&form, answers, [&] {
        form.resize(1440, 900);
        // Typed into whatever the new form has focused; the final count expects it to become the
        // contact's name.
        TypeKeys("Firm Two");
        ClickTab(&form, "cxPageControl1", "cxTabSheetContactos");
        ClickCommand(&form, "dxBarDBNavInsert3");
        TypeKeys("Ann One");
        // The second insert must store the contact, then the typed additional contact under it.
        // The query checks this while the form is still open.
        ClickCommand(&form, "dxBarDBNavInsert3");
        EXPECT_EQ(Peek(*desk, "SELECT GROUP_CONCAT(Nombre, ',') FROM (SELECT c.Nombre FROM CONTACTOS c JOIN CONTACTOS p "
                              "ON c.ParentID = p.ID_CONTACTOS WHERE p.Nombre = 'Firm Two')").toString(),
                  "Ann One");
        // Any question from here on gets No.
        answers.saving = false;
        Key(Qt::Key_Escape);   // the new card
        Key(Qt::Key_Escape);   // the form
    }, [&] {
        list->ActionList1->UpdateActions();
        list->DataSetInsert1->trigger();
    });
    EXPECT_FALSE(form.isVisible());
    // Both rows remain even though the form was left with Escape and no save: both were stored
    // before that.
    EXPECT_EQ(Peek(*desk, "SELECT COUNT(*) FROM CONTACTOS WHERE Nombre IN ('Firm Two', 'Ann One')").toInt(), 2);
    desk.reset();
}

// A cell that refuses its text keeps it, open, and whatever the user did waits: the window's
// Aceptar says why and leaves the form as it was; the text mended, Aceptar stores it.
TEST_F(OpenCellEditorPaths, ARefusedCellStaysOpenWithItsTextAndTheWindowWaits) {
    for (const bool cards : {false, true}) {
        SCOPED_TRACE(cards ? "cards" : "table");
        TBrimDBFormListClientes* list = OpenContacts();
        ASSERT_TRUE(list);
        Answers answers;
        TBrimDBFormClientes& form = *static_cast<TBrimDBFormClientes*>(list->ChildForm.data());
        WhenInFront(&form, answers, [&] {
            AdditionalContactsAt grid = ShowAdditionalContacts(form, cards);
            // The birth-date cell of Ana Uno (key 8), with an impossible date typed into it.
            grid.ClickCell("Ana Uno", "Nacimiento");
            TypeKeys("45/45/45");
            // Aceptar must refuse: one message, the form still up, the editor still open with the
            // bad text.
            QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
            ASSERT_EQ(answers.said.size(), 1);
            EXPECT_TRUE(answers.said[0].startsWith("La fecha introducida no es válida.")) << answers.said[0].toStdString();
            EXPECT_TRUE(form.isVisible());
            ASSERT_TRUE(grid.EditorOpen()) << "the refused text stays open for mending";
            auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            ASSERT_TRUE(line);
            EXPECT_EQ(line->text(), "45/45/45");
            // selectAll then typing replaces the whole text.
            line->selectAll();
            TypeKeys("01/02/03");
            QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
            EXPECT_FALSE(form.isVisible());
        }, [&] { list->DataSetEdit1->trigger(); });
        // "01/02/03" is read day first: day 01, month 02, year 03, stored as 2003-02-01.
        EXPECT_EQ(Peek(*desk, "SELECT Nacimiento FROM CONTACTOS WHERE ID_CONTACTOS = 8").toString(), "2003-02-01 00:00:00");
        desk.reset();
    }
}

// Cards, a card row typed into, then the table: the table's current cell is the one typed
// into, in sight, and an editor opening on it opens in sight too; a click on the table's
// empty area then takes the keyboard but gives it no cell, so the letters typed next change
// nothing.
TEST_F(OpenCellEditorPaths, AfterTheViewSwitchTheCellBeingEditedIsTheCurrentOne) {
    // The same steps in Spanish and in English.
    for (const char* language : {"Español", "English"}) {
        SCOPED_TRACE(language);
        TBrimDBFormListClientes* list = OpenContacts(language);
        ASSERT_TRUE(list);
        Answers answers;
        TBrimDBFormClientes& form = *static_cast<TBrimDBFormClientes*>(list->ChildForm.data());
        WhenInFront(&form, answers, [&] {
            form.resize(1440, 900);
            ClickTab(&form, "cxPageControl1", "cxTabSheetContactos");
            // The test requires this tab to show cards first.
            ASSERT_TRUE(form.findChild<QAction*>("dxBarButtonVista")->isChecked()) << "the cards come first";
            AdditionalContactsAt cards(form, true);
            GridView& table = cards.Table();
            cards.ClickCell("Ana Uno", "Observaciones");
            TypeKeys("Obs2");
            ClickCommand(&form, "dxBarButtonVista");
            // Lets work queued by the switch finish before the table's current index is read.
            QApplication::processEvents();
            const QModelIndex current = table.currentIndex();
            EXPECT_EQ(table.FieldNameOf(current.column()), "Observaciones");
            EXPECT_EQ(current.row(), cards.RowOf("Ana Uno"));
            EXPECT_TRUE(table.viewport()->rect().contains(table.visualRect(current).center())) << "in sight";
            // Scrolls to the row's first column, so the current cell may leave the viewport; the
            // next key must bring it back into sight.
            table.scrollTo(table.model()->index(current.row(), 0));   // the user looks elsewhere
            // One letter opens an editor on the current cell.
            TypeKeys("x");
            ASSERT_TRUE(cards.EditorOpen());
            EXPECT_TRUE(table.viewport()->rect().contains(QApplication::focusWidget()->geometry().center()))
                << "the editor opens in sight";
            // Escape closes that editor; the stored Obs2 below shows the "x" went nowhere.
            Key(Qt::Key_Escape);

            // A point 10 pixels below the last row's bottom, using the first row's height for the
            // last row's. The assertion makes sure that point is inside the viewport.
            const int below = table.rowViewportPosition(table.model()->rowCount() - 1) + table.rowHeight(0) + 10;
            ASSERT_LT(below, table.viewport()->height());
            QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(20, below));
            // The table itself takes focus, not a cell editor.
            EXPECT_EQ(QApplication::focusWidget(), &table);
            TypeKeys("Cl");
            EXPECT_FALSE(cards.EditorOpen()) << "no cell took the letters";

            QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
        }, [&] { list->DataSetEdit1->trigger(); });
        // The other additional contact fields are unchanged, so "Cl" went nowhere.
        EXPECT_EQ(Peek(*desk, kAdditional).toString(), "Ana Dos|||;Ana Uno|||");
        EXPECT_EQ(Peek(*desk, "SELECT Observaciones FROM CONTACTOS WHERE ID_CONTACTOS = 8").toString(), "Obs2");
        EXPECT_EQ(answers.said, QStringList());
        desk.reset();
    }
}

// Every column of the contacts' stored rows but `skipped` and the time each save stamps, quoted,
// for telling that nothing else changed.
std::string RowsBut(const BuiltInstallation& desk, const QString& skipped) {
    QStringList quoted;
    for (const QString& column : Peek(desk, "SELECT GROUP_CONCAT(name, ',') FROM pragma_table_info('CONTACTOS')").toString().split(','))
        if (column != skipped && column != "LastModificationTime") quoted << "quote(" + column + ")";
    // One string for contacts 7, 8 and 9, in key order.
    return Peek(desk, "SELECT GROUP_CONCAT(row, ';') FROM (SELECT " + quoted.join(" || '|' || ") +
                          " AS row FROM CONTACTOS WHERE ID_CONTACTOS IN (7, 8, 9) ORDER BY ID_CONTACTOS)")
        .toString().toStdString();
}

// Whether `cell` lies whole in the part of `view` the user sees.
bool InSight(const QAbstractItemView& view, const QModelIndex& cell) {
    // The whole visualRect must lie inside the viewport, not just its centre.
    return view.viewport()->rect().contains(view.visualRect(cell));
}

// Table to cards and back, from a cell of the first, a middle and the last column (out of
// sight until clicked), with its editor open or only the cell chosen: the view shown has that
// field of that record as its current cell, in sight, and the keys typed next, each sent to
// whatever has the keyboard, go into it; Aceptar stores them once and nothing else. An editor
// left open is stored by the switch, once.
TEST_F(OpenCellEditorPaths, AfterTheViewSwitchTypingGoesOnInTheSameField) {
    struct Column {
        const char* where;
        const char* field;
        const char* typedBefore;   // with the editor open before the switch
        // For the class column the cell shows a name while the row stores a key: "Prov" typed
        // after the switch ends up stored as 3.
        const char* shownBefore;   // what the cell shows after the switch, then
        const char* typedAfter;
        const char* stored;
    };
    const Column columns[] = {
        {"the first column", "ID_CONTACTOS_TIPOS", "Cl", "Cliente", "Prov", "3"},
        {"a middle column", "Ciudad", "Sev", "Sev", "Toledo", "Toledo"},
        {"the last column", "Observaciones", "Obs", "Obs", "Obs2", "Obs2"},
    };
    // 2 directions × 3 columns × editor open or not = 12 passes.
    for (const bool toCards : {true, false})
        for (const Column& column : columns)
            for (const bool editorOpen : {true, false}) {
                SCOPED_TRACE(std::string(toCards ? "table to cards, " : "cards to table, ") + column.where +
                             (editorOpen ? ", editor open" : ", cell chosen"));
                std::string othersBefore;
                Answers answers;
                EditFirm(answers, [&](TBrimDBFormClientes& form) {
                    // Snapshot taken inside the form, before anything is typed.
                    othersBefore = RowsBut(*desk, column.field);
                    // Starts in the view opposite to the one switched to.
                    AdditionalContactsAt from = ShowAdditionalContacts(form, !toCards);
                    GridView& table = from.Table();
                    const int row = from.RowOf("Ana Uno");
                    const QModelIndex cell = table.model()->index(row, table.ColumnOfField(column.field));
                    const QHeaderView& header = *table.horizontalHeader();
                    std::vector<QString> shown;
                    // The visible fields in visual order, used to check which column is first and
                    // which is last.
                    for (int visual = 0; visual < header.count(); ++visual)
                        if (!header.isSectionHidden(header.logicalIndex(visual))) shown.push_back(table.FieldNameOf(header.logicalIndex(visual)));
                    // The address comparison picks out the first and last entries of `columns`.
                    if (&column == &columns[0]) {
                        ASSERT_EQ(shown.front(), column.field);
                    }
                    if (&column == &columns[2]) {
                        ASSERT_EQ(shown.back(), column.field);
                        // When switching to cards, the last column must lie out of sight in the
                        // table at this window size.
                        ASSERT_FALSE(toCards && InSight(table, cell)) << "out of sight until the user goes there";
                    }

                    // Clicking another record's cell first means the next click changes the row,
                    // which chooses the cell without opening its editor.
                    from.ClickCell("Ana Dos", column.field);   // from another record: no editor opens
                    from.ClickCell("Ana Uno", column.field);
                    // Only then does typing open the editor.
                    if (editorOpen) TypeKeys(column.typedBefore);
                    ASSERT_EQ(from.EditorOpen(), editorOpen);
                    ClickCommand(&form, "dxBarButtonVista");
                    QApplication::processEvents();

                    QAbstractItemView& to = toCards ? static_cast<QAbstractItemView&>(from.Cards()) : table;
                    ASSERT_TRUE(to.isVisible());
                    // Neither view has an editor open now: the switch committed it.
                    EXPECT_FALSE(from.EditorOpen()) << "the switch stored the editor";
                    if (editorOpen) {
                        // The committed value: for the class column, the prefix shows as the
                        // matched name.
                        EXPECT_EQ(cell.data().toString(), column.shownBefore);
                    }
                    if (toCards) {
                        EXPECT_EQ(from.Cards().currentIndex().row(), row);
                        EXPECT_EQ(from.Cards().CurrentField(), column.field);
                    } else {
                        // In the table, the current index is that very cell.
                        EXPECT_EQ(table.currentIndex(), cell);
                    }
                    EXPECT_TRUE(InSight(to, cell)) << "in sight";
                    EXPECT_TRUE(to.hasFocus()) << "the keyboard stays with the additional contacts";

                    // The first letter alone opens the editor; its position is checked before the
                    // rest is typed.
                    TypeKeys(QString::fromUtf8(column.typedAfter).left(1));
                    ASSERT_TRUE(from.EditorOpen());
                    EXPECT_TRUE(to.viewport()->rect().contains(QApplication::focusWidget()->geometry().center()))
                        << "the editor opens in sight";
                    TypeKeys(QString::fromUtf8(column.typedAfter).mid(1));
                    QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
                    EXPECT_FALSE(form.isVisible());
                });
                EXPECT_EQ(Peek(*desk, QString("SELECT %1 FROM CONTACTOS WHERE ID_CONTACTOS = 8").arg(column.field)).toString(),
                          column.stored);
                // No other contact got a value in this field.
                EXPECT_EQ(Peek(*desk, QString("SELECT COUNT(*) FROM CONTACTOS WHERE %1 IS NOT NULL AND ID_CONTACTOS <> 8")
                                          .arg(column.field)).toInt(), 0);
                EXPECT_EQ(RowsBut(*desk, column.field), othersBefore) << "no other field changed";
                EXPECT_EQ(answers.said, QStringList());
                desk.reset();
            }
}

// Right after a switch, from a cell of the first column or of the last (the table scrolled to
// it), a click at the centre of any cell the user sees makes that very cell the current one, in
// either view.
TEST_F(OpenCellEditorPaths, AClickAfterTheViewSwitchTakesTheCellUnderThePointer) {
    for (const bool toCards : {true, false})
        for (const char* from : {"ID_CONTACTOS_TIPOS", "Observaciones"}) {
            SCOPED_TRACE(std::string(toCards ? "table to cards, from " : "cards to table, from ") + from);
            Answers answers;
            EditFirm(answers, [&](TBrimDBFormClientes& form) {
                AdditionalContactsAt before = ShowAdditionalContacts(form, !toCards);
                AdditionalContactsAt after(form, toCards);
                GridView& table = before.Table();
                QAbstractItemView& shown = toCards ? static_cast<QAbstractItemView&>(before.Cards()) : table;
                const int row = before.RowOf("Ana Dos");
                // Cells of Ana Dos that are in sight in the shown view after the first switch; one
                // round per such cell.
                std::vector<QModelIndex> seen;
                // Round 0 runs before `seen` is filled; later rounds run while cells remain.
                for (int round = 0; round == 0 || round < int(seen.size()); ++round) {
                    // Each round starts from the same cell and switches, so every click is the
                    // first one after a switch.
                    before.ClickCell("Ana Uno", from);
                    ClickCommand(&form, "dxBarButtonVista");
                    if (round == 0)
                        for (int column = 0; column < table.model()->columnCount(); ++column)
                            if (const QModelIndex cell = table.model()->index(row, column);
                                !table.isColumnHidden(column) && !shown.visualRect(cell).isEmpty() && InSight(shown, cell))
                                seen.push_back(cell);
                    ASSERT_FALSE(seen.empty());
                    const QModelIndex cell = seen[size_t(round)];
                    QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, shown.visualRect(cell).center());
                    const QString field = table.FieldNameOf(cell.column());
                    if (toCards) {
                        EXPECT_EQ(after.Cards().currentIndex().row(), row) << field.toStdString();
                        EXPECT_EQ(after.Cards().CurrentField(), field);
                    } else {
                        EXPECT_EQ(table.currentIndex(), cell) << field.toStdString();
                    }
                    // Switches back to the first view for the next round.
                    ClickCommand(&form, "dxBarButtonVista");
                }
            });
            desk.reset();
        }
}

// The card row that typing edits is tinted; after a click beside the cards typing edits none,
// and none is tinted.
TEST_F(OpenCellEditorPaths, BesideTheCardsNoCardRowIsTintedForTyping) {
    Answers answers;
    EditFirm(answers, [&](TBrimDBFormClientes& form) {
        AdditionalContactsAt cards = ShowAdditionalContacts(form, true);
        GridCardView& view = cards.Cards();
        const QModelIndex contact = view.model()->index(cards.RowOf("Ana Uno"), cards.Table().ColumnOfField("Contacto"));
        // Reads one pixel of the viewport's grabbed image.
        const auto shownAt = [&view](const QPoint& point) { return view.viewport()->grab().toImage().pixelColor(point); };
        // 4 pixels inside the top-left corner of the Contacto cell, where the row's tint shows.
        const QPoint inRow = view.visualRect(contact).topLeft() + QPoint(4, 4);
        const QColor base = shownAt(inRow);
        cards.ClickCell("Ana Uno", "Contacto");
        EXPECT_NE(shownAt(inRow), base) << "the row typing edits";
        const QRect last = view.visualRect(view.model()->index(view.model()->rowCount() - 1, 0));
        // Makes sure there is room for a click 20 pixels to the right of the last card.
        ASSERT_LT(last.right() + 20, view.viewport()->width());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(last.right() + 20, last.top() + 20));
        // After the click beside the cards, the pixel is back to its untinted colour.
        EXPECT_EQ(shownAt(inRow), base);
        TypeKeys("Cl");
        EXPECT_FALSE(cards.EditorOpen());
        QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
    });
    EXPECT_EQ(Peek(*desk, kAdditional).toString(), "Ana Dos|||;Ana Uno|||");
    EXPECT_EQ(answers.said, QStringList());
    desk.reset();
}

// A click on the table's current cell opens its editor at once: the letters typed right after
// it go into that cell, none of them taken as a search for another row.
TEST_F(OpenCellEditorPaths, AClickOnTheCurrentCellTakesTheKeysTypedRightAfter) {
    Answers answers;
    EditFirm(answers, [&](TBrimDBFormClientes& form) {
        AdditionalContactsAt table = ShowAdditionalContacts(form, false);
        // The first click makes the cell current; the second click, on the current cell, opens its
        // editor.
        table.ClickCell("Ana Uno", "Ciudad");
        table.ClickCell("Ana Uno", "Ciudad");
        TypeKeys("Toledo");
        QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
    });
    EXPECT_EQ(Peek(*desk, kAdditional).toString(), "Ana Dos|||;Ana Uno||Toledo|");
    EXPECT_EQ(answers.said, QStringList());
    desk.reset();
}

// Tab in a row's last cell goes on to the next row's first cell, and in the last row's to the
// window's next control; on the cards the same past a card's last row. The editor never stays
// on the cell just typed, where the next key would replace what it holds.
TEST_F(OpenCellEditorPaths, TabInTheLastCellMovesOn) {
    for (const bool onCards : {false, true}) {
        SCOPED_TRACE(onCards ? "cards" : "table");
        TBrimDBFormListClientes* list = OpenContacts();
        ASSERT_TRUE(list);
        Answers answers;
        QString lastField;
        TBrimDBFormClientes& form = *static_cast<TBrimDBFormClientes*>(list->ChildForm.data());
        WhenInFront(&form, answers, [&] {
            AdditionalContactsAt grid = ShowAdditionalContacts(form, onCards);
            GridView& table = grid.Table();
            if (onCards) {
                // On cards, the last field comes from the card view's own shown columns; in the
                // table, from the header's visual order.
                lastField = table.FieldNameOf(grid.Cards().ShownColumns().back());
            } else {
                const QHeaderView& header = *table.horizontalHeader();
                for (int visual = 0; visual < header.count(); ++visual)
                    if (!header.isSectionHidden(header.logicalIndex(visual))) lastField = table.FieldNameOf(header.logicalIndex(visual));
            }
            // The first and second rows in model order.
            const QString first = table.model()->index(0, table.ColumnOfField("Nombre")).data().toString();
            const QString second = table.model()->index(1, table.ColumnOfField("Nombre")).data().toString();
            grid.ClickCell(first, lastField.toLatin1().constData());
            TypeKeys("Uno");
            // Tab from the last cell of row 0 must move to row 1 with its first cell open.
            Key(Qt::Key_Tab);
            EXPECT_EQ(table.currentIndex().row(), 1) << "the next row";
            EXPECT_TRUE(grid.EditorOpen()) << "its first cell open for typing";
            // Escape drops that editor, which has nothing typed in it.
            Key(Qt::Key_Escape);
            grid.ClickCell(second, lastField.toLatin1().constData());
            TypeKeys("Dos");
            Key(Qt::Key_Tab);
            // Tab past the last row leaves the grid altogether.
            EXPECT_FALSE(grid.EditorOpen());
            EXPECT_FALSE((onCards ? static_cast<QWidget*>(&grid.Cards()) : &table)->hasFocus()) << "the next control";
            QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
        }, [&] { list->DataSetEdit1->trigger(); });
        ASSERT_FALSE(lastField.isEmpty());
        // Both values end up in the last field; sorted, Dos comes before Uno.
        EXPECT_EQ(Peek(*desk, QString("SELECT GROUP_CONCAT(%1, ',') FROM (SELECT %1 FROM CONTACTOS WHERE ParentID = 7 "
                                      "ORDER BY %1)").arg(lastField)).toString(),
                  "Dos,Uno");
        desk.reset();
    }
}

// An existing contact's Cancelar after an additional contact was stored on the way says that
// it stays, as a new contact's does; what was typed into the contact itself goes.
TEST_F(OpenCellEditorPaths, CancelAfterAnAdditionalContactWasStoredSaysItStays) {
    TBrimDBFormListClientes* list = OpenContacts();
    ASSERT_TRUE(list);
    Answers answers;
    // With `saving` false, the save question is answered No.
    answers.saving = false;
    TBrimDBFormClientes& form = *static_cast<TBrimDBFormClientes*>(list->ChildForm.data());
    WhenInFront(&form, answers, [&] {
        form.resize(1440, 900);
        ClickTab(&form, "cxPageControl1", "cxTabSheetContactos");
        ClickCommand(&form, "dxBarDBNavInsert3");
        TypeKeys("Ana Tres");
        // The tab's post command stores the new additional contact at once.
        ClickCommand(&form, "dxBarDBNavPost3");
        auto* city = form.findChild<DbTextEdit*>("cxDBTextEditCiudad");
        ASSERT_TRUE(city);
        QTest::mouseClick(city->Line(), Qt::LeftButton);
        TypeKeys("Huesca");
        QTest::mouseClick(form.findChild<QPushButton*>("cxButtonCancelar"), Qt::LeftButton);
    }, [&] { list->DataSetEdit1->trigger(); });
    // The save question, answered No, then the notice that what was already stored stays.
    EXPECT_EQ(answers.said, QStringList({QString::fromUtf8("¿Desea guardar los cambios?"),
                                         QString::fromUtf8("Lo que ya se guardó mientras editaba el registro se mantiene "
                                                           "guardado; solo se descarta lo que no se guardó.")}));
    EXPECT_EQ(Peek(*desk, kAdditional).toString(), "Ana Dos|||;Ana Tres|||;Ana Uno|||");
    // The city typed into the firm itself was discarded.
    EXPECT_EQ(Peek(*desk, "SELECT IFNULL(Ciudad, '') FROM CONTACTOS WHERE ID_CONTACTOS = 7").toString(), "");
    desk.reset();
}

// --- the configuration's "Campos adicionales" ---------------------------------------

const char* const kFields =
    "SELECT GROUP_CONCAT(row, ';') FROM (SELECT Tabla || '|' || Campo || '|' || Tipo || '|' || Etiqueta AS row FROM CAMPOS "
    "ORDER BY Campo)";

// The same paths on the configuration's user fields grid: a new field row, or a stored field's
// label edited.
TEST_F(OpenCellEditorPaths, TheUserFieldsKeepWhatWasTypedWhereItWasTyped) {
    for (const bool newRow : {true, false})
        for (const PathCase& path : kPaths) {
            if (path.path == Path::ViewSwitch) continue;   // no cards here
            SCOPED_TRACE(std::string(newRow ? "a new field, " : "a stored field's label, ") + path.name);
            desk = std::make_unique<BuiltInstallation>();
            desk->Start("Español");
            // Two user fields, with matching columns added to CONTACTOS, so the grid has rows
            // CAMPO3 and CAMPO4.
            Execute(*desk, {"INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('CONTACTOS', 'CAMPO3', 'Texto', 'Etiqueta 3')",
                            "INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('CONTACTOS', 'CAMPO4', 'Texto', 'Etiqueta 4')",
                            "ALTER TABLE CONTACTOS ADD COLUMN CAMPO3 VARCHAR(255)",
                            "ALTER TABLE CONTACTOS ADD COLUMN CAMPO4 VARCHAR(255)"});
            const QString before = Peek(*desk, kFields).toString();
            Answers answers;
            bool questionAsked = false;
            bool openAfterEscape = false;
            bool ran = false;
            // RunConfiguration calls back with the configuration window; `ran` confirms the call
            // happened.
            RunConfiguration(*desk->main, [&](TFormConfiguracion& window) {
                ran = true;
                window.resize(1440, 900);
                QApplication::setActiveWindow(&window);
                ClickTab(&window, "PageControl", "cxTabSheetCampos");
                TFrameCampos& frame = *window.FrameCampos;
                GridView& grid = *frame.cxGrid1DBTableViewCampos;
                const auto clickCell = [&grid](const char* campo, const char* field) {
                    for (int row = 0; row < grid.model()->rowCount(); ++row)
                        if (grid.model()->index(row, grid.ColumnOfField("Campo")).data().toString() == campo)
                            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                                              grid.visualRect(grid.model()->index(row, grid.ColumnOfField(field))).center());
                };
                if (newRow) {
                    // Insert, then four cells typed with Tab between them: table, field, type and
                    // label.
                    ClickCommand(&window, "dxBarDBNavInsert1");
                    TypeKeys("CONTACTOS");
                    Key(Qt::Key_Tab);
                    TypeKeys("CAMPO6");
                    Key(Qt::Key_Tab);
                    TypeKeys("Texto");
                    Key(Qt::Key_Tab);
                    TypeKeys("Etiqueta 6");
                } else {
                    clickCell("CAMPO3", "Etiqueta");
                    // Edit mode after the click. End, then 10 Backspaces, delete "Etiqueta 3",
                    // which is 10 characters.
                    ClickCommand(&window, "dxBarDBNavEdit1");
                    Key(Qt::Key_End);
                    for (int i = 0; i < 10; ++i) Key(Qt::Key_Backspace);
                    TypeKeys("Tres nuevo");
                }
                const int asked = int(answers.said.count("¿Desea guardar los cambios?"));
                switch (path.path) {
                case Path::Add: ClickCommand(&window, "dxBarDBNavInsert1"); break;
                case Path::OtherCell:
                    clickCell("CAMPO4", "Etiqueta");
                    TypeKeys("Cuatro");
                    Key(Qt::Key_Return);
                    break;
                case Path::TabOk: ClickCommand(&window, "dxBarDBNavPost1"); break;
                case Path::WindowOk: break;
                case Path::WindowCancel: QTest::mouseClick(window.ButtonCancelar, Qt::LeftButton); break;
                case Path::EscapeOnce:
                    Key(Qt::Key_Escape);
                    // The configuration window must still be up after one Escape.
                    openAfterEscape = window.isVisible();
                    break;
                case Path::EscapeTwice:
                    Key(Qt::Key_Escape);
                    openAfterEscape = window.isVisible();
                    // Answers No if the second Escape asks.
                    answers.saving = false;
                    Key(Qt::Key_Escape);
                    break;
                case Path::TabSwitch:
                    ClickTab(&window, "PageControl", "cxTabSheetDatos");
                    ClickTab(&window, "PageControl", "cxTabSheetCampos");
                    break;
                case Path::ViewSwitch: break;
                case Path::WindowClosed: window.close(); break;
                }
                questionAsked = answers.said.count("¿Desea guardar los cambios?") > asked;
                // Only kept paths press Aceptar.
                if (window.isVisible() && path.kept) QTest::mouseClick(window.ButtonAceptar, Qt::LeftButton);
                // Any question raised after this point, while the window closes, is answered No.
                answers.saving = false;   // what stays unstored is given up
            });
            ASSERT_TRUE(ran);
            QString expected = before;
            // Ordered by Campo, so CAMPO6 comes after CAMPO3 and CAMPO4.
            if (path.kept && newRow)
                expected = "CONTACTOS|CAMPO3|Texto|Etiqueta 3;CONTACTOS|CAMPO4|Texto|Etiqueta 4;CONTACTOS|CAMPO6|Texto|Etiqueta 6";
            if (path.kept && !newRow) expected.replace("Etiqueta 3", "Tres nuevo");
            EXPECT_EQ(Peek(*desk, kFields).toString(), expected);
            // A kept new field also adds its column to CONTACTOS.
            EXPECT_EQ(Peek(*desk, "SELECT COUNT(*) FROM pragma_table_info('CONTACTOS') WHERE name = 'CAMPO6'").toInt(),
                      path.kept && newRow ? 1 : 0);
            if (path.path == Path::EscapeOnce || path.path == Path::EscapeTwice) {
                EXPECT_TRUE(openAfterEscape) << "the first Escape closes the cell alone, and all of it";
            }
            if (path.path == Path::WindowCancel || path.path == Path::WindowClosed) {
                EXPECT_TRUE(questionAsked) << "what was typed is a change";
            }
            // This check is made only for the stored label.
            if (path.path == Path::EscapeTwice && !newRow) {
                EXPECT_FALSE(questionAsked) << "nothing is left changed";
            }
            // The required-fields message only counts against paths that keep what was typed.
            EXPECT_FALSE(answers.said.contains("Todos los campos son obligatorios.") && path.kept)
                << answers.said.join('/').toStdString();
            desk.reset();
        }
}

}  // namespace
