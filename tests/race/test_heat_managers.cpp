// The practice, training and qualifying managers on a real event database:
// passings found by transponder, by club transponder number or made into
// drivers on the fly, the start modes that start the group's clocks, and the
// order of the grid by race state, best-laps mode and start-order mode.

#include "model/StartOrder.h"
#include "model/Transponder.h"
#include "race/TxManager.h"

#include "RaceEngineFixture.h"
#include "RacePhases.h"

#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TRaceState::rsAborted;
using TRaceState::rsFinalized;
using TRaceState::rsIdle;
using TRaceState::rsInterrupted;
using TRaceState::rsPrepared;
using TRaceState::rsRaceOver;
using TRaceState::rsStarted;
using TRaceState::rsUndefined;

// Builds a section with drivers, starts a heat, feeds passings to its manager and then checks
// results, clocks, grid order, posted messages and database rows. Two times run side by side: the
// milliseconds given to a passing decide laps and clock offsets, while advancing the simulated
// clock moves the present moment and lets timers fire, so tests that need both move both. The
// group and its heat have to be set up before a passing is sent or the display refreshed. Two
// further fixtures build on this one, adding a set of club transponders or a heat with ready-made
// results for the ordering tests.
class HeatManagerTest : public TRaceEngineFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, then its texts are replaced, so the tests can compare
        // whole messages. The keys are hexadecimal: 0x520E is the text 21006 named further down.
        TRaceEngineFixture::SetUp();
        // The English texts of the managers' messages.
        engineServices_.texts = TMapTexts({
            {0x2B01, QStringLiteral("%s has 2 active Transponders:\n\nTX1: %s\nTX2: %s")},
            {0x2B02, QStringLiteral("Attention:\nYour ClubTransponder Set is set to active and Pilot %s is counting "
                                    "with his temporary Transponder (%s)!")},
            {0x520E, QStringLiteral("The club transponder %s has no driver in this group.")},
            {0x2B1F, QStringLiteral("Transponder %s is not counted in this heat: the group is full (%d drivers).")},
        });
    }
    // The system messages posted with the manager's title.
    std::vector<TRecordedSystemMessages::TPost> Messages(const QString &title) const
    {
        // Copies the posts whose title matches exactly, in the order they were posted. Nothing
        // here empties the record, so counts add up over several heats of one test.
        std::vector<TRecordedSystemMessages::TPost> found;
        for (const auto &post : engineServices_.messages.posts)
            if (post.title == title)
                found.push_back(post);
        return found;
    }
    // The condition goes into the query as SQL; the default 1 is true for every row and so counts
    // the whole table.
    int StoredLaps(const QString &condition = QStringLiteral("1")) { return Rows(QStringLiteral("laps"), condition); }
};

// ---- Drivers made on the fly ----

TEST_F(HeatManagerTest, UnknownTransponderBecomesADriverInEveryStateButRaceOverAndIdle)
{
    // One race state and whether an unknown transponder may become a driver in it.
    struct TCase {
        TRaceState state;
        bool created;
    };
    const TCase cases[] = {{rsStarted, true},  {rsInterrupted, true}, {rsAborted, true}, {rsPrepared, true},
                           {rsRaceOver, false}, {rsFinalized, true},  {rsIdle, false},   {rsUndefined, true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.state));
        // Each state starts from a new section, or the driver made in the case before would still
        // be in the group and upset the count of 2 or 3.
        RestartSection();
        TQOR_Group &group = RaceGroups(TGroupType::gtPractice, {Racers(2)});
        StartHeat(TGroupType::gtPractice, 0);
        // Set after StartHeat, so that the state of the case is the one in force when the passing
        // arrives.
        raceManager_->SetRaceState(c.state);
        // The key counter belongs to the race manager and carries on from case to case, so the
        // checks compare against its value just before the passing.
        const int keyBefore = raceManager_->RaceConfig().DummyPilotKey;

        // The last argument is the car id; it comes back in the driver's name as 777/3 and as its
        // car id.
        TPassing passing = Pass(TGroupType::gtPractice, QStringLiteral("777"), 4000, 3);

        ASSERT_EQ(passing.driver != nullptr, c.created);
        EXPECT_EQ(group.GetParticipantCount(), c.created ? 3 : 2);
        if (!c.created) {
            // A refused passing must not use up a key either.
            EXPECT_EQ(raceManager_->RaceConfig().DummyPilotKey, keyBefore);
            continue;
        }
        TQOR_UserAdds *driver = passing.driver;
        EXPECT_EQ(group.GetParticipant(2), driver);
        ASSERT_NE(driver->GetUser(), nullptr);
        EXPECT_EQ(driver->GetUser()->GetLastName(), QStringLiteral("777/3"));
        EXPECT_EQ(driver->GetTransponder1(), QStringLiteral("777"));
        EXPECT_EQ(driver->GetCarId(1), 3);
        // The new key is the counter plus one, and it lies above 100000000. The same number serves
        // as the driver's pilot key.
        EXPECT_EQ(int(driver->GetKey()), keyBefore + 1);
        EXPECT_GT(driver->GetKey(), 100000000u);
        EXPECT_EQ(driver->GetPilotKey(TGroupType::gtPractice), driver->GetKey());
        // The driver joins behind the two already there, hence position 3.
        EXPECT_EQ(driver->GetPosition(TGroupType::gtPractice), 3);
        // Its result runs on the race manager and has the group's heat.
        EXPECT_EQ(ResultOf(driver).GetContext(), raceManager_.get());
        // The lap has to carry the keys of the new driver and of the group, not those of an
        // unknown pilot.
        EXPECT_EQ(passing.lap->GetPilotId(), driver->GetKey());
        EXPECT_EQ(passing.lap->GetGroupId(), group.GetKey());
        // Before the start it shows as a driver the manager placed.
        if (c.state == rsPrepared) {
            EXPECT_EQ(ResultOf(driver).GetDisplayState(), TCore_RaceResults::dsManager);
        }
        // The next passing of the transponder finds the driver made.
        TPassing next = Pass(TGroupType::gtPractice, QStringLiteral("777"), 9000, 3);
        // The driver is found by its transponder now, so the count stays at 3 instead of growing
        // with each passing.
        EXPECT_EQ(next.driver, driver);
        EXPECT_EQ(group.GetParticipantCount(), 3);
    }
}

