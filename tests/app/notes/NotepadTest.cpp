// The notepad and its shared rich-text commands, driven as a person drives them: typing,
// the find and replace dialogs, Save, the close question. Questions and file dialogs are
// answered by the test; pandoc and pdftotext read what the notepad writes.
#include "app/platform/data/FullDisk.h"
#include "shell/FileDialogs.h"
#include "notes/FindReplaceDialog.h"
#include "shell/MessageDlg.h"
#include "notes/RichTextCommands.h"
#include "notes/SpellChecker.h"
#include "notes/UnitBrimNotesMain.h"
#include "records/PdfOutput.h"
#include "peers/RunProgram.h"
#include "platform/richtext/RtfDocumentAdaptor.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include "app/Keyboard.h"
#include "app/TypingAfterCommand.h"
#include "app/PrintReadBack.h"
#include "app/QtPrinters.h"

namespace {

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A notepad whose questions and file dialogs are answered from queues.
class Notepad : public ::testing::Test {
protected:
    Notepad() {
        previousMessages_ = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            shown.push_back(request.text);
            shownDetails.push_back(request.details);
            if (answers.empty()) return int(request.buttons == MsgButtons::Ok ? mrOk : mrCancel);
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
        previousFiles_ = SetFileDialogResponder([this](const FileDialogRequest& request) {
            fileRequests.push_back(request);
            return chosenFile;
        });
        notepad = new TFormBrimNotesMain(nullptr, true);
        notepad->show();
    }
    ~Notepad() override {
        delete notepad.data();
        SetMessageDlgResponder(previousMessages_);
        SetFileDialogResponder(previousFiles_);
    }

    QTextEdit* Editor() const { return notepad->GetRichEdit(); }
    RichTextCommands& Commands() const { return notepad->Commands(); }
    QAction* Action(const char* name) const { return Commands().Action(QString::fromLatin1(name)); }
    QString File(const char* name) const { return QDir(folder.path()).filePath(QString::fromLatin1(name)); }
    // "Imprimir" with a printer, the print dialog choosing the file printer that writes `pdf`;
    // the print job's name.
    QString PrintToFile(const QString& pdf) {
        QString jobName;
        const PrinterLookup printers = SetPrinterLookup([] { return true; });
        const auto previous = SetPrintDialogResponder([&](QPrinter& printer, QWidget*) {
            jobName = printer.docName();
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdf);
            return true;
        });
        Action("dxBarButtonPrint")->trigger();
        SetPrintDialogResponder(previous);
        SetPrinterLookup(printers);
        return jobName;
    }
    // Each character as a key press; beyond ASCII, with its key (Latin-1's are its capitals) or,
    // beyond Latin-1, as the text of the key an input method sends.
    void Type(const QString& text) {
        for (const QChar c : text) {
            if (c.unicode() < 0x80) QTest::keyClick(Editor(), c.toLatin1());
            else QTest::sendKeyEvent(QTest::Click, Editor(), c.unicode() < 0x100 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown,
                                     QString(c), Qt::NoModifier);
        }
    }

    QTemporaryDir folder;
    QPointer<TFormBrimNotesMain> notepad;
    std::vector<QString> shown;
    std::vector<QString> shownDetails;   // the details each message carried
    std::vector<int> answers;
    std::vector<FileDialogRequest> fileRequests;
    QString chosenFile;

private:
    MessageDlgResponder previousMessages_;
    FileDialogResponder previousFiles_;
};

struct FindCase {
    const char* name;
    const char* text;
    int selStart, selLength;   // the selection before the command
    const char* find;
    const char* replace;       // nullptr: the find dialog's Find next
    bool all, matchCase, wholeWord;
    const char* after;         // the text afterwards
    int afterStart, afterLength;
    const char* message;       // nullptr: none shown
};

