/*
 * ContactsAtWork works the contacts list the way a person does: it opens the list through the main
 * window's action, clicks visible tool buttons, types into editors and waits for the rows before
 * reading them. The constructor opens the list and refreshes it. Focus and Shown find a row by its
 * exact name. Edit focuses a row, then hands a list of steps to ShowingSteps, which runs one step
 * each time the modal contact form shows and presses OK after it. The shared checks below build on
 * these helpers, and their callers supply functions that read and write the database.
 */
#include "app/contacts/ContactsAtWork.h"

#include "shell/FileDialogs.h"
#include "notes/RichTextCommands.h"
#include "notes/UnitFormArticulos.h"
#include "platform/editors/DataEditors.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "platform/shell/ActionList.h"
#include "records/UnitFormGenericQuery.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

// The active subwindow after the action is taken as the list; if there is none, or it is not a
// contacts list, list_ stays null and Refresh is skipped. The other members use list_ without
// checking it.
ContactsAtWork::ContactsAtWork(TFormMain& main) : main_(main) {
    main_.Action("ActionListClientes")->trigger();
    QMdiSubWindow* active = main_.MdiArea()->activeSubWindow();
    list_ = active ? qobject_cast<TBrimDBFormListClientes*>(active->widget()) : nullptr;
    EXPECT_TRUE(list_) << "the contacts list opens";
    if (list_) Refresh();
}

// Actions are updated before the click so the refresh button's state matches the list's current
// state when it is clicked.
void ContactsAtWork::Refresh() {
    list_->ActionList1->UpdateActions();
    Click(list_->ActionRefrescar);
    WaitForRows();
}

// A server's rows come while the window goes on: the person waits until they are all shown,
// in their order, before reading or clicking one.
void ContactsAtWork::WaitForRows() const {
    // The wait ends only when the query has every row and the model has arranged them; after 20
    // seconds it records a failure but returns, so callers go on with whatever rows are shown.
    const GridView& grid = *list_->cxGrid1DBTableView1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return list_->QueryMaster->isFullyLoaded() && grid.Model()->IsArranged(); }, 20000))
        << "the list's rows came";
}

// Only the first row whose Nombre equals name exactly is clicked, so with duplicate names the
// earlier row wins; the result is false when no row matches or when the click did not move the
// focus to that row.
bool ContactsAtWork::Focus(const QString& name) {
    WaitForRows();
    GridView& grid = *list_->cxGrid1DBTableView1;
    const int column = grid.ColumnOfField(QStringLiteral("Nombre"));
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        if (grid.model()->index(row, column).data().toString() == name) {
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(row, column)).center());
            return grid.FocusedRow() == row;
        }
    return false;
}

// When no row has that name, the placeholder text "<no row name>" is returned so a failed
// comparison shows which name was missing.
QString ContactsAtWork::Shown(const QString& name, const QString& field) const {
    WaitForRows();
    GridView& grid = *list_->cxGrid1DBTableView1;
    const int column = grid.ColumnOfField(QStringLiteral("Nombre"));
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        if (grid.model()->index(row, column).data().toString() == name)
            return grid.model()->index(row, grid.ColumnOfField(field)).data().toString();
    return QStringLiteral("<no row %1>").arg(name);
}

