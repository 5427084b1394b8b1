// Race groups: the limit of drivers, adding, moving and removing drivers,
// start positions written into pilot rows, the stored row, group lists,
// captions and report keys, frequency and mechanic conflicts, and the
// conflict lines of a section's groups.

#include "model/Group.h"

#include "model/ConflictMsg.h"
#include "model/FinalScheme.h"
#include "model/PhaseSchemes.h"
#include "model/Pilot.h"
#include "model/RaceTypes.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "MapTexts.h"
#include "TiedRule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace {

// The limit is written out as 30 here, while the tests fill the group up to
// TQOR_Group::kMaxDrivers. The two have to agree, because the posted text is compared as a whole.
const QString kFullText = QStringLiteral("Maximal number of allowed Pilots (30) in a Group has been reached");

// Text ids and the captions expected from them. The display names and the conflict lines below are
// spelled out with these words, so changing an entry changes the expected strings in those tests
// too.
const TMapTexts kGroupTexts({{12321, QStringLiteral("Group")},
                             {12374, QStringLiteral("Final")},
                             {12524, QStringLiteral("Final %s")},
                             {11011, QStringLiteral("%s / %s: %s")},
                             {12450, QStringLiteral("none")}});

// The race engine in miniature: image frequencies and locks from maps, pilot
// rows created in table pilot, person names from a map.
class TGroupServices : public TFakeRaceServices {
public:
    // Writes the two out parameters on a hit only; for a frequency missing from the map the
    // caller's variables stay untouched and the result is false.
    bool FindImageFrequencies(uint32_t frequency, uint32_t &imageUp, uint32_t &imageDown) override
    {
        const auto found = images.find(frequency);
        if (found == images.end())
            return false;
        imageUp = found->second.first;
        imageDown = found->second.second;
        return true;
    }
    // A lock is a pair of frequency and host key, so a frequency locked for one host is free for
    // another. The conflict tests use this with hosts 77 and 5.
    bool IsFrequencyLocked(uint32_t frequency, uint32_t hostKey) const override
    {
        return locked.count({frequency, hostKey}) > 0;
    }
    uint32_t CreatePilotRecord(TQOR_UserAdds &registration, uint32_t finalLevel, uint8_t letterIndex,
                               TGroupType raceType) override
    {
        // Counted before the refusal below, so created holds the number of requests, including
        // those that yield no row.
        ++created;
        if (!createRows)
            return 0;
        // The row starts without a group and at position 0. A position found in it later was
        // therefore written by the code under test and not by this fake.
        TQOR_Pilot pilot(registration.GetEngine());
        pilot.SetSeat(0, registration.GetKey(), uint8_t(PilotRowGroupType(raceType)), 0, registration.GetMechId());
        const uint32_t key = pilot.Insert();
        // The new key goes back into the registration under race type, level and letter; the tests
        // read it from there through GetPilotKey.
        registration.SetPilotKeyFull(key, finalLevel, raceType, letterIndex);
        return key;
    }
    QString GetUserName(uint32_t userKey) const override
    {
        const auto found = names.find(userKey);
        return found != names.end() ? found->second : QString();
    }

    // Frequency mapped to its images, first the upper and then the lower one.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> images;
    // Pairs of frequency and host key, in the order IsFrequencyLocked looks them up.
    std::set<std::pair<uint32_t, uint32_t>> locked;
    std::map<uint32_t, QString> names;
    // Set to false to play an engine that cannot create a pilot row: CreatePilotRecord then
    // returns key 0 and leaves the registration as it was.
    bool createRows = true;
    int created = 0;
};

// Common ground of the group tests: a fresh group in the qualifying phase, the fake services put
// in place for the length of a test, and drivers owned by the fixture. The group gets plain
// pointers to them, so a test may remove a driver or replace the whole group and still use its
// drivers afterwards.
class GroupTest : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        scope_ = std::make_unique<TRaceServicesScope>(services_);
        group_ = std::make_unique<TQOR_Group>(*engine_);
        group_->SetRaceType(TGroupType::gtQualy);
    }
    void TearDown() override
    {
        // The group goes first, while the services scope it worked under still exists.
        group_.reset();
        scope_.reset();
    }

    // Without a key the driver gets the running count as its key, starting at 1, so 0 is never
    // handed out. An explicit key is not checked against earlier ones: Driver(101) followed by
    // Driver() gives the keys 101 and 2. The pointer stays valid while the vector grows, since
    // only the owning pointers in it are moved.
    TQOR_UserAdds *Driver(uint32_t key = 0)
    {
        drivers_.push_back(std::make_unique<TQOR_UserAdds>(*engine_));
        drivers_.back()->SetKey(key != 0 ? key : uint32_t(drivers_.size()));
        return drivers_.back().get();
    }
    // n new drivers appended to the group.
    std::vector<TQOR_UserAdds *> Fill(int n)
    {
        std::vector<TQOR_UserAdds *> added;
        for (int i = 0; i < n; ++i) {
            added.push_back(Driver());
            // AppendParticipant returns the new driver's index, or a negative value on refusal, so
            // a refused driver shows up here and not as a puzzling count later in the test.
            EXPECT_GE(group_->AppendParticipant(added.back(), false), 0);
        }
        return added;
    }
    // Collects pointers, so comparing two orders compares the driver objects themselves and not
    // their contents.
    std::vector<TQOR_UserAdds *> StartOrder() const
    {
        std::vector<TQOR_UserAdds *> order;
        for (int i = 0; i < group_->GetParticipantCount(); ++i)
            order.push_back(group_->GetParticipant(i));
        return order;
    }
    // Every driver's position is its place in start order.
    void ExpectPositionsInOrder() const
    {
        // Positions count from 1 and the index from 0. A driver keeps a position for each race
        // type, hence the lookup with the group's own type.
        for (int i = 0; i < group_->GetParticipantCount(); ++i)
            EXPECT_EQ(group_->GetParticipant(i)->GetGroupPosition(group_->GetRaceType()), i + 1) << i;
    }
    const std::vector<TRecordedSystemMessages::TPost> &Posts() const { return services_.messages.posts; }

    // Declared ahead of scope_, which is built from it; members are destroyed in reverse order, so
    // the services outlive the scope.
    TGroupServices services_;
    std::unique_ptr<TRaceServicesScope> scope_;
    // Declared ahead of group_, so the drivers are still there when the group that points to them
    // is destroyed.
    std::vector<std::unique_ptr<TQOR_UserAdds>> drivers_;
    std::unique_ptr<TQOR_Group> group_;
};

// ---- The limit of drivers -------------------------------------------------------------

