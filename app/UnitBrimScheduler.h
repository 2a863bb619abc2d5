#pragma once
// The agenda window: a list window whose content is the agenda control over the shared
// event store instead of the base grid. The first one is made at start-up and stays
// hidden: its store view serves new events, birthdays, synchronisation and iCalendar;
// "Calendario" opens a further one as a tab each time.
//
// Every write through a window's store view keeps the notes' plain copy (Mensaje) from
// their rich text (MensajeTXT) and stamps LastModificationTime, unless a synchronisation
// is running, when an incoming plain text becomes the rich copy instead.
#include "UnitTBrimDBFormList.h"

#include "platform/scheduler/SchedulerControl.h"

#include <QDateTime>
#include <QHash>

#include <functional>
#include <memory>

class EventStorageView;
class SchedulerReminders;
class QLabel;
class QToolButton;
namespace Ui { class TFormScheduler; }

class TFormScheduler : public TBrimDBFormList {
    Q_OBJECT
public:
    enum class Role { Main, Window };   // Main: the hidden window made at start-up
    TFormScheduler(QWidget* owner, Role role = Role::Window);
    ~TFormScheduler() override;

    // The clock of every agenda window (tests replace it before making one).
    static std::function<QDateTime()>& Clock();

    // The custom fields every store has, in this order, from field 23 on.
    static const QStringList& StandardCustomFields();

    ::SchedulerControl* Scheduler = nullptr;
    EventStorageView* cxSchedulerDBStorage1 = nullptr;
    QLabel* LabelTextDate = nullptr;
    QToolButton* cxButton1 = nullptr;
    QToolButton* cxButton2 = nullptr;
    bool Updating = false;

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

    void FormShow() override;     // nothing: the bases' show-time steps do not run
    void FormClose() override;    // frees the window, nothing else
    void ActionCambiarVistaDiaExecute(QAction* sender);
    void miDayClick(int tag);
    void SchedulerViewTypeChanged(::SchedulerControl::ViewType previous, ::SchedulerControl::ViewType current);
    void SchedulerDateNavigatorSelectionChanged(QDate start, QDate finish);
    void ActionSiguienteExecute(QAction* sender);
    void SchedulerNavigationButtonClick(int intervalDays);
    void ActionDxImprimirExecute() override;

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
    void buildActions();
    void buildLabels();
    void installStorageRules();
    void installEditorsAndReminders();
    void updateViewActions();
    QString plainNotes(const SchedulerEvent& event) const;
    QString contactName(const QVariant& id) const;

    Role role_;
    std::unique_ptr<Ui::TFormScheduler> ui_;
    QHash<qint64, QString> partnerNames_;
};

// The agenda window made at start-up, set while it exists.
extern TFormScheduler* FormScheduler;
