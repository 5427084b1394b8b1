/*
 * Exercises a table that binds the members of a settings struct to sections and keys of an INI
 * file. Table() builds one shared table that most of the tests use; the last test builds its own,
 * for texts with blanks at their ends. Data runs both ways: SetDefaults and Read fill a struct,
 * Write puts a struct into a TIniFile, and the tests compare either the members or the exact file
 * text. The file text follows the order of the entries, so a new entry in Table() also changes the
 * texts expected here.
 */
#include "model/SettingsTable.h"

#include "common/IniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct TPort {
    bool On{};
    int Number{};
};

// Settings with a member of every kind the tables bind.
struct TSettings {
    int Count{};
    uint8_t Small{};
    uint16_t Medium{};
    bool Flag{};
    QString Name;
    QString Secret;
    QString Word;
    QString Edited;
    int Fixed{};
    TPort First;
    TPort Second;
};

// The member pointers are relative to a TPort, so one function serves both ports; Within then
// lifts the entries to TSettings. Section and default number are parameters because they are all
// that differs between First and Second.
std::vector<TIniEntry<TPort>> PortKeys(const char *section, int number)
{
    using namespace IniTable;
    return {Bool(section, "On", &TPort::On, false), Int(section, "Number", &TPort::Number, number)};
}

// Built on the first call and then shared, which works because the tests use it only through a
// const reference.
const TIniTable<TSettings> &Table()
{
    using namespace IniTable;
    using S = TSettings;
    static const TIniTable<S> table{
        Int("Main", "Count", &S::Count, 10),
        Int("Main", "Small", &S::Small, 4),
        Int("Main", "Medium", &S::Medium, 1000),
        Bool("Main", "Flag", &S::Flag, true),
        Text("Main", "Name", &S::Name, QStringLiteral("none")),
        // Reversed in the file.
        Converted<S>("Main", "Secret", &S::Secret,
                     [](const S &, const QString &plain) {
                         // The argument is const, so a copy is reversed in place: "abc" is stored
                         // as "cba". Reversing twice gives the text back, which is why both
                         // directions have the same body.
                         QString text = plain;
                         std::reverse(text.begin(), text.end());
                         return text;
                     },
                     [](const S &, const QString &stored) {
                         QString text = stored;
                         std::reverse(text.begin(), text.end());
                         return text;
                     }),
        Within(&S::First, PortKeys("First Port", 100)),
        Within(&S::Second, PortKeys("Second Port", 200)),
        Text("Words", "Word", &S::Word, QStringLiteral("yes")).ReadEarly(),
        Text("Hand", "Edited", &S::Edited, QStringLiteral("kept"), TIniUse::ReadOnly),
        Int("Old", "Fixed", &S::Fixed, 7, TIniUse::WriteOnly),
    };
    return table;
}

TEST(SettingsTableTest, DefaultsComeFromTheTable)
{
    TSettings s;
    // Values other than the defaults, so that the checks below show SetDefaults overwriting them,
    // also inside a nested part.
    s.Count = 1;
    s.Second.Number = 5;
    Table().SetDefaults(s);
    EXPECT_EQ(s.Count, 10);
    EXPECT_EQ(s.Small, 4);
    EXPECT_EQ(s.Medium, 1000);
    EXPECT_TRUE(s.Flag);
    EXPECT_EQ(s.Name, QStringLiteral("none"));
    // The Converted entry names no default, so the text comes out empty.
    EXPECT_EQ(s.Secret, QString());
    EXPECT_EQ(s.First.Number, 100);
    EXPECT_EQ(s.Second.Number, 200);
    EXPECT_EQ(s.Edited, QStringLiteral("kept"));
    EXPECT_EQ(s.Fixed, 7);
}

TEST(SettingsTableTest, ANewFileGetsTheKeysInTableOrderAndReadsBack)
{
    TSettings s;
    Table().SetDefaults(s);
    s.Count = -3;
    // The largest values that uint8_t and uint16_t hold must survive the round trip.
    s.Small = 255;
    s.Medium = 65535;
    s.Flag = false;
    s.Name = QStringLiteral("Straße 7");
    s.Secret = QStringLiteral("abc");
    s.Second.On = true;
    s.Edited = QStringLiteral("never written");
    TIniFile ini;
    Table().Write(s, ini);
    // Besides the order this fixes the format: flags as 0 or 1 and a blank line before each
    // section except the first. Word stands at its place in the table although it is read early,
    // and there is no [Hand] section because Edited is read only.
    EXPECT_EQ(ini.GetText().toStdString(),
              QStringLiteral("[Main]\r\nCount=-3\r\nSmall=255\r\nMedium=65535\r\nFlag=0\r\nName=Straße 7\r\nSecret=cba\r\n"
                             "\r\n[First Port]\r\nOn=0\r\nNumber=100\r\n"
                             "\r\n[Second Port]\r\nOn=1\r\nNumber=200\r\n"
                             "\r\n[Words]\r\nWord=yes\r\n"
                             "\r\n[Old]\r\nFixed=7\r\n")
                  .toStdString());

    TSettings loaded;
    // A marker that must survive: the file holds Fixed=7, so a Read that took write-only keys
    // would replace the 99.
    loaded.Fixed = 99;
    Table().Read(loaded, ini);
    EXPECT_EQ(loaded.Count, -3);
    EXPECT_EQ(loaded.Small, 255);
    EXPECT_EQ(loaded.Medium, 65535);
    EXPECT_FALSE(loaded.Flag);
    EXPECT_EQ(loaded.Name, QStringLiteral("Straße 7"));
    EXPECT_EQ(loaded.Secret, QStringLiteral("abc"));
    EXPECT_TRUE(loaded.Second.On);
    EXPECT_EQ(loaded.Second.Number, 200);
    // Read only: the file has none, so the default; write only: not read.
    EXPECT_EQ(loaded.Edited, QStringLiteral("kept"));
    EXPECT_EQ(loaded.Fixed, 99);
}

