// The two small dialogs of the race window, driven headless by their
// controls' names: the correction panel selection over a real panel manager
// (the columns of its list, which panels it lists, what OK, Cancel and
// closing the window do to the panels) and the lock-time dialog (what it
// shows for a stored lock time, what a step reports, and when it reports a
// change at all).

#include "EnglishFormsFixture.h"
#include "HangGuard.h"
#include "ModalDriver.h"
#include "ManualClock.h"

#include "database/ServerEngine.h"
#include "gui/race/LockTime.h"
#include "gui/race/PanelSelection.h"
#include "race/PanelManager.h"
#include "race/RaceManager.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {


// ---- The correction panel selection -----------------------------------------

class PanelSelectionTest : public TEnglishFormsFixture {
protected:
    std::unique_ptr<TNexus_ServerEngine> engine;
    TRace_ManualClock clock;
    std::unique_ptr<TCore_RaceManager> raceManager;
    std::unique_ptr<QWidget> strip;
    std::unique_ptr<TRace_PanelManager> panels;

    void SetUp() override {
        TEnglishFormsFixture::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        engine = std::make_unique<TNexus_ServerEngine>(dir.path());
        engine->Open(true);
        raceManager = std::make_unique<TCore_RaceManager>(*engine, Root(), nullptr, clock);
        // The race window's strip holds a frame that holds the host.
        strip = std::make_unique<QWidget>();
        strip->resize(700, 400);
        auto *frame = new QWidget(strip.get());
        auto *host = new QWidget(frame);
        host->resize(600, 200);
        panels = std::make_unique<TRace_PanelManager>(host, *raceManager);
    }
    void TearDown() override {
        panels.reset();
        strip.reset();
        raceManager.reset();
        engine.reset();
    }

    // count panels, every one laid out and shown; panel 3 has a pilot number.
    void AddPanels(int count) {
        for (int number = 1; number <= count; ++number)
            panels->AddPanel(number, number == 3 ? 17 : 0, QStringLiteral("tx%1").arg(number));
        panels->Arrange(true);
    }

    std::vector<bool> ShownStates() const {
        std::vector<bool> shown;
        for (int index = 0; index < panels->GetCount(); ++index)
            shown.push_back(panels->GetPanel(index)->IsShown());
        return shown;
    }

    // Runs the selection over the panels; act ends it.
    bool Select(const std::function<void(TGUI_SelectCorrectionPanelsDlg &)> &act) {
        bool changed = false;
        {
            TFlow_CorrectionPanels selection(env, &mainWindow);
            changed = Drive<TGUI_SelectCorrectionPanelsDlg>([&] { return selection.Execute(*panels); }, act);
        }
        EXPECT_TRUE(mainWindow.isEnabled()) << "the main window stays disabled";
        return changed;
    }
};

// The list holds at most 8 entries a column and at most 64 panels: 0 panels
// no column, 9 panels 2 columns, 64 and more 8 columns with the first 64
// listed, each with its caption and its shown state.
TEST_F(PanelSelectionTest, ListColumnsAndEntriesFollowThePanelCount) {
    const struct {
        int panels;
        int columns;
        int listed;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {8, 1, 8}, {9, 2, 9}, {16, 2, 16}, {17, 3, 17}, {63, 8, 63}, {64, 8, 64},
                 {65, 8, 64}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.panels);
        panels->Clear();
        AddPanels(c.panels);
        // Every third panel hidden: the check marks show it.
        for (int index = 0; index < c.panels; index += 3)
            panels->GetPanel(index)->SetShown(false);
        const std::vector<bool> before = ShownStates();

        EXPECT_EQ(TFlow_CorrectionPanels::ColumnsFor(c.panels), c.columns);
        const bool changed = Select([&](TGUI_SelectCorrectionPanelsDlg &form) {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Select correction panels"));
            EXPECT_EQ(form.clbPanels->Columns(), c.columns);
            ASSERT_EQ(form.clbPanels->count(), c.listed);
            for (int index = 0; index < c.listed; ++index) {
                const QListWidgetItem *item = form.clbPanels->item(index);
                EXPECT_EQ(item->text(), panels->GetPanel(index)->GetCaption()) << index;
                EXPECT_EQ(item->checkState() == Qt::Checked, before[size_t(index)]) << index;
            }
            if (c.listed >= 3) {
                EXPECT_EQ(form.clbPanels->item(2)->text(), QStringLiteral("# 3 / 17"));
            }
            EXPECT_FALSE(form.btnOk->isEnabled()) << "nothing changed yet";
            form.btnCancel->click();
        });
        EXPECT_FALSE(changed);
        EXPECT_EQ(ShownStates(), before);
    }
}

