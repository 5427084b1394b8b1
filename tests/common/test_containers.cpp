/*
 * Pins down how the shared containers treat edge cases: a byte buffer, a tokenizer, three integer
 * lists and a list of text lines. Each test drives its objects through a sequence of calls, so
 * later expectations rest on the state the earlier ones left. The integer lists are compared whole
 * through a helper that reads them by count and index. They differ in what they accept, and
 * callers learn of a refusal or a miss from the result: -1, an empty optional or a default.
 */
#include "common/Containers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Dereferences GetItem unchecked, which holds because the index stays below Count(). Values are
// widened to int, so all three integer lists compare with the same vector type.
template <typename List>
std::vector<int> Values(const List &list) {
    std::vector<int> out;
    for (qsizetype i = 0; i < list.Count(); ++i)
        out.push_back(*list.GetItem(i));
    return out;
}

} // namespace

TEST(StringBuffer, NulBytesNeverStay) {
    TStringBuffer b;
    // The length is passed because a C string would end at the NUL. Three bytes go in and two
    // stay.
    b.AppendBytes("\x41\x00\x42", 3);
    EXPECT_EQ(b.GetText(), QByteArray("AB"));
    EXPECT_EQ(b.Length(), 2);

    b.AppendText(QByteArray("C\0D", 3));
    b.AppendInt(-12);
    EXPECT_EQ(b.GetText(), QByteArray("ABCD-12"));

    b.AppendBytes(nullptr, 0);
    EXPECT_EQ(b.Length(), 7);
}

TEST(StringBuffer, FindCountsFromOneAndTakeLeftConsumes) {
    TStringBuffer b;
    b.AppendText("ABCABC");
    // Positions count from 1, which leaves 0 for "not found" and for an empty search text. "CA"
    // starts at the third byte.
    EXPECT_EQ(b.Find("CA"), 3);
    EXPECT_EQ(b.Find("A"), 1);
    EXPECT_EQ(b.Find("X"), 0);
    EXPECT_EQ(b.Find(""), 0);

    EXPECT_EQ(b.TakeLeft(2), QByteArray("AB"));
    EXPECT_EQ(b.GetText(), QByteArray("CABC"));
    b.DeleteLeft(-1);
    b.DeleteLeft(0);
    EXPECT_EQ(b.GetText(), QByteArray("CABC"));
    b.DeleteLeft(1);
    EXPECT_EQ(b.GetText(), QByteArray("ABC"));
    // Asking for more than is left returns the rest and empties the buffer.
    EXPECT_EQ(b.TakeLeft(10), QByteArray("ABC"));
    EXPECT_EQ(b.Length(), 0);
}

TEST(Tokenizer, SplitsAtEverySeparatorAndDropsTheTrailingOne) {
    TTokenizer t(QStringLiteral("a,,b"), u',');
    EXPECT_EQ(t.NextToken(), u"a");
    EXPECT_EQ(t.NextToken(), u"");
    EXPECT_EQ(t.NextToken(), u"b");
    EXPECT_TRUE(t.IsEmpty());

    TTokenizer u(QStringLiteral("a,"), u',');
    EXPECT_EQ(u.NextToken(), u"a");
    EXPECT_TRUE(u.IsEmpty());

    TTokenizer v(u',');
    EXPECT_TRUE(v.IsEmpty());
    v.SetText(QStringLiteral(" \tx y \r\n"));
    // Only the ends of a token are trimmed; the space inside stays.
    EXPECT_EQ(v.NextToken(), u"x y");
    EXPECT_TRUE(v.IsEmpty());
}

TEST(Tokenizer, NextIntFallsBackToTheDefault) {
    // The lone minus, the letter and the empty token each give the default but are still consumed,
    // so the next call reads the next token.
    TTokenizer t(QStringLiteral("-,x,, 12 ,-3,99999999999"), u',');
    EXPECT_EQ(t.NextInt(7), 7);
    EXPECT_EQ(t.NextInt(7), 7);
    EXPECT_EQ(t.NextInt(7), 7);
    EXPECT_EQ(t.NextInt(7), 12);
    EXPECT_EQ(t.NextInt(7), -3);
    EXPECT_EQ(t.NextInt(7), 7); // beyond 32 bits
    EXPECT_TRUE(t.IsEmpty());
}

