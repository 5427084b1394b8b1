// The participant manager of a section against a real database: loading the
// participants of the loaded event, removing them with and without their
// rows, their order by name, the participants of combined sections and
// their members, the in-use marks, and the texts of a participant's
// punishment state.

#include "model/phases/ParticipantManager.h"

#include "common/NameOrder.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/MasterData.h"
#include "model/MasterDataServices.h"
#include "model/Participant.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/phases/SectionManagers.h"
#include "model/Track.h"
#include "model/User.h"

#include "EngineFixture.h"
#include "MapTexts.h"
#include "PersonFakes.h"
#include "TiedRule.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <map>
#include <memory>
#include <vector>

namespace {

// The master data's answers, with the loaded event and its sections as the
// race engine would hold them.
class TParticipantServices : public TMasterDataRaceServices {
public:
    using TMasterDataRaceServices::TMasterDataRaceServices;

    // Null means that no event is loaded, a state one of the tests sets up on purpose.
    const TQOR_Event *GetLoadedEvent() const override { return event; }
    std::vector<TQOR_Section *> GetLoadedSections() const override { return sections; }
    // Searches the same list that GetLoadedSections hands out, so a section taken off it is
    // unloaded for both queries. The result is null when no section has the key.
    TQOR_Section *FindSection(uint32_t key) const override
    {
        for (TQOR_Section *section : sections)
            if (section->GetKey() == key)
                return section;
        return nullptr;
    }

