// A driver's live result through a heat: the display states its timers
// set on a manual clock, group start with and without the first lap,
// hand-entered laps, the off-time message, revalidation after a change of
// the off time, and preparing, clearing, storing and handing over a result.

#include "race/RaceResults.h"

#include "model/Lap.h"
#include "model/Pilot.h"

#include "ManualClock.h"
#include "RaceResultsFixture.h"
#include "StoredLaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

using DS = TCore_RaceResults::TDisplayState;

// A single-start driver (race time 300 s, car 4) whose timers run on a
// manual clock; passings are entered at heat-clock time = clock time.
class RaceResultsTimersTest : public RaceResultsTest {
protected:
    void SetUp() override
    {
        RaceResultsTest::SetUp();
        context_.clock = &clock_;
        context_.settings.mediumTime = 3000;
        context_.settings.lostTime = 60000;
        result_->SetGroupId(5);
        result_->SetPilotId(9);
        result_->SetHeatNumber(1);
        result_->PrepareHeat(300, 0, 0, 3, 0, 0, 0, 4, 0, false, QDateTime());
    }

    // Moves the clock on to ms.
    void RunTo(uint64_t ms) { clock_.Advance(ms - clock_.NowTick()); }
    // Moves the clock on to ms and enters a passing there.
    TStored PassAt(uint64_t ms)
    {
        RunTo(ms);
        auto passing = Passing(static_cast<uint32_t>(ms));
        EXPECT_TRUE(result_->AddLap(*passing));
        return StoredLap(passing->GetKey());
    }

    TRace_ManualClock clock_;
};

// A busy main thread handles a passing before the overdue event of the lock
// timer: the clock, not the late event, says that the off time is over.
TEST_F(RaceResultsTimersTest, APassingAfterTheOffTimeCountsWhileTheLockTimersEventIsLate)
{
    EXPECT_EQ(PassAt(10000), (TStored{false, 0, 0}));
    clock_.Skip(6000);
    auto passing = Passing(16000);
    EXPECT_TRUE(result_->AddLap(*passing));
    EXPECT_EQ(StoredLap(passing->GetKey()), (TStored{true, 1, 6000}));
    // Inside the new off time a passing still does not count.
    clock_.Skip(1000);
    auto early = Passing(17000);
    EXPECT_TRUE(result_->AddLap(*early));
    EXPECT_FALSE(StoredLap(early->GetKey()).valid);
}

// How a driver's race opens, as the race-type managers enter its passings.
struct TOpening {
    const char *name;
    uint8_t startMode;
    // Group start: the first lap runs from the start signal (counted) or
    // from the first crossing.
    bool countsFirstLap;
};
const TOpening kOpenings[] = {
    {"single start", 0, false},
    {"delay start", 2, false},
    {"group start, lap 1 from the first crossing", 1, false},
    {"group start, lap 1 from the signal", 1, true},
};

class RaceResultsOffTimeTest : public RaceResultsTimersTest {
protected:
    // The driver ready for its heat at the clock's present moment, the heat
    // clock's 0: a delay start's clock started by the manager, a group
    // start's at the signal.
    void Open(const TOpening &opening)
    {
        scheme_->SetCountFirstLapQT(opening.countsFirstLap);
        result_->ClearHeat(3);
        result_->PrepareHeat(300, 0, 0, 3, opening.startMode, 0, 0, 4, 0, opening.startMode == 1, clock_.Now());
        if (opening.startMode == 2)
            result_->StartClock(0);
        m_opening = opening;
        m_heatStart = clock_.NowTick();
    }
    // A passing made at heat-clock ms and handed to the driver's result at
    // heat-clock handedAt: the main thread was idle until the passing was
    // made and held from then on.
    TStored Enter(uint32_t ms, uint32_t handedAt)
    {
        const uint64_t made = m_heatStart + ms;
        const uint64_t handed = m_heatStart + std::max(ms, handedAt);
        if (clock_.NowTick() < made)
            clock_.Advance(made - clock_.NowTick());
        if (clock_.NowTick() < handed)
            clock_.Stall(handed - clock_.NowTick());
        auto passing = Passing(ms);
        if (m_opening.startMode == 1)
            EXPECT_TRUE(result_->AddGroupStartLap(*passing, 3));
        else
            EXPECT_TRUE(result_->AddLap(*passing));
        return StoredLap(passing->GetKey());
    }

    TOpening m_opening{};
    uint64_t m_heatStart = 0;
};

// A passing counts by where it was made, not by when the program got to it:
// the off time after a passing (5 s here) runs from the passing's own time.
// A first passing that reached the driver's result 4 s late (a busy main
// thread) does not swallow the real next crossing 6 s after it, and a
// second passing 3 s after the first stays inside the off time however late
// it comes. Handed in at once, every case keeps what it always gave.
TEST_F(RaceResultsOffTimeTest, OffTimesRunFromThePassingsOwnTimesWhenTheyAreHandedInLate)
{
    const struct {
        const char *name;
        uint32_t firstHandedAt;
        uint32_t second, secondHandedAt;
        bool secondCounts;
    } cases[] = {
        {"first passing 4 s late, next crossing 6 s after it", 14000, 16000, 16000, true},
        {"first passing 2 s late, next crossing 5.5 s after it", 12000, 15500, 15500, true},
        {"first passing 4 s late, next crossing just at the off time", 14000, 15000, 15000, true},
        {"first passing 4 s late, next crossing inside the off time", 14000, 14500, 14500, false},
        {"both at once, next crossing 6 s after it", 10000, 16000, 16000, true},
        {"both at once, next crossing inside the off time", 10000, 13000, 13000, false},
        {"at once, a passing 3 s after it handed in 7 s late", 10000, 13000, 20000, false},
        {"both late, a passing 3 s after the first", 13000, 13000, 14000, false},
    };
    for (const TOpening &opening : kOpenings) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << opening.name << ": " << c.name);
            Open(opening);
            const TStored first = Enter(10000, c.firstHandedAt);
            const TStored second = Enter(c.second, c.secondHandedAt);
            // Lap 1 from the signal counts at once, and its off time runs
            // from the passing as it always did.
            const int32_t before = opening.countsFirstLap ? 1 : 0;
            EXPECT_EQ(first.valid, opening.countsFirstLap);
            EXPECT_EQ(second.valid, c.secondCounts);
            if (c.secondCounts) {
                EXPECT_EQ(second, (TStored{true, before + 1, c.second - 10000}));
            }
            EXPECT_EQ(result_->GetLaps(), uint32_t(before + (c.secondCounts ? 1 : 0)));
            // The crossing after the next: whichever passing counted last,
            // the lap runs from it.
            const TStored third = Enter(c.second + 8000, c.second + 8000);
            const uint32_t from = c.secondCounts ? c.second : 10000;
            EXPECT_EQ(third, (TStored{true, before + (c.secondCounts ? 2 : 1), c.second + 8000 - from}));
        }
    }
}

