/*
 * Checks how the program's settings travel between a parameter object and its INI file. A test
 * usually builds an object on a temporary program folder, loads or saves, then looks at the result
 * through a second object, an INI reader or the raw bytes. Loading supplies defaults for missing
 * or unusable values and makes that file the target of later saves. Saving leaves foreign lines of
 * an existing file alone. Loading also registers the true and false words of the file with the
 * boolean parser, which is state shared beyond the object, and destroying the object removes them.
 */
#include "model/Parameter.h"

#include "common/IniFile.h"
#include "common/Routines.h"
#include "common/Security.h"
#include "common/TextCodec.h"
#include "TestFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A program folder in a temporary folder.
class ParameterTest : public ::testing::Test {
protected:
    // Googletest builds a new fixture for each test, so a test starts with an empty folder and
    // neither the Config folder nor the settings file exists yet.
    QTemporaryDir dir;

    // The objects under test get the path without the trailing slash; the first test checks that
    // they still arrive at the same file name.
    QString Folder() const { return dir.path() + u'/'; }
    QString IniPath() const { return Folder() + QStringLiteral("Config/parameter.ini"); }

    // ASSERT_TRUE leaves only this helper on failure, so the calling test runs on with the failure
    // recorded.
    void WriteIni(const QString &text) const { ASSERT_TRUE(TestFiles::WriteUtf16(IniPath(), text)); }
};

// Every field of the object as "name=value", so that a comparison names the
// field that differs.
QStringList Fields(const TCore_Parameter &p) {
    // Booleans and numbers become text so that one list can hold the whole object. A field added
    // to the class has to be added here too, or the round trip does not cover it.
    auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    auto n = [](int v) { return QString::number(v); };
    QStringList f;
    f << "DatabaseNetworkSupport=" + b(p.DatabaseNetworkSupport) << "DatabaseLogFile=" + b(p.DatabaseLogFile)
      << "DatabaseMemory=" + n(p.DatabaseMemory) << "DatabaseAddress=" + p.DatabaseAddress
      << "BackupCount=" + n(p.BackupCount) << "BackupMode=" + n(p.BackupMode)
      << "BackupDirectory=" + p.BackupDirectory << "BackupEnabled=" + b(p.BackupEnabled);
    // The name becomes a prefix, giving "Horn.ListenerPort=30002" for instance, so that equal
    // fields of the four interfaces stay apart in a failure message.
    const std::pair<const char *, const TCore_InterfaceSettings *> interfaces[] = {
        {"Publisher", &p.PublisherInterface}, {"Board", &p.BoardInterface},
        {"Horn", &p.HornInterface}, {"Voice", &p.VoiceInterface}};
    for (const auto &[name, s] : interfaces) {
        const QString prefix = QString::fromLatin1(name);
        f << prefix + ".Activated=" + b(s->Activated) << prefix + ".ListenerPort=" + n(s->ListenerPort)
          << prefix + ".ListenerAddress=" + s->ListenerAddress
          << prefix + ".MaxConnections=" + n(s->MaxConnections);
    }
    f << "LogfileEnabled=" + b(p.LogfileEnabled) << "MaxLogfileLines=" + n(p.MaxLogfileLines)
      << "ArchiveLogfiles=" + b(p.ArchiveLogfiles) << "ReportDirectory=" + p.ReportDirectory
      << "ImageDirectory=" + p.ImageDirectory << "FieldDelimiter=" + p.FieldDelimiter
      << "LinkDelimiter=" + p.LinkDelimiter << "TimeFormat=" + p.TimeFormat
      << "ShortTimeFormat=" + p.ShortTimeFormat << "TimeSeparator=" + p.TimeSeparator
      << "DateFormat=" + p.DateFormat << "DateSeparator=" + p.DateSeparator << "TrueWord=" + p.TrueWord
      << "FalseWord=" + p.FalseWord << "DisplayFrequency=" + n(p.DisplayFrequency)
      << "DisplayName=" + n(p.DisplayName) << "DisplaySection=" + n(p.DisplaySection)
      << "CodePrefix=" + p.CodePrefix << "CodeSuffix=" + p.CodeSuffix << "PrintWizard=" + b(p.PrintWizard)
      << "DisplayCountry=" + n(p.DisplayCountry) << "MyLapsLoginName=" + p.MyLapsLoginName
      << "MyLapsLoginPassword=" + p.MyLapsLoginPassword << "ChipDrivePort=" + n(p.ChipDrivePort)
      << "TickerType=" + n(p.TickerType) << "TickerColor=" + p.TickerColor
      << "TickerBackground=" + p.TickerBackground << "TickerMessage=" + p.TickerMessage
      << "TickerSpeed=" + n(p.TickerSpeed) << "TickerActive=" + b(p.TickerActive)
      << "TickerTimeout=" + b(p.TickerTimeout) << "TickerTime=" + n(p.TickerTime)
      << "UniqueUserCountry=" + b(p.UniqueUserCountry) << "UniqueUserLicence=" + b(p.UniqueUserLicence)
      << "UniqueUserLicenceAddOn=" + b(p.UniqueUserLicenceAddOn) << "UpdateBackup=" + p.UpdateBackup
      << "UpdateServerAddress=" + p.UpdateServerAddress << "ReleaseHistoryAddress=" + p.ReleaseHistoryAddress
      << "ImportToUpperCase=" + b(p.ImportToUpperCase) << "ImportUpdateAgeGroup=" + b(p.ImportUpdateAgeGroup)
      << "DefaultAssociation=" + n(p.DefaultAssociation) << "AutoScanLanguage=" + b(p.AutoScanLanguage)
      << "AutoScanVoice=" + b(p.AutoScanVoice) << "SyncUserClub=" + b(p.SyncUserClub)
      << "SyncUserBlock=" + b(p.SyncUserBlock) << "SyncUserCountry=" + b(p.SyncUserCountry)
      << "SyncPilotTeam=" + b(p.SyncPilotTeam) << "SyncPilotMech=" + b(p.SyncPilotMech);
    // The order is fixed, which lets callers compare two objects index by index.
    return f;
}

