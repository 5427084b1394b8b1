// The style sheets of the reports: reading and writing the style-sheet files,
// the CSS rule of a class, the CSS files and the own style sheet of a
// template.

#include "reports/ReportFakes.h"

#include "ReadOnlyFiles.h"
#include "SmallDisk.h"
#include "TestFiles.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/TextCodec.h"
#include "database/ServerEngine.h"
#include "model/Event.h"
#include "reports/StyleSheetManager.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace {

// The whole rule of a class with nothing but its name set, compared character by character. The
// white space counts too: the background line begins with a tab, the other declarations with two
// spaces, and each line ends with CR LF.
const QString kTableDataRule = QStringLiteral(".tabledata {\r\n"
                                              "  color: black;\r\n"
                                              "  font-weight: normal;\r\n"
                                              "  font-size: 10pt;\r\n"
                                              "  font-family: Arial, Helvetica, Geneva, Swiss, SunSans-Regular;\r\n"
                                              "  border-top: 0pt solid black;\r\n"
                                              "  border-bottom: 0pt solid black;\r\n"
                                              "  border-left: 0pt solid black;\r\n"
                                              "  border-right: 0pt solid black;\r\n"
                                              "\tbackground-color: #FFFFFF;\r\n"
                                              "  text-indent: 0pt;\r\n"
                                              "  line-height: 10pt;\r\n"
                                              "}\r\n");

using TestFiles::ReadAll;
using TestFiles::WriteAll;

QStringList CssLines(const QString &rule)
{
    // The CR LF at the end of a rule leaves one empty piece behind the last line, which is taken
    // off. Only that one goes: an empty line within the rule stays and keeps its place, so the
    // tests can address each line by a fixed index.
    QStringList lines = rule.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A style sheet of three classes whose keys sort into another order than
// the file's.
const QString kThreeClasses = QStringLiteral("; kept as written\r\n"
                                             "[Second]\r\n"
                                             "ClassName=second\r\n"
                                             "GroupIndex=2\r\n"
                                             "SortIndex=5\r\n"
                                             "Unknown=stays\r\n"
                                             "\r\n"
                                             "[First]\r\n"
                                             "ClassName=first\r\n"
                                             "GroupIndex=1\r\n"
                                             "SortIndex=9\r\n"
                                             "LineHeight=14\r\n"
                                             "\r\n"
                                             "[Third]\r\n"
                                             "ClassName=third\r\n"
                                             "GroupIndex=1\r\n"
                                             "SortIndex=3\r\n"
                                             "Color=#123456\r\n");

// Each test works in the program folder of its own fake services. The folders for the style sheets
// and for the CSS files do not stand there from the start; a test makes what it needs, or leaves
// it out to see the failure.
class StyleSheetTest : public ::testing::Test {
protected:
    QString StyleFile(const QString &name) const { return services.File(QStringLiteral("Config/StyleSheets/") + name); }
    QString CssFile(const QString &name) const { return services.File(QStringLiteral("Template/Layout/CSS/") + name); }
    // Called first by the tests that expect a CSS file. The ASSERT only leaves this function, the
    // calling test goes on.
    void MakeCssFolder() { ASSERT_TRUE(services.MakeFolder(QStringLiteral("Template/Layout/CSS"))); }

    // Loaders and managers are built on these services, and the tests read back from them which
    // saves failed and what was logged.
    TFakeReportServices services;
};

} // namespace

// ---- The CSS rule of a class ------------------------------------------------

TEST(StyleSheetRule, DefaultClassGivesThirteenLines)
{
    TStyleSheet style;
    style.ClassName = QStringLiteral("tabledata");
    EXPECT_EQ(style.ToCss(), kTableDataRule);
    EXPECT_EQ(CssLines(style.ToCss()).size(), 13);
    // A new class is not marked as changed, and asking for its rule does not mark it either.
    EXPECT_FALSE(style.Changed);
}

TEST(StyleSheetRule, FontWeightOnlyNormalOrBold)
{
    // The weight is the code used in the style-sheet file and not a CSS number: 0 is normal, 1 is
    // bold, and even 700 counts as unknown.
    const std::vector<std::pair<int, QString>> cases = {
        {0, QStringLiteral("  font-weight: normal;")},
        {1, QStringLiteral("  font-weight: bold;")},
        {2, QString()},
        {-1, QString()},
        {700, QString()},
    };
    for (const auto &[weight, line] : cases) {
        TStyleSheet style;
        style.ClassName = QStringLiteral("x");
        style.FontWeight = weight;
        const QStringList lines = CssLines(style.ToCss());
        // An unknown weight leaves an empty line instead of dropping it. The rule keeps its 13
        // lines, and the font size stays at index 3. The count is asserted first because the
        // indexes below rely on it.
        ASSERT_EQ(lines.size(), 13) << weight;
        EXPECT_EQ(lines[2], line) << weight;
        EXPECT_EQ(lines[3], QStringLiteral("  font-size: 10pt;")) << weight;
    }
}

TEST(StyleSheetRule, FieldsReachTheirLines)
{
    // The weight and the top and left borders keep their defaults, so the expected lines show both
    // forms of a border: 0pt when it is off and 1pt when it is on.
    TStyleSheet style;
    style.ClassName = QStringLiteral("tableheader");
    style.Color = QStringLiteral("#FFFFFF");
    style.FontSize = 9;
    style.FontFamily = QStringLiteral("'Times New Roman', serif");
    style.BorderBottom = true;
    style.BorderRight = true;
    style.BackgroundColor = QStringLiteral("rgb(47, 62, 78)");
    style.TextIndent = 3;
    style.LineHeight = 14;
    const QStringList lines = CssLines(style.ToCss());
    const QStringList expected = {
        QStringLiteral(".tableheader {"),
        QStringLiteral("  color: #FFFFFF;"),
        QStringLiteral("  font-weight: normal;"),
        QStringLiteral("  font-size: 9pt;"),
        QStringLiteral("  font-family: 'Times New Roman', serif;"),
        QStringLiteral("  border-top: 0pt solid black;"),
        QStringLiteral("  border-bottom: 1pt solid black;"),
        QStringLiteral("  border-left: 0pt solid black;"),
        QStringLiteral("  border-right: 1pt solid black;"),
        QStringLiteral("\tbackground-color: rgb(47, 62, 78);"),
        QStringLiteral("  text-indent: 3pt;"),
        QStringLiteral("  line-height: 14pt;"),
        QStringLiteral("}"),
    };
    // Comparing the full lists checks the order of the declarations as well as their text.
    EXPECT_EQ(lines, expected);
}

