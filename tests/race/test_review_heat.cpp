// The heat managers where a passing meets the database and the driver's
// lap list: the driver a known transponder belongs to whatever car id the
// decoder reports, a passing whose commit fails is not counted, and a
// lock-time change during the heat keeps the laps the heat goes on with.

#include "RaceEngineFixture.h"
#include "RacePhases.h"
#include "RefusedCommit.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <map>

namespace {

class HeatPassingTest : public TRaceEngineFixture {
protected:
    int StoredLaps(const QString &condition = QStringLiteral("1")) { return Rows(QStringLiteral("laps"), condition); }
    // A driver's passings at these heat-clock times, the clock moved along.
    void PassAt(const QString &transponder, std::initializer_list<uint32_t> times)
    {
        for (uint32_t at : times) {
            if (at > now_)
                clock_.Advance(at - now_);
            now_ = at;
            Pass(kQualy, transponder, at);
        }
    }
    // One driver in a single-start qualifying heat rated by its best two
    // laps.
    TQOR_UserAdds *DriverRatedByBestTwoLaps()
    {
        std::vector<TQOR_UserAdds *> drivers = Racers(1);
        Scheme(kQualy).SetRatingCode(1);
        Scheme(kQualy).SetBestLapsCount(2);
        RaceGroups(kQualy, {drivers});
        StartHeat(kQualy, 0);
        return drivers[0];
    }
    uint32_t now_ = 0;
};

TEST_F(HeatPassingTest, KnownTransponderBelongsToItsDriverWhateverCarIdTheDecoderReports)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    TQOR_Group &group = RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);

    const TPassing passing = Pass(kQualy, Transponder(1), 5000, 3);

    EXPECT_EQ(passing.driver, drivers[0]);
    EXPECT_EQ(group.GetParticipantCount(), 2);
    EXPECT_TRUE(dispatcher_.added.empty());
    // The driver drives with it now: the grid shows it.
    EXPECT_EQ(drivers[0]->GetCurrentTransponder(), Transponder(1));
    ASSERT_FALSE(HeatManager(kQualy).Grid().Rows().empty());
    bool shown = false;
    for (const TRace_GridRow &row : HeatManager(kQualy).Grid().Rows())
        if (row.driver == drivers[0])
            shown = row[TGridColumn::Transponder].toString() == Transponder(1);
    EXPECT_TRUE(shown);
}

// The grid's Transponder column shows the transponder each driver drove in
// the heat shown: also once the race window has let go of the group's
// current transponders (another heat was taken, and this one taken again),
// and for results read back with the transponder they were stored with.
TEST_F(HeatPassingTest, GridShowsTheTransponderDrivenInTheHeatShown)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(3);
    TQOR_Group &group = RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);
    PassAt(Transponder(1), {5000, 35000});
    PassAt(Transponder(2), {36000, 66000});
    // The third driver's result as read back from the stored heat.
    ResultOf(drivers[2]).SetTransponder(QStringLiteral("7777"));
    // The race window leaves the group and comes back to it.
    group.ClearCurrentTransponders();
    HeatManager(kQualy).RefreshDisplay(raceManager_->GetRaceState(), false);

    const std::map<const TQOR_UserAdds *, QString> expected = {
        {drivers[0], Transponder(1)}, {drivers[1], Transponder(2)}, {drivers[2], QStringLiteral("7777")}};
    ASSERT_EQ(HeatManager(kQualy).Grid().RowCount(), 3);
    for (const TRace_GridRow &row : HeatManager(kQualy).Grid().Rows()) {
        ASSERT_TRUE(expected.count(row.driver));
        EXPECT_EQ(row[TGridColumn::Transponder].toString(), expected.at(row.driver));
    }
    // A driver who drives with another transponder now shows that one.
    drivers[0]->SetCurrentTransponder(QStringLiteral("4242"));
    HeatManager(kQualy).RefreshDisplay(raceManager_->GetRaceState(), false);
    for (const TRace_GridRow &row : HeatManager(kQualy).Grid().Rows()) {
        if (row.driver == drivers[0]) {
            EXPECT_EQ(row[TGridColumn::Transponder].toString(), QStringLiteral("4242"));
        }
    }
}

