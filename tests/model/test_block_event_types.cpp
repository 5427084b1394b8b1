/*
 * Stores associations and their event types, reads them back through the block list or the master
 * data, and checks what the blocks then hold. An event type refers to its association by key, so a
 * block has to be stored before the types that belong to it. Loading puts the types under their
 * blocks, and the name search and the clearing of sync keys then work on those loaded lists.
 */
#include "model/Block.h"
#include "model/EventType.h"
#include "model/MasterData.h"

#include "database/BaseObject.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

namespace {

class BlockEventTypeTest : public TEngineFixture {
protected:
    uint32_t StoreBlock(const QString &initial)
    {
        TQOR_Block block(*engine_);
        block.SetInitial(initial);
        return block.Insert();
    }

    // An association key of 0 stores a type that belongs to no block. A sync key of 0 is also the
    // value that clearing leaves behind.
    uint32_t StoreEventType(uint32_t association, const QString &name, int32_t syncKey = 0)
    {
        TQOR_EventType type(*engine_);
        type.SetAssociationId(association);
        type.SetName(name);
        type.SetSyncKey(syncKey);
        return type.Insert();
    }

    static QStringList TypeNames(const TQOR_Block &block)
    {
        QStringList names;
        for (int i = 0; i < block.GetEventTypeCount(); ++i)
            names << block.GetEventType(i)->GetName();
        return names;
    }
};

TEST_F(BlockEventTypeTest, AssociationsLoadWithTheirOwnEventTypesInTheMasterData)
{
    const uint32_t dmc = StoreBlock(QStringLiteral("DMC"));
    const uint32_t efra = StoreBlock(QStringLiteral("EFRA"));
    StoreBlock(QStringLiteral("BRCA"));
    StoreEventType(efra, QStringLiteral("Euro"));
    StoreEventType(dmc, QStringLiteral("Sportkreis"));
    StoreEventType(dmc, QStringLiteral("Deutsche Meisterschaft"));
    StoreEventType(0, QStringLiteral("Of nobody"));

    TCore_MasterData master(*engine_);
    master.LoadAll();
    const TQOR_BlockList &blocks = master.Blocks();
    ASSERT_EQ(blocks.Count(), 3);
    struct Case {
        const char *initial;
        QStringList types;
    };
    // The blocks come back by initial, not in the order stored (DMC, EFRA, BRCA), while the types
    // of DMC keep their stored order. "Of nobody" has association 0 and so appears under no block.
    const Case cases[] = {
        {"BRCA", {}},
        {"DMC", {"Sportkreis", "Deutsche Meisterschaft"}},
        {"EFRA", {"Euro"}},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i]->GetInitial(), QString::fromLatin1(cases[i].initial));
        EXPECT_EQ(TypeNames(*blocks[i]), cases[i].types) << cases[i].initial;
        // One past the end and -1 both give null. BRCA has no types, so index 0 is already past
        // its end.
        EXPECT_EQ(blocks[i]->GetEventType(blocks[i]->GetEventTypeCount()), nullptr);
        EXPECT_EQ(blocks[i]->GetEventType(-1), nullptr);
    }
    // Loading writes no audit line: only the seven stores did.
    EXPECT_EQ(AuditLines().size(), 7);
}

TEST_F(BlockEventTypeTest, EventTypesAreFoundByNameWithUmlautsAndLettersUpperCased)
{
    const uint32_t key = StoreBlock(QStringLiteral("DMC"));
    StoreEventType(key, QStringLiteral("Läufe"));
    StoreEventType(key, QStringLiteral("Endlauf"));
    StoreEventType(key, QStringLiteral("Café"));
    TQOR_BlockList blocks(*engine_);
    blocks.LoadAll();
    const TQOR_Block &block = *blocks[0];

    struct Case {
        const char *name;
        const char *found;
    };
    const Case cases[] = {
        {"LÄUFE", "Läufe"},
        {"läufe", "Läufe"},
        {"endlauf", "Endlauf"},
        {"CAFé", "Café"},
        // Only a to z and ä, ö, ü are upper-cased: é and É stay apart, and
        // blanks count.
        {"CAFÉ", nullptr},
        {" Endlauf", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        TQOR_EventType wanted(*engine_);
        wanted.SetName(QString::fromUtf8(c.name));
        // The wanted type has no association, yet it matches: the search goes by the name. Both
        // names are upper-cased first, so "CAFé" and "Café" both become "CAFé".
        const TQOR_EventType *found = block.FindEventTypeByName(wanted);
        EXPECT_EQ(found ? found->GetName() : QString(), QString::fromUtf8(c.found ? c.found : "")) << c.name;
    }
}

TEST_F(BlockEventTypeTest, ClearingEventTypeSyncKeysClearsThemInMemoryAndStored)
{
    const uint32_t first = StoreBlock(QStringLiteral("A"));
    const uint32_t second = StoreBlock(QStringLiteral("B"));
    const uint32_t one = StoreEventType(first, QStringLiteral("One"), 11);
    const uint32_t two = StoreEventType(second, QStringLiteral("Two"), 12);
    TQOR_BlockList blocks(*engine_);
    blocks.LoadAll();
    ASSERT_EQ(blocks[0]->GetEventType(0)->GetSyncKey(), 11);

    // One call reaches the types of both blocks and also writes the zeros to their rows.
    blocks.ClearEventTypeSyncKeys();
    EXPECT_EQ(blocks[0]->GetEventType(0)->GetSyncKey(), 0);
    EXPECT_EQ(blocks[1]->GetEventType(0)->GetSyncKey(), 0);
    EXPECT_EQ(Stored(QStringLiteral("event_type"), one, QStringLiteral("sync_key")), QStringLiteral("0"));
    EXPECT_EQ(Stored(QStringLiteral("event_type"), two, QStringLiteral("sync_key")), QStringLiteral("0"));
}

} // namespace
