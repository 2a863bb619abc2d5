// The main window's routines that put events into the main agenda: a new event for an
// activity and a contact, and the contacts' birthdays.
#include "shell/UnitFormMain.h"

#include "agenda/UnitBrimScheduler.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Dataset.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/scheduler/WallTime.h"

#include <QAction>
#include <QScopeGuard>

namespace {

const QString kBirthday = QStringLiteral("Cumpleaños de %s");

// The birthday caption of `name` in the program's language.
QString birthdayCaption(const TDataModuleMain& data, const QString& name) {
    return data.Translate(kBirthday).replace(QStringLiteral("%s"), name);
}

// The captions a birthday event of `name` may have been stored under: one per language,
// since the language may have changed since.
QStringList birthdayCaptions(const TDataModuleMain& data, const QString& name) {
    QStringList captions = data.TranslateAll(kBirthday) << birthdayCaption(data, name);
    for (QString& caption : captions) caption.replace(QStringLiteral("%s"), name);
    captions.removeDuplicates();
    return captions;
}

// The birthday pattern of a contact under one of `captions`; changed occurrences carry the
// same caption and key and are not it.
const SchedulerEvent* findBirthday(const EventStorage& storage, qint64 contactId, const QStringList& captions) {
    for (const SchedulerEvent& event : storage.Events())
        if (event.Type() == EventType::Pattern && captions.contains(event.Caption()) &&
            storage.CustomValue(event, QStringLiteral("ID_CONTACTOS")).toLongLong() == contactId)
            return &event;
    return nullptr;
}

// A new event starts at the next half hour and lasts half an hour.
QDateTime nextHalfHour(const QDateTime& now) {
    const QDateTime wall = WallTime(now.date(), QTime(now.time().hour(), now.time().minute() < 30 ? 30 : 0));
    return now.time().minute() < 30 ? wall : wall.addSecs(3600);
}

}  // namespace

void TFormMain::ConnectAgendaCommands() {
    const std::pair<const char*, const char*> activities[] = {
        {"ActionLlamada", "1"}, {"ActionReunion", "2"}, {"ActionTarea", "3"}, {"ActionPersonal", "4"}, {"ActionOtras", "5"}};
    for (const auto& [name, activity] : activities) {
        QAction* action = Action(QString::fromLatin1(name));
        action->setEnabled(true);
        connect(action, &QAction::triggered, this,
                [this, id = QString::fromLatin1(activity)] { NewSchedulerEvent(id, QString(), false, false); });
    }
}

void TFormMain::NewSchedulerEvent(const QString& activityId, QString contactId, bool finished, bool done) {
    EventStorageView* view = AgendaStorage();
    const auto& edit = SchedulerEditors::Current().EventEditor;
    if (!view || !edit) return;
    EventStorage& storage = view->Storage();
    SchedulerEvent event = view->CreateEvent();
    const QDateTime start = nextHalfHour(TFormScheduler::Clock()());
    event.SetTimes(start, start.addSecs(1800));
    if (contactId.isEmpty()) contactId = GetCurrentContactId();
    // An activity the current language has no row for keeps the default label.
    Dataset* activities = dataModule_.QueryActividades;
    if (!activityId.isEmpty() && activities && activities->isOpen())
        for (bool more = activities->first(); more; more = activities->next())
            if (activities->value(QStringLiteral("ID_ACTIVIDADES")).toString() == activityId) {
                event.setValue(SchedulerField::LabelColor, activities->value(QStringLiteral("Color")).toLongLong());
                break;
            }
    if (!contactId.isEmpty()) storage.SetCustomValue(event, QStringLiteral("ID_CONTACTOS"), contactId.toLongLong());
    if (finished) {
        storage.SetCustomValue(event, QStringLiteral("Finalizado"), finished);
        storage.SetCustomValue(event, QStringLiteral("Realizado"), done);
    }
    const EventOccurrence occurrence{&event, EventType::None, -1, event.Start(), event.Finish()};
    try {
        edit(FormScheduler, *view, occurrence);
    } catch (const std::exception& error) {
        ShowMessageDlg(QString::fromLocal8Bit(error.what()), MsgKind::Error, MsgButtons::Ok);
    }
}

