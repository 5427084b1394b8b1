// The race configuration against real files in a program folder of its own:
// defaults and the first save, the keys never read back, single-key writes,
// the import and export folders, the lock time of the active section's track
// scheme, files in other encodings, and the race services that answer from
// the configuration.

#include "common/IniFile.h"
#include "common/TextCodec.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Section.h"
#include "model/Track.h"
#include "platform/PlatformServices.h"
#include "race/EngineServices.h"
#include "race/RaceConfig.h"

#include "EngineFixture.h"
#include "FakeRaceServices.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

class RaceConfigTest : public TEngineFixture {
protected:
    QString Program() const { return folder_.path() + u'/'; }
    QString File() const { return Program() + QStringLiteral("Config/Race/RaceConfig.ini"); }

    // The configuration as a start of the program sees it: loaded from the
    // program folder's file.
    std::unique_ptr<TCore_RaceConfig> Restart() const {
        auto config = std::make_unique<TCore_RaceConfig>(Program());
        config->Load(File());
        return config;
    }

    // One value of the file as it stands on disk.
    QString InFile(const char *section, const char *key) const {
        const TIniFile ini(File());
        return ini.ReadStringUntrimmed(QLatin1String(section), QLatin1String(key), QStringLiteral("<missing>"));
    }

    // Failed saves go to these messages.
    void ReportFailures(TCore_RaceConfig &config) {
        config.SetServices([this] {
            TCore_PlatformServices services;
            services.SystemMessages = &messages;
            return services;
        });
    }

    TRecordedSystemMessages messages;
};

// Every stored key with the text a fresh installation writes for it.
struct TStoredKey {
    const char *section;
    const char *key;
    const char *value;
};

const TStoredKey kFreshFile[] = {
    {"General", "ClubTxEnabled", "0"},
    {"General", "VoiceEnabled", "0"},
    {"General", "VirtualUser", "0"},
    {"Defaults", "TransponderSet", ""},
    {"Defaults", "Host", ""},
    {"Defaults", "Block", ""},
    {"Defaults", "Currency", "EUR"},
    {"Defaults", "EventType", ""},
    {"Race", "AutoRaceMode", "0"},
    {"Race", "MediumTime", "3000"},
    {"Race", "MediumFlag", "M"},
    {"Race", "LostTime", "60000"},
    {"Race", "LostFlag", "L"},
    {"Race", "FinishMode", "1"},
    {"Race", "TrendOffset", "150"},
    {"Race", "Countdown", "180"},
    {"Arrangement", "TransponderLookup", "0"},
    {"SingleStart", "Mode", "1"},
    {"SingleStart", "ConsiderDelayTime", "0"},
    {"GroupStart", "Mode", "1"},
    {"GroupStart", "ConsiderDelayTime", "0"},
    {"Reports", "UseTimeScheduleOrder", "0"},
    {"Reports", "ShowInfoMessage", "0"},
    {"Reports", "LapListSorted", "1"},
    {"Reports", "PrintLapPosition", "0"},
    {"Reports", "Top10TableSize", "10"},
    {"Reports", "WetRating", "0"},
    {"RankingList", "CompareByPointsMode", "0"},
    {"PracticeRankingList", "IncludeAllPilots", "0"},
    {"TrainingRankingList", "IncludeAllPilots", "0"},
    {"QualyRankingList", "IncludeAllPilots", "0"},
    {"FormSetup", "NavPanelWidth", "270"},
    {"FormSetup", "TrainingTreeWidth", "260"},
    {"FormSetup", "QualyTreeWidth", "260"},
    {"FormSetup", "FinalTreeWidth", "260"},
    {"DummyPilot", "Key", "100000000"},
    {"Datamanagement", "ImportPath", ""},
    {"Datamanagement", "ExportPath", ""},
    {"Auxiliary", "OfftimeMsg", "0"},
    {"Auxiliary", "FrequencyCheck", "1"},
    {"Auxiliary", "LicenceMode", "3"},
    {"Participant", "SortOrder", "1"},
    {"OnlineRace", "DelayTime", "20"},
    {"OnlineRace", "RaceTime", "00:05:00"},
    {"OnlineRace", "RaceStart", "1"},
    {"OnlineRace", "RatingScheme", "0"},
    {"Timeout", "Time", "600"},
    {"Timeout", "StartCountdown", "1"},
    {"TimeSchedule", "AutoStarting", "1"},
    {"TimeSchedule", "AutoStartingMode", "15"},
    {"ReportSettings", "UsePilotName", "0"},
    {"ReportSettings", "HideCarNumber", "0"},
    {"RaceWizard", "FrequencyCheck", "1"},
    {"RaceWizard", "MechanicCheck", "0"},
    {"RaceWizard", "BestPilotLastGroup", "1"},
    {"RaceWizard", "MixGroupArrangement", "0"},
    {"RaceWizard", "Arrangement", "0"},
    {"RaceWizard", "ConsecutivelyPilotNr", "0"},
    {"PracticeArrangement", "FrequencyCheck", "1"},
    {"PracticeArrangement", "MechanicCheck", "0"},
    {"PracticeArrangement", "BestPilotLastGroup", "1"},
    {"PracticeArrangement", "MixGroupArrangement", "0"},
    {"PracticeArrangement", "Arrangement", "1"},
    {"PracticeArrangement", "ConsecutivelyPilotNr", "0"},
    {"TrainingArrangement", "FrequencyCheck", "1"},
    {"TrainingArrangement", "MechanicCheck", "0"},
    {"TrainingArrangement", "BestPilotLastGroup", "1"},
    {"TrainingArrangement", "MixGroupArrangement", "0"},
    {"TrainingArrangement", "Arrangement", "1"},
    {"TrainingArrangement", "ConsecutivelyPilotNr", "0"},
    {"QualyArrangement", "FrequencyCheck", "1"},
    {"QualyArrangement", "MechanicCheck", "0"},
    {"QualyArrangement", "BestPilotLastGroup", "1"},
    {"QualyArrangement", "MixGroupArrangement", "0"},
    {"QualyArrangement", "Arrangement", "2"},
    {"QualyArrangement", "ConsecutivelyPilotNr", "0"},
    {"LED", "Contrast", "9"},
    {"LED", "Color", "#000000"},
    {"LED", "Background", "#FFFFFF"},
};

