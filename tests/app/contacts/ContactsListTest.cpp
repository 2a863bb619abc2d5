// The contacts list and its contact form over the database files the build makes, as a
// person uses them from the ribbon; the record form is answered by a script.
#include "app/shell/BuiltInstallation.h"
#include "app/contacts/ContactsAtWork.h"
#include "app/ExportReadBack.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormClientesAdjuntar.h"
#include "shell/FileDialogs.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "records/UnitBrimdxfmPreviewWdxBar.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/grid/GridFilter.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "contacts/ContactEventGrids.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridCardView.h"
#include "platform/grid/GridView.h"
#include "platform/shell/ActionList.h"
#include "platform/shell/BusyIndicator.h"
#include "platform/shell/LayoutControl.h"

#include <QAction>
#include <QLineEdit>
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QDateTime>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTabBar>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QPushButton>
#include <QToolButton>
#include <QToolBar>

#include <deque>
#include <functional>

#include <gtest/gtest.h>
#include "shell/UnitDataModuleMain.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerGridConnection.h"
#include "app/QtPrinters.h"

namespace {

// Each time the contact form is given to the user (shown, or kept open by a refused save),
// the next step runs on it; with none left it cancels.
class FormScript : public QObject {
public:
    using Step = std::function<void(TBrimDBFormClientes& form)>;
    explicit FormScript(TBrimDBForm* form) : form_(form) { form->installEventFilter(this); }
    void Then(Step step) { steps_.push_back(std::move(step)); }
    bool Done() const { return steps_.empty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::Show) QTimer::singleShot(0, form_, [this] { runNextStep(); });
        return QObject::eventFilter(watched, event);
    }

private:
    void runNextStep() {
        if (!form_->isVisible()) return;
        if (steps_.empty()) {
            form_->reject();
            return;
        }
        const Step step = std::move(steps_.front());
        steps_.pop_front();
        step(*static_cast<TBrimDBFormClientes*>(form_));
        if (form_->isVisible()) QTimer::singleShot(0, form_, [this] { runNextStep(); });
    }

    TBrimDBForm* form_;
    std::deque<Step> steps_;
};

struct BirthdayCall {
    QString key;
    QString storedName;
    QString name;     // the row's name now; empty for a deletion
};

class ContactsList : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        TBrimDBFormListClientes::SetBirthdayHook(
            [this](const QString& key, const QString& storedName, const Dataset* contact) {
                birthdays.push_back({key, storedName, contact ? contact->value("Nombre").toString() : QString()});
            });
        Start(QStringLiteral("Español"));
    }
    void TearDown() override { TBrimDBFormListClientes::SetBirthdayHook({}); }

    void Execute(const QString& sql) {
        Connection db;
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
    }
    QVariant Peek(const QString& sql) {
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        return db.scalar(sql);
    }
    TBrimDBFormListClientes* Open() {
        main->Action("ActionListClientes")->trigger();
        QMdiSubWindow* active = main->MdiArea()->activeSubWindow();
        auto* list = active ? qobject_cast<TBrimDBFormListClientes*>(active->widget()) : nullptr;
        if (list) script = std::make_unique<FormScript>(list->ChildForm);
        return list;
    }
    // A fresh installation that speaks the language, with its contacts list open.
    TBrimDBFormListClientes* OpenIn(const char* language) {
        Start(QString::fromUtf8(language));
        return Open();
    }
    // The list opened and read again, as the user finds it after rows arrived from elsewhere;
    // null when it did not open.
    TBrimDBFormListClientes* OpenRefreshed() {
        TBrimDBFormListClientes* list = Open();
        if (list) Run(*list, list->ActionRefrescar);
        return list;
    }
    static void Run(TBrimDBFormList& list, QAction* action) {
        list.ActionList1->UpdateActions();
        ASSERT_TRUE(action->isEnabled()) << action->objectName().toStdString();
        action->trigger();
    }
    static QStringList Names(const GridView& grid) {
        QStringList names;
        const int column = grid.ColumnOfField("Nombre");
        for (int row = 0; row < grid.model()->rowCount(); ++row) names << grid.model()->index(row, column).data().toString();
        return names;
    }
    static bool Focus(TBrimDBFormList& list, const QString& name) {
        const QStringList names = Names(*list.cxGrid1DBTableView1);
        if (!names.contains(name)) return false;
        list.cxGrid1DBTableView1->FocusRow(int(names.indexOf(name)));
        return true;
    }
    static Dataset& Buffer(TBrimDBFormListClientes& list) { return *list.ClientDataSetMaster->master(); }
    // The list open on a main contact with one additional contact, the main one focused.
    TBrimDBFormListClientes* OpenOnContactWithAdditional(int key, const QString& name, int additionalKey,
                                                         const QString& additionalName) {
        Execute(QStringLiteral("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (%1, '%2')").arg(key).arg(name));
        Execute(QStringLiteral("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ParentID) VALUES (%1, '%2', %3)")
                    .arg(additionalKey).arg(additionalName).arg(key));
        TBrimDBFormListClientes* list = Open();
        if (!list) return nullptr;
        Run(*list, list->ActionRefrescar);
        return Focus(*list, name) ? list : nullptr;
    }

    std::unique_ptr<FormScript> script;
    std::vector<BirthdayCall> birthdays;
};

