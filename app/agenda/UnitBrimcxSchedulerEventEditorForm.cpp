/*
 * Edits one calendar event, or one occurrence of a series, in a dialog that works on a copy of the
 * event in event_ and writes to the store only when saved. The constructor builds the ribbon,
 * contact box, attachment list and layout, then LoadEventValuesIntoControls fills them and takes a
 * snapshot of the user's own values, which Modified compares against later. OK checks what was
 * typed, then store() writes the event through storeOnce and the attachment rows from the shared
 * QueryArchivos buffer in one transaction. done and finish ask about unsaved changes and drop the
 * buffer's rows when nothing was stored. Runner and ContactPicker are static, replaceable function
 * objects through which the dialog is run and a contact is chosen.
 */
#include "agenda/UnitBrimcxSchedulerEventEditorForm.h"

#include "contacts/ContactLookupBox.h"


#include "records/CustomFields.h"
#include "shell/FileDialogs.h"
#include "records/FileInfo.h"
#include "shell/MessageDlg.h"
#include "notes/RichTextCommands.h"
#include "contacts/UnitBrimDBFormClientes.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/Field.h"
#include "platform/data/FailureReason.h"
#include "platform/data/SaveRefusal.h"
#include "platform/data/StaleWrite.h"
#include "platform/data/TableSchema.h"
#include "platform/editors/DataEditor.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/ListBoxKeys.h"
#include "platform/editors/RefusedFieldFocus.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/grid/DatasetModel.h"
#include "platform/richtext/RtfDocumentAdaptor.h"
#include "platform/richtext/RtfReader.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/scheduler/WallTime.h"
#include "platform/shell/CommandIcons.h"
#include "platform/shell/DocumentOpener.h"
#include "platform/shell/LayoutControl.h"
#include "platform/shell/Ribbon.h"
#include "platform/editors/ColumnTextLimit.h"
#include "platform/data/ColumnText.h"
#include "ui_BrimcxSchedulerEventEditorForm.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QSqlQuery>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QToolButton>

namespace {

// Four captions in the order of the event's State value: loadStandardValues selects the item at
// the clamped State, and the save writes the selected index back as State.
const char* const kShowTimeAs[] = {"Libre", "Provisional", "Ocupado", "Fuera de la oficina"};
// Reminder choices in minutes, kept as each item's data and read back with currentData. An event
// with a value missing from this list gets an extra item in loadStandardValues.
constexpr int kReminderMinutes[] = {0, 5, 10, 15, 30, 60, 120, 240, 480, 720, 1440, 2880};

// A QVariant counts as empty when it is invalid or holds a null value; the stored columns may give
// either.
bool isNull(const QVariant& value) { return !value.isValid() || value.isNull(); }

// The folder for the layout file and for attachments opened from their cards. It falls back to the
// current directory when there is no main window.
QString dataFolder() { return FormMain ? FormMain->DataPath : QDir::currentPath(); }

// A card: the file type's icon, then the name with its size.
class AttachmentDelegate : public QStyledItemDelegate {
public:
    // Holds a reference to the attachments model, so the model must live as long as the delegate.
    // Both are children of the editor form.
    AttachmentDelegate(DatasetModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

protected:
    // Each card's text and icon come from the dataset row the view row maps to through RecNoOfRow,
    // not from the model's display data. When the dataset or either column "Tamano" or "Nombre" is
    // missing, the default option is left unchanged.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        Dataset* rows = model_.GetDataset();
        if (!rows) return;
        const int recNo = model_.RecNoOfRow(index.row());
        const Field* size = rows->findField(QStringLiteral("Tamano"));
        const Field* name = rows->findField(QStringLiteral("Nombre"));
        if (!size || !name) return;
        const QString fileName = rows->valueAt(recNo, name->index()).toString();
        // The file name with its size, in the current locale's number form.
        option->text = TBrimcxSchedulerEventEditorForm::AttachmentText(fileName, rows->valueAt(recNo, size->index()));
        option->icon = QIcon(GetFileTypeIcon(fileName, true));
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = QSize(16, 16);
        option->displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    }

private:
    DatasetModel& model_;
};

}  // namespace

// The one function that shows the form. EditEvent calls it and counts the edit as done only when
// it returns QDialog::Accepted, so replacing it changes how every editor is run.
std::function<int(TBrimcxSchedulerEventEditorForm&)>& TBrimcxSchedulerEventEditorForm::Runner() {
    static std::function<int(TBrimcxSchedulerEventEditorForm&)> runner = [](TBrimcxSchedulerEventEditorForm& form) {
        return form.exec();
    };
    return runner;
}

// The contacts list, 696 by 480, centred on the main window, chooses with OK.
std::function<QVariant(QWidget*, const QVariant&)>& TBrimcxSchedulerEventEditorForm::ContactPicker() {
    // Returns the chosen contact's ID_CONTACTOS, or an invalid QVariant when the list is closed
    // without OK. The offset of 348 by 240 is half of the 696 by 480 size, which centres the list
    // on the main window.
    static std::function<QVariant(QWidget*, const QVariant&)> picker = [](QWidget*, const QVariant& current) {
        TBrimDBFormListClientes list(FormMain);
        list.setWindowFlags(Qt::Dialog);
        list.resize(696, 480);
        if (FormMain) list.move(FormMain->geometry().center() - QPoint(348, 240));
        list.ChooseOnShow(current);
        if (list.exec() != QDialog::Accepted) return QVariant();
        return list.QueryMaster->value(QStringLiteral("ID_CONTACTOS"));
    };
    return picker;
}

// Registers EditEvent as the scheduler's event editor, so every request to edit an event from the
// scheduler opens this form.
void TBrimcxSchedulerEventEditorForm::Install() {
    SchedulerEditors::Current().EventEditor = [](QWidget* owner, EventStorageView& view,
                                                 const EventOccurrence& occurrence) {
        return EditEvent(owner, view, occurrence);
    };
}

// For an occurrence or an exception the user answers first: Yes opens only this repetition, No
// opens the whole series, Cancel opens nothing and returns false. The whole series opens as the
// pattern with its own start and finish and index -1. An exception reaches it through ParentID,
// and an occurrence's event is opened directly.
bool TBrimcxSchedulerEventEditorForm::EditEvent(QWidget* owner, EventStorageView& view,
                                                const EventOccurrence& occurrence) {
    if (!occurrence.event) return false;
    bool wholeSeries = false;
    if (occurrence.type == EventType::Occurrence || occurrence.type == EventType::Exception) {
        const int answer = ShowMessageDlg(
            translate(QStringLiteral("Esta actividad se repite. ¿Desea abrir sólo esta repetición? (No: toda la serie)")),
            MsgKind::Confirmation, MsgButtons::YesNoCancel);
        if (answer == mrCancel) return false;
        wholeSeries = answer == mrNo;
    }
    EventOccurrence opened = occurrence;
    if (wholeSeries && occurrence.type == EventType::Exception) {
        // The pattern may have been deleted since the list was drawn; then nothing opens.
        const SchedulerEvent* pattern = view.Storage().GetEventByID(occurrence.event->ParentID());
        if (!pattern) return false;
        opened = {pattern, EventType::Pattern, -1, pattern->Start(), pattern->Finish()};
    } else if (wholeSeries) {
        opened = {occurrence.event, EventType::Pattern, -1, occurrence.event->Start(), occurrence.event->Finish()};
    }
    TBrimcxSchedulerEventEditorForm form(owner, view, opened, wholeSeries);
    return Runner()(form) == QDialog::Accepted;
}