    const TQOR_Event *event = nullptr;
    // Plain pointers; the fixture owns the sections. Tests assign a shorter list to play a parent
    // that is not loaded, while the section object itself lives on.
    std::vector<TQOR_Section *> sections;
};

constexpr uint32_t kEvent = 7;
// Marks rows that loading and removing must leave alone; no event object is made for it.
constexpr uint32_t kOtherEvent = 8;

// Persons live in the master data, sections in sections_, and services_ links the two to the code
// under test by naming the loaded event and sections. Tests build sections and registrations with
// the helpers, act through a section's participant manager or the free functions, and then compare
// the listed pointers, the marks in memory and the stored rows.
class ParticipantManagerTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        tied_ = std::make_unique<TTiedRule>(*engine_);
        masterData_ = std::make_unique<TCore_MasterData>(*engine_);
        services_ = std::make_unique<TParticipantServices>(*masterData_);
        event_ = std::make_unique<TQOR_Event>(*engine_);
        event_->SetKey(kEvent);
        services_->event = event_.get();
        // Opened last, when the services already know their event, because from here on the code
        // under test asks them.
        scope_ = std::make_unique<TRaceServicesScope>(*services_);
    }
    void TearDown() override
    {
        // The order runs from user to used: the scope refers to the services, the services to the
        // master data, and the sections' managers list registrations of persons the master data
        // own. Releasing the master data earlier would leave the others with dangling references.
        scope_.reset();
        services_.reset();
        sections_.clear();
        masterData_.reset();
    }

    // A person of the master data.
    TQOR_User &Person(const QString &lastName, const QString &firstName = QStringLiteral("X"))
    {
        auto person = std::make_unique<TQOR_User>(*engine_);
        person->SetLastName(lastName);
        person->SetFirstName(firstName);
        person->Insert();
        // The address is taken before the move, which leaves the local pointer empty. The list
        // takes over the object itself, so the returned reference stays good.
        TQOR_User *added = person.get();
        masterData_->Users().Add(std::move(person));
        return *added;
    }
    // A stored registration of the person for the section.
    TQOR_UserAdds *Registration(TQOR_User &person, uint32_t sectionKey)
    {
        return StoreRegistration(*engine_, person, sectionKey);
    }
    // A stored section the race engine holds, linked to the parent as kind.
    TQOR_Section &Section(uint32_t parentKey = 0, int16_t kind = SectionKind::kOrdinary)
    {
        sections_.push_back(std::make_unique<TQOR_Section>(*engine_));
        TQOR_Section &section = *sections_.back();
        // Inserted before it is returned, since tests use its key at once for registrations, rows
        // and the parent link of further sections.
        section.Insert();
        section.SetRule(tied_->rule.get());
        section.GetSectionData().SetParentId(parentKey);
        section.GetSectionData().SetAuxiliary(kind);
        services_->sections.push_back(&section);
        return section;
    }
    // A section combining its members under a rule of that type index.
    TQOR_Section &CombiningSection(int typeIndex)
    {
        // Each combining section gets a rule of its own. Changing the type of the shared tied_
        // rule would turn the ordinary sections into combining ones too.
        combiningRules_.push_back(std::make_unique<TTiedRule>(*engine_));
        // The stored type is one above the type index, so index 2 is written as type 3.
        combiningRules_.back()->rule->SetType(static_cast<uint16_t>(typeIndex + 1));
        TQOR_Section &section = Section();
        section.SetRule(combiningRules_.back()->rule.get());
        return section;
    }
    // A participant row, stored.
    std::unique_ptr<TQOR_Participant> Row(uint32_t eventKey, uint32_t sectionKey, uint32_t registrationKey,
                                          uint32_t combiKey = 0, bool combiItem = true)
    {
        // The caller receives the object as well as the stored row, so that it can hand the object
        // to a registration as its participation record.
        auto row = std::make_unique<TQOR_Participant>(*engine_);
        row->SetEventId(eventKey);
        row->SetSectionId(sectionKey);
        row->SetPilotId(registrationKey);
        row->SetCombiKey(combiKey);
        row->SetCombiItem(combiItem);
        row->Insert();
        return row;
    }
    // Keeps just the key: the object is gone when the statement ends, and the stored row remains
    // for loading or deleting.
    uint32_t StoreRow(uint32_t eventKey, uint32_t sectionKey, uint32_t registrationKey, uint32_t combiKey = 0,
                      bool combiItem = true)
    {
        return Row(eventKey, sectionKey, registrationKey, combiKey, combiItem)->GetKey();
    }
    // The keys of the stored participant rows, in key order.
    std::vector<uint32_t> StoredRows()
    {
        TQOR_ParticipantList rows(*engine_);
        // The fixed order lets tests compare the result with the keys in the order in which they
        // stored the rows.
        rows.LoadByQuery(QStringLiteral("SELECT * FROM \"participant\" ORDER BY \"key\""));
        return ListKeys(rows);
    }
    // Goes by position, so a comparison with the result checks the order and any duplicates as
    // well as the members.
    static std::vector<TQOR_UserAdds *> Listed(const TRace_ParticipantManager &participants)
    {
        std::vector<TQOR_UserAdds *> listed;
        for (int i = 0; i < participants.GetCount(); ++i)
            listed.push_back(participants.GetParticipant(i));
        return listed;
    }

    std::unique_ptr<TTiedRule> tied_;
    std::vector<std::unique_ptr<TTiedRule>> combiningRules_;
    // Tracks are held here because a section takes its track as a plain pointer. They outlast the
    // master data, which TearDown releases first together with the sections listed there.
    std::vector<std::unique_ptr<TQOR_Track>> tracks_;
    std::unique_ptr<TCore_MasterData> masterData_;
    std::unique_ptr<TParticipantServices> services_;
    std::unique_ptr<TQOR_Event> event_;
    std::unique_ptr<TRaceServicesScope> scope_;
    std::vector<std::unique_ptr<TQOR_Section>> sections_;
};

// ---- Loading and removing ----------------------------------------------------------

