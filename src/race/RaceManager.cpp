/*
 * Runs a race from start to close for the active section: the race-type managers hold the drivers'
 * results, while the code here keeps the race state, the clock and the timers. A heat is stored as
 * running before anything else changes, then the clock ticks until time is up, an after time may
 * follow, and the close stores the results before it posts the final state and builds tables and
 * reports. SetRaceTimes has to come before the start, which hands its result time to the manager.
 * A failed store puts the heat's row back, so that the same step can be tried again.
 */
#include "race/RaceManager.h"

#include "common/TextSource.h"
#include "database/ServerEngine.h"
#include "database/SqliteDb.h"
#include "model/FinalScheme.h"
#include "model/Group.h"
#include "model/Heat.h"
#include "model/Lap.h"
#include "model/Participant.h"
#include "model/phases/ParticipantManager.h"
#include "model/PhaseSchemes.h"
#include "model/phases/PilotRecords.h"
#include "model/RaceServices.h"
#include "model/Rule.h"
#include "model/Scheme.h"
#include "model/StartOrder.h"
#include "model/TimeTable.h"
#include "model/UserAdds.h"
#include "platform/LogFile.h"
#include "platform/SystemMessages.h"
#include "race/FinalRaceManager.h"
#include "race/FinalTable.h"
#include "race/HeatRaceManager.h"
#include "race/OnlineRaceManager.h"
#include "race/PanelManager.h"
#include "race/RaceConfig.h"
#include "race/TableManager.h"

#include <QDir>

#include <exception>
#include <utility>

namespace {

// Relies on the enum listing practice to final without a break: a value inserted between them
// would count as a heat race too.
bool IsHeatRaceType(TGroupType raceType)
{
    return raceType >= TGroupType::gtPractice && raceType <= TGroupType::gtFinal;
}

// Practice, training or qualifying: the race types ranked by a phase table.
bool IsPhaseTableRaceType(TGroupType raceType)
{
    return raceType == TGroupType::gtPractice || raceType == TGroupType::gtTraining || raceType == TGroupType::gtQualy;
}

// End modes of a heat: by time, by laps, by time or laps.
constexpr uint8_t kEndByTime = 0;
// The numbers are those a scheme's GetEndMode returns, so they must not be renumbered here alone.
constexpr uint8_t kEndByLaps = 1;
constexpr uint8_t kEndByTimeOrLaps = 2;

// Mode 2 answers true here and in EndsByLaps, so such a heat has a countdown and also looks for
// finished drivers from its start. A value above 2 answers false in both.
bool EndsByTime(uint8_t endMode) { return endMode == kEndByTime || endMode == kEndByTimeOrLaps; }
bool EndsByLaps(uint8_t endMode) { return endMode == kEndByLaps || endMode == kEndByTimeOrLaps; }

// Null when the group has no current heat or the heat has no data; callers test for it before they
// write.
TQOR_HeatData *CurrentHeatData(const TQOR_Group &group)
{
    TQOR_Heat *heat = group.GetCurrentHeat();
    return heat ? heat->GetHeatData() : nullptr;
}

// The driver's live result of the running heat; none without.
const TCore_RaceResults *CurrentResultOf(const TQOR_UserAdds *driver)
{
    return driver ? dynamic_cast<const TCore_RaceResults *>(driver->GetCurrentResult()) : nullptr;
}

// Every driver's live result of the group's heat back to its start: no
// values, no laps, not started.
void ClearGroupResults(const TQOR_Group &group)
{
    const auto raceType = static_cast<uint8_t>(group.GetRaceType());
    for (int i = 0; i < group.GetParticipantCount(); ++i) {
        const TQOR_UserAdds *driver = group.GetParticipant(i);
        // Drivers without a live result, or with one of another type, are passed over.
        auto *result = driver ? dynamic_cast<TCore_RaceResults *>(driver->GetCurrentResult()) : nullptr;
        if (!result)
            continue;
        result->ClearHeat(raceType);
    }
}

// Shows the window's report progress for a scope and puts it back at its
// end, also when a step throws.
class TProgressScope {
public:
    // A null window turns the scope into a no-op, which is how callers leave the progress display
    // alone.
    explicit TProgressScope(IRace_RaceWindow *window) : m_window(window)
    {
        if (m_window)
            m_window->ShowReportProgress(true);
    }
    ~TProgressScope()
    {
        if (m_window)
            m_window->ShowReportProgress(false);
    }
    TProgressScope(const TProgressScope &) = delete;
    TProgressScope &operator=(const TProgressScope &) = delete;

private:
    IRace_RaceWindow *m_window;
};

} // namespace

TCore_RaceManager::TCore_RaceManager(TNexus_ServerEngine &engine, const QString &programFolder,
                                     std::unique_ptr<IRace_TransponderLog> transponderLog, TRace_Clock &clock)
    : m_engine(engine), m_clock(clock), m_ownConfig(std::make_unique<TCore_RaceConfig>(programFolder)),
      m_deferringDispatcher(MakeDeferringDispatcher(*this)), m_asOfClock(clock), m_currentEvent(engine), m_sectionManager(engine), m_transponderLog(std::move(transponderLog)),
      m_bestTimes(programFolder), m_lapTriggers(programFolder), m_lapCounter(programFolder),
      m_sessionInfo(programFolder)
{
    // Must be set before the table manager below is built, as that takes a reference to the
    // configuration m_raceConfig points to.
    m_raceConfig = m_ownConfig.get();
    // The lock time is that of the section whose heat runs.
    m_ownConfig->SetActiveSection([this] { return GetActiveSection(); });
    m_onlineManager = std::make_unique<TRace_OnlineRaceManager>(*this);
    m_practiceManager = std::make_unique<TRace_PracticeRaceManager>(*this);
    m_trainingManager = std::make_unique<TRace_TrainingRaceManager>(*this);
    m_qualyManager = std::make_unique<TRace_QualyRaceManager>(*this);
    m_finalManager = std::make_unique<TRace_FinalRaceManager>(*this);
    m_tableManager = std::make_unique<TRace_TableManager>(*m_raceConfig, nullptr);
    m_timeSchedule = std::make_unique<TQOR_TimeTableList>(engine);
    m_startOrders = std::make_unique<TQOR_StartOrderList>(programFolder + QStringLiteral("Config/Race/StartOrder.ini"));
    // The timers are only created here; InitTimers at the end sets the intervals of the first five
    // and turns them on or off, so it has to run after all of them exist.
    m_clockTimer = m_clock.CreateTimer([this] { ClockTick(); });
    m_divergenceTimer = m_clock.CreateTimer([this] { DivergenceTick(); });
    m_afterTimer = m_clock.CreateTimer([this] { AfterTimeTick(); });
    m_finishedTimer = m_clock.CreateTimer([this] { AllFinishedCheck(); });
    m_refreshTimer = m_clock.CreateTimer([this] { RefreshRaceDisplay(true); });
    m_waitingTimer = m_clock.CreateTimer([this] { WaitingTimerTick(); });
    // InitTimers does not touch this timer, so its interval is set here.
    m_waitingTimer->SetInterval(kWaitingRetryMs);
    InitTimers();
}

