// The core object: the fixed order of start-up and shut-down, the start-up
// failures with their messages, the lap-list windows, the printed page
// header and footer, and the two languages: how the start-up switches them,
// how a damaged language file is reported, and that a switch of either
// reaches the clients.

#include "app/App.h"
#include "app/Core.h"
#include "common/Routines.h"
#include "common/TextCodec.h"
#include "common/Timers.h"
#include "core/Language.h"
#include "database/BaseObject.h"
#include "decoders/DecoderManager.h"
#include "platform/LogFile.h"
#include "platform/MainThreadPort.h"
#include "core/SystemMessage.h"
#include "database/ServerEngine.h"
#include "gui/race/LapList.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "model/Track.h"
#include "network/DataDispatcher.h"
#include "model/Parameter.h"
#include "model/PersonSettings.h"
#include "network/HttpManager.h"
#include "network/InterfaceManager.h"
#include "network/SoftwareUpdate.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "reports/FooterManager.h"
#include "reports/HtmlViewer.h"
#include "reports/ReportManager.h"

#include "CoreFixture.h"
#include "HangGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

const QStringList kStartupOrder = {
    "create languages", "check folders", "create event bus", "check single instance",
    "create log manager", "create parameters", "create race configuration", "create database engine",
    "run configuration-file update", "run language update", "validate database", "run database update",
    "create security manager", "create black list", "create master data", "create race manager",
    "create transponder manager", "create channel manager", "create print viewer", "create form setup",
    "create image library", "create system messages", "create decoder manager", "create interface manager",
    "create data dispatcher", "create race controller", "create style sheets", "create report configuration",
    "create header manager", "create footer manager", "create report manager", "create help manager",
    "create archive manager",
    "create report navigator", "create data manager", "create event update", "create backup manager",
    "create software update", "create HTTP manager", "create FTP manager", "create FTP uploader",
    "apply engine settings", "create data folders",
};

// No worker waits on the main thread once the shut-down began, the threads
// end before what they use is freed, the client interfaces stop before the
// database closes, and the languages go last. The FTP uploader was never
// resumed, so it is not waited for.
const QStringList kShutdownOrder = {
    "clean Temp folder", "close main-thread port", "free decoder manager", "stop system messages",
    "stop software update", "stop data dispatcher", "stop HTTP manager", "free backup manager", "free event update",
    "free data manager", "free FTP manager", "free FTP uploader", "free black list", "free HTTP manager",
    "free software update", "free system messages", "free archive manager", "free report manager",
    "free header manager",
    "free footer manager", "free help manager", "free style sheets", "free report configuration",
    "free report navigator", "free print viewer", "stop interfaces", "free interface manager",
    "free data dispatcher", "close database", "free database engine", "save race configuration",
    "free race configuration", "free parameters", "free security manager", "free race manager",
    "free master data", "free event bus", "free form setup", "free image library", "free log manager",
    "free transponder manager", "free channel manager", "free race controller", "free languages",
};

