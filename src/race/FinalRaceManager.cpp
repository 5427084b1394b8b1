#include "race/FinalRaceManager.h"

#include "race/RaceManager.h"

TRace_FinalRaceManager::TRace_FinalRaceManager(TCore_RaceManager &raceManager)
    : TRace_HeatRaceManager(raceManager, TGroupType::gtFinal)
{
}

void TRace_FinalRaceManager::PrepareHeat(uint32_t, uint8_t, uint8_t, const QDateTime &) {}
TQOR_UserAdds *TRace_FinalRaceManager::AddPassing(TQOR_Lap &, TRaceState, int32_t &) { return nullptr; }
void TRace_FinalRaceManager::RefreshDisplay(TRaceState, bool) {}
bool TRace_FinalRaceManager::SaveHeat() { return true; }
void TRace_FinalRaceManager::ApplyRaceChange() {}
void TRace_FinalRaceManager::SetLockTime(uint32_t) {}
TQOR_UserAdds *TRace_FinalRaceManager::AddParticipantOnTheFly(TQOR_Group &, const QString &, uint32_t, uint8_t) { return nullptr; }
void TRace_FinalRaceManager::DelayStart(TQOR_UserAdds &) {}
void TRace_FinalRaceManager::IntervalStart() {}
uint16_t TRace_FinalRaceManager::LapLimit(const TQOR_Group &) const { return 0; }
