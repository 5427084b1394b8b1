// The points classification of practice, training and qualifying: the
// points of each heat in descending, ascending and point-scheme order, ties
// within a heat, points by the rank in the driver's own group, the sums of
// the best heats with their heat texts, the tie-break chains, a missing or
// short point scheme, best-N rating, and drivers with fewer heats than the
// heats ranked.

#include "race/PhaseTable.h"
#include "race/TableManager.h"

#include "ClassificationFixture.h"
#include "RacePhases.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

class PointsTableTest : public TClassificationFixture {
protected:
    // The phase's scheme ranked by points: `heats` heats of which `counted`
    // count, point order as stored (0 ascending, 1 descending, 2 point
    // scheme), winner mode 0 (listed drivers), no offset, steps all 1.
    TQOR_PhaseScheme &PointsScheme(TGroupType phase, uint8_t storedOrder, uint32_t heats, uint32_t counted)
    {
        TQOR_PhaseScheme &scheme = Scheme(phase);
        scheme.SetUsePoints(1);
        scheme.SetPointsOrder(storedOrder);
        scheme.SetHeatCount(heats);
        scheme.SetCountedHeatCount(counted);
        scheme.SetRank1PointsMode(0);
        scheme.SetPointsForRank1(1);
        scheme.SetPointsOffset(0);
        scheme.SetGaps(1, 1, 1, 1, 1);
        scheme.SetPointsAssignment(0);
        scheme.SetTieRule(0);
        return scheme;
    }

    // The build's order from the stored one: 0 gives ascending (1), 1
    // descending (0), 2 the point scheme.
    static uint8_t BuildOrder(const TQOR_PhaseScheme &scheme)
    {
        switch (scheme.GetPointsOrder()) {
        case 0: return 1;
        case 1: return 0;
        default: return 2;
        }
    }

    // Builds the phase by points over all heats (or as asked).
    bool Build(TGroupType phase = kQualy, uint8_t rating = 0, uint8_t n = 0, uint8_t scope = 0, uint8_t heat = 0)
    {
        const TQOR_PhaseScheme &scheme = Scheme(phase);
        TRace_PhaseTable table(Section(), *TRace_PhaseTraits::Of(phase), *config_, pointSchemes_.get());
        return table.BuildByPoints(scope, heat, n, 0, uint8_t(scheme.GetCountedHeatCount()), rating,
                                   BuildOrder(scheme));
    }

    // A point scheme of the master data with points for ranks 1, 2, ...
    TQOR_P_Scheme &PointScheme(uint32_t key, std::initializer_list<uint32_t> points)
    {
        auto scheme = std::make_unique<TQOR_P_Scheme>(*engine_);
        scheme->SetKey(key);
        int32_t rank = 0;
        for (uint32_t p : points)
            scheme->AddItem(++rank, p);
        TQOR_P_Scheme &added = *scheme;
        pointSchemes_->Add(std::move(scheme));
        return added;
    }

    // The drivers' points in heat `number` of the phase.
    static std::vector<uint16_t> HeatPoints(const std::vector<TQOR_UserAdds *> &drivers, int number,
                                            TGroupType phase = kQualy)
    {
        std::vector<uint16_t> points;
        for (const TQOR_UserAdds *driver : drivers)
            points.push_back(Heat(driver, phase, number).GetPoints());
        return points;
    }
    static std::vector<uint16_t> SummedPoints(const std::vector<TQOR_UserAdds *> &drivers, TGroupType phase = kQualy)
    {
        std::vector<uint16_t> points;
        for (const TQOR_UserAdds *driver : drivers)
            points.push_back(Figures(driver, phase).GetPoints());
        return points;
    }

    // n drivers in one group with `heats` heats; in heat 1 the first has
    // the most laps, each next one a lap fewer.
    std::vector<TQOR_UserAdds *> Field(int n, int heats = 1, TGroupType phase = kQualy)
    {
        std::vector<TQOR_UserAdds *> drivers = Drivers(n);
        PlaceInGroups(phase, {drivers}, heats);
        for (int i = 0; i < n; ++i)
            Run(drivers[size_t(i)], phase, 1, uint32_t(30 - i), 300000);
        return drivers;
    }