// The contact form's event grids read the agenda's store, which a newly shown list reads
// again: an event stored meanwhile by someone else is there.
// Every export format holds what the list shows, cell by cell, as its reader reads it back.
TEST_F(ContactsList, EveryExportFormatWritesWhatTheListShows) {
    Execute("INSERT INTO CONTACTOS (Nombre, NombreComercial, Ciudad, Telefono, Email) VALUES "
            "('山田太郎', '大阪商事', '大阪', '06 1234', 'yamada@example.jp'), "
            "('Peña, \"la\" <b>', 'Muebles & Co', 'Álava', '945 000', 'pena@example.es')");
    TBrimDBFormListClientes* list = OpenRefreshed();
    ASSERT_TRUE(list);
    list->FinishLoading();
    const QList<QStringList> shown = ShownCells(*list->cxGrid1DBTableView1);
    ASSERT_EQ(shown.size(), 3);
    QTemporaryDir out;
    for (const char* format : {"xls", "html", "txt", "xml"}) {
        const QString file = out.filePath(QStringLiteral("contactos.") + format);
        const FileDialogResponder former = SetFileDialogResponder([&](const FileDialogRequest&) { return file; });
        Run(*list, list->ActionExportarGrid);
        SetFileDialogResponder(former);
        QString error;
        EXPECT_EQ(ReadExportBack(format, file, "%d/%m/%Y", "%H:%M", error), shown) << format;
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
}

TEST_F(ContactsList, ShowingTheListReadsTheAgendaAgain) {
    Execute("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo) VALUES ('Propia', '2024-03-05 09:00:00', "
            "'2024-03-05 10:00:00', 0)");
    ASSERT_TRUE(Open());
    EventStorage& events = EventStorage::Of(*DataModuleMain->QueryCalendario);
    const size_t before = events.Events().size();
    ASSERT_GT(before, 0u);
    Execute("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo) VALUES ('Otra persona', '2024-03-06 09:00:00', "
            "'2024-03-06 10:00:00', 0)");
    EXPECT_EQ(events.Events().size(), before);
    main->MdiArea()->closeAllSubWindows();
    QApplication::processEvents();
    ASSERT_TRUE(Open());
    EXPECT_EQ(events.Events().size(), before + 1);
}

TEST_F(ContactsList, AdditionalContactsShowOnlyBesideTheirMainContact) {
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ID_CONTACTOS_TIPOS) VALUES (1, 'Talleres Ruiz', 1), "
            "(2, 'Ana Ruiz', NULL), (3, 'Hierros Sanz', 3)");
    Execute("UPDATE CONTACTOS SET ParentID = 1 WHERE ID_CONTACTOS = 2");
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->windowTitle(), "Contactos");
    for (int pass = 0; pass < 2; ++pass) {   // the filter holds after every refresh
        Run(*list, list->ActionRefrescar);
        // Newest first, and the class shown by its name in the current language.
        EXPECT_EQ(Names(*list->cxGrid1DBTableView1), (QStringList{"Hierros Sanz", "Talleres Ruiz"}));
    }
    GridView* grid = list->cxGrid1DBTableView1;
    EXPECT_EQ(grid->model()->index(0, grid->ColumnOfField("ID_CONTACTOS_TIPOS")).data().toString(), "Proveedor");
    list->cxGrid1FilterBox->setText("proveedor");   // the filter finds the class by its name
    EXPECT_EQ(Names(*grid), QStringList{"Hierros Sanz"});
    list->cxGrid1FilterBox->clear();
    ASSERT_TRUE(Focus(*list, "Talleres Ruiz"));
    EXPECT_EQ(Names(*list->cxGridDBTableViewAdicionales), QStringList{"Ana Ruiz"});
    EXPECT_EQ(list->CurrentContactId(), "1");
    ASSERT_TRUE(Focus(*list, "Hierros Sanz"));
    EXPECT_TRUE(Names(*list->cxGridDBTableViewAdicionales).isEmpty());

    // The cards show the same rows, never the additional contact.
    list->ActionVistaTarjetas->trigger();
    EXPECT_TRUE(list->ActionVistaTarjetas->isChecked());
    EXPECT_TRUE(list->CardsShown());
    EXPECT_EQ(list->cxGrid1DBCardsView->model()->rowCount(), 2);
    list->ActionVistaTarjetas->trigger();
    EXPECT_FALSE(list->CardsShown());
    EXPECT_FALSE(list->DataSetCopy->isVisible());
}

// The captions a grid shows, in the order the user sees them.
QStringList ShownCaptions(const GridView& grid) {
    QStringList captions;
    const QHeaderView* header = grid.horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual)
        if (const int column = header->logicalIndex(visual); !header->isSectionHidden(column))
            captions << grid.model()->headerData(column, Qt::Horizontal).toString();
    return captions;
}

// The contact picker's side grid reads as the list's own: its columns and captions, never
// the table's raw column names.
TEST_F(ContactsList, ThePickersSideGridShowsTheListsColumns) {
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    const QStringList captions = ShownCaptions(*list->cxGridDBTableViewAdicionales);
    ASSERT_TRUE(captions.contains("Nombre"));
    main->MdiArea()->activeSubWindow()->close();
    QApplication::processEvents();

    QPointer<TBrimDBFormListClientes> picker = new TBrimDBFormListClientes(main.get());
    QStringList shown;
    QTimer person;   // acts once the window waits for input
    person.callOnTimeout([&] {
        if (QApplication::activeModalWidget() != picker) return;
        person.stop();
        shown = ShownCaptions(*picker->cxGridDBTableViewAdicionales);
        picker->reject();
    });
    person.start(5);
    picker->exec();
    EXPECT_EQ(shown, captions);
    delete picker.data();
}

TEST_F(ContactsList, TheSideGridKeepsItsOwnColumnsAcrossSessions) {
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    GridView* side = list->cxGridDBTableViewAdicionales;
    const int email = side->ColumnOfField("Email");
    ASSERT_GE(email, 0);
    ASSERT_FALSE(side->isColumnHidden(email));   // it starts with the main grid's columns
    side->SetColumnVisible("Email", false);
    main->MdiArea()->activeSubWindow()->close();
    QApplication::processEvents();
    ASSERT_TRUE(main->MdiArea()->subWindowList().isEmpty());

    list = Open();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->cxGridDBTableViewAdicionales->isColumnHidden(list->cxGridDBTableViewAdicionales->ColumnOfField("Email")));
    EXPECT_FALSE(list->cxGrid1DBTableView1->isColumnHidden(list->cxGrid1DBTableView1->ColumnOfField("Email")));
}

// A column the user dragged elsewhere stays there while the open windows are arranged: the
// frames show the list again, which is no new showing of the window.
TEST_F(ContactsList, AColumnDraggedElsewhereStaysThereWhenTheWindowsAreArranged) {
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    GridView* grid = list->cxGrid1DBTableView1;
    QHeaderView* header = grid->horizontalHeader();
    const int city = grid->ColumnOfField("Ciudad");
    ASSERT_GT(header->visualIndex(city), 0);
    const QPoint from(header->sectionViewportPosition(city) + header->sectionSize(city) / 2, header->height() / 2);
    const QPoint to(2, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(header->viewport(), (from + to) / 2);
    QTest::mouseMove(header->viewport(), to);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, to);
    ASSERT_EQ(header->visualIndex(city), header->visualIndex(header->logicalIndexAt(to))) << "the drag moved the column";
    const int shownAt = header->visualIndex(city);
    for (const char* arrangement : {"ActionVertical", "ActionCascade"}) {
        main->Action(arrangement)->trigger();
        main->Busy().Idle();
        EXPECT_EQ(header->visualIndex(city), shownAt) << arrangement;
    }
}