TCore_RaceManager::~TCore_RaceManager()
{
    // The race-type managers go first: the drivers they made on the fly
    // leave the groups of the sections still held here.
    m_finalManager.reset();
    m_qualyManager.reset();
    m_trainingManager.reset();
    m_practiceManager.reset();
    m_onlineManager.reset();
    // The sections may belong to the master data: they are let go, not reset.
    m_sectionManager.Clear(false);
}

// Null goes back to the manager's own configuration. The table manager holds a reference to the
// configuration, so it is rebuilt with each change; a configuration passed in is borrowed and must
// outlive its use here.
void TCore_RaceManager::SetRaceConfig(TCore_RaceConfig *config, const TQOR_P_SchemeList *pointSchemes)
{
    m_raceConfig = config ? config : m_ownConfig.get();
    m_tableManager = std::make_unique<TRace_TableManager>(*m_raceConfig, pointSchemes);
}

TCore_RaceConfig &TCore_RaceManager::RaceConfig() const { return *m_raceConfig; }

// Puts the race back to idle with the race timers off. The clock count is left alone, as it runs
// on from race to race.
void TCore_RaceManager::InitTimers()
{
    m_trackCondition = 0;
    m_dryHeat = true;
    m_pausedMs = 0;
    m_interrupted = false;
    m_scheduledEntry = nullptr;
    m_scheduleEnabled = false;
    m_firstStartDone = false;
    m_winnerFinished = false;
    m_raceState = TRaceState::rsIdle;
    m_ratingScheme = 0;

    m_clockTimer->SetEnabled(false);
    m_clockTimer->SetInterval(1000);
    m_divergenceTimer->SetInterval(1000);
    // Runs from the beginning, unlike the others, because the divergence is shown between heats.
    // Its tick returns at once while there is no scheduled entry or no window.
    m_divergenceTimer->SetEnabled(true);
    m_afterTimer->SetEnabled(false);
    m_afterTimer->SetInterval(1000);
    m_finishedTimer->SetEnabled(false);
    m_finishedTimer->SetInterval(500);
    m_refreshTimer->SetEnabled(false);
    m_refreshTimer->SetInterval(500);
    m_refreshPending = false;
}

// Any exception is logged and turned into false; the steps done before it stay done.
bool TCore_RaceManager::Reset()
{
    try {
        CloseRaceDialogs();
        DropUnstored(QStringLiteral("the event was closed"));
        m_countingStopped = false;
        m_sectionManager.Clear(true);
        // The race-type managers still hold the section they were last given, so they are handed
        // the answer for key 0 right after the list is cleared.
        SelectSection(0);
        m_timeSchedule->ClearAndFree();
        if (m_masterData)
            ResetSectionsInMemory(*m_masterData);
        m_scheduleEnabled = false;
        m_currentEvent.SetKey(0);
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Resetting the race manager failed: %1").arg(QString::fromUtf8(e.what())));
        return false;
    } catch (...) {
        LogError(QStringLiteral("Resetting the race manager failed"));
        return false;
    }
}

// ---- Sections and race-type managers ----

void TCore_RaceManager::SetRaceWindow(IRace_RaceWindow *window)
{
    // The heat managers read the window from here whenever they need it.
    m_raceWindow = window;
}

// Kept for the next start and the reports. The online manager is told at once, but only while the
// active section runs an online race.
void TCore_RaceManager::SetRatingScheme(uint8_t scheme)
{
    m_ratingScheme = scheme;
    if (GetActiveRaceType() == TGroupType::gtOnline)
        m_onlineManager->SetRatingScheme(scheme);
}

// All five managers get the same section, so a later change of the section's race type needs no
// new hand-over.
void TCore_RaceManager::SelectSection(uint32_t sectionKey)
{
    m_sectionManager.SetActiveSection(sectionKey);
    TQOR_Section *section = m_sectionManager.GetActiveSection();
    m_onlineManager->SetSection(section);
    m_practiceManager->SetSection(section);
    m_trainingManager->SetSection(section);
    m_qualyManager->SetSection(section);
    m_finalManager->SetSection(section);
}

// Asked of the section on each call and not cached. Without a section it is gtNone, for which
// ManagerOf gives null.
TGroupType TCore_RaceManager::GetActiveRaceType() const
{
    const TQOR_Section *section = GetActiveSection();
    return section ? section->GetCurrentRaceType() : TGroupType::gtNone;
}

// Null for an online race and for no race. StartHeat, AbortHeat and CloseHeat read that null as
// "not a heat" and skip the work on the heat's row.
TRace_HeatRaceManager *TCore_RaceManager::HeatManager(TGroupType raceType) const
{
    switch (raceType) {
    case TGroupType::gtPractice: return m_practiceManager.get();
    case TGroupType::gtTraining: return m_trainingManager.get();
    case TGroupType::gtQualy: return m_qualyManager.get();
    case TGroupType::gtFinal: return m_finalManager.get();
    default: return nullptr;
    }
}

TRace_BaseRaceManager *TCore_RaceManager::ManagerOf(TGroupType raceType) const
{
    if (raceType == TGroupType::gtOnline)
        return m_onlineManager.get();
    return HeatManager(raceType);
}

TRace_BaseRaceManager *TCore_RaceManager::ActiveManager() const { return ManagerOf(GetActiveRaceType()); }

TQOR_Group *TCore_RaceManager::GetRunningGroup(TGroupType raceType) const
{
    // The active section's current group is the one its race type runs.
    if (const TQOR_Section *section = GetActiveSection(); section && section->GetCurrentRaceType() == raceType)
        if (TQOR_Group *group = section->GetCurrentGroup())
            return group;
    // Reached when the section runs another race type or has no current group: the manager's own
    // group stands in, and an unknown race type gives null.
    const TRace_BaseRaceManager *manager = ManagerOf(raceType);
    return manager ? manager->CurrentGroup() : nullptr;
}

// ---- Heat operations ----

void TCore_RaceManager::BeginRace(const QDateTime &startTime, uint64_t startTick)
{
    // Passings still waiting belong to the race before and go first, so that they cannot count in
    // the new one. The race state and the clock are left to the caller.
    DropUnstored(QStringLiteral("a new race started"));
    m_countingStopped = false;
    m_startTime = startTime;
    m_startTick = startTick;
    m_pausedMs = 0;
    m_interrupted = false;
    m_dryHeat = true;
    m_firstStartDone = false;
    m_winnerFinished = false;
}

