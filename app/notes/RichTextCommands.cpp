/*
 * Drives a QTextEdit for its window: it creates the window's named, shortcut-bearing actions, the
 * font name, size and colour boxes, and the status panels. It keeps them in step with the editor
 * through its change, cursor and selection signals. Opening and saving track the document's path
 * and whether it is RTF or a text file of some format (textFile_), so a save writes back the way
 * the file was read unless a new name says otherwise. Two FindReplaceDialog objects raise the
 * searches that FindOne and ReplaceOne carry out. Text with the adaptor's protected property is
 * kept from edits by the commands, by replace and by a key filter.
 */
#include "notes/RichTextCommands.h"

#include "platform/data/FailureReason.h"
#include "platform/data/FileReplacing.h"
#include "shell/FileDialogs.h"
#include "notes/FindReplaceDialog.h"
#include "shell/MessageDlg.h"
#include "shell/UnitFormMain.h"
#include "notes/SpellHighlighter.h"
#include "records/PdfOutput.h"
#include "platform/grid/PageSetups.h"
#include "platform/editors/RepositoryText.h"
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"
#include "shell/Language.h"
#include "platform/shell/CommandIcons.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextList>

#include <cerrno>
#include <cstring>

namespace {

// The text as typed: no-break spaces stay, each paragraph ends in "\n".
QString plainTextOf(const QTextDocument& document) {
    // toPlainText would turn no-break spaces into plain ones; the raw text keeps them, along with
    // the U+2029 and U+2028 separators that the next line turns into newlines. Example: paragraphs
    // "a" and "b" give "a\nb".
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    return text;
}

// One responder shared by every instance, empty until SetPrintDialogResponder sets one; while it
// is empty, AskPrint shows the real dialog.
PrintDialogResponder& PrintResponder() {
    static PrintDialogResponder responder;
    return responder;
}

FontDialogResponder& FontResponder() {
    static FontDialogResponder responder;
    return responder;
}

// A set responder answers in place of QPrintDialog and may change the printer; the real dialog
// counts only Accepted as yes.
bool AskPrint(QPrinter& printer, QWidget* parent) {
    if (PrintResponder()) return PrintResponder()(printer, parent);
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

// On cancel, QFontDialog::getFont hands back the font it was given, so `font` is left as it was
// and false is returned.
bool AskFont(QFont& font, QWidget* parent) {
    if (FontResponder()) return FontResponder()(font, parent);
    bool ok = false;
    font = QFontDialog::getFont(&ok, font, parent);
    return ok;
}

// The sizes, in points, that the size box offers; the box is editable, so FontSizeChange also
// receives typed values.
constexpr const char* kFontSizes[] = {"8", "9", "10", "11", "12", "14", "16", "18",
                                      "20", "22", "24", "26", "28", "36", "48", "72"};

}  // namespace

// Returns the responder it replaces, so a caller can put it back; an empty one brings back the
// real dialog.
PrintDialogResponder SetPrintDialogResponder(PrintDialogResponder responder) {
    return std::exchange(PrintResponder(), std::move(responder));
}

FontDialogResponder SetFontDialogResponder(FontDialogResponder responder) {
    return std::exchange(FontResponder(), std::move(responder));
}

// Order matters: the actions, boxes and status panels must all exist before SetModified and
// RichEditSelectionChange run at the end, since both reach into actions_, the boxes and status_.
RichTextCommands::RichTextCommands(QTextEdit* editor, QWidget* window)
    : QObject(window), editor_(editor), window_(window) {
    // Untitled documents open their dialogs here; without a main form StartFolder stays empty and
    // DialogFolder falls back to the current folder.
    if (FormMain) StartFolder = FormMain->DataPath;
    AddAction("dxBarButtonNew", "&Nuevo", "", &RichTextCommands::NewDocument);
    AddAction("dxBarButtonOpen", "&Abrir", "Ctrl+O", &RichTextCommands::Open);
    AddAction("dxBarButtonSave", "&Guardar", "Ctrl+S", nullptr);   // the window's own Save
    AddAction("dxBarButtonSaveAs", "Guardar como...", "", &RichTextCommands::SaveAs);
    AddAction("dxBarButtonPrint", "&Imprimir", "", &RichTextCommands::PrintDocument);
    AddAction("dxBarButtonExit", "Salir", "Alt+X", &RichTextCommands::Exit);
    AddAction("dxBarButtonCut", "Cortar", "Ctrl+X", &RichTextCommands::Cut);
    AddAction("dxBarButtonCopy", "Copiar", "Ctrl+C", &RichTextCommands::Copy);
    AddAction("dxBarButtonPaste", "&Pegar", "Ctrl+V", &RichTextCommands::Paste);
    AddAction("dxBarButtonClear", "Eliminar", "", &RichTextCommands::Clear);
    AddAction("dxBarButtonSelectAll", "Seleccionar todo", "Ctrl+A", &RichTextCommands::SelectAll);
    AddAction("dxBarButtonUndo", "Deshacer", "Ctrl+Z", &RichTextCommands::Undo);
    AddAction("dxBarButtonFind", "Buscar...", "Ctrl+F", &RichTextCommands::ShowFind);
    AddAction("dxBarButtonReplace", "Reemplazar", "Ctrl+H", &RichTextCommands::ShowReplace);
    AddAction("dxBarButtonBold", "&Negrita", "Ctrl+B", &RichTextCommands::Bold, true);
    AddAction("dxBarButtonItalic", "Cursiva", "Ctrl+I", &RichTextCommands::Italic, true);
    AddAction("dxBarButtonUnderline", "&Subrayado", "Ctrl+U", &RichTextCommands::Underline, true);
    // The data tag is what Align reads: 0 left, 2 centre, 1 right.
    AddAction("dxBarButtonAlignLeft", "Izquierda", "Ctrl+L", &RichTextCommands::Align, true)->setData(0);
    AddAction("dxBarButtonCenter", "&Centro", "Ctrl+E", &RichTextCommands::Align, true)->setData(2);
    AddAction("dxBarButtonAlignRight", "Derecha", "Ctrl+R", &RichTextCommands::Align, true)->setData(1);
    AddAction("dxBarButtonBullets", "&Viñetas", "", &RichTextCommands::Bullets, true);
    AddAction("dxBarButtonProtected", "Pretegido", "", &RichTextCommands::Protect, true);
    AddAction("dxBarButtonFont", "Fuente...", "", &RichTextCommands::ChooseFont);
    CreateBoxes();
    // The panels by index: 0 caret line and column, 1 document path, 2 modified mark, 3 insert or
    // overwrite.
    for (QLabel*& panel : status_) panel = new QLabel(window);
    status_[3]->setText(QStringLiteral("INS"));

    // The Find-mode dialog searches backward and the Replace-mode one forward, as Down() reads the
    // mode. Each dialog's Find is routed with that dialog, so FindOne reads its text and options.
    findDialog_ = new FindReplaceDialog(FindReplaceDialog::Mode::Find, window);
    replaceDialog_ = new FindReplaceDialog(FindReplaceDialog::Mode::Replace, window);
    connect(findDialog_, &FindReplaceDialog::Find, this, [this] { FindOne(findDialog_); });
    connect(replaceDialog_, &FindReplaceDialog::Find, this, [this] { FindOne(replaceDialog_); });
    connect(replaceDialog_, &FindReplaceDialog::Replace, this, &RichTextCommands::ReplaceOne);

    connect(editor_, &QTextEdit::textChanged, this, &RichTextCommands::RichEditChange);
    connect(editor_, &QTextEdit::cursorPositionChanged, this, &RichTextCommands::RichEditSelectionChange);
    connect(editor_, &QTextEdit::selectionChanged, this, &RichTextCommands::RichEditSelectionChange);
    // A load marks the document unmodified without a change signal of the editor.
    connect(editor_->document(), &QTextDocument::modificationChanged, this, &RichTextCommands::SetModified);
    // Undo follows the editor's own availability, besides the check RichEditChange makes.
    connect(editor_, &QTextEdit::undoAvailable, this, [this](bool can) { Action("dxBarButtonUndo")->setEnabled(can); });
    editor_->installEventFilter(this);
    editor_->viewport()->installEventFilter(this);
    // Starts with Save disabled and no modified mark, and with the boxes, checks and caret panel
    // filled from the editor's state.
    SetModified(false);
    RichEditSelectionChange();
}

RichTextCommands::~RichTextCommands() = default;

// The object name is at once the key in actions_, the icon's name and the name other code finds
// the action by. An empty shortcut string gives no shortcut. Because the action is added to the
// window, WindowShortcut lets its shortcut fire anywhere in it. A null handler leaves triggered
// unconnected, for the window to wire.
QAction* RichTextCommands::AddAction(const char* name, const char* caption, const char* shortcut,
                                     void (RichTextCommands::*handler)(), bool checkable) {
    const QString objectName = QString::fromLatin1(name);
    auto* action = new QAction(CommandIcon(objectName), QString::fromUtf8(caption), window_);
    action->setObjectName(objectName);
    action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    action->setShortcutContext(Qt::WindowShortcut);
    action->setCheckable(checkable);
    window_->addAction(action);
    if (handler) connect(action, &QAction::triggered, this, handler);
    actions_[objectName] = action;
    return action;
}

// The colour box stores each swatch's QColor as item data, with no text: FontColorChange reads
// that data and RichEditSelectionChange finds the swatch by it. currentFontChanged also fires when
// RichEditSelectionChange sets the font, which the UpdatingControls guard in the handlers stops
// from reaching the text.
void RichTextCommands::CreateBoxes() {
    fontName_ = new QFontComboBox(window_);
    fontName_->setObjectName(QStringLiteral("dxBarComboFontName"));
    fontSize_ = new QComboBox(window_);
    fontSize_->setObjectName(QStringLiteral("dxBarComboFontSize"));
    fontSize_->setEditable(true);
    for (const char* size : kFontSizes) fontSize_->addItem(QString::fromLatin1(size));
    fontColor_ = new QComboBox(window_);
    fontColor_->setObjectName(QStringLiteral("dxBarComboFontColor"));
    fontColor_->setToolTip(QStringLiteral("Color del texto:"));
    // The sixteen colours of the classic palette, as swatches.
    for (const char* name : {"#000000", "#800000", "#008000", "#808000", "#000080", "#800080", "#008080", "#808080",
                             "#c0c0c0", "#ff0000", "#00ff00", "#ffff00", "#0000ff", "#ff00ff", "#00ffff", "#ffffff"}) {
        QPixmap swatch(24, 12);
        swatch.fill(QColor(QString::fromLatin1(name)));
        fontColor_->addItem(QIcon(swatch), QString(), QColor(QString::fromLatin1(name)));
    }
    connect(fontColor_, &QComboBox::activated, this, &RichTextCommands::FontColorChange);
    connect(fontName_, &QFontComboBox::currentFontChanged, this, &RichTextCommands::FontNameChange);
    connect(fontSize_, &QComboBox::textActivated, this, &RichTextCommands::FontSizeChange);
}

// Returns null for a name that no AddAction call gave; the callers in this file dereference the
// result, so their names must match.
QAction* RichTextCommands::Action(const QString& name) const {
    const auto found = actions_.find(name);
    return found == actions_.end() ? nullptr : found->second;
}

// Lines are counted as the editor lays them out, so a wrapped paragraph counts each of
// its screen lines.
int RichTextCommands::GetCaretLine() const {
    const QTextCursor cursor = editor_->textCursor();
    const int position = cursor.selectionStart();
    const QTextBlock current = editor_->document()->findBlock(position);
    int line = 0;
    for (QTextBlock block = editor_->document()->begin(); block != current; block = block.next())
        line += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    if (QTextLayout* layout = current.layout(); layout && layout->lineCount() > 0)
        line += std::max(0, layout->lineForTextPosition(position - current.position()).lineNumber());
    return line;
}

int RichTextCommands::GetCaretColumn() const {
    // The column counts from the start of the caret's screen line, not of its paragraph. Example:
    // a second screen line starting at offset 40, with the caret at offset 45, gives 5, shown as
    // 6. Without a layout the count starts at the paragraph's beginning.
    const int position = editor_->textCursor().selectionStart();
    const QTextBlock block = editor_->document()->findBlock(position);
    int lineStart = block.position();
    if (QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
        const QTextLine line = layout->lineForTextPosition(position - block.position());
        if (line.isValid()) lineStart += line.textStart();
    }
    return position - lineStart;
}

void RichTextCommands::SetModified(bool on) {
    // The document's flag, the mark in panel 2 and Save's enabled state move together, so Save is
    // enabled only while there are unsaved changes.
    editor_->document()->setModified(on);
    status_[2]->setText(on ? RepositoryText(QStringLiteral("Modificado")) : QString());
    Action(QStringLiteral("dxBarButtonSave"))->setEnabled(on);
}

void RichTextCommands::EnableEditing(bool on) {
    // Exit and Save are left alone: Exit stays usable, and Save's state belongs to SetModified.
    // Turning editing back on ends in RichEditChange, which narrows Copy, Cut, Clear, Paste and
    // Undo again to what the editor allows.
    if (!on) {
        status_[0]->clear();
        status_[1]->clear();
    }
    for (const auto& [name, action] : actions_)
        if (name != QLatin1String("dxBarButtonExit") && name != QLatin1String("dxBarButtonSave")) action->setEnabled(on);
    fontName_->setEnabled(on);
    fontSize_->setEnabled(on);
    fontColor_->setEnabled(on);
    if (on) RichEditChange();
}

void RichTextCommands::SetFileName(const QString& path) {
    // Listeners get only the file name, empty for an untitled document. A path that exists moves
    // to the front of recent_ without leaving a second copy; an empty or missing path leaves the
    // list as it was.
    DocumentPath = path;
    emit DocumentNameChanged(QFileInfo(path).fileName());
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        recent_.removeAll(path);
        recent_.prepend(path);
    }
}

