// Pilot rows: the stored seat, the loads that leave locked rows out, the
// duplicate search, and the removal of duplicate seats when a group loads,
// with the race engine's results look-up answered from table `results`.

#include "model/Pilot.h"

#include "model/RaceServices.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The expected message texts below spell this key out as 7, so they have to change together with
// it.
constexpr uint32_t kGroup = 7;
// Qualifying as the pilot table stores the group type.
constexpr uint8_t kStoredQualifying = 1;

// The race engine with texts and without any.
class TNoTextServices : public TFakeRaceServices {
public:
    const ITextSource *GuiTexts() const override { return nullptr; }
};

class PilotTest : public TEngineFixture {
protected:
    // Position 0 stands for a row that has no seat yet. The flag results asks for a row in table
    // results under the new pilot row.
    struct TSeat {
        uint32_t registration;
        uint32_t position;
        bool results;
    };

    // Goes through TQOR_Pilot and not through SQL, so the tests read rows as the model itself
    // writes them. A locked row can be stored directly, without a duplicate search having locked
    // it.
    uint32_t StoreSeat(uint32_t groupKey, uint32_t registration, uint32_t position,
                       uint8_t groupType = kStoredQualifying, bool locked = false)
    {
        TQOR_Pilot pilot(*engine_);
        pilot.SetSeat(groupKey, registration, groupType, position, 0);
        pilot.SetLocked(locked);
        return pilot.Insert();
    }

    // In results, pilot_id is the key of the pilot row, not of the registration as in table pilot.
    // Two seats of one registration can so differ in having results.
    void StoreResult(uint32_t groupKey, uint32_t pilotRowKey)
    {
        TSqliteStatement insert = Db().Prepare(QStringLiteral("INSERT INTO results (group_id, pilot_id, h_nr) VALUES (?1, ?2, 1)"));
        insert.BindInt(1, groupKey).BindInt(2, pilotRowKey);
        insert.Execute();
    }

    // Stores the seats in the group, in their order; gives their keys.
    std::vector<uint32_t> StoreSeats(const std::vector<TSeat> &seats)
    {
        // Keys and seats share their index; the scenarios rely on this to match each key with its
        // expected lock flag.
        std::vector<uint32_t> keys;
        for (const TSeat &seat : seats) {
            keys.push_back(StoreSeat(kGroup, seat.registration, seat.position));
            if (seat.results)
                StoreResult(kGroup, keys.back());
        }
        return keys;
    }

    // Reads the table and not a loaded object, because locked rows are left out of every list load
    // tested here. A NULL flag or a missing row also counts as not locked.
    bool IsLocked(uint32_t key) { return Stored(QStringLiteral("pilot"), key, QStringLiteral("locked")) == QStringLiteral("1"); }

};

TEST_F(PilotTest, ASeatIsStoredUpdatedAndDeletedWithoutAuditLine)
{
    TQOR_Pilot pilot(*engine_);
    pilot.SetSeat(12, 34, 2, 5, 56);
    const uint32_t key = pilot.Insert();
    ASSERT_NE(key, 0u);

    TQOR_Pilot loaded(*engine_);
    ASSERT_TRUE(loaded.LoadFirst(QStringLiteral("key = ?1"), {key}));
    EXPECT_EQ(loaded.GetGroupId(), 12u);
    EXPECT_EQ(loaded.GetPilotId(), 34u);
    EXPECT_EQ(loaded.GetGroupType(), 2);
    EXPECT_EQ(loaded.GetPosition(), 5u);
    EXPECT_EQ(loaded.GetMechanicId(), 56u);
    EXPECT_FALSE(loaded.GetLocked());
    EXPECT_EQ(loaded.GetForeignKey(), pilot.GetForeignKey());

    // A seat set up with the key of a stored row rewrites that row.
    TQOR_Pilot moved(*engine_);
    // This object was never loaded: the key alone decides which row Update writes, and the other
    // columns are taken from the arguments.
    moved.SetSeatWithKey(key, 13, 34, 3, 1, 0);
    ASSERT_TRUE(moved.Update());
    EXPECT_EQ(Stored(QStringLiteral("pilot"), key, QStringLiteral("group_id")), QStringLiteral("13"));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), key, QStringLiteral("group_type")), QStringLiteral("3"));
    EXPECT_EQ(Stored(QStringLiteral("pilot"), key, QStringLiteral("p_pos")), QStringLiteral("1"));

    ASSERT_TRUE(moved.Delete());
    EXPECT_EQ(Stored(QStringLiteral("pilot"), key, QStringLiteral("group_id")), QStringLiteral("<no row>"));
    // Once the row is deleted, Update has to report failure, so a caller can tell that nothing was
    // rewritten.
    EXPECT_FALSE(moved.Update());
    EXPECT_TRUE(AuditLines().isEmpty());
}

