// The race window's actions on one driver of the live grid, over a real
// event database and the race engine on a hand-moved clock: the driver
// menu's enabling table, the grid's mouse, the online punishments (set to
// zero, finalize, and taking either back with every derived value worked
// out again), removing a transponder during and after a heat, and a heat's
// results written to a file and read back through the file dialog.

#include "HangGuard.h"
#include "LapCorrection.h"
#include "RaceWindowFixture.h"

#include "database/BaseObject.h"
#include "database/Schema.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "gui/race/BaseRace.h"
#include "gui/race/LapList.h"
#include "gui/race/RaceForm.h"
#include "exchange/HeatResultFile.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Lap.h"
#include "model/PhaseSchemes.h"
#include "model/Result.h"
#include "model/UserAdds.h"
#include "race/PanelManager.h"
#include "race/RaceResults.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

class TActionsWindow : public TFlow_BaseRace {
public:
    TActionsWindow(const TDialogEnvironment &env, TRaceDialogContext context)
        : TFlow_BaseRace(env, std::move(context), 1, 3)
    {
    }
    void Initialise() override
    {
        TFlow_BaseRace::Initialise();
        FillSections(TGroupType::gtQualy);
    }
    // Takes the group's current heat as the qualifying window does, with
    // its correction panels.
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
        FillCorrectionPanels(group->GetRaceType());
    }
    void SetStartMode(uint8_t mode) { StartMode = mode; }
    using TFlow_BaseRace::ApplyRaceTimes;
};

// The file dialog the window opens: the file name typed and accepted, or
// cancelled with an empty name.
class TFileDialogAnswer {
public:
    explicit TFileDialogAnswer(QString fileName) : m_fileName(std::move(fileName))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
        m_timer.start(5);
    }
    int shown = 0;
    QString objectName;
    QStringList filters;

private:
    void Answer()
    {
        auto *dialog = dynamic_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        ++shown;
        objectName = dialog->objectName();
        filters = dialog->nameFilters();
        if (m_fileName.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(m_fileName);
        static_cast<QDialog *>(dialog)->accept();
    }
    QString m_fileName;
    QTimer m_timer;
};

class DriverActionsTest : public TRaceWindowFixture {
protected:
    TActionsWindow &OpenWithHeat()
    {
        TActionsWindow &window = Open<TActionsWindow>();
        window.Take(group_);
        return window;
    }
    void StartHeat(TActionsWindow &window)
    {
        QualyScheme().SetStartModeCode(1);
        window.SetStartMode(1);
        window.ApplyRaceTimes(600u, 600u);
        window.StartHeat();
        ASSERT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
    }
    // Laps of driver n (from 1), each a little longer than the one before,
    // with the clock moved on as far.
    // A heat of the shown group in which driver 1 drove 5 laps and driver 2
    // 3, finished.
    void DriveFinishedHeatOfTwo(TActionsWindow &window)
    {
        StartHeat(window);
        ASSERT_FALSE(HasFatalFailure());
        uint32_t ms = 0;
        DriveLaps(1, 5, ms);
        DriveLaps(2, 3, ms);
        TMessageBoxAnswers answers;
        window.FinishHeat(false);
    }
    void DriveLaps(int driver, int laps, uint32_t &heatMs)
    {
        for (int i = 0; i < laps; ++i) {
            const uint32_t lap = 20000 + uint32_t(i % 5) * 700 + uint32_t(i) * 13;
            heatMs += lap;
            clock_.Advance(lap);
            Pass(TGroupType::gtQualy, Transponder(driver), heatMs);
        }
    }
    // Focuses the driver's row of the live grid as the operator does.
    void Focus(TActionsWindow &window, TQOR_UserAdds *driver)
    {
        race_->RefreshRaceDisplay(true);
        QTableView *view = window.Form()->cxRaceTable;
        const std::vector<TRace_GridRow> &rows = window.Form()->GridModel()->Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].driver == driver)
                view->setCurrentIndex(view->model()->index(int(i), 0));
        ASSERT_EQ(window.GetFocusedParticipant(), driver);
    }
    // The pilot row the engine stores the driver's laps of the shown group under.
    uint32_t PilotKey(const TQOR_UserAdds *driver) const
    {
        return HeatManager(TGroupType::gtQualy).PilotKeyOf(*driver, *group_);
    }
    QString English(int id) const { return raceWindow_ ? raceWindow_->Form()->GetText(id) : QString(); }
    uint32_t StoredLaps(uint32_t pilotKey, bool validOnly) const
    {
        return TBaseObject::CountRows(
            *engine_,
            QStringLiteral("SELECT count(*) FROM \"laps\" WHERE \"pilot_id\" = ?1") +
                (validOnly ? QStringLiteral(" AND \"valid_lap\" <> 0") : QString()),
            {QVariant::fromValue(pilotKey)});
    }

    struct TValues {
        uint32_t laps, end, last, best, bestN, bestNAverage, medium;
        bool operator==(const TValues &) const = default;
        friend void PrintTo(const TValues &v, std::ostream *os)
        {
            *os << "laps " << v.laps << " end " << v.end << " last " << v.last << " best " << v.best << " bestN "
                << v.bestN << " bestN avg " << v.bestNAverage << " medium " << v.medium;
        }
    };
    static TValues ValuesOf(const TQOR_Result &result)
    {
        return {result.GetLaps(),
                result.EndTime().GetMilliseconds(),
                result.LastLapTime().GetMilliseconds(),
                result.BestTime().GetMilliseconds(),
                result.BestNTime().GetMilliseconds(),
                result.BestNAverage().GetMilliseconds(),
                result.MediumTime().GetMilliseconds()};
    }
};