// Values come from a file anybody may edit: none may end its declaration or
// its rule early, open a block or a comment, or run a string on.
TEST(StyleSheetRule, HostileValuesStayInsideTheirDeclaration)
{
    struct Case {
        QString value;
        QString written;
    };
    // Braces, semicolons, asterisks, angle brackets, backslashes and line breaks fall out of a
    // value, and a quote without its partner goes too. In "red; } body { display: none" three
    // characters go and their spaces stay, hence the double spaces. "red}", a line break and
    // ".evil {" give "red.evil", as the space left at the end is trimmed.
    const std::vector<Case> cases = {
        {QStringLiteral("red; } body { display: none"), QStringLiteral("red  body  display: none")},
        {QStringLiteral("red}\r\n.evil {"), QStringLiteral("red.evil")},
        {QStringLiteral("blue /* comment"), QStringLiteral("blue / comment")},
        {QStringLiteral("blue */ x"), QStringLiteral("blue / x")},
        {QStringLiteral("blue /*/ x"), QStringLiteral("blue // x")},
        {QStringLiteral("\"Arial"), QStringLiteral("Arial")},
        {QStringLiteral("'Arial Black', \"Verdana\""), QStringLiteral("'Arial Black', \"Verdana\"")},
        {QStringLiteral("green\\"), QStringLiteral("green")},
        {QStringLiteral("</style><script>x</script>"), QStringLiteral("/stylescriptx/script")},
        {QStringLiteral("#ABCDEF"), QStringLiteral("#ABCDEF")},
    };
    for (const Case &c : cases) {
        TStyleSheet style;
        style.ClassName = QStringLiteral("x");
        style.Color = c.value;
        style.FontFamily = c.value;
        style.BackgroundColor = c.value;
        const QString css = style.ToCss();
        const QStringList lines = CssLines(css);
        ASSERT_EQ(lines.size(), 13) << c.value.toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("  color: ") + c.written + u';') << c.value.toStdString();
        EXPECT_EQ(lines[4], QStringLiteral("  font-family: ") + c.written + u';') << c.value.toStdString();
        EXPECT_EQ(lines[9], QStringLiteral("\tbackground-color: ") + c.written + u';') << c.value.toStdString();
        // Counted over the whole rule: the one opening brace belongs to the selector line and the
        // one closing brace to the last line, so none can come from a value.
        EXPECT_EQ(css.count(u'{'), 1) << c.value.toStdString();
        EXPECT_EQ(css.count(u'}'), 1) << c.value.toStdString();
        EXPECT_FALSE(css.contains(QStringLiteral("/*"))) << c.value.toStdString();
        // Index 0 is the selector and index 12 the closing brace; the eleven lines between are
        // declarations. One semicolon in each means that no value ended its declaration early. An
        // empty line is let through, as an unknown font weight would give one.
        for (int i = 1; i < 12; ++i) {
            if (!lines[i].isEmpty()) {
                EXPECT_EQ(lines[i].count(u';'), 1) << lines[i].toStdString();
            }
        }
    }
}

TEST(StyleSheetRule, ClassNameKeepsOnlySelectorCharacters)
{
    // Letters, digits, "-" and "_" stay, also a letter such as "ü". Everything else is dropped,
    // spaces and commas included, so "x, body" becomes the single class "xbody" and not a list of
    // two selectors.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("report_header"), QStringLiteral("report_header")},
        {QStringLiteral("table-x2"), QStringLiteral("table-x2")},
        {QStringLiteral("x, body"), QStringLiteral("xbody")},
        {QStringLiteral("x {} body"), QStringLiteral("xbody")},
        {QStringLiteral("a.b:hover"), QStringLiteral("abhover")},
        {QStringLiteral("grün"), QStringLiteral("grün")},
    };
    for (const auto &[name, selector] : cases) {
        TStyleSheet style;
        style.ClassName = name;
        EXPECT_EQ(CssLines(style.ToCss()).first(), u'.' + selector + QStringLiteral(" {")) << name.toStdString();
    }
}

TEST(StyleSheetRule, CaptionsComeFromTheGuiLanguage)
{
    // Two different keys with different texts, so that a mix-up of the class caption and the
    // category caption would show.
    TFakeReportTexts texts({{22402, QStringLiteral("Table header")}, {22400, QStringLiteral("Tables")}});
    TStyleSheet style;
    style.TextKey = 22402;
    style.CategoryKey = 22400;
    EXPECT_EQ(style.GetCaption(texts), QStringLiteral("Table header"));
    EXPECT_EQ(style.GetCategoryCaption(texts), QStringLiteral("Tables"));
}

// ---- Names ------------------------------------------------------------------

TEST(StyleSheetNames, CssNameOfAStyleSheetFile)
{
    // The CSS name is what follows the first "-" of the file name, without the last suffix:
    // "StyleSheet-a-b.ini" gives "a-b.css" and "StyleSheet-x.y.ini" gives "x.y.css". A file name
    // without "-" gives "qor.css". A "-" in the folder does not count, with either kind of slash.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("/p/Config/StyleSheets/StyleSheet.ini"), QStringLiteral("qor.css")},
        {QStringLiteral("Other.ini"), QStringLiteral("qor.css")},
        {QStringLiteral("/p/Config/StyleSheets/StyleSheet-abcdefg.ini"), QStringLiteral("abcdefg.css")},
        {QStringLiteral("StyleSheet-mini.ini"), QStringLiteral("mini.css")},
        {QStringLiteral("StyleSheet-a-b.ini"), QStringLiteral("a-b.css")},
        {QStringLiteral("/a-b/StyleSheet.ini"), QStringLiteral("qor.css")},
        {QStringLiteral("C:\\a-b\\StyleSheet.ini"), QStringLiteral("qor.css")},
        {QStringLiteral("StyleSheet-x.y.ini"), QStringLiteral("x.y.css")},
    };
    for (const auto &[path, css] : cases)
        EXPECT_EQ(TStyleSheetLoader::CssFileNameOf(path), css) << path.toStdString();
}

TEST(StyleSheetNames, IniNameOfACssName)
{
    // "StyleSheet-" is put in front and the ending .css is exchanged for .ini. A name without .css
    // gets the prefix only and no suffix, as the case "abc" shows.
    EXPECT_EQ(TCore_StyleSheetManager::GetIniFileName(QStringLiteral("abcdefg.css")),
              QStringLiteral("StyleSheet-abcdefg.ini"));
    EXPECT_EQ(TCore_StyleSheetManager::GetIniFileName(QStringLiteral("mini.css")), QStringLiteral("StyleSheet-mini.ini"));
    EXPECT_EQ(TCore_StyleSheetManager::GetIniFileName(QStringLiteral("abc")), QStringLiteral("StyleSheet-abc"));
    // The two names lead back to each other.
    EXPECT_EQ(TStyleSheetLoader::CssFileNameOf(TCore_StyleSheetManager::GetIniFileName(QStringLiteral("x1.css"))),
              QStringLiteral("x1.css"));
}