bool TCore_RaceManager::StartHeat()
{
    // Both times are taken before the database work, so a slow store does not shift the start, and
    // the stored start time equals the one the drivers are timed from.
    const QDateTime now = m_clock.Now();
    const uint64_t nowTick = m_clock.NowTick();
    TQOR_Section *section = GetActiveSection();
    // Without a section there is nothing to run: the start time is noted and the log cleared, but
    // the race state stays and the clock is not started.
    if (!section) {
        BeginRace(now, nowTick);
        ClearTransponderLog();
        return true;
    }

    const TGroupType raceType = section->GetCurrentRaceType();
    TRace_HeatRaceManager *manager = HeatManager(raceType);
    // The modes stay in locals until the heat is stored, so a refused start leaves the members as
    // they were. Without a rule or scheme the modes of the last start are used again.
    uint8_t startMode = m_startMode;
    uint8_t endMode = m_endMode;
    if (manager) {
        // Generic because final and phase schemes are different types; a null scheme changes
        // nothing.
        const auto takeModes = [&](const auto *scheme) {
            if (scheme) {
                startMode = static_cast<uint8_t>(scheme->GetStartMode());
                endMode = scheme->GetEndMode();
            }
        };
        if (const TQOR_Rule *rule = section->GetRule()) {
            if (raceType == TGroupType::gtFinal)
                takeModes(rule->GetFinalScheme());
            else
                takeModes(rule->GetPhaseScheme(raceType));
        }
        // The heat is stored as running first: a heat that cannot be stored
        // does not start at all.
        if (!StoreStartedHeat(raceType, now, startMode))
            return false;
    }

    // Comes after the store on purpose: BeginRace drops the waiting passings and resets the pause,
    // which a refused start must not do.
    BeginRace(now, nowTick);
    ClearTransponderLog();
    m_raceState = TRaceState::rsStarted;
    EnableCorrectionPanels();
    if (manager) {
        m_startMode = startMode;
        m_endMode = endMode;
        manager->SetActive(false);
        // m_resultRaceSeconds is the value SetRaceTimes left. The results are prepared before the
        // clock runs, so the first tick finds them ready.
        manager->PrepareHeat(m_resultRaceSeconds, m_startMode, m_endMode, m_startTime);
    }

    StartRaceClockAfresh();
    m_refreshTimer->SetEnabled(true);
    // Where laps can end the heat, drivers may finish at any time, so the check begins now. A heat
    // that ends by time alone starts it in FinishTimeUp.
    if (EndsByLaps(m_endMode))
        StartAllFinishedCheck();
    Decoders().PrepareHeatStart();
    Decoders().SyncDecoderTime(m_startMode);
    RefreshRaceDisplay(true);
    return true;
}

// True means the start may go on, which includes a group without heat data, where there is nothing
// to store. On failure the row is put back, the user is told and false stops StartHeat before it
// changes the race.
bool TCore_RaceManager::StoreStartedHeat(TGroupType raceType, const QDateTime &startTime, uint8_t startMode)
{
    TQOR_Group *group = GetRunningGroup(raceType);
    TQOR_HeatData *data = group ? CurrentHeatData(*group) : nullptr;
    if (!data)
        return true;
    // The heat's data as it was, to be put back should the store fail: a
    // row that the rolled-back transaction appended takes its key along.
    TQOR_HeatData before(m_engine);
    before.CopyRowFrom(*data);
    QString cause;
    try {
        TSqliteTransaction transaction(m_engine.GetDatabase());
        data->SetStartTime(startTime);
        data->SetRunning(true);
        data->SetModes(startMode, m_ratingScheme);
        data->Update();
        transaction.Commit();
        // The flag is cleared as it is read, so the message that the start is stored after all
        // comes once after a refusal, and not at an ordinary start.
        if (std::exchange(m_startRefused, false))
            TellStartStored();
        return true;
    } catch (const std::exception &error) {
        // An exception not derived from std::exception leaves the cause empty, but the row is put
        // back all the same.
        cause = QString::fromUtf8(error.what());
    } catch (...) {
    }
    data->CopyRowFrom(before);
    m_startRefused = true;
    ReportNotStored(TextId(0x5326),
                    QStringLiteral("The heat could not be started: it cannot be stored in %s: %s. The heat is as it "
                                   "was before the start: start it again once it can be stored."),
                    cause, QString::fromLatin1(kHeatStartNoticeKey));
    return false;
}

// The free race has no store that could refuse it, so the race begins at once. Without an active
// section the clock and the decoder synchronisation still start; the steps for the manager and the
// heat data are skipped.
void TCore_RaceManager::StartOnlineRace(uint8_t startMode)
{
    BeginRace(m_clock.Now(), m_clock.NowTick());
    m_startMode = startMode;
    if (GetActiveSection()) {
        m_raceState = TRaceState::rsStarted;
        m_onlineManager->SetActive(false);
        m_onlineManager->PrepareRace(m_resultRaceSeconds, m_startMode, m_startTime);
        if (TQOR_Group *group = GetRunningGroup(TGroupType::gtOnline))
            if (TQOR_HeatData *data = CurrentHeatData(*group)) {
                data->SetStartTime(m_clock.Now());
                data->SetModes(m_startMode, m_ratingScheme);
            }
    }
    StartRaceClockAfresh();
    m_refreshTimer->SetEnabled(true);
    Decoders().SyncDecoderTime(m_startMode);
    RefreshRaceDisplay(true);
    // Posted last, when the manager is prepared and the clock runs.
    Dispatcher().PostRaceState(TRaceState::rsStarted);
}

void TCore_RaceManager::StopAborted()
{
    m_raceState = TRaceState::rsAborted;
    RunRaceClock(false);
    // An aborted race shows none of the refreshes still marked.
    m_refreshTimer->SetEnabled(false);
    m_refreshPending = false;
}

void TCore_RaceManager::StopFinishTimers()
{
    m_finishedTimer->SetEnabled(false);
    m_afterTimer->SetEnabled(false);
}

// Everything that could still change the heat is stopped before its data is cleared. For an online
// race or no race it ends after the stopping, since HeatManager gives null.
void TCore_RaceManager::AbortHeat()
{
    DropUnstored(QStringLiteral("the heat was aborted"));
    StopAborted();
    m_heatMarker = false;
    // The after time too: a heat aborted during its after time must not
    // turn to race over later and mark its cleared drivers finished.
    StopFinishTimers();

    const TGroupType raceType = GetActiveRaceType();
    TRace_HeatRaceManager *manager = HeatManager(raceType);
    if (!manager)
        return;
    manager->SetActive(false);
    TQOR_Group *group = GetRunningGroup(raceType);
    if (!group)
        return;
    TQOR_Heat *heat = group->GetCurrentHeat();
    // The row goes back to neither running nor started; with the live results cleared and the
    // stored laps deleted below, nothing of the aborted run is left to count in a new start.
    if (TQOR_HeatData *data = heat ? heat->GetHeatData() : nullptr) {
        data->SetRunning(false);
        data->SetStarted(false);
        data->Update();
    }
    ClearGroupResults(*group);
    if (heat)
        DeleteHeatLaps(m_engine, group->GetKey(), heat->GetHeatNumber(), heat->IsWarmUp());
}

