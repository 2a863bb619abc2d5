// A date or number the contact form refused when its field was left, then each way the form
// saves: Aceptar, and Cancelar, Escape or the close box answered with "Sí". None stores
// the record while the field shows what will not be stored: the form stays, the field's page
// comes forward with the cursor in it and the reason is said; mended, Aceptar stores it.
// Keys go one at a time to whatever has the keyboard, clicks to the visible widgets.
#include "app/contacts/ContactsAtWork.h"
#include "app/shell/BuiltInstallation.h"
#include "notes/RichTextCommands.h"
#include "notes/UnitFormArticulos.h"
#include "shell/MessageDlg.h"
#include "platform/data/Connection.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/shell/ActionList.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include "app/Keyboard.h"
#include "app/QtPrinters.h"

namespace {

using Keyboard::Press;
using Keyboard::Type;

enum class Save { Aceptar, CancelarSi, EscapeSi, CloseBoxSi, NoteAdded };
const std::pair<Save, const char*> kSaves[] = {{Save::Aceptar, "Aceptar"},
                                               {Save::CancelarSi, "Cancelar, Sí"},
                                               {Save::EscapeSi, "Escape, Sí"},
                                               {Save::CloseBoxSi, "close box, Sí"},
                                               {Save::NoteAdded, "a note added, which stores the contact on the way"}};

struct RefusedField {
    const char* editor;
    const char* typed;
    const char* said;
    const char* mended;
    const char* stored;   // once mended, as SQLite gives it back
};
const RefusedField kRefusedFields[] = {
    {"CONTACTOSAlta", "31/02/2024", "La fecha introducida no es válida. 31/02/2024", "28/02/2024", "2024-02-28 00:00:00"},
    {"CONTACTOSImporte", "1e999", "El número 1e999 es demasiado grande para el campo 'Importe'.", "12.5", "12.5"},
};

class RefusedValueSavePaths : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        Start("Español");
        Execute({"ALTER TABLE CONTACTOS ADD COLUMN Alta DATETIME", "ALTER TABLE CONTACTOS ADD COLUMN Importe FLOAT",
                 "INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('CONTACTOS', 'Alta', 'Fecha', 'Alta'), "
                 "('CONTACTOS', 'Importe', 'Número', 'Importe')",
                 "INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, Alta, Importe) VALUES (7, 'Empresa Uno', '2020-01-01 00:00:00', 3)"});
        // Records every message text in `said` and answers boxes with only an OK button with mrOk,
        // and any other box with `answer`. The old responder is kept in `previous` so TearDown can
        // put it back.
        previous = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            said << request.text;
            return request.buttons == MsgButtons::Ok ? int(mrOk) : answer;
        });
        desk = std::make_unique<ContactsAtWork>(*main);
    }
    void TearDown() override {
        // The desk goes before the responder is restored, so any message raised while the list
        // closes still reaches this fixture's lambda, which captures `this`.
        desk.reset();
        SetMessageDlgResponder(previous);
    }
    void Execute(const QStringList& statements) {
        Connection db;
        // Each call opens its own connection to DB.mdb. An ASSERT here returns only from this
        // helper, not from the test.
        ASSERT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        for (const QString& sql : statements) ASSERT_TRUE(db.execute(sql)) << db.lastError().toStdString();
    }
    QString Peek(const QString& sql) {
        Connection db;
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        return db.scalar(sql).toString();
    }
    // Runs `steps` once the record form `open` shows is the window in front; a form they
    // leave open is given up.
    void InFront(const std::function<void(TBrimDBFormClientes&)>& steps, QAction* open) {
        // The child form is taken before `open` is triggered. The cast assumes the list's child
        // form is a TBrimDBFormClientes.
        auto& form = *static_cast<TBrimDBFormClientes*>(desk->List()->ChildForm.data());
        bool ran = false;
        // The 5 ms timer also fires inside the modal loop that `open->trigger()` enters. `ran`
        // makes `steps` run once, and only after the form is the active modal widget. Afterwards
        // `answer` becomes mrNo and Cancelar is clicked, so a form still open closes without
        // storing.
        QTimer person;
        person.callOnTimeout([&] {
            if (ran || QApplication::activeModalWidget() != &form) return;
            ran = true;
            QApplication::setActiveWindow(&form);
            form.resize(1440, 900);
            steps(form);
            answer = mrNo;
            if (form.isVisible()) QTest::mouseClick(form.findChild<QPushButton*>("cxButtonCancelar"), Qt::LeftButton);
        });
        person.start(5);
        desk->List()->ActionList1->UpdateActions();
        open->trigger();
        // If `ran` is false, the form never became the modal window in front.
        EXPECT_TRUE(ran);
    }

    std::unique_ptr<ContactsAtWork> desk;
    MessageDlgResponder previous;
    QStringList said;
    int answer = mrYes;
};

