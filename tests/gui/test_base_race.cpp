// The race window controller on a real event: finishing a heat, the
// countdown with its start delay and auto start, the hot keys of the
// correction panels, the heat caption and what goes to the clients.

#include "HeatReportEngine.h"
#include "RaceWindowFixture.h"
#include "HangGuard.h"
#include "PdfPrinters.h"
#include "SmallDisk.h"
#include "StoringTexts.h"
#include "../reports/ReportFakes.h"
#include "common/FileUtils.h"

#include "gui/race/BaseRace.h"
#include "gui/race/RaceForm.h"
#include "gui/reports/HeatReportPrinter.h"
#include "gui/reports/PrintDialog.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/PhaseSchemes.h"
#include "model/Record.h"
#include "model/Section.h"
#include "model/phases/GroupManager.h"
#include "race/BaseRaceManager.h"
#include "race/PanelManager.h"
#include "reports/HeaderManager.h"
#include "reports/PrinterList.h"
#include "reports/ReportConfigManager.h"
#include "reports/ReportManager.h"

#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>

#include <functional>
#include <random>
#include <stdexcept>

namespace {

// The controller with the smallest heat selection of its own: the fixture's
// qualifying group and its heat.
class TTestRaceWindow : public TFlow_BaseRace {
public:
    TTestRaceWindow(const TDialogEnvironment &env, TRaceDialogContext context)
        : TFlow_BaseRace(env, std::move(context), 1, 3)
    {
    }
    void Initialise() override
    {
        TFlow_BaseRace::Initialise();
        FillSections(TGroupType::gtQualy);
    }
    // Takes the group's current heat as the qualifying window does.
    void Take(TQOR_Group *group)
    {
        CurrentGroup = group;
        CurrentHeat = group->GetCurrentHeat();
        if (TRace_GroupManager *manager = CurrentSection->GetGroupManager(group->GetRaceType()))
            manager->SetCurrentGroup(group);
        ShowHeatCaption(CurrentGroup, CurrentHeat);
        PrepareHeatState();
        ShowStartButton();
        EnableRaceSettings(true);
    }
    // Shows another heat of the taken group, as choosing it in the tree does.
    void ShowHeat(TQOR_Heat *heat) { CurrentHeat = heat; }
    void SetStartMode(uint8_t mode) { StartMode = mode; }
    using TFlow_BaseRace::ApplyRaceTimes;
    using TFlow_BaseRace::HeatCaption;
    using TFlow_BaseRace::ShowHeatCaption;
    using TFlow_BaseRace::SetRunningControls;
    using TFlow_BaseRace::SelectHeat;
};

// What the window posts for the clients.
class TClientItems : public TRecordingDispatcher {
public:
    struct TGroupInfo {
        int bestCount;
        bool bestN;
        int heat;
        QString caption;
    };
    void PostCountdown(int seconds) override { countdowns.push_back(seconds); }
    void PostGroupInfo(const TQOR_Group &, const QString &, int bestCount, bool bestN, int heatNumber,
                       const QString &caption) override
    {
        groupInfos.push_back({bestCount, bestN, heatNumber, caption});
    }
    void PostOffTime(uint32_t ms) override { offTimes.push_back(ms); }
    void PostRaceMode(uint8_t mode) override { raceModes.push_back(mode); }
    std::vector<int> countdowns;
    std::vector<TGroupInfo> groupInfos;
    std::vector<uint32_t> offTimes;
    std::vector<uint8_t> raceModes;
};

class BaseRaceTest : public TRaceWindowFixture {
protected:
    void SetUp() override
    {
        TRaceWindowFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        items_ = TClientItems();
        race_->SetDispatcher(&items_);
    }

    // The window shown with the fixture's heat taken.
    TTestRaceWindow &OpenWithHeat()
    {
        TTestRaceWindow &window = Open<TTestRaceWindow>();
        window.Take(group_);
        return window;
    }
    // Brings the race to the state as the window and the engine get there.
    void Reach(TTestRaceWindow &window, TRaceState state)
    {
        if (state == TRaceState::rsIdle)
            return;
        QualyScheme().SetStartModeCode(1);
        window.SetStartMode(1);
        window.ApplyRaceTimes(300u, 300u);
        window.StartHeat();
        ASSERT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
        if (state == TRaceState::rsInterrupted)
            race_->InterruptRace();
        else if (state == TRaceState::rsRaceOver)
            race_->SetRaceState(TRaceState::rsRaceOver);
    }
    static int Boxes(const TMessageBoxAnswers &answers, const QString &text)
    {
        int n = 0;
        for (const auto &shown : answers.Shown)
            n += shown.Text == text ? 1 : 0;
        return n;
    }
    QString English(int id) const { return raceWindow_ ? raceWindow_->Form()->GetText(id) : QString(); }

