// The final manager on a real event database: lap limits by final level and
// by group letter, the rows a main final lists, the start phase that starts
// the clocks of a delay-start final, the results stored by final mode, and a
// driver made on the fly with the heats and the pilot row of its final.

#include "model/phases/FinalManager.h"
#include "model/FinalScheme.h"
#include "model/Heat.h"
#include "race/FinalRaceManager.h"

#include "RaceEngineFixture.h"
#include "RacePhases.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using TRaceState::rsPrepared;
using TRaceState::rsStarted;

constexpr uint8_t kLetterA = 0;
constexpr uint8_t kLetterB = 1;
constexpr uint8_t kLetterC = 2;

// The stored f_finalmode of each final mode (the builder's modes 1 and 2 are
// stored the other way round).
constexpr uint8_t kLevelFinals = 0;
constexpr uint8_t kAbcMixFinals = 2;
constexpr uint8_t kLetterFinals = 1;
constexpr uint8_t kNoFinals = 3;

class FinalManagerTest : public TRaceEngineFixture {
protected:
    void SetUp() override
    {
        TRaceEngineFixture::SetUp();
        // Laps by level: main 20, 1/2 15, 1/4 12, own finals (up to 1/8) 10,
        // mixed 8; final heats: finals up to B 30 laps, mix finals 25.
        Final().SetUntilWhichFinal(0);
        Final().SetMaxLapCounts({20, 15, 12, 10, 8});
        Final().SetExtMaxLaps(30, 25);
        Final().SetUntilMixFinal(QStringLiteral("B"));
        Final().SetHeatCounts({3, 3, 3, 3, 3});
        Final().SetTrainingFlags({true, true, true, true, true});
        Final().SetExtFinalHeats(3, 2);
        Final().SetExtMixHeats(2, 1);
    }

    TQOR_F_Scheme &Final() const { return *Rule().GetFinalScheme(); }
    TRace_FinalRaceManager &Finals() const { return raceManager_->FinalManager(); }
    static uint32_t PilotRow(const TQOR_UserAdds *driver) { return 7000 + driver->GetKey(); }

    // A final group of the level and letter with the drivers (each with its
    // pilot row of that final), its heats by the final scheme, heat `heat`
    // of the kind selected; the section runs it as its current final.
    TQOR_Group &RunFinal(uint8_t finalModeCode, uint32_t level, uint8_t letter,
                         const std::vector<TQOR_UserAdds *> &drivers, int heat = 1, int kind = HeatKind::kRace)
    {
        Final().SetFinalModeCode(finalModeCode);
        auto made = std::make_unique<TQOR_Group>(*engine_);
        made->SetRaceType(kFinal);
        made->SetFinalLevel(level);
        made->SetLetterIndex(letter);
        made->SetKey(nextGroupKey_++);
        TRace_FinalManager &finals = Section().GetFinalManager();
        TQOR_Group &group = *finals.AddLoadedGroup(std::move(made));
        group.SetSection(&Section());
        group.SetTrack(track_.get());
        for (TQOR_UserAdds *driver : drivers) {
            group.AppendParticipant(driver, true);
            driver->SetPilotKeyFull(PilotRow(driver), level, kFinal, letter);
        }
        Section().CreateFinalHeatsOfGroup(group);
        group.SelectFinalHeat(heat, kind);
        Section().SelectRaceType(kFinal);
        finals.SetCurrentGroup(&group);
        if (raceManager_->GetSectionManager().IndexOf(&Section()) < 0)
            raceManager_->GetSectionManager().AddSection(&Section());
        raceManager_->GetSectionManager().SetActiveSection(Section().GetKey());
        Finals().SetSection(&Section());
        return group;
    }

    // The race is started in the start mode: every driver's result is
    // prepared for a heat of raceSeconds.
    void StartFinal(uint8_t startMode, uint8_t endMode = 0, uint32_t raceSeconds = 300)
    {
        Final().SetStartModeCode(startMode);
        Final().SetEndModeCode(endMode);
        raceManager_->SetStartMode(startMode);
        raceManager_->SetRaceTimes(raceSeconds, raceSeconds, endMode);
        raceManager_->SetRaceState(rsStarted);
        Finals().SetActive(false);
        Finals().PrepareHeat(raceSeconds, startMode, endMode, clock_.Now());
    }

