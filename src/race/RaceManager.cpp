#include "race/RaceManager.h"

#include "model/Lap.h"
#include "model/StartOrder.h"
#include "model/TimeTable.h"
#include "race/FinalRaceManager.h"
#include "race/HeatRaceManager.h"
#include "race/OnlineRaceManager.h"
#include "race/RaceConfig.h"
#include "race/TableManager.h"

TCore_RaceManager::TCore_RaceManager(TNexus_ServerEngine &engine, const QString &programFolder,
                                     std::unique_ptr<IRace_TransponderLog> transponderLog, TRace_Clock &clock)
    : m_engine(engine), m_clock(clock), m_ownConfig(std::make_unique<TCore_RaceConfig>(programFolder)),
      m_currentEvent(engine), m_sectionManager(engine), m_transponderLog(std::move(transponderLog)),
      m_bestTimes(programFolder), m_lapTriggers(programFolder), m_lapCounter(programFolder),
      m_sessionInfo(programFolder)
{
    m_raceConfig = m_ownConfig.get();
    m_onlineManager = std::make_unique<TRace_OnlineRaceManager>(*this);
    m_practiceManager = std::make_unique<TRace_PracticeRaceManager>(*this);
    m_trainingManager = std::make_unique<TRace_TrainingRaceManager>(*this);
    m_qualyManager = std::make_unique<TRace_QualyRaceManager>(*this);
    m_finalManager = std::make_unique<TRace_FinalRaceManager>(*this);
    m_tableManager = std::make_unique<TRace_TableManager>(*m_raceConfig, nullptr);
    m_timeSchedule = std::make_unique<TQOR_TimeTableList>(engine);
    m_startOrders = std::make_unique<TQOR_StartOrderList>(programFolder + QStringLiteral("Config/Race/StartOrder.ini"));
    InitTimers();
}

TCore_RaceManager::~TCore_RaceManager() = default;

void TCore_RaceManager::SetRaceConfig(TCore_RaceConfig *config, const TQOR_P_SchemeList *pointSchemes)
{
    m_raceConfig = config ? config : m_ownConfig.get();
    m_tableManager = std::make_unique<TRace_TableManager>(*m_raceConfig, pointSchemes);
}

TCore_RaceConfig &TCore_RaceManager::RaceConfig() const { return *m_raceConfig; }

void TCore_RaceManager::InitTimers()
{
    m_clockTimer = m_clock.CreateTimer([this] { ClockTick(); });
    m_divergenceTimer = m_clock.CreateTimer([this] { DivergenceTick(); });
    m_afterTimer = m_clock.CreateTimer([this] { AfterTimeTick(); });
    m_finishedTimer = m_clock.CreateTimer([this] { AllFinishedCheck(); });
    m_refreshTimer = m_clock.CreateTimer([this] { RefreshRaceDisplay(true); });
}

void TCore_RaceManager::SetRaceWindow(IRace_RaceWindow *window) { m_raceWindow = window; }
void TCore_RaceManager::SetRatingScheme(uint8_t scheme) { m_ratingScheme = scheme; }
void TCore_RaceManager::SelectSection(uint32_t) {}
TGroupType TCore_RaceManager::GetActiveRaceType() const { return TGroupType::gtNone; }
TRace_HeatRaceManager *TCore_RaceManager::HeatManager(TGroupType) const { return nullptr; }
TRace_BaseRaceManager *TCore_RaceManager::ActiveManager() const { return nullptr; }
TQOR_Group *TCore_RaceManager::GetRunningGroup(TGroupType) const { return nullptr; }
void TCore_RaceManager::StartHeat() {}
void TCore_RaceManager::StartOnlineRace(uint8_t) {}
void TCore_RaceManager::AbortHeat() {}
void TCore_RaceManager::AbortOnlineRace() {}
void TCore_RaceManager::InterruptRace() {}
void TCore_RaceManager::ResumeRace() {}
void TCore_RaceManager::EndRace() {}
void TCore_RaceManager::StopTimers() {}
void TCore_RaceManager::ClearCurrentHeat() {}
void TCore_RaceManager::CloseHeat(IRace_RaceWindow *, const QString &, QString &outFile) { outFile = QStringLiteral("-"); }
void TCore_RaceManager::CloseOnlineRace() {}
void TCore_RaceManager::SetRaceTimes(uint32_t clockSeconds, uint32_t resultRaceSeconds, uint8_t endMode)
{
    m_elapsedSeconds = 0;
    m_timeUp = false;
    if (endMode == 0 || endMode == 2) {
        m_clockSeconds = clockSeconds;
        m_resultRaceSeconds = resultRaceSeconds;
        m_remainingSeconds = clockSeconds;
    } else if (endMode == 1) {
        m_clockSeconds = m_resultRaceSeconds = m_remainingSeconds = 0;
    }
    Dispatcher().PostRaceTime(m_clockSeconds, m_elapsedSeconds, m_remainingSeconds);
}
void TCore_RaceManager::RestartRaceClock() {}
void TCore_RaceManager::RefreshRaceDisplay(bool) {}
void TCore_RaceManager::UpdateTablesAndReports(TQOR_Group *, IRace_RaceWindow *, bool, uint8_t, QString &outFile) { outFile = QStringLiteral("-"); }
void TCore_RaceManager::RebuildTableAndReport(uint32_t, TGroupType, uint8_t, QString &outFile) { outFile = QStringLiteral("-"); }
void TCore_RaceManager::UpdateWetFlag() {}
void TCore_RaceManager::EnableCorrectionPanels() {}
void TCore_RaceManager::MarkOutOfRacePanels() {}
void TCore_RaceManager::SetTimeScheduleEnabled(bool) {}
void TCore_RaceManager::SetScheduledStart(TQOR_TimeTable *) {}
bool TCore_RaceManager::StoreDecoderOffset(int64_t) { return false; }
bool TCore_RaceManager::Reset() { return true; }
void TCore_RaceManager::ClockTick() {}
void TCore_RaceManager::FinishTimeUp() {}
void TCore_RaceManager::AfterTimeTick() {}
void TCore_RaceManager::StartAllFinishedCheck() {}
void TCore_RaceManager::AllFinishedCheck() {}
void TCore_RaceManager::DivergenceTick() {}
void TCore_RaceManager::ShowDivergence(uint32_t, TScheduleState) {}
void TCore_RaceManager::SetRemainingTimeCaption(int) {}
void TCore_RaceManager::CountSecond(bool &stop) { stop = false; }
uint64_t TCore_RaceManager::NowTick() const { return m_clock.NowTick(); }
void TCore_RaceManager::LogInfo(const QString &) {}
void TCore_RaceManager::RaceFinished(uint32_t carNumber, uint32_t pilotNumber) { Dispatcher().PostRaceFinished(carNumber, pilotNumber); }
void TCore_RaceManager::PostTimedText(int, const QString &, const QString &, int) {}
QString TCore_RaceManager::GetText(int, const QString &fallback) const { return fallback; }
TRace_ResultSettings TCore_RaceManager::Settings() const { return {}; }
