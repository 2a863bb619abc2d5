#include "agenda/UnitBrimScheduler.h"

#include "shell/StoredColor.h"
#include "agenda/UnitBrimcxSchedulerEventEditorForm.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/grid/GridFilter.h"
#include "platform/grid/PreviewStyles.h"
#include "platform/richtext/RtfReader.h"
#include "platform/scheduler/DateNavigator.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "agenda/EventCustomFields.h"
#include "platform/scheduler/SchedulerView.h"
#include "agenda/SchedulerTextsES.h"
#include "contacts/UnitBrimDBFormListClientes.h"
#include "agenda/UnitBrimcxSchedulerRecurrenceEventEditorForm.h"
#include "agenda/UnitBrimcxSchedulerReminderForm.h"
#include "platform/shell/ActionList.h"
#include "platform/shell/CommandIcons.h"
#include "ui_FormScheduler.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QShortcut>
#include <QSqlQuery>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TFormScheduler* FormScheduler = nullptr;

Q_LOGGING_CATEGORY(lcAgenda, "plandora.agenda")

namespace {

// Images of the events: 5 has attachments, 6 high priority.
std::vector<QPixmap> eventImages(const QStyle* style) {
    std::vector<QPixmap> images(7);
    images[5] = style->standardIcon(QStyle::SP_FileLinkIcon).pixmap(14, 14);
    images[6] = style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(14, 14);
    return images;
}

// The menus' pictures, by the position of their items.
const QStyle::StandardPixmap kMenuImages[] = {QStyle::SP_FileIcon, QStyle::SP_FileDialogNewFolder,
                                              QStyle::SP_ArrowRight, QStyle::SP_DialogOpenButton,
                                              QStyle::SP_TrashIcon};

void setMenuImages(QMenu* menu, const QStyle* style) {
    const auto actions = menu->actions();
    for (int i = 0; i < actions.size() && i < int(std::size(kMenuImages)); ++i)
        if (!actions[i]->isSeparator()) actions[i]->setIcon(style->standardIcon(kMenuImages[i]));
}

}  // namespace

std::function<QDateTime()>& TFormScheduler::Clock() {
    static std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    return clock;
}