    TPassing PassFinal(const QString &transponder, uint32_t ms)
    {
        TPassing passing;
        passing.lap = std::make_unique<TQOR_Lap>(*engine_);
        passing.lap->SetTxNr(transponder);
        passing.lap->SetLapTime(ms);
        passing.driver = Finals().AddPassing(*passing.lap, raceManager_->GetRaceState(), passing.clubNumber);
        return passing;
    }

    uint32_t nextGroupKey_ = 900;
};

// ---- Lap limit and rows ----

TEST_F(FinalManagerTest, LapLimitComesFromTheLevelOrTheLetterByFinalMode)
{
    struct TCase {
        const char *name;
        uint8_t modeCode;
        uint32_t level;
        uint8_t letter;
        uint16_t laps;
    };
    const TCase cases[] = {
        {"main final", kLevelFinals, 1, kLetterA, 20},
        {"1/2 final", kLevelFinals, 2, kLetterB, 15},
        {"1/4 final", kLevelFinals, 4, kLetterA, 12},
        {"own 1/8 final", kLevelFinals, 8, kLetterC, 10},
        {"mixed 1/16 final", kLevelFinals, 16, kLetterA, 8},
        {"ABC mix by level too", kAbcMixFinals, 2, kLetterA, 15},
        {"final heats: a final", kLetterFinals, 0, kLetterA, 30},
        {"final heats: the last final", kLetterFinals, 0, kLetterB, 30},
        {"final heats: a mix final", kLetterFinals, 0, kLetterC, 25},
        {"no finals", kNoFinals, 1, kLetterA, 0},
    };
    for (const TCase &c : cases) {
        TQOR_Group &group = RunFinal(c.modeCode, c.level, c.letter, {});
        EXPECT_EQ(Finals().LapLimit(group), c.laps) << c.name;
    }
}

TEST_F(FinalManagerTest, LapLimitOfTheLetterEndsTheDriversLapFinal)
{
    // A mix final of the final heats ends after 25 laps; the lap limit goes
    // to the driver's result when the heat is prepared.
    Final().SetExtMaxLaps(30, 2);
    std::vector<TQOR_UserAdds *> drivers = Racers(1);
    RunFinal(kLetterFinals, 0, kLetterC, drivers);
    StartFinal(0, 1);

    PassFinal(Transponder(1), 1000); // opens the driver's race
    clock_.Advance(30000);
    PassFinal(Transponder(1), 31000);
    EXPECT_FALSE(ResultOf(drivers[0]).IsFinished());
    clock_.Advance(30000);
    PassFinal(Transponder(1), 61000);

    EXPECT_EQ(ResultOf(drivers[0]).GetLaps(), 2u);
    EXPECT_TRUE(ResultOf(drivers[0]).IsFinished());
    EXPECT_EQ(dispatcher_.finished, (std::vector<uint32_t>{1}));
}

TEST_F(FinalManagerTest, MainFinalListsItsListedCountOfRows)
{
    // The warm-up of a main final lists only its direct qualifiers; its race
    // heats and the warm-up of a lower final list every driver.
    Final().SetDirectEntries({2, 0, 0, 0, 0});
    Final().SetTrainingFinalAMode(0);
    struct TCase {
        const char *name;
        uint32_t level;
        int kind;
        int rows;
    };
    const TCase cases[] = {
        {"main final, warm-up", 1, HeatKind::kWarmUp, 2},
        {"main final, race heat", 1, HeatKind::kRace, 4},
        {"1/2 final, warm-up", 2, HeatKind::kWarmUp, 4},
    };
    for (const TCase &c : cases) {
        std::vector<TQOR_UserAdds *> drivers = Racers(4);
        TQOR_Group &group = RunFinal(kLevelFinals, c.level, kLetterA, drivers, 1, c.kind);
        ASSERT_NE(group.GetCurrentHeat(), nullptr) << c.name;
        Finals().RefreshDisplay(rsPrepared, false);
        ASSERT_EQ(Finals().Grid().RowCount(), c.rows) << c.name;
        EXPECT_EQ(Finals().Grid().Row(0).driver, drivers[0]) << c.name;
    }
}

