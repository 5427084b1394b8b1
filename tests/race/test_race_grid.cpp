// The race grid the heat managers fill (one row's columns, the empty grid of
// a section without group, a refresh reached from inside a refresh, a
// failing order) and the race controller's running order of the qualifying
// heats of all sections.

#include "model/Club.h"
#include "race/RaceController.h"

#include "RaceEngineFixture.h"
#include "RacePhases.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// A qualifying manager whose grid order the test decides.
class TProbeManager : public TRace_HeatRaceManager {
public:
    // The phase is fixed to kQualy, so a probe refreshes the same qualifying groups and results as
    // the fixture's own qualifying manager, but into a grid of its own.
    explicit TProbeManager(TCore_RaceManager &raceManager) : TRace_HeatRaceManager(raceManager, kQualy) {}
    // While set, it replaces the inherited ordering completely, which lets a test re-enter the
    // refresh or throw from the middle of it. Assigning nullptr empties it and brings the
    // inherited order back.
    std::function<void(TQOR_Group &)> order;
    // Read again on each GridOptions() call, so a test can switch it between two refreshes of the
    // same probe.
    bool online = false;

protected:
    void OrderGrid(TQOR_Group &group, TRaceState raceState) override
    {
        if (order)
            order(group);
        else
            TRace_HeatRaceManager::OrderGrid(group, raceState);
    }
    // Starts from the inherited options and overrides the one flag, so whatever else a qualifying
    // grid is set to stays in force.
    TRace_GridOptions GridOptions() const override
    {
        TRace_GridOptions options = TRace_HeatRaceManager::GridOptions();
        options.online = online;
        return options;
    }
};

class RaceGridTest : public TRaceEngineFixture {
protected:
    // Reads the grid of the fixture's qualifying manager, not that of a probe; tests with a probe
    // go through probe.Grid(). The row is not checked here, so callers assert RowCount() first.
    QVariant Cell(int row, TGridColumn column) const { return HeatManager(kQualy).Grid().Row(row)[column]; }
};

