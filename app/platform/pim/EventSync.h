#pragma once
// The agenda kept in step with a calendar store, one direction per run. An event is
// linked to its item by SyncID; the newer side wins, compared at whole seconds with the
// event's LastModificationTime taken in `zone`. After a run the event's stamp is the
// item's time, kept also in SyncedModificationTime, so an unchanged agenda and store have
// nothing to do the next time, and a change on both sides since is told apart.
// Nothing is deleted on either side.
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>

class CalendarStore;
class EventStorageView;

struct EventSyncOptions {
    QTimeZone zone = QTimeZone::systemTimeZone();
    std::function<void(int done, int total)> progress;
    // Called for each event an item has just filled, with the item's plain message: it may
    // keep the event's rich notes (OutlookAppointmentToEvent).
    std::function<void(class SchedulerEvent& event)> converted;
};

struct EventSyncOutcome {
    int created = 0;
    int updated = 0;
    // Items the other side refused (a conflict, a server error, a dropped connection) or
    // that could not be read, each with its reason: the run goes on with the next one.
    QStringList refused;
    // Items changed on the other side since they were listed while their event changed
    // here too: the other side's copy is taken, never overwritten.
    QStringList taken;
    // Events changed on both sides since the last run, by their subject: the newer change
    // wins, replacing the other side's. Here: the agenda's change gave way to the item's.
    // There: the item's change gave way to the agenda's (an import leaves the item as it
    // is; the agenda keeps its own).
    QStringList replacedHere;
    QStringList replacedThere;
    // Alarms of the items taken in that the agenda cannot hold (ICalendar.h).
    int unheldAlarms = 0;
};

// Store into agenda: unknown items become new events carrying their entry id (an event
// holding the item's UID and no item yet takes it); known ones overwrite their event
// when the item is newer. False only when the store cannot be listed or read, or the
// agenda cannot be written.
bool ImportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error);
// Agenda into store: events without an item get one, named after their UID (given and
// kept before the item is written, so a rerun after a lost reply finds it again and two
// agendas sharing a store never meet); items older than their event are updated with
// the UID the item was made with.
bool ExportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error);
