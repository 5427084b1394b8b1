#pragma once
// The controller of the heat race window, the base of the qualifying and the
// final race window (gui/race/QualyRace.h, gui/race/FinalRace.h). The
// application object tells by this class whether a race window is open.
//
// The operator picks a section and one heat of it, starts the heat
// (optionally after a countdown with a random start delay), interrupts,
// resumes, aborts, finishes, clears and confirms it. The controller does no
// timing itself: every heat step goes to the race manager, which calls the
// window back through IRace_RaceWindow while the controller is installed
// (from Initialise until the destructor). It owns the form (TGUI_RaceDlg,
// gui/race/RaceForm.h), the correction panels, the countdown and
// start-delay timers (made by the race manager's clock, so a test drives
// them by hand) and the random generator of the start delay.
//
// The descendants fill the heat tree, take a heat when the operator clicks
// it and show its race settings:
//
//   void Initialise() override {
//       TFlow_BaseRace::Initialise();
//       ...caption...; FillSections(gtQualy);
//   }
//   void FillHeatTree() override { ...FillQualyHeatTree(...)...; }
//   void SelectHeat(QObject *sender) override {
//       ...take the heat: CurrentGroup, CurrentHeat, CurrentNode,
//       ShowHeatCaption(...), PrepareHeatState(),
//       ShowStartButton() or ShowClearButton()...;
//       TFlow_BaseRace::SelectHeat(sender);
//   }
//
// CurrentSection, CurrentGroup, CurrentHeat and CurrentNode are borrowed
// and may be none at any time; every use checks them.
//
// Main thread only.

#include "core/Flow.h"
#include "gui/race/RaceDialogContext.h"
#include "model/CommonTypes.h"
#include "gui/race/RaceFormOutput.h"
#include "race/RaceOutput.h"

#include <QPointer>
#include <QString>
#include <QTime>
#include <Qt>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <vector>

class QEvent;
class QLCDNumber;
class QMenu;
class QObject;
class QPoint;
class QTreeWidgetItem;
class QWidget;
class TCore_RaceConfig;
class TCore_RaceResults;
class TCore_RaceManager;
class TFlow_LapList;
class TGUI_RaceDlg;
class TQOR_Group;
class TQOR_Heat;
class TQOR_LapList;
class TQOR_Section;
class TQOR_UserAdds;
class TRace_PanelManager;
class TRace_Timer;
struct THeatMenuFacts;
struct THeatMenuPlan;

// ---- The driver menu of the live grid ------------------------------------------

// What the driver menu (pmRaceTools) depends on.
struct TRaceToolsFacts {
    TRaceState state = TRaceState::rsIdle;  // the race manager's race state
    TGroupType raceType = TGroupType::gtNone;  // of the shown group
    bool setToZero = false;       // the current result carries punishment 7
    bool timeFinalized = false;   // ... punishment 8
    bool hasTransponder = false;  // the focused driver drives with a transponder now
};

// Which of its entries are enabled (timeout: also whether it is shown).
struct TRaceToolsPlan {
    bool lapCorrections = false;
    bool resultCorrection = false;
    bool exportResult = false;
    bool importResult = false;
    bool punishment = false;
    bool showLaps = false;
    bool lapStatistic = false;
    bool timeoutVisible = false;
    bool timeoutEnabled = false;
    bool setToZero = false;
    bool finalizeTime = false;
    bool restorePunishment = false;
    bool unassignTransponder = false;
    bool transferResultToMaster = false;
};

// The corrections and result files only once the heat is over (state 6);
// the online punishments while it runs or its time is over (0, 4); the lap
// view whenever a heat is not merely prepared (3).
TRaceToolsPlan PlanRaceTools(const TRaceToolsFacts &facts);

class TFlow_BaseRace : public TFlow_Base, public TRaceFormOutput {
public:
    // The key of the shown participant travels with these actions of the
    // live grid (the transponder and frequency settings, the lap list and
    // the result correction of the participant).
    enum TRaceAction { raTxSettings = 1, raFrequencySettings = 2, raLapList = 3, raResultCorrection = 4 };

