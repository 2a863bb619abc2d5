/*
 * Builds the agenda widget from a SchedulerView area and a DateNavigator placed side by side,
 * keeps the list of selected days, and tells the view which events those days hold. Selection
 * changes come in from GoToDate, from picks in the navigator and from GoToNextEvent, and all of
 * them pass through SelectDays. SelectDays rewrites selected_, mirrors it to the navigator and
 * calls LayoutChanged, which marks the cached occurrences stale and repaints. ShownSpans and
 * ShownOccurrences rebuild that cache lazily, keyed on the store's generation. While the store is
 * still preparing a period, periodGrew repaints at a limited rate. Moves, edits and deletions go
 * to the EventStorageView, and a refusal is reported through the WriteFailed hook.
 */
#include "SchedulerControl.h"

#include "platform/scheduler/DateNavigator.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/scheduler/SchedulerView.h"
#include "platform/scheduler/WallTime.h"

#include <QHBoxLayout>

namespace {

// dayOfWeek runs from 1 (Monday) to 7 (Sunday), so going back dayOfWeek-1 days lands on that
// week's Monday. A Sunday goes back 6 days, and a Monday stays where it is.
QDate mondayOf(QDate date) { return date.addDays(-(date.dayOfWeek() - 1)); }

}  // namespace

SchedulerControl::SchedulerControl(QWidget* parent) : QWidget(parent) {
    // The default clock is set before anything reads it, because the initial selection below is
    // built from it.
    today_ = [] { return QDate::currentDate(); };
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    area_ = new SchedulerView(*this);
    area_->setObjectName(QStringLiteral("SchedulerViewArea"));
    navigator_ = new DateNavigator(this);
    navigator_->setObjectName(QStringLiteral("SchedulerDateNavigator"));
    navigator_->setFixedWidth(navigator_->sizeHint().width());
    // The stretch factor 1 gives the view area all the width the fixed-size navigator leaves.
    layout->addWidget(area_, 1);
    layout->addWidget(navigator_, 0, Qt::AlignTop);
    navigator_->setFixedHeight(navigator_->sizeHint().height());
    connect(navigator_, &DateNavigator::selectionChanged, this, &SchedulerControl::navigatorSelected);
    connect(navigator_, &DateNavigator::periodChanged, this, &SchedulerControl::periodChanged);
    // The selection starts as the single day today, so SelectionStart and SelectionFinish, which
    // read front() and back(), have a day to return from construction on.
    selected_ = {today_()};
    navigator_->SetSelection(selected_.front(), selected_.back());
}

SchedulerControl::~SchedulerControl() = default;

QWidget* SchedulerControl::ViewArea() const { return area_; }

void SchedulerControl::SetStorage(EventStorageView* view) {
    // All connections from the old view to this object are dropped, so a replaced store can no
    // longer trigger LayoutChanged or periodGrew here. LayoutChanged runs even when the new view
    // is null, so cached events from the old store are not shown.
    if (storage_) disconnect(storage_, nullptr, this, nullptr);
    storage_ = view;
    if (storage_) {
        connect(storage_, &EventStorageView::changed, this, &SchedulerControl::LayoutChanged);
        connect(storage_, &EventStorageView::periodGrew, this, &SchedulerControl::periodGrew);
    }
    LayoutChanged();
}

// The navigator gets the same clock, so both agree on today. The selection is reset to the new
// today's single day and the navigator scrolls to it, without emitting selectionChanged.
void SchedulerControl::SetToday(std::function<QDate()> today) {
    today_ = std::move(today);
    navigator_->SetToday(today_);
    SelectDays(today_(), today_());
    navigator_->SetFirstDate(today_());
}

void SchedulerControl::SelectDays(QDate start, QDate finish) {
    // An invalid end leaves the selection as it was. Otherwise the loop adds at least start, so
    // the selection is never left empty.
    if (!start.isValid() || !finish.isValid()) return;
    // Ends given in reverse are swapped. For example, asking for day 5 to day 3 selects days 3, 4
    // and 5.
    if (finish < start) std::swap(start, finish);
    selected_.clear();
    for (QDate d = start; d <= finish; d = d.addDays(1)) selected_.push_back(d);
    navigator_->SetSelection(start, finish);
    LayoutChanged();
}

// The period ends at midnight after the last selected day, hence addDays(1). A Monday-to-Friday
// selection asks for Monday 00:00 to Saturday 00:00.
void SchedulerControl::PrepareShownDays() {
    if (storage_ && !selected_.empty())
        storage_->Storage().PreparePeriod(WallTime(SelectionStart()), WallTime(SelectionFinish().addDays(1)));
}

void SchedulerControl::setView(ViewType view) {
    // Asking for the view already shown changes nothing and emits nothing.
    if (view == view_) return;
    const ViewType previous = view_;
    view_ = view;
    // The layout is marked stale before viewTypeChanged is emitted, so slots that query the
    // control see the new view.
    LayoutChanged();
    emit viewTypeChanged(previous, view_);
}

