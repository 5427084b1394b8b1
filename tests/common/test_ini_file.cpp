/*
 * Checks TIniFile, a settings store that keeps a file as its lines, so that edits touch only the
 * lines they concern. Text enters through SetText or through the path given to the constructor.
 * Reads look up a section and key without regard to case, writes change or add lines in memory,
 * and UpdateFile puts the result on disk as UTF-16 with a byte order mark. Several tests start
 * from the same untidy sample and compare the whole text afterwards, so an unwanted change to a
 * neighbouring line shows up too. The word, integer and float parsing behind the typed reads is
 * covered as well.
 */
#include "common/IniFile.h"

#include "common/TextCodec.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A file as people and older versions leave them: lines before the first
// section, comments, blank lines, blanks around "=", keys nobody reads, a
// stray line, a duplicate key and a duplicate section.
const QString kConfig = QStringLiteral(
    "; QOR configuration\r\n"
    "\r\n"
    "[Language]\r\n"
    "Program=2\r\n"
    "Report = 3\r\n"
    "  Voice=1  \r\n"
    "\r\n"
    "[ Font ]\r\n"
    "; list font\r\n"
    "Name=MS Sans Serif\r\n"
    "Unknown Key=kept value\r\n"
    "a stray line\r\n"
    "Name=Second\r\n"
    "\r\n"
    "[Windos]\r\n"
    "xPos=20\r\n"
    "\r\n"
    "[language]\r\n"
    "Program=9\r\n");

} // namespace

TEST(IniFile, TextRoundTripsUnchanged) {
    TIniFile ini;
    ini.SetText(kConfig);
    EXPECT_EQ(ini.GetText(), kConfig);

    // LF and lone CR line ends come back as CR LF; a missing final line break
    // is added.
    ini.SetText(QStringLiteral("[A]\nx=1\ry=2"));
    EXPECT_EQ(ini.GetText(), u"[A]\r\nx=1\r\ny=2\r\n");
}

// Looks up the sample with names in other cases and expects the first match to win: Program gives
// 2 from [Language], not 9 from the later [language]. The default "-" marks a key that was not
// found, which is also what a stray line without "=" and a comment line must give when asked for
// as keys.
TEST(IniFile, ReadsCaseInsensitivelyAndFindsTheFirst) {
    TIniFile ini;
    ini.SetText(kConfig);
    struct Case {
        const char *section;
        const char *key;
        const char *expected;
    } cases[] = {
        {"Language", "Program", "2"}, {"LANGUAGE", "program", "2"}, {"language", "REPORT", "3"},
        {"Language", "Voice", "1"},   {"font", "name", "MS Sans Serif"}, {"Font", "Unknown Key", "kept value"},
        {"Font", "a stray line", "-"}, {"Font", "; list font", "-"}, {"Missing", "Program", "-"},
        {"Windos", "XPOS", "20"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.ReadString(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("-")),
                  QLatin1String(c.expected))
            << c.section << " / " << c.key;

    EXPECT_TRUE(ini.SectionExists(QStringLiteral("FONT")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Fonts")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("windos"), QStringLiteral("xpos")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Windos"), QStringLiteral("yPos")));
    // The later [language] is not listed again, because it differs from [Language] only in case.
    // The blanks inside "[ Font ]" are not part of the name.
    EXPECT_EQ(ini.ReadSections(),
              (QStringList{QStringLiteral("Language"), QStringLiteral("Font"), QStringLiteral("Windos")}));
    // ReadSection names a duplicate key once and leaves out comments and the stray line, whereas
    // ReadSectionValues below returns a line for both Name entries.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("font")),
              (QStringList{QStringLiteral("Name"), QStringLiteral("Unknown Key")}));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("Font")),
              (QStringList{QStringLiteral("Name=MS Sans Serif"), QStringLiteral("Unknown Key=kept value"),
                           QStringLiteral("Name=Second")}));
    EXPECT_TRUE(ini.ReadSection(QStringLiteral("Missing")).isEmpty());
}