QString RichTextCommands::Filter() const {
    // Linux file names keep their case, so the RTF pattern names both spellings.
    const QStringList parts =
        RepositoryText(QStringLiteral("archivos RTF (*.RTF)|*.RTF|Todos los archivos (*.*)|*.*")).split(QLatin1Char('|'));
    QString rtfFiles = parts.value(0);
    rtfFiles.replace(QStringLiteral("*.RTF"), QStringLiteral("*.RTF *.rtf"));
    return rtfFiles + QStringLiteral(";;") + parts.value(2);
}

// An untitled document's dialogs start in the program's own folder, where its notes live;
// a titled one's in the folder of its file.
QString RichTextCommands::DialogFolder() const {
    if (!DocumentPath.isEmpty()) return QFileInfo(DocumentPath).absolutePath();
    // Without a main form's data folder, the dialogs fall back to the process's current folder.
    return StartFolder.isEmpty() ? QDir::currentPath() : StartFolder;
}

// The old file stays whole until the new text is on disk; a failed write keeps the
// text modified, so the user can try another place. A new name ending in .rtf or .txt
// says the format; any other keeps the document's.
bool RichTextCommands::SaveDocument(bool saveAs) {
    // A titled document's Save As dialog opens on its own path, an untitled one's on DialogFolder.
    // An empty answer counts as a cancel and returns false, as do a refused encoding and a failed
    // write, so OpenDocument and NewDocument stop there.
    QString path = DocumentPath;
    if (saveAs || path.isEmpty()) {
        path = AskSaveFileNameOfKind(window_, RepositoryText(QStringLiteral("Guardar como...")),
                                     DocumentPath.isEmpty() ? DialogFolder() : DocumentPath, Filter(),
                                     QStringLiteral("rtf"));
        if (path.isEmpty()) return false;
    }
    std::optional<rtf::TextFileFormat> format = textFile_;
    // The suffix counts only for a name other than the current one. Example: a text file saved as
    // notes.rtf becomes RTF, and an RTF document saved as notes.txt gets a default text format. A
    // text file saved as notes.txt keeps its own format, and notes.doc keeps whatever the document
    // had.
    if (path != DocumentPath) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("rtf")) format.reset();
        else if (suffix == QLatin1String("txt") && !format) format = rtf::TextFileFormat{};
    }
    QByteArray bytes;
    if (!DocumentBytes(format, path, bytes)) return false;
    QString error;
    if (!WriteFileReplacing(path, bytes, error)) {
        ShowFileNotWritten(path, error);
        return false;
    }
    // The format becomes the document's only once the file is written, including a switch to UTF-8
    // agreed in DocumentBytes.
    textFile_ = format;
    SetFileName(path);
    SetModified(false);
    return true;
}

