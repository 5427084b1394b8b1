/*
 * Drives a section manager against a real engine with faked race services, and checks the order of
 * its sections, lookup by key, group lookup, pilot numbering, ownership and rule checks. The
 * fixture keeps the sections and persons alive while the manager only borrows them; sections the
 * manager owns appear in the ownership test alone. Tests build their data through the helpers in a
 * fixed order, section first, then participants or groups, because a registration needs the stored
 * section's key. Numbering results are read back from the database, the other results from the
 * objects in memory.
 */
#include "race/SectionManager.h"

#include "model/Club.h"
#include "model/CountryGrouping.h"
#include "model/Group.h"
#include "model/phases/SectionManagers.h"
#include "model/TimeTable.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/RaceManager.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "FreedProbe.h"
#include "MapTexts.h"
#include "NameOrderLocale.h"
#include "TiedRule.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class SectionManagerTest : public TEngineFixture {
protected:
    // The base fixture runs first because the manager is built on its engine. The services scope
    // is opened before the manager and, in TearDown, closed after it, so the manager lives
    // entirely within the scope.
    void SetUp() override
    {
        TEngineFixture::SetUp();
        scope_ = std::make_unique<TRaceServicesScope>(services_);
        manager_ = std::make_unique<TRace_SectionManager>(*engine_);
    }
    // The manager goes first, while the sections lent to it still exist: sections_ and persons_
    // are freed only with the fixture object itself. A test may already have reset the manager; a
    // second reset of an empty pointer does nothing.
    void TearDown() override
    {
        manager_.reset();
        scope_.reset();
    }

    // A stored section under a rule of its own, held by the test and lent
    // to the manager.
    TQOR_Section &Section(const QString &name, uint32_t sortIndex = 0)
    {
        sections_.push_back(std::make_unique<TTiedSection>(*engine_));
        TQOR_Section &section = *sections_.back()->section;
        section.SetName(name);
        // The insert comes before the section is handed out, since callers use its key for
        // registrations, active section lookups and timetable entries.
        section.Insert();
        section.SetSortIndex(sortIndex);
        manager_->AddSection(&section);
        return section;
    }

    // A person of that name and country with one stored registration,
    // which takes part in the section.
    TQOR_UserAdds *Participant(TQOR_Section &section, const QString &lastName, const QString &country)
    {
        persons_.push_back(std::make_unique<TQOR_User>(*engine_));
        TQOR_User &person = *persons_.back();
        person.SetLastName(lastName);
        person.SetCountry(country);
        // The person must be stored before its key is read for the registration, just as the
        // section was stored by Section().
        person.Insert();
        auto registration = std::make_unique<TQOR_UserAdds>(*engine_);
        registration->SetUserId(person.GetKey());
        registration->SetSectionId(section.GetKey());
        registration->Insert();
        // The plain pointer is taken before the move, which leaves the unique_ptr empty. The
        // person then owns the registration and persons_ keeps the person, so the returned pointer
        // stays good for the whole test.
        TQOR_UserAdds *added = registration.get();
        person.AddPilot(std::move(registration));
        // AddParticipant answers a negative number when it does not take the registration. EXPECT
        // rather than ASSERT is needed here, as ASSERT can only be used in functions returning
        // void.
        EXPECT_GE(section.GetParticipantManager().AddParticipant(added, section.GetKey()), 0);
        return added;
    }

    // A group of the race type added to the section's manager of that phase.
    TQOR_Group *AddGroup(TQOR_Section &section, TGroupType raceType, uint32_t level = 1, uint8_t letter = 26)
    {
        // Letter index 0 is A and 1 is B, so the default of 26 lies just past Z: a group added
        // without a letter has none of the capital letters.
        auto group = std::make_unique<TQOR_Group>(*engine_);
        group->SetRaceType(raceType);
        group->SetFinalLevel(level);
        group->SetLetterIndex(letter);
        // Finals live in a manager of their own, reached by reference, while the other race types
        // are looked up by type. The cast gives both branches one common pointer type.
        TRace_PhaseManager *phase = raceType == TGroupType::gtFinal
                                        ? static_cast<TRace_PhaseManager *>(&section.GetFinalManager())
                                        : section.GetGroupManager(raceType);
        return phase->AddLoadedGroup(std::move(group));
    }

    // Reads pilot_nr from the user_adds rows, not from the objects, so a number that was set but
    // never saved would show up as a difference. The result follows the order of the registrations
    // passed in, not that of the table.
    std::vector<uint32_t> StoredPilotNumbers(const std::vector<TQOR_UserAdds *> &registrations)
    {
        std::vector<uint32_t> numbers;
        for (const TQOR_UserAdds *registration : registrations)
            numbers.push_back(Stored("user_adds", registration->GetKey(), "pilot_nr").toUInt());
        return numbers;
    }

    TFakeRaceServices services_;
    std::unique_ptr<TRaceServicesScope> scope_;
    // Owns the sections and their rules. The manager holds plain pointers into this list; each
    // section is allocated on its own, so growth of the vector does not move it.
    std::vector<std::unique_ptr<TTiedSection>> sections_;
    std::vector<std::unique_ptr<TQOR_User>> persons_;
    std::unique_ptr<TRace_SectionManager> manager_;
};