TFormScheduler::TFormScheduler(QWidget* owner, Role role)
    : TBrimDBFormList(QStringLiteral("FormScheduler"), owner), role_(role), ui_(new Ui::TFormScheduler) {
    SetListCaption(QStringLiteral("Calendario"), QStringLiteral("Calendario"));
    TableName = QStringLiteral("EVENTOS");
    KeyField = QStringLiteral("ID_EVENTOS");
    auto* panel = new QWidget(this);
    ui_->setupUi(panel);
    static_cast<QVBoxLayout*>(Body()->layout())->addWidget(panel, 1);
    cxGrid1->hide();
    if (ActionLayout) ActionLayout->setEnabled(false);
    Scheduler = ui_->Scheduler;
    LabelTextDate = ui_->LabelTextDate;
    cxButton1 = ui_->cxButton1;
    cxButton2 = ui_->cxButton2;
    QFont headerFont(QStringLiteral("Tahoma"));
    headerFont.setPixelSize(19);
    LabelTextDate->setFont(headerFont);
    QFont schedulerFont(QStringLiteral("Tahoma"));
    schedulerFont.setPixelSize(11);
    Scheduler->setFont(schedulerFont);
    Scheduler->DayBorderColor = QColor(0xc0, 0xc0, 0xc0);   // silver
    Scheduler->Translate = translate;
    Scheduler->SetToday([] { return Clock()().date(); });

    // Step 1: the store this window works through, with its custom fields.
    Dataset* queryCalendario = DataModuleMain ? DataModuleMain->QueryCalendario : nullptr;
    if (queryCalendario) {
        cxSchedulerDBStorage1 = new EventStorageView(EventStorage::Of(*queryCalendario), {}, this);
        FormCreate();
    }
    buildActions();
    // Step 5: this program's event editor.
    TBrimcxSchedulerEventEditorForm::Install();

    // Step 4: the data the window shows (the contacts' names follow when an event first
    // needs one).
    // The hidden window only logs a store it cannot read; a window the user opened says so.
    // What the hidden window read at start stands unless another user has changed it since.
    // The hidden window reads in steps: the main window is the user's meanwhile, and the
    // reminders and any window opened take the events in as they come.
    constexpr int kStartRowsAStep = 5000;
    EventStorage* storage = cxSchedulerDBStorage1 ? &cxSchedulerDBStorage1->Storage() : nullptr;
    // Once read, the hidden window has today prepared, where the first agenda the user opens
    // begins.
    if (storage && role_ == Role::Main && storage->Events().empty() && !storage->IsReadingInSteps())
        storage->ReadInSteps(kStartRowsAStep, [scheduler = QPointer<::SchedulerControl>(ui_->Scheduler)](bool read) {
            if (read && scheduler) scheduler->PrepareShownDays();
        });
    else if (storage && !storage->RefreshIfChanged() && role_ == Role::Window)
        ShowMessageDlg(storage->lastError(), MsgKind::Error, MsgButtons::Ok);
    // Steps 8-10: labels, event images and state brushes.
    buildLabels();
    Scheduler->EventImages = eventImages(style());
    QImage tentative(8, 8, QImage::Format_RGB32);
    tentative.fill(Qt::white);
    for (int i = 0; i < 8; ++i) tentative.setPixelColor(i, (i + 4) % 8, QColor(0x4f, 0x51, 0xf0));
    Scheduler->StateBrushes[0] = QBrush(QColor(0xff, 0xff, 0xff));
    Scheduler->StateBrushes[1] = QBrush(QPixmap::fromImage(tentative));
    Scheduler->StateBrushes[2] = QBrush(ColorFromStored(15749455));
    Scheduler->StateBrushes[3] = QBrush(ColorFromStored(0x800080));
    installStorageRules();
    installEditorsAndReminders();
    Scheduler->SetStorage(cxSchedulerDBStorage1);
    // Steps 11-12: the task list over the same store.
    buildTaskList();

    connect(Scheduler, &::SchedulerControl::viewTypeChanged, this, &TFormScheduler::SchedulerViewTypeChanged);
    connect(Scheduler, &::SchedulerControl::selectionChanged, this, &TFormScheduler::SchedulerDateNavigatorSelectionChanged);
    connect(Scheduler, &::SchedulerControl::navigationButtonClick, this, &TFormScheduler::SchedulerNavigationButtonClick);

    // Step 13: the header for today. (Step 14: the hidden window is never an MDI child,
    // so the window list, which lists the tabs, never shows it.)
    const QDate today = Clock()().date();
    SchedulerDateNavigatorSelectionChanged(today, today);
    TranslateWindow();
    if (FormMain) connect(FormMain, &TFormMain::LanguageChanged, this, &TFormScheduler::languageChanged);
    if (DataModuleMain)
        connect(DataModuleMain, &TDataModuleMain::MasterDataChanged, this, [this] {
            buildLabels();   // a new colour or name of an activity
            Scheduler->LayoutChanged();
        });
}

void TFormScheduler::languageChanged(const QString& formerLanguage) {
    InstallSchedulerTexts(FormMain ? FormMain->LanguageCode : QStringLiteral("ES"), translate);
    buildLabels();   // the activities of the new language
    LabelTextDate->setText(PeriodHeaderText(Scheduler->SelectionStart(), Scheduler->SelectionFinish(),
                                            ActionVistaMes->isChecked(), QLocale()));
    setTaskCaptions();
    translateTaskFilter(formerLanguage);
    if (cxGridTasks) cxGridTasks->viewport()->update();
    Scheduler->LayoutChanged();
}

TFormScheduler::~TFormScheduler() {
    if (FormScheduler == this) FormScheduler = nullptr;
}

void TFormScheduler::FormCreate() { AddCustomStorageFields(); }

// The standard custom fields first, then the user's event fields of CAMPOS. A field
// naming a column EVENTOS lacks is left out (and logged), and one whose column the
// configuration removed is forgotten: declaring it would make every write of an event fail.
void TFormScheduler::AddCustomStorageFields() {
    if (!cxSchedulerDBStorage1) return;
    EventStorage& storage = cxSchedulerDBStorage1->Storage();
    if (!storage.DropMissingCustomFields()) qCWarning(lcAgenda).noquote() << storage.lastError();
    for (const QString& field : EventCustomFields()) storage.AddCustomField(field);
    if (!FormMain || !FormMain->Connected()) return;
    FormMain->Connection().forEachRow(QStringLiteral("SELECT Campo FROM CAMPOS WHERE Tabla = 'EVENTOS' "),
                                      [&storage](const QSqlQuery& campos) {
                                          const QString field = campos.value(0).toString();
                                          if (storage.CustomFieldIndex(field) < 0 && !storage.AddCustomField(field))
                                              qCWarning(lcAgenda).noquote()
                                                  << "CAMPOS names" << field << "which EVENTOS does not have";
                                      });
}