void TCore_RaceManager::AbortOnlineRace()
{
    DropUnstored(QStringLiteral("the race was aborted"));
    // A close that failed leaves the counting stopped; the abort ends that state too.
    m_countingStopped = false;
    StopAborted();
}

void TCore_RaceManager::InterruptRace()
{
    // Comes before the state changes: a refresh still marked is drawn here, and it passes on
    // m_raceState, which should still be the running one.
    StopRefreshTimer();
    m_raceState = TRaceState::rsInterrupted;
    m_interrupted = true;
    m_interruptTick = m_clock.NowTick();
    RunRaceClock(false);
}

void TCore_RaceManager::ResumeRace()
{
    // Measured on the monotonic clock: a step of the wall clock meanwhile
    // must not lengthen or shorten the drivers' race time. An interruption
    // counts once: a resume without one before it adds no pause.
    if (m_interrupted) {
        m_interrupted = false;
        // Interrupted at tick 10000 and resumed at 14500, the race gains 4500 ms of pause. The
        // race clock needs no such sum, as RunRaceClock keeps what it ran and adds nothing while
        // it is off.
        const uint64_t now = m_clock.NowTick();
        if (now > m_interruptTick)
            m_pausedMs += static_cast<uint32_t>(now - m_interruptTick);
    }
    m_raceState = TRaceState::rsStarted;
    RunRaceClock(true);
    m_refreshTimer->SetEnabled(true);
}

// Stops the clock and tells the window and the clients that the race is over. m_raceState is not
// changed here; CloseHeat sets it to idle right after.
void TCore_RaceManager::EndRace()
{
    RunRaceClock(false);
    if (m_raceWindow)
        m_raceWindow->OnTimeChanged();
    Dispatcher().PostRaceState(TRaceState::rsRaceOver);
    if (m_raceWindow)
        m_raceWindow->OnRaceOver();
}

// Ends the after time and the finish check and draws a refresh still marked. The race clock and
// the race state are left as they are.
void TCore_RaceManager::StopTimers()
{
    StopFinishTimers();
    StopRefreshTimer();
    if (m_raceWindow)
        m_raceWindow->OnTimeChanged();
    SetRemainingTimeCaption(0);
}

void TCore_RaceManager::ClearCurrentHeat()
{
    DropUnstored(QStringLiteral("the heat was cleared"));
    m_countingStopped = false;
    const TGroupType raceType = GetActiveRaceType();
    TQOR_Group *group = GetRunningGroup(raceType);
    if (!group)
        return;
    if (raceType == TGroupType::gtOnline) {
        // Laps of an online race are deleted under heat number 0, not warm-up, as it has no
        // numbered heats.
        DeleteHeatLaps(m_engine, group->GetKey(), 0, false);
        return;
    }
    if (!IsHeatRaceType(raceType))
        return;
    ClearGroupResults(*group);
    if (const TQOR_Heat *heat = group->GetCurrentHeat()) {
        DeleteHeatResults(m_engine, group->GetKey(), heat->GetHeatNumber(), heat->IsWarmUp());
        DeleteHeatLaps(m_engine, group->GetKey(), heat->GetHeatNumber(), heat->IsWarmUp());
    }
}

// False means that a store failed and the close can be tried again; true is returned even when no
// report was made, and outFile is then "-". The mark callback runs inside the manager's store for
// a heat, so an exception from it fails the close; without a heat manager it is called directly.
bool TCore_RaceManager::CloseHeat(IRace_RaceWindow *window, const QString &onlineReportName, QString &outFile,
                                  const std::function<void()> &mark)
{
    outFile = QStringLiteral("-");
    TQOR_Section *section = GetActiveSection();
    const TGroupType raceType = section ? section->GetCurrentRaceType() : TGroupType::gtNone;
    TRace_HeatRaceManager *manager = section ? HeatManager(raceType) : nullptr;
    TProgressScope progress(section ? window : nullptr);
    // The free race is done at its close: a passing that comes from now on
    // counts no more, whether or not the close goes through.
    if (raceType == TGroupType::gtOnline)
        m_countingStopped = true;
    // The passings that wait to be stored are counted first, then the
    // results are stored: until both are, the heat stays as it is and can
    // be closed again.
    if (!StoreWaitingPassings()) {
        if (raceType == TGroupType::gtOnline)
            ReportNotStored(TextId(0x523B),
                            QStringLiteral("The passings that wait could not be stored in %s: %s. The race is done "
                                           "and counts no later passing: finish it again once they can be "
                                           "stored."),
                            m_storingCause);
        else
            ReportNotStored(TextId(0x5228),
                            QStringLiteral("The passings that wait could not be stored in %s: %s. The heat is not "
                                           "closed: close it again once they can be stored."),
                            m_storingCause);
        return false;
    }
    if (manager && !StoreClosedHeat(*manager, raceType, mark))
        return false;
    if (!manager && mark)
        mark();

    // A lap race has no time up: it ends here, before the clients learn
    // that the heat is finalized.
    if (m_endMode == kEndByLaps)
        EndRace();
    // Idle is set before the reports are made, since from here on the close can no longer fail.
    m_raceState = TRaceState::rsIdle;
    Dispatcher().PostRaceState(TRaceState::rsFinalized);
    // Lets EnableCorrectionPanels work again at the next start.
    m_heatMarker = false;

    if (!section)
        return true;
    if (raceType == TGroupType::gtOnline) {
        if (TQOR_Group *group = GetRunningGroup(raceType))
            Reports().MakeOnlineRaceReport(onlineReportName, QStringLiteral("Online Race"), *section, *group,
                                           m_ratingScheme, outFile);
        return true;
    }
    if (!manager)
        return true;
    // wait is false because the progress scope of this method already shows the progress; a second
    // one would hide it at its own end.
    if (TQOR_Group *group = GetRunningGroup(raceType))
        UpdateTablesAndReports(group, window, false, 1, outFile);
    return true;
}

