#pragma once
// The race manager: the single coordinator of the race engine.
//
// It holds the race state, the start and end modes of the heat being run,
// the race clock and the window timers, the current event with its
// sections, one race-type manager per race type, the table manager, the
// time schedule and start orders, the best-time, trigger, lap-counter and
// session lists and the transponder log. Every transponder passing enters
// the engine through its lap entry (AddPassing), which runs one passing at
// a time.
//
// The parts above the engine (the client interfaces, the reports, the
// decoders, the race window) are reached through the interfaces of
// race/RaceOutput.h; the core installs them. The clock and its timers are
// given at creation, so a test runs a whole heat without waiting.
//
// Main thread only.

#include "model/CommonTypes.h"
#include "model/Event.h"
#include "platform/SaveFailures.h"
#include "race/BestTimeList.h"
#include "race/LapTriggerList.h"
#include "race/RaceClock.h"
#include "race/RaceLogs.h"
#include "race/RaceOutput.h"
#include "race/RaceResults.h"
#include "race/SectionManager.h"

#include <QDateTime>
#include <QScopedValueRollback>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ICore_SystemMessages;
class TCore_BlackListManager;
class TCore_MasterData;
class TCore_RaceConfig;
class TCore_TxManager;
class TQOR_Group;
class TQOR_Lap;
class TQOR_P_SchemeList;
class TQOR_StartOrderList;
class TQOR_TimeTableItem;
class TQOR_TimeTableList;
class TQOR_UserAdds;
class TRace_BaseRaceManager;
class TRace_FinalRaceManager;
class TRace_HeatRaceManager;
class TRace_OnlineRaceManager;
class TRace_PanelManager;
class TRace_PracticeRaceManager;
class TRace_QualyRaceManager;
class TRace_TableManager;
class TRace_TrainingRaceManager;

// The transponder log window as the race manager drives it; the window
// itself belongs to the dialogs, which hand it over at creation.
class IRace_TransponderLog {
public:
    virtual ~IRace_TransponderLog() = default;
    virtual bool IsVisible() const = 0;
    // Shows (true) or closes (false) the window.
    virtual void SetVisible(bool flag) = 0;
    // Forgets the counted laps and empties the window.
    virtual void Clear() = 0;
    // One passing that passed the black list, with the driver it counted
    // for (none) and its club number (above 0 the club set's number, -1 the
    // driver's temporary transponder, else 0).
    virtual void AddPassing(const TQOR_Lap &lap, const TQOR_UserAdds *driver, int clubNumber)
    {
        (void)lap;
        (void)driver;
        (void)clubNumber;
    }
};

class TCore_RaceManager : public TRace_ResultContext {
public:
    // The current event works on the engine, which outlives the race
    // manager. The race manager owns the transponder log for its lifetime;
    // without one there is no log to show. The best-time, trigger, lap and
    // session lists load from the program folder (with a trailing '/') now
    // and save their files when the race manager is freed; the start orders
    // come from Config/Race/StartOrder.ini there. The clock outlives the
    // race manager.
    TCore_RaceManager(TNexus_ServerEngine &engine, const QString &programFolder,
                      std::unique_ptr<IRace_TransponderLog> transponderLog = {},
                      TRace_Clock &clock = SystemRaceClock());
    ~TCore_RaceManager() override;
    TCore_RaceManager(const TCore_RaceManager &) = delete;
    TCore_RaceManager &operator=(const TCore_RaceManager &) = delete;

