/*
 * Drives the race window: it fills the section box and the heat tree, starts, interrupts and
 * closes heats through the race manager, and opens the dialogs that correct drivers, laps and
 * results. Initialise registers the window and wires the form; FillSections then leads through
 * SectionChanged to the heat tree, and SelectHeat shows the heat that was taken. The steps share
 * CurrentSection, CurrentGroup, CurrentHeat and CurrentNode, and a change of section clears the
 * last three together. Calls that have to wait until a signal or timer handler has returned are
 * queued on m_guard, so they are dropped once it is destroyed.
 */
#include "gui/race/BaseRace.h"

#include "common/Routines.h"
#include "common/TextSource.h"
#include "core/MainWindowEvents.h"
#include "core/MessageBox.h"
#include "database/BaseObject.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "exchange/HeatResultFile.h"
#include "gui/RaceTreeWidgets.h"
#include "gui/race/AssignTx.h"
#include "gui/race/LapList.h"
#include "gui/race/LockTime.h"
#include "gui/race/PanelSelection.h"
#include "gui/race/RaceForm.h"
#include "gui/race/RaceWindowRules.h"
#include "gui/race/ResultCorrection.h"
#include "gui/race/TxSettings.h"
#include "model/BestLapsTime.h"
#include "model/ConflictMsg.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/MasterData.h"
#include "model/PhaseSchemes.h"
#include "model/Record.h"
#include "model/Result.h"
#include "model/Rule.h"
#include "model/Section.h"
#include "model/Track.h"
#include "model/User.h"
#include "model/UserAdds.h"
#include "model/phases/FinalManager.h"
#include "model/phases/GroupManager.h"
#include "model/phases/PilotRecords.h"
#include "platform/SystemMessages.h"
#include "race/BaseRaceManager.h"
#include "race/HeatRaceManager.h"
#include "race/PanelManager.h"
#include "race/RaceClock.h"
#include "race/RaceConfig.h"
#include "race/RaceController.h"
#include "race/RaceManager.h"
#include "race/RaceResults.h"
#include "gui/reports/RaceOverview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLCDNumber>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Notes an Up or Down key pressed on the heat tree while the tree handles
// it: the node the key makes current is loaded as a click loads it.
class THeatTreeKeys : public QObject {
public:
    using QObject::QObject;
    // Read by the currentItemChanged handler in WireHeatTree, which loads a heat while this is set
    // and clears it again at once. Without it, a highlight set by code, as in Refresh, would load
    // a heat as if the operator had moved there.
    bool Moving = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The filter sees the key before the tree does, so the flag is already right when the tree
        // changes its current node in answer to the key. A press of some other key clears it,
        // which covers an arrow key whose release went to another widget.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<const QKeyEvent *>(event)->key();
            Moving = key == Qt::Key_Up || key == Qt::Key_Down;
        } else if (event->type() == QEvent::KeyRelease) {
            Moving = false;
        }
        // False lets the tree handle the key itself; true would swallow it and the highlight would
        // not move.
        return false;
    }
};

constexpr int kRaceHelpIndex = 11;

// The final mode of the section's final scheme; 3 (no finals) without one.
uint8_t FinalModeOf(const TQOR_Section *section)
{
    const TQOR_F_Scheme *scheme = FinalSchemeOf(section);
    // The fallback of 3 makes a section without a final scheme take the same paths as one whose
    // scheme says 3: HeatCaption gives an empty text for a final and UndoFinalMoveUp leaves it
    // alone.
    return scheme ? scheme->GetFinalMode() : 3;
}

// Punishment kinds of a result the race window sets while a heat runs.
constexpr int kPunishSetToZero = 7;
// RestorePunishedLaps turns the kind into the history flag of the laps: 7 looks for kPunishedZero
// and another value for kPunishedFinal. A third kind would therefore need its own case there.
constexpr int kPunishTimeFinalized = 8;

// True from the start of a heat until it is closed: an interrupted heat and one whose time is over
// still count, since their laps are not stored as a finished heat yet. PlanRaceTools and the timer
// and lap clean-up use a narrower set without rsInterrupted, so the two tests must not be swapped
// for each other.
bool IsRunningState(TRaceState state)
{
    return state == TRaceState::rsStarted || state == TRaceState::rsInterrupted || state == TRaceState::rsRaceOver;
}

// The AutoStartingMode bit of a race type.
int AutoStartBit(TGroupType raceType)
{
    // The values are single bits, so a configured mode is a sum of them. A mode of 5 holds 1 and 4
    // and lets practice and qualifying start by themselves; for a final AutoStartAllowed works out
    // 5 & 8 = 0 and the operator has to start. The 0 of the default case matches no mode at all.
    switch (raceType) {
    case TGroupType::gtPractice: return 1;
    case TGroupType::gtTraining: return 2;
    case TGroupType::gtQualy: return 4;
    case TGroupType::gtFinal: return 8;
    default: return 0;
    }
}

// Hands the mouse presses of the grid's viewport on, and lets them go on.
class TGridMouseFilter : public QObject {
public:
    TGridMouseFilter(QObject *parent, std::function<void(Qt::MouseButton, QPoint)> pressed)
        : QObject(parent), m_pressed(std::move(pressed))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The test of m_pressed matters because calling an empty std::function throws. Button and
        // position are copied out here, as the event object belongs to Qt and is gone once the
        // handler has returned.
        if (event->type() == QEvent::MouseButtonPress && m_pressed) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_pressed(mouse->button(), mouse->globalPosition().toPoint());
        }
        // The base class answers false, so the grid still gets the press and moves its focus.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(Qt::MouseButton, QPoint)> m_pressed;
};

} // namespace

// ---- Creation ----------------------------------------------------------------

TFlow_BaseRace::TFlow_BaseRace(const TDialogEnvironment &env, TRaceDialogContext context, int32_t dialogGroup,
                               int32_t dialogId)
    : TFlow_Base(env), m_context(std::move(context)), m_guard(std::make_unique<QObject>())
{
    SetDialogGroup(dialogGroup);
    SetDialogId(dialogId);
    // The context has to bring a race manager: RaceManager() dereferences the pointer without a
    // test, and the constructor, the destructor and nearly every slot go through it.
    Q_ASSERT(m_context.RaceManager);
    m_form.reset(new TGUI_RaceDlg(env));
    AttachForm(*m_form.get());

    m_form->sedtCountdown->setValue(RaceConfig().Countdown);
    m_form->ShowCountdownValue(RaceConfig().Countdown);
    // The panel manager works on a panel that belongs to the form. The destructor therefore
    // releases it before the form.
    m_panelManager = std::make_unique<TRace_PanelManager>(m_form->pnlCorrenction, RaceManager());

    TRace_Clock &clock = RaceManager().GetClock();
    // Both timers come from the race manager's clock and nothing here switches them on. The
    // countdown timer starts out with one second, which CountdownTick later shortens or restores;
    // the delay timer gets its interval when a random delay is drawn.
    m_countdownTimer = clock.CreateTimer([this] { CountdownTick(); });
    m_countdownTimer->SetInterval(1000);
    m_startDelayTimer = clock.CreateTimer([this] { StartDelayElapsed(); });
    // Monotonic tick and wall clock are mixed by XOR and cut to 32 bits, so that the start delays
    // drawn from m_random differ between runs even when one of the two values repeats.
    m_random.seed(static_cast<uint32_t>(clock.NowTick() ^ uint64_t(clock.Now().toMSecsSinceEpoch())));

    ApplyLedSettings();
    if (m_context.RaceGridColors)
        m_form->SetGridColors(m_context.RaceGridColors);
}

// Takes the window apart in the reverse order of dependence: timers first, since their callbacks
// use the form, then the registrations with the race manager, then the grid's model and the form.
// The installed handlers hold this pointer and are withdrawn next. m_guard goes at the end, and Qt
// drops the queued calls that were still waiting on it.
TFlow_BaseRace::~TFlow_BaseRace()
{
    TCore_RaceManager &race = RaceManager();
    // SectionChanged and OnBusEvent narrowed the section to one race type; gtAll takes that back,
    // so the section does not stay narrowed after the window has gone.
    if (TQOR_Section *section = race.GetActiveSection())
        section->SelectRaceType(TGroupType::gtAll);
    if (m_countdownTimer)
        m_countdownTimer->SetEnabled(false);
    if (m_startDelayTimer)
        m_startDelayTimer->SetEnabled(false);
    m_countdownTimer.reset();
    m_startDelayTimer.reset();
    // The registration is withdrawn only while it still names this window's panel manager. Another
    // window may have registered its own meanwhile, and clearing that would leave it without
    // panels. The race window registration below follows the same rule.
    if (race.GetPanelManager() == m_panelManager.get())
        race.SetPanelManager(nullptr);
    m_panelManager.reset();
    if (race.GetRaceWindow() == this)
        race.SetRaceWindow(nullptr);
    // The grid must not keep showing a model of the race manager through a
    // form that goes now.
    if (m_form)
        m_form->SetGridModel(nullptr);
    m_form.reset();
    // Does nothing for a window that was never initialised, so handlers put in by someone else
    // stay where they are.
    InstallHandlers(false);
    m_guard.reset();
}

TGUI_RaceDlg *TFlow_BaseRace::Form() const { return m_form.get(); }

TCore_RaceManager &TFlow_BaseRace::RaceManager() const { return *m_context.RaceManager; }

TCore_RaceConfig &TFlow_BaseRace::RaceConfig() const
{
    // A configuration in the context wins over the race manager's own. Reading and writing both go
    // through here, so a changed countdown or lock time ends up in the configuration it came from.
    return m_context.RaceConfig ? *m_context.RaceConfig : RaceManager().RaceConfig();
}

// The null test gives a plain false while the timer does not exist, which is the case before the
// constructor has made it and after the destructor has released it.
bool TFlow_BaseRace::IsCountdownRunning() const { return m_countdownTimer && m_countdownTimer->IsEnabled(); }

bool TFlow_BaseRace::IsStartDelayRunning() const { return m_startDelayTimer && m_startDelayTimer->IsEnabled(); }

// ---- Slots ---------------------------------------------------------------------

void TFlow_BaseRace::Show()
{
    // The state is set up before the form appears. Calling Show again clears the current heat and
    // section but does not connect the signals twice, because WireEvents remembers that it ran.
    Initialise();
    if (m_form)
        m_form->ShowForm();
}

void TFlow_BaseRace::BringToFront()
{
    // Unlike Show this does not initialise, so the loaded heat stays. RunDialog relies on that
    // when it brings the form back after a dialog.
    if (m_form)
        m_form->ShowForm();
}

// Puts the window into its starting state: nothing selected, no countdown, race state idle on the
// displays. The order counts, because the race manager must know the window and its panels before
// control items are built and events wired, and the widgets are filled last, when their signals
// are already connected.
void TFlow_BaseRace::Initialise()
{
    m_countdownRemaining = 0;
    EventsEnabled = true;
    m_countdownPaused = false;
    CurrentNode = nullptr;
    CurrentHeat = nullptr;
    CurrentGroup = nullptr;
    CurrentSection = nullptr;
    FocusedParticipant = nullptr;
    RowTracking = true;

    TCore_RaceManager &race = RaceManager();
    race.SetRaceWindow(this);
    race.SetPanelManager(m_panelManager.get());
    if (m_context.RaceController) {
        std::vector<TQOR_Section *> sections;
        const TRace_SectionManager &manager = race.GetSectionManager();
        for (int i = 0; i < manager.GetSectionCount(); ++i)
            if (TQOR_Section *section = manager.GetSection(i))
                sections.push_back(section);
        m_context.RaceController->BuildControlItems(sections);
    }
    WireEvents();

    race.Dispatcher().PostRaceState(TRaceState::rsIdle);
    race.SetScheduledStart(nullptr);
    {
        // The spin box is already wired at this point. With EventsEnabled off, LockTimeChanged
        // ignores the value put in; otherwise it would round the configured lock time and store it
        // again just for being shown. A stored 1500 ms shows as 1.5.
        EventsEnabled = false;
        auto enable = qScopeGuard([this] { EventsEnabled = true; });
        m_form->sedtOffTime->setValue(RaceConfig().GetLockTime() / 1000.0);
    }
    // setChecked does not send the clicked signal, so showing the track condition does not run
    // DryClicked or WetClicked and does not write the condition back.
    m_form->rbConditionDry->setChecked(race.GetTrackCondition() == 0);
    m_form->rbConditionWet->setChecked(race.GetTrackCondition() == 1);
    EnableRaceSettings(false);
    InstallHandlers(true);
}

// Puts in or takes out the three callbacks through which cars, table changes and participant
// changes reach this window. They capture this, so they must be taken out before the object goes;
// an empty std::function is what takes one out. A setter missing from the context is skipped.
void TFlow_BaseRace::InstallHandlers(bool install)
{
    // A window that never installed its handlers must not remove those of another window.
    if (!install && !m_installed)
        return;
    m_installed = install;
    if (m_context.SetCarFinishedHandler)
        m_context.SetCarFinishedHandler(install ? std::function<void(int64_t)>([this](int64_t number) {
            CarFinished(number);
        })
                                                : std::function<void(int64_t)>());
    if (m_context.SetTableChangedHandler)
        m_context.SetTableChangedHandler(install ? std::function<void(int64_t, int)>([this](int64_t key, int type) {
            HeatStateChanged(key, type);
        })
                                                 : std::function<void(int64_t, int)>());
    if (m_context.SetParticipantChangedHandler)
        m_context.SetParticipantChangedHandler(
            install ? std::function<void(int64_t, bool)>([this](int64_t value, bool assigned) {
                PanelRequest(value, assigned);
            })
                    : std::function<void(int64_t, bool)>());
}

void TFlow_BaseRace::WireEvents()
{
    // Initialise may run more than once. A second round of connections would run the slots twice
    // per click, for example asking twice whether to end a heat. The form is the context object of
    // the connections, so they end with it.
    if (m_wired || !m_form)
        return;
    m_wired = true;
    TGUI_RaceDlg *f = m_form.get();
    // The button starts the heat on pressed, when the mouse button goes down, while the other
    // buttons wait for the release. The start signal is thus not late by the length of the click.
    QObject::connect(f->btnStartRace, &QPushButton::pressed, f, [this] { StartHeat(); });
    QObject::connect(f->actStartRace, &QAction::triggered, f, [this] { StartHeat(); });
    // True makes FinishHeat ask the operator first. The automatic end in OnAllFinished passes
    // false, since there is nobody's click to confirm.
    QObject::connect(f->btnRaceDone, &QPushButton::clicked, f, [this] { FinishHeat(true); });
    QObject::connect(f->actStopRace, &QAction::triggered, f, [this] { FinishHeat(true); });
    QObject::connect(f->btnInterruptRace, &QPushButton::clicked, f, [this] { InterruptHeat(); });
    QObject::connect(f->btnAbortRace, &QPushButton::clicked, f, [this] { AbortHeat(); });
    QObject::connect(f->btnClearRace, &QPushButton::clicked, f, [this] { ClearHeat(); });
    QObject::connect(f->btnStartCountdown, &QPushButton::clicked, f, [this] { StartCountdown(); });
    QObject::connect(f->btnStopCountdown, &QPushButton::clicked, f, [this] { StopCountdown(); });
    QObject::connect(f->btnInterruptCountdown, &QPushButton::clicked, f, [this] { PauseCountdown(); });
    QObject::connect(f->btnPanelSelection, &QPushButton::clicked, f, [this] { SelectCorrectionPanels(); });
    QObject::connect(f->btnFieldSelection, &QToolButton::clicked, f, [this] { ChooseGridFields(); });
    QObject::connect(f->btnTools, &QPushButton::clicked, f, [this] { ShowToolsMenu(); });
    // FillSections blocks this signal while it fills the box and then calls SectionChanged itself,
    // so filling leads to one change instead of one per added entry.
    QObject::connect(f->cbActiveSection, qOverload<int>(&QComboBox::currentIndexChanged), f,
                     [this](int) { SectionChanged(); });
    QObject::connect(f->tedtRaceTime, &QTimeEdit::timeChanged, f, [this](const QTime &) { RaceTimeChanged(); });
    QObject::connect(f->sedtOffTime, qOverload<double>(&QDoubleSpinBox::valueChanged), f,
                     [this](double) { LockTimeChanged(); });
    QObject::connect(f->rbConditionDry, &QRadioButton::clicked, f, [this] { DryClicked(); });
    QObject::connect(f->rbConditionWet, &QRadioButton::clicked, f, [this] { WetClicked(); });
    QObject::connect(f->miPrintPreview, &QAction::triggered, f, [this] { ShowPreview(); });
    QObject::connect(f->actPrintPreview, &QAction::triggered, f, [this] { ShowPreview(); });
    QObject::connect(f->actConfirmHeat, &QAction::triggered, f, [this] { ConfirmHeat(); });
    QObject::connect(f->actUnconfirmHeat, &QAction::triggered, f, [this] { UnconfirmHeat(); });
    QObject::connect(f->actSetStartedFlag, &QAction::triggered, f, [this] { SetStartedFlag(); });
    QObject::connect(f->actCountHeat, &QAction::triggered, f, [this] { CountHeat(); });
    QObject::connect(f->actCancelHeat, &QAction::triggered, f, [this] { CancelHeat(); });
    QObject::connect(f->actRebuildReport, &QAction::triggered, f, [this] { RebuildReport(); });
    QObject::connect(f->actAdjustLockTime, &QAction::triggered, f, [this] { AdjustLockTime(); });
    QObject::connect(f->miEventOverview, &QAction::triggered, f, [this] {
        if (m_context.OpenEventOverview)
            m_context.OpenEventOverview();
    });
    // A click that leaves the node highlighted takes its heat; a Ctrl+click
    // that takes it out takes nothing.
    QObject::connect(f->tvRaceOverview, &QTreeWidget::itemClicked, f, [this](QTreeWidgetItem *node, int) {
        if (node && node->isSelected())
            SelectHeat(m_form ? m_form->tvRaceOverview : nullptr);
    });
    TrackGridFocus();
    WireDriverActions();
}

