#include "platform/data/PacedRelease.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <deque>

namespace {

// The pieces waiting, run on a timer of the application's that frees for a short while
// each time the event loop comes round.
class Releaser : public QObject {
public:
    explicit Releaser(QObject* application) : QObject(application) {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &Releaser::step);
    }

    // The application ends with it, and the process right after: what is still to free goes
    // with the process. Freed here, the million rows of a list closed as the program quits
    // held its end for a few hundred milliseconds.
    ~Releaser() override {
        static auto* leftToTheSystem = new std::deque<std::function<bool()>>;
        for (auto& piece : pieces_) leftToTheSystem->push_back(std::move(piece));
    }

    void add(std::function<bool()> piece) {
        pieces_.push_back(std::move(piece));
        if (!timer_.isActive()) timer_.start(0);
    }

private:
    static constexpr int kStepMs = 2;

    void step() {
        QElapsedTimer spent;
        spent.start();
        while (!pieces_.empty() && spent.elapsed() < kStepMs)
            if (pieces_.front()()) pieces_.pop_front();
        if (!pieces_.empty()) timer_.start(0);
    }

    QTimer timer_;
    std::deque<std::function<bool()>> pieces_;
};

}  // namespace

void PacedRelease::Add(std::function<bool()> piece) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) {
        while (!piece()) {
        }
        return;
    }
    static QPointer<Releaser> releaser;
    if (!releaser) releaser = new Releaser(application);
    releaser->add(std::move(piece));
}