TEST_F(ContactsList, TheSideGridsMenuWorksOnTheSideGrid) {
    TBrimDBFormListClientes* list = OpenOnContactWithAdditional(1, "Talleres Ruiz", 2, "Ana Ruiz");
    ASSERT_TRUE(list);
    auto* popup = list->findChild<QMenu*>("cxGridPopupMenu2");
    ASSERT_TRUE(popup);
    const QList<QAction*> items = popup->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Ajustar rejilla de datos");
    GridView* chosen = nullptr;
    list->cxGridDBTableViewAdicionales->SetColumnChooser([&chosen](GridView& grid) { chosen = &grid; });
    items[1]->trigger();
    EXPECT_EQ(chosen, list->cxGridDBTableViewAdicionales);

    QTemporaryDir files;
    const FileDialogResponder previousFiles = SetFileDialogResponder([&files](const FileDialogRequest& request) {
        if (request.chosenFilter) *request.chosenFilter = request.filter.split(";;").value(2);   // text
        return files.filePath("adicionales");
    });
    items[3]->trigger();
    SetFileDialogResponder(previousFiles);
    QFile file(files.filePath("adicionales.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("Ana Ruiz"));
    EXPECT_FALSE(text.contains("Talleres"));
}

TEST_F(ContactsList, TheSideGridsMenuSpeaksTheUsersLanguage) {
    Start(QStringLiteral("English"));
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    auto* popup = list->findChild<QMenu*>("cxGridPopupMenu2");
    ASSERT_TRUE(popup);
    QStringList texts;
    for (const QAction* item : popup->actions())
        if (!item->isSeparator()) texts << item->text();
    EXPECT_EQ(texts, (QStringList{"Fit data grid", "Customize columns", "Export"}));
}

// A birthday typed in the short form of the program's language is the one stored, and the
// calendar opens at it, naming the month in that language.
TEST_F(ContactsList, ABirthdayIsTypedInTheLanguagesShortForm) {
    struct Case { const char* language; const char* name; const char* typed; const char* shown; const char* month; };
    const Case cases[] = {{"Español", "Ana Ruiz", "15/3/80", "15/03/1980", "marzo"},
                          {"English", "John Smith", "3/15/80", "03/15/1980", "March"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        TBrimDBFormListClientes* list = OpenIn(c.language);
        ASSERT_TRUE(list);
        script->Then([&c](TBrimDBFormClientes& form) {
            QApplication::setActiveWindow(&form);
            QTest::keyClicks(form.findChild<DbTextEdit*>("cxDBTextEditNombre")->Line(), QString::fromUtf8(c.name));
            auto* birthday = form.findChild<DbDateEdit*>("cxDBDateEditNacimiento");
            ASSERT_TRUE(birthday);
            QTest::keyClicks(birthday->DateEdit()->Line(), c.typed);
            QTest::mouseClick(birthday->DateEdit()->CalendarButton(), Qt::LeftButton);
            auto* calendar = birthday->findChild<QCalendarWidget*>();
            ASSERT_TRUE(calendar);
            EXPECT_EQ(birthday->DateEdit()->Line()->text(), c.shown);
            EXPECT_EQ(calendar->selectedDate(), QDate(1980, 3, 15));
            EXPECT_EQ(calendar->locale().standaloneMonthName(3), QString::fromUtf8(c.month));
            QTest::keyClick(calendar, Qt::Key_Escape);
            QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
        });
        Run(*list, list->DataSetInsert1);
        ASSERT_TRUE(script->Done());
        EXPECT_EQ(Peek(QString::fromUtf8("SELECT Nacimiento FROM CONTACTOS WHERE Nombre = '%1'").arg(QString::fromUtf8(c.name))).toString(),
                  "1980-03-15 00:00:00");
        main->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
}

// The look-up lists read as a Spanish reader expects: accents sort with their letter,
// not after "z", in the countries and in a country's provinces.
TEST_F(ContactsList, CountriesAndProvincesAreListedInTheLanguagesOrder) {
    const auto names = [](Dataset& rows) {
        QStringList read;
        for (bool more = rows.first(); more; more = rows.next()) read << rows.value("Nombre").toString();
        return read;
    };
    Dataset& paises = *DataModuleMain->QueryPaises;
    paises.close();
    ASSERT_TRUE(paises.open()) << paises.lastError().toStdString();
    const QStringList countries = names(paises);
    ASSERT_TRUE(paises.locate("Nombre", QString::fromUtf8("España")));
    Dataset& provincias = *DataModuleMain->QueryProvincias;
    provincias.close();
    ASSERT_TRUE(provincias.open()) << provincias.lastError().toStdString();
    const QStringList provinces = names(provincias);
    const auto before = [](const QStringList& list, const char* first, const char* second) {
        const qsizetype a = list.indexOf(QString::fromUtf8(first)), b = list.indexOf(QString::fromUtf8(second));
        return a >= 0 && b >= 0 && a < b;
    };
    EXPECT_TRUE(before(countries, "Bélgica", "Bután"));
    EXPECT_TRUE(before(countries, "Irlanda", "Islandia"));
    EXPECT_TRUE(before(provinces, "Cáceres", "Cuenca"));
    EXPECT_TRUE(before(provinces, "Málaga", "Murcia"));
    EXPECT_TRUE(before(provinces, "Ávila", "Badajoz"));
    ASSERT_FALSE(provinces.isEmpty());
    EXPECT_EQ(provinces.last(), "Zaragoza");
}

// The additional contacts as the user adds them, on the business cards the tab opens with:
// "Agregar contacto" opens the new card's name for typing, Tab goes on to the card's next
// row, a click on a row (or Down to it) and a key start typing there, a double click too;
// the class is chosen by typing its name and the birthday typed as dates are. The tab's "Aceptar" stores
// what was typed at once; a new contact left untouched is never stored.
TEST_F(ContactsList, AdditionalContactsTakeTypingOnTheirCardsAndAnUntouchedOneIsNotStored) {
    TBrimDBFormListClientes* list = OpenOnContactWithAdditional(7, "Pedro Sanz", 8, "Rosa Sanz");
    ASSERT_TRUE(list);
    script->Then([&](TBrimDBFormClientes& form) {
        const auto closing = qScopeGuard([&form] { if (form.isVisible()) form.reject(); });
        form.resize(1000, 600);   // a card stands taller than the view of the cards
        QApplication::setActiveWindow(&form);
        auto* tabs = form.findChild<QTabWidget*>("cxPageControl1");
        const int tab = tabs->indexOf(form.findChild<QWidget*>("cxTabSheetContactos"));
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab).center());
        GridCardView& cards = *form.cxGridDBCardViewContactos;
        GridView& table = *form.cxGridDBTableViewContactos;
        ASSERT_TRUE(cards.isVisible()) << "the tab opens as cards";
        const auto click = [&form](const char* action) {
            auto* bar = form.findChild<QAction*>(QString::fromLatin1(action))->associatedObjects().value(0);
            auto* button = qobject_cast<QToolBar*>(bar)->widgetForAction(form.findChild<QAction*>(QString::fromLatin1(action)));
            QTest::mouseClick(button, Qt::LeftButton);
        };
        const auto rowOf = [&](const char* name) {
            for (int row = 0; row < cards.model()->rowCount(); ++row)
                if (cards.model()->index(row, table.ColumnOfField("Nombre")).data().toString() == name) return row;
            return -1;
        };
        const auto onCard = [&](int row, const char* field) {
            return cards.visualRect(cards.model()->index(row, table.ColumnOfField(field))).center();
        };
        const auto editor = [&cards]() -> QWidget* {   // the open editor, or what has its keyboard
            QWidget* focused = QApplication::focusWidget();
            return focused && cards.viewport()->isAncestorOf(focused) ? focused : nullptr;
        };

        click("dxBarDBNavInsert3");
        EXPECT_TRUE(cards.isVisible()) << "the new contact is typed on its card";
        EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS WHERE ParentID = 7").toInt(), 1) << "nothing stored yet";
        ASSERT_TRUE(editor()) << "the new card's name is open for typing";
        EXPECT_EQ(cards.CurrentField(), "Nombre");
        QTest::keyClicks(editor(), "Luis Sanz");
        QTest::keyClick(editor(), Qt::Key_Tab);
        EXPECT_EQ(cards.CurrentField(), cards.ShownColumns().size() > 2 ? table.FieldNameOf(cards.ShownColumns()[2]) : "")
            << "Tab goes on to the card's next row";
        ASSERT_TRUE(editor());
        QTest::keyClick(editor(), Qt::Key_Escape);
        const int luis = rowOf("Luis Sanz");
        ASSERT_GE(luis, 0);

        // The class: a click on its row, then its name typed.
        QTest::mouseClick(cards.viewport(), Qt::LeftButton, {}, onCard(luis, "ID_CONTACTOS_TIPOS"));
        QTest::keyClick(&cards, Qt::Key_P);
        ASSERT_TRUE(qobject_cast<QComboBox*>(editor())) << "the class is chosen among the classes";
        QTest::keyClicks(editor(), "rov");
        QTest::keyClick(editor(), Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_TRUE(editor()) << "Enter goes on to the next row, as Tab does";
        EXPECT_EQ(cards.CurrentField(), "Nombre");
        QTest::keyClick(editor(), Qt::Key_Escape);
        // The birthday, low on the card: reached with Down and typed as dates are.
        const std::vector<int> shown = cards.ShownColumns();
        const auto birthday = std::find(shown.begin(), shown.end(), table.ColumnOfField("Nacimiento"));
        ASSERT_NE(birthday, shown.end());
        for (auto line = shown.begin() + 1; line != birthday; ++line) QTest::keyClick(&cards, Qt::Key_Down);
        EXPECT_EQ(cards.CurrentField(), "Nacimiento");
        QTest::keyClick(&cards, Qt::Key_1);
        ASSERT_TRUE(qobject_cast<QLineEdit*>(editor()) && qobject_cast<TypedDateEdit*>(editor()->parentWidget()))
            << "a birthday is typed into the date editor";
        QTest::keyClicks(editor(), "50380");
        QTest::keyClick(editor(), Qt::Key_Return);
        QApplication::processEvents();   // the editor hands its value over queued, as after Enter in any cell
        EXPECT_EQ(cards.model()->index(luis, table.ColumnOfField("Nacimiento")).data().toString(), "15/03/1980");
        // The card's last row lies below the view's edge: Down brings it into sight.
        QTest::keyClick(editor(), Qt::Key_Escape);
        for (size_t line = 0; line < shown.size(); ++line) QTest::keyClick(&cards, Qt::Key_Down);
        EXPECT_EQ(cards.CurrentField(), table.FieldNameOf(shown.back()));
        EXPECT_TRUE(cards.viewport()->rect().contains(cards.visualRect(cards.model()->index(luis, shown.back()))));
        click("dxBarDBNavPost3");
        EXPECT_EQ(Peek("SELECT Nombre || '|' || ID_CONTACTOS_TIPOS || '|' || Nacimiento FROM CONTACTOS "
                       "WHERE ParentID = 7 AND Nombre = 'Luis Sanz'").toString(),
                  "Luis Sanz|3|1980-03-15 00:00:00");

        click("dxBarDBNavInsert3");   // and left untouched
        click("dxBarDBNavPost3");

        // Rosa's address typed straight onto her card.
        const int rosa = rowOf("Rosa Sanz");
        ASSERT_GE(rosa, 0);
        QTest::mouseClick(cards.viewport(), Qt::LeftButton, {}, onCard(rosa, "Direccion"));
        QTest::mouseDClick(cards.viewport(), Qt::LeftButton, {}, onCard(rosa, "Direccion"));
        ASSERT_TRUE(editor());
        QTest::keyClicks(editor(), "Calle Mayor 1");
        click("dxBarDBNavPost3");   // takes the open row too
        EXPECT_EQ(Peek("SELECT Direccion FROM CONTACTOS WHERE ID_CONTACTOS = 8").toString(), "Calle Mayor 1");
        QTest::mouseClick(form.findChild<QPushButton*>("cxButtonCancelar"), Qt::LeftButton);
    });
    Run(*list, list->DataSetEdit1);
    // Stored with the tab's "Aceptar", they stay after the form's "Cancelar", and the list shows them.
    EXPECT_EQ(Names(*list->cxGridDBTableViewAdicionales), (QStringList{"Rosa Sanz", "Luis Sanz"}));
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS WHERE ParentID = 7").toInt(), 2);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS WHERE Nombre IS NULL OR Nombre = ''").toInt(), 0);
}

// In the table as on the cards: the class is chosen by typing its name and a birthday is
// typed as dates are; the contact form's "Aceptar" stores what was typed with the rest.
TEST_F(ContactsList, TheAdditionalContactsTableTypesClassesAndBirthdays) {
    TBrimDBFormListClientes* list = OpenOnContactWithAdditional(7, "Pedro Sanz", 8, "Rosa Sanz");
    ASSERT_TRUE(list);
    script->Then([&](TBrimDBFormClientes& form) {
        const auto closing = qScopeGuard([&form] { if (form.isVisible()) form.reject(); });
        QApplication::setActiveWindow(&form);
        form.findChild<QTabWidget*>("cxPageControl1")->setCurrentWidget(form.findChild<QWidget*>("cxTabSheetContactos"));
        form.findChild<QAction*>("dxBarButtonVista")->setChecked(false);
        GridView& table = *form.cxGridDBTableViewContactos;
        ASSERT_TRUE(table.isVisible());
        const auto cellEditor = [&table]() -> QWidget* {
            QWidget* focused = QApplication::focusWidget();
            return focused && table.viewport()->isAncestorOf(focused) ? focused : nullptr;
        };
        for (const auto& [field, typed] : {std::pair{"ID_CONTACTOS_TIPOS", "Prov"}, std::pair{"Nacimiento", "1/2/03"}}) {
            const QModelIndex cell = table.Model()->index(0, table.ColumnOfField(field));
            table.scrollTo(cell);
            QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(cell).center());
            if (!cellEditor()) QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(cell).center());
            ASSERT_TRUE(cellEditor()) << field;
            QTest::keyClicks(cellEditor(), typed);
            QTest::keyClick(cellEditor(), Qt::Key_Tab);
        }
        EXPECT_EQ(table.Model()->index(0, table.ColumnOfField("ID_CONTACTOS_TIPOS")).data().toString(), "Proveedor");
        EXPECT_EQ(table.Model()->index(0, table.ColumnOfField("Nacimiento")).data().toString(), "01/02/2003");
        QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
    });
    Run(*list, list->DataSetEdit1);
    EXPECT_EQ(Peek("SELECT ID_CONTACTOS_TIPOS || '|' || Nacimiento FROM CONTACTOS WHERE ID_CONTACTOS = 8").toString(),
              "3|2003-02-01 00:00:00");
}