TEST_F(GroupTest, EveryWayOfAddingRefusesTheThirtyFirstDriverWithTheMessage)
{
    using TAdd = bool (*)(TQOR_Group &, TQOR_UserAdds *);
    // Brings the calls to one signature. AppendParticipant answers with an index, so it is turned
    // into a yes or no by comparing with 0, where index 0 counts as success. The lambdas capture
    // nothing, which lets them convert to the plain function pointer TAdd.
    const std::vector<std::pair<const char *, TAdd>> ways = {
        {"append", [](TQOR_Group &g, TQOR_UserAdds *d) { return g.AppendParticipant(d, false) >= 0; }},
        {"add at end", [](TQOR_Group &g, TQOR_UserAdds *d) { return g.AddParticipant(-1, d, false, 0); }},
        {"add at front", [](TQOR_Group &g, TQOR_UserAdds *d) { return g.AddParticipant(0, d, false, 0); }},
        {"insert", [](TQOR_Group &g, TQOR_UserAdds *d) { return g.InsertParticipantAt(5, d); }},
    };
    Fill(TQOR_Group::kMaxDrivers);
    // Taking the last free place is still silent; the message belongs to the driver after it.
    ASSERT_TRUE(Posts().empty());
    for (const auto &[name, add] : ways) {
        // Emptied for each way, so the single post expected below stems from this attempt alone.
        services_.messages.posts.clear();
        TQOR_UserAdds *extra = Driver();
        EXPECT_FALSE(add(*group_, extra)) << name;
        EXPECT_EQ(group_->GetParticipantCount(), TQOR_Group::kMaxDrivers) << name;
        // The refused driver must stay out of the ranking view as well as out of the start order;
        // the two are separate lists that have to keep the same drivers.
        EXPECT_EQ(group_->GetRankingView().size(), TQOR_Group::kMaxDrivers) << name;
        // Position 0 means the driver has no place in a group of this race type.
        EXPECT_EQ(extra->GetGroupPosition(TGroupType::gtQualy), 0) << name;
        // ASSERT and not EXPECT, because the lines below read Posts()[0], which must exist.
        ASSERT_EQ(Posts().size(), 1u) << name;
        EXPECT_EQ(Posts()[0].kind, smInformation);
        EXPECT_EQ(Posts()[0].title, QStringLiteral("Race Manager"));
        EXPECT_EQ(Posts()[0].text, kFullText);
        EXPECT_EQ(Posts()[0].lifetimeMs, 5000);
    }
}

// The second argument of AppendParticipant lifts the limit for this one call and suppresses the
// message.
TEST_F(GroupTest, ForcedAppendGoesBeyondTheLimit)
{
    Fill(TQOR_Group::kMaxDrivers);
    TQOR_UserAdds *extra = Driver();
    // The returned index counts from 0 and the position from 1: with 30 drivers present the extra
    // one gets index 30 and position 31.
    EXPECT_EQ(group_->AppendParticipant(extra, true), TQOR_Group::kMaxDrivers);
    EXPECT_EQ(extra->GetGroupPosition(TGroupType::gtQualy), TQOR_Group::kMaxDrivers + 1);
    EXPECT_TRUE(Posts().empty());
    // A full group stays full for the other ways.
    EXPECT_FALSE(group_->InsertParticipantAt(0, Driver()));
}

// ---- Adding, moving, removing ----------------------------------------------------------

TEST_F(GroupTest, AddingADriverTwiceIsRefusedWithoutMessage)
{
    // A repeated driver and a null pointer are turned down quietly, unlike a driver too many, so a
    // caller has just the return value to tell it.
    TQOR_UserAdds *driver = Driver();
    ASSERT_TRUE(group_->AddParticipant(-1, driver, false, 0));
    EXPECT_FALSE(group_->AddParticipant(-1, driver, false, 0));
    EXPECT_FALSE(group_->AddParticipant(0, nullptr, false, 0));
    EXPECT_EQ(group_->GetParticipantCount(), 1);
    EXPECT_TRUE(Posts().empty());
}

// The place is chosen in this order: an index from 0 up is used as given and cut to the end of the
// list, -1 looks for the first placeholder, and without a placeholder the driver goes last.
TEST_F(GroupTest, AddingTakesTheFirstPlaceholderPlaceOrTheGivenIndexOrTheEnd)
{
    struct TCase {
        const char *name;
        // One entry for each driver already in the group, true for a placeholder. This also sets
        // how many drivers there are.
        std::vector<bool> placeholders; // of the drivers there before
        int index;
        int expectedPlace;
    };
    const TCase cases[] = {
        {"no placeholder: the end", {false, false, false}, -1, 3},
        {"the first placeholder's place", {false, true, true}, -1, 1},
        {"a placeholder in front", {true, false, false}, -1, 0},
        {"an index wins over placeholders", {false, true, false}, 2, 2},
        {"an index beyond the end appends", {false, false}, 7, 2},
    };
    for (const TCase &c : cases) {
        // Each case starts with an empty group. Drivers of earlier cases remain in the fixture, so
        // keys keep counting up and do not repeat.
        group_ = std::make_unique<TQOR_Group>(*engine_);
        group_->SetRaceType(TGroupType::gtTraining);
        std::vector<TQOR_UserAdds *> before;
        for (bool placeholder : c.placeholders) {
            before.push_back(Driver());
            before.back()->SetPlaceholder(placeholder);
            group_->AppendParticipant(before.back(), false);
        }
        TQOR_UserAdds *added = Driver();
        ASSERT_TRUE(group_->AddParticipant(c.index, added, false, 0)) << c.name;
        std::vector<TQOR_UserAdds *> expected = before;
        // The new driver is inserted in front of the placeholder and does not replace it. With A,
        // P1, P2 and no index the result is A, new, P1, P2, and both placeholders move back by
        // one.
        expected.insert(expected.begin() + c.expectedPlace, added);
        EXPECT_EQ(StartOrder(), expected) << c.name;
        ExpectPositionsInOrder();
        EXPECT_TRUE(group_->GetRankingView().contains(added)) << c.name;
    }
}

// The last argument of AddParticipant is the key of the driver's pilot row. It is filed in the
// registration under the group's level, letter and race type, so these three have to be set before
// the driver is added.
TEST_F(GroupTest, AddingRecordsThePilotRowKeyForTheGroup)
{
    struct TCase {
        TGroupType raceType;
        uint32_t level;
        uint8_t letter;
    };
    // Level 1 and letter 26 are what a new group has anyway; the final uses other values to show
    // that they become part of the lookup.
    const TCase cases[] = {{TGroupType::gtPractice, 1, 26}, {TGroupType::gtQualy, 1, 26}, {TGroupType::gtFinal, 4, 1}};
    for (const TCase &c : cases) {
        group_ = std::make_unique<TQOR_Group>(*engine_);
        group_->SetRaceType(c.raceType);
        group_->SetFinalLevel(c.level);
        group_->SetLetterIndex(c.letter);
        TQOR_UserAdds *driver = Driver();
        ASSERT_TRUE(group_->AddParticipant(-1, driver, false, 4711));
        EXPECT_EQ(driver->GetPilotKeyFull(c.level, c.letter, c.raceType), 4711u) << int(c.raceType);
        // The group looks the key up with its own level, letter and type, so it has to arrive at
        // the same entry as the explicit call above.
        EXPECT_EQ(group_->GetPilotRowKey(*driver), 4711u);
        if (c.raceType == TGroupType::gtFinal) {
            // Another final of the driver keeps its own row.
            EXPECT_EQ(driver->GetPilotKeyFull(1, 0, c.raceType), 0u);
        }
    }
}

// The target index refers to the order before the move. Going down, taking the driver out shifts
// the later ones forward, so it lands one place before `to`: A from 0 to 2 gives B, A, C, D. Going
// up, nothing ahead of the target shifts and it lands on `to` itself.
TEST_F(GroupTest, MovingADriverRenumbersThePositions)
{
    struct TCase {
        int from;
        int to;
        std::vector<int> expected; // indexes of the drivers A, B, C, D
    };
    // With four drivers the valid indexes are 0 to 3 for both arguments. A move down to 3
    // therefore ends at place 2, and 4 is outside and changes nothing.
    const TCase cases[] = {
        {0, 2, {1, 0, 2, 3}},  // down: ends before the driver at `to`
        {0, 3, {1, 2, 0, 3}},
        {3, 0, {3, 0, 1, 2}},  // up: ends at `to`
        {2, 1, {0, 2, 1, 3}},
        {1, 1, {0, 1, 2, 3}},
        {4, 0, {0, 1, 2, 3}},  // outside: nothing
        {-1, 2, {0, 1, 2, 3}},
        {0, 4, {0, 1, 2, 3}},
    };
    for (const TCase &c : cases) {
        group_ = std::make_unique<TQOR_Group>(*engine_);
        group_->SetRaceType(TGroupType::gtPractice);
        const std::vector<TQOR_UserAdds *> drivers = Fill(4);
        // The last argument false keeps the move in memory; the pilot rows are left for the tests
        // of stored positions.
        group_->MoveParticipant(c.from, c.to, false);
        std::vector<TQOR_UserAdds *> expected;
        for (int index : c.expected)
            expected.push_back(drivers[index]);
        EXPECT_EQ(StartOrder(), expected) << c.from << " -> " << c.to;
        ExpectPositionsInOrder();
    }
}

