/*
 * Checks that TTokenizer hands out the pieces between separators in order, as text or as integers.
 */
#include "common/Containers.h"

#include <gtest/gtest.h>

TEST(Tokenizer, SplitsAtEverySeparatorAndDropsTheTrailingOne) {
    TTokenizer t(QStringLiteral("a,,b"), u',');
    EXPECT_EQ(t.NextToken(), u"a");
    EXPECT_EQ(t.NextToken(), u"");
    EXPECT_EQ(t.NextToken(), u"b");
    EXPECT_TRUE(t.IsEmpty());

    TTokenizer u(QStringLiteral("a,"), u',');
    EXPECT_EQ(u.NextToken(), u"a");
    EXPECT_TRUE(u.IsEmpty());
}

TEST(Tokenizer, NextIntFallsBackToTheDefault) {
    // Only the last piece reads as a number, and the blanks around it are ignored.
    TTokenizer t(QStringLiteral("-,x,, 12 "), u',');
    EXPECT_EQ(t.NextInt(7), 7);
    EXPECT_EQ(t.NextInt(7), 7);
    EXPECT_EQ(t.NextInt(7), 7);
    EXPECT_EQ(t.NextInt(7), 12);
}