// The printed list holds the columns the grid shows, each as wide as its bold caption,
// across as many pages as they need; pdftotext reads every caption whole and none of the
// hidden columns.
TEST_F(ContactsList, ThePrintedListShowsEveryShownColumnWithItsWholeCaption) {
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, NombreComercial) VALUES (1, 'Talleres Ruiz', 'Ruiz SL')");
    TBrimDBFormListClientes* list = OpenRefreshed();
    ASSERT_TRUE(list);
    const GridView& grid = *list->cxGrid1DBTableView1;
    QStringList shown, hidden;
    for (int column = 0; column < grid.model()->columnCount(); ++column)
        (grid.isColumnHidden(column) ? hidden : shown) << grid.model()->headerData(column, Qt::Horizontal).toString();
    ASSERT_GT(shown.size(), 20);
    QTemporaryDir files;
    const QString pdf = files.filePath("contactos.pdf");
    bool exported = false;
    TBrimdxfmPreviewWdxBar::RegisterStyle();
    QTimer::singleShot(0, [&] {
        if (auto* preview = qobject_cast<TBrimdxfmPreviewWdxBar*>(QApplication::activeModalWidget())) {
            QString error;
            exported = preview->ExportPdf(pdf, error);
            preview->reject();
        }
    });
    Run(*list, list->ActionDxImprimir);
    TBrimdxfmPreviewWdxBar::UnregisterStyle();
    ASSERT_TRUE(exported);
    QProcess pdftotext;
    pdftotext.start("pdftotext", {"-layout", pdf, "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    for (const QString& caption : shown) EXPECT_TRUE(text.contains(caption)) << caption.toStdString();
    for (const QString& caption : hidden) {
        if (!shown.contains(caption)) {
            EXPECT_FALSE(text.contains(caption)) << caption.toStdString();
        }
    }
    EXPECT_TRUE(text.contains("Talleres Ruiz"));
    EXPECT_FALSE(text.contains("Ruiz SL")) << "a hidden column's value";
    EXPECT_TRUE(text.contains(QRegularExpression("1\\s*/\\s*2"))) << "two pages side by side";
}

TEST_F(ContactsList, TheAttachWindowRefusesOkUntilContactAndDocumentAreGiven) {
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (4, 'Hierros Sanz')");
    QTemporaryDir files;
    const QString path = files.filePath("oferta.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2100, 'o'));
    file.close();
    SetFileDialogResponder([path](const FileDialogRequest&) { return path; });

    TBrimDBFormListClientes* list = Open();   // the current contact is preset
    ASSERT_TRUE(list);
    Run(*list, list->ActionRefrescar);
    list->cxGrid1DBTableView1->FocusRow(0);
    bool refused = false;
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<TBrimDBFormClientesAdjuntar*>(QApplication::activeModalWidget());
        ASSERT_TRUE(window);
        window->findChild<QPushButton*>("cxButtonAceptar")->click();   // no document yet
        refused = window->isVisible();
        window->DBArchivoPropertiesButtonClick();
        window->findChild<QPushButton*>("cxButtonAceptar")->click();
    });
    main->Action("ActionAdjuntar")->trigger();
    EXPECT_TRUE(refused);
    EXPECT_EQ(folder.messages.back().text, "Todos los campos son obligatorios.");
    EXPECT_EQ(Peek("SELECT Nombre || '|' || Tamano || '|' || ID_CONTACTOS || '|' || length(Archivo) "
                   "FROM CONTACTOS_DOCUMENTOS").toString(),
              "oferta.txt|3|4|2100");   // 2100 bytes are 3 KB, rounded up

    // Copy takes the focused cell as shown.
    list->cxGrid1DBTableView1->setCurrentIndex(
        list->cxGrid1DBTableView1->model()->index(0, list->cxGrid1DBTableView1->ColumnOfField("Nombre")));
    main->Action("ActionCopiar")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "Hierros Sanz");
}