TEST_F(FinalManagerTest, FinalHeatsFromHeatTwoStartInThePreviousHeatsOrder)
{
    struct TCase {
        const char *name;
        uint8_t modeCode;
        uint8_t startOrder;
        int heat;
        std::vector<int> order; // drivers by index, top row first
    };
    // Heat 1 ended with driver 2 ahead of driver 0 ahead of driver 1.
    const TCase cases[] = {
        {"final heats, previous heat's order", kLetterFinals, 1, 2, {2, 0, 1}},
        {"final heats, start positions", kLetterFinals, 0, 2, {0, 1, 2}},
        {"by level: no start-order setting", kLevelFinals, 1, 2, {0, 1, 2}},
    };
    for (const TCase &c : cases) {
        Final().SetExtStartOrder(c.startOrder);
        std::vector<TQOR_UserAdds *> drivers = Racers(3);
        TQOR_Group &group = RunFinal(c.modeCode, c.modeCode == kLetterFinals ? 0 : 2, kLetterA, drivers, 1);
        const uint32_t laps[] = {4, 3, 5};
        for (size_t i = 0; i < drivers.size(); ++i) {
            ResultOf(drivers[i]).SetLaps(laps[i]);
            ResultOf(drivers[i]).EndTime().SetMilliseconds(300000);
        }
        group.GetCurrentHeat()->GetHeatData()->SetStarted(true);
        group.SelectFinalHeat(c.heat, HeatKind::kRace);
        TQOR_Heat *current = group.GetCurrentHeat();
        ASSERT_NE(current, nullptr) << c.name;

        Finals().RefreshDisplay(rsPrepared, false);

        std::vector<TQOR_UserAdds *> expected;
        for (int index : c.order)
            expected.push_back(drivers[size_t(index)]);
        std::vector<TQOR_UserAdds *> shown;
        for (const TRace_GridRow &row : Finals().Grid().Rows())
            shown.push_back(row.driver);
        EXPECT_EQ(shown, expected) << c.name;
        // The heat being prepared stays selected, for the group and its
        // drivers.
        EXPECT_EQ(group.GetCurrentHeat(), current) << c.name;
        EXPECT_EQ(drivers[0]->GetCurrentHeat()->GetHeatNumber(), uint32_t(c.heat)) << c.name;
    }
}

TEST_F(FinalManagerTest, PositionsAreRenumberedOnlyBeforeTheRace)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    RunFinal(kLevelFinals, 2, kLetterA, drivers);
    drivers[0]->SetGroupPosition(7, kFinal);

    Finals().RefreshDisplay(rsStarted, false);
    EXPECT_EQ(drivers[0]->GetGroupPosition(kFinal), 7);
    Finals().RefreshDisplay(rsPrepared, false);
    EXPECT_EQ(drivers[0]->GetGroupPosition(kFinal), 1);
    EXPECT_EQ(drivers[1]->GetGroupPosition(kFinal), 2);
}

TEST_F(FinalManagerTest, WithoutFinalsTheGridShowsTheGroupByStartPosition)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(3);
    TQOR_Group &group = RunFinal(kNoFinals, 1, kLetterA, drivers);
    ASSERT_EQ(group.GetCurrentHeat(), nullptr);
    group.MoveParticipant(2, 0, false);

    Finals().RefreshDisplay(rsStarted, false);

    ASSERT_EQ(Finals().Grid().RowCount(), 3);
    EXPECT_EQ(Finals().Grid().Row(0).driver, drivers[2]);
    EXPECT_EQ(Finals().Grid().Row(1).driver, drivers[0]);
}

// ---- Start modes ----