const FindCase kFind[] = {
    {"adjacent matches after a replacement", "axx", 0, 0, "x", "y", true, false, false, "ayy", 0, 0, "Reemplazados 2 textos."},
    {"from the start of a match", "xx", 0, 0, "x", "y", true, false, false, "yy", 0, 0, "Reemplazados 2 textos."},
    {"case folded", "Xa xA", 0, 0, "xa", "b", true, false, false, "b b", 0, 0, "Reemplazados 2 textos."},
    {"case kept", "Xa xa", 0, 0, "xa", "b", true, true, false, "Xa b", 0, 0, "Reemplazado 1 texto."},
    {"whole words only", "cat catalog cat", 0, 0, "cat", "dog", true, false, true, "dog catalog dog", 0, 0,
     "Reemplazados 2 textos."},
    {"nothing to replace", "abc", 0, 0, "z", "y", true, false, false, "abc", 0, 0, "El texto no ha sido encontrado."},
    // a selection that does not match is left alone; the next occurrence is selected
    {"selection that does not match", "ab ab", 0, 1, "ab", "z", false, false, false, "ab ab", 3, 2, nullptr},
    {"selection that matches", "ab ab", 0, 2, "ab", "z", false, false, false, "z ab", 2, 2, nullptr},
    // the find dialog looks backward from the selection start
    {"upward find", "one two one two", 12, 0, "one", nullptr, false, false, false, "one two one two", 8, 3, nullptr},
    {"upward find, nothing before", "one two", 0, 0, "two", nullptr, false, false, false, "one two", 0, 0,
     "El texto no ha sido encontrado."},
};

