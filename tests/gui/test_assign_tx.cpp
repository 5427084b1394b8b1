// The transponder assignment over a real event: a qualifying group of three
// drivers whose heat counts the passings of a transponder nobody carries for
// a placeholder driver. Driven headless by the controls' names: which drivers
// it offers and how the filter picks one; what an assignment stores (only the
// laps of this heat change hands) and how the driver counts the transponder's
// next passing; a placeholder gone meanwhile; a save that fails; a race that
// starts while the dialog waits; Add driver in finals.

#include "RaceWindowFixture.h"
#include "race/OnlineRaceFixture.h"

#include "BoxAnswers.h"
#include "ChooserAnswers.h"
#include "DialogControls.h"
#include "FailingWrites.h"
#include "GridClicks.h"
#include "HangGuard.h"
#include "KeyPresses.h"
#include "StoredLaps.h"

#include "core/ListPage.h"
#include "core/MainWindowEvents.h"
#include "database/SqliteDb.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/AssignTx.h"
#include "gui/race/QualyRace.h"
#include "race/BaseRaceManager.h"
#include "race/FinalRaceManager.h"
#include "race/RaceManager.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/LiveResult.h"
#include "model/MasterData.h"
#include "model/Section.h"
#include "model/User.h"
#include "model/phases/ParticipantManager.h"
#include "model/UserAdds.h"
#include "race/RaceResults.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <functional>
#include <memory>

namespace {

const QString kUnknown = QStringLiteral("7777");

class AssignTxTest : public TRaceWindowFixture {
protected:
    // The heat of the group the passings count for; heat 1 otherwise.
    void RunHeat(int heat)
    {
        SelectHeat(*group_, TGroupType::gtQualy, heat);
        StartQualifyingHeat(300);
    }
    // A passing of the unknown transponder (car id 3) at ms on the heat clock;
    // the placeholder the race engine made for it.
    TQOR_UserAdds *UnknownPassing(uint32_t ms)
    {
        auto lap = Passing(kUnknown, ms);
        lap->SetCarId(3);
        race_->AddPassing(std::move(lap));
        const QList<TQOR_UserAdds *> placeholders = group_->GetPlaceholders();
        return placeholders.isEmpty() ? nullptr : placeholders.front();
    }