// ---- The driver menu ------------------------------------------------------------

TEST(RaceToolsPlanTest, EnablingFollowsRaceStateAndPunishments)
{
    using S = TRaceState;
    const struct {
        S state;
        bool zero, finalized;
        bool corrections, punishment, showLaps, setToZero, finalize, restore;
    } cases[] = {
        // running: punishments, no corrections
        {S::rsStarted, false, false, false, true, true, true, true, false},
        {S::rsStarted, true, false, false, true, true, false, true, true},
        {S::rsStarted, false, true, false, true, true, false, false, true},
        // prepared: nothing but the menu's identity entries
        {S::rsPrepared, false, false, false, false, false, false, false, false},
        // time over: as running
        {S::rsRaceOver, false, false, false, true, true, true, true, false},
        {S::rsRaceOver, true, true, false, true, true, false, false, true},
        // heat over: corrections and files, no online punishment
        {S::rsIdle, false, false, true, true, true, false, false, false},
        {S::rsIdle, true, false, true, true, true, false, false, true},
        {S::rsIdle, false, true, true, true, true, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << int(c.state) << " zero " << c.zero << " final " << c.finalized);
        TRaceToolsFacts facts;
        facts.state = c.state;
        facts.raceType = TGroupType::gtQualy;
        facts.setToZero = c.zero;
        facts.timeFinalized = c.finalized;
        const TRaceToolsPlan plan = PlanRaceTools(facts);
        EXPECT_EQ(plan.lapCorrections, c.corrections);
        EXPECT_EQ(plan.resultCorrection, c.corrections);
        EXPECT_EQ(plan.exportResult, c.corrections);
        EXPECT_EQ(plan.importResult, c.corrections);
        EXPECT_EQ(plan.punishment, c.punishment);
        EXPECT_EQ(plan.showLaps, c.showLaps);
        EXPECT_EQ(plan.lapStatistic, c.showLaps);
        EXPECT_EQ(plan.setToZero, c.setToZero);
        EXPECT_EQ(plan.finalizeTime, c.finalize);
        EXPECT_EQ(plan.restorePunishment, c.restore);
        EXPECT_FALSE(plan.timeoutVisible);
        EXPECT_FALSE(plan.transferResultToMaster);
        EXPECT_FALSE(plan.unassignTransponder);
    }
    TRaceToolsFacts final;
    final.raceType = TGroupType::gtFinal;
    final.state = TRaceState::rsPrepared;
    final.hasTransponder = true;
    const TRaceToolsPlan plan = PlanRaceTools(final);
    EXPECT_TRUE(plan.timeoutVisible);
    EXPECT_TRUE(plan.timeoutEnabled);
    EXPECT_TRUE(plan.unassignTransponder);
    final.state = TRaceState::rsStarted;
    EXPECT_FALSE(PlanRaceTools(final).timeoutEnabled);
}

TEST_F(DriverActionsTest, RightClickSetsTheMenuOfTheFocusedDriverAndLeftClickClearsTheSelection)
{
    TActionsWindow &window = OpenWithHeat();
    ASSERT_EQ(race_->GetRaceState(), TRaceState::rsPrepared);
    TGUI_RaceDlg *form = window.Form();
    EXPECT_EQ(window.GridMouseDown(Qt::RightButton), nullptr) << "no row focused";

    StartHeat(window);
    ASSERT_FALSE(HasFatalFailure());
    uint32_t ms = 0;
    DriveLaps(1, 1, ms);
    Focus(window, drivers_[0]);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(window.GridMouseDown(Qt::RightButton), form->pmRaceTools);
    EXPECT_FALSE(form->actLapCorrections->isEnabled());
    EXPECT_FALSE(form->actExportResult->isEnabled());
    EXPECT_TRUE(form->actSetToZero->isEnabled());
    EXPECT_TRUE(form->actFinalizeTime->isEnabled());
    EXPECT_FALSE(form->actRestorePunishment->isEnabled());
    EXPECT_TRUE(form->actUnassignTransponder->isEnabled()) << "the passing set the current transponder";
    EXPECT_FALSE(form->actTimeout->isVisible());

    // A left click right after the focus moved keeps the row; a later one
    // clears the selection but not the driver.
    window.GridMouseDown(Qt::LeftButton);
    EXPECT_TRUE(form->cxRaceTable->currentIndex().isValid());
    clock_.Advance(51);
    window.GridMouseDown(Qt::LeftButton);
    EXPECT_FALSE(form->cxRaceTable->currentIndex().isValid());
    EXPECT_EQ(window.GetFocusedParticipant(), drivers_[0]);
}