    TClientItems items_;
};

// ---- Finishing a heat --------------------------------------------------------------

TEST_F(BaseRaceTest, FinishHeatByStateAskAndAnswer)
{
    struct TCase {
        TRaceState state;
        bool ask;
        int answer;      // mrYes / mrNo to the question, when one comes
        bool asked;      // question 12404 shown
        bool closed;     // the heat was closed (stored, idle)
    };
    const TCase cases[] = {
        {TRaceState::rsStarted, false, mrYes, false, true},
        {TRaceState::rsStarted, true, mrYes, true, true},
        {TRaceState::rsStarted, true, mrNo, true, false},
        // An interrupted heat is asked about and ended like a running one.
        {TRaceState::rsInterrupted, false, mrYes, false, true},
        {TRaceState::rsInterrupted, true, mrYes, true, true},
        {TRaceState::rsInterrupted, true, mrNo, true, false},
        // After the race time the heat closes without a question.
        {TRaceState::rsRaceOver, false, mrYes, false, true},
        {TRaceState::rsRaceOver, true, mrNo, false, true},
        // Idle: nothing to close.
        {TRaceState::rsIdle, false, mrYes, false, false},
        {TRaceState::rsIdle, true, mrYes, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << int(c.state) << " ask " << c.ask << " answer " << c.answer);
        TTestRaceWindow &window = OpenWithHeat();
        Reach(window, c.state);
        ASSERT_FALSE(HasFatalFailure());
        const TRaceState before = race_->GetRaceState();
        const bool startedBefore = HeatData().IsStarted();
        {
            TMessageBoxAnswers answers;
            if (c.asked)
                answers.Next.push_back(c.answer);
            const bool result = window.FinishHeat(c.ask);
            EXPECT_EQ(result, c.closed);
            EXPECT_EQ(Boxes(answers, English(12404)), c.asked ? 1 : 0);
            // A closed heat offers its report; without a file text 12350.
            EXPECT_EQ(Boxes(answers, English(12350)), c.closed ? 1 : 0);
        }
        EXPECT_FALSE(window.IsFinishing());
        if (c.closed) {
            EXPECT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
            EXPECT_TRUE(HeatData().IsStarted());
            EXPECT_FALSE(HeatData().IsRunning());
        } else {
            EXPECT_EQ(race_->GetRaceState(), before);
            EXPECT_EQ(HeatData().IsStarted(), startedBefore);
        }
        CloseWindow();
        Renew();
        race_->SetDispatcher(&items_);
    }
}

TEST_F(BaseRaceTest, AllFinishedClosesTheHeatWithoutAsking)
{
    TTestRaceWindow &window = OpenWithHeat();
    Reach(window, TRaceState::rsStarted);
    ASSERT_FALSE(HasFatalFailure());
    TMessageBoxAnswers answers;
    window.OnAllFinished();
    // Closed once the race manager's own handler has returned.
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
    QCoreApplication::processEvents();
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
    EXPECT_EQ(Boxes(answers, English(12404)), 0);
    EXPECT_TRUE(HeatData().IsStarted());
}

TEST_F(BaseRaceTest, FinishedHeatWithoutAReportOffersNothingToPrint)
{
    // No heat report made ("-"): the heat closes without the error of a
    // lost report and without the print wizard.
    reports_.file = QStringLiteral("-");
    TTestRaceWindow &window = OpenWithHeat();
    Reach(window, TRaceState::rsStarted);
    ASSERT_FALSE(HasFatalFailure());
    TMessageBoxAnswers answers;
    EXPECT_TRUE(window.FinishHeat(false));
    EXPECT_EQ(Boxes(answers, English(12350)), 0);
    EXPECT_TRUE(printer_.calls.empty());
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
}

TEST_F(BaseRaceTest, FinishHeatInPreparedStateClosesNothing)
{
    TTestRaceWindow &window = OpenWithHeat();
    ASSERT_EQ(race_->GetRaceState(), TRaceState::rsPrepared);
    TMessageBoxAnswers answers;
    EXPECT_FALSE(window.FinishHeat(true));
    EXPECT_TRUE(answers.Shown.empty());
    EXPECT_FALSE(HeatData().IsStarted());
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsPrepared);
}

TEST_F(BaseRaceTest, NestedFinishReturnsAtOnceAndTheGuardIsReleased)
{
    TTestRaceWindow &window = OpenWithHeat();
    Reach(window, TRaceState::rsStarted);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<bool> nested;
    std::vector<bool> finishingInside;
    window.SetFinishHook([&] {
        finishingInside.push_back(window.IsFinishing());
        if (nested.empty())
            nested.push_back(window.FinishHeat(false)); // returns at once
    });
    TMessageBoxAnswers answers;
    EXPECT_TRUE(window.FinishHeat(false));
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_FALSE(nested[0]);
    // The hook ran once for the outer call only: the nested one went no
    // further than the guard.
    EXPECT_EQ(finishingInside, std::vector<bool>({true}));
    EXPECT_FALSE(window.IsFinishing());
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
}

TEST_F(BaseRaceTest, GuardIsReleasedWhenAStepThrows)
{
    TTestRaceWindow &window = OpenWithHeat();
    Reach(window, TRaceState::rsStarted);
    ASSERT_FALSE(HasFatalFailure());
    window.SetFinishHook([] { throw std::runtime_error("disk gone"); });
    EXPECT_THROW(window.FinishHeat(false), std::runtime_error);
    EXPECT_FALSE(window.IsFinishing());
    window.SetFinishHook(nullptr);
    TMessageBoxAnswers answers;
    EXPECT_TRUE(window.FinishHeat(false));
    EXPECT_FALSE(window.IsFinishing());
}

// ---- Print preview -------------------------------------------------------------------

// ---- Finishing a heat whose results cannot be stored ------------------------------

// The event database on a small disk of the test's own, which can run full.
class BaseRaceFullDiskTest : public TOnSmallDatabaseDisk<BaseRaceTest> {
protected:
    void SetUp() override
    {
        TOnSmallDatabaseDisk<BaseRaceTest>::SetUp();
        // The notices about storing read their English texts.
        busServices_.texts = TMapTexts(StoringTexts());
    }

    // Every driver drives its rounds, a passing every three seconds.
    void Drive(int rounds)
    {
        uint32_t ms = 1000;
        for (int round = 0; round < rounds; ++round) {
            for (int i = 0; i < int(drivers_.size()); ++i) {
                ms += 3000;
                clock_.Advance(ms - clock_.NowTick());
                race_->AddPassing(Passing(i + 1, ms));
            }
        }
    }
    std::vector<uint32_t> CountedLaps() const
    {
        std::vector<uint32_t> laps;
        for (TQOR_UserAdds *driver : drivers_)
            laps.push_back(ResultOf(driver).GetLaps());
        return laps;
    }
    // The passings each driver's result holds in memory.
    std::vector<int> HeldPassings() const
    {
        std::vector<int> held;
        for (TQOR_UserAdds *driver : drivers_)
            held.push_back(int(ResultOf(driver).GetLapList().Count()));
        return held;
    }
    // Whether each driver's own heat of the group's heat is marked run.
    std::vector<uint8_t> DriverHeatsStarted() const
    {
        std::vector<uint8_t> started;
        for (TQOR_UserAdds *driver : drivers_)
            if (const TQOR_Heat *own = group_->FindDriverHeat(*driver, *group_->GetCurrentHeat()))
                started.push_back(own->GetStarted());
        return started;
    }
    // Every system message posted, by the window and by the race engine.
    std::vector<TRecordedSystemMessages::TPost> Posts() const
    {
        std::vector<TRecordedSystemMessages::TPost> posts = messages_.posts;
        posts.insert(posts.end(), Messages().begin(), Messages().end());
        return posts;
    }

};