    // The drivers ran heat `number` with these laps, each in 5:00.
    void RunHeat(const std::vector<TQOR_UserAdds *> &drivers, int number, std::initializer_list<uint32_t> laps)
    {
        auto driver = drivers.begin();
        for (uint32_t driven : laps)
            Run(*driver++, kQualy, number, driven, 300000);
    }

    std::vector<QString> Messages() const
    {
        std::vector<QString> texts;
        for (const auto &post : services_.messages.posts)
            texts.push_back(post.text);
        return texts;
    }
};

// ---- Points of one heat ---------------------------------------------------------------------

TEST_F(PointsTableTest, HeatPointsFollowTheOrderTheWinnersPointsAndTheSteps)
{
    struct Case {
        const char *what;
        uint8_t storedOrder;
        uint8_t winnerMode;
        uint32_t rank1;
        uint32_t offset;
        std::array<uint32_t, 5> steps;
        std::vector<uint16_t> points; // of the ten drivers in finishing order
    } cases[] = {
        {"descending from the listed drivers", 1, 0, 0, 0, {2, 1, 1, 1, 1}, {10, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"a step larger than the points left gives 0", 1, 0, 0, 0, {2, 1, 1, 1, 3}, {10, 8, 7, 6, 5, 2, 0, 0, 0, 0}},
        {"the offset is added to the winner", 1, 0, 0, 5, {2, 1, 1, 1, 1}, {15, 13, 12, 11, 10, 9, 8, 7, 6, 5}},
        {"descending from set points", 1, 1, 25, 0, {5, 3, 2, 1, 1}, {25, 20, 17, 15, 14, 13, 12, 11, 10, 9}},
        {"ascending", 0, 0, 1, 0, {1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"ascending steps of their own", 0, 0, 0, 9, {3, 2, 1, 1, 2}, {0, 3, 5, 6, 7, 9, 11, 13, 15, 17}},
        {"ascending wraps at 65536", 0, 0, 65534, 0, {1, 1, 1, 1, 1}, {65534, 65535, 0, 1, 2, 3, 4, 5, 6, 7}},
        {"descending winner wraps at 65536", 1, 1, 65535, 2, {1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        const auto drivers = Field(10);
        TQOR_PhaseScheme &scheme = PointsScheme(kQualy, c.storedOrder, 1, 1);
        scheme.SetRank1PointsMode(c.winnerMode);
        scheme.SetPointsForRank1(c.rank1);
        scheme.SetPointsOffset(c.offset);
        scheme.SetGaps(c.steps[0], c.steps[1], c.steps[2], c.steps[3], c.steps[4]);
        ASSERT_TRUE(Build());
        EXPECT_EQ(HeatPoints(drivers, 1), c.points);
        EXPECT_EQ(SummedPoints(drivers), c.points);
    }
}

TEST_F(PointsTableTest, TheWinnerCanGetTheNumberOfGroupedDriversRatherThanOfListedOnes)
{
    // Five drivers in the group, four of them with laps: four are listed.
    const auto drivers = Drivers(5);
    PlaceInGroups(kQualy, {drivers}, 1);
    for (int i = 0; i < 4; ++i)
        Run(drivers[size_t(i)], kQualy, 1, uint32_t(30 - i), 300000);
    TQOR_PhaseScheme &scheme = PointsScheme(kQualy, 1, 1, 1);
    for (const auto &[mode, winner] : {std::pair<uint8_t, uint16_t>{0, 4}, {2, 5}}) {
        SCOPED_TRACE(mode);
        scheme.SetRank1PointsMode(mode);
        ASSERT_TRUE(Build());
        EXPECT_EQ(Ranking(kQualy).size(), 4u);
        EXPECT_EQ(Heat(drivers[0], kQualy, 1).GetPoints(), winner);
        EXPECT_EQ(Heat(drivers[1], kQualy, 1).GetPoints(), winner - 1);
    }
}

TEST_F(PointsTableTest, WithoutLapsADriverGetsThePointsAfterTheLastPlaceOnlyInAStartedHeat)
{
    // Ascending, one point a place. Heat 2: d runs without laps; heat 3 is
    // never started.
    config_->QualyIncludeAllPilots = true;
    const auto drivers = Drivers(5);
    PlaceInGroups(kQualy, {drivers}, 3);
    for (int i = 0; i < 5; ++i) {
        Run(drivers[size_t(i)], kQualy, 1, i == 4 ? 0 : uint32_t(20 - i), 300000);
        Run(drivers[size_t(i)], kQualy, 2, i >= 3 ? 0 : uint32_t(20 - i), 300000);
    }
    PointsScheme(kQualy, 0, 3, 3);
    ASSERT_TRUE(Build());
    // Five listed: the worst place gives 5 points, a started heat without
    // laps 6; the fifth driver never had laps and stays listed, last.
    EXPECT_EQ(HeatPoints(drivers, 1), (std::vector<uint16_t>{1, 2, 3, 4, 6}));
    EXPECT_EQ(HeatPoints(drivers, 2), (std::vector<uint16_t>{1, 2, 3, 6, 6}));
    EXPECT_EQ(SummedPoints(drivers), (std::vector<uint16_t>{2, 4, 6, 10, 12}));
    EXPECT_EQ(HeatPoints(drivers, 3), (std::vector<uint16_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Ranking(kQualy).back(), drivers[4]);
    EXPECT_EQ(Figures(drivers[4], kQualy).GetPosition(), 5);
    EXPECT_EQ(Figures(drivers[4], kQualy).GetLaps(), 0u);
}

TEST_F(PointsTableTest, DriversTiedInAHeatGetTheSamePointsAndTheNextOneThoseOfItsOwnPlace)
{
    const auto drivers = Drivers(4);
    PlaceInGroups(kQualy, {drivers}, 1);
    RunHeat(drivers, 1, {10, 10, 9, 8});
    PointsScheme(kQualy, 1, 1, 1).SetGaps(2, 1, 1, 1, 1);
    ASSERT_TRUE(Build());
    EXPECT_EQ(HeatPoints(drivers, 1), (std::vector<uint16_t>{4, 4, 1, 0}));
}

TEST_F(PointsTableTest, RankedInTheGroupEveryGroupCountsItsOwnPlaces)
{
    // The heat's order over both groups: a1, b1, a2, b2.
    const auto a = Drivers(2);
    const auto b = Drivers(2);
    PlaceInGroups(kQualy, {a, b}, 1);
    RunHeat({a[0], b[0], a[1], b[1]}, 1, {20, 19, 18, 17});
    TQOR_PhaseScheme &scheme = PointsScheme(kQualy, 1, 1, 1);
    scheme.SetGaps(2, 1, 1, 1, 1);
    scheme.SetPointsAssignment(1);
    ASSERT_TRUE(Build());
    // Each group's winner gets the winner's points (four listed), each
    // second those of the second place.
    EXPECT_EQ(HeatPoints({a[0], b[0], a[1], b[1]}, 1), (std::vector<uint16_t>{4, 4, 2, 2}));
    // Equal sums keep the order of the last heat.
    EXPECT_EQ(Ranking(kQualy), (std::vector{a[0], b[0], a[1], b[1]}));
}

// ---- Point schemes -------------------------------------------------------------------------

TEST_F(PointsTableTest, APointSchemeGivesThePointsOfItsPlacesAndItsOwnOrderRanks)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> places;
        std::vector<uint16_t> points;
        std::vector<int> ranking; // indices of the drivers
        bool tooShort;
    } cases[] = {
        {"descending places: more is better", {10, 6, 3, 1}, {10, 6, 3, 1}, {0, 1, 2, 3}, false},
        {"ascending places: fewer is better", {1, 2, 4, 7}, {1, 2, 4, 7}, {0, 1, 2, 3}, false},
        {"too short: places without an entry give 0", {10, 6}, {10, 6, 0, 0}, {0, 1, 2, 3}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        pointSchemes_->ClearAndFree();
        services_.messages.posts.clear();
        const auto drivers = Field(4, 2);
        for (int i = 0; i < 4; ++i)
            Run(drivers[size_t(i)], kQualy, 2, uint32_t(13 - i), 300000);
        PointsScheme(kQualy, 2, 2, 1).SetPointsSchemeId(31);
        TQOR_P_Scheme &pointScheme = PointScheme(31, {});
        for (size_t i = 0; i < c.places.size(); ++i)
            pointScheme.AddItem(int32_t(i + 1), c.places[i]);
        ASSERT_TRUE(Build());
        EXPECT_EQ(HeatPoints(drivers, 1), c.points);
        std::vector<TQOR_UserAdds *> expected;
        for (int i : c.ranking)
            expected.push_back(drivers[size_t(i)]);
        EXPECT_EQ(Ranking(kQualy), expected);
        // Once per heat ranked.
        const std::vector<QString> expectedMessages = c.tooShort ? std::vector<QString>{"#21012", "#21012"} : std::vector<QString>{};
        EXPECT_EQ(Messages(), expectedMessages);
    }
}

TEST_F(PointsTableTest, UnderAnAscendingPointSchemeStruckHeatsAndHeatsWithoutLapsGetOneMoreThanItsMost)
{
    config_->QualyIncludeAllPilots = true;
    const auto drivers = Drivers(4);
    PlaceInGroups(kQualy, {drivers}, 1);
    RunHeat(drivers, 1, {30, 29, 28, 0});
    Punish(*engine_, drivers[0], kQualy, {4}, 1); // its only heat struck
    PointsScheme(kQualy, 2, 1, 1).SetPointsSchemeId(31);
    PointScheme(31, {1, 2, 4, 7});
    ASSERT_TRUE(Build());
    EXPECT_EQ(HeatPoints(drivers, 1), (std::vector<uint16_t>{8, 1, 2, 8}));
    // Equal sums: the struck heat no longer counts, which puts its driver
    // behind the one whose heat without laps still does.
    EXPECT_EQ(Ranking(kQualy), (std::vector{drivers[1], drivers[2], drivers[3], drivers[0]}));
}

TEST_F(PointsTableTest, AMissingPointSchemeIsReportedAndLeavesNoPointsOfAnEarlierBuild)
{
    const auto drivers = Field(3);
    PointsScheme(kQualy, 2, 1, 1).SetPointsSchemeId(31);
    PointScheme(31, {10, 6, 3});
    ASSERT_TRUE(Build());
    ASSERT_EQ(SummedPoints(drivers), (std::vector<uint16_t>{10, 6, 3}));

    pointSchemes_->ClearAndFree();
    ASSERT_TRUE(Build());
    EXPECT_EQ(Messages(), std::vector<QString>{"#21011"});
    EXPECT_EQ(HeatPoints(drivers, 1), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(SummedPoints(drivers), (std::vector<uint16_t>{0, 0, 0}));
    EXPECT_EQ(Ranking(kQualy), drivers);
}

// ---- Sums and heat texts ---------------------------------------------------------------------

TEST_F(PointsTableTest, TheBestHeatsByPointsAreSummedAndEachHeatIsLabelledWithItsPoints)
{
    // Descending, two drivers: 2 points for a heat win, 1 for second. a
    // wins heats 1 and 2, b heat 3; two heats of three count.
    const auto drivers = Drivers(2);
    TQOR_UserAdds *a = drivers[0];
    TQOR_UserAdds *b = drivers[1];
    PlaceInGroups(kQualy, {drivers}, 3);
    Run(a, kQualy, 1, 20, 300000, 14000);
    Run(b, kQualy, 1, 19, 300000);
    Run(a, kQualy, 2, 20, 300000, 13000);
    Run(b, kQualy, 2, 18, 300000);
    Run(a, kQualy, 3, 17, 301000, 15000);
    Run(b, kQualy, 3, 18, 300000);
    PointsScheme(kQualy, 1, 3, 2);
    ASSERT_TRUE(Build());

    EXPECT_EQ(Ranking(kQualy), (std::vector{a, b}));
    const TQOR_ReportData &figures = Figures(a, kQualy);
    EXPECT_EQ(figures.GetPoints(), 4);
    EXPECT_EQ(figures.GetLaps(), 40u);
    EXPECT_EQ(figures.TotalTime().GetMilliseconds(), 600000u);
    EXPECT_EQ(figures.BestTime().GetMilliseconds(), 14000u); // of the first summed heat
    EXPECT_EQ(figures.GetPosition(), 1);
    EXPECT_EQ(figures.GetHeatText(),
              QStringLiteral("<b><b>1</b>:<i>2</i></b>, <b><b>2</b>:<i>2</i></b> [<b>3</b>:<i>1</i>]"));
    EXPECT_EQ(figures.GetCountedHeatText(), QStringLiteral("<b>1</b>, <b>2</b> [3]"));
    EXPECT_EQ(figures.GetHeatEntryCount(), 3);
    // b: 1, 1, 2 points; the win and the better second count.
    EXPECT_EQ(Figures(b, kQualy).GetPoints(), 3);
    EXPECT_EQ(Figures(b, kQualy).GetHeatText(),
              QStringLiteral("<b><b>3</b>:<i>2</i></b>, <b><b>1</b>:<i>1</i></b> [<b>2</b>:<i>1</i>]"));
    EXPECT_EQ(Figures(b, kQualy).GetPosition(), 2);

    // A second build gives the very same figures.
    ASSERT_TRUE(Build());
    EXPECT_EQ(SummedPoints({a, b}), (std::vector<uint16_t>{4, 3}));
    EXPECT_EQ(Figures(b, kQualy).GetHeatText(),
              QStringLiteral("<b><b>3</b>:<i>2</i></b>, <b><b>1</b>:<i>1</i></b> [<b>2</b>:<i>1</i>]"));
}

TEST_F(PointsTableTest, StruckAndUnrunHeatsAreLabelledXAndDash)
{
    const auto drivers = Drivers(2);
    PlaceInGroups(kQualy, {drivers}, 3);
    RunHeat(drivers, 1, {20, 19});
    RunHeat(drivers, 2, {15, 16});
    Punish(*engine_, drivers[0], kQualy, {4}, 1); // its best heat struck
    PointsScheme(kQualy, 1, 3, 2);
    ASSERT_TRUE(Build());
    // Heat 1 (its best) struck and worth 0; heat 2 second (1 point) counts
    // with the struck heat; heat 3 was not run.
    EXPECT_EQ(Figures(drivers[0], kQualy).GetPoints(), 1);
    EXPECT_EQ(Figures(drivers[0], kQualy).GetHeatText(),
              QStringLiteral("<b><b>2</b>:<i>1</i></b> [<b>1</b>:<i>X</i>, <b>3</b>:<i>-</i>]"));
    EXPECT_EQ(Ranking(kQualy), (std::vector{drivers[1], drivers[0]}));
}

TEST_F(PointsTableTest, ASingleHeatIsClassifiedByItsPointsThenLapsAndTime)
{
    const auto drivers = Field(3, 2);
    for (int i = 0; i < 3; ++i)
        Run(drivers[size_t(i)], kQualy, 2, uint32_t(10 + i), 300000);
    PointsScheme(kQualy, 1, 2, 2);
    ASSERT_TRUE(Build(kQualy, 0, 0, TableScope::kSingleHeat, 2));
    EXPECT_EQ(Ranking(kQualy), (std::vector{drivers[2], drivers[1], drivers[0]}));
    EXPECT_EQ(SummedPoints({drivers[2], drivers[1], drivers[0]}), (std::vector<uint16_t>{3, 2, 1}));
    EXPECT_EQ(Figures(drivers[2], kQualy).GetHeatText(), QStringLiteral("<b><b>2</b>:<i>3</i></b>"));
    EXPECT_EQ(Figures(drivers[2], kQualy).GetLaps(), 12u);
}

TEST_F(PointsTableTest, HeatsUpToOneAreRankedAndSummedAloneInTheTrainingTable)
{
    constexpr TGroupType kTraining = TGroupType::gtTraining;
    const auto drivers = Drivers(2);
    PlaceInGroups(kTraining, {drivers}, 3);
    for (int h = 1; h <= 3; ++h) {
        Run(drivers[0], kTraining, h, h == 3 ? 5 : 20, 300000);
        Run(drivers[1], kTraining, h, h == 3 ? 30 : 19, 300000);
    }
    PointsScheme(kTraining, 1, 3, 3);
    ASSERT_TRUE(Build(kTraining, 0, 0, TableScope::kHeatsUpTo, 2));
    EXPECT_EQ(HeatPoints(drivers, 3, kTraining), (std::vector<uint16_t>{0, 0})); // not ranked
    EXPECT_EQ(SummedPoints(drivers, kTraining), (std::vector<uint16_t>{4, 2}));
    EXPECT_EQ(Ranking(kTraining), drivers);
    EXPECT_EQ(Figures(drivers[0], kTraining).GetHeatText(),
              QStringLiteral("<b><b>1</b>:<i>2</i></b>, <b><b>2</b>:<i>2</i></b>"));
}

// ---- Ties of the sums ---------------------------------------------------------------------------

TEST_F(PointsTableTest, EqualSumsGoByTheTieBreakChain)
{
    // a and b each win one heat: equal sums. After heat 2 (a's win) a
    // stands first; b's best heat has more laps.
    struct Case {
        uint8_t chain;
        bool bAhead;
    } cases[] = {
        {0, false}, // heat by heat by points (equal), then the rest heats (none)
        {1, true},  // heat by heat by points, then the best counted heat
        {2, true},  // rest heats (none, undecided), then the best counted heat
        {3, false}, // rest heats, then heat by heat by points
        {9, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.chain));
        Restart();
        const auto drivers = Drivers(2);
        TQOR_UserAdds *a = drivers[0];
        TQOR_UserAdds *b = drivers[1];
        PlaceInGroups(kQualy, {drivers}, 2);
        RunHeat(drivers, 1, {20, 21});
        RunHeat(drivers, 2, {15, 14});
        PointsScheme(kQualy, 1, 2, 2).SetTieRule(c.chain);
        ASSERT_TRUE(Build());
        ASSERT_EQ(SummedPoints({a, b}), (std::vector<uint16_t>{3, 3}));
        const std::vector<TQOR_UserAdds *> expected = c.bAhead ? std::vector{b, a} : std::vector{a, b};
        EXPECT_EQ(Ranking(kQualy), expected);
    }
}

// ---- Best N laps ------------------------------------------------------------------------------

TEST_F(PointsTableTest, RatedByBestLapsAHeatRanksByReachingNLapsThenByTheBestNTime)
{
    const auto drivers = Drivers(4);
    PlaceInGroups(kQualy, {drivers}, 1);
    const struct {
        uint32_t laps;
        uint32_t bestN;
    } runs[] = {{10, 50000}, {5, 40000}, {4, 30000}, {0, 0}};
    for (size_t i = 0; i < drivers.size(); ++i) {
        Run(drivers[i], kQualy, 1, runs[i].laps, 300000, 0, runs[i].bestN);
        Result(drivers[i], kQualy, 1).SetBestNNumber(5);
        Result(drivers[i], kQualy, 1).SetBestNMode(0);
    }
    config_->QualyIncludeAllPilots = true;
    PointsScheme(kQualy, 1, 1, 1);
    ASSERT_TRUE(Build(kQualy, 1, 5));
    // b and a reached five laps (b faster), c did not, d has no laps.
    EXPECT_EQ(Ranking(kQualy), (std::vector{drivers[1], drivers[0], drivers[2], drivers[3]}));
    EXPECT_EQ(HeatPoints(drivers, 1), (std::vector<uint16_t>{3, 4, 2, 0}));
    // The average: best-N time over N laps, or over the laps when fewer.
    EXPECT_EQ(Figures(drivers[0], kQualy).Average().GetMilliseconds(), 10000u);
    EXPECT_EQ(Figures(drivers[2], kQualy).Average().GetMilliseconds(), 7500u);
    EXPECT_EQ(Figures(drivers[3], kQualy).Average().GetMilliseconds(), 0u);
}

// ---- Punishments between builds ---------------------------------------------------------------

TEST_F(PointsTableTest, LapsTakenFromTheBestHeatByTheLastBuildDoNotDropADriverFromTheNext)
{
    // The second driver's only heat loses all its laps to the punishment;
    // a points classification still lists it. The next build must see the
    // heat as it was driven when it collects the drivers, both with the
    // punishment still on and after it was lifted.
    const auto drivers = Field(2);
    PointsScheme(kQualy, 1, 1, 1);
    TQOR_Participant &record = Punish(*engine_, drivers[1], kQualy, {PunishmentKind::kLapsOnBestHeat}, 1, 29);
    for (int build = 0; build < 2; ++build) {
        ASSERT_TRUE(Build());
        EXPECT_EQ(Ranking(kQualy), drivers) << build;
        EXPECT_EQ(Figures(drivers[1], kQualy).GetLaps(), 0u) << build;
    }
    record.SetPhasePunishment(kQualy, 0);
    record.SetPunishment(0);
    ASSERT_TRUE(Build());
    EXPECT_EQ(Ranking(kQualy), drivers);
    EXPECT_EQ(Figures(drivers[1], kQualy).GetLaps(), 29u);
    EXPECT_EQ(Result(drivers[1], kQualy, 1).GetLaps(), 29u);
}

// ---- Short heat lists and the three phases ----------------------------------------------------------

TEST_F(PointsTableTest, ADriverWithFewerHeatsThanRankedIsRankedOnTheHeatsItHas)
{
    const auto drivers = Field(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int h = 2; h <= 3; ++h)
            Run(drivers[size_t(i)], kQualy, h, uint32_t(30 - i), 300000);
    // The last driver keeps only its first heat.
    drivers[2]->GetQualyHeats()->DeleteAt(2);
    drivers[2]->GetQualyHeats()->DeleteAt(1);
    PointsScheme(kQualy, 1, 3, 3);
    ASSERT_TRUE(Build());
    EXPECT_EQ(SummedPoints(drivers), (std::vector<uint16_t>{9, 6, 1}));
    EXPECT_EQ(Ranking(kQualy), drivers);
}

TEST_F(PointsTableTest, EveryPhaseIsClassifiedByPointsIntoItsOwnListAndFigures)
{
    for (TGroupType phase : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
        SCOPED_TRACE(int(phase));
        Restart();
        const auto drivers = Drivers(3);
        PlaceInGroups(phase, {drivers}, 1);
        for (int i = 0; i < 3; ++i)
            Run(drivers[size_t(i)], phase, 1, uint32_t(10 + i), 300000);
        PointsScheme(phase, 1, 1, 1);
        ASSERT_TRUE(Build(phase));
        EXPECT_EQ(Ranking(phase), (std::vector{drivers[2], drivers[1], drivers[0]}));
        EXPECT_EQ(SummedPoints(drivers, phase), (std::vector<uint16_t>{1, 2, 3}));
        for (TGroupType other : {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy}) {
            if (other != phase) {
                EXPECT_TRUE(Ranking(other).empty());
                EXPECT_EQ(Figures(drivers[2], other).GetPoints(), 0);
            }
        }
    }
}

// ---- Through the table manager ---------------------------------------------------------------

TEST_F(PointsTableTest, TheTableManagerBuildsByPointsInTheOrderTheSchemeStores)
{
    struct Case {
        uint8_t storedOrder;
        uint8_t bestLapsMode;
        std::vector<uint16_t> points; // of the drivers in finishing order
        std::vector<int> ranking;
    } cases[] = {
        {0, 0, {1, 2, 3}, {0, 1, 2}}, // ascending: fewer is better
        {1, 0, {3, 2, 1}, {0, 1, 2}}, // descending: more is better
        {1, 1, {3, 2, 1}, {0, 1, 2}}, // rated by best laps
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.storedOrder) << "/" << int(c.bestLapsMode));
        Restart();
        const auto drivers = Field(3);
        for (int i = 0; i < 3; ++i) {
            Result(drivers[size_t(i)], kQualy, 1).BestNTime().SetMilliseconds(uint32_t(60000 + i));
            Result(drivers[size_t(i)], kQualy, 1).SetBestNNumber(5);
        }
        TQOR_PhaseScheme &scheme = PointsScheme(kQualy, c.storedOrder, 1, 1);
        scheme.SetRatingCode(c.bestLapsMode);
        scheme.SetBestLapsCount(5);
        TRace_TableManager manager(*config_, pointSchemes_.get());
        ASSERT_TRUE(manager.BuildQualyTable(&Section()));
        EXPECT_EQ(HeatPoints(drivers, 1), c.points);
        std::vector<TQOR_UserAdds *> expected;
        for (int i : c.ranking)
            expected.push_back(drivers[size_t(i)]);
        EXPECT_EQ(Ranking(kQualy), expected);
    }
}

} // namespace
