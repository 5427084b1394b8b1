// The qualifying and the final race window on a real event: heat node
// captions and images by heat state, the right-click menus, the race
// settings shown per start mode and rating, the final settings per final
// mode, the force move-up rule and its restoring of the shown heat when a
// step fails, and closing refused while a heat runs.

#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "GridClicks.h"
#include "HeatReportEngine.h"
#include "KeyPresses.h"
#include "LapCorrection.h"
#include "MapTexts.h"
#include "RaceWindowFixture.h"

#include "core/MainWindowEvents.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/FinalRace.h"
#include "gui/race/QualyRace.h"
#include "gui/race/RaceWindowRules.h"
#include "model/FinalScheme.h"
#include "model/Heat.h"
#include "model/LiveResult.h"
#include "model/Result.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/PhaseSchemes.h"
#include "model/Scheme.h"
#include "race/BaseRaceManager.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Used where NodeCaptionAndImage is called directly. The opened windows take their own texts, so
// the same state reads "[ok]" here and "[confirmed]" in the window tests.
const TMapTexts kHeatTexts({{12353, QStringLiteral("Heat")},
                            {12362, QStringLiteral("Warm-up")},
                            {12375, QStringLiteral("Run")},
                            {12410, QStringLiteral("ok")},
                            {12411, QStringLiteral("open")}});

// Filled by position: started, counted, confirmed, running. Empty braces describe a heat never
// run. A running heat is {false, true, false, true}, so it is not flagged as started while it
// runs.
struct THeatState {
    bool started = false;
    bool counted = false;
    bool confirmed = false;
    bool running = false;
};

// Writes all four flags, so one left out of the braces is cleared rather than kept from an earlier
// state.
void SetState(TQOR_Heat &heat, const THeatState &state) {
    TQOR_HeatData &data = *heat.GetHeatData();
    data.SetStarted(state.started);
    data.SetCounted(state.counted);
    data.SetConfirmed(state.confirmed);
    data.SetRunning(state.running);
}

// Counts the parents: 0 for a top-level node, 1 for a qualifying heat below its group, 2 for a
// mode 0 final heat below its level and group nodes.
int Level(const QTreeWidgetItem *node) {
    int level = 0;
    for (const QTreeWidgetItem *p = node->parent(); p; p = p->parent())
        ++level;
    return level;
}

// The first node of the tree that shows the object (on that level, when
// one is given).
template <class T>
QTreeWidgetItem *NodeOf(QTreeWidget *tree, const T *object, int level = -1) {
    // Walks depth first with its own stack. The node pushed last is looked at first, so later
    // siblings come before earlier ones. An object shown twice, such as a final's group on its
    // level node and its group node, needs the level argument to be found reliably.
    std::vector<QTreeWidgetItem *> open;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        open.push_back(tree->topLevelItem(i));
    while (!open.empty()) {
        QTreeWidgetItem *node = open.back();
        open.pop_back();
        // A negative level accepts any depth. With a level given, a node that shows the object at
        // another depth is passed over and the search goes on.
        if (NodeObject<T>(node) == object && (level < 0 || Level(node) == level))
            return node;
        for (int i = 0; i < node->childCount(); ++i)
            open.push_back(node->child(i));
    }
    return nullptr;
}

// The top-level node of the final level (the level's first group in the
// final managers' order).
QTreeWidgetItem *LevelNode(QTreeWidget *tree, uint32_t level) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        // Null for a top-level node that shows no group, hence the check before its level is read.
        // A level without a node ends in nullptr.
        const TQOR_Group *group = NodeObject<TQOR_Group>(tree->topLevelItem(i));
        if (group && group->GetFinalLevel() == level)
            return tree->topLevelItem(i);
    }
    return nullptr;
}

// Reads the index kept in the item's data and not its icon, so the tests need no picture loaded.
// An item without that data reads as 0.
int ImageOf(const QTreeWidgetItem *node) { return node->data(0, RaceTreeRoles::NodeImageRole).toInt(); }

// The two race windows over the first two heats of a group: the qualifying
// window over the qualifying group, the final window over a main final.
struct THeatTreeCase {
    const char *window;
    // A callable and not a window, because both cases are built up front while the windows are
    // opened one after the other, with CloseWindow between them.
    std::function<TFlow_BaseRace &()> open;
    // Neighbours in the tree once it is expanded. The groups own the heats, so the case just
    // points at them.
    TQOR_Heat *first, *second;
};

// The helpers take the common base TFlow_BaseRace, so the same test body can drive the qualifying
// and the final window.
class RaceWindowsTest : public TRaceWindowFixture {
protected:
    // The qualifying window over the group's first two heats, the final
    // window over those of a new main final of the first two drivers.
    std::vector<THeatTreeCase> HeatTreeCases() {
        // The final is added before either window opens, so the final window already finds it when
        // it builds its tree. The arguments are final mode, level and letter, followed by the
        // drivers.
        TQOR_Group &main = AddFinalGroup(0, 1, 0, {drivers_[0], drivers_[1]});
        return {{"qualifying", [this]() -> TFlow_BaseRace & { return Open<TFlow_QualyRace>(); },
                 group_->GetQualyHeats().Get(0), group_->GetQualyHeats().Get(1)},
                {"final", [this]() -> TFlow_BaseRace & { return Open<TFlow_FinalRace>(); }, main.GetFinalHeats().Get(0),
                 main.GetFinalHeats().Get(1)}};
    }
    // Returned by reference, so a test changes the scheme the windows read, not a copy.
    TQOR_F_Scheme &FinalScheme() const { return *Rule().GetFinalScheme(); }

    // Clicks the node of the window's heat tree.
    static void Click(TFlow_BaseRace &window, QTreeWidgetItem *node) {
        // The node is made current before SelectHeat gets the tree. No mouse event is sent, unlike
        // with ClickNodeOf, which the highlighting tests use.
        QTreeWidget *tree = window.Form()->tvRaceOverview;
        tree->setCurrentItem(node);
        window.SelectHeat(tree);
    }
    static QString RaceMode(TFlow_BaseRace &window) { return window.Form()->lRaceMode->text(); }
    static QString Rating(TFlow_BaseRace &window) { return window.Form()->lRatingScheme->text(); }
    static int RaceTimeSeconds(TFlow_BaseRace &window) {
        // The edit shows a duration as a time of day, so the seconds since midnight are the race
        // time: 00:07:00 gives 420.
        return QTime(0, 0).secsTo(window.Form()->tedtRaceTime->time());
    }
    static bool BestNHidden(TFlow_BaseRace &window) {
        // The enum value serves as the column index both here in the view and in the model's
        // header below.
        return window.Form()->cxRaceTable->isColumnHidden(int(TGridColumn::BestN));
    }
    static QString BestNCaption(TFlow_BaseRace &window) {
        return window.Form()->cxRaceTable->model()->headerData(int(TGridColumn::BestN), Qt::Horizontal).toString();
    }
};

// ---- Captions and images ----------------------------------------------------------------