// The event is copied into event_, and its ID is kept separately so that liveOccurrence can find
// the stored event again after the store has changed.
TBrimcxSchedulerEventEditorForm::TBrimcxSchedulerEventEditorForm(QWidget* owner, EventStorageView& view,
                                                                 const EventOccurrence& occurrence, bool wholeSeries)
    : QDialog(owner ? owner->window() : nullptr), ui_(new Ui::TBrimcxSchedulerEventEditorForm), view_(view),
      occurrence_(occurrence), occurrenceEventId_(occurrence.event->ID), event_(*occurrence.event),
      wholeSeries_(wholeSeries) {
    setObjectName(QStringLiteral("BrimcxSchedulerEventEditorForm"));
    ui_->setupUi(this);
    cxDBLookupComboBoxNombre = ui_->cxDBLookupComboBoxNombre;
    DBRichViewEdit = ui_->DBRichViewEdit;
    PanelATT = ui_->PanelATT;
    cxGridATTDBCardView1 = ui_->cxGridATTDBCardView1;
    // A single occurrence opened on its own shows its own times, not the pattern's first ones.
    if (occurrence_.type == EventType::Occurrence && !wholeSeries_) event_.SetTimes(occurrence_.start, occurrence_.finish);
    // recurrence_ is the form's own copy of the rule: PeriodicidadExecute replaces it, and the
    // save writes it into the event.
    if (const RecurrenceInfo* info = event_.Recurrence()) recurrence_ = std::make_unique<RecurrenceInfo>(*info);

    // The command set has to exist before buildRibbon, which places its actions and font boxes on
    // the ribbon.
    commands_ = new RichTextCommands(DBRichViewEdit, this);
    for (int panel = 0; panel < 4; ++panel) commands_->StatusPanel(panel)->hide();   // the editor has no status bar
    // Order matters: the ribbon creates the attachment actions that buildAttachments adds to the
    // card view, and the layout control must exist before loading, because loadCustomFields places
    // the user's field editors in it.
    buildRibbon();
    buildContactBox();
    buildAttachments();
    buildLayout();
    TypeToChooseInEveryBox(*this);
    // Once, before the event's own texts are in: a composed text such as the recurrence's
    // description is no entry of the translation table and must stay as it is.
    if (FormMain) FormMain->TranslateForm(this);
    LoadEventValuesIntoControls();

    // Any change of a standard control marks the event changed.
    const auto mark = [this] { modified_ = true; };
    // The connections are made only after loading, so filling the controls never marks the event
    // changed.
    connect(ui_->teSubject, &QLineEdit::textEdited, this, mark);
    connect(ui_->teLocation, &QLineEdit::textEdited, this, mark);
    for (TypedDateEdit* field : std::initializer_list<TypedDateEdit*>{ui_->deStart, ui_->teStart, ui_->deEnd, ui_->teEnd})
        connect(field, &TypedDateEdit::ValueEdited, this, mark);
    // Moving the start moves the end with it, as calendars do: the event keeps its length.
    for (TypedDateEdit* start : std::initializer_list<TypedDateEdit*>{ui_->deStart, ui_->teStart})
        connect(start, &TypedDateEdit::ValueEdited, this, [this] { moveFinishWithStart(); });
    // All-day hides both times; startValue and finishValue then ignore them and use whole days.
    connect(ui_->cbAllDayEvent, &QCheckBox::toggled, this, [this](bool on) {
        modified_ = true;
        ui_->teStart->setVisible(!on);
        ui_->teEnd->setVisible(!on);
    });
    for (QComboBox* box : {brimicbLabel, brimcbShowTimeAs, brimcbReminderMinutesBeforeStart})
        connect(box, &QComboBox::currentIndexChanged, this, mark);
    // activated fires only on the user's choice; labelPicked_ decides whether the save writes the
    // box's colour or keeps the one read.
    connect(brimicbLabel, &QComboBox::activated, this, [this] { labelPicked_ = true; });
    // The minutes box is usable only while the reminder is on and the reminder box itself is
    // enabled, which it is not for a finished event.
    connect(brimcbReminder, &QCheckBox::toggled, this, [this](bool on) {
        modified_ = true;
        brimcbReminderMinutesBeforeStart->setEnabled(on && brimcbReminder->isEnabled());
    });
}

TBrimcxSchedulerEventEditorForm::~TBrimcxSchedulerEventEditorForm() = default;

// The occurrence as the store holds it now: what it pointed at may have moved since
// the window opened (another window or a reminder wrote to the store meanwhile).
EventOccurrence TBrimcxSchedulerEventEditorForm::liveOccurrence() const {
    // The pointer is looked up again by the ID kept at opening; it comes back null when the event
    // has been deleted. An event never stored (ID 0) keeps the pointer it opened with.
    EventOccurrence live = occurrence_;
    if (occurrenceEventId_ != 0) live.event = view_.Storage().GetEventByID(occurrenceEventId_);
    return live;
}

// Finds a child widget by its object name; returns nullptr when none has it.
QWidget* TBrimcxSchedulerEventEditorForm::Control(const char* name) const {
    return findChild<QWidget*>(QString::fromLatin1(name));
}

void TBrimcxSchedulerEventEditorForm::buildRibbon() {
    dxRibbonBrim = new Ribbon(ui_->Bars);
    dxRibbonBrim->setObjectName(QStringLiteral("dxRibbonBrim"));
    ui_->Bars->layout()->addWidget(dxRibbonBrim);
    // Each action takes its icon and object name from the same name, and is added to the dialog so
    // its shortcut works wherever the focus is in the window.
    const auto action = [this](const char* name, const char* caption, bool checkable = false) {
        auto* made = new QAction(CommandIcon(QString::fromLatin1(name)), QString::fromUtf8(caption), this);
        made->setObjectName(QString::fromLatin1(name));
        made->setCheckable(checkable);
        addAction(made);
        return made;
    };
    dxBarLargeButtonGuardaryCerrar = action("dxBarLargeButtonGuardaryCerrar", "Guardar y cerrar");
    dxBarLargeButtonCancelar = action("dxBarLargeButtonCancelar", "Cerrar");
    dxBarLargeButtonImprimir = action("dxBarLargeButtonImprimir", "&Imprimir");
    dxBarLargeButtonImprimir->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    dxBarLargeButtonEliminar = action("dxBarLargeButtonEliminar", "Eliminar");
    ActionComoRealizada = action("ActionComoRealizada", "Como realizada", true);
    ActionComoNoRealizada = action("ActionComoNoRealizada", "Como No realizada", true);
    // An exclusive group: checking one finish choice unchecks the other.
    auto* finishGroup = new QActionGroup(this);
    finishGroup->addAction(ActionComoRealizada);
    finishGroup->addAction(ActionComoNoRealizada);
    ActionArchivar = action("ActionArchivar", "Archivar actividad");
    dxBarLargeButtonPeriodicidad = action("dxBarLargeButtonPeriodicidad", "Periodicidad", true);
    ActionPrioridadAlta = action("ActionPrioridadAlta", "Importancia alta", true);
    ActionPrioridadBaja = action("ActionPrioridadBaja", "Baja importancia", true);
    ActionInsertAtt = action("ActionInsertAtt", "Adjuntar archivo");
    dxBarDBNavDelete1 = action("dxBarDBNavDelete1", "Quitar");

    // "Guardar y cerrar" runs OK, which closes the window only once the event is stored.
    connect(dxBarLargeButtonGuardaryCerrar, &QAction::triggered, this, [this] { OK(); });
    connect(dxBarLargeButtonCancelar, &QAction::triggered, this, [this] { reject(); });
    connect(dxBarLargeButtonImprimir, &QAction::triggered, commands_, &RichTextCommands::PrintDocument);
    connect(dxBarLargeButtonEliminar, &QAction::triggered, this, [this] { Delete(); });
    // Choosing a finish state stores the event at once through ComoRealizadaExecute.
    connect(ActionComoRealizada, &QAction::triggered, this, [this] { ComoRealizadaExecute(true); });
    connect(ActionComoNoRealizada, &QAction::triggered, this, [this] { ComoRealizadaExecute(false); });
    connect(dxBarLargeButtonPeriodicidad, &QAction::triggered, this, [this] { PeriodicidadExecute(); });
    connect(ActionPrioridadAlta, &QAction::triggered, this, [this] { PriorityExecute(ActionPrioridadAlta); });
    connect(ActionPrioridadBaja, &QAction::triggered, this, [this] { PriorityExecute(ActionPrioridadBaja); });
    connect(ActionInsertAtt, &QAction::triggered, this, [this] { ActionInsertAttExecute(); });
    connect(dxBarDBNavDelete1, &QAction::triggered, this, [this] { dxBarDBNavDelete1Click(); });

    RibbonTab* evento = dxRibbonBrim->AddTab(QStringLiteral("dxRibbonTabEvento"), QStringLiteral("Evento"));
    RibbonGroup* acciones = evento->AddGroup(QStringLiteral("dxRibbonGroupAcciones"), QStringLiteral("Acciones"));
    for (QAction* a : {dxBarLargeButtonGuardaryCerrar, dxBarLargeButtonCancelar, dxBarLargeButtonImprimir,
                       dxBarLargeButtonEliminar})
        acciones->AddAction(a);
    // The "Archivar" button drops down the two finish choices; InstantPopup opens the menu on a
    // click instead of triggering the action itself.
    QToolButton* finalizar = acciones->AddAction(ActionArchivar);
    finalizar->setObjectName(QStringLiteral("dxRibbonGalleryItemFinalizar"));
    auto* finishMenu = new QMenu(finalizar);
    finishMenu->addAction(ActionComoRealizada);
    finishMenu->addAction(ActionComoNoRealizada);
    finalizar->setMenu(finishMenu);
    finalizar->setPopupMode(QToolButton::InstantPopup);
    // The button's own icon is kept so it can come back when neither finish choice is checked;
    // otherwise the button shows the checked choice's icon.
    const QIcon galleryImage = ActionArchivar->icon();
    for (QAction* finish : {ActionComoRealizada, ActionComoNoRealizada})
        connect(finish, &QAction::toggled, this, [this, galleryImage] {
            QAction* down = ActionComoRealizada->isChecked()     ? ActionComoRealizada
                            : ActionComoNoRealizada->isChecked() ? ActionComoNoRealizada
                                                                 : nullptr;
            ActionArchivar->setIcon(down ? down->icon() : galleryImage);
        });

    RibbonGroup* opciones = evento->AddGroup(QStringLiteral("dxRibbonGroupOpciones"), QStringLiteral("Opciones"));
    // A row: its static caption, the box's own caption where it has one, then the box.
    const auto labelled = [](const char* caption, QWidget* box, const char* boxCaption = nullptr) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(QString::fromUtf8(caption), row);
        label->setMinimumWidth(90);
        layout->addWidget(label);
        if (boxCaption) layout->addWidget(new QLabel(QString::fromUtf8(boxCaption), row));
        layout->addWidget(box);
        return row;
    };
    brimicbLabel = new QComboBox;
    brimicbLabel->setObjectName(QStringLiteral("brimicbLabel"));
    brimcbShowTimeAs = new QComboBox;
    brimcbShowTimeAs->setObjectName(QStringLiteral("brimcbShowTimeAs"));
    brimcbReminder = new QCheckBox;
    brimcbReminder->setObjectName(QStringLiteral("brimcbReminder"));
    brimcbReminderMinutesBeforeStart = new QComboBox;
    brimcbReminderMinutesBeforeStart->setObjectName(QStringLiteral("brimcbReminderMinutesBeforeStart"));
    auto* reminder = new QWidget;
    auto* reminderLayout = new QHBoxLayout(reminder);
    reminderLayout->setContentsMargins(0, 0, 0, 0);
    reminderLayout->addWidget(brimcbReminder);
    reminderLayout->addWidget(brimcbReminderMinutesBeforeStart, 1);
    opciones->AddWidget(labelled("Actividad", brimicbLabel, "Categoría:"));
    opciones->AddWidget(labelled("Mostrar como:", brimcbShowTimeAs));
    opciones->AddWidget(labelled("Aviso:", reminder));
    opciones->AddAction(dxBarLargeButtonPeriodicidad);

    RibbonGroup* relevancia = evento->AddGroup(QStringLiteral("dxRibbonGroupRelevancia"), QStringLiteral("Relevancia"));
    relevancia->AddSmallAction(ActionPrioridadAlta);
    relevancia->AddSmallAction(ActionPrioridadBaja);

    RibbonTab* insertar = dxRibbonBrim->AddTab(QStringLiteral("dxRibbonTabInsertar"), QStringLiteral("Insertar"));
    insertar->AddGroup(QStringLiteral("dxRibbonGroupAdjuntar"), QStringLiteral("Adjuntar"))->AddAction(ActionInsertAtt);

    RibbonTab* formato = dxRibbonBrim->AddTab(QStringLiteral("dxRibbonTabFormato"), QStringLiteral("Formato de texto"));
    // Places the rich-text commands by their object names, large or small buttons as asked.
    const auto commands = [this](RibbonGroup* group, std::initializer_list<const char*> names, bool large) {
        for (const char* name : names) {
            QAction* command = commands_->Action(QString::fromLatin1(name));
            if (large) group->AddAction(command);
            else group->AddSmallAction(command);
        }
    };
    commands(formato->AddGroup(QStringLiteral("dxRibbonGroupPortapapeles"), QStringLiteral("Portapapeles")),
             {"dxBarButtonPaste", "dxBarButtonCut", "dxBarButtonCopy", "dxBarButtonSelectAll"}, false);
    RibbonGroup* fuente = formato->AddGroup(QStringLiteral("dxRibbonGroupFuente"), QStringLiteral("Fuente"));
    fuente->AddWidget(commands_->FontNameBox());
    fuente->AddWidget(commands_->FontSizeBox());
    fuente->AddWidget(commands_->FontColorBox());
    commands(formato->AddGroup(QStringLiteral("dxRibbonGroupParrafo"), QStringLiteral("Párrafo")),
             {"dxBarButtonBold", "dxBarButtonItalic", "dxBarButtonUnderline", "dxBarButtonAlignLeft",
              "dxBarButtonCenter", "dxBarButtonAlignRight", "dxBarButtonBullets"},
             false);
    commands(formato->AddGroup(QStringLiteral("dxRibbonGroupEdicion"), QStringLiteral("Edición")),
             {"dxBarButtonClear", "dxBarButtonUndo"}, false);
    dxRibbonBrim->SetActiveTab(evento);

    // The mirror items' lists.
    brimicbLabel->addItem(translate(QStringLiteral("Ninguna")));
    // Item 0 is "Ninguna" with no data; each activity follows with its name and its colour as
    // data, which loadStandardValues finds with findData. With the activities query closed, only
    // "Ninguna" is offered.
    if (Dataset* activities = DataModuleMain ? DataModuleMain->QueryActividades : nullptr; activities && activities->isOpen())
        for (bool more = activities->first(); more; more = activities->next())
            brimicbLabel->addItem(activities->value(QStringLiteral("Nombre")).toString(),
                                  activities->value(QStringLiteral("Color")));
    // Added in State order, so an item's index is the State value it stands for.
    for (const char* state : kShowTimeAs) brimcbShowTimeAs->addItem(translate(QString::fromUtf8(state)));
    for (int minutes : kReminderMinutes)
        brimcbReminderMinutesBeforeStart->addItem(QString::number(minutes) + u' ' + translate(QStringLiteral("minutos")),
                                                  minutes);
}