TEST_F(ParticipantManagerTest, LoadingTakesTheRowsOfTheEventAndSectionWhoseRegistrationTheMasterDataHold)
{
    TQOR_Section &section = Section();
    const uint32_t s = section.GetKey();
    TQOR_User &anna = Person("Anna");
    TQOR_User &bert = Person("Bert");
    TQOR_User &carl = Person("Carl");
    TQOR_UserAdds *a = Registration(anna, s);
    TQOR_UserAdds *b = Registration(bert, s);
    TQOR_UserAdds *c = Registration(carl, s);
    // Bert's row is stored before Anna's, although Anna registered first, so the expected order b,
    // a shows that the rows decide it.
    const uint32_t bRow = StoreRow(kEvent, s, b->GetKey());
    StoreRow(kEvent, s, 99999);                        // nobody's: skipped
    // The key 42 and the cleared flag differ from the defaults of Row(), which shows that both
    // values come from the row.
    StoreRow(kEvent, s, a->GetKey(), 42, false);
    // The first row wins: b keeps bRow as its record and is listed once.
    StoreRow(kEvent, s, b->GetKey());                  // already a participant
    StoreRow(kOtherEvent, s, c->GetKey());             // another event
    StoreRow(kEvent, s + 100, c->GetKey());            // another section

    TRace_ParticipantManager &participants = section.GetParticipantManager();
    participants.LoadParticipants(s);

    EXPECT_EQ(Listed(participants), (std::vector<TQOR_UserAdds *>{b, a}));
    ASSERT_NE(b->GetParticipant(), nullptr);
    EXPECT_EQ(b->GetParticipant()->GetKey(), bRow);
    EXPECT_EQ(b->GetCombinationKey(), 0u);
    EXPECT_TRUE(b->GetCombinationFlag());
    EXPECT_EQ(a->GetCombinationKey(), 42u);
    EXPECT_FALSE(a->GetCombinationFlag());
    // The casts give the list one element type; a braced list of different pointer types could not
    // be deduced.
    for (const TBaseObject *marked : {static_cast<TBaseObject *>(a), static_cast<TBaseObject *>(b),
                                      static_cast<TBaseObject *>(&anna), static_cast<TBaseObject *>(&bert)})
        EXPECT_TRUE(marked->GetInUse());
    // Carl's rows belong to another event or section, so neither the registration nor the person
    // may be marked by this load.
    EXPECT_FALSE(c->GetInUse());
    EXPECT_FALSE(carl.GetInUse());
    EXPECT_EQ(c->GetParticipant(), nullptr);
}

TEST_F(ParticipantManagerTest, NothingLoadsWithoutALoadedEvent)
{
    TQOR_Section &section = Section();
    TQOR_UserAdds *a = Registration(Person("Anna"), section.GetKey());
    StoreRow(kEvent, section.GetKey(), a->GetKey());
    // The row itself matches section and registration, so the missing event is the one reason for
    // the empty list.
    services_->event = nullptr;
    section.GetParticipantManager().LoadParticipants(section.GetKey());
    EXPECT_EQ(section.GetParticipantManager().GetCount(), 0);
}

TEST_F(ParticipantManagerTest, RemovingWithTheRowDeletesExactlyThatRowAndWithoutItNone)
{
    TQOR_Section &section = Section();
    const uint32_t s = section.GetKey();
    TQOR_User &anna = Person("Anna");
    TQOR_UserAdds *a = Registration(anna, s);
    TQOR_UserAdds *b = Registration(Person("Bert"), s);
    // The same person under a second registration, to show that rows are matched by registration
    // and not by person.
    TQOR_UserAdds *aElsewhere = Registration(anna, s + 1);
    StoreRow(kEvent, s, a->GetKey());
    const uint32_t bRow = StoreRow(kEvent, s, b->GetKey());
    // This row and the next two each differ from the one to be deleted in a single value: section,
    // event or registration. A delete that ignored one of the three would take the matching row
    // along.
    const uint32_t aOtherSection = StoreRow(kEvent, s + 1, a->GetKey());
    const uint32_t aOtherEvent = StoreRow(kOtherEvent, s, a->GetKey());
    const uint32_t otherRegistration = StoreRow(kEvent, s, aElsewhere->GetKey());
    TRace_ParticipantManager &participants = section.GetParticipantManager();
    // The second argument becomes the combination key, here 5, and adding also sets the
    // combination flag. Removal has to undo both.
    participants.AddParticipant(a, 5);
    participants.AddParticipant(b, 5);

    participants.RemoveParticipant(a, s, true);
    EXPECT_EQ(StoredRows(), (std::vector<uint32_t>{bRow, aOtherSection, aOtherEvent, otherRegistration}));
    EXPECT_EQ(Listed(participants), (std::vector<TQOR_UserAdds *>{b}));
    EXPECT_EQ(a->GetCombinationKey(), 0u);
    EXPECT_FALSE(a->GetCombinationFlag());

    // One participant is left, so index 1 lies just behind the last and the call must change
    // neither list nor rows.
    participants.RemoveAt(1, s, true); // past the end
    // Without the row, b leaves the list while its record stays stored, which keeps the count of
    // rows at four.
    participants.RemoveAt(0, s, false);
    EXPECT_EQ(participants.GetCount(), 0);
    EXPECT_EQ(StoredRows().size(), 4u);
}

