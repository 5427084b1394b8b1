// Link-ups: the stored race type, the loads of an event per race type with
// their groups' final letters and levels, and the race type of a group.

#include "model/LinkUp.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Groups go in by plain SQL and link-ups through TQOR_LinkUp itself; StoredType then reads the
// column past that class, so a wrong code cannot be hidden by the same class reading it back.
class LinkUpTest : public TEngineFixture {
protected:
    // Returns the row id of the insert, which the tests use as the group's key, so no other insert
    // may come between. The default "-" is no letter of a final: a link-up loaded with such a
    // group reports letter index 26.
    uint32_t StoreGroup(uint32_t number, const QString &letter = QStringLiteral("-"), uint32_t level = 0)
    {
        TSqliteStatement insert =
            Db().Prepare(QStringLiteral("INSERT INTO groups (g_nr, g_f_char, g_sf_nr) VALUES (?1, ?2, ?3)"));
        insert.BindInt(1, number).BindText(2, letter).BindInt(3, level);
        insert.Execute();
        return static_cast<uint32_t>(Db().LastInsertRowId());
    }

    uint32_t StoreLink(uint32_t eventKey, uint32_t sectionKey, TGroupType raceType, uint32_t groupKey)
    {
        TQOR_LinkUp linkUp(*engine_);
        linkUp.SetLink(eventKey, sectionKey, raceType, groupKey);
        return linkUp.Insert();
    }

    // The stored group_type; "NULL" when the row has none.
    QString StoredType(uint32_t key)
    {
        // coalesce turns a missing type into the text NULL, which keeps it apart from code 0, a
        // valid stored type.
        TSqliteStatement select =
            Db().Prepare(QStringLiteral("SELECT coalesce(group_type, 'NULL') FROM linkup WHERE key = ?1"));
        select.BindInt(1, key);
        return select.Step() ? select.ColumnText(0) : QStringLiteral("<no row>");
    }

};