TEST_F(RaceWindowsTest, HeatNodesTakeCaptionAndImageByTheirState) {
    // The final mode is read for final cases only. The expected image depends on all the other
    // facts together, while the caption ignores whether the heat is shown.
    struct TCase {
        const char *name;
        bool final;
        uint8_t finalMode;
        bool warmUp;
        THeatState state;
        bool shown;
        const char *caption;
        int image;
    };
    // Being shown wins over the state: a confirmed qualifying heat changes from 8 to 4. Running
    // wins over not started, 82 instead of 5. The counted flag decides for qualifying heats and
    // for race heats in mode 2, where an uncounted one gives 75. In mode 0 the same uncounted heat
    // gives 6, so there it is ignored. A started warm-up gives 75 even when it is counted and
    // confirmed.
    const TCase cases[] = {
        {"qualy not started", false, 0, false, {}, false, "Heat 2  [-]", 5},
        {"qualy not started, running", false, 0, false, {false, true, false, true}, false, "Heat 2  [-]", 82},
        {"qualy run, not counted, open", false, 0, false, {true, false, false}, false, "Heat 2  [open]", 75},
        {"qualy run, not counted, confirmed", false, 0, false, {true, false, true}, false, "Heat 2  [ok]", 75},
        {"qualy counted, confirmed", false, 0, false, {true, true, true}, false, "Heat 2  [ok]", 8},
        {"qualy counted, open", false, 0, false, {true, true, false}, false, "Heat 2  [open]", 6},
        {"qualy shown", false, 0, false, {true, true, true}, true, "Heat 2  [ok]", 4},
        {"final warm-up not started", true, 0, true, {}, false, "Warm-up  [-]", 5},
        {"final warm-up running", true, 0, true, {false, true, false, true}, false, "Warm-up  [-]", 82},
        {"final race heat not started", true, 0, false, {}, false, "Run 2  [-]", 5},
        {"final race heat running", true, 1, false, {false, true, false, true}, false, "Run 2  [-]", 82},
        {"final warm-up started", true, 0, true, {true, true, true}, false, "Warm-up  [ok]", 75},
        {"final warm-up started, open", true, 2, true, {true, false, false}, false, "Warm-up  [open]", 75},
        {"mode 2 race heat not counted", true, 2, false, {true, false, true}, false, "Run 2  [ok]", 75},
        {"mode 2 race heat counted, confirmed", true, 2, false, {true, true, true}, false, "Run 2  [ok]", 8},
        {"mode 0 race heat not counted, open", true, 0, false, {true, false, false}, false, "Run 2  [open]", 6},
        {"mode 1 race heat confirmed", true, 1, false, {true, true, true}, false, "Run 2  [ok]", 8},
        {"final shown", true, 0, false, {}, true, "Run 2  [-]", 4},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new heat for each case, so no flag or number carries over from the one before.
        TQOR_Heat heat(*engine_);
        // Appears in "Heat 2" and "Run 2". The warm-up captions carry no number, although the heat
        // has one there too.
        heat.SetHeatNumber(2);
        heat.SetWarmUp(c.warmUp ? 1 : 0);
        SetState(heat, c.state);
        // Both functions are static, so no window is opened. The final's gets the final mode as
        // well, because its image depends on it.
        const THeatLook look = c.final ? TFlow_FinalRace::NodeCaptionAndImage(heat, c.finalMode, c.shown, kHeatTexts)
                                       : TFlow_QualyRace::NodeCaptionAndImage(heat, 2, c.shown, kHeatTexts);
        EXPECT_EQ(look.caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(look.image, c.image);
    }
}

TEST_F(RaceWindowsTest, TakingAQualyHeatMarksItsNodeAndRecaptionsThePreviousOne) {
    auto &window = Open<TFlow_QualyRace>();
    QTreeWidget *tree = window.Form()->tvRaceOverview;
    TQOR_Heat *first = group_->GetQualyHeats().Get(0);
    TQOR_Heat *second = group_->GetQualyHeats().Get(1);
    // Changed in the model behind the window's back. The node catches up when the window next sets
    // its caption.
    SetState(*first, {true, true, true});
    QTreeWidgetItem *firstNode = NodeOf(tree, first);
    QTreeWidgetItem *secondNode = NodeOf(tree, second);
    ASSERT_TRUE(firstNode && secondNode);
    EXPECT_EQ(Level(firstNode), 1);

    // The heat is confirmed, yet its node gets the selected image, since being loaded takes
    // precedence over the state.
    Click(window, firstNode);
    EXPECT_EQ(window.GetCurrentHeat(), first);
    EXPECT_EQ(window.GetCurrentGroup(), group_);
    EXPECT_EQ(ImageOf(firstNode), RaceWindowImage::kSelectedHeat);
    // The choice is also passed to the section's group manager, not just kept in the window.
    EXPECT_EQ(Section().GetGroupManager(TGroupType::gtQualy)->GetCurrentGroup(), group_);
    // A heat already run shows the clear button and leaves the race idle.
    EXPECT_TRUE(window.Form()->btnClearRace->isVisibleTo(window.Form()));
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsIdle);

    Click(window, secondNode);
    EXPECT_EQ(window.GetCurrentHeat(), second);
    EXPECT_EQ(group_->GetCurrentHeat(), second);
    EXPECT_EQ(ImageOf(secondNode), RaceWindowImage::kSelectedHeat);
    // Losing the selection gives the first node the image and text of its own state again. It was
    // set to confirmed above.
    EXPECT_EQ(ImageOf(firstNode), NodeImage::kHeatConfirmed);
    EXPECT_TRUE(firstNode->text(0).endsWith(QStringLiteral("[confirmed]"))) << firstNode->text(0).toStdString();
    // The second heat has not been run, so loading it prepares the race, where the finished first
    // one left it idle.
    EXPECT_EQ(race_->GetRaceState(), TRaceState::rsPrepared);

    // The captions follow a heat state changed elsewhere.
    SetState(*second, {true, true, false});
    // Recomputes the nodes from the heats' flags. The loaded heat takes the new text but keeps the
    // selected image.
    window.UpdateHeatTreeCaptions();
    EXPECT_EQ(ImageOf(secondNode), RaceWindowImage::kSelectedHeat);
    EXPECT_TRUE(secondNode->text(0).endsWith(QStringLiteral("[unconfirmed]")));
    // Running is set while started is false, so the running image must not depend on the started
    // flag.
    SetState(*first, {false, true, false, true});
    window.UpdateHeatTreeCaptions();
    EXPECT_EQ(ImageOf(firstNode), NodeImage::kHeatRunning);
}


// The arrow keys load the heat they highlight in the heat tree, as a click
// does.
TEST_F(RaceWindowsTest, ArrowKeysInTheHeatTreeLoadTheHeatAsAClickDoes) {
    // The window's heats are fixed here once. Each pass opens its own window on them and closes it
    // at the end.
    const std::vector<THeatTreeCase> windows = HeatTreeCases();
    for (const auto &w : windows) {
        SCOPED_TRACE(w.window);
        ASSERT_TRUE(w.first && w.second);
        TFlow_BaseRace &window = w.open();
        QTreeWidget *tree = window.Form()->tvRaceOverview;
        // The arrow keys step through visible nodes, so a collapsed group would hide the heats
        // from them.
        tree->expandAll();
        QTreeWidgetItem *firstNode = NodeOf(tree, w.first);
        QTreeWidgetItem *secondNode = NodeOf(tree, w.second);
        ASSERT_TRUE(firstNode && secondNode);
        // One press of Down has to lead from the first heat straight to the second. Checked up
        // front, so a changed tree layout isn't reported as a key that failed.
        ASSERT_EQ(tree->itemBelow(firstNode), secondNode);

        ClickNodeOf(tree, firstNode);
        EXPECT_EQ(window.GetCurrentHeat(), w.first);
        EXPECT_EQ(ImageOf(firstNode), RaceWindowImage::kSelectedHeat);
        // Makes the tree the focused widget before the key presses, as it would be for an operator
        // using the keyboard.
        tree->setFocus();
        PressKey(tree, Qt::Key_Down);
        // The selection is checked before the loaded heat. If the key had not moved it, the
        // following expectations would say nothing.
        ASSERT_EQ(tree->selectedItems(), QList<QTreeWidgetItem *>{secondNode});
        EXPECT_EQ(window.GetCurrentHeat(), w.second);
        EXPECT_EQ(ImageOf(secondNode), RaceWindowImage::kSelectedHeat);
        // Compared by difference only, because the image a heat falls back to depends on the
        // window and the heat's state.
        EXPECT_NE(ImageOf(firstNode), RaceWindowImage::kSelectedHeat);
        // Neither heat has been run, so moving by key must prepare the race just as a click does.
        EXPECT_EQ(race_->GetRaceState(), TRaceState::rsPrepared);
        PressKey(tree, Qt::Key_Up);
        EXPECT_EQ(window.GetCurrentHeat(), w.first);
        EXPECT_EQ(ImageOf(firstNode), RaceWindowImage::kSelectedHeat);
        CloseWindow();
    }
}

