#include "SchedulerReminders.h"

#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/RecurrenceExpansion.h"
#include "platform/scheduler/ReminderLead.h"
#include "platform/scheduler/WallClock.h"
#include "platform/scheduler/WallTime.h"

#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

int minutesBeforeStart(const SchedulerEvent& event) {
    const QVariant minutes = event.value(SchedulerField::ReminderMinutesBeforeStart);
    return minutes.isValid() && !minutes.isNull() ? std::max(0, minutes.toInt())
                                                  : SchedulerReminders::DefaultMinutesBeforeStart;
}

// The calendar a series counts its reminders' days on: its own zone's, when it has one.
QTimeZone calendarOf(const SchedulerEvent& event) {
    const RecurrenceInfo* info = event.Type() == EventType::Pattern ? event.Recurrence() : nullptr;
    return info && !info->TimeZone.isEmpty() ? QTimeZone(info->TimeZone.toUtf8()) : QTimeZone();
}

// A reminder is the event's, or its pattern's for one occurrence.
QPair<qint64, qint64> keyOf(const SchedulerReminders::Reminder& reminder) {
    return {reminder.eventId, reminder.start.toSecsSinceEpoch()};
}

}  // namespace

SchedulerReminders::SchedulerReminders(EventStorageView& view, std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent), view_(view), clock_(std::move(clock)) {
    ownTimer_ = new QTimer(this);
    ownTimer_->setSingleShot(true);
    connect(ownTimer_, &QTimer::timeout, this, &SchedulerReminders::Check);
    timer_ = [this](qint64 msecs) {
        if (msecs < 0) ownTimer_->stop();
        else ownTimer_->start(int(std::min<qint64>(msecs, 24LL * 3600 * 1000)));
    };
    // A write anywhere may add, move or end a reminder. Writes in a row (an import) are
    // checked once, when the program is idle; the service's own writes check at once.
    connect(&view_, &EventStorageView::changed, this, [this] {
        if (writing_ || checkPending_) return;
        checkPending_ = true;
        QMetaObject::invokeMethod(this, [this] {
            checkPending_ = false;
            Check();
        }, Qt::QueuedConnection);
    });
}

SchedulerReminders::~SchedulerReminders() = default;

void SchedulerReminders::SetTimer(Timer timer) {
    ownTimer_->stop();
    timer_ = std::move(timer);
}

