// The contacts list and its contact form over the database files the build makes, as a
// person uses them from the ribbon; the record form is answered by a script.
#include "app/shell/BuiltInstallation.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormClientesAdjuntar.h"
#include "shell/FileDialogs.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/grid/GridFilter.h"
#include "platform/editors/DataEditors.h"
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

#include <QAction>
#include <QLineEdit>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QDateTime>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QPushButton>
#include <QToolBar>

#include <deque>
#include <functional>

#include <gtest/gtest.h>
#include "shell/UnitDataModuleMain.h"
#include "platform/scheduler/EventStorage.h"

void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace {

// Each showing of the contact form runs the next step on it; with none left it cancels.
class FormScript : public QObject {
public:
    using Step = std::function<void(TBrimDBFormClientes& form)>;
    explicit FormScript(TBrimDBForm* form) : form_(form) { form->installEventFilter(this); }
    void Then(Step step) { steps_.push_back(std::move(step)); }
    bool Done() const { return steps_.empty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::Show) {
            Step step;
            if (!steps_.empty()) {
                step = std::move(steps_.front());
                steps_.pop_front();
            }
            QTimer::singleShot(0, form_, [form = form_, step] {
                if (step) step(*static_cast<TBrimDBFormClientes*>(form));
                else form->reject();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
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

TEST_F(ContactsList, OneOkStoresTheContactWithItsNotesAndDocument) {
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    script->Then([](TBrimDBFormClientes& form) {
        Dataset* buffer = form.FindDataSource("DataSourceMaster")->dataSet();
        EXPECT_EQ(buffer->value("ID_CONTACTOS_TIPOS").toInt(), 0);   // a new contact's class
        buffer->setValue("Nombre", "Lucía Gómez");
        Dataset* notes = form.FindDataSource("DataSourceNotas")->dataSet();
        for (const char* text : {"primera", "segunda"}) {
            notes->append();
            notes->setValue("TXT", text);
            notes->setValue("RTF", QString("{\\rtf1 %1}").arg(text));
            notes->post();
        }
        Dataset* documents = form.FindDataSource("DataSourceDocumentos")->dataSet();
        documents->append();
        documents->setValue("Nombre", "informe.pdf");
        documents->setValue("Archivo", QByteArray("%PDF-1.4"));
        documents->setValue("Tamano", 0);
        documents->post();
        form.accept();
    });
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Run(*list, list->DataSetInsert1);
    ASSERT_TRUE(script->Done());
    const QVariant key = Peek("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = 'Lucía Gómez'");
    ASSERT_TRUE(key.isValid());
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS_NOTAS WHERE ID_CONTACTOS = " + key.toString()).toInt(), 2);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS_DOCUMENTOS WHERE ID_CONTACTOS = " + key.toString()).toInt(), 1);
    EXPECT_GE(Peek("SELECT LastModificationTime FROM CONTACTOS WHERE ID_CONTACTOS = " + key.toString()).toDateTime(),
              before);
    EXPECT_EQ(Names(*list->cxGrid1DBTableView1), QStringList{"Lucía Gómez"});
    ASSERT_EQ(birthdays.size(), 1u);
    EXPECT_EQ(birthdays[0].key, key.toString());
    EXPECT_TRUE(birthdays[0].storedName.isEmpty());
}

// "Llamada telefónica" on a contact not yet stored stores it first, and the pending grid
// then shows that contact's events: the call the editor stores is in it.
TEST_F(ContactsList, AnEventForANewContactShowsInItsPendingGrid) {
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    auto agenda = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);   // the main agenda keeps the store
    FormScheduler = agenda.get();
    SchedulerEditors::Current().EventEditor = [](QWidget*, EventStorageView& view, const EventOccurrence& occurrence) {
        SchedulerEvent event = *occurrence.event;
        event.SetCaption(QStringLiteral("Llamar"));
        return view.Post(event);
    };
    int pending = -1;
    script->Then([&pending](TBrimDBFormClientes& form) {
        form.FindDataSource("DataSourceMaster")->dataSet()->setValue("Nombre", "Nuevo Cliente");
        form.findChild<QAction*>("dxBarButton1")->trigger();
        pending = form.EventGrids->cxGridTasksTableView1->rowCount();
        form.reject();
    });
    Run(*list, list->DataSetInsert1);
    SchedulerEditors::Current().EventEditor = {};
    FormScheduler = nullptr;
    ASSERT_TRUE(script->Done());
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM EVENTOS WHERE Asunto = 'Llamar'").toInt(), 1);
    EXPECT_EQ(pending, 1);
}

TEST_F(ContactsList, AnAdditionalContactStoresItsNewParentFirstAndBothSurviveCancel) {
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    script->Then([list](TBrimDBFormClientes& form) {
        form.FindDataSource("DataSourceMaster")->dataSet()->setValue("Nombre", "Viveros Gil");
        form.dxBarDBNavInsert3Click();
        list->QContactos->setValue("Nombre", "Marta Gil");
        EXPECT_TRUE(list->QContactos->post());
        form.reject();
    });
    Run(*list, list->DataSetInsert1);
    const QVariant parent = Peek("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = 'Viveros Gil'");
    ASSERT_TRUE(parent.isValid());
    EXPECT_EQ(Peek("SELECT ParentID FROM CONTACTOS WHERE Nombre = 'Marta Gil'"), parent);
    EXPECT_FALSE(Peek("SELECT LastModificationTime FROM CONTACTOS WHERE Nombre = 'Marta Gil'").isNull());
    EXPECT_FALSE(Peek("SELECT LastModificationTime FROM CONTACTOS WHERE Nombre = 'Viveros Gil'").isNull());
    EXPECT_EQ(Names(*list->cxGrid1DBTableView1), QStringList{"Viveros Gil"});
    Run(*list, list->ActionRefrescar);
    EXPECT_EQ(Names(*list->cxGrid1DBTableView1), QStringList{"Viveros Gil"});
    ASSERT_TRUE(Focus(*list, "Viveros Gil"));
    EXPECT_EQ(Names(*list->cxGridDBTableViewAdicionales), QStringList{"Marta Gil"});
    // Storing the parent first is a save of the contact: its birthday is kept too.
    ASSERT_EQ(birthdays.size(), 2u);
    EXPECT_EQ(birthdays[0].key, parent.toString());
    EXPECT_EQ(birthdays[0].name, "Viveros Gil");
    EXPECT_EQ(birthdays[1].name, "Marta Gil");
}

TEST_F(ContactsList, AnIntermediateSaveTellsTheBirthdayHookTheOldName) {
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (3, 'Ana Ruiz')");
    QTemporaryDir files;
    QFile document(files.filePath("carta.txt"));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("hola");
    document.close();
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    Run(*list, list->ActionRefrescar);
    ASSERT_TRUE(Focus(*list, "Ana Ruiz"));
    script->Then([&document](TBrimDBFormClientes& form) {
        form.FindDataSource("DataSourceMaster")->dataSet()->setValue("Nombre", "Ana Ruiz Gil");
        EXPECT_TRUE(form.AttachDocument(document.fileName()));   // stores the contact at once
        form.reject();
    });
    Run(*list, list->DataSetEdit1);
    ASSERT_EQ(birthdays.size(), 1u);
    EXPECT_EQ(birthdays[0].key, "3");
    EXPECT_EQ(birthdays[0].storedName, "Ana Ruiz");
    EXPECT_EQ(birthdays[0].name, "Ana Ruiz Gil");
}

TEST_F(ContactsList, TheBirthdayHookSeesTheOldNameOnRenameAndEachDeletion) {
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (7, 'Pedro Sanz')");
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ParentID) VALUES (8, 'Rosa Sanz', 7)");
    TBrimDBFormListClientes* list = Open();
    ASSERT_TRUE(list);
    Run(*list, list->ActionRefrescar);
    ASSERT_TRUE(Focus(*list, "Pedro Sanz"));
    script->Then([](TBrimDBFormClientes& form) {
        form.FindDataSource("DataSourceMaster")->dataSet()->setValue("Nombre", "Pedro Sanz Gil");
        form.accept();
    });
    Run(*list, list->DataSetEdit1);
    ASSERT_EQ(birthdays.size(), 1u);
    EXPECT_EQ(birthdays[0].storedName, "Pedro Sanz");
    EXPECT_EQ(birthdays[0].name, "Pedro Sanz Gil");

    // The additional contact is renamed and deleted from the form; then the contact goes.
    script->Then([list](TBrimDBFormClientes& form) {
        ASSERT_EQ(list->QContactos->recordCount(), 1);
        list->QContactos->edit();
        list->QContactos->setValue("Nombre", "Rosa Sanz Ruiz");
        EXPECT_TRUE(list->QContactos->post());
        form.dxBarDBNavDelete3Click();   // the question is answered Cancel: it stays
        EXPECT_EQ(list->QContactos->recordCount(), 1);
        form.reject();
    });
    Run(*list, list->DataSetEdit1);
    ASSERT_EQ(birthdays.size(), 2u);
    EXPECT_EQ(birthdays[1].key, "8");
    EXPECT_EQ(birthdays[1].storedName, "Rosa Sanz");
    EXPECT_EQ(folder.messages.back().text, "¿Desea eliminar este contacto?");
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS WHERE ID_CONTACTOS = 8").toInt(), 1);
    EXPECT_FALSE(Peek("SELECT LastModificationTime FROM CONTACTOS WHERE ID_CONTACTOS = 8").isNull());

    ASSERT_TRUE(list->ChildForm);
    script->Then([list](TBrimDBFormClientes& form) {
        list->QContactos->first();
        ASSERT_TRUE(list->DeleteAdditionalContact());
        form.reject();
    });
    Run(*list, list->DataSetEdit1);
    ASSERT_EQ(birthdays.size(), 3u);
    EXPECT_EQ(birthdays[2].storedName, "Rosa Sanz Ruiz");
    EXPECT_TRUE(birthdays[2].name.isEmpty());
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS WHERE ID_CONTACTOS = 8").toInt(), 0);

    script->Then([](TBrimDBFormClientes& form) { form.accept(); });
    Run(*list, list->DataSetDelete1);
    ASSERT_EQ(birthdays.size(), 4u);
    EXPECT_EQ(birthdays[3].key, "7");
    EXPECT_EQ(birthdays[3].storedName, "Pedro Sanz Gil");
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS").toInt(), 0);
}

// A write of the form's additional contacts that the database refuses is said once, the
// form's list shows what is stored, and the next additional contact is stored: the refused
// write never comes back to block it.
TEST_F(ContactsList, ARefusedWriteOfAnAdditionalContactDoesNotBlockTheNextOne) {
    const struct {
        const char* name;
        int key;
        const char* trigger;
        std::function<void(TBrimDBFormListClientes&, TBrimDBFormClientes&)> refused;
    } cases[] = {
        {"deletion", 7, "CREATE TRIGGER GuardaRosa BEFORE DELETE ON CONTACTOS WHEN OLD.ID_CONTACTOS = 8 "
                        "BEGIN SELECT RAISE(ABORT, 'bloqueado'); END",
         [](TBrimDBFormListClientes& list, TBrimDBFormClientes&) { EXPECT_FALSE(list.DeleteAdditionalContact()); }},
        {"insertion", 17, "CREATE TRIGGER SinMalos BEFORE INSERT ON CONTACTOS WHEN NEW.Nombre = 'Malo' "
                          "BEGIN SELECT RAISE(ABORT, 'rechazado'); END",
         [](TBrimDBFormListClientes& list, TBrimDBFormClientes& form) {
             form.dxBarDBNavInsert3Click();
             list.QContactos->setValue("Nombre", "Malo");
             list.QContactos->post();
         }},
    };
    for (const auto& c : cases) {
        Execute(QString::fromUtf8(c.trigger));
        TBrimDBFormListClientes* list =
            OpenOnContactWithAdditional(c.key, QStringLiteral("Pedro Sanz %1").arg(c.key), c.key + 1, "Rosa Sanz");
        ASSERT_TRUE(list) << c.name;
        script->Then([this, list, &c](TBrimDBFormClientes& form) {
            folder.messages.clear();
            c.refused(*list, form);
            EXPECT_EQ(folder.messages.size(), 1u) << c.name;
            EXPECT_EQ(list->QContactos->recordCount(), 1) << c.name;
            form.dxBarDBNavInsert3Click();
            list->QContactos->setValue("Nombre", "Luis Sanz");
            EXPECT_TRUE(list->QContactos->post()) << c.name;
            EXPECT_EQ(folder.messages.size(), 1u) << c.name;
            form.reject();
        });
        Run(*list, list->DataSetEdit1);
        EXPECT_EQ(Peek(QStringLiteral("SELECT COUNT(*) FROM CONTACTOS WHERE ParentID = %1").arg(c.key)).toInt(), 2) << c.name;
        EXPECT_EQ(Peek(QStringLiteral("SELECT COUNT(*) FROM CONTACTOS WHERE ParentID = %1 AND Nombre = 'Luis Sanz'")
                           .arg(c.key)).toInt(), 1) << c.name;
    }
}

TEST_F(ContactsList, ASecondAdditionalContactKeepsItsOwnBirthday) {
    TBrimDBFormListClientes* list = OpenOnContactWithAdditional(7, "Pedro Sanz", 8, "Rosa Sanz");
    ASSERT_TRUE(list);
    script->Then([list](TBrimDBFormClientes& form) {
        form.dxBarDBNavInsert3Click();
        list->QContactos->setValue("Nombre", "Luis Sanz");
        EXPECT_TRUE(list->QContactos->post());
        EXPECT_EQ(list->QContactos->value("Nombre").toString(), "Luis Sanz");
        form.reject();
    });
    Run(*list, list->DataSetEdit1);
    ASSERT_EQ(birthdays.size(), 1u);
    EXPECT_EQ(birthdays[0].name, "Luis Sanz");
    EXPECT_EQ(birthdays[0].key, Peek("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = 'Luis Sanz'").toString());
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
              "oferta.txt|2|4|2100");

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

}  // namespace

