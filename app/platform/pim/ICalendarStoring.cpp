// Storing the events of a calendar file into the agenda: one transaction, a slice at a time.
#include "platform/pim/ICalendar.h"

#include "platform/data/Connection.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/WallTime.h"

#include <QElapsedTimer>

namespace {

// The file's time of change is the stored one: the agenda stamps every write with the
// time it is made, and an import that took that would hide when the event last changed.
class FileTimeOfChange {
public:
    FileTimeOfChange(EventStorageView& view, const QDateTime& fileUtc) : view_(view) {
        inserted_ = view.OnEventInserted;
        modified_ = view.OnEventModified;
        const auto stamp = [&view, fileUtc](SchedulerEvent& event) {
            const QDateTime local = fileUtc.toLocalTime();
            view.Storage().SetCustomValue(event, QStringLiteral("LastModificationTime"),
                                          WallTime(local.date(), local.time()));
        };
        if (!fileUtc.isValid()) return;
        view.OnEventInserted = [original = inserted_, stamp](SchedulerEvent& event) {
            if (original) original(event);
            stamp(event);
        };
        view.OnEventModified = [original = modified_, stamp](SchedulerEvent& event) {
            if (original) original(event);
            stamp(event);
        };
    }
    ~FileTimeOfChange() {
        view_.OnEventInserted = inserted_;
        view_.OnEventModified = modified_;
    }
    FileTimeOfChange(const FileTimeOfChange&) = delete;
    FileTimeOfChange& operator=(const FileTimeOfChange&) = delete;

private:
    EventStorageView& view_;
    std::function<void(SchedulerEvent&)> inserted_, modified_;
};

const QString kAttachedField = QStringLiteral("ConAdjunto");

// When the stored event last changed, in UTC; invalid when it was never stamped.
QDateTime StoredTimeOfChange(const EventStorage& storage, const SchedulerEvent& event) {
    const QDateTime wall = WallTimeFromValue(storage.CustomValue(event, QStringLiteral("LastModificationTime")));
    return wall.isValid() ? WallTimeToInstant(wall).toUTC() : QDateTime();
}

// What the file's copy of a stored event does not say stays the agenda's own: the fields it
// does not carry, and without an alarm the reminder's lead (and, while the start stays, when
// it rings), for when the reminder is switched on again.
void KeepUnsaid(const EventStorage& storage, SchedulerEvent& imported, const SchedulerEvent& current) {
    for (const QString& field : storage.CustomFields())
        if (!storage.CustomValue(imported, field).isValid())
            storage.SetCustomValue(imported, field, storage.CustomValue(current, field));
    if (imported.HasOption(EventOption::Reminder)) return;
    const auto unsaid = [&imported](int field) {
        const QVariant value = imported.value(field);
        return !value.isValid() || value.isNull();
    };
    if (unsaid(SchedulerField::ReminderMinutesBeforeStart))
        imported.setValue(SchedulerField::ReminderMinutesBeforeStart, current.value(SchedulerField::ReminderMinutesBeforeStart));
    if (unsaid(SchedulerField::ReminderDate) && imported.Start() == current.Start())
        imported.setValue(SchedulerField::ReminderDate, current.value(SchedulerField::ReminderDate));
}

// Whether the file's copy of a stored event (its key given) is the one the agenda holds,
// its changed occurrences too (`exceptions`, the stored ones by their index): storing it
// would change nothing.
bool HeldAlready(const EventStorage& storage, const ICalendarEvent& imported, const QHash<int, qint64>& exceptions) {
    const SchedulerEvent* current = storage.GetEventByID(imported.event.ID);
    if (!current || !storage.StoredAlike(imported.event, *current) || size_t(exceptions.size()) != imported.exceptions.size())
        return false;
    for (const SchedulerEvent& exception : imported.exceptions) {
        const SchedulerEvent* stored = storage.GetEventByID(exceptions.value(exception.RecurrenceIndex()));
        if (!stored) return false;
        SchedulerEvent compared = exception;
        compared.setValue(SchedulerField::ParentID, current->ID);
        if (!storage.StoredAlike(compared, *stored)) return false;
    }
    return true;
}

QString SubjectOf(const SchedulerEvent& event) {
    const QString caption = event.Caption().simplified();
    return caption.isEmpty() ? QStringLiteral("(%1)").arg(event.Start().toString(QStringLiteral("dd/MM/yyyy HH:mm")))
                             : caption;
}

}  // namespace

ICalendarStoring::ICalendarStoring(EventStorageView& view, std::vector<ICalendarEvent>& events)
    : view_(view), events_(events) {}

ICalendarStoring::~ICalendarStoring() {
    if (open_) undo(next_ > 0);
}

bool ICalendarStoring::Begin(QString& error) {
    EventStorage& storage = view_.Storage();
    Connection* connection = storage.connection();
    if (!connection || !connection->beginTransaction()) {
        error = connection ? connection->lastError() : QStringLiteral("the events' connection is not open");
        return false;
    }
    // The events already holding a UID, and the patterns' changed occurrences by their
    // place in the series, looked up once for the whole file.
    for (const SchedulerEvent& event : storage.Events()) {
        if (event.Type() == EventType::Exception)
            exceptionsOf_[event.ParentID()].insert(event.value(SchedulerField::RecurrenceIndex).toInt(), event.ID);
        else if (const QString uid = storage.CustomValue(event, kICalendarUidField).toString(); !uid.isEmpty())
            byUid_.insert(uid, event.ID);
    }
    storage.BeginUpdate();
    open_ = true;
    return true;
}