QDateTime SchedulerReminders::Now() const {
    const QDateTime now = clock_();
    return WallTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

void SchedulerReminders::Check() {
    QSet<QPair<qint64, qint64>> before;
    before.reserve(qsizetype(due_.size()));
    for (const Reminder& r : due_) before.insert(keyOf(r));
    scan();
    arm();
    emit changed();
    const bool fresh = std::any_of(due_.begin(), due_.end(), [&](const Reminder& r) { return !before.contains(keyOf(r)); });
    if (fresh) emit remindersDue();
}

void SchedulerReminders::scan() {
    due_.clear();
    next_ = QDateTime();
    const QDateTime now = Now();
    const WallClock clock(QTimeZone::systemTimeZone(), WallTimeToInstant(now));
    if (const QByteArray zone = QTimeZone::systemTimeZoneId(); zone != plannedZone_) {
        planned_.clear();
        plannedZone_ = zone;
    }
    const quint64 thisScan = ++scans_;
    qsizetype met = 0;
    for (const SchedulerEvent& event : view_.Storage().Events()) {
        if (!event.HasOption(EventOption::Reminder) || !view_.Accepts(event)) continue;
        const EventType type = event.Type();
        if (type == EventType::Occurrence || event.HasOption(EventOption::DeletedOccurrence)) continue;
        Planned& planned = planned_[event.ID];
        if (!stands(planned, event, now, clock)) planned = plan(event, now, clock);
        planned.scanned = thisScan;
        ++met;
        const Reminder& reminder = planned.reminder;
        if (reminder.start.isValid() && reminder.due <= now) due_.push_back(reminder);
        else if (reminder.start.isValid() && (!next_.isValid() || reminder.due < next_)) next_ = reminder.due;
    }
    // Events deleted, or no longer reminding, are forgotten.
    if (planned_.size() > met) planned_.removeIf([thisScan](const auto& entry) { return entry.value().scanned != thisScan; });
    std::stable_sort(due_.begin(), due_.end(), [](const Reminder& a, const Reminder& b) { return a.due < b.due; });
}

SchedulerReminders::Planned SchedulerReminders::plan(const SchedulerEvent& event, const QDateTime& now,
                                                     const WallClock& clock) const {
    Planned planned;
    planned.revision = event.Revision();
    planned.worked = now;
    const QDateTime start = event.Start();
    if (!start.isValid()) return planned;
    const QDateTime snoozed = event.value(SchedulerField::ReminderDate).toDateTime();
    const qint64 length = std::max<qint64>(0, start.secsTo(event.Finish()));
    // Its lead time before the start, unless snoozed past that.
    const auto remind = [&](int index, const QDateTime& at) {
        const QDateTime lead = DueOf(event, at, clock);
        planned.reminder = {event.ID,    index, event.Type() == EventType::Pattern, at, at.addSecs(length),
                            snoozed.isValid() && snoozed > lead ? snoozed : lead, event.Caption()};
    };
    if (event.Type() != EventType::Pattern) {
        remind(-1, start);
        return planned;
    }
    const RecurrenceInfo* info = event.Recurrence();
    if (!info) return planned;
    const QDateTime dismissed = info->DismissDate.isValid() ? WallTime(info->DismissDate.date(), info->DismissDate.time())
                                                            : QDateTime();
    const EventStorage& storage = view_.Storage();
    std::function<bool(int)> changedOccurrence;
    // A changed occurrence is stored apart from its series: the series' plan would not see it change.
    if (storage.HasExceptions(event.ID)) {
        changedOccurrence = [&storage, id = event.ID](int index) { return storage.ExceptionOf(id, index) != nullptr; };
        planned.revision = 0;
    }
    planned.minutes = minutesBeforeStart(event);
    planned.calendar = calendarOf(event);
    const OccurrenceTime chosen =
        LatestOccurrenceBy(*info, start, dismissed, LatestStartDueBy(now, planned.minutes, clock, planned.calendar),
                           changedOccurrence);
    if (!chosen.start.isValid()) return planned;
    remind(chosen.index, chosen.start);
    planned.nextStart = LatestOccurrenceBy(*info, start, chosen.start, chosen.start, changedOccurrence).start;
    return planned;
}

// The reminded occurrence stays the latest due until the next one's start is due.
bool SchedulerReminders::stands(const Planned& planned, const SchedulerEvent& event, const QDateTime& now,
                                const WallClock& clock) {
    if (planned.revision == 0 || planned.revision != event.Revision() || now < planned.worked) return false;
    return !planned.nextStart.isValid() ||
           LatestStartDueBy(now, planned.minutes, clock, planned.calendar) < planned.nextStart;
}

QDateTime SchedulerReminders::DueOf(const SchedulerEvent& event, const QDateTime& start, const WallClock& clock) {
    return ReminderDue(start, minutesBeforeStart(event), clock, calendarOf(event));
}

void SchedulerReminders::arm() {
    if (!timer_) return;
    const QDateTime now = Now();
    QDateTime at = next_;
    if (!due_.empty()) {
        const QDateTime nextMinute = now.addSecs(60 - now.time().second());
        if (!at.isValid() || nextMinute < at) at = nextMinute;
    }
    timer_(at.isValid() ? std::max<qint64>(0, 1000 * WallClock().secsTo(now, at)) : -1);
}

ReminderDueTime SchedulerReminders::DueTime(const Reminder& reminder) const { return DueTimes({reminder}).front(); }

std::vector<ReminderDueTime> SchedulerReminders::DueTimes(const std::vector<Reminder>& reminders) const {
    const QDateTime now = Now();
    const WallClock clock(QTimeZone::systemTimeZone(), WallTimeToInstant(now));
    std::vector<ReminderDueTime> times;
    times.reserve(reminders.size());
    for (const Reminder& reminder : reminders) {
        const qint64 seconds = clock.secsTo(now, reminder.start);
        ReminderDueTime& due = times.emplace_back(ReminderDueTime{0, 0, 0});
        if (std::abs(seconds) < 60) continue;
        const qint64 minutes = std::abs(seconds) / 60;
        due.kind = seconds < 0 ? 1 : 2;
        static constexpr qint64 kUnitMinutes[] = {1, 60, 1440, 7 * 1440};
        for (int unit = 3; unit >= 0; --unit)
            if (minutes >= kUnitMinutes[unit]) {
                due.unit = unit;
                due.count = int(minutes / kUnitMinutes[unit]);
                break;
            }
    }
    return times;
}

EventOccurrence SchedulerReminders::Occurrence(const Reminder& reminder) const {
    const SchedulerEvent* event = view_.Storage().GetEventByID(reminder.eventId);
    if (!event) return {};
    return {event, reminder.occurrence ? EventType::Occurrence : event->Type(), reminder.index, reminder.start,
            reminder.finish};
}

bool SchedulerReminders::Dismiss(const std::vector<Reminder>& reminders) {
    return write(reminders, [](SchedulerEvent& event, const Reminder& reminder) {
        if (reminder.occurrence && event.Recurrence()) {
            RecurrenceInfo info = *event.Recurrence();
            info.DismissDate = QDateTime(reminder.start.date(), reminder.start.time());
            event.SetRecurrence(info);
        } else {
            event.SetOption(EventOption::Reminder, false);
        }
    });
}

bool SchedulerReminders::DismissAll() { return Dismiss(std::vector<Reminder>(due_)); }

bool SchedulerReminders::Snooze(const std::vector<Reminder>& reminders, int minutes) {
    const QDateTime until = WallClock().addSecs(Now(), 60LL * minutes);
    return write(reminders, [&until](SchedulerEvent& event, const Reminder&) {
        event.setValue(SchedulerField::ReminderDate, until);
    });
}

// One transaction and one check for them all: the service's own writes check nothing in
// between. A reminder whose event is gone has nothing left to write.
bool SchedulerReminders::write(const std::vector<Reminder>& reminders,
                               const std::function<void(SchedulerEvent&, const Reminder&)>& change) {
    EventStorage& storage = view_.Storage();
    writing_ = true;
    const bool written = storage.WriteTogether([&] {
        for (const Reminder& reminder : reminders) {
            const SchedulerEvent* stored = storage.GetEventByID(reminder.eventId);
            if (!stored) continue;
            SchedulerEvent event = *stored;
            change(event, reminder);
            if (!view_.Post(event)) return false;
        }
        return true;
    });
    writing_ = false;
    Check();
    return written;
}

void SchedulerReminders::OpenEvent(const Reminder& reminder) {
    const EventOccurrence occurrence = Occurrence(reminder);
    if (occurrence.event && OnOpenEvent) OnOpenEvent(occurrence);
}
