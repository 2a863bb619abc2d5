// The contact form's notes tab: "Crear", "Modificar" and "Eliminar" run the note editor
// on the buffer's note row; OK stores RTF and its plain text in TXT with the contact.
#include "app/shell/BuiltInstallation.h"
#include "shell/MessageDlg.h"
#include "notes/RichTextCommands.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "notes/UnitFormArticulos.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditors.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"
#include "platform/shell/ActionList.h"

#include <QAbstractButton>
#include <QAction>
#include <QHeaderView>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QMdiArea>
#include <QMenu>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class ContactNotes : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override { Start(QStringLiteral("Español")); }
    QVariant Peek(const QString& sql) {
        Connection db;
        EXPECT_TRUE(db.openSqliteFile(folder.dataFile("DB.mdb")));
        return db.scalar(sql);
    }
    // Opens the contact form of the only contact, runs `onForm` in it and presses OK.
    void WithContactForm(const std::function<void(TBrimDBFormClientes&)>& onForm) {
        main->Action("ActionListClientes")->trigger();
        auto* list = qobject_cast<TBrimDBFormListClientes*>(main->MdiArea()->activeSubWindow()->widget());
        ASSERT_TRUE(list);
        QTimer::singleShot(0, [list, onForm] {
            auto* form = static_cast<TBrimDBFormClientes*>(list->ChildForm.data());
            onForm(*form);
            form->accept();
        });
        list->ActionList1->UpdateActions();
        list->DataSetEdit1->trigger();
        list->close();
    }
    // The note editor the next command shows: `step` runs in it.
    static void InNoteEditor(const std::function<void(TFormArticulos&)>& step) {
        QTimer::singleShot(0, [step] {
            auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            step(*editor);
        });
    }
    static void Trigger(TBrimDBFormClientes& form, const char* name) {
        form.findChild<QAction*>(QString::fromLatin1(name))->trigger();
    }
};

TEST_F(ContactNotes, CreateModifyAndDeleteANoteFromTheContactForm) {
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Lucía Gómez')"));
    const QString key = main->Connection().scalar("SELECT ID_CONTACTOS FROM CONTACTOS").toString();
    WithContactForm([](TBrimDBFormClientes& form) {
        InNoteEditor([](TFormArticulos& editor) {
            EXPECT_FALSE(editor.pnlCaption()->isVisible());
            QTest::keyClicks(editor.GetRichEdit(), "Primera nota");
            editor.Commands().Action("dxBarButtonSave")->trigger();
        });
        Trigger(form, "dxBarDBNavInsert1");
    });
    EXPECT_EQ(Peek("SELECT TXT FROM CONTACTOS_NOTAS WHERE ID_CONTACTOS = " + key).toString(), "Primera nota");
    EXPECT_TRUE(Peek("SELECT RTF FROM CONTACTOS_NOTAS").toString().startsWith("{\\rtf1"));

    WithContactForm([](TBrimDBFormClientes& form) {
        InNoteEditor([](TFormArticulos& editor) {
            EXPECT_EQ(editor.windowTitle(), "Modificar");
            editor.GetRichEdit()->moveCursor(QTextCursor::End);
            QTest::keyClicks(editor.GetRichEdit(), " cambiada");
            editor.Commands().Action("dxBarButtonSave")->trigger();
        });
        Trigger(form, "dxBarDBNavEdit1");
    });
    EXPECT_EQ(Peek("SELECT TXT FROM CONTACTOS_NOTAS").toString(), "Primera nota cambiada");

    WithContactForm([](TBrimDBFormClientes& form) {
        InNoteEditor([](TFormArticulos& editor) {
            EXPECT_FALSE(editor.GetRichEdit()->isEnabled());
            editor.findChild<QAction*>("dxBarLargeButtonDelete")->trigger();
        });
        Trigger(form, "dxBarDBNavDelete1");
    });
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS_NOTAS").toInt(), 0);
}