bool RichTextCommands::DocumentBytes(std::optional<rtf::TextFileFormat>& format, const QString& path,
                                     QByteArray& bytes) {
    // No format means RTF, and this path always returns true.
    if (!format) {
        bytes = rtf::RtfDocumentAdaptor::saveRtf(*editor_->document());
        return true;
    }
    const QString text = plainTextOf(*editor_->document());
    // FileOfText fails when the code page cannot hold every character, and the user may then save
    // in UTF-8 with the same crlf setting. `format` is a reference, so the switch reaches
    // SaveDocument, which keeps it after a successful write.
    if (rtf::FileOfText(text, *format, bytes)) return true;
    const QString question =
        RepositoryText(QStringLiteral("El archivo %1 está en la página de códigos %2, que no tiene todos los "
                                      "caracteres del texto. ¿Desea guardarlo en UTF-8?"))
            .arg(QDir::toNativeSeparators(path))
            .arg(format->codePage);
    if (ShowMessageDlg(question, MsgKind::Confirmation, MsgButtons::YesNo) != mrYes) return false;
    format = rtf::TextFileFormat{rtf::kUtf8CodePage, true, format->crlf};
    return rtf::FileOfText(text, *format, bytes);
}

// The name is not part of the translated text: no table could hold every name.
int RichTextCommands::AskSaveChanges() {
    // Returns the dialog's answer, which callers compare with mrYes and mrCancel.
    const QString text = DocumentPath.isEmpty()
                             ? RepositoryText(QStringLiteral("¿Desea guardar los cambios en el achivo?"))
                             : RepositoryText(QStringLiteral("¿Desea guardar los cambios en el achivo ")) +
                                   QLatin1Char('"') + QFileInfo(DocumentPath).fileName() + QStringLiteral("\"?");
    return ShowMessageDlg(text, MsgKind::Confirmation, MsgButtons::YesNoCancel);
}

