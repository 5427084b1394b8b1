#include "common/NeighbourSort.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Entry = std::pair<int, char>;  // value, label

TEST(NeighbourSort, EqualEntriesKeepTheirOrder)
{
    std::vector<Entry> entries{{3, 'a'}, {1, 'b'}, {3, 'c'}, {1, 'd'}, {2, 'e'}};
    EXPECT_TRUE(NeighbourSwapSort(entries, [](const Entry &earlier, const Entry &later) {
        return later.first < earlier.first;
    }));
    const std::vector<Entry> expected{{1, 'b'}, {1, 'd'}, {2, 'e'}, {3, 'a'}, {3, 'c'}};
    EXPECT_EQ(entries, expected);
}

// A ranking that is no strict weak order: laps decide between drivers with
// laps, and a driver without laps only yields to one whose time is lower.
// Full passes until nothing moves give exactly this order.
TEST(NeighbourSort, RankingThatIsNoStrictWeakOrderSettlesAsPassesLeaveIt)
{
    struct Driver { int laps; int time; char name; };
    auto mustSwap = [](const Driver &a, const Driver &b) {
        if (a.laps > 0 && b.laps > 0)
            return b.laps > a.laps;
        return b.time < a.time;
    };
    std::vector<Driver> drivers{{0, 50, 'a'}, {5, 90, 'b'}, {6, 70, 'c'}, {0, 60, 'd'}};
    EXPECT_TRUE(NeighbourSwapSort(drivers, mustSwap));
    std::vector<char> order;
    for (const Driver &driver : drivers)
        order.push_back(driver.name);
    // Pass 1: a|b stays (50 < 90), b|c swaps (more laps), b|d swaps (60 < 90):
    // a c d b. Pass 2: a|c stays, c|d swaps (60 < 70): a d c b. Pass 3: none.
    EXPECT_EQ(order, (std::vector<char>{'a', 'd', 'c', 'b'}));
}

TEST(NeighbourSort, CapEndsARankingThatNeverSettles)
{
    std::vector<int> entries{1, 2};
    EXPECT_FALSE(NeighbourSwapSort(entries, [](int, int) { return true; }, 7));
    // Seven passes of one swap each leave the pair swapped.
    EXPECT_EQ(entries, (std::vector<int>{2, 1}));
    std::vector<int> none;
    EXPECT_TRUE(NeighbourSwapSort(none, [](int, int) { return true; }, 1));
}

} // namespace