TEST_F(DriverActionsTest, EditActionsRunTheirDialogOnlyAfterTheMenuClosed)
{
    TActionsWindow &window = OpenWithHeat();
    Focus(window, drivers_[1]);
    ASSERT_FALSE(HasFatalFailure());
    // The transponder settings open queued: nothing runs inside trigger().
    window.Form()->actEditTransponder->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (auto *dialog = dynamic_cast<QDialog *>(QApplication::activeModalWidget())) {
            opened = dialog->objectName() == QStringLiteral("TGUI_TXSettingsDlg");
            dialog->reject();
        }
    });
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(window.Form()->isEnabled());
}

TEST_F(DriverActionsTest, LapViewDuringTheHeatGoesToTheCoreAsAFreeStandingWindow)
{
    std::vector<std::unique_ptr<TFlow_LapList>> kept;
    TRaceDialogContext context = Context();
    context.RegisterLapListWindow = [&](std::unique_ptr<TFlow_LapList> window) { kept.push_back(std::move(window)); };
    auto made = std::make_unique<TActionsWindow>(env_, context);
    TActionsWindow &window = *made;
    raceWindow_ = std::move(made);
    window.Show();
    window.Take(group_);
    StartHeat(window);
    ASSERT_FALSE(HasFatalFailure());
    uint32_t ms = 0;
    DriveLaps(1, 2, ms);
    Focus(window, drivers_[0]);
    ASSERT_FALSE(HasFatalFailure());
    window.Form()->actShowLaps->trigger();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(kept[0]->IsModal());
    EXPECT_EQ(kept[0]->Flags(), TFlow_LapList::kFlagAutoUpdate | TFlow_LapList::kFlagClose);
    EXPECT_FALSE(window.Form()->cxRaceTable->currentIndex().isValid()) << "the selection is cleared";
    // The correction of the laps while the heat runs is a window of its own
    // too, opened after the menu closed.
    Focus(window, drivers_[0]);
    ASSERT_FALSE(HasFatalFailure());
    window.Form()->actLapCorrections->trigger();
    EXPECT_EQ(kept.size(), 1u);
    QApplication::processEvents();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1]->Flags(), TFlow_LapList::kFlagCancel | TFlow_LapList::kFlagCorrection);
    kept.clear();
}

// ---- Lap corrections after the heat ---------------------------------------------

namespace {

// Lap times of the corrected heat. Single start, 140 s: driver 1 opens his
// race at 1.0 s on the heat clock and finishes with his seventh lap,
// driver 2 opens at 1.5 s and finishes with his eighth.
const std::vector<uint32_t> kDriver1Laps = {21000, 21000, 21000, 20000, 21000, 21000, 23000};
const std::vector<uint32_t> kDriver2Laps = {19000, 19000, 19000, 19000, 19000, 19000, 19000, 19000};

// Runs the step every few milliseconds while a modal dialog runs, until it
// returns true; a dialog still open after the hang guard is closed.
class TWhileModal {
public:
    explicit TWhileModal(std::function<bool(QWidget &)> step) : m_step(std::move(step))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (m_done || !modal || !modal->isVisible())
                return;
            if (m_deadline.hasExpired()) {
                m_done = true;
                ADD_FAILURE() << "a dialog stayed open";
                modal->close();
                return;
            }
            m_done = m_step(*modal);
        });
        m_timer.start(5);
    }
    bool Done() const { return m_done; }

private:
    std::function<bool(QWidget &)> m_step;
    QTimer m_timer;
    QDeadlineTimer m_deadline{HangGuardMs};
    bool m_done = false;
};

} // namespace

