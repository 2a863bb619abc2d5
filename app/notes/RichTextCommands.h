#pragma once
// The editing and document commands of the program's rich-text windows, one copy shared
// by the note editor and the notepad: formatting, clipboard, undo, find and replace,
// new, open, save, recent documents, printing, the selection echo into the font boxes
// and the status line. The window places the actions and boxes where it wants them
// and decides what Save means; questions, file, print and font dialogs go through
// injectable routines, so no test blocks on them.
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/richtext/TextFileFormat.h"

#include <functional>
#include <map>
#include <optional>

class FindReplaceDialog;
class QAction;
class QComboBox;
class QFont;
class QFontComboBox;
class QLabel;
class QMenu;
class QPrinter;
class QTextEdit;
class QWidget;
class SpellChecker;
class SpellHighlighter;

using PrintDialogResponder = std::function<bool(QPrinter&, QWidget*)>;   // true: print
using FontDialogResponder = std::function<bool(QFont&, QWidget*)>;       // true: apply
PrintDialogResponder SetPrintDialogResponder(PrintDialogResponder responder);
FontDialogResponder SetFontDialogResponder(FontDialogResponder responder);

class RichTextCommands : public QObject {
    Q_OBJECT
public:
    // `window` owns the dialogs; the commands act on `editor`.
    RichTextCommands(QTextEdit* editor, QWidget* window);
    ~RichTextCommands() override;

    QAction* Action(const QString& name) const;   // by object name, e.g. "dxBarButtonCut"
    QFontComboBox* FontNameBox() const { return fontName_; }
    QComboBox* FontSizeBox() const { return fontSize_; }
    QComboBox* FontColorBox() const { return fontColor_; }   // "Color del texto:"
    QLabel* StatusPanel(int index) const { return status_[index]; }   // 0 caret, 1 path, 2 modified, 3 INS/OVR

    QString DocumentPath;
    QString StartFolder;   // where the dialogs of an untitled document start: the data folder
    bool UpdatingControls = false;
    QStringList RecentDocuments() const { return recent_; }   // newest first

    int GetCaretLine() const;     // zero-based, as the lines are laid out on screen
    int GetCaretColumn() const;
    void SetModified(bool on);
    void EnableEditing(bool on);
    void SetFileName(const QString& path);
    // A text file is written back as text in the format it was read in, unless it is saved
    // under a name ending in .rtf; a character its code page has no place for is asked about.
    bool SaveDocument(bool saveAs);
    int AskSaveChanges();   // the document's name in the question; an untitled one has none
    void OpenDocument(const QString& path);
    // `bytes`, read from `path`, into the editor; a document that cannot be read whole says so.
    // Bytes that are not RTF are a text file, read in its encoding (TextFileFormat.h) with the
    // code page of the program's language for a file of neither mark nor UTF-8.
    void LoadDocument(const QString& path, const QByteArray& bytes);
    // The format the document is written in: none for RTF.
    const std::optional<rtf::TextFileFormat>& TextFile() const { return textFile_; }
    void NewDocument();
    void PrintDocument();

    FindReplaceDialog* FindDialog() const { return findDialog_; }
    FindReplaceDialog* ReplaceDialog() const { return replaceDialog_; }
    bool FindOne(FindReplaceDialog* dialog);
    void ReplaceOne();

    // Underlines unknown words as the user types; AddSpellingItems then puts the
    // suggestions for the word under the mouse and `addCaption` first in a pop-up menu.
    void EnableSpellChecking(SpellChecker& checker, const QString& addCaption);
    void AddSpellingItems(QMenu& menu, const QPoint& viewportPos);

    void RichEditChange();            // also what the window's activation runs
    void RichEditSelectionChange();

signals:
    void DocumentNameChanged(const QString& fileName);   // the name part of DocumentPath

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;   // protected text and INS/OVR

private:
    SpellChecker* spellChecker_ = nullptr;
    SpellHighlighter* spellHighlighter_ = nullptr;
    QString addWordCaption_;

    QAction* AddAction(const char* name, const char* caption, const char* shortcut,
                       void (RichTextCommands::*handler)(), bool checkable = false);
    void CreateBoxes();
    void Cut();
    void Copy();
    void Paste();
    void Clear();
    void SelectAll();
    void Undo();
    void ShowFind();
    void ShowReplace();
    void Bold();
    void Italic();
    void Underline();
    void Align();
    void Bullets();
    void Protect();
    void ChooseFont();
    void Open() { OpenDocument(QString()); }
    void SaveAs() { SaveDocument(true); }
    void Exit();
    void FontNameChange();
    void FontSizeChange();
    void FontColorChange();
    bool RefuseProtectedEdit() const;
    QString Filter() const;
    QString DialogFolder() const;
    // The bytes of the document for `path` in `format` (none: RTF); false when the user keeps
    // a text file's code page that cannot hold the text. `format` becomes what was chosen.
    bool DocumentBytes(std::optional<rtf::TextFileFormat>& format, const QString& path, QByteArray& bytes);

    QTextEdit* editor_;
    QWidget* window_;
    std::map<QString, QAction*> actions_;
    QFontComboBox* fontName_ = nullptr;
    QComboBox* fontColor_ = nullptr;
    QComboBox* fontSize_ = nullptr;
    QLabel* status_[4] = {};
    QStringList recent_;
    std::optional<rtf::TextFileFormat> textFile_;
    FindReplaceDialog* findDialog_ = nullptr;
    FindReplaceDialog* replaceDialog_ = nullptr;
};
