#pragma once
// The agenda kept in step with a calendar store, one direction per run. An event is
// linked to its item by SyncID; the newer side wins, compared at whole seconds with the
// event's LastModificationTime taken in `zone`. After a run the event's stamp is the
// item's time, kept also in SyncedModificationTime, so an unchanged agenda and store have
// nothing to do the next time, and a change on both sides since is told apart. A series
// changes with any of its changed or deleted occurrences. What a run remembers belongs to
// the store it was made with (SyncedItems): to another store the agenda is new, and going
// back to a store, an event and its item are compared with that store's own last run, so
// only what changed on a side since then goes to the other.
// Nothing is deleted on either side, but an item this side made twice (ImportEvents).
#include "platform/pim/ReplacedItem.h"
#include "platform/scheduler/RecurrenceDescription.h"

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>

class CalendarStore;
class EventStorageView;

struct EventSyncOptions {
    QTimeZone zone = QTimeZone::systemTimeZone();
    // How the values that gave way to the other side's are written for the user.
    SchedulerWording wording = SchedulerWording::Spanish();
    std::function<void(int done, int total)> progress;
    // Called for each event an item has just filled, with the item's plain message: it may
    // keep the event's rich notes (OutlookAppointmentToEvent).
    std::function<void(class SchedulerEvent& event)> converted;
    // Called for each item about to be taken, with its event as read: may link it to what it
    // names here (a birthday's contact), and returns the event here that already is that
    // item (the contact's birthday event made here), 0 when none. An item no event is linked
    // to becomes that event; when another item of the store has it, the two are merged into
    // the one whose entry id comes first (ImportEvents).
    std::function<qint64(class SchedulerEvent& read)> sameHere;
};

// What a run did, filled as it goes, so a run that stops part-way still tells what went
// across before it stopped.
struct EventSyncOutcome {
    // Items of the run's own direction: events made and changed here by an import, items
    // made and changed there by an export.
    int created = 0;
    int updated = 0;
    // Export only: items changed there while the export ran, taken into the agenda instead.
    int taken = 0;
    // Items the other side refused to take (an export's conflicts aside), and items that
    // could not be read, each with its reason: the run goes on with the next one.
    QStringList refused;
    QStringList unreadable;
    // Changed on both sides since the last run; the newer change won and replaced the
    // other whole. Here: the agenda's copy gave way (an import, or an item changed there
    // while the export ran); there: the item's copy gave way (an export).
    QList<ReplacedItem> replacedHere;
    QList<ReplacedItem> replacedThere;
    // Changed on both sides, the newer change on the side this run only reads: left as
    // they are, for the other direction to carry, by their subject.
    QStringList bothChangedLeft;
    // New or changed only on the side this run only reads: the other direction carries them.
    int left = 0;
    // Items whose event was deleted here, still in the store: never taken in again; by the
    // subject they had when the two sides were last made equal.
    QStringList deletedHere;
    // Events whose item is gone from the store, kept here, by their subject.
    QStringList deletedThere;
    // Items made here and on another side at once (sameHere), by their subject: merged into
    // the other side's item, this side's own removed there; kept both, this side's item
    // changed since it was made or refused to go; the other side's left where it is, this
    // side's being the one both keep (its maker removes it, unless changed since).
    QStringList madeTwiceMerged;
    QStringList madeTwiceKept;
    QStringList madeTwiceLeft;
    // Alarms of the items taken in that the agenda cannot hold (ICalendar.h), each as "event: reason".
    QStringList alarmsNotHeld;
    // Events taken in planned with a contact this database does not hold, stored without one,
    // each as "event: contact" (ICalendarContact.h).
    QStringList contactsNotHeld;
    // Attachments by address of the items taken in, which the agenda does not hold and the
    // other side keeps, each as "event: address".
    QStringList attachmentsByAddress;
};

// Store into agenda: unknown items become new events carrying their entry id (an event
// holding the item's UID and no item yet takes it); known ones overwrite their event
// when the item is newer. A series whose occurrences were changed here while the other side
// changed neither them nor its days keeps them, still a change here; otherwise each one that
// gives way is named. False when the store cannot be listed or read, or the agenda
// cannot be written. An item whose event was deleted here is left where it is. Of two items
// made on both sides as one (sameHere), the event keeps the one whose entry id comes first;
// the other is removed there only when this side made it and nobody changed it since on
// either side (otherwise both are kept, apart), and is never taken in by another side.
bool ImportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error);
// Agenda into store: an event's contact goes as who it is, a contact without a UID given one
// first (ICalendarContact.h); events without an item get one, named after their UID (given and
// kept before the item is written, so a rerun after a lost reply finds it again and two
// agendas sharing a store never meet); items older than their event are updated with
// the UID the item was made with, changing of it only what the agenda owns and changed
// (WrittenBack.h). False when the store cannot be listed, reached or
// written (CalendarStore::failureEndsRun), or the agenda cannot be written.
bool ExportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error);
