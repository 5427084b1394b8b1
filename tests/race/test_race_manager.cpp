// The race manager: the heat's state machine on its clock and timers,
// closing and aborting a heat with what they store, the race clock's modes
// the schedule divergence and the correction panels.

#include "model/phases/OnlineManager.h"
#include "model/Participant.h"
#include "model/phases/PilotRecords.h"
#include "model/TimeTable.h"
#include "platform/LogFile.h"
#include "race/OnlineRaceManager.h"
#include "race/PanelManager.h"

#include "RaceManagerFixture.h"
#include "StoringTexts.h"

#include <QFile>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class RaceManagerTest : public TRaceManagerFixture {};

// ---- The state machine ----

struct TTransition {
    const char *name;
    int afterSeconds;
    uint8_t endModeCode;
    std::function<void(TCore_RaceManager &, TRace_ManualClock &)> steps;
    TRaceState state;
    bool clockRunning;
    bool afterTimeRunning;
    std::vector<TRaceState> posted;
};

TEST_F(RaceManagerTest, HeatMovesThroughItsStatesOnTheClock)
{
    using S = TRaceState;
    QString outFile;
    const std::vector<TTransition> table = {
        {"start", 0, 0, [](auto &, auto &) {}, S::rsStarted, true, false, {}},
        {"interrupt", 0, 0, [](auto &race, auto &clock) { clock.Advance(3000); race.InterruptRace(); },
         S::rsInterrupted, false, false, {}},
        {"an interrupted clock does not run out", 0, 0,
         [](auto &race, auto &clock) { clock.Advance(3000); race.InterruptRace(); clock.Advance(60000); },
         S::rsInterrupted, false, false, {}},
        {"resume", 0, 0,
         [](auto &race, auto &clock) { clock.Advance(3000); race.InterruptRace(); clock.Advance(4000); race.ResumeRace(); },
         S::rsStarted, true, false, {}},
        {"time up without after time", 0, 0, [](auto &, auto &clock) { clock.Advance(10000); }, S::rsRaceOver, false,
         false, {S::rsRaceOver}},
        {"time up with after time", 5, 0, [](auto &, auto &clock) { clock.Advance(10000); }, S::rsStarted, false, true,
         {}},
        {"end of the after time", 5, 0, [](auto &, auto &clock) { clock.Advance(15000); }, S::rsRaceOver, false, false,
         {S::rsRaceOver}},
        {"abort during the after time", 5, 0,
         [](auto &race, auto &clock) { clock.Advance(12000); race.AbortHeat(); clock.Advance(20000); }, S::rsAborted,
         false, false, {}},
        {"abort", 0, 0, [](auto &race, auto &clock) { clock.Advance(2000); race.AbortHeat(); clock.Advance(20000); },
         S::rsAborted, false, false, {}},
        {"close after time up", 0, 0,
         [&outFile](auto &race, auto &clock) { clock.Advance(10000); race.CloseHeat(nullptr, QString(), outFile); },
         S::rsIdle, false, false, {S::rsRaceOver, S::rsFinalized}},
        {"end mode by laps never times out", 0, 1, [](auto &, auto &clock) { clock.Advance(1000000); }, S::rsStarted,
         true, false, {}},
        {"closing a lap race ends it first", 0, 1,
         [&outFile](auto &race, auto &clock) { clock.Advance(60000); race.CloseHeat(nullptr, QString(), outFile); },
         S::rsIdle, false, false, {S::rsRaceOver, S::rsFinalized}},
    };
    for (const TTransition &row : table) {
        SCOPED_TRACE(row.name);
        Renew();
        StartQualifyingHeat(10, row.afterSeconds, row.endModeCode);
        row.steps(*race_, clock_);
        EXPECT_EQ(race_->GetRaceState(), row.state);
        EXPECT_EQ(race_->RaceClockTimer().IsEnabled(), row.clockRunning);
        EXPECT_EQ(race_->AfterTimer().IsEnabled(), row.afterTimeRunning);
        EXPECT_EQ(dispatcher_.states, row.posted);
    }
}

TEST_F(RaceManagerTest, PausedTimeAddsUpAndTheClockStandsMeanwhile)
{
    StartQualifyingHeat(10);
    clock_.Advance(4000);
    race_->InterruptRace();
    clock_.Advance(3000);
    race_->ResumeRace();
    clock_.Advance(2000);
    race_->InterruptRace();
    clock_.Advance(2000);
    race_->ResumeRace();

    EXPECT_EQ(race_->GetPausedMs(), 5000u);
    EXPECT_EQ(race_->GetElapsedSeconds(), 6u);
    EXPECT_EQ(race_->GetRemainingSeconds(), 4u);
    clock_.Advance(4000);
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsRaceOver);

    // The next heat starts without paused time.
    StartQualifyingHeat(10);
    EXPECT_EQ(race_->GetPausedMs(), 0u);
}

// The wall clock moved by seconds (a time server, daylight saving); the
// monotonic clock goes on as it was.
void StepWallClock(TRace_ManualClock &clock, int seconds)
{
    clock.SetStart(clock.Now().addMSecs(-qint64(clock.NowTick())).addSecs(seconds));
}

// An interruption lasts what it lasted: a step of the wall clock meanwhile
// does not let the drivers race longer or shorter.
TEST_F(RaceManagerTest, AnInterruptionLastsWhatItLastedWhateverTheWallClockDoes)
{
    for (const int step : {0, 30, -30, 3600, -3600}) {
        SCOPED_TRACE(step);
        StartQualifyingHeat(10);
        clock_.Advance(4000);
        race_->InterruptRace();
        clock_.Advance(2000);
        StepWallClock(clock_, step);
        clock_.Advance(3000);
        race_->ResumeRace();
        EXPECT_EQ(race_->GetPausedMs(), 5000u);
        clock_.Advance(6000);
        EXPECT_EQ(race_->GetRaceState(), TRaceState::rsRaceOver);
        StepWallClock(clock_, -step);
    }
}

