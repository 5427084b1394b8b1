// Points schemes with their items: storing a scheme together with its items,
// points by rank, the order of a scheme, the list, and a driver's points.

#include "model/PointsScheme.h"

#include "database/BaseObject.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class PointsSchemeTest : public TEngineFixture {
protected:
    // Builds the scheme in memory only, with key 0 until a test inserts it. Ranks count up from 1
    // in the order of the points, so {25, 20, 15} gives rank 3 the value 15.
    std::unique_ptr<TQOR_P_Scheme> NewScheme(const QString &name, std::initializer_list<uint32_t> points)
    {
        auto scheme = std::make_unique<TQOR_P_Scheme>(*engine_);
        scheme->SetPointName(name);
        int32_t rank = 1;
        for (uint32_t value : points)
            scheme->AddItem(rank++, value);
        return scheme;
    }

    QStringList AuditLines()
    {
        QStringList texts;
        for (const auto &row : LoadEntities<TEventLog>(*engine_))
            texts << row->GetMsg();
        return texts;
    }

    // SQL cannot bind a table name as a parameter, so the name goes into the statement text as a
    // quoted identifier.
    int RowCount(const char *table)
    {
        TQueryGuard query(*engine_);
        query->SetSQL(QStringLiteral("SELECT count(*) FROM ") + QuoteIdentifier(QString::fromLatin1(table)));
        query->Open();
        return int(query->FieldInt(0));
    }
};

// A new scheme gets its key only when it is inserted; its items must be
// stored under that key, not under the 0 they were made with, or the scheme
// reloads without them.
TEST_F(PointsSchemeTest, ANewSchemesItemsAreStoredUnderItsNewKey)
{
    auto scheme = NewScheme(QStringLiteral("EFRA"), {25, 20, 15});
    ASSERT_EQ(scheme->GetItem(0)->GetPointsId(), 0u);
    const uint32_t key = scheme->Insert();
    ASSERT_GT(key, 0u);
    for (int i = 0; i < scheme->GetItemCount(); ++i) {
        EXPECT_EQ(scheme->GetItem(i)->GetPointsId(), key);
        EXPECT_GT(scheme->GetItem(i)->GetKey(), 0u);
    }

    // The scheme in memory already carries the new ids, so only a fresh list shows that the item
    // rows were written under the right key.
    TQOR_P_SchemeList list(*engine_);
    list.Load();
    ASSERT_EQ(list.Count(), 1);
    const TQOR_P_Scheme &loaded = *list.Get(0);
    EXPECT_EQ(loaded.GetKey(), key);
    EXPECT_EQ(loaded.GetPointName(), QStringLiteral("EFRA"));
    ASSERT_EQ(loaded.GetItemCount(), 3);
    EXPECT_EQ(loaded.GetPointsForRank(1), 25u);
    EXPECT_EQ(loaded.GetPointsForRank(3), 15u);

    // Only the scheme writes audit lines.
    EXPECT_EQ(AuditLines(), QStringList{QStringLiteral("Inserted Point Scheme \"EFRA\" [Key: %1]").arg(key)});
}

TEST_F(PointsSchemeTest, UpdateRewritesItemsAndInsertsNewOnes)
{
    auto scheme = NewScheme(QStringLiteral("Club 100%"), {10, 8});
    const uint32_t key = scheme->Insert();
    // Remembered to tell a rewritten row from one deleted and stored anew: after Update the first
    // item must still have this key.
    const uint32_t firstItem = scheme->GetItem(0)->GetKey();

    scheme->SetPointName(QStringLiteral("Club"));
    scheme->GetItem(0)->SetPoints(12);
    // The reference is used again after Update, so storing the scheme must leave its item objects
    // in place.
    TQOR_PointItem &added = scheme->AddItem(3, 6);
    added.SetPointsId(0); // an item made before the scheme was known
    // One call handles both kinds of item: the one with a key is rewritten, the one without is
    // inserted, and its points id is set to the scheme's key first.
    ASSERT_TRUE(scheme->Update());
    EXPECT_GT(added.GetKey(), 0u);
    EXPECT_EQ(added.GetPointsId(), key);
    EXPECT_EQ(scheme->GetItem(0)->GetKey(), firstItem);
    EXPECT_EQ(Stored(QStringLiteral("points"), firstItem, QStringLiteral("p_points")), QStringLiteral("12"));

    // LoadItems needs nothing but the key, so the scheme's own row is not read here.
    TQOR_P_Scheme reloaded(*engine_);
    reloaded.SetKey(key);
    reloaded.LoadItems();
    ASSERT_EQ(reloaded.GetItemCount(), 3);
    EXPECT_EQ(reloaded.GetPointsForRank(1), 12u);
    EXPECT_EQ(reloaded.GetPointsForRank(3), 6u);
    // Loading again replaces the items instead of adding them twice.
    reloaded.LoadItems();
    EXPECT_EQ(reloaded.GetItemCount(), 3);

    // Deleting the scheme leaves its items' rows.
    ASSERT_TRUE(scheme->Delete());
    EXPECT_EQ(RowCount("p_scheme"), 0);
    EXPECT_EQ(RowCount("points"), 3);
    // The percent sign in the first name has to reach the audit line unchanged. In the expected
    // text only %1 is a place marker for arg.
    EXPECT_EQ(AuditLines(), (QStringList{QStringLiteral("Inserted Point Scheme \"Club 100%\" [Key: %1]").arg(key),
                                         QStringLiteral("Updated Point Scheme \"Club\" [Key: %1]").arg(key),
                                         QStringLiteral("Deleted Point Scheme \"Club\" [Key: %1]").arg(key)}));
}

