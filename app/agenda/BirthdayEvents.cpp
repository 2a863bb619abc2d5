#include "agenda/BirthdayEvents.h"

#include "platform/data/Connection.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/SchedulerReminders.h"
#include "platform/scheduler/WallTime.h"

#include <QScopeGuard>
#include <QSqlQuery>

const QString kBirthdayCaption = QStringLiteral("Cumpleaños de %s");

namespace {

const QString kContactField = QStringLiteral("ID_CONTACTOS");

QString Captioned(QString caption, const QString& name) { return caption.replace(QStringLiteral("%s"), name); }

// The captions a birthday event of `name` may have been stored under.
QStringList CaptionsOf(const BirthdayCaptions& captions, const QString& name) {
    QStringList all;
    for (const QString& caption : captions.all + QStringList{captions.current}) all << Captioned(caption, name);
    all.removeDuplicates();
    return all;
}

// The birthday series of a contact under one of `captions`; changed occurrences carry the
// same caption and key and are not it.
const SchedulerEvent* FindBirthday(const EventStorage& storage, qint64 contactId, const QStringList& captions) {
    for (const SchedulerEvent& event : storage.Events())
        if (event.Type() == EventType::Pattern && captions.contains(event.Caption()) &&
            storage.CustomValue(event, kContactField).toLongLong() == contactId)
            return &event;
    return nullptr;
}

// The name a birthday caption says, in any language; empty when it is none.
QString NameInCaption(const BirthdayCaptions& captions, const QString& caption) {
    for (const QString& form : captions.all + QStringList{captions.current}) {
        const qsizetype at = form.indexOf(QStringLiteral("%s"));
        if (at < 0) continue;
        const QString before = form.left(at), after = form.mid(at + 2);
        if (caption.size() > before.size() + after.size() && caption.startsWith(before) && caption.endsWith(after))
            return caption.mid(before.size(), caption.size() - before.size() - after.size());
    }
    return {};
}

// A yearly, all-day series: what a birthday is.
bool IsYearlyAllDay(const SchedulerEvent& event) {
    const RecurrenceInfo* info = event.Type() == EventType::Pattern ? event.Recurrence() : nullptr;
    return info && event.AllDay() && info->Recurrence == RecurrenceInfo::Yearly;
}

// A birthday series under one of `captions` on the day of `birth` that is no contact's here:
// none is named, or the one named is not here.
const SchedulerEvent* UnclaimedBirthday(const EventStorage& storage, const QStringList& captions, const QDate& birth) {
    for (const SchedulerEvent& event : storage.Events()) {
        const QDate day = event.Start().date();
        if (!IsYearlyAllDay(event) || !captions.contains(event.Caption()) || day.month() != birth.month() ||
            day.day() != birth.day())
            continue;
        const qint64 named = storage.CustomValue(event, kContactField).toLongLong();
        Connection* connection = storage.connection();
        if (!named || !connection ||
            connection->scalar(QStringLiteral("SELECT COUNT(*) FROM CONTACTOS WHERE ID_CONTACTOS = ?"), {named}).toInt() == 0)
            return &event;
    }
    return nullptr;
}

}  // namespace

bool KeepBirthdayEvent(EventStorageView& view, const BirthdayCaptions& captions, qint64 contactId,
                       const QString& storedName, const SavedContact* contact, const QDateTime& now, QString& error) {
    EventStorage& storage = view.Storage();
    const QString caption = contact ? Captioned(captions.current, contact->name) : QString();
    const SchedulerEvent* found =
        storedName.isEmpty() ? nullptr : FindBirthday(storage, contactId, CaptionsOf(captions, storedName));
    if (!found && contact) found = FindBirthday(storage, contactId, CaptionsOf(captions, contact->name));
    const QDate birth = contact ? contact->birth : QDate();
    if (!found && birth.isValid()) {
        // Taken from another agenda before the contact was here: it is hers.
        found = UnclaimedBirthday(storage, CaptionsOf(captions, contact->name), birth);
        if (found) {
            SchedulerEvent claimed = *found;
            storage.SetCustomValue(claimed, kContactField, contactId);
            if (!view.Post(claimed)) {
                error = storage.lastError();
                return false;
            }
            found = storage.GetEventByID(claimed.ID);
        }
    }

    storage.BeginUpdate();
    const auto done = qScopeGuard([&storage] { storage.EndUpdate(); });
    const auto failed = [&] {
        error = storage.lastError();
        return false;
    };
    if (found && birth.isValid() && found->Start().date() == birth) {
        if (found->Caption() == caption) return true;   // up to date
        // Renamed, or the language changed: the event and its changed occurrences take the new caption.
        std::vector<SchedulerEvent> renamed;
        for (const SchedulerEvent& event : storage.Events())
            if (event.ID == found->ID || (event.Type() == EventType::Exception && event.ParentID() == found->ID &&
                                          event.Caption() == found->Caption()))
                renamed.push_back(event);
        for (SchedulerEvent& event : renamed) {
            event.SetCaption(caption);
            if (!view.Post(event)) return failed();
        }
        return true;
    }
    if (found && !storage.Delete(found->ID)) return failed();   // with its changed occurrences
    if (!birth.isValid()) return true;

    // One all-day event a year from the day of birth; its reminders of past years count as
    // dismissed. 29 February falls on the 28th in common years.
    SchedulerEvent event = view.CreateEvent();
    storage.SetCustomValue(event, kContactField, contactId);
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
    recurrence.DismissDate = now;
    event.SetRecurrence(recurrence);
    return view.Post(event) || failed();
}

qint64 BirthdayEventOfItem(const EventStorage& storage, Connection& connection, const BirthdayCaptions& captions,
                           SchedulerEvent& read) {
    if (!IsYearlyAllDay(read)) return 0;
    const QString name = NameInCaption(captions, read.Caption());
    if (name.isEmpty()) return 0;
    const QDate day = read.Start().date();
    QList<qint64> contacts;
    const bool listed = connection.forEachRow(
        QStringLiteral("SELECT ID_CONTACTOS, Nacimiento FROM CONTACTOS WHERE Nombre = ?"), {name}, [&](const QSqlQuery& row) {
            const QDate birth = WallTimeFromValue(row.value(1)).date();
            if (birth.isValid() && birth.month() == day.month() && birth.day() == day.day())
                contacts << row.value(0).toLongLong();
        });
    if (!listed) return 0;
    const qint64 named = storage.CustomValue(read, kContactField).toLongLong();
    const qint64 contact = contacts.contains(named) ? named : contacts.size() == 1 ? contacts.front() : 0;
    if (!contact) return 0;
    storage.SetCustomValue(read, kContactField, contact);
    const SchedulerEvent* event = FindBirthday(storage, contact, CaptionsOf(captions, name));
    return event ? event->ID : 0;
}
