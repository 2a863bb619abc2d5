// The main window's routines that put events into the main agenda: a new event for an
// activity and a contact, and the contacts' birthdays.
#include "shell/UnitFormMain.h"

#include "agenda/BirthdayEvents.h"
#include "agenda/UnitBrimScheduler.h"
#include "shell/UnitDataModuleMain.h"
#include "platform/data/Dataset.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/scheduler/WallTime.h"

#include <QAction>

namespace {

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
    const SavedContact saved = contact ? SavedContact{contact->value(QStringLiteral("Nombre")).toString(),
                                                      WallTimeFromValue(contact->value(QStringLiteral("Nacimiento"))).date()}
                                       : SavedContact{};
    QString error;
    if (!KeepBirthdayEvent(*view, BirthdayCaptionsHere(), contactId.toLongLong(), storedName, contact ? &saved : nullptr,
                           TFormScheduler::Clock()(), error))
        ShowMessageDlg(error, MsgKind::Error, MsgButtons::Ok);
}

BirthdayCaptions TFormMain::BirthdayCaptionsHere() const {
    return {dataModule_.Translate(kBirthdayCaption), dataModule_.TranslateAll(kBirthdayCaption)};
}
