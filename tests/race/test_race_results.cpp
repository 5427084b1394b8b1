// The live result's derived values and text forms: lap time from the
// reference point (with a reference after the passing), medium and expected
// lap time, trend, forecast and progress on an injected clock, speed, and
// the standard deviation, which a stored result computes from its stored
// laps without touching the live lap list.

#include "race/RaceResults.h"

#include "model/Lap.h"
#include "model/Pilot.h"

#include "RaceResultsFixture.h"
#include "StoredLaps.h"

#include <QLocale>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(RaceResultsFormatTest, LapTimesShowMinutesOnlyWhenThereAreAnyAndDropTheHours)
{
    const struct {
        uint32_t ms;
        const char *text;
    } cases[] = {
        {65123, "01:05.123"}, {5123, "05.123"}, {3723456, "02:03.456"},
        {3605123, "05.123"},  {0, "00.000"},    {599999, "09:59.999"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TCore_RaceResults::FormatLapTime(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

TEST_F(RaceResultsTest, TrendComparesTheLastLapWithTheExpectedOneBeyondTheOffset)
{
    const struct {
        uint32_t expected, last;
        uint8_t trend;
        QChar mark;
    } cases[] = {
        {20000, 20200, 2, QChar(0xEA)}, {20000, 19800, 1, QChar(0xE9)}, {20000, 20100, 0, QChar(0xE8)},
        {20000, 20150, 0, QChar(0xE8)}, {20000, 19850, 0, QChar(0xE8)}, {100, 0, 0, QChar(0xE8)},
    };
    for (const auto &c : cases) {
        result_->UpdateTrend(c.expected, c.last);
        EXPECT_EQ(result_->GetTrend(), c.trend) << c.expected << " " << c.last;
        EXPECT_EQ(result_->GetTrendMark(), QString(c.mark));
    }
}

TEST_F(RaceResultsTest, LapTimeRunsFromTheDriversLastPassingAndNeverBelowZero)
{
    result_->SetTimeOffset(1000);
    result_->SetDelayOffset(2000);
    // The first counted lap runs from the opening passing (offset + delay).
    result_->SetLaps(1);
    EXPECT_EQ(result_->ComputeLapTime(*Passing(25000), 0, true), 22000u);
    // Later laps run from the last counted passing, less the deduction.
    result_->SetLaps(2);
    result_->EndTime().SetMilliseconds(24000);
    EXPECT_EQ(result_->ComputeLapTime(*Passing(47000), 500, true), 21500u);
    // An uncounted passing runs from the later of the last counted and the
    // last uncounted passing.
    result_->SetLastUncountedAbsTime(30000);
    EXPECT_EQ(result_->ComputeLapTime(*Passing(33000), 0, false), 2000u);
    result_->SetLastUncountedAbsTime(10000);
    EXPECT_EQ(result_->ComputeLapTime(*Passing(33000), 0, false), 8000u);
    EXPECT_EQ(result_->GetTimeOffset(), 1000);

    // A reference point after the passing: lap time 0, and the driver's
    // clock moves back by the difference so the next lap is measured right.
    context_.lines.clear();
    EXPECT_EQ(result_->ComputeLapTime(*Passing(24500), 0, true), 0u);
    EXPECT_EQ(result_->GetTimeOffset(), 500);
    ASSERT_FALSE(context_.lines.isEmpty());
    EXPECT_TRUE(context_.lines.last().startsWith(QStringLiteral("ERROR: LapTime: 0 / QOR_Lap.LapTime: 24500")))
        << context_.lines.last().toStdString();
    EXPECT_EQ(result_->ComputeLapTime(*Passing(24500), 0, true), 0u);
}

TEST_F(RaceResultsTest, MediumAndExpectedLapTimesFollowTheirModes)
{
    AppendLap(30000, 1);
    AppendLap(20000, 2);
    AppendLap(99999, 0, false);
    AppendLap(22000, 3);
    AppendLap(24000, 4);
    result_->SetLaps(4);
    result_->EndTime().SetMilliseconds(96000);

    EXPECT_EQ(result_->ComputeMediumTime(1), 24000u);
    EXPECT_EQ(result_->ComputeMediumTime(0), 22000u); // (96000 - 30000) / 3
    result_->SetLaps(1);
    EXPECT_EQ(result_->ComputeMediumTime(0), 0u);
    EXPECT_EQ(result_->ComputeExpectedLapTime(26000, 0), 26000u);
    result_->SetLaps(4);

    // The new lap and the three newest valid laps; the invalid one skipped.
    EXPECT_EQ(result_->ComputeExpectedLapTime(26000, 1), (26000u + 24000 + 22000 + 20000) / 4);
    result_->ClearLaps();
    AppendLap(30000, 1);
    AppendLap(20000, 2);
    // Mode 0 leaves out the first lap.
    EXPECT_EQ(result_->ComputeExpectedLapTime(23000, 0), (23000u + 20000) / 2);
    EXPECT_EQ(result_->ComputeExpectedLapTime(23000, 1), (23000u + 20000 + 30000) / 3);
}

TEST_F(RaceResultsTest, ForecastAndProgressRunOnTheInjectedClock)
{
    context_.clockSeconds = 300;
    context_.raceSeconds = 200;
    result_->SetLaps(5);
    result_->EndTime().SetMilliseconds(100000);
    result_->SetExpectedLapTime(20000);

    EXPECT_EQ(result_->ComputeForecast(1),
              5 + 11); // (300000 - 100000) / 20000 + 1
    EXPECT_EQ(result_->ForecastTime().GetMilliseconds(), 11u * 20000 + 100000);
    EXPECT_EQ(result_->ComputeForecast(0), 5 + 6);
    // Target passed: the current forecast stays.
    result_->SetForecast(42);
    context_.raceSeconds = 50;
    EXPECT_EQ(result_->ComputeForecast(0), 42);

    // Progress into the expected lap.
    EXPECT_EQ(result_->ProgressPercent(), 0u); // no counted passing yet
    result_->SetLastCountedTick(10000);
    context_.now = 15000;
    EXPECT_EQ(result_->ProgressPercent(), 25u);
    context_.now = 90000;
    EXPECT_EQ(result_->ProgressPercent(), 100u);
    result_->SetDisplayState(TCore_RaceResults::dsFinished);
    context_.now = 10000;
    EXPECT_EQ(result_->ProgressPercent(), 100u);

    // The grid's forecast moves on with the time since the last passing, at
    // most once per expected lap time plus 1.5 s.
    result_->SetForecast(16);
    context_.now = 10000 + 30000;
    result_->ComputeForecast(1); // forecast tick := 40000
    context_.now = 40000 + 21500;
    result_->UpdateForecast();
    EXPECT_EQ(result_->GetForecast(), 16);
    context_.now = 40000 + 21501; // 51501 ms since the last passing
    result_->UpdateForecast();
    EXPECT_EQ(result_->GetForecast(), 5 + (300000 - 51501 - 100000) / 20000 + 1);
    EXPECT_EQ(result_->GetForecastText(),
              QStringLiteral("13 ") + TQOR_LapTime(8 * 20000 + 100000 + 51501).ToShortHourText());
    TCore_RaceResults fresh(*engine_);
    fresh.SetForecast(3);
    EXPECT_EQ(fresh.GetForecastText(), QStringLiteral("3 -"));
}

TEST_F(RaceResultsTest, SpeedUsesTheLastLapWhileRunningAndTheBestLapAfterwards)
{
    result_->LastLapTime().SetMilliseconds(10000);
    result_->BestTime().SetMilliseconds(9000);
    const QString zero = QLocale().toString(0.0, 'f', 2);
    result_->SetLaps(1);
    EXPECT_EQ(result_->GetSpeedText(), zero);
    result_->SetLaps(2);
    EXPECT_EQ(result_->GetSpeedText(), QLocale().toString(36.0, 'f', 2));
    context_.state = TRaceState::rsPrepared;
    EXPECT_EQ(result_->GetSpeedText(), QLocale().toString(40.0, 'f', 2));
    context_.state = TRaceState::rsFinalized;
    EXPECT_EQ(result_->GetSpeedText(), zero);
    context_.state = TRaceState::rsStarted;
    track_->SetTrackLength(0);
    EXPECT_EQ(result_->GetSpeedText(), zero);

    // The text follows the local number format when it changes.
    track_->SetTrackLength(100);
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(result_->GetSpeedText(), QStringLiteral("36,00"));
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(result_->GetSpeedText(), QStringLiteral("36.00"));
    QLocale::setDefault(before);
}

TEST_F(RaceResultsTest, StandardDeviationIgnoresLapsAtOrBelowTheLockTime)
{
    std::vector<std::unique_ptr<TQOR_Lap>> owned;
    std::vector<const TQOR_Lap *> laps;
    for (uint32_t t : {20000u, 22000u, 5000u, 3000u, 24000u}) {
        owned.push_back(Passing(t));
        owned.back()->SetValidLap(1);
        laps.push_back(owned.back().get());
    }
    EXPECT_EQ(TCore_RaceResults::StandardDeviationOf(laps, 5000), 2000u);
    EXPECT_EQ(TCore_RaceResults::StandardDeviationOf({laps[0], laps[2]}, 5000), 0u);
    EXPECT_EQ(TCore_RaceResults::StandardDeviationOf({}, 5000), 0u);

    // An unstored result takes its lap list.
    AppendLap(20000, 1);
    AppendLap(21000, 2);
    result_->UpdateStandardDeviation();
    EXPECT_EQ(result_->StandardDeviation().GetMilliseconds(), 707u);
}

// The grid asks for the deviation at every refresh; an unstored result keeps
// the value it worked out until its laps or the lock time change.
TEST_F(RaceResultsTest, UnstoredResultsDeviationFollowsItsLapsAndTheLockTime)
{
    const auto expected = [this] {
        std::vector<const TQOR_Lap *> laps;
        for (int i = 0; i < result_->GetLapList().Count(); ++i)
            laps.push_back(result_->GetLap(i));
        return TCore_RaceResults::StandardDeviationOf(laps, scheme_->GetOffTime());
    };
    const auto deviation = [this] {
        result_->UpdateStandardDeviation();
        return result_->StandardDeviation().GetMilliseconds();
    };
    AppendLap(20000, 1);
    AppendLap(21000, 2);
    EXPECT_EQ(deviation(), 707u);
    AppendLap(26000, 3);
    EXPECT_EQ(deviation(), expected());
    EXPECT_NE(deviation(), 707u);

    scheme_->SetOffTime(20500);
    EXPECT_EQ(deviation(), expected());
    scheme_->SetOffTime(5);

    // A passing taken back and another one entered in its place.
    const auto before = result_->TakeSnapshot();
    AppendLap(40000, 4);
    const uint32_t withLongLap = deviation();
    EXPECT_EQ(withLongLap, expected());
    result_->RestoreSnapshot(*before);
    AppendLap(22000, 4);
    EXPECT_EQ(deviation(), expected());
    EXPECT_NE(deviation(), withLongLap);

    // The newest lap made invalid in place, and a deviation cleared from
    // outside.
    result_->GetLap(3)->SetValidLap(0);
    EXPECT_EQ(deviation(), expected());
    result_->StandardDeviation().Clear();
    EXPECT_EQ(deviation(), expected());
    EXPECT_NE(expected(), 0u);
}

TEST_F(RaceResultsTest, StoredResultComputesTheDeviationWithoutTouchingTheLiveLaps)
{
    TQOR_Pilot row(*engine_);
    row.SetSeat(5, 77, 1, 1, 0);
    const uint32_t pilot = row.Insert();
    StoreLapRow(*engine_, 5, pilot, 2, false, true, 20000);
    StoreLapRow(*engine_, 5, pilot, 2, false, false, 1000);
    StoreLapRow(*engine_, 5, pilot, 2, false, true, 24000);

    result_->SetGroupId(5);
    result_->SetPilotId(pilot);
    result_->SetHeatNumber(2);
    result_->SetLaps(2);
    const uint32_t key = result_->Insert();
    ASSERT_NE(key, 0u);
    // The heat's live laps, as the lap entry keeps them.
    AppendLap(20000, 1);
    AppendLap(24000, 2);
    AppendLap(26000, 3);
    TQOR_Lap *first = result_->GetLap(0);

    EXPECT_EQ(result_->GetForecastText(), QStringLiteral("0 -"));
    EXPECT_EQ(result_->StandardDeviation().GetMilliseconds(), 2828u);
    EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_standard_deviation")), QStringLiteral("2828"));
    ASSERT_EQ(result_->GetLapList().Count(), 3);
    EXPECT_EQ(result_->GetLap(0), first);
    EXPECT_EQ(result_->GetLapView().size(), 3);

    // Computed once: a stored deviation is kept.
    StoreLapRow(*engine_, 5, pilot, 2, false, true, 40000);
    result_->UpdateStandardDeviation();
    EXPECT_EQ(result_->StandardDeviation().GetMilliseconds(), 2828u);
}

// A stored result whose laps give no deviation (fewer than two past the
// lock time) leaves its row alone however often the grid asks.
TEST_F(RaceResultsTest, StoredResultWithoutDeviationCommitsNothing)
{
    TQOR_Pilot row(*engine_);
    row.SetSeat(5, 77, 1, 1, 0);
    const uint32_t pilot = row.Insert();
    StoreLapRow(*engine_, 5, pilot, 2, false, true, 20000);
    StoreLapRow(*engine_, 5, pilot, 2, false, true, 4); // inside the lock time
    result_->SetGroupId(5);
    result_->SetPilotId(pilot);
    result_->SetHeatNumber(2);
    result_->SetLaps(2);
    ASSERT_NE(result_->Insert(), 0u);

    int64_t commits = 0;
    const auto countCommit = [](void *count) {
        ++*static_cast<int64_t *>(count);
        return 0;
    };
    sqlite3_commit_hook(engine_->GetDatabase().Handle(), countCommit, &commits);
    result_->GetForecastText();
    result_->GetForecastText();
    sqlite3_commit_hook(engine_->GetDatabase().Handle(), nullptr, nullptr);
    EXPECT_EQ(commits, 0);
    EXPECT_EQ(result_->StandardDeviation().GetMilliseconds(), 0u);
}

// A driver of a single-start heat on a real database file: passings are
// entered at heat-clock time = now.
class RaceResultsLapEntryTest : public RaceResultsTest {
protected:
    void SetUp() override
    {
        RaceResultsTest::SetUp();
        result_->SetGroupId(5);
        result_->SetPilotId(9);
        result_->SetHeatNumber(1);
        result_->PrepareHeat(300, 0, 3, 0, 0, 0, 4, 0);
    }

    // Enters a passing at ms and gives it as stored.
    TStored Enter(uint32_t ms)
    {
        context_.now = ms;
        auto passing = Passing(ms);
        EXPECT_TRUE(result_->AddLap(*passing));
        return StoredLap(passing->GetKey());
    }
};

TEST_F(RaceResultsLapEntryTest, SingleStartCountsFromTheFirstPassingAndHonoursTheOffTime)
{
    // The first passing starts the driver's clock: stored invalid, lap time 0.
    EXPECT_EQ(Enter(10000), (TStored{false, 0, 0}));
    EXPECT_TRUE(result_->IsClockStarted());
    EXPECT_EQ(context_.restarts, 1);
    // The second is lap 1, timed from the first.
    EXPECT_EQ(Enter(30000), (TStored{true, 1, 20000}));
    // 3 s later, with an off time of 5 s: invalid, timed from the last
    // passing, no lap added.
    EXPECT_EQ(Enter(33000), (TStored{false, 1, 3000}));
    EXPECT_EQ(result_->GetLaps(), 1u);
    EXPECT_EQ(Enter(52000), (TStored{true, 2, 22000}));
    EXPECT_EQ(result_->GetLaps(), 2u);
    EXPECT_EQ(result_->EndTime().GetMilliseconds(), 42000u);
    EXPECT_EQ(result_->BestTime().GetMilliseconds(), 20000u);
    EXPECT_EQ(result_->MediumTime().GetMilliseconds(), 21000u);
    EXPECT_EQ(result_->GetLapList().Count(), 4);
    EXPECT_EQ(result_->GetLapView().size(), 4);

    // Outside race states 0 and 4 nothing is stored.
    context_.state = TRaceState::rsAborted;
    auto dropped = Passing(70000);
    EXPECT_FALSE(result_->AddLap(*dropped));
    EXPECT_EQ(dropped->GetKey(), 0u);
}

TEST_F(RaceResultsLapEntryTest, ThePassingPastTheRaceTimeFinishesAndLaterOnesAreInvalid)
{
    context_.pausedMs = 5000;
    Enter(0);
    EXPECT_EQ(Enter(200000), (TStored{true, 1, 200000}));
    // 305000 ms is not past 300 s plus the 5 s pause.
    EXPECT_EQ(Enter(305000), (TStored{true, 2, 105000}));
    EXPECT_FALSE(result_->IsFinished());
    EXPECT_EQ(Enter(305001 + 100000), (TStored{true, 3, 100001}));
    EXPECT_TRUE(result_->IsFinished());
    EXPECT_TRUE(result_->IsClosed());
    EXPECT_EQ(context_.finished, (std::vector<uint32_t>{4}));
    EXPECT_EQ(Enter(500000).valid, false);
    EXPECT_EQ(result_->GetLaps(), 3u);
}

TEST_F(RaceResultsLapEntryTest, APassingThatCannotBeStoredIsNotCounted)
{
    Enter(10000);
    Enter(30000);
    const int stored = result_->GetLapList().Count();
    Db().Exec(QStringLiteral("DROP TABLE laps"));

    context_.now = 52000;
    auto passing = Passing(52000);
    EXPECT_ANY_THROW(result_->AddLap(*passing));
    // The count, times and lists stay as the table has them.
    EXPECT_EQ(result_->GetLaps(), 1u);
    EXPECT_EQ(result_->EndTime().GetMilliseconds(), 20000u);
    EXPECT_EQ(result_->LastLapTime().GetMilliseconds(), 20000u);
    EXPECT_EQ(result_->GetLapList().Count(), stored);
    EXPECT_TRUE(context_.finished.empty());
}

TEST_F(RaceResultsLapEntryTest, OutOfRacePassingsAreNumberedOnAndMarkedByTheirCause)
{
    Enter(10000);
    Enter(30000);
    Enter(50000);
    const int32_t forecast = result_->GetForecast();
    for (bool byPunishment : {false, true}) {
        result_->SetOutOfRace(true, byPunishment);
        context_.now += 20000;
        auto passing = Passing(static_cast<uint32_t>(context_.now));
        ASSERT_TRUE(result_->AddLap(*passing));
        EXPECT_FALSE(passing->IsValid());
        EXPECT_EQ(passing->GetLapNr(), byPunishment ? 4 : 3);
        EXPECT_EQ(passing->GetLapTime(), 20000u);
        EXPECT_EQ(passing->HasHistoryFlag(LapHistory::kPunishedFinal), !byPunishment);
        EXPECT_EQ(passing->HasHistoryFlag(LapHistory::kPunishedExcluded), byPunishment);
        EXPECT_EQ(Stored(QStringLiteral("laps"), passing->GetKey(), QStringLiteral("valid_lap")), QStringLiteral("0"));
    }
    EXPECT_EQ(result_->GetLaps(), 2u);
    EXPECT_EQ(result_->EndTime().GetMilliseconds(), 40000u);
    EXPECT_EQ(result_->GetForecast(), forecast);
    result_->SetOutOfRace(false);
    EXPECT_EQ(Enter(110000), (TStored{true, 3, 60000}));
}

TEST_F(RaceResultsLapEntryTest, APassingPastTheAfterTimeIsInvalidAndClosesTheDriver)
{
    result_->PrepareHeat(300, 30, 3, 0, 0, 0, 4, 0);
    Enter(0);
    Enter(290000);
    context_.now = 300000;
    result_->RaceTimeOver();
    // Within the after time the finishing passing still counts.
    EXPECT_EQ(Enter(329000), (TStored{true, 2, 39000}));
    EXPECT_TRUE(result_->IsFinished());

    // The heat again, cleared.
    result_->SetLaps(0);
    result_->EndTime().Clear();
    result_->ClearLaps();
    result_->PrepareHeat(300, 30, 3, 0, 0, 0, 4, 0);
    Enter(0);
    Enter(290000);
    context_.now = 300000;
    result_->RaceTimeOver();
    EXPECT_EQ(Enter(331000).valid, false);
    EXPECT_TRUE(result_->IsClosed());
    EXPECT_EQ(result_->GetLaps(), 1u);
}

TEST_F(RaceResultsLapEntryTest, InALapFinalTheOthersFinishAtTheirNextLapOnceTheWinnerHas)
{
    TCore_RaceResults other(*engine_);
    other.SetTrack(track_.get());
    other.SetContext(&context_);
    other.PrepareHeat(0, 0, 4, 0, 1, 3, 7, 0);
    result_->PrepareHeat(0, 0, 4, 0, 1, 3, 4, 0);
    for (uint32_t t : {0u, 20000u, 40000u, 60000u})
        Enter(t);
    EXPECT_TRUE(result_->IsFinished());
    EXPECT_TRUE(context_.winnerFinished);
    EXPECT_EQ(context_.finished, (std::vector<uint32_t>{4}));

    // The other driver, one lap in, finishes with its next counted lap.
    for (uint32_t t : {1000u, 70000u}) {
        context_.now = t;
        auto passing = Passing(t);
        other.AddLap(*passing);
    }
    EXPECT_TRUE(other.IsFinished());
    EXPECT_EQ(other.GetLaps(), 1u);
    EXPECT_EQ(context_.finished, (std::vector<uint32_t>{4, 7}));
    context_.now = 90000;
    auto late = Passing(90000);
    other.AddLap(*late);
    EXPECT_FALSE(late->IsValid());
    EXPECT_EQ(other.GetLaps(), 1u);
}

} // namespace