// Generated heats: a driver's real crossings, each lap at least 0.3 s over
// the off time, some followed by passings inside the off time (a second
// reading of the same crossing), and a main thread that is idle or held, so
// that each passing reaches the result when it was made or up to 6 s after
// (in the order made). The generator's record of the crossings gives the
// laps; every passing inside an off time is stored uncounted. Heats handed
// in at once are among them.
TEST_F(RaceResultsOffTimeTest, GeneratedHeatsCountTheCrossingsHoweverLateTheirPassingsAreHandedIn)
{
    constexpr uint32_t kOffTime = 5000;
    std::mt19937 random(20261217);
    const auto draw = [&random](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    for (const TOpening &opening : kOpenings) {
        for (int heat = 0; heat < 24; ++heat) {
            struct TMade {
                uint32_t ms;
                bool crossing;
                uint32_t handedAt;
            };
            std::vector<TMade> made;
            uint32_t at = draw(1000, 8000);
            const int crossings = int(draw(3, 10));
            for (int i = 0; i < crossings; ++i) {
                made.push_back({at, true, 0});
                const int echoes = int(draw(0, 4)) / 2;
                uint32_t echo = at;
                for (int e = 0; e < echoes; ++e) {
                    echo += draw(100, 2000);
                    if (echo > at + kOffTime - 300)
                        break;
                    made.push_back({echo, false, 0});
                }
                at += kOffTime + draw(300, 15000);
            }
            // Every fourth heat handed in at once; in the others a passing
            // is handed in at once or up to 6 s late.
            uint32_t handed = 0;
            for (TMade &m : made) {
                const uint32_t late = heat % 4 == 0 || draw(0, 9) < 4 ? 0 : draw(1, 6000);
                handed = std::max(handed, m.ms + late);
                m.handedAt = handed;
            }

            SCOPED_TRACE(testing::Message() << opening.name << ", heat " << heat);
            Open(opening);
            std::vector<TStored> counted;
            int uncounted = 0;
            for (const TMade &m : made) {
                const TStored stored = Enter(m.ms, m.handedAt);
                if (stored.valid)
                    counted.push_back(stored);
                else
                    ++uncounted;
            }

            std::vector<TStored> laps;
            uint32_t from = 0;
            bool opened = opening.countsFirstLap;
            for (const TMade &m : made) {
                if (!m.crossing)
                    continue;
                if (opened)
                    laps.push_back({true, int32_t(laps.size() + 1), m.ms - from});
                opened = true;
                from = m.ms;
            }
            EXPECT_EQ(counted, laps);
            EXPECT_EQ(uncounted, int(made.size() - laps.size()));
            EXPECT_EQ(result_->GetLaps(), uint32_t(laps.size()));
        }
    }
}

TEST_F(RaceResultsTimersTest, DisplayStatesFollowThePassingsOnTheClock)
{
    ASSERT_TRUE(result_->HasTimers());
    EXPECT_EQ(result_->GetDisplayState(), DS::dsNotStarted);
    EXPECT_EQ(result_->GetStateMark(), QStringLiteral(" X "));

    EXPECT_EQ(PassAt(10000), (TStored{false, 0, 0}));
    EXPECT_EQ(result_->GetStateMark(), QStringLiteral(" ! "));
    EXPECT_EQ(PassAt(30000), (TStored{true, 1, 20000}));
    // Overdue at the medium lap time plus MediumTime after the last lap,
    // lost LostTime later.
    const struct {
        uint64_t at;
        uint8_t state;
        const char *mark;
    } steps[] = {
        {30000, DS::dsPassing, ""},           {30999, DS::dsPassing, ""},
        {31000, DS::dsPassingMarkOver, ""},   {34999, DS::dsPassingMarkOver, ""},
        {35000, DS::dsRunning, ""},           {52999, DS::dsRunning, ""},
        {53000, DS::dsOverdue, " M"},         {112999, DS::dsOverdue, " M"},
        {113000, DS::dsLost, " L"},
    };
    for (const auto &step : steps) {
        const int refreshes = context_.refreshes;
        const uint8_t before = result_->GetDisplayState();
        RunTo(step.at);
        EXPECT_EQ(result_->GetDisplayState(), step.state) << step.at;
        EXPECT_EQ(result_->GetStateMark(), QString::fromLatin1(step.mark)) << step.at;
        // Each change is shown at once.
        if (before != step.state) {
            EXPECT_GT(context_.refreshes, refreshes) << step.at;
        }
    }

    // The next lap ends the lost state and starts the timers afresh.
    EXPECT_EQ(PassAt(130000), (TStored{true, 2, 100000}));
    EXPECT_EQ(result_->GetDisplayState(), DS::dsPassing);
    RunTo(130000 + 60000 + 3000 - 1);
    EXPECT_EQ(result_->GetDisplayState(), DS::dsRunning);
    RunTo(130000 + 60000 + 3000); // medium 60 s + 3 s
    EXPECT_EQ(result_->GetDisplayState(), DS::dsOverdue);

    // Stopped timers fire no more; freed ones are made again at the next
    // preparation.
    result_->StopTimers();
    EXPECT_EQ(clock_.RunningTimers(), 0);
    RunTo(400000);
    EXPECT_EQ(result_->GetDisplayState(), DS::dsOverdue);
    result_->FreeTimers();
    EXPECT_FALSE(result_->HasTimers());
    result_->PrepareHeat(300, 0, 0, 3, 0, 0, 0, 4, 0, false, QDateTime());
    EXPECT_TRUE(result_->HasTimers());
}

TEST_F(RaceResultsTimersTest, EachCountedPassingOpensItsOwnOffTimeAndPassingMark)
{
    scheme_->SetOffTime(500);
    context_.settings.lockTime = 500;
    result_->ApplyLockTime();
    PassAt(10000);
    PassAt(30000);
    EXPECT_EQ(PassAt(30600), (TStored{true, 2, 600}));
    RunTo(31099);
    EXPECT_EQ(result_->GetDisplayState(), DS::dsPassing);
    RunTo(31100);
    EXPECT_EQ(result_->GetDisplayState(), DS::dsRunning);
    RunTo(31600);
    EXPECT_EQ(result_->GetDisplayState(), DS::dsPassingMarkOver);
}

TEST_F(RaceResultsTimersTest, OverdueIsShownOnlyWhileTheHeatRunsAndTheDriverIsInIt)
{
    const struct {
        TRaceState state;
        uint8_t startMode;
        bool outOfRace;
        bool shown;
    } cases[] = {
        {TRaceState::rsStarted, 0, false, true},      {TRaceState::rsRaceOver, 2, false, true},
        {TRaceState::rsInterrupted, 0, false, false}, {TRaceState::rsAborted, 0, false, false},
        {TRaceState::rsStarted, 4, false, false},     {TRaceState::rsStarted, 0, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.state) << " " << int(c.startMode) << " " << c.outOfRace);
        result_->ClearHeat(3);
        result_->PrepareHeat(300, 0, 0, 3, 0, 0, 0, 4, 0, false, QDateTime());
        context_.state = TRaceState::rsStarted;
        context_.startMode = 0;
        const uint64_t start = clock_.NowTick();
        PassAt(start + 1000);
        PassAt(start + 21000);
        if (c.outOfRace)
            result_->SetOutOfRace(true);
        context_.state = c.state;
        context_.startMode = c.startMode;
        RunTo(start + 21000 + 23000 - 1); // the passing's off time is over
        const uint8_t before = result_->GetDisplayState();
        RunTo(start + 21000 + 23000 + 60000);
        EXPECT_EQ(result_->GetDisplayState(), c.shown ? uint8_t(DS::dsLost) : before);
    }
}

