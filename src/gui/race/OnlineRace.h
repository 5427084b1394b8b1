#pragma once
// The online race window: free races without a prepared event. Any car
// that passes the timing loop takes part (the race engine makes up a
// driver for every transponder nobody carries); the race director sets the
// race time, the start mode, the rating and the lock time, optionally runs
// a start countdown, starts the race and finishes it. The finished race is
// written as a report of the day, listed in the window and offered for
// printing; the best laps of all free races stay in the best-time list.
//
// Opening the window empties the event tables first: an event whose race
// data are still live is archived, otherwise the tables are reset (one job
// of the archive manager, RunArchiveJob). When that fails the window does
// not open: the operator is told why, nothing of the event is touched, and
// the controller asks the main window to free it (DialogClosed). Laps of a
// free race never mix into an open event.
//
// The controller installs itself as the race manager's race window while
// it is open. Its countdown and race-over timers come from the race
// manager's clock, so a test drives them by hand. The window can be closed
// only while no race runs and none is over but not finished (race states 0
// and 4): closing a finished race before Race done would lose its laps and
// its report.
//
//   auto online = std::make_unique<TFlow_OnlineRace>(env, context);
//   online->Show();                 // archive or reset, then the window
//   if (!online->IsOpen()) ...      // the tables could not be emptied
//
// Main thread only.

#include "core/BaseForm.h"
#include "core/Flow.h"
#include "gui/race/RaceDialogContext.h"
#include "gui/race/RaceForm.h"
#include "gui/race/RaceFormOutput.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimeEdit;
class TCore_RaceConfig;
class TCore_RaceManager;
class TQOR_F_Scheme;
class TQOR_Group;
class TQOR_H_Scheme;
class TQOR_Rule;
class TQOR_Section;
class TQOR_Track;
class TQOR_UserAdds;
class TRace_Timer;

// ---- The forms ----------------------------------------------------------------

class TGUI_OnlineRaceDlg : public TGUI_BaseRaceDlg {
    Q_OBJECT
public:
    explicit TGUI_OnlineRaceDlg(const TDialogEnvironment &env);
    ~TGUI_OnlineRaceDlg() override;

    // ---- tool bar
    QPushButton *btnAbortRace;   // disabled at first
    QPushButton *btnStartRace;
    QPushButton *btnRaceDone;    // disabled at first
    QPushButton *btnCountdown;   // shows and hides pnlCountdown

    // ---- settings (in the navigation panel)
    QGroupBox *gbSettings;
    QWidget *pnlOnlineSettings;
    QLabel *lStartMode;
    QComboBox *cbStartMode;      // 0 group start, 1 single start
    QLabel *lCountFirstLap;
    QCheckBox *cbCountFirstLap;  // disabled at first
    QLabel *lRatingScheme;
    QComboBox *cbRatingScheme;   // 0 by laps and time, 1 with best-N
    QLabel *lLockTime;
    QDoubleSpinBox *sedtOffTime; // s, 0.5-50, spin buttons only
    QLabel *lRaceTime;
    QTimeEdit *tedtRaceTime;

    // ---- the day's reports and the best times
    QGroupBox *gbReports;
    QListWidget *lbReports;
    QGroupBox *gbBestTimes;
    QListWidget *lbBestTimes;    // several rows may be selected
    QMenu *pmBestTimes;
    QAction *miRemoveBestTime;

    // ---- the race grid's menu
    QMenu *pmRaceTools;
    QAction *miTransponder;
    QAction *miFrequencies;      // hidden in the free race
    QAction *miLapTimes;

    // The four settings controls take the settings panel's width less 135.
    void pnlOnlineSettingsResize();

protected:
    void ApplyLanguageTags() override;
    bool HandlePanelResize(QObject *watched) override;
};

// The small dialog that renames a best time: a name field, OK (only while
// the name is not empty) and Cancel.
class TGUI_BestTimeNameDlg : public TGUI_BaseFormDlg {
    Q_OBJECT
public:
    TGUI_BestTimeNameDlg(const TDialogEnvironment &env, QWidget *owner);