    // ---- What the core installs (each outlives the race manager) ----
    // Without race configuration the engine works with the defaults of a
    // fresh one; without point schemes every point scheme is missing.
    void SetRaceConfig(TCore_RaceConfig *config, const TQOR_P_SchemeList *pointSchemes = nullptr);
    TCore_RaceConfig &RaceConfig() const;
    void SetBlackList(const TCore_BlackListManager *blackList) { m_blackList = blackList; }
    void SetTxManager(const TCore_TxManager *txManager) { m_txManager = txManager; }
    const TCore_TxManager *GetTxManager() const { return m_txManager; }
    void SetDispatcher(IRace_Dispatcher *dispatcher) { m_dispatcher = dispatcher; }
    // While a passing is being stored, what is posted waits for its commit
    // (see AfterStored).
    IRace_Dispatcher &Dispatcher() const
    {
        if (m_afterStored)
            return *m_deferringDispatcher;
        return m_dispatcher ? *m_dispatcher : NullRaceDispatcher();
    }
    void SetReportWriter(IRace_ReportWriter *writer) { m_reports = writer; }
    IRace_ReportWriter &Reports() const { return m_reports ? *m_reports : NullReportWriter(); }
    void SetDecoderControl(IRace_DecoderControl *decoders) { m_decoders = decoders; }
    IRace_DecoderControl &Decoders() const { return m_decoders ? *m_decoders : NullDecoderControl(); }
    // The open heat race window; none while none is open. The heat
    // managers read it from here.
    void SetRaceWindow(IRace_RaceWindow *window);
    IRace_RaceWindow *GetRaceWindow() const { return m_raceWindow; }
    // The race window's correction panels; none while it shows none.
    void SetPanelManager(TRace_PanelManager *panels) { m_panelManager = panels; }
    TRace_PanelManager *GetPanelManager() const { return m_panelManager; }
    TRace_Clock &GetClock() const { return m_clock; }
    TNexus_ServerEngine &Engine() const { return m_engine; }
    // The program's logs (the System log takes the results' lines and the
    // lap entry's errors); none until the core hands them over.
    void SetPlatformServices(TCore_PlatformServicesSource services) { m_services = std::move(services); }
    // What Reset needs beyond the engine: the master data whose in-use
    // marks are cleared, and who closes the open race dialogs. Each may be
    // none.
    void SetMasterData(TCore_MasterData *masterData) { m_masterData = masterData; }
    // The master data the core handed over; none in a bare engine.
    const TCore_MasterData *GetMasterData() const { return m_masterData; }
    void SetOnCloseRaceDialogs(std::function<void()> handler) { m_onCloseRaceDialogs = std::move(handler); }
    // Closes the open race dialogs, as Reset does first. A free race window
    // takes its group's rows out of the event tables as it closes: it must
    // close before anything puts another event into those tables.
    void CloseRaceDialogs()
    {
        if (m_onCloseRaceDialogs)
            m_onCloseRaceDialogs();
    }

    // ---- State ----
    TRaceState GetRaceState() const { return m_raceState; }
    void SetRaceState(TRaceState state) { m_raceState = state; }
    uint8_t GetStartMode() const { return m_startMode; }
    void SetStartMode(uint8_t mode) { m_startMode = mode; }
    uint8_t GetEndMode() const { return m_endMode; }
    QDateTime GetStartTime() const { return m_startTime; }
    // The monotonic tick the race was started at, read with its start time.
    uint64_t GetStartTick() const { return m_startTick; }
    uint8_t GetRatingScheme() const { return m_ratingScheme; }
    // Also the free race's, while the active section runs the free race.
    void SetRatingScheme(uint8_t scheme);
    // 0 dry, 1 wet; stamped on every passing.
    uint8_t GetTrackCondition() const { return m_trackCondition; }
    void SetTrackCondition(uint8_t condition) { m_trackCondition = condition; }
    bool IsWetHeat() const { return !m_dryHeat; }
    uint32_t GetClockSeconds() const { return m_clockSeconds; }
    uint32_t GetResultRaceSeconds() const { return m_resultRaceSeconds; }
    uint32_t GetElapsedSeconds() const { return m_elapsedSeconds; }
    uint32_t GetRemainingSeconds() const { return m_remainingSeconds; }
    uint32_t GetAfterSeconds() const { return m_afterSeconds; }
    bool IsTimeUp() const { return m_timeUp; }
    bool GetHeatMarker() const { return m_heatMarker; }
    uint32_t GetPausedMs() const { return m_pausedMs; }
    bool IsWinnerFinished() const { return m_winnerFinished; }
    bool IsScheduleEnabled() const { return m_scheduleEnabled; }

    // The current event: created with the race manager and never none; an
    // event is loaded while its key is not 0.
    TQOR_Event &GetCurrentEvent() { return m_currentEvent; }
    const TQOR_Event &GetCurrentEvent() const { return m_currentEvent; }
    bool IsEventLoaded() const { return m_currentEvent.GetKey() != 0; }

    // The sections of the open event.
    TRace_SectionManager &GetSectionManager() { return m_sectionManager; }
    const TRace_SectionManager &GetSectionManager() const { return m_sectionManager; }
    // The section whose heats run; none while none is active.
    TQOR_Section *GetActiveSection() const { return m_sectionManager.GetActiveSection(); }
    // Makes the section with that key the active one (none for an unknown
    // key) and hands it to the race-type managers.
    void SelectSection(uint32_t sectionKey);
    // The active section's current race type; gtNone without section.
    TGroupType GetActiveRaceType() const;