// Countries and provinces are stored once, whatever the language the program speaks: the
// contact form offers them in every language, and a chosen country brings its provinces.
TEST_F(ContactsList, TheCountryAndProvinceBoxesOfferTheStoredRowsInEveryLanguage) {
    for (const char* language : {"Español", "English"}) {
        SCOPED_TRACE(language);
        Start(QString::fromUtf8(language));
        TBrimDBFormListClientes* list = Open();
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

// Deleting a contact takes its notes and documents with it; its additional contacts stay,
// with their data, as main contacts of their own instead of rows no grid ever shows.
TEST_F(ContactsList, DeletingAContactKeepsItsAdditionalContactsInTheList) {
    TBrimDBFormListClientes* list = OpenOnContactWithAdditional(7, "Pedro Sanz", 8, "Rosa Sanz");
    ASSERT_TRUE(list);
    Execute("INSERT INTO CONTACTOS_NOTAS (ID_CONTACTOS, TXT) VALUES (7, 'nota')");
    Execute("INSERT INTO CONTACTOS_DOCUMENTOS (ID_CONTACTOS, Nombre) VALUES (7, 'a.txt')");
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (9, 'Otro')");
    Execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ParentID) VALUES (10, 'De otro', 9)");
    script->Then([](TBrimDBFormClientes& form) { form.accept(); });
    Run(*list, list->DataSetDelete1);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS WHERE ID_CONTACTOS = 7").toInt(), 0);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS_NOTAS").toInt(), 0);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS_DOCUMENTOS").toInt(), 0);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS WHERE ID_CONTACTOS = 8 AND ParentID IS NULL "
                   "AND LastModificationTime IS NOT NULL").toInt(), 1);
    EXPECT_EQ(Peek("SELECT ParentID FROM CONTACTOS WHERE ID_CONTACTOS = 10").toInt(), 9);   // another's stays
    EXPECT_TRUE(Names(*list->cxGrid1DBTableView1).contains("Rosa Sanz"));
    EXPECT_FALSE(Names(*list->cxGrid1DBTableView1).contains("De otro"));
}