    // Runs the dialog for the placeholder; `act` works on its form while it
    // waits and must end it. A dialog still open after act (or never open)
    // is a failure; one that hangs is closed after HangGuardMs.
    bool Run(TQOR_UserAdds *placeholder, const std::function<void(TFlow_AssignTx &, TGUI_AssignTxDlg &)> &act,
             TQOR_Group *group = nullptr)
    {
        TFlow_AssignTx dialog(env_, mainWindow_.get(), *race_);
        bool acted = false;
        QTimer::singleShot(0, [&] {
            TGUI_AssignTxDlg *form = dialog.Form();
            if (!form->isVisible()) {
                ADD_FAILURE() << "no dialog open";
                return;
            }
            act(dialog, *form);
            acted = true;
            if (form->isVisible()) {
                ADD_FAILURE() << "the dialog is still open";
                form->reject();
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] { dialog.Form()->reject(); });
        watchdog.start(HangGuardMs);
        const bool result = dialog.Execute(Section().GetKey(), group ? group : group_, placeholder);
        EXPECT_TRUE(acted) << "the dialog never waited";
        return result;
    }

    // The qualifying window open on heat 1, the heat started and a passing
    // of the unknown transponder at 5 s: the placeholder made for it and its
    // row in the window's grid (-1 when either is missing).
    struct TPlaceholderRow {
        TFlow_QualyRace *window = nullptr;
        TQOR_UserAdds *placeholder = nullptr;
        int row = -1;
    };
    TPlaceholderRow WindowWithPlaceholder()
    {
        TPlaceholderRow made;
        auto &window = Open<TFlow_QualyRace>();
        made.window = &window;
        QTreeWidget *tree = window.Form()->tvRaceOverview;
        QTreeWidgetItem *node = nullptr;
        for (QTreeWidgetItemIterator it(tree); *it && !node; ++it)
            if (NodeObject<TQOR_Heat>(*it) == group_->GetQualyHeats().Get(0))
                node = *it;
        if (!node)
            return made;
        tree->setCurrentItem(node);
        window.SelectHeat(tree);
        StartQualifyingHeat(300);
        made.placeholder = UnknownPassing(5000);
        race_->RefreshRaceDisplay(true);
        const std::vector<TRace_GridRow> &rows = window.Form()->GridModel()->Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (made.placeholder && rows[i].driver == made.placeholder)
                made.row = int(i);
        return made;
    }

    static QLineEdit *Filter(TGUI_AssignTxDlg &form) { return ControlOf<QLineEdit>(form, "edtTools"); }
    static QTableView *Grid(TGUI_AssignTxDlg &form) { return ControlOf<QTableView>(form, "cxDriverTable"); }
    static QPushButton *Button(TGUI_AssignTxDlg &form, const char *name) { return ControlOf<QPushButton>(form, name); }

    // The pilot row a lap row is stored under; -1 for no such row.
    int PilotOfLap(uint32_t lapKey)
    {
        TSqliteStatement select = engine_->GetDatabase().Prepare(QStringLiteral("SELECT pilot_id FROM laps WHERE key = ?1"));
        select.BindInt(1, lapKey);
        return select.Step() ? int(select.ColumnInt(0)) : -1;
    }
    // How many laps of the group's heat 2 the pilot row holds.
    int HeatLapsOf(uint32_t pilotRow, int heat = 2)
    {
        TSqliteStatement select = engine_->GetDatabase().Prepare(
            QStringLiteral("SELECT count(*) FROM laps WHERE group_id = ?1 AND h_nr = ?2 AND pilot_id = ?3"));
        select.BindInt(1, group_->GetKey()).BindInt(2, heat).BindInt(3, pilotRow);
        return select.Step() ? int(select.ColumnInt(0)) : -1;
    }
    QString StoredTransponder1(const TQOR_UserAdds &driver)
    {
        TSqliteStatement select =
            engine_->GetDatabase().Prepare(QStringLiteral("SELECT transponder_id1 FROM user_adds WHERE key = ?1"));
        select.BindInt(1, driver.GetKey());
        return select.Step() ? select.ColumnText(0) : QStringLiteral("<no row>");
    }
};

// ---- Candidates and filter -----------------------------------------------------------

TEST_F(AssignTxTest, OffersTheGroupsDriversWithoutTransponderAndTheFilterPicksTheOneLeft)
{
    RunHeat(1);
    race_->AddPassing(Passing(1, 4000)); // driver 1 drives with his transponder
    TQOR_UserAdds *placeholder = UnknownPassing(5000);
    ASSERT_NE(placeholder, nullptr);

    const bool assigned = Run(placeholder, [&](TFlow_AssignTx &dialog, TGUI_AssignTxDlg &form) {
        EXPECT_EQ(dialog.Candidates(), (QList<TQOR_UserAdds *>{drivers_[1], drivers_[2]}));
        EXPECT_EQ(ColumnTexts(Grid(form), 0), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
        EXPECT_EQ(ColumnTexts(Grid(form), 1), (QStringList{QStringLiteral("Racer 2"), QStringLiteral("Racer 3")}))
            << "display names";
        EXPECT_EQ(ColumnTexts(Grid(form), 2), (QStringList{QStringLiteral("1002/0"), QStringLiteral("1003/0")}));
        EXPECT_FALSE(Button(form, "btnOk")->isEnabled()) << "no row has the focus yet";
        EXPECT_TRUE(form.windowTitle().contains(kUnknown)) << form.windowTitle().toStdString();

        // Two rows match "Racer": none is chosen; "3" leaves one, which is.
        Filter(form)->setText(QStringLiteral("racer"));
        EXPECT_EQ(dialog.FilteredCandidates().size(), 2);
        EXPECT_EQ(dialog.Selected(), nullptr);
        EXPECT_FALSE(Button(form, "btnOk")->isEnabled());
        Filter(form)->setText(QStringLiteral("3"));
        EXPECT_EQ(dialog.FilteredCandidates(), QList<TQOR_UserAdds *>{drivers_[2]});
        EXPECT_EQ(dialog.Selected(), drivers_[2]);
        EXPECT_TRUE(Button(form, "btnOk")->isEnabled());
        EXPECT_EQ(Grid(form)->currentIndex().row(), 0);
        // Nobody matches: nothing to press.
        Filter(form)->setText(QStringLiteral("nobody"));
        EXPECT_TRUE(dialog.FilteredCandidates().isEmpty());
        EXPECT_FALSE(Button(form, "btnOk")->isEnabled());

        Button(form, "btnCancel")->click();
    });

    EXPECT_FALSE(assigned);
    EXPECT_TRUE(group_->ContainsParticipant(placeholder)) << "Cancel changes nothing";
    EXPECT_EQ(drivers_[2]->GetTransponder1(), Transponder(3));
}

// The driver chosen is the row highlighted alone, never the current row
// instead: a Ctrl+click that takes the row out leaves the current row on it,
// unmarked, and OK (and Enter, which presses it) does nothing then. Checked
// by key on the stored registrations: only the driver highlighted at the
// end carries the transponder.
TEST_F(AssignTxTest, TheHighlightedDriverIsTheChoiceNotTheCurrentRow)
{
    RunHeat(1);
    race_->AddPassing(Passing(1, 4000)); // driver 1 drives with his transponder
    TQOR_UserAdds *placeholder = UnknownPassing(5000);
    ASSERT_NE(placeholder, nullptr);
    const QString racer2 = StoredTransponder1(*drivers_[1]);
    const QString racer3 = StoredTransponder1(*drivers_[2]);

    const bool assigned = Run(placeholder, [&](TFlow_AssignTx &dialog, TGUI_AssignTxDlg &form) {
        QTableView *grid = Grid(form);
        QPushButton *ok = Button(form, "btnOk");
        ASSERT_EQ(ColumnTexts(grid, 1), (QStringList{QStringLiteral("Racer 2"), QStringLiteral("Racer 3")}));
        grid->setFocus();
        // What the mouse did last, and what it leaves chosen (-1: none).
        struct TStep {
            const char *what;
            int row;
            Qt::KeyboardModifiers modifiers;
            int current;
            int chosen;
        };
        const TStep steps[] = {
            {"click Racer 2", 0, Qt::NoModifier, 0, 0},
            {"Ctrl+click Racer 2 out", 0, Qt::ControlModifier, 0, -1},
            {"Ctrl+click Racer 3 in", 1, Qt::ControlModifier, 1, 1},
            {"Ctrl+click Racer 3 out", 1, Qt::ControlModifier, 1, -1},
        };
        for (const TStep &step : steps) {
            SCOPED_TRACE(step.what);
            ClickRow(grid, step.row, 1, step.modifiers);
            ASSERT_EQ(grid->currentIndex().row(), step.current);
            EXPECT_EQ(SelectedRowsOf(grid), step.chosen < 0 ? QList<int>() : QList<int>{step.chosen});
            EXPECT_EQ(dialog.Selected(), step.chosen < 0 ? nullptr : drivers_[size_t(step.chosen + 1)]);
            EXPECT_EQ(ok->isEnabled(), step.chosen >= 0);
        }
        // None highlighted, the current row on Racer 3: Enter and OK hand
        // nothing over.
        PressKey(grid, Qt::Key_Return);
        ok->click();
        ASSERT_TRUE(form.isVisible()) << "a driver nobody highlighted took the transponder";

        // Racer 3 highlighted again: Enter presses OK for him.
        ClickRow(grid, 1, 1, Qt::ControlModifier);
        ASSERT_EQ(dialog.Selected(), drivers_[2]);
        PressKey(grid, Qt::Key_Return);
    });

    EXPECT_TRUE(assigned);
    EXPECT_EQ(StoredTransponder1(*drivers_[2]), kUnknown);
    EXPECT_EQ(StoredTransponder1(*drivers_[1]), racer2) << "Racer 2 was taken out before";
    EXPECT_NE(racer3, kUnknown);
    EXPECT_EQ(drivers_[1]->GetTransponder1(), Transponder(2));
}

TEST_F(AssignTxTest, AGroupOfPlaceholdersOnlyOffersNobody)
{
    RunHeat(1);
    for (int driver = 1; driver <= 3; ++driver)
        race_->AddPassing(Passing(driver, 1000 * driver));
    TQOR_UserAdds *placeholder = UnknownPassing(5000);
    ASSERT_NE(placeholder, nullptr);

    EXPECT_FALSE(Run(placeholder, [&](TFlow_AssignTx &dialog, TGUI_AssignTxDlg &form) {
        EXPECT_TRUE(dialog.Candidates().isEmpty());
        EXPECT_EQ(Grid(form)->model()->rowCount(), 0);
        EXPECT_FALSE(Button(form, "btnOk")->isEnabled());
        Button(form, "btnOk")->click(); // disabled: nothing happens
        EXPECT_TRUE(form.isVisible());
        form.close();                   // the close box assigns nothing
    }));
}

// ---- Assigning -------------------------------------------------------------------------

TEST_F(AssignTxTest, TheDriverTakesOverTheLapsOfThisHeatOnlyAndCountsTheNextPassing)
{
    TQOR_UserAdds *driver = drivers_[1];
    const uint32_t driverRow = driver->GetPilotKey(TGroupType::gtQualy);
    ASSERT_NE(driverRow, 0u);
    RunHeat(2);
    TQOR_UserAdds *placeholder = UnknownPassing(5000);
    ASSERT_NE(placeholder, nullptr);
    UnknownPassing(25000);
    UnknownPassing(45000);
    const uint32_t placeholderRow = placeholder->GetPilotKey(TGroupType::gtQualy);
    ASSERT_NE(placeholderRow, 0u);
    ASSERT_EQ(HeatLapsOf(placeholderRow), 3);
    // Heat 1 was run before: the driver's own lap, and a lap stored under
    // the key the placeholder has now (made-up keys come round again).
    const uint32_t driversHeat1Lap = StoreLapRow(*engine_, group_->GetKey(), driverRow, 1, false, true, 20000);
    const uint32_t otherHeat1Lap = StoreLapRow(*engine_, group_->GetKey(), placeholderRow, 1, false, true, 21000);
    TQOR_LiveResult *placeholderResult = placeholder->GetCurrentResult();
    const uint32_t laps = placeholderResult->GetLaps();
    ASSERT_GT(laps, 0u);

    const bool assigned = Run(placeholder, [&](TFlow_AssignTx &, TGUI_AssignTxDlg &form) {
        Filter(form)->setText(QStringLiteral("2"));
        Button(form, "btnOk")->click();
    });

    ASSERT_TRUE(assigned);
    EXPECT_FALSE(group_->ContainsParticipant(placeholder));
    EXPECT_EQ(group_->GetParticipantCount(), 3);
    EXPECT_EQ(driver->GetCurrentResult(), placeholderResult) << "the live result changed hands";
    EXPECT_EQ(driver->GetCurrentResult()->GetLaps(), laps);
    EXPECT_EQ(static_cast<TCore_RaceResults *>(placeholderResult)->GetCarNumber(), 2u)
        << "the result runs under the driver's place";
    EXPECT_EQ(driver->GetTransponder1(), kUnknown);
    EXPECT_EQ(driver->GetCarId(1), 3);
    EXPECT_EQ(driver->GetTransponder2(), Transponder(2)) << "his own transponder moved down";
    EXPECT_EQ(StoredTransponder1(*driver), kUnknown);
    EXPECT_EQ(driver->GetCurrentTransponder(), kUnknown);

    EXPECT_EQ(HeatLapsOf(driverRow), 3) << "the laps of this heat are the driver's";
    EXPECT_EQ(HeatLapsOf(placeholderRow), 0);
    EXPECT_EQ(PilotOfLap(driversHeat1Lap), int(driverRow));
    EXPECT_EQ(PilotOfLap(otherHeat1Lap), int(placeholderRow)) << "a lap of heat 1 went with the placeholder's key";
    for (int i = 0; i < placeholderResult->GetLapList().Count(); ++i)
        EXPECT_EQ(placeholderResult->GetLapList().GetItem(i)->GetPilotId(), driverRow) << "lap " << i;

    // The transponder's next passing counts for the driver, no new placeholder.
    race_->AddPassing(Passing(kUnknown, 65000));
    EXPECT_TRUE(group_->GetPlaceholders().isEmpty());
    EXPECT_EQ(driver->GetCurrentResult()->GetLaps(), laps + 1);
    EXPECT_EQ(HeatLapsOf(driverRow), 4);
}

TEST_F(AssignTxTest, APlaceholderGoneMeanwhileAssignsNothingAndReportsFalse)
{
    RunHeat(1);
    TQOR_UserAdds *placeholder = UnknownPassing(5000);
    ASSERT_NE(placeholder, nullptr);
    const uint32_t placeholderRow = placeholder->GetPilotKey(TGroupType::gtQualy);
    const QString stored = StoredTransponder1(*drivers_[1]);

    const bool assigned = Run(placeholder, [&](TFlow_AssignTx &dialog, TGUI_AssignTxDlg &form) {
        Filter(form)->setText(QStringLiteral("2"));
        ASSERT_EQ(dialog.Selected(), drivers_[1]);
        // The race window takes the placeholders out when a race starts.
        group_->RemoveParticipant(placeholder, false);
        placeholder->SetPlaceholder(false);
        Button(form, "btnOk")->click();
    });

    EXPECT_FALSE(assigned) << "the caller must not refresh or remove a correction panel";
    EXPECT_EQ(drivers_[1]->GetTransponder1(), Transponder(2));
    EXPECT_EQ(StoredTransponder1(*drivers_[1]), stored);
    EXPECT_EQ(HeatLapsOf(placeholderRow, 1), 1);
    bool warned = false;
    for (const auto &post : Messages())
        warned = warned || (post.title == QStringLiteral("RaceManager") && post.text.contains(QStringLiteral("dummy pilot")));
    EXPECT_TRUE(warned);
}

TEST_F(AssignTxTest, AFailedSaveChangesNothingAndKeepsTheDialogOpen)
{
    RunHeat(1);
    TQOR_UserAdds *placeholder = UnknownPassing(5000);
    ASSERT_NE(placeholder, nullptr);
    const uint32_t placeholderRow = placeholder->GetPilotKey(TGroupType::gtQualy);
    TQOR_LiveResult *driversResult = drivers_[1]->GetCurrentResult();
    TMessageBoxAnswers boxes;
    FailingWrites::Fail(*engine_, "user_adds", "UPDATE");

    const bool assigned = Run(placeholder, [&](TFlow_AssignTx &, TGUI_AssignTxDlg &form) {
        Filter(form)->setText(QStringLiteral("2"));
        Button(form, "btnOk")->click();
        EXPECT_TRUE(form.isVisible()) << "the dialog stays open with the reason";
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_TRUE(boxes.Shown[0].Text.contains(QStringLiteral("disk is full"))) << boxes.Shown[0].Text.toStdString();
        // Nothing of the assignment is left, in the tables or in memory.
        EXPECT_TRUE(group_->ContainsParticipant(placeholder));
        EXPECT_EQ(placeholder->GetGroupPosition(TGroupType::gtQualy), 4);
        EXPECT_EQ(group_->GetPilotRowKey(*placeholder), placeholderRow);
        EXPECT_EQ(drivers_[1]->GetTransponder1(), Transponder(2));
        EXPECT_EQ(drivers_[1]->GetTransponder2(), QString());
        EXPECT_EQ(drivers_[1]->GetCurrentResult(), driversResult);
        EXPECT_EQ(HeatLapsOf(placeholderRow, 1), 1) << "the moved laps are back";

        // Once the table takes writes again, the same choice goes through.
        FailingWrites::Allow(*engine_, "user_adds", "UPDATE");
        Button(form, "btnOk")->click();
    });

    EXPECT_TRUE(assigned);
    EXPECT_EQ(HeatLapsOf(drivers_[1]->GetPilotKey(TGroupType::gtQualy), 1), 1);
    EXPECT_EQ(StoredTransponder1(*drivers_[1]), kUnknown);
}

// ---- From the race window -----------------------------------------------------------------

// The race window opens the dialog for the placeholder double-clicked in its
// grid; only an assignment made tells the main window to drop the
// placeholder's correction panel.
TEST_F(AssignTxTest, OnlyAnAssignmentMadeTakesThePlaceholdersPanelAway)
{
    for (bool goneMeanwhile : {true, false}) {
        SCOPED_TRACE(goneMeanwhile ? "placeholder gone meanwhile" : "assigned");
        if (!goneMeanwhile)
            Renew();
        const TPlaceholderRow made = WindowWithPlaceholder();
        ASSERT_EQ(made.window->GetCurrentGroup(), group_);
        ASSERT_NE(made.placeholder, nullptr);
        ASSERT_GE(made.row, 0);
        TFlow_QualyRace &window = *made.window;
        TQOR_UserAdds *placeholder = made.placeholder;
        const int row = made.row;
        const int position = placeholder->GetGroupPosition(TGroupType::gtQualy);
        QTableView *grid = window.Form()->cxRaceTable;
        grid->setCurrentIndex(grid->model()->index(row, 0));
        ASSERT_EQ(window.GetFocusedParticipant(), placeholder);

        bool acted = false;
        QTimer::singleShot(0, [&] {
            auto *form = dynamic_cast<TGUI_AssignTxDlg *>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr) << "no assignment dialog open";
            Filter(*form)->setText(QStringLiteral("2"));
            if (goneMeanwhile) {
                group_->RemoveParticipant(placeholder, false);
                placeholder->SetPlaceholder(false);
            }
            Button(*form, "btnOk")->click();
            acted = !form->isVisible();
            if (form->isVisible())
                form->reject();
        });
        receiver_.Messages.clear();
        emit grid->doubleClicked(grid->currentIndex());
        EXPECT_TRUE(acted);
        // Posted messages arrive with the next events.
        QTimer settle;
        settle.setSingleShot(true);
        settle.start(50);
        PumpUntil([&] { return !settle.isActive(); });
        const bool panelDropped =
            receiver_.Messages.contains(qMakePair(int(MainWindowMessage::ParticipantChanged), int64_t(position)));
        EXPECT_EQ(panelDropped, !goneMeanwhile);
        EXPECT_EQ(drivers_[1]->GetTransponder1(), goneMeanwhile ? Transponder(2) : kUnknown);
    }
}

// A double click on the placeholder's row opens the assignment, also when
// the row was selected long before: the click's press takes the old
// selection away before the double click arrives.
TEST_F(AssignTxTest, ADoubleClickOnAPlaceholderRowOpensTheAssignmentWhetherSelectedOrNot)
{
    for (bool selectedBefore : {false, true}) {
        SCOPED_TRACE(selectedBefore ? "row selected before" : "row not selected");
        Renew();
        const TPlaceholderRow made = WindowWithPlaceholder();
        ASSERT_NE(made.placeholder, nullptr);
        ASSERT_GE(made.row, 0);
        TFlow_QualyRace &window = *made.window;
        TQOR_UserAdds *placeholder = made.placeholder;
        const int row = made.row;
        QTableView *grid = window.Form()->cxRaceTable;
        const QModelIndex cell = grid->model()->index(row, int(TGridColumn::Driver));
        if (selectedBefore) {
            grid->setCurrentIndex(cell);
            ASSERT_EQ(window.GetFocusedParticipant(), placeholder);
            clock_.Advance(5000);
        }

        bool opened = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto *form = dynamic_cast<TGUI_AssignTxDlg *>(QApplication::activeModalWidget())) {
                opened = true;
                form->reject();
            }
        });
        watch.start(5);
        // Press, release, double click, release, each press looked at by
        // the window once the grid has handled it.
        QWidget *viewport = grid->viewport();
        const QPoint at = grid->visualRect(cell).center();
        const auto mouse = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
            QApplication::processEvents();
        };
        mouse(QEvent::MouseButtonPress, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, Qt::NoButton);
        mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, Qt::NoButton);
        EXPECT_TRUE(opened);
        CloseWindow();
    }
}