TEST_F(LinkUpTest, TheRaceTypeIsStoredForThePhasesOnly)
{
    // The expected column text per type. The codes are part of the stored data, so a changed
    // number here means that existing rows read differently.
    const struct {
        TGroupType raceType;
        const char *stored;
    } cases[] = {
        {TGroupType::gtPractice, "3"}, {TGroupType::gtTraining, "0"}, {TGroupType::gtQualy, "1"},
        {TGroupType::gtFinal, "2"},    {TGroupType::gtOnline, "NULL"}, {TGroupType::gtAll, "NULL"},
        {TGroupType::gtNone, "NULL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.raceType));
        const uint32_t key = StoreLink(1, 2, c.raceType, 3);
        EXPECT_EQ(StoredType(key), QString::fromLatin1(c.stored));
        TQOR_LinkUp loaded(*engine_);
        ASSERT_TRUE(loaded.LoadFirst(QStringLiteral("key = ?1"), {key}));
        // Derived from the expected text: gtOnline is stored as NULL, so it must come back as
        // gtNone, while gtFinal is stored as 2 and comes back unchanged.
        const bool phase = QString::fromLatin1(c.stored) != QStringLiteral("NULL");
        EXPECT_EQ(loaded.GetRaceType(), phase ? c.raceType : TGroupType::gtNone);
    }
}

TEST_F(LinkUpTest, UpdateRewritesTheLinkAndKeepsAStoredRaceTypeItHasNoneFor)
{
    TQOR_LinkUp linkUp(*engine_);
    EXPECT_EQ(linkUp.GetRaceType(), TGroupType::gtNone);
    // Letter indexes run from 0 for A to 25 for Z; 26 is one past them and means no letter.
    EXPECT_EQ(linkUp.GetFinalLetterIndex(), 26);
    EXPECT_EQ(linkUp.GetFinalLevel(), 1u);
    linkUp.SetLink(4, 5, TGroupType::gtFinal, 6);
    const uint32_t key = linkUp.Insert();
    EXPECT_EQ(Stored(QStringLiteral("linkup"), key, QStringLiteral("f_key")), QString::number(linkUp.GetForeignKey()));

    TQOR_LinkUp loaded(*engine_);
    ASSERT_TRUE(loaded.LoadFirst(QStringLiteral("key = ?1"), {key}));
    EXPECT_EQ(loaded.GetEventId(), 4u);
    EXPECT_EQ(loaded.GetSectionId(), 5u);
    EXPECT_EQ(loaded.GetGroupId(), 6u);
    EXPECT_EQ(loaded.GetRaceType(), TGroupType::gtFinal);

    loaded.SetLink(7, 8, TGroupType::gtPractice, 9);
    ASSERT_TRUE(loaded.Update());
    EXPECT_EQ(Stored(QStringLiteral("linkup"), key, QStringLiteral("section_id")), QStringLiteral("8"));
    EXPECT_EQ(StoredType(key), QStringLiteral("3"));

    // gtNone has no code to write. The update must still store the new group but leave the 3 in
    // the column instead of setting it to NULL.
    loaded.SetRaceType(TGroupType::gtNone);
    loaded.SetGroupId(10);
    ASSERT_TRUE(loaded.Update());
    EXPECT_EQ(Stored(QStringLiteral("linkup"), key, QStringLiteral("group_id")), QStringLiteral("10"));
    EXPECT_EQ(StoredType(key), QStringLiteral("3"));

    // Found by f_key when the key is not known.
    linkUp.SetKey(0);
    // This object still holds event 4, section 5 and gtFinal from before its insert, so its update
    // puts code 2 over the 3 that the other object wrote, and gives it back its key.
    linkUp.SetGroupId(11);
    ASSERT_TRUE(linkUp.Update());
    EXPECT_EQ(linkUp.GetKey(), key);
    EXPECT_EQ(StoredType(key), QStringLiteral("2"));

    // Clear empties the object in memory; the row stays until the other object deletes it.
    linkUp.Clear();
    EXPECT_EQ(linkUp.GetRaceType(), TGroupType::gtNone);
    ASSERT_TRUE(loaded.Delete());
    EXPECT_EQ(StoredType(key), QStringLiteral("<no row>"));
    EXPECT_TRUE(AuditLines().isEmpty());
}

TEST_F(LinkUpTest, AnEventLoadsPerRaceTypeInTheOrderOfSectionsAndGroups)
{
    // Groups: numbers for the phases, levels and letters for the finals.
    const uint32_t g2 = StoreGroup(2);
    // Stored after number 2 on purpose: the order of keys is g2, g1, g3 and the order of numbers
    // g1, g2, g3, so the two ways of sorting give different results below.
    const uint32_t g1 = StoreGroup(1);
    const uint32_t g3 = StoreGroup(3);
    // Finals sort by level, then letter: A of level 1, then A and B of level 2. Sorted by number
    // they would come as semiB, finalA, semiA.
    const uint32_t semiB = StoreGroup(1, QStringLiteral("B"), 2);
    const uint32_t finalA = StoreGroup(2, QStringLiteral("A"), 1);
    const uint32_t semiA = StoreGroup(3, QStringLiteral("A"), 2);

    const uint32_t q2 = StoreLink(1, 20, TGroupType::gtQualy, g2);
    const uint32_t q1 = StoreLink(1, 20, TGroupType::gtQualy, g1);
    const uint32_t q3 = StoreLink(1, 10, TGroupType::gtQualy, g3);
    const uint32_t t1 = StoreLink(1, 10, TGroupType::gtTraining, g1);
    const uint32_t p2 = StoreLink(1, 10, TGroupType::gtPractice, g2);
    const uint32_t p1 = StoreLink(1, 10, TGroupType::gtPractice, g1);
    const uint32_t fSemiB = StoreLink(1, 10, TGroupType::gtFinal, semiB);
    const uint32_t fFinalA = StoreLink(1, 10, TGroupType::gtFinal, finalA);
    const uint32_t fSemiA = StoreLink(1, 10, TGroupType::gtFinal, semiA);
    // Another event, and a link-up whose group is gone.
    StoreLink(2, 10, TGroupType::gtQualy, g1);
    // No group has the key 999, so this link-up is missing from the lists below, gtAll included.
    StoreLink(1, 10, TGroupType::gtQualy, 999);

    // In gtQualy, q3 leads because section 10 comes before 20, then q1 comes before q2 by group
    // number. In gtAll the group key decides within a section, so p2 of g2 comes before t1 and p1
    // of g1.
    const struct {
        TGroupType raceType;
        std::vector<uint32_t> keys;
    } cases[] = {
        {TGroupType::gtPractice, {p1, p2}},
        {TGroupType::gtTraining, {t1}},
        {TGroupType::gtQualy, {q3, q1, q2}},
        {TGroupType::gtFinal, {fFinalA, fSemiA, fSemiB}},
        // Every link-up by section and group key.
        {TGroupType::gtAll, {p2, t1, p1, q3, fSemiB, fFinalA, fSemiA, q2, q1}},
        {TGroupType::gtOnline, {}},
        {TGroupType::gtNone, {}},
    };
    // One list serves the cases in turn, so each load has to replace what the last one left.
    TQOR_LinkUpList list(*engine_);
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.raceType));
        list.LoadByEvent(1, c.raceType);
        EXPECT_EQ(ListKeys(list), c.keys);
        if (c.raceType != TGroupType::gtAll) {
            for (int i = 0; i < list.Count(); ++i)
                EXPECT_EQ(list[i]->GetRaceType(), c.raceType);
        }
    }

    list.LoadByEvent(1, TGroupType::gtFinal);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0]->GetFinalLetterIndex(), 0);
    EXPECT_EQ(list[0]->GetFinalLevel(), 1u);
    // The third final is semiB: letter B gives index 1, and its group has level 2.
    EXPECT_EQ(list[2]->GetFinalLetterIndex(), 1);
    EXPECT_EQ(list[2]->GetFinalLevel(), 2u);
    EXPECT_EQ(list[0]->GetEventId(), 1u);
    EXPECT_EQ(list[0]->GetSectionId(), 10u);
    EXPECT_EQ(list[0]->GetGroupId(), finalA);

    list.LoadByEvent(1, TGroupType::gtQualy);
    EXPECT_EQ(list[0]->GetFinalLetterIndex(), 26);

    // The list still holds the three qualifying link-ups here; event 0 must empty it, not leave it
    // as it was.
    list.LoadByEvent(0, TGroupType::gtAll);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(LinkUpTest, AGroupHasTheRaceTypeOfItsFirstLinkUpOrNone)
{
    const uint32_t practice = StoreGroup(1);
    const uint32_t final = StoreGroup(1, QStringLiteral("A"), 1);
    const uint32_t unknown = StoreGroup(2);
    StoreLink(1, 10, TGroupType::gtPractice, practice);
    StoreLink(1, 10, TGroupType::gtFinal, final);
    // A row without a stored race type is not taken for training (code 0).
    StoreLink(1, 10, TGroupType::gtNone, unknown);

    // The race type of a group is looked up in the loaded link-ups, so the load has to come first.
    TQOR_LinkUpList list(*engine_);
    list.LoadByEvent(1, TGroupType::gtAll);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetRaceTypeOfGroup(practice), TGroupType::gtPractice);
    EXPECT_EQ(list.GetRaceTypeOfGroup(final), TGroupType::gtFinal);
    EXPECT_EQ(list.GetRaceTypeOfGroup(unknown), TGroupType::gtNone);
    EXPECT_EQ(list.GetRaceTypeOfGroup(12345), TGroupType::gtNone);
}

} // namespace