bool TCore_RaceManager::StoreClosedHeat(TRace_HeatRaceManager &manager, TGroupType raceType,
                                        const std::function<void()> &mark)
{
    TQOR_Group *group = GetRunningGroup(raceType);
    TQOR_HeatData *data = group ? CurrentHeatData(*group) : nullptr;
    // The heat's data as it was, to be put back should the store fail: a
    // row that the rolled-back transaction appended takes its key along.
    TQOR_HeatData before(m_engine);
    if (data)
        before.CopyRowFrom(*data);
    QString cause;
    try {
        // The heat's row is changed inside the manager's store, together with the results, so that
        // a failure in either reaches the handlers below and neither counts as done.
        manager.StoreHeat([&] {
            if (mark)
                mark();
            if (data) {
                data->SetRating(IsWetHeat() ? 1 : 0);
                data->SetRunning(false);
                data->SetStarted(true);
                data->SetConfirmed(m_raceConfig->AutoConfirmHeat);
                data->Update();
            }
        });
        return true;
    } catch (const std::exception &error) {
        cause = QString::fromUtf8(error.what());
    } catch (...) {
    }
    if (data)
        data->CopyRowFrom(before);
    ReportNotStored(TextId(0x5226),
                    QStringLiteral("The results of the heat could not be stored in %s: %s. The heat is not closed: "
                                   "close it again once the results can be stored."),
                    cause);
    return false;
}

// True tells the caller that the passing is dealt with and must not be counted. It is logged
// without a driver and with 0 when a log exists; true is returned without a log as well.
bool TCore_RaceManager::LogOnlyAfterClose(const TQOR_Lap &lap)
{
    if (!m_countingStopped)
        return false;
    if (m_transponderLog)
        m_transponderLog->AddPassing(lap, nullptr, 0);
    return true;
}

// Lifts the stop that CloseHeat set, whatever the race type; the online manager is closed only
// when its race is the active one.
void TCore_RaceManager::CloseOnlineRace()
{
    m_countingStopped = false;
    if (GetActiveRaceType() == TGroupType::gtOnline)
        m_onlineManager->CloseRace();
}

// endMode only chooses the branch and is not kept. With 300 s by time the clock stands at elapsed
// 0, remaining 300; by laps all three are 0, and any other mode leaves the durations as they were.
void TCore_RaceManager::SetRaceTimes(uint32_t clockSeconds, uint32_t resultRaceSeconds, uint8_t endMode)
{
    m_elapsedSeconds = 0;
    m_timeUp = false;
    if (EndsByTime(endMode)) {
        m_clockSeconds = clockSeconds;
        m_resultRaceSeconds = resultRaceSeconds;
        m_remainingSeconds = clockSeconds;
    } else if (endMode == kEndByLaps) {
        m_clockSeconds = 0;
        m_resultRaceSeconds = 0;
        m_remainingSeconds = 0;
    }
    Dispatcher().PostRaceTime(m_clockSeconds, m_elapsedSeconds, m_remainingSeconds);
}

void TCore_RaceManager::RestartRaceClock()
{
    // The passing that restarts it is stored first, and it restarts as of
    // that passing's coming: one that waited to be stored came earlier.
    const uint64_t asOf = m_replay ? m_replay->clockCount : ClockCountNow();
    // The count is captured by value, because the clock may tick on before the stored passing lets
    // this run.
    AfterStored([this, asOf] { RestartRaceClockAsOf(asOf); });
}

// Puts the countdown back to its full length as of a given clock count. m_restartCount can be
// compared across races because the clock count is not set back at a start.
void TCore_RaceManager::RestartRaceClockAsOf(uint64_t clockCount)
{
    if (!EndsByTime(m_endMode))
        return;
    // A restart as of a later moment (the end of the start phase while the
    // passing waited) stands.
    if (clockCount < m_restartCount)
        return;
    // In this mode only the first restart of a race takes effect; BeginRace clears the flag for
    // the next race.
    if (m_raceConfig->SingleStartMode == 2) {
        if (m_firstStartDone)
            return;
        m_firstStartDone = true;
    }
    m_restartCount = clockCount;
    // A passing that came before the tick the main thread was too busy for
    // restarts the clock as of a second the next tick counts.
    const uint64_t since = m_clockCount > clockCount ? m_clockCount - clockCount : 0;
    // Restarted as of count 10 when the clock is at 12, a 300 s race has 2 s elapsed and 298 s
    // remaining. A passing older than the whole race time gives 0 remaining, not a wrapped number.
    m_elapsedSeconds = static_cast<uint32_t>(since);
    m_remainingSeconds = since < m_clockSeconds ? m_clockSeconds - static_cast<uint32_t>(since) : 0;
}

// Many calls between two ticks cost one drawing: while the refresh timer runs the call only leaves
// a mark, and the timer draws. Without the timer it draws at once, and while a heat is being
// prepared the request is dropped.
void TCore_RaceManager::RefreshRaceDisplay()
{
    if (m_preparingHeat)
        return;
    if (m_refreshTimer->IsEnabled() && m_refreshTimer->GetInterval() > 0) {
        m_refreshPending = true;
        return;
    }
    RefreshRaceDisplay(true);
}

void TCore_RaceManager::StopRefreshTimer()
{
    // The timer goes off first and the mark is then drawn directly, so the last change before the
    // stop still reaches the display.
    m_refreshTimer->SetEnabled(false);
    if (m_refreshPending)
        RefreshRaceDisplay(true);
}

void TCore_RaceManager::RefreshRaceDisplay(bool full)
{
    if (!GetActiveSection())
        return;
    // Any drawing fulfils a request still marked, whoever asked for it. Without a section the
    // method has returned above and the mark stays.
    m_refreshPending = false;
    if (TRace_BaseRaceManager *manager = ActiveManager())
        manager->RefreshDisplay(m_raceState, full);
}

// Builds the table and both reports for the active section's race type; other types do nothing. A
// null group skips the heat report but still updates the table and the ranking.
void TCore_RaceManager::UpdateTablesAndReports(TQOR_Group *group, IRace_RaceWindow *window, bool wait,
                                               uint8_t tableFlag, QString &outFile)
{
    outFile = QStringLiteral("-");
    TQOR_Section *section = GetActiveSection();
    if (!section)
        return;
    TProgressScope progress(wait ? window : nullptr);
    const auto step = [this, window](int textId) {
        if (window)
            window->SetProgressText(GetText(textId, QString()));
    };
    const TGroupType raceType = section->GetCurrentRaceType();
    // The heat page lists the drivers in the group's live ranking, which a
    // correction after the heat changed without reordering it: it is ordered
    // as the grid orders it first, so the page ranks as the window shows.
    const auto makeHeatReport = [&] {
        if (!group)
            return;
        // The refresh orders the active manager's own group, so it is of use only when the report
        // is for that group.
        if (TRace_BaseRaceManager *manager = ActiveManager(); manager && manager->CurrentGroup() == group)
            RefreshRaceDisplay(true);
        Reports().MakeHeatReport(raceType, *section, *group, group->GetCurrentHeat(), m_ratingScheme, outFile);
    };
    // Its name is not passed on: outFile carries the heat report. RebuildTableAndReport gives out
    // the ranking instead.
    QString rankingFile;
    if (IsPhaseTableRaceType(raceType)) {
        step(TextId(12502));
        // The table is built before the ranking report, so that the ranking is made from the new
        // standings.
        m_tableManager->BuildPhaseTable(section, raceType, 0, 0, tableFlag);
        step(TextId(12503));
        makeHeatReport();
        step(TextId(12504));
        Reports().MakeSectionRanking(raceType, *section, 0, rankingFile);
    } else if (raceType == TGroupType::gtFinal) {
        step(TextId(12503));
        makeHeatReport();
        step(TextId(12502));
        m_tableManager->BuildFinalTable(section);
        step(TextId(12504));
        Reports().MakeSectionRanking(raceType, *section, 0, rankingFile);
    }
}

