// Closing a heat whose results cannot be stored, because the disk under the
// event database is full: the heat stays as it was
// before the close (its race state, its data, every counted lap in memory
// and in the database), the operator reads in plain words that the results
// could not be stored, where and why, and once the disk can be written again
// the same heat closes, with results that agree with its laps.

#include "RaceManagerFixture.h"
#include "SmallDisk.h"
#include "StoringTexts.h"

#include "database/SqliteDb.h"
#include "platform/SystemMessages.h"

#include <gtest/gtest.h>

#include <exception>
#include <vector>

namespace {

constexpr int kRounds = 6;

class UnstoredHeatCloseTest : public TOnSmallDatabaseDisk<TRaceManagerFixture> {
protected:
    void SetUp() override
    {
        TOnSmallDatabaseDisk<TRaceManagerFixture>::SetUp();
        busServices_.texts = TMapTexts(StoringTexts());
    }
    // Closes the heat as the race window does. Whatever the close throws
    // is kept: the operator would read it as it stands.
    bool Close()
    {
        thrown_.clear();
        QString outFile;
        try {
            return race_->CloseHeat(&window_, QString(), outFile);
        } catch (const std::exception &error) {
            thrown_ = QString::fromUtf8(error.what());
        }
        return false;
    }

    // Every driver drives its rounds, a passing every three seconds.
    void Drive()
    {
        auto ms = uint32_t(clock_.NowTick());
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < int(drivers_.size()); ++i) {
                ms += 3000;
                clock_.Advance(ms - clock_.NowTick());
                race_->AddPassing(Passing(i + 1, ms));
            }
        }
    }

    int64_t Count(const QString &sql) { return Db().QueryInt(sql); }
    int64_t StoredLaps(int driver)
    {
        return Count(QStringLiteral("SELECT count(*) FROM laps WHERE valid_lap = 1 AND pilot_id = %1")
                         .arg(drivers_[size_t(driver)]->GetPilotKey(TGroupType::gtQualy)));
    }
    std::vector<uint32_t> CountedLaps()
    {
        std::vector<uint32_t> laps;
        for (TQOR_UserAdds *driver : drivers_)
            laps.push_back(ResultOf(driver).GetLaps());
        return laps;
    }
    int Finalized() const
    {
        int count = 0;
        for (TRaceState state : dispatcher_.states)
            count += state == TRaceState::rsFinalized ? 1 : 0;
        return count;
    }

    QString thrown_;
};

TEST_F(UnstoredHeatCloseTest, TheHeatStaysOpenUntilItsResultsAreStored)
{
    race_->SetRaceWindow(&window_);
    // A single start: the first passing of a driver starts the
    // heat's clocks, which must not start anew after a failed close.
    StartQualifyingHeat(300, 0, 0, 0);
    Drive();
    clock_.Advance(300000);
    ASSERT_EQ(race_->GetRaceState(), TRaceState::rsRaceOver);
    const std::vector<uint32_t> counted = CountedLaps();
    ASSERT_GE(counted[0], uint32_t(kRounds - 1));
    for (int i = 0; i < int(drivers_.size()); ++i)
        ASSERT_EQ(StoredLaps(i), int64_t(counted[size_t(i)]));
    ASSERT_TRUE(race_->QualyManager().IsActive());
    const uint32_t heatKey = HeatData().GetKey();
    const int64_t lapRows = Count(QStringLiteral("SELECT count(*) FROM laps"));

    // SQLite reuses the room its write-ahead log already has: emptied,
    // every write of the close must take new room on the disk.
    Db().Exec(QStringLiteral("PRAGMA event.wal_checkpoint(TRUNCATE)"));
    Db().Exec(QStringLiteral("PRAGMA main.wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(disk_.Fill());
    busServices_.messages.posts.clear();
    window_ = TRecordingRaceWindow();

    EXPECT_FALSE(Close());
    EXPECT_TRUE(thrown_.isEmpty()) << "the operator reads the database's error: " << thrown_.toStdString();

    // As before the close: race over, heat running, nothing stored, not
    // finalized, every lap counted in memory and in the database.
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsRaceOver);
    EXPECT_TRUE(race_->GetHeatMarker());
    EXPECT_EQ(Finalized(), 0);
    EXPECT_TRUE(race_->QualyManager().IsActive()) << "the heat's clocks would start anew at the next passing";
    EXPECT_TRUE(HeatData().IsRunning());
    EXPECT_FALSE(HeatData().IsStarted());
    EXPECT_EQ(HeatData().GetKey(), heatKey);
    EXPECT_EQ(CountedLaps(), counted);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM laps")), lapRows);
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM results")), 0);
    for (TQOR_UserAdds *driver : drivers_)
        EXPECT_EQ(ResultOf(driver).GetKey(), 0u);
    EXPECT_EQ(window_.progress, (std::vector<bool>{true, false}));

    // Told once, in plain words: the file and the cause, no SQL.
    ASSERT_EQ(Messages().size(), 1u);
    const TRecordedSystemMessages::TPost &notice = Messages()[0];
    EXPECT_EQ(notice.kind, smError);
    EXPECT_EQ(notice.title, QStringLiteral("Race Manager"));
    EXPECT_EQ(notice.lifetimeMs, 0);
    EXPECT_TRUE(notice.text.startsWith(QStringLiteral("The results of the heat could not be stored in ")))
        << notice.text.toStdString();
    EXPECT_TRUE(notice.text.contains(engine_->GetEventDatabasePath())) << notice.text.toStdString();
    EXPECT_TRUE(notice.text.contains(QStringLiteral("the disk is full")))
        << notice.text.toStdString();
    for (const char *sql : {"UPDATE", "INSERT", "heat_data", "\"event\""})
        EXPECT_FALSE(notice.text.contains(QLatin1String(sql))) << notice.text.toStdString();

    // The disk is mended: the same heat closes, its results those of its
    // laps.
    ASSERT_TRUE(disk_.MakeRoom());
    EXPECT_TRUE(Close()) << thrown_.toStdString();
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
    EXPECT_EQ(Finalized(), 1);
    EXPECT_FALSE(race_->GetHeatMarker());
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), heatKey, QStringLiteral("started")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("heat_data"), heatKey, QStringLiteral("running")), QStringLiteral("0"));
    EXPECT_EQ(Count(QStringLiteral("SELECT count(*) FROM results WHERE h_nr = 1")), int64_t(drivers_.size()));
    for (int i = 0; i < int(drivers_.size()); ++i) {
        const uint32_t key = ResultOf(drivers_[size_t(i)]).GetKey();
        ASSERT_NE(key, 0u);
        EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_laps")),
                  QString::number(counted[size_t(i)]));
        EXPECT_EQ(Stored(QStringLiteral("results"), key, QStringLiteral("r_laps")), QString::number(StoredLaps(i)));
    }
}

} // namespace
