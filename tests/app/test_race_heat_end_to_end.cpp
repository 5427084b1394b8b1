// Running heats end to end, headless, as an organiser does: a started
// program with a stored event of ten drivers and an AMBrc3 decoder on
// loopback TCP (a simulated device answering the time requests). The event
// is loaded through the event loader dialog, the qualifying window is opened
// and driven by its controls (section, heat, start, finish, confirm), and
// the device's passings fill the live grid. Then the laps, results and heat
// flags stored and the grid are checked. The second part runs a 1/2 final
// in the final window and checks that its best drivers moved up into the
// main final, in memory and in the stored pilot rows.

#include "AppFixture.h"
#include "BoxAnswers.h"
#include "DialogControls.h"
#include "QueryRows.h"
#include "StoredEvent.h"
#include "TcpDecoderEntry.h"
#include "decoders/AmbRc3Simulator.h"

#include "common/TextCodec.h"
#include "core/Language.h"
#include "core/MessageBox.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "decoders/DecoderBase.h"
#include "decoders/DecoderConfig.h"
#include "decoders/DecoderManager.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/FinalRace.h"
#include "gui/race/LoadRace.h"
#include "gui/race/QualyRace.h"
#include "gui/race/RaceForm.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "race/BaseRaceManager.h"
#include "race/RaceManager.h"
#include "reports/ReportManager.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <QTableView>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// Every wait of these tests: generous, so a loaded machine passes too.
constexpr int kWaitMs = 45000;