// Works on a section found by its key, active or not, and makes no heat report. outFile stays "-"
// when the section is unknown, the race type has no table or the final table failed.
void TCore_RaceManager::RebuildTableAndReport(uint32_t sectionKey, TGroupType raceType, uint8_t tableFlag,
                                              QString &outFile)
{
    outFile = QStringLiteral("-");
    TQOR_Section *section = m_sectionManager.FindByKey(sectionKey);
    if (!section)
        return;
    if (IsPhaseTableRaceType(raceType)) {
        m_tableManager->BuildPhaseTable(section, raceType, 0, 0, tableFlag);
        Reports().MakeSectionRanking(raceType, *section, 0, outFile);
    } else if (raceType == TGroupType::gtFinal) {
        if (m_tableManager->BuildFinalTable(section) != TFinalTableResult::Failed)
            Reports().MakeSectionRanking(raceType, *section, 0, outFile);
    }
}

void TCore_RaceManager::UpdateWetFlag() { UpdateWetFlag(m_raceState, m_trackCondition); }

// Goes one way: once the track condition is 1 during the race or after its end, the heat stays wet
// even if the condition changes back. BeginRace makes it dry again.
void TCore_RaceManager::UpdateWetFlag(TRaceState raceState, uint8_t trackCondition)
{
    if ((raceState == TRaceState::rsStarted || raceState == TRaceState::rsRaceOver) && trackCondition == 1)
        m_dryHeat = false;
}

void TCore_RaceManager::EnableCorrectionPanels()
{
    if (m_heatMarker)
        return;
    // Set even without a panel manager, so the work is done once per heat; abort and close clear
    // it.
    m_heatMarker = true;
    if (!m_panelManager)
        return;
    m_panelManager->EnableButtons(true);
    // Enabling opened every panel: those of drivers out of the race are
    // closed again, whichever way the heat began.
    MarkOutOfRacePanels();
}

void TCore_RaceManager::MarkOutOfRacePanels()
{
    const TGroupType raceType = GetActiveRaceType();
    if (!m_panelManager || !IsHeatRaceType(raceType))
        return;
    const TQOR_Group *group = GetRunningGroup(raceType);
    if (!group)
        return;
    for (int i = 0; i < group->GetParticipantCount(); ++i) {
        const TQOR_UserAdds *driver = group->GetParticipant(i);
        // Panels are found by the driver's grid number, not by the loop index. Drivers without a
        // participant record are skipped.
        const TQOR_Participant *record = driver ? driver->GetParticipant() : nullptr;
        if (record && record->HasPunishment(6))
            m_panelManager->MarkPanel(group->GetGridNumber(*driver));
    }
}

// ---- Time schedule ----

void TCore_RaceManager::SetTimeScheduleEnabled(bool flag)
{
    m_scheduleEnabled = flag;
    // Cleared in both cases, so switching on twice loads the entries anew and does not double
    // them. The event must be selected before, as its key picks the entries.
    m_timeSchedule->ClearAndFree();
    if (flag) {
        m_timeSchedule->LoadByEvent(m_currentEvent.GetKey());
        m_timeSchedule->Refresh();
    }
}

// The entry is borrowed. A new one arms the automatic countdown again, which DivergenceTick fires
// once; null resets the display to "+00:00:00".
void TCore_RaceManager::SetScheduledStart(TQOR_TimeTableItem *entry)
{
    m_scheduledEntry = entry;
    m_countdownPending = true;
    if (!entry)
        ShowDivergence(0, TScheduleState::ssNone);
}

// Accepted only while a heat is started, so that an offset arriving between heats does not change
// a stored one. False also when the row could not be updated.
bool TCore_RaceManager::StoreDecoderOffset(int64_t decoderOffset)
{
    if (m_raceState != TRaceState::rsStarted)
        return false;
    const TGroupType raceType = GetActiveRaceType();
    if (!IsHeatRaceType(raceType))
        return false;
    TQOR_Group *group = GetRunningGroup(raceType);
    TQOR_HeatData *data = group ? CurrentHeatData(*group) : nullptr;
    if (!data)
        return false;
    data->SetDecoderTime(decoderOffset);
    return data->Update();
}

// ---- The timers' work ----

bool TCore_RaceManager::CountSecond()
{
    // m_clockCount runs on through all races, while m_elapsedSeconds begins at 0 with each. Where
    // time cannot end the race, both still count but the answer is false.
    ++m_clockCount;
    ++m_elapsedSeconds;
    if (!EndsByTime(m_endMode))
        return false;
    if (m_remainingSeconds > 0)
        --m_remainingSeconds;
    if (m_remainingSeconds == 0)
        m_timeUp = true;
    return m_remainingSeconds == 0;
}

// Brings the counted seconds up to the time the clock has run, then either ends the racing time or
// sets the next tick, and reports the times once however many seconds were caught up.
void TCore_RaceManager::ClockTick()
{
    if (!m_clockRunning)
        return;
    // Every whole second the clock has run since the last tick counts: the
    // timer delivers one tick for all it missed while the main thread was
    // busy.
    const uint64_t due = ClockRunMs() / 1000;
    bool timeUp = false;
    // With 41 counted and 44200 ms run, three seconds are due. If 2 s remain, the loop stops at
    // 43, so no second beyond the end is counted.
    while (m_clockCount < due && !timeUp)
        timeUp = CountSecond();
    if (timeUp) {
        // The clock stops before the finish is handled, so the callbacks see it standing and no
        // further tick counts.
        RunRaceClock(false);
        FinishTimeUp();
    } else {
        AlignClockTick();
    }
    if (m_raceWindow)
        m_raceWindow->OnTimeChanged();
    Dispatcher().PostRaceTime(m_clockSeconds, m_elapsedSeconds, m_remainingSeconds);
}

