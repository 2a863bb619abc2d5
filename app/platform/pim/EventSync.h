#pragma once
// The agenda kept in step with a calendar store, one direction per run. An event is
// linked to its item by SyncID; the newer side wins, compared at whole seconds with the
// event's LastModificationTime taken in `zone`. After a run the event's stamp is the
// item's time, so an unchanged agenda and store have nothing to do the next time.
// Nothing is deleted on either side.
#include <QString>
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
    int skipped = 0;   // items changed by someone else since they were listed
};

// Store into agenda: unknown items become new events carrying their entry id; known
// ones overwrite their event when the item is newer.
bool ImportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error);
// Agenda into store: events without an item get one (named after their key, so a rerun
// after a lost reply finds it again), items older than their event are updated.
bool ExportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error);