TEST_F(CoreTest, StartsAndShutsDownInTheFixedOrder) {
    ASSERT_TRUE(TestFiles::WriteAll(folder.File("Temp/leftover.tmp"), "x"));
    TCore core(Environment());
    EXPECT_EQ(TCore::Instance(), &core);
    TApp app(&splash, Host());

    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();
    EXPECT_TRUE(core.IsStarted());
    EXPECT_EQ(trace, kStartupOrder);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_EQ(splash.texts, QStringList({"Initializing Startup", "Loading Configurations", "Starting Database Engine",
                                         "Processing IniFile Updates", "Processing Language Updates",
                                         "Processing Database Validation", "Processing Database Updates",
                                         "Initializing Decoder", "Starting Interface Manager",
                                         "Starting Report Engine", "Starting Inlinehelp Manager"}));
    // A program folder without a database gets a fresh one.
    EXPECT_TRUE(QFileInfo::exists(folder.File("Database/qor.db")));
    for (const char *name : {"Archiv", "Backup", "Export", "Import", "Logfile/Database"})
        EXPECT_TRUE(QFileInfo(folder.File(name)).isDir()) << name;

    // The core leaves the database closed, the interfaces silent and the
    // update threads suspended; only the dispatcher runs.
    EXPECT_FALSE(core.Engine()->IsOpen());
    EXPECT_FALSE(core.InterfaceManager()->IsStarted());
    EXPECT_TRUE(core.SoftwareUpdate()->IsSuspended());
    EXPECT_TRUE(core.DataDispatcher()->IsRunning());
    EXPECT_EQ(core.RaceManager()->GetRaceState(), TRaceState::rsIdle);
    EXPECT_FALSE(core.RaceManager()->IsEventLoaded());
    // The decoder manager has its list with an active entry; no device class
    // exists yet, so no decoder runs.
    ASSERT_NE(core.DecoderManager(), nullptr);
    EXPECT_NE(core.DecoderManager()->Decoders().GetActiveDecoder(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(folder.File("Config/Decoder/Decoder.ini")));
    EXPECT_FALSE(core.DecoderManager()->HasDecoder());

    // Written before the database opens: it waits for the database.
    WriteEventLogText(QStringLiteral("before the database opened"), EventLogType::kInformation,
                      EventLogSource::kQOR);
    ASSERT_TRUE(app.Start(core));
    EXPECT_TRUE(core.Engine()->IsOpen());
    // While the database is open, a message of any layer and of any thread
    // reaches its message log; a worker's row is stored on the main thread.
    WriteEventLogText(QStringLiteral("reaches the message log"), EventLogType::kWarning, EventLogSource::kQOR);
    std::thread([] {
        WriteEventLogText(QStringLiteral("from a worker"), EventLogType::kError, EventLogSource::kQOR);
    }).join();
    QCoreApplication::processEvents();
    QStringList messages;
    for (const auto &row : LoadEntities<TEventLog>(*core.Engine(), {}, {}, QStringLiteral("\"key\"")))
        messages << row->GetMsg();
    EXPECT_EQ(messages, QStringList({"before the database opened", "reaches the message log", "from a worker"}));
    EXPECT_TRUE(core.InterfaceManager()->IsStarted());
    EXPECT_TRUE(core.SoftwareUpdate()->IsRunning());
    EXPECT_TRUE(core.HttpManager()->IsRunning());
    core.SystemMessage()->Resume();

    core.RaceConfig()->ClubTxEnabled = true;
    trace.clear();
    app.SaveAndLogShutdown();
    core.Shutdown();
    EXPECT_EQ(trace, kShutdownOrder);
    EXPECT_FALSE(core.IsStarted());
    EXPECT_EQ(core.Engine(), nullptr);
    EXPECT_EQ(core.GuiLanguage(), nullptr);
    WriteEventLogText(QStringLiteral("after the shut-down"), EventLogType::kWarning, EventLogSource::kQOR);

    EXPECT_FALSE(QFileInfo::exists(folder.File("Temp/leftover.tmp")));
    EXPECT_TRUE(QFileInfo(folder.File("Temp")).isDir());
    TCore_RaceConfig saved(folder.Path());
    saved.Load(folder.File("Config/Race/RaceConfig.ini"));
    EXPECT_TRUE(saved.ClubTxEnabled);
    const QString audit = folder.LogText("Logfile/Audit");
    EXPECT_TRUE(audit.contains("QOR startup"));
    EXPECT_TRUE(audit.contains("QOR shutdown"));
    EXPECT_TRUE(QFileInfo::exists(folder.File("Config/config.ini")));
}

// The layers below the core get the shared services from it, and a worker
// that waits on the main thread when the shut-down begins is let go at once:
// the main thread, busy shutting down, never runs its call.
// The program a software update replaced is kept until the new one has
// started; then it goes, and only a bare name in the settings is followed.
TEST_F(CoreTest, StartRemovesTheProgramAnUpdateReplaced) {
    struct Case {
        const char *name;
        QString stored;
        QString kept;  // a file that must survive
    };
    const Case cases[] = {
        {"backup", QStringLiteral("01234567890123456789.exe"), QString()},
        {"path", QStringLiteral("../keep.exe"), QStringLiteral("Update/keep.exe")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TestFiles::WriteAll(folder.File("Update/Backup/01234567890123456789.exe"), "old"));
        ASSERT_TRUE(TestFiles::WriteAll(folder.File("Update/keep.exe"), "keep"));
        {
            TCore core(Environment());
            TApp app(&splash, Host());
            ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();
            ASSERT_TRUE(core.Parameter()->SetUpdateBackupName(c.stored));
            core.Shutdown();
        }
        TCore core(Environment());
        TApp app(&splash, Host());
        ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();
        EXPECT_TRUE(core.Parameter()->UpdateBackup.isEmpty());
        if (c.kept.isEmpty())
            EXPECT_FALSE(QFileInfo::exists(folder.File("Update/Backup/01234567890123456789.exe")));
        else
            EXPECT_TRUE(QFileInfo::exists(folder.File(c.kept)));
        core.Shutdown();
    }
}

// A restore cut short (the program killed while it prepared the event
// database) leaves the prepared file beside the live one: the next start
// removes it, and the live event database stays.
TEST_F(CoreTest, StartRemovesTheEventDatabaseARestoreLeftBehind) {
    {
        TCore core(Environment());
        TApp app(&splash, Host());
        ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();
        core.Shutdown();
    }
    const QByteArray live = TestFiles::ReadAll(folder.File("Database/event.db"));
    ASSERT_FALSE(live.isEmpty());
    for (const char *name : {"Database/event.db.new", "Database/.event.db.new.x7Yq2Z"})
        ASSERT_TRUE(TestFiles::WriteAll(folder.File(name), "SQLite format 3 cut short"));

    TCore core(Environment());
    TApp app(&splash, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.File("Database/event.db.new")));
    EXPECT_FALSE(QFileInfo::exists(folder.File("Database/.event.db.new.x7Yq2Z")));
    EXPECT_TRUE(QFileInfo(folder.File("Database/event.db")).size() > 0);
    core.Shutdown();
}