TEST(DocumentSizeText, KilobytesUpTo1024ThenMegabytesWithTheLocalesSeparator) {
    struct Case { int kb; const char* spanish; const char* english; };
    const Case cases[] = {
        {500, "informe.pdf (500 KB)", "informe.pdf (500 KB)"},
        {1024, "informe.pdf (1024 KB)", "informe.pdf (1024 KB)"},   // exactly 1024 stays in KB
        {1025, "informe.pdf (1 MB)", "informe.pdf (1 MB)"},
        {1536, "informe.pdf (1,5 MB)", "informe.pdf (1.5 MB)"},
        {2048, "informe.pdf (2 MB)", "informe.pdf (2 MB)"},
        {1126400, "informe.pdf (1100 MB)", "informe.pdf (1100 MB)"},   // no thousands separator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentSizeText("informe.pdf", c.kb, QLocale(QLocale::Spanish, QLocale::Spain)), c.spanish) << c.kb;
        EXPECT_EQ(DocumentSizeText("informe.pdf", c.kb, QLocale(QLocale::English, QLocale::UnitedStates)), c.english);
    }
    EXPECT_EQ(DocumentSizeText("vacio.txt", QVariant(), QLocale::c()), "vacio.txt (0 KB)");
}


// Countries and provinces are stored once, whatever the language the program speaks: the
// contact form offers them in every language, and a chosen country brings its provinces.
TEST_F(ContactsList, TheCountryAndProvinceBoxesOfferTheStoredRowsInEveryLanguage) {
    for (const char* language : {"Español", "English"}) {
        SCOPED_TRACE(language);
        TBrimDBFormListClientes* list = OpenIn(language);
        ASSERT_TRUE(list);
        script->Then([](TBrimDBFormClientes& form) {
            auto* country = form.findChild<DbComboBox*>("ComboBoxPais");
            auto* province = form.findChild<DbComboBox*>("ComboBoxProvincia");
            const int spain = country ? int(country->Items().indexOf(QString::fromUtf8("España"))) : -1;
            Dataset* buffer = form.FindDataSource("DataSourceMaster")->dataSet();
            buffer->setValue("Nombre", "Luis Gil");
            if (!province || spain < 0) {
                ADD_FAILURE() << (country ? country->Items().size() : -1) << " countries offered";
                form.accept();
                return;
            }
            buffer->setValue("Provincia", "Lisboa");
            country->ComboBox()->setCurrentIndex(spain);
            emit country->ComboBox()->activated(spain);
            EXPECT_EQ(buffer->value("Pais").toString(), QString::fromUtf8("España"));
            EXPECT_EQ(buffer->value("Provincia").toString(), "");
            EXPECT_TRUE(province->Items().contains("Madrid"));
            EXPECT_FALSE(province->Items().contains("Lisboa"));
            form.accept();
        });
        Run(*list, list->DataSetInsert1);
        ASSERT_TRUE(script->Done());
        main->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
    EXPECT_EQ(Peek(QString::fromUtf8("SELECT COUNT(*) FROM CONTACTOS WHERE Pais = 'España' AND COALESCE(Provincia, '') = ''")).toInt(), 2);
}

// Deleting a contact with additional contacts: its form's "Aceptar" asks first, saying how
// many; Cancel keeps everything, the form still open; Yes deletes the contact with its notes
// and documents and its additional contacts with theirs, and no row of them is left to turn
// up as a main contact. Another contact's additional contact stays, and a contact without any
// is deleted without a question.
TEST_F(ContactsList, DeletingAContactTakesItsAdditionalContactsWithItOnceTheUserKnows) {
    TBrimDBFormListClientes* list = OpenOnContactWithAdditional(7, "Gamma", 8, "Hijo");
    ASSERT_TRUE(list);
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ParentID) VALUES (11, 'Hija', 7)");
    Execute("INSERT INTO CONTACTOS_NOTAS (ID_CONTACTOS, TXT) VALUES (7, 'nota'), (8, 'nota del hijo'), (9, 'de otro')");
    Execute("INSERT INTO CONTACTOS_DOCUMENTOS (ID_CONTACTOS, Nombre) VALUES (7, 'a.txt'), (11, 'b.txt')");
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (9, 'Otro')");
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ParentID) VALUES (10, 'De otro', 9)");
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (12, 'Solo')");
    Run(*list, list->ActionRefrescar);
    ASSERT_TRUE(Focus(*list, "Gamma"));
    const QString question = QString::fromUtf8("Este contacto tiene 2 contactos adicionales, que se eliminarán con él, "
                                               "con sus notas y documentos. ¿Desea eliminarlo?");
    int answer = mrCancel;
    SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        folder.messages.push_back(request);
        return request.buttons == MsgButtons::Ok ? int(mrOk) : answer;
    });
    const auto contacts = [this] { return Peek("SELECT GROUP_CONCAT(ID_CONTACTOS) FROM CONTACTOS WHERE ID_CONTACTOS > 6").toString(); };
    bool keptOpen = false;
    script->Then([](TBrimDBFormClientes& form) { ContactsAtWork::Accept(&form); });
    script->Then([&keptOpen](TBrimDBFormClientes& form) { keptOpen = form.isVisible(); });
    Run(*list, list->DataSetDelete1);
    EXPECT_TRUE(keptOpen) << "Cancel keeps the form";
    EXPECT_EQ(Messages(), QStringList{question});
    EXPECT_EQ(contacts(), "7,8,9,10,11,12");

    folder.messages.clear();
    answer = mrYes;
    ASSERT_TRUE(Focus(*list, "Gamma"));
    script->Then([](TBrimDBFormClientes& form) { ContactsAtWork::Accept(&form); });
    Run(*list, list->DataSetDelete1);
    EXPECT_EQ(Messages(), QStringList{question});
    EXPECT_EQ(contacts(), "9,10,12");
    EXPECT_EQ(Peek("SELECT GROUP_CONCAT(TXT) FROM CONTACTOS_NOTAS").toString(), "de otro");
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS_DOCUMENTOS").toInt(), 0);
    EXPECT_EQ(Names(*list->cxGrid1DBTableView1).filter(QRegularExpression("^(Hijo|Hija|Gamma)$")), QStringList());
    QStringList gone;
    for (const BirthdayCall& call : birthdays)
        if (call.name.isEmpty()) gone << call.key + u' ' + call.storedName;
    gone.sort();
    EXPECT_EQ(gone, QStringList({"11 Hija", "7 Gamma", "8 Hijo"})) << "each birthday goes with its contact";

    folder.messages.clear();
    ASSERT_TRUE(Focus(*list, "Solo"));
    script->Then([](TBrimDBFormClientes& form) { ContactsAtWork::Accept(&form); });
    Run(*list, list->DataSetDelete1);
    EXPECT_EQ(Messages(), QStringList());
    EXPECT_EQ(contacts(), "9,10");
}