void TFormScheduler::buildActions() {
    struct Entry {
        QAction* TFormScheduler::*member;
        const char* name;
        const char* caption;
    };
    const Entry entries[] = {
        {&TFormScheduler::ActionVerEventos, "ActionVerEventos", "Eventos y tareas"},
        {&TFormScheduler::ActionVerHistorial, "ActionVerHistorial", "Historial"},
        {&TFormScheduler::ActionVerTodo, "ActionVerTodo", "Todo"},
        {&TFormScheduler::ActionActividad, "ActionActividad", "Planificar actividad"},
        {&TFormScheduler::ActionVistaDia, "ActionVistaDia", "Día"},
        {&TFormScheduler::ActionVistaSemanaLaboral, "ActionVistaSemanaLaboral", "Semana laboral"},
        {&TFormScheduler::ActionVistaSemana, "ActionVistaSemana", "Semana"},
        {&TFormScheduler::ActionVistaMes, "ActionVistaMes", "Mes"},
        {&TFormScheduler::ActionAtras, "ActionAtras", ""},
        {&TFormScheduler::ActionSiguiente, "ActionSiguiente", ""},
        {&TFormScheduler::ActionLlamada, "ActionLlamada", "Llamada"},
        {&TFormScheduler::ActionReunion, "ActionReunion", "Reunión"},
        {&TFormScheduler::ActionTarea, "ActionTarea", "Tarea"},
        {&TFormScheduler::ActionImprimir, "ActionImprimir", "Imprimir"},
    };
    for (const Entry& entry : entries) {
        auto* action = new QAction(CommandIcon(QString::fromLatin1(entry.name)), QString::fromUtf8(entry.caption), this);
        action->setObjectName(QString::fromLatin1(entry.name));
        addAction(action);
        ActionList1->Add(action);
        this->*entry.member = action;
    }
    const std::pair<QAction*, int> views[] = {
        {ActionVistaDia, 0}, {ActionVistaSemanaLaboral, 1}, {ActionVistaSemana, 2}, {ActionVistaMes, 3}};
    auto* viewGroup = new QActionGroup(this);
    for (const auto& view : views) {
        QAction* action = view.first;
        action->setProperty("Tag", view.second);
        action->setCheckable(true);
        viewGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] { ActionCambiarVistaDiaExecute(action); });
    }
    ActionVistaDia->setChecked(true);
    for (QAction* a : {ActionVerEventos, ActionVerHistorial, ActionVerTodo}) a->setCheckable(true);
    ActionVerEventos->setChecked(true);
    // Planning from the list shows in task-list mode.
    for (QAction* a : {ActionActividad, ActionLlamada, ActionReunion, ActionTarea, ActionVerTodo}) a->setVisible(false);
    connect(ActionVerEventos, &QAction::triggered, this, [this] { ActionVerEventosExecute(ActionVerEventos); });
    connect(ActionVerHistorial, &QAction::triggered, this, [this] { ActionVerHistorialExecute(); });
    connect(ActionAtras, &QAction::triggered, this, [this] { ActionSiguienteExecute(ActionAtras); });
    connect(ActionSiguiente, &QAction::triggered, this, [this] { ActionSiguienteExecute(ActionSiguiente); });
    connect(ActionImprimir, &QAction::triggered, this, [this] { ActionDxImprimirExecute(); });
    connect(ActionActividad, &QAction::triggered, this, [this] { ActionActividadExecute(); });
    // The base's "Refrescar" stays hidden here; F5 reads the events again.
    auto* reread = new QShortcut(QKeySequence(Qt::Key_F5), this);
    reread->setContext(Qt::WidgetWithChildrenShortcut);
    connect(reread, &QShortcut::activated, this, [this] { ActionRefrescarExecute(); });
    cxButton1->setDefaultAction(ActionAtras);
    cxButton2->setDefaultAction(ActionSiguiente);

    // The base's record commands do not apply to the agenda.
    for (QAction* a : {DataSetInsert1, DataSetEdit1, DataSetDelete1, ActionBuscar, ActionRefrescar, ActionSeleccionar,
                       DataSetCommit, DataSetRollback, ActionConsultarRegistros, ActionAjustarGrid, DataSetCopy,
                       ActionPersonalizar, ActionDxImprimir, DataSetVisualizar, cxGridFirst,
                       cxGridPrior, cxGridNext, cxGridLast})
        a->setVisible(false);
    QToolBar* bar = dxBarDockControl1;
    QAction* before = bar->actions().isEmpty() ? nullptr : bar->actions().front();
    const std::vector<QAction*> toolbar = {ActionVerEventos, ActionVerHistorial, nullptr, ActionActividad, nullptr,
                                           ActionVistaDia, ActionVistaSemanaLaboral, ActionVistaSemana, ActionVistaMes,
                                           nullptr, ActionImprimir, nullptr};
    for (QAction* action : toolbar) {
        if (action) bar->insertAction(before, action);
        else bar->insertSeparator(before);
    }
    // The search box: filtering waits for a pause in the typing.
    auto* search = new QWidget(bar);
    search->setObjectName(QStringLiteral("PanelBuscar"));
    auto* searchLayout = new QHBoxLayout(search);
    searchLayout->setContentsMargins(4, 0, 4, 0);
    auto* searchCaption = new QLabel(QStringLiteral("Buscar:"), search);
    searchCaption->setObjectName(QStringLiteral("LabelBuscar"));
    cxBarEditItemBuscar = new QLineEdit(search);
    cxBarEditItemBuscar->setObjectName(QStringLiteral("cxBarEditItemBuscar"));
    cxBarEditItemBuscar->setToolTip(QStringLiteral("Buscar:"));
    cxBarEditItemBuscar->setMaximumWidth(200);
    searchLayout->addWidget(searchCaption);
    searchLayout->addWidget(cxBarEditItemBuscar);
    QAction* clearSearch = cxBarEditItemBuscar->addAction(CommandIcon(QStringLiteral("cxBarEditItemBuscarButton")),
                                                          QLineEdit::TrailingPosition);
    clearSearch->setObjectName(QStringLiteral("cxBarEditItemBuscarButton"));
    connect(clearSearch, &QAction::triggered, this, [this] { cxBarEditItemBuscarPropertiesButtonClick(); });
    connect(cxBarEditItemBuscar, &QLineEdit::textChanged, this, [this] { cxBarEditItemBuscarPropertiesChange(); });
    bar->addSeparator();
    bar->addWidget(search);
    // A separator shows only between two groups that show something.
    bool afterVisible = false;
    QAction* pending = nullptr;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator()) {
            action->setVisible(false);
            if (afterVisible && !pending) pending = action;
        } else if (action->isVisible()) {
            if (pending) pending->setVisible(true);
            pending = nullptr;
            afterVisible = true;
        }
    }
    for (QAction* action : {ActionVistaDia, ActionVistaSemanaLaboral, ActionVistaSemana, ActionVistaMes})
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

