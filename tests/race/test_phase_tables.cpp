// The classification of practice, training and qualifying: the table
// manager's choice of build, the builds by counted heats, by laps and by best
// N laps, the best-heat punishments and their undoing, the wet rating, the
// collection of drivers and the failures a build reports.

#include "race/EngineServices.h"
#include "race/PhaseTable.h"
#include "race/TableManager.h"

#include "model/BestLapsTime.h"
#include "model/HeatOrder.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "model/Track.h"

#include "ClassificationFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TDrivers = std::vector<TQOR_UserAdds *>;

constexpr TGroupType kPhases[] = {TGroupType::gtPractice, TGroupType::gtTraining, TGroupType::gtQualy};

class PhaseTableTest : public TClassificationFixture {
protected:
    // The phase rated as asked, by counted heats unless told otherwise.
    void Rate(TGroupType phase, uint32_t counted, uint8_t bestLapsMode = 0, uint8_t usePoints = 0)
    {
        TQOR_PhaseScheme &scheme = Scheme(phase);
        scheme.SetCountedHeatCount(counted);
        scheme.SetRatingCode(bestLapsMode);
        scheme.SetUsePoints(usePoints);
    }
    bool Build(TGroupType phase, uint8_t scope = 0, uint8_t heat = 0)
    {
        TRace_TableManager manager(*config_, pointSchemes_.get());
        return manager.BuildPhaseTable(&Section(), phase, scope, heat);
    }
    static QString CountedText(const TQOR_UserAdds *driver, TGroupType phase)
    {
        return Figures(driver, phase).GetCountedHeatText();
    }
};

// ---- The table manager's choice ----

TEST_F(PhaseTableTest, TheSchemeChoosesTheBuildAndItsArguments)
{
    struct TCase {
        uint8_t mode, usePoints, pointOrder;
        TRace_PhaseBuild::Method method;
        uint8_t rating, order;
    };
    using M = TRace_PhaseBuild::Method;
    const TCase cases[] = {
        {0, 0, 0, M::CountedHeats, 0, 0}, {0, 1, 0, M::Points, 0, 1},   {0, 1, 1, M::Points, 0, 0},
        {1, 1, 2, M::Points, 1, 2},       {1, 0, 0, M::BestLaps, 0, 0}, {2, 0, 0, M::Laps, 0, 0},
        {2, 1, 0, M::Laps, 0, 0},         {2, 7, 9, M::Laps, 0, 0},     {0, 2, 0, M::None, 0, 0},
        {1, 1, 3, M::None, 0, 0},         {3, 0, 0, M::None, 0, 0},
    };
    for (const TCase &c : cases) {
        TQOR_H_Scheme scheme(*engine_);
        scheme.SetRatingCode(c.mode);
        scheme.SetUsePoints(c.usePoints);
        scheme.SetPointsOrder(c.pointOrder);
        scheme.SetCountedHeatCount(3);
        scheme.SetBestLapsCount(5);
        scheme.SetBestLapsConsecutive(1);
        const TRace_PhaseBuild build = TRace_PhaseBuild::Of(scheme);
        SCOPED_TRACE(testing::Message() << int(c.mode) << "/" << int(c.usePoints) << "/" << int(c.pointOrder));
        EXPECT_EQ(build.method, c.method);
        if (c.method == M::Points) {
            EXPECT_EQ(build.rating, c.rating);
            EXPECT_EQ(build.order, c.order);
        }
        EXPECT_EQ(build.counted, 3);
        EXPECT_EQ(build.n, 5);
        EXPECT_EQ(build.consecutive, 1);
    }
}

TEST_F(PhaseTableTest, NoSectionAndASectionWithoutGroupsBuildNothingAndSucceed)
{
    TRace_TableManager manager(*config_, pointSchemes_.get());
    EXPECT_TRUE(manager.BuildQualyTable(nullptr));
    Driver();
    for (TGroupType phase : kPhases) {
        Rate(phase, 2);
        EXPECT_TRUE(Build(phase));
        EXPECT_TRUE(Ranking(phase).empty());
    }
    EXPECT_TRUE(services_.messages.posts.empty());
}

