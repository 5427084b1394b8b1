// The pre-match of an archive import's section mapping: each archive
// section takes the stored section of its code before the user sees the
// mapping.

#include "exchange/ImportItem.h"
#include "model/Section.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ImportItemPreMatch : public TEngineFixture {
protected:
    void SetUp() override
    {
        TEngineFixture::SetUp();
        sections = std::make_unique<TQOR_SectionList>(*engine_);
        AddSection(5, "Open", "OP");
        AddSection(7, "Promo", "PR");
        AddSection(9, "Nameless", "");
    }

    void AddSection(uint32_t key, const char *name, const char *code)
    {
        auto section = std::make_unique<TQOR_Section>(*engine_);
        section->SetKey(key);
        section->SetName(QString::fromUtf8(name));
        section->SetCode(QString::fromUtf8(code));
        sections->Add(std::move(section));
    }

    std::unique_ptr<TQOR_SectionList> sections;
};

} // namespace

TEST_F(ImportItemPreMatch, CodesMatchAsTheSectionListLooksThemUp)
{
    struct Case {
        const char *archiveCode;
        uint32_t targetKey; // 0: left unmapped
        const char *why;
    };
    const Case cases[] = {
        {"OP", 5, "same code"},
        {"op", 5, "letter case ignored"},
        {" PR ", 7, "blanks at the ends ignored"},
        {"OPX", 0, "no stored section of that code"},
        {"", 0, "an empty code is no code: the stored section without code is not taken"},
        {"  ", 0, "blanks only are no code either"},
    };
    for (const Case &c : cases) {
        TImportItemList list;
        TImportItem &item = list.Add(31, QStringLiteral("Archive"), QString::fromUtf8(c.archiveCode));
        EXPECT_EQ(list.PreMatch(*sections), c.targetKey ? 1 : 0) << c.why;
        EXPECT_EQ(item.TargetKey, c.targetKey) << c.why;
        EXPECT_EQ(item.Matched, c.targetKey != 0) << c.why;
        if (c.targetKey == 5) {
            // The stored section's own name and code, not the archive's.
            EXPECT_EQ(item.TargetName, QStringLiteral("Open")) << c.why;
            EXPECT_EQ(item.TargetCode, QStringLiteral("OP")) << c.why;
        } else if (c.targetKey == 0) {
            EXPECT_TRUE(item.TargetName.isEmpty() && item.TargetCode.isEmpty()) << c.why;
        }
        // The archive section itself is left as it was.
        EXPECT_EQ(item.SourceKey, 31);
        EXPECT_EQ(item.Code, QString::fromUtf8(c.archiveCode));
    }
}

TEST_F(ImportItemPreMatch, KeepsChosenTargetsAndGivesEachStoredSectionOnce)
{
    TImportItemList list;
    TImportItem &chosen = list.Add(1, QStringLiteral("Promo old"), QStringLiteral("PR"));
    chosen.SetTarget(5, QStringLiteral("Open"), QStringLiteral("OP")); // the user's choice stays
    TImportItem &first = list.Add(2, QStringLiteral("Open A"), QStringLiteral("OP"));
    TImportItem &second = list.Add(3, QStringLiteral("Promo"), QStringLiteral("PR"));
    TImportItem &none = list.Add(4, QStringLiteral("Electro"), QStringLiteral("E"));

    EXPECT_EQ(list.PreMatch(*sections), 1);
    EXPECT_EQ(chosen.TargetKey, 5u);
    EXPECT_FALSE(chosen.Matched);
    // Open is the target the user gave another item: the archive section of
    // its code is left for the user, so each stored section keeps one item.
    EXPECT_EQ(first.TargetKey, 0u);
    EXPECT_FALSE(first.Matched);
    EXPECT_EQ(second.TargetKey, 7u);
    EXPECT_TRUE(second.Matched);
    EXPECT_EQ(none.TargetKey, 0u);
    EXPECT_TRUE(list.HasTarget(0));

    // Running it again changes nothing.
    EXPECT_EQ(list.PreMatch(*sections), 0);
    EXPECT_EQ(second.TargetKey, 7u);
}

TEST_F(ImportItemPreMatch, EmptyListsMatchNothing)
{
    TImportItemList list;
    EXPECT_EQ(list.PreMatch(*sections), 0);
    list.Add(1, QStringLiteral("Open"), QStringLiteral("OP"));
    TQOR_SectionList none(*engine_);
    EXPECT_EQ(list.PreMatch(none), 0);
    EXPECT_EQ(list.GetItem(0)->TargetKey, 0u);
}
