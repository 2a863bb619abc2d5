// The note editor over the built database: its modes, the refusal of a note without a
// contact, the date stamp, and the main window's add-note command storing RTF (a word made
// bold with Ctrl+B among it) and TXT, judged by the sqlite3 tool and pandoc.
#include "app/shell/BuiltInstallation.h"
#include "shell/FileDialogs.h"
#include "shell/MessageDlg.h"
#include "notes/RichTextCommands.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "notes/UnitFormArticulos.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "peers/RunProgram.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the sqlite3 command-line tool on the file with one statement and returns its standard
// output and standard error joined and trimmed. An SQL error therefore shows up in the compared
// string rather than being lost. Rows come back in the tool's default form, with columns joined by
// "|", as in the "<id>|Visita" strings the tests expect.
QString Sqlite(const QString& file, const QString& sql) {
    const ProgramResult result = runProgram("/usr/bin/sqlite3", {file, sql});
    return (result.out + result.err).trimmed();
}

// A contact picked as a user picks one: part of the name typed into the box, then the arrow
// key down the list the box offers for it. False when the list never offers `name`.
bool PickContact(TFormArticulos& editor, const QString& typed, const QString& name) {
    QComboBox* box = editor.ContactBox();
    // Selecting all first makes the typed text replace whatever the box already holds instead of
    // being added to it.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), typed);
    // True only once every item the box lists contains the typed text in any case, and `name` is
    // among them. For "REZ" the list ["Ana Pérez"] passes. A list still left over from before the
    // typing fails, so the wait lasts until the box has refreshed for the new text.
    const auto offered = [&] {
        for (int row = 0; row < box->count(); ++row)
            if (!box->itemText(row).contains(typed, Qt::CaseInsensitive)) return false;
        return box->findText(name) >= 0;
    };
    // qWaitFor keeps processing events while it polls, for up to 20 seconds, so the box can fill
    // its list in the meantime.
    if (!QTest::qWaitFor(offered, 20000)) return false;
    while (box->currentText() != name && box->currentIndex() + 1 < box->count()) QTest::keyClick(box, Qt::Key_Down);
    return box->currentText() == name;
}

// The tests below use `main` and `folder`, which are not declared in this class, so they come from
// BuiltInstallation.
class NoteEditor : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        // The message texts and the contact names the tests compare against are Spanish.
        Start("Español");
        // One contact that the tests attach notes to.
        ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Ana Pérez')"));
        // The id is kept as text because it is spliced into SQL and into the expected "id|text"
        // rows.
        contactId = main->Connection().scalar("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = 'Ana Pérez'").toString();
        // Replaces the message dialog with a responder that records every text in `shown`. A
        // message with only an Ok button gets mrOk. A question takes the front of `answers`, or
        // mrNo when the queue is empty. The previous responder is kept for TearDown.
        previous_ = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            shown.push_back(request.text);
            if (request.buttons == MsgButtons::Ok) return int(mrOk);
            if (answers.empty()) return int(mrNo);
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    }
    // Restores the responder in place before this test, so later tests do not inherit this
    // fixture's answers.
    void TearDown() override { SetMessageDlgResponder(previous_); }

    QString contactId;
    // The texts of every message the code under test showed, in order.
    std::vector<QString> shown;
    std::vector<int> answers;   // to the questions, in turn; No when none is left

private:
    MessageDlgResponder previous_;
};