// The path becomes the current document only once its text is loaded, so a Save after a
// failed open never writes over the file that could not be read.
void RichTextCommands::OpenDocument(const QString& path) {
    // Unsaved changes are settled first. Cancel, or Yes followed by a failed or cancelled save,
    // leaves the current document as it is.
    if (editor_->document()->isModified()) {
        const int answer = AskSaveChanges();
        if (answer == mrCancel) return;
        if (answer == mrYes && !SaveDocument(false)) return;
    }
    QString chosen = path;
    if (chosen.isEmpty()) {
        chosen = AskOpenFileName(window_, RepositoryText(QStringLiteral("Abrir")), Filter(), DialogFolder());
        if (chosen.isEmpty()) return;
    }
    // The whole file is read at once. A read that fails after a good open is reported the same way
    // as a failed open.
    QFile file(chosen);
    const bool read = file.open(QIODevice::ReadOnly);
    const QByteArray bytes = read ? file.readAll() : QByteArray();
    if (!read || file.error() != QFileDevice::NoError) {
        // Qt words the system's reason in the user's language, which no cause is read from: a
        // file that is not there is named by the system's own words for it.
        const QString reason =
            QFileInfo::exists(chosen) ? file.errorString() : QString::fromLatin1(strerrordesc_np(ENOENT));
        ShowMessageDlg(FailureMessage(RepositoryText(QStringLiteral("No se puede leer el documento %1."))
                                          .arg(QDir::toNativeSeparators(chosen)),
                                      reason),
                       MsgKind::Error, MsgButtons::Ok);
        return;
    }
    // RichEditChange refreshes the panels, boxes and Undo for the new text.
    LoadDocument(chosen, bytes);
    RichEditChange();
}

