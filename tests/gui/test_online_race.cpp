// The online race window on a real program folder: its SQLite databases,
// the master data loaded from them, the event archive, a race manager on a
// hand-moved clock and the shipped English texts. Driven headless by the
// controls' names: the countdown and the items it sends, a race that ends
// by itself after the delay, closing refused while a race runs or is over,
// the day's reports, and what opening does to an open event (archived
// first; when that fails the window does not open).

#include "ArchiveRefusals.h"
#include "BoxAnswers.h"
#include "EnglishFormsFixture.h"
#include "HeatReportEngine.h"
#include "FakeRaceServices.h"
#include "ManualClock.h"
#include "MasterDataProgram.h"
#include "StoringTexts.h"

#include "common/FileUtils.h"
#include "common/IniFile.h"
#include "common/Routines.h"
#include "core/MainWindowEvents.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/race/LapList.h"
#include "gui/race/OnlineRace.h"
#include "model/ArchiveManager.h"
#include "model/Event.h"
#include "model/Group.h"
#include "model/Lap.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "race/BaseRaceManager.h"
#include "race/BestTimeList.h"
#include "race/RaceConfig.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// The race engine's services: the engine's live results, registrations
// found in the master data.
class TOnlineServices : public TFakeRaceServices {
public:
    std::unique_ptr<TQOR_LiveResult> CreateLiveResult(TNexus_ServerEngine &engine) override
    {
        return std::make_unique<TCore_RaceResults>(engine);
    }
    TQOR_UserAdds *FindRegistrationByTransponder(const QString &number, uint16_t carNumber) const override
    {
        return persons ? persons->FindUserAddsByTransponder(number, carNumber) : nullptr;
    }
    const TQOR_UserList *persons = nullptr;
};

// The race items of interest, in order.
class TItems : public IRace_Dispatcher {
public:
    void PostRaceState(TRaceState state) override { states.push_back(state); }
    void PostCountdown(int seconds) override { countdowns.push_back(seconds); }
    void PostGroupInfo(const TQOR_Group &, const QString &sectionName, int, bool, int heatNumber,
                       const QString &) override
    {
        groupInfos.push_back(sectionName + u'/' + QString::number(heatNumber));
    }
    std::vector<TRaceState> states;
    std::vector<int> countdowns;
    QStringList groupInfos;
};

// Writes each free race's report where the day's reports are listed.
class TDayReports : public IRace_ReportWriter {
public:
    bool MakeOnlineRaceReport(const QString &reportName, const QString &, TQOR_Section &, TQOR_Group &group,
                              uint8_t, QString &outFile) override
    {
        const QString folder = TFlow_OnlineRace::ReportFolder(programFolder, day());
        QDir().mkpath(folder);
        outFile = folder + MakeFileNameSafe(reportName) + QStringLiteral(".html");
        QFile file(outFile);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArrayLiteral("<html><body>") + QByteArray::number(group.GetParticipantCount())
                   + QByteArrayLiteral("</body></html>"));
        names << reportName;
        QStringList counted;
        for (int i = 0; i < group.GetParticipantCount(); ++i) {
            const TQOR_UserAdds *driver = group.GetParticipant(i);
            const TQOR_LiveResult *result = driver->GetCurrentResult();
            counted << driver->GetTransponder1() + u'=' + QString::number(result ? result->GetLaps() : -1);
        }
        counted.sort();
        laps << counted.join(u' ');
        return true;
    }
    QString programFolder;
    std::function<QDate()> day;
    QStringList names;
    // Per report: "transponder=laps" of every driver of the race.
    QStringList laps;
};

class TPrinter : public IRace_HeatReportPrinter {
public:
    void PrintHeatReport(QWidget *, TQOR_Section *, const QString &fileName, int reportKind) override
    {
        printed << fileName;
        kinds.push_back(reportKind);
    }
    void PreviewHeatReport(QWidget *, TQOR_Section *, const QString &fileName, int) override { previewed << fileName; }
    // The online race names its pages itself.
    QString HeatReportFileName(TQOR_Section &, TQOR_Group &, TQOR_Heat &) override { return QStringLiteral("-"); }
    bool HasReportConfiguration(TQOR_Section *, int) override { return true; }
    QStringList printed;
    QStringList previewed;
    std::vector<int> kinds;
};

class OnlineRaceTest : public TEnglishFormsFixture {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    std::unique_ptr<TCore_MasterData> masterData;
    std::unique_ptr<TCore_ArchiveManager> archive;
    TOnlineServices services;
    std::unique_ptr<TRaceServicesScope> scope;
    TRace_ManualClock clock{QDateTime(QDate(2026, 6, 13), QTime(12, 34, 50))};
    std::unique_ptr<TCore_RaceManager> race;
    TItems items;
    TDayReports reports;
    TPrinter printer;
    std::vector<bool> running;
    std::unique_ptr<TFlow_OnlineRace> window;

    void SetUp() override
    {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        env.Engine = engine.get();
        LoadMasterData();
    }
    void TearDown() override
    {
        window.reset();
        race.reset();
        archive.reset();
        scope.reset();
        masterData.reset();
        if (engine)
            engine->Close(true);
    }
    // The master data read from the databases, with the archive and the
    // race manager over them (after events were stored by the test).
    void LoadMasterData()
    {
        window.reset();
        race.reset();
        archive.reset();
        scope.reset();
        masterData = std::make_unique<TCore_MasterData>(*engine);
        masterData->LoadAll();
        services.persons = &masterData->Users();
        scope = std::make_unique<TRaceServicesScope>(services);
        archive = std::make_unique<TCore_ArchiveManager>(Root(), *engine, masterData->Events());
        race = std::make_unique<TCore_RaceManager>(*engine, Root(), nullptr, clock);
        race->SetMasterData(masterData.get());
        race->SetDispatcher(&items);
        reports.programFolder = Root();
        reports.day = [this] { return clock.Now().date(); };
        race->SetReportWriter(&reports);
        env.MasterData = masterData.get();
        env.RaceConfig = &race->RaceConfig();
    }