    // ---- Race-type managers ----
    TRace_OnlineRaceManager &OnlineManager() const { return *m_onlineManager; }
    TRace_PracticeRaceManager &PracticeManager() const { return *m_practiceManager; }
    TRace_TrainingRaceManager &TrainingManager() const { return *m_trainingManager; }
    TRace_QualyRaceManager &QualyManager() const { return *m_qualyManager; }
    TRace_FinalRaceManager &FinalManager() const { return *m_finalManager; }
    // The heat manager of race type 1 to 4; none for the others.
    TRace_HeatRaceManager *HeatManager(TGroupType raceType) const;
    // The manager of the active section's race type (free race too); none.
    TRace_BaseRaceManager *ActiveManager() const;
    // The group the manager of the race type runs now; none.
    TQOR_Group *GetRunningGroup(TGroupType raceType) const;
    TRace_TableManager &TableManager() const { return *m_tableManager; }

    // ---- Heat operations ----
    // Starts the heat of the active section's current group. The heat's
    // data is stored as running before anything of the heat starts: should
    // that store fail (a full disk, a read-only or broken event database),
    // the start is refused and nothing of it is done. The race state, the
    // modes, the clock, the drivers' results and the heat's data stay as
    // they were before, an error system message and an error line of the
    // System log say that the heat could not be started, in which file and
    // why, and StartHeat gives false; the heat can be started again. True
    // when the heat started (or there was nothing to start).
    bool StartHeat();
    void StartOnlineRace(uint8_t startMode);
    void AbortHeat();
    void AbortOnlineRace();
    void InterruptRace();
    void ResumeRace();
    void EndRace();
    void StopTimers();
    void ClearCurrentHeat();
    // Closes the heat: stores the results, rebuilds the classification and
    // writes the reports; outFile names the report written ("-" none).
    //
    // The heat is closed only once its results are stored. The drivers'
    // results and the heat's data are stored first, in one transaction that
    // also holds what `mark` stores (run first in it: the race window marks
    // the heat started there). Should that store fail (a full disk, a
    // read-only or broken event database), nothing of the close is done:
    // the race state, the heat marker, the heat's data and the drivers'
    // results and laps stay as they were before, an error system message
    // and an error line of the System log say that the results could not be
    // stored, in which file and why, and CloseHeat gives false; the heat can
    // be closed again. Other errors (building the tables, the reports)
    // reach the caller, after the window's progress is put back.
    //
    // The free race counts no passing from its close on, also when the close
    // is refused because passings that came before it wait to be stored:
    // those are stored and counted (on the retry timer, or when it is closed
    // again), a later one reaches the transponder log only. It counts again
    // once it is cleared (reset), aborted or started anew.
    bool CloseHeat(IRace_RaceWindow *window, const QString &onlineReportName, QString &outFile,
                   const std::function<void()> &mark = {});
    void CloseOnlineRace();
    void SetRaceTimes(uint32_t clockSeconds, uint32_t resultRaceSeconds, uint8_t endMode);
    void RestartRaceClock() override;
    void ResetHeatMarker() { m_heatMarker = false; }
    // While one lives, the display refreshes that the drivers' results ask
    // for are skipped: a heat being prepared refreshes once, at its end.
    // Other refreshes go through.
    class TRefreshPause {
    public:
        explicit TRefreshPause(TCore_RaceManager &raceManager) : m_rollback(raceManager.m_preparingHeat, true) {}

    private:
        QScopedValueRollback<bool> m_rollback;
    };
    // Hands the refresh to the manager of the active section's race type.
    void RefreshRaceDisplay(bool full);
    void UpdateTablesAndReports(TQOR_Group *group, IRace_RaceWindow *window, bool wait, uint8_t tableFlag,
                                QString &outFile);
    void RebuildTableAndReport(uint32_t sectionKey, TGroupType raceType, uint8_t tableFlag, QString &outFile);
    // In race state 0 or 4 with a wet track the heat becomes wet.
    void UpdateWetFlag();
    // At the start or the first passing of a heat: the correction panels'
    // buttons on, but for the drivers out of the race.
    void EnableCorrectionPanels();
    // Marks the panels of the current group's drivers who are out of the
    // race by punishment.
    void MarkOutOfRacePanels();