TEST_F(PilotTest, LockedRowsAreNeverLoaded)
{
    const uint32_t first = StoreSeat(kGroup, 1, 3);
    // The locked row has position 1 and would head the group's list if the load let it through.
    StoreSeat(kGroup, 2, 1, kStoredQualifying, true);
    const uint32_t otherGroup = StoreSeat(kGroup + 1, 3, 1);
    const uint32_t otherType = StoreSeat(kGroup, 4, 1, 2);
    const uint32_t second = StoreSeat(kGroup, 5, 2);
    // A row of an older file that never had the flag.
    const uint32_t unflagged = StoreSeat(kGroup, 6, 4);
    // SetLocked takes a bool and cannot produce NULL, hence the SQL. A comparison with NULL is
    // never true in SQL, so a load that asked only for locked = 0 would lose this row.
    TSqliteStatement unflag = Db().Prepare(QStringLiteral("UPDATE pilot SET locked = NULL WHERE key = ?1"));
    unflag.BindInt(1, unflagged);
    unflag.Execute();

    TQOR_PilotList all(*engine_);
    all.LoadAll();
    // LoadAll gives the rows in the order they were stored, whatever their group, phase or
    // position.
    EXPECT_EQ(ListKeys(all), (std::vector<uint32_t>{first, otherGroup, otherType, second, unflagged}));

    TQOR_PilotList group(*engine_);
    group.LoadByGroup(kGroup, kStoredQualifying);
    // Within a group the position decides: second has 2, first has 3 and unflagged has 4, although
    // first was stored before second.
    EXPECT_EQ(ListKeys(group), (std::vector<uint32_t>{second, first, unflagged}));
    for (int i = 0; i < group.Count(); ++i)
        EXPECT_FALSE(group[i]->GetLocked());
}

TEST_F(PilotTest, TheDuplicateIsTheLastOtherRowOfTheRegistrationWithOrWithoutPosition)
{
    TQOR_PilotList list(*engine_);
    // These pilots exist only in memory. The search runs over the list as it stands, so the order
    // of the rows decides which one is the last.
    const struct {
        uint32_t key, registration, position;
    } rows[] = {{1, 40, 2}, {2, 40, 0}, {3, 40, 5}, {4, 41, 1}, {5, 40, 0}, {6, 42, 0}};
    for (const auto &row : rows) {
        auto pilot = std::make_unique<TQOR_Pilot>(*engine_);
        pilot->SetSeatWithKey(row.key, kGroup, row.registration, kStoredQualifying, row.position, 0);
        list.Add(std::move(pilot));
    }
    // With position, registration 40 has rows 1 and 3, so asking for key 1 gives 3 and asking for
    // 3 gives 1. Without position it has 2 and 5, so key 5 gives 2, not the seated row 3. Key 99
    // is not in the list and excludes nothing, so row 6 itself is found.
    const struct {
        uint32_t key, registration;
        bool withPosition;
        uint32_t expected; // 0 for none
    } cases[] = {
        {1, 40, true, 3}, {3, 40, true, 1}, {2, 40, true, 3}, {1, 40, false, 5},
        {5, 40, false, 2}, {4, 41, true, 0}, {6, 42, false, 0}, {99, 42, false, 6}, {1, 77, true, 0},
    };
    for (const auto &c : cases) {
        const TQOR_Pilot *found = list.FindDuplicate(c.key, c.registration, c.withPosition);
        EXPECT_EQ(found ? found->GetKey() : 0u, c.expected)
            << c.key << " " << c.registration << " " << c.withPosition;
    }
}