TEST_F(ParticipantManagerTest, AFailingDeleteReachesTheCallerAndKeepsTheParticipant)
{
    TQOR_Section &section = Section();
    TQOR_UserAdds *a = Registration(Person("Anna"), section.GetKey());
    TRace_ParticipantManager &participants = section.GetParticipantManager();
    participants.AddParticipant(a, 5);
    // With the table gone the delete statement fails, while the participant in memory is still
    // intact.
    Db().Exec(QStringLiteral("DROP TABLE \"participant\""));

    // The row has to be deleted before the list and the combination values change. In the other
    // order a failure would leave a participant that is stored but no longer listed. As the first
    // call changes nothing, index 0 is still valid for the second.
    EXPECT_ANY_THROW(participants.RemoveParticipant(a, section.GetKey(), true));
    EXPECT_ANY_THROW(participants.RemoveAt(0, section.GetKey(), true));
    EXPECT_TRUE(participants.Contains(a));
    EXPECT_EQ(a->GetCombinationKey(), 5u);
    EXPECT_TRUE(a->GetCombinationFlag());
}

TEST_F(ParticipantManagerTest, MovingShiftsTheOthersAndIgnoresIndicesOutsideTheList)
{
    TQOR_Section &section = Section();
    std::vector<TQOR_UserAdds *> r;
    for (const char *name : {"A", "B", "C", "D"})
        r.push_back(Registration(Person(name), section.GetKey()));
    // The target is the index the participant has afterwards: moving 0 to 3 turns A B C D into B C
    // D A, and 3 to 1 gives A D B C. In the last case 4 equals the count and is already outside.
    const struct {
        int from, to;
        std::vector<int> order;
    } cases[] = {
        {0, 3, {1, 2, 3, 0}},
        {3, 1, {0, 3, 1, 2}},
        {2, 2, {0, 1, 2, 3}},
        {-1, 0, {0, 1, 2, 3}},
        {1, 4, {0, 1, 2, 3}},
    };
    for (const auto &c : cases) {
        TRace_ParticipantManager &participants = section.GetParticipantManager();
        // Empties the list without deleting the registrations, which are used again, so each case
        // starts from A B C D and not from the order the last one left.
        participants.Release();
        for (TQOR_UserAdds *registration : r)
            participants.AddParticipant(registration, 0);
        participants.MoveParticipant(c.from, c.to);
        std::vector<TQOR_UserAdds *> expected;
        for (int index : c.order)
            expected.push_back(r[index]);
        EXPECT_EQ(Listed(participants), expected) << c.from << " -> " << c.to;
    }
}

