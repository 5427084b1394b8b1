// The order of a heat page written from stored results: the group's report
// list by laps and time, and by the best N laps with the best-N times read
// again from the stored laps where they are out of date.

#include "race/ReportListOrder.h"

#include "database/SqliteDb.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Participant.h"
#include "model/PhaseSchemes.h"

#include "ClassificationFixture.h"
#include "StoredLaps.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>
#include <vector>

namespace {

using namespace ReportListOrder;

// One driver of a case: the result of the heat (none: the driver's heat has
// no result) and the punishments.
struct TEntry {
    const char *name;
    int laps = 0;           // -1: no result at all
    uint32_t endTime = 0;   // ms
    uint32_t bestN = 0;     // ms
    bool noLapsPunished = false;  // result punishment 5
    bool excluded = false;        // event punishment 6
};

struct TOrderCase {
    const char *what;
    std::vector<TEntry> startOrder;
    std::vector<std::string> expected;
};

class ReportListOrderTest : public TClassificationFixture {
protected:
    // The drivers of the case in one qualifying group with one started heat,
    // its results as given; the report list filled.
    TQOR_Group &Prepare(const std::vector<TEntry> &entries, uint8_t bestLapsMode = 0, uint32_t n = 3)
    {
        Restart();
        names_.clear();
        std::vector<TQOR_UserAdds *> drivers;
        for (const TEntry &entry : entries) {
            TQOR_UserAdds *driver = Driver(200, entry.excluded);
            names_[driver] = entry.name;
            drivers.push_back(driver);
        }
        PlaceInGroups(TGroupType::gtQualy, {drivers}, 1);
        Scheme(TGroupType::gtQualy).SetRatingCode(bestLapsMode);
        Scheme(TGroupType::gtQualy).SetBestLapsCount(n);
        for (size_t i = 0; i < entries.size(); ++i) {
            const TEntry &entry = entries[i];
            TQOR_Heat &heat = Run(drivers[i], TGroupType::gtQualy, 1, uint32_t(std::max(entry.laps, 0)),
                                  entry.endTime, 0, entry.bestN);
            TQOR_LiveResult &result = *heat.GetLiveResult();
            // Best-N figures up to date for this N: nothing is read again.
            result.SetBestNNumber(uint16_t(n));
            result.SetBestNMode(0);
            if (entry.noLapsPunished)
                result.SetPunishmentFlag(true, kNoLapsPunishment);
            if (entry.laps < 0)
                heat.SetLiveResult(nullptr);
        }
        TQOR_Group &group = *Manager(TGroupType::gtQualy).GetGroup(0);
        EXPECT_EQ(FillReportList(group, GroupHeat(group)), int(entries.size()));
        return group;
    }
    static TQOR_Heat &GroupHeat(TQOR_Group &group) { return *group.GetQualyHeats().Item(0); }

    std::vector<std::string> Names(const TQOR_Group &group) const
    {
        std::vector<std::string> names;
        for (const TQOR_UserAdds *driver : group.ReportList())
            names.push_back(names_.at(driver));
        return names;
    }