TEST_F(PhaseTableTest, TheEngineServicesRebuildTheTableOfThePhaseAsked)
{
    TCore_MasterData masterData(*engine_);
    TRace_EngineServices engineServices(masterData, *config_);
    const TDrivers d = Drivers(2);
    PlaceInGroups(TGroupType::gtQualy, {{d[0], d[1]}}, 1);
    PlaceInGroups(TGroupType::gtTraining, {{d[0], d[1]}}, 1);
    Rate(TGroupType::gtQualy, 1);
    Rate(TGroupType::gtTraining, 1);
    Run(d[0], TGroupType::gtQualy, 1, 10, 300000);
    Run(d[1], TGroupType::gtQualy, 1, 11, 300000);
    Run(d[0], TGroupType::gtTraining, 1, 10, 300000);

    engineServices.RebuildTableAndReport(Section(), TGroupType::gtQualy);
    EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[1], d[0]}));
    EXPECT_TRUE(Ranking(TGroupType::gtTraining).empty());
    engineServices.RebuildTableAndReport(Section(), TGroupType::gtTraining);
    EXPECT_EQ(Ranking(TGroupType::gtTraining), (TDrivers{d[0]}));
}

TEST_F(PhaseTableTest, TheFinalTableBuildsTheQualifyingThroughTheManagerFirst)
{
    const TDrivers d = Drivers(2);
    PlaceInGroups(TGroupType::gtQualy, {{d[0], d[1]}}, 1);
    Rate(TGroupType::gtQualy, 1);
    Run(d[0], TGroupType::gtQualy, 1, 10, 300000);
    Run(d[1], TGroupType::gtQualy, 1, 11, 300000);
    Rule().GetFinalScheme()->SetFinalModeCode(0);

    TRace_TableManager manager(*config_, pointSchemes_.get());
    EXPECT_EQ(manager.BuildFinalTable(&Section()), TFinalTableResult::Built);
    EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[1], d[0]}));
    EXPECT_TRUE(manager.BuildTable(&Section(), TGroupType::gtFinal));
    EXPECT_TRUE(manager.BuildTable(nullptr, TGroupType::gtFinal));
}

// ---- By counted heats ----

TEST_F(PhaseTableTest, TheBestCountedHeatsCountInEveryPhaseAndTheRestShowInBrackets)
{
    for (TGroupType phase : kPhases) {
        SCOPED_TRACE(int(phase));
        Restart();
        const TDrivers d = Drivers(3);
        PlaceInGroups(phase, {{d[0], d[1]}, {d[2]}}, 3);
        Rate(phase, 2);
        // d0: 10, 12, 11 laps: heats 2 and 3 count (23 laps).
        Run(d[0], phase, 1, 10, 300000, 28000);
        Run(d[0], phase, 2, 12, 301000, 25000);
        Run(d[0], phase, 3, 11, 299000, 26000);
        // d1: 12 and 12 laps, faster: 24 laps ahead of everyone.
        Run(d[1], phase, 1, 12, 298000);
        Run(d[1], phase, 2, 12, 297000);
        // d2: 11 + 12 = 23 laps like d0, in less total time.
        Run(d[2], phase, 1, 11, 290000);
        Run(d[2], phase, 2, 12, 290000);

        ASSERT_TRUE(Build(phase));
        EXPECT_EQ(Ranking(phase), (TDrivers{d[1], d[2], d[0]}));
        const TQOR_ReportData &f = Figures(d[0], phase);
        EXPECT_EQ(f.GetLaps(), 23u);
        EXPECT_EQ(f.TotalTime().GetMilliseconds(), 600000u);
        EXPECT_EQ(f.BestTime().GetMilliseconds(), 25000u);
        EXPECT_EQ(f.GetPosition(), 3);
        EXPECT_EQ(CountedText(d[0], phase), QStringLiteral("<b>2</b>, <b>3</b> [1]"));
        EXPECT_EQ(f.GetHeatEntryCount(), 3);
        EXPECT_EQ(f.GetHeatEntry(0)->GetLaps(), 10u);
        EXPECT_EQ(Figures(d[1], phase).GetPosition(), 1);
        // The heat list keeps heat-number order; the heat order is best first.
        EXPECT_EQ(d[0]->GetPhaseHeats(phase)->Item(0)->GetHeatNumber(), 1u);
        EXPECT_EQ(d[0]->GetHeatOrder(phase).front()->GetHeatNumber(), 2u);
    }
}