TEST_F(FinalManagerTest, DelayStartStartsTheOtherClocksWhenTheStartPhaseEnds)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(3);
    scheme_->SetStartDelay(DurationFromSeconds(60));
    RunFinal(kLevelFinals, 1, kLetterA, drivers);
    StartFinal(2);
    ASSERT_TRUE(Finals().StartPhaseTimer().IsEnabled());

    PassFinal(Transponder(1), 5000);
    clock_.Advance(20000);
    PassFinal(Transponder(1), 25000); // lap 1: the planned start is now

    EXPECT_EQ(ResultOf(drivers[0]).GetLaps(), 1u);
    EXPECT_FALSE(Finals().DelayTimer().IsEnabled());
    EXPECT_EQ(Finals().GetClocksStartTime(), clock_.Now());
    EXPECT_EQ(Finals().GetClockOffsetMs(), 25000);
    clock_.Advance(39999);
    EXPECT_FALSE(ResultOf(drivers[1]).IsClockStarted());
    EXPECT_FALSE(ResultOf(drivers[2]).IsClockStarted());

    clock_.Advance(1); // the start phase ends 60 s after the heat start
    EXPECT_FALSE(Finals().StartPhaseTimer().IsEnabled());
    for (TQOR_UserAdds *waiting : {drivers[1], drivers[2]}) {
        EXPECT_TRUE(ResultOf(waiting).IsClockStarted());
        EXPECT_EQ(ResultOf(waiting).GetTimeOffset(), 0);
    }
    EXPECT_EQ(ResultOf(drivers[0]).GetTimeOffset(), 5000);
}

TEST_F(FinalManagerTest, DriversKeepTheAfterTimeOfTheHeatsFinalMode)
{
    // The final heats run the after time of their own setting, as the race
    // clock does: a driver's finishing passing 10 s after its race time
    // counts under their 30 s, not under the 5 s of the finals by level.
    Final().SetAfterTime(DurationFromSeconds(5));
    Final().SetExtAfterTime(DurationFromSeconds(30));
    std::vector<TQOR_UserAdds *> drivers = Racers(1);
    RunFinal(kLetterFinals, 0, kLetterA, drivers);
    StartFinal(0, 0, 60);

    clock_.Advance(1000);
    PassFinal(Transponder(1), 1000); // opens the driver's race
    clock_.Advance(30000);
    PassFinal(Transponder(1), 31000);
    clock_.Advance(30000);
    ResultOf(drivers[0]).RaceTimeOver(); // the driver's race time ends
    clock_.Advance(10000);
    PassFinal(Transponder(1), 71000);

    EXPECT_EQ(ResultOf(drivers[0]).GetLaps(), 2u);
    EXPECT_TRUE(ResultOf(drivers[0]).IsFinished());
}

// ---- End of the heat ----

TEST_F(FinalManagerTest, SaveHeatStoresTheResultsByFinalMode)
{
    struct TCase {
        const char *name;
        uint8_t modeCode;
        uint8_t letter;
        int kind;
        int stored;        // rows of the heat in results
        int bestNCount;    // their r_besttime_n_nr
    };
    const TCase cases[] = {
        {"by level, race heat", kLevelFinals, kLetterA, HeatKind::kRace, 2, 0},
        {"by level, warm-up", kLevelFinals, kLetterA, HeatKind::kWarmUp, 2, 0},
        {"ABC mix", kAbcMixFinals, kLetterB, HeatKind::kRace, 2, 0},
        {"final heats: a final", kLetterFinals, kLetterB, HeatKind::kRace, 2, 2},
        {"final heats: a mix final", kLetterFinals, kLetterC, HeatKind::kRace, 2, 1},
        {"no finals", kNoFinals, kLetterA, HeatKind::kRace, 0, 0},
    };
    for (const TCase &c : cases) {
        std::vector<TQOR_UserAdds *> drivers = Racers(2);
        const uint32_t level = c.modeCode == kLetterFinals ? 0 : 1;
        TQOR_Group &group = RunFinal(c.modeCode, level, c.letter, drivers, 1, c.kind);
        // Without finals the group has no heats at all.
        ASSERT_EQ(group.GetCurrentHeat() != nullptr, c.modeCode != kNoFinals) << c.name;

        EXPECT_TRUE(Finals().SaveHeat()) << c.name;

        const int training = c.kind == HeatKind::kWarmUp ? 1 : 0;
        for (TQOR_UserAdds *driver : drivers)
            EXPECT_EQ(Rows(QStringLiteral("results"),
                           QStringLiteral("group_id = %1 AND pilot_id = %2 AND h_nr = 1 AND is_training = %3 AND "
                                          "r_besttime_n_nr = %4")
                               .arg(group.GetKey())
                               .arg(PilotRow(driver))
                               .arg(training)
                               .arg(c.bestNCount)),
                      c.stored / 2)
                << c.name;
        EXPECT_EQ(Rows(QStringLiteral("results"), QStringLiteral("group_id = %1").arg(group.GetKey())), c.stored)
            << c.name;
    }
}

