/*
 * Runs transponder sets, their series and their transponders through storing, loading, lookup,
 * merging and deletion on the fixture's engine. All tests but the merge test start from StoreSet,
 * which inserts a set, then each series, then that series' transponders, and hands back the object
 * in memory. From there a test either works on that object, or reads the rows through a second
 * path (Stored, Rows or a new TCore_MasterData) to see what reached the database. Memory and rows
 * can therefore differ on purpose, as in the update and reload tests.
 */
#include "model/Transponder.h"
#include "model/MasterData.h"

#include "database/BaseObject.h"
#include "race/TxManager.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

namespace {

class TransponderTest : public TEngineFixture {
protected:
    // A stored set with one series per entry; each series holds transponders
    // of the given positions, codes "<series><position>" and car numbers
    // 10 x position.
    TQOR_TransponderSet &StoreSet(const QString &name, const QList<QList<int>> &series)
    {
        // Each level is inserted before its children are attached, because the children's set and
        // series ids are not given here and have to come from a parent that already has its key.
        auto set = std::make_unique<TQOR_TransponderSet>(*engine_);
        set->SetSetName(name);
        set->Insert();
        for (int s = 0; s < series.size(); ++s) {
            auto serie = std::make_unique<TQOR_TransponderSerie>(*engine_);
            serie->SetName(QStringLiteral("Series %1").arg(s + 1));
            // AttachSerie takes the series over and answers its index, so the moved-from pointer
            // is of no use afterwards and the object has to be fetched again from the set.
            TQOR_TransponderSerie &added = *set->GetSerie(set->AttachSerie(std::move(serie)));
            added.Insert();
            for (int position : series[s]) {
                auto transponder = std::make_unique<TQOR_Transponder>(*engine_);
                // Positions must fit into 8 bits. Position 3 in the first series gives code "13"
                // and car number 30.
                transponder->SetTxNr(static_cast<uint8_t>(position));
                transponder->SetTxNumber(QStringLiteral("%1%2").arg(s + 1).arg(position));
                transponder->SetCarNumber(static_cast<uint16_t>(10 * position));
                added.GetTransponder(added.AddTransponder(std::move(transponder)))->Insert();
            }
        }
        // The returned reference is to the set on the heap, so it stays valid when a later
        // StoreSet call makes the vector grow.
        sets_.push_back(std::move(set));
        return *sets_.back();
    }

    int Rows(const char *table)
    {
        TQueryGuard query(*engine_);
        // A table name cannot be bound as a parameter, so it is quoted into the text. COUNT(*)
        // yields one row even for an empty table, which is why the first field is read without a
        // check.
        query->SetSQL(QStringLiteral("SELECT COUNT(*) FROM ") + QuoteIdentifier(QString::fromLatin1(table)));
        query->Open();
        return static_cast<int>(query->FieldInt(0));
    }