// Time from earlier runs plus the present one: 3400 ms kept, on since tick 10000 and now 11700
// gives 5100 ms. The comparison keeps a tick that is not later from wrapping the unsigned
// difference.
uint64_t TCore_RaceManager::ClockRunMs() const
{
    if (!m_clockRunning)
        return m_clockRunMs;
    const uint64_t now = m_clock.NowTick();
    return m_clockRunMs + (now > m_clockRunSince ? now - m_clockRunSince : 0);
}

// May be ahead of m_clockCount when a second is over but its tick has not been handled: 44 counted
// and 45100 ms run gives 45.
uint64_t TCore_RaceManager::ClockCountNow() const
{
    return std::max(m_clockCount, ClockRunMs() / 1000);
}

void TCore_RaceManager::RunRaceClock(bool on)
{
    // Switching to the state it already has must not touch the start tick, or the time of the
    // present run would be lost.
    if (on == m_clockRunning) {
        m_clockTimer->SetEnabled(on);
        return;
    }
    if (on) {
        m_clockRunSince = m_clock.NowTick();
        m_clockRunning = true;
        // A clock stopped at 3400 ms first ticks 600 ms after it goes on, so the part of a second
        // run before a pause is kept.
        AlignClockTick();
        m_clockTimer->SetEnabled(true);
    } else {
        // Read before the flag is cleared: afterwards ClockRunMs would return the old sum without
        // the present run.
        m_clockRunMs = ClockRunMs();
        m_clockRunning = false;
        m_clockTimer->SetEnabled(false);
    }
}

// Begins on a whole second without setting the count back. After 43 counted seconds and 43700 ms
// run, the sum becomes 43000 ms, and the first tick comes a full second after the start.
void TCore_RaceManager::StartRaceClockAfresh()
{
    RunRaceClock(false);
    // What the clock ran of a second at the end of the last race is not
    // this race's.
    m_clockRunMs = m_clockCount * 1000;
    RunRaceClock(true);
}

void TCore_RaceManager::AlignClockTick()
{
    // A tick that came late (the main thread was busy) leaves the timer's
    // rhythm off the clock's seconds: the next tick comes on the next whole
    // second, the one after at the usual interval again. A few milliseconds
    // late is the timer's own rhythm.
    constexpr uint64_t kSlackMs = 20;
    // At 5250 ms the clock is 250 ms into a second and the next tick is set to 750 ms; at 5012 ms
    // it stays at 1000.
    const uint64_t into = ClockRunMs() % 1000;
    const uint32_t interval = into <= kSlackMs ? 1000 : static_cast<uint32_t>(1000 - into);
    if (m_clockTimer->GetInterval() != interval)
        m_clockTimer->SetInterval(interval);
}

// The after time in seconds by the active section's rule: 0 without a section, rule or fitting
// scheme, and 0 for a negative value.
uint32_t TCore_RaceManager::SchemeAfterSeconds(TGroupType raceType) const
{
    const TQOR_Section *section = GetActiveSection();
    const TQOR_Rule *rule = section ? section->GetRule() : nullptr;
    if (!rule)
        return 0;
    int seconds = 0;
    if (const TQOR_PhaseScheme *scheme = rule->GetPhaseScheme(raceType)) {
        seconds = scheme->GetAfterTimeSeconds();
    } else if (const TQOR_F_Scheme *scheme = rule->GetFinalScheme(); scheme && raceType == TGroupType::gtFinal) {
        // Extended finals (mode 2) run their own after time; mode 3 builds
        // no finals and has none.
        const uint8_t finalMode = scheme->GetFinalMode();
        if (finalMode == 0 || finalMode == 1)
            seconds = scheme->GetAfterTimeSeconds();
        else if (finalMode == 2)
            seconds = DurationSeconds(scheme->GetExtAfterTime());
    }
    return seconds > 0 ? static_cast<uint32_t>(seconds) : 0;
}

void TCore_RaceManager::PostRaceOver()
{
    m_raceState = TRaceState::rsRaceOver;
    Dispatcher().PostRaceState(TRaceState::rsRaceOver);
}

void TCore_RaceManager::FinishTimeUp()
{
    // The heat runs on without a window too: only the window's callbacks
    // need one.
    if (m_raceWindow)
        m_raceWindow->OnRaceOver();
    m_afterSeconds = SchemeAfterSeconds(GetActiveRaceType());
    const TCore_RaceConfig &config = *m_raceConfig;
    // The schedule's delay replaces the scheme's after time unless UseScheduleDelay is set and the
    // scheme has one. With 60 s in the scheme and a delay of 20 s the result is 20 s without the
    // flag and 60 s with it; a scheme with 0 gets 20 s either way.
    if (config.ScheduleIntegration && config.AutoFinalizeHeat && m_timeSchedule->HasItemsOnDay(m_clock.Now())) {
        const uint32_t delay = config.ScheduleDelaySeconds > 0 ? uint32_t(config.ScheduleDelaySeconds) : 0;
        if (!config.UseScheduleDelay || m_afterSeconds == 0)
            m_afterSeconds = delay;
    }
    // During the after time the race state stays as it is, so the race counts as over only when
    // AfterTimeTick reaches 0. Without an after time it is over at once.
    if (m_afterSeconds > 0) {
        m_afterTimer->SetEnabled(true);
        SetRemainingTimeCaption(1);
        if (m_raceWindow)
            m_raceWindow->OnTimeChanged();
    } else {
        PostRaceOver();
    }
    // Runs beside the after time: when every driver is done earlier, AllFinishedCheck stops both
    // timers.
    StartAllFinishedCheck();
}

// From 3 s the ticks post 2, 1 and 0, and the third one ends the race: the timers stop first, then
// the state changes and the drivers still racing are marked finished.
void TCore_RaceManager::AfterTimeTick()
{
    if (m_afterSeconds > 0)
        --m_afterSeconds;
    if (m_raceWindow)
        m_raceWindow->OnTimeChanged();
    Dispatcher().PostAfterTime(m_afterSeconds);
    if (m_afterSeconds > 0)
        return;
    StopFinishTimers();
    m_raceState = TRaceState::rsRaceOver;
    SetRemainingTimeCaption(0);
    const TGroupType raceType = GetActiveRaceType();
    // For an online race the state changes here too, but it is not posted.
    if (raceType != TGroupType::gtOnline)
        Dispatcher().PostRaceState(TRaceState::rsRaceOver);
    if (TRace_HeatRaceManager *manager = HeatManager(raceType))
        manager->MarkFinished();
    if (m_raceConfig->AutoFinalizeHeat && m_raceWindow)
        m_raceWindow->OnAllFinished();
}

// The check exists to finalize the heat automatically, so without that setting it does not run.
void TCore_RaceManager::StartAllFinishedCheck()
{
    if (!m_raceConfig->AutoFinalizeHeat)
        return;
    m_finishedTimer->SetEnabled(true);
}

