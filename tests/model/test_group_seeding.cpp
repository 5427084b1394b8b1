// Seeding a section's participants into the groups of a phase: every
// arrangement mode, block seeding, removing groups, storing the groups and
// reading them back, and that a failed operation changes nothing.

#include "model/phases/GroupManager.h"

#include "model/Championship.h"
#include "model/Group.h"
#include "model/PhaseSchemes.h"
#include "model/Rule.h"

#include "SeedingFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

class GroupSeedingTest : public TSeedingFixture {
protected:
    // With the frequency check off, the expected seats follow from the driver order, the mode and
    // the group count alone.
    void OnNewSection() override { Manager().Arrangement().SetCheckFrequencies(0); }
    TQOR_H_Scheme &Qualifying() const { return *Rule().GetQualifyingScheme(); }
    // The drivers as the classification of the phase lists them: by
    // default the training, which seeds the qualifying groups.
    void Rank(const std::vector<TQOR_UserAdds *> &order, TGroupType phase = TGroupType::gtTraining)
    {
        // Replaces the list rather than adding to it, so an empty order leaves a phase in which
        // nobody is ranked. Has to run before the build or reseeding that reads it.
        TQOR_UserAddsList &list = *Section().Classification(phase);
        list.Clear();
        for (TQOR_UserAdds *driver : order)
            list.Add(driver);
    }
    // The 1-based number of the group holding the driver; 0 for none.
    int GroupOf(const TQOR_UserAdds *driver) const
    {
        // Stops at the first group that holds the driver, so it can't reveal a driver seated
        // twice. Memberships looks through all groups for that.
        for (int g = 0; g < Manager().GetGroupCount(); ++g) {
            if (Manager().GetGroup(g)->ContainsParticipant(driver))
                return g + 1;
        }
        return 0;
    }
    int Memberships(const TQOR_UserAdds *driver) const
    {
        // Any value but 1 after seeding everyone means a driver was lost or seated more than once.
        int count = 0;
        for (int g = 0; g < Manager().GetGroupCount(); ++g)
            count += Manager().GetGroup(g)->ContainsParticipant(driver) ? 1 : 0;
        return count;
    }
};

// ---- Sizes ------------------------------------------------------------------------------

TEST_F(GroupSeedingTest, DivisionsRoundUpAndNoGroupsMeansNoDrivers)
{
    Drivers(23);
    // No groups gives 0 instead of a division by zero.
    EXPECT_EQ(Manager().DivideRoundingUp(0, 23), 0);
    EXPECT_EQ(Manager().DivideRoundingUp(3, 24), 8);
    // The number of drivers comes from the section: 23 over 3 groups is 7.67, so 8 seats. Likewise
    // groups of 10 need 3, and a group of 23 needs just one.
    EXPECT_EQ(Manager().DriversPerGroup(3), 8);
    EXPECT_EQ(Manager().GroupsNeeded(10), 3);
    EXPECT_EQ(Manager().GroupsNeeded(23), 1);
}

// ---- Strength class ---------------------------------------------------------------------

