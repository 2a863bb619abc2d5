// The agenda window's task list: its columns, the status buttons, the period filter,
// the search box and task-list mode.
#include "agenda/UnitBrimScheduler.h"

#include "records/GridOutput.h"
#include "shell/StoredColor.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/grid/GridFilter.h"
#include "platform/shell/ActionList.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerGridConnection.h"
#include "platform/scheduler/WallTime.h"
#include "ui_FormScheduler.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>

namespace {

using Op = GridFilterItem::Operator;

// A period bound as the filter box shows it: the date, with the time when it has one.
QString boundText(const QDateTime& bound) {
    return SchedulerGridConnection::DateTimeText(bound, QLocale());
}

}  // namespace

void TFormScheduler::buildTaskList() {
    cxGridTasks = ui_->cxGridTasks;
    LabelFilterBox = ui_->LabelFilterBox;
    cxSplitter1 = ui_->cxSplitter1;
    cxSplitter1->setSizes({560, 200});
    // The hidden window never shows its list.
    if (!cxSchedulerDBStorage1 || role_ == Role::Main) return;
    // The list filters by itself: a date it finds in Start or Finish is no text of the event.
    cxSchedulerGridConnection1 = new SchedulerGridConnection(*cxSchedulerDBStorage1, false, this);
    cxSchedulerGridConnection1->Translate = translate;
    cxGridTasksTableView1 = new GridFilterModel(this);
    cxGridTasksTableView1->setSourceModel(cxSchedulerGridConnection1);
    cxGridTasks->setModel(cxGridTasksTableView1);
    cxGridTasks->setFocusPolicy(Qt::StrongFocus);
    cxGridTasks->setStyleSheet(QStringLiteral("QTableView { gridline-color: palette(button); }"));
    cxGridTasks->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    for (int column = 0; column < cxSchedulerGridConnection1->columnCount(); ++column)
        cxGridTasks->setColumnHidden(column, !SchedulerGridConnection::ShownAtFirst(column));
    QHeaderView* header = cxGridTasks->horizontalHeader();
    header->setMinimumSectionSize(24);
    cxGridTasks->setColumnWidth(TaskColumn::State, 117);
    for (int column : {TaskColumn::Reminder, TaskColumn::AllDay, TaskColumn::Enabled}) cxGridTasks->setColumnWidth(column, 80);
    cxGridTasks->setColumnWidth(TaskColumn::Finish, 120);
    cxGridTasks->setColumnWidth(TaskColumn::Start, 120);
    cxGridTasks->setColumnWidth(TaskColumn::RecurrencePattern, 160);
    // The texts take the width the other columns leave.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TaskColumn::Caption, QHeaderView::Stretch);
    header->setSectionResizeMode(TaskColumn::Location, QHeaderView::Stretch);
    cxGridTasksTableView1->Translate = translate;
    // Something to export is a row the list shows; the list's rows are made anew on every change.
    ActionList1->SetUpdate(ActionExportarGrid, [this] { ActionExportarGrid->setEnabled(cxGridTasksTableView1->rowCount() > 0); });
    connect(cxGridTasksTableView1, &QAbstractItemModel::modelReset, ActionList1, &ActionList::UpdateActions);
    connect(cxGridTasksTableView1, &QAbstractItemModel::rowsInserted, ActionList1, &ActionList::UpdateActions);

    // The contact by name, at the fourth place, and the finished flag.
    const int contact = cxSchedulerGridConnection1->ColumnOfCustomField(QStringLiteral("ID_CONTACTOS"));
    if (contact >= 0) {
        cxSchedulerGridConnection1->SetColumnText(contact, [this](const SchedulerEvent& event) {
            return contactName(cxSchedulerDBStorage1->Storage().CustomValue(event, QStringLiteral("ID_CONTACTOS")));
        });
        cxGridTasks->setColumnHidden(contact, false);
        cxGridTasks->horizontalHeader()->moveSection(cxGridTasks->horizontalHeader()->visualIndex(contact), 3);
        cxGridTasks->setColumnWidth(contact, 150);
    }
    const int finished = cxSchedulerGridConnection1->ColumnOfCustomField(QStringLiteral("Finalizado"));
    if (finished >= 0) {
        cxGridTasks->setColumnHidden(finished, false);
        cxGridTasks->setColumnWidth(finished, 80);
    }
    setTaskCaptions();
    cxSchedulerGridConnection1->SetColumnText(TaskColumn::Label, [this](const SchedulerEvent& event) {
        const QColor color = Scheduler->LabelColorOf ? Scheduler->LabelColorOf(event) : QColor();
        for (const auto& label : Scheduler->Labels)
            if (color.isValid() && label.color == color) return label.caption;
        return Scheduler->Labels.empty() ? QString() : Scheduler->Labels.front().caption;
    });

    connect(cxGridTasksTableView1, &GridFilterModel::FilterChanged, this, [this] {
        const QString text = cxGridTasksTableView1->FilterText();
        LabelFilterBox->setText(text);
        LabelFilterBox->setVisible(!text.isEmpty());
    });
    LabelFilterBox->hide();
    connect(cxGridTasks, &QTableView::doubleClicked, this, &TFormScheduler::editTask);

    TimerDelay = new QTimer(this);
    TimerDelay->setObjectName(QStringLiteral("TimerDelay"));
    TimerDelay->setInterval(500);
    TimerDelay->setSingleShot(true);
    connect(TimerDelay, &QTimer::timeout, this, &TFormScheduler::TimerDelayTimer);

    // The window opens on today: the list starts with that day's rows, not with every stored event.
    const QDate today = Clock()().date();
    cxSchedulerGridConnection1->SetPeriod(WallTime(today), WallTime(today.addDays(1)));
    cxSchedulerGridConnection1->BeforeRebuild = [this] { searchStep(); };
    refilterEvents();
}