    // Creates the form, the correction panels (handed to the race manager
    // too), the countdown and start-delay timers, and applies the LED
    // settings. The race window is installed with the race manager by
    // Initialise (at Show).
    TFlow_BaseRace(const TDialogEnvironment &env, TRaceDialogContext context, int32_t dialogGroup, int32_t dialogId);
    // Sets the active section to every race type, takes the correction
    // panels and the window out of the race manager before the form goes,
    // and empties the main window's handler slots.
    ~TFlow_BaseRace() override;

    // ---- Controller slots ----------------------------------------------------
    // Runs Initialise and shows the form.
    void Show() override;
    // Brings the form to the front.
    void BringToFront() override;
    // Hot keys of the correction panels: on key release of 0-9 and
    // Q W E R T Z U I O P of the main keyboard, while a heat runs and the
    // race form is the active window (or active MDI child), a manual lap on
    // that panel.
    void HandleMessage(QObject *receiver, QEvent *event, bool &handled) override;
    // Re-reads the race settings, rebuilds the tree and re-shows the heat.
    void Refresh() override;
    // Reactions to the event bus: a final's moved-up drivers taken out
    // (81, 10), qualifying groups (6, 10) or finals (15, 10) changed, race
    // control settings saved (74, 15).
    void OnBusEvent(int32_t senderId, uint8_t kind, int32_t object) override;

    // Fills the heat tree of CurrentSection. Empty here.
    virtual void FillHeatTree() {}
    // Re-captions the heat nodes by their states. Empty here.
    virtual void UpdateHeatTreeCaptions() {}
    // Initialisation at show time: resets the state, installs the window
    // and the correction panels with the race manager, wires the form,
    // posts the idle state, shows lock time and track condition and
    // installs the main window's handlers. The descendants call it first,
    // then set their caption and call FillSections.
    virtual void Initialise();
    // Binds the form's buttons, actions and edits to the operations below,
    // once. Also binds a click on a heat tree node to SelectHeat (sender the
    // tree) and actConfirmHeat to the virtual ConfirmHeat: the descendants
    // do not bind those again.
    virtual void WireEvents();
    // Shows race mode, rating and race time of the shown heat; apply also
    // takes them over into the race manager. Empty here.
    virtual void ShowRaceSettings(bool apply) {}
    // Confirms the shown heat (when it has been started) and finishes the
    // heat-state change.
    virtual void ConfirmHeat();
    // The common part after the descendant has taken the chosen heat (or
    // none: sender nullptr): the section's record list emptied of its work
    // lists and the section made the core's current one, records, duplicate
    // transponders, frequency
    // conflicts, race settings enabled, display refreshed, correction
    // panels for a heat not yet started, (77, 8) on the event bus.
    virtual void SelectHeat(QObject *sender);
    // The right click on a node of the heat tree (wired by WireHeatTree):
    // the menu planned for it, popped up at the global position when one is
    // given. None here.
    virtual QMenu *TreeMouseDown(QTreeWidgetItem *node, const QPoint *globalPos = nullptr) { return nullptr; }
    // False while a heat runs (race state 0) or its time is over (4);
    // otherwise the unknown participants leave the shown group when the
    // window says so (RemovesUnknownOnClose), its result timers stop and
    // the running flag is cleared.
    bool CloseQuery();

    // ---- IRace_RaceWindow (called by the race manager) ----------------------
    void OnTimeChanged() override;
    // The time schedule asks for a countdown of that many seconds.
    void OnCountdown(int seconds) override;
    void OnRaceOver() override;
    // Finishes the heat without asking.
    void OnAllFinished() override;
    void ShowDivergence(const QString &text) override;

    // ---- Heat operations -----------------------------------------------------
    // Starts the shown heat unless it has been started already. A start the
    // race manager refuses (the heat could not be stored) leaves the window
    // as before Start.
    void StartHeat();
    // Interrupts a running heat or resumes an interrupted one, after asking.
    void InterruptHeat();
    // Aborts the heat after asking; the heat is prepared again.
    void AbortHeat();
    // Ends the running heat (asking first when ask is set) or closes a heat
    // whose time is over or that was interrupted, stores its results,
    // offers the heat report for printing. A nested call while one runs
    // returns at once. False when nothing was closed.
    bool FinishHeat(bool ask);
    // Deletes the results and laps of the shown heat after asking.
    void ClearHeat();
    // Heat-state actions of the tree's menus.
    void UnconfirmHeat();
    void SetStartedFlag();
    void CountHeat();
    void CancelHeat();
    void RebuildReport();
    // The print preview of the shown heat's report.
    void ShowPreview();
    // Offers the heat report file for printing; a missing file is told.
    void PrintHeatReport(const QString &fileName);