TEST_F(GroupTest, RemovingADriverGivesItsPilotRowKeyAndClearsItsPlace)
{
    // Type, level and letter come first, since the row keys passed below are filed under them.
    group_->SetRaceType(TGroupType::gtFinal);
    group_->SetFinalLevel(2);
    group_->SetLetterIndex(2);
    std::vector<TQOR_UserAdds *> drivers;
    for (uint32_t key : {11u, 12u, 13u}) {
        drivers.push_back(Driver());
        ASSERT_TRUE(group_->AddParticipant(-1, drivers.back(), false, key));
    }
    // The removed driver's row key is returned because the registration forgets it in the same
    // call, as the check for 0 below shows. A caller that still needs the row has to keep this
    // result.
    EXPECT_EQ(group_->RemoveParticipant(drivers[1], false), 12u);
    EXPECT_EQ(drivers[1]->GetGroupPosition(TGroupType::gtFinal), 0);
    EXPECT_EQ(drivers[1]->GetPilotKeyFull(2, 2, TGroupType::gtFinal), 0u);
    EXPECT_FALSE(group_->GetRankingView().contains(drivers[1]));
    EXPECT_EQ(StartOrder(), (std::vector<TQOR_UserAdds *>{drivers[0], drivers[2]}));
    ExpectPositionsInOrder();
    // The driver is no longer in the group, so there is no key to give back. 0 stands for this and
    // for a null driver alike.
    EXPECT_EQ(group_->RemoveParticipant(drivers[1], false), 0u);
    EXPECT_EQ(group_->RemoveParticipant(nullptr, false), 0u);

    // Removal by index has to do the same clean-up as removal by driver: position back to 0 and
    // out of the ranking view.
    group_->RemoveParticipantAt(0);
    EXPECT_EQ(drivers[0]->GetGroupPosition(TGroupType::gtFinal), 0);
    EXPECT_EQ(group_->GetRankingView(), QList<TQOR_UserAdds *>{drivers[2]});
    // Two drivers were left before the previous removal and one is now, so index 5 lies outside
    // and the call does nothing.
    group_->RemoveParticipantAt(5);
    EXPECT_EQ(group_->GetParticipantCount(), 1);
}

TEST_F(GroupTest, LooksUpDriversByKeyPositionAndPlaceholderMark)
{
    const std::vector<TQOR_UserAdds *> drivers = Fill(4);
    drivers[1]->SetPlaceholder(true);
    drivers[3]->SetPlaceholder(true);
    // FindByPosition counts from 1, so position 3 is the driver at index 2, whereas GetParticipant
    // and FindPlaceholderIndex count from 0.
    EXPECT_EQ(group_->FindByPosition(3), drivers[2]);
    EXPECT_EQ(group_->FindByPosition(9), nullptr);
    EXPECT_EQ(group_->FindParticipantByKey(drivers[3]->GetKey()), drivers[3]);
    // Key 0 stands for no key and finds nobody; the drivers here have the keys 1 to 4.
    EXPECT_EQ(group_->FindParticipantByKey(0), nullptr);
    EXPECT_EQ(group_->FindPlaceholderIndex(), 1);
    // Placeholders come in start order, matching FindPlaceholderIndex, which reports the first of
    // them.
    EXPECT_EQ(group_->GetPlaceholders(), (QList<TQOR_UserAdds *>{drivers[1], drivers[3]}));
    EXPECT_TRUE(group_->ContainsParticipant(drivers[0]));
    EXPECT_FALSE(group_->ContainsParticipant(Driver()));
    EXPECT_EQ(group_->GetParticipant(4), nullptr);
}

TEST_F(GroupTest, PilotNumbersAndTheirSwitch)
{
    struct TCase {
        std::vector<uint32_t> numbers;
        bool option;
        bool pilotSwitch;
        bool expected;
    };
    // With the option off only the numbers count, and a single 0 is enough for a no. With the
    // option on the services' switch must be on as well: complete numbers 1, 2, 3 still give false
    // while it is off. A group without drivers passes when the option is off, as no number is
    // missing.
    const TCase cases[] = {
        {{1, 2, 3}, false, false, true},
        {{1, 0, 3}, false, true, false},
        {{1, 2, 3}, true, false, false},
        {{1, 2, 3}, true, true, true},
        {{1, 0, 3}, true, true, false},
        {{}, false, false, true},
    };
    for (const TCase &c : cases) {
        group_ = std::make_unique<TQOR_Group>(*engine_);
        for (uint32_t number : c.numbers) {
            TQOR_UserAdds *driver = Driver();
            driver->SetPilotNr(number);
            group_->AppendParticipant(driver, false);
        }
        // The switch belongs to the services and not to the group, so it is set anew for each case
        // and does not carry over.
        services_.pilotNumberSwitch = c.pilotSwitch;
        EXPECT_EQ(group_->AllHavePilotNumbers(c.option), c.expected) << c.numbers.size() << c.option << c.pilotSwitch;
    }
}

TEST_F(GroupTest, ClearsEveryDriversCurrentTransponder)
{
    const std::vector<TQOR_UserAdds *> drivers = Fill(2);
    for (TQOR_UserAdds *driver : drivers) {
        driver->SetCurrentTransponder(QStringLiteral("1234567"));
        // The car number is set too, because clearing must reset both: the text expected
        // afterwards is "/0", an empty transponder and car number 0.
        driver->SetCurrentCarNumber(7);
    }
    group_->ClearCurrentTransponders();
    for (TQOR_UserAdds *driver : drivers) {
        EXPECT_TRUE(driver->GetCurrentTransponder().isEmpty());
        EXPECT_FALSE(driver->IsCurrentTransponderSet());
        EXPECT_EQ(driver->GetCurrentTransponderText(), QStringLiteral("/0"));
    }
}

// ---- Start positions in pilot rows -------------------------------------------------------

class GroupPositionsTest : public GroupTest {
protected:
    // Inserts a pilot row directly, past the group and the registration, with group key 0. The
    // driver object does not learn the key, so a test that wants it known has to call SetPilotKey.
    uint32_t PilotRow(uint32_t registrationKey, TGroupType raceType, uint32_t position = 0)
    {
        TQOR_Pilot pilot(*engine_);
        pilot.SetSeat(0, registrationKey, uint8_t(PilotRowGroupType(raceType)), position, 0);
        return pilot.Insert();
    }
    // Counts all pilot rows of the table, which shows whether a save has added one.
    int RowCount()
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT count(*) FROM \"pilot\""));
        query->Open();
        return int(query->FieldInt(0));
    }
};