TEST_F(RaceResultsTimersTest, TheRaceTimeRunsFromTheFirstPassingAndTheAfterTimeFromItsEnd)
{
    result_->PrepareHeat(60, 0, 10, 3, 0, 0, 0, 4, 0, false, QDateTime());
    PassAt(5000);
    PassAt(40000);
    RunTo(64999);
    EXPECT_FALSE(result_->IsTimeUp());
    RunTo(65000);
    EXPECT_TRUE(result_->IsTimeUp());
    // Within the after time the finishing passing counts.
    EXPECT_EQ(PassAt(74000), (TStored{true, 2, 34000}));
    EXPECT_TRUE(result_->IsFinished());
    EXPECT_EQ(result_->GetDisplayState(), DS::dsFinished);
    EXPECT_EQ(context_.finished, (std::vector<uint32_t>{4}));
    // Past it a passing is stored invalid and closes the driver.
    EXPECT_EQ(PassAt(75001).valid, false);
    EXPECT_TRUE(result_->IsClosed());
    EXPECT_EQ(result_->GetLaps(), 2u);
    // A finished driver is never shown overdue.
    RunTo(200000);
    EXPECT_EQ(result_->GetDisplayState(), DS::dsFinished);
}

// The driver's clock runs on the monotonic clock from its start: the wall
// clock stepping (a time server, daylight saving) moves no hand lap.
TEST_F(RaceResultsTimersTest, TheDriversClockTimeRunsOnTheMonotonicClockFromItsStart)
{
    const QDateTime wallStart = clock_.Now();
    EXPECT_EQ(result_->CurrentRaceTime(0), 0u);
    result_->SetTimeOffset(700);
    EXPECT_EQ(result_->CurrentRaceTime(1), 700u);
    result_->StartClock(2000);
    RunTo(5500);
    EXPECT_EQ(result_->CurrentRaceTime(0), 5500u + 2000);
    EXPECT_EQ(result_->GetClockStart(), clock_.Now().addMSecs(-5500));
    for (const int step : {30, -30, -3600}) {
        clock_.SetStart(wallStart.addSecs(step));
        EXPECT_EQ(result_->CurrentRaceTime(0), 5500u + 2000) << step;
    }
    clock_.SetStart(wallStart);

    // A group start given a start time runs from it.
    const QDateTime start = clock_.Now().addMSecs(-1500);
    result_->PrepareHeat(300, 0, 0, 3, 1, 0, 0, 4, 0, true, start);
    EXPECT_TRUE(result_->IsClockStarted());
    EXPECT_EQ(result_->CurrentRaceTime(1), 1500u);
    clock_.SetStart(wallStart.addSecs(-30));
    RunTo(6000);
    EXPECT_EQ(result_->CurrentRaceTime(1), 2000u);
    // So does one given the tick it was taken at.
    result_->SetStartTime(start, int64_t(clock_.NowTick()) - 4000);
    EXPECT_EQ(result_->CurrentRaceTime(1), 4000u);
    clock_.SetStart(wallStart);

    result_->LastLapTime().SetMilliseconds(21000);
    result_->SetTimeOffset(3000);
    EXPECT_EQ(result_->LastPassingTime(), 24000u);
}