// Each mode picks a range of days and a view type. For Month, the range runs from the Monday of
// the week holding the 1st to the Sunday of the week holding the last day. For example, a month
// whose 1st is a Wednesday and whose last day is a Friday shows from two days before the 1st to
// two days after its end.
void SchedulerControl::GoToDate(QDate date, ViewMode mode) {
    if (!date.isValid()) return;
    switch (mode) {
    case ViewMode::Day:
        SelectDays(date, date);
        setView(ViewType::Day);
        break;
    case ViewMode::WorkWeek:
        // The work week is always Monday to Friday (Monday plus 4 days) shown in the day view; the
        // WorkDays bits are not consulted here.
        SelectDays(mondayOf(date), mondayOf(date).addDays(4));
        setView(ViewType::Day);
        break;
    case ViewMode::Week:
        SelectDays(mondayOf(date), mondayOf(date).addDays(6));
        setView(ViewType::Week);
        break;
    case ViewMode::Month: {
        const QDate first(date.year(), date.month(), 1);
        const QDate last = first.addDays(first.daysInMonth() - 1);
        SelectDays(mondayOf(first), mondayOf(last).addDays(6));
        setView(ViewType::Month);
        break;
    }
    }
    // Unlike SelectDays, this path emits selectionChanged, and it carries the whole range shown,
    // not the date asked for.
    navigator_->SetFirstDate(date);
    emit selectionChanged(SelectionStart(), SelectionFinish());
}

// A day picked in the navigator shows in the current view: the day view shows exactly the
// days chosen; the week and month views show the week or month of the first.
void SchedulerControl::navigatorSelected(QDate start, QDate finish) {
    // In the day view this method emits the signal itself, because SelectDays does not. The other
    // branch emits through GoToDate.
    if (view_ == ViewType::Day) {
        SelectDays(start, finish);
        emit selectionChanged(SelectionStart(), SelectionFinish());
    } else {
        GoToDate(start, view_ == ViewType::Week ? ViewMode::Week : ViewMode::Month);
    }
}

void SchedulerControl::LayoutChanged() {
    // Only the cache is marked stale here; the spans are recomputed on the next ShownSpans call.
    shownValid_ = false;
    navigator_->update();
    area_->PlaceButtons();
    area_->update();
}

const std::vector<EventStorage::OccurrenceSpan>& SchedulerControl::ShownSpans() const {
    // Without a store or a selection the result is empty and the cache stays invalid, so the next
    // call tries again.
    if (!storage_ || selected_.empty()) {
        shownSpans_.clear();
        shownValid_ = false;
        return shownSpans_;
    }
    EventStorage& store = storage_->Storage();
    // The cache is rebuilt when it was marked stale or when the store's generation has moved since
    // it was filled.
    if (!shownValid_ || shownGeneration_ != store.Generation()) {
        const QDateTime from = WallTime(SelectionStart()), to = WallTime(SelectionFinish().addDays(1));
        shownWhole_ = store.HasAtHand(from, to);
        // When the store does not hold the period at hand, it is asked to prepare it, and the
        // spans found so far are shown meanwhile. periodGrew then repaints as more slices arrive.
        if (!shownWhole_) asked_.Ask(store, from, to);
        shownSpans_ = shownWhole_ ? storage_->OccurrenceSpans(from, to) : storage_->OccurrenceSpansSoFar(from, to);
        shownGeneration_ = store.Generation();
        shownValid_ = true;
        // New spans make the EventOccurrence records stale, so ShownOccurrences rebuilds them from
        // the new spans.
        recordsValid_ = false;
    }
    return shownSpans_;
}

const std::vector<EventOccurrence>& SchedulerControl::ShownOccurrences() const {
    const std::vector<EventStorage::OccurrenceSpan>& spans = ShownSpans();
    if (!recordsValid_ || !shownValid_) {
        shown_.clear();
        shown_.reserve(spans.size());
        // storage_ is only dereferenced inside this loop, and an absent store leaves the spans
        // empty, so the loop does not run.
        for (const EventStorage::OccurrenceSpan& span : spans) shown_.push_back(storage_->Storage().OccurrenceOf(span));
        // recordsValid_ copies shownValid_, so an empty result for a missing store is rebuilt on
        // the next call as well.
        recordsValid_ = shownValid_;
    }
    return shown_;
}

bool SchedulerControl::ShowsEveryEvent() const {
    // This call refreshes shownWhole_ as a side effect; the returned spans are not needed here.
    // Without a store, nothing is missing, so the result is true.
    ShownSpans();
    return shownWhole_ || !storage_;
}

// Every slice of a month of many series would have the view listed and laid out again:
// the view follows them a few times a second, and at once when the days are all there.
void SchedulerControl::periodGrew() {
    // Growth is ignored while nothing is shown or the shown days are already complete.
    if (!shownValid_ || shownWhole_) return;
    const bool done = !storage_->Storage().IsPreparing();
    // Repaints come at most every 250 ms until preparing stops. For slices at 0, 100, 200 and 300
    // ms, repaints happen at 0 and 300, plus once more when the store finishes.
    if (!done && sinceGrown_.isValid() && sinceGrown_.elapsed() < 250) return;
    sinceGrown_.start();
    LayoutChanged();
}