// An interruption is counted once: a second resume, or a resume in a later
// heat without an interruption of its own, adds no stale pause.
TEST_F(RaceManagerTest, AResumeWithoutAnInterruptionBeforeItAddsNoPause)
{
    StartQualifyingHeat(60);
    clock_.Advance(4000);
    race_->InterruptRace();
    clock_.Advance(2000);
    race_->ResumeRace();
    clock_.Advance(3000);
    race_->ResumeRace();
    EXPECT_EQ(race_->GetPausedMs(), 2000u);

    // A heat interrupted and then given up: the next heat's resume adds
    // nothing of it.
    race_->InterruptRace();
    clock_.Advance(1000);
    StartQualifyingHeat(60);
    clock_.Advance(5000);
    race_->ResumeRace();
    EXPECT_EQ(race_->GetPausedMs(), 0u);
}

// Passings handed to the lap entry seconds after they were made (the main
// thread was held 4.5 s while both cars crossed the line for the first
// time) count as if they had come at once: each car's off time (5 s) runs
// from its own passing, so its next crossing 5.5 s later is a lap and laps
// 1 and 2 stay apart.
TEST_F(RaceManagerTest, PassingsHandedInLateKeepTheirCarsLapsApart)
{
    const struct {
        const char *name;
        uint8_t startMode;
        bool countsFirstLap;
    } cases[] = {
        {"single start", 0, false},
        {"group start, lap 1 from the first crossing", 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        scheme_->SetOffTime(5);
        scheme_->SetCountFirstLapQT(c.countsFirstLap);
        StartQualifyingHeat(300, 0, 0, c.startMode);
        // The heat clock's 0.
        const uint64_t start = clock_.NowTick();
        clock_.Advance(2500);
        clock_.Stall(4500);
        race_->AddPassing(Passing(1, 3000));
        race_->AddPassing(Passing(2, 3500));
        for (const uint32_t ms : {8500u, 9000u, 14500u, 15000u}) {
            clock_.Advance(start + ms - clock_.NowTick());
            race_->AddPassing(Passing(ms % 1000 == 0 ? 2 : 1, ms));
        }
        std::vector<std::array<uint32_t, 3>> laps;
        for (const auto &lap : dispatcher_.laps)
            laps.push_back({lap.carNumber, uint32_t(lap.lapNumber), lap.lapTime});
        EXPECT_EQ(laps, (std::vector<std::array<uint32_t, 3>>{
                            {1, 1, 5500}, {2, 1, 5500}, {1, 2, 6000}, {2, 2, 6000}}));
    }
}

// A passing whose time lay off its device's clock (a damaged time, a stale
// passing) reaches the lap entry at the race time of its arrival, marked:
// it is stored uncounted and starts nothing, neither a driver's clock nor
// his first lap, and the next lap runs from the counted passing before it.
// Car 1's comes between two laps. So is a passing the decoder timed while
// no heat ran that reaches the lap entry once the heat runs (the program
// was busy when the heat started): car 2's first, whose time counts from
// another passing before the heat.
TEST_F(RaceManagerTest, APassingOffItsDevicesClockIsStoredUncountedAndStartsNothing)
{
    const struct {
        const char *name;
        uint8_t startMode;
        bool timedBeforeHeat;
    } cases[] = {
        {"single start", 0, false},
        {"group start, lap 1 from the first crossing", 1, false},
        {"single start, car 2's first passing timed before the heat", 0, true},
        {"group start, car 2's first passing timed before the heat", 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Renew();
        scheme_->SetOffTime(2);
        scheme_->SetCountFirstLapQT(false);
        StartQualifyingHeat(300, 0, 0, c.startMode);
        const uint64_t start = clock_.NowTick();
        const struct {
            int car;
            uint32_t ms;
            bool offClock;
        } passings[] = {{1, 3000, false},  {2, 5000, true},   {2, 6000, false}, {1, 13000, false},
                        {2, 16000, false}, {1, 18000, true}, {1, 23000, false}};
        for (const auto &p : passings) {
            clock_.Advance(start + p.ms - clock_.NowTick());
            std::unique_ptr<TQOR_Lap> lap = Passing(p.car, p.ms);
            if (p.offClock && p.car == 2 && c.timedBeforeHeat) {
                lap->SetTimedBeforeHeat(true);
                lap->SetLapTime(700);
            } else {
                lap->SetOffClock(p.offClock);
            }
            race_->AddPassing(std::move(lap));
        }
        std::vector<std::array<uint32_t, 3>> laps;
        for (const auto &lap : dispatcher_.laps)
            laps.push_back({lap.carNumber, uint32_t(lap.lapNumber), lap.lapTime});
        EXPECT_EQ(laps, (std::vector<std::array<uint32_t, 3>>{{1, 1, 10000}, {2, 1, 10000}, {1, 2, 10000}}));
        // Both are stored, uncounted, in their places (a driver's first
        // crossing is stored uncounted too).
        const std::vector<bool> counted[] = {{false, true, false, true}, {false, false, true}};
        for (size_t car = 0; car < 2; ++car) {
            const TQOR_LapList &stored = ResultOf(drivers_[car]).GetLapList();
            std::vector<bool> got;
            for (int i = 0; i < stored.Count(); ++i)
                got.push_back(stored.GetItem(i)->IsValid());
            EXPECT_EQ(got, counted[car]) << "car " << car + 1;
        }
    }
}

// A lap entered by hand takes its heat-clock time from the driver's clock,
// which runs on the monotonic clock: the wall clock stepping between two
// presses moves neither lap.
TEST_F(RaceManagerTest, AHandLapIsTimedOnTheDriversClockWhateverTheWallClockDoes)
{
    const struct {
        const char *name;
        uint8_t startMode;
        std::vector<uint32_t> laps;
    } cases[] = {
        // The first press starts the driver's clock.
        {"single start", 0, {20000, 25000}},
        // The clocks run from the start signal; lap 1 counts from there.
        {"group start", 1, {5000, 20000, 25000}},
    };
    for (const auto &c : cases) {
        for (const int step : {30, -30, 3600}) {
            SCOPED_TRACE(testing::Message() << c.name << ", wall clock moved by " << step << " s");
            Renew();
            StartQualifyingHeat(300, 0, 0, c.startMode);
            clock_.Advance(5000);
            race_->AddHandLap(1);
            clock_.Advance(10000);
            StepWallClock(clock_, step);
            clock_.Advance(10000);
            race_->AddHandLap(1);
            StepWallClock(clock_, step);
            clock_.Advance(25000);
            race_->AddHandLap(1);
            std::vector<uint32_t> laps;
            const TQOR_LapList &stored = ResultOf(drivers_[0]).GetLapList();
            for (int i = 0; i < stored.Count(); ++i)
                if (stored.GetItem(i)->IsValid())
                    laps.push_back(stored.GetItem(i)->GetLapTime());
            EXPECT_EQ(laps, c.laps);
            StepWallClock(clock_, -2 * step);
        }
    }
}

// A driver who joins a single-start heat after the group's clocks started
// (an unknown transponder) gets the race time that is left of the clock:
// measured on the monotonic clock, not moved by a step of the wall clock.
TEST_F(RaceManagerTest, ADriverJoiningLateGetsTheRaceTimeLeftWhateverTheWallClockDoes)
{
    for (const int step : {0, 30, -30}) {
        SCOPED_TRACE(step);
        Renew();
        StartQualifyingHeat(300, 0, 0, 0);
        // The heat clock's 0.
        const uint64_t start = clock_.NowTick();
        clock_.Advance(1000);
        race_->AddPassing(Passing(1, 1000));
        clock_.Advance(20000);
        race_->AddPassing(Passing(1, 21000)); // lap 1: the group's clocks start
        clock_.Advance(5000);
        StepWallClock(clock_, step);
        clock_.Advance(5000);
        race_->AddPassing(Passing(QStringLiteral("4711"), 31000));
        ASSERT_EQ(group_->GetParticipantCount(), 4);
        const TCore_RaceResults &joined = ResultOf(group_->GetParticipant(3));
        // 300 s from the group's start at 21 s.
        clock_.Advance(start + 321000 - 1 - clock_.NowTick());
        EXPECT_FALSE(joined.IsTimeUp());
        clock_.Advance(1);
        EXPECT_TRUE(joined.IsTimeUp());
        StepWallClock(clock_, -step);
    }
}

TEST_F(RaceManagerTest, AfterTimeCountsDownOnTheWindowAndTheClients)
{
    race_->SetRaceWindow(&window_);
    StartQualifyingHeat(2, 3);
    clock_.Advance(2000);
    EXPECT_EQ(window_.raceOvers, 1);
    EXPECT_TRUE(race_->IsTimeUp());
    EXPECT_EQ(window_.captions, QStringList{QStringLiteral(" <16503> ")});

    clock_.Advance(3000);
    EXPECT_EQ(dispatcher_.afterTimes, (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(window_.captions.last(), QStringLiteral(" <12348> "));
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsRaceOver);
    // Clock items: the set race time, then one per second of the race.
    ASSERT_EQ(dispatcher_.raceTimes.size(), 3u);
    EXPECT_EQ(dispatcher_.raceTimes.back(), (std::array<uint32_t, 3>{2, 2, 0}));
}

TEST_F(RaceManagerTest, StartingAHeatMarksItRunningAndReadiesTheDecoders)
{
    race_->SetRatingScheme(2);
    StartQualifyingHeat(300);

    EXPECT_TRUE(HeatData().IsRunning());
    EXPECT_EQ(HeatData().GetStartTime(), clock_.Now());
    EXPECT_EQ(HeatData().GetStartMode(), 1);
    EXPECT_EQ(HeatData().GetEndMode(), 2);
    ASSERT_NE(HeatData().GetKey(), 0u);
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), HeatData().GetKey(), QStringLiteral("running")), QStringLiteral("1"));
    EXPECT_EQ(race_->GetStartMode(), 1);
    EXPECT_EQ(decoders_.prepared, 1);
    EXPECT_EQ(decoders_.synced, std::vector<uint8_t>{1});
    EXPECT_TRUE(race_->GetHeatMarker());
    EXPECT_TRUE(race_->RefreshTimer().IsEnabled());
    EXPECT_EQ(dispatcher_.groupResults.size(), 1u) << "one refresh once every result is ready";
}