void TFormScheduler::setTaskCaptions() {
    if (!cxSchedulerGridConnection1) return;
    const std::pair<const char*, const char*> captions[] = {{"ID_CONTACTOS", "Planificado con"}, {"Finalizado", "Finalizado"}};
    for (const auto& [field, caption] : captions) {
        const int column = cxSchedulerGridConnection1->ColumnOfCustomField(QString::fromLatin1(field));
        if (column >= 0) cxSchedulerGridConnection1->SetCaption(column, translate(QString::fromUtf8(caption)));
    }
    // A column of set width is at least as wide as its caption in the current language,
    // and a date column as its widest date and time there.
    QHeaderView* header = cxGridTasks->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        if (header->sectionResizeMode(column) != QHeaderView::Stretch)
            cxGridTasks->setColumnWidth(column, std::max(header->sectionSize(column), header->sectionSizeHint(column)));
    const QString widestDate = SchedulerGridConnection::DateTimeText(WallTime(QDate(2000, 12, 28), QTime(22, 58)), QLocale());
    const int margins = 2 * (cxGridTasks->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, cxGridTasks) + 1) + 4;
    for (int column : {TaskColumn::Start, TaskColumn::Finish})
        cxGridTasks->setColumnWidth(column, std::max(header->sectionSize(column),
                                                     cxGridTasks->fontMetrics().horizontalAdvance(widestDate) + margins));
}

int TFormScheduler::finishedColumn() const {
    return cxSchedulerGridConnection1 ? cxSchedulerGridConnection1->ColumnOfCustomField(QStringLiteral("Finalizado")) : -1;
}

// "Eventos y tareas" alone: the pending events; "Historial" alone: the finished ones.
void TFormScheduler::addStatusItem() {
    const int finished = finishedColumn();
    if (finished < 0) return;
    const bool pending = ActionVerEventos->isChecked();
    const bool history = ActionVerHistorial->isChecked();
    if (pending == history) return;
    cxGridTasksTableView1->Add(finished, pending ? Op::NotEqual : Op::Equal, true, translate(QStringLiteral("Sí")),
                               finishedTest(pending));
}

// Whether a row is finished, told from its event without a cell's text: "Eventos y tareas"
// asks it of every stored event.
std::function<bool(int)> TFormScheduler::finishedTest(bool pending) const {
    return [connection = cxSchedulerGridConnection1, finished = finishedColumn(), pending](int row) {
        return connection->IsSet(row, finished) != pending;
    };
}

// The list's filter is made anew; over a period the list shows that period's events and
// occurrences, otherwise every stored event.
void TFormScheduler::beginTaskFilter(const QDateTime& from, const QDateTime& to) {
    // The period's rows are filtered once, by the filter made now.
    cxGridTasksTableView1->BeginUpdate();
    cxSchedulerGridConnection1->SetPeriod(from, to);
    cxGridTasksTableView1->Clear();
}