// A fresh installation has no file: the configuration starts with the
// defaults, and the first save (to the default file, nothing having been
// loaded) creates the file with every key and nothing else.
TEST_F(RaceConfigTest, AFreshFolderGivesTheDefaultsAndTheFirstSaveWritesEveryKey) {
    TCore_RaceConfig config(folder_.path());
    EXPECT_EQ(config.FileName(), File());
    EXPECT_TRUE(config.HideCountdown);
    for (bool off : {config.VoiceEnabled, config.VirtualUser, config.TeamPrintMenu, config.TeamSummary,
                     config.TeamDataInterface, config.UsePilotNumbers, config.CheckPilotNumbers,
                     config.DisplayMessage, config.DisplayDivergence, config.ScheduleIntegration,
                     config.AutoConfirmHeat, config.SingleStartConsiderDelayTime,
                     config.GroupStartConsiderDelayTime})
        EXPECT_FALSE(off);

    config.Load(File());
    EXPECT_FALSE(QFileInfo::exists(File()));
    ASSERT_TRUE(config.Save());

    const QByteArray bytes = TestFiles::ReadAll(File());
    EXPECT_TRUE(TextCodec::HasUtf16LeBom(bytes));
    std::map<QString, QStringList> expectedKeys;
    for (const TStoredKey &k : kFreshFile) {
        EXPECT_EQ(InFile(k.section, k.key), QLatin1String(k.value)) << k.section << " " << k.key;
        expectedKeys[QLatin1String(k.section)] << QLatin1String(k.key);
    }
    const TIniFile ini(File());
    QStringList sections = ini.ReadSections();
    sections.sort();
    QStringList expectedSections;
    for (const auto &[section, keys] : expectedKeys) {
        expectedSections << section;
        EXPECT_EQ(ini.ReadSection(section), keys) << section.toStdString();
    }
    expectedSections.sort();
    EXPECT_EQ(sections, expectedSections);

    // Read back, the file gives what the defaults gave.
    const auto again = Restart();
    EXPECT_EQ(again->Currency, "EUR");
    EXPECT_EQ(again->OnlineRaceTime, QTime(0, 5, 0));
    EXPECT_EQ(again->QualyArrangement.Arrangement, 2);
    EXPECT_EQ(again->AutoStartingMode, 15);
    EXPECT_EQ(again->DummyPilotKey, 100000000);
}

