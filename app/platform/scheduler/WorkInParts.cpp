#include "WorkInParts.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace WorkInParts {

int Runners() { return std::clamp(QThread::idealThreadCount(), 1, 16); }

namespace {

struct Shared {
    std::function<void(size_t, int)> work;
    size_t parts = 0;
    std::atomic<size_t> claimed{0};
    std::atomic<bool> over{false};   // no part is begun any more
    std::mutex lock;
    std::condition_variable idle;
    int active = 0;   // pool runners inside the work

    // Takes parts until there are none left or `stop` says so.
    template <typename Stop>
    void takeParts(int runner, Stop stop) {
        while (!stop()) {
            const size_t part = claimed.fetch_add(1);
            if (part >= parts) return;
            work(part, runner);
        }
    }
};

}  // namespace

size_t Run(size_t parts, const std::function<void(size_t part, int runner)>& work, const std::function<bool()>& stop) {
    if (parts == 0) return 0;
    auto shared = std::make_shared<Shared>();
    shared->work = work;
    shared->parts = parts;
    QThreadPool* pool = QThreadPool::globalInstance();
    const int helpers = std::min<int>(Runners() - 1, int(std::min<size_t>(parts - 1, 64)));
    for (int runner = 1; runner <= helpers; ++runner)
        pool->start([shared, runner] {
            {
                const std::lock_guard<std::mutex> hold(shared->lock);
                if (shared->over) return;
                ++shared->active;
            }
            shared->takeParts(runner, [&shared] { return shared->over.load(); });
            const std::lock_guard<std::mutex> hold(shared->lock);
            if (--shared->active == 0) shared->idle.notify_all();
        });
    shared->takeParts(0, [&stop] { return stop && stop(); });
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->over = true;
    // A runner inside finishes the part it took; every part taken is one of the first `claimed`.
    shared->idle.wait(hold, [&] { return shared->active == 0; });
    return std::min(shared->claimed.load(), parts);
}

}  // namespace WorkInParts
