/*
 * Checks how TTextReplacer fills a template's placeholders, from a fake language for "[$TEXT=id]"
 * and from key and value pairs for the named ones. Language placeholders are resolved first and
 * named ones afterwards, so a language text may bring in a named placeholder but not the other way
 * round. Source lines go in, Execute builds the result lines, and these are read back or saved as
 * UTF-16. Further tests cover values that refer to themselves, growth limits and the load and save
 * cycle.
 */
#include "common/TextReplacer.h"

#include "common/TextCodec.h"
#include "TestFiles.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A report language in miniature; a text it lacks comes back as "0x" and the id.
class TFakeTexts final : public ITextSource {
public:
    // Only the digits are padded and put in upper case, the "0x" stays as it is: id 0x99 gives
    // "0x0099".
    QString GetText(int id) const override {
        return FTexts.value(id, QStringLiteral("0x") + QString::number(id, 16).rightJustified(4, u'0').toUpper());
    }
    QHash<int, QString> FTexts;
};

class TextReplacerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The blanks around "Hallo" show the trimming. Text 0x40 refers to itself, and 0x41 and
        // 0x42 refer to each other, to test that such loops end.
        texts.FTexts = {
            {0x1075, QStringLiteral("  Hallo \t")},
            {0x20, QStringLiteral("Seite [$PAGE]")},
            {0x30, QStringLiteral("Lauf [$TEXT=1075]")},
            {0x40, QStringLiteral("Loop [$TEXT=40]")},
            {0x41, QStringLiteral("a[$TEXT=42]")},
            {0x42, QStringLiteral("b[$TEXT=41]")},
        };
        replacer.AddPair(QStringLiteral("[$REPORT_TITLE]"), QStringLiteral("Results"));
        // The same key a second time: the first value has to win.
        replacer.AddPair(QStringLiteral("[$REPORT_TITLE]"), QStringLiteral("Ignored"));
        replacer.AddPair(QStringLiteral("[$PAGE]"), QStringLiteral("3"));
        replacer.AddPair(QStringLiteral("[$HEADER]"), QStringLiteral("<h1>[$REPORT_TITLE]</h1>"));
        replacer.AddPair(QStringLiteral("[$LANG]"), QStringLiteral("[$TEXT=1075]"));
        replacer.AddPair(QStringLiteral("[$DRIVER]"), QStringLiteral("Tom [$"));
        replacer.AddPair(QStringLiteral("[$SELF]"), QStringLiteral("x[$SELF]y"));
        replacer.AddPair(QStringLiteral("[$A]"), QStringLiteral("a[$B]"));
        replacer.AddPair(QStringLiteral("[$B]"), QStringLiteral("b[$A]"));
    }

    // Replaces all source lines with this one and rebuilds the result. value(0) gives an empty
    // string rather than failing if there is no result line.
    QString Fill(const QString &line) {
        replacer.SourceLines() = {line};
        replacer.Execute();
        return replacer.ResultLines().value(0);
    }

    // Must stay above the replacer: members are built in this order and destroyed in reverse, so
    // the texts outlive the object that was given them.
    TFakeTexts texts;
    TTextReplacer replacer{texts};
};

