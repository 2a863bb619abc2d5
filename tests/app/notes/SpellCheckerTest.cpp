// Spelling dictionaries: those whose files are in the data folder load on a worker
// thread, the others are dropped; Debian's Hunspell dictionaries are the real peers.
#include "notes/SpellChecker.h"
#include "notes/SpellHighlighter.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/TextEditorHook.h"
#include "platform/richtext/RtfDocumentAdaptor.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPlainTextEdit>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

// Folder of installed Hunspell dictionaries. The first test and the second peer case copy
// .aff/.dic files from it, so those tests need the Spanish (and, optionally, English) packages
// present.
const char* kSystemDictionaries = "/usr/share/hunspell";

// The folder holds a complete Spanish pair, a one-word user list and an English .dic without its
// .aff. Prepare must list only the Spanish pair and User.dic, in that order, dropping the English
// file for its missing affix file.
TEST(SpellChecker, DropsMissingDictionariesAndLoadsTheRest)
{
    QTemporaryDir data;
    for (const char* file : {"es_ES.dic", "es_ES.aff"})
        ASSERT_TRUE(QFile::copy(QString("%1/%2").arg(kSystemDictionaries, file), data.filePath(file)));
    QFile user(data.filePath("User.dic"));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("Plandora\n");
    user.close();
    // Unlike the copies above, this result is not asserted: the English file must be dropped
    // whether or not it was copied.
    QFile::copy(QString(kSystemDictionaries) + "/en_US.dic", data.filePath("en_US.dic"));   // no affix file

    SpellChecker checker;
    checker.Prepare(data.path());
    ASSERT_EQ(checker.Dictionaries().size(), 2u);
    EXPECT_EQ(checker.Dictionaries()[0].dictionaryFile, data.filePath("es_ES.dic"));
    EXPECT_EQ(checker.Dictionaries()[0].affixFile, data.filePath("es_ES.aff"));
    EXPECT_EQ(checker.Dictionaries()[1].dictionaryFile, data.filePath("User.dic"));
    EXPECT_TRUE(checker.Dictionaries()[1].enabled);

    // Before LoadInBackground, Check accepts any word, so a caller can check while the
    // dictionaries are still loading.
    EXPECT_TRUE(checker.Check("qwzxv"));   // nothing loaded yet: every word passes
    checker.LoadInBackground();
    // The timeout is in milliseconds; a false return means the worker thread had not finished.
    ASSERT_TRUE(checker.WaitUntilLoaded(30000));
    EXPECT_EQ(checker.LoadedDictionaries(), QStringList{data.filePath("es_ES.dic")});
    EXPECT_TRUE(checker.Check("camión"));
    EXPECT_TRUE(checker.Check("Plandora"));
    EXPECT_FALSE(checker.Check("qwzxv"));
}

// With nothing listed, the background load still completes and Check keeps accepting everything,
// just as before a load.
TEST(SpellChecker, AnEmptyDataFolderLeavesNothingToLoad)
{
    QTemporaryDir data;
    SpellChecker checker;
    checker.Prepare(data.path());
    EXPECT_TRUE(checker.Dictionaries().empty());
    checker.LoadInBackground();
    ASSERT_TRUE(checker.WaitUntilLoaded(5000));
    EXPECT_TRUE(checker.Check("qwzxv"));
}

// An ASSERT inside a void helper only returns from the helper, so a failed open skips the write
// but does not stop the calling test. The file is closed when `file` goes out of scope.
void WriteDictionaryFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A handmade Spanish dictionary: small enough to read, with an affix rule and a TRY line.
void WriteFixture(const QTemporaryDir& data)
{
    // UTF-8 encoding, a TRY list of letters for suggestions, and suffix rule S: strip nothing,
    // append "s" after any ending. So casa/S and perro/S also accept "casas" and "perros", while
    // unflagged "gato" gives no "gatos". The leading 4 in the .dic is its entry count.
    WriteDictionaryFile(data.filePath("es_ES.aff"), "SET UTF-8\nTRY aeoirsntcl\nSFX S Y 1\nSFX S 0 s .\n");
    WriteDictionaryFile(data.filePath("es_ES.dic"), "4\ncasa/S\nperro/S\ngato\ncamión\n");
}

// The order Prepare, LoadInBackground, WaitUntilLoaded is the one every test uses; as in
// WriteDictionaryFile, a failed ASSERT only leaves this helper.
void LoadFrom(SpellChecker& checker, const QString& dataPath)
{
    checker.Prepare(dataPath);
    checker.LoadInBackground();
    ASSERT_TRUE(checker.WaitUntilLoaded(30000));
}