// A scheme and its items are stored whole or not at all.
TEST_F(PointsSchemeTest, AFailedItemLeavesNeitherTheSchemeNorItsKeys)
{
    auto scheme = NewScheme(QStringLiteral("Broken"), {3, 2, 1});
    // Without the table the item insert fails. The items need the scheme's new key, so the
    // scheme's row is written by then and has to be rolled back.
    TSqliteStatement drop = Db().Prepare(QStringLiteral("DROP TABLE points"));
    drop.Execute();
    EXPECT_ANY_THROW(scheme->Insert());
    // The objects must go back as well as the table: a key left in memory would point to a row
    // that was rolled back.
    EXPECT_EQ(scheme->GetKey(), 0u);
    EXPECT_EQ(scheme->GetForeignKey(), 0);
    EXPECT_EQ(scheme->GetItem(0)->GetPointsId(), 0u);
    EXPECT_EQ(RowCount("p_scheme"), 0);
    EXPECT_TRUE(AuditLines().isEmpty());
}

TEST_F(PointsSchemeTest, PointsByRank)
{
    auto scheme = NewScheme(QStringLiteral("Ten"), {50, 45, 40, 35, 30, 25, 20, 15, 10, 5});
    // The ranks run from 1 to 10 here; any rank without an item, including 0 and negative ones,
    // gives 0 points and no error.
    const std::pair<int32_t, uint32_t> cases[] = {{1, 50}, {2, 45}, {10, 5}, {11, 0}, {0, 0}, {-1, 0}};
    for (const auto &[rank, points] : cases)
        EXPECT_EQ(scheme->GetPointsForRank(rank), points) << rank;

    // Two items of one rank: the first in the list counts.
    scheme->AddItem(2, 99);
    EXPECT_EQ(scheme->GetPointsForRank(2), 45u);
    // FindSameRank compares against another item, so the probe needs a rank but no points and no
    // stored row.
    TQOR_PointItem probe(*engine_);
    probe.SetRank(2);
    EXPECT_EQ(scheme->Items().FindSameRank(probe)->GetPoints(), 45u);
    probe.SetRank(12);
    EXPECT_EQ(scheme->Items().FindSameRank(probe), nullptr);
}

// The expected order is 0 where the last item has fewer points than the first, 1 where it has as
// many or more, which includes a single item, and 3 for a scheme without items. The most points
// may stand anywhere: {3, 9, 1} gives 9.
TEST_F(PointsSchemeTest, TheOrderOfASchemeAndItsMostPoints)
{
    struct Case {
        std::initializer_list<uint32_t> points;
        uint8_t order;
        uint32_t most;
    };
    const Case cases[] = {
        {{25, 20, 15}, 0, 25}, {{1, 2, 3}, 1, 3}, {{5, 5}, 1, 5}, {{}, 3, 0}, {{7}, 1, 7}, {{3, 9, 1}, 0, 9},
    };
    for (const Case &c : cases) {
        auto scheme = NewScheme(QString(), c.points);
        EXPECT_EQ(scheme->GetOrder(), c.order) << c.points.size();
        EXPECT_EQ(scheme->GetMaxPoints(), c.most) << c.points.size();
    }
}

