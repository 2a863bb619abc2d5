#pragma once
// Spell checking as the user types in a rich-text or memo editor: unknown words get a
// red wavy underline drawn by the layout only, so it never reaches the stored text, and
// a right click on one offers the checker's suggestions and "Añadir al diccionario".
#include <QSyntaxHighlighter>
#include <QTextCursor>

#include <functional>

class QMenu;
class QPlainTextEdit;
class QTextEdit;
class SpellChecker;

class SpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // Underlines in `editor`'s document; follows the checker's loading and added words.
    SpellHighlighter(QTextEdit* editor, const SpellChecker& checker);
    SpellHighlighter(QPlainTextEdit* editor, const SpellChecker& checker);

    // When the word at `viewportPos` is unknown, puts its suggestions (each replacing the
    // word) and an "add to dictionary" item captioned `addCaption` before the first item
    // of `menu`. `checker` receives the added word. Returns the number of items added.
    // A word in a read-only editor or in protected text gets no replacements.
    int AddSuggestions(QMenu& menu, const QPoint& viewportPos, SpellChecker& checker,
                       const QString& addCaption);
    // Removes the items a previous AddSuggestions put in `menu`.
    static void RemoveSuggestions(QMenu& menu);

    // The words of `text` that the checker does not know, with their start and length.
    static QList<QPair<int, int>> UnknownWords(const QString& text, const SpellChecker& checker);

protected:
    void highlightBlock(const QString& text) override;

private:
    SpellHighlighter(QTextDocument* document, std::function<QTextCursor(const QPoint&)> cursorAt,
                     std::function<bool()> readOnly, const SpellChecker& checker);
    std::function<QTextCursor(const QPoint&)> cursorAt_;
    std::function<bool()> readOnly_;
    const SpellChecker& checker_;
};

// Spell checking in a plain-text editor: the underline, and the suggestions first in the
// editor's own pop-up menu. `addCaption` gives the "add to dictionary" caption when asked.
void EnableSpellChecking(QPlainTextEdit& editor, SpellChecker& checker, std::function<QString()> addCaption);