// A heat whose data cannot be stored as running (here a full disk, as
// SQLite reports it) does not start: the race stays prepared, no clock or
// timer runs, the heat's data is as before, the operator learns why in plain
// words, and the heat starts as usual once it can be stored.
TEST_F(RaceManagerTest, AHeatThatCannotBeStoredAsRunningDoesNotStart)
{
    busServices_.texts = TMapTexts(StoringTexts());
    race_->SetRaceWindow(&window_);
    const uint32_t keyBefore = HeatData().GetKey();
    const QDateTime startBefore = HeatData().GetStartTime();
    const uint8_t startModeBefore = race_->GetStartMode();
    // Every write of a heat's data fails as on a full disk.
    for (const char *operation : {"INSERT", "UPDATE"})
        Db().Exec(QStringLiteral("CREATE TRIGGER event.\"fail_%1\" BEFORE %1 ON heat_data "
                                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                      .arg(QLatin1String(operation)));

    clock_.Advance(5000);
    const int timersBefore = clock_.RunningTimers();
    QualyScheme().SetStartModeCode(0);
    race_->SetRaceTimes(10, 10, QualyScheme().GetEndMode());
    race_->SetRaceState(TRaceState::rsPrepared);
    EXPECT_FALSE(race_->StartHeat());

    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsPrepared);
    EXPECT_FALSE(HeatData().IsRunning());
    EXPECT_FALSE(HeatData().IsStarted());
    EXPECT_EQ(HeatData().GetStartTime(), startBefore);
    EXPECT_EQ(HeatData().GetKey(), keyBefore);
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM heat_data WHERE running = 1")), 0);
    EXPECT_EQ(race_->GetStartMode(), startModeBefore);
    EXPECT_FALSE(race_->GetHeatMarker());
    EXPECT_EQ(decoders_.prepared, 0);
    EXPECT_TRUE(decoders_.synced.empty());
    EXPECT_EQ(clock_.RunningTimers(), timersBefore) << "a timer of the heat runs";
    clock_.Advance(30000);
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsPrepared);
    EXPECT_EQ(race_->GetElapsedSeconds(), 0u);
    EXPECT_EQ(window_.raceOvers, 0);

    ASSERT_EQ(Messages().size(), 1u);
    const TRecordedSystemMessages::TPost told = Messages()[0];
    EXPECT_EQ(told.kind, 0);
    EXPECT_TRUE(told.text.startsWith(QStringLiteral("The heat could not be started"))) << told.text.toStdString();
    EXPECT_TRUE(told.text.contains(QDir::toNativeSeparators(engine_->GetEventDatabasePath())))
        << told.text.toStdString();
    EXPECT_TRUE(told.text.contains(QStringLiteral("database or disk is full"))) << told.text.toStdString();
    // The notice stays until the heat starts; a second refusal takes its
    // place instead of piling up beside it.
    EXPECT_EQ(told.lifetimeMs, 0);
    EXPECT_FALSE(told.key.isEmpty());
    EXPECT_FALSE(race_->StartHeat());
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1].key, told.key);

    for (const char *operation : {"INSERT", "UPDATE"})
        Db().Exec(QStringLiteral("DROP TRIGGER event.\"fail_%1\"").arg(QLatin1String(operation)));
    EXPECT_TRUE(race_->StartHeat());
    // The start that went through takes the place of the refusal on screen,
    // and goes by itself.
    ASSERT_EQ(Messages().size(), 3u);
    const TRecordedSystemMessages::TPost started = Messages()[2];
    EXPECT_EQ(started.key, told.key);
    EXPECT_EQ(started.kind, smInformation);
    EXPECT_GT(started.lifetimeMs, 0);
    EXPECT_TRUE(started.text.startsWith(QStringLiteral("The heat is stored"))) << started.text.toStdString();
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
    EXPECT_TRUE(HeatData().IsRunning());
    EXPECT_EQ(HeatData().GetStartTime(), clock_.Now());
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), HeatData().GetKey(), QStringLiteral("running")), QStringLiteral("1"));
    EXPECT_EQ(race_->GetStartMode(), 0);
    EXPECT_EQ(decoders_.prepared, 1);
    clock_.Advance(10000);
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsRaceOver);
    EXPECT_EQ(window_.raceOvers, 1);
}