TEST_F(PhaseTableTest, EqualFiguresGoByTheBestHeatThatDidNotCountThenKeepTheCollectedOrder)
{
    const TDrivers d = Drivers(4);
    PlaceInGroups(TGroupType::gtQualy, {{d[0], d[1], d[2], d[3]}}, 2);
    Rate(TGroupType::gtQualy, 1);
    // All: one counted heat of 10 laps in 5:00. d1's other heat has more
    // laps than d0's; d2 and d3 have no other heat.
    for (TQOR_UserAdds *driver : d)
        Run(driver, TGroupType::gtQualy, 1, 10, 300000);
    Run(d[0], TGroupType::gtQualy, 2, 8, 300000);
    Run(d[1], TGroupType::gtQualy, 2, 9, 300000);

    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[1], d[0], d[2], d[3]}));
}

TEST_F(PhaseTableTest, ByLapsTheTotalTimePlaysNoPartAndTheHeatsDecide)
{
    const TDrivers d = Drivers(2);
    PlaceInGroups(TGroupType::gtQualy, {{d[0], d[1]}}, 3);
    Rate(TGroupType::gtQualy, 2, 2);
    // Both 20 counted laps; d0 much faster. d1's third (rest) heat has more
    // laps, which decides before any time.
    Run(d[0], TGroupType::gtQualy, 1, 10, 200000);
    Run(d[0], TGroupType::gtQualy, 2, 10, 200000);
    Run(d[0], TGroupType::gtQualy, 3, 5, 200000);
    Run(d[1], TGroupType::gtQualy, 1, 10, 400000);
    Run(d[1], TGroupType::gtQualy, 2, 10, 400000);
    Run(d[1], TGroupType::gtQualy, 3, 7, 400000);

    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[1], d[0]}));
}

TEST_F(PhaseTableTest, ByLapsADriverWhoMissedAHeatStillSettlesAgainstOneWhoDroveIt)
{
    // Equal counted heats; d0 drove all five heats, d1 missed the fifth
    // (counted, never started). Heat by heat the rest heats have equal laps
    // until d1 runs out: d0's extra heat puts it ahead, whichever of the two
    // the comparison looks at first, so the ordering settles.
    const TDrivers d = Drivers(2);
    PlaceInGroups(TGroupType::gtQualy, {{d[1], d[0]}}, 5);
    Rate(TGroupType::gtQualy, 3, 2);
    for (TQOR_UserAdds *driver : d) {
        Run(driver, TGroupType::gtQualy, 1, 31, 300000);
        Run(driver, TGroupType::gtQualy, 2, 31, 300000);
        Run(driver, TGroupType::gtQualy, 3, 32, 300000);
    }
    // d0's first rest heat is the slower one: by that heat alone d1 would
    // go ahead, by d0's extra heat d0 does.
    Run(d[0], TGroupType::gtQualy, 4, 31, 302000);
    Run(d[1], TGroupType::gtQualy, 4, 31, 300000);
    Run(d[0], TGroupType::gtQualy, 5, 29, 300000);

    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[0], d[1]}));
}

