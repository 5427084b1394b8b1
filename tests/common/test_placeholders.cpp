#include "common/Placeholders.h"

#include <gtest/gtest.h>

namespace {

TEST(FillPlaceholdersTest, EachPlaceholderTakesTheNextArgumentAndNothingCrashesOnAMismatch)
{
    struct Case {
        const char *text;
        QStringList arguments;
        const char *expected;
    } cases[] = {
        {"%s - %s", {"a", "b"}, "a - b"},
        {"Series %d", {"3"}, "Series 3"},
        {"%.2d:%.3d", {"27", "145"}, "27:145"},
        {"%s and %s", {"a"}, "a and "},
        {"%s", {"a", "b"}, "a"},
        {"100%% sure, %s", {"%s"}, "100% sure, %s"},
        {"50% off", {}, "50% off"},
        {"end %", {"x"}, "end %"},
        {"%n %p", {"x"}, "%n %p"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FillPlaceholders(QString::fromUtf8(c.text), c.arguments), QString::fromUtf8(c.expected)) << c.text;
}

} // namespace