    TRaceDialogContext Context()
    {
        TRaceDialogContext context;
        context.RaceManager = race.get();
        context.MasterData = masterData.get();
        context.ArchiveManager = archive.get();
        context.SystemMessages = &services.messages;
        context.ReportPrinter = &printer;
        context.SetOnlineRaceRunning = [this](bool on) { running.push_back(on); };
        return context;
    }
    // The window, constructed and shown (opening it empties the event
    // tables first).
    TFlow_OnlineRace &Open()
    {
        window = std::make_unique<TFlow_OnlineRace>(env, Context());
        window->Show();
        return *window;
    }
    template <class T>
    T *Control(const char *name)
    {
        T *control = window->Form()->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    void Click(const char *name) { Control<QPushButton>(name)->click(); }
    void Pass(const QString &transponder, uint32_t ms)
    {
        auto lap = std::make_unique<TQOR_Lap>(*engine);
        lap->SetTxNr(transponder);
        lap->SetAMBIDSource(4);
        lap->SetLapTime(ms);
        lap->SetReceivingTime(clock.Now());
        race->AddPassing(std::move(lap));
    }
    int Rows(const QString &sql)
    {
        TSqliteStatement count(engine->GetDatabase(), sql);
        return count.Step() ? int(count.ColumnInt(0)) : -1;
    }
    int ClosedMessages()
    {
        QCoreApplication::sendPostedEvents(&receiver);
        int closed = 0;
        for (const auto &message : receiver.Messages)
            closed += message.first == MainWindowMessage::DialogClosed && message.second == 18;
        return closed;
    }
    // An event whose race data are live: not archived, with a group row in
    // the event tables.
    uint32_t StoreOpenEvent() { return StoreLiveEvent(*engine, QStringLiteral("Sommerlauf")); }
};

TEST_F(OnlineRaceTest, CountdownSendsItsSecondsTwiceEachAndStartsTheRace)
{
    TFlow_OnlineRace &online = Open();
    ASSERT_TRUE(online.IsOpen());
    EXPECT_EQ(online.Form()->windowTitle(), QStringLiteral("Online race"));
    EXPECT_EQ(race->GetActiveSection(), online.OnlineSection());
    ASSERT_NE(online.OnlineGroup(), nullptr);
    EXPECT_EQ(race->GetRaceWindow(), &online);
    EXPECT_EQ(running, std::vector<bool>{true});
    EXPECT_EQ(items.groupInfos, QStringList{QStringLiteral("-/1")});

    Control<QSpinBox>("sedtCountdown")->setValue(3);
    items.countdowns.clear();
    Click("btnStartCountdown");
    EXPECT_TRUE(online.IsCountdownRunning());
    EXPECT_EQ(Control<QLabel>("lCountdownValue")->text(), QStringLiteral("00:03"));
    clock.Advance(2000);
    EXPECT_EQ(Control<QLabel>("lCountdownValue")->text(), QStringLiteral("00:01"));
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsIdle);
    clock.Advance(1000);
    // Start 3, each tick twice, and 0 once more when the countdown stops.
    EXPECT_EQ(items.countdowns, (std::vector<int>{3, 2, 2, 1, 1, 0, 0, 0}));
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsStarted);
    EXPECT_FALSE(online.IsCountdownRunning());
    EXPECT_FALSE(Control<QPushButton>("btnStartRace")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnAbortRace")->isEnabled());
    EXPECT_TRUE(Control<QPushButton>("btnRaceDone")->isEnabled());
    // Nothing more is sent once the race runs.
    clock.Advance(5000);
    EXPECT_EQ(items.countdowns.size(), 8u);
}

TEST_F(OnlineRaceTest, InterruptedCountdownGoesOnFromWhatWasLeft)
{
    Open();
    Control<QSpinBox>("sedtCountdown")->setValue(5);
    Click("btnStartCountdown");
    clock.Advance(2000);
    Click("btnInterruptCountdown");
    EXPECT_TRUE(window->IsCountdownInterrupted());
    clock.Advance(10000);
    EXPECT_EQ(window->CountdownRemaining(), 3);
    Control<QSpinBox>("sedtCountdown")->setValue(9);
    items.countdowns.clear();
    Click("btnStartCountdown");
    EXPECT_EQ(items.countdowns, std::vector<int>{3});
    clock.Advance(3000);
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsStarted);
    EXPECT_EQ(items.countdowns, (std::vector<int>{3, 2, 2, 1, 1, 0, 0, 0}));

    // Abort asks; yes drops the race and makes the next one ready.
    TMessageBoxAnswers answers;
    answers.Next = {mrNo, mrYes};
    window->AbortRace();
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsStarted);
    window->AbortRace();
    ASSERT_EQ(answers.Shown.size(), 2u);
    EXPECT_EQ(answers.Shown[0].Text, QStringLiteral("Abort the free race?"));
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsIdle);
    EXPECT_TRUE(Control<QPushButton>("btnStartRace")->isEnabled());
    EXPECT_TRUE(printer.printed.isEmpty());
}