TEST_F(HeatManagerTest, FullGroupRefusesAnUnknownTransponderOncePerHeat)
{
    // Fills the group to its limit, so that one more driver cannot be added.
    std::vector<TQOR_UserAdds *> thirty = Racers(TQOR_Group::kMaxDrivers);
    TQOR_Group &group = RaceGroups(kQualy, {thirty});
    StartHeat(kQualy, 0);
    const int keyBefore = raceManager_->RaceConfig().DummyPilotKey;
    const QString iniFile = programFolder_ + QStringLiteral("Config/Race/RaceConfig.ini");
    // Whether the configuration file exists is noted beforehand, because a key drawn for a driver
    // could cause it to be written; a refusal must leave that as it was.
    const bool iniBefore = QFile::exists(iniFile);

    // Three passings of the same stranger, 30 seconds apart, must lead to one message and not
    // three.
    for (uint32_t ms : {3000u, 33000u, 63000u}) {
        TPassing passing = Pass(kQualy, QStringLiteral("555"), ms);
        EXPECT_EQ(passing.driver, nullptr);
    }

    EXPECT_EQ(group.GetParticipantCount(), TQOR_Group::kMaxDrivers);
    EXPECT_EQ(raceManager_->RaceConfig().DummyPilotKey, keyBefore);
    EXPECT_EQ(QFile::exists(iniFile), iniBefore);
    // A passing that finds no driver leaves no row in the laps table.
    EXPECT_EQ(StoredLaps(), 0);
    const auto refusals = Messages(QStringLiteral("Qualy Race Manager"));
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_TRUE(refusals[0].text.contains(QStringLiteral("555")));
    // A known driver of the full group still counts.
    EXPECT_EQ(Pass(kQualy, Transponder(1), 4000).driver, thirty[0]);

    // The next heat asks again, once.
    StartHeat(kQualy, 0);
    // Starting a heat forgets which transponders were refused. Two more passings bring one more
    // message, so the total is 2: one for each heat.
    Pass(kQualy, QStringLiteral("555"), 5000);
    Pass(kQualy, QStringLiteral("555"), 35000);
    EXPECT_EQ(Messages(QStringLiteral("Qualy Race Manager")).size(), 2u);
}

// ---- Club transponders ----

class HeatClubTransponderTest : public HeatManagerTest {
protected:
    void SetUp() override
    {
        HeatManagerTest::SetUp();
        set_ = std::make_unique<TQOR_TransponderSet>(*engine_);
        auto serie = std::make_unique<TQOR_TransponderSerie>(*engine_);
        // Makes the transponders C1 to C4 with car numbers 1 to 4. The car number is what leads a
        // club transponder to a place in the group.
        for (int number = 1; number <= 4; ++number) {
            auto transponder = std::make_unique<TQOR_Transponder>(*engine_);
            transponder->SetTxNumber(QStringLiteral("C%1").arg(number));
            transponder->SetCarNumber(uint16_t(number));
            serie->AddTransponder(std::move(transponder));
        }
        set_->AttachSerie(std::move(serie));
        // The manager is handed a plain pointer; the set stays owned by the fixture.
        txManager_.SetTransponderSet(set_.get());
        raceManager_->SetTxManager(&txManager_);
        raceManager_->RaceConfig().ClubTxEnabled = true;
    }
    // Declared before txManager_, so it is destroyed after the manager that points to it. Keep
    // this order.
    std::unique_ptr<TQOR_TransponderSet> set_;
    TCore_TxManager txManager_;
};