// One label per activity of the current language, after the first (none).
void TFormScheduler::buildLabels() {
    Scheduler->Labels.resize(1);
    Scheduler->Labels[0].caption = translate(QStringLiteral("Ninguna"));
    Dataset* activities = DataModuleMain ? DataModuleMain->QueryActividades : nullptr;
    if (activities && activities->connection() && activities->connection()->isOpen()) {
        activities->close();
        const QString code = FormMain ? FormMain->LanguageCode : QStringLiteral("ES");
        activities->setFilter(QStringLiteral("ID_IDIOMAS = '%1'").arg(code));
        activities->setFiltered(true);
        if (activities->open())
            for (bool more = activities->first(); more; more = activities->next())
                Scheduler->Labels.push_back({ColorFromStored(activities->value(QStringLiteral("Color")).toLongLong()),
                                             activities->value(QStringLiteral("Nombre")).toString()});
    }
    Scheduler->LabelColorOf = [](const SchedulerEvent& event) {
        const QVariant color = event.value(SchedulerField::LabelColor);
        return color.isValid() && !color.isNull() ? ColorFromStored(color.toLongLong()) : QColor();
    };
}

// The plain copy follows the rich text where a write brings rich text, or where rich text
// has no plain copy yet: notes another program stored as plain text alone (or older rows)
// stay as they are through every write that leaves the rich text as it was read, a
// dismissed reminder or a moved event among them.
void TFormScheduler::followRichNotes(SchedulerEvent& event) const {
    const EventStorage& storage = cxSchedulerDBStorage1->Storage();
    const int richField = storage.CustomFieldIndex(QStringLiteral("MensajeTXT"));
    const QString rich = event.value(richField).toString();
    bool follows = !rich.isEmpty() && (!event.HasOrigin() || event.value(SchedulerField::Message).toString().isEmpty());
    for (const auto& [field, original] : event.Originals())
        if (field == richField && original.toString() != rich) follows = true;
    if (follows) event.setValue(SchedulerField::Message, rtf::RtfReader::plainText(rich));
}