void TFlow_BaseRace::WireDriverActions()
{
    TGUI_RaceDlg *f = m_form.get();
    // The driver's key travels instead of the pointer. The action runs later from the event queue
    // and looks the driver up again in the current group, so one who has left it by then is simply
    // not found. The lambda is captured by value below, because this local is gone when an action
    // fires.
    const auto post = [this](int action) {
        if (FocusedParticipant)
            PostAction(action, int64_t(FocusedParticipant->GetKey()));
    };
    QObject::connect(f->actEditTransponder, &QAction::triggered, f, [post] { post(raTxSettings); });
    QObject::connect(f->actEditFrequency, &QAction::triggered, f, [post] { post(raFrequencySettings); });
    QObject::connect(f->actLapCorrections, &QAction::triggered, f, [post] { post(raLapList); });
    QObject::connect(f->actResultCorrection, &QAction::triggered, f, [post] { post(raResultCorrection); });
    QObject::connect(f->actShowLaps, &QAction::triggered, f, [this] { ShowLaps(); });
    QObject::connect(f->actSetToZero, &QAction::triggered, f, [this] { SetToZero(); });
    QObject::connect(f->actFinalizeTime, &QAction::triggered, f, [this] { FinalizeTime(); });
    QObject::connect(f->actRestorePunishment, &QAction::triggered, f, [this] { RestorePunishment(); });
    QObject::connect(f->actUnassignTransponder, &QAction::triggered, f, [this] { UnassignTransponder(); });
    QObject::connect(f->actExportHeat, &QAction::triggered, f, [this] { ExportResults(); });
    QObject::connect(f->actImportHeat, &QAction::triggered, f, [this] { ImportResults(); });
    QObject::connect(f->actExportResult, &QAction::triggered, f, [this] { ExportResult(); });
    QObject::connect(f->actImportResult, &QAction::triggered, f, [this] { ImportResult(); });

    // The mouse in the grid: the driver menu on the right button, the
    // selection cleared by a left click that is no focus change; a double
    // click hands a placeholder to a driver.
    QTableView *view = f->cxRaceTable;
    // The press is looked at once the grid has handled it (and moved its
    // focus), as the grid's own mouse-down event comes after that.
    view->viewport()->installEventFilter(
        new TGridMouseFilter(view->viewport(), [this](Qt::MouseButton button, QPoint globalPos) {
            // The receiver m_guard makes Qt drop the call if the window is taken apart before the
            // queue gets to it. The position is a copy inside the lambda, so its address is valid
            // for the whole of GridMouseDown.
            QMetaObject::invokeMethod(
                m_guard.get(), [this, button, globalPos] { GridMouseDown(button, &globalPos); },
                Qt::QueuedConnection);
        }));
    QObject::connect(view, &QTableView::doubleClicked, f,
                     [this](const QModelIndex &index) { AssignUnknownTransponder(index.row()); });
}

void TFlow_BaseRace::TrackGridFocus()
{
    // The grid's model is the form's proxy for its whole life; it passes on
    // the resets and reorderings of whichever race grid it shows.
    QTableView *view = m_form->cxRaceTable;
    QAbstractItemModel *model = view->model();
    if (!model || !view->selectionModel())
        return;
    TGUI_RaceDlg *f = m_form.get();
    // The flag is raised by the signal before a change and lowered by the one after it, and
    // GridRowFocused ignores focus changes in between. The signals must stay in pairs: an opening
    // one without its closing partner would leave the flag set, and the operator's own focus
    // changes would then be ignored.
    const auto refreshing = [this] { m_gridRefreshing = true; };
    const auto refreshed = [this] { m_gridRefreshing = false; };
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, f, refreshing);
    QObject::connect(model, &QAbstractItemModel::modelReset, f, refreshed);
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, f, refreshing);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, f, refreshed);
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, f, refreshing);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, f, refreshed);
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, f,
                     [this](const QModelIndex &current, const QModelIndex &) {
                         // No current row is passed on as -1, which FocusedRowChanged takes as no
                         // focused driver.
                         GridRowFocused(current.isValid() ? current.row() : -1);
                     });
}

void TFlow_BaseRace::GridRowFocused(int row)
{
    // A focus the grid's refresh drops or moves is not the operator's.
    if (m_gridRefreshing)
        return;
    FocusedRowChanged(row);
}

// Rebuilds the heat tree while keeping the loaded heat. The group of the old node first loses its
// placeholders and current transponders. CurrentNode is forgotten before FillHeatTree, so that no
// pointer to an item of the old tree is kept, and is found again by comparing the heat object each
// node carries.
void TFlow_BaseRace::Refresh()
{
    ShowRaceSettings(false);
    if (CurrentNode && CurrentNode->parent()) {
        if (TQOR_Group *group = NodeObject<TQOR_Group>(CurrentNode->parent())) {
            RemoveUnknownParticipants(group);
            group->ClearCurrentTransponders();
        }
    }
    CurrentNode = nullptr;
    FillHeatTree();
    if (CurrentGroup && CurrentHeat) {
        ShowHeatCaption(CurrentGroup, CurrentHeat);
        const TGroupType raceType = CurrentGroup->GetRaceType();
        // For these three race types the tree is searched two levels deep, group and then heat.
        // The node of a final is not looked up here.
        if (raceType == TGroupType::gtPractice || raceType == TGroupType::gtTraining
            || raceType == TGroupType::gtQualy) {
            QTreeWidget *tree = m_form->tvRaceOverview;
            for (int g = 0; g < tree->topLevelItemCount(); ++g) {
                QTreeWidgetItem *groupNode = tree->topLevelItem(g);
                for (int h = 0; h < groupNode->childCount(); ++h)
                    if (NodeObject<TQOR_Heat>(groupNode->child(h)) == CurrentHeat) {
                        // Highlighting the node is not an act of the operator: with EventsEnabled
                        // off the selection handler of WireHeatTree does nothing. The rollback
                        // brings back the value found, so an outer block that had switched events
                        // off is not ended early.
                        QScopedValueRollback<bool> quiet(EventsEnabled, false);
                        tree->setCurrentItem(groupNode->child(h));
                        CurrentNode = groupNode->child(h);
                    }
            }
        }
    }
}

// Messages are told apart by kind and sender. Kind 10 from 81 takes the loaded heat anew. Kind 10
// from 6 or 15 rebuilds the tree for qualifying or finals, provided that the object is the current
// section's key and the section shows that race type. Kind 15 from 74 applies the LED settings
// again.
void TFlow_BaseRace::OnBusEvent(int32_t senderId, uint8_t kind, int32_t object)
{
    if (kind == 10 && senderId == 81) {
        SelectHeat(nullptr);
        return;
    }
    if (kind == 10 && (senderId == 6 || senderId == 15)) {
        const TRaceState state = RaceManager().GetRaceState();
        // The tree is rebuilt in the prepared and idle states alone. The code below forgets the
        // current heat and group, which a heat that is running or waiting to be closed still
        // needs.
        if (!CurrentSection || (state != TRaceState::rsPrepared && state != TRaceState::rsIdle)
            || int64_t(CurrentSection->GetKey()) != int64_t(object))
            return;
        const TGroupType raceType = senderId == 6 ? TGroupType::gtQualy : TGroupType::gtFinal;
        if (CurrentSection->GetCurrentRaceType() != raceType)
            return;
        FillHeatTree();
        CurrentSection->SelectRaceType(raceType); // forgets the phase's current group
        CurrentHeat = nullptr;
        CurrentGroup = nullptr;
        CurrentNode = nullptr;
        RaceManager().RefreshRaceDisplay(true);
        return;
    }
    if (kind == 15 && senderId == 74)
        ApplyLedSettings();
}

// ---- Sections and heats ----------------------------------------------------------

void TFlow_BaseRace::FillSections(TGroupType raceType)
{
    // Has to be set before SectionChanged runs at the end, which picks the grid and the section's
    // race type by it.
    m_raceType = raceType;
    TCore_RaceManager &race = RaceManager();
    race.GetSectionManager().SelectRaceTypeForAll(raceType);
    {
        const QSignalBlocker block(m_form->cbActiveSection);
        TCore_MasterDataSettings display;
        if (m_context.MasterData)
            display = m_context.MasterData->Settings();
        FillSectionComboBox(m_form->cbActiveSection, race.GetSectionManager(), int(raceType), false, false,
                            display);
    }
    SectionChanged();
}

void TFlow_BaseRace::ShowGridOf(TGroupType raceType)
{
    // A race type without a heat manager gives a null model, so the grid does not go on showing
    // the rows of the type before.
    TRace_HeatRaceManager *manager = RaceManager().HeatManager(raceType);
    m_form->SetGridModel(manager ? &manager->Grid() : nullptr);
}

// Takes the section chosen in the box. During a running heat the box is put back and nothing else
// happens. Otherwise the old grid is emptied, the race manager selects the section, group, heat
// and node are forgotten, the tree is filled and the race state returns to idle. The race settings
// stay off until a heat is taken.
void TFlow_BaseRace::SectionChanged()
{
    if (!EventsEnabled || !m_form)
        return;
    TCore_RaceManager &race = RaceManager();
    if (IsRunningState(race.GetRaceState())) {
        // The running heat's section stays: choosing another would drop the
        // heat (the race state goes back to idle).
        const QSignalBlocker block(m_form->cbActiveSection);
        QComboBox *box = m_form->cbActiveSection;
        // The section is found by the key stored with the entry, not by its place in the list. The
        // blocked signal keeps setCurrentIndex from calling this method again.
        for (int i = 0; CurrentSection && i < box->count(); ++i)
            if (box->itemData(i, Qt::UserRole).toUInt() == CurrentSection->GetKey())
                box->setCurrentIndex(i);
        return;
    }
    // The rows hold pointers to drivers of the section shown so far, so they go before another
    // section is selected.
    if (TRace_HeatRaceManager *manager = race.HeatManager(m_raceType))
        manager->Grid().Clear();
    ShowGridOf(m_raceType);
    const int index = m_form->cbActiveSection->currentIndex();
    if (index < 0)
        return;
    const uint32_t key = m_form->cbActiveSection->itemData(index, Qt::UserRole).toUInt();
    race.SelectSection(key);
    CurrentSection = race.GetActiveSection();
    MakeCurrentSectionTheCores();
    CurrentGroup = nullptr;
    CurrentHeat = nullptr;
    if (CurrentSection) {
        // A window opened without a race type takes over the one the section has at the moment.
        const TGroupType raceType =
            m_raceType != TGroupType::gtNone ? m_raceType : CurrentSection->GetCurrentRaceType();
        CurrentSection->SelectRaceType(raceType); // the phase's current group := none
    }
    FillHeatTree();
    CurrentNode = nullptr;
    EnableRaceSettings(false);
    race.SetRaceState(TRaceState::rsIdle);
    race.Dispatcher().PostRaceState(TRaceState::rsIdle);
}

void TFlow_BaseRace::MakeCurrentSectionTheCores()
{
    if (m_context.SetCurrentSection)
        m_context.SetCurrentSection(CurrentSection);
}

// Shows everything that depends on the loaded heat: records, conflicts, settings, panels. The
// sender tells a choice made by the operator, which passes the tree or an action, from a mere
// refresh, which passes null; a refresh does not refill the correction panels. The record work
// lists are cleared first, because ShowRecords looks the records up right after.
void TFlow_BaseRace::SelectHeat(QObject *sender)
{
    if (CurrentSection) {
        CurrentSection->GetRecordList().ClearWorkLists();
        MakeCurrentSectionTheCores();
    }
    TCore_RaceManager &race = RaceManager();
    race.ResetHeatMarker();
    ShowRecords();
    CheckDuplicateTransponders(CurrentGroup);
    ShowFrequencyConflicts(CurrentGroup, CurrentHeat);
    EnableRaceSettings(true);
    m_form->pnlCarNumbers->clear();

    QTreeWidgetItem *node = m_form->tvRaceOverview->currentItem();
    // Heats sit below another node. With nothing highlighted, or with a node on the top level, the
    // work ends here; records, conflict messages and settings were handled before that.
    if (!node || !node->parent())
        return;
    // A paused countdown belongs to the heat that was loaded when it was paused, so it is ended.
    // One that is still running goes on.
    if (m_countdownPaused)
        StopCountdown();
    race.RefreshRaceDisplay(true);
    // Panels serve to enter laps by hand, so they are filled for a heat that has not run yet.
    // Missing heat data counts as not started.
    const TQOR_HeatData *data = CurrentHeat ? CurrentHeat->GetHeatData() : nullptr;
    if (sender && CurrentHeat && !(data && data->IsStarted()) && CurrentGroup)
        FillCorrectionPanels(CurrentGroup->GetRaceType());
    if (CurrentGroup && EventBus())
        EventBus()->Broadcast(77, 8, int32_t(CurrentGroup->GetKey()));
}

// ---- Buttons by heat state -----------------------------------------------------------

void TFlow_BaseRace::ShowStartButton() { ShowHeatButtons(true); }

void TFlow_BaseRace::ShowClearButton() { ShowHeatButtons(false); }

// Start and clear exclude each other: a heat that has not run offers start and countdown, one that
// has run offers clearing and the print preview. Both cases go through here so that no button of
// the other state stays enabled.
void TFlow_BaseRace::ShowHeatButtons(bool start)
{
    m_form->btnStartRace->setVisible(start);
    m_form->btnClearRace->setVisible(!start);
    m_form->btnClearRace->setEnabled(!start);
    m_form->btnCountdown->setEnabled(start);
    m_form->btnStartCountdown->setEnabled(start);
    m_form->miPrintPreview->setEnabled(!start);
}

// Tree and section box are locked because taking another heat would change the current group and
// heat under the running one. The lock time stays open, since StoreLockTime passes a change on to
// the running heat. Interrupting is offered for start mode 1 alone.
void TFlow_BaseRace::SetRunningControls()
{
    m_form->actStopRace->setEnabled(true);
    m_form->btnAbortRace->setEnabled(true);
    m_form->miPrintPreview->setEnabled(false);
    m_form->btnInterruptRace->setEnabled(StartMode == 1);
    m_form->tvRaceOverview->setEnabled(false);
    m_form->cbActiveSection->setEnabled(false);
    m_form->sedtOffTime->setEnabled(true);
    m_form->tedtRaceTime->setEnabled(false);
    m_form->btnStartCountdown->setEnabled(false);
    RaceManager().Dispatcher().PostRaceState(TRaceState::rsStarted);
}

// The counterpart of SetRunningControls. It tells the displays that the race is idle but does not
// set the race manager's own state, so that state must have been settled before. FinishHeat also
// calls it after an exception, because tree and section box would stay locked otherwise.
void TFlow_BaseRace::SetIdleControls()
{
    m_form->btnInterruptRace->setEnabled(false);
    m_form->btnAbortRace->setEnabled(false);
    m_form->actStopRace->setEnabled(false);
    m_form->tvRaceOverview->setEnabled(true);
    m_form->cbActiveSection->setEnabled(true);
    m_form->sedtOffTime->setEnabled(true);
    m_form->tedtRaceTime->setEnabled(true);
    m_form->btnStartCountdown->setEnabled(true);
    RaceManager().Dispatcher().PostRaceState(TRaceState::rsIdle);
}

// Switching off also blanks the two mode texts and disables the countdown start. Switching on does
// not bring these back: the countdown button is up to ShowHeatButtons, because it depends on
// whether the heat has run.
void TFlow_BaseRace::EnableRaceSettings(bool flag)
{
    m_form->sedtOffTime->setEnabled(flag);
    m_form->tedtRaceTime->setEnabled(flag);
    if (!flag) {
        m_form->lRaceMode->setText(QStringLiteral("-"));
        m_form->lRatingScheme->setText(QStringLiteral("-"));
        m_form->btnStartCountdown->setEnabled(false);
    }
}

