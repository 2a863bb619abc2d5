#include "EventSync.h"

#include "platform/data/Connection.h"
#include "platform/data/DataText.h"
#include "platform/pim/CalendarStore.h"
#include "platform/pim/ICalendar.h"
#include "platform/pim/PimWriteBatch.h"
#include "platform/pim/SyncedItems.h"
#include "platform/pim/WrittenBack.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/WallTime.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QUuid>

#include <memory>

#include <optional>

namespace {

const QString kSyncId = QStringLiteral("SyncID");
const QString kStamp = QStringLiteral("LastModificationTime");
const QString kSynced = QStringLiteral("SyncedModificationTime");

QDateTime InstantOf(const EventStorage& storage, const SchedulerEvent& event, const QString& field, const QTimeZone& zone) {
    const QDateTime wall = WallTimeFromValue(storage.CustomValue(event, field));
    return wall.isValid() ? WallTimeToInstant(wall, zone) : QDateTime();
}

// When each event was last changed here. A series changes with any of its occurrences,
// each changed or deleted one stored with its own stamp: the latest of them is the series'.
class ChangeTimes {
public:
    ChangeTimes(const EventStorage& storage, const SyncedItems& synced, const QTimeZone& zone)
        : storage_(storage), synced_(synced), zone_(zone) {
        for (const SchedulerEvent& event : storage.Events()) {
            if (event.Type() != EventType::Exception) continue;
            QDateTime& latest = latestOccurrence_[event.ParentID()];
            if (const QDateTime stamp = InstantOf(storage, event, kStamp, zone); stamp.isValid() && (!latest.isValid() || stamp > latest))
                latest = stamp;
        }
    }
    QDateTime of(const SchedulerEvent& event) const {
        const QDateTime own = InstantOf(storage_, event, kStamp, zone_);
        const QDateTime occurrence = latestOccurrence_.value(event.ID);
        return own.isValid() && occurrence.isValid() && occurrence > own ? occurrence : own;
    }
    // Both sides changed the event since they were last made equal: its stamp moved on here,
    // and its item's time there. Unknown (false) for events linked before that time was kept.
    bool changedOnBothSides(const SchedulerEvent& event, const PimItem& item) const {
        if (const std::optional<Since> since = sinceLastRun(event, item)) return since->here && since->there;
        const QDateTime synced = InstantOf(storage_, event, kSynced, zone_);
        const QDateTime stamp = of(event);
        if (!synced.isValid() || !stamp.isValid()) return false;
        const qint64 base = synced.toSecsSinceEpoch();
        return stamp.toSecsSinceEpoch() != base && item.lastModified.toSecsSinceEpoch() != base;
    }
    // What changed since this store's last run of the item: the event here, the item there.
    // Unknown for items whose last run kept no times.
    struct Since {
        bool here;
        bool there;
    };
    std::optional<Since> sinceLastRun(const SchedulerEvent& event, const PimItem& item) const {
        const SyncedItems::LastRun last = synced_.LastRunOf(item.entryId);
        const QDateTime stamp = of(event);
        if (!last.item.isValid() || !last.row.isValid() || !stamp.isValid()) return std::nullopt;
        return Since{stamp.toSecsSinceEpoch() != last.row.toSecsSinceEpoch(),
                     item.lastModified.toSecsSinceEpoch() != last.item.toSecsSinceEpoch()};
    }
    // The item is to replace the event: it changed there since this store's last run, and
    // the event did not, or less recently. Without that run's times, the newer one wins.
    bool itemWins(const SchedulerEvent& event, const PimItem& item) const {
        const QDateTime stamp = of(event);
        if (const std::optional<Since> since = sinceLastRun(event, item))
            return since->there && (!since->here || item.lastModified > stamp);
        return !stamp.isValid() || item.lastModified > stamp;
    }
    // The event is to replace the item: the other way round.
    bool eventWins(const SchedulerEvent& event, const PimItem& item) const {
        const QDateTime stamp = of(event);
        if (const std::optional<Since> since = sinceLastRun(event, item))
            return since->here && (!since->there || stamp > item.lastModified);
        return !stamp.isValid() || item.lastModified < stamp;
    }

private:
    const EventStorage& storage_;
    const SyncedItems& synced_;
    QTimeZone zone_;
    QHash<qint64, QDateTime> latestOccurrence_;   // by pattern
};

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

// When event `id` was last changed here: its own stamp, or its latest occurrence's.
QDateTime LatestChange(const EventStorage& storage, qint64 id, const QTimeZone& zone) {
    const SchedulerEvent* event = storage.GetEventByID(id);
    QDateTime latest = event ? InstantOf(storage, *event, kStamp, zone) : QDateTime();
    if (!event || !storage.HasExceptions(id)) return latest;
    for (const SchedulerEvent& occurrence : storage.Events()) {
        if (occurrence.Type() != EventType::Exception || occurrence.ParentID() != id) continue;
        const QDateTime stamp = InstantOf(storage, occurrence, kStamp, zone);
        if (stamp.isValid() && (!latest.isValid() || stamp > latest)) latest = stamp;
    }
    return latest;
}

// Links the event to its item and takes the item's time as its own, and as the time the
// two were made equal; `text`, the item as it is now on both sides, is kept as their copy.
// An event `unchangedHere` by it (an export) is to the other stores what it was.
// False, with the database's words in `reason`, when the agenda cannot be written.
bool LinkFields(EventStorage& storage, SyncedItems& synced, qint64 id, const PimItem& item, const QByteArray& text,
                bool unchangedHere, const QTimeZone& zone, QString& reason) {
    const QDateTime before = unchangedHere ? LatestChange(storage, id, zone) : QDateTime();
    const QDateTime time = WallOfInstant(item.lastModified, zone);
    if (!SetFields(storage, id, {{kSyncId, item.entryId}, {kStamp, time}, {kSynced, time}})) {
        reason = storage.lastError();
        return false;
    }
    // Its occurrences went across with it: none of them is a change here any more.
    if (storage.HasExceptions(id)) {
        std::vector<qint64> occurrences;
        for (const SchedulerEvent& event : storage.Events())
            if (event.Type() == EventType::Exception && event.ParentID() == id &&
                WallTimeFromValue(storage.CustomValue(event, kStamp)) != time)
                occurrences.push_back(event.ID);
        for (const qint64 occurrence : occurrences)
            if (!SetFields(storage, occurrence, {{kStamp, time}})) {
                reason = storage.lastError();
                return false;
            }
    }
    // The event and all its occurrences now say `time`.
    const QDateTime after = WallTimeToInstant(time, zone);
    return synced.Restamped(id, before, after, reason) &&
           synced.Keep(item.entryId, id, text, item.lastModified, after, reason);
}

// One commit for all of it: a run links thousands of items, each as its answer comes, and a
// commit per statement would hold the window that long.
bool Link(EventStorage& storage, SyncedItems& synced, qint64 id, const PimItem& item, const QByteArray& text,
          bool unchangedHere, const QTimeZone& zone, QString& reason) {
    return storage.connection()->transact(
        [&](QString& failure) { return LinkFields(storage, synced, id, item, text, unchangedHere, zone, failure); }, reason);
}

SyncedItems SyncedEvents(EventStorage& storage, const CalendarStore& store) {
    return SyncedItems(storage.connection(), QStringLiteral("EVENTOS"), QStringLiteral("ID_EVENTOS"), kSyncId,
                       store.Identity());
}

// The UID of the first event of an item's text; empty when it has none or cannot be read.
QString UidOfText(const QByteArray& text, const EventStorage& storage, const QTimeZone& zone,
                  EventContactDirectory& contacts) {
    ICalendarContent content;
    QString ignored;
    if (!ReadICalendar(text, storage, zone, contacts, content, ignored) || content.events.empty()) return {};
    return content.events.front().uid;
}

// The subject of an item deleted here, as the two sides last held it; its entry id when
// that copy is not kept.
QString SubjectDeletedHere(const EventStorage& storage, const SyncedItems& synced, const QString& entryId,
                           const QTimeZone& zone, EventContactDirectory& contacts) {
    const QByteArray copy = synced.Copy(entryId);
    ICalendarContent content;
    QString ignored;
    if (copy.isEmpty() || !ReadICalendar(copy, storage, zone, contacts, content, ignored) || content.events.empty())
        return entryId;
    const QString caption = content.events.front().event.Caption().simplified();
    return caption.isEmpty() ? entryId : caption;
}

// An item's text read; an item that is not iCalendar, each event of it that cannot be read
// whole, and what an item of no event holds instead, join the unreadable ones.
bool ReadItem(const EventStorage& storage, const PimItem& item, const QByteArray& text, const QTimeZone& zone,
              EventContactDirectory& contacts, ICalendarContent& content, EventSyncOutcome& outcome) {
    QString reason;
    if (ReadICalendar(text, storage, zone, contacts, content, reason)) {
        for (const QString& leftOut : std::as_const(content.leftOut))
            outcome.unreadable << QStringLiteral("%1: %2").arg(item.entryId, leftOut);
        // An item of no event at all is no item the agenda can take.
        if (content.events.empty() && content.leftOut.isEmpty())
            for (const QString& other : std::as_const(content.notEvents))
                outcome.unreadable << QStringLiteral("%1: %2").arg(item.entryId, other);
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

// The item as both sides last held it, when kept and readable.
std::optional<ICalendarEvent> CopyOf(const EventStorage& storage, const SyncedItems& synced, const QString& entryId,
                                     const QTimeZone& zone, EventContactDirectory& contacts) {
    ICalendarContent copy;
    QString ignored;
    const QByteArray text = synced.Copy(entryId);
    if (text.isEmpty() || !ReadICalendar(text, storage, zone, contacts, copy, ignored) || copy.events.empty())
        return std::nullopt;
    return std::move(copy.events.front());
}

// A series' changed and deleted occurrences by their place in it: what tells two apart, and
// how the user reads one.
struct Occurrence {
    QString compared;
    QString shown;
    bool operator==(const Occurrence& other) const { return compared == other.compared; }
};
using Occurrences = QMap<int, Occurrence>;

Occurrences OccurrencesOf(const std::vector<const SchedulerEvent*>& exceptions, const SchedulerWording& wording) {
    Occurrences occurrences;
    for (const SchedulerEvent* exception : exceptions) {
        const QString when = WhenText(exception->Start(), exception->AllDay(), wording);
        if (exception->HasOption(EventOption::DeletedOccurrence)) {
            occurrences.insert(exception->RecurrenceIndex(), {QStringLiteral("-"), when + QStringLiteral(": ") + wording.text("borrada")});
            continue;
        }
        const QString location = exception->value(SchedulerField::Location).toString();
        const QString shown = when + QStringLiteral(": ") + exception->Caption() +
                              (location.isEmpty() ? QString() : QStringLiteral(" (") + location + u')');
        occurrences.insert(exception->RecurrenceIndex(),
                           {QStringList{shown, WhenText(exception->Finish(), exception->AllDay(), wording),
                                        exception->value(SchedulerField::Message).toString()}
                                .join(u'\n'),
                            shown});
    }
    return occurrences;
}

Occurrences OccurrencesOf(const std::vector<SchedulerEvent>& exceptions, const SchedulerWording& wording) {
    std::vector<const SchedulerEvent*> held;
    for (const SchedulerEvent& exception : exceptions) held.push_back(&exception);
    return OccurrencesOf(held, wording);
}

// The stored changed and deleted occurrences of series `id`.
std::vector<const SchedulerEvent*> ExceptionsHere(const EventStorage& storage, qint64 id) {
    std::vector<const SchedulerEvent*> exceptions;
    if (storage.HasExceptions(id))
        for (const SchedulerEvent& event : storage.Events())
            if (event.Type() == EventType::Exception && event.ParentID() == id) exceptions.push_back(&event);
    return exceptions;
}

// `lost` gave way to `kept`, judged against the item's copy both sides last held, when kept:
// the fields, and each changed or deleted occurrence of `lost` that `kept` does not hold.
ReplacedItem ReplacedSinceCopy(const std::optional<ICalendarEvent>& copy, const SchedulerEvent& lost,
                               const Occurrences& lostOccurrences, const SchedulerEvent& kept,
                               const Occurrences& keptOccurrences, const EventSyncOptions& options) {
    ReplacedItem replaced = Replaced(lost, kept, options.wording, copy ? &copy->event : nullptr);
    const Occurrences base = copy ? OccurrencesOf(copy->exceptions, options.wording) : Occurrences();
    for (auto it = lostOccurrences.cbegin(); it != lostOccurrences.cend(); ++it)
        if (keptOccurrences.value(it.key()).compared != it->compared &&
            (!copy || base.value(it.key()).compared != it->compared))
            replaced.values.push_back({QStringLiteral("Ocurrencia"), it->shown});
    return replaced;
}

// An import replacing a series changed on both sides keeps the occurrences changed here when
// the other side changed neither them nor the days the series falls on; they then stay a
// change here, for the next export to carry. True when it kept them.
bool KeepOccurrencesChangedHere(const EventStorage& storage, const std::optional<ICalendarEvent>& copy,
                                const SchedulerEvent& current, ICalendarEvent& read, const EventSyncOptions& options) {
    if (!copy) return false;
    const std::vector<const SchedulerEvent*> here = ExceptionsHere(storage, current.ID);
    const Occurrences ours = OccurrencesOf(here, options.wording);
    const Occurrences theirs = OccurrencesOf(read.exceptions, options.wording);
    const bool sameDays = read.event.Start() == current.Start() && read.event.Finish() == current.Finish() &&
                          RecurrenceText(read.event, options.wording) == RecurrenceText(current, options.wording);
    if (ours == theirs || theirs != OccurrencesOf(copy->exceptions, options.wording) || !sameDays) return false;
    read.exceptions.clear();
    for (const SchedulerEvent* exception : here) {
        SchedulerEvent kept = *exception;
        kept.ID = 0;
        read.exceptions.push_back(kept);
    }
    return true;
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
    ok = ok && Link(storage, synced, event.ID, item, text, false, options.zone, reason);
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

// The item an event is linked to in this store; empty when none. An event last linked to
// another store's item keeps its link to this one's.
QString LinkOf(const EventStorage& storage, const SyncedItems& synced, const SchedulerEvent& event) {
    const QString id = storage.CustomValue(event, kSyncId).toString();
    return synced.LinksHere(id) ? id : synced.EntryOfRow(event.ID);
}

// Events by the item they are linked to, and the unlinked ones by their UID.
struct Links {
    QHash<QString, qint64> byEntry;
    QHash<QString, qint64> unlinkedByUid;
};

Links LinksOf(const EventStorage& storage, const SyncedItems& synced) {
    Links links;
    for (const SchedulerEvent& event : storage.Events()) {
        if (event.Type() == EventType::Exception) continue;
        if (const QString id = LinkOf(storage, synced, event); !id.isEmpty())
            links.byEntry.insert(id, event.ID);
        else if (const QString uid = storage.CustomValue(event, kICalendarUidField).toString(); !uid.isEmpty())
            links.unlinkedByUid.insert(uid, event.ID);
    }
    return links;
}

// Events never sent to this store: an export carries them.
int UnlinkedEvents(const EventStorage& storage, const SyncedItems& synced) {
    int unlinked = 0;
    for (const SchedulerEvent& event : storage.Events())
        if (event.Type() != EventType::Exception && LinkOf(storage, synced, event).isEmpty()) ++unlinked;
    return unlinked;
}

// Events linked to an item the store no longer lists, by their subject.
QStringList GoneThere(const EventStorage& storage, const SyncedItems& synced, const std::vector<PimItem>& items) {
    QSet<QString> listed;
    for (const PimItem& item : items) listed.insert(item.entryId);
    QStringList gone;
    for (const SchedulerEvent& event : storage.Events()) {
        if (event.Type() == EventType::Exception) continue;
        const QString id = LinkOf(storage, synced, event);
        if (!id.isEmpty() && !listed.contains(id)) gone << event.Caption();
    }
    return gone;
}

// New events of `ids` get the UID their item is named after, all in one commit, before any
// of them is written, so a lost reply finds the same name next time.
bool GiveUids(EventStorage& storage, const SyncedItems& synced, const std::vector<qint64>& ids, QString& reason) {
    return storage.connection()->transact(
        [&](QString& failure) {
            for (const qint64 id : ids) {
                const SchedulerEvent* event = storage.GetEventByID(id);
                if (!event || !LinkOf(storage, synced, *event).isEmpty() ||
                    !storage.CustomValue(*event, kICalendarUidField).toString().isEmpty())
                    continue;
                const QString uid = QStringLiteral("plandora-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
                if (!SetFields(storage, id, {{kICalendarUidField, uid}})) {
                    failure = storage.lastError();
                    return false;
                }
            }
            return true;
        },
        reason);
}

// An item that arrives as the same one as an event here made on both sides at once (a
// contact's birthday, made on two desks before either took the other's): what becomes of it.
enum class MadeTwice {
    Same,          // the event has no other item: it takes this one
    TheirsLoses,   // the event's item is the one both sides keep: this one is left where it is
    Merged,        // this one is kept: the event's own item, unchanged since made here, was removed
    KeptBoth,      // this one is kept, and the event's item cannot be removed: both stay, apart
    Failed,        // the store cannot be reached any more
};

// Of two items made twice, both sides keep the one whose entry id comes first: each decides
// alike without asking the other. The event's item that gives way is removed there only when
// this desk made it, nobody changed it there since (its ETag) and the event did not change
// here since; an item the event took from the other side in this very run just gives way, as
// does one gone from there.
MadeTwice TwinOnBothSides(const EventStorage& storage, CalendarStore& store, SyncedItems& synced,
                          const ChangeTimes& times, const QHash<QString, const PimItem*>& listed,
                          const QSet<qint64>& takenNow, const SchedulerEvent& event, const PimItem& item,
                          QString& error) {
    const QString linked = LinkOf(storage, synced, event);
    const PimItem* own = listed.value(linked);
    if (linked.isEmpty() || linked == item.entryId) return MadeTwice::Same;
    QString reason;
    if (!own) return synced.Forget(linked, reason) ? MadeTwice::Same : (error = AgendaFailure(reason), MadeTwice::Failed);
    if (own->entryId < item.entryId) return MadeTwice::TheirsLoses;
    if (takenNow.contains(event.ID))
        return synced.Forget(linked, reason) ? MadeTwice::Same : (error = AgendaFailure(reason), MadeTwice::Failed);
    const std::optional<ChangeTimes::Since> since = times.sinceLastRun(event, *own);
    const QString made = synced.MadeHereAs(linked);
    if (!since || since->here || made.isEmpty() || made != own->etag) return MadeTwice::KeptBoth;
    bool changed = false;
    if (!store.Delete(*own, changed, reason)) {
        if (!store.failureEndsRun()) return MadeTwice::KeptBoth;
        error = reason;
        return MadeTwice::Failed;
    }
    return synced.Forget(linked, reason) ? MadeTwice::Merged : (error = AgendaFailure(reason), MadeTwice::Failed);
}

}  // namespace

bool ImportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error) {
    EventStorage& storage = view.Storage();
    std::vector<PimItem> items;
    if (!store.List(items, error)) return false;
    SyncedItems synced = SyncedEvents(storage, store);
    if (!synced.Load(error)) return false;
    const ChangeTimes times(storage, synced, options.zone);
    Links links = LinksOf(storage, synced);
    EventContactDirectory contacts(storage.connection(), EventContactDirectory::Texts::Many);
    const auto currentOf = [&](const PimItem& item) {
        const qint64 existing = links.byEntry.value(item.entryId);
        return existing ? storage.GetEventByID(existing) : nullptr;
    };
    const auto isNewer = [&](const PimItem& item, const SchedulerEvent* current) {
        return !current || times.itemWins(*current, item);
    };
    QHash<QString, const PimItem*> listed;
    for (const PimItem& item : items) listed.insert(item.entryId, &item);
    QSet<qint64> takenNow;   // events this run linked to an item they were not linked to
    const int total = int(items.size());
    for (int first = 0; first < total; first += kPimReadBatch) {
        const int end = std::min(total, first + kPimReadBatch);
        QStringList wanted;
        for (int i = first; i < end; ++i) {
            const PimItem& item = items[size_t(i)];
            if (synced.DeletedHere(item.entryId))
                outcome.deletedHere << SubjectDeletedHere(storage, synced, item.entryId, options.zone, contacts);
            else if (isNewer(item, currentOf(item))) wanted << item.entryId;
        }
        QHash<QString, QByteArray> texts;
        if (!store.ReadMany(wanted, texts, error)) return false;
        for (int i = first; i < end; ++i) {
            const PimItem& item = items[size_t(i)];
            const SchedulerEvent* current = currentOf(item);
            const bool both = current && times.changedOnBothSides(*current, item);
            ICalendarContent content;
            if (current && !isNewer(item, current)) {
                // The agenda's copy is the newer: an export carries it.
                if (both) outcome.bothChangedLeft << current->Caption();
                else if (times.eventWins(*current, item)) ++outcome.left;
            } else if (const auto text = texts.constFind(item.entryId);
                       text != texts.cend() && ReadItem(storage, item, *text, options.zone, contacts, content, outcome)) {
                if (!current && !content.events.empty()) {
                    // An event imported from a file before, or written by a run whose reply was lost.
                    const qint64 same = links.unlinkedByUid.take(content.events.front().uid);
                    current = same ? storage.GetEventByID(same) : nullptr;
                }
                bool skipped = false;
                if (options.sameHere && !content.events.empty()) {
                    // Made on both sides, as a contact's birthday is: one event.
                    SchedulerEvent& read = content.events.front().event;
                    const SchedulerEvent asItCame = read;
                    const qint64 same = options.sameHere(read);
                    const SchedulerEvent* event = same ? storage.GetEventByID(same) : nullptr;
                    if (!current && event) {
                        const MadeTwice twice = TwinOnBothSides(storage, store, synced, times, listed, takenNow, *event, item, error);
                        if (twice == MadeTwice::Failed) return false;
                        if (twice == MadeTwice::Same || twice == MadeTwice::Merged) current = event;
                        if (twice == MadeTwice::Merged) outcome.madeTwiceMerged << read.Caption();
                        if (twice == MadeTwice::KeptBoth) {
                            outcome.madeTwiceKept << read.Caption();
                            // Another event, not the one made here, and not the contact's: she
                            // keeps one birthday series, the one made here.
                            read = asItCame;
                            storage.SetCustomValue(read, kEventContactField, QVariant());
                        }
                        skipped = twice == MadeTwice::TheirsLoses;
                        if (skipped) outcome.madeTwiceLeft << read.Caption();
                    }
                }
                ReplacedItem replaced;
                bool keptHere = false;
                if (both && !content.events.empty()) {
                    const std::optional<ICalendarEvent> copy = CopyOf(storage, synced, item.entryId, options.zone, contacts);
                    ICalendarEvent& read = content.events.front();
                    keptHere = KeepOccurrencesChangedHere(storage, copy, *current, read, options);
                    const Occurrences lost =
                        keptHere ? Occurrences() : OccurrencesOf(ExceptionsHere(storage, current->ID), options.wording);
                    replaced = ReplacedSinceCopy(copy, *current, lost, read.event,
                                                 OccurrencesOf(read.exceptions, options.wording), options);
                }
                const bool linkedNow = !current || LinkOf(storage, synced, *current) != item.entryId;
                qint64 stored = 0;
                if (!skipped && !TakeItem(view, synced, item, *text, content, current, options, stored, error)) return false;
                if (stored && linkedNow) takenNow.insert(stored);
                // Kept, they are newer than the item at whole seconds, as changes here are.
                if (stored && keptHere &&
                    !SetFields(storage, stored,
                               {{kStamp, WallOfInstant(std::max(QDateTime::currentDateTimeUtc(), item.lastModified.addSecs(1)),
                                                       options.zone)}})) {
                    error = AgendaFailure(storage.lastError());
                    return false;
                }
                if (stored) {
                    links.byEntry.insert(item.entryId, stored);
                    ++(current ? outcome.updated : outcome.created);
                    outcome.alarmsNotHeld << content.alarmsNotHeld;
                    outcome.contactsNotHeld << content.contactsNotHeld;
                    outcome.attachmentsByAddress << content.attachmentsByAddress;
                    if (both) outcome.replacedHere << replaced;
                }
            }
            if (options.progress) options.progress(i + 1, total);
            if (store.refusedAsCancelled(error)) return false;
        }
    }
    outcome.left += UnlinkedEvents(storage, synced);
    outcome.deletedThere = GoneThere(storage, synced, items);
    return true;
}

bool ExportEvents(EventStorageView& view, CalendarStore& store, const EventSyncOptions& options,
                  EventSyncOutcome& outcome, QString& error) {
    EventStorage& storage = view.Storage();
    std::vector<PimItem> items;
    if (!store.List(items, error)) return false;
    SyncedItems synced = SyncedEvents(storage, store);
    if (!synced.Load(error)) return false;
    if (QString reason; !KeepEventContactUids(*storage.connection(), reason)) {
        error = AgendaFailure(reason);
        return false;
    }
    EventContactDirectory contacts(storage.connection(), EventContactDirectory::Texts::Many);
    const ChangeTimes times(storage, synced, options.zone);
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
    PimWriteBatch batch(store, [&](int done) {
        if (options.progress) options.progress(done, total);
    });
    for (int i = 0; i < total; ++i) {
        if (i % kPimWriteBatch == 0) {
            const auto from = events.begin() + i;
            if (QString reason; !GiveUids(storage, synced, {from, from + std::min(kPimWriteBatch, total - i)}, reason)) {
                error = AgendaFailure(reason);
                return false;
            }
        }
        const SchedulerEvent* event = storage.GetEventByID(events[size_t(i)]);
        if (!event) {
            batch.pass();
            continue;
        }
        const qint64 id = event->ID;
        const QString caption = event->Caption();
        const QString syncId = LinkOf(storage, synced, *event);
        QString uid = storage.CustomValue(*event, kICalendarUidField).toString();
        const PimItem* item = nullptr;
        if (!syncId.isEmpty()) {
            const auto found = byId.constFind(syncId);
            // An item deleted on the other side is not made again: nothing is deleted, or revived.
            if (found == byId.cend()) {
                outcome.deletedThere << caption;
                batch.pass();
                continue;
            }
            item = &items[*found];
            if (!times.eventWins(*event, *item)) {
                // The item is the newer, or neither changed: an import carries it.
                if (times.changedOnBothSides(*event, *item)) outcome.bothChangedLeft << caption;
                else if (times.itemWins(*event, *item)) ++outcome.left;
                batch.pass();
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
                    batch.pass();
                    continue;
                }
                uid = UidOfText(text, storage, options.zone, contacts);
            }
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
        PimWrite next;
        next.item = item;
        next.name = name;
        next.data = WriteICalendar(storage, {event}, options.zone, now);
        // The item's copy: what the agenda does not hold of it stays as it is there, and when
        // it gives way, what it held is named.
        const auto replaced = std::make_shared<std::optional<ReplacedItem>>();
        const bool both = !syncId.isEmpty() && item && times.changedOnBothSides(*event, *item);
        const auto compose = [&, id, both, replaced](const PimHeld& held, PimWrite& write) {
            if (!held.read) {
                outcome.unreadable << held.reason;
                return false;
            }
            const SchedulerEvent* current = storage.GetEventByID(id);
            ICalendarContent content;
            QString ignored;
            if (current && ReadICalendar(held.text, storage, options.zone, contacts, content, ignored) &&
                !content.events.empty()) {
                const SchedulerEvent& theirs = content.events.front().event;
                write.data = EventWrittenBack(held.text, WriteICalendar(storage, content.events.front(), options.zone, now),
                                             write.data, now);
                if (both)
                    *replaced = ReplacedSinceCopy(CopyOf(storage, synced, write.item->entryId, options.zone, contacts), theirs,
                                                  OccurrencesOf(content.events.front().exceptions, options.wording), *current,
                                                  OccurrencesOf(ExceptionsHere(storage, id), options.wording), options);
            } else if (both) {
                *replaced = ReplacedItem{current ? current->Caption() : QString(), {}};
            }
            return true;
        };
        // Settled as it ends, while the others are still under way.
        const auto settle = [&, id, replaced](const PimWrite& write) {
            if (write.written) {
                ++(write.item ? outcome.updated : outcome.created);
                if (*replaced) outcome.replacedThere << **replaced;
                // The agenda takes nothing more: nothing more is sent.
                if (QString reason; !Link(storage, synced, id, write.result, write.data, true, options.zone, reason) ||
                                    (!write.item && !synced.KeepMadeHere(write.result.entryId, write.result.etag, reason)))
                    batch.end(AgendaFailure(reason));
            } else if (write.item && write.conflict) {
                changedOnBothSides.push_back({id, write.item->entryId});
            } else if (!write.endsRun) {
                outcome.refused << write.reason;
            }
        };
        if (!batch.add(std::move(next), compose, settle, error)) return false;
    }
    if (!batch.send(error)) return false;
    // Items no event holds: new there, for an import to take, or deleted here.
    const Links links = LinksOf(storage, synced);
    std::vector<const PimItem*> unlinked;
    for (const PimItem& item : items) {
        if (links.byEntry.contains(item.entryId)) continue;
        if (synced.DeletedHere(item.entryId)) outcome.deletedHere << SubjectDeletedHere(storage, synced, item.entryId, options.zone, contacts);
        else unlinked.push_back(&item);
    }
    // One that no import can take is named with its reason instead.
    if (!unlinked.empty()) {
        QStringList wanted;
        for (const PimItem* item : unlinked) wanted << item->entryId;
        QHash<QString, QByteArray> texts;
        if (!store.ReadMany(wanted, texts, error)) return false;
        for (const PimItem* item : unlinked) {
            ICalendarContent content;
            const auto text = texts.constFind(item->entryId);
            if (text == texts.cend()) continue;   // gone meanwhile
            if (ReadItem(storage, *item, *text, options.zone, contacts, content, outcome) && !content.events.empty()) ++outcome.left;
        }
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
        if (found == eventOf.cend() || !ReadItem(storage, item, texts.value(item.entryId), options.zone, contacts, content, outcome))
            continue;
        const SchedulerEvent* current = storage.GetEventByID(*found);
        ReplacedItem replaced;
        if (current && !content.events.empty())
            replaced = ReplacedSinceCopy(CopyOf(storage, synced, item.entryId, options.zone, contacts), *current,
                                         OccurrencesOf(ExceptionsHere(storage, current->ID), options.wording),
                                         content.events.front().event,
                                         OccurrencesOf(content.events.front().exceptions, options.wording), options);
        if (options.sameHere && !content.events.empty()) options.sameHere(content.events.front().event);
        qint64 stored = 0;
        if (!TakeItem(view, synced, item, texts.value(item.entryId), content, current, options, stored, error)) return false;
        if (stored) {
            ++outcome.taken;
            outcome.replacedHere << replaced;
            outcome.alarmsNotHeld << content.alarmsNotHeld;
            outcome.contactsNotHeld << content.contactsNotHeld;
            outcome.attachmentsByAddress << content.attachmentsByAddress;
        }
    }
    return true;
}