TEST_F(PhaseTableTest, TheTrainingOfOneHeatAloneRanksThatHeat)
{
    const TDrivers d = Drivers(3);
    PlaceInGroups(TGroupType::gtTraining, {{d[0], d[1], d[2]}}, 2);
    Rate(TGroupType::gtTraining, 2);
    Run(d[0], TGroupType::gtTraining, 1, 20, 300000);
    Run(d[0], TGroupType::gtTraining, 2, 9, 300000);
    Run(d[1], TGroupType::gtTraining, 2, 10, 305000);
    Run(d[2], TGroupType::gtTraining, 2, 10, 301000);

    ASSERT_TRUE(Build(TGroupType::gtTraining, TableScope::kSingleHeat, 2));
    EXPECT_EQ(Ranking(TGroupType::gtTraining), (TDrivers{d[2], d[1], d[0]}));
    EXPECT_EQ(Figures(d[0], TGroupType::gtTraining).GetLaps(), 9u);
    EXPECT_EQ(CountedText(d[2], TGroupType::gtTraining), QStringLiteral("2"));
}

TEST_F(PhaseTableTest, HeatsUpToANumberCountOnlyThoseHeats)
{
    const TDrivers d = Drivers(2);
    PlaceInGroups(TGroupType::gtQualy, {{d[0], d[1]}}, 3);
    Rate(TGroupType::gtQualy, 2);
    // Heat 3 would put d1 ahead; up to heat 2 d0 leads.
    Run(d[0], TGroupType::gtQualy, 1, 10, 300000);
    Run(d[0], TGroupType::gtQualy, 2, 11, 300000);
    Run(d[1], TGroupType::gtQualy, 1, 10, 300000);
    Run(d[1], TGroupType::gtQualy, 2, 10, 300000);
    Run(d[1], TGroupType::gtQualy, 3, 15, 300000);
    // A build of all heats first leaves the heat orders best first.
    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[1], d[0]}));

    ASSERT_TRUE(Build(TGroupType::gtQualy, TableScope::kHeatsUpTo, 2));
    EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[0], d[1]}));
    EXPECT_EQ(Figures(d[1], TGroupType::gtQualy).GetLaps(), 20u);
    EXPECT_EQ(CountedText(d[0], TGroupType::gtQualy), QStringLiteral("<b>2</b>, <b>1</b>"));
}

// ---- Collection ----

TEST_F(PhaseTableTest, AnExcludedDriverStaysOnlyWithAPositionOfTheNextPhase)
{
    struct TCase {
        TGroupType phase;
        TGroupType next;
    };
    for (const TCase &c :
         {TCase{TGroupType::gtPractice, TGroupType::gtQualy}, TCase{TGroupType::gtQualy, TGroupType::gtFinal}}) {
        Restart();
        TQOR_UserAdds *kept = Driver(1, true);
        TQOR_UserAdds *dropped = Driver(2, true);
        TQOR_UserAdds *plain = Driver(3);
        PlaceInGroups(c.phase, {{kept, dropped, plain}}, 1);
        // Placing in the practice groups gave no qualifying position; only
        // `kept` gets one of the next phase.
        kept->SetGroupPosition(4, c.next);
        Rate(c.phase, 1);
        for (TQOR_UserAdds *driver : {kept, dropped, plain})
            Run(driver, c.phase, 1, 10, 300000);
        ASSERT_TRUE(Build(c.phase));
        EXPECT_EQ(Ranking(c.phase), (TDrivers{kept, plain})) << int(c.phase);
    }
}

TEST_F(PhaseTableTest, AVirtualSectionListsTheGroupMembersGroupByGroup)
{
    Section().SetVirtual(true);
    const TDrivers d = Drivers(3);
    // The participants' own order is d0, d1, d2; the groups hold d2, then
    // d1 and d0. Equal figures keep the order of collection.
    PlaceInGroups(TGroupType::gtQualy, {{d[2]}, {d[1], d[0]}}, 1);
    Rate(TGroupType::gtQualy, 1);
    for (TQOR_UserAdds *driver : d)
        Run(driver, TGroupType::gtQualy, 1, 10, 300000);
    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[2], d[1], d[0]}));

    Section().SetVirtual(false);
    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[0], d[1], d[2]}));
}