// Gives nearly every column a value of its own, so that a cell filled from the wrong field shows
// up. The second racer gets the laps, which makes its row (0), its place (1) and its vehicle
// number (2) differ from each other.
TEST_F(RaceGridTest, RowShowsTheDriverAndItsLiveResult)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(2);
    TQOR_UserAdds *driver = drivers[1];
    TQOR_Club club(*engine_);
    club.SetName(QStringLiteral("RC Example"));
    driver->SetClub(&club);
    persons_[1]->SetCountry(QStringLiteral("Germany"));
    driver->SetPilotNr(17);
    driver->SetTeamId(4);
    // The driver carries just the team id 4; the name in the Team cell has to be looked up through
    // this list.
    engineServices_.teams = {{4, QStringLiteral("Team Four")}};
    driver->SetSectionId(Section().GetKey());
    Section().SetCode(QStringLiteral("TC"));
    driver->SetCurrentTransponder(QStringLiteral("1002"));
    // With this setting the BestN cell shows BestNAverage (30200, "30.200") and not BestNTime
    // (90600), although both are filled below.
    Scheme(kQualy).SetBestLapsCalculation(1);
    RaceGroups(kQualy, {drivers});
    // The heat is started before the results are filled, and the values are then set directly,
    // without any passings being counted.
    StartHeat(kQualy, 0);
    TCore_RaceResults &result = ResultOf(driver);
    result.SetLaps(3);
    result.LastLapTime().SetMilliseconds(30500);
    // 3723456 ms are 3600000 + 2 * 60000 + 3456, which gives "1:02:03.456" with an hour part; the
    // shorter times below are shown without one.
    result.EndTime().SetMilliseconds(3723456);
    result.BestTime().SetMilliseconds(30100);
    result.MediumTime().SetMilliseconds(31750);
    result.BestNTime().SetMilliseconds(90600);
    result.BestNAverage().SetMilliseconds(30200);
    result.SetDisplayState(TCore_RaceResults::dsOverdue);
    result.SetMarker(1);

    // The second argument asks for the group's result to be posted to the dispatcher, which is
    // checked at the end; refreshes with false leave that list empty.
    HeatManager(kQualy).RefreshDisplay(TRaceState::rsStarted, true);

    // Fatal checks, because the cell reads that follow would index rows that do not exist or
    // belong to the other driver.
    ASSERT_EQ(HeatManager(kQualy).Grid().RowCount(), 2);
    ASSERT_EQ(HeatManager(kQualy).Grid().Row(0).driver, driver); // more laps: first
    EXPECT_EQ(Cell(0, TGridColumn::Index).toInt(), TCore_RaceResults::dsOverdue);
    EXPECT_EQ(Cell(0, TGridColumn::Record).toInt(), 1);
    EXPECT_EQ(Cell(0, TGridColumn::Number).toInt(), 1);
    // The place is kept in the results as well as in the grid, counted from 1 in both.
    EXPECT_EQ(result.GetPosition(), 1u);
    EXPECT_EQ(ResultOf(drivers[0]).GetPosition(), 2u);
    EXPECT_EQ(Cell(0, TGridColumn::VehicleNr).toInt(), 2); // its place in the group
    EXPECT_EQ(Cell(0, TGridColumn::Driver).toString(), QStringLiteral("Racer 2"));
    EXPECT_EQ(Cell(0, TGridColumn::Info).toString(), QStringLiteral(" X ")); // its clock has not started
    EXPECT_EQ(Cell(0, TGridColumn::BestN).toString(), QStringLiteral("30.200")); // the average, as asked
    EXPECT_EQ(Cell(0, TGridColumn::Rounds).toInt(), 3);
    EXPECT_EQ(Cell(0, TGridColumn::RoundTime).toString(), QStringLiteral("30.500"));
    EXPECT_EQ(Cell(0, TGridColumn::AbsolutTime).toString(), QStringLiteral("1:02:03.456"));
    EXPECT_EQ(Cell(0, TGridColumn::BestTime).toString(), QStringLiteral("30.100"));
    EXPECT_EQ(Cell(0, TGridColumn::MediumTime).toString(), QStringLiteral("31.750"));
    EXPECT_EQ(Cell(0, TGridColumn::Transponder).toString(), QStringLiteral("1002"));
    EXPECT_EQ(Cell(0, TGridColumn::Club).toString(), QStringLiteral("RC Example"));
    EXPECT_EQ(Cell(0, TGridColumn::Country).toString(), QStringLiteral("Germany"));
    EXPECT_EQ(Cell(0, TGridColumn::PilotNumber).toInt(), 17);
    EXPECT_EQ(Cell(0, TGridColumn::Team).toString(), QStringLiteral("Team Four"));
    EXPECT_EQ(Cell(0, TGridColumn::Section).toString(), QStringLiteral("TC"));
    EXPECT_EQ(Cell(0, TGridColumn::Voltage).toString(), QStringLiteral("n/a"));
    EXPECT_EQ(Cell(0, TGridColumn::Temperatur).toString(), QStringLiteral("n/a"));
    // The driver behind: no club, no transponder driven, its gaps.
    EXPECT_EQ(Cell(1, TGridColumn::Club).toString(), QString());
    EXPECT_EQ(Cell(1, TGridColumn::Transponder).toString(), QString());
    // Compared with the text the result itself gives, so the wording of the gap can change without
    // breaking this test.
    EXPECT_EQ(Cell(1, TGridColumn::DelayFirst).toString(), ResultOf(drivers[0]).GetGapToLeaderText());
    // The model shows the same values; posted to the dispatcher.
    const TRace_RaceGridModel &model = HeatManager(kQualy).Grid();
    EXPECT_EQ(model.columnCount(), kGridColumnCount);
    EXPECT_EQ(model.data(model.index(0, int(TGridColumn::Driver))).toString(), QStringLiteral("Racer 2"));
    ASSERT_EQ(dispatcher_.groupResults.size(), 1u);
    EXPECT_EQ(dispatcher_.groupResults[0], Manager(kQualy).GetCurrentGroup());
}