// With no heat highlighted in the heat tree (the heat Ctrl+clicked out, or
// another Ctrl+clicked in and out) nothing acts on the heat still loaded:
// a heat waiting to run cannot be started or counted down, a heat run and
// confirmed cannot be cleared or previewed; pressed anyway, nothing changes,
// checked by key on its stored heat data and results. Highlighted again,
// the heat's own actions come back.
TEST_F(RaceWindowsTest, WithNoHeatHighlightedNothingActsOnTheLoadedHeat) {
    // Built once for both outer passes, so the heats run in the second pass are the same ones that
    // were waiting in the first.
    const std::vector<THeatTreeCase> windows = HeatTreeCases();
    // Runs a query with one key bound and returns its first number. Without a row it gives -1,
    // which no count can be. Reading the database directly shows what was stored, independently of
    // the flags in memory.
    const auto scalar = [this](const QString &sql, uint32_t key) {
        TSqliteStatement select = engine_->GetDatabase().Prepare(sql);
        select.BindInt(1, key);
        return select.Step() ? select.ColumnInt(0) : -1;
    };
    // The waiting pass must come first. The second pass runs the heats and they stay run, so in
    // reverse order the check that started equals run would fail.
    for (const bool run : {false, true}) {
        for (const auto &w : windows) {
            SCOPED_TRACE(w.window);
            SCOPED_TRACE(run ? "heat run and confirmed" : "heat waiting to run");
            ASSERT_TRUE(w.first && w.second);
            TFlow_BaseRace &window = w.open();
            TGUI_RaceDlg *form = window.Form();
            QTreeWidget *tree = form->tvRaceOverview;
            tree->expandAll();
            QTreeWidgetItem *firstNode = NodeOf(tree, w.first);
            QTreeWidgetItem *secondNode = NodeOf(tree, w.second);
            ASSERT_TRUE(firstNode && secondNode);
            // A real click with the selection it causes, because this test depends on what the
            // tree highlights.
            ClickNodeOf(tree, firstNode);
            ASSERT_EQ(window.GetCurrentHeat(), w.first);
            // Taken while the group is loaded. The results are counted by this key later, when
            // nothing is highlighted.
            const uint32_t groupKey = window.GetCurrentGroup()->GetKey();
            // A heat can be run just once, so one already started is left alone.
            if (run && !w.first->GetHeatData()->IsStarted()) {
                window.StartHeat();
                ASSERT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
                // The clock is moved to the moment of the crossing before the crossing is
                // reported, so the two agree on 20000.
                clock_.Advance(20000);
                race_->AddPassing(Passing(1, 20000));
                TMessageBoxAnswers answers;
                ASSERT_TRUE(window.FinishHeat(false));
                window.ConfirmHeat();
                ASSERT_TRUE(w.first->GetHeatData()->IsConfirmed());
            }
            ASSERT_EQ(w.first->GetHeatData()->IsStarted(), run);
            // Its heat data stored as started (a heat never run may have
            // none stored yet).
            const uint32_t heatDataKey = w.first->GetHeatData()->GetKey();
            // A callable, so the database is asked again after the presses and compared with the
            // count taken beforehand.
            const auto started = [&] {
                return scalar(QStringLiteral("SELECT count(*) FROM heat_data WHERE key = ?1 AND started = 1"),
                              heatDataKey);
            };
            const auto results = [&] {
                return scalar(QStringLiteral("SELECT count(*) FROM results WHERE group_id = ?1"), groupKey);
            };
            const int storedStarted = started();
            const int storedResults = results();
            // The key belongs to one heat data record, so the count is 1 for the heat that was run
            // and 0 for the one waiting.
            ASSERT_EQ(storedStarted, run ? 1 : 0);
            if (run) {
                // Without stored results the later comparison would be 0 with 0 and could not show
                // that clearing was prevented.
                ASSERT_GT(storedResults, 0);
            }
            // What acts on the loaded heat, and whether it is on while the
            // heat is highlighted (F5's Start stays on over a heat already
            // run, where it refuses to start it: not looked at then).
            const struct {
                const char *what;
                // Evaluated at each use, since the same action is asked while highlighted, without
                // a highlight and highlighted again.
                std::function<bool()> on;
                // No value means the state isn't checked while the heat is highlighted. The check
                // without a highlight applies to the action all the same.
                std::optional<bool> highlighted;
            } actions[] = {
                {"Start", [&] { return form->actStartRace->isEnabled(); }, run ? std::nullopt : std::optional(true)},
                {"Start button", [&] { return form->btnStartRace->isVisibleTo(form) && form->btnStartRace->isEnabled(); },
                 !run},
                {"Countdown", [&] { return form->btnCountdown->isEnabled(); }, !run},
                {"Start countdown", [&] { return form->btnStartCountdown->isEnabled(); }, !run},
                {"Clear heat", [&] { return form->btnClearRace->isVisibleTo(form) && form->btnClearRace->isEnabled(); },
                 run},
                {"Print preview", [&] { return form->miPrintPreview->isEnabled(); }, run},
            };
            for (const auto &action : actions) {
                if (action.highlighted) {
                    EXPECT_EQ(action.on(), *action.highlighted) << action.what << ", the heat highlighted";
                }
            }

            // Two routes end with the first heat loaded and nothing highlighted: click it and
            // Ctrl+click it out, or leave the tree without a highlight first and bring it in with
            // a modifier.
            for (const auto &way : GridClicks::kCtrlClickOutWays) {
                SCOPED_TRACE(way.what);
                // The second heat is clicked and Ctrl+clicked out, which empties the selection.
                // The next click, made with the modifier, then highlights the first heat alone.
                // Without this step the modifier would take out the first heat, still highlighted
                // from before.
                if (way.in != Qt::NoModifier) {
                    ClickNodeOf(tree, secondNode);
                    ClickNodeOf(tree, secondNode, Qt::ControlModifier);
                }
                ClickNodeOf(tree, firstNode, way.in);
                ASSERT_EQ(tree->selectedItems(), QList<QTreeWidgetItem *>{firstNode});
                // On the second route the other heat was loaded in between, so this confirms that
                // the first one is back before the highlight is removed.
                EXPECT_EQ(window.GetCurrentHeat(), w.first);
                ClickNodeOf(tree, firstNode, Qt::ControlModifier);
                SettleInput();
                ASSERT_TRUE(tree->selectedItems().isEmpty());
                for (const auto &action : actions)
                    EXPECT_FALSE(action.on()) << action.what << ", no heat highlighted";
                // Pressed anyway, as far as they let themselves be.
                TMessageBoxAnswers answers;
                // Answers lie ready for two questions, so a command that wrongly went ahead would
                // get its Yes, do its work and be caught by the checks below.
                answers.Next = {mrYes, mrYes};
                form->actStartRace->trigger();
                if (form->btnClearRace->isEnabled())
                    form->btnClearRace->click();
                if (form->btnStartCountdown->isEnabled())
                    form->btnStartCountdown->click();
                // Handles what the presses may have queued, so a delayed effect shows before the
                // checks and not after them.
                QCoreApplication::processEvents();
                // The message is built only when the expectation fails. Shown then has an entry,
                // so front() isn't called on an empty list.
                EXPECT_TRUE(answers.Shown.empty()) << answers.Shown.front().Text.toStdString();
                EXPECT_NE(race_->GetRaceState(), TRaceState::rsStarted);
                EXPECT_EQ(w.first->GetHeatData()->IsStarted(), run);
                // The second heat is never run in either pass, so a start that hit the wrong heat
                // shows up here.
                EXPECT_FALSE(w.second->GetHeatData()->IsStarted());
                EXPECT_EQ(started(), storedStarted);
                EXPECT_EQ(results(), storedResults);
            }
            // Highlighted again, the heat's own actions come back.
            ClickNodeOf(tree, firstNode);
            EXPECT_EQ(window.GetCurrentHeat(), w.first);
            for (const auto &action : actions) {
                if (action.highlighted) {
                    EXPECT_EQ(action.on(), *action.highlighted) << action.what << ", highlighted again";
                }
            }
            // The next case opens another kind of window, so this one must be gone by then.
            CloseWindow();
        }
    }
}

// ---- Force move-up rule ------------------------------------------------------------------