// ---- The race starts meanwhile -----------------------------------------------------------

TEST_F(AssignTxTest, ARacePreparedAtOpeningThatStartsEndsTheDialog)
{
    QualyScheme().SetStartModeCode(1);
    race_->SetRaceTimes(300, 300, QualyScheme().GetEndMode());
    race_->SetRaceState(TRaceState::rsPrepared);
    TQOR_UserAdds *placeholder = UnknownPassing(5000); // a warm-up lap before the start
    ASSERT_NE(placeholder, nullptr);

    const bool assigned = Run(placeholder, [&](TFlow_AssignTx &dialog, TGUI_AssignTxDlg &form) {
        Filter(form)->setText(QStringLiteral("2"));
        ASSERT_NE(dialog.Selected(), nullptr);
        race_->StartHeat();
        ASSERT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
        EXPECT_TRUE(PumpUntil([&] { return !form.isVisible(); }));
    });

    EXPECT_FALSE(assigned);
    EXPECT_EQ(drivers_[1]->GetTransponder1(), Transponder(2));
}

TEST_F(AssignTxTest, ARaceAlreadyRunningAtOpeningKeepsTheDialogOpen)
{
    RunHeat(1);
    TQOR_UserAdds *placeholder = UnknownPassing(5000);
    ASSERT_NE(placeholder, nullptr);

    EXPECT_TRUE(Run(placeholder, [&](TFlow_AssignTx &, TGUI_AssignTxDlg &form) {
        // The state check runs a few times: a running race is no start.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(350);
        PumpUntil([&] { return !pause.isActive(); });
        ASSERT_TRUE(form.isVisible());
        Filter(form)->setText(QStringLiteral("3"));
        Button(form, "btnOk")->click();
    }));
    EXPECT_EQ(drivers_[2]->GetTransponder1(), kUnknown);
}