// The contacts' names are the lookup of the display texts: those the events link to are
// read once per window when the first linked event is shown (the hidden window of the
// start may never need them), any other when an event first shows it. Never every
// contact: with a million of them that alone would hold up the window for seconds.
QString TFormScheduler::contactName(const QVariant& id) const {
    if (!id.isValid() || id.isNull() || id.toString().isEmpty()) return {};
    ::Connection* connection = FormMain ? &FormMain->Connection() : nullptr;
    if (!partnerNamesRead_) {
        partnerNamesRead_ = true;
        if (connection)
            connection->forEachRow(QStringLiteral("SELECT ID_CONTACTOS, Nombre FROM CONTACTOS WHERE ID_CONTACTOS IN "
                                                  "(SELECT ID_CONTACTOS FROM EVENTOS WHERE ID_CONTACTOS IS NOT NULL)"),
                                   [this](const QSqlQuery& names) {
                                       partnerNames_.insert(names.value(0).toLongLong(), names.value(1).toString());
                                   });
    }
    const qint64 key = id.toLongLong();
    auto known = partnerNames_.constFind(key);
    if (known == partnerNames_.constEnd())
        known = partnerNames_.insert(
            key, connection ? connection->scalar(QStringLiteral("SELECT Nombre FROM CONTACTOS WHERE ID_CONTACTOS = ?"), {key})
                                  .toString()
                            : QString());
    return known.value();
}

void TFormScheduler::installStorageRules() {
    if (!cxSchedulerDBStorage1) return;
    const auto syncRunning = [] { return FormMain && FormMain->SyncRunning; };
    // A task or event stored as finished (archived, done or not) is over: its reminder rings
    // no more, whichever path finished it (the editor, a reminder's editor, an import).
    const auto finishedRingsNoMore = [this](SchedulerEvent& event) {
        const QVariant finished = cxSchedulerDBStorage1->Storage().CustomValue(event, QStringLiteral("Finalizado"));
        if (finished.isValid() && !finished.isNull() && finished.toBool() && event.HasOption(EventOption::Reminder))
            event.SetOption(EventOption::Reminder, false);
    };
    cxSchedulerDBStorage1->OnEventInserted = [this, syncRunning, finishedRingsNoMore](SchedulerEvent& event) {
        EventStorage& storage = cxSchedulerDBStorage1->Storage();
        const QString rich = storage.CustomValue(event, QStringLiteral("MensajeTXT")).toString();
        if (!syncRunning())
            followRichNotes(event);
        else if (rich.isEmpty())
            // What arrives from another calendar carries only plain text.
            storage.SetCustomValue(event, QStringLiteral("MensajeTXT"), event.value(SchedulerField::Message));
        storage.SetCustomValue(event, QStringLiteral("LastModificationTime"), Clock()());
        finishedRingsNoMore(event);
    };
    cxSchedulerDBStorage1->OnEventModified = [this, syncRunning, finishedRingsNoMore](SchedulerEvent& event) {
        if (!syncRunning()) followRichNotes(event);
        finishedRingsNoMore(event);
        cxSchedulerDBStorage1->Storage().SetCustomValue(event, QStringLiteral("LastModificationTime"), Clock()());
    };

    // A linked contact's name before the subject; a contact since removed shows the subject alone.
    Scheduler->GetEventDisplayText = [this](const EventOccurrence& occurrence, QString& text) {
        const QString name = contactName(
            cxSchedulerDBStorage1->Storage().CustomValue(*occurrence.event, QStringLiteral("ID_CONTACTOS")));
        if (!name.isEmpty()) text = name + QStringLiteral(" - ") + occurrence.event->Caption();
    };
    Scheduler->InitEventImages = [this](const EventOccurrence& occurrence, std::vector<int>& images) {
        const EventStorage& storage = cxSchedulerDBStorage1->Storage();
        const QVariant attached = storage.CustomValue(*occurrence.event, QStringLiteral("ConAdjunto"));
        if (attached.isValid() && !attached.isNull() && attached.toBool()) images.push_back(5);
        const QVariant priority = storage.CustomValue(*occurrence.event, QStringLiteral("Prioridad"));
        if (priority.isValid() && !priority.isNull() && priority.toInt() == 1) images.push_back(6);
    };
    Scheduler->GetEventEditProperties = [](const EventOccurrence&) { return true; };   // the notes are rich text
    const auto notRecurring = [](const EventOccurrence& occurrence) {
        return occurrence.type != EventType::Occurrence && occurrence.type != EventType::Exception &&
               occurrence.type != EventType::Pattern;
    };
    Scheduler->BeforeDrag = notRecurring;
    Scheduler->BeforeSizing = notRecurring;
    Scheduler->DragRefusedText = [](const EventOccurrence&) {
        return translate(QStringLiteral("Un evento periódico no se puede arrastrar: cambie sus fechas en el editor."));
    };
    Scheduler->BeforeEditing = [](const EventOccurrence&) {
        if (FormMain) FormMain->SetBusy(true);   // the main window's idle handling ends it
    };
    // The calendar's "Eliminar" asks as the event editor's does; for a repeated event, which.
    Scheduler->BeforeDeleting = [](const EventOccurrence& occurrence) {
        using Choice = ::SchedulerControl::DeleteChoice;
        if (occurrence.type == EventType::Occurrence || occurrence.type == EventType::Exception) {
            const int answer = ShowMessageDlg(
                translate(QStringLiteral("Esta actividad se repite. ¿Desea eliminar sólo esta repetición? (No: toda la serie)")),
                MsgKind::Confirmation, MsgButtons::YesNoCancel);
            return answer == mrYes ? Choice::Occurrence : answer == mrNo ? Choice::Series : Choice::Cancel;
        }
        return ShowMessageDlg(translate(QStringLiteral("¿Desea eliminar esta actividad?")), MsgKind::Confirmation,
                              MsgButtons::YesNoCancel) == mrYes
                   ? Choice::Series
                   : Choice::Cancel;
    };
    Scheduler->ContentPopupMenuPopup = [this](QMenu* menu) { setMenuImages(menu, style()); };
    Scheduler->EventPopupMenuPopup = [this](QMenu* menu, const EventOccurrence&) { setMenuImages(menu, style()); };
    Scheduler->WriteFailed = [](const QString& error) { ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok); };
}