TEST_F(DriverActionsTest, LapsNotCountedAfterTheHeatCarryEveryDerivedValueAndTheFinishIntoTheReloadedHeat)
{
    struct TCase {
        const char *name;
        int notCounted;  // index of driver 1's lap taken out, oldest first; -1 none
        uint32_t laps, end, last, best, bestN, medium, deviation;
        int32_t forecast;
        uint32_t gapToLeader;  // driver 2 leads: end times apart plus the laps behind at min(last, medium)
    };
    const TCase cases[] = {
        // As driven: 148 s over 7 laps.
        {"none", -1, 7, 148000, 23000, 20000, 41000, 21142, 899, 7, 4000 + 21142},
        // The fastest lap out: the next lap runs from the passing before it
        // (41 s), the end time stays.
        {"fourth", 3, 6, 148000, 23000, 21000, 42000, 24666, 8041, 6, 4000 + 2 * 23000},
        // The last lap out: the heat ends with the sixth lap.
        {"last", 6, 6, 125000, 21000, 20000, 41000, 20833, 408, 6, 27000 + 2 * 20833},
    };
    bool first = true;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (!std::exchange(first, false))
            Renew();
        // Rated by the best two laps.
        QualyScheme().SetRatingCode(1);
        QualyScheme().SetBestLapsCount(2);
        QualyScheme().SetBestLapsConsecutive(0);
        TActionsWindow &window = OpenWithHeat();
        QualyScheme().SetStartModeCode(0);
        window.SetStartMode(0);
        window.ApplyRaceTimes(140u, 140u);
        window.StartHeat();
        ASSERT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
        // Both drivers' passings in the order of the heat clock.
        std::vector<std::pair<uint32_t, int>> passings{{1000, 1}, {1500, 2}};
        for (uint32_t at = 1000; uint32_t lap : kDriver1Laps)
            passings.push_back({at += lap, 1});
        for (uint32_t at = 1500; uint32_t lap : kDriver2Laps)
            passings.push_back({at += lap, 2});
        std::sort(passings.begin(), passings.end());
        uint32_t now = 0;
        for (const auto &[at, driver] : passings) {
            clock_.Advance(at - now);
            now = at;
            Pass(TGroupType::gtQualy, Transponder(driver), at);
        }
        clock_.Advance(1000);
        TCore_RaceResults &result = ResultOf(drivers_[0]);
        ASSERT_EQ(result.GetLaps(), 7u);
        ASSERT_EQ(result.GetDisplayState(), TCore_RaceResults::dsFinished);
        ASSERT_EQ(ResultOf(drivers_[1]).GetLaps(), 8u);
        {
            TMessageBoxAnswers answers;
            window.FinishHeat(false);
        }
        ASSERT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
        ASSERT_NE(result.GetKey(), 0u);

        if (c.notCounted >= 0) {
            // The lap's key: the driver's laps as stored, the opening
            // passing first.
            TQOR_LapList stored(*engine_);
            stored.Load(group_->GetTrack(), 0, false, false, PilotKey(drivers_[0]), 1, group_->GetKey(),
                        TGroupType::gtQualy);
            stored.SortByKey(LapSort::kKeyAscending);
            ASSERT_EQ(stored.Count(), 8);
            const QString lapKey = QString::number(stored.GetItem(c.notCounted + 1)->GetKey());
            // In the lap list: the lap's row focused, "Do not count lap",
            // Save.
            TWhileModal correction([&](QWidget &dialog) {
                if (!dialog.findChild<QTableView *>(QStringLiteral("grdLaps")))
                    return false;
                if (!NotCountLapAndSave(dialog, lapKey)) {
                    ADD_FAILURE() << "no row of lap " << lapKey.toStdString();
                    dialog.close();
                }
                return true;
            });
            TMessageBoxAnswers answers;
            window.OpenLapList(drivers_[0]->GetKey());
            ASSERT_TRUE(correction.Done());
        }

        // The stored result, which the reports and the next load read.
        TQOR_Result stored(*engine_);
        ASSERT_TRUE(stored.LoadFirst(QStringLiteral("\"key\" = ?1"), {QVariant::fromValue(result.GetKey())}));
        const TValues expected{c.laps, c.end, c.last, c.best, c.bestN, c.bestN / 2, c.medium};
        TValues storedExpected = expected;
        storedExpected.bestNAverage = 0;  // kept in memory only
        EXPECT_EQ(ValuesOf(stored), storedExpected);
        EXPECT_EQ(stored.StandardDeviation().GetMilliseconds(), c.deviation);
        EXPECT_EQ(stored.GetForecast(), c.forecast);
        EXPECT_EQ(ValuesOf(result), expected);

        // On screen: driver 2 leads, driver 1 behind him by the corrected
        // values.
        race_->RefreshRaceDisplay(true);
        const std::vector<TRace_GridRow> &rows = window.Form()->GridModel()->Rows();
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0].driver, drivers_[1]);
        ASSERT_EQ(rows[1].driver, drivers_[0]);
        const TRace_GridRow &row = rows[1];
        EXPECT_EQ(row[TGridColumn::Rounds].toUInt(), c.laps);
        EXPECT_EQ(row[TGridColumn::MediumTime].toString(), TQOR_LapTime(c.medium).ToShortText());
        EXPECT_EQ(row[TGridColumn::Deviation].toString(), TQOR_LapTime(c.deviation).ToShortText());
        EXPECT_EQ(row[TGridColumn::RoundTime].toString(), TQOR_LapTime(c.last).ToShortText());
        EXPECT_EQ(result.GapToLeader().GetMilliseconds(), c.gapToLeader);
        EXPECT_EQ(result.GetLapsToLeader(), int(c.laps) - 8);
        EXPECT_EQ(row[TGridColumn::Progress].toUInt(), 100u);

        // The heat read again, as the event loader hands the stored result
        // to the driver's heat: finished, as it showed when it was
        // confirmed.
        TCore_RaceResults reloaded(*engine_);
        reloaded.Assign(stored);
        EXPECT_EQ(reloaded.GetDisplayState(), TCore_RaceResults::dsFinished);
        EXPECT_EQ(reloaded.ProgressPercent(), 100u);
        EXPECT_EQ(reloaded.GetStateMark(), QString());
    }
}