TEST_F(RefusedValueSavePaths, NoWayOfSavingStoresWhatAFieldRefused) {
    // 2 fields × new or stored contact × 5 saves gives 20 runs, all in one test and one list.
    for (const RefusedField& field : kRefusedFields)
        for (const bool newContact : {false, true})
            for (const auto& [save, saveName] : kSaves) {
                SCOPED_TRACE(std::string(field.editor) + (newContact ? ", a new contact, " : ", a stored contact, ") + saveName);
                // Each run starts from contact 7 alone, with its SetUp values and no notes, so
                // `before` means the same thing in every run.
                Execute({"DELETE FROM CONTACTOS WHERE ID_CONTACTOS <> 7", "DELETE FROM CONTACTOS_NOTAS",
                         "UPDATE CONTACTOS SET Alta = '2020-01-01 00:00:00', Importe = 3"});
                desk->Refresh();
                ASSERT_TRUE(desk->Focus("Empresa Uno"));
                // One string holds the row count, each row's quoted Alta and Importe, and the note
                // count. After the reset it starts "1|" and ends "|0"; a save that stored anything
                // would change it.
                const QString before = Peek("SELECT COUNT(*) || '|' || GROUP_CONCAT(quote(Alta) || quote(Importe)) || '|' || "
                                            "(SELECT COUNT(*) FROM CONTACTOS_NOTAS) FROM CONTACTOS");
                answer = mrYes;
                bool saved = false;
                InFront([&](TBrimDBFormClientes& form) {
                    // A new contact gets its name typed first. The check after the form closes
                    // finds the row by Nombre = 'Nueva'.
                    if (newContact) Type("Nueva");
                    ContactsAtWork::ShowTab(form, "cxTabSheetDatos");
                    auto* editor = form.findChild<DataEditor*>(field.editor);
                    ASSERT_TRUE(editor);
                    auto* line = qobject_cast<QLineEdit*>(editor->Control());
                    // Some editors' Control() is the QLineEdit itself; others wrap one, so its
                    // child is searched instead.
                    if (!line) line = editor->Control()->findChild<QLineEdit*>();
                    ASSERT_TRUE(line);
                    QTest::mouseClick(line, Qt::LeftButton);
                    // Ctrl+A selects the current value so that `typed` replaces it rather than
                    // being added to it.
                    Press(Qt::Key_A, Qt::ControlModifier);
                    Type(field.typed);
                    said.clear();
                    // Clicking the name field leaves the refused field. Exactly one message is
                    // expected, and the field keeps the typed text.
                    QTest::mouseClick(form.findChild<DbTextEdit*>("cxDBTextEditNombre")->Line(), Qt::LeftButton);   // elsewhere
                    EXPECT_EQ(said, QStringList{field.said}) << "said as the field is left";
                    EXPECT_EQ(line->text(), field.typed);
                    // Switching to the Notas page hides the refused field. The visibility check
                    // makes sure focus did not stay on a widget the user cannot see.
                    ContactsAtWork::ShowTab(form, "cxTabSheetNotas");
                    ASSERT_TRUE(QApplication::focusWidget());
                    EXPECT_TRUE(QApplication::focusWidget()->isVisible()) << "the cursor is where the user sees it";

                    QCoreApplication::processEvents();   // the save is the user's next step
                    said.clear();
                    // CancelarSi, EscapeSi and CloseBoxSi each reach the question "¿Desea guardar
                    // los cambios?", which the responder answers with mrYes. NoteAdded installs a
                    // handler for the note window before Insert opens it. That handler types
                    // "Llamar" and saves the note.
                    switch (save) {
                    case Save::Aceptar: ContactsAtWork::Accept(&form); break;
                    case Save::CancelarSi:
                        QTest::mouseClick(form.findChild<QPushButton*>("cxButtonCancelar"), Qt::LeftButton);
                        break;
                    case Save::EscapeSi: Press(Qt::Key_Escape); break;
                    case Save::CloseBoxSi: form.close(); break;
                    case Save::NoteAdded:
                        ContactsAtWork::InNextModal([](QWidget& window) {
                            auto* editor = qobject_cast<TFormArticulos*>(&window);
                            ASSERT_TRUE(editor);
                            QTest::keyClicks(editor->GetRichEdit(), "Llamar");
                            ContactsAtWork::Click(editor->Commands().Action("dxBarButtonSave"));
                        });
                        ContactsAtWork::Click(&form, "dxBarDBNavInsert1");
                        // After the note window closes, the form is made active again by hand
                        // before the checks that follow.
                        QApplication::setActiveWindow(&form);   // as the window system does once the note's window closed
                        break;
                    }
                    // Dropping the save question lets all five paths be held to the same single
                    // refusal message.
                    said.removeAll("¿Desea guardar los cambios?");
                    ASSERT_TRUE(form.isVisible()) << "nothing stored, nothing closed";
                    EXPECT_EQ(said, QStringList{field.said});
                    // The refusal brings the Datos page back, because the field lives there.
                    EXPECT_EQ(form.findChild<QTabWidget*>("cxPageControl1")->currentWidget()->objectName(), "cxTabSheetDatos");
                    EXPECT_EQ(QApplication::focusWidget(), line) << "the cursor waits in the field";
                    EXPECT_EQ(line->text(), field.typed);
                    // The string must match `before`: no contact, field value or note has been
                    // written.
                    EXPECT_EQ(Peek("SELECT COUNT(*) || '|' || GROUP_CONCAT(quote(Alta) || quote(Importe)) || '|' || "
                                   "(SELECT COUNT(*) FROM CONTACTOS_NOTAS) FROM CONTACTOS"),
                              before);

                    // Focus is still in `line`, so these keys replace the refused text with the
                    // mended one.
                    Press(Qt::Key_A, Qt::ControlModifier);
                    Type(field.mended);
                    said.clear();
                    ContactsAtWork::Accept(&form);
                    // `saved` is true only if Accept closed the form. InFront's Cancelar click
                    // then does not happen, because the form is no longer visible.
                    saved = !form.isVisible();
                    EXPECT_EQ(said, QStringList());
                }, newContact ? desk->List()->DataSetInsert1 : desk->List()->DataSetEdit1);
                EXPECT_TRUE(saved);
                // The column is the editor name without its table prefix. For example,
                // "CONTACTOSAlta".mid(9) gives "Alta".
                const QString column = QString(field.editor).mid(QString("CONTACTOS").size());
                const QString name = newContact ? "Nueva" : "Empresa Uno";
                // The value is compared as SQLite returns it. For example, Alta gives "2024-02-28
                // 00:00:00".
                EXPECT_EQ(Peek(QString("SELECT %1 FROM CONTACTOS WHERE Nombre = '%2'").arg(column, name)), field.stored);
                // On the note path the note must also be stored, attached to the contact named
                // `name`.
                if (save == Save::NoteAdded) {
                    EXPECT_EQ(Peek("SELECT n.TXT FROM CONTACTOS_NOTAS n JOIN CONTACTOS c ON c.ID_CONTACTOS = n.ID_CONTACTOS "
                                   "WHERE c.Nombre = '" + name + "'"),
                              "Llamar");
                }
            }
}

}  // namespace
