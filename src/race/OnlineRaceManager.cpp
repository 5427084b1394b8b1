#include "race/OnlineRaceManager.h"

#include "race/RaceManager.h"

TRace_OnlineRaceManager::TRace_OnlineRaceManager(TCore_RaceManager &raceManager) : TRace_BaseRaceManager(raceManager) {}

TQOR_Group *TRace_OnlineRaceManager::CurrentGroup() const { return nullptr; }
void TRace_OnlineRaceManager::ApplyLockTime() {}
void TRace_OnlineRaceManager::PrepareRace(uint32_t, uint8_t, const QDateTime &) {}
TQOR_UserAdds *TRace_OnlineRaceManager::AddPassing(TQOR_Lap &, uint8_t, TRaceState) { return nullptr; }
void TRace_OnlineRaceManager::RefreshDisplay(TRaceState, bool) {}
void TRace_OnlineRaceManager::CloseRace() { SetActive(false); }
TQOR_UserAdds *TRace_OnlineRaceManager::AddDriver(TQOR_Group &, TQOR_Lap &, uint8_t) { return nullptr; }
void TRace_OnlineRaceManager::OnStartPhaseEnd() {}
void TRace_OnlineRaceManager::OnDelayEnd() {}