TEST(IniFile, WritesChangeOnlyWhatTheyTouch) {
    TIniFile ini;
    ini.SetText(kConfig);
    // The line in the sample is "Report = 3". Writing the value it already has must leave it as it
    // stands, blanks around "=" included; a rewrite would turn it into "Report=3" and break the
    // comparison below.
    ini.WriteString(QStringLiteral("LANGUAGE"), QStringLiteral("report"), QStringLiteral("3")); // same value
    // A changed line is rebuilt without its outer blanks but with the key as the file spells it: "
    // Voice=1  " becomes "Voice=4", not "VOICE=4".
    ini.WriteString(QStringLiteral("Language"), QStringLiteral("VOICE"), QStringLiteral("4"));
    // A new key goes after the last filled line of its section, ahead of the blank line that
    // separates it from [ Font ]. It joins the first [Language], not the later [language].
    ini.WriteInteger(QStringLiteral("Language"), QStringLiteral("Extra"), 5);
    // Only the first Name line is changed, the one that reads return. "Name=Second" has to survive
    // in the expected text.
    ini.WriteString(QStringLiteral("font"), QStringLiteral("NAME"), QStringLiteral("Arial Narrow"));
    ini.WriteBool(QStringLiteral("New"), QStringLiteral("On"), true);
    ini.WriteBool(QStringLiteral("New"), QStringLiteral("Off"), false);

    // The expected text is the sample with just the touched lines replaced. QString::replace
    // changes every occurrence, which works here because each searched string occurs once in the
    // sample.
    QString expected = kConfig;
    expected.replace(QStringLiteral("  Voice=1  \r\n"), QStringLiteral("Voice=4\r\nExtra=5\r\n"));
    expected.replace(QStringLiteral("Name=MS Sans Serif"), QStringLiteral("Name=Arial Narrow"));
    // A new section is set off from the text before it by one blank line, and booleans are stored
    // as 1 and 0.
    expected += QStringLiteral("\r\n[New]\r\nOn=1\r\nOff=0\r\n");
    EXPECT_EQ(ini.GetText(), expected);
}

// Builds a file from nothing. No blank line comes before the first section, one comes before the
// second, and the text ends with a line break.
TEST(IniFile, NewFileLayout) {
    TIniFile ini;
    // WriteString trims the ends of a value but keeps the blanks inside it, so "  v  w  " is
    // stored as "v  w".
    ini.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("  v  w  "));
    ini.WriteString(QStringLiteral("B"), QStringLiteral("x"), QStringLiteral("1"));
    // "a" means the existing [A], so j=2 is inserted there, above the blank line and [B], although
    // [B] was written in between.
    ini.WriteString(QStringLiteral("a"), QStringLiteral("j"), QStringLiteral("2"));
    // This key is empty once trimmed. The write is dropped as a whole, so not even an empty [C]
    // section appears in the text.
    ini.WriteString(QStringLiteral("C"), QStringLiteral(" \r\n"), QStringLiteral("no key"));
    EXPECT_EQ(ini.GetText(), u"[A]\r\nk=v  w\r\nj=2\r\n\r\n[B]\r\nx=1\r\n");
}

TEST(IniFile, LineBreaksInWrittenTextCannotStartNewLines) {
    TIniFile ini;
    // Each CR and each LF turns into one blank, so a CR LF pair leaves two: the value becomes "a
    // [Evil]  x=1" on a single line.
    ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("a\r\n[Evil]\r\nx=1"));
    // Section and key names get the same treatment. "S\n[T]" becomes "S [T]", whose own brackets
    // must survive in the header, and the blank left by the CR in "j\r" is trimmed away.
    ini.WriteString(QStringLiteral("S\n[T]"), QStringLiteral("j\r"), QStringLiteral("2"));
    // A second object parses the produced text, so the checks see what a later reader of the file
    // would see and not what the first object holds in memory.
    TIniFile again;
    again.SetText(ini.GetText());
    EXPECT_EQ(again.ReadSections(), (QStringList{QStringLiteral("S"), QStringLiteral("S [T]")}));
    EXPECT_EQ(again.ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()), u"a  [Evil]  x=1");
    EXPECT_EQ(again.ReadString(QStringLiteral("S [T]"), QStringLiteral("j"), QString()), u"2");
}

