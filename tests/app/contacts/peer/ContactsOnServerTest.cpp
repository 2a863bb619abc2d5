// The contacts list and form of a program whose database is on a MariaDB server, as a user
// at one of several machines meets it: other users' changes, a server restarted or gone, a
// wrong password, and the round trips a form costs. The mariadb client is the other
// connection and tells what the server holds.
#include "app/contacts/ContactsAtWork.h"
#include "app/QtPrinters.h"
#include "app/shell/BuiltInstallation.h"
#include "peers/PlandoraOnMariaDb.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditors.h"
#include "platform/grid/GridView.h"
#include "records/UnitFormGenericQuery.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

class ContactsOnServer : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        QString error;
        ASSERT_TRUE(CreatePlandoraDatabase(server, "plandora", error)) << error.toStdString();
        for (const QString& sql : TwoContactsWithDetailsOfKeyOne()) Execute(sql);
        UseServer(server.connectionString("plandora"));
        Start(QStringLiteral("Español"));
        ASSERT_TRUE(main->Connected());
    }
    void TearDown() override { main.reset(); }
    void UseServer(const QString& connectionString) {
        folder.writeSettings({"[Server]", "Type=MYSQL", "ConnectionString=" + connectionString, "[Directory]",
                              "Path=" + folder.data()});
    }
    void Execute(const QString& sql) {
        const ProgramResult done = server.client("plandora", sql);
        ASSERT_EQ(done.exitCode, 0) << sql.toStdString() << ": " << done.err.toStdString();
    }
    QString Peek(const QString& sql) { return server.client("plandora", sql).out.trimmed(); }
    // The contacts of ContactsToSearch() and no other.
    void OnlyContactsToSearch() {
        Execute("DELETE FROM CONTACTOS_NOTAS");
        Execute("DELETE FROM CONTACTOS_DOCUMENTOS");
        Execute("DELETE FROM CONTACTOS");
        for (const QString& sql : ContactsToSearch()) Execute(sql);
    }
    void ExpectNothingSaid() { EXPECT_EQ(Messages(), QStringList()); }
    // Statements the server has run for its clients so far.
    int Statements() { return server.client({}, "SHOW GLOBAL STATUS LIKE 'Questions'").out.section('\t', 1).trimmed().toInt(); }
    static QString Shown(TBrimDBFormClientes& form, const char* editor) {
        return form.findChild<DbTextEdit*>(QString::fromLatin1(editor))->Line()->text();
    }

    MariaDbServer server;
    const QString lucia = QString::fromUtf8("Lucía Gómez");
};

TEST_F(ContactsOnServer, ARowAddedWhileEditingIsStoredWithTheContactsOtherChanges) {
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.List());
    ExpectDetailRowsStoredWhileEditing(desk, [this](const QString& sql) { return Peek(sql); }, [this] { return Messages(); });
}

// English on the server: a number user field given the other decimal mark stores the number
// typed, not ten times it, and the list shows it as English writes it.
TEST_F(ContactsOnServer, ANumberTypedWithTheOtherDecimalMarkIsStoredAsTyped) {
    Execute("ALTER TABLE CONTACTOS ADD COLUMN Importe DOUBLE");
    Execute("INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('CONTACTOS', 'Importe', 'Número', 'Importe')");
    Execute("UPDATE CONFIGURACION SET Idioma = 'English'");   // the installations' shared language
    Start(QStringLiteral("English"));
    ASSERT_TRUE(main->Connected());
    ASSERT_EQ(main->LanguageName, "English");
    ContactsAtWork desk(*main);
    for (const auto& [typed, stored, shown] : {std::tuple{"12,5", "12.5", "12.5"}, std::tuple{"1,234", "1234", "1,234"}}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(desk.Edit(lucia, {[typed = typed](TBrimDBFormClientes& form) {
                                  ContactsAtWork::ShowTab(form, "cxTabSheetDatos");
                                  QLineEdit* line = form.findChild<DbNumberEdit*>("CONTACTOSImporte")->Line();
                                  QTest::mouseClick(line, Qt::LeftButton);
                                  line->selectAll();
                                  for (const QChar c : QString(typed)) QTest::keyClicks(QApplication::focusWidget(), QString(c));
                                  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                              }}));
        ExpectNothingSaid();
        EXPECT_EQ(Peek("SELECT Importe FROM CONTACTOS WHERE ID_CONTACTOS = 2"), stored);
        EXPECT_EQ(desk.Shown(lucia, "Importe"), shown);
    }
}