QString SchedulerControl::DisplayText(const EventOccurrence& occurrence) const {
    // A null event gives empty text. A location is appended in parentheses, and the
    // GetEventDisplayText hook may then rewrite the whole text.
    QString text = occurrence.event ? occurrence.event->Caption() : QString();
    const QString location = occurrence.event ? occurrence.event->value(SchedulerField::Location).toString() : QString();
    if (!location.isEmpty()) text += QStringLiteral(" (") + location + u')';
    if (GetEventDisplayText) GetEventDisplayText(occurrence, text);
    return text;
}

bool SchedulerControl::MoveEvent(const EventOccurrence& occurrence, const QDateTime& start, const QDateTime& finish) {
    if (!storage_ || !occurrence.event) return false;
    // The change is made on a copy, so the store's event stays as it was unless the post succeeds.
    SchedulerEvent changed = *occurrence.event;
    changed.SetTimes(start, finish);
    // Generated occurrences and exceptions are written as a change to one occurrence of their
    // series; any other event is posted whole.
    const bool stored = occurrence.type == EventType::Occurrence || occurrence.type == EventType::Exception
                            ? storage_->PostOccurrence(occurrence, changed)
                            : storage_->Post(changed);
    return stored || writeFailed();
}

bool SchedulerControl::DeleteEvent(const EventOccurrence& occurrence) {
    if (!storage_ || !occurrence.event) return false;
    // Without a BeforeDeleting hook, only the occurrence clicked is deleted.
    const DeleteChoice choice = BeforeDeleting ? BeforeDeleting(occurrence) : DeleteChoice::Occurrence;
    if (choice == DeleteChoice::Cancel) return false;
    if (choice == DeleteChoice::Series) {
        // A changed occurrence is a row of its own; its series is the pattern it names.
        const qint64 series =
            occurrence.type == EventType::Exception ? occurrence.event->ParentID() : occurrence.event->ID;
        return storage_->Delete(series) || writeFailed();
    }
    return storage_->DeleteOccurrence(occurrence) || writeFailed();
}

bool SchedulerControl::writeFailed() {
    // Callers have already checked storage_. Returning false lets them write `stored ||
    // writeFailed()` and still report failure after the hook has run.
    if (WriteFailed) WriteFailed(storage_->Storage().lastError());
    return false;
}

void SchedulerControl::EditEvent(const EventOccurrence& occurrence) {
    // BeforeEditing runs even when no editor is installed or no store is set, in which case
    // nothing opens. The editor's result is discarded.
    if (BeforeEditing) BeforeEditing(occurrence);
    const SchedulerEditors& editors = SchedulerEditors::Current();
    if (editors.EventEditor && storage_) editors.EventEditor(this, *storage_, occurrence);
}

bool SchedulerControl::GoToNextEvent(int direction) {
    if (!storage_ || selected_.empty()) return false;
    // The number of days shown is kept, and the selection moves so it starts on the found event's
    // day.
    const int span = int(selected_.size());
    QDate found;
    // Look a year at a time, up to five years away.
    for (int year = 0; year < 5 && !found.isValid(); ++year) {
        // Going forward, the windows start the day after the selection and move a year on each
        // time. Going back, they end at the selection start and move a year back each time.
        const QDate from = direction > 0 ? SelectionFinish().addDays(1 + 366 * year) : SelectionStart().addDays(-366 * (year + 1));
        const QDate to = from.addDays(366);
        const auto events = storage_->Occurrences(WallTime(from), WallTime(std::min(to, direction > 0 ? to : SelectionStart())));
        if (events.empty()) continue;
        // The first occurrence found is taken going forward, and the last going back.
        found = direction > 0 ? events.front().start.date() : events.back().start.date();
    }
    if (!found.isValid()) return false;
    // The signal carries the jump in days from the old first day, negative going back. For
    // example, with days 1 to 3 shown and an event found on day 20, it emits 19, and days 20 to 22
    // are then selected.
    emit navigationButtonClick(int(SelectionStart().daysTo(found)));
    SelectDays(found, found.addDays(span - 1));
    navigator_->SetFirstDate(found);
    return true;
}

PrintedPeriod SchedulerControl::PeriodToPrint(const QString& title) const {
    PrintedPeriod period;
    // Any view other than Day or Week prints as a month.
    period.layout = view_ == ViewType::Day ? PrintedPeriod::Layout::Day
                    : view_ == ViewType::Week ? PrintedPeriod::Layout::Week
                                              : PrintedPeriod::Layout::Month;
    period.days = selected_;
    period.title = title;
    period.allDayCaption = Translate(QStringLiteral("Todo el día"));
    // Paper holds every event of the days, also those the store is still preparing for the view.
    if (!storage_ || selected_.empty()) return period;
    // Each occurrence is flattened to its times, an all-day flag and its DisplayText, so the
    // display hook shapes the printout as it shapes the view.
    for (const EventOccurrence& o : storage_->Occurrences(WallTime(SelectionStart()), WallTime(SelectionFinish().addDays(1))))
        period.events.push_back({o.start, o.finish, o.event && o.event->AllDay(), DisplayText(o)});
    return period;
}
