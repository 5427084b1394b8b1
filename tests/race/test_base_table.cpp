// The heat-order comparisons that every classification table uses as
// tie-breaks: the two ways of looking up an entry, the ordering of the
// counted heats, and the comparisons by laps, best heat and points, each
// with heat orders that run out before the counted heats do.

#include "model/Heat.h"
#include "model/LiveResult.h"
#include "race/BaseTable.h"
#include "race/RaceConfig.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

// One driver heat as the comparisons see it. Kind: 'c' counted and marked
// (one of the heats counted in the build), 'r' a rest heat (counted, not
// marked), 's' struck, 'n' a heat that does not count at all (still
// marked, as the marks are reset), 'o' the same not marked.
struct H {
    // Lap count written to the live result; it is the first key in the lap and best-heat
    // comparisons.
    uint32_t laps;
    // End time in milliseconds. Between heats of equal laps the lower one is better, so 4000 beats
    // 5000.
    uint32_t end;
    // Turned into three flags by Heat(): 'c' is counted and marked, 'r' counted only, 's' counted
    // and struck, 'n' marked only, and 'o' has none of them. A heat both marked and struck has no
    // letter; a test that needs one sets the struck flag afterwards.
    char kind = 'c';
    // Read by the point comparisons only, so the lap cases leave it at 0.
    uint16_t points = 0;
};

// Builds heat orders from short literals. The fixture owns the heats and the entry lists hold
// plain pointers to them, so a list must not be used beyond the test that made it.
class BaseTableTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        // A new configuration for each test, so a CompareByPointsMode set in one test does not
        // reach the next.
        config_ = std::make_unique<TCore_RaceConfig>(folder_.path() + u'/');
    }

    // Makes a heat from its short form, keeps it in heats_ and returns a pointer that stays valid
    // for the whole test. What is pushed into the vector is the owning pointer, so growth of the
    // vector does not move the heat itself.
    TQOR_Heat *Heat(const H &h)
    {
        auto heat = std::make_unique<TQOR_Heat>(*engine_);
        // The live result has to be attached first, as laps and end time are written through it.
        heat->SetLiveResult(std::make_unique<TQOR_LiveResult>(*engine_));
        heat->GetLiveResult()->SetLaps(h.laps);
        heat->GetLiveResult()->EndTime().SetMilliseconds(h.end);
        // Numbered before it is stored, so the first heat of a test gets 1. The numbers run on
        // through all lists a test builds and do not restart with each list.
        heat->SetHeatNumber(static_cast<uint32_t>(heats_.size() + 1));
        heat->SetCounted(h.kind == 'n' || h.kind == 'o' ? 0 : 1);
        // SetRanked carries the mark that kCountedEntries looks for. It is independent of the
        // counted flag: 'n' is marked without counting and 'r' counts without being marked.
        heat->SetRanked(h.kind == 'c' || h.kind == 'n' ? 1 : 0);
        heat->SetStruck(h.kind == 's' ? 1 : 0);
        heat->SetPoints(h.points);
        heats_.push_back(std::move(heat));
        return heats_.back().get();
    }

    // The list order is the order of the literals, which the tests rely on for their positions.
    TRace_HeatEntries Entries(std::initializer_list<H> heats)
    {
        TRace_HeatEntries entries;
        for (const H &h : heats)
            entries.append(Heat(h));
        return entries;
    }

    // The laps of the heats in list order, as a picture of the order.
    static std::vector<uint32_t> Laps(const TRace_HeatEntries &entries)
    {
        std::vector<uint32_t> laps;
        for (const TQOR_Heat *heat : entries)
            laps.push_back(TRace_BaseTable::HeatLaps(*heat));
        return laps;
    }

    std::unique_ptr<TCore_RaceConfig> config_;
    // Owner of every heat made in the test, also of those in the temporary lists handed to the
    // comparisons.
    std::vector<std::unique_ptr<TQOR_Heat>> heats_;
};

// ---- Looking up entries ---------------------------------------------------------------