void TFlow_BaseRace::PrepareHeatState()
{
    ShowRaceSettings(true);
    ShowHeatTimes();
    TCore_RaceManager &race = RaceManager();
    race.Dispatcher().PostRaceMode(StartMode);
    race.Dispatcher().PostRatingScheme(RatingScheme);
}

void TFlow_BaseRace::ShowHeatTimes()
{
    TCore_RaceManager &race = RaceManager();
    ShowSeconds(m_form->lcdRaceTime, race.GetClockSeconds());
    ShowSeconds(m_form->lcdCurrentTime, race.GetElapsedSeconds());
    ShowRemaining(race.GetRemainingSeconds(), 0);
    if (CurrentHeat) {
        const TQOR_HeatData *data = CurrentHeat->GetHeatData();
        // A heat that has run puts the race manager into idle, one still to be run into prepared.
        // PlanRaceTools depends on this: it reads idle as a heat that is over and opens the
        // corrections for it, and offers the timeout when prepared.
        const TRaceState state = data && data->IsStarted() ? TRaceState::rsIdle : TRaceState::rsPrepared;
        race.SetRaceState(state);
        race.Dispatcher().PostRaceState(state);
    }
}

// ---- Race settings ---------------------------------------------------------------------

void TFlow_BaseRace::ApplyRaceTimes(const QTime &raceTime, const QTime &clockTime)
{
    // Negative values are raised to 0 before the cast, since -1 as an unsigned number would be
    // over four billion seconds.
    ApplyRaceTimes(uint32_t(std::max(0, DateTimeToSeconds(raceTime))), uint32_t(std::max(0, DateTimeToSeconds(clockTime))));
}

// Hands the times to the race manager together with the end mode, which comes from the final
// scheme for a final and from the phase scheme otherwise; without a scheme it is 0. With no
// section or group nothing is handed over and the displays show the times the manager already has.
void TFlow_BaseRace::ApplyRaceTimes(uint32_t raceSeconds, uint32_t clockSeconds)
{
    TCore_RaceManager &race = RaceManager();
    if (CurrentSection && CurrentGroup) {
        uint8_t endMode = 0;
        const TGroupType raceType = CurrentGroup->GetRaceType();
        if (raceType == TGroupType::gtFinal) {
            if (const TQOR_F_Scheme *scheme = FinalSchemeOf(CurrentSection))
                endMode = scheme->GetEndMode();
        } else if (const TQOR_PhaseScheme *scheme = PhaseSchemeOf(CurrentSection, raceType)) {
            endMode = scheme->GetEndMode();
        }
        // SetRaceTimes takes the clock time first and the race time second, the reverse of this
        // method's parameters. Both are plain numbers, so the compiler would not notice them
        // swapped.
        race.SetRaceTimes(clockSeconds, raceSeconds, endMode);
    }
    ShowSeconds(m_form->lcdRaceTime, race.GetClockSeconds());
    // While the heat runs, OnTimeChanged keeps the remaining time; writing the full time here
    // would make the display jump.
    if (race.GetRaceState() != TRaceState::rsStarted)
        ShowRemaining(race.GetClockSeconds(), 0);
}

// The order matters. Setting the edit can fire RaceTimeChanged, which applies times worked out
// from the edit alone; the call after it then puts in both values as given. It is also needed when
// the edit already shows the time, since no signal comes then. A clock time of 90 s shows as
// 00:01:30.
void TFlow_BaseRace::TakeRaceTimes(int raceSeconds, int clockSeconds)
{
    m_form->tedtRaceTime->setTime(QTime(0, 0).addSecs(std::max(clockSeconds, 0)));
    ApplyRaceTimes(uint32_t(std::max(raceSeconds, 0)), uint32_t(std::max(clockSeconds, 0)));
}

void TFlow_BaseRace::RaceTimeChanged()
{
    if (!CurrentSection || !CurrentGroup)
        return;
    // The edited time serves as race time and clock time. With an interval start the scheme's
    // interval becomes the clock time instead: an edit of 5 minutes and an interval of 30 s give a
    // race time of 300 and a clock time of 30.
    const uint32_t first = uint32_t(std::max(0, DateTimeToSeconds(m_form->tedtRaceTime->time())));
    uint32_t second = first;
    if (const TQOR_PhaseScheme *scheme = PhaseSchemeOf(CurrentSection, CurrentGroup->GetRaceType());
        scheme && scheme->GetStartMode() == TRaceStart::rsIntervalStart)
        second = uint32_t(std::max(0, DurationSeconds(scheme->GetIntervalTime())));
    ApplyRaceTimes(first, second);
}

void TFlow_BaseRace::LockTimeChanged()
{
    if (!EventsEnabled)
        return;
    // StoreLockTime writes the stored value back into the spin box. With the events off that does
    // not lead here again.
    EventsEnabled = false;
    auto enable = qScopeGuard([this] { EventsEnabled = true; });
    // Tenths of a second in milliseconds.
    const double tenths = std::round(m_form->sedtOffTime->value() * 10.0);
    // The value is rounded to tenths and then limited to what 16 bits can hold. An entry of 1.26
    // becomes 12.6, rounds to 13 and is stored as 1300 ms; the limit of 65535 keeps the cast from
    // wrapping round.
    StoreLockTime(uint16_t(std::clamp(tenths * 100.0, 0.0, 65535.0)));
}

void TFlow_BaseRace::StoreLockTime(uint16_t milliseconds)
{
    {
        QScopedValueRollback<bool> quiet(EventsEnabled, false);
        try {
            RaceConfig().SetLockTime(milliseconds);
        } catch (const std::exception &error) {
            if (ICore_SystemMessages *messages = m_context.SystemMessages ? m_context.SystemMessages
                                                                          : RaceManager().SystemMessages())
                messages->PostTimedText(0, RaceManagerTitle(), QString::fromUtf8(error.what()), 7000);
        }
        // Reads the value back from the configuration, so that the box shows what is really in
        // force: the new lock time, or the old one when storing threw.
        m_form->sedtOffTime->setValue(RaceConfig().GetLockTime() / 1000.0);
    }
    // A heat under way takes the change at once through its manager. With no heat running the
    // configuration alone is changed.
    if (CurrentGroup && IsRunningState(RaceManager().GetRaceState()))
        if (TRace_HeatRaceManager *manager = RaceManager().HeatManager(CurrentGroup->GetRaceType()))
            manager->ApplyRaceChange();
}

void TFlow_BaseRace::DryClicked()
{
    // The other button is set by hand so that exactly one of the two is on. The condition is 0 for
    // dry and 1 for wet, as Initialise reads it back.
    m_form->rbConditionWet->setChecked(!m_form->rbConditionDry->isChecked());
    RaceManager().SetTrackCondition(m_form->rbConditionDry->isChecked() ? 0 : 1);
}

void TFlow_BaseRace::WetClicked()
{
    m_form->rbConditionDry->setChecked(!m_form->rbConditionWet->isChecked());
    RaceManager().SetTrackCondition(m_form->rbConditionDry->isChecked() ? 0 : 1);
}

void TFlow_BaseRace::AdjustLockTime()
{
    // The lock time of the shown heat's drivers changes afterwards: their
    // laps are judged again with it. The stored lock time stays.
    uint16_t value = 0;
    RunDialog([&] {
        TFlow_AdjustLockTime dialog(Environment(), m_form.get());
        if (dialog.Execute(RaceConfig().GetLockTime()))
            value = dialog.GetLockTime();
    });
    // 0 stands for a cancelled or failed dialog, so a lock time of 0 cannot be applied this way.
    if (value == 0 || !CurrentGroup)
        return;
    TRace_HeatRaceManager *manager = RaceManager().HeatManager(CurrentGroup->GetRaceType());
    if (!manager)
        return;
    TBusyCursor busy;
    // The exception is caught inside the lambda, so it does not pass through RunModal, and the
    // display is refreshed after a failure as well.
    RunModal([&] {
        try {
            manager->SetLockTime(value);
        } catch (const std::exception &error) {
            ReportError(error);
        }
    });
    RaceManager().RefreshRaceDisplay(true);
}

void TFlow_BaseRace::SelectCorrectionPanels()
{
    if (!m_panelManager)
        return;
    TFlow_CorrectionPanels selection(Environment(), m_form.get());
    bool changed = false;
    RunModal([&] { changed = selection.Execute(*m_panelManager); });
    if (changed)
        m_panelManager->Arrange(false);
}

void TFlow_BaseRace::ChooseGridFields()
{
    RunModal([this] { ShowGridFieldChooser(m_form.get(), m_form->cxRaceTable); });
}

// The team entry follows the configuration, which may change while the window is open, so it is
// set each time the menu opens. popup returns at once, so the race goes on behind the open menu.
void TFlow_BaseRace::ShowToolsMenu()
{
    m_form->miTeamResult->setEnabled(RaceConfig().TeamSummary);
    QPushButton *button = m_form->btnTools;
    m_form->pmTools->popup(button->mapToGlobal(button->rect().bottomLeft()));
}

// ---- Race manager's callbacks ---------------------------------------------------------

void TFlow_BaseRace::OnTimeChanged()
{
    if (!m_form)
        return;
    TCore_RaceManager &race = RaceManager();
    ShowSeconds(m_form->lcdCurrentTime, race.GetElapsedSeconds());
    // Before the end the display counts the remaining time down in mode 0; once the time is up it
    // shows the seconds gone by since then in mode 1.
    if (!race.IsTimeUp())
        ShowRemaining(race.GetRemainingSeconds(), 0);
    else
        ShowRemaining(race.GetAfterSeconds(), 1);
}

// The race manager asks for a countdown of the given length. One that runs already is left alone.
// Otherwise the panel opens, and if the start button is enabled the value goes into the spin box,
// because StartCountdown reads its length from there unless it resumes a paused one. A disabled
// countdown button turns the request down.
void TFlow_BaseRace::OnCountdown(int seconds)
{
    if (!m_form || !m_form->btnCountdown->isEnabled())
        return;
    if (IsCountdownRunning()) {
        m_form->btnStartCountdown->setEnabled(false);
    } else {
        m_form->pnlCountdown->setVisible(true);
        if (m_form->btnStartCountdown->isEnabled()) {
            m_form->sedtCountdown->setValue(seconds);
            StartCountdown();
        }
    }
    if (QTreeWidgetItem *node = m_form->tvRaceOverview->currentItem())
        m_form->tvRaceOverview->scrollToItem(node);
}

// The time is up but the heat is not closed yet: it can be finished, and no longer interrupted or
// aborted.
void TFlow_BaseRace::OnRaceOver()
{
    if (!m_form)
        return;
    m_form->actStopRace->setEnabled(true);
    m_form->btnInterruptRace->setEnabled(false);
    m_form->btnAbortRace->setEnabled(false);
}

void TFlow_BaseRace::OnAllFinished()
{
    // Not inside the race manager's own timer handler: the heat closes
    // (and its report is offered) once that handler has returned.
    QMetaObject::invokeMethod(
        m_guard.get(), [this] { FinishHeat(false); }, Qt::QueuedConnection);
}

void TFlow_BaseRace::ShowDivergence(const QString &text)
{
    if (m_form)
        m_form->ShowDivergence(text);
}

TGUI_BaseRaceDlg *TFlow_BaseRace::OutputForm() const
{
    return m_form.get();
}

// ---- Heat operations --------------------------------------------------------------------

void TFlow_BaseRace::StartHeat()
{
    if (!CurrentGroup || !CurrentHeat)
        return;
    const TQOR_HeatData *data = CurrentHeat->GetHeatData();
    // Refuses a heat that has run already and a start during another heat. The countdown relies on
    // this test, since a heat may have been started by hand shortly before it runs out.
    if ((data && data->IsStarted()) || IsRunningState(RaceManager().GetRaceState()))
        return;
    RemoveUnknownParticipants(CurrentGroup);
    if (RaceConfig().HideCountdown)
        ShowCountdownPanel(false);
    StopCountdown();
    // Both controls are off while the race manager stores the heat, so they cannot trigger a
    // second start. Their state is kept instead of simply being switched on again after a refusal,
    // because a control that was off before must stay off.
    const bool couldStart = m_form->actStartRace->isEnabled();
    const bool couldCount = m_form->btnCountdown->isEnabled();
    m_form->actStartRace->setEnabled(false);
    m_form->btnCountdown->setEnabled(false);
    if (!RaceManager().StartHeat()) {
        // Refused (its heat could not be stored; the race manager said
        // why): the heat is as before Start and can be started again.
        m_form->actStartRace->setEnabled(couldStart);
        m_form->btnCountdown->setEnabled(couldCount);
        return;
    }
    SetRunningControls();
}

// One button for both directions: a started heat is interrupted, an interrupted one goes on, and
// the button text changes with it. A refused question leaves race state and text as they are; in
// other states nothing happens.
void TFlow_BaseRace::InterruptHeat()
{
    TCore_RaceManager &race = RaceManager();
    if (race.GetRaceState() == TRaceState::rsStarted) {
        if (!Ask(TextId(16387)))
            return;
        race.InterruptRace();
        m_form->btnInterruptRace->setText(Text(TextId(16390)));
        race.Dispatcher().PostRaceState(TRaceState::rsInterrupted);
    } else if (race.GetRaceState() == TRaceState::rsInterrupted) {
        if (!Ask(TextId(16388)))
            return;
        race.ResumeRace();
        m_form->btnInterruptRace->setText(Text(TextId(16389)));
        race.Dispatcher().PostRaceState(TRaceState::rsStarted);
    }
}

void TFlow_BaseRace::AbortHeat()
{
    if (!Ask(TextId(16386)))
        return;
    // This has to come first: FreeResultTimers does nothing while the race state is started or
    // race over. PrepareHeatState then works out from the heat data whether the heat is to be run
    // again, and SelectHeat refreshes the display around it.
    RaceManager().AbortHeat();
    FreeResultTimers();
    PrepareHeatState();
    SetIdleControls();
    SelectHeat(nullptr);
}

// Releases the timers of the group's live results. While the heat runs, or waits to be closed,
// they are still in use and the call does nothing, so callers must change the race state first.
void TFlow_BaseRace::FreeResultTimers()
{
    const TRaceState state = RaceManager().GetRaceState();
    if (state == TRaceState::rsStarted || state == TRaceState::rsRaceOver || !CurrentGroup)
        return;
    for (int i = 0; i < CurrentGroup->GetParticipantCount(); ++i)
        if (TCore_RaceResults *result = RaceResultOf(CurrentGroup->GetParticipant(i)))
            result->FreeTimers();
}

// Empties the lap lists of the live results after the heat was closed. Because of this
// RestorePunishedLaps reads the laps of a finished heat from the database instead of from the live
// result.
void TFlow_BaseRace::ClearResultLaps()
{
    const TRaceState state = RaceManager().GetRaceState();
    if (state == TRaceState::rsStarted || state == TRaceState::rsRaceOver || !CurrentGroup)
        return;
    for (int i = 0; i < CurrentGroup->GetParticipantCount(); ++i)
        if (TQOR_UserAdds *driver = CurrentGroup->GetParticipant(i))
            if (TQOR_LiveResult *result = driver->GetCurrentResult())
                result->ClearLaps();
}

bool TFlow_BaseRace::FinishHeat(bool ask)
{
    // A nested call (from a loop a modal step runs) returns at once.
    if (m_finishing)
        return false;
    m_finishing = true;
    auto release = qScopeGuard([this] { m_finishing = false; });
    // Runs with m_finishing already set, so a FinishHeat called from inside the hook returns false
    // instead of closing the heat twice.
    if (m_finishHook)
        m_finishHook();
    try {
        return FinishHeatSteps(ask);
    } catch (const std::exception &error) {
        if (ICore_SystemMessages *messages = m_context.SystemMessages ? m_context.SystemMessages
                                                                      : RaceManager().SystemMessages())
            messages->PostText(0, RaceManagerTitle(), QString::fromUtf8(error.what()));
        // SetRunningControls had locked the tree and the section box. Without this the window
        // would stay locked after a failure.
        if (m_form)
            SetIdleControls();
        return false;
    }
}