TEST(SettingsTableTest, AnExistingFileKeepsItsOrderItsOtherKeysAndItsHandEditedKeys)
{
    TIniFile ini;
    // Section and key names differ in case from the table's, so they must match regardless of case
    // and keep their spelling when written.
    ini.SetText(QStringLiteral("; comment\r\n[hand]\r\nedited=mine\r\n[Main]\r\nExtra=1\r\nname=old\r\nCount=2\r\n"));
    TSettings s;
    Table().Read(s, ini);
    EXPECT_EQ(s.Edited, QStringLiteral("mine"));
    EXPECT_EQ(s.Name, QStringLiteral("old"));
    s.Edited = QStringLiteral("changed in memory");
    Table().Write(s, ini);
    // Small is missing from the file, so Read gave it the default 4 and Write adds it behind the
    // last key of [Main]. Only the start of the text is compared; further missing keys and
    // sections follow it.
    EXPECT_TRUE(ini.GetText().startsWith(QStringLiteral(
        "; comment\r\n[hand]\r\nedited=mine\r\n[Main]\r\nExtra=1\r\nname=old\r\nCount=2\r\nSmall=4\r\n")))
        << ini.GetText().toStdString();
}

TEST(SettingsTableTest, ValuesThatAreNoNumberOrDoNotFitReadTheDefault)
{
    struct Case {
        const char *text;
        int count;
        int small;
        int medium;
    };
    // The same text goes to an int, a uint8_t and a uint16_t. "256" fits the first and the last,
    // so only Small falls back to its default 4; "65536" fits only the int, so Medium falls back
    // to 1000 as well.
    const Case cases[] = {
        {"0", 0, 0, 0},
        {"255", 255, 255, 255},
        {"256", 256, 4, 256},
        {"65536", 65536, 4, 1000},
        {"-1", -1, 4, 1000},
        {"0x10", 16, 16, 16},
        {"abc", 10, 4, 1000},
        {"", 10, 4, 1000},
    };
    for (const Case &c : cases) {
        TIniFile ini;
        // arg() replaces all three %1 at once.
        ini.SetText(QStringLiteral("[Main]\r\nCount=%1\r\nSmall=%1\r\nMedium=%1\r\n").arg(QString::fromLatin1(c.text)));
        TSettings s;
        Table().Read(s, ini);
        EXPECT_EQ(s.Count, c.count) << c.text;
        EXPECT_EQ(s.Small, c.small) << c.text;
        EXPECT_EQ(s.Medium, c.medium) << c.text;
    }
}

TEST(SettingsTableTest, EarlyKeysAreReadBeforeTheHookAndTheOthersAfterIt)
{
    TIniFile ini;
    ini.SetText(QStringLiteral("[Main]\r\nName=later\r\n[Words]\r\nWord=first\r\n"));
    TSettings s;
    QString wordAtHook;
    QString nameAtHook;
    // The hook runs between the two passes and sees s half filled. Name is still empty there, so
    // not even its default "none" has been set.
    Table().Read(s, ini, [&] {
        wordAtHook = s.Word;
        nameAtHook = s.Name;
    });
    EXPECT_EQ(wordAtHook, QStringLiteral("first"));
    EXPECT_EQ(nameAtHook, QString());
    EXPECT_EQ(s.Name, QStringLiteral("later"));
}

// Texts marked Untrimmed keep the blanks at their ends, also in a part
// lifted into its owner; the others lose them.
struct TLabel {
    QString Text;
};

struct TDisplay {
    QString Separator;
    QString Plain;
    TLabel Label;
};

TEST(SettingsTableTest, UntrimmedTextsKeepTheirBlanksThroughReadAndWrite)
{
    using namespace IniTable;
    // Untrimmed is set on the part's own entry, before Within lifts it, so the lifting has to
    // carry the mark along.
    const std::vector<TIniEntry<TLabel>> labelKeys = {Text("Label", "Text", &TLabel::Text, QString()).Untrimmed()};
    const TIniTable<TDisplay> table{
        Text("Display", "Separator", &TDisplay::Separator, QStringLiteral(":")).Untrimmed(),
        Text("Display", "Plain", &TDisplay::Plain, QString()),
        Within(&TDisplay::Label, labelKeys),
    };

    TIniFile ini;
    ini.SetText(QStringLiteral("[Display]\r\nSeparator= : \r\nPlain=  x  \r\n[Label]\r\nText=\t[ \r\n"));
    TDisplay d;
    table.Read(d, ini);
    EXPECT_EQ(d.Separator, QStringLiteral(" : "));
    EXPECT_EQ(d.Plain, QStringLiteral("x"));
    EXPECT_EQ(d.Label.Text, QStringLiteral("\t[ "));

    // A fresh file, so its text comes from Write alone. Plain lost its blanks on reading and is
    // therefore written as "x".
    TIniFile written;
    table.Write(d, written);
    EXPECT_EQ(written.GetText(), QStringLiteral("[Display]\r\nSeparator= : \r\nPlain=x\r\n\r\n[Label]\r\nText=\t[ \r\n"));
    TDisplay again;
    table.Read(again, written);
    EXPECT_EQ(again.Separator, d.Separator);
    EXPECT_EQ(again.Label.Text, d.Label.Text);
}

} // namespace