TEST_F(GroupPositionsTest, WritesPositionsAndFindsOrCreatesMissingRows)
{
    // Driver 1 knows its row, driver 2 has one it does not know, driver 3
    // has none.
    TQOR_UserAdds *known = Driver(101);
    TQOR_UserAdds *unknown = Driver(102);
    TQOR_UserAdds *without = Driver(103);
    // Both rows start at 9, a position that does not occur in a group of three, so an unwritten
    // row would stand out.
    const uint32_t knownRow = PilotRow(101, TGroupType::gtQualy, 9);
    const uint32_t unknownRow = PilotRow(102, TGroupType::gtQualy, 9);
    PilotRow(103, TGroupType::gtTraining, 9); // another phase's row is not taken
    known->SetPilotKey(knownRow, TGroupType::gtQualy);
    // Appended in reverse, so the expected positions 1, 2, 3 belong to without, unknown and known
    // and cannot come from the order of the keys.
    for (TQOR_UserAdds *driver : {without, unknown, known})
        group_->AppendParticipant(driver, false);

    group_->SavePositions();

    EXPECT_EQ(Stored(QStringLiteral("pilot"), knownRow, QStringLiteral("p_pos")), QStringLiteral("3"));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), unknownRow, QStringLiteral("p_pos")), QStringLiteral("2"));
    // A row found by searching is also remembered in the registration, so a later save can go to
    // it directly.
    EXPECT_EQ(unknown->GetPilotKey(TGroupType::gtQualy), unknownRow);
    const uint32_t createdRow = without->GetPilotKey(TGroupType::gtQualy);
    ASSERT_NE(createdRow, 0u);
    // One request in all: the row of driver 102 was found and not created again, and the training
    // row of driver 103 did not count as its qualifying row.
    EXPECT_EQ(services_.created, 1);
    EXPECT_EQ(Stored(QStringLiteral("pilot"), createdRow, QStringLiteral("p_pos")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), createdRow, QStringLiteral("pilot_id")), QStringLiteral("103"));
    EXPECT_TRUE(Posts().empty());

    // A move stores the new order when asked.
    group_->MoveParticipant(2, 0, true);
    // The driver from index 2 is now in front, so the whole order changes and not just the moved
    // driver's row: the former first one goes from 1 to 2.
    EXPECT_EQ(Stored(QStringLiteral("pilot"), knownRow, QStringLiteral("p_pos")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), createdRow, QStringLiteral("p_pos")), QStringLiteral("2"));
}

TEST_F(GroupPositionsTest, ADriverLeftWithoutRowIsReportedAndTheOthersAreStored)
{
    // With creation refused, a driver without a row stays without one, which is how the failing
    // path of SavePositions is reached.
    services_.createRows = false;
    TQOR_UserAdds *first = Driver(201);
    TQOR_UserAdds *orphan = Driver(202);
    TQOR_UserAdds *gone = Driver(203);
    TQOR_UserAdds *last = Driver(204);
    const uint32_t firstRow = PilotRow(201, TGroupType::gtPractice);
    const uint32_t lastRow = PilotRow(204, TGroupType::gtPractice);
    // A row the registration remembers but the table no longer has.
    gone->SetPilotKey(99999, TGroupType::gtPractice);
    group_->SetRaceType(TGroupType::gtPractice);
    for (TQOR_UserAdds *driver : {first, orphan, gone, last})
        group_->AppendParticipant(driver, false);
    // Taken after the two rows are set up, so the later comparison shows that the failed drivers
    // left no new row behind.
    const int rowsBefore = RowCount();

    group_->SavePositions();

    EXPECT_EQ(Stored(QStringLiteral("pilot"), firstRow, QStringLiteral("p_pos")), QStringLiteral("1"));
    // Positions follow the place in the group, not the number of rows written. The two failures in
    // between leave a gap, and the last driver still gets 4.
    EXPECT_EQ(Stored(QStringLiteral("pilot"), lastRow, QStringLiteral("p_pos")), QStringLiteral("4"));
    EXPECT_EQ(RowCount(), rowsBefore);
    // One message for each failure: the driver whose row could not be created, and the one whose
    // remembered key matches no row. Neither ends the loop over the drivers.
    ASSERT_EQ(Posts().size(), 2u);
    for (const auto &post : Posts()) {
        EXPECT_EQ(post.kind, smError);
        EXPECT_EQ(post.title, QStringLiteral("Race Manager"));
        EXPECT_EQ(post.text, QStringLiteral("#21001"));
    }
}

// A driver seated in final A and then in final B: B finds only its own
// row, so A's stored position stays as it was.
TEST_F(GroupPositionsTest, AFinalWritesOnlyIntoItsOwnPilotRow)
{
    TQOR_UserAdds *driver = Driver(301);
    TQOR_Group finalA(*engine_);
    finalA.SetRaceType(TGroupType::gtFinal);
    finalA.SetLetterIndex(0);
    // The group is inserted to obtain a key. Both seats name the same registration and the same
    // group type, so the group key is what tells the rows of the two finals apart.
    const uint32_t groupA = finalA.Insert();
    TQOR_Pilot seatA(*engine_);
    seatA.SetSeat(groupA, 301, uint8_t(PilotRowGroupType(TGroupType::gtFinal)), 7, 0);
    const uint32_t rowA = seatA.Insert();

    group_->SetRaceType(TGroupType::gtFinal);
    group_->SetLetterIndex(1);
    const uint32_t groupB = group_->Insert();
    TQOR_Pilot seatB(*engine_);
    seatB.SetSeat(groupB, 301, uint8_t(PilotRowGroupType(TGroupType::gtFinal)), 9, 0);
    const uint32_t rowB = seatB.Insert();
    // The driver has been told neither row key, so the save has to search for the row and must
    // pick the one seated in group B.
    group_->AppendParticipant(driver, false);

    group_->SavePositions();
    EXPECT_EQ(Stored(QStringLiteral("pilot"), rowA, QStringLiteral("p_pos")), QStringLiteral("7"));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), rowB, QStringLiteral("p_pos")), QStringLiteral("1"));
    // Nothing was created, so position 1 was written into the existing row of final B.
    EXPECT_EQ(services_.created, 0);
    EXPECT_TRUE(Posts().empty());
}

// ---- The stored row ----------------------------------------------------------------------

TEST_F(GroupTest, StoresTheRaceTypeOnlyForThePhases)
{
    // An empty expected string stands for a column without a value. The three types that are no
    // phase are stored that way and cannot be recovered from the row.
    const std::pair<TGroupType, QString> cases[] = {
        {TGroupType::gtPractice, QStringLiteral("3")}, {TGroupType::gtTraining, QStringLiteral("0")},
        {TGroupType::gtQualy, QStringLiteral("1")},    {TGroupType::gtFinal, QStringLiteral("2")},
        {TGroupType::gtOnline, QString()},             {TGroupType::gtAll, QString()},
        {TGroupType::gtNone, QString()},
    };
    for (const auto &[raceType, stored] : cases) {
        TQOR_Group group(*engine_);
        group.SetRaceType(raceType);
        const uint32_t key = group.Insert();
        ASSERT_NE(key, 0u);
        EXPECT_EQ(Stored(QStringLiteral("groups"), key, QStringLiteral("g_type")), stored) << int(raceType);

        // Read back into a group of another race type: the phases come from
        // the row, an empty column keeps what the group had.
        TQOR_Group loaded(*engine_);
        // Starting from gtOnline makes both outcomes visible: a stored phase replaces it, and an
        // empty column leaves it in place.
        loaded.SetRaceType(TGroupType::gtOnline);
        ASSERT_TRUE(loaded.LoadByKey(key));
        EXPECT_EQ(loaded.GetRaceType(), stored.isEmpty() ? TGroupType::gtOnline : raceType) << int(raceType);
    }
}

