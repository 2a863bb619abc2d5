// A period's occurrences prepared a slice at a time, away from the moment a window asks.
#include "EventStorage.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qint64 kSliceMs = 8;
// Fewer series than these are expanded sooner than a slice ends: a period of a store that
// holds no more needs no preparing.
constexpr size_t kSeriesAtOnce = 400;
// And a store of fewer events has its timeline gathered as soon.
constexpr size_t kEventsAtOnce = 20000;

}  // namespace

bool EventStorage::HasAtHand(const QDateTime& from, const QDateTime& to) const {
    const Expansion& known = expansion_;
    const bool patched = known.generation == generation_ || journalFrom_ <= known.generation;
    if (known.from.isValid() && known.from <= from && to <= known.to && patched) return true;
    return timelineKept() ? timeline_.series.size() < kSeriesAtOnce : events_.size() < kEventsAtOnce;
}

void EventStorage::PreparePeriod(const QDateTime& from, const QDateTime& to, std::function<void()> prepared) {
    if (preparation_ && preparation_->from <= from && to <= preparation_->to) {
        if (prepared) preparation_->prepared.push_back(std::move(prepared));
        return;
    }
    preparation_ = std::make_unique<Preparation>();
    ++preparations_;
    Preparation& job = *preparation_;
    job.from = from;
    job.to = to;
    if (prepared) job.prepared.push_back(std::move(prepared));
    job.timelineDone = timelineKept();
    if (job.timelineDone) {
        beginExpansion(job);
    } else {
        job.generation = generation_;
        job.count = events_.size();
    }
    scheduleSlice();
}

std::vector<EventStorage::OccurrenceSpan> EventStorage::OccurrenceSpansSoFar(
    const QDateTime& from, const QDateTime& to, const std::function<bool(const SchedulerEvent&)>& accept) const {
    if (HasAtHand(from, to)) return OccurrenceSpans(from, to, accept);
    // The slices leave what they found in order; a change since may have moved the events it names.
    Preparation* job = preparation_.get();
    if (!job || !job->timelineDone || job->generation != generation_ || from < job->from || job->to < to) return {};
    closeRun(*job, true);
    return listedSpans(job->expansion, from, to, accept);
}

void EventStorage::scheduleSlice() {
    QTimer::singleShot(0, this, [this, which = preparations_] {
        if (!preparation_ || which != preparations_) return;
        if (prepareSlice(kSliceMs)) {
            finishPreparation();
        } else {
            scheduleSlice();
        }
        emit periodGrew();
    });
}

void EventStorage::beginExpansion(Preparation& job) const {
    const Timeline& line = timeline();
    job.generation = generation_;
    job.next = 0;
    job.count = line.series.size();
    job.expansion = {job.from, job.to, generation_, {}, 0};
    job.sorted = 0;
    job.runs.clear();
    expandSingles(line, job.expansion);
}

bool EventStorage::prepareSlice(qint64 budgetMs) const {
    Preparation& job = *preparation_;
    QElapsedTimer slice;
    slice.start();
    // Placing an event in the timeline is cheap; expanding a series over a month may not be,
    // so the clock is read before each one.
    const auto spent = [&](size_t done, size_t every) {
        return budgetMs >= 0 && done % every == 0 && slice.elapsed() >= budgetMs;
    };
    // A window that asked for another period meanwhile had the timeline built.
    if (!job.timelineDone && timelineKept()) {
        job.timelineDone = true;
        beginExpansion(job);
    }
    if (!job.timelineDone) {
        // Every event read again meanwhile: the positions taken so far name other events.
        if (journalFrom_ > job.generation) {
            job.line = {};
            job.next = 0;
            job.sorted = 0;
            job.generation = generation_;
            job.count = events_.size();
        }
        job.line.singles.reserve(job.count);
        // Each slice puts its singles in order among those before: no slice sorts them all.
        const auto inOrder = [&] {
            mergeIn(job.line.singles, job.sorted, singleBefore);
            job.sorted = job.line.singles.size();
        };
        for (; job.next < job.count; ++job.next) {
            if (spent(job.next, 16)) return inOrder(), false;
            addToTimeline(job.line, job.next, job.line.singles);
        }
        inOrder();
        job.line.built = true;
        job.line.generation = job.generation;   // what changed since is taken in by timeline()
        timeline_ = std::move(job.line);
        job.timelineDone = true;
        beginExpansion(job);
        if (budgetMs >= 0 && slice.elapsed() >= budgetMs) return false;
    }
    // The series listed by a timeline that changed since: their positions are no longer its.
    if (job.generation != generation_) beginExpansion(job);
    const Timeline& line = timeline_;
    const auto closing = [&] { return double(job.expansion.occurrences.size() - job.sorted) * closingNs_; };
    for (; job.next < job.count; ++job.next) {
        if (budgetMs >= 0 && double(slice.nsecsElapsed()) + closing() >= double(budgetMs) * 1e6) {
            const size_t found = job.expansion.occurrences.size() - job.sorted;
            QElapsedTimer closed;
            closed.start();
            closeRun(job);
            if (found > 0) closingNs_ = double(closed.nsecsElapsed()) / double(found);
            return false;
        }
        expandSeries(line.series[job.next], job.from, job.to, job.expansion.occurrences);
    }
    closeRun(job, true);
    expansion_ = std::move(job.expansion);
    return true;
}

void EventStorage::finishPreparation() const {
    const std::unique_ptr<Preparation> done = std::move(preparation_);
    for (const auto& prepared : done->prepared) prepared();
}

void PeriodRequest::Ask(EventStorage& storage, const QDateTime& from, const QDateTime& to,
                        std::function<void()> prepared) {
    if (from == from_ && to == to_ && storage.IsPreparing()) return;
    from_ = from;
    to_ = to;
    storage.PreparePeriod(from, to, std::move(prepared));
}
