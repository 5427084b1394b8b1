/*
 * Checks how a comma-separated start order turns grid positions into start slots, and how a list
 * of start orders is loaded from an INI file. The first test works on a text in memory; the second
 * writes a file into a temporary folder and loads it through TQOR_StartOrderList.
 */
#include "model/StartOrder.h"

#include "common/IniFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(StartOrderTest, GridPositionsGiveTheirStartSlots)
{
    TQOR_StartOrder order;
    // Blanks around entries are trimmed and the empty entries at the end dropped, which leaves
    // five.
    order.SetOrderText(QStringLiteral(" 3, 1 ,x,5, 2,,"));
    EXPECT_EQ(order.GetPositions(), (QStringList{"3", "1", "x", "5", "2"}));
    struct Case {
        int position;
        int drivers;
        // Counted from 0; -1 when the position has no slot. For position 2 of four drivers the
        // entries 3, 1 and x take slots 0 to 2, 5 is passed over, and 2 gets slot 3.
        int slot;
    } cases[] = {
        // The entry x keeps its index; 5 exceeds four drivers and is skipped.
        {3, 4, 0}, {1, 4, 1}, {2, 4, 3}, {4, 4, -1}, {5, 4, -1},
        // With five drivers nothing is skipped.
        {2, 5, 4}, {5, 5, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(order.GetSlotOfPosition(static_cast<uint8_t>(c.position), c.drivers), c.slot)
            << c.position << " of " << c.drivers;
    TQOR_StartOrder empty;
    EXPECT_EQ(empty.GetSlotOfPosition(1, 4), -1);
}

TEST(StartOrderTest, TheFileGivesOneStartOrderPerSectionButMetadataSortedByHeatIndex)
{
    QTemporaryDir folder;
    const QString fileName = folder.path() + QStringLiteral("/StartOrder.ini");
    {
        // The block ends the writer before the list opens the same file.
        TIniFile ini(fileName);
        ini.WriteString(QStringLiteral("Metadata"), QStringLiteral("Version"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("100"), QStringLiteral("PrimaryKey"), QStringLiteral("7"));
        ini.WriteString(QStringLiteral("100"), QStringLiteral("Active"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("100"), QStringLiteral("HeatIndex"), QStringLiteral("2"));
        ini.WriteString(QStringLiteral("100"), QStringLiteral("StartOrder"), QStringLiteral("2,1"));
        ini.WriteString(QStringLiteral("100"), QStringLiteral("Description"), QStringLiteral("Reversed"));
        // No Active and no HeatIndex: inactive, heat index 0.
        ini.WriteString(QStringLiteral("200"), QStringLiteral("StartOrder"), QStringLiteral("1,2"));
        // Shares heat index 2 with section 100 and is active too, so the search below has two
        // candidates and must return the one that comes first in the list.
        ini.WriteString(QStringLiteral("300"), QStringLiteral("Active"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("300"), QStringLiteral("HeatIndex"), QStringLiteral("2"));
        ASSERT_TRUE(ini.UpdateFile());
    }
    TQOR_StartOrderList orders(fileName);
    ASSERT_EQ(orders.Count(), 3);
    EXPECT_EQ(orders.Get(0)->section, QStringLiteral("200"));
    EXPECT_FALSE(orders.Get(0)->active);
    EXPECT_EQ(orders.Get(0)->heatIndex, 0);
    EXPECT_EQ(orders.Get(1)->section, QStringLiteral("100"));
    EXPECT_EQ(orders.Get(1)->primaryKey, 7);
    EXPECT_EQ(orders.Get(1)->description, QStringLiteral("Reversed"));
    EXPECT_EQ(orders.Get(1)->GetPositions(), (QStringList{"2", "1"}));
    EXPECT_EQ(orders.Get(3), nullptr);
    EXPECT_EQ(orders.FindActiveByHeatIndex(2), orders.Get(1));
    // Only section 200 has heat index 0, and it is inactive.
    EXPECT_EQ(orders.FindActiveByHeatIndex(0), nullptr);

    // A file that does not exist gives an empty list.
    TQOR_StartOrderList missing(folder.path() + QStringLiteral("/none.ini"));
    EXPECT_EQ(missing.Count(), 0);
}

} // namespace