// ---- Reading, sorting, saving, reverting -------------------------------------

TEST_F(StyleSheetTest, LoadReadsKeysWithDefaultsAndSorts)
{
    // The [Full] section sets every key, and does so in several notations: a hexadecimal number,
    // "true" and numbers for the borders, and a line height that is no number. FontFamiliy,
    // BorderButtom and TextIdent are the spellings the file uses; the loader finds the values only
    // under these.
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet.ini")),
                         kThreeClasses + QStringLiteral("\r\n[Full]\r\nClassName=full\r\nTextKey=0x10\r\nCategoryKey=7\r\n"
                                                        "GroupIndex=3\r\nSortIndex=1\r\nColor=red\r\nFontWeight=1\r\n"
                                                        "FontSize=12\r\nFontFamiliy=Verdana\r\nBorderTop=1\r\n"
                                                        "BorderButtom=true\r\nBorderLeft=0\r\nBorderRight=5\r\n"
                                                        "BackgroundColor=#EEEEEE\r\nTextIdent=4\r\nLineHeight=abc\r\n")));
    TStyleSheetLoader loader(services);
    ASSERT_TRUE(loader.Load(StyleFile(QStringLiteral("StyleSheet.ini"))));
    ASSERT_EQ(loader.Count(), 4);
    // An index outside the list gives a null pointer on either side, so a caller can ask without
    // comparing with Count() first.
    EXPECT_EQ(loader.GetStyle(4), nullptr);
    EXPECT_EQ(loader.GetStyle(-1), nullptr);

    // (2, 5), (1, 9), (1, 3) come out as (1, 3), (1, 9), (2, 5).
    QStringList order;
    for (int i = 0; i < loader.Count(); ++i)
        order << loader.GetStyle(i)->ClassName;
    // The group decides before the sort index: "full" has the smallest sort index, 1, but comes
    // last because its group is 3.
    EXPECT_EQ(order, (QStringList{"third", "first", "second", "full"}));

    // [Third] gives only its class name, its two indexes and its color. All other values checked
    // here are the defaults of a missing key.
    const TStyleSheet *third = loader.GetStyle(0);
    EXPECT_EQ(third->SectionName, QStringLiteral("Third"));
    EXPECT_EQ(third->Color, QStringLiteral("#123456"));
    EXPECT_EQ(third->FontWeight, 0);
    EXPECT_EQ(third->FontSize, 10);
    EXPECT_EQ(third->FontFamily, TStyleSheet::DefaultFontFamily());
    EXPECT_EQ(third->BackgroundColor, QStringLiteral("#FFFFFF"));
    EXPECT_EQ(third->LineHeight, 10);
    EXPECT_FALSE(third->Changed);

    const TStyleSheet *full = loader.GetStyle(3);
    // 0x10 is read as a hexadecimal number, which is 16.
    EXPECT_EQ(full->TextKey, 16);
    EXPECT_EQ(full->CategoryKey, 7);
    EXPECT_EQ(full->Color, QStringLiteral("red"));
    EXPECT_EQ(full->FontWeight, 1);
    EXPECT_EQ(full->FontSize, 12);
    EXPECT_EQ(full->FontFamily, QStringLiteral("Verdana"));
    // "1", "true" and "5" all switch a border on; only the left one, written as "0", stays off.
    EXPECT_TRUE(full->BorderTop);
    EXPECT_TRUE(full->BorderBottom);
    EXPECT_FALSE(full->BorderLeft);
    EXPECT_TRUE(full->BorderRight);
    EXPECT_EQ(full->BackgroundColor, QStringLiteral("#EEEEEE"));
    EXPECT_EQ(full->TextIndent, 4);
    EXPECT_EQ(full->LineHeight, 10); // not a number: the default
    EXPECT_FALSE(loader.IsChanged());
}

TEST_F(StyleSheetTest, SortKeepsFileOrderOfEqualKeys)
{
    TStyleSheetLoader loader(services);
    // Sorted by group and then by sort index this gives f (0, 9), e (1, -3), b and d (1, 4), a and
    // c (2, 1). The pairs b, d and a, c are equal in both keys and must keep the order in which
    // they were added.
    const std::vector<std::tuple<QString, int, int>> classes = {
        {"a", 2, 1}, {"b", 1, 4}, {"c", 2, 1}, {"d", 1, 4}, {"e", 1, -3}, {"f", 0, 9}};
    for (const auto &[name, group, sort] : classes) {
        auto style = std::make_unique<TStyleSheet>();
        style->ClassName = name;
        style->GroupIndex = group;
        style->SortIndex = sort;
        // The loader takes the class over, so the local pointer is empty after this call.
        loader.AddStyle(std::move(style));
    }
    loader.Sort();
    QString order;
    for (int i = 0; i < loader.Count(); ++i)
        order += loader.GetStyle(i)->ClassName;
    EXPECT_EQ(order, QStringLiteral("febdac"));
}

// Other editors save the file as 8-bit text or as Unicode without a mark:
// every form reads the same.
TEST_F(StyleSheetTest, ReadsEightBitAndUnmarkedFiles)
{
    // The "é" tells the encodings apart: it is the single byte E9 in Windows-1252 and the two
    // bytes C3 A9 in UTF-8. It stands in a section name and in a value, so both have to be decoded
    // rightly.
    const QString text = QStringLiteral("[Café]\r\nClassName=tabledata\r\nFontFamiliy=Café Sans, Arial\r\nColor=#FF0000\r\n"
                                        "GroupIndex=1\r\n");
    const std::vector<std::pair<const char *, QByteArray>> forms = {
        {"Windows-1252", TextCodec::ToCp1252(text)},
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-16 LE without mark", TextCodec::ToUtf16Le(text, false)},
        {"UTF-16 LE", TextCodec::ToUtf16Le(text, true)},
    };
    for (const auto &[form, bytes] : forms) {
        const QString path = StyleFile(QStringLiteral("StyleSheet.ini"));
        // The file is written anew for each form and read by a new loader, so nothing of the form
        // before can help the next one.
        ASSERT_TRUE(WriteAll(path, bytes));
        TStyleSheetLoader loader(services);
        ASSERT_TRUE(loader.Load(path)) << form;
        ASSERT_EQ(loader.Count(), 1) << form;
        const TStyleSheet *style = loader.GetStyle(0);
        EXPECT_EQ(style->SectionName, QStringLiteral("Café")) << form;
        EXPECT_EQ(style->ClassName, QStringLiteral("tabledata")) << form;
        EXPECT_EQ(style->FontFamily, QStringLiteral("Café Sans, Arial")) << form;
        EXPECT_EQ(style->Color, QStringLiteral("#FF0000")) << form;
        EXPECT_EQ(style->GroupIndex, 1) << form;
    }
}