// A contact typed into the additional contacts and stored with the tab's "Aceptar", then a
// click on another contact: that one is highlighted, and the tab's "Eliminar" and
// "Modificar" act on it, as a table and as cards; the contact just stored stays as it is.
TEST_F(ContactsList, TheAdditionalContactsCommandsActOnTheHighlightedContact) {
    struct Case { const char* name; bool cards; bool deleting; };
    const Case cases[] = {{"Eliminar in the table", false, true}, {"Modificar in the table", false, false},
                          {"Eliminar on the cards", true, true}, {"Modificar on the cards", true, false}};
    int key = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        key += 10;
        TBrimDBFormListClientes* list = OpenOnContactWithAdditional(key, QString("Pedro %1").arg(key), key + 1, "Bad A");
        ASSERT_TRUE(list);
        const MessageDlgResponder before = SetMessageDlgResponder([](const MessageDlgRequest&) { return int(mrYes); });
        script->Then([&](TBrimDBFormClientes& form) {
            const auto closing = qScopeGuard([&form] { if (form.isVisible()) form.reject(); });
            QApplication::setActiveWindow(&form);
            auto* tabs = form.findChild<QTabWidget*>("cxPageControl1");
            const int tab = tabs->indexOf(form.findChild<QWidget*>("cxTabSheetContactos"));
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab).center());
            const auto click = [&form](const char* action) {
                QAction* command = form.findChild<QAction*>(QString::fromLatin1(action));
                QTest::mouseClick(qobject_cast<QToolBar*>(command->associatedObjects().value(0))->widgetForAction(command),
                                  Qt::LeftButton);
            };
            if (form.findChild<QAction*>("dxBarButtonVista")->isChecked() != c.cards) click("dxBarButtonVista");
            GridView& table = *form.cxGridDBTableViewContactos;
            GridCardView& cards = *form.cxGridDBCardViewContactos;
            click("dxBarDBNavInsert3");
            ASSERT_TRUE(QApplication::focusWidget()) << "the new contact's name is open for typing";
            QTest::keyClicks(QApplication::focusWidget(), "Bad E");
            click("dxBarDBNavPost3");
            ASSERT_EQ(Peek(QString("SELECT COUNT(*) FROM CONTACTOS WHERE ParentID = %1 AND Nombre = 'Bad E'").arg(key)).toInt(), 1);

            int rowOfA = -1;
            for (int row = 0; row < table.model()->rowCount(); ++row)
                if (table.model()->index(row, table.ColumnOfField("Nombre")).data().toString() == "Bad A") rowOfA = row;
            ASSERT_GE(rowOfA, 0);
            const QModelIndex cell = table.model()->index(rowOfA, table.ColumnOfField("Nombre"));
            if (c.cards) QTest::mouseClick(cards.viewport(), Qt::LeftButton, {}, cards.visualRect(cell).center());
            else QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(cell).center());
            EXPECT_EQ(table.FocusedRow(), rowOfA) << "the clicked contact is highlighted";
            if (c.cards) {
                EXPECT_TRUE(cards.selectionModel()->isSelected(cards.model()->index(rowOfA, 0))) << "its card is framed";
            } else {
                // Drawn apart from the other rows, in a column the click did not focus.
                const int column = table.ColumnOfField("Direccion");
                const QImage drawn = table.viewport()->grab().toImage();
                const auto at = [&](int row) { return drawn.pixelColor(table.visualRect(table.model()->index(row, column)).center()); };
                EXPECT_NE(at(rowOfA), at(rowOfA == 0 ? 1 : 0));
            }
            EXPECT_EQ(list->QContactos->value("Nombre").toString(), "Bad A") << "and it is the current one";

            if (c.deleting) {
                click("dxBarDBNavDelete3");
            } else {
                click("dxBarDBNavEdit3");
                ASSERT_TRUE(QApplication::focusWidget());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(QApplication::focusWidget(), "Bad B");
                click("dxBarDBNavPost3");
            }
            QTest::mouseClick(form.findChild<QPushButton*>("cxButtonCancelar"), Qt::LeftButton);
        });
        Run(*list, list->DataSetEdit1);
        SetMessageDlgResponder(before);
        EXPECT_EQ(Peek(QString("SELECT GROUP_CONCAT(Nombre, ',') FROM (SELECT Nombre FROM CONTACTOS WHERE ParentID = %1 "
                               "ORDER BY Nombre)").arg(key)).toString(),
                  c.deleting ? "Bad E" : "Bad B,Bad E");
        list->close();
    }
}

// A note saved on a new contact stores the contact with it; "Cancelar" then says that the
// contact stays, and it does, with its note.
TEST_F(ContactsList, CancellingANewContactStoredWithItsNoteSaysItStays) {
    TBrimDBFormListClientes* list = OpenRefreshed();
    ASSERT_TRUE(list);
    folder.messages.clear();
    script->Then([&](TBrimDBFormClientes& form) {
        QApplication::setActiveWindow(&form);
        ContactsAtWork::Type(&form, "cxDBTextEditNombre", "Nueva Empresa");
        DetailAdditions(QString()).front().add(form);   // a note, saved in its editor
        QTest::mouseClick(form.findChild<QPushButton*>("cxButtonCancelar"), Qt::LeftButton);
    });
    Run(*list, list->DataSetInsert1);
    QStringList said;
    for (const MessageDlgRequest& message : folder.messages) said << message.text;
    EXPECT_EQ(said, QStringList{QString::fromUtf8("El registro ya se guardó al añadirle datos y se mantiene guardado. "
                                                  "Para quitarlo, use Eliminar.")});
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS c JOIN CONTACTOS_NOTAS n ON n.ID_CONTACTOS = c.ID_CONTACTOS "
                   "WHERE c.Nombre = 'Nueva Empresa' AND n.TXT LIKE 'Llamar el lunes%'").toInt(), 1);
    EXPECT_TRUE(Names(*list->cxGrid1DBTableView1).contains("Nueva Empresa"));
}

