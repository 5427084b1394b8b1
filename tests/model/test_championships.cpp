/*
 * Builds championships from events and results in a SQLite database, recalculates them and checks
 * the standings in memory and as stored. Events own the results; a standing gathers those of one
 * driver. A recalculation marks the best results as counted, strikes the rest, adds up the points
 * and ranks the standings by points, then by the tie rule of the calculation mode. Parents must be
 * stored before their children, because rows refer to each other by key. Failure tests make SQLite
 * refuse a step and check that rows and objects stay as they were.
 */
#include "model/Championship.h"
#include "model/Participant.h"
#include "model/Ranking.h"
#include "model/Result.h"
#include "model/UserAdds.h"

#include "common/Clock.h"
#include "database/SqliteDb.h"

#include "EngineFixture.h"
#include "NameOrderLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// No result in that event.
constexpr int kNone = -1;

// A driver's net points per championship event, in event order.
struct TDriverRow {
    // Written as the user_adds_id of results and standings. The tests use plain numbers here
    // without storing a driver of that key.
    uint32_t driver;
    std::vector<int> points;
};

// A driver and the position of his standing.
using TPlace = std::pair<uint32_t, uint16_t>;

class ChampionshipTest : public TEngineFixture {
protected:
    // A stored championship (which counts as loaded).
    std::unique_ptr<TQOR_Championship> NewChampionship(uint16_t events = 6, uint16_t notCounted = 2,
                                                       uint16_t mode = 0, bool equalRankings = false,
                                                       const QString &name = QStringLiteral("Winterpokal"))
    {
        auto championship = std::make_unique<TQOR_Championship>(*engine_);
        championship->SetName(name);
        // Tests further down rely on this section: the list search looks for section 7, and the
        // copy made by AssignFrom is checked against it.
        championship->SetSectionId(7);
        championship->SetEventsNumber(events);
        championship->SetNotCounted(notCounted);
        championship->SetCalculationMode(mode);
        championship->SetEqualRankings(equalRankings);
        // Insert comes last so that the row holds all the settings above, and because events and
        // standings need the key it assigns.
        championship->Insert();
        return championship;
    }

    // Stores the event before it joins the championship, since its results refer to its key.
    // Positions count from 1, but GetEvent counts from 0: the event at position 1 is GetEvent(0).
    TQOR_CH_Event &AddEvent(TQOR_Championship &championship, uint16_t position, bool counted = true,
                            bool processed = true)
    {
        auto event = std::make_unique<TQOR_CH_Event>(*engine_);
        event->SetChampionshipId(championship.GetKey());
        event->SetPosition(position);
        event->SetCounted(counted);
        event->SetProcessed(processed);
        event->Insert();
        return *championship.Events().Add(std::move(event), true);
    }

    // The returned reference stays valid after the move, because the event's list takes over the
    // same object. Tests keep such references to change a result later or to read its counted
    // flag.
    TQOR_CH_Result &AddResult(TQOR_CH_Event &event, uint32_t driver, uint16_t points, uint16_t penalty = 0)
    {
        auto result = std::make_unique<TQOR_CH_Result>(*engine_);
        result->SetChEventId(event.GetKey());
        result->SetUserAddsId(driver);
        result->SetResultPoints(points);
        result->SetPenaltyPoints(penalty);
        result->Insert();
        return *event.Results().Add(std::move(result), true);
    }

    // One processed, counted event per column of the rows; the drivers get
    // their standings in the order of the rows before any recalculation.
    void AddSeries(TQOR_Championship &championship, const std::vector<TDriverRow> &rows)
    {
        // The longest row sets the number of events. A shorter row means that the driver has no
        // result in the later events.
        size_t events = 0;
        for (const TDriverRow &row : rows)
            events = std::max(events, row.points.size());
        for (size_t e = 0; e < events; ++e) {
            TQOR_CH_Event &event = AddEvent(championship, uint16_t(e + 1));
            for (const TDriverRow &row : rows) {
                // A gap stores no result at all, which is not the same as a result with 0 points:
                // a stored 0 can be counted or struck, a missing one cannot.
                if (e < row.points.size() && row.points[e] != kNone)
                    AddResult(event, row.driver, uint16_t(row.points[e]));
            }
        }
        // The order matters for ties that no rule separates: such drivers keep the order in which
        // their standings were made.
        for (const TDriverRow &row : rows)
            championship.Standings().EnsureStanding(championship.GetKey(), row.driver);
    }

    // Gives the standings in list order together with their positions, so a comparison fails on a
    // wrong order even when the positions are right, as with drivers who share a place.
    static std::vector<TPlace> Table(const TQOR_Championship &championship)
    {
        std::vector<TPlace> table;
        for (int i = 0; i < championship.Standings().Count(); ++i) {
            const TQOR_CH_Rank &standing = *championship.Standings().Item(i);
            table.emplace_back(standing.GetUserAddsId(), standing.GetPosition());
        }
        return table;
    }

    // The championship as a fresh start of the program finds it.
    std::unique_ptr<TQOR_Championship> Reloaded(uint32_t key)
    {
        auto championship = std::make_unique<TQOR_Championship>(*engine_);
        // LoadFirst reads the championship's own row; the events, results and standings come with
        // EnsureLoaded. Passing false leaves a set recalculate flag alone, so the standings are
        // seen as they were stored.
        EXPECT_TRUE(championship->LoadFirst(QStringLiteral("key = ?1"), {key}));
        championship->EnsureLoaded(false);
        return championship;
    }

    // Counts the rows of the whole table, not those of one championship. A table name cannot be
    // bound as a parameter, so it is quoted into the statement.
    int64_t RowCount(const char *table)
    {
        return Db().QueryInt(QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(QString::fromLatin1(table)));
    }
};

// ---- Points of a standing ---------------------------------------------------------------

TEST_F(ChampionshipTest, NetPointsAreResultLessPenaltyAndNeverBelowZero)
{
    struct TCase {
        uint16_t result, penalty, net;
    };
    // The pair 10 and 12 is the one that matters: a plain 16-bit subtraction would wrap to 65534
    // instead of stopping at 0. The last two cases do the same at the ends of the range.
    const TCase cases[] = {{30, 5, 25}, {10, 12, 0}, {10, 10, 0}, {0, 0, 0}, {65535, 0, 65535}, {0, 65535, 0}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << " - " << c.penalty);
        TQOR_CH_Result result(*engine_);
        result.SetResultPoints(c.result);
        result.SetPenaltyPoints(c.penalty);
        EXPECT_EQ(result.GetNetPoints(), c.net);
    }
}