TEST_F(OnlineRaceTest, RaceOverFinishesByItselfOnceMoreThanDelayTimeSecondsPassed)
{
    TFlow_OnlineRace &online = Open();
    ASSERT_EQ(race->RaceConfig().OnlineDelayTime, 20);
    Control<QDoubleSpinBox>("sedtOffTime")->setValue(0.5);
    EXPECT_EQ(race->RaceConfig().GetLockTime(), 500);
    Control<QTimeEdit>("tedtRaceTime")->setTime(QTime(0, 0, 10));
    EXPECT_EQ(race->GetClockSeconds(), 10u);
    Click("btnStartRace");
    ASSERT_EQ(race->GetRaceState(), TRaceState::rsStarted);
    clock.Advance(1000);
    Pass(QStringLiteral("4711"), 1000);
    clock.Advance(1000);
    Pass(QStringLiteral("4712"), 2000);
    clock.Advance(2000);
    Pass(QStringLiteral("4711"), 4000);
    ASSERT_EQ(online.OnlineGroup()->GetParticipantCount(), 2);
    const QString laps = QStringLiteral("SELECT COUNT(*) FROM \"laps\" WHERE \"group_id\" = %1")
                             .arg(online.OnlineGroup()->GetKey());
    EXPECT_EQ(Rows(laps), 3);
    EXPECT_GE(Control<QListWidget>("lbBestTimes")->count(), 1);

    // Until the race time is over (each driver's clock runs from its own
    // first passing).
    for (int second = 0; second < 40 && race->GetRaceState() == TRaceState::rsStarted; ++second)
        clock.Advance(1000);
    ASSERT_EQ(race->GetRaceState(), TRaceState::rsRaceOver);
    EXPECT_TRUE(online.IsRaceOverTimerRunning());
    EXPECT_TRUE(Control<QPushButton>("btnRaceDone")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnAbortRace")->isEnabled());
    // Neither car passes again: at 20.5 s twenty whole seconds have passed,
    // not more.
    clock.Advance(20500);
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsRaceOver);
    EXPECT_TRUE(reports.names.isEmpty());
    EXPECT_EQ(Rows(laps), 3);
    clock.Advance(500);
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsIdle);
    const QString name = clock.Now().time().toString(QStringLiteral("hh.mm.ss"));
    ASSERT_EQ(reports.names, QStringList{name});
    // The report is offered for printing, listed, and the race is reset.
    ASSERT_EQ(printer.printed.size(), 1);
    EXPECT_EQ(printer.kinds, std::vector<int>{7});
    EXPECT_EQ(online.ReportFile(), printer.printed.front());
    EXPECT_EQ(Rows(laps), 0);
    EXPECT_EQ(online.OnlineGroup()->GetParticipantCount(), 0);
    auto *list = Control<QListWidget>("lbReports");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QString(name).replace(u'.', u':') + QStringLiteral(".html"));
    EXPECT_TRUE(Control<QPushButton>("btnStartRace")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnRaceDone")->isEnabled());
}

TEST_F(OnlineRaceTest, ARaceWithoutDriversOffersNoPrintAndEndsAtTheFirstCheck)
{
    TFlow_OnlineRace &online = Open();
    Control<QTimeEdit>("tedtRaceTime")->setTime(QTime(0, 0, 5));
    Click("btnStartRace");
    clock.Advance(5000);
    ASSERT_EQ(race->GetRaceState(), TRaceState::rsRaceOver);
    clock.Advance(500); // an empty group counts as all finished
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsIdle);
    EXPECT_TRUE(printer.printed.isEmpty());
    EXPECT_TRUE(online.IsOpen());
}

TEST_F(OnlineRaceTest, RaceDoneWhileRunningAsksAndNoKeepsTheRace)
{
    TFlow_OnlineRace &online = Open();
    Click("btnStartRace");
    Pass(QStringLiteral("4711"), 1000);
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrNo};
        EXPECT_FALSE(online.FinishRace());
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_EQ(answers.Shown[0].Text, QStringLiteral("Finish the heat now?"));
    }
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsStarted);
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        EXPECT_TRUE(online.FinishRace());
    }
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsIdle);
    EXPECT_EQ(printer.printed.size(), 1);
}

// "Race done" while passings wait to be stored (the event database cannot be
// written): the close is refused, and the free race stays over with its
// drivers and its waiting passings, to be closed again; once they can be
// stored, the next "Race done" stores them and writes the report with them.
TEST_F(OnlineRaceTest, RaceDoneWhilePassingsWaitKeepsTheRaceUntilTheyAreStored)
{
    TFlow_OnlineRace &online = Open();
    Click("btnStartRace");
    clock.Advance(1000);
    Pass(QStringLiteral("4711"), 1000);
    sqlite3_commit_hook(engine->GetDatabase().Handle(), [](void *) { return 1; }, nullptr);
    clock.Advance(12000);
    Pass(QStringLiteral("4711"), 13000);
    ASSERT_EQ(race->GetWaitingPassings(), 1);
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        EXPECT_FALSE(online.FinishRace());
    }
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsRaceOver);
    EXPECT_EQ(race->GetWaitingPassings(), 1);
    EXPECT_EQ(online.OnlineGroup()->GetParticipantCount(), 1);
    EXPECT_TRUE(reports.names.isEmpty());
    EXPECT_TRUE(printer.printed.isEmpty());
    EXPECT_TRUE(Control<QPushButton>("btnRaceDone")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("btnStartRace")->isEnabled());
    EXPECT_FALSE(online.CloseQuery()) << "closing would drop the passings that wait";

    sqlite3_commit_hook(engine->GetDatabase().Handle(), nullptr, nullptr);
    EXPECT_TRUE(online.FinishRace());
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsIdle);
    EXPECT_EQ(race->GetWaitingPassings(), 0);
    ASSERT_EQ(reports.names.size(), 1);
    EXPECT_EQ(printer.printed.size(), 1);
    EXPECT_EQ(online.OnlineGroup()->GetParticipantCount(), 0);
    EXPECT_TRUE(Control<QPushButton>("btnStartRace")->isEnabled());
}

