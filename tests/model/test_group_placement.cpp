// Placing a driver into the groups of a phase with its conflicts in mind,
// counting and listing conflicts, and numbering pilots and groups within a
// section and across the loaded sections.

#include "model/phases/GroupManager.h"

#include "model/Club.h"
#include "model/ConflictMsg.h"
#include "model/Group.h"
#include "model/User.h"

#include "MapTexts.h"

#include "SeedingFixture.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

class GroupPlacementTest : public TSeedingFixture {
protected:
    // A participant racing on its first slot with that frequency (0: the
    // slot chosen but empty) and that mechanic.
    TQOR_UserAdds *Racer(uint32_t frequency, uint32_t mechanic = 0)
    {
        TQOR_UserAdds *driver = Driver();
        driver->SetFrequency(1, frequency);
        // The slot is made active even when the frequency is 0. That is what sets a driver with a
        // missing frequency, who is reported, apart from one with no active slot, who is not.
        driver->SetActiveFrequency(1);
        driver->SetMechId(mechanic);
        return driver;
    }
    // Groups holding drivers on those frequencies.
    void MakeGroups(const std::vector<std::vector<uint32_t>> &frequencies)
    {
        // The groups have to exist before GetGroup can reach them. An empty inner list leaves its
        // group without drivers.
        Manager().SetGroupCount(int(frequencies.size()));
        for (size_t g = 0; g < frequencies.size(); ++g) {
            for (uint32_t frequency : frequencies[g])
                Manager().GetGroup(int(g))->AppendParticipant(Racer(frequency), false);
        }
    }
};

// ---- Counting -------------------------------------------------------------------------------------