TEST_F(GroupTest, StoresTheFinalLetterAsText)
{
    // Index 0 to 25 is stored as A to Z, and 26, the value for no letter, as a dash. Loading turns
    // the text back into the index.
    const std::pair<uint8_t, QString> cases[] = {
        {0, QStringLiteral("A")}, {1, QStringLiteral("B")}, {25, QStringLiteral("Z")}, {26, QStringLiteral("-")}};
    for (const auto &[letter, text] : cases) {
        TQOR_Group group(*engine_);
        group.SetLetterIndex(letter);
        const uint32_t key = group.Insert();
        EXPECT_EQ(Stored(QStringLiteral("groups"), key, QStringLiteral("g_f_char")), text);
        TQOR_Group loaded(*engine_);
        // A new group already has letter 26. Starting at 3 proves that the dash was really read as
        // 26 and not just left over.
        loaded.SetLetterIndex(3);
        ASSERT_TRUE(loaded.LoadByKey(key));
        EXPECT_EQ(loaded.GetLetterIndex(), letter) << text.toStdString();
    }
}

TEST_F(GroupTest, InsertsUpdatesLoadsAndDeletesItsRow)
{
    TQOR_Group group(*engine_);
    // These defaults matter to other code: level 1 together with letter 26 is a group that is no
    // lettered final, and gtNone is stored as an empty type.
    EXPECT_EQ(group.GetRaceType(), TGroupType::gtNone);
    EXPECT_EQ(group.GetLetterIndex(), 26);
    EXPECT_EQ(group.GetFinalLevel(), 1u);
    EXPECT_EQ(group.GetFinalNumber(), 1);
    // The percent sign checks that the name reaches the database as it is and is not taken for a
    // format pattern on the way.
    group.SetName(QStringLiteral("Heat 100%s"));
    group.SetNumber(3);
    group.SetGroupId(17);
    group.SetLetterIndex(2);
    group.SetFinalLevel(8);
    group.SetFinalNumber(5);
    group.SetRaceType(TGroupType::gtFinal);
    const uint32_t key = group.Insert();
    ASSERT_NE(key, 0u);
    EXPECT_EQ(group.GetKey(), key);
    EXPECT_NE(group.GetForeignKey(), 0);

    // Two fields are changed after the insert, so the values read below can only come from Update,
    // while the others must survive it.
    group.SetNumber(4);
    group.SetRaceType(TGroupType::gtQualy);
    EXPECT_TRUE(group.Update());

    TQOR_Group loaded(*engine_);
    ASSERT_TRUE(loaded.LoadByKey(key));
    EXPECT_EQ(loaded.GetKey(), key);
    EXPECT_EQ(loaded.GetForeignKey(), group.GetForeignKey());
    EXPECT_EQ(loaded.GetName(), QStringLiteral("Heat 100%s"));
    EXPECT_EQ(loaded.GetNumber(), 4);
    EXPECT_EQ(loaded.GetGroupId(), 17u);
    EXPECT_EQ(loaded.GetLetterIndex(), 2);
    EXPECT_EQ(loaded.GetFinalLevel(), 8u);
    EXPECT_EQ(loaded.GetFinalNumber(), 5);
    EXPECT_EQ(loaded.GetRaceType(), TGroupType::gtQualy);
    EXPECT_TRUE(AuditLines().isEmpty());

    EXPECT_TRUE(group.Delete());
    // Stored answers "<no row>" when the key finds nothing, which sets a deleted row apart from
    // one with an empty column.
    EXPECT_EQ(Stored(QStringLiteral("groups"), key, QStringLiteral("g_nr")), QStringLiteral("<no row>"));
}

TEST_F(GroupTest, LoadByKeyReadsNothingForKeyZeroAndFailsOnlyOnTheDatabase)
{
    TQOR_Group group(*engine_);
    group.SetName(QStringLiteral("kept"));
    // The result says whether the database could be asked, not whether a row was found. Key 0 and
    // an unknown key both return true and leave the object as it was, so a caller has to look at
    // GetKey to know whether something was loaded.
    EXPECT_TRUE(group.LoadByKey(0));
    EXPECT_TRUE(group.LoadByKey(12345));
    EXPECT_EQ(group.GetName(), QStringLiteral("kept"));
    EXPECT_EQ(group.GetKey(), 0u);

    // Without the table the query itself fails, the one case here in which LoadByKey returns
    // false.
    Db().Exec(QStringLiteral("DROP TABLE \"event\".\"groups\""));
    EXPECT_FALSE(group.LoadByKey(1));
}

// ---- Group lists -------------------------------------------------------------------------

// A group that counts its destruction.
class TCountedGroup : public TQOR_Group {
public:
    TCountedGroup(TNexus_ServerEngine &engine, std::vector<int> &freed, int number)
        : TQOR_Group(engine), freed_(freed), number_(number)
    {
        SetNumber(number);
    }
    // Records the number given at construction, not the current one, so renumbering by a list
    // cannot blur which group was destroyed.
    ~TCountedGroup() override { freed_.push_back(number_); }

private:
    // A reference to the test's own vector, which has to outlive the groups and is therefore
    // declared before the list that holds them.
    std::vector<int> &freed_;
    int number_;
};

TEST_F(GroupTest, ShrinkingAListFreesTheLastGroupsAndEmptiesTheOthers)
{
    std::vector<int> freed;
    TQOR_GroupList list(*engine_);
    for (int number = 1; number <= 5; ++number) {
        auto group = std::make_unique<TCountedGroup>(*engine_, freed, number);
        group->SetRaceType(TGroupType::gtQualy);
        group->AppendParticipant(Driver(), false);
        // Each group gets a driver, a heat and a selected heat, so that the emptying of the
        // remaining groups has something to remove in every respect checked below.
        group->GetQualyHeats().Add(std::make_unique<TQOR_Heat>(*engine_));
        group->SelectQualyHeat(1);
        list.AddGroup(std::move(group));
    }
    list.SetGroupCount(3, TGroupType::gtQualy);
    // Groups are freed from the back, 5 before 4, so the lower numbers survive and need no
    // renumbering.
    EXPECT_EQ(freed, (std::vector<int>{5, 4}));
    ASSERT_EQ(list.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i]->GetNumber(), i + 1);
        EXPECT_EQ(list[i]->GetParticipantCount(), 0);
        EXPECT_TRUE(list[i]->GetRankingView().isEmpty());
        EXPECT_EQ(list[i]->GetQualyHeatCount(), 0);
        // The selected heat belonged to the heats just removed, so the selection has to go with
        // them; otherwise the group would point to a freed object.
        EXPECT_EQ(list[i]->GetCurrentHeat(), nullptr);
    }
    list.Clear();
}

TEST_F(GroupTest, GrowingAListNumbersTheNewGroupsAndGivesThemSectionAndTrack)
{
    TQOR_Section section(*engine_);
    TQOR_Track track(*engine_);
    TQOR_GroupList list(*engine_);
    // Set before the list grows, because new groups take over section and track from the list when
    // they are made.
    list.SetSection(&section).SetTrack(&track);
    list.SetGroupCount(2, TGroupType::gtTraining);
    list[0]->AppendParticipant(Driver(), false);
    list.SetGroupCount(4, TGroupType::gtTraining);
    ASSERT_EQ(list.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i]->GetNumber(), i + 1);
        EXPECT_EQ(list[i]->GetRaceType(), TGroupType::gtTraining);
        EXPECT_EQ(list[i]->GetSection(), &section);
        EXPECT_EQ(list[i]->GetTrack(), &track);
    }
    // Growing leaves the groups there alone.
    EXPECT_EQ(list[0]->GetParticipantCount(), 1);
    // Asking for the count already there must not empty the groups, unlike a smaller count, which
    // clears the ones that remain.
    list.SetGroupCount(4, TGroupType::gtTraining);
    EXPECT_EQ(list[0]->GetParticipantCount(), 1);
}