// "Race done" refused while passings wait: the race is done for counting.
// The passings that came before the press are stored and counted once
// storing works (by the retry timer, or by "Race done" again); a crossing
// after the press counts as after a close that went through: not at all,
// neither as a lap nor as a new driver, whether it comes while storing still
// fails or after the waiting passings were stored. The report counts what
// it would have counted had the close gone through at the press.
TEST_F(OnlineRaceTest, ACrossingAfterARefusedRaceDoneIsNotCounted)
{
    const QStringList cars{QStringLiteral("4711"), QStringLiteral("4712"), QStringLiteral("4713")};
    uint32_t ms = 0;
    const auto lapOfAll = [&](uint32_t advanceMs) {
        clock.Advance(advanceMs);
        ms += advanceMs;
        for (const QString &car : cars)
            Pass(car, ms);
    };
    // The notices about storing read their English texts.
    services.texts = TMapTexts(StoringTexts());
    TFlow_OnlineRace &online = Open();
    Click("btnStartRace");
    const QString laps = QStringLiteral("SELECT COUNT(*) FROM \"laps\" WHERE \"group_id\" = %1")
                             .arg(online.OnlineGroup()->GetKey());
    lapOfAll(1000);
    sqlite3_commit_hook(engine->GetDatabase().Handle(), [](void *) { return 1; }, nullptr);
    lapOfAll(12000);
    ASSERT_EQ(race->GetWaitingPassings(), 3);
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        ASSERT_FALSE(online.FinishRace());
    }
    ASSERT_EQ(race->GetRaceState(), TRaceState::rsRaceOver);
    // The operator reads that the race counts no more and waits to be
    // finished.
    EXPECT_TRUE(std::any_of(services.messages.posts.begin(), services.messages.posts.end(), [](const auto &post) {
        return post.kind == 0 && post.text.contains(QStringLiteral("counts no later passing"));
    }));

    // While storing still fails: the crossings do not join the waiting ones.
    lapOfAll(12000);
    Pass(QStringLiteral("4714"), ms);
    EXPECT_EQ(race->GetWaitingPassings(), 3);
    EXPECT_EQ(online.OnlineGroup()->GetParticipantCount(), 3);

    // Storing works again: the retry timer stores the three that waited.
    sqlite3_commit_hook(engine->GetDatabase().Handle(), nullptr, nullptr);
    clock.Advance(TCore_RaceManager::kWaitingRetryMs);
    ms += TCore_RaceManager::kWaitingRetryMs;
    ASSERT_EQ(race->GetWaitingPassings(), 0);
    EXPECT_EQ(Rows(laps), 6);
    // Still not finished: a crossing now counts no more either.
    lapOfAll(12000);
    EXPECT_EQ(Rows(laps), 6);
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsRaceOver);
    EXPECT_TRUE(Control<QPushButton>("btnRaceDone")->isEnabled());

    EXPECT_TRUE(online.FinishRace());
    EXPECT_EQ(race->GetRaceState(), TRaceState::rsIdle);
    ASSERT_EQ(reports.laps.size(), 1);
    // Two passings each: the first starts the driver's clock, the second is
    // his lap.
    EXPECT_EQ(reports.laps[0], QStringLiteral("4711=1 4712=1 4713=1"));
    EXPECT_EQ(printer.printed.size(), 1);

    // The next race counts again.
    Click("btnStartRace");
    lapOfAll(12000);
    EXPECT_EQ(Rows(laps), 3);
    TMessageBoxAnswers answers;
    answers.Next = {mrYes};
    EXPECT_TRUE(online.FinishRace());
}

// The lap list of a driver of the free race shows the laps counted so far
// (the free race has no heat: its laps are found without one).
TEST_F(OnlineRaceTest, TheLapListOfADriverShowsItsLapsWhileTheRaceRuns)
{
    std::vector<std::unique_ptr<TFlow_LapList>> kept;
    TRaceDialogContext context = Context();
    context.RegisterLapListWindow = [&kept](std::unique_ptr<TFlow_LapList> laps) { kept.push_back(std::move(laps)); };
    window = std::make_unique<TFlow_OnlineRace>(env, context);
    window->Show();
    TFlow_OnlineRace &online = *window;
    Click("btnStartRace");
    uint32_t ms = 1000;
    for (int i = 0; i < 4; ++i) {
        clock.Advance(12000);
        ms += 12000;
        Pass(QStringLiteral("4711"), ms);
    }
    race->RefreshRaceDisplay(true);
    online.GridRowFocused(0);
    ASSERT_NE(online.GetSelectedParticipant(), nullptr);
    online.OpenLapTimes();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_NE(kept[0]->Laps(), nullptr);
    EXPECT_EQ(kept[0]->Laps()->Count(), 4);
    kept.clear();
    TMessageBoxAnswers answers;
    answers.Next = {mrYes};
    EXPECT_TRUE(online.FinishRace());
}