// Two lines of Japanese pasted with Ctrl+V over a selection in a new contact's new note
// replace the selection, and the note and its contact are stored.
TEST_F(ContactNotes, JapaneseLinesPastedOverASelectionInANewContactsNoteAreKept) {
    main->Action("ActionListClientes")->trigger();
    auto* list = qobject_cast<TBrimDBFormListClientes*>(main->MdiArea()->activeSubWindow()->widget());
    ASSERT_TRUE(list);
    QString pasted;
    QTimer::singleShot(0, [list, &pasted] {
        auto* form = static_cast<TBrimDBFormClientes*>(list->ChildForm.data());
        ASSERT_NE(form, nullptr);
        QApplication::setActiveWindow(form);
        for (const QChar c : QStringLiteral("山田太郎"))
            QTest::sendKeyEvent(QTest::Click, form->findChild<DbTextEdit*>("cxDBTextEditNombre")->Line(), Qt::Key_unknown,
                                QString(c), Qt::NoModifier);
        InNoteEditor([&pasted](TFormArticulos& editor) {
            QApplication::setActiveWindow(&editor);
            QTextEdit* text = editor.GetRichEdit();
            QTest::keyClicks(text, QStringLiteral("uno dos tres"));
            QTest::keyClick(text, Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);   // "tres"
            QApplication::clipboard()->setText(QStringLiteral("大阪の月日\n山田の会議"));
            QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
            pasted = text->toPlainText();
            editor.Commands().Action("dxBarButtonSave")->trigger();
        });
        Trigger(*form, "dxBarDBNavInsert1");
        QTest::mouseClick(form->findChild<QPushButton*>("cxButtonAceptar"), Qt::LeftButton);
    });
    list->ActionList1->UpdateActions();
    list->DataSetInsert1->trigger();
    list->close();
    EXPECT_EQ(pasted, QStringLiteral("uno dos 大阪の月日\n山田の会議"));
    EXPECT_EQ(Peek("SELECT TXT FROM CONTACTOS_NOTAS").toString(), QStringLiteral("uno dos 大阪の月日\r\n山田の会議"));
    EXPECT_EQ(Peek("SELECT C.Nombre FROM CONTACTOS_NOTAS N JOIN CONTACTOS C ON C.ID_CONTACTOS = N.ID_CONTACTOS").toString(),
              QStringLiteral("山田太郎"));
}

// In the notes tab, the note a click highlights is the one Modificar and Eliminar open,
// also after a deletion rebuilt the rows; the buttons are clicked as the user clicks them.
TEST_F(ContactNotes, TheHighlightedNoteIsTheOneTheCommandsOpen) {
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (ID_CONTACTOS, Nombre) VALUES (1, 'Lucía Gómez')"));
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS_NOTAS (ID_CONTACTOS_NOTAS, ID_CONTACTOS, TXT, RTF) VALUES"
                                           " (1, 1, 'Uno', 'Uno'), (2, 1, 'Dos', 'Dos'), (3, 1, 'Tres', 'Tres'), (4, 1, 'Cuatro', 'Cuatro')"));
    QStringList opened;
    WithContactForm([&](TBrimDBFormClientes& form) {
        form.resize(900, 600);
        form.show();
        form.findChild<QTabWidget*>()->setCurrentWidget(form.findChild<QWidget*>("cxTabSheetNotas"));
        GridView& grid = *form.cxGridDBTableView1;
        const auto click = [&form](const char* action) {
            QAction* command = form.findChild<QWidget*>("cxTabSheetNotas")->findChild<QAction*>(action);
            for (QObject* user : command->associatedObjects())
                if (auto* button = qobject_cast<QAbstractButton*>(user); button && button->isVisible())
                    QTest::mouseClick(button, Qt::LeftButton);
        };
        const auto highlighted = [&grid] {
            return grid.FocusedRow() < 0 ? QString() : grid.Model()->DisplayText(grid.Model()->RecNoOfRow(grid.FocusedRow()),
                                                                                   grid.ColumnOfField("TXT"));
        };
        for (const int row : {3, 1}) {
            ASSERT_GT(grid.model()->rowCount(), row);
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(row, grid.ColumnOfField("RTF"))).center());
            const QString chosen = highlighted();
            InNoteEditor([&opened](TFormArticulos& editor) {
                opened << editor.GetRichEdit()->toPlainText();
                editor.findChild<QAction*>("dxBarLargeButtonDelete")->trigger();
            });
            click("dxBarDBNavDelete1");
            EXPECT_EQ(opened.last(), chosen);
            ASSERT_FALSE(highlighted().isEmpty()) << "a note stays highlighted";
            const QString after = highlighted();
            InNoteEditor([&opened](TFormArticulos& editor) {
                opened << editor.GetRichEdit()->toPlainText();
                editor.reject();
            });
            click("dxBarDBNavEdit1");
            EXPECT_EQ(opened.last(), after) << "Modificar opens the highlighted note";
        }
    });
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS_NOTAS").toInt(), 2);
    EXPECT_EQ(Peek("SELECT COUNT(*) FROM CONTACTOS_NOTAS WHERE TXT IN ('Cuatro', 'Dos')").toInt(), 0);
}