TEST_F(RaceWindowsTest, ForceMoveUpIsOfferedByTheStateOfTheNeighbouringFinals) {
    using G = TFinalGroupFacts;
    // The facts in braces are the final's size, whether it was started and whether it was
    // confirmed. {8, true, false} is an eighth final that was run but not confirmed.
    struct TCase {
        const char *name;
        uint32_t size;
        std::vector<G> groups;
        bool expected;
    };
    // Two neighbours decide. The finals of half the size must not have started, and those of
    // double the size, if there are any, must all be confirmed. For size 4 these are the finals of
    // size 2 and 8. The level's own state is not considered: size 2 is offered although its group
    // is {2, true, true}. With several groups on a neighbouring level one wrong group is enough to
    // refuse.
    const TCase cases[] = {
        {"lowest level, nothing run", 4, {{1, false, false}, {2, false, false}, {4, false, false}}, true},
        {"lowest level, semi-final started", 4, {{1, false, false}, {2, true, false}, {4, true, true}}, false},
        {"lowest level, other semi-final started", 4, {{2, false, false}, {2, true, false}, {4, false, false}}, false},
        {"eighths all confirmed", 4, {{2, false, false}, {4, false, false}, {8, true, true}, {8, true, true}}, true},
        {"one eighth not confirmed", 4, {{2, false, false}, {4, false, false}, {8, true, true}, {8, true, false}},
         false},
        {"eighths confirmed but semi-final started", 4, {{2, true, false}, {4, false, false}, {8, true, true}},
         false},
        {"main final started does not block the semis", 2, {{1, false, false}, {2, true, true}}, true},
        {"semis with quarters open", 2, {{1, false, false}, {2, false, false}, {4, false, false}}, false},
        {"semis with quarters confirmed, main started", 2, {{1, true, false}, {2, false, false}, {4, true, true}},
         false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Static and fed with plain facts, so the rule is tested without any stored final. The
        // next test checks that the window collects these facts properly.
        EXPECT_EQ(TFlow_FinalRace::CanForceMoveUp(c.size, c.groups), c.expected);
    }
}

TEST_F(RaceWindowsTest, ForceMoveUpRuleReadsTheFinalGroupsOfTheSection) {
    AddFinalGroup(0, 1, 0, {drivers_[0]});
    AddFinalGroup(0, 2, 0, {drivers_[1]});
    // Kept by reference, because its heats are changed further down. Levels 1, 2 and 4 now have
    // one group each.
    TQOR_Group &quarter = AddFinalGroup(0, 4, 0, {drivers_[2]});
    auto &window = Open<TFlow_FinalRace>();
    EXPECT_EQ(window.FinalMode(), 0);
    // No eighth final exists and the semi-final has not started, so nothing stands against level
    // 4.
    EXPECT_TRUE(window.CanForceMoveUp(4));
    EXPECT_FALSE(window.CanForceMoveUp(2)); // the quarter final has not been run
    // Every heat is set, since one open heat would keep the quarter final from counting as
    // confirmed.
    for (int i = 0; i < quarter.GetFinalHeats().Count(); ++i)
        SetState(*quarter.GetFinalHeats().Get(i), {true, true, true});
    // Asked of the window already open: the facts are gathered at each call and not remembered
    // from its opening.
    EXPECT_TRUE(window.CanForceMoveUp(2));
}

// ---- Menus -------------------------------------------------------------------------------

TEST_F(RaceWindowsTest, HeatMenusShowAndEnableTheActionsByNodeAndHeatState) {
    using C = TActionChange;
    // The change is written as visible, then enabled. A missing value means that the plan leaves
    // this property as it is, which differs from setting it to false.
    struct TExpect {
        const char *action;
        C change;
    };
    struct TCase {
        const char *name;
        THeatMenuFacts facts;
        THeatMenu menu;
        // Lists the actions worth checking. A plan may hold further ones without failing the case.
        std::vector<TExpect> expected;
        // The expected text id of the comment action. It is 2686 for a started heat with a note
        // and 2685 for one without, and stays empty when the heat has not started.
        std::optional<int> comment;
    };
    // Fills the facts of a heat node by position, with hasData and isHeat fixed to true. The order
    // is window, final mode, level, then started, counted, confirmed, warm-up, note and dummy
    // results.
    auto heat = [](bool final, uint8_t mode, int level, bool started, bool counted, bool confirmed, bool warmUp,
                   bool note, bool dummy) {
        THeatMenuFacts f;
        f.finalWindow = final;
        f.finalMode = mode;
        f.level = level;
        f.hasData = true;
        f.isHeat = true;
        f.started = started;
        f.counted = counted;
        f.confirmed = confirmed;
        f.warmUp = warmUp;
        f.hasNote = note;
        f.dummyResults = dummy;
        return f;
    };
    // A node with data that is not marked as a heat, which is enough to get no menu in the
    // qualifying window.
    THeatMenuFacts qualyGroup;
    qualyGroup.level = 0;
    qualyGroup.hasData = true;
    // The base for three variants that differ from it in one fact each: the refused move-up, size
    // 1 and no data. If one of them gets no menu, that fact is the reason.
    THeatMenuFacts levelNode;
    levelNode.finalWindow = true;
    levelNode.hasData = true;
    levelNode.finalSize = 4;
    levelNode.canForceMoveUp = true;
    THeatMenuFacts levelRefused = levelNode;
    levelRefused.canForceMoveUp = false;
    THeatMenuFacts mainLevel = levelNode;
    mainLevel.finalSize = 1;
    THeatMenuFacts noData = levelNode;
    noData.hasData = false;
    // Starts as a complete heat on level 1 and loses only its isHeat flag, so the None expected
    // for it comes from the node's kind.
    THeatMenuFacts finalGroupNode = heat(true, 0, 1, false, false, false, false, false, false);
    finalGroupNode.isHeat = false;

    // An unstarted heat gets the Recovery menu in the qualifying window but HeatTools in a final.
    // The level has to suit the mode: final heats count on level 2 in modes 0 and 1 and on level 1
    // in mode 2, and mode 3 has no menu on level 1. Counting and cancelling are hidden for finals
    // in modes 0 and 1. Mode 2 shows them, disabled for a warm-up or an unstarted heat.
    const TCase cases[] = {
        {"qualy heat not started",
         heat(false, 0, 1, false, true, false, false, false, false),
         THeatMenu::Recovery,
         {{"miHeatRecovery", C{std::nullopt, true}},
          {"actRecoverHeatByDecoder", C{std::nullopt, false}},
          {"actRecoverHeatByDatabase", C{std::nullopt, false}},
          {"actSetStartedFlag", C{true, std::nullopt}},
          {"actLoadDummyPilots", C{false, std::nullopt}}},
         std::nullopt},
        {"qualy heat started, counted, confirmed, with note",
         heat(false, 0, 1, true, true, true, false, true, true),
         THeatMenu::HeatTools,
         {{"miHeatRecovery", C{std::nullopt, false}},
          {"actSetStartedFlag", C{false, std::nullopt}},
          {"actCountHeat", C{std::nullopt, false}},
          {"actCancelHeat", C{std::nullopt, true}},
          {"actConfirmHeat", C{std::nullopt, false}},
          {"actUnconfirmHeat", C{std::nullopt, true}},
          {"actTransferHeatToMaster", C{std::nullopt, false}},
          {"actLoadDummyPilots", C{true, true}}},
         2686},
        {"qualy heat started, not counted, open, no note",
         heat(false, 0, 1, true, false, false, false, false, false),
         THeatMenu::HeatTools,
         {{"actCountHeat", C{std::nullopt, true}},
          {"actCancelHeat", C{std::nullopt, false}},
          {"actConfirmHeat", C{std::nullopt, true}},
          {"actUnconfirmHeat", C{std::nullopt, false}},
          {"actLoadDummyPilots", C{true, false}}},
         2685},
        {"qualy group node", qualyGroup, THeatMenu::None, {}, std::nullopt},
        {"final level may be moved up", levelNode, THeatMenu::MoveUp, {}, std::nullopt},
        {"final level refused", levelRefused, THeatMenu::None, {}, std::nullopt},
        {"main final level", mainLevel, THeatMenu::None, {}, std::nullopt},
        {"node without data", noData, THeatMenu::None, {}, std::nullopt},
        {"final group node", finalGroupNode, THeatMenu::None, {}, std::nullopt},
        {"final heat started",
         heat(true, 0, 2, true, true, false, false, false, false),
         THeatMenu::HeatTools,
         {{"actRestoreHeat", C{false, false}},
          {"miHeatRecovery", C{std::nullopt, false}},
          {"actSetStartedFlag", C{false, std::nullopt}},
          {"actConfirmHeat", C{std::nullopt, true}},
          {"actUnconfirmHeat", C{std::nullopt, false}},
          {"actRebuildReport", C{std::nullopt, true}},
          {"actHeatComment", C{std::nullopt, true}},
          {"actExportHeat", C{std::nullopt, true}},
          {"actTransferHeatToMaster", C{std::nullopt, false}},
          {"actLoadDummyPilots", C{true, false}},
          {"actCountHeat", C{false, std::nullopt}},
          {"actCancelHeat", C{false, std::nullopt}}},
         2685},
        {"final heat not started",
         heat(true, 1, 2, false, true, false, false, false, false),
         THeatMenu::HeatTools,
         {{"actRestoreHeat", C{true, true}},
          {"miHeatRecovery", C{std::nullopt, true}},
          {"actRecoverHeatByDecoder", C{std::nullopt, false}},
          {"actRecoverHeatByDatabase", C{std::nullopt, false}},
          {"actConfirmHeat", C{std::nullopt, false}},
          {"actUnconfirmHeat", C{std::nullopt, false}},
          {"actSetStartedFlag", C{true, std::nullopt}},
          {"actRebuildReport", C{std::nullopt, false}},
          {"actHeatComment", C{std::nullopt, false}},
          {"actExportHeat", C{std::nullopt, false}},
          {"actTransferHeatToMaster", C{std::nullopt, false}},
          {"actLoadDummyPilots", C{false, std::nullopt}},
          {"actCountHeat", C{false, std::nullopt}},
          {"actCancelHeat", C{false, std::nullopt}}},
         std::nullopt},
        {"final heat on level 1 in mode 0", heat(true, 0, 1, true, true, true, false, false, false),
         THeatMenu::None, {}, std::nullopt},
        {"mode 2 warm-up started",
         heat(true, 2, 1, true, false, false, true, false, false),
         THeatMenu::HeatTools,
         {{"actCountHeat", C{true, false}}, {"actCancelHeat", C{true, false}}, {"actRestoreHeat", C{false, false}}},
         2685},
        {"mode 2 race heat counted",
         heat(true, 2, 1, true, true, true, false, false, false),
         THeatMenu::HeatTools,
         {{"actCountHeat", C{true, false}}, {"actCancelHeat", C{true, true}}, {"actUnconfirmHeat", C{std::nullopt, true}}},
         2685},
        {"mode 2 race heat not counted",
         heat(true, 2, 1, true, false, false, false, false, false),
         THeatMenu::HeatTools,
         {{"actCountHeat", C{true, true}}, {"actCancelHeat", C{true, false}}},
         2685},
        {"mode 2 heat not started",
         heat(true, 2, 1, false, true, false, false, false, false),
         THeatMenu::HeatTools,
         {{"actRestoreHeat", C{false, false}},
          {"actCountHeat", C{true, false}},
          {"actCancelHeat", C{true, false}},
          {"actSetStartedFlag", C{true, std::nullopt}}},
         std::nullopt},
        {"mode 2 heat on level 2", heat(true, 2, 2, true, true, true, false, false, false), THeatMenu::None, {},
         std::nullopt},
        {"mode 3", heat(true, 3, 1, true, true, true, false, false, false), THeatMenu::None, {}, std::nullopt},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The plan depends on the facts alone, so no form or tree is needed. The right-click tests
        // below check that it reaches the real actions.
        const THeatMenuPlan plan = PlanHeatMenu(c.facts);
        EXPECT_EQ(plan.menu, c.menu);
        // Without a menu, or with the move-up menu, no action may be touched, as a change would
        // remain on the shared actions.
        if (c.menu == THeatMenu::None || c.menu == THeatMenu::MoveUp) {
            EXPECT_TRUE(plan.actions.empty());
        }
        for (const TExpect &e : c.expected) {
            SCOPED_TRACE(e.action);
            // Looked up by the action's name. An action missing from the plan ends the test at the
            // assertion, since the change is dereferenced right after it.
            const auto change = plan.ChangeOf(QString::fromLatin1(e.action));
            ASSERT_TRUE(change.has_value());
            EXPECT_EQ(change->visible, e.change.visible);
            EXPECT_EQ(change->enabled, e.change.enabled);
        }
        EXPECT_EQ(plan.commentTextId, c.comment);
    }
}

TEST_F(RaceWindowsTest, RightClickInTheQualyTreeTakesTheHeatAndSetsItsMenu) {
    auto &window = Open<TFlow_QualyRace>();
    TGUI_RaceDlg &form = *window.Form();
    QTreeWidget *tree = form.tvRaceOverview;
    TQOR_Heat *first = group_->GetQualyHeats().Get(0);
    TQOR_Heat *second = group_->GetQualyHeats().Get(1);
    // Started but neither counted nor confirmed, which makes counting and confirming possible and
    // their opposites not.
    SetState(*second, {true, false, false});
    second->GetHeatData()->SetNote(QStringLiteral("rain"));

    // A group node returns no menu, and the click must not load a heat either.
    EXPECT_EQ(window.TreeMouseDown(NodeOf(tree, group_)), nullptr);
    EXPECT_EQ(window.GetCurrentHeat(), nullptr);

    // One call does both jobs: it loads the heat under the mouse and returns the menu prepared for
    // it.
    EXPECT_EQ(window.TreeMouseDown(NodeOf(tree, first)), form.pmRecovery);
    EXPECT_EQ(window.GetCurrentHeat(), first);
    EXPECT_TRUE(form.miHeatRecovery->isEnabled());
    EXPECT_FALSE(form.actRecoverHeatByDecoder->isEnabled());
    EXPECT_TRUE(form.actSetStartedFlag->isVisible());
    EXPECT_FALSE(form.actLoadDummyPilots->isVisible());

    // The actions were set for an unstarted heat a moment ago, so these checks also show that the
    // second click replaces the earlier settings.
    EXPECT_EQ(window.TreeMouseDown(NodeOf(tree, second)), form.pmHeatTools);
    EXPECT_EQ(window.GetCurrentHeat(), second);
    EXPECT_FALSE(form.miHeatRecovery->isEnabled());
    EXPECT_FALSE(form.actSetStartedFlag->isVisible());
    EXPECT_TRUE(form.actCountHeat->isEnabled());
    EXPECT_FALSE(form.actCancelHeat->isEnabled());
    EXPECT_TRUE(form.actConfirmHeat->isEnabled());
    EXPECT_FALSE(form.actUnconfirmHeat->isEnabled());
    // The note set above selects text 2686 and the matching image. Without a note a started heat
    // would get 2685.
    EXPECT_EQ(form.actHeatComment->text(), form.GetText(TextId(2686)));
    EXPECT_EQ(form.actHeatComment->property("imageIndex").toInt(), RaceWindowImage::kCommentPresent);
    EXPECT_TRUE(form.actLoadDummyPilots->isVisible());
    // Visible because the heat was started, yet disabled because no dummy results were made for
    // it.
    EXPECT_FALSE(form.actLoadDummyPilots->isEnabled());
}

TEST_F(RaceWindowsTest, RightClickOnAFinalLevelOffersTheForcedMoveUpOnlyWhenAllowed) {
    TQOR_Group &main = AddFinalGroup(0, 1, 0, {drivers_[0]});
    TQOR_Group &semi = AddFinalGroup(0, 2, 0, {drivers_[1], drivers_[2]});
    auto &window = Open<TFlow_FinalRace>();
    TGUI_RaceDlg &form = *window.Form();
    QTreeWidget *tree = form.tvRaceOverview;
    // Fetched once and used again after the main final's state has changed, so the refusal below
    // concerns the same node.
    QTreeWidgetItem *semiLevel = LevelNode(tree, 2);
    ASSERT_TRUE(semiLevel);
    // The level node carries the level's first group; the group node below it
    // the same group.
    ASSERT_EQ(Level(semiLevel), 0);
    // The main final has not started and there is no quarter final, so the semi-finals may be
    // moved up by force.
    EXPECT_EQ(window.TreeMouseDown(semiLevel), form.pmMoveUp);
    EXPECT_EQ(window.TreeMouseDown(LevelNode(tree, 1)), nullptr);

    // One started heat makes the whole main final count as started, and the same right-click then
    // offers nothing.
    SetState(*main.GetFinalHeats().Get(0), {true, true, false});
    EXPECT_EQ(window.TreeMouseDown(semiLevel), nullptr);

    // A heat node of the semi-final: taken, and its menu set.
    QTreeWidgetItem *heatNode = NodeOf(tree, semi.GetFinalHeats().Get(0));
    ASSERT_TRUE(heatNode);
    // Level node, group node, heat node: the heat lies two levels down, where the menu rule
    // expects it in mode 0.
    EXPECT_EQ(Level(heatNode), 2);
    // The heat has not been run. In the qualifying tree that gave pmRecovery, in a final it gives
    // the full menu with the restore action shown.
    EXPECT_EQ(window.TreeMouseDown(heatNode), form.pmHeatTools);
    EXPECT_EQ(window.GetCurrentGroup(), &semi);
    EXPECT_EQ(window.GetCurrentHeat(), semi.GetFinalHeats().Get(0));
    EXPECT_TRUE(form.actRestoreHeat->isVisible());
    EXPECT_FALSE(form.actCountHeat->isVisible());
}

// ---- Race settings -----------------------------------------------------------------------

TEST_F(RaceWindowsTest, QualySettingsFollowStartModeAndBestLapsMode) {
    // Two codes go in and the labels, the column and the clock come out. The clock's seconds are
    // listed separately, because they can differ from the race time.
    struct TCase {
        uint8_t startMode;
        uint8_t rating;
        int raceMode;
        int ratingText;
        bool bestNShown;
        uint32_t clockSeconds;
    };
    // Start mode 3 sets the clock to the interval of 90 instead of the race time of 300. Rating 1
    // is the one that shows the BestN column. Ratings 0 in the first and last case give the same
    // text, so the rating label doesn't follow the start mode.
    const TCase cases[] = {
        {0, 0, 12400, 12338, false, 300}, {1, 1, 12401, 12340, true, 300}, {2, 2, 12483, 12529, false, 300},
        {3, 0, 12484, 12338, false, 90},
    };
    // The two times are different, so the clock reveals which of them was taken.
    QualyScheme().SetRaceTime(DurationFromSeconds(300));
    QualyScheme().SetIntervalTime(DurationFromSeconds(90));
    // Returns in the column caption as " [3]", and only while the rating uses the column.
    QualyScheme().SetBestLapsCount(3);
    auto &window = Open<TFlow_QualyRace>();
    QTreeWidgetItem *node = NodeOf(window.Form()->tvRaceOverview, group_->GetQualyHeats().Get(0));
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "start mode " << int(c.startMode) << ", rating " << int(c.rating));
        QualyScheme().SetStartModeCode(c.startMode);
        QualyScheme().SetRatingCode(c.rating);
        // The same node is clicked in every pass, so taking a heat that is already loaded must
        // read the scheme again.
        Click(window, node);
        TGUI_RaceDlg &form = *window.Form();
        EXPECT_EQ(RaceMode(window), form.GetText(c.raceMode));
        EXPECT_EQ(Rating(window), form.GetText(c.ratingText));
        EXPECT_EQ(race_->GetRatingScheme(), c.rating);
        EXPECT_EQ(race_->GetStartMode(), c.startMode);
        // The hidden flag is the reverse of shown. While hidden, the caption must also lose the
        // number left from the pass before.
        EXPECT_EQ(BestNHidden(window), !c.bestNShown);
        if (c.bestNShown)
            EXPECT_EQ(BestNCaption(window), form.GetText(TextId(12336)) + QStringLiteral(" [3]"));
        else
            EXPECT_EQ(BestNCaption(window), form.GetText(TextId(12336)));
        EXPECT_EQ(RaceTimeSeconds(window), int(c.clockSeconds));
        EXPECT_EQ(race_->GetClockSeconds(), c.clockSeconds);
        // Stays at 300 even in start mode 3, where the clock runs 90: the results are reckoned
        // with the race time.
        EXPECT_EQ(race_->GetResultRaceSeconds(), 300u);
    }
}

