/*
 * Edits one note record: a data-bound rich-text editor shows the record's "RTF" field, and a
 * contact box and a picker set its "ID_CONTACTOS" field. DataSourceMaster ties them together: on
 * each change of dataset the editor is rebound and the contact name shown again, as it is after
 * later edits of the contact key. showEvent reads EditMode to switch between editing and a
 * read-only delete confirmation offering only "Eliminar". Every close passes through done, which
 * compares the text with the copy taken at showing, then FormCloseQuery, which checks the contact
 * and stamps "Fecha".
 */
#include "notes/UnitFormArticulos.h"

#include "notes/FindReplaceDialog.h"
#include "contacts/ContactLookupBox.h"
#include "shell/MessageDlg.h"
#include "notes/RichTextCommands.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Connection.h"
#include "platform/data/TDataSource.h"
#include "platform/data/Dataset.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/RepositoryText.h"
#include "platform/shell/CommandIcons.h"
#include "platform/shell/KeyboardLocks.h"
#include "platform/shell/Ribbon.h"
#include "ui_FormArticulos.h"

#include <QAction>
#include <QComboBox>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TFormArticulos::TFormArticulos(QWidget* owner, Connection& contacts, const std::function<void(QWidget*)>& translate)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormArticulos>()), contacts_(contacts) {
    ui_->setupUi(this);
    // A replaceable clock; FormCloseQuery stamps "Fecha" with its result.
    Now = [] { return QDateTime::currentDateTime(); };
    DataSourceMaster = new TDataSource(QStringLiteral("DataSourceMaster"), this);
    // Put into EditorPlace through a zero-margin layout so it fills the panel.
    richEdit_ = new DbRichEdit(ui_->EditorPlace);
    richEdit_->setObjectName(QStringLiteral("RichEdit"));
    auto* place = new QVBoxLayout(ui_->EditorPlace);
    place->setContentsMargins(0, 0, 0, 0);
    place->addWidget(richEdit_);
    richEdit_->Editor()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Created before the menu handler, CreateBars and the status panels, which all use it.
    commands_ = new RichTextCommands(richEdit_->Editor(), this);
    // The editor's own menu, with the spelling items first when spell checking is on.
    richEdit_->Editor()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(richEdit_->Editor(), &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        // Built fresh on each request and deleted on close, so spelling items from an earlier
        // click never remain.
        QMenu* menu = richEdit_->Editor()->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        commands_->AddSpellingItems(*menu, position);
        menu->popup(richEdit_->Editor()->viewport()->mapToGlobal(position));
    });
    // Must run before the connect loop below, which reads delete_, made by CreateBars.
    CreateBars();
    for (int index = 0; index < 4; ++index) {
        if (index == 3) ui_->StatusBar->addWidget(new KeyboardLocksPanel(this));   // CAPS NUM SCRL before INS
        ui_->StatusBar->addWidget(commands_->StatusPanel(index), index == 1 ? 1 : 0);
    }
    // Hidden until a caller turns it on through ShowCaptionPanel.
    ui_->pnlCaption->hide();
    contactBox_ = new ContactLookupBox(ui_->cxDBLookupComboBoxNombre, &contacts_, ContactLookup::Among::AllContacts);
    connect(DataSourceMaster, &TDataSource::dataSetChanged, this, [this](Dataset* dataset) {
        // Rebound on every change of dataset, including a change to none.
        richEdit_->Bind(DataSourceMaster, QStringLiteral("RTF"));
        if (dataset)
            connect(dataset, &Dataset::fieldChanged, this, [this, dataset](int field) {
                // Only a change to the contact key redraws the name; the field name is compared
                // without regard to case.
                if (dataset->field(field)->name().compare(QStringLiteral("ID_CONTACTOS"), Qt::CaseInsensitive) == 0)
                    ShowContact();
            });
        ShowContact();
    });
    // activated fires on a user's choice, not when ShowContact sets the text.
    connect(ui_->cxDBLookupComboBoxNombre, &QComboBox::activated, this, &TFormArticulos::ContactChosen);
    // Through an action, so the translation reaches the button's tooltip.
    auto* pickContact = new QAction(CommandIcon(QStringLiteral("ContactButton")), QStringLiteral("Contactos"), this);
    connect(pickContact, &QAction::triggered, this, &TFormArticulos::ContactButtonClick);
    contactButton_ = new QToolButton(ui_->pnlCaption);
    contactButton_->setObjectName(QStringLiteral("ContactButton"));
    contactButton_->setDefaultAction(pickContact);
    ui_->LayoutCaption->addWidget(contactButton_);
    // Save and Eliminar both accept; which of the two shows depends on EditMode, applied in
    // showEvent.
    for (QAction* save : {commands_->Action(QStringLiteral("dxBarButtonSave")), delete_})
        connect(save, &QAction::triggered, this, &QDialog::accept);
    if (translate) {
        translate(this);
        translate(commands_->FindDialog());
        translate(commands_->ReplaceDialog());
    }
}