    // ---- The lap entry ----
    // Every passing enters here and is consumed. Nothing thrown below
    // escapes: an error is logged and reported, and the next passing is
    // taken as usual. A passing that arrives while one is being entered
    // (from a nested event loop) waits and is entered right after it.
    void AddPassing(std::unique_ptr<TQOR_Lap> lap);

    // ---- Storing passings ----
    // Every road that stores a passing as a laps row (the decoder passings
    // of the heats, finals and free race, and hand-entered laps) tells here
    // how storing went. When storing starts failing (a full disk, an event
    // database that cannot be written), the operator learns it at once and
    // once: an error system message and an error line of the System log name
    // the event database and the cause, and how many passings may wait.
    //
    // A decoder passing that cannot be stored is not lost: it waits, with
    // the race state, track condition and moment it came with, in the order
    // the passings came (at most GetWaitingLimit(); beyond that a passing is
    // lost, which is told once). The waiting passings are stored and counted
    // in that order, as of when each came, before the next passing, on a
    // timer every few seconds, and when the heat is closed. Once none waits
    // and storing works, that is told once, as information, with the number
    // of passings that waited (and of those that were lost, if any).
    void NotePassingStored();
    // The error storing a passing ended with. Only a database error tells
    // about storing; any other is left to the caller's own report. Never
    // throws.
    void NotePassingNotStored(const std::exception_ptr &error);
    // Where the race manager's notices go: the core's system messages, or
    // the race services' where the core handed over none; none at all
    // without either.
    ICore_SystemMessages *SystemMessages() const;
    // Storing passings failed last time and has not worked since.
    bool IsStoringFailing() const { return m_storingFailing; }
    // The passings that are not stored since storing began to fail: those
    // that wait and those that were lost.
    int GetUnstoredPassings() const { return GetWaitingPassings() + m_lostPassings; }
    // The passings that wait to be stored.
    int GetWaitingPassings() const { return int(m_unstored.size()); }
    // Stores and counts the waiting passings in their order; true when none
    // waits any more.
    bool StoreWaitingPassings();
    // A lap entered by hand for the driver at the position (from 1) of the
    // running heat's group, pressed now. It takes its place behind the
    // passings that wait: they are stored first. Should some still wait, or
    // should the lap itself not be stored, it waits with them, as of now
    // (its lap time is the time of the press), and the operator is told at
    // once; it is stored and counted in its place when storing works again.
    void AddHandLap(int number);
    // Work that follows the storing of the passing being entered: done at
    // once when none is being stored; otherwise once its commit (for
    // waiting passings: their batch's commit) went through, in the order
    // asked, and not at all when it is taken back. Posts to the clients,
    // clocks started, notices and log lines of a passing go this way.
    //
    // Each piece of work is a step of its own: one that throws is logged
    // with its cause (and the first of a commit told the operator), and the
    // steps after it run all the same.
    template <class Work>
    void AfterStored(Work &&work)
    {
        if (m_afterStored)
            m_afterStored->push_back({std::function<void()>(std::forward<Work>(work)), m_counting});
        else
            work();
    }
    // How many passings may wait, and how often storing them is tried.
    static constexpr int kWaitingLimit = 5000;
    static constexpr uint32_t kWaitingRetryMs = 3000;
    // The waiting passings are stored in batches, each in one transaction
    // (one commit), whole or not at all; between two batches the event loop
    // runs (the window repaints, passings arrive) for this long.
    static constexpr int kWaitingBatch = 200;
    static constexpr uint32_t kWaitingBatchPauseMs = 1;
    int GetWaitingLimit() const { return m_waitingLimit; }
    void SetWaitingLimit(int limit) { m_waitingLimit = std::max(limit, 0); }
    TRace_Timer &WaitingTimer() const { return *m_waitingTimer; }

    // ---- Time schedule ----
    void SetTimeScheduleEnabled(bool flag);
    // The schedule entry whose start the divergence is measured against;
    // none shows no divergence.
    void SetScheduledStart(TQOR_TimeTableItem *entry);
    TQOR_TimeTableList &TimeSchedule() const { return *m_timeSchedule; }
    TQOR_StartOrderList &StartOrders() const { return *m_startOrders; }

    // Would store the decoder time taken as race start with the running
    // heat; gives false while no heat runs.
    bool StoreDecoderOffset(int64_t decoderOffset);

    // The transponder log window.
    bool IsTransponderLogShown() const { return m_transponderLog && m_transponderLog->IsVisible(); }
    void ShowTransponderLog(bool show)
    {
        if (m_transponderLog)
            m_transponderLog->SetVisible(show);
    }
    void ClearTransponderLog()
    {
        if (m_transponderLog)
            m_transponderLog->Clear();
    }