// The tax number and the bank account share a row; the account has a caption of its own
// beside its editor, and what is typed there is stored.
TEST_F(ContactsList, TheBankAccountHasItsOwnCaption) {
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, NIF) VALUES (5, 'Ana Ruiz', 'B123')");
    TBrimDBFormListClientes* list = OpenRefreshed();
    ASSERT_TRUE(list);
    ASSERT_TRUE(Focus(*list, "Ana Ruiz"));
    script->Then([](TBrimDBFormClientes& form) {
        LayoutItem* nif = form.dxLayoutControl->FindItem("dxLayoutItemNIF");
        LayoutItem* account = form.dxLayoutControl->FindItem("dxLayoutItemCuenta");
        auto* editor = form.findChild<DbTextEdit*>("cxDBTextEditCuenta");
        if (!nif || !account || !editor || account->Control() != editor) {
            ADD_FAILURE() << "no account item holding the account editor";
            form.reject();
            return;
        }
        EXPECT_EQ(nif->CaptionLabel()->text(), "NIF / IBAN:");
        EXPECT_EQ(account->CaptionLabel()->text(), "C.C.C.:");
        EXPECT_TRUE(account->CaptionLabel()->isVisible());
        EXPECT_EQ(nif->Group(), account->Group()) << "one row";
        QTest::keyClicks(editor->Line(), "2100 0418 45");
        form.accept();
    });
    Run(*list, list->DataSetEdit1);
    ASSERT_TRUE(script->Done());
    EXPECT_EQ(Peek("SELECT NIF || '|' || NumeroCuenta FROM CONTACTOS WHERE ID_CONTACTOS = 5").toString(),
              "B123|2100 0418 45");
}

// The key and the trade name wait hidden in the contact form's arrangement; shown through
// the customisation (F2), the key only shows and the trade name takes typing and is stored.
TEST_F(ContactsList, TheKeyAndTheTradeNameAreOfferedByTheCustomisation) {
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, NombreComercial) VALUES (5, 'Ana Ruiz', 'Ruiz SL')");
    TBrimDBFormListClientes* list = OpenRefreshed();
    ASSERT_TRUE(list);
    ASSERT_TRUE(Focus(*list, "Ana Ruiz"));
    const char* const items[] = {"dxLayoutItemCodigo", "dxLayoutItemNombreComercial"};
    list->ChildForm->dxLayoutControl->SetCustomizer([&items](LayoutControl& control) {
        for (const char* item : items) EXPECT_TRUE(control.SetItemVisible(item, true)) << item;
    });
    script->Then([&items](TBrimDBFormClientes& form) {
        LayoutControl& layout = *form.dxLayoutControl;
        for (const char* item : items) {
            LayoutItem* found = layout.FindItem(item);
            if (!found) ADD_FAILURE() << item;
            else EXPECT_TRUE(found->isHidden()) << item;
        }
        QApplication::setActiveWindow(&form);
        QTest::keyClick(&form, Qt::Key_F2);
        auto* code = form.findChild<DbTextEdit*>("cxDBTextEditCodigo");
        auto* trade = form.findChild<DbTextEdit*>("cxDBTextEditNombreComercial");
        if (!code || !trade || layout.FindItem(items[1])->isHidden()) {
            ADD_FAILURE() << "the customisation shows no editors";
            form.reject();
            return;
        }
        EXPECT_EQ(layout.FindItem(items[1])->Caption(), "Nombre comercial:");
        EXPECT_EQ(code->Line()->text(), "5");
        EXPECT_TRUE(code->Line()->isReadOnly());
        EXPECT_EQ(trade->Line()->text(), "Ruiz SL");
        QTest::keyClicks(trade->Line(), " e hijos");
        form.accept();
    });
    Run(*list, list->DataSetEdit1);
    ASSERT_TRUE(script->Done());
    EXPECT_EQ(Peek("SELECT NombreComercial FROM CONTACTOS WHERE ID_CONTACTOS = 5").toString(), "Ruiz SL e hijos");
}

// A birthday typed as the last field: Enter takes it and moves on, as in every field of a
// record form, and Aceptar stores it; also when the keys reach the form while another
// window is the active one (a loaded machine activates the form late).
TEST_F(ContactsList, ABirthdayTypedLastIsNeverDropped) {
    struct Case { const char* name; const char* typed; const char* stored; bool formActive; };
    const Case cases[] = {{"Eva Gil", "2/7/91", "1991-07-02 00:00:00", true},
                          {"Juan Gil", "3/8/1992", "1992-08-03 00:00:00", true},
                          {"Ana Gil", "4/9/93", "1993-09-04 00:00:00", false}};
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        script->Then([&](TBrimDBFormClientes& form) {
            QApplication::setActiveWindow(c.formActive ? static_cast<QWidget*>(&form) : main.get());
            QTest::keyClicks(form.findChild<DbTextEdit*>("cxDBTextEditNombre")->Line(), c.name);
            QLineEdit* birthday = form.findChild<DbDateEdit*>("cxDBDateEditNacimiento")->DateEdit()->Line();
            birthday->setFocus();
            QTest::keyClicks(birthday, c.typed);
            const QWidget* mainFocus = main->focusWidget();
            QTest::keyClick(birthday, Qt::Key_Return);
            EXPECT_TRUE(form.isVisible());
            EXPECT_NE(form.focusWidget(), birthday) << "Enter moves to the next field";
            EXPECT_TRUE(form.isAncestorOf(form.focusWidget())) << "of the same form";
            EXPECT_EQ(main->focusWidget(), mainFocus) << "the window behind is untouched";
            EXPECT_EQ(Buffer(*list).value("Nacimiento").toDate(), QDate::fromString(QString(c.stored).left(10), Qt::ISODate));
            QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
            closed = !form.isVisible();
        });
        Run(*list, list->DataSetInsert1);
        EXPECT_TRUE(closed);
        EXPECT_EQ(Peek(QStringLiteral("SELECT Nacimiento FROM CONTACTOS WHERE Nombre = '%1'").arg(c.name)).toString(), c.stored);
    }
    EXPECT_TRUE(folder.messages.empty());
}