TEST_F(HeatClubTransponderTest, ClubNumberGoesToTheDriverAtThatPlaceOfTheGroup)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(3);
    TQOR_Group &group = RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);

    TPassing passing = Pass(kQualy, QStringLiteral("C2"), 5000);

    // Club numbers count from 1 and the vector from 0, so C2 belongs to drivers[1].
    EXPECT_EQ(passing.driver, drivers[1]);
    EXPECT_EQ(passing.clubNumber, 2);
    // The driver remembers the club transponder it is counting with; the warning about two
    // transponders rests on this value.
    EXPECT_EQ(drivers[1]->GetCurrentTransponder(), QStringLiteral("C2"));
    EXPECT_TRUE(Messages(QStringLiteral("Qualy Race Manager")).empty());

    // The same driver with another club transponder: warned of two.
    passing = Pass(kQualy, QStringLiteral("C2"), 9000);
    // Pretends the driver was last counted with C9, so that the next passing of C2 looks like a
    // second transponder. The two earlier passings of C2 gave no warning.
    drivers[1]->SetCurrentTransponder(QStringLiteral("C9"));
    passing = Pass(kQualy, QStringLiteral("C2"), 15000);
    const auto warnings = Messages(QStringLiteral("Qualy Race Manager"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].lifetimeMs, 5000);
    // TX1 is the transponder remembered so far, TX2 the one that just passed.
    EXPECT_EQ(warnings[0].text, QStringLiteral("Racer 2 has 2 active Transponders:\n\nTX1: C9\nTX2: C2"));

    // A number beyond the group: text 21006 and a driver made on the fly.
    passing = Pass(kQualy, QStringLiteral("C4"), 16000);
    // The number is still reported although the group has only three drivers and no place 4. The
    // name ends in 0 because the passing carried no car id.
    EXPECT_EQ(passing.clubNumber, 4);
    ASSERT_NE(passing.driver, nullptr);
    EXPECT_EQ(passing.driver->GetUser()->GetLastName(), QStringLiteral("C4/0"));
    EXPECT_EQ(group.GetParticipantCount(), 4);
    // The warning about two transponders and the text about the missing driver make 2.
    EXPECT_EQ(Messages(QStringLiteral("Qualy Race Manager")).size(), 2u);
}

TEST_F(HeatClubTransponderTest, TemporaryTransponderIsNamedWithThePersonsDisplayName)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    drivers[1]->SetTempTransponder(QStringLiteral("88"));
    RaceGroups(TGroupType::gtTraining, {drivers});
    StartHeat(TGroupType::gtTraining, 0);

    TPassing passing = Pass(TGroupType::gtTraining, QStringLiteral("88"), 5000);

    EXPECT_EQ(passing.driver, drivers[1]);
    // The temporary transponder is matched directly and not through the club set, so there is no
    // club number and -1 is given. The warning comes because the club set is enabled.
    EXPECT_EQ(passing.clubNumber, -1);
    const auto warnings = Messages(QStringLiteral("Training Race Manager"));
    ASSERT_EQ(warnings.size(), 1u);
    // This warning stays for 10 seconds, twice as long as the one about two transponders.
    EXPECT_EQ(warnings[0].lifetimeMs, 10000);
    EXPECT_EQ(warnings[0].text, QStringLiteral("Attention:\nYour ClubTransponder Set is set to active and Pilot Racer 2 "
                                               "is counting with his temporary Transponder (88)!"));
}

// ---- Start modes ----

TEST_F(HeatManagerTest, SingleStartStartsEveryClockAtTheFirstCountedLap)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(3);
    RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);
    TRace_HeatRaceManager &manager = HeatManager(kQualy);

    // The opening passing counts no lap, so it starts only this driver's own clock and leaves the
    // others waiting.
    Pass(kQualy, Transponder(1), 5000); // opens the driver's race
    EXPECT_FALSE(manager.IsActive());
    EXPECT_FALSE(ResultOf(drivers[1]).IsClockStarted());
    clock_.Advance(30000);
    Pass(kQualy, Transponder(1), 35000); // lap 1

    EXPECT_TRUE(manager.IsActive());
    EXPECT_EQ(ResultOf(drivers[0]).GetLaps(), 1u);
    // The offset is the time of the passing that closed lap 1, not the 5000 of the opening passing
    // nor the lap's length of 30000.
    EXPECT_EQ(manager.GetClockOffsetMs(), 35000);
    EXPECT_EQ(manager.GetClocksStartTime(), clock_.Now());
    for (TQOR_UserAdds *waiting : {drivers[1], drivers[2]}) {
        EXPECT_TRUE(ResultOf(waiting).IsClockStarted());
        EXPECT_EQ(ResultOf(waiting).GetTimeOffset(), 35000);
    }
    // Both passings are in the table with the driver's pilot row, the lap
    // with its grid position.
    EXPECT_EQ(StoredLaps(QStringLiteral("pilot_id = %1").arg(drivers[0]->GetPilotKey(kQualy))), 2);
    EXPECT_EQ(StoredLaps(QStringLiteral("valid_lap = 1 AND lap_position = 1")), 1);
    EXPECT_EQ(dispatcher_.loopsPassed, 2);
}