void TFormScheduler::PeriodFilter(QDate start, QDate finish) {
    if (!cxGridTasksTableView1) return;
    const QDateTime from = WallTime(start);
    const QDateTime to = WallTime(finish.addDays(1));
    beginTaskFilter(from, to);
    // The rows are what the calendar shows in the period, each occurrence of a series with
    // its own times; an event is in it on every day it covers (an all-day event's finish
    // is the midnight after its last day, which its own bounds alone would leave out).
    const auto inPeriod = [connection = cxSchedulerGridConnection1, from, to](int row) {
        return connection->ShowsWithin(row, from, to);
    };
    cxGridTasksTableView1->Add(TaskColumn::Finish, Op::GreaterOrEqual, from, boundText(from), inPeriod);
    cxGridTasksTableView1->Add(TaskColumn::Finish, Op::Less, to, boundText(to), inPeriod);
    addStatusItem();
    cxGridTasksTableView1->SetActive(true);
    cxGridTasksTableView1->EndUpdate();
}

// The filter box in the new language: a period's bounds in its date form, words by their
// translation.
void TFormScheduler::translateTaskFilter(const QString& formerLanguage) {
    if (!cxGridTasksTableView1 || !DataModuleMain) return;
    cxGridTasksTableView1->TranslateDisplayTexts([&formerLanguage](const GridFilterItem& item) {
        return item.value.typeId() == QMetaType::QDateTime ? boundText(item.value.toDateTime())
                                                           : DataModuleMain->Retranslate(item.displayText, formerLanguage);
    });
}

void TFormScheduler::ActionVerEventosExecute(QAction*) {
    // One of the two is always down.
    if (!ActionVerEventos->isChecked() && !ActionVerHistorial->isChecked()) ActionVerEventos->setChecked(true);
    refilterEvents();
    if (!cxGridTasksTableView1) return;
    if (!taskListMode_) {
        PeriodFilter(Scheduler->SelectionStart(), Scheduler->SelectionFinish());
        return;
    }
    beginTaskFilter();
    addStatusItem();
    cxGridTasksTableView1->SetActive(true);
    cxGridTasksTableView1->EndUpdate();
}

void TFormScheduler::ActionVerHistorialExecute() { ActionVerEventosExecute(nullptr); }

void TFormScheduler::refilterEvents() {
    // Only the windows the user sees filter by status and search: the hidden window's
    // store view serves reminders and new events, which see every event.
    if (!cxSchedulerDBStorage1 || role_ != Role::Window) return;
    activeSearch_ = cxBarEditItemBuscar ? cxBarEditItemBuscar->text() : QString();
    searchLocale_ = QLocale();
    activeSearchUpper_ = searchLocale_.toUpper(activeSearch_);
    pendingShown_ = ActionVerEventos->isChecked();
    historyShown_ = ActionVerHistorial->isChecked();
    // What the filter decides from names it: every window filtering alike shares the verdicts.
    const QString sharedAs = activeSearch_.isEmpty()
                                 ? QStringLiteral("agenda status %1 %2").arg(int(pendingShown_)).arg(int(historyShown_))
                                 : QStringLiteral("agenda search %1\n%2").arg(searchLocale_.name(), activeSearchUpper_);
    cxSchedulerDBStorage1->SetFilter(
        [this](const SchedulerEvent& event, bool accept) { return cxSchedulerDBStorage1FilterEvent(event, accept); },
        sharedAs);
}

bool TFormScheduler::cxSchedulerDBStorage1FilterEvent(const SchedulerEvent& event, bool accept) const {
    const EventStorage& storage = cxSchedulerDBStorage1->Storage();
    // No search, or one just cleared: the status buttons decide for every event alike (the
    // list's filter is rebuilt once per filtering, in searchStep).
    if (activeSearch_.isEmpty()) {
        if (finishedFieldGeneration_ != storage.Generation()) {
            finishedField_ = storage.CustomFieldIndex(QStringLiteral("Finalizado"));
            finishedFieldGeneration_ = storage.Generation();
        }
        const QVariant finished = event.value(finishedField_);
        if (!finished.isValid() || finished.isNull()) return accept;
        return finished.toBool() ? historyShown_ : pendingShown_;
    }
    // The fields stay apart, so that a search never matches across two of them.
    const QString text = event.Caption() + u'\n' + event.value(SchedulerField::Message).toString() + u'\n' +
                         event.value(SchedulerField::Location).toString();
    return searchLocale_.toUpper(text).contains(activeSearchUpper_);
}

