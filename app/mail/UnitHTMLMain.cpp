/*
 * Runs the HTML e-mail composer: address, subject and attachment fields above a ribbon and a body.
 * The body is edited either visually in a web view or as source in a plain-text memo. Ribbon
 * actions run editing commands in the page, and a 200 ms timer asks the page for its formatting
 * state with one script and mirrors the answer on the ribbon. The flag updating_ keeps those
 * mirrored changes from running commands back into the document. The memo and the view exchange
 * markup through lastHtml_ at each tab change, so BodyText reads the latest edit. "Enviar"
 * resolves typed names to addresses, keeps the body in SentBody and accepts; closing a changed
 * message asks first.
 */
#include "mail/UnitHTMLMain.h"

#include "shell/FileDialogs.h"
#include "shell/MessageDlg.h"
#include "mail/UnitFormHTMLTable.h"
#include "records/PdfOutput.h"
#include "contacts/ContactLookupBox.h"
#include "platform/data/FileReplacing.h"
#include "platform/shell/CommandIcons.h"
#include "platform/shell/MaximizedWindow.h"
#include "platform/shell/Ribbon.h"
#include "platform/web/ColorPickerController.h"
#include "platform/web/DocumentCommands.h"
#include "platform/web/DocumentTable.h"
#include "platform/web/HtmlColors.h"
#include "ui_FormHTMLMain.h"

#include <QActionGroup>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

// The blank document the composer starts from, which "Nuevo" also loads in the visual editor.
const QString TFormHTMLMain::kNewDocument = QStringLiteral(
    "<HTML><HEAD><META content=\"text/html; charset=utf-8\" http-equiv=Content-Type></HEAD>"
    "<BODY><DIV></DIV></BODY></HTML>");

namespace {

// The actions that run the document command named like them without "Action"; the first
// nine have a state the ribbon shows.
struct DocumentAction {
    // Object name of the QAction; its part after "Action" is the document command it runs.
    const char* name;
    // Initial text of the action.
    const char* caption;
};
// Order matters: only the first kStatefulActions entries are checkable, and they receive the
// states the page reports in this same order.
constexpr DocumentAction kDocumentActions[] = {
    {"ActionBold", "Negrita"}, {"ActionUnderline", "Subrayado"}, {"ActionItalic", "Cursiva"},
    {"ActionStrikeThrough", "StrikeThrough"}, {"ActionInsertUnorderedList", "InsertUnorderedList"},
    {"ActionInsertOrderedList", "InsertOrderedList"}, {"ActionJustifyLeft", "ActionJustifyLeft"},
    {"ActionJustifyCenter", "ActionJustifyCenter"}, {"ActionJustifyRight", "ActionJustifyRight"},
    {"ActionCopy", "Copiar"}, {"ActionCut", "Cortar"}, {"ActionPaste", "Pegar"},
    {"ActionInsertHorizontalRule", "ActionInsertHorizontalRule"}, {"ActionIndent", "ActionIndent"},
    {"ActionOutdent", "ActionOutdent"}, {"ActionUndo", "Deshacer"}, {"ActionRedo", "Rehacer"},
    {"ActionDelete", "Eliminar"}, {"ActionSelectAll", "Seleccionar"},
};
constexpr int kStatefulActions = 9;

// Skips the six letters of "Action", so "ActionBold" gives "Bold". Every name passed here comes
// from kDocumentActions and begins with that prefix.
QString CommandOf(const char* actionName) { return QString::fromLatin1(actionName + 6); }

// Commands the engine runs through the page's own actions (clipboard and history).
std::optional<QWebEnginePage::WebAction> PageAction(const QString& command) {
    if (command == u"Copy") return QWebEnginePage::Copy;
    if (command == u"Cut") return QWebEnginePage::Cut;
    if (command == u"Paste") return QWebEnginePage::Paste;
    if (command == u"Undo") return QWebEnginePage::Undo;
    if (command == u"Redo") return QWebEnginePage::Redo;
    if (command == u"SelectAll") return QWebEnginePage::SelectAll;
    // Every other command goes to ExecDocumentCommand.
    return std::nullopt;
}

// One script asks the document everything the ribbon shows.
QString StateScript() {
    // Builds the script's list of commands in table order, such as 'Bold','Underline',..., so
    // states[i] answers kDocumentActions[i].
    QString states;
    for (int i = 0; i < kStatefulActions; ++i)
        states += QStringLiteral("'%1',").arg(CommandOf(kDocumentActions[i].name));
    // The script returns null before the page has a body. Otherwise it returns the font name, size
    // and colours at the selection, whether the selection's start lies inside a TABLE (walking up
    // to the HTML element), and each command's state. A command the page rejects reads as '' or
    // false instead of stopping the script.
    return QStringLiteral(
               "(function(){ if (!document.body) return null;"
               "var sel = window.getSelection();"
               "var node = sel && sel.rangeCount ? sel.getRangeAt(0).startContainer : null;"
               "var el = node && node.nodeType != 1 ? node.parentElement : node;"
               "var table = false;"
               "for (; el && el.tagName != 'HTML'; el = el.parentElement)"
               "  if (el.tagName == 'TABLE') { table = true; break; }"
               "var q = function(c){ try { return String(document.queryCommandValue(c)); } catch (e) { return ''; } };"
               "return { fontName: q('FontName'), fontSize: q('FontSize'), foreColor: q('ForeColor'),"
               "  backColor: q('BackColor'), table: table,"
               "  states: [%1].map(function(c){ try { return document.queryCommandState(c); } catch (e) { return false; } }) };"
               "})()")
        .arg(states);
}

// A local file as the editor writes it: every byte but "/" that a name may hold is escaped,
// because the engine writes "&" in an attribute as "&amp;" and a name never holds that.
QString FileUrl(const QString& path) {
    QByteArray encoded = "file://";
    const QStringList parts = QFileInfo(path).absoluteFilePath().split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i) encoded += '/';
        encoded += QUrl::toPercentEncoding(parts[i]);
    }
    return QString::fromLatin1(encoded);
}