// Closes the heat: end the race, stop the timers, store results and report, then clean up, refresh
// and print. False means that nothing was closed, because there was no heat, the operator declined
// or storing failed. Once the heat is stored the answer is true, even if the report cannot be
// printed afterwards.
bool TFlow_BaseRace::FinishHeatSteps(bool ask)
{
    TCore_RaceManager &race = RaceManager();
    const TRaceState state = race.GetRaceState();
    if (state == TRaceState::rsStarted || state == TRaceState::rsInterrupted) {
        // A running or interrupted heat is ended only when the operator
        // agrees (or the heat ended by itself).
        if (ask && !Ask(TextId(12404)))
            return false;
        // A heat that is already in race over comes here neither to be asked about nor ended
        // again; it goes straight on to the close.
        race.EndRace();
    } else if (state != TRaceState::rsRaceOver) {
        // Idle, prepared or aborted: there is no heat to close.
        return false;
    }
    race.StopTimers();
    // The heat is marked started within the close's store. Should that
    // store fail, the race manager has told the operator why and left the
    // heat as it was; the drivers' heats lose the mark again, and the heat
    // stays open with its laps, to be finished again.
    std::vector<std::pair<TQOR_Heat *, uint8_t>> driverHeats;
    const auto markStarted = [this, &driverHeats] {
        if (!CurrentGroup || !CurrentHeat)
            return;
        // The marks are noted before MarkHeatStarted overwrites them, as they are the values to
        // return to. The list is emptied first, so it holds the state found by this call alone.
        driverHeats.clear();
        for (int i = 0; i < CurrentGroup->GetParticipantCount(); ++i)
            if (const TQOR_UserAdds *driver = CurrentGroup->GetParticipant(i))
                if (TQOR_Heat *own = CurrentGroup->FindDriverHeat(*driver, *CurrentHeat))
                    driverHeats.emplace_back(own, own->GetStarted());
        CurrentGroup->MarkHeatStarted(CurrentHeat);
    };
    // Without this the name of the last heat's report could be left over and printed for this
    // heat.
    m_reportFile.clear();
    if (!race.CloseHeat(this, QString(), m_reportFile, markStarted)) {
        // If the store failed before markStarted was run, the list is empty and nothing is changed
        // back.
        for (const auto &[own, started] : driverHeats)
            own->SetStarted(started);
        return false;
    }
    // Both clean-ups need a closed heat, since they skip their work in the started and race over
    // states. They also run before the placeholders leave the group: they walk through its
    // participants, and a placeholder already removed would keep its timers and laps.
    FreeResultTimers();
    ClearResultLaps();
    RemoveUnknownParticipants(CurrentGroup);
    m_form->miPrintPreview->setEnabled(true);
    SetIdleControls();
    SelectHeat(nullptr);
    PostTableChanged();

    {
        // Printing may change the window (minimised behind the wizard);
        // it is put back however printing ends.
        QPointer<QWidget> window = m_form ? m_form->FormWindow() : nullptr;
        // Printing can run a dialog during which the form may go. The QPointer turns null in that
        // case and the guard then leaves the window state alone.
        const Qt::WindowStates windowState = window ? window->windowState() : Qt::WindowNoState;
        auto restore = qScopeGuard([window, windowState] {
            if (window && window->windowState() != windowState)
                window->setWindowState(windowState);
        });
        PrintHeatReport(m_reportFile);
    }
    // The heat is stored by now, so the answer is true even though the form has gone and nothing
    // can be refreshed.
    if (!m_form)
        return true;
    ShowRecords();
    if (RaceConfig().AutoConfirmHeat)
        ConfirmHeat();
    return true;
}

void TFlow_BaseRace::PrintHeatReport(const QString &fileName)
{
    // "-": the report writer made no heat report (none is configured), so
    // there is nothing to print and nothing missing.
    if (fileName == QStringLiteral("-"))
        return;
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        ShowError(TextId(12350));
        return;
    }
    if (!m_context.ReportPrinter || !CurrentGroup)
        return;
    // The report kind is the number of the race type plus 4, here and in ShowPreview. The values
    // of TGroupType and the report kinds therefore have to be kept in step.
    const int kind = 4 + int(CurrentGroup->GetRaceType());
    RunModal([&] { m_context.ReportPrinter->PrintHeatReport(m_form.get(), CurrentSection, fileName, kind); });
}

void TFlow_BaseRace::ShowPreview()
{
    if (!CurrentSection || !CurrentGroup || !CurrentHeat)
        return;
    ICore_SystemMessages *messages =
        m_context.SystemMessages ? m_context.SystemMessages : RaceManager().SystemMessages();
    IRace_HeatReportPrinter *printer = m_context.ReportPrinter;
    // The page of the heat chosen in the tree, whichever heat was run last.
    const QString file =
        printer ? printer->HeatReportFileName(*CurrentSection, *CurrentGroup, *CurrentHeat) : QString();
    // A missing page and a missing report configuration are told apart, with a message of their
    // own each that goes away by itself after 5 or 7 seconds. The configuration is checked second,
    // so it is asked about only for a page that exists.
    if (file.isEmpty() || file == QStringLiteral("-") || !QFileInfo::exists(file)) {
        if (messages)
            messages->PostTimedText(2, ReportManagerTitle(), Text(TextId(12350)), 5000);
        return;
    }
    const int kind = 4 + int(CurrentGroup->GetRaceType());
    if (!printer->HasReportConfiguration(CurrentSection, kind)) {
        if (messages)
            messages->PostTimedText(0, ReportManagerTitle(), Text(TextId(21007)), 7000);
        return;
    }
    RunModal([&] { printer->PreviewHeatReport(m_form.get(), CurrentSection, file, kind); });
}

void TFlow_BaseRace::ClearHeat()
{
    if (!CurrentGroup || !CurrentHeat)
        return;
    TQOR_HeatData *data = CurrentHeat->GetHeatData();
    if (!data || !data->IsStarted())
        return;
    if (!Ask(TextId(12352)))
        return;
    // Clears in this order: the race manager drops the heat's results, the heat status is reset
    // and written, and the drivers' own heats lose their started mark, which is kept apart from
    // the heat data. Leaving one out would make the heat look half run.
    RaceManager().ClearCurrentHeat();
    data->ResetStatus();
    data->Update();
    for (int i = 0; i < CurrentGroup->GetParticipantCount(); ++i)
        if (TQOR_UserAdds *driver = CurrentGroup->GetParticipant(i))
            if (TQOR_Heat *heat = driver->GetCurrentHeat())
                heat->SetStarted(0);
    UndoFinalMoveUp();
    SelectHeat(nullptr);
    // SelectHeat was called without a sender and so did not fill the panels. The heat can be run
    // again and needs them.
    FillCorrectionPanels(CurrentGroup->GetRaceType());
    PostTableChanged();
}

// Applies to finals in final mode 0 above level 1 alone. A group on level 3 has its move-up
// undone, one on level 1 is left alone, and so is a final in mode 1 or 2. Both clearing a heat and
// taking its confirmation back end up here.
void TFlow_BaseRace::UndoFinalMoveUp()
{
    if (!CurrentSection || !CurrentGroup || CurrentGroup->GetRaceType() != TGroupType::gtFinal)
        return;
    if (FinalModeOf(CurrentSection) != 0 || CurrentGroup->GetFinalLevel() <= 1)
        return;
    CurrentSection->GetFinalManager().UndoMoveUp(CurrentGroup);
}

// The common end of each change to a heat's state: tables and report are made anew, the heat is
// taken again for the display, and the report tree is told. The file name is not used, because
// nothing is printed. The change itself must be in place before this call.
void TFlow_BaseRace::FinishHeatStateChange()
{
    QString file;
    RaceManager().UpdateTablesAndReports(CurrentGroup, this, true, 0, file);
    SelectHeat(nullptr);
    PostTableChanged();
}

void TFlow_BaseRace::PostTableChanged()
{
    // The report tree shows the heat states; the main window's notice has
    // no listener, so nothing else is told.
    if (m_context.Overview && CurrentSection && CurrentGroup)
        m_context.Overview->RefreshHeatState(CurrentSection->GetKey(), int(CurrentGroup->GetRaceType()));
}

void TFlow_BaseRace::ConfirmHeat()
{
    if (!CurrentHeat)
        return;
    TQOR_HeatData *data = CurrentHeat->GetHeatData();
    // A heat can be confirmed only after it has run. FinishHeatSteps meets this when it confirms
    // automatically, since the close has marked the heat by then.
    if (!data || !data->IsStarted())
        return;
    data->SetConfirmed(true);
    data->Update();
    FinishHeatStateChange();
}

void TFlow_BaseRace::UnconfirmHeat()
{
    if (!CurrentHeat)
        return;
    if (TQOR_HeatData *data = CurrentHeat->GetHeatData(); data && data->IsConfirmed()) {
        data->SetConfirmed(false);
        data->Update();
        UndoFinalMoveUp();
    }
    // Runs even when the heat was not confirmed. OpenLapList and OpenResultCorrection call this
    // method after a change and count on tables and reports being made anew either way.
    FinishHeatStateChange();
}

void TFlow_BaseRace::SetStartedFlag()
{
    if (!CurrentGroup || !CurrentHeat)
        return;
    const TQOR_HeatData *data = CurrentHeat->GetHeatData();
    // The mark is for a heat that has not run; for one that has, the tables would be rebuilt to no
    // effect.
    if (data && data->IsStarted())
        return;
    CurrentGroup->MarkHeatStarted(CurrentHeat);
    FinishHeatStateChange();
}

void TFlow_BaseRace::CountHeat() { SetHeatCounted(true); }

void TFlow_BaseRace::CancelHeat() { SetHeatCounted(false); }

void TFlow_BaseRace::SetHeatCounted(bool counted)
{
    if (!CurrentGroup || !CurrentHeat)
        return;
    TQOR_HeatData *data = CurrentHeat->GetHeatData();
    // Asking for the state the heat already has ends here, which spares the store and the
    // rebuilding of the tables.
    if (!data || data->IsCounted() == counted)
        return;
    data->SetCounted(counted);
    data->Update();
    // The drivers' own heats carry the mark as well, as a number, so it is set there too and
    // agrees with the heat data when the tables are made.
    for (int i = 0; i < CurrentGroup->GetParticipantCount(); ++i)
        if (TQOR_UserAdds *driver = CurrentGroup->GetParticipant(i))
            if (TQOR_Heat *heat = driver->GetCurrentHeat())
                heat->SetCounted(counted ? 1 : 0);
    FinishHeatStateChange();
}

void TFlow_BaseRace::RebuildReport()
{
    if (!CurrentGroup || !CurrentHeat)
        return;
    QString file;
    RaceManager().UpdateTablesAndReports(CurrentGroup, this, true, 0, file);
}

void TFlow_BaseRace::RemoveUnknownParticipants(TQOR_Group *group)
{
    // The race-type manager that made them keeps the persons; here they only
    // leave the group.
    if (!group)
        return;
    // Goes backwards because a removal moves the later participants down by one. Going forwards
    // with placeholders at 2 and 3, removing 2 would bring the other one to 2 while the loop went
    // on to 3 and missed it.
    for (int i = group->GetParticipantCount() - 1; i >= 0; --i) {
        TQOR_UserAdds *driver = group->GetParticipant(i);
        if (driver && driver->GetPlaceholder()) {
            group->RemoveParticipantAt(i);
            // Without the mark the person no longer passes for a placeholder: a double click on a
            // grid row that still shows him is turned down by AssignUnknownTransponder.
            driver->SetPlaceholder(false);
        }
    }
}

// Looks in memory first and asks the database only when some driver of the group has a live result
// without laps, which keeps opening the heat menu cheap. A failed query counts as no such results,
// so the menu still opens, without that action.
bool TFlow_BaseRace::CountDummyResults() const
{
    if (!CurrentGroup || !CurrentHeat)
        return false;
    bool anyWithoutLaps = false;
    for (int i = 0; i < CurrentGroup->GetParticipantCount() && !anyWithoutLaps; ++i)
        if (const TQOR_UserAdds *driver = CurrentGroup->GetParticipant(i))
            if (const TQOR_LiveResult *result = driver->GetCurrentResult(); result && result->GetLaps() == 0)
                anyWithoutLaps = true;
    if (!anyWithoutLaps)
        return false;
    try {
        return TBaseObject::CountRows(RaceManager().Engine(),
                                      QStringLiteral("SELECT count(*) FROM \"results\" WHERE \"group_id\" = ?1 "
                                                     "AND \"h_nr\" = ?2 AND \"pilot_id\" > 100000000"),
                                      {QVariant::fromValue(CurrentGroup->GetKey()),
                                       QVariant::fromValue(CurrentHeat->GetHeatNumber())})
               > 0;
    } catch (const std::exception &) {
        return false;
    }
}

// ---- Caption, records, conflicts -------------------------------------------------------

QString TFlow_BaseRace::HeatCaption(TQOR_Group *group, TQOR_Heat *heat) const
{
    if (!group || !heat)
        return QString();
    // The group's own section wins; the window's current one stands in when the group names none.
    // The same rule is used for the caption, the conflicts, the countdown and the punishments.
    const TQOR_Section *section = group->GetSection() ? group->GetSection() : CurrentSection;
    const QString sectionName = section ? section->GetName() : QString();
    const ITextSource &texts = *m_form.get();
    const QString number = QString::number(heat->GetHeatNumber());
    // With the texts Qualy and Heat, section A, group B and heat 2 this gives "Qualy  [ A / B -
    // Heat 2 ]". The five values go into one arg call, which fills the places in a single pass, so
    // a section name that itself holds %3 is not filled in again.
    const auto caption = [&](int kindText, const QString &groupName, int heatText) {
        return QStringLiteral("%1  [ %2 / %3 - %4 %5 ]")
            .arg(Text(kindText), sectionName, groupName, Text(heatText), number);
    };
    switch (group->GetRaceType()) {
    case TGroupType::gtPractice: return caption(TextId(16543), group->GetDisplayName(texts), TextId(16544));
    case TGroupType::gtTraining: return caption(TextId(16393), group->GetDisplayName(texts), TextId(16391));
    case TGroupType::gtQualy: return caption(TextId(16394), group->GetDisplayName(texts), TextId(16392));
    case TGroupType::gtFinal:
        // A final in final mode 3 has no caption, and ShowHeatCaption sends no group information
        // for it. A warm-up heat is named without a number.
        if (FinalModeOf(section) == 3)
            return QString();
        if (heat->IsWarmUp())
            return QStringLiteral("%1  [ %2 / %3 - %4 ]")
                .arg(Text(TextId(16395)), sectionName, group->GetFinalName(texts), Text(TextId(12362)));
        return caption(TextId(16395), group->GetFinalName(texts), TextId(12375));
    default: return QString();
    }
}

void TFlow_BaseRace::ShowHeatCaption(TQOR_Group *group, TQOR_Heat *heat)
{
    if (!group || !heat)
        return;
    const QString caption = HeatCaption(group, heat);
    m_form->SetCaptionText(caption, kRaceHelpIndex);
    const TQOR_Section *section = group->GetSection() ? group->GetSection() : CurrentSection;
    IRace_Dispatcher &dispatcher = RaceManager().Dispatcher();
    const TGroupType raceType = group->GetRaceType();
    if (!(raceType == TGroupType::gtFinal && FinalModeOf(section) == 3)) {
        // Count and flag stay 0 and false unless the phase is rated by best lap times, so the
        // displays show a number of best laps only where it counts.
        int bestCount = 0;
        bool bestN = false;
        if (const TQOR_PhaseScheme *scheme = PhaseSchemeOf(section, raceType);
            scheme && scheme->GetBestLapsMode() == TRatingScheme::csBestLapTimes) {
            bestN = true;
            bestCount = int(scheme->GetBestLapsCount());
        }
        QString sectionName;
        if (section)
            sectionName = Environment().Parameter ? section->GetDisplayName(*Environment().Parameter)
                                                  : section->GetName();
        dispatcher.PostGroupInfo(*group, sectionName, bestCount, bestN, int(heat->GetHeatNumber()), caption);
    }
    const TQOR_Track *track = section ? section->GetTrack() : nullptr;
    const TQOR_G_Scheme *trackScheme = track ? track->GetGScheme() : nullptr;
    // The track's own scheme decides the off time; the configured lock time is for a section whose
    // track has none.
    dispatcher.PostOffTime(trackScheme ? trackScheme->GetOffTime() : RaceConfig().GetLockTime());
}

void TFlow_BaseRace::ShowRecords()
{
    if (!CurrentSection || !CurrentGroup)
        return;
    // FindRecord is asked four times: by end time and by best lap, with false for the track's
    // record and true for that of the day. A record that does not exist empties its labels, so
    // nothing is left over from the heat shown before.
    const TQOR_RecordList &records = CurrentSection->GetRecordList();
    const TGroupType raceType = CurrentGroup->GetRaceType();
    const auto showHeat = [](const TQOR_Record *record, QLabel *value, QLabel *pilot) {
        value->setText(record ? QStringLiteral("%1  %2").arg(QString::number(record->GetLaps()),
                                                              record->GetEndTimeText())
                              : QString());
        pilot->setText(record ? record->GetPilot() : QString());
    };
    const auto showLap = [](const TQOR_Record *record, QLabel *value, QLabel *pilot) {
        value->setText(record ? record->GetBestLapText() : QString());
        pilot->setText(record ? record->GetPilot() : QString());
    };
    showHeat(records.FindRecord(raceType, RecordType::kEndTime, false), m_form->pnlTrackHeatRecord,
             m_form->pnlPilot1);
    showHeat(records.FindRecord(raceType, RecordType::kEndTime, true), m_form->pnlDayHeatRecord, m_form->pnlPilot3);
    showLap(records.FindRecord(raceType, RecordType::kBestLap, false), m_form->pnlTrackLapRecord, m_form->pnlPilot2);
    const TQOR_Record *dayLap = records.FindRecord(raceType, RecordType::kBestLap, true);
    showLap(dayLap, m_form->pnlDayLapRecord, m_form->pnlPilot4);
    // The empty case is sent as well. The displays would otherwise keep the lap record of another
    // section or race type.
    if (dayLap)
        RaceManager().Dispatcher().PostRecordInfo(dayLap->GetPilot(), dayLap->GetBestLapText(), 10,
                                                  int(dayLap->GetLaps()));
    else
        RaceManager().Dispatcher().PostRecordInfo(QString(), QString(), 10, 0);
    const QString background = QStringLiteral("background-color: #F0F1F5;");
    m_form->pnlDayLapRecord->setStyleSheet(background);
    m_form->pnlPilot4->setStyleSheet(background);
    m_form->pnlRejectRecord->setVisible(false);
}