// Moves each designed panel out of the dialog's own layout into the layout control, in display
// order, so the user can rearrange them. Only the message panel grows in height; the others keep
// to their size.
void TBrimcxSchedulerEventEditorForm::buildLayout() {
    dxLayoutControl = new LayoutControl(this);
    dxLayoutControl->setObjectName(QStringLiteral("dxLayoutControl"));
    const std::pair<const char*, QWidget*> panels[] = {
        {"dxLayoutControlItemCaption", ui_->pnlCaption}, {"dxLayoutControlItemTime", ui_->pnlTime},
        {"dxLayoutControlItemTaskComplete", ui_->pnlTaskComplete},
        {"dxLayoutControlItemRecurrenceInfo", ui_->pnlRecurrenceInfo},
        {"dxLayoutControlItemATT", PanelATT}, {"dxLayoutControlItemRTF", ui_->PanelRTF}};
    for (const auto& [name, panel] : panels) {
        layout()->removeWidget(panel);
        LayoutItem* item = dxLayoutControl->AddItem(dxLayoutControl->Root(), QString::fromLatin1(name), QString(), panel);
        // The message takes the height the other panels leave.
        const bool message = panel == ui_->PanelRTF;
        item->setSizePolicy(QSizePolicy::Preferred, message ? QSizePolicy::Expanding : QSizePolicy::Maximum);
        panel->setSizePolicy(QSizePolicy::Preferred, message ? QSizePolicy::Expanding : QSizePolicy::Maximum);
    }
    ui_->PanelRTF->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Stretch 1 gives the layout control the height the ribbon leaves.
    static_cast<QBoxLayout*>(layout())->addWidget(dxLayoutControl, 1);
    // The arrangement file is read in showEvent when it exists, after loadCustomFields has added
    // the user's field editors.
    dxLayoutControl->SetStoringFileName(dataFolder() + QStringLiteral("/LayoutBrimcxSchedulerEventEditorForm.ini"));
}

// Main contacts only, looked up as the user types: the box never reads them all.
void TBrimcxSchedulerEventEditorForm::buildContactBox() {
    // Searches only main contacts, through the store's own connection.
    contactBox_ = new ContactLookupBox(cxDBLookupComboBoxNombre, view_.Storage().connection(),
                                       ContactLookup::Among::MainContacts);
    QToolButton* button = ui_->cxDBLookupComboBoxNombreButton;
    button->setIcon(CommandIcon(QStringLiteral("cxDBLookupComboBoxNombreButton")));
    connect(button, &QToolButton::clicked, this, [this] { OnButtonClickProperties(); });
    // A row picked from the list sets pickedContact_ from that row's data; resolveContact then
    // accepts it while the text still matches its name.
    connect(cxDBLookupComboBoxNombre, &QComboBox::activated, this,
            [this](int row) { pickedContact_ = cxDBLookupComboBoxNombre->itemData(row); });
}

// The picker opens on the contact the box resolves to now, or on none when the text names no
// contact. A chosen contact is kept even when its name comes back empty, but the box's text is
// then left as it was.
void TBrimcxSchedulerEventEditorForm::OnButtonClickProperties() {
    QVariant current;
    resolveContact(current);
    const QVariant chosen = ContactPicker()(this, current);
    if (isNull(chosen)) return;
    pickedContact_ = chosen;
    const QString name = contactBox_->Lookup().NameOf(chosen);
    if (name.isEmpty()) return;
    // Signals are blocked so that setting the text does not reach the box's own listeners as if
    // the user had typed it.
    const QSignalBlocker quiet(cxDBLookupComboBoxNombre);
    cxDBLookupComboBoxNombre->setEditText(name);
}

