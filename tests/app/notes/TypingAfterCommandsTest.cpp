// After a click on a command of the notepad's or the note editor's bars, the sentence the
// user goes on typing lands in the text, and no key of it runs a command of the window.
#include "app/TypingAfterCommand.h"
#include "app/shell/BuiltInstallation.h"
#include "notes/RichTextCommands.h"
#include "shell/MessageDlg.h"
#include "notes/UnitBrimNotesMain.h"
#include "notes/UnitFormArticulos.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPrinter>
#include <QTextEdit>
#include <QTimer>

#include <functional>

namespace {

class TypingAfterCommands : public ::testing::Test, protected BuiltInstallation {
protected:
    void SetUp() override {
        Start("Deutsch");
        previousPrint_ = SetPrintDialogResponder([this](QPrinter&, QWidget*) {
            ++printDialogs;
            return false;
        });
        // A typed note or text is dropped as its window closes.
        previousMessages_ = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            messages << request.text;
            return request.buttons == MsgButtons::Ok ? int(mrOk) : int(mrNo);
        });
    }
    void TearDown() override {
        SetPrintDialogResponder(previousPrint_);
        SetMessageDlgResponder(previousMessages_);
    }

    // The user clicks at the end of the text, clicks `command`, then types the sentence.
    void ClickThenType(QWidget& window, QTextEdit& editor, const char* command) {
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, editor.viewport()->rect().bottomRight() - QPoint(5, 5));
        ASSERT_EQ(QApplication::focusWidget(), &editor);
        ClickBarCommand(window, QString::fromLatin1(command));
        const QList<QWidget*> windows = ShownWindows();
        const int dialogs = printDialogs;
        const QStringList shown = messages;
        TypeOnKeyboard(kTypedSentence);
        EXPECT_TRUE(editor.toPlainText().endsWith(kTypedSentence)) << command << ": " << editor.toPlainText().toStdString();
        EXPECT_EQ(ShownWindows(), windows) << command;
        EXPECT_EQ(printDialogs, dialogs) << command;
        EXPECT_EQ(messages, shown) << command;
    }

    int printDialogs = 0;
    QStringList messages;

private:
    PrintDialogResponder previousPrint_;
    MessageDlgResponder previousMessages_;
};

// A formatting command and a document command of each kind of bar.
constexpr const char* kCommands[] = {"dxBarButtonBold", "dxBarButtonBullets", "dxBarButtonAlignRight",
                                     "dxBarButtonPrint"};

TEST_F(TypingAfterCommands, NotepadWithRibbonOrClassicBars) {
    for (const bool ribbon : {true, false}) {
        for (const char* command : kCommands) {
            TFormBrimNotesMain notepad(main.get(), ribbon, [this](QWidget* w) { main->TranslateForm(w); });
            notepad.show();
            QTextEdit& editor = *notepad.GetRichEdit();
            editor.setPlainText(QStringLiteral("Einkaufsliste\n"));
            notepad.SetModified(false);
            ClickThenType(notepad, editor, command);
        }
    }
}

// A size typed into the bar's box and confirmed with Enter applies, and the keyboard is back
// in the text; Enter reaches no other control.
TEST_F(TypingAfterCommands, ASizeTypedInTheBarHandsTheKeyboardBack) {
    for (const bool ribbon : {true, false}) {
        TFormBrimNotesMain notepad(main.get(), ribbon, [this](QWidget* w) { main->TranslateForm(w); });
        notepad.show();
        QApplication::setActiveWindow(&notepad);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&notepad));
        QTextEdit& editor = *notepad.GetRichEdit();
        QTest::mouseClick(editor.viewport(), Qt::LeftButton);
        QComboBox* size = notepad.Commands().FontSizeBox();
        QTest::mouseClick(size->lineEdit(), Qt::LeftButton);
        size->lineEdit()->selectAll();
        QTest::keyClicks(size->lineEdit(), QStringLiteral("14"));
        QTest::keyClick(size->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &editor; })) << ribbon;
        TypeOnKeyboard(kTypedSentence);
        EXPECT_EQ(editor.toPlainText(), kTypedSentence) << ribbon;
        EXPECT_EQ(editor.textCursor().charFormat().fontPointSize(), 14) << ribbon;
        notepad.SetModified(false);
    }
}

// Esc on the open list of any box of the bars closes it and hands the keyboard back to the
// text, as a choice in it does: the sentence lands in the text and the box keeps its value.
TEST_F(TypingAfterCommands, EscOnTheListOfABarBoxHandsTheKeyboardBack) {
    const auto escapeEveryBox = [this](QWidget& window, QTextEdit& editor, const char* where) {
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // A ribbon lays its groups out once the window has its size.
        ASSERT_TRUE(QTest::qWaitFor([&] { return BarBoxes(window).size() >= 2; })) << where << ": a font and a size box";
        const QList<QComboBox*> boxes = BarBoxes(window);
        for (QComboBox* box : boxes) {
            editor.setPlainText(QStringLiteral("Einkaufsliste "));
            QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, editor.viewport()->rect().bottomRight() - QPoint(5, 5));
            const QString value = box->currentText();
            OpenListThenEscape(*box);
            TypeOnKeyboard(kTypedSentence);
            EXPECT_EQ(editor.toPlainText(), QStringLiteral("Einkaufsliste ") + kTypedSentence)
                << where << " " << box->objectName().toStdString();
            EXPECT_EQ(box->currentText(), value) << where << " " << box->objectName().toStdString();
        }
    };
    {
        // The ribbon's boxes are the composer's test's: on this small screen the notepad's
        // ribbon drops its font group down.
        TFormBrimNotesMain notepad(main.get(), false, [this](QWidget* w) { main->TranslateForm(w); });
        notepad.resize(1440, 900);
        notepad.show();
        escapeEveryBox(notepad, *notepad.GetRichEdit(), "notepad, bars");
        notepad.SetModified(false);
    }
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Ana Pérez')"));
    bool typed = false;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        editor->resize(1440, 900);
        escapeEveryBox(*editor, *editor->GetRichEdit(), "note editor");
        typed = true;
        editor->reject();
    });
    main->Action("ActionAnotar")->trigger();
    EXPECT_TRUE(typed);
}

TEST_F(TypingAfterCommands, ContactNoteEditor) {
    ASSERT_TRUE(main->Connection().execute("INSERT INTO CONTACTOS (Nombre) VALUES ('Ana Pérez')"));
    for (const char* command : kCommands) {
        bool typed = false;
        QTimer::singleShot(0, [&] {
            auto* editor = qobject_cast<TFormArticulos*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            ClickThenType(*editor, *editor->GetRichEdit(), command);
            typed = true;
            editor->reject();
        });
        main->Action("ActionAnotar")->trigger();
        EXPECT_TRUE(typed) << command;
    }
}

}  // namespace