void RichTextCommands::LoadDocument(const QString& path, const QByteArray& bytes) {
    QString problem;
    // An empty file has no content to sniff, so it is taken as RTF only when its name ends in
    // .rtf, in any case; an empty notes.txt opens as text.
    const bool rtfFile = rtf::RtfReader::looksLikeRtf(bytes) ||
                         (bytes.isEmpty() && QFileInfo(path).suffix().compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0);
    if (rtfFile) {
        textFile_.reset();
        rtf::RtfDocumentAdaptor::loadRtf(bytes, *editor_->document(), &problem);
    } else {
        // A text file's format is taken from its bytes, with LegacyCodePage() passed along, and
        // kept in textFile_ so a later save writes the same way. The text is shown plain, without
        // formatting.
        textFile_ = rtf::TextFileFormatOf(bytes, LegacyCodePage());
        editor_->setPlainText(rtf::TextOfFile(bytes, *textFile_));
    }
    SetFileName(path);
    // Loading changes the document, so it is marked unmodified only afterwards, which also
    // disables Save.
    SetModified(false);
    // What could not be read is gone from the window: a save would leave the file without it.
    if (!problem.isEmpty())
        ShowMessageDlg(RepositoryText(QStringLiteral("El documento %1 no se ha podido leer entero: se muestra lo que "
                                                     "se ha podido leer. Si lo guarda con el mismo nombre, el archivo "
                                                     "se quedará solo con eso; guárdelo con otro nombre para "
                                                     "conservar el original."))
                               .arg(QDir::toNativeSeparators(path)) +
                           QStringLiteral("\n\n") + problem,
                       MsgKind::Warning, MsgButtons::Ok);
}

void RichTextCommands::NewDocument() {
    if (editor_->document()->isModified()) {
        // The same question AskSaveChanges asks for an untitled document, asked here even when the
        // document has a name.
        const int answer = ShowMessageDlg(RepositoryText(QStringLiteral("¿Desea guardar los cambios en el achivo?")),
                                          MsgKind::Confirmation, MsgButtons::YesNoCancel);
        if (answer == mrCancel) return;
        if (answer == mrYes && !SaveDocument(false)) return;
    }
    editor_->clear();
    // Dropping the text format makes the new document RTF until a save names it .txt.
    textFile_.reset();
    SetFileName(QString());
    SetModified(false);
    // Commands switched off by EnableEditing(false) come back for the new document.
    EnableEditing(true);
}

// The document goes on paper without the editor's marks: the spelling underlines are
// taken off for the print and put back after it. Without a printer the user is told and
// may export the PDF instead.
void RichTextCommands::PrintDocument() {
    QPrinter printer;
    printer.setDocName(DocumentPath);
    // The page the user set up in the print dialog before is the one this print starts from.
    const PageSetups setups = PageSetups::OfDataFolder(FormMain ? FormMain->DataPath : QString());
    // The saved setup is applied before either path, so an exported PDF gets the same page layout
    // as a print.
    setups.Apply(QStringLiteral("Notas"), printer);
    // The same painter serves the printer, the PDF export and FinishPrintToFile.
    const PaintDocument paint = [this](QPrinter& target) {
        if (spellHighlighter_) spellHighlighter_->setDocument(nullptr);
        editor_->print(&target);
        if (spellHighlighter_) spellHighlighter_->setDocument(editor_->document());
    };
    if (!PrinterAvailable()) {
        if (OfferPdfWithoutPrinter()) ExportPdfAsked(window_, paint, printer.pageLayout(), DocumentPath);
        return;
    }
    if (!AskPrint(printer, window_)) return;
    QString error;
    // The layout chosen in the dialog is kept under "Notas" before printing; a failure to keep it
    // is reported, and the print goes ahead.
    if (!setups.Keep(QStringLiteral("Notas"), printer.pageLayout(), error))
        ShowFileNotWritten(setups.File(), error);
    paint(printer);
    FinishPrintToFile(printer, paint);
}

void RichTextCommands::Exit() { window_->close(); }

bool RichTextCommands::RefuseProtectedEdit() const {
    // True when the cursor's selection, or its position, touches protected text. Cut, Paste and
    // Clear then do nothing; Copy and Select all change no text and are not checked.
    return rtf::RtfDocumentAdaptor::touchesProtectedText(editor_->textCursor());
}

