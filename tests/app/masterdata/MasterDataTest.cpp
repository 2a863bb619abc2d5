// The master-data lists with their record forms, and the generic search window, over
// the database files the build makes, driven with QtTest's input simulation.
#include "app/QtPrinters.h"
#include "app/shell/BuiltInstallation.h"
#include "app/masterdata/WhileModal.h"
#include "masterdata/UnitBrimDBFormActividades.h"
#include "masterdata/UnitBrimDBFormProvincias.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "records/UnitFormGenericQuery.h"
#include "records/UnitFrameCampos.h"
#include "records/UnitTBrimDBForm.h"
#include "records/UnitTBrimDBFormList.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/Field.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/DbLookupComboBox.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/GridView.h"
#include "platform/shell/ActionList.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QClipboard>
#include <QListWidget>
#include <QRegularExpression>
#include <QMdiArea>
#include <QMessageBox>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

class MasterData : public ::testing::Test, protected BuiltInstallation {
protected:
    TBrimDBFormList* Open(const char* command) {
        main->Action(command)->trigger();
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        return active ? qobject_cast<TBrimDBFormList*>(active->widget()) : nullptr;
    }
    QString View(const QString& sql) {
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        QStringList rows;
        Dataset rowsRead(&db);
        rowsRead.setSql(sql);
        EXPECT_TRUE(rowsRead.open()) << rowsRead.lastError().toStdString();
        for (bool more = rowsRead.first(); more; more = rowsRead.next()) {
            QStringList cells;
            for (int i = 0; i < rowsRead.fieldCount(); ++i) cells << rowsRead.field(i)->asString();
            rows << cells.join(u'|');
        }
        return rows.join(u'\n');
    }
    void Run(const QString& sql) {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
    }
};

QStringList Column(const TBrimDBFormList& list, const char* field) {
    GridView* grid = list.cxGrid1DBTableView1;
    QStringList cells;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        cells << grid->model()->index(row, grid->ColumnOfField(field)).data().toString();
    return cells;
}

void Search(TFormGenericQuery& window, const QString& text) {
    window.EditFields->clear();
    QTest::keyClicks(window.EditFields, text);
    QTest::mouseClick(window.ButtonBuscar, Qt::LeftButton);
}