TEST_F(NoteEditor, AddNoteRefusesAnEmptyContactThenStoresRtfAndPlainText) {
    bool refused = false;
    // The zero-delay shot fires the first time events are processed. That happens inside the modal
    // editor opened by the trigger below, so the lambda finds that editor open. The trigger
    // returns only after the editor has closed.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
        // An ASSERT inside a lambda returns only from the lambda, not from the test.
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->pnlCaption()->isVisible());
        // Activating the window and focusing the text makes QTest's key events reach the rich edit
        // the way real typing would.
        QApplication::setActiveWindow(editor);
        editor->GetRichEdit()->setFocus();
        QTest::keyClicks(editor->GetRichEdit(), "Llamar el ");
        // The two Ctrl+B presses turn bold on and then off around "lunes" alone.
        QTest::keyClick(editor->GetRichEdit(), Qt::Key_B, Qt::ControlModifier);   // bold as in every editor
        QTest::keyClicks(editor->GetRichEdit(), "lunes");
        QTest::keyClick(editor->GetRichEdit(), Qt::Key_B, Qt::ControlModifier);
        QTest::keyClick(editor->GetRichEdit(), Qt::Key_Return);
        QTest::keyClicks(editor->GetRichEdit(), "Precio: 12 ");
        editor->GetRichEdit()->insertPlainText("€");   // typed through an input method
        // The first save comes before any contact is chosen. It must be refused with exactly one
        // message while the window stays open.
        editor->Commands().Action("dxBarButtonSave")->trigger();
        refused = editor->isVisible() && shown == std::vector<QString>{"Debe especificar un contacto."};
        // The upper-case "REZ" still finds "Ana Pérez", because the match ignores case.
        EXPECT_TRUE(PickContact(*editor, "REZ", "Ana Pérez"));
        // The second save has a contact, so it closes the editor and lets the trigger at the end
        // of the test body return.
        editor->Commands().Action("dxBarButtonSave")->trigger();
    });
    main->Action("ActionAnotar")->trigger();
    EXPECT_TRUE(refused);
    const QString db = folder.dataFile("DB.mdb");
    // The stored TXT separates the two typed lines with "\r\n".
    EXPECT_EQ(Sqlite(db, "SELECT ID_CONTACTOS, TXT FROM CONTACTOS_NOTAS"),
              contactId + "|Llamar el lunes\r\nPrecio: 12 €");
    // Only whether Fecha is set is checked, because the editor's clock is not fixed in this test.
    EXPECT_EQ(Sqlite(db, "SELECT Fecha IS NOT NULL FROM CONTACTOS_NOTAS"), "1");
    // pandoc reads the stored RTF as the same text
    QTemporaryDir dir;
    const QString rtfFile = dir.filePath("note.rtf");
    // writefile, a function of the sqlite3 shell, dumps the stored RTF value into a file that
    // pandoc can read.
    runProgram("/usr/bin/sqlite3", {db, "SELECT writefile('" + rtfFile + "', RTF) FROM CONTACTOS_NOTAS"});
    // Plain-text output separates paragraphs with a blank line, hence the "\n\n" expected between
    // the two lines.
    const ProgramResult pandoc = runProgram("/usr/bin/pandoc", {"-f", "rtf", "-t", "plain", rtfFile});
    EXPECT_EQ(pandoc.out.trimmed(), "Llamar el lunes\n\nPrecio: 12 €");
    const ProgramResult marked = runProgram("/usr/bin/pandoc", {"-f", "rtf", "-t", "markdown", rtfFile});
    // Markdown output marks bold as **lunes**, which shows that the Ctrl+B formatting survived in
    // the stored RTF.
    EXPECT_TRUE(marked.out.startsWith("Llamar el **lunes**")) << marked.out.toStdString();
}