TEST_F(RaceGridTest, FreeRaceGridLeavesBestNVoltageAndTemperatureOut)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(1);
    RaceGroups(kQualy, {drivers});
    StartHeat(kQualy, 0);
    // The probe has no section until SetSection() is called, and without one a refresh changes
    // nothing.
    TProbeManager probe(*raceManager_);
    probe.SetSection(&Section());
    // Shown first in a heat, then in the free race: the rows filled again
    // in place lose the cells the free race leaves out.
    probe.RefreshDisplay(TRaceState::rsStarted, false);
    // The second refresh runs over a row that already exists, so the heat's cells are known to
    // survive filling in place before the mode is switched.
    probe.RefreshDisplay(TRaceState::rsStarted, false);
    ASSERT_EQ(probe.Grid().RowCount(), 1);
    EXPECT_TRUE(probe.Grid().Row(0)[TGridColumn::Voltage].isValid());
    probe.online = true;

    // The first pass must clear the cells left from the heat, the second must not bring them back.
    for (int refresh = 0; refresh < 2; ++refresh)
        probe.RefreshDisplay(TRaceState::rsStarted, false);

    ASSERT_EQ(probe.Grid().RowCount(), 1);
    // Left-out cells hold an invalid QVariant, which is different from the "n/a" text a heat shows
    // for a missing voltage.
    EXPECT_FALSE(probe.Grid().Row(0)[TGridColumn::BestN].isValid());
    EXPECT_FALSE(probe.Grid().Row(0)[TGridColumn::Voltage].isValid());
    EXPECT_FALSE(probe.Grid().Row(0)[TGridColumn::Temperatur].isValid());
    EXPECT_TRUE(dispatcher_.groupResults.empty());
}

TEST_F(RaceGridTest, SectionWithoutCurrentGroupShowsAnEmptyGrid)
{
    // The grid is filled with two rows first; otherwise the later count of 0 could just mean that
    // it had never been filled.
    RaceGroups(kQualy, {Racers(2)});
    HeatManager(kQualy).RefreshDisplay(TRaceState::rsPrepared, false);
    ASSERT_EQ(HeatManager(kQualy).Grid().RowCount(), 2);

    Manager(kQualy).SetCurrentGroup(nullptr);
    HeatManager(kQualy).RefreshDisplay(TRaceState::rsPrepared, true);

    EXPECT_EQ(HeatManager(kQualy).Grid().RowCount(), 0);
    // Posting was asked for with true, but without a current group there is no result to post.
    EXPECT_TRUE(dispatcher_.groupResults.empty());
    // Without a section nothing changes at all.
    Manager(kQualy).SetCurrentGroup(Manager(kQualy).GetGroup(0));
    // The group with its two drivers is current again, so a refresh that ran would give two rows.
    // The count staying at 0 shows that the missing section ends it before the grid is touched.
    HeatManager(kQualy).SetSection(nullptr);
    HeatManager(kQualy).RefreshDisplay(TRaceState::rsPrepared, true);
    EXPECT_EQ(HeatManager(kQualy).Grid().RowCount(), 0);
}

// Covers the guard around a refresh: a nested call returns at once, and the guard is released even
// when ordering throws.
TEST_F(RaceGridTest, RefreshFromInsideARefreshIsSkippedAndAFailingOrderIsCaught)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(3);
    RaceGroups(kQualy, {drivers});
    TProbeManager probe(*raceManager_);
    probe.SetSection(&Section());
    int orders = 0;
    // The nested call comes while the outer refresh is still ordering. Without the guard it would
    // reach this function again and recurse without end.
    probe.order = [&](TQOR_Group &) {
        ++orders;
        probe.RefreshDisplay(TRaceState::rsStarted, true); // e.g. a result asking for a refresh
    };

    probe.RefreshDisplay(TRaceState::rsStarted, true);

    EXPECT_EQ(orders, 1);
    EXPECT_EQ(probe.Grid().RowCount(), 3);
    // The nested call asked for posting too, yet the single entry comes from the outer refresh.
    EXPECT_EQ(dispatcher_.groupResults.size(), 1u);

    probe.order = [](TQOR_Group &) { throw std::runtime_error("disk full"); };
    EXPECT_NO_THROW(probe.RefreshDisplay(TRaceState::rsStarted, true));
    // The exception ends the refresh before it posts, so the count stays at 1.
    EXPECT_EQ(dispatcher_.groupResults.size(), 1u);
    // The guard is free again: the next refresh runs.
    probe.order = nullptr;
    // With the order emptied the inherited one runs. Had the exception left the guard set, this
    // call would be skipped and the count would stay at 1.
    probe.RefreshDisplay(TRaceState::rsStarted, true);
    EXPECT_EQ(dispatcher_.groupResults.size(), 2u);
}