// Compares the five numbers of each driver with the transponders of the others. Both orders of a
// pair come up, as 1 with 2 and later 2 with 1, which is why the messages go through AddUnique.
// Ten drivers mean 90 ordered pairs with up to five checks each. The messages are posted at the
// end, from the finished list.
void TFlow_BaseRace::CheckDuplicateTransponders(TQOR_Group *group)
{
    if (!group)
        return;
    TQOR_ErrorMsgList messages(RaceManager().Engine());
    const int count = group->GetParticipantCount();
    for (int a = 0; a < count; ++a) {
        TQOR_UserAdds *first = group->GetParticipant(a);
        if (!first)
            continue;
        // The two arrays run in step: slot i of one belongs to slot i of the other, and the last
        // slot holds the temporary transponder. A slot added to one must be added to both and to
        // the loop below.
        const QString numbers[5] = {first->GetTransponder1(), first->GetTransponder2(), first->GetTransponder3(),
                                    first->GetTransponder4(), first->GetTempTransponder()};
        const uint16_t carIds[5] = {first->GetCarId(1), first->GetCarId(2), first->GetCarId(3), first->GetCarId(4),
                                    first->GetTempCarId()};
        for (int b = 0; b < count; ++b) {
            TQOR_UserAdds *second = group->GetParticipant(b);
            if (!second || second == first)
                continue;
            for (int slot = 0; slot < 5; ++slot) {
                const QString &number = numbers[slot];
                // An empty number and "0" both mean that the slot is not used. Without this test
                // two drivers with a free slot would be reported as a conflict.
                if (number.isEmpty() || number == QStringLiteral("0"))
                    continue;
                if (!second->HasTransponder(number, carIds[slot]))
                    continue;
                auto message = std::make_unique<TQOR_ErrorMsg>(RaceManager().Engine(), ConflictKind::kPersonMessage,
                                                               group, first, second);
                message->SetMessageText(number);
                messages.AddUnique(std::move(message));
            }
        }
    }
    ICore_SystemMessages *system = m_context.SystemMessages ? m_context.SystemMessages : RaceManager().SystemMessages();
    if (!system)
        return;
    for (int i = 0; i < messages.Count(); ++i)
        system->PostTimedText(0, RaceManagerTitle(), messages.Item(i)->GetText(*m_form.get()), 8000);
}

void TFlow_BaseRace::ShowFrequencyConflicts(TQOR_Group *group, TQOR_Heat *heat)
{
    if (!group)
        return;
    // Frequencies matter before the start. For a heat that has run the messages would come up
    // again each time it is looked at.
    if (heat && heat->GetHeatData() && heat->GetHeatData()->IsStarted())
        return;
    if (!RaceConfig().FrequencyCheck)
        return;
    ICore_SystemMessages *system = m_context.SystemMessages ? m_context.SystemMessages : RaceManager().SystemMessages();
    if (!system)
        return;
    const ITextSource &texts = *m_form.get();
    const TGroupType raceType = group->GetRaceType();
    const TQOR_Section *section = group->GetSection() ? group->GetSection() : CurrentSection;
    const TQOR_Track *track = section ? section->GetTrack() : nullptr;
    const std::unique_ptr<TQOR_ConflictMsgList> conflicts = group->BuildConflictList();
    if (!conflicts)
        return;
    const QString title = raceType == TGroupType::gtFinal ? group->GetFinalName(texts) : group->GetDisplayName(texts);
    for (int i = 0; i < conflicts->Count(); ++i) {
        const TQOR_ConflictMsg *conflict = conflicts->Item(i);
        system->PostText(0, title,
                         conflict->GetKindText(track, texts, false) + QStringLiteral("\r\n\r\n")
                             + conflict->GetText(raceType, texts, false));
    }
}

// ---- Correction panels ----------------------------------------------------------------

void TFlow_BaseRace::FillCorrectionPanels(TGroupType raceType)
{
    if (!m_panelManager)
        return;
    m_panelManager->Clear();
    if (CurrentGroup) {
        // Pilot numbers go on the panels when the whole group has them. If one driver has none,
        // the panels of all drivers get 0, so numbered and unnumbered panels do not mix.
        const bool numbered = CurrentGroup->AllHavePilotNumbers(false);
        for (int i = 0; i < CurrentGroup->GetParticipantCount(); ++i) {
            const TQOR_UserAdds *driver = CurrentGroup->GetParticipant(i);
            if (!driver)
                continue;
            // The grid number identifies the panel. Hot keys, the marks of the punishments and the
            // removal in PanelRequest use the same number to find it.
            m_panelManager->AddPanel(CurrentGroup->GetGridNumber(*driver), numbered ? int(driver->GetPilotNr()) : 0,
                                     driver->GetTransponder1());
        }
    }
    m_panelManager->Arrange(RaceConfig().CorrectionPanels);
}

// Collects the car numbers in one line: after 7 and then 12 it reads as the text followed by "7,
// 12". SelectHeat empties the line when a heat is taken. Numbers of 0 or below are no cars and are
// ignored.
void TFlow_BaseRace::CarFinished(int64_t carNumber)
{
    if (carNumber <= 0 || !m_form)
        return;
    QLabel *line = m_form->pnlCarNumbers;
    if (line->text().isEmpty())
        line->setText(QStringLiteral("%1 %2").arg(Text(TextId(12518)), QString::number(carNumber)));
    else
        line->setText(QStringLiteral("%1, %2").arg(line->text(), QString::number(carNumber)));
}

void TFlow_BaseRace::HeatStateChanged(int64_t sectionKey, int raceType)
{
    // Changes in another section or race type do not concern the tree shown, so its captions are
    // left alone for them.
    if (CurrentSection && int64_t(CurrentSection->GetKey()) == sectionKey
        && int(CurrentSection->GetCurrentRaceType()) == raceType)
        UpdateHeatTreeCaptions();
}

// A participant who joined during the heat gets a panel, which is shown at once; when a
// placeholder was assigned, the panel of its grid position goes. AssignUnknownTransponder sends
// the second kind with the position it noted before the dialog.
void TFlow_BaseRace::PanelRequest(int64_t number, bool assigned)
{
    if (!m_panelManager)
        return;
    if (!assigned) {
        m_panelManager->AddPanel(int(number), 0, QString());
        m_panelManager->ShowPanelOf(int(number));
    } else {
        // The placeholder whose place the driver took loses its panel.
        m_panelManager->RemovePanelOf(int(number));
    }
    m_panelManager->Arrange(false);
}

// ---- Hot keys ----------------------------------------------------------------------------

int TFlow_BaseRace::PanelOfKey(int qtKey, Qt::KeyboardModifiers modifiers)
{
    // Gives panel 1 to 20, or -1 for a key without one. The digit row comes first, then the letter
    // row below it: 4 gives 4, 0 gives 10, Q gives 11. Z stands between T and U, as on a QWERTZ
    // keyboard. Digits of the number pad are turned down.
    if (modifiers & Qt::KeypadModifier)
        return -1;
    if (qtKey >= Qt::Key_1 && qtKey <= Qt::Key_9)
        return qtKey - Qt::Key_0;
    switch (qtKey) {
    case Qt::Key_0: return 10;
    case Qt::Key_Q: return 11;
    case Qt::Key_W: return 12;
    case Qt::Key_E: return 13;
    case Qt::Key_R: return 14;
    case Qt::Key_T: return 15;
    case Qt::Key_Z: return 16;
    case Qt::Key_U: return 17;
    case Qt::Key_I: return 18;
    case Qt::Key_O: return 19;
    case Qt::Key_P: return 20;
    default: return -1;
    }
}

bool TFlow_BaseRace::IsFormActive() const
{
    TGUI_RaceDlg *form = m_form.get();
    if (!form || !form->isVisible())
        return false;
    QWidget *active = QApplication::activeWindow();
    if (!active)
        return false;
    if (active == form)
        return true;
    // As a child of the main window's MDI area the form is never the active window itself. It
    // counts as active when the area's window is the active one and the form is its active child.
    // Keys typed in another window must not make laps.
    QMdiArea *area = Environment().MdiArea;
    if (!area || active != area->window())
        return false;
    QMdiSubWindow *child = area->activeSubWindow();
    return child && (child->widget() == form || child == form->SubWindow());
}

void TFlow_BaseRace::HandleMessage(QObject *receiver, QEvent *event, bool &handled)
{
    if (!event || event->type() != QEvent::KeyRelease || !receiver || !receiver->isWidgetType())
        return;
    auto *key = static_cast<QKeyEvent *>(event);
    // A key held down sends repeated releases too, and each would add a lap.
    if (key->isAutoRepeat())
        return;
    if (RaceManager().GetRaceState() != TRaceState::rsStarted || !IsFormActive())
        return;
    const int panel = PanelOfKey(key->key(), key->modifiers());
    // Keys beyond the number of participants belong to no driver: with 8 drivers the key 9 does
    // nothing.
    if (panel <= 0 || !CurrentGroup || panel > CurrentGroup->GetParticipantCount())
        return;
    // The same release seen again on its way to a parent widget.
    if (key->timestamp() != 0 && key->timestamp() == m_lastKeyStamp && key->key() == m_lastKey)
        return;
    // Time stamp and key together identify one release. Events without a time stamp are not
    // compared, so repeated ones of that sort count separately.
    m_lastKeyStamp = key->timestamp();
    m_lastKey = key->key();
    if (TRace_PanelManager *panels = RaceManager().GetPanelManager()) {
        panels->AddManualLap(panel);
        handled = true;
    }
}

// ---- Countdown ----------------------------------------------------------------------------

void TFlow_BaseRace::ShowCountdownPanel(bool show)
{
    m_form->pnlCountdown->setVisible(show);
    // Hiding the panel stops the ticks and frees the controls, but leaves a start delay and the
    // paused mark alone. StartHeat therefore calls StopCountdown in addition.
    if (!show) {
        m_form->btnStartCountdown->setEnabled(true);
        m_form->sedtCountdown->setEnabled(true);
        m_form->btnStopCountdown->setEnabled(false);
        m_countdownTimer->SetEnabled(false);
    } else if (QTreeWidgetItem *node = m_form->tvRaceOverview->currentItem()) {
        m_form->tvRaceOverview->scrollToItem(node);
    }
}

void TFlow_BaseRace::StartCountdown()
{
    m_form->sedtCountdown->setEnabled(false);
    m_form->btnStartCountdown->setEnabled(false);
    m_form->btnStopCountdown->setEnabled(true);
    m_form->btnInterruptCountdown->setEnabled(true);
    // After a pause the remaining seconds are kept and the spin box is not read. On a fresh start
    // its value is taken, and saved as the new default if it differs from the configured one.
    if (!m_countdownPaused) {
        m_countdownRemaining = m_form->sedtCountdown->value();
        TCore_RaceConfig &config = RaceConfig();
        if (config.Countdown != m_countdownRemaining) {
            config.Countdown = m_countdownRemaining;
            config.Save();
        }
    }
    RaceManager().Dispatcher().PostCountdown(m_countdownRemaining);
    m_countdownPaused = false;
    // The seconds count from now, on the monotonic clock.
    m_countdownSince = RaceManager().GetClock().NowTick();
    // Start time and start value belong together: CountdownTick works out the rest from the two
    // instead of counting ticks. After a pause with 42 seconds left both are set anew, so the time
    // spent paused does not count.
    m_countdownFrom = m_countdownRemaining;
    // Switching off and on again starts a full period, so the first tick comes one second from
    // now. The interval is reset because CountdownTick may have left a shorter one.
    m_countdownTimer->SetEnabled(false);
    if (m_countdownTimer->GetInterval() != 1000)
        m_countdownTimer->SetInterval(1000);
    m_countdownTimer->SetEnabled(true);
}

void TFlow_BaseRace::StopCountdown()
{
    m_form->sedtCountdown->setEnabled(true);
    m_form->btnStartCountdown->setEnabled(true);
    m_form->btnStopCountdown->setEnabled(false);
    m_form->btnInterruptCountdown->setEnabled(false);
    m_countdownPaused = false;
    m_countdownTimer->SetEnabled(false);
    // Stopping ends the start delay too: a heat started by hand meanwhile
    // must not be started a second time when the delay runs out.
    m_startDelayTimer->SetEnabled(false);
    // The displays get 0, while the window goes back to the configured countdown, ready for the
    // next one. Calling this without a countdown does no harm, which StartHeat makes use of.
    RaceManager().Dispatcher().PostCountdown(0);
    m_form->ShowCountdownValue(RaceConfig().Countdown);
}

// Stops the ticks but keeps the remaining seconds for StartCountdown. The part of a second since
// the last tick is not kept: a pause 0.6 s after 42 appeared goes on from a full 42.
void TFlow_BaseRace::PauseCountdown()
{
    m_form->btnStartCountdown->setEnabled(true);
    m_form->btnStopCountdown->setEnabled(true);
    m_form->btnInterruptCountdown->setEnabled(false);
    m_countdownPaused = true;
    m_countdownTimer->SetEnabled(false);
}

void TFlow_BaseRace::CountdownTick()
{
    if (m_countdownRemaining <= 0)
        return;
    // The seconds that went by since the countdown started, whatever number
    // of ticks came meanwhile: a main thread held for a while gets one late
    // tick for all it missed.
    const uint64_t now = RaceManager().GetClock().NowTick();
    const uint64_t ran = now > m_countdownSince ? now - m_countdownSince : 0;
    // Whole seconds gone by are taken from the start value. From 60, a tick at 3400 ms gives 57,
    // and after a main thread held until 5200 ms the next one gives 55. The subtraction stops at
    // the start value, so the result does not go below 0.
    const int due = m_countdownFrom - int(std::min<uint64_t>(ran / 1000, uint64_t(std::max(m_countdownFrom, 0))));
    const int delaySeconds = SchemeCountdown();
    int left = std::max(due, 0);
    // The scheme's countdown value is never passed by: the random start
    // delay begins there.
    if (delaySeconds > 0 && m_countdownRemaining > delaySeconds && left < delaySeconds)
        left = delaySeconds;
    // A tick that comes early, say after 990 ms, finds the same value still due and changes
    // nothing; the interval set at the end then brings the next tick after the missing 10 ms.
    if (left < m_countdownRemaining) {
        m_countdownRemaining = left;
        m_form->ShowCountdownValue(m_countdownRemaining);
        RaceManager().Dispatcher().PostCountdown(m_countdownRemaining);
    }
    if (m_countdownRemaining == 0) {
        // Stopped first, so timer, buttons and paused mark are settled before StartHeat, which may
        // fail or refuse. Without automatic starting the countdown just ends.
        StopCountdown();
        if (AutoStartAllowed())
            StartHeat();
        return;
    }
    if (delaySeconds > 0 && m_countdownRemaining == delaySeconds) {
        // From here the random delay takes over. Stop and pause are switched off, so the last
        // seconds cannot be called off with them and nobody can tell from the buttons when the
        // start will come.
        m_countdownTimer->SetEnabled(false);
        m_form->btnStopCountdown->setEnabled(false);
        m_form->btnInterruptCountdown->setEnabled(false);
        // The delay runs from the moment the value was due, not from when
        // the main thread got to it.
        const uint64_t dueAt = m_countdownSince + uint64_t(m_countdownFrom - delaySeconds) * 1000;
        // With a countdown from 60 and a scheme value of 10, the value is due 50000 ms after the
        // start. Reached at 50300 it is 300 ms late, and a drawn delay of 4000 ms is set to 3700.
        // If the lateness uses up the whole delay, 1 ms is left, so that the timer still fires.
        const uint64_t late = now > dueAt ? now - dueAt : 0;
        const auto delay = uint64_t(RandomStartDelay(delaySeconds));
        m_startDelayTimer->SetInterval(uint32_t(delay > late ? delay - late : 1));
        m_startDelayTimer->SetEnabled(true);
        return;
    }
    // The next tick on the next whole second of the countdown; a few
    // milliseconds late is the timer's own rhythm.
    constexpr uint64_t kSlackMs = 20;
    // Brings the ticks back to whole seconds. After 5300 ms the tick is 300 ms into the second and
    // the next comes in 700; after 5012 ms the 12 are within the slack and the interval stays at
    // 1000.
    const uint64_t into = ran % 1000;
    const uint32_t interval = into <= kSlackMs ? 1000 : uint32_t(1000 - into);
    if (m_countdownTimer->GetInterval() != interval)
        m_countdownTimer->SetInterval(interval);
}