TEST_F(HeatPassingTest, PassingWhoseCommitFailsIsNotCountedAndTheNextOneIs)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(1);
    RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);
    PassAt(Transponder(1), {5000, 35000});
    TCore_RaceResults &result = ResultOf(drivers[0]);
    ASSERT_EQ(result.GetLaps(), 1u);

    // The database takes the row but refuses the commit.
    sqlite3_commit_hook(Db().Handle(), &RefuseCommit, nullptr);
    clock_.Advance(30000);
    now_ += 30000;
    TPassing refused;
    EXPECT_NO_THROW(refused = Pass(kQualy, Transponder(1), 65000));
    sqlite3_commit_hook(Db().Handle(), nullptr, nullptr);

    EXPECT_EQ(refused.driver, nullptr);
    EXPECT_EQ(StoredLaps(), 2);
    EXPECT_EQ(result.GetLaps(), 1u);
    EXPECT_EQ(result.EndTime().GetMilliseconds(), 30000u);
    EXPECT_EQ(result.LastLapTime().GetMilliseconds(), 30000u);
    EXPECT_EQ(result.GetLapList().Count(), 2);
    EXPECT_EQ(result.GetLapView().size(), 2);
    EXPECT_EQ(HeatManager(kQualy).Grid().Row(0)[TGridColumn::Rounds].toUInt(), 1u);

    // The next passing runs from the last stored one.
    PassAt(Transponder(1), {95000});
    EXPECT_EQ(result.GetLaps(), 2u);
    EXPECT_EQ(result.LastLapTime().GetMilliseconds(), 60000u);
    EXPECT_EQ(StoredLaps(QStringLiteral("valid_lap = 1")), 2);
    EXPECT_EQ(result.GetLapList().Count(), 3);
}

TEST_F(HeatPassingTest, LockTimeChangedDuringTheHeatKeepsTheLapsTheHeatGoesOnWith)
{
    TQOR_UserAdds *driver = DriverRatedByBestTwoLaps();
    // Laps of 30 s, 2 s (counted under the off time of 1 s) and 30 s.
    PassAt(Transponder(1), {5000, 35000, 37000, 67000});
    TCore_RaceResults &result = ResultOf(driver);
    ASSERT_EQ(result.GetLaps(), 3u);

    HeatManager(kQualy).SetLockTime(5000);

    // The short lap no longer counts; the one after it runs from the lap
    // before; stored and in memory alike.
    EXPECT_EQ(result.GetLaps(), 2u);
    EXPECT_EQ(result.EndTime().GetMilliseconds(), 62000u);
    EXPECT_EQ(StoredLaps(QStringLiteral("valid_lap = 1")), 2);
    EXPECT_EQ(StoredLaps(QStringLiteral("valid_lap = 1 AND l_time = 32000")), 1);
    ASSERT_EQ(result.GetLapList().Count(), 4);
    EXPECT_EQ(result.GetLapList().GetItem(3)->GetLapTime(), 32000u);
    // The result is stored when the heat closes; until then there is
    // nothing to rewrite and nothing to complain about.
    for (const auto &post : engineServices_.messages.posts)
        EXPECT_NE(post.kind, int(smError)) << post.text.toStdString();

    // The heat goes on with every lap: the best-N time takes the laps from
    // before the change too.
    PassAt(Transponder(1), {95000});
    EXPECT_EQ(result.GetLaps(), 3u);
    EXPECT_EQ(result.GetLapList().Count(), 5);
    EXPECT_EQ(result.BestNTime().GetMilliseconds(), 58000u);
}

} // namespace