// Select all or Deselect all, then Cancel: no panel changes and the caller
// is told so (it then does not lay the panels out again).
TEST_F(PanelSelectionTest, CancelAfterSelectingAllChangesNothing) {
    AddPanels(10);
    for (int index : {1, 4, 7})
        panels->GetPanel(index)->SetShown(false);
    const std::vector<bool> before = ShownStates();
    for (bool selectAll : {true, false}) {
        SCOPED_TRACE(selectAll);
        const bool changed = Select([&](TGUI_SelectCorrectionPanelsDlg &form) {
            (selectAll ? form.btnSelectAll : form.btnDeselectAll)->click();
            EXPECT_TRUE(form.btnOk->isEnabled());
            for (int index = 0; index < form.clbPanels->count(); ++index)
                EXPECT_EQ(form.clbPanels->item(index)->checkState(), selectAll ? Qt::Checked : Qt::Unchecked);
            form.btnCancel->click();
        });
        EXPECT_FALSE(changed);
        EXPECT_EQ(ShownStates(), before);
    }
}

// OK applies the check marks to the listed panels; panels behind the 64th
// keep their state.
TEST_F(PanelSelectionTest, OkAppliesTheMarksToTheListedPanelsOnly) {
    const struct {
        bool startShown;
        bool selectAll;
    } cases[] = {{false, true}, {true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selectAll);
        panels->Clear();
        AddPanels(66);
        for (int index = 0; index < panels->GetCount(); ++index)
            panels->GetPanel(index)->SetShown(c.startShown);
        const bool changed = Select([&](TGUI_SelectCorrectionPanelsDlg &form) {
            (c.selectAll ? form.btnSelectAll : form.btnDeselectAll)->click();
            form.btnOk->click();
        });
        EXPECT_TRUE(changed);
        for (int index = 0; index < panels->GetCount(); ++index)
            EXPECT_EQ(panels->GetPanel(index)->IsShown(), index < 64 ? c.selectAll : c.startShown) << index;
    }
}

// One check mark clicked enables OK and changes that panel alone.
TEST_F(PanelSelectionTest, OneCheckClickChangesThatPanel) {
    AddPanels(12);
    const bool changed = Select([&](TGUI_SelectCorrectionPanelsDlg &form) {
        form.clbPanels->item(4)->setCheckState(Qt::Unchecked);
        EXPECT_TRUE(form.btnOk->isEnabled());
        form.btnOk->click();
    });
    EXPECT_TRUE(changed);
    for (int index = 0; index < panels->GetCount(); ++index)
        EXPECT_EQ(panels->GetPanel(index)->IsShown(), index != 4) << index;
}

// Closing the window ends the choice like OK: a changed mark is applied,
// and without a change nothing is reported.
TEST_F(PanelSelectionTest, ClosingTheWindowKeepsWhatWasChosen) {
    for (bool change : {false, true}) {
        SCOPED_TRACE(change);
        panels->Clear();
        AddPanels(5);
        const bool changed = Select([&](TGUI_SelectCorrectionPanelsDlg &form) {
            if (change)
                form.clbPanels->item(0)->setCheckState(Qt::Unchecked);
            form.CloseForm();
        });
        EXPECT_EQ(changed, change);
        EXPECT_EQ(ShownStates(), (std::vector<bool>{!change, true, true, true, true}));
    }
}

// A panel taken off while the list was open is not looked for: the marks
// go to the panels that are still there.
TEST_F(PanelSelectionTest, PanelTakenOffMeanwhileIsSkipped) {
    AddPanels(4);
    const bool changed = Select([&](TGUI_SelectCorrectionPanelsDlg &form) {
        form.btnDeselectAll->click();
        panels->RemoveLast();
        form.btnOk->click();
    });
    EXPECT_TRUE(changed);
    EXPECT_EQ(ShownStates(), (std::vector<bool>{false, false, false}));
}

// ---- The lock-time dialog ----------------------------------------------------