void TFlow_BaseRace::StartDelayElapsed()
{
    // The delay is meant to run out once, so its timer is switched off before anything else.
    // StopCountdown then resets the controls, and the heat starts if its race type may start by
    // itself.
    m_startDelayTimer->SetEnabled(false);
    StopCountdown();
    if (AutoStartAllowed())
        StartHeat();
}

int TFlow_BaseRace::RandomStartDelay(int seconds) { return RandomStartDelay(seconds, m_random); }

int TFlow_BaseRace::RandomStartDelay(int seconds, std::mt19937 &generator)
{
    // A value of 3 is drawn as if it were 5. So 3 gives 800 to 4999 ms, 10 gives 800 to 9999, and
    // 1 gives 800 to 999. For 0 and below the range would be empty and 800 is returned, as
    // uniform_int_distribution needs its lower bound not to exceed the upper. The generator comes
    // in from outside, so a fixed seed repeats the same delays.
    const int s = seconds == 3 ? 5 : seconds;
    if (s * 1000 - 1 < 800)
        return 800;
    // Uniform over 800 .. s*1000-1, as drawing from 0 and retrying below 800.
    std::uniform_int_distribution<int> draw(800, s * 1000 - 1);
    return draw(generator);
}

bool TFlow_BaseRace::AutoStartAllowed() const
{
    const TCore_RaceConfig &config = RaceConfig();
    if (!config.AutoStarting || !CurrentGroup)
        return false;
    return (config.AutoStartingMode & AutoStartBit(CurrentGroup->GetRaceType())) != 0;
}

// The value of the countdown at which the random start delay begins; 0 means that there is none
// and the countdown runs to zero. Finals take it from the final scheme, with the extended
// countdown in mode 2 and none in modes above; the other race types take it from their phase
// scheme.
int TFlow_BaseRace::SchemeCountdown() const
{
    if (!CurrentGroup)
        return 0;
    const TQOR_Section *section = CurrentGroup->GetSection() ? CurrentGroup->GetSection() : CurrentSection;
    const TGroupType raceType = CurrentGroup->GetRaceType();
    if (raceType == TGroupType::gtFinal) {
        const TQOR_F_Scheme *scheme = FinalSchemeOf(section);
        if (!scheme)
            return 0;
        switch (scheme->GetFinalMode()) {
        case 0:
        case 1: return int(scheme->GetCountdown());
        case 2: return int(scheme->GetExtCountdown());
        default: return 0;
        }
    }
    const TQOR_PhaseScheme *scheme = PhaseSchemeOf(section, raceType);
    return scheme ? int(scheme->GetCountdown()) : 0;
}

// ---- Displays ----------------------------------------------------------------------------

void TFlow_BaseRace::ShowSeconds(QLCDNumber *lcd, uint32_t seconds) { TGUI_BaseRaceDlg::ShowSeconds(lcd, seconds); }

// A negative count shows as zero instead of turning into a huge unsigned number.
QString TFlow_BaseRace::CountdownText(int seconds) { return SecondsToClockText(uint32_t(std::max(0, seconds)), false); }

void TFlow_BaseRace::ShowRemaining(uint32_t seconds, int mode)
{
    ShowSeconds(m_form->lcdRemainingTime, seconds);
    m_form->SetRemainingTimeMode(mode);
}

void TFlow_BaseRace::ApplyLedSettings()
{
    m_form->ApplyLedSettings(RaceConfig());
}

// ---- Messages, modal dialogs, texts ----------------------------------------------------------


void TFlow_BaseRace::ShowError(int textId)
{
    if (!m_form)
        return;
    const QString text = Text(textId);
    RunModal([&] { ShowMessageBoxOnForm(*m_form.get(), text, mkError, mbOk); });
}

// ---- Grid actions ------------------------------------------------------------------------------

void TFlow_BaseRace::PostAction(int action, int64_t participantKey)
{
    // The action comes from a menu. Queuing it lets the menu's handler return before a dialog
    // begins its own event loop, and m_guard as receiver drops it if the window goes first.
    QMetaObject::invokeMethod(
        m_guard.get(), [this, action, participantKey] { ActionMessage(action, participantKey); },
        Qt::QueuedConnection);
}

void TFlow_BaseRace::ActionMessage(int action, int64_t participantKey)
{
    // The key names the driver, so the dialog does not depend on the grid's selection that is
    // cleared here.
    ClearGridSelection();
    switch (action) {
    case raTxSettings: OpenTxSettings(participantKey); break;
    case raFrequencySettings: OpenFrequencySettings(participantKey); break;
    case raLapList: OpenLapList(participantKey); break;
    case raResultCorrection: OpenResultCorrection(participantKey); break;
    default: break;
    }
}

void TFlow_BaseRace::FocusedRowChanged(int row)
{
    if (!RowTracking || !m_form)
        return;
    // The row is used directly as an index into the race grid's rows, so the form's proxy has to
    // pass the rows on in the same order. A row outside the range means no focused driver.
    const TRace_RaceGridModel *grid = m_form->GridModel();
    if (!grid || row < 0 || row >= int(grid->Rows().size())) {
        LastFocusTime = 0;
        FocusedParticipant = nullptr;
        return;
    }
    // GridMouseDown compares with this time to tell the click that moved the focus from a later
    // click on the same row.
    LastFocusTime = RaceManager().GetClock().NowTick();
    FocusedParticipant = grid->Rows()[size_t(row)].driver;
}

// Clears the highlight in the grid but not FocusedParticipant: with RowTracking off,
// FocusedRowChanged returns before it touches the driver or the focus time. A failure to clear is
// ignored, as nothing depends on the highlight.
void TFlow_BaseRace::ClearGridSelection()
{
    if (!m_form)
        return;
    // Taking the focus away is not the operator's focus change.
    RowTracking = false;
    auto track = qScopeGuard([this] { RowTracking = true; });
    try {
        m_form->cxRaceTable->clearSelection();
        m_form->cxRaceTable->setCurrentIndex(QModelIndex());
    } catch (const std::exception &) {
    }
}

// Decides from facts alone which entries of the driver menu are offered. Idle counts as over and
// opens corrections and files. Punishing is offered while the heat runs and afterwards. Someone
// set to zero can still be finalised, but not the other way round: with setToZero during a started
// heat, setToZero is off while finalizeTime and restorePunishment are on.
TRaceToolsPlan PlanRaceTools(const TRaceToolsFacts &facts)
{
    const TRaceState s = facts.state;
    const bool over = s == TRaceState::rsIdle;
    const bool running = s == TRaceState::rsStarted || s == TRaceState::rsRaceOver;
    TRaceToolsPlan plan;
    plan.lapCorrections = over;
    plan.resultCorrection = over;
    plan.exportResult = over;
    plan.importResult = over;
    plan.punishment = running || over;
    plan.showLaps = s != TRaceState::rsPrepared;
    plan.lapStatistic = plan.showLaps;
    plan.timeoutVisible = facts.raceType == TGroupType::gtFinal;
    plan.timeoutEnabled = s == TRaceState::rsPrepared;
    plan.setToZero = running && !facts.timeFinalized && !facts.setToZero;
    plan.finalizeTime = running && !facts.timeFinalized;
    plan.restorePunishment = facts.setToZero || facts.timeFinalized;
    plan.unassignTransponder = facts.hasTransponder;
    plan.transferResultToMaster = false;
    return plan;
}

// Without a focused driver, or without a live result, the punishment facts keep their defaults,
// and the plan then offers nothing to restore.
TRaceToolsFacts TFlow_BaseRace::RaceToolsFacts() const
{
    TRaceToolsFacts facts;
    facts.state = RaceManager().GetRaceState();
    facts.raceType = CurrentGroup ? CurrentGroup->GetRaceType() : TGroupType::gtNone;
    if (const TQOR_LiveResult *result = FocusedParticipant ? FocusedParticipant->GetCurrentResult() : nullptr) {
        facts.setToZero = result->HasPunishment(kPunishSetToZero);
        facts.timeFinalized = result->HasPunishment(kPunishTimeFinalized);
    }
    facts.hasTransponder = FocusedParticipant && FocusedParticipant->IsCurrentTransponderSet();
    return facts;
}

// The right button sets up the driver menu for the present state and returns it; it opens only
// when a position is given, so the entries can be set up without showing it. The left button may
// clear the selection. It has to run after the grid has moved its focus, which is why the press
// arrives through the queue.
QMenu *TFlow_BaseRace::GridMouseDown(Qt::MouseButton button, const QPoint *globalPos)
{
    if (!m_form)
        return nullptr;
    if (button == Qt::RightButton) {
        if (!m_form->cxRaceTable->currentIndex().isValid())
            return nullptr;
        const TRaceToolsPlan plan = PlanRaceTools(RaceToolsFacts());
        TGUI_RaceDlg *f = m_form.get();
        f->actLapCorrections->setEnabled(plan.lapCorrections);
        f->actResultCorrection->setEnabled(plan.resultCorrection);
        f->actExportResult->setEnabled(plan.exportResult);
        f->actImportResult->setEnabled(plan.importResult);
        f->actPunishment->setEnabled(plan.punishment);
        f->actShowLaps->setEnabled(plan.showLaps);
        f->actLapStatistic->setEnabled(plan.lapStatistic);
        f->actTimeout->setVisible(plan.timeoutVisible);
        f->actTimeout->setEnabled(plan.timeoutEnabled);
        f->actSetToZero->setEnabled(plan.setToZero);
        f->actFinalizeTime->setEnabled(plan.finalizeTime);
        f->actRestorePunishment->setEnabled(plan.restorePunishment);
        f->actUnassignTransponder->setEnabled(plan.unassignTransponder);
        f->actTransferResultToMaster->setEnabled(plan.transferResultToMaster);
        if (globalPos)
            f->pmRaceTools->popup(*globalPos);
        return f->pmRaceTools;
    }
    if (button == Qt::LeftButton) {
        const uint64_t now = RaceManager().GetClock().NowTick();
        // A click that moved the focus arrives within a few milliseconds and must not clear what
        // it selected. With the focus set at 10000, a click handled at 10010 leaves the row alone,
        // while one at 12000 is a second click on it and clears it.
        if (now - LastFocusTime > 50)
            ClearGridSelection();
    }
    return nullptr;
}

// ---- The participant dialogs ------------------------------------------------------------

void TFlow_BaseRace::RunDialog(const std::function<void()> &run)
{
    // The form comes back enabled and to the front however the dialog ends.
    auto front = qScopeGuard([this] { BringToFront(); });
    // The callers fill a result variable inside the lambda. If the dialog throws, it keeps its
    // starting value and the caller goes on as if nothing was changed.
    try {
        RunModal(run);
    } catch (const std::exception &error) {
        if (ICore_SystemMessages *messages = m_context.SystemMessages ? m_context.SystemMessages
                                                                      : RaceManager().SystemMessages())
            messages->PostText(0, RaceManagerTitle(), QString::fromUtf8(error.what()));
    }
}

void TFlow_BaseRace::OpenTxSettings(int64_t participantKey)
{
    // The action waited in the queue, so the driver is looked up again; a key that is no longer in
    // the group opens no dialog.
    TQOR_UserAdds *participant = CurrentGroup ? CurrentGroup->FindParticipantByKey(uint32_t(participantKey)) : nullptr;
    if (!participant)
        return;
    bool changed = false;
    RunDialog([&] {
        TFlow_TXSettings dialog(Environment(), m_form.get());
        changed = dialog.Execute(participant, true);
    });
    if (changed)
        RaceManager().RefreshRaceDisplay(true);
}

void TFlow_BaseRace::OpenFrequencySettings(int64_t participantKey)
{
    TQOR_UserAdds *participant = CurrentGroup ? CurrentGroup->FindParticipantByKey(uint32_t(participantKey)) : nullptr;
    if (!participant)
        return;
    TQOR_Group *group = CurrentGroup;
    RunDialog([&] {
        TFlow_FrequencySettings dialog(Environment(), m_form.get(), m_context.ChannelManager, &RaceManager());
        dialog.Execute(group, participant);
    });
}

// Gives the window to the core, which then owns it. If no one registered for it, the window ends
// with the parameter on return and so closes again.
void TFlow_BaseRace::HandOverLapList(std::unique_ptr<TFlow_LapList> window)
{
    if (m_context.RegisterLapListWindow)
        m_context.RegisterLapListWindow(std::move(window));
}

// With the race state idle the list is a modal dialog whose changes are stored and taken into the
// tables. In other states it is a window of its own that does not hold up the race and is handed
// over to the core.
void TFlow_BaseRace::OpenLapList(int64_t participantKey)
{
    if (!CurrentGroup || !CurrentHeat)
        return;
    TQOR_UserAdds *participant = CurrentGroup->FindParticipantByKey(uint32_t(participantKey));
    if (!participant)
        return;
    const bool modal = RaceManager().GetRaceState() == TRaceState::rsIdle;
    const uint8_t flags = TFlow_LapList::kFlagCancel | TFlow_LapList::kFlagCorrection;
    if (!modal) {
        auto window = std::make_unique<TFlow_LapList>(Environment(), m_form.get(), false);
        if (m_context.PrepareLapList)
            m_context.PrepareLapList(*window);
        // The plain pointer is taken because the guard below moves the owner out of the unique_ptr
        // when the block ends. Until then the object stays where it is and the pointer is valid.
        TFlow_LapList *shown = window.get();
        // The core keeps the window also when showing it fails.
        auto keep = qScopeGuard([&] { HandOverLapList(std::move(window)); });
        shown->ExecuteFor(CurrentGroup, CurrentHeat, flags, participant);
        return;
    }
    bool changed = false;
    RunDialog([&] {
        TFlow_LapList laps(Environment(), m_form.get(), true);
        if (m_context.PrepareLapList)
            m_context.PrepareLapList(laps);
        changed = laps.ExecuteFor(CurrentGroup, CurrentHeat, flags, participant);
    });
    if (!changed)
        return;
    if (TQOR_LiveResult *result = participant->GetCurrentResult()) {
        try {
            // A result that cannot be stored is reported, and the method goes on, because the laps
            // have been changed all the same and the tables have to follow them.
            result->Update();
        } catch (const std::exception &error) {
            if (ICore_SystemMessages *messages = m_context.SystemMessages ? m_context.SystemMessages
                                                                          : RaceManager().SystemMessages())
                messages->PostText(0, RaceManagerTitle(), QString::fromUtf8(error.what()));
        }
    }
    UnconfirmHeat();
}

void TFlow_BaseRace::ShowLaps()
{
    if (!CurrentGroup || !CurrentHeat || !FocusedParticipant)
        return;
    // Showing gives no way to correct laps. During a started heat the window also updates itself;
    // in other states the laps stand still and it can just be closed.
    const uint8_t flags = RaceManager().GetRaceState() == TRaceState::rsStarted
                              ? uint8_t(TFlow_LapList::kFlagAutoUpdate | TFlow_LapList::kFlagClose)
                              : TFlow_LapList::kFlagClose;
    {
        auto window = std::make_unique<TFlow_LapList>(Environment(), m_form.get(), false);
        if (m_context.PrepareLapList)
            m_context.PrepareLapList(*window);
        TFlow_LapList *shown = window.get();
        auto keep = qScopeGuard([&] { HandOverLapList(std::move(window)); });
        shown->ExecuteFor(CurrentGroup, CurrentHeat, flags, FocusedParticipant);
    }
    ClearGridSelection();
}

void TFlow_BaseRace::OpenResultCorrection(int64_t participantKey)
{
    if (!CurrentGroup || !CurrentHeat)
        return;
    TQOR_UserAdds *participant = CurrentGroup->FindParticipantByKey(uint32_t(participantKey));
    if (!participant)
        return;
    bool changed = false;
    RunDialog([&] {
        TFlow_ResultCorrection dialog(Environment(), m_form.get());
        changed = dialog.ExecuteFor(CurrentGroup, participant, CurrentHeat);
    });
    // Changed results make an earlier confirmation void, and the same call makes tables and
    // reports anew.
    if (changed)
        UnconfirmHeat();
}

void TFlow_BaseRace::AssignUnknownTransponder(int row)
{
    // The row double-clicked is the one meant: the press of a click on a
    // row selected long before takes that selection away before the double
    // click comes.
    const TRace_RaceGridModel *grid = m_form ? m_form->GridModel() : nullptr;
    if (!grid || row < 0 || row >= int(grid->Rows().size()))
        return;
    TQOR_UserAdds *placeholder = grid->Rows()[size_t(row)].driver;
    // A double click on a real driver has no effect, as there is nothing to hand over.
    if (!placeholder || !placeholder->GetPlaceholder() || !CurrentGroup || !CurrentSection)
        return;
    FocusedParticipant = placeholder;
    // Taken before the dialog: the placeholder may be gone afterwards.
    const int position = CurrentGroup->GetGridNumber(*placeholder);
    bool assigned = false;
    RunDialog([&] {
        TFlow_AssignTx dialog(Environment(), m_form.get(), RaceManager());
        assigned = dialog.Execute(CurrentSection->GetKey(), CurrentGroup, placeholder);
    });
    if (!assigned)
        return;
    ClearGridSelection();
    RaceManager().RefreshRaceDisplay(true);
    // While a heat runs the main window takes the placeholder's panel away.
    PostMainWindowMessage(Environment().MessageReceiver, MainWindowMessage::ParticipantChanged, position, 1);
}