// Esc, the close box and "Salir" ask before a changed note is dropped: Yes stores it as
// "Guardar" does, No drops it, Cancel keeps the window with the text; a note whose text was
// not changed closes without a question.
TEST_F(NoteEditor, ClosingAChangedNoteAsksFirst) {
    using Close = std::function<void(TFormArticulos&)>;
    // Each way of closing is paired with a name, which is used only in the failure trace.
    const std::pair<const char*, Close> ways[] = {
        {"Esc", [](TFormArticulos& editor) { QTest::keyClick(editor.GetRichEdit(), Qt::Key_Escape); }},
        {"close box", [](TFormArticulos& editor) { editor.close(); }},
        {"Salir", [](TFormArticulos& editor) { editor.Commands().Action("dxBarButtonExit")->trigger(); }},
    };
    // The answer given to the question, whether the window must then still be open, and the note
    // count as sqlite3 prints it.
    struct Reply { int answer; bool staysOpen; const char* notes; };
    // 3 ways times 4 replies give 12 runs, each one opening a fresh editor.
    for (const auto& [way, close] : ways)
        for (const Reply reply : {Reply{mrYes, false, "1"}, Reply{mrNo, false, "0"}, Reply{mrCancel, true, "0"},
                                  Reply{0, false, "0"}}) {   // 0: the text is left as it was
            // Emptying the notes makes the count reflect only this run.
            ASSERT_TRUE(main->Connection().execute("DELETE FROM CONTACTOS_NOTAS"));
            shown.clear();
            // Answer 0 is queued as well, but with unchanged text no question comes, so it goes
            // unused.
            answers = {reply.answer};
            bool staysOpen = false;
            QString kept;
            std::vector<QString> asked;
            // The current closing function is copied into the lambda by an init-capture.
            QTimer::singleShot(0, [&, close = close] {
                auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
                ASSERT_NE(editor, nullptr);
                EXPECT_TRUE(PickContact(*editor, "Ana", "Ana Pérez"));
                QApplication::setActiveWindow(editor);
                editor->GetRichEdit()->setFocus();
                // Text is typed only for a nonzero answer. With 0 the text stays as it was, which
                // must close without a question.
                if (reply.answer) QTest::keyClicks(editor->GetRichEdit(), "Llamar");
                close(*editor);
                // The state is recorded right after the first close, before the second close below
                // can change `shown` or the window.
                staysOpen = editor->isVisible();
                kept = editor->GetRichEdit()->toPlainText();
                asked = shown;
                // After Cancel the window is still open. A second close answered No drops the
                // note, so the trigger returns and the count stays "0".
                if (staysOpen) {
                    answers = {mrNo};
                    close(*editor);
                }
            });
            main->Action("ActionAnotar")->trigger();
            // The trace names the way and the numeric answer, for example "Esc" followed by the
            // value of mrYes.
            const std::string trace = std::string(way) + " " + std::to_string(reply.answer);
            EXPECT_EQ(asked, reply.answer ? std::vector<QString>{"¿Desea guardar los cambios?"} : std::vector<QString>{})
                << trace;
            EXPECT_EQ(staysOpen, reply.staysOpen) << trace;
            EXPECT_EQ(kept, reply.answer ? "Llamar" : "") << trace;
            EXPECT_EQ(Sqlite(folder.dataFile("DB.mdb"), "SELECT count(*) FROM CONTACTOS_NOTAS"), reply.notes) << trace;
        }
}

// A copy of the note saved to a file is not the note: closing still asks before the
// changed text is dropped.
TEST_F(NoteEditor, ANoteSavedOnlyToAFileStillAsksBeforeClosing) {
    QTemporaryDir dir;
    // The responder hands back a path without an extension. The test expects "copia.rtf" to exist,
    // so the saved copy gets the extension added.
    const FileDialogResponder previous =
        SetFileDialogResponder([&](const FileDialogRequest&) { return dir.filePath("copia"); });
    std::vector<QString> asked;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        QApplication::setActiveWindow(editor);
        editor->GetRichEdit()->setFocus();
        QTest::keyClicks(editor->GetRichEdit(), "Llamar");
        editor->Commands().Action("dxBarButtonSaveAs")->trigger();
        // Clearing `shown` here keeps only the messages that the Esc below produces.
        shown.clear();
        // No drops the note, so the table must stay empty even though a copy was written to the
        // file.
        answers = {mrNo};
        QTest::keyClick(editor->GetRichEdit(), Qt::Key_Escape);
        asked = shown;
    });
    main->Action("ActionAnotar")->trigger();
    // Restores the file-dialog responder in place before this test.
    SetFileDialogResponder(previous);
    EXPECT_TRUE(QFile::exists(dir.filePath("copia.rtf")));
    EXPECT_EQ(asked, std::vector<QString>{"¿Desea guardar los cambios?"});
    EXPECT_EQ(Sqlite(folder.dataFile("DB.mdb"), "SELECT count(*) FROM CONTACTOS_NOTAS"), "0");
}