// What another user changed in fields this save left alone shows in the list after the save.
TEST_F(ContactsOnServer, ASavedRowShowsWhatTheServerHolds) {
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.Edit(lucia, {[&](TBrimDBFormClientes& form) {
                              ContactsAtWork::Type(&form, "cxDBTextEditTelefono", "976 12 34 56");
                              Execute("UPDATE CONTACTOS SET Email = 'lucia@gomez.es', Ciudad = 'Teruel' WHERE ID_CONTACTOS = 2");
                          }}));
    ExpectNothingSaid();
    EXPECT_EQ(Peek("SELECT CONCAT(Telefono, '|', Email, '|', Ciudad) FROM CONTACTOS WHERE ID_CONTACTOS = 2"),
              "976 12 34 56|lucia@gomez.es|Teruel");
    for (const auto& [field, value] : {std::pair{"Telefono", "976 12 34 56"}, std::pair{"Email", "lucia@gomez.es"},
                                       std::pair{"Ciudad", "Teruel"}})
        EXPECT_EQ(desk.Shown(lucia, field), value) << field;
}

// Another user changed the field this user types into while the form was open: the save is
// refused with one message naming the field and its value now, and the form comes back with
// what was typed; a second "Aceptar" writes it knowingly, stamped with its own time. A field
// both set to the same value is no conflict, and the other user's change of a field this save
// leaves alone stays.
TEST_F(ContactsOnServer, ASaveOverAnotherUsersChangeOfTheSameFieldIsRefusedUntilAcceptedAgain) {
    ContactsAtWork desk(*main);
    QString shownAgain, heldMeanwhile;
    const auto keptClock = Dataset::StampClock();
    Dataset::StampClock() = [] { return QDateTime(QDate(2026, 12, 14), QTime(4, 15, 24)); };
    ASSERT_TRUE(desk.Edit(lucia, {[this](TBrimDBFormClientes& form) {
                                      ContactsAtWork::Type(&form, "cxDBTextEditCiudad", "Huesca");
                                      ContactsAtWork::Type(&form, "cxDBTextEditTelefono", "976 12 34 56");
                                      Execute("UPDATE CONTACTOS SET Ciudad = 'Teruel', Telefono = '976 12 34 56', "
                                              "Email = 'lucia@gomez.es' WHERE ID_CONTACTOS = 2");
                                  },
                                  [&](TBrimDBFormClientes& form) {
                                      shownAgain = Shown(form, "cxDBTextEditCiudad");
                                      heldMeanwhile = Peek("SELECT Ciudad FROM CONTACTOS WHERE ID_CONTACTOS = 2");
                                      Dataset::StampClock() = [] { return QDateTime(QDate(2026, 12, 14), QTime(4, 16, 36)); };
                                  }}));
    Dataset::StampClock() = keptClock;
    EXPECT_EQ(Messages(), QStringList{"Otro usuario ha modificado el registro mientras usted lo editaba. Ahora "
                                      "contiene:\n\nCiudad: «Teruel»\n\nSi vuelve a guardar, lo que usted ha "
                                      "escrito sustituirá estos valores."});
    EXPECT_EQ(Peek("SELECT LastModificationTime FROM CONTACTOS WHERE ID_CONTACTOS = 2"), "2026-12-14 04:16:36")
        << "the time it was written, not the refused try's";
    EXPECT_EQ(shownAgain, "Huesca") << "what was typed stays";
    EXPECT_EQ(heldMeanwhile, "Teruel") << "nothing overwritten before the second Aceptar";
    EXPECT_EQ(Peek("SELECT CONCAT(Ciudad, '|', Telefono, '|', Email) FROM CONTACTOS WHERE ID_CONTACTOS = 2"),
              "Huesca|976 12 34 56|lucia@gomez.es");
    EXPECT_EQ(desk.Shown(lucia, "Ciudad"), "Huesca");
}