// The bases' show-time steps do not run; a tab reads the events again each time it comes
// to the front when other users have written meanwhile.
void TFormScheduler::FormShow() {
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    QMdiArea* area = frame ? frame->mdiArea() : nullptr;
    if (!area || activationWatched_) return;
    activationWatched_ = true;
    // Once the activation is over: closing every window activates each tab left in turn, and
    // a window closed meanwhile reads nothing.
    connect(area, &QMdiArea::subWindowActivated, this, [this, frame, area](QMdiSubWindow* active) {
        if (active != frame) return;
        QMetaObject::invokeMethod(this, [this, frame, area] {
            if (area->activeSubWindow() == frame && frame->isVisible()) readEvents(Reading::IfChanged);
        }, Qt::QueuedConnection);
    });
}

// The days shown and the view stay; what they hold is read again.
// The activities are read again with the events: another user may have changed them.
void TFormScheduler::ActionRefrescarExecute() {
    if (DataModuleMain) DataModuleMain->NotifyMasterDataChanged();
    readEvents(Reading::Always);
}

void TFormScheduler::readEvents(Reading reading) {
    if (!cxSchedulerDBStorage1) return;
    EventStorage& storage = cxSchedulerDBStorage1->Storage();
    if (!(reading == Reading::Always ? storage.Refresh() : storage.RefreshIfChanged()))
        ShowMessageDlg(storage.lastError(), MsgKind::Error, MsgButtons::Ok);
}

void TFormScheduler::FormClose() { setAttribute(Qt::WA_DeleteOnClose, !IsMdiChild()); }

bool TFormScheduler::WorkUnderWay() const {
    return TBrimDBFormList::WorkUnderWay() || (cxSchedulerDBStorage1 && cxSchedulerDBStorage1->Storage().IsReadingInSteps()) ||
           (cxGridTasksTableView1 && cxGridTasksTableView1->Filtering());
}

void TFormScheduler::ActionCambiarVistaDiaExecute(QAction* sender) { miDayClick(sender->property("Tag").toInt()); }

