/*
 * Checks the numbered heat entries with their HTML text, the list that sorts them into counted and
 * not counted, and the arrangement records. The text tests need no engine and pass null heats,
 * while the fixture tests use real heats to show that adding an entry also writes to the heat. The
 * arrangement types start from defaults, and their Insert returns 0 instead of a key.
 */
#include "model/HeatOrder.h"

#include "model/Heat.h"

#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class HeatOrderTest : public TEngineFixture {};

TEST(HeatOrderTextTest, EntriesShowTheirLabelWhenTheyHaveOne)
{
    EXPECT_EQ(TQOR_HeatOrder(3).GetHtmlText(), QStringLiteral("3"));
    EXPECT_EQ(TQOR_HeatOrder::CreateWithText(3, QStringLiteral("X")).GetHtmlText(), QStringLiteral("<b>3</b>:<i>X</i>"));
    EXPECT_EQ(TQOR_HeatOrder::CreateWithNumber(4, 12).GetHtmlText(), QStringLiteral("<b>4</b>:<i>12</i>"));
    // The label must come out letter for letter, so a percent sign in it may not act as a format
    // pattern.
    EXPECT_EQ(TQOR_HeatOrder::CreateWithText(5, QStringLiteral("%s")).GetHtmlText(), QStringLiteral("<b>5</b>:<i>%s</i>"));
}

TEST(HeatOrderTextTest, CountedHeatsAreBoldAndTheOthersInBrackets)
{
    struct TEntry {
        uint32_t number;
        int kind;
        const char *label;
    };
    struct TCase {
        std::vector<TEntry> entries;
        const char *html;
    };
    // Kind 0 is listed first in bold and kind 1 follows in brackets, whatever the order of adding:
    // 1, 2, 3 gives 1, 3 [2]. The space before the bracket stays even with no counted entry. Kind
    // 2 is not shown, so heat 5 is missing from the last text.
    const TCase cases[] = {
        {{}, ""},
        {{{1, 0, ""}}, "<b>1</b>"},
        {{{1, 0, ""}, {2, 1, ""}, {3, 0, ""}}, "<b>1</b>, <b>3</b> [2]"},
        {{{2, 1, ""}, {4, 1, ""}}, " [2, 4]"},
        {{{3, 0, "X"}}, "<b><b>3</b>:<i>X</i></b>"},
        {{{1, 0, ""}, {2, 1, "DNS"}, {4, 1, ""}, {5, 2, ""}}, "<b>1</b> [<b>2</b>:<i>DNS</i>, 4]"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.html);
        TQOR_HeatOrderList list;
        for (const TEntry &e : c.entries)
            list.AddHeatWithText(nullptr, e.number, e.kind, QString::fromLatin1(e.label));
        EXPECT_EQ(list.GetHtmlText(), QLatin1String(c.html));
    }
}

TEST_F(HeatOrderTest, AddingMarksTheDriverHeatAndIsCountedSeesOnlyCountedHeats)
{
    TQOR_Heat counted(*engine_);
    TQOR_Heat notCounted(*engine_);
    TQOR_Heat untouched(*engine_);
    // notCounted keeps its starting rank mark of 1, so each of the two marks that change does so
    // visibly.
    counted.SetRanked(0);
    untouched.SetRanked(0);

    TQOR_HeatOrderList list;
    list.AddHeat(&counted, 1, HeatOrderKind::kCounted);
    list.AddHeatWithNumber(&notCounted, 2, HeatOrderKind::kNotCounted, 7);
    // Kind 2 goes into neither list and leaves the heat's mark alone, hence the sizes of 1 and 1
    // below.
    list.AddHeat(&untouched, 3, 2);
    EXPECT_EQ(counted.GetRanked(), 1);
    EXPECT_EQ(notCounted.GetRanked(), 0);
    EXPECT_EQ(untouched.GetRanked(), 0);

    EXPECT_TRUE(list.IsCounted(1));
    EXPECT_FALSE(list.IsCounted(2));
    EXPECT_FALSE(list.IsCounted(3));
    EXPECT_EQ(list.Counted().size(), 1u);
    EXPECT_EQ(list.NotCounted().size(), 1u);
    EXPECT_EQ(list.GetHtmlText(), QStringLiteral("<b>1</b> [<b>2</b>:<i>7</i>]"));

    list.Clear();
    EXPECT_FALSE(list.IsCounted(1));
    EXPECT_TRUE(list.GetHtmlText().isEmpty());
}

TEST_F(HeatOrderTest, ArrangementsStartWithTheSeedingDefaultsAndAreNeverStored)
{
    TQOR_Arrangement arrangement(*engine_);
    EXPECT_EQ(arrangement.GetGroupCount(), 0u);
    EXPECT_EQ(arrangement.GetBlockSize(), 10u);
    EXPECT_EQ(arrangement.GetCheckMechanics(), 0);
    EXPECT_EQ(arrangement.GetCheckFrequencies(), 1);
    EXPECT_EQ(arrangement.GetBestDriverLast(), 1);
    EXPECT_EQ(arrangement.GetFurtherSwitch(), 0);
    EXPECT_EQ(arrangement.GetArrangementMode(), 5);

    arrangement.SetGroupCount(4);
    arrangement.SetArrangementMode(2);
    // Reset keeps the group count of 4; Clear further down brings back 0 and mode 5.
    arrangement.Reset();
    EXPECT_EQ(arrangement.GetGroupCount(), 4u);
    EXPECT_EQ(arrangement.Insert(), 0u);
    EXPECT_FALSE(arrangement.Update());
    EXPECT_FALSE(arrangement.Delete());
    arrangement.Clear();
    EXPECT_EQ(arrangement.GetGroupCount(), 0u);
    EXPECT_EQ(arrangement.GetArrangementMode(), 5);
}

TEST_F(HeatOrderTest, TheConflictTotalCountsModulo256)
{
    TQOR_ArrangementInfo info(*engine_);
    EXPECT_EQ(info.GetTotal(), 0);
    for (int i = 0; i < 200; ++i)
        info.IncFirst();
    for (int i = 0; i < 100; ++i)
        info.IncSecond();
    EXPECT_EQ(info.GetFrequencyConflicts(), 200);
    EXPECT_EQ(info.GetMechanicConflicts(), 100);
    // 200 + 100 = 300, and 300 - 256 = 44; the two single counters are not reduced by this.
    EXPECT_EQ(info.GetTotal(), 44);
    EXPECT_EQ(info.Insert(), 0u);
    info.SetValue(-5);
    info.Clear();
    EXPECT_EQ(info.GetTotal(), 0);
    EXPECT_EQ(info.GetValue(), 0);
}

} // namespace
