/*
 * Checks TIniText, a forgiving parser for short answers in ini form, where "<br>" ends a line just
 * like CR or LF. The text is cut at square brackets into sections, each holding its non-empty
 * trimmed lines, and the read methods then search those lines. Names are matched by exact case,
 * and several odd results, such as a key found in the middle of a line, are pinned down as
 * behaviour to keep. Text comes from the constructor or from files, and repeated loads add to the
 * sections already held. The last test feeds random and very large input to show that parsing
 * ends.
 */
#include "common/IniText.h"

#include "common/TextCodec.h"
#include "TestFiles.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Collects the section names in the order of the text, duplicates included. GetSection returns
// null outside its range, so the loop must stay below Count.
QStringList Names(const TIniText &ini) {
    QStringList names;
    for (int i = 0; i < ini.Count(); ++i)
        names.append(ini.GetSection(i)->Name());
    return names;
}

} // namespace

TEST(IniText, SectionsAndTheirLines) {
    struct Case {
        const char *name;
        QString text;
        QStringList names;
        QStringList firstLines;
    } cases[] = {
        {"no closing bracket", QStringLiteral("[Update\r\nCount=3"), {}, {}},
        {"update answer", QStringLiteral("[Update]\r\nCount=3\r\nMediaCount=1"), {QStringLiteral("Update")},
         {QStringLiteral("Count=3"), QStringLiteral("MediaCount=1")}},
        {"<br> breaks, blank lines dropped, lines trimmed",
         QStringLiteral("[S]a<br>  <br>\r\n \t b \r\n\r\n<br>c"), {QStringLiteral("S")},
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"name not trimmed", QStringLiteral("[ S ]k=v"), {QStringLiteral(" S ")}, {QStringLiteral("k=v")}},
        {"value with brackets splits the section",
         QStringLiteral("[S]\r\nUrl=http://host/[v2]/file\r\nNext=1"),
         {QStringLiteral("S"), QStringLiteral("v2")}, {QStringLiteral("Url=http://host/")}},
        {"line break before the first bracket", QStringLiteral("\r\n[S]\r\nk=v"), {QStringLiteral("\n[S")},
         {QStringLiteral("k=v")}},
        {"header cut off at the end ends the parse", QStringLiteral("[A]\r\nx=1\r\n[B"),
         {QStringLiteral("A")}, {QStringLiteral("x=1")}},
        {"a lone closing bracket gives an empty name", QStringLiteral("]x=1[A]"),
         {QString(), QStringLiteral("A")}, {QStringLiteral("x=1")}},
    };
    for (const Case &c : cases) {
        TIniText ini(c.text);
        EXPECT_EQ(Names(ini), c.names) << c.name;
        // GetSection(0) is null when nothing was parsed, so the lines are compared only if there
        // is a section.
        if (ini.Count() > 0) {
            EXPECT_EQ(ini.GetSection(0)->Lines(), c.firstLines) << c.name;
        }
    }
}