TEST_F(BaseRaceFullDiskTest, AHeatWhoseResultsCannotBeStoredStaysOpenToBeFinishedAgain)
{
    TTestRaceWindow &window = OpenWithHeat();
    Reach(window, TRaceState::rsStarted);
    ASSERT_FALSE(HasFatalFailure());
    Drive(5);
    const std::vector<uint32_t> counted = CountedLaps();
    ASSERT_EQ(counted[0], 5u);
    const std::vector<int> held = HeldPassings();
    const std::vector<uint8_t> driverHeats = DriverHeatsStarted();

    // SQLite reuses the room its write-ahead log already has: emptied, the
    // finish must take new room on the full disk.
    Db().Exec(QStringLiteral("PRAGMA event.wal_checkpoint(TRUNCATE)"));
    Db().Exec(QStringLiteral("PRAGMA main.wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(disk_.Fill());
    messages_.posts.clear();
    busServices_.messages.posts.clear();
    {
        TMessageBoxAnswers answers;
        EXPECT_FALSE(window.FinishHeat(false));
        EXPECT_TRUE(answers.Shown.empty()) << "a heat report was offered for a heat not closed";
    }
    EXPECT_TRUE(printer_.calls.empty());
    EXPECT_FALSE(window.IsFinishing());

    // The heat is not closed: not idle, not marked started, every lap
    // still counted, and it can be finished again.
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
    EXPECT_TRUE(HeatData().IsRunning());
    EXPECT_FALSE(HeatData().IsStarted());
    EXPECT_EQ(DriverHeatsStarted(), driverHeats);
    EXPECT_EQ(CountedLaps(), counted);
    EXPECT_EQ(HeldPassings(), held);
    EXPECT_TRUE(window.Form()->actStopRace->isEnabled());
    EXPECT_TRUE(window.Form()->btnRaceDone->isEnabled());

    // One notice in plain words: the event database and the cause.
    const std::vector<TRecordedSystemMessages::TPost> posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, 0);
    EXPECT_TRUE(posts[0].text.contains(engine_->GetEventDatabasePath())) << posts[0].text.toStdString();
    EXPECT_TRUE(posts[0].text.contains(QStringLiteral("the disk is full"))) << posts[0].text.toStdString();
    for (const char *sql : {"UPDATE", "INSERT", "heat_data"})
        EXPECT_FALSE(posts[0].text.contains(QLatin1String(sql))) << posts[0].text.toStdString();

    // Room again: the same heat is finished, its results those of its laps.
    ASSERT_TRUE(disk_.MakeRoom());
    {
        TMessageBoxAnswers answers;
        EXPECT_TRUE(window.FinishHeat(false));
    }
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
    EXPECT_TRUE(HeatData().IsStarted());
    EXPECT_FALSE(HeatData().IsRunning());
    for (int i = 0; i < int(drivers_.size()); ++i) {
        const uint32_t pilot = drivers_[size_t(i)]->GetPilotKey(TGroupType::gtQualy);
        const QString where = QStringLiteral(" WHERE pilot_id = %1 AND group_id = %2").arg(pilot).arg(group_->GetKey());
        EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT r_laps FROM results") + where + QStringLiteral(" AND h_nr = 1")),
                  int64_t(counted[size_t(i)]));
        EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM laps") + where + QStringLiteral(" AND valid_lap = 1")),
                  int64_t(counted[size_t(i)]));
    }
}

// Start pressed while the disk is full: the heat cannot be stored as
// running, so it does not start. The window is as before Start: Start can be
// pressed again, another heat or section can be chosen, nothing can be
// aborted or finished, and the window closes. The organiser is told that the
// disk is full; no lap row of the heat is left. Once there is room again the
// heat starts and runs, and can be aborted.
TEST_F(BaseRaceFullDiskTest, AStartWhoseHeatCannotBeStoredLeavesTheHeatAsBeforeStart)
{
    const auto prepare = [this](TTestRaceWindow &window) {
        QualyScheme().SetStartModeCode(1);
        window.SetStartMode(1);
        window.ApplyRaceTimes(300u, 300u);
        // Start is on, as choosing the heat in the tree leaves it.
        window.Form()->actStartRace->setEnabled(true);
    };
    const auto lapRows = [this] {
        return Db().QueryInt(QStringLiteral("SELECT count(*) FROM laps WHERE group_id = %1 AND h_nr = 1")
                                 .arg(group_->GetKey()));
    };
    TTestRaceWindow *window = &OpenWithHeat();
    prepare(*window);
    ASSERT_EQ(race_->GetRaceState(), TRaceState::rsPrepared);
    ASSERT_TRUE(window->Form()->actStartRace->isEnabled());
    const bool countdownBefore = window->Form()->btnCountdown->isEnabled();
    const QDateTime startBefore = HeatData().GetStartTime();

    // SQLite reuses the room its write-ahead log already has: emptied, the
    // start must take new room on the full disk.
    Db().Exec(QStringLiteral("PRAGMA event.wal_checkpoint(TRUNCATE)"));
    Db().Exec(QStringLiteral("PRAGMA main.wal_checkpoint(TRUNCATE)"));
    ASSERT_TRUE(disk_.Fill());
    messages_.posts.clear();
    busServices_.messages.posts.clear();
    Control<QPushButton>(*window, "btnStartRace")->click();

    // As before Start.
    TGUI_RaceDlg &form = *window->Form();
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsPrepared);
    EXPECT_FALSE(HeatData().IsRunning());
    EXPECT_FALSE(HeatData().IsStarted());
    EXPECT_EQ(HeatData().GetStartTime(), startBefore);
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM heat_data WHERE running = 1")), 0);
    EXPECT_TRUE(form.actStartRace->isEnabled());
    EXPECT_TRUE(form.btnStartRace->isEnabled());
    EXPECT_EQ(form.btnCountdown->isEnabled(), countdownBefore);
    EXPECT_FALSE(form.btnAbortRace->isEnabled());
    EXPECT_FALSE(form.btnInterruptRace->isEnabled());
    EXPECT_FALSE(form.actStopRace->isEnabled());
    EXPECT_TRUE(form.tvRaceOverview->isEnabled());
    EXPECT_TRUE(form.cbActiveSection->isEnabled());
    EXPECT_FALSE(race_->RaceClockTimer().IsEnabled());
    clock_.Advance(5000);
    EXPECT_EQ(race_->GetElapsedSeconds(), 0u);
    EXPECT_EQ(lapRows(), 0);

    // One notice in plain words: the heat did not start, the event database
    // and that the disk is full.
    const std::vector<TRecordedSystemMessages::TPost> posts = Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, 0);
    EXPECT_TRUE(posts[0].text.startsWith(QStringLiteral("The heat could not be started"))) << posts[0].text.toStdString();
    EXPECT_TRUE(posts[0].text.contains(QDir::toNativeSeparators(engine_->GetEventDatabasePath())))
        << posts[0].text.toStdString();
    EXPECT_TRUE(posts[0].text.contains(QStringLiteral("the disk is full"))) << posts[0].text.toStdString();

    // The window closes.
    EXPECT_TRUE(window->CloseQuery());
    CloseWindow();

    // Room again: the heat starts from the window opened anew, and runs.
    ASSERT_TRUE(disk_.MakeRoom());
    window = &OpenWithHeat();
    prepare(*window);
    Control<QPushButton>(*window, "btnStartRace")->click();
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
    EXPECT_TRUE(HeatData().IsRunning());
    EXPECT_EQ(Db().QueryInt(QStringLiteral("SELECT count(*) FROM heat_data WHERE running = 1")), 1);
    EXPECT_TRUE(window->Form()->btnAbortRace->isEnabled());
    EXPECT_FALSE(window->Form()->actStartRace->isEnabled());
    EXPECT_FALSE(window->CloseQuery());
    clock_.Advance(3000);
    EXPECT_EQ(race_->GetElapsedSeconds(), 3u);
    // The refusal's notice gives way to one that the heat is stored and
    // started, which goes by itself; nothing further.
    ASSERT_EQ(Posts().size(), 2u);
    EXPECT_EQ(Posts()[1].key, Posts()[0].key);
    EXPECT_FALSE(Posts()[1].key.isEmpty());
    EXPECT_GT(Posts()[1].lifetimeMs, 0);
    EXPECT_TRUE(Posts()[1].text.startsWith(QStringLiteral("The heat is stored"))) << Posts()[1].text.toStdString();
    {
        TMessageBoxAnswers answers;
        answers.Next.push_back(mrYes);
        window->Form()->btnAbortRace->click();
    }
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsPrepared);
    EXPECT_FALSE(HeatData().IsRunning());
    EXPECT_EQ(lapRows(), 0);
    EXPECT_TRUE(window->CloseQuery());
}