// The box's text as a contact: the event's own while the box shows what it opened with
// (which may be a contact the box does not list: an additional one, or one since removed);
// empty is none; otherwise the contact chosen in the list or the picker, or the one of
// that name. False when the text names no contact.
bool TBrimcxSchedulerEventEditorForm::resolveContact(QVariant& key) const {
    const QString text = cxDBLookupComboBoxNombre->currentText().trimmed();
    key = QVariant();
    // Example: an event opened with contact 42, its name still in the box and no other pick,
    // resolves to 42 even when the box's list does not hold that contact.
    if (!isNull(loadedContact_) && pickedContact_ == loadedContact_ && text == loadedContactText_) {
        key = loadedContact_;
        return true;
    }
    // An empty box means no contact: success with a null key.
    if (text.isEmpty()) return true;
    if (!isNull(pickedContact_) && contactBox_->Lookup().NameOf(pickedContact_).trimmed() == text) {
        key = pickedContact_;
        return true;
    }
    // Text typed without a pick is matched by the box itself; an invalid key means the text names
    // no contact, and OK refuses to save.
    key = contactBox_->KeyOfShownText();
    return key.isValid();
}

// The attachment rows live in the data module's shared QueryArchivos; the card view shows them
// through a DatasetModel and the card delegate, one card under the other.
void TBrimcxSchedulerEventEditorForm::buildAttachments() {
    QueryArchivos = DataModuleMain ? DataModuleMain->QueryArchivos : nullptr;
    attachmentsModel_ = new DatasetModel(this);
    attachmentsModel_->SetDataset(QueryArchivos);
    cxGridATTDBCardView1->setModel(attachmentsModel_);
    cxGridATTDBCardView1->setItemDelegate(new AttachmentDelegate(*attachmentsModel_, this));
    cxGridATTDBCardView1->setFlow(QListView::TopToBottom);
    cxGridATTDBCardView1->addAction(ActionInsertAtt);
    cxGridATTDBCardView1->addAction(dxBarDBNavDelete1);
    connect(cxGridATTDBCardView1, &QListView::doubleClicked, this, [this] { cxGridATTDBCardView1CellDblClick(); });
    // Opens attachments with their programs and brings the files they save back through
    // storeBackAttachment.
    opener_ = new DocumentOpener(this);
}

void TBrimcxSchedulerEventEditorForm::LoadEventValuesIntoControls() {
    loadStandardValues();
    // Each step on its own: one that fails leaves the others loaded.
    ActionPrioridadAlta->setChecked(false);
    ActionPrioridadBaja->setChecked(false);
    const QVariant priority = customValue("Prioridad");
    if (!isNull(priority)) {
        // -1 is low importance and 1 is high; the save maps them back the same way, with 0 for
        // neither.
        ActionPrioridadBaja->setChecked(priority.toInt() == -1);
        ActionPrioridadAlta->setChecked(priority.toInt() == 1);
    }
    const QVariant contact = customValue("ID_CONTACTOS");
    // pickedContact_, loadedContact_ and loadedContactText_ together let resolveContact keep the
    // stored contact until the user changes the box.
    pickedContact_ = contact;
    loadedContact_ = contact;
    {
        const QSignalBlocker quiet(cxDBLookupComboBoxNombre);
        // No list row is selected: the text alone shows the stored contact, which the list may not
        // hold.
        cxDBLookupComboBoxNombre->setCurrentIndex(-1);
        const QString name = contactBox_->Lookup().NameOf(contact);
        cxDBLookupComboBoxNombre->setEditText(name);
        loadedContactText_ = name.trimmed();
        contactBox_->ListFrom(contact);
    }
    loadCustomFields();
    // Both flags are cleared first, because setFinishedControls sets them only when the event has
    // a value for "Finalizado".
    FinishedFlag = false;
    DoneFlag = false;
    setFinishedControls();
    const QString message = customValue("MensajeTXT").toString();
    // Notes too long to lay out at once (another program's) open as their beginning, read
    // only: the window shows at once, and the stored notes are never written back cut.
    const bool tooLong = CharacterCount(message) > kLongestText;
    if (tooLong) {
        const QString plain = event_.value(SchedulerField::Message).toString();
        DBRichViewEdit->setPlainText(CutToCharacters(plain.isEmpty() ? message : plain, kLongestText));
        ui_->LabelNotesTooLong->setText(
            translate(QStringLiteral("Este texto es demasiado largo para editarlo aquí: se muestran sus primeros %1 caracteres."))
                .arg(QLocale().toString(kLongestText)));
    } else {
        // Notes from another calendar are plain text, in any script; rows another program
        // wrote may hold them as plain text alone.
        if (!message.isEmpty())
            rtf::RtfDocumentAdaptor::load(rtf::RtfReader::read(message), *DBRichViewEdit->document());
        else
            DBRichViewEdit->setPlainText(event_.value(SchedulerField::Message).toString());
    }
    // With the cut text read-only, the notes' HTML cannot change, so notesChanged stays false and
    // a stored event's full notes are not replaced by the cut copy.
    DBRichViewEdit->setReadOnly(tooLong);
    commands_->EnableEditing(!tooLong);
    ui_->LabelNotesTooLong->setVisible(tooLong);
    loadAttachments();
    // The flag is cleared and the snapshot taken last, once every control is filled, so Modified
    // compares against exactly what was loaded.
    modified_ = false;
    loadedOwnValues_ = ownValues();
}

// Example: an all-day event on the 3rd to the 5th is stored with its finish at midnight starting
// the 6th, and the end date shows the 5th. showingTimes_ keeps moveFinishWithStart from reacting
// while the fields are set, and shownStart_ becomes the baseline for the next move.
void TBrimcxSchedulerEventEditorForm::showTimes(const QDateTime& start, QDateTime finish, bool allDay) {
    if (allDay) finish = finish.addDays(-1);   // an all-day event ends at the midnight after its last day
    showingTimes_ = true;
    ui_->deStart->SetValue(start.date());
    ui_->teStart->SetValue(start.time());
    ui_->deEnd->SetValue(finish.date());
    ui_->teEnd->SetValue(finish.time());
    showingTimes_ = false;
    shownStart_ = shownStart();
}

// The shown start as one wall time; invalid while the date field is empty.
QDateTime TBrimcxSchedulerEventEditorForm::shownStart() const {
    return WallTime(ui_->deStart->Value().toDate(), ui_->teStart->Value().toTime());
}

// Example: the start is moved from 10:00 to 11:30, so moved is 5400 seconds, and an end of 11:00
// becomes 12:30.
void TBrimcxSchedulerEventEditorForm::moveFinishWithStart() {
    // A start date being retyped (emptied) moves nothing: the new one is measured from the last.
    const QDateTime start = shownStart();
    if (showingTimes_ || !start.isValid()) return;
    const qint64 moved = shownStart_.secsTo(start);
    shownStart_ = start;
    const QDateTime finish = WallTime(ui_->deEnd->Value().toDate(), ui_->teEnd->Value().toTime()).addSecs(moved);
    // The baseline is updated even when the end is left alone, so a later move is measured from
    // the start shown now.
    if (moved == 0 || !finish.isValid()) return;
    ui_->deEnd->SetValue(finish.date());
    ui_->teEnd->SetValue(finish.time());
}

// The subject and location fields first get the length limits of their columns, then the event's
// texts.
void TBrimcxSchedulerEventEditorForm::loadStandardValues() {
    const QSignalBlocker a(ui_->teSubject), b(ui_->teLocation);
    const std::vector<TypedColumn> typed = typedColumns();
    for (const TypedColumn& column : typed)
        if (ColumnTextLimit* limit = ColumnTextLimit::Apply(column.editor, typedColumnWidth(column.column)))
            limit->Showing(column.editor == ui_->teSubject ? event_.Caption()
                                                          : event_.value(SchedulerField::Location).toString());
    ui_->teSubject->setText(event_.Caption());
    ui_->teLocation->setText(event_.value(SchedulerField::Location).toString());
    const bool allDay = event_.AllDay();
    ui_->cbAllDayEvent->setChecked(allDay);
    ui_->teStart->setVisible(!allDay);
    ui_->teEnd->setVisible(!allDay);
    // An event without times starts today at 9:00 and lasts 1800 seconds, half an hour.
    const QDateTime start = event_.Start().isValid() ? event_.Start() : WallTime(QDate::currentDate(), QTime(9, 0));
    showTimes(start, event_.Finish().isValid() ? event_.Finish() : start.addSecs(1800), allDay);
    const QVariant color = event_.value(SchedulerField::LabelColor);
    // A colour no activity has selects "Ninguna", but loadedLabel_ keeps it, so saving without a
    // new pick writes the same colour back.
    brimicbLabel->setCurrentIndex(isNull(color) ? 0 : std::max(0, brimicbLabel->findData(color.toLongLong())));
    loadedLabel_ = color;
    // Clamped to the four captions of kShowTimeAs.
    brimcbShowTimeAs->setCurrentIndex(std::clamp(event_.State(), 0, 3));
    brimcbReminder->setChecked(event_.HasOption(EventOption::Reminder));
    const int minutes = event_.value(SchedulerField::ReminderMinutesBeforeStart).toInt();
    const int at = brimcbReminderMinutesBeforeStart->findData(minutes);
    // Example: a stored reminder of 90 minutes, not among the choices, is added as its own item so
    // the box can show it.
    if (at < 0) brimcbReminderMinutesBeforeStart->addItem(QString::number(minutes) + u' ' + translate(QStringLiteral("minutos")), minutes);
    brimcbReminderMinutesBeforeStart->setCurrentIndex(brimcbReminderMinutesBeforeStart->findData(minutes));
    brimcbReminderMinutesBeforeStart->setEnabled(brimcbReminder->isChecked());
    ui_->seTaskComplete->setValue(event_.value(SchedulerField::TaskComplete).toInt());
    const auto& describe = SchedulerEditors::Current().RecurrenceDescription;
    // Empty when the event has no rule or no describer is registered.
    ui_->lbRecurrence->setText(recurrence_ && describe ? describe(*recurrence_, occurrence_, true) : QString());
}

