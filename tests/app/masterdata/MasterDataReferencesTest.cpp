// Master data that other records name, deleted, copied, made anew or given another code or
// name through its list windows with the mouse and the keyboard, in Spanish and in Catalan,
// then judged by what every contact, province and event names afterwards, as the sqlite3
// tool reads them: a class by its number, a country and a province by name, a province's
// country by code, an event's activity by its colour.
#include "app/Keyboard.h"
#include "app/TypingAfterCommand.h"
#include "app/shell/BuiltInstallation.h"
#include "app/masterdata/WhileModal.h"
#include "peers/RunProgram.h"
#include "config/UnitFormEmpresas.h"
#include "records/UnitTBrimDBForm.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DbLookupComboBox.h"
#include "platform/data/Dataset.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "shell/StoredColor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr qint64 kMeetingColour = 14772545;   // "Reunión", activity 2, named by an event

// Lucía's class (6), country and province are in use; class 7, Borduria and Zante are not.
// Pep holds class 9, which no language names: a number still held.
const char* const kRecords =
    "INSERT INTO CONTACTOS_TIPOS (ID_IDIOMAS, ID_CONTACTOS_TIPOS, Nombre) VALUES "
    "('ES', 6, 'Distribuidor'), ('CA', 6, 'Distribuïdor'), ('ES', 7, 'Mayorista'), ('CA', 7, 'Majorista');"
    "INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'XA', 'Arcadia'), ('ES', 'XB', 'Borduria');"
    "INSERT INTO PROVINCIAS (ID_IDIOMAS, ID_PAISES, ID_PROVINCIAS, Nombre) VALUES "
    "('ES', 'XA', 'X01', 'Ítaca'), ('ES', 'XA', 'X02', 'Zante');"
    "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ID_CONTACTOS_TIPOS, Pais, Provincia) VALUES "
    "(1, 'Lucía Gil', 6, 'Arcadia', 'Ítaca'), (2, 'Pep Roca', 9, NULL, NULL);"
    "INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Color, Opciones, Estado) VALUES "
    "('Reunión de ventas', '2024-03-06 09:00:00', '2024-03-06 10:00:00', 0, 14772545, 2, 0);";

// What every record names, by the name each language gives it ('-' for nothing, '+' between
// two names of one reference).
const char* const kReferences =
    "SELECT 'contact', c.Nombre, "
    "  COALESCE((SELECT GROUP_CONCAT(Nombre, '+') FROM CONTACTOS_TIPOS t WHERE t.ID_CONTACTOS_TIPOS = c.ID_CONTACTOS_TIPOS "
    "            AND t.ID_IDIOMAS = 'ES'), '-'), "
    "  COALESCE((SELECT GROUP_CONCAT(Nombre, '+') FROM CONTACTOS_TIPOS t WHERE t.ID_CONTACTOS_TIPOS = c.ID_CONTACTOS_TIPOS "
    "            AND t.ID_IDIOMAS = 'CA'), '-'), "
    "  (SELECT GROUP_CONCAT(p.Nombre, '+') FROM PAISES p WHERE p.Nombre = c.Pais), "
    "  (SELECT GROUP_CONCAT(v.Nombre, '+') FROM PROVINCIAS v JOIN PAISES p ON p.ID_PAISES = v.ID_PAISES "
    "   WHERE v.Nombre = c.Provincia AND p.Nombre = c.Pais) "
    "FROM CONTACTOS c "
    "UNION ALL SELECT 'province', v.Nombre, "
    "  COALESCE((SELECT GROUP_CONCAT(Nombre, '+') FROM PAISES p WHERE p.ID_PAISES = v.ID_PAISES), '-'), '', '', '' "
    "FROM PROVINCIAS v WHERE v.ID_PROVINCIAS = 'X01' "
    "UNION ALL SELECT 'event', e.Asunto, "
    "  COALESCE((SELECT GROUP_CONCAT(Nombre, '+') FROM ACTIVIDADES a WHERE a.Color = e.Color AND a.ID_IDIOMAS = 'ES'), '-'), "
    "  COALESCE((SELECT GROUP_CONCAT(Nombre, '+') FROM ACTIVIDADES a WHERE a.Color = e.Color AND a.ID_IDIOMAS = 'CA'), '-'), "
    "  '', '' FROM EVENTOS e "
    "ORDER BY 1, 2";

