#include "EventSync.h"

#include "platform/data/Connection.h"
#include "platform/data/DataText.h"
#include "platform/pim/CalendarStore.h"
#include "platform/pim/ICalendar.h"
#include "platform/pim/SyncedItems.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/WallTime.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <optional>

namespace {

const QString kSyncId = QStringLiteral("SyncID");
const QString kStamp = QStringLiteral("LastModificationTime");
const QString kSynced = QStringLiteral("SyncedModificationTime");

QDateTime InstantOf(const EventStorage& storage, const SchedulerEvent& event, const QString& field, const QTimeZone& zone) {
    const QDateTime wall = WallTimeFromValue(storage.CustomValue(event, field));
    return wall.isValid() ? WallTimeToInstant(wall, zone) : QDateTime();
}

QDateTime StampOf(const EventStorage& storage, const SchedulerEvent& event, const QTimeZone& zone) {
    return InstantOf(storage, event, kStamp, zone);
}

// Both sides changed the event since they were last made equal: its stamp moved on here,
// and its item's time there. Unknown (false) for events linked before that time was kept.
bool ChangedOnBothSides(const EventStorage& storage, const SchedulerEvent& event, const PimItem& item,
                        const QTimeZone& zone) {
    const QDateTime synced = InstantOf(storage, event, kSynced, zone);
    const QDateTime stamp = StampOf(storage, event, zone);
    if (!synced.isValid() || !stamp.isValid()) return false;
    const qint64 base = synced.toSecsSinceEpoch();
    return stamp.toSecsSinceEpoch() != base && item.lastModified.toSecsSinceEpoch() != base;
}

QDateTime WallOfInstant(const QDateTime& utc, const QTimeZone& zone) {
    const QDateTime local = utc.toTimeZone(zone);
    return WallTime(local.date(), local.time());
}

// The agenda could not be written: said as this computer's failure, the database's words
// below.
QString AgendaFailure(const QString& reason) {
    return DataText(QStringLiteral("No se ha podido guardar en la agenda de este equipo.")) + u'\n' + reason;
}

// Writes the given fields of event `id` past the window's storage rules (which would
// stamp it now and make it newer than its item again).
bool SetFields(EventStorage& storage, qint64 id, const QList<QPair<QString, QVariant>>& fields) {
    const SchedulerEvent* stored = storage.GetEventByID(id);
    if (!stored) return false;
    SchedulerEvent event = *stored;
    for (const auto& [field, value] : fields) storage.SetCustomValue(event, field, value);
    return storage.Post(event);
}

// Links the event to its item and takes the item's time as its own, and as the time the
// two were made equal; `text`, the item as it is now on both sides, is kept as their copy.
// False, with the database's words in `reason`, when the agenda cannot be written.
bool Link(EventStorage& storage, SyncedItems& synced, qint64 id, const PimItem& item, const QByteArray& text,
          const QTimeZone& zone, QString& reason) {
    const QDateTime time = WallOfInstant(item.lastModified, zone);
    if (!SetFields(storage, id, {{kSyncId, item.entryId}, {kStamp, time}, {kSynced, time}})) {
        reason = storage.lastError();
        return false;
    }
    return synced.Keep(item.entryId, text, reason);
}

SyncedItems SyncedEvents(EventStorage& storage) {
    return SyncedItems(storage.connection(), QStringLiteral("EVENTOS"), kSyncId);
}

// The UID of the first event of an item's text; empty when it has none or cannot be read.
QString UidOfText(const QByteArray& text, const EventStorage& storage, const QTimeZone& zone) {
    ICalendarContent content;
    QString ignored;
    if (!ReadICalendar(text, storage, zone, content, ignored) || content.events.empty()) return {};
    return content.events.front().uid;
}

// The subject of an item deleted here, as the two sides last held it; its entry id when
// that copy is not kept.
QString SubjectDeletedHere(const EventStorage& storage, const SyncedItems& synced, const QString& entryId,
                           const QTimeZone& zone) {
    const QByteArray copy = synced.Copy(entryId);
    ICalendarContent content;
    QString ignored;
    if (copy.isEmpty() || !ReadICalendar(copy, storage, zone, content, ignored) || content.events.empty()) return entryId;
    const QString caption = content.events.front().event.Caption().simplified();
    return caption.isEmpty() ? entryId : caption;
}

// An item's text read; an item that is not iCalendar, and each event of it that cannot be
// read whole, join the unreadable ones.
bool ReadItem(const EventStorage& storage, const PimItem& item, const QByteArray& text, const QTimeZone& zone,
              ICalendarContent& content, EventSyncOutcome& outcome) {
    QString reason;
    if (ReadICalendar(text, storage, zone, content, reason)) {
        for (const QString& leftOut : std::as_const(content.leftOut))
            outcome.unreadable << QStringLiteral("%1: %2").arg(item.entryId, leftOut);
        return true;
    }
    outcome.unreadable << QStringLiteral("%1: %2").arg(item.entryId, reason);
    return false;
}

QString WhenText(const QDateTime& wall, bool allDay, const SchedulerWording& wording) {
    if (!wall.isValid()) return {};
    return allDay ? wording.locale.toString(wall.date(), wording.shortDate)
                  : wording.locale.toString(wall, wording.shortDate + u' ' + wording.shortTime);
}

QString RecurrenceText(const SchedulerEvent& event, const SchedulerWording& wording) {
    const RecurrenceInfo* info = event.Type() == EventType::Pattern ? event.Recurrence() : nullptr;
    if (!info) return {};
    const EventOccurrence pattern{&event, EventType::Pattern, -1, event.Start(), event.Finish()};
    return DescribeRecurrence(*info, pattern, false, wording);
}

// `lost` gave way to `kept`: the fields an item carries in which they differ, with the
// values of `lost`; of those, when `base` (the copy both sides last held) is given, only
// the ones `lost` had changed since: a value nobody changed there was not lost.
ReplacedItem Replaced(const SchedulerEvent& lost, const SchedulerEvent& kept, const SchedulerWording& wording,
                      const SchedulerEvent* base) {
    ReplacedItem replaced{kept.Caption(), {}};
    const auto compare = [&](const char* field, const std::function<QString(const SchedulerEvent&)>& text) {
        const QString was = base ? text(*base) : QString();
        AddWhenReplaced(replaced.values, QString::fromUtf8(field), text(lost), text(kept), base ? &was : nullptr);
    };
    compare("Asunto", [](const SchedulerEvent& event) { return event.Caption(); });
    compare("Ubicación", [](const SchedulerEvent& event) { return event.value(SchedulerField::Location).toString(); });
    compare("Comienzo", [&](const SchedulerEvent& event) { return WhenText(event.Start(), event.AllDay(), wording); });
    compare("Fin", [&](const SchedulerEvent& event) {
        // An all-day event ends at 00:00 after its last day, which is the one the user reads.
        return WhenText(event.AllDay() ? event.Finish().addDays(-1) : event.Finish(), event.AllDay(), wording);
    });
    compare("Todo el día", [&](const SchedulerEvent& event) { return wording.text(event.AllDay() ? "Sí" : "No"); });
    compare("Periodicidad", [&](const SchedulerEvent& event) { return RecurrenceText(event, wording); });
    compare("Aviso", [&](const SchedulerEvent& event) {
        return event.HasOption(EventOption::Reminder)
                   ? DurationText(event.value(SchedulerField::ReminderMinutesBeforeStart).toInt(), wording)
                   : QString();
    });
    compare("Mensaje", [](const SchedulerEvent& event) {
        return event.value(SchedulerField::Message).toString();
    });
    return replaced;
}

// `lost` gave way to `kept`, judged against the item's copy both sides last held, when kept.
ReplacedItem ReplacedSinceCopy(const EventStorage& storage, const SyncedItems& synced, const QString& entryId,
                               const SchedulerEvent& lost, const SchedulerEvent& kept, const EventSyncOptions& options) {
    ICalendarContent copy;
    QString ignored;
    const QByteArray text = synced.Copy(entryId);
    const bool known = !text.isEmpty() && ReadICalendar(text, storage, options.zone, copy, ignored) && !copy.events.empty();
    return Replaced(lost, kept, options.wording, known ? &copy.events.front().event : nullptr);
}

// Stores an item's content into `current` (or a new event when null), its changed
// occurrences with it, all or nothing. False when the agenda cannot be written.
bool TakeItem(EventStorageView& view, SyncedItems& synced, const PimItem& item, const QByteArray& text,
              ICalendarContent& content, const SchedulerEvent* current, const EventSyncOptions& options, qint64& stored,
              QString& error) {
    EventStorage& storage = view.Storage();
    stored = 0;
    if (content.events.empty()) return true;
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
    // The series is replaced whole or not at all: its old changed occurrences must not be
    // gone while the new ones fail to arrive.
    Connection* connection = storage.connection();
    const bool ownTransaction = connection && !connection->inTransaction() && connection->beginTransaction();
    bool ok = !(current && !storage.DeleteExceptions(current->ID)) && view.Post(event);
    for (SchedulerEvent& exception : read.exceptions) {
        if (!ok) break;
        exception.setValue(SchedulerField::ParentID, event.ID);
        ok = view.Post(exception);
    }
    QString reason;
    ok = ok && Link(storage, synced, event.ID, item, text, options.zone, reason);
    if (!ok) {
        error = AgendaFailure(reason.isEmpty() ? storage.lastError() : reason);
    } else if (ownTransaction && !connection->commit()) {
        ok = false;
        error = AgendaFailure(connection->lastError());
    }
    if (!ok) {
        if (ownTransaction) {
            connection->rollback();
            storage.Refresh();
        }
        return false;
    }
    stored = event.ID;
    return true;
}

// Events by the item they are linked to, and the unlinked ones by their UID.
struct Links {
    QHash<QString, qint64> byEntry;
    QHash<QString, qint64> unlinkedByUid;
};

Links LinksOf(const EventStorage& storage) {
    Links links;
    for (const SchedulerEvent& event : storage.Events()) {
        if (event.Type() == EventType::Exception) continue;
        if (const QString id = storage.CustomValue(event, kSyncId).toString(); !id.isEmpty())
            links.byEntry.insert(id, event.ID);
        else if (const QString uid = storage.CustomValue(event, kICalendarUidField).toString(); !uid.isEmpty())
            links.unlinkedByUid.insert(uid, event.ID);
    }
    return links;
}

// Events never sent to the other side: an export carries them.
int UnlinkedEvents(const EventStorage& storage) {
    int unlinked = 0;
    for (const SchedulerEvent& event : storage.Events())
        if (event.Type() != EventType::Exception && storage.CustomValue(event, kSyncId).toString().isEmpty()) ++unlinked;
    return unlinked;
}

// Events linked to an item the store no longer lists, by their subject.
QStringList GoneThere(const EventStorage& storage, const std::vector<PimItem>& items) {
    QSet<QString> listed;
    for (const PimItem& item : items) listed.insert(item.entryId);
    QStringList gone;
    for (const SchedulerEvent& event : storage.Events()) {
        if (event.Type() == EventType::Exception) continue;
        const QString id = storage.CustomValue(event, kSyncId).toString();
        if (!id.isEmpty() && !listed.contains(id)) gone << event.Caption();
    }
    return gone;
}

}  // namespace