// VoiceEnabled, VirtualUser and both ConsiderDelayTime keys are written at
// every save and never read: after a restart they are off whatever the file
// says, while the keys that are read keep their value. Keys the program does
// not know stay in the file.
TEST_F(RaceConfigTest, WriteOnlyKeysStartFalseAfterARestartWhateverTheFileSays) {
    ASSERT_TRUE(TestFiles::WriteUtf16(File(), "; kept\r\n[General]\r\nClubTxEnabled=1\r\nVoiceEnabled=1\r\n"
                                              "VirtualUser=True\r\nOwnKey=7\r\n[SingleStart]\r\n"
                                              "ConsiderDelayTime=1\r\nMode=2\r\n[GroupStart]\r\n"
                                              "ConsiderDelayTime=1\r\n"));
    auto config = Restart();
    EXPECT_TRUE(config->ClubTxEnabled);
    EXPECT_EQ(config->SingleStartMode, 2);
    EXPECT_FALSE(config->VoiceEnabled);
    EXPECT_FALSE(config->VirtualUser);
    EXPECT_FALSE(config->SingleStartConsiderDelayTime);
    EXPECT_FALSE(config->GroupStartConsiderDelayTime);

    // Switched on while the program runs, they are written, and still start
    // off at the next start.
    config->VoiceEnabled = true;
    ASSERT_TRUE(config->SetVirtualUser(true));
    EXPECT_EQ(InFile("General", "VoiceEnabled"), "1");
    EXPECT_EQ(InFile("General", "VirtualUser"), "1");
    EXPECT_EQ(InFile("General", "OwnKey"), "7");
    EXPECT_TRUE(TextCodec::DecodeTextFile(TestFiles::ReadAll(File())).startsWith("; kept"));
    const auto restarted = Restart();
    EXPECT_FALSE(restarted->VoiceEnabled);
    EXPECT_FALSE(restarted->VirtualUser);
    EXPECT_TRUE(restarted->ClubTxEnabled);
}

// The import folder is given as configured, the export folder with a
// trailing '/'; a folder not set or missing gives the program's own.
TEST_F(RaceConfigTest, ImportAndExportFoldersAndTheirFallbacks) {
    const QString data = Program() + QStringLiteral("Daten Müß");
    ASSERT_TRUE(QDir().mkpath(data));
    const struct {
        const char *name;
        QString configured;
        QString importPath;
        QString exportPath;
    } cases[] = {
        {"not set", QString(), Program() + "Import/", Program() + "Export/"},
        {"existing folder", data, data, data + u'/'},
        {"existing folder with '/'", data + u'/', data + u'/', data + u'/'},
        {"backslashes", Program() + QStringLiteral("Daten Müß\\"), data + u'/', data + u'/'},
        {"missing folder", Program() + "Missing", Program() + "Import/", Program() + "Export/"},
    };
    for (const auto &c : cases) {
        TCore_RaceConfig config(Program());
        config.ImportPath = c.configured;
        config.ExportPath = c.configured;
        EXPECT_EQ(config.GetImportPath(), c.importPath) << c.name;
        EXPECT_EQ(config.GetExportPath(), c.exportPath) << c.name;
    }
}

// Each temporary pilot key is written at once, on its own: a new
// configuration loaded from the file continues the sequence, and changes not
// saved stay out of the file.
TEST_F(RaceConfigTest, DummyPilotKeysAreWrittenAtOnceAndContinueAfterARestart) {
    TCore_RaceConfig config(Program());
    config.Load(File());
    config.ClubTxEnabled = true;
    EXPECT_EQ(config.NextDummyPilotKey(), 100000001);
    EXPECT_EQ(config.NextDummyPilotKey(), 100000002);
    EXPECT_EQ(InFile("DummyPilot", "Key"), "100000002");
    EXPECT_EQ(InFile("General", "ClubTxEnabled"), "<missing>");

    const auto restarted = Restart();
    EXPECT_EQ(restarted->NextDummyPilotKey(), 100000003);
    EXPECT_FALSE(restarted->ClubTxEnabled);
}