    std::vector<std::unique_ptr<TQOR_TransponderSet>> sets_;
};

TEST_F(TransponderTest, SetsLoadWithSeriesAndTranspondersInOrderAndWriteNoAuditLines)
{
    // Both orders differ from the expected ones: positions go in as 3, 1, 2, and "rental" is
    // stored before "Club", so a load in order of insertion would fail.
    StoreSet(QStringLiteral("rental"), {{3, 1, 2}});
    StoreSet(QStringLiteral("Club"), {{5}, {}});
    TCore_MasterData masterData(*engine_);
    masterData.LoadAll();
    const TQOR_TransponderSetList &sets = masterData.TransponderSets();
    ASSERT_EQ(sets.Count(), 2);
    EXPECT_EQ(sets.Get(0)->GetSetName(), QStringLiteral("Club"));
    const TQOR_TransponderSet &rental = *sets.Get(1);
    ASSERT_EQ(rental.GetSerieCount(), 1);
    const TQOR_TransponderSerie &serie = *rental.GetSerie(0);
    ASSERT_EQ(serie.GetTransponderCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const TQOR_Transponder &t = *serie.GetTransponder(i);
        EXPECT_EQ(t.GetTxNr(), i + 1);
        EXPECT_EQ(t.GetTxNumber(), QStringLiteral("1%1").arg(i + 1));
        EXPECT_EQ(t.GetCarNumber(), 10 * (i + 1));
        EXPECT_EQ(t.GetSetId(), rental.GetKey());
        EXPECT_EQ(t.GetSerieId(), serie.GetKey());
    }
    EXPECT_EQ(serie.GetTransponder(3), nullptr);
    EXPECT_EQ(sets.FindSerie(serie.GetKey()), &serie);
    EXPECT_EQ(sets.FindSerie(999), nullptr);
    EXPECT_TRUE(rental.ContainsTransponderNumber(QStringLiteral("12")));
    // Transponder numbers are compared exactly, blanks included, whereas series names are trimmed
    // before they are compared.
    EXPECT_FALSE(rental.ContainsTransponderNumber(QStringLiteral("12 ")));
    EXPECT_TRUE(LoadEntities<TEventLog>(*engine_).empty());
}

TEST_F(TransponderTest, UpdateRewritesTheColumnsAndKeepsTheForeignKey)
{
    TQOR_TransponderSet &set = StoreSet(QStringLiteral("Club"), {{1}});
    TQOR_Transponder &transponder = *set.GetSerie(0)->GetTransponder(0);
    // The column is read before the change, because Update must leave it as it was although
    // SetForeignKey alters the object.
    const QString fKey = Stored(QStringLiteral("transponder"), transponder.GetKey(), QStringLiteral("f_key"));
    transponder.SetTxNumber(QStringLiteral("4711"));
    transponder.SetCarNumber(7);
    transponder.SetForeignKey(1);
    ASSERT_TRUE(transponder.Update());
    EXPECT_EQ(Stored(QStringLiteral("transponder"), transponder.GetKey(), QStringLiteral("tx_number")), QStringLiteral("4711"));
    EXPECT_EQ(Stored(QStringLiteral("transponder"), transponder.GetKey(), QStringLiteral("car_number")), QStringLiteral("7"));
    EXPECT_EQ(Stored(QStringLiteral("transponder"), transponder.GetKey(), QStringLiteral("f_key")), fKey);
}

TEST_F(TransponderTest, NewSeriesAreNamedByThePatternWithTheirOrdinal)
{
    // The two series present make the next ordinal 3. Each case adds one more series, so the
    // expected numbers depend on the order of the cases.
    TQOR_TransponderSet &set = StoreSet(QStringLiteral("Club"), {{}, {}});
    struct Case {
        const char *pattern;
        const char *expected;
    } cases[] = {
        {"Series %d", "Series 3"},
        {"100% series %d", "100% series 4"},
        // A pattern that does not fit its one argument still names the series.
        {"Series %s of %d", "Series 5 of "},
        {"Series", "Series"},
    };
    // The ordinal goes to the first placeholder and a second one comes out empty, hence "Series 5
    // of ". The percent sign in "100% series" stays plain text.
    for (const Case &c : cases) {
        const int index = set.AddSerie(std::make_unique<TQOR_TransponderSerie>(*engine_), QString::fromUtf8(c.pattern));
        ASSERT_GE(index, 0);
        EXPECT_EQ(set.GetSerie(index)->GetName(), QString::fromUtf8(c.expected));
        EXPECT_EQ(set.GetSerie(index)->GetSetId(), set.GetKey());
    }
    EXPECT_EQ(set.AddSerie(nullptr, QStringLiteral("x")), -1);
    EXPECT_EQ(set.AttachSerie(nullptr), -1);
}

TEST_F(TransponderTest, SeriesAreFoundByTrimmedNameAndSyncKey)
{
    TQOR_TransponderSet &set = StoreSet(QStringLiteral("Club"), {{}, {}});
    // The sync key is set in memory without an update, so the lookups below have to search the
    // set's own series, not the table.
    set.GetSerie(1)->SetSyncKey(44);
    EXPECT_TRUE(set.HasSerieNamed(QStringLiteral("  Series 2 ")));
    EXPECT_FALSE(set.HasSerieNamed(QStringLiteral("series 2")));
    EXPECT_EQ(set.FindSerieKeyByName(QStringLiteral("Series 1 ")), set.GetSerie(0)->GetKey());
    // Key 0 is the answer for "not found".
    EXPECT_EQ(set.FindSerieKeyByName(QStringLiteral("Series 9")), 0u);
    EXPECT_TRUE(set.HasSerieWithSyncKey(44));
    EXPECT_EQ(set.FindSerieKeyBySyncKey(44), set.GetSerie(1)->GetKey());
    EXPECT_EQ(set.FindSerieKeyBySyncKey(45), 0u);
    // An empty filter lets the set pass; otherwise part of the name is enough, in either case:
    // "LU" is found in "Club".
    EXPECT_TRUE(set.MatchesFilter(QString()));
    EXPECT_TRUE(set.MatchesFilter(QStringLiteral("LU")));
    EXPECT_FALSE(set.MatchesFilter(QStringLiteral("x")));
}

TEST_F(TransponderTest, DeletingAllSeriesAndTheSetLeavesNoRows)
{
    TQOR_TransponderSet &set = StoreSet(QStringLiteral("Club"), {{1, 2}, {3}});
    // The second set has one series and one transponder, so the count of 1 in each table shows
    // that the deletion stayed within the first set.
    StoreSet(QStringLiteral("Other"), {{1}});
    set.DeleteAllSeries();
    ASSERT_TRUE(set.Delete());
    EXPECT_EQ(set.GetSerieCount(), 0);
    EXPECT_EQ(Rows("transponder_set"), 1);
    EXPECT_EQ(Rows("transponder_serie"), 1);
    EXPECT_EQ(Rows("transponder"), 1);
}

TEST_F(TransponderTest, ReloadOfASetWhoseRowIsGoneKeepsItsNameAndReloadsItsSeries)
{
    TQOR_TransponderSet &set = StoreSet(QStringLiteral("Club"), {{1}});
    // A second object with the same key changes the row behind the back of the first, which keeps
    // the old name until it is reloaded.
    TQOR_TransponderSet stored(*engine_);
    stored.SetKey(set.GetKey());
    stored.SetSetName(QStringLiteral("Renamed"));
    ASSERT_TRUE(stored.Update());
    set.Reload();
    EXPECT_EQ(set.GetSetName(), QStringLiteral("Renamed"));

    // This object was given no series, and deleting it leaves those of the set in their table.
    // Reload finds no set row and keeps the name, but still reads the series with its transponder.
    ASSERT_TRUE(stored.Delete());
    set.SetSetName(QStringLiteral("In memory"));
    set.Reload();
    EXPECT_EQ(set.GetSetName(), QStringLiteral("In memory"));
    EXPECT_EQ(set.GetSerieCount(), 1);
    EXPECT_EQ(set.GetSerie(0)->GetTransponderCount(), 1);
}

TEST_F(TransponderTest, TheTransponderManagerAnswersCarNumbersOfTheActiveSet)
{
    TQOR_TransponderSet &set = StoreSet(QStringLiteral("Club"), {{1, 2}, {2}});
    // The first series' transponder "12" stands for no car: the search goes on.
    set.GetSerie(0)->GetTransponder(1)->SetCarNumber(0);
    // This transponder had code "22" and car number 20. With the code "12" it becomes the second
    // match, so the search must pass the first one and answer 20.
    set.GetSerie(1)->GetTransponder(0)->SetTxNumber(QStringLiteral("12"));
    TCore_TxManager manager;
    // Without an active set the answer is 0, the same as for an unknown code.
    EXPECT_EQ(manager.FindTransponderNumber(QStringLiteral("11")), 0);
    manager.SetTransponderSet(&set);
    struct Case {
        const char *code;
        int carNumber;
    } cases[] = {{"11", 10}, {"12", 20}, {"99", 0}, {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(manager.FindTransponderNumber(QString::fromLatin1(c.code)), c.carNumber) << c.code;
    manager.SetTransponderSet(nullptr);
    EXPECT_EQ(manager.GetTransponderSetKey(), 0u);
}

TEST_F(TransponderTest, MergeCopiesTheImportedValuesEmptyOnesIncluded)
{
    TQOR_Transponder imported(*engine_);
    imported.SetSyncKey(9);
    imported.SetSetId(2);
    imported.SetSerieId(3);
    imported.SetTxNr(4);
    imported.SetCarNumber(5);
    TQOR_Transponder transponder(*engine_);
    // The imported transponder has no number, so this value has to be gone after the merge: an
    // empty import is not skipped.
    transponder.SetTxNumber(QStringLiteral("123"));
    transponder.MergeFrom(imported);
    EXPECT_EQ(transponder.GetSyncKey(), 9);
    EXPECT_EQ(transponder.GetSetId(), 2u);
    EXPECT_EQ(transponder.GetSerieId(), 3u);
    EXPECT_EQ(transponder.GetTxNr(), 4);
    EXPECT_EQ(transponder.GetTxNumber(), QString());
    EXPECT_EQ(transponder.GetCarNumber(), 5);
}

} // namespace
