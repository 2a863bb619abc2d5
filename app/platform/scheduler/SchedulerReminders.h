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
// shows at the first check. Dismissing or snoozing several is one transaction and one
// check: all of them are written, or none.
//
// What an event reminds of is worked out once per revision of the event, with the moment
// it may next change (its reminder falling due, or its series' next occurrence's). A check
// looks only at what may have changed since the last one: the events with a newer revision
// (a write of the program's own, or another user's read again), with the series their
// changed occurrences belong to, those gone, and those whose moment has come; so it stays
// cheap however many events remind. Only the first check, one after the zone or the clock
// went back, or one after the view's filter changed meets every event.
//
// A check from the event loop (its timer, a change to the events, the service's own
// writes, CheckInSlices()) works in slices of a few milliseconds when it has many events to
// look at: Due() grows as it goes, a few times a second, each time in a turn of the loop of
// its own that tells changed(), and a check asked for meanwhile joins the one under way,
// what it brings looked at first. Due() changes only as changed() is told.
//
// The clock and the timer are injected: nothing here waits.
#include "platform/scheduler/SchedulerEditors.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimeZone>

#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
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
    const std::vector<Reminder>& Due() const { return *due_; } // by due time
    // The same list, to keep: it stays as it is while Due() changes (a window's rows).
    std::shared_ptr<const std::vector<Reminder>> SharedDue() const { return due_; }
    QDateTime NextDue() const { return next_; }               // the first reminder still to come; null when none

    // Brings the reminders up to date now, finishing a check under way; then arms the timer
    // for the next one (and every minute while reminders show, so their times stay current).
    void Check();
    // The same check, begun from the event loop and worked in slices between its other work
    // when it is long.
    void CheckInSlices();
    bool Checking() const;   // a check from the event loop is asked for or under way
    // On a database other installations write to: each timed check first reads what they
    // wrote (EventStorage::RefreshIfChanged), so their reminders ring here at their time and
    // the store's windows show their events, and a check runs at least once a minute.
    void SetFollowsOtherWriters(bool on);
    ReminderDueTime DueTime(const Reminder& reminder) const;
    std::vector<ReminderDueTime> DueTimes(const std::vector<Reminder>& reminders) const;   // at one moment
    // The occurrence the reminder is about, for the editor; null event when it is gone.
    EventOccurrence Occurrence(const Reminder& reminder) const;

    // When the reminder of `event`, or of its occurrence starting at `start`, falls due
    // (ReminderLead.h), snoozing aside.
    static QDateTime DueOf(const SchedulerEvent& event, const QDateTime& start, const class WallClock& clock);

    // False, with the store's lastError(), when the store refuses a write: then none is kept.
    bool Dismiss(const std::vector<Reminder>& reminders);
    bool Dismiss(const Reminder& reminder) { return Dismiss(std::vector<Reminder>{reminder}); }
    bool DismissAll();
    bool Snooze(const std::vector<Reminder>& reminders, int minutes);
    bool Snooze(const Reminder& reminder, int minutes) { return Snooze(std::vector<Reminder>{reminder}, minutes); }
    void OpenEvent(const Reminder& reminder);
    std::function<void(const EventOccurrence&)> OnOpenEvent;

signals:
    void aboutToChange();   // Due() is about to differ (a window lets go of the list it shows)
    void changed();    // Due() may differ
    void remindersDue();   // a reminder that was not due before is due now (once a check)

private:
    // The stored values a plan is worked out from, in the order of kPlannedFrom.
    using Basis = std::array<QVariant, 8>;
    // An event's reminder as worked out for one revision of it (or another with the same
    // basis), standing while the clock has not gone back before `worked` nor reached the due
    // time of a series' next occurrence.
    struct Planned {
        quint64 revision = 0;   // 0: worked out for this check only
        Basis basis;
        quint64 met = 0;        // the last check of every event that met it
        QDateTime worked;
        QDateTime nextStart;    // the series' occurrence after the reminded one; null when none
        int minutes = 0;        // the series' lead, and the calendar its days count on
        QTimeZone calendar;
        Reminder reminder;      // null start: it reminds of nothing
        bool listed = false;    // its reminder is in Due()
        qint64 wakeAt = 0;      // wall seconds from which a check looks at it again; kNever: none
    };
    static Basis basisOf(const SchedulerEvent& event);
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();
    enum class Slicing { None, AfterTheFirst };
    void check(Slicing slicing);
    void listWork();     // what the check under way is to look at, most urgent first
    void listEvery();
    void listChanged();
    void listGone();
    void listWoken();
    bool work(qint64 budgetMs);   // true when the check is complete
    void finish();                // after the last event: those not met are forgotten
    bool showingDue() const;   // the windows are to follow what a check found so far
    void show();
    void takeFound();
    bool reminds(const SchedulerEvent& event) const;
    struct DueChanges {
        QSet<qint64> leaving;            // events whose due reminder goes from the list
        std::vector<Reminder> arriving;  // due reminders that join it
        bool fresh = false;              // one of them was not due before
    };
    void review(qint64 id, const WallClock& clock, DueChanges& changes);
    void apply(DueChanges& changes);
    Planned plan(const SchedulerEvent& event, const QDateTime& now, const WallClock& clock) const;
    bool stands(Planned& planned, const SchedulerEvent& event, const QDateTime& now, const WallClock& clock) const;
    void schedule(qint64 id, Planned& planned, const QDateTime& now, const WallClock& clock);
    void enqueue(qint64 id, const Planned& planned, const QDateTime& now);
    void findNext(const QDateTime& now);
    bool write(const std::vector<Reminder>& reminders, const std::function<void(SchedulerEvent&, const Reminder&)>& change);
    void arm();

    EventStorageView& view_;
    std::function<QDateTime()> clock_;
    Timer timer_;
    class QTimer* ownTimer_ = nullptr;
    class QTimer* nextSlice_ = nullptr;
    std::shared_ptr<std::vector<Reminder>> due_ = std::make_shared<std::vector<Reminder>>();
    DueChanges found_;                 // by the check under way since Due() last changed
    // By event. Its nodes stay where they are as it grows: a plan is large, and tens of
    // thousands are made at the first check.
    std::unordered_map<qint64, Planned> planned_;
    // Min-heaps of (wall seconds, event): when an event's plan may change, and when a
    // reminder still to come falls due. An entry its event's plan no longer holds is passed over.
    std::vector<std::pair<qint64, qint64>> wakes_, upcoming_;
    // The check under way: the events still to look at, the last first, at one moment.
    std::vector<qint64> pending_;
    QDateTime now_;
    bool everyEvent_ = false;          // it meets every event: those it does not meet are gone
    quint64 checks_ = 0;               // of every event, counted
    bool fresh_ = false;               // a reminder not due before is due since the last slice
    bool announced_ = false;           // remindersDue() was emitted for the check under way
    QElapsedTimer published_;          // since changed() was last emitted
    qint64 publishedInMs_ = 0;         // what it took the windows to follow it
    // What the last listing saw of the store: events of a later revision are new to it.
    bool listedOnce_ = false;
    quint64 listedGeneration_ = 0;
    quint64 listedRevision_ = 0;
    quint64 listedRemovals_ = 0;
    bool viewRefiltered_ = false;      // the view changed with the store as it was listed
    QDateTime checkedAt_;
    QByteArray plannedZone_;           // the system zone they were worked out in
    QDateTime next_;
    bool writing_ = false;
    bool checkPending_ = false;
    bool finishNext_ = false;          // the next turn of the loop ends the check
    bool showNext_ = false;            // the next turn of the loop shows what was found
    bool followsOthers_ = false;
};