struct TStrikeCase {
    const char *name;
    std::vector<int> results; // net points in event order
    // struckPoints is the sum of the struck results, and points the sum of the counted ones. The
    // two event counts add up to the number of results, not to the six planned events.
    uint16_t points, struckPoints, countedEvents, struckEvents;
    std::vector<bool> counted; // per result, in event order
};

// The number that counts is events less not counted, 6 - 2 = 4. Striking begins with the fifth
// result, so a driver with three results loses none, and one with five loses one.
TEST_F(ChampionshipTest, TheBestResultsCountAndTheWorstAreStruck)
{
    // Six events, two struck: the best four count.
    const TStrikeCase cases[] = {
        {"six results", {10, 30, 5, 25, 18, 20}, 93, 15, 4, 2, {false, true, false, true, true, true}},
        {"three results", {30, 25, 20}, 75, 0, 3, 0, {true, true, true}},
        {"as many as count", {18, 30, 20, 25}, 93, 0, 4, 0, {true, true, true, true}},
        {"one struck", {5, 30, 25, 20, 18}, 93, 5, 4, 1, {false, true, true, true, true}},
    };
    // For "six results" the best four are 30 + 25 + 20 + 18 = 93, and 10 + 5 = 15 is struck. The
    // flags follow the event order, so the first and third results are the struck ones.
    for (const TStrikeCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto championship = NewChampionship(6, 2, 0, false, QString::fromLatin1(c.name));
        std::vector<TQOR_CH_Result *> results;
        for (size_t e = 0; e < c.results.size(); ++e)
            results.push_back(&AddResult(AddEvent(*championship, uint16_t(e + 1)), 1, uint16_t(c.results[e])));
        // No standing was made beforehand; the recalculation creates the one for driver 1 from his
        // results.
        championship->Recalculate();

        ASSERT_EQ(championship->Standings().Count(), 1);
        const TQOR_CH_Rank &standing = *championship->Standings().Item(0);
        EXPECT_EQ(standing.GetPoints(), c.points);
        EXPECT_EQ(standing.GetStruckPoints(), c.struckPoints);
        EXPECT_EQ(standing.GetCountedEvents(), c.countedEvents);
        EXPECT_EQ(standing.GetStruckEvents(), c.struckEvents);
        EXPECT_EQ(standing.GetPosition(), 1);
        for (size_t i = 0; i < results.size(); ++i) {
            // The counted flag belongs to the result, so it is checked on the object and in its
            // own row, apart from the totals in the standing.
            EXPECT_EQ(results[i]->GetCounted(), c.counted[i]) << "result " << i;
            EXPECT_EQ(Stored(QStringLiteral("ch_results"), results[i]->GetKey(), QStringLiteral("counted")),
                      c.counted[i] ? QStringLiteral("1") : QStringLiteral("0"))
                << "result " << i;
        }
        // The standing as stored.
        const auto stored = Reloaded(championship->GetKey());
        ASSERT_EQ(stored->Standings().Count(), 1);
        EXPECT_EQ(stored->Standings().Item(0)->GetPoints(), c.points);
        EXPECT_EQ(stored->Standings().Item(0)->GetStruckPoints(), c.struckPoints);
        EXPECT_EQ(stored->Standings().Item(0)->GetCountedEvents(), c.countedEvents);
        EXPECT_EQ(stored->Standings().Item(0)->GetStruckEvents(), c.struckEvents);
    }
}

TEST_F(ChampionshipTest, ARecalculationFollowsChangedResultsBothWays)
{
    auto championship = NewChampionship();
    std::vector<TQOR_CH_Result *> results;
    for (int points : {10, 30, 5, 25, 18, 20})
        results.push_back(&AddResult(AddEvent(*championship, uint16_t(results.size() + 1)), 1, uint16_t(points)));
    championship->Recalculate();
    // Index 2 is the result with 5 points, struck at first because 30, 25, 20 and 18 are better.
    ASSERT_FALSE(results[2]->GetCounted());

    // The struck 5 becomes 40: it counts now and the 20 is struck.
    results[2]->SetResultPoints(40);
    // Stores the changed points, so that row and object agree before the recalculation.
    results[2]->Update();
    championship->Recalculate();

    const TQOR_CH_Rank &standing = *championship->Standings().Item(0);
    // Of 10, 30, 40, 25, 18 and 20 the best four now give 115. The 18 loses its place and joins
    // the 10 among the struck results, 28 points together.
    EXPECT_EQ(standing.GetPoints(), 40 + 30 + 25 + 20);
    EXPECT_EQ(standing.GetStruckPoints(), 18 + 10);
    const std::vector<bool> counted = {false, true, true, true, false, true};
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(Stored(QStringLiteral("ch_results"), results[i]->GetKey(), QStringLiteral("counted")),
                  counted[i] ? QStringLiteral("1") : QStringLiteral("0"))
            << "result " << i;
    }
}

TEST_F(ChampionshipTest, PenaltiesCountAsNetPointsInTheStanding)
{
    auto championship = NewChampionship();
    AddResult(AddEvent(*championship, 1), 1, 10, 12);
    AddResult(AddEvent(*championship, 2), 1, 30, 4);
    championship->Recalculate();
    // The floor at zero applies to each result before the sum: 10 - 12 gives 0 and 30 - 4 gives
    // 26. Subtracting all penalties from the total would give 24.
    EXPECT_EQ(championship->Standings().Item(0)->GetPoints(), 26);
}