TEST_F(ParticipantManagerTest, SortingByNameFollowsTheLocalesCollationIgnoringCaseAndPutsAPrefixFirst)
{
    TQOR_Section &section = Section();
    const uint32_t s = section.GetKey();
    TQOR_UserAdds *straussEva = Registration(Person(QStringLiteral("Strauß"), QStringLiteral("Eva")), s);
    TQOR_UserAdds *muellerUpper = Registration(Person(QStringLiteral("Müller"), QStringLiteral("Anna")), s);
    TQOR_UserAdds *strauss = Registration(Person(QStringLiteral("Strauß"), QString()), s);
    TQOR_UserAdds *muellerLower = Registration(Person(QStringLiteral("MÜLLER"), QStringLiteral("anna")), s);
    TQOR_UserAdds *mueller = Registration(Person(QStringLiteral("Mueller"), QStringLiteral("Zoe")), s);
    TQOR_UserAdds *straussSs = Registration(Person(QStringLiteral("Strauss"), QStringLiteral("Eva")), s);
    // Has no person and so no name to compare; it is added last and must sort to the front.
    auto withoutPerson = std::make_unique<TQOR_UserAdds>(*engine_);
    TRace_ParticipantManager &participants = section.GetParticipantManager();
    for (TQOR_UserAdds *registration :
         {straussEva, muellerUpper, strauss, muellerLower, mueller, straussSs, withoutPerson.get()})
        participants.AddParticipant(registration, s);

    // By the German collation: "ü" sorts with the u's, "ß" as "ss" just
    // after it; the two Müllers are equal and keep their order; a name that
    // begins another comes first.
    NameOrder::SetLocale(QLocale(QLocale::German, QLocale::Germany));
    participants.SortByName();
    // The locale is shared by all name comparisons of the program, so it is put back before the
    // checks and does not reach later tests.
    NameOrder::ResetLocale();
    // With "ü" read as "u", Mueller and Müller first differ at "e" against "l", so Mueller leads.
    // Strauß without a first name comes before both Evas, and Strauss before Strauß although it
    // was added later.
    EXPECT_EQ(Listed(participants), (std::vector<TQOR_UserAdds *>{withoutPerson.get(), mueller, muellerUpper,
                                                                  muellerLower, strauss, straussSs, straussEva}));
    // withoutPerson dies with this test, but the section lives until TearDown, so the manager must
    // let go of the pointer first.
    participants.Release();
}

// ---- Groups of a section and its parent ------------------------------------------

TEST_F(ParticipantManagerTest, GroupsOfTheParentCountButNotThoseOfTheParentsParent)
{
    TQOR_Section &grandparent = Section();
    TQOR_Section &parent = Section(grandparent.GetKey(), SectionKind::kLinked3);
    TQOR_Section &child = Section(parent.GetKey(), SectionKind::kLinked3);
    TQOR_UserAdds *inParent = Registration(Person("P"), child.GetKey());
    TQOR_UserAdds *inGrandparent = Registration(Person("G"), child.GetKey());
    // The group goes into the manager for its race type, which takes it over; the participant is
    // then appended through the pointer that comes back.
    const auto place = [&](TQOR_Section &section, TGroupType raceType, TQOR_UserAdds *registration) {
        auto group = std::make_unique<TQOR_Group>(*engine_);
        group->SetRaceType(raceType);
        section.GetGroupManager(raceType)->AddLoadedGroup(std::move(group))->AppendParticipant(registration, false);
    };
    place(parent, TGroupType::gtQualy, inParent);
    place(grandparent, TGroupType::gtTraining, inGrandparent);

    // The search covers the section and one level above it. For the child that is the parent, and
    // the grandparent's groups count once the parent is the section asked about.
    EXPECT_TRUE(IsParticipantInGroups(inParent, &child));
    EXPECT_FALSE(IsParticipantInGroups(inGrandparent, &child));
    EXPECT_TRUE(IsParticipantInGroups(inGrandparent, &parent));
    // The parent is looked up among the loaded sections, so its groups drop out although the
    // object and its group still exist.
    services_->sections = {&child, &grandparent}; // the parent not loaded
    EXPECT_FALSE(IsParticipantInGroups(inParent, &child));
}

// ---- Combined sections -----------------------------------------------------------------

