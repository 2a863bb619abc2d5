#pragma once
// The agenda window: a list window whose content is the agenda control over the shared
// event store instead of the base grid. The first one is made at start-up and stays
// hidden: its store view serves new events, birthdays, synchronisation and iCalendar;
// "Calendario" opens a further one as a tab each time.
//
// Every write through a window's store view that brings the notes' rich text (MensajeTXT)
// keeps their plain copy (Mensaje) from it, and stamps LastModificationTime, unless a
// synchronisation is running, when an incoming plain text becomes the rich copy instead.
// Notes held as plain text alone are kept by a write that leaves the rich text as read.
//
// Below the calendar the task list shows the stored events, filtered by the period the
// calendar shows, by status ("Eventos y tareas": pending, "Historial": finished) and
// by the search box, which also filters the calendar; in task-list mode the list
// fills the window.
#include "records/UnitTBrimDBFormList.h"

#include "platform/scheduler/SchedulerControl.h"

#include <QDateTime>
#include <QLocale>
#include <QHash>

#include <functional>
#include <memory>
#include <optional>

class EventStorageView;
class SchedulerReminders;
class GridFilterModel;
class QLabel;
class QLineEdit;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;
class SchedulerGridConnection;
namespace Ui { class TFormScheduler; }

class TFormScheduler : public TBrimDBFormList {
    Q_OBJECT
public:
    enum class Role { Main, Window };   // Main: the hidden window made at start-up
    TFormScheduler(QWidget* owner, Role role = Role::Window);
    ~TFormScheduler() override;

    // The clock of every agenda window (tests replace it before making one).
    static std::function<QDateTime()>& Clock();

    ::SchedulerControl* Scheduler = nullptr;
    EventStorageView* cxSchedulerDBStorage1 = nullptr;
    QLabel* LabelTextDate = nullptr;
    QToolButton* cxButton1 = nullptr;
    QToolButton* cxButton2 = nullptr;
    bool Updating = false;

    // The task list: the grid connection's rows through the grid's filter.
    QTableView* cxGridTasks = nullptr;
    SchedulerGridConnection* cxSchedulerGridConnection1 = nullptr;
    GridFilterModel* cxGridTasksTableView1 = nullptr;
    QLabel* LabelFilterBox = nullptr;
    QSplitter* cxSplitter1 = nullptr;
    QLineEdit* cxBarEditItemBuscar = nullptr;
    QTimer* TimerDelay = nullptr;   // 500 ms, restarted by every change of the search box

    QAction* ActionVistaDia = nullptr;
    QAction* ActionVistaSemanaLaboral = nullptr;
    QAction* ActionVistaSemana = nullptr;
    QAction* ActionVistaMes = nullptr;
    QAction* ActionAtras = nullptr;
    QAction* ActionSiguiente = nullptr;
    QAction* ActionActividad = nullptr;
    QAction* ActionVerEventos = nullptr;
    QAction* ActionVerHistorial = nullptr;
    QAction* ActionVerTodo = nullptr;
    QAction* ActionLlamada = nullptr;
    QAction* ActionReunion = nullptr;
    QAction* ActionTarea = nullptr;
    QAction* ActionImprimir = nullptr;

    void FormCreate();
    void AddCustomStorageFields();
    bool IsWorkWeekSelection() const;

    void FormShow() override;     // the bases' show-time steps do not run
    void ActionRefrescarExecute() override;   // F5: the events read again
    void FormClose() override;    // frees the window, nothing else
    bool WorkUnderWay() const override;   // the events read in steps and the task list too
    void ActionCambiarVistaDiaExecute(QAction* sender);
    void miDayClick(int tag);
    QDate ChosenDay() const;
    void SchedulerViewTypeChanged(::SchedulerControl::ViewType previous, ::SchedulerControl::ViewType current);
    void SchedulerDateNavigatorSelectionChanged(QDate start, QDate finish);
    void ActionSiguienteExecute(QAction* sender);
    void SchedulerNavigationButtonClick(int intervalDays);
    void ActionDxImprimirExecute() override;
    void ActionExportarGridExecute() override;

    // Mode 1: the task list fills the window and starts with the pending events.
    void SetViewMode(int mode);
    bool TaskListMode() const { return taskListMode_; }
    void ActionVerEventosExecute(QAction* sender);
    void ActionVerHistorialExecute();
    // Whether the calendar shows `event`; `accept` is what the store passes in.
    bool cxSchedulerDBStorage1FilterEvent(const SchedulerEvent& event, bool accept) const;
    void cxBarEditItemBuscarPropertiesChange();
    void TimerDelayTimer();
    void cxBarEditItemBuscarPropertiesButtonClick();
    // The list's filter for the period S to F and the status buttons.
    void PeriodFilter(QDate start, QDate finish);
    // The search text the list's filter was last built for. A window opens with an empty
    // box and its day's filter (PeriodFilter), so there is no cleared search to step into.
    QString LastSearchText;
    // A search text read as a date: the locale's short format, or with a four-digit year.
    static QDate SearchDate(const QString& text, const QLocale& locale);

    // The main window's reminders (null in the other windows), and what opens their events.
    SchedulerReminders* Reminders = nullptr;
    void cxSchedulerDBStorage1RemindersOpenEvent(const EventOccurrence& occurrence);
    void ActionActividadExecute();   // a new event for the current contact

    // The period header: `start` to `finish` as the month view (month) or the day and
    // week views show it, with the month names of `locale`.
    static QString PeriodHeaderText(QDate start, QDate finish, bool month, const QLocale& locale);
    // How many days previous and next move the selection.
    static int PeriodShift(int selectedDays, bool workWeekChecked);

private:
    enum class Reading { Always, IfChanged };   // IfChanged: when another connection wrote since
    void readEvents(Reading reading);
    void buildActions();
    void buildLabels();
    // A language switch: the texts this window composes itself are composed again.
    void languageChanged(const QString& formerLanguage);
    void translateTaskFilter(const QString& formerLanguage);
    void setTaskCaptions();   // the task list's contact and finished captions; columns as wide as their captions
    void installStorageRules();
    void installEditorsAndReminders();
    void updateViewActions();
    void followRichNotes(SchedulerEvent& event) const;
    QString contactName(const QVariant& id) const;
    void buildTaskList();
    void addStatusItem();
    void beginTaskFilter(const QDateTime& from = {}, const QDateTime& to = {});
    int finishedColumn() const;
    std::function<bool(int)> finishedTest(bool pending) const;   // the status filter's test of a row
    void refilterEvents();   // the store's event filter runs again for every event
    void searchStep();       // what the first event filtered after a change of the search does
    void editTask(const QModelIndex& index);
    void printTasks();
    bool taskListMode_ = false;
    QString activeSearch_;        // the search the store's filter applies
    QString activeSearchUpper_;
    QLocale searchLocale_;
    bool pendingShown_ = true, historyShown_ = false;   // the status buttons the store's filter applies
    // "Finalizado"'s field in the store, looked up once for each generation of its events
    // rather than by name for every event judged.
    mutable int finishedField_ = -1;
    mutable std::optional<quint64> finishedFieldGeneration_;   // none before the first look-up

    Role role_;
    std::unique_ptr<Ui::TFormScheduler> ui_;
    mutable QHash<qint64, QString> partnerNames_;
    mutable bool partnerNamesRead_ = false;
    bool activationWatched_ = false;
};

// The agenda window made at start-up, set while it exists.
extern TFormScheduler* FormScheduler;