// An empty manager starts at 10. With 30, 50 and 20 the largest is 50, so the next is 60, whatever
// order the sections were added in.
TEST_F(SectionManagerTest, SortPositionsOrderTheSectionsAndTheNextOneComesTenAfterTheLargest)
{
    EXPECT_EQ(manager_->NextSortIndex(), 10u);
    TQOR_Section &b = Section("B", 30);
    TQOR_Section &a = Section("A", 50);
    TQOR_Section &c = Section("C", 20);
    EXPECT_EQ(manager_->NextSortIndex(), 60u);

    // Ascending by sort position: C (20), B (30), A (50). Indexes outside 0 to 2 give null instead
    // of failing.
    manager_->Sort();
    EXPECT_EQ(manager_->GetSection(0), &c);
    EXPECT_EQ(manager_->GetSection(1), &b);
    EXPECT_EQ(manager_->GetSection(2), &a);
    EXPECT_EQ(manager_->GetSection(3), nullptr);
    EXPECT_EQ(manager_->GetSection(-1), nullptr);

    // The return value is the index the section ended up at, so 99 gives 2, the last place of
    // three. A section that was never added gives -1 and leaves the list as it is.
    EXPECT_EQ(manager_->MoveSection(&a, 0), 0);
    EXPECT_EQ(manager_->IndexOf(&a), 0);
    EXPECT_EQ(manager_->MoveSection(&a, 99), 2); // kept inside the list
    TQOR_Section stranger(*engine_);
    EXPECT_EQ(manager_->MoveSection(&stranger, 0), -1);
    EXPECT_FALSE(manager_->Contains(&stranger));
    EXPECT_EQ(manager_->IndexOf(&stranger), -1);
}

// Both ways of activating are checked on two managers, the fixture's and the one inside a race
// manager. ActivateSection also reports whether the key was found; SetActiveSection is judged by
// the section it leaves active.
TEST_F(SectionManagerTest, TheActiveSectionIsFoundByKeyAndAnUnknownKeyClearsIt)
{
    Section("A");
    TQOR_Section &b = Section("B");
    const QTemporaryDir folder;
    // The folder is declared before the race manager and so outlives it. QTemporaryDir gives its
    // path without a closing slash, hence the one added.
    TCore_RaceManager raceManager(*engine_, folder.path() + u'/');
    EXPECT_EQ(raceManager.GetActiveSection(), nullptr);

    for (TRace_SectionManager *manager : {manager_.get(), &raceManager.GetSectionManager()}) {
        // Section() already lent b to the fixture's manager; only the second manager still needs
        // it. Both borrow the same object.
        if (manager != manager_.get())
            manager->AddSection(&b);
        EXPECT_TRUE(manager->ActivateSection(b.GetKey()));
        EXPECT_EQ(manager->GetActiveSection(), &b);
        manager->SetActiveSection(b.GetKey() + 100);
        EXPECT_EQ(manager->GetActiveSection(), nullptr);
        // Makes b active again first, so that the failed activation with key 0 is seen to clear
        // something.
        manager->SetActiveSection(b.GetKey());
        EXPECT_FALSE(manager->ActivateSection(0));
        EXPECT_EQ(manager->GetActiveSection(), nullptr);
    }
    // The loop left no section active, so b is set once more to show that the race manager answers
    // with its section manager's active section.
    raceManager.GetSectionManager().SetActiveSection(b.GetKey());
    EXPECT_EQ(raceManager.GetActiveSection(), &b);
}