TEST_F(CoreTest, ShutdownReleasesAWorkerWaitingOnTheMainThread) {
    TCore core(Environment());
    TApp app(&splash, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();
    const TCore_PlatformServices services = core.PlatformServices();
    EXPECT_EQ(services.EventBus, core.EventBus());
    EXPECT_EQ(services.LogManager, core.LogManager());
    EXPECT_EQ(services.SystemMessages, core.SystemMessage());
    EXPECT_EQ(services.MainThread, &core.MainThreadPort());

    TCore_MainThreadPort &port = core.MainThreadPort();
    std::atomic<bool> ran = false;
    std::atomic<bool> answered = true;
    std::atomic<bool> returned = false;
    // Without a time limit of its own: only the shut-down can let it go (or
    // the test, once it gave up).
    std::stop_source giveUp;
    TScopedThread worker(
        [&] {
            answered = port.CallAndWait([&] { ran = true; }, giveUp.get_token(), -1);
            returned = true;
        },
        [&] { giveUp.request_stop(); });
    ASSERT_TRUE(SpinUntil([&] { return port.QueuedCount() == 1; }));

    core.Shutdown();
    ASSERT_TRUE(SpinUntil([&] { return returned.load(); })) << "the worker still waits on the main thread";
    worker.Join();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(port.IsClosed());
    EXPECT_FALSE(port.Post([&] { ran = true; }));
}

TEST_F(CoreTest, StartupFailuresShowTheirMessagesAndStop) {
    enum Breakage { NoConfig, NoDatabase, NoFolders, SecondInstance, MissingTables };
    const struct {
        const char *name;
        Breakage breakage;
        QStringList messages;
        const char *lastStep;
    } cases[] = {
        {"no Config folder", NoConfig, {"Can not find Config Directory !!!"}, "check folders"},
        {"no Database folder", NoDatabase, {"Can not find Database Directory !!!"}, "check folders"},
        {"neither folder",
         NoFolders,
         {"Can not find Database Directory !!!", "Can not find Config Directory !!!"},
         "check folders"},
        {"another instance runs", SecondInstance, {"QOR Server is already running !!!"}, "check single instance"},
        {"tables are missing",
         MissingTables,
         {"The following Database Tables(s) are missing:\n\r-> clubs\n\r-> laps\n\r"},
         "validate database"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TTestProgramFolder broken;
        errors.clear();
        trace.clear();
        QDir(procRoot.path() + "/proc").removeRecursively();
        QDir().mkpath(procRoot.path() + "/proc");

        if (c.breakage == NoConfig || c.breakage == NoFolders) {
            ASSERT_TRUE(QDir(broken.File("Config")).removeRecursively());
        }
        if (c.breakage == NoDatabase || c.breakage == NoFolders) {
            ASSERT_TRUE(QDir(broken.File("Database")).removeRecursively());
        }
        if (c.breakage == SecondInstance) {
            const QString other = procRoot.path() + "/proc/4711";
            ASSERT_TRUE(QDir().mkpath(other));
            ASSERT_TRUE(QFile::link("/usr/lib/qor/" + QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
                                    other + "/exe"));
        }
        if (c.breakage == MissingTables) {
            TNexus_ServerEngine engine(broken.Path());
            engine.Open(false);
            engine.GetDatabase().Exec("DROP TABLE \"main\".\"clubs\"; DROP TABLE \"event\".\"laps\";");
            engine.Close(false);
        }

        TCore core(Environment(broken.Path()));
        TApp app(&splash, Host(broken.Path()));
        EXPECT_FALSE(core.Startup(app));
        EXPECT_FALSE(core.IsStarted());
        EXPECT_EQ(errors, c.messages);
        ASSERT_FALSE(trace.isEmpty());
        EXPECT_EQ(trace.last(), c.lastStep);
        if (c.breakage == SecondInstance) {
            EXPECT_GE(clock.NowMs(), 5000);  // the other instance was waited for
        }

        // A shut-down after a failed start frees only the languages.
        trace.clear();
        core.Shutdown();
        EXPECT_EQ(trace, QStringList({"free languages"}));
    }
}

TEST_F(CoreTest, FailedDatabaseOpenFailsTheStartWithoutAuditLines) {
    TCore core(Environment());
    TApp app(&splash, Host());
    ASSERT_TRUE(core.Startup(app));
    // The database file becomes unreadable after the core checked it.
    ASSERT_TRUE(TestFiles::WriteAll(folder.File("Database/qor.db"), QByteArray(4096, 'x')));

    EXPECT_FALSE(app.Start(core));
    EXPECT_TRUE(app.StartFailed());
    app.SaveAndLogShutdown();
    core.Shutdown();
    EXPECT_EQ(folder.LogText("Logfile/Audit"), QString());
    EXPECT_FALSE(QFileInfo::exists(folder.File("Config/config.ini")));
}

// The display settings of the settings file hold from the start, and a save
// of changed settings shows them at once, without a new start.
TEST_F(CoreTest, SavedDisplaySettingsAreInstalledAtOnce) {
    const TPersonSettingsScope restore{TQOR_PersonSettings{}};
    {
        TCore_Parameter file(folder.Path());
        file.LoadFromFile(file.DefaultFileName());
        file.DisplayFrequency = 2;
        file.DisplayName = 2;
        file.DisplayCountry = 1;
        ASSERT_TRUE(file.Save());
    }
    TCore core(Environment());
    TApp app(&splash, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();
    EXPECT_EQ(PersonSettings().displayFrequency, 2);
    EXPECT_EQ(PersonSettings().displayName, 2);
    ASSERT_NE(core.MasterData(), nullptr);
    EXPECT_EQ(core.MasterData()->Settings().displayCountry, 1);

    TCore_Parameter *parameter = core.Parameter();
    ASSERT_NE(parameter, nullptr);
    parameter->DisplayFrequency = 3;
    parameter->DisplayName = 1;
    parameter->DisplayCountry = 2;
    ASSERT_TRUE(parameter->Save());
    EXPECT_EQ(PersonSettings().displayFrequency, 3);
    EXPECT_EQ(PersonSettings().displayName, 1);
    EXPECT_EQ(core.MasterData()->Settings().displayCountry, 2);

    // Changed but not saved: nothing changes.
    parameter->DisplayFrequency = 4;
    EXPECT_EQ(PersonSettings().displayFrequency, 3);
    core.Shutdown();
}

TEST_F(CoreTest, LapListWindowsGetIdsForTheLifeOfTheProgram) {
    TCore core(Environment());
    for (int i = 0; i < 3; ++i)
        core.RegisterLapListWindow(std::make_unique<TFlow_LapList>());
    EXPECT_EQ(core.LapListWindowCount(), 3);
    core.FreeLapListWindow(2);
    core.FreeLapListWindow(2);   // gone already: nothing
    core.FreeLapListWindow(99);  // never given: nothing
    EXPECT_EQ(core.LapListWindowCount(), 2);
    auto fourth = std::make_unique<TFlow_LapList>();
    TFlow_LapList *raw = fourth.get();
    core.RegisterLapListWindow(std::move(fourth));
    EXPECT_EQ(raw->LapListId(), 4);
    core.FreeLapListWindows();
    EXPECT_EQ(core.LapListWindowCount(), 0);
}

// ---- Printed page header and footer -------------------------------------------

class PageHeaderTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        core = std::make_unique<TCore>(Environment());
        app = std::make_unique<TApp>(&splash, Host());
        ASSERT_TRUE(core->Startup(*app));
    }
    void TearDown() override {
        if (core)
            core->Shutdown();
    }
    void LoadEvent() {
        TQOR_Event &event = core->RaceManager()->GetCurrentEvent();
        event.SetKey(7);
        event.SetEventName("Winter Cup");
        event.SetHostName("RC Club");
        event.SetReportPrefix("WC");
        event.SetReportVersion(2);
        event.SetDates(QDateTime(QDate(2026, 1, 10), QTime(9, 0)), QDateTime(QDate(2026, 1, 11), QTime(18, 0)));
        auto first = std::make_unique<TQOR_Event>(*core->Engine());
        first->SetDates(QDateTime(QDate(2026, 1, 10), QTime(9, 0)), QDateTime(QDate(2026, 1, 11), QTime(18, 0)));
        core->MasterData()->Events().Add(std::move(first));
        track = std::make_unique<TQOR_Track>(*core->Engine());
        track->SetTrackName("Hall 3");
        section = std::make_unique<TQOR_Section>(*core->Engine());
        section->SetTrack(track.get());
        core->RaceManager()->GetSectionManager().AddSection(section.get());
        core->SetPrintSection(section.get());
    }

    std::unique_ptr<TCore> core;
    std::unique_ptr<TApp> app;
    // The core's own print viewer, whose requests the core answers.
    THtmlViewer &Viewer() { return *core->PrintViewer(); }

    std::unique_ptr<TQOR_Track> track;
    std::unique_ptr<TQOR_Section> section;
};

TEST_F(PageHeaderTest, WithoutAnEventTheHeaderUsesTheTemplateFolderAndNoFooterIsMade) {
    const QString header = Viewer().RequestPageHeader();
    EXPECT_TRUE(header.startsWith("<html><head><meta http-equiv=\"content-type\" content=\"text/html;charset=UTF-8\">"));
    EXPECT_TRUE(header.contains("<link href=\"" + folder.Path() + "Template/Layout/CSS/qor.css\""));
    EXPECT_TRUE(header.contains("<img src=\"" + folder.Path() + "Template/Layout/Images/logo.gif\" alt=\"\" "
                                "height=\"60\" width=\"240\" border=\"0\">"));
    // No event name, organiser or track; the date is now.
    EXPECT_TRUE(header.contains("<td class=\"report_header\" style=\"border-right:0px;\"></td>"));
    EXPECT_TRUE(header.contains(QDate::currentDate().toString("dd.MM.yyyy")));
    EXPECT_EQ(Viewer().PrintMarginLeft, 1.0);
    EXPECT_EQ(Viewer().PrintMarginRight, 0.5);

    EXPECT_EQ(Viewer().RequestPageFooter(1), QString());
}

TEST_F(PageHeaderTest, WithAnEventTheHeaderNamesItAndTheFooterNumbersThePages) {
    LoadEvent();
    core->FooterManager()->Clear();
    TReport_FooterItem *page = core->FooterManager()->AddItem();
    page->SetPattern("%s");
    page->SetValue("Page [PAGE] of [TOTAL]");
    page->SetWidth(30);
    page->SetAlignMode(TReport_FooterItem::AlignRight);
    TReport_FooterItem *hidden = core->FooterManager()->AddItem();
    hidden->SetPattern("hidden");
    hidden->SetWidth(10);
    hidden->SetEnabled(false);
    core->SetPageTotal(5);

    const QString header = Viewer().RequestPageHeader();
    const QString reports = folder.Path() + "Reports/WC_10012026/";
    EXPECT_TRUE(header.contains("<link href=\"" + reports + "Layout/CSS/qor.css\""));
    EXPECT_TRUE(header.contains("border-right:0px;\">Winter Cup</td>"));
    EXPECT_TRUE(header.contains("<td class=\"tabledata\">RC Club</td>"));
    EXPECT_TRUE(header.contains("<td class=\"tabledata\">10.01.2026 - 11.01.2026</td>"));
    EXPECT_TRUE(header.contains("<td class=\"tabledata\">Hall 3</td>"));
    EXPECT_TRUE(header.contains("<img src=\"" + reports + "Layout/Images/logo.gif\""));

    const QString footer = Viewer().RequestPageFooter(2);
    EXPECT_TRUE(footer.contains("<link href=\"" + reports + "Layout/CSS/qor.css\""));
    EXPECT_TRUE(footer.contains("<tr><td class=\"footer\" width=\"30%\" align=\"right\">Page 2 of 5&nbsp;</td></tr>"));
    EXPECT_FALSE(footer.contains("hidden"));
}

// The race manager writes its heat pages through the core's report manager,
// also after the report configurations were loaded anew.
TEST_F(PageHeaderTest, ReportManagerWritesForTheRaceManagerAcrossAReload) {
    ASSERT_NE(core->ReportManager(), nullptr);
    EXPECT_EQ(&core->RaceManager()->Reports(), core->ReportManager());
    core->ReloadReportConfiguration(false);
    ASSERT_NE(core->ReportManager(), nullptr);
    EXPECT_EQ(&core->RaceManager()->Reports(), core->ReportManager());

    LoadEvent();
    EXPECT_TRUE(core->BuildWebStartPages());
    EXPECT_TRUE(QFileInfo::exists(folder.Path() + "Reports/WC_10012026/Layout/Images/logo.gif"));
}

// The section whose track heads the pages goes with the event's sections:
// once they are freed (the event closed or loaded again) no page reads it.
TEST_F(PageHeaderTest, AFreedSectionNamesNoTrack) {
    LoadEvent();
    auto owned = std::make_unique<TQOR_Section>(*core->Engine());
    owned->SetTrack(track.get());
    TQOR_Section *chosen = core->RaceManager()->GetSectionManager().AddOwnedSection(std::move(owned));
    core->SetPrintSection(chosen);
    EXPECT_TRUE(Viewer().RequestPageHeader().contains("<td class=\"tabledata\">Hall 3</td>"));

    core->RaceManager()->GetSectionManager().Clear(false);
    const QString header = Viewer().RequestPageHeader();
    EXPECT_FALSE(header.contains("Hall 3"));
    EXPECT_TRUE(header.contains("border-right:0px;\">Winter Cup</td>"));
}

TEST_F(PageHeaderTest, HeaderModeGivesOneShortHeaderAndSkipsOneFooter) {
    LoadEvent();
    core->SetHeaderMode(true);

    const QString shortHeader = Viewer().RequestPageHeader();
    EXPECT_TRUE(shortHeader.contains("<td class=\"report_header\" style=\"border-right:0px;\">&nbsp;</td>"));
    EXPECT_TRUE(shortHeader.contains("<td class=\"tabledata\" width=\"50\">"));
    EXPECT_FALSE(shortHeader.contains("RC Club"));
    EXPECT_TRUE(shortHeader.contains("<img src=\"" + folder.Path() + "Template/Layout/Images/logo.gif\""));
    EXPECT_EQ(Viewer().RequestPageFooter(1), QString());

    const QString normal = Viewer().RequestPageHeader();
    EXPECT_TRUE(normal.contains("Winter Cup"));
    EXPECT_FALSE(Viewer().RequestPageFooter(2).isEmpty());
}

// ---- The two languages ------------------------------------------------------------

// A core whose program folder's language files can be damaged or configured.
class CoreLanguageTest : public CoreTest {
protected:
    QString EnglishFile() const { return folder.File("Languages/Language_English.lng"); }

    // The shipped English file with a section that gives `count` of its ids
    // a second text.
    void AddDuplicates(int count) {
        QString text;
        ASSERT_TRUE(TextCodec::ReadTextFile(EnglishFile(), text));
        QStringList ids;
        for (const QString &line : TextCodec::SplitLines(text)) {
            if (line.startsWith(QStringLiteral("0x")) && line.contains(u'|') && ids.size() < count)
                ids << line.left(line.indexOf(u'|'));
        }
        ASSERT_EQ(ids.size(), count);
        text += QStringLiteral("\r\n[Again]\r\n");
        for (const QString &id : ids)
            text += id + QStringLiteral("|TXT_AGAIN=again\r\n");
        ASSERT_TRUE(TestFiles::WriteUtf16(EnglishFile(), text));
    }

    void WriteConfig(const QString &text) {
        ASSERT_TRUE(TestFiles::WriteUtf16(folder.File("Config/config.ini"), text));
    }
};

// Both languages read the same damaged file at start-up: the user sees one
// message for it, however many duplicates it has.
TEST_F(CoreLanguageTest, DuplicateTextIdsOfTheStartUpAreShownOnce) {
    AddDuplicates(200);
    TCore core(Environment());
    TApp app(&splash, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();

    ASSERT_EQ(warnings.size(), 1) << warnings.join("\n----\n").toStdString();
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Duplicate text ids in %1: 200\n").arg(EnglishFile())))
        << warnings[0].toStdString();
    EXPECT_EQ(warnings[0].count(QStringLiteral("Duplicate text id: ")), TCore_LanguageManager::ShownDuplicates);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(core.GuiLanguage()->GetText(0x6B), QStringLiteral("again"));
    EXPECT_EQ(core.ReportLanguage()->GetText(0x6B), QStringLiteral("again"));
    // The message log gets its row once the database is open.
    ASSERT_TRUE(app.Start(core));
    const auto rows = LoadEntities<TEventLog>(*core.Engine());
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(rows[0]->GetMsg().contains(EnglishFile())) << rows[0]->GetMsg().toStdString();

    // Later loads report as they come.
    core.GuiLanguage()->SetLanguage(2, true);
    EXPECT_EQ(warnings.size(), 2);
    core.Shutdown();
}

TEST_F(CoreLanguageTest, TwoDifferentDamagedFilesAreShownTogether) {
    AddDuplicates(1);
    // The German file is the English one with its duplicate.
    QFile::remove(folder.File("Languages/Language_German.lng"));
    ASSERT_TRUE(QFile::copy(EnglishFile(), folder.File("Languages/Language_German.lng")));
    WriteConfig(QStringLiteral("[Language]\r\nProgram=1\r\nReport=2\r\n"));
    TCore core(Environment());
    TApp app(&splash, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();

    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(folder.File("Languages/Language_German.lng")));
    EXPECT_TRUE(warnings[0].contains(EnglishFile()));
    core.Shutdown();
}

// The start-up switches without force: the configured index is taken as it
// is, and an index the fresh language object already has (-1, none) reads
// nothing.
TEST_F(CoreLanguageTest, StartUpSwitchesWithoutForce) {
    WriteConfig(QStringLiteral("[Language]\r\nProgram=-1\r\nReport=2\r\n"));
    TCore core(Environment());
    TApp app(&splash, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();

    EXPECT_EQ(core.GuiLanguage()->GetLanguageIndex(), -1);
    EXPECT_EQ(core.GuiLanguage()->GetText(0x6B), QStringLiteral("0x6B"));
    EXPECT_EQ(core.ReportLanguage()->GetLanguageIndex(), 2);
    EXPECT_EQ(core.ReportLanguage()->GetText(0x6B), QStringLiteral("Close"));
    core.Shutdown();
}

// The clients hear of a switch of either language, the report language on
// its own included.
TEST_F(CoreLanguageTest, EitherLanguageSendsTheConfigurationOnASwitch) {
    ASSERT_TRUE(QFileInfo::exists(folder.File("Languages/Language_German.lng")));
    TCore core(Environment());
    TApp app(&splash, Host());
    ASSERT_TRUE(core.Startup(app)) << errors.join('\n').toStdString();
    const TCore_InterfaceManager &clients = *core.InterfaceManager();
    // The start-up switched before there was anybody to tell.
    EXPECT_EQ(clients.ConfigurationsSent(), 0);

    const struct {
        const char *what;
        TCore_Language *language;
        int index;
        bool force;
        int sent;  // in all, after the switch
    } steps[] = {
        {"report language alone", core.ReportLanguage(), 1, false, 1},
        {"report language, same index", core.ReportLanguage(), 1, false, 1},
        {"program language", core.GuiLanguage(), 1, false, 2},
        {"report language, forced", core.ReportLanguage(), 1, true, 3},
    };
    for (const auto &step : steps) {
        step.language->SetLanguage(step.index, step.force);
        EXPECT_EQ(clients.ConfigurationsSent(), step.sent) << step.what;
    }
    core.Shutdown();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