TEST_F(GroupSeedingTest, StrengthClassFillsGroupsUpToTheLimitInSkillOrder)
{
    struct Case {
        const char *what;
        bool bestLast;
        std::vector<int> sizes;
    };
    // The limit is 23 / 3 rounded up, 8. Groups are filled to it one after the other, so the group
    // filled last takes the remaining 7; with the best driver last the filling starts at group 3.
    const Case cases[] = {
        {"from the first group", false, {8, 8, 7}},
        {"from the last group", true, {7, 8, 8}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case afresh, so that drivers and groups of the case before don't count.
        Restart();
        // Skills 23 down to 1: the sort puts the last driver first.
        std::vector<TQOR_UserAdds *> drivers;
        for (int i = 0; i < 23; ++i)
            drivers.push_back(Driver(uint32_t(23 - i)));
        Manager().Arrangement().SetGroupCount(3);
        Manager().Arrangement().SetBestDriverLast(c.bestLast);
        // The null is the missing source of groups, needed just for copying. The false keeps the
        // groups in memory, without storing them.
        ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
        EXPECT_TRUE(Manager().IsBuilt());
        EXPECT_EQ(Sizes(Manager()), c.sizes);
        const int first = c.bestLast ? 3 : 1;
        EXPECT_EQ(GroupOf(drivers.back()), first) << "skill 1";
        EXPECT_EQ(Manager().GetGroup(first - 1)->GetParticipant(0), drivers.back());
        // Index 21 was given skill 2, as 23 - 21 = 2, so it sits right behind skill 1.
        EXPECT_EQ(Manager().GetGroup(first - 1)->GetParticipant(1), drivers[21]);
        // Seeding leaves the section's participant list in its order.
        EXPECT_EQ(Section().GetParticipantManager().GetParticipant(0), drivers.front());
    }
}

TEST_F(GroupSeedingTest, ExcludedDriversAreLeftOutOfEveryModeButReseeding)
{
    Drivers(5);
    // Skill 1 would put this driver first in a skill order, so leaving it out can't be a matter of
    // running out of seats.
    TQOR_UserAdds *excluded = Driver(1, true);
    Manager().Arrangement().SetGroupCount(2);
    Manager().Arrangement().SetBestDriverLast(0);
    for (uint8_t mode : {uint8_t(5), uint8_t(8)}) {
        Manager().Arrangement().SetArrangementMode(mode);
        ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy)) << int(mode);
        EXPECT_EQ(GroupOf(excluded), 0) << int(mode);
        // Five drivers remain for two groups: three and two.
        EXPECT_EQ(Sizes(Manager()), (std::vector<int>{3, 2})) << int(mode);
    }
    // Nobody is ranked, and reseeding still seats all six, the excluded one included. That is why
    // the groups become 3 and 3.
    Rank({}, TGroupType::gtQualy);
    ASSERT_TRUE(Manager().ReseedByRanking(Section().GetKey(), TGroupType::gtQualy));
    EXPECT_NE(GroupOf(excluded), 0);
    EXPECT_EQ(Sizes(Manager()), (std::vector<int>{3, 3}));
}

// ---- Copying ----------------------------------------------------------------------------

TEST_F(GroupSeedingTest, TrainingGroupsAreCopiedWithoutExcludedDrivers)
{
    const std::vector<TQOR_UserAdds *> drivers = Drivers(9);
    TQOR_UserAdds *excluded = Driver(1, true);
    // The training phase has its own manager, filled by hand here as the source of the copy.
    TRace_GroupManager &training = Manager(TGroupType::gtTraining);
    training.SetGroupCount(4);
    // Uneven sizes and a mixed order, so that the result can only match if seats are taken over
    // one by one and not dealt out anew.
    const std::vector<std::vector<TQOR_UserAdds *>> source = {
        {drivers[3], drivers[0]}, {drivers[1], excluded, drivers[2]}, {drivers[8], drivers[7], drivers[6]},
        {drivers[4], drivers[5]}};
    for (size_t g = 0; g < source.size(); ++g) {
        for (TQOR_UserAdds *driver : source[g])
            training.GetGroup(int(g))->AppendParticipant(driver, false);
    }
    // No group count is set for the target phase: the four groups come from the source.
    Manager().Arrangement().SetArrangementMode(1);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), &training, false, TGroupType::gtQualy));

    std::vector<std::vector<TQOR_UserAdds *>> expected = source;
    // The gap left by the excluded driver closes, and the one behind moves up a seat.
    expected[1] = {drivers[1], drivers[2]};
    EXPECT_EQ(Seats(Manager()), expected);
    // The copies belong to the phase being built, not to the training they came from.
    EXPECT_EQ(Manager().GetGroup(0)->GetRaceType(), TGroupType::gtQualy);
    // Without a source nothing is built.
    Manager().Clear();
    EXPECT_FALSE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
    EXPECT_EQ(Manager().GetGroupCount(), 0);
}

// ---- By result ----------------------------------------------------------------------------