    TRace_BestTimeList &GetBestTimeList() { return m_bestTimes; }
    TRace_LapTriggerList &GetLapTriggerList() { return m_lapTriggers; }
    TRace_LapCounter &GetLapCounter() { return m_lapCounter; }
    TRace_SessionInfo &GetSessionInfo() { return m_sessionInfo; }

    // Empties the sections and the schedule for another event; false when
    // a step failed.
    bool Reset();

    // ---- The timers' work (public for the race window and the tests) ----
    // The race clock's tick: counts every whole second the clock has run
    // since the last one (more than one when the main thread was busy), ends
    // the race time when it runs out, and puts the next tick on the next
    // whole second.
    void ClockTick();
    void FinishTimeUp();
    void AfterTimeTick();
    void StartAllFinishedCheck();
    void AllFinishedCheck();
    void DivergenceTick();
    void ShowDivergence(uint32_t seconds, TScheduleState state);
    void SetRemainingTimeCaption(int mode);

    // ---- What the drivers' live results ask (TRace_ResultContext) ----
    uint64_t NowTick() const override;
    uint32_t ClockSeconds() const override { return m_clockSeconds; }
    uint32_t ResultRaceSeconds() const override { return m_resultRaceSeconds; }
    TRaceState RaceState() const override { return m_replay ? m_replay->raceState : m_raceState; }
    void LogInfo(const QString &line) override;
    uint32_t PausedMs() const override { return m_pausedMs; }
    bool WinnerFinished() const override { return m_winnerFinished; }
    void SetWinnerFinished() override { m_winnerFinished = true; }
    void RaceFinished(uint32_t carNumber, uint32_t pilotNumber) override;
    // As of its coming while a waiting passing is entered.
    TRace_Clock *Clock() override { return m_replay ? static_cast<TRace_Clock *>(&m_asOfClock) : &m_clock; }
    bool TimeUp() const override { return m_replay ? m_replay->timeUp : m_timeUp; }
    uint8_t StartMode() const override { return m_startMode; }
    // A driver's result asks for a display refresh from its timers (lock
    // over, passing mark, overdue, lost). While the heat's refresh timer
    // runs, the request is only marked and the next tick, at most half a
    // second later, refreshes the grid once for all the requests since the
    // last one: thirty drivers' timers would otherwise rebuild the whole grid
    // several times a second. With the refresh timer off it refreshes at
    // once.
    void RefreshRaceDisplay() override;
    void PostTimedText(int kind, const QString &title, const QString &text, int lifetimeMs) override;
    QString GetText(int textId, const QString &fallback) const override;
    TRace_ResultSettings Settings() const override;