// `hunspell -a` on `words` with the dictionary `stem` (.aff/.dic): per word, its suggestions.
QList<QStringList> PeerSuggestions(const QString& stem, const QStringList& words)
{
    // Runs the tool in pipe mode with UTF-8 input, using the dictionary at the path `stem` without
    // its extension. LANG is forced to a UTF-8 locale so the suggestions come back in UTF-8.
    QProcess hunspell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LANG", "C.UTF-8");
    hunspell.setProcessEnvironment(environment);
    hunspell.start("hunspell", {"-a", "-i", "UTF-8", "-d", stem});
    // One word per line, with a final newline so the last word is read. Closing the write channel
    // ends the input, so the tool exits and waitForFinished can return.
    hunspell.write(words.join('\n').toUtf8() + '\n');
    hunspell.closeWriteChannel();
    EXPECT_TRUE(hunspell.waitForFinished(30000));
    QList<QStringList> result;
    // '*' (known word) and '#' (unknown, no suggestions) both yield an empty list. '&' lines look
    // like "& word count offset: a, b"; the text after ": " split on ", " gives {a, b}. Other
    // lines, such as the banner and the blank line after each word, add nothing.
    for (const QString& line : QString::fromUtf8(hunspell.readAllStandardOutput()).split('\n')) {
        if (line.startsWith('*') || line.startsWith('#'))
            result.append(QStringList{});
        else if (line.startsWith('&'))
            result.append(line.section(": ", 1).split(", "));
    }
    return result;
}

