// Passings that arrive while the disk under the event database is full are
// the decoder's records with the decoder's times: they wait, in order, and
// are stored and counted as soon as storing works again (at the next
// passing, on the retry timer, or when the heat is closed), so that the heat
// ends with the very laps and times of a run without the fault.

#include "RaceManagerFixture.h"
#include "SmallDisk.h"
#include "StoringTexts.h"

#include "QueryRows.h"

#include "platform/SystemMessages.h"

#include <gtest/gtest.h>

#include <exception>
#include <vector>

namespace {

constexpr int kRounds = 7;
// The rounds driven before the disk runs full, and while it is full.
constexpr int kRoundsBefore = 2;
constexpr int kRoundsFull = 3;

// How the disk is mended, and when.
enum class TMend {
    NextPassing, // room again before the last rounds: their first passing stores the waiting ones
    Timer,       // room again, and nothing passes until the retry timer fires
    Close,       // full to the end of the heat; room again only for the close
};

struct TWaitCase {
    const char *name;
    uint8_t startMode;
    int afterSeconds;
    TMend mend;
};

// What a heat leaves behind: every driver's stored lap rows (lap number,
// heat time, lap time, counted), its counted laps and best lap in memory,
// and its stored result's laps and best lap.
struct THeatOutcome {
    std::vector<std::vector<std::vector<QString>>> laps;
    std::vector<uint32_t> counted;
    std::vector<uint32_t> best;
    std::vector<std::vector<QString>> results;
};

class WaitingPassingsTest : public TOnSmallDatabaseDisk<TRaceManagerFixture> {
protected:
    void SetUp() override
    {
        TOnSmallDatabaseDisk<TRaceManagerFixture>::SetUp();
        busServices_.texts = TMapTexts(StoringTexts());
    }
    // A fresh fixture on a fresh clock: two runs see the same times.
    void Fresh()
    {
        TearDown();
        clock_ = TRace_ManualClock();
        SetUp();
    }

    bool Close()
    {
        QString outFile;
        try {
            return race_->CloseHeat(&window_, QString(), outFile);
        } catch (const std::exception &error) {
            ADD_FAILURE() << "the close threw: " << error.what();
        }
        return false;
    }

    void Drive(int rounds)
    {
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < int(drivers_.size()); ++i) {
                // Each driver a little differently, so that lap times differ.
                const uint32_t step = 3000 + uint32_t(i) * 170 + uint32_t(round % 3) * 40;
                ms_ += step;
                clock_.Advance(step);
                race_->AddPassing(Passing(i + 1, ms_));
            }
        }
    }

    void FillDisk()
    {
        // SQLite reuses the room its write-ahead log already has: emptied,
        // every write must take new room on the disk.
        Db().Exec(QStringLiteral("PRAGMA event.wal_checkpoint(TRUNCATE)"));
        Db().Exec(QStringLiteral("PRAGMA main.wal_checkpoint(TRUNCATE)"));
        ASSERT_TRUE(disk_.Fill());
    }

    std::vector<TRecordedSystemMessages::TPost> StoringNotices() const
    {
        std::vector<TRecordedSystemMessages::TPost> notices;
        for (const auto &post : Messages())
            if (post.title == QStringLiteral("Race Manager"))
                notices.push_back(post);
        return notices;
    }

    // Runs the heat of the case, with the disk running full or not, and
    // closes it.
    THeatOutcome Run(const TWaitCase &c, bool fault)
    {
        ms_ = uint32_t(clock_.NowTick());
        StartQualifyingHeat(300, c.afterSeconds, 0, c.startMode);
        Drive(kRoundsBefore);
        if (fault) {
            FillDisk();
            Drive(kRoundsFull);
            EXPECT_EQ(race_->GetWaitingPassings(), kRoundsFull * int(drivers_.size()));
            EXPECT_TRUE(race_->WaitingTimer().IsEnabled());
            if (c.mend == TMend::NextPassing) {
                EXPECT_TRUE(disk_.MakeRoom());
            } else if (c.mend == TMend::Timer) {
                EXPECT_TRUE(disk_.MakeRoom());
                clock_.Advance(TCore_RaceManager::kWaitingRetryMs);
                ms_ += TCore_RaceManager::kWaitingRetryMs;
                EXPECT_EQ(race_->GetWaitingPassings(), 0) << "the retry timer stored nothing";
                EXPECT_FALSE(race_->WaitingTimer().IsEnabled());
            }
        } else {
            Drive(kRoundsFull);
            if (c.mend == TMend::Timer) {
                clock_.Advance(TCore_RaceManager::kWaitingRetryMs);
                ms_ += TCore_RaceManager::kWaitingRetryMs;
            }
        }
        Drive(kRounds - kRoundsBefore - kRoundsFull);
        // Time up, and the after time over.
        clock_.Advance(uint64_t(300 + c.afterSeconds + 5) * 1000);
        EXPECT_EQ(race_->GetRaceState(), TRaceState::rsRaceOver);
        if (fault && c.mend == TMend::Close) {
            EXPECT_EQ(race_->GetWaitingPassings(), (kRounds - kRoundsBefore) * int(drivers_.size()));
            // Still full: the heat stays open, and its passings wait.
            EXPECT_FALSE(Close());
            EXPECT_EQ(race_->GetRaceState(), TRaceState::rsRaceOver);
            EXPECT_TRUE(HeatData().IsRunning());
            EXPECT_EQ(race_->GetWaitingPassings(), (kRounds - kRoundsBefore) * int(drivers_.size()));
            EXPECT_TRUE(disk_.MakeRoom());
        }
        EXPECT_TRUE(Close());
        EXPECT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
        EXPECT_EQ(race_->GetWaitingPassings(), 0);
        EXPECT_FALSE(race_->IsStoringFailing());
        return Outcome();
    }

    THeatOutcome Outcome()
    {
        THeatOutcome outcome;
        for (TQOR_UserAdds *driver : drivers_) {
            const uint32_t pilot = driver->GetPilotKey(TGroupType::gtQualy);
            outcome.laps.push_back(QueryRows(
                *engine_, QStringLiteral("SELECT lap_nr, l_time_abs, l_time, valid_lap FROM laps WHERE pilot_id = %1 "
                                         "ORDER BY key")
                              .arg(pilot)));
            outcome.counted.push_back(ResultOf(driver).GetLaps());
            outcome.best.push_back(ResultOf(driver).BestTime().GetMilliseconds());
            const std::vector<std::vector<QString>> result = QueryRows(
                *engine_, QStringLiteral("SELECT r_laps, r_besttime FROM results WHERE pilot_id = %1").arg(pilot));
            outcome.results.push_back(result.empty() ? std::vector<QString>{} : result.front());
        }
        return outcome;
    }

    uint32_t ms_ = 0;
};

