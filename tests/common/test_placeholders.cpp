/*
 * Feeds FillPlaceholders with a table of texts, values and expected results, where the values go
 * in from left to right. The table covers formatting options, percent signs that stay as they are,
 * and counts of values that do not match the placeholders. A second test holds the output size
 * down when a text asks for a huge width or precision.
 */
#include "common/Placeholders.h"

#include <gtest/gtest.h>

namespace {

TEST(FillPlaceholdersTest, EachPlaceholderTakesTheNextValueAndNothingCrashesOnAMismatch)
{
    const QString ab = QStringLiteral("ab");
    struct Case {
        const char *text;
        QVariantList values;
        const char *expected;
    };
    // The sign counts towards a width, so -7 in "%03d" gives "-07". Only d, i, u and s take a
    // value here: "%x" and "% d" stay as written and use up none.
    const Case cases[] = {
        {"%s - %s", {QStringLiteral("a"), QStringLiteral("b")}, "a - b"},
        {"Series %d", {QStringLiteral("3")}, "Series 3"},
        {"%s (%d)", {QStringLiteral("01:01.234"), 7}, "01:01.234 (7)"},
        {"%d %s  %s", {12, QStringLiteral("Laps"), QStringLiteral("05:05.123")}, "12 Laps  05:05.123"},
        // Widths, zero padding, precision, alignment, signs.
        {"%.2d:%.3d", {QStringLiteral("27"), QStringLiteral("145")}, "27:145"},
        {"%.2d:%.2d.%.3d", {2, 5, 4}, "02:05.004"},
        {"[%3d][%-3d][%03d][%5s][%-5s]", {7, 7, -7, ab, ab}, "[  7][7  ][-07][   ab][ab   ]"},
        {"%i/%u", {-4, 4}, "-4/4"},
        {"[%+d][%+d][%#d]", {3, -3, 3}, "[+3][-3][3]"},
        // "%%" and a "%" that starts no placeholder.
        {"100%% %s", {QStringLiteral("done")}, "100% done"},
        {"50% off", {}, "50% off"},
        {"50%", {}, "50%"},
        {"end %", {QStringLiteral("x")}, "end %"},
        {"%n %p %x % d %", {1, 2}, "%n %p %x % d %"},
        // Too few values: empty; too many: dropped.
        {"%s and %s", {QStringLiteral("a")}, "a and "},
        {"%s and %d and %s", {QStringLiteral("one")}, "one and  and "},
        {"%s", {QStringLiteral("a"), QStringLiteral("b")}, "a"},
        {"", {1}, ""},
        // A value never counts as a placeholder.
        {"100%% sure, %s", {QStringLiteral("%s")}, "100% sure, %s"},
        {"%s|%s", {QStringLiteral("%s%d%n"), QStringLiteral("x")}, "%s%d%n|x"},
        // A number for "%s", a text for "%d".
        {"%s|%d", {42, QStringLiteral("Anna")}, "42|Anna"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FillPlaceholders(QString::fromUtf8(c.text), c.values), QString::fromUtf8(c.expected)) << c.text;
}

TEST(FillPlaceholdersTest, AWidthOrPrecisionBeyondReasonIsHeldTo1000)
{
    // The number overflows a signed 64-bit integer, so reading it must stop at the limit instead
    // of wrapping. The 5 then gets 999 leading zeros.
    EXPECT_EQ(FillPlaceholders(QStringLiteral("%.99999999999999999999d"), {5}).size(), 1000);
    EXPECT_EQ(FillPlaceholders(QStringLiteral("%99999999999999999999s"), {QStringLiteral("x")}).size(), 1000);
}

} // namespace