TEST(IniFile, EraseDeleteAndClear) {
    TIniFile ini;
    ini.SetText(kConfig);
    // Both Name lines must go. If only the first were removed, "Name=Second" would take its place
    // and the key would still exist.
    ini.DeleteKey(QStringLiteral("FONT"), QStringLiteral("name"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("Font"), QStringLiteral("Name")));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Font")), QStringList{QStringLiteral("Unknown Key")});
    // The section still accepts keys after the deletion. Size lands after the stray line and
    // before the blank line, as the full text below shows.
    ini.WriteString(QStringLiteral("Font"), QStringLiteral("Size"), QStringLiteral("8"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Font"), QStringLiteral("Size"), QString()), u"8");

    // Both [Language] and [language] go.
    ini.EraseSection(QStringLiteral("LANGUAGE"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Language")));
    EXPECT_EQ(ini.ReadSections(), (QStringList{QStringLiteral("Font"), QStringLiteral("Windos")}));
    // An erased section takes its keys and its closing blank line with it. The comment and blank
    // line at the top stay, because they stand before the first section and belong to none.
    EXPECT_EQ(ini.GetText(), QStringLiteral("; QOR configuration\r\n\r\n"
                                            "[ Font ]\r\n; list font\r\nUnknown Key=kept value\r\n"
                                            "a stray line\r\nSize=8\r\n\r\n"
                                            "[Windos]\r\nxPos=20\r\n\r\n"));
    ini.Clear();
    EXPECT_EQ(ini.GetText(), QString());
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Font")));
}

// TextToBool knows English and German words without regard to case and takes numbers as well: zero
// in any spelling, such as "00" or " 0 ", is false, and other whole numbers, such as "-3" or
// "0x10", are true. For anything else, "1.0" and the empty text included, it returns the default
// and sets ok to false.
TEST(IniFile, TextToBoolWords) {
    struct Case {
        const char *text;
        bool defaultValue;
        bool expected;
        bool ok;
    } cases[] = {
        {"YES", false, true, true},    {"yes", false, true, true},     {"True", false, true, true},
        {"wahr", false, true, true},   {"1", false, true, true},       {"NO", true, false, true},
        {"False", true, false, true},  {"falsch", true, false, true},   {"0", true, false, true},
        {" 0 ", true, false, true},    {"-3", false, true, true},      {"0x10", false, true, true},
        {"00", true, false, true},     {"Ja", false, false, false},    {"Ja", true, true, false},
        {"", true, true, false},       {"", false, false, false},      {"1.0", false, false, false},
        {"y", true, true, false},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected flag, so a call that never sets it fails the
        // check.
        bool ok = !c.ok;
        EXPECT_EQ(TextToBool(QLatin1String(c.text), c.defaultValue, &ok), c.expected) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }

    // The settings file adds its own words for the whole process.
    SetExtraBoolWords(QStringLiteral("Ja"), QStringLiteral("Nein"));
    // The extra words are compared without regard to case, like the built-in ones, and they
    // override the opposite default.
    EXPECT_TRUE(TextToBool(QStringLiteral("JA"), false));
    EXPECT_FALSE(TextToBool(QStringLiteral("nein"), true));
    // The words are shared by the process, so they must be reset before the test ends; otherwise
    // "Ja" would still count as true in tests that run later.
    SetExtraBoolWords(QString(), QString());
    EXPECT_FALSE(TextToBool(QStringLiteral("Ja"), false));
    EXPECT_TRUE(TextToBool(QString(), true)) << "an empty extra word must not match an empty text";

    // ReadBool uses the same rules on stored values: 7 is true because it is not zero. "maybe" is
    // present but no known word, so it gives whichever default is passed, just like a missing key.
    TIniFile ini;
    ini.SetText(QStringLiteral("[S]\r\na=Wahr\r\nb=FALSCH\r\nc=7\r\nd=maybe\r\n"));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("s"), QStringLiteral("A"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("b"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("c"), false));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("d"), true));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("d"), false));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("missing"), true));
}

// TextToInt allows outer blanks, a sign, and hexadecimal after "0x" or "$". Hexadecimal may fill
// all 32 bits, so 0xFFFFFFFF wraps to -1, while 0x100000000 needs a 33rd bit and gives the
// default. Decimal must fit the int range: 2147483647 passes, 2147483648 does not. Text left over
// after the number, as in "12a" or "1 2", rejects the whole value.
TEST(IniFile, Integers) {
    struct Case {
        const char *text;
        int expected; // -99 is the default
    } cases[] = {
        {"12", 12},          {" -7 ", -7},        {"+5", 5},              {"0x1A", 26},
        {"0X1a", 26},        {"$ff", 255},        {"-$10", -16},          {"0xFFFFFFFF", -1},
        {"0x7FFFFFFF", 2147483647},               {"0x100000000", -99},   {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},         {"2147483648", -99},    {"99999999999999999999", -99},
        {"12a", -99},        {"1.5", -99},        {"", -99},              {"-", -99},
        {"0x", -99},         {"$", -99},          {"0xG", -99},           {"1 2", -99},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextToInt(QLatin1String(c.text), -99), c.expected) << c.text;

    TIniFile ini;
    // The lowest int is written as a subtraction because 2147483648, the literal that would be
    // negated, does not fit an int.
    ini.WriteInteger(QStringLiteral("S"), QStringLiteral("n"), -2147483647 - 1);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("h"), QStringLiteral("0x10"));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("t"), QStringLiteral("ten"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("n"), 0), -2147483647 - 1);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("h"), 0), 16);
    // The key exists but "ten" is no number, so the caller gets the default, the same as for the
    // missing key below.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("t"), 3), 3);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("missing"), 3), 3);
}