TEST_F(HeatManagerTest, StartPhaseEndStartsTheClocksOfWhoeverHasNotPassed)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    // The start delay has to be in the scheme before the heat starts, because StartHeat arms the
    // timer from it.
    scheme_->SetStartDelay(DurationFromSeconds(20));
    RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);
    ASSERT_TRUE(HeatManager(kQualy).StartPhaseTimer().IsEnabled());
    EXPECT_EQ(HeatManager(kQualy).StartPhaseTimer().GetInterval(), 20000u);
    Pass(kQualy, Transponder(1), 5000); // driver 1 opens its race
    // Noted before the clock moves, so that the results posted by the end of the phase can be told
    // from earlier ones.
    const size_t postsBefore = dispatcher_.groupResults.size();

    // Moves exactly the 20 seconds of the phase, which makes the timer fire.
    clock_.Advance(20000);

    EXPECT_FALSE(HeatManager(kQualy).StartPhaseTimer().IsEnabled());
    EXPECT_TRUE(ResultOf(drivers[1]).IsClockStarted());
    // A driver who has not passed by now is timed from the beginning of the heat, offset 0, while
    // driver 1 keeps the 5000 of its own opening passing.
    EXPECT_EQ(ResultOf(drivers[1]).GetTimeOffset(), 0);
    EXPECT_EQ(ResultOf(drivers[0]).GetTimeOffset(), 5000);
    EXPECT_GT(dispatcher_.groupResults.size(), postsBefore);
    // The first counted lap stops the start phase instead, had it come first.
    StartHeat(kQualy, 2);
    // Mode 2 has a start phase too, not only mode 0.
    EXPECT_TRUE(HeatManager(kQualy).StartPhaseTimer().IsEnabled());
    StartHeat(kQualy, 3);
    HeatManager(kQualy).SetActive(false);
    EXPECT_FALSE(HeatManager(kQualy).StartPhaseTimer().IsEnabled());
}

TEST_F(HeatManagerTest, DelayStartStartsTheClocksTheDelayAfterTheFirstCountedLap)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(3);
    Scheme(kQualy).SetDelayTime(DurationFromSeconds(30));
    RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 2);
    TRace_HeatRaceManager &manager = HeatManager(kQualy);

    Pass(kQualy, Transponder(1), 5000);
    clock_.Advance(20000);
    Pass(kQualy, Transponder(1), 25000); // lap 1 arms the delay
    const QDateTime lapOne = clock_.Now();

    // Lap 1 only arms the delay. The manager becomes active when the delay has run out, although
    // the offset and start time are already fixed.
    EXPECT_FALSE(manager.IsActive());
    EXPECT_TRUE(manager.DelayTimer().IsEnabled());
    EXPECT_EQ(manager.DelayTimer().GetInterval(), 30000u);
    // The passing time of lap 1 plus the delay: 25000 + 30000 = 55000.
    EXPECT_EQ(manager.GetClockOffsetMs(), 25000 + 30000);
    EXPECT_EQ(manager.GetClocksStartTime(), lapOne.addSecs(30));
    EXPECT_FALSE(ResultOf(drivers[1]).IsClockStarted());
    // Another lap one of another driver does not arm it again.
    Pass(kQualy, Transponder(2), 26000);
    clock_.Advance(2000);
    Pass(kQualy, Transponder(2), 28000);
    // Armed again at 28000, the offset would have become 58000.
    EXPECT_EQ(manager.GetClockOffsetMs(), 55000);

    // Two seconds went by since lap 1, so this brings the total to 29999 ms, one short of the
    // delay.
    clock_.Advance(27999); // the delay ends 30 s after lap 1
    EXPECT_FALSE(ResultOf(drivers[2]).IsClockStarted());
    clock_.Advance(1);
    EXPECT_TRUE(manager.IsActive());
    EXPECT_FALSE(manager.DelayTimer().IsEnabled());
    EXPECT_TRUE(ResultOf(drivers[2]).IsClockStarted());
    // Driver 3 never passed and gets the common offset. Driver 1 opened its race itself and keeps
    // 5000.
    EXPECT_EQ(ResultOf(drivers[2]).GetTimeOffset(), 55000);
    EXPECT_EQ(ResultOf(drivers[0]).GetTimeOffset(), 5000);
}