TEST_F(ChampionshipTest, UnprocessedEventsGiveStandingsButNoPointsAndUncountedEventsNeither)
{
    // Mode 2 settles ties by the best single result. Drivers 1 and 2 are level with 20 points, so
    // the 60 of driver 2 in the pending event would put him first if it were looked at.
    auto championship = NewChampionship(6, 2, 2);
    TQOR_CH_Event &done = AddEvent(*championship, 1);
    TQOR_CH_Event &pending = AddEvent(*championship, 2, true, false);
    TQOR_CH_Event &friendly = AddEvent(*championship, 3, false, true);
    AddResult(done, 1, 20);
    AddResult(done, 2, 20);
    // Only in the pending event: a standing without points. Driver 2's
    // better result there must not break the tie either.
    AddResult(pending, 3, 50);
    AddResult(pending, 2, 60);
    // Only in an event that does not count: no standing at all.
    AddResult(friendly, 4, 70);
    championship->Recalculate();

    // The tie between 1 and 2 stays open, so they keep their order, and without equal rankings
    // they get separate places. Driver 3 follows with 0 points.
    EXPECT_EQ(Table(*championship), (std::vector<TPlace>{{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(championship->Standings().FindByDriver(2)->GetPoints(), 20);
    EXPECT_EQ(championship->Standings().FindByDriver(3)->GetPoints(), 0);
    EXPECT_EQ(championship->Standings().FindByDriver(3)->GetCountedEvents(), 0);
    EXPECT_EQ(championship->Standings().FindByDriver(4), nullptr);
    EXPECT_EQ(RowCount("ch_rank"), 3);
}

// ---- Ranking and tie rules ------------------------------------------------------------------

struct TTieCase {
    const char *name;
    uint16_t mode;
    // Lets drivers with equal points share a place. It does not change the order in the list: the
    // tie rule still decides who is named first.
    bool equalRankings;
    std::vector<TDriverRow> rows; // standings start in this order
    std::vector<TPlace> expected;
};

// Mode 0 compares the counted results from the best down, then the struck ones. Mode 1 looks at
// the sum of struck points first, then at the single struck results. Mode 2 takes the best result,
// then the earlier event in which it was scored. With any other mode equal points are not
// separated, and the places are not shared even if equal rankings are on.
TEST_F(ChampionshipTest, EqualPointsAreSeparatedByTheTieRule)
{
    // Six events, the best four count.
    const TTieCase cases[] = {
        {"mode 0: the better counted results win, equal rankings share the place",
         0, true,
         {{1, {20, 20, 20, 20}}, {2, {30, 20, 20, 10}}, {3, {10, 10, 10, 10}}},
         {{2, 1}, {1, 1}, {3, 3}}},
        {"mode 0 without equal rankings",
         0, false,
         {{1, {20, 20, 20, 20}}, {2, {30, 20, 20, 10}}, {3, {10, 10, 10, 10}}},
         {{2, 1}, {1, 2}, {3, 3}}},
        {"mode 0: equal counted results, the better struck result wins",
         0, false,
         {{1, {25, 25, 25, 25, 5}}, {2, {25, 25, 25, 25, 10}}},
         {{2, 1}, {1, 2}}},
        {"mode 0: the better counted results beat more struck points",
         0, false,
         {{2, {25, 25, 25, 25, 10}}, {1, {40, 20, 20, 20, 5}}},
         {{1, 1}, {2, 2}}},
        {"mode 1: more struck points win",
         1, false,
         {{1, {40, 20, 20, 20, 5}}, {2, {25, 25, 25, 25, 10}}},
         {{2, 1}, {1, 2}}},
        {"mode 1: equal struck points, the better struck result wins",
         1, false,
         {{1, {25, 25, 25, 25, 6, 4}}, {2, {25, 25, 25, 25, 10, 0}}},
         {{2, 1}, {1, 2}}},
        {"mode 2: the better best result wins",
         2, false,
         {{1, {25, 25, 10, 10}}, {2, {40, 10, 10, 10}}},
         {{2, 1}, {1, 2}}},
        {"mode 2: equal best results, who scored it in the earlier event wins",
         2, false,
         {{1, {20, 30, 10, 10}}, {2, {30, 20, 10, 10}}},
         {{2, 1}, {1, 2}}},
        {"mode 2: a missed event does not make a later best result earlier",
         2, false,
         {{1, {kNone, 30, 20, 20}}, {2, {30, 20, 10, 10}}},
         {{2, 1}, {1, 2}}},
        {"mode 2: the same best result in the same event keeps the order",
         2, true,
         {{1, {30, 10, 10}}, {2, {30, 20}}},
         {{1, 1}, {2, 1}}},
        {"unknown mode: equal points keep their order and places",
         5, true,
         {{1, {20, 20}}, {2, {30, 10}}, {3, {50}}},
         {{3, 1}, {1, 2}, {2, 3}}},
        {"three equal drivers share the first place, the next is fourth",
         0, true,
         {{1, {20, 10}}, {2, {20, 10}}, {3, {20, 10}}, {4, {25}}},
         {{1, 1}, {2, 1}, {3, 1}, {4, 4}}},
        {"more points win over every tie rule",
         1, true,
         {{1, {10, 10, 10, 10, 10, 10}}, {2, {41}}},
         {{2, 1}, {1, 2}}},
    };
    // The same two drivers show the difference between modes 0 and 1. Both have 100 counted
    // points, 40 + 20 + 20 + 20 against four times 25. Mode 0 prefers the 40; mode 1 prefers the
    // struck 10 over the struck 5. In the last case six results of 10 count only 40, so 41 points
    // win although 20 more were struck.
    for (const TTieCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto championship = NewChampionship(6, 2, c.mode, c.equalRankings, QString::fromLatin1(c.name));
        // In the case with a missed event, driver 1's best result is the first he has but belongs
        // to event 2. The tie rule has to go by the event, not by the place in his own list.
        AddSeries(*championship, c.rows);
        championship->Recalculate();
        EXPECT_EQ(Table(*championship), c.expected);
        // The positions as stored (drivers sharing a place load in any order).
        auto stored = Table(*Reloaded(championship->GetKey()));
        // Sorting both tables by driver removes the list order and leaves the position of each
        // driver, which is what the rows have to hold.
        auto expected = c.expected;
        std::sort(stored.begin(), stored.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(stored, expected);
    }
}

TEST_F(ChampionshipTest, CompareResultListsLooksAtCountedThenStruckPlaces)
{
    auto championship = NewChampionship(4, 1);
    // Three results count and the fourth is struck. Driver 1 has 30, 10, 10 and a struck 2; driver
    // 2 differs in the struck 1, driver 3 in the order of events. Driver 4 has two results, so his
    // third counted place compares as 0 against 10.
    AddSeries(*championship, {{1, {30, 10, 10, 2}}, {2, {30, 10, 10, 1}}, {3, {10, 30, 10, 2}}, {4, {30, 10}}});
    TQOR_CH_RankList &standings = championship->Standings();
    const TQOR_CH_Rank &first = *standings.FindByDriver(1);
    const TQOR_CH_Rank &second = *standings.FindByDriver(2);
    const TQOR_CH_Rank &third = *standings.FindByDriver(3);
    const TQOR_CH_Rank &short4 = *standings.FindByDriver(4);

    // Counted places equal, the struck place decides.
    EXPECT_EQ(championship->CompareResultLists(first, second, true, true), 1);
    // The result is 1 when the first argument is better and -1 when the second is.
    EXPECT_EQ(championship->CompareResultLists(second, first, true, true), -1);
    // Sorted, the same values in another order are equal; in event order not.
    EXPECT_EQ(championship->CompareResultLists(first, third, true, true), 0);
    // In event order the first event decides at once: 30 for driver 1 against 10 for driver 3.
    EXPECT_EQ(championship->CompareResultLists(first, third, true, false), 1);
    // Struck places only.
    EXPECT_EQ(championship->CompareResultLists(first, second, false, true), 1);
    // A missing value counts 0.
    EXPECT_EQ(championship->CompareResultLists(short4, first, true, true), -1);
    // Both have 30 as their best, driver 1 in event 1 and driver 3 in event 2. The earlier one
    // asked about first gives 0, the later one asked about first gives -1, so one answer cannot be
    // had by negating the other.
    EXPECT_EQ(championship->CompareBestResult(first, third), 0);
    EXPECT_EQ(championship->CompareBestResult(third, first), -1);
}

// ---- Standings ---------------------------------------------------------------------------

TEST_F(ChampionshipTest, PositionOfADriverWithoutStandingIsBehindEveryone)
{
    auto championship = NewChampionship();
    AddSeries(*championship, {{11, {10}}, {12, {20}}});
    championship->Recalculate();
    EXPECT_EQ(championship->Standings().GetPositionOfDriver(12), 1u);
    EXPECT_EQ(championship->Standings().GetPositionOfDriver(11), 2u);
    // A driver without a standing gets 99999, more than a 16-bit position can hold, so he sorts
    // behind every ranked driver. Driver key 0 is treated the same way.
    EXPECT_EQ(championship->Standings().GetPositionOfDriver(13), 99999u);
    EXPECT_EQ(championship->Standings().GetPositionOfDriver(0), 99999u);
}

TEST_F(ChampionshipTest, EnsureStandingStoresEachDriverOnce)
{
    auto championship = NewChampionship();
    TQOR_CH_RankList &standings = championship->Standings();
    TQOR_CH_Rank *first = standings.EnsureStanding(championship->GetKey(), 5);
    // The key is set at once, so EnsureStanding stores the standing itself and does not leave that
    // to a later recalculation.
    ASSERT_NE(first->GetKey(), 0u);
    // The second call has to find the standing of driver 5 and return the same object; another
    // insert would give the driver two places in the table.
    EXPECT_EQ(standings.EnsureStanding(championship->GetKey(), 5), first);
    EXPECT_EQ(standings.Count(), 1);
    EXPECT_EQ(RowCount("ch_rank"), 1);
    EXPECT_EQ(Stored(QStringLiteral("ch_rank"), first->GetKey(), QStringLiteral("user_adds_id")), QStringLiteral("5"));
    EXPECT_EQ(Stored(QStringLiteral("ch_rank"), first->GetKey(), QStringLiteral("championship_id")),
              QString::number(championship->GetKey()));
}

TEST_F(ChampionshipTest, RemovingAStandingLeavesNoOneSharingItsPlace)
{
    auto championship = NewChampionship(6, 2, 0, true);
    AddSeries(*championship, {{1, {20}}, {2, {20}}});
    championship->Recalculate();
    TQOR_CH_Rank *second = championship->Standings().FindByDriver(2);
    // With equal rankings on, the later of two level drivers points to the standing whose place he
    // shares.
    ASSERT_EQ(second->GetSharesPositionWith(), championship->Standings().FindByDriver(1));
    // Removing the first standing must also clear that pointer in the second, or it would refer to
    // an object that is no longer in the list.
    EXPECT_TRUE(championship->Standings().RemoveByKey(championship->Standings().FindByDriver(1)->GetKey()));
    EXPECT_FALSE(second->GetSharesPosition());
    EXPECT_EQ(second->GetSharesPositionWith(), nullptr);
}

TEST_F(ChampionshipTest, AStandingLetsGoOfItsResultsWithoutFreeingThem)
{
    auto championship = NewChampionship();
    AddSeries(*championship, {{1, {10, 30}}});
    championship->Recalculate();
    TQOR_CH_Rank &standing = *championship->Standings().Item(0);
    TQOR_CH_Result *best = championship->GetEvent(1)->FindResultOfDriver(1);
    // The standing lists its results from the best down, so the 30 from the second event comes
    // before the 10 from the first.
    ASSERT_EQ(standing.Results().Item(0), best);

    // Tries each way of emptying the list: by key, by index, and ClearAndFree. The list refers to
    // results that the events own, so freeing them here would leave the events with dead pointers.
    EXPECT_TRUE(standing.Results().RemoveByKey(best->GetKey()));
    standing.Results().RemoveAt(0);
    standing.Results().ClearAndFree();
    EXPECT_EQ(standing.Results().Count(), 0);
    // The events still own their results, intact.
    EXPECT_EQ(championship->GetEvent(1)->GetResult(0), best);
    EXPECT_EQ(best->GetNetPoints(), 30);
    EXPECT_EQ(championship->GetEvent(0)->GetResult(0)->GetNetPoints(), 10);
}

TEST_F(ChampionshipTest, ResultsSortByNetThenFinalThenQualifyingListPoints)
{
    struct TRow {
        uint32_t driver;
        uint16_t points, penalty, finalList, qualyList;
    };
    // In the order they are added; equal ones keep it.
    const TRow rows[] = {
        {1, 20, 0, 5, 9}, {2, 25, 5, 5, 8}, {3, 20, 0, 6, 0}, {4, 30, 0, 0, 0}, {5, 20, 0, 5, 9}, {6, 21, 0, 0, 0},
    };
    TQOR_CH_ResultList results(*engine_);
    for (const TRow &row : rows) {
        auto result = std::make_unique<TQOR_CH_Result>(*engine_);
        result->SetUserAddsId(row.driver);
        result->SetResultPoints(row.points);
        result->SetPenaltyPoints(row.penalty);
        result->FinalPoints().SetListPoints(row.finalList, 1);
        result->QualyPoints().SetListPoints(row.qualyList, 1);
        results.Add(std::move(result));
    }
    // Drivers 1, 2, 3 and 5 all have 20 net points, driver 2 by way of 25 - 5. Driver 3 leads them
    // with 6 final points, then 1 and 5 with 9 qualifying points come before 2 with 8. Drivers 1
    // and 5 are equal throughout and keep the order in which they were added.
    results.Sort();
    std::vector<uint32_t> order;
    for (int i = 0; i < results.Count(); ++i)
        order.push_back(results.Item(i)->GetUserAddsId());
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 6, 3, 1, 5, 2}));
}

// ---- Loading and recalculating on demand ----------------------------------------------------

TEST_F(ChampionshipTest, TheRecalculateFlagIsHonouredOnceAndOnlyWhenAsked)
{
    uint32_t key = 0;
    {
        auto championship = NewChampionship();
        AddSeries(*championship, {{1, {10, 30}}, {2, {50}}});
        // AddSeries has already made standings. They are removed from memory and from the table,
        // so that standings seen later can only come from a recalculation.
        championship->Standings().ClearAndFree();
        Db().Exec(QStringLiteral("DELETE FROM ch_rank"));
        championship->SetRecalculate(true);
        championship->Update();
        key = championship->GetKey();
    }

    auto championship = Reloaded(key); // loaded without asking
    EXPECT_TRUE(championship->GetLoaded());
    EXPECT_EQ(championship->GetEventCount(), 2);
    EXPECT_EQ(championship->GetEvent(0)->GetResultCount(), 2);
    EXPECT_EQ(championship->Standings().Count(), 0);
    EXPECT_TRUE(championship->GetRecalculate());

    // The object is already loaded, yet asking now still honours the flag: the standings are made
    // from the loaded results, 50 points against 10 + 30 = 40.
    championship->EnsureLoaded(true);
    EXPECT_EQ(Table(*championship), (std::vector<TPlace>{{2, 1}, {1, 2}}));
    EXPECT_FALSE(championship->GetRecalculate());
    EXPECT_EQ(Stored(QStringLiteral("ch_championship"), key, QStringLiteral("recalculate")), QStringLiteral("0"));

    // A second call neither recalculates nor loads again.
    const uint32_t standingKey = championship->Standings().FindByDriver(1)->GetKey();
    // Leaves a mark in the rows that a further recalculation would overwrite with 50 and 40.
    Db().Exec(QStringLiteral("UPDATE ch_rank SET champ_points = 1"));
    championship->EnsureLoaded(true);
    EXPECT_EQ(Stored(QStringLiteral("ch_rank"), standingKey, QStringLiteral("champ_points")), QStringLiteral("1"));
    EXPECT_EQ(championship->GetEventCount(), 2);
    EXPECT_EQ(championship->Standings().Count(), 2);
}

TEST_F(ChampionshipTest, LoadingWhenAskedWithoutTheFlagOnlyRanksTheStoredStandings)
{
    auto championship = NewChampionship();
    AddSeries(*championship, {{1, {10}}, {2, {20}}});
    championship->Recalculate();
    // Stored points that the results do not give, and stale positions.
    Db().Exec(QStringLiteral("UPDATE ch_rank SET champ_points = 90, champ_pos = 2 WHERE user_adds_id = 1"));
    // The stored positions now contradict the points, 90 for driver 1 and 20 for driver 2, and the
    // recalculate flag is not set.
    Db().Exec(QStringLiteral("UPDATE ch_rank SET champ_pos = 1 WHERE user_adds_id = 2"));

    TQOR_Championship fresh(*engine_);
    ASSERT_TRUE(fresh.LoadFirst(QStringLiteral("key = ?1"), {championship->GetKey()}));
    fresh.EnsureLoaded(true);
    // Asking for it ranks the standings by their stored points and writes the positions back. The
    // 90 stays, though the results would give 10, because the points are not added up again
    // without the flag.
    EXPECT_EQ(Table(fresh), (std::vector<TPlace>{{1, 1}, {2, 2}}));
    EXPECT_EQ(fresh.Standings().FindByDriver(1)->GetPoints(), 90);
    EXPECT_EQ(Stored(QStringLiteral("ch_rank"), fresh.Standings().FindByDriver(1)->GetKey(),
                     QStringLiteral("champ_pos")),
              QStringLiteral("1"));
}

TEST_F(ChampionshipTest, ANewChampionshipCountsAsLoadedAndKeepsWhatWasAddedInMemory)
{
    auto championship = NewChampionship();
    AddEvent(*championship, 1);
    // Must not read from the database: the event is both stored and in memory, so a load would put
    // it in the list a second time.
    championship->EnsureLoaded(false);
    EXPECT_EQ(championship->GetEventCount(), 1);
    EXPECT_EQ(RowCount("ch_events"), 1);
}

TEST_F(ChampionshipTest, ALoadThatFailsAddsNothingAndCanBeRepeated)
{
    uint32_t key = 0;
    {
        auto championship = NewChampionship();
        AddSeries(*championship, {{1, {10, 20}}, {2, {30}}});
        key = championship->GetKey();
    }
    TQOR_Championship championship(*engine_);
    ASSERT_TRUE(championship.LoadFirst(QStringLiteral("key = ?1"), {key}));

    // The standings cannot be read: the events read before must not stay.
    Db().Exec(QStringLiteral("ALTER TABLE ch_rank RENAME TO ch_rank_away"));
    // The events are read before the standings, so the error comes when part of the data has
    // already arrived.
    EXPECT_THROW(championship.EnsureLoaded(false), TSqliteError);
    EXPECT_FALSE(championship.GetLoaded());
    // If the events stayed, the next attempt would add them again and end with four instead of
    // two. The loaded flag has to stay off as well, or there would be no next attempt.
    EXPECT_EQ(championship.GetEventCount(), 0);

    Db().Exec(QStringLiteral("ALTER TABLE ch_rank_away RENAME TO ch_rank"));
    championship.EnsureLoaded(false);
    EXPECT_EQ(championship.GetEventCount(), 2);
    EXPECT_EQ(championship.Standings().Count(), 2);
}

TEST_F(ChampionshipTest, ARecalculationThatFailsLeavesDatabaseAndMemoryAsTheyWere)
{
    auto championship = NewChampionship();
    AddSeries(*championship, {{1, {10, 30, 5, 25, 18, 20}}});
    championship->Recalculate();
    TQOR_CH_Rank *first = championship->Standings().Item(0);
    // The starting point is 30 + 25 + 20 + 18 = 93 with 10 + 5 struck, the same figures the checks
    // after the failure expect.
    ASSERT_EQ(first->GetPoints(), 93);

    // A new driver and a changed result; storing the new driver's standing
    // fails after the new standing was inserted and flags were rewritten.
    TQOR_CH_Result &five = *championship->GetEvent(2)->FindResultOfDriver(1);
    five.SetResultPoints(40);
    five.Update();
    AddResult(*championship->GetEvent(0), 2, 50);
    Db().Exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON ch_rank WHEN NEW.user_adds_id = 2 "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The trigger lets the new standing of driver 2 be inserted and refuses the update that
    // follows. The error therefore comes in the middle of the work, with something to undo in both
    // places.
    EXPECT_THROW(championship->Recalculate(), TSqliteError);

    // The standing inserted for driver 2 is gone again, so everything was written in one
    // transaction.
    EXPECT_EQ(RowCount("ch_rank"), 1);
    EXPECT_EQ(Stored(QStringLiteral("ch_rank"), first->GetKey(), QStringLiteral("champ_points")), QStringLiteral("93"));
    EXPECT_EQ(Stored(QStringLiteral("ch_results"), five.GetKey(), QStringLiteral("counted")), QStringLiteral("0"));
    ASSERT_EQ(championship->Standings().Count(), 1);
    // The same object must survive, not an equal one, since callers may hold a pointer to it.
    EXPECT_EQ(championship->Standings().Item(0), first);
    EXPECT_EQ(first->GetPoints(), 93);
    EXPECT_EQ(first->GetStruckPoints(), 15);
    EXPECT_EQ(first->GetPosition(), 1);
    // The result keeps its new 40 points, which were set and stored before the recalculation, but
    // its counted flag goes back to struck.
    EXPECT_FALSE(five.GetCounted());
    EXPECT_EQ(first->Results().Count(), 6);

    // Once the cause is gone, the same recalculation goes through.
    Db().Exec(QStringLiteral("DROP TRIGGER refuse"));
    championship->Recalculate();
    EXPECT_EQ(Table(*championship), (std::vector<TPlace>{{1, 1}, {2, 2}}));
    // The 40 now counts and the 18 is struck, which makes 115 and keeps driver 1 ahead of the 50
    // of driver 2.
    EXPECT_EQ(first->GetPoints(), 40 + 30 + 25 + 20);
    EXPECT_EQ(Stored(QStringLiteral("ch_results"), five.GetKey(), QStringLiteral("counted")), QStringLiteral("1"));
}

TEST_F(ChampionshipTest, AFailedRecalculationOnLoadKeepsTheFlagForTheNextTry)
{
    uint32_t key = 0;
    {
        auto championship = NewChampionship();
        AddSeries(*championship, {{1, {10}}, {2, {20}}});
        championship->Standings().ClearAndFree();
        Db().Exec(QStringLiteral("DELETE FROM ch_rank"));
        championship->SetRecalculate(true);
        championship->Update();
        key = championship->GetKey();
    }
    TQOR_Championship championship(*engine_);
    ASSERT_TRUE(championship.LoadFirst(QStringLiteral("key = ?1"), {key}));
    Db().Exec(QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON ch_rank WHEN NEW.user_adds_id = 2 "
                             "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Here the trigger refuses the insert for driver 2. The standing of driver 1 must not remain
    // either, so the list and the table are both expected to be empty.
    EXPECT_THROW(championship.EnsureLoaded(true), TSqliteError);
    // The flag may be cleared only when the recalculation has gone through. Cleared too early, it
    // would leave the championship without standings and with nothing to ask for them.
    EXPECT_TRUE(championship.GetRecalculate());
    EXPECT_EQ(championship.Standings().Count(), 0);
    EXPECT_EQ(RowCount("ch_rank"), 0);
    EXPECT_EQ(Stored(QStringLiteral("ch_championship"), key, QStringLiteral("recalculate")), QStringLiteral("1"));

    Db().Exec(QStringLiteral("DROP TRIGGER refuse"));
    championship.EnsureLoaded(true);
    // Still one event: the second attempt does not add the events again.
    EXPECT_EQ(championship.GetEventCount(), 1);
    EXPECT_EQ(Table(championship), (std::vector<TPlace>{{2, 1}, {1, 2}}));
    EXPECT_EQ(Stored(QStringLiteral("ch_championship"), key, QStringLiteral("recalculate")), QStringLiteral("0"));
}

// ---- The championship itself ----------------------------------------------------------------

TEST_F(ChampionshipTest, ANewChampionshipIsOfThisYearWithSixRoundsTwoStruck)
{
    // The clock has to be fixed before the championship is made, because the constructor takes the
    // year from it.
    const TFixedWallClock clock(QDateTime(QDate(2031, 3, 4), QTime(12, 0)));
    TQOR_Championship championship(*engine_);
    EXPECT_EQ(championship.GetYear(), 2031);
    EXPECT_EQ(championship.GetEventsNumber(), 6);
    EXPECT_EQ(championship.GetNotCounted(), 2);
    EXPECT_FALSE(championship.GetRecalculate());
    EXPECT_FALSE(championship.GetLoaded());
    // Stored as it is, not with the column's default.
    const uint32_t key = championship.Insert();
    EXPECT_EQ(Stored(QStringLiteral("ch_championship"), key, QStringLiteral("recalculate")), QStringLiteral("0"));
    EXPECT_EQ(Stored(QStringLiteral("ch_championship"), key, QStringLiteral("year")), QStringLiteral("2031"));
    // A result counts until a recalculation strikes it.
    TQOR_CH_Result result(*engine_);
    EXPECT_TRUE(result.GetCounted());
    // Storing a championship writes no audit line, unlike storing a block or an event type.
    EXPECT_TRUE(AuditLines().isEmpty());
}

TEST_F(ChampionshipTest, AssignFromCopiesAllButTheUploadFlagAndTheLists)
{
    auto source = NewChampionship(8, 3, 2, true, QStringLiteral("Pokal ä"));
    source->SetDescription(QStringLiteral("100% Rennen"));
    source->SetYear(2029);
    source->SetLevel(4);
    source->SetLicRequired(true);
    source->SetRecalculate(true);
    source->SetUpload(true);
    // Gives the source an event, so that the empty event list of the copy below means something.
    AddEvent(*source, 1);

    TQOR_Championship copy(*engine_);
    copy.AssignFrom(*source);
    EXPECT_EQ(copy.GetName(), source->GetName());
    EXPECT_EQ(copy.GetDescription(), source->GetDescription());
    EXPECT_EQ(copy.GetYear(), 2029);
    EXPECT_EQ(copy.GetEventsNumber(), 8);
    EXPECT_EQ(copy.GetNotCounted(), 3);
    EXPECT_EQ(copy.GetSectionId(), 7u);
    EXPECT_EQ(copy.GetCalculationMode(), 2);
    EXPECT_TRUE(copy.GetEqualRankings());
    EXPECT_EQ(copy.GetLevel(), 4);
    EXPECT_TRUE(copy.GetLicRequired());
    EXPECT_TRUE(copy.GetRecalculate());
    EXPECT_FALSE(copy.GetUpload());
    // The copy has no key of its own yet. Taking over the source's key would make it stand for the
    // same row.
    EXPECT_EQ(copy.GetKey(), 0u);
    EXPECT_EQ(copy.GetEventCount(), 0);
}

TEST_F(ChampionshipTest, ResultPointsOfBothPhasesAreStoredAndRead)
{
    auto championship = NewChampionship();
    TQOR_CH_Event &event = AddEvent(*championship, 1);
    TQOR_CH_Result &result = AddResult(event, 9, 33, 3);
    result.QualyPoints().SetAttendance(2);
    result.QualyPoints().SetListPoints(15, 4);
    result.FinalPoints().SetAttendance(1);
    result.FinalPoints().SetListPoints(25, 1);
    result.SetPosition(3);
    // AddResult inserted the row before the points of the phases and the position were set, so
    // they need this update to reach the database.
    result.Update();

    const auto stored = Reloaded(championship->GetKey());
    const TQOR_CH_Result &read = *stored->GetEvent(0)->FindResultOfDriver(9);
    EXPECT_EQ(read.QualyPoints().GetAttendance(), 2);
    EXPECT_EQ(read.QualyPoints().GetListPoints(), 15);
    EXPECT_EQ(read.FinalPoints().GetAttendance(), 1);
    EXPECT_EQ(read.FinalPoints().GetListPoints(), 25);
    EXPECT_EQ(read.GetPosition(), 3);
    // Net points are 33 - 3 = 30. The 15 and 25 list points of the two phases are kept beside them
    // and are not added in.
    EXPECT_EQ(read.GetNetPoints(), 30);
}

// ---- The championship list ------------------------------------------------------------------

TEST_F(ChampionshipTest, TheListLoadsBareAndSortsByNameIgnoringCase)
{
    // The temporary championship lives until the end of the whole statement, so the references
    // that AddEvent and AddResult work on stay valid. Only the rows remain for the list to load.
    for (const char *name : {"Zoo", "straße Pokal", "Älpler", "alpen", "STRASSE Cup", "Alpen Trophy"})
        AddResult(AddEvent(*NewChampionship(6, 2, 0, false, QString::fromUtf8(name)), 1), 1, 10);

    // By the collation: "Ä" with the a's, "ß" as "ss".
    const TNameOrderLocale german(TNameOrderLocale::German());
    TQOR_ChampionshipList list(*engine_);
    // Reads the championships without their events and sorts them by name in the same call, which
    // is why the locale has to be set before it.
    list.Load();
    QStringList names;
    for (int i = 0; i < list.Count(); ++i) {
        names << list.Item(i)->GetName();
        EXPECT_FALSE(list.Item(i)->GetLoaded());
        EXPECT_EQ(list.Item(i)->GetEventCount(), 0);
    }
    // Case and umlauts do not split the names: "Älpler" follows "Alpen Trophy" because l comes
    // after e, and "straße" equals "STRASSE" up to the next word, where Cup precedes Pokal.
    EXPECT_EQ(names, (QStringList{QStringLiteral("alpen"), QStringLiteral("Alpen Trophy"), QStringLiteral("Älpler"),
                                  QStringLiteral("STRASSE Cup"), QStringLiteral("straße Pokal"), QStringLiteral("Zoo")}));
}

TEST_F(ChampionshipTest, TheListFindsBySectionYearNameAndEventKey)
{
    TQOR_ChampionshipList list(*engine_);
    TQOR_Championship *cup = list.Add(NewChampionship(6, 2, 0, false, QStringLiteral("Cup")), true);
    // The year is set on the object and not stored. That is enough, because the searches go
    // through the objects in the list.
    cup->SetYear(2030);
    TQOR_Championship *lower = list.Add(NewChampionship(6, 2, 0, false, QStringLiteral("cup")), true);
    lower->SetYear(2030);
    lower->SetSectionId(8);
    const uint32_t eventKey = AddEvent(*lower, 1).GetKey();

    EXPECT_EQ(list.FindBySectionYear(7, 2030), cup);
    EXPECT_EQ(list.FindBySectionYear(8, 2030), lower);
    EXPECT_EQ(list.FindBySectionYear(8, 2031), nullptr);
    EXPECT_EQ(list.FindChampionshipEvent(eventKey), lower->GetEvent(0));
    EXPECT_EQ(list.FindChampionshipEvent(0), nullptr);

    TQOR_Championship probe(*engine_);
    probe.AssignFrom(*cup);
    // Name, section and year all have to agree, and the name by its exact case. The probe "cup"
    // therefore finds nothing in section 7, where the entry is "Cup", and finds the other one once
    // its section is 8.
    EXPECT_EQ(list.FindSame(probe), cup);
    probe.SetName(QStringLiteral("CUP"));
    EXPECT_EQ(list.FindSame(probe), nullptr);
    probe.SetName(QStringLiteral("cup"));
    EXPECT_EQ(list.FindSame(probe), nullptr);
    probe.SetSectionId(8);
    EXPECT_EQ(list.FindSame(probe), lower);
    probe.SetYear(2031);
    EXPECT_EQ(list.FindSame(probe), nullptr);
}

TEST_F(ChampionshipTest, RecalculateMarkedTakesOnlyTheMarkedOnes)
{
    TQOR_ChampionshipList list(*engine_);
    TQOR_Championship *marked = list.Add(NewChampionship(6, 2, 0, false, QStringLiteral("A")), true);
    TQOR_Championship *unmarked = list.Add(NewChampionship(6, 2, 0, false, QStringLiteral("B")), true);
    AddResult(AddEvent(*marked, 1), 1, 10);
    AddResult(AddEvent(*unmarked, 1), 1, 10);
    marked->SetMarked(true);
    // Clears the mark once the championship is done. The unmarked one has a result too, so its
    // empty standings show that it was passed over.
    list.RecalculateMarked();
    EXPECT_FALSE(marked->GetMarked());
    EXPECT_EQ(marked->Standings().Count(), 1);
    EXPECT_EQ(unmarked->Standings().Count(), 0);
}

TEST_F(ChampionshipTest, ARecalculationOfAMarkedChampionshipLoadsItFirst)
{
    uint32_t key = 0;
    {
        auto championship = NewChampionship();
        AddSeries(*championship, {{1, {10}}, {2, {20}}});
        key = championship->GetKey();
    }
    TQOR_ChampionshipList list(*engine_);
    list.Load();
    list.Item(0)->SetMarked(true);
    // The list holds the championship without its events, so a recalculation has to load them
    // first; without them there would be no points to rank by. The stored standings were made in
    // the order 1, 2 and now have to come out as 2, 1.
    list.RecalculateMarked();
    EXPECT_EQ(Table(*list.Item(0)), (std::vector<TPlace>{{2, 1}, {1, 2}}));
    EXPECT_EQ(Table(*Reloaded(key)), (std::vector<TPlace>{{2, 1}, {1, 2}}));
}

// ---- The points ranking of a race day ------------------------------------------------------

struct TDayEntry {
    uint16_t label; // the extra value, to tell the entries apart
    uint16_t points;
    uint32_t laps;
    uint32_t endTime;
    bool excluded = false;
    // Without a driver the entry has no laps or time. Such an entry is ranked by its points alone.
    bool withDriver = true;
};

struct TDayCase {
    const char *name;
    std::vector<TDayEntry> entries;
    std::vector<uint16_t> expected;
};

// More points come first, then more laps, then the shorter time. Entries that are equal in all
// three, or that cannot be compared further because one has no driver, keep the order in which
// they were added.
TEST_F(ChampionshipTest, TheRaceDayRankingOrdersByPointsThenLapsThenTime)
{
    const TDayCase cases[] = {
        {"more points first", {{1, 10, 9, 1000}, {2, 30, 1, 9000}, {3, 20, 5, 5000}}, {2, 3, 1}},
        {"equal points: more laps first", {{1, 20, 8, 1000}, {2, 20, 9, 9000}}, {2, 1}},
        {"equal points and laps: the shorter time first", {{1, 20, 9, 5001}, {2, 20, 9, 5000}}, {2, 1}},
        {"all equal: the order stays", {{1, 20, 9, 5000}, {2, 20, 9, 5000}}, {1, 2}},
        {"excluded drivers leave the list", {{1, 50, 9, 1000, true}, {2, 20, 9, 5000}, {3, 40, 1, 1, true}}, {2}},
        {"no figures to compare: the pair stays",
         {{1, 20, 1, 9000, false, false}, {2, 20, 9, 1000}, {3, 30, 0, 0, false, false}},
         {3, 1, 2}},
    };
    for (const TDayCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the ranking so that the drivers are destroyed after it; the ranking
        // items hold plain pointers to them.
        std::vector<std::unique_ptr<TQOR_UserAdds>> drivers;
        TQOR_RankingList ranking(*engine_);
        for (const TDayEntry &entry : c.entries) {
            auto item = std::make_unique<TQOR_Ranking>(*engine_);
            item->SetExtraValue(entry.label);
            // Splits the points over both phases, so the order can only be right if the two are
            // added. The remainder goes to the final: 25 would be 12 and 13.
            item->QualyPoints().AddPoints(int16_t(entry.points / 2));
            item->FinalPoints().SetListPoints(uint16_t(entry.points - entry.points / 2), 1);
            if (entry.withDriver) {
                auto driver = std::make_unique<TQOR_UserAdds>(*engine_);
                auto participant = std::make_unique<TQOR_Participant>(*engine_);
                // Punishment bit 6 marks the driver as excluded. Sort then drops his entry
                // altogether, even with the most points: of 50, 20 and 40 only the 20 is left.
                if (entry.excluded)
                    participant->SetPunishment(TQOR_Participant::PunishmentBit(6));
                driver->SetParticipant(std::move(participant));
                driver->GetReportData(3)->SetLaps(entry.laps);
                driver->GetReportData(3)->EndTime().SetMilliseconds(entry.endTime);
                item->SetDriver(driver.get());
                drivers.push_back(std::move(driver));
            }
            ranking.Add(std::move(item));
        }
        // Sorting can make the list shorter, so the loop below has to read the count afterwards.
        ranking.Sort();
        std::vector<uint16_t> order;
        for (int i = 0; i < ranking.Count(); ++i)
            order.push_back(ranking.Item(i)->GetExtraValue());
        EXPECT_EQ(order, c.expected);
        ranking.Clear();
        EXPECT_EQ(ranking.Count(), 0);
    }
}

TEST_F(ChampionshipTest, RaceDayTotalsAreSixteenBitSums)
{
    TQOR_Ranking entry(*engine_);
    entry.QualyPoints().SetAttendance(65535);
    entry.QualyPoints().SetListPoints(1, 3);
    entry.FinalPoints().SetAttendance(4);
    entry.FinalPoints().SetListPoints(5, 1);
    // Attendance and list points of both phases add up to 65535 + 1 + 4 + 5 = 65545, which wraps
    // at 65536 to 9. The second argument of SetListPoints is not part of the sum.
    EXPECT_EQ(entry.GetTotalPoints(), 9);
    entry.QualyPoints().SetFourth(65535);
    entry.FinalPoints().SetFourth(2);
    entry.SetExtraValue(7);
    // The second total takes the fourth value of both phases and the extra value: 65535 + 2 + 7 =
    // 65544, which wraps to 8.
    EXPECT_EQ(entry.GetSecondaryTotal(), 8);
}

} // namespace