bool ImportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error) {
    EventStorage& storage = view.Storage();
    std::vector<PimItem> items;
    if (!store.List(items, error)) return false;
    SyncedItems synced = SyncedEvents(storage);
    if (!synced.Load(error)) return false;
    Links links = LinksOf(storage);
    const auto currentOf = [&](const PimItem& item) {
        const qint64 existing = links.byEntry.value(item.entryId);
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
        for (int i = first; i < end; ++i) {
            const PimItem& item = items[size_t(i)];
            if (synced.DeletedHere(item.entryId))
                outcome.deletedHere << SubjectDeletedHere(storage, synced, item.entryId, options.zone);
            else if (isNewer(item, currentOf(item))) wanted << item.entryId;
        }
        QHash<QString, QByteArray> texts;
        if (!store.ReadMany(wanted, texts, error)) return false;
        for (int i = first; i < end; ++i) {
            const PimItem& item = items[size_t(i)];
            const SchedulerEvent* current = currentOf(item);
            const bool both = current && ChangedOnBothSides(storage, *current, item, options.zone);
            ICalendarContent content;
            if (current && !isNewer(item, current)) {
                // The agenda's copy is the newer: an export carries it.
                if (both) outcome.bothChangedLeft << current->Caption();
                else if (StampOf(storage, *current, options.zone) > item.lastModified) ++outcome.left;
            } else if (const auto text = texts.constFind(item.entryId);
                       text != texts.cend() && ReadItem(storage, item, *text, options.zone, content, outcome)) {
                if (!current && !content.events.empty()) {
                    // An event imported from a file before, or written by a run whose reply was lost.
                    const qint64 same = links.unlinkedByUid.take(content.events.front().uid);
                    current = same ? storage.GetEventByID(same) : nullptr;
                }
                ReplacedItem replaced;
                if (both && !content.events.empty())
                    replaced = ReplacedSinceCopy(storage, synced, item.entryId, *current, content.events.front().event,
                                                 options);
                qint64 stored = 0;
                if (!TakeItem(view, synced, item, *text, content, current, options, stored, error)) return false;
                if (stored) {
                    links.byEntry.insert(item.entryId, stored);
                    ++(current ? outcome.updated : outcome.created);
                    outcome.unheldAlarms += content.unheldAlarms;
                    if (both) outcome.replacedHere << replaced;
                }
            }
            if (options.progress) options.progress(i + 1, total);
        }
    }
    outcome.left += UnlinkedEvents(storage);
    outcome.deletedThere = GoneThere(storage, items);
    return true;
}