    std::map<const TQOR_UserAdds *, std::string> names_;
};

TEST_F(ReportListOrderTest, ByLapsAndTime)
{
    const TOrderCase cases[] = {
        {"more laps first",
         {{"A", 8, 300000}, {"B", 10, 310000}, {"C", 9, 290000}},
         {"B", "C", "A"}},
        {"equal laps: the smaller end time first, ties keep their order",
         {{"A", 10, 305000}, {"B", 10, 301000}, {"C", 10, 301000}, {"D", 10, 300000}},
         {"D", "B", "C", "A"}},
        {"both without laps: the result punished with kind 5 second",
         {{"A", 0, 0, 0, true}, {"B", 0}, {"C", 0, 0, 0, true}, {"D", 0}},
         {"B", "D", "A", "C"}},
        {"punishment 5 does not count with laps",
         {{"A", 5, 100000, 0, true}, {"B", 5, 120000}},
         {"A", "B"}},
        {"the event's punishment 6 after everyone without it, whatever the laps; two keep their order",
         {{"X", 20, 100000, 0, false, true}, {"A", 1, 300000}, {"Y", 25, 100000, 0, false, true}, {"B", 0}},
         {"A", "B", "X", "Y"}},
        {"a pair with a missing result is left as it is",
         {{"A", 5, 300000}, {"N", -1}, {"B", 10, 300000}},
         {"A", "N", "B"}},
    };
    for (const TOrderCase &c : cases) {
        SCOPED_TRACE(c.what);
        TQOR_Group &group = Prepare(c.startOrder);
        EXPECT_TRUE(OrderByLapsAndTime(group, GroupHeat(group)));
        EXPECT_EQ(Names(group), c.expected);
    }
}

TEST_F(ReportListOrderTest, ByBestThreeLaps)
{
    const TOrderCase cases[] = {
        {"two laps after every driver with three or more, whatever the times",
         {{"Two", 2, 50000, 20000}, {"A", 3, 90000, 90000}, {"B", 12, 400000, 95000}},
         {"A", "B", "Two"}},
        {"three laps or more: by the best-3 time alone",
         {{"Many", 15, 300000, 61000}, {"Few", 3, 200000, 60000}, {"Mid", 8, 250000, 60500}},
         {"Few", "Mid", "Many"}},
        {"fewer than three: laps before none, equal laps by time, else more laps first",
         {{"Zero", 0}, {"OneSlow", 1, 30000, 30000}, {"OneFast", 1, 25000, 25000}, {"Two", 2, 70000, 70000}},
         {"Two", "OneFast", "OneSlow", "Zero"}},
        {"the event's punishment 6 after everyone without it",
         {{"X", 10, 200000, 50000, false, true}, {"A", 1, 30000, 30000}},
         {"A", "X"}},
        {"a pair with a missing result is left as it is",
         {{"A", 3, 90000, 90000}, {"N", -1}, {"B", 3, 80000, 80000}},
         {"A", "N", "B"}},
    };
    for (const TOrderCase &c : cases) {
        SCOPED_TRACE(c.what);
        TQOR_Group &group = Prepare(c.startOrder, 1, 3);
        const TBestLapsUpdate update = OrderByBestLaps(group, GroupHeat(group));
        EXPECT_FALSE(update.unsettled);
        EXPECT_EQ(update.lapsLoaded, 0);
        EXPECT_EQ(Names(group), c.expected);
    }
}

TEST_F(ReportListOrderTest, TheListHoldsTheListedDriversInStartOrder)
{
    TQOR_Group &group = Prepare({{"A", 3}, {"B", 5}, {"C", 4}});
    EXPECT_EQ(Names(group), (std::vector<std::string>{"A", "B", "C"}));
    // Filled again, it starts over from the start order.
    OrderByLapsAndTime(group, GroupHeat(group));
    FillReportList(group, GroupHeat(group));
    EXPECT_EQ(Names(group), (std::vector<std::string>{"A", "B", "C"}));
}

// Gaps are not stored: a page written from stored results has them from
// the ordered list, as the live ranking computes them on its view.
TEST_F(ReportListOrderTest, GapsOfTheOrderedListAsTheLiveRankingHasThem)
{
    TQOR_Group &group = Prepare({{"A", 10, 301000}, {"C", 9, 299000}, {"B", 10, 300000}});
    const TQOR_Heat &heat = GroupHeat(group);
    TQOR_LiveResult *c = HeatResultOf(group, heat, *group.GetParticipant(1));
    ASSERT_NE(c, nullptr);
    // A lap down: each lap between counts the smaller of last and medium lap.
    c->LastLapTime().SetMilliseconds(31000);
    c->MediumTime().SetMilliseconds(30000);
    ASSERT_TRUE(OrderByLapsAndTime(group, heat));
    ASSERT_EQ(Names(group), (std::vector<std::string>{"B", "A", "C"}));
    CalculateGaps(group, heat);

    const auto gaps = [&](int row) {
        const TQOR_LiveResult *result = HeatResultOf(group, heat, *group.ReportList().at(row));
        return result->GetGapToLeaderText().toStdString() + " | " + result->GetGapToPreviousText().toStdString();
    };
    EXPECT_EQ(gaps(0), "0 / 0.000 | 0 / 0.000");
    EXPECT_EQ(gaps(1), "0 / 1.000 | 0 / 1.000");
    EXPECT_EQ(gaps(2), "-1 / 31.000 | -1 / 32.000");
}

// ---- Best-N times read again from the stored laps ----

class StoredBestLapsOrderTest : public ReportListOrderTest {
protected:
    // Drivers with stored laps (each list a driver), results stored, their
    // best-N times missing; N = 2.
    TQOR_Group &PrepareStored(const std::vector<std::vector<uint32_t>> &lapTimes)
    {
        std::vector<TEntry> entries;
        static const char *const kNames[] = {"A", "B", "C", "D"};
        for (size_t i = 0; i < lapTimes.size(); ++i)
            entries.push_back({kNames[i], int(lapTimes[i].size()), 100000});
        TQOR_Group &group = Prepare(entries, 1, 2);
        for (size_t i = 0; i < lapTimes.size(); ++i) {
            TQOR_UserAdds *driver = group.GetParticipant(int(i));
            TQOR_LiveResult &result = Result(driver, TGroupType::gtQualy, 1);
            const uint32_t pilotRow = 900 + uint32_t(i);
            Db().Exec(QStringLiteral("INSERT INTO \"pilot\" (\"key\", \"group_id\", \"pilot_id\") VALUES (%1, %2, %3)")
                          .arg(pilotRow)
                          .arg(group.GetKey())
                          .arg(driver->GetKey()));
            result.SetGroupId(group.GetKey());
            result.SetPilotId(pilotRow);
            result.SetHeatNumber(1);
            result.BestNTime().SetMilliseconds(0);
            result.SetBestNNumber(0);
            result.Insert();
            for (uint32_t time : lapTimes[i])
                StoreLapRow(*engine_, group.GetKey(), pilotRow, 1, false, true, time);
        }
        return group;
    }
    uint32_t StoredBestN(const TQOR_Group &group, int index)
    {
        const TQOR_LiveResult &result = Result(group.GetParticipant(index), TGroupType::gtQualy, 1);
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT \"r_besttime_n\", \"r_besttime_n_nr\" FROM \"results\""
                                     " WHERE \"key\" = ?1"));
        query->Params().BindInt(1, result.GetKey());
        query->Open();
        EXPECT_FALSE(query->Eof());
        EXPECT_EQ(query->FieldInt(1), 2);
        return uint32_t(query->FieldInt(0));
    }
};