// The first line that contains the key anywhere wins, so with the lines swapped "Count" finds
// "MediaCount=1" and returns 1. The value is what follows the first "=", which keeps "a=b" whole;
// a line without "=" is returned complete. In " v w" the leading blank stays because only the line
// as a whole was trimmed. Only the first section of a name is searched, so j in the second [S] is
// not found.
TEST(IniText, LookUps) {
    const QString update = QStringLiteral("[Update]\r\nCount=3\r\nMediaCount=1");
    const QString swapped = QStringLiteral("[Update]\r\nMediaCount=1\r\nCount=3");
    const QString split = QStringLiteral("[S]\r\nUrl=http://host/[v2]/file\r\nNext=1");
    struct Case {
        QString text;
        const char *section;
        const char *key;
        const char *expected;
    } cases[] = {
        {update, "Update", "Count", "3"},
        {swapped, "Update", "Count", "1"}, // the key is found anywhere in a line
        {update, "update", "Count", "default"},
        {update, "Update", "count", "default"},
        {QStringLiteral("[S]\r\nk = v w "), "S", "k", " v w"},
        {QStringLiteral("[S]\r\nno equals sign here"), "S", "equals", "no equals sign here"},
        {QStringLiteral("[S]\r\nk=a=b"), "S", "k", "a=b"},
        {split, "S", "Url", "http://host/"},
        {split, "S", "Next", "default"},
        {split, "v2", "Next", "1"},
        {QStringLiteral("\r\n[S]\r\nk=v"), "S", "k", "default"},
        {QStringLiteral("[S]\r\nk=1\r\n[S]\r\nk=2\r\nj=3"), "S", "k", "1"},
        {QStringLiteral("[S]\r\nk=1\r\n[S]\r\nk=2\r\nj=3"), "S", "j", "default"},
    };
    for (const Case &c : cases) {
        TIniText ini(c.text);
        EXPECT_EQ(ini.ReadString(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("default")),
                  QLatin1String(c.expected))
            << c.text.toStdString() << " / " << c.section << " / " << c.key;
    }

    // "abc" is present but no number, so ReadInteger gives the default, as it does for a missing
    // key or section.
    TIniText ini(update + QStringLiteral("\r\nName=abc"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Update"), QStringLiteral("Count"), 7), 3);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Update"), QStringLiteral("Name"), 7), 7);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Update"), QStringLiteral("Missing"), 7), 7);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Missing"), QStringLiteral("Count"), -5), -5);
}

// "Ok" and "Nok" must match exactly, while the true and false words ignore case and any number but
// zero is true. "ok" in small letters is therefore unknown and gives the default, as "maybe" does.
TEST(IniText, ReadResult) {
    struct Case {
        const char *value;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {"Ok", false, true},     {"Nok", true, false},   {"true", false, true}, {"FALSE", true, false},
        {"1", false, true},      {"0", true, false},     {"42", false, true},   {"maybe", true, true},
        {"maybe", false, false}, {"ok", true, true},     {"ok", false, false},
    };
    for (const Case &c : cases) {
        TIniText ini(QStringLiteral("[Answer]\r\nResult=%1").arg(QLatin1String(c.value)));
        EXPECT_EQ(ini.ReadResult(QStringLiteral("Answer"), QStringLiteral("Result"), c.defaultValue), c.expected)
            << c.value << " default " << c.defaultValue;
    }
    TIniText ini(QStringLiteral("[Answer]\r\nResult=Ok"));
    // The default covers only a value that is present but unknown. A missing key or section gives
    // false even when the default is true, so an answer without the result does not count as
    // success.
    EXPECT_FALSE(ini.ReadResult(QStringLiteral("Answer"), QStringLiteral("Missing"), true));
    EXPECT_FALSE(ini.ReadResult(QStringLiteral("Missing"), QStringLiteral("Result"), true));
}

TEST(IniText, ReadVersion) {
    // The four parts are joined by dots, and a missing part stays empty while its dot remains,
    // giving "..." for a missing section. The "%2" guards against filling in the parts with
    // chained QString::arg calls, which would take it for a place marker and replace it with a
    // later part.
    TIniText ini(QStringLiteral("[Version]<br>Major=2<br>Minor=0<br>Release=1<br>Compilation=93<br>[Partial]Major=%2"));
    EXPECT_EQ(ini.ReadVersion(QStringLiteral("Version")), u"2.0.1.93");
    EXPECT_EQ(ini.ReadVersion(QStringLiteral("Missing")), u"...");
    EXPECT_EQ(ini.ReadVersion(QStringLiteral("Partial")), u"%2...");
}

TEST(IniText, GetSectionOutOfRangeAndClear) {
    // Sections without any lines still count, and both ends of the index range return null instead
    // of failing.
    TIniText ini(QStringLiteral("[A][B]"));
    ASSERT_EQ(ini.Count(), 2);
    EXPECT_EQ(ini.GetSection(-1), nullptr);
    EXPECT_EQ(ini.GetSection(2), nullptr);
    ini.Clear();
    EXPECT_EQ(ini.Count(), 0);
    EXPECT_EQ(ini.GetSection(0), nullptr);
}

