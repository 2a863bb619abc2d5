/*
 * Underlines the words a spell checker rejects and puts corrections at the top of an editor's
 * context menu. UnknownWords splits a block into words with one pattern and returns each rejected
 * word's start and length; highlightBlock underlines those spans, and AddSuggestions picks the one
 * under the clicked column. Inserted actions carry a marker property so that RemoveSuggestions can
 * delete them before the menu is filled again. The checker's load and user-word signals re-run the
 * highlighting.
 */
#include "SpellHighlighter.h"

#include "SpellChecker.h"

#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QTextEdit>

namespace {
// Marks the actions AddSuggestions inserts, so RemoveSuggestions deletes only those and leaves the
// editor's own entries.
const char* kSuggestionProperty = "spellSuggestion";

// Letters with their marks; an apostrophe inside a word ("l'aigua") keeps it whole.
const QRegularExpression& WordPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[\\p{L}\\p{M}]+(?:['’][\\p{L}\\p{M}]+)*"));
    return pattern;
}
}  // namespace

SpellHighlighter::SpellHighlighter(QTextEdit* editor, const SpellChecker& checker)
    : QSyntaxHighlighter(editor->document()), editor_(editor), checker_(checker)
{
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
    for (const auto& [start, length] : UnknownWords(text, checker_))
        setFormat(start, length, misspelt);
}

int SpellHighlighter::AddSuggestions(QMenu& menu, const QPoint& viewportPos, SpellChecker& checker,
                                     const QString& addCaption)
{
    RemoveSuggestions(menu);
    QTextCursor cursor = editor_->cursorForPosition(viewportPos);
    const QString block = cursor.block().text();
    const int column = cursor.positionInBlock();
    for (const auto& [start, length] : UnknownWords(block, checker)) {
        // The column just after a word's last letter still picks it: a word at 4 with length 5
        // matches columns 4 to 9.
        if (column < start || column > start + length)
            continue;
        const QString word = block.mid(start, length);
        // These are document positions, not block ones, because the lambda builds its cursor over
        // the whole document.
        const int wordStart = cursor.block().position() + start;
        const int wordEnd = wordStart + length;   // a structured binding cannot be captured below
        // Null for an empty menu, where insertAction appends; otherwise the new entries go above
        // the first action, in the order added.
        QAction* first = menu.actions().value(0);
        QList<QAction*> added;
        for (const QString& suggestion : checker.Suggest(word)) {
            auto* replace = new QAction(suggestion, &menu);
            connect(replace, &QAction::triggered, this, [this, wordStart, wordEnd, suggestion] {
                QTextCursor target(editor_->document());
                target.setPosition(wordStart);
                target.setPosition(wordEnd, QTextCursor::KeepAnchor);
                target.insertText(suggestion);
            });
            added << replace;
        }
        auto* add = new QAction(addCaption, &menu);
        // The checker is the context object, so this connection ends if the checker is destroyed
        // first.
        connect(add, &QAction::triggered, &checker, [&checker, word] { checker.AddToUserDictionary(word); });
        added << add;
        auto* separator = new QAction(&menu);
        separator->setSeparator(true);
        added << separator;
        for (QAction* action : added) {
            action->setProperty(kSuggestionProperty, true);
            menu.insertAction(first, action);
        }
        // Counts the separator too; only the first unknown word containing the column gets
        // entries.
        return added.size();
    }
    return 0;
}

void SpellHighlighter::RemoveSuggestions(QMenu& menu)
{
    for (QAction* action : menu.actions())
        if (action->property(kSuggestionProperty).toBool())
            delete action;
}