TEST_F(RaceWindowsTest, FinalSettingsTakeTheRaceTimeOfTheFinalMode) {
    // Start mode 2 is kept for all cases, so the mode label must read the same as in the
    // qualifying window with that start mode.
    FinalScheme().SetStartModeCode(2);
    // Ordered from the main final outwards: level 1 takes the first entry, 600, and level 2 the
    // second, 420. All entries differ, so a wrong position can't pass.
    FinalScheme().SetRaceTimes({DurationFromSeconds(600), DurationFromSeconds(420), DurationFromSeconds(360),
                                DurationFromSeconds(300), DurationFromSeconds(240)});
    FinalScheme().SetTrainingTime(DurationFromSeconds(120));
    // The first time is for the finals up to the letter set below, the second for the mix finals
    // after it. With "A" as the limit, final A runs 480 and final B 200.
    FinalScheme().SetExtRaceTimes(DurationFromSeconds(480), DurationFromSeconds(200));
    FinalScheme().SetExtTrainingTime(DurationFromSeconds(60));
    FinalScheme().SetUntilMixFinal(QStringLiteral("A"));
    // In mode 0 the level chooses the time, in mode 1 the letter does, counted from 0 for A. The
    // warm-up has its own time in both modes and ignores level and letter.
    struct TCase {
        const char *name;
        uint8_t modeCode;
        uint32_t level;
        uint8_t letter;
        bool warmUp;
        int seconds;
    };
    const TCase cases[] = {
        {"mode 0 semi-final heat", 0, 2, 0, false, 420},
        {"mode 0 main final heat", 0, 1, 0, false, 600},
        {"mode 0 warm-up", 0, 2, 0, true, 120},
        {"final heats, final A", 1, 0, 0, false, 480},
        {"final heats, mix final B", 1, 0, 1, false, 200},
        {"final heats, warm-up", 1, 0, 0, true, 60},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The window goes before the groups are cleared, because its tree nodes refer to them.
        CloseWindow();
        Section().GetFinalManager().Clear(false);
        // One race heat and a warm-up in front of it. The warm-up is therefore heat 0 and the race
        // heat is heat 1, which the index below uses.
        TQOR_Group &group = AddFinalGroup(c.modeCode, c.level, c.letter, {drivers_[0]}, 1, true);
        auto &window = Open<TFlow_FinalRace>();
        TQOR_Heat *heat = group.GetFinalHeats().Get(c.warmUp ? 0 : 1);
        ASSERT_TRUE(heat);
        // Guards that order, as otherwise a wrong time could be blamed on the settings.
        ASSERT_EQ(heat->IsWarmUp(), c.warmUp);
        QTreeWidgetItem *node = NodeOf(window.Form()->tvRaceOverview, heat);
        ASSERT_TRUE(node);
        Click(window, node);
        EXPECT_EQ(window.GetCurrentHeat(), heat);
        EXPECT_EQ(RaceTimeSeconds(window), c.seconds);
        // The edit and the race manager's clock are checked apart: one is what the operator sees,
        // the other what the heat runs by.
        EXPECT_EQ(race_->GetClockSeconds(), uint32_t(c.seconds));
        EXPECT_EQ(RaceMode(window), window.Form()->GetText(TextId(12483)));
        EXPECT_EQ(Rating(window), window.Form()->GetText(TextId(12338)));
        EXPECT_EQ(race_->GetRatingScheme(), 0);
        EXPECT_EQ(race_->GetStartMode(), 2);
        // The final scheme uses rating 0 here, which has no use for the column.
        EXPECT_TRUE(BestNHidden(window));
        EXPECT_EQ(race_->GetRaceState(), TRaceState::rsPrepared);
        EXPECT_EQ(Section().GetFinalManager().GetCurrentGroup(), &group);
    }
}