TEST_F(ParameterTest, MissingFileReadsTheDefaultsAndTheFirstSaveWritesThem)
{
    TCore_Parameter p(dir.path());
    EXPECT_EQ(p.DefaultFileName(), IniPath());
    // A missing file is no error: the fields take the file defaults.
    p.LoadFromFile(p.DefaultFileName());
    EXPECT_FALSE(QFileInfo::exists(IniPath())) << "loading must not create the file";

    // Keys that are read but never written.
    EXPECT_TRUE(p.SyncUserClub && p.SyncUserBlock && p.SyncUserCountry && p.SyncPilotTeam && p.SyncPilotMech);
    // The database address is also read without being written, and its default is empty.
    EXPECT_EQ(p.DatabaseAddress, QString());
    EXPECT_EQ(p.GetFieldDelimiter(), QChar(u';'));

    // The Config folder does not exist yet either, so the save has to create it along with the
    // file.
    ASSERT_TRUE(p.Save());
    const QByteArray bytes = TestFiles::ReadAll(IniPath());
    // The file has to be UTF-16 with a byte order mark, and its lines end in CR LF.
    ASSERT_TRUE(TextCodec::HasUtf16LeBom(bytes));
    EXPECT_TRUE(TextCodec::FromUtf16Le(bytes).contains(u"\r\n"));

    const TIniFile ini(IniPath());
    // Values are compared as the text that stands in the file, so booleans appear as 0 and 1. The
    // four interfaces take consecutive ports from 30000 to 30003, while their connection limits
    // differ: 10 for Publisher but 1 for Voice.
    struct Case { const char *section; const char *key; const char *value; } cases[] = {
        {"Publisher Interface", "ListenerPort", "30000"},
        {"Board Interface", "ListenerPort", "30001"},
        {"Horn Interface", "ListenerPort", "30002"},
        {"Voice Interface", "ListenerPort", "30003"},
        {"Publisher Interface", "MaxConnections", "10"},
        {"Voice Interface", "MaxConnections", "1"},
        {"Horn Interface", "Activated", "0"},
        {"Board Interface", "ListenerAddress", "127.0.0.1"},
        {"Backup", "Count", "10"},
        {"Backup", "Directory", "C:\\"},
        {"Database", "Memory", "0"},
        {"Database", "LogFile", "0"},
        {"Logfile", "MaxLogfileLines", "10000"},
        {"Logfile", "ArchiveLogfiles", "1"},
        {"Directory", "Report", "C:\\Reports"},
        {"Directory", "Image", "C:\\Images"},
        {"Import", "Field Delimiter", ";"},
        {"Import", "Link Delimiter", ","},
        {"Import", "UpdateAgeGroup", "1"},
        {"Format", "Time", "HH:NN:SS"},
        {"Format", "ShortTime", "HH:NN"},
        {"Format", "Date", "DD.MM.YYYY"},
        {"Format", "True", "Ja"},
        {"Format", "False", "Nein"},
        {"Display", "Section", "4"},
        {"Display", "CodePrefix", "["},
        {"Display", "CodeSuffix", "]"},
        {"Display", "Country", "1"},
        {"MyLaps", "LoginPassword", ""},
        {"Ticker", "Background", "#F0F1F5"},
        {"Ticker", "Active", "1"},
        {"Ticker", "Time", "60"},
        {"Default", "Association", "1"},
        {"AutoScan", "Language", "1"},
        {"AutoScan", "Voice", "0"},
        {"Remote Server", "Port", "29999"},
        {"Remote Server", "Master", "1"},
        {"Remote Server", "Transmit Confirmation", "0"},
    };
    // The fallback text tells a missing key from an empty one. The empty LoginPassword passes only
    // if its key is really in the file.
    for (const Case &c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, QStringLiteral("<missing>")), QString::fromUtf8(c.value))
            << c.section << " / " << c.key;
    // The sync switches were true after loading, yet saving must not create their section.
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("UserDataSync")));

    // Sections of a new file appear in the writer's order; [Import] holds both
    // the delimiters and the switches.
    EXPECT_EQ(ini.ReadSections(),
              QStringList({"Database", "Backup", "Publisher Interface", "Board Interface", "Horn Interface",
                           "Voice Interface", "Remote Server", "Logfile", "Directory", "Import", "Format",
                           "Display", "MyLaps", "ChipDrive", "Ticker", "UniqueKey_User", "Update", "Default",
                           "AutoScan"}));
}