// ---- Finals ----------------------------------------------------------------------------

// A driver who moved up sits in the main final at seat 1 and in the 1/2 final
// at seat 3, which the 1/2 final numbered last; the other driver of the main
// final sits at seat 2 there and at seat 1 in the 1/2 final. The main final's
// candidates are shown and sorted by their seats in the main final, and the
// driver chosen drives under his seat there.
TEST_F(AssignTxTest, AFinalOffersItsDriversUnderTheirSeatsInThatFinal)
{
    TQOR_UserAdds *mover = drivers_[2];
    TQOR_UserAdds *direct = drivers_[0];
    TQOR_Group &main = AddFinalGroup(0, 1, 0, {mover, direct});
    AddFinalGroup(0, 2, 0, {drivers_[0], drivers_[1], mover});
    main.SelectFinalHeat(1, HeatKind::kRace);
    race_->FinalManager().SetSection(&Section());
    TQOR_UserAdds *placeholder = race_->FinalManager().AddParticipantOnTheFly(main, kUnknown, 3, 1);
    ASSERT_NE(placeholder, nullptr);
    ASSERT_NE(placeholder->GetCurrentResult(), nullptr);

    const bool assigned = Run(
        placeholder,
        [&](TFlow_AssignTx &dialog, TGUI_AssignTxDlg &form) {
            EXPECT_EQ(dialog.Candidates(), (QList<TQOR_UserAdds *>{mover, direct}));
            EXPECT_EQ(ColumnTexts(Grid(form), 0), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
            EXPECT_EQ(ColumnTexts(Grid(form), 1), (QStringList{QStringLiteral("Racer 3"), QStringLiteral("Racer 1")}));
            Filter(form)->setText(QStringLiteral("3"));
            ASSERT_EQ(dialog.Selected(), mover);
            Button(form, "btnOk")->click();
        },
        &main);

    EXPECT_TRUE(assigned);
    EXPECT_FALSE(main.ContainsParticipant(placeholder));
    const auto *result = dynamic_cast<const TCore_RaceResults *>(mover->GetCurrentResult());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetCarNumber(), 1u);
}