TEST_F(GroupTest, MovingAGroupRenumbersAndStoresTheChangedOnesWhenAsked)
{
    // The order in memory must come out the same with and without saving; only the stored numbers
    // differ.
    for (bool save : {false, true}) {
        TQOR_GroupList list(*engine_);
        list.SetGroupCount(4, TGroupType::gtQualy);
        std::vector<TQOR_Group *> groups;
        for (int i = 0; i < 4; ++i) {
            groups.push_back(list[i]);
            list[i]->Insert();
        }
        // MoveGroup counts from 1, unlike the index operator. Group 4 goes to place 2, and the
        // former groups 2 and 3 become 3 and 4, while group 1 is not touched.
        list.MoveGroup(4, 2, save);
        const std::vector<TQOR_Group *> order = {groups[0], groups[3], groups[1], groups[2]};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(list[i], order[i]) << save << i;
            EXPECT_EQ(list[i]->GetNumber(), i + 1) << save << i;
            // Unsaved rows keep the number they were inserted with.
            const int stored = save ? i + 1 : int(std::find(groups.begin(), groups.end(), order[i]) - groups.begin()) + 1;
            // Without saving, the place in the original order gives the stored number: the group
            // now second was inserted as number 4 and its row still says 4. With saving the row
            // says 2.
            EXPECT_EQ(Stored(QStringLiteral("groups"), list[i]->GetKey(), QStringLiteral("g_nr")), QString::number(stored))
                << save << i;
        }
        // Valid numbers are 1 to 4, so each pair has one end outside. The group moved earlier is
        // still at index 1 when nothing happened.
        for (const auto &[from, to] : {std::pair{0, 2}, {2, 5}, {5, 1}}) {
            list.MoveGroup(from, to, save);
            EXPECT_EQ(list[1], groups[3]) << from << " -> " << to;
        }
    }
}

TEST_F(GroupTest, FindsAFinalGroupByLevelAndLetter)
{
    TQOR_GroupList list(*engine_);
    // Neighbouring entries share a level or a letter, so a search that compared just one of the
    // two would return the wrong group.
    const std::pair<uint32_t, uint8_t> finals[] = {{1, 0}, {2, 0}, {2, 1}, {4, 1}};
    for (const auto &[level, letter] : finals) {
        auto group = std::make_unique<TQOR_Group>(*engine_);
        group->SetRaceType(TGroupType::gtFinal);
        group->SetFinalLevel(level);
        group->SetLetterIndex(letter);
        list.AddGroup(std::move(group));
    }
    EXPECT_EQ(list.FindFinalGroup(2, 1), list[2]);
    EXPECT_EQ(list.FindFinalGroup(4, 1), list[3]);
    // Level 4 and letter 0 both occur in the list, but not in the same group.
    EXPECT_EQ(list.FindFinalGroup(4, 0), nullptr);
}

// ---- Captions and keys ---------------------------------------------------------------------

TEST_F(GroupTest, DisplayNames)
{
    struct TCase {
        TGroupType raceType;
        QString name;
        uint32_t groupId;
        int32_t number;
        uint32_t level;
        uint8_t letter;
        QString expected;
    };
    // For a final the caption is built from level and letter, and name and group id are ignored.
    // For training and practice a group id other than 0 wins over the name, and the name over the
    // number. Qualifying takes the name, or else the number. Other race types have no caption.
    const TCase cases[] = {
        {TGroupType::gtQualy, QString(), 0, 3, 1, 26, QStringLiteral("Group 3")},
        {TGroupType::gtQualy, QStringLiteral("Juniors"), 0, 3, 1, 26, QStringLiteral("Juniors")},
        {TGroupType::gtTraining, QStringLiteral("Juniors"), 12, 3, 1, 26, QStringLiteral("Group 12")},
        {TGroupType::gtPractice, QString(), 7, 2, 1, 26, QStringLiteral("Group 7")},
        {TGroupType::gtPractice, QStringLiteral("100%s %d"), 0, 2, 1, 26, QStringLiteral("100%s %d")},
        {TGroupType::gtFinal, QStringLiteral("ignored"), 3, 1, 1, 0, QStringLiteral("Final - A")},
        {TGroupType::gtFinal, QString(), 0, 1, 4, 1, QStringLiteral("1/4 Final - B")},
        {TGroupType::gtFinal, QString(), 0, 1, 0, 2, QStringLiteral("Final C")},
        {TGroupType::gtFinal, QString(), 0, 1, 3, 2, QStringLiteral("- - C")},
        {TGroupType::gtOnline, QStringLiteral("Online"), 0, 1, 1, 26, QString()},
        {TGroupType::gtNone, QStringLiteral("None"), 0, 1, 1, 26, QString()},
    };
    for (const TCase &c : cases) {
        TQOR_Group group(*engine_);
        group.SetRaceType(c.raceType);
        group.SetName(c.name);
        group.SetGroupId(c.groupId);
        group.SetNumber(c.number);
        group.SetFinalLevel(c.level);
        group.SetLetterIndex(c.letter);
        EXPECT_EQ(group.GetDisplayName(kGroupTexts), c.expected) << c.expected.toStdString();
    }
    // The level name needs neither race type nor letter: this group has just its level set.
    TQOR_Group final(*engine_);
    final.SetFinalLevel(16);
    EXPECT_EQ(final.GetFinalLevelName(kGroupTexts), QStringLiteral("1/16 Final"));
}

TEST_F(GroupTest, ReportKeys)
{
    struct TCase {
        uint32_t level;
        uint8_t letter;
        int kind;
        QString report;
        QString heatReport;
    };
    // The kind sets how much goes into the key. Kinds 0 and 1 hold letter and level, 2 drops the
    // level, 3 drops the letter as well and has no heat key, and 4 has no key at all. Letter A at
    // level 1 or 0 is the main final: its report is "Main", while its heat key still carries the
    // level, as in hA_s1 and hA_s0.
    const TCase cases[] = {
        {1, 0, 0, QStringLiteral("Main"), QStringLiteral("hA_s1")},
        {0, 0, 1, QStringLiteral("Main"), QStringLiteral("hA_s0")},
        {4, 1, 0, QStringLiteral("gB_s4"), QStringLiteral("hB_s4")},
        {4, 1, 1, QStringLiteral("gB_s4"), QStringLiteral("hB_s4")},
        {4, 1, 2, QStringLiteral("gB"), QStringLiteral("hB")},
        {4, 1, 3, QStringLiteral("g"), QString()},
        {2, 26, 0, QStringLiteral("g-_s2"), QStringLiteral("h-_s2")},
        {2, 0, 4, QString(), QString()},
    };
    for (const TCase &c : cases) {
        TQOR_Group group(*engine_);
        group.SetRaceType(TGroupType::gtFinal);
        group.SetFinalLevel(c.level);
        group.SetLetterIndex(c.letter);
        EXPECT_EQ(group.GetReportKey(c.kind), c.report) << c.level << "/" << int(c.letter) << "/" << c.kind;
        EXPECT_EQ(group.GetHeatReportKey(c.kind), c.heatReport) << c.level << "/" << int(c.letter) << "/" << c.kind;
    }
}

