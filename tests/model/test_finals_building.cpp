// Building a section's finals from its qualifying ranking: the ladder with
// distribution in turn, the snake and the optimisation, age-group finals,
// the extended mode, no finals, the order of the groups, and building that
// fails as a whole.

#include "FinalsFixture.h"

#include "model/ConflictMsg.h"
#include "model/Heat.h"

#include <QStringList>

namespace {

// Builds finals from a ranking and checks who sits where, in memory and in the database. A test
// sets the scheme, lets Qualify rank a number of drivers and calls BuildFinals; afterwards Layout
// names the groups as level and letter, and Ranks lists the ranking places seated in one of them.
// The scheme has to be complete before building, since the build reads it. Tests that run through
// a table call StartOver first in each case. Groups are looked up by level and letter index, with
// level 0 for the extended mode.
class FinalsBuildingTest : public FinalsFixture {};

// Lists the ranks from one to another, both ends included when the step meets them: 11 to 21 by 2
// gives 11, 13, 15, 17, 19, 21. The step must be positive, or the loop does not end.
std::vector<int> Every(int from, int to, int step)
{
    std::vector<int> ranks;
    for (int r = from; r <= to; r += step)
        ranks.push_back(r);
    return ranks;
}

TEST_F(FinalsBuildingTest, TheLadderDealsTheRankingInTurnLevelByLevel)
{
    // The arguments are the last letters of main, half and quarter, then the direct entries of a
    // group on each level, then the most drivers a group can hold. One main final of 10, two
    // halves of 6 and four quarters of 2 make exactly 30 places.
    Ladder(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("D"), 10, 6, 2, 12);
    Qualify(30);
    ASSERT_TRUE(Manager().BuildFinals());

    EXPECT_EQ(Layout(), (std::vector<QString>{"1/A", "2/A", "2/B", "4/A", "4/B", "4/C", "4/D"}));
    EXPECT_EQ(Ranks(Manager().FindGroup(1, 0)), Every(1, 10, 1));
    EXPECT_EQ(Ranks(Manager().FindGroup(2, 0)), Every(11, 21, 2));
    EXPECT_EQ(Ranks(Manager().FindGroup(2, 1)), Every(12, 22, 2));
    // Ranks 23 to 30 go round four groups, so "A" gets 23 and 27 and "D" gets 26 and 30.
    EXPECT_EQ(Ranks(Manager().FindGroup(4, 0)), (std::vector<int>{23, 27}));
    EXPECT_EQ(Ranks(Manager().FindGroup(4, 3)), (std::vector<int>{26, 30}));
    EXPECT_TRUE(Manager().AllPlaced());
    EXPECT_TRUE(Manager().IsBuilt());
    EXPECT_TRUE(services_.messages.posts.empty());
    // Positions follow the start order; every seat and heat is stored.
    EXPECT_EQ(Rank(13).GetGroupPosition(TGroupType::gtFinal), 2);
    // Compares the seats in the database with those in memory, so a seat missing on either side
    // shows up.
    EXPECT_EQ(StoredSeats(), MemorySeats());
    EXPECT_EQ(StoredSeats().size(), 30u);
    // One heat for each of the seven groups.
    EXPECT_EQ(CountRows(QStringLiteral("heat_data")), 7);
    EXPECT_EQ(Manager().FindGroup(2, 1)->GetFinalHeatCount(), 1);
    EXPECT_NE(Rank(12).GetFinalHeat(Manager().FindGroup(2, 1)->GetKey(), 0), nullptr);
}

TEST_F(FinalsBuildingTest, TooFewLevelsPlaceWhatTheyCanAndSaySo)
{
    Ladder(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("-"), 10, 6, 2, 12);
    Qualify(30);
    ASSERT_TRUE(Manager().BuildFinals());

    EXPECT_EQ(Layout(), (std::vector<QString>{"1/A", "2/A", "2/B"}));
    // 30 drivers less 10 in the main final and 12 in the halves leave 8. Groups could hold 12, but
    // the places above the direct entries are not filled here.
    EXPECT_EQ(Manager().GetRemaining(), 8);
    ASSERT_EQ(services_.messages.posts.size(), 1u);
    EXPECT_EQ(services_.messages.posts[0].kind, smError);
    EXPECT_EQ(services_.messages.posts[0].title, QStringLiteral("Final Manager"));
    // The build still returns true and keeps its groups. The extended mode further down posts the
    // same text when it fails and keeps nothing.
    EXPECT_EQ(services_.messages.posts[0].text, QStringLiteral("#21010"));
}

TEST_F(FinalsBuildingTest, TheSnakeTurnsAtEachEnd)
{
    Ladder(QStringLiteral("C"), QStringLiteral("-"), QStringLiteral("-"), 4, 0, 0, 10);
    // Mode 1 deals as a snake, mode 0 in turn.
    Scheme().SetRankingListMode(1);
    Qualify(12);
    ASSERT_TRUE(Manager().BuildFinals());
    // Ranks 1, 2, 3 go to A, B, C, then 4, 5, 6 to C, B, A. The group at the turn takes two
    // neighbours in a row, here 6 and 7.
    EXPECT_EQ(Ranks(Manager().FindGroup(1, 0)), (std::vector<int>{1, 6, 7, 12}));
    EXPECT_EQ(Ranks(Manager().FindGroup(1, 1)), (std::vector<int>{2, 5, 8, 11}));
    EXPECT_EQ(Ranks(Manager().FindGroup(1, 2)), (std::vector<int>{3, 4, 9, 10}));
}

TEST_F(FinalsBuildingTest, TheSnakeOverTwoGroups)
{
    Ladder(QStringLiteral("B"), QStringLiteral("-"), QStringLiteral("-"), 4, 0, 0, 10);
    Scheme().SetRankingListMode(1);
    Qualify(8);
    ASSERT_TRUE(Manager().BuildFinals());
    // Dealt in turn, this group would hold 1, 3, 5 and 7.
    EXPECT_EQ(Ranks(Manager().FindGroup(1, 0)), (std::vector<int>{1, 4, 5, 8}));
    EXPECT_EQ(Ranks(Manager().FindGroup(1, 1)), (std::vector<int>{2, 3, 6, 7}));
}

TEST_F(FinalsBuildingTest, OptimisationLetsTheRestEnterAtTheLevelThatHoldsThem)
{
    struct TCase {
        int qualified;
        std::vector<QString> layout;
        std::vector<int> groupA;
    };
    const TCase cases[] = {
        // 10 direct places, 4 left over fit into the 10 free ones.
        {14, {"1/A", "1/B"}, Every(1, 13, 2)},
        // Fewer drivers than direct places: as many full groups as needed.
        {7, {"1/A"}, Every(1, 7, 1)},
        // 16 left over do not fit: the direct entries hold, a lower level follows.
        {26, {"1/A", "1/B", "2/A", "2/B"}, Every(1, 9, 2)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.qualified);
        StartOver();
        // Two main finals with 5 direct entries and room for 10 leave 2 * 5 = 10 free places,
        // which is the limit for the rest. 14 drivers leave 4 over, and all fit. 26 leave 16 over,
        // so the mains stay at 5 each and the halves take the 16.
        Ladder(QStringLiteral("B"), QStringLiteral("B"), QStringLiteral("-"), 5, 10, 0, 10);
        Scheme().SetOptimize(1);
        Qualify(c.qualified);
        ASSERT_TRUE(Manager().BuildFinals());
        EXPECT_EQ(Layout(), c.layout);
        EXPECT_EQ(Ranks(Manager().FindGroup(1, 0)), c.groupA);
        EXPECT_TRUE(Manager().AllPlaced());
    }
}

TEST_F(FinalsBuildingTest, AgeGroupFinalsFollowTheirGroupEachWithALetterOfItsOwn)
{
    Ladder(QStringLiteral("B"), QStringLiteral("-"), QStringLiteral("-"), 3, 0, 0, 10);
    Scheme().SetFinalByAgeGroup(1);
    Qualify(6);
    ASSERT_TRUE(Manager().BuildFinals());
    // The scheme asks for two finals, "A" and "B", but each is followed by its age-group final,
    // which uses up the next letter. The second ordinary final therefore becomes "C".
    EXPECT_EQ(Layout(), (std::vector<QString>{"1/A", "1/B", "1/C", "1/D"}));
    EXPECT_EQ(Ranks(Manager().FindGroup(1, 0)), (std::vector<int>{1, 3, 5}));
    // The age-group finals exist after building but have no drivers yet.
    EXPECT_TRUE(Ranks(Manager().FindGroup(1, 1)).empty());
    EXPECT_EQ(Ranks(Manager().FindGroup(1, 2)), (std::vector<int>{2, 4, 6}));
    EXPECT_TRUE(Ranks(Manager().FindGroup(1, 3)).empty());
}

// The ABC mode: on the A level only the A final takes direct entries, the
// ranking in its order; B and C stay empty for the move-up to fill.
TEST_F(FinalsBuildingTest, TheABCModeSeatsOnlyTheAFinalDirectly)
{
    struct TCase {
        const char *name;
        uint8_t rankingListMode;
        std::vector<int> halfA;
        std::vector<int> halfB;
    };
    // Rank 5 is the first one below the main level, and the dealing starts again there with group
    // A. The snake then gives 5, 6 to A, B and 7, 8 to B, A.
    const TCase cases[] = {
        {"in turn", 0, Every(5, 15, 2), Every(6, 16, 2)},
        {"snake", 1, {5, 8, 9, 12, 13, 16}, {6, 7, 10, 11, 14, 15}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        Ladder(QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("-"), 4, 6, 0, 6);
        // Stored code 2 is the ABC mode. The level still gets all three main finals, although
        // direct entries fill one of them: 4 drivers there and 12 in the two halves make the 16.
        Scheme().SetFinalModeCode(2);
        Scheme().SetRankingListMode(c.rankingListMode);
        Qualify(16);
        ASSERT_TRUE(Manager().BuildFinals());
        EXPECT_EQ(Layout(), (std::vector<QString>{"1/A", "1/B", "1/C", "2/A", "2/B"}));
        EXPECT_EQ(Ranks(Manager().FindGroup(1, 0)), Every(1, 4, 1));
        EXPECT_TRUE(Ranks(Manager().FindGroup(1, 1)).empty());
        EXPECT_TRUE(Ranks(Manager().FindGroup(1, 2)).empty());
        EXPECT_EQ(Ranks(Manager().FindGroup(2, 0)), c.halfA);
        EXPECT_EQ(Ranks(Manager().FindGroup(2, 1)), c.halfB);
        EXPECT_TRUE(Manager().AllPlaced());
        EXPECT_EQ(StoredSeats(), MemorySeats());
    }
}

TEST_F(FinalsBuildingTest, NoFinalsBuildNothingButCountAsBuilt)
{
    Scheme().SetFinalModeCode(3);
    Qualify(10);
    EXPECT_TRUE(Manager().BuildFinals());
    EXPECT_EQ(Manager().GetGroupCount(), 0);
    EXPECT_TRUE(Manager().IsBuilt());
    // IsBuilt tells that building has been done, even when it made nothing. Code that needs groups
    // has to ask IsBuiltWithGroups.
    EXPECT_FALSE(Manager().IsBuiltWithGroups());
    EXPECT_EQ(CountRows(QStringLiteral("groups")), 0);
}

TEST_F(FinalsBuildingTest, TheExtendedModeFillsLettersThenMixFinals)
{
    Scheme().SetFinalModeCode(1);
    // The finals run up to "B" with 4 drivers each, and the mix finals after it take 3 each. 13
    // drivers give 4 + 4 + 3 + 2, so the last group is not full.
    Scheme().SetUntilMixFinal(QStringLiteral("B"));
    Scheme().SetExtFinalDrivers(true, 4);
    Scheme().SetExtMixDrivers(true, 3);
    Scheme().SetExtFinalHeats(2, 2);
    Scheme().SetExtMixHeats(1, 1);
    Qualify(13);
    ASSERT_TRUE(Manager().BuildFinals());
    EXPECT_EQ(Layout(), (std::vector<QString>{"0/A", "0/B", "0/C", "0/D"}));
    EXPECT_EQ(Ranks(Manager().FindGroup(0, 1)), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(Ranks(Manager().FindGroup(0, 3)), (std::vector<int>{12, 13}));
    // "A" is a final and has two heats, while "C" below is a mix final and has one.
    EXPECT_EQ(Manager().FindGroup(0, 0)->GetFinalNumber(), 2);
    EXPECT_EQ(Manager().FindGroup(0, 2)->GetFinalNumber(), 1);
}

TEST_F(FinalsBuildingTest, TheExtendedModeEndsWithAnErrorWhenItCannotPlaceEverybody)
{
    struct TCase {
        const char *name;
        uint16_t drivers;
        // With one driver in a group, 27 drivers need 27 groups, one more than there are letters
        // from A to Z.
        int qualified;
    };
    // A group that takes nobody, and more groups than letters.
    const TCase cases[] = {{"no drivers", 0, 5}, {"past Z", 1, 27}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        StartOver();
        Scheme().SetFinalModeCode(1);
        Scheme().SetUntilMixFinal(QStringLiteral("Z"));
        Scheme().SetExtFinalDrivers(true, c.drivers);
        Qualify(c.qualified);
        // Unlike the ladder, which keeps what it could place, the extended mode gives up the whole
        // build when somebody is left over.
        EXPECT_FALSE(Manager().BuildFinals());
        EXPECT_EQ(Manager().GetGroupCount(), 0);
        EXPECT_FALSE(Manager().IsBuilt());
        EXPECT_EQ(CountRows(QStringLiteral("groups")), 0);
        EXPECT_EQ(CountRows(QStringLiteral("pilot")), 0);
        EXPECT_EQ(Rank(1).GetGroupPosition(TGroupType::gtFinal), 0);
        ASSERT_EQ(services_.messages.posts.size(), 1u);
        EXPECT_EQ(services_.messages.posts[0].text, QStringLiteral("#21010"));
    }
}

TEST_F(FinalsBuildingTest, ADatabaseErrorLeavesNothingBuilt)
{
    Ladder(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("-"), 4, 3, 0, 10);
    Qualify(10);
    // Without this table the heats cannot be stored, so the build fails on a database error even
    // though the scheme has exactly the 4 + 2 * 3 = 10 places needed.
    Drop(QStringLiteral("heat_data"));
    EXPECT_FALSE(Manager().BuildFinals());
    EXPECT_EQ(Manager().GetGroupCount(), 0);
    EXPECT_FALSE(Manager().IsBuilt());
    EXPECT_EQ(Manager().GetPlaced(), 0);
    EXPECT_EQ(CountRows(QStringLiteral("groups")), 0);
    EXPECT_EQ(CountRows(QStringLiteral("linkup")), 0);
    EXPECT_EQ(CountRows(QStringLiteral("pilot")), 0);
    // The ranking lives in memory, where undoing the database work does not reach it. A position
    // or pilot key left behind would point to a final that does not exist.
    for (int r = 1; r <= 10; ++r) {
        EXPECT_EQ(Rank(r).GetGroupPosition(TGroupType::gtFinal), 0) << r;
        EXPECT_EQ(Rank(r).GetPilotKeyFull(1, 0, TGroupType::gtFinal), 0u) << r;
    }
}

TEST_F(FinalsBuildingTest, GroupsOfALevelSortByLetterAsTheSchemeSays)
{
    struct TCase {
        uint8_t modeCode;
        uint8_t startWithA;
        std::vector<QString> layout;
    };
    // The levels keep their order and the switch turns the letters within a level. In the ladder 1
    // puts "A" first.
    const TCase cases[] = {
        {0, 1, {"1/A", "1/B", "1/C", "2/A", "2/B"}},
        {0, 0, {"1/C", "1/B", "1/A", "2/B", "2/A"}},
        // The extended mode reads the switch the other way round.
        {1, 1, {"0/C", "0/B", "0/A"}},
        {1, 0, {"0/A", "0/B", "0/C"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.modeCode) << "/" << int(c.startWithA));
        StartOver();
        Ladder(QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("-"), 2, 2, 0, 10);
        Scheme().SetFinalModeCode(c.modeCode);
        // The settings of both modes are filled in, so one table can serve both and the mode code
        // decides which are used. In the extended mode 9 drivers at 3 a group make three groups.
        Scheme().SetUntilMixFinal(QStringLiteral("Z"));
        Scheme().SetExtFinalDrivers(true, 3);
        Scheme().SetStartWithA(c.startWithA);
        Qualify(9);
        ASSERT_TRUE(Manager().BuildFinals());
        // Sorting is asked for explicitly, because Layout shows the groups in the order in which
        // the manager holds them.
        Manager().SortGroups();
        EXPECT_EQ(Layout(), c.layout);
    }
}

TEST_F(FinalsBuildingTest, GroupsAddedAndRemovedOneByOne)
{
    Ladder(QStringLiteral("B"), QStringLiteral("-"), QStringLiteral("-"), 2, 0, 0, 10);
    Scheme().SetStartWithA(1);
    Qualify(4);
    ASSERT_TRUE(Manager().BuildFinals());
    TQOR_Group *groupB = Manager().FindGroup(1, 1);
    // Read before the removal, since the pointer must not be relied on afterwards.
    const uint32_t keyB = groupB->GetKey();

    ASSERT_TRUE(Manager().RemoveGroup(groupB, kSectionKey));
    EXPECT_EQ(Layout(), (std::vector<QString>{"1/A"}));
    EXPECT_EQ(Stored(QStringLiteral("groups"), keyB, QStringLiteral("key")), QStringLiteral("<no row>"));
    EXPECT_EQ(Rank(2).GetPilotKeyFull(1, 1, TGroupType::gtFinal), 0u);
    // Of the four pilots the two in "A" remain, and one heat with them.
    EXPECT_EQ(CountRows(QStringLiteral("pilot")), 2);
    EXPECT_EQ(CountRows(QStringLiteral("heat_data")), 1);

    auto added = std::make_unique<TQOR_Group>(*engine_);
    added->SetRaceType(TGroupType::gtFinal);
    added->SetLetterIndex(2);
    added->SetFinalLevel(1);
    auto earlier = std::make_unique<TQOR_Group>(*engine_);
    earlier->SetRaceType(TGroupType::gtFinal);
    earlier->SetLetterIndex(1);
    earlier->SetFinalLevel(1);
    // The manager takes over the groups, so both pointers are empty afterwards. "C" goes in before
    // "B", and the layout shows that AddGroup finds the place by letter instead of appending.
    Manager().AddGroup(std::move(added));
    Manager().AddGroup(std::move(earlier));
    EXPECT_EQ(Layout(), (std::vector<QString>{"1/A", "1/B", "1/C"}));
    EXPECT_EQ(Manager().GetHighestLevel(), 1u);
    EXPECT_EQ(Manager().CountGroupsAtLevel(1), 3);
    // The two added groups are empty, so the two drivers left in "A" decide.
    EXPECT_EQ(Manager().GetLargestGroupSize(), 2);

    // Clearing with the stored rows leaves the drivers in no final.
    const uint32_t keyA = Manager().FindGroup(1, 0)->GetKey();
    Manager().Clear(true);
    EXPECT_EQ(Manager().GetGroupCount(), 0);
    EXPECT_EQ(Stored(QStringLiteral("groups"), keyA, QStringLiteral("key")), QStringLiteral("<no row>"));
    EXPECT_EQ(CountRows(QStringLiteral("pilot")), 0);
    EXPECT_EQ(Rank(1).GetGroupPosition(TGroupType::gtFinal), 0);
    EXPECT_EQ(Rank(1).GetPilotKeyFull(1, 0, TGroupType::gtFinal), 0u);
}

TEST_F(FinalsBuildingTest, PilotNumbersRunByGroupOrConsecutively)
{
    // 12 in the largest final: numbers by group go by hundreds.
    Ladder(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("-"), 12, 3, 0, 12);
    // 12 in the main final and 3 in each of the two halves make 18. Ranks 13, 15 and 17 sit in the
    // first half final, 14, 16 and 18 in the second.
    Qualify(18);
    ASSERT_TRUE(Manager().BuildFinals());
    EXPECT_FALSE(Manager().AllPilotNumbersAssigned());

    // Each group gets a hundred of its own: 101 to 112 for the main final, then 201 and 301 for
    // the first drivers of the halves.
    ASSERT_TRUE(Manager().AssignPilotNumbers(false, 0));
    EXPECT_EQ(Rank(1).GetPilotNr(), 101u);
    EXPECT_EQ(Rank(12).GetPilotNr(), 112u);
    EXPECT_EQ(Rank(13).GetPilotNr(), 201u);
    EXPECT_EQ(Rank(14).GetPilotNr(), 301u);
    EXPECT_TRUE(Manager().AllPilotNumbersAssigned());
    EXPECT_TRUE(Manager().AllPilotNumbersAssignedInAllSections());

    // Counting runs through the groups and not through the ranking. After the offset of 50 the
    // main final takes 51 to 62 and the first half 63 to 65, so rank 14 gets 66.
    ASSERT_TRUE(Manager().AssignPilotNumbers(true, 50));
    EXPECT_EQ(Rank(1).GetPilotNr(), 51u);
    EXPECT_EQ(Rank(13).GetPilotNr(), 63u);
    EXPECT_EQ(Rank(14).GetPilotNr(), 66u);

    // A reset sets the numbers back to 0, which counts as not assigned.
    ASSERT_TRUE(Manager().ResetPilotNumbers());
    EXPECT_EQ(Rank(1).GetPilotNr(), 0u);
    EXPECT_FALSE(Manager().AllPilotNumbersAssignedInAllSections());
}

TEST_F(FinalsBuildingTest, ConflictsOfTheFinalGroupsAreListedGroupByGroup)
{
    Ladder(QStringLiteral("B"), QStringLiteral("-"), QStringLiteral("-"), 2, 0, 0, 10);
    Qualify(4);
    // Ranks 1 and 3 share a final and a mechanic; 2 and 4 share the other
    // final and a mechanic too.
    for (int r : {1, 3})
        Rank(r).SetMechId(77);
    for (int r : {2, 4})
        Rank(r).SetMechId(78);
    ASSERT_TRUE(Manager().BuildFinals());
    const std::unique_ptr<TQOR_ErrorMsgList> list = Manager().BuildConflictList();
    // One entry for each of the two finals, as each has one pair sharing a mechanic.
    ASSERT_EQ(list->Count(), 2);
}

} // namespace