TFormArticulos::~TFormArticulos() = default;

void TFormArticulos::CreateBars() {
    auto action = [this](const char* name) { return commands_->Action(QString::fromLatin1(name)); };
    // Hidden until showEvent finds the form opened to delete.
    delete_ = new QAction(CommandIcon(QStringLiteral("dxBarLargeButtonDelete")), QStringLiteral("Eliminar"), this);
    delete_->setObjectName(QStringLiteral("dxBarLargeButtonDelete"));
    delete_->setVisible(false);
    auto* ribbon = new ::Ribbon(ui_->Bars);
    ribbon->setObjectName(QStringLiteral("Ribbon"));
    RibbonTab* tab = ribbon->AddTab(QStringLiteral("RibbonTabInicio"), QStringLiteral("Inicio"));
    RibbonGroup* file = tab->AddGroup(QStringLiteral("RibbonGroupArchivo"), QStringLiteral("Archivo"));
    file->AddAction(action("dxBarButtonSave"));
    file->AddAction(delete_);
    file->AddAction(action("dxBarButtonPrint"));
    RibbonGroup* font = tab->AddGroup(QStringLiteral("RibbonGroupFuente"), QStringLiteral("Fuente"));
    font->AddWidget(commands_->FontNameBox());
    font->AddWidget(commands_->FontSizeBox());
    font->AddWidget(commands_->FontColorBox());
    font->AddAction(action("dxBarButtonFont"));
    RibbonGroup* paragraph = tab->AddGroup(QStringLiteral("RibbonGroupParrafo"), QStringLiteral("Párrafo"));
    for (const char* name : {"dxBarButtonBullets", "dxBarButtonBold", "dxBarButtonItalic", "dxBarButtonUnderline",
                             "dxBarButtonAlignLeft", "dxBarButtonCenter", "dxBarButtonAlignRight"})
        paragraph->AddAction(action(name));
    RibbonGroup* clipboard = tab->AddGroup(QStringLiteral("RibbonGroupPortapapeles"), QStringLiteral("Portapapeles"));
    for (const char* name : {"dxBarButtonPaste", "dxBarButtonCut", "dxBarButtonCopy", "dxBarButtonSelectAll"})
        clipboard->AddAction(action(name));
    for (const char* name : {"dxBarButtonOpen", "dxBarButtonSave", "dxBarButtonUndo", "dxBarButtonFind", "dxBarButtonReplace"})
        ribbon->QuickAccess()->addAction(action(name));
    QMenu* menu = ribbon->ApplicationMenu();
    for (const char* name : {"dxBarButtonNew", "dxBarButtonOpen", "dxBarButtonSaveAs", "dxBarButtonPrint", "dxBarButtonExit"})
        menu->addAction(action(name));
    // A menu is a window of its own, which the window's translation passes over.
    QMenu* recent = menu->addMenu(RepositoryText(QStringLiteral("Documentos recientes")));
    recent->setObjectName(QStringLiteral("ApplicationMenuExtraPane"));
    // Refilled each time it opens, so it lists the documents as they are at that moment.
    connect(recent, &QMenu::aboutToShow, this, [this, recent] {
        recent->clear();
        for (const QString& path : commands_->RecentDocuments())
            recent->addAction(path, this, [this, path] { commands_->OpenDocument(path); });
    });
    auto* layout = new QVBoxLayout(ui_->Bars);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ribbon);
}

QTextEdit* TFormArticulos::GetRichEdit() const { return richEdit_->Editor(); }
QWidget* TFormArticulos::pnlCaption() const { return ui_->pnlCaption; }
QComboBox* TFormArticulos::ContactBox() const { return ui_->cxDBLookupComboBoxNombre; }
void TFormArticulos::ShowCaptionPanel(bool on) { ui_->pnlCaption->setVisible(on); }

// The note's contact by name: one row read by its key, however many contacts there are.
void TFormArticulos::ShowContact() {
    Dataset* dataset = DataSourceMaster->dataSet();
    // With no dataset the lookup gets an empty QVariant.
    const QString name = contactBox_->Lookup().NameOf(dataset ? dataset->value(QStringLiteral("ID_CONTACTOS")) : QVariant());
    QComboBox* box = ui_->cxDBLookupComboBoxNombre;
    // Keeps the chosen item when its name already matches, as right after ContactChosen wrote its
    // key.
    if (box->currentText() == name) return;   // the item just taken from the list stays current
    // The box's signals are held back while its index and text change, so no handler reacts to
    // this redisplay.
    const QSignalBlocker quiet(box);
    // No item stays selected; the name shows as text only.
    box->setCurrentIndex(-1);
    box->setEditText(name);
}

void TFormArticulos::ContactChosen(int index) {
    // Writes the chosen item's data as the contact key; the fieldChanged connection then calls
    // ShowContact.
    if (Dataset* dataset = DataSourceMaster->dataSet())
        dataset->setValue(QStringLiteral("ID_CONTACTOS"), ui_->cxDBLookupComboBoxNombre->itemData(index));
}