TEST_F(BaseTableTest, CountedEntriesAreTheMarkedOnesAndRestEntriesCountAllButStruckHeats)
{
    // index:                 0          1          2          3          4          5
    const auto entries = Entries({{10, 0, 'c'}, {9, 0, 'r'}, {8, 0, 's'}, {7, 0, 'c'}, {6, 0, 'r'}, {5, 0, 'n'}});
    // The marked heats sit at indices 0, 3 and 5, so the counted entries 0, 1 and 2 map to these
    // and entry 3 is none. A rest position is counted over marked heats too, but gives an entry
    // only if the heat there is unmarked. Position 3, for example, skips the struck index 2 and
    // lands on index 4.
    struct Case {
        int n;
        int mode;
        int index;
    } cases[] = {
        {0, TRace_BaseTable::kCountedEntries, 0},
        {1, TRace_BaseTable::kCountedEntries, 3},
        {2, TRace_BaseTable::kCountedEntries, 5}, // a marked heat that does not count is still an entry
        {3, TRace_BaseTable::kCountedEntries, -1},
        {-1, TRace_BaseTable::kCountedEntries, -1},
        // Rest positions walk 0, 1, 3, 4, 5 (the struck heat is not counted).
        {0, TRace_BaseTable::kRestEntries, -1}, // position 0 is marked: none
        {1, TRace_BaseTable::kRestEntries, 1},
        {2, TRace_BaseTable::kRestEntries, -1}, // index 3, marked
        {3, TRace_BaseTable::kRestEntries, 4},
        {4, TRace_BaseTable::kRestEntries, -1}, // index 5, marked
        {5, TRace_BaseTable::kRestEntries, -1}, // past the end
        {0, 7, -1},                              // no such mode
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " mode " << c.mode);
        EXPECT_EQ(TRace_BaseTable::GetEntryIndex(entries, c.n, c.mode), c.index);
        // Both ways of looking up must agree: a null pointer where the index is -1, otherwise the
        // very heat at that index.
        EXPECT_EQ(TRace_BaseTable::GetEntry(entries, c.n, c.mode), c.index < 0 ? nullptr : entries.at(c.index));
    }
    EXPECT_EQ(TRace_BaseTable::GetEntry({}, 0, TRace_BaseTable::kCountedEntries), nullptr);
}

// ---- Ordering the counted heats -----------------------------------------------------------