    QLabel *lName;
    QLineEdit *edtName;
    QPushButton *btnOk;
    QPushButton *btnCancel;
};

// Runs the best-time name dialog with the name filled in and waits; OK
// gives the edited name, Cancel or the close box the name given. The hook,
// when set, runs once the dialog is shown (tests answer it there).
QString ExecuteBestTimeName(const TDialogEnvironment &env, QWidget *owner, const QString &name,
                            const std::function<void(TGUI_BestTimeNameDlg &)> &whileShown = {});

// ---- The controller ---------------------------------------------------------------

class TFlow_OnlineRace : public TFlow_Base, public TRaceFormOutput {
public:
    // The context comes from the application object; its race manager is
    // required. Creates the form and both timers and applies the LED
    // settings; nothing is emptied or installed before Show.
    TFlow_OnlineRace(const TDialogEnvironment &env, TRaceDialogContext context);
    // Resets the race, aborts it, deletes the free-race group, selects no
    // section and takes the online section out of the race manager, removes
    // every callback and handler it installed and marks the online race as
    // not running.
    ~TFlow_OnlineRace() override;

    // ---- Controller slots ----------------------------------------------------
    // Open; the form is shown only when it succeeded.
    void Show() override;
    void BringToFront() override;

    // Empties the event tables (archive or reset), prepares the free race
    // and fills the window. False, with the reason told in a message box and
    // the main window asked to free the controller, when the event tables
    // could not be emptied; the race manager is then left as it was.
    bool Open();
    // True once Open succeeded.
    bool IsOpen() const { return m_open; }

    // ---- IRace_RaceWindow (called by the race manager) ----------------------
    void OnTimeChanged() override;
    void OnRaceOver() override;

    // ---- Race ------------------------------------------------------------------
    void StartRace();
    // Race done: a running race is ended only after the operator agreed;
    // then the heat is closed, the report written and offered for printing
    // (when anybody drove), and the race reset. False when nothing was
    // finished.
    bool FinishRace();
    // Abort after asking: the race is dropped and reset.
    void AbortRace();
    // The race-over timer's check: finishes the race once every driver has
    // finished or more than DelayTime whole seconds passed since race over.
    void RaceOverTick();
    // Deletes the laps of the free race, lets its drivers go and makes the
    // race ready for the next one.
    void ResetRace();

    // ---- Countdown -----------------------------------------------------------
    void StartCountdown();
    void StopCountdown();
    void InterruptCountdown();
    void CountdownTick();

    // ---- Settings ----------------------------------------------------------------
    // The race manager's race length and the displays.
    void SetRaceTime(const QTime &time);
    void RaceTimeChanged();
    void StartModeChanged();
    void CountFirstLapChanged();
    void RatingSchemeChanged();
    void LockTimeChanged();

    // ---- Main window's messages ------------------------------------------------
    void CarFinished(int64_t carNumber);

    // ---- The day's reports ---------------------------------------------------
    // <program folder>Reports/OnlineRace/<yyyy_mm_dd>/ of the day.
    static QString ReportFolder(const QString &programFolder, const QDate &day);
    // How a report file is listed: every "_" shown as ":" (12_34_56.html is
    // 12:34:56.html), and back.
    static QString ReportDisplayName(const QString &fileName);
    static QString ReportFileName(const QString &displayName);
    // The list of today's reports (today by the race manager's clock).
    void FillReportList();
    // Shows the report of the list row: a print preview, or the "Report
    // Manager" notice when the file is gone.
    void OpenReport(int row);

    // ---- Best times ----------------------------------------------------------
    // The first 20 entries of the race manager's best-time list.
    void FillBestTimes();
    // Renames the entry of the row through the best-time name dialog; a
    // changed name is saved.
    void RenameBestTime(int row);
    // Deletes the selected entries after asking.
    void RemoveBestTimes();
    // Runs instead of the best-time name dialog when set (tests).
    std::function<QString(const QString &name)> AskBestTimeName;

