#include "SchedulerReminders.h"

#include "platform/data/Connection.h"
#include "platform/scheduler/EventStorage.h"
#include "platform/scheduler/RecurrenceExpansion.h"
#include "platform/scheduler/ReminderLead.h"
#include "platform/scheduler/WallClock.h"
#include "platform/scheduler/WallTime.h"

#include <QElapsedTimer>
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

// Wall times are marked UTC (WallTime.h): their seconds order them with no zone look-up.
qint64 secondsOf(const QDateTime& wall) { return wall.toSecsSinceEpoch(); }

// How much earlier than its wall time says a series' next reminder may fall due, a clock
// change counted: from then on each check looks at the series again.
constexpr qint64 kClockChangeAtMost = 3 * 3600;

using Moment = std::pair<qint64, qint64>;
void push(std::vector<Moment>& heap, Moment moment) {
    heap.push_back(moment);
    std::push_heap(heap.begin(), heap.end(), std::greater<>());
}
Moment pop(std::vector<Moment>& heap) {
    std::pop_heap(heap.begin(), heap.end(), std::greater<>());
    const Moment first = heap.back();
    heap.pop_back();
    return first;
}

// Every field plan() and reminds() read of the event itself: a copy with the same values
// reminds the same way.
constexpr int kPlannedFrom[] = {SchedulerField::EventType,    SchedulerField::Options,
                                SchedulerField::Start,        SchedulerField::Finish,
                                SchedulerField::ReminderDate, SchedulerField::ReminderMinutesBeforeStart,
                                SchedulerField::RecurrenceInfo, SchedulerField::Caption};

bool dueBy(const SchedulerReminders::Reminder& reminder, const QDateTime& now) {
    return reminder.start.isValid() && reminder.due <= now;
}

}  // namespace

SchedulerReminders::Basis SchedulerReminders::basisOf(const SchedulerEvent& event) {
    static_assert(std::tuple_size_v<Basis> == std::size(kPlannedFrom));
    Basis basis;
    for (size_t i = 0; i < basis.size(); ++i) basis[i] = event.value(kPlannedFrom[i]);
    return basis;
}

SchedulerReminders::SchedulerReminders(EventStorageView& view, std::function<QDateTime()> clock, QObject* parent)
    : QObject(parent), view_(view), clock_(std::move(clock)) {
    ownTimer_ = new QTimer(this);
    ownTimer_->setSingleShot(true);
    connect(ownTimer_, &QTimer::timeout, this, &SchedulerReminders::CheckInSlices);
    timer_ = [this](qint64 msecs) {
        if (msecs < 0) ownTimer_->stop();
        else ownTimer_->start(int(std::min<qint64>(msecs, 24LL * 3600 * 1000)));
    };
    nextSlice_ = new QTimer(this);
    nextSlice_->setSingleShot(true);
    connect(nextSlice_, &QTimer::timeout, this, [this] {
        // The end of a long check, and a showing the last slice asked for, take a turn of the
        // loop each of their own.
        if (std::exchange(finishNext_, false)) {
            finish();
            arm();
            showNext_ = true;
            nextSlice_->start(0);
            return;
        }
        if (std::exchange(showNext_, false)) {
            show();
            if (!pending_.empty()) nextSlice_->start(0);
            return;
        }
        check(Slicing::AfterTheFirst);
    });
    // A write anywhere may add, move or end a reminder. Writes in a row (an import) are
    // checked once, when the program is idle; the service's own writes check at once. The
    // view changing while the store stays as it was is a new filter.
    connect(&view_, &EventStorageView::changed, this, [this] {
        if (listedOnce_ && view_.Storage().Generation() == listedGeneration_) viewRefiltered_ = true;
        if (writing_ || checkPending_) return;
        checkPending_ = true;
        QMetaObject::invokeMethod(this, [this] {
            checkPending_ = false;
            check(Slicing::AfterTheFirst);
        }, Qt::QueuedConnection);
    });
}