void TFormScheduler::searchStep() {
    if (!cxGridTasksTableView1) return;
    const QString search = activeSearch_;
    if (search == LastSearchText) return;
    LastSearchText = search;
    beginTaskFilter();
    if (search.isEmpty()) {
        // The search was cleared: the status filter again (the period returns with the next period change).
        addStatusItem();
        cxGridTasksTableView1->SetActive(true);
        cxGridTasksTableView1->EndUpdate();
        return;
    }
    cxGridTasksTableView1->SetOr(true);
    const QString pattern = u'%' + search + u'%';
    for (int column : {TaskColumn::Caption, TaskColumn::Location, TaskColumn::Message})
        cxGridTasksTableView1->Add(column, Op::Like, pattern, search);
    const QDate date = SearchDate(search, QLocale());
    if (date.isValid()) {
        const QString dateText = SchedulerGridConnection::DateTimeText(WallTime(date), QLocale());
        for (int column : {TaskColumn::Finish, TaskColumn::Start})
            cxGridTasksTableView1->Add(column, Op::Like, u'%' + dateText + u'%', dateText);
    }
    cxGridTasksTableView1->SetActive(true);
    cxGridTasksTableView1->EndUpdate();
}

QDate TFormScheduler::SearchDate(const QString& text, const QLocale& locale) {
    const QString trimmed = text.trimmed();
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    QString fourDigits = shortFormat;
    if (!fourDigits.contains(QLatin1String("yyyy"))) fourDigits.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    QDate date = locale.toDate(trimmed, fourDigits);
    if (date.isValid()) return date;
    date = locale.toDate(trimmed, shortFormat);
    // Two digits name a year of this century, not of the 1900s.
    if (date.isValid() && !shortFormat.contains(QLatin1String("yyyy"))) date = date.addYears(100);
    return date;
}

void TFormScheduler::cxBarEditItemBuscarPropertiesChange() {
    if (!TimerDelay) return;
    TimerDelay->stop();
    TimerDelay->start();
}

void TFormScheduler::TimerDelayTimer() {
    if (FormMain) FormMain->SetBusy(true);   // the main window's idle handling ends it
    refilterEvents();
    if (TimerDelay) TimerDelay->stop();
}

void TFormScheduler::cxBarEditItemBuscarPropertiesButtonClick() {
    if (FormMain) FormMain->SetBusy(true);
    if (cxBarEditItemBuscar) {
        const QSignalBlocker quiet(cxBarEditItemBuscar);
        cxBarEditItemBuscar->clear();
    }
    if (TimerDelay) TimerDelay->stop();
    refilterEvents();
}

void TFormScheduler::SetViewMode(int mode) {
    if (mode != 1) return;
    taskListMode_ = true;
    if (cxGridTasksTableView1) {
        const int finished = finishedColumn();
        beginTaskFilter();
        if (finished >= 0)
            cxGridTasksTableView1->Add(finished, Op::NotEqual, true, translate(QStringLiteral("Sí")), finishedTest(true));
        cxGridTasksTableView1->SetActive(true);
        cxGridTasksTableView1->EndUpdate();
    }
    Scheduler->hide();
    cxSplitter1->handle(1)->hide();
    for (QAction* view : {ActionVistaDia, ActionVistaSemanaLaboral, ActionVistaSemana, ActionVistaMes})
        view->setVisible(false);
    ActionActividad->setVisible(true);
    ui_->cxGroupBoxTextDate->hide();
    const QString caption = translate(QStringLiteral("Eventos y tareas"));
    SetListCaption(caption, caption);
}

void TFormScheduler::editTask(const QModelIndex& index) {
    const EventOccurrence occurrence = cxSchedulerGridConnection1->OccurrenceAt(cxGridTasksTableView1->mapToSource(index).row());
    if (occurrence.event) Scheduler->EditEvent(occurrence);
}

void TFormScheduler::ActionExportarGridExecute() {
    ExportGridAsked(this, [this] { return TableOfView(*cxGridTasks, windowTitle()); });
}

// The grid report (A4 across, so that a dozen columns keep their texts), headed "Tareas"
// in the program's language.
void TFormScheduler::printTasks() {
    PrintGridPreview(QStringLiteral("Tareas"), TableOfView(*cxGridTasks, translate(QStringLiteral("Tareas"))),
                     ShownPosition(*cxGridTasks, TaskColumn::Caption), Clock()());
}