TEST_F(RaceWindowsTest, ClickingAFinalGroupNodeChangesNothing) {
    TQOR_Group &semi = AddFinalGroup(0, 2, 0, {drivers_[0]});
    auto &window = Open<TFlow_FinalRace>();
    QTreeWidget *tree = window.Form()->tvRaceOverview;
    QTreeWidgetItem *heatNode = NodeOf(tree, semi.GetFinalHeats().Get(0));
    Click(window, heatNode);
    // A loaded heat is needed first. With none loaded, "changes nothing" would hold for an empty
    // window too.
    ASSERT_EQ(window.GetCurrentHeat(), semi.GetFinalHeats().Get(0));
    const QString caption = window.Form()->windowTitle();
    // Level 1 is given because the level node above shows the same group. Without it the search
    // might return that node instead.
    Click(window, NodeOf(tree, &semi, 1));
    EXPECT_EQ(window.GetCurrentHeat(), semi.GetFinalHeats().Get(0));
    EXPECT_EQ(window.Form()->windowTitle(), caption);
}

// ---- Force move-up -----------------------------------------------------------------------

TEST_F(RaceWindowsTest, ForcedMoveUpKeepsTheShownHeatAndStoresNothingWhenAStepFails) {
    TQOR_Group &main = AddFinalGroup(0, 1, 0, {drivers_[0]});
    // Two semi-finals on the same level, with letters 0 and 1, so the forced move-up has to deal
    // with more than one group.
    TQOR_Group &semiA = AddFinalGroup(0, 2, 0, {drivers_[1]});
    TQOR_Group &semiB = AddFinalGroup(0, 2, 1, {drivers_[2]});
    auto &window = Open<TFlow_FinalRace>();
    QTreeWidget *tree = window.Form()->tvRaceOverview;
    // The second heat and not the first, so restoring the group alone with its first heat would be
    // noticed.
    TQOR_Heat *shown = main.GetFinalHeats().Get(1);
    Click(window, NodeOf(tree, shown));
    ASSERT_EQ(window.GetCurrentHeat(), shown);

    // The semi-finals' level node selected; the second heat of B fails to
    // store.
    ASSERT_TRUE(LevelNode(tree, 2));
    tree->setCurrentItem(LevelNode(tree, 2));
    // Chosen in the second group, so heats of the level dealt with before it would leave their
    // changes behind if the failure did not undo them.
    TQOR_Heat *failing = semiB.GetFinalHeats().Get(1);
    // A database trigger that aborts the update of this one heat data row. The failure thus arises
    // in the store itself, while the other rows can still be written.
    engine_->GetDatabase().Exec(
        QStringLiteral("CREATE TRIGGER \"event\".\"fail_heat\" BEFORE UPDATE ON \"heat_data\" WHEN NEW.\"key\" = %1 "
                       "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
            .arg(failing->GetHeatData()->GetKey()));
    // Forgets messages from opening and clicking, so the count of one below concerns the move-up
    // alone.
    messages_.posts.clear();
    window.ForceMoveUp();

    // The shown heat is checked in four places: the window's heat and group, the manager's current
    // group and that group's current heat. Restoring just some of them would leave the window and
    // the model apart.
    EXPECT_EQ(window.GetCurrentHeat(), shown);
    EXPECT_EQ(window.GetCurrentGroup(), &main);
    EXPECT_EQ(Section().GetFinalManager().GetCurrentGroup(), &main);
    EXPECT_EQ(main.GetCurrentHeat(), shown);
    for (TQOR_Group *semi : {&semiA, &semiB}) {
        for (int i = 0; i < semi->GetFinalHeats().Count(); ++i) {
            const TQOR_Heat &heat = *semi->GetFinalHeats().Get(i);
            EXPECT_FALSE(heat.GetHeatData()->IsStarted());
            EXPECT_FALSE(heat.GetHeatData()->IsConfirmed());
            // A separate object loaded from the database, since the heat's own data would only
            // repeat what is in memory. Both have to be unchanged.
            TQOR_HeatData stored(*engine_);
            ASSERT_TRUE(stored.LoadByHeat(semi->GetKey(), heat.GetHeatNumber(), false));
            EXPECT_FALSE(stored.IsStarted());
            EXPECT_FALSE(stored.IsConfirmed());
        }
    }
    // One message for the whole operation, not one for each heat.
    ASSERT_EQ(messages_.posts.size(), 1u);
    EXPECT_EQ(messages_.posts[0].kind, int(smError));
    EXPECT_EQ(messages_.posts[0].title, QStringLiteral("Final Manager"));

    // Once the store works the level's race heats are run and confirmed, and
    // the shown heat is still the main final's.
    engine_->GetDatabase().Exec(QStringLiteral("DROP TRIGGER \"event\".\"fail_heat\""));
    // The level isn't selected again in between, so the second attempt works from the selection
    // the failed one left.
    window.ForceMoveUp();
    EXPECT_EQ(window.GetCurrentHeat(), shown);
    EXPECT_EQ(Section().GetFinalManager().GetCurrentGroup(), &main);
    for (TQOR_Group *semi : {&semiA, &semiB}) {
        for (int i = 0; i < semi->GetFinalHeats().Count(); ++i) {
            const TQOR_Heat &heat = *semi->GetFinalHeats().Get(i);
            TQOR_HeatData stored(*engine_);
            // Asserted, because the flags of a record that could not be loaded would say nothing
            // about the store.
            ASSERT_TRUE(stored.LoadByHeat(semi->GetKey(), heat.GetHeatNumber(), false));
            EXPECT_TRUE(stored.IsStarted());
            EXPECT_TRUE(stored.IsConfirmed());
        }
    }
}

TEST_F(RaceWindowsTest, ConfirmingAFinalHeatMovesUpOnlyAfterTheHeatWasRun) {
    // Lets drivers move up from each level. The main final starts with one driver, so a second one
    // there means that a move-up took place.
    FinalScheme().SetMoveUps({1, 1, 1, 1});
    // Whether the seat can be stored is independent of whether the heat was run, so a failure can
    // be told from a move-up that was never tried.
    struct TCase {
        const char *name;
        bool started;
        bool failingSeat;
        bool movedUp;
        bool failureTold;
    };
    // The third case is confirmed but not moved up: the failing seat is reported, and the
    // confirmation itself stands.
    const TCase cases[] = {
        {"run heat confirmed", true, false, true, false},
        {"heat never run", false, false, false, false},
        {"seat cannot be stored", true, true, false, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        CloseWindow();
        Section().GetFinalManager().Clear(false);
        TQOR_Group &main = AddFinalGroup(0, 1, 0, {drivers_[0]});
        // One heat: confirming it finishes the semi-final.
        TQOR_Group &semi = AddFinalGroup(0, 2, 0, {drivers_[1], drivers_[2]}, 1);
        auto &window = Open<TFlow_FinalRace>();
        TQOR_Heat *heat = semi.GetFinalHeats().Get(0);
        Click(window, NodeOf(window.Form()->tvRaceOverview, heat));
        ASSERT_EQ(window.GetCurrentHeat(), heat);
        // Set after the click, so the heat is loaded as one still waiting and then counts as run
        // when it is confirmed.
        if (c.started)
            SetState(*heat, {true, true, false});
        // Refuses new rows in the seat table. It is created after the groups and the window are in
        // place, so it affects nothing before the confirmation.
        if (c.failingSeat)
            engine_->GetDatabase().Exec(QStringLiteral(
                "CREATE TRIGGER \"event\".\"fail_seat\" BEFORE INSERT ON \"pilot\" "
                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));
        messages_.posts.clear();
        window.ConfirmHeat();
        // Removed directly after the call and before the checks, so it can't disturb what runs
        // later.
        if (c.failingSeat)
            engine_->GetDatabase().Exec(QStringLiteral("DROP TRIGGER \"event\".\"fail_seat\""));
        // Confirming a heat that never ran has no effect, so the flag has to equal c.started, also
        // when the move-up fails.
        EXPECT_EQ(heat->GetHeatData()->IsConfirmed(), c.started);
        EXPECT_EQ(main.GetParticipantCount() > 1, c.movedUp);
        bool told = false;
        // Looks through all messages, because others may have been posted as well. Title and kind
        // have to match in the same one.
        for (const auto &post : messages_.posts)
            told = told || (post.title == QStringLiteral("Final Manager") && post.kind == int(smError));
        EXPECT_EQ(told, c.failureTold);
    }
}

TEST_F(RaceWindowsTest, RestoringTheMoveUpTakesTheMoversOutAfterAsking) {
    FinalScheme().SetMoveUps({1, 1, 1, 1});
    // One driver enters the main final directly; the rest moved up.
    FinalScheme().SetDirectEntries({1, 2, 2, 2, 2});
    // The finals are built anew for each answer, so the Yes pass doesn't start from what the No
    // pass left.
    for (int answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer == mrYes ? "yes" : "no");
        CloseWindow();
        Section().GetFinalManager().Clear(false);
        TQOR_Group &main = AddFinalGroup(0, 1, 0, {drivers_[0]});
        TQOR_Group &semi = AddFinalGroup(0, 2, 0, {drivers_[1], drivers_[2]}, 1);
        auto &window = Open<TFlow_FinalRace>();
        QTreeWidget *tree = window.Form()->tvRaceOverview;
        TQOR_Heat *semiHeat = semi.GetFinalHeats().Get(0);
        Click(window, NodeOf(tree, semiHeat));
        // Run but not confirmed: the confirmation that follows completes the semi-final, which has
        // just this one heat, and moves its drivers up.
        SetState(*semiHeat, {true, true, false});
        window.ConfirmHeat();
        // The number with movers is remembered instead of assumed. No must keep exactly this
        // number, Yes must go back to the one direct entry.
        const int withMovers = main.GetParticipantCount();
        ASSERT_GT(withMovers, 1);

        // The main final is loaded before the restore, so the command is given from the final that
        // received the movers.
        Click(window, NodeOf(tree, main.GetFinalHeats().Get(0)));
        ASSERT_EQ(window.GetCurrentGroup(), &main);
        TMessageBoxAnswers answers;
        answers.Next.push_back(answer);
        window.RestoreMoveUp();
        // One question in both passes. With No it has to come before anything is changed, as the
        // next checks show.
        EXPECT_EQ(answers.Shown.size(), 1u);
        if (answer == mrYes) {
            EXPECT_EQ(main.GetParticipantCount(), 1);
            // The semi-final's confirmation is taken back together with the movers, which allows
            // it to be confirmed again.
            EXPECT_FALSE(semiHeat->GetHeatData()->IsConfirmed());
        } else {
            EXPECT_EQ(main.GetParticipantCount(), withMovers);
            EXPECT_TRUE(semiHeat->GetHeatData()->IsConfirmed());
        }
    }
}

// ---- Dialogs while the window waits ---------------------------------------------------------

// Works the modal dialogs that open while it lives as the operator does: the
// file name typed into a file dialog and Enter, Yes clicked in a question.
// It notes for each whether it was enabled, whether it took the input (and
// closed) and whether the race window waited disabled meanwhile. A dialog
// that does not take the input is closed at once by force, so a failing
// test does not hang.
class TOperatorAtDialogs {
public:
    // One entry for each dialog met. The enabled state of the dialog and of the window is noted
    // before any input, since closing the dialog changes both.
    struct TSeen {
        QString name;
        bool enabled;
        bool tookInput;
        bool windowDisabled;
    };
    TOperatorAtDialogs(QWidget *raceForm, QString fileName) : m_form(raceForm), m_fileName(std::move(fileName)) {
        // The connection captures this, and the timer is a member, so it ends together with the
        // object. An operator must therefore live through the whole call that opens the dialogs.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        // A modal dialog runs its own event loop inside the call that opened it. The timer fires
        // within that loop, which is how the dialog can be worked while the test itself is
        // blocked.
        m_timer.start(5);
    }
    // In the order in which the dialogs appeared, so a test can compare them one by one.
    std::vector<TSeen> seen;

private:
    void Look() {
        QWidget *modal = QApplication::activeModalWidget();
        // Most ticks find no dialog or one not yet shown. They are ignored, and the next tick
        // looks again.
        if (!modal || !modal->isVisible())
            return;
        TSeen shown{modal->objectName(), modal->isEnabled(), false,
                    m_form && !m_form->isEnabled()};
        // Works on the widgets of Qt's own file dialog. Without a field of that name nothing is
        // typed, and the dialog is recorded as not having taken the input.
        if (auto *files = qobject_cast<QFileDialog *>(modal)) {
            if (auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
                // Selects a suggested name first, so the typed path replaces it and isn't
                // appended.
                QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
                QApplication::sendEvent(name, &selectAll);
                // The whole path travels as the text of one key event. It goes through the event
                // system like typing, so a disabled field would not take it, whereas setting the
                // text directly would always succeed.
                QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, m_fileName);
                QApplication::sendEvent(name, &typed);
                // The open dialog may take the typed path's folder first
                // and keep the name; the next Enter opens the file.
                for (int i = 0; i < 2 && files->isVisible(); ++i)
                    PressKey(name, Qt::Key_Return);
            }
        } else if (auto *box = dynamic_cast<TGUI_MessageDlg *>(modal)) {
            // The button is found by its result code and not by its caption, which depends on the
            // language. A disabled button ignores the click, leaving the dialog open.
            for (QPushButton *button : box->findChildren<QPushButton *>())
                if (button->property("resultCode").toInt() == mrYes)
                    button->click();
        }
        // The dialog counts as having taken the input when it has closed by itself. This is read
        // before the forced closing below, which would hide the difference.
        shown.tookInput = !modal->isVisible();
        seen.push_back(shown);
        if (shown.tookInput)
            return;
        // It did not take the input: closed by force.
        modal->setEnabled(true);
        // A message dialog is left through any of its buttons, another dialog by rejecting it. It
        // was enabled just before, as a disabled one would not react.
        if (auto *box = dynamic_cast<TGUI_MessageDlg *>(modal)) {
            const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
            if (!buttons.isEmpty())
                buttons.first()->click();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        }
        // The last resort. Hiding a modal dialog ends its event loop as well, so the blocked call
        // returns in this case too.
        if (modal->isVisible())
            modal->hide();
    }

    // Becomes null if the form is destroyed meanwhile, and the check for a disabled window then
    // gives false instead of reading a dead object.
    QPointer<QWidget> m_form;
    QString m_fileName;
    QTimer m_timer;
};