void SchedulerReminders::SetFollowsOtherWriters(bool on) {
    followsOthers_ = on;
    arm();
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

void SchedulerReminders::Check() { check(Slicing::None); }

bool SchedulerReminders::Checking() const {
    return checkPending_ || !pending_.empty() || finishNext_ || showNext_ || nextSlice_->isActive();
}

void SchedulerReminders::CheckInSlices() {
    if (!nextSlice_->isActive()) nextSlice_->start(0);
}

// What other installations wrote is read first when a check begins, unless a write of the
// program's own is under way: its transaction would see its own rows only. A slice stays well
// within what a user notices, and leaves time between slices for the windows to paint.
void SchedulerReminders::check(Slicing slicing) {
    constexpr qint64 kSliceMs = 8;
    nextSlice_->stop();
    finishNext_ = false;   // this check ends it
    const bool begins = pending_.empty();
    if (begins) announced_ = false;
    if (followsOthers_ && !writing_ && begins) {
        EventStorage& storage = view_.Storage();
        if (const Connection* connection = storage.connection(); connection && !connection->inTransaction())
            storage.RefreshIfChanged();
    }
    listWork();
    const bool complete = work(slicing == Slicing::None ? -1 : kSliceMs);
    if (complete && slicing != Slicing::None && !begins) {
        finishNext_ = true;
        nextSlice_->start(0);
        return;
    }
    if (complete) {
        finish();
        arm();
    }
    // A check done in one slice (the service's own writes) shows at once.
    if (complete || showingDue()) {
        if (slicing == Slicing::None || (complete && begins)) show();
        else showNext_ = true;
    }
    if (!complete || showNext_) nextSlice_->start(0);
}

// The reminders a check finds slice by slice are announced once, as it finds the first, and
// shown a few times a second as it goes: each showing costs the windows a pass over the list,
// which is kept to a tenth of the time.
bool SchedulerReminders::showingDue() const {
    constexpr qint64 kShownEveryMs = 250;
    return (fresh_ && !announced_) || !published_.isValid() ||
           published_.elapsed() >= std::max(kShownEveryMs, 10 * publishedInMs_);
}

void SchedulerReminders::show() {
    showNext_ = false;
    QElapsedTimer publishing;
    publishing.start();
    if (!found_.leaving.isEmpty() || !found_.arriving.empty()) {
        emit aboutToChange();
        takeFound();
    }
    const bool fresh = std::exchange(fresh_, false) && !announced_;
    announced_ = announced_ || fresh;
    emit changed();
    if (fresh) emit remindersDue();
    publishedInMs_ = publishing.elapsed();
    published_.start();
}

// Joins what changed since the last listing to the work under way. Events the service
// wrote or another user changed are looked at first; a check of every event goes on after.
void SchedulerReminders::listWork() {
    const QDateTime now = Now();
    const EventStorage& storage = view_.Storage();
    const bool clockBack = checkedAt_.isValid() && now < checkedAt_;
    checkedAt_ = now_ = now;
    if (const QByteArray zone = QTimeZone::systemTimeZoneId(); zone != plannedZone_) {
        planned_.clear();
        found_ = {};
        if (!due_->empty()) {
            emit aboutToChange();
            due_ = std::make_shared<std::vector<Reminder>>();
            emit changed();
        }
        plannedZone_ = zone;
        listedOnce_ = false;
    }
    size_t before = pending_.size();
    if (!listedOnce_ || clockBack || std::exchange(viewRefiltered_, false)) {
        listEvery();
        before = pending_.size();
    } else {
        if (storage.Generation() != listedGeneration_) listChanged();
        if (storage.Removals() != listedRemovals_) listGone();
    }
    listedOnce_ = true;
    listedGeneration_ = storage.Generation();
    listedRemovals_ = storage.Removals();
    listWoken();
    // Taken from the back, in the order listed: reminders due together stay in the store's order.
    if (pending_.size() > before) std::reverse(pending_.begin() + qsizetype(before), pending_.end());
}

// Every event, in the store's order (taken from the back): those not met by the end are gone.
void SchedulerReminders::listEvery() {
    const std::vector<SchedulerEvent>& events = view_.Storage().Events();
    pending_.clear();
    pending_.reserve(events.size());
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        pending_.push_back(event->ID);
        listedRevision_ = std::max(listedRevision_, event->Revision());
    }
    wakes_.clear();
    upcoming_.clear();
    everyEvent_ = true;
    ++checks_;
}

