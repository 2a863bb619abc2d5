#include "EventSync.h"

#include "platform/data/Connection.h"
#include "platform/pim/CalendarStore.h"
#include "platform/pim/ICalendar.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/WallTime.h"

#include <QHash>

namespace {

const QString kSyncId = QStringLiteral("SyncID");
const QString kStamp = QStringLiteral("LastModificationTime");

QDateTime StampOf(const EventStorage& storage, const SchedulerEvent& event, const QTimeZone& zone) {
    const QDateTime wall = WallTimeFromValue(storage.CustomValue(event, kStamp));
    return wall.isValid() ? WallTimeToInstant(wall, zone) : QDateTime();
}

QDateTime WallOfInstant(const QDateTime& utc, const QTimeZone& zone) {
    const QDateTime local = utc.toTimeZone(zone);
    return WallTime(local.date(), local.time());
}

// Links the event to its item and takes the item's time as its own, past the window's
// storage rules (which would stamp it now and make it newer than the item again).
bool Link(EventStorage& storage, qint64 id, const PimItem& item, const QTimeZone& zone) {
    const SchedulerEvent* stored = storage.GetEventByID(id);
    if (!stored) return false;
    SchedulerEvent event = *stored;
    storage.SetCustomValue(event, kSyncId, item.entryId);
    storage.SetCustomValue(event, kStamp, WallOfInstant(item.lastModified, zone));
    return storage.Post(event);
}

}  // namespace

bool ImportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error) {
    EventStorage& storage = view.Storage();
    std::vector<PimItem> items;
    if (!store.List(items, error)) return false;
    QHash<QString, qint64> linked;
    for (const SchedulerEvent& event : storage.Events())
        if (event.Type() != EventType::Exception)
            if (const QString id = storage.CustomValue(event, kSyncId).toString(); !id.isEmpty()) linked.insert(id, event.ID);
    const auto currentOf = [&](const PimItem& item) {
        const qint64 existing = linked.value(item.entryId);
        return existing ? storage.GetEventByID(existing) : nullptr;
    };
    const auto isNewer = [&](const PimItem& item, const SchedulerEvent* current) {
        const QDateTime stamp = current ? StampOf(storage, *current, options.zone) : QDateTime();
        return !current || !stamp.isValid() || item.lastModified > stamp;
    };
    const int total = int(items.size());
    for (int first = 0; first < total; first += kPimReadBatch) {
        const int end = std::min(total, first + kPimReadBatch);
        QStringList wanted;
        for (int i = first; i < end; ++i)
            if (isNewer(items[size_t(i)], currentOf(items[size_t(i)]))) wanted << items[size_t(i)].entryId;
        QHash<QString, QByteArray> texts;
        if (!store.ReadMany(wanted, texts, error)) return false;
        for (int i = first; i < end; ++i) {
            const PimItem& item = items[size_t(i)];
            const SchedulerEvent* current = currentOf(item);
            const auto text = texts.constFind(item.entryId);
            if (text != texts.cend()) {
                ICalendarContent content;
                if (!ReadICalendar(*text, storage, options.zone, content, error)) return false;
                if (!content.events.empty()) {
                    ICalendarEvent& read = content.events.front();
                    SchedulerEvent event = read.event;
                    event.ID = current ? current->ID : 0;
                    if (current) {
                        // Fields the item does not carry stay the event's own.
                        for (const QString& field : storage.CustomFields())
                            if (!storage.CustomValue(event, field).isValid())
                                storage.SetCustomValue(event, field, storage.CustomValue(*current, field));
                    }
                    storage.SetCustomValue(event, kSyncId, item.entryId);
                    if (options.converted) options.converted(event);
                    // The series is replaced whole or not at all: its old changed occurrences
                    // must not be gone while the new ones fail to arrive.
                    Connection* connection = storage.connection();
                    const bool ownTransaction =
                        connection && !connection->inTransaction() && connection->beginTransaction();
                    bool stored = !(current && !storage.DeleteExceptions(current->ID)) && view.Post(event);
                    for (SchedulerEvent& exception : read.exceptions) {
                        if (!stored) break;
                        exception.setValue(SchedulerField::ParentID, event.ID);
                        stored = view.Post(exception);
                    }
                    stored = stored && Link(storage, event.ID, item, options.zone);
                    if (!stored) {
                        error = storage.lastError();
                    } else if (ownTransaction && !connection->commit()) {
                        stored = false;
                        error = connection->lastError();
                    }
                    if (!stored) {
                        if (ownTransaction) {
                            connection->rollback();
                            storage.Refresh();
                        }
                        return false;
                    }
                    linked.insert(item.entryId, event.ID);
                    ++(current ? outcome.updated : outcome.created);
                }
            }
            if (options.progress) options.progress(i + 1, total);
        }
    }
    return true;
}

bool ExportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error) {
    EventStorage& storage = view.Storage();
    std::vector<PimItem> items;
    if (!store.List(items, error)) return false;
    // Linked items by entry id; the others by the name we give a new item, which a run
    // whose reply was lost has left behind.
    QHash<QString, size_t> byId;
    QHash<QString, size_t> byName;
    for (size_t i = 0; i < items.size(); ++i) {
        byId.insert(items[i].entryId, i);
        byName.insert(PimItemName(items[i].entryId), i);
    }
    std::vector<qint64> events;
    for (const SchedulerEvent& event : storage.Events())
        if (event.Type() != EventType::Exception) events.push_back(event.ID);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int total = int(events.size());
    for (int i = 0; i < total; ++i) {
        const SchedulerEvent* event = storage.GetEventByID(events[size_t(i)]);
        if (event) {
            const QString syncId = storage.CustomValue(*event, kSyncId).toString();
            const QByteArray text = WriteICalendar(storage, {event}, options.zone, now);
            const qint64 id = event->ID;
            PimItem written;
            bool conflict = false;
            QString reason;
            const QString name = QStringLiteral("plandora-event-%1.ics").arg(id);
            const auto found = syncId.isEmpty() ? byName.constFind(name) : byId.constFind(syncId);
            if (found != (syncId.isEmpty() ? byName.cend() : byId.cend())) {
                const PimItem& item = items[*found];
                const QDateTime stamp = StampOf(storage, *event, options.zone);
                if (syncId.isEmpty() || !stamp.isValid() || item.lastModified < stamp) {
                    if (store.Update(item, text, written, conflict, reason)) {
                        ++outcome.updated;
                    } else if (conflict) {
                        ++outcome.skipped;
                    } else {
                        error = reason;
                        return false;
                    }
                }
            } else if (syncId.isEmpty()) {
                if (store.Create(name, text, written, conflict, reason))
                    ++outcome.created;
                else if (conflict)
                    ++outcome.skipped;
                else {
                    error = reason;
                    return false;
                }
            }
            // An item deleted on the other side is not made again: nothing is deleted, or revived.
            if (!written.entryId.isEmpty() && !Link(storage, id, written, options.zone)) {
                error = storage.lastError();
                return false;
            }
        }
        if (options.progress) options.progress(i + 1, total);
    }
    return true;
}