void RichTextCommands::Cut() {
    if (!RefuseProtectedEdit()) editor_->cut();
}
void RichTextCommands::Copy() { editor_->copy(); }
void RichTextCommands::Paste() {
    if (!RefuseProtectedEdit()) editor_->paste();
}
void RichTextCommands::Clear() {
    if (!RefuseProtectedEdit()) editor_->textCursor().removeSelectedText();
}
void RichTextCommands::SelectAll() { editor_->selectAll(); }
void RichTextCommands::Undo() { editor_->undo(); }

void RichTextCommands::ShowFind() {
    // The selection collapses to its start before the dialog shows, so the backward search starts
    // there.
    QTextCursor cursor = editor_->textCursor();
    cursor.setPosition(cursor.selectionStart());
    editor_->setTextCursor(cursor);
    findDialog_->show();
}

void RichTextCommands::ShowReplace() {
    // With the selection collapsed, the first forward search, which starts at selectionEnd, can
    // find the text that was selected. The first Replace press then replaces nothing, because
    // nothing is selected, and selects the first match; the next press replaces it.
    QTextCursor cursor = editor_->textCursor();
    cursor.setPosition(cursor.selectionStart());
    editor_->setTextCursor(cursor);
    replaceDialog_->show();
}

void RichTextCommands::Bold() {
    // The action is checkable and has already toggled when triggered fires, so its state is the
    // one to apply. The merge changes only the weight and keeps the rest of the format.
    QTextCharFormat format;
    format.setFontWeight(Action(QStringLiteral("dxBarButtonBold"))->isChecked() ? QFont::Bold : QFont::Normal);
    editor_->mergeCurrentCharFormat(format);
}

void RichTextCommands::Italic() {
    QTextCharFormat format;
    format.setFontItalic(Action(QStringLiteral("dxBarButtonItalic"))->isChecked());
    editor_->mergeCurrentCharFormat(format);
}

void RichTextCommands::Underline() {
    QTextCharFormat format;
    format.setFontUnderline(Action(QStringLiteral("dxBarButtonUnderline"))->isChecked());
    editor_->mergeCurrentCharFormat(format);
}

void RichTextCommands::Align() {
    // The tag comes from the triggering action's data; unchecking the checked button, or a call
    // not from an action, gives 0 and aligns left. RichEditSelectionChange then sets all three
    // checks from the result, so they act as a group. Pressing the checked Centre again leaves the
    // paragraph left-aligned, with Left checked.
    auto* button = qobject_cast<QAction*>(sender());
    const int tag = button && button->isChecked() ? button->data().toInt() : 0;
    editor_->setAlignment(tag == 2 ? Qt::AlignHCenter : tag == 1 ? Qt::AlignRight : Qt::AlignLeft);
    RichEditSelectionChange();
}

void RichTextCommands::Bullets() {
    QTextCursor cursor = editor_->textCursor();
    // Checked turns the cursor's paragraph into a disc list item. Unchecked takes the cursor's
    // paragraph out of its list and sets its indent to 0, so it returns to the margin.
    if (Action(QStringLiteral("dxBarButtonBullets"))->isChecked()) {
        cursor.createList(QTextListFormat::ListDisc);
    } else if (QTextList* list = cursor.currentList()) {
        list->remove(cursor.block());
        QTextBlockFormat format = cursor.blockFormat();
        format.setIndent(0);
        cursor.setBlockFormat(format);
    }
}

void RichTextCommands::Protect() {
    // The new state is the opposite of the format at the cursor. It is merged into the selection
    // through a cursor copy and into the editor's current format, so text typed next carries it
    // too.
    QTextCharFormat format;
    format.setProperty(rtf::RtfDocumentAdaptor::kProtectedProperty,
                       !rtf::RtfDocumentAdaptor::isProtected(editor_->currentCharFormat()));
    QTextCursor cursor = editor_->textCursor();
    cursor.mergeCharFormat(format);
    editor_->mergeCurrentCharFormat(format);
}

void RichTextCommands::ChooseFont() {
    // The dialog starts from the font at the cursor. A cancel leaves the text unchanged; on OK,
    // setFont puts every font property into the merged format.
    QFont font = editor_->currentCharFormat().font();
    if (!AskFont(font, window_)) return;
    QTextCharFormat format;
    format.setFont(font);
    editor_->mergeCurrentCharFormat(format);
}

void RichTextCommands::FontNameChange() {
    // Skipped while RichEditSelectionChange is setting the box from the caret's format, which
    // would otherwise be applied back to the text.
    if (UpdatingControls) return;
    QTextCharFormat format;
    format.setFontFamilies({fontName_->currentFont().family()});
    editor_->mergeCurrentCharFormat(format);
}