// The events of a later revision than the last listing saw, and the series whose changed
// occurrences they are.
void SchedulerReminders::listChanged() {
    const quint64 seen = listedRevision_;
    for (const SchedulerEvent& event : view_.Storage().Events()) {
        if (event.Revision() <= seen) continue;
        pending_.push_back(event.ID);
        if (event.Type() == EventType::Exception) pending_.push_back(event.ParentID());
        listedRevision_ = std::max(listedRevision_, event.Revision());
    }
}

// The events gone, and the series that had changed occurrences, which may be gone with them.
void SchedulerReminders::listGone() {
    const EventStorage& storage = view_.Storage();
    for (const auto& [id, planned] : planned_)
        if (planned.revision == 0 || !storage.GetEventByID(id)) pending_.push_back(id);
}

void SchedulerReminders::listWoken() {
    const qint64 nowSeconds = secondsOf(now_);
    while (!wakes_.empty() && wakes_.front().first <= nowSeconds) {
        const auto [at, id] = pop(wakes_);
        if (const auto found = planned_.find(id); found != planned_.end() && found->second.wakeAt == at)
            pending_.push_back(id);
    }
}

// Looks at the pending events, the last listed first, for `budgetMs` at most (all when
// negative); Due() follows what they remind of.
bool SchedulerReminders::work(qint64 budgetMs) {
    const WallClock clock(QTimeZone::systemTimeZone(), WallTimeToInstant(now_));
    QElapsedTimer spent;
    spent.start();
    DueChanges changes;
    // The clock is read after every review: one of a long series can cost more than dozens of
    // plain events, and a reading costs a fraction of the cheapest review.
    for (bool first = true; !pending_.empty(); first = false) {
        if (budgetMs >= 0 && !first && spent.elapsed() >= budgetMs) break;
        const qint64 id = pending_.back();
        pending_.pop_back();
        review(id, clock, changes);
    }
    apply(changes);
    findNext(now_);
    return pending_.empty();
}

// Entries of plans since worked out again pile up in the heaps: once they outnumber the
// plans, the heaps are made again from the plans.
void SchedulerReminders::finish() {
    if (wakes_.size() + upcoming_.size() > 4 * planned_.size() + 64) {
        wakes_.clear();
        upcoming_.clear();
        for (const auto& [id, planned] : planned_) enqueue(id, planned, now_);
    }
    if (!std::exchange(everyEvent_, false)) return;
    DueChanges changes;
    for (auto entry = planned_.begin(); entry != planned_.end();) {
        if (entry->second.met == checks_) {
            ++entry;
            continue;
        }
        if (entry->second.listed) changes.leaving.insert(entry->first);
        entry = planned_.erase(entry);
    }
    apply(changes);
}

bool SchedulerReminders::reminds(const SchedulerEvent& event) const {
    if (!event.HasOption(EventOption::Reminder) || !view_.Accepts(event)) return false;
    return event.Type() != EventType::Occurrence && !event.HasOption(EventOption::DeletedOccurrence);
}