// The keys of a new file, section by section, in the order the program has
// always written them.
TEST_F(ParameterTest, ANewFileHoldsEveryKeyInItsSectionInTheWritersOrder)
{
    // No load comes before this save, so the file is written from the construction values; the
    // test therefore looks at keys and their order and leaves the values out.
    TCore_Parameter p(dir.path());
    ASSERT_TRUE(p.Save());
    const TIniFile ini(IniPath());
    const QStringList interfaceKeys = {"Activated", "ListenerPort", "ListenerAddress", "MaxConnections"};
    const std::pair<const char *, QStringList> sections[] = {
        {"Database", {"NetworkSupport", "LogFile", "Memory"}},
        {"Backup", {"Count", "Mode", "Directory", "Enabled"}},
        {"Publisher Interface", interfaceKeys},
        {"Board Interface", interfaceKeys},
        {"Horn Interface", interfaceKeys},
        {"Voice Interface", interfaceKeys},
        {"Remote Server", {"Master", "Activated", "Port", "Host", "Report", "Transmit Start", "Transmit Stop",
                           "Transmit Abort", "Transmit Clear", "Transmit Race", "Transmit Select", "Transmit Section",
                           "Transmit Confirmation"}},
        {"Logfile", {"LogfileEnabled", "MaxLogfileLines", "ArchiveLogfiles"}},
        {"Directory", {"Report", "Image"}},
        {"Import", {"Field Delimiter", "Link Delimiter", "ToUpperCase", "UpdateAgeGroup"}},
        {"Format", {"Time", "ShortTime", "TimeSeparator", "Date", "DateSeparator", "True", "False"}},
        {"Display", {"Frequency", "Name", "Section", "CodePrefix", "CodeSuffix", "PrintWizard", "Country"}},
        {"MyLaps", {"LoginName", "LoginPassword"}},
        {"ChipDrive", {"Port"}},
        {"Ticker", {"Type", "Color", "Background", "Message", "Speed", "Active", "Timeout", "Time"}},
        {"UniqueKey_User", {"Country", "Licence", "LicenceAddOn"}},
        {"Update", {"Backup", "ServerAddress", "ReleaseHistoryAddress"}},
        {"Default", {"Association"}},
        {"AutoScan", {"Language", "Voice"}},
    };
    // The section names are collected from the same table, so the final check covers their order
    // and fails on a section the table does not list.
    QStringList names;
    for (const auto &[section, keys] : sections) {
        names << QString::fromLatin1(section);
        EXPECT_EQ(ini.ReadSection(QString::fromLatin1(section)), keys) << section;
    }
    EXPECT_EQ(ini.ReadSections(), names);
}

TEST_F(ParameterTest, ConstructionValuesDifferFromTheFileDefaults)
{
    // Before a load, the backup count is 0 and the publisher allows 5 connections. After loading
    // an empty file both are 10, so code that needs the file defaults has to call LoadFromFile
    // even when there is no file.
    TCore_Parameter p(dir.path());
    EXPECT_EQ(p.BackupCount, 0);
    EXPECT_EQ(p.PublisherInterface.MaxConnections, 5);
    EXPECT_FALSE(p.IsRemoteSlave());

    // An empty file gives the file's defaults, not the construction values.
    WriteIni(QString());
    p.LoadFromFile(IniPath());
    EXPECT_EQ(p.BackupCount, 10);
    EXPECT_EQ(p.PublisherInterface.ListenerPort, 30000);
    EXPECT_EQ(p.PublisherInterface.MaxConnections, 10);
}