enum class Step { Delete, Copy, New, Edit };

struct Table {
    const char* command;
    const char* rows;     // every row of the table, as the judge reads them
};
const Table kClasses{"ActionListClientesClases",
                     "SELECT ID_IDIOMAS, ID_CONTACTOS_TIPOS, Nombre FROM CONTACTOS_TIPOS ORDER BY 1, 2"};
const Table kActivities{"ActionListActividades",
                        "SELECT ID_IDIOMAS, ID_ACTIVIDADES, Nombre, Color FROM ACTIVIDADES ORDER BY 1, 2"};
const Table kCountries{"ActionListPaises", "SELECT ID_IDIOMAS, ID_PAISES, Nombre FROM PAISES ORDER BY 1, 2"};
const Table kProvinces{"ActionListProvincias",
                       "SELECT ID_IDIOMAS, ID_PAISES, ID_PROVINCIAS, Nombre FROM PROVINCIAS ORDER BY 1, 2, 3"};

struct Case {
    const Table* table;
    Step step;
    const char* row;        // the row acted on, by the name the list shows (none for New)
    bool inUse;
    // Delete: the counts the refusal names ("" when the row goes). Copy, New and Edit: the
    // code typed ("" to keep what the form shows).
    const char* said;
    const char* renamed;    // Edit: the name typed, which what names the row then shows
    // The rows the step removes ('*' for any text) or adds ('@' for the language it runs in),
    // as the judge reads them.
    const char* gone;
    const char* added;
};

// In Catalan the classes and activities show their Catalan names; the countries and
// provinces are the same rows in every language.
struct Language { const char* name; const char* code; };
constexpr Language kLanguages[] = {{"Español", "ES"}, {"Català", "CA"}};

const Case kCases[] = {
    // A class that a contact holds stays, said with the count; one nobody holds goes in every language.
    {&kClasses, Step::Delete, "Distribuidor|Distribuïdor", true, "Contactos: 1|Contactes: 1", nullptr, "", ""},
    {&kClasses, Step::Delete, "Mayorista|Majorista", false, "", nullptr, "CA|7|Majorista\nES|7|Mayorista", ""},
    // A copy or a new class takes a number no language's class and no contact holds (Pep's 9).
    {&kClasses, Step::Copy, "Distribuidor|Distribuïdor", true, "", nullptr, "", "@|10|Competidor"},
    {&kClasses, Step::Copy, "Mayorista|Majorista", false, "", nullptr, "", "@|10|Competidor"},
    {&kClasses, Step::New, "", true, "", nullptr, "", "@|10|Competidor"},
    // An activity whose colour an event holds stays; one nobody's events hold goes in every language.
    {&kActivities, Step::Delete, "Reunión|Reunió", true, "Eventos: 1|Esdeveniments: 1", nullptr, "", ""},
    {&kActivities, Step::Delete, "Tarea|Tasca", false, "", nullptr, "*|3|*|3329330", ""},
    // A copy starts without colour, and the colour of another activity is refused by name.
    {&kActivities, Step::Copy, "Reunión|Reunió", true, "", nullptr, "", "@|6|Competidor|255"},
    {&kActivities, Step::Copy, "Tarea|Tasca", false, "", nullptr, "", "@|6|Competidor|255"},
    {&kActivities, Step::New, "", true, "", nullptr, "", "@|6|Competidor|255"},
    // A country that provinces and contacts name stays; a province a contact names stays.
    {&kCountries, Step::Delete, "Arcadia|Arcadia", true, "Provincias: 2, Contactos: 1|Províncies: 2, Contactes: 1", nullptr, "", ""},
    {&kCountries, Step::Delete, "Borduria|Borduria", false, "", nullptr, "ES|XB|Borduria", ""},
    {&kCountries, Step::Copy, "Arcadia|Arcadia", true, "XC", nullptr, "", "ES|XC|Competidor"},
    {&kCountries, Step::New, "", false, "XC", nullptr, "", "ES|XC|Competidor"},
    {&kProvinces, Step::Delete, "Ítaca|Ítaca", true, "Contactos: 1|Contactes: 1", nullptr, "", ""},
    {&kProvinces, Step::Delete, "Zante|Zante", false, "", nullptr, "ES|XA|X02|Zante", ""},
    {&kProvinces, Step::Copy, "Ítaca|Ítaca", true, "X03", nullptr, "", "ES|XA|X03|Competidor"},
    // A new code or name is followed by every record that names the row, in every language.
    {&kClasses, Step::Edit, "Distribuidor|Distribuïdor", true, "11", nullptr, "*|6|*", "CA|11|Distribuïdor\nES|11|Distribuidor"},
    {&kCountries, Step::Edit, "Arcadia|Arcadia", true, "XD", "Arcàdia", "ES|XA|Arcadia", "ES|XD|Arcàdia"},
    {&kProvinces, Step::Edit, "Ítaca|Ítaca", true, "", "Itaca Nova", "ES|XA|X01|Ítaca", "ES|XA|X01|Itaca Nova"},
};