// The charset a document's META tag names; UTF-8 without one.
QString DecodeDocument(const QByteArray& bytes) {
    // The charset name is looked for in the first 4096 bytes, read as Latin-1 so every byte maps
    // to a character. Quotes around the name are optional and letter case is ignored.
    static const QRegularExpression charset(QStringLiteral("<meta[^>]*charset=[\"']?([A-Za-z0-9_-]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = charset.match(QString::fromLatin1(bytes.left(4096)));
    QStringDecoder decoder(match.hasMatch() ? match.captured(1).toLatin1().constData() : "UTF-8");
    // A charset name the decoder does not know falls back to UTF-8, so the document is still
    // decoded.
    if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

}  // namespace

TFormHTMLMain::TFormHTMLMain(QWidget* owner, ComposerEnvironment environment)
    : QDialog(owner), PendingHtml(kNewDocument), ui_(new Ui::TFormHTMLMain),
      environment_(std::move(environment)) {
    ui_->setupUi(this);
    // The form's fields are also reached through these members, besides ui_.
    EditPara = ui_->EditPara;
    EditCC = ui_->EditCC;
    EditBCC = ui_->EditBCC;
    EditAsunto = ui_->EditAsunto;
    EditAdjunto = ui_->EditAdjunto;
    cxMemoHTML = ui_->cxMemoHTML;
    cxButton1 = ui_->cxButton1;
    // The body view is made in code and added to the body panel's layout.
    CppWebBrowser1 = CreateEditorView(ui_->PanelBody);
    CppWebBrowser1->setObjectName(QStringLiteral("CppWebBrowser1"));
    ui_->LayoutBody->addWidget(CppWebBrowser1);

    buildRibbon();
    {
        // With updating_ set, setting the pickers' starting colours does not run ForeColor or
        // BackColor on the document.
        updating_ = true;
        fontColors_->SetColor(QColor(128, 128, 128));
        paraColors_->SetColor(Qt::white);
        updating_ = false;
    }
    // Runs after buildRibbon, once the ribbon's widgets and actions are children of the form.
    if (environment_.translateForm) environment_.translateForm(this);

    connect(cxButton1, &QPushButton::clicked, this, &TFormHTMLMain::send);

    timerActions_ = new QTimer(this);
    timerActions_->setObjectName(QStringLiteral("TimerActions"));
    // Every 200 ms the ribbon is brought in line with the selection; UpdateRibbonState skips a
    // tick while an answer is still pending.
    timerActions_->setInterval(200);
    connect(timerActions_, &QTimer::timeout, this, &TFormHTMLMain::UpdateRibbonState);
    timerActions_->start();
    FillScreenWhenMaximized(this);
}

TFormHTMLMain::~TFormHTMLMain() = default;

// Without a translate function the Spanish text is used as it is.
QString TFormHTMLMain::tr_(const char* spanish) const {
    const QString text = QString::fromUtf8(spanish);
    return environment_.translate ? environment_.translate(text) : text;
}

// The icon is looked up by object name, and the action is a child of the form so Action() can find
// it by that name.
QAction* TFormHTMLMain::addAction(const char* name, const char* caption, std::function<void()> handler) {
    auto* action = new QAction(QString::fromUtf8(caption), this);
    action->setObjectName(QString::fromLatin1(name));
    action->setIcon(CommandIcon(action->objectName()));
    connect(action, &QAction::triggered, this, std::move(handler));
    return action;
}

// Returns null when no action has that name, so each name passed must be one given to addAction.
QAction* TFormHTMLMain::Action(const char* objectName) const {
    return findChild<QAction*>(QString::fromLatin1(objectName));
}

// Tabs are found among the ribbon's children by object name.
RibbonTab* TFormHTMLMain::Tab(const char* objectName) const {
    return ribbon_->findChild<RibbonTab*>(QString::fromLatin1(objectName));
}

// The document actions are all created before any group, because the groups fetch them by name.
void TFormHTMLMain::buildRibbon() {
    ribbon_ = new Ribbon(this);
    ribbon_->setObjectName(QStringLiteral("dxRibbon1"));
    ui_->LayoutMain->insertWidget(0, ribbon_);

    for (const DocumentAction& a : kDocumentActions) {
        const QString command = CommandOf(a.name);
        // Clipboard and history commands use the page's own actions; the rest run as document
        // commands.
        QAction* action = addAction(a.name, a.caption, [this, command] {
            if (const auto pageAction = PageAction(command)) CppWebBrowser1->page()->triggerAction(*pageAction);
            else ExecDocumentCommand(CppWebBrowser1, command, false, QString());
        });
        // The pointer difference is the entry's index, so entries 0 to 8 become checkable.
        action->setCheckable(&a - kDocumentActions < kStatefulActions);
    }

    RibbonTab* inicio = ribbon_->AddTab(QStringLiteral("dxRibbonEditor"), QStringLiteral("Inicio"));
    RibbonTab* html = ribbon_->AddTab(QStringLiteral("dxRibbon1TabHTML"), QStringLiteral("Código HTML"));
    RibbonTab* tabla = ribbon_->AddTab(QStringLiteral("dxRibbonTabTabla"), QStringLiteral("Diseño"));
    ribbon_->SetContext(tabla, QStringLiteral("Herramientas de tabla"));
    // The table tab stays hidden until the selection is found inside a table.
    ribbon_->SetTabVisible(tabla, false);

    RibbonGroup* edicion = inicio->AddGroup(QStringLiteral("dxBarEdicion"), QStringLiteral("Edición"));
    edicion->AddAction(Action("ActionPaste"));
    for (const char* name : {"ActionCut", "ActionCopy", "ActionSelectAll", "ActionDelete", "ActionUndo", "ActionRedo"})
        edicion->AddSmallAction(Action(name));

    RibbonGroup* texto = inicio->AddGroup(QStringLiteral("dxBarTexto"), QStringLiteral("Texto"));
    cmbFont_ = new QFontComboBox;
    cmbFont_->setObjectName(QStringLiteral("cmbFont"));
    cmbFont_->setEditable(false);
    cmbFontSize_ = new QComboBox;
    cmbFontSize_->setObjectName(QStringLiteral("cmbFontSize"));
    // Sizes 1 to 7 are the values of the document's FontSize command; each sits at index size - 1.
    for (int size = 1; size <= 7; ++size) cmbFontSize_->addItem(QString::number(size));
    texto->AddWidget(cmbFont_);
    texto->AddWidget(cmbFontSize_);
    // Both combos run their command only for the user's change, not while showRibbonState sets
    // them.
    connect(cmbFont_, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        if (!updating_) ExecDocumentCommand(CppWebBrowser1, QStringLiteral("FontName"), false, font.family());
    });
    connect(cmbFontSize_, &QComboBox::currentTextChanged, this, [this](const QString& size) {
        if (!updating_) ExecDocumentCommand(CppWebBrowser1, QStringLiteral("FontSize"), false, size);
    });
    const auto galleryButton = [](const char* name, const char* caption) {
        auto* button = new QToolButton;
        button->setObjectName(QString::fromLatin1(name));
        button->setText(QString::fromUtf8(caption));
        button->setToolTip(QString::fromUtf8(caption));
        button->setAutoRaise(true);
        return button;
    };
    auto* fontColor = galleryButton("rgiFontColor", "Color de fuente");
    auto* paraColor = galleryButton("rgiParaColor", "Color de párrafo");
    auto* fontTheme = galleryButton("rgiColorTheme", "Combinación de colores");
    auto* paraTheme = galleryButton("rgiColorThemePara", "Combinación de colores");
    auto* colourRow = new QWidget;
    auto* colourLayout = new QHBoxLayout(colourRow);
    colourLayout->setContentsMargins(0, 0, 0, 0);
    colourLayout->setSpacing(1);
    for (QToolButton* b : {fontColor, fontTheme, paraColor, paraTheme}) colourLayout->addWidget(b);
    texto->AddWidget(colourRow);
    const auto translate = [this](const QString& text) {
        return environment_.translate ? environment_.translate(text) : text;
    };
    fontColors_ = new TColorPickerController(fontColor, fontTheme, translate);
    paraColors_ = new TColorPickerController(paraColor, paraTheme, translate);
    fontColors_->ColorChanged = [this](TColorPickerController& c) {
        if (!updating_) ExecDocumentCommand(CppWebBrowser1, QStringLiteral("ForeColor"), false, ColorToCommandValue(c.Color()));
    };
    paraColors_->ColorChanged = [this](TColorPickerController& c) {
        if (!updating_) ExecDocumentCommand(CppWebBrowser1, QStringLiteral("BackColor"), false, ColorToCommandValue(c.Color()));
    };
    for (const char* name : {"ActionBold", "ActionItalic", "ActionUnderline", "ActionStrikeThrough",
                             "ActionJustifyLeft", "ActionJustifyCenter", "ActionJustifyRight",
                             "ActionOutdent", "ActionIndent", "ActionInsertUnorderedList", "ActionInsertOrderedList"})
        texto->AddSmallAction(Action(name));

    RibbonGroup* opciones = inicio->AddGroup(QStringLiteral("BarEmailOpciones"), QStringLiteral("Opciones"));
    opciones->AddAction(addAction("dxBarButtonAdjuntar", "Adjuntar archivo", [this] { attachFile(); }));
    dxBarButtonImportanciaAlta = addAction("dxBarButtonImportanciaAlta", "Importancia alta", [] {});
    dxBarButtonImportanciaBaja = addAction("dxBarButtonImportanciaBaja", "Baja importancia", [] {});
    dxBarButtonConfirmar = addAction("dxBarButtonConfirmar", "Confirmación de lectura", [] {});
    auto* importance = new QActionGroup(this);
    // High and low importance exclude each other, but both may be off; Confirmar is checked on its
    // own.
    importance->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* a : {dxBarButtonImportanciaAlta, dxBarButtonImportanciaBaja, dxBarButtonConfirmar}) {
        a->setCheckable(true);
        if (a != dxBarButtonConfirmar) importance->addAction(a);
        opciones->AddSmallAction(a)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }

    RibbonGroup* insertar = inicio->AddGroup(QStringLiteral("dxBarInsertar"), QStringLiteral("Insertar"));
    insertar->AddAction(addAction("dxBarButtonInsertImage", "Insertar imagen", [this] { insertImage(); }));
    insertar->AddAction(Action("ActionInsertHorizontalRule"));
    // The shared action gets a longer caption where the Insertar group shows it.
    Action("ActionInsertHorizontalRule")->setText(QStringLiteral("Insertar línea horizontal"));
    insertar->AddAction(addAction("dxBarButtonInsertLink", "Insertar enlace", [this] { insertLink(); }));
    insertar->AddAction(addAction("dxBarLargeButtonInsertTable", "Insertar tabla", [this] { insertTable(); }));

    // The memo's own commands act only while the memo has the focus.
    RibbonGroup* memo = html->AddGroup(QStringLiteral("dxBarEditing"), QStringLiteral("Editing "));
    // Each entry gives an object name, a caption, a key and what the action does to the memo.
    const struct { const char* name; const char* caption; QKeySequence keys; std::function<void()> run; } kMemo[] = {
        {"dxBarButtonMemoPegar", "Pegar", QKeySequence::Paste, [this] { cxMemoHTML->paste(); }},
        {"dxBarButtonMemoCortar", "Cortar", QKeySequence::Cut, [this] { cxMemoHTML->cut(); }},
        {"dxBarButtonMemoCopiar", "Copiar", QKeySequence::Copy, [this] { cxMemoHTML->copy(); }},
        {"dxBarButtonMemoSeleccionar", "Seleccionar", QKeySequence::SelectAll, [this] { cxMemoHTML->selectAll(); }},
        {"dxBarButtonMemoEliminar", "Eliminar", QKeySequence(Qt::Key_Delete), [this] { cxMemoHTML->textCursor().removeSelectedText(); }},
        {"dxBarButtonMemoDeshacer", "Deshacer", QKeySequence::Undo, [this] { cxMemoHTML->undo(); }},
    };
    for (const auto& m : kMemo) {
        QAction* action = addAction(m.name, m.caption, m.run);
        action->setShortcut(m.keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        cxMemoHTML->addAction(action);
        memo->AddAction(action);
    }

    tabla->AddGroup(QStringLiteral("dxBarTabla"), QStringLiteral("Tabla"))
        ->AddAction(addAction("dxBarLargeButton8", "Propiedades", [this] { tableProperties(); }));
    // Each table action hands its TableCommand to RunTableCommand for the view.
    const auto tableAction = [this](const char* name, const char* caption, TableCommand command) {
        return addAction(name, caption, [this, command] { RunTableCommand(CppWebBrowser1, command); });
    };
    RibbonGroup* filas = tabla->AddGroup(QStringLiteral("dxBarFilasColumnas"), QStringLiteral("Filas y columnas"));
    filas->AddAction(tableAction("dxBarLargeButton2", "Insertar arriba", TableCommand::InsertRowAbove));
    filas->AddAction(tableAction("dxBarLargeButton3", "Insertar debajo", TableCommand::InsertRowBelow));
    filas->AddAction(tableAction("dxBarLargeButton4", "Insertar a la izquierda", TableCommand::InsertColumnLeft));
    filas->AddAction(tableAction("dxBarLargeButton5", "Insertar a la derecha", TableCommand::InsertColumnRight));
    RibbonGroup* eliminar = tabla->AddGroup(QStringLiteral("dxBarEliminar"), QStringLiteral("Eliminar"));
    eliminar->AddAction(tableAction("dxBarLargeButton6", "Eliminar fila actual", TableCommand::DeleteRow));
    eliminar->AddAction(tableAction("dxBarLargeButton7", "Eliminar columna actual", TableCommand::DeleteColumn));
    eliminar->AddAction(tableAction("dxBarLargeButton9", "Eliminar tabla", TableCommand::DeleteTable));

    QAction* nuevo = addAction("dxBarButtonNuevo", "&Nuevo", [this] { newDocument(); });
    QAction* abrir = addAction("dxBarButtonAbrir", "&Abrir", [this] { openDocument(); });
    QAction* guardar = addAction("dxBarButtonGuardar", "&Guardar", [this] { saveDocument(); });
    QAction* imprimir = addAction("dxBarButtonImprimir", "&Imprimir", [this] { printDocument(); });
    QAction* salir = addAction("dxBarButtonExit", "Salir", [this] { reject(); });
    // The application menu and the quick access bar share the same file actions.
    ribbon_->ApplicationMenu()->addActions({nuevo, abrir, guardar, imprimir, salir});
    ribbon_->QuickAccess()->setObjectName(QStringLiteral("BarManagerBarQAT"));
    ribbon_->QuickAccess()->addActions({nuevo, abrir, guardar});

    // Each tab change passes through tabChanging, which moves markup between the memo and the
    // view.
    connect(ribbon_, &Ribbon::TabChanging, this, &TFormHTMLMain::tabChanging);
}

void TFormHTMLMain::setVisible(bool visible) {
    // A window of its own that the screen cannot hold whole fills the screen instead. This is
    // decided before it shows: once the show event goes out, the program's rule that keeps
    // windows on screen has already cut it down to the screen's width.
    if (visible && !isVisible() && isWindow() && !parentWidget() && screen() &&
        frameGeometry().width() > screen()->availableGeometry().width())
        setWindowState(windowState() | Qt::WindowMaximized);
    QDialog::setVisible(visible);
}

void TFormHTMLMain::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Every show event calls FormActivate, which does its work only the first time.
    FormActivate();
}