// An editor per user field of EVENTOS that has a kind of the six, by its name. A field the
// agenda's store does not hold (a colleague added it since the agenda opened) gets none:
// what would be typed there could not be stored.
void TBrimcxSchedulerEventEditorForm::loadCustomFields() {
    // Only fields of EVENTOS the store itself holds get an editor, and image fields get none. An
    // editor already in the form under the name table plus field is reused; otherwise one is made
    // and put into a designed layout item of the name "Layout" plus that name, or into a new group
    // of its own.
    Connection* connection = view_.Storage().connection();
    if (!connection || !connection->isOpen()) return;
    std::vector<CustomField> fields;
    if (!ReadCustomFields(*connection, QStringLiteral("EVENTOS"), fields)) return;
    for (const CustomField& custom : fields) {
        if (custom.tipo == QStringLiteral("Imagen") || view_.Storage().CustomFieldIndex(custom.campo) < 0) continue;
        const QString name = custom.tabla + custom.campo;
        auto* editor = findChild<DataEditor*>(name);
        if (!editor) {
            QString error;
            editor = CreateCustomFieldEditor(custom, *connection, error);
            if (!editor) continue;   // no kind of the six, or its list cannot be read: no editor
            // A check box carries its caption itself, so its layout item gets none; other editors
            // are captioned with the field's label and a colon.
            const bool checkBox = qobject_cast<DbCheckBox*>(editor) != nullptr;
            if (checkBox) static_cast<DbCheckBox*>(editor)->CheckBox()->setText(custom.etiqueta);
            const QString itemName = QStringLiteral("Layout") + name;
            if (LayoutItem* designed = dxLayoutControl->FindItem(itemName)) {
                designed->SetControl(editor);
            } else {
                LayoutGroup* group = dxLayoutControl->AddGroup(dxLayoutControl->Root(), QStringLiteral("LayoutGroup") + name, QString());
                dxLayoutControl->AddItem(group, itemName, checkBox ? QString() : custom.etiqueta + u':', editor);
            }
            // customEditors_ feeds both ownValues and the save's loop over the user's fields.
            customEditors_.push_back(editor);
        }
        // Captions by lower-case field name, used to name values the save could not store.
        customLabels_.insert(custom.campo.toLower(), custom.etiqueta);
        editor->SetEditValue(view_.Storage().CustomValue(event_, custom.campo));
    }
}

void TBrimcxSchedulerEventEditorForm::setFinishedControls() {
    // An event without a value for "Finalizado" leaves the controls and flags as they are.
    const QVariant finished = customValue("Finalizado");
    if (isNull(finished)) return;
    FinishedFlag = finished.toBool();
    // A finished event keeps its contact, reminder and rule as they were stored.
    for (QWidget* control : std::initializer_list<QWidget*>{cxDBLookupComboBoxNombre, ui_->cxDBLookupComboBoxNombreButton,
                                                            brimcbReminderMinutesBeforeStart, brimcbReminder})
        control->setEnabled(!FinishedFlag);
    dxBarLargeButtonPeriodicidad->setEnabled(!FinishedFlag);
    const QVariant done = customValue("Realizado");
    // The matching finish choice is checked only when the event is finished and has a value for
    // "Realizado".
    if (FinishedFlag && !isNull(done)) {
        DoneFlag = done.toBool();
        (DoneFlag ? ActionComoRealizada : ActionComoNoRealizada)->setChecked(true);
    }
}

QVariant TBrimcxSchedulerEventEditorForm::customValue(const char* field) const {
    return view_.Storage().CustomValue(event_, QString::fromLatin1(field));
}

// The event's rows; a generated occurrence shows copies of its pattern's, kept apart
// from the pattern's own rows.
void TBrimcxSchedulerEventEditorForm::loadAttachments() {
    if (!QueryArchivos || !QueryArchivos->connection() || !QueryArchivos->connection()->isOpen()) return;
    // Closed first, so rows left in the shared buffer by an earlier editor are dropped.
    QueryArchivos->close();
    const bool generated = IsOccurrence();
    const QString key = event_.ID && !generated ? QString::number(event_.ID) : QStringLiteral("NULL");
    QueryArchivos->setSql(QStringLiteral("SELECT * FROM EVENTOS_ARCHIVOS WHERE ID_EVENTOS = ") + key);
    if (!QueryArchivos->open()) return;
    if (generated) {
        QueryArchivos->connection()->forEachRow(
            QStringLiteral("SELECT Nombre, Archivo, Tamano FROM EVENTOS_ARCHIVOS WHERE ID_EVENTOS = ?"), {event_.ID},
            [this](const QSqlQuery& pattern) {
                QueryArchivos->append();
                QueryArchivos->setValue(QStringLiteral("Nombre"), pattern.value(0));
                QueryArchivos->setValue(QStringLiteral("Archivo"), pattern.value(1));
                QueryArchivos->setValue(QStringLiteral("Tamano"), pattern.value(2));
                QueryArchivos->post();
            });
    }
    // Shows or hides the attachment strip for the rows now in the buffer.
    ActionInsertAttUpdate();
}

QString TBrimcxSchedulerEventEditorForm::AttachmentText(const QString& name, const QVariant& sizeKb) {
    return DocumentSizeText(name, sizeKb, QLocale());
}

// The whole file is read into the row. The key is set only for a stored event that is not an
// occurrence; otherwise storeOnce sets it when the event is stored. The row stays in the buffer
// until the event is saved.
void TBrimcxSchedulerEventEditorForm::ActionInsertAttExecute() {
    const QString path = AskOpenFileName(this, translate(QStringLiteral("Adjuntar archivo")), QStringLiteral("(*.*)"));
    if (path.isEmpty() || !QueryArchivos || !QueryArchivos->isOpen()) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessageDlg(translate(QStringLiteral("No se puede leer el archivo")) + u' ' + path, MsgKind::Error, MsgButtons::Ok);
        return;
    }
    const QByteArray bytes = file.readAll();
    const qint64 size = FileSizeOf(path);
    QueryArchivos->append();
    if (event_.ID && !IsOccurrence()) QueryArchivos->setValue(QStringLiteral("ID_EVENTOS"), event_.ID);
    QueryArchivos->setValue(QStringLiteral("Nombre"), QFileInfo(path).fileName());
    QueryArchivos->setValue(QStringLiteral("Archivo"), bytes);
    QueryArchivos->setValue(QStringLiteral("Tamano"), SizeInKB(size));
    QueryArchivos->setValue(QStringLiteral("Fecha"), QDateTime::currentDateTime());
    QueryArchivos->post();
    ActionInsertAttUpdate();
}

// Removes the card under the cursor, or the buffer's current row when no card is current. The
// removal reaches the database only with the save.
void TBrimcxSchedulerEventEditorForm::dxBarDBNavDelete1Click() {
    if (!QueryArchivos || !QueryArchivos->isOpen() || QueryArchivos->isEmpty()) return;
    const QModelIndex current = cxGridATTDBCardView1->currentIndex();
    if (current.isValid()) QueryArchivos->moveTo(attachmentsModel_->RecNoOfRow(current.row()));
    QueryArchivos->remove();
    ActionInsertAttUpdate();
}