// Ends the heat once the drivers counted as done equal the group's participants. A participant
// without a live result is not counted, so the check goes on; a group with no participants passes
// at once.
void TCore_RaceManager::AllFinishedCheck()
{
    const TGroupType raceType = GetActiveRaceType();
    const TQOR_Group *group = GetRunningGroup(raceType);
    if (!group)
        return;
    const bool byLaps = EndsByLaps(m_endMode);
    int finished = 0;
    for (int i = 0; i < group->GetParticipantCount(); ++i) {
        const TCore_RaceResults *result = CurrentResultOf(group->GetParticipant(i));
        if (!result)
            continue;
        // With FinishMode set, a driver shown as lost counts as done, so that a car that stopped
        // on the track does not hold up the end.
        bool done = result->IsFinished()
                    || (m_raceConfig->FinishMode && result->GetDisplayState() == TCore_RaceResults::dsLost);
        // A heat that ends by time alone is checked only after time is up; a driver without a lap
        // by then has nothing to finish.
        if (!byLaps && result->GetLaps() == 0)
            done = true;
        if (done)
            ++finished;
    }
    if (finished != group->GetParticipantCount())
        return;
    // Stops the after time as well, so that AfterTimeTick does not call OnAllFinished a second
    // time.
    StopFinishTimers();
    if (m_raceWindow)
        m_raceWindow->OnAllFinished();
}

void TCore_RaceManager::DivergenceTick()
{
    if (!m_scheduledEntry || !m_raceWindow)
        return;
    // Only between heats: once a race runs the planned start is of no more interest, and no
    // countdown may begin.
    if (m_raceState != TRaceState::rsPrepared && m_raceState != TRaceState::rsIdle)
        return;
    const QDateTime now = m_clock.Now();
    const QDateTime start = m_scheduledEntry->GetStartTime();
    // An entry of another day shows zero and posts nothing to the clients.
    if (start.date() != now.date()) {
        ShowDivergence(0, TScheduleState::ssNone);
        return;
    }
    const qint64 seconds = now.secsTo(start);
    // The difference is shown without its sign, which the state carries: 90 s before the start
    // gives 90 and ssBefore. Exactly at the start it is 0 and still ssBefore.
    const uint32_t diff = static_cast<uint32_t>(seconds < 0 ? -seconds : seconds);
    const TScheduleState state = now > start ? TScheduleState::ssBehind : TScheduleState::ssBefore;
    ShowDivergence(diff, state);
    Dispatcher().PostScheduleDivergence(diff, state);
    const TCore_RaceConfig &config = *m_raceConfig;
    if (config.ScheduleIntegration && config.AutoCountdown && m_countdownPending) {
        const uint32_t countdown = config.CountdownSeconds > 0 ? uint32_t(config.CountdownSeconds) : 0;
        // Also fires when the start has already passed, so an entry chosen too late still gets its
        // countdown. The flag is cleared before the window is called, so each entry counts down
        // once.
        if (state == TScheduleState::ssBehind || diff <= countdown) {
            m_countdownPending = false;
            m_raceWindow->OnCountdown(config.CountdownSeconds);
        }
    }
}

// Being behind shows "-", everything else "+": 3725 s before the start reads "+01:02:05".
void TCore_RaceManager::ShowDivergence(uint32_t seconds, TScheduleState state)
{
    if (!m_raceWindow || !m_raceConfig->DisplayDivergence)
        return;
    const QString sign = state == TScheduleState::ssBehind ? QStringLiteral("-") : QStringLiteral("+");
    m_raceWindow->ShowDivergence(QStringLiteral("%1%2:%3:%4")
                                     .arg(sign)
                                     .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                                     .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

// Mode 0 names the remaining time, any other the after time. The text is trimmed and then given
// one space on each side, whatever spaces the language file has.
void TCore_RaceManager::SetRemainingTimeCaption(int mode)
{
    if (!m_raceWindow)
        return;
    const QString text = mode == 0 ? GetText(TextId(12348), QStringLiteral("Remaining Time"))
                                   : GetText(TextId(16503), QStringLiteral("After Time"));
    m_raceWindow->SetRemainingTimeCaption(u' ' + text.trimmed() + u' ');
}

// ---- What the drivers' live results ask ----

uint64_t TCore_RaceManager::NowTick() const { return m_replay ? m_replay->tick : m_clock.NowTick(); }

// Waits until the passing it speaks of is stored, whereas LogError writes at once, as a failure
// must be logged even when nothing gets stored.
void TCore_RaceManager::LogInfo(const QString &line)
{
    AfterStored([this, line] { WriteSystemLog(line, false); });
}

void TCore_RaceManager::LogError(const QString &line) const { WriteSystemLog(line, true); }

void TCore_RaceManager::WriteSystemLog(const QString &line, bool error) const
{
    // Without services or a log manager the line is dropped, so logging works as a no-op early on.
    if (!m_services)
        return;
    if (TCore_LogManager *logs = m_services().LogManager)
        logs->WriteLog(TCore_LogManager::SystemLogId, line, error ? lkError : lkInfo);
}

void TCore_RaceManager::RaceFinished(uint32_t carNumber, uint32_t pilotNumber)
{
    Dispatcher().PostRaceFinished(carNumber, pilotNumber);
}

// The texts are captured by value because the message may go out after the caller has returned,
// and the message service is looked up only then.
void TCore_RaceManager::PostTimedText(int kind, const QString &title, const QString &text, int lifetimeMs)
{
    AfterStored([kind, title, text, lifetimeMs] {
        if (ICore_SystemMessages *messages = RaceServices().SystemMessages())
            messages->PostTimedText(kind, title, text, lifetimeMs);
    });
}

QString TCore_RaceManager::GetText(int textId, const QString &fallback) const
{
    return TextOr(RaceServices().GuiTexts(), textId, fallback);
}

// Hands out a copy of the present settings. Negative values become 0 before the cast, as -1 would
// turn into a limit of over four billion.
TRace_ResultSettings TCore_RaceManager::Settings() const
{
    const TCore_RaceConfig &config = *m_raceConfig;
    TRace_ResultSettings settings;
    settings.mediumTime = config.MediumTime > 0 ? uint32_t(config.MediumTime) : 0;
    settings.mediumFlag = config.GetMediumFlag();
    settings.lostTime = config.LostTime > 0 ? uint32_t(config.LostTime) : 0;
    settings.lostFlag = config.GetLostFlag();
    settings.trendOffset = config.TrendOffset > 0 ? uint32_t(config.TrendOffset) : 0;
    settings.offtimeMessage = config.OfftimeMsg;
    settings.lockTime = config.GetLockTime();
    return settings;
}