TEST_F(GroupSeedingTest, AlternatingSeedingDealsTheRankingOverTheGroups)
{
    struct Case {
        const char *what;
        bool bestLast;
        std::vector<int> groupOfRank; // ranks 1 to 7
    };
    const Case cases[] = {
        {"first group first", false, {1, 2, 3, 1, 2, 3, 1}},
        {"mirrored, best pilot last group", true, {3, 2, 1, 3, 2, 1, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        std::vector<TQOR_UserAdds *> drivers = Drivers(7);
        // The reverse of the order in which the drivers were added, so that seeding by that order
        // would fail the check.
        std::vector<TQOR_UserAdds *> ranking(drivers.rbegin(), drivers.rend());
        Rank(ranking);
        // The arrangement mode 3 selects seeding by result; this scheme setting then selects how
        // the ranking is spread, with 1 dealing it out alternately.
        Qualifying().SetReseedingMode(1);
        Manager().Arrangement().SetArrangementMode(3);
        Manager().Arrangement().SetGroupCount(3);
        Manager().Arrangement().SetBestDriverLast(c.bestLast);
        ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
        // Each round gives one driver to each group. Rank 4 starts the second round and lands in
        // group 1, or in group 3 when mirrored.
        for (size_t rank = 0; rank < ranking.size(); ++rank)
            EXPECT_EQ(GroupOf(ranking[rank]), c.groupOfRank[rank]) << "rank " << rank + 1;
        // The training ranking was rebuilt first.
        ASSERT_EQ(services_.rebuilds.size(), 1u);
        EXPECT_EQ(services_.rebuilds[0].second, TGroupType::gtTraining);
    }
}

TEST_F(GroupSeedingTest, SeedingByResultNeedsAPhaseBeforeAndAKnownSubMode)
{
    Drivers(4);
    Manager().Arrangement().SetArrangementMode(3);
    Manager().Arrangement().SetGroupCount(2);
    // A sub-mode that isn't known is refused, although the drivers and the group count would do.
    Qualifying().SetReseedingMode(7);
    EXPECT_FALSE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
    Qualifying().SetReseedingMode(0);
    // The sub-mode is now valid, so the refusal comes from the phase: practice has none before it
    // whose result could be used.
    EXPECT_FALSE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtPractice));
    EXPECT_EQ(Manager().GetGroupCount(), 0);
    EXPECT_FALSE(Manager().IsBuilt());
    // Sub-mode 0 places by ranking with the conflict check.
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
    EXPECT_EQ(Sizes(Manager()), (std::vector<int>{2, 2}));
}

