/*
 * Checks the growable pointer and integer arrays: their growth sizes, how they answer out-of-range
 * indexes, and who deletes the items. ExtPtrArray deletes what it holds only when ownsItems is
 * set, and the live count kept by Tracked lets a test see each deletion. AllocSeam::ScopedFailure
 * makes a growth allocation fail. The tests then show that the arrays are left as they were or,
 * for ExtIntArray, that growth falls back to a smaller step.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/AllocSeam.h"
#include "foundation/ExtIntArray.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/StringBuffer.h"

namespace {

// Counts live instances, so tests see which items an array deleted.
struct Tracked : TarnvikObject {
    // Each construction and destruction adjusts the shared count, so the count equals the objects
    // alive now.
    explicit Tracked(int id) : id(id) { ++live; }
    ~Tracked() override { --live; }
    int id;
    // Shared by all Tracked objects; a test resets it before counting.
    static inline int live = 0;
};

std::vector<int> idsOf(const ExtPtrArray& array) {
    std::vector<int> ids;
    for (int32_t i = 0; i < array.getSize(); ++i) {
        const auto* item = static_cast<const Tracked*>(array.elementAt(i));
        // Null slots show as 0, so padding and null entries are visible in the id list.
        ids.push_back(item ? item->id : 0);
    }
    return ids;
}

TEST(ExtPtrArray, CapacityDoublesFromFive) {
    ExtPtrArray array;
    array.ownsItems = true;
    std::vector<int32_t> capacities;
    // capacities[i] records the capacity after i + 1 appends: 5 up to the fifth, then doubled to
    // 10, 20 and 40.
    for (int i = 1; i <= 21; ++i) {
        ASSERT_TRUE(array.appendPtr(new Tracked(i)));
        capacities.push_back(array.getCapacity());
    }
    EXPECT_EQ(capacities[4], 5);
    EXPECT_EQ(capacities[5], 10);    // the sixth
    EXPECT_EQ(capacities[10], 20);   // the eleventh
    EXPECT_EQ(capacities[20], 40);
}

TEST(ExtPtrArray, InsertSetRemoveAndPop) {
    ExtPtrArray array;
    array.ownsItems = true;
    array.appendPtr(new Tracked(1));
    array.appendPtr(new Tracked(2));
    // Indexes clamp: below zero inserts at the front, and past the end appends. Trace: [1,2]
    // becomes [3,1,2], then [3,1,2,4], and inserting 5 at index 1 gives [3,5,1,2,4].
    array.insertAt(-3, new Tracked(3));
    array.insertAt(99, new Tracked(4));
    array.insertAt(1, new Tracked(5));
    EXPECT_EQ(idsOf(array), (std::vector<int>{3, 5, 1, 2, 4}));

    // removeAt hands the item back without deleting it, even from an owning array, so the test
    // deletes it.
    TarnvikObject* first = array.removeAt(0);
    EXPECT_EQ(static_cast<Tracked*>(first)->id, 3);
    delete first;
    // Four items remain after the removal, so index 4 is out of range and answers null.
    EXPECT_EQ(array.removeAt(4), nullptr);
    EXPECT_EQ(array.elementAt(4), nullptr);
    EXPECT_EQ(array.elementAt(-1), nullptr);
    // pop also hands back the item, here the last one, id 4, for the caller to delete.
    TarnvikObject* last = array.pop();
    EXPECT_EQ(static_cast<Tracked*>(last)->id, 4);
    delete last;
    EXPECT_EQ(static_cast<Tracked*>(array.lastElement())->id, 2);

    ExtPtrArray padded;
    padded.ownsItems = true;
    // Setting past the end pads the gap with null slots.
    padded.setAt(3, new Tracked(7));
    EXPECT_EQ(idsOf(padded), (std::vector<int>{0, 0, 0, 7}));
    EXPECT_EQ(ExtPtrArray().pop(), nullptr);
}

TEST(ExtPtrArray, OwnershipDecidesWhoDeletes) {
    // Reset so the count reflects only this test's objects.
    Tracked::live = 0;
    Tracked* survivor = new Tracked(1);
    {
        ExtPtrArray owning;
        owning.ownsItems = true;
        owning.appendPtr(new Tracked(2));
        // The owning array passes over this null slot when it deletes its items.
        owning.appendPtr(nullptr);
        ExtPtrArray viewing;
        viewing.appendPtr(survivor);
    }
    // Only survivor is left: the owning array deleted id 2, and the viewing one deleted nothing.
    EXPECT_EQ(Tracked::live, 1);
    delete survivor;

    ExtPtrArray from, to;
    from.ownsItems = to.ownsItems = true;
    to.appendPtr(new Tracked(1));
    from.appendPtr(new Tracked(2));
    from.appendPtr(nullptr);
    from.appendPtr(new Tracked(3));
    // Items move together with their ownership, the null slot is dropped, and the source array is
    // emptied.
    ASSERT_TRUE(to.takeAllFrom(from));
    EXPECT_EQ(idsOf(to), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(from.getSize(), 0);

    for (int i = 4; i <= 6; ++i) from.appendPtr(new Tracked(i));
    to.appendPtr(new Tracked(0));
    to.appendPtr(new Tracked(0));
    // Three moved items plus two appended fill the capacity of five.
    ASSERT_EQ(to.getCapacity(), 5);   // full: the next item needs a larger block
    AllocSeam::ScopedFailure failure(1);
    // The failed take changes neither array, so no item sits in both and none is deleted twice.
    EXPECT_FALSE(to.takeAllFrom(from));
    EXPECT_EQ(to.getSize(), 5);
    EXPECT_EQ(idsOf(from), (std::vector<int>{4, 5, 6}));   // deleted once, by "from"
}

TEST(ExtPtrArray, RemoveAllSbsDeletesStrings) {
    ExtPtrArray array;
    // This array does not own its items; removeAllSbs deletes them as strings and passes over the
    // null slot.
    array.appendPtr(StringBuffer::createNewFromStr("a"));
    array.appendPtr(nullptr);
    array.appendPtr(StringBuffer::createNewFromStr("b"));
    EXPECT_STREQ(array.sbAt(2)->getString(), "b");
    array.removeAllSbs();
    EXPECT_EQ(array.getSize(), 0);
    // Index 0 no longer exists after clearing, so it answers null.
    EXPECT_EQ(array.sbAt(0), nullptr);
}

TEST(ExtIntArray, GrowsFromFiftyAndBoundsIndexes) {
    ExtIntArray values;
    // The first block holds 50 values; the 51st append doubles it to 100, and the 101st to 200.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(values.append(i));
    EXPECT_EQ(values.getCapacity(), 50);
    ASSERT_TRUE(values.append(50));
    EXPECT_EQ(values.getCapacity(), 100);
    for (int i = 51; i < 101; ++i) values.append(i);
    EXPECT_EQ(values.getCapacity(), 200);
    // Out-of-range reads answer 0, which cannot be told apart from a stored 0.
    EXPECT_EQ(values.elementAt(-1), 0);
    EXPECT_EQ(values.elementAt(101), 0);
    // Removing shifts the later values down, so value 1 moves to index 0.
    values.removeAt(0);
    EXPECT_EQ(values.elementAt(0), 1);
    EXPECT_EQ(values.getSize(), 100);
    // Index 100 equals the size, so nothing is removed.
    values.removeAt(100);
    EXPECT_EQ(values.getSize(), 100);
    values.clear();
    EXPECT_EQ(values.getSize(), 0);
    // clear keeps the allocated block.
    EXPECT_EQ(values.getCapacity(), 200);

    ExtIntArray sized;
    // With these arguments the array starts at capacity 2, and the third append grows it by 10, to
    // 12.
    ASSERT_TRUE(sized.initialize(0, 10));
    EXPECT_EQ(sized.getCapacity(), 2);
    sized.append(1);
    sized.append(2);
    sized.append(3);
    EXPECT_EQ(sized.getCapacity(), 12);

    ExtIntArray failing;
    AllocSeam::ScopedFailure failure(1);
    // The allocation fails, so nothing is appended and the size stays 0.
    EXPECT_FALSE(failing.append(1));
    EXPECT_EQ(failing.getSize(), 0);
}

TEST(ExtIntArray, ALargeStepThatCannotBeHadFallsBackToTwenty) {
    ExtIntArray values;
    // Starts at capacity 2 with a step of 5000, so the third append must grow the array.
    ASSERT_TRUE(values.initialize(2, 5000));
    values.append(1);
    values.append(2);
    AllocSeam::ScopedFailure failure(1);
    // The 5000-slot growth fails, and the append falls back to a step of 20 and succeeds: 2 + 20 =
    // 22.
    ASSERT_TRUE(values.append(3));
    EXPECT_EQ(values.getCapacity(), 22);
}

}  // namespace
