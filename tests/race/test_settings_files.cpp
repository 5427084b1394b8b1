// The race's settings files keep what they hold: values the program does not
// take (out of range, another spelling, no number) survive every save until
// the program changes them, a save that changes nothing leaves the file
// alone, lap times of the full unsigned range are read, and a race
// configuration or black list that cannot be read says so. The best-time and
// trigger lists sort into the order passes of neighbour swaps give.

#include "common/NeighbourSort.h"
#include "common/TextCodec.h"
#include "platform/LogFile.h"
#include "platform/PlatformServices.h"
#include "race/BestTimeList.h"
#include "race/BlackList.h"
#include "race/LapTriggerList.h"
#include "race/RaceConfig.h"

#include "FakeRaceServices.h"
#include "RaceFolder.h"
#include "RaceListFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

const QString kRaceConfig = QStringLiteral("Config/Race/RaceConfig.ini");
const QString kBlackList = QStringLiteral("Config/BlackList/TransponderList.ini");

class SettingsFilesTest : public TRaceFolderTest {
protected:
    // The file rewritten with bare LF line ends, as the program never
    // writes it: a file the program writes again ends its lines in CR LF.
    void UseBareLineEnds(const QString &relative) const
    {
        QString text = TextCodec::DecodeTextFile(TestFiles::ReadAll(File(relative)));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        ASSERT_TRUE(TestFiles::WriteAll(File(relative), TextCodec::ToUtf16Le(text, true)));
    }
    QByteArray Bytes(const QString &relative) const { return TestFiles::ReadAll(File(relative)); }
    QString Value(const QString &relative, const char *section, const char *key) const
    {
        return TIniFile(File(relative))
            .ReadStringUntrimmed(QLatin1String(section), QLatin1String(key), QStringLiteral("<missing>"));
    }
    std::unique_ptr<TCore_RaceConfig> LoadRaceConfig() const
    {
        auto config = std::make_unique<TCore_RaceConfig>(Folder());
        config->Load(File(kRaceConfig));
        return config;
    }
    TCore_PlatformServices Services()
    {
        TCore_PlatformServices services;
        services.SystemMessages = &messages;
        services.LogManager = &logs;
        return services;
    }
    QString SystemLog() const
    {
        QFile file(Folder() + TCore_LogManager::GetFolder(TCore_LogManager::SystemLogId) + logs.GetFileName(nmDaily));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    TRecordedSystemMessages messages;
    TCore_LogManager logs{Folder()};
};

// ---- Race configuration ----

// Values the race configuration does not take run on their defaults and
// stay in the file as they stand; so do other spellings of the values it
// holds. A value the program changes is written in its own form.
TEST_F(SettingsFilesTest, RaceConfigurationKeepsTheTextsItDoesNotTakeUntilTheValueChanges)
{
    const struct {
        const char *section;
        const char *key;
        const char *text;
        std::function<bool(const TCore_RaceConfig &)> readsAs;
    } cases[] = {
        {"TimeSchedule", "AutoStartingMode", "70000", [](const TCore_RaceConfig &c) { return c.AutoStartingMode == 15; }},
        {"RankingList", "CompareByPointsMode", "-1", [](const TCore_RaceConfig &c) { return c.CompareByPointsMode == 0; }},
        {"Race", "Countdown", "4294967296", [](const TCore_RaceConfig &c) { return c.Countdown == 180; }},
        {"Race", "LostTime", "lange", [](const TCore_RaceConfig &c) { return c.LostTime == 60000; }},
        {"Race", "FinishMode", "WAHR", [](const TCore_RaceConfig &c) { return c.FinishMode; }},
        {"General", "ClubTxEnabled", "yes", [](const TCore_RaceConfig &c) { return c.ClubTxEnabled; }},
        {"Race", "MediumTime", "+2500", [](const TCore_RaceConfig &c) { return c.MediumTime == 2500; }},
        {"OnlineRace", "RaceTime", "0.00347222222222222",
         [](const TCore_RaceConfig &c) { return c.OnlineRaceTime == QTime(0, 5); }},
        {"DummyPilot", "Key", "99999999999", [](const TCore_RaceConfig &c) { return c.DummyPilotKey == 100000000; }},
    };
    // One section each, with its keys.
    QStringList sections;
    std::map<QString, QString> keys;
    for (const auto &c : cases) {
        const QString section = QString::fromLatin1(c.section);
        if (!sections.contains(section))
            sections << section;
        keys[section] += QStringLiteral("%1=%2\r\n").arg(QString::fromLatin1(c.key), QString::fromUtf8(c.text));
    }
    QString text = QStringLiteral("; the club's settings\r\n");
    for (const QString &section : sections)
        text += QStringLiteral("[%1]\r\n").arg(section) + keys[section];
    WriteIni(kRaceConfig, text);

    auto config = LoadRaceConfig();
    for (const auto &c : cases)
        EXPECT_TRUE(c.readsAs(*config)) << c.section << "/" << c.key;
    ASSERT_TRUE(config->Save());
    ASSERT_TRUE(LoadRaceConfig()->Save());
    for (const auto &c : cases)
        EXPECT_EQ(Value(kRaceConfig, c.section, c.key), QString::fromUtf8(c.text)) << c.section << "/" << c.key;
    // The keys the file lacked were added with the values held.
    EXPECT_EQ(Value(kRaceConfig, "Defaults", "Currency"), "EUR");

    config = LoadRaceConfig();
    for (const auto &c : cases)
        EXPECT_TRUE(c.readsAs(*config)) << c.section << "/" << c.key << " after the saves";
    config->AutoStartingMode = 3;
    config->ClubTxEnabled = false;
    ASSERT_TRUE(config->Save());
    EXPECT_EQ(Value(kRaceConfig, "TimeSchedule", "AutoStartingMode"), "3");
    EXPECT_EQ(Value(kRaceConfig, "General", "ClubTxEnabled"), "0");
    EXPECT_EQ(Value(kRaceConfig, "Race", "Countdown"), "4294967296");
    // The single-key write of a temporary pilot's key changes the value.
    EXPECT_EQ(config->NextDummyPilotKey(), 100000001);
    EXPECT_EQ(Value(kRaceConfig, "DummyPilot", "Key"), "100000001");
}

// A save, whole or of one key, that would change nothing does not write the
// file again.
TEST_F(SettingsFilesTest, ARaceConfigurationSaveWithoutChangesLeavesTheFileAlone)
{
    ASSERT_TRUE(LoadRaceConfig()->Save());
    UseBareLineEnds(kRaceConfig);
    const QByteArray unchanged = Bytes(kRaceConfig);

    auto config = LoadRaceConfig();
    ASSERT_TRUE(config->Save());
    ASSERT_TRUE(config->SetHost(config->Host));
    ASSERT_TRUE(config->SetNavPanelWidth(config->NavPanelWidth));
    EXPECT_EQ(Bytes(kRaceConfig), unchanged);

    ASSERT_TRUE(config->SetHost(QStringLiteral("MRC Süd")));
    EXPECT_NE(Bytes(kRaceConfig), unchanged);
    EXPECT_EQ(Value(kRaceConfig, "Defaults", "Host"), "MRC Süd");
}

// A race configuration that cannot be read (a folder in its place) gives the
// defaults, says so once asked, and is never written over.
TEST_F(SettingsFilesTest, AnUnreadableRaceConfigurationIsToldAndKept)
{
    ASSERT_TRUE(QDir().mkpath(File(kRaceConfig)));
    TCore_RaceConfig config(Folder());

    EXPECT_FALSE(config.Load(File(kRaceConfig)));
    EXPECT_TRUE(config.ReadFailed());
    EXPECT_EQ(config.Countdown, 180);
    config.ReportUnreadable(Services());

    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].kind, smError);
    EXPECT_EQ(messages.posts[0].title, "Race Configuration");
    EXPECT_TRUE(messages.posts[0].text.startsWith("Could not read " + File(kRaceConfig) + ": "))
        << messages.posts[0].text.toStdString();
    EXPECT_TRUE(SystemLog().contains("[E] Could not read " + File(kRaceConfig))) << SystemLog().toStdString();
    EXPECT_FALSE(config.Save());
    EXPECT_TRUE(QFileInfo(File(kRaceConfig)).isDir());

    // A file that is read says nothing.
    TRecordedSystemMessages quiet;
    TCore_RaceConfig readable(Folder());
    EXPECT_TRUE(readable.Load(File(QStringLiteral("Config/Race/Missing.ini"))));
    TCore_PlatformServices services;
    services.SystemMessages = &quiet;
    readable.ReportUnreadable(services);
    EXPECT_TRUE(quiet.posts.empty());
}

