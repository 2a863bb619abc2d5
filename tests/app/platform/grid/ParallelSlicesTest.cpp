// The sort in slices is judged by std::stable_sort: the same order, equal items in the
// order they were given, whether the items fill one run, a few, or slices on several threads.
#include "platform/grid/ParallelSlices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

TEST(ParallelSlices, SortsInSlicesAsAStableSortDoes) {
    for (const int count : {0, 1, 2, 31, 32, 33, 64, 65, 1000, 20001, 30001, 50001, 70001, 100003}) {
        SCOPED_TRACE(count);
        // Few distinct keys, so that most items tie; the second member tells them apart.
        MappedVector<std::pair<int, int>> items;
        for (int at = 0; at < count; ++at) items.emplace_back((at * 7919) % 97, at);
        std::vector<std::pair<int, int>> expected(items.begin(), items.end());
        const auto byKey = [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first < b.first; };
        std::stable_sort(expected.begin(), expected.end(), byKey);
        ParallelSlices::sortInSlices(items, byKey);
        ASSERT_TRUE(std::equal(items.begin(), items.end(), expected.begin(), expected.end()));
    }
}

}  // namespace