TEST(WordList, CapacityDropsTheOldest) {
    TWordList l;
    EXPECT_EQ(l.Capacity(), -1);
    l.SetCapacity(3);
    for (uint16_t v : {1, 2, 3, 4})
        l.Add(v);
    EXPECT_EQ(Values(l), (std::vector<int>{2, 3, 4}));
    // Add returns the index after the oldest value has gone: 2 is dropped from {2, 3, 4}, and 5
    // lands at index 2, not 3.
    EXPECT_EQ(l.Add(5), 2);
    EXPECT_EQ(Values(l), (std::vector<int>{3, 4, 5}));

    // Lowering the capacity below the count shrinks the list on the next add.
    l.SetCapacity(2);
    l.Add(6);
    EXPECT_EQ(Values(l), (std::vector<int>{5, 6}));

    TWordList unbounded;
    for (int i = 0; i < 500; ++i)
        unbounded.Add(uint16_t(i));
    EXPECT_EQ(unbounded.Count(), 500);
}

TEST(WordList, LookupsAndDescendingSort) {
    TWordList l;
    EXPECT_EQ(l.Maximum(), 0);
    for (uint16_t v : {3, 65535, 1, 3, 0})
        l.Add(v);
    EXPECT_EQ(l.Maximum(), 65535);
    EXPECT_EQ(l.IndexOf(3), 0);
    EXPECT_EQ(l.IndexOf(7), -1);
    EXPECT_EQ(l.ValueAt(1), 65535);
    // ValueAt gives 0 outside the list, the same as for the 0 stored at index 4. Only GetItem
    // tells the two apart.
    EXPECT_EQ(l.ValueAt(5), 0);
    EXPECT_EQ(l.ValueAt(-1), 0);
    EXPECT_FALSE(l.GetItem(5).has_value());

    l.SortDescending();
    EXPECT_EQ(Values(l), (std::vector<int>{65535, 3, 3, 1, 0}));
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
}

TEST(LongList, KeepsDistinctNonZeroKeys) {
    TLongList l;
    // Zero is refused just as a duplicate is.
    EXPECT_EQ(l.Add(0), -1);
    EXPECT_EQ(l.Add(5), 0);
    EXPECT_EQ(l.Add(5), -1);
    EXPECT_EQ(l.Add(-7), 1);
    EXPECT_EQ(Values(l), (std::vector<int>{5, -7}));
    EXPECT_TRUE(l.Contains(-7));
    EXPECT_FALSE(l.Contains(0));
    EXPECT_EQ(l.IndexOf(-7), 1);
    EXPECT_EQ(l.IndexOf(9), -1);
    EXPECT_FALSE(l.GetItem(2).has_value());
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    // Clear also forgets which keys were seen, so 5 is accepted again.
    EXPECT_EQ(l.Add(5), 0);
}

TEST(IntList, AllowsDuplicatesAndRemovesTheFirst) {
    TIntList l;
    EXPECT_EQ(l.Add(4), 0);
    EXPECT_EQ(l.Add(0), 1);
    EXPECT_EQ(l.Add(4), 2);
    // Remove takes a value, not an index: {4, 0, 4} loses its first 4.
    l.Remove(4);
    EXPECT_EQ(Values(l), (std::vector<int>{0, 4}));
    l.Remove(99);
    EXPECT_EQ(Values(l), (std::vector<int>{0, 4}));
    EXPECT_FALSE(l.GetItem(-1).has_value());
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
}

TEST(TextList, SetTextSplitsAtLineBreaksAndBars) {
    TTextList l;
    l.SetText(QStringLiteral("a\r\nb|c"));
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(l.GetText(), u"a\r\nb\r\nc");

    // Appends without clearing; tokens are trimmed, empty ones kept, a
    // trailing bar adds nothing.
    l.SetText(QStringLiteral(" x | |y|"));
    EXPECT_EQ(l.GetText(), u"a\r\nb\r\nc\r\nx\r\n\r\ny");

    l.Clear();
    // A null text adds no line at all, not one empty line.
    l.SetText(QString());
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.GetText(), u"");
}

TEST(TextList, FindsAndRemovesTheFirstContainingLine) {
    TTextList l;
    EXPECT_EQ(l.Add(QStringLiteral("Alpha one")), 0);
    l.Add(QStringLiteral("beta one"));
    l.Add(QStringLiteral("gamma"));
    EXPECT_EQ(l.IndexOfContaining(QStringLiteral("one")), 0);
    // The search is case-sensitive, and an empty text matches nothing.
    EXPECT_EQ(l.IndexOfContaining(QStringLiteral("alpha")), -1);
    EXPECT_EQ(l.IndexOfContaining(QString()), -1);

    l.RemoveContaining(QStringLiteral("one"));
    EXPECT_EQ(l.GetText(), u"beta one\r\ngamma");
    l.RemoveContaining(QStringLiteral("delta"));
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Line(1), u"gamma");
    EXPECT_EQ(l.Line(2), u"");
}
