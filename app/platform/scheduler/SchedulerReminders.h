#pragma once
// The reminders of a store view: which events remind now, and when the next one falls due.
//
// An event with its reminder on (EventOption::Reminder) reminds its lead time before its
// start (ReminderMinutesBeforeStart, 15 minutes when empty; ReminderLead.h says how a clock
// change in between counts), or later once snoozed (ReminderDate: the store keeps it at
// the lead before the start, so a later one is a snooze). A pattern reminds of its latest occurrence due by now that starts after
// its record's DismissDate, else of its next one; a changed occurrence reminds on its own.
// Dismissing switches an event's reminder off or moves its pattern's DismissDate to the
// occurrence; snoozing sets ReminderDate. Both are ordinary writes through the view, so
// they hold across restarts, and a reminder that fell due while the program was closed
// shows at the first check.
//
// The clock and the timer are injected: nothing here waits.
#include "platform/scheduler/SchedulerEditors.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <vector>

class EventStorageView;
struct EventOccurrence;

class SchedulerReminders : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultMinutesBeforeStart = 15;

    struct Reminder {
        qint64 eventId = 0;         // the event, or the pattern of an occurrence
        int index = -1;             // the occurrence's position in its pattern, -1 when not counted
        bool occurrence = false;    // of a pattern
        QDateTime start;            // of the event or occurrence (wall time)
        QDateTime finish;
        QDateTime due;              // when it reminds (wall time)
        QString caption;
    };

    // `clock` gives the local time now. The default timer is a QTimer.
    SchedulerReminders(EventStorageView& view, std::function<QDateTime()> clock, QObject* parent = nullptr);
    ~SchedulerReminders() override;

    // Asks for Check() after `msecs`; a negative value cancels.
    using Timer = std::function<void(qint64 msecs)>;
    void SetTimer(Timer timer);

    EventStorageView& View() const { return view_; }
    QDateTime Now() const;                                    // wall time
    const std::vector<Reminder>& Due() const { return due_; } // by due time
    QDateTime NextDue() const { return next_; }               // the first reminder still to come; null when none

    // Reads every event's reminder again; then arms the timer for the next one (and every
    // minute while reminders show, so their times stay current).
    void Check();
    ReminderDueTime DueTime(const Reminder& reminder) const;
    // The occurrence the reminder is about, for the editor; null event when it is gone.
    EventOccurrence Occurrence(const Reminder& reminder) const;

    // When the reminder of `event`, or of its occurrence starting at `start`, falls due
    // (ReminderLead.h), snoozing aside.
    static QDateTime DueOf(const SchedulerEvent& event, const QDateTime& start, const class WallClock& clock);

    bool Dismiss(const Reminder& reminder);
    bool DismissAll();
    bool Snooze(const Reminder& reminder, int minutes);
    void OpenEvent(const Reminder& reminder);
    std::function<void(const EventOccurrence&)> OnOpenEvent;

signals:
    void changed();    // Due() may differ
    void remindersDue();   // a reminder that was not due before is due now

private:
    void scan();
    void arm();

    EventStorageView& view_;
    std::function<QDateTime()> clock_;
    Timer timer_;
    class QTimer* ownTimer_ = nullptr;
    std::vector<Reminder> due_;
    QDateTime next_;
    bool writing_ = false;
    bool checkPending_ = false;
};