TEST_F(HeatManagerTest, IntervalStartLeavesEveryDriverItsOwnClock)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 3);

    Pass(kQualy, Transponder(1), 5000);
    clock_.Advance(30000);
    Pass(kQualy, Transponder(1), 35000);

    EXPECT_EQ(ResultOf(drivers[0]).GetLaps(), 1u);
    // In this mode a counted lap does not set off the group's clocks, so the manager stays
    // inactive and driver 2 waits for its own first passing at 40000.
    EXPECT_FALSE(HeatManager(kQualy).IsActive());
    EXPECT_FALSE(ResultOf(drivers[1]).IsClockStarted());
    EXPECT_FALSE(HeatManager(kQualy).StartPhaseTimer().IsEnabled());
    Pass(kQualy, Transponder(2), 40000);
    EXPECT_EQ(ResultOf(drivers[1]).GetTimeOffset(), 40000);
}

TEST_F(HeatManagerTest, DriverMadeOnTheFlyJoinsTheRunningClocks)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0, 300);
    Pass(kQualy, Transponder(1), 5000);
    clock_.Advance(30000);
    Pass(kQualy, Transponder(1), 35000);
    clock_.Advance(10000);

    TPassing passing = Pass(kQualy, QStringLiteral("4711"), 45000);

    ASSERT_NE(passing.driver, nullptr);
    EXPECT_TRUE(ResultOf(passing.driver).IsClockStarted());
    // The clocks have been running since lap 1 at 35000, and the newcomer takes that offset, not
    // the 45000 of its own passing.
    EXPECT_EQ(ResultOf(passing.driver).GetTimeOffset(), 35000);
    // The main window is told the new driver's car number, for its panel.
    EXPECT_EQ(dispatcher_.added, (std::vector<uint32_t>{3}));
}

// ---- The order of the grid ----

class GridOrderTest : public HeatManagerTest {
protected:
    // Three drivers; in heat `heat` of the qualifying: driver 0 drove 3
    // laps, driver 1 5 laps, driver 2 4 laps with the best best-N time.
    std::vector<TQOR_UserAdds *> Prepare(int heat, bool started)
    {
        std::vector<TQOR_UserAdds *> drivers = Racers(3);
        RaceGroups(kQualy, {drivers}, 3, heat);
        const uint32_t laps[] = {3, 5, 4};
        const uint32_t bestN[] = {60000, 59000, 50000};
        // The end times are equal, so laps alone decide the order by result: 1, 2, 0. The best-N
        // times give 2, 1, 0 instead, which lets a test see which of the two was used.
        for (int i = 0; i < 3; ++i) {
            TCore_RaceResults &result = ResultOf(drivers[size_t(i)]);
            result.SetLaps(laps[i]);
            result.EndTime().SetMilliseconds(100000);
            result.BestNTime().SetMilliseconds(bestN[i]);
        }
        // Marking the heat of one driver is enough for the whole group's heat to count as started.
        GroupHeatData(drivers[0], kQualy, heat).SetStarted(started);
        return drivers;
    }
    void Refresh(TRaceState state)
    {
        // The state is set on the race manager and also passed on, so that both agree during the
        // refresh.
        raceManager_->SetRaceState(state);
        HeatManager(kQualy).RefreshDisplay(state, false);
    }
};

TEST_F(GridOrderTest, StartedHeatRanksByResultOrBestN)
{
    std::vector<TQOR_UserAdds *> d = Prepare(1, true);
    Scheme(kQualy).SetRatingCode(0);
    Refresh(rsAborted);
    // By laps: 5, 4, 3.
    EXPECT_EQ(GridOrder(kQualy), (std::vector{d[1], d[2], d[0]}));
    Scheme(kQualy).SetRatingCode(1);
    Refresh(rsIdle);
    // By best-N time, shortest first: 50000, 59000, 60000.
    EXPECT_EQ(GridOrder(kQualy), (std::vector{d[2], d[1], d[0]}));
}

TEST_F(GridOrderTest, RunningHeatRanksByBestLapsMode)
{
    // The heat is not marked as started, so here the race state decides between ranking and start
    // order.
    std::vector<TQOR_UserAdds *> d = Prepare(1, false);
    struct TCase {
        uint8_t rating;
        TRaceState state;
        std::vector<int> order;
    };
    const TCase cases[] = {
        {2, rsStarted, {1, 2, 0}},     // laps only: by result
        {1, rsInterrupted, {2, 1, 0}}, // best N laps
        {0, rsRaceOver, {1, 2, 0}},    // laps and time: ranking mode 0, by result
        {2, rsPrepared, {0, 1, 2}},    // not running: start order
        {1, rsFinalized, {0, 1, 2}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.state));
        Scheme(kQualy).SetRatingCode(c.rating);
        Refresh(c.state);
        std::vector<TQOR_UserAdds *> expected;
        for (int i : c.order)
            expected.push_back(d[size_t(i)]);
        EXPECT_EQ(GridOrder(kQualy), expected);
    }
}

