/*
 * Builds the notepad window around one rich-text editor whose commands, status panels, find and
 * replace dialogs and font boxes all come from a RichTextCommands object. The constructor links
 * the title to the document name and Save to the window's own handler, and adds a viewport event
 * filter that replaces the editor's context menu with one of two prebuilt pop-ups. CreateBars lays
 * out either a ribbon or classic toolbars from the same named commands. Closing runs through done,
 * which asks FormCloseQuery first, so every way of closing meets the same save question.
 */
#include "notes/UnitBrimNotesMain.h"

#include "notes/FindReplaceDialog.h"
#include "shell/MessageDlg.h"
#include "notes/RichTextCommands.h"
#include "platform/editors/RepositoryText.h"
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/shell/CommandBarFocus.h"
#include "platform/shell/KeyboardLocks.h"
#include "platform/shell/Ribbon.h"
#include "ui_BrimNotesMain.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

TFormBrimNotesMain::TFormBrimNotesMain(QWidget* owner, bool ribbonVisible,
                                       const std::function<void(QWidget*)>& translate)
    // A dialog to the window manager, so it stays above its owner (a plain window has no
    // owner there), yet with the frame buttons of a window of its own.
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                         Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TFormBrimNotesMain>()), ribbonVisible_(ribbonVisible) {
    ui_->setupUi(this);
    // Set on the widget and as the document's default font, so text with no font of its own shows
    // in the same 10-point face.
    QFont arial(QStringLiteral("Arial"), 10);
    ui_->RichEdit->setFont(arial);
    ui_->RichEdit->document()->setDefaultFont(arial);
    // Must exist before CreateBars and the status bar loop, which both take their commands and
    // widgets from it.
    commands_ = new RichTextCommands(ui_->RichEdit, this);
    CreateBars(ribbonVisible);
    // Gives command panels 0, 1 and 2, the keyboard locks panel, then panel 3; only panel 1 has a
    // stretch factor, so it takes the spare width.
    for (int index = 0; index < 4; ++index) {
        if (index == 3) ui_->StatusBar->addWidget(new KeyboardLocksPanel(this));   // CAPS NUM SCRL before INS
        ui_->StatusBar->addWidget(commands_->StatusPanel(index), index == 1 ? 1 : 0);
    }
    connect(commands_, &RichTextCommands::DocumentNameChanged, this, [this](const QString& name) {
        // An empty name gives the bare caption; a name "a.rtf" gives "a.rtf - " followed by the
        // caption.
        setWindowTitle(name.isEmpty() ? RepositoryText(QStringLiteral("Notas"))
                                      : name + QStringLiteral(" - ") + RepositoryText(QStringLiteral("Notas")));
    });
    connect(commands_->Action(QStringLiteral("dxBarButtonSave")), &QAction::triggered, this,
            &TFormBrimNotesMain::dxBarButtonSaveClick);
    // The right click is caught at the viewport, where the editor receives its mouse presses, and
    // NoContextMenu keeps the editor from opening a menu of its own as well.
    ui_->RichEdit->viewport()->installEventFilter(this);
    ui_->RichEdit->setContextMenuPolicy(Qt::NoContextMenu);
    if (translate) {
        // The find and replace dialogs are separate windows, so each needs its own pass.
        translate(this);
        translate(commands_->FindDialog());
        translate(commands_->ReplaceDialog());
    }
    // Runs after all the setup above, so the document starts out unmodified.
    commands_->SetModified(false);
    commands_->RichEditChange();
}

TFormBrimNotesMain::~TFormBrimNotesMain() = default;