void TFormHTMLMain::FormActivate() {
    if (activated_) return;
    activated_ = true;
    // PendingHtml is read only here, at the first show; an empty one leaves the view as it is.
    if (!PendingHtml.isEmpty()) SetBrowserHtml(CppWebBrowser1, PendingHtml);
    // The engine's own widget takes the keys, once the view has a page.
    if (QWidget* keys = CppWebBrowser1->focusProxy()) keys->installEventFilter(this);
    // The snapshot reject() compares against. It is taken after the document is set, so the loaded
    // message counts as unchanged.
    openedMessage_ = messageAsShown();
    FocusDocument();
}

// In a table Tab goes to the next cell (Shift+Tab to the previous), as in a word processor,
// instead of typing a tab into the cell.
bool TFormHTMLMain::eventFilter(QObject* watched, QEvent* event) {
    // In source mode the keys are left alone.
    if (event->type() == QEvent::KeyPress && !sourceMode_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        // Tab with Ctrl or Alt is left to others. When MoveToCell reports no move, such as outside
        // a table, the key goes on to the engine.
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
            MoveToCell(CppWebBrowser1, back ? CellStep::Previous : CellStep::Next))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Six texts (To, CC, BCC, subject, attachments and body), compared as a whole by reject().
QStringList TFormHTMLMain::messageAsShown() {
    return {EditPara->currentText(), EditCC->currentText(), EditBCC->currentText(), EditAsunto->text(),
            EditAdjunto->text(), BodyText()};
}

// A message the user wrote is not thrown away by one click: "Salir", the window's close
// button and Escape ask first. Embedded, the composer is part of another window, which
// decides on its own closing.
void TFormHTMLMain::reject() {
    if (!isWindow()) return;
    // Until the opened message is taken (its document still loading) nothing was changed.
    const bool changed = !openedMessage_.isEmpty() && messageAsShown() != openedMessage_;
    // Only "Yes" discards; "No" and "Cancel" both keep the window open. A message flagged by
    // HoldsUnsentMessage asks even when nothing changed.
    if ((changed || HoldsUnsentMessage) &&
        ShowMessageDlg(tr_("El mensaje no se ha enviado. ¿Desea salir y descartarlo?"), MsgKind::Confirmation,
                       MsgButtons::YesNoCancel) != mrYes)
        return;
    QDialog::reject();
}

void TFormHTMLMain::FocusDocument() {
    // A disabled view, in source mode or while the memo shows, does not take the focus.
    if (CppWebBrowser1->isEnabled()) CppWebBrowser1->setFocus();
}

// In source mode the memo alone holds the body, the visual editor's tab and printing are off, and
// the HTML tab takes the first tab's name and place.
void TFormHTMLMain::SetVisualMode(bool visual) {
    sourceMode_ = !visual;
    Action("dxBarButtonImprimir")->setEnabled(visual);
    ribbon_->SetTabVisible(Tab("dxRibbonEditor"), visual);
    ribbon_->SetTabCaption(Tab("dxRibbon1TabHTML"), visual ? tr_("Código HTML") : tr_("Inicio"));
    if (!visual) ribbon_->SetActiveTab(Tab("dxRibbon1TabHTML"));
    cxMemoHTML->setVisible(!visual);
    CppWebBrowser1->setVisible(visual);
    CppWebBrowser1->setEnabled(visual);
    // A fixed-pitch font suits reading markup.
    if (!visual) cxMemoHTML->setFont(QFont(QStringLiteral("Consolas"), 11));
}

void TFormHTMLMain::tabChanging(RibbonTab* from, RibbonTab* to) {
    // In source mode the memo stays shown whatever tab is chosen.
    if (sourceMode_ || !to) return;
    RibbonTab* html = Tab("dxRibbon1TabHTML");
    // Whatever tab the user goes to, an edit made in the memo reaches the document first.
    if (from == html) applyMemoToEditor();
    const bool memo = to == html;
    // The memo is hidden only after applyMemoToEditor, which does nothing once the memo is hidden.
    cxMemoHTML->setVisible(memo);
    CppWebBrowser1->setVisible(!memo);
    CppWebBrowser1->setEnabled(!memo);
    if (memo) {
        // lastHtml_ holds the markup the memo was filled with, so leaving the memo unedited does
        // not reload the document.
        lastHtml_ = GetBrowserHtml(CppWebBrowser1);
        cxMemoHTML->setPlainText(lastHtml_);
    }
}

void TFormHTMLMain::applyMemoToEditor() {
    if (sourceMode_ || !cxMemoHTML->isVisible()) return;
    const QString text = cxMemoHTML->toPlainText();
    // Unchanged text leaves the document alone.
    if (text == lastHtml_) return;
    lastHtml_ = text;
    SetBrowserHtml(CppWebBrowser1, text);
}

QString TFormHTMLMain::BodyText() {
    // In source mode the memo's text is the body; otherwise memo edits are applied first, so the
    // body read is the latest.
    if (sourceMode_) return cxMemoHTML->toPlainText();
    applyMemoToEditor();
    return GetBrowserHtml(CppWebBrowser1);
}

void TFormHTMLMain::UpdateRibbonState() {
    // Skips while a previous query is unanswered, in source mode, and while the view is hidden
    // behind the memo.
    if (querying_ || sourceMode_ || !CppWebBrowser1->isVisible()) return;
    querying_ = true;
    // The answer comes back later; the QPointer keeps the callback from touching a form already
    // destroyed.
    QPointer<TFormHTMLMain> self(this);
    CppWebBrowser1->page()->runJavaScript(StateScript(), QWebEngineScript::ApplicationWorld,
                                          [self](const QVariant& state) {
                                              if (!self) return;
                                              // querying_ is cleared on the answer, so the next
                                              // tick can ask again.
                                              self->querying_ = false;
                                              self->showRibbonState(state);
                                          });
}

void TFormHTMLMain::showRibbonState(const QVariant& answer) {
    const QVariantMap state = answer.toMap();
    // A null answer (no body yet) converts to an empty map and changes nothing.
    if (state.isEmpty()) return;
    // updating_ keeps the combos and pickers from sending their new values back as commands.
    updating_ = true;
    const QString family = FontFamilyFromCommand(state.value(QStringLiteral("fontName")).toString());
    if (!family.isEmpty()) cmbFont_->setCurrentFont(QFont(family));
    if (const auto colour = ColorFromCommand(state.value(QStringLiteral("foreColor")).toString()))
        fontColors_->SetColor(*colour);
    if (const auto colour = ColorFromCommand(state.value(QStringLiteral("backColor")).toString()))
        paraColors_->SetColor(*colour);
    bool isNumber = false;
    const int size = state.value(QStringLiteral("fontSize")).toString().toInt(&isNumber);
    // "3" selects index 2; a size that is not a number or lies outside 1 to 7 leaves the combo as
    // it is.
    if (isNumber && size >= 1 && size <= 7) cmbFontSize_->setCurrentIndex(size - 1);
    const QVariantList states = state.value(QStringLiteral("states")).toList();
    // The page's states line up with the first entries of kDocumentActions.
    for (int i = 0; i < kStatefulActions && i < states.size(); ++i)
        Action(kDocumentActions[i].name)->setChecked(states[i].toBool());
    RibbonTab* tabla = Tab("dxRibbonTabTabla");
    const bool table = state.value(QStringLiteral("table")).toBool();
    // On leaving a table, the ribbon moves off its tab before the tab is hidden.
    if (!table && ribbon_->ActiveTab() == tabla) ribbon_->SetActiveTab(Tab("dxRibbonEditor"));
    ribbon_->SetTabVisible(tabla, table);
    updating_ = false;
}

void TFormHTMLMain::send() {
    const QString body = BodyText();
    // An empty body from the visual editor means it could not be read; in source mode an empty
    // body is allowed.
    if (!sourceMode_ && body.isEmpty()) {
        ShowMessageDlg(tr_("No se puede leer el mensaje del editor."), MsgKind::Error, MsgButtons::Ok);
        return;
    }
    // A name typed in place of an address goes to its contact; one several contacts hold
    // waits for the user's choice.
    for (ContactLookupBox* list : addressLists_)
        if (QString error; !list->NamesAsAddresses(error)) {
            // The first list whose names cannot all be resolved stops the send and shows that
            // list's message.
            ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
            return;
        }
    // The body is kept in SentBody before the dialog closes as accepted.
    SentBody = body;
    accept();
}

void TFormHTMLMain::newDocument() {
    // Clears only the view the user is working in.
    if (sourceMode_) cxMemoHTML->clear();
    else SetBrowserHtml(CppWebBrowser1, kNewDocument);
}

void TFormHTMLMain::openDocument() {
    // Source mode opens text files; the visual editor opens any file.
    const QString name = AskOpenFileName(this, tr_("Abrir"), sourceMode_ ? tr_("Archivos de texto") + QStringLiteral(" (*.txt)")
                                                                          : tr_("Todos los archivos") + QStringLiteral(" (*)"));
    if (name.isEmpty()) return;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessageDlg(tr_("No se puede abrir el archivo."), MsgKind::Error, MsgButtons::Ok);
        return;
    }
    // Decoded by the charset its META tag names.
    const QString text = DecodeDocument(file.readAll());
    if (sourceMode_) {
        cxMemoHTML->setPlainText(text);
        return;
    }
    SetBrowserHtml(CppWebBrowser1, text);
    // Pictures named relative to the file point at it, so the editor shows what the file shows.
    const QString folder = QFileInfo(name).absolutePath();
    // Images with no src, with a scheme such as http: or data:, or with an absolute path are left
    // alone; the rest become file URLs under the opened file's folder, each segment escaped. The
    // folder goes in as a JSON string literal: the array ["/home/u/mail"] with its brackets cut
    // off leaves "/home/u/mail", with quotes and escapes included.
    RunDocumentScript(CppWebBrowser1, QStringLiteral(
        "(function(base){ document.querySelectorAll('img').forEach(function(img){"
        "  var src = img.getAttribute('src');"
        "  if (!src || /^[a-z][a-z0-9+.-]*:/i.test(src) || src.charAt(0) == '/') return;"
        "  var path = base + '/' + decodeURI(src);"
        "  img.setAttribute('src', 'file://' + path.split('/').map(encodeURIComponent).join('/'));"
        "}); })(%1)").arg(QString::fromUtf8(QJsonDocument(QJsonArray{folder}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)));
}

void TFormHTMLMain::saveDocument() {
    const QString text = BodyText();
    // The source is text; the visual editor's document is a web page.
    const QString name = AskSaveFileNameOfKind(this, tr_("Guardar"), QString(),
                                               sourceMode_ ? tr_("Archivos de texto") + QStringLiteral(" (*.txt)")
                                                           : tr_("Todos los archivos") + QStringLiteral(" (*)"),
                                               sourceMode_ ? QStringLiteral("txt") : QStringLiteral("html"));
    if (name.isEmpty()) return;
    QString error;
    // Written as UTF-8 through WriteFileReplacing; a failure is reported with the file's name.
    if (!WriteFileReplacing(name, text.toUtf8(), error)) ShowFileNotWritten(name, error);
}

void TFormHTMLMain::printDocument() {
    // Memo edits reach the document before it is printed.
    applyMemoToEditor();
    QPrinter printer;
    // Without a printer the user is told and may write the PDF instead.
    if (!PrinterAvailable()) {
        const QString name = OfferPdfWithoutPrinter()
                                 ? AskSaveFileNameOfKind(this, tr_("Exportar"), QString(), QStringLiteral("PDF (*.pdf)"),
                                                         QStringLiteral("pdf"))
                                 : QString();
        // Declining the PDF, or its file name, ends printing.
        if (name.isEmpty()) return;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(name);
    } else if (!(environment_.askPrinter ? environment_.askPrinter(this, printer)
                                         : QPrintDialog(&printer, this).exec() == QDialog::Accepted)) {
        return;
    }
    // The wait ends when the engine reports the job finished or after 20 seconds, whichever comes
    // first, and the form keeps handling events meanwhile.
    QEventLoop loop;
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    // To a PDF file the engine writes its own PDF, whose text a reader can search and copy;
    // a printer gets the pages drawn.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        connect(CppWebBrowser1->page(), &QWebEnginePage::pdfPrintingFinished, &loop, &QEventLoop::quit);
        CppWebBrowser1->page()->printToPdf(printer.outputFileName(), printer.pageLayout());
    } else {
        connect(CppWebBrowser1, &QWebEngineView::printFinished, &loop, &QEventLoop::quit);
        CppWebBrowser1->print(&printer);
    }
    loop.exec();
}