// The reminder of event `id` worked out again where it may have changed.
void SchedulerReminders::review(qint64 id, const WallClock& clock, DueChanges& changes) {
    const SchedulerEvent* event = view_.Storage().GetEventByID(id);
    auto found = planned_.find(id);
    if (!event || !reminds(*event)) {
        if (found == planned_.end()) return;
        if (found->second.listed) changes.leaving.insert(id);
        planned_.erase(found);
        return;
    }
    if (found == planned_.end()) found = planned_.emplace(id, Planned{}).first;
    Planned& planned = found->second;
    planned.met = checks_;
    const bool wasListed = planned.listed;
    const Reminder was = planned.reminder;
    if (!stands(planned, *event, now_, clock)) {
        const quint64 met = planned.met;
        planned = plan(*event, now_, clock);
        planned.met = met;
    }
    const Reminder& is = planned.reminder;
    const bool isDue = dueBy(is, now_);
    const bool sameOccurrence = keyOf(was) == keyOf(is);
    const bool unchanged = wasListed && isDue && sameOccurrence && was.due == is.due && was.caption == is.caption &&
                           was.finish == is.finish;
    planned.listed = isDue;
    if (!unchanged) {
        if (wasListed) changes.leaving.insert(id);
        if (isDue) changes.arriving.push_back(is);
        changes.fresh = changes.fresh || (isDue && !(wasListed && sameOccurrence));
    }
    schedule(id, planned, now_, clock);
}

// The list stays in due order; reminders that join it come after those due at the same time.
// A reminder that goes after it came is no longer on its way; one that comes after it went
// replaces the one Due() holds.
void SchedulerReminders::apply(DueChanges& changes) {
    if (!changes.leaving.isEmpty())
        found_.arriving.erase(std::remove_if(found_.arriving.begin(), found_.arriving.end(),
                                             [&](const Reminder& r) { return changes.leaving.contains(r.eventId); }),
                              found_.arriving.end());
    found_.leaving.unite(changes.leaving);
    found_.arriving.insert(found_.arriving.end(), std::make_move_iterator(changes.arriving.begin()),
                           std::make_move_iterator(changes.arriving.end()));
    fresh_ = fresh_ || changes.fresh;
}

// Due() takes what was found since it last changed, in place (a pass over it, no new
// list). A list a window still holds is left as it is: the new one is made beside it.
void SchedulerReminders::takeFound() {
    if (found_.leaving.isEmpty() && found_.arriving.empty()) return;
    if (due_.use_count() > 1) due_ = std::make_shared<std::vector<Reminder>>(*due_);
    std::vector<Reminder>& due = *due_;
    if (!found_.leaving.isEmpty())
        due.erase(std::remove_if(due.begin(), due.end(), [&](const Reminder& r) { return found_.leaving.contains(r.eventId); }),
                  due.end());
    if (!found_.arriving.empty()) {
        // At one due time those already due stay first.
        const auto byDue = [](const Reminder& a, const Reminder& b) { return a.due < b.due; };
        std::stable_sort(found_.arriving.begin(), found_.arriving.end(), byDue);
        // Room for a reminder of every event the store has room for (it makes room for every
        // row before it reads them in steps), so that the list never moves as it grows: moving
        // a list of a few hundred thousand into new memory holds the window for a tenth of a
        // second or more, once for every step of the store it had not made room for.
        if (due.capacity() < due.size() + found_.arriving.size())
            due.reserve(std::max(due.size() + found_.arriving.size(), view_.Storage().Events().capacity()));
        const auto middle = due.insert(due.end(), std::make_move_iterator(found_.arriving.begin()),
                                       std::make_move_iterator(found_.arriving.end()));
        std::inplace_merge(due.begin(), middle, due.end(), byDue);
    }
    found_ = {};
}

// When the plan may change: its reminder falling due, or, a clock change's worth before
// it, the reminder of its series' next occurrence (stands() then says whether it has).
void SchedulerReminders::schedule(qint64 id, Planned& planned, const QDateTime& now, const WallClock& clock) {
    planned.wakeAt = kNever;
    const Reminder& reminder = planned.reminder;
    if (reminder.start.isValid() && reminder.due > now) planned.wakeAt = secondsOf(reminder.due);
    if (planned.nextStart.isValid()) {
        const qint64 nearly =
            secondsOf(ReminderDue(planned.nextStart, planned.minutes, clock, planned.calendar)) - kClockChangeAtMost;
        planned.wakeAt = std::min(planned.wakeAt, std::max(nearly, secondsOf(now) + 1));
    }
    enqueue(id, planned, now);
}