// Another user deleted the contact while it was open with what this user typed: "Aceptar"
// offers to keep it as a new contact. No keeps the form with the typing; Yes stores it, and
// the list shows it in place of the deleted one.
TEST_F(ContactsOnServer, AContactDeletedWhileOpenCanBeKeptAsANewOne) {
    ContactsAtWork desk(*main);
    int asked = 0;
    SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        folder.messages.push_back(request);
        if (request.buttons != MsgButtons::YesNoCancel) return int(mrOk);
        return ++asked == 1 ? int(mrNo) : int(mrYes);
    });
    QString shownAgain;
    ASSERT_TRUE(desk.Edit(lucia, {[this](TBrimDBFormClientes& form) {
                                      ContactsAtWork::Type(&form, "cxDBTextEditDireccion", "Plaza Nueva 5");
                                      Execute("DELETE FROM CONTACTOS WHERE ID_CONTACTOS = 2");
                                  },
                                  [&](TBrimDBFormClientes& form) { shownAgain = Shown(form, "cxDBTextEditDireccion"); }}));
    const QString question = QString::fromUtf8("Otro usuario ha eliminado este registro mientras usted lo editaba. "
                                               "¿Desea guardar lo que ha escrito como un registro nuevo?");
    EXPECT_EQ(Messages(), QStringList({question, question}));
    EXPECT_EQ(shownAgain, "Plaza Nueva 5") << "No keeps the form with what was typed";
    EXPECT_EQ(Peek("SELECT CONCAT(COUNT(*), '|', MAX(Direccion)) FROM CONTACTOS WHERE Nombre = '" + lucia + "'"),
              "1|Plaza Nueva 5");
    EXPECT_EQ(desk.Shown(lucia, "Direccion"), "Plaza Nueva 5");
    desk.Refresh();
    EXPECT_EQ(desk.Shown(lucia, "Direccion"), "Plaza Nueva 5");
}

// A note added to a contact another user deleted meanwhile stores the contact as a new one
// with its note, once the user says so: the same offer as on "Aceptar".
TEST_F(ContactsOnServer, ANoteAddedToAContactDeletedMeanwhileKeepsBothAsNew) {
    ContactsAtWork desk(*main);
    SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        folder.messages.push_back(request);
        return request.buttons == MsgButtons::YesNoCancel ? int(mrYes) : int(mrOk);
    });
    const DetailAddition note = DetailAdditions(QString()).front();
    ASSERT_TRUE(desk.Edit(lucia, {[&](TBrimDBFormClientes& form) {
                              ContactsAtWork::Type(&form, "cxDBTextEditDireccion", "Plaza Nueva 5");
                              Execute("DELETE FROM CONTACTOS WHERE ID_CONTACTOS = 2");
                              note.add(form);
                          }}));
    EXPECT_EQ(Messages(), QStringList{QString::fromUtf8("Otro usuario ha eliminado este registro mientras usted lo "
                                                        "editaba. ¿Desea guardar lo que ha escrito como un registro nuevo?")});
    EXPECT_EQ(Peek("SELECT CONCAT(c.Direccion, '|', n.TXT) FROM CONTACTOS c JOIN CONTACTOS_NOTAS n ON "
                   "n.ID_CONTACTOS = c.ID_CONTACTOS WHERE c.Nombre = '" + lucia + "'"),
              "Plaza Nueva 5|Llamar el lunes");
}