void TFormHTMLMain::attachFile() {
    const QString name = AskOpenFileName(this, tr_("Adjuntar archivo"),
                                         tr_("Todos los archivos") + QStringLiteral(" (*)"));
    if (name.isEmpty()) return;
    // Names are joined with ";", the separator the send splits the list on.
    QString list = EditAdjunto->text();
    if (!list.isEmpty()) list += QLatin1Char(';');
    EditAdjunto->setText(list + name);
}

void TFormHTMLMain::insertImage() {
    const QString name = AskOpenFileName(this, tr_("Insertar imagen"),
                                         tr_("Imágenes") + QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.bmp *.svg)"));
    if (name.isEmpty()) return;
    // The picture goes in as a file URL; at send time, file URLs are what become related parts
    // referred to by "cid:".
    ExecDocumentCommand(CppWebBrowser1, QStringLiteral("InsertImage"), true, FileUrl(name));
    FocusDocument();
}

void TFormHTMLMain::insertLink() {
    std::optional<QString> address;
    if (environment_.askLink) {
        address = environment_.askLink(this, tr_("Insertar enlace"));
    } else {
        bool ok = false;
        const QString text = QInputDialog::getText(this, tr_("Insertar enlace"), tr_("Dirección:"),
                                                   QLineEdit::Normal, QStringLiteral("http://"), &ok);
        if (ok) address = text;
    }
    // Cancelling, or an address of only spaces, inserts nothing; the address goes in trimmed.
    if (!address || address->trimmed().isEmpty()) return;
    ExecDocumentCommand(CppWebBrowser1, QStringLiteral("CreateLink"), true, address->trimmed());
    FocusDocument();
}