TEST_F(WaitingPassingsTest, PassingsOfAFullDiskCountAsInARunWithoutTheFault)
{
    const TWaitCase cases[] = {
        {"single start, stored at the next passing", 0, 0, TMend::NextPassing},
        {"group start, stored at the next passing", 1, 0, TMend::NextPassing},
        {"group start, stored by the retry timer", 1, 0, TMend::Timer},
        {"single start, stored by the close after time up", 0, 0, TMend::Close},
        {"group start, stored by the close after the after time", 1, 20, TMend::Close},
    };
    for (const TWaitCase &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const THeatOutcome expected = Run(c, false);
        ASSERT_FALSE(HasFailure());
        ASSERT_GE(expected.counted[0], uint32_t(kRounds - 1));
        ASSERT_TRUE(StoringNotices().empty());

        Fresh();
        const THeatOutcome outcome = Run(c, true);
        EXPECT_EQ(outcome.laps, expected.laps);
        EXPECT_EQ(outcome.counted, expected.counted);
        EXPECT_EQ(outcome.best, expected.best);
        EXPECT_EQ(outcome.results, expected.results);

        // The operator reads that passings wait, how many may, and once
        // that they are all stored.
        const std::vector<TRecordedSystemMessages::TPost> notices = StoringNotices();
        ASSERT_GE(notices.size(), 2u);
        EXPECT_EQ(notices.front().kind, smError);
        EXPECT_TRUE(notices.front().text.contains(QStringLiteral("Up to 5000 passings wait")))
            << notices.front().text.toStdString();
        const TRecordedSystemMessages::TPost &stored = notices.back();
        EXPECT_EQ(stored.kind, smInformation);
        const int waited = (c.mend == TMend::Close ? kRounds - kRoundsBefore : kRoundsFull) * int(drivers_.size());
        EXPECT_TRUE(stored.text.contains(QStringLiteral("%1 passings that waited are stored").arg(waited)))
            << stored.text.toStdString();
        const size_t expectedNotices = c.mend == TMend::Close ? 3u : 2u; // the refused close too
        EXPECT_EQ(notices.size(), expectedNotices);
    }
}

// Only so many passings wait; those beyond are lost, which is told once,
// and counted in the notice that storing works again.
TEST_F(WaitingPassingsTest, PassingsBeyondTheLimitAreLostAndTold)
{
    race_->SetWaitingLimit(2);
    ms_ = uint32_t(clock_.NowTick());
    StartQualifyingHeat(300);
    Drive(1);
    const int64_t before = QueryRows(*engine_, QStringLiteral("SELECT count(*) FROM laps")).front().front().toLongLong();
    FillDisk();
    Drive(2); // six passings: two wait, four are lost
    EXPECT_EQ(race_->GetWaitingPassings(), 2);
    EXPECT_EQ(race_->GetUnstoredPassings(), 6);
    std::vector<TRecordedSystemMessages::TPost> notices = StoringNotices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].kind, smError);
    EXPECT_TRUE(notices[1].text.startsWith(QStringLiteral("Passings are lost: 2 passings already wait")))
        << notices[1].text.toStdString();

    ASSERT_TRUE(disk_.MakeRoom());
    Drive(1);
    EXPECT_EQ(race_->GetWaitingPassings(), 0);
    EXPECT_EQ(QueryRows(*engine_, QStringLiteral("SELECT count(*) FROM laps")).front().front().toLongLong(),
              before + 2 + 3);
    notices = StoringNotices();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2].kind, smInformation);
    EXPECT_TRUE(notices[2].text.contains(QStringLiteral("2 passings that waited are stored")))
        << notices[2].text.toStdString();
    EXPECT_TRUE(notices[2].text.contains(QStringLiteral("4 passings could not wait")))
        << notices[2].text.toStdString();
}

// An aborted heat takes its waiting passings along: none of them turns up
// in the next heat.
TEST_F(WaitingPassingsTest, AnAbortedHeatDropsItsWaitingPassings)
{
    ms_ = uint32_t(clock_.NowTick());
    StartQualifyingHeat(300);
    Drive(1);
    FillDisk();
    Drive(1);
    ASSERT_EQ(race_->GetWaitingPassings(), 3);
    ASSERT_TRUE(disk_.MakeRoom());
    race_->AbortHeat();
    EXPECT_EQ(race_->GetWaitingPassings(), 0);
    EXPECT_FALSE(race_->WaitingTimer().IsEnabled());
    race_->SetRaceState(TRaceState::rsPrepared);
    race_->StartHeat();
    Drive(1);
    EXPECT_EQ(QueryRows(*engine_, QStringLiteral("SELECT count(*) FROM laps")).front().front(), QStringLiteral("3"));
}

} // namespace