TEST_F(GridOrderTest, PreviousHeatOrdersFromHeatTwoOnAndTheCurrentHeatStaysSelected)
{
    // Heat 1 was run: driver 1 won, then 2, then 0.
    std::vector<TQOR_UserAdds *> d = Prepare(1, true);
    TQOR_Group &group = *Manager(kQualy).GetCurrentGroup();
    SelectHeat(group, kQualy, 2);
    // Ordering by the previous heat has to read the results of heat 1. The heat is kept here to
    // show that the refresh leaves heat 2 selected, for the group and for its drivers.
    TQOR_Heat *current = group.GetCurrentHeat();
    Scheme(kQualy).SetStartOrder(1);
    Refresh(rsPrepared);
    EXPECT_EQ(GridOrder(kQualy), (std::vector{d[1], d[2], d[0]}));
    EXPECT_EQ(group.GetCurrentHeat(), current);
    EXPECT_EQ(d[0]->GetCurrentHeat()->GetHeatNumber(), 2u);

    Scheme(kQualy).SetStartOrder(2);
    Refresh(rsIdle);
    // Mode 2 is the order of mode 1 turned round, so the winner of heat 1 starts last.
    EXPECT_EQ(GridOrder(kQualy), (std::vector{d[0], d[2], d[1]}));

    // In heat 1 neither changes the start order.
    SelectHeat(group, kQualy, 1);
    // Without clearing the mark, heat 1 would still count as run and could be ranked by its
    // results.
    GroupHeatData(d[0], kQualy, 1).SetStarted(false);
    Refresh(rsPrepared);
    EXPECT_EQ(GridOrder(kQualy), (std::vector{d[0], d[1], d[2]}));
}