TEST_F(BaseRaceTest, PreviewFindsTheStoredPageOfTheHeatChosenInTheTree)
{
    struct TCase {
        const char *name;
        bool templates;   // the shipped report templates are there
        bool pageWritten; // the chosen heat's page lies on disk
        bool previewed;
        int kind;         // of the system message, when one comes
        int textId;
        int lifetimeMs;
    };
    const TCase cases[] = {
        {"page and template", true, true, true, 0, 0, 0},
        {"page without template", false, true, false, 0, 21007, 7000},
        {"no page", true, false, false, 2, 12350, 5000},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            Section().SetCode(QStringLiteral("GT 8"));
            race_->GetCurrentEvent().SetReportPrefix(QStringLiteral("Cup"));
            TReportEngine engine(programFolder_, *race_, c.templates);
            printer_.names = &engine.printer;

            // Heat 1 is run and closed in this window (its report is not made).
            reports_.file = QStringLiteral("-");
            TTestRaceWindow &window = OpenWithHeat();
            Reach(window, TRaceState::rsStarted);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(window.FinishHeat(false));

            // Heat 2, run earlier, is chosen: its page is found by section,
            // group and heat.
            TQOR_Heat *second = group_->GetQualyHeats().Item(1);
            ASSERT_EQ(second->GetHeatNumber(), 2u);
            const QString page = engine.reports.GetQualyHeatFileName(Section(), *group_, *second);
            ASSERT_TRUE(page.endsWith(QStringLiteral("/GT_8/Qualifying/Q_h%1_r2.html").arg(group_->GetNumber())))
                << page.toStdString();
            if (c.pageWritten) {
                QFile file(page);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("<html><body>heat 2</body></html>");
            }
            window.ShowHeat(second);
            messages_.posts.clear();
            printer_.calls.clear();
            window.ShowPreview();

            if (c.previewed) {
                ASSERT_EQ(printer_.calls.size(), 1u);
                EXPECT_TRUE(printer_.calls[0].preview);
                EXPECT_EQ(printer_.calls[0].file, page);
                EXPECT_EQ(printer_.calls[0].kind, 7);
                EXPECT_TRUE(messages_.posts.empty());
            } else {
                EXPECT_TRUE(printer_.calls.empty());
                ASSERT_EQ(messages_.posts.size(), 1u);
                EXPECT_EQ(messages_.posts[0].kind, c.kind);
                EXPECT_EQ(messages_.posts[0].title, QStringLiteral("Report Manager"));
                EXPECT_EQ(messages_.posts[0].text, English(c.textId));
                EXPECT_EQ(messages_.posts[0].lifetimeMs, c.lifetimeMs);
            }
            CloseWindow();
        }
        QDir(programFolder_ + QStringLiteral("Reports")).removeRecursively();
        QDir(programFolder_ + QStringLiteral("Config/Template")).removeRecursively();
        Renew();
        race_->SetDispatcher(&items_);
    }
}

TEST_F(BaseRaceTest, PreviewLinksTheStyleSheetOfTheHeatTemplate)
{
    // The page header and footer of the preview link the style sheet of the
    // template the heat page was made with, whatever page was written last.
    struct TCase {
        const char *name;
        bool templates;        // the shipped report templates are there
        bool defaultSheet;     // the template keeps the program's style sheet
        const char *reference; // the style sheet the preview links
    };
    const TCase cases[] = {
        {"own style sheet", true, false, "Layout/CSS/heat_own.css"},
        {"default style sheet", true, true, "Layout/CSS/qor.css"},
        // No template: nothing to apply, the reference stays.
        {"no template", false, false, "Layout/CSS/last_page.css"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            TReportEngine engine(programFolder_, *race_, c.templates);
            const int kind = 7; // qualifying heat
            TReport_Configuration *configuration = engine.reports.FindReportConfiguration(Section(), 0, kind);
            ASSERT_EQ(configuration != nullptr, c.templates);
            if (configuration) {
                configuration->SetDefaultStyleSheet(c.defaultSheet);
                configuration->SetStyleSheet(QStringLiteral("heat_own.css"));
            }
            const QString page = programFolder_ + QStringLiteral("Reports/heat.html");
            ASSERT_TRUE(QDir().mkpath(programFolder_ + QStringLiteral("Reports")));
            QFile file(page);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<html><body>heat</body></html>");
            file.close();
            engine.services.SetCurrentStyleSheet(QStringLiteral("Layout/CSS/last_page.css"));

            engine.printer.PreviewHeatReport(nullptr, &Section(), page, kind);
            EXPECT_EQ(engine.services.CurrentStyleSheet(), QString::fromLatin1(c.reference));
        }
        QDir(programFolder_ + QStringLiteral("Reports")).removeRecursively();
        QDir(programFolder_ + QStringLiteral("Config/Template")).removeRecursively();
    }
}