TEST_F(GroupSeedingTest, BlockSeedingGivesEachBlockItsGroups)
{
    struct Case {
        const char *what;
        int eligible;
        std::vector<uint8_t> blocks;
        bool bestLast;
        std::vector<int> sizes;
    };
    // Groups aim at 10 drivers. After block 1 has 60, a rest of 15 makes two groups of 8 and 7,
    // since the 5 beyond ten are half a group; a rest of 14 stays one group. With 84 drivers the 4
    // left for the third block join the 20 before them, and 24 make two groups of 12.
    const Case cases[] = {
        {"75 drivers: 6 groups for block 1, 2 for the 15 of the last block", 75, {60, 20}, false,
         {10, 10, 10, 10, 10, 10, 8, 7}},
        {"74 drivers: the last block of 14 gets one group", 74, {60, 20}, false, {10, 10, 10, 10, 10, 10, 14}},
        {"mirrored: block 1 in the last groups", 75, {60, 20}, true, {7, 8, 10, 10, 10, 10, 10, 10}},
        {"a last block too small for half a group races with the block before", 84, {60, 20, 20}, false,
         {10, 10, 10, 10, 10, 10, 12, 12}},
        {"fewer drivers than half a group still race", 3, {60, 20}, false, {3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        std::vector<TQOR_UserAdds *> drivers = Drivers(c.eligible);
        // One excluded driver on top of the eligible ones. It appears in no expected size, so
        // counting it anywhere would break the sums.
        Driver(1, true);
        Rank(drivers);
        Qualifying().SetReseedingMode(2);
        Qualifying().SetBlockCount(uint8_t(c.blocks.size()));
        std::vector<uint8_t> sizes = c.blocks;
        // The setter takes five sizes. Unused blocks are filled with 0, while the block count
        // above keeps the real number.
        sizes.resize(5, 0);
        Qualifying().SetBlockSizes(sizes[0], sizes[1], sizes[2], sizes[3], sizes[4]);
        Manager().Arrangement().SetArrangementMode(3);
        // This is the wanted size of a group, not of a block: 60 drivers of block 1 make six
        // groups of it.
        Manager().Arrangement().SetBlockSize(10);
        Manager().Arrangement().SetBestDriverLast(c.bestLast);
        ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
        EXPECT_EQ(Sizes(Manager()), c.sizes);
        // No group count was set beforehand; the build works it out and writes it back into the
        // arrangement.
        EXPECT_EQ(Manager().Arrangement().GetGroupCount(), c.sizes.size());
        // Ranks 1 and 2 lead the first block's first two groups.
        const int first = c.bestLast ? int(c.sizes.size()) : 1;
        EXPECT_EQ(GroupOf(drivers[0]), first);
        // With three drivers there is a single group, so rank 2 has no second group to lead.
        if (c.eligible > 10) {
            EXPECT_EQ(GroupOf(drivers[1]), c.bestLast ? first - 1 : first + 1);
        }
    }
}

// ---- By lot -------------------------------------------------------------------------------

TEST_F(GroupSeedingTest, DrawingLotsRepeatsWithTheSameSeedAndKeepsTheParticipantOrder)
{
    const std::vector<TQOR_UserAdds *> drivers = Drivers(20);
    Manager().Arrangement().SetArrangementMode(8);
    Manager().Arrangement().SetGroupCount(2);
    Manager().Arrangement().SetBestDriverLast(0);
    // The seed is set again before the second build, because the first drawing moves the generator
    // on.
    Manager().SetRandomSeed(42);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
    const auto first = Seats(Manager());
    Manager().SetRandomSeed(42);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
    EXPECT_EQ(Seats(Manager()), first);
    // Joins the seats of both groups into one order. With the best driver not last, this is the
    // order in which the drivers were taken.
    std::vector<TQOR_UserAdds *> drawn = first[0];
    drawn.insert(drawn.end(), first[1].begin(), first[1].end());
    EXPECT_NE(drawn, drivers) << "the lot changed nothing";
    // Nobody is lost or drawn twice. The loop after it shows that the draw leaves the section's
    // own list alone.
    EXPECT_TRUE(std::is_permutation(drawn.begin(), drawn.end(), drivers.begin(), drivers.end()));
    for (size_t i = 0; i < drivers.size(); ++i)
        EXPECT_EQ(Section().GetParticipantManager().GetParticipant(int(i)), drivers[i]);
}

// ---- By championship --------------------------------------------------------------------------

// The master data's championships in miniature: one, asked for by section
// and year.
class TChampionshipServices : public TSeedingServices {
public:
    TQOR_Championship *FindChampionship(uint32_t sectionKey, uint16_t year) const override
    {
        // Noted before the answer, so that questions answered with null are seen as well. The list
        // is mutable because the method is const.
        asked.emplace_back(sectionKey, year);
        // Only the year decides. The section key is recorded and left to the test to check.
        return championship && championship->GetYear() == year ? championship : nullptr;
    }
    TQOR_Championship *championship = nullptr;
    mutable std::vector<std::pair<uint32_t, uint16_t>> asked;
};

TEST_F(GroupSeedingTest, ChampionshipModesSeedByLastOrThisYearsRecalculatedStandings)
{
    // Takes the place of the fixture's services until the scope ends. It is given the same event
    // and section, and it is declared before the scope so that it outlives it.
    TChampionshipServices services;
    services.event = event_.get();
    services.sections = {&Section()};
    TRaceServicesScope scope(services);
    TQOR_Championship championship(*engine_);
    championship.SetSectionId(Section().GetKey());
    championship.SetYear(2025);
    championship.Insert();
    services.championship = &championship;
    Drivers(4);
    // A fixed year keeps the outcome independent of the clock.
    Manager().SetCurrentYear(2026);
    Manager().Arrangement().SetGroupCount(2);

    // Mode 7 asks for the current year, 2026. The one championship is of 2025, so there are no
    // standings to seed by and nothing is built.
    Manager().Arrangement().SetArrangementMode(7);
    EXPECT_FALSE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
    EXPECT_EQ(Manager().GetGroupCount(), 0);
    // Mode 6 asks for the year before, 2025, and finds it. The list of questions below shows both
    // years in this order.
    Manager().Arrangement().SetArrangementMode(6);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
    EXPECT_EQ(Sizes(Manager()), (std::vector<int>{2, 2}));
    EXPECT_EQ(services.asked, (std::vector<std::pair<uint32_t, uint16_t>>{{Section().GetKey(), 2026},
                                                                          {Section().GetKey(), 2025}}));
    // The build itself loads the championship and brings its standings up to date; the test does
    // neither.
    EXPECT_TRUE(championship.GetLoaded());
    EXPECT_FALSE(championship.GetRecalculate()) << "recalculated on the way";
}

// ---- Modes that build nothing ---------------------------------------------------------------

TEST_F(GroupSeedingTest, ModesThatBuildNothingAnswerFalseAndLeaveThePhase)
{
    Drivers(6);
    Manager().Arrangement().SetGroupCount(2);
    // Built and stored first, so that the refused builds below have something they could damage in
    // memory and in the database.
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, true, TGroupType::gtQualy));
    const auto seats = Seats(Manager());
    const auto stored = StoredGroups();
    ASSERT_EQ(stored.size(), 2u);
    for (uint8_t mode : {uint8_t(4), uint8_t(9), uint8_t(7)}) {
        SCOPED_TRACE(int(mode));
        Manager().Arrangement().SetArrangementMode(mode);
        // Storing is asked for, so a refusal that came after the old groups were deleted would
        // show in the stored groups.
        EXPECT_FALSE(Manager().BuildGroups(Section().GetKey(), nullptr, true, TGroupType::gtQualy));
        EXPECT_TRUE(Manager().IsBuilt());
        EXPECT_EQ(Seats(Manager()), seats);
        EXPECT_EQ(StoredGroups(), stored);
    }
    // The same refusal from an empty phase: no empty groups are left behind either.
    Manager().Clear();
    Manager().Arrangement().SetArrangementMode(4);
    EXPECT_FALSE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
    EXPECT_EQ(Manager().GetGroupCount(), 0);
}