// ---- Drivers made on the fly ----

TEST_F(FinalManagerTest, DriverMadeOnTheFlyGetsTheHeatsAndPilotRowOfItsFinal)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    // A 1/2 final B: a warm-up and three race heats; race heat 2 runs.
    TQOR_Group &group = RunFinal(kLevelFinals, 2, kLetterB, drivers, 2, HeatKind::kRace);
    StartFinal(0);

    TPassing passing = PassFinal(QStringLiteral("4711"), 5000);

    ASSERT_NE(passing.driver, nullptr);
    TQOR_UserAdds &made = *passing.driver;
    EXPECT_TRUE(group.ContainsParticipant(&made));
    const TQOR_FinalHeatList &heats = *made.GetFinalHeats();
    EXPECT_EQ(heats.GetHeatCountOfGroup(group.GetKey()), 4);
    ASSERT_NE(heats.FindHeat(group.GetKey(), 1, HeatKind::kWarmUp), nullptr);
    ASSERT_NE(made.GetCurrentHeat(), nullptr);
    EXPECT_EQ(made.GetCurrentHeat(), heats.FindHeat(group.GetKey(), 2, HeatKind::kRace));
    // Its laps go under the pilot row of the 1/2 final B, which is its key.
    EXPECT_NE(made.GetKey(), 0u);
    EXPECT_EQ(made.GetPilotKeyFull(2, kLetterB, kFinal), made.GetKey());
    EXPECT_EQ(made.GetPilotKey(kFinal), 0u);
    EXPECT_EQ(passing.lap->GetPilotId(), made.GetKey());
    EXPECT_EQ(Rows(QStringLiteral("laps"), QStringLiteral("pilot_id = %1 AND group_id = %2 AND h_nr = 2")
                                              .arg(made.GetKey())
                                              .arg(group.GetKey())),
              1);
    EXPECT_TRUE(ResultOf(&made).IsClockStarted());
}


// ---- A driver seated in two finals ----

// A driver moved up from a 1/2 final sits in it too, and his registration
// keeps one final position: that of whichever final numbered its drivers
// last. The final that runs names him by his seat in it all the same: in his
// live result (the number its finish is sent with), the grid and the laps
// sent to the clients.
TEST_F(FinalManagerTest, AMoverRacesUnderHisSeatInTheFinalThatRuns)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(3);
    TQOR_Group &group = RunFinal(kLevelFinals, 1, kLetterA, drivers);
    Finals().RefreshDisplay(rsPrepared, false); // the race window shows the final
    // The 1/2 final he came from numbers its drivers again: seat 5 there.
    drivers[2]->SetGroupPosition(5, kFinal);
    StartFinal(0);
    EXPECT_EQ(ResultOf(drivers[2]).GetCarNumber(), 3u);

    for (const uint32_t ms : {5000u, 25000u}) {
        auto lap = std::make_unique<TQOR_Lap>(*engine_);
        lap->SetTxNr(Transponder(3));
        lap->SetAMBIDSource(4);
        lap->SetLapTime(ms);
        clock_.Advance(ms - clock_.NowTick());
        lap->SetReceivingTime(clock_.Now());
        raceManager_->AddPassing(std::move(lap));
    }
    ASSERT_FALSE(dispatcher_.laps.empty());
    EXPECT_EQ(dispatcher_.laps.back().carNumber, 3u);

    Finals().RefreshDisplay(rsStarted, false);
    const int row = static_cast<int>(group.GetRankingView().indexOf(drivers[2]));
    ASSERT_GE(row, 0);
    EXPECT_EQ(Finals().Grid().Row(row).driver, drivers[2]);
    EXPECT_EQ(Finals().Grid().Row(row)[TGridColumn::VehicleNr].toInt(), 3);
}

} // namespace