void RichTextCommands::FontSizeChange() {
    if (UpdatingControls) return;
    bool ok = false;
    // Only whole positive point sizes pass: "12.5", "abc" and "0" are refused with a message, and
    // the format is left as it was. The %s is replaced by hand because the translated text keeps
    // that placeholder rather than %1.
    const int size = fontSize_->currentText().toInt(&ok);
    if (!ok || size <= 0) {
        ShowMessageDlg(RepositoryText(QStringLiteral("'%s' no es un valor entero válido")).replace(
                           QStringLiteral("%s"), fontSize_->currentText()),
                       MsgKind::Error, MsgButtons::Ok);
        return;
    }
    QTextCharFormat format;
    format.setFontPointSize(size);
    editor_->mergeCurrentCharFormat(format);
}

void RichTextCommands::FontColorChange() {
    // Index -1 is the blank state RichEditSelectionChange sets when the text's colour is none of
    // the sixteen swatches.
    if (UpdatingControls || fontColor_->currentIndex() < 0) return;
    QTextCharFormat format;
    format.setForeground(fontColor_->currentData().value<QColor>());
    editor_->mergeCurrentCharFormat(format);
}

void RichTextCommands::RichEditSelectionChange() {
    // UpdatingControls is held for the whole update, so the boxes' change signals reach handlers
    // that return at once.
    UpdatingControls = true;
    const QTextCursor cursor = editor_->textCursor();
    status_[0]->setText(QString::asprintf(RepositoryText(QStringLiteral(" Linea: %3d   Columna: %3d")).toUtf8().constData(),
                                          GetCaretLine() + 1, GetCaretColumn() + 1));
    const bool selected = cursor.hasSelection();
    for (const char* name : {"dxBarButtonCopy", "dxBarButtonCut", "dxBarButtonClear"})
        Action(QString::fromLatin1(name))->setEnabled(selected);
    Action(QStringLiteral("dxBarButtonPaste"))->setEnabled(editor_->canPaste());
    const QTextCharFormat format = editor_->currentCharFormat();
    // The point size is rounded for the box: 10.5 shows as 11.
    fontSize_->setEditText(QString::number(qRound(format.font().pointSizeF())));
    fontName_->setCurrentFont(format.font());
    // findData gives -1 for a colour that is none of the swatches, which leaves the box blank.
    fontColor_->setCurrentIndex(fontColor_->findData(format.foreground().color()));
    Action(QStringLiteral("dxBarButtonBold"))->setChecked(format.font().bold());
    Action(QStringLiteral("dxBarButtonItalic"))->setChecked(format.font().italic());
    Action(QStringLiteral("dxBarButtonUnderline"))->setChecked(format.font().underline());
    Action(QStringLiteral("dxBarButtonBullets"))->setChecked(cursor.currentList() != nullptr);
    const Qt::Alignment alignment = editor_->alignment();
    // Left is checked whenever neither right nor centre is set, so justified text also shows as
    // left.
    Action(QStringLiteral("dxBarButtonAlignLeft"))->setChecked(!(alignment & (Qt::AlignRight | Qt::AlignHCenter)));
    Action(QStringLiteral("dxBarButtonCenter"))->setChecked(alignment & Qt::AlignHCenter);
    Action(QStringLiteral("dxBarButtonAlignRight"))->setChecked(alignment & Qt::AlignRight);
    Action(QStringLiteral("dxBarButtonProtected"))->setChecked(rtf::RtfDocumentAdaptor::isProtected(format));
    UpdatingControls = false;
}

void RichTextCommands::RichEditChange() {
    // Runs on every text change: the selection state first, then the modified mark from the
    // document's own flag, the path panel and Undo.
    RichEditSelectionChange();
    SetModified(editor_->document()->isModified());
    status_[1]->setText(DocumentPath);
    Action(QStringLiteral("dxBarButtonUndo"))->setEnabled(editor_->document()->isUndoAvailable());
}

bool RichTextCommands::FindOne(FindReplaceDialog* dialog) {
    QTextDocument::FindFlags flags;
    if (dialog->MatchCase()) flags |= QTextDocument::FindCaseSensitively;
    if (dialog->WholeWord()) flags |= QTextDocument::FindWholeWords;
    const QTextCursor selection = editor_->textCursor();
    QTextCursor found;
    // The replace dialog searches forward from the selection's end, so the match already selected
    // is not found again. QTextDocument::find does not wrap, so a search stops at the document's
    // end.
    if (dialog->Down()) {
        found = editor_->document()->find(dialog->FindText(), selection.selectionEnd(), flags);
    } else {
        // Backward from the selection start: the match must end before it.
        const int limit = selection.selectionStart();
        // When a backward search returns a match that runs past the selection's start, the search
        // starts again from one character before that match. Example: in "ab ab" with the caret at
        // 4, a match from 3 to 5 ends past 4, so the search goes on from 2 and takes the one from
        // 0 to 2. Falling below 0 means nothing was found.
        int from = limit;
        while (true) {
            found = editor_->document()->find(dialog->FindText(), from, flags | QTextDocument::FindBackward);
            if (found.isNull() || found.selectionEnd() <= limit) break;
            from = found.selectionStart() - 1;
            if (from < 0) {
                found = QTextCursor();
                break;
            }
        }
    }
    if (found.isNull()) {
        // During Replace All a miss ends the loop quietly, and ReplaceOne reports the count
        // instead.
        if (!dialog->ReplaceAll())
            ShowMessageDlg(RepositoryText(QStringLiteral("El texto no ha sido encontrado.")), MsgKind::Information, MsgButtons::Ok);
        return false;
    }
    editor_->setTextCursor(found);
    // Focus goes to the editor so the match shows selected; during Replace All it stays where it
    // is.
    if (!dialog->ReplaceAll()) editor_->setFocus();
    return true;
}