// ---- Add driver ------------------------------------------------------------------------

TEST_F(AssignTxTest, AddDriverIsOfferedExceptInFinals)
{
    auto placeholder = std::make_unique<TQOR_UserAdds>(*engine_);
    placeholder->SetPlaceholder(true);
    placeholder->SetTransponder1(kUnknown);
    TQOR_Group &final = AddFinalGroup(0, 1, 0, {drivers_[0], drivers_[1]});

    for (TQOR_Group *group : {group_, &final}) {
        const bool isFinal = group == &final;
        SCOPED_TRACE(isFinal ? "final" : "qualifying");
        EXPECT_FALSE(Run(
            placeholder.get(),
            [&](TFlow_AssignTx &, TGUI_AssignTxDlg &form) {
                EXPECT_EQ(Button(form, "btnAddDriver")->isVisible(), !isFinal);
                Button(form, "btnCancel")->click();
            },
            group));
    }
}

TEST_F(AssignTxTest, AnAddedDriverJoinsSectionAndGroupAndTakesTheTransponderOver)
{
    // A person of the master data registered in the section, in no group.
    TQOR_User stored(*engine_);
    stored.SetLastName(QStringLiteral("Newcomer"));
    stored.SetFirstName(QStringLiteral("Nina"));
    const uint32_t personKey = stored.Insert();
    TQOR_UserAdds storedRegistration(*engine_);
    storedRegistration.SetUserId(personKey);
    storedRegistration.SetSectionId(Section().GetKey());
    const uint32_t registrationKey = storedRegistration.Insert();
    TCore_MasterData masterData(*engine_);
    masterData.LoadAll();
    env_.MasterData = &masterData;
    TQOR_User *person = masterData.FindUserObject(personKey);
    ASSERT_NE(person, nullptr);
    TQOR_UserAdds *newcomer = person->FindPilotOfSection(Section().GetKey());
    ASSERT_NE(newcomer, nullptr);
    ASSERT_EQ(newcomer->GetKey(), registrationKey);

    RunHeat(1);
    TQOR_UserAdds *placeholder = UnknownPassing(5000);
    ASSERT_NE(placeholder, nullptr);
    const uint32_t placeholderRow = placeholder->GetPilotKey(TGroupType::gtQualy);
    TQOR_LiveResult *placeholderResult = placeholder->GetCurrentResult();
    TChooserBoxAnswers boxes;
    boxes.ChooserKeys = {personKey};

    const bool assigned = Run(placeholder, [&](TFlow_AssignTx &, TGUI_AssignTxDlg &form) {
        Button(form, "btnAddDriver")->click();
    });

    ASSERT_TRUE(assigned);
    EXPECT_EQ(boxes.ChoosersShown, 1);
    EXPECT_TRUE(group_->ContainsParticipant(newcomer));
    EXPECT_FALSE(group_->ContainsParticipant(placeholder));
    EXPECT_EQ(newcomer->GetGroupPosition(TGroupType::gtQualy), 4);
    EXPECT_TRUE(Section().GetParticipantManager().Contains(newcomer));
    EXPECT_TRUE(newcomer->GetInUse());
    ASSERT_NE(newcomer->GetParticipant(), nullptr);
    EXPECT_NE(newcomer->GetParticipant()->GetKey(), 0u) << "the participant row is stored";
    EXPECT_EQ(newcomer->GetCurrentResult(), placeholderResult);
    EXPECT_EQ(newcomer->GetTransponder1(), kUnknown);
    const uint32_t newRow = newcomer->GetPilotKey(TGroupType::gtQualy);
    ASSERT_NE(newRow, 0u);
    EXPECT_EQ(HeatLapsOf(newRow, 1), 1);
    EXPECT_EQ(HeatLapsOf(placeholderRow, 1), 0);
    TSqliteStatement seat =
        engine_->GetDatabase().Prepare(QStringLiteral("SELECT group_id, p_pos FROM pilot WHERE key = ?1"));
    seat.BindInt(1, newRow);
    ASSERT_TRUE(seat.Step());
    EXPECT_EQ(seat.ColumnInt(0), group_->GetKey());
    EXPECT_EQ(seat.ColumnInt(1), 4);

    // The master data go before the fixture: nothing may keep the newcomer.
    group_->RemoveParticipant(newcomer, false);
    Section().GetParticipantManager().RemoveParticipant(newcomer, Section().GetKey(), false);
    env_.MasterData = nullptr;
}