TEST_F(PhaseTableTest, DriversWithoutLapsAreListedOnlyWhenAllPilotsAreIncluded)
{
    for (bool includeAll : {false, true}) {
        Restart();
        config_->QualyIncludeAllPilots = includeAll;
        const TDrivers d = Drivers(3);
        PlaceInGroups(TGroupType::gtQualy, {{d[0], d[1], d[2]}}, 1);
        Rate(TGroupType::gtQualy, 1);
        Run(d[1], TGroupType::gtQualy, 1, 10, 300000);
        // d2 ran, but its heat does not count.
        Run(d[2], TGroupType::gtQualy, 1, 12, 300000, 0, 0, false);
        ASSERT_TRUE(Build(TGroupType::gtQualy));
        if (includeAll) {
            EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[1], d[0], d[2]}));
            EXPECT_EQ(Figures(d[0], TGroupType::gtQualy).GetLaps(), 0u);
            EXPECT_EQ(Figures(d[2], TGroupType::gtQualy).GetPosition(), 3);
        } else {
            EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[1]}));
        }
    }
}

// ---- Best-heat punishments ----

TEST_F(PhaseTableTest, AStruckBestHeatLeavesTheNextHeatsToCountBuildAfterBuild)
{
    const TDrivers d = Drivers(1);
    PlaceInGroups(TGroupType::gtQualy, {{d[0]}}, 3);
    Rate(TGroupType::gtQualy, 1);
    Run(d[0], TGroupType::gtQualy, 1, 10, 300000);
    Run(d[0], TGroupType::gtQualy, 2, 12, 300000);
    Run(d[0], TGroupType::gtQualy, 3, 11, 300000);
    Punish(*engine_, d[0], TGroupType::gtQualy, {PunishmentKind::kBestHeatStruck}, 1);

    for (int build = 0; build < 2; ++build) {
        ASSERT_TRUE(Build(TGroupType::gtQualy));
        EXPECT_EQ(Figures(d[0], TGroupType::gtQualy).GetLaps(), 11u) << build;
        EXPECT_EQ(CountedText(d[0], TGroupType::gtQualy), QStringLiteral("<b>3</b> [1]")) << build;
        EXPECT_TRUE(Heat(d[0], TGroupType::gtQualy, 2).GetStruck());
    }
}