    // The window timers (for the race window and the tests).
    TRace_Timer &RaceClockTimer() const { return *m_clockTimer; }
    TRace_Timer &AfterTimer() const { return *m_afterTimer; }
    TRace_Timer &FinishedTimer() const { return *m_finishedTimer; }
    TRace_Timer &RefreshTimer() const { return *m_refreshTimer; }
    TRace_Timer &DivergenceTimer() const { return *m_divergenceTimer; }

private:
    void InitTimers();
    // A heat or free race begins now: no pause, dry, no restart, no winner.
    void BeginRace(const QDateTime &startTime, uint64_t startTick);
    // One second of the race clock; true when it ran out.
    bool CountSecond();
    // The race clock on (counting from where it stopped) or off.
    void RunRaceClock(bool on);
    // The race clock on for a race that begins now: its first second is a
    // whole second from now.
    void StartRaceClockAfresh();
    // How long the race clock has run, on the monotonic clock, since the
    // race manager was made (its pauses left out).
    uint64_t ClockRunMs() const;
    // The seconds the race clock has run by now, also those whose tick the
    // main thread has not yet had time for.
    uint64_t ClockCountNow() const;
    // The next tick of the race clock on the next whole second it runs.
    void AlignClockTick();
    // The manager of the race type, the free race's too; none for the others.
    TRace_BaseRaceManager *ManagerOf(TGroupType raceType) const;

public:
    // ---- What the race-type managers ask while waiting passings are stored ----
    // The live result as it was before a passing is entered into it (taken
    // by the manager for the passing anyway): a batch of waiting passings
    // that is not stored puts every result it touched back to it.
    void NoteResultBefore(TCore_RaceResults &result,
                          const std::shared_ptr<const TCore_RaceResults::TSnapshot> &before);
    // Whether the passing being entered may add a driver to the group (a
    // transponder the group does not know). Not inside a batch: the driver's
    // pilot row is stored by itself, so that a batch taken back never leaves
    // a driver without his row; the batch ends before that passing.
    bool MayAddDriver();

private:
    // What a passing came with, and what it is entered as of.
    struct TArrival {
        uint64_t tick = 0;
        TRaceState raceState = TRaceState::rsIdle;
        uint8_t trackCondition = 0;
        bool timeUp = false;
        // A lap entered by hand: the driver's position in the group (from
        // 1); 0 for a passing of a decoder.
        int handNumber = 0;
        // The seconds the race clock had counted when it came.
        uint64_t clockCount = 0;
    };
    // A passing (or a lap by hand) that comes now.
    TArrival ArrivalNow(int handNumber = 0) const;
    // The passing being counted, as a failure after its storing names it:
    // its transponder, or the car of a lap entered by hand.
    struct TPassingName {
        QString transponder;
        int handNumber = 0;
    };
    // One step of the work that follows the storing of a passing.
    struct TStoredStep {
        std::function<void()> work;
        TPassingName of;
    };
    using TStoredSteps = std::vector<TStoredStep>;
    // Runs the steps in their order, each whatever the others do, and
    // empties the list.
    void RunAfterStored(TStoredSteps &steps);
    // A step that threw: a System log line with the cause, and a system
    // message when told (the first failure of a commit). Never throws.
    void ReportStepFailed(const TStoredStep &step, const QString &cause, bool tell);
    // The race clock restarted as of the moment it had counted that many
    // seconds: the seconds it counted since count from the restart.
    void RestartRaceClockAsOf(uint64_t clockCount);
    struct TUnstoredPassing {
        std::unique_ptr<TQOR_Lap> lap;
        TArrival arrival;
    };
    void EnterPassing(TQOR_Lap &lap);
    // Counts the passing as of its arrival; false when it could not be
    // stored (nothing of it is then counted or sent).
    bool CountPassing(TQOR_Lap &lap, const TArrival &arrival);
    // The waiting passings, in order, until one cannot be stored; true when
    // none waits any more. Runs inside the lap entry.
    bool StoreUnstored();
    // The next batch of waiting passings (see kWaitingBatch); false when it
    // could not be stored: nothing of it then counts, and it still waits.
    bool StoreUnstoredBatch();
    // Up to that many waiting passings in one transaction.
    bool StoreUnstoredBatchOf(size_t limit);
    // A passing of the batch that is stored by itself (it adds a driver).
    bool StoreUnstoredAlone();
    // A waiting passing (a copy of it) counted as of its arrival; false
    // when it could not be stored.
    bool CountWaiting(TQOR_Lap &lap, const TArrival &arrival);
    // The retry timer's work: one batch, then back to the event loop.
    void WaitingTimerTick();
    // The retry timer on: soon while batches go through, after the retry
    // pause while storing fails.
    void ArmWaitingTimer(bool progressing);
    // None waits any more: the timer off, and that told.
    void NoneWaits();
    // What a counted lap gives beyond its result: best time, lap item,
    // signal warnings, event bus, transponder log: one step of the work
    // that follows its storing, whose parts each run whatever the others
    // do. A hand-entered lap gives the event-bus notice only.
    void PublishPassing(const TQOR_Lap &lap, TQOR_UserAdds *driver, int32_t clubNumber, bool byHand);
    // Counts the passing as CountPassing does, with the work that follows
    // its storing (AfterStored) done once it is stored.
    bool CountAndPublish(TQOR_Lap &lap, const TArrival &arrival);
    // A passing that could not be stored waits behind the others, or is
    // lost beyond the limit (false).
    bool KeepUnstored(std::unique_ptr<TQOR_Lap> lap, const TArrival &arrival);
    // The operator's notice that the lap of the car entered by hand waits.
    void TellHandLapWaits(int number);
    // The waiting passings belong to a heat that is gone: they are dropped.
    void DropUnstored(const QString &why);
    // A passing that came after the free race's close: it reaches the
    // transponder log and nothing else (true); false while passings count.
    bool LogOnlyAfterClose(const TQOR_Lap &lap);
    // Storing works and nothing waits: told once.
    void TellStoredAgain();
    // A start went through after one was refused: its notice takes the
    // place of the refusal's (kHeatStartNoticeKey) and goes by itself.
    void TellStartStored();
    static constexpr const char *kHeatStartNoticeKey = "race-manager/heat-start";
    // Passings that arrived while one was entered, in their order.
    void EnterArrivedMeanwhile();
    void UpdateWetFlag(TRaceState raceState, uint8_t trackCondition);
    // A notice of storing passings: a System log line and a system message
    // of the kind; with a key, in place of the notice posted before under it
    // (a notice that stays when lifetimeMs is 0).
    void TellStoring(int kind, const QString &text, const QString &key = QString(), int lifetimeMs = 0);
    // EnterPassing with whatever it throws caught, logged and reported.
    void EnterGuarded(TQOR_Lap &lap);
    void WarnWeakSignal(const TQOR_Lap &lap, const TQOR_UserAdds &driver) const;
    // Stores the heat's results and data for CloseHeat; false, with the
    // heat's data as before and the operator told, when that failed.
    bool StoreClosedHeat(TRace_HeatRaceManager &manager, TGroupType raceType, const std::function<void()> &mark);
    // Stores the heat's data as started now, for StartHeat; false, with the
    // heat's data as before and the operator told, when that failed.
    bool StoreStartedHeat(TGroupType raceType, const QDateTime &startTime, uint8_t startMode);
    // The cause of an error storing in the event database as the operator
    // reads it: without the statement that failed, and without the file in
    // front (the notice names it anyway).
    QString StoringCause(const QString &error) const;
    // Tells the operator (error system message "Race Manager", System log)
    // what could not be stored: the language text of the id (the English
    // text without one) with the event database's file and the cause
    // (StoringCause) for its two placeholders. Reporting never throws.
    void ReportNotStored(int textId, const QString &english, const QString &cause, const QString &key = QString());
    void LogError(const QString &line) const;
    // A line of the System log, an error or a notice; nowhere without logs.
    void WriteSystemLog(const QString &line, bool error) const;
    void PostRaceOver();
    // Race state aborted, the race clock and the refresh timer off.
    void StopAborted();
    // The all-finished check and the after time off.
    void StopFinishTimers();
    // The refresh timer off: a refresh still marked is done now, so that
    // the last requests before a stop or an interruption show.
    void StopRefreshTimer();
    // The phase's after time of the active section, in seconds.
    uint32_t SchemeAfterSeconds(TGroupType raceType) const;