TEST_F(TextReplacerTest, FillsPlaceholders) {
    struct Case {
        const char *line;
        const char *expected;
    };
    // For example, "[$TEXT=20]" becomes "Seite [$PAGE]" in the language pass and "Seite 3" in the
    // named pass. "[$LANG]" brings in "[$TEXT=1075]" only during the named pass, where no pair has
    // that key, so it is removed.
    const Case cases[] = {
        // Language placeholders: the trimmed text of the hexadecimal id.
        {"<p>[$TEXT=1075]</p>", "<p>Hallo</p>"},
        {"[$TEXT=1075]-[$TEXT=1075]", "Hallo-Hallo"},
        {"[$TEXT=#10 75]", "Hallo"},
        {"[$TEXT=99]", "0x0099"},
        {"[$TEXT=30]", "Lauf Hallo"},
        {"[$TEXT=20]", "Seite 3"},
        // Named placeholders: the first pair's value, else removed.
        {"<title>[$REPORT_TITLE]</title>", "<title>Results</title>"},
        {"[$PAGE]/[$PAGE]", "3/3"},
        {"a[$UNKNOWN]b", "ab"},
        {"[$report_title]", ""},
        {"[$HEADER]", "<h1>Results</h1>"},
        // A language placeholder that a value brings in is not resolved.
        {"<[$LANG]>", "<>"},
        // "[$" or "[$TEXT=" without a "]" after it stays.
        {"a [$REPORT_TITLE b", "a [$REPORT_TITLE b"},
        {"x [$TEXT=1075 y", "x [$TEXT=1075 y"},
        {"[$PAGE] [$TEXT=1075", "3 [$TEXT=1075"},
        // An empty key is no language placeholder: removed as an unknown
        // named one, without stopping the language placeholders after it.
        {"[$TEXT=]x", "x"},
        {"[$TEXT=]-[$TEXT=1075]", "-Hallo"},
        // A value is expanded on its own: a "[$" in user data does not
        // swallow the template text up to the next "]".
        {"[$DRIVER] wins [$PAGE]", "Tom [$ wins 3"},
        {"", ""},
        {"no placeholders", "no placeholders"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Fill(QString::fromUtf8(c.line)), QString::fromUtf8(c.expected)) << c.line;
}

TEST_F(TextReplacerTest, SelfReferenceEndsAndKeepsTheInnerPlaceholder) {
    struct Case {
        const char *line;
        const char *expected;
    };
    // A placeholder met again inside its own expansion is left as it stands. "[$A]" becomes
    // "a[$B]", then "ab[$A]", and stops there. "[$TEXT=41]" becomes "ab[$TEXT=41]" in the same
    // way, but the named pass then removes the rest and leaves "ab".
    const Case cases[] = {
        {"<[$SELF]>", "<x[$SELF]y>"},
        {"[$A]|[$B]", "ab[$A]|ba[$B]"},
        // A language text holding its own placeholder: kept by the language
        // pass, then removed as an unknown named placeholder.
        {"[$TEXT=40]", "Loop "},
        {"[$TEXT=41]", "ab"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Fill(QString::fromUtf8(c.line)), QString::fromUtf8(c.expected)) << c.line;
}

TEST_F(TextReplacerTest, MultiplyingValuesStayBounded) {
    // Each value holds the next placeholder twice: 2^40 expansions unbounded.
    for (int padding : {0, 100000}) {
        SCOPED_TRACE(padding);
        // Since the first pair of a key wins, pairs left from the round without padding would hide
        // the padded values of the next.
        replacer.Clear();
        for (int i = 0; i < 40; ++i)
            replacer.AddPair(QStringLiteral("[$P%1]").arg(i),
                             QString(padding, u'.') + QStringLiteral("[$P%1][$P%1]").arg(i + 1));
        const QString result = Fill(QStringLiteral("[$P0]"));
        // Without padding the values hold nothing but placeholders, and "[$P40]" has no pair. Full
        // expansion would therefore end in an empty text, so this length can only come from
        // placeholders left unexpanded at the limit.
        EXPECT_GT(result.size(), 1000);
        // The limit is 2^24 characters, 16777216, with room for two paddings on top: 16977216 in
        // the padded round.
        EXPECT_LE(result.size(), (qsizetype(1) << 24) + 2 * padding);
    }
}

TEST(TextReplacerMarks, ExtractBetweenAndToken) {
    struct Case {
        const char *line;
        const char *between;
        const char *token;
    };
    // The end mark counts only after the start mark, so the "]" in "a]b[$c]" is passed over. "[$]"
    // tells the two functions apart: nothing lies between the marks, yet the token is found. An
    // unclosed mark gives an empty text from both.
    const Case cases[] = {
        {"a[$X]b[$Y]", "X", "[$X]"},
        {"a]b[$c]", "c", "[$c]"},
        {"[$]", "", "[$]"},
        {"", "", ""},
        {"no marks", "", ""},
        {"[$open", "", ""},
    };
    const QString start = QStringLiteral("[$");
    const QString end = QStringLiteral("]");
    for (const Case &c : cases) {
        const QString line = QString::fromUtf8(c.line);
        EXPECT_EQ(TTextReplacer::ExtractBetween(line, start, end), QString::fromUtf8(c.between)) << c.line;
        EXPECT_EQ(TTextReplacer::ExtractToken(line, start, end), QString::fromUtf8(c.token)) << c.line;
    }
}

TEST_F(TextReplacerTest, LoadsTemplateAndReplacesReadOnlyResultFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString templ = dir.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(TextCodec::WriteUtf16File(
        templ, QStringLiteral("<title>[$REPORT_TITLE]</title>\r\n[$TEXT=1075] \u00c4\u20ac\r\n")));

    // Load first, then add pairs, because loading drops those from SetUp.
    ASSERT_TRUE(replacer.LoadTemplate(templ));
    EXPECT_EQ(replacer.FindPair(QStringLiteral("[$REPORT_TITLE]")), nullptr) << "loading clears the pairs";
    replacer.AddPair(QStringLiteral("[$REPORT_TITLE]"), QStringLiteral("Heat 1"));
    replacer.Execute();
    replacer.Execute(); // rebuilds, does not append
    EXPECT_EQ(replacer.ResultLines(),
              (QStringList{QStringLiteral("<title>Heat 1</title>"), QStringLiteral("Hallo \u00c4\u20ac")}));

    const QString out = dir.filePath(QStringLiteral("result.html"));
    // Longer than the new result, so a tail left over from the old file would show in the byte
    // comparison below.
    ASSERT_TRUE(TestFiles::WriteAll(out, "an older report, longer than the new one .........................."));
    ASSERT_TRUE(QFile::setPermissions(out, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    ASSERT_TRUE(replacer.SaveResult(out));
    QFile saved(out);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Each line is written with CR LF after it, the last one too.
    EXPECT_EQ(bytes, TextCodec::ToUtf16Le(
                         QStringLiteral("<title>Heat 1</title>\r\nHallo \u00c4\u20ac\r\n"), true));
    EXPECT_TRUE(QFile::permissions(out) & QFile::WriteOwner);

    EXPECT_FALSE(replacer.SaveResult(dir.filePath(QStringLiteral("missing/result.html"))));
    EXPECT_FALSE(replacer.LoadTemplate(dir.filePath(QStringLiteral("missing.html"))));
    // A failed load leaves no lines of the earlier template or its result behind.
    EXPECT_TRUE(replacer.SourceLines().isEmpty());
    EXPECT_TRUE(replacer.ResultLines().isEmpty());
}

} // namespace