// Closing while a race runs (0) or is over but not finished (4) would drop
// its laps and its report: refused in both, allowed once it is finished.
TEST_F(OnlineRaceTest, CloseIsRefusedWhileARaceRunsOrIsOver)
{
    TFlow_OnlineRace &online = Open();
    Control<QTimeEdit>("tedtRaceTime")->setTime(QTime(0, 0, 10));
    Click("btnStartRace");
    Pass(QStringLiteral("4711"), 1000);
    const QString laps = QStringLiteral("SELECT COUNT(*) FROM \"laps\" WHERE \"group_id\" = %1")
                             .arg(online.OnlineGroup()->GetKey());
    struct TCase {
        const char *when;
        uint64_t advanceMs;
        TRaceState state;
    };
    for (const TCase &step : {TCase{"running", 1000, TRaceState::rsStarted},
                              TCase{"race over", 9000, TRaceState::rsRaceOver}}) {
        clock.Advance(step.advanceMs);
        ASSERT_EQ(race->GetRaceState(), step.state) << step.when;
        online.Form()->CloseForm();
        EXPECT_TRUE(online.Form()->isVisible()) << step.when;
        EXPECT_FALSE(online.CloseQuery()) << step.when;
        EXPECT_EQ(ClosedMessages(), 0) << step.when;
        EXPECT_EQ(Rows(laps), 1) << step.when;
    }
    EXPECT_EQ(running, std::vector<bool>{true});

    clock.Advance(21000);
    ASSERT_EQ(race->GetRaceState(), TRaceState::rsIdle);
    online.Form()->CloseForm();
    EXPECT_EQ(ClosedMessages(), 1);
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    // The application frees the controller: the free race is taken out of
    // the race manager and its group deleted.
    const int64_t groupKey = online.OnlineGroup()->GetKey();
    window.reset();
    EXPECT_EQ(race->GetRaceWindow(), nullptr);
    EXPECT_EQ(race->GetActiveSection(), nullptr);
    EXPECT_EQ(race->GetSectionManager().GetSectionCount(), 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM \"groups\" WHERE \"key\" = %1").arg(groupKey)), 0);
}

TEST_F(OnlineRaceTest, ReportNamesAreListedWithColonsAndOpenTheirFile)
{
    for (const auto &[file, shown] : {std::pair{QStringLiteral("12_34_56"), QStringLiteral("12:34:56")},
                                      std::pair{QStringLiteral("12_34_56.html"), QStringLiteral("12:34:56.html")},
                                      std::pair{QStringLiteral("Lauf.html"), QStringLiteral("Lauf.html")}}) {
        EXPECT_EQ(TFlow_OnlineRace::ReportDisplayName(file), shown);
        EXPECT_EQ(TFlow_OnlineRace::ReportFileName(shown), file);
    }
    EXPECT_EQ(TFlow_OnlineRace::ReportFolder(QStringLiteral("/p/"), QDate(2026, 6, 13)),
              QStringLiteral("/p/Reports/OnlineRace/2026_06_13/"));

    // Today's folder only (by the race clock), sorted by name.
    const QString today = TFlow_OnlineRace::ReportFolder(Root(), clock.Now().date());
    const QString yesterday = TFlow_OnlineRace::ReportFolder(Root(), clock.Now().date().addDays(-1));
    ASSERT_TRUE(QDir().mkpath(today));
    ASSERT_TRUE(QDir().mkpath(yesterday));
    for (const QString &path : {today + QStringLiteral("12_34_56.html"), today + QStringLiteral("09_00_00.html"),
                                yesterday + QStringLiteral("11_11_11.html")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    Open();
    auto *list = Control<QListWidget>("lbReports");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("09:00:00.html"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("12:34:56.html"));

    window->OpenReport(1);
    EXPECT_EQ(printer.previewed, QStringList{today + QStringLiteral("12_34_56.html")});
    // A report deleted meanwhile gives the notice.
    ASSERT_TRUE(QFile::remove(today + QStringLiteral("09_00_00.html")));
    window->OpenReport(0);
    EXPECT_EQ(printer.previewed.size(), 1);
    ASSERT_FALSE(services.messages.posts.empty());
    EXPECT_EQ(services.messages.posts.back().title, QStringLiteral("Report Manager"));
    EXPECT_EQ(services.messages.posts.back().text, QStringLiteral("The heat report was not found."));
}

TEST_F(OnlineRaceTest, OpeningWithAnOpenEventArchivesItFirst)
{
    const uint32_t key = StoreOpenEvent();
    LoadMasterData();
    ASSERT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM \"groups\"")), 1);
    TQOR_Event *event = masterData->Events().FindByKey(key);
    ASSERT_NE(event, nullptr);
    const QString archiveFile = archive->GetArchivePath(event->GetFKeyText());

    TFlow_OnlineRace &online = Open();
    ASSERT_TRUE(online.IsOpen());
    EXPECT_TRUE(online.Form()->isVisible());
    EXPECT_TRUE(event->IsArchived());
    EXPECT_TRUE(QFileInfo::exists(archiveFile));
    EXPECT_EQ(Rows(QStringLiteral("SELECT \"archived\" FROM \"events\" WHERE \"key\" = %1").arg(key)), 1);
    // The event's group went with the old tables; the free race's is the
    // only one.
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM \"groups\"")), 1);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM \"groups\" WHERE \"key\" = %1")
                       .arg(online.OnlineGroup()->GetKey())),
              1);
    EXPECT_EQ(ClosedMessages(), 0);
}

