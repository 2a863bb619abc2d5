#pragma once
// Work for the database done away from the window: on a pooled thread, on a session of its
// own opened with what the window's connection was opened with. One piece of work runs at a
// time; one asked for while another runs replaces any still waiting, and a scan under way on
// SQLite is interrupted so that the latest starts at once. What the work leaves for the window
// is handed back on the application's thread, and not at all once the BackgroundSession is gone.
// Where no second session opens (no connection, a database in memory) the work is given null.
#include "platform/data/ConnectionString.h"
#include "platform/data/SqlDialect.h"

#include <functional>
#include <memory>

class Connection;

class BackgroundSession {
public:
    explicit BackgroundSession(const Connection* connection);
    ~BackgroundSession();
    BackgroundSession(const BackgroundSession&) = delete;
    BackgroundSession& operator=(const BackgroundSession&) = delete;

    // `work` runs on the worker's session and returns what to do afterwards in the application's thread.
    using Work = std::function<std::function<void()>(Connection* session)>;
    void Run(Work work);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