namespace {

// Runs the steps on the modal form, one each time it is given to the user: when it shows,
// and when a refused save keeps it open.
class ShowingSteps : public QObject {
public:
    // The form is not owned: the filter lives only as long as the Edit call that creates it on the
    // stack.
    ShowingSteps(QDialog* form, std::vector<ContactsAtWork::Step> steps) : form_(form), steps_(std::move(steps)) {
        form->installEventFilter(this);
    }
    // This is true only if every step was used and the form never showed again after the last one.
    // For example, with two steps and a first save refused, step one runs and OK leaves the form
    // open, then step two runs and OK closes it, so the result is true.
    bool RanExactly() const { return next_ == steps_.size() && !extraShowing_; }

protected:
    // The step is deferred to the next event-loop pass so it runs once the form is shown and its
    // modal loop is running; returning false lets the Show event still reach the form.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { runNextStep(); });
        return false;
    }

private:
    // The cast assumes the watched dialog is a contact form; Edit only passes the list's child
    // form.
    void runNextStep() {
        auto* form = static_cast<TBrimDBFormClientes*>(form_);
        // A form hidden before the timer fired needs no step.
        if (!form->isVisible()) return;
        if (next_ == steps_.size()) {
            // A save that keeps failing: the form goes without its save question, which
            // would keep it open again.
            extraShowing_ = true;
            // The close-query handler is replaced with one that does nothing, so reject closes the
            // form without asking anything.
            form->OnCloseQuery = [](bool&) {};
            form->reject();
            return;
        }
        // The window a modal form opens over may still be taking its activation back from the
        // last form: the new one is the active window, as a window manager makes it.
        QApplication::setActiveWindow(form);
        // next_ is advanced before the step runs, so a step that shows the form again from inside
        // itself moves on to the following step.
        steps_[next_++](*form);
        // OK is pressed only when the step itself did not close the form.
        if (form->isVisible()) ContactsAtWork::Accept(form);
        // A form still open after OK means the save was refused; the next step then runs on the
        // following pass, or the form is rejected when no steps are left.
        if (form->isVisible()) QTimer::singleShot(0, this, [this] { runNextStep(); });
    }

private:
    QDialog* form_;
    std::vector<ContactsAtWork::Step> steps_;
    size_t next_ = 0;
    bool extraShowing_ = false;
};

}  // namespace

// No form opens when the name cannot be focused. RanExactly is read as soon as the click returns,
// so every showing of the form has to happen within that click.
bool ContactsAtWork::Edit(const QString& name, std::vector<Step> steps) {
    if (!Focus(name)) return false;
    ShowingSteps showings(list_->ChildForm, std::move(steps));
    list_->ActionList1->UpdateActions();
    Click(list_->DataSetEdit1);
    return showings.RanExactly();
}

// Only visible QToolButtons tied to the action are clicked, never push buttons or menu entries,
// and only the first such button is used. When none is found, a failure is recorded and the action
// is not triggered.
void ContactsAtWork::Click(QAction* action) {
    for (QObject* user : action->associatedObjects())
        if (auto* button = qobject_cast<QToolButton*>(user); button && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no visible button for " << action->objectName().toStdString();
}

// The fatal assertion returns only from this helper, so the caller continues without the click.
void ContactsAtWork::Click(QWidget* form, const char* actionName) {
    QAction* action = form->findChild<QAction*>(QString::fromLatin1(actionName));
    ASSERT_TRUE(action) << actionName;
    Click(action);
}

// The tab is changed by clicking the tab bar at the centre of its tab rather than by setting the
// index, so the change follows the path a user's click takes. The index is -1 when the page is not
// in cxPageControl1.
void ContactsAtWork::ShowTab(TBrimDBFormClientes& form, const char* page) {
    auto* tabs = form.findChild<QTabWidget*>(QStringLiteral("cxPageControl1"));
    const int tab = tabs->indexOf(form.findChild<QWidget*>(QString::fromLatin1(page)));
    ASSERT_GE(tab, 0) << page;
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab).center());
}

// Selecting everything after the click makes the typed text replace what the editor already held.
void ContactsAtWork::Type(QWidget* form, const char* editorName, const QString& text) {
    auto* editor = form->findChild<DbTextEdit*>(QString::fromLatin1(editorName));
    ASSERT_TRUE(editor) << editorName;
    QTest::mouseClick(editor->Line(), Qt::LeftButton);
    editor->Line()->selectAll();
    QTest::keyClicks(editor->Line(), text);
}

// The OK button has to exist and be visible before it is clicked.
void ContactsAtWork::Accept(QWidget* form) {
    auto* ok = form->findChild<QPushButton*>(QStringLiteral("cxButtonAceptar"));
    ASSERT_TRUE(ok && ok->isVisible());
    QTest::mouseClick(ok, Qt::LeftButton);
}

// This must be called before the command that opens the window, because the timer fires inside
// that window's modal loop. Comparing against the modal widget recorded beforehand makes a command
// that opened nothing fail instead of acting on the older window.
void ContactsAtWork::InNextModal(const std::function<void(QWidget& window)>& step) {
    QWidget* before = QApplication::activeModalWidget();
    QTimer::singleShot(0, [step, before] {
        QWidget* window = QApplication::activeModalWidget();
        ASSERT_TRUE(window && window != before) << "no new window opened";
        step(*window);
    });
}