TEST_F(ParameterTest, EveryFieldSurvivesSaveAndLoad)
{
    TCore_Parameter a(dir.path());
    // Nothing is in the file yet, so this load puts the object on the file defaults, which serve
    // as the baseline for the comparison below.
    a.LoadFromFile(IniPath());
    const QStringList defaults = Fields(a);

    a.DatabaseNetworkSupport = true;
    a.DatabaseLogFile = true;
    a.DatabaseMemory = 512;
    // 65535 is the largest unsigned 16-bit number and has to survive; 70000 in the same key is
    // rejected and reads as 10, as a later test shows.
    a.BackupCount = 65535;
    a.BackupMode = 3;
    a.BackupDirectory = QStringLiteral("D:\\Sicherung");
    a.BackupEnabled = true;
    TCore_InterfaceSettings *interfaces[] = {&a.PublisherInterface, &a.BoardInterface, &a.HornInterface,
                                             &a.VoiceInterface};
    // The index gives each interface its own values, ports 41000 to 41003 and addresses ending in
    // 10 to 13, so two interfaces swapped in the writer or the reader would show up.
    int i = 0;
    for (TCore_InterfaceSettings *s : interfaces) {
        s->Activated = true;
        s->ListenerPort = 41000 + i;
        s->ListenerAddress = QStringLiteral("192.168.7.%1").arg(10 + i);
        s->MaxConnections = 7 + i;
        ++i;
    }
    a.LogfileEnabled = true;
    a.MaxLogfileLines = 250;
    a.ArchiveLogfiles = false;
    a.ReportDirectory = QStringLiteral("E:\\Berichte");
    a.ImageDirectory = QStringLiteral("E:\\Bilder");
    a.FieldDelimiter = QStringLiteral("|");
    a.LinkDelimiter = QStringLiteral("+");
    a.TimeFormat = QStringLiteral("H:NN:SS");
    a.ShortTimeFormat = QStringLiteral("H:NN");
    a.TimeSeparator = QStringLiteral("-");
    a.DateFormat = QStringLiteral("YYYY-MM-DD");
    a.DateSeparator = QStringLiteral("/");
    a.TrueWord = QStringLiteral("Oui");
    a.FalseWord = QStringLiteral("Non");
    a.DisplayFrequency = 4;
    a.DisplayName = 2;
    a.DisplaySection = 255;
    a.CodePrefix = QStringLiteral("(");
    a.CodeSuffix = QStringLiteral(")");
    a.PrintWizard = true;
    a.DisplayCountry = 2;
    a.MyLapsLoginName = QStringLiteral("Jürgen Straße");
    // The equals sign, semicolon, brackets and euro sign check that the password comes through
    // encryption and the INI format unharmed.
    a.MyLapsLoginPassword = QStringLiteral("Geh€im=;[x]");
    a.ChipDrivePort = 4;
    a.TickerType = 3;
    a.TickerColor = QStringLiteral("#FF0000");
    a.TickerBackground = QStringLiteral("#00FF00");
    // Contains the characters that have a meaning in an INI file. The message must come back whole
    // and not be cut at "=" or ";", nor taken for a section.
    a.TickerMessage = QStringLiteral("Heat 3 = next; [A-Final]");
    a.TickerSpeed = 9;
    a.TickerActive = false;
    a.TickerTimeout = true;
    a.TickerTime = 120;
    a.UniqueUserCountry = true;
    a.UniqueUserLicence = true;
    a.UniqueUserLicenceAddOn = true;
    a.UpdateBackup = QStringLiteral("01234567890123456789.exe");
    a.UpdateServerAddress = QStringLiteral("https://update.example.org");
    a.ReleaseHistoryAddress = QStringLiteral("https://history.example.org/");
    a.ImportToUpperCase = true;
    a.ImportUpdateAgeGroup = false;
    // Negative numbers are valid here, unlike in [Backup] Mode or [Display] Section, where a value
    // below zero reads as the default.
    a.DefaultAssociation = -7;
    a.AutoScanLanguage = false;
    a.AutoScanVoice = true;

    // Every field written above must really differ from its default, or the
    // round trip proves nothing for it. The read-only fields are set in the
    // file by hand.
    const QStringList changed = Fields(a);
    // The equals sign ends each name, so a prefix cannot match a longer field name that merely
    // begins the same way.
    const QStringList readOnly = {"DatabaseAddress=", "SyncUserClub=", "SyncUserBlock=", "SyncUserCountry=",
                                  "SyncPilotTeam=", "SyncPilotMech="};
    for (qsizetype k = 0; k < changed.size(); ++k) {
        // A read-only field still holds its default at this point and would fail the check, so it
        // is left out.
        const bool isReadOnly = std::any_of(readOnly.begin(), readOnly.end(),
                                            [&](const QString &r) { return changed[k].startsWith(r); });
        if (!isReadOnly) {
            EXPECT_NE(changed[k], defaults[k]);
        }
    }

    ASSERT_TRUE(a.SaveToFile(IniPath()));
    {
        // Opened after the save, so that UpdateFile adds these keys to what was just written.
        // Opened earlier, it would hold the state before the save.
        TIniFile ini(IniPath());
        ini.WriteString(QStringLiteral("Database"), QStringLiteral("Address"), QStringLiteral("10.0.0.9"));
        for (const char *key : {"Club", "Block", "Country"})
            ini.WriteBool(QStringLiteral("UserDataSync"), key, false);
        for (const char *key : {"Team", "Mech"})
            ini.WriteBool(QStringLiteral("PilotDataSync"), key, false);
        ASSERT_TRUE(ini.UpdateFile());
    }
    // Brings the expected object in line with the keys added by hand. The switches go to false
    // because true is their default and would prove nothing.
    a.DatabaseAddress = QStringLiteral("10.0.0.9");
    a.SyncUserClub = a.SyncUserBlock = a.SyncUserCountry = a.SyncPilotTeam = a.SyncPilotMech = false;

    TCore_Parameter b(dir.path());
    b.LoadFromFile(IniPath());
    const QStringList loaded = Fields(b);
    // Stops here on a difference in length, as the loop below uses the same index for both lists.
    ASSERT_EQ(loaded.size(), Fields(a).size());
    for (qsizetype k = 0; k < loaded.size(); ++k)
        EXPECT_EQ(loaded[k], Fields(a)[k]);

    // Saving what was loaded changes nothing in the file.
    const QByteArray first = TestFiles::ReadAll(IniPath());
    // Goes to the file b was loaded from. The comparison of bytes includes the password, so saving
    // an unchanged password must leave the same cipher text.
    ASSERT_TRUE(b.Save());
    EXPECT_EQ(TestFiles::ReadAll(IniPath()), first);
}