// Mode 2: Save waits for a change of the text; mode 3: read-only with Eliminar; the stamp
// comes from the window's clock.
TEST_F(NoteEditor, ModesAndTheDateStamp) {
    // An existing note whose RTF and TXT both read "old", for the editor to open on.
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS_NOTAS (ID_CONTACTOS, RTF, TXT) VALUES (" + contactId +
                                           ", '{\\rtf1 old}', 'old')"));
    // Each mode gets its own dataset and editor. The editor is built directly and shown without a
    // modal loop, so the test can drive it inline.
    for (int mode : {2, 3}) {
        Dataset notes(&main->Connection());
        notes.setSql("SELECT * FROM CONTACTOS_NOTAS");
        ASSERT_TRUE(notes.open());
        TFormArticulos editor(main.get(), main->Connection());
        // A fixed clock, 2026-03-04 05:06:07, lets the date stamp be compared exactly at the end
        // of mode 2.
        editor.Now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
        editor.DataSourceMaster->setDataSet(&notes);
        editor.EditMode = mode;
        // Mode 2 puts the dataset into edit state before the editor is shown.
        if (mode == 2) notes.edit();
        editor.show();
        QAction* save = editor.Commands().Action("dxBarButtonSave");
        // The delete action is found by object name, while save is found through Commands().
        QAction* remove = editor.findChild<QAction*>("dxBarLargeButtonDelete");
        EXPECT_EQ(editor.GetRichEdit()->toPlainText(), "old");
        EXPECT_EQ(editor.ContactBox()->currentText(), "Ana Pérez");
        if (mode == 2) {
            EXPECT_FALSE(save->isEnabled());
            EXPECT_FALSE(remove->isVisible());
            // Both the action and its tool button must be hidden in mode 2.
            EXPECT_FALSE(editor.findChild<QWidget*>("dxBarLargeButtonDeleteButton")->isVisible());
            // Save becomes enabled only after the text changes.
            QTest::keyClicks(editor.GetRichEdit(), "new ");
            EXPECT_TRUE(save->isEnabled());
            save->trigger();
            EXPECT_EQ(editor.result(), QDialog::Accepted);
            // The stamp written into the dataset is the fixed clock's time, not the real time.
            EXPECT_EQ(notes.value("Fecha").toDateTime(), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
        } else {
            EXPECT_TRUE(remove->isVisible());
            EXPECT_TRUE(editor.findChild<QWidget*>("dxBarLargeButtonDeleteButton")->isVisible());
            EXPECT_FALSE(editor.findChild<QWidget*>("dxBarButtonSaveButton")->isVisible());
            // In mode 3 only Eliminar acts. The text, the contact box and Save are all
            // unavailable.
            EXPECT_TRUE(remove->isEnabled());
            EXPECT_FALSE(save->isVisible());
            EXPECT_FALSE(editor.GetRichEdit()->isEnabled());
            EXPECT_FALSE(editor.ContactBox()->isEnabled());
            remove->trigger();
            EXPECT_EQ(editor.result(), QDialog::Accepted);
            EXPECT_FALSE(notes.value("Fecha").isValid());   // deleting stamps nothing
        }
    }
}