TEST_F(BaseRaceTest, PrintingLinksTheStyleSheetOfTheHeatTemplate)
{
    // As the preview, the printed page header and footer link the style
    // sheet of the heat's template, not the one the last page written left.
    const QString pdfFolder = programFolder_ + QStringLiteral("pdf");
    ASSERT_TRUE(QDir().mkpath(pdfFolder));
    TPdfPrinterSystem pdf(pdfFolder);
    TApp_PrinterList printers;
    printers.Load(programFolder_ + QStringLiteral("Config/Printer/Printers.ini"));
    ASSERT_EQ(printers.AddPrinter(QStringLiteral("Office")), 0);

    TReportEngine engine(programFolder_, *race_, true);
    engine.print.Dialogs = env_;
    engine.print.Printers = &printers;
    engine.print.PrinterSystem = &pdf;
    const int kind = 7; // qualifying heat
    TReport_Configuration *configuration = engine.reports.FindReportConfiguration(Section(), 0, kind);
    ASSERT_NE(configuration, nullptr);
    configuration->SetDefaultStyleSheet(false);
    configuration->SetStyleSheet(QStringLiteral("heat_own.css"));
    const QString page = programFolder_ + QStringLiteral("Reports/heat.html");
    ASSERT_TRUE(QDir().mkpath(programFolder_ + QStringLiteral("Reports")));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body>heat</body></html>");
    file.close();
    engine.services.SetCurrentStyleSheet(QStringLiteral("Layout/CSS/last_page.css"));

    // The print dialog is closed as soon as it waits (at the latest after
    // the hang guard's time, so that a failing test cannot hang).
    QObject guard;
    bool dialogShown = false;
    QElapsedTimer waited;
    waited.start();
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &guard, [&] {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *form = dynamic_cast<TGUI_PrintDialogDlg *>(widget);
            auto *close = form && form->isVisible() ? form->findChild<QPushButton *>(QStringLiteral("btnClose")) : nullptr;
            if (close) {
                dialogShown = true;
                closer.stop();
                close->click();
                return;
            }
        }
        if (waited.elapsed() > HangGuardMs) {
            closer.stop();
            ADD_FAILURE() << "no print dialog came up";
        }
    });
    closer.start(20);
    engine.printer.PrintHeatReport(mainWindow_.get(), &Section(), page, kind);
    closer.stop();
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(engine.services.CurrentStyleSheet(), QStringLiteral("Layout/CSS/heat_own.css"));
}

// ---- Choosing a heat ----------------------------------------------------------------

TEST_F(BaseRaceTest, ChoosingAHeatEmptiesTheRecordWorkListsAndMakesTheSectionTheCores)
{
    // A track lap record of the section, and a record left in the list's
    // active work list.
    TQOR_Record lapRecord(*engine_);
    lapRecord.SetRecordType(RecordType::kBestLap);
    lapRecord.SetDayRecord(false);
    lapRecord.SetBestLap(21345);
    lapRecord.SetPilot(QStringLiteral("Fast Driver"));
    TQOR_RecordList &records = Section().GetRecordList();
    records.AddCopy(lapRecord);
    auto stray = std::make_unique<TQOR_Record>(*engine_);
    stray->SetActive(true);
    records.AddToTrackView(std::move(stray));
    ASSERT_EQ(records.ActiveRecords().size(), 1);

    TTestRaceWindow &window = Open<TTestRaceWindow>();
    // Choosing the section made it the core's current one.
    ASSERT_FALSE(coreSections_.empty());
    EXPECT_EQ(coreSections_.back(), &Section());

    coreSections_.clear();
    window.Take(group_);
    window.SelectHeat(nullptr);
    EXPECT_EQ(coreSections_, std::vector<TQOR_Section *>({&Section()}));
    EXPECT_TRUE(records.ActiveRecords().isEmpty());
    EXPECT_TRUE(records.InactiveRecords().isEmpty());
    // The records the window shows stay.
    ASSERT_EQ(records.TrackRecords().size(), 1);
    EXPECT_EQ(Control<QLabel>(window, "pnlPilot2")->text(), QStringLiteral("Fast Driver"));
}

// ---- Countdown ---------------------------------------------------------------------------

TEST_F(BaseRaceTest, CountdownPausesResumesAndStops)
{
    TTestRaceWindow &window = OpenWithHeat();
    QualyScheme().SetCountdown(0);
    auto *seconds = Control<QSpinBox>(window, "sedtCountdown");
    ASSERT_NE(seconds, nullptr);
    seconds->setValue(10);
    window.StartCountdown();
    EXPECT_TRUE(window.IsCountdownRunning());
    EXPECT_EQ(race_->RaceConfig().Countdown, 10);
    clock_.Advance(3000);
    EXPECT_EQ(window.CountdownRemaining(), 7);

    window.PauseCountdown();
    EXPECT_TRUE(window.IsCountdownPaused());
    clock_.Advance(5000);
    EXPECT_EQ(window.CountdownRemaining(), 7);

    // Resuming goes on from the remaining seconds, not from the edit.
    seconds->setValue(30);
    window.StartCountdown();
    EXPECT_FALSE(window.IsCountdownPaused());
    clock_.Advance(2000);
    EXPECT_EQ(window.CountdownRemaining(), 5);
    EXPECT_EQ(items_.countdowns.back(), 5);

    window.StopCountdown();
    EXPECT_FALSE(window.IsCountdownRunning());
    EXPECT_EQ(items_.countdowns.back(), 0);
    EXPECT_EQ(Control<QLabel>(window, "lCountdownValue")->text(), QStringLiteral("00:10"));
    clock_.Advance(10000);
    EXPECT_EQ(window.CountdownRemaining(), 5);
    EXPECT_NE(race_->GetRaceState(), TRaceState::rsStarted);
}

TEST_F(BaseRaceTest, AutoStartByRaceTypeBit)
{
    struct TCase {
        bool autoStarting;
        uint16_t mode;
        bool starts;
    };
    const TCase cases[] = {
        {true, 15, true}, {true, 4, true}, {true, 1, false}, {true, 2, false},
        {true, 8, false}, {true, 0, false}, {false, 15, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "auto " << c.autoStarting << " mode " << c.mode);
        TTestRaceWindow &window = OpenWithHeat();
        QualyScheme().SetCountdown(0);
        race_->RaceConfig().AutoStarting = c.autoStarting;
        race_->RaceConfig().AutoStartingMode = c.mode;
        window.ApplyRaceTimes(300u, 300u);
        Control<QSpinBox>(window, "sedtCountdown")->setValue(2);
        window.StartCountdown();
        clock_.Advance(2000);
        EXPECT_EQ(window.CountdownRemaining(), 0);
        EXPECT_FALSE(window.IsCountdownRunning());
        EXPECT_EQ(race_->GetRaceState() == TRaceState::rsStarted, c.starts);
        CloseWindow();
        Renew();
        race_->SetDispatcher(&items_);
    }
}

TEST_F(BaseRaceTest, SchemeCountdownArmsTheRandomStartDelay)
{
    TTestRaceWindow &window = OpenWithHeat();
    QualyScheme().SetCountdown(3);
    race_->RaceConfig().AutoStarting = true;
    race_->RaceConfig().AutoStartingMode = 15;
    window.SeedRandom(7);
    window.ApplyRaceTimes(300u, 300u);
    Control<QSpinBox>(window, "sedtCountdown")->setValue(5);
    window.StartCountdown();
    clock_.Advance(2000);
    // At the scheme's 3 seconds the countdown stops and the delay runs.
    EXPECT_EQ(window.CountdownRemaining(), 3);
    EXPECT_FALSE(window.IsCountdownRunning());
    EXPECT_TRUE(window.IsStartDelayRunning());
    EXPECT_FALSE(Control<QPushButton>(window, "btnStopCountdown")->isEnabled());
    clock_.Advance(799);
    EXPECT_NE(race_->GetRaceState(), TRaceState::rsStarted);
    clock_.Advance(5000 - 799);
    EXPECT_FALSE(window.IsStartDelayRunning());
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
}