    TNexus_ServerEngine &m_engine;
    TRace_Clock &m_clock;
    TCore_RaceConfig *m_raceConfig = nullptr;
    std::unique_ptr<TCore_RaceConfig> m_ownConfig;
    const TCore_BlackListManager *m_blackList = nullptr;
    const TCore_TxManager *m_txManager = nullptr;
    IRace_Dispatcher *m_dispatcher = nullptr;
    IRace_ReportWriter *m_reports = nullptr;
    IRace_DecoderControl *m_decoders = nullptr;
    IRace_RaceWindow *m_raceWindow = nullptr;
    TRace_PanelManager *m_panelManager = nullptr;
    TCore_PlatformServicesSource m_services;
    TCore_MasterData *m_masterData = nullptr;
    std::function<void()> m_onCloseRaceDialogs;

    TRaceState m_raceState = TRaceState::rsIdle;
    uint8_t m_startMode = 0;
    uint8_t m_endMode = 0;
    uint8_t m_ratingScheme = 0;
    uint8_t m_trackCondition = 0;
    QDateTime m_startTime;
    uint64_t m_startTick = 0;
    // The last interruption: when it began, on the wall clock and on the
    // monotonic clock (which measures it).
    bool m_interrupted = false;
    uint64_t m_interruptTick = 0;
    bool m_dryHeat = true;
    uint32_t m_resultRaceSeconds = 0;
    uint32_t m_clockSeconds = 0;
    uint32_t m_elapsedSeconds = 0;
    uint32_t m_remainingSeconds = 0;
    uint32_t m_afterSeconds = 0;
    bool m_timeUp = false;
    bool m_scheduleEnabled = false;
    bool m_heatMarker = false;
    uint32_t m_pausedMs = 0;
    bool m_firstStartDone = false;
    // The seconds the race clock counted since the race manager was made,
    // and that count at its last restart.
    uint64_t m_clockCount = 0;
    uint64_t m_restartCount = 0;
    // The race clock counts the seconds it runs on the monotonic clock, not
    // the ticks of its timer: a tick that a busy main thread never got (a
    // slow store, a modal wait) still counts once it is free. The time it
    // ran before its present run, and the tick its present run began at.
    uint64_t m_clockRunMs = 0;
    uint64_t m_clockRunSince = 0;
    bool m_clockRunning = false;
    bool m_winnerFinished = false;
    bool m_countdownPending = false;
    TQOR_TimeTableItem *m_scheduledEntry = nullptr;