// The contact button picks from the contacts list shown as a 696 x 480 picker, which opens on
// the note's contact; a cancelled picker keeps the contact, a chosen row becomes the note's
// contact.
TEST_F(NoteEditor, ContactButtonPicksFromTheContactsList) {
    // A second contact, for the picker to choose instead of Ana.
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Bruno Díaz')"));
    const QString bruno = main->Connection().scalar("SELECT ID_CONTACTOS FROM CONTACTOS WHERE Nombre = 'Bruno Díaz'").toString();
    QSize pickerSize;
    QString shownAfterCancel;
    QString highlightedAtOpen;
    // Acts in the picker once it waits for input: Cancel first, then Bruno's row.
    const auto inPicker = [&](bool choose) {
        // The picker is modal, so the click that opens it blocks until the picker closes. This
        // heap timer, polling every 5 ms, runs inside the picker's event loop and acts on its
        // behalf.
        auto* person = new QTimer;
        person->callOnTimeout([person, choose, &pickerSize, &highlightedAtOpen] {
            auto* picker = qobject_cast<TBrimDBFormListClientes*>(QApplication::activeModalWidget());
            // Waits until the grid holds at least Ana's and Bruno's rows before acting.
            if (!picker || picker->cxGrid1DBTableView1->Model()->rowCount() < 2) return;
            // Stopping the timer makes it act once. deleteLater defers freeing the timer until the
            // timeout slot has returned.
            person->deleteLater();
            person->stop();
            pickerSize = picker->size();
            GridView* grid = picker->cxGrid1DBTableView1;
            // Reads the name in the focused row. The second opening overwrites the value from the
            // first; Ana is still expected, because the Cancel kept her as the note's contact.
            highlightedAtOpen = grid->Model()->index(grid->FocusedRow(), grid->ColumnOfField("Nombre")).data().toString();
            // Rejecting is the Cancel case. The void call is returned so the lambda ends there.
            if (!choose) return picker->reject();
            // Focuses Bruno's row before Seleccionar takes the focused row.
            for (int row = 0; row < grid->Model()->rowCount(); ++row)
                if (grid->Model()->index(row, grid->ColumnOfField("Nombre")).data().toString() == "Bruno Díaz") grid->FocusRow(row);
            picker->ActionSeleccionar->trigger();
        });
        person->start(5);
    };
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(PickContact(*editor, "ana", "Ana Pérez"));
        // The picker's actions are armed before the click, because the click does not return until
        // the picker has closed.
        inPicker(false);
        QTest::mouseClick(editor->ContactButton(), Qt::LeftButton);
        shownAfterCancel = editor->ContactBox()->currentText();
        inPicker(true);
        QTest::mouseClick(editor->ContactButton(), Qt::LeftButton);
        EXPECT_EQ(editor->ContactBox()->currentText(), "Bruno Díaz");
        QTest::keyClicks(editor->GetRichEdit(), "Visita");
        editor->Commands().Action("dxBarButtonSave")->trigger();
    });
    main->Action("ActionAnotar")->trigger();
    // The size recorded last, from the second opening, is the one compared.
    EXPECT_EQ(pickerSize, QSize(696, 480));
    EXPECT_EQ(shownAfterCancel, "Ana Pérez");
    EXPECT_EQ(highlightedAtOpen, "Ana Pérez") << "the picker opens on the note's contact";
    EXPECT_EQ(Sqlite(folder.dataFile("DB.mdb"), "SELECT ID_CONTACTOS, TXT FROM CONTACTOS_NOTAS"), bruno + "|Visita");
}

