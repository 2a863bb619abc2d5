#pragma once
// Work over many rows spread over the machine's cores: the rows are cut into slices and
// each thread takes the next slice no other has taken, so a thread slowed by other programs
// on its core leaves its share to the others instead of keeping the rest waiting.
#include "platform/data/MappedArray.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ParallelSlices {

// Threads for a pass over `count` rows: one per `rowsPerThread` rows, as many as there are cores.
inline int threadsFor(int count, int rowsPerThread = 10000) {
    return std::clamp(std::min(QThread::idealThreadCount(), count / rowsPerThread), 1, 8);
}

// Bounds of `slices` slices of [0, count), as equal as they come.
inline std::vector<int> sliceBounds(int count, int slices) {
    std::vector<int> bounds;
    for (int i = 0; i <= slices; ++i) bounds.push_back(int(qint64(count) * i / slices));
    return bounds;
}

// work(task) for every task of [0, tasks), on `threads` threads, this one among them.
// makeWork() gives each thread its own work; returns when every task is done.
template <typename MakeWork>
void forEachTask(size_t tasks, int threads, MakeWork&& makeWork) {
    std::atomic<size_t> next = 0;
    const auto run = [&] {
        auto work = makeWork();
        for (size_t task = next++; task < tasks; task = next++) work(task);
    };
    std::vector<std::thread> helpers;
    for (int helper = 1; helper < threads; ++helper) helpers.emplace_back(run);
    run();
    for (std::thread& helper : helpers) helper.join();
}

// work(task) for the first tasks of [0, tasks), taken in order on `threads` threads, this one
// among them, while more() holds: this thread takes the first task whatever more() says, and
// a task taken is done. Returns how many were taken, every one of them done. A helper that
// other programs kept from starting until this thread was done gives up without waiting for:
// a window's step ends with its budget, however busy the cores.
template <typename More, typename MakeWork>
size_t forFirstTasks(size_t tasks, int threads, const More& more, MakeWork&& makeWork) {
    // What a helper reads before it knows whether it may still begin.
    struct Start {
        std::mutex lock;
        std::condition_variable ended;
        bool closed = false;
        int working = 0;
    };
    const auto start = std::make_shared<Start>();
    std::atomic<size_t> next = 0;
    const auto run = [&](bool first) {
        auto work = makeWork();
        for (; first || more(); first = false) {
            const size_t task = next++;
            if (task >= tasks) return;
            work(task);
        }
    };
    for (int helper = 1; helper < threads; ++helper)
        std::thread([start, &run] {
            {
                const std::lock_guard<std::mutex> held(start->lock);
                if (start->closed) return;
                ++start->working;
            }
            run(false);
            const std::lock_guard<std::mutex> held(start->lock);
            --start->working;
            start->ended.notify_all();
        }).detach();
    run(true);
    std::unique_lock<std::mutex> held(start->lock);
    start->closed = true;
    start->ended.wait(held, [&start] { return start->working == 0; });
    return std::min(next.load(), tasks);
}

// work(slice, begin, end) for every slice between the bounds, as forEachTask runs tasks.
template <typename MakeWork>
void forEachSlice(const std::vector<int>& bounds, int threads, MakeWork&& makeWork) {
    forEachTask(bounds.size() - 1, threads, [&] {
        return [&bounds, work = makeWork()](size_t slice) mutable { work(slice, bounds[slice], bounds[slice + 1]); };
    });
}

// [0, count) of `items` sorted by `less` through `buffer`, as long: runs sorted in place,
// then merged in pairs from one to the other. Stable, since merges prefer the left.
template <typename Item, typename Less>
void mergeSort(Item* items, Item* buffer, size_t count, const Less& less) {
    constexpr size_t kRun = 32;
    for (size_t run = 0; run < count; run += kRun)
        for (size_t at = run + 1; at < std::min(run + kRun, count); ++at) {
            Item item = std::move(items[at]);
            size_t to = at;
            for (; to > run && less(item, items[to - 1]); --to) items[to] = std::move(items[to - 1]);
            items[to] = std::move(item);
        }
    Item* from = items;
    Item* to = buffer;
    for (size_t width = kRun; width < count; width *= 2, std::swap(from, to))
        for (size_t left = 0; left < count; left += 2 * width) {
            const size_t middle = std::min(left + width, count);
            const size_t right = std::min(left + 2 * width, count);
            std::merge(from + left, from + middle, from + middle, from + right, to + left, less);
        }
    if (from != items) std::copy(from, from + count, items);
}

// Sorts `items` by `less`: each slice on its own thread, then the sorted slices merged in
// pairs, the pairs of a round side by side. Stable like one std::stable_sort, since the
// slices keep their order and merges prefer the left. The merges go through one buffer as
// long as the items, mapped for them: std::stable_sort's and std::inplace_merge's buffers
// came from the heap, in pages fresh from the system once a closed list had given its
// memory back, each page of 4 KiB a fault.
template <typename Items, typename Less>
void sortInSlices(Items& items, const Less& less) {
    const int threads = threadsFor(int(items.size()));
    const std::vector<int> bounds = sliceBounds(int(items.size()), threads);
    MappedVector<typename Items::value_type> buffer(items.size());
    forEachSlice(bounds, threads, [&] {
        return [&](size_t, int begin, int end) {
            mergeSort(items.data() + begin, buffer.data() + begin, size_t(end - begin), less);
        };
    });
    for (size_t width = 1; width + 1 < bounds.size(); width *= 2) {
        std::vector<size_t> lefts;
        for (size_t left = 0; left + width + 1 < bounds.size(); left += 2 * width) lefts.push_back(left);
        forEachTask(lefts.size(), int(lefts.size()), [&] {
            return [&](size_t pair) {
                const size_t left = lefts[pair];
                const size_t right = std::min(left + 2 * width, bounds.size() - 1);
                const auto begin = items.begin() + bounds[left];
                const auto middle = items.begin() + bounds[left + width];
                const auto end = items.begin() + bounds[right];
                std::merge(begin, middle, middle, end, buffer.begin() + bounds[left], less);
                std::copy(buffer.begin() + bounds[left], buffer.begin() + bounds[right], begin);
            };
        });
    }
}

}  // namespace ParallelSlices
