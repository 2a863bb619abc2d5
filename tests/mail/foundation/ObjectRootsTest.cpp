/*
 * Tests the object base classes: serial numbers from TarnvikObject, reference counting in
 * RefCountedObject, and owners that delete objects or free arrays. Shared and Tracked add one to a
 * caller's int when destroyed, so a test can see how many deletions a release or an owner caused.
 * The serial tests cover the first value in a fresh process, a step of one across classes, copy
 * against assignment, and uniqueness across threads. The counting tests cover a release at zero,
 * disabled counting and eight concurrent threads.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/AllocSeam.h"
#include "foundation/ArrayAlloc.h"
#include "foundation/ObjectOwner.h"
#include "foundation/RefCountedObject.h"
#include "foundation/TarnvikInt.h"
#include "foundation/TarnvikObject.h"

namespace {

// Counts its destructions, so tests see when a release deletes it.
class Shared : public RefCountedObject {
public:
    // The int must outlive this object; each destruction adds one to it.
    explicit Shared(int* destroyed) : m_destroyed(destroyed) {}
    ~Shared() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

class Tracked : public NonRefCountedObj {
public:
    explicit Tracked(int* destroyed) : m_destroyed(destroyed) {}
    ~Tracked() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

}  // namespace

// The child of a threadsafe death test is a fresh process, so the check holds however
// the tests are run, as long as no test of this program constructs a library object
// during static initialisation.
TEST(TarnvikObjectDeathTest, FirstObjectOfAProcessHasSerial100) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::_Exit skips destructors and atexit handlers, so the exit code alone carries the result.
    EXPECT_EXIT(
        {
            TarnvikInt first(1);
            NonRefCountedObj second;
            std::_Exit(first.getObjectSerial() == 100 && second.getObjectSerial() == 101 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(TarnvikObject, SerialsRiseByOneWhateverTheClassAndCopiesGetTheirOwn) {
    TarnvikObject a;
    TarnvikInt b(7);
    NonRefCountedObj c;
    EXPECT_EQ(b.getObjectSerial(), a.getObjectSerial() + 1);
    EXPECT_EQ(c.getObjectSerial(), a.getObjectSerial() + 2);
    // Copy construction takes a new serial, the fourth after a's.
    TarnvikInt copy(b);
    EXPECT_EQ(copy.getObjectSerial(), a.getObjectSerial() + 3);
    // Assignment copies the value but keeps the target's own serial.
    copy = b;
    EXPECT_EQ(copy.getObjectSerial(), a.getObjectSerial() + 3);
    EXPECT_EQ(copy.value(), 7);
}

TEST(TarnvikObject, SerialsAreUniqueAcrossThreads) {
    constexpr int kThreads = 8, kPerThread = 5000;
    std::vector<std::vector<uint64_t>> serials(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&serials, t] {
            // Each temporary takes a serial and is destroyed at once, so only the numbers are
            // kept.
            for (int i = 0; i < kPerThread; ++i) serials[t].push_back(TarnvikObject().getObjectSerial());
        });
    for (auto& thread : threads) thread.join();
    std::vector<uint64_t> all;
    for (const auto& s : serials) all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // A span equal to the count means no gaps: the 40000 serials are consecutive.
    EXPECT_EQ(all.back() - all.front() + 1, all.size());
}

TEST(TarnvikInt, CreateNewObjectIsNullWhenMemoryRunsOut) {
    std::unique_ptr<TarnvikInt> made(TarnvikInt::createNewObject(-5));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->value(), -5);
    // Fails the next allocation; createNewObject then returns null rather than throwing.
    AllocSeam::ScopedFailure failNext(1);
    EXPECT_EQ(TarnvikInt::createNewObject(1), nullptr);
}

TEST(RefCountedObject, LastReleaseDeletesAndAReleaseAtZeroDoesNot) {
    int destroyed = 0;
    auto* shared = new Shared(&destroyed);
    // Releasing at a count of zero returns 0 and deletes nothing.
    EXPECT_EQ(shared->decRefCount(), 0);   // never taken: nothing is deleted
    EXPECT_EQ(destroyed, 0);
    shared->incRefCount();
    shared->incRefCount();
    EXPECT_EQ(shared->decRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(shared->decRefCount(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountedObject, DisabledCountingNeverDeletes) {
    int destroyed = 0;
    auto* shared = new Shared(&destroyed);
    shared->incRefCount();
    // After this the count stays at 1: each increment and release below leaves it unchanged, and
    // every release returns 0.
    shared->disableRefCount();
    for (int i = 0; i < 3; ++i) {
        shared->incRefCount();
        EXPECT_EQ(shared->decRefCount(), 0);
        EXPECT_EQ(shared->decRefCount(), 0);
    }
    EXPECT_EQ(shared->getRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    delete shared;   // the holder deletes it itself
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountedObject, CountsAreExactUnderEightThreads) {
    int destroyed = 0;
    auto* shared = new Shared(&destroyed);
    shared->incRefCount();   // the test's own hold keeps it alive throughout
    constexpr int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([shared] {
            // Each thread raises the count by 20000 before lowering it, and with the test's own
            // hold the count never reaches zero while threads run.
            for (int i = 0; i < kRounds; ++i) shared->incRefCount();
            for (int i = 0; i < kRounds; ++i) shared->decRefCount();
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(shared->getRefCount(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(shared->decRefCount(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectOwner, DeletesWhatItHolds) {
    int destroyed = 0;
    {
        ObjectOwner owner(new Tracked(&destroyed));
        owner.own(new Tracked(&destroyed));   // the first goes when replaced
        EXPECT_EQ(destroyed, 1);
        // release hands the object over without deleting it; the temporary owner then deletes
        // nothing, and unique_ptr frees it at block end.
        std::unique_ptr<TarnvikObject> kept(ObjectOwner(new Tracked(&destroyed)).release());
        EXPECT_EQ(destroyed, 1);
    }
    // The second Tracked was deleted by the owner and the third by the unique_ptr.
    EXPECT_EQ(destroyed, 3);
    ObjectOwner empty;
    EXPECT_EQ(empty.get(), nullptr);
}

// AddressSanitizer reports the leak if an owner fails to free its array.
TEST(ByteArrayOwner, FreesWhatItHolds) {
    // own frees the 16-byte array before taking the 32-byte one; release then moves that array to
    // other and leaves owner empty.
    ByteArrayOwner owner(newCharArray(16));
    owner.own(newUcharArray(32));
    ByteArrayOwner other;
    other.own(owner.release());
    EXPECT_EQ(owner.get(), nullptr);
    EXPECT_NE(other.get(), nullptr);
}