// Numbered phases count from 1 in the order the groups were added: qualifying number 2 is the
// second group, qualy2. Finals are told apart by level and letter together, as both levels have an
// A.
TEST_F(SectionManagerTest, ATimeTableEntryNamesAGroupByNumberOrAFinalByLevelAndLetter)
{
    TQOR_Section &section = Section("S");
    TQOR_Group *practice1 = AddGroup(section, TGroupType::gtPractice);
    TQOR_Group *qualy1 = AddGroup(section, TGroupType::gtQualy);
    TQOR_Group *qualy2 = AddGroup(section, TGroupType::gtQualy);
    TQOR_Group *finalA = AddGroup(section, TGroupType::gtFinal, 1, 0);
    TQOR_Group *halfB = AddGroup(section, TGroupType::gtFinal, 2, 1);
    TQOR_Group *halfA = AddGroup(section, TGroupType::gtFinal, 2, 0);
    const int32_t key = int32_t(section.GetKey());

    struct Case {
        TGroupType raceType;
        int32_t sectionKey;
        uint32_t groupNr;
        const char *letter;
        uint32_t level;
        TQOR_Group *expected;
    } cases[] = {
        {TGroupType::gtPractice, key, 1, "", 0, practice1},
        {TGroupType::gtQualy, key, 2, "", 0, qualy2},
        {TGroupType::gtQualy, key, 1, "B", 2, qualy1},       // the final fields do not count
        {TGroupType::gtQualy, key, 0, "", 0, nullptr},       // numbers start at 1
        {TGroupType::gtQualy, key, 3, "", 0, nullptr},       // past the end
        {TGroupType::gtTraining, key, 1, "", 0, nullptr},    // no training groups
        {TGroupType::gtFinal, key, 0, "A", 1, finalA},
        {TGroupType::gtFinal, key, 0, "B", 2, halfB},
        {TGroupType::gtFinal, key, 7, "A", 2, halfA},        // the group number does not count
        {TGroupType::gtFinal, key, 0, "b", 2, nullptr},      // only capital letters
        {TGroupType::gtFinal, key, 0, "C", 2, nullptr},
        {TGroupType::gtFinal, key, 0, "A", 4, nullptr},
        {TGroupType::gtOnline, key, 1, "A", 1, nullptr},
        {TGroupType::gtPractice, key + 1000, 1, "", 0, nullptr}, // unknown section
    };
    // A fresh entry for each row keeps fields of one case from leaking into the next. The message
    // names the inputs, since a bare pointer mismatch would not tell which row failed.
    for (const Case &c : cases) {
        TQOR_TimeTableItem entry(*engine_);
        entry.SetSectionId(c.sectionKey);
        entry.SetGroupNr(c.groupNr);
        entry.SetFinalChar(QString::fromLatin1(c.letter));
        entry.SetSubFinalNr(c.level);
        EXPECT_EQ(manager_->FindGroup(c.raceType, entry), c.expected)
            << int(c.raceType) << " group " << c.groupNr << " letter " << c.letter << " level " << c.level;
    }
}

// The number is the position plus 1, and -1 stands for every case without an answer: no active
// section, no current group, a current group from another phase, or a race type without groups
// here.
TEST_F(SectionManagerTest, TheActiveGroupNumberIsTheCurrentGroupsPositionInItsPhase)
{
    EXPECT_EQ(manager_->GetActiveGroupNumber(), -1); // no active section
    TQOR_Section &section = Section("S");
    AddGroup(section, TGroupType::gtQualy);
    TQOR_Group *qualy2 = AddGroup(section, TGroupType::gtQualy);
    AddGroup(section, TGroupType::gtFinal, 1, 1);
    TQOR_Group *finalA = AddGroup(section, TGroupType::gtFinal, 1, 0);
    manager_->SetActiveSection(section.GetKey());

    section.SelectRaceType(TGroupType::gtQualy);
    EXPECT_EQ(manager_->GetActiveGroupNumber(), -1); // no current group
    section.GetGroupManager(TGroupType::gtQualy)->SetCurrentGroup(qualy2);
    EXPECT_EQ(manager_->GetActiveGroupNumber(), 2);
    // A group of another phase is not among the phase's groups.
    section.GetGroupManager(TGroupType::gtQualy)->SetCurrentGroup(finalA);
    EXPECT_EQ(manager_->GetActiveGroupNumber(), -1);

    section.SelectRaceType(TGroupType::gtFinal);
    section.GetFinalManager().SetCurrentGroup(finalA);
    // The B final was added first, so the A final is number 2: the position in the list counts,
    // not the letter.
    EXPECT_EQ(manager_->GetActiveGroupNumber(), 2);

    section.SelectRaceType(TGroupType::gtOnline);
    EXPECT_EQ(manager_->GetActiveGroupNumber(), -1);
}