TEST_F(PhaseTableTest, LapsAndTimeOnTheBestHeatAreGivenBackByWhatTheLastBuildApplied)
{
    const TDrivers d = Drivers(2);
    PlaceInGroups(TGroupType::gtQualy, {{d[0], d[1]}}, 2);
    Rate(TGroupType::gtQualy, 1);
    Run(d[0], TGroupType::gtQualy, 1, 12, 300000);
    Run(d[0], TGroupType::gtQualy, 2, 10, 300000);
    Run(d[1], TGroupType::gtQualy, 1, 11, 300000);
    TQOR_Participant &record = Punish(*engine_, d[0], TGroupType::gtQualy,
                                      {PunishmentKind::kLapsOnBestHeat, PunishmentKind::kTimeOnBestHeat}, 1, 2, 5);
    TQOR_LiveResult &best = Result(d[0], TGroupType::gtQualy, 1);

    // Two builds in a row: the best heat loses 2 laps and gains 5 s once.
    for (int build = 0; build < 2; ++build) {
        ASSERT_TRUE(Build(TGroupType::gtQualy));
        EXPECT_EQ(best.GetLaps(), 10u) << build;
        EXPECT_EQ(best.EndTime().GetMilliseconds(), 305000u) << build;
        EXPECT_EQ(Figures(d[0], TGroupType::gtQualy).GetLaps(), 10u) << build;
        EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[1], d[0]})) << build;
    }
    // The heat's end time written anew (a correction): it holds no added
    // time, so none is taken back, and the 5 s are added once.
    best.EndTime().SetMilliseconds(300000);
    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(best.EndTime().GetMilliseconds(), 305000u);
    // The amounts change: the next build gives back what was applied (2
    // laps, 5 s) and applies the new ones.
    record.SetLapsOnBestHeat(TGroupType::gtQualy, 1);
    record.SetTimeOnBestHeat(TGroupType::gtQualy, 1);
    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(best.GetLaps(), 11u);
    EXPECT_EQ(best.EndTime().GetMilliseconds(), 301000u);
    // Lifted: the figures of a clean build.
    record.SetPhasePunishment(TGroupType::gtQualy, 0);
    record.SetPunishment(0);
    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(best.GetLaps(), 12u);
    EXPECT_EQ(best.EndTime().GetMilliseconds(), 300000u);
    EXPECT_EQ(Figures(d[0], TGroupType::gtQualy).GetLaps(), 12u);
    EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[0], d[1]}));
    EXPECT_EQ(Heat(d[0], TGroupType::gtQualy, 1).GetLapsDeducted(), 0);
    EXPECT_EQ(Heat(d[0], TGroupType::gtQualy, 1).GetTimeAdded(), 0);
}

TEST_F(PhaseTableTest, MoreLapsOnTheBestHeatThanItHasDeductNothing)
{
    const TDrivers d = Drivers(1);
    PlaceInGroups(TGroupType::gtQualy, {{d[0]}}, 1);
    Rate(TGroupType::gtQualy, 1);
    Run(d[0], TGroupType::gtQualy, 1, 2, 60000);
    Punish(*engine_, d[0], TGroupType::gtQualy, {PunishmentKind::kLapsOnBestHeat}, 1, 3);
    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(Figures(d[0], TGroupType::gtQualy).GetLaps(), 2u);
    EXPECT_EQ(Heat(d[0], TGroupType::gtQualy, 1).GetLapsDeducted(), 0);
}

// ---- Best N laps ----

TEST_F(PhaseTableTest, ByBestLapsTheRequiredLapsComeBeforeAnyTime)
{
    const TDrivers d = Drivers(3);
    PlaceInGroups(TGroupType::gtQualy, {{d[0], d[1], d[2]}}, 2);
    Rate(TGroupType::gtQualy, 2, 1);
    Scheme(TGroupType::gtQualy).SetBestLapsCount(5);
    for (TQOR_UserAdds *driver : d)
        for (int heat = 1; heat <= 2; ++heat) {
            // The best-N times are up to date: nothing is loaded.
            Result(driver, TGroupType::gtQualy, heat).SetBestNNumber(5);
        }
    // d0: 5 + 5 best laps, slow; d1: 5 + 4, fast; d2: 5 + 5, slower.
    Run(d[0], TGroupType::gtQualy, 1, 6, 0, 0, 150000);
    Run(d[0], TGroupType::gtQualy, 2, 5, 0, 0, 150000);
    Run(d[1], TGroupType::gtQualy, 1, 5, 0, 0, 100000);
    Run(d[1], TGroupType::gtQualy, 2, 4, 0, 0, 80000);
    Run(d[2], TGroupType::gtQualy, 1, 8, 0, 0, 160000);
    Run(d[2], TGroupType::gtQualy, 2, 7, 0, 0, 160000);

    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(Ranking(TGroupType::gtQualy), (TDrivers{d[0], d[2], d[1]}));
    const TQOR_ReportData &f = Figures(d[0], TGroupType::gtQualy);
    EXPECT_TRUE(f.IsBestNFigures());
    EXPECT_EQ(f.GetLaps(), 10u);
    EXPECT_EQ(f.BestNTime().GetMilliseconds(), 300000u);
    EXPECT_EQ(f.Average().GetMilliseconds(), 30000u);
    EXPECT_EQ(Figures(d[1], TGroupType::gtQualy).GetLaps(), 9u);
}