// One of two texts split by '|': the Spanish one or the Catalan one.
QString InLanguage(const char* both, bool catalan) {
    const QString text = QString::fromUtf8(both);
    return text.section(u'|', catalan ? 1 : 0, catalan ? 1 : 0);
}

class Installation : public BuiltInstallation {
public:
    QString Read(const QString& sql) {
        const ProgramResult r = runProgram("sqlite3", {"-batch", folder.dataFile("DB.mdb"), sql});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out.trimmed();
    }
};

// A click on the cell, then keys one at a time to what has the focus.
void Type(DataEditor& editor, const QString& text) {
    QTest::mouseClick(editor.Control(), Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text) {
        QWidget* focused = QApplication::focusWidget();
        if (c.unicode() < 0x80) QTest::keyClicks(focused, QString(c));
        else QTest::sendKeyEvent(QTest::Click, focused, Qt::Key_unknown, QString(c), Qt::NoModifier);   // an accented key
    }
}

void ClickRow(TBrimDBFormList& list, const QString& name) {
    GridView* grid = list.cxGrid1DBTableView1;
    const int column = grid->ColumnOfField("Nombre");
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const QModelIndex cell = grid->model()->index(row, column);
        if (cell.data().toString() != name) continue;
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        return;
    }
    ADD_FAILURE() << "no row " << name.toStdString();
}

void ChooseColour(DbColorBox& box, const QColor& colour) {
    const auto previous = DbColorBox::SetColorChooser([colour](QWidget*, const QColor&) { return colour; });
    QTest::mouseClick(box.Button(), Qt::LeftButton);
    DbColorBox::SetColorChooser(previous);
}

// The new row's fields filled in and stored; a colour another activity has is tried first.
void FillNewRow(TBrimDBForm& form, const Case& c, Installation& app) {
    QApplication::setActiveWindow(&form);
    auto* ok = form.findChild<QPushButton*>("ButtonAceptar");
    if (QString code = QString::fromUtf8(c.said); !code.isEmpty())
        Type(*form.findChild<DataEditor*>("cxDBTextEditCodigo"), code);
    Type(*form.findChild<DataEditor*>("cxDBTextEditNombre"), "Competidor");
    if (auto* colour = form.findChild<DbColorBox*>("cxDBColorComboBoxColor")) {
        EXPECT_TRUE(colour->EditValue().isNull()) << "a copy keeps no colour";
        ChooseColour(*colour, ColorFromStored(kMeetingColour));
        app.folder.messages.clear();
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(form.isVisible()) << "a colour another activity has";
        ASSERT_EQ(app.folder.messages.size(), 1u);
        EXPECT_TRUE(app.folder.messages[0].text.contains(QString::fromUtf8("'Reuni")))
            << app.folder.messages[0].text.toStdString();
        ChooseColour(*colour, ColorFromStored(255));
    }
    app.folder.messages.clear();
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible()) << (app.folder.messages.empty() ? std::string()
                                                                   : app.folder.messages[0].text.toStdString());
}