// The event is found by the contact's key and the caption of the name it had stored, so a
// rename renames it, and contacts sharing a name never touch each other's events.
void TFormMain::AddBirthdayEvents(const QString& contactId, const QString& storedName, const Dataset* contact) {
    EventStorageView* view = AgendaStorage();
    if (!view || contactId.isEmpty()) return;
    EventStorage& storage = view->Storage();
    const qint64 key = contactId.toLongLong();
    const QString name = contact ? contact->value(QStringLiteral("Nombre")).toString() : QString();
    const QString caption = contact ? birthdayCaption(dataModule_, name) : QString();
    const SchedulerEvent* found =
        storedName.isEmpty() ? nullptr : findBirthday(storage, key, birthdayCaptions(dataModule_, storedName));
    if (!found && contact) found = findBirthday(storage, key, birthdayCaptions(dataModule_, name));
    const QDate birth = contact ? WallTimeFromValue(contact->value(QStringLiteral("Nacimiento"))).date() : QDate();

    storage.BeginUpdate();
    const auto done = qScopeGuard([&storage] { storage.EndUpdate(); });
    if (found && birth.isValid() && found->Start().date() == birth) {
        if (found->Caption() == caption) return;   // up to date
        // Renamed, or the language changed: the event and its changed occurrences take the new caption.
        std::vector<SchedulerEvent> renamed;
        for (const SchedulerEvent& event : storage.Events())
            if (event.ID == found->ID || (event.Type() == EventType::Exception && event.ParentID() == found->ID &&
                                          event.Caption() == found->Caption()))
                renamed.push_back(event);
        for (SchedulerEvent& event : renamed) {
            event.SetCaption(caption);
            if (!view->Post(event)) ShowMessageDlg(storage.lastError(), MsgKind::Error, MsgButtons::Ok);
        }
        return;
    }
    if (found && !storage.Delete(found->ID)) {   // with its changed occurrences
        ShowMessageDlg(storage.lastError(), MsgKind::Error, MsgButtons::Ok);
        return;
    }
    if (!birth.isValid()) return;

    // One all-day event a year from the day of birth; its reminders of past years count as
    // dismissed. 29 February falls on the 28th in common years.
    SchedulerEvent event = view->CreateEvent();
    storage.SetCustomValue(event, QStringLiteral("ID_CONTACTOS"), key);
    event.SetCaption(caption);
    event.setValue(SchedulerField::State, 0);
    const QDateTime start = WallTime(birth);
    event.SetTimes(start, start.addDays(1));
    event.SetOption(EventOption::AllDay, true);
    event.SetOption(EventOption::Reminder, true);
    event.setValue(SchedulerField::ReminderMinutesBeforeStart, SchedulerReminders::DefaultMinutesBeforeStart);
    event.setValue(SchedulerField::ReminderDate, start.addSecs(-60LL * SchedulerReminders::DefaultMinutesBeforeStart));
    event.SetType(EventType::Pattern);
    RecurrenceInfo recurrence;
    recurrence.Count = -1;
    recurrence.Recurrence = RecurrenceInfo::Yearly;
    recurrence.YearPeriodicity = 1;
    recurrence.DayType = RecurrenceInfo::Day;
    recurrence.DayNumber = birth.day();
    recurrence.Periodicity = birth.month();
    recurrence.Start = birth;
    recurrence.DismissDate = TFormScheduler::Clock()();
    event.SetRecurrence(recurrence);
    if (!view->Post(event)) ShowMessageDlg(storage.lastError(), MsgKind::Error, MsgButtons::Ok);
}