// A group start at heat-clock 0 with the first crossing at 3 s.
TEST_F(RaceResultsTest, GroupStartCountsTheFirstLapFromTheSignalOrFromTheFirstCrossing)
{
    const struct {
        bool countQT, countF;
        uint8_t raceType;
        std::vector<TStored> stored;
    } cases[] = {
        {false, true, 3, {{false, 0, 3000}, {true, 1, 20000}, {true, 2, 22000}}},
        {true, false, 3, {{true, 1, 3000}, {true, 2, 20000}, {true, 3, 22000}}},
        {true, false, 4, {{false, 0, 3000}, {true, 1, 20000}, {true, 2, 22000}}},
        {false, true, 4, {{true, 1, 3000}, {true, 2, 20000}, {true, 3, 22000}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.countQT << c.countF << " race type " << int(c.raceType));
        scheme_->SetCountFirstLapQT(c.countQT);
        scheme_->SetCountFirstLapF(c.countF);
        result_->ClearHeat(c.raceType);
        result_->PrepareHeat(300, 0, 0, c.raceType, 1, 0, 0, 4, 0, true, QDateTime::currentDateTime());
        std::vector<TStored> stored;
        for (uint32_t t : {3000u, 23000u, 45000u}) {
            context_.now = t;
            auto passing = Passing(t);
            EXPECT_TRUE(result_->AddGroupStartLap(*passing, c.raceType));
            stored.push_back(StoredLap(passing->GetKey()));
        }
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(result_->EndTime().GetMilliseconds(), 45000u);
        // The best lap: a first lap from the first crossing counts, one from
        // the start signal (3 s) does not.
        EXPECT_EQ(result_->BestTime().GetMilliseconds(), 20000u);
    }
    EXPECT_EQ(context_.restarts, 0);
}

// A passing whose heat-clock time lies at or before the passing that closed
// the driver's last lap (it came late, or a clock went back) is no lap of
// 0 ms: whatever the lap entry, it is stored uncounted with lap time 0, it
// neither finishes the driver nor becomes the best time, and the laps go on
// counting. One before the last passing moves the driver's clock back, so
// the next lap runs from it (as a clock that went back has it). It comes
// 10 s after the last lap: no off time holds it.
TEST_F(RaceResultsTest, APassingAtOrBeforeTheLastLapsEndCountsNoLapOfZero)
{
    enum class TEntry { Decoder, Manual, GroupStart, GroupStartManual };
    const struct {
        const char *name;
        TEntry entry;
        uint32_t late;
        std::vector<TStored> stored;
    } cases[] = {
        {"decoder, equal", TEntry::Decoder, 30000, {{false, 0, 0}, {true, 1, 20000}, {false, 1, 0}, {true, 2, 22000}}},
        {"decoder, before", TEntry::Decoder, 25000, {{false, 0, 0}, {true, 1, 20000}, {false, 1, 0}, {true, 2, 27000}}},
        {"by hand, equal", TEntry::Manual, 30000, {{false, 0, 0}, {true, 1, 20000}, {false, 1, 0}, {true, 2, 22000}}},
        {"by hand, before", TEntry::Manual, 25000, {{false, 0, 0}, {true, 1, 20000}, {false, 1, 0}, {true, 2, 27000}}},
        {"group start, equal",
         TEntry::GroupStart,
         30000,
         {{true, 1, 10000}, {true, 2, 20000}, {false, 2, 0}, {true, 3, 22000}}},
        {"group start, before",
         TEntry::GroupStart,
         25000,
         {{true, 1, 10000}, {true, 2, 20000}, {false, 2, 0}, {true, 3, 27000}}},
        {"group start by hand, before",
         TEntry::GroupStartManual,
         25000,
         {{true, 1, 10000}, {true, 2, 20000}, {false, 2, 0}, {true, 3, 27000}}},
    };
    scheme_->SetCountFirstLapQT(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool groupStart = c.entry == TEntry::GroupStart || c.entry == TEntry::GroupStartManual;
        result_->ClearHeat(3);
        result_->PrepareHeat(300, 0, 0, 3, groupStart ? 1 : 0, 0, 0, 4, 0, groupStart,
                             QDateTime::currentDateTime());
        std::vector<TStored> stored;
        for (const auto &[at, now] : {std::pair{10000u, 10000u}, {30000u, 30000u}, {c.late, 40000u}, {52000u, 52000u}}) {
            context_.now = now;
            auto passing = Passing(at);
            switch (c.entry) {
            case TEntry::Decoder:
                EXPECT_TRUE(result_->AddLap(*passing));
                break;
            case TEntry::Manual:
                EXPECT_TRUE(result_->AddManualLap(*passing));
                break;
            case TEntry::GroupStart:
                EXPECT_TRUE(result_->AddGroupStartLap(*passing, 3));
                break;
            case TEntry::GroupStartManual:
                EXPECT_TRUE(result_->AddGroupStartManualLap(*passing, 3));
                break;
            }
            stored.push_back(StoredLap(passing->GetKey()));
            // No lap of 0 ms is ever the best time.
            if (result_->GetLaps() >= 2)
                EXPECT_EQ(result_->BestTime().GetMilliseconds(), 20000u) << at;
        }
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(result_->GetLaps(), uint32_t(c.stored.back().number));
        EXPECT_EQ(result_->BestTime().GetMilliseconds(), 20000u);
        EXPECT_FALSE(result_->IsFinished());
    }
}

// Revalidation never makes a lap of 0 ms valid, not even without an off
// time.
TEST_F(RaceResultsTest, RevalidationWithoutAnOffTimeLeavesALapOfZeroInvalid)
{
    result_->PrepareHeat(300, 0, 0, 3, 0, 0, 0, 4, 0, false, QDateTime());
    for (const auto &[at, now] : {std::pair{10000u, 10000u}, {30000u, 30000u}, {30000u, 40000u}, {52000u, 52000u}}) {
        context_.now = now;
        EXPECT_TRUE(result_->AddLap(*Passing(at)));
    }
    ASSERT_EQ(result_->GetLaps(), 2u);
    result_->RevalidateLapsWithLockTime(300, 0);
    EXPECT_EQ(result_->GetLaps(), 2u);
    std::vector<bool> valid;
    for (int i = 0; result_->GetLap(i) != nullptr; ++i)
        valid.push_back(result_->GetLap(i)->IsValid());
    EXPECT_EQ(valid, (std::vector<bool>{false, true, false, true}));
}

TEST_F(RaceResultsTest, GroupStartFinishesAtTheFirstPassingAfterTheManagersTimeUp)
{
    scheme_->SetCountFirstLapQT(true);
    result_->PrepareHeat(300, 0, 0, 3, 1, 1, 0, 4, 0, true, QDateTime::currentDateTime());
    for (uint32_t t : {20000u, 40000u}) {
        context_.now = t;
        result_->AddGroupStartLap(*Passing(t), 3);
    }
    // Inside the off time: stored invalid, timed from the last lap.
    context_.now = 42000;
    auto early = Passing(42000);
    result_->AddGroupStartLap(*early, 3);
    EXPECT_EQ(StoredLap(early->GetKey()), (TStored{false, 2, 2000}));

    context_.timeUp = true;
    context_.now = 61000;
    auto finishing = Passing(61000);
    EXPECT_TRUE(result_->AddGroupStartLap(*finishing, 3));
    EXPECT_EQ(StoredLap(finishing->GetKey()), (TStored{true, 3, 21000}));
    EXPECT_TRUE(result_->IsFinished());
    EXPECT_EQ(result_->GetDisplayState(), DS::dsFinished);
    EXPECT_EQ(context_.finished, (std::vector<uint32_t>{4}));
    context_.now = 90000;
    auto late = Passing(90000);
    EXPECT_TRUE(result_->AddGroupStartLap(*late, 3));
    EXPECT_FALSE(late->IsValid());
    EXPECT_EQ(result_->GetLaps(), 3u);
    // A hand-entered lap is then refused altogether.
    const int rows = StoredLapCount();
    EXPECT_FALSE(result_->AddGroupStartManualLap(*Passing(95000), 3));
    EXPECT_EQ(StoredLapCount(), rows);
}

TEST_F(RaceResultsTest, GroupStartPassingsOutOfTheRaceRunFromTheLastPassing)
{
    scheme_->SetCountFirstLapQT(false);
    result_->PrepareHeat(300, 0, 0, 3, 1, 0, 0, 4, 0, true, QDateTime::currentDateTime());
    std::vector<TStored> stored;
    for (uint32_t t : {3000u, 23000u, 45000u, 70000u}) {
        if (t == 45000)
            result_->SetOutOfRace(true);
        context_.now = t;
        auto passing = Passing(t);
        result_->AddGroupStartLap(*passing, 3);
        stored.push_back(StoredLap(passing->GetKey()));
    }
    EXPECT_EQ(stored, (std::vector<TStored>{{false, 0, 3000}, {true, 1, 20000}, {false, 2, 22000}, {false, 3, 25000}}));
    EXPECT_EQ(result_->GetLaps(), 1u);
}

TEST_F(RaceResultsTest, InAnIntervalStartTheManagersTimeUpEndsTheDriversRaceTime)
{
    result_->PrepareHeat(300, 0, 10, 3, 3, 0, 0, 4, 0, false, QDateTime());
    result_->StartClock(0);
    for (uint32_t t : {5000u, 25000u}) {
        context_.now = t;
        result_->AddLap(*Passing(t));
    }
    ASSERT_EQ(result_->GetLaps(), 1u);
    context_.timeUp = true;
    context_.now = 40000;
    auto finishing = Passing(40000);
    EXPECT_TRUE(result_->AddLap(*finishing));
    EXPECT_TRUE(result_->IsTimeUp());
    EXPECT_TRUE(result_->IsFinished());
    EXPECT_EQ(StoredLap(finishing->GetKey()), (TStored{true, 2, 15000}));
    // The after time runs from that passing's moment.
    context_.now = 50001;
    auto late = Passing(50001);
    result_->AddLap(*late);
    EXPECT_FALSE(late->IsValid());
    EXPECT_TRUE(result_->IsClosed());
}

TEST_F(RaceResultsTest, HandEnteredLapsCountInsideTheOffTimeAndMarkTheResultCorrected)
{
    result_->PrepareHeat(300, 0, 0, 3, 0, 0, 0, 4, 0, false, QDateTime());
    for (uint32_t t : {0u, 20000u}) {
        context_.now = t;
        result_->AddLap(*Passing(t));
    }
    EXPECT_FALSE(result_->IsCorrected());
    context_.now = 22000;
    auto manual = Passing(22000);
    EXPECT_TRUE(result_->AddManualLap(*manual));
    EXPECT_EQ(StoredLap(manual->GetKey()), (TStored{true, 2, 2000}));
    EXPECT_EQ(Stored(QStringLiteral("laps"), manual->GetKey(), QStringLiteral("manual_lap")), QStringLiteral("1"));
    EXPECT_TRUE(result_->IsCorrected());
    EXPECT_TRUE(result_->GetCorrectionBits() & 0x1);
    // The decoder lap's off time still runs; the lap by hand opens none.
    EXPECT_EQ(result_->GetDisplayState(), DS::dsPassing);

    // A closed driver takes no lap by hand: nothing is stored.
    result_->ClearHeat(3);
    result_->PrepareHeat(300, 0, 0, 3, 0, 0, 0, 4, 0, false, QDateTime());
    context_.now = 100000;
    result_->AddManualLap(*Passing(100000));
    context_.now = 400001;
    result_->AddManualLap(*Passing(400001));
    ASSERT_TRUE(result_->IsClosed());
    const int rows = StoredLapCount();
    EXPECT_FALSE(result_->AddManualLap(*Passing(420000)));
    EXPECT_EQ(StoredLapCount(), rows);

    // Under group start the first lap by hand follows the first-lap rule.
    scheme_->SetCountFirstLapQT(false);
    result_->ClearHeat(3);
    result_->PrepareHeat(300, 0, 0, 3, 1, 0, 0, 4, 0, true, QDateTime::currentDateTime());
    std::vector<TStored> stored;
    for (uint32_t t : {4000u, 6000u, 30000u}) {
        auto passing = Passing(t);
        EXPECT_TRUE(result_->AddGroupStartManualLap(*passing, 3));
        stored.push_back(StoredLap(passing->GetKey()));
    }
    EXPECT_EQ(stored, (std::vector<TStored>{{false, 0, 4000}, {true, 1, 2000}, {true, 2, 24000}}));
    // Lap 1 runs from the first crossing: a lap like the others.
    EXPECT_EQ(result_->BestTime().GetMilliseconds(), 2000u);
    EXPECT_EQ(result_->MediumTime().GetMilliseconds(), 15000u);
}

TEST_F(RaceResultsTest, EveryLapEntryLeavesTheDriverAsItWasWhenTheRowCannotBeStored)
{
    using TEntry = std::function<bool(TCore_RaceResults &, TQOR_Lap &)>;
    const struct {
        const char *name;
        uint8_t startMode;
        TEntry enter;
    } entries[] = {
        {"AddLap", 0, [](TCore_RaceResults &r, TQOR_Lap &l) { return r.AddLap(l); }},
        {"AddManualLap", 0, [](TCore_RaceResults &r, TQOR_Lap &l) { return r.AddManualLap(l); }},
        {"AddGroupStartLap", 1, [](TCore_RaceResults &r, TQOR_Lap &l) { return r.AddGroupStartLap(l, 3); }},
        {"AddGroupStartManualLap", 1,
         [](TCore_RaceResults &r, TQOR_Lap &l) { return r.AddGroupStartManualLap(l, 3); }},
    };
    scheme_->SetCountFirstLapQT(true);
    for (const auto &e : entries) {
        SCOPED_TRACE(e.name);
        result_->ClearHeat(3);
        result_->PrepareHeat(300, 0, 0, 3, e.startMode, 0, 0, 4, 0, e.startMode == 1,
                             QDateTime::currentDateTime());
        for (uint32_t t : {0u, 20000u, 40000u}) {
            context_.now = t;
            auto passing = Passing(t);
            e.enter(*result_, *passing);
        }
        const uint32_t laps = result_->GetLaps();
        const uint32_t end = result_->EndTime().GetMilliseconds();
        const int listed = result_->GetLapList().Count();
        Db().Exec(QStringLiteral("ALTER TABLE laps RENAME TO laps_kept"));

        context_.now = 60000;
        auto passing = Passing(60000);
        EXPECT_ANY_THROW(e.enter(*result_, *passing));
        EXPECT_EQ(result_->GetLaps(), laps);
        EXPECT_EQ(result_->EndTime().GetMilliseconds(), end);
        EXPECT_EQ(result_->GetLapList().Count(), listed);
        EXPECT_TRUE(context_.finished.empty());
        // The passing is as it came and counts once the table is back.
        EXPECT_EQ(passing->GetLapTime(), 60000u);
        Db().Exec(QStringLiteral("ALTER TABLE laps_kept RENAME TO laps"));
        EXPECT_TRUE(e.enter(*result_, *passing));
        EXPECT_EQ(result_->GetLaps(), laps + 1);
        EXPECT_EQ(StoredLap(passing->GetKey()), (TStored{true, int32_t(laps + 1), 20000}));
    }
}

TEST_F(RaceResultsTest, APassingInsideTheOffTimeIsAnnouncedOnlyWhenTheSettingAsks)
{
    const auto run = [&](bool message) {
        context_.posted.clear();
        context_.settings.offtimeMessage = message;
        result_->ClearHeat(3);
        result_->PrepareHeat(300, 0, 0, 3, 0, 0, 0, 7, 0, false, QDateTime());
        for (uint32_t t : {0u, 20000u, 23000u}) {
            context_.now = t;
            result_->AddLap(*Passing(t));
        }
    };
    run(false);
    EXPECT_TRUE(context_.posted.empty());
    run(true);
    ASSERT_EQ(context_.posted.size(), 1u);
    EXPECT_EQ(context_.posted[0].kind, 2);
    EXPECT_EQ(context_.posted[0].title, QStringLiteral("Race Manager"));
    EXPECT_EQ(context_.posted[0].lifetimeMs, 20000);
    EXPECT_EQ(context_.posted[0].text, QStringLiteral("Car 7: a passing inside the off time was not counted (03.000)"));

    // A translation whose placeholders do not match is filled as far as it
    // goes.
    context_.texts[11012] = QStringLiteral("%s / %d / %d");
    run(true);
    ASSERT_EQ(context_.posted.size(), 1u);
    EXPECT_EQ(context_.posted[0].text, QStringLiteral("7 / 03.000 / "));
}

// A single-start driver with laps of 20, 7 and 20 s (off time 5 s) and a
// fourth passing after the race time of 30 s.
class RaceResultsRevalidationTest : public RaceResultsTest {
protected:
    void Run(uint8_t endMode, uint32_t raceSeconds)
    {
        result_->SetGroupId(5);
        result_->SetPilotId(9);
        result_->SetHeatNumber(1);
        result_->PrepareHeat(raceSeconds, 0, 0, 3, 0, endMode, 0, 4, 0, false, QDateTime());
        for (uint32_t t : {0u, 20000u, 27000u, 47000u, 67000u}) {
            context_.now = t;
            auto passing = Passing(t);
            result_->AddLap(*passing);
            keys_.push_back(passing->GetKey());
        }
    }
    // The counted passings as stored, and as the lap list holds them.
    std::vector<TStored> Laps()
    {
        std::vector<TStored> stored;
        for (size_t i = 1; i < keys_.size(); ++i) {
            stored.push_back(StoredLap(keys_[i]));
            const TQOR_Lap *lap = result_->GetLap(static_cast<int>(i));
            EXPECT_EQ(stored.back().valid, lap->IsValid());
            EXPECT_EQ(stored.back().time, lap->GetLapTime());
        }
        return stored;
    }
    std::vector<uint32_t> keys_;
};

TEST_F(RaceResultsRevalidationTest, ALargerOffTimeDropsShortLapsAndASmallerOneTakesThemBack)
{
    Run(1, 0);
    ASSERT_EQ(result_->GetLaps(), 4u);
    const std::vector<TStored> counted{{true, 1, 20000}, {true, 2, 7000}, {true, 3, 20000}, {true, 4, 20000}};
    ASSERT_EQ(Laps(), counted);

    EXPECT_TRUE(result_->RevalidateLapsWithLockTime(0, 10000));
    EXPECT_EQ(Laps(), (std::vector<TStored>{{true, 1, 20000}, {false, 2, 7000}, {true, 3, 27000}, {true, 4, 20000}}));
    EXPECT_EQ(result_->GetLaps(), 3u);
    EXPECT_EQ(result_->EndTime().GetMilliseconds(), 67000u);
    EXPECT_FALSE(result_->RevalidateLapsWithLockTime(0, 10000));

    EXPECT_TRUE(result_->RevalidateLapsWithLockTime(0, 5000));
    EXPECT_EQ(Laps(), counted);
    EXPECT_EQ(result_->GetLaps(), 4u);
    // The current off time is the race configuration's.
    context_.settings.lockTime = 21000;
    EXPECT_TRUE(result_->RevalidateLaps(0));
    EXPECT_EQ(result_->GetLaps(), 2u); // 27000 ms from the start, then 40000 ms
}

TEST_F(RaceResultsRevalidationTest, InEndModeByTimeTheLapsAfterTheFinishingOneTurnInvalid)
{
    Run(0, 30);
    // The lap at 47 s finished the driver; the passing at 67 s came after.
    ASSERT_EQ(result_->GetLaps(), 3u);
    EXPECT_FALSE(result_->RevalidateLapsWithLockTime(30, 5000));
    // A lap the operator made invalid keeps that.
    result_->GetLap(2)->SetHistoryFlag(1, LapHistory::kMadeInvalid).SetValidLap(0);
    result_->SetLaps(2);
    EXPECT_FALSE(result_->RevalidateLapsWithLockTime(30, 5000));
    EXPECT_EQ(result_->GetLaps(), 2u);
    // With a race time of 50 s the passing at 67 s finishes instead.
    EXPECT_TRUE(result_->RevalidateLapsWithLockTime(50, 5000));
    EXPECT_EQ(result_->GetLaps(), 3u);
    EXPECT_EQ(result_->EndTime().GetMilliseconds(), 67000u);
    EXPECT_EQ(StoredLap(keys_[4]), (TStored{true, 3, 20000}));
}

TEST_F(RaceResultsTest, RevalidationTimesTheFirstLapFromWhereTheDriversRaceOpened)
{
    // Delay start: the clock starts at the end of the delay, the race opens
    // at the first passing (8 s). Group start without the first lap: the
    // race opens at the first crossing (8 s).
    scheme_->SetCountFirstLapQT(false);
    for (uint8_t startMode : {2, 1}) {
        SCOPED_TRACE(int(startMode));
        result_->ClearHeat(3);
        result_->PrepareHeat(300, 0, 0, 3, startMode, 0, 0, 4, 0, startMode == 1, QDateTime::currentDateTime());
        if (startMode == 2)
            result_->StartClock(0);
        std::vector<TStored> stored;
        for (uint32_t t : {8000u, 28000u, 50000u}) {
            context_.now = t;
            auto passing = Passing(t);
            startMode == 1 ? result_->AddGroupStartLap(*passing, 3) : result_->AddLap(*passing);
            stored.push_back(StoredLap(passing->GetKey()));
        }
        ASSERT_EQ(stored, (std::vector<TStored>{{false, 0, 8000}, {true, 1, 20000}, {true, 2, 22000}}));
        EXPECT_FALSE(result_->RevalidateLapsWithLockTime(300, 5000));
        EXPECT_EQ(result_->GetLap(1)->GetLapTime(), 20000u);
        EXPECT_EQ(result_->GetLap(2)->GetLapTime(), 22000u);
        EXPECT_EQ(result_->GetLaps(), 2u);
    }
}

TEST_F(RaceResultsTest, PreparationStartsTheDriverAfreshAndClearingForgetsTheHeat)
{
    result_->SetGroupId(5);
    result_->SetPilotId(9);
    result_->SetHeatNumber(1);
    result_->PrepareHeat(300, 20, 30, 3, 0, 0, 0, 4, 2, false, QDateTime());
    EXPECT_EQ(result_->GetStartDelayMs(), 20000u);
    EXPECT_EQ(result_->GetAfterTimeMs(), 30000u);
    EXPECT_EQ(result_->GetVoltageText(), QStringLiteral("n/a"));
    for (uint32_t t : {0u, 20000u}) {
        context_.now = t;
        auto passing = Passing(t);
        passing->SetCarId(31);
        passing->SetVoltage(74);
        result_->AddLap(*passing);
    }
    EXPECT_EQ(result_->GetLastCarId(), 31u);
    TQOR_Lap probe(*engine_);
    probe.SetVoltage(74);
    EXPECT_EQ(result_->GetVoltageText(), probe.GetVoltageText());
    EXPECT_NE(result_->GetVoltageText(), QStringLiteral("n/a"));
    result_->SetMarker(1);
    result_->SetOutOfRace(true);
    ASSERT_EQ(result_->SaveResult(5, 9, 1, false, 3, 1), true);
    const uint32_t key = result_->GetKey();

    result_->PrepareHeat(300, 0, 0, 3, 0, 0, 0, 4, 0, false, QDateTime());
    EXPECT_FALSE(result_->IsOutOfRace());
    EXPECT_FALSE(result_->IsClockStarted());
    EXPECT_EQ(result_->GetMarker(), 0u);
    EXPECT_EQ(result_->GetLastCarId(), 0u);
    EXPECT_EQ(result_->GetVoltageText(), QStringLiteral("n/a"));
    EXPECT_EQ(result_->GetDisplayState(), DS::dsNotStarted);

    result_->ClearHeat(3);
    EXPECT_EQ(result_->GetKey(), 0u);
    EXPECT_EQ(result_->GetLaps(), 0u);
    EXPECT_EQ(result_->GetLapList().Count(), 0);
    EXPECT_EQ(result_->GetGroupId(), 5u);
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_laps")), QStringLiteral("1"));
}

TEST_F(RaceResultsTest, SavingInsertsOnceAndRewritesAfterwards)
{
    result_->SetLaps(3);
    ASSERT_TRUE(result_->SaveResult(5, 9, 2, true, 3, 1));
    const uint32_t key = result_->GetKey();
    ASSERT_NE(key, 0u);
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_besttime_n_nr")), QStringLiteral("3"));
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("is_training")), QStringLiteral("1"));
    result_->SetLaps(4);
    ASSERT_TRUE(result_->SaveResult(5, 9, 2, true, 3, 0));
    EXPECT_EQ(result_->GetKey(), key);
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_laps")), QStringLiteral("4"));
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_besttime_n_mode")), QStringLiteral("0"));
}