// Another user deletes the contact open in this user's form after an additional contact was
// added to it there: kept as a new contact, it brings everything the form shows, the additional
// contact too, once, under the new contact; whether the deletion took the additional contact
// with it (as Plandora deletes a contact) or left it behind with no contact (an older program).
TEST_F(ContactsOnServer, AContactKeptAsNewAfterAColleaguesDeletionBringsItsAdditionalContacts) {
    struct Case { const char* name; const char* deletion; };
    const Case cases[] = {
        {"taken along", "DELETE FROM CONTACTOS WHERE ID_CONTACTOS = %1 OR ParentID = %1"},
        {"left behind", "UPDATE CONTACTOS SET ParentID = NULL WHERE ParentID = %1; DELETE FROM CONTACTOS WHERE ID_CONTACTOS = %1"},
    };
    SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        folder.messages.push_back(request);
        return request.buttons == MsgButtons::YesNoCancel ? int(mrYes) : int(mrOk);
    });
    const DetailAddition additional = DetailAdditions(QString()).back();
    ContactsAtWork desk(*main);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.messages.clear();
        Execute("DELETE FROM CONTACTOS WHERE Nombre = 'Ana Ruiz'");
        const QString key = Peek("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = '" + lucia + "'");
        const QString street = QStringLiteral("Plaza Nueva %1").arg(key);
        ASSERT_TRUE(desk.Edit(lucia, {[&](TBrimDBFormClientes& form) {
                                  additional.add(form);
                                  ASSERT_EQ(Peek("SELECT Nombre FROM CONTACTOS WHERE ParentID = " + key), "Ana Ruiz");
                                  Execute(QString::fromLatin1(c.deletion).arg(key));
                                  ContactsAtWork::Type(&form, "cxDBTextEditDireccion", street);
                              }}));
        EXPECT_EQ(Messages(), QStringList{QString::fromUtf8("Otro usuario ha eliminado este registro mientras usted lo "
                                                            "editaba. ¿Desea guardar lo que ha escrito como un registro nuevo?")});
        EXPECT_EQ(Peek("SELECT CONCAT(c.Direccion, '|', a.Nombre) FROM CONTACTOS c JOIN CONTACTOS a ON a.ParentID = "
                       "c.ID_CONTACTOS WHERE c.Nombre = '" + lucia + "'"),
                  street + "|Ana Ruiz");
        EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS WHERE Nombre = 'Ana Ruiz'"), "1") << "once, never a main contact";
        ASSERT_TRUE(desk.Focus(lucia));
        const GridView& side = *desk.List()->cxGridDBTableViewAdicionales;
        EXPECT_EQ(side.model()->rowCount(), 1);
        EXPECT_EQ(side.model()->index(0, side.ColumnOfField("Nombre")).data().toString(), "Ana Ruiz");
    }
}

// A restart between two saves, and one while the form is open: the next action finds the
// server again, and the typed text is what is stored.
TEST_F(ContactsOnServer, AServerRestartedMeanwhileIsConnectedToAgain) {
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.Edit(lucia, {[](TBrimDBFormClientes& form) { ContactsAtWork::Type(&form, "cxDBTextEditTelefono", "976 11 11 11"); }}));
    server.halt();
    ASSERT_TRUE(server.resume()) << server.error().toStdString();
    ASSERT_TRUE(desk.Edit(lucia, {[](TBrimDBFormClientes& form) { ContactsAtWork::Type(&form, "cxDBTextEditTelefono", "976 22 22 22"); }}));
    ExpectNothingSaid();
    ASSERT_TRUE(desk.Edit(lucia, {[this](TBrimDBFormClientes& form) {
                              ContactsAtWork::Type(&form, "cxDBTextEditCiudad", "Huesca");
                              server.halt();
                              ASSERT_TRUE(server.resume()) << server.error().toStdString();
                          }}));
    ExpectNothingSaid();
    EXPECT_EQ(Peek("SELECT CONCAT(Telefono, '|', Ciudad) FROM CONTACTOS WHERE ID_CONTACTOS = 2"), "976 22 22 22|Huesca");
    server.halt();
    ASSERT_TRUE(server.resume()) << server.error().toStdString();
    desk.Refresh();
    ExpectNothingSaid();
    EXPECT_EQ(desk.Shown(lucia, "Ciudad"), "Huesca");
}