TEST_F(ParticipantManagerTest, AMemberJoinsTheCombiningSectionAndItsPartnerTakesItsPlaceWhenItLeaves)
{
    TQOR_Section &combining = CombiningSection(2);
    TQOR_Section &first = Section(combining.GetKey(), SectionKind::kLinked3);
    TQOR_Section &second = Section(combining.GetKey(), SectionKind::kLinked4);
    TQOR_User &person = Person("Combined");
    TQOR_UserAdds *a = Registration(person, first.GetKey());
    TQOR_UserAdds *b = Registration(person, second.GetKey());
    int refills = 0;
    // Checks which section is refilled and counts the calls. The count of one below shows that the
    // refused second attempt did not refill.
    const auto refill = [&](TQOR_Section &section) {
        EXPECT_EQ(&section, &first);
        ++refills;
    };

    EXPECT_TRUE(AddParticipantToSection(first, a, refill));
    EXPECT_FALSE(AddParticipantToSection(first, a, refill));
    // The callback is optional; this section joins without one.
    EXPECT_TRUE(AddParticipantToSection(second, b));
    EXPECT_EQ(refills, 1);
    EXPECT_EQ(Listed(first.GetParticipantManager()), (std::vector<TQOR_UserAdds *>{a}));
    EXPECT_EQ(Listed(second.GetParticipantManager()), (std::vector<TQOR_UserAdds *>{b}));
    // The person's second registration is refused by the combining section.
    EXPECT_EQ(Listed(combining.GetParticipantManager()), (std::vector<TQOR_UserAdds *>{a}));
    // The flag tells which of the person's registrations stands in the combining section. The
    // refused b still receives the combining section's key, which ties it to a as its partner.
    EXPECT_TRUE(a->GetCombinationFlag());
    EXPECT_FALSE(b->GetCombinationFlag());
    EXPECT_EQ(b->GetCombinationKey(), combining.GetKey());

    // The caller marks what joined the event and stores the rows.
    a->SetInUse(true);
    b->SetInUse(true);
    // The record is stored with a cleared combi_item, so the "1" read at the end proves that the
    // change of place was written to the database and not just made in memory. The registration
    // takes over the row object and returns a pointer to it.
    const uint32_t bRow = b->SetParticipant(Row(kEvent, second.GetKey(), b->GetKey(), combining.GetKey(), false))->GetKey();

    // Takes a out of the combining section and moves up b, the same person's registration in the
    // other member section.
    RemoveFromLinkedSection(first, a);
    EXPECT_EQ(Listed(combining.GetParticipantManager()), (std::vector<TQOR_UserAdds *>{b}));
    EXPECT_FALSE(a->GetCombinationFlag());
    EXPECT_EQ(a->GetCombinationKey(), 0u);
    EXPECT_TRUE(b->GetCombinationFlag());
    EXPECT_EQ(Stored("participant", bRow, "combi_item"), "1");
}

TEST_F(ParticipantManagerTest, OnlyACombinedRegistrationOfALoadedParentLeavesIt)
{
    TQOR_Section &combining = CombiningSection(3);
    TQOR_Section &member = Section(combining.GetKey(), SectionKind::kLinked4);
    TQOR_Section &ordinary = Section();
    TQOR_UserAdds *a = Registration(Person("A"), member.GetKey());
    ASSERT_TRUE(AddParticipantToSection(member, a));
    ASSERT_TRUE(AddParticipantToSection(ordinary, Registration(Person("B"), ordinary.GetKey())));
    EXPECT_EQ(combining.GetParticipantManager().GetCount(), 1); // the ordinary one joined no parent

    // Flag and loaded parent are both required. First the flag is missing, then the parent, and
    // each time a stays; with both in place the last call removes it.
    a->SetCombinationFlag(false);
    RemoveFromLinkedSection(member, a);
    EXPECT_TRUE(combining.GetParticipantManager().Contains(a));
    a->SetCombinationFlag(true);
    services_->sections = {&member};
    RemoveFromLinkedSection(member, a);
    EXPECT_TRUE(combining.GetParticipantManager().Contains(a));
    services_->sections = {&combining, &member};
    RemoveFromLinkedSection(member, a);
    EXPECT_FALSE(combining.GetParticipantManager().Contains(a));
}