TEST_F(ParameterTest, DatabaseMemoryAndLogSwitchAreReadBack)
{
    // Both values differ from their defaults, 0 and false, so a reader that ignored the keys would
    // be noticed.
    WriteIni(QStringLiteral("[Database]\r\nMemory=256\r\nLogFile=1\r\n"));
    TCore_Parameter p(dir.path());
    p.LoadFromFile(IniPath());
    EXPECT_EQ(p.DatabaseMemory, 256);
    EXPECT_TRUE(p.DatabaseLogFile);

    // A later save keeps them instead of writing 0 over them.
    ASSERT_TRUE(p.Save());
    TCore_Parameter q(dir.path());
    q.LoadFromFile(IniPath());
    EXPECT_EQ(q.DatabaseMemory, 256);
    EXPECT_TRUE(q.DatabaseLogFile);

    // Now the other way round: 256 becomes 64 and the switch goes off, which shows that a save
    // writes the object's values and does not simply leave existing keys alone.
    q.DatabaseMemory = 64;
    q.DatabaseLogFile = false;
    ASSERT_TRUE(q.Save());
    TCore_Parameter r(dir.path());
    r.LoadFromFile(IniPath());
    EXPECT_EQ(r.DatabaseMemory, 64);
    EXPECT_FALSE(r.DatabaseLogFile);
}

TEST_F(ParameterTest, SaveKeepsUnknownKeysSectionsAndHandEditedValues)
{
    // The section [format] and its key date are in lower case, while the writer's own spelling is
    // Format and Date. [Custom] and Extra are unknown to the program, and the two sync sections
    // hold keys that it reads but does not write.
    WriteIni(QStringLiteral("; settings of this station\r\n"
                            "[Custom]\r\n"
                            "Foo=Bar\r\n"
                            "\r\n"
                            "[format]\r\n"
                            "date=YYYY.MM.DD\r\n"
                            "Extra=kept\r\n"
                            "\r\n"
                            "[UserDataSync]\r\n"
                            "Club=0\r\n"
                            "\r\n"
                            "[PilotDataSync]\r\n"
                            "Mech=0\r\n"
                            "\r\n"
                            "[Remote Server]\r\n"
                            "Port=12345\r\n"));
    TCore_Parameter p(dir.path());
    p.LoadFromFile(IniPath());
    EXPECT_EQ(p.DateFormat, QStringLiteral("YYYY.MM.DD")) << "names are matched without regard to case";
    EXPECT_FALSE(p.SyncUserClub);
    EXPECT_FALSE(p.SyncPilotMech);
    // Team is missing from the file and keeps its default of true, although Mech in the same
    // section is off.
    EXPECT_TRUE(p.SyncPilotTeam);
    p.DateFormat = QStringLiteral("DD/MM/YYYY");
    ASSERT_TRUE(p.Save());

    const QString text = TextCodec::FromUtf16Le(TestFiles::ReadAll(IniPath()));
    // The date is replaced in place under the spelling the file uses. A second [Format] section or
    // a Date key beside the old one would break the match, as would a lost comment or blank line.
    // What follows Extra is left open.
    EXPECT_TRUE(text.startsWith(QStringLiteral("; settings of this station\r\n[Custom]\r\nFoo=Bar\r\n\r\n"
                                               "[format]\r\ndate=DD/MM/YYYY\r\nExtra=kept\r\n")))
        << qPrintable(text.left(200));
    const TIniFile ini(IniPath());
    // A save does not touch the read-only keys, so switches set by hand last.
    EXPECT_EQ(ini.ReadString("UserDataSync", "Club", ""), QStringLiteral("0"));
    EXPECT_EQ(ini.ReadString("PilotDataSync", "Mech", ""), QStringLiteral("0"));
    // The remote server's values are fixed: a hand-edited port is written over.
    EXPECT_EQ(ini.ReadString("Remote Server", "Port", ""), QStringLiteral("29999"));
    EXPECT_FALSE(p.IsRemoteSlave());
}