TEST_F(RaceGridTest, IndexInGridIsThePlaceInTheRankingOrder)
{
    std::vector<TQOR_UserAdds *> drivers = Racers(3);
    // The returned group is the one with the first two drivers. Reversing its ranking turns 0, 1
    // into 1, 0, so an index taken from the entry order would fail here.
    TQOR_Group &group = RaceGroups(kQualy, {{drivers[0], drivers[1]}, {drivers[2]}});
    group.ReverseRanking();
    EXPECT_EQ(TRace_BaseRaceManager::IndexInGrid(drivers[1], group), 0);
    EXPECT_EQ(TRace_BaseRaceManager::IndexInGrid(drivers[0], group), 1);
    // A driver of another group and a null driver both give -1, so callers must check the result
    // before using it as a row.
    EXPECT_EQ(TRace_BaseRaceManager::IndexInGrid(drivers[2], group), -1);
    EXPECT_EQ(TRace_BaseRaceManager::IndexInGrid(nullptr, group), -1);
}

// ---- The race controller ----

class RaceControllerTest : public TRaceEngineFixture {
protected:
    // The qualifying groups of the section with these heat counts.
    static std::vector<TQOR_Group *> Groups(TQOR_Section &section, const std::vector<int> &heats)
    {
        TRace_GroupManager &manager = *section.GetGroupManager(kQualy);
        // The groups have to exist before GetGroup() is asked for them; the returned pointers stay
        // owned by the manager.
        manager.SetGroupCount(int(heats.size()));
        std::vector<TQOR_Group *> groups;
        for (int g = 0; g < int(heats.size()); ++g) {
            manager.GetGroup(g)->SetQualyHeatCount(heats[size_t(g)]);
            groups.push_back(manager.GetGroup(g));
        }
        return groups;
    }
    // The defaulted comparison goes by pointer for section and group, so two groups with equal
    // contents still count as different.
    struct TItem {
        TQOR_Section *section;
        TQOR_Group *group;
        uint32_t heat;
        bool operator==(const TItem &) const = default;
    };
    static std::vector<TItem> Items(const TCore_RaceController &controller)
    {
        std::vector<TItem> items;
        for (int i = 0; i < controller.GetCount(); ++i) {
            const TQOR_ControlItem &item = *controller.GetItem(i);
            items.push_back({item.GetSection(), item.GetGroup(), item.GetHeat()->GetHeatNumber()});
            // Heat numbers count from 1 while the list counts from 0, so heat 3 must be the object
            // at index 2. This is EXPECT because ASSERT needs a function returning void.
            EXPECT_EQ(item.GetHeat(), item.GetGroup()->GetQualyHeats().Get(int(item.GetHeat()->GetHeatNumber()) - 1));
        }
        return items;
    }
};

// The order is by heat number first, then by section as passed in, then by group. Groups with 1
// and 3 heats and another section's group with 2 make 1 + 3 + 2 = 6 items.
TEST_F(RaceControllerTest, RunsHeatByHeatThroughEverySectionsGroups)
{
    // The first group has fewer heats than the second: its section's
    // later heats must still be listed.
    std::vector<TQOR_Group *> first = Groups(Section(), {1, 3});
    TTiedSection withoutGroups(*engine_);
    TTiedSection other(*engine_);
    std::vector<TQOR_Group *> second = Groups(*other.section, {2});
    TCore_RaceController controller;
    // An index other than 0 beforehand, so that the later check shows BuildControlItems() setting
    // it back.
    controller.SetCurrentIndex(5);

    controller.BuildControlItems({&Section(), withoutGroups.section.get(), other.section.get()});

    TQOR_Section *a = &Section();
    TQOR_Section *c = other.section.get();
    EXPECT_EQ(Items(controller), (std::vector<TItem>{{a, first[0], 1},
                                                     {a, first[1], 1},
                                                     {c, second[0], 1},
                                                     {a, first[1], 2},
                                                     {c, second[0], 2},
                                                     {a, first[1], 3}}));
    EXPECT_EQ(controller.GetCurrentIndex(), 0);
    // Six items have the indexes 0 to 5, so 6 is the first one past the end; outside the range the
    // answer is null.
    EXPECT_EQ(controller.GetItem(6), nullptr);
    EXPECT_EQ(controller.GetItem(-1), nullptr);

    // Sections without qualifying groups give nothing; none at all, no
    // items.
    controller.BuildControlItems({withoutGroups.section.get()});
    // The six items of the previous build are gone: each build replaces the list and does not
    // append to it.
    EXPECT_EQ(controller.GetCount(), 0);
    controller.BuildControlItems({});
    EXPECT_EQ(controller.GetCount(), 0);
}

} // namespace
