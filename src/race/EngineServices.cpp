#include "race/EngineServices.h"

#include "race/RaceConfig.h"

int TRace_EngineServices::GetLicenceMode() const
{
    return m_raceConfig.LicenceMode;
}

bool TRace_EngineServices::GetClubTxEnabled() const
{
    return m_raceConfig.ClubTxEnabled;
}

bool TRace_EngineServices::GetPilotNumberSwitch() const
{
    return m_raceConfig.UsePilotNumbers;
}

uint16_t TRace_EngineServices::GetLockTime() const
{
    return m_raceConfig.GetLockTime();
}