// The countdown counts the seconds that went by, not its timer's ticks: a
// main thread held for a while (the timer then delivers one late tick for
// all it missed) neither stretches it nor lets the heat start late. A
// countdown of 10 s started at 0 starts the heat at 10 s.
TEST_F(BaseRaceTest, TheCountdownEndsOnTimeWhenItsTicksComeLateOrNotAtAll)
{
    const struct {
        const char *name;
        std::function<void(TRace_ManualClock &)> steps;
        uint64_t at;
        int remaining;
    } cases[] = {
        {"undisturbed", [](TRace_ManualClock &clock) { clock.Advance(6000); }, 6000, 4},
        {"held 4.5 s after the first second",
         [](TRace_ManualClock &clock) {
             clock.Advance(1000);
             clock.Stall(4500);
         },
         5500, 5},
        {"held twice",
         [](TRace_ManualClock &clock) {
             clock.Advance(1200);
             clock.Stall(2000);
             clock.Advance(300);
             clock.Stall(3700);
         },
         7200, 3},
        {"held until just before the end",
         [](TRace_ManualClock &clock) {
             clock.Advance(300);
             clock.Stall(9500);
         },
         9800, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TTestRaceWindow &window = OpenWithHeat();
        QualyScheme().SetCountdown(0);
        race_->RaceConfig().AutoStarting = true;
        race_->RaceConfig().AutoStartingMode = 15;
        window.ApplyRaceTimes(300u, 300u);
        Control<QSpinBox>(window, "sedtCountdown")->setValue(10);
        const uint64_t start = clock_.NowTick();
        window.StartCountdown();
        c.steps(clock_);
        ASSERT_EQ(clock_.NowTick() - start, c.at);
        EXPECT_EQ(window.CountdownRemaining(), c.remaining);
        EXPECT_EQ(items_.countdowns.back(), c.remaining);
        EXPECT_EQ(Control<QLabel>(window, "lCountdownValue")->text(),
                  QStringLiteral("00:%1").arg(c.remaining, 2, 10, QLatin1Char('0')));
        clock_.Advance(start + 10000 - 1 - clock_.NowTick());
        EXPECT_EQ(window.CountdownRemaining(), 1);
        EXPECT_NE(race_->GetRaceState(), TRaceState::rsStarted);
        clock_.Advance(1);
        EXPECT_EQ(window.CountdownRemaining(), 0);
        EXPECT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
        CloseWindow();
        Renew();
        race_->SetDispatcher(&items_);
    }
}

// Held past the scheme's countdown value (3 s left at 7 s), the countdown
// stops there all the same, and the random start delay runs from the moment
// 3 s were left, not from when the main thread got to it.
TEST_F(BaseRaceTest, AHeldCountdownStartsTheRandomDelayWhereItWasDue)
{
    TTestRaceWindow &window = OpenWithHeat();
    QualyScheme().SetCountdown(3);
    race_->RaceConfig().AutoStarting = true;
    race_->RaceConfig().AutoStartingMode = 15;
    window.SeedRandom(11);
    std::mt19937 same(11);
    const int delay = TFlow_BaseRace::RandomStartDelay(3, same);
    window.ApplyRaceTimes(300u, 300u);
    Control<QSpinBox>(window, "sedtCountdown")->setValue(10);
    const uint64_t start = clock_.NowTick();
    window.StartCountdown();
    clock_.Advance(500);
    // Held until 7.4 s: less than the shortest delay (0.8 s) past the mark.
    clock_.Stall(6900);
    EXPECT_EQ(window.CountdownRemaining(), 3);
    EXPECT_FALSE(window.IsCountdownRunning());
    EXPECT_TRUE(window.IsStartDelayRunning());
    clock_.Advance(start + 7000 + uint64_t(delay) - 1 - clock_.NowTick());
    EXPECT_NE(race_->GetRaceState(), TRaceState::rsStarted);
    clock_.Advance(1);
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
}

TEST_F(BaseRaceTest, StoppingEndsTheStartDelay)
{
    TTestRaceWindow &window = OpenWithHeat();
    QualyScheme().SetCountdown(1);
    race_->RaceConfig().AutoStarting = true;
    race_->RaceConfig().AutoStartingMode = 15;
    window.ApplyRaceTimes(300u, 300u);
    Control<QSpinBox>(window, "sedtCountdown")->setValue(3);
    window.StartCountdown();
    clock_.Advance(2000);
    ASSERT_TRUE(window.IsStartDelayRunning());
    // The operator starts the heat by hand meanwhile and finishes it: the
    // delay running out must not start the heat again.
    window.StartHeat();
    ASSERT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
    EXPECT_FALSE(window.IsStartDelayRunning());
    clock_.Advance(5000);
    // Started once: the race clock ran on from the start by hand.
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
    EXPECT_EQ(race_->GetElapsedSeconds(), 5u);
    // A second start while the heat runs changes nothing either.
    window.StartHeat();
    clock_.Advance(1000);
    EXPECT_EQ(race_->GetElapsedSeconds(), 6u);
}

TEST(BaseRaceDelay, RandomStartDelayStaysInItsRange)
{
    struct TCase {
        int seconds;
        int low;
        int high;
    };
    // 3 seconds draws from the range of 5.
    const TCase cases[] = {{1, 800, 999}, {3, 800, 4999}, {5, 800, 4999}, {2, 800, 1999}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.seconds);
        std::mt19937 generator(12345);
        int lowest = c.high + 1;
        int highest = c.low - 1;
        for (int i = 0; i < 10000; ++i) {
            const int delay = TFlow_BaseRace::RandomStartDelay(c.seconds, generator);
            ASSERT_GE(delay, c.low);
            ASSERT_LE(delay, c.high);
            lowest = std::min(lowest, delay);
            highest = std::max(highest, delay);
        }
        // Both ends are reached closely: the whole range is drawn from.
        EXPECT_LT(lowest, c.low + (c.high - c.low) / 50 + 2);
        EXPECT_GT(highest, c.high - (c.high - c.low) / 50 - 2);
    }
    // No endless draw for a value without a range.
    std::mt19937 generator(1);
    EXPECT_EQ(TFlow_BaseRace::RandomStartDelay(0, generator), 800);
}

// ---- Hot keys -------------------------------------------------------------------------------