// Runs the main thread's events until the condition holds; false when it
// still does not after the limit.
bool WaitUntil(const std::function<bool()> &condition, int limitMs = kWaitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The first node of the tree that shows the object.
template <class T>
QTreeWidgetItem *NodeOf(QTreeWidget *tree, const T *object)
{
    std::vector<QTreeWidgetItem *> open;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        open.push_back(tree->topLevelItem(i));
    while (!open.empty()) {
        QTreeWidgetItem *node = open.back();
        open.pop_back();
        if (NodeObject<T>(node) == object)
            return node;
        for (int i = 0; i < node->childCount(); ++i)
            open.push_back(node->child(i));
    }
    return nullptr;
}

class RaceHeatEndToEndTest : public AppFixture {
protected:
    // Device clock when the heat starts: the race start the decoder takes.
    static constexpr int64_t kStartMicros = 100'000'000;
    // Time between two laps of a driver, and between two drivers in a lap.
    static constexpr int64_t kLapMicros = 20'000'000;
    static constexpr int64_t kGapMicros = 500'000;

    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        mdi.show();
        StartCore();
        ASSERT_FALSE(HasFatalFailure());
        // The office printer is set up, so the end of a heat offers its page
        // for printing.
        ASSERT_GE(app->Printers().AddPrinter(QStringLiteral("Office")), 0);
        device_ = std::make_unique<TTcpSimulator>();
        ASSERT_GT(device_->Port(), 0);
        realClock_.start();
        AmbRc3SimAnswerTimeRequests(*device_, [this] { return DeviceMicros(); });

        // The event: ten drivers in one qualifying group; finals by level,
        // six drivers directly in the main final, two moving up out of the
        // 1/2 final.
        TStoredEventOptions options;
        options.drivers = 10;
        options.qualyStartMode = 1;
        options.halfFinalLetters = QStringLiteral("A");
        options.directEntriesMain = 6;
        options.directEntriesHalf = 4;
        options.moveUpsIntoMain = 2;
        options.offTimeMs = 500;
        ASSERT_NO_THROW(keys_ = StoreEvent(*core->Engine(), options));
        core->MasterData()->LoadAll();

        // The AMBrc3 entry on TCP becomes the active decoder, as the
        // interface settings make it.
        ASSERT_NO_FATAL_FAILURE(UseAmbRc3OnTcp(*core, device_->Port()));
        TCore_DecoderManager &decoders = *core->DecoderManager();
        ASSERT_TRUE(WaitUntil([&] { return device_->Connections() >= 1; })) << "the decoder never connected";
        ASSERT_TRUE(WaitUntil([&] { return decoders.ActiveDecoder() && decoders.ActiveDecoder()->IsOnline(); }));
    }

    void TearDown() override
    {
        answers_.reset();
        if (core && core->DecoderManager())
            core->DecoderManager()->FreeDecoder();
        AppFixture::TearDown();
        device_.reset();
    }

    TCore_RaceManager &Race() const { return *core->RaceManager(); }
    TQOR_Section *Section() const
    {
        return Race().GetSectionManager().GetSectionCount() > 0 ? Race().GetSectionManager().GetSection(0) : nullptr;
    }

    // Hands the close messages of the dialogs to the application object,
    // as the main window does.
    void DeliverCloseMessages() { QCoreApplication::sendPostedEvents(&receiver); }

    // Loads the stored event through the event loader dialog: its row
    // chosen, then Load (or Reload for the open event).
    void LoadThroughDialog(const char *button)
    {
        app->ShowLoadRace();
        auto *loader = dynamic_cast<TFlow_LoadRace *>(app->FindDialog(typeid(TFlow_LoadRace)));
        ASSERT_NE(loader, nullptr);
        ASSERT_NE(loader->Form(), nullptr);
        QTableView *grid = ControlOf<QTableView>(*loader->Form(), "cxEventTable");
        ASSERT_NE(grid, nullptr);
        bool found = false;
        for (int row = 0; row < grid->model()->rowCount() && !found; ++row) {
            if (grid->model()->index(row, TFlow_LoadRace::ColKey).data().toString() == QString::number(keys_.event)) {
                grid->selectionModel()->setCurrentIndex(grid->model()->index(row, TFlow_LoadRace::ColEvent),
                                                        QItemSelectionModel::ClearAndSelect
                                                            | QItemSelectionModel::Rows);
                found = true;
            }
        }
        ASSERT_TRUE(found) << "the event is not in the loader's grid";
        auto *load = ControlOf<QPushButton>(*loader->Form(), button);
        ASSERT_NE(load, nullptr);
        ASSERT_TRUE(load->isEnabled()) << button;
        load->click();
        // The load runs from a queued request; the dialog closes after it.
        ASSERT_TRUE(WaitUntil([&] {
            DeliverCloseMessages();
            return app->FindDialog(typeid(TFlow_LoadRace)) == nullptr;
        }));
        ASSERT_TRUE(Race().IsEventLoaded());
        ASSERT_EQ(Race().GetCurrentEvent().GetKey(), keys_.event);
        ASSERT_NE(Section(), nullptr);
        ASSERT_EQ(Section()->GetKey(), keys_.section);
    }

    // Picks the section in the window's section box and the heat by
    // clicking its node in the heat tree.
    void PickSectionAndHeat(TFlow_BaseRace &window, const TQOR_Heat *heat)
    {
        TGUI_RaceDlg &form = *window.Form();
        auto *sections = ControlOf<QComboBox>(form, "cbActiveSection");
        ASSERT_NE(sections, nullptr);
        int index = -1;
        for (int i = 0; i < sections->count(); ++i) {
            if (sections->itemData(i, Qt::UserRole).toUInt() == keys_.section)
                index = i;
        }
        ASSERT_GE(index, 0) << "the section is not offered";
        sections->setCurrentIndex(index);
        ASSERT_EQ(window.GetCurrentSection(), Section());
        ClickHeat(window, heat);
    }
    void ClickHeat(TFlow_BaseRace &window, const TQOR_Heat *heat)
    {
        auto *tree = ControlOf<QTreeWidget>(*window.Form(), "tvRaceOverview");
        ASSERT_NE(tree, nullptr);
        QTreeWidgetItem *node = NodeOf(tree, heat);
        ASSERT_NE(node, nullptr) << "no node of the heat";
        tree->setCurrentItem(node);
        emit tree->itemClicked(node, 0);
        ASSERT_EQ(window.GetCurrentHeat(), heat);
    }

    // Presses Start and waits until the heat runs with the decoder's clock
    // taken as its start.
    void StartHeat(TFlow_BaseRace &window)
    {
        auto *start = ControlOf<QPushButton>(*window.Form(), "btnStartRace");
        ASSERT_NE(start, nullptr);
        ASSERT_TRUE(start->isVisible()) << "Start is hidden";
        ASSERT_TRUE(start->isEnabled()) << "Start is disabled";
        emit start->pressed();
        ASSERT_TRUE(WaitUntil([&] { return Race().GetRaceState() == TRaceState::rsStarted; }))
            << "the heat did not start; state " << int(Race().GetRaceState());
        // The device answered this start's time request (the offset of the
        // heat before may read the same).
        ASSERT_TRUE(WaitUntil([&] {
            const TBase_Decoder *decoder = core->DecoderManager()->ActiveDecoder();
            return decoder && !decoder->RaceStartPending()
                   && core->DecoderManager()->GetDecoderOffset() == kStartMicros / 1000;
        }));
    }

    // A driver's lock time (the track's minimum lap time, 500 ms here) runs
    // on the program's clock from the moment the program took his last
    // passing, not from the moment the device sent it: on a loaded machine
    // the decoder thread and the main thread may take a lap's passings late,
    // and the next lap's, sent right after, would then fall inside it and
    // not count. So the next lap's passings wait until the group's stored
    // passings reach the count, then twice the lock time, the main thread's
    // events running (its lock timers fire).
    void PastLockTime(uint32_t group, int storedPassings)
    {
        const QString sql = QStringLiteral("SELECT count(*) FROM laps WHERE group_id = %1").arg(group);
        int stored = 0;
        const bool taken = WaitUntil([&] {
            stored = Rows(sql)[0][0].toInt();
            return stored >= storedPassings;
        });
        ASSERT_TRUE(taken) << "the program took " << stored << " of " << storedPassings << " passings";
        WaitUntil([] { return false; }, 1000);
    }

    // The device sends a passing of the transponder at that clock.
    void Pass(const QString &transponder, int64_t micros)
    {
        TAmbRc3SimPassing passing;
        passing.Number = ++passingNumber_;
        passing.Transponder = transponder.toUInt();
        passing.RtcMicros = micros;
        deviceClock.DeviceReads(micros);
        ASSERT_TRUE(device_->Play(AmbRc3SimPassingFrame(passing)));
    }

    // The grid's laps by transponder (10 rows expected at most).
    static std::map<QString, int> GridLaps(TFlow_BaseRace &window)
    {
        std::map<QString, int> laps;
        const QAbstractItemModel *model = window.Form()->cxRaceTable->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString transponder =
                model->index(row, int(TGridColumn::Transponder)).data().toString().trimmed();
            laps[transponder] = model->index(row, int(TGridColumn::Rounds)).data().toInt();
        }
        return laps;
    }

    // The grid's laps and the stored laps, for a failure's message.
    std::string Describe(const std::map<QString, int> &grid)
    {
        QString text = QStringLiteral("state %1; grid").arg(int(Race().GetRaceState()));
        for (const auto &[transponder, laps] : grid)
            text += QStringLiteral(" %1:%2").arg(transponder).arg(laps);
        // With each driver's lap numbers: a passing the program did not
        // count (inside the lock time) repeats the number before it.
        text += QStringLiteral("; stored laps");
        for (const auto &row : Rows(QStringLiteral("SELECT tx_nr, count(*), group_concat(lap_nr) FROM laps "
                                                   "GROUP BY tx_nr")))
            text += QStringLiteral(" %1:%2(%3)").arg(row[0], row[1], row[2]);
        text += QStringLiteral("; laps of the first");
        for (const auto &row : Rows(QStringLiteral("SELECT lap_nr, lap_classify, l_time, l_time_abs, decoder_time, "
                                                   "group_id, h_nr FROM laps WHERE tx_nr = '%1'")
                                        .arg(keys_.transponders[0])))
            text += QStringLiteral(" [%1]").arg(QStringList(row.begin(), row.end()).join(QLatin1Char(',')));
        return text.toStdString();
    }

    // Finishes the running heat by Done, answering the question yes (and
    // closing any other window finishing opens, the heat report's).
    void FinishByDone(TFlow_BaseRace &window)
    {
        answers_ = std::make_unique<TMessageBoxAnswers>();
        answers_->Next.push_back(mrYes);
        answers_->AnswerOther = [this](QWidget *shown) {
            auto *dialog = qobject_cast<QDialog *>(shown);
            if (!dialog || dynamic_cast<TGUI_MessageDlg *>(shown))
                return false;
            otherWindows_ << dialog->windowTitle();
            dialog->reject();
            return true;
        };
        auto *done = ControlOf<QPushButton>(*window.Form(), "btnRaceDone");
        ASSERT_NE(done, nullptr);
        ASSERT_TRUE(done->isEnabled());
        // The heat's page is offered in the print dialog, which waits while
        // the click is handled; the test closes it.
        bool printOffered = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] { printOffered = ClosePrintDialogs() || printOffered; });
        closer.start(20);
        done->click();
        ASSERT_TRUE(WaitUntil([&] { return Race().GetRaceState() != TRaceState::rsStarted && !window.IsFinishing(); }));
        closer.stop();
        EXPECT_TRUE(printOffered) << "the heat report was not offered for printing";
        ASSERT_FALSE(answers_->Shown.empty()) << "Done did not ask";
        EXPECT_EQ(answers_->Shown.front().Buttons, 2) << answers_->Shown.front().Text.toStdString();
    }

    // Closes the open print dialogs by their Close button; true when there
    // was one.
    static bool ClosePrintDialogs()
    {
        bool closed = false;
        const QList<QWidget *> widgets = QApplication::allWidgets();
        for (QWidget *widget : widgets) {
            if (widget->objectName() != QStringLiteral("TGUI_PrintDialogDlg") || !widget->isVisible())
                continue;
            if (auto *close = widget->findChild<QPushButton *>(QStringLiteral("btnClose"))) {
                close->click();
                closed = true;
            }
        }
        return closed;
    }

    // Confirms the heat by its menu action.
    void Confirm(TFlow_BaseRace &window, const TQOR_Heat *heat)
    {
        ClickHeat(window, heat);
        QAction *confirm = window.Form()->actConfirmHeat;
        ASSERT_EQ(confirm->objectName(), QStringLiteral("actConfirmHeat"));
        ASSERT_TRUE(confirm->isEnabled()) << "Confirm is not offered for the finished heat";
        confirm->trigger();
        QCoreApplication::processEvents();
    }

    // Rows of the query (one integer or text per column).
    std::vector<std::vector<QString>> Rows(const QString &sql) { return QueryRows(*core->Engine(), sql); }

    // Qualifying heat 1: four passings per driver, in lap order, each lap
    // 20 s, the drivers half a second apart. Under group start the first
    // crossing opens lap 1 (the track counts no first lap): three laps each.
    static constexpr int kQualyPassings = 4;
    void DriveQualyHeat()
    {
        for (int lap = 1; lap <= kQualyPassings; ++lap) {
            ASSERT_NO_FATAL_FAILURE(PastLockTime(keys_.qualyGroup, (lap - 1) * 10));
            for (int d = 0; d < 10; ++d)
                Pass(keys_.transponders[d], kStartMicros + lap * kLapMicros + d * kGapMicros);
        }
    }

    // The main final of drivers 1 to 6 and a 1/2 final of drivers 7 to 10,
    // stored, then the event loaded again; the groups as loaded.
    void StoreAndLoadFinals(TStoredFinalGroup &mainFinal, TStoredFinalGroup &halfFinal, TQOR_Group *&mainGroup,
                            TQOR_Group *&halfGroup)
    {
        const std::vector<uint32_t> &r = keys_.registrations;
        mainFinal = StoreFinalGroup(*core->Engine(), keys_, 1, 0, {r[0], r[1], r[2], r[3], r[4], r[5]});
        halfFinal = StoreFinalGroup(*core->Engine(), keys_, 2, 0, {r[6], r[7], r[8], r[9]});
        ASSERT_NO_FATAL_FAILURE(LoadThroughDialog("btnReload"));
        mainGroup = FinalGroup(mainFinal.group);
        halfGroup = FinalGroup(halfFinal.group);
        ASSERT_NE(mainGroup, nullptr);
        ASSERT_NE(halfGroup, nullptr);
    }
    TQOR_Group *FinalGroup(uint32_t key) const
    {
        TRace_FinalManager &finals = Section()->GetFinalManager();
        for (int g = 0; g < finals.GetGroupCount(); ++g) {
            if (finals.GetGroup(g)->GetKey() == key)
                return finals.GetGroup(g);
        }
        return nullptr;
    }

    // The 1/2 final: drivers 7 to 10 four passings each (three laps), then
    // drivers 10 and 9 a fifth one, driver 10 ahead.
    void DriveHalfFinal(uint32_t group)
    {
        for (int lap = 1; lap <= 4; ++lap) {
            ASSERT_NO_FATAL_FAILURE(PastLockTime(group, (lap - 1) * 4));
            for (int d = 6; d < 10; ++d)
                Pass(keys_.transponders[d], kStartMicros + lap * kLapMicros + d * kGapMicros);
        }
        ASSERT_NO_FATAL_FAILURE(PastLockTime(group, 16));
        Pass(keys_.transponders[9], kStartMicros + 5 * kLapMicros - 3 * kGapMicros);
        Pass(keys_.transponders[8], kStartMicros + 5 * kLapMicros + 3 * kGapMicros);
    }
    bool HalfFinalFilled(TFlow_BaseRace &window, std::map<QString, int> &grid)
    {
        return WaitUntil([&] {
            grid = GridLaps(window);
            return grid.size() == 4 && grid[keys_.transponders[9]] == 4 && grid[keys_.transponders[8]] == 4
                   && grid[keys_.transponders[7]] == 3 && grid[keys_.transponders[6]] == 3;
        });
    }

    // The device's clock: deviceMicros_ as the test sets it, or once the
    // device was booted (RunDeviceClock) the real time since its boot.
    int64_t DeviceMicros()
    {
        const int64_t boot = deviceBootMs_.load();
        const int64_t micros = boot == kNoBoot ? deviceMicros_.load() : (realClock_.elapsed() - boot) * 1000;
        deviceClock.DeviceReads(micros);
        return micros;
    }
    // From now on the device's clock runs with the real one, reading micros
    // now.
    void RunDeviceClock(int64_t micros) { deviceBootMs_ = realClock_.elapsed() - micros / 1000; }

    static constexpr int64_t kNoBoot = std::numeric_limits<int64_t>::min();
    TStoredEventKeys keys_;
    std::atomic<int64_t> deviceMicros_{kStartMicros};
    QElapsedTimer realClock_;
    std::atomic<int64_t> deviceBootMs_{kNoBoot};
    std::unique_ptr<TTcpSimulator> device_;
    std::unique_ptr<TMessageBoxAnswers> answers_;
    QStringList otherWindows_;
    uint32_t passingNumber_ = 0;
};