// Among more contacts than the box lists, part of a name typed in any case offers the
// contacts holding it, an additional contact among them, and the one taken from the list
// is the note's; a name typed whole without the list is that contact's; a name of nobody
// is refused with the name said, and the note waits.
TEST_F(NoteEditor, TypingPartOfANameOffersItsContactsAndTheOneTakenIsStored) {
    // 500 generic contacts, "Cliente 1" to "Cliente 500", more than the box is expected to list.
    ASSERT_TRUE(main->Connection().execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                                           "INSERT INTO CONTACTOS (Nombre) SELECT 'Cliente ' || i FROM n"));
    // Fixed ids 900 and 901 let the expected rows name them. Eva is stored with ParentID 900.
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (900, 'Zacarías Villarejo')"));
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre, ParentID) VALUES (901, "
                                           "'Eva Villarejo', 900)"));
    // Past the contacts listed for its name: found in the table as the window closes.
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (950, 'Cliente')"));
    struct Case {
        const char* typed;
        int downs;            // arrow keys down the list offered
        const char* stored;   // the note's row; empty: none
        bool refused;
    };
    // "VILLAREJO" is offered as Eva then Zacarías, so two Down presses land on Zacarías, id 900.
    // The lower-case whole name gives 901 without the list, "CLIENTE " gives 950, and "Nadie" is
    // refused.
    for (const Case c : {Case{"VILLAREJO", 2, "900|Visita", false}, Case{"eva villarejo", 0, "901|Visita", false},
                         Case{"CLIENTE ", 0, "950|Visita", false}, Case{"Nadie", 0, "", true}}) {
        ASSERT_TRUE(main->Connection().execute("DELETE FROM CONTACTOS_NOTAS"));
        shown.clear();
        QStringList offered;
        int listedAtFirst = 0;
        bool waited = false;
        QTimer::singleShot(0, [&] {
            auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            QComboBox* box = editor->ContactBox();
            // Waits until the box has listed something, so that the count recorded next is the
            // first list it offers.
            EXPECT_TRUE(QTest::qWaitFor([&] { return box->count() > 0; }, 20000));
            listedAtFirst = box->count();
            QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
            box->lineEdit()->selectAll();
            QTest::keyClicks(box->lineEdit(), c.typed);
            if (c.downs) {
                // Waits until exactly the two Villarejo contacts are offered before reading them
                // and pressing Down.
                EXPECT_TRUE(QTest::qWaitFor([&] { return box->count() == 2; }, 20000));
                for (int row = 0; row < box->count(); ++row) offered << box->itemText(row);
                for (int down = 0; down < c.downs; ++down) QTest::keyClick(box, Qt::Key_Down);
            }
            // Clicking into the text moves the focus out of the box before the note is typed.
            QTest::mouseClick(editor->GetRichEdit()->viewport(), Qt::LeftButton);
            QTest::keyClicks(editor->GetRichEdit(), "Visita");
            // Clicks the tool button as a user would, rather than triggering the action.
            QTest::mouseClick(editor->findChild<QToolButton*>("dxBarButtonSaveButton"), Qt::LeftButton);
            // Still visible means the save was refused. The window is rejected so that the trigger
            // returns.
            waited = editor->isVisible();
            if (waited) editor->reject();
        });
        main->Action("ActionAnotar")->trigger();
        EXPECT_LT(listedAtFirst, 500) << "the box never reads every contact";
        if (c.downs) {
            EXPECT_EQ(offered, (QStringList{"Eva Villarejo", "Zacarías Villarejo"}));
        }
        EXPECT_EQ(waited, c.refused) << c.typed;
        if (c.refused) {
            EXPECT_EQ(shown.empty() ? QString() : shown.front(), "No existe ningún contacto con ese nombre: Nadie");
        }
        // sqlite3 prints nothing when there is no row, which matches the empty `stored` of the
        // refused case.
        EXPECT_EQ(Sqlite(folder.dataFile("DB.mdb"), "SELECT ID_CONTACTOS || '|' || TXT FROM CONTACTOS_NOTAS"), c.stored)
            << c.typed;
    }
}

// Keys as the window system hands them: to the popup open, else to the widget with the focus.
void TypeKeys(const QString& keys) {
    // toLatin1 suits only Latin-1 characters; the keys typed here are ASCII.
    for (const QChar c : keys) {
        // The popup is checked again for each key, because one can open partway through a word.
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup : QApplication::focusWidget(), c.toLatin1());
    }
}

// The same routing as TypeKeys, for named keys such as Down and Return.
void PressKey(Qt::Key key) {
    QWidget* popup = QApplication::activePopupWidget();
    QTest::keyClick(popup ? popup : QApplication::focusWidget(), key);
}