TEST_F(MasterData, ASearchWithResultsClosesTheWindowAndTheListShowsThem) {
    Start("Español");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->ActionBuscar->isEnabled());
    bool closed = false;
    WhileModal<TFormGenericQuery>([&] { list->ActionBuscar->trigger(); }, [&](TFormGenericQuery& window) {
        // The drawn size, wider only as far as a caption needs.
        EXPECT_EQ(window.height(), 120);
        EXPECT_GE(window.width(), 265);
        EXPECT_GE(window.ButtonBuscar->width(), window.ButtonBuscar->sizeHint().width());
        EXPECT_EQ(window.FieldNames, QStringList({"ID_PAISES", "Nombre"})) << "the columns the grid shows";
        Search(window, "zzzz");
        EXPECT_TRUE(window.isVisible()) << "nothing found: the window stays for another try";
        EXPECT_EQ(list->cxGrid1DBTableView1->model()->rowCount(), 249) << "and the list keeps its rows";
        ASSERT_EQ(folder.messages.size(), 1u) << "and it says so";
        EXPECT_EQ(folder.messages[0].text, QString::fromUtf8("No se ha encontrado ningún registro con ese texto."));
        Search(window, "andorr");
        closed = !window.isVisible();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(Column(*list, "Nombre"), QStringList({"Andorra"}));
    EXPECT_TRUE(list->QueryMaster->sql().contains(":BUSCAR1")) << list->QueryMaster->sql().toStdString();

    // "Refrescar" brings every row back.
    list->ActionRefrescar->trigger();
    list->FinishLoading();
    EXPECT_GT(list->cxGrid1DBTableView1->model()->rowCount(), 200);
}

// A search after a filter shows the rows found that the filter keeps, and says that the
// filter is still applied: the list could stay empty without a word why.
TEST_F(MasterData, ASearchAfterAFilterSaysTheFilterStillApplies) {
    Start("Español");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    QTest::keyClicks(list->cxGrid1FilterBox, "zzz");
    folder.messages.clear();
    WhileModal<TFormGenericQuery>([&] { list->ActionBuscar->trigger(); },
                                  [&](TFormGenericQuery& window) { Search(window, "andorr"); });
    EXPECT_EQ(list->cxGrid1DBTableView1->model()->rowCount(), 0);
    ASSERT_EQ(folder.messages.size(), 1u);
    EXPECT_EQ(folder.messages[0].text,
              QString::fromUtf8("El filtro «zzz» sigue aplicado a los registros encontrados: bórrelo para verlos todos."));
    EXPECT_EQ(folder.messages[0].kind, MsgKind::Information);
    list->cxGrid1FilterBox->clear();
    EXPECT_EQ(Column(*list, "Nombre"), QStringList({"Andorra"}));
}

// Typed without accents or in capitals, a name is found by the filter bar and by the
// search (a LIKE on SQLite) alike; "ñ" is a letter of its own, so "espana" is not "España".
TEST_F(MasterData, TheFilterAndTheSearchLookPastCaseAndAccentsButNotPastEnye) {
    Start("Español");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    struct Case { const char* typed; QStringList found; };
    const Case cases[] = {
        {"belgica", {QString::fromUtf8("Bélgica")}},
        {"BÉLGICA", {QString::fromUtf8("Bélgica")}},
        {"ESPAÑA", {QString::fromUtf8("España")}},
        {"espana", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QTest::keyClick(list->cxGrid1FilterBox, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(list->cxGrid1FilterBox, QString::fromUtf8(c.typed));
        EXPECT_EQ(Column(*list, "Nombre"), c.found);
        list->cxGrid1FilterBox->clear();

        const int every = list->cxGrid1DBTableView1->model()->rowCount();
        WhileModal<TFormGenericQuery>([&] { list->ActionBuscar->trigger(); },
                                      [&](TFormGenericQuery& window) { Search(window, QString::fromUtf8(c.typed)); });
        if (c.found.isEmpty()) EXPECT_EQ(list->cxGrid1DBTableView1->model()->rowCount(), every) << "the list keeps its rows";
        else EXPECT_EQ(Column(*list, "Nombre"), c.found);
        list->ActionRefrescar->trigger();
        list->FinishLoading();
    }
    ASSERT_EQ(folder.messages.size(), 1u) << "only the search that found nothing says so";
    EXPECT_EQ(folder.messages[0].text, QString::fromUtf8("No se ha encontrado ningún registro con ese texto."));
}

// The link and the button share a line: in either language and mode the link's whole
// text shows and ends before the button, whose text shows whole too.
TEST_F(MasterData, TheSearchLinkNeverRunsUnderTheButton) {
    for (const char* language : {"Español", "English"}) {
        Start(language);
        TBrimDBFormList* list = Open("ActionListPaises");
        ASSERT_NE(list, nullptr);
        WhileModal<TFormGenericQuery>([&] { list->ActionBuscar->trigger(); }, [&](TFormGenericQuery& window) {
            for (int mode = 0; mode < 2; ++mode) {
                const QRect link = window.LabelBusqueda->geometry(), button = window.ButtonBuscar->geometry();
                EXPECT_LT(link.right(), button.left()) << language << mode;
                EXPECT_GE(link.width(), window.LabelBusqueda->fontMetrics().horizontalAdvance(window.LabelBusqueda->text()))
                    << language << mode;
                EXPECT_GE(button.width(), window.ButtonBuscar->fontMetrics().horizontalAdvance("Buscar") + 8)
                    << language << mode;
                EXPECT_LE(button.right(), window.width()) << language << mode;
                QTest::mouseClick(window.LabelBusqueda, Qt::LeftButton);
            }
        });
        list->close();
    }
}

TEST_F(MasterData, InEnglishTheLinkOpensTheColumnsAtOnceAndNoConditionSaysSo) {
    Start("English");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    WhileModal<TFormGenericQuery>([&] { list->ActionBuscar->trigger(); }, [&](TFormGenericQuery& window) {
        QLabel* link = window.LabelBusqueda;
        EXPECT_EQ(link->text(), ">> Advanced search");
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_EQ(window.height(), 300) << "the first click opens the column list";
        EXPECT_EQ(link->text(), ">> Normal search");
        EXPECT_EQ(window.ListBoxFields->selectedItems().size(), 2);
        window.ListBoxFields->clearSelection();
        Search(window, "spain");
        EXPECT_TRUE(window.isVisible());
        ASSERT_EQ(folder.messages.size(), 1u);
        EXPECT_EQ(folder.messages[0].text, "You have entered incorrect values.\nTry other values.");
        EXPECT_EQ(folder.messages[0].kind, MsgKind::Error);
        EXPECT_EQ(list->cxGrid1DBTableView1->model()->rowCount(), 249) << "the list keeps its rows";
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_EQ(window.height(), 120);
    });
}

TEST_F(MasterData, InEnglishActivitiesAreTheEnglishRowsAndANewOneIsNumberedAmongThem) {
    Start("English");
    TBrimDBFormList* list = Open("ActionListActividades");
    ASSERT_NE(list, nullptr);
    list->ActionRefrescar->trigger();
    EXPECT_EQ(Column(*list, "ID_IDIOMAS"), QStringList(5, "EN"));
    EXPECT_EQ(Column(*list, "Nombre"), QStringList({"Call", "Meeting", "Task", "Personal", "Other"}));

    const auto create = [&](const QString& name) {
        WhileModal<TBrimDBFormActividades>([&] { list->DataSetInsert1->trigger(); }, [&](TBrimDBFormActividades& form) {
            EXPECT_EQ(form.windowTitle(), "New : Activities");
            QTest::keyClicks(form.cxDBTextEditNombre->Control(), name);
            form.cxDBColorComboBoxColor->SetEditValue(255);
            QTest::mouseClick(form.ButtonAceptar, Qt::LeftButton);
        });
    };
    create("Visit");
    EXPECT_EQ(View("SELECT ID_ACTIVIDADES, ID_IDIOMAS, Nombre, Color FROM ACTIVIDADES WHERE Nombre = 'Visit'"),
              "6|EN|Visit|255");
    EXPECT_EQ(Column(*list, "Nombre").last(), "Visit");

    // Editing addresses the row by its number and its language: the Spanish "Llamada" stays.
    list->cxGrid1DBTableView1->FocusRow(0);
    WhileModal<TBrimDBFormActividades>([&] { list->DataSetEdit1->trigger(); }, [&](TBrimDBFormActividades& form) {
        form.cxDBTextEditNombre->SetEditValue("Phone call");
        QTest::mouseClick(form.ButtonAceptar, Qt::LeftButton);
    });
    EXPECT_EQ(View("SELECT ID_IDIOMAS, Nombre FROM ACTIVIDADES WHERE ID_ACTIVIDADES = 1 AND ID_IDIOMAS IN ('ES', 'EN') "
                   "ORDER BY ID_IDIOMAS"),
              "EN|Phone call\nES|Llamada");

    // A language without activities starts at 1, though every other language has a 1.
    Run("DELETE FROM ACTIVIDADES WHERE ID_IDIOMAS = 'EN'");
    list->ActionRefrescar->trigger();
    create("First");
    EXPECT_EQ(View("SELECT ID_ACTIVIDADES, ID_IDIOMAS FROM ACTIVIDADES WHERE Nombre = 'First'"), "1|EN");
}

// The data layer's messages reach the user in the program's language: an activity
// stored without its colour is refused with the field named as the user reads it.
TEST_F(MasterData, ARequiredFieldLeftEmptyIsNamedInTheUsersLanguage) {
    struct Case { const char* language; const char* message; };
    const Case cases[] = {{"Español", "El campo 'Color' debe tener un valor."},
                          {"English", "The field 'Color' must have a value."},
                          {"Deutsch", "Das Feld 'Color' muss einen Wert haben."}};
    for (const Case& c : cases) {
        Start(c.language);
        Dataset activities(&main->Connection());
        activities.setSql("SELECT * FROM ACTIVIDADES");
        ASSERT_TRUE(activities.open()) << activities.lastError().toStdString();
        ASSERT_TRUE(activities.append());
        activities.setValue("ID_ACTIVIDADES", 99);
        activities.setValue("ID_IDIOMAS", "ES");
        activities.setValue("Nombre", "Sin color");
        EXPECT_FALSE(activities.post()) << c.language;
        EXPECT_EQ(activities.lastError(), QString::fromUtf8(c.message));
        EXPECT_TRUE(activities.lastPostMissedAValue()) << c.language;
    }
}

// OK without a colour, with the mouse: the user is warned which field is missing, named as
// the list heads it, nothing is stored, and the form comes back with the name typed;
// choosing a colour then stores it.
TEST_F(MasterData, AnActivityWithoutAColourIsRefusedAndTheFormKeepsWhatWasTyped) {
    struct Case { const char* language; const char* message; const char* idiom; };
    const Case cases[] = {{"Español", "El campo 'Color' debe tener un valor.", "ES"},
                          {"English", "The field 'Colour' must have a value.", "EN"},
                          {"Deutsch", "Das Feld 'Farbe' muss einen Wert haben.", "DE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        Start(c.language);
        folder.messages.clear();
        TBrimDBFormList* list = Open("ActionListActividades");
        ASSERT_NE(list, nullptr);
        const auto visita = [&](const char* columns) {
            return View(QString("SELECT %1 FROM ACTIVIDADES WHERE Nombre = 'Visita' AND ID_IDIOMAS = '%2'")
                            .arg(QString::fromLatin1(columns), QString::fromLatin1(c.idiom)));
        };
        const auto chooser = DbColorBox::SetColorChooser([](QWidget*, const QColor&) { return QColor(Qt::red); });
        // The form stays in front after the refusal: each step is told apart by the message
        // the refusal records.
        int step = 0;
        QString nameShownAgain, storedWhileRefused;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* form = qobject_cast<TBrimDBFormActividades*>(QApplication::activeModalWidget());
            if (!form || !form->isVisible()) return;
            if (step == 0) {
                step = 1;
                QTest::keyClicks(form->cxDBTextEditNombre->Control(), "Visita");
                QTest::mouseClick(form->ButtonAceptar, Qt::LeftButton);
            } else if (step == 1 && folder.messages.size() == 1) {
                step = 2;
                nameShownAgain = form->cxDBTextEditNombre->EditValue().toString();
                storedWhileRefused = visita("Nombre");
                QTest::mouseClick(form->cxDBColorComboBoxColor->Button(), Qt::LeftButton);
                QTest::mouseClick(form->ButtonAceptar, Qt::LeftButton);
            } else if (step >= 2) {
                step = 3;   // shown a third time: the colour was refused too
                form->reject();
            }
        });
        timer.start();
        list->DataSetInsert1->trigger();
        DbColorBox::SetColorChooser(chooser);
        EXPECT_EQ(step, 2);
        ASSERT_GE(folder.messages.size(), 1u);
        EXPECT_EQ(folder.messages[0].text, c.message);
        EXPECT_EQ(folder.messages[0].kind, MsgKind::Warning) << "a field to fill in, not a fault";
        EXPECT_EQ(folder.messages.size(), 1u);
        EXPECT_EQ(nameShownAgain, "Visita");
        EXPECT_EQ(storedWhileRefused, "");
        EXPECT_EQ(visita("ID_IDIOMAS, Nombre, Color"), QString(c.idiom) + "|Visita|255");
        EXPECT_EQ(Column(*list, "Nombre").last(), "Visita");
        list->close();
    }
}

// Keys sent one after the other as fast as a user types, each to what has the keyboard when
// it arrives, with the program's real message boxes: OK on an activity without a colour is
// refused over its form, which stays in front holding the name; the next keys close the
// warning and go on into the form, a click on the list's "Crear" meanwhile does nothing,
// and no key ever reaches the list behind, so no other activity changes.
TEST_F(MasterData, KeysTypedAtSpeedOverARefusedSaveStayWithTheForm) {
    Start("Español");
    TBrimDBFormList* list = Open("ActionListActividades");
    ASSERT_NE(list, nullptr);
    list->ActionRefrescar->trigger();
    const QString others = View("SELECT * FROM ACTIVIDADES ORDER BY ID_IDIOMAS, ID_ACTIVIDADES");
    const auto chooser = DbColorBox::SetColorChooser([](QWidget*, const QColor&) { return QColor(); });
    const MessageDlgResponder recording = SetMessageDlgResponder({});

    // A key is a character, Enter ('\n') or a click on the list's "Crear" ('+').
    const QString keys = "Act A\n\n+Act B\n\nAct C\n\n";
    QToolButton* create = nullptr;
    for (QObject* user : list->DataSetInsert1->associatedObjects())
        if (auto* button = qobject_cast<QToolButton*>(user); button && button->isVisible()) create = button;
    ASSERT_TRUE(create);
    int next = 0;
    QStringList receivers, formTitles;
    QString nameUnderTheWarning;
    QObject typing;   // the keys not pressed yet go with it
    // Each key is pressed on a timer of its own, due before the key is handled: a window the
    // key opens does not hold back the keys after it, which come as the user types them.
    std::function<void()> press = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && nameUnderTheWarning.isNull())
            if (auto* form = qobject_cast<TBrimDBFormActividades*>(box->parentWidget()); form && form->isVisible())
                nameUnderTheWarning = form->cxDBTextEditNombre->EditValue().toString();
        if (auto* form = qobject_cast<TBrimDBForm*>(modal)) formTitles << form->windowTitle();
        if (next >= keys.size()) return;
        QTimer::singleShot(20, &typing, press);
        if (next == 0 && (!modal || QApplication::activeWindow() != modal)) return;   // the user waits for the form
        const QChar key = keys[next++];
        if (key == u'+') {
            QTest::mouseClick(create, Qt::LeftButton);
            return;
        }
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : modal;
        if (!target) target = QApplication::activeWindow();
        receivers << (target ? target->window()->objectName() + "/" + target->window()->metaObject()->className() : "nothing");
        if (key == u'\n') QTest::keyClick(target, Qt::Key_Return);
        else QTest::keyClick(target, key.toLatin1());
    };
    QTimer::singleShot(20, &typing, press);
    QTimer::singleShot(0, &typing, [&] { QTest::mouseClick(create, Qt::LeftButton); });
    QTimer ending;
    ending.setInterval(20);
    QObject::connect(&ending, &QTimer::timeout, [&] {
        if (next < keys.size()) return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            ending.stop();
            return;
        }
        // The last Enter may leave the warning up, and a click that comes while a save is
        // answered is not taken: the warning is answered and Cancelar clicked again until
        // no window waits.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->done(QMessageBox::Ok);
        } else if (auto* form = qobject_cast<TBrimDBFormActividades*>(modal)) {
            SetMessageDlgResponder([](const MessageDlgRequest&) { return int(mrNo); });
            QTest::mouseClick(form->ButtonCancelar, Qt::LeftButton);
        }
    });
    ending.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return next >= keys.size() && !QApplication::activeModalWidget(); }, 20000));
    SetMessageDlgResponder(recording);
    DbColorBox::SetColorChooser(chooser);

    EXPECT_EQ(nameUnderTheWarning, "Act A") << "the refusal is said over the form, which holds what was typed";
    for (const QString& receiver : receivers)
        EXPECT_FALSE(receiver.contains("BrimDBFormList") || receiver.contains("FormMain")) << receiver.toStdString();
    for (const QString& title : formTitles) EXPECT_EQ(title, "Crear : Actividades");
    EXPECT_EQ(View("SELECT * FROM ACTIVIDADES ORDER BY ID_IDIOMAS, ID_ACTIVIDADES"), others) << "nothing stored, nothing renamed";
}