TEST_F(BaseTableTest, SortingCountedEntriesOrdersTheMarkedHeatsBestFirstAndLeavesTheOthersInPlace)
{
    // The sort takes the first count + 1 marked heats and puts them back into the places marked
    // heats held. With count 2 the marked 5, 7 and 6 at indices 0, 2 and 4 become 7, 6 and 5,
    // while 20 and 30 stay at 1 and 3. In the list 5, 6, 7, 8 the fourth marked heat is beyond
    // that range and stays last.
    struct Case {
        const char *what;
        std::vector<H> heats;
        int count;
        std::vector<uint32_t> laps; // afterwards, in list order
    } cases[] = {
        {"more laps first", {{8, 0}, {10, 0}, {9, 0}}, 2, {10, 9, 8}},
        {"equal laps by the lower end time", {{9, 5000}, {9, 4000}, {8, 0}}, 2, {9, 9, 8}},
        {"a heat that does not count goes behind", {{0, 0, 'n'}, {3, 0}}, 1, {3, 0}},
        {"unmarked heats keep their places", {{5, 0}, {20, 0, 'r'}, {7, 0}, {30, 0, 'o'}, {6, 0}}, 2, {7, 20, 6, 30, 5}},
        {"the marked heat after the counted ones takes part", {{5, 0}, {6, 0}, {7, 0}, {8, 0}}, 2, {7, 6, 5, 8}},
        {"a heat order shorter than the counted heats", {{5, 0}, {6, 0}}, 4, {6, 5}},
        {"nothing to sort", {}, 3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TRace_HeatEntries entries;
        for (const H &h : c.heats)
            entries.append(Heat(h));
        // Sorts the list in place. The answer is true also for an empty list and for a count
        // larger than the list.
        EXPECT_TRUE(TRace_BaseTable::SortCountedEntries(entries, c.count));
        EXPECT_EQ(Laps(entries), c.laps);
    }
    // End times: the sort of "equal laps" put the 4000 ms heat first.
    auto entries = Entries({{9, 5000}, {9, 4000}});
    // Both heats have 9 laps, so only the end time can show which one came first.
    TRace_BaseTable::SortCountedEntries(entries, 1);
    EXPECT_EQ(TRace_BaseTable::HeatEndTime(*entries.at(0)), 4000u);
}

TEST_F(BaseTableTest, AStruckHeatThatIsStillMarkedGoesBehindTheOthers)
{
    auto entries = Entries({{20, 0}, {5, 0}});
    // Set by hand because the kind 's' would also take the mark away, and an unmarked heat would
    // not take part in the sort at all.
    entries.at(0)->SetStruck(1); // struck, yet marked
    // A count of 1 still sorts two heats, so the struck one with 20 laps can move behind the one
    // with 5.
    EXPECT_TRUE(TRace_BaseTable::SortCountedEntries(entries, 1));
    EXPECT_EQ(Laps(entries), (std::vector<uint32_t>{5, 20}));
    // Two struck heats keep their order whatever their laps.
    auto both = Entries({{5, 0}, {20, 0}});
    // With both struck, laps no longer matter: 5 stays ahead of 20, where two heats not struck
    // would change places.
    both.at(0)->SetStruck(1);
    both.at(1)->SetStruck(1);
    TRace_BaseTable::SortCountedEntries(both, 1);
    EXPECT_EQ(Laps(both), (std::vector<uint32_t>{5, 20}));
}

// ---- Comparisons by laps ------------------------------------------------------------------

struct PairCase {
    const char *what;
    std::vector<H> a;
    std::vector<H> b;
    // The number of counted heats for the counted comparisons, and the rest position to start from
    // for the rest comparisons. With one counted heat in front, the first rest heat is at position
    // 1.
    int n; // count or first
    // 1 puts B ahead and -1 puts A ahead. The two lap comparisons also answer 0 for a tie; the
    // best-heat comparisons give -1 there.
    int answer;
};

// Adds the table-driven check that the comparisons by laps and best heat share; the point
// comparisons run loops of their own because they also look at a flag.
class BaseTableCompareTest : public BaseTableTest {
protected:
    // Does the work of Entries() for heats held in a vector, as the case tables hold them.
    TRace_HeatEntries List(const std::vector<H> &heats)
    {
        TRace_HeatEntries entries;
        for (const H &h : heats)
            entries.append(Heat(h));
        return entries;
    }

    // Takes any callable with two lists and a number, so static comparisons and those bound to a
    // table object run through the same loop. Each case gets newly built lists, so no case sees
    // changes made by another.
    template <class Compare>
    void Check(const std::vector<PairCase> &cases, Compare compare)
    {
        for (const PairCase &c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(compare(List(c.a), List(c.b), c.n), c.answer);
        }
    }
};

// The first differing pair decides: 10 and 9 laps lose to 11 and 1, although the sum is larger.
// End times play no part, as 100 against 200 ms still ties. When lists run out, a missing heat of
// B is decisive even if A's is missing too, which is why two empty lists give -1. A count of 0
// also gives -1 and not a tie.
TEST_F(BaseTableCompareTest, CountedLapsCompareHeatByHeatAndMissingHeatsCountAgainstTheirDriver)
{
    Check(
        {
            {"B more laps in the first heat", {{10, 0}, {9, 0}}, {{11, 0}, {1, 0}}, 2, 1},
            {"A more laps in the first heat", {{11, 0}, {1, 0}}, {{10, 0}, {9, 0}}, 2, -1},
            {"equal first heat, B more in the second", {{10, 0}, {8, 0}}, {{10, 0}, {9, 0}}, 2, 1},
            {"all equal", {{10, 100}, {9, 0}}, {{10, 200}, {9, 0}}, 2, 0},
            {"only the counted heats count", {{10, 0}, {9, 0}}, {{10, 0}, {1, 0}, {50, 0}}, 1, 0},
            {"a pair with a heat not counted is passed over", {{0, 0, 'n'}, {9, 0}}, {{20, 0}, {10, 0}}, 2, 1},
            {"A runs out first: B ahead", {{10, 0}}, {{10, 0}, {1, 0}}, 2, 1},
            {"A runs out at once", {}, {{1, 0}}, 2, 1},
            {"B runs out after an equal heat: A ahead", {{10, 0}, {1, 0}}, {{10, 0}}, 2, -1},
            {"B runs out at once", {{10, 0}}, {}, 2, -1},
            {"both run out at once", {}, {}, 2, -1},
            {"nothing counted", {{10, 0}}, {{11, 0}}, 0, -1},
        },
        [](const auto &a, const auto &b, int n) { return TRace_BaseTable::CompareCountedLaps(a, b, n); });
}

// A list that ends before the start position and a position that holds a marked heat are different
// cases for A. With only one heat, A gets -1 even though B has a rest heat; with a second, marked
// heat at position 1, A has no entry there and gets 1. For B both cases give -1.
TEST_F(BaseTableCompareTest, RestLapsCompareTheHeatsThatDidNotCount)
{
    Check(
        {
            {"B more laps in its best rest heat", {{10, 0}, {5, 0, 'r'}}, {{10, 0}, {6, 0, 'r'}}, 1, 1},
            {"A more laps in its best rest heat", {{10, 0}, {7, 0, 'r'}}, {{10, 0}, {6, 0, 'r'}}, 1, -1},
            {"equal rest heats", {{10, 0}, {6, 0, 'r'}}, {{10, 0}, {6, 0, 'r'}}, 1, 0},
            {"struck heats are no rest heats", {{10, 0}, {50, 0, 's'}, {5, 0, 'r'}},
             {{10, 0}, {6, 0, 'r'}, {1, 0, 'r'}}, 1, 1},
            {"A has no rest heat", {{10, 0}}, {{10, 0}, {6, 0, 'r'}}, 1, -1},
            {"A's rest heat against B's missing one", {{10, 0}, {6, 0, 'r'}}, {{10, 0}}, 1, -1},
            {"B's rest position holds a counted heat", {{10, 0}, {6, 0, 'r'}}, {{10, 0}, {9, 0}}, 1, -1},
            {"A's rest position holds a counted heat", {{10, 0}, {9, 0}}, {{10, 0}, {6, 0, 'r'}}, 1, 1},
        },
        [](const auto &a, const auto &b, int n) { return TRace_BaseTable::CompareRestLaps(a, b, n); });
}

// ---- Comparisons by the best heat -----------------------------------------------------------

TEST_F(BaseTableCompareTest, TheBestRestHeatDecidesByLapsThenEndTime)
{
    // There is no tie here: equal laps and equal time give -1. In the passed-over case position 1
    // pairs A's 99 laps, which do not count, with B's 1. That pair is skipped as a whole, and 5
    // against 6 at position 2 puts B ahead; comparing the 99 would have given -1.
    Check(
        {
            {"B more laps", {{10, 0}, {5, 0, 'r'}}, {{10, 0}, {6, 0, 'r'}}, 1, 1},
            {"A more laps", {{10, 0}, {7, 0, 'r'}}, {{10, 0}, {6, 0, 'r'}}, 1, -1},
            {"equal laps, A slower", {{10, 0}, {6, 900, 'r'}}, {{10, 0}, {6, 800, 'r'}}, 1, 1},
            {"equal laps, equal time", {{10, 0}, {6, 800, 'r'}}, {{10, 0}, {6, 800, 'r'}}, 1, -1},
            {"a rest heat not counted is passed over", {{10, 0}, {99, 0, 'o'}, {5, 0, 'r'}},
             {{10, 0}, {1, 0, 'r'}, {6, 0, 'r'}}, 1, 1},
            {"A has no rest heat", {{10, 0}}, {{10, 0}, {6, 0, 'r'}}, 1, -1},
            {"B's rest entry is missing", {{10, 0}, {6, 0, 'r'}}, {{10, 0}}, 1, -1},
            {"A's rest entry is missing, B has one", {{10, 0}, {6, 0}}, {{10, 0}, {6, 0, 'r'}}, 1, 1},
        },
        [](const auto &a, const auto &b, int n) { return TRace_BaseTable::CompareBestRestHeat(a, b, n); });
}

TEST_F(BaseTableCompareTest, TheBestCountedHeatIsFoundBySortingCopiesUnlessComparingByPoints)
{
    // A's counted heats in list order (by points, say): 8 laps, then 12.
    // Sorted, A's best heat has 12 laps and beats B's 10; unsorted its first
    // heat has 8 and loses.
    const std::vector<H> a = {{8, 0}, {12, 0}};
    const std::vector<H> b = {{10, 0}, {10, 0}};
    for (const auto &[mode, answer] : std::initializer_list<std::pair<int, int>>{{0, -1}, {1, 1}, {2, 1}}) {
        SCOPED_TRACE(mode);
        // Set before the table is made, so the result does not depend on when the table reads the
        // setting.
        config_->CompareByPointsMode = static_cast<uint16_t>(mode);
        const TRace_BaseTable table(nullptr, *config_);
        // Kept in named lists, unlike in Check(), because their order is looked at again after the
        // comparison.
        const auto listA = List(a);
        const auto listB = List(b);
        EXPECT_EQ(table.CompareBestCountedHeat(listA, listB, 2), answer);
        // The drivers' own heat orders are left as they were.
        EXPECT_EQ(Laps(listA), (std::vector<uint32_t>{8, 12}));
    }

    // The remaining cases run with mode 0, where copies are sorted first. This moves a heat that
    // does not count behind the others, so 3 laps meet 4 in the passed-over case.
    config_->CompareByPointsMode = 0;
    const TRace_BaseTable table(nullptr, *config_);
    Check(
        {
            {"B more laps", {{10, 0}}, {{11, 0}}, 1, 1},
            {"equal laps, A slower", {{10, 900}}, {{10, 800}}, 1, 1},
            {"equal laps, B slower", {{10, 800}}, {{10, 900}}, 1, -1},
            {"equal all round", {{10, 800}}, {{10, 800}}, 1, -1},
            {"a heat not counted is passed over", {{0, 0, 'n'}, {3, 0}}, {{0, 0, 'n'}, {4, 0}}, 2, 1},
            {"A runs out", {}, {{1, 0}}, 1, 1},
            {"B runs out", {{1, 0}}, {}, 1, -1},
            {"nothing to compare", {{1, 0}}, {{2, 0}}, 0, -1},
        },
        [&table](const auto &a, const auto &b, int n) { return table.CompareBestCountedHeat(a, b, n); });
}

// ---- Comparisons by points ------------------------------------------------------------------

struct PointsCase {
    const char *what;
    std::vector<H> a;
    std::vector<H> b;
    int n;
    // 0 lets more points win, 1 fewer. The value 2 stands for an order that is neither; there 2
    // points against 3 give -1.
    int order;
    int answer;
    // Tells a tie from a win of A, since both answer -1. It stays true when all compared points
    // are equal and turns false when points or a missing heat decide.
    bool undecided; // afterwards
};

TEST_F(BaseTableCompareTest, CountedPointsDecideHeatByHeatInThePointOrder)
{
    // A missing heat loses whatever the order: A with one heat of 5 points gets 1 against B's 5
    // and 0, even where fewer points win. If both lists end together after equal points, the
    // answer is -1 and the flag is false, unlike a tie over heats that are all there.
    const PointsCase cases[] = {
        {"descending: B more", {{0, 0, 'c', 10}}, {{0, 0, 'c', 12}}, 1, 0, 1, false},
        {"descending: A more", {{0, 0, 'c', 12}}, {{0, 0, 'c', 10}}, 1, 0, -1, false},
        {"ascending: B fewer", {{0, 0, 'c', 3}}, {{0, 0, 'c', 2}}, 1, 1, 1, false},
        {"ascending: A fewer", {{0, 0, 'c', 2}}, {{0, 0, 'c', 3}}, 1, 1, -1, false},
        {"another order decides for A", {{0, 0, 'c', 2}}, {{0, 0, 'c', 3}}, 1, 2, -1, false},
        {"equal first heat, second decides", {{0, 0, 'c', 5}, {0, 0, 'c', 1}}, {{0, 0, 'c', 5}, {0, 0, 'c', 2}}, 2, 0,
         1, false},
        {"all equal", {{0, 0, 'c', 5}, {0, 0, 'c', 1}}, {{0, 0, 'c', 5}, {0, 0, 'c', 1}}, 2, 0, -1, true},
        {"only the counted heats", {{0, 0, 'c', 5}, {0, 0, 'c', 1}}, {{0, 0, 'c', 5}, {0, 0, 'c', 9}}, 1, 0, -1, true},
        {"A runs out", {{0, 0, 'c', 5}}, {{0, 0, 'c', 5}, {0, 0, 'c', 0}}, 2, 1, 1, false},
        {"B runs out", {{0, 0, 'c', 5}, {0, 0, 'c', 0}}, {{0, 0, 'c', 5}}, 2, 0, -1, false},
        {"both run out", {{0, 0, 'c', 5}}, {{0, 0, 'c', 5}}, 2, 0, -1, false},
    };
    for (const PointsCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as true, so an expected false proves that the comparison cleared it.
        bool undecided = true;
        EXPECT_EQ(TRace_BaseTable::CompareCountedPoints(undecided, List(c.a), List(c.b), c.n, c.order), c.answer);
        EXPECT_EQ(undecided, c.undecided);
        // The form without the flag must give the same answer, also where that answer hides a tie.
        EXPECT_EQ(TRace_BaseTable::CompareCountedPoints(List(c.a), List(c.b), c.n, c.order), c.answer);
    }
}

TEST_F(BaseTableCompareTest, RestPointsCompareTheHeatsThatDidNotCount)
{
    // Only rest heats are compared: counted points of 9 against 1 leave the equal rest heats of 4
    // undecided. The struck heat takes no position, so its 50 points are ignored and A's 1 meets
    // B's 2.
    const PointsCase cases[] = {
        {"descending: B more in its rest heat", {{0, 0, 'c', 9}, {0, 0, 'r', 3}}, {{0, 0, 'c', 9}, {0, 0, 'r', 4}}, 1,
         0, 1, false},
        {"ascending: B fewer", {{0, 0, 'c', 9}, {0, 0, 'r', 4}}, {{0, 0, 'c', 1}, {0, 0, 'r', 3}}, 1, 1, 1, false},
        {"equal rest heats", {{0, 0, 'c', 9}, {0, 0, 'r', 4}}, {{0, 0, 'c', 1}, {0, 0, 'r', 4}}, 1, 0, -1, true},
        {"A has no more heats than counted: flag untouched", {{0, 0, 'c', 9}}, {{0, 0, 'c', 9}, {0, 0, 'r', 4}}, 1, 0,
         -1, true},
        {"B runs out", {{0, 0, 'c', 9}, {0, 0, 'r', 4}}, {{0, 0, 'c', 9}}, 1, 0, -1, false},
        {"a struck heat is no rest heat", {{0, 0, 'c', 9}, {0, 0, 's', 50}, {0, 0, 'r', 1}},
         {{0, 0, 'c', 9}, {0, 0, 'r', 2}, {0, 0, 'r', 0}}, 1, 0, 1, false},
    };
    for (const PointsCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Has to start as true for the case in which A has no rest heat: the comparison returns -1
        // without touching the flag, and the value seen afterwards is this one.
        bool undecided = true;
        EXPECT_EQ(TRace_BaseTable::CompareRestPoints(undecided, List(c.a), List(c.b), c.n, c.order), c.answer);
        EXPECT_EQ(undecided, c.undecided);
        EXPECT_EQ(TRace_BaseTable::CompareRestPoints(List(c.a), List(c.b), c.n, c.order), c.answer);
    }
}

} // namespace