// Separators, delimiters and the texts put around a code keep the blanks at
// their ends, in a file edited by hand and in one the program writes; the
// formats, addresses and colours are used without them.
TEST_F(ParameterTest, ValuesWhoseBlanksCountKeepThemThroughLoadAndSave)
{
    // The member pointer lets the loops below reach a different field of the object for each row.
    // The text in the file and the loaded text are kept apart because some values lose their
    // blanks on loading.
    struct Key {
        const char *section;
        const char *key;
        const char *value;  // as it stands after "=" in the file
        QString TCore_Parameter::*member;
        const char *loaded;
    };
    // In the first seven rows both texts are equal, since blanks belong to the value. In the last
    // three, the two formats and the colour, the loaded text is trimmed.
    const Key keys[] = {
        {"Format", "TimeSeparator", " : ", &TCore_Parameter::TimeSeparator, " : "},
        {"Format", "DateSeparator", ". ", &TCore_Parameter::DateSeparator, ". "},
        {"Display", "CodePrefix", "[ ", &TCore_Parameter::CodePrefix, "[ "},
        {"Display", "CodeSuffix", " ]", &TCore_Parameter::CodeSuffix, " ]"},
        {"Import", "Field Delimiter", "\t", &TCore_Parameter::FieldDelimiter, "\t"},
        {"Import", "Link Delimiter", ", ", &TCore_Parameter::LinkDelimiter, ", "},
        {"Ticker", "Message", "  Heat 3 next  ", &TCore_Parameter::TickerMessage, "  Heat 3 next  "},
        {"Format", "Date", " DD.MM.YYYY ", &TCore_Parameter::DateFormat, "DD.MM.YYYY"},
        {"Format", "Time", " HH:NN:SS", &TCore_Parameter::TimeFormat, "HH:NN:SS"},
        {"Ticker", "Color", " #FF0000 ", &TCore_Parameter::TickerColor, "#FF0000"},
    };
    TIniFile edited(IniPath());
    // The untrimmed writer is needed to get the blanks at the ends into the file as a hand edit
    // would leave them.
    for (const Key &k : keys)
        edited.WriteStringUntrimmed(k.section, k.key, QString::fromUtf8(k.value));
    edited.WriteStringUntrimmed("Publisher Interface", "ListenerAddress", " 10.0.0.5 ");
    ASSERT_TRUE(edited.UpdateFile());

    TCore_Parameter p(dir.path());
    p.LoadFromFile(IniPath());
    for (const Key &k : keys)
        EXPECT_EQ(p.*k.member, QString::fromUtf8(k.loaded)) << k.key;
    // A tab counts as a blank when text is trimmed, so a trimmed delimiter would be empty here and
    // the getter would answer with ';'.
    EXPECT_EQ(p.GetFieldDelimiter(), QChar(u'\t'));
    EXPECT_EQ(TCore_Parameter::SelectListenerAddress(p.PublisherInterface.ListenerAddress, {"192.168.1.20", "10.0.0.5"}),
              QStringLiteral("10.0.0.5"));

    // Saved over the hand-edited file, every line stays as it was written.
    p.DisplayCountry = 2;
    // The object holds the trimmed date format, time format and colour, yet their lines must keep
    // the blanks: a value that has not changed in meaning does not get its line rewritten.
    ASSERT_TRUE(p.Save());
    const QString saved = TextCodec::FromUtf16Le(TestFiles::ReadAll(IniPath()));
    for (const Key &k : keys) {
        // The line breaks on both sides make sure the whole line matches, including blanks at its
        // end.
        const QString line = QStringLiteral("\r\n%1=%2\r\n").arg(k.key, QString::fromUtf8(k.value));
        EXPECT_TRUE(saved.contains(line)) << k.key << " in " << saved.toStdString();
    }

    // Written by the program into a new file, the values read back with
    // their blanks.
    const QString other = Folder() + QStringLiteral("Config/other.ini");
    // Starts from a new object and a new file, so no existing line can supply the blanks and the
    // writer has to keep them itself.
    TCore_Parameter q(dir.path());
    for (const Key &k : keys)
        q.*k.member = QString::fromUtf8(k.loaded);
    ASSERT_TRUE(q.SaveToFile(other));
    TCore_Parameter r(dir.path());
    r.LoadFromFile(other);
    for (const Key &k : keys)
        EXPECT_EQ(r.*k.member, QString::fromUtf8(k.loaded)) << k.key;
}

TEST_F(ParameterTest, PasswordIsCipherTextInTheFileAndDamagedCipherReadsEmpty)
{
    const QString password = QStringLiteral("Rennen2024!");
    {
        TCore_Parameter p(dir.path());
        p.MyLapsLoginPassword = password;
        ASSERT_TRUE(p.Save());
    }
    const TIniFile ini(IniPath());
    const QString stored = ini.ReadString("MyLaps", "LoginPassword", "");
    // The stored text has to be non-empty, different from the password and valid base64, and the
    // password must not appear anywhere in the file.
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_NE(stored, password);
    EXPECT_FALSE(TextCodec::FromUtf16Le(TestFiles::ReadAll(IniPath())).contains(password));
    EXPECT_FALSE(QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
                     .decoded.isEmpty());
    // A newly made TSecurity can decrypt the text, so the key does not depend on the parameter
    // object that saved it.
    EXPECT_EQ(TSecurity().Decrypt(stored), password);

    TCore_Parameter loaded(dir.path());
    loaded.LoadFromFile(IniPath());
    EXPECT_EQ(loaded.MyLapsLoginPassword, password);

    // Four kinds of damage: text with characters outside base64, the real cipher text short of its
    // last four characters, which is one base64 group of three bytes, a well-formed group that is
    // no cipher text, and the password in plain text. A password typed into the file by hand
    // therefore reads as empty too.
    const QString damaged[] = {QStringLiteral("not base64 !"), stored.left(stored.size() - 4),
                               QStringLiteral("QUJD"), password};
    for (const QString &cipher : damaged) {
        WriteIni(QStringLiteral("[MyLaps]\r\nLoginPassword=") + cipher + QStringLiteral("\r\n"));
        TCore_Parameter p(dir.path());
        p.LoadFromFile(IniPath());
        EXPECT_EQ(p.MyLapsLoginPassword, QString()) << qPrintable(cipher);
    }
}