// A single comma counts as a decimal point, so "2,5" reads as 2.5 whatever the system language is.
// "1,000.5" holds both signs and is refused rather than guessed at. "inf" gives the default too,
// which keeps an infinite value from reaching the caller.
TEST(IniFile, FloatsAreLocaleFree) {
    TIniFile ini;
    ini.SetText(QStringLiteral("[S]\r\na=2.5\r\nb=2,5\r\nc=1,000.5\r\nd=abc\r\ne=1e3\r\nf=inf\r\n"));
    const QLatin1String s("S");
    EXPECT_DOUBLE_EQ(ini.ReadFloat(s, QLatin1String("a"), 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(s, QLatin1String("b"), 0), 2.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(s, QLatin1String("c"), 7), 7);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(s, QLatin1String("d"), 7), 7);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(s, QLatin1String("e"), 0), 1000);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(s, QLatin1String("f"), 7), 7);

    // A float is stored in a short form that still reads back, so 0.1 is not written out as
    // 0.10000000000000001.
    ini.WriteFloat(s, QLatin1String("g"), 0.1);
    EXPECT_EQ(ini.ReadString(s, QLatin1String("g"), QString()), u"0.1");
    ini.WriteFloat(s, QLatin1String("h"), 1.0 / 3.0);
    // Compared with EXPECT_EQ on purpose: one third must come back bit for bit, while
    // EXPECT_DOUBLE_EQ would accept a value a few units off in the last place.
    EXPECT_EQ(ini.ReadFloat(s, QLatin1String("h"), 0), 1.0 / 3.0);
    // A larger number is written in plain digits, without an exponent or group separators.
    ini.WriteFloat(s, QLatin1String("i"), -1234567.25);
    EXPECT_EQ(ini.ReadString(s, QLatin1String("i"), QString()), u"-1234567.25");
}

TEST(IniFile, FileRoundTripKeepsEveryByte) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    // The second argument, true, puts the byte order mark in front. The added section brings in
    // characters beyond ASCII and beyond Windows-1252.
    const QByteArray original = TextCodec::ToUtf16Le(kConfig + QStringLiteral("[Ü]\r\nName=Grüße € 日本\r\n"), true);
    ASSERT_TRUE(TestFiles::WriteAll(path, original));

    TIniFile ini(path);
    EXPECT_EQ(ini.FileName(), path);
    // Matching without regard to case has to work outside ASCII as well: "ü" finds [Ü].
    EXPECT_EQ(ini.ReadString(QStringLiteral("ü"), QStringLiteral("NAME"), QString()), u"Grüße € 日本");
    // Saving without a change must reproduce the same bytes, mark, comments and blank lines
    // included.
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(TestFiles::ReadAll(path), original);

    ini.WriteString(QStringLiteral("Windos"), QStringLiteral("yPos"), QStringLiteral("30"));
    ASSERT_TRUE(ini.UpdateFile());
    const QByteArray written = TestFiles::ReadAll(path);
    ASSERT_TRUE(written.startsWith("\xFF\xFE"));
    const QString text = TextCodec::FromUtf16Le(written);
    // The new key follows xPos, and the blank line before [language] stays where it was.
    EXPECT_TRUE(text.contains(u"[Windos]\r\nxPos=20\r\nyPos=30\r\n\r\n[language]"));
    // If the number of LF and of CR both equal the number of CR LF pairs, no lone one exists.
    // Doubled line ends such as "\r\r\n", which a text mode write could produce, would fail here.
    EXPECT_EQ(text.count(u'\n'), text.count(QStringLiteral("\r\n")));
    EXPECT_EQ(text.count(u'\r'), text.count(QStringLiteral("\r\n")));
}