// ---- Adding and removing ----------------------------------------------------------------------

TEST_F(GroupSeedingTest, RemovingAGroupNumbersTheRestAndStoresIt)
{
    Drivers(9);
    Manager().Arrangement().SetGroupCount(3);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, true, TGroupType::gtQualy));
    TQOR_Group *second = Manager().GetGroup(1);
    // Copied before the removal, as afterwards the group can no longer be asked who sat in it.
    const std::vector<TQOR_UserAdds *> leaving = Seats(Manager())[1];
    ASSERT_TRUE(Manager().RemoveGroup(second, Section().GetKey(), true));

    ASSERT_EQ(Manager().GetGroupCount(), 2);
    EXPECT_EQ(Manager().GetGroup(0)->GetNumber(), 1);
    // The former third group moves up to number 2, so the numbers stay without a gap, in memory
    // and in the stored rows alike.
    EXPECT_EQ(Manager().GetGroup(1)->GetNumber(), 2);
    EXPECT_EQ(StoredGroups(), GroupsInMemory(Manager()));
    for (const TQOR_UserAdds *driver : leaving) {
        // Position 0 means no seat in this phase. The pilot rows are checked just for their group,
        // which has to be 0 if a row remains.
        EXPECT_EQ(driver->GetGroupPosition(TGroupType::gtQualy), 0);
        EXPECT_EQ(Rows(QStringLiteral("pilot"), QStringLiteral("pilot_id = %1 AND group_id <> 0").arg(driver->GetKey())),
                  0);
    }
    EXPECT_FALSE(Manager().RemoveGroup(second, Section().GetKey(), true)) << "not in the list any more";
}