// ---- Online punishments ---------------------------------------------------------

TEST_F(DriverActionsTest, SetToZeroOnTwelveLapsAndRestoreBringsBackEveryValue)
{
    // Rated by the best three laps, so that the best-N time and its average
    // have values to lose and to get back.
    QualyScheme().SetRatingCode(1);
    QualyScheme().SetBestLapsCount(3);
    TActionsWindow &window = OpenWithHeat();
    StartHeat(window);
    ASSERT_FALSE(HasFatalFailure());
    uint32_t ms = 0;
    DriveLaps(1, 12, ms);
    Focus(window, drivers_[0]);
    ASSERT_FALSE(HasFatalFailure());
    TCore_RaceResults &result = ResultOf(drivers_[0]);
    const TValues before = ValuesOf(result);
    ASSERT_EQ(before.laps, 12u);
    ASSERT_NE(before.best, 0u);
    ASSERT_NE(before.bestN, 0u);
    ASSERT_NE(before.bestNAverage, 0u);
    ASSERT_NE(before.medium, 0u);
    const uint32_t pilotKey = PilotKey(drivers_[0]);
    ASSERT_EQ(StoredLaps(pilotKey, true), 12u);

    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        window.SetToZero();
        EXPECT_EQ(answers.Shown.size(), 1u);
    }
    EXPECT_TRUE(result.HasPunishment(7));
    EXPECT_EQ(ValuesOf(result), (TValues{0, before.end, 0, 0, 0, 0, 0})) << "the end time stays";
    const TQOR_LapList &laps = result.GetLapList();
    ASSERT_EQ(laps.Count(), 12);
    for (int i = 0; i < laps.Count(); ++i) {
        EXPECT_FALSE(laps.GetItem(i)->IsValid());
        EXPECT_TRUE(laps.GetItem(i)->HasHistoryFlag(LapHistory::kPunishedZero));
    }
    EXPECT_EQ(StoredLaps(pilotKey, true), 0u);
    EXPECT_EQ(StoredLaps(pilotKey, false), 12u);

    // Setting to zero cleared the selection; the menu needs the row again.
    EXPECT_EQ(window.GridMouseDown(Qt::RightButton), nullptr);
    Focus(window, drivers_[0]);
    ASSERT_FALSE(HasFatalFailure());
    window.GridMouseDown(Qt::RightButton);
    EXPECT_FALSE(window.Form()->actSetToZero->isEnabled());
    EXPECT_TRUE(window.Form()->actRestorePunishment->isEnabled());

    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        window.RestorePunishment();
    }
    EXPECT_FALSE(result.HasPunishment(7));
    EXPECT_EQ(ValuesOf(result), before);
    EXPECT_EQ(StoredLaps(pilotKey, true), 12u);
    for (int i = 0; i < laps.Count(); ++i)
        EXPECT_FALSE(laps.GetItem(i)->HasHistoryFlag(LapHistory::kPunishedZero));
}

TEST_F(DriverActionsTest, AfterSetToZeroTheNextPassingCountsLapOne)
{
    TActionsWindow &window = OpenWithHeat();
    StartHeat(window);
    ASSERT_FALSE(HasFatalFailure());
    uint32_t ms = 0;
    DriveLaps(1, 5, ms);
    Focus(window, drivers_[0]);
    ASSERT_FALSE(HasFatalFailure());
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrNo};
        window.SetToZero();
    }
    EXPECT_EQ(ResultOf(drivers_[0]).GetLaps(), 5u) << "answered no";
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        window.SetToZero();
    }
    DriveLaps(1, 1, ms);
    EXPECT_EQ(ResultOf(drivers_[0]).GetLaps(), 1u);
    // The laps after the punishment have a best lap of their own again.
    DriveLaps(1, 2, ms);
    EXPECT_EQ(ResultOf(drivers_[0]).GetLaps(), 3u);
    EXPECT_EQ(ResultOf(drivers_[0]).BestTime().GetMilliseconds(), 20000u);
}

