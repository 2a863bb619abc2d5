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

#include <functional>
#include <map>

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
    bool SaveDocument(bool saveAs);
    int AskSaveChanges();
    void OpenDocument(const QString& path);
    // `bytes`, read from `path`, into the editor; a document that cannot be read whole says so.
    void LoadDocument(const QString& path, const QByteArray& bytes);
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

    QTextEdit* editor_;
    QWidget* window_;
    std::map<QString, QAction*> actions_;
    QFontComboBox* fontName_ = nullptr;
    QComboBox* fontColor_ = nullptr;
    QComboBox* fontSize_ = nullptr;
    QLabel* status_[4] = {};
    QStringList recent_;
    FindReplaceDialog* findDialog_ = nullptr;
    FindReplaceDialog* replaceDialog_ = nullptr;
};