// The day another view opens on: the one the user clicked in this view, else today when
// shown, else the first of the month a month view shows (not the Monday before it).
QDate TFormScheduler::ChosenDay() const {
    const auto& shown = Scheduler->SelectedDays();
    const auto isShown = [&shown](QDate day) { return std::find(shown.begin(), shown.end(), day) != shown.end(); };
    const QDate clicked = static_cast<SchedulerView*>(Scheduler->ViewArea())->SelectedSlot().day;
    if (clicked.isValid() && isShown(clicked)) return clicked;
    if (isShown(Scheduler->Today())) return Scheduler->Today();
    const QDate start = Scheduler->SelectionStart();
    if (Scheduler->CurrentView() == ::SchedulerControl::ViewType::Month && start.day() != 1)
        return QDate(start.year(), start.month(), 1).addMonths(1);
    return start;
}

void TFormScheduler::miDayClick(int tag) {
    if (Updating) return;
    const ::SchedulerControl::ViewType previous = Scheduler->CurrentView();
    const QDate start = ChosenDay();
    static constexpr ::SchedulerControl::ViewMode kModes[] = {::SchedulerControl::ViewMode::Day, ::SchedulerControl::ViewMode::WorkWeek,
                                                       ::SchedulerControl::ViewMode::Week, ::SchedulerControl::ViewMode::Month};
    Scheduler->GoToDate(start, kModes[std::clamp(tag, 0, 3)]);
    SchedulerViewTypeChanged(previous, Scheduler->CurrentView());
}

void TFormScheduler::updateViewActions() {
    const bool workWeek = IsWorkWeekSelection();
    const ::SchedulerControl::ViewType view = Scheduler->CurrentView();
    ActionVistaDia->setChecked(view == ::SchedulerControl::ViewType::Day && !workWeek);
    ActionVistaSemanaLaboral->setChecked(view == ::SchedulerControl::ViewType::Day && workWeek);
    ActionVistaSemana->setChecked(view == ::SchedulerControl::ViewType::Week);
    ActionVistaMes->setChecked(view == ::SchedulerControl::ViewType::Month);
}

void TFormScheduler::SchedulerViewTypeChanged(::SchedulerControl::ViewType, ::SchedulerControl::ViewType) {
    if (Updating) return;
    Updating = true;
    updateViewActions();
    Updating = false;
}

bool TFormScheduler::IsWorkWeekSelection() const {
    const auto& days = Scheduler->SelectedDays();
    int weekDays = 0;
    for (const QDate& day : days) weekDays |= 1 << (day.dayOfWeek() % 7);
    return days.size() < 7 && (weekDays & Scheduler->WorkDays) == Scheduler->WorkDays;
}

QString TFormScheduler::PeriodHeaderText(QDate s, QDate f, bool month, const QLocale& locale) {
    const auto fmt = [&](const char* pattern, QDate d) { return locale.toString(d, QString::fromLatin1(pattern)); };
    const bool sameMonth = s.month() == f.month();
    const bool sameYear = s.year() == f.year();
    if (month) {
        if (sameMonth) return fmt("MMMM yyyy", s);
        if (sameYear) return fmt("MMMM", s) + QStringLiteral(" - ") + fmt("MMMM yyyy", f);
        return fmt("MMMM yyyy", s) + QStringLiteral(" - ") + fmt("MMMM yyyy", f);
    }
    if (s == f) return fmt("dd MMMM yyyy", s);
    if (sameMonth) return fmt("dd", s) + QStringLiteral(" - ") + fmt("dd", f) + fmt(" MMMM yyyy", f);
    if (sameYear) return fmt("dd", s) + fmt(" MMMM", s) + QStringLiteral(" - ") + fmt("dd", f) + fmt(" MMMM yyyy", f);
    return fmt("dd", s) + fmt(" MMMM yyyy", s) + QStringLiteral(" - ") + fmt("dd", f) + fmt(" MMMM yyyy", f);
}

void TFormScheduler::SchedulerDateNavigatorSelectionChanged(QDate start, QDate finish) {
    if (!Updating) {
        Updating = true;
        updateViewActions();
        Updating = false;
    }
    LabelTextDate->setText(PeriodHeaderText(start, finish, ActionVistaMes->isChecked(), QLocale()));
    if (!taskListMode_) PeriodFilter(start, finish);
}

// "Semana laboral" always moves by a whole week, whether it shows five days or six.
int TFormScheduler::PeriodShift(int selectedDays, bool workWeekChecked) { return workWeekChecked ? 7 : selectedDays; }