TEST_F(GridOrderTest, StartOrderListMovesCarNumbersToTheirSlots)
{
    // QFile does not create missing folders, so the path must exist before the file is opened.
    QDir().mkpath(programFolder_ + QStringLiteral("Config/Race"));
    QFile file(programFolder_ + QStringLiteral("Config/Race/StartOrder.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The list names car numbers by slot: car 3 starts first, then 1, then 2, which gives drivers
    // 2, 0, 1. HeatIndex limits it to heat 1.
    file.write("[Reverse]\r\nActive=1\r\nHeatIndex=1\r\nStartOrder=3,1,2\r\n");
    // Closing flushes what was written; only then can Load read the whole file.
    file.close();
    raceManager_->StartOrders().Load();
    std::vector<TQOR_UserAdds *> d = Prepare(1, false);
    Scheme(kQualy).SetStartOrder(4);

    Refresh(rsPrepared);

    EXPECT_EQ(GridOrder(kQualy), (std::vector{d[2], d[0], d[1]}));
    // Another heat without a start order keeps the start positions.
    SelectHeat(*Manager(kQualy).GetCurrentGroup(), kQualy, 2);
    Refresh(rsPrepared);
    EXPECT_EQ(GridOrder(kQualy), (std::vector{d[0], d[1], d[2]}));
}

TEST_F(HeatManagerTest, ClassificationOrdersQualifyingHeatsByTrainingFirstThenQualifying)
{
    std::vector<TQOR_UserAdds *> d = Racers(3);
    // Training: driver 2 best, then 0, then 1.
    PlaceInGroups(TGroupType::gtTraining, {d}, 1);
    // The times are equal throughout, so the laps 12, 11 and 10 alone make the training
    // classification.
    Run(d[2], TGroupType::gtTraining, 1, 12, 300000);
    Run(d[0], TGroupType::gtTraining, 1, 11, 300000);
    Run(d[1], TGroupType::gtTraining, 1, 10, 300000);
    Scheme(TGroupType::gtTraining).SetHeatCount(1);
    TQOR_Group &group = RaceGroups(kQualy, {d}, 3, 1);
    Scheme(kQualy).SetStartOrder(5);
    raceManager_->SetRaceState(TRaceState::rsPrepared);

    HeatManager(kQualy).RefreshDisplay(TRaceState::rsPrepared, false);
    // Mode 5 in heat 1 has no qualifying result to go by and takes the training order.
    EXPECT_EQ(GridOrder(kQualy), (std::vector{d[2], d[0], d[1]}));

    // Heat 1 of the qualifying run: driver 1 best, then 2, then 0. From
    // heat 2 on its classification orders the start.
    Run(d[1], kQualy, 1, 13, 300000);
    // The qualifying order 1, 2, 0 differs from the training order 2, 0, 1, so the check shows
    // which classification was used.
    Run(d[2], kQualy, 1, 12, 300000);
    Run(d[0], kQualy, 1, 11, 300000);
    SelectHeat(group, kQualy, 2);
    for (uint8_t mode : {3, 5}) {
        SCOPED_TRACE(int(mode));
        Scheme(kQualy).SetStartOrder(mode);
        HeatManager(kQualy).RefreshDisplay(TRaceState::rsPrepared, false);
        EXPECT_EQ(GridOrder(kQualy), (std::vector{d[1], d[2], d[0]}));
    }
    // Mode 3 in heat 1 keeps the start order.
    SelectHeat(group, kQualy, 1);
    GroupHeatData(d[0], kQualy, 1).SetStarted(false);
    Scheme(kQualy).SetStartOrder(3);
    HeatManager(kQualy).RefreshDisplay(TRaceState::rsPrepared, false);
    EXPECT_EQ(GridOrder(kQualy), (std::vector{d[0], d[1], d[2]}));
}

TEST_F(HeatManagerTest, QualifyingOfAnotherRuleOrdersTheStartAndTheSectionKeepsItsRule)
{
    // The section's rule takes its start order from the qualifying
    // classification by the ranking-list rule, which rates best N laps.
    TTiedRule own(*engine_);
    TTiedRule ranking(*engine_);
    TQOR_RuleList rules(*engine_);
    // The list takes over the rules; the pointers it returns are valid as long as the list lives.
    TQOR_Rule *ownRule = rules.Add(std::move(own.rule));
    TQOR_Rule *rankingRule = rules.Add(std::move(ranking.rule));
    TQOR_H_Scheme &scheme = *ownRule->GetQualifyingScheme();
    scheme.SetStartOrder(3);
    scheme.SetRankingListMode(1);
    scheme.SetRankingListRuleId(rankingRule->GetKey());
    rankingRule->GetQualifyingScheme()->SetRatingCode(1);
    rankingRule->GetQualifyingScheme()->SetBestLapsCount(3);
    // Kept so that it can be put back at the end.
    TQOR_Rule *tiedRule = &Rule();
    Section().SetRule(ownRule);

    std::vector<TQOR_UserAdds *> d = Racers(3);
    TQOR_Group &group = RaceGroups(kQualy, {d}, 3, 1);
    // Heat 1: most laps driver 1, then 2, then 0; best N: 2, then 0, then 1.
    Run(d[1], kQualy, 1, 13, 300000, 20000, 60000);
    Run(d[2], kQualy, 1, 12, 300000, 20000, 50000);
    Run(d[0], kQualy, 1, 11, 300000, 20000, 55000);
    SelectHeat(group, kQualy, 2);

    HeatManager(kQualy).RefreshDisplay(TRaceState::rsPrepared, false);

    // By best-N time: 50000, 55000, 60000. The section's own rule would have ranked by laps, 1, 2,
    // 0, so this order proves that the other rule was applied.
    EXPECT_EQ(GridOrder(kQualy), (std::vector{d[2], d[0], d[1]}));
    EXPECT_EQ(Section().GetRule(), ownRule);
    // The same with the table refusing to store: the rule is back all the
    // same.
    RefuseUpdates(QStringLiteral("results"));
    // With 0 rows allowed, new results are refused as well as changed ones, so storing fails while
    // the other rule is in use.
    RefuseAfter(QStringLiteral("results"), 0);
    HeatManager(kQualy).RefreshDisplay(TRaceState::rsPrepared, false);
    EXPECT_EQ(Section().GetRule(), ownRule);
    // The list of rules ends with this test body, before the fixture is torn down, so the section
    // must not keep a pointer into it.
    Section().SetRule(tiedRule);
}

// ---- Storing ----

int CountCommit(void *count)
{
    // The pointer is the third argument given to sqlite3_commit_hook, the test's own counter.
    ++*static_cast<int *>(count);
    // SQLite turns the commit into a rollback if the hook returns anything but 0.
    return 0;
}

TEST_F(HeatManagerTest, EveryPassingCostsOneCommitAndAFailedInsertCountsNothing)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);
    int commits = 0;
    // Installed after the heat was prepared, so only commits made by passings are counted.
    sqlite3_commit_hook(Db().Handle(), &CountCommit, &commits);

    Pass(kQualy, Transponder(1), 5000);
    EXPECT_EQ(commits, 1);
    clock_.Advance(30000);
    Pass(kQualy, Transponder(1), 35000); // counted: the row and its position
    // The lap row and its position are written in one transaction; two separate writes would bring
    // the count to 3.
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(StoredLaps(QStringLiteral("valid_lap = 1 AND lap_position = 1")), 1);

    // The table refuses the next row: nothing counted, nothing escapes.
    RefuseAfter(QStringLiteral("laps"), 2);
    clock_.Advance(30000);
    TPassing refused;
    EXPECT_NO_THROW(refused = Pass(kQualy, Transponder(1), 65000));
    // The hook points to a local variable and the connection outlives it, so the hook is taken off
    // before the test ends.
    sqlite3_commit_hook(Db().Handle(), nullptr, nullptr);
    EXPECT_EQ(refused.driver, nullptr);
    EXPECT_EQ(ResultOf(drivers[0]).GetLaps(), 1u);
    // Still the end of lap 1, 35000 - 5000. The refused passing at 65000 would have made it 60000.
    EXPECT_EQ(ResultOf(drivers[0]).EndTime().GetMilliseconds(), 30000u);
    EXPECT_EQ(StoredLaps(), 2);
}