    // ---- Countdown -----------------------------------------------------------
    void StartCountdown();
    void StopCountdown();
    void PauseCountdown();
    // The countdown timer's handler: counts down the seconds that went by
    // on the monotonic clock since the countdown was started or resumed
    // (a tick that came late counts every second it missed), stopping at
    // the scheme's countdown value, and times the next tick for the next
    // whole second.
    void CountdownTick();
    // The random start delay is over (the start-delay timer's handler).
    void StartDelayElapsed();
    // Shows or hides the countdown panel; hiding also stops the countdown
    // timer and puts its buttons back.
    void ShowCountdownPanel(bool show);
    // A random delay in milliseconds for a countdown value of seconds:
    // 800 .. s*1000-1, where s is 5 for 3 seconds, else seconds.
    int RandomStartDelay(int seconds);
    // The same with a given generator.
    static int RandomStartDelay(int seconds, std::mt19937 &generator);
    // Seeds the start-delay generator (seeded from the clock at creation).
    void SeedRandom(uint32_t seed) { m_random.seed(seed); }

    // ---- Race settings -------------------------------------------------------
    void SectionChanged();
    // CurrentSection becomes the core's current section.
    void MakeCurrentSectionTheCores();
    void RaceTimeChanged();
    void LockTimeChanged();
    void DryClicked();
    void WetClicked();
    // Runs the lock-time dialog on the running heat's lock time.
    void AdjustLockTime();
    void SelectCorrectionPanels();
    void ChooseGridFields();
    void ShowToolsMenu();

    // ---- Main window's messages ----------------------------------------------
    // A car has finished: added to the car-number panel.
    void CarFinished(int64_t carNumber);
    // The heat states of a section's phase changed: the heat captions.
    void HeatStateChanged(int64_t sectionKey, int raceType);
    // A participant was created on the fly (assigned false: its panel is
    // added) or a placeholder was assigned to a driver (assigned true: the
    // placeholder's panel goes).
    void PanelRequest(int64_t number, bool assigned);

    // ---- Hot keys ------------------------------------------------------------
    // The correction panel of a Qt key of the main keyboard: 1-9 for the
    // digits 1-9, 10 for 0, 11-20 for Q W E R T Z U I O P; -1 for any other
    // key and for every key of the keypad.
    static int PanelOfKey(int qtKey, Qt::KeyboardModifiers modifiers);
    // True when the race form is the application's active window or the
    // MDI area's active child.
    bool IsFormActive() const;

