#pragma once
// The replaceable parts of the agenda, process-wide: the event editor, the recurrence
// editor and the reminder window, and the routines that describe a recurrence and a
// reminder's due time. The windows that provide them install them; while a slot is
// empty, opening an event opens nothing and the texts are empty.
#include <QString>

#include <functional>

class EventStorageView;
class QWidget;
class SchedulerEvent;
class SchedulerReminders;
struct EventOccurrence;
struct RecurrenceInfo;

struct ReminderDueTime {
    int kind = 0;    // 0 now, 1 overdue, otherwise due later
    int unit = 0;    // 0 minute, 1 hour, 2 day, 3 week
    int count = 0;
};

struct SchedulerEditors {
    // Edits an event in the given view; true when it was stored. A new event (ID 0) lives
    // only for the call: the editor posts it, or a copy, to keep it.
    std::function<bool(QWidget* owner, EventStorageView& view, const EventOccurrence& occurrence)> EventEditor;
    // Edits a pattern's times and record; true when confirmed, the event then a pattern,
    // or a single event when its recurrence was removed.
    std::function<bool(QWidget* owner, SchedulerEvent& event)> RecurrenceEditor;
    // Shows the reminders that are due (one window, brought forward when already shown).
    std::function<void(QWidget* owner, SchedulerReminders& reminders)> ReminderWindow;
    std::function<QString(const RecurrenceInfo& info, const EventOccurrence& event, bool full)> RecurrenceDescription;
    std::function<QString(const ReminderDueTime& due)> ReminderDueTimeText;

    static SchedulerEditors& Current();
};