// A new contact form left as it opened closes without asking, in every language and
// every way out; once something is typed, Escape asks.
TEST_F(ContactsList, AnUntouchedNewContactClosesWithoutAQuestion) {
    for (const char* language : {"Español", "English"}) {
        SCOPED_TRACE(language);
        TBrimDBFormListClientes* list = OpenIn(language);
        ASSERT_TRUE(list);
        const QString cancel = QString::fromUtf8(QString(language) == "English" ? "Cancel" : "Cancelar");
        std::vector<bool> closed;
        script->Then([&](TBrimDBFormClientes& form) {
            QApplication::setActiveWindow(&form);
            QTest::keyClick(form.findChild<DbTextEdit*>("cxDBTextEditNombre")->Line(), Qt::Key_Escape);
            closed.push_back(!form.isVisible());
        });
        script->Then([&](TBrimDBFormClientes& form) {
            for (QPushButton* button : form.findChildren<QPushButton*>())
                if (button->text().remove(u'&') == cancel) QTest::mouseClick(button, Qt::LeftButton);
            closed.push_back(!form.isVisible());
        });
        script->Then([&](TBrimDBFormClientes& form) {
            QApplication::setActiveWindow(&form);
            QLineEdit* name = form.findChild<DbTextEdit*>("cxDBTextEditNombre")->Line();
            QTest::keyClicks(name, "x");
            QTest::keyClick(name, Qt::Key_Escape);   // asked; the answer Cancel keeps the form
            closed.push_back(!form.isVisible());
            const auto answered = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
                folder.messages.push_back(request);
                return int(mrNo);
            });
            QTest::keyClick(name, Qt::Key_Escape);   // asked again; No gives the new contact up
            SetMessageDlgResponder(answered);
        });
        folder.messages.clear();
        for (int i = 0; i < 3; ++i) Run(*list, list->DataSetInsert1);
        EXPECT_EQ(closed, std::vector<bool>({true, true, false}));
        ASSERT_EQ(folder.messages.size(), 2u);
        EXPECT_EQ(folder.messages[0].kind, MsgKind::Confirmation);
        EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS").toInt(), 0);
        main->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
}

// Escape with the country list open closes the list alone; the next Escape is the form's.
TEST_F(ContactsList, EscapeInAnOpenListClosesOnlyTheList) {
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    script->Then([&](TBrimDBFormClientes& form) {
        QApplication::setActiveWindow(&form);
        QTest::keyClicks(form.findChild<DbTextEdit*>("cxDBTextEditNombre")->Line(), "Luis");
        QComboBox* country = form.findChild<DbComboBox*>("ComboBoxPais")->ComboBox();
        QTest::mouseClick(country, Qt::LeftButton);
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_TRUE(popup);
        QTest::keyClick(popup, Qt::Key_Escape);
        EXPECT_FALSE(QApplication::activePopupWidget());
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(folder.messages.empty()) << "no save question yet";
        QTest::keyClick(country, Qt::Key_Escape);
        EXPECT_EQ(folder.messages.size(), 1u);
        EXPECT_TRUE(form.isVisible()) << "the question was answered Cancel";
        const auto answered = SetMessageDlgResponder([](const MessageDlgRequest&) { return int(mrNo); });
        form.reject();
        SetMessageDlgResponder(answered);
    });
    Run(*list, list->DataSetInsert1);
    EXPECT_TRUE(script->Done());
}

// A field the configuration adds while the list is open gets its editor in the next
// form, and what is typed there is stored.
TEST_F(ContactsList, AFieldAddedMeanwhileShowsInTheNextForm) {
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    script->Then([](TBrimDBFormClientes& form) {
        EXPECT_FALSE(form.findChild<DbTextEdit*>("CONTACTOSZona"));
        form.reject();
    });
    Run(*list, list->DataSetInsert1);
    // As the configuration's field editor does it, on the program's connection.
    ASSERT_TRUE(main->Connection().execute("ALTER TABLE CONTACTOS ADD COLUMN Zona VARCHAR(255)"));
    ASSERT_TRUE(main->Connection().execute(
        "INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('CONTACTOS', 'Zona', 'Texto', 'Zona')"));
    script->Then([list](TBrimDBFormClientes& form) {
        auto* zona = form.findChild<DbTextEdit*>("CONTACTOSZona");
        ASSERT_TRUE(zona);
        EXPECT_EQ(form.dxLayoutControlDatosAdicionales->FindItem("LayoutCONTACTOSZona")->Caption(), "Zona:");
        EXPECT_FALSE(form.dxLayoutControl->FindItem("LayoutCONTACTOSZona")) << "the main fields keep their room";
        QApplication::setActiveWindow(&form);
        auto* tabs = form.findChild<QTabWidget*>("cxPageControl1");
        const int tab = tabs->indexOf(form.findChild<QWidget*>("cxTabSheetDatos"));
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tab).center());
        EXPECT_TRUE(zona->isVisible()) << "under \"Datos adicionales\"";
        QTest::keyClicks(form.findChild<DbTextEdit*>("cxDBTextEditNombre")->Line(), "Rosa");
        QTest::keyClicks(zona->Line(), "Norte");
        EXPECT_EQ(Buffer(*list).value("Zona").toString(), "Norte");
        QTest::mouseClick(form.findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
    });
    Run(*list, list->DataSetInsert1);
    EXPECT_EQ(Peek("SELECT Zona FROM CONTACTOS WHERE Nombre = 'Rosa'").toString(), "Norte");
}

// The pending activities name each event's label by its activity, as the agenda does.
TEST_F(ContactsList, PendingActivitiesShowTheActivitysName) {
    struct Case { const char* language; const char* name; };
    for (const Case& c : {Case{"Español", "Llamada"}, Case{"English", "Call"}}) {
        SCOPED_TRACE(c.language);
        Start(QString::fromUtf8(c.language));
        Execute("DELETE FROM CONTACTOS");
        Execute("DELETE FROM EVENTOS");
        Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (3, 'Ana')");
        Execute("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Color, ID_CONTACTOS) VALUES "
                "('Llamar a Ana', '2024-03-05 09:00:00', '2024-03-05 10:00:00', 0, 42495, 3)");
        TBrimDBFormListClientes* list = OpenRefreshed();
        ASSERT_TRUE(list && Focus(*list, "Ana"));
        QStringList labels;
        script->Then([&](TBrimDBFormClientes& form) {
            QTableView* grid = form.EventGrids->cxGridTasks;
            for (int row = 0; row < grid->model()->rowCount(); ++row)
                labels << grid->model()->index(row, TaskColumn::Label).data().toString();
            form.reject();
        });
        Run(*list, list->DataSetVisualizar);
        EXPECT_EQ(labels, QStringList({QString::fromUtf8(c.name)}));
        main->MdiArea()->closeAllSubWindows();
        QApplication::processEvents();
    }
}

// "Buscar..." finds past accents and case, with "ñ" a letter of its own, in every field or
// those chosen; the same contacts as on a server.
TEST_F(ContactsList, ASearchFindsTheSameContactsAsOnAServer) {
    for (const QString& sql : ContactsToSearch()) Execute(sql);
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.List());
    ExpectSearchesFindTheSameContacts(desk);
    EXPECT_EQ(Messages(), QStringList());
}

// "Buscar..." takes the contacts found from those the list holds only while no other program
// has written since the list read them.
TEST_F(ContactsList, ASearchShowsWhatTheDatabaseHoldsAfterAnotherProgramWrote) {
    for (const QString& sql : ContactsToSearch()) Execute(sql);
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.List());
    ExpectSearchesShowWhatTheDatabaseHolds(desk, [&](const QString& sql) { Execute(sql); });
    EXPECT_EQ(Messages(), QStringList{QString::fromUtf8(
                              "El filtro «Teruel» sigue aplicado a los registros encontrados: bórrelo para verlos todos.")});
}

}  // namespace