    // ---- Race grid -----------------------------------------------------------
    // The participant of the focused row of the free-race group, none.
    TQOR_UserAdds *GetSelectedParticipant() const { return m_selected; }
    void GridRowFocused(int row);
    // The grid's menu prepared for the focused row (Lap times only while a
    // race runs, Frequencies hidden); none without a focused row.
    QMenu *PrepareGridMenu();
    // Runs the settings dialogs of the grid's menu for the participant of
    // that key (queued, after the menu closed).
    void OpenTxSettings(int64_t participantKey);
    void OpenFrequencySettings(int64_t participantKey);
    void OpenLapTimes();
    // A double click on a made-up driver's row: the transponder
    // assignment hands its laps to a registered driver.
    void AssignPlaceholder(int row);
    void ClearGridSelection();

    // ---- Closing ------------------------------------------------------------
    // False while a race runs (state 0) or is over but not finished (4);
    // otherwise the transponder log is closed and the online race marked
    // as not running.
    bool CloseQuery();

    // ---- State (for tests) ---------------------------------------------------
    TGUI_OnlineRaceDlg *Form() const;
    TCore_RaceManager &RaceManager() const;
    TCore_RaceConfig &RaceConfig() const;
    TQOR_Section *OnlineSection() const { return m_section; }
    // The free-race group; none before Open and after the window went.
    TQOR_Group *OnlineGroup() const;
    uint8_t StartMode() const { return m_startMode; }
    uint8_t RatingScheme() const { return m_ratingScheme; }
    int CountdownRemaining() const { return m_countdownRemaining; }
    bool IsCountdownInterrupted() const { return m_countdownInterrupted; }
    bool IsCountdownRunning() const;
    bool IsRaceOverTimerRunning() const;
    // The report file the last finished race wrote ("-" none).
    const QString &ReportFile() const { return m_reportFile; }

private:
    TGUI_BaseRaceDlg *OutputForm() const override;
    void WireEvents();
    void InstallCallbacks(bool install);
    // False, with the cause (empty when none is known), when the event
    // tables could not be emptied.
    bool EmptyEventTables(QString &cause);
    void PrepareOnlineRace();
    // Binds a new rule of the free race to the online section; one bound
    // before goes first.
    void BindOnlineRule();
    // The online section lets go of the free race's rule, which is freed.
    void ReleaseOnlineRule();
    void ShowSettings();
    void SetIdleButtons();
    void SetRunningButtons();
    void PostGroupInfo();
    void ApplyLedSettings();
    void ShowRemaining(uint32_t seconds);
    void Notify(int kind, const QString &title, const QString &text, int lifetimeMs);
    void SetRunningFlag(bool running);
    void PostClosed();

    TRaceDialogContext m_context;
    TOwnedForm<TGUI_OnlineRaceDlg> m_form;
    std::unique_ptr<TRace_Timer> m_raceOverTimer;
    std::unique_ptr<TRace_Timer> m_countdownTimer;
    // The race manager's clock tick at race over.
    uint64_t m_raceOverTick = 0;
    TQOR_Section *m_section = nullptr;
    TQOR_Track *m_track = nullptr;
    // The free race's rule with its qualifying and final schemes, held in
    // memory only: never stored, in no list of the master data. Its
    // qualifying scheme carries the window's start mode (one heat), which
    // the heat page reads to load the laps of its lap chart.
    std::unique_ptr<TQOR_Rule> m_onlineRule;
    std::unique_ptr<TQOR_H_Scheme> m_onlineQualifyingScheme;
    std::unique_ptr<TQOR_F_Scheme> m_onlineFinalScheme;
    int m_countdownRemaining = 0;
    bool m_countdownInterrupted = false;
    uint8_t m_startMode = 0;
    uint8_t m_ratingScheme = 0;
    TQOR_UserAdds *m_selected = nullptr;
    bool m_suspendFocus = false;
    // While the controller writes the settings controls, their change
    // handlers do nothing.
    bool m_quiet = false;
    bool m_open = false;
    bool m_finishing = false;
    bool m_running = false;
    bool m_installed = false;
    QString m_reportFile;
    // Lives as long as the controller: queued calls to a gone controller
    // are dropped.
    std::unique_ptr<QObject> m_guard;
};