// Opening a file in an 8-bit encoding rewrites it as UTF-16 with the mark. Bytes that are not
// valid UTF-8 are read as Windows-1252.
TEST(IniFile, EightBitFileIsConvertedInPlace) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("parameter.ini"));
    // Windows-1252: ß E4 ... € 80; not valid UTF-8.
    ASSERT_TRUE(TestFiles::WriteAll(path, "[Format]\r\nTrue=Ja\r\nName=Gr\xFC\xDF" "e \x80\r\n"));

    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Format"), QStringLiteral("Name"), QString()), u"Grüße €");
    // The file is read back without any UpdateFile call, so the conversion must already have
    // reached the disk.
    const QByteArray converted = TestFiles::ReadAll(path);
    EXPECT_EQ(converted, TextCodec::ToUtf16Le(QStringLiteral("[Format]\r\nTrue=Ja\r\nName=Grüße €\r\n"), true));

    // A UTF-8 file is taken as UTF-8.
    const QString utf8 = dir.filePath(QStringLiteral("utf8.ini"));
    // This text has LF line ends and no mark. Read as Windows-1252, its two-byte letters would
    // each come out as two wrong characters.
    ASSERT_TRUE(TestFiles::WriteAll(utf8, QStringLiteral("[A]\nk=Grüße €\n").toUtf8()));
    TIniFile fromUtf8(utf8);
    EXPECT_EQ(fromUtf8.ReadString(QStringLiteral("A"), QStringLiteral("k"), QString()), u"Grüße €");
    EXPECT_TRUE(TestFiles::ReadAll(utf8).startsWith("\xFF\xFE"));
}

TEST(IniFile, MissingFileAndFolderAreCreatedOnUpdate) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither of the two folder levels exists yet, so UpdateFile has to create the whole path
    // before it can write.
    const QString path = dir.filePath(QStringLiteral("Config/FormRegistration/RegForm.ini"));
    TIniFile ini(path);
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    EXPECT_FALSE(QFile::exists(path)) << "reading must not create the file";
    ini.WriteInteger(QStringLiteral("RaceWizard"), QStringLiteral("Top"), 10);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(TestFiles::ReadAll(path), TextCodec::ToUtf16Le(QStringLiteral("[RaceWizard]\r\nTop=10\r\n"), true));

    TIniFile memoryOnly;
    // An object built without a path has nowhere to save to, and UpdateFile reports that by
    // returning false.
    EXPECT_FALSE(memoryOnly.UpdateFile());
}

TEST(IniFile, UnwritablePlacesReportFailure) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A plain file where the folder should be.
    ASSERT_TRUE(TestFiles::WriteAll(dir.filePath(QStringLiteral("Config")), "x"));
    // The missing folder cannot be created because a file already has its name. The failure shows
    // only in the result of UpdateFile; constructing and writing in memory still work.
    TIniFile blocked(dir.filePath(QStringLiteral("Config/config.ini")));
    blocked.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(blocked.UpdateFile());

    // A file that exists but cannot be read is never overwritten by what
    // little the object holds.
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    // A folder bearing the file's name is a path that exists but cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(folder));
    TIniFile unreadable(folder);
    unreadable.WriteString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(unreadable.UpdateFile());
    // The failed save must also not have removed or replaced what stood at the path.
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// A UTF-16 file saved without its mark by another editor: every value is
// read, opening it changes nothing on disk, and saving writes the same text
// with the mark.
TEST(IniFile, Utf16FileWithoutMarkIsReadAndKeptWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("config.ini"));
    const QString text = kConfig + QStringLiteral("[Report]\r\nLogo=Gr\u00FC\u00DFe \u20AC.gif\r\n");
    // Passing false leaves out the mark, so the encoding has to be recognised from the bytes
    // alone.
    const QByteArray original = TextCodec::ToUtf16Le(text, false);
    ASSERT_TRUE(TestFiles::WriteAll(path, original));

    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Language"), QStringLiteral("Report"), 0), 3);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Report"), QStringLiteral("Logo"), QString()),
              QStringLiteral("Gr\u00FC\u00DFe \u20AC.gif"));
    // Unlike an 8-bit file, this one is not rewritten on opening; the mark is added only by
    // UpdateFile below.
    EXPECT_EQ(TestFiles::ReadAll(path), original);

    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(TestFiles::ReadAll(path), TextCodec::ToUtf16Le(text, true));
}