TEST_F(NoteEditor, TheContactsOfATypedNameDropDownWhileTheKeysStayInTheText) {
    // 300 generic contacts around the two Villarejo ones. Unlike the previous test, Eva has no
    // ParentID here.
    ASSERT_TRUE(main->Connection().execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                           "INSERT INTO CONTACTOS (Nombre) SELECT 'Cliente ' || i FROM n"));
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (900, 'Zacarías Villarejo')"));
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (901, 'Eva Villarejo')"));
    QStringList dropped;
    bool keysInText = false;
    QString chosen;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        QComboBox* box = editor->ContactBox();
        EXPECT_TRUE(QTest::qWaitFor([&] { return box->count() > 0; }, 20000));
        QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
        TypeKeys("villa");
        QAbstractItemView* offer = nullptr;
        // Waits until the active popup is an item view listing two rows. `offer` keeps the last
        // one seen.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QWidget* popup = QApplication::activePopupWidget();
            offer = qobject_cast<QAbstractItemView*>(popup);
            return offer && offer->model()->rowCount() == 2;
        }, 20000));
        // Guards against a timed-out wait that leaves `offer` null.
        if (offer)
            for (int row = 0; row < offer->model()->rowCount(); ++row) dropped << offer->model()->index(row, 0).data().toString();
        // While the popup is open these keys go to the popup. The check that follows expects them
        // to reach the line edit anyway, making "villarejo" with the focus kept there.
        TypeKeys("rejo");
        keysInText = box->lineEdit()->hasFocus() && box->currentText() == "villarejo";
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() != nullptr; }, 20000));
        // From the offered Eva and Zacarías, two Down presses and Return choose Zacarías, stored
        // as 900.
        PressKey(Qt::Key_Down);
        PressKey(Qt::Key_Down);
        PressKey(Qt::Key_Return);
        chosen = box->currentText();
        QTest::mouseClick(editor->GetRichEdit()->viewport(), Qt::LeftButton);
        QTest::keyClicks(editor->GetRichEdit(), "Visita");
        QTest::mouseClick(editor->findChild<QToolButton*>("dxBarButtonSaveButton"), Qt::LeftButton);
        // A refused save would leave the window open, so it is rejected to let the trigger return.
        if (editor->isVisible()) editor->reject();
    });
    main->Action("ActionAnotar")->trigger();
    EXPECT_EQ(dropped, (QStringList{"Eva Villarejo", "Zacarías Villarejo"}));
    EXPECT_TRUE(keysInText);
    EXPECT_EQ(chosen, "Zacarías Villarejo");
    EXPECT_EQ(Sqlite(folder.dataFile("DB.mdb"), "SELECT ID_CONTACTOS || '|' || TXT FROM CONTACTOS_NOTAS"), "900|Visita");
}

}  // namespace

namespace {

// A note shown to be deleted opens on its "Eliminar" with the formatting disabled; Enter
// deletes it.
TEST_F(NoteEditor, DeleteModeWaitsOnEliminarAndEnterConfirms) {
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS_NOTAS (ID_CONTACTOS, RTF, TXT) VALUES (" + contactId +
                                           ", '{\\rtf1 old}', 'old')"));
    Dataset notes(&main->Connection());
    notes.setSql("SELECT * FROM CONTACTOS_NOTAS");
    ASSERT_TRUE(notes.open());
    TFormArticulos editor(main.get(), main->Connection());
    editor.DataSourceMaster->setDataSet(&notes);
    // Mode 3 opens the note for deletion.
    editor.EditMode = 3;
    editor.show();
    QApplication::setActiveWindow(&editor);
    // Waits until the window is active, so that the focus widget checked next is meaningful.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    EXPECT_EQ(QApplication::focusWidget(), editor.findChild<QWidget*>("dxBarLargeButtonDeleteButton"));
    // The bold, bullet and font actions must all be disabled while the note is only shown for
    // deletion.
    for (const char* formatting : {"dxBarButtonBold", "dxBarButtonBullets", "dxBarButtonFont"})
        EXPECT_FALSE(editor.Commands().Action(formatting)->isEnabled()) << formatting;
    EXPECT_FALSE(editor.Commands().FontNameBox()->isEnabled());
    EXPECT_FALSE(editor.Commands().FontSizeBox()->isEnabled());
    EXPECT_FALSE(editor.Commands().FontColorBox()->isEnabled());
    // Return goes to the focused widget, which the check above requires to be the Eliminar button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(editor.result(), QDialog::Accepted);
}

}  // namespace