TEST_F(RaceResultsTest, DeletingTheDriversHeatLapsLeavesEveryOtherLap)
{
    TQOR_Result result(*engine_);
    result.SetGroupId(5);
    result.SetPilotId(9);
    result.SetHeatNumber(2);
    const uint32_t gone[] = {StoreLapRow(*engine_, 5, 9, 2, false, true, 1000),
                             StoreLapRow(*engine_, 5, 9, 2, false, false, 1000)};
    const uint32_t kept[] = {StoreLapRow(*engine_, 5, 9, 2, true, true, 1000),
                             StoreLapRow(*engine_, 5, 8, 2, false, true, 1000),
                             StoreLapRow(*engine_, 5, 9, 3, false, true, 1000),
                             StoreLapRow(*engine_, 6, 9, 2, false, true, 1000)};
    TCore_RaceResults::DeletePilotHeatLaps(result);
    for (uint32_t key : gone)
        EXPECT_EQ(Stored(QStringLiteral("laps"), key, QStringLiteral("key")), QStringLiteral("<no row>"));
    for (uint32_t key : kept)
        EXPECT_EQ(Stored(QStringLiteral("laps"), key, QStringLiteral("key")), QString::number(key));
}

TEST_F(RaceResultsTest, AStoredResultShowsWhetherItReachedItsForecast)
{
    const struct {
        uint32_t laps;
        int32_t forecast;
        uint8_t state;
    } cases[] = {{6, 6, DS::dsFinished}, {7, 6, DS::dsFinished}, {5, 6, DS::dsOverdue}, {0, 6, DS::dsManager}};
    for (const auto &c : cases) {
        TQOR_Result stored(*engine_);
        stored.SetLaps(c.laps);
        stored.SetForecast(c.forecast);
        stored.EndTime().SetMilliseconds(123000);
        TCore_RaceResults result(*engine_);
        result.SetDisplayState(DS::dsManager);
        // Through the base, as the heat loader assigns it.
        static_cast<TQOR_Result &>(result).Assign(stored);
        EXPECT_EQ(result.GetDisplayState(), c.state) << c.laps;
        EXPECT_TRUE(result.IsClockStarted());
        EXPECT_EQ(result.EndTime().GetMilliseconds(), 123000u);
    }
}