// The row's code and name typed over what the form shows, and stored.
void ChangeRow(TBrimDBForm& form, const Case& c, Installation& app) {
    QApplication::setActiveWindow(&form);
    if (QString code = QString::fromUtf8(c.said); !code.isEmpty())
        Type(*form.findChild<DataEditor*>("cxDBTextEditCodigo"), code);
    if (c.renamed) Type(*form.findChild<DataEditor*>("cxDBTextEditNombre"), QString::fromUtf8(c.renamed));
    app.folder.messages.clear();
    QTest::mouseClick(form.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible()) << (app.folder.messages.empty() ? std::string()
                                                                   : app.folder.messages[0].text.toStdString());
}

TEST(MasterDataReferences, WhatEveryRecordNamesStaysItsOwnThroughDeleteCopyNewAndChange) {
    for (const Language& language : kLanguages) {
        const bool catalan = QString(language.code) == "CA";
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(language.name) + " " + c.table->command + " " + c.row + " step " +
                         std::to_string(int(c.step)));
            auto app = std::make_unique<Installation>();
            app->Read(QString::fromUtf8(kRecords));
            app->Start(QString::fromUtf8(language.name));
            const QString references = app->Read(kReferences), rows = app->Read(c.table->rows);
            app->ClickCommand(c.table->command);
            auto* list = qobject_cast<TBrimDBFormList*>(app->main->MdiArea()->activeSubWindow()->widget());
            ASSERT_NE(list, nullptr);
            list->FinishLoading();
            if (c.step != Step::New) ClickRow(*list, InLanguage(c.row, catalan));
            const char* const commands[] = {"DataSetDelete1", "DataSetCopy", "DataSetInsert1", "DataSetEdit1"};
            const char* command = commands[int(c.step)];
            app->folder.messages.clear();
            bool shown = false;
            WhileModal<TBrimDBForm>([&] { ClickBarCommand(*list, command); }, [&](TBrimDBForm& form) {
                shown = true;
                if (c.step == Step::Edit) return ChangeRow(form, c, *app);
                if (c.step != Step::Delete) return FillNewRow(form, c, *app);
                QTest::mouseClick(form.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
                EXPECT_EQ(form.isVisible(), c.inUse) << "a row in use stays with its form, to be cancelled";
            });
            ASSERT_TRUE(shown);

            QStringList named = references.split(u'\n');
            if (c.renamed) named.replaceInStrings(InLanguage(c.row, false), QString::fromUtf8(c.renamed));
            named.sort();
            QStringList namedNow = app->Read(kReferences).split(u'\n');
            namedNow.sort();
            EXPECT_EQ(namedNow.join(u'\n'), named.join(u'\n')) << "every record names what it named";
            if (c.step == Step::Delete && c.inUse) {
                EXPECT_EQ(app->folder.messages.size(), 1u) << "the refusal, said";
                if (app->folder.messages.empty()) continue;
                const QString said = app->folder.messages[0].text;
                EXPECT_TRUE(said.contains(QString(u'«') + InLanguage(c.row, catalan) + u'»')) << said.toStdString();
                EXPECT_TRUE(said.contains(u'(' + InLanguage(c.said, catalan) + u')')) << said.toStdString();
                EXPECT_EQ(app->folder.messages[0].kind, MsgKind::Warning);
            }
            // The table's rows: those the step removes go, in every language; the new one comes.
            QStringList expected = rows.split(u'\n');
            if (*c.gone) {
                const qsizetype before = expected.size();
                for (const QString& pattern : QString::fromUtf8(c.gone).split(u'\n')) {
                    const QRegularExpression row(QRegularExpression::anchoredPattern(
                        QRegularExpression::escape(pattern).replace(QStringLiteral("\\*"), QStringLiteral(".*"))));
                    expected.removeIf([&](const QString& shown) { return row.match(shown).hasMatch(); });
                }
                EXPECT_LT(expected.size(), before) << "the fixture holds the row deleted";
            }
            if (*c.added) expected << QString::fromUtf8(c.added).replace(u'@', QString::fromLatin1(language.code)).split(u'\n');
            expected.sort();
            QStringList stored = app->Read(c.table->rows).split(u'\n');
            stored.sort();
            EXPECT_EQ(stored.join(u'\n'), expected.join(u'\n'));
            app.reset();
        }
    }
}

}  // namespace