// Contact 1 holds one note and one document, and contact 2 holds none. The detail checks edit
// contact 2, so contact 1's rows show that saving one contact leaves another's details alone.
QStringList TwoContactsWithDetailsOfKeyOne() {
    return {QString::fromUtf8("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (1, 'Talleres Ruiz'), (2, 'Lucía Gómez')"),
            "INSERT INTO CONTACTOS_NOTAS (ID_CONTACTOS_NOTAS, ID_CONTACTOS, TXT) VALUES (1, 1, 'Pedido anual')",
            "INSERT INTO CONTACTOS_DOCUMENTOS (ID_CONTACTOS_DOCUMENTOS, ID_CONTACTOS, Nombre) VALUES (1, 1, 'tarifa.pdf')"};
}

// Each addition has a label, a step that adds one detail row to the open form, a query for the
// stored value, and the value expected.
std::vector<DetailAddition> DetailAdditions(const QString& document) {
    return {
        {"notes",
         [](TBrimDBFormClientes& form) {
             ContactsAtWork::ShowTab(form, "cxTabSheetNotas");
             ContactsAtWork::InNextModal([](QWidget& window) {
                 auto* editor = qobject_cast<TFormArticulos*>(&window);
                 ASSERT_TRUE(editor);
                 QTest::keyClicks(editor->GetRichEdit(), "Llamar el lunes");
                 ContactsAtWork::Click(editor->Commands().Action("dxBarButtonSave"));
             });
             ContactsAtWork::Click(&form, "dxBarDBNavInsert1");
         },
         "SELECT TXT FROM CONTACTOS_NOTAS WHERE ID_CONTACTOS = 2", "Llamar el lunes"},
        {"documents",
         [document](TBrimDBFormClientes& form) {
             ContactsAtWork::ShowTab(form, "cxTabSheetDocumentos");
             // The file dialog answers with the given path without showing anything; the previous
             // responder is put back after the click, since Click records failures without
             // returning early.
             const FileDialogResponder before = SetFileDialogResponder([document](const FileDialogRequest&) { return document; });
             ContactsAtWork::Click(&form, "dxBarDBNavInsert2");
             SetFileDialogResponder(before);
         },
         "SELECT Nombre FROM CONTACTOS_DOCUMENTOS WHERE ID_CONTACTOS = 2", QFileInfo(document).fileName()},
        {"additional contacts",
         [](TBrimDBFormClientes& form) {
             ContactsAtWork::ShowTab(form, "cxTabSheetContactos");
             ContactsAtWork::Click(&form, "dxBarDBNavInsert3");
             // The name is typed into whatever widget has the focus, so this step relies on the
             // insert putting the focus in the new row's editor.
             QWidget* editor = QApplication::focusWidget();
             ASSERT_TRUE(editor) << "the new contact's name is open for typing";
             QTest::keyClicks(editor, "Ana Ruiz");
             ContactsAtWork::Click(&form, "dxBarDBNavPost3");
         },
         "SELECT Nombre FROM CONTACTOS WHERE ParentID = 2", "Ana Ruiz"},
    };
}

void ExpectDetailRowsStoredWhileEditing(ContactsAtWork& desk, const std::function<QString(const QString& sql)>& peek,
                                        const std::function<QStringList()>& messages) {
    QTemporaryDir dir;
    const QString document = dir.filePath("pedido.txt");
    QFile file(document);
    // The document is written with content so the file added is not empty.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("100 tornillos") > 0);
    file.close();
    const QString name = QString::fromUtf8("Lucía Gómez");
    int edit = 0;
    for (const DetailAddition& addition : DetailAdditions(document)) {
        // Each edit gets a different phone, from "976 00 00 1" to "976 00 00 3", so each check
        // proves that particular save happened and did not just keep the previous value.
        const QString phone = QStringLiteral("976 00 00 %1").arg(++edit);
        // Each edit has a single step, so a refused save shows the form a second time and makes
        // Edit return false.
        EXPECT_TRUE(desk.Edit(name, {[&](TBrimDBFormClientes& form) {
                                  ContactsAtWork::Type(&form, "cxDBTextEditTelefono", phone);
                                  addition.add(form);
                              }}))
            << addition.grid;
        EXPECT_EQ(messages(), QStringList()) << addition.grid;
        EXPECT_EQ(peek(addition.storedSql), addition.stored) << addition.grid;
        EXPECT_EQ(peek("SELECT Telefono FROM CONTACTOS WHERE ID_CONTACTOS = 2"), phone) << addition.grid;
        EXPECT_EQ(desk.Shown(name, "Telefono"), phone) << addition.grid;
    }
    EXPECT_EQ(peek("SELECT TXT FROM CONTACTOS_NOTAS WHERE ID_CONTACTOS_NOTAS = 1"), "Pedido anual");
    EXPECT_EQ(peek("SELECT Nombre FROM CONTACTOS_DOCUMENTOS WHERE ID_CONTACTOS_DOCUMENTOS = 1"), "tarifa.pdf");
}