TEST(IniText, GetValueLeavesTheValueWhenNoLineHasTheKey) {
    TIniItem item(QStringLiteral("S"));
    item.AddLines(QStringLiteral("a=1<br>b=2"));
    // The second argument is written only on a match, so a caller can put a default in it
    // beforehand.
    QString value = QStringLiteral("kept");
    EXPECT_FALSE(item.GetValue(QStringLiteral("c"), value));
    EXPECT_EQ(value, u"kept");
    EXPECT_TRUE(item.GetValue(QStringLiteral("b"), value));
    EXPECT_EQ(value, u"2");
}

TEST(IniText, LoadFromFileAddsToTheSectionsHeld) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString utf16 = dir.filePath(QStringLiteral("answer16.ini"));
    const QString ansi = dir.filePath(QStringLiteral("answer8.ini"));
    ASSERT_TRUE(TextCodec::WriteUtf16File(utf16, QStringLiteral("[Info]\r\nText=Grüße €\r\n")));
    // Mixes LF and lone CR line ends in an 8-bit file. The literal is split after \xDF because the
    // following "e" is a hexadecimal digit and would otherwise be read as part of the escape.
    ASSERT_TRUE(TestFiles::WriteAll(ansi, "[Update]\nCount=2\rName=Stra\xDF" "e\n"));

    TIniText ini;
    EXPECT_TRUE(ini.LoadFromFile(utf16));
    EXPECT_TRUE(ini.LoadFromFile(ansi));
    EXPECT_FALSE(ini.LoadFromFile(dir.filePath(QStringLiteral("missing.ini"))));
    // The two loads add up in order, and the failed one in between leaves the sections held as
    // they were.
    EXPECT_EQ(Names(ini), (QStringList{QStringLiteral("Info"), QStringLiteral("Update")}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Info"), QStringLiteral("Text"), QString()), u"Grüße €");
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Update"), QStringLiteral("Count"), 0), 2);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Update"), QStringLiteral("Name"), QString()), u"Straße");
}

// Answers come from the network: no text may make the parser loop or crash.
TEST(IniText, AnyTextParsesToAnEnd) {
    // Favours the characters the parser reacts to, together with a cut-off "<br", a null character
    // and half of a surrogate pair, so that random texts often hit its special cases.
    const QString pieces[] = {
        QStringLiteral("["), QStringLiteral("]"), QStringLiteral("="), QStringLiteral("<br>"),
        QStringLiteral("<br"), QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r"),
        QStringLiteral(" "), QStringLiteral("a"), QStringLiteral("Count"), QStringLiteral("\t"),
        QString(QChar(0)), QString(QChar(0xD800)), QStringLiteral("€"),
    };
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    QRandomGenerator rng(20240601);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // Up to 39 pieces are joined, and about one in eight is a random UTF-16 unit instead of an
        // entry from the list.
        const int n = int(rng.bounded(40));
        for (int i = 0; i < n; ++i)
            text += rng.bounded(8) == 0 ? QString(QChar(char16_t(rng.bounded(0x10000))))
                                        : pieces[rng.bounded(int(std::size(pieces)))];
        TIniText ini(text);
        // Every section consumes one "]".
        ASSERT_LE(ini.Count(), text.count(u']')) << text.toStdString();
        for (int i = 0; i < ini.Count(); ++i)
            for (const QString &line : ini.GetSection(i)->Lines())
                ASSERT_FALSE(line.isEmpty());
        // The results are ignored; the calls only have to return. The empty names below can match
        // a section, since a lone "]" creates one with an empty name.
        ini.ReadString(QStringLiteral("a"), QStringLiteral("Count"), QString());
        ini.ReadVersion(QString());
        ini.ReadResult(QString(), QString(), true);
    }

    // A large damaged answer parses in linear time.
    QString big;
    for (int i = 0; i < 50000; ++i)
        big += QStringLiteral("[S%1]k=v<br>line\r\n").arg(i);
    // The header cut off at the end must not add a section, so the count stays at 50000.
    big += QStringLiteral("[cut off");
    TIniText ini(big);
    EXPECT_EQ(ini.Count(), 50000);
}