bool ExportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error) {
    EventStorage& storage = view.Storage();
    std::vector<PimItem> items;
    if (!store.List(items, error)) return false;
    SyncedItems synced = SyncedEvents(storage);
    if (!synced.Load(error)) return false;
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
    std::vector<std::pair<qint64, QString>> changedOnBothSides;   // event, entry id
    const int total = int(events.size());
    for (int i = 0; i < total; ++i) {
        if (options.progress && i > 0) options.progress(i, total);
        const SchedulerEvent* event = storage.GetEventByID(events[size_t(i)]);
        if (!event) continue;
        const qint64 id = event->ID;
        const QString caption = event->Caption();
        const QString syncId = storage.CustomValue(*event, kSyncId).toString();
        QString uid = storage.CustomValue(*event, kICalendarUidField).toString();
        const PimItem* item = nullptr;
        if (!syncId.isEmpty()) {
            const auto found = byId.constFind(syncId);
            // An item deleted on the other side is not made again: nothing is deleted, or revived.
            if (found == byId.cend()) {
                outcome.deletedThere << caption;
                continue;
            }
            item = &items[*found];
            const QDateTime stamp = StampOf(storage, *event, options.zone);
            if (stamp.isValid() && item->lastModified >= stamp) {
                // The item is the newer: an import carries it.
                if (ChangedOnBothSides(storage, *event, *item, options.zone)) outcome.bothChangedLeft << caption;
                else if (item->lastModified > stamp) ++outcome.left;
                continue;
            }
            if (uid.isEmpty()) {
                // Linked before its UID was kept: the item says which one it was made with.
                QByteArray text;
                QString reason;
                if (!store.Read(item->entryId, text, reason)) {
                    if (store.failureEndsRun()) {
                        error = reason;
                        return false;
                    }
                    outcome.unreadable << reason;
                    continue;
                }
                uid = UidOfText(text, storage, options.zone);
            }
        } else if (uid.isEmpty()) {
            uid = QStringLiteral("plandora-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        }
        if (uid.isEmpty()) uid = ICalendarUid(storage, *event);
        if (storage.CustomValue(*event, kICalendarUidField).toString() != uid) {
            // Kept before the item is written, so a lost reply finds the same name next time.
            if (!SetFields(storage, id, {{kICalendarUidField, uid}})) {
                error = AgendaFailure(storage.lastError());
                return false;
            }
            event = storage.GetEventByID(id);
        }
        const QString name = PimItemNameFor(uid, QStringLiteral(".ics"));
        if (!item)
            if (const auto found = byName.constFind(name); found != byName.cend()) item = &items[*found];
        // The item's copy that gives way, read for what it held.
        std::optional<ReplacedItem> replaced;
        if (item && ChangedOnBothSides(storage, *event, *item, options.zone)) {
            replaced = ReplacedItem{caption, {}};
            QByteArray theirs;
            ICalendarContent content;
            QString ignored;
            if (store.Read(item->entryId, theirs, ignored) && ReadICalendar(theirs, storage, options.zone, content, ignored) &&
                !content.events.empty())
                replaced = ReplacedSinceCopy(storage, synced, item->entryId, content.events.front().event, *event, options);
        }
        const QByteArray text = WriteICalendar(storage, {event}, options.zone, now);
        PimItem written;
        bool conflict = false;
        QString reason;
        if (item ? store.Update(*item, text, written, conflict, reason) : store.Create(name, text, written, conflict, reason)) {
            ++(item ? outcome.updated : outcome.created);
            if (replaced) outcome.replacedThere << *replaced;
            if (!Link(storage, synced, id, written, text, options.zone, reason)) {
                error = AgendaFailure(reason);
                return false;
            }
        } else if (item && conflict) {
            changedOnBothSides.push_back({id, item->entryId});
        } else if (store.failureEndsRun()) {
            error = reason;
            return false;
        } else {
            outcome.refused << reason;
        }
    }
    if (options.progress && total > 0) options.progress(total, total);
    // Items no event holds: new there, or taken back in by an import.
    const Links links = LinksOf(storage);
    for (const PimItem& item : items) {
        if (links.byEntry.contains(item.entryId)) continue;
        if (synced.DeletedHere(item.entryId)) outcome.deletedHere << SubjectDeletedHere(storage, synced, item.entryId, options.zone);
        else ++outcome.left;
    }
    if (changedOnBothSides.empty()) return true;
    // The other side's copies, listed again for their new times.
    if (!store.List(items, error)) return false;
    QStringList wanted;
    for (const auto& [id, entryId] : changedOnBothSides) wanted << entryId;
    QHash<QString, QByteArray> texts;
    if (!store.ReadMany(wanted, texts, error)) return false;
    QHash<QString, qint64> eventOf;
    for (const auto& [id, entryId] : changedOnBothSides) eventOf.insert(entryId, id);
    for (const PimItem& item : items) {
        const auto found = eventOf.constFind(item.entryId);
        ICalendarContent content;
        if (found == eventOf.cend() || !ReadItem(storage, item, texts.value(item.entryId), options.zone, content, outcome))
            continue;
        const SchedulerEvent* current = storage.GetEventByID(*found);
        ReplacedItem replaced;
        if (current && !content.events.empty())
            replaced = ReplacedSinceCopy(storage, synced, item.entryId, *current, content.events.front().event, options);
        qint64 stored = 0;
        if (!TakeItem(view, synced, item, texts.value(item.entryId), content, current, options, stored, error)) return false;
        if (stored) {
            ++outcome.taken;
            outcome.replacedHere << replaced;
            outcome.unheldAlarms += content.unheldAlarms;
        }
    }
    return true;
}