void TFormBrimNotesMain::CreateBars(bool ribbonVisible) {
    // Looks up a command of RichTextCommands by its object name.
    auto action = [this](const char* name) { return commands_->Action(QString::fromLatin1(name)); };
    auto* layout = new QVBoxLayout(ui_->Bars);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (ribbonVisible) {
        auto* ribbon = new ::Ribbon(ui_->Bars);
        ribbon->setObjectName(QStringLiteral("Ribbon"));
        RibbonTab* tab = ribbon->AddTab(QStringLiteral("RibbonTabInicio"), QStringLiteral("Inicio"));
        // Each pair is a group caption and its command names; the empty list marks the font group,
        // which gets the three font boxes and the Font command instead.
        const std::pair<const char*, std::vector<const char*>> groups[] = {
            {"Archivo", {"dxBarButtonNew", "dxBarButtonOpen", "dxBarButtonSave", "dxBarButtonPrint"}},
            {"Fuente", {}},
            {"Párrafo", {"dxBarButtonBold", "dxBarButtonItalic", "dxBarButtonUnderline", "dxBarButtonAlignLeft",
                         "dxBarButtonCenter", "dxBarButtonAlignRight", "dxBarButtonBullets"}},
            {"Portapapeles", {"dxBarButtonPaste", "dxBarButtonCut", "dxBarButtonCopy", "dxBarButtonSelectAll"}},
            {"Edición", {"dxBarButtonClear", "dxBarButtonUndo"}},
        };
        for (const auto& [caption, names] : groups) {
            // The object name is "RibbonGroup" plus the caption, e.g. "RibbonGroupArchivo".
            RibbonGroup* group = tab->AddGroup(QStringLiteral("RibbonGroup") + QString::fromUtf8(caption),
                                               QString::fromUtf8(caption));
            if (names.empty()) {
                group->AddWidget(commands_->FontNameBox());
                group->AddWidget(commands_->FontSizeBox());
                group->AddWidget(commands_->FontColorBox());
                group->AddAction(action("dxBarButtonFont"));
            }
            for (const char* name : names) group->AddAction(action(name));
        }
        for (const char* name : {"dxBarButtonNew", "dxBarButtonOpen", "dxBarButtonSave", "dxBarButtonFind",
                                 "dxBarButtonReplace"})
            ribbon->QuickAccess()->addAction(action(name));
        layout->addWidget(ribbon);
    } else {
        // Without a ribbon the commands spread over two named toolbars, with the font boxes on a
        // third.
        const std::pair<const char*, std::vector<const char*>> bars[] = {
            {"Estándar", {"dxBarButtonNew", "dxBarButtonOpen", "dxBarButtonSave", "dxBarButtonPrint", "dxBarButtonCut",
                          "dxBarButtonCopy", "dxBarButtonPaste", "dxBarButtonClear", "dxBarButtonUndo",
                          "dxBarButtonFind", "dxBarButtonReplace"}},
            {"Formato", {"dxBarButtonBold", "dxBarButtonItalic", "dxBarButtonUnderline", "dxBarButtonAlignLeft",
                         "dxBarButtonCenter", "dxBarButtonAlignRight", "dxBarButtonBullets"}},
        };
        for (const auto& [caption, names] : bars) {
            auto* bar = new QToolBar(QString::fromUtf8(caption), ui_->Bars);
            for (const char* name : names) bar->addAction(action(name));
            layout->addWidget(bar);
        }
        auto* fonts = new QToolBar(ui_->Bars);
        fonts->addWidget(commands_->FontNameBox());
        fonts->addWidget(commands_->FontSizeBox());
        fonts->addWidget(commands_->FontColorBox());
        layout->addWidget(fonts);
        CommandBarFocus::Install(ui_->Bars);
    }
    // Both pop-ups are built whichever layout is shown; eventFilter picks one by ribbonVisible_.
    ribbonPopup_ = new QMenu(this);
    ribbonPopup_->setObjectName(QStringLiteral("dxRibbonPopupMenu"));
    for (const char* name : {"dxBarButtonCut", "dxBarButtonCopy", "dxBarButtonPaste", "dxBarButtonFont", "dxBarButtonBullets"})
        ribbonPopup_->addAction(action(name));
    barPopup_ = new QMenu(this);
    barPopup_->setObjectName(QStringLiteral("dxBarPopupMenu"));
    for (const char* name : {"dxBarButtonUndo", "dxBarButtonCut", "dxBarButtonCopy", "dxBarButtonPaste", "dxBarButtonClear",
                             "dxBarButtonSelectAll", "dxBarButtonFont", "dxBarButtonBullets"})
        barPopup_->addAction(action(name));
}

QTextEdit* TFormBrimNotesMain::GetRichEdit() const { return ui_->RichEdit; }
void TFormBrimNotesMain::SetFileName(const QString& path) { commands_->SetFileName(path); }
void TFormBrimNotesMain::SetModified(bool on) { commands_->SetModified(on); }
void TFormBrimNotesMain::EnableEditing(bool on) { commands_->EnableEditing(on); }

void TFormBrimNotesMain::LoadFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened is loaded as empty content under the same path.
    commands_->LoadDocument(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    EnableEditing(true);
}

void TFormBrimNotesMain::dxBarButtonSaveClick() { commands_->SaveDocument(false); }

// The same question as before Abrir: an untitled document has no name to put in it.
bool TFormBrimNotesMain::FormCloseQuery() {
    // An unmodified document closes with no question.
    if (!ui_->RichEdit->document()->isModified()) return true;
    // Without a path the shared question is asked; with one, the message names the file.
    const int answer = commands_->DocumentPath.isEmpty()
                           ? commands_->AskSaveChanges()
                           : ShowMessageDlg(RepositoryText(QStringLiteral("¿Desea guardar los cambios en el archivo ")) +
                                                commands_->DocumentPath + QLatin1Char('?'),
                                            MsgKind::Confirmation, MsgButtons::YesNoCancel);
    // Cancel keeps the window open.
    if (answer == mrCancel) return false;
    // No closes without saving; Yes closes only when SaveDocument reports success, so a failed
    // save leaves the window open.
    return answer == mrNo || commands_->SaveDocument(false);
}

void TFormBrimNotesMain::done(int result) {
    // Accept, reject and the close box all end here, so each of them asks first.
    if (!FormCloseQuery()) return;
    QDialog::done(result);
}

bool TFormBrimNotesMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->RichEdit->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons pass on to the editor unchanged.
        if (mouse->button() == Qt::RightButton) {
            QMenu* popup = ribbonVisible_ ? ribbonPopup_ : barPopup_;
            // The press position is in viewport coordinates, which the spelling lookup maps to a
            // text cursor.
            commands_->AddSpellingItems(*popup, mouse->position().toPoint());
            popup->popup(mouse->globalPosition().toPoint());
            // Consumed, so the editor never sees the right press.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormBrimNotesMain::changeEvent(QEvent* event) {
    // Base first, so the change gets its normal handling before the commands refresh.
    QDialog::changeEvent(event);
    // On becoming the active window the commands refresh from the editor.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) commands_->RichEditChange();
    // The program's language switched: the caret's line and column in the new one.
    if (event->type() == QEvent::LanguageChange) commands_->RichEditSelectionChange();
}