TEST_F(GroupTest, ReportDataTakesTheGroupsValues)
{
    TQOR_Group group(*engine_);
    group.SetRaceType(TGroupType::gtFinal);
    group.SetNumber(2);
    group.SetLetterIndex(3);
    group.SetFinalLevel(8);
    group.SetFinalNumber(6);
    TQOR_ReportData data;
    data.SetGroup(&group);
    EXPECT_EQ(data.GetGroupType(), TGroupType::gtFinal);
    EXPECT_EQ(data.GetGroupNumber(), 2u);
    EXPECT_EQ(data.GetFinalLetter(), 3);
    // The sub-final number is the group's level, 8 for an eighth final, and differs from the final
    // number checked next.
    EXPECT_EQ(data.GetSubFinalNumber(), 8);
    EXPECT_EQ(data.GetFinalNumber(), 6u);
    // A null group is accepted and leaves the values copied before in place.
    data.SetGroup(nullptr);
    EXPECT_EQ(data.GetFinalNumber(), 6u);
}

// ---- Rules: start mode and listed count ---------------------------------------------------

class GroupRuleTest : public GroupTest {
protected:
    void SetUp() override
    {
        GroupTest::SetUp();
        // The section and its rule come from this helper; rule_ and section_ are plain pointers
        // taken from it and are valid only as long as it lives.
        tied_ = std::make_unique<TTiedSection>(*engine_);
        rule_ = tied_->Rule();
        section_ = tied_->section.get();
        group_->SetSection(section_);
    }

    // Destroyed after TearDown, which has by then released the group that points to the section.
    std::unique_ptr<TTiedSection> tied_;
    TQOR_Rule *rule_ = nullptr;
    TQOR_Section *section_ = nullptr;
};

TEST_F(GroupRuleTest, StartModeComesFromTheSchemeOfTheRaceType)
{
    struct TCase {
        TGroupType raceType;
        uint8_t code;
        uint8_t expected;
    };
    // Practice, training and qualifying accept the codes up to 3 shown here, and 9 falls back to
    // 0. A final turns the code 7 into 4. Online has no scheme of its own and gives 0 even though
    // all schemes hold 1.
    const TCase cases[] = {
        {TGroupType::gtPractice, 1, 1}, {TGroupType::gtTraining, 2, 2}, {TGroupType::gtQualy, 3, 3},
        {TGroupType::gtQualy, 0, 0},    {TGroupType::gtQualy, 9, 0},    {TGroupType::gtFinal, 0, 0},
        {TGroupType::gtFinal, 3, 3},    {TGroupType::gtFinal, 7, 4},    {TGroupType::gtOnline, 1, 0},
    };
    for (const TCase &c : cases) {
        rule_->GetPracticeScheme()->SetStartModeCode(c.code);
        rule_->GetTrainingScheme()->SetStartModeCode(c.code);
        rule_->GetQualifyingScheme()->SetStartModeCode(c.code);
        rule_->GetFinalScheme()->SetStartModeCode(c.code);
        group_->SetRaceType(c.raceType);
        EXPECT_EQ(group_->GetStartMode(), c.expected) << int(c.raceType) << "/" << int(c.code);
    }
    // Without a section there is no rule to ask, and the start mode is 0.
    TQOR_Group alone(*engine_);
    alone.SetRaceType(TGroupType::gtFinal);
    EXPECT_EQ(alone.GetStartMode(), 0);
}

// The short list needs all of these at once: race type final, level 1, final mode code 0, warm-up
// mode 0, and a caller that did not ask for all. The count is then the smaller of direct entries
// and ranking view, so 4 of 6 gives 4 and 9 of 6 gives 6. Otherwise the whole view is listed.
TEST_F(GroupRuleTest, AMainFinalListsItsDirectQualifiersUnlessAllFinalistsWarmUp)
{
    struct TCase {
        const char *name;
        uint32_t level;
        uint8_t finalModeCode;
        uint8_t warmUpAll;
        uint32_t direct;
        bool all;
        int expected;
    };
    // Six drivers in the ranking view.
    const TCase cases[] = {
        {"direct qualifiers", 1, 0, 0, 4, false, 4},
        {"never more than the view", 1, 0, 0, 9, false, 6},
        {"all asked", 1, 0, 0, 4, true, 6},
        {"every finalist warms up", 1, 0, 1, 4, false, 6},
        {"no main final", 2, 0, 0, 4, false, 6},
        {"final heats mode", 1, 1, 0, 4, false, 6},
    };
    group_->SetRaceType(TGroupType::gtFinal);
    Fill(6);
    TQOR_F_Scheme &scheme = *rule_->GetFinalScheme();
    for (const TCase &c : cases) {
        group_->SetFinalLevel(c.level);
        scheme.SetFinalModeCode(c.finalModeCode);
        scheme.SetTrainingFinalAMode(c.warmUpAll);
        // Read, changed and written back, so the entries of the other final classes stay as they
        // are.
        TFinalClasses<uint32_t> direct = scheme.GetDirectEntries();
        direct.main = c.direct;
        scheme.SetDirectEntries(direct);
        EXPECT_EQ(group_->GetListedCount(c.all), c.expected) << c.name;
    }
    // Level, mode and warm-up are set as in the short case, and 4 direct entries remain from the
    // last round, so the race type alone is the reason for 6.
    group_->SetRaceType(TGroupType::gtQualy);
    group_->SetFinalLevel(1);
    scheme.SetFinalModeCode(0);
    scheme.SetTrainingFinalAMode(0);
    EXPECT_EQ(group_->GetListedCount(false), 6);
}

// ---- Conflicts ---------------------------------------------------------------------------

class GroupConflictTest : public GroupTest {
protected:
    void SetUp() override
    {
        GroupTest::SetUp();
        scheme_ = std::make_unique<TQOR_G_Scheme>(*engine_);
        track_ = std::make_unique<TQOR_Track>(*engine_);
        // The host key under which locks are looked up; a lock in the fake services has to name 77
        // to affect this track.
        track_->SetHostId(77);
        track_->SetGScheme(scheme_.get());
        // The minimum distance and the host both reach the group through its track, so a test that
        // replaces the group has to set the track again.
        group_->SetTrack(track_.get());
    }
    // A driver on the frequency (selector 2, slot 2), with a mechanic.
    TQOR_UserAdds *OnFrequency(uint32_t frequency, uint32_t mechanic = 0, uint8_t selector = 2)
    {
        TQOR_UserAdds *driver = Driver();
        // The frequency always goes into slot 2. Selector 2 makes that slot the active one; with
        // another selector, such as 5, the driver is in the group but takes no part in the
        // frequency checks.
        driver->SetFrequency(2, frequency);
        driver->SetActiveFrequency(selector);
        driver->SetMechId(mechanic);
        group_->AppendParticipant(driver, false);
        return driver;
    }
    // Compares drivers by address. The second one is null for conflicts that concern a single
    // driver.
    struct TConflict {
        uint8_t kind;
        TQOR_UserAdds *first;
        TQOR_UserAdds *second;
        bool operator==(const TConflict &) const = default;
    };
    // Keeps the order of the built list, so the tests fix not only which conflicts are found but
    // also their sequence.
    std::vector<TConflict> Conflicts() const
    {
        std::vector<TConflict> found;
        const auto list = group_->BuildConflictList();
        for (int i = 0; i < list->Count(); ++i)
            found.push_back({list->Item(i)->GetKind(), list->Item(i)->GetFirst(), list->Item(i)->GetSecond()});
        return found;
    }

    std::unique_ptr<TQOR_G_Scheme> scheme_;
    std::unique_ptr<TQOR_Track> track_;
};