// The [Defaults] setters and the panel width write their one key at once.
// The default event type is read at start-up as well and goes with every
// whole save.
TEST_F(RaceConfigTest, SingleKeySettersWriteAtOnceAndTheEventTypeComesBack) {
    TCore_RaceConfig config(Program());
    config.Load(File());
    config.Currency = QStringLiteral("CHF"); // not saved
    ASSERT_TRUE(config.SetHost(QStringLiteral("MRC Süd")));
    ASSERT_TRUE(config.SetBlock(QStringLiteral("DMC")));
    ASSERT_TRUE(config.SetTransponderSet(QStringLiteral("Clubset 1")));
    ASSERT_TRUE(config.SetEventType(QStringLiteral("Meisterschaftslauf ß")));
    ASSERT_TRUE(config.SetNavPanelWidth(312));
    EXPECT_EQ(InFile("Defaults", "Host"), "MRC Süd");
    EXPECT_EQ(InFile("Defaults", "Block"), "DMC");
    EXPECT_EQ(InFile("Defaults", "TransponderSet"), "Clubset 1");
    EXPECT_EQ(InFile("Defaults", "EventType"), "Meisterschaftslauf ß");
    EXPECT_EQ(InFile("FormSetup", "NavPanelWidth"), "312");
    EXPECT_EQ(InFile("Defaults", "Currency"), "<missing>");
    ASSERT_TRUE(config.SetCurrency(QStringLiteral("GBP")));
    EXPECT_EQ(InFile("Defaults", "Currency"), "GBP");

    auto restarted = Restart();
    EXPECT_EQ(restarted->EventType, "Meisterschaftslauf ß");
    EXPECT_EQ(restarted->Host, "MRC Süd");
    EXPECT_EQ(restarted->NavPanelWidth, 312);
    restarted->EventType = QStringLiteral("Training");
    ASSERT_TRUE(restarted->Save());
    EXPECT_EQ(Restart()->EventType, "Training");
}

// A configuration whose folder cannot be created (a file stands in the way)
// changes in memory only; every failed write says so and is reported.
TEST_F(RaceConfigTest, WritesWhoseFolderCannotBeCreatedChangeOnlyTheMemory) {
    ASSERT_TRUE(TestFiles::WriteAll(Program() + "Config/Race", "not a folder"));
    TCore_RaceConfig config(Program());
    config.Load(File());
    ReportFailures(config);

    EXPECT_EQ(config.NextDummyPilotKey(), 100000001);
    EXPECT_FALSE(config.SetHost(QStringLiteral("MRC")));
    EXPECT_EQ(config.Host, "MRC");
    EXPECT_FALSE(config.Save());
    EXPECT_FALSE(QFileInfo(File()).exists());
    ASSERT_EQ(messages.posts.size(), 3u);
    for (const auto &post : messages.posts) {
        EXPECT_EQ(post.kind, smError);
        EXPECT_EQ(post.title, "Race Configuration");
        EXPECT_TRUE(post.text.startsWith("Could not save " + Program() + "Config/Race")) << post.text.toStdString();
    }
}

// The free race's time is written "hh:mm:ss" and read in that form or as the
// day fraction older files hold; anything else gives five minutes.
TEST_F(RaceConfigTest, TheFreeRaceTimeReadsAsClockTextOrDayFraction) {
    const struct {
        const char *stored;
        QTime time;
    } cases[] = {
        {"00:07:30", QTime(0, 7, 30)},
        {"1:02:03", QTime(1, 2, 3)},
        {"0:10", QTime(0, 10)},
        {"0.00347222222222222", QTime(0, 5)},
        {"0,0104166666666667", QTime(0, 15)},
        {"2.75", QTime(18, 0)},
        {"25:00:00", QTime(0, 5)},
        {"-0.5", QTime(0, 5)},
        {"fünf", QTime(0, 5)},
        {"", QTime(0, 5)},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(TestFiles::WriteUtf16(File(), QStringLiteral("[OnlineRace]\r\nRaceTime=%1\r\n").arg(QString::fromUtf8(c.stored))));
        EXPECT_EQ(Restart()->OnlineRaceTime, c.time) << c.stored;
    }

    auto config = Restart();
    ASSERT_TRUE(config->SetOnlineRaceTime(QTime(1, 20, 5, 700)));
    EXPECT_EQ(InFile("OnlineRace", "RaceTime"), "01:20:05");
    EXPECT_EQ(Restart()->OnlineRaceTime, QTime(1, 20, 5));
}