    // ---- State (for the descendants' menus and the tests) --------------------
    TGUI_RaceDlg *Form() const;
    TRace_PanelManager *PanelManager() const { return m_panelManager.get(); }
    const TRaceDialogContext &Context() const { return m_context; }
    TCore_RaceManager &RaceManager() const;
    TCore_RaceConfig &RaceConfig() const;
    int CountdownRemaining() const { return m_countdownRemaining; }
    bool IsCountdownPaused() const { return m_countdownPaused; }
    bool IsCountdownRunning() const;
    bool IsStartDelayRunning() const;
    // True while FinishHeat runs.
    bool IsFinishing() const { return m_finishing; }
    const QString &ReportFile() const { return m_reportFile; }
    TQOR_Section *GetCurrentSection() const { return CurrentSection; }
    TQOR_Group *GetCurrentGroup() const { return CurrentGroup; }
    TQOR_Heat *GetCurrentHeat() const { return CurrentHeat; }
    // The participant of the grid row the operator focused last; a focus
    // change that a refresh of the grid causes (rows reset or reordered)
    // does not count.
    TQOR_UserAdds *GetFocusedParticipant() const { return FocusedParticipant; }
    // Called at the start of every FinishHeat, before anything else (tests
    // use it to finish again from inside).
    void SetFinishHook(std::function<void()> hook) { m_finishHook = std::move(hook); }

protected:
    // ---- The race window's frame (qualifying and final window) ---------------
    // The form asks CloseQuery before it closes.
    void WatchClose();
    // The end of the window: the form no longer asks, the running flag is
    // cleared. The descendant's destructor calls it (its running switch is
    // still its own there).
    void EndWindow();
    // Tells the application through RunningSwitch when the window starts or
    // stops running; a repeated value is not told again.
    void SetRunning(bool running);
    // The context's callback that switches the other race kind off while
    // this window runs; none here.
    virtual const std::function<void(bool running)> *RunningSwitch() const { return nullptr; }
    // Whether closing the window takes the unknown participants out of the
    // shown group first. No here.
    virtual bool RemovesUnknownOnClose() const { return false; }
    // The running flag on, Initialise, the caption of the text id and the
    // sections of the race type.
    void InitialiseWindow(int captionTextId, TGroupType raceType);
    // The heat tree's images and its right click (TreeMouseDown), once.
    void WireHeatTree();
    // The menu of the plan for the node, popped up at the global position
    // when one is given; none when the plan names no menu.
    QMenu *PopUpHeatMenu(const THeatMenuPlan &plan, const QPoint *globalPos);
    // What the node's group or heat tells its right-click menu (the
    // window's own facts are left to the descendant).
    THeatMenuFacts HeatMenuFactsOf(const QTreeWidgetItem *node) const;
    // Re-captions one heat node by its state. Empty here.
    virtual void CaptionHeatNode(QTreeWidgetItem *node) {}
    // The chosen heat's node becomes the shown one: the start action on, no
    // preview, the previous node put back (its group loses its unknown
    // participants and current transponders, the node is re-captioned), the
    // node marked and scrolled to, the heat caption shown. CurrentGroup and
    // CurrentHeat are set already.
    void ShowTakenNode(QTreeWidgetItem *node);
    // After a heat is taken: a started heat empties the correction panels
    // and shows the clear button, any other the start button.
    void ShowButtonsOfHeat();
    // The time displays and, with a shown heat, race state 6 (heat started)
    // or 3 (prepared) set and posted.
    void ShowHeatTimes();
    // The race time edit shows the clock seconds; race and clock seconds
    // (none below 0) applied.
    void TakeRaceTimes(int raceSeconds, int clockSeconds);
    // Level of a tree node: 0 for a top-level node.
    static int NodeLevel(const QTreeWidgetItem *node);