// A seated row wins over unseated ones. Among seated rows, those without results give way to those
// with results, and if none has results the last one stays. Among unseated rows the first stays,
// even when another has results. Several seated rows with results are all kept and reported.
TEST_F(PilotTest, LoadingAGroupLocksItsDuplicateSeats)
{
    TFakeRaceServices services;
    services.texts = TMapTexts({{21004, QStringLiteral("group %d, registration %d")}});
    // Declared after the services and so destroyed before them, which keeps the scope from
    // outliving the object it refers to.
    TRaceServicesScope scope(services);

    // One message covers a registration however many seats with results it holds: three such seats
    // still give 1, not one for each pair.
    const struct {
        const char *scenario;
        std::vector<TSeat> seats;
        std::vector<bool> locked; // per seat
        int messages;
    } cases[] = {
        {"a seated row without results and an unseated one", {{40, 2, false}, {40, 0, false}}, {false, true}, 0},
        {"two seated rows with results", {{40, 1, true}, {40, 2, true}}, {false, false}, 1},
        {"two seated rows, the first without results", {{40, 1, false}, {40, 2, true}}, {true, false}, 0},
        {"two seated rows, the second without results", {{40, 1, true}, {40, 2, false}}, {false, true}, 0},
        {"two seated rows, neither with results", {{40, 1, false}, {40, 2, false}}, {true, false}, 0},
        {"unseated rows only", {{40, 0, false}, {40, 0, true}, {40, 0, false}}, {false, true, true}, 0},
        {"a seated row and unseated ones", {{40, 0, false}, {40, 3, true}, {40, 0, false}}, {true, false, true}, 0},
        {"three seated rows with results", {{40, 1, true}, {40, 2, true}, {40, 3, true}}, {false, false, false}, 1},
        {"two of three seated rows with results", {{40, 1, true}, {40, 2, true}, {40, 3, false}}, {false, false, true}, 1},
        {"many rows of one registration",
         {{40, 0, false}, {40, 1, false}, {40, 0, false}, {40, 2, false}, {40, 0, false}, {40, 3, false}},
         {true, true, true, true, true, false}, 0},
        {"different registrations", {{40, 1, true}, {41, 2, false}, {42, 0, false}, {43, 0, false}},
         {false, false, false, false}, 0},
        {"duplicates of two registrations", {{40, 1, false}, {41, 2, true}, {40, 3, true}, {41, 0, false}},
         {true, false, false, true}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        // All scenarios use the same group and registration 40, so seats left from the one before
        // would count as duplicates in the next.
        Db().Exec(QStringLiteral("DELETE FROM pilot"));
        Db().Exec(QStringLiteral("DELETE FROM results"));
        services.messages.posts.clear();
        const std::vector<uint32_t> keys = StoreSeats(c.seats);

        TQOR_PilotList list(*engine_);
        list.LoadByGroup(kGroup, kStoredQualifying);

        std::vector<uint32_t> kept;
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(IsLocked(keys[i]), c.locked[i]) << "seat " << i;
            if (!c.locked[i])
                kept.push_back(keys[i]);
        }
        // The load orders by position while kept follows the order of storing, so the keys are
        // sorted before the two are compared.
        std::vector<uint32_t> listed = ListKeys(list);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, kept);
        ASSERT_EQ(int(services.messages.posts.size()), c.messages);
        // Only registration 40 has two seated rows with results in any scenario, so one fixed text
        // fits every post.
        for (const auto &post : services.messages.posts) {
            EXPECT_EQ(post.kind, smError);
            EXPECT_EQ(post.title, QStringLiteral("Event Loader"));
            EXPECT_EQ(post.text, QStringLiteral("group 7, registration 40"));
        }

        // The next load finds nothing left to do.
        TQOR_PilotList again(*engine_);
        again.LoadByGroup(kGroup, kStoredQualifying);
        std::vector<uint32_t> reloaded = ListKeys(again);
        std::sort(reloaded.begin(), reloaded.end());
        EXPECT_EQ(reloaded, kept);
    }
}

TEST_F(PilotTest, TheMessageHasAnEnglishTextWhileNoLanguageIsInstalled)
{
    TNoTextServices services;
    TRaceServicesScope scope(services);
    const std::vector<uint32_t> keys = StoreSeats({{40, 1, true}, {40, 2, true}});
    TQOR_PilotList list(*engine_);
    list.LoadByGroup(kGroup, kStoredQualifying);
    EXPECT_EQ(list.Count(), 2);
    // An ASSERT, because posts[0] below must not be read from an empty list.
    ASSERT_EQ(services.messages.posts.size(), 1u);
    EXPECT_EQ(services.messages.posts[0].text,
              QStringLiteral("Group 7 holds two pilot records of registration 40 that both have results. "
                             "Both were kept; please check the group."));
}

// LoadAll puts all groups and phases into one list, so RemoveDuplicates itself has to compare
// them. After LoadByGroup the load's own filter would hide a missing comparison.
TEST_F(PilotTest, OnlySeatsOfOneGroupAndPhaseAreDuplicates)
{
    // One registration in two groups and, in one group, in two phases.
    const uint32_t first = StoreSeat(kGroup, 40, 1);
    const uint32_t otherGroup = StoreSeat(kGroup + 1, 40, 1);
    // Unseated on purpose: if phases were not told apart, this row would lose against the seated
    // one of the same group and be locked.
    const uint32_t otherPhase = StoreSeat(kGroup, 40, 0, 2);
    TQOR_PilotList list(*engine_);
    list.LoadAll();
    list.RemoveDuplicates();
    EXPECT_EQ(ListKeys(list), (std::vector<uint32_t>{first, otherGroup, otherPhase}));
    for (uint32_t key : {first, otherGroup, otherPhase})
        EXPECT_FALSE(IsLocked(key));
}

TEST_F(PilotTest, LockAndRemoveWritesTheFlagAndFreesThePilot)
{
    const uint32_t key = StoreSeat(kGroup, 40, 1);
    const uint32_t other = StoreSeat(kGroup, 41, 2);
    TQOR_PilotList list(*engine_);
    list.LoadByGroup(kGroup, kStoredQualifying);
    ASSERT_EQ(list.Count(), 2);
    // The list owns its pilots, so the pointer passed in must not be used after this call; the
    // test goes on with the key alone.
    list.LockAndRemove(list.FindByKey(key));
    EXPECT_EQ(ListKeys(list), (std::vector<uint32_t>{other}));
    EXPECT_TRUE(IsLocked(key));
    // Locking leaves the rest of the row as it was, so the seat can still be read from the table.
    EXPECT_EQ(Stored(QStringLiteral("pilot"), key, QStringLiteral("p_pos")), QStringLiteral("1"));

    // A row that is gone: the pilot leaves the list all the same.
    Db().Exec(QStringLiteral("DELETE FROM pilot"));
    // There is no row left to take the flag, yet the pilot must go, or the list would keep showing
    // a seat that the table no longer has.
    list.LockAndRemove(list.FindByKey(other));
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