TEST_F(ParameterTest, BooleanWordsIncludeTheFormatWordsOfTheLastLoad)
{
    // These words take the place of the defaults Ja and Nein, which is why "Ja" is an unknown word
    // in the table below.
    WriteIni(QStringLiteral("[Format]\r\nTrue=Oui\r\nFalse=Non\r\n"));
    {
        TCore_Parameter p(dir.path());
        p.LoadFromFile(IniPath());
        // The known column says whether the parser recognises the text at all. Case does not
        // matter, and a number other than 0 counts as true, so 2 and -1 do as well.
        struct Case { const char *text; bool known; bool value; } cases[] = {
            {"YES", true, true},    {"true", true, true},  {"WAHR", true, true},   {"1", true, true},
            {"oUI", true, true},    {"Oui", true, true},   {"NO", true, false},    {"False", true, false},
            {"falsch", true, false}, {"0", true, false},   {"NON", true, false},   {"non", true, false},
            {"2", true, true},      {"-1", true, true},    {"Ja", false, false},   {"maybe", false, false},
            {"", false, false},
        };
        for (const Case &c : cases) {
            bool ok = false;
            const bool value = TextToBool(QString::fromUtf8(c.text), false, &ok);
            EXPECT_EQ(ok, c.known) << c.text;
            // For an unknown text the result is merely the fallback passed in, so comparing it
            // would say nothing.
            if (c.known) {
                EXPECT_EQ(value, c.value) << c.text;
            }
        }
    }
    // Destroying the object takes the words away again.
    bool ok = true;
    // The flag starts as true, so the check below passes only if the call clears it. Code that
    // parses the words of the file needs the loaded object to stay alive.
    TextToBool(QStringLiteral("Oui"), false, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(ParameterTest, BooleanKeysReadNumbersAndWordsAndFallBackToTheirDefault)
{
    // [AutoScan] Language defaults to true and Voice to false, so a value that
    // is neither number nor word shows up as the default of each key.
    struct Case { const char *text; bool language; bool voice; } cases[] = {
        {"0", false, false},   {"1", true, true},       {"7", true, true},     {"-3", true, true},
        {"YES", true, true},   {"no", false, false},    {"WAHR", true, true},  {"falsch", false, false},
        {"Vrai", true, true},  {"FAUX", false, false},  {"maybe", true, false}, {"", true, false},
    };
    // The same text goes into both keys. "maybe" and the empty text give true for Language and
    // false for Voice, whereas a recognised value gives the same result for both.
    for (const Case &c : cases) {
        const QString v = QString::fromUtf8(c.text);
        // The single argument fills both places marked %1. The words vrai and faux are no built-in
        // ones, so the load has to register them before it reads the switches.
        WriteIni(QStringLiteral("[Format]\r\nTrue=vrai\r\nFalse=faux\r\n[AutoScan]\r\nLanguage=%1\r\nVoice=%1\r\n")
                     .arg(v));
        TCore_Parameter p(dir.path());
        p.LoadFromFile(IniPath());
        EXPECT_EQ(p.AutoScanLanguage, c.language) << c.text;
        EXPECT_EQ(p.AutoScanVoice, c.voice) << c.text;
    }
}

TEST_F(ParameterTest, ValuesThatAreNoNumberOrDoNotFitReadTheirDefault)
{
    // Bad and good values stand side by side in the same sections, to show that one unusable value
    // does not spoil its neighbours. MaxConnections=12 is read although the port before it is no
    // number.
    WriteIni(QStringLiteral("[publisher interface]\r\nlistenerport=abc\r\nMaxConnections=12\r\n"
                            "[Backup]\r\nCount=70000\r\nMode=-1\r\n"
                            "[Display]\r\nFrequency=300\r\nName=2\r\nSection=-4\r\nCountry=2x\r\n"
                            "[Format]\r\nDate=  DD.MM.YY  \r\nTime=\tHH:NN\t\r\n"
                            "[Import]\r\nField Delimiter=\r\n"));
    TCore_Parameter p(dir.path());
    p.LoadFromFile(IniPath());
    EXPECT_EQ(p.PublisherInterface.ListenerPort, 30000);
    EXPECT_EQ(p.PublisherInterface.MaxConnections, 12);
    // 70000 is beyond the range of the field and gives the default, not a wrapped or clipped
    // number. The same goes for Mode=-1, Frequency=300 and Section=-4.
    EXPECT_EQ(p.BackupCount, 10);
    EXPECT_EQ(p.BackupMode, 1);
    EXPECT_EQ(p.DisplayFrequency, 1);
    EXPECT_EQ(p.DisplayName, 2);
    EXPECT_EQ(p.DisplaySection, 4);
    // "2x" is rejected as a whole; the leading 2 is not used.
    EXPECT_EQ(p.DisplayCountry, 1);
    EXPECT_EQ(p.DateFormat, QStringLiteral("DD.MM.YY"));
    EXPECT_EQ(p.TimeFormat, QStringLiteral("HH:NN"));

    // An empty field delimiter: the getter falls back to ';' and the setter
    // gives the value its first character.
    EXPECT_EQ(p.FieldDelimiter, QString());
    EXPECT_EQ(p.GetFieldDelimiter(), QChar(u';'));
    // On an empty value the setter has no character to replace, so the new one becomes the whole
    // text.
    p.SetFieldDelimiter(u'|');
    EXPECT_EQ(p.FieldDelimiter, QStringLiteral("|"));
    // With text present only the first character is exchanged: ";x" becomes ",x", and the getter
    // returns just the comma.
    p.FieldDelimiter = QStringLiteral(";x");
    p.SetFieldDelimiter(u',');
    EXPECT_EQ(p.FieldDelimiter, QStringLiteral(",x"));
    EXPECT_EQ(p.GetFieldDelimiter(), QChar(u','));
}

// The byte string is split after \xDC because a hex escape takes in all hex digits that follow,
// and the "be" of "bersicht" would become part of it.
TEST_F(ParameterTest, EightBitFileIsConvertedAndRead)
{
    // Windows-1252: "Ü" is DC, "é" E9, "€" 80; the bytes are no valid UTF-8.
    ASSERT_TRUE(TestFiles::WriteAll(IniPath(), QByteArray("[Directory]\r\nReport=C:\\Berichte\\\xDC" "bersicht\r\n"
                                                          "[Format]\r\nTrue=Oui\r\nFalse=Non \x80\r\n"
                                                          "[Ticker]\r\nMessage=Caf\xE9\r\n")));
    TCore_Parameter p(dir.path());
    // Loading alone changes the file here: an 8-bit file is written back as UTF-16, and no save is
    // called in this test.
    p.LoadFromFile(IniPath());
    EXPECT_EQ(p.ReportDirectory, QStringLiteral("C:\\Berichte\\Übersicht"));
    EXPECT_EQ(p.FalseWord, QStringLiteral("Non €"));
    EXPECT_EQ(p.TickerMessage, QStringLiteral("Café"));

    const QByteArray bytes = TestFiles::ReadAll(IniPath());
    ASSERT_TRUE(TextCodec::HasUtf16LeBom(bytes));
    EXPECT_TRUE(TextCodec::FromUtf16Le(bytes).contains(QStringLiteral("Report=C:\\Berichte\\Übersicht")));
}

TEST_F(ParameterTest, SaveReportsFailureAndWritesNothingWhenTheFolderCannotBeMade)
{
    // "Config" is a file, so the folder of the settings file cannot exist.
    ASSERT_TRUE(TestFiles::WriteAll(Folder() + QStringLiteral("Config"), QByteArray("not a folder")));
    // Neither constructing the object nor loading it stumbles over the blocked folder; the trouble
    // is reported by the return value of the saves.
    TCore_Parameter p(dir.path());
    p.LoadFromFile(IniPath());
    EXPECT_FALSE(p.Save());
    // Setting the backup name writes the file at once, so it can fail for the same reason as Save.
    EXPECT_FALSE(p.SetUpdateBackupName(QStringLiteral("1.exe")));
    EXPECT_EQ(TestFiles::ReadAll(Folder() + QStringLiteral("Config")), QByteArray("not a folder"));
    // An empty file name is refused as well.
    EXPECT_FALSE(p.SaveToFile(QString()));
}

TEST_F(ParameterTest, SavesGoToTheFileLastLoaded)
{
    const QString other = Folder() + QStringLiteral("Elsewhere/settings.ini");
    TCore_Parameter p(dir.path());
    // The file does not exist, but loading from it still makes it the target of later saves.
    p.LoadFromFile(other);
    EXPECT_EQ(p.FileName(), other);
    // Stores the name without a separate Save, which the check through a new INI reader confirms.
    ASSERT_TRUE(p.SetUpdateBackupName(QStringLiteral("98765432109876543210.exe")));
    EXPECT_FALSE(QFileInfo::exists(IniPath()));
    EXPECT_EQ(TIniFile(other).ReadString("Update", "Backup", ""), QStringLiteral("98765432109876543210.exe"));

    // An empty name clears the stored one. The second object reads the file afresh, so a value
    // cleared in memory alone would be noticed.
    ASSERT_TRUE(p.SetUpdateBackupName(QString()));
    TCore_Parameter q(dir.path());
    q.LoadFromFile(other);
    EXPECT_EQ(q.UpdateBackup, QString());
}

TEST(ParameterAddressTest, ListenerAddressIsOneThisMachineHas)
{
    const QStringList two = {"192.168.1.20", "10.0.0.5"};
    struct Case { const char *configured; QStringList local; const char *expected; } cases[] = {
        {"10.0.0.5", two, "10.0.0.5"},
        {"192.168.1.20", two, "192.168.1.20"},
        {"172.16.0.1", two, "192.168.1.20"},
        {"127.0.0.1", two, "192.168.1.20"},
        {"", two, "192.168.1.20"},
        {"10.0.0.50", two, "192.168.1.20"},
        {"172.16.0.1", {}, "127.0.0.1"},
        {"127.0.0.1", {"127.0.0.1"}, "127.0.0.1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TCore_Parameter::SelectListenerAddress(QString::fromUtf8(c.configured), c.local),
                  QString::fromUtf8(c.expected))
            << c.configured;

    // The getters use this machine's addresses.
    const QStringList local = GetLocalIpAddresses();
    // Repeats the fallback rule for the real machine, whose addresses the test cannot know
    // beforehand.
    const QString first = local.isEmpty() ? QStringLiteral("127.0.0.1") : local.front();
    // Braces are needed: with round brackets the line would declare a function instead of an
    // object. The empty folder does no harm, as nothing is loaded or saved here.
    TCore_Parameter p{QString()};
    p.VoiceInterface.ListenerAddress = QStringLiteral("203.0.113.77");
    // The address comes from a range reserved for documentation, so normally the fallback is
    // expected. The other branch keeps the test right on a machine that has it after all.
    EXPECT_EQ(p.GetVoiceListenerAddress(), local.contains("203.0.113.77") ? QStringLiteral("203.0.113.77") : first);
    if (!local.isEmpty()) {
        // With more than one address the last differs from the fallback, so a getter that always
        // returned the first would fail.
        p.BoardInterface.ListenerAddress = local.back();
        EXPECT_EQ(p.GetBoardListenerAddress(), local.back());
    }
    // The horn interface was not touched, so this checks the address it is constructed with, again
    // under the rule that the machine must have it.
    EXPECT_EQ(p.GetHornListenerAddress(), local.contains("127.0.0.1") ? QStringLiteral("127.0.0.1") : first);
}

} // namespace