void TFormHTMLMain::insertTable() {
    TFormHTMLTable dialog(this);
    if (environment_.translateForm) environment_.translateForm(&dialog);
    if (dialog.exec() != QDialog::Accepted) return;
    FocusDocument();
    // The view gets the focus before the markup is inserted and the cursor is moved into the
    // table.
    InsertHtmlAtSelection(CppWebBrowser1, dialog.Markup());
    MoveToCell(CppWebBrowser1, CellStep::First);   // the new table is typed into from its start
    // The table tab is shown at once rather than at the next state query.
    ribbon_->SetTabVisible(Tab("dxRibbonTabTabla"), true);
    ribbon_->SetActiveTab(Tab("dxRibbonTabTabla"));
}

void TFormHTMLMain::tableProperties() {
    const auto properties = ReadTableProperties(CppWebBrowser1);
    // When no table's properties can be read, no dialog opens.
    if (!properties) return;
    TFormHTMLTable dialog(this);
    if (environment_.translateForm) environment_.translateForm(&dialog);
    dialog.ShowProperties(*properties);
    if (dialog.exec() != QDialog::Accepted) return;
    // Properties() leaves out colours the table lacked and the user did not choose.
    WriteTableProperties(CppWebBrowser1, dialog.Properties());
}

void TFormHTMLMain::SetAddressQuery(Connection* contacts) {
    // Lookups from an earlier call are deleted first, so calling again replaces them; a null
    // connection leaves the fields without lookup.
    for (ContactLookupBox* list : addressLists_) delete list;
    addressLists_.clear();
    if (!contacts) return;
    // Each contact is offered as "address (name)", the form the send strips back to the bare
    // address.
    const auto item = [](const FoundContact& contact) { return contact.email + QStringLiteral(" (") + contact.name + u')'; };
    for (QComboBox* field : {EditPara, EditCC, EditBCC})
        addressLists_.push_back(new ContactLookupBox(field, contacts, ContactLookup::Among::AllContacts,
                                                     ContactLookup::Matching::NameOrEmail, item));
}
