// The section mapping of an archive import: the display names of an archive
// section and of the stored section mapped to it, and the mapping list.

#include "exchange/ImportItem.h"
#include "model/Parameter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The archive's section "Open" (OP), mapped to the stored "Local Open" (LO).
TImportItem MappedOpen()
{
    // Key, name and code differ between source and target, so a display that mixes up the two
    // sides cannot pass.
    TImportItem item;
    item.SourceKey = 12;
    item.Name = QStringLiteral("Open");
    item.Code = QStringLiteral("OP");
    item.SetTarget(5, QStringLiteral("Local Open"), QStringLiteral("LO"));
    return item;
}

} // namespace

// Setting 1 shows the name, 2 the code, 3 the name and then the code, 4 the code and then the
// name. Prefix and suffix enclose only the second part of 3 and 4.
TEST(ImportItemDisplay, EverySettingForSourceAndTarget)
{
    struct Case {
        int mode;
        const char *prefix;
        const char *suffix;
        const char *source;
        const char *target;
    };
    // Two blanks always stand between the parts, and the prefix adds its own: with " (" and ") "
    // setting 4 gives "OP", two blanks, " (", "Open" and ") ", so three blanks in a row. Settings
    // outside 1 to 4 give a marker for the source but nothing for the target.
    const Case cases[] = {
        {1, "[", "]", "Open", "Local Open"},
        {2, "[", "]", "OP", "LO"},
        {3, "[", "]", "Open  [OP]", "Local Open  [LO]"},
        {4, "[", "]", "OP  [Open]", "LO  [Local Open]"},
        {3, "", "", "Open  OP", "Local Open  LO"},
        {4, " (", ") ", "OP   (Open) ", "LO   (Local Open) "},
        {0, "[", "]", "< ! >", ""},
        {5, "[", "]", "< ! >", ""},
        {255, "[", "]", "< ! >", ""},
    };
    const TImportItem item = MappedOpen();
    for (const Case &c : cases) {
        const QString prefix = QString::fromUtf8(c.prefix);
        const QString suffix = QString::fromUtf8(c.suffix);
        const auto mode = static_cast<uint8_t>(c.mode);
        // The message prints the int from the table; a uint8_t would be written as a character.
        EXPECT_EQ(item.GetSourceDisplayName(mode, prefix, suffix), QString::fromUtf8(c.source)) << "setting " << c.mode;
        EXPECT_EQ(item.GetTargetDisplayName(mode, prefix, suffix), QString::fromUtf8(c.target)) << "setting " << c.mode;
    }
}

TEST(ImportItemDisplay, FollowsTheProgramSettings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TImportItem item = MappedOpen();

    // A fresh settings object already gives setting 4 with square brackets, before any file is
    // loaded.
    TCore_Parameter settings(dir.path());
    EXPECT_EQ(item.GetSourceDisplayName(settings), QStringLiteral("OP  [Open]"));
    EXPECT_EQ(item.GetTargetDisplayName(settings), QStringLiteral("LO  [Local Open]"));
    settings.DisplaySection = 3;
    EXPECT_EQ(item.GetSourceDisplayName(settings), QStringLiteral("Open  [OP]"));
    settings.DisplaySection = 1;
    EXPECT_EQ(item.GetSourceDisplayName(settings), QStringLiteral("Open"));
    EXPECT_EQ(item.GetTargetDisplayName(settings), QStringLiteral("Local Open"));

    // The setting, prefix and suffix as an organiser stored them.
    const QString fileName = dir.path() + QStringLiteral("/parameter.ini");
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Display]\r\nSection=3\r\nCodePrefix=<\r\nCodeSuffix=>\r\n");
    file.close();
    // The object still holds setting 1 from above, so both the 3 and the angle brackets can only
    // come from the file.
    settings.LoadFromFile(fileName);
    EXPECT_EQ(item.GetSourceDisplayName(settings), QStringLiteral("Open  <OP>"));
    EXPECT_EQ(item.GetTargetDisplayName(settings), QStringLiteral("Local Open  <LO>"));
}

