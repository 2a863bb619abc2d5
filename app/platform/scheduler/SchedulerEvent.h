#pragma once
// One agenda event as the storage holds it: the values of its fields by the storage's
// field index. Fields 0-22 are the scheduler's own, in the order the task list's
// columns link to; custom fields follow from 23 in the order they were declared.
//
// Date-time fields hold wall times (WallTime.h). A recurrence pattern's Start and
// Finish are those of its first occurrence; an all-day event ends at 00:00 after its
// last day.
#include "platform/data/PackedRow.h"
#include "platform/scheduler/RecurrenceInfo.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace SchedulerField {
enum : int {
    Caption = 0, EventType, Finish, LabelColor, Location, Message, Options, ParentID, RecurrenceIndex,
    RecurrenceInfo, ReminderDate, ReminderMinutesBeforeStart, ResourceID, Start, State, ActualFinish,
    ActualStart, TaskComplete, TaskIndex, TaskLinks, TaskStatus, ReminderResourcesData, GroupID,
    FirstCustom   // 23
};
}

enum class EventType { None = 0, Pattern = 1, Occurrence = 2, Exception = 3, Custom = 4 };

// Bits of EVENTOS.Opciones.
namespace EventOption {
enum : int { AllDay = 0x01, Enabled = 0x02, Reminder = 0x04, DeletedOccurrence = 0x08 };
}

class EventStorage;

class SchedulerEvent {
public:
    SchedulerEvent() = default;
    explicit SchedulerEvent(int fieldCount) : fieldCount_(fieldCount) {}
    // An event read from the database: fields not set later are read from `row` when
    // asked for, through `columnOfField` (field -> column of the row, -1 for none).
    SchedulerEvent(int fieldCount, PackedRow row, std::shared_ptr<const std::vector<int>> columnOfField);
    static bool IsWallTimeField(int field);   // Start, Finish, the actual times, the reminder

    qint64 ID = 0;                    // 0 until stored
    // Another number each time the store takes a new copy of the event (read, written):
    // what was worked out from the copy of an earlier revision is stale. 0 outside a store.
    quint64 Revision() const { return revision_; }

    int fieldCount() const { return fieldCount_; }
    QVariant value(int field) const;  // invalid when the field is null or unknown
    void setValue(int field, const QVariant& value);

    // An event read from the database (or stored since) knows what it was when read: a
    // write then sends only what changed, and finds out whether another user changed the
    // same columns meanwhile. An event made here, or from another calendar's item, has no
    // such origin and is written whole.
    bool HasOrigin() const { return hasOrigin_; }
    // The fields set since the event was read, each with its value as read; the storage
    // tells which of them really changed.
    const std::vector<std::pair<int, QVariant>>& Originals() const { return originals_; }
    void MarkRead();        // its values are what the database holds now
    void ForgetOrigin();    // written whole next time

    QString Caption() const { return value(SchedulerField::Caption).toString(); }
    void SetCaption(const QString& caption) { setValue(SchedulerField::Caption, caption); }
    QDateTime Start() const { return value(SchedulerField::Start).toDateTime(); }
    QDateTime Finish() const { return value(SchedulerField::Finish).toDateTime(); }
    void SetTimes(const QDateTime& start, const QDateTime& finish);   // wall times
    EventType Type() const { return EventType(value(SchedulerField::EventType).toInt()); }
    void SetType(EventType type) { setValue(SchedulerField::EventType, int(type)); }
    int Options() const { return value(SchedulerField::Options).toInt(); }
    bool HasOption(int bit) const { return Options() & bit; }
    void SetOption(int bit, bool on);
    bool AllDay() const { return HasOption(EventOption::AllDay); }
    bool IsRecurring() const { return Type() == EventType::Pattern || Type() == EventType::Occurrence ||
                                      Type() == EventType::Exception; }
    qint64 ParentID() const { return value(SchedulerField::ParentID).toLongLong(); }
    int RecurrenceIndex() const { return value(SchedulerField::RecurrenceIndex).toInt(); }
    int LabelColor() const { return value(SchedulerField::LabelColor).toInt(); }
    int State() const { return value(SchedulerField::State).toInt(); }

    // The pattern's record; null when the event has none or its text is not understood.
    const RecurrenceInfo* Recurrence() const;
    // False, leaving the event as it was, for a record its stored text cannot hold (a count or
    // a period beyond the record's limits, a start past the year 9999): stored, it would read
    // back as no record, and the series would show on no day. Every record stored passes here.
    bool SetRecurrence(const RecurrenceInfo& info);

private:
    friend class EventStorage;
    int fieldCount_ = 0;
    quint64 revision_ = 0;
    // The fields set since the event was made or read, few: searched in order.
    std::vector<std::pair<int, QVariant>> set_;
    std::vector<std::pair<int, QVariant>> originals_;
    bool hasOrigin_ = false;
    PackedRow row_;
    std::shared_ptr<const std::vector<int>> columns_;
    mutable std::shared_ptr<const RecurrenceInfo> recurrence_;
    mutable bool recurrenceRead_ = false;
};

// An event as a view shows it: a single event or stored exception, or an occurrence
// generated from a pattern (never stored; `index` is its position in the pattern, or
// -1 until EventStorage::IndexOf counts it for a pattern that has no exceptions yet).
// It points into the store: valid until the store's next write or refresh.
struct EventOccurrence {
    const SchedulerEvent* event = nullptr;   // the event, or the pattern of a generated occurrence
    EventType type = EventType::None;
    int index = -1;
    QDateTime start;
    QDateTime finish;
};
