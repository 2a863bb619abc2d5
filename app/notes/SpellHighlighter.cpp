/*
 * Underlines, block by block, the words the checker rejects, and adds replacement and
 * add-to-dictionary items to a context menu. Both public constructors reduce an editor to its
 * document plus two functions, one mapping a viewport point to a cursor and one reporting
 * read-only, so one private constructor serves QTextEdit and QPlainTextEdit alike. UnknownWords is
 * the single scan shared by the underline and the menu, and the checker's Loaded and
 * UserWordsChanged signals trigger a full rehighlight. Menu items carry a property that lets
 * RemoveSuggestions find them again.
 */
#include "notes/SpellHighlighter.h"

#include "notes/SpellChecker.h"
#include "platform/richtext/RtfDocumentAdaptor.h"

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>

namespace {
// Marks every action AddSuggestions inserts; RemoveSuggestions deletes exactly those and leaves
// the menu's own items.
const char* kSuggestionProperty = "spellSuggestion";

// Letters with their marks; an apostrophe inside a word ("l'aigua") keeps it whole.
const QRegularExpression& WordPattern()
{
    // Static, so the pattern is compiled once; "Hola, mundo" yields matches at 0 with length 4 and
    // at 6 with length 5.
    static const QRegularExpression pattern(QStringLiteral("[\\p{L}\\p{M}]+(?:['’][\\p{L}\\p{M}]+)*"));
    return pattern;
}
}  // namespace

SpellHighlighter::SpellHighlighter(QTextEdit* editor, const SpellChecker& checker)
    : SpellHighlighter(
          editor->document(), [editor](const QPoint& at) { return editor->cursorForPosition(at); },
          [editor] { return editor->isReadOnly(); }, checker)
{
}

SpellHighlighter::SpellHighlighter(QPlainTextEdit* editor, const SpellChecker& checker)
    : SpellHighlighter(
          editor->document(), [editor](const QPoint& at) { return editor->cursorForPosition(at); },
          [editor] { return editor->isReadOnly(); }, checker)
{
}

SpellHighlighter::SpellHighlighter(QTextDocument* document, std::function<QTextCursor(const QPoint&)> cursorAt,
                                   std::function<bool()> readOnly, const SpellChecker& checker)
    : QSyntaxHighlighter(document), cursorAt_(std::move(cursorAt)), readOnly_(std::move(readOnly)), checker_(checker)
{
    // Dictionaries arrive after the text is first drawn; without this the text would keep the
    // pass-everything answer of the unloaded checker.
    connect(&checker, &SpellChecker::Loaded, this, &QSyntaxHighlighter::rehighlight);
    connect(&checker, &SpellChecker::UserWordsChanged, this, &QSyntaxHighlighter::rehighlight);
}

QList<QPair<int, int>> SpellHighlighter::UnknownWords(const QString& text, const SpellChecker& checker)
{
    QList<QPair<int, int>> unknown;
    for (auto match = WordPattern().globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch word = match.next();
        if (!checker.Check(word.captured()))
            unknown.append({word.capturedStart(), word.capturedLength()});
    }
    return unknown;
}

void SpellHighlighter::highlightBlock(const QString& text)
{
    QTextCharFormat misspelt;
    misspelt.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    misspelt.setUnderlineColor(Qt::red);
    // Starts are within the block, which is what setFormat expects.
    for (const auto& [start, length] : UnknownWords(text, checker_))
        setFormat(start, length, misspelt);
}

int SpellHighlighter::AddSuggestions(QMenu& menu, const QPoint& viewportPos, SpellChecker& checker,
                                     const QString& addCaption)
{
    // A menu kept between clicks, like the notepad's pop-up, would otherwise pile up items from
    // earlier words.
    RemoveSuggestions(menu);
    QTextCursor cursor = cursorAt_(viewportPos);
    const QString block = cursor.block().text();
    const int column = cursor.positionInBlock();
    for (const auto& [start, length] : UnknownWords(block, checker)) {
        // Inclusive of the end, so a click just after the last letter still counts: a word at 4
        // with length 5 covers columns 4 to 9.
        if (column < start || column > start + length)
            continue;
        const QString word = block.mid(start, length);
        // Turned into document positions, since the lambdas below run after the menu has closed
        // and have no block.
        const int wordStart = cursor.block().position() + start;
        const int wordEnd = wordStart + length;   // a structured binding cannot be captured below
        // Null when the menu is empty; insertAction then appends.
        QAction* first = menu.actions().value(0);
        QList<QAction*> added;
        const auto wordCursor = [this, wordStart, wordEnd] {
            QTextCursor target(document());
            target.setPosition(wordStart);
            target.setPosition(wordEnd, QTextCursor::KeepAnchor);
            return target;
        };
        // A replacement is an edit like typing: never into read-only or protected text.
        const auto mayReplace = [this, wordCursor] {
            return !readOnly_() && !rtf::RtfDocumentAdaptor::touchesProtectedText(wordCursor());
        };
        for (const QString& suggestion : mayReplace() ? checker.Suggest(word) : QStringList()) {
            auto* replace = new QAction(suggestion, &menu);
            connect(replace, &QAction::triggered, this, [wordCursor, mayReplace, suggestion] {
                // Asked again when chosen, since the editor may have become read-only while the
                // menu was open.
                if (mayReplace()) wordCursor().insertText(suggestion);
            });
            added << replace;
        }
        auto* add = new QAction(addCaption, &menu);
        connect(add, &QAction::triggered, &checker, [&checker, word] { checker.AddToUserDictionary(word); });
        added << add;
        auto* separator = new QAction(&menu);
        separator->setSeparator(true);
        added << separator;
        for (QAction* action : added) {
            action->setProperty(kSuggestionProperty, true);
            menu.insertAction(first, action);
        }
        // Three suggestions give five items: the three, the add item and the separator. Only the
        // first unknown word under the click is offered.
        return added.size();
    }
    return 0;
}

void SpellHighlighter::RemoveSuggestions(QMenu& menu)
{
    // Deleting an action also removes it from the menu.
    for (QAction* action : menu.actions())
        if (action->property(kSuggestionProperty).toBool())
            delete action;
}

void EnableSpellChecking(QPlainTextEdit& editor, SpellChecker& checker, std::function<QString()> addCaption)
{
    // QSyntaxHighlighter makes the document its parent, and the connection below ends with the
    // highlighter.
    auto* highlighter = new SpellHighlighter(&editor, checker);
    editor.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&editor, &QWidget::customContextMenuRequested, highlighter,
                     [&editor, &checker, highlighter, addCaption = std::move(addCaption)](const QPoint& position) {
                         QMenu* menu = editor.createStandardContextMenu(position);
                         // A fresh menu on each request, deleted when closed, so no earlier
                         // suggestions remain.
                         menu->setAttribute(Qt::WA_DeleteOnClose);
                         highlighter->AddSuggestions(*menu, position, checker, addCaption());
                         menu->popup(editor.viewport()->mapToGlobal(position));
                     });
}
