#include "platform/shell/ProgramHeap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <memory>
#include <vector>

// Small blocks freed past what the per-thread cache holds land in no fast bin, so
// freeing a large block later has no sweep to make.
TEST(ProgramHeap, FreedSmallBlocksWaitInNoFastBin) {
    UseProgramHeap();
    // Other threads' heaps may still hold fast-bin blocks freed before the setting.
    const size_t before = mallinfo2().smblks;
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 1000; ++i) blocks.emplace_back(new char[24 + i % 4 * 16]);
    blocks.clear();
    EXPECT_LE(mallinfo2().smblks, before);
}

// A block of megabytes, freed, is there for the next one without new pages from the system.
TEST(ProgramHeap, ABlockOfMegabytesComesFromTheHeapAndStaysWhenFreed) {
    UseProgramHeap();
    constexpr size_t kSize = size_t(8) << 20;
    const size_t mapped = mallinfo2().hblks;
    auto block = std::make_unique<char[]>(kSize);
    EXPECT_EQ(mallinfo2().hblks, mapped);
    block.reset();
    EXPECT_GE(mallinfo2().fordblks, kSize);
}