// A binary or truncated file is no style sheet, but reading it must not
// crash, and the result stays as small as the file.
TEST_F(StyleSheetTest, BinaryFileReadsWithoutHarm)
{
    QByteArray bytes;
    // 7919 is odd, so the low byte of the product runs through all 256 values before it repeats.
    // The 64 KiB therefore hold every byte value, zero bytes and line ends among them.
    for (int i = 0; i < 64 * 1024; ++i)
        bytes += char((i * 7919) & 0xFF);
    // A readable section follows the binary part, and the file breaks off right after the "="
    // without a value or a line end.
    bytes += "\n[Tail]\nClassName=tail\nFontSize=";
    const QString path = StyleFile(QStringLiteral("StyleSheet.ini"));
    ASSERT_TRUE(WriteAll(path, bytes));
    TStyleSheetLoader loader(services);
    // The answer of Load is not checked, since either would do here. What counts is that the call
    // returns, that the number of classes stays bounded and that each class found still gives a
    // rule of 13 lines.
    loader.Load(path);
    EXPECT_LT(loader.Count(), 64 * 1024);
    for (int i = 0; i < loader.Count(); ++i)
        EXPECT_EQ(CssLines(loader.GetStyle(i)->ToCss()).size(), 13);
}

TEST_F(StyleSheetTest, SaveWritesOnlyMarkedClassesAndKeepsTheRest)
{
    const QString path = StyleFile(QStringLiteral("StyleSheet.ini"));
    ASSERT_TRUE(TestFiles::WriteUtf16(path, kThreeClasses));
    TStyleSheetLoader loader(services);
    ASSERT_TRUE(loader.Load(path));

    // Index 1 is "first", because the loader sorts: (1, 3) third, (1, 9) first, (2, 5) second. The
    // name is asserted, so a change of the order would not go unnoticed.
    TStyleSheet *first = loader.GetStyle(1);
    ASSERT_EQ(first->ClassName, QStringLiteral("first"));
    first->LineHeight = 22;
    first->BorderBottom = true;
    // There are two marks: the one on the class picks it for the next save, the one on the loader
    // says that something is unsaved. A save that succeeds clears both.
    first->Changed = true;
    // Edited but not marked: not written.
    TStyleSheet *second = loader.GetStyle(2);
    second->Color = QStringLiteral("green");
    loader.SetChanged(true);

    ASSERT_TRUE(loader.SaveChanged());
    // The pointer taken before the save still refers to the class in the loader; its mark is
    // cleared in place.
    EXPECT_FALSE(first->Changed);
    EXPECT_FALSE(loader.IsChanged());
    EXPECT_TRUE(services.SaveFailures().empty());

    const QByteArray bytes = ReadAll(path);
    // The file is written as UTF-16 little endian with its byte-order mark, the form it had
    // before.
    ASSERT_TRUE(TextCodec::HasUtf16LeBom(bytes));
    const TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("First", "LineHeight", 0), 22);
    EXPECT_EQ(ini.ReadString("First", "BorderButtom", ""), QStringLiteral("1"));
    // The section had neither this key nor TextIdent. A marked class is written with all its
    // fields, so the missing keys now appear with their default values.
    EXPECT_EQ(ini.ReadString("First", "FontFamiliy", ""), TStyleSheet::DefaultFontFamily());
    EXPECT_EQ(ini.ReadString("First", "TextIdent", ""), QStringLiteral("0"));
    // The four keys the section already had keep their places, with LineHeight changed where it
    // stood. The twelve new ones follow behind them.
    EXPECT_EQ(ini.ReadSection("First"),
              (QStringList{"ClassName", "GroupIndex", "SortIndex", "LineHeight", "TextKey", "CategoryKey", "Color",
                           "FontWeight", "FontSize", "FontFamiliy", "BorderTop", "BorderButtom", "BorderLeft",
                           "BorderRight", "BackgroundColor", "TextIdent"}));
    // The green color was set on "second" without a mark, so the file gets no Color key for it;
    // the key Unknown, which no field stands for, is left alone.
    EXPECT_FALSE(ini.ValueExists("Second", "Color"));
    EXPECT_EQ(ini.ReadString("Second", "Unknown", ""), QStringLiteral("stays"));
    EXPECT_TRUE(ini.GetText().startsWith(QStringLiteral("; kept as written\r\n")));
    // The sections stay in the order of the file and not in the sorted order of the loader, and
    // the comment line above them is kept.
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Second", "First", "Third"}));

    // A fresh load gives what was saved.
    TStyleSheetLoader again(services);
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.GetStyle(1)->LineHeight, 22);
    // The file still has no color for "second", so a new loader shows the default and not the
    // green of the old one.
    EXPECT_EQ(again.GetStyle(2)->Color, QStringLiteral("black"));
}

