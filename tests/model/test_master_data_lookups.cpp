/*
 * Checks name comparison and the lookups of the master data lists. Rows are stored through the
 * engine fixture first, then a master data object on the same engine loads its lists, and the
 * lookups must lead from id to name and from name or sync key back to the id. Id 0 stands for
 * "nothing found" throughout. The last test covers the one lookup here that may also add a row.
 */
#include "model/MasterData.h"

#include "common/Routines.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

namespace {

// Blanks inside a name count, so two spaces differ from one. Case is folded letter by letter: Ü
// equals ü, but ß is not expanded to SS.
TEST(NamesEqual, BlanksAtTheEndsAndLetterCaseDoNotCount)
{
    struct Case {
        const char16_t *first;
        const char16_t *second;
        bool equal;
    };
    const Case cases[] = {
        {u"Müller", u" MÜLLER ", true}, {u"\tRC Nord", u"rc nord", true}, {u"Strauß", u"STRAUß", true},
        {u"Strauß", u"STRAUSS", false}, {u"RC  Nord", u"RC Nord", false}, {u"", u"  ", true},
        {u"Ölpe", u"Olpe", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NamesEqual(QString::fromUtf16(c.first), QString::fromUtf16(c.second)), c.equal)
            << QString::fromUtf16(c.first).toStdString() << " / " << QString::fromUtf16(c.second).toStdString();
}

using MasterDataLookupTest = TEngineFixture;

TEST_F(MasterDataLookupTest, NamesKeysAndSyncKeysOfTheLoadedLists)
{
    const uint32_t block = Store<TQOR_Block>([](TQOR_Block &b) { b.SetName(QStringLiteral("Verband Süd")); b.SetSyncKey(71); });
    const uint32_t host = Store<TQOR_Host>([](TQOR_Host &h) { h.SetName(QStringLiteral("MSC Öhringen")); h.SetSyncKey(72); });
    // The track refers to its host by id, so the host has to be stored first.
    const uint32_t track = Store<TQOR_Track>([host](TQOR_Track &t) {
        t.SetHostId(host);
        t.SetTrackName(QStringLiteral("Große Runde"));
        t.SetSyncKey(73);
    });
    const uint32_t rule = Store<TQOR_Rule>([](TQOR_Rule &r) { r.SetRuleName(QStringLiteral("EFRA 1:8")); r.SetSyncKey(74); });
    const uint32_t set = Store<TQOR_TransponderSet>([](TQOR_TransponderSet &s) {
        s.SetSetName(QStringLiteral("Leihsatz"));
        s.SetSyncKey(75);
    });
    const uint32_t serie = Store<TQOR_TransponderSerie>([set](TQOR_TransponderSerie &s) {
        s.SetSetId(set);
        s.SetName(QStringLiteral("Blau"));
        s.SetSyncKey(76);
    });

    TCore_MasterData data(*engine_);
    // Must come after the rows are stored, as the lookups below work on the loaded lists.
    data.LoadAll();

    EXPECT_EQ(data.GetBlockName(block), QStringLiteral("Verband Süd"));
    EXPECT_EQ(data.GetHostName(host), QStringLiteral("MSC Öhringen"));
    EXPECT_EQ(data.GetRuleName(rule), QStringLiteral("EFRA 1:8"));
    EXPECT_EQ(data.GetTransponderSetName(set), QStringLiteral("Leihsatz"));
    // Id 0 and an id that no row has both give an empty name instead of failing.
    EXPECT_EQ(data.GetRuleName(0), QString());
    EXPECT_EQ(data.GetHostName(host + 100), QString());

    EXPECT_EQ(data.FindHostByName(QStringLiteral(" msc ÖHRINGEN ")), host);
    // ß against SS is no match, so the result is 0 although the track exists.
    EXPECT_EQ(data.FindTrackByName(QStringLiteral("GROSSE RUNDE")), 0u);
    EXPECT_EQ(data.FindTrackByName(QStringLiteral("große runde")), track);
    EXPECT_EQ(data.FindRuleByName(QStringLiteral("efra 1:8")), rule);
    EXPECT_EQ(data.FindTransponderSetByName(QStringLiteral("LEIHSATZ")), set);
    EXPECT_EQ(data.FindSerieByName(QStringLiteral("blau")), serie);
    // A blank name finds nothing.
    EXPECT_EQ(data.FindRuleByName(QStringLiteral("  ")), 0u);

    EXPECT_EQ(data.FindBlockBySyncKey(71), block);
    EXPECT_EQ(data.FindHostBySyncKey(72), host);
    EXPECT_EQ(data.FindTrackBySyncKey(73), track);
    EXPECT_EQ(data.FindRuleBySyncKey(74), rule);
    EXPECT_EQ(data.FindTransponderSetBySyncKey(75), set);
    EXPECT_EQ(data.FindSerieBySyncKey(76), serie);
    EXPECT_EQ(data.FindRuleBySyncKey(0), 0u);
    EXPECT_EQ(data.FindHostBySyncKey(99), 0u);
}

TEST_F(MasterDataLookupTest, FindOrCreateBlockStoresANewBlockOnlyWhenAsked)
{
    TCore_MasterData data(*engine_);
    data.LoadAll();
    EXPECT_EQ(data.FindOrCreateBlock(QStringLiteral("DMC"), false), 0u);
    // A blank name is refused even when creation is asked for.
    EXPECT_EQ(data.FindOrCreateBlock(QStringLiteral(" "), true), 0u);
    const uint32_t created = data.FindOrCreateBlock(QStringLiteral("DMC"), true);
    ASSERT_NE(created, 0u);
    // Reads the table itself, which shows that the block was stored and not merely added to the
    // list.
    EXPECT_EQ(Stored(QStringLiteral("association"), created, QStringLiteral("name")), QStringLiteral("DMC"));
    // The new block is found at once, without another LoadAll, and the count stays at 1.
    EXPECT_EQ(data.FindOrCreateBlock(QStringLiteral(" dmc"), true), created);
    EXPECT_EQ(data.Blocks().Count(), 1);
}

} // namespace