// Replace all goes on until a find fails, so a match that starts where the last
// replacement ended is replaced too.
void RichTextCommands::ReplaceOne() {
    // A press replaces the selection only if it equals the text to find and touches no protected
    // text. The comparison is exact, or made after upper-casing both sides when Match case is off.
    // Either way, the press then finds the next match.
    FindReplaceDialog* dialog = replaceDialog_;
    int count = 0;
    const int start = editor_->textCursor().selectionStart();
    // Replace All shows a wait cursor until the loop ends and restores it before any message.
    if (dialog->ReplaceAll()) QApplication::setOverrideCursor(Qt::WaitCursor);
    bool found = false;
    do {
        QTextCursor cursor = editor_->textCursor();
        const QString selected = cursor.selectedText();
        const bool matches = !selected.isEmpty() &&
                             (selected == dialog->FindText() ||
                              (!dialog->MatchCase() && selected.toUpper() == dialog->FindText().toUpper()));
        if (matches && !rtf::RtfDocumentAdaptor::touchesProtectedText(cursor)) {
            // insertText leaves the cursor after the new text with nothing selected, and the next
            // forward search starts there. So a replacement that contains the find text, such as
            // 'a' by 'aa', is not matched again, and the loop ends.
            cursor.insertText(dialog->ReplaceText());
            editor_->setTextCursor(cursor);
            ++count;
        }
        found = FindOne(dialog);
    } while (dialog->ReplaceAll() && found);
    if (!dialog->ReplaceAll()) return;
    QApplication::restoreOverrideCursor();
    if (count > 0) {
        QTextCursor cursor = editor_->textCursor();
        // The caret goes back to where the run began; every replacement lay at or after that
        // point, so the position still names the same place. Example: three replacements report
        // "Reemplazados 3 textos.".
        cursor.setPosition(start);
        editor_->setTextCursor(cursor);
        ShowMessageDlg(count == 1 ? RepositoryText(QStringLiteral("Reemplazado 1 texto."))
                                  : RepositoryText(QStringLiteral("Reemplazados %1 textos.")).arg(count),
                       MsgKind::Information, MsgButtons::Ok);
    } else {
        ShowMessageDlg(RepositoryText(QStringLiteral("El texto no ha sido encontrado.")), MsgKind::Information, MsgButtons::Ok);
    }
}

// Typing over or deleting protected text is refused; the insert key switches INS/OVR.
bool RichTextCommands::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the editor itself are examined; every other event, the viewport's
    // included, goes on unchanged.
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Insert is taken here and never reaches the editor: it flips overwrite mode and the text
        // of panel 3.
        if (key->key() == Qt::Key_Insert) {
            editor_->setOverwriteMode(!editor_->overwriteMode());
            status_[3]->setText(editor_->overwriteMode() ? QStringLiteral("OVR") : QStringLiteral("INS"));
            return true;
        }
        QTextCursor cursor = editor_->textCursor();
        // For Backspace or Delete with nothing selected, a copy of the cursor is stretched over
        // the character the key would erase: the one before for Backspace, the one after for
        // Delete. A key that would erase a single protected character is therefore refused.
        const bool erasing = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
        if (erasing && !cursor.hasSelection())
            cursor.movePosition(key->key() == Qt::Key_Backspace ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter,
                                QTextCursor::KeepAnchor);
        const bool editing = erasing || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) ||
                             (!key->text().isEmpty() && key->text().at(0).isPrint()) || key->key() == Qt::Key_Return ||
                             key->key() == Qt::Key_Tab;
        // Returning true swallows the key; the cursor copy is never set back on the editor.
        if (editing && rtf::RtfDocumentAdaptor::touchesProtectedText(cursor)) return true;
    }
    return QObject::eventFilter(watched, event);
}

void RichTextCommands::EnableSpellChecking(SpellChecker& checker, const QString& addCaption)
{
    // The checker is held by pointer and not owned, so it must outlive this object; the
    // highlighter is made only on the first call.
    spellChecker_ = &checker;
    addWordCaption_ = addCaption;
    if (!spellHighlighter_)
        spellHighlighter_ = new SpellHighlighter(editor_, checker);
}

void RichTextCommands::AddSpellingItems(QMenu& menu, const QPoint& viewportPos)
{
    // Adds nothing before EnableSpellChecking has run; once it has, spellChecker_ is set as well.
    if (spellHighlighter_)
        spellHighlighter_->AddSuggestions(menu, viewportPos, *spellChecker_, addWordCaption_);
}