QStringList ContactsToSearch() {
    return {QString::fromUtf8("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Ciudad) VALUES (1, 'José Núñez', 'Logroño'), "
                              "(2, 'JOSE NUNEZ', 'Ávila'), (3, 'María Peña', 'Zaragoza'), (4, 'Maria Pena Villarejo', 'Álava'), "
                              "(5, 'Talleres Ávila', 'Teruel')")};
}

namespace {

// "Buscar..." with `text` typed and sent with Return, in every field or only `fields` chosen
// through "Búsqueda avanzada": the names the list shows then, sorted.
QStringList NamesFound(ContactsAtWork& desk, const QString& text, const QStringList& fields) {
    bool closed = false;
    // The step is set up before ActionBuscar is clicked, so it runs in the search window that the
    // click opens.
    ContactsAtWork::InNextModal([&](QWidget& shown) {
        auto* window = qobject_cast<TFormGenericQuery*>(&shown);
        ASSERT_TRUE(window);
        if (!fields.isEmpty()) {
            // A click on the label is what switches the window to the advanced search and its
            // field list.
            QTest::mouseClick(window->LabelBusqueda, Qt::LeftButton);
            ASSERT_TRUE(window->Advanced());
            // Every field starts chosen: a click on each of the others leaves it out.
            QListWidget* list = window->ListBoxFields;
            for (int i = 0; i < list->count(); ++i) {
                // Row i of the list is taken to be FieldNames[i], so a field is matched by that
                // name and not by the text shown.
                if (fields.contains(window->FieldNames[i])) continue;
                // Scrolling first puts the item on screen, so its rectangle can be clicked.
                list->scrollToItem(list->item(i));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
            }
            for (int i = 0; i < list->count(); ++i)
                ASSERT_EQ(list->item(i)->isSelected(), fields.contains(window->FieldNames[i])) << window->FieldNames[i].toStdString();
        }
        QTest::keyClicks(window->EditFields, text);
        QTest::keyClick(window->EditFields, Qt::Key_Return);
        // After 20 seconds a window still open is rejected, so the test goes on and closed stays
        // false for the check below.
        closed = QTest::qWaitFor([&] { return !window->isVisible(); }, 20000);
        if (!closed) window->reject();
    });
    ContactsAtWork::Click(desk.List(), "ActionBuscar");
    EXPECT_TRUE(closed) << "rows were found: the window closes";
    // The names are sorted, so the grid's own order has no effect on the comparison.
    desk.List()->FinishLoading();
    GridView* grid = desk.List()->cxGrid1DBTableView1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid->Model()->IsArranged(); }, 20000));
    QStringList names;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        names << grid->model()->index(row, grid->ColumnOfField("Nombre")).data().toString();
    names.sort();
    return names;
}

}  // namespace

void ExpectSearchesFindTheSameContacts(ContactsAtWork& desk) {
    const struct {
        const char* text;
        QStringList fields;   // the fields searched; empty: every one offered
        QStringList found;    // by name, sorted
    } cases[] = {
        {"jose", {}, {"JOSE NUNEZ", QString::fromUtf8("José Núñez")}},                 // accents and case
        {"NÚÑEZ", {}, {QString::fromUtf8("José Núñez")}},                               // ñ is a letter of its own
        {"maria pena", {}, {"Maria Pena Villarejo"}},                                 // several words, as typed
        {"avila", {}, {"JOSE NUNEZ", QString::fromUtf8("Talleres Ávila")}},             // any field
        {"avila", {"Ciudad"}, {"JOSE NUNEZ"}},                                        // only the town
        {"LOGROÑO", {"Nombre", "Ciudad"}, {QString::fromUtf8("José Núñez")}},
    };
    // The trace shows the text and the chosen fields, since the same text can appear in several
    // cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.fields.join(u',').toStdString());
        EXPECT_EQ(NamesFound(desk, QString::fromUtf8(c.text), c.fields), c.found);
    }
}