TEST(BaseRaceKeys, PanelOfKey)
{
    struct TCase {
        int key;
        Qt::KeyboardModifiers modifiers;
        int panel;
    };
    const TCase cases[] = {
        {Qt::Key_1, Qt::NoModifier, 1},    {Qt::Key_9, Qt::NoModifier, 9},    {Qt::Key_0, Qt::NoModifier, 10},
        {Qt::Key_Q, Qt::NoModifier, 11},   {Qt::Key_W, Qt::NoModifier, 12},   {Qt::Key_E, Qt::NoModifier, 13},
        {Qt::Key_R, Qt::NoModifier, 14},   {Qt::Key_T, Qt::NoModifier, 15},   {Qt::Key_Z, Qt::NoModifier, 16},
        {Qt::Key_U, Qt::NoModifier, 17},   {Qt::Key_I, Qt::NoModifier, 18},   {Qt::Key_O, Qt::NoModifier, 19},
        {Qt::Key_P, Qt::NoModifier, 20},   {Qt::Key_Y, Qt::NoModifier, -1},   {Qt::Key_A, Qt::NoModifier, -1},
        {Qt::Key_F5, Qt::NoModifier, -1},  {Qt::Key_1, Qt::KeypadModifier, -1}, {Qt::Key_0, Qt::KeypadModifier, -1},
        {Qt::Key_Q, Qt::ShiftModifier, 11},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TFlow_BaseRace::PanelOfKey(c.key, c.modifiers), c.panel) << c.key << " " << int(c.modifiers);
}

TEST_F(BaseRaceTest, HotKeyAddsALapOnlyWhileRunningAndActive)
{
    TTestRaceWindow &window = OpenWithHeat();
    Reach(window, TRaceState::rsStarted);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(window.PanelManager(), nullptr);
    window.PanelManager()->Clear();
    for (int i = 0; i < group_->GetParticipantCount(); ++i)
        window.PanelManager()->AddPanel(group_->GetParticipant(i)->GetPosition(TGroupType::gtQualy), 0, QString());
    window.PanelManager()->EnableButtons(true);

    mainWindow_->activateWindow();
    QApplication::setActiveWindow(mainWindow_.get());
    area_->setActiveSubWindow(window.Form()->SubWindow());
    QCoreApplication::processEvents();
    ASSERT_TRUE(window.IsFormActive());

    TQOR_UserAdds *first = nullptr;
    for (int i = 0; i < group_->GetParticipantCount(); ++i)
        if (group_->GetParticipant(i)->GetPosition(TGroupType::gtQualy) == 1)
            first = group_->GetParticipant(i);
    ASSERT_NE(first, nullptr);
    const auto laps = [&] { return ResultOf(first).GetLapView().size(); };
    uint64_t stamp = 1000;
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers, QEvent::Type type = QEvent::KeyRelease) {
        QKeyEvent event(type, key, modifiers);
        event.setTimestamp(stamp += 10);
        bool handled = false;
        window.HandleMessage(window.Form(), &event, handled);
        return handled;
    };

    const auto before = laps();
    EXPECT_FALSE(press(Qt::Key_1, Qt::KeypadModifier));
    EXPECT_FALSE(press(Qt::Key_1, Qt::NoModifier, QEvent::KeyPress));
    EXPECT_EQ(laps(), before);
    // P is panel 20: the group has only three drivers.
    EXPECT_FALSE(press(Qt::Key_P, Qt::NoModifier));
    clock_.Advance(5000);
    EXPECT_TRUE(press(Qt::Key_1, Qt::NoModifier));
    EXPECT_EQ(laps(), before + 1);

    // Not while another window is active.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QCoreApplication::processEvents();
    clock_.Advance(5000);
    EXPECT_FALSE(window.IsFormActive());
    EXPECT_FALSE(press(Qt::Key_1, Qt::NoModifier));
    EXPECT_EQ(laps(), before + 1);

    // Not once the heat no longer runs.
    QApplication::setActiveWindow(mainWindow_.get());
    QCoreApplication::processEvents();
    race_->InterruptRace();
    EXPECT_FALSE(press(Qt::Key_1, Qt::NoModifier));
    EXPECT_EQ(laps(), before + 1);
}

// ---- Caption, client items, settings ---------------------------------------------------------

TEST_F(BaseRaceTest, HeatCaptionPerRaceType)
{
    TTestRaceWindow &window = Open<TTestRaceWindow>();
    struct TCase {
        TGroupType phase;
        int kindText;
        int heatText;
    };
    const TCase cases[] = {
        {TGroupType::gtPractice, 16543, 16544},
        {TGroupType::gtTraining, 16393, 16391},
        {TGroupType::gtQualy, 16394, 16392},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(int(c.phase));
        TQOR_Group &group = RaceGroups(c.phase, {drivers_}, 2, 2);
        TQOR_Heat *heat = group.GetCurrentHeat();
        ASSERT_NE(heat, nullptr);
        heat->SetHeatNumber(2);
        const QString expected = QStringLiteral("%1  [ %2 / %3 - %4 2 ]")
                                     .arg(English(c.kindText), Section().GetName(),
                                          group.GetDisplayName(*window.Form()), English(c.heatText));
        EXPECT_EQ(window.HeatCaption(&group, heat), expected);
        window.ShowHeatCaption(&group, heat);
        EXPECT_TRUE(window.Form()->windowTitle().contains(expected)) << window.Form()->windowTitle().toStdString();
        ASSERT_FALSE(items_.groupInfos.empty());
        EXPECT_EQ(items_.groupInfos.back().caption, expected);
        EXPECT_EQ(items_.groupInfos.back().heat, 2);
    }
    EXPECT_EQ(window.HeatCaption(nullptr, nullptr), QString());
}

TEST_F(BaseRaceTest, GroupInfoByBestLapsMode)
{
    TTestRaceWindow &window = Open<TTestRaceWindow>();
    for (uint8_t code = 0; code < 3; ++code) {
        QualyScheme().SetRatingCode(code);
        QualyScheme().SetBestLapsCount(5);
        window.ShowHeatCaption(group_, group_->GetCurrentHeat());
        ASSERT_FALSE(items_.groupInfos.empty());
        const bool bestN = QualyScheme().GetBestLapsMode() == TRatingScheme::csBestLapTimes;
        EXPECT_EQ(items_.groupInfos.back().bestN, bestN) << int(code);
        EXPECT_EQ(items_.groupInfos.back().bestCount, bestN ? 5 : 0) << int(code);
    }
    ASSERT_FALSE(items_.offTimes.empty());
}

TEST_F(BaseRaceTest, InterruptButtonOnlyForGroupStart)
{
    TTestRaceWindow &window = OpenWithHeat();
    for (uint8_t mode : {0, 1, 2, 3}) {
        window.SetStartMode(mode);
        window.SetRunningControls();
        EXPECT_EQ(Control<QPushButton>(window, "btnInterruptRace")->isEnabled(), mode == 1) << int(mode);
    }
}