// ---- Black list ----

TEST_F(SettingsFilesTest, AnUnreadableBlackListIsTold)
{
    ASSERT_TRUE(QDir().mkpath(File(kBlackList)));
    const TCore_BlackListManager list(Folder());

    EXPECT_TRUE(list.ReadFailed());
    EXPECT_TRUE(list.IsAllowed(QStringLiteral("4711")));
    list.ReportUnreadable(Services());
    ASSERT_EQ(messages.posts.size(), 1u);
    EXPECT_EQ(messages.posts[0].kind, smError);
    EXPECT_EQ(messages.posts[0].title, "BlackList Manager");
    EXPECT_TRUE(messages.posts[0].text.startsWith("Could not read " + File(kBlackList) + ": "))
        << messages.posts[0].text.toStdString();
    EXPECT_TRUE(SystemLog().contains("[E] Could not read " + File(kBlackList)));

    // Read again once it is a file: nothing to tell.
    ASSERT_TRUE(QDir().rmdir(File(kBlackList)));
    WriteIni(kBlackList, QStringLiteral("[Owner]\r\nTransponderNr=4711\r\n"));
    TCore_BlackListManager readable(Folder());
    EXPECT_FALSE(readable.ReadFailed());
    EXPECT_FALSE(readable.IsAllowed(QStringLiteral("4711")));
    readable.ReportUnreadable(Services());
    EXPECT_EQ(messages.posts.size(), 1u);
}

