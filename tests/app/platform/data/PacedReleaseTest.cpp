// Memory given up on the window's thread is freed between its events, piece after piece
// until each is done; given up on another thread, it is freed there and then.
#include "platform/data/PacedRelease.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(PacedRelease, FreesBetweenTheEventsUntilEveryPieceIsDone) {
    std::vector<char> freed;
    PacedRelease::Add([&] { freed.push_back('a'); return freed.size() == 3; });
    PacedRelease::Add([&] { freed.push_back('b'); return true; });
    EXPECT_TRUE(freed.empty()) << "the step that gave them up goes on without freeing";
    for (int turn = 0; turn < 100 && freed.size() < 4; ++turn) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(freed, (std::vector<char>{'a', 'a', 'a', 'b'}));

    int freedElsewhere = 0;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        PacedRelease::Add([&] { return ++freedElsewhere == 2; });
        EXPECT_EQ(freedElsewhere, 2) << "a thread without the window's events frees at once";
    }));
    worker->start();
    worker->wait();
    EXPECT_EQ(freedElsewhere, 2);
}