void SchedulerReminders::enqueue(qint64 id, const Planned& planned, const QDateTime& now) {
    if (planned.wakeAt != kNever) push(wakes_, {planned.wakeAt, id});
    if (planned.reminder.start.isValid() && planned.reminder.due > now)
        push(upcoming_, {secondsOf(planned.reminder.due), id});
}

// The first reminder still to come; entries of reminders since due or planned anew go.
void SchedulerReminders::findNext(const QDateTime& now) {
    next_ = QDateTime();
    const qint64 nowSeconds = secondsOf(now);
    while (!upcoming_.empty()) {
        const auto [at, id] = upcoming_.front();
        const auto found = planned_.find(id);
        if (at > nowSeconds && found != planned_.end() && found->second.reminder.start.isValid() &&
            secondsOf(found->second.reminder.due) == at) {
            next_ = found->second.reminder.due;
            return;
        }
        pop(upcoming_);
    }
}

SchedulerReminders::Planned SchedulerReminders::plan(const SchedulerEvent& event, const QDateTime& now,
                                                     const WallClock& clock) const {
    Planned planned;
    planned.revision = event.Revision();
    planned.basis = basisOf(event);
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
    OccurrenceTime next;
    const OccurrenceTime chosen =
        LatestOccurrenceBy(*info, start, dismissed, LatestStartDueBy(now, planned.minutes, clock, planned.calendar),
                           changedOccurrence, &next);
    if (!chosen.start.isValid()) return planned;
    remind(chosen.index, chosen.start);
    planned.nextStart = next.start;
    return planned;
}

// The reminded occurrence stays the latest due until the next one's start is due. Another
// revision of the event with the same values (read again after another user's write to
// other events) keeps the plan, unless a changed occurrence has since been stored apart.
bool SchedulerReminders::stands(Planned& planned, const SchedulerEvent& event, const QDateTime& now,
                                const WallClock& clock) const {
    if (planned.revision == 0 || now < planned.worked) return false;
    if (planned.revision != event.Revision()) {
        if (basisOf(event) != planned.basis || view_.Storage().HasExceptions(event.ID)) return false;
        planned.revision = event.Revision();
    }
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
    if (!due_->empty() || !found_.arriving.empty() || followsOthers_) {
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

bool SchedulerReminders::DismissAll() { return Dismiss(std::vector<Reminder>(*due_)); }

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
    // In key order: thousands of writes then meet the table's pages one after another, not
    // at random, which a database larger than its cache pays for with a read a row.
    std::vector<const Reminder*> inKeyOrder;
    inKeyOrder.reserve(reminders.size());
    for (const Reminder& reminder : reminders) inKeyOrder.push_back(&reminder);
    std::stable_sort(inKeyOrder.begin(), inKeyOrder.end(),
                     [](const Reminder* a, const Reminder* b) { return a->eventId < b->eventId; });
    std::vector<qint64> rows;
    rows.reserve(reminders.size());
    for (const Reminder* reminder : inKeyOrder) rows.push_back(reminder->eventId);
    writing_ = true;
    const bool written = storage.WriteTogether(
        [&] {
            for (const Reminder* reminder : inKeyOrder) {
                const SchedulerEvent* stored = storage.GetEventByID(reminder->eventId);
                if (!stored) continue;
                SchedulerEvent event = *stored;
                change(event, *reminder);
                if (!view_.Post(event)) return false;
            }
            return true;
        },
        rows);
    writing_ = false;
    // The events written have new revisions: the check looks at them first, at once.
    check(Slicing::AfterTheFirst);
    return written;
}

void SchedulerReminders::OpenEvent(const Reminder& reminder) {
    const EventOccurrence occurrence = Occurrence(reminder);
    if (occurrence.event && OnOpenEvent) OnOpenEvent(occurrence);
}
