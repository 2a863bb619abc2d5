// An array as long as a long list gives its pages back to the system once freed, where the
// program's heap keeps blocks of megabytes for its next ones, and is filled in pages of 2 MB
// where the system has them, a fault each where pages of 4 KiB cost one each.
#include "platform/data/MappedArray.h"
#include "platform/shell/ProgramHeap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <numeric>
#include <string>

namespace {

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

long FaultsOfThisThread() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A counter of the system's /proc/vmstat, or -1 when it has none.
long SystemCount(const std::string& name) {
    std::ifstream vmstat("/proc/vmstat");
    std::string key;
    long value = 0;
    while (vmstat >> key >> value)
        if (key == name) return value;
    return -1;
}

bool LargePagesOffered() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return std::getline(setting, line) && line.find("[never]") == std::string::npos;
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

// A million row numbers are 3.8 MB: not a whole number of large pages, which the system
// placed on pages of 4 KiB, about a thousand faults.
TEST(MappedArray, AMillionRowNumbersFillInAFewFaults) {
    if (!LargePagesOffered()) GTEST_SKIP() << "the system offers no pages of 2 MB";
    const auto fallbacks = [] { return SystemCount("thp_fault_fallback") + SystemCount("thp_fault_fallback_charge"); };
    const long fallbacksBefore = fallbacks();
    const long faultsBefore = FaultsOfThisThread();
    MappedVector<int> rows(1000000);
    std::iota(rows.begin(), rows.end(), 0);
    const long faults = FaultsOfThisThread() - faultsBefore;
    if (fallbacks() != fallbacksBefore) GTEST_SKIP() << "the system had no page of 2 MB free";
    EXPECT_LT(faults, 64);
}