// ---- The race clock ----

struct TClockCase {
    const char *name;
    uint32_t raceSeconds;
    // What happens after the start, on the hand-moved clock.
    std::function<void(TCore_RaceManager &, TRace_ManualClock &)> steps;
    uint32_t elapsed;
    TRaceState state;
    bool clockRunning;
};

// The race clock shows the seconds the race really ran, also when the main
// thread was busy for a while (a slow store on a nearly full disk, a modal
// wait): the timer then delivers one tick for all the seconds it missed, as
// Qt's timers do. The clock catches up at that tick, ends the race time on
// time, and ticks on whole seconds of the race again.
TEST_F(RaceManagerTest, TheRaceClockShowsTheSecondsThatWentByWhenTheMainThreadWasBusy)
{
    using S = TRaceState;
    const std::vector<TClockCase> table = {
        {"the clock ticks undisturbed", 60, [](auto &, auto &clock) { clock.Advance(18000); }, 18, S::rsStarted,
         true},
        {"busy for 12 s in the first 18 s", 60,
         [](auto &, auto &clock) {
             clock.Advance(2000);
             clock.Stall(12000);
             clock.Advance(4000);
         },
         18, S::rsStarted, true},
        {"at the end of a busy while", 60,
         [](auto &, auto &clock) {
             clock.Advance(2000);
             clock.Stall(12000);
         },
         14, S::rsStarted, true},
        {"busy until the middle of a second: the next tick comes on the whole second", 60,
         [](auto &, auto &clock) {
             clock.Advance(1000);
             clock.Stall(5500);
             clock.Advance(500);
         },
         7, S::rsStarted, true},
        {"busy past the end of the race time", 10,
         [](auto &, auto &clock) {
             clock.Advance(3000);
             clock.Stall(9000);
         },
         10, S::rsRaceOver, false},
        {"busy several times", 60,
         [](auto &, auto &clock) {
             for (int i = 0; i < 6; ++i) {
                 clock.Advance(700);
                 clock.Stall(2300);
             }
         },
         18, S::rsStarted, true},
        {"interrupted in the middle of a second: the pause does not count, the part before it does", 60,
         [](auto &race, auto &clock) {
             clock.Advance(5700);
             race.InterruptRace();
             clock.Advance(10000);
             race.ResumeRace();
             clock.Advance(1300);
         },
         7, S::rsStarted, true},
    };
    for (const TClockCase &row : table) {
        SCOPED_TRACE(row.name);
        Renew();
        StartQualifyingHeat(row.raceSeconds);
        row.steps(*race_, clock_);
        EXPECT_EQ(race_->GetElapsedSeconds(), row.elapsed);
        EXPECT_EQ(race_->GetRemainingSeconds(), row.raceSeconds - row.elapsed);
        EXPECT_EQ(race_->GetRaceState(), row.state);
        EXPECT_EQ(race_->RaceClockTimer().IsEnabled(), row.clockRunning);
        // The clients see what the clock shows.
        ASSERT_FALSE(dispatcher_.raceTimes.empty());
        EXPECT_EQ(dispatcher_.raceTimes.back()[1], row.elapsed);
        // The time is up once, when it is up.
        EXPECT_EQ(dispatcher_.states.size(), row.state == S::rsRaceOver ? 1u : 0u);
    }
}