// Files in other encodings: an 8-bit file is turned into UTF-16 with the
// mark and read; a UTF-8 file with a byte-order mark (as another editor saves
// it) and a UTF-16 file without the mark read as well.
TEST_F(RaceConfigTest, FilesInOtherEncodingsAreRead) {
    const QString text = QStringLiteral("[General]\r\nClubTxEnabled=1\r\n[Defaults]\r\nHost=Fahrergemeinschaft Müß\r\n"
                                        "[Race]\r\nMediumTime=2500\r\nLostFlag= X \r\n");
    const struct {
        const char *name;
        QByteArray bytes;
        bool convertedToUtf16;
    } cases[] = {
        {"Windows-1252", TextCodec::ToCp1252(text), true},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), true},
        {"UTF-16 without mark", TextCodec::ToUtf16Le(text, false), false},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(TestFiles::WriteAll(File(), c.bytes));
        const auto config = Restart();
        EXPECT_TRUE(config->ClubTxEnabled) << c.name;
        EXPECT_EQ(config->Host, "Fahrergemeinschaft Müß") << c.name;
        EXPECT_EQ(config->MediumTime, 2500) << c.name;
        EXPECT_EQ(config->GetLostFlag(), "X") << c.name;
        EXPECT_EQ(config->GetMediumFlag(), "M") << c.name;
        EXPECT_EQ(TextCodec::HasUtf16LeBom(TestFiles::ReadAll(File())), c.convertedToUtf16) << c.name;
    }
}

// The lock time is that of the active section's track scheme; without an
// active section, or for a section without a track scheme, it is 10000 ms
// and setting it does nothing. The race services answer the same.
TEST_F(RaceConfigTest, LockTimeFollowsTheActiveSectionsTrackScheme) {
    TCore_MasterData masterData(*engine_);
    TCore_RaceConfig config(Program());
    TRace_EngineServices services(masterData, config);
    TRaceServicesScope scope(services);

    TQOR_G_Scheme scheme(*engine_);
    scheme.SetOffTime(2500);
    const uint32_t schemeKey = scheme.Insert();
    TQOR_Track track(*engine_);
    track.SetTrackName(QStringLiteral("Rennstrecke Süd"));
    track.Insert();
    track.SetGScheme(&scheme);
    TQOR_Section section(*engine_);
    TQOR_Section *active = nullptr;

    EXPECT_EQ(config.GetLockTime(), 10000);
    config.SetLockTime(4000);
    config.SetActiveSection([&active] { return active; });
    EXPECT_EQ(config.GetLockTime(), 10000);
    active = &section;
    EXPECT_EQ(config.GetLockTime(), 10000) << "a section without track";
    config.SetLockTime(4000);
    EXPECT_EQ(scheme.GetOffTime(), 2500);

    section.SetTrack(&track);
    EXPECT_EQ(config.GetLockTime(), 2500);
    EXPECT_EQ(RaceServices().GetLockTime(), 2500);
    config.SetLockTime(4000);
    EXPECT_EQ(config.GetLockTime(), 4000);
    EXPECT_EQ(Stored("g_scheme", schemeKey, "off_time"), "4000");
    // The scheme's own rule: below 50 counts as seconds.
    config.SetLockTime(30);
    EXPECT_EQ(Stored("g_scheme", schemeKey, "off_time"), "30000");

    active = nullptr;
    EXPECT_EQ(RaceServices().GetLockTime(), 10000);
}

// The race services answer the licence mode, the club-transponder switch and
// the pilot-number switch from the configuration as it is now.
TEST_F(RaceConfigTest, RaceServicesAnswerFromTheConfiguration) {
    TCore_MasterData masterData(*engine_);
    TCore_RaceConfig config(Program());
    TRace_EngineServices services(masterData, config);
    TRaceServicesScope scope(services);
    EXPECT_EQ(RaceServices().GetLicenceMode(), 3);
    EXPECT_FALSE(RaceServices().GetClubTxEnabled());
    EXPECT_FALSE(RaceServices().GetPilotNumberSwitch());

    config.LicenceMode = 1;
    config.ClubTxEnabled = true;
    config.UsePilotNumbers = true;
    EXPECT_EQ(RaceServices().GetLicenceMode(), 1);
    EXPECT_TRUE(RaceServices().GetClubTxEnabled());
    EXPECT_TRUE(RaceServices().GetPilotNumberSwitch());
}

} // namespace