TEST_F(ParticipantManagerTest, ACombiningSectionTakesTheCombinedParticipantsOfItsMembersOnly)
{
    TQOR_Section &combining = CombiningSection(2);
    TQOR_Section &first = Section(combining.GetKey(), SectionKind::kLinked3);
    TQOR_Section &second = Section(combining.GetKey(), SectionKind::kLinked3);
    TQOR_Section &unlinked = Section();
    TQOR_User &both = Person("Both");
    TQOR_UserAdds *a = Registration(both, first.GetKey());
    TQOR_UserAdds *notCombined = Registration(Person("Not"), first.GetKey());
    TQOR_UserAdds *b = Registration(both, second.GetKey());
    TQOR_UserAdds *c = Registration(Person("C"), second.GetKey());
    TQOR_UserAdds *elsewhere = Registration(Person("E"), unlinked.GetKey());
    // Listed in the combining section but in none of its members, so the copy has to drop it.
    TQOR_UserAdds *stale = Registration(Person("Stale"), combining.GetKey());
    first.GetParticipantManager().AddParticipant(a, first.GetKey());
    first.GetParticipantManager().AddParticipant(notCombined, first.GetKey());
    // Cleared after adding, because adding sets the flag. Without the flag the participant stays
    // out of the combining section though its member section lists it.
    notCombined->SetCombinationFlag(false);
    second.GetParticipantManager().AddParticipant(b, second.GetKey());
    second.GetParticipantManager().AddParticipant(c, second.GetKey());
    unlinked.GetParticipantManager().AddParticipant(elsewhere, unlinked.GetKey());
    combining.GetParticipantManager().AddParticipant(stale, combining.GetKey());
    stale->SetInUse(true);

    // The list of the combining section is rebuilt from its members. From the first comes a, from
    // the second just c: b belongs to the same person as a, is refused and loses its flag.
    CopyAllLinkedSectionParticipants();
    EXPECT_EQ(Listed(combining.GetParticipantManager()), (std::vector<TQOR_UserAdds *>{a, c}));
    EXPECT_EQ(a->GetCombinationKey(), combining.GetKey());
    EXPECT_FALSE(b->GetCombinationFlag());
    EXPECT_TRUE(stale->GetInUse()); // let go of, not reset
    // Sections under an ordinary rule keep their participants.
    for (TQOR_Section *kept : {&first, &second, &unlinked})
        EXPECT_GT(kept->GetParticipantManager().GetCount(), 0);
    // A section without a parent neither gives its participants away nor receives others.
    EXPECT_EQ(Listed(unlinked.GetParticipantManager()), (std::vector<TQOR_UserAdds *>{elsewhere}));
}

// ---- In-use marks -------------------------------------------------------------------------

TEST_F(ParticipantManagerTest, ResettingTheSectionsInMemoryClearsEveryInUseMark)
{
    TQOR_User &person = Person("Anna");
    TQOR_UserAdds *registration = Registration(person, 1);
    auto section = std::make_unique<TQOR_Section>(*engine_);
    tracks_.push_back(std::make_unique<TQOR_Track>(*engine_));
    TQOR_Track &track = *tracks_.back();
    section->SetRule(tied_->rule.get());
    section->SetTrack(&track);
    // The master data take over the section, so the test goes on with the pointer that Add
    // returns.
    TQOR_Section *listed = masterData_->Sections().Add(std::move(section));
    for (TBaseObject *marked : std::initializer_list<TBaseObject *>{&person, registration, listed, tied_->rule.get(), &track})
        marked->SetInUse(true);

    // The test hands the track to the section alone, so the reset has to follow the section to it
    // as well as visit persons and registrations.
    ResetSectionsInMemory(*masterData_);
    for (TBaseObject *marked : std::initializer_list<TBaseObject *>{&person, registration, listed, tied_->rule.get(), &track})
        EXPECT_FALSE(marked->GetInUse());
}

TEST_F(ParticipantManagerTest, APersonIsNoLongerInUseOnceNoneOfItsRegistrationsIs)
{
    TQOR_User &person = Person("Anna");
    TQOR_UserAdds *first = Registration(person, 1);
    TQOR_UserAdds *second = Registration(person, 2);
    for (TBaseObject *marked : std::initializer_list<TBaseObject *>{&person, first, second})
        marked->SetInUse(true);

    // Clears the mark of the registration, then looks at the person's others. The second one is
    // still in use, so the person stays marked until the next call.
    UpdateUserVisibility(first);
    EXPECT_FALSE(first->GetInUse());
    EXPECT_TRUE(person.GetInUse());
    UpdateUserVisibility(second);
    EXPECT_FALSE(person.GetInUse());
    // A null registration is accepted and does nothing that the test could trip over.
    UpdateUserVisibility(nullptr);
}

// ---- Punishment texts ---------------------------------------------------------------