TEST_F(BaseRaceTest, IntervalStartTakesTheClockFromTheIntervalTime)
{
    TTestRaceWindow &window = OpenWithHeat();
    QualyScheme().SetStartModeCode(3);
    ASSERT_EQ(QualyScheme().GetStartMode(), TRaceStart::rsIntervalStart);
    QualyScheme().SetIntervalTime(DurationFromSeconds(90));
    auto *edit = Control<QTimeEdit>(window, "tedtRaceTime");
    edit->setTime(QTime(0, 5, 0));
    window.RaceTimeChanged();
    EXPECT_EQ(race_->GetClockSeconds(), 90u);
    EXPECT_EQ(race_->GetResultRaceSeconds(), 300u);

    QualyScheme().SetStartModeCode(1);
    edit->setTime(QTime(0, 4, 0));
    window.RaceTimeChanged();
    EXPECT_EQ(race_->GetClockSeconds(), 240u);
    EXPECT_EQ(race_->GetResultRaceSeconds(), 240u);
}

// ---- Main window's messages -------------------------------------------------------------------

TEST_F(BaseRaceTest, HandlersInstalledWhileOpen)
{
    TTestRaceWindow &window = OpenWithHeat();
    EXPECT_EQ(race_->GetRaceWindow(), &window);
    EXPECT_EQ(race_->GetPanelManager(), window.PanelManager());
    ASSERT_TRUE(carFinished_);
    ASSERT_TRUE(tableChanged_);
    ASSERT_TRUE(participantChanged_);
    carFinished_(0);
    EXPECT_TRUE(Control<QLabel>(window, "pnlCarNumbers")->text().isEmpty());
    carFinished_(3);
    carFinished_(1);
    EXPECT_EQ(Control<QLabel>(window, "pnlCarNumbers")->text(), English(12518) + QStringLiteral(" 3, 1"));

    CloseWindow();
    EXPECT_EQ(race_->GetRaceWindow(), nullptr);
    EXPECT_EQ(race_->GetPanelManager(), nullptr);
    EXPECT_FALSE(carFinished_);
    EXPECT_FALSE(tableChanged_);
    EXPECT_FALSE(participantChanged_);
}

TEST_F(BaseRaceTest, AssignedPlaceholderLosesItsOwnPanel)
{
    TTestRaceWindow &window = OpenWithHeat();
    TRace_PanelManager &panels = *window.PanelManager();
    panels.Clear();
    for (int number : {1, 2, 3})
        panels.AddPanel(number, 0, QString());
    // Two drivers joined on the fly as 4 and 5.
    participantChanged_(4, false);
    participantChanged_(5, false);
    ASSERT_EQ(panels.GetCount(), 5);
    // The placeholder 4 was assigned to a driver: its panel goes, 5 stays.
    participantChanged_(4, true);
    ASSERT_EQ(panels.GetCount(), 4);
    std::vector<int> numbers;
    for (int i = 0; i < panels.GetCount(); ++i)
        numbers.push_back(panels.GetPanel(i)->GetNumber());
    EXPECT_EQ(numbers, std::vector<int>({1, 2, 3, 5}));
}

TEST_F(BaseRaceTest, SectionStaysWhileAHeatRuns)
{
    TTestRaceWindow &window = OpenWithHeat();
    Reach(window, TRaceState::rsStarted);
    ASSERT_FALSE(HasFatalFailure());
    auto *box = Control<QComboBox>(window, "cbActiveSection");
    EXPECT_FALSE(box->isEnabled());
    box->addItem(QStringLiteral("other"), 999999);
    box->setCurrentIndex(box->count() - 1);
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
    EXPECT_EQ(window.GetCurrentSection(), &Section());
    EXPECT_EQ(box->itemData(box->currentIndex()).toUInt(), Section().GetKey());
}

TEST_F(BaseRaceTest, ClearHeatAfterAnswerYesOnly)
{
    TTestRaceWindow &window = OpenWithHeat();
    Reach(window, TRaceState::rsRaceOver);
    ASSERT_FALSE(HasFatalFailure());
    {
        TMessageBoxAnswers answers;
        ASSERT_TRUE(window.FinishHeat(false));
    }
    ASSERT_TRUE(HeatData().IsStarted());
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrNo};
        window.ClearHeat();
        EXPECT_EQ(Boxes(answers, English(12352)), 1);
    }
    EXPECT_TRUE(HeatData().IsStarted());
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        window.ClearHeat();
    }
    EXPECT_FALSE(HeatData().IsStarted());
    EXPECT_FALSE(HeatData().IsConfirmed());
    EXPECT_TRUE(HeatData().IsCounted());
    // The heat can be started again.
    EXPECT_EQ(window.PanelManager()->GetCount(), group_->GetParticipantCount());
}

TEST_F(BaseRaceTest, DuplicateTransponderReportedOncePerPair)
{
    drivers_[1]->SetTransponder1(drivers_[0]->GetTransponder1());
    TTestRaceWindow &window = Open<TTestRaceWindow>();
    messages_.posts.clear();
    window.Take(group_);
    window.SelectHeat(nullptr);
    int duplicates = 0;
    for (const auto &post : messages_.posts)
        if (post.title == QStringLiteral("Race Manager") && post.lifetimeMs == 8000 && post.kind == 0)
            ++duplicates;
    EXPECT_EQ(duplicates, 1);
}

TEST_F(BaseRaceTest, SavedRaceControlSettingsApplyTheLedColours)
{
    TTestRaceWindow &window = Open<TTestRaceWindow>();
    race_->RaceConfig().LedColor = QStringLiteral("#FF0000");
    race_->RaceConfig().LedBackground = QStringLiteral("#000000");
    window.OnBusEvent(74, 15, 0);
    EXPECT_EQ(window.Form()->LedColor(), QColor(255, 0, 0));
    EXPECT_EQ(window.Form()->LedBackground(), QColor(0, 0, 0));
}

TEST_F(BaseRaceTest, GridRefreshKeepsTheFocusedParticipant)
{
    TTestRaceWindow &window = OpenWithHeat();
    TRace_RaceGridModel &grid = race_->QualyManager().Grid();
    std::vector<TRace_GridRow> rows(3);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].driver = drivers_[i];
    grid.SetRows(rows);
    ASSERT_EQ(window.Form()->GridModel(), &grid);
    QTableView *view = window.Form()->cxRaceTable;
    view->setCurrentIndex(view->model()->index(1, 0));
    EXPECT_EQ(window.GetFocusedParticipant(), drivers_[1]);

    // A refresh in a new order resets the rows: the focus it drops or moves
    // is not the operator's.
    std::vector<TRace_GridRow> reordered = {rows[2], rows[0], rows[1]};
    grid.SwapRows(reordered);
    view->setCurrentIndex(view->model()->index(0, 0));
    EXPECT_EQ(window.GetFocusedParticipant(), drivers_[2]);
    std::vector<TRace_GridRow> again = {rows[1], rows[2], rows[0]};
    grid.SwapRows(again);
    EXPECT_EQ(window.GetFocusedParticipant(), drivers_[2]);
}

} // namespace
