// An array as long as a long list gives its pages back to the system once freed, where the
// program's heap keeps blocks of megabytes for its next ones.
#include "platform/data/MappedArray.h"
#include "platform/shell/ProgramHeap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <numeric>

namespace {

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

}  // namespace

// The window allocates on while a list is open: what it keeps lies above the list's arrays,
// and the heap could give their pages back only from its top.
TEST(MappedArray, ALongArrayGivesItsPagesBackWhenFreedBelowBlocksStillInUse) {
    UseProgramHeap();
    constexpr size_t kRows = size_t(4) << 20;   // 16 MB of row numbers
    constexpr size_t kBytes = kRows * sizeof(int);
    auto rows = std::make_unique<MappedVector<int>>(kRows);
    std::iota(rows->begin(), rows->end(), 0);
    const auto keptAbove = std::make_unique<char[]>(4096);
    const size_t whileHeld = ResidentBytes();
    rows.reset();
    EXPECT_LE(ResidentBytes() + kBytes * 9 / 10, whileHeld);
}