TEST_F(OnlineRaceTest, WhenTheEventCannotBeArchivedTheWindowDoesNotOpen)
{
    const uint32_t key = StoreOpenEvent();
    LoadMasterData();
    // A file where the archive folder belongs: the archive cannot be written.
    {
        QFile blocker(Root() + QStringLiteral("Archiv"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    TMessageBoxAnswers answers;
    TFlow_OnlineRace &online = Open();
    EXPECT_FALSE(online.IsOpen());
    EXPECT_FALSE(online.Form()->isVisible());
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_TRUE(answers.Shown[0].Text.startsWith(QStringLiteral("The online race cannot be opened")))
        << answers.Shown[0].Text.toStdString();
    EXPECT_EQ(ClosedMessages(), 1);
    // Nothing of the event was touched, and the race manager is as it was.
    EXPECT_FALSE(masterData->Events().FindByKey(key)->IsArchived());
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM \"groups\"")), 1);
    EXPECT_EQ(race->GetRaceWindow(), nullptr);
    EXPECT_EQ(race->GetActiveSection(), nullptr);
    EXPECT_TRUE(running.empty());
    window.reset();
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM \"groups\"")), 1);
}

// A refused archive says why, in the box and as a system message: the file
// and the cause the archive manager found.
TEST_F(OnlineRaceTest, ARefusedArchiveTellsItsCauseInTheBoxAndAsASystemMessage)
{
    for (const auto &c : ArchiveRefusals()) {
        SCOPED_TRACE(c.name);
        RemoveArchiveFolder(Root());
        const uint32_t key = StoreOpenEvent();
        LoadMasterData();
        const QString cause = c.refuse(*archive, Root());
        services.messages.posts.clear();
        TMessageBoxAnswers answers;
        TFlow_OnlineRace &online = Open();
        EXPECT_FALSE(online.IsOpen());
        // Every case is checked whole, whatever a check before it found.
        [&] {
            ASSERT_EQ(answers.Shown.size(), 1u);
            const QString shown = answers.Shown[0].Text;
            EXPECT_TRUE(shown.startsWith(QStringLiteral("The online race cannot be opened"))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(Root() + cause.section(u'/', 0, 0))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(cause)) << shown.toStdString();
            ASSERT_EQ(services.messages.posts.size(), 1u);
            EXPECT_EQ(services.messages.posts[0].kind, 0);
            EXPECT_EQ(services.messages.posts[0].title, QStringLiteral("Race Manager"));
            EXPECT_TRUE(services.messages.posts[0].text.startsWith(QStringLiteral("The online race cannot be opened")))
                << services.messages.posts[0].text.toStdString();
            EXPECT_TRUE(services.messages.posts[0].text.contains(cause)) << services.messages.posts[0].text.toStdString();
        }();
        EXPECT_FALSE(masterData->Events().FindByKey(key)->IsArchived());
        window.reset();
    }
}

TEST_F(OnlineRaceTest, SettingsGoToTheRaceManagerAndTheConfiguration)
{
    TCore_RaceConfig &config = race->RaceConfig();
    ASSERT_EQ(config.OnlineRaceStart, 1);
    TFlow_OnlineRace &online = Open();
    // [OnlineRace] RaceStart 1 is the single start (mode 0).
    auto *start = Control<QComboBox>("cbStartMode");
    EXPECT_EQ(start->currentIndex(), 1);
    EXPECT_EQ(start->currentText(), QStringLiteral("Single start"));
    EXPECT_EQ(race->GetStartMode(), 0);
    EXPECT_FALSE(Control<QCheckBox>("cbCountFirstLap")->isEnabled());
    start->setCurrentIndex(0);
    EXPECT_EQ(online.StartMode(), 1);
    EXPECT_EQ(race->GetStartMode(), 1);
    EXPECT_EQ(config.OnlineRaceStart, 0);
    EXPECT_TRUE(Control<QCheckBox>("cbCountFirstLap")->isEnabled());

    auto *rating = Control<QComboBox>("cbRatingScheme");
    QTableView *grid = online.Form()->cxRaceTable;
    EXPECT_TRUE(grid->isColumnHidden(int(TGridColumn::BestN)));
    rating->setCurrentIndex(1);
    EXPECT_EQ(race->GetRatingScheme(), 1);
    EXPECT_EQ(config.OnlineRatingScheme, 1);
    EXPECT_FALSE(grid->isColumnHidden(int(TGridColumn::BestN)));

    // The race time is stored at once and sets the clock.
    Control<QTimeEdit>("tedtRaceTime")->setTime(QTime(0, 7, 30));
    EXPECT_EQ(race->GetClockSeconds(), 450u);
    TCore_RaceConfig stored(Root());
    stored.Load(config.FileName());
    EXPECT_EQ(stored.OnlineRaceTime, QTime(0, 7, 30));

    // While a race runs the settings are off; afterwards on again.
    Click("btnStartRace");
    for (const char *name : {"cbStartMode", "cbRatingScheme", "cbCountFirstLap", "tedtRaceTime", "btnCountdown"})
        EXPECT_FALSE(Control<QWidget>(name)->isEnabled()) << name;
    TMessageBoxAnswers answers;
    answers.Next = {mrYes};
    online.FinishRace();
    for (const char *name : {"cbStartMode", "cbRatingScheme", "cbCountFirstLap", "tedtRaceTime", "btnCountdown"})
        EXPECT_TRUE(Control<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(race->GetClockSeconds(), 450u);
}

TEST_F(OnlineRaceTest, BestTimesAreRenamedAndRemoved)
{
    TFlow_OnlineRace &online = Open();
    Control<QDoubleSpinBox>("sedtOffTime")->setValue(0.5);
    Click("btnStartRace");
    for (uint32_t ms : {1000u, 5000u, 8000u}) {
        clock.Advance(ms - clock.NowTick());
        Pass(QStringLiteral("4711"), ms);
    }
    auto *list = Control<QListWidget>("lbBestTimes");
    ASSERT_GE(list->count(), 1);
    TRace_BestTimeList &times = race->GetBestTimeList();
    const int before = times.GetCount();
    ASSERT_TRUE(times.Save());
    const QString section = times.GetItem(0)->SectionName;

    online.AskBestTimeName = [](const QString &name) {
        EXPECT_EQ(name, QStringLiteral("4711/0 "));
        return QStringLiteral("Miller");
    };
    online.RenameBestTime(0);
    EXPECT_EQ(times.GetItem(0)->CarName, QStringLiteral("Miller"));
    EXPECT_TRUE(list->item(0)->text().contains(QStringLiteral(": Miller [")));
    EXPECT_EQ(TIniFile(times.GetFileName()).ReadString(section, QStringLiteral("CarName"), QString()),
              QStringLiteral("Miller"));

    list->item(0)->setSelected(true);
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        online.RemoveBestTimes();
        ASSERT_EQ(answers.Shown.size(), 1u);
        EXPECT_EQ(answers.Shown[0].Text, QStringLiteral("Do you really want to delete the selected record?"));
    }
    EXPECT_EQ(times.GetCount(), before - 1);
    EXPECT_EQ(list->count(), before - 1);
}