TEST_F(RaceResultsTest, TheStateMarkShowsAStartMissingAndOtherwiseOverdueOrLost)
{
    context_.settings.mediumFlag = QStringLiteral(" M2 ");
    context_.settings.lostFlag = QStringLiteral("Lost");
    const struct {
        uint8_t startMode;
        bool started;
        uint32_t laps;
        uint8_t state;
        const char *mark;
    } cases[] = {
        {0, false, 0, DS::dsOverdue, " X "}, {3, true, 0, DS::dsLost, " ! "},   {1, true, 2, DS::dsOverdue, " M2"},
        {2, true, 2, DS::dsLost, " Lost"},   {0, true, 2, DS::dsRunning, ""},   {4, false, 0, DS::dsOverdue, " M2"},
        {5, false, 0, DS::dsRunning, ""},
    };
    for (const auto &c : cases) {
        context_.startMode = c.startMode;
        if (c.started)
            result_->StartClock(0);
        else
            result_->PrepareHeat(300, 0, 0, 3, 0, 0, 0, 4, 0, false, QDateTime());
        result_->SetLaps(c.laps);
        result_->SetDisplayState(c.state);
        EXPECT_EQ(result_->GetStateMark(), QString::fromLatin1(c.mark)) << int(c.startMode) << " " << c.laps;
    }
}