// The drivers' timers ask for display refreshes; while the heat's refresh
// timer runs they are gathered into its next tick, and with the timer off
// each one refreshes at once.
TEST_F(RaceManagerTest, ResultsRefreshRequestsWaitForTheNextRefreshTickWhileItRuns)
{
    StartQualifyingHeat(300);
    TRace_ResultContext &context = *race_;
    const size_t started = dispatcher_.groupResults.size();

    context.RefreshRaceDisplay();
    context.RefreshRaceDisplay();
    clock_.Advance(499);
    EXPECT_EQ(dispatcher_.groupResults.size(), started) << "marked for the tick";
    clock_.Advance(1);
    EXPECT_EQ(dispatcher_.groupResults.size(), started + 1) << "one refresh for both requests";

    // A request marked when the heat is interrupted still shows.
    context.RefreshRaceDisplay();
    race_->InterruptRace();
    EXPECT_FALSE(race_->RefreshTimer().IsEnabled());
    EXPECT_EQ(dispatcher_.groupResults.size(), started + 2);
    clock_.Advance(1000);
    EXPECT_EQ(dispatcher_.groupResults.size(), started + 2);
    context.RefreshRaceDisplay();
    EXPECT_EQ(dispatcher_.groupResults.size(), started + 3) << "timer off: at once";
}

TEST_F(RaceManagerTest, AbortClearsTheHeatAndDeletesItsLapsOnly)
{
    const auto storeLap = [this](uint32_t group, uint32_t heat) {
        TQOR_Lap lap(*engine_);
        lap.SetGroupId(group);
        lap.SetHeatNr(heat);
        lap.SetTxNr(QStringLiteral("100"));
        lap.Insert();
    };
    StartQualifyingHeat(10, 5);
    const uint32_t groupKey = group_->GetKey();
    storeLap(groupKey, 1);
    storeLap(groupKey, 1);
    storeLap(groupKey, 2);
    storeLap(groupKey + 1, 1);
    auto *result = dynamic_cast<TCore_RaceResults *>(drivers_[0]->GetCurrentResult());
    ASSERT_NE(result, nullptr);
    result->SetLaps(4);

    clock_.Advance(11000);
    race_->AbortHeat();

    EXPECT_FALSE(HeatData().IsRunning());
    EXPECT_FALSE(HeatData().IsStarted());
    EXPECT_FALSE(race_->GetHeatMarker());
    EXPECT_EQ(result->GetLaps(), 0u);
    EXPECT_EQ(Rows(QStringLiteral("laps"), QStringLiteral("group_id = %1 AND h_nr = 1").arg(groupKey)), 0);
    EXPECT_EQ(Rows(QStringLiteral("laps"), QStringLiteral("1")), 2);
}

struct TCloseCase {
    const char *name;
    std::function<void(TRaceManagerFixture &)> duringHeat;
    bool autoConfirm;
    uint8_t rating;
};

class RaceManagerCloseTest : public RaceManagerTest {
public:
    void Pass() { race_->AddPassing(Passing(1, uint32_t(clock_.NowTick()))); }
    void SetTrack(uint8_t condition) { race_->SetTrackCondition(condition); }
};