// A refresh that has to connect again rebuilds the rows: the contact it highlights is the
// one the list's commands act on, as after any other rebuild.
TEST_F(ContactsOnServer, AfterAReconnectTheHighlightedContactIsTheCurrentOne) {
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.Focus("Talleres Ruiz"));
    server.halt();
    ASSERT_TRUE(server.resume()) << server.error().toStdString();
    desk.Refresh();
    ExpectNothingSaid();
    const GridView& grid = *desk.List()->cxGrid1DBTableView1;
    ASSERT_GE(grid.FocusedRow(), 0);
    const QString highlighted = grid.model()->index(grid.FocusedRow(), grid.ColumnOfField("Nombre")).data().toString();
    EXPECT_EQ(desk.List()->QueryMaster->value("Nombre").toString(), highlighted);
    QString opened;
    EXPECT_TRUE(desk.Edit(highlighted, {[&](TBrimDBFormClientes& form) { opened = Shown(form, "cxDBTextEditNombre"); }}));
    EXPECT_EQ(opened, highlighted);
}

// A server that stays away: the save says so once, in the program's words, and the form
// comes back with what was typed; once the server is back the same OK stores it. A refresh
// meanwhile keeps the list.
TEST_F(ContactsOnServer, AServerThatStaysAwayIsReportedAndNothingTypedIsLost) {
    ContactsAtWork desk(*main);
    const int rows = desk.List()->cxGrid1DBTableView1->model()->rowCount();
    ASSERT_EQ(rows, 2);
    QString shownAgain;
    const auto keptClock = Dataset::StampClock();
    Dataset::StampClock() = [] { return QDateTime(QDate(2026, 12, 14), QTime(4, 25, 59)); };
    ASSERT_TRUE(desk.Edit(lucia, {[this](TBrimDBFormClientes& form) {
                                      ContactsAtWork::Type(&form, "cxDBTextEditCiudad", "Jaca");
                                      server.halt();
                                  },
                                  [&](TBrimDBFormClientes& form) {
                                      shownAgain = Shown(form, "cxDBTextEditCiudad");
                                      ASSERT_TRUE(server.resume()) << server.error().toStdString();
                                      Dataset::StampClock() = [] { return QDateTime(QDate(2026, 12, 14), QTime(4, 30, 57)); };
                                  }}));
    Dataset::StampClock() = keptClock;
    EXPECT_EQ(shownAgain, "Jaca");
    EXPECT_EQ(Peek("SELECT LastModificationTime FROM CONTACTOS WHERE ID_CONTACTOS = 2"), "2026-12-14 04:30:57")
        << "stamped when written, once the server was back";
    const QStringList said = Messages();
    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_TRUE(said[0].startsWith("No se puede conectar con el servidor de base de datos. Compruebe que el servidor")) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains("[Server]")) << said[0].toStdString();
    EXPECT_EQ(Peek("SELECT Ciudad FROM CONTACTOS WHERE ID_CONTACTOS = 2"), "Jaca");

    server.halt();
    desk.Refresh();
    EXPECT_EQ(desk.List()->cxGrid1DBTableView1->model()->rowCount(), rows);
    EXPECT_EQ(desk.Shown(lucia, "Ciudad"), "Jaca");
    EXPECT_EQ(Messages().size(), 2);
    ASSERT_TRUE(server.resume()) << server.error().toStdString();
}

// Opening a contact's form costs a handful of round trips, however many countries there are.
TEST_F(ContactsOnServer, OpeningAContactFormTakesFewStatements) {
    ContactsAtWork desk(*main);
    ASSERT_GT(Peek("SELECT COUNT(*) FROM PAISES").toInt(), 200);
    Execute("UPDATE CONTACTOS SET Pais = 'España', Provincia = 'Teruel' WHERE ID_CONTACTOS = 2");
    desk.Refresh();
    int opened = 0;
    QString province;
    const int before = Statements();
    ASSERT_TRUE(desk.Edit(lucia, {[&](TBrimDBFormClientes& form) {
                              opened = Statements() - before;
                              province = form.findChild<DataEditor*>("ComboBoxProvincia")->EditValue().toString();
                          }}));
    EXPECT_EQ(province, "Teruel");
    EXPECT_GT(opened, 0);
    EXPECT_LE(opened, 20);
    std::printf("statements to open a contact form: %d\n", opened - 1);
}