TEST_F(GroupSeedingTest, AddedGroupsGetTheirSchemesHeatsAndAreStoredWithThem)
{
    // Set before the groups are added, since a new group takes its number of heats from the scheme
    // at that moment.
    Qualifying().SetHeatCount(3);
    // The first group is stored and the second is not. The row counts below therefore stay at one
    // group, one link and three heats, and the second group's key stays 0.
    ASSERT_TRUE(Manager().AddGroup(TGroupType::gtQualy, Section().GetKey(), true));
    ASSERT_TRUE(Manager().AddGroup(TGroupType::gtQualy, Section().GetKey(), false));
    // Adding a group by hand also counts as building the phase.
    EXPECT_TRUE(Manager().IsBuilt());
    ASSERT_EQ(Manager().GetGroupCount(), 2);
    EXPECT_EQ(Manager().GetLastGroup()->GetNumber(), 2);
    EXPECT_EQ(Manager().GetGroup(0)->GetQualyHeatCount(), 3);
    EXPECT_EQ(Rows(QStringLiteral("groups")), 1);
    EXPECT_EQ(Rows(QStringLiteral("linkup")), 1);
    EXPECT_EQ(Rows(QStringLiteral("heat_data"),
                   QStringLiteral("group_id = %1").arg(Manager().GetGroup(0)->GetKey())),
              3);
    EXPECT_EQ(Manager().GetGroup(1)->GetKey(), 0u);
}

TEST_F(GroupSeedingTest, RemovingAParticipantRenumbersItsGroupAndDeletesItsRows)
{
    const std::vector<TQOR_UserAdds *> drivers = Drivers(4);
    Manager().Arrangement().SetGroupCount(1);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, true, TGroupType::gtQualy));
    // Index 1 is position 2. When it leaves, the driver at index 2 moves from position 3 to 2.
    TQOR_UserAdds *leaving = Manager().GetGroup(0)->GetParticipant(1);
    TQOR_UserAdds *third = Manager().GetGroup(0)->GetParticipant(2);
    ASSERT_TRUE(Manager().RemoveParticipant(leaving, true));
    EXPECT_FALSE(Manager().ContainsParticipant(leaving));
    EXPECT_EQ(third->GetGroupPosition(TGroupType::gtQualy), 2);
    // Here the pilot row is gone altogether, whatever group it named.
    EXPECT_EQ(Rows(QStringLiteral("pilot"), QStringLiteral("pilot_id = %1").arg(leaving->GetKey())), 0);
    EXPECT_EQ(StoredGroups(), GroupsInMemory(Manager()));
    // One never seated has no pilot row, and still leaves.
    TQOR_UserAdds *unseated = Driver();
    // A missing pilot row is no failure, and the participant row is deleted all the same.
    EXPECT_TRUE(Manager().RemoveParticipant(unseated, true));
    EXPECT_EQ(Rows(QStringLiteral("participant"), QStringLiteral("pilot_id = %1").arg(unseated->GetKey())), 0);
}

// ---- Storing ------------------------------------------------------------------------------------

// Resetting a phase forgets its rule and track together with the built
// mark, and keeps its groups.
TEST_F(GroupSeedingTest, ResetForgetsRuleTrackAndTheBuiltMark)
{
    Drivers(6);
    Manager().Arrangement().SetGroupCount(2);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
    ASSERT_TRUE(Manager().IsBuilt());
    // The build has set the rule, so the null after Reset is a real change.
    ASSERT_NE(Manager().GetRule(), nullptr);
    Manager().Reset();
    EXPECT_FALSE(Manager().IsBuilt());
    EXPECT_EQ(Manager().GetRule(), nullptr);
    EXPECT_EQ(Manager().GetTrack(), nullptr);
    EXPECT_EQ(Manager().GetGroupCount(), 2);
}

TEST_F(GroupSeedingTest, StoredGroupsReadBackAsTheyWereBuilt)
{
    // 17 drivers in three groups don't divide evenly, so groups of different size have to read
    // back correctly too.
    Drivers(17);
    Manager().Arrangement().SetGroupCount(3);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, true, TGroupType::gtQualy));
    const auto stored = StoredGroups();
    EXPECT_EQ(stored, GroupsInMemory(Manager()));
    EXPECT_EQ(Rows(QStringLiteral("linkup"), QStringLiteral("event_id = %1").arg(event_->GetKey())), 3);
    // Building again replaces the stored groups.
    Manager().Arrangement().SetGroupCount(2);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, true, TGroupType::gtQualy));
    EXPECT_EQ(StoredGroups(), GroupsInMemory(Manager()));
    // Two rows and not five: the three groups of the first build and their links are gone from the
    // tables.
    EXPECT_EQ(Rows(QStringLiteral("groups")), 2);
    EXPECT_EQ(Rows(QStringLiteral("linkup")), 2);
}