TEST_F(RaceManagerCloseTest, ClosingStoresTheHeatStateWithItsWetRating)
{
    const auto pass = [](TRaceManagerFixture &f) { static_cast<RaceManagerCloseTest &>(f).Pass(); };
    const auto track = [](TRaceManagerFixture &f, uint8_t c) { static_cast<RaceManagerCloseTest &>(f).SetTrack(c); };
    const std::vector<TCloseCase> table = {
        {"dry heat", [&](auto &f) { pass(f); }, false, 0},
        {"a passing on a wet track", [&](auto &f) { track(f, 1); pass(f); track(f, 0); pass(f); }, false, 1},
        {"wet in between without a passing", [&](auto &f) { pass(f); track(f, 1); track(f, 0); pass(f); }, false, 0},
        {"confirmed at once", [&](auto &f) { pass(f); }, true, 0},
    };
    for (const TCloseCase &row : table) {
        SCOPED_TRACE(row.name);
        Renew();
        race_->SetRaceWindow(&window_);
        Config().AutoConfirmHeat = row.autoConfirm;
        StartQualifyingHeat(10);
        row.duringHeat(*this);
        clock_.Advance(10000);
        QString outFile = QStringLiteral("unchanged");
        race_->CloseHeat(&window_, QString(), outFile);

        EXPECT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
        EXPECT_FALSE(race_->GetHeatMarker());
        EXPECT_EQ(outFile, QStringLiteral("-"));
        EXPECT_EQ(race_->IsWetHeat(), row.rating == 1);
        const uint32_t key = HeatData().GetKey();
        ASSERT_NE(key, 0u);
        EXPECT_EQ(Stored(QStringLiteral("heat_data"), key, QStringLiteral("rating")), QString::number(row.rating));
        EXPECT_EQ(Stored(QStringLiteral("heat_data"), key, QStringLiteral("started")), QStringLiteral("1"));
        EXPECT_EQ(Stored(QStringLiteral("heat_data"), key, QStringLiteral("running")), QStringLiteral("0"));
        EXPECT_EQ(Stored(QStringLiteral("heat_data"), key, QStringLiteral("confirmed")),
                  row.autoConfirm ? QStringLiteral("1") : QStringLiteral("0"));
        // The window showed the report progress and has it back.
        EXPECT_EQ(window_.progress, (std::vector<bool>{true, false}));
        window_ = TRecordingRaceWindow();
    }
}

// ---- The race clock ----

TEST_F(RaceManagerTest, RaceTimesByEndMode)
{
    struct TCase {
        uint8_t endMode;
        std::array<uint32_t, 3> times; // clock, result race, remaining
    };
    for (const TCase &row : std::vector<TCase>{{0, {300, 290, 300}}, {1, {0, 0, 0}}, {2, {300, 290, 300}},
                                                {7, {60, 50, 60}}}) {
        SCOPED_TRACE(int(row.endMode));
        race_->SetRaceTimes(60, 50, 0);
        race_->SetRaceTimes(300, 290, row.endMode);
        EXPECT_EQ((std::array<uint32_t, 3>{race_->GetClockSeconds(), race_->GetResultRaceSeconds(),
                                           race_->GetRemainingSeconds()}),
                  row.times);
        EXPECT_EQ(race_->GetElapsedSeconds(), 0u);
        EXPECT_EQ(dispatcher_.raceTimes.back(), (std::array<uint32_t, 3>{row.times[0], 0, row.times[2]}));
    }
}

TEST_F(RaceManagerTest, RestartOfTheRaceClockBySingleStartMode)
{
    struct TCase {
        int singleStartMode;
        uint32_t elapsedAfterSecondRestart;
    };
    for (const TCase &row : std::vector<TCase>{{0, 0}, {1, 0}, {2, 3}}) {
        SCOPED_TRACE(row.singleStartMode);
        Config().SingleStartMode = row.singleStartMode;
        StartQualifyingHeat(60);
        clock_.Advance(5000);
        race_->RestartRaceClock();
        EXPECT_EQ(race_->GetElapsedSeconds(), 0u);
        EXPECT_EQ(race_->GetRemainingSeconds(), 60u);
        clock_.Advance(3000);
        race_->RestartRaceClock();
        EXPECT_EQ(race_->GetElapsedSeconds(), row.elapsedAfterSecondRestart);
    }
    // A lap race has no clock to restart.
    StartQualifyingHeat(60, 0, 1);
    clock_.Advance(5000);
    race_->RestartRaceClock();
    EXPECT_EQ(race_->GetElapsedSeconds(), 5u);
}

TEST_F(RaceManagerTest, AllFinishedCheckCountsDriversWithoutLapsOnlyInATimeRace)
{
    Config().AutoFinalizeHeat = true;
    race_->SetRaceWindow(&window_);
    StartQualifyingHeat(2);
    clock_.Advance(2000);
    EXPECT_TRUE(race_->FinishedTimer().IsEnabled());
    clock_.Advance(500);
    EXPECT_EQ(window_.allFinished, 1);
    EXPECT_FALSE(race_->FinishedTimer().IsEnabled());

    window_ = TRecordingRaceWindow();
    StartQualifyingHeat(2, 0, 2);
    clock_.Advance(3000);
    EXPECT_EQ(window_.allFinished, 0);
    EXPECT_TRUE(race_->FinishedTimer().IsEnabled());
}

// ---- The schedule ----

TEST_F(RaceManagerTest, DivergenceFromTheScheduledStart)
{
    race_->SetRaceWindow(&window_);
    race_->SetScheduledStart(nullptr);
    EXPECT_TRUE(window_.divergences.isEmpty()) << "the display is off";

    Config().DisplayDivergence = true;
    race_->SetScheduledStart(nullptr);
    EXPECT_EQ(window_.divergences, QStringList{QStringLiteral("+00:00:00")});

    TQOR_TimeTableItem entry(*engine_);
    entry.SetStartTime(clock_.Now().addSecs(3725));
    race_->SetScheduledStart(&entry);
    race_->SetRaceState(TRaceState::rsPrepared);
    clock_.Advance(1000);
    EXPECT_EQ(window_.divergences.last(), QStringLiteral("+01:02:04"));

    clock_.Advance(3730000);
    EXPECT_EQ(window_.divergences.last(), QStringLiteral("-00:00:06"));

    const size_t shown = window_.divergences.size();
    race_->SetRaceState(TRaceState::rsStarted);
    clock_.Advance(5000);
    EXPECT_EQ(window_.divergences.size(), shown) << "no divergence while a heat runs";
}