// The row a list highlights is the record its commands act on, after whatever rebuilt the
// rows: a filter typed and cleared, a search, "Refrescar", a new record, a refused save, a
// delete in a list sorted by a header click (the highlight goes to the row shown after the
// deleted one). Each time the highlighted row is selected and is the list's record,
// "Modificar" opens it, and the name typed there changes that record alone.
TEST_F(MasterData, TheHighlightedRowIsTheRecordTheCommandsActOn) {
    struct List { const char* command; const char* table; const char* key; };
    const List lists[] = {{"ActionListPaises", "PAISES", "ID_PAISES"},
                          {"ActionListActividades", "ACTIVIDADES", "ID_ACTIVIDADES"},
                          {"ActionListProvincias", "PROVINCIAS", "ID_PROVINCIAS"}};
    const auto clickRow = [](GridView& grid, int row) {
        const QModelIndex cell = grid.model()->index(row, grid.ColumnOfField("Nombre"));
        grid.scrollTo(cell);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
    };
    const auto nameOf = [](GridView& grid, int row) {
        return grid.model()->index(row, grid.ColumnOfField("Nombre")).data().toString();
    };
    // The form of a new record, filled with a name the list has not: a code where one is
    // typed, a colour where one is chosen.
    const auto fillNew = [](TBrimDBForm& form, const QString& name, const QString& code) {
        if (auto* box = form.findChild<DbTextEdit*>("cxDBTextEditCodigo")) {
            QTest::mouseClick(box->Control(), Qt::LeftButton);
            QTest::keyClick(box->Control(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box->Control(), code);
        }
        if (auto* colour = form.findChild<DbColorBox*>("cxDBColorComboBoxColor")) colour->SetEditValue(255);
        if (auto* country = form.findChild<DbLookupComboBox*>()) country->SetEditValue("ES");
        auto* nameBox = form.findChild<DbTextEdit*>("cxDBTextEditNombre");
        QTest::mouseClick(nameBox->Control(), Qt::LeftButton);
        QTest::keyClicks(nameBox->Control(), name);
        QTest::mouseClick(form.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
    };
    struct State {
        const char* name;
        // Leaves the list in the state; returns the name the highlight must be on (empty:
        // the one the state left, whatever it is).
        std::function<QString(TBrimDBFormList& list)> reach;
    };
    const State states[] = {
        {"a filter typed and cleared", [&](TBrimDBFormList& list) {
             clickRow(*list.cxGrid1DBTableView1, 3);
             const QString clicked = nameOf(*list.cxGrid1DBTableView1, 3);
             QTest::keyClicks(list.cxGrid1FilterBox, clicked.left(3));
             QTest::keyClick(list.cxGrid1FilterBox, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(list.cxGrid1FilterBox, Qt::Key_Backspace);
             return clicked;
         }},
        {"a search", [&](TBrimDBFormList& list) {
             WhileModal<TFormGenericQuery>([&] { list.ActionBuscar->trigger(); },
                                           [&](TFormGenericQuery& window) { Search(window, "a"); });
             return QString();
         }},
        {"Refrescar", [&](TBrimDBFormList& list) {
             clickRow(*list.cxGrid1DBTableView1, 2);
             list.ActionRefrescar->trigger();
             return QString();
         }},
        {"a new record", [&](TBrimDBFormList& list) {
             WhileModal<TBrimDBForm>([&] { list.DataSetInsert1->trigger(); },
                                     [&](TBrimDBForm& form) { fillNew(form, "Nuevo", "QQ"); });
             return QString("Nuevo");
         }},
        {"a refused save", [&](TBrimDBFormList& list) {
             clickRow(*list.cxGrid1DBTableView1, 1);
             const QString clicked = nameOf(*list.cxGrid1DBTableView1, 1);
             SetMessageDlgResponder([](const MessageDlgRequest& request) {
                 return request.buttons == MsgButtons::Ok ? int(mrOk) : int(mrNo);
             });
             // Activities are refused for want of a colour, the others for a code taken already.
             WhileModal<TBrimDBForm>([&] { list.DataSetInsert1->trigger(); }, [&](TBrimDBForm& form) {
                 auto* nameBox = form.findChild<DbTextEdit*>("cxDBTextEditNombre");
                 if (auto* code = form.findChild<DbTextEdit*>("cxDBTextEditCodigo")) {
                     QTest::mouseClick(code->Control(), Qt::LeftButton);
                     QTest::keyClick(code->Control(), Qt::Key_A, Qt::ControlModifier);
                     QTest::keyClicks(code->Control(), list.QueryMaster->value(list.KeyField).toString());
                     if (auto* country = form.findChild<DbLookupComboBox*>())
                         country->SetEditValue(list.QueryMaster->value("ID_PAISES"));
                 }
                 QTest::keyClicks(nameBox->Control(), "Rechazado");
                 QTest::mouseClick(form.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
                 EXPECT_TRUE(form.isVisible()) << "the refused form stays";
                 QTest::mouseClick(form.findChild<QPushButton*>("ButtonCancelar"), Qt::LeftButton);
             });
             return clicked;
         }},
        {"a delete in a list sorted by a header click", [&](TBrimDBFormList& list) {
             GridView& grid = *list.cxGrid1DBTableView1;
             QHeaderView* header = grid.horizontalHeader();
             const int column = grid.ColumnOfField("Nombre");
             const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
             clickRow(grid, 2);
             const QString after = nameOf(grid, 3);
             WhileModal<TBrimDBForm>([&] { list.DataSetDelete1->trigger(); }, [&](TBrimDBForm& form) {
                 QTest::mouseClick(form.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
             });
             return after;
         }},
    };
    int round = 0;
    for (const List& l : lists) {
        for (const State& state : states) {
            const QString typed = QString("Cambiado %1").arg(++round);
            SCOPED_TRACE(std::string(l.command) + ", after " + state.name);
            Start("Español");
            TBrimDBFormList* list = Open(l.command);
            ASSERT_NE(list, nullptr);
            list->ActionRefrescar->trigger();
            list->FinishLoading();
            GridView& grid = *list->cxGrid1DBTableView1;
            const QString expected = state.reach(*list);
            list->FinishLoading();

            const int row = grid.FocusedRow();
            ASSERT_GE(row, 0) << "a row is highlighted";
            EXPECT_TRUE(grid.selectionModel()->isRowSelected(row, {}));
            EXPECT_EQ(grid.Model()->RecNoOfRow(row), list->QueryMaster->recNo());
            const QString highlighted = nameOf(grid, row);
            if (!expected.isEmpty()) {
                EXPECT_EQ(highlighted, expected);
            }

            const QString keyOfHighlighted = list->QueryMaster->value(l.key).toString();
            const QString before = View(QString("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(l.table));
            QString opened;
            list->ActionList1->UpdateActions();
            WhileModal<TBrimDBForm>([&] { list->DataSetEdit1->trigger(); }, [&](TBrimDBForm& form) {
                auto* nameBox = form.findChild<DbTextEdit*>("cxDBTextEditNombre");
                opened = nameBox->EditValue().toString();
                QTest::mouseClick(nameBox->Control(), Qt::LeftButton);
                QTest::keyClick(nameBox->Control(), Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(nameBox->Control(), typed);
                QTest::mouseClick(form.findChild<QPushButton*>("ButtonAceptar"), Qt::LeftButton);
            });
            EXPECT_EQ(opened, highlighted) << "Modificar opens the highlighted record";
            const QString after = View(QString("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(l.table));
            const QStringList rowsBefore = before.split(u'\n'), rowsAfter = after.split(u'\n');
            ASSERT_EQ(rowsBefore.size(), rowsAfter.size());
            QStringList changed;
            for (qsizetype i = 0; i < rowsAfter.size(); ++i)
                if (rowsAfter[i] != rowsBefore[i]) changed << rowsAfter[i];
            ASSERT_EQ(changed.size(), 1) << changed.join(" / ").toStdString() << Messages().join(" / ").toStdString();
            EXPECT_TRUE(changed[0].split(u'|').contains(typed)) << changed[0].toStdString();
            EXPECT_TRUE(changed[0].split(u'|').contains(keyOfHighlighted)) << changed[0].toStdString();
            list->close();
        }
    }
}

TEST_F(MasterData, ANewProvinceIsSpanishAndSortsByCountryThenCode) {
    Start("English");
    TBrimDBFormList* list = Open("ActionListProvincias");
    ASSERT_NE(list, nullptr);
    list->ActionRefrescar->trigger();
    Run("INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'AA', 'Aaland')");
    WhileModal<TBrimDBFormProvincias>([&] { list->DataSetInsert1->trigger(); }, [&](TBrimDBFormProvincias& form) {
        // The countries are read again as the form shows: the one added a moment ago is there.
        const int aaland = form.ComboBoxPais->ComboBox()->findText("Aaland");
        ASSERT_GE(aaland, 0);
        form.ComboBoxPais->ComboBox()->setCurrentIndex(aaland);
        emit form.ComboBoxPais->ComboBox()->activated(aaland);
        form.cxDBTextEditCodigo->SetEditValue("02");
        form.cxDBTextEditNombre->SetEditValue("Second");
        QTest::mouseClick(form.ButtonAceptar, Qt::LeftButton);
    });
    WhileModal<TBrimDBFormProvincias>([&] { list->DataSetInsert1->trigger(); }, [&](TBrimDBFormProvincias& form) {
        form.ComboBoxPais->SetEditValue("AA");
        form.cxDBTextEditCodigo->SetEditValue("01");
        form.cxDBTextEditNombre->SetEditValue("First");
        QTest::mouseClick(form.ButtonAceptar, Qt::LeftButton);
    });
    EXPECT_EQ(View("SELECT ID_IDIOMAS, ID_PAISES, ID_PROVINCIAS, Nombre FROM PROVINCIAS WHERE ID_PAISES = 'AA' "
                   "ORDER BY ID_PROVINCIAS"),
              "ES|AA|01|First\nES|AA|02|Second");
    const QStringList names = Column(*list, "Nombre");
    ASSERT_GE(names.size(), 3);
    EXPECT_EQ(names.mid(0, 3), QStringList({"First", "Second", "Álava"})) << "AA before ES, then by code";
}

TEST_F(MasterData, ContactClassesListOpensFromTheRibbonInTheLanguage) {
    Start("English");
    TBrimDBFormList* list = Open("ActionListClientesClases");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->windowTitle(), "Contact classes");
    list->ActionRefrescar->trigger();
    list->FinishLoading();
    EXPECT_EQ(Column(*list, "Nombre"), QStringList({"Customer", "Prospect", "Supplier", "Personal", "Other"}));
    EXPECT_EQ(list->EntityNoun, "clase de contacto");
}

}  // namespace

namespace {

// A save the database refuses, with real keys and clicks on a new record: the message is
// the program's, naming the field as the form labels it; the form comes back holding
// what was typed, the focus in that field with the caret after its text (the next key
// adds to it); and nothing new is stored.
TEST_F(MasterData, ARefusedSaveNamesTheFieldAndGivesTheTypingBack) {
    struct Case {
        const char* list; const char* table; const char* language;
        const char* code; const char* name;    // typed into Código and Nombre
        const char* field;                     // the editor the focus goes back to
        const char* message;                   // the program's words, first line
        bool driverDetail;                     // the driver's text below them
        const char* afterNextKey;              // the field after one more key: a full one takes none
        const char* country = nullptr;         // typed into País
    };
    // A value too long for its column cannot be typed (every text field takes what its
    // column holds and no more), so the refusals left are the database's own.
    const Case cases[] = {
        {"ActionListPaises", "PAISES", "Español", "ES", "Otra Espana", "cxDBTextEditCodigo",
         "Ya existe otro registro con el mismo valor en 'Código'.", true, "ES"},
        {"ActionListPaises", "PAISES", "Français", "ES", "Autre Espagne", "cxDBTextEditCodigo",
         "Un autre enregistrement a déjà la même valeur dans 'Code'.", true, "ES"},
        {"ActionListPaises", "PAISES", "Español", "", "Sin codigo", "cxDBTextEditCodigo",
         "El campo 'Código' debe tener un valor.", false, "z"},
        // A typed code that another record holds is refused, never stored under the next free one.
        {"ActionListProvincias", "PROVINCIAS", "Español", "28", "Dup2", "cxDBTextEditCodigo",
         "Ya existe otro registro con el mismo valor en 'Código'.", true, "28z", "Espa"},
        {"ActionListClientesClases", "CONTACTOS_TIPOS", "English", "1", "Another customer", "cxDBTextEditCodigo",
         "Another record already has the same value in 'Code'.", true, "1z"},
        // Every contact without a class holds 0: a class of that code would take them all.
        {"ActionListClientesClases", "CONTACTOS_TIPOS", "Español", "0", "Sin clase", "cxDBTextEditCodigo",
         "El código 0 significa que el contacto no tiene clase; elija otro código.", false, "0z"},
        {"ActionListClientesClases", "CONTACTOS_TIPOS", "English", "00", "No class", "cxDBTextEditCodigo",
         "Code 0 means that the contact has no class; choose another code.", false, "00z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + c.language + " code '" + (c.code ? c.code : "-") + "' name " + c.name);
        Start(c.language);
        TBrimDBFormList* list = Open(c.list);
        ASSERT_NE(list, nullptr);
        const QString rowsBefore = View(QString("SELECT * FROM %1").arg(c.table));
        folder.messages.clear();
        // Leaving the form afterwards answers "no" to saving the changes.
        const MessageDlgResponder recording = SetMessageDlgResponder({});
        SetMessageDlgResponder([&](const MessageDlgRequest& request) {
            folder.messages.push_back(request);
            return request.buttons == MsgButtons::Ok ? int(mrOk) : int(mrNo);
        });
        int showings = 0, ticksShownAgain = 0;
        QString codeShown, nameShown, focusedField, afterNextKey;
        bool selected = true;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* form = qobject_cast<TBrimDBForm*>(QApplication::activeModalWidget());
            if (!form || !form->isVisible()) return;
            auto* code = form->findChild<DbTextEdit*>("cxDBTextEditCodigo");
            auto* name = form->findChild<DbTextEdit*>("cxDBTextEditNombre");
            auto* ok = form->findChild<QPushButton*>("ButtonAceptar");
            if (!code || !name || !ok) return;
            if (showings == 0) {
                showings = 1;
                if (c.code) {
                    QTest::mouseClick(code->Control(), Qt::LeftButton);
                    QTest::keyClick(code->Control(), Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClick(code->Control(), Qt::Key_Backspace);
                    QTest::keyClicks(code->Control(), c.code);
                }
                QTest::mouseClick(name->Control(), Qt::LeftButton);
                QTest::keyClicks(name->Control(), QString::fromUtf8(c.name));
                if (c.country) {
                    // Its first letters find the country.
                    QComboBox* country = form->findChild<DbLookupComboBox*>("ComboBoxPais")->ComboBox();
                    for (const QChar key : QString::fromUtf8(c.country)) QTest::keyClicks(country, QString(key));
                    EXPECT_EQ(country->currentText(), QString::fromUtf8("España"));
                }
                QTest::mouseClick(ok, Qt::LeftButton);
            } else if (showings == 1 && !folder.messages.empty()) {
                auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                auto* expected = form->findChild<DbTextEdit*>(c.field);
                const bool placed = focused && expected && focused == expected->Control();
                if (!placed && ++ticksShownAgain < 500) return;   // the focus is placed after the showing
                showings = 2;
                codeShown = code->EditValue().toString();
                nameShown = name->EditValue().toString();
                focusedField = placed ? QString(c.field) : QApplication::focusWidget()
                                                             ? QApplication::focusWidget()->objectName()
                                                             : QString("nothing");
                if (focused) {
                    selected = focused->hasSelectedText();
                    QTest::keyClicks(focused, "z");
                    afterNextKey = focused->text();
                }
                form->findChild<QPushButton*>("ButtonCancelar")->click();
            }
        });
        timer.start();
        list->DataSetInsert1->trigger();
        timer.stop();
        SetMessageDlgResponder(recording);

        ASSERT_GE(folder.messages.size(), 1u);
        const QString message = folder.messages[0].text;
        EXPECT_EQ(message.section(u'\n', 0, 0), QString::fromUtf8(c.message));
        EXPECT_FALSE(message.contains("constraint failed")) << message.toStdString();
        EXPECT_EQ(folder.messages[0].details.contains("constraint failed"), c.driverDetail);
        EXPECT_EQ(showings, 2) << "the form came back";
        EXPECT_EQ(focusedField, c.field);
        if (c.code) {
            EXPECT_EQ(codeShown, QString::fromUtf8(c.code));
        }
        EXPECT_EQ(nameShown, QString::fromUtf8(c.name));
        EXPECT_FALSE(selected) << "nothing selected for the next key to replace";
        EXPECT_EQ(afterNextKey, QString::fromUtf8(c.afterNextKey));
        EXPECT_EQ(View(QString("SELECT * FROM %1").arg(c.table)), rowsBefore) << "nothing stored";
        list->close();
    }
}

}  // namespace

namespace {

// The value a pasted text leaves in a field `width` characters wide: the width exactly, its
// last character one of two UTF-16 units (the column counts characters), and the pasted
// character past it not taken.
QString Longest(QChar letter, int width) { return QString(width - 1, letter) + QString::fromUtf8("😀"); }

// Pastes `longest` and one character more over what `line` holds, then types one more key
// at its end: the line keeps `longest`.
void PasteOneTooMany(QLineEdit* line, const QString& longest, const std::string& where) {
    QApplication::clipboard()->setText(longest + QStringLiteral("Z"));
    line->selectAll();
    QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(line->text(), longest) << where;
    QTest::keyClick(line, Qt::Key_End);
    QTest::keyClicks(line, "Z");
    EXPECT_EQ(line->text(), longest) << "one more key: " << where;
}

struct RecordForm {
    const char* list;                              // the command that opens its list
    const char* table;
    const char* key;                               // the column that finds the stored row
    std::function<void(TBrimDBForm&)> fillRest;    // the values the form also needs, not typed
};

// The small record forms of the master data, over a country "AA" a test adds first.
std::vector<RecordForm> SmallRecordForms() {
    return {
        {"ActionListPaises", "PAISES", "ID_PAISES", {}},
        {"ActionListProvincias", "PROVINCIAS", "ID_PROVINCIAS",
         [](TBrimDBForm& form) { form.findChild<DbLookupComboBox*>("ComboBoxPais")->SetEditValue("AA"); }},
        {"ActionListClientesClases", "CONTACTOS_TIPOS", "Nombre", {}},
        {"ActionListActividades", "ACTIVIDADES", "Nombre",
         [](TBrimDBForm& form) { form.findChild<DbColorBox*>()->SetEditValue(255); }},
    };
}

// Every text editor of every record form, as a user pastes a text one character too long
// into each: the field keeps what its column holds, and Aceptar stores exactly that.
TEST_F(MasterData, EveryTextFieldTakesWhatItsColumnHoldsAndStoresItExactly) {
    Start("Español");
    Run("INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'AA', 'Aaland')");
    std::vector<RecordForm> forms = SmallRecordForms();
    forms.push_back({"ActionListClientes", "CONTACTOS", "Nombre", {}});
    for (const RecordForm& record : forms) {
        TBrimDBFormList* list = Open(record.list);
        ASSERT_NE(list, nullptr) << record.list;
        std::map<QString, QString> typed;   // column -> what the field shows
        WhileModal<TBrimDBForm>([&] { list->DataSetInsert1->trigger(); }, [&](TBrimDBForm& form) {
            char16_t letter = u'A';
            for (DbTextEdit* editor : form.findChildren<DbTextEdit*>()) {
                const Field* field = editor->BoundField();
                if (!field || field->size() <= 0 || editor->IsReadOnly() || !editor->isEnabled()) continue;
                const QString longest = Longest(QChar(letter++), field->size());
                editor->Line()->setFocus();
                PasteOneTooMany(editor->Line(), longest, record.table + ("." + field->name().toStdString()));
                typed[field->name()] = longest;
            }
            EXPECT_FALSE(typed.empty()) << record.table;
            if (record.fillRest) record.fillRest(form);
            const QList<QPushButton*> ok = form.findChildren<QPushButton*>(QRegularExpression("ButtonAceptar$"));
            ASSERT_EQ(ok.size(), 1) << record.table;
            QTest::mouseClick(ok.front(), Qt::LeftButton);
            EXPECT_FALSE(form.isVisible()) << record.table << ": " << Messages().join(u'\n').toStdString();
        });
        const QString key = typed[QString::fromLatin1(record.key)];
        for (const auto& [column, value] : typed)
            EXPECT_EQ(View(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = '%4'").arg(column, record.table, record.key, key)),
                      value)
                << record.table << "." << column.toStdString();
        list->close();
    }
}

// The fields a user types in, in the order Tab takes them: the form's last one is last.
QList<QWidget*> TypedFieldsInTabOrder(QWidget& form) {
    QList<QWidget*> fields;
    for (QWidget* next = form.nextInFocusChain(); next && next != &form; next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && !next->focusProxy() && next->isVisible() && next->isEnabled() &&
            !qobject_cast<QPushButton*>(next) && !qobject_cast<QToolButton*>(next))
            fields << next;
    return fields;
}

// Each small record form of the master data, new, as a user fills it with real keys: Enter in
// a field before the last moves on, and Enter in the last one stores the record and closes the
// form, as Aceptar does.
TEST_F(MasterData, EnterInTheLastFieldOfASmallRecordFormStoresIt) {
    Start("Español");
    Run("INSERT INTO PAISES (ID_IDIOMAS, ID_PAISES, Nombre) VALUES ('ES', 'AA', 'Aaland')");
    const std::vector<RecordForm> forms = SmallRecordForms();
    // A form Enter left open is given up without saving.
    const MessageDlgResponder previous = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        folder.messages.push_back(request);
        return request.buttons == MsgButtons::Ok ? int(mrOk) : int(mrNo);
    });
    for (const RecordForm& record : forms) {
        TBrimDBFormList* list = Open(record.list);
        ASSERT_NE(list, nullptr) << record.list;
        const QString rowsBefore = View(QStringLiteral("SELECT COUNT(*) FROM %1").arg(record.table));
        bool closedByEnter = false;
        QString keyTyped;
        WhileModal<TBrimDBForm>([&] { list->DataSetInsert1->trigger(); }, [&](TBrimDBForm& form) {
            QApplication::setActiveWindow(&form);
            if (record.fillRest) record.fillRest(form);
            const QList<DbTextEdit*> editors = form.findChildren<DbTextEdit*>();
            for (DbTextEdit* editor : editors) {
                const Field* field = editor->BoundField();
                if (!field || editor->IsReadOnly() || !editor->isEnabled()) continue;
                const QString value = field->name() == QLatin1String(record.key) ? QStringLiteral("ZZ") : QStringLiteral("Zeta");
                if (field->name() == QLatin1String(record.key)) keyTyped = value;
                QTest::mouseClick(editor->Line(), Qt::LeftButton);
                QTest::keyClick(editor->Line(), Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(editor->Line(), value);
            }
            const QList<QWidget*> fields = TypedFieldsInTabOrder(form);
            ASSERT_GE(fields.size(), 2) << record.table;
            fields.front()->setFocus();
            QTest::keyClick(fields.front(), Qt::Key_Return);
            EXPECT_TRUE(form.isVisible()) << record.table << ": Enter in the first field only moves on";
            EXPECT_NE(QApplication::focusWidget(), fields.front()) << record.table << ": it moves on";
            fields.back()->setFocus();
            QTest::keyClick(fields.back(), Qt::Key_Return);
            closedByEnter = !form.isVisible();
        });
        EXPECT_TRUE(closedByEnter) << record.table << ": " << Messages().join(u'\n').toStdString();
        EXPECT_EQ(View(QStringLiteral("SELECT COUNT(*) FROM %1").arg(record.table)).toInt(), rowsBefore.toInt() + 1)
            << record.table;
        EXPECT_EQ(View(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = '%3'").arg(record.table, record.key, keyTyped)),
                  "1")
            << record.table;
        list->close();
    }
    SetMessageDlgResponder(previous);
}

// An editable grid: `typeNewRow` opens it on a new row, hands it to `type`, then clicks what
// stores the row, which `storedRow` reads back ("%1": a column).
struct CellGrid {
    const char* name;
    std::function<void(const std::function<void(QAbstractItemView&, GridView&)>& type)> typeNewRow;
    const char* storedRow;
    QStringList plainColumns;   // what they hold is a name: letters only
};

QWidget* CellEditorIn(QAbstractItemView& view) {
    QWidget* focused = QApplication::focusWidget();
    return focused && view.viewport()->isAncestorOf(focused) ? focused : nullptr;
}

void ClickToolButton(QWidget& window, const char* action) {
    QAction* command = window.findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_TRUE(command) << action;
    auto* bar = qobject_cast<QToolBar*>(command->associatedObjects().value(0));
    ASSERT_TRUE(bar) << action;
    QTest::mouseClick(bar->widgetForAction(command), Qt::LeftButton);
}

// Every cell of the grids that edit in place, as a user clicks it open and pastes a text one
// character too long: the cell's editor keeps what its column holds, and the stored row holds
// exactly that.
TEST_F(MasterData, EveryGridCellTakesWhatItsColumnHoldsAndStoresItExactly) {
    Start("Español");
    Run("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (7, 'Pedro Sanz')");
    // The additional contacts of a contact's form, as a table and as cards.
    const auto additionalContact = [this](bool cards) {
        return [this, cards](const std::function<void(QAbstractItemView&, GridView&)>& type) {
            folder.messages.clear();   // the earlier form's word that its stored contact stays
            TBrimDBFormList* list = Open("ActionListClientes");
            ASSERT_NE(list, nullptr);
            list->FinishLoading();
            WhileModal<TBrimDBFormClientes>([&] { list->DataSetEdit1->trigger(); }, [&](TBrimDBFormClientes& form) {
                form.resize(1200, 700);
                QApplication::setActiveWindow(&form);
                auto* tabs = form.findChild<QTabWidget*>("cxPageControl1");
                const int tab = tabs->indexOf(form.findChild<QWidget*>("cxTabSheetContactos"));
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab).center());
                if (form.findChild<QAction*>("dxBarButtonVista")->isChecked() != cards)
                    ClickToolButton(form, "dxBarButtonVista");
                ClickToolButton(form, "dxBarDBNavInsert3");
                QAbstractItemView& view = cards ? static_cast<QAbstractItemView&>(*form.cxGridDBCardViewContactos)
                                                : *form.cxGridDBTableViewContactos;
                ASSERT_TRUE(view.isVisible());
                if (QWidget* editor = CellEditorIn(view)) QTest::keyClick(editor, Qt::Key_Escape);
                type(view, *form.cxGridDBTableViewContactos);
                ClickToolButton(form, "dxBarDBNavPost3");
                EXPECT_TRUE(Messages().isEmpty()) << Messages().join(u'\n').toStdString();
                QTest::mouseClick(form.findChild<QPushButton*>("cxButtonCancelar"), Qt::LeftButton);
            });
            list->close();
        };
    };
    // The user fields of the configuration window.
    const auto userField = [](const std::function<void(QAbstractItemView&, GridView&)>& type) {
        TFrameCampos frame;
        frame.resize(900, 300);
        frame.show();
        QApplication::setActiveWindow(&frame);
        ClickToolButton(frame, "dxBarDBNavInsert1");
        GridView& grid = *frame.cxGrid1DBTableViewCampos;
        for (const auto& [column, choice] : {std::pair{"Tabla", "CONTACTOS"}, std::pair{"Tipo", "Texto"}}) {
            const QModelIndex cell =
                grid.Model()->index(grid.Model()->RowOfRecNo(frame.QueryCampos->recNo()), grid.ColumnOfField(column));
            grid.setCurrentIndex(cell);
            if (!grid.EditorOpen()) grid.edit(cell);
            auto* combo = qobject_cast<QComboBox*>(CellEditorIn(grid));
            ASSERT_TRUE(combo) << column;
            combo->setCurrentIndex(combo->findText(choice));
            QTest::keyClick(combo, Qt::Key_Tab);
        }
        if (QWidget* editor = CellEditorIn(grid)) QTest::keyClick(editor, Qt::Key_Escape);
        type(grid, grid);
        ClickToolButton(frame, "dxBarDBNavPost1");
    };
    const CellGrid grids[] = {
        {"additional contacts table", additionalContact(false),
         "SELECT %1 FROM CONTACTOS WHERE ParentID = 7 AND Nombre LIKE 'A%'", {}},
        {"additional contacts cards", additionalContact(true),
         "SELECT %1 FROM CONTACTOS WHERE ParentID = 7 AND Nombre LIKE 'B%'", {}},
        {"user fields", userField, "SELECT %1 FROM CAMPOS", {"Campo"}},
    };
    QChar first = u'A';
    for (const CellGrid& grid : grids) {
        SCOPED_TRACE(grid.name);
        std::map<QString, QString> typed;   // column -> what its cell took
        grid.typeNewRow([&](QAbstractItemView& view, GridView& table) {
            QChar letter = first;
            const int row = table.Model()->RowOfRecNo(table.Model()->GetDataset()->recNo());
            ASSERT_GE(row, 0);
            for (int column = 0; column < table.Model()->columnCount(); ++column) {
                const Field* field = table.Model()->GetDataset()->field(column);
                const QModelIndex cell = table.Model()->index(row, column);
                if (table.isColumnHidden(column) || field->kind() != FieldKind::Text || field->size() <= 0 ||
                    !(cell.flags() & Qt::ItemIsEditable) || !table.Model()->Lookup(field->name()).isEmpty())
                    continue;
                view.scrollTo(cell);
                QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(cell).center());
                if (!CellEditorIn(view)) QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(cell).center());
                auto* line = qobject_cast<QLineEdit*>(CellEditorIn(view));
                if (!line) {   // a column of listed values
                    if (QWidget* editor = CellEditorIn(view)) QTest::keyClick(editor, Qt::Key_Escape);
                    continue;
                }
                const QString longest = grid.plainColumns.contains(field->name())
                                            ? QString(field->size(), letter)
                                            : Longest(letter, field->size());
                letter = QChar(letter.unicode() + 1);
                PasteOneTooMany(line, longest, field->name().toStdString());
                typed[field->name()] = longest;
                QTest::keyClick(line, Qt::Key_Tab);
                if (QWidget* editor = CellEditorIn(view)) QTest::keyClick(editor, Qt::Key_Escape);
            }
        });
        EXPECT_GE(typed.size(), 2u);
        for (const auto& [column, value] : typed)
            EXPECT_EQ(View(QString::fromLatin1(grid.storedRow).arg(column)), value) << column.toStdString();
        first = QChar(first.unicode() + 1);
    }
}

}  // namespace

namespace {

// Enter in the search window's one field searches, as its button does.
TEST_F(MasterData, EnterInTheSearchFieldSearches) {
    Start("Deutsch");
    TBrimDBFormList* list = Open("ActionListPaises");
    ASSERT_NE(list, nullptr);
    bool closed = false;
    WhileModal<TFormGenericQuery>([&] { list->ActionBuscar->trigger(); }, [&](TFormGenericQuery& window) {
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_EQ(QApplication::focusWidget(), window.EditFields);
        QTest::keyClicks(QApplication::focusWidget(), "andorr");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        closed = !window.isVisible();
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(Column(*list, "Nombre"), QStringList({"Andorra"}));
}

}  // namespace

namespace {

// A new contact's form opens in its name, which a user fills first: typed at once after
// Crear, the name goes there and not into the rating beside the class.
TEST_F(MasterData, ANewContactOpensInItsName) {
    Start("Español");
    TBrimDBFormList* list = Open("ActionListClientes");
    ASSERT_NE(list, nullptr);
    WhileModal<TBrimDBForm>([&] { list->DataSetInsert1->trigger(); }, [&](TBrimDBForm& form) {
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        auto* name = form.findChild<DbTextEdit*>("cxDBTextEditNombre");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), name->Line());
        QTest::keyClicks(QApplication::focusWidget(), "Ana Gil");
        EXPECT_EQ(name->Line()->text(), "Ana Gil");
        EXPECT_TRUE(form.findChild<DbTextEdit*>("cxDBTextEditValoracion")->Line()->text().isEmpty());
        QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_EQ(View("SELECT Nombre, Valoracion IS NULL FROM CONTACTOS"), "Ana Gil|1");
}

}  // namespace