void TFormScheduler::ActionSiguienteExecute(QAction* sender) {
    const int direction = sender == ActionSiguiente ? 1 : -1;
    const int shift = PeriodShift(int(Scheduler->SelectedDays().size()), ActionVistaSemanaLaboral->isChecked()) * direction;
    Scheduler->SelectDays(Scheduler->SelectionStart().addDays(shift), Scheduler->SelectionFinish().addDays(shift));
    const QDate first = Scheduler->SelectionStart();
    Scheduler->Navigator()->SetFirstDate(QDate(first.year(), first.month(), 1));
    Scheduler->LayoutChanged();
    SchedulerDateNavigatorSelectionChanged(Scheduler->SelectionStart(), Scheduler->SelectionFinish());
}

void TFormScheduler::SchedulerNavigationButtonClick(int intervalDays) {
    const QDate day = Scheduler->SelectionStart().addDays(intervalDays);
    SchedulerDateNavigatorSelectionChanged(day, day);
}

// The shown period laid out for Letter paper with 12.7 mm margins, in the orientation that
// suits the view; the period heads the page. Each view keeps the page set-up chosen for it.
void TFormScheduler::ActionDxImprimirExecute() {
    if (taskListMode_) {
        printTasks();
        return;
    }
    const PrintedPeriod period = Scheduler->PeriodToPrint(LabelTextDate->text());
    const QString kind = ActionVistaMes->isChecked()             ? QStringLiteral("Agenda.Mes")
                         : ActionVistaSemana->isChecked()        ? QStringLiteral("Agenda.Semana")
                         : ActionVistaSemanaLaboral->isChecked() ? QStringLiteral("Agenda.SemanaLaboral")
                                                                 : QStringLiteral("Agenda.Dia");
    ShowPrintPreview({kind, [period](QPrinter& printer) { PaintPeriod(period, printer); },
                      [orientation = PeriodOrientation(period)](QPrinter& printer) {
                          printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), orientation,
                                                            QMarginsF(12.7, 12.7, 12.7, 12.7), QPageLayout::Millimeter));
                          printer.setDocName(translate(QStringLiteral("Nuevo Informe")));
                      }});
}

// Steps 3 and 5-7: the recurrence editor and reminder window, the texts of the current
// language, and reminders, which only the main window keeps.
void TFormScheduler::installEditorsAndReminders() {
    SchedulerEditors& editors = SchedulerEditors::Current();
    editors.RecurrenceEditor = &TBrimcxSchedulerRecurrenceEventEditorForm::Execute;
    editors.ReminderWindow = [](QWidget* owner, SchedulerReminders& reminders) {
        TBrimcxSchedulerReminderForm::ShowReminders(owner, reminders);
    };
    InstallSchedulerTexts(FormMain ? FormMain->LanguageCode : QStringLiteral("ES"), translate);
    if (role_ != Role::Main || !cxSchedulerDBStorage1) return;
    // The contacts' birthdays live in this window's store.
    TBrimDBFormListClientes::SetBirthdayHook([](const QString& key, const QString& storedName, const Dataset* contact) {
        if (FormMain) FormMain->AddBirthdayEvents(key, storedName, contact);
    });
    Reminders = new SchedulerReminders(*cxSchedulerDBStorage1, [] { return Clock()(); }, this);
    Reminders->OnOpenEvent = [this](const EventOccurrence& occurrence) { cxSchedulerDBStorage1RemindersOpenEvent(occurrence); };
    connect(Reminders, &SchedulerReminders::remindersDue, this, [this] {
        if (const auto& show = SchedulerEditors::Current().ReminderWindow) show(FormMain, *Reminders);
    });
    // Other installations' events ring here too, at their time.
    Reminders->SetFollowsOtherWriters(true);
    // What fell due while the program was closed shows now, as it is found: the window is
    // the user's meanwhile.
    Reminders->CheckInSlices();
}

void TFormScheduler::cxSchedulerDBStorage1RemindersOpenEvent(const EventOccurrence& occurrence) {
    const auto& edit = SchedulerEditors::Current().EventEditor;
    if (edit && cxSchedulerDBStorage1) edit(this, *cxSchedulerDBStorage1, occurrence);
}

void TFormScheduler::ActionActividadExecute() {
    if (FormMain) FormMain->NewSchedulerEvent(QString(), QString(), false, false);
}