TEST_F(DriverActionsTest, RestoreAfterTheHeatWorksOnTheStoredLapsAndStoresTheResult)
{
    TActionsWindow &window = OpenWithHeat();
    StartHeat(window);
    ASSERT_FALSE(HasFatalFailure());
    uint32_t ms = 0;
    DriveLaps(2, 6, ms);
    Focus(window, drivers_[1]);
    ASSERT_FALSE(HasFatalFailure());
    TCore_RaceResults &result = ResultOf(drivers_[1]);
    const TValues before = ValuesOf(result);
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        window.SetToZero();
        window.FinishHeat(false);
    }
    ASSERT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
    ASSERT_NE(result.GetKey(), 0u);
    EXPECT_TRUE(result.HasPunishment(7));
    Focus(window, drivers_[1]);
    ASSERT_FALSE(HasFatalFailure());
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        window.RestorePunishment();
    }
    EXPECT_EQ(ValuesOf(result).laps, before.laps);
    EXPECT_EQ(ValuesOf(result).end, before.end);
    EXPECT_EQ(ValuesOf(result).medium, before.medium);
    EXPECT_EQ(ValuesOf(result).last, before.last);
    TQOR_Result stored(*engine_);
    ASSERT_TRUE(stored.LoadFirst(QStringLiteral("\"key\" = ?1"), {QVariant::fromValue(result.GetKey())}));
    EXPECT_EQ(stored.GetLaps(), before.laps);
    EXPECT_EQ(stored.MediumTime().GetMilliseconds(), before.medium);
    EXPECT_EQ(stored.LastLapTime().GetMilliseconds(), before.last);
    EXPECT_EQ(StoredLaps(PilotKey(drivers_[1]), true), before.laps);
}

TEST_F(DriverActionsTest, FinalizeTimeDisablesThePanelAndRestoreEnablesItAgain)
{
    TActionsWindow &window = OpenWithHeat();
    StartHeat(window);
    ASSERT_FALSE(HasFatalFailure());
    uint32_t ms = 0;
    DriveLaps(2, 3, ms);
    Focus(window, drivers_[1]);
    ASSERT_FALSE(HasFatalFailure());
    TRace_PanelManager *panels = window.PanelManager();
    const int position = drivers_[1]->GetPosition(TGroupType::gtQualy);
    const auto panelEnabled = [&] {
        for (int i = 0; i < panels->GetCount(); ++i)
            if (panels->GetPanel(i)->GetNumber() == position)
                return panels->GetPanel(i)->PlusButton()->isEnabled();
        ADD_FAILURE() << "no panel " << position;
        return false;
    };
    panels->EnableButtons(true);
    ASSERT_TRUE(panelEnabled());
    TCore_RaceResults &result = ResultOf(drivers_[1]);
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        window.FinalizeTime();
    }
    EXPECT_TRUE(result.HasPunishment(8));
    EXPECT_TRUE(result.IsOutOfRace());
    EXPECT_FALSE(panelEnabled());
    // A passing while finalized counts for nothing.
    DriveLaps(2, 1, ms);
    EXPECT_EQ(result.GetLaps(), 3u);
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        window.RestorePunishment();
    }
    EXPECT_FALSE(result.HasPunishment(8));
    EXPECT_FALSE(result.IsOutOfRace());
    EXPECT_TRUE(panelEnabled());
    EXPECT_EQ(result.GetLaps(), 4u) << "the lap driven while finalized counts again";
}

// ---- Removing a transponder -------------------------------------------------------

TEST_F(DriverActionsTest, UnassignDuringTheHeatMovesOnlyThisHeatsLapsToAPlaceholder)
{
    TActionsWindow &window = OpenWithHeat();
    TCore_RaceResults &result = ResultOf(drivers_[0]);
    StartHeat(window);
    ASSERT_FALSE(HasFatalFailure());
    uint32_t ms = 0;
    DriveLaps(1, 4, ms);
    const uint32_t driverKey = PilotKey(drivers_[0]);
    ASSERT_NE(driverKey, 0u);
    // A lap of the driver in heat 2 of the same group.
    TQOR_Lap other(*engine_);
    other.SetGroupId(group_->GetKey());
    other.SetPilotId(driverKey);
    other.SetHeatNr(2);
    other.SetValidLap(1);
    other.Insert();
    ASSERT_EQ(StoredLaps(driverKey, false), 5u);

    Focus(window, drivers_[0]);
    ASSERT_FALSE(HasFatalFailure());
    const int before = group_->GetParticipantCount();
    window.UnassignTransponder();
    EXPECT_TRUE(drivers_[0]->GetTransponder1().isEmpty());
    EXPECT_FALSE(drivers_[0]->IsCurrentTransponderSet());
    ASSERT_EQ(group_->GetParticipantCount(), before + 1);
    TQOR_UserAdds *placeholder = group_->GetParticipant(before);
    ASSERT_TRUE(placeholder->GetPlaceholder());
    TCore_RaceResults &moved = ResultOf(placeholder);
    EXPECT_EQ(moved.GetLaps(), 4u);
    EXPECT_EQ(result.GetLaps(), 0u);
    EXPECT_EQ(StoredLaps(driverKey, false), 1u) << "the lap of heat 2 stays the driver's";
    EXPECT_EQ(TBaseObject::CountRows(*engine_,
                                     QStringLiteral("SELECT count(*) FROM \"laps\" WHERE \"group_id\" = ?1 AND "
                                                    "\"pilot_id\" >= 100000000 AND \"h_nr\" = ?2"),
                                     {QVariant::fromValue(group_->GetKey()),
                                      QVariant::fromValue(group_->GetCurrentHeat()->GetHeatNumber())}),
              4u)
        << "the placeholder's row holds the laps of this heat";
    // The placeholder counts on with the transponder.
    DriveLaps(1, 1, ms);
    EXPECT_EQ(moved.GetLaps(), 5u);
    EXPECT_EQ(result.GetLaps(), 0u);
}

