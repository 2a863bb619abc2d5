// Screenshots of the notepad with its find dialog and a misspelt word, in the Spanish and the English
// interface, taken from the X server's own screen.
#include "app/shell/BuiltInstallation.h"
#include "notes/FindReplaceDialog.h"
#include "notes/RichTextCommands.h"
#include "notes/SpellChecker.h"
#include "shell/UnitDataModuleMain.h"
#include "notes/UnitBrimNotesMain.h"
#include "notes/UnitFormArticulos.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// The texts of one interface language: its name, the picture files, the Bold command's expected
// caption, the hunspell dictionary name and a sentence with one misspelt word.
struct NotepadScreen {
    const char* language; const char* notepad; const char* find; const char* bold; const char* editor;
    const char* dictionary; const char* misspelt; const char* spelling;
};
constexpr NotepadScreen kNotepadScreens[] = {
    {"Español", "notepad-es.png", "notepad-find-es.png", "Negrita", "note-editor-es.png", "es_ES",
     "Revisar el presupeusto con Ana.", "notepad-spelling-es.png"},
    {"English", "notepad-en.png", "notepad-find-en.png", "Bold", "note-editor-en.png", "en_US",
     "Check the quotaton with Ana.", "notepad-spelling-en.png"},
};

// Grabs the window's frame from the screen, widened by `also` for a popup that reaches outside it;
// an empty `also` leaves the frame as it is, since uniting with an empty rectangle changes
// nothing.
void Save(QWidget& window, const QString& file, const QRect& also = {}) {
    const QRect area = window.frameGeometry().united(also);
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(file)) << file.toStdString();
    std::printf("screenshot: %s\n", qPrintable(file));
}

TEST(NotepadScreenshot, TheNotepadAndItsFindDialogInSpanishAndEnglish) {
    const QString folder = QStringLiteral(PLANDORA_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& screen : kNotepadScreens) {
        BuiltInstallation installation;
        installation.Start(QString::fromUtf8(screen.language));
        // The notepad gets a callback that translates each form it opens, so its dialogs follow
        // the chosen language.
        TFormBrimNotesMain notepad(installation.main.get(), true,
                                   [&](QWidget* form) { installation.main->TranslateForm(form); });
        notepad.setGeometry(40, 40, 900, 460);
        notepad.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&notepad));
        QTest::keyClicks(notepad.GetRichEdit(), "Llamar a Ana el lunes.");
        QTest::keyClick(notepad.GetRichEdit(), Qt::Key_Return);
        QTest::keyClicks(notepad.GetRichEdit(), "Enviar el presupuesto a Industrias Norte.");
        QTest::qWait(300);
        // The caption, with its '&' mnemonic markers taken out, shows the interface is in the
        // chosen language before the picture is taken.
        EXPECT_EQ(notepad.Commands().Action("dxBarButtonBold")->text().remove('&'), QString::fromUtf8(screen.bold));
        Save(notepad, folder + u'/' + QString::fromLatin1(screen.notepad));

        FindReplaceDialog* find = notepad.Commands().ReplaceDialog();
        // Text and position are set before the Replace command shows the dialog, so it opens
        // already filled in and placed.
        find->SetFindText("Ana");
        find->move(120, 160);
        notepad.Commands().Action("dxBarButtonReplace")->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(find));
        QTest::qWait(300);
        Save(*find, folder + u'/' + QString::fromLatin1(screen.find));
        find->hide();

        // A misspelt word underlined, with its suggestions first in the right-click menu.
        QTemporaryDir dictionaries;
        // Only the language's own .aff and .dic files are copied from the system hunspell folder
        // into a temporary one, so the checker sees just that dictionary.
        for (const char* extension : {".aff", ".dic"}) {
            const QString name = QString::fromLatin1(screen.dictionary) + QString::fromLatin1(extension);
            ASSERT_TRUE(QFile::copy("/usr/share/hunspell/" + name, dictionaries.filePath(name)));
        }
        SpellChecker checker;
        checker.Prepare(dictionaries.path());
        checker.LoadInBackground();
        // Loading runs in the background; the wait allows it up to 30 s.
        ASSERT_TRUE(checker.WaitUntilLoaded(30000));
        notepad.Commands().EnableSpellChecking(checker, installation.main->DataModule().Translate("Añadir al diccionario"));
        notepad.GetRichEdit()->clear();
        QTest::keyClicks(notepad.GetRichEdit(), QString::fromUtf8(screen.misspelt));
        const QStringList words = QString::fromUtf8(screen.misspelt).split(u' ');
        QTextCursor inWord(notepad.GetRichEdit()->document());
        // One position past the first two words and their spaces lands inside the third word: for
        // Revisar (7) and el (2), 7 + 2 + 3 = 12, between the p and the r of presupeusto; for
        // Check (5) and the (3), 11, inside quotaton.
        inWord.setPosition(words[0].size() + words[1].size() + 3);
        QTest::mousePress(notepad.GetRichEdit()->viewport(), Qt::RightButton, {},
                          notepad.GetRichEdit()->cursorRect(inWord).center());
        QMenu* popup = notepad.RibbonPopup();
        ASSERT_TRUE(popup->isVisible());
        popup->move(popup->pos() + QPoint(0, 2 * popup->fontMetrics().height()));   // the underline stays in view
        QTest::qWait(300);
        Save(notepad, folder + u'/' + QString::fromLatin1(screen.spelling), popup->frameGeometry());
        popup->hide();
        notepad.GetRichEdit()->document()->setModified(false);
        notepad.hide();

        // The note editor as the add-note command shows it.
        ASSERT_TRUE(installation.main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Ana Pérez')"));
        Dataset notes(&installation.main->Connection());
        // A comparison with NULL is never true, so the dataset opens with the notes table's
        // columns and no rows, ready for the new row appended below.
        notes.setSql("SELECT * FROM CONTACTOS_NOTAS WHERE ID_CONTACTOS = NULL");
        ASSERT_TRUE(notes.open());
        TFormArticulos editor(installation.main.get(), installation.main->Connection(),
                              [&](QWidget* form) { installation.main->TranslateForm(form); });
        editor.DataSourceMaster->setDataSet(&notes);
        editor.EditMode = 1;
        // A new row, tied to the stored contact, is what the editor shows as the note being added.
        notes.append();
        notes.setValue("ID_CONTACTOS", installation.main->Connection().scalar("SELECT ID_CONTACTOS FROM CONTACTOS"));
        editor.ShowCaptionPanel(true);
        editor.setGeometry(40, 40, 900, 420);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        QTest::keyClicks(editor.GetRichEdit(), "Presupuesto enviado; llamar el jueves.");
        QTest::qWait(300);
        Save(editor, folder + u'/' + QString::fromLatin1(screen.editor));
        editor.hide();
    }
}

}  // namespace