// A word must pass Check exactly when the tool marks it known. When it fails, Suggest must equal
// the tool's first eight suggestions in the same order. Both the handmade fixture and the
// installed Spanish dictionary are tried.
TEST(SpellChecker, SuggestsWhatTheHunspellToolSuggests)
{
    QTemporaryDir fixture;
    WriteFixture(fixture);
    struct Case { QString stem; QStringList words; };
    const Case cases[] = {
        {fixture.filePath("es_ES"), {"perros", "perrro", "gatto", "camion", "casas", "qwzxv"}},
        {QString(kSystemDictionaries) + "/es_ES", {"camion", "perrro", "ordenadro", "canción", "aqui", "qwzxv"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir data;
        for (const char* extension : {".aff", ".dic"})
            ASSERT_TRUE(QFile::copy(c.stem + extension, data.filePath(QString("es_ES") + extension)));
        SpellChecker checker;
        LoadFrom(checker, data.path());
        const QList<QStringList> peer = PeerSuggestions(c.stem, c.words);
        ASSERT_EQ(peer.size(), c.words.size()) << c.stem.toStdString();
        for (int i = 0; i < c.words.size(); ++i) {
            SCOPED_TRACE(c.words[i].toStdString());
            // An empty peer list also comes from '#', a word with no suggestions. The "qwz" words
            // are therefore excluded, so they are expected to fail instead of counting as known.
            EXPECT_EQ(checker.Check(c.words[i]), peer[i].isEmpty() && !c.words[i].startsWith("qwz"));
            if (!checker.Check(c.words[i])) {
                EXPECT_EQ(checker.Suggest(c.words[i]), peer[i].mid(0, 8));
            }
        }
    }
}

// User.dic starts as "Plandora" with no line end. After the add the file must read
// "Plandora\nVexilor\n", so the add supplies the missing end before appending a complete line. The
// inner block destroys the first checker before the file is read and a fresh one loads it.
TEST(SpellChecker, AnAddedWordIsWrittenToTheUserListAndKnownAfterARestart)
{
    QTemporaryDir data;
    WriteFixture(data);
    WriteDictionaryFile(data.filePath("User.dic"), "Plandora");   // last line without its end
    {
        SpellChecker checker;
        LoadFrom(checker, data.path());
        ASSERT_FALSE(checker.Check("Vexilor"));
        ASSERT_TRUE(checker.AddToUserDictionary("Vexilor"));
        EXPECT_TRUE(checker.Check("Vexilor"));
    }
    QFile user(data.filePath("User.dic"));
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    EXPECT_EQ(user.readAll(), "Plandora\nVexilor\n");

    SpellChecker restarted;
    LoadFrom(restarted, data.path());
    EXPECT_TRUE(restarted.Check("Vexilor"));
    EXPECT_TRUE(restarted.Check("Plandora"));
}

// Without a User.dic, the first added word creates the file, written in UTF-8 and ending in a
// newline.
TEST(SpellChecker, TheFirstAddedWordMakesTheUserList)
{
    QTemporaryDir data;
    WriteFixture(data);
    SpellChecker checker;
    LoadFrom(checker, data.path());
    ASSERT_TRUE(checker.AddToUserDictionary("señal"));
    QFile user(data.filePath("User.dic"));
    ASSERT_TRUE(user.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(user.readAll()), "señal\n");
}

// The underline ranges the layout draws in the editor's first block.
QList<QPair<int, int>> UnderlinedRanges(const QTextDocument& document)
{
    // The layout's own format ranges hold what a syntax highlighter draws, unlike the document's
    // character formats. Only spell-check underlines are kept, as (start, length) within the first
    // block.
    QList<QPair<int, int>> ranges;
    for (const QTextLayout::FormatRange& range : document.firstBlock().layout()->formats())
        if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            ranges.append({range.start, range.length});
    return ranges;
}
QList<QPair<int, int>> UnderlinedRanges(QTextEdit& editor) { return UnderlinedRanges(*editor.document()); }

TEST(SpellHighlighter, UnderlinesUnknownWordsOnlyInTheLayoutAndOffersSuggestions)
{
    QTemporaryDir data;
    WriteFixture(data);
    SpellChecker checker;
    checker.Prepare(data.path());
    QTextEdit editor;
    editor.resize(400, 200);
    editor.show();
    SpellHighlighter highlighter(&editor, checker);
    editor.setPlainText("casas perrro gato Vexilor");
    EXPECT_TRUE(UnderlinedRanges(editor).isEmpty());   // nothing loaded yet

    checker.LoadInBackground();
    ASSERT_TRUE(checker.WaitUntilLoaded(30000));
    // The test re-runs the highlighter itself after the load, before it expects any underline.
    highlighter.rehighlight();
    EXPECT_EQ(UnderlinedRanges(editor), (QList<QPair<int, int>>{{6, 6}, {18, 7}}));
    // Positions 7 and 20 fall inside the two unknown words, yet their stored format has no
    // underline, and neither does the HTML.
    for (int position : {7, 20})   // the stored text carries no underline
        EXPECT_FALSE(QTextCursor(editor.document()->findBlock(position)).charFormat().fontUnderline());
    EXPECT_FALSE(editor.toHtml().contains("underline"));

    QMenu menu;
    menu.addAction("Copiar");
    // A cursor at the document start lies in the known word "casas", so no item is added and 0 is
    // returned.
    const QRect misspelt = editor.cursorRect(QTextCursor(editor.document()));   // "casas" is known
    EXPECT_EQ(highlighter.AddSuggestions(menu, misspelt.center(), checker, "Añadir al diccionario"), 0);

    QTextCursor atWord(editor.document());
    atWord.setPosition(8);
    const QPoint inPerrro = editor.cursorRect(atWord).center();
    // Position 8 is inside "perrro". The count is the suggestions plus two: the add item and a
    // separator. These go ahead of the menu's existing "Copiar", so index added − 2 is the add
    // item and "Copiar" stays last.
    const int added = highlighter.AddSuggestions(menu, inPerrro, checker, "Añadir al diccionario");
    ASSERT_EQ(added, checker.Suggest("perrro").size() + 2);
    EXPECT_EQ(menu.actions().first()->text(), checker.Suggest("perrro").first());
    EXPECT_EQ(menu.actions()[added - 2]->text(), "Añadir al diccionario");
    EXPECT_EQ(menu.actions().last()->text(), "Copiar");
    // A second call on the same menu returns the same count, and the menu grows only to added + 1.
    // The earlier items are replaced, not repeated.
    EXPECT_EQ(highlighter.AddSuggestions(menu, inPerrro, checker, "Añadir al diccionario"), added);   // no repeats
    EXPECT_EQ(menu.actions().size(), added + 1);

    menu.actions().first()->trigger();
    EXPECT_EQ(editor.toPlainText(), "casas " + checker.Suggest("perrro").first() + " gato Vexilor");
    // The suggestion's length shifts "Vexilor", so its offset is found by search instead of
    // reusing 18.
    const int name = editor.toPlainText().indexOf("Vexilor");
    EXPECT_EQ(UnderlinedRanges(editor), (QList<QPair<int, int>>{{name, 7}}));

    QTextCursor atName(editor.document());
    atName.setPosition(name + 2);
    highlighter.AddSuggestions(menu, editor.cursorRect(atName).center(), checker, "Añadir al diccionario");
    // Adding the word makes it known, which clears its underline at once and creates User.dic in
    // the data folder.
    menu.actions()[menu.actions().size() - 3]->trigger();   // the add item, before separator and "Copiar"
    EXPECT_TRUE(UnderlinedRanges(editor).isEmpty());
    EXPECT_TRUE(QFile::exists(data.filePath("User.dic")));
}

// A replacement is an edit: a read-only editor, or a word in protected text, gets only
// "Añadir al diccionario", and its text stays as it is.
TEST(SpellHighlighter, OffersNoReplacementThatWouldChangeProtectedOrReadOnlyText)
{
    QTemporaryDir data;
    WriteFixture(data);
    SpellChecker checker;
    LoadFrom(checker, data.path());
    // `items` is the expected return of AddSuggestions: suggestions + 2 when editable, otherwise 2
    // (add item and separator). Index items − 2 is therefore always the add item.
    struct Case { const char* what; bool protect; bool readOnly; int items; };
    const Case cases[] = {
        {"editable", false, false, int(checker.Suggest("perrro").size()) + 2},
        {"protected word", true, false, 2},
        {"read-only editor", false, true, 2},
    };
    for (const Case& c : cases) {
        QTextEdit editor;
        editor.resize(400, 200);
        editor.show();
        SpellHighlighter highlighter(&editor, checker);
        editor.setPlainText("gato perrro gato");
        QTextCursor word(editor.document());
        word.setPosition(5);
        word.setPosition(11, QTextCursor::KeepAnchor);
        QTextCharFormat locked;
        // The property is set in every case, with false for the editable case, so only its value
        // decides whether the word counts as protected.
        locked.setProperty(rtf::RtfDocumentAdaptor::kProtectedProperty, c.protect);
        word.mergeCharFormat(locked);
        editor.setReadOnly(c.readOnly);
        QTextCursor inWord(editor.document());
        inWord.setPosition(8);
        QMenu menu;
        EXPECT_EQ(highlighter.AddSuggestions(menu, editor.cursorRect(inWord).center(), checker, "Añadir"), c.items) << c.what;
        EXPECT_EQ(menu.actions().value(c.items - 2)->text(), "Añadir") << c.what;
        if (c.items > 2) {
            menu.actions().first()->trigger();
            EXPECT_EQ(editor.toPlainText(), "gato " + checker.Suggest("perrro").first() + " gato") << c.what;
        }
    }
}

// The repository's memos (brimMemo, and the pop-up of brimMemoPopup) get the program's
// checking through the editor hook: the underline, and the suggestions first in their menu.
TEST(SpellHighlighter, RepositoryMemosCheckSpellingThroughTheHook)
{
    QTemporaryDir data;
    WriteFixture(data);
    SpellChecker checker;
    LoadFrom(checker, data.path());
    // The hook runs for each plain-text memo, enabling spell checking with a label callback for
    // the add item. It is reset to empty at the end so later tests get plain memos.
    SetPlainTextEditorHook([&checker](QPlainTextEdit& memo) { EnableSpellChecking(memo, checker, [] { return QString("Añadir"); }); });
    DbMemo memo;
    DbPopupEdit popup(DbPopupEdit::Content::PlainText);
    memo.show();
    popup.show();
    popup.ShowPopup();
    for (QPlainTextEdit* editor : {memo.Memo(), static_cast<QPlainTextEdit*>(popup.PopupEditor())}) {
        ASSERT_NE(editor, nullptr);
        editor->setPlainText("gato perrro");
        // In "gato perrro", only "perrro" (offset 5, length 6) is unknown.
        EXPECT_EQ(UnderlinedRanges(*editor->document()), (QList<QPair<int, int>>{{5, 6}}));
        QTextCursor inWord(editor->document());
        inWord.setPosition(7);
        // The signal is emitted directly, as a right click would. The menu is then found as the
        // application's active popup and closed once its texts are read.
        emit editor->customContextMenuRequested(editor->cursorRect(inWord).center());
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QStringList shown;
        for (QAction* action : menu->actions()) shown << action->text();
        menu->close();
        ASSERT_GE(shown.size(), 3);
        EXPECT_EQ(shown.first(), checker.Suggest("perrro").first());
        EXPECT_TRUE(shown.contains("Añadir"));
    }
    popup.ClosePopup();
    SetPlainTextEditorHook({});
}

}  // namespace