// What the user sees in the notes tab: a note typed in the editor is drawn legibly in its
// cell, now and after the program starts again, also while the row is the current one of
// a window without the focus. The cell's pixels are read, since a cell painted white on
// pale grey still holds its text for the model.
TEST_F(ContactNotes, ATypedNoteShowsInItsCellAlsoAfterARestart) {
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Lucía Gómez')"));
    const auto inkOfTheNote = [](TBrimDBFormClientes& form) {
        GridView& grid = *form.cxGridDBTableView1;
        form.resize(900, 600);
        form.show();
        form.findChild<QTabWidget*>()->setCurrentWidget(form.findChild<QWidget*>("cxTabSheetNotas"));
        QApplication::processEvents();
        const int note = grid.ColumnOfField("RTF");
        EXPECT_GE(note, 0);
        if (note < 0 || grid.Model()->rowCount() != 1) return 0;
        const QRect cell = grid.visualRect(grid.Model()->index(0, note));
        const QImage shot = grid.viewport()->grab(cell).toImage();
        // Ink is what stands out from the cell's background as plainly as the date beside it.
        const int background = qGray(shot.pixel(shot.width() - 2, shot.height() - 2));
        int ink = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) ink += std::abs(qGray(shot.pixel(x, y)) - background) > 96;
        return ink;
    };
    int typed = 0, restarted = 0;
    WithContactForm([&](TBrimDBFormClientes& form) {
        InNoteEditor([](TFormArticulos& editor) {
            QTest::keyClicks(editor.GetRichEdit(), "Llamar el lunes");
            editor.Commands().Action("dxBarButtonSave")->trigger();
        });
        Trigger(form, "dxBarDBNavInsert1");
        typed = inkOfTheNote(form);
    });
    EXPECT_GT(typed, 20);
    Start(QStringLiteral("Español"));
    WithContactForm([&](TBrimDBFormClientes& form) { restarted = inkOfTheNote(form); });
    EXPECT_GT(restarted, 20);
}

// The grid draws the stored RTF, not its plain text: a note written large gets a row
// taller than a normal one. TXT stays hidden and stands for the note in exports.
TEST_F(ContactNotes, NotesGridDrawsTheRichTextWithRowsThatGrow) {
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Lucía Gómez')"));
    const QString key = main->Connection().scalar("SELECT ID_CONTACTOS FROM CONTACTOS").toString();
    ASSERT_TRUE(main->Connection().execute(
        "INSERT INTO CONTACTOS_NOTAS (ID_CONTACTOS, Fecha, RTF, TXT) VALUES (" + key +
        ", '2026-03-01 10:00:00', '{\\rtf1 Normal\\par}', 'Normal'), (" + key +
        ", '2026-03-02 10:00:00', '{\\rtf1\\fs96 Grande\\par}', 'Grande')"));
    WithContactForm([](TBrimDBFormClientes& form) {
        GridView& grid = *form.cxGridDBTableView1;
        const int note = grid.ColumnOfField("RTF");
        ASSERT_GE(note, 0);
        EXPECT_FALSE(grid.isColumnHidden(note));
        EXPECT_TRUE(grid.isColumnHidden(grid.ColumnOfField("TXT")));
        EXPECT_EQ(grid.horizontalHeader()->visualIndex(note), 0);
        EXPECT_EQ(grid.Model()->headerData(note, Qt::Horizontal, Qt::DisplayRole).toString(), "Nota");
        int normal = -1, large = -1;
        for (int row = 0; row < grid.Model()->rowCount(); ++row)
            (grid.Model()->index(row, note).data().toString() == "Normal" ? normal : large) = row;
        ASSERT_GE(normal, 0);
        ASSERT_GE(large, 0);
        EXPECT_EQ(grid.Model()->index(large, note).data().toString(), "Grande");
        grid.resizeRowsToContents();
        EXPECT_GT(grid.rowHeight(large), 2 * grid.rowHeight(normal));

        // A double click modifies the note clicked.
        InNoteEditor([](TFormArticulos& editor) {
            EXPECT_EQ(editor.windowTitle(), "Modificar");
            EXPECT_EQ(editor.GetRichEdit()->toPlainText(), "Grande");
            editor.reject();
        });
        const QRect cell = grid.visualRect(grid.Model()->index(large, note));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    });
}

// The application menu's pane of recent documents is a menu of its own, titled in the
// user's language like the rest of the window.
TEST_F(ContactNotes, TheRecentDocumentsPaneSpeaksTheUsersLanguage) {
    Start(QStringLiteral("English"));
    TFormArticulos editor(main.get(), main->Connection(), [this](QWidget* form) { main->TranslateForm(form); });
    auto* recent = editor.findChild<QMenu*>("ApplicationMenuExtraPane");
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->title(), "Recent documents");
}

}  // namespace
