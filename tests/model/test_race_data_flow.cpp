// One qualifying heat through the race data, as the race engine will drive
// it: drivers seated in a group with their pilot rows, passings stored as
// laps, live results ranked with gaps, and everything read back from the
// event database.

#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/PhaseSchemes.h"
#include "model/Pilot.h"
#include "model/Result.h"
#include "model/Track.h"
#include "model/UserAdds.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

class RaceDataFlowTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        services_.lockTime = 3000;
        scheme_ = std::make_unique<TQOR_G_Scheme>(*engine_);
        track_ = std::make_unique<TQOR_Track>(*engine_);
        track_->SetGScheme(scheme_.get());
    }

    // A stored registration of its own person.
    TQOR_UserAdds *NewDriver(uint32_t personKey)
    {
        auto driver = std::make_unique<TQOR_UserAdds>(*engine_);
        driver->SetUserId(personKey);
        driver->SetMechId(personKey + 100);
        driver->Insert();
        drivers_.push_back(std::move(driver));
        return drivers_.back().get();
    }

    // Stores the passings of a driver (lap times in ms, 0 = an invalid
    // passing) and counts the valid ones into its live result as the lap
    // entry does.
    void Drive(TQOR_Group &group, TQOR_UserAdds &driver, const std::vector<uint32_t> &lapTimes)
    {
        TQOR_LiveResult *result = driver.GetCurrentResult();
        ASSERT_NE(result, nullptr);
        uint32_t absolute = 0;
        uint32_t counted = 0;
        for (const uint32_t lapTime : lapTimes) {
            TQOR_Lap lap(*engine_);
            lap.SetGroupId(group.GetKey());
            lap.SetPilotId(group.GetPilotRowKey(driver));
            lap.SetHeatNr(1);
            lap.SetTxNr(QStringLiteral("10%1").arg(driver.GetUserId()));
            absolute += lapTime == 0 ? 1000 : lapTime;
            lap.SetLapTimeAbs(absolute);
            lap.SetLapTime(lapTime);
            lap.SetValidLap(lapTime == 0 ? 0 : 1);
            lap.SetLapNr(lapTime == 0 ? 0 : int32_t(++counted));
            ASSERT_NE(lap.Insert(), 0u);
            if (lapTime != 0) {
                result->SetLaps(counted);
                result->EndTime().SetMilliseconds(absolute);
                result->LastLapTime().SetMilliseconds(lapTime);
                result->MediumTime().SetMilliseconds(absolute / counted);
            }
        }
    }

    TFakeRaceServices services_;
    TRaceServicesScope scope_{services_};
    std::unique_ptr<TQOR_G_Scheme> scheme_;
    std::unique_ptr<TQOR_Track> track_;
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
};

TEST_F(RaceDataFlowTest, AQualifyingHeatIsSeatedStoredRankedAndReadBack)
{
    TQOR_Group group(*engine_);
    group.SetRaceType(TGroupType::gtQualy);
    group.SetNumber(1);
    group.SetTrack(track_.get());
    ASSERT_NE(group.Insert(), 0u);

    TQOR_UserAdds *anna = NewDriver(1);
    TQOR_UserAdds *bert = NewDriver(2);
    TQOR_UserAdds *carl = NewDriver(3);
    for (TQOR_UserAdds *driver : {anna, bert, carl})
        ASSERT_TRUE(group.AddParticipant(-1, driver, false, 0));
    group.SavePositions();
    EXPECT_TRUE(services_.messages.posts.empty());
    for (TQOR_UserAdds *driver : {anna, bert, carl}) {
        const uint32_t row = group.GetPilotRowKey(*driver);
        ASSERT_NE(row, 0u);
        EXPECT_EQ(Stored(QStringLiteral("pilot"), row, QStringLiteral("p_pos")),
                  QString::number(driver->GetGroupPosition(TGroupType::gtQualy)));
        EXPECT_EQ(Stored(QStringLiteral("pilot"), row, QStringLiteral("group_type")), QStringLiteral("1"));
    }

    group.SetQualyHeatCount(1);
    group.SelectQualyHeat(1);
    ASSERT_NE(group.GetCurrentHeat(), nullptr);

    // Bert leads on laps; Anna and Carl have one lap fewer, Carl ends later.
    // A passing shorter than the lock time is stored valid but is no best lap.
    Drive(group, *anna, {21000, 20500, 0, 20800});
    Drive(group, *bert, {20000, 2500, 19800, 20100, 19900});
    Drive(group, *carl, {22000, 21900, 22100});

    group.SortByResult();
    const QList<TQOR_UserAdds *> ranking = group.GetRankingView();
    ASSERT_EQ(ranking.size(), 3);
    EXPECT_EQ(ranking[0], bert);
    EXPECT_EQ(ranking[1], anna); // 3 laps in 63300 ms
    EXPECT_EQ(ranking[2], carl); // 3 laps in 66000 ms
    group.CalculateGaps();
    // Bert: 5 laps ending at 82300 ms. Anna: 3 valid laps ending at 63300 ms
    // (the invalid passing counts 1000 ms on the clock).
    const TQOR_LiveResult *bertResult = bert->GetCurrentResult();
    const TQOR_LiveResult *annaResult = anna->GetCurrentResult();
    EXPECT_EQ(bertResult->GetLapsToLeader(), 0);
    EXPECT_EQ(annaResult->GetLapsToLeader(), -2);
    EXPECT_EQ(annaResult->GapToLeader().GetMilliseconds(),
              (82300u - 63300u) + 2 * std::min(20800u, 63300u / 3));
    EXPECT_EQ(annaResult->GetGapToLeaderText(), QStringLiteral("-2 / 1:00.600"));

    // The stored laps read back give the lap-list figures.
    TQOR_LapList laps(*engine_);
    ASSERT_EQ(laps.Load(track_.get(), 0, false, false, group.GetPilotRowKey(*bert), 1, group.GetKey(),
                        TGroupType::gtQualy),
              5);
    EXPECT_EQ(laps.CountValidLaps(), 5);
    EXPECT_EQ(laps.GetBestLapTime(), 19800u); // 2500 ms lies under the lock time
    EXPECT_EQ(laps.GetRegistrationKey(), bert->GetKey());
    TQOR_LapList annaLaps(*engine_);
    ASSERT_EQ(annaLaps.Load(track_.get(), 0, true, false, group.GetPilotRowKey(*anna), 1, group.GetKey(),
                            TGroupType::gtQualy),
              3);

    // The result is stored under the pilot row and found again by heat.
    TQOR_LiveResult *stored = bert->GetCurrentResult();
    stored->SetGroupId(group.GetKey());
    stored->SetPilotId(group.GetPilotRowKey(*bert));
    stored->SetHeatNumber(1);
    stored->BestTime().SetMilliseconds(laps.GetBestLapTime());
    ASSERT_TRUE(stored->Update()); // no key yet: stored as a new row
    TQOR_Result loaded(*engine_);
    ASSERT_TRUE(loaded.LoadByHeat(group.GetKey(), group.GetPilotRowKey(*bert), 1));
    EXPECT_EQ(loaded.GetLaps(), 5u);
    EXPECT_EQ(loaded.EndTime().GetMilliseconds(), 82300u);
    EXPECT_EQ(loaded.BestTime().GetMilliseconds(), 19800u);
}

} // namespace