// ---- Online punishments --------------------------------------------------------------------

void TFlow_BaseRace::ReportError(const std::exception &error)
{
    const QString text = QString::fromUtf8(error.what());
    if (ICore_SystemMessages *messages = m_context.SystemMessages ? m_context.SystemMessages
                                                                  : RaceManager().SystemMessages())
        messages->PostText(0, RaceManagerTitle(), text);
}

// Asks first and picks the driver afterwards, because the heat goes on during the question and the
// focus may move. Null means a refusal or a driver without a race result; callers may use the
// driver only when the result is there.
TCore_RaceResults *TFlow_BaseRace::ConfirmedPunishment(int questionId, TQOR_UserAdds *&driver)
{
    driver = nullptr;
    if (!Ask(questionId))
        return nullptr;
    // The driver focused once the question is answered.
    driver = FocusedParticipant;
    return RaceResultOf(driver);
}

void TFlow_BaseRace::SetToZero()
{
    TQOR_UserAdds *driver = nullptr;
    TCore_RaceResults *result = ConfirmedPunishment(TextId(16522), driver);
    if (!result)
        return;
    TQOR_LapList &laps = result->GetLapList();
    std::vector<TQOR_Lap *> counted;
    // Laps that were not valid before are left out. They keep their state, and restoring finds the
    // punished ones by their history flag without bringing back laps that were void for another
    // reason.
    for (int i = 0; i < laps.Count(); ++i)
        if (TQOR_Lap *lap = laps.GetItem(i); lap && lap->IsValid())
            counted.push_back(lap);
    // The same function punishes and takes it back, so both directions change the same laps in the
    // same two places.
    const auto mark = [&](bool punished) {
        for (TQOR_Lap *lap : counted) {
            lap->SetValidLap(punished ? 0 : 1);
            lap->SetHistoryFlag(punished ? 1 : 0, LapHistory::kPunishedZero);
        }
    };
    mark(true);
    try {
        // Every lap or none: a half-punished heat would be stored otherwise.
        TSqliteTransaction transaction(RaceManager().Engine().GetDatabase());
        // Update writes what the lap object holds, so the marks are set before. A lap with key 0
        // was never stored and has no row to change; it carries its mark in memory.
        for (TQOR_Lap *lap : counted)
            if (lap->GetKey() != 0)
                lap->Update();
        transaction.Commit();
    } catch (const std::exception &error) {
        // Leaving the block without Commit takes the rows back, and this does the same for the
        // objects. The totals below have not been touched yet, so the driver is as before.
        mark(false);
        ReportError(error);
        return;
    }
    // Only now, with the laps committed, do the totals in memory follow. The end time is left as
    // it is.
    result->SetLaps(0);
    result->LastLapTime().SetMilliseconds(0);
    result->MediumTime().SetMilliseconds(0);
    result->ClearBestTime();
    result->BestNTime().SetMilliseconds(0);
    result->BestNAverage().SetMilliseconds(0);
    result->SetPunishmentFlag(true, kPunishSetToZero);
    ClearGridSelection();
    RaceManager().RefreshRaceDisplay(true);
}

void TFlow_BaseRace::FinalizeTime()
{
    TQOR_UserAdds *driver = nullptr;
    TCore_RaceResults *result = ConfirmedPunishment(TextId(16523), driver);
    if (!result)
        return;
    // The driver is taken out of the race while the laps he has stay valid. His panel is marked so
    // that the punishment shows there as well.
    result->SetOutOfRace(true);
    result->SetPunishmentFlag(true, kPunishTimeFinalized);
    if (TRace_PanelManager *panels = RaceManager().GetPanelManager(); panels && CurrentGroup)
        panels->MarkPanel(CurrentGroup->GetGridNumber(*driver));
    ClearGridSelection();
    RaceManager().RefreshRaceDisplay(true);
}

void TFlow_BaseRace::RestorePunishment()
{
    TQOR_UserAdds *driver = nullptr;
    TCore_RaceResults *result = ConfirmedPunishment(TextId(16524), driver);
    if (!result)
        return;
    const int position = CurrentGroup ? CurrentGroup->GetGridNumber(*driver) : 0;
    if (result->HasPunishment(kPunishSetToZero)) {
        // The flag goes before the laps are restored, because RestorePunishedLaps may write the
        // result and it should then no longer carry the punishment. If the laps cannot be
        // restored, the flag comes back and laps and flag agree again. Both punishments are
        // handled one after the other, so a driver with both loses both.
        result->SetPunishmentFlag(false, kPunishSetToZero);
        if (!RestorePunishedLaps(driver, kPunishSetToZero))
            result->SetPunishmentFlag(true, kPunishSetToZero);
    }
    if (result->HasPunishment(kPunishTimeFinalized)) {
        result->SetPunishmentFlag(false, kPunishTimeFinalized);
        if (RestorePunishedLaps(driver, kPunishTimeFinalized)) {
            // Back in the race and without the mark on his panel, but only once the laps are
            // restored.
            result->SetOutOfRace(false);
            if (TRace_PanelManager *panels = RaceManager().GetPanelManager())
                panels->UnmarkPanel(position);
        } else {
            result->SetPunishmentFlag(true, kPunishTimeFinalized);
        }
    }
    ClearGridSelection();
    RaceManager().RefreshRaceDisplay(true);
}

namespace {

// Every value of the result that the laps give, worked out on copies of the
// laps (the evaluation reorders and thins out the list it runs on).
struct TDerivedValues {
    // All fields at 0 are the values of a driver without a valid lap, which is what DeriveFromLaps
    // returns for one.
    uint32_t laps = 0;
    uint32_t endTime = 0;
    uint32_t lastLapTime = 0;
    uint32_t bestTime = 0;
    uint32_t bestNTime = 0;
    uint32_t bestNAverage = 0;
    uint32_t mediumTime = 0;
};

// Takes a copy of the values that Apply writes, so that the two together can put a result back. A
// field added to the struct belongs in both, or it would be lost when a write fails.
TDerivedValues ValuesOf(const TQOR_Result &result)
{
    TDerivedValues values;
    values.laps = result.GetLaps();
    values.endTime = result.EndTime().GetMilliseconds();
    values.lastLapTime = result.LastLapTime().GetMilliseconds();
    values.bestTime = result.BestTime().GetMilliseconds();
    values.bestNTime = result.BestNTime().GetMilliseconds();
    values.bestNAverage = result.BestNAverage().GetMilliseconds();
    values.mediumTime = result.MediumTime().GetMilliseconds();
    return values;
}

void Apply(TQOR_Result &result, const TDerivedValues &values)
{
    result.SetLaps(values.laps);
    result.EndTime().SetMilliseconds(values.endTime);
    result.LastLapTime().SetMilliseconds(values.lastLapTime);
    result.BestTime().SetMilliseconds(values.bestTime);
    result.BestNTime().SetMilliseconds(values.bestNTime);
    result.BestNAverage().SetMilliseconds(values.bestNAverage);
    result.MediumTime().SetMilliseconds(values.mediumTime);
}

// The laps' settings: the heat's track, race type and start mode, and
// whether the phase is rated by its best N laps (the race engine keeps a
// best-N time only then).
struct TLapSettings {
    const TQOR_Track *track = nullptr;
    uint8_t startMode = 0;
    bool bestN = false;
};

TDerivedValues DeriveFromLaps(const TQOR_LapList &source, const TQOR_Group &group, const TLapSettings &settings)
{
    // Makes a fresh copy with the same settings for each evaluation. The best N evaluation needs
    // one of its own because it runs in another mode. The const_cast is there since SetTrack takes
    // a pointer that is not const.
    const auto copy = [&] {
        std::unique_ptr<TQOR_LapList> list = source.Clone();
        list->SetTrack(const_cast<TQOR_Track *>(settings.track));
        list->SetRaceType(group.GetRaceType());
        list->SetStartMode(settings.startMode);
        list->SetBestLapsMode(BestLapsMode::kSingle);
        list->SortByKey(LapSort::kKeyAscending);
        return list;
    };
    TDerivedValues values;
    std::unique_ptr<TQOR_LapList> laps = copy();
    values.laps = uint32_t(laps->CountValidLaps());
    if (values.laps == 0)
        return values;
    values.bestTime = laps->GetBestLapTime();
    values.endTime = laps->GetLastValidLapAbsTime();
    values.lastLapTime = laps->GetLatestValidLapTime();

    const TQOR_Group::TBestNSetting setting = group.GetBestNSetting();
    // If the phase is not rated by best laps, or N is 0, the two best N values stay at 0.
    if (settings.bestN && setting.n > 0) {
        std::unique_ptr<TQOR_LapList> best = copy();
        best->SetBestLapsMode(BestLapsMode::kBestN);
        best->SetBestN(setting.n);
        best->SetBestNKind(setting.kind);
        values.bestNTime = best->GetBestNLapsSum();
        values.bestNAverage = BestNAverageTime(values.bestNTime, values.laps, setting.n, setting.skip);
    }

    // As the lap entry works it out: with the first lap counted from the
    // start signal (group start), its time stays out of the mean.
    values.mediumTime = TCore_RaceResults::LapValuesOf(*laps).mediumTime;
    return values;
}

} // namespace

// Makes the laps voided by one punishment valid again and works out the totals from them. During a
// heat the laps of the live result are used; after it they are read from the database, as that
// list was emptied when the heat closed. On false the driver's laps and totals are as they were
// before the call.
bool TFlow_BaseRace::RestorePunishedLaps(TQOR_UserAdds *participant, int kind)
{
    TCore_RaceResults *result = RaceResultOf(participant);
    if (!result || !CurrentGroup)
        return false;
    const int history = kind == kPunishSetToZero ? LapHistory::kPunishedZero : LapHistory::kPunishedFinal;
    const TRaceState state = RaceManager().GetRaceState();
    const bool live = state == TRaceState::rsStarted || state == TRaceState::rsRaceOver;
    std::unique_ptr<TQOR_LapList> loaded;
    if (!live) {
        loaded = LoadParticipantLaps(participant);
        if (!loaded)
            return false;
    }
    TQOR_LapList &laps = live ? result->GetLapList() : *loaded;
    std::vector<TQOR_Lap *> restored;
    // Both conditions are needed: the lap is void, and it is void because of this punishment. Laps
    // struck out for other reasons stay out.
    for (int i = 0; i < laps.Count(); ++i)
        if (TQOR_Lap *lap = laps.GetItem(i); lap && !lap->IsValid() && lap->HasHistoryFlag(history))
            restored.push_back(lap);
    const auto mark = [&](bool valid) {
        for (TQOR_Lap *lap : restored) {
            lap->SetValidLap(valid ? 1 : 0);
            lap->SetHistoryFlag(valid ? 0 : 1, history);
        }
    };
    mark(true);
    TLapSettings settings;
    // During a heat the start mode is the one the result was started with; later the group's own
    // is used. For the track the result's wins in both cases, and the group's stands in when it
    // has none.
    settings.track = result->GetTrack() ? result->GetTrack() : CurrentGroup->GetTrack();
    settings.startMode = live ? result->GetStartMode() : CurrentGroup->GetStartMode();
    const TQOR_Section *section = CurrentGroup->GetSection() ? CurrentGroup->GetSection() : CurrentSection;
    if (const TQOR_PhaseScheme *scheme = PhaseSchemeOf(section, CurrentGroup->GetRaceType()))
        settings.bestN = scheme->GetBestLapsMode() == TRatingScheme::csBestLapTimes;
    const TDerivedValues values = DeriveFromLaps(laps, *CurrentGroup, settings);
    try {
        TSqliteTransaction transaction(RaceManager().Engine().GetDatabase());
        for (TQOR_Lap *lap : restored)
            if (lap->GetKey() != 0)
                lap->Update();
        // For a finished heat the row of the result is written together with the laps. During a
        // heat this is skipped: the laps are stored, and the totals change in memory after the
        // commit.
        if (loaded && result->GetKey() != 0) {
            // The stored row is written from the result: it takes the new
            // values for the write and gets its old ones back should the
            // transaction not commit.
            const TDerivedValues before = ValuesOf(*result);
            // Created after the transaction, so on a failure the old values are back in the result
            // before the rows are rolled back. It is dismissed only after the commit has
            // succeeded.
            auto putBack = qScopeGuard([&] { Apply(*result, before); });
            Apply(*result, values);
            result->Update();
            transaction.Commit();
            putBack.dismiss();
            return true;
        }
        transaction.Commit();
    } catch (const std::exception &error) {
        mark(false);
        ReportError(error);
        return false;
    }
    Apply(*result, values);
    return true;
}

// Loads the laps a driver drove in the current heat. The key they are stored under depends on the
// race type: online racing uses its own key with heat number 0, other types ask their manager, and
// without a manager the driver gives it. Null means that there is no heat or that loading failed.
std::unique_ptr<TQOR_LapList> TFlow_BaseRace::LoadParticipantLaps(TQOR_UserAdds *participant) const
{
    if (!participant || !CurrentGroup || !CurrentHeat)
        return nullptr;
    const TGroupType raceType = CurrentGroup->GetRaceType();
    uint32_t pilotKey = 0;
    uint32_t heatNumber = CurrentHeat->GetHeatNumber();
    bool warmUp = CurrentHeat->IsWarmUp();
    if (raceType == TGroupType::gtOnline) {
        pilotKey = participant->GetPilotKey(TGroupType::gtOnline);
        warmUp = false;
        heatNumber = 0;
    } else if (TRace_HeatRaceManager *manager = RaceManager().HeatManager(raceType)) {
        pilotKey = manager->PilotKeyOf(*participant, *CurrentGroup);
    } else {
        pilotKey = participant->GetPilotKey(raceType);
    }
    // The live result names the rows its laps were stored under.
    if (const TQOR_LiveResult *result = participant->GetCurrentResult(); result && result->GetGroupId() == CurrentGroup->GetKey()
                                                                        && result->GetPilotId() != 0) {
        pilotKey = result->GetPilotId();
        heatNumber = result->GetHeatNumber();
        warmUp = result->IsTraining();
    }
    try {
        auto laps = std::make_unique<TQOR_LapList>(RaceManager().Engine());
        laps->Load(CurrentGroup->GetTrack(), CurrentGroup->GetStartMode(), false, warmUp, pilotKey, heatNumber,
                   CurrentGroup->GetKey(), raceType);
        return laps;
    } catch (const std::exception &) {
        return nullptr;
    }
}

void TFlow_BaseRace::UnassignTransponder()
{
    TQOR_UserAdds *driver = FocusedParticipant;
    if (!driver || !driver->IsCurrentTransponderSet() || !CurrentGroup)
        return;
    TCore_RaceResults *result = RaceResultOf(driver);
    // A copy, because the driver's current transponder is emptied below while the number is still
    // needed for the placeholder.
    const QString number = driver->GetCurrentTransponder();
    uint16_t carNumber = 0;
    try {
        if (driver->RemoveTransponder(number, carNumber)) {
            driver->SetCurrentTransponder(QString());
            if (result)
                result->SetDisplayState(0);
        }
    } catch (const std::exception &error) {
        ReportError(error);
        return;
    }
    // During a heat the laps driven so far must not vanish with the transponder. A placeholder for
    // the same number joins the group and takes them over, the reverse of assigning one. In other
    // states just the transponder is removed.
    const TRaceState state = RaceManager().GetRaceState();
    if ((state == TRaceState::rsStarted || state == TRaceState::rsRaceOver) && result) {
        const TGroupType raceType = CurrentGroup->GetRaceType();
        TRace_HeatRaceManager *manager = RaceManager().HeatManager(raceType);
        TQOR_UserAdds *placeholder =
            manager ? manager->AddParticipantOnTheFly(*CurrentGroup, number, carNumber, CurrentGroup->GetStartMode())
                    : nullptr;
        TCore_RaceResults *target = RaceResultOf(placeholder);
        if (target) {
            // The pilot id in the result names the rows the laps were stored under, so it wins;
            // the key from the manager is for a result that has none yet. The target's key is
            // chosen in the same way.
            const uint32_t from = result->GetPilotId() ? result->GetPilotId() : manager->PilotKeyOf(*driver, *CurrentGroup);
            const uint32_t to =
                target->GetPilotId() ? target->GetPilotId() : manager->PilotKeyOf(*placeholder, *CurrentGroup);
            try {
                // Only the laps of this heat change hands: the driver's laps
                // of his other heats stay his.
                if (raceType == TGroupType::gtOnline)
                    ReassignGroupLaps(RaceManager().Engine(), from, to, CurrentGroup->GetKey());
                else
                    ReassignHeatLaps(RaceManager().Engine(), from, to, CurrentGroup->GetKey(),
                                     result->GetHeatNumber() ? result->GetHeatNumber()
                                                             : (CurrentHeat ? CurrentHeat->GetHeatNumber() : 0),
                                     result->IsTraining());
                // The rows in the database change hands first. If that fails, the exception skips
                // this step and the live result stays with the driver.
                result->TransferTo(*target);
                // The laps in memory name their new row too, or a later
                // write of one would hand it back.
                TQOR_LapList &moved = target->GetLapList();
                for (int i = 0; i < moved.Count(); ++i)
                    if (TQOR_Lap *lap = moved.GetItem(i); lap && lap->GetPilotId() == from)
                        lap->SetPilotId(to);
            } catch (const std::exception &error) {
                ReportError(error);
            }
        }
    }
    ClearGridSelection();
    RaceManager().RefreshRaceDisplay(true);
}