TEST_F(StyleSheetTest, SaveWithNothingChangedWritesNothing)
{
    const QString path = StyleFile(QStringLiteral("StyleSheet.ini"));
    ASSERT_TRUE(TestFiles::WriteUtf16(path, kThreeClasses));
    const QByteArray before = ReadAll(path);
    TStyleSheetLoader loader(services);
    ASSERT_TRUE(loader.Load(path));
    // The class is edited, but neither it nor the loader is marked. SaveChanged then has nothing
    // to do, which counts as success, and the file keeps its bytes.
    loader.GetStyle(0)->Color = QStringLiteral("red");
    EXPECT_TRUE(loader.SaveChanged());
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(StyleSheetTest, RevertRereadsMarkedClassesOnly)
{
    const QString path = StyleFile(QStringLiteral("StyleSheet.ini"));
    ASSERT_TRUE(TestFiles::WriteUtf16(path, kThreeClasses));
    TStyleSheetLoader loader(services);
    ASSERT_TRUE(loader.Load(path));
    TStyleSheet *first = loader.GetStyle(1);
    first->LineHeight = 30;
    // A group index of 9 would send the class to the end if the list were sorted again. The checks
    // at the end show that the revert leaves the positions alone.
    first->GroupIndex = 9;
    first->Changed = true;
    TStyleSheet *third = loader.GetStyle(0);
    third->Color = QStringLiteral("green"); // not marked: stays edited
    loader.SetChanged(true);

    ASSERT_TRUE(loader.RevertChanged());
    // Back to the values of the file, 14 and 1. The class object itself is refilled, so the
    // pointer taken before the revert still serves.
    EXPECT_EQ(first->LineHeight, 14);
    EXPECT_EQ(first->GroupIndex, 1);
    EXPECT_FALSE(first->Changed);
    EXPECT_FALSE(loader.IsChanged());
    EXPECT_EQ(third->Color, QStringLiteral("green"));
    // The order of the classes stays.
    EXPECT_EQ(loader.GetStyle(0), third);
    EXPECT_EQ(loader.GetStyle(1), first);
}

// A save that cannot be made answers false, is reported and keeps the marks,
// so that the editor can tell the user and the changes are not lost.
TEST_F(StyleSheetTest, SaveFailsWhenTheFolderCannotBeMade)
{
    // A file stands where the folder would have to be.
    ASSERT_TRUE(WriteAll(services.File(QStringLiteral("Config/StyleSheets")), "x"));
    TStyleSheetLoader loader(services);
    // There is nothing to load, as the path leads through a plain file. The call is made for the
    // file name, which the later save needs.
    loader.Load(StyleFile(QStringLiteral("StyleSheet.ini")));
    auto style = std::make_unique<TStyleSheet>();
    style->SectionName = QStringLiteral("A");
    style->ClassName = QStringLiteral("a");
    style->Changed = true;
    // AddStyle answers a pointer to the class it took over; the test needs it because its own
    // pointer is empty after the move.
    TStyleSheet *added = loader.AddStyle(std::move(style));
    loader.SetChanged(true);

    EXPECT_FALSE(loader.SaveChanged());
    ASSERT_EQ(services.SaveFailures().size(), 1u);
    EXPECT_EQ(services.SaveFailures()[0].Title, QStringLiteral("StyleSheetManager"));
    // Both marks stay after the failed save, so a later call would try to write the same class
    // again.
    EXPECT_TRUE(added->Changed);
    EXPECT_TRUE(loader.IsChanged());
}

TEST_F(StyleSheetTest, SaveFailsOnAFullDiskAndKeepsTheFile)
{
    const QString path = StyleFile(QStringLiteral("StyleSheet.ini"));
    ASSERT_TRUE(TestFiles::WriteUtf16(path, kThreeClasses));
    TSmallDisk disk;
    // Mount answers why it could not be done, and an empty text when it worked. A machine that
    // does not allow it skips the test.
    const QString why = disk.Mount(services.File(QStringLiteral("Config/StyleSheets")));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // Read after the mount, so that the bytes are those of the file on the small disk.
    const QByteArray before = ReadAll(path);
    TStyleSheetLoader loader(services);
    ASSERT_TRUE(loader.Load(path));
    TStyleSheet *first = loader.GetStyle(1);
    // 2000 characters take 4000 bytes as UTF-16, so the file to be saved is clearly larger than
    // the one it replaces.
    first->FontFamily = QString(2000, u'F');
    first->Changed = true;
    loader.SetChanged(true);

    // The disk is filled only after the file was loaded, so that the save is the first step to run
    // out of room.
    ASSERT_TRUE(disk.Fill());
    EXPECT_FALSE(loader.SaveChanged());
    EXPECT_EQ(ReadAll(path), before);
    ASSERT_EQ(services.SaveFailures().size(), 1u);
    EXPECT_EQ(services.SaveFailures()[0].Title, QStringLiteral("StyleSheetManager"));
    EXPECT_TRUE(first->Changed);
    EXPECT_TRUE(loader.IsChanged());

    // With room again the same save goes through.
    ASSERT_TRUE(disk.MakeRoom());
    // No mark is set again for the second try: it works with those the failed save left in place.
    EXPECT_TRUE(loader.SaveChanged());
    EXPECT_FALSE(first->Changed);
    EXPECT_EQ(TIniFile(path).ReadString("First", "FontFamiliy", ""), QString(2000, u'F'));
}

TEST_F(StyleSheetTest, SaveFailsOnAReadOnlyFolder)
{
    const QString path = StyleFile(QStringLiteral("StyleSheet.ini"));
    ASSERT_TRUE(TestFiles::WriteUtf16(path, kThreeClasses));
    const QByteArray before = ReadAll(path);
    TStyleSheetLoader loader(services);
    ASSERT_TRUE(loader.Load(path));
    loader.GetStyle(0)->Color = QStringLiteral("red");
    // Only the class is marked here and not the loader. That is enough for SaveChanged to try a
    // write, and so to fail on the folder.
    loader.GetStyle(0)->Changed = true;

    TReadOnlyFolder readOnly;
    // Where the folder cannot be made read-only the save would succeed, so the test is skipped and
    // gives the reason.
    if (!readOnly.Set(services.File(QStringLiteral("Config/StyleSheets"))))
        GTEST_SKIP() << readOnly.Why().toStdString();
    EXPECT_FALSE(loader.SaveChanged());
    // The folder gets its rights back before the checks, which only read the file and the records.
    readOnly.Release();
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(services.SaveFailures().size(), 1u);
    EXPECT_TRUE(loader.GetStyle(0)->Changed);
}

// ---- The manager ------------------------------------------------------------

TEST_F(StyleSheetTest, LoadAllTakesEveryFileDefaultFirst)
{
    // The default style sheet is neither written first nor first by name, as "Another.ini" comes
    // before it in the alphabet. Its place at index 0 must come from the manager.
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet-mini.ini")), QStringLiteral("[A]\r\nClassName=mini\r\n")));
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet.ini")), QStringLiteral("[A]\r\nClassName=default\r\n")));
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("Another.ini")), QStringLiteral("[A]\r\nClassName=another\r\n")));
    // The leftover of an interrupted write is no style sheet.
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral(".StyleSheet.ini.a1B2c3D4")), QStringLiteral("[A]\r\nClassName=x\r\n")));
    // Sub-folders are not entered.
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("Old/StyleSheet-old.ini")), QStringLiteral("[A]\r\nClassName=old\r\n")));

    TCore_StyleSheetManager manager(services);
    manager.LoadAll();
    // The three are StyleSheet.ini, StyleSheet-mini.ini and Another.ini. An index outside this
    // range gives a null pointer, as with the classes of a loader.
    ASSERT_EQ(manager.Count(), 3);
    EXPECT_EQ(manager.GetLoader(3), nullptr);
    EXPECT_EQ(manager.GetLoader(-1), nullptr);
    EXPECT_EQ(manager.GetLoader(0)->FileName(), StyleFile(QStringLiteral("StyleSheet.ini")));

    // Two files without "-" both give qor.css; the default one is found.
    const TStyleSheetLoader *qor = manager.FindByCssName(QStringLiteral("qor.css"));
    // The class name tells which file was found, since all files use the same section name. Had
    // Another.ini won, the name would be "another".
    ASSERT_NE(qor, nullptr);
    EXPECT_EQ(qor->GetStyle(0)->ClassName, QStringLiteral("default"));
    const TStyleSheetLoader *mini = manager.GetByCssName(QStringLiteral("mini.css"));
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->GetStyle(0)->ClassName, QStringLiteral("mini"));
    // The names are compared with their case, and an empty name finds nothing.
    EXPECT_EQ(manager.FindByCssName(QStringLiteral("Mini.css")), nullptr);
    EXPECT_EQ(manager.FindByCssName(QStringLiteral("old.css")), nullptr);
    EXPECT_EQ(manager.FindByCssName(QString()), nullptr);
}