// ---- Best-time list ----

// Lap times are unsigned 32-bit milliseconds: the whole range reads, also as
// the negative numbers an older writer left, and stays in the file.
TEST_F(SettingsFilesTest, BestTimesReadTheWholeUnsignedRangeAndKeepIt)
{
    WriteIni(kBestTimes, QStringLiteral("[a]\r\nCarName=Half\r\nLapTime=2147483648\r\nTimestamp=45415.25\r\n"
                                        "[b]\r\nCarName=Top\r\nLapTime=4294967295\r\nTimestamp=45415.25\r\n"
                                        "[c]\r\nCarName=Signed\r\nLapTime=-1294967296\r\nTimestamp=45415.25\r\n"
                                        "[d]\r\nCarName=Small\r\nLapTime=15000\r\nTimestamp=45415.25\r\n"));
    {
        TRace_BestTimeList list(Folder());
        ASSERT_EQ(list.GetCount(), 4);
        EXPECT_EQ(list.GetItem(0)->LapTime, 15000u);
        EXPECT_EQ(list.GetItem(1)->LapTime, 2147483648u);
        EXPECT_EQ(list.GetItem(2)->LapTime, 3000000000u);
        EXPECT_EQ(list.GetItem(3)->LapTime, 4294967295u);
        EXPECT_TRUE(list.Save());
    }
    EXPECT_EQ(Value(kBestTimes, "a", "LapTime"), "2147483648");
    EXPECT_EQ(Value(kBestTimes, "b", "LapTime"), "4294967295");
    EXPECT_EQ(Value(kBestTimes, "c", "LapTime"), "-1294967296");

    // A new record of 2^31 ms and more is written as the unsigned number.
    TRace_BestTimeList empty(File(QStringLiteral("Other/")));
    ASSERT_TRUE(empty.AddBestTime(1, QStringLiteral("Long"), 3000000000u));
    ASSERT_TRUE(empty.Save());
    const QString section = empty.GetItem(0)->SectionName;
    EXPECT_EQ(TIniFile(File(QStringLiteral("Other/") + kBestTimes)).ReadString(section, QStringLiteral("LapTime"), {}),
              "3000000000");
    TRace_BestTimeList reread(File(QStringLiteral("Other/")));
    ASSERT_EQ(reread.GetCount(), 1);
    EXPECT_EQ(reread.GetItem(0)->LapTime, 3000000000u);
}