// "Buscar..." on a server scans on a session of its own: the window waits with its busy
// pointer, a search asked for while another runs replaces it, and the list shows the rows
// of the latest.
TEST_F(ContactsOnServer, ASearchRunsAwayFromTheWindowAndShowsTheRowsOfTheLatest) {
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.List());
    const struct { const char* name; QStringList typed; QString found; } cases[] = {
        {"one search", {QString::fromUtf8("GOMEZ")}, lucia},
        {"a second while the first runs", {"a", "ruiz"}, "Talleres Ruiz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool waited = true, closed = false;
        ContactsAtWork::InNextModal([&](QWidget& shown) {
            auto* window = qobject_cast<TFormGenericQuery*>(&shown);
            ASSERT_TRUE(window);
            for (const QString& text : c.typed) {
                QTest::keyClick(window->EditFields, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(window->EditFields, text);
                QTest::mouseClick(window->ButtonBuscar, Qt::LeftButton);
                waited = waited && window->Searching() && window->cursor().shape() == Qt::BusyCursor;
            }
            closed = QTest::qWaitFor([&] { return !window->isVisible(); }, 20000);
            if (!closed) window->reject();
        });
        ContactsAtWork::Click(desk.List(), "ActionBuscar");
        EXPECT_TRUE(waited) << "the search held the window";
        EXPECT_TRUE(closed);
        desk.List()->FinishLoading();
        GridView* grid = desk.List()->cxGrid1DBTableView1;
        ASSERT_EQ(grid->model()->rowCount(), 1);
        EXPECT_EQ(grid->model()->index(0, grid->ColumnOfField("Nombre")).data().toString(), c.found);
    }
    ExpectNothingSaid();
}

// "Buscar..." finds past accents and case, with "ñ" a letter of its own, in every field or
// those chosen; the same contacts as on SQLite.
TEST_F(ContactsOnServer, ASearchFindsTheSameContactsAsOnSqlite) {
    OnlyContactsToSearch();
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.List());
    ExpectSearchesFindTheSameContacts(desk);
    ExpectNothingSaid();
}

// "Buscar..." takes the contacts found from those the list holds only while no other program
// has written since the list read them.
TEST_F(ContactsOnServer, ASearchShowsWhatTheDatabaseHoldsAfterAnotherProgramWrote) {
    OnlyContactsToSearch();
    ContactsAtWork desk(*main);
    ASSERT_TRUE(desk.List());
    ExpectSearchesShowWhatTheDatabaseHolds(desk, [&](const QString& sql) { Execute(sql); });
    EXPECT_EQ(Messages(), QStringList{QString::fromUtf8(
                              "El filtro «Teruel» sigue aplicado a los registros encontrados: bórrelo para verlos todos.")});
}

// A wrong password: the program's message says what to check, the driver's text behind its details.
TEST_F(ContactsOnServer, AWrongPasswordIsExplained) {
    main.reset();
    UseServer(server.connectionString("plandora") + ";Password=equivocada");
    dataModule = std::make_unique<TDataModuleMain>();
    main = std::make_unique<TFormMain>(*dataModule, environment);
    EXPECT_TRUE(main->TerminateRequested());
    const QStringList said = Messages();
    ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
    EXPECT_EQ(said[0], "El servidor de base de datos no acepta el usuario o la contraseña. Compruebe las "
                       "líneas de la sección [Server] de cfg.ini.");
    EXPECT_TRUE(folder.messages[0].details.contains("Access denied")) << folder.messages[0].details.toStdString();
}

}  // namespace