TEST_F(GroupConflictTest, FrequenciesConflictUpToTheTracksMinimumDistance)
{
    struct TCase {
        uint32_t first;
        uint32_t second;
        uint32_t distance;
        std::vector<uint8_t> kinds;
    };
    // The two frequencies are 35 apart. The limit itself still conflicts: distances 40 and 35
    // report, 30 does not. Equal frequencies are a kind of their own, reported even at distance 0
    // and not a second time as a distance conflict.
    const TCase cases[] = {
        {27145, 27180, 40, {ConflictKind::kFrequencyDistance}},
        {27145, 27180, 35, {ConflictKind::kFrequencyDistance}},
        {27145, 27180, 30, {}},
        {27180, 27145, 40, {ConflictKind::kFrequencyDistance}},
        {27145, 27145, 40, {ConflictKind::kSameFrequency}},
        {27145, 27145, 0, {ConflictKind::kSameFrequency}},
    };
    for (const TCase &c : cases) {
        group_ = std::make_unique<TQOR_Group>(*engine_);
        group_->SetTrack(track_.get());
        scheme_->SetFreqDistance(c.distance);
        TQOR_UserAdds *a = OnFrequency(c.first);
        TQOR_UserAdds *b = OnFrequency(c.second);
        std::vector<TConflict> expected;
        for (uint8_t kind : c.kinds)
            expected.push_back({kind, a, b});
        EXPECT_EQ(Conflicts(), expected) << c.first << "/" << c.second << "/" << c.distance;
        // The driver passed in is left out of the comparison. Otherwise it would clash with its
        // own frequency, and the case with distance 30 could not be false.
        EXPECT_EQ(group_->HasFrequencyConflict(a, c.first), !c.kinds.empty());
        EXPECT_EQ(group_->HasFrequencyConflict(b, c.second), !c.kinds.empty());
    }
}

TEST_F(GroupConflictTest, ImageFrequenciesNoFrequencyAndLockedFrequencies)
{
    scheme_->SetFreqDistance(10);
    // 27145 has the images 27600 and 26690; the second driver below sits on the lower one.
    services_.images[27145] = {27600, 26690};
    services_.locked.insert({40685, 77});
    services_.locked.insert({40695, 5}); // another organiser's lock
    TQOR_UserAdds *base = OnFrequency(27145);
    TQOR_UserAdds *image = OnFrequency(26690);
    TQOR_UserAdds *empty = OnFrequency(0);
    TQOR_UserAdds *lockedHere = OnFrequency(40685);
    TQOR_UserAdds *lockedElsewhere = OnFrequency(40695);
    OnFrequency(27145, 0, 5); // selector 5: takes no part

    // For an image conflict the driver on the image comes first and the one whose frequency causes
    // it second, although base was added earlier. The last entry is 40695 - 40685 = 10, exactly
    // the minimum distance. The lock on 40695 belongs to host 5 and gives no entry.
    EXPECT_EQ(Conflicts(), (std::vector<TConflict>{{ConflictKind::kImageFrequency, image, base},
                                                   {ConflictKind::kNoFrequency, empty, nullptr},
                                                   {ConflictKind::kLockedFrequency, lockedHere, nullptr},
                                                   {ConflictKind::kFrequencyDistance, lockedHere, lockedElsewhere}}));
    EXPECT_TRUE(group_->HasFrequencyConflict(image, 26690));
    EXPECT_TRUE(group_->HasFrequencyConflict(empty, 0));
    // With a null driver the question is whether a frequency could be given to someone new, so it
    // is checked against all drivers that take part.
    EXPECT_TRUE(group_->HasFrequencyConflict(nullptr, 40685));
    EXPECT_FALSE(group_->HasFrequencyConflict(nullptr, 35000));
    // One of the images of a driver's frequency.
    EXPECT_TRUE(group_->HasFrequencyConflict(nullptr, 27600));
    // Without a track nothing is locked and no distance counts.
    group_->SetTrack(nullptr);
    // 40686 is 1 away from a driver on 40685 and would conflict at distance 10; without a track
    // there is no distance to compare with.
    EXPECT_FALSE(group_->HasFrequencyConflict(nullptr, 40686));
}

TEST_F(GroupConflictTest, SharedMechanicsAndPairsAreListedOnce)
{
    scheme_->SetFreqDistance(20);
    TQOR_UserAdds *a = OnFrequency(27145, 501);
    TQOR_UserAdds *b = OnFrequency(27145, 501, 5);
    TQOR_UserAdds *c = OnFrequency(27145, 0);
    TQOR_UserAdds *d = OnFrequency(27155, 501);
    // Frequency conflicts come first, then shared mechanics, and within a pair the driver earlier
    // in start order is named first. Driver b appears only under mechanics because of selector 5,
    // and c is missing there because mechanic 0 means none. The pair a and d has both conflicts
    // and is listed once for each.
    EXPECT_EQ(Conflicts(), (std::vector<TConflict>{{ConflictKind::kSameFrequency, a, c},
                                                   {ConflictKind::kFrequencyDistance, a, d},
                                                   {ConflictKind::kFrequencyDistance, c, d},
                                                   {ConflictKind::kSameMechanic, a, b},
                                                   {ConflictKind::kSameMechanic, a, d},
                                                   {ConflictKind::kSameMechanic, b, d}}));
}

// ---- The lines of a section's conflicts --------------------------------------------------

TEST_F(GroupConflictTest, ErrorMessageLinesCarryTheGroupsCaption)
{
    // Mechanics and drivers are both looked up by user key: 501 is the mechanic id of both
    // drivers, 601 and 602 are their own user ids set below.
    services_.names = {{501, QStringLiteral("Mech & Co")}, {601, QStringLiteral("Anna")}, {602, QStringLiteral("Ben")}};
    group_->SetNumber(2);
    TQOR_UserAdds *a = OnFrequency(27145, 501);
    TQOR_UserAdds *b = OnFrequency(27155, 501);
    a->SetUserId(601);
    b->SetUserId(602);
    struct TCase {
        uint8_t kind;
        TQOR_UserAdds *second;
        QString text;
        QString expected;
    };
    // Frequencies are printed with three decimals, 27145 as 27.145, and just once when both are
    // the same. A kind that needs two drivers gives an empty line when the second is null. The
    // person message uses the names and the free text instead of the group's caption, and its
    // percent sign must come through unchanged.
    const TCase cases[] = {
        {ConflictKind::kImageFrequency, b, {}, QStringLiteral("Group 2 : Nr. 1 <> Nr. 2 >>> 27.145 - 27.155")},
        {ConflictKind::kFrequencyDistance, b, {}, QStringLiteral("Group 2 : Nr. 1 <> Nr. 2 >>> 27.145 - 27.155")},
        {ConflictKind::kSameFrequency, b, {}, QStringLiteral("Group 2 : Nr. 1 <> Nr. 2 >>> 27.145")},
        {ConflictKind::kNoFrequency, nullptr, {}, QStringLiteral("Group 2 : Nr. 1")},
        {ConflictKind::kLockedFrequency, nullptr, {}, QStringLiteral("Group 2 : Nr. 1")},
        {ConflictKind::kSameMechanic, b, {}, QStringLiteral("Group 2 : Nr. 1 <> Nr. 2 >>> Mech & Co - Mech & Co")},
        {ConflictKind::kPersonMessage, b, QStringLiteral("100% twice"), QStringLiteral("Anna / Ben: 100% twice")},
        {ConflictKind::kSameFrequency, nullptr, {}, QString()},
        {ConflictKind::kUnspecified, b, {}, QString()},
    };
    for (const TCase &c : cases) {
        TQOR_ErrorMsg message(*engine_, c.kind, group_.get(), a, c.second);
        message.SetMessageText(c.text);
        EXPECT_EQ(message.GetText(kGroupTexts), c.expected) << int(c.kind);
        // Without a group no kind gives a line, not even the person message, which does not show
        // the caption.
        message.SetGroup(nullptr);
        EXPECT_EQ(message.GetText(kGroupTexts), QString()) << int(c.kind);
    }
}

} // namespace