// Opens the card's file with its program; what the program saves comes back into the row
// while the editor is open, and into the row as stored once it closed.
void TBrimcxSchedulerEventEditorForm::cxGridATTDBCardView1CellDblClick() {
    const QModelIndex current = cxGridATTDBCardView1->currentIndex();
    if (!current.isValid() || !QueryArchivos || !QueryArchivos->isOpen()) return;
    const int recNo = attachmentsModel_->RecNoOfRow(current.row());
    QueryArchivos->moveTo(recNo);
    const QString name = QueryArchivos->value(QStringLiteral("Nombre")).toString();
    const QString keyColumn = QStringLiteral("ID_EVENTOS_ARCHIVOS");
    // A row not stored yet (attached now, or an occurrence's copy of its pattern's file) has no
    // key: it has one once the event is stored, when the editor lets the copy go.
    const QVariant key = QueryArchivos->value(keyColumn);
    // Finds the row again by its record number, checking that it still has the same file name;
    // returns an invalid key when the row has gone or now holds another file.
    const auto keyNow = [this, recNo, name, keyColumn]() -> QVariant {
        if (!QueryArchivos->isOpen() || !QueryArchivos->moveTo(recNo) || QueryArchivos->value(QStringLiteral("Nombre")).toString() != name)
            return QVariant();
        return QueryArchivos->value(keyColumn);
    };
    QString error;
    // An error is shown only when opening fails with a message; a failure with an empty message
    // shows nothing.
    if (!opener_->Open(dataFolder() + QStringLiteral("/temp"), name, QueryArchivos->value(QStringLiteral("Archivo")).toByteArray(),
                       {QStringLiteral("EVENTOS_ARCHIVOS"), keyColumn, key}, keyNow,
                       [this, recNo, name](const QByteArray& bytes, const QDateTime& modified) {
                           storeBackAttachment(recNo, name, bytes, modified);
                       },
                       error) &&
        !error.isEmpty())
        ShowMessageDlg(translate(error) + u' ' + name, MsgKind::Error, MsgButtons::Ok);
}

// Changes the buffered row only; the database gets it with the next save, and Modified sees it
// through the buffer's change count.
void TBrimcxSchedulerEventEditorForm::storeBackAttachment(int recNo, const QString& name, const QByteArray& bytes,
                                                          const QDateTime& modified) {
    // The row may have gone, or moved, since it was opened.
    if (!QueryArchivos->isOpen() || !QueryArchivos->moveTo(recNo) ||
        QueryArchivos->value(QStringLiteral("Nombre")).toString() != name)
        return;
    QueryArchivos->edit();
    QueryArchivos->setValue(QStringLiteral("Archivo"), bytes);
    // The size is taken again from the bytes the program saved.
    QueryArchivos->setValue(QStringLiteral("Tamano"), SizeInKB(bytes.size()));
    QueryArchivos->setValue(QStringLiteral("Fecha"), modified);
    QueryArchivos->post();
}

// The strip shows while there are attachments and grows until every card fits.
void TBrimcxSchedulerEventEditorForm::ActionInsertAttUpdate() {
    const bool any = QueryArchivos && QueryArchivos->isOpen() && !QueryArchivos->isEmpty();
    PanelATT->setVisible(any);
    if (any && cxGridATTDBCardView1->verticalScrollBar()->isVisible())
        PanelATT->setFixedHeight(std::min(PanelATT->height() + 21, 200));
}

// The time panel gives way to the rule's description when the edited item is a series, or a single
// event given a rule; an occurrence always shows its times.
void TBrimcxSchedulerEventEditorForm::ActionList1Update() {
    // The rule as edited so far: one added to a single event, or taken away from a series.
    const bool recurring = !IsOccurrence() && (IsPattern() || event_.Type() == EventType::None) &&
                           (recurrence_ != nullptr || (IsPattern() && !recurrenceRemoved_));
    ui_->pnlTime->setVisible(!recurring);
    ui_->pnlRecurrenceInfo->setVisible(recurring);
    ActionInsertAttUpdate();
}

void TBrimcxSchedulerEventEditorForm::PriorityExecute(QAction* sender) {
    // Each switches itself (Qt already did) and the other off.
    QAction* other = sender == ActionPrioridadAlta ? ActionPrioridadBaja : ActionPrioridadAlta;
    if (sender->isChecked()) other->setChecked(false);
}

// The flags are set before OK, which compares them with the stored values, so a finish choice
// alone is stored even with nothing else changed. When the save fails, the controls and flags come
// back from the stored values.
void TBrimcxSchedulerEventEditorForm::ComoRealizadaExecute(bool done) {
    FinishedFlag = true;
    DoneFlag = done;
    if (!OK()) setFinishedControls();
}

// The recurrence editor gets a copy with the times shown and the rule chosen so far. On acceptance
// a pattern's rule replaces recurrence_, and a result that is no pattern means the rule was
// removed.
void TBrimcxSchedulerEventEditorForm::PeriodicidadExecute() {
    const auto& editor = SchedulerEditors::Current().RecurrenceEditor;
    if (editor) {
        // The recurrence editor works on the times shown here and the rule chosen so far;
        // what it gives back replaces both, the rest of the form stays as typed.
        SchedulerEvent edited = event_;
        edited.SetOption(EventOption::AllDay, ui_->cbAllDayEvent->isChecked());
        edited.SetTimes(startValue(), finishValue());
        if (recurrence_) {
            edited.SetType(EventType::Pattern);
            edited.SetRecurrence(*recurrence_);
        }
        if (editor(this, edited)) {
            const RecurrenceInfo* info = edited.Type() == EventType::Pattern ? edited.Recurrence() : nullptr;
            recurrence_ = info ? std::make_unique<RecurrenceInfo>(*info) : nullptr;
            recurrenceRemoved_ = !info;
            showTimes(edited.Start(), edited.Finish(), ui_->cbAllDayEvent->isChecked());
            // Described as the series it now is: a single event given a rule describes as nothing.
            const auto& describe = SchedulerEditors::Current().RecurrenceDescription;
            const EventOccurrence series{&edited, EventType::Pattern, -1, edited.Start(), edited.Finish()};
            ui_->lbRecurrence->setText(recurrence_ && describe ? describe(*recurrence_, series, true) : QString());
            modified_ = true;
        }
    }
    // The checkable button toggled itself on the click; this puts it back in line with whether a
    // rule exists, also after a cancel.
    dxBarLargeButtonPeriodicidad->setChecked(recurrence_ != nullptr);
    ActionList1Update();
}

void TBrimcxSchedulerEventEditorForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    brimcbReminderMinutesBeforeStart->setEnabled(brimcbReminder->isChecked() && brimcbReminder->isEnabled());
    // The attachment strip starts at 30 pixels each time the form shows; ActionInsertAttUpdate
    // grows it from there.
    PanelATT->setFixedHeight(30);
    const bool recurring = recurrence_ != nullptr || event_.IsRecurring();
    dxBarLargeButtonPeriodicidad->setChecked(recurring);
    // An occurrence keeps its pattern's rule; without a recurrence editor there is none to open.
    dxBarLargeButtonPeriodicidad->setEnabled(!FinishedFlag && !(recurring && !IsPattern()) &&
                                             bool(SchedulerEditors::Current().RecurrenceEditor));
    const bool pattern = IsPattern();
    // A series as a whole cannot be marked finished.
    for (QAction* finish : {ActionArchivar, ActionComoRealizada, ActionComoNoRealizada}) finish->setEnabled(!pattern);
    // The user's arrangement is restored after the constructor has placed every panel and field
    // editor.
    if (QFile::exists(dxLayoutControl->StoringFileName())) dxLayoutControl->RestoreFromIniFile();
    ui_->pnlTaskComplete->hide();
    if (dxLayoutControl->FindItem(QStringLiteral("dxLayoutControlItemTaskComplete")))
        dxLayoutControl->SetItemVisible(QStringLiteral("dxLayoutControlItemTaskComplete"), false);
    ActionList1Update();
    // A new event starts with the cursor in the contact box, unless the box is disabled.
    if (event_.ID == 0 && cxDBLookupComboBoxNombre->isEnabled()) cxDBLookupComboBoxNombre->setFocus();
}