TEST_F(ParticipantManagerTest, TheStateTextNamesTheFirstPhaseHoldingThePunishment)
{
    const TMapTexts texts({{16027, "practice"}, {10341, "training"}, {10342, "qualifying"}, {10343, "final"}});
    const uint16_t exclusion = TQOR_Participant::PunishmentBit(6);
    // Where two phases are punished the earlier one gives the word, as training does before the
    // final. The last row asks for kind 2 while the record holds the bit of kind 6.
    const struct {
        std::vector<TGroupType> punished;
        uint8_t kind;
        const char *text;
    } cases[] = {
        {{TGroupType::gtPractice}, 6, "practice"},
        {{TGroupType::gtTraining, TGroupType::gtFinal}, 6, "training"},
        {{TGroupType::gtQualy}, 6, "qualifying"},
        {{TGroupType::gtFinal}, 6, "final"},
        {{}, 6, "<!>"},
        {{TGroupType::gtQualy}, 2, "<!>"}, // a kind without a phase word
    };
    TQOR_UserAdds registration(*engine_);
    // No record has been set yet; this and the null registration yield the same placeholder as a
    // record without a punishment.
    EXPECT_EQ(GetParticipantStateText(&registration, 6, texts), "<!>"); // no participation record
    EXPECT_EQ(GetParticipantStateText(nullptr, 6, texts), "<!>");
    for (const auto &c : cases) {
        // A fresh record replaces the last one, so phases punished in an earlier case cannot
        // answer for this one.
        TQOR_Participant *record = registration.SetParticipant(std::make_unique<TQOR_Participant>(*engine_));
        for (TGroupType phase : c.punished)
            record->SetPhasePunishment(phase, exclusion);
        EXPECT_EQ(GetParticipantStateText(&registration, c.kind, texts), c.text) << c.text;
    }
}

TEST_F(ParticipantManagerTest, TheMarkTextIsThatOfTheFirstExcludedHeatOfThePunishedPhase)
{
    TQOR_UserAdds registration(*engine_);
    EXPECT_EQ(GetParticipantMarkText(&registration), "<!>");
    TQOR_Participant *record = registration.SetParticipant(std::make_unique<TQOR_Participant>(*engine_));
    // A heat counts as excluded through its punishment flag of kind 6; the text alone is not
    // enough, as the heat marked "not excluded" shows.
    const auto exclude = [](TQOR_Heat *heat, const QString &text) {
        heat->GetLiveResult()->SetPunishmentFlag(true, 6);
        heat->GetLiveResult()->SetPunishText(text);
    };
    registration.CreateFinalHeats(11, 1, true, 2);
    registration.CreateFinalHeats(12, 2, false, 2);
    registration.EnsureQualyHeats(3);
    // The later group is marked first, so the expected text shows that the order of the groups
    // counts and not the order of marking.
    exclude(registration.GetFinalHeat(12, 0), QStringLiteral("later group"));
    exclude(registration.GetFinalHeat(11, 2), QStringLiteral("first group, second heat"));
    exclude(registration.GetQualyHeat(1), QStringLiteral("qualifying"));
    // This heat precedes the excluded one in the same group and has a text but no flag, so the
    // search must pass over it.
    registration.GetFinalHeat(11, 1)->GetLiveResult()->SetPunishText(QStringLiteral("not excluded"));

    // The record decides which phase is searched. Excluded heats in the final and in qualifying
    // give no text while the record holds no punishment.
    EXPECT_EQ(GetParticipantMarkText(&registration), "<!>"); // no phase holds the exclusion
    record->SetPhasePunishment(TGroupType::gtFinal, TQOR_Participant::PunishmentBit(6));
    EXPECT_EQ(GetParticipantMarkText(&registration), "first group, second heat");
    // The final's punishment is still set, so the answer shows that qualifying is looked at before
    // it.
    record->SetPhasePunishment(TGroupType::gtQualy, TQOR_Participant::PunishmentBit(6));
    EXPECT_EQ(GetParticipantMarkText(&registration), "qualifying");
    record->SetPhasePunishment(TGroupType::gtQualy, 0);
    // Training is now the first punished phase. The final is still punished and has excluded
    // heats, but the search does not fall through to it.
    record->SetPhasePunishment(TGroupType::gtTraining, TQOR_Participant::PunishmentBit(6));
    EXPECT_EQ(GetParticipantMarkText(&registration), "<!>"); // no training heat carries it
}

} // namespace
