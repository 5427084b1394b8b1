#include "race/HeatRaceManager.h"

#include "race/RaceManager.h"

TRace_HeatRaceManager::TRace_HeatRaceManager(TCore_RaceManager &raceManager, TGroupType raceType)
    : TRace_BaseRaceManager(raceManager), m_raceType(raceType)
{
}

TQOR_Group *TRace_HeatRaceManager::CurrentGroup() const { return nullptr; }
void TRace_HeatRaceManager::PrepareHeat(uint32_t, uint8_t, uint8_t, const QDateTime &) {}
TQOR_UserAdds *TRace_HeatRaceManager::AddPassing(TQOR_Lap &, TRaceState, int32_t &) { return nullptr; }
void TRace_HeatRaceManager::RefreshDisplay(TRaceState, bool) {}
void TRace_HeatRaceManager::MarkFinished() {}
bool TRace_HeatRaceManager::SaveHeat() { return true; }
void TRace_HeatRaceManager::ApplyRaceChange() {}
void TRace_HeatRaceManager::SetLockTime(uint32_t) {}
TQOR_UserAdds *TRace_HeatRaceManager::AddParticipantOnTheFly(TQOR_Group &, const QString &, uint32_t, uint8_t) { return nullptr; }
void TRace_HeatRaceManager::StartClocks(TQOR_UserAdds &) {}
void TRace_HeatRaceManager::DelayStart(TQOR_UserAdds &) {}
void TRace_HeatRaceManager::IntervalStart() {}
void TRace_HeatRaceManager::OnStartPhaseEnd() {}
void TRace_HeatRaceManager::OnDelayEnd() {}
QString TRace_HeatRaceManager::MessageTitle() const { return {}; }
TQOR_PhaseScheme *TRace_HeatRaceManager::Scheme() const { return nullptr; }
TCore_RaceResults *TRace_HeatRaceManager::ResultOf(const TQOR_UserAdds &) { return nullptr; }
void TRace_HeatRaceManager::UpdateBestLapsTime(TQOR_UserAdds &, TQOR_Group &) {}