TEST_F(GroupSeedingTest, AFailureWhileStoringLeavesNothingStoredAndTheGroupsAsTheyWere)
{
    Drivers(12);
    Manager().Arrangement().SetGroupCount(3);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, false, TGroupType::gtQualy));
    const auto seats = Seats(Manager());
    // The links are refused while the groups are being stored, so some rows have already been
    // written when the failure comes. They all have to be taken back.
    RefuseAfter(QStringLiteral("linkup"), 2);

    EXPECT_FALSE(Manager().StoreGroups(Section().GetKey(), TGroupType::gtQualy));
    EXPECT_EQ(Rows(QStringLiteral("groups")), 0);
    EXPECT_EQ(Rows(QStringLiteral("linkup")), 0);
    EXPECT_EQ(Rows(QStringLiteral("pilot")), 0);
    EXPECT_EQ(Seats(Manager()), seats);
    for (int g = 0; g < Manager().GetGroupCount(); ++g) {
        // The keys in memory have to go back to 0 as well. A key left over from the failed attempt
        // would name a row that doesn't exist.
        EXPECT_EQ(Manager().GetGroup(g)->GetKey(), 0u);
        for (TQOR_UserAdds *driver : seats[size_t(g)])
            EXPECT_EQ(driver->GetPilotKey(TGroupType::gtQualy), 0u);
    }
}

TEST_F(GroupSeedingTest, AFailedRebuildKeepsTheStoredGroupsAndThoseInMemory)
{
    Drivers(12);
    Manager().Arrangement().SetGroupCount(3);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, true, TGroupType::gtQualy));
    const auto seats = Seats(Manager());
    const auto stored = StoredGroups();
    // The refusal hits the new groups after the build has begun to replace the stored ones, so the
    // old rows have to come back.
    RefuseAfter(QStringLiteral("linkup"), 1);

    // Another count than before, so that new groups can't be mistaken for the old ones.
    Manager().Arrangement().SetGroupCount(4);
    EXPECT_FALSE(Manager().BuildGroups(Section().GetKey(), nullptr, true, TGroupType::gtQualy));
    EXPECT_EQ(Seats(Manager()), seats);
    EXPECT_EQ(StoredGroups(), stored);
    EXPECT_TRUE(Manager().IsBuilt());
    // The position is kept in the driver, not in the group. A rebuild gives out new ones, so a
    // failed one has to restore them along with the seats. They count from 1, hence p + 1.
    for (size_t g = 0; g < seats.size(); ++g) {
        for (size_t p = 0; p < seats[g].size(); ++p)
            EXPECT_EQ(seats[g][p]->GetGroupPosition(TGroupType::gtQualy), p + 1);
    }
    // The count stays at 4 while three groups exist: a failed build doesn't turn back what was set
    // before it.
    EXPECT_EQ(Manager().Arrangement().GetGroupCount(), 4u) << "the settings are the caller's";
}

// ---- Reseeding ----------------------------------------------------------------------------------