TEST(ImportItemDisplay, UnmappedTargetIsEmptyInEverySetting)
{
    // A target name left over from an earlier choice does not show once the
    // key is back to none.
    TImportItem item = MappedOpen();
    // Only the key is reset; the name and code of the target stay filled, which shows that the
    // display goes by the key.
    item.TargetKey = 0;
    // Runs through the four settings and one unknown value on each side of them.
    for (uint8_t mode = 0; mode <= 5; ++mode) {
        EXPECT_EQ(item.GetTargetDisplayName(mode, QStringLiteral("["), QStringLiteral("]")), QString())
            << "setting " << int(mode);
        EXPECT_FALSE(item.GetSourceDisplayName(mode, QStringLiteral("["), QStringLiteral("]")).isEmpty());
    }
}

TEST(ImportItem, ClearEmptiesEveryField)
{
    TImportItem item = MappedOpen();
    item.Matched = true;
    item.Clear();
    EXPECT_EQ(item.SourceKey, 0);
    EXPECT_TRUE(item.Name.isEmpty() && item.Code.isEmpty());
    EXPECT_EQ(item.TargetKey, 0u);
    EXPECT_TRUE(item.TargetName.isEmpty() && item.TargetCode.isEmpty());
    EXPECT_FALSE(item.Matched);
    // The source is put together even from empty fields: no code, two blanks, then the brackets
    // around no name. The target gives nothing, since its key is 0.
    EXPECT_EQ(item.GetSourceDisplayName(4, QStringLiteral("["), QStringLiteral("]")), QStringLiteral("  []"));
    EXPECT_EQ(item.GetTargetDisplayName(4, QStringLiteral("["), QStringLiteral("]")), QString());
}

TEST(ImportItemList, OwnsAddedItemsAndAnswersNoneOutOfRange)
{
    TImportItemList list;
    // A null pointer is turned away and leaves no empty slot behind, so the count stays 0.
    EXPECT_EQ(list.Add(std::unique_ptr<TImportItem>()), nullptr);
    EXPECT_EQ(list.Count(), 0);

    auto own = std::make_unique<TImportItem>(MappedOpen());
    // Taken before the move, after which own is null. The list must hand back this same object,
    // not a copy.
    TImportItem *raw = own.get();
    EXPECT_EQ(list.Add(std::move(own)), raw);
    list.Add(20, QStringLiteral("Nitro"), QStringLiteral("N"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0), raw);
    EXPECT_EQ(list.GetItem(1)->SourceKey, 20);
    EXPECT_EQ(list.GetItem(list.Count()), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);

    EXPECT_EQ(list.FindBySourceKey(12), raw);
    EXPECT_EQ(list.FindBySourceKey(13), nullptr);
    EXPECT_EQ(list.FindBySourceKey(0), nullptr);

    // The list owned the items, so raw must not be followed after this.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_EQ(list.FindBySourceKey(12), nullptr);
}

TEST(ImportItemList, HasTargetAsItemsAreMapped)
{
    // Each step maps one more item; HasTarget(0) holds while one is unmapped.
    struct Step {
        int index;        // item to map (-1: none yet)
        uint32_t target;  // its stored section
        bool hasNone;     // HasTarget(0)
        bool has5;
        bool has7;
    };
    // The steps build on each other. After the fourth the targets are 5, 7 and 5, so none is
    // unmapped and one section may serve two items. The last step takes 7 away again, which brings
    // back HasTarget(0) and ends HasTarget(7).
    const Step steps[] = {
        {-1, 0, true, false, false},
        {0, 5, true, true, false},
        {1, 7, true, true, true},
        {2, 5, false, true, true},
        {1, 0, true, true, false},
    };
    TImportItemList list;
    EXPECT_FALSE(list.HasTarget(0)) << "an empty list has no unmapped item";
    list.Add(1, QStringLiteral("Open"), QStringLiteral("OP"));
    list.Add(2, QStringLiteral("Promo"), QStringLiteral("PR"));
    list.Add(3, QStringLiteral("Electro"), QStringLiteral("E"));
    for (const Step &s : steps) {
        // The first step maps nothing and checks the freshly added items, which start without a
        // target.
        if (s.index >= 0)
            list.GetItem(s.index)->TargetKey = s.target;
        EXPECT_EQ(list.HasTarget(0), s.hasNone) << "after mapping item " << s.index;
        EXPECT_EQ(list.HasTarget(5), s.has5) << "after mapping item " << s.index;
        EXPECT_EQ(list.HasTarget(7), s.has7) << "after mapping item " << s.index;
        EXPECT_FALSE(list.HasTarget(6));
    }
}
