#include "model/FormatText.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatText, FillsPlaceholdersInOrderAndNeverFails)
{
    struct Case {
        const char *format;
        QVariantList values;
        const char *text;
    };
    const Case cases[] = {
        {"%s (%d)", {QStringLiteral("01:01.234"), 7}, "01:01.234 (7)"},
        {"%d %s  %s", {12, QStringLiteral("Laps"), QStringLiteral("05:05.123")}, "12 Laps  05:05.123"},
        {"%.2d:%.2d.%.3d", {2, 5, 4}, "02:05.004"},
        {"[%3d][%-3d][%03d][%5s][%-5s]", {7, 7, -7, QStringLiteral("ab"), QStringLiteral("ab")},
         "[  7][7  ][-07][   ab][ab   ]"},
        {"%i/%u", {-4, 4}, "-4/4"},
        {"100%% %s", {QStringLiteral("done")}, "100% done"},
        // Too few values: empty; too many: dropped.
        {"%s and %d and %s", {QStringLiteral("one")}, "one and  and "},
        {"%s", {QStringLiteral("a"), QStringLiteral("b")}, "a"},
        // A value never counts as a format.
        {"%s|%s", {QStringLiteral("%s%d%n"), QStringLiteral("x")}, "%s%d%n|x"},
        // A number for "%s", a text for "%d".
        {"%s|%d", {42, QStringLiteral("Anna")}, "42|Anna"},
        // What is not one of ours stays as written.
        {"%n %p %x %", {1, 2}, "%n %p %x %"},
        {"50%", {}, "50%"},
        {"", {1}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatText(QString::fromLatin1(c.format), c.values), QString::fromLatin1(c.text)) << c.format;
    // A width or precision beyond reason is held to 1000.
    EXPECT_EQ(FormatText(QStringLiteral("%.99999999999999999999d"), {5}).size(), 1000);
    EXPECT_EQ(FormatText(QStringLiteral("%99999999999999999999s"), {QStringLiteral("x")}).size(), 1000);
}

} // namespace