TEST_F(StoredBestLapsOrderTest, OutdatedTimesAreComputedStoredAndASecondOrderReadsNoLaps)
{
    // A: best two 29 + 30; B: 20 + 21, the faster.
    TQOR_Group &group = PrepareStored({{30000, 29000, 31000}, {40000, 20000, 21000}});
    TBestLapsUpdate update = OrderByBestLaps(group, GroupHeat(group));
    EXPECT_EQ(update.lapsLoaded, 2);
    EXPECT_EQ(update.stored, 2);
    EXPECT_EQ(Names(group), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(StoredBestN(group, 0), 59000u);
    EXPECT_EQ(StoredBestN(group, 1), 41000u);
    // Laps released again; the average over N.
    const TQOR_LiveResult &a = Result(group.GetParticipant(0), TGroupType::gtQualy, 1);
    EXPECT_TRUE(a.GetLapView().isEmpty());
    EXPECT_EQ(a.BestNAverage().GetMilliseconds(), 29500u);

    // Without the laps a second order could not compute the times again:
    // they are taken as stored.
    Db().Exec(QStringLiteral("DELETE FROM \"laps\""));
    FillReportList(group, GroupHeat(group));
    update = OrderByBestLaps(group, GroupHeat(group));
    EXPECT_EQ(update.lapsLoaded, 0);
    EXPECT_EQ(update.stored, 0);
    EXPECT_EQ(Names(group), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(StoredBestN(group, 0), 59000u);
}

TEST_F(StoredBestLapsOrderTest, TheRecomputedTimesAreStoredInOneTransaction)
{
    TQOR_Group &group = PrepareStored({{30000, 29000, 31000}, {40000, 20000, 21000}});
    // The second result's row refuses its update: the first one's update is
    // taken back with it.
    const uint32_t second = Result(group.GetParticipant(1), TGroupType::gtQualy, 1).GetKey();
    Db().Exec(QStringLiteral("CREATE TEMP TRIGGER refuse_second BEFORE UPDATE ON \"results\" WHEN OLD.\"key\" = %1"
                             " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .arg(second));
    EXPECT_ANY_THROW(OrderByBestLaps(group, GroupHeat(group)));
    TQueryGuard query(*engine_);
    query->SetSQL(QStringLiteral("SELECT count(*) FROM \"results\" WHERE \"r_besttime_n\" <> 0"));
    query->Open();
    EXPECT_EQ(query->FieldInt(0), 0);
    EXPECT_FALSE(Db().InTransaction());
}

} // namespace