class LockTimeTest : public TEnglishFormsFixture {
protected:
    // Runs the dialog with that lock time; act ends it. reported: the lock
    // time it gives afterwards.
    bool Adjust(uint16_t lockTime, const std::function<void(TGUI_AdjustLockTimeDlg &)> &act,
                uint16_t *reported = nullptr) {
        bool changed = false;
        {
            TFlow_AdjustLockTime dialog(env, &mainWindow);
            changed = Drive<TGUI_AdjustLockTimeDlg>([&] { return dialog.Execute(lockTime); }, act);
            if (reported)
                *reported = dialog.GetLockTime();
        }
        EXPECT_TRUE(mainWindow.isEnabled()) << "the main window stays disabled";
        return changed;
    }
};

// The stored lock time is shown in seconds; one outside 0.5-50 s shows at
// the nearer end, and showing it is no change: closing the window reports
// none.
TEST_F(LockTimeTest, StoredLockTimeShowsWithinTheRangeWithoutAChange) {
    const struct {
        uint16_t stored;
        double shown;
    } cases[] = {{2500, 2.5}, {10000, 10.0}, {500, 0.5}, {50000, 50.0},
                 {0, 0.5},    {100, 0.5},    {50100, 50.0}, {65535, 50.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        uint16_t reported = 0;
        const bool changed = Adjust(c.stored, [&](TGUI_AdjustLockTimeDlg &form) {
            EXPECT_EQ(form.windowTitle(), QStringLiteral("Adjust lock time"));
            EXPECT_DOUBLE_EQ(form.sedtOffTime->value(), c.shown);
            EXPECT_FALSE(form.btnSave->isEnabled()) << "nothing changed yet";
            form.CloseForm();
        }, &reported);
        EXPECT_FALSE(changed);
        EXPECT_EQ(reported, uint16_t(std::lround(c.shown * 1000)));
    }
}

// Steps of the spin edit (a tenth; a second with the page keys) and what
// Save then reports; a step beyond the end changes nothing.
TEST_F(LockTimeTest, StepsAreReportedInTenths) {
    const struct {
        uint16_t stored;
        int steps;
        bool changed;
        uint16_t reported;
    } cases[] = {
        {2500, 1, true, 2600},   {2500, -1, true, 2400},   {2500, 10, true, 3500},  {2500, -10, true, 1500},
        {0, 1, true, 600},       {60000, -1, true, 49900}, {500, -1, false, 500},   {50000, 1, false, 50000},
        {49900, 10, true, 50000}, {700, 3, true, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << c.steps);
        uint16_t reported = 0;
        const bool changed = Adjust(c.stored, [&](TGUI_AdjustLockTimeDlg &form) {
            form.sedtOffTime->stepBy(c.steps);
            EXPECT_EQ(form.btnSave->isEnabled(), c.changed);
            if (c.changed)
                form.btnSave->click();
            else
                form.CloseForm();
        }, &reported);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(reported, c.reported);
    }
}

// Cancel reports no change after a step; closing the window after one
// reports it like Save.
TEST_F(LockTimeTest, CancelDiscardsAndClosingKeepsAStep) {
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel);
        uint16_t reported = 0;
        const bool changed = Adjust(2500, [&](TGUI_AdjustLockTimeDlg &form) {
            form.sedtOffTime->stepUp();
            if (cancel)
                form.btnCancel->click();
            else
                form.CloseForm();
        }, &reported);
        EXPECT_EQ(changed, !cancel);
        EXPECT_EQ(reported, 2600);
    }
}

// Every value the spin edit can show is reported as those milliseconds
// exactly, never less than 500 nor more than 50000; nothing can be typed.
TEST_F(LockTimeTest, EveryShownValueIsReportedExactly) {
    TFlow_AdjustLockTime dialog(env, &mainWindow);
    TGUI_AdjustLockTimeDlg *form = dialog.Form();
    ASSERT_NE(form, nullptr);
    const QLineEdit *text = form->sedtOffTime->findChild<QLineEdit *>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    for (int tenths = 5; tenths <= 500; ++tenths) {
        form->sedtOffTime->setValue(tenths / 10.0);
        ASSERT_EQ(dialog.GetLockTime(), tenths * 100) << tenths;
    }
    form->sedtOffTime->setValue(0.0);
    EXPECT_EQ(dialog.GetLockTime(), 500);
    form->sedtOffTime->setValue(1000.0);
    EXPECT_EQ(dialog.GetLockTime(), 50000);
}

} // namespace