namespace {

void ClickTab(QMdiArea& area, const QString& caption) {
    auto* tabs = area.findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == caption) {
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
            return;
        }
    ADD_FAILURE() << "no tab " << caption.toStdString();
}

QString Cell(TBrimDBFormList& list, const QString& name, const char* field) {
    GridView* grid = list.cxGrid1DBTableView1;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        if (grid->model()->index(row, grid->ColumnOfField("Nombre")).data().toString() == name)
            return grid->model()->index(row, grid->ColumnOfField(field)).data().toString();
    return "<no row>";
}

TBrimDBFormList* ActiveList(Installation& app) {
    QMdiSubWindow* active = app.main->MdiArea()->activeSubWindow();
    return active ? qobject_cast<TBrimDBFormList*>(active->widget()) : nullptr;
}

// The list of the ribbon's `command`, opened by a click, with every row read.
TBrimDBFormList* OpenedList(Installation& app, const char* command) {
    app.ClickCommand(command);
    TBrimDBFormList* list = ActiveList(app);
    if (list) list->FinishLoading();
    return list;
}

}  // namespace

// Contactos stays open while the classes change in their own window, then another user
// deletes a class: the contact form offers the class made meanwhile, the list names it as it
// stands, and a class no longer listed is shown by its number and kept through Aceptar.
TEST(MasterDataLookUps, TheContactsWindowsShowTheClassesAsTheyStand) {
    Installation app;
    app.Read(QString::fromUtf8(kRecords));
    app.Start(QString::fromUtf8("Español"));
    TBrimDBFormList* contacts = OpenedList(app, "ActionListClientes");
    ASSERT_NE(contacts, nullptr);
    EXPECT_EQ(Cell(*contacts, QString::fromUtf8("Lucía Gil"), "ID_CONTACTOS_TIPOS"), "Distribuidor");

    TBrimDBFormList* classes = OpenedList(app, "ActionListClientesClases");
    ASSERT_NE(classes, nullptr);
    WhileModal<TBrimDBForm>([&] { ClickBarCommand(*classes, "DataSetInsert1"); }, [&](TBrimDBForm& form) {
        QApplication::setActiveWindow(&form);
        Type(*form.findChild<DataEditor*>("cxDBTextEditNombre"), "Competidor");
        QTest::mouseClick(form.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    });
    ASSERT_EQ(app.Read("SELECT ID_CONTACTOS_TIPOS FROM CONTACTOS_TIPOS WHERE Nombre = 'Competidor'"), "10");

    // Lucía's form offers the new class; picked from the open list with the keys, it is stored.
    ClickTab(*app.main->MdiArea(), "Contactos");
    ASSERT_EQ(ActiveList(app), contacts);
    ClickRow(*contacts, QString::fromUtf8("Lucía Gil"));
    const auto editLucia = [&](const std::function<void(QComboBox&)>& act) {
        WhileModal<TBrimDBForm>([&] { ClickBarCommand(*contacts, "DataSetEdit1"); }, [&](TBrimDBForm& form) {
            QApplication::setActiveWindow(&form);
            auto* box = form.findChild<DbLookupComboBox*>("cxDBLookupComboBoxTipos");
            ASSERT_NE(box, nullptr);
            act(*box->ComboBox());
            QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
            EXPECT_FALSE(form.isVisible());
        });
    };
    editLucia([](QComboBox& box) {
        EXPECT_EQ(box.currentText(), "Distribuidor");
        EXPECT_GE(box.findText("Competidor"), 0) << "the class made while the contacts were open";
        // The click drops the list down; Escape closes it with the keyboard on the box, whose
        // arrow keys then choose.
        QTest::mouseClick(&box, Qt::LeftButton);
        QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget(),
                        Qt::Key_Escape);
        for (int i = 0; i < box.count() && box.currentText() != "Competidor"; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(box.currentText(), "Competidor");
    });
    EXPECT_EQ(app.Read(QString::fromUtf8("SELECT ID_CONTACTOS_TIPOS FROM CONTACTOS WHERE Nombre = 'Lucía Gil'")), "10");
    EXPECT_EQ(Cell(*contacts, QString::fromUtf8("Lucía Gil"), "ID_CONTACTOS_TIPOS"), "Competidor");

    // Renamed in its window, the class is named anew in the contacts list at once.
    ClickTab(*app.main->MdiArea(), "Clases de contactos");
    ClickRow(*classes, "Competidor");
    WhileModal<TBrimDBForm>([&] { ClickBarCommand(*classes, "DataSetEdit1"); }, [&](TBrimDBForm& form) {
        QApplication::setActiveWindow(&form);
        Type(*form.findChild<DataEditor*>("cxDBTextEditNombre"), "Competidora");
        QTest::mouseClick(form.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
    });
    EXPECT_EQ(Cell(*contacts, QString::fromUtf8("Lucía Gil"), "ID_CONTACTOS_TIPOS"), "Competidora");

    // Another user's program deletes the class: Refrescar shows what Lucía holds, by its
    // number, and her form keeps it through Aceptar.
    app.Read("DELETE FROM CONTACTOS_TIPOS WHERE ID_CONTACTOS_TIPOS = 10");
    ClickTab(*app.main->MdiArea(), "Contactos");
    ClickBarCommand(*contacts, "ActionRefrescar");
    contacts->FinishLoading();
    EXPECT_EQ(Cell(*contacts, QString::fromUtf8("Lucía Gil"), "ID_CONTACTOS_TIPOS"), "10");
    ClickRow(*contacts, QString::fromUtf8("Lucía Gil"));
    editLucia([](QComboBox& box) {
        EXPECT_EQ(box.currentText(), "10");
        EXPECT_LT(box.findText("Competidora"), 0) << "a class no longer stored is no longer offered";
    });
    EXPECT_EQ(app.Read(QString::fromUtf8("SELECT ID_CONTACTOS_TIPOS FROM CONTACTOS WHERE Nombre = 'Lucía Gil'")), "10");
    EXPECT_TRUE(app.folder.messages.empty()) << app.folder.messages.front().text.toStdString();
}

// A class renamed in its window while Contactos, remembered sorted by name, still reads its
// rows: the contacts show the new name, and the contact clicked two pages down stays
// the one highlighted, in view, and the one the commands act on, during the read and once
// every row is in and sorted.
TEST(MasterDataLookUps, AClassChangedWhileTheContactsAreReadKeepsTheContactChosen) {
    Installation app;
    app.Read(QString::fromUtf8(kRecords) +
             "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) "
             "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ID_CONTACTOS_TIPOS, Ciudad) "
             "SELECT i, 'Contacto ' || (i * 7919 % 400000), 6, 'Teruel' FROM n;");
    app.Start(QString::fromUtf8("Español"));
    app.main->resize(1440, 900);
    TBrimDBFormList* classes = OpenedList(app, "ActionListClientesClases");
    ASSERT_NE(classes, nullptr);

    // The contacts remembered sorted by name, which their keys do not follow.
    {
        TBrimDBFormList* contacts = OpenedList(app, "ActionListClientes");
        ASSERT_NE(contacts, nullptr);
        GridView* grid = contacts->cxGrid1DBTableView1;
        QHeaderView* header = grid->horizontalHeader();
        const int nombre = grid->ColumnOfField("Nombre");
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(nombre) + header->sectionSize(nombre) / 2, header->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Model()->SortColumn() == nombre && grid->Model()->IsArranged(); }, 60000));
        app.main->MdiArea()->activeSubWindow()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    app.ClickCommand("ActionListClientes");
    TBrimDBFormList* contacts = ActiveList(app);
    ASSERT_NE(contacts, nullptr);
    GridView* grid = contacts->cxGrid1DBTableView1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->model()->rowCount() > 200; }, 60000));
    // Two pages down, a row in the middle of the view clicked.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(0, 1)).center());
    for (int page = 0; page < 2; ++page) QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    const QModelIndex clicked = grid->indexAt(QPoint(grid->columnViewportPosition(grid->ColumnOfField("Nombre")) + 5,
                                                     grid->viewport()->height() / 2));
    ASSERT_GT(clicked.row(), 20);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(clicked).center());
    const QString chosen = contacts->QueryMaster->value("Nombre").toString();
    ASSERT_EQ(chosen, clicked.data().toString());

    ClickTab(*app.main->MdiArea(), "Clases de contactos");
    ClickRow(*classes, "Distribuidor");
    WhileModal<TBrimDBForm>([&] { ClickBarCommand(*classes, "DataSetEdit1"); }, [&](TBrimDBForm& form) {
        QApplication::setActiveWindow(&form);
        Type(*form.findChild<DataEditor*>("cxDBTextEditNombre"), "Distribuidora");
        ASSERT_FALSE(contacts->QueryMaster->isFullyLoaded()) << "the change comes while the contacts are read";
        QTest::mouseClick(form.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    });
    ClickTab(*app.main->MdiArea(), "Contactos");
    const auto expectChosenInView = [&] {
        EXPECT_EQ(contacts->QueryMaster->value("Nombre").toString(), chosen) << "the record the commands act on";
        const int row = grid->FocusedRow();
        ASSERT_GE(row, 0);
        EXPECT_EQ(grid->model()->index(row, grid->ColumnOfField("Nombre")).data().toString(), chosen) << "the row highlighted";
        EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(grid->currentIndex()))) << "in view";
    };
    expectChosenInView();   // the read still under way
    ASSERT_TRUE(QTest::qWaitFor([&] { return contacts->QueryMaster->isFullyLoaded() && grid->Model()->IsArranged(); }, 60000));
    QCoreApplication::processEvents();

    EXPECT_EQ(Cell(*contacts, QString::fromUtf8("Lucía Gil"), "ID_CONTACTOS_TIPOS"), "Distribuidora");
    expectChosenInView();
}