TEST_F(RaceManagerTest, ResetLetsTheEventGo)
{
    int closed = 0;
    race_->SetOnCloseRaceDialogs([&closed] { ++closed; });
    race_->GetCurrentEvent().SetKey(event_->GetKey());
    race_->SetTimeScheduleEnabled(true);

    EXPECT_TRUE(race_->Reset());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(race_->GetSectionManager().GetSectionCount(), 0);
    EXPECT_EQ(race_->GetActiveSection(), nullptr);
    EXPECT_EQ(race_->GetActiveRaceType(), TGroupType::gtNone);
    EXPECT_FALSE(race_->IsEventLoaded());
    EXPECT_FALSE(race_->IsScheduleEnabled());
}

} // namespace

namespace {

// ---- The correction panels ----

class RaceManagerPanelsTest : public TRaceManagerFixture {
protected:
    void SetUp() override
    {
        TRaceManagerFixture::SetUp();
        host_ = std::make_unique<QWidget>();
        host_->resize(300, 120);
        panels_ = std::make_unique<TRace_PanelManager>(host_.get(), *race_);
        for (int number = 1; number <= 3; ++number)
            panels_->AddPanel(number, 0, QStringLiteral("Racer %1").arg(number));
        race_->SetPanelManager(panels_.get());
        // Driver 2 is excluded from the event.
        drivers_[1]->SetParticipant(std::make_unique<TQOR_Participant>(*engine_));
        drivers_[1]->GetParticipant()->SetPunishment(TQOR_Participant::PunishmentBit(6));
    }
    void TearDown() override
    {
        race_->SetPanelManager(nullptr);
        panels_.reset();
        host_.reset();
        TRaceManagerFixture::TearDown();
    }
    std::vector<bool> Open() const
    {
        std::vector<bool> open;
        for (int i = 0; i < panels_->GetCount(); ++i)
            open.push_back(panels_->GetPanel(i)->PlusButton()->isEnabled());
        return open;
    }

    std::unique_ptr<QWidget> host_;
    std::unique_ptr<TRace_PanelManager> panels_;
};

TEST_F(RaceManagerPanelsTest, PanelsOpenForTheHeatButNotForDriversOutOfTheRace)
{
    ASSERT_EQ(Open(), (std::vector<bool>{false, false, false}));
    StartQualifyingHeat(300);
    EXPECT_EQ(Open(), (std::vector<bool>{true, false, true}));

    // Aborted, the heat waits for its next first passing.
    race_->AbortHeat();
    panels_->EnableButtons(false);
    race_->SetRaceState(TRaceState::rsPrepared);
    race_->AddPassing(Passing(1, 0));
    EXPECT_TRUE(race_->GetHeatMarker());
    EXPECT_EQ(Open(), (std::vector<bool>{true, false, true}));
}

// A lap entered by hand for a seat without a driver finds nobody and
// changes nothing of the heat: it stays dry and its panels stay closed until
// its first passing. Only the lap notice goes out. The same lap for a seated
// driver is the heat's first passing.
TEST_F(RaceManagerPanelsTest, AHandLapForASeatWithoutDriverLeavesTheHeatAsItWas)
{
    struct TNotices : ICore_BusListener {
        void OnBusEvent(int32_t senderId, uint8_t kind, int32_t) override { heard += senderId == 78 && kind == 9; }
        int heard = 0;
    };
    for (const int seat : {4, 1}) {
        SCOPED_TRACE(seat);
        const bool seated = seat <= int(drivers_.size());
        TNotices notices;
        busServices_.bus.Register(&notices);
        StartQualifyingHeat(300);
        // Before the heat's first passing.
        race_->ResetHeatMarker();
        panels_->EnableButtons(false);
        race_->SetTrackCondition(1);

        race_->AddHandLap(seat);

        EXPECT_EQ(race_->IsWetHeat(), seated);
        EXPECT_EQ(race_->GetHeatMarker(), seated);
        EXPECT_EQ(panels_->AreButtonsEnabled(), seated);
        EXPECT_EQ(Open(), (std::vector<bool>{seated, false, seated}));
        EXPECT_EQ(notices.heard, 1);
        busServices_.bus.Unregister(&notices);
        race_->SetTrackCondition(0);
    }
}

} // namespace