void TFormArticulos::ContactButtonClick() {
    Dataset* dataset = DataSourceMaster->dataSet();
    // Needs both the main window to centre on and a record to write to.
    if (!FormMain || !dataset) return;
    auto* picker = new TBrimDBFormListClientes(FormMain);
    picker->hide();
    picker->resize(696, 480);
    // Resized first so rect() has the final size, and the picker's centre then lands on the main
    // window's centre.
    picker->move(FormMain->geometry().center() - picker->rect().center());
    picker->ChooseOnShow(dataset->value(QStringLiteral("ID_CONTACTOS")));
    if (picker->exec() == QDialog::Accepted) {
        dataset->setValue(QStringLiteral("ID_CONTACTOS"), picker->QueryMaster->value(QStringLiteral("ID_CONTACTOS")));
        ShowContact();   // read afresh: a contact added in the picker has its name
    }
    // Deleted whatever the outcome; QueryMaster is read only before this.
    delete picker;
}

void TFormArticulos::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // shownText_ is the text done compares against when closing.
    if (!event->spontaneous()) shownText_ = richEdit_->Editor()->toHtml();   // not on a restore from the task bar
    // EditMode 3 is the mode this form treats as deleting.
    const bool deleting = EditMode == 3;
    // A ribbon button stays on screen when its action hides, so the button goes too.
    for (QAction* action : {delete_, commands_->Action(QStringLiteral("dxBarButtonSave"))}) {
        // With deleting true only delete_ shows, otherwise only Save: EditMode 3 hides Save and
        // shows Eliminar.
        const bool shown = (action == delete_) == deleting;
        action->setVisible(shown);
        // The ribbon's button for an action is the child named after it plus "Button".
        if (auto* button = findChild<QToolButton*>(action->objectName() + QStringLiteral("Button"))) button->setVisible(shown);
    }
    ui_->cxDBLookupComboBoxNombre->setEnabled(!deleting);
    contactButton_->defaultAction()->setEnabled(!deleting);
    richEdit_->SetReadOnly(deleting);
    richEdit_->setEnabled(!deleting);
    // Everything that could change the note is turned off while deleting.
    commands_->EnableEditing(!deleting);
    // A note shown to be deleted waits on its "Eliminar", which Enter confirms, as the other
    // forms wait on their OK.
    if (deleting)
        if (auto* button = findChild<QToolButton*>(delete_->objectName() + QStringLiteral("Button"))) {
            // Made focusable so it can take the focus and with it the Enter press.
            button->setFocusPolicy(Qt::StrongFocus);
            // Once shown and active: the window system's activation places the focus too.
            QTimer::singleShot(0, button, [button] { button->setFocus(Qt::OtherFocusReason); });
        }
}

void TFormArticulos::keyPressEvent(QKeyEvent* event) {
    // In delete mode Return and Enter confirm through delete_, which accepts; every other key gets
    // the dialog's own handling.
    if (EditMode == 3 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        delete_->trigger();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormArticulos::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // On becoming the active window the commands refresh from the editor.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) commands_->RichEditChange();
}

bool TFormArticulos::FormCloseQuery(int result) {
    // A delete is neither checked nor stamped.
    if (EditMode == 3) return true;
    Dataset* dataset = DataSourceMaster->dataSet();
    if (result == QDialog::Accepted && dataset) {
        const QVariant kept = dataset->value(QStringLiteral("ID_CONTACTOS"));
        QVariant key;
        // A typed name that TypedContact cannot resolve keeps the form open.
        if (!contactBox_->TypedContact(kept, key)) return false;
        // Written only when the key differs, so an unchanged contact fires no fieldChanged.
        if (key != kept) dataset->setValue(QStringLiteral("ID_CONTACTOS"), key);
    }
    // After that, an empty key means no contact was given.
    if (result == QDialog::Accepted && dataset &&
        dataset->value(QStringLiteral("ID_CONTACTOS")).toString().isEmpty()) {
        ShowMessageDlg(QStringLiteral("Debe especificar un contacto."), MsgKind::Information, MsgButtons::Ok);
        return false;
    }
    // Stamped whenever a close gets this far, accepted or not.
    if (dataset) dataset->setValue(QStringLiteral("Fecha"), Now());
    return true;
}

// Esc, the close box and "Salir" ask before a changed text is dropped: Yes keeps it as
// "Guardar" does, No drops it, Cancel keeps the window open.
void TFormArticulos::done(int result) {
    // Against the text shown, not the modified flag: a copy saved to a file is not the note.
    if (result != QDialog::Accepted && EditMode != 3 && richEdit_->Editor()->toHtml() != shownText_) {
        const int answer = AskSaveChangesBeforeClosing();
        if (answer == mrCancel) return;
        // Yes becomes an accept, so it meets the same contact check as Save and may still leave
        // the form open.
        if (answer == mrYes) result = QDialog::Accepted;
    }
    // The dialog closes only when FormCloseQuery agrees.
    if (FormCloseQuery(result)) QDialog::done(result);
}