// The entries read from the file stay there as they stand: a save without
// new entries leaves the file alone, and a new record adds its own section.
TEST_F(SettingsFilesTest, BestTimesWriteOnlyWhatIsNew)
{
    WriteIni(kBestTimes, QStringLiteral("[old]\nCarName=Kept\nLapTime=20000\nTrack=Home\n"));
    const QByteArray unchanged = Bytes(kBestTimes);
    {
        TRace_BestTimeList list(Folder());
        ASSERT_EQ(list.GetCount(), 1);
        EXPECT_TRUE(list.Save());
        EXPECT_FALSE(list.AddBestTime(2, QStringLiteral("Slower"), 25000));
    }
    EXPECT_EQ(Bytes(kBestTimes), unchanged);

    {
        TRace_BestTimeList list(Folder());
        ASSERT_TRUE(list.AddBestTime(3, QStringLiteral("Record"), 19000));
    }
    EXPECT_EQ(Sections(kBestTimes).size(), 2);
    EXPECT_EQ(Value(kBestTimes, "old", "Track"), "Home");
    EXPECT_EQ(Value(kBestTimes, "old", "Timestamp"), "<missing>");
    TRace_BestTimeList reread(Folder());
    ASSERT_EQ(reread.GetCount(), 2);
    EXPECT_EQ(reread.GetItem(0)->CarName, "Record");
    EXPECT_EQ(reread.GetItem(1)->CarName, "Kept");
}

// ---- The order of both lists ----

// Lap times from a small set, so that many tie: the lists order their
// entries as passes of neighbour swaps over the file order do.
TEST_F(SettingsFilesTest, BothListsSortAsNeighbourSwapsDoWithTiesInFileOrder)
{
    QRandomGenerator random(20240503);
    struct TEntry {
        QString name;
        uint32_t lapTime;
    };
    std::vector<TEntry> entries;
    QString bestTimes;
    QString triggers;
    for (int i = 0; i < 400; ++i) {
        // Around 2^31 too, where a signed comparison would order otherwise.
        const uint32_t lapTime = i % 7 == 0 ? 2147483648u + random.bounded(3) : 10000 + 1000 * random.bounded(6);
        entries.push_back({QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0')), lapTime});
        bestTimes += QStringLiteral("[%1]\r\nCarName=%1\r\nLapTime=%2\r\n").arg(entries.back().name).arg(lapTime);
        if (lapTime < 2147483648u)
            triggers += QStringLiteral("[%1]\r\nLapTime=%2\r\n").arg(entries.back().name).arg(lapTime);
    }
    WriteIni(kBestTimes, bestTimes);
    WriteIni(kTriggers, triggers);

    std::vector<TEntry> expected = entries;
    ASSERT_TRUE(NeighbourSwapSort(expected, [](const TEntry &earlier, const TEntry &later) {
        return later.lapTime < earlier.lapTime;
    }));
    const TRace_BestTimeList bestList(Folder());
    ASSERT_EQ(bestList.GetCount(), int(expected.size()));
    for (int i = 0; i < bestList.GetCount(); ++i)
        ASSERT_EQ(bestList.GetItem(i)->CarName, expected[size_t(i)].name) << "at " << i;

    std::erase_if(expected, [](const TEntry &e) { return e.lapTime >= 2147483648u; });
    const TRace_LapTriggerList triggerList(Folder());
    ASSERT_EQ(triggerList.GetCount(), int(expected.size()));
    for (int i = 0; i < triggerList.GetCount(); ++i)
        ASSERT_EQ(triggerList.GetItem(i)->Name, expected[size_t(i)].name) << "at " << i;
}

} // namespace