TEST_F(GroupSeedingTest, ReseedingPlacesEveryoneOnceByTheRanking)
{
    const std::vector<TQOR_UserAdds *> drivers = Drivers(6);
    Manager().Arrangement().SetGroupCount(2);
    Manager().Arrangement().SetBestDriverLast(0);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, true, TGroupType::gtQualy));
    // The reverse of the present order, so that drivers have to change groups.
    Rank({drivers[5], drivers[4], drivers[3], drivers[2], drivers[1], drivers[0]}, TGroupType::gtQualy);
    ASSERT_TRUE(Manager().ReseedByRanking(Section().GetKey(), TGroupType::gtQualy));
    // The ranking is cut into runs of three, not dealt alternately, which would put ranks 1, 3 and
    // 5 together.
    EXPECT_EQ(Seats(Manager()), (std::vector<std::vector<TQOR_UserAdds *>>{{drivers[5], drivers[4], drivers[3]},
                                                                          {drivers[2], drivers[1], drivers[0]}}));
    EXPECT_EQ(StoredGroups(), GroupsInMemory(Manager()));
    for (const TQOR_UserAdds *driver : drivers) {
        EXPECT_EQ(Memberships(driver), 1);
        // One pilot row for each driver: moving to another group must not leave the old row beside
        // a new one.
        EXPECT_EQ(Rows(QStringLiteral("pilot"), QStringLiteral("pilot_id = %1").arg(driver->GetKey())), 1);
    }
    // Reseeding rebuilds the ranking of the phase itself, while the first seeding by result uses
    // the phase before.
    EXPECT_EQ(services_.rebuilds.back().second, TGroupType::gtQualy);
}

TEST_F(GroupSeedingTest, AReseedingWhoseUnlinkFailsChangesNothing)
{
    const std::vector<TQOR_UserAdds *> drivers = Drivers(6);
    Manager().Arrangement().SetGroupCount(2);
    ASSERT_TRUE(Manager().BuildGroups(Section().GetKey(), nullptr, true, TGroupType::gtQualy));
    const auto seats = Seats(Manager());
    const auto stored = StoredGroups();
    // A ranking that would move drivers, so that unchanged seats prove the reseeding was given up.
    Rank({drivers[5], drivers[4], drivers[3], drivers[2], drivers[1], drivers[0]}, TGroupType::gtQualy);
    // Taking drivers out of their groups updates the pilot rows, so the reseeding fails at this
    // step, before anyone has a new seat.
    RefuseUpdates(QStringLiteral("pilot"));

    EXPECT_FALSE(Manager().ReseedByRanking(Section().GetKey(), TGroupType::gtQualy));
    EXPECT_EQ(Seats(Manager()), seats);
    EXPECT_EQ(StoredGroups(), stored);
    // Checked on top of the seats, because a half-done move could leave a driver in two groups or
    // in none.
    for (const TQOR_UserAdds *driver : drivers)
        EXPECT_EQ(Memberships(driver), 1);
}

// ---- Heats of the phase -------------------------------------------------------------------------

TEST_F(GroupSeedingTest, HeatsRunAreCountedByIndexOverTheGroups)
{
    Qualifying().SetHeatCount(3);
    ASSERT_TRUE(Manager().AddGroup(TGroupType::gtQualy, Section().GetKey(), false));
    ASSERT_TRUE(Manager().AddGroup(TGroupType::gtQualy, Section().GetKey(), false));
    EXPECT_EQ(Manager().CountHeatsRun(), 0);
    EXPECT_FALSE(Manager().AnyHeatRun(TGroupType::gtQualy));
    // Index 0 has now run in the second group alone. That is enough to count it as run, but not
    // for AllHeatsRun, which wants it from both groups.
    Manager().GetGroup(1)->GetQualyHeats()[0]->GetHeatData()->SetStarted(true);
    EXPECT_EQ(Manager().CountHeatsRun(), 1);
    EXPECT_FALSE(Manager().AllHeatsRun(0));
    EXPECT_TRUE(Manager().AnyHeatRun(TGroupType::gtQualy));
    // The question names a phase, and a started qualifying heat says nothing about the training.
    EXPECT_FALSE(Manager().AnyHeatRun(TGroupType::gtTraining));
    Manager().GetGroup(0)->GetQualyHeats()[0]->GetHeatData()->SetStarted(true);
    // Index 2 runs in one group only. Three heats have started by now, but they cover two indices,
    // 0 and 2, so the count is 2.
    Manager().GetGroup(0)->GetQualyHeats()[2]->GetHeatData()->SetStarted(true);
    EXPECT_TRUE(Manager().AllHeatsRun(0));
    EXPECT_EQ(Manager().CountHeatsRun(), 2);
    // True for want of a counterexample, so a caller has to know that the index exists before
    // relying on the answer.
    EXPECT_TRUE(Manager().AllHeatsRun(5)) << "no group has a heat there";
}

} // namespace
