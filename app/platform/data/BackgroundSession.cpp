/*
 * Runs database work on a pooled thread that opens its own Connection and keeps it while work
 * keeps arriving. Shared is owned jointly by the BackgroundSession and the running worker, so the
 * worker can still reach the mutex, pending and alive after the destructor has run. Run and the
 * worker pass work through pending under the mutex. The worker also publishes its SQLite handle in
 * scanning, so that Run and the destructor can interrupt the scan under way.
 */
#include "platform/data/BackgroundSession.h"

#include "platform/data/Connection.h"
#include "platform/data/ReadDelay.h"
#include "platform/data/SqliteFunctions.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThreadPool>

#include <sqlite3.h>

struct BackgroundSession::Shared {
    ConnectionParams params;
    SqlDialect dialect = SqlDialect::Unknown;
    QMutex mutex;
    Work pending;
    bool running = false;
    bool alive = true;           // read and written in the application's thread only
    sqlite3* scanning = nullptr; // the worker's handle while its session is open
};

BackgroundSession::BackgroundSession(const Connection* connection) : shared_(std::make_shared<Shared>()) {
    if (connection) {
        shared_->params = connection->params();
        shared_->dialect = connection->dialect();
    }
}

// Work under way finishes on its own, its answer dropped.
BackgroundSession::~BackgroundSession() {
    shared_->alive = false;
    QMutexLocker lock(&shared_->mutex);
    shared_->pending = nullptr;
    if (shared_->scanning) sqlite3_interrupt(shared_->scanning);
}

void BackgroundSession::Run(Work work) {
    const std::shared_ptr<Shared> shared = shared_;
    QMutexLocker lock(&shared->mutex);
    shared->pending = std::move(work);
    // A worker is already looping; it takes this work next, once the interrupted scan returns.
    if (shared->running) {
        if (shared->scanning) sqlite3_interrupt(shared->scanning);
        return;
    }
    shared->running = true;
    QThreadPool::globalInstance()->start([shared] {
        // The session lives and dies on this thread, as the driver asks.
        Connection session;
        const bool opened = !shared->params.driver.isEmpty() && session.open(shared->params, shared->dialect);
        for (;;) {
            Work work;
            {
                QMutexLocker lock(&shared->mutex);
                // Cleared before the worker stops or takes new work, so an interrupt never reaches
                // a handle with no scan running or one the closing session frees.
                shared->scanning = nullptr;
                if (!shared->pending) {
                    shared->running = false;
                    return;
                }
                work = std::move(shared->pending);
                shared->pending = nullptr;
                if (opened) shared->scanning = sqliteHandle(session.database());
            }
            std::function<void()> then = work(opened ? &session : nullptr);
            WaitAsASlowReadWould();
            if (then)
                QMetaObject::invokeMethod(QCoreApplication::instance(), [shared, then] {
                    if (shared->alive) then();
                });
        }
    });
}