TEST_F(HeatManagerTest, BestNTimeIsKeptAtEveryPassingInBestLapsMode)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(1);
    Scheme(kQualy).SetRatingCode(1);
    Scheme(kQualy).SetBestLapsCount(2);
    RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);
    uint32_t at = 1000;
    Pass(kQualy, Transponder(1), at);
    for (uint32_t lap : {30000u, 28000u, 32000u}) {
        // Clock and passing time move by the same lap, giving passings at 1000, 31000, 59000 and
        // 91000.
        clock_.Advance(lap);
        at += lap;
        Pass(kQualy, Transponder(1), at);
    }
    EXPECT_EQ(ResultOf(drivers[0]).GetLaps(), 3u);
    // The best two of the three laps: 28000 + 30000.
    EXPECT_EQ(ResultOf(drivers[0]).BestNTime().GetMilliseconds(), 58000u);
}

TEST_F(HeatManagerTest, SaveHeatStoresEveryResultOrNone)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(3);
    TQOR_Group &group = RaceGroups(kQualy, {drivers}, 3, 2);
    Scheme(kQualy).SetBestLapsCount(3);
    StartHeat(kQualy, 0);
    Pass(kQualy, Transponder(1), 5000);
    clock_.Advance(30000);
    Pass(kQualy, Transponder(1), 35000);

    // A table that takes only two rows: the heat's results stay unstored.
    RefuseAfter(QStringLiteral("results"), 2);
    // The third of three results is refused, so the two rows already written must be rolled back
    // and the call reports failure.
    EXPECT_FALSE(HeatManager(kQualy).SaveHeat());
    EXPECT_EQ(Rows(QStringLiteral("results")), 0);
    // The keys have to go back to 0 with the rows, or a result would claim a row that does not
    // exist and the next save could not insert it.
    for (TQOR_UserAdds *driver : drivers)
        EXPECT_EQ(ResultOf(driver).GetKey(), 0u);
    Db().Exec(QStringLiteral("DROP TRIGGER refuse_results"));

    EXPECT_TRUE(HeatManager(kQualy).SaveHeat());
    EXPECT_FALSE(HeatManager(kQualy).IsActive());
    ASSERT_EQ(Rows(QStringLiteral("results")), 3);
    const uint32_t key = ResultOf(drivers[0]).GetKey();
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("group_id")), QString::number(group.GetKey()));
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("pilot_id")),
              QString::number(drivers[0]->GetPilotKey(kQualy)));
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("h_nr")), QStringLiteral("2"));
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_laps")), QStringLiteral("1"));
    // The number of best laps comes from the scheme, set to 3 above, even though only one lap was
    // driven.
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_besttime_n_nr")), QStringLiteral("3"));
    // Saved again: the same rows.
    EXPECT_TRUE(HeatManager(kQualy).SaveHeat());
    // Each result now has its key, so the second save updates its row instead of adding one.
    EXPECT_EQ(Rows(QStringLiteral("results")), 3);
}

TEST_F(HeatManagerTest, MarkFinishedClosesEveryResult)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);
    Pass(kQualy, Transponder(1), 5000);

    HeatManager(kQualy).MarkFinished();

    // Closes the result of driver 2 too, who never passed.
    for (TQOR_UserAdds *driver : drivers)
        EXPECT_TRUE(ResultOf(driver).IsClosed());
    clock_.Advance(30000);
    Pass(kQualy, Transponder(1), 35000);
    // With an open result this passing would have completed lap 1.
    EXPECT_EQ(ResultOf(drivers[0]).GetLaps(), 0u);
}

TEST_F(HeatManagerTest, DriversMadeOnTheFlyLeaveTheGroupWithTheRaceManager)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    TQOR_Group &group = RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);
    TQOR_UserAdds *made = Pass(kQualy, QStringLiteral("900"), 5000).driver;
    ASSERT_NE(made, nullptr);
    // Puts the driver into the classification as well, since it must vanish from there along with
    // the group and its ranking.
    Section().QualyClassification().Add(made);
    ASSERT_EQ(group.GetParticipantCount(), 3);

    raceManager_.reset();

    EXPECT_EQ(group.GetParticipantCount(), 2);
    // Compares the pointer only. The driver may be gone with the race manager and must not be read
    // any more.
    EXPECT_FALSE(group.GetRankingView().contains(made));
    EXPECT_EQ(Section().QualyClassification().Count(), 0);
}

} // namespace