TEST_F(GroupPlacementTest, ConflictsAreCountedOncePerDirection)
{
    // A conflict is counted from the side of each driver it touches. Two drivers on 27145
    // therefore give 2, as do two who name each other as mechanic, but a mechanic named by one
    // side only gives 1.
    enum Mechanic { kNone, kShared, kTheOther };
    struct Case {
        const char *what;
        uint32_t first, second;
        Mechanic firstMechanic, secondMechanic;
        bool checkFrequencies, checkMechanics;
        int frequencyConflicts, mechanicConflicts;
    };
    // The distance of 10 is still a conflict and 11 is not: 27155 - 27145 = 10, 27156 - 27145 =
    // 11. Equal frequencies count once per direction and not a second time as a distance of 0, so
    // the result is 2 and not 4. The image pair lies 41130 - 40675 = 455 apart, far beyond the
    // distance rule, and counts from both ends.
    const Case cases[] = {
        {"27145 and 27155 at distance 10", 27145, 27155, kNone, kNone, true, false, 2, 0},
        {"27145 and 27156 are far enough apart", 27145, 27156, kNone, kNone, true, false, 0, 0},
        {"the same frequency is no distance conflict", 27145, 27145, kNone, kNone, true, false, 2, 0},
        {"41130 is an image of 40675 and the other way", 40675, 41130, kNone, kNone, true, false, 2, 0},
        {"values below 456 have no images", 100, 300, kNone, kNone, true, false, 0, 0},
        {"frequencies not checked", 27145, 27145, kNone, kNone, false, false, 0, 0},
        {"the same mechanic", 27145, 40685, kShared, kShared, true, true, 0, 2},
        {"each the other's mechanic", 27145, 40685, kTheOther, kTheOther, true, true, 0, 2},
        {"only one the other's mechanic", 27145, 40685, kTheOther, kNone, true, true, 0, 1},
        {"mechanics not checked", 27145, 40685, kShared, kShared, true, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        services_.masters.clear();
        TQOR_UserAdds *a = Racer(c.first);
        TQOR_UserAdds *b = Racer(c.second);
        // A shared mechanic is the id 5000, the same for both drivers; otherwise the mechanic is
        // the other driver's own user id, or 0 for none.
        const auto mechanicOf = [](Mechanic kind, const TQOR_UserAdds *other) {
            return kind == kShared ? 5000u : kind == kTheOther ? other->GetUserId() : 0u;
        };
        // Both drivers must exist before this point, because each may need the user id of the
        // other.
        a->SetMechId(mechanicOf(c.firstMechanic, b));
        b->SetMechId(mechanicOf(c.secondMechanic, a));
        Manager().Arrangement().SetCheckFrequencies(c.checkFrequencies);
        Manager().Arrangement().SetCheckMechanics(c.checkMechanics);
        Manager().SetGroupCount(2);
        TQOR_Group &group = *Manager().GetGroup(1);
        group.AppendParticipant(a, false);
        group.AppendParticipant(b, false);

        const auto info = Manager().CountConflicts(group);
        EXPECT_EQ(info->GetFrequencyConflicts(), c.frequencyConflicts);
        EXPECT_EQ(info->GetMechanicConflicts(), c.mechanicConflicts);
        EXPECT_EQ(info->GetTotal(), c.frequencyConflicts + c.mechanicConflicts);
        // The value is 1 with and without conflicts, and matches the index the group was fetched
        // with, so it is no count.
        EXPECT_EQ(info->GetValue(), 1);
    }
}

// ---- Placement --------------------------------------------------------------------------------

TEST_F(GroupPlacementTest, ADriverGoesToTheGroupWithFewestConflictsAmongFourWithRoom)
{
    // With the best pilot last the search runs from the last group downwards, otherwise from the
    // first upwards. It looks at no more than four groups, keeps the one with the fewest
    // conflicts, and lets an earlier group win a tie. The limit is the number of drivers at which
    // a group is full.
    struct Case {
        const char *what;
        std::vector<std::vector<uint32_t>> groups; // groups 1 to 6
        int limit;
        bool bestLast;
        int expected; // 0: not placed
    };
    // The driver races on 27145. In the first case groups 6, 5 and 3 each hold one conflicting
    // driver and group 4 holds two, so 6 wins as the first tried; groups 2 and 1 would be free of
    // conflicts but lie outside the window. In the second, 27140 gives group 6 a second conflict,
    // and 5 wins over 3. In the fourth, groups 6 and 4 are full at 2 drivers: the search opens at
    // 5 and gets as far as group 2, which has no conflict.
    const Case cases[] = {
        {"ties go to the group tried first; groups 2 and 1 are not tried",
         {{40685}, {40685}, {27152}, {27145, 27155}, {27150}, {27145}}, 10, true, 6},
        {"the fewest conflicts win", {{40685}, {40685}, {27152}, {27145, 27155}, {27150}, {27145, 27140}}, 10, true,
         5},
        {"a group without conflict ends the search", {{40685}, {40685}, {27152}, {27145}, {40685}, {27145}}, 10,
         true, 5},
        {"the window opens at the first group with room, full ones inside are skipped",
         {{40685}, {40685}, {27152}, {27145, 27155}, {27150}, {27145, 27140}}, 2, true, 2},
        {"from the first group without best pilot last", {{27145}, {27145}, {27145}, {27145}, {40685}, {40685}}, 10,
         false, 1},
        {"no room anywhere", {{1}, {1}, {1}, {1}, {1}, {1}}, 1, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        MakeGroups(c.groups);
        Manager().Arrangement().SetBestDriverLast(c.bestLast);
        TQOR_UserAdds *driver = Racer(27145);
        // Taken before placing, so that the comparison below also shows that no other group
        // changed and that a refused driver was added nowhere.
        const auto before = Sizes(Manager());

        EXPECT_EQ(Manager().PlaceParticipant(driver, c.limit), c.expected != 0);
        std::vector<int> sizes = before;
        if (c.expected != 0)
            ++sizes[size_t(c.expected - 1)];
        EXPECT_EQ(Sizes(Manager()), sizes);
        if (c.expected != 0) {
            // The expected number counts from 1 and the index from 0. The driver is appended at
            // the end: in the first case group 6 grows from 1 to 2, so the driver sits at index 1.
            EXPECT_EQ(Manager().GetGroup(c.expected - 1)->GetParticipant(sizes[size_t(c.expected - 1)] - 1), driver);
            // The stored position counts from 1 and so equals the new size of the group.
            EXPECT_EQ(driver->GetGroupPosition(TGroupType::gtQualy), sizes[size_t(c.expected - 1)]);
        }
    }
}

TEST_F(GroupPlacementTest, PlacingInAGroupByNumberChecksNothing)
{
    MakeGroups({{27145}, {}});
    TQOR_UserAdds *driver = Racer(27145);
    // Group numbers run from 1 to the group count. With two groups, 3 and 0 are both refused.
    EXPECT_FALSE(Manager().PlaceInGroup(driver, 3));
    EXPECT_FALSE(Manager().PlaceInGroup(driver, 0));
    EXPECT_TRUE(Manager().PlaceInGroup(driver, 1));
    // Group 1 took the driver although 27145 was already there and group 2 stood empty. The sizes
    // also show that the two refused calls added nobody.
    EXPECT_EQ(Sizes(Manager()), (std::vector<int>{2, 0}));
}

// ---- The conflict list -----------------------------------------------------------------------------

TEST_F(GroupPlacementTest, TheConflictListNamesEachPairOnceAndMutualMechanicsOnlyBothWays)
{
    // Locks 27145 at the host of this race, which concerns both a and b.
    services_.locked.insert({27145, kHost});
    Manager().SetGroupCount(3);
    TQOR_Group *first = Manager().GetGroup(0);
    TQOR_Group *second = Manager().GetGroup(1);
    TQOR_Group *third = Manager().GetGroup(2);
    TQOR_UserAdds *a = Racer(27145);
    TQOR_UserAdds *b = Racer(27145);
    TQOR_UserAdds *c = Racer(27150);
    for (TQOR_UserAdds *driver : {a, b, c})
        first->AppendParticipant(driver, false);
    // An active slot without a frequency: listed as a conflict of d alone, and d forms no
    // frequency pair with e or f.
    TQOR_UserAdds *d = Racer(0);
    TQOR_UserAdds *e = Racer(41130);
    TQOR_UserAdds *f = Racer(40675);
    for (TQOR_UserAdds *driver : {d, e, f})
        second->AppendParticipant(driver, false);
    std::vector<TQOR_UserAdds *> walkers;
    for (int i = 0; i < 6; ++i) {
        walkers.push_back(Driver());
        // No slot is active, so these drivers are not reported for a missing frequency, and only
        // their mechanics can bring them into the list.
        walkers.back()->SetActiveFrequency(5);
        third->AppendParticipant(walkers.back(), false);
    }
    TQOR_UserAdds *g = walkers[0], *h = walkers[1], *i = walkers[2], *j = walkers[3], *k = walkers[4],
                  *l = walkers[5];
    g->SetMechId(h->GetUserId());
    h->SetMechId(g->GetUserId());
    // Named from one side only, as j does not name i in return. The list leaves this pair out,
    // although CountConflicts counts such a case as 1.
    i->SetMechId(j->GetUserId());
    k->SetMechId(5000);
    l->SetMechId(5000);
    // The check switches are for placing only.
    Manager().Arrangement().SetCheckFrequencies(0);
    Manager().Arrangement().SetCheckMechanics(0);

    using TEntry = std::tuple<uint8_t, const TQOR_Group *, const TQOR_UserAdds *, const TQOR_UserAdds *>;
    // The order is part of what is checked: group by group, and within a group driver by driver in
    // seat order. A driver's own entry comes first, then its pairs with drivers seated later,
    // which is why a and b appear once and never as b and a. Entries about a single driver have no
    // second one. The distance entries come from 27150 - 27145 = 5.
    const std::vector<TEntry> expected = {
        {ConflictKind::kLockedFrequency, first, a, nullptr}, {ConflictKind::kSameFrequency, first, a, b},
        {ConflictKind::kFrequencyDistance, first, a, c},     {ConflictKind::kLockedFrequency, first, b, nullptr},
        {ConflictKind::kFrequencyDistance, first, b, c},     {ConflictKind::kNoFrequency, second, d, nullptr},
        {ConflictKind::kImageFrequency, second, e, f},       {ConflictKind::kMutualMechanics, third, g, h},
        {ConflictKind::kSameMechanic, third, k, l},
    };
    const auto list = Manager().BuildConflictList();
    std::vector<TEntry> listed;
    for (int n = 0; n < list->Count(); ++n) {
        const TQOR_ErrorMsg &message = *list->Item(n);
        listed.emplace_back(message.GetKind(), message.GetGroup(), message.GetFirst(), message.GetSecond());
    }
    // The tuples hold pointers, so each entry must name the very same group and drivers, not
    // merely equal ones.
    EXPECT_EQ(listed, expected);
}

// ---- Pilot numbers ------------------------------------------------------------------------------

TEST_F(GroupPlacementTest, PilotNumbersByGroupUseBaseTenOrAHundred)
{
    struct Case {
        const char *what;
        std::vector<int> sizes;
        std::vector<std::vector<uint32_t>> numbers;
    };
    // Builds 101 to 112 and 201 to 212, the numbers of two groups of twelve.
    std::vector<uint32_t> hundreds1, hundreds2;
    for (uint32_t p = 1; p <= 12; ++p) {
        hundreds1.push_back(100 + p);
        hundreds2.push_back(200 + p);
    }
    // Up to ten drivers, a number is the group times 10 plus the last digit of the seat. Seat 10
    // of group 1 therefore gets 10 and not 20, which would belong to the range of group 2. With
    // twelve drivers there are too few numbers in a ten, and the group is multiplied by 100: seat
    // 12 of group 2 gets 212.
    const Case cases[] = {
        {"ten drivers a group", {10, 3}, {{11, 12, 13, 14, 15, 16, 17, 18, 19, 10}, {21, 22, 23}}},
        {"twelve drivers in the largest group", {12, 12}, {hundreds1, hundreds2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        Manager().SetGroupCount(int(c.sizes.size()));
        for (size_t g = 0; g < c.sizes.size(); ++g) {
            for (int p = 0; p < c.sizes[g]; ++p)
                Manager().GetGroup(int(g))->AppendParticipant(Driver(), false);
        }
        // New drivers have the pilot number 0, which counts as not numbered.
        EXPECT_FALSE(Manager().AllPilotNumbersAssigned());
        ASSERT_TRUE(Manager().AssignPilotNumbers(false, 0));
        EXPECT_TRUE(Manager().AllPilotNumbersAssigned());
        for (size_t g = 0; g < c.sizes.size(); ++g) {
            for (size_t p = 0; p < c.numbers[g].size(); ++p) {
                const TQOR_UserAdds *driver = Manager().GetGroup(int(g))->GetParticipant(int(p));
                EXPECT_EQ(driver->GetPilotNr(), c.numbers[g][p]);
                // The number has to reach the driver's row as well as the object in memory.
                EXPECT_EQ(Stored(QStringLiteral("user_adds"), driver->GetKey(), QStringLiteral("pilot_nr")),
                          QString::number(c.numbers[g][p]));
            }
        }
    }
}

TEST_F(GroupPlacementTest, ConsecutivePilotNumbersStartAfterTheOffsetAndResetToZero)
{
    // The frequencies only fill the seats here: three drivers in group 1 and two in group 2.
    MakeGroups({{1, 2, 3}, {4, 5}});
    ASSERT_TRUE(Manager().AssignPilotNumbers(true, 100));
    std::vector<uint32_t> numbers;
    for (const auto &group : Seats(Manager())) {
        for (const TQOR_UserAdds *driver : group)
            numbers.push_back(driver->GetPilotNr());
    }
    // The count goes on from group to group: 100 + 1 to 100 + 3 in the first, 100 + 4 and 100 + 5
    // in the second.
    EXPECT_EQ(numbers, (std::vector<uint32_t>{101, 102, 103, 104, 105}));
    ASSERT_TRUE(Manager().ResetPilotNumbers());
    EXPECT_FALSE(Manager().AllPilotNumbersAssigned());
    const TQOR_UserAdds *first = Manager().GetGroup(0)->GetParticipant(0);
    EXPECT_EQ(first->GetPilotNr(), 0u);
    EXPECT_EQ(Stored(QStringLiteral("user_adds"), first->GetKey(), QStringLiteral("pilot_nr")), QStringLiteral("0"));
    // No member at all: not all numbered.
    Restart();
    EXPECT_FALSE(Manager().AllPilotNumbersAssigned());
}

TEST_F(GroupPlacementTest, AFailedNumberingKeepsTheNumbersStoredAndInMemory)
{
    MakeGroups({{1, 2}, {3}});
    ASSERT_TRUE(Manager().AssignPilotNumbers(true, 0));
    // From here on updates of this table fail, so the next numbering, which would give 51 to 53,
    // cannot be stored.
    RefuseUpdates(QStringLiteral("user_adds"));
    EXPECT_FALSE(Manager().AssignPilotNumbers(true, 50));
    const TQOR_UserAdds *last = Manager().GetGroup(1)->GetParticipant(0);
    // Objects and rows must still agree after a failure. If the new numbers stayed in memory, the
    // drivers would show 51 to 53 while the table still held 1 to 3.
    EXPECT_EQ(last->GetPilotNr(), 3u);
    EXPECT_EQ(Manager().GetGroup(0)->GetParticipant(0)->GetPilotNr(), 1u);
    EXPECT_EQ(Stored(QStringLiteral("user_adds"), last->GetKey(), QStringLiteral("pilot_nr")), QStringLiteral("3"));
}

TEST_F(GroupPlacementTest, NumbersAcrossSectionsRunThroughEverySectionInOrder)
{
    // A second loaded section before this one.
    TTiedSection other(*engine_);
    other.section->Insert();
    TRace_GroupManager &elsewhere = *other.section->GetGroupManager(TGroupType::gtQualy);
    elsewhere.SetGroupCount(1);
    // The drivers of the other section belong to this vector; the group only gets plain pointers
    // to them.
    std::vector<std::unique_ptr<TQOR_UserAdds>> others;
    for (int n = 0; n < 2; ++n) {
        others.push_back(std::make_unique<TQOR_UserAdds>(*engine_));
        others.back()->Insert();
        elsewhere.GetGroup(0)->AppendParticipant(others.back().get(), false);
    }
    // The order in this list decides the numbering: the other section comes first, and this one
    // continues where it stops.
    services_.sections = {other.section.get(), &Section()};
    MakeGroups({{1, 2}, {3}});

    EXPECT_FALSE(Manager().AllPilotNumbersAssignedInAllSections());
    // With false as the first argument the drivers are numbered by section, group and seat and not
    // by country: 1 and 2 in the other section, then 3, 4 and 5 here.
    ASSERT_TRUE(Manager().AssignPilotNumbersAcrossSections(false, TQOR_CountryList(*engine_), TMapTexts({})));
    EXPECT_TRUE(Manager().AllPilotNumbersAssignedInAllSections());
    EXPECT_EQ(others[0]->GetPilotNr(), 1u);
    EXPECT_EQ(others[1]->GetPilotNr(), 2u);
    EXPECT_EQ(Manager().GetGroup(0)->GetParticipant(0)->GetPilotNr(), 3u);
    EXPECT_EQ(Manager().GetGroup(1)->GetParticipant(0)->GetPilotNr(), 5u);
    ASSERT_TRUE(Manager().ResetPilotNumbersAcrossSections());
    // The reset reaches the other section too, although it is called on the manager of this one.
    EXPECT_EQ(others[0]->GetPilotNr(), 0u);
    EXPECT_FALSE(Manager().AllPilotNumbersAssignedInAllSections());

    EXPECT_FALSE(Manager().HasGroupNumbers());
    // Gives the first group a row of its own, so that its number can be read back from the table
    // below.
    Manager().GetGroup(0)->Insert();
    ASSERT_TRUE(Manager().AssignGroupNumbers(true));
    EXPECT_TRUE(Manager().HasGroupNumbers());
    // Group numbers also run on across the sections: the single group of the other one is 1, the
    // two groups here are 2 and 3.
    EXPECT_EQ(elsewhere.GetGroup(0)->GetGroupId(), 1u);
    EXPECT_EQ(Manager().GetGroup(0)->GetGroupId(), 2u);
    EXPECT_EQ(Manager().GetGroup(1)->GetGroupId(), 3u);
    EXPECT_EQ(Stored(QStringLiteral("groups"), Manager().GetGroup(0)->GetKey(), QStringLiteral("g_id")),
              QStringLiteral("2"));
    ASSERT_TRUE(Manager().ResetGroupNumbers());
    EXPECT_FALSE(Manager().HasGroupNumbers());
    EXPECT_EQ(Stored(QStringLiteral("groups"), Manager().GetGroup(0)->GetKey(), QStringLiteral("g_id")),
              QStringLiteral("0"));
    // The other section ends with this test while the fixture's services live on, so they must no
    // longer point to it.
    services_.sections = {&Section()};
    // The vector of drivers is destroyed before the section that refers to them, so the groups let
    // go of them first.
    elsewhere.Clear();
}

TEST_F(GroupPlacementTest, NumbersByCountryRunThroughTheCountriesByNameAndTheirDriversByName)
{
    std::vector<std::unique_ptr<TQOR_User>> persons;
    // Makes a person and a driver bound to it. The person belongs to the vector above and the
    // driver only points to it, so the binding has to be undone before the test ends.
    const auto from = [&](const char *lastName, const QString &country) {
        persons.push_back(std::make_unique<TQOR_User>(*engine_));
        persons.back()->SetLastName(QString::fromUtf8(lastName));
        persons.back()->SetCountry(country);
        TQOR_UserAdds *driver = Driver();
        driver->SetUser(persons.back().get());
        return driver;
    };
    TQOR_UserAdds *weiss = from("Weiß", QStringLiteral("Österreich"));
    TQOR_UserAdds *adler = from("Adler", QStringLiteral("Deutschland"));
    TQOR_UserAdds *nobody = from("Ohneland", QString());
    // The same country as that of Weiß in capitals. Both must fall under one country, or the two
    // drivers would not be sorted by name against each other.
    TQOR_UserAdds *aigner = from("Aigner", QStringLiteral("ÖSTERREICH"));
    TQOR_UserAdds *unbound = Driver();
    // A number set beforehand, to show whether the numbering touches a driver without a person.
    unbound->SetPilotNr(77);
    Manager().SetGroupCount(2);
    for (TQOR_UserAdds *driver : {weiss, adler, unbound})
        Manager().GetGroup(0)->AppendParticipant(driver, false);
    for (TQOR_UserAdds *driver : {nobody, aigner})
        Manager().GetGroup(1)->AppendParticipant(driver, false);

    // The name for drivers without a country. It is sorted like any country name, which puts them
    // between Deutschland and Österreich.
    const TMapTexts texts({{12500, QStringLiteral("Ohne Land")}});
    ASSERT_TRUE(Manager().AssignPilotNumbersAcrossSections(true, TQOR_CountryList(*engine_), texts));
    // Deutschland, Ohne Land, Österreich (Aigner before Weiß); the driver
    // without a person keeps its number.
    EXPECT_EQ(adler->GetPilotNr(), 1u);
    EXPECT_EQ(nobody->GetPilotNr(), 2u);
    EXPECT_EQ(aigner->GetPilotNr(), 3u);
    EXPECT_EQ(weiss->GetPilotNr(), 4u);
    EXPECT_EQ(unbound->GetPilotNr(), 77u);
    EXPECT_EQ(Stored(QStringLiteral("user_adds"), weiss->GetKey(), QStringLiteral("pilot_nr")), QStringLiteral("4"));

    // Numbering by seat needs no person, so the unbound driver now loses its 77. Group 1 gives
    // Weiß 1, Adler 2 and the unbound driver 3; group 2 goes on with 4 and 5.
    ASSERT_TRUE(Manager().AssignPilotNumbersAcrossSections(false, TQOR_CountryList(*engine_), texts));
    EXPECT_EQ(weiss->GetPilotNr(), 1u);
    EXPECT_EQ(unbound->GetPilotNr(), 3u);
    EXPECT_EQ(aigner->GetPilotNr(), 5u);
    // The persons are destroyed at the end of this test, so no driver may keep pointing to one.
    for (TQOR_UserAdds *driver : {weiss, adler, nobody, aigner})
        driver->SetUser(nullptr);
}

} // namespace