// Over many rows the commit takes a while: the slice that stores the last event leaves it to the next.
ICalendarStoring::Step ICalendarStoring::StoreFor(qint64 ms, QString& error) {
    if (next_ < events_.size()) {
        QElapsedTimer slice;
        slice.start();
        while (next_ < events_.size() && (ms < 0 || slice.elapsed() < ms)) {
            if (!storeOne(events_[next_])) {
                error = failure_.isEmpty() ? view_.Storage().lastError() : failure_;
                undo(true);
                return Step::Failed;
            }
            ++next_;
        }
        if (ms >= 0) return Step::More;
    }
    return commit(error) ? Step::Done : Step::Failed;
}

void ICalendarStoring::Cancel() {
    if (open_) undo(next_ > 0);
}

bool ICalendarStoring::storeOne(ICalendarEvent& imported) {
    EventStorage& storage = view_.Storage();
    const qint64 existing = imported.uid.isEmpty() ? 0 : byUid_.value(imported.uid);
    const SchedulerEvent* current = existing ? storage.GetEventByID(existing) : nullptr;
    QHash<int, qint64> oldExceptions;
    if (current) {
        const QDateTime storedChange = StoredTimeOfChange(storage, *current);
        if (imported.lastModified.isValid() && storedChange.isValid() && storedChange > imported.lastModified) {
            stored_.keptNewer << SubjectOf(*current);
            return true;
        }
        imported.event.ID = current->ID;
        KeepUnsaid(storage, imported.event, *current);
        // A reminder still due as it was keeps its state: one already dismissed does not ring again.
        if (imported.event.HasOption(EventOption::Reminder) && current->HasOption(EventOption::Reminder) &&
            imported.event.Start() == current->Start() &&
            imported.event.value(SchedulerField::ReminderMinutesBeforeStart) ==
                current->value(SchedulerField::ReminderMinutesBeforeStart))
            imported.event.setValue(SchedulerField::ReminderDate, current->value(SchedulerField::ReminderDate));
        oldExceptions = exceptionsOf_.value(current->ID);
        for (SchedulerEvent& exception : imported.exceptions)
            if (const SchedulerEvent* stored = storage.GetEventByID(oldExceptions.value(exception.RecurrenceIndex())))
                KeepUnsaid(storage, exception, *stored);
        if (HeldAlready(storage, imported, oldExceptions)) {
            ++stored_.unchanged;
            return keepAttachments(imported);
        }
        stored_.replaced << SubjectOf(*current);
    } else {
        imported.event.ID = 0;
        ++stored_.added;
    }
    if (!imported.attachments.empty()) storage.SetCustomValue(imported.event, kAttachedField, 1);
    const FileTimeOfChange fileTime(view_, imported.lastModified);
    if (!view_.Post(imported.event) || !keepAttachments(imported)) return false;
    if (!imported.uid.isEmpty()) byUid_.insert(imported.uid, imported.event.ID);
    // The occurrences changed in both keep their keys; the ones the file no longer changes go.
    for (SchedulerEvent& exception : imported.exceptions) {
        const int index = exception.value(SchedulerField::RecurrenceIndex).toInt();
        exception.ID = oldExceptions.take(index);
        exception.setValue(SchedulerField::ParentID, imported.event.ID);
        if (!view_.Post(exception)) return false;
    }
    for (auto gone = oldExceptions.cbegin(); gone != oldExceptions.cend(); ++gone)
        if (!storage.Delete(gone.value())) return false;
    return true;
}

bool ICalendarStoring::keepAttachments(const ICalendarEvent& imported) {
    if (imported.attachments.empty()) return true;
    return StoreICalendarAttachments(*view_.Storage().connection(), imported.event.ID, imported.attachments, failure_);
}

bool ICalendarStoring::commit(QString& error) {
    EventStorage& storage = view_.Storage();
    if (!storage.connection()->commit()) {
        error = storage.connection()->lastError();
        undo(true);
        return false;
    }
    open_ = false;
    storage.EndUpdate();
    return true;
}

// A refused commit leaves the transaction open: it is undone like any failed write, and
// the store, which took every write as it went, reads its rows again when it took some.
void ICalendarStoring::undo(bool written) {
    EventStorage& storage = view_.Storage();
    open_ = false;
    storage.connection()->rollback();
    if (written) storage.Refresh();
    storage.EndUpdate();
    stored_ = {};
}

bool StoreICalendarEvents(EventStorageView& view, std::vector<ICalendarEvent>& events, QString& error,
                          ICalendarStored* stored) {
    ICalendarStoring storing(view, events);
    if (!storing.Begin(error) || storing.StoreFor(-1, error) != ICalendarStoring::Step::Done) return false;
    if (stored) *stored = storing.Stored();
    return true;
}