TEST_F(RaceHeatEndToEndTest, QualifyingHeatFromDecoderPassingsThenFinalWithMoveUp)
{
    // ---- Qualifying: heat 1 of the group, run by passings -------------------------
    ASSERT_NO_FATAL_FAILURE(LoadThroughDialog("btnLoad"));
    TQOR_Group *qualy = Section()->GetGroupManager(TGroupType::gtQualy)->GetGroup(0);
    ASSERT_NE(qualy, nullptr);
    ASSERT_EQ(qualy->GetKey(), keys_.qualyGroup);
    ASSERT_EQ(qualy->GetParticipantCount(), 10);
    ASSERT_GE(qualy->GetQualyHeats().Count(), 2);
    TQOR_Heat *heat1 = qualy->GetQualyHeats().Get(0);

    app->ShowQualyRace();
    auto *qualyWindow = dynamic_cast<TFlow_QualyRace *>(app->FindDialog(typeid(TFlow_QualyRace)));
    ASSERT_NE(qualyWindow, nullptr);
    ASSERT_NE(qualyWindow->Form(), nullptr);
    ASSERT_NO_FATAL_FAILURE(PickSectionAndHeat(*qualyWindow, heat1));
    ASSERT_NO_FATAL_FAILURE(StartHeat(*qualyWindow));

    constexpr int kPassings = kQualyPassings;
    constexpr int kLaps = kPassings - 1;
    ASSERT_NO_FATAL_FAILURE(DriveQualyHeat());
    std::map<QString, int> grid;
    const bool filled = WaitUntil([&] {
        grid = GridLaps(*qualyWindow);
        if (grid.size() != 10)
            return false;
        return std::all_of(grid.begin(), grid.end(), [](const auto &row) { return row.second >= kLaps; });
    });
    ASSERT_TRUE(filled) << "the grid never showed every lap: " << Describe(grid);
    EXPECT_EQ(qualyWindow->Form()->cxRaceTable->model()->rowCount(), 10);
    for (const QString &transponder : keys_.transponders)
        EXPECT_EQ(grid[transponder], kLaps) << transponder.toStdString();

    ASSERT_NO_FATAL_FAILURE(FinishByDone(*qualyWindow));
    ASSERT_NO_FATAL_FAILURE(Confirm(*qualyWindow, heat1));

    // Stored: every passing of every driver a lap of heat 1 of the group.
    const auto laps = Rows(QStringLiteral("SELECT tx_nr, count(*) FROM laps WHERE group_id = %1 AND h_nr = 1 "
                                          "GROUP BY tx_nr ORDER BY tx_nr")
                               .arg(keys_.qualyGroup));
    ASSERT_EQ(laps.size(), 10u);
    for (size_t d = 0; d < laps.size(); ++d) {
        EXPECT_EQ(laps[d][0], keys_.transponders[int(d)]);
        EXPECT_EQ(laps[d][1].toInt(), kPassings) << laps[d][0].toStdString();
    }
    // One result per seat with the laps the grid showed.
    const auto results = Rows(
        QStringLiteral("SELECT pilot_id, r_laps FROM results WHERE group_id = %1 AND h_nr = 1 AND is_training = 0 "
                       "ORDER BY pilot_id")
            .arg(keys_.qualyGroup));
    ASSERT_EQ(results.size(), 10u);
    for (size_t d = 0; d < results.size(); ++d) {
        EXPECT_EQ(results[d][0].toUInt(), keys_.qualySeats[d]);
        EXPECT_EQ(results[d][1].toInt(), grid[keys_.transponders[int(d)]]);
    }
    // Heat 1 started and confirmed, heat 2 untouched.
    const auto flags = Rows(QStringLiteral("SELECT h_nr, started, confirmed, running FROM heat_data "
                                           "WHERE group_id = %1 AND is_training = 0 ORDER BY h_nr")
                                .arg(keys_.qualyGroup));
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0], (std::vector<QString>{"1", "1", "1", "0"}));
    EXPECT_EQ(flags[1], (std::vector<QString>{"2", "0", "0", "0"}));
    EXPECT_TRUE(heat1->GetHeatData()->IsStarted());
    EXPECT_TRUE(heat1->GetHeatData()->IsConfirmed());

    // ---- Finals: the main final and a 1/2 final, stored and loaded again ----------
    qualyWindow->Form()->FormWindow()->close();
    ASSERT_TRUE(WaitUntil([&] {
        DeliverCloseMessages();
        return app->FindDialog(typeid(TFlow_QualyRace)) == nullptr;
    }));
    const std::vector<uint32_t> &r = keys_.registrations;
    TStoredFinalGroup mainFinal;
    TStoredFinalGroup halfFinal;
    TQOR_Group *mainGroup = nullptr;
    TQOR_Group *halfGroup = nullptr;
    ASSERT_NO_FATAL_FAILURE(StoreAndLoadFinals(mainFinal, halfFinal, mainGroup, halfGroup));
    ASSERT_EQ(mainGroup->GetParticipantCount(), 6);
    ASSERT_EQ(halfGroup->GetParticipantCount(), 4);
    ASSERT_GE(halfGroup->GetFinalHeats().Count(), 1);
    TQOR_Heat *halfHeat = halfGroup->GetFinalHeats().Get(0);

    ASSERT_NE(Section()->GetRule()->GetFinalScheme(), nullptr);
    ASSERT_EQ(Section()->GetRule()->GetFinalScheme()->GetMoveUpCount(2), 2);
    ASSERT_EQ(Section()->GetRule()->GetFinalScheme()->GetMoveUpBetterCount(2), 0);
    app->ShowFinalRace();
    auto *finalWindow = dynamic_cast<TFlow_FinalRace *>(app->FindDialog(typeid(TFlow_FinalRace)));
    ASSERT_NE(finalWindow, nullptr);
    ASSERT_NE(finalWindow->Form(), nullptr);
    ASSERT_NO_FATAL_FAILURE(PickSectionAndHeat(*finalWindow, halfHeat));
    deviceMicros_ = kStartMicros;
    ASSERT_NO_FATAL_FAILURE(StartHeat(*finalWindow));

    ASSERT_NO_FATAL_FAILURE(DriveHalfFinal(halfFinal.group));
    ASSERT_TRUE(HalfFinalFilled(*finalWindow, grid)) << "the final's grid never showed every lap: " << Describe(grid);

    ASSERT_NO_FATAL_FAILURE(FinishByDone(*finalWindow));
    EXPECT_EQ(mainGroup->GetParticipantCount(), 6) << "moved up before the heat was confirmed";
    ASSERT_NO_FATAL_FAILURE(Confirm(*finalWindow, halfHeat));
    EXPECT_TRUE(halfHeat->GetHeatData()->IsConfirmed());

    // The two best of the 1/2 final now drive the main final too.
    std::set<uint32_t> inMain;
    for (int i = 0; i < mainGroup->GetParticipantCount(); ++i)
        inMain.insert(mainGroup->GetParticipant(i)->GetKey());
    EXPECT_EQ(inMain, (std::set<uint32_t>{r[0], r[1], r[2], r[3], r[4], r[5], r[8], r[9]}));
    std::set<uint32_t> stored;
    for (const auto &row : Rows(QStringLiteral("SELECT pilot_id FROM pilot WHERE group_id = %1 AND group_type = 2")
                                    .arg(mainFinal.group)))
        stored.insert(row[0].toUInt());
    EXPECT_EQ(stored, inMain);
    const auto halfFlags = Rows(
        QStringLiteral("SELECT started, confirmed FROM heat_data WHERE group_id = %1 AND h_nr = 1 AND is_training = 0")
            .arg(halfFinal.group));
    ASSERT_EQ(halfFlags.size(), 1u);
    EXPECT_EQ(halfFlags[0], (std::vector<QString>{"1", "1"}));
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM laps WHERE group_id = %1").arg(halfFinal.group))[0][0].toInt(),
              18);
}