TEST_F(PointsSchemeTest, TheListSortsByNameAndFindsByKeyAndName)
{
    // The schemes are freed as soon as they are inserted, so the list can only get them from the
    // table. "A" is stored before "a", which fixes the order of these two equal names.
    for (const char *name : {"b", "A", "ab", "a", "Cup"})
        NewScheme(QString::fromLatin1(name), {1})->Insert();
    TQOR_P_SchemeList list(*engine_);
    list.Load();
    QStringList names;
    for (int i = 0; i < list.Count(); ++i)
        names << list.Get(i)->GetPointName();
    // Letter case ignored, equal names in stored order, a prefix first.
    EXPECT_EQ(names, (QStringList{"A", "a", "ab", "b", "Cup"}));

    const uint32_t cupKey = list.Get(4)->GetKey();
    EXPECT_EQ(list.FindByKey(cupKey)->GetPointName(), QStringLiteral("Cup"));
    EXPECT_TRUE(list.Contains(cupKey));
    EXPECT_EQ(list.GetNameByKey(cupKey), QStringLiteral("Cup"));
    EXPECT_EQ(list.GetNameByKey(9999), QString());
    EXPECT_FALSE(list.Contains(9999));

    TQOR_P_Scheme probe(*engine_);
    probe.SetPointName(QStringLiteral("ab"));
    // The search by name is exact, although the sorting ignores case: "ab" is found at index 2,
    // while "AB" finds nothing.
    EXPECT_EQ(list.FindByName(probe), list.Get(2));
    probe.SetPointName(QStringLiteral("AB"));
    EXPECT_EQ(list.FindByName(probe), nullptr);

    // Key 0 finds nothing, not even a scheme that has not been stored.
    list.Add(std::make_unique<TQOR_P_Scheme>(*engine_), false);
    EXPECT_EQ(list.Get(5)->GetKey(), 0u);
    EXPECT_EQ(list.FindByKey(0), nullptr);
    EXPECT_FALSE(list.Contains(0));

    // Takes the scheme out of the list only; the table still holds all five rows afterwards.
    EXPECT_TRUE(list.RemoveByKey(cupKey));
    EXPECT_EQ(list.FindByKey(cupKey), nullptr);
    EXPECT_EQ(RowCount("p_scheme"), 5);
}

TEST_F(PointsSchemeTest, FilterAndCopy)
{
    auto scheme = NewScheme(QStringLiteral("Straße Cup"), {3});
    scheme->SetPointDescription(QStringLiteral("Winter series"));
    scheme->SetSyncKey(5);
    // The filter looks at name and description, ignores case and lets everything pass when empty.
    // "STRASSE" does not match because ß is not expanded to ss, while "STRAßE" differs in case
    // alone.
    const std::pair<const char *, bool> cases[] = {
        {"", true}, {"cup", true}, {"STRASSE", false}, {"STRAßE", true}, {"straße", true}, {"winter", true}, {"summer", false}};
    for (const auto &[text, matches] : cases)
        EXPECT_EQ(scheme->MatchesFilter(QString::fromUtf8(text)), matches) << text;

    TQOR_P_Scheme copy(*engine_);
    // AssignFrom takes over name, description and sync key but no items, so a caller who wants the
    // points as well has to copy them separately.
    copy.AssignFrom(*scheme);
    EXPECT_EQ(copy.GetPointName(), scheme->GetPointName());
    EXPECT_EQ(copy.GetPointDescription(), scheme->GetPointDescription());
    EXPECT_EQ(copy.GetSyncKey(), 5);
    EXPECT_EQ(copy.GetItemCount(), 0);

    TQOR_PointItem item(*engine_);
    item.SetPointsId(4);
    TQOR_PointItem other(*engine_);
    other.SetRank(2);
    other.SetPoints(18);
    other.SetPointsId(9);
    // Rank and points are taken over, but the item keeps its own points id 4 instead of 9, so
    // copying values never moves it to another scheme.
    item.AssignFrom(other);
    EXPECT_EQ(item.GetRank(), 2);
    EXPECT_EQ(item.GetPoints(), 18u);
    EXPECT_EQ(item.GetPointsId(), 4u);
}

TEST(DriverPoints, SixteenBitValues)
{
    TQOR_Points points;
    points.AddPoints(1);
    points.AddPoints(-1);
    points.AddPoints(1);
    points.AddPoints(int16_t(-1)); // 65535 added to 1 wraps to 0
    EXPECT_EQ(points.GetAttendance(), 0);
    points.AddPoints(10);
    points.SetListPoints(65530, 3);
    // The sum is 16 bits wide too: 65530 list points and 10 from AddPoints make 65540, and 65540 -
    // 65536 leaves 4.
    EXPECT_EQ(points.GetSum(), 4);
    EXPECT_EQ(points.GetListRank(), 3);
    points.SetFourth(8);
    // Attendance stands at 10 at this point, and list points, list rank and the fourth value are
    // set, so each zero below comes from Reset.
    points.Reset();
    EXPECT_EQ(points.GetAttendance(), 0);
    EXPECT_EQ(points.GetListPoints(), 0);
    EXPECT_EQ(points.GetListRank(), 0);
    EXPECT_EQ(points.GetFourth(), 0);
}

} // namespace