namespace {

// The values a list box offers, as its list shows them.
QStringList Offered(QComboBox& box) {
    QStringList offered;
    for (int i = 0; i < box.count(); ++i) offered << box.itemText(i);
    return offered;
}

// A click drops the box's list; the name typed there and Enter choose it.
void Choose(QComboBox& box, const QString& name) {
    QTest::mouseClick(&box, Qt::LeftButton);
    ASSERT_TRUE(QApplication::activePopupWidget()) << "the click opens the list";
    Keyboard::Type(name);
    Keyboard::Press(Qt::Key_Return);
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_EQ(box.currentText(), name);
}

// A row of the list made anew (`code` and `name`, `country` chosen when its form asks) or
// renamed, through its form.
void Store(TBrimDBFormList& list, const QString& row, const QString& code, const QString& name, const QString& country,
           const QStringList& countriesOffered = {}) {
    if (!row.isEmpty()) ClickRow(list, row);
    WhileModal<TBrimDBForm>([&] { ClickBarCommand(list, row.isEmpty() ? "DataSetInsert1" : "DataSetEdit1"); },
                            [&](TBrimDBForm& form) {
                                QApplication::setActiveWindow(&form);
                                if (!code.isEmpty()) Type(*form.findChild<DataEditor*>("cxDBTextEditCodigo"), code);
                                if (auto* box = form.findChild<DbLookupComboBox*>("ComboBoxPais")) {
                                    for (const QString& offered : countriesOffered)
                                        EXPECT_TRUE(Offered(*box->ComboBox()).contains(offered)) << offered.toStdString();
                                    EXPECT_FALSE(Offered(*box->ComboBox()).contains("Arcadia")) << "a country renamed";
                                    if (!country.isEmpty()) Choose(*box->ComboBox(), country);
                                }
                                Type(*form.findChild<DataEditor*>("cxDBTextEditNombre"), name);
                                QTest::mouseClick(form.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
                                EXPECT_FALSE(form.isVisible());
                            });
}

}  // namespace

// Countries and provinces made and renamed in their lists while Contactos is open: the
// contact form, the province form's País and the configuration offer them as they stand, by
// their new names only, and what is chosen from them is what the database holds.
TEST(MasterDataLookUps, TheCountryAndProvinceBoxesOfferThePlacesAsTheyStand) {
    Installation app;
    app.Read(QString::fromUtf8(kRecords));
    app.Start(QString::fromUtf8("Español"));
    TBrimDBFormList* contacts = OpenedList(app, "ActionListClientes");
    ASSERT_NE(contacts, nullptr);

    TBrimDBFormList* countries = OpenedList(app, "ActionListPaises");
    ASSERT_NE(countries, nullptr);
    Store(*countries, "", "XR", "Ruritania", "");
    Store(*countries, "Arcadia", "", QString::fromUtf8("Arcàdia"), "");
    TBrimDBFormList* provinces = OpenedList(app, "ActionListProvincias");
    ASSERT_NE(provinces, nullptr);
    Store(*provinces, "", "R01", "Strelsau", "Ruritania", {"Ruritania", QString::fromUtf8("Arcàdia")});
    Store(*provinces, QString::fromUtf8("Ítaca"), "", "Itaca Nova", "", {"Ruritania", QString::fromUtf8("Arcàdia")});
    ASSERT_EQ(app.Read("SELECT ID_PAISES, Nombre FROM PROVINCIAS WHERE ID_PROVINCIAS IN ('R01', 'X01') ORDER BY 1"),
              "XA|Itaca Nova\nXR|Strelsau");

    // Lucía names her places by their new names, offered with the new ones; she moves.
    ClickTab(*app.main->MdiArea(), "Contactos");
    ClickRow(*contacts, QString::fromUtf8("Lucía Gil"));
    WhileModal<TBrimDBForm>([&] { ClickBarCommand(*contacts, "DataSetEdit1"); }, [&](TBrimDBForm& form) {
        QApplication::setActiveWindow(&form);
        QComboBox& country = *form.findChild<DbComboBox*>("ComboBoxPais")->ComboBox();
        QComboBox& province = *form.findChild<DbComboBox*>("ComboBoxProvincia")->ComboBox();
        EXPECT_EQ(country.currentText(), QString::fromUtf8("Arcàdia"));
        EXPECT_EQ(province.currentText(), "Itaca Nova");
        EXPECT_TRUE(Offered(country).contains("Ruritania"));
        EXPECT_FALSE(Offered(country).contains("Arcadia"));
        EXPECT_EQ(Offered(province), QStringList({"Itaca Nova", "Zante"}));
        Choose(country, "Ruritania");
        EXPECT_EQ(Offered(province), QStringList({"Strelsau"}));
        Choose(province, "Strelsau");
        QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_EQ(app.Read(QString::fromUtf8("SELECT Pais, Provincia FROM CONTACTOS WHERE Nombre = 'Lucía Gil'")), "Ruritania|Strelsau");

    // The company's own address, in the configuration opened afterwards.
    WhileModal<TBrimDBForm>([&] { app.ClickCommand("ActionEmpresas"); }, [&](TBrimDBForm& form) {
        QApplication::setActiveWindow(&form);
        auto* window = qobject_cast<TFormConfiguracion*>(&form);
        ASSERT_NE(window, nullptr);
        QComboBox& country = *static_cast<DbComboBox*>(window->Editor("Pais"))->ComboBox();
        QComboBox& province = *static_cast<DbComboBox*>(window->Editor("Provincia"))->ComboBox();
        EXPECT_TRUE(Offered(country).contains("Ruritania"));
        EXPECT_FALSE(Offered(country).contains("Arcadia"));
        Choose(country, QString::fromUtf8("Arcàdia"));
        EXPECT_EQ(Offered(province), QStringList({"Itaca Nova", "Zante"}));
        Choose(province, "Itaca Nova");
        QTest::mouseClick(window->ButtonAceptar, Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_EQ(app.Read("SELECT Pais, Provincia FROM CONFIGURACION"), QString::fromUtf8("Arcàdia|Itaca Nova"));
    EXPECT_TRUE(app.folder.messages.empty()) << app.folder.messages.front().text.toStdString();
}