// ---- The free race ---------------------------------------------------------------------

class AssignTxOnlineTest : public TOnlineRaceFixture {};

// The free race's made-up drivers carry no placeholder mark, and its laps
// have no heat number: the driver takes the laps of the free race's group.
TEST_F(AssignTxOnlineTest, TheFreeRaceHandsItsMadeUpDriverOverWithTheLapsOfItsGroup)
{
    TQOR_UserAdds *driver = MasterDriver(QStringLiteral("Online"), QStringLiteral("Olga"), QString(), 500);
    // A registration of the master data is stored: the transponder it takes
    // over is stored with it.
    engine_->GetDatabase().Exec(QStringLiteral("INSERT INTO user_adds (key) VALUES (500)"));
    driver->PrepareQualyHeat();
    driver->SetPilotKey(500, TGroupType::gtOnline);
    ASSERT_GE(Group().AppendParticipant(driver, false), 0);
    TQOR_UserAdds *madeUp = Pass(kUnknown, 5000);
    ASSERT_NE(madeUp, nullptr);
    ASSERT_NE(madeUp, driver);
    ASSERT_EQ(Pass(kUnknown, 25000), madeUp);
    const uint32_t madeUpKey = madeUp->GetPilotKey(TGroupType::gtOnline);
    const uint32_t otherGroupsLap = StoreLapRow(*engine_, Group().GetKey() + 100, madeUpKey, 0, false, true, 1);
    const auto lapsOf = [&](uint32_t pilot) {
        TSqliteStatement select = engine_->GetDatabase().Prepare(
            QStringLiteral("SELECT count(*) FROM laps WHERE group_id = ?1 AND pilot_id = ?2"));
        select.BindInt(1, Group().GetKey()).BindInt(2, pilot);
        return select.Step() ? int(select.ColumnInt(0)) : -1;
    };
    ASSERT_EQ(lapsOf(madeUpKey), 2);

    TDialogEnvironment env;
    env.Engine = engine_.get();
    TFlow_AssignTx dialog(env, nullptr, *raceManager_);
    bool acted = false;
    QTimer::singleShot(0, [&] {
        TGUI_AssignTxDlg &form = *dialog.Form();
        EXPECT_EQ(dialog.Candidates(), QList<TQOR_UserAdds *>{driver});
        ControlOf<QLineEdit>(form, "edtTools")->setText(QStringLiteral("olga"));
        ControlOf<QPushButton>(form, "btnOk")->click();
        acted = !form.isVisible();
        if (form.isVisible())
            form.reject();
    });
    EXPECT_TRUE(dialog.Execute(section_->GetKey(), &Group(), madeUp));
    EXPECT_TRUE(acted);

    EXPECT_FALSE(Group().ContainsParticipant(madeUp));
    EXPECT_EQ(driver->GetTransponder1(), kUnknown);
    EXPECT_EQ(lapsOf(500), 2);
    EXPECT_EQ(lapsOf(madeUpKey), 0);
    TSqliteStatement other = engine_->GetDatabase().Prepare(QStringLiteral("SELECT pilot_id FROM laps WHERE key = ?1"));
    other.BindInt(1, otherGroupsLap);
    ASSERT_TRUE(other.Step());
    EXPECT_EQ(other.ColumnInt(0), madeUpKey) << "a lap of another group stays";
    EXPECT_EQ(Pass(kUnknown, 45000), driver) << "the next passing counts for the driver";
    EXPECT_EQ(lapsOf(500), 3);
}

} // namespace
