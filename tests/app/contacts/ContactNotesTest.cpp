// The contact form's notes tab: "Crear", "Modificar" and "Eliminar" run the note editor
// on the buffer's note row; OK stores RTF and its plain text in TXT with the contact.
#include "../shell/BuiltInstallation.h"
#include "MessageDlg.h"
#include "RichTextCommands.h"
#include "UnitBrimDBFormClientes.h"
#include "UnitBrimDBFormListClientes.h"
#include "UnitFormArticulos.h"
#include "platform/data/Connection.h"
#include "platform/grid/GridView.h"
#include "platform/shell/ActionList.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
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

}  // namespace