void TBrimcxSchedulerEventEditorForm::keyPressEvent(QKeyEvent* event) {
    // F2 opens the layout control's customization.
    if (event->key() == Qt::Key_F2) {
        dxLayoutControl->Customize();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TBrimcxSchedulerEventEditorForm::done(int result) {
    // Called first, so an attachment changed by its program counts in Modified.
    opener_->Check();   // an attachment its program changed is a change too
    if (result == QDialog::Accepted || !Modified()) {
        finish(result);
        return;
    }
    // Yes saves and closes only once stored; No closes without storing; any other answer keeps the
    // window open.
    const int answer = AskSaveChangesBeforeClosing();
    if (answer == mrYes) OK();   // closes once stored; a refusal keeps the window with its message
    else if (answer == mrNo) finish(result);
}

// Closing without storing leaves nothing of this event in the attachment buffer.
void TBrimcxSchedulerEventEditorForm::finish(int result) {
    // Released while the rows still have their stored keys; closing an unstored buffer then drops
    // the rows attached in this window.
    opener_->Release();   // by the rows' keys as stored, before the buffer goes
    if (!stored_ && QueryArchivos && QueryArchivos->isOpen()) QueryArchivos->close();
    QDialog::done(result);
}

// An all-day event starts at midnight, whatever the hidden time field holds.
QDateTime TBrimcxSchedulerEventEditorForm::startValue() const {
    return WallTime(ui_->deStart->Value().toDate(), ui_->cbAllDayEvent->isChecked() ? QTime(0, 0) : ui_->teStart->Value().toTime());
}

// Example: an all-day event ending on the 5th finishes at midnight starting the 6th, the same
// convention showTimes undoes.
QDateTime TBrimcxSchedulerEventEditorForm::finishValue() const {
    const QDate last = ui_->deEnd->Value().toDate();   // invalid, as the result, while the editor is empty
    if (ui_->cbAllDayEvent->isChecked()) return WallTime(last.addDays(1));
    return WallTime(last, ui_->teEnd->Value().toTime());
}

// The snapshot Modified compares. notesChanged reads the notes by their position kNotesValue, so
// the order here must stay in step with it.
QStringList TBrimcxSchedulerEventEditorForm::ownValues() const {
    QStringList values = {QString::number(ActionPrioridadAlta->isChecked()), QString::number(ActionPrioridadBaja->isChecked()),
                          cxDBLookupComboBoxNombre->currentText(), pickedContact_.toString(),
                          DBRichViewEdit->toHtml()};
    for (const DataEditor* editor : customEditors_) values << editor->EditValue().toString();
    return values;
}

bool TBrimcxSchedulerEventEditorForm::notesChanged() const {
    // A snapshot not taken yet counts as changed notes.
    return loadedOwnValues_.size() <= kNotesValue || DBRichViewEdit->toHtml() != loadedOwnValues_[kNotesValue];
}

// A date or number typed and not taken yet is a change too, also one its field refused.
bool TBrimcxSchedulerEventEditorForm::Modified() const {
    // A change is any marked edit, any of the user's own values differing from the snapshot, text
    // typed but not taken yet, or unsaved attachment rows.
    return modified_ || ownValues() != loadedOwnValues_ || HoldsUntakenText(this) ||
           (QueryArchivos && QueryArchivos->isOpen() && QueryArchivos->changeCount() > 0);
}

// The standard values, then each own value on its own.
bool TBrimcxSchedulerEventEditorForm::UpdateEventValuesFromControls(SchedulerEvent& event) {
    EventStorage& storage = view_.Storage();
    // A stored event keeps what its box shows as it was read: an empty place, normal priority
    // or a flag that is off, where another program left the column NULL, is not written as
    // "", 0 or false.
    const auto setUnlessAsRead = [&event](int field, const QVariant& value) {
        if (field < 0) return;
        const QVariant read = event.value(field);
        const bool asRead = value.isNull() || !value.isValid() ? read.isNull() || !read.isValid()
                            : value.typeId() == QMetaType::Bool    ? read.toBool() == value.toBool()
                            : value.typeId() == QMetaType::QString ? read.toString() == value.toString()
                                                                   : read.toLongLong() == value.toLongLong();
        if (!event.HasOrigin() || !asRead) event.setValue(field, value);
    };
    const auto setOwn = [&](const char* column, const QVariant& value) {
        setUnlessAsRead(storage.CustomFieldIndex(QString::fromLatin1(column)), value);
    };
    event.SetCaption(ui_->teSubject->text());
    setUnlessAsRead(SchedulerField::Location, ui_->teLocation->text());
    event.SetTimes(startValue(), finishValue());
    event.SetOption(EventOption::AllDay, ui_->cbAllDayEvent->isChecked());
    // A colour no activity has (one recoloured or removed since) stays until a label is picked.
    event.setValue(SchedulerField::LabelColor, labelPicked_ ? brimicbLabel->currentData() : loadedLabel_);
    setUnlessAsRead(SchedulerField::State, brimcbShowTimeAs->currentIndex());
    event.SetOption(EventOption::Reminder, brimcbReminder->isChecked());
    const int minutes = brimcbReminderMinutesBeforeStart->currentData().toInt();
    event.setValue(SchedulerField::ReminderMinutesBeforeStart, minutes);
    // A rule is written only to a series or a single event; an occurrence keeps its pattern's.
    if (recurrence_ && (IsPattern() || event.Type() == EventType::None)) {
        event.SetType(EventType::Pattern);
        event.SetRecurrence(*recurrence_);
    } else if (recurrenceRemoved_ && IsPattern()) {
        event.SetType(EventType::None);
        event.setValue(SchedulerField::RecurrenceInfo, QVariant());
    }

    setOwn("Prioridad", ActionPrioridadBaja->isChecked() ? -1 : ActionPrioridadAlta->isChecked() ? 1 : 0);
    // True while the attachment buffer holds rows.
    setOwn("ConAdjunto", QueryArchivos && QueryArchivos->isOpen() && !QueryArchivos->isEmpty());
    QVariant contact;
    // The result is not checked here: OK refuses to save before this when the text names no
    // contact.
    resolveContact(contact);
    setOwn("ID_CONTACTOS", contact);
    setOwn("Finalizado", FinishedFlag);
    setOwn("Realizado", DoneFlag);
    // Notes written out again would differ from the stored ones in their bytes alone, and be
    // taken for a change of this user's over another's.
    if (event.ID == 0 || notesChanged()) {
        storage.SetCustomValue(event, QStringLiteral("MensajeTXT"),
                               QString::fromLatin1(rtf::RtfDocumentAdaptor::saveRtf(*DBRichViewEdit->document())));
        event.setValue(SchedulerField::Message, rtf::RtfDocumentAdaptor::plainText(*DBRichViewEdit->document()));
    }
    for (const DataEditor* editor : customEditors_) {
        // The editor's name is "EVENTOS" plus the field name, so cutting off the table name leaves
        // the field.
        const QString field = editor->objectName().mid(int(QStringLiteral("EVENTOS").size()));
        if (storage.CustomFieldIndex(field) >= 0) storage.SetCustomValue(event, field, editor->EditValue());
    }
    return true;
}

// The stored series loses its rule, or gets another one or another first day.
bool TBrimcxSchedulerEventEditorForm::seriesRuleChanged() const {
    // Example: a stored series whose first day moves from Monday to Tuesday counts as changed even
    // with the same rule text; a new event or a non-series never does.
    if (!IsPattern() || event_.ID == 0) return false;
    if (recurrenceRemoved_) return true;
    const RecurrenceInfo* stored = event_.Recurrence();
    return recurrence_ && stored &&
           (recurrence_->toText() != stored->toText() || startValue().date() != event_.Start().date());
}

bool TBrimcxSchedulerEventEditorForm::OK() {
    // A date, time or number typed and not yet taken (the user's fields too) is taken now; a
    // refused one keeps the editor open with its reason said.
    const bool allDay = ui_->cbAllDayEvent->isChecked();
    // A refused typed value has already been reported by the commit; the form stays open.
    if (!CommitTypedValues(this)) return false;
    for (TypedDateEdit* field : std::initializer_list<TypedDateEdit*>{ui_->deStart, ui_->teStart, ui_->deEnd, ui_->teEnd}) {
        const bool time = field == ui_->teStart || field == ui_->teEnd;
        // The time fields may be empty for an all-day event; its times are not used.
        if (field->Value().isValid() || (time && allDay)) continue;
        // The first emptied field is named, and the cursor waits there.
        ShowMessageDlg(translate(time ? QStringLiteral("La hora introducida no es válida.")
                                      : QStringLiteral("La fecha introducida no es válida.")),
                       MsgKind::Error, MsgButtons::Ok);
        field->setFocus();
        return false;
    }
    // An end equal to the start is accepted.
    if (finishValue() < startValue()) {
        ShowMessageDlg(translate(QStringLiteral("La fecha de fin es anterior a la de comienzo.")), MsgKind::Error,
                       MsgButtons::Ok);
        return false;
    }
    QVariant contact;
    if (!resolveContact(contact)) {
        ShowMessageDlg(contactBox_->NoContactMessage(), MsgKind::Error, MsgButtons::Ok);
        return false;
    }
    // A series' changed occurrences are kept by their place in the rule: a new rule loses them.
    if (seriesRuleChanged() && view_.Storage().HasExceptions(event_.ID) &&
        ShowMessageDlg(translate(QStringLiteral("Las repeticiones cambiadas de esta serie se perderán. ¿Desea continuar?")),
                       MsgKind::Confirmation, MsgButtons::YesNoCancel) != mrYes)
        return false;
    // A stored event with nothing changed closes as accepted without writing. stored_ false lets
    // finish close the buffer, which holds no changes then.
    if (event_.ID != 0 && !Modified() && FinishedFlag == customValue("Finalizado").toBool() &&
        DoneFlag == customValue("Realizado").toBool()) {
        stored_ = false;
        accept();
        return true;
    }
    // Over-long texts are refused before any write.
    if (refuseTypedText()) return false;
    if (!store()) {
        if (!deletedMeanwhile_) {
            sayStoreRefusal();
            return false;
        }
        // What was typed need not be lost with the row: it can become an event of its own.
        if (ShowMessageDlg(translate(QStringLiteral("Otro usuario ha eliminado este evento mientras usted lo editaba. "
                                                    "¿Desea guardar lo que ha escrito como un evento nuevo?")),
                           MsgKind::Confirmation, MsgButtons::YesNoCancel) != mrYes)
            return false;
        // The form becomes a new event: with no origin, every value is written, and no link to
        // another calendar's item is kept.
        event_.ID = 0;
        event_.ForgetOrigin();
        view_.Storage().SetCustomValue(event_, QStringLiteral("SyncID"), QVariant());   // no other calendar's item
        if (!store()) {
            sayStoreRefusal();
            return false;
        }
    }
    // With stored_ set, finish keeps the buffer open, as it now holds the stored rows.
    stored_ = true;
    sayValuesNotStored();
    accept();
    return true;
}

// What was typed into a user field a colleague deleted meanwhile went nowhere: the rest was stored.
void TBrimcxSchedulerEventEditorForm::sayValuesNotStored() {
    // Each value the store dropped because its column was deleted is named with the field's
    // caption, or the column name when the caption is unknown.
    QStringList lines;
    for (const auto& [column, value] : view_.Storage().TakeValuesOfDroppedColumns())
        lines << DroppedValueLine(customLabels_.value(column.toLower(), column), value);
    if (!lines.isEmpty()) ShowMessageDlg(DroppedValuesText(lines), MsgKind::Warning, MsgButtons::Ok);
}

// The columns the user types into, with the editor and the caption that show them.
std::vector<TBrimcxSchedulerEventEditorForm::TypedColumn> TBrimcxSchedulerEventEditorForm::typedColumns() const {
    // The columns the user types into, with their editors and captions; used for the length limits
    // and to point at the field a refusal is about.
    return {{QStringLiteral("Asunto"), ui_->teSubject, ui_->lbSubject},
            {QStringLiteral("Ubicacion"), ui_->teLocation, ui_->lbLocation}};
}

namespace {
// Example: "&Asunto:" becomes "Asunto", the form used in messages.
QString CaptionText(const QLabel* caption) {
    QString text = caption->text().trimmed();
    if (text.endsWith(u':')) text.chop(1);
    return text.remove(u'&');
}
}  // namespace

// A text wider than its column is refused here, on every database alike (SQLite would keep it).
int TBrimcxSchedulerEventEditorForm::typedColumnWidth(const QString& name) const {
    // 0 means no known width; refuseTypedText then applies no limit.
    Connection* connection = view_.Storage().connection();
    if (!connection) return 0;
    TableSchemaCache schema(*connection);
    return ColumnWidth(schema, QStringLiteral("EVENTOS"), name);
}

bool TBrimcxSchedulerEventEditorForm::refuseTypedText() {
    for (const TypedColumn& typed : typedColumns()) {
        const int width = typedColumnWidth(typed.column);
        // Only the first over-long field is reported and focused.
        if (width <= 0 || CharacterCount(typed.editor->text()) <= width) continue;
        ShowMessageDlg(TooLongMessage(CaptionText(typed.caption), width), MsgKind::Error, MsgButtons::Ok);
        FocusRefusedField(this, {}, typed.editor);
        return true;
    }
    return false;
}

// The database's refusal in the program's words, about the field the user typed it in.
void TBrimcxSchedulerEventEditorForm::sayStoreRefusal() {
    // When the database's refusal names one of the typed columns, the message names that field by
    // its caption and the cursor goes there; any other refusal is shown as the raw error.
    const SaveRefusal refusal = ClassifyRefusal(lastError_);
    const QString driverText = MessageDetails(lastError_).isEmpty() ? lastError_ : MessageDetails(lastError_);
    for (const TypedColumn& typed : typedColumns())
        if (refusal.kind != SaveRefusal::Kind::None && refusal.columns.contains(typed.column, Qt::CaseInsensitive)) {
            ShowMessageDlg(RefusalMessage(refusal.kind, CaptionText(typed.caption), driverText),
                           MsgKind::Error, MsgButtons::Ok);
            FocusRefusedField(this, {}, typed.editor);
            return;
        }
    ShowMessageDlg(lastError_, MsgKind::Error, MsgButtons::Ok);
}

// The event and its attachment rows in one transaction, which a server that went away
// meanwhile gets again on its new session.
bool TBrimcxSchedulerEventEditorForm::store() {
    // The event is rebuilt from the controls on each try, so a try the transaction repeats starts
    // from event_ again. On success event_ takes the stored values; on failure the buffer's rows
    // are made pending again and the store is read afresh.
    EventStorage& storage = view_.Storage();
    Connection* connection = storage.connection();
    if (!connection) {
        lastError_ = translate(QStringLiteral("No hay conexión abierta con la base de datos."));
        return false;
    }
    SchedulerEvent changed;
    deletedMeanwhile_ = false;
    // Clears values dropped by earlier saves, so sayValuesNotStored reports only this one.
    storage.TakeValuesOfDroppedColumns();   // what this save leaves out is said, nothing older
    const bool attachments = QueryArchivos && QueryArchivos->isOpen();
    bool triedBefore = false;
    const bool ok = connection->transact(
        [&](QString& error) {
            // A try the rollback undid may have left the events it wrote in the store.
            if (triedBefore) storage.Refresh();
            triedBefore = true;
            changed = event_;
            UpdateEventValuesFromControls(changed);
            // When writing the rows fails, the comma expression stores the buffer's error and
            // yields false.
            if (storeOnce(changed) &&
                (!attachments || QueryArchivos->writeUpdates() || (lastError_ = QueryArchivos->lastError(), false)))
                return true;
            // Rows the failed try applied are made pending again, so the next try or save writes
            // them anew.
            if (attachments) QueryArchivos->restoreUnapplied();
            error = lastError_;
            return false;
        },
        lastError_);
    if (ok) {
        if (attachments) QueryArchivos->acceptUpdates();
        event_ = changed;
        return true;
    }
    if (attachments) QueryArchivos->restoreUnapplied();
    const bool reread = storage.Refresh();   // the store shows what the database holds again
    // What the user typed stays; saving again writes it over what was read now.
    if (!IsOccurrence() && event_.ID) {
        const SchedulerEvent* fresh = storage.GetEventByID(event_.ID);
        deletedMeanwhile_ = reread && !fresh && occurrence_.type != EventType::Exception;
        if (fresh) event_ = *fresh;
    }
    return false;
}

// The event, and its attachment rows pointed at its key, inside the caller's transaction.
bool TBrimcxSchedulerEventEditorForm::storeOnce(SchedulerEvent& changed) {
    EventStorage& storage = view_.Storage();
    bool ok;
    qint64 id = changed.ID;
    // An occurrence or exception is stored as its pattern's exception at the same place in the
    // rule. The key used for the attachment rows is the exception's, found by the pattern's ID and
    // that place, and 0 there counts as failure.
    if (IsOccurrence() || occurrence_.type == EventType::Exception) {
        const EventOccurrence live = liveOccurrence();
        if (!live.event) {
            lastError_ = translate(QStringLiteral("La actividad ya no existe."));
            return false;
        }
        const qint64 patternId = live.type == EventType::Exception ? live.event->ParentID() : live.event->ID;
        const int index = storage.IndexOf(live);
        ok = view_.PostOccurrence(live, changed);
        const SchedulerEvent* exception = ok ? storage.ExceptionOf(patternId, index) : nullptr;
        id = exception ? exception->ID : 0;
        ok = ok && id != 0;
    } else {
        // A series made single again, or given a new rule, keeps none of its changed occurrences.
        if (seriesRuleChanged()) ok = storage.DeleteExceptions(changed.ID);
        else ok = true;
        ok = ok && view_.Post(changed);
        id = changed.ID;
    }
    if (!ok) {
        lastError_ = storage.lastError();
        return false;
    }
    if (QueryArchivos && QueryArchivos->isOpen())
        for (bool more = QueryArchivos->first(); more; more = QueryArchivos->next())
            if (QueryArchivos->value(QStringLiteral("ID_EVENTOS")).toLongLong() != id) {
                QueryArchivos->edit();
                QueryArchivos->setValue(QStringLiteral("ID_EVENTOS"), id);
                QueryArchivos->post();
            }
    return true;
}

void TBrimcxSchedulerEventEditorForm::Delete() {
    // Deleting an event never stored just closes the form without a question.
    if (event_.ID == 0) {
        finish(QDialog::Rejected);   // deleting what was never stored drops it without a question
        return;
    }
    if (ShowMessageDlg(translate(QStringLiteral("¿Desea eliminar esta actividad?")), MsgKind::Confirmation,
                       MsgButtons::YesNoCancel) != mrYes)
        return;
    // The store deletes the event's files with it, or neither.
    const bool occurrence = IsOccurrence() || occurrence_.type == EventType::Exception;
    const EventOccurrence live = liveOccurrence();
    // An occurrence is deleted through its live form; when it has gone meanwhile, the store's last
    // error is shown.
    if (!(occurrence ? live.event && view_.DeleteOccurrence(live) : view_.Delete(event_.ID))) {
        ShowMessageDlg(view_.Storage().lastError(), MsgKind::Error, MsgButtons::Ok);
        return;
    }
    stored_ = false;
    // Goes through done, so an attachment changed by its program is checked before the form
    // closes; stored_ false drops the buffer's rows.
    done(QDialog::Accepted);
}