TEST_F(RaceResultsTest, AHandedOverResultTakesTheLapsAndCountsOnFromTheLastPassing)
{
    result_->SetGroupId(5);
    result_->SetPilotId(9);
    result_->SetHeatNumber(1);
    result_->PrepareHeat(300, 0, 0, 3, 0, 0, 0, 4, 0, false, QDateTime());
    for (uint32_t t : {10000u, 30000u, 52000u}) {
        context_.now = t;
        result_->AddLap(*Passing(t));
    }
    result_->SetMarker(1);
    const TQOR_Lap *first = result_->GetLap(0);

    TCore_RaceResults other(*engine_);
    other.SetTrack(track_.get());
    other.SetContext(&context_);
    other.SetGroupId(5);
    other.SetPilotId(100000001);
    other.SetHeatNumber(1);
    other.PrepareHeat(300, 0, 0, 3, 0, 0, 0, 9, 0, false, QDateTime());
    result_->TransferTo(other);

    EXPECT_EQ(other.GetLaps(), 2u);
    EXPECT_EQ(other.EndTime().GetMilliseconds(), 42000u);
    EXPECT_EQ(other.BestTime().GetMilliseconds(), 20000u);
    EXPECT_EQ(other.GetMarker(), 1u);
    EXPECT_EQ(other.GetDisplayState(), DS::dsPassing);
    ASSERT_EQ(other.GetLapList().Count(), 3);
    EXPECT_EQ(other.GetLap(0), first);
    EXPECT_EQ(other.GetLapView().size(), 3);

    EXPECT_EQ(result_->GetLaps(), 0u);
    EXPECT_EQ(result_->EndTime().GetMilliseconds(), 0u);
    EXPECT_EQ(result_->GetMarker(), 0u);
    EXPECT_EQ(result_->GetDisplayState(), DS::dsNotStarted);
    EXPECT_EQ(result_->GetLapList().Count(), 0);
    EXPECT_TRUE(result_->GetLapView().isEmpty());

    // The next passing is lap 3, timed from the driver's last one, and a
    // slower lap keeps the best time.
    context_.now = 75000;
    auto next = Passing(75000);
    EXPECT_TRUE(other.AddLap(*next));
    EXPECT_EQ(StoredLap(next->GetKey()), (TStored{true, 3, 23000}));
    EXPECT_EQ(other.BestTime().GetMilliseconds(), 20000u);
}

} // namespace