namespace {

// ---- The free race ----

// The free race's report, recorded; it names the page it wrote.
class TRecordingReports : public IRace_ReportWriter {
public:
    bool MakeOnlineRaceReport(const QString &reportName, const QString &caption, TQOR_Section &section,
                              TQOR_Group &group, uint8_t ratingScheme, QString &outFile) override
    {
        calls.push_back({reportName, caption, &section, &group, ratingScheme});
        outFile = QStringLiteral("Reports/online.html");
        return true;
    }
    bool MakeHeatReport(TGroupType raceType, TQOR_Section &, TQOR_Group &group, TQOR_Heat *heat, uint8_t,
                        QString &outFile) override
    {
        written.push_back(QStringLiteral("heat %1 of group %2, heat %3")
                              .arg(int(raceType))
                              .arg(group.GetKey())
                              .arg(heat ? heat->GetHeatNumber() : 0));
        outFile = QStringLiteral("Reports/heat.html");
        return true;
    }
    bool MakeSectionRanking(TGroupType raceType, TQOR_Section &, int variant, QString &outFile) override
    {
        written.push_back(QStringLiteral("ranking %1, variant %2").arg(int(raceType)).arg(variant));
        outFile = QStringLiteral("Reports/ranking.html");
        return true;
    }
    QStringList written;
    struct TCall {
        QString reportName;
        QString caption;
        TQOR_Section *section;
        TQOR_Group *group;
        uint8_t ratingScheme;
    };
    std::vector<TCall> calls;
};

TEST_F(RaceManagerTest, FreeRaceStartsAbortsAndClosesWithItsReport)
{
    TRecordingReports reports;
    race_->SetReportWriter(&reports);
    Section().SelectRaceType(TGroupType::gtOnline);
    Section().GetOnlineManager().CreateGroup();
    race_->SelectSection(Section().GetKey());
    race_->SetRatingScheme(2);
    EXPECT_EQ(race_->OnlineManager().GetRatingScheme(), 2) << "the free race rates as the race manager";
    race_->SetRaceTimes(60, 60, 0);

    race_->StartOnlineRace(2);
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
    EXPECT_EQ(race_->GetStartMode(), 2);
    EXPECT_TRUE(race_->RaceClockTimer().IsEnabled());
    EXPECT_TRUE(race_->RefreshTimer().IsEnabled());
    EXPECT_EQ(decoders_.prepared, 0);
    EXPECT_EQ(decoders_.synced, std::vector<uint8_t>{2});
    EXPECT_EQ(dispatcher_.states, std::vector<TRaceState>{TRaceState::rsStarted});

    clock_.Advance(5000);
    race_->AbortOnlineRace();
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsAborted);
    EXPECT_FALSE(race_->RaceClockTimer().IsEnabled());
    EXPECT_FALSE(race_->RefreshTimer().IsEnabled());

    QString outFile;
    race_->CloseHeat(nullptr, QStringLiteral("Free race 1"), outFile);
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
    ASSERT_EQ(reports.calls.size(), 1u);
    EXPECT_EQ(reports.calls[0].reportName, QStringLiteral("Free race 1"));
    EXPECT_EQ(reports.calls[0].caption, QStringLiteral("Online Race"));
    EXPECT_EQ(reports.calls[0].section, &Section());
    EXPECT_EQ(reports.calls[0].group, Section().GetOnlineManager().GetGroup());
    EXPECT_EQ(reports.calls[0].ratingScheme, 2);
    EXPECT_EQ(outFile, QStringLiteral("Reports/online.html"));

    race_->CloseOnlineRace();
    EXPECT_FALSE(race_->OnlineManager().IsActive());
}

} // namespace

namespace {

TEST_F(RaceManagerTest, TablesAndReportsOfAHeatWithTheirProgress)
{
    TRecordingReports reports;
    race_->SetReportWriter(&reports);
    QString outFile;
    race_->UpdateTablesAndReports(group_, &window_, true, 1, outFile);

    EXPECT_EQ(window_.progress, (std::vector<bool>{true, false}));
    EXPECT_EQ(window_.progressTexts,
              (QStringList{QStringLiteral("<12502>"), QStringLiteral("<12503>"), QStringLiteral("<12504>")}));
    EXPECT_EQ(reports.written, (QStringList{QStringLiteral("heat 3 of group %1, heat 1").arg(group_->GetKey()),
                                            QStringLiteral("ranking 3, variant 0")}));
    EXPECT_EQ(outFile, QStringLiteral("Reports/heat.html")) << "the heat's page, not the ranking";

    // Without the wait flag no progress is shown, but its texts still are.
    window_ = TRecordingRaceWindow();
    race_->UpdateTablesAndReports(group_, &window_, false, 1, outFile);
    EXPECT_TRUE(window_.progress.empty());
    EXPECT_EQ(window_.progressTexts.size(), 3);
}

} // namespace

namespace {

TEST_F(RaceManagerTest, ClearingTheHeatEmptiesItsResultsAndDeletesItsRowsOnly)
{
    StartQualifyingHeat(300);
    clock_.Advance(5000);
    race_->AddPassing(Passing(1, 5000));
    ASSERT_EQ(ResultOf(drivers_[0]).GetLaps(), 1u);
    const QString groupKey = QString::number(group_->GetKey());
    Db().Exec(QStringLiteral("INSERT INTO results (group_id, h_nr, is_training) VALUES (%1, 1, 0), (%1, 2, 0)")
                  .arg(groupKey));
    Db().Exec(QStringLiteral("INSERT INTO laps (group_id, h_nr, is_training) VALUES (%1, 2, 0)").arg(groupKey));

    race_->ClearCurrentHeat();

    EXPECT_EQ(ResultOf(drivers_[0]).GetLaps(), 0u);
    for (const QString &table : {QStringLiteral("laps"), QStringLiteral("results")}) {
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(Rows(table, QStringLiteral("group_id = ") + groupKey + QStringLiteral(" AND h_nr = 1")), 0);
        EXPECT_EQ(Rows(table, QStringLiteral("group_id = ") + groupKey + QStringLiteral(" AND h_nr = 2")), 1);
    }
}

TEST_F(RaceManagerTest, LinesOfTheResultsGoToTheSystemLog)
{
    TCore_LogManager logs(programFolder_);
    race_->SetPlatformServices([&logs] {
        TCore_PlatformServices services;
        services.LogManager = &logs;
        return services;
    });
    race_->LogInfo(QStringLiteral("Car 3: a passing inside the off time"));

    QFile file(programFolder_ + TCore_LogManager::GetFolder(TCore_LogManager::SystemLogId)
               + logs.GetFileName(nmDaily));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("[I] Car 3: a passing inside the off time"));
}

} // namespace