// The device restarts in the middle of a qualifying heat (a power cut at
// the track): the connection drops, the device comes back a few seconds
// later with its clock started again near 0, and the program connects
// again. Three drivers drive laps of their own length on the device's
// clock, which runs with the real one. Only the passings sent while the
// device was away are missing: every lap counted is longer than 0, each
// driver's first lap after the outage spans it, and laps, best laps and
// total times are those of the passings the device sent, as the heat
// clock ran on (within a few milliseconds of the machine's timing).
TEST_F(RaceHeatEndToEndTest, ADeviceRestartInAHeatCostsOnlyThePassingsSentWhileItWasAway)
{
    ASSERT_NO_FATAL_FAILURE(LoadThroughDialog("btnLoad"));
    TQOR_Group *qualy = Section()->GetGroupManager(TGroupType::gtQualy)->GetGroup(0);
    ASSERT_NE(qualy, nullptr);
    TQOR_Heat *heat1 = qualy->GetQualyHeats().Get(0);
    app->ShowQualyRace();
    auto *qualyWindow = dynamic_cast<TFlow_QualyRace *>(app->FindDialog(typeid(TFlow_QualyRace)));
    ASSERT_NE(qualyWindow, nullptr);
    ASSERT_NO_FATAL_FAILURE(PickSectionAndHeat(*qualyWindow, heat1));
    // The device's clock runs from here on; the heat starts at the time it
    // answers, and the heat clock runs with the real one from there.
    TCore_DecoderManager &decoders = *core->DecoderManager();
    RunDeviceClock(kStartMicros);
    const int64_t bootMs = deviceBootMs_.load();
    const int64_t connectedOffset = decoders.GetDecoderOffset();
    auto *start = ControlOf<QPushButton>(*qualyWindow->Form(), "btnStartRace");
    ASSERT_NE(start, nullptr);
    emit start->pressed();
    ASSERT_TRUE(WaitUntil([&] {
        return Race().GetRaceState() == TRaceState::rsStarted && decoders.GetDecoderOffset() != connectedOffset;
    }));
    const int64_t raceStartMs = decoders.GetDecoderOffset();
    const auto heatNow = [&] { return realClock_.elapsed() - bootMs - raceStartMs; };

    // The crossings of drivers 1 to 3 on the heat clock.
    std::vector<std::pair<int64_t, int>> crossings;
    for (int d = 0; d < 3; ++d) {
        for (int64_t at = 1000 + 300 * d; at < 17000; at += 1800 + 250 * d)
            crossings.emplace_back(at, d);
    }
    std::sort(crossings.begin(), crossings.end());
    constexpr int64_t kAwayAtMs = 6000;
    constexpr int64_t kBackAtMs = 7500;
    // What the device sent: per driver the heat-clock times of its passings.
    std::map<int, std::vector<int64_t>> sent;
    int sentCount = 0;
    bool away = false, back = false;
    for (const auto &[at, d] : crossings) {
        if (!away && at >= kAwayAtMs) {
            // The power goes: the connection drops.
            away = true;
            ASSERT_TRUE(WaitUntil([&] { return heatNow() >= kAwayAtMs; }));
            ASSERT_TRUE(device_->Unplug());
            ASSERT_TRUE(WaitUntil([&] { return decoders.ActiveDecoder()->IsLinkDown(); }));
            ASSERT_TRUE(WaitUntil([&] { return heatNow() >= kBackAtMs; }));
            // Back, its clock started again a second ago.
            RunDeviceClock(1'000'000);
            ASSERT_TRUE(device_->Plug());
            ASSERT_TRUE(WaitUntil([&] { return device_->Connections() >= 2; }));
            ASSERT_TRUE(WaitUntil([&] {
                return decoders.ActiveDecoder()->IsOnline() && !decoders.ActiveDecoder()->IsAwaitingDeviceClock();
            }));
            back = true;
        }
        if (away && back && at < heatNow())
            continue;  // sent while the device was away: lost
        ASSERT_TRUE(WaitUntil([&] { return heatNow() >= at; }));
        const int64_t now = heatNow();
        Pass(keys_.transponders[d], DeviceMicros());
        sent[d].push_back(now);
        ++sentCount;
    }
    ASSERT_TRUE(back);
    ASSERT_NO_FATAL_FAILURE(PastLockTime(keys_.qualyGroup, sentCount));
    ASSERT_NO_FATAL_FAILURE(FinishByDone(*qualyWindow));

    // Lap times of at most a few milliseconds off: the machine's timing.
    constexpr int64_t kSlackMs = 60;
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(keys_.transponders[d].toStdString());
        const std::vector<int64_t> &times = sent[d];
        ASSERT_GE(times.size(), 4u);
        // Under group start without the first lap counted, the first
        // crossing opens lap 1.
        std::vector<int64_t> expected;
        for (size_t i = 1; i < times.size(); ++i)
            expected.push_back(times[i] - times[i - 1]);
        const auto stored = Rows(QStringLiteral("SELECT l_time FROM laps WHERE group_id = %1 AND h_nr = 1 "
                                                "AND tx_nr = '%2' AND valid_lap = 1 ORDER BY lap_nr")
                                     .arg(keys_.qualyGroup)
                                     .arg(keys_.transponders[d]));
        ASSERT_EQ(stored.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_GT(stored[i][0].toLongLong(), 0) << "lap " << i + 1;
            EXPECT_NEAR(stored[i][0].toLongLong(), expected[i], kSlackMs) << "lap " << i + 1;
        }
        const auto result = Rows(QStringLiteral("SELECT r_laps, r_besttime, r_endtime FROM results "
                                                "WHERE group_id = %1 AND h_nr = 1 AND is_training = 0 "
                                                "AND pilot_id = %2")
                                     .arg(keys_.qualyGroup)
                                     .arg(keys_.qualySeats[d]));
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0][0].toInt(), int(expected.size()));
        EXPECT_NEAR(result[0][1].toLongLong(), *std::min_element(expected.begin(), expected.end()), kSlackMs);
        EXPECT_NEAR(result[0][2].toLongLong(), times.back(), kSlackMs);
    }
    // No lap of 0 ms anywhere in the heat.
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM laps WHERE group_id = %1 AND valid_lap = 1 AND l_time <= 0")
                       .arg(keys_.qualyGroup))[0][0]
                  .toInt(),
              0);
}