// ---- Heat results files ---------------------------------------------------------------------

namespace {

const QString kImportManagerTitle = QStringLiteral("Import Manager");

} // namespace

// Returns the chosen path, or an empty text when the operator cancels, which callers take as the
// end of the action. A name typed without an ending gets xml.
QString TFlow_BaseRace::ChooseResultFile(bool save, const QString &suggestedName)
{
    if (!m_form)
        return QString();
    QFileDialog dialog(m_form.get());
    dialog.setObjectName(save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilter(QStringLiteral("XML File (*.xml)"));
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The folder name is put directly behind the program folder, which therefore has to end with a
    // separator. If the folder does not exist, the dialog opens in its own default place.
    const QString folder = Environment().ProgramFolder + (save ? QStringLiteral("Export") : QStringLiteral("Import"));
    if (QDir(folder).exists())
        dialog.setDirectory(folder);
    if (!suggestedName.isEmpty())
        dialog.selectFile(suggestedName);
    int answer = QDialog::Rejected;
    RunModal([&] { answer = dialog.exec(); });
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void TFlow_BaseRace::PostImportMessage(const QString &text)
{
    if (ICore_SystemMessages *messages = m_context.SystemMessages ? m_context.SystemMessages
                                                                  : RaceManager().SystemMessages())
        messages->PostTimedText(0, kImportManagerTitle, text, 10000);
}

bool TFlow_BaseRace::WriteResultsFile(const std::vector<TQOR_UserAdds *> &participants)
{
    if (!CurrentGroup)
        return false;
    // The tick count gives a new name for each export, so an earlier file is not suggested for
    // overwriting.
    const QString file = ChooseResultFile(true, QStringLiteral("%1.xml").arg(TickCountMs()));
    if (file.isEmpty())
        return false;
    try {
        TXMLDocument document;
        TXMLNode &root = NewHeatResultDocument(document);
        // The stored laps of the heat go into the file; a heat that still
        // runs keeps its live laps as they are.
        for (TQOR_UserAdds *participant : participants)
            if (participant)
                WriteStoredResultToXml(root, *participant, CurrentGroup->GetGridNumber(*participant));
        // Turned into an exception so that a failed write is reported in the same way as a failure
        // to collect the results.
        if (!document.SaveToFile(file))
            throw std::runtime_error(QStringLiteral("The file %1 could not be written.").arg(file).toStdString());
    } catch (const std::exception &error) {
        PostImportMessage(QString::fromUtf8(error.what()));
        return false;
    }
    return true;
}

void TFlow_BaseRace::ExportResults()
{
    if (!CurrentGroup || !CurrentHeat)
        return;
    std::vector<TQOR_UserAdds *> participants;
    for (int i = 0; i < CurrentGroup->GetParticipantCount(); ++i)
        participants.push_back(CurrentGroup->GetParticipant(i));
    WriteResultsFile(participants);
}

void TFlow_BaseRace::ExportResult()
{
    if (!CurrentGroup || !CurrentHeat || !FocusedParticipant)
        return;
    WriteResultsFile({FocusedParticipant});
}

// Reads the results of a whole heat by grid position. All results are collected first, then stored
// in one transaction, and handed to the live results after the commit. A position without a
// driver's result or without an entry in the file is reported and left out; the others are still
// imported.
void TFlow_BaseRace::ImportResults()
{
    if (!CurrentGroup || !CurrentHeat)
        return;
    const QString fileName = ChooseResultFile(false, QString());
    if (fileName.isEmpty())
        return;
    THeatResultFile file;
    if (!file.LoadFromFile(fileName)) {
        PostImportMessage(file.ErrorText());
        return;
    }
    const int count = CurrentGroup->GetParticipantCount();
    // More results than drivers are accepted: with 10 drivers and 12 results, positions 1 to 10
    // are read and the other two are not looked at.
    if (file.ResultCount() < count) {
        PostImportMessage(Text(TextId(12539)));
        return;
    }
    TQOR_HeatData *data = CurrentHeat->GetHeatData();
    const bool started = data && data->IsStarted();
    if (started && !Ask(TextId(12536)))
        return;

    const TGroupType raceType = CurrentGroup->GetRaceType();
    THeatResultImport import(RaceManager().Engine());
    bool bind = !started;
    for (int position = 1; position <= count; ++position) {
        TQOR_UserAdds *participant = CurrentGroup->FindByPosition(uint8_t(position));
        TQOR_LiveResult *result = participant ? participant->GetCurrentResult() : nullptr;
        if (!result) {
            PostImportMessage(Text(TextId(12538)));
            continue;
        }
        const TXMLNode *element = file.FindResult(position);
        if (!element) {
            PostImportMessage(Text(TextId(12537)));
            continue;
        }
        // From the first result never stored on, every result is bound to
        // the heat before it is read.
        if (result->GetKey() == 0)
            bind = true;
        std::optional<THeatBinding> binding;
        if (bind) {
            // Names the row the result will be stored as: group, pilot key, heat number and
            // whether it is the warm-up. Without a binding the result keeps the ones it has.
            THeatBinding heat;
            heat.groupKey = CurrentGroup->GetKey();
            heat.pilotKey = participant->GetPilotKeyFor(CurrentGroup->GetFinalLevel(), CurrentGroup->GetLetterIndex(),
                                                        raceType);
            heat.heatNumber = CurrentHeat->GetHeatNumber();
            heat.training = CurrentHeat->IsWarmUp();
            binding = heat;
        }
        import.Add(*element, *result, binding);
    }

    // The heat is marked run and its results stored together, or nothing.
    try {
        TSqliteTransaction transaction(RaceManager().Engine().GetDatabase());
        if (!started && data) {
            // Takes the mark back in memory if storing fails, as the rolled back rows do not carry
            // it either. It is set up only for a heat this import marks; one that had run before
            // must keep its mark.
            auto unmark = qScopeGuard([&] { UnmarkHeatStarted(); });
            CurrentGroup->MarkHeatStarted(CurrentHeat);
            data->Update();
            import.Store();
            transaction.Commit();
            unmark.dismiss();
        } else {
            import.Store();
            transaction.Commit();
        }
    } catch (const std::exception &error) {
        PostImportMessage(QString::fromUtf8(error.what()));
        return;
    }
    import.Apply();
    if (!started)
        PostTableChanged();
    SelectHeat(m_form ? m_form->actImportHeat : nullptr);
    RebuildReport();
}

// Undoes the started mark in memory alone; the rows are taken back by the transaction of the
// caller. It resets the heat's whole status, which suits a heat that had not run before.
void TFlow_BaseRace::UnmarkHeatStarted()
{
    if (!CurrentGroup || !CurrentHeat)
        return;
    if (TQOR_HeatData *data = CurrentHeat->GetHeatData())
        data->ResetStatus();
    for (int i = 0; i < CurrentGroup->GetParticipantCount(); ++i)
        if (TQOR_UserAdds *driver = CurrentGroup->GetParticipant(i))
            if (TQOR_Heat *heat = driver->GetCurrentHeat())
                heat->SetStarted(0);
}

void TFlow_BaseRace::ImportResult()
{
    if (!CurrentGroup || !CurrentHeat || !FocusedParticipant)
        return;
    // Kept before the file dialog opens, so the result goes to the driver chosen then, even if the
    // focus moves in the meantime.
    TQOR_UserAdds *participant = FocusedParticipant;
    const QString fileName = ChooseResultFile(false, QString());
    if (fileName.isEmpty())
        return;
    THeatResultFile file;
    if (!file.LoadFromFile(fileName)) {
        PostImportMessage(file.ErrorText());
        return;
    }
    // The file must hold exactly one result. Files of a whole heat are refused here, because
    // nothing would say which of the results is meant.
    if (file.ResultCount() != 1) {
        PostImportMessage(Text(TextId(12535)));
        return;
    }
    const TXMLNode *element = file.SingleResult();
    if (!element) {
        PostImportMessage(Text(TextId(12534)));
        return;
    }
    if (!Ask(TextId(12533)))
        return;
    try {
        ReadResultFromXml(*element, participant->GetCurrentResult());
    } catch (const std::exception &error) {
        PostImportMessage(QString::fromUtf8(error.what()));
        return;
    }
    SelectHeat(m_form ? m_form->actImportResult : nullptr);
    RebuildReport();
}

// ---- The race window's frame ------------------------------------------------------------

void TFlow_BaseRace::WatchClose()
{
    if (m_form)
        m_form->SetCloseQuery([this] { return CloseQuery(); });
}

void TFlow_BaseRace::EndWindow()
{
    // The close query holds this pointer, so it is taken off the form before the controller's part
    // ends.
    if (m_form)
        m_form->SetCloseQuery({});
    SetRunning(false);
}

void TFlow_BaseRace::SetRunning(bool running)
{
    // Only a change is passed on. CloseQuery and EndWindow may both report the end, and the switch
    // then hears of it once. A missing or empty switch is skipped.
    if (running == m_running)
        return;
    m_running = running;
    if (const std::function<void(bool)> *tell = RunningSwitch(); tell && *tell)
        (*tell)(running);
}

// False keeps the window open, which is the answer while a heat is started or waits to be closed.
// Agreeing has effects: placeholders leave the group if the window wants that, the result timers
// stop, and the window counts as no longer running.
bool TFlow_BaseRace::CloseQuery()
{
    if (m_context.RaceManager) {
        const TRaceState state = RaceManager().GetRaceState();
        if (state == TRaceState::rsStarted || state == TRaceState::rsRaceOver)
            return false;
    }
    if (RemovesUnknownOnClose())
        RemoveUnknownParticipants(CurrentGroup);
    StopResultTimersOf(CurrentGroup);
    SetRunning(false);
    return true;
}

void TFlow_BaseRace::InitialiseWindow(int captionTextId, TGroupType raceType)
{
    SetRunning(true);
    // The class name makes this the base version even when a derived class has its own Initialise,
    // so that one can call this method without ending up here again. FillSections comes last, as
    // it needs the wired form and the registered window.
    TFlow_BaseRace::Initialise();
    if (m_form)
        m_form->SetCaptionKey(TextId(captionTextId), kRaceHelpIndex);
    FillSections(raceType);
}

void TFlow_BaseRace::WireHeatTree()
{
    if (!m_form)
        return;
    QTreeWidget *tree = m_form->tvRaceOverview;
    // The pictures are set on each call, before the test below, while the signals are connected
    // only once.
    if (m_context.Images)
        SetTreeImages(tree, HeatTreeImages(m_context.Images));
    if (m_heatTreeWired)
        return;
    m_heatTreeWired = true;
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tree, &QTreeWidget::customContextMenuRequested, tree, [this, tree](const QPoint &pos) {
        const QPoint global = tree->viewport()->mapToGlobal(pos);
        TreeMouseDown(tree->itemAt(pos), &global);
    });
    // The arrow keys load the heat they highlight, as a click does.
    auto *keys = new THeatTreeKeys(tree);
    tree->installEventFilter(keys);
    QObject::connect(tree, &QTreeWidget::currentItemChanged, tree, [this, tree, keys](QTreeWidgetItem *node) {
        // isSelected sorts out a move that leaves the node unselected, as Ctrl with an arrow key
        // can do. Qt updates the selection before it sends this signal, so the answer is already
        // right.
        if (!keys->Moving || !node || !node->isSelected())
            return;
        // Cleared before loading, because taking a heat may move the tree's current node itself
        // and that must not load another one.
        keys->Moving = false;
        SelectHeat(tree);
    });
    // With no heat highlighted nothing acts on the heat still loaded: a
    // Ctrl+click took the heat out. Highlighted again, its heat is taken
    // anew and its actions with it.
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, tree, [this, tree] {
        if (!m_form || !EventsEnabled || IsRunningState(RaceManager().GetRaceState()))
            return;
        // One highlighted heat is enough to keep the actions. If nothing, or nothing but a group,
        // is highlighted, they go off.
        const QList<QTreeWidgetItem *> selected = tree->selectedItems();
        if (std::any_of(selected.begin(), selected.end(),
                        [](const QTreeWidgetItem *node) { return NodeObject<TQOR_Heat>(node) != nullptr; }))
            return;
        DisableHeatActions();
    });
}

void TFlow_BaseRace::DisableHeatActions()
{
    // The tool-bar and tools-menu actions on the loaded heat; those of the
    // heat tree's menu are set each time it opens over the node it takes.
    // (The race time stays: taking a heat, the only way to a start, sets it
    // anew from the heat's scheme.)
    m_form->actStartRace->setEnabled(false);
    m_form->btnCountdown->setEnabled(false);
    m_form->btnStartCountdown->setEnabled(false);
    m_form->btnClearRace->setEnabled(false);
    m_form->miPrintPreview->setEnabled(false);
}

QMenu *TFlow_BaseRace::PopUpHeatMenu(const THeatMenuPlan &plan, const QPoint *globalPos)
{
    const QString comment = plan.commentTextId ? Text(*plan.commentTextId) : QString();
    QMenu *menu = ApplyHeatMenuPlan(*m_form.get(), plan, comment, m_context.Images);
    if (menu && globalPos)
        menu->popup(*globalPos);
    return menu;
}

// Collects what the heat menu depends on. A group node has data but is no heat, and its other
// facts keep their defaults. Placeholder results are looked for last and just for a started heat
// that is also the loaded one, since CountDummyResults reads CurrentHeat and may query the
// database.
THeatMenuFacts TFlow_BaseRace::HeatMenuFactsOf(const QTreeWidgetItem *node) const
{
    THeatMenuFacts facts;
    facts.level = NodeLevel(node);
    const TQOR_Heat *heat = NodeObject<TQOR_Heat>(node);
    facts.hasData = heat || NodeObject<TQOR_Group>(node);
    facts.isHeat = heat != nullptr;
    if (const TQOR_HeatData *data = heat ? heat->GetHeatData() : nullptr) {
        facts.started = data->IsStarted();
        facts.counted = data->IsCounted();
        facts.confirmed = data->IsConfirmed();
        facts.hasNote = !data->GetNote().isEmpty();
    }
    facts.warmUp = heat && heat->IsWarmUp();
    // Only a started heat shows the placeholder action.
    facts.dummyResults = facts.started && heat == CurrentHeat && CountDummyResults();
    return facts;
}

// Marks the node of the heat just taken. CurrentGroup and CurrentHeat must be set already, as the
// caption is made from them. The group of the node before loses its placeholders and current
// transponders, and that node gets its caption anew.
void TFlow_BaseRace::ShowTakenNode(QTreeWidgetItem *node)
{
    m_form->actStartRace->setEnabled(true);
    m_form->miPrintPreview->setEnabled(false);
    if (QTreeWidgetItem *previous = CurrentNode) {
        // Empty while the earlier node is captioned, so that node is no longer the current one at
        // that moment.
        CurrentNode = nullptr;
        if (TQOR_Group *previousGroup = NodeObject<TQOR_Group>(previous->parent())) {
            RemoveUnknownParticipants(previousGroup);
            previousGroup->ClearCurrentTransponders();
        }
        CaptionHeatNode(previous);
    }
    CurrentNode = node;
    SetTreeNodeImage(node, RaceWindowImage::kSelectedHeat);
    m_form->tvRaceOverview->scrollToItem(node);
    ShowHeatCaption(CurrentGroup, CurrentHeat);
}

void TFlow_BaseRace::ShowButtonsOfHeat()
{
    const TQOR_HeatData *data = CurrentHeat ? CurrentHeat->GetHeatData() : nullptr;
    // A heat that has run takes no more laps by hand, so its panels go and clearing is offered
    // instead of starting.
    if (data && data->IsStarted()) {
        if (m_panelManager)
            m_panelManager->Clear();
        ShowClearButton();
    } else {
        ShowStartButton();
    }
}

// Counts the parents: a node on the top level gives 0 and one below it gives 1. A null node gives
// 0 too, so callers who must tell the two apart have to test the node itself.
int TFlow_BaseRace::NodeLevel(const QTreeWidgetItem *node)
{
    int level = 0;
    for (const QTreeWidgetItem *parent = node ? node->parent() : nullptr; parent; parent = parent->parent())
        ++level;
    return level;
}