// Without numbering by nation, participants keep the order they were added in: Zeta gets 1 and
// Alpha 2, though Alpha comes first by name. The second section goes on with 3 instead of starting
// over.
TEST_F(SectionManagerTest, PilotNumbersRunThroughAllSectionsInOrderAndAreStored)
{
    TQOR_Section &first = Section("First");
    TQOR_Section &second = Section("Second");
    TQOR_Section &empty = Section("Empty");
    EXPECT_FALSE(manager_->AllPilotNumbersAssigned()); // sections without participants
    std::vector<TQOR_UserAdds *> drivers = {
        Participant(first, "Zeta", ""),
        Participant(first, "Alpha", ""),
        Participant(second, "Mid", ""),
    };
    EXPECT_FALSE(manager_->AllPilotNumbersAssigned());

    // Neither countries nor texts are needed for this kind of numbering, so both are passed empty.
    ASSERT_TRUE(manager_->AssignPilotNumbers(false, TQOR_CountryList(*engine_), TMapTexts({})));
    EXPECT_EQ(StoredPilotNumbers(drivers), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(manager_->AllPilotNumbersAssigned());

    // One participant without number is enough, in whatever section.
    drivers[2]->SetPilotNr(0);
    EXPECT_FALSE(manager_->AllPilotNumbersAssigned());

    // The reset writes zeros to the stored rows as well, including those of drivers 1 and 2, whose
    // numbers were still set.
    manager_->ResetPilotNumbers();
    EXPECT_EQ(StoredPilotNumbers(drivers), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_FALSE(manager_->AllPilotNumbersAssigned());
    EXPECT_EQ(empty.GetParticipantManager().GetCount(), 0);
}

// Countries are gathered across both sections before numbers are given, so one country's drivers
// get consecutive numbers even when they race in different sections.
TEST_F(SectionManagerTest, NumberingByNationGoesCountryByCountryAndByNameWithin)
{
    TQOR_CountryList countries(*engine_);
    for (auto [code1, name] : {std::pair{"DE", "Deutschland"}, std::pair{"AT", "Österreich"}}) {
        auto country = std::make_unique<TQOR_Country>(*engine_);
        country->SetCode1(QString::fromLatin1(code1));
        country->SetName(QString::fromUtf8(name));
        countries.Add(std::move(country));
    }
    TQOR_Section &first = Section("First");
    TQOR_Section &second = Section("Second");
    TQOR_UserAdds *weber = Participant(first, "Weber", "DE");          // by code
    TQOR_UserAdds *kein = Participant(first, "Kein", "");              // no country
    TQOR_UserAdds *gruber = Participant(first, "Gruber", "österreich"); // by name, case of the umlaut
    TQOR_UserAdds *lund = Participant(first, "Lund", "dänemark");      // unknown: the text itself
    TQOR_UserAdds *adler = Participant(second, "Adler", "Deutschland");
    TQOR_UserAdds *huber = Participant(second, "Huber", "ÖSTERREICH");
    TQOR_UserAdds *abel = Participant(second, "Abel", "  ");           // blanks only
    TQOR_UserAdds *berg = Participant(second, "Berg", "DÄNEMARK");     // joins "dänemark"
    TQOR_UserAdds *frei = Participant(second, "Frei", "Schweiz");
    // Text 12500 names the group of those without a country. It takes part in the sorting like any
    // country name, which puts it between Deutschland and Österreich.
    const TMapTexts texts({{12500, QStringLiteral("Ohne Land")}});

    // The collation has to be in force while the numbers are assigned: in plain code point order Ä
    // comes after e, which would put Dänemark behind Deutschland.
    const TNameOrderLocale german(TNameOrderLocale::German());
    ASSERT_TRUE(manager_->AssignPilotNumbers(true, countries, texts));
    // Countries by name in the collation (Ä and Ö with their plain
    // letters), names within.
    EXPECT_EQ(StoredPilotNumbers({berg, lund, adler, weber, abel, kein, gruber, huber, frei}),
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(manager_->AllPilotNumbersAssigned());
}

// Full upper-casing turns ß into SS and would merge all three spellings into one group. Comparing
// character by character ignores case but keeps ß apart from SS.
TEST_F(SectionManagerTest, CountryGroupsMatchNamesCharacterByCharacterAndLeaveOutRegistrationsWithoutPerson)
{
    TQOR_Section &section = Section("S");
    TQOR_UserAdds *a = Participant(section, "A", QString::fromUtf8("Weißland"));
    TQOR_UserAdds *b = Participant(section, "B", QString::fromUtf8("WEIßLAND"));
    TQOR_UserAdds *c = Participant(section, "C", QStringLiteral("WEISSLAND")); // ß is not SS
    TQOR_UserAdds orphan(*engine_);
    // The entries belong to others: the orphan is a local object and the rest are owned by their
    // persons.
    TQOR_UserAddsList registrations(*engine_, false);
    for (TQOR_UserAdds *registration : {c, &orphan, b, a})
        registrations.Add(registration);

    TCountryList groups;
    // An entry from earlier use must be gone afterwards; the count of 2 below would otherwise be
    // 3.
    groups.AddCountry(QStringLiteral("left from before"));
    GroupByCountry(registrations, groups, TQOR_CountryList(*engine_), TMapTexts({}));
    // Of the four registrations one goes to WEISSLAND and two to WEIßLAND. The orphan has no
    // person to take a country from and appears in neither.
    ASSERT_EQ(groups.GetCount(), 2);
    EXPECT_EQ(groups.GetItem(0)->GetName(), QStringLiteral("WEISSLAND"));
    EXPECT_EQ(groups.GetItem(0)->GetCount(), 1);
    const TCountry &weissland = *groups.GetItem(1);
    EXPECT_EQ(weissland.GetName(), QString::fromUtf8("WEIßLAND")); // named by the first seen
    ASSERT_EQ(weissland.GetCount(), 2);
    EXPECT_EQ(weissland.GetItem(0), a); // by display name
    EXPECT_EQ(weissland.GetItem(1), b);
}

TEST_F(SectionManagerTest, DeletingAndClearingFreeOnlyTheSectionsTheManagerOwns)
{
    TQOR_Section &borrowed = Section("Borrowed");
    Participant(borrowed, "Driver", "");
    bool ownedFreed = false;
    // The probe sets its flag when the section is destroyed, so the test can observe the freeing
    // without touching the freed object.
    TQOR_Section *owned = manager_->AddOwnedSection(std::make_unique<TFreedProbe<TQOR_Section>>(*engine_, ownedFreed));
    // This section is never stored, so it is given a key by hand, one that differs from the
    // borrowed section's; otherwise activating by key could find the wrong one.
    owned->SetKey(borrowed.GetKey() + 1);
    EXPECT_TRUE(manager_->IsOwned(owned));
    EXPECT_FALSE(manager_->IsOwned(&borrowed));
    manager_->SetActiveSection(owned->GetKey());

    EXPECT_TRUE(manager_->DeleteSection(5)); // past the end: nothing to do
    EXPECT_EQ(manager_->GetSectionCount(), 2);

    // Deleting resets the section; a borrowed one lives on.
    EXPECT_TRUE(manager_->DeleteSection(0));
    EXPECT_EQ(manager_->GetSectionCount(), 1);
    EXPECT_EQ(borrowed.GetParticipantManager().GetCount(), 0);

    // The owned one is freed, and is no longer the active section.
    EXPECT_TRUE(manager_->DeleteSection(0));
    EXPECT_TRUE(ownedFreed);
    EXPECT_EQ(manager_->GetActiveSection(), nullptr);

    // Clear frees what the manager owns and keeps what it borrowed; so does
    // the manager's end.
    bool clearedFreed = false;
    bool endFreed = false;
    manager_->AddSection(&borrowed);
    manager_->AddOwnedSection(std::make_unique<TFreedProbe<TQOR_Section>>(*engine_, clearedFreed));
    // Gives the borrowed section a participant again, so that the two kinds of Clear can be told
    // apart: false leaves it in place, true removes it.
    Participant(borrowed, "Again", "");
    manager_->Clear(false);
    EXPECT_TRUE(clearedFreed);
    EXPECT_EQ(manager_->GetSectionCount(), 0);
    EXPECT_EQ(borrowed.GetParticipantManager().GetCount(), 1); // not reset
    manager_->AddSection(&borrowed);
    manager_->AddOwnedSection(std::make_unique<TFreedProbe<TQOR_Section>>(*engine_, endFreed));
    manager_->Clear(true);
    EXPECT_EQ(borrowed.GetParticipantManager().GetCount(), 0); // reset first
    EXPECT_TRUE(endFreed);

    // The probe writes to this local flag, so its section has to be freed before the test returns.
    // Resetting the manager here, not in TearDown, sees to that.
    bool destroyedFreed = false;
    manager_->AddSection(&borrowed);
    manager_->AddOwnedSection(std::make_unique<TFreedProbe<TQOR_Section>>(*engine_, destroyedFreed));
    manager_.reset();
    EXPECT_TRUE(destroyedFreed);
    EXPECT_EQ(borrowed.GetName(), QStringLiteral("Borrowed"));
}

// An empty manager counts as valid, and a single section without a rule is enough to fail the
// check.
TEST_F(SectionManagerTest, RulesAreValidWhenEverySectionsRuleIsAndFinalsSortByLetterWithinTheirLevel)
{
    const TQOR_P_SchemeList pointsSchemes(*engine_);
    EXPECT_TRUE(manager_->ValidateRules(pointsSchemes)); // no sections
    TQOR_Section ruleless(*engine_);
    manager_->AddSection(&ruleless);
    EXPECT_FALSE(manager_->ValidateRules(pointsSchemes));
    EXPECT_FALSE(services_.messages.posts.empty()); // the failed check says why
    // Takes the local section out again: it has no rule for the later steps, and it ends with this
    // test while the manager lives on until TearDown.
    manager_->Clear(false);

    TQOR_Section &section = Section("S");
    TQOR_Group *c1 = AddGroup(section, TGroupType::gtFinal, 1, 2);
    TQOR_Group *a1 = AddGroup(section, TGroupType::gtFinal, 1, 0);
    TQOR_Group *b2 = AddGroup(section, TGroupType::gtFinal, 2, 1);
    TQOR_Group *a2 = AddGroup(section, TGroupType::gtFinal, 2, 0);
    TQOR_F_Scheme &scheme = *section.GetRule()->GetFinalScheme();
    // Reads the final manager's list anew at each call, so every case sees the order its own sort
    // left behind.
    const auto order = [&section] {
        std::vector<TQOR_Group *> groups;
        for (int i = 0; i < section.GetFinalManager().GetGroupCount(); ++i)
            groups.push_back(section.GetFinalManager().GetGroup(i));
        return groups;
    };
    // A comes first when exactly one of the two settings is 1: start with A in the normal mode, or
    // its opposite in the extended mode. Level 1 stays ahead of level 2 in all four cases; only
    // the letters within a level turn round.
    struct Case {
        uint8_t startWithA;
        uint8_t storedMode; // 1 is the extended mode
        std::vector<TQOR_Group *> expected;
    } cases[] = {
        {1, 0, {a1, c1, a2, b2}},
        {1, 1, {c1, a1, b2, a2}},
        {0, 0, {c1, a1, b2, a2}},
        {0, 1, {a1, c1, a2, b2}},
    };
    for (const Case &c : cases) {
        scheme.SetStartWithA(c.startWithA);
        scheme.SetFinalModeCode(c.storedMode);
        manager_->SortAllFinals();
        EXPECT_EQ(order(), c.expected) << int(c.startWithA) << " " << int(c.storedMode);
    }

    manager_->SelectRaceTypeForAll(TGroupType::gtFinal);
    EXPECT_EQ(section.GetCurrentRaceType(), TGroupType::gtFinal);
}

} // namespace