// Export heat... and Import heat... of a confirmed final's heat menu: the
// window waits disabled while the file dialog and the question run, but they
// take the operator's input, the file is written and read back, and the
// window is enabled again afterwards.
TEST_F(RaceWindowsTest, HeatFileDialogsTakeTheOperatorsInputWhileTheWindowWaits) {
    TQOR_Group &main = AddFinalGroup(0, 1, 0, {drivers_[0], drivers_[1]});
    auto &window = Open<TFlow_FinalRace>();
    TGUI_RaceDlg &form = *window.Form();
    TQOR_Heat *heat = main.GetFinalHeats().Get(0);
    // Run and confirmed, so there is something to export and the import has a reason to ask before
    // replacing it.
    SetState(*heat, {true, true, true});
    // Loads the heat and sets the menu's actions at the same time. The actions triggered below
    // must be enabled by this.
    ASSERT_EQ(window.TreeMouseDown(NodeOf(form.tvRaceOverview, heat)), form.pmHeatTools);
    ASSERT_EQ(window.GetCurrentHeat(), heat);
    // Both cases use the same path, and the import reads what the export wrote. The order of the
    // cases matters for that reason.
    const QString file = programFolder_ + QStringLiteral("confirmed-final.xml");
    struct TCase {
        const char *name;
        QAction *action;
        std::vector<QString> dialogs;
    };
    const TCase cases[] = {
        {"export", form.actExportHeat, {QStringLiteral("SaveDialog")}},
        // The heat was run: the import asks before it replaces the results.
        {"import", form.actImportHeat, {QStringLiteral("OpenDialog"), QStringLiteral("TGUI_MessageDlg")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.action->isEnabled());
        // Made before the trigger, which does not return until the dialogs have closed. Each case
        // gets its own operator and so starts with an empty list.
        TOperatorAtDialogs operatorAt(&form, file);
        c.action->trigger();
        // Asserted, because the loop indexes seen by the expected dialogs. An additional dialog
        // fails here as well.
        ASSERT_EQ(operatorAt.seen.size(), c.dialogs.size());
        for (size_t i = 0; i < c.dialogs.size(); ++i) {
            SCOPED_TRACE(c.dialogs[i].toStdString());
            EXPECT_EQ(operatorAt.seen[i].name, c.dialogs[i]);
            EXPECT_TRUE(operatorAt.seen[i].enabled);
            EXPECT_TRUE(operatorAt.seen[i].tookInput);
            EXPECT_TRUE(operatorAt.seen[i].windowDisabled) << "the window waits for the dialog";
        }
        EXPECT_TRUE(QFile::exists(file));
        // Checked after each action, so an export that left the window disabled isn't covered up
        // by the import.
        EXPECT_TRUE(form.isEnabled());
    }
    for (TQOR_UserAdds *driver : {drivers_[0], drivers_[1]}) {
        const TQOR_LiveResult *result = driver->GetCurrentResult();
        ASSERT_NE(result, nullptr);
        EXPECT_NE(result->GetKey(), 0u) << "the result was read back and stored";
    }
}

// ---- Pages written after a correction -----------------------------------------------------

// The rows of a heat page's result table that name one of the drivers, in
// page order, each with its row's text.
std::vector<std::pair<TQOR_UserAdds *, QString>> PageRows(const QString &page,
                                                          const std::vector<TQOR_UserAdds *> &drivers) {
    // Cuts the page at each row start. The piece before the first row is examined too, but it adds
    // nothing unless it names a driver.
    std::vector<std::pair<TQOR_UserAdds *, QString>> rows;
    for (const QString &row : page.split(QStringLiteral("<tr"))) {
        // The name must fill the text between two tags, so ">Name<" doesn't match a longer name
        // that contains it. A row that named two drivers would be listed for both.
        for (TQOR_UserAdds *driver : drivers)
            if (row.contains(QStringLiteral(">%1<").arg(driver->GetUser()->GetDisplayName())))
                rows.emplace_back(driver, row);
    }
    return rows;
}

// A confirmed main final in which driver 1 leads by a lap; "Do not count
// lap" on one of his laps puts him behind driver 2, who ends his laps
// earlier. The heat page written on saving ranks and gaps as the grid does.
TEST_F(RaceWindowsTest, TheHeatPageWrittenAfterALapCorrectionRanksAsTheGrid) {
    TQOR_Group &main = AddFinalGroup(0, 1, 0, {drivers_[0], drivers_[1], drivers_[2]}, 1);
    // The drivers' seats in the final are stored: the lap list reads their
    // laps through them.
    for (TQOR_UserAdds *driver : drivers_)
        engine_->GetDatabase().Exec(
            QStringLiteral("INSERT INTO \"event\".\"pilot\" (\"key\", \"group_id\", \"pilot_id\", \"group_type\") "
                           "VALUES (%1, %2, %3, 2)")
                .arg(driver->GetPilotKeyFull(1, 0, TGroupType::gtFinal))
                .arg(main.GetKey())
                .arg(driver->GetKey()));
    // The shipped page templates and layouts, as a fresh program folder has
    // them.
    for (const char *folder : {"Config/StyleSheets", "Config/Report", "Template"})
        ASSERT_TRUE(CopyFolder(QStringLiteral(QOR_DATA_DIR "/") + QLatin1String(folder),
                               programFolder_ + QLatin1String(folder)));
    Section().SetCode(QStringLiteral("GT 8"));
    race_->GetCurrentEvent().SetKey(event_->GetKey());
    race_->GetCurrentEvent().SetReportPrefix(QStringLiteral("Cup"));
    // Declared before the window and kept to the end of the test, because the race manager is
    // given a pointer to its reports below.
    TReportEngine engine(programFolder_, *race_, true);
    race_->SetReportWriter(&engine.reports);
    auto &window = Open<TFlow_FinalRace>();
    TQOR_Heat *heat = main.GetFinalHeats().Get(0);
    Click(window, NodeOf(window.Form()->tvRaceOverview, heat));
    ASSERT_EQ(window.GetCurrentHeat(), heat);
    window.StartHeat();
    ASSERT_EQ(race_->GetRaceState(), TRaceState::rsStarted);
    // Crossings on the heat clock: driver 1 five, driver 2 four ending
    // before driver 1's last, driver 3 three.
    std::vector<std::pair<uint32_t, int>> passings;
    // Driver 1 crosses at 20000 up to 100000, driver 2 at 21000 up to 84000 and driver 3 at 30000
    // up to 90000. With five laps driver 1 leads. With four he is level with driver 2 but ends at
    // 100000 against 84000, so he drops behind.
    for (uint32_t lap = 1; lap <= 5; ++lap)
        passings.push_back({lap * 20000, 1});
    for (uint32_t lap = 1; lap <= 4; ++lap)
        passings.push_back({lap * 21000, 2});
    for (uint32_t lap = 1; lap <= 3; ++lap)
        passings.push_back({lap * 30000, 3});
    // The crossings have to come in time order, because the clock can't go back. Equal times are
    // sorted by driver number: at 60000 driver 1 comes before driver 3.
    std::sort(passings.begin(), passings.end());
    uint32_t now = 0;
    for (const auto &[at, driver] : passings) {
        // Moves the clock by the difference, so it stands at the crossing's own time: first by
        // 20000, then by 1000 to 21000.
        clock_.Advance(at - now);
        now = at;
        race_->AddPassing(Passing(driver, at));
    }
    {
        TMessageBoxAnswers answers;
        window.FinishHeat(false);
        window.ConfirmHeat();
    }
    ASSERT_EQ(race_->GetRaceState(), TRaceState::rsIdle);
    ASSERT_TRUE(heat->GetHeatData()->IsConfirmed());
    // Brings the grid up to date before its order is read.
    race_->RefreshRaceDisplay(true);
    // Reads the rows from the grid's model at each call, so it can be compared before and after
    // the correction.
    const auto gridOrder = [&] {
        std::vector<TQOR_UserAdds *> order;
        for (const TRace_GridRow &row : window.Form()->GridModel()->Rows())
            order.push_back(row.driver);
        return order;
    };
    // Five, four and three laps. Without this starting order the change of places below would
    // prove nothing.
    ASSERT_EQ(gridOrder(), (std::vector<TQOR_UserAdds *>{drivers_[0], drivers_[1], drivers_[2]}));

    // Driver 1's second lap, as stored.
    TSqliteStatement select = engine_->GetDatabase().Prepare(
        QStringLiteral("SELECT key FROM laps WHERE pilot_id = ?1 AND group_id = ?2 ORDER BY key"));
    // The rows come back by ascending key, and the entry at index 1 is used as the second lap.
    select.BindInt(1, drivers_[0]->GetPilotKeyFull(1, 0, TGroupType::gtFinal)).BindInt(2, main.GetKey());
    QStringList lapKeys;
    while (select.Step())
        lapKeys << QString::number(select.ColumnInt(0));
    ASSERT_GE(lapKeys.size(), 3);
    const QString lapKey = lapKeys[1];
    // Makes the timer act once. The test also reads it afterwards to learn whether the lap list
    // opened at all.
    bool corrected = false;
    // Opening the lap list blocks until it closes, so the correction is made from a timer that
    // fires within the dialog's event loop.
    QTimer correction;
    QObject::connect(&correction, &QTimer::timeout, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (corrected || !dialog || !dialog->isVisible())
            return;
        // Set before the dialog is worked, so a tick that fires while it saves returns at once and
        // doesn't start a second correction.
        corrected = true;
        NotCountLapAndSave(*dialog, lapKey);
        // Still open means the lap was not taken out. The failure is noted and the dialog closed,
        // so that OpenLapList returns and the test can end.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "lap " << lapKey.toStdString() << " was not taken out";
            dialog->close();
        }
    });
    correction.start(5);
    {
        TMessageBoxAnswers answers;
        window.OpenLapList(drivers_[0]->GetKey());
    }
    ASSERT_TRUE(corrected);

    // What the window shows now.
    const std::vector<TQOR_UserAdds *> shown = gridOrder();
    // Fixed to the expected order as well as compared with the page. Otherwise a grid and a page
    // that were both left unchanged would agree with each other.
    ASSERT_EQ(shown, (std::vector<TQOR_UserAdds *>{drivers_[1], drivers_[0], drivers_[2]}));
    QFile file(engine.reports.GetFinalHeatFileName(Section(), main, *heat));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QByteArray bytes = file.readAll();
    // FF FE is the byte order mark of little-endian UTF-16. The text then starts after these two
    // bytes and has half as many units as bytes remain. Without the mark the page is read as
    // UTF-8.
    const QString page = bytes.startsWith("\xFF\xFE")
                             ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                                  (bytes.size() - 2) / 2)
                             : QString::fromUtf8(bytes);
    const auto rows = PageRows(page, drivers_);
    // The loop below indexes both lists, so a driver missing from the page or listed twice has to
    // stop the test here.
    ASSERT_EQ(rows.size(), shown.size()) << page.toStdString();
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "place " << i + 1);
        EXPECT_EQ(rows[i].first, shown[i]);
        const TQOR_Result *result = rows[i].first->GetCurrentResult();
        ASSERT_NE(result, nullptr);
        // The place stands alone between two tags, so ">1<" isn't found in a longer number.
        EXPECT_TRUE(rows[i].second.contains(QStringLiteral(">%1<").arg(i + 1))) << rows[i].second.toStdString();
        // The expected gap is the text of the driver's current result, not a literal, so the page
        // is held against the same figures that the window works with.
        EXPECT_TRUE(rows[i].second.contains(QStringLiteral(">%1&nbsp;<").arg(result->GetGapToLeaderText())))
            << rows[i].second.toStdString();
    }
}