// A driver with stored laps whose best-N time is outdated.
class BestLapsTableTest : public PhaseTableTest {
protected:
    static constexpr uint32_t kPilotRow = 77;

    TQOR_UserAdds *StoredDriver(const std::vector<uint32_t> &lapTimes)
    {
        TQOR_UserAdds *driver = Driver();
        PlaceInGroups(TGroupType::gtQualy, {{driver}}, 1);
        Rate(TGroupType::gtQualy, 1, 1);
        Scheme(TGroupType::gtQualy).SetBestLapsCount(2);
        TQOR_LiveResult &result = Result(driver, TGroupType::gtQualy, 1);
        result.SetGroupId(GroupOf(driver, TGroupType::gtQualy)->GetKey());
        // The driver's pilot row of the group, which the laps name.
        Db().Exec(QStringLiteral("INSERT INTO \"pilot\" (\"key\", \"group_id\", "
                                 "\"pilot_id\") VALUES (%1, %2, %3)")
                      .arg(kPilotRow + pilotRows_)
                      .arg(result.GetGroupId())
                      .arg(driver->GetKey()));
        result.SetPilotId(kPilotRow + pilotRows_++);
        result.SetHeatNumber(1);
        for (uint32_t time : lapTimes)
            StoreLapRow(*engine_, result.GetGroupId(), result.GetPilotId(), 1, false, true, time);
        Run(driver, TGroupType::gtQualy, 1, uint32_t(lapTimes.size()), 0);
        return driver;
    }

    uint32_t pilotRows_ = 0;
};

TEST_F(BestLapsTableTest, ARenewedBestNTimeCarriesTheTimePunishmentOnce)
{
    TQOR_UserAdds *driver = StoredDriver({30000, 29000, 31000});
    Punish(*engine_, driver, TGroupType::gtQualy, {PunishmentKind::kTimeOnBestHeat}, 1, 0, 4);
    TQOR_LiveResult &result = Result(driver, TGroupType::gtQualy, 1);
    for (int build = 0; build < 3; ++build) {
        // Outdated before every build (computed for another N): the time is
        // computed anew each time.
        result.SetBestNNumber(3);
        ASSERT_TRUE(Build(TGroupType::gtQualy));
        EXPECT_EQ(result.BestNTime().GetMilliseconds(), 59000u + 4000u) << build;
        EXPECT_EQ(Figures(driver, TGroupType::gtQualy).BestNTime().GetMilliseconds(), 63000u) << build;
    }
    EXPECT_EQ(result.GetBestNNumber(), 2);
    // The race engine writes the best-N time anew during a heat: the next
    // build finds no addition in it to take back.
    result.BestNTime().SetMilliseconds(59000);
    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(result.BestNTime().GetMilliseconds(), 63000u);
    // A build after the punishment was lifted gives the clean figure.
    driver->GetParticipant()->SetPunishment(0);
    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(result.BestNTime().GetMilliseconds(), 59000u);
}

