/*
 * Tests the byte-array allocators and the allocation seam. A zero-byte request gives null, and any
 * real size gives writable memory. The seam can fail one chosen allocation or every one. It counts
 * newCharArray and newObject calls together, so the third call fails whichever of them makes it.
 */
#include "foundation/ArrayAlloc.h"

#include <cstring>

#include <gtest/gtest.h>

#include "foundation/AllocSeam.h"

TEST(ArrayAlloc, ZeroBytesIsNull) {
    EXPECT_EQ(newCharArray(0), nullptr);
    EXPECT_EQ(newUcharArray(0), nullptr);
    // Freeing null must do nothing.
    freeByteArray(nullptr);
}

TEST(ArrayAlloc, GivesWritableArraysOfTheSizeAsked) {
    char* chars = newCharArray(100);
    unsigned char* bytes = newUcharArray(3);
    ASSERT_NE(chars, nullptr);
    ASSERT_NE(bytes, nullptr);
    std::memset(chars, 'x', 100);   // AddressSanitizer checks the size
    std::memset(bytes, 0xFF, 3);
    freeByteArray(chars);
    freeByteArray(bytes);
}

TEST(AllocSeam, FailsExactlyTheNthAllocation) {
    AllocSeam::ScopedFailure failThird(3);
    char* first = newCharArray(8);
    auto* second = newObject<int>(2);
    char* third = newCharArray(8);
    char* fourth = newCharArray(8);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    freeByteArray(first);
    delete second;
    freeByteArray(fourth);
}

TEST(AllocSeam, FailsEveryAllocationUntilDisarmed) {
    AllocSeam::failAllAllocations();
    EXPECT_EQ(newCharArray(1), nullptr);
    EXPECT_EQ(newObject<int>(1), nullptr);
    // disarm ends the fail-all state. Without it, every later allocation in the process would
    // fail.
    AllocSeam::disarm();
    char* after = newCharArray(1);
    EXPECT_NE(after, nullptr);
    freeByteArray(after);
}