TEST_F(StyleSheetTest, LoadAllWithoutFolderGivesNone)
{
    TCore_StyleSheetManager manager(services);
    // The program folder has no Config/StyleSheets at all. Loading then leaves the manager empty,
    // and a search in it answers null.
    manager.LoadAll();
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_EQ(manager.FindByCssName(QStringLiteral("qor.css")), nullptr);
}

TEST_F(StyleSheetTest, WriteCssFileWritesEveryRuleWithAnEmptyLine)
{
    MakeCssFolder();
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet.ini")), kThreeClasses));
    TCore_StyleSheetManager manager(services);
    manager.LoadAll();
    ASSERT_EQ(manager.Count(), 1);
    ASSERT_TRUE(manager.WriteCssFile(*manager.GetLoader(0)));

    const QByteArray bytes = ReadAll(CssFile(QStringLiteral("qor.css")));
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text = TextCodec::FromUtf16Le(bytes);
    const TStyleSheetLoader &loader = *manager.GetLoader(0);
    // The rules stand in the sorted order of the loader, third, first, second, each followed by
    // one empty line. The last one has it too, which is why the text ends with two line ends.
    EXPECT_EQ(text, loader.GetStyle(0)->ToCss() + QStringLiteral("\r\n") + loader.GetStyle(1)->ToCss()
                        + QStringLiteral("\r\n") + loader.GetStyle(2)->ToCss() + QStringLiteral("\r\n"));
    EXPECT_TRUE(text.startsWith(QStringLiteral(".third {\r\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("}\r\n\r\n")));
    // Looks for a line feed without a carriage return in front of it; none may be in the text.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    EXPECT_TRUE(services.SaveFailures().empty());
    // No event loaded: no copy anywhere.
    EXPECT_FALSE(QFileInfo::exists(services.File(QStringLiteral("Reports"))));
}

TEST_F(StyleSheetTest, WriteCssFileWithoutFolderFailsAndSaysSo)
{
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet.ini")), kThreeClasses));
    TCore_StyleSheetManager manager(services);
    manager.LoadAll();
    ASSERT_EQ(manager.Count(), 1);
    // The folder Template/Layout/CSS is not made by the write. Its absence is a failure that is
    // answered with false and recorded once.
    EXPECT_FALSE(manager.WriteCssFile(*manager.GetLoader(0)));
    EXPECT_FALSE(QFileInfo::exists(CssFile(QStringLiteral("qor.css"))));
    ASSERT_EQ(services.SaveFailures().size(), 1u);
    EXPECT_EQ(services.SaveFailures()[0].Title, QStringLiteral("StyleSheetManager"));
}

TEST_F(StyleSheetTest, WriteCssFileOnAFullDiskKeepsTheOldFile)
{
    MakeCssFolder();
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet.ini")), kThreeClasses));
    // An older CSS file with other content, so that a write which broke off half way, or emptied
    // the file first, would be seen.
    ASSERT_TRUE(WriteAll(CssFile(QStringLiteral("qor.css")), TextCodec::ToUtf16Le(QStringLiteral(".old {}\r\n"), true)));
    TSmallDisk disk;
    const QString why = disk.Mount(services.File(QStringLiteral("Template/Layout/CSS")));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QByteArray before = ReadAll(CssFile(QStringLiteral("qor.css")));

    TCore_StyleSheetManager manager(services);
    manager.LoadAll();
    ASSERT_EQ(manager.Count(), 1);
    ASSERT_TRUE(disk.Fill());
    EXPECT_FALSE(manager.WriteCssFile(*manager.GetLoader(0)));
    EXPECT_EQ(ReadAll(CssFile(QStringLiteral("qor.css"))), before);
    ASSERT_EQ(services.SaveFailures().size(), 1u);

    ASSERT_TRUE(disk.MakeRoom());
    EXPECT_TRUE(manager.WriteCssFile(*manager.GetLoader(0)));
    // CssText is the text WriteCssFile has to put into the file, so the two can be compared
    // without writing the rules out again.
    EXPECT_EQ(TextCodec::FromUtf16Le(ReadAll(CssFile(QStringLiteral("qor.css")))),
              TCore_StyleSheetManager::CssText(*manager.GetLoader(0)));
}

// With an event loaded the CSS file also goes to the event's report folder,
// whose Layout/CSS/ folder is made when missing.
TEST_F(StyleSheetTest, WriteCssFileCopiesIntoTheEventFolder)
{
    MakeCssFolder();
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet-mini.ini")), kThreeClasses));
    QTemporaryDir databaseFolder;
    ASSERT_TRUE(databaseFolder.isValid());
    TNexus_ServerEngine engine(databaseFolder.path());
    TQOR_Event event(engine);
    // Prefix, version and dates are set before the folder name is asked for below, so that the
    // test and the manager see the event in the same state.
    event.SetReportPrefix(QStringLiteral("Spring Cup"));
    event.SetReportVersion(2);
    event.SetDates(QDateTime(QDate(2013, 5, 4), QTime(9, 0)), QDateTime(QDate(2013, 5, 5), QTime(18, 0)));
    // The services are a member of the fixture and outlive the event, which is local to this test.
    // The pointer is therefore set back to null at the end.
    services.SetLoadedEvent(&event);
    const QString eventFolder = services.File(QStringLiteral("Reports/")) + MakeFileNameSafe(event.GetReportFolderName());
    // Only the event's own folder is made here. Layout/CSS below it is left out, so that the copy
    // can succeed only if the manager makes it.
    ASSERT_TRUE(QDir().mkpath(eventFolder));

    TCore_StyleSheetManager manager(services);
    manager.LoadAll();
    ASSERT_EQ(manager.Count(), 1);
    ASSERT_TRUE(manager.WriteCssFile(*manager.GetLoader(0)));
    const QByteArray written = ReadAll(CssFile(QStringLiteral("mini.css")));
    ASSERT_FALSE(written.isEmpty());
    // The copy must be equal byte for byte to the file in the template folder, the byte-order mark
    // included.
    EXPECT_EQ(ReadAll(eventFolder + QStringLiteral("/Layout/CSS/mini.css")), written);
    EXPECT_TRUE(services.SaveFailures().empty());
    services.SetLoadedEvent(nullptr);
}

TEST_F(StyleSheetTest, AddStyleSheetCopiesTheDefaultOnce)
{
    MakeCssFolder();
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet.ini")), kThreeClasses));
    TCore_StyleSheetManager manager(services);
    manager.LoadAll();

    // The CSS name decides the names of both files: the copy of the default becomes
    // StyleSheet-abcdefg.ini, and its rules go to abcdefg.css. The new loader is put at the end of
    // the list.
    TStyleSheetLoader *added = manager.AddStyleSheet(QStringLiteral("abcdefg.css"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(manager.Count(), 2);
    EXPECT_EQ(manager.GetLoader(1), added);
    EXPECT_EQ(added->FileName(), StyleFile(QStringLiteral("StyleSheet-abcdefg.ini")));
    EXPECT_EQ(ReadAll(StyleFile(QStringLiteral("StyleSheet-abcdefg.ini"))),
              ReadAll(StyleFile(QStringLiteral("StyleSheet.ini"))));
    EXPECT_EQ(added->Count(), 3);
    EXPECT_EQ(manager.FindByCssName(QStringLiteral("abcdefg.css")), added);
    const QByteArray css = ReadAll(CssFile(QStringLiteral("abcdefg.css")));
    EXPECT_EQ(TextCodec::FromUtf16Le(css), TCore_StyleSheetManager::CssText(*added));

    // Once it exists, a second call changes nothing, even after the file was
    // edited by hand.
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet-abcdefg.ini")), QStringLiteral("[X]\r\nClassName=hand\r\n")));
    // The answer is the same loader as before. The call neither reads the edited file nor copies
    // the default over it, and the CSS file stays as it was.
    EXPECT_EQ(manager.AddStyleSheet(QStringLiteral("abcdefg.css")), added);
    EXPECT_EQ(manager.Count(), 2);
    EXPECT_EQ(ReadAll(CssFile(QStringLiteral("abcdefg.css"))), css);
    EXPECT_EQ(TIniFile(StyleFile(QStringLiteral("StyleSheet-abcdefg.ini"))).ReadString("X", "ClassName", ""),
              QStringLiteral("hand"));
    EXPECT_TRUE(services.SaveFailures().empty());
}

TEST_F(StyleSheetTest, AddStyleSheetWithoutDefaultDoesNothing)
{
    MakeCssFolder();
    // The folder is there but holds no StyleSheet.ini, so the missing default is the only reason
    // for the null answer.
    ASSERT_TRUE(services.MakeFolder(QStringLiteral("Config/StyleSheets")));
    TCore_StyleSheetManager manager(services);
    manager.LoadAll();
    EXPECT_EQ(manager.AddStyleSheet(QStringLiteral("abcdefg.css")), nullptr);
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(StyleFile(QStringLiteral("StyleSheet-abcdefg.ini"))));
    EXPECT_FALSE(QFileInfo::exists(CssFile(QStringLiteral("abcdefg.css"))));
    // The missing default leaves a line in the log; no file is made under either name.
    EXPECT_FALSE(services.LogLines().isEmpty());
}

// The CSS name comes from a template file: it may name no file outside the
// style-sheet and CSS folders.
TEST_F(StyleSheetTest, AddStyleSheetRefusesNamesThatAreNoPlainCssFile)
{
    MakeCssFolder();
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet.ini")), kThreeClasses));
    TCore_StyleSheetManager manager(services);
    manager.LoadAll();
    // Refused are names with a slash of either kind, names without the ending .css, the bare
    // ending, the empty name and a name with a line break.
    for (const QString &name : {QStringLiteral("../../x.css"), QStringLiteral("a/b.css"), QStringLiteral("a\\b.css"),
                                QStringLiteral("abc"), QStringLiteral(".css"), QString(), QStringLiteral("a\nb.css")}) {
        EXPECT_EQ(manager.AddStyleSheet(name), nullptr) << name.toStdString();
    }
    EXPECT_EQ(manager.Count(), 1);
    QStringList files;
    ListFiles(services.ProgramFolder(), true, files, true);
    // The one file is the StyleSheet.ini written above. The whole program folder is listed, so a
    // file left by any of the refused names would be counted.
    EXPECT_EQ(files.size(), 1) << files.join(u' ').toStdString();
}

TEST_F(StyleSheetTest, AddStyleSheetOnAFullDiskIsReported)
{
    MakeCssFolder();
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet.ini")), kThreeClasses));
    TSmallDisk disk;
    const QString why = disk.Mount(services.File(QStringLiteral("Config/StyleSheets")));
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TCore_StyleSheetManager manager(services);
    manager.LoadAll();
    ASSERT_TRUE(disk.Fill());
    EXPECT_EQ(manager.AddStyleSheet(QStringLiteral("abcdefg.css")), nullptr);
    // Neither a loader nor a part of the copy may remain, otherwise the next call would take the
    // broken style sheet for an existing one.
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_FALSE(QFileInfo::exists(StyleFile(QStringLiteral("StyleSheet-abcdefg.ini"))));
    EXPECT_EQ(services.SaveFailures().size(), 1u);
}

// The style sheet a template is switched to exists with its CSS file
// afterwards, or not at all: a loaded one whose CSS file went missing gets it
// back; a new copy whose CSS file cannot be written is taken back whole.
TEST_F(StyleSheetTest, CreateOwnStyleSheetLeavesItWholeOrNotAtAll)
{
    // The CSS folder is left out on purpose at first, so that the copy of the style sheet can be
    // made but its CSS file cannot.
    ASSERT_TRUE(TestFiles::WriteUtf16(StyleFile(QStringLiteral("StyleSheet.ini")), kThreeClasses));
    TCore_StyleSheetManager manager(services);
    manager.LoadAll();

    // No CSS folder: nothing stays, the failure is reported.
    EXPECT_EQ(manager.CreateOwnStyleSheet(QStringLiteral("own.css")), nullptr);
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(manager.FindByCssName(QStringLiteral("own.css")), nullptr);
    EXPECT_FALSE(QFileInfo::exists(StyleFile(QStringLiteral("StyleSheet-own.ini"))));
    EXPECT_EQ(services.SaveFailures().size(), 1u);

    MakeCssFolder();
    // The same name works now, because the failed try left neither a loader nor a file behind.
    TStyleSheetLoader *own = manager.CreateOwnStyleSheet(QStringLiteral("own.css"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(manager.Count(), 2);
    EXPECT_EQ(ReadAll(StyleFile(QStringLiteral("StyleSheet-own.ini"))), ReadAll(StyleFile(QStringLiteral("StyleSheet.ini"))));
    const QByteArray css = ReadAll(CssFile(QStringLiteral("own.css")));
    EXPECT_EQ(TextCodec::FromUtf16Le(css), TCore_StyleSheetManager::CssText(*own));

    // Loaded and whole: nothing is written again.
    ASSERT_TRUE(WriteAll(CssFile(QStringLiteral("own.css")), QByteArray("kept")));
    EXPECT_EQ(manager.CreateOwnStyleSheet(QStringLiteral("own.css")), own);
    EXPECT_EQ(ReadAll(CssFile(QStringLiteral("own.css"))), QByteArray("kept"));
    // Loaded, its CSS file gone: written again.
    ASSERT_TRUE(QFile::remove(CssFile(QStringLiteral("own.css"))));
    EXPECT_EQ(manager.CreateOwnStyleSheet(QStringLiteral("own.css")), own);
    // The file comes back with the bytes of the first write, made from the loader that was still
    // in memory.
    EXPECT_EQ(ReadAll(CssFile(QStringLiteral("own.css"))), css);
    EXPECT_EQ(manager.Count(), 2);

    // A missing default makes none.
    ASSERT_TRUE(QFile::remove(StyleFile(QStringLiteral("StyleSheet.ini"))));
    // The default is still loaded, only its file is gone. The null answer shows that a new style
    // sheet is copied from the file on disk and not from memory.
    EXPECT_EQ(manager.CreateOwnStyleSheet(QStringLiteral("other.css")), nullptr);
    EXPECT_EQ(manager.Count(), 2);
}

// ---- The shipped style sheet ------------------------------------------------

TEST(ShippedStyleSheet, DefinesTheClassesOfTheProgramsPages)
{
    TFakeReportServices services(QStringLiteral(QOR_DATA_DIR));
    TStyleSheetLoader loader(services);
    // A copy: reading a file may convert it in place.
    QTemporaryDir temp;
    const QString copy = temp.path() + QStringLiteral("/StyleSheet.ini");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QOR_DATA_DIR "/Config/StyleSheets/StyleSheet.ini"), copy));
    // The shipped file has to carry its UTF-16 mark. This is checked before Load, which might
    // change the copy.
    ASSERT_TRUE(HasUtf16Bom(copy));
    ASSERT_TRUE(loader.Load(copy));

    const std::set<QString> needed = {"tableheader", "tabledata1", "tabledata2", "tabledata", "tableinfo",
                                      "tableborder", "report_info", "report_header", "footer"};
    std::set<QString> found;
    std::set<QString> sections;
    for (int i = 0; i < loader.Count(); ++i) {
        const TStyleSheet *style = loader.GetStyle(i);
        // insert() answers false in second when the entry is already there, so a class name used
        // twice fails here. Section names are compared in lower case, so two that differ only in
        // case count as the same.
        EXPECT_TRUE(found.insert(style->ClassName).second) << style->ClassName.toStdString();
        EXPECT_TRUE(sections.insert(style->SectionName.toLower()).second);
        EXPECT_GE(style->GroupIndex, 1) << style->ClassName.toStdString();
        EXPECT_TRUE(style->FontWeight == 0 || style->FontWeight == 1);
        EXPECT_NE(style->TextKey, 0);
        EXPECT_NE(style->CategoryKey, 0);
    }
    // The sets must be equal: a class missing from the shipped file fails as much as one that is
    // not in the list.
    EXPECT_EQ(found, needed);

    // The editor's captions have English texts.
    const QString english = [] {
        QString text;
        // If the file could not be read the text would stay empty, and every caption check below
        // would fail.
        TextCodec::ReadTextFile(QStringLiteral(QOR_DATA_DIR "/Languages/Language_English.lng"), text);
        return text;
    }();
    for (int i = 0; i < loader.Count(); ++i) {
        for (const int id : {loader.GetStyle(i)->TextKey, loader.GetStyle(i)->CategoryKey}) {
            // An entry is looked up as it stands at the start of a line: 22402 is 5782 in
            // hexadecimal, so the text is a line end and "0x5782|". The bar closes the number, so
            // that a longer one with the same beginning does not match.
            const QString line = QStringLiteral("\n0x") + QString::number(id, 16).toUpper() + u'|';
            EXPECT_TRUE(english.contains(line)) << id;
        }
    }
}

TEST(ShippedStyleSheet, QorCssIsWhatWriteCssFileWrites)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString folder = temp.path() + u'/';
    // Both folders are needed: LoadAll reads the style sheet from the first, and WriteCssFile does
    // not make the second by itself. Working on copies leaves the data folder untouched.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Config/StyleSheets")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("Template/Layout/CSS")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QOR_DATA_DIR "/Config/StyleSheets/StyleSheet.ini"),
                            folder + QStringLiteral("Config/StyleSheets/StyleSheet.ini")));
    TFakeReportServices services(folder);
    TCore_StyleSheetManager manager(services);
    manager.LoadAll();
    ASSERT_EQ(manager.Count(), 1);
    ASSERT_TRUE(manager.WriteCssFile(*manager.GetLoader(0)));
    const QByteArray written = ReadAll(folder + QStringLiteral("Template/Layout/CSS/qor.css"));
    ASSERT_FALSE(written.isEmpty());
    // The shipped qor.css must equal the generated file byte for byte. After a change to the
    // shipped StyleSheet.ini or to the way a rule is written, it has to be generated again.
    EXPECT_EQ(ReadAll(QStringLiteral(QOR_DATA_DIR "/Template/Layout/CSS/qor.css")), written);
}