// Some values keep the blanks at their ends (a time separator " : ", the
// texts put around a code): they are read and written untrimmed, while every
// other read of the same file still trims.
TEST(IniFile, UntrimmedValuesKeepTheirBlanks) {
    TIniFile ini;
    ini.SetText(QStringLiteral("[Format]\r\n"
                               "TimeSeparator= : \r\n"
                               "DateSeparator=.\r\n"
                               "  Time = HH:NN:SS  \r\n"
                               "[Display]\r\n"
                               "CodePrefix=[ \r\n"
                               "CodeSuffix= ]\r\n"));
    // An untrimmed value starts directly after "=" and runs to the line end: "  Time = HH:NN:SS  "
    // gives " HH:NN:SS  ". The key is still trimmed and matched without regard to case. Values
    // that consist of a bracket must not be taken for section headers.
    const struct {
        const char *section;
        const char *key;
        const char *untrimmed;
        const char *trimmed;
    } cases[] = {
        {"Format", "TimeSeparator", " : ", ":"},
        {"Format", "DateSeparator", ".", "."},
        {"Format", "Time", " HH:NN:SS  ", "HH:NN:SS"},
        {"display", "CODEPREFIX", "[ ", "["},
        {"Display", "CodeSuffix", " ]", "]"},
        {"Display", "Missing", "<default>", "<default>"},
    };
    for (const auto &c : cases) {
        const QString section = QString::fromLatin1(c.section);
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(ini.ReadStringUntrimmed(section, key, QStringLiteral("<default>")), QString::fromLatin1(c.untrimmed))
            << c.key;
        EXPECT_EQ(ini.ReadString(section, key, QStringLiteral("<default>")), QString::fromLatin1(c.trimmed)) << c.key;
    }

    // Written and read back through a file, the blanks stay; writing what a
    // key holds already leaves its line alone; a line break still cannot
    // start a new line.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("parameter.ini"));
    {
        TIniFile file(path);
        // SetText replaces the content but keeps the path, so UpdateFile further down still knows
        // where to write.
        file.SetText(ini.GetText());
        file.WriteStringUntrimmed(QStringLiteral("Format"), QStringLiteral("TimeSeparator"), QStringLiteral(" : "));
        file.WriteStringUntrimmed(QStringLiteral("Format"), QStringLiteral("DateSeparator"), QStringLiteral(" / "));
        file.WriteStringUntrimmed(QStringLiteral("Display"), QStringLiteral("CodePrefix"), QStringLiteral("("));
        // The CR LF becomes two blanks while the outer blanks stay, so " a\r\n[b] " is stored as "
        // a  [b] ".
        file.WriteStringUntrimmed(QStringLiteral("Display"), QStringLiteral("Note"), QStringLiteral(" a\r\n[b] "));
        ASSERT_TRUE(file.UpdateFile());
    }
    // A fresh object makes the values pass through the file, after the writing object has gone out
    // of scope.
    const TIniFile back(path);
    EXPECT_EQ(back.ReadStringUntrimmed(QStringLiteral("Format"), QStringLiteral("TimeSeparator"), QString()),
              QStringLiteral(" : "));
    EXPECT_EQ(back.ReadStringUntrimmed(QStringLiteral("Format"), QStringLiteral("DateSeparator"), QString()),
              QStringLiteral(" / "));
    EXPECT_EQ(back.ReadString(QStringLiteral("Format"), QStringLiteral("DateSeparator"), QString()),
              QStringLiteral("/"));
    EXPECT_EQ(back.ReadStringUntrimmed(QStringLiteral("Display"), QStringLiteral("CodePrefix"), QString()),
              QStringLiteral("("));
    EXPECT_EQ(back.ReadStringUntrimmed(QStringLiteral("Display"), QStringLiteral("CodeSuffix"), QString()),
              QStringLiteral(" ]"));
    EXPECT_EQ(back.ReadStringUntrimmed(QStringLiteral("Display"), QStringLiteral("Note"), QString()),
              QStringLiteral(" a  [b] "));
    // Had the line break in Note survived, "[b]" would be listed here as a third section.
    EXPECT_EQ(back.ReadSections(), (QStringList{QStringLiteral("Format"), QStringLiteral("Display")}));
    const QString written = back.GetText();
    EXPECT_TRUE(written.contains(QStringLiteral("\r\nTimeSeparator= : \r\n")));
    // The Time line was never written to, so it keeps its indentation and trailing blanks through
    // the save.
    EXPECT_TRUE(written.contains(QStringLiteral("\r\n  Time = HH:NN:SS  \r\n")));
}