// ---- Closing -----------------------------------------------------------------------------

TEST_F(RaceWindowsTest, ClosingIsRefusedWhileAHeatRunsOrItsTimeIsOver) {
    // The states are set directly and no heat is driven, so just the race state can decide whether
    // the window closes.
    struct TCase {
        TRaceState state;
        bool closes;
    };
    const TCase cases[] = {{TRaceState::rsStarted, false},    {TRaceState::rsRaceOver, false},
                           {TRaceState::rsInterrupted, true}, {TRaceState::rsPrepared, true},
                           {TRaceState::rsIdle, true}};
    for (bool final : {false, true}) {
        for (const TCase &c : cases) {
            SCOPED_TRACE(testing::Message() << (final ? "final " : "qualy ") << int(c.state));
            // Must succeed before the next window opens. That is why each pass ends by putting the
            // race back to idle.
            CloseWindow();
            receiver_.Messages.clear();
            // Cleared after the old window has closed, since closing adds an entry of its own.
            securityCalls_.clear();
            // Both branches are cast to the common base, because the conditional operator needs
            // one type for its result.
            TFlow_BaseRace &window = final ? static_cast<TFlow_BaseRace &>(Open<TFlow_FinalRace>())
                                           : static_cast<TFlow_BaseRace &>(Open<TFlow_QualyRace>());
            // Opening adds this number to securityCalls_ and closing adds its negative. A refused
            // close therefore leaves the list with the opening entry alone.
            const int on = final ? 2 : 1;
            ASSERT_EQ(securityCalls_, std::vector<int>{on});
            race_->SetRaceState(c.state);
            window.Form()->CloseForm();
            // The close message is posted and not sent, so it is delivered here before the
            // receiver's list is read.
            QApplication::sendPostedEvents(&receiver_);
            const QPair<int, int64_t> closeMessage(MainWindowMessage::DialogClosed,
                                                   int64_t(final ? DialogIds::FinalRace : DialogIds::QualyRace));
            // The message carries the dialog's id, so a message about the other race window would
            // not count as this one closing.
            const bool closed = receiver_.Messages.contains(closeMessage);
            EXPECT_EQ(closed, c.closes);
            const std::vector<int> expected = c.closes ? std::vector<int>{on, -on} : std::vector<int>{on};
            EXPECT_EQ(securityCalls_, expected);
            // Back to idle also after a refused close, or the window would refuse the next
            // CloseWindow as well.
            race_->SetRaceState(TRaceState::rsIdle);
        }
    }
}

} // namespace