    // The lap entry's guard: a passing that arrives while one is entered
    // waits in the queue.
    bool m_enteringPassing = false;
    // While a heat's results are prepared, the refreshes they ask for are
    // left out: the start refreshes once when all are ready.
    bool m_preparingHeat = false;
    // A result asked for a refresh that the next refresh tick does.
    bool m_refreshPending = false;
    std::vector<std::unique_ptr<TQOR_Lap>> m_waitingPassings;
    // Storing passings fails since the last report, and how many failed.
    bool m_storingFailing = false;
    // A start was refused for want of storing, and its notice is on screen
    // until a start goes through.
    bool m_startRefused = false;
    // The passings that wait to be stored, in the order they came.
    std::deque<TUnstoredPassing> m_unstored;
    int m_waitingLimit = kWaitingLimit;
    // Since storing began to fail: the passings lost (beyond the limit, or
    // hand-entered), those stored after waiting, the limit told.
    int m_lostPassings = 0;
    int m_storedAfterWaiting = 0;
    bool m_limitTold = false;
    // The cause of the last failure, as the operator reads it.
    QString m_storingCause;
    // Set when the passing being entered could not be stored.
    bool m_passingNotStored = false;
    // The free race was closed (or its close refused): no passing counts.
    bool m_countingStopped = false;
    // While a waiting passing is entered: what it came with.
    const TArrival *m_replay = nullptr;
    // The batch of waiting passings being stored: the results it touched as
    // they were before it, and the work that follows once it is stored.
    struct TWaitingBatch {
        std::vector<std::pair<TCore_RaceResults *, std::shared_ptr<const TCore_RaceResults::TSnapshot>>> before;
        TStoredSteps afterStored;
        // A passing would add a driver: it is stored after the batch, alone.
        bool newDriver = false;
    };
    TWaitingBatch *m_batch = nullptr;
    // Where AfterStored keeps its work while a passing or a batch is being
    // stored; none otherwise. The one passing's list keeps its room from
    // passing to passing.
    TStoredSteps *m_afterStored = nullptr;
    TStoredSteps m_passingAfterStored;
    // The passing being counted, for the steps it leaves.
    TPassingName m_counting;
    // The dispatcher of the clients while a passing is being stored: what
    // is posted to it is posted to the clients once it is stored.
    std::unique_ptr<IRace_Dispatcher> m_deferringDispatcher;
    static std::unique_ptr<IRace_Dispatcher> MakeDeferringDispatcher(TCore_RaceManager &race);
    // "Now" as of the waiting passing being entered.
    TRace_AsOfClock m_asOfClock;
    // Storing failed at the last try: the next batch is the first waiting
    // passing alone, so that trying again while it still fails costs one
    // passing, not a batch.
    bool m_probeFirst = false;

    TQOR_Event m_currentEvent;
    TRace_SectionManager m_sectionManager;
    std::unique_ptr<IRace_TransponderLog> m_transponderLog;
    std::unique_ptr<TRace_OnlineRaceManager> m_onlineManager;
    std::unique_ptr<TRace_PracticeRaceManager> m_practiceManager;
    std::unique_ptr<TRace_TrainingRaceManager> m_trainingManager;
    std::unique_ptr<TRace_QualyRaceManager> m_qualyManager;
    std::unique_ptr<TRace_FinalRaceManager> m_finalManager;
    std::unique_ptr<TRace_TableManager> m_tableManager;
    std::unique_ptr<TQOR_TimeTableList> m_timeSchedule;
    std::unique_ptr<TQOR_StartOrderList> m_startOrders;
    TRace_BestTimeList m_bestTimes;
    TRace_LapTriggerList m_lapTriggers;
    TRace_LapCounter m_lapCounter;
    TRace_SessionInfo m_sessionInfo;

    std::unique_ptr<TRace_Timer> m_clockTimer;
    std::unique_ptr<TRace_Timer> m_divergenceTimer;
    std::unique_ptr<TRace_Timer> m_afterTimer;
    std::unique_ptr<TRace_Timer> m_finishedTimer;
    std::unique_ptr<TRace_Timer> m_refreshTimer;
    std::unique_ptr<TRace_Timer> m_waitingTimer;
};