void ExpectSearchesShowWhatTheDatabaseHolds(ContactsAtWork& desk, const std::function<void(const QString& sql)>& execute) {
    // More contacts than a list's first rows, all before the ones searched for by name: the list
    // sorted by name reads those first, and the ones searched for after them, by their keys.
    execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) WITH RECURSIVE s(n) AS (SELECT 10 UNION ALL"
            " SELECT n + 1 FROM s WHERE n < 1009) SELECT n, 'Aa Relleno' FROM s");
    GridView* grid = desk.List()->cxGrid1DBTableView1;
    QHeaderView* header = grid->horizontalHeader();
    const int name = grid->ColumnOfField("Nombre");
    // A header click changes the sort, so the header is clicked up to three times until the list
    // is sorted ascending by name; the assertions below catch a sort that never settled.
    for (int click = 0; click < 3 && (grid->Model()->SortColumn() != name || grid->Model()->SortOrder() != Qt::AscendingOrder); ++click)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(name) + header->sectionSize(name) / 2, header->height() / 2));
    ASSERT_EQ(grid->Model()->SortColumn(), name);
    ASSERT_EQ(grid->Model()->SortOrder(), Qt::AscendingOrder);
    // Arranged in a pass away from the window, as the rows of many thousands are.
    const int rowsAtOnce = DatasetModel::RowsAtOnce();
    DatasetModel::RowsAtOnce() = 1;
    const struct {
        const char* name;
        const char* written;   // by another program, once the list has read every contact
        QStringList found;
    } cases[] = {
        {"nothing written", "", {"JOSE NUNEZ", QString::fromUtf8("José Núñez")}},
        {"a contact found renamed", "UPDATE CONTACTOS SET Nombre = 'Jose Colega' WHERE ID_CONTACTOS = 2",
         {"Jose Colega", QString::fromUtf8("José Núñez")}},
        {"a contact renamed to be found", "UPDATE CONTACTOS SET Nombre = 'Josefa Peña' WHERE ID_CONTACTOS = 3",
         {"Jose Colega", "Josefa Peña", QString::fromUtf8("José Núñez")}},
    };
    // The cases build on each other: case two renames contact 2, which stays renamed in case
    // three, so "Jose Colega" is expected there too. Talleres Ávila is focused before each search
    // to show that the search moves the focus.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desk.Refresh();
        desk.List()->FinishLoading();
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Model()->IsArranged(); }, 20000));
        ASSERT_TRUE(desk.Focus(QString::fromUtf8("Talleres Ávila"))) << "a contact chosen before the search";
        // An empty string means the database is not changed for that case.
        if (*c.written) execute(QString::fromUtf8(c.written));
        EXPECT_EQ(NamesFound(desk, "jose", {}), c.found);
        EXPECT_EQ(grid->FocusedRow(), 0) << "the first contact found in the list's order is chosen";
        // The dataset's current record has to be the grid's first row, not just the highlighted
        // one.
        EXPECT_EQ(desk.List()->QueryMaster->value("Nombre"), grid->model()->index(0, name).data());
    }
    // A filter that shows none of the contacts found, cleared once they are: the first of them
    // in the list's order is chosen then.
    desk.Refresh();
    desk.List()->FinishLoading();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Model()->IsArranged(); }, 20000));
    QLineEdit* filter = desk.List()->cxGrid1FilterBox;
    // "Teruel" leaves only Talleres Ávila visible, so the search for "jose" finds nothing the
    // filter lets through.
    QTest::keyClicks(filter, "Teruel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Model()->IsArranged() && grid->model()->rowCount() == 1; }, 20000));
    EXPECT_EQ(NamesFound(desk, "jose", {}), QStringList());
    // Ctrl+A and Backspace clear the filter as a user would. The three rows left afterwards are
    // the three contacts the last search found.
    QTest::keyClick(filter, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(filter, Qt::Key_Backspace);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Model()->IsArranged() && grid->model()->rowCount() == 3; }, 20000));
    EXPECT_EQ(grid->FocusedRow(), 0) << "the first contact found, once the filter shows it";
    EXPECT_EQ(desk.List()->QueryMaster->value("Nombre"), grid->model()->index(0, name).data());
    DatasetModel::RowsAtOnce() = rowsAtOnce;
}