TEST_F(BestLapsTableTest, TheTwoFirstLapRulesMeetOnlyUnderGroupStart)
{
    // The track says the first lap does not count in practice, training and
    // qualifying.
    scheme_->SetCountFirstLapQT(true);
    struct TCase {
        uint8_t startMode;
        uint32_t bestN;    // the best-N time: first lap out under group start only
        uint32_t bestLaps; // the best-N laps the table counts: first lap out
    };
    for (const TCase &c : {TCase{0, 59000, 2}, TCase{1, 61000, 2}}) {
        SCOPED_TRACE(int(c.startMode));
        Restart();
        Scheme(TGroupType::gtQualy).SetStartModeCode(c.startMode);
        TQOR_UserAdds *driver = StoredDriver({30000, 29000, 31000});
        Result(driver, TGroupType::gtQualy, 1).SetBestNNumber(0);
        ASSERT_TRUE(Build(TGroupType::gtQualy));
        const TQOR_ReportData &f = Figures(driver, TGroupType::gtQualy);
        EXPECT_EQ(f.BestNTime().GetMilliseconds(), c.bestN);
        EXPECT_EQ(f.GetLaps(), c.bestLaps);
    }
    // A heat of N laps: the table counts N - 1 best-N laps under any start
    // mode, so it falls short of the laps a best-N driver needs.
    Restart();
    Scheme(TGroupType::gtQualy).SetStartModeCode(0);
    TQOR_UserAdds *driver = StoredDriver({30000, 29000});
    Result(driver, TGroupType::gtQualy, 1).SetBestNNumber(0);
    ASSERT_TRUE(Build(TGroupType::gtQualy));
    EXPECT_EQ(Figures(driver, TGroupType::gtQualy).GetLaps(), 1u);
    EXPECT_EQ(Figures(driver, TGroupType::gtQualy).BestNTime().GetMilliseconds(), 59000u);
}

TEST_F(BestLapsTableTest, AFailedStoreOfABestNTimeFailsTheBuildAndSaysSo)
{
    TQOR_UserAdds *driver = StoredDriver({30000, 29000, 31000});
    Result(driver, TGroupType::gtQualy, 1).Insert();
    Result(driver, TGroupType::gtQualy, 1).SetBestNNumber(0);
    RefuseUpdates(QStringLiteral("results"));
    EXPECT_FALSE(Build(TGroupType::gtQualy));
    ASSERT_FALSE(services_.messages.posts.empty());
    EXPECT_EQ(services_.messages.posts.back().title, QStringLiteral("Report Manager"));
    EXPECT_EQ(services_.messages.posts.back().kind, int(smError));
}

// ---- Wet rating ----

TEST_F(PhaseTableTest, AnAllWetGroupMakesTheDryHeatsOfOtherGroupsNotCountForGood)
{
    for (TGroupType phase : {TGroupType::gtPractice, TGroupType::gtQualy}) {
        SCOPED_TRACE(int(phase));
        Restart();
        config_->WetRating = true;
        const TDrivers d = Drivers(2);
        PlaceInGroups(phase, {{d[0]}, {d[1]}}, 2);
        Rate(phase, 2);
        Run(d[0], phase, 1, 10, 300000);
        Run(d[1], phase, 1, 11, 300000);
        Run(d[1], phase, 2, 11, 300000);
        GroupHeatData(d[0], phase, 1).SetRating(1);

        ASSERT_TRUE(Build(phase));
        EXPECT_FALSE(GroupHeatData(d[1], phase, 1).IsCounted());
        EXPECT_FALSE(GroupHeatData(d[1], phase, 2).IsCounted());
        EXPECT_FALSE(Heat(d[1], phase, 1).GetCounted());
        EXPECT_TRUE(GroupHeatData(d[0], phase, 1).IsCounted());
        EXPECT_NE(GroupHeatData(d[1], phase, 1).GetKey(), 0u);
        ASSERT_EQ(services_.heatStateChanges.size(), 1u);
        EXPECT_EQ(services_.heatStateChanges[0], std::make_pair(Section().GetKey(), phase));
        EXPECT_EQ(Ranking(phase), (TDrivers{d[0]}));

        // The group ran dry in the end: its heats stay not counted.
        GroupHeatData(d[0], phase, 1).SetRating(0);
        services_.heatStateChanges.clear();
        ASSERT_TRUE(Build(phase));
        EXPECT_FALSE(GroupHeatData(d[1], phase, 1).IsCounted());
        EXPECT_TRUE(services_.heatStateChanges.empty());
        services_.heatStateChanges.clear();
    }
}

} // namespace