// ---- The page of the free race, written by the program's report engine ----------

// The page as written (UTF-16 with its mark, or UTF-8).
QString ReadPage(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    return QString::fromUtf8(bytes);
}

// The cells of each row of the first table after the marker, tags within a
// cell removed but "<b>" kept.
std::vector<QStringList> TableAfter(const QString &page, const QString &marker)
{
    std::vector<QStringList> rows;
    const qsizetype at = page.indexOf(marker);
    if (at < 0)
        return rows;
    const qsizetype start = page.indexOf(QStringLiteral("<table"), at);
    const qsizetype end = page.indexOf(QStringLiteral("</table>"), start);
    if (start < 0 || end < 0)
        return rows;
    const QString table = page.mid(start, end - start);
    static const QRegularExpression rowPattern(QStringLiteral("<tr[^>]*>(.*?)</tr>"),
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression cellPattern(QStringLiteral("<t[dh][^>]*>(.*?)</t[dh]>"),
                                                QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression otherTags(QStringLiteral("<(?!/?b>)[^>]*>"));
    for (auto row = rowPattern.globalMatch(table); row.hasNext();) {
        QStringList cells;
        const QString text = row.next().captured(1);
        for (auto cell = cellPattern.globalMatch(text); cell.hasNext();)
            cells << cell.next().captured(1).remove(otherTags).replace(QStringLiteral("&nbsp;"), QString()).trimmed();
        rows.push_back(cells);
    }
    return rows;
}

// A lap time under a minute as the report pages write it: "ss.zzz".
QString LapText(uint32_t ms)
{
    return QStringLiteral("%1.%2").arg(ms / 1000, 2, 10, QLatin1Char('0')).arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

class OnlineRaceReportTest : public OnlineRaceTest {
protected:
    std::unique_ptr<TReportEngine> reportEngine;

    void SetUp() override
    {
        OnlineRaceTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // The shipped page templates, layouts and header fields, as a fresh
        // program folder has them.
        for (const char *folder : {"Config/StyleSheets", "Config/Report", "Template", "Layout"})
            ASSERT_TRUE(CopyFolder(QStringLiteral(QOR_DATA_DIR "/") + QLatin1String(folder), Root() + QLatin1String(folder)))
                << folder;
        reportEngine = std::make_unique<TReportEngine>(Root(), *race, true);
        race->SetReportWriter(&reportEngine->reports);
    }
    void TearDown() override
    {
        window.reset();
        if (race)
            race->SetReportWriter(nullptr);
        reportEngine.reset();
        OnlineRaceTest::TearDown();
    }
    int StoredRuleRows()
    {
        return Rows(QStringLiteral("SELECT (SELECT COUNT(*) FROM \"rules\") + (SELECT COUNT(*) FROM \"h_scheme\") + "
                                   "(SELECT COUNT(*) FROM \"f_scheme\")"));
    }
};

// Four cars drive a free race of two minutes; "Race done" writes the page of
// the day. Its lap chart holds every lap of every car, numbered as the start
// mode of the window asks: with a group start whose first lap counts only
// counted laps from lap 1, otherwise every crossing from lap 0 on (the
// first crossing starts the car's clock). Each car drives laps of its own
// length, which finds its column.
TEST_F(OnlineRaceReportTest, TheLapChartOfTheFreeRaceHoldsEveryLapOfEveryCar)
{
    struct TCase {
        const char *name;
        int startIndex; // 0 group start, 1 single start
        bool countFirstLap;
    };
    const TCase cases[] = {
        {"single start", 1, false},
        {"group start, first lap not counted", 0, false},
        {"group start, first lap counted", 0, true},
    };
    struct TCar {
        QString transponder;
        uint32_t firstMs;
        uint32_t lapMs;
    };
    const std::vector<TCar> cars{{QStringLiteral("4711"), 12000, 20000},
                                 {QStringLiteral("4712"), 12700, 21500},
                                 {QStringLiteral("4713"), 13400, 23000},
                                 {QStringLiteral("4714"), 14100, 24500}};
    const int storedBefore = StoredRuleRows();
    const int rulesBefore = masterData->Rules().Count();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TFlow_OnlineRace &online = Open();
        ASSERT_TRUE(online.IsOpen());
        Control<QComboBox>("cbStartMode")->setCurrentIndex(c.startIndex);
        if (c.startIndex == 0)
            Control<QCheckBox>("cbCountFirstLap")->setChecked(c.countFirstLap);
        Control<QTimeEdit>("tedtRaceTime")->setTime(QTime(0, 2, 0));
        // The print dialog finds the page's template configuration.
        EXPECT_TRUE(reportEngine->printer.HasReportConfiguration(online.OnlineSection(), 7));

        Click("btnStartRace");
        ASSERT_EQ(race->GetRaceState(), TRaceState::rsStarted);
        // Every crossing within the two minutes, in the order of time.
        std::vector<std::pair<uint32_t, int>> passings;
        std::map<int, int> crossings;
        for (int car = 0; car < int(cars.size()); ++car)
            for (uint32_t at = cars[car].firstMs; at < 120000; at += cars[car].lapMs) {
                passings.push_back({at, car});
                ++crossings[car];
            }
        std::sort(passings.begin(), passings.end());
        uint32_t now = 0;
        for (const auto &[at, car] : passings) {
            clock.Advance(at - now);
            now = at;
            Pass(cars[car].transponder, at);
        }
        ASSERT_EQ(online.OnlineGroup()->GetParticipantCount(), 4);
        {
            TMessageBoxAnswers answers;
            answers.Next = {mrYes};
            Click("btnRaceDone");
        }
        ASSERT_EQ(race->GetRaceState(), TRaceState::rsIdle);
        ASSERT_EQ(printer.printed.size(), 1);
        const QString page = ReadPage(printer.printed.front());
        ASSERT_FALSE(page.isEmpty()) << printer.printed.front().toStdString();
        const bool groupStart = c.startIndex == 0;
        const bool fromLapOne = groupStart && c.countFirstLap;
        // The result table counts the laps the chart numbers from 1.
        const std::vector<QStringList> results = TableAfter(page, QStringLiteral(">Online Report</td>"));
        ASSERT_EQ(results.size(), 5u) << page.toStdString();
        for (int car = 0; car < int(cars.size()); ++car) {
            const auto row = std::find_if(results.begin() + 1, results.end(), [&](const QStringList &cells) {
                return cells.size() > 5 && cells[2].startsWith(cars[car].transponder + u'/');
            });
            ASSERT_NE(row, results.end()) << cars[car].transponder.toStdString();
            EXPECT_EQ((*row)[5], QString::number(fromLapOne ? crossings[car] : crossings[car] - 1))
                << cars[car].transponder.toStdString();
        }

        const std::vector<QStringList> chart = TableAfter(page, QStringLiteral("<16047>"));
        ASSERT_GE(chart.size(), 1u) << page.toStdString();
        const QStringList &header = chart.front();
        ASSERT_EQ(header.size(), 11) << header.join(u'|').toStdString();
        // The lap numbers, and the laps of each driver column.
        QStringList numbers;
        std::vector<QStringList> columns(10);
        for (size_t r = 1; r < chart.size(); ++r) {
            ASSERT_EQ(chart[r].size(), 11) << chart[r].join(u'|').toStdString();
            numbers << chart[r][0];
            for (int column = 0; column < 10; ++column)
                if (!chart[r][column + 1].isEmpty())
                    columns[column] << chart[r][column + 1];
        }
        int mostLaps = 0;
        for (const auto &[car, count] : crossings)
            mostLaps = std::max(mostLaps, count);
        QStringList expectedNumbers;
        for (int lap = 0; lap < mostLaps; ++lap)
            expectedNumbers << QString::number(fromLapOne ? lap + 1 : lap);
        EXPECT_EQ(numbers, expectedNumbers);

        std::vector<bool> found(cars.size(), false);
        for (int column = 0; column < 4; ++column) {
            const QStringList &laps = columns[column];
            ASSERT_GE(laps.size(), 2) << "column " << column;
            QStringList plain = laps;
            plain.replaceInStrings(QStringLiteral("<b>"), QString()).replaceInStrings(QStringLiteral("</b>"), QString());
            const auto car = std::find_if(cars.begin(), cars.end(), [&](const TCar &each) {
                return plain[1] == LapText(each.lapMs);
            });
            ASSERT_NE(car, cars.end()) << plain.join(u' ').toStdString();
            const int index = int(car - cars.begin());
            found[index] = true;
            SCOPED_TRACE(car->transponder.toStdString());
            // One cell per crossing: the first tells the time from the start
            // of the race (a single start starts the car's clock there), then
            // every lap as driven.
            ASSERT_EQ(plain.size(), crossings[index]);
            EXPECT_EQ(plain.front(), LapText(groupStart ? car->firstMs : 0)) << "the first crossing";
            for (int lap = 1; lap < plain.size(); ++lap)
                EXPECT_EQ(plain[lap], LapText(car->lapMs)) << "lap " << lap;
            // The best lap is set bold, once.
            EXPECT_EQ(laps.filter(QStringLiteral("<b>")).size(), 1) << laps.join(u' ').toStdString();
        }
        for (int column = 4; column < 10; ++column)
            EXPECT_TRUE(columns[column].isEmpty()) << "column " << column;
        EXPECT_TRUE(std::all_of(found.begin(), found.end(), [](bool f) { return f; }));

        // The rule of the free race lives in memory only, and goes with the
        // window.
        EXPECT_EQ(StoredRuleRows(), storedBefore);
        EXPECT_EQ(masterData->Rules().Count(), rulesBefore);
        TQOR_Section *section = online.OnlineSection();
        window.reset();
        EXPECT_EQ(section->GetRule(), nullptr);
        EXPECT_EQ(section->GetRuleId(), 0u);
        printer.printed.clear();
        clock.Advance(2000);
    }
    EXPECT_EQ(StoredRuleRows(), storedBefore);
}

} // namespace