    // ---- Operations the descendants call -------------------------------------
    // Selects the race type for every section and lists the sections of
    // that phase in the section combo (selecting the first runs
    // SectionChanged).
    void FillSections(TGroupType raceType);
    // btnStartRace shown, countdown allowed, no preview.
    void ShowStartButton();
    // btnClearRace shown, no countdown, preview allowed.
    void ShowClearButton();
    void SetRunningControls();
    void SetIdleControls();
    // sedtOffTime and tedtRaceTime enabled; disabled also shows "-" as race
    // mode and rating and disables the countdown's start.
    void EnableRaceSettings(bool flag);
    // After taking a heat: race settings applied, time displays, race state
    // 6 (heat started) or 3 (prepared) posted, start mode and rating posted.
    void PrepareHeatState();
    // The race times (race time and clock time, seconds) to the race manager
    // and the displays.
    void ApplyRaceTimes(uint32_t raceSeconds, uint32_t clockSeconds);
    void ApplyRaceTimes(const QTime &raceTime, const QTime &clockTime);
    // The form caption of the group's heat, posted to the clients with the
    // best-N setting and the lock time.
    void ShowHeatCaption(TQOR_Group *group, TQOR_Heat *heat);
    // The caption ShowHeatCaption sets; empty for finals in final mode 3.
    QString HeatCaption(TQOR_Group *group, TQOR_Heat *heat) const;
    // The track and day records of the shown group's race type.
    void ShowRecords();
    // System messages for transponders two participants of the group share.
    void CheckDuplicateTransponders(TQOR_Group *group);
    // System messages for the frequency conflicts of a heat not yet started
    // (or none) while the frequency check is on.
    void ShowFrequencyConflicts(TQOR_Group *group, TQOR_Heat *heat);
    // One correction panel per member of the shown group.
    void FillCorrectionPanels(TGroupType raceType);
    // Takes the participants the engine created on the fly for unknown
    // transponders out of the group and frees them.
    void RemoveUnknownParticipants(TQOR_Group *group);
    void FreeResultTimers();
    void ClearResultLaps();
    // A final in final mode 0 above the A level: the moved-up drivers are
    // taken back out of the higher finals.
    void UndoFinalMoveUp();
    // True when result rows of placeholder participants exist for the shown
    // heat while some participant has no laps.
    bool CountDummyResults() const;
    // The end of every heat-state action: tables and reports rebuilt, heat
    // selection refreshed, report tree and main window told.
    void FinishHeatStateChange();
    // The main window's heat-state notice (section key, race type - 1).
    void PostTableChanged();
    // An error box on the form with the text of the id and one button.
    void ShowError(int textId);
    // A time display: seconds as hh:mm:ss.
    static void ShowSeconds(QLCDNumber *lcd, uint32_t seconds);
    // The remaining-time display in mode 0 (LED colour) or 1 (red).
    void ShowRemaining(uint32_t seconds, int mode);
    // [LED] settings of the race configuration on the four displays.
    void ApplyLedSettings();
    // The countdown value as "mm:ss".
    static QString CountdownText(int seconds);
    // True when auto start is on for the shown group's race type.
    bool AutoStartAllowed() const;
    // The shown group's phase scheme countdown value (0 none).
    int SchemeCountdown() const;

public:
    // ---- Driver actions of the live grid ------------------------------------
    // Posts an action of the live grid for the participant; it runs queued
    // on this controller (ActionMessage), so a dialog opens only after the
    // menu that asked for it has closed.
    void PostAction(int action, int64_t participantKey);
    void ActionMessage(int action, int64_t participantKey);
    // The grid's focused row changed (row -1: none): while RowTracking, the
    // participant of the row becomes FocusedParticipant and the moment is
    // kept (none: no participant, moment 0).
    void FocusedRowChanged(int row);
    // Every row deselected and unfocused without losing FocusedParticipant.
    virtual void ClearGridSelection();
    // A mouse button pressed in the grid. Right, with a focused row: the
    // driver menu's entries set by PlanRaceTools and the menu popped up at
    // the global position when one is given (the menu is returned). Left,
    // more than 50 ms after the last focus change: the selection cleared.
    QMenu *GridMouseDown(Qt::MouseButton button, const QPoint *globalPos = nullptr);
    // The facts of the driver menu now.
    TRaceToolsFacts RaceToolsFacts() const;

    // The participant dialogs, by the participant's key in the shown group.
    virtual void OpenTxSettings(int64_t participantKey);
    virtual void OpenFrequencySettings(int64_t participantKey);
    // Modal once the heat is over (state 6): a change is stored and the
    // heat unconfirmed; otherwise a free-standing window the core keeps.
    virtual void OpenLapList(int64_t participantKey);
    virtual void OpenResultCorrection(int64_t participantKey);
    // The focused driver's laps in a free-standing window.
    void ShowLaps();
    // The double click on a grid row: a placeholder made for an unknown
    // transponder is handed to a driver.
    void AssignUnknownTransponder(int row);

    // ---- Online punishments (each asks first) --------------------------------
    // Every counted lap so far no longer counts (punishment 7).
    void SetToZero();
    // The driver's time ends now (punishment 8); his panel is disabled.
    void FinalizeTime();
    // Takes punishment 7 or 8 back.
    void RestorePunishment();
    // The laps the punishment kind (7 or 8) took out count again, and every
    // value derived from the laps is worked out anew: laps, end time, best
    // lap, best-N time and its average, medium and last lap time. While a
    // heat runs (states 0, 4) the live laps; otherwise the stored laps,
    // stored with the result in one transaction. False when storing failed
    // (nothing changed then).
    bool RestorePunishedLaps(TQOR_UserAdds *participant, int kind);
    // The participant's stored laps of the shown heat; none on an error.
    std::unique_ptr<TQOR_LapList> LoadParticipantLaps(TQOR_UserAdds *participant) const;
    // The focused driver gives up his current transponder: while a heat
    // runs (0, 4) a placeholder takes it over with the laps of this heat.
    void UnassignTransponder();

    // ---- Heat results files ----------------------------------------------------
    void ExportResults();
    void ExportResult();
    void ImportResults();
    void ImportResult();
    // The file dialogs of the result files (non-native, "XML File (*.xml)");
    // an empty name when cancelled.
    QString ChooseResultFile(bool save, const QString &suggestedName);

protected:

    // ---- Members the descendants use ----------------------------------------
    TQOR_Section *CurrentSection = nullptr;  // chosen in cbActiveSection
    TQOR_Group *CurrentGroup = nullptr;      // group of the shown heat
    TQOR_Heat *CurrentHeat = nullptr;        // the shown heat
    QTreeWidgetItem *CurrentNode = nullptr;  // node of the shown heat in tvRaceOverview
    TQOR_UserAdds *FocusedParticipant = nullptr;  // participant of the focused grid row
    bool RowTracking = true;                 // focus changes of the grid are followed
    uint64_t LastFocusTime = 0;              // clock tick of the last focus change; 0 none
    uint8_t StartMode = 0;                   // TRaceStart of the shown heat
    uint8_t RatingScheme = 0;                // TRatingScheme posted with a prepared heat
    // The change handlers of the section combo, the lock-time edit and the
    // heat tree act only while it is true.
    bool EventsEnabled = true;

private:
    TGUI_BaseRaceDlg *OutputForm() const override;
    // Asks the question of a punishment; yes: the focused driver and his
    // current result (none without them).
    TCore_RaceResults *ConfirmedPunishment(int questionId, TQOR_UserAdds *&driver);
    void InstallHandlers(bool install);
    // Follows the focused grid row (FocusedParticipant) while RowTracking,
    // ignoring the focus changes of a refresh.
    void TrackGridFocus();
    void GridRowFocused(int row);
    // The driver actions of the form and the mouse in the grid, once.
    void WireDriverActions();
    // A participant dialog: the form disabled meanwhile, enabled and to the
    // front afterwards, also when the dialog throws (which is told).
    void RunDialog(const std::function<void()> &run);
    // A free-standing lap list to the core.
    void HandOverLapList(std::unique_ptr<TFlow_LapList> window);
    // A failed write of a driver action, as a system message.
    void ReportError(const std::exception &error);
    // A notice of the result files ("Import Manager", 10 s).
    void PostImportMessage(const QString &text);
    // The participants' results into a file the operator chooses.
    bool WriteResultsFile(const std::vector<TQOR_UserAdds *> &participants);
    // Takes back what marking the shown heat started did in memory.
    void UnmarkHeatStarted();
    void ShowGridOf(TGroupType raceType);
    // Start button and countdown (start) or clear button and preview.
    void ShowHeatButtons(bool start);
    // No heat highlighted in the tree: Start, the countdown, Clear heat and
    // the preview go off (taking a heat puts them back by its state).
    void DisableHeatActions();
    // Counts the shown heat or takes the count back (its heat data and its
    // drivers' heats), unless it is so already.
    void SetHeatCounted(bool counted);
    // Stores the lock time (a failure is told), shows the stored one in the
    // edit without it counting as a change, and hands it to a running heat.
    void StoreLockTime(uint16_t milliseconds);
    bool FinishHeatSteps(bool ask);

    TRaceDialogContext m_context;
    TOwnedForm<TGUI_RaceDlg> m_form;
    std::unique_ptr<TRace_PanelManager> m_panelManager;
    std::unique_ptr<TRace_Timer> m_countdownTimer;
    std::unique_ptr<TRace_Timer> m_startDelayTimer;
    std::mt19937 m_random;
    std::function<void()> m_finishHook;
    QString m_reportFile;
    int m_countdownRemaining = 0;
    // Where the running countdown started or resumed: the monotonic tick
    // and the seconds it had left then.
    uint64_t m_countdownSince = 0;
    int m_countdownFrom = 0;
    bool m_countdownPaused = false;
    bool m_finishing = false;
    bool m_installed = false;
    bool m_wired = false;
    // True while the grid's model is being reset or reordered.
    bool m_gridRefreshing = false;
    // The race type of the window's sections (FillSections).
    TGroupType m_raceType = TGroupType::gtNone;
    bool m_heatTreeWired = false;
    // The running flag handed to the application.
    bool m_running = false;
    // The last key release acted on: a forwarded event may be seen more
    // than once on its way to the focus widget.
    quint64 m_lastKeyStamp = 0;
    int m_lastKey = 0;
    // Lives as long as the controller: queued calls to a gone controller
    // are dropped.
    std::unique_ptr<QObject> m_guard;
};