// Ctrl+B, Ctrl+I and Ctrl+U mark the selection as in every editor, and again take it off;
// the buttons show the state. The note editor shares these commands.
TEST_F(Notepad, BoldItalicAndUnderlineKeysMarkTheSelection) {
    QApplication::setActiveWindow(notepad);
    Editor()->setFocus();
    Type("hola mundo");
    QTest::keyClick(Editor(), Qt::Key_A, Qt::ControlModifier);
    struct Key { Qt::Key key; const char* button; std::function<bool(const QTextCharFormat&)> marked; };
    const Key keys[] = {
        {Qt::Key_B, "dxBarButtonBold", [](const QTextCharFormat& f) { return f.fontWeight() == QFont::Bold; }},
        {Qt::Key_I, "dxBarButtonItalic", [](const QTextCharFormat& f) { return f.fontItalic(); }},
        {Qt::Key_U, "dxBarButtonUnderline", [](const QTextCharFormat& f) { return f.fontUnderline(); }},
    };
    for (const Key& k : keys) {
        QTest::keyClick(Editor(), k.key, Qt::ControlModifier);
        EXPECT_TRUE(k.marked(Editor()->textCursor().charFormat())) << k.button;
        EXPECT_TRUE(Action(k.button)->isChecked()) << k.button;
    }
    QTest::keyClick(Editor(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_NE(Editor()->textCursor().charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(Editor()->textCursor().charFormat().fontItalic()) << "the others stay";
    EXPECT_EQ(Editor()->toPlainText(), "hola mundo");
}

TEST_F(Notepad, FindAndReplaceCases) {
    for (const FindCase& c : kFind) {
        Editor()->setPlainText(QString::fromUtf8(c.text));
        QTextCursor cursor = Editor()->textCursor();
        cursor.setPosition(c.selStart);
        cursor.setPosition(c.selStart + c.selLength, QTextCursor::KeepAnchor);
        Editor()->setTextCursor(cursor);
        shown.clear();
        FindReplaceDialog* dialog = c.replace ? Commands().ReplaceDialog() : Commands().FindDialog();
        dialog->SetFindText(QString::fromUtf8(c.find));
        dialog->SetMatchCase(c.matchCase);
        dialog->SetWholeWord(c.wholeWord);
        if (c.replace) {
            dialog->SetReplaceText(QString::fromUtf8(c.replace));
            if (c.all) dialog->ReplaceEverything(); else dialog->ReplaceNext();
        } else {
            dialog->FindNext();
        }
        const QTextCursor after = Editor()->textCursor();
        EXPECT_EQ(Editor()->toPlainText(), QString::fromUtf8(c.after)) << c.name;
        EXPECT_EQ(after.selectionStart(), c.afterStart) << c.name;
        EXPECT_EQ(after.selectionEnd() - after.selectionStart(), c.afterLength) << c.name;
        if (c.message) {
            ASSERT_EQ(shown.size(), 1u) << c.name;
            EXPECT_EQ(shown[0], QString::fromUtf8(c.message)) << c.name;
        } else {
            EXPECT_TRUE(shown.empty()) << c.name;
        }
    }
}

// The replace dialog by keys: Tab goes from each field to the next in the order they are
// shown, then to the buttons; what is typed into "Reemplazar con" replaces, as many times as
// the summary says.
TEST_F(Notepad, TheReplaceDialogTakesWhatIsTypedIntoEachField) {
    struct Case { const char* text; const char* after; const char* summary; };
    const Case cases[] = {
        {"una linea", "una fila", "Reemplazado 1 texto."},
        {"linea y linea", "fila y fila", "Reemplazados 2 textos."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Editor()->setPlainText(QString::fromUtf8(c.text));
        Editor()->setFocus();
        ClickBarCommand(*notepad, QStringLiteral("dxBarButtonReplace"));
        FindReplaceDialog* dialog = Commands().ReplaceDialog();
        ASSERT_TRUE(dialog->isVisible());
        QApplication::setActiveWindow(dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QStringList visited;
        for (int i = 0; i < 8; ++i) {
            visited << Keyboard::Holder()->objectName();
            Keyboard::Press(Qt::Key_Tab);
        }
        EXPECT_EQ(visited, QStringList({"EditFind", "EditReplace", "CheckWholeWord", "CheckMatchCase", "ButtonFindNext",
                                        "ButtonReplace", "ButtonReplaceAll", "ButtonCancel"}));
        ASSERT_EQ(Keyboard::Holder()->objectName(), "EditFind") << "and round again";
        Keyboard::Type(QStringLiteral("linea"));
        Keyboard::Press(Qt::Key_Tab);
        Keyboard::Type(QStringLiteral("fila"));
        shown.clear();
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "Reemplazar todo") QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(Editor()->toPlainText(), QString::fromUtf8(c.after));
        EXPECT_EQ(shown, std::vector<QString>({QString::fromUtf8(c.summary)}));
        dialog->hide();
    }
}

TEST_F(Notepad, StatusLineFollowsTheCaretAsLaidOut) {
    EXPECT_EQ(Commands().StatusPanel(0)->text(), " Linea:   1   Columna:   1");
    Type("abc");
    QTest::keyClick(Editor(), Qt::Key_Return);
    Type("de");
    EXPECT_EQ(Commands().StatusPanel(0)->text(), " Linea:   2   Columna:   3");
    // one long paragraph wraps: its screen lines count
    Editor()->setPlainText(QString(2000, QLatin1Char('w')).replace(QLatin1String("wwwww"), QLatin1String("wwww ")));
    Editor()->moveCursor(QTextCursor::End);
    EXPECT_GT(Commands().GetCaretLine(), 1);
}

TEST_F(Notepad, SaveIsEnabledOnlyWhileModified) {
    Commands().StartFolder = folder.path();   // the main window gives its data folder
    QAction* save = Action("dxBarButtonSave");
    EXPECT_FALSE(save->isEnabled());
    Type("hola");
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(Commands().StatusPanel(2)->text(), "Modificado");
    chosenFile = File("a.rtf");
    save->trigger();
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(Commands().StatusPanel(2)->text(), "");
    EXPECT_EQ(Commands().DocumentPath, chosenFile);
    // the untitled document's save dialog starts in the program's own folder, offering RTF
    ASSERT_EQ(fileRequests.size(), 1u);
    EXPECT_TRUE(fileRequests[0].save);
    EXPECT_EQ(fileRequests[0].proposed, folder.path());
    EXPECT_TRUE(fileRequests[0].filter.contains("*.RTF *.rtf"));
    // pandoc reads the saved file as the notepad shows it
    const ProgramResult pandoc = runProgram("/usr/bin/pandoc", {"-f", "rtf", "-t", "plain", chosenFile});
    EXPECT_EQ(pandoc.out.trimmed(), "hola");
    // a name typed without an extension is given the usual one
    chosenFile = File("notas");
    Action("dxBarButtonSaveAs")->trigger();
    EXPECT_EQ(Commands().DocumentPath, File("notas.rtf"));
    EXPECT_TRUE(QFileInfo::exists(File("notas.rtf")));
}

TEST_F(Notepad, RecentDocumentsKeepOneItemPerPathNewestFirst) {
    for (const char* name : {"a.rtf", "b.rtf"}) WriteFile(File(name), "{\\rtf1 text}");
    Commands().OpenDocument(File("a.rtf"));
    Commands().OpenDocument(File("b.rtf"));
    Commands().OpenDocument(File("a.rtf"));
    Commands().OpenDocument(File("a.rtf"));
    EXPECT_EQ(Commands().RecentDocuments(), QStringList({File("a.rtf"), File("b.rtf")}));
    EXPECT_TRUE(fileRequests.empty());   // a named path opens without the dialog
    Commands().SetFileName(File("missing.rtf"));   // a path that does not exist is not recent
    EXPECT_EQ(Commands().RecentDocuments().size(), 2);
}

// The temporary file cannot be made (a folder has its name): the old file stays as it was,
// the error is shown and the text stays modified.
// The notes file is written whole or not at all: a file beside it that cannot be made, or
// a disk that fills up half-way, leaves it as it was, says why and keeps the text to save.
TEST_F(Notepad, FailedSaveLeavesTheOldFileWhole) {
    // Why, and what to do: the full disk is named as such.
    struct Failure { const char* failure; const char* reason; const char* said; };
    const Failure failures[] = {
        {"side file", "Is a directory", "Compruebe que queda espacio libre"},
        {"full disk", "No space left on device", "El disco está lleno. Libere espacio"}};
    for (const auto& [failure, reason, said] : failures) {
        const QByteArray old = "{\\rtf1 old notes that are long enough to be cut short}";
        WriteFile(File("brimnotas.rtf"), old);
        notepad->LoadFile(File("brimnotas.rtf"));
        Type("new ");
        shown.clear();
        shownDetails.clear();
        const bool fullDisk = QByteArray(failure) == "full disk";
        if (!fullDisk) {
            ASSERT_TRUE(QDir(folder.path()).mkdir("brimnotas.rtf.parcial"));
        }
        {
            std::optional<FullDisk> disk;
            if (fullDisk) disk.emplace();
            Action("dxBarButtonSave")->trigger();
        }
        QDir(folder.path()).rmdir("brimnotas.rtf.parcial");
        EXPECT_EQ(ReadFile(File("brimnotas.rtf")), old) << failure;
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"brimnotas.rtf"}) << failure;
        ASSERT_EQ(shown.size(), 1u) << failure;
        EXPECT_TRUE(shown[0].startsWith("No se puede escribir el archivo.\n" + File("brimnotas.rtf") + "\n" +
                                        QString::fromUtf8(said)))
            << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains("El archivo anterior sigue como estaba.")) << shown[0].toStdString();
        EXPECT_FALSE(shown[0].contains(reason)) << shown[0].toStdString();
        EXPECT_EQ(shownDetails[0], File("brimnotas.rtf") + ": " + reason);
        EXPECT_TRUE(Editor()->document()->isModified());
        EXPECT_TRUE(Action("dxBarButtonSave")->isEnabled());
    }
}

TEST_F(Notepad, FailedOpenThenSaveKeepsTheCurrentDocument) {
    WriteFile(File("mine.rtf"), "{\\rtf1 mine}");
    notepad->LoadFile(File("mine.rtf"));
    Type("more ");
    answers = {mrNo};   // do not save before opening
    Commands().OpenDocument(File("unreadable.rtf"));
    EXPECT_EQ(Commands().DocumentPath, File("mine.rtf"));
    EXPECT_EQ(Editor()->toPlainText(), "minemore ");
    Action("dxBarButtonSave")->trigger();
    EXPECT_FALSE(QFile::exists(File("unreadable.rtf")));
    const ProgramResult pandoc = runProgram("/usr/bin/pandoc", {"-f", "rtf", "-t", "plain", File("mine.rtf")});
    EXPECT_EQ(pandoc.out.trimmed(), "minemore");
}

// A document read only in part says so when it opens, before a save could replace the file
// with the part shown; the open command and the window's own loading alike.
TEST_F(Notepad, ADocumentReadOnlyInPartSaysSoWhenItOpens) {
    struct Case { const char* name; QByteArray bytes; const char* shown; bool told; };
    QByteArray noise("{\\rtf1 ");
    for (int i = 0; i < 400; ++i) noise += char((i * 73 + 11) % 256);
    const Case cases[] = {
        {"whole", "{\\rtf1\\ansi Todo el texto.}", "Todo el texto.", false},
        {"cut", "{\\rtf1\\ansi Primera parte {\\b y neg", "Primera parte y neg", true},
        {"random bytes after the header", noise, nullptr, true},
    };
    for (const Case& c : cases) {
        for (const bool byCommand : {true, false}) {
            const QString path = File("leido.rtf");
            WriteFile(path, c.bytes);
            shown.clear();
            if (byCommand) Commands().OpenDocument(path);
            else notepad->LoadFile(path);
            if (c.shown) {
                EXPECT_EQ(Editor()->toPlainText(), QString::fromUtf8(c.shown)) << c.name;
            }
            ASSERT_EQ(shown.size(), c.told ? 1u : 0u) << c.name;
            if (c.told) {
                EXPECT_TRUE(shown[0].startsWith("El documento " + path + " no se ha podido leer entero")) << shown[0].toStdString();
            }
            EXPECT_FALSE(Editor()->document()->isModified()) << c.name;
        }
    }
}

TEST_F(Notepad, OpeningAModifiedTextAsksWithTheNameOutsideTheTranslation) {
    WriteFile(File("a.rtf"), "{\\rtf1 a}");
    notepad->LoadFile(File("a.rtf"));
    Type("x");
    answers = {mrCancel};
    Commands().OpenDocument(File("a.rtf"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "¿Desea guardar los cambios en el achivo \"a.rtf\"?");
    EXPECT_EQ(Editor()->toPlainText(), "ax");
}

// A text file goes back as text in the encoding it came in: opened with Ctrl+O, a
// character typed at its end, saved with Ctrl+S, and read back byte for byte. A file of
// neither a mark nor UTF-8 is in the code page of the program's language; a character
// its code page cannot hold is asked about before the file turns into UTF-8.
struct TextFileCase {
    const char* name;
    QLocale::Language language;
    QByteArray bytes;
    const char* shown;    // what the editor shows
    const char* typed;    // at the end
    QByteArray saved;
    bool asked;           // the code page cannot hold what was typed: Yes turns it into UTF-8
};

const TextFileCase kTextFiles[] = {
    {"UTF-8", QLocale::Spanish, "L\xC3\xADnea\n\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B\n", "Línea\nお知らせ\n",
     "\xC3\xB1", "L\xC3\xADnea\n\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B\n\xC3\xB1", false},
    {"UTF-8 with a mark, CR LF", QLocale::Japanese, "\xEF\xBB\xBFhola\r\nadi\xC3\xB3s\r\n", "hola\nadiós\n", "x",
     "\xEF\xBB\xBFhola\r\nadi\xC3\xB3s\r\nx", false},
    {"UTF-16 little-endian", QLocale::Spanish, QByteArray("\xFF\xFE\x27\x59\x2A\x96\r\0\n\0a\0", 12), "大阪\na", "\xE6\x9C\x88",
     QByteArray("\xFF\xFE\x27\x59\x2A\x96\r\0\n\0a\0\x08\x67", 14), false},
    {"UTF-16 big-endian", QLocale::Spanish, QByteArray("\xFE\xFF\0a\0\n\x59\x27", 8), "a\n大", "b",
     QByteArray("\xFE\xFF\0a\0\n\x59\x27\0b", 10), false},
    {"Windows 1252", QLocale::Spanish, "caf\xE9 \x80\r\n", "café €\n", "\xC3\xB1", "caf\xE9 \x80\r\n\xF1", false},
    {"Shift-JIS in Japanese", QLocale::Japanese, "\x82\xA8\x92\x6D\x82\xE7\x82\xB9\r\n\x8E\x52\x93\x63", "お知らせ\n山田",
     "\xE6\x9C\x88", "\x82\xA8\x92\x6D\x82\xE7\x82\xB9\r\n\x8E\x52\x93\x63\x8C\x8E", false},
    {"Windows 1252 given a character it lacks", QLocale::English, "caf\xE9\n", "café\n", "\xE5\xB1\xB1",
     "\xEF\xBB\xBF" "caf\xC3\xA9\n\xE5\xB1\xB1", true},
};

TEST_F(Notepad, ATextFileIsSavedAsTextInItsOwnEncoding) {
    const QLocale before;
    QApplication::setActiveWindow(notepad);
    ASSERT_TRUE(QTest::qWaitForWindowActive(notepad));
    for (const TextFileCase& c : kTextFiles) {
        QLocale::setDefault(QLocale(c.language));
        const QString path = File("texto.txt");
        WriteFile(path, c.bytes);
        chosenFile = path;
        shown.clear();
        answers = {mrNo};   // a modified text is not saved before the next file opens
        QTest::keyClick(Editor(), Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(Editor()->toPlainText(), QString::fromUtf8(c.shown)) << c.name;
        QTest::keyClick(Editor(), Qt::Key_End, Qt::ControlModifier);
        Type(QString::fromUtf8(c.typed));
        shown.clear();
        answers = {mrYes};
        QTest::keyClick(Editor(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(ReadFile(path).toHex(' ').toStdString(), c.saved.toHex(' ').toStdString()) << c.name;
        ASSERT_EQ(shown.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            EXPECT_EQ(shown[0], "El archivo " + path + " está en la página de códigos 1252, que no tiene todos los "
                                "caracteres del texto. ¿Desea guardarlo en UTF-8?");
        }
        EXPECT_FALSE(Editor()->document()->isModified()) << c.name;
    }
    // No to the question writes nothing and keeps the text to save.
    QLocale::setDefault(QLocale(QLocale::Spanish));
    WriteFile(File("texto.txt"), "caf\xE9\n");
    Commands().OpenDocument(File("texto.txt"));
    Type(QStringLiteral("山"));
    answers = {mrNo};
    QTest::keyClick(Editor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(ReadFile(File("texto.txt")), "caf\xE9\n");
    EXPECT_TRUE(Editor()->document()->isModified());
    // A text saved under a name ending in .rtf becomes RTF; the file it came from stays text.
    chosenFile = File("copia.rtf");
    Action("dxBarButtonSaveAs")->trigger();
    EXPECT_TRUE(ReadFile(File("copia.rtf")).startsWith("{\\rtf"));
    EXPECT_EQ(ReadFile(File("texto.txt")), "caf\xE9\n");
    QLocale::setDefault(before);
}

// An untitled text is asked about with one question, the same on Abrir and on close.
TEST_F(Notepad, AnUntitledTextIsAskedAboutWithoutAnEmptyName) {
    std::vector<MsgKind> kinds;
    const MessageDlgResponder previous = SetMessageDlgResponder([&](const MessageDlgRequest& request) {
        shown.push_back(request.text);
        kinds.push_back(request.kind);
        return int(mrCancel);
    });
    Type("borrador");
    Commands().OpenDocument(QString());
    EXPECT_FALSE(notepad->close());
    SetMessageDlgResponder(previous);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "¿Desea guardar los cambios en el achivo?");
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(kinds, std::vector<MsgKind>({MsgKind::Confirmation, MsgKind::Confirmation}));
}

struct CloseCase {
    int answer;
    bool closed;
    bool saved;
};

TEST_F(Notepad, CloseQuestionYesNoCancel) {
    for (const CloseCase& c : {CloseCase{mrCancel, false, false}, CloseCase{mrNo, true, false}, CloseCase{mrYes, true, true}}) {
        WriteFile(File("brimnotas.rtf"), "{\\rtf1 notes}");
        notepad->LoadFile(File("brimnotas.rtf"));
        notepad->show();
        Type("new ");
        shown.clear();
        answers = {c.answer};
        EXPECT_EQ(notepad->close(), c.closed) << c.answer;
        EXPECT_EQ(notepad->isVisible(), !c.closed);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "¿Desea guardar los cambios en el archivo " + File("brimnotas.rtf") + "?");
        EXPECT_EQ(ReadFile(File("brimnotas.rtf")).contains("new"), c.saved) << c.answer;
    }
    // an unmodified text closes without a question
    notepad->show();
    shown.clear();
    EXPECT_TRUE(notepad->close());
    EXPECT_TRUE(shown.empty());
}

TEST_F(Notepad, UntitledYesWithTheSaveDialogCancelledKeepsTheWindow) {
    Type("draft");
    answers = {mrYes};
    chosenFile.clear();
    EXPECT_FALSE(notepad->close());
    EXPECT_TRUE(notepad->isVisible());
    EXPECT_EQ(fileRequests.size(), 1u);
}

TEST_F(Notepad, ProtectedTextRefusesEdits) {
    Type("keep");
    Editor()->selectAll();
    Action("dxBarButtonProtected")->trigger();
    Editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(Editor(), Qt::Key_Backspace);
    EXPECT_EQ(Editor()->toPlainText(), "keep");
    Editor()->selectAll();
    QTest::keyClick(Editor(), Qt::Key_Delete);
    EXPECT_EQ(Editor()->toPlainText(), "keep");
    Editor()->moveCursor(QTextCursor::End);
    Type("!");   // after the protected text is free
    EXPECT_EQ(Editor()->toPlainText(), "keep!");
}

TEST_F(Notepad, RightClickOpensThePopupOfTheBarsShown) {
    QTest::mouseClick(Editor()->viewport(), Qt::LeftButton);
    EXPECT_FALSE(notepad->RibbonPopup()->isVisible());
    QTest::mousePress(Editor()->viewport(), Qt::RightButton);
    EXPECT_TRUE(notepad->RibbonPopup()->isVisible());
    notepad->RibbonPopup()->hide();
}

// The colour box colours the selection and echoes the colour under the caret.
TEST_F(Notepad, ColourBoxColoursTheSelectionAndFollowsTheCaret) {
    Type("plain red");
    QTextCursor word(Editor()->document());
    word.setPosition(6);
    word.setPosition(9, QTextCursor::KeepAnchor);
    Editor()->setTextCursor(word);
    QComboBox* box = Commands().FontColorBox();
    const int red = box->findData(QColor(Qt::red));
    ASSERT_GE(red, 0);
    box->setCurrentIndex(red);
    emit box->activated(red);
    QTextCursor inRed(Editor()->document());
    inRed.setPosition(8);
    EXPECT_EQ(inRed.charFormat().foreground().color(), QColor(Qt::red));
    QTextCursor inPlain(Editor()->document());
    inPlain.setPosition(3);
    EXPECT_NE(inPlain.charFormat().foreground().color(), QColor(Qt::red));

    Editor()->setTextCursor(inPlain);
    EXPECT_NE(box->currentIndex(), red);
    Editor()->setTextCursor(inRed);
    EXPECT_EQ(box->currentIndex(), red);
}

// A misspelt word typed into the notepad: the right click offers its suggestions and the
// add item first, and the saved note carries no underline.
TEST_F(Notepad, RightClickOnAMisspeltWordOffersSuggestionsAndTheSavedNoteHasNoUnderline) {
    QTemporaryDir data;
    WriteFile(QDir(data.path()).filePath("es_ES.aff"), "SET UTF-8\nTRY aeoirsntcl\n");
    WriteFile(QDir(data.path()).filePath("es_ES.dic"), "2\nperro\ngato\n");
    SpellChecker checker;
    checker.Prepare(data.path());
    checker.LoadInBackground();
    ASSERT_TRUE(checker.WaitUntilLoaded(30000));
    Commands().EnableSpellChecking(checker, "Añadir al diccionario");
    Type("gato perrro");

    QTextCursor inWord(Editor()->document());
    inWord.setPosition(7);
    QTest::mousePress(Editor()->viewport(), Qt::RightButton, {}, Editor()->cursorRect(inWord).center());
    QMenu* popup = notepad->RibbonPopup();
    ASSERT_TRUE(popup->isVisible());
    ASSERT_GE(popup->actions().size(), 3);
    EXPECT_EQ(popup->actions()[0]->text(), "perro");
    EXPECT_EQ(popup->actions()[1]->text(), "Añadir al diccionario");
    EXPECT_TRUE(popup->actions()[2]->isSeparator());
    popup->hide();

    chosenFile = File("spelt.rtf");
    Action("dxBarButtonSave")->trigger();
    const QByteArray saved = ReadFile(chosenFile);
    EXPECT_TRUE(saved.contains("perrro"));
    EXPECT_FALSE(saved.contains("\\ul"));

    QTest::mousePress(Editor()->viewport(), Qt::RightButton, {}, Editor()->cursorRect(QTextCursor(Editor()->document())).center());
    EXPECT_NE(popup->actions().value(0)->text(), "perro");   // a known word's menu has no suggestions
    popup->hide();
}

// The job carries the document's path as its name; pdftotext reads the printed text.
TEST_F(Notepad, PrintsToPdfWithThePathAsTheJobName) {
    WriteFile(File("print.rtf"), "{\\rtf1 Printed notes}");
    notepad->LoadFile(File("print.rtf"));
    const QString pdf = File("out.pdf");
    EXPECT_EQ(PrintToFile(pdf), File("print.rtf"));
    const ProgramResult text = runProgram("/usr/bin/pdftotext", {pdf, "-"});
    EXPECT_TRUE(text.out.contains("Printed notes")) << text.out.toUtf8().toHex().toStdString();
    // The note's 12 points stay 12 points on paper.
    const double height = ReadBackPdf(pdf).heightOf("Printed");
    EXPECT_GT(height, 8);
    EXPECT_LT(height, 20);
}

// Japanese notes go to PDF as the characters typed, by the export offered without a printer
// and by the print dialog's file printer alike: pdftotext finds 山田 and 大阪, not radicals.
TEST_F(Notepad, JapaneseNotesInAPdfAreReadBackAsTyped) {
    Type(QStringLiteral("山田太郎 大阪 月日"));
    const QString exported = File("sin_impresora.pdf");
    const QString printed = File("archivo.pdf");
    const PrinterLookup printers = SetPrinterLookup([] { return false; });
    answers = {mrYes};
    chosenFile = exported;
    Action("dxBarButtonPrint")->trigger();
    SetPrinterLookup(printers);
    PrintToFile(printed);
    for (const QString& pdf : {exported, printed}) {
        const ProgramResult text = runProgram("/usr/bin/pdftotext", {pdf, "-"});
        EXPECT_EQ(text.out.section(u'\n', 0, 0), QStringLiteral("山田太郎 大阪 月日")) << pdf.toStdString();   // then the page number
    }
}

// The paragraph buttons and the font dialog format the text the saved note carries, and the
// buttons echo the paragraph under the caret; a cancelled font dialog changes nothing.
TEST_F(Notepad, ParagraphButtonsAndTheFontDialogReachTheSavedNote) {
    int fontAsked = 0;
    const FontDialogResponder previous = SetFontDialogResponder([&fontAsked](QFont& font, QWidget*) {
        font.setPointSize(20);
        return ++fontAsked == 2;   // the first dialog is cancelled
    });
    Type("uno");
    Action("dxBarButtonCenter")->trigger();
    QTest::keyClick(Editor(), Qt::Key_Return);
    Action("dxBarButtonAlignRight")->trigger();
    Type("dos");
    QTest::keyClick(Editor(), Qt::Key_Return);
    Action("dxBarButtonAlignLeft")->trigger();
    Action("dxBarButtonBullets")->trigger();
    Type("tres");
    QTest::keyClick(Editor(), Qt::Key_Return);
    Action("dxBarButtonBullets")->trigger();
    Type("cuatro");
    QTextCursor last = Editor()->textCursor();
    last.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    Editor()->setTextCursor(last);
    Action("dxBarButtonFont")->trigger();
    EXPECT_NE(Editor()->textCursor().charFormat().fontPointSize(), 20);
    Action("dxBarButtonFont")->trigger();
    SetFontDialogResponder(previous);

    Editor()->setTextCursor(QTextCursor(Editor()->document()->firstBlock()));
    EXPECT_TRUE(Action("dxBarButtonCenter")->isChecked());
    EXPECT_FALSE(Action("dxBarButtonAlignLeft")->isChecked());

    chosenFile = File("formato.rtf");
    Action("dxBarButtonSave")->trigger();
    QTextDocument saved;
    rtf::RtfDocumentAdaptor::loadRtf(ReadFile(chosenFile), saved);
    ASSERT_EQ(saved.blockCount(), 4);
    QTextBlock block = saved.firstBlock();
    EXPECT_TRUE(block.blockFormat().alignment() & Qt::AlignHCenter);
    block = block.next();
    EXPECT_TRUE(block.blockFormat().alignment() & Qt::AlignRight);
    block = block.next();
    EXPECT_EQ(block.text(), "tres");
    EXPECT_NE(block.textList(), nullptr);
    block = block.next();
    EXPECT_EQ(block.textList(), nullptr);
    QTextCursor inLast(block);
    inLast.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(inLast.charFormat().fontPointSize(), 20);
}

}  // namespace
