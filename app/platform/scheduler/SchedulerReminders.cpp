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
    const EventStorage& storage = view_.Storage();
    auto consider = [&](const SchedulerEvent& event, int index, const QDateTime& start, const QDateTime& due) {
        if (due > now) {
            if (!next_.isValid() || due < next_) next_ = due;
            return;
        }
        const qint64 length = std::max<qint64>(0, event.Start().secsTo(event.Finish()));
        const bool occurrence = event.Type() == EventType::Pattern;
        due_.push_back({event.ID, index, occurrence, start, start.addSecs(length), due, event.Caption()});
    };
    for (const SchedulerEvent& event : storage.Events()) {
        if (!event.HasOption(EventOption::Reminder) || !view_.Accepts(event)) continue;
        const EventType type = event.Type();
        if (type == EventType::Occurrence || event.HasOption(EventOption::DeletedOccurrence)) continue;
        const QDateTime start = event.Start();
        if (!start.isValid()) continue;
        const QDateTime snoozed = event.value(SchedulerField::ReminderDate).toDateTime();
        // Its lead time before the start, unless snoozed past that.
        const auto dueAt = [&](const QDateTime& due) { return snoozed.isValid() && snoozed > due ? snoozed : due; };
        if (type != EventType::Pattern) {
            consider(event, -1, start, dueAt(DueOf(event, start, clock)));
            continue;
        }
        const RecurrenceInfo* info = event.Recurrence();
        if (!info) continue;
        const QDateTime dismissed = info->DismissDate.isValid() ? WallTime(info->DismissDate.date(), info->DismissDate.time())
                                                                : QDateTime();
        std::function<bool(int)> changedOccurrence;
        if (storage.HasExceptions(event.ID))
            changedOccurrence = [&storage, id = event.ID](int index) { return storage.ExceptionOf(id, index) != nullptr; };
        const OccurrenceTime chosen =
            LatestOccurrenceBy(*info, start, dismissed, LatestStartDueBy(now, minutesBeforeStart(event), clock, calendarOf(event)),
                               changedOccurrence);
        if (chosen.start.isValid()) consider(event, chosen.index, chosen.start, dueAt(DueOf(event, chosen.start, clock)));
    }
    std::stable_sort(due_.begin(), due_.end(), [](const Reminder& a, const Reminder& b) { return a.due < b.due; });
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

ReminderDueTime SchedulerReminders::DueTime(const Reminder& reminder) const {
    const QDateTime now = Now();
    const qint64 seconds = WallClock().secsTo(now, reminder.start);
    if (std::abs(seconds) < 60) return {0, 0, 0};
    const qint64 minutes = std::abs(seconds) / 60;
    ReminderDueTime due;
    due.kind = seconds < 0 ? 1 : 2;
    static constexpr qint64 kUnitMinutes[] = {1, 60, 1440, 7 * 1440};
    for (int unit = 3; unit >= 0; --unit)
        if (minutes >= kUnitMinutes[unit]) {
            due.unit = unit;
            due.count = int(minutes / kUnitMinutes[unit]);
            break;
        }
    return due;
}

EventOccurrence SchedulerReminders::Occurrence(const Reminder& reminder) const {
    const SchedulerEvent* event = view_.Storage().GetEventByID(reminder.eventId);
    if (!event) return {};
    return {event, reminder.occurrence ? EventType::Occurrence : event->Type(), reminder.index, reminder.start,
            reminder.finish};
}

bool SchedulerReminders::Dismiss(const Reminder& reminder) {
    const SchedulerEvent* stored = view_.Storage().GetEventByID(reminder.eventId);
    if (!stored) return false;
    SchedulerEvent event = *stored;
    if (reminder.occurrence && event.Recurrence()) {
        RecurrenceInfo info = *event.Recurrence();
        info.DismissDate = QDateTime(reminder.start.date(), reminder.start.time());
        event.SetRecurrence(info);
    } else {
        event.SetOption(EventOption::Reminder, false);
    }
    writing_ = true;
    const bool stored_ = view_.Post(event);
    writing_ = false;
    Check();
    return stored_;
}

bool SchedulerReminders::DismissAll() {
    const std::vector<Reminder> all = due_;
    bool ok = true;
    for (const Reminder& reminder : all) ok = Dismiss(reminder) && ok;
    return ok;
}

bool SchedulerReminders::Snooze(const Reminder& reminder, int minutes) {
    const SchedulerEvent* stored = view_.Storage().GetEventByID(reminder.eventId);
    if (!stored) return false;
    SchedulerEvent event = *stored;
    const QDateTime now = Now();
    event.setValue(SchedulerField::ReminderDate, WallClock().addSecs(now, 60LL * minutes));
    writing_ = true;
    const bool stored_ = view_.Post(event);
    writing_ = false;
    Check();
    return stored_;
}

void SchedulerReminders::OpenEvent(const Reminder& reminder) {
    const EventOccurrence occurrence = Occurrence(reminder);
    if (occurrence.event && OnOpenEvent) OnOpenEvent(occurrence);
}