TEST_F(DriverActionsTest, UnassignAfterTheHeatOnlyClearsTheTransponderSlot)
{
    TActionsWindow &window = OpenWithHeat();
    StartHeat(window);
    ASSERT_FALSE(HasFatalFailure());
    uint32_t ms = 0;
    DriveLaps(1, 3, ms);
    const uint32_t driverKey = PilotKey(drivers_[0]);
    {
        TMessageBoxAnswers answers;
        window.FinishHeat(false);
    }
    ASSERT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
    drivers_[0]->SetCurrentTransponder(Transponder(1));
    Focus(window, drivers_[0]);
    ASSERT_FALSE(HasFatalFailure());
    const int before = group_->GetParticipantCount();
    window.UnassignTransponder();
    EXPECT_TRUE(drivers_[0]->GetTransponder1().isEmpty());
    EXPECT_EQ(group_->GetParticipantCount(), before);
    EXPECT_EQ(StoredLaps(driverKey, false), 3u);
    TQOR_UserAdds stored(*engine_);
    ASSERT_TRUE(stored.LoadFirst(QStringLiteral("\"key\" = ?1"), {QVariant::fromValue(drivers_[0]->GetKey())}));
    EXPECT_TRUE(stored.GetTransponder1().isEmpty());
}

// ---- Heat results files -------------------------------------------------------------

TEST_F(DriverActionsTest, HeatExportedAndImportedAgainThroughTheFileDialog)
{
    TActionsWindow &window = OpenWithHeat();
    DriveFinishedHeatOfTwo(window);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
    const uint32_t first = PilotKey(drivers_[0]);
    const uint32_t second = PilotKey(drivers_[1]);
    ASSERT_EQ(StoredLaps(first, false), 5u);

    const QString file = programFolder_ + QStringLiteral("heat.xml");
    {
        TFileDialogAnswer answer(file);
        window.ExportResults();
        EXPECT_EQ(answer.shown, 1);
        EXPECT_EQ(answer.objectName, QStringLiteral("SaveDialog"));
        EXPECT_EQ(answer.filters, QStringList{QStringLiteral("XML File (*.xml)")});
    }
    ASSERT_TRUE(QFile::exists(file));

    // The heat cleared, then taken over again from the file.
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        window.ClearHeat();
    }
    ASSERT_FALSE(HeatData().IsStarted());
    ASSERT_EQ(StoredLaps(first, false), 0u);
    {
        TFileDialogAnswer answer(file);
        TMessageBoxAnswers answers;
        window.ImportResults();
        EXPECT_EQ(answer.objectName, QStringLiteral("OpenDialog"));
        EXPECT_TRUE(answers.Shown.empty()) << "a heat never started is not asked for";
    }
    EXPECT_TRUE(HeatData().IsStarted());
    EXPECT_EQ(StoredLaps(first, false), 5u);
    EXPECT_EQ(StoredLaps(second, false), 3u);
    EXPECT_EQ(ResultOf(drivers_[0]).GetLaps(), 5u);
    EXPECT_EQ(ResultOf(drivers_[1]).GetLaps(), 3u);

    // A started heat asks first; no leaves it as it is.
    {
        TFileDialogAnswer answer(file);
        TMessageBoxAnswers answers;
        answers.Next = {mrNo};
        window.ImportResults();
        EXPECT_EQ(answers.Shown.size(), 1u);
    }
    EXPECT_EQ(StoredLaps(first, false), 5u);
}