// A heat page as written, from the line after the event's date on: the
// lines before hold nothing of the heat.
QString PageAfterDateLine(const QString &file, const QString &eventDate)
{
    QString text;
    if (!TextCodec::ReadTextFile(file, text))
        return QStringLiteral("(unreadable: %1)").arg(file);
    const qsizetype date = text.indexOf(eventDate);
    if (eventDate.isEmpty() || date < 0)
        return QStringLiteral("(no date line in %1)").arg(file);
    const qsizetype lineEnd = text.indexOf(u'\n', date);
    return lineEnd < 0 ? QString() : text.mid(lineEnd + 1);
}

// The first line where two pages part, for a failure's message.
std::string FirstDifference(const QString &live, const QString &rebuilt)
{
    const QStringList a = live.split(u'\n');
    const QStringList b = rebuilt.split(u'\n');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QString left = i < a.size() ? a[i].trimmed() : QStringLiteral("(end)");
        const QString right = i < b.size() ? b[i].trimmed() : QStringLiteral("(end)");
        if (left != right)
            return QStringLiteral("line %1 after the date line:\n  live:    %2\n  rebuilt: %3")
                .arg(i + 1)
                .arg(left, right)
                .toStdString();
    }
    return "the same lines, other bytes";
}

TEST_F(RaceHeatEndToEndTest, RebuiltHeatPagesEqualThePagesWrittenWhenTheHeatsEnded)
{
    // Every heat runs live from the device's passings and its page is
    // written when it is finished and again when it is confirmed: a
    // qualifying heat, a 1/2 final whose two best move up into the main
    // final (seated 7 and 8 there, 3 and 4 in the 1/2 final), and the main
    // final, finished in the reverse of its grid order. The event is loaded
    // again (the organiser rebuilds another day) and every report rebuilt:
    // each heat page must be the page written live, grid numbers, gaps and
    // lap-chart columns alike.
    TRace_ReportManager &reports = *core->ReportManager();
    ASSERT_NE(core->ReportLanguage(), nullptr);
    std::map<QString, QString> livePages;
    QString eventDate;
    // The page of the heat as it stands once the heat is confirmed.
    const auto keepLivePage = [&](const QString &file) {
        livePages[file] = PageAfterDateLine(file, eventDate);
        ASSERT_FALSE(livePages[file].startsWith(u'(')) << livePages[file].toStdString();
    };

    ASSERT_NO_FATAL_FAILURE(LoadThroughDialog("btnLoad"));
    eventDate = Race().GetCurrentEvent().GetDateText(core->ReportLanguage());
    ASSERT_FALSE(eventDate.isEmpty());
    TQOR_Group *qualy = Section()->GetGroupManager(TGroupType::gtQualy)->GetGroup(0);
    ASSERT_NE(qualy, nullptr);
    TQOR_Heat *qualyHeat = qualy->GetQualyHeats().Get(0);
    ASSERT_NE(qualyHeat, nullptr);
    app->ShowQualyRace();
    auto *qualyWindow = dynamic_cast<TFlow_QualyRace *>(app->FindDialog(typeid(TFlow_QualyRace)));
    ASSERT_NE(qualyWindow, nullptr);
    ASSERT_NO_FATAL_FAILURE(PickSectionAndHeat(*qualyWindow, qualyHeat));
    ASSERT_NO_FATAL_FAILURE(StartHeat(*qualyWindow));
    ASSERT_NO_FATAL_FAILURE(DriveQualyHeat());
    std::map<QString, int> grid;
    ASSERT_TRUE(WaitUntil([&] {
        grid = GridLaps(*qualyWindow);
        return grid.size() == 10 && std::all_of(grid.begin(), grid.end(), [](const auto &row) {
                   return row.second >= kQualyPassings - 1;
               });
    })) << "the grid never showed every lap: " << Describe(grid);
    ASSERT_NO_FATAL_FAILURE(FinishByDone(*qualyWindow));
    ASSERT_NO_FATAL_FAILURE(Confirm(*qualyWindow, qualyHeat));
    ASSERT_NO_FATAL_FAILURE(keepLivePage(reports.GetQualyHeatFileName(*Section(), *qualy, *qualyHeat)));
    qualyWindow->Form()->FormWindow()->close();
    ASSERT_TRUE(WaitUntil([&] {
        DeliverCloseMessages();
        return app->FindDialog(typeid(TFlow_QualyRace)) == nullptr;
    }));

    TStoredFinalGroup mainFinal;
    TStoredFinalGroup halfFinal;
    TQOR_Group *mainGroup = nullptr;
    TQOR_Group *halfGroup = nullptr;
    ASSERT_NO_FATAL_FAILURE(StoreAndLoadFinals(mainFinal, halfFinal, mainGroup, halfGroup));
    ASSERT_GE(halfGroup->GetFinalHeats().Count(), 1);
    ASSERT_GE(mainGroup->GetFinalHeats().Count(), 1);
    TQOR_Heat *halfHeat = halfGroup->GetFinalHeats().Get(0);
    TQOR_Heat *mainHeat = mainGroup->GetFinalHeats().Get(0);
    app->ShowFinalRace();
    auto *finalWindow = dynamic_cast<TFlow_FinalRace *>(app->FindDialog(typeid(TFlow_FinalRace)));
    ASSERT_NE(finalWindow, nullptr);
    ASSERT_NO_FATAL_FAILURE(PickSectionAndHeat(*finalWindow, halfHeat));
    ASSERT_NO_FATAL_FAILURE(StartHeat(*finalWindow));
    ASSERT_NO_FATAL_FAILURE(DriveHalfFinal(halfFinal.group));
    ASSERT_TRUE(HalfFinalFilled(*finalWindow, grid)) << "the 1/2 final's grid never showed every lap: "
                                                     << Describe(grid);
    ASSERT_NO_FATAL_FAILURE(FinishByDone(*finalWindow));
    ASSERT_NO_FATAL_FAILURE(Confirm(*finalWindow, halfHeat));
    ASSERT_NO_FATAL_FAILURE(keepLivePage(reports.GetFinalHeatFileName(*Section(), *halfGroup, *halfHeat)));

    // The main final: its six direct drivers and the two moved up, each
    // lap crossed in the reverse of the grid order.
    ASSERT_EQ(mainGroup->GetParticipantCount(), 8) << "nobody moved up";
    QStringList mainTransponders;
    for (int i = 0; i < mainGroup->GetParticipantCount(); ++i)
        mainTransponders << mainGroup->GetParticipant(i)->GetTransponder1();
    ASSERT_NO_FATAL_FAILURE(PickSectionAndHeat(*finalWindow, mainHeat));
    ASSERT_NO_FATAL_FAILURE(StartHeat(*finalWindow));
    const int seats = int(mainTransponders.size());
    for (int lap = 1; lap <= 4; ++lap) {
        ASSERT_NO_FATAL_FAILURE(PastLockTime(mainFinal.group, (lap - 1) * seats));
        for (int d = seats - 1; d >= 0; --d)
            Pass(mainTransponders[d], kStartMicros + lap * kLapMicros + (seats - 1 - d) * kGapMicros);
    }
    ASSERT_TRUE(WaitUntil([&] {
        grid = GridLaps(*finalWindow);
        return int(grid.size()) == seats
               && std::all_of(grid.begin(), grid.end(), [](const auto &row) { return row.second == 3; });
    })) << "the main final's grid never showed every lap: " << Describe(grid);
    ASSERT_NO_FATAL_FAILURE(FinishByDone(*finalWindow));
    ASSERT_NO_FATAL_FAILURE(Confirm(*finalWindow, mainHeat));
    ASSERT_NO_FATAL_FAILURE(keepLivePage(reports.GetFinalHeatFileName(*Section(), *mainGroup, *mainHeat)));
    finalWindow->Form()->FormWindow()->close();
    ASSERT_TRUE(WaitUntil([&] {
        DeliverCloseMessages();
        return app->FindDialog(typeid(TFlow_FinalRace)) == nullptr;
    }));

    ASSERT_EQ(livePages.size(), 3u);
    ASSERT_NO_FATAL_FAILURE(LoadThroughDialog("btnReload"));
    app->RebuildReports();

    for (const auto &[file, live] : livePages) {
        const QString rebuilt = PageAfterDateLine(file, eventDate);
        EXPECT_TRUE(rebuilt == live) << file.toStdString() << ": " << FirstDifference(live, rebuilt);
    }
}

} // namespace