// A driver who moved up from the 1/2 final sits in the main final at seat 1
// and in the 1/2 final at seat 3, which the 1/2 final numbered last. The main
// final's file names every driver by his seat in the main final, and every
// result finds its driver again when the file is read back.
TEST_F(DriverActionsTest, AFinalsHeatFileNamesEachDriverByHisSeatInThatFinal)
{
    TQOR_UserAdds *mover = drivers_[2];
    TQOR_UserAdds *direct = drivers_[0];
    TQOR_Group &main = AddFinalGroup(0, 1, 0, {mover, direct});
    AddFinalGroup(0, 2, 0, {drivers_[0], drivers_[1], mover});
    main.SelectFinalHeat(1, HeatKind::kRace);
    ASSERT_NE(main.GetCurrentHeat(), nullptr);
    TActionsWindow &window = Open<TActionsWindow>();
    window.Take(&main);

    const QString file = programFolder_ + QStringLiteral("final.xml");
    {
        TFileDialogAnswer answer(file);
        window.ExportResults();
    }
    THeatResultFile written;
    ASSERT_TRUE(written.LoadFromFile(file)) << written.ErrorText().toStdString();
    ASSERT_EQ(written.ResultCount(), 2);
    ASSERT_NE(written.FindResult(1), nullptr);
    ASSERT_NE(written.FindResult(2), nullptr);
    EXPECT_EQ(written.FindResult(1)->attributes.GetValueOf(QStringLiteral("Prename")), QStringLiteral("3"));
    EXPECT_EQ(written.FindResult(2)->attributes.GetValueOf(QStringLiteral("Prename")), QStringLiteral("1"));

    messages_.posts.clear();
    {
        TFileDialogAnswer answer(file);
        TMessageBoxAnswers answers;
        window.ImportResults();
    }
    for (const auto &post : messages_.posts)
        EXPECT_NE(post.title, QStringLiteral("Import Manager")) << post.text.toStdString();
    for (TQOR_UserAdds *driver : {mover, direct}) {
        const TQOR_LiveResult *result = driver->GetCurrentResult();
        ASSERT_NE(result, nullptr);
        EXPECT_NE(result->GetKey(), 0u) << "the result was read and stored";
        EXPECT_EQ(result->GetGroupId(), main.GetKey());
    }
}

TEST_F(DriverActionsTest, HeatImportThatFailsHalfWayLeavesTheHeatAsItWas)
{
    TActionsWindow &window = OpenWithHeat();
    DriveFinishedHeatOfTwo(window);
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t first = PilotKey(drivers_[0]);
    const uint32_t second = PilotKey(drivers_[1]);
    const QString file = programFolder_ + QStringLiteral("heat.xml");
    {
        TFileDialogAnswer answer(file);
        window.ExportResults();
    }
    {
        TMessageBoxAnswers answers;
        answers.Next = {mrYes};
        window.ClearHeat();
    }
    ASSERT_FALSE(HeatData().IsStarted());
    // The second driver's laps cannot be stored: the disk is full.
    // (The trigger lives with the laps table in the event database.)
    engine_->GetDatabase().Exec(
        QStringLiteral("CREATE TRIGGER \"%1\".\"fail_laps\" BEFORE INSERT ON \"laps\" WHEN NEW.\"pilot_id\" = %2 "
                       "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
            .arg(Schema::kEventSchema)
            .arg(second));
    messages_.posts.clear();
    {
        TFileDialogAnswer answer(file);
        window.ImportResults();
    }
    EXPECT_FALSE(messages_.posts.empty()) << "the failure is told";
    EXPECT_FALSE(HeatData().IsStarted()) << "the heat is not marked run";
    EXPECT_EQ(StoredLaps(first, false), 0u) << "nothing of the first driver either";
    EXPECT_EQ(ResultOf(drivers_[0]).GetLaps(), 0u);
    EXPECT_EQ(TBaseObject::CountRows(
                  *engine_, QStringLiteral("SELECT count(*) FROM \"heat_data\" WHERE \"started\" <> 0"), {}),
              0u);
}

TEST_F(DriverActionsTest, ImportOfAFileWithTooFewResultsTouchesNothing)
{
    TActionsWindow &window = OpenWithHeat();
    Focus(window, drivers_[0]);
    ASSERT_FALSE(HasFatalFailure());
    const QString file = programFolder_ + QStringLiteral("one.xml");
    {
        TFileDialogAnswer answer(file);
        window.ExportResult();
    }
    ASSERT_TRUE(QFile::exists(file));
    {
        TFileDialogAnswer answer(file);
        window.ImportResults();
    }
    EXPECT_FALSE(HeatData().IsStarted());
    bool told = false;
    for (const auto &post : messages_.posts)
        told = told || (post.title == QStringLiteral("Import Manager") && post.text == English(12539));
    EXPECT_TRUE(told);
    // Cancelling the dialog does nothing at all.
    {
        TFileDialogAnswer answer{QString()};
        window.ImportResults();
        EXPECT_EQ(answer.shown, 1);
    }
}

} // namespace
